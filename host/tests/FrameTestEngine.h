// An engine double for the frame and dialog tests: it hands out the objects
// the test gives it, keeps options and plugin records in memory, and records
// what the shell asks of it, so a test can set up states (a failing option
// read, several plugin records in a chosen order) that the real engine only
// reaches through the registry.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <map>
#include <string>
#include <vector>

#include "CorvanaContract.h"
#include "CorvanaEngine.h"

namespace frametest {

// IUnknown and empty IDispatch for the engine's dual interfaces.
#define FRAMETEST_DISPATCH_STUBS                                                                    \
    STDMETHOD(GetTypeInfoCount)(UINT* n) override { if (n) *n = 0; return S_OK; }                   \
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                 \
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; } \
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override \
    { return E_NOTIMPL; }

// The count starts at 1, so new hands its creator one reference and the last Release deletes the
// object. Every accepted interface id gets the same pointer, cast through Iface, so two queries
// for IUnknown compare equal. The id is pasted together as IID_ plus the interface name, so that
// constant must be declared wherever the macro is used.
#define FRAMETEST_UNKNOWN(Iface)                                                                    \
    LONG m_ref = 1;                                                                                 \
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override                                     \
    {                                                                                               \
        if (!ppv) return E_POINTER;                                                                 \
        *ppv = nullptr;                                                                             \
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||                    \
            IsEqualIID(riid, IID_##Iface)) { *ppv = static_cast<Iface*>(this); AddRef(); return S_OK; } \
        return E_NOINTERFACE;                                                                       \
    }                                                                                               \
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(InterlockedIncrement(&m_ref)); } \
    STDMETHOD_(ULONG, Release)() override                                                           \
    {                                                                                               \
        LONG r = InterlockedDecrement(&m_ref);                                                      \
        if (r == 0) delete this;                                                                    \
        return static_cast<ULONG>(r);                                                               \
    }

// A snapshot of a plugin list: the vector is copied, so later changes to the manager's lists do
// not reach a collection already handed out.
class Collection : public PluginCollection
{
public:
    // Takes a reference on each object for the collection's lifetime. The entries must not be
    // null, as they are called unchecked here and in the destructor.
    explicit Collection(const std::vector<IUnknown*>& objects) : m_objects(objects)
    {
        for (IUnknown* p : m_objects) p->AddRef();
    }
    virtual ~Collection() { for (IUnknown* p : m_objects) p->Release(); }
    FRAMETEST_UNKNOWN(PluginCollection)
    FRAMETEST_DISPATCH_STUBS
    STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
    STDMETHOD(length)(long* count) override { *count = static_cast<long>(m_objects.size()); return S_OK; }
    // Takes a zero-based index that must be exactly VT_I4; other integer types are refused, not
    // converted. With two objects, 0 and 1 succeed while 2 and -1 give E_INVALIDARG. The result is
    // set to VT_EMPTY first, so a caller can clear it after a failure too.
    STDMETHOD(item)(VARIANT index, VARIANT* plugin) override
    {
        ::VariantInit(plugin);
        if (index.vt != VT_I4 || index.lVal < 0 || static_cast<size_t>(index.lVal) >= m_objects.size())
            return E_INVALIDARG;
        IDispatch* disp = nullptr;
        // The reference this query adds moves into the variant, and the caller drops it with
        // VariantClear. An object without IDispatch yields E_FAIL.
        if (FAILED(m_objects[static_cast<size_t>(index.lVal)]->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))))
            return E_FAIL;
        plugin->vt = VT_DISPATCH;
        plugin->pdispVal = disp;
        return S_OK;
    }

private:
    std::vector<IUnknown*> m_objects;
};

// Options held in memory. A put marks the set as modified when the value differs from the stored
// one, and Save takes the mark away.
class Options : public EngineOptions
{
public:
    virtual ~Options() {}
    FRAMETEST_UNKNOWN(EngineOptions)
    FRAMETEST_DISPATCH_STUBS

