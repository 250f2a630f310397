/*
 * Builds and runs a toolbar that carries an address box and drives the web browser control it was
 * last given. OnCreate makes the box, the images and the buttons, OnSize lays the box over a
 * placeholder button, and OnDestroy takes the image lists down again. Button clicks come back as
 * reflected commands, which call the browser, run Go or pass on to the document's window.
 * Addresses reach the box through SetBrowser, SetAddress and Go, while the stored history is read
 * when a box first drops down. m_spBrowser can be NULL, so it is tested before each call on it.
 */
#include "BrowserToolBar.h"

#include <atluser.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <windowsx.h>

#include <vector>

// Shared by all bars of the process and touched on the drop-down path only; nothing here sets it
// back to false.
bool CBrowserToolBar::s_bTypedUrlsLoaded = false;

namespace {

const wchar_t kTypedUrlsKey[] = L"Software\\Microsoft\\Internet Explorer\\TypedURLs";

// Icons of the buttons, in the order of the bar's image list.
const UINT kButtonIcons[] = {209, 210, 214, 212, 211, 216, 231, 248};

// Leading blanks a pasted or typed address may carry: spaces, ideographic spaces, tabs, line ends.
bool IsLeadingBlank(wchar_t c)
{
    return c == L' ' || c == 0x3000 || c == L'\t' || c == L'\r' || c == L'\n';
}

// Reads what stands in the edit part, typed or selected, and falls back on the combo's own window
// text if there is no edit control. An empty box gives an empty string.
CString ComboText(HWND hComboEx)
{
    HWND hEdit = (HWND)::SendMessage(hComboEx, CBEM_GETEDITCONTROL, 0, 0);
    CString text;
    HWND hSource = hEdit != NULL ? hEdit : hComboEx;
    int len = ::GetWindowTextLengthW(hSource);
    if (len > 0)
    {
        ::GetWindowTextW(hSource, text.GetBuffer(len + 1), len + 1);
        // Without an argument this finds the length from the terminating zero, so a text that came
        // back shorter than measured is still right.
        text.ReleaseBuffer();
    }
    return text;
}

} // namespace

CBrowserToolBar::~CBrowserToolBar()
{
    // Lets go of the browser reference; with the window already gone, SetBrowser stops right after
    // that.
    SetBrowser(NULL);
    m_pOption = nullptr;
}

// ------------------------------------------------------------------------------------ creation

