#include "MainWnd.h"

#include "MainFrame.h"
#include "TaskTrayDlg.h"

#include <commctrl.h>
#include <vector>

#include "CommandRecord.h"
#include "CorvanaModule.h"
#include "EngineEventSink.h"
#include "Helpers.h"
#include "LanguageResource.h"
#include "PluginDescription.h"
#include "PluginObjects.h"
#include "SplashWnd.h"
#include "resource.h"

CMainWnd g_MainWnd;

LPCWSTR const CMainWnd::WindowClassName = L"Corvana";
LPCWSTR const CMainWnd::RegistryKey = L"Software\\Tolmarch\\Corvana";
LPCWSTR const CMainWnd::HotKeyAtomName = L"Corvana ShowMainHotKey";
UINT CMainWnd::s_uTaskbarCreated = 0;

namespace {

// The tray icon structure of the shell: the size of the Windows XP layout.
const DWORD TrayIconDataSize = 952;

DWORD ReadShellDword(LPCWSTR pszName, DWORD dwDefault)
{
    DWORD value = dwDefault;
    HKEY hKey = NULL;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, CMainWnd::RegistryKey, 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
        DWORD type = 0;
        DWORD data = 0;
        DWORD cb = sizeof(data);
        if (::RegQueryValueExW(hKey, pszName, NULL, &type, reinterpret_cast<BYTE*>(&data), &cb) == ERROR_SUCCESS &&
            type == REG_DWORD && cb == sizeof(data))
            value = data;
        ::RegCloseKey(hKey);
    }
    return value;
}

// Copies at most cchMax - 1 characters and a NUL.
void CopyText(WCHAR* pszDest, size_t cchMax, LPCWSTR pszSource)
{
    ::lstrcpynW(pszDest, pszSource != NULL ? pszSource : L"", static_cast<int>(cchMax));
}

int FindMenuItemPosition(HMENU hMenu, UINT nId)
{
    const int count = ::GetMenuItemCount(hMenu);
    for (int i = 0; i < count; ++i) {
        if (::GetMenuItemID(hMenu, i) == nId)
            return i;
    }
    return -1;
}

ICorvanaPluginNotifyMenu* GetMenuPlugin(HMENU hSubMenu)
{
    MENUINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIM_MENUDATA;
    if (hSubMenu == NULL || !::GetMenuInfo(hSubMenu, &info))
        return NULL;
    return reinterpret_cast<ICorvanaPluginNotifyMenu*>(info.dwMenuData);
}

// A plugin description read the way the folder scan does: the resource is first written over
// the scan's temporary file, and that file is what gets parsed.
bool ReadDescriptionThroughFile(HMODULE hLibrary, LPCWSTR pszTempFile, PluginDescription& description)
{
    HRSRC hRes = ::FindResourceW(hLibrary, L"PLUGIN.XML", L"CORVANA");
    if (hRes == NULL)
        return false;
    HGLOBAL hData = ::LoadResource(hLibrary, hRes);
    const DWORD cb = ::SizeofResource(hLibrary, hRes);
    const void* pData = hData != NULL ? ::LockResource(hData) : NULL;
    if (pData == NULL || cb == 0)
        return false;

    HANDLE hFile = ::CreateFileW(pszTempFile, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(hFile, pData, cb, &written, NULL) && written == cb;
    ::CloseHandle(hFile);
    if (!ok)
        return false;

    hFile = ::CreateFileW(pszTempFile, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    std::vector<BYTE> bytes(cb);
    DWORD read = 0;
    const BOOL readOk = ::ReadFile(hFile, bytes.data(), cb, &read, NULL) && read == cb;
    ::CloseHandle(hFile);
    if (!readOk)
        return false;
    return ReadPluginDescription(bytes.data(), bytes.size(), description);
}

} // namespace

ATL::CWndClassInfo& CMainWnd::GetWndClassInfo()
{
    static ATL::CWndClassInfo wc = {
        { sizeof(WNDCLASSEXW), 0, ATL::_AtlStartWindowProc, 0, 0, NULL, NULL, NULL,
          reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)), NULL, WindowClassName, NULL },
        NULL, NULL, IDC_ARROW, TRUE, 0, L"" };
    if (wc.m_wc.hIcon == NULL)
        wc.m_wc.hIcon = ::LoadIconW(ATL::_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(IDI_CORVANA));
    return wc;
}

CMainWnd::CMainWnd()
    : m_pMainFrame(NULL)
    , m_atomHotKey(0)
    , m_bHotKeyRegistered(FALSE)
    , m_dwEventCookie(0)
    , m_bEngineInitialized(FALSE)
    , m_bQuitPending(FALSE)
    , m_bLoopEnded(FALSE)
    , m_bInTrayMenu(FALSE)
    , m_hTrayMenu(NULL)
    , m_nFirstPlugin(-1)
    , m_nEndPlugin(-1)
    , m_nBalloonKind(0)
{
    m_ptClick.x = 0;
    m_ptClick.y = 0;
}

