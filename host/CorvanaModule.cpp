#include "CorvanaModule.h"

#include <gdiplus.h>
#include <locale.h>
#include <string.h>

#include "CmdLine.h"
#include "CommandRecord.h"
#include "Helpers.h"
#include "LanguageResource.h"
#include "MainWnd.h"
#include "SplashWnd.h"

// {FD91CB2D-9D9C-4470-AC96-432815E05042}
extern "C" const GUID LIBID_Corvana = { 0xFD91CB2D, 0x9D9C, 0x4470, { 0xAC, 0x96, 0x43, 0x28, 0x15, 0xE0, 0x50, 0x42 } };

CCorvanaModule _AtlModule;
WTL::CAppModule _Module;

namespace {

const WCHAR kBootMutexName[] = L"Corvana Boot Mutex";
const DWORD kSecondStartRetryMs = 100;
const DWORD kSecondStartPatienceMs = 3000;

// {B7D7160F-DA29-4A8B-99AC-7D02A5055D84}
const CLSID kClsidCorvanaEngine = { 0xB7D7160F, 0xDA29, 0x4A8B, { 0x99, 0xAC, 0x7D, 0x02, 0xA5, 0x05, 0x5D, 0x84 } };

// A line for whoever reads the program's error output (a log, a script that started it); the
// program runs without any when started from the desktop.
void SayOnErrorOutput(const char* pszLine)
{
    const HANDLE hError = ::GetStdHandle(STD_ERROR_HANDLE);
    if (hError == NULL || hError == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(hError, pszLine, static_cast<DWORD>(strlen(pszLine)), &written, NULL);
}

} // namespace

CCorvanaModule::CCorvanaModule()
    : m_hBootMutex(NULL)
{
}

CString CCorvanaModule::GetProgramFolderPath(LPCWSTR pszName)
{
    WCHAR szPath[MAX_PATH + 1] = {};
    const DWORD n = ::GetModuleFileNameW(NULL, szPath, MAX_PATH);
    CString path(szPath, static_cast<int>(n));
    const int slash = path.ReverseFind(L'\\');
    path.Truncate(slash + 1);
    if (pszName != NULL)
        path += pszName;
    return path;
}

BOOL CCorvanaModule::ParsePluginToken(const CString& token, CLSID* pClsid, CString* pText)
{
    static const WCHAR kPrefix[] = L"/plugin:{";
    const int cchPrefix = _countof(kPrefix) - 1;
    if (token.GetLength() < cchPrefix || _wcsnicmp(token, kPrefix, cchPrefix) != 0)
        return FALSE;
    const int open = token.Find(L'{');
    const int close = token.Find(L'}', open + 1);
    if (open < 0 || close < 0)
        return FALSE;
    const CString clsidText = token.Mid(open, close - open + 1);
    CLSID clsid = GUID_NULL;
    if (FAILED(::CLSIDFromString(const_cast<LPOLESTR>(static_cast<LPCWSTR>(clsidText)), &clsid)))
        return FALSE;
    const int colon = token.Find(L':', close + 1);
    if (colon < 0)
        return FALSE;
    // One quote goes from each end; quotes that belong to the text itself stay.
    CString text = token.Mid(colon + 1);
    if (!text.IsEmpty() && text[0] == L'"')
        text.Delete(0);
    if (!text.IsEmpty() && text[text.GetLength() - 1] == L'"')
        text.Delete(text.GetLength() - 1);
    *pClsid = clsid;
    *pText = text;
    return TRUE;
}

void CCorvanaModule::ForwardToRunningInstance(const CCmdLine& cmdLine, DWORD dwPatienceMs)
{
    HWND hWnd = ::FindWindowW(CMainWnd::WindowClassName, NULL);
    if (hWnd == NULL)
        return;
    // Not SMTO_ABORTIFHUNG: an instance still busy with its own start looks hung to the system
    // for some seconds, and its frame is what this start is for; the patience alone bounds it.
    const UINT uFlags = SMTO_NORMAL;
    DWORD_PTR dwResult = 0;
    if (!::SendMessageTimeoutW(hWnd, WM_COMMAND, ID_MAINWINDOW, 0, uFlags, dwPatienceMs, &dwResult))
        return;
    for (int i = 0; i < cmdLine.GetCount(); ++i) {
        CLSID clsid = GUID_NULL;
        CString text;
        if (!ParsePluginToken(cmdLine.GetAt(i), &clsid, &text))
            continue;
        std::vector<BYTE> record = BuildPluginCommandRecord(clsid, text);
        COPYDATASTRUCT cds = {};
        cds.dwData = COPYDATA_PLUGINCOMMAND;
        cds.cbData = static_cast<DWORD>(record.size());
        cds.lpData = record.data();
        if (!::SendMessageTimeoutW(hWnd, WM_COPYDATA, reinterpret_cast<WPARAM>(::GetActiveWindow()),
                                   reinterpret_cast<LPARAM>(&cds), uFlags, dwPatienceMs, &dwResult))
            return;
    }
}

HRESULT CCorvanaModule::CreateEngine(LPCWSTR pszLibraryPath, EngineApi** ppEngine)
{
    *ppEngine = NULL;
    HRESULT hr = CreateInstanceFromDll(pszLibraryPath, kClsidCorvanaEngine, IID_EngineApi,
                                       reinterpret_cast<void**>(ppEngine));
    if (FAILED(hr))
        hr = ::CoCreateInstance(kClsidCorvanaEngine, NULL, CLSCTX_INPROC_SERVER, IID_EngineApi,
                                reinterpret_cast<void**>(ppEngine));
    if (FAILED(hr))
        *ppEngine = NULL;
    return hr;
}

bool CCorvanaModule::TakeBootMutex(DWORD dwPatienceMs, HANDLE* phMutex, DWORD dwEndingPatienceMs)
{
    *phMutex = NULL;
    // A mutex without an instance's window is looked at again for a moment before this start gives
    // way: the first instance may still be making its window, or a run that has just ended (a
    // registration) may not have let go of the mutex yet.
    DWORD dwWaited = 0;
    for (;;) {
        const HANDLE hMutex = ::CreateMutexW(NULL, TRUE, kBootMutexName);
        if (hMutex == NULL || ::GetLastError() != ERROR_ALREADY_EXISTS) {
            *phMutex = hMutex;
            return true;
        }
        const HWND hWnd = ::FindWindowW(CMainWnd::WindowClassName, NULL);
        if (hWnd != NULL && CMainWnd::IsEndingWindow(hWnd)) {
            // The user chose Exit, or an updater asked for the end, and started again: the ending
            // instance serves no request any more, so this start waits for it to let go of the
            // mutex and becomes the running instance. A holder that died leaves it abandoned,
            // which also makes this start its owner. The wait may be long (the plugins' stops),
            // so the start says why it does not come up yet.
            SayOnErrorOutput("Corvana: an instance is ending; this start waits for it to end.\n");
            const DWORD dwWait = ::WaitForSingleObject(hMutex, dwEndingPatienceMs);
            if (dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED) {
                *phMutex = hMutex;
                return true;
            }
            ::CloseHandle(hMutex);
            return false;
        }
        ::CloseHandle(hMutex);
        if (hWnd != NULL || dwWaited >= dwPatienceMs)
            return false;
        ::Sleep(kSecondStartRetryMs);
        dwWaited += kSecondStartRetryMs;
    }
}

int CCorvanaModule::Boot(int nShowCmd)
{
    const CCmdLine cmdLine;

    if (cmdLine.Find(L"/shutdown") >= 0) {
        HWND hWnd = ::FindWindowW(CMainWnd::WindowClassName, NULL);
        if (hWnd == NULL)
            return 0;
        // The instance answers the request at once and ends from its loop: one that does not take
        // it within the bound is held up, and this start does not hang with it.
        DWORD_PTR dwResult = 0;
        if (!::SendMessageTimeoutW(hWnd, CMainWnd::WM_APP_SHUTDOWN, 0, 0, SMTO_NORMAL, RunningInstancePatienceMs,
                                   &dwResult))
            return ShutdownNotAnsweredExitCode;
        return static_cast<int>(dwResult);
    }

    if (!TakeBootMutex(kSecondStartPatienceMs, &m_hBootMutex)) {
        ForwardToRunningInstance(cmdLine);
        return SecondStartExitCode;
    }

    const bool bBackground = cmdLine.Find(L"/background") >= 0;
    // Registration is answered whichever switch character it was given with ("-" or "/"), and such
    // a run is over before any window: it shows no splash either way.
    const bool bRegistration = cmdLine.Find(L"/regserver") >= 0 || cmdLine.Find(L"/unregserver") >= 0 ||
                               cmdLine.Find(L"-regserver") >= 0 || cmdLine.Find(L"-unregserver") >= 0;
    const bool bNoSplash = bBackground || bRegistration;

    ::CoInitialize(NULL);
    LoadLayeredWindowApi();
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartupInput gdiplusInput;
    const bool bGdiplus = Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, NULL) == Gdiplus::Ok;