LRESULT CBrowserToolBar::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), 0x40F};
    ::InitCommonControlsEx(&icc);
    // The toolbar's own creation must run first: the messages below need a working control, and -1
    // abandons the window.
    LRESULT lRet = DefWindowProc(uMsg, wParam, lParam);
    if (lRet == -1) return -1;
    // The control has to know the structure size before TB_ADDBUTTONSW hands it any buttons.
    SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);

    HWND hBox = ::CreateWindowExW(0, WC_COMBOBOXEXW, NULL,
                                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBS_DROPDOWN |
                                      CBS_AUTOHSCROLL,
                                  0, 0, kAddressInitialWidth, kAddressDropHeight, m_hWnd,
                                  (HMENU)(UINT_PTR)IDC_ADDRESS_BOX, ATL::_AtlBaseModule.GetModuleInstance(), NULL);
    m_addressBox.Attach(hBox);
    if (m_addressBox.IsWindow())
    {
        HWND hCombo = (HWND)m_addressBox.SendMessage(CBEM_GETCOMBOCONTROL, 0, 0);
        if (hCombo != NULL) ::SendMessage(hCombo, CB_SETEXTENDEDUI, TRUE, 0);
        m_addressBox.SendMessage(WM_SETFONT, (WPARAM)::GetStockObject(DEFAULT_GUI_FONT), TRUE);
        // The box does not own this list; OnDestroy fetches it back and destroys it.
        HIMAGELIST hList = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 4);
        m_addressBox.SendMessage(CBEM_SETIMAGELIST, 0, (LPARAM)hList);
        HWND hEdit = (HWND)m_addressBox.SendMessage(CBEM_GETEDITCONTROL, 0, 0);
        if (hEdit != NULL) ::SHAutoComplete(hEdit, SHACF_URLHISTORY | SHACF_URLMRU);
        // Only puts the blank-page icon in place as image 0; the registry is left for the first
        // drop-down.
        FillTypedUrls(false);
    }

    m_hImageList = ::ImageList_Create(24, 24, ILC_COLOR32 | ILC_MASK, 0, 8);
    // The position in this array becomes the image index that the button table below uses: the
    // first icon is image 0 for Back, the last is image 7 for Go. A new button needs its icon at
    // the matching place.
    for (UINT id : kButtonIcons)
    {
        // Shared icons belong to the system and are not destroyed here; the image list keeps its
        // own copy.
        HICON hIcon = WTL::AtlLoadIconImage(id, LR_SHARED, 0, 0);
        if (hIcon != NULL) ::ImageList_AddIcon(m_hImageList, hIcon);
    }
    SendMessage(TB_SETIMAGELIST, 0, (LPARAM)m_hImageList);

    const BYTE autoSize = BTNS_AUTOSIZE;
    // The IDC_ADDRESS_BOX entry is a button without an image that only reserves room in the row.
    // The real combo box is a separate child window with the same id, which OnSize moves over it.
    TBBUTTON buttons[] = {
        {0, ID_BROWSER_BACK, TBSTATE_ENABLED, autoSize, {0}, 0, 0},
        {1, ID_BROWSER_FORWARD, TBSTATE_ENABLED, autoSize, {0}, 0, 0},
        {2, ID_BROWSER_STOP, TBSTATE_ENABLED, autoSize, {0}, 0, 0},
        {3, ID_BROWSER_RELOAD, TBSTATE_ENABLED, autoSize, {0}, 0, 0},
        {4, ID_BROWSER_HOME, TBSTATE_ENABLED, autoSize, {0}, 0, 0},
        {0, 0, TBSTATE_ENABLED, BTNS_SEP, {0}, 0, 0},
        {5, ID_VIEW_IN_OTHER_BROWSER, TBSTATE_ENABLED, BTNS_DROPDOWN, {0}, 0, 0},
        {6, ID_SUBSCRIBE_FEED, TBSTATE_INDETERMINATE, BTNS_WHOLEDROPDOWN | BTNS_AUTOSIZE, {0}, 0, 0},
        {0, 0, TBSTATE_ENABLED, BTNS_SEP, {0}, 0, 0},
        {I_IMAGENONE, IDC_ADDRESS_BOX, TBSTATE_INDETERMINATE, BTNS_BUTTON, {0}, 0, 0},
        {7, ID_GO_SITE, TBSTATE_ENABLED, autoSize, {0}, 0, 0},
    };
    SendMessage(TB_ADDBUTTONSW, _countof(buttons), (LPARAM)buttons);
    TBBUTTONINFOW info = {};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_SIZE;
    info.cx = kAddressInitialWidth;
    SendMessage(TB_SETBUTTONINFOW, IDC_ADDRESS_BOX, (LPARAM)&info);
    // Disabled until it has a browser to drive.
    EnableWindow(m_spBrowser != NULL);
    return lRet;
}

LRESULT CBrowserToolBar::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_addressBox.IsWindow())
    {
        // The list must be asked for while the box still exists, and is detached before it is
        // destroyed so that the box never holds a dead handle.
        HIMAGELIST hList = (HIMAGELIST)m_addressBox.SendMessage(CBEM_GETIMAGELIST, 0, 0);
        m_addressBox.SendMessage(CBEM_SETIMAGELIST, 0, 0);
        if (hList != NULL) ::ImageList_Destroy(hList);
        m_addressBox.DestroyWindow();
    }
    // From here on the IsWindow tests in the other methods fail, so a late SetAddress or Go does
    // nothing.
    m_addressBox.m_hWnd = NULL;
    SendMessage(TB_SETIMAGELIST, 0, 0);
    if (m_hImageList != NULL) ::ImageList_Destroy(m_hImageList);
    m_hImageList = NULL;
    // Lets the toolbar's own WM_DESTROY processing run as well.
    bHandled = FALSE;
    return 0;
}