CMainWnd::~CMainWnd()
{
    delete m_pMainFrame;
    m_pMainFrame = NULL;
}

HWND CMainWnd::CreateHidden(int nShowCmd)
{
    RECT rcEmpty = { 0, 0, 0, 0 };
    return Create(NULL, rcEmpty, L"Corvana", 0, 0, 0U, reinterpret_cast<LPVOID>(static_cast<INT_PTR>(nShowCmd)));
}

bool CMainWnd::IsEndingWindow(HWND hWnd)
{
    return CEndingMark::IsOn(hWnd);
}

void CMainWnd::MarkEnding()
{
    m_ending.Set(m_hWnd);
}

void CMainWnd::RequestQuit()
{
    if (m_bLoopEnded)
        return;
    // Marked before anything else: the request may come from an updater that starts the program
    // again as soon as it is answered.
    MarkEnding();
    m_bQuitPending = TRUE;
    // A menu's loop may take the quit without handing it on: the menu ends first. The timer asks
    // again for as long as the loop has not returned, so no loop that swallowed the quit keeps
    // the program from ending.
    ::EndMenu();
    if (IsWindow())
        SetTimer(TIMER_QUITPENDING, QuitPendingRetry);
    ::PostQuitMessage(0);
}

void CMainWnd::DestroyAfterLoop()
{
    m_bLoopEnded = TRUE;
    m_bQuitPending = FALSE;
    MarkEnding();
    // No quit may reach a plugin's wait during the teardown that follows.
    if (IsWindow()) {
        KillTimer(TIMER_QUITPENDING);
        DestroyWindow();
    }
}

void CMainWnd::ReleaseEngine()
{
    if (m_pMainFrame != NULL)
        m_pMainFrame->SetEngine(NULL);
    m_spEngine.Release();
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction

LRESULT CMainWnd::OnCreate(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const CREATESTRUCTW* pcs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    const int nShowCmd = static_cast<int>(reinterpret_cast<INT_PTR>(pcs->lpCreateParams));
    m_bQuitPending = FALSE;
    m_bLoopEnded = FALSE;
    m_ending.Reset();
    if (!m_spEngine)
        m_spEngine = _AtlModule.GetEngine();

    if (m_spEngine) {
        if (SUCCEEDED(CEngineEventSink::Create(&m_spEventSink)))
            ATL::AtlAdvise(m_spEngine, m_spEventSink, DIID_DCorvanaEvents, &m_dwEventCookie);

        ATL::CComBSTR bstrDataDir(GetDataDirectory());
        ATL::CComBSTR bstrKey(RegistryKey);
        m_spEngine->Initialize(bstrDataDir, bstrKey);
        m_bEngineInitialized = TRUE;
    }

    // A plugin that asks the user something while the engine starts it, or while its tab is made,
    // serves the thread's messages meanwhile, and "Exit" or "/shutdown" may be among them. A start
    // that such a quit overtook goes no further and shows nothing (no icon, hot key, frame or
    // release check): the quit ends the thread's loop as soon as it runs, and the end follows.
    if (!m_ending.IsSet()) {
        if (!AddTrayIcon(FALSE))
            SetTimer(TIMER_ADDTRAYICON, AddTrayIconRetry);
        ScanPluginFolder(NULL, TRUE);
        RegisterShowHotKey();
        ShowMainFrame(nShowCmd == SW_MINIMIZE || nShowCmd == SW_SHOWMINNOACTIVE ? SW_HIDE : -1);
    }

    if (s_uTaskbarCreated == 0)
        s_uTaskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");

    if (!m_ending.IsSet())
        StartReleaseCheck();
    CloseSplash(FALSE);
    return 0;
}

void CMainWnd::StartReleaseCheck()
{
    m_releaseCheck.SetWindow(m_hWnd);
    CReleaseCheck::Hooks& hooks = m_releaseCheck.GetHooks();
    hooks.showBalloon = [this](UINT nKind, LPCWSTR pszTitle, LPCWSTR pszText, DWORD dwInfoFlags) {
        return ShowTrayBalloon(nKind, pszTitle, pszText, dwInfoFlags);
    };
    hooks.isAutoCheckEnabled = [this]() -> BOOL {
        ATL::CComPtr<EngineOptions> spOptions;
        VARIANT_BOOL value = VARIANT_FALSE;
        return m_spEngine && SUCCEEDED(m_spEngine->GetOptions(&spOptions)) && spOptions &&
               SUCCEEDED(spOptions->get_AutoVersionCheck(&value)) && value == VARIANT_TRUE;
    };
    m_releaseCheck.StartupCheck();
    SetTimer(TIMER_VERSIONCHECK, CReleaseCheck::CheckTimerPeriod);
}

LRESULT CMainWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    // The plugins' stops below may serve messages (a wait for their threads): from here on the
    // window answers no second start with a frame, and such a start waits for this end. A release
    // check still under way is ended first, so that its answer cannot come in among those
    // messages.
    MarkEnding();
    m_releaseCheck.Stop();
    if (m_bHotKeyRegistered) {
        ::UnregisterHotKey(m_hWnd, m_atomHotKey);
        m_bHotKeyRegistered = FALSE;
    }
    KillTimer(TIMER_VERSIONCHECK);
    KillTimer(TIMER_QUITPENDING);
    if (IsMainFrameWindow())
        m_pMainFrame->DestroyWindow();
    DeleteTrayIcon();
    UnadviseEvents();
    UninitializeEngine();
    // A window destroyed while the loop still runs ends it, also after a quit asked for that a
    // loop may have swallowed: without a window nothing would ask again, and a windowless process
    // would keep the single-instance mutex.
    if (!m_bLoopEnded)
        ::PostQuitMessage(0);
    m_bQuitPending = FALSE;
    // A window takes none of its properties along: the mark is removed before the window goes.
    m_ending.Unmark(m_hWnd);
    return 0;
}

