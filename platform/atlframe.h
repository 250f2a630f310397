// Frame windows of the WTL-style layer: a top-level (or child) window with a menu, an accelerator
// table, optional tool bar and status bar windows and one client window that fills the rest;
// and the update-UI state that enables, checks and renames menu items.
#pragma once

#include <atlapp.h>
#include <atlwin.h>

#include <string>
#include <vector>

// Identifiers of the frame's bars: the tool bar (or rebar) window and the range from which rebar
// bands added without an identifier get theirs.
#define ATL_IDW_TOOLBAR    0xE800
#define ATL_IDW_BAND_FIRST 0xEB00
#define ATL_IDW_BAND_LAST  0xEBFF

#define ATL_SIMPLE_REBAR_STYLE \
    (WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | RBS_VARHEIGHT | RBS_BANDBORDERS | RBS_AUTOSIZE)
#define ATL_SIMPLE_REBAR_NOBORDER_STYLE (ATL_SIMPLE_REBAR_STYLE | CCS_NODIVIDER)

// Offers only WM_COMMAND to a member's message map (a tool bar object that handles its buttons).
#define CHAIN_COMMANDS_MEMBER(theChainMember) \
    if (uMsg == WM_COMMAND) \
        CHAIN_MSG_MAP_MEMBER(theChainMember)

namespace WTL {

/////////////////////////////////////////////////////////////////////////////
// Frame window class information: a window class plus the identifier of the common resources
// (icon, menu, accelerator table and caption string) that CreateEx loads.

struct CFrameWndClassInfo
{
    WNDCLASSEXW m_wc;
    LPCWSTR m_lpszOrigName;
    WNDPROC pWndProc;
    LPCWSTR m_lpszCursorID;
    BOOL m_bSystemCursor;
    ATOM m_atom;
    WCHAR m_szAutoName[5 + sizeof(void*) * 2 + 1];
    UINT m_uCommonResourceID;

    ATOM Register(WNDPROC* pProc)
    {
        if (m_atom == 0 && m_uCommonResourceID != 0 && m_lpszOrigName == NULL && m_wc.hIcon == NULL) {
            LPCTSTR lpszIcon = MAKEINTRESOURCE(m_uCommonResourceID);
            HINSTANCE hInst = ModuleHelper::FindResourceInstance(lpszIcon, RT_GROUP_ICON);
            m_wc.hIcon = (HICON)::LoadImage(hInst, lpszIcon, IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                                            ::GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR);
            m_wc.hIconSm = (HICON)::LoadImage(hInst, lpszIcon, IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                              ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
        }
        // The leading members have the layout of the plain class information.
        ATL::CWndClassInfo* pInfo = reinterpret_cast<ATL::CWndClassInfo*>(this);
        return pInfo->Register(pProc);
    }
};

static_assert(offsetof(CFrameWndClassInfo, m_szAutoName) == offsetof(ATL::CWndClassInfo, m_szAutoName),
              "frame class information starts like the plain class information");

#define DECLARE_FRAME_WND_CLASS(WndClassName, uCommonResourceID) \
    static WTL::CFrameWndClassInfo& GetWndClassInfo() \
    { \
        static WTL::CFrameWndClassInfo wc = { \
            { sizeof(WNDCLASSEXW), 0, ATL::_AtlStartWindowProc, 0, 0, NULL, NULL, NULL, \
              (HBRUSH)(COLOR_WINDOW + 1), NULL, WndClassName, NULL }, \
            NULL, NULL, IDC_ARROW, TRUE, 0, L"", uCommonResourceID }; \
        return wc; \
    }

#define DECLARE_FRAME_WND_CLASS_EX(WndClassName, uCommonResourceID, style, bkgnd) \
    static WTL::CFrameWndClassInfo& GetWndClassInfo() \
    { \
        static WTL::CFrameWndClassInfo wc = { \
            { sizeof(WNDCLASSEXW), style, ATL::_AtlStartWindowProc, 0, 0, NULL, NULL, NULL, \
              (HBRUSH)(INT_PTR)((bkgnd) + 1), NULL, WndClassName, NULL }, \
            NULL, NULL, IDC_ARROW, TRUE, 0, L"", uCommonResourceID }; \
        return wc; \
    }

#define DECLARE_FRAME_WND_SUPERCLASS(WndClassName, OrigWndClassName, uCommonResourceID) \
    static WTL::CFrameWndClassInfo& GetWndClassInfo() \
    { \
        static WTL::CFrameWndClassInfo wc = { \
            { sizeof(WNDCLASSEXW), 0, ATL::_AtlStartWindowProc, 0, 0, NULL, NULL, NULL, NULL, NULL, \
              WndClassName, NULL }, \
            OrigWndClassName, NULL, NULL, TRUE, 0, L"", uCommonResourceID }; \
        return wc; \
    }

/////////////////////////////////////////////////////////////////////////////
// CFrameWindowImplBase

template <class TBase = ATL::CWindow, class TWinTraits = ATL::CFrameWinTraits>
class CFrameWindowImplBase : public ATL::CWindowImplBaseT<TBase, TWinTraits>
{
public:
    HWND m_hWndToolBar;
    HWND m_hWndStatusBar;
    HWND m_hWndClient;
    HACCEL m_hAccel;
    HMENU m_hMenu;   // the menu CreateEx loaded and gave the window

