/*
 * Runs a browser toolbar whose address and search boxes lie over two blank, disabled buttons.
 * OnCreate builds the controls, and OnSize shares the free width between the boxes. SetBrowser
 * attaches the bar to a browser and subscribes to its events, which then keep the back and forward
 * buttons, the address text and the secure colour up to date. In the other direction, typed or
 * picked addresses reach the browser through Navigate, while other button commands go on to the
 * page's own window. Without a browser the bar is disabled and Navigate does nothing.
 */
#include "BFStandardBar.h"

#include <mshtml.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <tlogstg.h>

#include "BFStandardURLDataObject.h"
#include "BFStandardURLDropSource.h"
#include "BarMenu.h"
#include "BrowserWnd.h"
#include "resource.h"

// ATL builds an event call from these descriptions, so the count and types must match the
// handler's parameters: a long and a VARIANT_BOOL here fit OnCommandStateChange. Change a
// signature and its description together.
_ATL_FUNC_INFO CBFStandardBar::kCommandStateInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_I4, VT_BOOL } };
_ATL_FUNC_INFO CBFStandardBar::kDispUrlInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_DISPATCH, VT_VARIANT | VT_BYREF } };
_ATL_FUNC_INFO CBFStandardBar::kOneLongInfo = { CC_STDCALL, VT_EMPTY, 1, { VT_I4 } };

LPCWSTR CBFStandardBar::s_pszTypedUrlsKey = L"Software\\Microsoft\\Internet Explorer\\TypedURLs";
bool CBFStandardBar::s_typedUrlsRead = false;
HRESULT(CALLBACK* CBFStandardBar::s_pfnBeginUrlDrag)(LPCWSTR) = CBFStandardBar::DragUrl;

namespace {

// The travel log's interfaces, which the import library does not carry.
const IID kIidTravelLogStg = { 0x7ebfdd80, 0xad18, 0x11d3, { 0xa4, 0xc5, 0x00, 0xc0, 0x4f, 0x72, 0xd6, 0xb8 } };

struct ButtonTip
{
    int command;
    UINT text;
};
// OnToolTip finds a button here by its command. A button without a row, such as the two
// placeholders, gets no text from it.
const ButtonTip kTips[] = {
    { CBFStandardBar::ID_BACK, 7004 },     { CBFStandardBar::ID_FORWARD, 7005 },
    { CBFStandardBar::ID_STOP, 7006 },     { CBFStandardBar::ID_REFRESH, 7007 },
    { CBFStandardBar::ID_FAVORITE, 7010 }, { CBFStandardBar::ID_HISTORYLIST, 7014 },
    { CBFStandardBar::ID_HOMEPAGE, 7008 }, { CBFStandardBar::ID_GO, 7002 },
};

CString WindowText(HWND hWnd)
{
    CString str;
    const int cch = ::GetWindowTextLengthW(hWnd);
    if (cch > 0) {
        ::GetWindowTextW(hWnd, str.GetBuffer(cch + 1), cch + 1);
        str.ReleaseBuffer();
    }
    return str;
}

} // namespace

// The caller owns the returned icon and must destroy it. The shell is asked first, by name only,
// so the text need not be an existing file. The tab icon is the fallback for URLs and is loaded
// without LR_SHARED, so it can be destroyed like the shell's.
HICON GetUrlIcon(LPCWSTR pszText)
{
    if (pszText == NULL)
        return NULL;
    SHFILEINFOW info = {};
    if (::SHGetFileInfoW(pszText, FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                         SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES) &&
        info.hIcon != NULL)
        return info.hIcon;
    if (::PathIsURLW(pszText))
        return (HICON)::LoadImageW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(IDI_TAB), IMAGE_ICON,
                                   ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0);
    return NULL;
}

CBFStandardBar::CBFStandardBar()
    : m_advised(false)
    , m_addressBox(this, AddressBoxId)
    , m_searchBoxWidth(100)
    , m_secure(FALSE)
    , m_currentSite(0)
    , m_resizing(FALSE)
    , m_resizeStartX(0)
    , m_resizeStartWidth(0)
    , m_hButtonImages(NULL)
{
}

CBFStandardBar::~CBFStandardBar()
{
    // Ends the event subscription, so the browser cannot call a handler on a destroyed bar.
    SetBrowser(NULL);
    if (m_hButtonImages != NULL)
        ::ImageList_Destroy(m_hButtonImages);
}

