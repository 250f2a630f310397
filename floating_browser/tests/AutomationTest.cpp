// The plugin object as a late-bound client drives it: only by name, through IDispatch, on the
// plugin's own thread and again from another thread through a marshalled pointer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "MessagePump.h"
#include "PivletTestSupport.h"

using namespace pivlettest;

namespace {

// Registers the plugin once for the suite, so that each case can make its own plugin object from
// the ProgID alone. Both cases then run the same script, DriveByName: one directly on the plugin's
// thread, one on a second thread through a proxy while the plugin's thread serves messages. The
// script expects an empty plugin and leaves three windows in it. Record structures, window
// geometry and the collection are tried on the direct path only.
class PivletAutomationTest : public testing::Test
{
public:
    static void SetUpTestSuite()
    {
        RegisterEngine();
        HMODULE module = Library();
        // The creation by name depends on this: CLSIDFromProgID and CoCreateInstance find the
        // class and its module through the registry, not through the module handle held here.
        CallExport(module, "DllRegisterServer");
        FreeLibrary(module);
    }
};

// A record's description as a late-bound caller hands it over: its size is what counts here.
class RecordOfSize : public IRecordInfo
{
public:
    explicit RecordOfSize(ULONG size) : m_size(size) {}
    // Answers for two interfaces only and clears the result first, so a refused request leaves
    // NULL. AddRef is not called, because the counts below are fixed.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = NULL;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IRecordInfo))
            return E_NOINTERFACE;
        *ppv = static_cast<IRecordInfo*>(this);
        return S_OK;
    }
    // The count never reaches zero and nothing is deleted: the objects are locals of DriveByName.
    // Whoever still held a pointer after that function returned would use a dead object.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(RecordInit)(PVOID p) override
    {
        memset(p, 0, m_size);
        return S_OK;
    }
    STDMETHOD(RecordClear)(PVOID) override { return S_OK; }
    STDMETHOD(RecordCopy)(PVOID from, PVOID to) override
    {
        // Copying a VT_RECORD variant goes through its record description, so exactly the size
        // given at construction has to be copied: 16 bytes for a RECT, 8 for a POINT.
        memcpy(to, from, m_size);
        return S_OK;
    }
    // The fields are not described: the members that ask for names, types or single fields refuse,
    // which leaves a receiver the size to go by.
    STDMETHOD(GetGuid)(GUID*) override { return E_NOTIMPL; }
    STDMETHOD(GetName)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(GetSize)(ULONG* pcbSize) override
    {
        *pcbSize = m_size;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetField)(PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(GetFieldNoCopy)(PVOID, LPCOLESTR, VARIANT*, PVOID*) override { return E_NOTIMPL; }
    STDMETHOD(PutField)(ULONG, PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(PutFieldNoCopy)(ULONG, PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(GetFieldNames)(ULONG*, BSTR*) override { return E_NOTIMPL; }
    STDMETHOD_(BOOL, IsMatchingType)(IRecordInfo*) override { return FALSE; }
    // Pairs with the CoTaskMemFree in RecordDestroy. Only memory from here may go there, never the
    // caller's own structure that Record wraps.
    STDMETHOD_(PVOID, RecordCreate)() override { return CoTaskMemAlloc(m_size); }
    STDMETHOD(RecordCreateCopy)(PVOID from, PVOID* to) override
    {
        *to = RecordCreate();
        return RecordCopy(from, *to);
    }
    STDMETHOD(RecordDestroy)(PVOID p) override
    {
        CoTaskMemFree(p);
        return S_OK;
    }

private:
    ULONG m_size;
};

// Wraps the caller's memory without copying it and takes a reference on the description. The
// variant must go through Forget before it is destroyed and before the data goes out of scope.
CComVariant Record(void* data, IRecordInfo* info)
{
    CComVariant v;
    v.vt = VT_RECORD;
    v.pvRecord = data;
    v.pRecInfo = info;
    info->AddRef();
    return v;
}

// The variant above points at the caller's own memory: it must not be freed as a record.
void Forget(CComVariant& v)
{
    // Gives back the reference Record took, then marks the variant empty so that its destructor
    // leaves the data alone. Any other type is left as it is, to be cleared in the usual way.
    if (v.vt == VT_RECORD) {
        v.pRecInfo->Release();
        v.vt = VT_EMPTY;
    }
}

// Reads a numeric property whatever integer type it comes back as, by converting to VT_UI4. If the
// call fails, the expectation records it and the empty result converts to 0, so the caller goes on
// with 0.
ULONG GetULong(IDispatch* p, const wchar_t* name, std::vector<CComVariant> args = {})
{
    CComVariant result;
    EXPECT_EQ(S_OK, CallByName(p, name, DISPATCH_PROPERTYGET, args, &result)) << name;
    EXPECT_EQ(S_OK, result.ChangeType(VT_UI4));
    return result.ulVal;
}

// Fetches a window through a by-reference argument, as a script would: the plugin writes the
// pointer into the local variable. When the call fails the local stays NULL and so does the
// returned pointer.
CComPtr<IDispatch> Window(IDispatch* plugin, ULONG index)
{
    IDispatch* window = NULL;
    CComVariant out;
    out.vt = VT_BYREF | VT_DISPATCH;
    out.ppdispVal = &window;
    EXPECT_EQ(S_OK, CallByName(plugin, L"QueryBrowserWindow", DISPATCH_METHOD, { CComVariant(index), out }));
    out.vt = VT_EMPTY;
    CComPtr<IDispatch> p;
    // Attach takes over the reference that came with the out argument. A plain assignment would
    // add a second one and leak the window.
    p.Attach(window);
    return p;
}

std::wstring NameOf(IDispatch* window)
{
    CComVariant name;
    if (window == NULL || FAILED(CallByName(window, L"Name", DISPATCH_PROPERTYGET, {}, &name)) || name.vt != VT_BSTR)
        return L"<none>";
    return name.bstrVal;
}

// Joins the names in index order. With one-letter names the whole order reads as one word, such as
// BCA.
std::wstring Order(IDispatch* plugin)
{
    std::wstring order;
    const ULONG count = GetULong(plugin, L"BrowserCount");
    for (ULONG i = 0; i < count; ++i)
        order += NameOf(Window(plugin, i));
    return order;
}

// Everything a late-bound client does with the plugin. A caller in another apartment makes its
// windows with CreateBrowserWindow and AppendBrowserWindow2 instead of handing records over.
void DriveByName(IDispatch* plugin, bool marshalled)
{
    // The frame's size depends on the system's settings, so it is read here rather than written
    // into the expected rectangles. With a frame of 4 by 4, the second window below is expected at
    // -4, -4, 204, 154.
    const int fx = GetSystemMetrics(SM_CXFRAME);
    const int fy = GetSystemMetrics(SM_CYFRAME);
    RecordOfSize rectInfoObject(sizeof(RECT));
    RecordOfSize pointInfoObject(sizeof(POINT));
    IRecordInfo* rectInfo = &rectInfoObject;
    IRecordInfo* pointInfo = &pointInfoObject;
    // An ASSERT inside this lambda leaves only the lambda, not DriveByName. The count checked
    // after the first two calls is what stops the script when a window is missing.
    auto append = [&](const wchar_t* url, ULONG elapse, RECT clip, POINT at, LONG width) {
        // Only the address and the reload time travel this way; clip, point and width are dropped.
        // That is why the geometry below is not checked for a marshalled caller.
        if (marshalled) {
            CComVariant window;
            ASSERT_EQ(S_OK, CallByName(plugin, L"CreateBrowserWindow", DISPATCH_METHOD,
                                       { CComVariant(L""), CComVariant(url) }, &window));
            ASSERT_EQ(VT_DISPATCH, window.vt);
            EXPECT_EQ(S_OK, CallByName(window.pdispVal, L"ReloadElapseSec", DISPATCH_PROPERTYPUT,
                                       { CComVariant(elapse) }));
            EXPECT_EQ(S_OK, CallByName(plugin, L"AppendBrowserWindow2", DISPATCH_METHOD, { window }));
            return;
        }
        CComVariant vClip = Record(&clip, rectInfo);
        CComVariant vAt = Record(&at, pointInfo);
        EXPECT_EQ(S_OK, CallByName(plugin, L"AppendBrowserWindow", DISPATCH_METHOD,
                                   { CComVariant(url), CComVariant(elapse), vClip, vAt, CComVariant(width) }));
        // Must follow the call and come before the lambda ends: clip and at are its parameters,
        // and the variants still point at them.
        Forget(vClip);
        Forget(vAt);
    };

    // The counts and indexes that follow are absolute, so the script works only on a plugin that
    // holds no window yet.
    EXPECT_EQ(0u, GetULong(plugin, L"BrowserCount"));
    append(L"http://a.test/", 0, RECT{ 0, 0, 0, 0 }, POINT{ 100, 50 }, 0);
    append(L"http://b.test/", 3600, RECT{ 10, 20, 210, 170 }, POINT{ 0, 0 }, 900);
    ASSERT_EQ(2u, GetULong(plugin, L"BrowserCount"));
    EXPECT_EQ(256u - 2, GetULong(plugin, L"CanRegisteredNum"));   // the plugin takes 256 windows
    EXPECT_EQ(0u, GetULong(plugin, L"BrowserDisplayedCount"));
    CComVariant can;
    EXPECT_EQ(S_OK, CallByName(plugin, L"CanAppendBrowserWindow", DISPATCH_PROPERTYGET, {}, &can));
    EXPECT_EQ(VT_BOOL, can.vt);
    EXPECT_EQ(VARIANT_TRUE, can.boolVal);

    // The windows as the clips made them: an empty clip keeps 320 x 240 at the point, a clip its
    // own size within the sizing frame, scrolled to its corner less one.
    const struct { RECT rect; POINT scroll; ULONG elapse; ULONG width; } windows[] = {
        { { 100, 50, 420, 290 }, { 0, 0 }, 0, 1024 },
        { { -fx, -fy, 200 + fx, 150 + fy }, { 9, 19 }, 3600, 900 },
    };
    // The direct path only, through the second half of the condition. Window 0 starts at 100, 50
    // and adds 320 and 240, which gives 420, 290; window 1 scrolls to 9, 19 from a clip corner of
    // 10, 20.
    for (ULONG i = 0; i < 2 && !marshalled; ++i) {
        SCOPED_TRACE(i);
        CComPtr<IDispatch> window = Window(plugin, i);
        // The rectangle and the scroll position are read through the window's own interface, which
        // fills plain structures.
        CComQIPtr<IBrowserWnd> table(window);
        ASSERT_TRUE(table != NULL);
        RECT rc = {};
        POINT scroll = {};
        EXPECT_EQ(S_OK, table->get_InitWindowRect(&rc));
        EXPECT_EQ(S_OK, table->get_ScrollPos(&scroll));
        EXPECT_TRUE(EqualRect(&windows[i].rect, &rc)) << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
        EXPECT_EQ(windows[i].scroll.x, scroll.x);
        EXPECT_EQ(windows[i].scroll.y, scroll.y);
        EXPECT_EQ(windows[i].elapse, GetULong(window, L"ReloadElapseSec"));
        // The first window was appended with width 0 and is expected to report 1024; the second
        // keeps the 900 it was given.
        EXPECT_EQ(windows[i].width, GetULong(window, L"InternalWidth"));
        CComVariant topmost;
        EXPECT_EQ(S_OK, CallByName(window, L"Option", DISPATCH_PROPERTYGET, { CComVariant(0L) }, &topmost));
        EXPECT_EQ(VARIANT_TRUE, topmost.boolVal);
    }

    // Plugin-wide fade speeds: 1 to 5 stay, anything else is the normal speed.
    const struct { long put; long in; long out; } fades[] = {
        { 0, 3, 3 }, { 6, 3, 3 }, { -1, 3, 3 }, { 5, 5, 3 }, { 1, 1, 3 },
    };
    // The rows write the fade-in speed alone, so the fade-out speed has to stay at 3 throughout.
    // FeedProcess reads the same two values by a flag: true for fade-in, false for fade-out.
    for (const auto& f : fades) {
        SCOPED_TRACE(f.put);
        ASSERT_EQ(S_OK, CallByName(plugin, L"FadeInProcess", DISPATCH_PROPERTYPUT, { CComVariant(f.put) }));
        EXPECT_EQ((ULONG)f.in, GetULong(plugin, L"FadeInProcess"));
        EXPECT_EQ((ULONG)f.out, GetULong(plugin, L"FadeOutProcess"));
        EXPECT_EQ((ULONG)f.in, GetULong(plugin, L"FeedProcess", { CComVariant(true) }));
        EXPECT_EQ((ULONG)f.out, GetULong(plugin, L"FeedProcess", { CComVariant(false) }));
    }
    // For a property with an argument the new value comes last: false picks the fade-out speed and
    // 4 is what is stored.
    ASSERT_EQ(S_OK, CallByName(plugin, L"FeedProcess", DISPATCH_PROPERTYPUT, { CComVariant(false), CComVariant(4L) }));
    EXPECT_EQ(4u, GetULong(plugin, L"FadeOutProcess"));

    // Flags: only VARIANT_TRUE switches the transparent mode on; any value suspends.
    const struct { const wchar_t* name; short put; VARIANT_BOOL expected; } flags[] = {
        { L"BrowserThrough", 1, VARIANT_FALSE }, { L"BrowserThrough", VARIANT_TRUE, VARIANT_TRUE },
        { L"BrowserThrough", 0, VARIANT_FALSE }, { L"Suspend", 1, VARIANT_TRUE }, { L"Suspend", 0, VARIANT_FALSE },
        { L"ClingWindowAvail", 1, VARIANT_FALSE }, { L"ClingWindowAvail", VARIANT_TRUE, VARIANT_TRUE },
    };
    // The rows build on each other: BrowserThrough is set to VARIANT_TRUE before the row that
    // writes 0, so that row shows it being switched off and not merely staying off.
    for (const auto& f : flags) {
        SCOPED_TRACE(testing::Message() << f.put);
        CComVariant value;
        value.vt = VT_BOOL;
        // Set by hand because CComVariant(bool) would turn any true value into VARIANT_TRUE (-1),
        // and the plain 1 these rows test would never arrive.
        value.boolVal = f.put;
        ASSERT_EQ(S_OK, CallByName(plugin, f.name, DISPATCH_PROPERTYPUT, { value }));
        CComVariant read;
        EXPECT_EQ(S_OK, CallByName(plugin, f.name, DISPATCH_PROPERTYGET, {}, &read));
        EXPECT_EQ(f.expected, read.boolVal);
    }

    // Reordering: names show the order; requests outside the list change nothing.
    append(L"http://c.test/", 0, RECT{ 0, 0, 0, 0 }, POINT{ 0, 0 }, 0);
    const wchar_t* names[] = { L"A", L"B", L"C" };
    for (ULONG i = 0; i < 3; ++i)
        ASSERT_EQ(S_OK, CallByName(Window(plugin, i), L"Name", DISPATCH_PROPERTYPUT, { CComVariant(names[i]) }));
    const struct { ULONG index; long move; const wchar_t* order; } moves[] = {
        { 0, -1, L"ABC" }, { 2, 1, L"ABC" }, { 1, 0, L"ABC" }, { 3, -1, L"ABC" },
        { 0, 2, L"BCA" }, { 2, -1, L"BAC" }, { 1, 1, L"BCA" },
    };
    // Each move starts from the order the last one left. The first four ask for a place above the
    // top, one below the end, no move and a window that does not exist; all return S_OK and keep
    // ABC. Then A goes down two places (BCA), up one (BAC) and down one (BCA). The collection
    // below relies on that final order.
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << m.index << " by " << m.move);
        EXPECT_EQ(S_OK, CallByName(plugin, L"MoveBrowserWindowIndex", DISPATCH_METHOD,
                                   { CComVariant(m.index), CComVariant(m.move) }));
        EXPECT_EQ(m.order, Order(plugin));
    }

    // A collection made by its name: items by any whole-number index, an enumerator of copies.
    // (Its add takes the windows' own interface, which this Wine builds no proxy for.)
    if (marshalled)
        return;
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"Pivlet.BrowserWndCollection", &clsid));
    CComPtr<IDispatch> collection;
    ASSERT_EQ(S_OK, collection.CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER));
    std::vector<CComPtr<IDispatch>> added;
    for (ULONG i = 0; i < 3; ++i) {
        // These references keep the windows at hand for comparing names after the collection has
        // handed out its items.
        added.push_back(Window(plugin, i));
        ASSERT_EQ(S_OK, CallByName(collection, L"add", DISPATCH_METHOD, { CComVariant(added.back()) }));
    }
    EXPECT_EQ(3u, GetULong(collection, L"length"));
    CComVariant item;
    // A floating-point 2.0 is refused although its value is whole: the type of the index decides,
    // not the number.
    CComVariant real(2.0);
    EXPECT_EQ(E_INVALIDARG, CallByName(collection, L"item", DISPATCH_METHOD, { real }, &item));
    CComVariant byte;
    byte.vt = VT_UI1;
    byte.bVal = 2;
    ASSERT_EQ(S_OK, CallByName(collection, L"item", DISPATCH_METHOD, { byte }, &item));
    ASSERT_EQ(VT_DISPATCH, item.vt);
    EXPECT_EQ(NameOf(added[2]), NameOf(item.pdispVal));
    // With three items the last valid index is 2, so 3 is the first one outside.
    EXPECT_EQ(E_INVALIDARG, CallByName(collection, L"item", DISPATCH_METHOD, { CComVariant(3L) }, &item));
    CComVariant enumerator;
    DISPPARAMS none = { NULL, NULL, 0, 0 };
    // The enumerator is asked for by its reserved number, as a script's for-each loop does, so
    // this call goes to Invoke directly.
    ASSERT_EQ(S_OK, collection->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &enumerator, NULL,
                                       NULL));
    ASSERT_TRUE(enumerator.vt == VT_UNKNOWN || enumerator.vt == VT_DISPATCH);
    // Reading punkVal is right for both accepted types, because the members share storage and
    // IDispatch derives from IUnknown.
    CComQIPtr<IEnumVARIANT> items(enumerator.punkVal);
    ASSERT_TRUE(items != NULL);
    CComVariant got[4];
    ULONG fetched = 0;
    // Asks for one more than there is: S_FALSE together with a count of 3 is how an enumerator
    // reports a short final batch.
    EXPECT_EQ(S_FALSE, items->Next(4, got, &fetched));
    ASSERT_EQ(3u, fetched);
    for (ULONG i = 0; i < 3; ++i) {
        ASSERT_EQ(VT_DISPATCH, got[i].vt);
        EXPECT_EQ(NameOf(added[i]), NameOf(got[i].pdispVal));
    }
    // The enumerator keeps its own copies when the collection empties.
    ASSERT_EQ(S_OK, CallByName(collection, L"clear", DISPATCH_METHOD, {}));
    EXPECT_EQ(0u, GetULong(collection, L"length"));
    // The earlier request ran to the end, so without going back to the start the next call would
    // find nothing.
    items->Reset();
    CComVariant again;
    EXPECT_EQ(S_OK, items->Next(1, &again, &fetched));
    // B stands first because the moves above ended in BCA and the windows were added in that
    // order.
    EXPECT_EQ(L"B", NameOf(again.pdispVal));
}

