/*
 * Runs a tool bar that carries a tab control in the place of its third button and links both to
 * the tab container and the current browser. What the user does on the tabs arrives as
 * notifications or hooked messages and is passed to the container, which does the selecting,
 * moving and closing. Browser events keep the page hook on the right window and enable or grey the
 * clip button. Layout fits the tab control and the rebar band to the bar, and waits while a hold
 * is counted. OnDestroy takes back and frees the image lists OnCreate made.
 */
#include "TabBarCtrl.h"

#include "TabBrowserWnd.h"
#include "BarMenu.h"
#include "DocumentGeometry.h"
#include "resource.h"

// ATL builds the handler calls from these descriptions, so the types must match the parameters of
// OnNavigateComplete2 and OnProgressChange, in order.
_ATL_FUNC_INFO CTabBarCtrl::kDispUrlInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_DISPATCH, VT_VARIANT | VT_BYREF } };
_ATL_FUNC_INFO CTabBarCtrl::kTwoLongsInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_I4, VT_I4 } };

namespace {

struct ClipActionLook
{
    DWORD action;
    int image;      // in image list 2
    UINT tip;       // string of the module's own table
};
// SetClipAction, OnToolTip and ShowClipMenu all read this table, so a new action needs a row here
// to get its image, tip and check mark.
const ClipActionLook kClipActions[] = {
    { CTabBarCtrl::ID_CLIP_TOPIVLET, 0, 7001 },
    { CTabBarCtrl::ID_CLIP_TOLINKLIST, 1, 7011 },
    { CTabBarCtrl::ID_CLIP_TOTABS, 2, 7013 },
    { CTabBarCtrl::ID_CLIP_TOGROUP, 3, 7015 },
};

const ClipActionLook* FindClipAction(DWORD action)
{
    for (const ClipActionLook& look : kClipActions)
        if (look.action == action)
            return &look;
    return NULL;
}

bool IsReBar(HWND hWnd)
{
    // Starts empty, so a window whose class cannot be read counts as no rebar.
    WCHAR szClass[32] = L"";
    ::GetClassNameW(hWnd, szClass, _countof(szClass));
    return ::lstrcmpiW(szClass, REBARCLASSNAMEW) == 0;
}

} // namespace

CTabBarCtrl::CTabBarCtrl()
    : m_tabHook(this, TabCtrlId)
    , m_pContainer(NULL)
    , m_advised(false)
    , m_pageHook(this, 1)
    , m_selecting(FALSE)
    , m_clipAction(ID_CLIP_TOTABS)
    , m_alphaSelection(FALSE)
    , m_hToolTip(NULL)
{
    m_ptStart.x = m_ptStart.y = m_ptEnd.x = m_ptEnd.y = 0;
    ::SetRectEmpty(&m_rcLast);
}

CTabBarCtrl::~CTabBarCtrl()
{
    // Unadvises and lets go of the page while the members still exist; a sink left advised would
    // be called on a freed object.
    SetBrowser(NULL);
}

