/*
 * Builds the link list's window and routes links to a browser. OnCreate makes the tool bar inside
 * a rebar, the status bar with its progress bar, and an owner-data list; LayoutPane fits them, and
 * OnDestroy takes them down in an order that respects shared image lists. The program chosen in
 * ShowBrowserMenu is held in m_strProgram: SetBrowserProgram shows its icon on the open button,
 * and OpenInBrowser reads it to decide where an address goes.
 */
#include "LinkListFrame.h"

#include <commctrl.h>
#include <shellapi.h>

#include "LinkListUIHandler.h"
#include "resource.h"

namespace {

const wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

struct ToolButton {
    int command;
    int image;
    BYTE style;
    BYTE state;
};

// The second number is an index into the tool image list. 0 to 2 come from the bitmap, while 3
// exists only once SetBrowserProgram has appended an icon.
const ToolButton kButtons[] = {
    {CLinkListFrame::ID_DELETE, 0, BTNS_AUTOSIZE, TBSTATE_INDETERMINATE},
    {0, 0, BTNS_SEP, 0},
    {CLinkListFrame::ID_COPY, 1, BTNS_AUTOSIZE, TBSTATE_INDETERMINATE},
    {CLinkListFrame::ID_STOP, 2, BTNS_AUTOSIZE, TBSTATE_INDETERMINATE},
    {0, 0, BTNS_SEP, 0},
    {CLinkListFrame::ID_OPEN, 3, BTNS_DROPDOWN, TBSTATE_ENABLED},
};

// Only web addresses are handed to another program (the chosen browser or the shell).
bool IsWebAddress(const std::wstring& url)
{
    return _wcsnicmp(url.c_str(), L"http:", 5) == 0 || _wcsnicmp(url.c_str(), L"https:", 6) == 0;
}

std::wstring ReadDefaultValue(HKEY hRoot, const std::wstring& key)
{
    std::wstring value;
    HKEY hKey = NULL;
    if (::RegOpenKeyExW(hRoot, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return value;
    DWORD type = 0, cb = 0;
    if (::RegQueryValueExW(hKey, NULL, NULL, &type, NULL, &cb) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && cb >= sizeof(wchar_t)) {
        // One character more than the value needs, zeroed, ends a string stored without its
        // terminator: 10 bytes give 6 characters, and the second query may fill only the first 5.
        std::vector<wchar_t> buffer(cb / sizeof(wchar_t) + 1, L'\0');
        if (::RegQueryValueExW(hKey, NULL, NULL, &type, (BYTE*)&buffer[0], &cb) == ERROR_SUCCESS)
            value = &buffer[0];
    }
    ::RegCloseKey(hKey);
    return value;
}

BOOL CALLBACK TakeFirstName(HMODULE, LPCWSTR, LPWSTR pszName, LONG_PTR lParam)
{
    std::wstring* pName = (std::wstring*)lParam;
    // A resource may be named by number, in which case the pointer is the number itself and must
    // not be read as text: 101 becomes "#101". A real name is copied because it is valid only
    // during the callback.
    if (IS_INTRESOURCE(pszName))
        *pName = L"#" + std::to_wstring((unsigned)(ULONG_PTR)pszName);
    else
        *pName = pszName;
    // Stops the enumeration, so the first icon group is the one used.
    return FALSE;
}

} // namespace

// OpenInBrowser starts programs only through this pointer, so replacing it redirects every such
// start.
CLinkListFrame::ShellExecuteFn CLinkListFrame::s_pfnShellExecute = ::ShellExecuteW;

CLinkListFrame::CLinkListFrame()
    : m_bDropAllowed(TRUE)
    , m_bDropTargetRegistered(false)
    , m_listHook(this, IDC_LINKLIST)
    , m_bPaneAdvised(false)
    , m_pUIHandler(NULL)
    , m_passIndex(-1)
    , m_paneState(PaneIdle)
{
    m_paneAmbient.SetDownloadControl(kPaneDownloadControl);
}

CLinkListFrame::~CLinkListFrame()
{
    // A pane deleted with its window still there takes the window along: the pane browser's queued
    // events would reach the deleted object.
    if (m_hWnd != NULL && ::IsWindow(m_hWnd))
        DestroyWindow();
    // With a window, OnDestroy has already called this; the second call covers a pane that never
    // had one. The links go last, once no list view is left to show them.
    DestroyPaneBrowser();
    DeleteAnchorList(m_items);
}

LRESULT CLinkListFrame::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS |
                                                 ICC_COOL_CLASSES};
    ::InitCommonControlsEx(&icc);

