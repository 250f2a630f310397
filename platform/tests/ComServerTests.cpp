// The test COM server (an in-process server built on the layer): registration with regsvr32,
// creation by CLSID, automation through its type library, class information, connection
// points firing to event sinks, aggregation through its class factory, and unloading.
#include "ComTestModule.h"
#include "PlatformTestServer.h"
#include "RegistrySnapshot.h"
#include "TestProgram.h"
#include <gtest/gtest.h>
#include <string>

namespace
{

// These identifiers are kept as text, braces included, because they are spliced into registry
// paths and compared with registry values. Object creation uses the compiled constants such as
// CLSID_Calc instead, so both forms must name the same identifiers or the registry checks would
// look under the wrong keys.
const wchar_t kClsidCalc[] = L"{4AA0A11E-6B24-4B4B-8F7A-E1521BE1DE01}";
const wchar_t kClsidPlain[] = L"{FE3F21B9-097F-4CF8-990C-66FDB21D927E}";
const wchar_t kLibid[] = L"{4CA9C2CE-CE96-4726-9738-BB32EE5D27B8}";
const wchar_t kAppId[] = L"{C85F87FB-0AEB-43FB-9AFC-0DB5D1E0FB0A}";
const wchar_t kIidCalc[] = L"{54D9F7D3-3B11-4FD9-90ED-6607E8C20CE4}";

// Registration, the expected registry values and the direct loads all take the path from here. The
// registered path is compared as an exact string, so a second spelling of the same file would fail
// the checks.
std::wstring ServerPath()
{
    return testkit::BesideProgram(L"PlatformTestServer.dll");
}

// Runs regsvr32 on the server and returns its exit code.
DWORD RunRegsvr32(bool unregister)
{
    // The /s switch suppresses the result message boxes, which would otherwise hold up the run
    // until someone closed them.
    std::wstring cmd = L"regsvr32.exe /s ";
    if (unregister) cmd += L"/u ";
    // The quotes keep a path with spaces in it as one argument.
    cmd += L"\"" + ServerPath() + L"\"";
    return testkit::RunAndWait(cmd);
}

// Everything the server's registration touches.
std::vector<std::wstring> ServerRegistry()
{
    // The parts are joined in the fixed order of the list below, so two results can be compared
    // with a plain ==. The AppID key is named as a whole here, not by the server's own entries.
    std::vector<std::wstring> all;
    const std::wstring keys[] = {std::wstring(L"CLSID\\") + kClsidCalc, std::wstring(L"CLSID\\") + kClsidPlain,
                                 L"PlatformTest.Calc", L"PlatformTest.Calc.1", L"AppID",
                                 std::wstring(L"TypeLib\\") + kLibid, std::wstring(L"Interface\\") + kIidCalc};
    for (const std::wstring& k : keys)
    {
        std::vector<std::wstring> part = RegistrySnapshot(HKEY_CLASSES_ROOT, k);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Removes whatever an earlier, interrupted run left registered.
void RemoveServerKeys()
{
    // Deletion is recursive, so this list names the server's two entries under AppID and must not
    // name AppID itself, which other programs share.
    const std::wstring keys[] = {std::wstring(L"CLSID\\") + kClsidCalc, std::wstring(L"CLSID\\") + kClsidPlain,
                                 L"PlatformTest.Calc", L"PlatformTest.Calc.1", std::wstring(L"AppID\\") + kAppId,
                                 L"AppID\\PlatformTestServer.DLL", std::wstring(L"TypeLib\\") + kLibid,
                                 std::wstring(L"Interface\\") + kIidCalc};
    CRegKey root(HKEY_CLASSES_ROOT);
    // Results are ignored because a missing key is the normal case after a clean run.
    for (const std::wstring& k : keys) root.RecurseDeleteKey(k.c_str());
    // The predefined root key was not opened here, so it is detached before the destructor could
    // close it.
    root.Detach();
}

// Takes a snapshot, registers, checks the values one by one, unregisters and compares with the
// snapshot. It registers and unregisters by itself, without the ComServerTest fixture.
TEST(ComServerRegistrationTest, Regsvr32RegistersEverythingAndUnregisterRestoresTheRegistry)
{
    // Must come before the snapshot: a leftover key would be recorded in it, then removed by
    // unregistering, and the final comparison would fail.
    RemoveServerKeys();
    std::vector<std::wstring> before = ServerRegistry();
    ASSERT_EQ(0u, RunRegsvr32(false));

    std::wstring clsidKey = std::wstring(L"CLSID\\") + kClsidCalc;
    EXPECT_EQ(L"Calc Class", RegistryString(HKEY_CLASSES_ROOT, clsidKey, nullptr));
    EXPECT_EQ(ServerPath(), RegistryString(HKEY_CLASSES_ROOT, clsidKey + L"\\InprocServer32", nullptr));
    EXPECT_EQ(L"Apartment", RegistryString(HKEY_CLASSES_ROOT, clsidKey + L"\\InprocServer32", L"ThreadingModel"));
    EXPECT_EQ(kAppId, RegistryString(HKEY_CLASSES_ROOT, clsidKey, L"AppID"));
    EXPECT_EQ(kLibid, RegistryString(HKEY_CLASSES_ROOT, clsidKey + L"\\TypeLib", nullptr));
    EXPECT_TRUE(RegistryKeyExists(HKEY_CLASSES_ROOT, clsidKey + L"\\Programmable"));
    // The ProgID without a version leads to the current one through its CurVer subkey.
    EXPECT_EQ(L"PlatformTest.Calc.1", RegistryString(HKEY_CLASSES_ROOT, L"PlatformTest.Calc\\CurVer", nullptr));
    EXPECT_EQ(L"PlatformTestServer", RegistryString(HKEY_CLASSES_ROOT, std::wstring(L"AppID\\") + kAppId, nullptr));
    // The entry named after the module file holds the AppID as a value, which leads from the DLL
    // name to the entry checked above.
    EXPECT_EQ(kAppId, RegistryString(HKEY_CLASSES_ROOT, L"AppID\\PlatformTestServer.DLL", L"AppID"));
    EXPECT_EQ(L"Both", RegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kClsidPlain + L"\\InprocServer32",
                                      L"ThreadingModel"));
    // The type library from the server's TYPELIB resource.
    EXPECT_EQ(ServerPath(), RegistryString(HKEY_CLASSES_ROOT, std::wstring(L"TypeLib\\") + kLibid + L"\\1.0\\0\\win32", nullptr));
    CComPtr<ITypeLib> typeLib;
    // Finds the library through the registry by identifier, version 1.0 and neutral locale, as a
    // client would, so it also proves that the registered path can be loaded.
    EXPECT_EQ(S_OK, LoadRegTypeLib(LIBID_PlatformTestLib, 1, 0, 0, &typeLib));

    // The checks since registration are EXPECTs, so a wrong value is reported and the test still
    // gets here to unregister.
    ASSERT_EQ(0u, RunRegsvr32(true));
    EXPECT_EQ(before, ServerRegistry());
    // Equality with the snapshot would also hold if the class had been registered both before and
    // after; this rules that out.
    EXPECT_FALSE(RegistryKeyExists(HKEY_CLASSES_ROOT, clsidKey));
}

// Registers the server once for the whole suite, since the tests below create objects through the
// registry by CLSID or ProgID. The tests share one loaded server and its module-wide object count,
// so each must release what it creates.
class ComServerTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(0u, RunRegsvr32(false)); }
    static void TearDownTestSuite()
    {
        // Gives COM the chance to unload the server, now that no test holds objects, before its
        // registration is removed.
        CoFreeUnusedLibraries();
        RunRegsvr32(true);
    }
};

