/*
 * Supplies the browser tests with the Browser.dll module, an object created from it, and fakes for
 * the COM objects on the other side of its interfaces. The fakes log the calls they receive and
 * answer with results that a test sets beforehand, such as translateResult or createResult.
 * FakeEngine plays both connection point container and connection point, so a caller gets from
 * FindConnectionPoint to Advise on one object, which then holds the sink until Unadvise.
 */
#include "BrowserTestSupport.h"

#include "TestProgram.h"

namespace browsertest {

// Every successful call adds a reference to the module that is not released here, so the library
// stays loaded and later calls return the same handle. The result is NULL when loading fails.
HMODULE Library()
{
    return LoadLibraryW(testkit::BesideProgram(L"Browser.dll").c_str());
}

CComPtr<IUnknown> CreateObject(HMODULE module)
{
    return testkit::CreateObject(module, CLSID_BrowserFrame);
}

std::wstring GuidText(REFGUID guid)
{
    // The braced text form takes 38 characters and a terminator, so 64 is enough.
    WCHAR buf[64] = L"";
    StringFromGUID2(guid, buf, 64);
    return buf;
}

// The flags inPlaceFrame and controlSite decide whether those interfaces are offered, which lets a
// test act as a poorer host. The casts matter because each base interface has its own pointer
// within the object.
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
    // A null title is logged as a marker, which keeps it apart from an empty one.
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
    // VT_ILLEGAL records that no input argument was passed at all, as opposed to one holding
    // VT_EMPTY.
    ExecCall call = { group ? *group : GUID_NULL, id, option, in ? in->vt : (VARTYPE)VT_ILLEGAL, NULL };
    if (in != NULL && in->vt == VT_DISPATCH && in->pdispVal != NULL) {
        // COM guarantees a stable pointer only for IUnknown, so that is the one to use when
        // comparing objects.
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

// There is room for one sink, and a second Advise replaces the first. The cookie is fixed, and
// Unadvise accepts any value.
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

// The fake is its own class factory: success hands out this same object, so the registrations land
// where the test can read them. Any createResult other than S_OK simulates a failed creation.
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
    // Joins the arguments into one string, clsid|name|description|flags|path, with the flags in
    // decimal. The three strings must not be null.
    registrations.push_back(GuidText(clsid) + L"|" + name + L"|" + description + L"|" + std::to_wstring(flags) + L"|" + path);
    return registerResult;
}

STDMETHODIMP FakeRegistrar::UnregisterPlugin(REFCLSID clsid)
{
    // Logged before the result is returned, so a call that is told to fail is recorded too.
    unregistrations.push_back(GuidText(clsid));
    return unregisterResult;
}

} // namespace browsertest
