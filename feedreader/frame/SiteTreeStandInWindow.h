// The window that holds the place of the site tree until the tree itself is built: a hidden
// top-level window that takes subscriptions and whose "update" runs from WM_APP_UPDATEALL until
// it is stopped.
#pragma once

#include <atlbase.h>
#include <atlwin.h>

#include "FeedReaderMessages.h"

class CSiteTreeStandInWindow : public CWindowImpl<CSiteTreeStandInWindow>
{
public:
    DECLARE_WND_CLASS(L"Corvana_SiteTreeStandIn")

    CSiteTreeStandInWindow() : m_bUpdating(false) {}

    BEGIN_MSG_MAP(CSiteTreeStandInWindow)
        MESSAGE_HANDLER(WM_APP_UPDATEALL, OnUpdateAll)
        MESSAGE_HANDLER(WM_APP_REGISTERFEED, OnRegisterFeed)
    END_MSG_MAP()

    bool IsUpdating() const { return m_bUpdating; }
    void StopUpdate() { m_bUpdating = false; }
    // The address of the last subscription it was given.
    CString GetLastRegistered() const { return m_strLastRegistered; }

    LRESULT OnUpdateAll(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_bUpdating = true;
        return 0;
    }
    LRESULT OnRegisterFeed(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        if (lParam != 0)
            m_strLastRegistered = *reinterpret_cast<const CString*>(lParam);
        return 0;
    }

private:
    bool m_bUpdating;
    CString m_strLastRegistered;
};
