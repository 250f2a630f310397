#include "BrowserTestSupport.h"

#include "TestProgram.h"

namespace browsertest {

HRESULT CallExport(HMODULE module, const char* name)
{
    typedef HRESULT(STDAPICALLTYPE * Function)();
    Function f = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return f ? f() : E_NOTIMPL;
}

bool KeyExists(HKEY root, const std::wstring& key)
{
    HKEY h = NULL;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

std::wstring ReadString(HKEY root, const std::wstring& key, const wchar_t* value)
{
    CRegKey k;
    if (k.Open(root, key.c_str(), KEY_READ) != ERROR_SUCCESS)
        return L"<none>";
    WCHAR buf[1024];
    ULONG n = 1024;
    if (k.QueryStringValue(value, buf, &n) != ERROR_SUCCESS)
        return L"<none>";
    return buf;
}

HMODULE Library()
{
    return LoadLibraryW(testkit::BesideProgram(L"Browser.dll").c_str());
}

CComPtr<IUnknown> CreateObject(HMODULE module)
{
    typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
    GetClassObject f = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    CComPtr<IClassFactory> factory;
    CComPtr<IUnknown> object;
    if (f && SUCCEEDED(f(CLSID_BrowserFrame, IID_IClassFactory, (void**)&factory)))
        factory->CreateInstance(NULL, IID_IUnknown, (void**)&object);
    return object;
}

void RegisterEngine()
{
    HMODULE engine = LoadLibraryW(testkit::BesideProgram(L"Corvana.dll").c_str());
    if (engine != NULL) {
        CallExport(engine, "DllRegisterServer");
        FreeLibrary(engine);
    }
}

std::wstring GuidText(REFGUID guid)
{
    WCHAR buf[64] = L"";
    StringFromGUID2(guid, buf, 64);
    return buf;
}

STDMETHODIMP FakeSite::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = NULL;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICorvanaMainFrame))
        *ppv = static_cast<ICorvanaMainFrame*>(this);
    else if (inPlaceFrame && (IsEqualIID(riid, IID_IOleInPlaceFrame) || IsEqualIID(riid, IID_IOleInPlaceUIWindow) ||
                              IsEqualIID(riid, IID_IOleWindow)))
        *ppv = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(riid, IID_IOleCommandTarget))
        *ppv = static_cast<IOleCommandTarget*>(this);
    else if (controlSite && IsEqualIID(riid, IID_IOleControlSite))
        *ppv = static_cast<IOleControlSite*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeSite::GetTitle(BSTR* title)
{
    *title = SysAllocString(L"");
    return S_OK;
}

STDMETHODIMP FakeSite::SetTitle(IUnknown*, BSTR title)
{
    titles.push_back(title != NULL ? title : L"<null>");
    return S_OK;
}

STDMETHODIMP FakeSite::SetPluginMenu(IUnknown*, HMENU menu)
{
    menus.push_back(menu);
    return S_OK;
}

STDMETHODIMP FakeSite::Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT*)
{
    ExecCall call = { group ? *group : GUID_NULL, id, option, in ? in->vt : (VARTYPE)VT_ILLEGAL, NULL };
    if (in != NULL && in->vt == VT_DISPATCH && in->pdispVal != NULL) {
        CComPtr<IUnknown> identity;
        in->pdispVal->QueryInterface(IID_IUnknown, (void**)&identity);
        call.argument = identity;
    }
    execs.push_back(call);
    return S_OK;
}

STDMETHODIMP FakeSite::TranslateAccelerator(MSG*, DWORD modifiers)
{
    translateModifiers.push_back(modifiers);
    return translateResult;
}

STDMETHODIMP FakeEngine::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = NULL;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPointContainer))
        *ppv = static_cast<IConnectionPointContainer*>(this);
    else if (IsEqualIID(riid, IID_IConnectionPoint))
        *ppv = static_cast<IConnectionPoint*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeEngine::FindConnectionPoint(REFIID riid, IConnectionPoint** pp)
{
    if (!pp)
        return E_POINTER;
    *pp = NULL;
    if (!IsEqualIID(riid, DIID_DCorvanaEvents))
        return CONNECT_E_NOCONNECTION;
    *pp = this;
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeEngine::GetConnectionInterface(IID* iid)
{
    *iid = DIID_DCorvanaEvents;
    return S_OK;
}

STDMETHODIMP FakeEngine::GetConnectionPointContainer(IConnectionPointContainer** pp)
{
    *pp = this;
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeEngine::Advise(IUnknown* s, DWORD* cookie)
{
    ++advises;
    sink = s;
    *cookie = 7;
    return S_OK;
}

STDMETHODIMP FakeEngine::Unadvise(DWORD)
{
    ++unadvises;
    sink.Release();
    return S_OK;
}

STDMETHODIMP FakeRegistrar::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = NULL;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPluginRegistrar) || IsEqualIID(riid, IID_IDispatch))
        *ppv = static_cast<IPluginRegistrar*>(this);
    else if (IsEqualIID(riid, IID_IPluginUnregistrar))
        *ppv = static_cast<IPluginUnregistrar*>(this);
    else if (IsEqualIID(riid, IID_IClassFactory))
        *ppv = static_cast<IClassFactory*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

STDMETHODIMP FakeRegistrar::CreateInstance(IUnknown*, REFIID riid, void** ppv)
{
    if (createResult != S_OK) {
        *ppv = NULL;
        return createResult;
    }
    return QueryInterface(riid, ppv);
}

STDMETHODIMP FakeRegistrar::RegisterPlugin(REFCLSID clsid, LPCWSTR name, LPCWSTR description, DWORD flags, LPCWSTR path)
{
    registrations.push_back(GuidText(clsid) + L"|" + name + L"|" + description + L"|" + std::to_wstring(flags) + L"|" + path);
    return registerResult;
}

STDMETHODIMP FakeRegistrar::UnregisterPlugin(REFCLSID clsid)
{
    unregistrations.push_back(GuidText(clsid));
    return unregisterResult;
}

} // namespace browsertest