LRESULT CBFStandardBar::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    LRESULT lRet = DefWindowProc(uMsg, wParam, lParam);
    if (lRet == -1)
        return -1;
    BuildSearchSites();

    INITCOMMONCONTROLSEX icc = { sizeof icc, ICC_USEREX_CLASSES | ICC_BAR_CLASSES };
    ::InitCommonControlsEx(&icc);
    const HFONT hFont = (HFONT)::GetStockObject(DEFAULT_GUI_FONT);
    HWND hAddress = ::CreateWindowExW(0, WC_COMBOBOXEXW, NULL,
                                      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0, 0,
                                      100, 200, m_hWnd, (HMENU)(UINT_PTR)AddressBoxId,
                                      _AtlBaseModule.GetModuleInstance(), NULL);
    if (hAddress != NULL) {
        m_addressBox.SubclassWindow(hAddress);
        m_addressBox.SetFont(hFont);
        HWND hEdit = (HWND)m_addressBox.SendMessage(CBEM_GETEDITCONTROL);
        if (hEdit != NULL)
            ::SHAutoComplete(hEdit, SHACF_URLHISTORY | SHACF_URLMRU);
        // FALSE prepares only the images; the registry waits for the first drop-down, in
        // OnAddressDropDown.
        LoadTypedUrls(FALSE);
    }
    RECT rcSearch = { 0, 0, 100, 200 };
    m_searchBox.Create(m_hWnd, rcSearch, NULL,
                       WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_OWNERDRAWFIXED, 0,
                       (UINT)SearchBoxId);
    if (m_searchBox.m_hWnd != NULL)
        m_searchBox.SetFont(hFont);

    SendMessage(CCM_SETVERSION, 5, 0);
    // Must come before AddButtons, because the control uses this size to tell which TBBUTTON
    // layout it is given.
    SetButtonStructSize();
    SetBitmapSize(24, 24);
    SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_HIDECLIPPEDBUTTONS);
    // The position here is the image number used in kButtons: history is 6 and home is 5.
    // Inserting an icon in the middle shifts the numbers after it.
    static const WORD kIcons[] = { IDI_STD_BACK, IDI_STD_FORWARD, IDI_STD_STOP, IDI_STD_REFRESH,
                                   IDI_STD_FAVORITE, IDI_STD_HOMEPAGE, IDI_STD_HISTORY, IDI_STD_GO };
    m_hButtonImages = ::ImageList_Create(24, 24, ILC_COLOR32 | ILC_MASK, _countof(kIcons), 0);
    for (WORD id : kIcons) {
        HICON hIcon = (HICON)::LoadImageW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(id), IMAGE_ICON, 24,
                                          24, LR_SHARED);
        ::ImageList_AddIcon(m_hButtonImages, hIcon);
    }
    SetImageList(m_hButtonImages);

    struct Button { int image; int command; BYTE state; BYTE style; };
    const BYTE autosizeDrop = BTNS_DROPDOWN | BTNS_AUTOSIZE;
    // The order matters, because IsResizeGap tests positions in this table. The two I_IMAGENONE
    // entries only reserve room for the boxes; without TBSTATE_ENABLED they cannot be clicked.
    const Button kButtons[] = {
        { 0, ID_BACK, TBSTATE_ENABLED, autosizeDrop },
        { 1, ID_FORWARD, TBSTATE_ENABLED, autosizeDrop },
        { 2, ID_STOP, TBSTATE_ENABLED, BTNS_AUTOSIZE },
        { 3, ID_REFRESH, TBSTATE_ENABLED, BTNS_AUTOSIZE },
        { 4, ID_FAVORITE, TBSTATE_ENABLED, BTNS_CHECK | BTNS_DROPDOWN },
        { 6, ID_HISTORYLIST, TBSTATE_ENABLED, BTNS_CHECK },
        { 5, ID_HOMEPAGE, TBSTATE_ENABLED, BTNS_AUTOSIZE },
        { I_IMAGENONE, ID_ADDRESS_PLACE, TBSTATE_INDETERMINATE, BTNS_BUTTON },
        { 7, ID_GO, TBSTATE_ENABLED, BTNS_AUTOSIZE },
        { 0, ID_SEPARATOR, TBSTATE_ENABLED, BTNS_SEP },
        { I_IMAGENONE, SearchBoxId, TBSTATE_INDETERMINATE, BTNS_BUTTON },
    };
    TBBUTTON buttons[_countof(kButtons)] = {};
    for (size_t i = 0; i < _countof(kButtons); ++i) {
        buttons[i].iBitmap = kButtons[i].image;
        buttons[i].idCommand = kButtons[i].command;
        buttons[i].fsState = kButtons[i].state;
        buttons[i].fsStyle = kButtons[i].style;
    }
    AddButtons(_countof(buttons), buttons);
    SetSearchSite(m_currentSite);
    SetPlaceWidth(ID_ADDRESS_PLACE, 100);
    SetPlaceWidth(SearchBoxId, 100);
    return lRet;
}

