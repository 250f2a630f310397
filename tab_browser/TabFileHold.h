// Whether the tab file is left as it is for the rest of the session, and whether the user knows.
// A file is held when the saved tabs it keeps were not all opened (the user chose to start without
// them, a restore left some out) or it could not be read: the saved tabs then stay in it for the
// next start, and no save of this session writes over them. The user is told so once; a hold the
// user already heard of from another box, or one that comes with the end of the program, is quiet.
#pragma once

#include <windows.h>

#include "KeptFileNotice.h"

class CTabFileHold
{
public:
    // A restore begins: the file is the session's again until something holds it.
    void Release() { m_held = false; }
    // Held; the user is told, the first time only.
    void HoldAndTell(HWND hOwner, LPCWSTR pszPath)
    {
        m_held = true;
        if (m_told)
            return;
        // Marked before the box: it serves the thread's messages, which may come back here.
        m_told = true;
        TellTabsNotKept(hOwner, pszPath);
    }
    // Held without a word of its own.
    void HoldQuietly() { m_held = true; }
    bool IsHeld() const { return m_held; }

private:
    bool m_held = false;
    bool m_told = false;
};