LRESULT CMainWnd::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    RequestQuit();
    return 0;
}

LRESULT CMainWnd::OnSysCommand(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if ((wParam & 0xFFF0) == SC_CLOSE)
        RequestQuit();
    else
        bHandled = FALSE;
    return 0;
}

LRESULT CMainWnd::OnEndSession(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (wParam) {
        // The plugins stop here while the window stays: from now on it serves nothing, as at any
        // other end (a late release answer would add the deleted icon back, a second start would
        // get a frame of stopped plugins, and gives way to this end instead).
        MarkEnding();
        DeleteTrayIcon();
        UnadviseEvents();
        UninitializeEngine();
    }
    bHandled = FALSE;
    return 0;
}

void CMainWnd::UnadviseEvents()
{
    if (m_dwEventCookie != 0 && m_spEngine)
        ATL::AtlUnadvise(m_spEngine, DIID_DCorvanaEvents, m_dwEventCookie);
    m_dwEventCookie = 0;
    m_spEventSink.Release();
}

void CMainWnd::UninitializeEngine()
{
    // Once per run, also when the session end came first.
    if (m_bEngineInitialized && m_spEngine)
        m_spEngine->Uninitialize();
    m_bEngineInitialized = FALSE;
}

LRESULT CMainWnd::OnShutdown(UINT, WPARAM, LPARAM, BOOL&)
{
    // The request comes from another program, often while a box or a wait of this thread is
    // serving messages: the sender is answered at once, and the end follows from the loop.
    RequestQuit();
    return 0;
}

ATL::CComPtr<PluginManager> CMainWnd::GetPluginManager() const
{
    ATL::CComPtr<PluginManager> spManager;
    if (m_spEngine)
        m_spEngine->GetPluginManager(&spManager);
    return spManager;
}

BOOL CMainWnd::IsMainFrameWindow() const
{
    return m_pMainFrame != NULL && m_pMainFrame->IsWindow();
}

// ---------------------------------------------------------------------------------------------
// Main frame

void CMainWnd::ShowMainFrame(int nShowCmd)
{
    const bool bStored = nShowCmd == -1;
    int nCmd = bStored ? SW_SHOW : nShowCmd;

    RECT rcWork = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
    RECT rcDefault = rcWork;
    ::InflateRect(&rcDefault, -32, -32);

    RECT rc = rcDefault;
    HKEY hKey = NULL;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, RegistryKey, 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
        auto readDword = [hKey](LPCWSTR pszName, DWORD* pValue) {
            DWORD type = 0;
            DWORD data = 0;
            DWORD cb = sizeof(data);
            if (::RegQueryValueExW(hKey, pszName, NULL, &type, reinterpret_cast<BYTE*>(&data), &cb) == ERROR_SUCCESS &&
                type == REG_DWORD && cb == sizeof(data)) {
                *pValue = data;
                return true;
            }
            *pValue = 0;
            return false;
        };
        DWORD left, top, right, bottom;
        readDword(L"WindowLeft", &left);
        readDword(L"WindowTop", &top);
        readDword(L"WindowRight", &right);
        readDword(L"WindowBottom", &bottom);
        rc.left = static_cast<LONG>(left);
        rc.top = static_cast<LONG>(top);
        rc.right = static_cast<LONG>(right);
        rc.bottom = static_cast<LONG>(bottom);
        // Nothing stored yet (the key also holds other settings): a frame without area would
        // never be seen, so the first start uses the default placement.
        if (rc.right <= rc.left || rc.bottom <= rc.top)
            rc = rcDefault;
        DWORD storedCmd = 0;
        if (bStored && readDword(L"WindowShowCmd", &storedCmd))
            nCmd = storedCmd == SW_MINIMIZE ? SW_SHOW : static_cast<int>(storedCmd);
        ::RegCloseKey(hKey);
        MoveRectIntoWorkArea(&rc);
    }

    if (m_pMainFrame == NULL) {
        m_pMainFrame = new CMainFrame(m_spEngine);
        m_pMainFrame->OnOptionsApplied = [this]() {
            LoadLanguageResource(m_spEngine);
            RegisterShowHotKey();
        };
        m_pMainFrame->IsNewerReleaseKnown = [this]() {
            return m_releaseCheck.GetInfo().IsNewerAvailable() != FALSE;
        };
        m_pMainFrame->CanCheckRelease = [this]() {
            return !IsVersionCheckRunning() && !m_releaseCheck.GetInfo().GetReleaseUrl().IsEmpty();
        };
    }
    if (!m_pMainFrame->IsWindow())
        m_pMainFrame->Create(m_hWnd, rc, NULL, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW);
    // A quit taken while the tabs were made (a plugin's question serves messages) leaves the frame
    // unseen; the end takes it down with the rest.
    if (!m_pMainFrame->IsWindow() || m_ending.IsSet())
        return;

    m_pMainFrame->MoveWindow(&rc);
    m_pMainFrame->ShowWindow(nCmd);
    if ((nCmd & 7) != 0)
        ::SetForegroundWindow(m_pMainFrame->m_hWnd);
}

