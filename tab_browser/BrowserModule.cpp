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
    g_cbMenuItemInfo = osvi.dwMajorVersion < 5 ? 44 : 48;
}

// The registrar's refusals are told in the maker's own words, whatever the language library.
void ShowError(LPCWSTR pszCaption, LPCWSTR pszFormat, HRESULT hr)
{
    CString strText;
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
    if (hr != S_OK)
        return hr;
    return _AtlModule.DllUnregisterServer(TRUE);
}

} // namespace

UINT GetMenuItemInfoSize()
{
    return g_cbMenuItemInfo;
}

void LoadLanguageResourceDll(LCID lcid)
{
    const HINSTANCE hModule = _AtlBaseModule.GetModuleInstance();
    HINSTANCE hNew = NULL;
    WCHAR szLanguage[16] = L"";
    WCHAR szCountry[16] = L"";
    if (::GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME | LOCALE_NOUSEROVERRIDE, szLanguage, 16) &&
        ::GetLocaleInfoW(lcid, LOCALE_SISO3166CTRYNAME | LOCALE_NOUSEROVERRIDE, szCountry, 16)) {
        WCHAR szName[33];
        _snwprintf(szName, 33, L"%s-%s.dll", szLanguage, szCountry);
        szName[32] = 0;
        WCHAR szPath[520];
        const DWORD n = ::GetModuleFileNameW(hModule, szPath, 520);
        if (n != 0 && n < 520) {
            ::PathRemoveFileSpecW(szPath);
            if (wcslen(szPath) + 1 + wcslen(szName) < 520 && ::PathAppendW(szPath, szName))
                hNew = ::LoadLibraryExW(szPath, NULL, LOAD_LIBRARY_AS_DATAFILE);
        }
    }
    if (hNew == NULL)
        hNew = hModule;
    const HINSTANCE hOld = _AtlBaseModule.SetResourceInstance(hNew);
    _AtlBaseModule.RemoveResourceInstance(hOld);
    _AtlBaseModule.AddResourceInstance(hNew);
    if (hOld != NULL && hOld != hModule && hOld != hNew)
        ::FreeLibrary(hOld);
    else if (hOld == hNew && hNew != hModule)
        ::FreeLibrary(hNew);   // the same library again: one load is enough
}

BOOL CBrowserModule::DllMain(DWORD dwReason, LPVOID lpReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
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
    szPath[n < 520 ? n : 519] = 0;

    CComPtr<IPluginRegistrar> spRegistrar;
    hr = spRegistrar.CoCreateInstance(CLSID_PluginRegistrar, NULL, CLSCTX_ALL);
    if (SUCCEEDED(hr)) {
        WCHAR szDescription[256] = L"";
        ::LoadStringW(_AtlBaseModule.GetResourceInstance(), IDS_PLUGIN_DESCRIPTION, szDescription, 256);
        hr = spRegistrar->RegisterPlugin(CLSID_BrowserFrame, L"Browser", szDescription, 0, szPath);
        if (hr != S_OK)
            ShowError(L"RegisterPlugin", kRegisterFailed, hr);
        spRegistrar.Release();
    }
    if (hr != S_OK) {
        UnregisterFromEngine();
        return hr;
    }
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    return UnregisterFromEngine();
}
