// The pane's other browsers: the user's choice among the host's tab browser, Internet Explorer,
// Firefox and the default browser, the button that hands the page to it, and new windows.
#include "BrowserTabParentView.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <PageHtml.h>

#include "BrowserTabPage.h"
#include "NewWindowCreateCheckDlg.h"
#include "PluginOption.h"

// Routes a URL from the pane to another browser and keeps the menu, tooltip and button icon in
// step with the user's choice. The choice is a number kept in m_pOption; ChosenBrowser reduces it
// to a browser that can be used now, looking afresh at the registry or the plugin manager instead
// of caching. OpenByChoice passes the URL to the opener for that result, and the openers filter it
// themselves before anything is launched. New-window events end in the same openers, or in a new
// tab. Launching and menu display go through the static function pointers, so new code should call
// those too.
CBrowserTabParentView::PFN_SHELLEXECUTE CBrowserTabParentView::s_pfnShellExecute = ::ShellExecuteW;
CBrowserTabParentView::PFN_TRACKPOPUPMENU CBrowserTabParentView::s_pfnTrackPopupMenu = ::TrackPopupMenu;
HKEY CBrowserTabParentView::s_hAppPathsRoot = HKEY_LOCAL_MACHINE;
LPCWSTR CBrowserTabParentView::s_pszAppPathsKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