// Checks that the ProgID leads to the compiled CLSID and that both classes can be created. Ping
// tells the classes apart: Calc answers 1 and Plain answers 2.
TEST_F(ComServerTest, ObjectsAreCreatedByClsidAndProgId)
{
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"PlatformTest.Calc", &clsid));
    EXPECT_TRUE(IsEqualGUID(CLSID_Calc, clsid));
    CComPtr<ICalc> calc;
    ASSERT_EQ(S_OK, calc.CoCreateInstance(CLSID_Calc, NULL, CLSCTX_INPROC_SERVER));
    long sum = 0;
    EXPECT_EQ(S_OK, calc->Add(40, 2, &sum));
    EXPECT_EQ(42, sum);
    CComQIPtr<IOther> other(calc);
    ASSERT_TRUE(other != NULL);
    long ping = 0;
    EXPECT_EQ(S_OK, other->Ping(&ping));
    EXPECT_EQ(1, ping);
    // Compares the IUnknown pointers of both interfaces, which COM requires to be equal for one
    // object.
    EXPECT_TRUE(calc.IsEqualObject(other));

    CComPtr<IOther> plain;
    ASSERT_EQ(S_OK, plain.CoCreateInstance(CLSID_Plain));
    EXPECT_EQ(S_OK, plain->Ping(&ping));
    EXPECT_EQ(2, ping);
}