    if (!bNoSplash)
        ShowSplash();

    const wchar_t* pszTimeLocale = ::_wsetlocale(LC_TIME, NULL);
    const CString savedTimeLocale = pszTimeLocale != NULL ? CString(pszTimeLocale) : CString();
    const bool bTimeLocaleSaved = pszTimeLocale != NULL;
    ::_wsetlocale(LC_TIME, L"");

    _Module.Init(NULL, ATL::_AtlBaseModule.GetModuleInstance());
    WTL::CMessageLoop theLoop;
    _Module.AddMessageLoop(&theLoop);

    int nRet = 0;
    const HRESULT hrEngine = CreateEngine(GetProgramFolderPath(L"Corvana.dll"), &m_spEngine);
    if (FAILED(hrEngine) || !m_spEngine) {
        CString text;
        text.Format(LoadResString(IDS_BOOT_FAILED), static_cast<unsigned int>(hrEngine));
        ::MessageBoxW(NULL, text, LoadResString(IDS_BOOT_CAPTION), MB_TOPMOST | MB_ICONERROR);
        nRet = static_cast<int>(hrEngine);
    } else {
        LoadLanguageResource(m_spEngine);
        nRet = WinMain(bBackground ? SW_MINIMIZE : nShowCmd);
        g_MainWnd.ReleaseEngine();
        m_spEngine.Release();
    }