// Frees the child windows and image lists while the bar's window still exists. Leaving bHandled
// FALSE lets the default handling of WM_DESTROY run as well.
LRESULT CBFStandardBar::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    if (m_searchBox.m_hWnd != NULL)
        m_searchBox.DestroyWindow();
    if (m_addressBox.m_hWnd != NULL) {
        // The message returns the list it replaces. A ComboBoxEx does not destroy its image list,
        // so the handle is taken back here and destroyed once the window is gone.
        HIMAGELIST hList = (HIMAGELIST)m_addressBox.SendMessage(CBEM_SETIMAGELIST, 0, 0);
        HWND hAddress = m_addressBox.UnsubclassWindow();
        ::DestroyWindow(hAddress);
        if (hList != NULL)
            ::ImageList_Destroy(hList);
    }
    SetImageList(NULL);
    if (m_hButtonImages != NULL) {
        ::ImageList_Destroy(m_hButtonImages);
        m_hButtonImages = NULL;
    }
    m_sites.clear();
    return 0;
}

int CBFStandardBar::GetPlaceWidth(int id)
{
    TBBUTTONINFOW info = { sizeof info, TBIF_SIZE };
    if (GetButtonInfo(id, &info) < 0)
        return 0;
    return info.cx;
}

void CBFStandardBar::SetPlaceWidth(int id, int width)
{
    TBBUTTONINFOW info = { sizeof info, TBIF_SIZE };
    info.cx = (WORD)width;
    SetButtonInfo(id, &info);
}

// Fits a box to its placeholder's left edge and width, but keeps the box's height and centres it.
// For a place from 2 to 40 and a box 22 high, top is 2 + (38 - 22) / 2 = 10.
void CBFStandardBar::PlaceBox(HWND hBox, int id)
{
    if (hBox == NULL)
        return;
    RECT rcPlace = {}, rcBox = {};
    GetRect(id, &rcPlace);
    ::GetWindowRect(hBox, &rcBox);
    const int height = rcBox.bottom - rcBox.top;
    const int top = rcPlace.top + ((rcPlace.bottom - rcPlace.top) - height) / 2;
    ::SetWindowPos(hBox, NULL, rcPlace.left, top, rcPlace.right - rcPlace.left, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CBFStandardBar::OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    LRESULT lRet = DefWindowProc(uMsg, wParam, lParam);
    const int count = GetButtonCount();
    if (count <= 0)
        return lRet;
    const int width = LOWORD(lParam);
    RECT rcLast = {};
    GetItemRect(count - 1, &rcLast);
    const int addressWidth = GetPlaceWidth(ID_ADDRESS_PLACE);
    const int searchWidth = GetPlaceWidth(SearchBoxId);
    // The last button is the search place, so its right edge marks the end of the row. With that
    // edge at 700 and places of 100 each, the other buttons take 500, and a bar 800 wide has 300
    // of room.
    const int others = rcLast.right - addressWidth - searchWidth;
    const int room = width - others;
    // The remembered width wins over a narrower current one, so a search box squeezed by a small
    // window grows back later. With room 300, a remembered 120 and a current 100, the search box
    // gets 120 and the address box 180, if that meets its floor.
    int s = m_searchBoxWidth > searchWidth ? m_searchBoxWidth : searchWidth;
    int a = room - s;
    if (a < MinimumAddressWidth) {
        // The address box keeps its floor; the search box gives way down to its own.
        a = MinimumAddressWidth;
        s = room - MinimumAddressWidth;
        if (s < MinimumSearchWidth)
            s = MinimumSearchWidth;
    }
    SetPlaceWidth(ID_ADDRESS_PLACE, a);
    SetPlaceWidth(SearchBoxId, s);
    PlaceBox(m_addressBox.m_hWnd, ID_ADDRESS_PLACE);
    PlaceBox(m_searchBox.m_hWnd, SearchBoxId);
    return lRet;
}

// A negative TB_HITTEST result means that no button was hit; its absolute value is the index of a
// separator or of the nearest button. Here 8 and 10 are the indexes of the Go button and the
// search place in kButtons, so adding or moving a button affects these numbers.
bool CBFStandardBar::IsResizeGap(POINT pt)
{
    const int hit = (int)SendMessage(TB_HITTEST, 0, (LPARAM)&pt);
    return hit < 0 && hit != -1 && (hit == -8 || hit == -10);
}

LRESULT CBFStandardBar::OnSetCursor(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    POINT pt = {};
    ::GetCursorPos(&pt);
    ScreenToClient(&pt);
    if ((HWND)wParam != m_hWnd || !(m_resizing || IsResizeGap(pt))) {
        bHandled = FALSE;
        return 0;
    }
    ::SetCursor(::LoadCursor(NULL, IDC_SIZEWE));
    return TRUE;
}

LRESULT CBFStandardBar::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const POINT pt = { (short)LOWORD(lParam), (short)HIWORD(lParam) };
    if (!IsResizeGap(pt)) {
        bHandled = FALSE;
        return 0;
    }
    m_resizeStartX = pt.x;
    m_resizeStartWidth = GetPlaceWidth(SearchBoxId);
    m_resizing = TRUE;
    // Capture keeps the move and release messages coming when the pointer leaves the bar, until
    // OnLButtonUp gives it up.
    SetCapture();
    return 0;
}

