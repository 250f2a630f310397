// The system's navigation sound, blanked around the loads the plugin starts itself and put back
// afterwards. One saved sound for the whole module, behind one lock, so that windows on many
// threads and the history viewer never save the blank over the real sound.
#pragma once

#include <windows.h>

class CNavigateSound
{
public:
    // Blanks (fRestore FALSE) or puts back (TRUE) the sound; FALSE when its key cannot be opened.
    static BOOL Suppress(BOOL fRestore);
};