// Invoke with positional arguments given first to last.
HRESULT InvokeByName(IDispatch* disp, const wchar_t* name, WORD flags, std::vector<CComVariant> args,
                     VARIANT* result)
{
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID dispid = 0;
    HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
    // An unknown member name ends here, before Invoke; the NoSuchMember check below relies on this
    // result being passed on.
    if (FAILED(hr)) return hr;
    // DISPPARAMS holds arguments last to first, so {40, 2} is passed as {2, 40}.
    std::vector<CComVariant> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    // An empty vector has no element 0 to take the address of, hence the null pointer for calls
    // without arguments.
    DISPPARAMS dp = {reversed.empty() ? NULL : &reversed[0], NULL, (UINT)reversed.size(), 0};
    if (flags & DISPATCH_PROPERTYPUT)
    {
        // A property put must mark the new value as a named argument with the id
        // DISPID_PROPERTYPUT. The value is still counted among the arguments, so a simple put has
        // one argument and one name.
        dp.rgdispidNamedArgs = &put;
        dp.cNamedArgs = 1;
    }
    return disp->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, NULL, NULL);
}

// Drives the Calc object purely through IDispatch, then reads the changed name through the vtable
// interface to show that both work on the same state.
TEST_F(ComServerTest, DispatchInvokesMethodsAndPropertiesByNameThroughTheTypeLibrary)
{
    CComPtr<IDispatch> disp;
    ASSERT_EQ(S_OK, disp.CoCreateInstance(CLSID_Calc, NULL, CLSCTX_INPROC_SERVER));
    UINT count = 0;
    EXPECT_EQ(S_OK, disp->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    CComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, disp->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info));
    CComPtr<ITypeInfo> none;
    EXPECT_EQ(DISP_E_BADINDEX, disp->GetTypeInfo(1, LOCALE_USER_DEFAULT, &none));

    CComVariant result;
    // The second argument is a short although the result is a long, so the call also exercises
    // argument conversion: 40 + 2 gives 42 as VT_I4.
    ASSERT_EQ(S_OK, InvokeByName(disp, L"Add", DISPATCH_METHOD, {CComVariant(40L), CComVariant((short)2)}, &result));
    EXPECT_EQ(VT_I4, result.vt);
    EXPECT_EQ(42, result.lVal);
    // Invoke treats the result as an out parameter and does not free its old content, so it is
    // cleared before each reuse; a string left in it would leak.
    result.Clear();
    // Names are matched without case, and strings convert to numbers.
    ASSERT_EQ(S_OK, InvokeByName(disp, L"add", DISPATCH_METHOD, {CComVariant(L"7"), CComVariant(3L)}, &result));
    EXPECT_EQ(10, result.lVal);
    result.Clear();

    ASSERT_EQ(S_OK, InvokeByName(disp, L"Name", DISPATCH_PROPERTYGET, {}, &result));
    EXPECT_EQ(VT_BSTR, result.vt);
    EXPECT_STREQ(L"calc", result.bstrVal);
    result.Clear();
    ASSERT_EQ(S_OK, InvokeByName(disp, L"Name", DISPATCH_PROPERTYPUT, {CComVariant(L"renamed")}, NULL));
    ASSERT_EQ(S_OK, InvokeByName(disp, L"Name", DISPATCH_PROPERTYGET, {}, &result));
    EXPECT_STREQ(L"renamed", result.bstrVal);
    result.Clear();

    EXPECT_EQ(DISP_E_UNKNOWNNAME, InvokeByName(disp, L"NoSuchMember", DISPATCH_METHOD, {}, &result));
    // Add takes two inputs and gets one here. Its result parameter does not count as an argument.
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, InvokeByName(disp, L"Add", DISPATCH_METHOD, {CComVariant(1L)}, &result));
    // The vtable of the dual interface is the same object.
    CComQIPtr<ICalc> calc(disp);
    CComBSTR name;
    EXPECT_EQ(S_OK, calc->get_Name(&name));
    EXPECT_STREQ(L"renamed", name);
}