// Returns NULL when the ProgID is not registered or the object cannot be made; both cases assert
// on it before going on.
CComPtr<IDispatch> CreatePluginByName()
{
    CLSID clsid = GUID_NULL;
    CComPtr<IDispatch> plugin;
    if (SUCCEEDED(CLSIDFromProgID(L"CorvanaPivlet.Pivlet", &clsid)))
        plugin.CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER);
    return plugin;
}

} // namespace

TEST_F(PivletAutomationTest, ByNameOnThePluginsThread)
{
    CComPtr<IDispatch> plugin = CreatePluginByName();
    ASSERT_TRUE(plugin != NULL);
    DriveByName(plugin, false);
    // Uninitialize is called through the plugin's contract interface, after the late-bound script
    // is done and while the object is still held.
    CComQIPtr<ICorvanaPlugin> contract(plugin);
    ASSERT_TRUE(contract != NULL);
    EXPECT_EQ(S_OK, contract->Uninitialize(VARIANT_FALSE));
}

TEST_F(PivletAutomationTest, ByNameFromAnotherThroughAMarshalledPointer)
{
    CComPtr<IDispatch> plugin = CreatePluginByName();
    ASSERT_TRUE(plugin != NULL);
    IStream* stream = NULL;
    // Has to run on the thread that owns the plugin. The stream carries the pointer to the other
    // apartment and is used up by CoGetInterfaceAndReleaseStream there, so it is not released
    // here.
    ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IDispatch, plugin, &stream));
    std::atomic<bool> done(false);
    std::thread caller([&] {
        CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
        {
            // The inner scope ends before CoUninitialize, so the proxy is released while its
            // apartment still exists.
            CComPtr<IDispatch> remote;
            EXPECT_EQ(S_OK, CoGetInterfaceAndReleaseStream(stream, IID_IDispatch, (void**)&remote));
            if (remote) {
                // A proxy, not the object itself.
                EXPECT_NE((void*)remote.p, (void*)plugin.p);
                DriveByName(remote, true);
            }
        }
        CoUninitialize();
        // Set last, after the apartment is closed, because the plugin's thread stops serving calls
        // as soon as it sees the flag.
        done = true;
    });
    // The plugin's thread serves the calls while it waits.
    EXPECT_TRUE(testkit::PumpUntil([&] { return done.load(); }, 120000));
    // Joined after the pumping wait, not instead of it: a bare join would block this thread, and
    // the proxy's calls, which need it to handle messages, would never be answered.
    caller.join();
    // The three windows made from the other thread belong to the plugin itself and remain after
    // the caller and its proxy are gone.
    EXPECT_EQ(3u, GetULong(plugin, L"BrowserCount"));
}