void CMainWnd::OnShowMainWindow()
{
    // An ending instance would make a frame without plugins that vanishes with it, and the start
    // that asked would give way to it.
    if (m_ending.IsSet())
        return;
    if (IsMainFrameWindow())
        m_pMainFrame->Site().ShowMainWindow(VARIANT_TRUE);
    else
        ShowMainFrame(-1);
    if (IsMainFrameWindow())
        ::SetForegroundWindow(m_pMainFrame->m_hWnd);
}

// ---------------------------------------------------------------------------------------------
// Hot key

BOOL CMainWnd::RegisterShowHotKey()
{
    ATL::CComPtr<EngineOptions> spOptions;
    DWORD dwHotKey = 0;
    if (!m_spEngine || FAILED(m_spEngine->GetOptions(&spOptions)) || !spOptions ||
        FAILED(spOptions->get_ShowMainHotKey(&dwHotKey)))
        return FALSE;

    if (dwHotKey == 0) {
        if (m_bHotKeyRegistered) {
            ::UnregisterHotKey(m_hWnd, m_atomHotKey);
            m_bHotKeyRegistered = FALSE;
        }
        return TRUE;
    }
    if (m_atomHotKey == 0)
        m_atomHotKey = ::GlobalAddAtomW(HotKeyAtomName);
    if (m_bHotKeyRegistered) {
        ::UnregisterHotKey(m_hWnd, m_atomHotKey);
        m_bHotKeyRegistered = FALSE;
    }
    const WORD modifiers = HIWORD(dwHotKey);
    UINT fsModifiers = 0;
    if (modifiers & HOTKEYF_SHIFT)
        fsModifiers |= MOD_SHIFT;
    if (modifiers & HOTKEYF_CONTROL)
        fsModifiers |= MOD_CONTROL;
    if (modifiers & HOTKEYF_ALT)
        fsModifiers |= MOD_ALT;
    m_bHotKeyRegistered = ::RegisterHotKey(m_hWnd, m_atomHotKey, fsModifiers, LOWORD(dwHotKey));
    return m_bHotKeyRegistered;
}