// Works from the values stored at the button press, so errors do not add up over many moves: a
// start at x 400 with width 150 and the pointer now at 380 give 150 + 400 - 380 = 170. The cast to
// short keeps positions left of the window negative.
LRESULT CBFStandardBar::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    if (!m_resizing) {
        bHandled = FALSE;
        return 0;
    }
    // Dragging left widens the search box.
    SetSearchBoxWidth(m_resizeStartWidth + m_resizeStartX - (short)LOWORD(lParam));
    return 0;
}

LRESULT CBFStandardBar::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (!m_resizing) {
        bHandled = FALSE;
        return 0;
    }
    m_resizing = FALSE;
    ::ReleaseCapture();
    return 0;
}

void CBFStandardBar::SetSearchBoxWidth(int width)
{
    // A width below the floor is ignored rather than clamped, so the last accepted width stays.
    if (width < MinimumSearchWidth)
        return;
    m_searchBoxWidth = width;
    if (m_hWnd == NULL || GetPlaceWidth(SearchBoxId) == width)
        return;
    // The place must take the width before the layout runs, because OnSize picks the larger of the
    // remembered and current widths: going from 200 to 150 would otherwise stay at 200.
    SetPlaceWidth(SearchBoxId, width);
    RECT rcClient = {};
    GetClientRect(&rcClient);
    SendMessage(WM_SIZE, 0, MAKELPARAM(rcClient.right, rcClient.bottom));
    RECT rcAddress = {}, rcSearch = {}, rcBoth = {};
    GetRect(ID_ADDRESS_PLACE, &rcAddress);
    GetRect(SearchBoxId, &rcSearch);
    ::UnionRect(&rcBoth, &rcAddress, &rcSearch);
    RedrawWindow(&rcBoth, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Pass NULL to detach. m_pBrowserWnd is only read here, so it must already belong to the new
// browser, or the lock and button states come from another window.
void CBFStandardBar::SetBrowser(IWebBrowser2* pBrowser)
{
    // Unadvising needs the browser that was advised, so this comes before m_spBrowser is replaced.
    if (m_advised && m_spBrowser)
        DispEventUnadvise(m_spBrowser, &DIID_DWebBrowserEvents2);
    m_advised = false;
    m_spBrowser = pBrowser;
    if (m_spBrowser) {
        m_advised = SUCCEEDED(DispEventAdvise(m_spBrowser, &DIID_DWebBrowserEvents2));
        // Events report only later changes, so the present address, lock state and button states
        // are fetched here once.
        CComBSTR bstrUrl;
        m_spBrowser->get_LocationURL(&bstrUrl);
        HWND hEdit = m_addressBox.m_hWnd != NULL ? (HWND)m_addressBox.SendMessage(CBEM_GETEDITCONTROL) : NULL;
        if (hEdit != NULL)
            ::SetWindowTextW(hEdit, bstrUrl.m_str != NULL ? bstrUrl.m_str : L"");
        if (m_pBrowserWnd != NULL) {
            OnSetSecureLockIcon(m_pBrowserWnd->GetSecureLockIcon());
            if (m_hWnd != NULL) {
                SetState(ID_BACK, m_pBrowserWnd->IsCommandEnabled(CSC_NAVIGATEBACK) ? TBSTATE_ENABLED
                                                                                    : TBSTATE_INDETERMINATE);
                SetState(ID_FORWARD, m_pBrowserWnd->IsCommandEnabled(CSC_NAVIGATEFORWARD) ? TBSTATE_ENABLED
                                                                                          : TBSTATE_INDETERMINATE);
            }
        }
    }
    if (m_hWnd != NULL && ::IsWindow(m_hWnd))
        EnableWindow(m_spBrowser != NULL);
}

void CBFStandardBar::SetFavoriteChecked(BOOL checked)
{
    if (m_hWnd != NULL)
        SetState(ID_FAVORITE, checked ? (TBSTATE_ENABLED | TBSTATE_CHECKED) : TBSTATE_ENABLED);
}

void __stdcall CBFStandardBar::OnCommandStateChange(long Command, VARIANT_BOOL Enable)
{
    int id = 0;
    if (Command == CSC_NAVIGATEFORWARD)
        id = ID_FORWARD;
    else if (Command == CSC_NAVIGATEBACK)
        id = ID_BACK;
    if (id == 0 || m_hWnd == NULL)
        return;
    // Without TBSTATE_ENABLED the button is greyed and cannot be clicked.
    SetState(id, Enable == VARIANT_TRUE ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE);
}

void __stdcall CBFStandardBar::OnNavigateComplete2(IDispatch* pDisp, VARIANT* URL)
{
    if (!m_spBrowser || pDisp == NULL || URL == NULL || m_addressBox.m_hWnd == NULL)
        return;
    // Frames raise this event too, each with its own browser object. Comparing identities keeps a
    // frame's address out of the box.
    CComQIPtr<IWebBrowser2> spFrom(pDisp);
    if (!spFrom || !m_spBrowser.IsEqualObject(spFrom))
        return;
    const VARIANT* pUrl = URL;
    if (pUrl->vt == (VT_BYREF | VT_VARIANT) && pUrl->pvarVal != NULL)
        pUrl = pUrl->pvarVal;
    if (pUrl->vt != VT_BSTR || pUrl->bstrVal == NULL)
        return;
    LPCWSTR pszUrl = pUrl->bstrVal;
    int index = (int)m_addressBox.SendMessage(CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)pszUrl);
    if (index == CB_ERR) {
        COMBOBOXEXITEMW item = {};
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
        item.iItem = 0;
        item.pszText = const_cast<LPWSTR>(pszUrl);
        index = (int)m_addressBox.SendMessage(CBEM_INSERTITEMW, 0, (LPARAM)&item);
    }
    // Selecting the item shows its text in the edit field. CB_SETCURSEL sends no CBN_SELCHANGE, so
    // OnCommand does not start another navigation.
    m_addressBox.SendMessage(CB_SETCURSEL, index, 0);
    HWND hEdit = (HWND)m_addressBox.SendMessage(CBEM_GETEDITCONTROL);
    if (hEdit != NULL) {
        ::SendMessageW(hEdit, EM_SETSEL, 0, 0);
        ::SendMessageW(hEdit, EM_SCROLLCARET, 0, 0);
    }
}

void __stdcall CBFStandardBar::OnSetSecureLockIcon(long SecureLockIcon)
{
    m_secure = SecureLockIcon != 0;
}

LRESULT CBFStandardBar::OnCtlColorEdit(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (!m_secure) {
        bHandled = FALSE;
        return 0;
    }
    ::SetBkColor((HDC)wParam, ::GetSysColor(COLOR_INFOBK));
    return (LRESULT)::GetSysColorBrush(COLOR_INFOBK);
}

// Returns the new image's index, or -1 when there is no list or no icon. The image list stores its
// own copy, so the icon is destroyed on either path.
int CBFStandardBar::AddUrlIcon(LPCWSTR pszText)
{
    HIMAGELIST hList = (HIMAGELIST)m_addressBox.SendMessage(CBEM_GETIMAGELIST);
    HICON hIcon = GetUrlIcon(pszText);
    if (hList == NULL || hIcon == NULL) {
        if (hIcon != NULL)
            ::DestroyIcon(hIcon);
        return -1;
    }
    const int image = ::ImageList_AddIcon(hList, hIcon);
    ::DestroyIcon(hIcon);
    return image;
}

void CBFStandardBar::LoadTypedUrls(BOOL readRegistry)
{
    if (m_addressBox.m_hWnd == NULL)
        return;
    HIMAGELIST hList = (HIMAGELIST)m_addressBox.SendMessage(CBEM_GETIMAGELIST);
    if (hList == NULL) {
        hList = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 8, 8);
        m_addressBox.SendMessage(CBEM_SETIMAGELIST, 0, (LPARAM)hList);
    } else {
        ::ImageList_RemoveAll(hList);
    }
    // Added first so that it becomes image 0 of the empty list. The edit field, addressed below as
    // item -1, and list items whose iImage is left at zero then show it.
    AddUrlIcon(L"about:blank");
    COMBOBOXEXITEMW edit = {};
    edit.mask = CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    edit.iItem = -1;
    m_addressBox.SendMessage(CBEM_SETITEMW, 0, (LPARAM)&edit);
    if (!readRegistry)
        return;
    HKEY hKey = NULL;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, s_pszTypedUrlsKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return;
    // Emptied only after the key has opened, so a missing key leaves the present entries alone.
    m_addressBox.SendMessage(CB_RESETCONTENT);
    // The first name that cannot be read ends the loop: with url1, url2 and url4 stored, only the
    // first two are loaded.
    for (int n = 1;; ++n) {
        WCHAR szName[32];
        wsprintfW(szName, L"url%d", n);
        WCHAR szUrl[2084 + 1] = L"";
        // Holds back one WCHAR for the terminator, which registry strings may lack. Data of 16
        // bytes puts it at index 8, and the most that fits, 4168 bytes, at 2084, the last element.
        // A longer value makes the query fail and ends the loop.
        DWORD cb = sizeof(szUrl) - sizeof(WCHAR);
        DWORD type = 0;
        if (::RegQueryValueExW(hKey, szName, NULL, &type, (BYTE*)szUrl, &cb) != ERROR_SUCCESS)
            break;
        szUrl[cb / sizeof(WCHAR)] = L'\0';
        COMBOBOXEXITEMW item = {};
        item.mask = CBEIF_TEXT;
        item.iItem = (INT_PTR)m_addressBox.SendMessage(CB_GETCOUNT);
        item.pszText = szUrl;
        const int image = AddUrlIcon(szUrl);
        if (image >= 0) {
            item.mask |= CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
            item.iImage = item.iSelectedImage = image;
        }
        m_addressBox.SendMessage(CBEM_INSERTITEMW, 0, (LPARAM)&item);
    }
    ::RegCloseKey(hKey);
}