    CFrameWindowImplBase() : m_hWndToolBar(NULL), m_hWndStatusBar(NULL), m_hWndClient(NULL), m_hAccel(NULL), m_hMenu(NULL) {}

    HWND Create(HWND hWndParent, ATL::_U_RECT rect, LPCTSTR szWindowName, DWORD dwStyle, DWORD dwExStyle,
                ATL::_U_MENUorID MenuOrID, ATOM atom, LPVOID lpCreateParam)
    {
        return ATL::CWindowImplBaseT<TBase, TWinTraits>::Create(hWndParent, rect, szWindowName, dwStyle, dwExStyle,
                                                                MenuOrID, atom, lpCreateParam);
    }

    // Places a visible tool bar at the top and a visible status bar at the bottom of the
    // rectangle and takes their space from it.
    void UpdateBarsPosition(RECT& rect, BOOL bResizeBars = TRUE)
    {
        if (m_hWndToolBar != NULL && (::GetWindowLong(m_hWndToolBar, GWL_STYLE) & WS_VISIBLE)) {
            if (bResizeBars)
                ::SendMessage(m_hWndToolBar, WM_SIZE, 0, 0);
            RECT rectTB;
            ::GetWindowRect(m_hWndToolBar, &rectTB);
            rect.top += rectTB.bottom - rectTB.top;
        }
        if (m_hWndStatusBar != NULL && (::GetWindowLong(m_hWndStatusBar, GWL_STYLE) & WS_VISIBLE)) {
            if (bResizeBars)
                ::SendMessage(m_hWndStatusBar, WM_SIZE, 0, 0);
            RECT rectSB;
            ::GetWindowRect(m_hWndStatusBar, &rectSB);
            rect.bottom -= rectSB.bottom - rectSB.top;
        }
    }

    // A rebar for the frame's tool-bar slot; NULL (and no window left over) when the rebar refuses
    // its bar information.
    static HWND CreateSimpleReBarCtrl(HWND hWndParent, DWORD dwStyle = ATL_SIMPLE_REBAR_STYLE,
                                      UINT nID = ATL_IDW_TOOLBAR)
    {
        AtlInitCommonControls(ICC_COOL_CLASSES | ICC_BAR_CLASSES);
        HWND hWndReBar = ::CreateWindowEx(0, REBARCLASSNAME, NULL, dwStyle, 0, 0, 100, 100, hWndParent,
                                          (HMENU)(UINT_PTR)nID, ModuleHelper::GetModuleInstance(), NULL);
        if (hWndReBar == NULL)
            return NULL;
        REBARINFO rbi = {};
        rbi.cbSize = sizeof(REBARINFO);
        rbi.fMask = 0;
        if (!::SendMessage(hWndReBar, RB_SETBARINFO, 0, (LPARAM)&rbi)) {
            ::DestroyWindow(hWndReBar);
            return NULL;
        }
        return hWndReBar;
    }

    BOOL CreateSimpleReBar(DWORD dwStyle = ATL_SIMPLE_REBAR_STYLE, UINT nID = ATL_IDW_TOOLBAR)
    {
        m_hWndToolBar = CreateSimpleReBarCtrl(this->m_hWnd, dwStyle, nID);
        return m_hWndToolBar != NULL;
    }