// The address box takes what the other buttons leave of the width, never less than 150 pixels.
LRESULT CBrowserToolBar::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    bHandled = FALSE;
    int nCount = (int)SendMessage(TB_BUTTONCOUNT, 0, 0);
    // A size message can arrive before the buttons and the box exist; there is nothing to lay out
    // then.
    if (nCount <= 0 || !m_addressBox.IsWindow()) return 0;
    RECT rcLast = {};
    SendMessage(TB_GETITEMRECT, nCount - 1, (LPARAM)&rcLast);
    TBBUTTONINFOW info = {};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_SIZE;
    SendMessage(TB_GETBUTTONINFOW, IDC_ADDRESS_BOX, (LPARAM)&info);
    // The right edge of the last button includes the placeholder's present width, so taking that
    // off leaves the room of everything else. With the edge at 400 and a placeholder of 100, the
    // others need 300: a bar 700 wide gives the box 400, and one 420 wide would give 120, which is
    // raised to 150.
    int cxOthers = rcLast.right - info.cx;
    int cxAddress = GET_X_LPARAM(lParam) - cxOthers;
    if (cxAddress < kAddressMinWidth) cxAddress = kAddressMinWidth;
    info.cx = (WORD)cxAddress;
    SendMessage(TB_SETBUTTONINFOW, IDC_ADDRESS_BOX, (LPARAM)&info);

    RECT rc = {};
    // Asked for after the new width is set, so the rectangle is the placeholder's final one.
    SendMessage(TB_GETRECT, IDC_ADDRESS_BOX, (LPARAM)&rc);
    RECT rcBox = {};
    m_addressBox.GetClientRect(&rcBox);
    // Centres the box in the button's height. A button 30 high and a box 22 high give 4, which
    // moves the top down and the bottom up by 4.
    int shrink = ((rc.bottom - rc.top) - (rcBox.bottom - rcBox.top)) / 2;
    ::InflateRect(&rc, 0, -shrink);
    m_addressBox.SetWindowPos(NULL, &rc, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

// ------------------------------------------------------------------------------------ browser

void CBrowserToolBar::SetBrowser(IWebBrowser2* pBrowser)
{
    // The smart pointer releases the former browser and holds the new one. This happens even
    // without a window, so a browser may be set before creation; OnCreate then enables the bar.
    m_spBrowser = pBrowser;
    if (!IsWindow()) return;
    if (pBrowser != NULL && m_addressBox.IsWindow())
    {
        CComBSTR url;
        if (SUCCEEDED(pBrowser->get_LocationURL(&url)))
        {
            // Writes the text straight into the edit control: the list and its selection stay as
            // they are, unlike in SetAddress.
            HWND hEdit = (HWND)m_addressBox.SendMessage(CBEM_GETEDITCONTROL, 0, 0);
            ::SetWindowTextW(hEdit != NULL ? hEdit : m_addressBox.m_hWnd, url.m_str != NULL ? url.m_str : L"");
        }
    }
    EnableWindow(pBrowser != NULL);
}

// Walks the list from the top and stops at the first match. pIndex may be NULL, and is left
// untouched when nothing matches.
bool CBrowserToolBar::ListHolds(HWND hComboEx, LPCWSTR pszText, int* pIndex)
{
    int nCount = (int)::SendMessage(hComboEx, CB_GETCOUNT, 0, 0);
    std::vector<wchar_t> buffer(4096);
    for (int i = 0; i < nCount; ++i)
    {
        COMBOBOXEXITEMW item = {};
        item.mask = CBEIF_TEXT;
        item.iItem = i;
        item.pszText = buffer.data();
        item.cchTextMax = (int)buffer.size();
        // Cleared on each pass so that an item without text cannot be taken for the one read
        // before it.
        buffer[0] = 0;
        if (!::SendMessage(hComboEx, CBEM_GETITEMW, 0, (LPARAM)&item)) continue;
        if (::lstrcmpiW(buffer.data(), pszText) == 0)
        {
            if (pIndex != NULL) *pIndex = i;
            return true;
        }
    }
    return false;
}

// Callers check ListHolds first, since nothing here keeps duplicates out.
void CBrowserToolBar::InsertAtTop(HWND hComboEx, LPCWSTR pszText, int nImage, int nLimit)
{
    COMBOBOXEXITEMW item = {};
    // A negative image leaves the image flags out, so the values set below are ignored.
    item.mask = CBEIF_TEXT | (nImage >= 0 ? CBEIF_IMAGE | CBEIF_SELECTEDIMAGE : 0);
    item.iItem = 0;
    item.pszText = const_cast<LPWSTR>(pszText);
    item.iImage = item.iSelectedImage = nImage;
    ::SendMessage(hComboEx, CBEM_INSERTITEMW, 0, (LPARAM)&item);
    int nCount = (int)::SendMessage(hComboEx, CB_GETCOUNT, 0, 0);
    // Trims from the bottom, so the oldest insertions go first. CBEM_DELETEITEM returns the count
    // that remains, and a failure returns -1, which also ends the loop. If 25 addresses came from
    // the registry, one insertion makes 26 and 16 are deleted to reach a limit of 10.
    while (nCount > nLimit)
        nCount = (int)::SendMessage(hComboEx, CBEM_DELETEITEM, nCount - 1, 0);
}

// Shows the address of a page without navigating: CB_SETCURSEL sends no CBN_SELCHANGE, so
// OnAddressSelChange and Go do not run.
void CBrowserToolBar::SetAddress(LPCWSTR pszUrl)
{
    if (m_spBrowser == NULL || pszUrl == NULL || !m_addressBox.IsWindow()) return;
    if (pszUrl[0] == L'\0')
    {
        // A page with no address to show (an item without a web link) empties the box and adds
        // nothing to the history.
        m_addressBox.SendMessage(CB_SETCURSEL, (WPARAM)-1, 0);
        HWND hEdit = (HWND)m_addressBox.SendMessage(CBEM_GETEDITCONTROL, 0, 0);
        ::SetWindowTextW(hEdit != NULL ? hEdit : m_addressBox.m_hWnd, L"");
        return;
    }
    // An address already in the list is selected where it stands and is not moved to the top.
    int nIndex = -1;
    if (!ListHolds(m_addressBox, pszUrl, &nIndex))
    {
        // A page that navigates itself with ever new addresses would grow the list without end,
        // and every look-up with it: it keeps as many as the typed ones.
        InsertAtTop(m_addressBox, pszUrl, 0, kHistoryLimit);
        nIndex = 0;
    }
    m_addressBox.SendMessage(CB_SETCURSEL, nIndex, 0);
    // Puts the caret at the start, so a long address shows its beginning rather than its end.
    HWND hEdit = (HWND)m_addressBox.SendMessage(CBEM_GETEDITCONTROL, 0, 0);
    if (hEdit != NULL)
    {
        ::SendMessage(hEdit, EM_SETSEL, 0, 0);
        ::SendMessage(hEdit, EM_SCROLLCARET, 0, 0);
    }
}

// Navigates to the text of the box; the Go button, a pick from the list and the Return key all end
// here.
void CBrowserToolBar::Go()
{
    if (m_spBrowser == NULL || !m_addressBox.IsWindow()) return;
    CString text = ComboText(m_addressBox);
    int nSkip = 0;
    while (nSkip < text.GetLength() && IsLeadingBlank(text[nSkip])) ++nSkip;
    // A box that is empty or holds only blanks neither navigates nor enters the history.
    if (nSkip == text.GetLength()) return;
    if (nSkip > 0)
    {
        // A tab and two spaces before "abc" give nSkip 3 and leave "abc"; the box is rewritten to
        // match. Trailing blanks are kept.
        text = text.Mid(nSkip);
        HWND hEdit = (HWND)m_addressBox.SendMessage(CBEM_GETEDITCONTROL, 0, 0);
        ::SetWindowTextW(hEdit != NULL ? hEdit : m_addressBox.m_hWnd, text);
    }
    CComBSTR url(text);
    // Stands in for the optional arguments: flags, target frame, post data and headers.
    CComVariant empty;
    m_spBrowser->Navigate(url, &empty, &empty, &empty, &empty);
    // Added whatever Navigate returned. The look-up ignores case, so the same address in other
    // capitals is not added again.
    if (!ListHolds(m_addressBox, text, NULL)) InsertAtTop(m_addressBox, text, 0, kHistoryLimit);
}

// Goes from the browser to its document, from there through IOleWindow to the window. Any step
// that fails ends it quietly, as happens before a page is loaded.
void CBrowserToolBar::ForwardToDocument(IWebBrowser2* pBrowser, WPARAM wParam, LPARAM lParam)
{
    if (pBrowser == NULL) return;
    CComPtr<IDispatch> spDocument;
    if (FAILED(pBrowser->get_Document(&spDocument)) || spDocument == NULL) return;
    CComQIPtr<IOleWindow> spWindow(spDocument);
    if (spWindow == NULL) return;
    HWND hWnd = NULL;
    if (FAILED(spWindow->GetWindow(&hWnd)) || hWnd == NULL) return;
    ::SendMessage(hWnd, WM_COMMAND, wParam, lParam);
}

// The toolbar sends its clicks to its parent; they arrive here only if the parent reflects them as
// OCM_COMMAND.
LRESULT CBrowserToolBar::OnReflectedCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    switch (LOWORD(wParam))
    {
    case ID_GO_SITE:
        Go();
        return 0;
    case ID_BROWSER_BACK:
        // The result is ignored: with no earlier page the call just fails, and the same holds for
        // the commands below.
        if (m_spBrowser != NULL) m_spBrowser->GoBack();
        return 0;
    case ID_BROWSER_FORWARD:
        if (m_spBrowser != NULL) m_spBrowser->GoForward();
        return 0;
    case ID_BROWSER_STOP:
        if (m_spBrowser != NULL) m_spBrowser->Stop();
        return 0;
    case ID_BROWSER_HOME:
        if (m_spBrowser != NULL) m_spBrowser->GoHome();
        return 0;
    case ID_BROWSER_RELOAD:
        if (m_spBrowser != NULL) m_spBrowser->Refresh();
        return 0;
    default:
        break;
    }
    // A zero high word marks a plain click or menu command; control notifications carry a code
    // there and are not passed on.
    if (HIWORD(wParam) == 0) ForwardToDocument(m_spBrowser, wParam, lParam);
    return 0;
}

