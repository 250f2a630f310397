#pragma once
// The test plugin's tab window: a plain child window that paints its caption.
#include <atlbase.h>
#include <atlwin.h>
#include "TestPluginConfig.h"

class CTestTabWindow : public CWindowImpl<CTestTabWindow>
{
public:
    DECLARE_WND_CLASS(TESTPLUGIN_WNDCLASS)

    BEGIN_MSG_MAP(CTestTabWindow)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
    END_MSG_MAP()

    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&)
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(&ps);
        RECT rc;
        GetClientRect(&rc);
        FillRect(dc, &rc, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        DrawTextW(dc, TESTPLUGIN_NAME, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(&ps);
        return 0;
    }
};