    // Puts a window into a new band at the end of the rebar. Without an identifier the band gets
    // ATL_IDW_BAND_FIRST plus the number of bands before it. A tool bar's band takes its height and
    // ideal width from the buttons, offers a chevron for buttons that do not fit, and the tool bar
    // hides buttons that are cut off. bFullWidthAlways keeps the band as wide as its window.
    static BOOL AddSimpleReBarBandCtrl(HWND hWndReBar, HWND hWndBand, int nID = 0, LPCTSTR lpstrTitle = NULL,
                                       BOOL bNewRow = FALSE, int cxWidth = 0, BOOL bFullWidthAlways = FALSE)
    {
        if (!::IsWindow(hWndReBar) || !::IsWindow(hWndBand))
            return FALSE;
        WCHAR szClass[64] = L"";
        ::GetClassName(hWndBand, szClass, _countof(szClass));
        bool bToolBar = ::lstrcmpi(szClass, TOOLBARCLASSNAME) == 0;
        int nBtnCount = bToolBar ? (int)::SendMessage(hWndBand, TB_BUTTONCOUNT, 0, 0) : 0;

        REBARBANDINFO rbBand = {};
        rbBand.cbSize = sizeof(REBARBANDINFO);
        rbBand.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE | RBBIM_ID | RBBIM_SIZE | RBBIM_IDEALSIZE;
        if (lpstrTitle != NULL) {
            rbBand.fMask |= RBBIM_TEXT;
            rbBand.lpText = (LPTSTR)lpstrTitle;
        }
        rbBand.fStyle = RBBS_CHILDEDGE;
        if (nBtnCount > 0)
            rbBand.fStyle |= RBBS_USECHEVRON;
        if (bNewRow)
            rbBand.fStyle |= RBBS_BREAK;
        rbBand.hwndChild = hWndBand;
        rbBand.wID = nID != 0 ? (UINT)nID
                              : ATL_IDW_BAND_FIRST + (UINT)::SendMessage(hWndReBar, RB_GETBANDCOUNT, 0, 0);

        RECT rcWnd = {};
        if (nBtnCount > 0) {
            // The last button's right edge is the tool bar's full width; the first button's is
            // the least that the band may shrink to.
            RECT rcLast = {};
            ::SendMessage(hWndBand, TB_GETITEMRECT, nBtnCount - 1, (LPARAM)&rcLast);
            RECT rcFirst = {};
            ::SendMessage(hWndBand, TB_GETITEMRECT, 0, (LPARAM)&rcFirst);
            rbBand.cyMinChild = rcLast.bottom - rcLast.top;
            if (rbBand.cyMinChild == 0)
                rbBand.cyMinChild = HIWORD(::SendMessage(hWndBand, TB_GETBUTTONSIZE, 0, 0));
            if (bFullWidthAlways)
                rbBand.cxMinChild = rcLast.right;
            else if (lpstrTitle == NULL)
                rbBand.cxMinChild = rcFirst.right;
            else
                rbBand.cxMinChild = 0;
            rbBand.cxIdeal = rcLast.right;
            rcWnd.right = rcLast.right;
        } else {
            ::GetWindowRect(hWndBand, &rcWnd);
            ::OffsetRect(&rcWnd, -rcWnd.left, -rcWnd.top);
            rbBand.cyMinChild = rcWnd.bottom;
            rbBand.cxMinChild = bFullWidthAlways ? rcWnd.right : 0;
            rbBand.cxIdeal = rcWnd.right;
        }
        rbBand.cx = cxWidth != 0 ? cxWidth : rcWnd.right;

        if (!::SendMessage(hWndReBar, RB_INSERTBAND, (WPARAM)-1, (LPARAM)&rbBand))
            return FALSE;
        if (bToolBar) {
            DWORD dwExStyle = (DWORD)::SendMessage(hWndBand, TB_GETEXTENDEDSTYLE, 0, 0);
            ::SendMessage(hWndBand, TB_SETEXTENDEDSTYLE, 0, dwExStyle | TBSTYLE_EX_HIDECLIPPEDBUTTONS);
        }
        return TRUE;
    }

    BOOL AddSimpleReBarBand(HWND hWndBand, LPCTSTR lpstrTitle = NULL, BOOL bNewRow = FALSE, int cxWidth = 0,
                            BOOL bFullWidthAlways = FALSE)
    {
        return AddSimpleReBarBandCtrl(m_hWndToolBar, hWndBand, 0, lpstrTitle, bNewRow, cxWidth, bFullWidthAlways);
    }

    // Widens every band of the frame's rebar to the ideal size its contents asked for.
    void SizeSimpleReBarBands()
    {
        if (m_hWndToolBar == NULL)
            return;
        int nCount = (int)::SendMessage(m_hWndToolBar, RB_GETBANDCOUNT, 0, 0);
        for (int i = 0; i < nCount; ++i) {
            REBARBANDINFO rbBand = {};
            rbBand.cbSize = sizeof(REBARBANDINFO);
            rbBand.fMask = RBBIM_SIZE | RBBIM_IDEALSIZE;
            if (!::SendMessage(m_hWndToolBar, RB_GETBANDINFO, i, (LPARAM)&rbBand))
                continue;
            if (rbBand.cxIdeal != 0 && rbBand.cx < rbBand.cxIdeal) {
                rbBand.fMask = RBBIM_SIZE;
                rbBand.cx = rbBand.cxIdeal;
                ::SendMessage(m_hWndToolBar, RB_SETBANDINFO, i, (LPARAM)&rbBand);
            }
        }
    }

    // The buttons of a band's tool bar that its band cuts off, as a pop-up menu below the chevron;
    // the chosen button's command goes to the frame as WM_COMMAND. A band that holds no tool bar
    // is left to the frame's own handler.
    LRESULT OnChevronPushed(int /*idCtrl*/, LPNMHDR pnmh, BOOL& bHandled)
    {
        LPNMREBARCHEVRON pnmrc = (LPNMREBARCHEVRON)pnmh;
        REBARBANDINFO rbbi = {};
        rbbi.cbSize = sizeof(REBARBANDINFO);
        rbbi.fMask = RBBIM_CHILD;
        if (!::SendMessage(pnmh->hwndFrom, RB_GETBANDINFO, pnmrc->uBand, (LPARAM)&rbbi) || rbbi.hwndChild == NULL) {
            bHandled = FALSE;
            return 1;
        }
        WCHAR szClass[64] = L"";
        ::GetClassName(rbbi.hwndChild, szClass, _countof(szClass));
        if (::lstrcmpi(szClass, TOOLBARCLASSNAME) != 0) {
            bHandled = FALSE;
            return 1;
        }
        HMENU hMenu = BuildChevronMenu(rbbi.hwndChild);
        if (hMenu == NULL)
            return 0;
        RECT rcExclude = pnmrc->rc;
        ::MapWindowPoints(pnmh->hwndFrom, NULL, (LPPOINT)&rcExclude, 2);
        TPMPARAMS tpm = {};
        tpm.cbSize = sizeof(TPMPARAMS);
        tpm.rcExclude = rcExclude;
        UINT nCmd = (UINT)::TrackPopupMenuEx(hMenu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_RETURNCMD,
                                             rcExclude.left, rcExclude.bottom, this->m_hWnd, &tpm);
        ::DestroyMenu(hMenu);
        if (nCmd != 0)
            ::SendMessage(this->m_hWnd, WM_COMMAND, MAKEWPARAM(nCmd, 0), 0);
        return 0;
    }

