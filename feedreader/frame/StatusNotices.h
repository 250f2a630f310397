// The notices about the feed reader's kept files (a file set aside, a store full, a file put back
// from its last complete copy) that the frame's status bar shows in a pane of their own. The first
// pane takes every page's and every update's status text and would hide a notice within moments;
// this pane keeps the notices for the session, so that the user can read them whenever they come
// to the feed reader's tab.
#pragma once

#include <atlbase.h>
#include <atlstr.h>

#include <vector>

class CStatusNotices
{
public:
    // Adds a notice; one told before moves to the front instead of showing twice. False for an
    // empty text, which changes nothing.
    bool Add(const CString& strNotice);
    bool IsEmpty() const { return m_notices.empty(); }
    // The notices, the newest first, in one line.
    CString GetText() const;

private:
    std::vector<CString> m_notices;   // the oldest first
};
