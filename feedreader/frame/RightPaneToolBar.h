// The right pane's own tool bar: list kind, maximise list, maximise browser, mark all read. Its
// commands go to the frame window, which owns the pane's layout.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atlctrls.h>

#include "ItemListFrame.h"
#include "PluginOption.h"

class CRightPaneToolBar : public ATL::CWindowImpl<CRightPaneToolBar, WTL::CToolBarCtrl>
{
public:
    DECLARE_WND_SUPERCLASS(L"RightPaneToolBar", TOOLBARCLASSNAMEW)

    CRightPaneToolBar() : m_pFrame(NULL), m_pOption(NULL), m_hImages(NULL) {}

    BEGIN_MSG_MAP(CRightPaneToolBar)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnToolTipText)
    END_MSG_MAP()

    void SetFrame(CItemListFrame* pFrame) { m_pFrame = pFrame; }
    void SetOption(CPluginOption* pOption) { m_pOption = pOption; }
    // Image 0 shows the list kind the setting "view" chooses.
    void UpdateListKindImage();
    HIMAGELIST GetImages() const { return m_hImages; }

    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnToolTipText(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);

private:
    CItemListFrame* m_pFrame;
    CPluginOption* m_pOption;
    HIMAGELIST m_hImages;
};