    // A pop-up menu of the visible buttons that lie (partly) beyond the tool bar's client area, in
    // their order; NULL when none does. Items keep the buttons' enabled and checked states; a
    // button without text is named by its command's string resource (the part after '\n').
    static HMENU BuildChevronMenu(HWND hWndToolBar)
    {
        RECT rcClient = {};
        ::GetClientRect(hWndToolBar, &rcClient);
        HMENU hMenu = ::CreatePopupMenu();
        if (hMenu == NULL)
            return NULL;
        int nCount = (int)::SendMessage(hWndToolBar, TB_BUTTONCOUNT, 0, 0);
        bool bSeparatorPending = false;
        int nItems = 0;
        for (int i = 0; i < nCount; ++i) {
            TBBUTTON tbb = {};
            if (!::SendMessage(hWndToolBar, TB_GETBUTTON, i, (LPARAM)&tbb) || (tbb.fsState & TBSTATE_HIDDEN))
                continue;
            RECT rcButton = {};
            ::SendMessage(hWndToolBar, TB_GETITEMRECT, i, (LPARAM)&rcButton);
            if (rcButton.right <= rcClient.right)
                continue;
            if (tbb.fsStyle & BTNS_SEP) {
                bSeparatorPending = nItems > 0;
                continue;
            }
            if (bSeparatorPending)
                ::AppendMenu(hMenu, MF_SEPARATOR, 0, NULL);
            bSeparatorPending = false;
            std::wstring strText = ButtonMenuText(hWndToolBar, tbb.idCommand);
            UINT uFlags = MF_STRING;
            if (!(tbb.fsState & TBSTATE_ENABLED))
                uFlags |= MF_GRAYED;
            if (tbb.fsState & TBSTATE_CHECKED)
                uFlags |= MF_CHECKED;
            ::AppendMenu(hMenu, uFlags, (UINT_PTR)tbb.idCommand, strText.c_str());
            ++nItems;
        }
        if (nItems == 0) {
            ::DestroyMenu(hMenu);
            return NULL;
        }
        return hMenu;
    }

    static std::wstring ButtonMenuText(HWND hWndToolBar, int nID)
    {
        int nLen = (int)::SendMessage(hWndToolBar, TB_GETBUTTONTEXT, nID, 0);
        if (nLen > 0) {
            std::wstring str((size_t)nLen + 1, L'\0');
            nLen = (int)::SendMessage(hWndToolBar, TB_GETBUTTONTEXT, nID, (LPARAM)&str[0]);
            str.resize(nLen > 0 ? (size_t)nLen : 0);
            return str;
        }
        WCHAR szString[256] = L"";
        HINSTANCE hInst = ModuleHelper::FindResourceInstance(MAKEINTRESOURCE(((UINT)nID >> 4) + 1), RT_STRING);
        if (::LoadString(hInst, (UINT)nID, szString, _countof(szString)) <= 0)
            return std::wstring();
        const WCHAR* pszTip = ::wcschr(szString, L'\n');
        return pszTip != NULL ? std::wstring(pszTip + 1) : std::wstring(szString);
    }

    BOOL PreTranslateMessage(MSG* pMsg)
    {
        if (m_hAccel != NULL && ::TranslateAccelerator(this->m_hWnd, m_hAccel, pMsg))
            return TRUE;
        return FALSE;
    }

    BEGIN_MSG_MAP(CFrameWindowImplBase)
        MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    // The keyboard focus goes on to the client window.
    LRESULT OnSetFocus(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        if (m_hWndClient != NULL && ::IsWindowVisible(m_hWndClient))
            ::SetFocus(m_hWndClient);
        bHandled = FALSE;
        return 1;
    }

    // An overlapped top-level frame ends the thread's message loop when it is destroyed.
    LRESULT OnDestroy(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        if ((this->GetStyle() & (WS_CHILD | WS_POPUP)) == 0)
            ::PostQuitMessage(1);
        bHandled = FALSE;
        return 1;
    }
};

/////////////////////////////////////////////////////////////////////////////
// CFrameWindowImpl

template <class T, class TBase = ATL::CWindow, class TWinTraits = ATL::CFrameWinTraits>
class CFrameWindowImpl : public CFrameWindowImplBase<TBase, TWinTraits>
{
    typedef CFrameWindowImplBase<TBase, TWinTraits> _baseClass;

public:
    DECLARE_FRAME_WND_CLASS(NULL, 0)

