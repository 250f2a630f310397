// Tool bars registered for Internet Explorer: the list read from the registry (values the test
// writes and removes), lookups, and creating and closing band objects of classes the test
// registers in the process, with the calls they receive recorded.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "IEToolbarMngr.h"

namespace {

// Drives CIEToolbar and CIEToolbarMngr against fake COM classes registered for the length of a
// test. The fixture registers three factories; a toolbar given one of their CLSIDs gets a
// FakeBand, which counts itself while alive and appends its SetSite and CloseDW calls to a shared
// log. The tests compare result codes with that log and count, so a wrong order of calls or a
// leaked reference shows up. Log and window handle are globals, so SetUp has to reset them. The
// manager test also writes to the machine's registry and must undo that itself.
const CLSID kBandClsid = {0x6f1c2a10, 0x4b7e, 0x4d1a, {0x9e, 0x31, 0x20, 0x6b, 0x55, 0x90, 0x11, 0x01}};
const CLSID kPlainClsid = {0x6f1c2a10, 0x4b7e, 0x4d1a, {0x9e, 0x31, 0x20, 0x6b, 0x55, 0x90, 0x11, 0x02}};
const CLSID kRefusingClsid = {0x6f1c2a10, 0x4b7e, 0x4d1a, {0x9e, 0x31, 0x20, 0x6b, 0x55, 0x90, 0x11, 0x03}};
// The fixture registers no factory for this class, so creating it has to fail with
// REGDB_E_CLASSNOTREG.
const CLSID kUnregisteredClsid = {0x6f1c2a10, 0x4b7e, 0x4d1a, {0x9e, 0x31, 0x20, 0x6b, 0x55, 0x90, 0x11, 0x04}};

std::wstring ClsidText(const CLSID& clsid)
{
    // A GUID in braces takes 38 characters and a terminator, so this buffer cannot be too small.
    wchar_t text[64];
    ::StringFromGUID2(clsid, text, 64);
    return text;
}

// What every fake band object was told.
struct BandLog {
    std::vector<std::wstring> calls;
    int objects = 0; // alive
};
BandLog g_log;
// Handed out by GetWindow of each fake band; NULL stands for a band without a window, though the
// call still returns S_OK.
HWND g_bandWindow = NULL;

// A band object: a desk band or only an object with a site, and one that refuses sites.
class FakeBand final : public IObjectWithSite, public IDeskBand
{
public:
    FakeBand(bool deskBand, bool refuseSite) : m_deskBand(deskBand), m_refuseSite(refuseSite) { ++g_log.objects; }
    ~FakeBand() { --g_log.objects; }
    // Without the desk band flag a query for IDeskBand ends in E_NOINTERFACE. IDockingWindow and
    // IOleWindow are bases of IDeskBand, so one pointer serves all three.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        // IUnknown is a base of both interfaces; answering through the same one each time keeps
        // COM's identity rule that an object has a single IUnknown pointer.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IObjectWithSite))
            *ppv = static_cast<IObjectWithSite*>(this);
        else if (m_deskBand && (IsEqualIID(riid, IID_IDeskBand) || IsEqualIID(riid, IID_IDockingWindow) ||
                                IsEqualIID(riid, IID_IOleWindow)))
            *ppv = static_cast<IDeskBand*>(this);
        else {
            *ppv = NULL;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        // Kept in a local because m_refs no longer exists after the delete.
        ULONG refs = --m_refs;
        if (!refs)
            delete this;
        return refs;
    }
    STDMETHOD(SetSite)(IUnknown* site) override
    {
        // Logged before answering, so a refused call is recorded too. A refusing band also rejects
        // NULL, which is how the failing Close is produced.
        g_log.calls.push_back(site ? L"SetSite" : L"SetSite(NULL)");
        return m_refuseSite ? E_FAIL : S_OK;
    }
    STDMETHOD(GetSite)(REFIID, void** ppv) override
    {
        *ppv = NULL;
        return E_NOTIMPL;
    }
    STDMETHOD(GetWindow)(HWND* phwnd) override
    {
        *phwnd = g_bandWindow;
        return S_OK;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(ShowDW)(BOOL) override { return S_OK; }
    STDMETHOD(CloseDW)(DWORD reserved) override
    {
        g_log.calls.push_back(L"CloseDW(" + std::to_wstring(reserved) + L")");
        return S_OK;
    }
    STDMETHOD(ResizeBorderDW)(LPCRECT, IUnknown*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetBandInfo)(DWORD, DWORD, DESKBANDINFO*) override { return E_NOTIMPL; }

private:
    // The first reference belongs to the creator, here CreateInstance, which gives it up after its
    // query.
    ULONG m_refs = 1;
    bool m_deskBand, m_refuseSite;
};

class BandFactory : public IClassFactory
{
public:
    BandFactory(bool deskBand, bool refuseSite) : m_deskBand(deskBand), m_refuseSite(refuseSite) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    // The factories are members of the fixture, so their lifetime is not counted and these fixed
    // values never lead to a delete.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        FakeBand* band = new FakeBand(m_deskBand, m_refuseSite);
        // On success the count goes 1, 2 and back to 1, leaving the caller the only owner; on
        // failure the Release below takes it to 0 and the band deletes itself.
        HRESULT hr = band->QueryInterface(riid, ppv);
        band->Release();
        return hr;
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

private:
    bool m_deskBand, m_refuseSite;
};

// Stands for the host. It offers nothing but IUnknown, and its fixed counts keep it alive as a
// fixture member whatever the toolbar does with its references.
class Site : public IUnknown
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = IsEqualIID(riid, IID_IUnknown) ? this : NULL;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
};

class IEToolbarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log = BandLog();
        g_bandWindow = NULL;
        // COM must already be initialised on this thread or registration fails. REGCLS_MULTIPLEUSE
        // lets one registration serve repeated creations.
        ASSERT_EQ(S_OK, ::CoRegisterClassObject(kBandClsid, &bandFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                                &cookies[0]));
        ASSERT_EQ(S_OK, ::CoRegisterClassObject(kPlainClsid, &plainFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                                &cookies[1]));
        ASSERT_EQ(S_OK, ::CoRegisterClassObject(kRefusingClsid, &refusingFactory, CLSCTX_INPROC_SERVER,
                                                REGCLS_MULTIPLEUSE, &cookies[2]));
    }
    void TearDown() override
    {
        // COM holds pointers to the factories, so they are revoked before the fixture and its
        // members go away.
        for (DWORD cookie : cookies)
            ::CoRevokeClassObject(cookie);
        if (g_bandWindow)
            ::DestroyWindow(g_bandWindow);
    }

    BandFactory bandFactory{true, false}, plainFactory{false, false}, refusingFactory{true, true};
    DWORD cookies[3] = {};
    Site site;
};

