// Browser.dll's exports: the module, its language library and its registration with COM and with
// the engine.
#include "BrowserModule.h"

#include <atlstr.h>
#include <shlwapi.h>
#include <stdio.h>

#include "CorvanaEngine.h"

CBrowserModule _AtlModule;

namespace {

UINT g_cbMenuItemInfo = 48;

void ReadWindowsVersion()
{
    OSVERSIONINFOW osvi = { sizeof osvi, 0, 0, 0, 0, { 0 } };
    ::GetVersionExW(&osvi);
    // Major version 4 gives 44, 5 and later give 48. The structure starts zeroed, so a failed
    // query reads as version 0 and gives 44 too.
    g_cbMenuItemInfo = osvi.dwMajorVersion < 5 ? 44 : 48;
}

// The registrar's refusals are told in the maker's own words, whatever the language library.
void ShowError(LPCWSTR pszCaption, LPCWSTR pszFormat, HRESULT hr)
{
    CString strText;
    // E_FAIL, for one, ends the text with "Error:0x80004005".
    strText.Format(pszFormat, (unsigned)hr);
    ::MessageBoxW(NULL, strText, pszCaption, MB_ICONERROR);
}

const wchar_t kRegisterFailed[] = L"プラグインの登録に失敗しました。\r\nError:0x%08x";
const wchar_t kUnregisterFailed[] = L"プラグインの解除に失敗しました。\r\nError:0x%08x";

// The engine forgets the plugin; the COM registration goes only when it did.
HRESULT UnregisterFromEngine()
{
    CComPtr<IPluginUnregistrar> spUnregistrar;
    HRESULT hr = spUnregistrar.CoCreateInstance(CLSID_PluginRegistrar, NULL, CLSCTX_ALL);
    if (SUCCEEDED(hr)) {
        hr = spUnregistrar->UnregisterPlugin(CLSID_BrowserFrame);
        if (hr != S_OK)
            ShowError(L"UnregisterPlugin", kUnregisterFailed, hr);
        spUnregistrar.Release();
    }
    // Anything but S_OK counts as a refusal, S_FALSE included, and leaves the COM registration in
    // place. A registrar that cannot be created ends here too, but without a message box.
    if (hr != S_OK)
        return hr;
    return _AtlModule.DllUnregisterServer(TRUE);
}

} // namespace

UINT GetMenuItemInfoSize()
{
    return g_cbMenuItemInfo;
}

BOOL CBrowserModule::DllMain(DWORD dwReason, LPVOID lpReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        // The base class attaches first; when it fails, neither the language library nor the
        // Windows version is looked at.
        if (!CAtlDllModuleT<CBrowserModule>::DllMain(dwReason, lpReserved))
            return FALSE;
        LoadLanguageResourceDll(::GetThreadLocale());
        ReadWindowsVersion();
        return TRUE;
    }
    return CAtlDllModuleT<CBrowserModule>::DllMain(dwReason, lpReserved);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID lpReserved)
{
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

STDAPI DllRegisterServer()
{
    HRESULT hr = _AtlModule.DllRegisterServer(TRUE);
    if (FAILED(hr))
        return hr;

    WCHAR szPath[520];
    const DWORD n = ::GetModuleFileNameW(_AtlBaseModule.GetModuleInstance(), szPath, 520);
    // A path that fills the buffer returns 520, and older Windows then leaves it unterminated, so
    // index 519 becomes the zero. A path of 60 characters gets its zero at index 60.
    szPath[n < 520 ? n : 519] = 0;

    CComPtr<IPluginRegistrar> spRegistrar;
    hr = spRegistrar.CoCreateInstance(CLSID_PluginRegistrar, NULL, CLSCTX_ALL);
    if (SUCCEEDED(hr)) {
        // Starts empty, so a missing string resource gives an empty description and registration
        // goes on.
        WCHAR szDescription[256] = L"";
        ::LoadStringW(_AtlBaseModule.GetResourceInstance(), IDS_PLUGIN_DESCRIPTION, szDescription, 256);
        hr = spRegistrar->RegisterPlugin(CLSID_BrowserFrame, L"Browser", szDescription, 0, szPath);
        if (hr != S_OK)
            ShowError(L"RegisterPlugin", kRegisterFailed, hr);
        spRegistrar.Release();
    }
    if (hr != S_OK) {
        // Takes back the COM registration made above if the engine's registrar answers S_OK. The
        // result is dropped, so the caller gets the code that made registering fail.
        UnregisterFromEngine();
        return hr;
    }
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    return UnregisterFromEngine();
}
