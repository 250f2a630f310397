// The HTML item list of the right pane: the selected feed's items as a generated page in a
// web-browser control, with a pager, a sort selector and one block per item. The page calls back
// through its window.external, the list's script object, which posts each call to this window.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlcom.h>
#include <atlframe.h>
#include <atlhost.h>
#include <atlstr.h>
#include <atlwin.h>

#include <exdisp.h>
#include <exdispid.h>

#include <vector>

#include "FeedItem.h"
#include "FeedReaderMessages.h"
#include "FeedSite.h"
#include "ItemListFrame.h"
#include "PluginOption.h"
#include "UseHTMLResource.h"
#include "WebBrowser3UIHandler.h"
#include "WebBrowserDispatch.h"

class CItemListBroWindow
    : public WTL::CFrameWindowImpl<CItemListBroWindow, ATL::CWindow, ATL::CFrameWinTraits>
    , public WTL::CMessageFilter
    , public WTL::CIdleHandler
    , public ATL::IDispEventImpl<0, CItemListBroWindow, &DIID_DWebBrowserEvents2, &LIBID_SHDocVw, 1, 0>
    , public CUseHTMLResource
{
public:
    typedef WTL::CFrameWindowImpl<CItemListBroWindow, ATL::CWindow, ATL::CFrameWinTraits> _frameBase;
    DECLARE_FRAME_WND_CLASS_EX(L"ItemListBroWindow", 0, 0, COLOR_WINDOW)

    // silent, no cache, no ActiveX downloads, no Java, images (scripts run)
    enum : DWORD { kDownloadControl = 0x40004510, kNoScripts = 0x80 };
    enum { kReadyWaitMs = 5000 };
    enum { SortDateDescending = 0, SortDateAscending = 1, SortStateDescending = 2, SortStateAscending = 3 };

    CItemListBroWindow();
    ~CItemListBroWindow() override {}

    void SetFrame(CItemListFrame* pFrame) { m_pFrame = pFrame; }
    void SetOption(CPluginOption* pOption) { m_pOption = pOption; }
    CItemListFrame* GetFrame() const { return m_pFrame; }
    CPluginOption* GetOption() const { return m_pOption; }

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnIdle() override;

    BEGIN_MSG_MAP(CItemListBroWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_NCPAINT, OnNcPaint)
        MESSAGE_HANDLER(WM_APP_SETITEMS, OnSetItems)
        MESSAGE_HANDLER(WM_APP_CLEARITEMS, OnClearItems)
        MESSAGE_HANDLER(WM_APP_REFRESHVIEW, OnRefreshView)
        MESSAGE_HANDLER(WM_APP_CHANGEPAGE, OnChangePage)
        MESSAGE_HANDLER(WM_APP_CHANGEVECSTATE, OnChangeVecState)
        MESSAGE_HANDLER(WM_APP_SHOWDESCRIPTION, OnShowDescription)
        MESSAGE_HANDLER(WM_APP_SHOWSITETOPPAGE, OnShowSiteTopPage)
        MESSAGE_HANDLER(WM_APP_SORTITEMLIST, OnSortItemList)
        CHAIN_MSG_MAP(_frameBase)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_PARENTNOTIFY, OnParentNotify)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnHostMouseWheel)
    ALT_MSG_MAP(2)
        MESSAGE_HANDLER(WM_KEYDOWN, OnDocKeyDown)
        MESSAGE_HANDLER(WM_KEYUP, OnDocKeyUp)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnDocKillFocus)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnDocMouseWheel)
    END_MSG_MAP()

    BEGIN_SINK_MAP(CItemListBroWindow)
        SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2)
    END_SINK_MAP()

    virtual void __stdcall OnBeforeNavigate2(IDispatch* pDisp, VARIANT* pvarURL, VARIANT* pvarFlags,
                                             VARIANT* pvarTargetFrame, VARIANT* pvarPostData, VARIANT* pvarHeaders,
                                             VARIANT_BOOL* pbCancel);
    // Replaces the shown page with its XML data island (the page script's "XMLDocument")
    // rendered by the stylesheet "ITEMLIST.XSL". No event of the control reaches it.
    virtual void __stdcall OnTransformDocument(IDispatch* pDisp, VARIANT* pvarURL);
    // Whether the text is well-formed markup as the content of one element.
    static bool IsWellFormedFragment(LPCWSTR pszText);

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetItems(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClearItems(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRefreshView(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnChangePage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnChangeVecState(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowDescription(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowSiteTopPage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSortItemList(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnParentNotify(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnHostMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDocKeyDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDocKeyUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDocKillFocus(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDocMouseWheel(UINT, WPARAM, LPARAM, BOOL&);

    // Builds the page (clamped) into "listtemp.html"; loading is the caller's.
    void RenderItemList(__int64 nPage);
    void NavigateToListPage();
    void SortItems();
    CString BuildSortSelector();
    CString BuildPager(int nPage, int nPages) const;
    CString BuildItemBlock(size_t nIndex) const;

    // What the tests and the right pane look at.
    CString GetPagePath() const;
    IWebBrowser2* GetWebBrowser() const { return m_spBrowser; }
    HWND GetHostWindow() const { return m_wndHost.m_hWnd; }
    HWND GetDocumentWindow() const { return m_wndDocument.m_hWnd; }
    DWORD GetDownloadControl() const { return m_dispatch.GetDownloadControl(); }
    IDispatch* GetScriptObject() const { return m_spScript; }
    CWebBrowser3UIHandler& GetUIHandler() { return m_uiHandler; }
    int GetSortIndex() const { return m_nSortIndex; }
    int GetPage() const { return m_nPage; }
    CFeedSite* GetSite() const { return m_pSite; }
    const std::vector<CFeedItem*>& GetList() const { return m_list; }

private:
    // Rows and columns of a page as the settings give them, at least 1 each.
    int PageRows() const;
    int PageColumns() const;
    bool CanBuild() const;
    void CopyItems();
    // Marks the item read: in memory always, in the store and the site only when no update runs.
    void MarkRead(CFeedItem* pItem, bool bRedrawTree);
    void UpdateSiteState();
    bool OpenItem(__int64 nIndex);
    LRESULT TranslateKey(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void UIDeactivate();

    CFeedSite* m_pSite;
    std::vector<CFeedItem*>* m_pItems;
    std::vector<CFeedItem*> m_list;
    int m_nSortIndex;
    int m_nPage;
    CPluginOption* m_pOption;
    CComPtr<IDispatch> m_spScript;
    CAxWindow m_wndHost;
    CComPtr<IWebBrowser2> m_spBrowser;
    CWebBrowserDispatch m_dispatch;
    CWebBrowser3UIHandler m_uiHandler;
    CItemListFrame* m_pFrame;
    CContainedWindow m_wndHostHook;
    CContainedWindow m_wndDocument;
    bool m_bTransforming = false;
};