LRESULT CTabBarCtrl::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // The tool bar must set itself up first, as the calls below are messages to it.
    LRESULT lRet = DefWindowProc(uMsg, wParam, lParam);
    if (lRet == -1)
        return -1;
    ModifyStyle(0, TBSTYLE_TOOLTIPS);
    // Needed for several image lists on one tool bar.
    SendMessage(CCM_SETVERSION, 5, 0);
    // Must come before the first button is added, as the tool bar tells the layout of TBBUTTON by
    // this size.
    SetButtonStructSize();
    SetExtendedStyle(GetExtendedStyle() | TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_HIDECLIPPEDBUTTONS);
    SetBitmapSize(16, 16);
    const HINSTANCE hInst = _AtlBaseModule.GetModuleInstance();
    HIMAGELIST hButtons = ::ImageList_LoadImageW(hInst, MAKEINTRESOURCEW(IDB_TABBAR_BUTTONS), 16, 0, RGB(255, 0, 255),
                                                 IMAGE_BITMAP, LR_CREATEDIBSECTION);
    HIMAGELIST hIcons = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0);
    // The order sets the image index: the close icon comes first and is image 0, which the close
    // button uses.
    for (WORD id : { (WORD)IDI_TABBAR_CLOSE, (WORD)IDI_TABBAR_ICON2 }) {
        HICON hIcon = (HICON)::LoadImageW(hInst, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0);
        if (hIcon != NULL) {
            ::ImageList_AddIcon(hIcons, hIcon);
            ::DestroyIcon(hIcon);
        }
    }
    HIMAGELIST hClip = ::ImageList_LoadImageW(hInst, MAKEINTRESOURCEW(IDB_CLIP_ACTIONS), 16, 0, RGB(255, 0, 255),
                                              IMAGE_BITMAP, LR_CREATEDIBSECTION);
    SendMessage(TB_SETIMAGELIST, 0, (LPARAM)hButtons);
    SendMessage(TB_SETIMAGELIST, 1, (LPARAM)hIcons);
    SendMessage(TB_SETIMAGELIST, 2, (LPARAM)hClip);
    // The tab control takes the place of one button, so the bar's layout gives it its room.
    TBBUTTON buttons[4] = {};
    // The low word is the image, the high word the image list: the starting action ID_CLIP_TOTABS
    // has image 2, so this is MAKELONG(2, 2).
    buttons[0].iBitmap = MAKELONG(FindClipAction(m_clipAction) ? FindClipAction(m_clipAction)->image : 0, 2);
    buttons[0].idCommand = ClipButtonId;
    buttons[0].fsState = TBSTATE_ENABLED;
    buttons[0].fsStyle = BTNS_CHECK | BTNS_DROPDOWN;
    buttons[1].iBitmap = MAKELONG(1, 0);
    buttons[1].idCommand = ID_LINKLIST;
    buttons[1].fsState = TBSTATE_ENABLED;
    buttons[1].fsStyle = BTNS_CHECK;
    buttons[2].iBitmap = I_IMAGENONE;
    buttons[2].idCommand = TabCtrlId;
    // Without TBSTATE_ENABLED this button cannot be pressed; it only holds the room that Layout
    // measures and sizes by its id.
    buttons[2].fsState = TBSTATE_INDETERMINATE;
    buttons[2].fsStyle = BTNS_BUTTON;
    buttons[3].iBitmap = MAKELONG(0, 1);
    buttons[3].idCommand = ID_CLOSE;
    buttons[3].fsState = TBSTATE_ENABLED;
    buttons[3].fsStyle = BTNS_BUTTON;
    AddButtons(4, buttons);

    RECT rc = { 0, 0, 0, 0 };
    m_tabCtrl.Create(m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, (UINT)TabCtrlId);
    if (m_tabCtrl.m_hWnd != NULL) {
        // Messages to the tab control now pass through this class's map TabCtrlId, the one named
        // in the constructor.
        m_tabHook.SubclassWindow(m_tabCtrl.m_hWnd);
        HIMAGELIST hIcons = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 16, 8);
        m_tabCtrl.SendMessage(PVTCM_SETIMAGELIST, 0, (LPARAM)hIcons);
        HIMAGELIST hButtons = ::ImageList_LoadImageW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(IDB_TABBUTTONS),
                                                     12, 0, RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
        m_tabCtrl.SendMessage(PVTCM_SETBUTTONIMAGELIST, 0, (LPARAM)hButtons);
        // The previous and next entry of a group tab.
        PVTCBUTTON buttons[2] = { { 1, 0, 0, 0 }, { 3, 1, 1, 0 } };
        m_tabCtrl.SendMessage(PVTCM_ADDBUTTONS, 2, (LPARAM)buttons);
    }
    SetClipAction(m_clipAction);
    // The tab control's tip tells where a right click opens a new tab.
    m_hToolTip = ::CreateWindowExW(0, TOOLTIPS_CLASSW, NULL, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, NULL, hInst, NULL);
    if (m_hToolTip != NULL && m_tabCtrl.m_hWnd != NULL) {
        ::SendMessageW(m_hToolTip, TTM_ACTIVATE, TRUE, 0);
        TOOLINFOW ti = {};
        ti.cbSize = sizeof ti;
        // uId is a window here, so the tip covers the whole tab control, and the tip control
        // subclasses that window to see its mouse messages.
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = m_hWnd;
        ti.uId = (UINT_PTR)m_tabCtrl.m_hWnd;
        // The text depends on where the mouse is, so it is asked for when needed; OnToolTip
        // answers.
        ti.lpszText = LPSTR_TEXTCALLBACKW;
        ::SendMessageW(m_hToolTip, TTM_ADDTOOLW, 0, (LPARAM)&ti);
    }
    return lRet;
}

