/*
 * Sets up and runs the window around a hosted web browser, with a category list, a menu button, a
 * marquee, a tooltip and the activity animation as its other children. OnCreate makes the children
 * without a size, OnSize lays them out according to the view flags, and OnDestroy takes them down
 * in an order that cuts the browser's events before it quits. Base address, cache folder and
 * cipher key are shared with background workers, so their setters stop those workers, change the
 * value and start again what was wanted. The rest is theme drawing with a fallback to the system's
 * own, and upkeep of the files in the cache folder.
 */
#include "Trellin.h"
#include "KeyInput.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <wininet.h>
#include <atlconv.h>

#include <algorithm>
#include <vector>

namespace tolmarch {
namespace trellin {

namespace {

// The position is the key used with GetUIString. This table and the Japanese one must keep the
// same order and length, as FillUIStrings copies 11 entries from either.
const wchar_t* const kEnglish[] = {
    L"Page load error.",
    L"&Prev scene",
    L"&Next scene",
    L"Quality",
    L"Hi",
    L"Standard",
    L"Low(Not Fade In/Out)",
    L"Scroll",
    L"Default",
    L"No scroll",
    L"No scroll(Fade In/Out)",
};

const wchar_t* const kJapanese[] = {
    L"ページ情報の読み込みに失敗しました。",
    L"前のシーン(&P)",
    L"次のシーン(&N)",
    L"画質",
    L"高",
    L"標準",
    L"低(フェードイン・アウトなし)",
    L"スクロール",
    L"ページ指定に従う(デフォルト)",
    L"スクロールしない",
    L"スクロールしない(フェードイン・アウトあり)",
};

// The theme library, bound by name when first asked: older systems have none.
struct ThemeApi
{
    typedef BOOL(WINAPI* BoolProc)();
    typedef HTHEME(WINAPI* OpenProc)(HWND, LPCWSTR);
    typedef HRESULT(WINAPI* CloseProc)(HTHEME);
    typedef HRESULT(WINAPI* DrawProc)(HTHEME, HDC, int, int, const RECT*, const RECT*);
    typedef HRESULT(WINAPI* DrawExProc)(HTHEME, HDC, int, int, const RECT*, const DTBGOPTS*);

    // Each pointer stays NULL when the library or the function is missing, so callers test the
    // ones they need before use.
    BoolProc pfnIsThemeActive = NULL;
    BoolProc pfnIsAppThemed = NULL;
    OpenProc pfnOpen = NULL;
    CloseProc pfnClose = NULL;
    DrawProc pfnDraw = NULL;
    DrawExProc pfnDrawEx = NULL;

    static const ThemeApi& Get()
    {
        // Built on the first call and kept for the rest of the process. The library isn't freed
        // either, because the pointers lead into it.
        static ThemeApi api;
        return api;
    }

private:
    ThemeApi()
    {
        HMODULE hTheme = ::LoadLibraryW(L"uxtheme.dll");
        if (!hTheme)
            return;
        pfnIsThemeActive = (BoolProc)::GetProcAddress(hTheme, "IsThemeActive");
        pfnIsAppThemed = (BoolProc)::GetProcAddress(hTheme, "IsAppThemed");
        pfnOpen = (OpenProc)::GetProcAddress(hTheme, "OpenThemeData");
        pfnClose = (CloseProc)::GetProcAddress(hTheme, "CloseThemeData");
        pfnDraw = (DrawProc)::GetProcAddress(hTheme, "DrawThemeBackground");
        // Looked up by ordinal instead of by name, which is why MAKEINTRESOURCEA wraps the number.
        pfnDrawEx = (DrawExProc)::GetProcAddress(hTheme, MAKEINTRESOURCEA(47));
    }
};

// GetTempPathW returns the length without the terminator when the path fits, and the size it needs
// when it doesn't. A result of 600 against the 512 buffer therefore leads to a second call with
// 601. A result of 0 is a failure and gives an empty string.
CString TempFolder()
{
    std::vector<wchar_t> buffer(512);
    DWORD cch = ::GetTempPathW((DWORD)buffer.size(), &buffer[0]);
    if (cch >= buffer.size())
    {
        buffer.resize(cch + 1);
        cch = ::GetTempPathW((DWORD)buffer.size(), &buffer[0]);
    }
    return cch ? CString(&buffer[0]) : CString();
}

} // namespace

// Describes the parameters of the browser event for ATL's event sink, which uses them to call the
// handler. Count, order and types must match the handler's signature; the last one is the
// by-reference BOOL through which a navigation is cancelled.
_ATL_FUNC_INFO CTrellin::s_beforeNavigate2Info = {
    CC_STDCALL, VT_EMPTY, 7,
    {VT_DISPATCH, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT,
     VT_BYREF | VT_VARIANT, VT_BYREF | VT_BOOL}};
_ATL_FUNC_INFO CTrellin::s_documentCompleteInfo = {CC_STDCALL, VT_EMPTY, 2, {VT_DISPATCH, VT_BYREF | VT_VARIANT}};

// Leaves the object usable before a window exists: cache folder, texts and lockdown state are set
// here, the children in OnCreate. The current category starts at -1, for which GetCategory returns
// NULL.
CTrellin::CTrellin()
    : m_nCurrentCategory(-1), m_dwViewFlags(0), m_uiHandler(this), m_nQuality(0), m_nScrollMode(-1),
      m_bScrollFade(FALSE), m_bEncodingMenu(FALSE), m_bLockedDown(FALSE), m_pCurrentPage(NULL), m_nFrame(2),
      m_button(L"Button", this, 2), m_bCacheEnabled(TRUE), m_bKeywordFromMeta(TRUE), m_bKeywordFromLocation(TRUE),
      m_pCipherKey(NULL), m_cbCipherKey(0), m_dwRefreshDelay(0), m_hEncodingMenu(NULL)
{
    m_pendingMenu = PendingMenu();
    m_categories.reserve(8);
    SetCacheFolder(TempFolder());
    FillUIStrings(LANGIDFROMLCID(::GetUserDefaultLCID()));
    // Registers the window class ATL uses to host ActiveX controls, which must be done before such
    // a host is created.
    AtlAxWinInit();
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&icc);