    HWND Create(HWND hWndParent = NULL, ATL::_U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, HMENU hMenu = NULL, LPVOID lpCreateParam = NULL)
    {
        ATOM atom = T::GetWndClassInfo().Register(&this->m_pfnSuperWindowProc);
        dwStyle = T::GetWndStyle(dwStyle);
        dwExStyle = T::GetWndExStyle(dwExStyle);
        if (rect.m_lpRect == NULL)
            rect.m_lpRect = &TBase::rcDefault;
        return _baseClass::Create(hWndParent, rect, szWindowName, dwStyle, dwExStyle, hMenu, atom, lpCreateParam);
    }

    // Creates the window with the caption (string), menu and accelerator table of the class's
    // common resource identifier, each looked up through the resource list.
    HWND CreateEx(HWND hWndParent = NULL, ATL::_U_RECT rect = NULL, DWORD dwStyle = 0, DWORD dwExStyle = 0,
                  LPVOID lpCreateParam = NULL)
    {
        UINT uID = T::GetWndClassInfo().m_uCommonResourceID;
        WCHAR szWindowName[256] = L"";
        HMENU hMenu = NULL;
        if (uID != 0) {
            HINSTANCE hInstString =
                ModuleHelper::FindResourceInstance(MAKEINTRESOURCE((uID >> 4) + 1), RT_STRING);
            ::LoadString(hInstString, uID, szWindowName, _countof(szWindowName));
            hMenu = ::LoadMenu(ModuleHelper::FindResourceInstance(MAKEINTRESOURCE(uID), RT_MENU),
                               MAKEINTRESOURCE(uID));
        }
        T* pT = static_cast<T*>(this);
        HWND hWnd = pT->Create(hWndParent, rect, szWindowName[0] != L'\0' ? szWindowName : NULL, dwStyle, dwExStyle,
                               hMenu, lpCreateParam);
        if (hWnd == NULL) {
            if (hMenu != NULL)
                ::DestroyMenu(hMenu);
            return NULL;
        }
        this->m_hMenu = hMenu;
        if (uID != 0)
            this->m_hAccel = ::LoadAccelerators(ModuleHelper::FindResourceInstance(MAKEINTRESOURCE(uID), RT_ACCELERATOR),
                                                MAKEINTRESOURCE(uID));
        return hWnd;
    }