LRESULT CTabBarCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_selecting) {
        // Cleared first, because ReleaseCapture sends WM_CAPTURECHANGED at once and whatever
        // handles it then finds the drag already over.
        m_selecting = FALSE;
        KillTimer(ClipScrollTimerId);
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
    }
    UnhookPluginWindows();
    if (m_hToolTip != NULL) {
        ::DestroyWindow(m_hToolTip);
        m_hToolTip = NULL;
    }
    for (int list = 0; list < 3; ++list) {
        // Setting no list returns the one in use, and the tool bar does not destroy it itself.
        HIMAGELIST hList = (HIMAGELIST)SendMessage(TB_SETIMAGELIST, list, 0);
        if (hList != NULL)
            ::ImageList_Destroy(hList);
    }
    if (m_tabHook.m_hWnd != NULL)
        m_tabHook.UnsubclassWindow();
    if (m_tabCtrl.m_hWnd != NULL) {
        // The lists are taken back before the window goes and destroyed after it, so the control
        // does not draw from a freed list.
        HIMAGELIST hIcons = (HIMAGELIST)m_tabCtrl.SendMessage(PVTCM_SETIMAGELIST, 0, 0);
        HIMAGELIST hButtons = (HIMAGELIST)m_tabCtrl.SendMessage(PVTCM_SETBUTTONIMAGELIST, 0, 0);
        m_tabCtrl.DestroyWindow();
        if (hIcons != NULL)
            ::ImageList_Destroy(hIcons);
        if (hButtons != NULL)
            ::ImageList_Destroy(hButtons);
    }
    bHandled = FALSE;
    return 0;
}

void CTabBarCtrl::SetBrowser(IWebBrowser2* pBrowser)
{
    // The old browser must be unadvised before m_spBrowser is replaced, since the connection
    // belongs to that object.
    if (m_advised && m_spBrowser)
        DispEventUnadvise(m_spBrowser, &DIID_DWebBrowserEvents2);
    m_advised = false;
    m_pageHook.Release();
    m_spBrowser = pBrowser;
    BOOL canZoom = FALSE;
    if (m_spBrowser) {
        HookPage();
        m_advised = SUCCEEDED(DispEventAdvise(m_spBrowser, &DIID_DWebBrowserEvents2));
        canZoom = TestDocument();
    }
    // Without a browser canZoom is FALSE, which greys the button for the actions that need a page.
    UpdateClipButton(canZoom);
}

void CTabBarCtrl::HookPage()
{
    if (!m_spBrowser)
        return;
    CComPtr<IDispatch> spDocument;
    m_spBrowser->get_Document(&spDocument);
    // A document that gives no window, or no document at all, leaves the hook where it is.
    CComQIPtr<IOleWindow> spWindow(spDocument);
    HWND hPage = NULL;
    // The control may have given its page a new window: the hook follows it there.
    if (spWindow && SUCCEEDED(spWindow->GetWindow(&hPage)) && hPage != NULL && ::IsWindow(hPage))
        m_pageHook.Follow(hPage);
}

BOOL CTabBarCtrl::TestDocument()
{
    // A busy browser's document may be gone any moment: it counts as one that cannot be clipped.
    VARIANT_BOOL busy = VARIANT_FALSE;
    if (!m_spBrowser || FAILED(m_spBrowser->get_Busy(&busy)) || busy != VARIANT_FALSE)
        return FALSE;
    CComPtr<IDispatch> spDocument;
    m_spBrowser->get_Document(&spDocument);
    CComQIPtr<IHTMLDocument2> spHtml(spDocument);
    return spHtml ? CanZoomDocument(spHtml) : FALSE;
}

void CTabBarCtrl::UpdateClipButton(BOOL canZoom)
{
    if (m_hWnd == NULL)
        return;
    BYTE state = TBSTATE_ENABLED;
    // These three actions need a document that can be zoomed; ID_CLIP_TOPIVLET stays enabled here
    // whatever the page.
    if (m_clipAction == ID_CLIP_TOGROUP || m_clipAction == ID_CLIP_TOLINKLIST || m_clipAction == ID_CLIP_TOTABS)
        state = canZoom ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE;
    // A new state also takes the check off.
    SendMessage(TB_SETSTATE, ClipButtonId, MAKELONG(state, 0));
}

