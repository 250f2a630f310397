// A kept file of the feed reader (subscription list, recycle box, genres, settings, item stores)
// that exists but does not load is set aside in its folder under a dated name, and the reader goes
// on as if it were missing; nothing it writes later lands on what the user had. The user is told
// in the frame's status bar, in a pane of the notices' own that keeps them for the session: the
// texts of pages and updates that come and go in the first pane would hide them at once, and a
// message box would hold up the start of the whole portal.
//
// Notices may be left from any thread; their texts are made from the language resources only when
// the frame takes them, on the user-interface thread, which alone changes the language library.
#pragma once

#include <windows.h>
#include <atlstr.h>

#include <vector>

class CDamagedFileNotice
{
public:
    // Sets the file aside when it is there and leaves a notice. True when the caller may go on as
    // if the file were missing (it was, or it is now set aside); false when it is still there
    // (held by another program) and must not be written over.
    static bool SetAside(LPCWSTR pszPath);

    // What a reader does after its file failed to load with hrLoad (CFeedDocument::LoadFile's
    // answer, or the failure to make a document at all). Only bytes that were read and do not
    // load make the file damaged: it is set aside as by SetAside. A file that could not be read
    // for the moment, or could not be parsed for want of a parser, stays where it is: false, and
    // the caller writes nothing over it in this session. A missing file is true.
    static bool AfterFailedLoad(LPCWSTR pszPath, HRESULT hrLoad);

    // An item store that has reached the size a store may have: the feed (or genre) named
    // pszName is not updated while it stays so. The user is told once per store and session, or,
    // with bEveryTime, each time (a keep or save the user asked for was refused).
    static void StoreFull(LPCWSTR pszPath, LPCWSTR pszName, bool bEveryTime = false);

    // An item store that could not be written after an update for a reason other than its size
    // (hrWrite: read-only, held by another program, a full disk, no memory): the feed named
    // pszName failed and its new items were not kept. The user is told once per store and
    // session, with the reason.
    static void StoreNotWritten(LPCWSTR pszPath, LPCWSTR pszName, HRESULT hrWrite);

    // The item store at pszPath holds the items of the feed or genre the user knows as pszName:
    // a notice about the store names it so (its file name is only a hash or a time). Called by
    // whoever is about to read or write the store; the last name given counts.
    static void NameStore(LPCWSTR pszPath, LPCWSTR pszName);

    // The notices not shown yet, one text each, with one for each kept file that was found missing
    // and put back from its last complete copy; the list is emptied. Called on the user-interface
    // thread.
    static std::vector<CString> TakePendingNotices();
    // The same as one text.
    static CString TakePending();

    // The frame that shows the notices: each new one posts WM_APP_SETSTATUSTEXT with no text to
    // it, and the frame takes the pending notices. NULL while there is none.
    static void SetNotifyWindow(HWND hWnd);
};
