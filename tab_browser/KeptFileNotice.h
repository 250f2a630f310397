// A kept file of the tab browser ("Tab.xml", "StandardBar.xml", "IEToolbar.xml") that exists but
// does not load is set aside in its folder under a dated name, and the user is told once, in a
// box with the tab browser's caption, which file now holds what was there. One that was missing
// and was put back from the last complete copy a save left is told the same way, as is a tab file
// whose saved tabs were not all opened and which this session therefore leaves as it is. The files
// are read while the portal starts: the box is a notice that never holds that start
// (tolmarch::CNoticeBox); hOwner, the tab browser's window, lies in the portal's frame, in front of
// which it comes up.
#pragma once

#include <windows.h>

struct IXMLDOMDocument;

// True when the caller may go on as if the file were missing (it was, or it is now set aside);
// false when it is still there (held by another program) and must not be written over.
bool SetDamagedFileAside(HWND hOwner, LPCWSTR pszPath);

// Tells, once each, of the kept files that loaders found missing and put back from their last
// complete copy since the last call.
void TellRestoredKeptFiles(HWND hOwner);

// Tells that the tabs saved in the file were not all opened: they stay in it for the next start, and
// the tabs of this session are not kept.
void TellTabsNotKept(HWND hOwner, LPCWSTR pszPath);

// Whether a load of a kept file failed because the parser ran out of memory, as its call or its
// parse error says: that says nothing of the file's bytes, which are then no damage and stay as
// they are, unwritten for the session.
bool LoadRanOutOfMemory(IXMLDOMDocument* pDoc, HRESULT hrLoad);