    VARIANT_BOOL autoCheck = VARIANT_TRUE, toTray = VARIANT_FALSE;
    std::wstring langFile;
    DWORD hotKey = 0;
    // Stays set until Save, even when a later put restores the old value: true to false and back
    // to true still counts as modified.
    bool modified = false;
    // The key of each Save call in order, with a null key kept as an empty string.
    std::vector<std::wstring> saves;

    STDMETHOD(IsModified)(VARIANT_BOOL* m) override { *m = modified ? VARIANT_TRUE : VARIANT_FALSE; return S_OK; }
    STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    // Records the key and clears the mark; nothing is written anywhere.
    STDMETHOD(Save)(BSTR key) override { saves.push_back(key ? key : L""); modified = false; return S_OK; }
    STDMETHOD(get_AutoVersionCheck)(VARIANT_BOOL* v) override { *v = autoCheck; return S_OK; }
    // The comparison must come before the assignment, or no change would be seen; the |= keeps a
    // mark left by an earlier put.
    STDMETHOD(put_AutoVersionCheck)(VARIANT_BOOL v) override { modified |= v != autoCheck; autoCheck = v; return S_OK; }
    // Allocates a new string at each call, which the caller frees with SysFreeString.
    STDMETHOD(get_LangFile)(BSTR* v) override { *v = ::SysAllocString(langFile.c_str()); return S_OK; }
    // Null counts as an empty string, so putting null over an empty langFile leaves modified as it
    // was.
    STDMETHOD(put_LangFile)(BSTR v) override
    {
        std::wstring s = v ? v : L"";
        modified |= s != langFile;
        langFile = s;
        return S_OK;
    }
    STDMETHOD(get_MinimizeToTray)(VARIANT_BOOL* v) override { *v = toTray; return S_OK; }
    STDMETHOD(put_MinimizeToTray)(VARIANT_BOOL v) override { modified |= v != toTray; toTray = v; return S_OK; }
    STDMETHOD(get_ShowMainHotKey)(DWORD* v) override { *v = hotKey; return S_OK; }
    STDMETHOD(put_ShowMainHotKey)(DWORD v) override { modified |= v != hotKey; hotKey = v; return S_OK; }
};

// Plugin lists, records and boot times that a test fills directly through the public members,
// beside a log of the enable calls. The object lists hold plain pointers, so the test keeps those
// objects alive.
class Manager : public PluginManager
{
public:
    virtual ~Manager() {}
    FRAMETEST_UNKNOWN(PluginManager)
    FRAMETEST_DISPATCH_STUBS

    std::vector<IUnknown*> tabPlugins;   // GetPlugins(1, -1), not counted
    std::vector<IUnknown*> allPlugins;   // GetPlugins(0, 0), not counted
    // GetRecord's index is the position here, so a test chooses the order in which the shell meets
    // the records.
    std::vector<PluginRecord> records;
    std::map<IUnknown*, DWORD> bootTimes;  // by IUnknown identity
    std::vector<std::pair<CLSID, VARIANT_BOOL>> enableCalls;
    // Makes GetRecord fail while GetCount still gives the real number, so a caller finds records
    // it cannot read.
    bool failRecordReads = false;