// ------------------------------------------------------------------------------------ address box

LRESULT CBrowserToolBar::OnAddressDropDown(WORD, WORD, HWND, BOOL&)
{
    if (!s_bTypedUrlsLoaded)
    {
        HCURSOR hOld = ::SetCursor(::LoadCursor(NULL, IDC_WAIT));
        FillTypedUrls(true);
        ::SetCursor(hOld);
        // Set even if the registry key could not be opened, so no later drop-down tries again.
        s_bTypedUrlsLoaded = true;
    }
    return 0;
}

LRESULT CBrowserToolBar::OnAddressSelChange(WORD, WORD, HWND, BOOL&)
{
    if (m_spBrowser != NULL) Go();
    return 0;
}

LRESULT CBrowserToolBar::OnAddressEndEdit(int, LPNMHDR pnmh, BOOL&)
{
    const NMCBEENDEDITW* p = reinterpret_cast<const NMCBEENDEDITW*>(pnmh);
    // Editing also ends on Escape, on lost focus or when the list drops down; only Return
    // navigates.
    if (m_spBrowser != NULL && p->iWhy == CBENF_RETURN)
    {
        Go();
        // TRUE keeps the control from going on to show its selected item in place of the typed
        // text.
        return TRUE;
    }
    return FALSE;
}