void __stdcall CTabBarCtrl::OnNavigateComplete2(IDispatch* pDisp, VARIANT*)
{
    if (!m_spBrowser || pDisp == NULL)
        return;
    // Frames raise this event too; comparing object identity picks out the navigation of the top
    // page.
    CComQIPtr<IWebBrowser2> spFrom(pDisp);
    if (spFrom && m_spBrowser.IsEqualObject(spFrom))
        HookPage();
}

void __stdcall CTabBarCtrl::OnProgressChange(long Progress, long ProgressMax)
{
    READYSTATE state = READYSTATE_UNINITIALIZED;
    if (m_spBrowser)
        m_spBrowser->get_ReadyState(&state);
    // Zero of zero in a complete browser means loading is over: only now is the document tested.
    if (Progress == 0 && ProgressMax == 0 && state == READYSTATE_COMPLETE) {
        HookPluginWindows();
        UpdateClipButton(TestDocument());
        return;
    }
    // While loading goes on the button is greyed, for example at 500 of 10000; a Progress of -1
    // enables it without a test.
    if (m_hWnd != NULL)
        SendMessage(TB_SETSTATE, ClipButtonId, MAKELONG(Progress == -1 ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE, 0));
}

void CTabBarCtrl::SetClipAction(DWORD action)
{
    // Kept even without a window or a table row; OnCreate applies the stored action once the
    // button exists.
    m_clipAction = action;
    const ClipActionLook* pLook = FindClipAction(action);
    if (pLook != NULL && m_hWnd != NULL) {
        TBBUTTONINFOW info = { sizeof info, TBIF_IMAGE };
        info.iImage = MAKELONG(pLook->image, 2);
        SendMessage(TB_SETBUTTONINFOW, ClipButtonId, (LPARAM)&info);
    }
}

LRESULT CTabBarCtrl::OnToolTip(int, LPNMHDR pnmh, BOOL&)
{
    NMTTDISPINFOW* pInfo = reinterpret_cast<NMTTDISPINFOW*>(pnmh);
    pInfo->hinst = _AtlBaseModule.GetModuleInstance();
    pInfo->lpszText = NULL;
    if (pInfo->hdr.idFrom == (UINT_PTR)ClipButtonId) {
        const ClipActionLook* pLook = FindClipAction(m_clipAction);
        if (pLook != NULL)
            pInfo->lpszText = MAKEINTRESOURCEW(pLook->tip);
    } else if (pInfo->hdr.idFrom == (UINT_PTR)ID_LINKLIST) {
        pInfo->lpszText = MAKEINTRESOURCEW(IDS_TIP_LINKLIST);
    } else if (m_tabCtrl.m_hWnd != NULL && pInfo->hdr.idFrom == (UINT_PTR)m_tabCtrl.m_hWnd) {
        TCHITTESTINFO hit = {};
        ::GetCursorPos(&hit.pt);
        m_tabCtrl.ScreenToClient(&hit.pt);
        if ((int)m_tabCtrl.SendMessage(PVTCM_HITTEST, 0, (LPARAM)&hit) < 0)
            pInfo->lpszText = MAKEINTRESOURCEW(IDS_TAB_NEWTAB_TIP);
        else
            pInfo->szText[0] = L'\0';
    }
    return 0;
}

LRESULT CTabBarCtrl::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const NMHDR* pHdr = reinterpret_cast<const NMHDR*>(lParam);
    if (pHdr == NULL || pHdr->code != TBN_DROPDOWN ||
        reinterpret_cast<const NMTOOLBARW*>(pHdr)->iItem != ClipButtonId) {
        bHandled = FALSE;
        return 0;
    }
    ShowClipMenu();
    return TBDDRET_DEFAULT;
}