TEST_F(IEToolbarTest, CreateChecksItsArgumentsAndTheObject)
{
    struct Case {
        const wchar_t* name;
        CLSID clsid;
        bool withSite;
        HRESULT result;
        // Whether an object remains afterwards, which is not the same as success: a class that is
        // no desk band or refuses the site fails Create but stays held.
        bool held;
        const wchar_t* calls;
    } cases[] = {
        {L"no site", kBandClsid, false, E_INVALIDARG, false, L""},
        {L"no class", GUID_NULL, true, E_ABORT, false, L""},
        {L"unregistered class", kUnregisteredClsid, true, REGDB_E_CLASSNOTREG, false, L""},
        {L"no desk band", kPlainClsid, true, E_NOINTERFACE, true, L""},
        {L"site refused", kRefusingClsid, true, E_FAIL, true, L"SetSite;"},
        {L"desk band", kBandClsid, true, S_OK, true, L"SetSite;"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Clears the calls but not the object count, which must run on over all cases for the
        // final check.
        g_log.calls.clear();
        CIEToolbar toolbar;
        toolbar.SetClsid(k.clsid);
        EXPECT_EQ(k.result, toolbar.Create(k.withSite ? &site : NULL));
        EXPECT_EQ(k.held, toolbar.GetObject() != NULL);
        std::wstring calls;
        for (const std::wstring& c : g_log.calls)
            calls += c + L";";
        // Joining the calls into one string checks their number and order in a single comparison.
        EXPECT_EQ(k.calls, calls);
        if (k.result == S_OK) {
            // S_FALSE tells an already created toolbar from a fresh creation, although SUCCEEDED
            // accepts both.
            EXPECT_EQ(S_FALSE, toolbar.Create(&site));
            CComPtr<IDeskBand> band;
            EXPECT_EQ(S_OK, toolbar.GetDeskBand(&band));
            EXPECT_TRUE(band != NULL);
        }
    }
    // Every object is released with its toolbar.
    EXPECT_EQ(0, g_log.objects);
}

TEST_F(IEToolbarTest, CloseEndsTheWindowAndGivesUpTheSite)
{
    struct Case {
        const wchar_t* name;
        CLSID clsid;
        bool window;
        HRESULT result;
        bool kept;
        const wchar_t* calls;
    } cases[] = {
        {L"band with window", kBandClsid, true, S_OK, false, L"CloseDW(0);SetSite(NULL);"},
        {L"band without window", kBandClsid, false, S_OK, false, L"SetSite(NULL);"},
        {L"site refused", kRefusingClsid, true, E_FAIL, true, L"CloseDW(0);SetSite(NULL);"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Removes the window of the previous case; the last one is left to TearDown.
        if (g_bandWindow)
            ::DestroyWindow(g_bandWindow);
        g_bandWindow = k.window ? ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL)
                                : NULL;
        CIEToolbar toolbar;
        toolbar.SetClsid(k.clsid);
        // The result is not checked because the refusing class returns E_FAIL here, yet leaves the
        // object that Close needs.
        toolbar.Create(&site);
        g_log.calls.clear();
        EXPECT_EQ(k.result, toolbar.Close());
        std::wstring calls;
        for (const std::wstring& c : g_log.calls)
            calls += c + L";";
        EXPECT_EQ(k.calls, calls);
        EXPECT_EQ(k.kept, toolbar.GetObject() != NULL);
        if (!k.kept) {
            EXPECT_EQ(S_FALSE, toolbar.Close());
            CComPtr<IDeskBand> band;
            EXPECT_EQ(E_ABORT, toolbar.GetDeskBand(&band));
        }
    }
    // The refusing case still holds its object after Close, so 0 here means that destroying the
    // toolbar releases it.
    EXPECT_EQ(0, g_log.objects);
}

TEST_F(IEToolbarTest, CopiesShareTheObject)
{
    CIEToolbar toolbar;
    toolbar.SetClsid(kBandClsid);
    toolbar.SetName(L"Bar");
    toolbar.SetBandId(36951);
    ASSERT_EQ(S_OK, toolbar.Create(&site));
    {
        // The copy dies with this block. The count of 1 afterwards shows that the original kept
        // its object, and 0 after Close shows that the copy left no reference behind.
        CIEToolbar copy = toolbar;
        EXPECT_EQ(toolbar.GetObject(), copy.GetObject());
        EXPECT_TRUE(IsEqualGUID(kBandClsid, copy.GetClsid()));
        EXPECT_EQ(L"Bar", std::wstring(copy.GetName()));
        EXPECT_EQ(36951u, copy.GetBandId());
    }
    EXPECT_EQ(1, g_log.objects);
    EXPECT_EQ(S_OK, toolbar.Close());
    EXPECT_EQ(0, g_log.objects);
}

TEST_F(IEToolbarTest, ManagerListsRegisteredToolbarsFindsBandsAndClosesAll)
{
    const wchar_t* toolbarKey = L"SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar";
    HKEY probe = NULL;
    // Remembered so that the cleanup deletes the whole key only if the test made it; otherwise the
    // machine's own entries would go with it.
    const bool existed = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, toolbarKey, 0, KEY_READ, &probe) == ERROR_SUCCESS;
    if (probe)
        ::RegCloseKey(probe);
    CIEToolbarMngr manager;
    if (!existed) {
        EXPECT_FALSE(manager.EnumInstalled());
        EXPECT_TRUE(manager.GetList().empty());
    }
    HKEY toolbars = NULL;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, toolbarKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL,
                                               &toolbars, NULL));
    ASSERT_TRUE(manager.EnumInstalled());
    // The machine may have tool bars of its own, so later counts are relative to this one.
    const size_t baseline = manager.GetList().size();

    const std::wstring band = ClsidText(kBandClsid), plain = ClsidText(kPlainClsid);
    const BYTE nothing[1] = {0};
    ::RegSetValueExW(toolbars, band.c_str(), 0, REG_BINARY, nothing, 1);
    ::RegSetValueExW(toolbars, L"NotAClsid", 0, REG_BINARY, nothing, 1);
    ::RegSetValueExW(toolbars, plain.c_str(), 0, REG_BINARY, nothing, 1);
    const std::wstring bandKey = L"CLSID\\" + band, plainKey = L"CLSID\\" + plain;
    // Only the band class gets a key with a default value, so the plain class must be listed with
    // an empty name.
    HKEY named = NULL;
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegCreateKeyExW(HKEY_CLASSES_ROOT, bandKey.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &named, NULL));
    const wchar_t name[] = L"Test Search Bar";
    ::RegSetValueExW(named, NULL, 0, REG_SZ, (const BYTE*)name, sizeof(name));
    ::RegCloseKey(named);

    ASSERT_TRUE(manager.EnumInstalled());
    std::vector<CIEToolbar>& list = manager.GetList();
    // Three values were written, but NotAClsid is left out. With a baseline of 3 the list must
    // hold 5, not 8, so enumerating again must not append to the old entries.
    ASSERT_EQ(baseline + 2, list.size());
    int bandIndex = -1, plainIndex = -1;
    // Entries are found by class because their order is not assumed.
    for (size_t i = 0; i < list.size(); ++i) {
        if (IsEqualGUID(list[i].GetClsid(), kBandClsid))
            bandIndex = (int)i;
        if (IsEqualGUID(list[i].GetClsid(), kPlainClsid))
            plainIndex = (int)i;
        EXPECT_EQ(0u, list[i].GetBandId());
        EXPECT_TRUE(list[i].GetObject() == NULL);
    }
    ASSERT_GE(bandIndex, 0);
    ASSERT_GE(plainIndex, 0);
    EXPECT_EQ(L"Test Search Bar", std::wstring(list[bandIndex].GetName()));
    EXPECT_EQ(L"", std::wstring(list[plainIndex].GetName()));

    // Lookups.
    EXPECT_EQ(&list[0], manager.GetAt(0));
    EXPECT_EQ(NULL, manager.GetAt(-1));
    EXPECT_EQ(NULL, manager.GetAt((int)list.size()));
    list[bandIndex].SetBandId(36950 + bandIndex);
    EXPECT_EQ(&list[bandIndex], manager.FindByBandId(36950 + bandIndex));
    // Entries without an assigned id still carry 0, so 0 must never match one of them.
    EXPECT_EQ(NULL, manager.FindByBandId(0));
    EXPECT_EQ(NULL, manager.FindByBandId(36949));

    // Closing all gives up every created object.
    ASSERT_EQ(S_OK, list[bandIndex].Create(&site));
    EXPECT_EQ(1, g_log.objects);
    manager.CloseAll();
    EXPECT_EQ(0, g_log.objects);
    // The entry itself is still in the list; CloseAll gives up the objects, not the list.
    EXPECT_TRUE(list[bandIndex].GetObject() == NULL);

    ::RegDeleteValueW(toolbars, band.c_str());
    ::RegDeleteValueW(toolbars, L"NotAClsid");
    ::RegDeleteValueW(toolbars, plain.c_str());
    ::RegCloseKey(toolbars);
    ::SHDeleteKeyW(HKEY_CLASSES_ROOT, bandKey.c_str());
    if (!existed)
        ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, toolbarKey);
}

} // namespace