    CloseSplash(TRUE);
    _Module.RemoveMessageLoop();
    _Module.Term();
    if (bTimeLocaleSaved)
        ::_wsetlocale(LC_TIME, savedTimeLocale);
    if (bGdiplus)
        Gdiplus::GdiplusShutdown(gdiplusToken);
    UnloadLayeredWindowApi();
    ::CoUninitialize();
    if (m_hBootMutex != NULL) {
        ::ReleaseMutex(m_hBootMutex);
        ::CloseHandle(m_hBootMutex);
        m_hBootMutex = NULL;
    }
    return nRet;
}

HRESULT CCorvanaModule::Run(int nShowCmd)
{
    if (g_MainWnd.CreateHidden(nShowCmd) == NULL) {
        // A creation refused without a reason (a hook, WM_CREATE answering -1) leaves no last
        // error; the program must still end as failed rather than exit 0 having done nothing.
        const DWORD error = ::GetLastError();
        return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    int nRet = 0;
    if (WTL::CMessageLoop* pLoop = _Module.GetMessageLoop())
        nRet = pLoop->Run();
    // The end runs here, with no handler of a window left on the stack.
    g_MainWnd.DestroyAfterLoop();
    RevokeClassObjects();
    return static_cast<HRESULT>(nRet);
}
