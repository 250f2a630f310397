// The test plugin library's module object and exports. Registration follows the
// contract: the class first, then the engine's registrar.
#include <atlbase.h>
#include <atlcom.h>
#include "CTestPlugin.h"
#include "CallLog.h"
#include "CorvanaEngine.h"

class CTestPluginModule : public CAtlDllModuleT<CTestPluginModule>
{
};

CTestPluginModule _AtlModule;

namespace {

// COM may not be running on the thread that registers the library (regsvr32, the engine's AddPlugin).
class CComUsage
{
public:
    CComUsage() : m_hr(CoInitialize(nullptr)) {}
    ~CComUsage()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }

private:
    HRESULT m_hr;
};

HRESULT UnregisterFromEngine()
{
    CComPtr<IPluginUnregistrar> unregistrar;
    HRESULT hr = ShouldFail(L"UnregisterPlugin")
                     ? E_FAIL
                     : unregistrar.CoCreateInstance(CLSID_PluginRegistrar, nullptr, CLSCTX_ALL);
    if (SUCCEEDED(hr))
        hr = unregistrar->UnregisterPlugin(TESTPLUGIN_CLSID);
    LogOutgoing(L"UnregisterPlugin", hr);
    return hr;
}

} // namespace

DEFINE_DLL_MODULE_EXPORTS(_AtlModule)

STDAPI DllRegisterServer()
{
    LogCall(L"DllRegisterServer");
    if (ShouldFail(L"DllRegisterServer"))
        return E_FAIL;
    CComUsage com;
    HRESULT hr = _AtlModule.DllRegisterServer(FALSE);
    if (FAILED(hr) || ShouldFail(L"RegisterPlugin"))
        return hr;

    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(_AtlBaseModule.GetModuleInstance(), path, MAX_PATH);
    if (!length || length >= MAX_PATH)
        hr = E_FAIL;
    CComPtr<IPluginRegistrar> registrar;
    if (SUCCEEDED(hr))
        hr = registrar.CoCreateInstance(CLSID_PluginRegistrar, nullptr, CLSCTX_ALL);
    if (SUCCEEDED(hr))
        hr = registrar->RegisterPlugin(TESTPLUGIN_CLSID, TESTPLUGIN_NAME, TESTPLUGIN_DESCRIPTION, 0, path);
    LogOutgoing(L"RegisterPlugin", hr);
    if (FAILED(hr))
    {
        UnregisterFromEngine();
        _AtlModule.DllUnregisterServer(FALSE);
    }
    return hr;
}

STDAPI DllUnregisterServer()
{
    LogCall(L"DllUnregisterServer");
    CComUsage com;
    // The class goes even when the engine cannot be reached: nothing of the library may stay behind.
    const HRESULT engine = UnregisterFromEngine();
    const HRESULT own = _AtlModule.DllUnregisterServer(FALSE);
    return FAILED(engine) ? engine : own;
}