    // COM answers IUnknown with one pointer per object, so a plugin passed by whichever of its
    // interfaces ends up under one key. The reference is given back at once because the result is
    // only compared, not called. Null, or a failing query, gives null.
    static IUnknown* Identity(IUnknown* p)
    {
        IUnknown* unk = nullptr;
        if (p && SUCCEEDED(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk))))
            unk->Release();
        return unk;
    }

    STDMETHOD(Reserved1)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    // Kind 1 selects tabPlugins and other kinds select allPlugins; the second argument is ignored.
    // The new collection's first reference belongs to the caller.
    STDMETHOD(GetPlugins)(long kind, long, PluginCollection** plugins) override
    {
        *plugins = new Collection(kind == 1 ? tabPlugins : allPlugins);
        return S_OK;
    }
    STDMETHOD(SetPluginEnabled)(IUnknown*, VARIANT_BOOL) override { return S_OK; }
    STDMETHOD(IsPluginEnabled)(IUnknown*, VARIANT_BOOL* e) override { *e = VARIANT_TRUE; return S_OK; }
    // S_FALSE passes a SUCCEEDED check, so a caller has to test the pointer as well.
    STDMETHOD(GetPlugin)(REFCLSID, IUnknown** p) override { *p = nullptr; return S_FALSE; }
    STDMETHOD(AddPlugin)(BSTR, REFCLSID) override { return E_NOTIMPL; }
    // The map's index operator inserts 0 for an unknown plugin, so even a read adds an entry that
    // counts in bootTimes.size().
    STDMETHOD(get_BootTime)(IUnknown* plugin, DWORD* ms) override { *ms = bootTimes[Identity(plugin)]; return S_OK; }
    // Replaces the stored value. Adding is up to the caller: to add 5 to 1000 it reads 1000 and
    // puts 1005.
    STDMETHOD(put_BootTime)(IUnknown* plugin, DWORD ms) override { bootTimes[Identity(plugin)] = ms; return S_OK; }
    STDMETHOD(GetCount)(DWORD* count) override { *count = static_cast<DWORD>(records.size()); return S_OK; }
    // Leaves the caller's record untouched on failure. With three records, indexes 0 to 2 succeed
    // and 3 gives E_FAIL.
    STDMETHOD(GetRecord)(DWORD index, PluginRecord* record) override
    {
        if (failRecordReads || index >= records.size())
            return E_FAIL;
        *record = records[index];
        return S_OK;
    }
    STDMETHOD(Reserved14)() override { return E_NOTIMPL; }
    // Only notes the call; the matching entry in records keeps its state.
    STDMETHOD(SetPluginEnabledByClsid)(REFCLSID clsid, VARIANT_BOOL enabled) override
    {
        enableCalls.push_back({ clsid, enabled });
        return S_OK;
    }
    STDMETHOD(IsRegistered)(REFCLSID, VARIANT_BOOL* r) override { *r = VARIANT_FALSE; return S_FALSE; }
};

// The root double: it hands out the one Options and the one Manager it was built with, so what a
// test sets on them is what the shell reads.
class Engine : public EngineApi
{
public:
    // Both start with one reference, held by the engine until its destructor. Either outlives the
    // engine if somebody else still holds a reference.
    Engine() : options(new Options), manager(new Manager) {}
    virtual ~Engine() { options->Release(); manager->Release(); }
    FRAMETEST_UNKNOWN(EngineApi)
    FRAMETEST_DISPATCH_STUBS

    Options* options;
    Manager* manager;
    // May be switched at any time, since GetOptions looks at it on each call.
    bool failOptions = false;
    WORD version[4] = { 1, 2, 3, 4 };

    STDMETHOD(Initialize)(BSTR, BSTR) override { return S_OK; }
    STDMETHOD(Uninitialize)() override { return S_OK; }
    // The array parameter is really a pointer, so the caller must supply room for four WORDs.
    STDMETHOD(GetVersion)(WORD v[4]) override { for (int i = 0; i < 4; ++i) v[i] = version[i]; return S_OK; }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved5)() override { return E_NOTIMPL; }
    STDMETHOD(GetLocale)(LCID* lcid) override { *lcid = 1033; return S_OK; }
    STDMETHOD(SetLocale)(LCID) override { return S_OK; }
    STDMETHOD(GetOptions)(EngineOptions** o) override
    {
        *o = nullptr;
        if (failOptions)
            return E_FAIL;
        // The added reference is the caller's to release; on the failing path above the caller
        // gets null and owes nothing.
        options->AddRef();
        *o = options;
        return S_OK;
    }
    STDMETHOD(GetPluginManager)(PluginManager** m) override
    {
        manager->AddRef();
        *m = manager;
        return S_OK;
    }
};

#undef FRAMETEST_UNKNOWN
#undef FRAMETEST_DISPATCH_STUBS

} // namespace frametest