TEST_F(ComServerTest, ClassInformationNamesTheCoclassAndItsEventInterface)
{
    CComPtr<IProvideClassInfo2> pci;
    ASSERT_EQ(S_OK, pci.CoCreateInstance(CLSID_Calc, NULL, CLSCTX_INPROC_SERVER));
    GUID guid = GUID_NULL;
    EXPECT_EQ(S_OK, pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid));
    EXPECT_TRUE(IsEqualGUID(DIID__ICalcEvents, guid));
    // A GUID kind other than the default source interface is refused.
    EXPECT_EQ(E_FAIL, pci->GetGUID(12345, &guid));
    CComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, pci->GetClassInfo(&info));
    TYPEATTR* attr = NULL;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_COCLASS, attr->typekind);
    EXPECT_TRUE(IsEqualGUID(CLSID_Calc, attr->guid));
    // The attribute block belongs to the type information object and has to be handed back to it,
    // not freed by the caller.
    info->ReleaseTypeAttr(attr);
}

// A sink that binds one handler set from the registered type library and another from
// explicit function information.
class CCalcSink;
// The leading number is the source id that sink map entries use to pick a base. This base looks up
// parameter types in type library version 1.0, so the library must be registered when it is used.
typedef IDispEventImpl<1, CCalcSink, &DIID__ICalcEvents, &LIBID_PlatformTestLib, 1, 0> BoundSink;
// This base names no type library, so its map entry has to supply the parameter types itself.
typedef IDispEventSimpleImpl<2, CCalcSink, &DIID__ICalcEvents> SimpleSink;

// Each base keeps its own connection, so one object can be connected twice to the same source.
// Tests put sinks on the stack and must disconnect them before they go out of scope.
class CCalcSink : public BoundSink, public SimpleSink
{
public:
    // In each entry the first number is the source id and the third argument is the event's
    // dispid. Event 1 is handled for both sources, events 2 and 3 for source 1 alone.
    BEGIN_SINK_MAP(CCalcSink)
        SINK_ENTRY_EX(1, DIID__ICalcEvents, 1, OnChangedBound)
        SINK_ENTRY_EX(1, DIID__ICalcEvents, 2, OnRatioBound)
        SINK_ENTRY_EX(1, DIID__ICalcEvents, 3, OnQueryBound)
        SINK_ENTRY_INFO(2, DIID__ICalcEvents, 1, OnChangedSimple, &s_changedInfo)
    END_SINK_MAP()

    void __stdcall OnChangedBound(long n, BSTR text)
    {
        // A null BSTR is a valid empty string and is logged as one.
        bound += std::to_wstring(n) + L":" + (text ? text : L"") + L";";
    }
    void __stdcall OnRatioBound(double value, VARIANT_BOOL flag)
    {
        // Scaling by ten and truncating gives a short whole number for the log: 2.5 with
        // VARIANT_TRUE becomes "25T;".
        bound += std::to_wstring((int)(value * 10)) + (flag == VARIANT_TRUE ? L"T;" : L"F;");
    }
    void __stdcall OnQueryBound(VARIANT* value, VARIANT_BOOL* cancel)
    {
        bound += std::wstring(L"query:") + (value->vt == VT_BSTR ? value->bstrVal : L"?") + L";";
        // The flag is written for "stop" alone; for other values it keeps what the source put
        // there.
        if (value->vt == VT_BSTR && wcscmp(value->bstrVal, L"stop") == 0) *cancel = VARIANT_TRUE;
    }
    void __stdcall OnChangedSimple(long n, BSTR text)
    {
        simple += std::to_wstring(n) + L":" + (text ? text : L"") + L";";
    }

    // The call to OnChangedSimple is built from this description, so convention, parameter count
    // and types must match its signature: a long and a BSTR, nothing returned.
    static inline _ATL_FUNC_INFO s_changedInfo = {CC_STDCALL, VT_EMPTY, 2, {VT_I4, VT_BSTR}};
    std::wstring bound;
    std::wstring simple;
};

// Counts by walking the connection enumerator. It returns -1 if the source has no such connection
// point, so that failure can't be mistaken for zero connections.
int CountConnections(IUnknown* source)
{
    CComQIPtr<IConnectionPointContainer> cpc(source);
    CComPtr<IConnectionPoint> cp;
    if (cpc == NULL || FAILED(cpc->FindConnectionPoint(DIID__ICalcEvents, &cp))) return -1;
    CComPtr<IEnumConnections> connections;
    if (FAILED(cp->EnumConnections(&connections))) return -1;
    int n = 0;
    CONNECTDATA cd;
    ULONG fetched = 0;
    while (connections->Next(1, &cd, &fetched) == S_OK)
    {
        n++;
        // Each entry comes with its own reference to the sink, which the caller has to release.
        cd.pUnk->Release();
    }
    return n;
}