void CBFStandardBar::OnAddressDropDown()
{
    if (s_typedUrlsRead)
        return;
    // Set before the read and kept even if that fails, so later drop-downs do not try the registry
    // again.
    s_typedUrlsRead = true;
    HCURSOR hOld = ::SetCursor(::LoadCursor(NULL, IDC_WAIT));
    LoadTypedUrls(TRUE);
    ::SetCursor(hOld);
}

void CBFStandardBar::FocusActiveTab()
{
    if (m_pBrowserWnd != NULL && ::IsWindow(m_pBrowserWnd->m_hWnd))
        ::SetFocus(m_pBrowserWnd->m_hWnd);
}

void CBFStandardBar::Navigate()
{
    if (!m_spBrowser || m_addressBox.m_hWnd == NULL)
        return;
    HWND hEdit = (HWND)m_addressBox.SendMessage(CBEM_GETEDITCONTROL);
    const CString strText = hEdit != NULL ? WindowText(hEdit) : CString();
    CString strUrl(strText);
    strUrl.Trim();
    if (strUrl.IsEmpty())
        return;
    // Comparing first characters detects leading blanks only. " x" is rewritten as "x" in the box,
    // while "x " keeps its blank there although the trimmed address is used.
    if (strUrl[0] != strText[0] && hEdit != NULL)
        ::SetWindowTextW(hEdit, strUrl);
    CComVariant empty;
    m_spBrowser->Navigate(CComBSTR(strUrl), &empty, &empty, &empty, &empty);
    FocusActiveTab();
    if (m_addressBox.SendMessage(CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)strUrl.GetString()) == CB_ERR) {
        COMBOBOXEXITEMW item = {};
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
        item.iItem = 0;
        item.pszText = const_cast<LPWSTR>(strUrl.GetString());
        m_addressBox.SendMessage(CBEM_INSERTITEMW, 0, (LPARAM)&item);
        // New addresses go in at the top, so the surplus is cut from the bottom, where the older
        // ones are.
        for (int count = (int)m_addressBox.SendMessage(CB_GETCOUNT); count > AddressListLimit; --count)
            m_addressBox.SendMessage(CBEM_DELETEITEM, count - 1);
    }
}