namespace {

// The new-window flag (NWMF_USERINITED) that says the user asked for the window.
const DWORD kNewWindowUserInited = 0x2;

// Class id by which the plugin manager is asked for the host's tab browser, both when testing for
// it and when opening a URL in it.
const wchar_t kTabBrowserClsid[] = L"{D3FA4D1C-BA3E-4144-BFC6-ABA33072BDA9}";
// The command group of plugin commands (the identifier of the plugin interface).
const GUID kCGID_CorvanaPlugin = {0x40C083F1, 0x28D2, 0x429F, {0xA1, 0xE4, 0xFF, 0xAC, 0xB5, 0x9F, 0x13, 0x58}};

// These values are what the option stores, so renumbering them would change the meaning of a saved
// choice. The new-window dialog numbers its browsers differently: there 2 is the default browser,
// here it is Internet Explorer.
enum { kDefaultBrowser = 0, kHostBrowser = 1, kIEBrowser = 2, kFirefoxBrowser = 3 };

// Called once for each icon group in the module. Returning TRUE continues the enumeration, so a
// group that fails to load is skipped and the first one that loads ends the search with its handle
// in *phIcon.
BOOL CALLBACK LoadFirstIconProc(HMODULE hModule, LPCWSTR, LPWSTR lpszName, LONG_PTR lParam)
{
    HICON* phIcon = reinterpret_cast<HICON*>(lParam);
    *phIcon = (HICON)::LoadImageW(hModule, lpszName, IMAGE_ICON, 24, 24, 0);
    return *phIcon == NULL;  // go on until one loads
}

// Returns the first loadable 24x24 icon of an executable, or NULL, also when the path is empty or
// wrong. The caller owns the icon and must destroy it.
HICON LoadFirstIcon(LPCWSTR lpszPath)
{
    // Mapped as data only: the resources can be read without running any code of the other
    // program.
    HMODULE hModule = ::LoadLibraryExW(lpszPath, NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (hModule == NULL) return NULL;
    HICON hIcon = NULL;
    ::EnumResourceNamesW(hModule, RT_GROUP_ICON, LoadFirstIconProc, reinterpret_cast<LONG_PTR>(&hIcon));
    ::FreeLibrary(hModule);
    // The icon was loaded without LR_SHARED, so it is a separate copy and stays valid after the
    // module is freed.
    return hIcon;
}

// The other-browser button draws image 5, the sixth in the list. A list that still has five images
// gets it appended (index -1); on later calls the list has six and image 5 is replaced, so the
// list doesn't grow with each change of browser.
void PlaceOtherBrowserIcon(CBrowserToolBar* pBar, HICON hIcon)
{
    HIMAGELIST hList = (HIMAGELIST)pBar->SendMessage(TB_GETIMAGELIST, 0, 0);
    if (hList == NULL) return;
    if (::ImageList_GetImageCount(hList) == 5)
        ::ImageList_ReplaceIcon(hList, -1, hIcon);
    else
        ::ImageList_ReplaceIcon(hList, 5, hIcon);
    // Changing the image list doesn't repaint the bar, so the new icon is drawn at once here.
    pBar->RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

} // namespace

// ------------------------------------------------------------------------------------ choice

CString CBrowserTabParentView::GetBrowserExePath(bool bIE)
{
    // The path stays empty on every failure; callers take an empty result to mean that the browser
    // is not installed.
    CString strPath;
    HKEY hKey = NULL;
    if (::RegOpenKeyExW(s_hAppPathsRoot, s_pszAppPathsKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return strPath;
    HKEY hSub = NULL;
    if (::RegOpenKeyExW(hKey, bIE ? L"IEXPLORE.EXE" : L"firefox.exe", 0, KEY_READ, &hSub) == ERROR_SUCCESS)
    {
        WCHAR szPath[kBrowserPathChars] = {};
        // One character is held back from the size given to the registry. Registry strings may
        // lack their terminator, and the zeroed buffer then still ends the text: 520 characters
        // give room for 519. A longer value fails the query and leaves the path empty.
        DWORD cb = sizeof(szPath) - sizeof(WCHAR);
        DWORD dwType = 0;
        // The NULL value name reads the key's default value, which under App Paths holds the full
        // path of the executable.
        if (::RegQueryValueExW(hSub, NULL, NULL, &dwType, (LPBYTE)szPath, &cb) == ERROR_SUCCESS &&
            (dwType == REG_SZ || dwType == REG_EXPAND_SZ))
        {
            szPath[kBrowserPathChars - 1] = L'\0';
            strPath = szPath;
        }
        ::RegCloseKey(hSub);
    }
    ::RegCloseKey(hKey);
    return strPath;
}

// On success the caller owns the reference in *ppManager; on failure the function returns false,
// with no engine set as one of the cases.
bool CBrowserTabParentView::GetPluginManager(PluginManager** ppManager)
{
    *ppManager = NULL;
    if (m_spEngine == NULL) return false;
    CComPtr<EngineApi> spEngine;
    if (FAILED(m_spEngine->QueryInterface(__uuidof(EngineApi), (void**)&spEngine)) || spEngine == NULL) return false;
    return SUCCEEDED(spEngine->GetPluginManager(ppManager)) && *ppManager != NULL;
}

// True only when the plugin is both present and enabled. Any failure on the way counts as not
// available, so callers need no error handling of their own.
bool CBrowserTabParentView::IsHostBrowserAvailable()
{
    CLSID clsid;
    if (FAILED(::CLSIDFromString(const_cast<LPOLESTR>(kTabBrowserClsid), &clsid))) return false;
    CComPtr<PluginManager> spManager;
    if (!GetPluginManager(&spManager)) return false;
    CComPtr<IUnknown> spPlugin;
    if (FAILED(spManager->GetPlugin(clsid, &spPlugin)) || spPlugin == NULL) return false;
    VARIANT_BOOL bEnabled = VARIANT_FALSE;
    return SUCCEEDED(spManager->IsPluginEnabled(spPlugin, &bEnabled)) && bEnabled == VARIANT_TRUE;
}

// Turns the stored choice into one that works now, without changing the option. With 3 stored and
// no Firefox registered, for example, the result is 0, and it becomes 3 again once Firefox is
// back. Internet Explorer is returned unchecked; OpenInExternalBrowser reports it if its path is
// missing.
int CBrowserTabParentView::ChosenBrowser()
{
    int nChoice = m_pOption != nullptr ? m_pOption->GetSelectBrowser() : kDefaultBrowser;
    if (nChoice == kHostBrowser && IsHostBrowserAvailable()) return kHostBrowser;
    if (nChoice == kFirefoxBrowser && !GetBrowserExePath(false).IsEmpty()) return kFirefoxBrowser;
    if (nChoice == kIEBrowser) return kIEBrowser;
    return kDefaultBrowser;
}

int CBrowserTabParentView::CommandOfBrowser(int nBrowser)
{
    switch (nBrowser)
    {
    case kHostBrowser: return ID_OPEN_BY_HOST_BROWSER;
    case kFirefoxBrowser: return ID_OPEN_BY_FIREFOX;
    case kIEBrowser: return ID_OPEN_BY_IE;
    default: return ID_OPEN_BY_DEFAULT_BROWSER;
    }
}

// ------------------------------------------------------------------------------------ opening

void CBrowserTabParentView::ShowMessage(UINT nText, UINT nStyle)
{
    CString strText, strCaption;
    strText.LoadString(nText);
    strCaption.LoadString(IDS_ERROR_CAPTION);
    ::MessageBoxW(m_hWnd, strText, strCaption, nStyle);
}

bool CBrowserTabParentView::IsOutsideUrl(LPCWSTR lpszUrl)
{
    if (lpszUrl == NULL || !::PathIsURLW(lpszUrl) || ::_wcsnicmp(lpszUrl, L"http://", 7) != 0) return false;
    // A line end or other control character could make the receiving program read more than one URL.
    for (LPCWSTR p = lpszUrl; *p != L'\0'; ++p)
    {
        if (*p < 0x20 || *p == 0x7F) return false;
    }
    return true;
}

CString CBrowserTabParentView::QuoteArgument(LPCWSTR lpszUrl)
{
    CString strUrl(lpszUrl != NULL ? lpszUrl : L"");
    // A quote would end the argument early; in a URL it may stand escaped.
    strUrl.Replace(L"\"", L"%22");
    // Backslashes before the closing quote would escape it unless doubled.
    int nTrailing = 0;
    while (nTrailing < strUrl.GetLength() && strUrl[strUrl.GetLength() - 1 - nTrailing] == L'\\') ++nTrailing;
    CString strArg = L"\"" + strUrl;
    for (int i = 0; i < nTrailing; ++i) strArg += L'\\';
    strArg += L"\"";
    return strArg;
}

// Example: a b"c becomes a%20b%22c. Percent signs are left alone, so escapes already in the URL
// are not escaped twice.
CString CBrowserTabParentView::EscapeForShell(LPCWSTR lpszUrl)
{
    CString strUrl(lpszUrl != NULL ? lpszUrl : L"");
    strUrl.Replace(L"\"", L"%22");
    strUrl.Replace(L" ", L"%20");
    return strUrl;
}

bool CBrowserTabParentView::MayLeaveActivePage(LPCWSTR lpszUrl)
{
    CBrowserTabPage* pPage = GetActivePage();
    // Without an active page, or on an unrestricted one, every address passes, even a null one;
    // callers still rely on the openers' own checks.
    if (pPage == nullptr || !pPage->IsRestricted()) return true;
    return lpszUrl != NULL && !tolmarch::WebAddressOf(lpszUrl).IsEmpty();
}

void CBrowserTabParentView::OpenInDefaultBrowser(LPCWSTR lpszUrl)
{
    if (!IsOutsideUrl(lpszUrl)) return;
    // The URL itself is the file to open, so the shell picks the program registered for it. No
    // quoting is added here, unlike in OpenInExternalBrowser, where the URL is a parameter.
    s_pfnShellExecute(NULL, L"open", EscapeForShell(lpszUrl), NULL, NULL, SW_SHOWNORMAL);
}

void CBrowserTabParentView::OpenInExternalBrowser(LPCWSTR lpszUrl, bool bIE)
{
    CString strExe = GetBrowserExePath(bIE);
    if (strExe.IsEmpty())
    {
        ShowMessage(IDS_BROWSER_MISSING, MB_ICONEXCLAMATION);
        return;
    }
    if (!IsOutsideUrl(lpszUrl)) return;
    s_pfnShellExecute(NULL, L"open", strExe, QuoteArgument(lpszUrl), NULL, SW_SHOWNORMAL);
}

void CBrowserTabParentView::OpenInHostBrowser(LPCWSTR lpszUrl)
{
    // The tab browser runs what it is given without the item page's restrictions: only web
    // addresses go there, as to every other browser.
    const CString strUrl = lpszUrl != NULL ? tolmarch::WebAddressOf(lpszUrl) : CString();
    if (strUrl.IsEmpty()) return;
    // When the plugin is missing or disabled the user is told first and the page then goes to the
    // default browser, which applies its own URL check.
    if (!IsHostBrowserAvailable())
    {
        ShowMessage(IDS_HOST_BROWSER_MISSING, MB_ICONINFORMATION);
        OpenInDefaultBrowser(strUrl);
        return;
    }
    CString strCommand;
    // The plugin takes one string: the word open, a comma, then the address.
    strCommand.Format(L"open,%s", strUrl.GetString());
    CLSID clsid;
    if (FAILED(::CLSIDFromString(const_cast<LPOLESTR>(kTabBrowserClsid), &clsid))) return;
    CComPtr<PluginManager> spManager;
    if (!GetPluginManager(&spManager)) return;
    CComPtr<IUnknown> spPlugin;
    if (FAILED(spManager->GetPlugin(clsid, &spPlugin)) || spPlugin == NULL) return;
    VARIANT_BOOL bEnabled = VARIANT_FALSE;
    if (FAILED(spManager->IsPluginEnabled(spPlugin, &bEnabled)) || bEnabled != VARIANT_TRUE) return;
    CComQIPtr<IOleCommandTarget> spTarget(spPlugin);
    if (spTarget == NULL) return;
    VARIANT varIn;
    ::VariantInit(&varIn);
    // The variant owns the string from here on, and VariantClear frees it after the call; freeing
    // it separately would release it twice.
    varIn.vt = VT_BSTR;
    varIn.bstrVal = ::SysAllocString(strCommand);
    spTarget->Exec(&kCGID_CorvanaPlugin, 1, 0, &varIn, NULL);
    ::VariantClear(&varIn);
}

void CBrowserTabParentView::OpenByChoice(LPCWSTR lpszUrl)
{
    if (m_pOption == nullptr)
    {
        OpenInDefaultBrowser(lpszUrl);
        return;
    }
    switch (ChosenBrowser())
    {
    case kHostBrowser: OpenInHostBrowser(lpszUrl); break;
    case kFirefoxBrowser: OpenInExternalBrowser(lpszUrl, false); break;
    case kIEBrowser: OpenInExternalBrowser(lpszUrl, true); break;
    default: OpenInDefaultBrowser(lpszUrl); break;
    }
}

// ------------------------------------------------------------------------------------ commands

void CBrowserTabParentView::SelectBrowser(int nCommand, int nChoice)
{
    // The choice lives only in the option object, so without one the command does nothing.
    if (m_pOption == nullptr) return;
    if (nCommand == ID_OPEN_BY_FIREFOX && GetBrowserExePath(false).IsEmpty())
    {
        ShowMessage(IDS_FIREFOX_MISSING, MB_ICONEXCLAMATION);
        return;
    }
    // Must come before the icon update, which reads the choice back through ChosenBrowser.
    m_pOption->SetSelectBrowser(nChoice);
    UpdateOtherBrowserIcon();
    if (m_pFrame != nullptr)
    {
        static const int commands[] = {ID_OPEN_BY_FIREFOX, ID_OPEN_BY_IE, ID_OPEN_BY_DEFAULT_BROWSER,
                                       ID_OPEN_BY_HOST_BROWSER};
        // The four commands act as a radio group: the chosen one is checked and the others are
        // cleared.
        for (int id : commands) m_pFrame->SetCommandCheck(id, id == nCommand);
    }
}

LRESULT CBrowserTabParentView::OnSelectHostBrowser(WORD, WORD, HWND, BOOL&)
{
    SelectBrowser(ID_OPEN_BY_HOST_BROWSER, kHostBrowser);
    return 0;
}

LRESULT CBrowserTabParentView::OnSelectDefaultBrowser(WORD, WORD, HWND, BOOL&)
{
    SelectBrowser(ID_OPEN_BY_DEFAULT_BROWSER, kDefaultBrowser);
    return 0;
}

LRESULT CBrowserTabParentView::OnSelectIEBrowser(WORD, WORD, HWND, BOOL&)
{
    SelectBrowser(ID_OPEN_BY_IE, kIEBrowser);
    return 0;
}

LRESULT CBrowserTabParentView::OnSelectFirefoxBrowser(WORD, WORD, HWND, BOOL&)
{
    SelectBrowser(ID_OPEN_BY_FIREFOX, kFirefoxBrowser);
    return 0;
}

LRESULT CBrowserTabParentView::OnViewByOtherBrowser(WORD, WORD, HWND, BOOL&)
{
    if (m_spBrowser == NULL) return 0;
    CComBSTR bstrUrl;
    if (FAILED(m_spBrowser->get_LocationURL(&bstrUrl)) || bstrUrl.m_str == NULL) return 0;
    CString strUrl(bstrUrl.m_str);
    // A file address is a generated item page on this machine and of no use to another browser.
    // The active page looks up the feed item's link for it and that is opened instead; a file that
    // isn't a known item page is not handed on.
    if (::_wcsnicmp(strUrl, L"file://", 7) == 0)
    {
        CBrowserTabPage* pPage = GetActivePage();
        if (pPage == nullptr) return 0;
        CString strLink;
        if (!pPage->FindItemPage(strUrl, &strLink, NULL)) return 0;
        strUrl = strLink;
    }
    OpenByChoice(strUrl);
    return 0;
}

// ------------------------------------------------------------------------------------ bar buttons

void CBrowserTabParentView::ShowOtherBrowserMenu(int x, int y, HWND)
{
    if (m_hMenu == NULL) return;
    HMENU hPopup = ::GetSubMenu(m_hMenu, 0);
    if (hPopup == NULL) return;
    const bool bHost = IsHostBrowserAvailable();
    const bool bFirefox = !GetBrowserExePath(false).IsEmpty();
    ::EnableMenuItem(hPopup, ID_OPEN_BY_HOST_BROWSER, MF_BYCOMMAND | (bHost ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(hPopup, ID_OPEN_BY_FIREFOX, MF_BYCOMMAND | (bFirefox ? MF_ENABLED : MF_GRAYED));
    // The tick shows the browser that would be used now, not the stored number, so it falls on the
    // default browser when the stored one can't be used.
    const int nChecked = CommandOfBrowser(ChosenBrowser());
    static const int commands[] = {ID_OPEN_BY_HOST_BROWSER, ID_OPEN_BY_DEFAULT_BROWSER, ID_OPEN_BY_IE,
                                   ID_OPEN_BY_FIREFOX};
    for (int id : commands)
        ::CheckMenuItem(hPopup, id, MF_BYCOMMAND | (id == nChecked ? MF_CHECKED : MF_UNCHECKED));
    // Without TPM_RETURNCMD the pick arrives as a WM_COMMAND at the pane, where the OnSelect
    // handlers take it.
    s_pfnTrackPopupMenu(hPopup, 0, x, y, 0, m_hWnd, NULL);
}

LRESULT CBrowserTabParentView::OnToolBarDropDown(int, LPNMHDR pnmh, BOOL&)
{
    NMTOOLBARW* pnmtb = reinterpret_cast<NMTOOLBARW*>(pnmh);
    // The menu hangs from the button's lower left corner. rcButton is in the bar's client
    // coordinates, so the point is converted for the menus that need a screen position.
    POINT pt = {pnmtb->rcButton.left, pnmtb->rcButton.bottom};
    ::ClientToScreen(pnmh->hwndFrom, &pt);
    switch (pnmtb->iItem)
    {
    case ID_SUBSCRIBE_FEED:
    {
        CBrowserTabPage* pPage = GetActivePage();
        if (pPage == nullptr || !pPage->HasFeeds()) return TBDDRET_NODEFAULT;
        pPage->ShowFeedMenu(pt.x, pt.y, TRUE);
        return TBDDRET_DEFAULT;
    }
    case ID_VIEW_IN_OTHER_BROWSER:
        ShowOtherBrowserMenu(pt.x, pt.y, pnmh->hwndFrom);
        return TBDDRET_DEFAULT;
    case IDC_PVTAB_CLIP:
        // Unlike the other two menus, this one gets the bar's client coordinates, together with
        // the bar's window.
        ShowClipMenu(pnmtb->rcButton.left, pnmtb->rcButton.bottom, pnmh->hwndFrom);
        return TBDDRET_DEFAULT;
    }
    return TBDDRET_NODEFAULT;
}

LRESULT CBrowserTabParentView::OnToolTipText(int, LPNMHDR pnmh, BOOL& bHandled)
{
    NMTTDISPINFOW* pInfo = reinterpret_cast<NMTTDISPINFOW*>(pnmh);
    UINT nText;
    if (pnmh->idFrom == ID_SUBSCRIBE_FEED)
    {
        // The feed button counts as enabled if it is so on either bar; the linked bar is asked
        // only when the pane's own says no.
        bool bEnabled = m_toolBar.IsWindow() && m_toolBar.SendMessage(TB_ISBUTTONENABLED, ID_SUBSCRIBE_FEED, 0);
        if (!bEnabled && m_pLinkedToolBar != nullptr && m_pLinkedToolBar->IsWindow())
            bEnabled = m_pLinkedToolBar->SendMessage(TB_ISBUTTONENABLED, ID_SUBSCRIBE_FEED, 0) != 0;
        nText = bEnabled ? ID_SUBSCRIBE_FEED : IDS_FEED_NOT_FOUND;
    }
    else if (pnmh->idFrom == ID_VIEW_IN_OTHER_BROWSER)
        nText = CommandOfBrowser(ChosenBrowser());
    else
    {
        // Leaves the other buttons' tooltips to the handlers further along the message map.
        bHandled = FALSE;
        return 0;
    }
    // The text is given as a string resource id together with its module, and the tooltip control
    // loads it. The command ids therefore double as string ids.
    pInfo->lpszText = MAKEINTRESOURCEW(nText);
    pInfo->hinst = ATL::_AtlBaseModule.GetResourceInstance();
    return 0;
}

void CBrowserTabParentView::UpdateOtherBrowserIcon()
{
    if (m_pOption == nullptr) return;
    // Both bars must have a window and an image list, or neither is changed, so that they don't
    // show different icons. A call made before that has no effect and has to be repeated once both
    // are ready.
    if (!m_toolBar.IsWindow() || m_toolBar.SendMessage(TB_GETIMAGELIST, 0, 0) == 0) return;
    if (m_pLinkedToolBar == nullptr || !m_pLinkedToolBar->IsWindow() ||
        m_pLinkedToolBar->SendMessage(TB_GETIMAGELIST, 0, 0) == 0)
        return;
    HICON hIcon = NULL;
    switch (ChosenBrowser())
    {
    case kHostBrowser:
        hIcon = (HICON)::LoadImageW(ATL::_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDI_HOST_BROWSER),
                                    IMAGE_ICON, 24, 24, 0);
        break;
    case kFirefoxBrowser: hIcon = LoadFirstIcon(GetBrowserExePath(false)); break;
    case kIEBrowser: hIcon = LoadFirstIcon(GetBrowserExePath(true)); break;
    default:
        hIcon = (HICON)::LoadImageW(ATL::_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDI_OTHER_BROWSER_ICON),
                                    IMAGE_ICON, 24, 24, 0);
        break;
    }
    // If no icon loads, the bars keep the one they have.
    if (hIcon == NULL) return;
    // The image lists copy the icon, so one handle serves both bars and is destroyed afterwards.
    PlaceOtherBrowserIcon(&m_toolBar, hIcon);
    PlaceOtherBrowserIcon(m_pLinkedToolBar, hIcon);
    ::DestroyIcon(hIcon);
}

// ------------------------------------------------------------------------------------ new windows

void __stdcall CBrowserTabParentView::OnNewWindow3(IDispatch**, VARIANT_BOOL* pbCancel, DWORD dwFlags, BSTR,
                                                   BSTR bstrUrl)
{
    // A page closed meanwhile (the dialog and the new tab run the thread's messages) is deleted
    // only once this event is over.
    ++m_eventDepth;
    // Lowers the depth on every return path; a missed decrement would make the pane think an event
    // is still under way and hold back its closed pages.
    struct Over
    {
        int& depth;
        ~Over() { --depth; }
    } over{m_eventDepth};
    // Cancelled before anything else, so the control opens no window of its own whichever way the
    // handler returns.
    if (pbCancel != NULL) *pbCancel = VARIANT_TRUE;
    CBrowserTabPage* pPage = GetActivePage();
    if (pPage != nullptr) pPage->ClearCtrlDown();
    // Only a window the user asked for goes anywhere: a page that opens one by itself gets none.
    if ((dwFlags & kNewWindowUserInited) == 0) return;
    CString strUrl(bstrUrl != NULL ? bstrUrl : L"");
    // Tested before the dialog or any opener, so a restricted page's limit covers every
    // destination below, the new tab included.
    if (!MayLeaveActivePage(strUrl)) return;
    // With the dialog switched off the stored browser choice decides, and no new tab is opened
    // here.
    if (m_pOption != nullptr && m_pOption->GetNoNewWindowDialog())
    {
        OpenByChoice(strUrl);
        return;
    }
    CNewWindowCreateCheckDlg dlg;
    dlg.SetAlways(false);
    dlg.SetUrl(strUrl);
    INT_PTR nResult = dlg.DoModal(::GetActiveWindow());
    if (m_pOption != nullptr) m_pOption->SetNoNewWindowDialog(dlg.GetAlways() ? TRUE : FALSE);
    if (nResult != IDOK) return;
    // These are the dialog's own numbers, not those of the enum above: 2 is the default browser
    // and 3 Internet Explorer. Any other value opens a tab in this pane.
    switch (dlg.GetSelectedBrowser())
    {
    case 1: OpenInHostBrowser(strUrl); break;
    case 2: OpenInDefaultBrowser(strUrl); break;
    case 3: OpenInExternalBrowser(strUrl, true); break;
    case 4: OpenInExternalBrowser(strUrl, false); break;
    default: OpenInNewTab(strUrl); break;
    }
}