// Connects one object through both of its bases, fires events, then disconnects the bases one at a
// time and checks after each step who still receives.
TEST_F(ComServerTest, ConnectionPointFiresToBoundAndSimpleSinks)
{
    CComPtr<ICalc> calc;
    ASSERT_EQ(S_OK, calc.CoCreateInstance(CLSID_Calc, NULL, CLSCTX_INPROC_SERVER));
    CCalcSink sink;
    // Both bases have a DispEventAdvise, so the cast says which of the two connections is meant.
    ASSERT_EQ(S_OK, static_cast<BoundSink&>(sink).DispEventAdvise(calc));
    ASSERT_EQ(S_OK, static_cast<SimpleSink&>(sink).DispEventAdvise(calc));
    EXPECT_EQ(2, CountConnections(calc));

    ASSERT_EQ(S_OK, calc->FireChanged(7, CComBSTR(L"seven")));
    ASSERT_EQ(S_OK, calc->FireRatio(2.5, VARIANT_TRUE));
    EXPECT_EQ(L"7:seven;25T;", sink.bound);
    // The simple sink has no handler for Ratio: the event is ignored.
    EXPECT_EQ(L"7:seven;", sink.simple);

    // Arguments by reference: the handler reads one and writes the other back to the source.
    VARIANT_BOOL cancelled = VARIANT_TRUE;
    // The flag starts as VARIANT_TRUE and the handler leaves it alone for "go", so the
    // VARIANT_FALSE expected next shows that the source sets it before the event.
    ASSERT_EQ(S_OK, calc->FireQuery(CComBSTR(L"go"), &cancelled));
    EXPECT_EQ(VARIANT_FALSE, cancelled);
    ASSERT_EQ(S_OK, calc->FireQuery(CComBSTR(L"stop"), &cancelled));
    EXPECT_EQ(VARIANT_TRUE, cancelled);
    EXPECT_EQ(L"7:seven;25T;query:go;query:stop;", sink.bound);
    // Drops the query entries from the log so the later comparisons stay short.
    sink.bound = L"7:seven;25T;";

    ASSERT_EQ(S_OK, static_cast<SimpleSink&>(sink).DispEventUnadvise(calc));
    EXPECT_EQ(1, CountConnections(calc));
    ASSERT_EQ(S_OK, calc->FireChanged(8, CComBSTR(L"eight")));
    // The connection that remains still gets event 8, while the simple log stays at its first
    // entry.
    EXPECT_EQ(L"7:seven;25T;8:eight;", sink.bound);
    EXPECT_EQ(L"7:seven;", sink.simple);
    ASSERT_EQ(S_OK, static_cast<BoundSink&>(sink).DispEventUnadvise(calc));
    EXPECT_EQ(0, CountConnections(calc));
    ASSERT_EQ(S_OK, calc->FireChanged(9, CComBSTR(L"nine")));
    EXPECT_EQ(L"7:seven;25T;8:eight;", sink.bound);
}