void CBFStandardBar::FocusAddressBox()
{
    if (m_addressBox.m_hWnd == NULL)
        return;
    HWND hEdit = (HWND)m_addressBox.SendMessage(CBEM_GETEDITCONTROL);
    const HWND hFocus = ::GetFocus();
    // Focus already in the box is left where it is. The text is selected either way, so typing
    // replaces it.
    if (hFocus != m_addressBox.m_hWnd && !::IsChild(m_addressBox.m_hWnd, hFocus))
        ::SetFocus(hEdit != NULL ? hEdit : m_addressBox.m_hWnd);
    if (hEdit != NULL)
        ::SendMessageW(hEdit, EM_SETSEL, 0, -1);
}

// Passes a button's command to the window of the loaded document, found through IOleWindow. If
// there is no document or it has no window, the command is dropped silently.
void CBFStandardBar::OnButtonCommand(WPARAM wParam, LPARAM lParam)
{
    if (!m_spBrowser)
        return;
    CComPtr<IDispatch> spDocument;
    if (FAILED(m_spBrowser->get_Document(&spDocument)) || !spDocument)
        return;
    CComQIPtr<IOleWindow> spWindow(spDocument);
    HWND hPage = NULL;
    if (spWindow && SUCCEEDED(spWindow->GetWindow(&hPage)) && hPage != NULL)
        ::SendMessageW(hPage, WM_COMMAND, wParam, lParam);
}