LRESULT CBrowserToolBar::OnToolTipText(int, LPNMHDR pnmh, BOOL& bHandled)
{
    NMTTDISPINFOW* p = reinterpret_cast<NMTTDISPINFOW*>(pnmh);
    switch (p->hdr.idFrom)
    {
    case ID_BROWSER_BACK:
    case ID_BROWSER_FORWARD:
    case ID_BROWSER_HOME:
    case ID_BROWSER_STOP:
    case ID_BROWSER_RELOAD:
    case ID_GO_SITE:
        // The command id serves as the id of the string too, so a new button with a tip needs a
        // string under its own id. The text is cut to fit szText.
        ATL::AtlLoadString((UINT)p->hdr.idFrom, p->szText, _countof(p->szText));
        p->lpszText = p->szText;
        // lpszText points at real text, not at a resource id, so no module is named.
        p->hinst = NULL;
        return 0;
    default:
        bHandled = FALSE;
        return 0;
    }
}

// Tries the shell's icon for an existing file or folder, then the common URL icon, and returns
// NULL for other text. The caller must destroy the icon unless *pbShared is true.
HICON CBrowserToolBar::AddressIcon(LPCWSTR pszText, bool* pbShared)
{
    *pbShared = false;
    SHFILEINFOW sfi = {};
    if (::SHGetFileInfoW(pszText, 0, &sfi, sizeof(sfi), SHGFI_ICON | SHGFI_SMALLICON) && sfi.hIcon != NULL)
        return sfi.hIcon;
    if (!::PathIsURLW(pszText)) return NULL;
    *pbShared = true;
    return WTL::AtlLoadIconImage(IDI_ADDRESS_URL_ICON, LR_SHARED, ::GetSystemMetrics(SM_CXSMICON),
                                 ::GetSystemMetrics(SM_CYSMICON));
}

