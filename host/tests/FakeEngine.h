// A stand-in engine for tests that must see exactly which calls the shell makes: it records
// them in order and serves a plugin list that the test fills.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CorvanaContract.h"
#include "CorvanaEngine.h"

namespace fake {

// IUnknown and the IDispatch methods nobody calls, for one interface.
template <class I>
class DispatchObject : public I
{
public:
    virtual ~DispatchObject() {}
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        // Checked before the ids, because the failure path below also writes through ppv.
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(I)) {
            *ppv = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    STDMETHOD_(ULONG, Release)() override
    {
        // The count is kept in a local because m_refs is gone once the object has deleted itself.
        // The virtual destructor lets a derived class drop the references it holds at that point.
        const LONG n = InterlockedDecrement(&m_refs);
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }
    STDMETHOD(GetTypeInfoCount)(UINT* p) override { if (p) *p = 0; return S_OK; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

private:
    // Starts at 1: whoever calls new owns that first reference and must Release it, as ~Engine
    // does for its manager and options.
    LONG m_refs = 1;
};

class Collection : public DispatchObject<PluginCollection>
{
public:
    std::vector<IDispatch*> items;  // one reference each
    ~Collection() override
    {
        for (IDispatch* p : items)
            p->Release();
    }
    STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
    STDMETHOD(length)(LONG* count) override
    {
        *count = static_cast<LONG>(items.size());
        return S_OK;
    }
    STDMETHOD(item)(VARIANT index, VARIANT* plugin) override
    {
        // Done before the index check, so a caller may clear the VARIANT after a failure too.
        VariantInit(plugin);
        // Only VT_I4 is taken, with no conversion from other integer types. With two items,
        // indexes 0 and 1 pass, while 2 and -1 give E_INVALIDARG.
        if (index.vt != VT_I4 || index.lVal < 0 || index.lVal >= static_cast<LONG>(items.size()))
            return E_INVALIDARG;
        plugin->vt = VT_DISPATCH;
        plugin->pdispVal = items[index.lVal];
        // The VARIANT carries a reference of its own, which the caller drops with VariantClear, so
        // the plugin may outlive this collection.
        plugin->pdispVal->AddRef();
        return S_OK;
    }
};

class Manager : public DispatchObject<PluginManager>
{
public:
    struct Added {
        std::wstring path;
        CLSID clsid;
    };
    std::vector<IDispatch*> plugins;        // served by GetPlugins and GetPlugin; one reference each
    // Runs parallel to plugins: entry i here belongs to plugins[i]. Fill both through AddObject,
    // since GetPlugin indexes this vector with positions from the other one.
    std::vector<CLSID> pluginClsids;        // CLSID of each plugin, for GetPlugin
    std::vector<CLSID> registered;          // what IsRegistered answers VARIANT_TRUE for
    // Each class IsRegistered was asked about, in order and with repeats, whatever the answer was.
    std::vector<CLSID> askedRegistered;
    std::vector<Added> added;
    // The pointers are logged without a reference. Compare them for identity only; the object may
    // be gone by the time a test looks.
    std::vector<std::pair<IUnknown*, VARIANT_BOOL>> enabledCalls;
    std::vector<std::pair<LONG, LONG>> getPluginsCalls;
    bool failGetPlugins = false;

    ~Manager() override
    {
        for (IDispatch* p : plugins)
            p->Release();
    }
    // Takes a reference of its own, so the caller still has to release the one it came with.
    void AddObject(IDispatch* p, REFCLSID clsid)
    {
        p->AddRef();
        plugins.push_back(p);
        pluginClsids.push_back(clsid);
    }

    STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(GetPlugins)(LONG kind, LONG filter, PluginCollection** out) override
    {
        // Logged before the failure switch is looked at, so a test with failGetPlugins set still
        // sees the attempt.
        getPluginsCalls.emplace_back(kind, filter);
        *out = nullptr;
        if (failGetPlugins)
            return E_FAIL;
        // The new collection's first reference passes to the caller. It is a snapshot: plugins
        // added later do not show up in it.
        Collection* c = new Collection;
        for (IDispatch* p : plugins) {
            // One reference for the collection, on top of the one the manager holds; ~Collection
            // gives it back.
            p->AddRef();
            c->items.push_back(p);
        }
        *out = c;
        return S_OK;
    }
    STDMETHOD(SetPluginEnabled)(IUnknown* plugin, VARIANT_BOOL enabled) override
    {
        enabledCalls.emplace_back(plugin, enabled);
        return S_OK;
    }
    STDMETHOD(IsPluginEnabled)(IUnknown*, VARIANT_BOOL* enabled) override
    {
        *enabled = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHOD(GetPlugin)(REFCLSID clsid, IUnknown** plugin) override
    {
        *plugin = nullptr;
        // The first match wins if a class was added twice. An unknown class ends in S_OK with a
        // null pointer, so the caller has to test the pointer and not just the result.
        for (size_t i = 0; i < plugins.size(); ++i) {
            if (IsEqualGUID(pluginClsids[i], clsid))
                return plugins[i]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(plugin));
        }
        return S_OK;
    }
    STDMETHOD(AddPlugin)(BSTR path, REFCLSID clsid) override
    {
        // A null BSTR stands for an empty string, but a std::wstring cannot be built from a null
        // pointer.
        added.push_back({ path ? path : L"", clsid });
        return S_OK;
    }
    STDMETHOD(get_BootTime)(IUnknown*, DWORD* ms) override
    {
        *ms = 0;
        return S_OK;
    }
    STDMETHOD(put_BootTime)(IUnknown*, DWORD) override { return S_OK; }
    STDMETHOD(GetCount)(DWORD* count) override
    {
        *count = 0;
        return S_OK;
    }
    STDMETHOD(GetRecord)(DWORD, PluginRecord*) override { return E_INVALIDARG; }
    STDMETHOD(Reserved14)() override { return E_NOTIMPL; }
    STDMETHOD(SetPluginEnabledByClsid)(REFCLSID, VARIANT_BOOL) override { return S_OK; }
    STDMETHOD(IsRegistered)(REFCLSID clsid, VARIANT_BOOL* result) override
    {
        askedRegistered.push_back(clsid);
        for (const CLSID& c : registered) {
            if (IsEqualGUID(c, clsid)) {
                *result = VARIANT_TRUE;
                return S_OK;
            }
        }
        *result = VARIANT_FALSE;
        // S_FALSE counts as success for SUCCEEDED, so only the VARIANT_BOOL tells the caller that
        // the class is not registered.
        return S_FALSE;
    }
};

class Options : public DispatchObject<EngineOptions>
{
public:
    // Backs get_ShowMainHotKey and put_ShowMainHotKey; a test can preset it or read back what was
    // stored.
    DWORD hotKey = 0;
    VARIANT_BOOL autoCheck = VARIANT_FALSE;
    STDMETHOD(IsModified)(VARIANT_BOOL* modified) override
    {
        *modified = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(Save)(BSTR) override { return S_OK; }
    STDMETHOD(get_AutoVersionCheck)(VARIANT_BOOL* v) override
    {
        *v = autoCheck;
        return S_OK;
    }
    STDMETHOD(put_AutoVersionCheck)(VARIANT_BOOL v) override
    {
        autoCheck = v;
        return S_OK;
    }
    // Allocates a new string on each call, which the caller must free.
    STDMETHOD(get_LangFile)(BSTR* v) override
    {
        *v = SysAllocString(L"");
        return S_OK;
    }
    STDMETHOD(put_LangFile)(BSTR) override { return S_OK; }
    STDMETHOD(get_MinimizeToTray)(VARIANT_BOOL* v) override
    {
        *v = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(put_MinimizeToTray)(VARIANT_BOOL) override { return S_OK; }
    STDMETHOD(get_ShowMainHotKey)(DWORD* v) override
    {
        *v = hotKey;
        return S_OK;
    }
    STDMETHOD(put_ShowMainHotKey)(DWORD v) override
    {
        hotKey = v;
        return S_OK;
    }
};

// With offerEvents set, the engine is also the connection point of its DCorvanaEvents and logs
// "Advise" and "Unadvise" among its calls.
class Engine : public DispatchObject<EngineApi>, public IConnectionPointContainer, public IConnectionPoint
{
public:
    // The engine owns the first reference to both helpers. A test that reads the manager after the
    // engine is gone must have taken its own.
    Manager* manager = new Manager;
    Options* options = new Options;
    std::vector<std::wstring> calls;   // "Initialize", "Uninitialize", "SetLocale 1041", ...
    std::wstring dataDirectory;
    std::wstring registryKey;
    LCID locale = 0;
    bool offerEvents = false;
    IUnknown* sink = nullptr;          // the advised sink, one reference
    // Runs right after a call was logged, while the caller is still inside it.
    std::function<void(const std::wstring&)> onCall;

    ~Engine() override
    {
        if (sink)
            sink->Release();
        manager->Release();
        options->Release();
    }
    void Log(const std::wstring& call)
    {
        // Recorded before the callback runs, so onCall finds the current call as the last entry.
        calls.push_back(call);
        if (onCall)
            onCall(call);
    }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        // Without offerEvents the request falls through to the base, which answers E_NOINTERFACE,
        // and the engine looks like one that has no events.
        if (ppv && offerEvents && riid == IID_IConnectionPointContainer) {
            *ppv = static_cast<IConnectionPointContainer*>(this);
            AddRef();
            return S_OK;
        }
        return DispatchObject<EngineApi>::QueryInterface(riid, ppv);
    }
    // Each base brings its own IUnknown methods. These overrides send them all to the single count
    // in DispatchObject, so a reference taken through one interface can be released through
    // another.
    STDMETHOD_(ULONG, AddRef)() override { return DispatchObject<EngineApi>::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return DispatchObject<EngineApi>::Release(); }

    // IConnectionPointContainer
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** point) override
    {
        *point = nullptr;
        if (riid != DIID_DCorvanaEvents)
            return CONNECT_E_NOCONNECTION;
        *point = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    // IConnectionPoint: one sink at a time, cookie 1.
    STDMETHOD(GetConnectionInterface)(IID* iid) override
    {
        *iid = DIID_DCorvanaEvents;
        return S_OK;
    }
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) override
    {
        *container = static_cast<IConnectionPointContainer*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD(Advise)(IUnknown* newSink, DWORD* cookie) override
    {
        *cookie = 0;
        if (!newSink)
            return E_POINTER;
        // A second sink is refused with the cookie left at 0. Refused calls are not logged, so
        // each "Advise" stands for a stored sink.
        if (sink)
            return CONNECT_E_ADVISELIMIT;
        sink = newSink;
        sink->AddRef();
        *cookie = 1;
        // Logged once the sink is in place, so onCall can already raise events on it.
        Log(L"Advise");
        return S_OK;
    }
    STDMETHOD(Unadvise)(DWORD cookie) override
    {
        // Only cookie 1 with a live sink passes; a second Unadvise fails and leaves no log entry.
        if (cookie != 1 || !sink)
            return CONNECT_E_NOCONNECTION;
        sink->Release();
        sink = nullptr;
        Log(L"Unadvise");
        return S_OK;
    }
    STDMETHOD(EnumConnections)(IEnumConnections**) override { return E_NOTIMPL; }

    STDMETHOD(Initialize)(BSTR dir, BSTR key) override
    {
        // Copied into strings, so tests can read both values after the caller has freed its BSTRs.
        dataDirectory = dir ? dir : L"";
        registryKey = key ? key : L"";
        Log(L"Initialize");
        return S_OK;
    }
    STDMETHOD(Uninitialize)() override
    {
        Log(L"Uninitialize");
        return S_OK;
    }
    STDMETHOD(GetVersion)(WORD version[4]) override
    {
        for (int i = 0; i < 4; ++i)
            version[i] = 1;
        return S_OK;
    }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved5)() override { return E_NOTIMPL; }
    STDMETHOD(GetLocale)(LCID* lcid) override
    {
        *lcid = locale;
        return S_OK;
    }
    STDMETHOD(SetLocale)(LCID lcid) override
    {
        // Set before logging, so a callback that asks GetLocale gets the new value.
        // SetLocale(1041) is logged as "SetLocale 1041", in decimal.
        locale = lcid;
        Log(L"SetLocale " + std::to_wstring(lcid));
        return S_OK;
    }
    STDMETHOD(GetOptions)(EngineOptions** out) override
    {
        // The caller gets a reference of its own to the shared object; repeated calls return the
        // same one.
        options->AddRef();
        *out = options;
        return S_OK;
    }
    STDMETHOD(GetPluginManager)(PluginManager** out) override
    {
        manager->AddRef();
        *out = manager;
        return S_OK;
    }
};

} // namespace fake