    HINSTANCE hInst = ATL::_AtlBaseModule.GetResourceInstance();
    m_wndToolBar.Create(m_hWnd, rcDefault, NULL,
                        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS |
                            CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN,
                        0, IDC_TOOLBAR);
    // The tool bar must know the structure's size before any button is added.
    m_wndToolBar.SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // Gives the open button a separate arrow, which asks for the menu while the rest of the button
    // sends its command.
    m_wndToolBar.SendMessage(TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
    m_toolImages.Create(16, 16, ILC_COLOR24 | ILC_MASK, 4, 1);
    HBITMAP hbmButtons = (HBITMAP)::LoadImageW(hInst, MAKEINTRESOURCEW(IDB_LINKLISTBAR), IMAGE_BITMAP, 0, 0,
                                               LR_CREATEDIBSECTION);
    if (hbmButtons) {
        // The open button's image is the chosen program's icon, set below.
        ImageList_AddMasked(m_toolImages, hbmButtons, RGB(255, 0, 255));
        ::DeleteObject(hbmButtons);
        // Leaves exactly three images so that the next one appended gets index 3. A strip 64
        // pixels wide, for example, makes four images and loses the last.
        while (m_toolImages.GetImageCount() > 3)
            m_toolImages.Remove(m_toolImages.GetImageCount() - 1);
    }
    m_wndToolBar.SendMessage(TB_SETIMAGELIST, 0, (LPARAM)(HIMAGELIST)m_toolImages);
    for (size_t i = 0; i < _countof(kButtons); ++i) {
        TBBUTTON button = {};
        button.iBitmap = kButtons[i].style == BTNS_SEP ? 0 : kButtons[i].image;
        button.idCommand = kButtons[i].command;
        button.fsState = kButtons[i].state;
        button.fsStyle = kButtons[i].style;
        button.iString = -1;
        m_wndToolBar.SendMessage(TB_ADDBUTTONSW, 1, (LPARAM)&button);
    }
    m_wndToolBar.SendMessage(TB_AUTOSIZE, 0, 0);

    HWND hWndRebar = ::CreateWindowExW(0, REBARCLASSNAMEW, NULL,
                                       WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_VARHEIGHT |
                                           RBS_BANDBORDERS | RBS_AUTOSIZE | CCS_NODIVIDER,
                                       0, 0, 100, 100, m_hWnd, (HMENU)(UINT_PTR)IDC_REBAR, hInst, NULL);
    REBARINFO rbi = {sizeof(rbi)};
    if (!hWndRebar || !::SendMessageW(hWndRebar, RB_SETBARINFO, 0, (LPARAM)&rbi)) {
        // Read before DestroyWindow, which could overwrite it. After the message the pane goes on
        // without a rebar.
        DWORD dwError = ::GetLastError();
        if (hWndRebar)
            ::DestroyWindow(hWndRebar);
        hWndRebar = NULL;
        wchar_t szCaption[32];
        wsprintfW(szCaption, L"LE:0x%08x\n", dwError);
        MessageBoxW(L"CreateSimpleReBarに失敗しました", szCaption);
    }
    if (hWndRebar) {
        SIZE size = {};
        m_wndToolBar.SendMessage(TB_GETMAXSIZE, 0, (LPARAM)&size);
        REBARBANDINFOW band = {};
        band.cbSize = REBARBANDINFOW_V6_SIZE;
        band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE | RBBIM_SIZE;
        band.fStyle = RBBS_BREAK | RBBS_CHILDEDGE;
        band.hwndChild = m_wndToolBar;
        band.cxMinChild = size.cx;
        band.cyMinChild = size.cy;
        band.cx = size.cx;
        if (band.fStyle & RBBS_USECHEVRON)
            band.fStyle = (band.fStyle & ~RBBS_USECHEVRON) | RBBS_NOGRIPPER | RBBS_GRIPPERALWAYS;
        ::SendMessageW(hWndRebar, RB_INSERTBANDW, (WPARAM)-1, (LPARAM)&band);
        m_hWndToolBar = hWndRebar;
    }
    // Inserting the band made the rebar the tool bar's parent; this sends the tool bar's
    // notifications to the pane, where they are handled.
    m_wndToolBar.SendMessage(TB_SETPARENT, (WPARAM)m_hWnd, 0);

    const bool bChild = (GetStyle() & WS_CHILD) != 0;
    m_hWndStatusBar = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"",
                                        WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | (bChild ? 0 : SBARS_SIZEGRIP), 0,
                                        0, 0, 0, m_hWnd, (HMENU)(UINT_PTR)IDC_STATUSBAR, hInst, NULL);
    // A child of the status bar, created hidden; LayoutPane places it in the bar's first part.
    m_wndProgress.Create(m_hWndStatusBar, rcDefault, NULL, WS_CHILD | WS_CLIPSIBLINGS);

