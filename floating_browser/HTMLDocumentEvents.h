// A sink on the page's document. No document event is bound to it; its handler records the
// window in front and the window above the owner when another program's window came forward,
// and tells the owner by a posted WM_COMMAND, so that the owner can give the front back.
#pragma once

#include "HTMLEventSink.h"

class CHTMLDocumentEvents : public CHTMLEventSink<CHTMLDocumentEvents, &kDiidHTMLDocumentEvents2>
{
public:
    CHTMLDocumentEvents() : m_hwndForeground(NULL), m_hwndAbove(NULL) {}

    BEGIN_SINK_MAP(CHTMLDocumentEvents)
    END_SINK_MAP()

    void __stdcall OnEvent(IDispatch* pEventObject);

    HWND GetRecordedForeground() const { return m_hwndForeground; }
    HWND GetRecordedAbove() const { return m_hwndAbove; }

private:
    HWND m_hwndForeground;
    HWND m_hwndAbove;
};
