// Pivlet.dll's exports: the module, its language library and its registration with COM and with
// the engine.
#include "PivletModule.h"

#include <atlstr.h>
#include <shlwapi.h>
#include <stdio.h>

#include "CorvanaEngine.h"

CPivletModule _AtlModule;

namespace {

// Both sizes start as the build's own; ReadWindowsVersion replaces them when the process attaches.
UINT g_cbOpenFileName = sizeof(OPENFILENAMEW);
UINT g_cbMenuItemInfo = sizeof(MENUITEMINFOW);
volatile LONG g_browserThrough = FALSE;
volatile LONG g_propertyDialogs = 0;

void ReadWindowsVersion()
{
    OSVERSIONINFOW osvi = { sizeof osvi, 0, 0, 0, 0, { 0 } };
    ::GetVersionExW(&osvi);
    // A failed version query leaves the major version at 0 and so selects the shorter records, 76
    // and 44 bytes, which lack the fields added in Windows 2000.
    if (osvi.dwMajorVersion < 5) {
        g_cbOpenFileName = 76;
        g_cbMenuItemInfo = 44;
    } else {
        g_cbOpenFileName = 88;
        g_cbMenuItemInfo = 48;
    }
}

} // namespace

UINT GetOpenFileNameSize()
{
    return g_cbOpenFileName;
}

UINT GetMenuItemInfoSize()
{
    return g_cbMenuItemInfo;
}

BOOL GetBrowserThroughFlag()
{
    // Exchanging 0 for 0 never changes the flag; it is the interlocked read that goes with the
    // exchange in SetBrowserThroughFlag.
    return ::InterlockedCompareExchange(&g_browserThrough, 0, 0) != 0;
}

void SetBrowserThroughFlag(BOOL fThrough)
{
    ::InterlockedExchange(&g_browserThrough, fThrough ? TRUE : FALSE);
}

LONG IncrementPropertyDialogCount()
{
    return ::InterlockedIncrement(&g_propertyDialogs);
}

LONG DecrementPropertyDialogCount()
{
    return ::InterlockedDecrement(&g_propertyDialogs);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID lpReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        // The ATL module has to attach first; when it fails, the DLL is refused, and neither the
        // language library nor the record sizes are set up.
        if (!_AtlModule.DllMain(dwReason, lpReserved))
            return FALSE;
        LoadLanguageResourceDll(::GetThreadLocale());
        ReadWindowsVersion();
        return TRUE;
    }
    return _AtlModule.DllMain(dwReason, lpReserved);
}

STDAPI DllCanUnloadNow()
{
    return _AtlModule.DllCanUnloadNow();
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    return _AtlModule.DllGetClassObject(rclsid, riid, ppv);
}

namespace {

void ShowError(LPCWSTR pszCaption, UINT nText, HRESULT hr)
{
    CString strFormat;
    // The string nText needs one placeholder for a 32-bit number, which hr fills.
    strFormat.LoadString(nText);
    CString strText;
    strText.Format(strFormat, (unsigned)hr);
    ::MessageBoxW(NULL, strText, pszCaption, MB_ICONERROR);
}

// The engine forgets the plugin; the COM registration goes only when it did.
HRESULT UnregisterFromEngine()
{
    CComPtr<IPluginUnregistrar> spUnregistrar;
    HRESULT hr = spUnregistrar.CoCreateInstance(CLSID_PluginRegistrar, NULL, CLSCTX_ALL);
    if (SUCCEEDED(hr)) {
        hr = spUnregistrar->UnregisterPlugin(CLSID_CPivlet);
        if (FAILED(hr))
            ShowError(L"UnregisterPlugin", IDS_UNREGISTER_FAILED, hr);
    }
    // A registrar that cannot be created ends here too, without a message box, as only a refused
    // UnregisterPlugin is shown.
    if (FAILED(hr))
        return hr;
    return _AtlModule.DllUnregisterServer(TRUE);
}

} // namespace

STDAPI DllRegisterServer()
{
    HRESULT hr = _AtlModule.DllRegisterServer(TRUE);
    if (FAILED(hr))
        return hr;

    WCHAR szPath[520];
    const DWORD n = ::GetModuleFileNameW(_AtlBaseModule.GetModuleInstance(), szPath, 520);
    // A path that does not fit makes n equal to 520, and the terminator then goes to the last
    // element, 519; a path of 30 characters gets it at 30.
    szPath[n < 520 ? n : 519] = 0;

    CComPtr<IPluginRegistrar> spRegistrar;
    hr = spRegistrar.CoCreateInstance(CLSID_PluginRegistrar, NULL, CLSCTX_ALL);
    if (SUCCEEDED(hr)) {
        CString strDescription;
        strDescription.LoadString(IDS_PLUGIN_DESCRIPTION);
        CComBSTR bstrPath(szPath);
        hr = spRegistrar->RegisterPlugin(CLSID_CPivlet, L"Pivlet", strDescription, 0, bstrPath);
        if (FAILED(hr))
            ShowError(L"RegisterPlugin", IDS_REGISTER_FAILED, hr);
        spRegistrar.Release();
    }
    if (FAILED(hr)) {
        // Undoes the registration through the same path as DllUnregisterServer; its result is
        // dropped, so that the caller gets the failure that started it.
        UnregisterFromEngine();
        return hr;
    }
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    return UnregisterFromEngine();
}