    // The list stores no rows of its own: with LVS_OWNERDATA it asks the pane for them.
    // LVS_SHAREIMAGELISTS leaves the image list to the pane, so OnDestroy has to destroy it.
    m_wndList.Create(m_hWnd, rcDefault, NULL,
                     WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_REPORT | LVS_NOCOLUMNHEADER |
                         LVS_OWNERDATA | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS,
                     WS_EX_CLIENTEDGE, IDC_LINKLIST);
    m_wndList.InsertColumn(0, L"", LVCFMT_LEFT, 200, 0);
    m_wndList.SetExtendedListViewStyle(LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP | LVS_EX_FULLROWSELECT);
    HWND hWndTip = (HWND)m_wndList.SendMessage(LVM_GETTOOLTIPS, 0, 0);
    if (hWndTip) {
        ::SetWindowLongW(hWndTip, GWL_STYLE, ::GetWindowLongW(hWndTip, GWL_STYLE) | TTS_ALWAYSTIP);
        ::SendMessageW(hWndTip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 20000);
    }
    // In report view a row is at least as high as the small images, so these 60 pixels also set
    // the row height.
    m_images.Create(80, 60, ILC_COLOR32 | ILC_MASK, 8, 4);
    m_wndList.SetImageList(m_images, LVSIL_SMALL);
    // The list view's own messages (those of its tip) come to the pane's second message map.
    m_listHook.SubclassWindow(m_wndList);

    RegisterDropTarget();
    m_hWndClient = m_wndList;
    // Needs the image list and tool bar made above: the empty path appends the built-in icon as
    // image 3, which the open button already refers to.
    SetBrowserProgram(L"");
    bHandled = FALSE;
    return 0;
}

LRESULT CLinkListFrame::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // Revoked first, while the window it was registered for still exists.
    RevokeDropTarget();
    DestroyPaneBrowser();
    m_passIndex = -1;
    // The hook lets go before its window is destroyed. The list and the tool bar then go before
    // the image lists they draw from.
    if (m_listHook.m_hWnd != NULL)
        m_listHook.UnsubclassWindow();
    if (m_wndList.IsWindow())
        m_wndList.DestroyWindow();
    m_hWndClient = NULL;
    if (!m_images.IsNull())
        m_images.Destroy();
    if (m_wndProgress.IsWindow())
        m_wndProgress.DestroyWindow();
    if (m_wndToolBar.IsWindow())
        m_wndToolBar.DestroyWindow();
    if (!m_toolImages.IsNull())
        m_toolImages.Destroy();
    if (m_hWndToolBar && ::IsWindow(m_hWndToolBar))
        ::DestroyWindow(m_hWndToolBar);
    m_hWndToolBar = NULL;
    m_spBrowser.Release();
    bHandled = FALSE;
    return 0;
}

LRESULT CLinkListFrame::OnSize(UINT, WPARAM, LPARAM, BOOL&)
{
    LayoutPane();
    return 0;
}