// Rebuilds the box's images and, if asked, its list. Image 0 must be the blank-page icon, since
// SetAddress and Go insert their entries with that index.
void CBrowserToolBar::FillTypedUrls(bool bLoadHistory)
{
    HIMAGELIST hList = (HIMAGELIST)m_addressBox.SendMessage(CBEM_GETIMAGELIST, 0, 0);
    if (hList == NULL)
    {
        hList = ::ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 4);
        m_addressBox.SendMessage(CBEM_SETIMAGELIST, 0, (LPARAM)hList);
    }
    ::ImageList_RemoveAll(hList);

    bool bShared = false;
    HICON hBlank = AddressIcon(L"about:blank", &bShared);
    if (hBlank != NULL)
    {
        ::ImageList_AddIcon(hList, hBlank);
        if (!bShared) ::DestroyIcon(hBlank);
        COMBOBOXEXITEMW edit = {};
        edit.mask = CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
        // Item -1 means the edit control, so the icon shows beside the address itself.
        edit.iItem = -1;
        edit.iImage = edit.iSelectedImage = 0;
        m_addressBox.SendMessage(CBEM_SETITEMW, 0, (LPARAM)&edit);
    }
    if (!bLoadHistory) return;

    HKEY hKey = NULL;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kTypedUrlsKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return;
    // Drops the addresses gathered so far, but only once the key is open; without the key they
    // stay.
    m_addressBox.SendMessage(CB_RESETCONTENT, 0, 0);
    std::vector<wchar_t> value(kTypedUrlMaxChars + 2);
    // Reads url1, url2 and so on, and stops at the first missing number, wrong type or overlong
    // value; entries after a gap are not seen.
    for (int n = 1;; ++n)
    {
        wchar_t name[32];
        ::wsprintfW(name, L"url%d", n);
        DWORD type = 0;
        // Set anew on each pass because the query overwrites it with the size it stored. A larger
        // value fails with ERROR_MORE_DATA and ends the loop.
        DWORD cb = (DWORD)((kTypedUrlMaxChars + 1) * sizeof(wchar_t));
        if (::RegQueryValueExW(hKey, name, NULL, &type, reinterpret_cast<BYTE*>(value.data()), &cb) != ERROR_SUCCESS)
            break;
        if (type != REG_SZ && type != REG_EXPAND_SZ) break;
        // The stored bytes need not end in a zero: count the characters from the size.
        size_t chars = cb / sizeof(wchar_t);
        // At most 2085 characters can be read, so the index is at most 2085, the last of the 2086
        // elements.
        value[chars] = 0;
        size_t len = ::wcslen(value.data());
        if (len > (size_t)kTypedUrlMaxChars) break;

        bool bSharedIcon = false;
        HICON hIcon = AddressIcon(value.data(), &bSharedIcon);
        // Stays negative without an icon, so the entry does not borrow another entry's picture.
        int nImage = -2;
        if (hIcon != NULL)
        {
            nImage = ::ImageList_AddIcon(hList, hIcon);
            if (!bSharedIcon) ::DestroyIcon(hIcon);
        }
        COMBOBOXEXITEMW item = {};
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
        // Item -1 appends, which keeps the registry's order with url1 at the top.
        item.iItem = -1;
        item.pszText = value.data();
        item.iImage = item.iSelectedImage = nImage;
        m_addressBox.SendMessage(CBEM_INSERTITEMW, 0, (LPARAM)&item);
    }
    ::RegCloseKey(hKey);
}