TEST_F(ComServerTest, ConnectionPointRulesForCookiesAndSinks)
{
    CComPtr<ICalc> calc;
    ASSERT_EQ(S_OK, calc.CoCreateInstance(CLSID_Calc, NULL, CLSCTX_INPROC_SERVER));
    CComQIPtr<IConnectionPointContainer> cpc(calc);
    ASSERT_TRUE(cpc != NULL);
    CComPtr<IConnectionPoint> cp;
    // Calc is no source of property notifications, so the lookup fails even though the container
    // exists.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, cpc->FindConnectionPoint(IID_IPropertyNotifySink, &cp));
    ASSERT_EQ(S_OK, cpc->FindConnectionPoint(DIID__ICalcEvents, &cp));
    CComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(S_OK, cp->GetConnectionPointContainer(&back));
    EXPECT_TRUE(back.IsEqualObject(calc));
    IID iid = GUID_NULL;
    EXPECT_EQ(S_OK, cp->GetConnectionInterface(&iid));
    EXPECT_TRUE(IsEqualGUID(DIID__ICalcEvents, iid));

    CComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(S_OK, cpc->EnumConnectionPoints(&points));
    IConnectionPoint* listed[2] = {};
    ULONG fetched = 0;
    // Asking for two from a list of one returns S_FALSE with one fetched, which also shows there
    // is no second connection point.
    EXPECT_EQ(S_FALSE, points->Next(2, listed, &fetched));
    ASSERT_EQ(1u, fetched);
    EXPECT_EQ(cp.p, listed[0]);
    listed[0]->Release();

    // A sink without the event interface cannot connect; an unknown cookie is refused.
    CComPtr<IUnknown> notASink;
    ASSERT_EQ(S_OK, notASink.CoCreateInstance(CLSID_Plain, NULL, CLSCTX_INPROC_SERVER));
    // Starts nonzero so the check below can see that a failed Advise clears it.
    DWORD cookie = 99;
    EXPECT_EQ(CONNECT_E_CANNOTCONNECT, cp->Advise(notASink, &cookie));
    EXPECT_EQ(0u, cookie);
    EXPECT_EQ(CONNECT_E_NOCONNECTION, cp->Unadvise(12345));

    // Cookies of removed connections are not handed out again.
    CCalcSink sink1, sink2;
    CComPtr<IUnknown> unk1, unk2;
    // Both bases have this method; the qualifier takes the identity of the simple one, so the
    // events below land in the simple log.
    ASSERT_EQ(S_OK, sink1.SimpleSink::_LocDEQueryInterface(IID_IUnknown, (void**)&unk1));
    ASSERT_EQ(S_OK, sink2.SimpleSink::_LocDEQueryInterface(IID_IUnknown, (void**)&unk2));
    DWORD c1 = 0, c2 = 0, c3 = 0;
    ASSERT_EQ(S_OK, cp->Advise(unk1, &c1));
    ASSERT_EQ(S_OK, cp->Unadvise(c1));
    EXPECT_EQ(CONNECT_E_NOCONNECTION, cp->Unadvise(c1));
    ASSERT_EQ(S_OK, cp->Advise(unk2, &c2));
    // If c1 were handed out again, its former owner could remove someone else's connection with
    // the old cookie. The repeated Unadvise(c1) below checks exactly that while c2 is connected.
    EXPECT_NE(c1, c2);
    EXPECT_EQ(CONNECT_E_NOCONNECTION, cp->Unadvise(c1));
    ASSERT_EQ(S_OK, cp->Advise(unk1, &c3));
    ASSERT_EQ(S_OK, calc->FireChanged(1, CComBSTR(L"x")));
    // One entry each: sink1 was connected twice, but its first connection was removed, so it hears
    // the event once.
    EXPECT_EQ(L"1:x;", sink1.simple);
    EXPECT_EQ(L"1:x;", sink2.simple);
    EXPECT_EQ(S_OK, cp->Unadvise(c2));
    EXPECT_EQ(S_OK, cp->Unadvise(c3));
}

// Calls the sinks' Invoke directly, with no server object, to check how arguments are matched to
// handlers before a handler runs.
TEST_F(ComServerTest, SinkHandlerIsNotCalledWithTooFewArguments)
{
    CCalcSink sink;
    IDispatch* disp = NULL;
    ASSERT_EQ(S_OK, sink.SimpleSink::_LocDEQueryInterface(IID_IDispatch, (void**)&disp));
    CComVariant one(5L);
    // One argument for OnChangedSimple, which takes two; the call must be refused and the log stay
    // empty.
    DISPPARAMS dp = {&one, NULL, 1, 0};
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, disp->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &dp, NULL, NULL, NULL));
    EXPECT_EQ(L"", sink.simple);
    // A value passed directly where the handler takes a VARIANT* reaches it as a reference.
    IDispatch* bound = NULL;
    ASSERT_EQ(S_OK, sink.BoundSink::_LocDEQueryInterface(IID_IDispatch, (void**)&bound));
    VARIANT_BOOL cancel = VARIANT_FALSE;
    CComVariant queryArgs[2];
    // Arguments are stored last to first: index 0 is the cancel flag and index 1 the query value.
    queryArgs[0].vt = VT_BYREF | VT_BOOL;
    queryArgs[0].pboolVal = &cancel;
    queryArgs[1] = L"stop";
    DISPPARAMS query = {queryArgs, NULL, 2, 0};
    // Starts as a number so the VT_EMPTY check can see that a handler without a return value
    // clears the result.
    CComVariant result(1L);
    EXPECT_EQ(S_OK, bound->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &query, &result, NULL, NULL));
    queryArgs[0].vt = VT_EMPTY;
    EXPECT_EQ(VARIANT_TRUE, cancel);
    EXPECT_EQ(VT_EMPTY, result.vt);
    EXPECT_EQ(L"query:stop;", sink.bound);
    // A reference of another type cannot be handed to the handler.
    long wrong = 0;
    // The handler would write a VARIANT_BOOL through this pointer, so a reference to a long is
    // refused instead of converted. The unchanged log shows that the handler did not run.
    queryArgs[0].vt = VT_BYREF | VT_I4;
    queryArgs[0].plVal = &wrong;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, bound->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &query, NULL, NULL, NULL));
    queryArgs[0].vt = VT_EMPTY;
    EXPECT_EQ(L"query:stop;", sink.bound);

    // An event the sink does not handle is accepted and ignored.
    EXPECT_EQ(S_OK, disp->Invoke(77, IID_NULL, 0, DISPATCH_METHOD, &dp, NULL, NULL, NULL));
    // The sink answers its event interface and IDispatch as one object.
    CComPtr<IUnknown> asEvents;
    EXPECT_EQ(S_OK, disp->QueryInterface(DIID__ICalcEvents, (void**)&asEvents));
    EXPECT_EQ((IUnknown*)disp, asEvents.p);
    CComPtr<IUnknown> other;
    EXPECT_EQ(E_NOINTERFACE, disp->QueryInterface(IID_IPersist, (void**)&other));
}