void CLinkListFrame::LayoutPane()
{
    // Comes first: the column and the progress bar below are measured from the sizes it sets.
    UpdateLayout();
    if (m_wndList.IsWindow()) {
        RECT rc;
        m_wndList.GetClientRect(&rc);
        // Room for the vertical scroll bar is left free even when none shows, so that its
        // appearance does not bring a horizontal one. A client width of 300 with a 17-pixel bar
        // gives a column of 283.
        m_wndList.SetColumnWidth(0, rc.right - ::GetSystemMetrics(SM_CXVSCROLL));
    }
    if (m_wndProgress.IsWindow() && m_hWndStatusBar) {
        RECT rcPart;
        // The rectangle is in the status bar's client coordinates, which are what MoveWindow takes
        // for a child of that bar.
        if (::SendMessageW(m_hWndStatusBar, SB_GETRECT, 0, (LPARAM)&rcPart)) {
            ::InflateRect(&rcPart, -2, -2);
            m_wndProgress.MoveWindow(&rcPart);
        }
    }
}

LRESULT CLinkListFrame::OnToolTip(int, LPNMHDR pnmh, BOOL& bHandled)
{
    NMTTDISPINFOW* pInfo = (NMTTDISPINFOW*)pnmh;
    UINT nString = 0;
    switch (pnmh->idFrom) {
    case ID_DELETE: nString = IDS_LINKLIST_DELETE; break;
    case ID_COPY: nString = IDS_LINKLIST_COPY; break;
    case ID_STOP: nString = IDS_LINKLIST_STOP; break;
    case ID_OPEN: nString = IDS_LINKLIST_OPEN; break;
    default:
        bHandled = FALSE;
        return 0;
    }
    // A string id in place of text, together with the module, makes the tip load the string
    // itself.
    pInfo->lpszText = MAKEINTRESOURCEW(nString);
    pInfo->hinst = ATL::_AtlBaseModule.GetModuleInstance();
    return 0;
}

void CLinkListFrame::SetBrowserProgram(LPCWSTR pszPath)
{
    // Kept even when no icon can be read from the file; the button then keeps its former image.
    m_strProgram = pszPath ? pszPath : L"";
    HICON hIcon = NULL;
    if (!m_strProgram.IsEmpty()) {
        // The path comes from the saved layout: the file is only ever read as data.
        HMODULE hFile = ::LoadLibraryExW(m_strProgram, NULL, LOAD_LIBRARY_AS_DATAFILE);
        if (hFile) {
            std::wstring name;
            ::EnumResourceNamesW(hFile, RT_GROUP_ICON, TakeFirstName, (LONG_PTR)&name);
            if (!name.empty()) {
                // Turns "#101" back into the number 101; any other name is passed as text. The
                // icon must be loaded before FreeLibrary unmaps the file.
                LPCWSTR pszName = name[0] == L'#' ? MAKEINTRESOURCEW(_wtoi(name.c_str() + 1)) : name.c_str();
                hIcon = (HICON)::LoadImageW(hFile, pszName, IMAGE_ICON, 16, 16, 0);
            }
            ::FreeLibrary(hFile);
        }
    } else {
        hIcon = (HICON)::LoadImageW(ATL::_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDI_LINKLIST_BUILTIN),
                                    IMAGE_ICON, 16, 16, 0);
    }
    if (hIcon && !m_toolImages.IsNull()) {
        // Replacing in place would draw the new icon over what the old one left in its
        // transparent parts: the old image goes and the new one is appended as image 3.
        while (m_toolImages.GetImageCount() > 3)
            m_toolImages.Remove(m_toolImages.GetImageCount() - 1);
        // If the bitmap did not load, the list holds fewer than three images and the icon would
        // land on an index that belongs to another button, so it is left out.
        if (m_toolImages.GetImageCount() == 3)
            m_toolImages.AddIcon(hIcon);
        if (m_wndToolBar.IsWindow())
            m_wndToolBar.Invalidate();
    }
    // The image list made its own copy, so this handle is still ours to destroy.
    if (hIcon)
        ::DestroyIcon(hIcon);
}

std::wstring CLinkListFrame::QuoteArgument(const std::wstring& url)
{
    std::wstring arg = L"\"";
    for (wchar_t c : url) {
        // A bare quote would end the argument early and split the address in two.
        if (c == L'"')
            arg += L"%22";
        else
            arg += c;
    }
    // Backslashes before the closing quote would escape it: each is doubled.
    size_t trailing = 0;
    // The bound stops at the opening quote, so an empty address gives just two quotes. For an
    // address ending in two backslashes the count is 2, two more are appended, and the program
    // reads the four as two.
    while (trailing < arg.size() - 1 && arg[arg.size() - 1 - trailing] == L'\\')
        ++trailing;
    arg.append(trailing, L'\\');
    arg += L"\"";
    return arg;
}