LRESULT CMainWnd::OnHotKey(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (m_atomHotKey == 0 || wParam != m_atomHotKey || m_ending.IsSet())
        return 0;
    if (IsMainFrameWindow() && m_pMainFrame->IsWindowVisible())
        m_pMainFrame->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    else
        PostMessage(WM_COMMAND, ID_MAINWINDOW, 0);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Second start

LRESULT CMainWnd::OnCopyData(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const COPYDATASTRUCT* pcds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // An ending instance takes no command: its plugins are stopping or gone.
    if (pcds != NULL && pcds->dwData == COPYDATA_PLUGINCOMMAND && !m_ending.IsSet())
        RunPluginCommand(pcds->lpData, pcds->cbData);
    return TRUE;
}

BOOL CMainWnd::RunPluginCommand(const void* pData, DWORD cbData)
{
    CLSID clsid = GUID_NULL;
    std::wstring text;
    if (!ReadPluginCommandRecord(pData, cbData, clsid, text))
        return FALSE;
    ATL::CComPtr<PluginManager> spManager = GetPluginManager();
    if (!spManager)
        return FALSE;
    ATL::CComPtr<IUnknown> spPlugin;
    if (FAILED(spManager->GetPlugin(clsid, &spPlugin)) || !spPlugin)
        return FALSE;
    ATL::CComQIPtr<IOleCommandTarget> spTarget(spPlugin);
    if (!spTarget)
        return FALSE;
    OLECMD cmd = { CORVANA_CMD_DEFAULT, 0 };
    if (FAILED(spTarget->QueryStatus(&CGID_CorvanaPlugin, 1, &cmd, NULL)) || !(cmd.cmdf & OLECMDF_ENABLED))
        return FALSE;
    VARIANT arg;
    ::VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    spTarget->Exec(&CGID_CorvanaPlugin, CORVANA_CMD_DEFAULT, OLECMDEXECOPT_DODEFAULT, &arg, NULL);
    ::VariantClear(&arg);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Plugin folder

void CMainWnd::ScanPluginFolder(LPCWSTR pszFolder, BOOL bRecurse)
{
    const CString folder = pszFolder != NULL ? CString(pszFolder) : CCorvanaModule::GetProgramFolderPath(L"Plugin");

    WCHAR szTempDir[MAX_PATH + 1] = {};
    WCHAR szTempFile[MAX_PATH + 1] = {};
    const DWORD cchTemp = ::GetTempPathW(MAX_PATH, szTempDir);
    const bool bTempFile = cchTemp > 0 && cchTemp < MAX_PATH && ::GetTempFileNameW(szTempDir, L"vnp", 0, szTempFile) != 0;

    ATL::CComPtr<PluginManager> spManager = GetPluginManager();
    WIN32_FIND_DATAW fd = {};
    HANDLE hFind = ::FindFirstFileW(folder + L"\\*", &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            if (lstrcmpW(fd.cFileName, L".") == 0 || lstrcmpW(fd.cFileName, L"..") == 0)
                continue;
            const CString path = folder + L"\\" + fd.cFileName;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (bRecurse)
                    ScanPluginFolder(path, FALSE);
                continue;
            }
            if (!bTempFile)
                continue;
            HMODULE hLibrary = ::LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
            if (hLibrary == NULL)
                continue;
            PluginDescription description;
            if (ReadDescriptionThroughFile(hLibrary, szTempFile, description) && spManager) {
                VARIANT_BOOL registered = VARIANT_TRUE;
                if (spManager->IsRegistered(description.clsid, &registered) == S_FALSE && registered == VARIANT_FALSE) {
                    ATL::CComBSTR bstrPath(path);
                    spManager->AddPlugin(bstrPath, description.clsid);
                }
            }
            ::FreeLibrary(hLibrary);
        } while (::FindNextFileW(hFind, &fd));
        ::FindClose(hFind);
    }
    if (bTempFile)
        ::DeleteFileW(szTempFile);
}

// ---------------------------------------------------------------------------------------------
// Timers and commands

LRESULT CMainWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // Of the window's own timers only the one that asks for the quit again still runs its course.
    if (m_ending.IsSet() && wParam != TIMER_QUITPENDING) {
        KillTimer(wParam);
        return 0;
    }
    switch (wParam) {
    case TIMER_TRAYMENU:
        KillTimer(TIMER_TRAYMENU);
        ShowTrayMenu(m_ptClick.x, m_ptClick.y);
        break;
    case TIMER_ADDTRAYICON:
        if (AddTrayIcon(FALSE))
            KillTimer(TIMER_ADDTRAYICON);
        break;
    case TIMER_VERSIONCHECK:
        m_releaseCheck.OnCheckTimer();
        break;
    case TIMER_QUITPENDING:
        // Only a loop other than the thread's own can be dispatching this: the quit was taken.
        if (m_bQuitPending)
            RequestQuit();
        else
            KillTimer(TIMER_QUITPENDING);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CMainWnd::OnVersionInfoLoaded(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // An answer that was already on its way when the end began: no box, no balloon, no icon.
    if (m_ending.IsSet())
        return 0;
    m_releaseCheck.OnVersionInfoLoaded(wParam);
    return 0;
}

LRESULT CMainWnd::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // While the program ends only the request to end is still taken; it asks for nothing new.
    if (m_ending.IsSet() && LOWORD(wParam) != ID_EXIT) {
        bHandled = FALSE;
        return 0;
    }
    switch (LOWORD(wParam)) {
    case ID_MAINWINDOW:
        OnShowMainWindow();
        break;
    case ID_VERSIONUP:
        OnVersionUp();
        break;
    case ID_VERSIONCHECK:
        StartVersionCheck();
        break;
    case ID_SITE:
        OnSite();
        break;
    case ID_EXIT:
        RequestQuit();
        break;
    case ID_NEWVERSIONNOTICE:
        OnNewVersionNotice();
        break;
    default:
        bHandled = FALSE;
        break;
    }
    return 0;
}

