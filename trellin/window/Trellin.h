/*
 * Declares the window object that holds a page view together: the category list, the browser host,
 * the marquee, the cache and the small controls around them. Its message map has a main section
 * for the window itself and two numbered ones for contained windows, so their messages also end in
 * methods of this object. Browser events come in separately through the sink map. Pages and
 * keyword lists call back through the CTrellinOwner getters. A menu request is shown at once or
 * left for the parent in m_pendingMenu, and a dispatched choice ends in OnMenuCommand.
 */
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>
#include <atlstr.h>
#include <atlwin.h>
#include <comdef.h>
#include <msxmlptr.h>

#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>
#include <shlobj.h>

#include <list>
#include <map>
#include <vector>

#include "Anime.h"
#include "UIHandler.h"
#include "XMLAccess.h"

#include <marquee/MarqueeWnd.h>
#include <page/Cache.h>
#include <page/Category.h>
#include <page/PageInfo.h>
#include <page/TrellinOwner.h>

namespace tolmarch {
namespace trellin {

// The Trellin page window: a child window that shows the categories of a Trellin document as web
// pages in its browser control or as scenes in its marquee ticker, with a category combo box, a
// menu button, a throbber and a tooltip. Workers reach it only by posted messages.
class CTrellin : public ATL::CWindowImpl<CTrellin>,
                 public IXMLAccess<IXMLDOMDocument*, IXMLDOMElementPtr>,
                 public ATL::IDispEventSimpleImpl<1, CTrellin, &DIID_DWebBrowserEvents2>,
                 public CTrellinOwner
{
public:
    // ATL adds 1 to the colour index when it sets the background brush, so COLOR_WINDOW is passed
    // plain. Without CS_DBLCLKS the window would get no double-click messages.
    DECLARE_WND_CLASS_EX(L"Trellin", CS_DBLCLKS, COLOR_WINDOW)

    enum
    {
        IDC_BROWSER = 10000,
        IDC_CATEGORY = 10001,
        IDC_MENUBUTTON = 10002,
    };
    enum
    {
        TIMER_NAVIGATE = 29059,
        TIMER_REFRESH = 29060,
    };
    enum
    {
        // Posted to the parent, not to this window, with this window's handle in wParam; the
        // position and flags wait in m_pendingMenu.
        WM_TRELLIN_SHOWMENU = WM_USER + 1,
        WM_TRELLIN_NOTIFY = WM_USER + 2,
        WM_TRELLIN_KEYWORDS = WM_USER + 3,
        // Counted from WM_APP (0x8000), so it is 0x8002 and stays apart from WM_TRELLIN_NOTIFY,
        // which is WM_USER (0x0400) + 2 = 0x0402.
        WM_TRELLIN_PAGEREFRESHED = WM_APP + 2,
    };
    enum
    {
        // Bits to be combined: 1 | 4 = 5 asks for the context menu and the combo without the menu
        // button.
        ViewContextMenu = 1,
        ViewMenuButton = 2,
        ViewCombo = 4,
    };
    enum
    {
        // Fixed commands of OnMenuCommand. Ids it does not know go on to the browser's document
        // window, so a number added here hides a document command with the same number.
        ID_PREV_SCENE = 995,
        ID_NEXT_SCENE = 996,
        ID_QUALITY_HI = 997,
        ID_QUALITY_STANDARD = 998,
        ID_QUALITY_LOW = 999,
        ID_SCROLL_DEFAULT = 1000,
        ID_SCROLL_NONE = 1001,
        ID_SCROLL_NONE_FADE = 1002,
        // Must stay the highest id here: category i gets 1003 + i, so the third category is 1005,
        // and a fixed command with that number would be run in its place.
        ID_CATEGORY_FIRST = 1003,
    };
    // Window style bit of its own: the parent shows the menu.
    enum { TRS_PARENTMENU = 0x0001 };

    // One menu request waiting for the parent. OnContextMenu and OnMenuButton fill it just before
    // they post WM_TRELLIN_SHOWMENU, and ShowPendingContextMenu reads it. There is a single slot,
    // so a second request made before the parent reacts replaces the first.
    struct PendingMenu
    {
        UINT uFlags;
        // Screen coordinates, which are negative on a monitor left of or above the primary one.
        int x;
        int y;
        BYTE bPress;
    };

    // Flash player windows sub-classed into message map 1.
    typedef std::list<ATL::CContainedWindow*> FlashHooks;
    // A category is known by its position here: menu ids, combo rows and m_nCurrentCategory all
    // use it, so an insertion or removal shifts the number of each category behind it.
    typedef std::vector<CCategory*> Categories;

    CTrellin();
    virtual ~CTrellin();
    // Not copyable: the window procedure and the Flash hooks are tied to this object's address,
    // and a copy would hold the same raw pointers.
    CTrellin(const CTrellin&) = delete;
    CTrellin& operator=(const CTrellin&) = delete;

    // Handlers are entered with bHandled TRUE, so a message stops there unless the handler sets it
    // to FALSE. A contained window gives its section number when it is constructed, as
    // HookFlashWindows does with 1.
    BEGIN_MSG_MAP(CTrellin)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_MOUSEACTIVATE, OnMouseActivate)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_NCPAINT, OnNcPaint)
        MESSAGE_HANDLER(WM_DRAWITEM, OnDrawItem)
        COMMAND_HANDLER(IDC_MENUBUTTON, 0, OnMenuButton)
        COMMAND_HANDLER(IDC_CATEGORY, CBN_SELCHANGE, OnCategorySelChange)
        MESSAGE_HANDLER(marqueewnd::WM_MARQUEE_CLICK, OnMarqueeClick)
        MESSAGE_HANDLER(WM_TRELLIN_KEYWORDS, OnKeywordsReady)
        MESSAGE_HANDLER(marqueewnd::WM_MARQUEE_ITEMSHOWN, OnMarqueeItemShown)
        MESSAGE_HANDLER(WM_TRELLIN_PAGEREFRESHED, OnPageRefreshed)
        NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnTooltipText)
        NOTIFY_CODE_HANDLER(marqueewnd::MQN_GETBITMAPS, OnMarqueeRender)
        NOTIFY_CODE_HANDLER(marqueewnd::MQN_QUERYCURSOR, OnMarqueeHitLink)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_RBUTTONDOWN, OnFlashRButtonDown)
        MESSAGE_HANDLER(WM_RBUTTONUP, OnFlashRButtonUp)
    ALT_MSG_MAP(2)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnMenuButtonDown)
    END_MSG_MAP()

    BEGIN_SINK_MAP(CTrellin)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2Event, &s_beforeNavigate2Info)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_DOCUMENTCOMPLETE, OnDocumentCompleteEvent, &s_documentCompleteInfo)
    END_SINK_MAP()

    // ---- the browser's events, through the virtual table
    virtual HRESULT BeforeNavigate2(IDispatch* pDisp, VARIANT* pvURL, VARIANT* pvFlags, VARIANT* pvTarget,
                                    VARIANT* pvPostData, VARIANT* pvHeaders, VARIANT_BOOL* pbCancel);
    virtual HRESULT DocumentComplete(IDispatch* pDisp, VARIANT* pvURL);
    void __stdcall OnBeforeNavigate2Event(IDispatch* pDisp, VARIANT* pvURL, VARIANT* pvFlags, VARIANT* pvTarget,
                                          VARIANT* pvPostData, VARIANT* pvHeaders, VARIANT_BOOL* pbCancel);
    void __stdcall OnDocumentCompleteEvent(IDispatch* pDisp, VARIANT* pvURL);
    // IDispEventSimpleImpl reads no type library: these records tell it the calling convention and
    // argument types of the two event methods. They must match the declarations above exactly, or
    // the call passes damaged arguments.
    static _ATL_FUNC_INFO s_beforeNavigate2Info;
    static _ATL_FUNC_INFO s_documentCompleteInfo;

    // ---- settings element
    IXMLDOMElementPtr SaveToXml(IXMLDOMDocument* pDoc) override;
    BOOL LoadFromXml(IXMLDOMElementPtr element) override;

    // ---- what pages and keyword lists use of their owner
    HWND GetOwnerWindow() const override { return m_hWnd; }
    CString CombineURL(LPCWSTR pszURL) const override;
    CString GetBaseURL() const override { return m_strBaseURL; }
    CString GetCacheFolder() const override { return m_strCacheFolder; }
    BOOL IsCacheEnabled() const override { return m_bCacheEnabled; }
    const BYTE* GetCipherKey(DWORD* pcbKey) const override;
    CCache* GetCache() override { return &m_cache; }
    int GetScrollMode() const override { return m_nScrollMode; }
    int GetQuality() const override { return m_nQuality; }
    BOOL GetScrollFade() const override { return m_bScrollFade; }

    // ---- accessors
    BOOL SetBaseURL(LPCWSTR psz);
    BOOL SetCacheFolder(LPCWSTR psz);
    CString GetUserText() const { return m_strUserText; }
    BOOL SetUserText(LPCWSTR psz);
    CString GetUserAgent() const { return m_strUserAgent; }
    BOOL SetUserAgent(LPCWSTR psz);
    BOOL SetUserAgent(LPCSTR psz);
    CString GetUIString(int nKey) const;
    BOOL SetUIString(int nKey, LPCWSTR psz);
    void EnableCache(BOOL b) { m_bCacheEnabled = b; }
    BOOL GetKeywordFromMeta() const { return m_bKeywordFromMeta; }
    void SetKeywordFromMeta(BOOL b) { m_bKeywordFromMeta = b; }
    BOOL GetKeywordFromLocation() const { return m_bKeywordFromLocation; }
    void SetKeywordFromLocation(BOOL b) { m_bKeywordFromLocation = b; }
    HRESULT GetCipherKey(const BYTE** ppKey, DWORD* pcbKey) const;
    HRESULT SetCipherKey(const BYTE* pKey, DWORD cbKey);
    int GetCurrentCategoryIndex() const { return m_nCurrentCategory; }
    int GetCategoryCount() const { return (int)m_categories.size(); }
    CCategory* GetCurrentCategory() const;
    CCategory* GetCategory(int nIndex) const;
    void SetInputObjectSite(IUnknown* pObject, IInputObjectSite* pSite);
    void SetTargetBrowser(IWebBrowser2* pBrowser) { m_spTargetBrowser = pBrowser; }
    // The pointer is borrowed: no reference is added for the caller, who must add one to keep it
    // beyond the next SetTargetBrowser.
    IWebBrowser2* GetTargetBrowser() const { return m_spTargetBrowser; }
    DWORD GetViewFlags() const { return m_dwViewFlags; }
    BOOL SetViewFlags(DWORD dwFlags);
    int GetFrame() const { return m_nFrame; }
    BOOL SetFrame(int nFrame);
    BOOL SetQuality(int n);
    BOOL SetScrollMode(int n);
    BOOL SetScrollFade(BOOL b);
    BOOL GetShowEncodingMenu() const { return m_bEncodingMenu; }
    void SetShowEncodingMenu(BOOL b) { m_bEncodingMenu = b; }
    IWebBrowser2* GetBrowser() const;
    BOOL IsLockedDown() const { return m_bLockedDown; }
    const PendingMenu& GetPendingMenu() const { return m_pendingMenu; }
    CPageBase* GetCurrentPage() const { return m_pCurrentPage; }
    CPageInfo* GetOwnPage() { return &m_ownPage; }
    CString GetPendingAddress() const { return m_strPendingAddress; }
    // The period of the armed refresh timer in milliseconds, 0 when none is armed.
    DWORD GetRefreshDelay() const { return m_dwRefreshDelay; }
    CUIHandler* GetUIHandler() { return &m_uiHandler; }
    marqueewnd::CMarqueeWnd& GetMarquee() { return m_marquee; }
    CAnime& GetThrobber() { return m_throbber; }
    HWND GetBrowserHost() const { return m_host.m_hWnd; }
    HWND GetCombo() const { return m_combo.m_hWnd; }
    HWND GetMenuButton() const { return m_button.m_hWnd; }
    HWND GetTooltip() const { return m_tooltip.m_hWnd; }
    const FlashHooks& GetFlashHooks() const { return m_flashHooks; }
    const FlashHooks& GetStrandedFlashHooks() const { return m_strandedFlashHooks; }

    // The texts of the menus and the error scene, Japanese for that language, else English.
    void FillUIStrings(LANGID langId);
    // Local Machine Lockdown for the program named: the machine's zone key must exist, and the
    // program's feature value (the user's, else the machine's) must not turn it off.
    static BOOL ReadLockdown(HKEY hMachine, HKEY hUser, LPCWSTR pszExeName);
    static int DeleteExpiredFiles(LPCWSTR pszFolder, LPCWSTR pszPattern, int nAge);
    static BOOL ClearCache(LPCWSTR pszFolder);
    static BOOL IsVisualThemeActive();

    // ---- categories, pages and navigation
    BOOL AddCategory(const CCategory& category);
    BOOL InsertCategory(int nIndex, const CCategory& category);
    BOOL RemoveCategory(int nIndex);
    void ClearCategories();
    void DeleteCategories(Categories& categories);
    void FillCategoryCombo();
    BOOL SelectCategory(int nIndex);
    BOOL ShowCategory(CCategory* pCategory);
    BOOL ShowPage(CPageBase* pPage, marqueewnd::CMarqueeItemList* pItems, int nInterval);
    BOOL ShowErrorPage(int nMode, LPCWSTR pszText);
    void NavigateLater(LPCWSTR pszURL);
    BOOL CombineURL(CString& strOut, LPCWSTR pszRelative) const;
    BOOL NavigateByKeywords(LPCWSTR pszText);
    BOOL NavigateByKeyword(LPCWSTR pszKeyword);
    BOOL StopKeywordSearch();
    int ClearCachedPages();
    // Whether the page is one of the categories' pages or the window's own.
    BOOL IsOwnedPage(const CPageBase* pPage) const;

    // ---- menus and commands
    UINT ShowContextMenu(int x, int y, UINT uFlags, BOOL bDispatch, BOOL bPress);
    // Shows the request kept in m_pendingMenu, once WM_TRELLIN_SHOWMENU has reached the parent.
    // With bDispatch FALSE the chosen id is returned and can be given to OnMenuCommand later.
    UINT ShowPendingContextMenu(BOOL bDispatch);
    // Category ids run from uFirst. OnMenuCommand subtracts ID_CATEGORY_FIRST, so a caller that
    // numbers from elsewhere has to translate a chosen id before passing it there.
    UINT BuildContextMenu(HMENU hMenu, UINT uFirst, BOOL bScenes, BOOL bEncoding, BOOL bCategories);
    BOOL BuildQualityMenu(HMENU hMenu);
    BOOL BuildScrollMenu(HMENU hMenu);
    // The menu returned stays the browser's: detach it before destroying the menu that contains
    // it, as ShowContextMenu does.
    HMENU QueryEncodingMenu();
    BOOL OnMenuCommand(UINT uId);
    BOOL RehookFlashWindows();
    static BOOL CALLBACK HookFlashWindows(HWND hWnd, LPARAM lParam);
    // The list passed must not be m_strandedFlashHooks itself, which is first emptied into it and
    // then refilled during the loop.
    BOOL UnhookFlashWindows(FlashHooks& hooks);

    // ---- message handlers
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseActivate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDrawItem(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMenuButton(WORD, WORD, HWND, BOOL&);
    LRESULT OnCategorySelChange(WORD, WORD, HWND, BOOL&);
    LRESULT OnMarqueeClick(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKeywordsReady(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMarqueeItemShown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPageRefreshed(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTooltipText(int, LPNMHDR, BOOL&);
    LRESULT OnMarqueeRender(int, LPNMHDR, BOOL&);
    LRESULT OnMarqueeHitLink(int, LPNMHDR, BOOL&);
    LRESULT OnFlashRButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnFlashRButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMenuButtonDown(UINT, WPARAM, LPARAM, BOOL&);

private:
    // The workers of the pages and keyword searches read the cache's owner key and index path:
    // they end before either changes. Returns the pages that were refreshing, to start again.
    std::vector<CPageBase*> StopCacheWorkers(bool& bSearchStopped);
    // Takes what StopCacheWorkers gave back. The vector holds plain pointers, so no page in it may
    // be deleted between the two calls.
    void RestartCacheWorkers(const std::vector<CPageBase*>& pages, bool bSearchStopped);
    void NavigateBrowser(LPCWSTR pszURL);
    void GoToKeyword(BOOL bMatched, LPCWSTR pszKeyword);
    BOOL IsWebPageCurrent() const;
    BOOL IsVariableAddressCurrent() const;
    void RedisplayAfterSetting();
    void StartThrobber();
    void StopThrobber();

    CString m_strBaseURL;
    CString m_strCacheFolder;
    CString m_strUserText;
    CString m_strUserAgent;
    // Index into m_categories. A value outside its range, such as -1, leaves every category
    // unchecked in the menu.
    int m_nCurrentCategory;
    DWORD m_dwViewFlags;
    Categories m_categories;
    CUIHandler m_uiHandler;
    CString m_strPendingAddress;
    // 2 is high, 1 standard and 0 low, as the quality menu maps them.
    int m_nQuality;
    // -1 is the default mode and 2 is no scrolling, as the scroll menu maps them. In mode 2
    // m_bScrollFade decides which of the two no-scroll items is checked; in mode -1 the menu
    // ignores it.
    int m_nScrollMode;
    BOOL m_bScrollFade;
    BOOL m_bEncodingMenu;
    BOOL m_bLockedDown;
    CPageBase* m_pCurrentPage;
    int m_nFrame;
    PendingMenu m_pendingMenu;
    FlashHooks m_flashHooks;
    // Hooks that could not come off their windows (another procedure sits above them): they only
    // pass messages on, and are freed once they come off.
    FlashHooks m_strandedFlashHooks;
    // The menus use keys 1 and 2 for the scene commands, 3 for the quality title with 4 to 6 below
    // it, and 7 for the scroll title with 8 to 10 below it.
    std::map<int, CString> m_uiStrings;
    CPageInfo m_ownPage;
    CComPtr<IWebBrowser2> m_spTargetBrowser;
    CComPtr<IUnknown> m_spInputObject;
    CComPtr<IInputObjectSite> m_spInputObjectSite;
    CAxWindow m_host;
    // While this is null, OnMenuCommand has no document to offer an unknown id to and reports it
    // as unhandled.
    CComPtr<IWebBrowser2> m_spBrowser;
    marqueewnd::CMarqueeWnd m_marquee;
    CWindow m_combo;
    ATL::CContainedWindow m_button;
    CAnime m_throbber;
    CWindow m_tooltip;
    CString m_strTooltipText;
    CCache m_cache;
    BOOL m_bCacheEnabled;
    BOOL m_bKeywordFromMeta;
    BOOL m_bKeywordFromLocation;
    BYTE* m_pCipherKey;
    DWORD m_cbCipherKey;
    DWORD m_dwRefreshDelay;
    // The browser's encoding menu while it hangs in a menu of this window.
    HMENU m_hEncodingMenu;
};

} // namespace trellin
} // namespace tolmarch