void CLinkListFrame::OpenInBrowser(LPCWSTR pszUrl)
{
    if (!pszUrl || !*pszUrl)
        return;
    const std::wstring url(pszUrl);
    const bool bWeb = IsWebAddress(url);
    // A chosen program takes web addresses only. With one chosen, a "file:" address still goes to
    // the tab's browser below, which takes any scheme.
    if (!m_strProgram.IsEmpty() && bWeb) {
        s_pfnShellExecute(m_hWnd, L"open", m_strProgram, QuoteArgument(url).c_str(), NULL, SW_SHOW);
        return;
    }
    if (m_spBrowser) {
        CComBSTR bstrUrl(pszUrl);
        CComVariant vEmpty;
        m_spBrowser->Navigate(bstrUrl, &vEmpty, &vEmpty, &vEmpty, &vEmpty);
        return;
    }
    // Without a browser the shell opens the address with the user's default program; anything but
    // a web address is dropped here.
    if (bWeb)
        s_pfnShellExecute(m_hWnd, L"open", pszUrl, NULL, NULL, SW_SHOW);
}

std::vector<std::pair<std::wstring, std::wstring>> CLinkListFrame::FindBrowserPrograms(HKEY hRoot)
{
    static const wchar_t* const kPrograms[][2] = {
        {L"Firefox", L"firefox.exe"},
        {L"Internet Explorer", L"IEXPLORE.EXE"},
    };
    std::vector<std::pair<std::wstring, std::wstring>> programs;
    for (size_t i = 0; i < _countof(kPrograms); ++i) {
        // The key's default value is the program's full path. A program without one is left out,
        // and the others keep the table's order.
        std::wstring path = ReadDefaultValue(hRoot, std::wstring(kAppPathsKey) + L"\\" + kPrograms[i][1]);
        if (!path.empty())
            programs.push_back(std::make_pair(std::wstring(kPrograms[i][0]), path));
    }
    return programs;
}

LRESULT CLinkListFrame::ShowBrowserMenu(int, LPNMHDR pnmh, BOOL& bHandled)
{
    // A drop-down of another tool bar is passed on to other handlers.
    if (pnmh->hwndFrom != m_wndToolBar.m_hWnd) {
        bHandled = FALSE;
        return TBDDRET_DEFAULT;
    }
    // This one list serves both the menu and the choice, so the numbers agree: entry i has id 2 +
    // i. If only the second program is installed, it is entry 0 with id 2.
    const std::vector<std::pair<std::wstring, std::wstring>> programs = FindBrowserPrograms();
    HMENU hMenu = ::CreatePopupMenu();
    ::AppendMenuW(hMenu, MF_STRING, 1, L"Pivlet");
    for (size_t i = 0; i < programs.size(); ++i)
        ::AppendMenuW(hMenu, MF_STRING, 2 + i, programs[i].first.c_str());
    RECT rc = {};
    m_wndToolBar.SendMessage(TB_GETRECT, ID_OPEN, (LPARAM)&rc);
    // The button's rectangle is in tool bar coordinates, but the menu is placed on the screen, its
    // right edge under the button's.
    m_wndToolBar.MapWindowPoints(NULL, &rc);
    // TPM_RETURNCMD returns the chosen id instead of sending a command. A menu closed without a
    // choice returns 0, which matches neither branch below and leaves the program as it was.
    const UINT nChoice = (UINT)::TrackPopupMenu(hMenu, TPM_RETURNCMD | TPM_RIGHTALIGN, rc.right, rc.bottom, 0, m_hWnd,
                                                NULL);
    ::DestroyMenu(hMenu);
    if (nChoice == 1)
        SetBrowserProgram(L"");
    else if (nChoice >= 2 && nChoice - 2 < programs.size())
        SetBrowserProgram(programs[nChoice - 2].second.c_str());
    return TBDDRET_DEFAULT;
}
