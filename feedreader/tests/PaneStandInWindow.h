// Holds the place of a window the tests do not need whole (a site tree for the left pane): an
// empty window that counts the feed reader's messages it gets, so that the routing to it can be
// seen.
#pragma once

#include <atlbase.h>
#include <atlwin.h>

#include <map>

#include "FeedReaderMessages.h"

class CPaneStandInWindow : public ATL::CWindowImpl<CPaneStandInWindow>
{
public:
    DECLARE_WND_CLASS_EX(L"FeedReaderPaneStandIn", 0, COLOR_WINDOW)

    BEGIN_MSG_MAP(CPaneStandInWindow)
        if (uMsg > WM_APP && uMsg <= WM_APP + 40) {
            ++m_counts[uMsg];
            m_lastLParam[uMsg] = lParam;
            lResult = 0;
            return TRUE;
        }
    END_MSG_MAP()

    // How many times the message came, and its last lParam.
    int Count(UINT uMsg) const
    {
        const auto it = m_counts.find(uMsg);
        return it != m_counts.end() ? it->second : 0;
    }
    LPARAM LastLParam(UINT uMsg) const
    {
        const auto it = m_lastLParam.find(uMsg);
        return it != m_lastLParam.end() ? it->second : 0;
    }

private:
    std::map<UINT, int> m_counts;
    std::map<UINT, LPARAM> m_lastLParam;
};
