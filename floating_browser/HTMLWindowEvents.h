// Tells the owner window by a posted WM_COMMAND (its command id, notification code 1) that the
// page's window has loaded.
#pragma once

#include "HTMLEventSink.h"

class CHTMLWindowEvents : public CHTMLEventSink<CHTMLWindowEvents, &kDiidHTMLWindowEvents2>
{
public:
    BEGIN_SINK_MAP(CHTMLWindowEvents)
        SINK_ENTRY_INFO(1, kDiidHTMLWindowEvents2, 1003, OnLoad, &kOnLoadInfo)
    END_SINK_MAP()

    void __stdcall OnLoad(IDispatch* pEventObject);

    static _ATL_FUNC_INFO kOnLoadInfo;
};