LRESULT CMainWnd::OnTrayIconLost(UINT, WPARAM, LPARAM, BOOL&)
{
    // The icon of an ending program is deleted for good: one added now would stay behind, dead,
    // in the notification area.
    if (m_ending.IsSet())
        return 0;
    AddTrayIcon(TRUE);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Tray icon

HICON CMainWnd::LoadTrayIcon()
{
    const bool bNewer = m_releaseCheck.GetInfo().IsNewerAvailable() != FALSE;
    int bits = 0;
    if (HDC hdc = ::GetDC(NULL)) {
        bits = ::GetDeviceCaps(hdc, PLANES) * ::GetDeviceCaps(hdc, BITSPIXEL);
        ::ReleaseDC(NULL, hdc);
    }
    OSVERSIONINFOW osvi = {};
    osvi.dwOSVersionInfoSize = sizeof(osvi);
    ::GetVersionExW(&osvi);
    const bool bXpOrLater = osvi.dwMajorVersion > 5 || (osvi.dwMajorVersion == 5 && osvi.dwMinorVersion >= 1);
    UINT nId;
    if (bits == 32 && bXpOrLater)
        nId = bNewer ? IDI_TRAY_NEWVERSION : IDI_TRAY;
    else
        nId = bNewer ? IDI_TRAY_LOWCOLOR_NEWVERSION : IDI_TRAY_LOWCOLOR;

    const int cx = ::GetSystemMetrics(SM_CXSMICON);
    const int cy = ::GetSystemMetrics(SM_CYSMICON);
    HICON hIcon = NULL;
    for (int i = 0; hIcon == NULL; ++i) {
        HINSTANCE hInst = ATL::_AtlBaseModule.GetHInstanceAt(i);
        if (hInst == NULL)
            break;
        hIcon = static_cast<HICON>(::LoadImageW(hInst, MAKEINTRESOURCEW(nId), IMAGE_ICON, cx, cy, 0));
    }
    return hIcon;
}

CString CMainWnd::GetTrayTip()
{
    CString tip;
    const CReleaseInfo& info = m_releaseCheck.GetInfo();
    if (info.IsNewerAvailable())
        tip.Format(LoadResString(IDS_TRAY_TIP_NEWVERSION), static_cast<LPCWSTR>(info.GetPublishedVersion().ToString()));
    else
        tip = LoadResString(IDS_CORVANA);
    return tip;
}

void CMainWnd::FillTrayIconData(NOTIFYICONDATAW& nid, UINT uFlags)
{
    ::ZeroMemory(&nid, sizeof(nid));
    nid.cbSize = TrayIconDataSize;
    nid.hWnd = m_hWnd;
    nid.uID = TrayIconId;
    nid.uFlags = uFlags;
    nid.uCallbackMessage = WM_TRAYNOTIFY;
    CopyText(nid.szTip, _countof(nid.szTip), GetTrayTip());
}

BOOL CMainWnd::AddTrayIcon(BOOL bNotice)
{
    if (m_ending.IsSet())
        return FALSE;
    const bool bShowNotices = ReadShellDword(L"NoTaskTrayDlg", 0) != 1;

    NOTIFYICONDATAW nid;
    FillTrayIconData(nid, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    if (bShowNotices && m_pMainFrame != NULL && !m_pMainFrame->IsWindow()) {
        nid.uFlags |= NIF_INFO;
        CopyText(nid.szInfo, _countof(nid.szInfo), LoadResString(IDS_TRAY_STORED));
        CopyText(nid.szInfoTitle, _countof(nid.szInfoTitle), LoadResString(IDS_CORVANA));
        nid.uTimeout = 10000;
        nid.dwInfoFlags = NIIF_INFO;
        // This balloon replaces any new-version notice: a click on it opens nothing.
        m_nBalloonKind = 0;
    }
    nid.hIcon = LoadTrayIcon();
    ::Shell_NotifyIconW(NIM_ADD, &nid);
    nid.uVersion = 0;
    const BOOL bResult = ::Shell_NotifyIconW(NIM_SETVERSION, &nid);
    if (nid.hIcon != NULL)
        ::DestroyIcon(nid.hIcon);

    if (bNotice && bShowNotices) {
        CTaskTrayDlg dlg;
        if (dlg.DoModal(::GetActiveWindow()) == 1) {
            HKEY hKey = NULL;
            if (::RegCreateKeyExW(HKEY_CURRENT_USER, RegistryKey, 0, NULL, 0, KEY_SET_VALUE, NULL, &hKey, NULL) ==
                ERROR_SUCCESS) {
                const DWORD one = 1;
                ::RegSetValueExW(hKey, L"NoTaskTrayDlg", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
                ::RegCloseKey(hKey);
            }
        }
    }
    return bResult;
}

BOOL CMainWnd::ShowTrayBalloon(UINT nKind, LPCWSTR pszTitle, LPCWSTR pszText, DWORD dwInfoFlags)
{
    // A failed change would add the icon again, after its deletion at the end.
    if (m_ending.IsSet())
        return FALSE;
    NOTIFYICONDATAW nid;
    FillTrayIconData(nid, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    if (pszTitle != NULL && pszText != NULL) {
        nid.uFlags |= NIF_INFO;
        CopyText(nid.szInfo, _countof(nid.szInfo), pszText);
        CopyText(nid.szInfoTitle, _countof(nid.szInfoTitle), pszTitle);
        nid.uTimeout = 10000;
        nid.dwInfoFlags = dwInfoFlags;
        m_nBalloonKind = nKind;
    } else {
        m_nBalloonKind = 0;
    }
    nid.hIcon = LoadTrayIcon();
    BOOL bResult = ::Shell_NotifyIconW(NIM_MODIFY, &nid);
    if (nid.hIcon != NULL)
        ::DestroyIcon(nid.hIcon);
    if (!bResult)
        bResult = AddTrayIcon(FALSE);
    return bResult;
}

void CMainWnd::DeleteTrayIcon()
{
    NOTIFYICONDATAW nid;
    ::ZeroMemory(&nid, sizeof(nid));
    nid.cbSize = TrayIconDataSize;
    nid.hWnd = m_hWnd;
    nid.uID = TrayIconId;
    ::Shell_NotifyIconW(NIM_DELETE, &nid);
}

LRESULT CMainWnd::OnTrayNotify(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    // Clicks on the icon of an ending program open no menu, frame or release page.
    if (m_ending.IsSet())
        return 0;
    switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONDOWN:
        ::GetCursorPos(&m_ptClick);
        SetTimer(TIMER_TRAYMENU, ::GetDoubleClickTime() * 2);
        break;
    case WM_LBUTTONDBLCLK:
        KillTimer(TIMER_TRAYMENU);
        OnShowMainWindow();
        break;
    case WM_RBUTTONUP: {
        // The right click answers at once: a single click still waiting for its timer is dropped.
        KillTimer(TIMER_TRAYMENU);
        POINT pt = {};
        ::GetCursorPos(&pt);
        ShowTrayMenu(pt.x, pt.y);
        break;
    }
    case NIN_BALLOONUSERCLICK:
        if (m_nBalloonKind == 1)
            SendMessage(WM_COMMAND, ID_VERSIONUP, 0);
        break;
    default:
        break;
    }
    PostMessage(WM_NULL);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Tray menu

HMENU CMainWnd::BuildTrayMenu(int* pFirstPlugin, int* pEndPlugin)
{
    *pFirstPlugin = -1;
    *pEndPlugin = -1;
    HMENU hRoot = NULL;
    for (int i = 0; hRoot == NULL; ++i) {
        HINSTANCE hInst = ATL::_AtlBaseModule.GetHInstanceAt(i);
        if (hInst == NULL)
            break;
        hRoot = ::LoadMenuW(hInst, MAKEINTRESOURCEW(IDR_TRAYMENU));
    }
    if (hRoot == NULL)
        return NULL;
    HMENU hMenu = ::GetSubMenu(hRoot, 0);
    if (hMenu == NULL) {
        ::DestroyMenu(hRoot);
        return NULL;
    }
    // Keep the pop-up alive on its own.
    ::RemoveMenu(hRoot, 0, MF_BYPOSITION);
    ::DestroyMenu(hRoot);

    *pFirstPlugin = FindMenuItemPosition(hMenu, ID_PLUGIN_PLACEHOLDER);
    int inserted = 0;
    ATL::CComPtr<PluginManager> spManager = GetPluginManager();
    ATL::CComPtr<PluginCollection> spPlugins;
    if (spManager && SUCCEEDED(spManager->GetPlugins(0, -1, &spPlugins)) && spPlugins) {
        for (const ATL::CComPtr<IUnknown>& spObject : PluginObjects(spPlugins)) {
            ATL::CComQIPtr<ICorvanaPluginNotifyMenu> spNotify(spObject);
            if (!spNotify)
                continue;
            BSTR bstrTitle = NULL;
            HMENU hPluginMenu = NULL;
            const HRESULT hr = spNotify->GetNotifyMenu(&bstrTitle, &hPluginMenu);
            if (FAILED(hr) || hPluginMenu == NULL || ::GetMenuItemCount(hPluginMenu) <= 0) {
                if (hPluginMenu != NULL)
                    ::DestroyMenu(hPluginMenu);
            } else {
                MENUINFO info = {};
                info.cbSize = sizeof(info);
                info.fMask = MIM_MENUDATA;
                info.dwMenuData = reinterpret_cast<ULONG_PTR>(static_cast<ICorvanaPluginNotifyMenu*>(spNotify));
                if (::SetMenuInfo(hPluginMenu, &info) &&
                    ::InsertMenuW(hMenu, ID_PLUGIN_PLACEHOLDER, MF_BYCOMMAND | MF_POPUP | MF_STRING,
                                  reinterpret_cast<UINT_PTR>(hPluginMenu), bstrTitle != NULL ? bstrTitle : L"")) {
                    // The menu keeps the reference until DestroyTrayMenu.
                    spNotify.p->AddRef();
                    ++inserted;
                } else {
                    ::DestroyMenu(hPluginMenu);
                }
            }
            ::SysFreeString(bstrTitle);
        }
    }
    *pEndPlugin = FindMenuItemPosition(hMenu, ID_PLUGIN_PLACEHOLDER);
    if (inserted > 0)
        ::InsertMenuW(hMenu, ID_PLUGIN_PLACEHOLDER, MF_BYCOMMAND | MF_SEPARATOR, 0, NULL);
    ::DeleteMenu(hMenu, ID_PLUGIN_PLACEHOLDER, MF_BYCOMMAND);

    ::EnableMenuItem(hMenu, ID_VERSIONUP,
                     MF_BYCOMMAND | (m_releaseCheck.GetInfo().IsNewerAvailable() ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(hMenu, ID_VERSIONCHECK,
                     MF_BYCOMMAND | (IsVersionCheckRunning() ? MF_GRAYED : MF_ENABLED));
    ::SetMenuDefaultItem(hMenu, ID_MAINWINDOW, FALSE);
    return hMenu;
}

void CMainWnd::DestroyTrayMenu(HMENU hMenu, int nFirstPlugin, int nEndPlugin)
{
    if (hMenu == NULL)
        return;
    for (int i = nFirstPlugin; i >= 0 && i < nEndPlugin; ++i) {
        if (ICorvanaPluginNotifyMenu* pNotify = GetMenuPlugin(::GetSubMenu(hMenu, i)))
            pNotify->Release();
    }
    ::DestroyMenu(hMenu);
}

void CMainWnd::ShowTrayMenu(int x, int y)
{
    // One tray menu at a time. The menu's modal loop dispatches this window's messages, so a
    // click on the icon or the single-click timer can arrive while a menu is open or its command
    // is being handed on; a second menu would replace the tray menu state of the first, and the
    // command chosen there would then miss its plugin.
    // No menu opens once the program is ending: its loop would hold up the quit.
    if (m_bInTrayMenu || m_bQuitPending || m_bLoopEnded || m_ending.IsSet())
        return;
    KillTimer(TIMER_TRAYMENU);
    m_bInTrayMenu = TRUE;

    int nFirst = -1;
    int nEnd = -1;
    HMENU hMenu = BuildTrayMenu(&nFirst, &nEnd);
    if (hMenu == NULL) {
        m_bInTrayMenu = FALSE;
        return;
    }

    ::SetForegroundWindow(m_hWnd);
    m_hTrayMenu = hMenu;
    m_nFirstPlugin = nFirst;
    m_nEndPlugin = nEnd;
    m_spMenuPlugin.Release();
    const UINT nCmd = static_cast<UINT>(
        ::TrackPopupMenu(hMenu, TPM_RETURNCMD | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, x, y, 0, m_hWnd, NULL));

    ATL::CComPtr<ICorvanaPluginNotifyMenu> spPlugin = m_spMenuPlugin;
    if (spPlugin)
        spPlugin->InvokeNotifyCommand(nCmd);
    else
        PostMessage(WM_COMMAND, nCmd, 0);

    m_hTrayMenu = NULL;
    m_nFirstPlugin = -1;
    m_nEndPlugin = -1;
    m_spMenuPlugin.Release();
    spPlugin.Release();
    DestroyTrayMenu(hMenu, nFirst, nEnd);
    m_bInTrayMenu = FALSE;
    PostMessage(WM_NULL);
}

void CMainWnd::UpdateHighlightedPlugin(HMENU hMenu)
{
    ICorvanaPluginNotifyMenu* pFound = NULL;
    for (int i = m_nFirstPlugin; i >= 0 && i < m_nEndPlugin; ++i) {
        HMENU hSub = ::GetSubMenu(hMenu, i);
        if (hSub != NULL && (::GetMenuState(hMenu, i, MF_BYPOSITION) & MF_HILITE)) {
            pFound = GetMenuPlugin(hSub);
            break;
        }
    }
    m_spMenuPlugin = pFound;
}

LRESULT CMainWnd::OnMenuMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (m_hTrayMenu == NULL || m_ending.IsSet()) {
        bHandled = FALSE;
        return 0;
    }
    if (uMsg == WM_MENUSELECT && !(HIWORD(wParam) == 0xFFFF && lParam == 0))
        UpdateHighlightedPlugin(m_hTrayMenu);
    if (m_spMenuPlugin) {
        LRESULT lResult = 0;
        if (m_spMenuPlugin->HandleNotifyMenuMsg(uMsg, wParam, lParam, &lResult) == S_OK) {
            if (uMsg == WM_MENUCHAR)
                return lResult;
            if (uMsg == WM_DRAWITEM || uMsg == WM_MEASUREITEM)
                return TRUE;
            return 0;
        }
    }
    bHandled = FALSE;
    return 0;
}
