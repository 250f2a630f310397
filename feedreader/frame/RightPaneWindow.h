// The right half of the feed reader: a rebar with the pane's tool bar (and the browser's tool bar
// while the browser fills the pane) over a splitter whose top pane shows one of the two item lists
// and whose bottom pane shows the tabbed browser.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atlframe.h>
#include <atlctrls.h>

#include "BrowserTabParentView.h"
#include "BrowserToolBar.h"
#include "FeedReaderMessages.h"
#include "FeedReaderSplitterWindow.h"
#include "ItemListBroWindow.h"
#include "ItemListFrame.h"
#include "ItemVirtualListWindow.h"
#include "PluginOption.h"
#include "RightPaneToolBar.h"
#include "resource.h"

// CFrameWindowImpl supplies the rebar and the layout around the splitter, CUpdateUI the check
// marks of the toggle buttons. The object holds its child windows as members, so its window must
// be destroyed before the object is.
class CRightPaneWindow
    : public WTL::CFrameWindowImpl<CRightPaneWindow>
    , public WTL::CUpdateUI<CRightPaneWindow>
{
public:
    DECLARE_FRAME_WND_CLASS_EX(L"RightPane", 0, 0, COLOR_WINDOW)

    enum { ReBarId = 0xE800, ToolBarId = 172, BrowserToolBarId = 118, FirstBandId = 0xEB00, MinPane = 50 };
    // The values equal WTL's SPLIT_PANE_NONE, SPLIT_PANE_TOP and SPLIT_PANE_BOTTOM, which is why
    // GetPaneMode can return the splitter's own value. Changing them would break that match.
    enum { ModeNormal = -1, ModeListMaximized = 0, ModeBrowserMaximized = 1 };

    // Both pointers may stay null: the code tests them before use, and without an option the pane
    // shows m_itemListBro.
    CRightPaneWindow() : m_pFrame(NULL), m_pOption(NULL) {}

    // Lists the buttons that carry a check mark. Mark all read is a plain command and has no
    // entry.
    BEGIN_UPDATE_UI_MAP(CRightPaneWindow)
        UPDATE_ELEMENT(ID_SIMPLE_LIST_VIEW, UPDUI_TOOLBAR)
        UPDATE_ELEMENT(ID_MAXIMIZE_LIST, UPDUI_TOOLBAR)
        UPDATE_ELEMENT(ID_MAXIMIZE_BROWSER, UPDUI_TOOLBAR)
    END_UPDATE_UI_MAP()

    BEGIN_MSG_MAP(CRightPaneWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_APP_FEEDSTATE, OnPassToBrowser)
        MESSAGE_HANDLER(WM_APP_SWITCHTAB, OnPassToBrowser)
        MESSAGE_HANDLER(WM_APP_REFRESHVIEW, OnRefreshView)
        if (uMsg == WM_COMMAND && m_browserPane.IsWindow() &&
            m_browserPane.ProcessWindowMessage(m_browserPane.m_hWnd, uMsg, wParam, lParam, lResult, 0))
            return TRUE;
        // A WM_COMMAND gets this far only when the browser pane did not handle it, so the
        // browser's commands take precedence over the frame's.
        CHAIN_MSG_MAP(WTL::CFrameWindowImpl<CRightPaneWindow>)
        CHAIN_MSG_MAP(WTL::CUpdateUI<CRightPaneWindow>)
    END_MSG_MAP()

    void SetOwner(CPluginOption* pOption);
    // Also decides where the tool bar's commands go. OnCreate reads the frame's window once, so a
    // frame set later does not redirect them.
    void SetOwner(CItemListFrame* pFrame);
    // The frame as the browser pane and its linked tool bar see it.
    void SetOwner(IBrowserTabParentFrame* pFrame);
    void SetHost(IUnknown* pHost);

    // The window getters return NULL before creation and after destruction, so callers can use
    // them to ask whether the part exists.
    HWND GetBrowserViewWindow() const { return m_browserPane.IsWindow() ? m_browserPane.m_hWnd : NULL; }
    HWND GetItemListWindow() const { return m_itemList.IsWindow() ? m_itemList.m_hWnd : NULL; }
    HWND GetItemListBroWindow() const { return m_itemListBro.IsWindow() ? m_itemListBro.m_hWnd : NULL; }
    BOOL HasItemListWindow() const { return m_itemList.IsWindow(); }
    BOOL HasItemListBroWindow() const { return m_itemListBro.IsWindow(); }
    // The object getters return a valid address for as long as this object lives, even while the
    // list has no window.
    CItemVirtualListWindow* GetItemListObject() { return &m_itemList; }
    CItemListBroWindow* GetItemListBroObject() { return &m_itemListBro; }
    CBrowserTabPage* GetActiveBrowserPage() const { return m_browserPane.GetActivePage(); }
    void OpenUrlInNewTab(LPCWSTR pszUrl) { m_browserPane.OpenInNewTab(pszUrl); }
    void NavigateCurrentTab(LPCWSTR pszUrl) { m_browserPane.NavigateActivePage(pszUrl); }
    void UpdateOtherBrowserIcon() { m_browserPane.UpdateOtherBrowserIcon(); }
    void SetFixedTabWidth(bool bFixed);
    // With bUpdate false the position is passed on without asking for a new layout.
    void SetSplitterPos(int nPos, bool bUpdate = true) { m_splitter.SetSplitterPos(nPos, bUpdate); }
    int GetSplitterPos() const { return m_splitter.GetSplitterPos(); }
    int GetPaneMode() const { return m_splitter.GetSinglePaneMode(); }
    bool SetPaneMode(int nMode);
    // Makes the browser visible again if the list has been maximised over it; in the other modes
    // it does nothing.
    void RestoreBrowserPane();
    void ShowSimpleList(bool bSimple);
    // False does not always mean the pane's own tool bar: with the browser alone, the linked band
    // in the rebar is shown in its place.
    void ShowBrowserToolbar(bool bHide);
    void UpdateListKindButton() { m_toolBar.UpdateListKindImage(); }
    void SetListNoToolTip(bool bNoToolTip) { m_itemList.SetNoToolTip(bNoToolTip); }
    void UpdateListBkColor() { m_itemList.UpdateBkColor(); }
    void UpdateListColumnTexts() { m_itemList.UpdateColumnTexts(); }

    // The parts, for the frame's layout and the tests.
    CFeedReaderSplitterWindowT<false>& GetSplitter() { return m_splitter; }
    CRightPaneToolBar& GetToolBar() { return m_toolBar; }
    CBrowserToolBar& GetBrowserToolBar() { return m_browserToolBar; }
    CBrowserTabParentView& GetBrowserPane() { return m_browserPane; }
    // WTL keeps the rebar in m_hWndToolBar, not the tool bar itself. It is NULL when the rebar
    // could not be made.
    HWND GetReBarWindow() const { return m_hWndToolBar; }

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
    // Serves two messages, feed state and tab switch, and forwards both unchanged.
    LRESULT OnPassToBrowser(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRefreshView(UINT, WPARAM, LPARAM, BOOL&);

private:
    bool IsSimpleView() const { return m_pOption != NULL && m_pOption->GetSimpleListView() != FALSE; }
    // Worked out from the option on each call, so it follows a changed setting before
    // ShowSimpleList has swapped the windows. NULL before the lists are created.
    HWND ChosenList() const { return IsSimpleView() ? m_itemList.m_hWnd : m_itemListBro.m_hWnd; }
    // The rebar band after the tool bar's: the linked browser tool bar.
    void ShowLinkedBand(bool bShow);

    // Holds its own reference to the host, released when this object is destroyed or another host
    // is set.
    CComPtr<IUnknown> m_spHost;
    CFeedReaderSplitterWindowT<false> m_splitter;
    // The frame and the option are borrowed: they are not deleted here and must outlive their use
    // by this window.
    CItemListFrame* m_pFrame;
    CPluginOption* m_pOption;
    CRightPaneToolBar m_toolBar;
    CBrowserToolBar m_browserToolBar;
    CBrowserTabParentView m_browserPane;
    // Both lists are created together; the one not chosen stays hidden and keeps its window.
    CItemVirtualListWindow m_itemList;
    CItemListBroWindow m_itemListBro;
};