TEST_F(ComServerTest, AggregationThroughTheClassFactoryFollowsTheClassDeclaration)
{
    // Any object serves as the controlling unknown here.
    CComPtr<IUnknown> outer;
    ASSERT_EQ(S_OK, outer.CoCreateInstance(CLSID_Plain, NULL, CLSCTX_INPROC_SERVER));
    CComPtr<IUnknown> inner;
    // COM allows an aggregated object to be created only with a request for IUnknown, so asking
    // for ICalc fails although Calc supports aggregation.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_Calc, outer, CLSCTX_INPROC_SERVER, IID_ICalc, (void**)&inner));
    // This pointer is the inner object's own IUnknown, the one that does not delegate; it controls
    // the inner object's lifetime and gives access to its interfaces.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Calc, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&inner));
    CComPtr<ICalc> calc;
    ASSERT_EQ(S_OK, inner->QueryInterface(IID_ICalc, (void**)&calc));
    long sum = 0;
    EXPECT_EQ(S_OK, calc->Add(1, 2, &sum));
    EXPECT_EQ(3, sum);
    // Asked through the aggregated interface, IUnknown is the outer object.
    CComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, calc->QueryInterface(IID_IUnknown, (void**)&identity));
    EXPECT_EQ(outer.p, identity.p);
    // The order matters: calc counts its references on the outer object but its code lives in the
    // inner one, so it goes before inner, and inner goes while outer is still alive.
    calc.Release();
    identity.Release();
    inner.Release();

    CComPtr<IUnknown> plainInner;
    // IUnknown is requested properly here, so the refusal comes from the class itself.
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              CoCreateInstance(CLSID_Plain, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, (void**)&plainInner));
}

// Follows the module's count by calling the DLL's exports directly. The states run from idle,
// through factory, object and lock, back to idle.
TEST_F(ComServerTest, ServerCanUnloadOnlyWithoutObjectsAndLocks)
{
    HMODULE h = LoadLibraryW(ServerPath().c_str());
    ASSERT_TRUE(h != NULL);
    typedef HRESULT(STDAPICALLTYPE * PFNCANUNLOAD)();
    typedef HRESULT(STDAPICALLTYPE * PFNGETCLASS)(REFCLSID, REFIID, LPVOID*);
    PFNCANUNLOAD canUnload = (PFNCANUNLOAD)(void*)GetProcAddress(h, "DllCanUnloadNow");
    PFNGETCLASS getClass = (PFNGETCLASS)(void*)GetProcAddress(h, "DllGetClassObject");
    ASSERT_TRUE(canUnload != NULL && getClass != NULL);
    // Holds only if the earlier tests released all their objects, as the count covers the whole
    // module.
    EXPECT_EQ(S_OK, canUnload());

    IClassFactory* factory = NULL;
    ASSERT_EQ(S_OK, getClass(CLSID_Calc, IID_IClassFactory, (void**)&factory));
    // A held class factory is enough to keep the server loaded.
    EXPECT_EQ(S_FALSE, canUnload());
    IUnknown* object = NULL;
    ASSERT_EQ(S_OK, factory->CreateInstance(NULL, IID_IUnknown, (void**)&object));
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    factory->Release();
    EXPECT_EQ(S_FALSE, canUnload());
    object->Release();
    // Factory and object are both gone, so the server lock alone accounts for this answer.
    EXPECT_EQ(S_FALSE, canUnload());
    EXPECT_EQ(S_OK, getClass(CLSID_Calc, IID_IClassFactory, (void**)&factory));
    // The lock was taken through a factory released since. Undoing it through a new one works
    // because the lock count belongs to the module, not to a factory.
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory->Release();
    EXPECT_EQ(S_OK, canUnload());

    // Starts non-null so the check after the call can see that a failed request clears the out
    // pointer.
    IUnknown* unknown = (IUnknown*)1;
    // An interface id stands in as a class id the server does not have.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClass(IID_IPersist, IID_IClassFactory, (void**)&unknown));
    EXPECT_EQ(nullptr, unknown);
    FreeLibrary(h);
}