HRESULT CALLBACK CBFStandardBar::DragUrl(LPCWSTR pszUrl)
{
    CBFStandardURLDataObject* pData = new CBFStandardURLDataObject;
    pData->SetUrl(pszUrl);
    CBFStandardURLDropSource* pSource = new CBFStandardURLDropSource;
    DWORD effect = DROPEFFECT_NONE;
    // Runs its own message loop and returns only when the drag is over, so both references can be
    // released straight after. The thread must have called OleInitialize.
    const HRESULT hr = ::DoDragDrop(pData, pSource, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
    pSource->Release();
    pData->Release();
    return hr;
}

void CBFStandardBar::BeginUrlDrag(LPCWSTR pszUrl)
{
    if (s_pfnBeginUrlDrag != NULL && pszUrl != NULL)
        s_pfnBeginUrlDrag(pszUrl);
}

LRESULT CBFStandardBar::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    const WORD id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    if (id == ID_FOCUS_ADDRESS && code == 1) {
        // Focused after the accelerator's own handling is over.
        const int self = GetDlgCtrlID();
        PostMessage(WM_COMMAND, MAKEWPARAM(self, FocusAddressCode), (LPARAM)m_hWnd);
        return 0;
    }
    if (code == FocusAddressCode && id == (WORD)GetDlgCtrlID()) {
        FocusAddressBox();
        return 0;
    }
    if (id == AddressBoxId && code == CBN_DROPDOWN) {
        OnAddressDropDown();
        return 0;
    }
    if (id == AddressBoxId && code == CBN_SELCHANGE) {
        if (m_spBrowser)
            Navigate();
        return 0;
    }
    if (id == SearchBoxId && code == CBN_SELCHANGE) {
        if (m_spBrowser)
            OnSearch();
        return 0;
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CBFStandardBar::OnReflectedCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // Go has to be tested first: a button click carries code 0, so the next test would send it to
    // the page instead.
    if (LOWORD(wParam) == ID_GO) {
        Navigate();
        return 0;
    }
    if (HIWORD(wParam) == 0) {
        OnButtonCommand(wParam, lParam);
        return 0;
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CBFStandardBar::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    NMHDR* pHdr = reinterpret_cast<NMHDR*>(lParam);
    if (pHdr == NULL) {
        bHandled = FALSE;
        return 0;
    }
    if (pHdr->idFrom == AddressBoxId && pHdr->hwndFrom == m_addressBox.m_hWnd) {
        if (pHdr->code == CBEN_ENDEDITW) {
            const NMCBEENDEDITW* pEnd = reinterpret_cast<const NMCBEENDEDITW*>(pHdr);
            // An edit also ends when the focus leaves, the list drops down or Escape is pressed;
            // only Return may navigate.
            if (m_spBrowser && pEnd->iWhy == CBENF_RETURN)
                Navigate();
            return 1;
        }
        if (pHdr->code == CBEN_DRAGBEGINW) {
            BeginUrlDrag(reinterpret_cast<const NMCBEDRAGBEGINW*>(pHdr)->szText);
            return 0;
        }
    }
    if (pHdr->idFrom == SearchBoxId && pHdr->hwndFrom == m_searchBox.m_hWnd) {
        if (pHdr->code == CBEN_ENDEDITW) {
            const NMCBEENDEDITW* pEnd = reinterpret_cast<const NMCBEENDEDITW*>(pHdr);
            if (m_spBrowser && pEnd->iWhy == CBENF_RETURN)
                OnSearch();
            return 0;
        }
        if (pHdr->code == CBEN_GETDISPINFOW) {
            NMCOMBOBOXEXW* pInfo = reinterpret_cast<NMCOMBOBOXEXW*>(pHdr);
            pInfo->ceItem.iImage = 0;
            pInfo->ceItem.iSelectedImage = 0;
            return 0;
        }
        if (pHdr->code == FCBN_SITEMENU) {
            ShowSearchSiteMenu(reinterpret_cast<const NMFCBSITEMENU*>(pHdr));
            return 0;
        }
    }
    if (pHdr->code == TTN_GETDISPINFOW)
        return OnToolTip(reinterpret_cast<NMTTDISPINFOW*>(pHdr));
    bHandled = FALSE;
    return 0;
}

LRESULT CBFStandardBar::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    NMHDR* pHdr = reinterpret_cast<NMHDR*>(lParam);
    if (pHdr == NULL || pHdr->code != TBN_DROPDOWN) {
        bHandled = FALSE;
        return 0;
    }
    return OnDropDown(reinterpret_cast<NMTOOLBARW*>(pHdr));
}

LRESULT CBFStandardBar::OnToolTip(NMTTDISPINFOW* pInfo)
{
    for (const ButtonTip& tip : kTips) {
        if ((UINT_PTR)tip.command == pInfo->hdr.idFrom) {
            // With the module set, the tooltip loads the string resource itself from the number in
            // lpszText.
            pInfo->hinst = _AtlBaseModule.GetResourceInstance();
            pInfo->lpszText = MAKEINTRESOURCEW(tip.text);
            break;
        }
    }
    return 0;
}

LRESULT CBFStandardBar::OnDropDown(NMTOOLBARW* pToolbar)
{
    RECT rc = {};
    GetRect(pToolbar->iItem, &rc);
    // The menu is placed in screen coordinates, while GetRect gives client ones. The two points
    // are the rectangle's corners.
    MapWindowPoints(NULL, (POINT*)&rc, 2);
    if (pToolbar->iItem == ID_BACK || pToolbar->iItem == ID_FORWARD)
        ShowTravelLogMenu(pToolbar->iItem == ID_BACK, rc, TravelMenuLimit);
    return TBDDRET_DEFAULT;
}

void CBFStandardBar::ShowTravelLogMenu(BOOL back, const RECT& rcButton, int limit)
{
    if (!m_spBrowser)
        return;
    CComQIPtr<IServiceProvider> spProvider(m_spBrowser);
    CComPtr<ITravelLogStg> spLog;
    if (!spProvider || FAILED(spProvider->QueryService(kIidTravelLogStg, kIidTravelLogStg, (void**)&spLog)) || !spLog)
        return;
    CComPtr<IEnumTravelLogEntry> spEnum;
    if (FAILED(spLog->EnumEntries(back ? TLEF_RELATIVE_BACK : TLEF_RELATIVE_FORE, &spEnum)) || !spEnum)
        return;
    HMENU hMenu = ::CreatePopupMenu();
    int count = 0;
    while (count < limit) {
        CComPtr<ITravelLogEntry> spEntry;
        ULONG fetched = 0;
        if (spEnum->Next(1, &spEntry, &fetched) != S_OK || fetched != 1 || !spEntry)
            break;
        // The title comes from the COM allocator, hence CoTaskMemFree below. An entry without one
        // still gets a blank item, which keeps the item numbers in step with the log.
        LPWSTR pszTitle = NULL;
        spEntry->GetTitle(&pszTitle);
        // Counting before the item is added makes the ids start at 1, leaving 0 to mean that
        // nothing was chosen.
        ++count;
        ::AppendMenuW(hMenu, MF_STRING, count, pszTitle != NULL ? pszTitle : L"");
        if (pszTitle != NULL)
            ::CoTaskMemFree(pszTitle);
    }
    const UINT choice = count > 0 ? TrackBarMenu(hMenu, TPM_LEFTALIGN | TPM_TOPALIGN, rcButton.left, rcButton.bottom, m_hWnd) : 0;
    ::DestroyMenu(hMenu);
    if (choice == 0)
        return;
    // The entries are listed outward from the current page, so an id is also a distance: the third
    // item is -3 in the back menu and 3 in the forward menu.
    const int offset = back ? -(int)choice : (int)choice;
    CComPtr<ITravelLogEntry> spTarget;
    if (SUCCEEDED(spLog->GetRelativeEntry(offset, &spTarget)) && spTarget && SUCCEEDED(spLog->TravelTo(spTarget)))
        return;
    // The page's own history reaches the entry when the log cannot.
    CComPtr<IDispatch> spDocument;
    m_spBrowser->get_Document(&spDocument);
    CComQIPtr<IHTMLDocument2> spHtml(spDocument);
    CComPtr<IHTMLWindow2> spWindow;
    CComPtr<IOmHistory> spHistory;
    if (spHtml && SUCCEEDED(spHtml->get_parentWindow(&spWindow)) && spWindow &&
        SUCCEEDED(spWindow->get_history(&spHistory)) && spHistory) {
        CComVariant distance((long)offset);
        spHistory->go(&distance);
    }
}