void CTabBarCtrl::ShowClipMenu()
{
    HMENU hMenu = ::LoadMenuW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDR_CLIPMENU));
    if (hMenu == NULL)
        return;
    HMENU hPopup = ::GetSubMenu(hMenu, 0);
    for (const ClipActionLook& look : kClipActions)
        ::CheckMenuItem(hPopup, look.action, MF_BYCOMMAND | (look.action == m_clipAction ? MF_CHECKED : MF_UNCHECKED));
    RECT rc = {};
    const int index = (int)SendMessage(TB_COMMANDTOINDEX, ClipButtonId, 0);
    GetItemRect(index, &rc);
    // The button's rectangle becomes screen coordinates, so the menu opens at its lower left
    // corner.
    MapWindowPoints(NULL, (POINT*)&rc, 2);
    const UINT choice = TrackBarMenu(hPopup, TPM_LEFTALIGN | TPM_TOPALIGN, rc.left, rc.bottom, m_hWnd);
    ::DestroyMenu(hMenu);
    if (choice == 0)
        return;
    // The menu's command ids are the action ids themselves, so the choice needs no translation.
    SetClipAction(choice);
    // Choosing an action also presses the button; if it is pressed already, nothing is sent.
    if (!(SendMessage(TB_GETSTATE, ClipButtonId, 0) & TBSTATE_CHECKED))
        SendMessage(TB_CHECKBUTTON, ClipButtonId, MAKELONG(TRUE, 0));
}

LRESULT CTabBarCtrl::OnContextMenu(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (m_tabCtrl.m_hWnd == NULL || (HWND)wParam != m_tabCtrl.m_hWnd) {
        bHandled = FALSE;
        return 0;
    }
    // The casts keep the sign: on a screen left of the main one, 0xFFF6 is x = -10.
    const POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    ShowTabMenu(pt);
    return 0;
}

void CTabBarCtrl::ShowTabMenu(POINT ptScreen)
{
    if (m_pContainer == NULL || m_tabCtrl.m_hWnd == NULL)
        return;
    TCHITTESTINFO hit = {};
    hit.pt = ptScreen;
    m_tabCtrl.ScreenToClient(&hit.pt);
    const int index = (int)m_tabCtrl.SendMessage(PVTCM_HITTEST, 0, (LPARAM)&hit);
    if (index < 0) {
        // Beside the tabs: a new empty tab.
        const int added = m_pContainer->InsertTab((UINT)-1, NULL, &GUID_NULL);
        m_pContainer->SelectTab(added);
        return;
    }
    CBrowserWnd* pTab = m_pContainer->GetBrowser((UINT)index);
    if (pTab == NULL)
        return;
    HMENU hMenu = ::LoadMenuW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDR_TABMENU));
    if (hMenu == NULL)
        return;
    // A group tab's menu lists its entries after its own commands.
    const bool group = pTab->GetAnchorCount() > 0;
    HMENU hPopup = ::GetSubMenu(hMenu, group ? 1 : 0);
    // One past the last entry's id; equal to the first id it makes an empty range, as for a tab
    // without entries.
    UINT lastId = CBrowserWnd::ID_ANCHOR_FIRST;
    if (group)
        lastId = pTab->BuildGroupMenu(hPopup, (UINT)::GetMenuItemCount(hPopup), TRUE, CBrowserWnd::ID_ANCHOR_FIRST);
    // The menu runs the thread's messages and the tab may close meanwhile: it is found again by
    // its window after the menu.
    const HWND hTab = pTab->m_hWnd;
    pTab = NULL;
    const UINT choice = TrackBarMenu(hPopup, TPM_LEFTALIGN | TPM_TOPALIGN, ptScreen.x, ptScreen.y, m_hWnd);
    ::DestroyMenu(hMenu);
    const int found = m_pContainer->FindTab(hTab);
    if (found < 0)
        return;
    pTab = m_pContainer->GetBrowser((UINT)found);
    if (pTab == NULL || pTab->m_hWnd != hTab)
        return;
    if (group && choice >= (UINT)CBrowserWnd::ID_ANCHOR_FIRST && choice < lastId) {
        // The number is the entry's place counted from 0, so the first id gives 0;
        // OnTabButtonClick passes TRUE with -1 or 1 instead.
        pTab->GoToAnchor((int)(choice - CBrowserWnd::ID_ANCHOR_FIRST), FALSE);
        return;
    }
    // The container serves the tab's commands, and finds the tab by its window.
    m_pContainer->SendMessage(WM_COMMAND, MAKEWPARAM(choice, ::GetDlgCtrlID(hTab)), (LPARAM)hTab);
}

LRESULT CTabBarCtrl::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    // The tool bar must still see WM_SIZE itself.
    bHandled = FALSE;
    Layout(LOWORD(lParam));
    return 0;
}