// Release returns the count left after undoing the AddRef, so the result is the count before the
// call: 2 goes to 3 and back to 2. Useful for comparing two moments.
ULONG References(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

// The server, loaded by path as the program loads its engine library, caches the type information
// of its dual interface while its objects are used. It lets that go when its last object goes,
// while COM is up, rather than when the process ends, which is after COM ended; and an object made
// afterwards loads it again.
TEST_F(ComServerTest, TypeInformationTheServerCachedGoesWithItsLastObjectAndComesBack)
{
    // This load keeps the DLL mapped after its last object is gone, so its exports can still be
    // called below.
    HMODULE h = LoadLibraryW(ServerPath().c_str());
    ASSERT_TRUE(h != NULL);
    typedef HRESULT(STDAPICALLTYPE * PFNGETCLASS)(REFCLSID, REFIID, LPVOID*);
    typedef HRESULT(STDAPICALLTYPE * PFNCANUNLOAD)();
    PFNGETCLASS getClass = (PFNGETCLASS)(void*)GetProcAddress(h, "DllGetClassObject");
    PFNCANUNLOAD canUnload = (PFNCANUNLOAD)(void*)GetProcAddress(h, "DllCanUnloadNow");
    ASSERT_TRUE(getClass != NULL && canUnload != NULL);
    // An object left over from another test would mean that releasing disp below is not the
    // release of the last object, and the cached type information would rightly stay.
    ASSERT_EQ(S_OK, canUnload()) << "objects of the server from an earlier test are alive";
    // An ASSERT inside the lambda returns from the lambda alone, so each caller checks disp again.
    // The pointer passed in must be empty, or its old reference would be lost.
    auto newCalc = [&](CComPtr<IDispatch>& disp) {
        CComPtr<IClassFactory> factory;
        ASSERT_EQ(S_OK, getClass(CLSID_Calc, IID_IClassFactory, (void**)&factory));
        ASSERT_EQ(S_OK, factory->CreateInstance(NULL, IID_IDispatch, (void**)&disp));
    };

    CComPtr<IDispatch> disp;
    newCalc(disp);
    ASSERT_TRUE(disp != NULL);
    CComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, disp->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info));
    // Counts the reference in info together with the one the server caches; info keeps the object
    // alive for the second count.
    const ULONG whileUsed = References(info);
    disp.Release();
    EXPECT_EQ(S_OK, canUnload());
    // Exactly one reference fewer means the server dropped its own; a count of 2 while in use
    // would now be 1.
    EXPECT_EQ(whileUsed - 1, References(info)) << "the server still holds the type information";

    newCalc(disp);
    ASSERT_TRUE(disp != NULL);
    CComVariant result;
    // Name lookup and call both need the type information, so 42 here shows that it was loaded
    // again after being dropped.
    ASSERT_EQ(S_OK, InvokeByName(disp, L"Add", DISPATCH_METHOD, {CComVariant(40L), CComVariant(2L)}, &result));
    EXPECT_EQ(42, result.lVal);
    CComPtr<ITypeInfo> again;
    EXPECT_EQ(S_OK, disp->GetTypeInfo(0, LOCALE_USER_DEFAULT, &again));
    again.Release();
    // Must come before FreeLibrary, since releasing the object runs code inside the DLL.
    disp.Release();
    EXPECT_EQ(S_OK, canUnload());
    FreeLibrary(h);
}

} // namespace