    // Lays out the bars and stretches the client window over the rest of the client area.
    void UpdateLayout(BOOL bResizeBars = TRUE)
    {
        RECT rect;
        this->GetClientRect(&rect);
        this->UpdateBarsPosition(rect, bResizeBars);
        if (this->m_hWndClient != NULL)
            ::SetWindowPos(this->m_hWndClient, NULL, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    BEGIN_MSG_MAP(CFrameWindowImpl)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        NOTIFY_CODE_HANDLER(RBN_AUTOSIZE, OnReBarAutoSize)
        NOTIFY_CODE_HANDLER(RBN_CHEVRONPUSHED, OnChevronPushed)
        CHAIN_MSG_MAP(_baseClass)
    END_MSG_MAP()

    // The rebar changed its height: the client window follows.
    LRESULT OnReBarAutoSize(int /*idCtrl*/, LPNMHDR /*pnmh*/, BOOL& /*bHandled*/)
    {
        T* pT = static_cast<T*>(this);
        pT->UpdateLayout(FALSE);
        return 0;
    }

    LRESULT OnSize(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& bHandled)
    {
        if (wParam != SIZE_MINIMIZED) {
            T* pT = static_cast<T*>(this);
            pT->UpdateLayout();
        }
        bHandled = FALSE;
        return 1;
    }
};

/////////////////////////////////////////////////////////////////////////////
// Update UI: a table of command identifiers whose enabled, checked, default and text states the
// window keeps and applies to its menus (each pop-up as it opens, the menu bar on request).

// Element kinds
#define UPDUI_MENUPOPUP   0x0001
#define UPDUI_MENUBAR     0x0002
#define UPDUI_CHILDWINDOW 0x0004
#define UPDUI_TOOLBAR     0x0008
#define UPDUI_STATUSBAR   0x0010
// States
#define UPDUI_ENABLED      0x0000
#define UPDUI_DISABLED     0x0100
#define UPDUI_CHECKED      0x0200
#define UPDUI_CHECKED2     0x0400
#define UPDUI_RADIO        0x0800
#define UPDUI_DEFAULT      0x1000
#define UPDUI_TEXT         0x2000
#define UPDUI_CLEARDEFAULT 0x4000

struct _AtlUpdateUIMap
{
    WORD m_nID;
    WORD m_wType;
};

#define BEGIN_UPDATE_UI_MAP(thisClass) \
    static const WTL::_AtlUpdateUIMap* GetUpdateUIMap() \
    { \
        static const WTL::_AtlUpdateUIMap theMap[] = {

#define UPDATE_ELEMENT(nID, wType) { (WORD)(nID), (WORD)(wType) },

#define END_UPDATE_UI_MAP() \
            { (WORD)-1, 0 } \
        }; \
        return theMap; \
    }

class CUpdateUIBase
{
public:
    struct _AtlUpdateUIData
    {
        WORD m_wState;
        std::wstring m_strText;
    };

    struct _AtlUpdateUIElement
    {
        HWND m_hWnd;
        WORD m_wType;
    };

    const _AtlUpdateUIMap* m_pUIMap;
    std::vector<_AtlUpdateUIData> m_pUIData;
    WORD m_wDirtyType;
    bool m_bBlockAccelerators;
    std::vector<_AtlUpdateUIElement> m_UIElements;   // menu bars and tool bars; clear() forgets them all

    CUpdateUIBase() : m_pUIMap(NULL), m_wDirtyType(0), m_bBlockAccelerators(false) {}
    virtual ~CUpdateUIBase() {}

    void UIInitialize(const _AtlUpdateUIMap* pMap)
    {
        m_pUIMap = pMap;
        size_t n = 0;
        if (pMap != NULL)
            while (pMap[n].m_nID != (WORD)-1)
                ++n;
        m_pUIData.assign(n, _AtlUpdateUIData{ 0, std::wstring() });
    }

    // Windows whose menu bar follows the state.
    BOOL UIAddMenuBar(HWND hWnd)
    {
        if (hWnd == NULL)
            return FALSE;
        m_UIElements.push_back(_AtlUpdateUIElement{ hWnd, UPDUI_MENUBAR });
        return TRUE;
    }

    // Tool bars whose buttons follow the state (on UIUpdateToolBar).
    BOOL UIAddToolBar(HWND hWndToolBar)
    {
        if (hWndToolBar == NULL)
            return FALSE;
        m_UIElements.push_back(_AtlUpdateUIElement{ hWndToolBar, UPDUI_TOOLBAR });
        return TRUE;
    }

    // When set, accelerators of disabled commands are swallowed by the update-UI message map.
    bool UISetBlockAccelerators(bool bBlock)
    {
        bool bOld = m_bBlockAccelerators;
        m_bBlockAccelerators = bBlock;
        return bOld;
    }

    BOOL UIEnable(int nID, BOOL bEnable, BOOL bForceUpdate = FALSE)
    {
        return SetState(nID, UPDUI_DISABLED, bEnable ? 0 : UPDUI_DISABLED, bForceUpdate);
    }
    // nCheck: 0 unchecked, 1 checked, 2 indeterminate (shown as checked in menus)
    BOOL UISetCheck(int nID, int nCheck, BOOL bForceUpdate = FALSE)
    {
        WORD wSet = nCheck == 1 ? UPDUI_CHECKED : (nCheck == 2 ? UPDUI_CHECKED2 : 0);
        return SetState(nID, UPDUI_CHECKED | UPDUI_CHECKED2, wSet, bForceUpdate);
    }
    BOOL UISetCheck(int nID, bool bCheck, BOOL bForceUpdate = FALSE)
    {
        return UISetCheck(nID, bCheck ? 1 : 0, bForceUpdate);
    }
    BOOL UISetRadio(int nID, BOOL bRadio, BOOL bForceUpdate = FALSE)
    {
        return SetState(nID, UPDUI_RADIO, bRadio ? UPDUI_RADIO : 0, bForceUpdate);
    }
    BOOL UISetDefault(int nID, BOOL bDefault, BOOL bForceUpdate = FALSE)
    {
        return SetState(nID, UPDUI_DEFAULT | UPDUI_CLEARDEFAULT, bDefault ? UPDUI_DEFAULT : UPDUI_CLEARDEFAULT,
                        bForceUpdate);
    }
    BOOL UISetText(int nID, LPCTSTR lpstrText, BOOL bForceUpdate = FALSE)
    {
        int i = FindIndex(nID);
        if (i < 0)
            return FALSE;
        _AtlUpdateUIData& data = m_pUIData[(size_t)i];
        std::wstring strNew = lpstrText != NULL ? lpstrText : L"";
        if (!(data.m_wState & UPDUI_TEXT) || data.m_strText != strNew) {
            data.m_strText = strNew;
            data.m_wState |= UPDUI_TEXT;
            m_wDirtyType |= m_pUIMap[i].m_wType;
        }
        if (bForceUpdate)
            UpdateNow(m_pUIMap[i].m_wType);
        return TRUE;
    }

    // The state bits of a command, 0 for a command that is not in the table.
    DWORD UIGetState(int nID) const
    {
        int i = FindIndex(nID);
        return i < 0 ? 0 : m_pUIData[(size_t)i].m_wState;
    }
    LPCTSTR UIGetText(int nID) const
    {
        int i = FindIndex(nID);
        if (i < 0 || !(m_pUIData[(size_t)i].m_wState & UPDUI_TEXT))
            return NULL;
        return m_pUIData[(size_t)i].m_strText.c_str();
    }

    // Applies the states to the menu bars added with UIAddMenuBar (only when something changed,
    // unless forced) and redraws them.
    BOOL UIUpdateMenuBar(BOOL bForceUpdate = FALSE, BOOL /*bMainMenu*/ = FALSE)
    {
        if (!(m_wDirtyType & UPDUI_MENUBAR) && !bForceUpdate)
            return TRUE;
        for (const _AtlUpdateUIElement& e : m_UIElements) {
            if (e.m_wType != UPDUI_MENUBAR)
                continue;
            HMENU hMenu = ::GetMenu(e.m_hWnd);
            if (hMenu == NULL)
                continue;
            for (size_t i = 0; i < m_pUIData.size(); ++i) {
                if (m_pUIMap[i].m_wType & UPDUI_MENUBAR)
                    UpdateMenuItem(hMenu, m_pUIMap[i].m_nID, m_pUIData[i]);
            }
            ::DrawMenuBar(e.m_hWnd);
        }
        m_wDirtyType &= ~UPDUI_MENUBAR;
        return TRUE;
    }

    // Applies the states to the buttons of the tool bars added with UIAddToolBar (only when
    // something changed, unless forced). Tool bars that are gone are skipped.
    BOOL UIUpdateToolBar(BOOL bForceUpdate = FALSE)
    {
        if (!(m_wDirtyType & UPDUI_TOOLBAR) && !bForceUpdate)
            return TRUE;
        for (const _AtlUpdateUIElement& e : m_UIElements) {
            if (e.m_wType != UPDUI_TOOLBAR || !::IsWindow(e.m_hWnd))
                continue;
            for (size_t i = 0; i < m_pUIData.size(); ++i) {
                if (m_pUIMap[i].m_wType & UPDUI_TOOLBAR)
                    UpdateToolBarButton(e.m_hWnd, m_pUIMap[i].m_nID, m_pUIData[i]);
            }
        }
        m_wDirtyType &= ~UPDUI_TOOLBAR;
        return TRUE;
    }

    // Handlers that the message map of CUpdateUI uses.
    LRESULT OnInitMenuPopup(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& bHandled)
    {
        bHandled = FALSE;
        HMENU hMenu = (HMENU)wParam;
        if (hMenu == NULL)
            return 1;
        for (size_t i = 0; i < m_pUIData.size(); ++i) {
            if (m_pUIMap[i].m_wType & UPDUI_MENUPOPUP)
                UpdateMenuItem(hMenu, m_pUIMap[i].m_nID, m_pUIData[i]);
        }
        return 0;
    }
    LRESULT OnCommand(UINT /*uMsg*/, WPARAM wParam, LPARAM /*lParam*/, BOOL& bHandled)
    {
        bHandled = FALSE;
        // An accelerator (notification code 1) of a disabled command does nothing.
        if (m_bBlockAccelerators && HIWORD(wParam) == 1) {
            int i = FindIndex(LOWORD(wParam));
            if (i >= 0 && (m_pUIData[(size_t)i].m_wState & UPDUI_DISABLED))
                bHandled = TRUE;
        }
        return 0;
    }

protected:
    int FindIndex(int nID) const
    {
        if (m_pUIMap == NULL)
            return -1;
        for (size_t i = 0; i < m_pUIData.size(); ++i)
            if (m_pUIMap[i].m_nID == (WORD)nID)
                return (int)i;
        return -1;
    }

    BOOL SetState(int nID, WORD wMask, WORD wSet, BOOL bForceUpdate)
    {
        int i = FindIndex(nID);
        if (i < 0)
            return FALSE;
        _AtlUpdateUIData& data = m_pUIData[(size_t)i];
        WORD wNew = (WORD)((data.m_wState & ~wMask) | wSet);
        if (wNew != data.m_wState) {
            data.m_wState = wNew;
            m_wDirtyType |= m_pUIMap[i].m_wType;
        }
        if (bForceUpdate)
            UpdateNow(m_pUIMap[i].m_wType);
        return TRUE;
    }

    void UpdateNow(WORD wType)
    {
        if (wType & UPDUI_MENUBAR)
            UIUpdateMenuBar(TRUE);
        if (wType & UPDUI_TOOLBAR)
            UIUpdateToolBar(TRUE);
    }

    // Disabled clears the button's enabled state; checked and radio check it; the third check
    // state shows as indeterminate.
    static void UpdateToolBarButton(HWND hWndToolBar, WORD nID, const _AtlUpdateUIData& data)
    {
        LRESULT lState = ::SendMessage(hWndToolBar, TB_GETSTATE, nID, 0);
        if (lState == -1)
            return;   // not on this bar
        BYTE fsState = (BYTE)lState;
        BYTE fsNew = (BYTE)(fsState & ~(TBSTATE_ENABLED | TBSTATE_CHECKED | TBSTATE_INDETERMINATE));
        WORD wState = data.m_wState;
        if (!(wState & UPDUI_DISABLED))
            fsNew |= TBSTATE_ENABLED;
        if (wState & (UPDUI_CHECKED | UPDUI_RADIO))
            fsNew |= TBSTATE_CHECKED;
        if (wState & UPDUI_CHECKED2)
            fsNew |= TBSTATE_INDETERMINATE;
        if (fsNew != fsState)
            ::SendMessage(hWndToolBar, TB_SETSTATE, nID, MAKELPARAM(fsNew, 0));
    }

    static void UpdateMenuItem(HMENU hMenu, WORD nID, const _AtlUpdateUIData& data)
    {
        MENUITEMINFO mii = {};
        mii.cbSize = sizeof(mii);
        mii.fMask = MIIM_STATE | MIIM_FTYPE;
        if (!::GetMenuItemInfo(hMenu, nID, FALSE, &mii))
            return;   // not in this menu
        WORD wState = data.m_wState;
        UINT fState = mii.fState & ~(MFS_DISABLED | MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT);
        if (wState & UPDUI_DISABLED)
            fState |= MFS_DISABLED | MFS_GRAYED;
        if (wState & (UPDUI_CHECKED | UPDUI_CHECKED2 | UPDUI_RADIO))
            fState |= MFS_CHECKED;
        if (wState & UPDUI_DEFAULT)
            fState |= MFS_DEFAULT;
        else if (!(wState & UPDUI_CLEARDEFAULT))
            fState |= (mii.fState & MFS_DEFAULT);
        UINT fType = mii.fType;
        if (wState & UPDUI_RADIO)
            fType |= MFT_RADIOCHECK;
        else
            fType &= ~MFT_RADIOCHECK;

        MENUITEMINFO miiSet = {};
        miiSet.cbSize = sizeof(miiSet);
        miiSet.fMask = MIIM_STATE | MIIM_FTYPE;
        miiSet.fState = fState;
        miiSet.fType = fType;
        std::wstring text;
        if (wState & UPDUI_TEXT) {
            text = data.m_strText;
            miiSet.fMask |= MIIM_STRING;
            miiSet.dwTypeData = &text[0];
            miiSet.cch = (UINT)text.size();
        }
        ::SetMenuItemInfo(hMenu, nID, FALSE, &miiSet);
    }
};

template <class T>
class CUpdateUI : public CUpdateUIBase
{
public:
    CUpdateUI() { UIInitialize(T::GetUpdateUIMap()); }

    BEGIN_MSG_MAP(CUpdateUI<T>)
        MESSAGE_HANDLER(WM_INITMENUPOPUP, OnInitMenuPopup)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()
};

/////////////////////////////////////////////////////////////////////////////
// COwnerDraw: owner-draw messages (WM_DRAWITEM, WM_MEASUREITEM, WM_COMPAREITEM, WM_DELETEITEM) to
// T's DrawItem, MeasureItem, CompareItem and DeleteItem. A parent chains the default map; a control
// whose parent reflects notifications chains map 1, which takes the OCM_ forms. An overridable
// left as it is here, or one that clears m_bHandledOD, leaves the message unhandled.

template <class T>
class COwnerDraw
{
public:
    BOOL m_bHandledOD;

    COwnerDraw() : m_bHandledOD(FALSE) {}

    BEGIN_MSG_MAP(COwnerDraw<T>)
        MESSAGE_HANDLER(WM_DRAWITEM, OnDrawItem)
        MESSAGE_HANDLER(WM_MEASUREITEM, OnMeasureItem)
        MESSAGE_HANDLER(WM_COMPAREITEM, OnCompareItem)
        MESSAGE_HANDLER(WM_DELETEITEM, OnDeleteItem)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
        MESSAGE_HANDLER(OCM_MEASUREITEM, OnMeasureItem)
        MESSAGE_HANDLER(OCM_COMPAREITEM, OnCompareItem)
        MESSAGE_HANDLER(OCM_DELETEITEM, OnDeleteItem)
    END_MSG_MAP()

    LRESULT OnDrawItem(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& bHandled)
    {
        T* pT = static_cast<T*>(this);
        pT->m_bHandledOD = TRUE;
        pT->DrawItem((LPDRAWITEMSTRUCT)lParam);
        bHandled = pT->m_bHandledOD;
        return TRUE;
    }
    LRESULT OnMeasureItem(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& bHandled)
    {
        T* pT = static_cast<T*>(this);
        pT->m_bHandledOD = TRUE;
        pT->MeasureItem((LPMEASUREITEMSTRUCT)lParam);
        bHandled = pT->m_bHandledOD;
        return TRUE;
    }
    LRESULT OnCompareItem(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& bHandled)
    {
        T* pT = static_cast<T*>(this);
        pT->m_bHandledOD = TRUE;
        int nResult = pT->CompareItem((LPCOMPAREITEMSTRUCT)lParam);
        bHandled = pT->m_bHandledOD;
        return (LRESULT)nResult;
    }
    LRESULT OnDeleteItem(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM lParam, BOOL& bHandled)
    {
        T* pT = static_cast<T*>(this);
        pT->m_bHandledOD = TRUE;
        pT->DeleteItem((LPDELETEITEMSTRUCT)lParam);
        bHandled = pT->m_bHandledOD;
        return TRUE;
    }

    // Overridables
    void DrawItem(LPDRAWITEMSTRUCT /*lpDrawItemStruct*/) { m_bHandledOD = FALSE; }
    void MeasureItem(LPMEASUREITEMSTRUCT /*lpMeasureItemStruct*/) { m_bHandledOD = FALSE; }
    int CompareItem(LPCOMPAREITEMSTRUCT /*lpCompareItemStruct*/)
    {
        m_bHandledOD = FALSE;
        return 0;
    }
    void DeleteItem(LPDELETEITEMSTRUCT /*lpDeleteItemStruct*/) { m_bHandledOD = FALSE; }
};

} // namespace WTL