void CTabBarCtrl::ReleaseLayout()
{
    // Holds nest: with two, the first release only counts down and the second lays out once,
    // however many calls were held back. A release without a hold does nothing.
    if (m_layoutHolds <= 0 || --m_layoutHolds > 0 || !m_layoutPending)
        return;
    m_layoutPending = false;
    if (!IsWindow())
        return;
    RECT rc = {};
    GetClientRect(&rc);
    Layout(rc.right - rc.left);
}

int CTabBarCtrl::BandHeight()
{
    const int count = GetButtonCount();
    if (count <= 0 || m_tabCtrl.m_hWnd == NULL)
        return 0;
    RECT rcLast = {}, rcTabs = {};
    GetItemRect(count - 1, &rcLast);
    m_tabCtrl.GetWindowRect(&rcTabs);
    const int tabHeight = rcTabs.bottom - rcTabs.top;
    // The larger of the two wins: buttons ending at 22 and tabs 44 high give 44.
    return rcLast.bottom > tabHeight ? rcLast.bottom : tabHeight;
}

bool CTabBarCtrl::IsBandChangePending()
{
    // With more than one hold the next release lays nothing out, so no change is near.
    if (!m_layoutPending || m_layoutHolds > 1 || !IsWindow())
        return false;
    const int height = BandHeight();
    HWND hReBar = GetParent();
    if (height <= 0 || !IsReBar(hReBar))
        return false;
    // Band 0 is read, as in Layout: the bar must be the rebar's first band.
    REBARBANDINFOW band = { sizeof band, RBBIM_CHILDSIZE };
    // A band without variable height is as tall as its minimum (the rebar reports the other
    // heights only for bands of variable height).
    return ::SendMessageW(hReBar, RB_GETBANDINFOW, 0, (LPARAM)&band) && band.cyMinChild != (UINT)height;
}

