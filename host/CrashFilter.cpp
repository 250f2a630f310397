/*
 * Turns an unhandled exception into an offer to switch off the plugin at fault.
 * TopLevelExceptionFilter takes the faulting address, FindModulePathOfAddress turns it into a file
 * path, and DisableFaultingPlugins compares that path with the library registered for each
 * plugin's class. The match count, or -1, then decides whether the main window is destroyed here
 * and what the system is told. The engine and the window are reached through globals, so without
 * an engine the filter does nothing.
 */
#include "CrashFilter.h"

#include <vector>

#include "CorvanaContract.h"
#include "CorvanaModule.h"
#include "Helpers.h"
#include "MainWnd.h"
#include "PluginObjects.h"
#include "resource.h"

namespace {

// Counted in characters. A registered path or module path that does not fit is treated as
// unreadable, not cut short.
const DWORD kMaxPath = 1024;

BOOL ReadInprocServerPath(REFCLSID clsid, CString& path)
{
    path.Empty();
    WCHAR szClsid[64] = {};
    if (::StringFromGUID2(clsid, szClsid, _countof(szClsid)) == 0)
        return FALSE;
    CString subKey;
    subKey.Format(L"CLSID\\%s\\InprocServer32", szClsid);
    HKEY hKey = NULL;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return FALSE;
    std::vector<WCHAR> buffer(kMaxPath + 1, L'\0');
    DWORD type = 0;
    // The size offered is one character less than the zero-filled buffer holds: a registry string
    // may be stored without its terminator, and the spare element supplies it.
    DWORD cb = kMaxPath * sizeof(WCHAR);
    const LONG rc = ::RegQueryValueExW(hKey, NULL, NULL, &type, reinterpret_cast<BYTE*>(buffer.data()), &cb);
    ::RegCloseKey(hKey);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return FALSE;
    path = buffer.data();
    return TRUE;
}

} // namespace

CString FindModulePathOfAddress(const void* pAddress)
{
    CString path;
    // The loader already knows which module holds an address: asking it loads nothing and walks no
    // symbols, which matters in a process that has just crashed and keeps the user waiting.
    HMODULE hModule = NULL;
    // With the from-address flag the "name" argument is the address itself. The unchanged-refcount
    // flag means that no FreeLibrary is owed for the handle.
    if (pAddress == NULL ||
        !::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(pAddress), &hModule))
        return path;
    std::vector<WCHAR> buffer(kMaxPath + 1, L'\0');
    const DWORD n = ::GetModuleFileNameW(hModule, buffer.data(), kMaxPath);
    // A cut path is reported as n equal to the buffer size, so 1024 gives an empty result.
    if (n > 0 && n < kMaxPath)
        path = CString(buffer.data(), static_cast<int>(n));
    return path;
}

int DisableFaultingPlugins(PluginManager* pManager, LPCWSTR pszFaultingModule, HWND hWndOwner,
                           const CrashFilterHooks& hooks)
{
    if (pManager == NULL)
        return -1;
    ATL::CComPtr<PluginCollection> spPlugins;
    if (FAILED(pManager->GetPlugins(0, 0, &spPlugins)) || !spPlugins)
        return -1;
    long count = 0;
    if (FAILED(spPlugins->length(&count)))
        return -1;

    // With three matching plugins the question comes up at the first only; a No leaves all three
    // enabled, yet the function still returns 3.
    int matched = 0;
    bool bDisable = false;
    for (long i = 0; i < count; ++i) {
        const ATL::CComPtr<IUnknown> spObject = PluginObjectAt(spPlugins, i);
        if (!spObject)
            continue;

        ATL::CComQIPtr<ICorvanaPlugin> spPlugin(spObject);
        ATL::CComQIPtr<IPersist> spPersist(spObject);
        CLSID clsid = GUID_NULL;
        // Without a class ID a plugin cannot be traced to a registered library, so it is passed
        // over.
        if (!spPlugin || !spPersist || FAILED(spPersist->GetClassID(&clsid)) || ::IsEqualGUID(clsid, GUID_NULL))
            continue;
        CString path;
        const BOOL bRead = hooks.inprocServerPath ? hooks.inprocServerPath(clsid, path) : ReadInprocServerPath(clsid, path);
        if (!bRead || pszFaultingModule == NULL || path.CompareNoCase(pszFaultingModule) != 0)
            continue;

        if (matched++ == 0) {
            CString text;
            text.FormatMessage(LoadResString(IDS_CRASH_QUESTION), pszFaultingModule);
            const CString caption = LoadResString(IDS_CRASH_CAPTION);
            const UINT uType = MB_YESNO | MB_ICONERROR | MB_TOPMOST | MB_TASKMODAL;
            const int answer = hooks.messageBox ? hooks.messageBox(hWndOwner, text, caption, uType)
                                                : ::MessageBoxW(hWndOwner, text, caption, uType);
            bDisable = answer == IDYES;
        }
        if (bDisable)
            pManager->SetPluginEnabled(spPlugin, VARIANT_FALSE);
    }
    return matched;
}

// Each early exit returns EXCEPTION_CONTINUE_SEARCH, which leaves the crash to the system's usual
// handling.
LONG WINAPI TopLevelExceptionFilter(EXCEPTION_POINTERS* pExceptionInfo)
{
    EngineApi* pEngine = _AtlModule.GetEngine();
    if (pEngine == NULL)
        return EXCEPTION_CONTINUE_SEARCH;
    // Only a probe: when the class registrations cannot be opened, no plugin could be matched.
    HKEY hClsid = NULL;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &hClsid) != ERROR_SUCCESS)
        return EXCEPTION_CONTINUE_SEARCH;
    ::RegCloseKey(hClsid);

    const void* pAddress = pExceptionInfo != NULL && pExceptionInfo->ExceptionRecord != NULL
                               ? pExceptionInfo->ExceptionRecord->ExceptionAddress
                               : NULL;
    const CString modulePath = FindModulePathOfAddress(pAddress);

    ATL::CComPtr<PluginManager> spManager;
    if (FAILED(pEngine->GetPluginManager(&spManager)) || !spManager)
        return EXCEPTION_CONTINUE_SEARCH;
    const HWND hWndMain = g_MainWnd.m_hWnd != NULL && ::IsWindow(g_MainWnd.m_hWnd) ? g_MainWnd.m_hWnd : NULL;
    const int matched = DisableFaultingPlugins(spManager, modulePath.IsEmpty() ? NULL : static_cast<LPCWSTR>(modulePath),
                                               hWndMain);
    // Only -1 gives up here; 0, no plugin matched, goes on to the normal return below.
    if (matched < 0)
        return EXCEPTION_CONTINUE_SEARCH;
    // The process ends as this filter returns: no loop returns any more to run the orderly end,
    // and no handler on the stack runs again, so the end runs here (on the window's own thread;
    // from another thread the window cannot be destroyed).
    if (matched > 0 && hWndMain != NULL)
        ::DestroyWindow(hWndMain);
    // Without a debugger the process ends here, also when no plugin matched.
    return ::IsDebuggerPresent() ? EXCEPTION_CONTINUE_SEARCH : EXCEPTION_EXECUTE_HANDLER;
}