    wchar_t szPath[MAX_PATH] = {};
    ::GetModuleFileNameW(NULL, szPath, MAX_PATH);
    // Lockdown is recorded per program under its bare file name, so the folder is cut off; without
    // a backslash the whole string is used.
    const wchar_t* pszName = wcsrchr(szPath, L'\\');
    m_bLockedDown = ReadLockdown(HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, pszName ? pszName + 1 : szPath);
}

CTrellin::~CTrellin()
{
    if (m_bCacheEnabled && !m_cache.GetIndexPath().IsEmpty())
        m_cache.Compact();
    m_ownPage.SetRunning(FALSE);
    // The own page's worker holds this window as its owner: it ends before the window goes.
    m_ownPage.StopRefresh();
    // A hook still below another procedure of a window that outlives this object is left to that
    // window: it passes messages on and reaches nothing of this object.
    UnhookFlashWindows(m_flashHooks);
    m_strandedFlashHooks.clear();
    DeleteCategories(m_categories);
    m_spTargetBrowser.Release();
    // The key is freed after the own page's worker has been stopped above, because workers read it
    // while they load.
    delete[] m_pCipherKey;
    m_pCipherKey = NULL;
    m_cbCipherKey = 0;
}

// Only the exact language id 0x0411 (Japanese, Japan) selects the Japanese table; others get
// English. Keys 0 to 10 are overwritten, including texts set earlier with SetUIString.
void CTrellin::FillUIStrings(LANGID langId)
{
    const bool bJapanese = langId == 0x0411;
    for (int i = 0; i < 11; i++)
        m_uiStrings[i] = bJapanese ? kJapanese[i] : kEnglish[i];
}

// Answers FALSE when the machine has no lockdown key for zone 0. Otherwise the DWORD stored under
// the program's name decides, and it counts as 1 when absent: a stored 0 gives FALSE, while a
// missing value or one of another type gives TRUE.
BOOL CTrellin::ReadLockdown(HKEY hMachine, HKEY hUser, LPCWSTR pszExeName)
{
    HKEY hZone = NULL;
    if (::RegOpenKeyExW(hMachine, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Lockdown_Zones\\0",
                        0, KEY_READ, &hZone) != ERROR_SUCCESS)
        return FALSE;
    ::RegCloseKey(hZone);
    DWORD dwValue = 1;
    HKEY hFeature = NULL;
    // The user's key comes first; the machine's is opened only when the user's can't be.
    if (::RegOpenKeyExW(hUser,
                        L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_LOCALMACHINE_LOCKDOWN",
                        0, KEY_READ, &hFeature) != ERROR_SUCCESS &&
        ::RegOpenKeyExW(hMachine,
                        L"SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_LOCALMACHINE_LOCKDOWN",
                        0, KEY_READ, &hFeature) != ERROR_SUCCESS)
        hFeature = NULL;
    if (hFeature)
    {
        DWORD dwType = 0, dwData = 0, cb = sizeof(dwData);
        if (::RegQueryValueExW(hFeature, pszExeName, NULL, &dwType, (BYTE*)&dwData, &cb) == ERROR_SUCCESS &&
            dwType == REG_DWORD && cb == sizeof(DWORD))
            dwValue = dwData;
        ::RegCloseKey(hFeature);
    }
    return dwValue == 1;
}

// ---------------------------------------------------------------------------------------- accessors

std::vector<CPageBase*> CTrellin::StopCacheWorkers(bool& bSearchStopped)
{
    std::vector<CPageBase*> pages;
    bSearchStopped = false;
    auto stop = [&pages](CPageBase* pPage) {
        // A thread id of 0 means the page has no worker, so there is nothing to stop or to restart
        // later.
        if (!pPage || pPage->GetThreadId() == 0)
            return;
        // A page the window was already letting go is not started again.
        const bool bWanted = pPage->IsRunning() != FALSE;
        pPage->StopRefresh();
        if (bWanted)
            pages.push_back(pPage);
    };
    for (CCategory* pCategory : m_categories)
    {
        stop(pCategory->GetPage());
        CURLInfo* pInfo = pCategory->GetURLInfo();
        if (pInfo->GetList().IsSearching())
        {
            pInfo->StopSearch();
            // Searches are stopped in all categories, but only the current one's is reported,
            // because the restart goes through NavigateByKeywords, which is called without naming
            // a category.
            if (pCategory == GetCurrentCategory())
                bSearchStopped = true;
        }
    }
    stop(&m_ownPage);
    return pages;
}

void CTrellin::RestartCacheWorkers(const std::vector<CPageBase*>& pages, bool bSearchStopped)
{
    for (CPageBase* pPage : pages)
        pPage->StartRefresh(this);
    if (bSearchStopped)
        NavigateByKeywords(NULL);
}

// The cache's owner follows the base address, and both change while no worker is running, so a
// worker doesn't meet the new address with the old owner. NULL is refused before anything is
// stopped.
BOOL CTrellin::SetBaseURL(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    bool bSearchStopped = false;
    const std::vector<CPageBase*> pages = StopCacheWorkers(bSearchStopped);
    m_strBaseURL = psz;
    m_cache.SetOwner(psz);
    RestartCacheWorkers(pages, bSearchStopped);
    return TRUE;
}

// Workers stop first, then the pages forget their scene files, then folder and index move
// together. Old files are cleared from the new folder before the index there is put to use.
BOOL CTrellin::SetCacheFolder(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    bool bSearchStopped = false;
    const std::vector<CPageBase*> pages = StopCacheWorkers(bSearchStopped);
    // A page's scene file lies in the cache folder: the next load makes a new one in the new folder.
    for (CCategory* pCategory : m_categories)
        if (pCategory->GetPage())
            pCategory->GetPage()->SetFileName(L"");
    m_ownPage.SetFileName(L"");
    m_strCacheFolder = psz;
    // The age is in seconds, so 86400 keeps the files of the last day.
    DeleteExpiredFiles(psz, L"trl*.tmp", 86400);
    DeleteExpiredFiles(psz, L"Trl*.dat", 86400);
    CString strIndex = m_strCacheFolder;
    if (!strIndex.IsEmpty() && strIndex[strIndex.GetLength() - 1] != L'\\')
        strIndex += L"\\";
    // The index name starts with "Tre" and so isn't matched by the "Trl*.dat" pattern of the
    // cleanup above; it survives however old it is.
    strIndex += L"Trelln.dat";
    m_cache.SetIndexPath(strIndex);
    RestartCacheWorkers(pages, bSearchStopped);
    return TRUE;
}

BOOL CTrellin::SetUserText(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strUserText = psz;
    return TRUE;
}

// NULL clears the agent string here, unlike SetUserText, which refuses NULL and keeps the old
// text.
BOOL CTrellin::SetUserAgent(LPCWSTR psz)
{
    m_strUserAgent = psz ? psz : L"";
    return TRUE;
}

BOOL CTrellin::SetUserAgent(LPCSTR psz)
{
    // Narrow text is read in the system's ANSI code page.
    m_strUserAgent = psz ? CString(CA2W(psz, CP_ACP)) : CString();
    return TRUE;
}

CString CTrellin::GetUIString(int nKey) const
{
    // Uses find because operator[] would insert an empty entry for an unknown key and isn't
    // available in a const method. Unknown keys give an empty string.
    std::map<int, CString>::const_iterator it = m_uiStrings.find(nKey);
    return it == m_uiStrings.end() ? CString() : it->second;
}

BOOL CTrellin::SetUIString(int nKey, LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_uiStrings[nKey] = psz;
    return TRUE;
}

// Returns the window's own buffer, not a copy: the caller must not free it, and the pointer is
// void after the next SetCipherKey. Without a key the result is NULL with length 0.
const BYTE* CTrellin::GetCipherKey(DWORD* pcbKey) const
{
    if (pcbKey)
        *pcbKey = m_cbCipherKey;
    return m_pCipherKey;
}

HRESULT CTrellin::GetCipherKey(const BYTE** ppKey, DWORD* pcbKey) const
{
    if (ppKey)
        *ppKey = m_pCipherKey;
    if (pcbKey)
        *pcbKey = m_cbCipherKey;
    return S_OK;
}

// Copies the key, so the caller keeps its own buffer. NULL or a length of 0 removes the key.
HRESULT CTrellin::SetCipherKey(const BYTE* pKey, DWORD cbKey)
{
    // The keyword workers read the key while they load and cache includes: they end first.
    bool bSearchStopped = false;
    const std::vector<CPageBase*> pages = StopCacheWorkers(bSearchStopped);
    delete[] m_pCipherKey;
    m_pCipherKey = NULL;
    m_cbCipherKey = 0;
    HRESULT hr = S_OK;
    if (pKey && cbKey != 0)
    {
        // Without memory the window is left with no key and length 0, as the old one is already
        // gone. The nothrow form lets the code run on to the restart of the workers.
        m_pCipherKey = new (std::nothrow) BYTE[cbKey];
        if (m_pCipherKey)
        {
            memcpy(m_pCipherKey, pKey, cbKey);
            m_cbCipherKey = cbKey;
        }
        else
            hr = E_OUTOFMEMORY;
    }
    RestartCacheWorkers(pages, bSearchStopped);
    return hr;
}

CCategory* CTrellin::GetCategory(int nIndex) const
{
    // Accepts indexes from 0 up to the size less one; others give NULL, including the -1 that
    // stands for no current category.
    return nIndex >= 0 && nIndex < (int)m_categories.size() ? m_categories[nIndex] : NULL;
}

CCategory* CTrellin::GetCurrentCategory() const
{
    return GetCategory(m_nCurrentCategory);
}

void CTrellin::SetInputObjectSite(IUnknown* pObject, IInputObjectSite* pSite)
{
    m_spInputObject = pObject;
    m_spInputObjectSite = pSite;
}

// Adds a reference for the caller, who must release it. The call goes through the raw pointer
// because CComPtr's arrow operator hides AddRef. Returns NULL before creation and after
// destruction.
IWebBrowser2* CTrellin::GetBrowser() const
{
    if (m_spBrowser)
        m_spBrowser.p->AddRef();
    return m_spBrowser;
}

CString CTrellin::CombineURL(LPCWSTR pszURL) const
{
    CString strOut;
    CombineURL(strOut, pszURL);
    return strOut;
}

// Resolves an address against the base. NULL gives an empty result and FALSE; without a base the
// address is passed through with TRUE. If combining fails, strOut still gets the address as given,
// but the result is FALSE.
BOOL CTrellin::CombineURL(CString& strOut, LPCWSTR pszRelative) const
{
    strOut.Empty();
    if (!pszRelative)
        return FALSE;
    if (m_strBaseURL.IsEmpty())
    {
        strOut = pszRelative;
        return TRUE;
    }
    // A first guess in characters: a base of 30 and a relative part of 10 give 56. Escaping can
    // make the result longer, and then the call reports the size it needs in cch and is repeated
    // once.
    DWORD cch = (DWORD)(m_strBaseURL.GetLength() + wcslen(pszRelative) + 16);
    std::vector<wchar_t> buffer(cch);
    if (!::InternetCombineUrlW(m_strBaseURL, pszRelative, &buffer[0], &cch, 0))
    {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        {
            strOut = pszRelative;
            return FALSE;
        }
        buffer.resize(cch + 1);
        cch = (DWORD)buffer.size();
        if (!::InternetCombineUrlW(m_strBaseURL, pszRelative, &buffer[0], &cch, 0))
        {
            strOut = pszRelative;
            return FALSE;
        }
    }
    strOut = &buffer[0];
    return TRUE;
}

// ------------------------------------------------------------------------------------------- files

int CTrellin::DeleteExpiredFiles(LPCWSTR pszFolder, LPCWSTR pszPattern, int nAge)
{
    if (!pszFolder || !pszPattern)
        return 0;
    FILETIME ftNow = {};
    ::GetSystemTimeAsFileTime(&ftNow);
    ULARGE_INTEGER limit;
    limit.LowPart = ftNow.dwLowDateTime;
    limit.HighPart = ftNow.dwHighDateTime;
    // File times count units of 100 nanoseconds, ten million to a second, so a day of 86400
    // seconds is 864000000000 units.
    limit.QuadPart -= (ULONGLONG)nAge * 10000000ULL;
    CString strFolder(pszFolder);
    const bool bSlash = !strFolder.IsEmpty() && strFolder[strFolder.GetLength() - 1] == L'\\';
    CString strSearch;
    strSearch.Format(bSlash ? L"%s%s" : L"%s\\%s", pszFolder, pszPattern);
    WIN32_FIND_DATAW fd = {};
    HANDLE hFind = ::FindFirstFileW(strSearch, &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return 0;
    do
    {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        ULARGE_INTEGER written;
        written.LowPart = fd.ftLastWriteTime.dwLowDateTime;
        written.HighPart = fd.ftLastWriteTime.dwHighDateTime;
        if (written.QuadPart < limit.QuadPart || (fd.nFileSizeLow == 0 && fd.nFileSizeHigh == 0))
        {
            CString strFile;
            strFile.Format(bSlash ? L"%s%s" : L"%s\\%s", pszFolder, fd.cFileName);
            ::DeleteFileW(strFile);
        }
    } while (::FindNextFileW(hFind, &fd));
    ::FindClose(hFind);
    return 0;
}

// Deletes the cached files at any age and then the index, which needs a call of its own because
// "Trl*.dat" doesn't match its name. TRUE means that a folder was given; single failed deletions
// aren't reported.
BOOL CTrellin::ClearCache(LPCWSTR pszFolder)
{
    if (!pszFolder)
        return FALSE;
    CString strFolder(pszFolder);
    if (!strFolder.IsEmpty() && strFolder[strFolder.GetLength() - 1] != L'\\')
        strFolder += L"\\";
    WIN32_FIND_DATAW fd = {};
    HANDLE hFind = ::FindFirstFileW(strFolder + L"Trl*.dat", &fd);
    if (hFind != INVALID_HANDLE_VALUE)
    {
        do
        {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                ::DeleteFileW(strFolder + fd.cFileName);
        } while (::FindNextFileW(hFind, &fd));
        ::FindClose(hFind);
    }
    ::DeleteFileW(strFolder + L"Trelln.dat");
    return TRUE;
}

BOOL CTrellin::IsVisualThemeActive()
{
    OSVERSIONINFOW vi = {sizeof(vi)};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ::GetVersionExW(&vi);
#pragma GCC diagnostic pop
    // Visual themes arrived with Windows 5.1, so 5.0 and older are turned away before the theme
    // library is loaded.
    if (vi.dwMajorVersion < 5 || (vi.dwMajorVersion == 5 && vi.dwMinorVersion < 1))
        return FALSE;
    const ThemeApi& api = ThemeApi::Get();
    // Both answers are needed: themes must be switched on in the system and applied to this
    // program.
    return api.pfnIsThemeActive && api.pfnIsAppThemed && api.pfnIsThemeActive() && api.pfnIsAppThemed();
}

// ---------------------------------------------------------------------------------------- creation

LRESULT CTrellin::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    // The children start without a size; OnSize places them once the window gets its dimensions.
    RECT rcZero = {0, 0, 0, 0};
    m_throbber.Create(m_hWnd, rcZero, L"Anime", WS_CHILD, WS_EX_TOPMOST, 0U);

    DWORD dwStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    DWORD dwExStyle = 0;
    // Frame 1 is a thin border and frame 2, the initial value, a sunken edge. The marquee below
    // gets the same styles, so the two look alike in the same place.
    if (m_nFrame == 1)
        dwStyle |= WS_BORDER;
    else if (m_nFrame == 2)
        dwExStyle |= WS_EX_CLIENTEDGE;
    m_host.Create(m_hWnd, rcZero, L"about:blank", dwStyle, dwExStyle, (UINT)IDC_BROWSER);
    if (m_host.IsWindow())
    {
        CComPtr<IWebBrowser2> spBrowser;
        if (SUCCEEDED(m_host.QueryControl(IID_IWebBrowser2, (void**)&spBrowser)) && spBrowser)
        {
            m_spBrowser = spBrowser;
            // Connects the browser's events to this object. OnDestroy undoes this before it
            // releases the browser.
            DispEventAdvise(m_spBrowser);
            m_spBrowser->put_Silent(VARIANT_TRUE);
        }
        m_host.SetExternalUIHandler(&m_uiHandler);
    }

    // For a drop-down list the height includes the opened list, hence 400. The width of 100 is the
    // space OnSize leaves free on the left.
    RECT rcCombo = {0, 0, 100, 400};
    m_combo.Create(L"ComboBox", m_hWnd, rcCombo, NULL, WS_CHILD | CBS_DROPDOWNLIST, 0, (UINT)IDC_CATEGORY);
    if (m_combo.IsWindow())
        m_combo.SetFont((HFONT)::GetStockObject(DEFAULT_GUI_FONT));

    m_button.Create(m_hWnd, rcZero, L"9", WS_CHILD | WS_CLIPSIBLINGS, 0, (UINT)IDC_MENUBUTTON);
    if (m_button.IsWindow())
    {
        // The label "9" shows as a symbol because Marlett is a symbol font. The font belongs to
        // this window and is deleted in OnDestroy.
        HFONT hFont = ::CreateFontW(0, 0, 0, 0, 0, 0, 0, 0, SYMBOL_CHARSET, 0, 0, 0, 0, L"Marlett");
        m_button.SetFont(hFont);
        if (IsVisualThemeActive())
            m_button.ModifyStyle(0, BS_OWNERDRAW);
    }

    // Created without WS_VISIBLE, because it covers the same area as the browser.
    m_marquee.Create(m_hWnd, rcZero, NULL, dwStyle & ~WS_VISIBLE, dwExStyle, 0U);
    m_marquee.SetOwner(m_hWnd);

    m_tooltip.Create(TOOLTIPS_CLASSW, m_hWnd, NULL, NULL, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0);
    if (m_tooltip.IsWindow())
    {
        m_tooltip.SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // The time is a signed 16-bit number of milliseconds, so 32767, about 33 seconds, is the
        // longest a tip can stay.
        m_tooltip.SendMessage(TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(32767, 0));
        m_tooltip.SendMessage(TTM_ACTIVATE, TRUE, 0);
        // Setting a maximum width also lets long tips wrap: a screen 1920 wide gives 640.
        m_tooltip.SendMessage(TTM_SETMAXTIPWIDTH, 0, ::GetSystemMetrics(SM_CXSCREEN) / 3);
    }
    return 0;
}

// Lays out the combo on the left (100 wide), the menu button on the right (14) and the browser
// between them. With both shown, a width of 500 leaves 500 - 14 - 100 = 386, and a window too
// narrow for them leaves 0. The marquee gets the same area as the browser.
LRESULT CTrellin::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    int w = (short)LOWORD(lParam);
    const int h = (short)HIWORD(lParam);
    int x0 = 0;
    // DeferWindowPos can return a different handle, or NULL on failure, so its result is stored
    // each time and tested before the next use.
    HDWP hDwp = ::BeginDeferWindowPos(4);
    if ((m_dwViewFlags & ViewCombo) && m_combo.IsWindow())
    {
        int nField = h - 2 * ::GetSystemMetrics(SM_CYFIXEDFRAME);
        if (nField < 0)
            nField = 18;
        // Item -1 means the closed field of the combo, not a row of its list. The field is the
        // window's height less two frame thicknesses, or 18 when that would be negative.
        m_combo.SendMessage(CB_SETITEMHEIGHT, (WPARAM)-1, nField);
        x0 = 100;
    }
    if ((m_dwViewFlags & ViewMenuButton) && m_button.IsWindow())
    {
        w -= 14;
        if (hDwp)
            hDwp = ::DeferWindowPos(hDwp, m_button, NULL, w, 0, 14, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const int nBand = std::max(0, w - x0);
    const int nHeight = std::max(0, h);
    if (m_host.IsWindow() && hDwp)
        hDwp = ::DeferWindowPos(hDwp, m_host, NULL, x0, 0, nBand, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_marquee.IsWindow() && hDwp)
        hDwp = ::DeferWindowPos(hDwp, m_marquee, NULL, x0, 0, nBand, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_throbber.IsWindow() && m_host.IsWindow() && hDwp)
    {
        RECT rc = {};
        m_throbber.GetClientRect(&rc);
        const int tw = rc.right;
        hDwp = ::DeferWindowPos(hDwp, m_throbber, NULL, nBand - tw, 0, tw, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (hDwp)
        ::EndDeferWindowPos(hDwp);
    return 0;
}

// Decides which window carries the frame. With the combo shown, browser and marquee each have
// their own and the outer window has none; without it the outer window frames everything. Before
// the window exists the flags are only stored.
BOOL CTrellin::SetViewFlags(DWORD dwFlags)
{
    m_dwViewFlags = dwFlags;
    if (!IsWindow())
        return TRUE;
    HWND children[] = {m_host.m_hWnd, m_marquee.m_hWnd};
    if (dwFlags & ViewCombo)
    {
        ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
        ModifyStyle(WS_BORDER, 0);
        for (HWND hChild : children)
        {
            if (!hChild)
                continue;
            CWindow child(hChild);
            if (m_nFrame == 1)
            {
                child.ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
                child.ModifyStyle(0, WS_BORDER);
            }
            else if (m_nFrame == 2)
            {
                child.ModifyStyleEx(0, WS_EX_CLIENTEDGE);
                child.ModifyStyle(WS_BORDER, 0);
            }
        }
    }
    else
    {
        for (HWND hChild : children)
        {
            if (!hChild)
                continue;
            CWindow child(hChild);
            child.ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
            child.ModifyStyle(WS_BORDER, 0);
        }
        if (m_nFrame == 1)
        {
            ModifyStyleEx(WS_EX_CLIENTEDGE, 0);
            ModifyStyle(0, WS_BORDER);
        }
        else if (m_nFrame == 2)
        {
            ModifyStyleEx(0, WS_EX_CLIENTEDGE);
            ModifyStyle(WS_BORDER, 0);
        }
    }
    if (m_combo.IsWindow())
        m_combo.ShowWindow((dwFlags & ViewCombo) ? SW_SHOWNA : SW_HIDE);
    if (m_button.IsWindow())
        m_button.ShowWindow((dwFlags & ViewMenuButton) ? SW_SHOWNA : SW_HIDE);
    // One pixel taller and back: the frame and the layout are worked out anew.
    RECT rc = {};
    GetWindowRect(&rc);
    const UINT uFlags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
    // The change in height makes Windows send WM_SIZE, and OnSize then reads the flags stored at
    // the top of this method.
    SetWindowPos(NULL, 0, 0, rc.right - rc.left, rc.bottom - rc.top + 1, uFlags);
    SetWindowPos(NULL, 0, 0, rc.right - rc.left, rc.bottom - rc.top, uFlags);
    return TRUE;
}

// A changed frame is applied by running SetViewFlags with the flags unchanged, since that is where
// the border styles are set.
BOOL CTrellin::SetFrame(int nFrame)
{
    const bool bChanged = nFrame != m_nFrame;
    m_nFrame = nFrame;
    if (bChanged)
        SetViewFlags(m_dwViewFlags);
    return TRUE;
}

// ---------------------------------------------------------------------------------------- painting

LRESULT CTrellin::OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    const DWORD dwStyle = GetStyle();
    const ThemeApi& api = ThemeApi::Get();
    // WS_CAPTION contains the WS_BORDER bit, so the thin border of frame 1 is enough to pass. The
    // system paints the frame whenever a theme function is missing or themes are off.
    if (!(dwStyle & (WS_CAPTION | WS_THICKFRAME)) || !IsVisualThemeActive() || !api.pfnOpen || !api.pfnDrawEx)
        return DefWindowProc(uMsg, wParam, lParam);
    bool bDrawn = false;
    RECT rc = {};
    GetWindowRect(&rc);
    ::OffsetRect(&rc, -rc.left, -rc.top);
    HDC hDC = GetWindowDC();
    HTHEME hTheme = api.pfnOpen(m_hWnd, L"EDIT");
    if (hTheme && hDC)
    {
        // Leaving out the content limits the drawing to the border, so the client area isn't
        // painted over.
        DTBGOPTS opts = {sizeof(opts), DTBG_OMITCONTENT, {0, 0, 0, 0}};
        bDrawn = SUCCEEDED(api.pfnDrawEx(hTheme, hDC, 1, 1, &rc, &opts));
    }
    if (hTheme && api.pfnClose)
        api.pfnClose(hTheme);
    if (hDC)
        ReleaseDC(hDC);
    if (!bDrawn)
        return DefWindowProc(uMsg, wParam, lParam);
    return 0;
}

// Draws the menu button as the theme's combo box arrow. For other controls, or without themes,
// bHandled is cleared so that the message goes on to further handlers.
LRESULT CTrellin::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const DRAWITEMSTRUCT* pDis = (const DRAWITEMSTRUCT*)lParam;
    const ThemeApi& api = ThemeApi::Get();
    if (!pDis || pDis->hwndItem != m_button.m_hWnd || !IsVisualThemeActive() || !api.pfnOpen || !api.pfnDraw)
    {
        bHandled = FALSE;
        return FALSE;
    }
    // The theme's states are 1 normal, 2 hot, 3 pressed and 4 disabled. The order of the tests
    // sets the priority: a button both selected and disabled is drawn pressed.
    int nState = 1;
    if (pDis->itemState & ODS_SELECTED)
        nState = 3;
    else if (pDis->itemState & ODS_DISABLED)
        nState = 4;
    else if (pDis->itemState & ODS_HOTLIGHT)
        nState = 2;
    HTHEME hTheme = api.pfnOpen(m_button, L"COMBOBOX");
    if (hTheme)
    {
        api.pfnDraw(hTheme, pDis->hDC, 1, nState, &pDis->rcItem, NULL);
        if (api.pfnClose)
            api.pfnClose(hTheme);
    }
    return TRUE;
}

// When the focus is already in this window or in a child of it, the site is told so, which lets
// the host treat this object as the active one. The click then activates the window as usual.
LRESULT CTrellin::OnMouseActivate(UINT, WPARAM, LPARAM, BOOL&)
{
    HWND hFocus = ::GetFocus();
    if (hFocus && (hFocus == m_hWnd || IsChild(hFocus)) && m_spInputObjectSite)
        m_spInputObjectSite->OnFocusChangeIS(m_spInputObject, TRUE);
    return MA_ACTIVATE;
}

// --------------------------------------------------------------------------------------- destroying

LRESULT CTrellin::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    KillTimer(TIMER_REFRESH);
    KillTimer(TIMER_NAVIGATE);
    ClearCategories();
    if (m_tooltip.IsWindow())
    {
        TOOLINFOW ti = {sizeof(ti)};
        // Asks for tool 0 each time, because deleting one moves the others up; the loop ends when
        // none is left.
        while (m_tooltip.SendMessage(TTM_ENUMTOOLSW, 0, (LPARAM)&ti))
            m_tooltip.SendMessage(TTM_DELTOOLW, 0, (LPARAM)&ti);
        m_tooltip.DestroyWindow();
    }
    m_tooltip.m_hWnd = NULL;
    if (m_marquee.IsWindow())
        m_marquee.DestroyWindow();
    if (m_button.IsWindow())
    {
        // The font is fetched and taken off the button before it is deleted, so that the button
        // doesn't hold a dead handle.
        HFONT hFont = m_button.GetFont();
        m_button.SetFont(NULL);
        if (hFont)
            ::DeleteObject(hFont);
        m_button.DestroyWindow();
    }
    if (m_combo.IsWindow())
        m_combo.DestroyWindow();
    m_combo.m_hWnd = NULL;
    // The host drops its link to the UI handler, a member of this object, before the browser is
    // told to quit.
    if (m_host.IsWindow())
        m_host.SetExternalUIHandler(NULL);
    if (m_spBrowser)
    {
        // Events are disconnected before Quit, so closing down raises none in this object, and the
        // reference is released before the host window that holds the control is destroyed.
        DispEventUnadvise(m_spBrowser);
        m_spBrowser->Quit();
        m_spBrowser.Release();
    }
    if (m_host.IsWindow())
        m_host.DestroyWindow();
    m_host.m_hWnd = NULL;
    if (m_throbber.IsWindow())
        m_throbber.DestroyWindow();
    return 0;
}

} // namespace trellin
} // namespace tolmarch