void CTabBarCtrl::Layout(int cx)
{
    if (m_layoutHolds > 0) {
        m_layoutPending = true;
        return;
    }
    const int count = GetButtonCount();
    if (count <= 0 || m_tabCtrl.m_hWnd == NULL)
        return;
    RECT rcLast = {};
    GetItemRect(count - 1, &rcLast);
    TBBUTTONINFOW info = { sizeof info, TBIF_SIZE };
    GetButtonInfo(TabCtrlId, &info);
    // The part in brackets is the width of the other buttons. With the last button ending at 300
    // and the placeholder 200 wide, that is 100, so a bar of 500 gives the tabs 400.
    int width = cx - (rcLast.right - info.cx);
    // The tabs get no narrower than this, even when the buttons then run past the bar's edge.
    if (width < MinimumTabCtrlWidth)
        width = MinimumTabCtrlWidth;
    // Each setting below lays the tool bar or the rebar out again, and the rebar lays this bar out
    // in its turn: a setting that is already so is left alone.
    if (info.cx != (WORD)width) {
        info.dwMask = TBIF_SIZE;
        info.cx = (WORD)width;
        SetButtonInfo(TabCtrlId, &info);
    }

    RECT rcTabs = {};
    m_tabCtrl.GetWindowRect(&rcTabs);
    const int tabHeight = rcTabs.bottom - rcTabs.top;
    const int height = BandHeight();
    // The band follows the rows of the tab control.
    HWND hReBar = GetParent();
    if (IsReBar(hReBar)) {
        REBARBANDINFOW band = { sizeof band, RBBIM_CHILDSIZE };
        if (::SendMessageW(hReBar, RB_GETBANDINFOW, 0, (LPARAM)&band) &&
            (band.cyMinChild != (UINT)height || band.cyChild != (UINT)height || band.cyMaxChild != (UINT)height ||
             band.cyIntegral != (UINT)height)) {
            // Equal minimum, current and maximum heights fix the band at exactly this height.
            band.cyMinChild = band.cyChild = band.cyMaxChild = height;
            band.cyIntegral = height;
            ::SendMessageW(hReBar, RB_SETBANDINFOW, 0, (LPARAM)&band);
        }
    }
    RECT rcPlace = {};
    GetRect(TabCtrlId, &rcPlace);
    // Screen coordinates are mapped to the bar's own so that they can be compared with the
    // placeholder's place.
    RECT rcNow = rcTabs;
    ::MapWindowPoints(NULL, m_hWnd, (POINT*)&rcNow, 2);
    // Only place and width are set from the placeholder; the tab control keeps its own height.
    if (rcNow.left != rcPlace.left || rcNow.top != rcPlace.top ||
        rcNow.right - rcNow.left != rcPlace.right - rcPlace.left)
        m_tabCtrl.SetWindowPos(NULL, rcPlace.left, rcPlace.top, rcPlace.right - rcPlace.left, tabHeight,
                               SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CTabBarCtrl::OnTabSelChange(int, LPNMHDR, BOOL&)
{
    if (m_pContainer != NULL)
        m_pContainer->SelectTab((int)m_tabCtrl.SendMessage(PVTCM_GETCURSEL));
    return 0;
}

LRESULT CTabBarCtrl::OnTabItemMoved(int, LPNMHDR pnmh, BOOL&)
{
    const NMPVTCITEMMOVED* pMoved = reinterpret_cast<const NMPVTCITEMMOVED*>(pnmh);
    // MoveTab takes a distance, not a target: a tab dragged from 5 to 2 gives -3.
    if (m_pContainer != NULL && pMoved->iFrom >= 0)
        m_pContainer->MoveTab((UINT)pMoved->iFrom, pMoved->iTo - pMoved->iFrom);
    return 0;
}

LRESULT CTabBarCtrl::OnTabRowsChanged(int, LPNMHDR, BOOL&)
{
    // The bar's width is the same, but the tab control's height may have changed, and the band
    // must follow.
    RECT rc = {};
    GetClientRect(&rc);
    Layout(rc.right - rc.left);
    return 0;
}

LRESULT CTabBarCtrl::OnTabCloseItem(int, LPNMHDR pnmh, BOOL&)
{
    const NMPVTCCLOSEITEM* pClose = reinterpret_cast<const NMPVTCCLOSEITEM*>(pnmh);
    if (m_pContainer != NULL && pClose->iItem >= 0)
        m_pContainer->CloseTab((UINT)pClose->iItem);
    return 0;
}

LRESULT CTabBarCtrl::OnTabGetItemColor(int, LPNMHDR pnmh, BOOL&)
{
    NMPVTCGETITEMCOLOR* pColor = reinterpret_cast<NMPVTCGETITEMCOLOR*>(pnmh);
    if (m_pContainer == NULL)
        return 0;
    CBrowserWnd* pTab = reinterpret_cast<CBrowserWnd*>(pColor->lParam);
    if (m_pContainer->IsUnseenTab(pTab)) {
        pColor->nResult = 1;
        return 0;
    }
    // The further back in use, the darker the tab: the most recent one keeps its plain face.
    const int n = m_pContainer->GetRecentIndex(pTab);
    // 1 is taken by unseen tabs, so the numbers step over it: recent index 0 gives 0, 1 gives 2, 2
    // gives 3. A negative index passes unchanged.
    pColor->nResult = n >= 1 ? n + 1 : n;
    return 0;
}

LRESULT CTabBarCtrl::OnTabButtonClick(int, LPNMHDR pnmh, BOOL&)
{
    const NMPVTCBUTTONCLICK* pClick = reinterpret_cast<const NMPVTCBUTTONCLICK*>(pnmh);
    CBrowserWnd* pTab = reinterpret_cast<CBrowserWnd*>(pClick->lParam);
    // An item without a tab pointer is looked up by its index instead.
    if (pTab == NULL && m_pContainer != NULL && pClick->iItem >= 0)
        pTab = m_pContainer->GetBrowser((UINT)pClick->iItem);
    if (pTab == NULL)
        return 0;
    if (pClick->idButton == TabButtonPrevious)
        pTab->GoToAnchor(-1, TRUE);
    else if (pClick->idButton == TabButtonNext)
        pTab->GoToAnchor(1, TRUE);
    return 0;
}

LRESULT CTabBarCtrl::OnTabMiddleClick(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    bHandled = FALSE;
    if (m_pContainer == NULL)
        return 0;
    TCHITTESTINFO hit = {};
    // Mouse messages carry client coordinates, so unlike in ShowTabMenu no conversion is needed.
    hit.pt.x = (short)LOWORD(lParam);
    hit.pt.y = (short)HIWORD(lParam);
    const int index = (int)m_tabCtrl.SendMessage(PVTCM_HITTEST, 0, (LPARAM)&hit);
    if (index >= 0)
        m_pContainer->CloseTab((UINT)index);
    return 0;
}
