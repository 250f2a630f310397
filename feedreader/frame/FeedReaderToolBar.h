// The tool bar at the top of the feed reader's left pane: register, update, stop, mark read and
// the settings, whose commands go to the frame.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atlctrls.h>

#include "FeedTreeFrame.h"
#include "PluginOption.h"

class CFeedReaderToolBar : public ATL::CWindowImpl<CFeedReaderToolBar, WTL::CToolBarCtrl>
{
public:
    DECLARE_WND_SUPERCLASS(L"FeedReaderToolBar", TOOLBARCLASSNAME)

    enum { ImageSize = 24 };

    CFeedReaderToolBar() : m_pFrame(NULL), m_pOption(NULL) {}

    BEGIN_MSG_MAP(CFeedReaderToolBar)
    END_MSG_MAP()

    void SetFrame(CFeedTreeFrame* pFrame) { m_pFrame = pFrame; }
    void SetOption(CPluginOption* pOption) { m_pOption = pOption; }

    // The window, its image list and its buttons; NULL on failure.
    HWND CreateBar(HWND hParent, UINT nId, DWORD dwStyle);
    // Image 4 shows the kind of item list the setting "view" chooses.
    void UpdateViewImage();
    // Tool-tip text of a command: the string of the same number, or none.
    static bool LoadTipText(UINT nId, CString& strText);

private:
    CFeedTreeFrame* m_pFrame;
    CPluginOption* m_pOption;
};
