// Dunsmere.dll's exports: the module, and its registration with COM and with the engine.
#include "DunsmereModule.h"

#include <stdio.h>

#include "CorvanaEngine.h"
#include "FeedReaderFrame.h"

CDunsmereModule _AtlModule;

void LoadLanguageResourceDll(LCID lcid)
{
    // The module itself is the fallback when no language library can be loaded, and it must not be
    // freed here.
    const HINSTANCE hModule = _AtlBaseModule.GetModuleInstance();
    HINSTANCE hNew = NULL;
    WCHAR szLanguage[16] = L"";
    WCHAR szCountry[16] = L"";
    // The locale 0x0409 gives "en" and "US", so the library looked for is "en-US.dll".
    if (::GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME | LOCALE_NOUSEROVERRIDE, szLanguage, 16) &&
        ::GetLocaleInfoW(lcid, LOCALE_SISO3166CTRYNAME | LOCALE_NOUSEROVERRIDE, szCountry, 16)) {
        WCHAR szName[33];
        _snwprintf(szName, 33, L"%s-%s.dll", szLanguage, szCountry);
        // _snwprintf writes no terminator when the text fills the buffer, so the last place is set
        // by hand.
        szName[32] = 0;
        WCHAR szPath[MAX_PATH];
        const DWORD n = ::GetModuleFileNameW(hModule, szPath, MAX_PATH);
        // A result of MAX_PATH means that the path was cut off, and such a path is not used.
        if (n != 0 && n < MAX_PATH) {
            WCHAR* pSlash = wcsrchr(szPath, L'\\');
            // The folder with its backslash and the file name must come to less than MAX_PATH,
            // which leaves room for the terminator.
            if (pSlash != NULL && (size_t)(pSlash + 1 - szPath) + wcslen(szName) < MAX_PATH) {
                wcscpy(pSlash + 1, szName);
                // Loaded as data, the library supplies resources only and its own DllMain isn't
                // run.
                hNew = ::LoadLibraryExW(szPath, NULL, LOAD_LIBRARY_AS_DATAFILE);
            }
        }
    }
    if (hNew == NULL)
        hNew = hModule;
    const HINSTANCE hOld = _AtlBaseModule.SetResourceInstance(hNew);
    // The old instance leaves the search list before the new one enters it, so the same instance
    // isn't listed twice when both are equal.
    _AtlBaseModule.RemoveResourceInstance(hOld);
    _AtlBaseModule.AddResourceInstance(hNew);
    if (hOld != NULL && hOld != hModule && hOld != hNew)
        ::FreeLibrary(hOld);
    else if (hOld == hNew && hNew != hModule)
        ::FreeLibrary(hNew);   // the same library again: one load is enough
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID lpReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        LoadLanguageResourceDll(::GetThreadLocale());
        ::OleInitialize(NULL);
    } else if (dwReason == DLL_PROCESS_DETACH) {
        ::OleUninitialize();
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

void ShowError(UINT nText, UINT nCaption, HRESULT hr)
{
    // Text and caption come from the resource module in force. The result code follows on a line
    // of its own: E_FAIL gives "Error:0x80004005".
    CString strText;
    strText.LoadString(nText);
    CString strCode;
    strCode.Format(L"\r\nError:0x%08x", (unsigned)hr);
    CString strCaption;
    strCaption.LoadString(nCaption);
    ::MessageBoxW(NULL, strText + strCode, strCaption, MB_ICONERROR);
}

// The engine forgets the plugin; the COM registration goes only when it did.
HRESULT UnregisterFromEngine()
{
    CComPtr<IPluginUnregistrar> spUnregistrar;
    HRESULT hr = spUnregistrar.CoCreateInstance(CLSID_PluginRegistrar, NULL, CLSCTX_ALL);
    if (SUCCEEDED(hr)) {
        hr = spUnregistrar->UnregisterPlugin(CLSID_CFeedReaderFrame);
        if (FAILED(hr))
            ShowError(IDS_UNREGISTER_FAILED, IDS_UNREGISTER_FAILED, hr);
    }
    // Also reached when the registrar could not be created; in that case no message was shown.
    if (FAILED(hr))
        return hr;
    return _AtlModule.DllUnregisterServer(TRUE);
}

} // namespace

STDAPI DllRegisterServer()
{
    const LCID lcidOld = ::GetThreadLocale();
    ::SetThreadLocale(0x0800);
    HRESULT hr = _AtlModule.DllRegisterServer(TRUE);
    ::SetThreadLocale(lcidOld);
    // Tested only after the thread's locale has been put back, so a failure leaves the thread as
    // it was.
    if (FAILED(hr))
        return hr;

    WCHAR szPath[520];
    const DWORD n = ::GetModuleFileNameW(_AtlBaseModule.GetModuleInstance(), szPath, 520);
    // Ends the string even when the path filled the buffer; when the call failed, n is 0 and the
    // path is empty.
    szPath[n < 520 ? n : 519] = 0;

    CComPtr<IPluginRegistrar> spRegistrar;
    hr = spRegistrar.CoCreateInstance(CLSID_PluginRegistrar, NULL, CLSCTX_ALL);
    if (SUCCEEDED(hr)) {
        CString strName;
        strName.LoadString(IDS_PLUGIN_NAME);
        CString strDescription;
        strDescription.LoadString(IDS_PLUGIN_DESCRIPTION);
        CComBSTR bstrPath(szPath);
        hr = spRegistrar->RegisterPlugin(CLSID_CFeedReaderFrame, strName, strDescription, 0, bstrPath);
        if (FAILED(hr))
            ShowError(IDS_REGISTER_FAILED, IDS_ERROR_CAPTION, hr);
        spRegistrar.Release();
    }
    if (FAILED(hr)) {
        // The result of undoing the registration is dropped, so the caller gets the error that
        // made it fail.
        UnregisterFromEngine();
        return hr;
    }
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    return UnregisterFromEngine();
}
