// The frame window of the tab browser, driven through the library's object as the shell drives it:
// its windows, its commands, the side bar, the menus it fills, the hosted Internet Explorer tool
// bars and the first show. Every tab hosts the test kit's fake web-browser control.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <exdisp.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <gdiplus.h>
#include <msxml2.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BrowserTestSupport.h"
#include "DecodeHold.h"
#include "DialogAnswerer.h"
#include "FakeBrowserHook.h"
#include "FakeCallLog.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "FrameStateRecord.h"
#include "ImportPatch.h"
#include "LeftNotices.h"
#include "MessagePump.h"
#include "Patience.h"
#include "StandInXmlParser.h"
#include "TabTestSupport.h"
#include "TempFolder.h"

#include <tlogstg.h>
#include <wincodec.h>

// The travel log of a web-browser control, as the tab browser reaches it.
HRESULT GetTravelLogOf(IUnknown* pBrowser, ITravelLogStg** ppLog);

using namespace browsertest;

namespace {

#define PVTCM_GETITEMCOUNT 0x1401
#define PVTCM_GETCURSEL 0x1409
#define PVTCM_SETFIXEDWIDTH 0x140F
#define PVTCM_GETFIXEDWIDTH 0x1410

const CLSID kBandClsid = { 0x3a51c7e2, 0x90d4, 0x4c0b, { 0x8f, 0x1e, 0x62, 0x0d, 0x4a, 0x77, 0x21, 0x01 } };
const CLSID kMissingClsid = { 0x3a51c7e2, 0x90d4, 0x4c0b, { 0x8f, 0x1e, 0x62, 0x0d, 0x4a, 0x77, 0x21, 0x02 } };
const wchar_t kToolbarKey[] = L"SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar";

size_t LogCount(testkit::CFakeWebBrowser* fake, const std::wstring& prefix)
{
    return fake->m_log->Matching(prefix).size();
}

std::wstring LocationOf(testkit::CFakeWebBrowser* fake)
{
    CComBSTR location;
    fake->get_LocationURL(&location);
    return location.m_str != NULL ? std::wstring(location.m_str) : std::wstring();
}

// The pages the live controls show, in their order, each once it has left its start for a page of
// the restored tabs.
std::vector<std::wstring> FrameTestPagesShown(const testkit::CFakeBrowserHook& hook)
{
    std::vector<std::wstring> shown;
    for (testkit::CFakeWebBrowser* fake : hook.Browsers()) {
        if (!IsWindow(fake->ShellEmbedding()))
            continue;
        EXPECT_TRUE(testkit::PumpUntil([&] { return LocationOf(fake).find(L"http://frame.test/") == 0; }));
        shown.push_back(LocationOf(fake));
    }
    return shown;
}

struct ClassSearch
{
    const wchar_t* name;
    HWND found;
};

BOOL CALLBACK MatchClass(HWND hWnd, LPARAM lParam)
{
    ClassSearch* s = reinterpret_cast<ClassSearch*>(lParam);
    wchar_t name[64] = L"";
    GetClassNameW(hWnd, name, 64);
    if (lstrcmpiW(name, s->name) == 0) {
        s->found = hWnd;
        return FALSE;
    }
    return TRUE;
}

bool LogMentions(testkit::CFakeWebBrowser* fake, const std::wstring& text)
{
    for (const std::wstring& line : fake->m_log->Matching(L""))
        if (line.find(text) != std::wstring::npos)
            return true;
    return false;
}

// Lays the frame out anew, as a resize does, so that bars measured afterwards come from one pass.
void Relayout(HWND frame)
{
    RECT rc;
    GetClientRect(frame, &rc);
    SendMessageW(frame, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
}

HWND FindDescendant(HWND root, const wchar_t* className)
{
    ClassSearch search = { className, NULL };
    EnumChildWindows(root, MatchClass, (LPARAM)&search);
    return search.found;
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// A memory DC with a bitmap of the size selected into it, for a window to print its client area
// into; EndPrint gives them back.
HDC BeginPrint(int width, int height, HBITMAP& bitmap, HGDIOBJ& oldBitmap)
{
    HDC screen = GetDC(NULL);
    HDC dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(NULL, screen);
    oldBitmap = SelectObject(dc, bitmap);
    return dc;
}

void EndPrint(HDC dc, HBITMAP bitmap, HGDIOBJ oldBitmap)
{
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

RECT RectIn(HWND hWnd, HWND in)
{
    RECT rc;
    GetWindowRect(hWnd, &rc);
    MapWindowPoints(NULL, in, (POINT*)&rc, 2);
    return rc;
}

UINT MenuState(HMENU menu, UINT id)
{
    MENUITEMINFOW mii = {};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STATE;
    if (!GetMenuItemInfoW(menu, id, FALSE, &mii))
        return 0xFFFFFFFF;
    return mii.fState;
}

bool Checked(HMENU menu, UINT id)
{
    const UINT state = MenuState(menu, id);
    return state != 0xFFFFFFFF && (state & MFS_CHECKED) != 0;
}

// The frame's menu as each show hands it to the shell: loaded from the library, its pop-ups tagged.
HMENU LoadFrameMenu(HMODULE module)
{
    HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(202));
    for (int pos = 4; pos <= 6; ++pos) {
        MENUINFO mi = { sizeof mi, MIM_MENUDATA, 0, 0, NULL, 0, (ULONG_PTR)pos };
        SetMenuInfo(GetSubMenu(menu, pos), &mi);
    }
    return menu;
}

// What every band object of the test was told, and the window it made.
struct BandLog
{
    std::vector<std::wstring> calls;
    DWORD infoBandId = 0, infoViewMode = 0xFFFF, infoMask = 0;
    HWND window = NULL;
    CComPtr<IUnknown> site;
};
BandLog g_band;

// A desk band that makes a plain child window of its site's window, as hosted tool bars do.
class FakeDeskBand final : public IObjectWithSite, public IDeskBand
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IObjectWithSite))
            *ppv = static_cast<IObjectWithSite*>(this);
        else if (IsEqualIID(riid, IID_IDeskBand) || IsEqualIID(riid, IID_IDockingWindow) ||
                 IsEqualIID(riid, IID_IOleWindow))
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
        const ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }
    STDMETHOD(SetSite)(IUnknown* site) override
    {
        g_band.calls.push_back(site ? L"SetSite" : L"SetSite(NULL)");
        g_band.site = site;
        if (site != NULL && g_band.window == NULL) {
            CComQIPtr<IOleWindow> owner(site);
            HWND parent = NULL;
            if (owner)
                owner->GetWindow(&parent);
            g_band.window = CreateWindowExW(0, L"STATIC", L"band", WS_CHILD, 0, 0, 200, 24, parent, NULL, NULL, NULL);
        }
        return S_OK;
    }
    STDMETHOD(GetSite)(REFIID, void** ppv) override
    {
        *ppv = NULL;
        return E_NOTIMPL;
    }
    STDMETHOD(GetWindow)(HWND* phwnd) override
    {
        *phwnd = g_band.window;
        return S_OK;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(ShowDW)(BOOL show) override
    {
        g_band.calls.push_back(show ? L"ShowDW(TRUE)" : L"ShowDW(FALSE)");
        if (g_band.window)
            ShowWindow(g_band.window, show ? SW_SHOW : SW_HIDE);
        return S_OK;
    }
    STDMETHOD(CloseDW)(DWORD) override
    {
        g_band.calls.push_back(L"CloseDW");
        if (g_band.window)
            DestroyWindow(g_band.window);
        g_band.window = NULL;
        return S_OK;
    }
    STDMETHOD(ResizeBorderDW)(LPCRECT, IUnknown*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetBandInfo)(DWORD bandId, DWORD viewMode, DESKBANDINFO* info) override
    {
        g_band.infoBandId = bandId;
        g_band.infoViewMode = viewMode;
        g_band.infoMask = info->dwMask;
        // Reports everything but a background colour.
        info->dwMask &= ~DBIM_BKCOLOR;
        info->ptMinSize.x = 60;
        info->ptMinSize.y = 22;
        info->ptMaxSize.x = -1;
        info->ptMaxSize.y = 40;
        info->ptIntegral.x = 1;
        info->ptIntegral.y = 2;
        info->ptActual.x = 180;
        info->ptActual.y = 24;
        lstrcpynW(info->wszTitle, L"Band title", 256);
        info->dwModeFlags = DBIMF_VARIABLEHEIGHT | DBIMF_USECHEVRON;
        return S_OK;
    }

private:
    ULONG m_refs = 1;
};

class BandFactory : public IClassFactory
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        FakeDeskBand* band = new FakeDeskBand;
        const HRESULT hr = band->QueryInterface(riid, ppv);
        band->Release();
        return hr;
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

class BrowserFrameTest : public testing::Test
{
public:
    static void SetUpTestSuite() { RegisterEngine(); }

protected:
    void SetUp() override
    {
        hook.reset(new testkit::CFakeBrowserHook);
        parent = CreateWindowExW(0, L"STATIC", L"shell", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 800, 600, NULL,
                                 NULL, NULL, NULL);
        ShowWindow(parent, SW_SHOWNOACTIVATE);
        module = Library();
        ASSERT_TRUE(module != NULL);
        if (openAtSetUp)
            Open();
    }
    void TearDown() override
    {
        if (programModule != NULL)
            BackToProgramLibrary(false);
        // Before the plugin ends: what it has not shown yet would come up then, waiting for a click.
        EXPECT_TRUE(testkit::NoNoticeLeft());
        Close();
        DestroyWindow(parent);
        hook.reset();
        FreeLibrary(module);
        testkit::PumpPending();
    }

    // A plugin object with the shell as its site and its window in the shell's page; a layout
    // record given is loaded before the window is made.
    void Open(const FrameStateRecord* layout = NULL)
    {
        object = CreateObject(module);
        ASSERT_TRUE(object != NULL);
        CComQIPtr<ICorvanaPlugin> plugin(object);
        ASSERT_EQ(S_OK, plugin->Initialize(static_cast<IConnectionPointContainer*>(&engine),
                                           CComBSTR(folder.Path().c_str()), CComBSTR(L"Software\\Test")));
        if (layout != NULL) {
            ASSERT_EQ(S_OK, LoadLayout(*layout));
        }
        CComQIPtr<IObjectWithSite> withSite(object);
        ASSERT_EQ(S_OK, withSite->SetSite(static_cast<ICorvanaMainFrame*>(&site)));
        CComQIPtr<ICorvanaTabFrame> tab(object);
        RECT rc;
        GetClientRect(parent, &rc);
        ASSERT_EQ(S_OK, tab->CreateTabWindow(parent, &rc));
        ASSERT_EQ(S_OK, tab->GetWindow(&frame));
        ASSERT_TRUE(IsWindow(frame));
        ShowWindow(frame, SW_SHOWNA);
        tabCtrl = FindDescendant(frame, L"PivletTabCtrl");
        ASSERT_TRUE(tabCtrl != NULL);
    }
    void Close()
    {
        if (!object)
            return;
        CComQIPtr<ICorvanaTabFrame> tab(object);
        EXPECT_EQ(S_OK, tab->DestroyTabWindow());
        CComQIPtr<IObjectWithSite>(object)->SetSite(NULL);
        CComQIPtr<ICorvanaPlugin>(object)->Uninitialize(VARIANT_FALSE);
        object.Release();
        for (HMENU menu : site.menus)
            DestroyMenu(menu);
        site.menus.clear();
        frame = NULL;
    }

    LRESULT Command(UINT id, UINT code = 0, HWND from = NULL)
    {
        return SendMessageW(frame, WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)from);
    }
    int TabCount() { return (int)SendMessageW(tabCtrl, PVTCM_GETITEMCOUNT, 0, 0); }
    int Selection() { return (int)SendMessageW(tabCtrl, PVTCM_GETCURSEL, 0, 0); }
    FrameStateRecord State()
    {
        CComPtr<IStream> stream;
        CreateStreamOnHGlobal(NULL, TRUE, &stream);
        EXPECT_EQ(S_OK, CComQIPtr<IPersistStreamInit>(object)->Save(stream, TRUE));
        FrameStateRecord record = {};
        LARGE_INTEGER zero = {};
        stream->Seek(zero, STREAM_SEEK_SET, NULL);
        stream->Read(&record, sizeof record, NULL);
        return record;
    }
    HRESULT LoadLayout(FrameStateRecord record)
    {
        record.stringBytes = 0;
        CComPtr<IStream> stream;
        CreateStreamOnHGlobal(NULL, TRUE, &stream);
        stream->Write(&record, sizeof record, NULL);
        LARGE_INTEGER zero = {};
        stream->Seek(zero, STREAM_SEEK_SET, NULL);
        return CComQIPtr<IPersistStreamInit>(object)->Load(stream);
    }
    // A notice comes up from the thread's messages, or at the plugin's end when it had not come up
    // by then: what the answerer saw once it has seen as many boxes as expected (or the wait is over).
    static std::vector<testkit::DialogAnswerer::Box> BoxesSeen(const testkit::DialogAnswerer& answerer,
                                                                size_t expected)
    {
        testkit::PumpUntil([&] { return answerer.Count() >= expected; }, 20000);
        return answerer.Boxes();
    }
    // The fake control of the selected tab, by the order the tabs' controls were made in.
    testkit::CFakeWebBrowser* NewestFake() { return hook->Last(); }
    // Shows the side bar's history list; its list box into list.
    void ShowHistoryList(HWND& list)
    {
        Command(32777);
        const HWND pane = FindDescendant(frame, L"PivletHistoryListFrame");
        ASSERT_TRUE(pane != NULL);
        list = GetDlgItem(pane, 4097);
        ASSERT_TRUE(list != NULL);
    }
    // Each page under the address is there to load, titled with the title and the page's name.
    template <size_t N>
    static void RegisterPages(const wchar_t* address, const wchar_t* title, const wchar_t* const (&pages)[N])
    {
        for (const wchar_t* page : pages)
            testkit::CFakeFixtures::Register(std::wstring(address) + page,
                                             std::wstring(L"<title>") + title + L" " + page + L"</title><p>x");
    }
    // The control goes to each page under the address in turn, each loaded before the next.
    template <size_t N>
    static void TravelThrough(testkit::CFakeWebBrowser* fake, const wchar_t* address, const wchar_t* const (&pages)[N])
    {
        for (const wchar_t* page : pages) {
            const std::wstring url = std::wstring(address) + page;
            fake->Navigate(CComBSTR(url.c_str()), NULL, NULL, NULL, NULL);
            ASSERT_TRUE(tabtest::WaitLoaded(fake, url));
        }
        testkit::PumpPending();
    }
    void InitPopup(HMENU popup) { SendMessageW(frame, WM_INITMENUPOPUP, (WPARAM)popup, 0); }
    // Beside the one tab there is, opens tabs up to the count (a new tab comes after the current one,
    // always the last here) and selects the active one from the window menu; the tabs' controls in
    // order into *fakes.
    void OpenTabs(int tabs, int active, testkit::CFakeWebBrowser* first, std::vector<testkit::CFakeWebBrowser*>* fakes)
    {
        *fakes = { first };
        for (int i = 1; i < tabs; ++i) {
            Command(32805);
            fakes->push_back(NewestFake());
        }
        testkit::PumpPending();
        ASSERT_EQ(tabs, TabCount());
        HMENU menu = LoadFrameMenu(module);
        InitPopup(GetSubMenu(menu, 6));
        DestroyMenu(menu);
        Command(12288 + active);
        ASSERT_EQ(active, Selection());
    }

    // The first show happens once per loaded library, and earlier tests of this program may have
    // made it: the plugin object is made anew from a copy of the shipped library, loaded from a
    // folder of its own (named by the caller), whose first show is still to come. The data folder
    // stays. The program's library comes back at the test's end.
    // Without open, the case makes the first plugin object of the copy itself.
    void StartAnew(const std::wstring& name, bool open = true)
    {
        wchar_t modulePath[MAX_PATH] = L"";
        ASSERT_NE(0u, GetModuleFileNameW(programModule != NULL ? programModule : module, modulePath, MAX_PATH));
        const std::wstring own = copies / name, copy = own + L"\\Browser.dll";
        ASSERT_TRUE(CreateDirectoryW(own.c_str(), NULL));
        ASSERT_TRUE(CopyFileW(modulePath, copy.c_str(), FALSE));
        // The program's library needs no window of its own between two starts.
        if (programModule != NULL)
            BackToProgramLibrary(false);
        Close();
        // The controls of the windows before are not this start's.
        hook->Forget();
        programModule = module;
        module = LoadLibraryW(copy.c_str());
        ASSERT_TRUE(module != NULL && module != programModule);
        if (open)
            Open();
    }
    // Nothing of the copy may be held once it is unloaded.
    void BackToProgramLibrary(bool reopen = true)
    {
        EXPECT_TRUE(testkit::NoNoticeLeft());
        Close();
        engine.sink.Release();
        FreeLibrary(module);
        module = programModule;
        programModule = NULL;
        if (reopen)
            Open();
    }

    testkit::TempFolder folder;
    testkit::TempFolder copies;
    std::unique_ptr<testkit::CFakeBrowserHook> hook;
    // Cleared by a fixture whose cases make their plugin objects themselves.
    bool openAtSetUp = true;
    // While a copy of the library stands in for it.
    HMODULE programModule = NULL;
    HWND parent = NULL;
    HMODULE module = NULL;
    CComPtr<IUnknown> object;
    FakeSite site;
    FakeEngine engine;
    HWND frame = NULL;
    HWND tabCtrl = NULL;
};

// Cases whose first step is StartAnew: an object made at set-up on the program's library would only
// be closed again, and a frame is dear on a slow machine.
class BrowserFrameFirstShowTest : public BrowserFrameTest
{
protected:
    BrowserFrameFirstShowTest() { openAtSetUp = false; }
};

// The first show of the library restores the tabs (here: the two start pages, as no tabs were
// saved), reads the registered tool bars and shows those "IEToolbar.xml" names; the band then
// lives in the tool-bar rebar, takes room below the main rebar, is offered in "&View", toggles
// with its command, reaches the active tab through its site, and is closed when the frame goes,
// which writes the file again without the hidden tool bar. Runs on a fresh copy of the library: the
// first show happens once per loaded library.
TEST_F(BrowserFrameFirstShowTest, FirstShowRestoresTabsAndHostsRegisteredToolbars)
{
    ASSERT_NO_FATAL_FAILURE(StartAnew(L"fresh"));
    BandFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(kBandClsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    g_band = BandLog();
    HKEY toolbars = NULL;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_LOCAL_MACHINE, kToolbarKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &toolbars, NULL));
    const std::wstring bandText = GuidText(kBandClsid), missingText = GuidText(kMissingClsid);
    const BYTE nothing[1] = { 0 };
    RegSetValueExW(toolbars, bandText.c_str(), 0, REG_BINARY, nothing, 1);
    const std::wstring bandKey = L"CLSID\\" + bandText;
    HKEY named = NULL;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CLASSES_ROOT, bandKey.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &named, NULL));
    const wchar_t name[] = L"Test Band";
    RegSetValueExW(named, NULL, 0, REG_SZ, (const BYTE*)name, sizeof name);
    RegCloseKey(named);
    // The saved choice names a tool bar that is gone and the registered one.
    ASSERT_TRUE(folder.WriteFile(L"IEToolbar.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><ietoolbar><show><clsid>" +
                                                       Narrow(missingText) + "</clsid><clsid>" +
                                                       Narrow(bandText) +
                                                       "</clsid></show></ietoolbar>"));

    HWND mainReBar = GetDlgItem(frame, 0xE800), toolReBar = GetDlgItem(frame, 40965);
    ASSERT_EQ(1, TabCount());
    CComQIPtr<ICorvanaTabFrame> tab(object);
    ASSERT_EQ(S_OK, tab->ShowDW(TRUE));
    ASSERT_EQ(2, TabCount()) << "the library was shown before";
    std::vector<testkit::CFakeWebBrowser*> fakes = hook->Browsers();
    ASSERT_EQ(3u, fakes.size());
    // The start pages, in order (the test kit's fake answers an unknown host with its error page).
    EXPECT_TRUE(LogMentions(fakes[1], L"http://www.tolmarch.example/corvana/"));
    EXPECT_TRUE(LogMentions(fakes[2], L"http://www.tolmarch.example/"));
    EXPECT_FALSE(LogMentions(fakes[2], L"http://www.tolmarch.example/corvana/"));

    // The band: asked for everything in the normal view mode with its id, shown, in a band of its own.
    const int count = (int)SendMessageW(toolReBar, RB_GETBANDCOUNT, 0, 0);
    ASSERT_EQ(1, count);
    ASSERT_TRUE(g_band.window != NULL);
    const DWORD allBits = DBIM_MINSIZE | DBIM_MAXSIZE | DBIM_INTEGRAL | DBIM_ACTUAL | DBIM_TITLE | DBIM_MODEFLAGS |
                          DBIM_BKCOLOR;
    EXPECT_EQ(allBits, g_band.infoMask);
    EXPECT_EQ((DWORD)DBIF_VIEWMODE_NORMAL, g_band.infoViewMode);
    const DWORD bandId = g_band.infoBandId;
    EXPECT_GE(bandId, 36950u);
    wchar_t text[64] = L"";
    REBARBANDINFOW rbbi = {};
    rbbi.cbSize = sizeof rbbi;
    rbbi.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_ID | RBBIM_TEXT | RBBIM_CHILDSIZE | RBBIM_IDEALSIZE;
    rbbi.lpText = text;
    rbbi.cch = 64;
    ASSERT_TRUE(SendMessageW(toolReBar, RB_GETBANDINFOW, 0, (LPARAM)&rbbi));
    EXPECT_EQ(bandId, rbbi.wID);
    EXPECT_EQ(g_band.window, rbbi.hwndChild);
    EXPECT_STREQ(L"Band title", text);
    EXPECT_EQ((UINT)(RBBS_BREAK | RBBS_VARIABLEHEIGHT | RBBS_USECHEVRON),
              rbbi.fStyle & (RBBS_BREAK | RBBS_VARIABLEHEIGHT | RBBS_USECHEVRON | RBBS_FIXEDSIZE | RBBS_NOGRIPPER));
    EXPECT_EQ(60u, rbbi.cxMinChild);
    EXPECT_EQ(22u, rbbi.cyMinChild);
    EXPECT_EQ(40u, rbbi.cyMaxChild);
    EXPECT_EQ(2u, rbbi.cyIntegral);
    EXPECT_EQ(180u, rbbi.cxIdeal);
    ASSERT_FALSE(g_band.calls.empty());
    EXPECT_EQ(L"SetSite", g_band.calls.front());
    EXPECT_EQ(L"ShowDW(TRUE)", g_band.calls.back());
    EXPECT_TRUE(IsWindowVisible(g_band.window));

    // The tool-bar rebar now takes room between the main rebar and the panes.
    Relayout(frame);
    const RECT mainRect = RectIn(mainReBar, frame), toolRect = RectIn(toolReBar, frame);
    HWND container = tabCtrl;
    while (container != NULL && GetDlgCtrlID(container) != 4098)
        container = GetParent(container);
    ASSERT_TRUE(container != NULL);
    const RECT panesRect = RectIn(GetParent(container), frame);
    EXPECT_EQ(mainRect.bottom, toolRect.top);
    EXPECT_GT(toolRect.bottom, toolRect.top + 20);
    EXPECT_EQ(toolRect.bottom, panesRect.top);

    // Through its site the band reaches the active tab's browser.
    CComQIPtr<IServiceProvider> provider(g_band.site);
    ASSERT_TRUE(provider != NULL);
    CComPtr<IWebBrowser2> browser;
    ASSERT_EQ(S_OK, provider->QueryService(IID_IWebBrowserApp, IID_IWebBrowser2, (void**)&browser));
    const int selected = Selection();
    ASSERT_GE(selected, 0);
    testkit::CFakeWebBrowser* active = fakes[1 + selected];
    const size_t homes = LogCount(active, L"IWebBrowser2.GoHome");
    browser->GoHome();
    EXPECT_EQ(homes + 1, LogCount(active, L"IWebBrowser2.GoHome"));
    browser.Release();

    // "&View" offers it by name, checked while shown; its command hides and shows it.
    HMENU menu = LoadFrameMenu(module);
    HMENU view = GetSubMenu(menu, 4);
    InitPopup(view);
    MENUITEMINFOW mii = {};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_SUBMENU;
    ASSERT_TRUE(GetMenuItemInfoW(view, 32854, FALSE, &mii));
    ASSERT_TRUE(mii.hSubMenu != NULL);
    const UINT itemId = bandId;
    wchar_t itemText[64] = L"";
    GetMenuStringW(mii.hSubMenu, itemId, itemText, 64, MF_BYCOMMAND);
    EXPECT_STREQ(L"Test Band", itemText);
    EXPECT_TRUE(Checked(mii.hSubMenu, itemId));
    DestroyMenu(menu);

    Command(itemId);
    EXPECT_EQ(L"ShowDW(FALSE)", g_band.calls.back());
    EXPECT_FALSE(IsWindowVisible(g_band.window));
    menu = LoadFrameMenu(module);
    view = GetSubMenu(menu, 4);
    InitPopup(view);
    ASSERT_TRUE(GetMenuItemInfoW(view, 32854, FALSE, &mii));
    EXPECT_FALSE(Checked(mii.hSubMenu, itemId));
    DestroyMenu(menu);
    Command(itemId);
    EXPECT_EQ(L"ShowDW(TRUE)", g_band.calls.back());
    EXPECT_TRUE(IsWindowVisible(g_band.window));
    Command(itemId);
    EXPECT_FALSE(IsWindowVisible(g_band.window));

    // Every hide leaves the tabs in "Tab.xml"; a hide with nothing changed leaves the file as it
    // is; a change that no tab was told of (an entry put into a tab's history from outside) does
    // not wait for a later hide that sees a change: the frame's end compares the tabs with the
    // file and writes it.
    const std::wstring tabFile = folder / L"Tab.xml";
    auto writeTime = [&] {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        EXPECT_TRUE(GetFileAttributesExW(tabFile.c_str(), GetFileExInfoStandard, &data));
        return ((ULONGLONG)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    };
    ASSERT_EQ(S_OK, tab->ShowDW(FALSE));
    std::string tabs;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(tabFile, tabs));
    const size_t firstTab = tabs.find("<browser ");
    ASSERT_NE(std::string::npos, firstTab) << tabs;
    EXPECT_NE(std::string::npos, tabs.find("<browser ", firstTab + 1)) << tabs;
    const ULONGLONG written = writeTime();
    ASSERT_EQ(S_OK, tab->ShowDW(TRUE));
    ASSERT_EQ(S_OK, tab->ShowDW(FALSE));
    EXPECT_EQ(written, writeTime());
    CComPtr<ITravelLogStg> travelLog;
    ASSERT_HRESULT_SUCCEEDED(GetTravelLogOf(static_cast<IWebBrowser2*>(fakes[1]), &travelLog));
    CComPtr<ITravelLogEntry> quietEntry;
    ASSERT_HRESULT_SUCCEEDED(
        travelLog->CreateEntry(L"http://quiet.test/entry", L"Quiet", NULL, TRUE, &quietEntry));
    ASSERT_EQ(S_OK, tab->ShowDW(FALSE));
    ASSERT_TRUE(testkit::TempFolder::ReadFile(tabFile, tabs));
    EXPECT_EQ(std::string::npos, tabs.find("http://quiet.test/entry"));

    // Closing the frame writes the choice (the hidden band is left out) and closes every band.
    Close();
    ASSERT_TRUE(testkit::TempFolder::ReadFile(tabFile, tabs));
    EXPECT_NE(std::string::npos, tabs.find("http://quiet.test/entry")) << tabs;
    ASSERT_GE(g_band.calls.size(), 2u);
    EXPECT_EQ(L"SetSite(NULL)", g_band.calls.back());
    EXPECT_EQ(L"CloseDW", g_band.calls[g_band.calls.size() - 2]);
    std::string saved;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"IEToolbar.xml", saved));
    EXPECT_NE(std::string::npos, saved.find("<ietoolbar>"));
    EXPECT_NE(std::string::npos, saved.find("<show"));
    EXPECT_EQ(std::string::npos, saved.find("<clsid>"));
    EXPECT_NE(std::string::npos, saved.find("encoding=\"utf-8\"")) << saved;

    // A second object of the loaded library restores nothing at its show.
    Open();
    ASSERT_EQ(S_OK, CComQIPtr<ICorvanaTabFrame>(object)->ShowDW(TRUE));
    EXPECT_EQ(1, TabCount());

    RegDeleteValueW(toolbars, bandText.c_str());
    RegCloseKey(toolbars);
    SHDeleteKeyW(HKEY_CLASSES_ROOT, bandKey.c_str());
    CoRevokeClassObject(cookie);
    g_band.site.Release();
}

// The standard bar's settings that are there but do not load are set aside byte for byte when the
// frame is made, the user is told once in the tab browser's box, and the frame's end writes a new
// file beside the kept one; a file that cannot be opened stays and is not written over.
TEST_F(BrowserFrameTest, StandardBarSettingsThatDoNotLoadAreSetAside)
{
    const std::string good = "<?xml version=\"1.0\" encoding=\"utf-8\"?><standardbar><param name=\"search\" "
                             "value=\"1\"/><search><entry>kept words</entry></search></standardbar>";
    const struct { const char* name; std::string bytes; bool held; } rows[] = {
        { "truncated", good.substr(0, good.size() / 2), false },
        { "not XML", "not the bar's settings", false },
        { "empty", "", false },
        { "unreadable", good, true },
    };
    const std::wstring path = folder / L"StandardBar.xml";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Close();
        DeleteFileW(path.c_str());
        ASSERT_TRUE(folder.WriteFile(L"StandardBar.xml", row.bytes));
        HANDLE held = row.held ? CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL)
                               : INVALID_HANDLE_VALUE;
        {
            testkit::DialogAnswerer answerer(IDOK);
            Open();
            // The notice comes up from the thread's messages, never inside the show.
            EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
            ASSERT_EQ(1u, answerer.Count());
            EXPECT_EQ(L"Browser", answerer.Boxes()[0].caption);
            EXPECT_NE(std::wstring::npos, answerer.Boxes()[0].text.find(path));
        }
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        Close();
        WIN32_FIND_DATAW fd;
        const HANDLE h = FindFirstFileW((path + L".damaged-*").c_str(), &fd);
        std::string now;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, now));
        if (row.held) {
            EXPECT_EQ(INVALID_HANDLE_VALUE, h);
            EXPECT_EQ(row.bytes, now);
            continue;
        }
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        const std::wstring aside = folder / fd.cFileName;
        FindClose(h);
        std::string kept;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(aside, kept));
        EXPECT_EQ(row.bytes, kept);
        EXPECT_NE(std::string::npos, now.find("<standardbar>")) << now;
        DeleteFileW(aside.c_str());
    }
}

// A frame that never made the first show never read which tool bars the user chose: neither the
// end of the Windows session nor the frame's end writes "IEToolbar.xml" over that choice.
TEST_F(BrowserFrameTest, AFrameThatGoesBeforeItsFirstShowLeavesTheToolbarListAsItWas)
{
    const std::string chosen = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ietoolbar><show><clsid>" +
                               Narrow(GuidText(kBandClsid)) + "</clsid></show></ietoolbar>";
    const std::wstring path = folder / L"IEToolbar.xml";
    Close();
    ASSERT_TRUE(folder.WriteFile(L"IEToolbar.xml", chosen));
    Open();
    EXPECT_EQ(S_OK, CComQIPtr<ICorvanaPlugin>(object)->Uninitialize(VARIANT_FALSE));
    std::string now;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, now));
    EXPECT_EQ(chosen, now) << "written at the end of the session";
    Close();
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, now));
    EXPECT_EQ(chosen, now) << "written by the frame's end";
    Open();
}

// The shell may show the tab while the frame's content is being made (its first tab waits for its
// control, and serves every message meanwhile): the show follows once the content is there, so
// the saved tabs replace the empty first tab instead of standing behind it.
TEST_F(BrowserFrameFirstShowTest, AShowWhileTheContentIsBeingMadeRestoresTheTabsOnceItIsThere)
{
    ASSERT_NO_FATAL_FAILURE(StartAnew(L"fresh"));
    testkit::CFakeFixtures::Register(L"http://frame.test/one", L"<title>One</title><p>one");
    testkit::CFakeFixtures::Register(L"http://frame.test/two", L"<title>Two</title><p>two");
    ASSERT_TRUE(folder.WriteFile(L"Tab.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><tabbrowser>"
                                             "<browser location=\"http://frame.test/one\"/>"
                                             "<browser location=\"http://frame.test/two\"/></tabbrowser>"));
    Close();
    hook->Forget();
    // The shell's frame is not on the screen yet: the content waits for a message of its own.
    HWND hidden = CreateWindowExW(0, L"STATIC", L"shell", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 800, 600,
                                  NULL, NULL, NULL, NULL);
    object = CreateObject(module);
    ASSERT_TRUE(object != NULL);
    ASSERT_EQ(S_OK, CComQIPtr<ICorvanaPlugin>(object)->Initialize(static_cast<IConnectionPointContainer*>(&engine),
                                                                  CComBSTR(folder.Path().c_str()),
                                                                  CComBSTR(L"Software\\Test")));
    ASSERT_EQ(S_OK, CComQIPtr<IObjectWithSite>(object)->SetSite(static_cast<ICorvanaMainFrame*>(&site)));
    CComQIPtr<ICorvanaTabFrame> tab(object);
    RECT rc = { 0, 0, 800, 600 };
    ASSERT_EQ(S_OK, tab->CreateTabWindow(hidden, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&frame));
    ASSERT_TRUE(FindDescendant(frame, L"PivletTabCtrl") == NULL) << "the content did not wait";

    bool shownInWait = false;
    testkit::CFakeWebBrowser::SetStartDelay(300);
    testkit::CFakeWebBrowser::RunInWait([&](testkit::CFakeWebBrowser*) {
        shownInWait = true;
        EXPECT_EQ(S_OK, tab->ShowDW(TRUE));
    });
    const bool made = testkit::PumpUntil([&] {
        tabCtrl = FindDescendant(frame, L"PivletTabCtrl");
        return tabCtrl != NULL && !site.menus.empty();
    });
    testkit::CFakeWebBrowser::SetStartDelay(0);
    testkit::CFakeWebBrowser::RunInWait(nullptr);
    ASSERT_TRUE(made);
    testkit::PumpPending();
    EXPECT_TRUE(shownInWait);

    ASSERT_EQ(2, TabCount());
    EXPECT_EQ(0, Selection());
    EXPECT_EQ((std::vector<std::wstring>{ L"http://frame.test/one", L"http://frame.test/two" }),
              FrameTestPagesShown(*hook));

    Close();
    DestroyWindow(hidden);
    Open();
}

// A message sent from another thread while the frame's content is still to be made is answered
// without it: its sender waits meanwhile, and the content's making serves this thread's messages
// and waits for the first tab's control, while a stop may in turn wait for that sender. The content
// follows from the window's own queue.
TEST_F(BrowserFrameTest, AMessageFromAnotherThreadDoesNotMakeTheContent)
{
    Close();
    // The shell's frame is not on the screen yet: the content waits for a message of its own.
    HWND hidden = CreateWindowExW(0, L"STATIC", L"shell", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 800, 600,
                                  NULL, NULL, NULL, NULL);
    ASSERT_TRUE(hidden != NULL);
    object = CreateObject(module);
    ASSERT_TRUE(object != NULL);
    ASSERT_EQ(S_OK, CComQIPtr<ICorvanaPlugin>(object)->Initialize(static_cast<IConnectionPointContainer*>(&engine),
                                                                  CComBSTR(folder.Path().c_str()),
                                                                  CComBSTR(L"Software\\Test")));
    ASSERT_EQ(S_OK, CComQIPtr<IObjectWithSite>(object)->SetSite(static_cast<ICorvanaMainFrame*>(&site)));
    CComQIPtr<ICorvanaTabFrame> tab(object);
    RECT rc = { 0, 0, 800, 600 };
    ASSERT_EQ(S_OK, tab->CreateTabWindow(hidden, &rc));
    ASSERT_EQ(S_OK, tab->GetWindow(&frame));
    ASSERT_TRUE(FindDescendant(frame, L"PivletTabCtrl") == NULL) << "the content did not wait";

    // Another thread sends a message and looks for the content as soon as it is answered. Only
    // sent messages are served here meanwhile: the window's own queue waits.
    const HWND target = frame;
    std::atomic<bool> done(false);
    std::atomic<bool> contentWhenAnswered(true);
    std::thread sender([&] {
        SendMessageW(target, WM_NULL, 0, 0);
        contentWhenAnswered = FindDescendant(target, L"PivletTabCtrl") != NULL;
        done = true;
    });
    const DWORD start = GetTickCount();
    while (!done && GetTickCount() - start < testkit::Patient(20000)) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_SENDMESSAGE);
        MSG msg;
        PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    const bool answered = done;
    // Never left waiting: the whole queue is served before the sender is joined.
    EXPECT_TRUE(testkit::PumpUntil([&] { return done.load(); }, 20000));
    sender.join();
    EXPECT_TRUE(answered) << "the sender got no answer while only sent messages were served";
    EXPECT_FALSE(contentWhenAnswered.load()) << "the content was made inside what another thread sent";
    // The window's queue makes it.
    EXPECT_TRUE(testkit::PumpUntil([&] { return FindDescendant(frame, L"PivletTabCtrl") != NULL; }));

    Close();
    DestroyWindow(hidden);
    Open();
}

// At the first show a tool-bar list that is there but does not load is set aside byte for byte and
// the user is told once. At the end of the Windows session the windows stay and nothing waits,
// yet what changed since the last hide (a new tab) reaches "Tab.xml", and the bar's settings and
// the tool-bar list are written beside it.
TEST_F(BrowserFrameFirstShowTest, TheFirstShowSetsADamagedToolbarListAsideAndTheSessionsEndWritesWhatChanged)
{
    ASSERT_NO_FATAL_FAILURE(StartAnew(L"fresh"));
    const std::string damaged = "<?xml version=\"1.0\"?><ietoolbar><show><clsid>{";
    const std::wstring toolbarPath = folder / L"IEToolbar.xml", tabPath = folder / L"Tab.xml";
    ASSERT_TRUE(folder.WriteFile(L"IEToolbar.xml", damaged));
    CComQIPtr<ICorvanaTabFrame> tab(object);
    {
        testkit::DialogAnswerer answerer(IDOK);
        ASSERT_EQ(S_OK, tab->ShowDW(TRUE));
        EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
        ASSERT_EQ(1u, answerer.Count());
        EXPECT_EQ(L"Browser", answerer.Boxes()[0].caption);
        EXPECT_NE(std::wstring::npos, answerer.Boxes()[0].text.find(toolbarPath));
    }
    WIN32_FIND_DATAW fd;
    const HANDLE found = FindFirstFileW((toolbarPath + L".damaged-*").c_str(), &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, found);
    FindClose(found);
    std::string kept;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / fd.cFileName, kept));
    EXPECT_EQ(damaged, kept);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(toolbarPath.c_str()));

    ASSERT_EQ(S_OK, tab->ShowDW(FALSE));
    std::string tabs;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(tabPath, tabs));
    auto browsers = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("<browser "); at != std::string::npos; at = text.find("<browser ", at + 1))
            ++n;
        return n;
    };
    const size_t saved = browsers(tabs);
    ASSERT_GE(saved, 1u);

    ASSERT_EQ(S_OK, tab->ShowDW(TRUE));
    Command(32805);
    testkit::PumpPending();
    ASSERT_EQ((int)saved + 1, TabCount());
    EXPECT_EQ(S_OK, CComQIPtr<ICorvanaPlugin>(object)->Uninitialize(VARIANT_FALSE));
    EXPECT_TRUE(IsWindow(frame));
    ASSERT_TRUE(testkit::TempFolder::ReadFile(tabPath, tabs));
    EXPECT_EQ(saved + 1, browsers(tabs)) << tabs;
    std::string bar, toolbars;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"StandardBar.xml", bar));
    EXPECT_NE(std::string::npos, bar.find("<standardbar>")) << bar;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(toolbarPath, toolbars));
    EXPECT_NE(std::string::npos, toolbars.find("<ietoolbar>")) << toolbars;
}

// A notice raised while the portal's start is not over waits; when the plugin stops before it came
// up (the portal ends early, or the Windows session ends), it comes up at once and the stop goes on
// without waiting for the user.
TEST_F(BrowserFrameFirstShowTest, ANoticeStillWaitingAtTheStopComesUpWithoutHoldingTheStop)
{
    ASSERT_NO_FATAL_FAILURE(StartAnew(L"fresh"));
    const std::wstring toolbarPath = folder / L"IEToolbar.xml";
    ASSERT_TRUE(folder.WriteFile(L"IEToolbar.xml", "<?xml version=\"1.0\"?><ietoolbar><show><clsid>{"));
    // The portal's hidden window is there but not shown yet: its start is not over.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"Corvana";
    const ATOM atom = RegisterClassW(&wc);
    const HWND portal = CreateWindowExW(WS_EX_TOOLWINDOW, L"Corvana", L"Corvana", WS_POPUP, 0, 0, 0, 0, NULL, NULL,
                                        GetModuleHandleW(NULL), NULL);
    ASSERT_TRUE(portal != NULL);
    CComQIPtr<ICorvanaTabFrame> tab(object);
    ASSERT_EQ(S_OK, tab->ShowDW(TRUE));
    testkit::PumpPending();
    EXPECT_TRUE(FindWindowExW(HWND_MESSAGE, NULL, L"TolmarchNotice", NULL) != NULL) << "no notice waits";
    {
        // The answerer holds its answer until the stop has returned: a stop that waited for the
        // user would be answered only once the answerer stops holding.
        std::atomic<bool> stopped(false);
        const DWORD held = GetTickCount();
        testkit::DialogAnswerer answerer([&](HWND, const testkit::DialogAnswerer::Box&) {
            return stopped || GetTickCount() - held > 15000 ? IDOK : 0;
        });
        EXPECT_EQ(S_OK, CComQIPtr<ICorvanaPlugin>(object)->Uninitialize(VARIANT_FALSE));
        const bool answeredWhileStopping = answerer.Count() != 0;
        stopped = true;
        EXPECT_FALSE(answeredWhileStopping) << "the stop waited for the user";
        EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000)) << "the notice never came up";
        ASSERT_EQ(1u, answerer.Count());
        EXPECT_EQ(L"Browser", answerer.Boxes()[0].caption);
        EXPECT_NE(std::wstring::npos, answerer.Boxes()[0].text.find(toolbarPath));
    }
    DestroyWindow(portal);
    if (atom != 0)
        UnregisterClassW(L"Corvana", GetModuleHandleW(NULL));
}

// The name of the complete copy of "Tab.xml" that a save in this process left beside it.
std::wstring WholeTabCopyName()
{
    return L"Tab.xml.~" + std::to_wstring(GetCurrentProcessId()) + L"-1.whole";
}

// Two saved tabs, as a complete copy of "Tab.xml" holds them.
const char kTwoSavedTabs[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><tabbrowser>"
                             "<browser location=\"http://frame.test/one\"/>"
                             "<browser location=\"http://frame.test/two\"/></tabbrowser>";

// Shows the frame for the first time; the user is told once, in the browser's box, with the given
// words. Gives the box's text.
void FirstShowTellsOnce(ICorvanaTabFrame* tab, const testkit::DialogAnswerer& answerer,
                        const std::wstring& words, std::wstring& text)
{
    ASSERT_EQ(S_OK, tab->ShowDW(TRUE));
    EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
    ASSERT_EQ(1u, answerer.Count());
    EXPECT_EQ(L"Browser", answerer.Boxes()[0].caption);
    text = answerer.Boxes()[0].text;
    EXPECT_NE(std::wstring::npos, text.find(words)) << Narrow(text);
}

// "Tab.xml" is missing and the complete copy that a save of the last run could not put in place
// is beside it: the first show restores the two tabs the copy holds, not the start pages, and the
// user is told once which file came back from which copy.
TEST_F(BrowserFrameFirstShowTest, TheFirstShowRestoresTheTabsOfTheLastCompleteCopyAndTellsTheUser)
{
    ASSERT_NO_FATAL_FAILURE(StartAnew(L"fresh"));
    testkit::CFakeFixtures::Register(L"http://frame.test/one", L"<title>One</title><p>one");
    testkit::CFakeFixtures::Register(L"http://frame.test/two", L"<title>Two</title><p>two");
    const std::wstring tabPath = folder / L"Tab.xml";
    const std::wstring copyName = WholeTabCopyName();
    ASSERT_TRUE(folder.WriteFile(copyName.c_str(), kTwoSavedTabs));
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(tabPath.c_str()));
    CComQIPtr<ICorvanaTabFrame> tab(object);
    {
        testkit::DialogAnswerer answerer(IDOK);
        std::wstring text;
        ASSERT_NO_FATAL_FAILURE(FirstShowTellsOnce(tab, answerer, tabPath + L" was missing", text));
        EXPECT_NE(std::wstring::npos, text.find(folder / copyName)) << Narrow(text);
    }
    ASSERT_EQ(2, TabCount());
    EXPECT_EQ((std::vector<std::wstring>{ L"http://frame.test/one", L"http://frame.test/two" }),
              FrameTestPagesShown(*hook));
    // The copy is the file now; a second show tells nothing more.
    EXPECT_TRUE(testkit::TempFolder::Exists(tabPath));
    EXPECT_FALSE(testkit::TempFolder::Exists(folder / copyName));
    {
        testkit::DialogAnswerer answerer(IDOK);
        ASSERT_EQ(S_OK, tab->ShowDW(FALSE));
        ASSERT_EQ(S_OK, tab->ShowDW(TRUE));
        // A notice raised is a window at once, and comes up from the messages served here.
        testkit::PumpPending();
        EXPECT_TRUE(testkit::NoNoticeLeft());
        EXPECT_EQ(0u, answerer.Count());
    }
}

// "Tab.xml" is missing and its complete copy is there, but another program holds the copy open so
// that it cannot be put in place now. The first show tells the user once that the tabs are left as
// they are; no hide and no end of the frame writes "Tab.xml" over them, and the copy stays byte for
// byte.
TEST_F(BrowserFrameFirstShowTest, TheFirstShowLeavesTheTabsOfAHeldCopyAloneAndTellsTheUser)
{
    ASSERT_NO_FATAL_FAILURE(StartAnew(L"fresh"));
    const std::wstring tabPath = folder / L"Tab.xml";
    const std::wstring copyName = WholeTabCopyName();
    const std::string saved = kTwoSavedTabs;
    ASSERT_TRUE(folder.WriteFile(copyName.c_str(), saved));
    const HANDLE held =
        CreateFileW((folder / copyName).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    CComQIPtr<ICorvanaTabFrame> tab(object);
    {
        testkit::DialogAnswerer answerer(IDOK);
        std::wstring text;
        ASSERT_NO_FATAL_FAILURE(FirstShowTellsOnce(tab, answerer, tabPath + L" could not be read", text));
        Command(32805);
        testkit::PumpPending();
        ASSERT_EQ(S_OK, tab->ShowDW(FALSE));
        ASSERT_EQ(S_OK, tab->ShowDW(TRUE));
        // A notice raised is a window at once, and comes up from the messages served here.
        testkit::PumpPending();
        EXPECT_TRUE(testkit::NoNoticeLeft()) << "told more than once";
        EXPECT_EQ(1u, answerer.Count()) << "told more than once";
    }
    EXPECT_FALSE(testkit::TempFolder::Exists(tabPath)) << "a hide wrote this start's tabs over the held copy";
    Close();
    EXPECT_FALSE(testkit::TempFolder::Exists(tabPath)) << "the frame's end wrote its tabs over the held copy";
    CloseHandle(held);
    std::string kept;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / copyName, kept));
    EXPECT_EQ(saved, kept);
}

TEST_F(BrowserFrameTest, WindowsOfTheFrameAndTheirPlaces)
{
    HWND tree = NULL, splitter = NULL, paneContainer = NULL, container = NULL;
    tree = GetDlgItem(frame, 4097);
    EXPECT_TRUE(tree == NULL) << "the tree lives in the side bar, not on the frame";
    container = GetParent(GetParent(FindDescendant(frame, L"PivletTabCtrl")));
    // The tab control sits in the tab bar, which sits in the container's rebar.
    while (container != NULL && GetDlgCtrlID(container) != 4098)
        container = GetParent(container);
    ASSERT_TRUE(container != NULL);
    splitter = GetParent(container);
    tree = FindDescendant(frame, L"CorvanaFavoriteTree");
    ASSERT_TRUE(tree != NULL);
    paneContainer = GetParent(tree);

    const struct
    {
        const char* name;
        HWND window;
        HWND parent;
        int id;
        const wchar_t* className;
        LONG style;
    } windows[] = {
        { "main rebar", GetDlgItem(frame, 0xE800), frame, 0xE800, L"ReBarWindow32", 0x56002640 },
        { "toolbar rebar", GetDlgItem(frame, 40965), frame, 40965, L"ReBarWindow32", 0x56802600 },
        { "status bar", GetDlgItem(frame, 0xE801), frame, 0xE801, NULL, 0x56000800 },
        { "splitter", splitter, frame, 0, NULL, 0x56000000 },
        { "tab container", container, splitter, 4098, NULL, 0x56000000 },
        { "pane container", paneContainer, splitter, 0, NULL, 0 },
        { "favourites tree", tree, paneContainer, 4097, NULL, 0x46001620 },
        { "link list", FindDescendant(frame, L"PivletLinkListFrame"), paneContainer, 0, NULL, 0x46000000 },
        { "history list", FindDescendant(frame, L"PivletHistoryListFrame"), paneContainer, 0, NULL, 0x46000000 },
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(w.window != NULL && IsWindow(w.window));
        EXPECT_EQ(w.parent, GetParent(w.window));
        EXPECT_EQ(w.id, GetDlgCtrlID(w.window));
        if (w.className != NULL) {
            wchar_t name[64] = L"";
            GetClassNameW(w.window, name, 64);
            EXPECT_STREQ(w.className, name);
        }
        // The side panes start hidden (no pane in the state), so their visible bit is left aside;
        // a rebar adds its alignment to what it was given.
        const LONG aside = WS_VISIBLE | (w.className != NULL ? CCS_TOP : 0);
        if (w.style != 0) {
            EXPECT_EQ(w.style & ~aside, GetWindowLongW(w.window, GWL_STYLE) & ~aside)
                << std::hex << GetWindowLongW(w.window, GWL_STYLE);
        }
    }
    // The standard bar is the main rebar's band, its notifications go to the frame.
    HWND standardBar = FindDescendant(frame, L"CorvanaStandardBar");
    ASSERT_TRUE(standardBar != NULL);
    EXPECT_EQ(GetDlgItem(frame, 0xE800), GetParent(standardBar));
    EXPECT_EQ(40962, GetDlgCtrlID(standardBar));
    // Child, shown, placed and sized by the rebar, without a divider line.
    const LONG barBits = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | CCS_NORESIZE | CCS_NOPARENTALIGN |
                         CCS_NODIVIDER | TBSTYLE_TOOLTIPS;
    EXPECT_EQ(barBits, GetWindowLongW(standardBar, GWL_STYLE) & barBits);
    EXPECT_EQ(1, (int)SendMessageW(GetDlgItem(frame, 0xE800), RB_GETBANDCOUNT, 0, 0));

    // One tab at creation, on "about:blank".
    EXPECT_EQ(1, TabCount());
    EXPECT_EQ(0, Selection());
    ASSERT_EQ(1u, hook->Browsers().size());
    EXPECT_TRUE(testkit::PumpUntil([&] { return LocationOf(NewestFake()) == L"about:blank"; }))
        << LocationOf(NewestFake());

    // The side bar is hidden and the tool-bar rebar has no band: the panes start right below the
    // main rebar and end at the status bar, over the whole width.
    EXPECT_FALSE(IsWindowVisible(paneContainer));
    Relayout(frame);
    const RECT client = [&] { RECT rc; GetClientRect(frame, &rc); return rc; }();
    const RECT mainRect = RectIn(GetDlgItem(frame, 0xE800), frame);
    const RECT statusRect = RectIn(GetDlgItem(frame, 0xE801), frame);
    const RECT splitRect = RectIn(splitter, frame);
    EXPECT_EQ(mainRect.bottom, splitRect.top);
    EXPECT_EQ(statusRect.top, splitRect.bottom);
    EXPECT_EQ(client.right, splitRect.right);
    EXPECT_EQ(0, (int)SendMessageW(GetDlgItem(frame, 40965), RB_GETBANDCOUNT, 0, 0));
}

// Each view command shows its pane, or hides the side bar when that pane is already shown; the
// pane's close button hides it; the check marks and the state record follow.
TEST_F(BrowserFrameTest, SideBarCommandsFollowThePaneStates)
{
    HWND tree = FindDescendant(frame, L"CorvanaFavoriteTree");
    HWND links = FindDescendant(frame, L"PivletLinkListFrame");
    HWND history = FindDescendant(frame, L"PivletHistoryListFrame");
    ASSERT_TRUE(tree && links && history);
    HWND paneContainer = GetParent(tree);
    const HWND panes[4] = { NULL, tree, links, history };
    const UINT viewIds[4] = { 0, 32786, 32787, 32777 };

    const struct
    {
        UINT command;
        int pane;   // shown afterwards, 0 none
    } steps[] = {
        { 32786, 1 }, { 32786, 0 }, { 32787, 2 }, { 32777, 3 }, { 32786, 1 },
        { 0xE152, 0 }, { 32777, 3 }, { 32777, 0 }, { 32787, 2 }, { 32787, 0 },
    };
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE("step " + std::to_string(step++));
        Command(s.command, 0, s.command == 0xE152 ? paneContainer : NULL);
        EXPECT_EQ(s.pane != 0, IsWindowVisible(paneContainer) != FALSE);
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(i == s.pane, IsWindowVisible(panes[i]) != FALSE) << i;
        if (s.pane != 0) {
            HWND focus = GetFocus();
            EXPECT_TRUE(focus == panes[s.pane] || IsChild(panes[s.pane], focus));
        }
        const FrameStateRecord record = State();
        EXPECT_EQ(s.pane, record.sidebarPane);
        EXPECT_EQ(s.pane != 0 ? -1 : 1, record.singlePaneMode);
        HMENU popup = CreatePopupMenu();
        for (int i = 1; i <= 3; ++i)
            AppendMenuW(popup, MF_STRING, viewIds[i], L"pane");
        InitPopup(popup);
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(i == s.pane, Checked(popup, viewIds[i])) << viewIds[i];
        DestroyMenu(popup);
    }
}

// The page commands go to the active tab's browser; without a tab nothing happens.
TEST_F(BrowserFrameTest, PageCommandsReachTheActiveTab)
{
    testkit::CFakeWebBrowser* fake = NewestFake();
    ASSERT_TRUE(fake != NULL);
    const struct
    {
        UINT id;
        const wchar_t* call;
    } commands[] = {
        { 32788, L"IWebBrowser2.GoBack" }, { 32789, L"IWebBrowser2.GoForward" }, { 32790, L"IWebBrowser2.GoHome" },
        { 32791, L"IWebBrowser2.Stop" },   { 32793, L"IWebBrowser2.Refresh" },
    };
    for (const auto& c : commands) {
        const size_t before = LogCount(fake, c.call);
        Command(c.id);
        EXPECT_EQ(before + 1, LogCount(fake, c.call)) << c.id;
    }
}

// The side bar's history list reads the active tab itself, as the library binds it: one row per
// entry of the tab's travel log, newest first, the current entry green, each row with the picture
// the tab saved of its page; a double click on a row travels the tab to that entry, and another
// tab brings its own log.
TEST_F(BrowserFrameTest, TheHistoryListShowsTheActiveTabsTravelLogAndTravelsIt)
{
    const wchar_t* const pages[] = { L"a", L"b", L"c" };
    RegisterPages(L"http://history.test/", L"History", pages);
    testkit::CFakeWebBrowser* fake = NewestFake();
    ASSERT_TRUE(fake != NULL);
    HWND list = NULL;
    ASSERT_NO_FATAL_FAILURE(ShowHistoryList(list));
    ASSERT_TRUE(IsWindowVisible(GetParent(list)));
    ASSERT_NO_FATAL_FAILURE(TravelThrough(fake, L"http://history.test/", pages));
    // The control's own log holds the three pages, the last one current.
    CComPtr<ITravelLogStg> travelLog;
    ASSERT_HRESULT_SUCCEEDED(GetTravelLogOf(static_cast<IWebBrowser2*>(fake), &travelLog));
    DWORD entries = 0;
    ASSERT_HRESULT_SUCCEEDED(travelLog->GetCount(TLEF_ABSOLUTE, &entries));
    ASSERT_EQ(3u, entries);

    auto rows = [&] { return (int)SendMessageW(list, LB_GETCOUNT, 0, 0); };
    EXPECT_TRUE(testkit::PumpUntil([&] { return rows() == 3; }, 10000)) << rows();

    // The rows as the list box paints them into the test's own bitmap.
    RECT rcList;
    GetClientRect(list, &rcList);
    ASSERT_GE(rcList.bottom, 3 * 64);
    HBITMAP bitmap = NULL;
    HGDIOBJ oldBitmap = NULL;
    HDC dc = BeginPrint(rcList.right, rcList.bottom, bitmap, oldBitmap);
    auto paint = [&] { SendMessageW(list, WM_PRINTCLIENT, (WPARAM)dc, PRF_CLIENT | PRF_ERASEBKGND); };
    auto background = [&](int row) { return GetPixel(dc, rcList.right - 5, row * 64 + 62); };
    auto alike = [](COLORREF a, COLORREF b) {
        return abs(GetRValue(a) - GetRValue(b)) <= 8 && abs(GetGValue(a) - GetGValue(b)) <= 8 &&
               abs(GetBValue(a) - GetBValue(b)) <= 8;
    };
    const COLORREF green = RGB(0xC8, 0xF2, 0xC3);
    // A page of the fake control paints its top-left corner in this colour; the picture of an
    // entry the tab saved none for is a light grey card.
    const COLORREF pageCorner = RGB(20, 40, 60);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // The first painting asks the pane's worker for the picture, which comes on a later one.
        EXPECT_TRUE(testkit::PumpUntil([&] {
            paint();
            return alike(pageCorner, GetPixel(dc, 2 + 2, row * 64 + 2 + 2));
        }, 10000)) << std::hex << GetPixel(dc, 2 + 2, row * 64 + 2 + 2);
        EXPECT_EQ(row == 0, background(row) == green) << std::hex << background(row);
    }

    // A double click on the bottom row, the oldest entry: the tab goes back to the first page, and
    // the list follows with the current entry in that row.
    const LPARAM oldest = MAKELPARAM(100, 2 * 64 + 32);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, oldest);
    SendMessageW(list, WM_LBUTTONUP, 0, oldest);
    SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, oldest);
    SendMessageW(list, WM_LBUTTONUP, 0, oldest);
    EXPECT_TRUE(tabtest::WaitLoaded(fake, L"http://history.test/a"));
    EXPECT_EQ(L"http://history.test/a", LocationOf(fake));
    // The row chosen is drawn selected; without the selection it shows the current entry's green.
    SendMessageW(list, LB_SETCURSEL, (WPARAM)-1, 0);
    EXPECT_TRUE(testkit::PumpUntil([&] {
        paint();
        return background(2) == green;
    }, 10000)) << std::hex << background(2);
    EXPECT_NE(green, background(0));
    EXPECT_EQ(3, rows());

    // A new tab, with its one page, shows one row; back on the first tab its three come back.
    Command(32805);
    testkit::PumpPending();
    ASSERT_EQ(1, Selection());
    EXPECT_EQ(1, rows());
    HMENU menu = LoadFrameMenu(module);
    InitPopup(GetSubMenu(menu, 6));
    DestroyMenu(menu);
    Command(12288);
    ASSERT_EQ(0, Selection());
    EXPECT_EQ(3, rows());

    EndPrint(dc, bitmap, oldBitmap);
    for (const wchar_t* page : pages)
        testkit::CFakeFixtures::Unregister(std::wstring(L"http://history.test/") + page);
}

namespace {

// The library's picture decoding, as on a system whose decoders are COM objects: a thread outside
// COM gets no picture.
typedef int(WINAPI* CreateBitmapFromStreamFn)(void*, void**);
CreateBitmapFromStreamFn g_realCreateBitmapFromStream = nullptr;
std::atomic<int> g_decodesOutsideCom{ 0 };

int WINAPI CreateBitmapFromStreamWithCom(void* stream, void** bitmap)
{
    CComPtr<IUnknown> decoders;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                (void**)&decoders))) {
        ++g_decodesOutsideCom;
        return 1;   // a generic error
    }
    return g_realCreateBitmapFromStream(stream, bitmap);
}

} // namespace

// The history list's worker has the tab decode the pictures it saved of its pages; where the system's
// decoders are COM objects, the rows still show those pictures.
TEST_F(BrowserFrameTest, TheHistoryListShowsPicturesWhereTheDecodersAreCOMObjects)
{
    testkit::ImportPatch patch(module, "GdipCreateBitmapFromStream",
                               reinterpret_cast<void*>(&CreateBitmapFromStreamWithCom));
    g_realCreateBitmapFromStream = reinterpret_cast<CreateBitmapFromStreamFn>(patch.Previous());
    ASSERT_TRUE(g_realCreateBitmapFromStream != nullptr);
    g_decodesOutsideCom = 0;
    const wchar_t* const pages[] = { L"a", L"b" };
    RegisterPages(L"http://decoded.test/", L"Decoded", pages);
    testkit::CFakeWebBrowser* fake = NewestFake();
    ASSERT_TRUE(fake != NULL);
    HWND list = NULL;
    ASSERT_NO_FATAL_FAILURE(ShowHistoryList(list));
    ASSERT_NO_FATAL_FAILURE(TravelThrough(fake, L"http://decoded.test/", pages));
    ASSERT_TRUE(testkit::PumpUntil([&] { return SendMessageW(list, LB_GETCOUNT, 0, 0) == 2; }, 10000));

    RECT rcList;
    GetClientRect(list, &rcList);
    HBITMAP bitmap = NULL;
    HGDIOBJ oldBitmap = NULL;
    HDC dc = BeginPrint(rcList.right, rcList.bottom, bitmap, oldBitmap);
    // A page of the fake control paints its top-left corner in this colour.
    const COLORREF pageCorner = RGB(20, 40, 60);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        COLORREF seen = CLR_INVALID;
        EXPECT_TRUE(testkit::PumpUntil([&] {
            SendMessageW(list, WM_PRINTCLIENT, (WPARAM)dc, PRF_CLIENT | PRF_ERASEBKGND);
            seen = GetPixel(dc, 2 + 2, row * 64 + 2 + 2);
            return abs(GetRValue(seen) - 20) <= 8 && abs(GetGValue(seen) - 40) <= 8 && abs(GetBValue(seen) - 60) <= 8;
        }, 10000)) << std::hex << seen << " for " << pageCorner;
    }
    EXPECT_EQ(0, (int)g_decodesOutsideCom);
    EndPrint(dc, bitmap, oldBitmap);
    for (const wchar_t* page : pages)
        testkit::CFakeFixtures::Unregister(std::wstring(L"http://decoded.test/") + page);
}

// The history list's worker is held inside the decode of a page's picture (the library's own decoder,
// held by the test on an event): meanwhile the thread of the frame, the shell and every plugin's
// page serves at once another painting of the rows, a page that completes, a posted message, a key
// press and a tab switch. Each is waited for within a bound, and all must be done while the decode
// is still held; once let go, every row gets the picture of its own entry.
TEST_F(BrowserFrameTest, TheHistoryListServesEverythingWhileItsWorkerDecodesAPicture)
{
    const wchar_t* const pages[] = { L"a", L"b", L"c" };
    RegisterPages(L"http://held.test/", L"Held", pages);
    testkit::CFakeWebBrowser* fake = NewestFake();
    ASSERT_TRUE(fake != NULL);
    // Held from the start: the list paints its rows, and asks for their pictures, whenever it likes.
    tabtest::DecodeHold hold(module, testkit::Patient(60000));
    ASSERT_TRUE(hold.Installed());
    HWND list = NULL;
    ASSERT_NO_FATAL_FAILURE(ShowHistoryList(list));
    const wchar_t* const firstPages[] = { L"a", L"b" };
    ASSERT_NO_FATAL_FAILURE(TravelThrough(fake, L"http://held.test/", firstPages));
    auto rows = [&] { return (int)SendMessageW(list, LB_GETCOUNT, 0, 0); };
    ASSERT_TRUE(testkit::PumpUntil([&] { return rows() == 2; }, 10000)) << rows();

    RECT rcList;
    GetClientRect(list, &rcList);
    ASSERT_GE(rcList.bottom, 3 * 64);
    HBITMAP bitmap = NULL;
    HGDIOBJ oldBitmap = NULL;
    HDC dc = BeginPrint(rcList.right, rcList.bottom, bitmap, oldBitmap);
    auto paint = [&] { SendMessageW(list, WM_PRINTCLIENT, (WPARAM)dc, PRF_CLIENT | PRF_ERASEBKGND); };
    auto background = [&](int row) { return GetPixel(dc, rcList.right - 5, row * 64 + 62); };
    auto selection = [&] { return (int)SendMessageW(list, LB_GETCURSEL, 0, 0); };
    const COLORREF green = RGB(0xC8, 0xF2, 0xC3);
    const COLORREF odd = RGB(0xED, 0xF2, 0xF4);

    {
        // A painting asks the worker for the rows' pictures, if none has yet; it stops in the first decode.
        paint();
        ASSERT_TRUE(hold.WaitHeld(testkit::Patient(10000)));

        // Another painting of the rows: the current entry's green on top, the older one below.
        SendMessageW(list, LB_SETCURSEL, (WPARAM)-1, 0);
        paint();
        EXPECT_EQ(green, background(0)) << std::hex << background(0);
        EXPECT_EQ(odd, background(1)) << std::hex << background(1);

        // A page completes: its picture is saved and the list follows with a third row.
        fake->Navigate(CComBSTR(L"http://held.test/c"), NULL, NULL, NULL, NULL);
        EXPECT_TRUE(tabtest::WaitLoaded(fake, L"http://held.test/c"));
        EXPECT_TRUE(testkit::PumpUntil([&] { return rows() == 3; }, 10000)) << rows();

        // A posted message and a key press reach the list.
        PostMessageW(list, LB_SETCURSEL, 2, 0);
        EXPECT_TRUE(testkit::PumpUntil([&] { return selection() == 2; }, 10000)) << selection();
        PostMessageW(list, WM_KEYDOWN, VK_UP, 0);
        PostMessageW(list, WM_KEYUP, VK_UP, 0xC0000001);
        EXPECT_TRUE(testkit::PumpUntil([&] { return selection() == 1; }, 10000)) << selection();

        // A new tab shows its one page; back on the first tab its three come back.
        Command(32805);
        testkit::PumpPending();
        EXPECT_EQ(1, Selection());
        EXPECT_EQ(1, rows());
        HMENU menu = LoadFrameMenu(module);
        InitPopup(GetSubMenu(menu, 6));
        DestroyMenu(menu);
        Command(12288);
        EXPECT_EQ(0, Selection());
        EXPECT_EQ(3, rows());
        paint();

        // All of it while the first decode was still held.
        EXPECT_TRUE(hold.Holding());
        EXPECT_EQ(1, hold.Decodes());
        hold.Release();
        EXPECT_FALSE(hold.RanOut());
    }

    // Let go, the worker makes the pictures the rows ask for now, each in its own row.
    const COLORREF pageCorner = RGB(20, 40, 60);
    SendMessageW(list, LB_SETCURSEL, (WPARAM)-1, 0);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        COLORREF seen = CLR_INVALID;
        EXPECT_TRUE(testkit::PumpUntil([&] {
            paint();
            seen = GetPixel(dc, 2 + 2, row * 64 + 2 + 2);
            return abs(GetRValue(seen) - 20) <= 8 && abs(GetGValue(seen) - 40) <= 8 && abs(GetBValue(seen) - 60) <= 8;
        }, 10000)) << std::hex << seen << " for " << pageCorner;
    }
    EXPECT_EQ(green, background(0)) << std::hex << background(0);
    EndPrint(dc, bitmap, oldBitmap);
    for (const wchar_t* page : pages)
        testkit::CFakeFixtures::Unregister(std::wstring(L"http://held.test/") + page);
}

// The tab whose picture the history list's worker is decoding (held there by the test) is closed:
// the close is served at once, the tab's folder with its pictures goes, and once the decode is let
// go its picture reaches nothing of the closed tab; the list goes on with the tab left.
TEST_F(BrowserFrameTest, ATabClosedWhileTheHistoryListDecodesItsPictureGoesAtOnce)
{
    const wchar_t* const pages[] = { L"a", L"b" };
    RegisterPages(L"http://closed.test/", L"Closed", pages);
    testkit::CFakeWebBrowser* fake = NewestFake();
    ASSERT_TRUE(fake != NULL);
    tabtest::DecodeHold hold(module, testkit::Patient(60000));
    ASSERT_TRUE(hold.Installed());
    HWND list = NULL;
    ASSERT_NO_FATAL_FAILURE(ShowHistoryList(list));
    ASSERT_NO_FATAL_FAILURE(TravelThrough(fake, L"http://closed.test/", pages));
    auto rows = [&] { return (int)SendMessageW(list, LB_GETCOUNT, 0, 0); };
    ASSERT_TRUE(testkit::PumpUntil([&] { return rows() == 2; }, 10000)) << rows();
    // The first tab's folder, where its pages' pictures are.
    std::wstring tabFolder;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder.Path() + L"\\{*").c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    tabFolder = folder.Path() + L"\\" + data.cFileName;
    FindClose(find);
    ASSERT_TRUE(testkit::PumpUntil([&] { return PathFileExistsW((tabFolder + L"\\1.png").c_str()) != FALSE; }, 10000));

    RECT rcList;
    GetClientRect(list, &rcList);
    HBITMAP bitmap = NULL;
    HGDIOBJ oldBitmap = NULL;
    HDC dc = BeginPrint(rcList.right, rcList.bottom, bitmap, oldBitmap);
    SendMessageW(list, WM_PRINTCLIENT, (WPARAM)dc, PRF_CLIENT | PRF_ERASEBKGND);
    ASSERT_TRUE(hold.WaitHeld(testkit::Patient(10000)));

    // A second tab, then the first one closed from the frame's command.
    Command(32805);
    testkit::PumpPending();
    ASSERT_EQ(2, TabCount());
    HMENU menu = LoadFrameMenu(module);
    InitPopup(GetSubMenu(menu, 6));
    DestroyMenu(menu);
    Command(12288);
    ASSERT_EQ(0, Selection());
    Command(32809);
    EXPECT_EQ(1, TabCount());
    EXPECT_EQ(0, Selection());
    EXPECT_EQ(1, rows());
    EXPECT_TRUE(testkit::PumpUntil([&] { return !PathFileExistsW(tabFolder.c_str()); }, 10000));
    testkit::PumpPending();
    EXPECT_TRUE(hold.Holding());
    hold.Release();
    EXPECT_FALSE(hold.RanOut());

    // The worker goes on for the tab left: its row gets a picture (its page's, or the card of an
    // entry without one) and the list paints on.
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const COLORREF green = RGB(0xC8, 0xF2, 0xC3);
    EXPECT_TRUE(testkit::PumpUntil([&] {
        SendMessageW(list, WM_PRINTCLIENT, (WPARAM)dc, PRF_CLIENT | PRF_ERASEBKGND);
        const COLORREF seen = GetPixel(dc, 2 + 2, 2 + 2);
        return seen != window && seen != green;
    }, 10000));
    EXPECT_EQ(1, rows());
    EndPrint(dc, bitmap, oldBitmap);
    for (const wchar_t* page : pages)
        testkit::CFakeFixtures::Unregister(std::wstring(L"http://closed.test/") + page);
}

// New, close, close others, the tab list and fixed width, with the ranges checked in their order.
TEST_F(BrowserFrameTest, TabCommandsAndRanges)
{
    // Ctrl+T: a blank tab after the current one, selected, then the address box is asked for.
    Command(32805, 1);
    EXPECT_EQ(2, TabCount());
    EXPECT_EQ(1, Selection());
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, frame, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(MAKEWPARAM(32814, 1), msg.wParam);
    DispatchMessageW(&msg);

    // The tab list range starts at 12288; its bound is 12288 until the "&Tab" menu is filled.
    Command(12288);
    EXPECT_EQ(0, Selection());
    Command(32805);
    testkit::PumpPending();
    EXPECT_EQ(3, TabCount());
    EXPECT_EQ(1, Selection());
    Command(12289);
    EXPECT_EQ(1, Selection()) << "above the bound: not a tab-list command yet";
    HMENU menu = LoadFrameMenu(module);
    InitPopup(GetSubMenu(menu, 6));
    DestroyMenu(menu);
    Command(12290);
    EXPECT_EQ(2, Selection());
    Command(12288 + 3);
    EXPECT_EQ(2, Selection()) << "an index without a tab selects nothing";
    // The favourites range ends at 8192 until the favourites menu is filled: 8193 is no command.
    Command(8193);
    EXPECT_EQ(2, Selection());

    // Close takes the current tab.
    Command(32809);
    EXPECT_EQ(2, TabCount());

    // Fixed width toggles, with width 120.
    BOOL fixed = TRUE;
    SendMessageW(tabCtrl, PVTCM_GETFIXEDWIDTH, (WPARAM)&fixed, 0);
    EXPECT_FALSE(fixed);
    Command(32779);
    const int width = (int)SendMessageW(tabCtrl, PVTCM_GETFIXEDWIDTH, (WPARAM)&fixed, 0);
    EXPECT_TRUE(fixed);
    EXPECT_EQ(120, width);
    Command(32779);
    SendMessageW(tabCtrl, PVTCM_GETFIXEDWIDTH, (WPARAM)&fixed, 0);
    EXPECT_FALSE(fixed);

    // A tool-bar command without tool bars does nothing, up to 41061.
    Command(36950);
    Command(41061);
    EXPECT_EQ(2, TabCount());
}

// The pop-ups the frame fills: tool bars, tab list, security and gesture check marks.
TEST_F(BrowserFrameTest, MenusShowTheFrameState)
{
    HMENU menu = LoadFrameMenu(module);
    HMENU view = GetSubMenu(menu, 4), tabs = GetSubMenu(menu, 6), tools = GetSubMenu(menu, 7);

    // No tool bars known (the library was not shown): "Toolbar" goes.
    InitPopup(view);
    EXPECT_EQ(0xFFFFFFFF, MenuState(view, 32854));
    EXPECT_NE(0xFFFFFFFF, MenuState(view, 32791));

    // The tab list follows the last separator; packing needs two tabs.
    InitPopup(tabs);
    ASSERT_EQ(7, GetMenuItemCount(tabs));
    EXPECT_EQ(12288u, GetMenuItemID(tabs, 6));
    EXPECT_TRUE(MenuState(tabs, 32794) & MFS_GRAYED);
    EXPECT_FALSE(Checked(tabs, 32779));
    Command(32805);
    Command(32779);
    InitPopup(tabs);
    ASSERT_EQ(8, GetMenuItemCount(tabs));
    EXPECT_EQ(12288u, GetMenuItemID(tabs, 6));
    EXPECT_EQ(12289u, GetMenuItemID(tabs, 7));
    EXPECT_FALSE(MenuState(tabs, 32794) & MFS_GRAYED);
    EXPECT_TRUE(Checked(tabs, 32779));
    EXPECT_EQ(MFT_SEPARATOR, GetMenuState(tabs, 5, MF_BYPOSITION) & MF_SEPARATOR);

    // Security: the first three checked while their bit is set, the other three while it is clear.
    // The default set lets images, sounds and videos through and forbids nothing.
    InitPopup(tools);
    for (UINT id = 32840; id <= 32851; ++id)
        EXPECT_TRUE(Checked(tools, id)) << id;
    EXPECT_TRUE(Checked(tools, 32858));
    {
        // With two tabs the container asks whether the open tabs take the new default: no.
        testkit::DialogAnswerer answerer(IDNO);
        Command(32840);   // the default: images off
        Command(32843);   // the default: scripts off
        EXPECT_EQ(2u, answerer.Count());
    }
    Command(32858);   // gestures off
    InitPopup(tools);
    EXPECT_FALSE(Checked(tools, 32858));
    EXPECT_EQ(0u, State().stateFlags & 1);
    Command(32858);
    EXPECT_EQ(1u, State().stateFlags & 1);
    DestroyMenu(menu);
}

// The frame goes with tabs open, the history list shown and the status bar bound: every holder
// lets go of the tabs before they go.
TEST_F(BrowserFrameTest, DestroyWithTabsAndPanes)
{
    Command(32805);
    Command(32805);
    Command(32777);
    ASSERT_EQ(3, TabCount());
    ASSERT_TRUE(IsWindowVisible(FindDescendant(frame, L"PivletHistoryListFrame")));
    HWND hwnd = frame;
    Close();
    EXPECT_FALSE(IsWindow(hwnd));
    testkit::PumpFor(100);
}

// A language library beside the plugin, made for the test: a copy of a library with its resources
// replaced by one string block holding the pane titles in Dutch (a language no other test program
// keeps a library for in the same folder).
static bool WriteDutchPaneTitles(const std::wstring& path, const std::wstring& from)
{
    if (!CopyFileW(from.c_str(), path.c_str(), FALSE))
        return false;
    const wchar_t* titles[16] = {};
    titles[1100 & 15] = L"Favorieten";
    titles[1101 & 15] = L"Geschiedenis";
    titles[1102 & 15] = L"Koppelingen";
    std::vector<WORD> block;
    for (const wchar_t* t : titles) {
        const size_t n = t != NULL ? wcslen(t) : 0;
        block.push_back((WORD)n);
        for (size_t i = 0; i < n; ++i)
            block.push_back((WORD)t[i]);
    }
    HANDLE update = BeginUpdateResourceW(path.c_str(), TRUE);
    if (update == NULL)
        return false;
    const BOOL added = UpdateResourceW(update, RT_STRING, MAKEINTRESOURCEW((1100 >> 4) + 1),
                                       MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), block.data(),
                                       (DWORD)(block.size() * sizeof(WORD)));
    return EndUpdateResourceW(update, !added) && added;
}

static std::wstring TextOf(HWND hwnd)
{
    wchar_t text[128] = L"";
    GetWindowTextW(hwnd, text, 128);
    return text;
}

// A language change from the engine gives the side panes their titles in the new language at once,
// and a change back their own.
TEST_F(BrowserFrameTest, ALanguageChangeRetitlesTheSidePanes)
{
    // The language library lies beside the plugin's own: a copy of the plugin in a temporary
    // folder gets it there, and the program's folder stays as it is.
    wchar_t modulePath[MAX_PATH] = L"";
    ASSERT_NE(0u, GetModuleFileNameW(module, modulePath, MAX_PATH));
    const std::wstring own = folder / L"lang";
    ASSERT_TRUE(CreateDirectoryW(own.c_str(), NULL));
    const std::wstring copy = own + L"\\Browser.dll", dutch = own + L"\\nl-NL.dll";
    ASSERT_TRUE(CopyFileW(modulePath, copy.c_str(), FALSE));
    ASSERT_TRUE(WriteDutchPaneTitles(dutch, copy.c_str()));
    Close();
    HMODULE programModule = module;
    module = LoadLibraryW(copy.c_str());
    ASSERT_TRUE(module != NULL && module != programModule);
    Open();
    HWND tree = FindDescendant(frame, L"CorvanaFavoriteTree");
    HWND links = FindDescendant(frame, L"PivletLinkListFrame");
    HWND history = FindDescendant(frame, L"PivletHistoryListFrame");
    ASSERT_TRUE(tree && links && history);
    const std::wstring titles[3] = { TextOf(tree), TextOf(history), TextOf(links) };
    EXPECT_EQ(L"Favorite", titles[0]);
    CComQIPtr<IDispatch> sink(engine.sink);
    ASSERT_TRUE(sink != NULL);
    auto changeTo = [&](long lcid) {
        CComVariant arg(lcid);
        DISPPARAMS params = { &arg, NULL, 1, 0 };
        EXPECT_EQ(S_OK, sink->Invoke(0x300, IID_NULL, 0, DISPATCH_METHOD, &params, NULL, NULL, NULL));
    };
    changeTo(MAKELCID(MAKELANGID(LANG_DUTCH, SUBLANG_DUTCH), SORT_DEFAULT));
    EXPECT_EQ(L"Favorieten", TextOf(tree));
    EXPECT_EQ(L"Geschiedenis", TextOf(history));
    EXPECT_EQ(L"Koppelingen", TextOf(links));
    // English has no library here: the plugin's own texts again, and the Dutch library let go.
    changeTo(MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT));
    EXPECT_EQ(titles[0], TextOf(tree));
    EXPECT_EQ(titles[1], TextOf(history));
    EXPECT_EQ(titles[2], TextOf(links));

    // The sink is an object of the copy: nothing of it may be held when the copy is unloaded.
    Close();
    sink.Release();
    engine.sink.Release();
    FreeLibrary(module);
    module = programModule;
    Open();
}

// "Close other tabs" keeps the active tab wherever it stands among the others, and only it; the
// frame's page commands then reach the kept tab.
TEST_F(BrowserFrameTest, CloseOtherTabsKeepsOnlyTheActiveTab)
{
    const struct
    {
        int tabs;
        int active;
    } cases[] = { { 1, 0 }, { 4, 0 }, { 4, 2 }, { 4, 3 }, { 3, 1 } };
    // Nothing here is about what is shown: the many tabs are made without painting.
    ShowWindow(parent, SW_HIDE);
    testkit::CFakeWebBrowser* kept = NewestFake();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tabs) + " tabs, active " + std::to_string(c.active));
        ASSERT_EQ(1, TabCount());
        std::vector<testkit::CFakeWebBrowser*> fakes;
        ASSERT_NO_FATAL_FAILURE(OpenTabs(c.tabs, c.active, kept, &fakes));

        Command(32772);
        EXPECT_EQ(1, TabCount());
        EXPECT_EQ(0, Selection());
        for (int i = 0; i < c.tabs; ++i)
            EXPECT_EQ(i == c.active, IsWindow(fakes[i]->ShellEmbedding()) != FALSE) << "tab " << i;
        kept = fakes[c.active];
        const size_t homes = LogCount(kept, L"IWebBrowser2.GoHome");
        Command(32790);
        EXPECT_EQ(homes + 1, LogCount(kept, L"IWebBrowser2.GoHome"));
    }
}

// The layout record with a real frame: loaded while the frame is up it reaches the bars and the tab
// control at once; a save writes what they hold, also after the fixed-width command; loaded before
// the window is made, the new frame starts with it.
TEST_F(BrowserFrameTest, TheLayoutRecordReachesTheBarsAndComesBackFromThem)
{
    FrameStateRecord layout = State();
    layout.searchSiteIndex = 1;
    layout.clipAction = 32819;
    layout.searchBoxWidth = 180;
    layout.fixedTabWidthOn = 1;
    layout.fixedTabWidth = 77;
    layout.stateFlags = 0;
    auto expectLayout = [&](const char* when) {
        SCOPED_TRACE(when);
        BOOL fixed = FALSE;
        EXPECT_EQ(77, (int)SendMessageW(tabCtrl, PVTCM_GETFIXEDWIDTH, (WPARAM)&fixed, 0));
        EXPECT_TRUE(fixed);
        const FrameStateRecord saved = State();
        EXPECT_EQ(1, saved.searchSiteIndex);
        EXPECT_EQ(32819u, saved.clipAction);
        EXPECT_EQ(180, saved.searchBoxWidth);
        EXPECT_EQ(1u, saved.fixedTabWidthOn);
        EXPECT_EQ(77, saved.fixedTabWidth);
        EXPECT_EQ(0u, saved.stateFlags & 1);
    };
    ASSERT_EQ(S_OK, LoadLayout(layout));
    expectLayout("loaded while the frame is up");

    // The fixed-width command switches what the control holds, and so what is saved.
    Command(32779);
    EXPECT_EQ(0u, State().fixedTabWidthOn);
    Command(32779);
    EXPECT_EQ(1u, State().fixedTabWidthOn);
    EXPECT_EQ(120, State().fixedTabWidth);

    Close();
    Open(&layout);
    expectLayout("loaded before the window was made");
}

// "All tabs are packed into one": the active tab stays, wherever it stands, and every other goes
// into it as an entry of its group, in tab order; the group then shows its first entry, the page
// of the leftmost tab. A lone tab becomes a group of its own page.
TEST_F(BrowserFrameTest, PackingTheTabsKeepsOnlyTheActiveOne)
{
    const struct
    {
        int tabs;
        int active;
    } cases[] = { { 1, 0 }, { 3, 1 }, { 4, 0 }, { 4, 3 } };
    // Nothing here is about what is shown: the many tabs are made without painting.
    ShowWindow(parent, SW_HIDE);
    testkit::CFakeWebBrowser* kept = NewestFake();
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tabs) + " tabs, active " + std::to_string(c.active));
        ASSERT_EQ(1, TabCount());
        std::vector<testkit::CFakeWebBrowser*> fakes;
        ASSERT_NO_FATAL_FAILURE(OpenTabs(c.tabs, c.active, kept, &fakes));
        // Each tab on a page of its own, named by the round and its place.
        std::vector<std::wstring> pages;
        for (int i = 0; i < c.tabs; ++i) {
            const std::wstring url = L"http://pack.test/" + std::to_wstring(round) + L"/" + std::to_wstring(i);
            testkit::CFakeFixtures::Register(url, L"<title>Tab " + std::to_wstring(i) + L"</title><p>tab");
            CComVariant empty;
            fakes[i]->Navigate(CComBSTR(url.c_str()), &empty, &empty, &empty, &empty);
            pages.push_back(url);
        }
        for (int i = 0; i < c.tabs; ++i)
            ASSERT_TRUE(tabtest::WaitLoaded(fakes[i], pages[i])) << "tab " << i;
        ++round;

        Command(32794);
        testkit::PumpPending();
        EXPECT_EQ(1, TabCount());
        EXPECT_EQ(0, Selection());
        for (int i = 0; i < c.tabs; ++i)
            EXPECT_EQ(i == c.active, IsWindow(fakes[i]->ShellEmbedding()) != FALSE) << "tab " << i;
        kept = fakes[c.active];
        // The group holds one entry per tab and shows the first, the leftmost tab's page.
        wchar_t caption[256] = L"";
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = caption;
        item.cchTextMax = 256;
        SendMessageW(tabCtrl, 0x140B /* PVTCM_GETITEM */, 0, (LPARAM)&item);
        const std::wstring prefix = L"[1/" + std::to_wstring(c.tabs) + L"] ";
        EXPECT_EQ(0u, std::wstring(caption).find(prefix)) << std::wstring(caption);
        EXPECT_TRUE(testkit::PumpUntil([&] { return LocationOf(kept) == pages[0]; })) << LocationOf(kept);
        // Every tab's page is an entry, in tab order: the group's menu commands show each in turn.
        const HWND tabWindow = GetParent(GetParent(kept->ShellEmbedding()));
        for (int i = c.tabs - 1; i >= 0; --i) {
            SendMessageW(tabWindow, WM_COMMAND, MAKEWPARAM(256 + i, 0), 0);
            EXPECT_TRUE(testkit::PumpUntil([&] { return LocationOf(kept) == pages[i]; })) << "entry " << i;
        }
        // Cleared for the next round, whose packing starts from plain tabs again.
        SendMessageW(GetParent(tabWindow), WM_COMMAND, MAKEWPARAM(32786, 0), (LPARAM)tabWindow);
    }
}

// The security marks: "Default Security" shows the container's default set, "Now tab Security" the
// active tab's own; images, sounds and videos are checked while their bit is set, scripts, ActiveX
// controls and applets while theirs is clear. Each command flips its own bit only.
TEST_F(BrowserFrameTest, SecurityMarksFollowTheDefaultAndTheActiveTab)
{
    const DWORD bits[6] = { 0x10, 0x40, 0x20, 0x80, 0x200, 0x100 };
    HMENU menu = LoadFrameMenu(module);
    HMENU tools = GetSubMenu(menu, 7);
    // The six marks of a sub-menu as read after the tools pop-up opens, "1" for checked.
    auto marks = [&](UINT first) {
        InitPopup(tools);
        std::string text;
        for (UINT i = 0; i < 6; ++i)
            text += Checked(tools, first + i) ? '1' : '0';
        return text;
    };
    auto allBut = [](int i) {
        std::string text(6, '1');
        text[i] = '0';
        return text;
    };
    testkit::CFakeWebBrowser* first = NewestFake();
    EXPECT_EQ(0x70, first->DownloadFlags());
    EXPECT_EQ("111111", marks(32840));
    EXPECT_EQ("111111", marks(32846));

    // With one tab a default change reaches the tab and its control, without a question.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("default " + std::to_string(i));
        testkit::DialogAnswerer answerer(IDNO);
        Command(32840 + i);
        EXPECT_EQ(allBut(i), marks(32840));
        EXPECT_EQ(allBut(i), marks(32846));
        EXPECT_EQ((LONG)(0x70 ^ bits[i]), first->DownloadFlags());
        Command(32840 + i);
        EXPECT_EQ("111111", marks(32840));
        EXPECT_EQ("111111", marks(32846));
        EXPECT_EQ(0x70, first->DownloadFlags());
        EXPECT_EQ(0u, answerer.Count());
    }
    // A change of the current tab stays with it: the default set is left alone.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("tab " + std::to_string(i));
        Command(32846 + i);
        EXPECT_EQ("111111", marks(32840));
        EXPECT_EQ(allBut(i), marks(32846));
        EXPECT_EQ((LONG)(0x70 ^ bits[i]), first->DownloadFlags());
        Command(32846 + i);
        EXPECT_EQ("111111", marks(32846));
    }

    // The first tab runs no scripts; a new tab starts from the default set and shows it.
    Command(32849);
    Command(32805);
    testkit::PumpPending();
    testkit::CFakeWebBrowser* second = NewestFake();
    ASSERT_EQ(2, TabCount());
    EXPECT_EQ("111111", marks(32846));
    EXPECT_EQ(0x70, second->DownloadFlags());
    // Two tabs: asked, and answered No, only the default set changes.
    {
        testkit::DialogAnswerer answerer(IDNO);
        Command(32841);
        EXPECT_EQ(1u, answerer.Count());
    }
    EXPECT_EQ(allBut(1), marks(32840));
    EXPECT_EQ("111111", marks(32846));
    EXPECT_EQ(0x70, second->DownloadFlags());
    // Back on the first tab its own marks show.
    Command(12288);
    ASSERT_EQ(0, Selection());
    EXPECT_EQ(allBut(1), marks(32840));
    EXPECT_EQ(allBut(3), marks(32846));
    // Answered Yes, every tab takes the whole default set.
    {
        testkit::DialogAnswerer answerer(IDYES);
        Command(32842);
        EXPECT_EQ(1u, answerer.Count());
    }
    EXPECT_EQ("100111", marks(32840));
    EXPECT_EQ("100111", marks(32846));
    EXPECT_EQ(0x10, first->DownloadFlags());
    EXPECT_EQ(0x10, second->DownloadFlags());
    DestroyMenu(menu);
}

// The bars of the main rebar work on the tab the frame last handed them: the frame hands it over
// at each change of the active tab, before the bar is given the tab's control, and before a closed
// tab goes.
// Controls that give every page a window of its own and keep the one before, hidden, until the new
// page is complete, as the system's control may.
class BrowserFramePageWindowTest : public BrowserFrameTest
{
protected:
    BrowserFramePageWindowTest() { openAtSetUp = false; }
    void SetUp() override
    {
        testkit::CFakeWebBrowser::NewWindowForEachPage(true);
        testkit::CFakeWebBrowser::OldPageWindowLeavesLate(true);
        BrowserFrameTest::SetUp();
    }
    void TearDown() override
    {
        BrowserFrameTest::TearDown();
        testkit::CFakeWebBrowser::OldPageWindowLeavesLate(false);
        testkit::CFakeWebBrowser::NewWindowForEachPage(false);
    }
};

// In the frame the tab bar hooks the shown page's window after the tab did. When the control gives
// the next page a window of its own, the tab and the tab bar both follow it there, page after page:
// keys reach the control, a middle click on a link opens it in a new tab, and a press with the clip
// button checked starts the clip tool's selection.
TEST_F(BrowserFramePageWindowTest, TheTabAndTheTabBarFollowEachPageToItsOwnWindow)
{
    testkit::CFakeFixtures::Register(L"http://hook.test/one",
                                     L"<title>One</title><a href=\"http://hook.test/two\" fake-rect=\"0,0,50,20\">2</a>");
    testkit::CFakeFixtures::Register(L"http://hook.test/two",
                                     L"<title>Two</title><a href=\"http://hook.test/one\" fake-rect=\"0,0,50,20\">1</a>");
    Open();
    testkit::CFakeWebBrowser* fake = NewestFake();
    ASSERT_TRUE(fake != NULL);
    const HWND bar = GetParent(tabCtrl);
    HWND before = fake->ServerWindow();
    for (const wchar_t* url : { L"http://hook.test/one", L"http://hook.test/two", L"http://hook.test/one" }) {
        SCOPED_TRACE(testing::Message() << std::string(url, url + wcslen(url)));
        CComVariant empty;
        ASSERT_HRESULT_SUCCEEDED(fake->Navigate(CComBSTR(url), &empty, &empty, &empty, &empty));
        ASSERT_TRUE(tabtest::WaitLoaded(fake, url));
        const HWND page = fake->ServerWindow();
        ASSERT_TRUE(IsWindow(page));
        ASSERT_NE(before, page);
        EXPECT_FALSE(IsWindow(before));
        before = page;

        const size_t keys = LogCount(fake, L"IOleInPlaceActiveObject.TranslateAccelerator");
        SendMessageW(page, WM_KEYDOWN, VK_F5, 1);
        EXPECT_EQ(keys + 1, LogCount(fake, L"IOleInPlaceActiveObject.TranslateAccelerator"));

        const int tabs = TabCount();
        SendMessageW(page, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 10));
        EXPECT_EQ(tabs + 1, TabCount());

        SendMessageW(bar, TB_CHECKBUTTON, 106496, MAKELONG(TRUE, 0));
        SendMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 20));
        EXPECT_EQ(bar, GetCapture());
        // A right click cancels the selection.
        SendMessageW(bar, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(30, 20));
        EXPECT_NE(bar, GetCapture());
        ReleaseCapture();
    }
}

class BrowserFrameBarTest : public BrowserFrameTest
{
protected:
    HWND StandardBar() { return FindDescendant(frame, L"CorvanaStandardBar"); }
    HWND AddressEdit() { return (HWND)SendMessageW(GetDlgItem(StandardBar(), 4096), CBEM_GETEDITCONTROL, 0, 0); }
    // An address typed and Enter pressed, as the address box reports it to the bar.
    void EnterAddress(const std::wstring& url)
    {
        SetFocus(AddressEdit());
        SetWindowTextW(AddressEdit(), url.c_str());
        NMCBEENDEDITW end = {};
        end.hdr.hwndFrom = GetDlgItem(StandardBar(), 4096);
        end.hdr.idFrom = 4096;
        end.hdr.code = CBEN_ENDEDITW;
        end.iWhy = CBENF_RETURN;
        SendMessageW(StandardBar(), WM_NOTIFY, end.hdr.idFrom, (LPARAM)&end);
    }
    bool BackEnabled() { return (SendMessageW(StandardBar(), TB_GETSTATE, 32788, 0) & TBSTATE_INDETERMINATE) == 0; }
    bool FavoriteChecked() { return (SendMessageW(StandardBar(), TB_GETSTATE, 32786, 0) & TBSTATE_CHECKED) != 0; }
    // The tab window that hosts a fake control: the container's child above the control's window.
    HWND TabWindowOf(testkit::CFakeWebBrowser* fake)
    {
        HWND window = fake->ShellEmbedding();
        while (window != NULL && GetDlgCtrlID(GetParent(window)) != 4098)
            window = GetParent(window);
        return window;
    }
    bool FocusIn(HWND window)
    {
        HWND focus = GetFocus();
        return window != NULL && focus != NULL && (focus == window || IsChild(window, focus));
    }
    void SelectListed(int index)
    {
        HMENU menu = LoadFrameMenu(module);
        InitPopup(GetSubMenu(menu, 6));
        DestroyMenu(menu);
        Command(12288 + index);
    }
};

TEST_F(BrowserFrameBarTest, TheStandardBarWorksOnTheTabLastHandedOver)
{
    for (const wchar_t* page : { L"a", L"b", L"c", L"d" })
        testkit::CFakeFixtures::Register(std::wstring(L"http://bar.test/") + page,
                                         std::wstring(L"<title>Bar ") + page + L"</title><p>x");
    ASSERT_TRUE(StandardBar() != NULL);
    testkit::CFakeWebBrowser* first = NewestFake();
    first->Navigate(CComBSTR(L"http://bar.test/a"), NULL, NULL, NULL, NULL);
    ASSERT_TRUE(tabtest::WaitLoaded(first, L"http://bar.test/a"));
    first->Navigate(CComBSTR(L"http://bar.test/b"), NULL, NULL, NULL, NULL);
    ASSERT_TRUE(tabtest::WaitLoaded(first, L"http://bar.test/b"));
    EXPECT_TRUE(BackEnabled());

    // A new tab has nothing to go back to; back on the first tab the bar reads the first tab's
    // state, which it can only do with the first tab handed over before its control.
    Command(32805);
    testkit::PumpPending();
    testkit::CFakeWebBrowser* second = NewestFake();
    ASSERT_NE(first, second);
    EXPECT_FALSE(BackEnabled());
    SelectListed(0);
    ASSERT_EQ(0, Selection());
    EXPECT_TRUE(BackEnabled());

    // Enter in the address box: the handed tab navigates and takes the focus.
    EnterAddress(L"http://bar.test/c");
    EXPECT_TRUE(tabtest::WaitLoaded(first, L"http://bar.test/c"));
    EXPECT_TRUE(FocusIn(TabWindowOf(first)));
    SelectListed(1);
    ASSERT_EQ(1, Selection());
    EXPECT_FALSE(BackEnabled());
    EnterAddress(L"http://bar.test/d");
    EXPECT_TRUE(tabtest::WaitLoaded(second, L"http://bar.test/d"));
    EXPECT_TRUE(FocusIn(TabWindowOf(second)));
    EXPECT_EQ(L"http://bar.test/c", LocationOf(first));

    // The active tab closed: the bar works on the tab selected in its place.
    HWND secondWindow = TabWindowOf(second);
    ASSERT_TRUE(secondWindow != NULL);
    Command(32809);
    ASSERT_EQ(1, TabCount());
    EXPECT_FALSE(IsWindow(secondWindow));
    EXPECT_TRUE(BackEnabled());
    EnterAddress(L"http://bar.test/a");
    EXPECT_TRUE(tabtest::WaitLoaded(first, L"http://bar.test/a"));
    EXPECT_TRUE(FocusIn(TabWindowOf(first)));
    EXPECT_EQ(L"http://bar.test/d", LocationOf(second));
    for (const wchar_t* page : { L"a", L"b", L"c", L"d" })
        testkit::CFakeFixtures::Unregister(std::wstring(L"http://bar.test/") + page);
}

// The tab bar writes its clip selection's area through the frame-bar base into the status text of
// the tab the frame last handed it: the frame's status bar, on the first tab and on a new one.
TEST_F(BrowserFrameBarTest, TheTabBarsStatusTextReachesTheFramesStatusBarThroughTheActiveTab)
{
    testkit::CFakeFixtures::Register(L"http://bar.test/clip", L"<title>Clip</title><p>x");
    HWND tabBar = FindDescendant(frame, L"CorvanaTabBar");
    HWND status = FindDescendant(frame, L"CorvanaBrowserStatusBar");
    ASSERT_TRUE(tabBar != NULL);
    ASSERT_TRUE(status != NULL);
    auto statusText = [&] {
        WCHAR text[256] = L"";
        SendMessageW(status, SB_GETTEXTW, 0, (LPARAM)text);
        return std::wstring(text);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first tab" : "a new tab");
        if (round == 1) {
            Command(32805);
            testkit::PumpPending();
            ASSERT_EQ(2, TabCount());
        }
        testkit::CFakeWebBrowser* fake = NewestFake();
        fake->Navigate(CComBSTR(L"http://bar.test/clip"), NULL, NULL, NULL, NULL);
        ASSERT_TRUE(tabtest::WaitLoaded(fake, L"http://bar.test/clip"));
        HWND page = fake->ServerWindow();
        ASSERT_TRUE(page != NULL);
        SendMessageW(status, SB_SETTEXTW, 0, (LPARAM)L"before");
        SendMessageW(tabBar, TB_CHECKBUTTON, 106496, MAKELONG(TRUE, 0));
        SendMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 20));
        POINT to = { 130, 70 };
        MapWindowPoints(page, tabBar, &to, 1);
        SendMessageW(tabBar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
        EXPECT_EQ(L"開始(30x20) - 終了(130x70) サイズ(100x50)", statusText());
        // A right click ends the selection without an action.
        SendMessageW(tabBar, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
        EXPECT_EQ(0, (int)SendMessageW(tabBar, TB_ISBUTTONCHECKED, 106496, 0));
    }
    testkit::CFakeFixtures::Unregister(L"http://bar.test/clip");
}

// Alt+D (32814 with code 1) is sent on to the standard bar, which focuses its address box once the
// key's own handling is over; Ctrl+T does the same after opening its tab.
TEST_F(BrowserFrameBarTest, TheAddressBoxCommandReachesTheStandardBar)
{
    HWND addressBox = GetDlgItem(StandardBar(), 4096);
    ASSERT_TRUE(addressBox != NULL);
    HWND tab = TabWindowOf(NewestFake());
    ASSERT_TRUE(tab != NULL);
    SetFocus(tab);
    ASSERT_FALSE(FocusIn(addressBox));
    Command(32814, 1);
    EXPECT_TRUE(testkit::PumpUntil([&] { return FocusIn(addressBox); }));
    EXPECT_EQ(1, TabCount());

    SetFocus(tab);
    ASSERT_FALSE(FocusIn(addressBox));
    Command(32805, 1);
    EXPECT_EQ(2, TabCount());
    EXPECT_TRUE(testkit::PumpUntil([&] { return FocusIn(addressBox); }));
}

// The frame tells the standard bar whether the favourites pane is shown: its button follows the
// pane through every way the side bar changes.
TEST_F(BrowserFrameBarTest, TheFavoritesButtonFollowsTheFavoritesPane)
{
    HWND paneContainer = GetParent(FindDescendant(frame, L"CorvanaFavoriteTree"));
    ASSERT_TRUE(paneContainer != NULL);
    EXPECT_FALSE(FavoriteChecked());
    const struct
    {
        UINT command;
        bool checked;
    } steps[] = {
        { 32786, true }, { 32787, false }, { 32786, true }, { 0xE152, false }, { 32786, true },
        { 32777, false }, { 32777, false }, { 32786, true }, { 32786, false },
    };
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE("step " + std::to_string(step++));
        Command(s.command, 0, s.command == 0xE152 ? paneContainer : NULL);
        EXPECT_EQ(s.checked, FavoriteChecked());
    }
}

} // namespace

// A hide before the frame restored the saved tabs (the shell hides a page it never showed) leaves
// the saved session as it was: the one blank tab is not the session. Closing does the same.
TEST_F(BrowserFrameTest, AHideBeforeTheTabsWereRestoredKeepsTheSavedTabs)
{
    const std::string saved = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<tabbrowser><browser "
                              "location=\"http://saved.test/one\"/><browser location=\"http://saved.test/two\"/>"
                              "</tabbrowser>\r\n";
    ASSERT_TRUE(folder.WriteFile(L"Tab.xml", saved));
    CComQIPtr<ICorvanaTabFrame> tab(object);
    ASSERT_EQ(1, TabCount());
    ASSERT_EQ(S_OK, tab->ShowDW(FALSE));
    ASSERT_EQ(S_OK, tab->CloseDW(0));
    std::string after;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"Tab.xml", after));
    EXPECT_EQ(saved, after);
    Close();
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"Tab.xml", after));
    EXPECT_EQ(saved, after);
}

namespace {

// One tab of SavedSession, as the frame writes it: its page, its id and a page behind it.
std::string SavedTab(int i)
{
    char tab[400];
    wsprintfA(tab,
              "<browser location=\"http://saved.test/%d\" id=\"{6E0B9C1A-23D4-4F5E-8A7B-1C2D3E4F50%02X}\">"
              "<param name=\"popupblock\" value=\"true\"/><param name=\"dlctl\" value=\"112\"/>"
              "<travellog type=\"backward\"><entry url=\"http://saved.test/before%d\" title=\"Before\"/>"
              "</travellog><travellog type=\"forward\"/></browser>",
              i, i, i);
    return tab;
}

// A session as the frame writes it, by hand: one tab per name, each with its id and a page behind it.
std::string SavedSession(int tabs)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<tabbrowser><param name=\"dlctl\" value=\"112\"/>";
    for (int i = 0; i < tabs; ++i)
        text += SavedTab(i);
    return text + "</tabbrowser>\r\n";
}

// Writes a saved session of the tabs as "Tab.xml", each of its pages there to load; its bytes into
// saved. False when the file could not be written.
bool WriteSavedSession(const testkit::TempFolder& folder, int tabs, std::string& saved)
{
    saved = SavedSession(tabs);
    if (!folder.WriteFile(L"Tab.xml", saved))
        return false;
    for (int i = 0; i < tabs; ++i)
        testkit::CFakeFixtures::Register(L"http://saved.test/" + std::to_wstring(i), L"<title>Saved</title><p>x");
    return true;
}

// How many of the controls of the test were sent to one of the pages of SavedSession.
int SentToSavedPages(testkit::CFakeBrowserHook& hook)
{
    int sent = 0;
    for (testkit::CFakeWebBrowser* fake : hook.Browsers())
        for (int i = 0; i < 12; ++i)
            if (LogCount(fake, L"IWebBrowser2.Navigate2 http://saved.test/" + std::to_wstring(i) + L" ") > 0)
                ++sent;
    return sent;
}

// Whether the user was told, in the browser's box, that the saved tabs stay in the tab file and
// this session's tabs will not be kept.
bool ToldTabsNotKept(const testkit::DialogAnswerer::Box& box, const std::wstring& path)
{
    return box.caption == L"Browser" && box.text.find(path) != std::wstring::npos &&
           box.text.find(L"will not be kept") != std::wstring::npos;
}

size_t SavedBrowsers(const std::string& file)
{
    size_t n = 0;
    for (size_t at = file.find("<browser "); at != std::string::npos; at = file.find("<browser ", at + 1))
        ++n;
    return n;
}

// Whether any control of the test was sent to one of the two start pages.
bool AnyStartPage(testkit::CFakeBrowserHook& hook)
{
    for (testkit::CFakeWebBrowser* fake : hook.Browsers())
        if (LogMentions(fake, L"http://www.tolmarch.example/"))
            return true;
    return false;
}

} // namespace

// The program is asked to end while the first show restores the tabs: the restore is no restore.
// Neither the start pages come, nor does the hide and end of the frame that follow the thread's
// loop write the tabs of this start over the session, nor the unread tool-bar list.
class FirstRestoreQuitTest : public BrowserFrameTest
{
protected:
    // Each case starts the portal anew first: the program's own library makes no window.
    FirstRestoreQuitTest() { openAtSetUp = false; }
    void ExpectSessionKeptAfterTheEnd(const std::string& saved)
    {
        MSG msg;
        EXPECT_TRUE(PeekMessageW(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit stays for the thread's loop";
        EXPECT_FALSE(AnyStartPage(*hook));
        // What the shell does once its loop has returned.
        EXPECT_EQ(S_OK, CComQIPtr<ICorvanaTabFrame>(object)->ShowDW(FALSE));
        EXPECT_EQ(S_OK, CComQIPtr<ICorvanaPlugin>(object)->Uninitialize(VARIANT_FALSE));
        Close();
        std::string after;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"Tab.xml", after));
        EXPECT_EQ(saved, after);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder / L"IEToolbar.xml").c_str()));
        WIN32_FIND_DATAW fd;
        const HANDLE aside = FindFirstFileW((folder / L"Tab.xml.damaged-*").c_str(), &fd);
        EXPECT_EQ(INVALID_HANDLE_VALUE, aside) << "set aside";
        if (aside != INVALID_HANDLE_VALUE)
            FindClose(aside);
    }
};

TEST_F(FirstRestoreQuitTest, AQuitThatClosesTheQuestionAboutManyTabsLeavesTheSavedTabsAsTheyWere)
{
    ASSERT_NO_FATAL_FAILURE(StartAnew(L"fresh"));
    const std::string saved = SavedSession(12);
    ASSERT_TRUE(folder.WriteFile(L"Tab.xml", saved));
    const DWORD thread = GetCurrentThreadId();
    std::atomic<bool> asked(false);
    DWORD firstSeen = 0;
    // The quit comes while the question is up; should the box outlive it, it is answered No in the
    // end so that the test does not hang (and fails on the quit that is then missing).
    testkit::DialogAnswerer answerer([&](HWND, const testkit::DialogAnswerer::Box& box) {
        if (box.caption != L"Too many tabs")
            return 0;
        if (!asked.exchange(true)) {
            firstSeen = GetTickCount();
            PostThreadMessageW(thread, WM_QUIT, 0, 0);
        }
        return GetTickCount() - firstSeen > testkit::Patient(20000) ? IDNO : 0;
    });
    ASSERT_EQ(1, TabCount());
    ASSERT_EQ(S_OK, CComQIPtr<ICorvanaTabFrame>(object)->ShowDW(TRUE));
    EXPECT_TRUE(asked.load());
    EXPECT_EQ(0u, answerer.Count()) << "the question was answered, not closed by the quit";
    EXPECT_EQ(1, TabCount());
    ExpectSessionKeptAfterTheEnd(saved);
}

TEST_F(FirstRestoreQuitTest, AQuitWhileTheRestoredTabsWaitForTheirPagesLeavesTheSavedTabsAsTheyWere)
{
    ASSERT_NO_FATAL_FAILURE(StartAnew(L"fresh"));
    std::string saved;
    ASSERT_TRUE(WriteSavedSession(folder, 3, saved));
    // Each tab's control is waited for as the tab is made: the quit waits for the wait that comes
    // once every restored tab was sent to its page, coming back into every wait before it.
    int waitsBefore = 0;
    bool quitInPageWait = false;
    std::function<void(testkit::CFakeWebBrowser*)> inWait = [&](testkit::CFakeWebBrowser*) {
        if (SentToSavedPages(*hook) < 3) {
            ++waitsBefore;
            testkit::CFakeWebBrowser::RunInWait(inWait);
            return;
        }
        quitInPageWait = true;
        PostQuitMessage(0);
    };
    testkit::CFakeWebBrowser::RunInWait(inWait);
    const HRESULT shown = CComQIPtr<ICorvanaTabFrame>(object)->ShowDW(TRUE);
    testkit::CFakeWebBrowser::RunInWait(nullptr);
    ASSERT_EQ(S_OK, shown);
    ASSERT_TRUE(quitInPageWait) << "no wait came after the tabs were sent to their pages";
    EXPECT_GE(waitsBefore, 1) << "the tabs' controls were not waited for";
    ExpectSessionKeptAfterTheEnd(saved);
}

// A page to open that comes before the first show (another plugin's page to view, a start command)
// brings the restore first: the saved tabs and the page are all there, the page right after the
// current tab and selected, and the show that follows restores nothing more.
TEST_F(BrowserFrameFirstShowTest, APageOpenedBeforeTheFirstShowStaysBesideTheRestoredTabs)
{
    ASSERT_NO_FATAL_FAILURE(StartAnew(L"fresh"));
    testkit::CFakeFixtures::Register(L"http://frame.test/one", L"<title>One</title><p>one");
    testkit::CFakeFixtures::Register(L"http://frame.test/two", L"<title>Two</title><p>two");
    testkit::CFakeFixtures::Register(L"http://frame.test/asked", L"<title>Asked</title><p>asked");
    ASSERT_TRUE(folder.WriteFile(L"Tab.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><tabbrowser>"
                                             "<browser location=\"http://frame.test/one\"/>"
                                             "<browser location=\"http://frame.test/two\"/></tabbrowser>"));
    ASSERT_EQ(1, TabCount());
    CComVariant in(L"open,http://frame.test/asked");
    ASSERT_EQ(S_OK, CComQIPtr<IOleCommandTarget>(object)->Exec(&CGID_CorvanaPlugin, 1, 0, &in, NULL));
    ASSERT_EQ(1u, site.execs.size()) << "the plugin's tab is brought to the front";
    // The shell shows the tab it was asked to bring to the front.
    ASSERT_EQ(S_OK, CComQIPtr<ICorvanaTabFrame>(object)->ShowDW(TRUE));
    testkit::PumpPending();

    ASSERT_EQ(3, TabCount());
    EXPECT_EQ(1, Selection());
    const wchar_t* expected[] = { L"http://frame.test/one", L"http://frame.test/asked", L"http://frame.test/two" };
    CComQIPtr<IServiceProvider> provider(object);
    ASSERT_TRUE(provider != NULL);
    for (int i = 2; i >= 0; --i) {
        SCOPED_TRACE(i);
        HMENU menu = LoadFrameMenu(module);
        InitPopup(GetSubMenu(menu, 6));
        DestroyMenu(menu);
        Command(12288 + i);
        ASSERT_EQ(i, Selection());
        CComPtr<IWebBrowser2> browser;
        ASSERT_EQ(S_OK, provider->QueryService(IID_IWebBrowserApp, IID_IWebBrowser2, (void**)&browser));
        std::wstring location;
        EXPECT_TRUE(testkit::PumpUntil([&] {
            CComBSTR url;
            browser->get_LocationURL(&url);
            location = url.m_str != NULL ? url.m_str : L"";
            return location == expected[i];
        })) << Narrow(location);
    }
    EXPECT_FALSE(AnyStartPage(*hook));
}

// A restored tab goes to its page before its history is rebuilt around it: the picture of that
// page is saved at the position the page holds once its history is there, not under the oldest
// entry's name. After the first show the history list's rows each show their own entry's picture
// (the page, then the two saved ones, newest first), and the saved pictures keep their bytes.
TEST_F(BrowserFrameFirstShowTest, ARestoredTabsPageTakesItsOwnPictureAndLeavesThoseBehindItAsTheyWere)
{
    ASSERT_NO_FATAL_FAILURE(StartAnew(L"fresh"));
    ULONG_PTR gdiplus = 0;
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&gdiplus, &input, NULL));
    testkit::CFakeFixtures::Register(L"http://pictures.test/now", L"<title>Now</title><p>now");
    const wchar_t id[] = L"{6E0B9C1A-23D4-4F5E-8A7B-1C2D3E4F5A01}";
    ASSERT_TRUE(folder.WriteFile(L"Tab.xml",
                                 "<?xml version=\"1.0\" encoding=\"utf-8\"?><tabbrowser><browser "
                                 "location=\"http://pictures.test/now\" id=\"{6E0B9C1A-23D4-4F5E-8A7B-1C2D3E4F5A01}\">"
                                 "<travellog type=\"backward\"><entry url=\"http://pictures.test/one\" title=\"One\"/>"
                                 "<entry url=\"http://pictures.test/zero\" title=\"Zero\"/></travellog>"
                                 "<travellog type=\"forward\"/></browser></tabbrowser>"));
    const std::wstring tabFolder = folder / id;
    ASSERT_TRUE(CreateDirectoryW(tabFolder.c_str(), NULL));
    const std::wstring oldest = tabFolder + L"\\0.png", behind = tabFolder + L"\\1.png",
                       current = tabFolder + L"\\2.png";
    const COLORREF red = RGB(0xE0, 0x10, 0x10), blue = RGB(0x10, 0x10, 0xE0);
    ASSERT_TRUE(tabtest::WriteOneColourPng(oldest, 0xFFE01010, 8, 6));
    ASSERT_TRUE(tabtest::WriteOneColourPng(behind, 0xFF1010E0, 8, 6));
    std::string oldestBytes, behindBytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(oldest, oldestBytes));
    ASSERT_TRUE(testkit::TempFolder::ReadFile(behind, behindBytes));

    CComQIPtr<ICorvanaTabFrame> tab(object);
    ASSERT_EQ(S_OK, tab->ShowDW(TRUE));
    testkit::PumpPending();
    ASSERT_EQ(1, TabCount());
    EXPECT_TRUE(testkit::PumpUntil([&] { return testkit::TempFolder::Exists(current); }, 10000))
        << "the page's picture is not at its own position";
    std::string now;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(oldest, now));
    EXPECT_TRUE(now == oldestBytes) << "the oldest entry's picture was written over";
    ASSERT_TRUE(testkit::TempFolder::ReadFile(behind, now));
    EXPECT_TRUE(now == behindBytes) << "the picture behind the page was written over";

    HWND list = NULL;
    ASSERT_NO_FATAL_FAILURE(ShowHistoryList(list));
    EXPECT_TRUE(testkit::PumpUntil([&] { return SendMessageW(list, LB_GETCOUNT, 0, 0) == 3; }, 10000));
    RECT rcList;
    GetClientRect(list, &rcList);
    ASSERT_GE(rcList.bottom, 3 * 64);
    HBITMAP bitmap = NULL;
    HGDIOBJ oldBitmap = NULL;
    HDC dc = BeginPrint(rcList.right, rcList.bottom, bitmap, oldBitmap);
    auto alike = [](COLORREF a, COLORREF b) {
        return abs(GetRValue(a) - GetRValue(b)) <= 8 && abs(GetGValue(a) - GetGValue(b)) <= 8 &&
               abs(GetBValue(a) - GetBValue(b)) <= 8;
    };
    // Newest first: the page shown (the fake page's top-left corner colour), then the entries behind.
    const COLORREF expected[] = { RGB(20, 40, 60), blue, red };
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        COLORREF seen = CLR_INVALID;
        EXPECT_TRUE(testkit::PumpUntil([&] {
            SendMessageW(list, WM_PRINTCLIENT, (WPARAM)dc, PRF_CLIENT | PRF_ERASEBKGND);
            seen = GetPixel(dc, 2 + 2, row * 64 + 2 + 2);
            return alike(expected[row], seen);
        }, 10000)) << std::hex << seen;
    }
    EndPrint(dc, bitmap, oldBitmap);
    Close();
    Gdiplus::GdiplusShutdown(gdiplus);
    Open();
}

// The tab browser's kept files, read while the parser runs out of memory (its load call answers
// so, or its parse error does): none is set aside and no box tells of damage; each stays byte for
// byte through the frame's hide and end, none written for the session. The bar's settings are read
// as the frame is made, the tabs and the tool-bar list at the first show (then the start pages
// stand in for the tabs).
class StarvedParserTest : public BrowserFrameTest
{
protected:
    // Each case makes its objects itself, on a fresh copy of the library, once its files are written.
    StarvedParserTest() { openAtSetUp = false; }
    void ExpectKeptFilesLeftAlone(testkit::StandInXmlParser::Mode mode)
    {
        const std::string tabs = "<?xml version=\"1.0\" encoding=\"utf-8\"?><tabbrowser><browser "
                                 "location=\"http://kept.test/one\"/></tabbrowser>";
        const std::string bar = "<?xml version=\"1.0\" encoding=\"utf-8\"?><standardbar><param name=\"search\" "
                                "value=\"1\"/><search><entry>kept words</entry></search></standardbar>";
        const std::string toolbars = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ietoolbar><show><clsid>" +
                                     Narrow(GuidText(kBandClsid)) + "</clsid></show></ietoolbar>";
        const struct { const wchar_t* name; const std::string* bytes; } files[] = {
            { L"Tab.xml", &tabs }, { L"StandardBar.xml", &bar }, { L"IEToolbar.xml", &toolbars },
        };
        Close();
        for (const auto& file : files)
            ASSERT_TRUE(folder.WriteFile(file.name, *file.bytes));
        testkit::DialogAnswerer answerer(IDOK);
        {
            // Both kinds of document the frame reads its files with.
            testkit::StandInXmlParser versioned(CLSID_DOMDocument30, mode);
            testkit::StandInXmlParser plain(CLSID_DOMDocument, mode);
            ASSERT_TRUE(versioned.Registered());
            ASSERT_TRUE(plain.Registered());
            Open();
            ASSERT_EQ(S_OK, CComQIPtr<ICorvanaTabFrame>(object)->ShowDW(TRUE));
            testkit::PumpPending();
            EXPECT_EQ(3, versioned.Loads() + plain.Loads());
        }
        EXPECT_TRUE(AnyStartPage(*hook)) << "the start pages did not stand in for the tabs";
        ASSERT_EQ(S_OK, CComQIPtr<ICorvanaTabFrame>(object)->ShowDW(FALSE));
        EXPECT_EQ(S_OK, CComQIPtr<ICorvanaPlugin>(object)->Uninitialize(VARIANT_FALSE));
        Close();
        // No box tells of damage; the tabs the file keeps were not opened, and that is told once.
        const std::vector<testkit::DialogAnswerer::Box> boxes = BoxesSeen(answerer, 1);
        ASSERT_EQ(1u, boxes.size());
        EXPECT_TRUE(ToldTabsNotKept(boxes[0], folder / L"Tab.xml")) << Narrow(boxes[0].text);
        for (const auto& file : files) {
            SCOPED_TRACE(Narrow(file.name));
            std::string now;
            ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / file.name, now));
            EXPECT_EQ(*file.bytes, now);
            WIN32_FIND_DATAW fd;
            const HANDLE aside = FindFirstFileW((folder / file.name + L".damaged-*").c_str(), &fd);
            EXPECT_EQ(INVALID_HANDLE_VALUE, aside) << "set aside";
            if (aside != INVALID_HANDLE_VALUE)
                FindClose(aside);
        }
    }
};

TEST_F(StarvedParserTest, TheKeptFilesStayAsTheyWereWhenTheLoadCallRunsOutOfMemory)
{
    ASSERT_NO_FATAL_FAILURE(StartAnew(L"fresh", false));
    ExpectKeptFilesLeftAlone(testkit::StandInXmlParser::LoadCallFails);
}

TEST_F(StarvedParserTest, TheKeptFilesStayAsTheyWereWhenTheParseErrorIsNoMemory)
{
    ASSERT_NO_FATAL_FAILURE(StartAnew(L"fresh", false));
    ExpectKeptFilesLeftAlone(testkit::StandInXmlParser::LoadReportsIt);
}

namespace {

// Over the fake control: the controls that tabs ask for, counted from 1 while it lives, are
// refused at the numbers given (the host then has no web-browser control to offer).
class RefusedControls
{
public:
    explicit RefusedControls(std::vector<int> refused)
    {
        s_refused = std::move(refused);
        s_asked = 0;
        s_previous = testkit::SetControlCreateHook(Hook);
    }
    ~RefusedControls()
    {
        testkit::SetControlCreateHook(s_previous);
        tabtest::CControlHookSwitch::refuse = false;
    }

private:
    static HRESULT CALLBACK Hook(LPCOLESTR pszName, REFCLSID clsid, IUnknown** ppUnk)
    {
        const int asked = ++s_asked;
        tabtest::CControlHookSwitch::refuse =
            std::find(s_refused.begin(), s_refused.end(), asked) != s_refused.end();
        return s_previous != NULL ? s_previous(pszName, clsid, ppUnk) : S_FALSE;
    }
    tabtest::CControlHookSwitch m_switch;
    static std::vector<int> s_refused;
    static int s_asked;
    static ATLAXCREATEHOOK s_previous;
};
std::vector<int> RefusedControls::s_refused;
int RefusedControls::s_asked = 0;
ATLAXCREATEHOOK RefusedControls::s_previous = NULL;

} // namespace

// The portal started anew, as a new process loads the plugin: the shipped library, copied into a
// folder of its own and loaded from there, so that its first show is a first show again (it
// happens once per loaded library), with the same data folder. The end of a start is what the
// shell does at "/shutdown": a hide, the plugin's end and its window's.
class NewStartTest : public BrowserFrameTest
{
protected:
    // Every case starts the portal anew first: the program's own library makes no window.
    NewStartTest() { openAtSetUp = false; }
    void EndStart()
    {
        EXPECT_EQ(S_OK, Tab()->ShowDW(FALSE));
        EXPECT_EQ(S_OK, CComQIPtr<ICorvanaPlugin>(object)->Uninitialize(VARIANT_FALSE));
        Close();
    }
    CComQIPtr<ICorvanaTabFrame> Tab() { return CComQIPtr<ICorvanaTabFrame>(object); }
    std::string TabFile()
    {
        std::string bytes;
        EXPECT_TRUE(testkit::TempFolder::ReadFile(folder / L"Tab.xml", bytes));
        return bytes;
    }
};


// Twelve saved tabs, and the question about many tabs answered No: the portal starts without them,
// and the user is told once that this session's tabs will not be kept. A switch to another
// plugin's tab and back, a tab opened, a switch away and the portal's end leave "Tab.xml" byte for
// byte; the next start asks again and, answered Yes, brings all twelve back.
TEST_F(NewStartTest, NoToTheQuestionAboutManyTabsKeepsThemForTheNextStart)
{
    std::string saved;
    ASSERT_TRUE(WriteSavedSession(folder, 12, saved));
    const std::wstring path = folder / L"Tab.xml";
    ASSERT_NO_FATAL_FAILURE(StartAnew(L"first"));
    {
        testkit::DialogAnswerer answerer([](HWND, const testkit::DialogAnswerer::Box& box) {
            return box.caption == L"Too many tabs" ? IDNO : IDOK;
        });
        ASSERT_EQ(S_OK, Tab()->ShowDW(TRUE));
        testkit::PumpPending();
        EXPECT_EQ(1, TabCount());
        EXPECT_EQ(0, SentToSavedPages(*hook));
        ASSERT_EQ(S_OK, Tab()->ShowDW(FALSE));
        EXPECT_EQ(saved, TabFile()) << "written by the switch to another tab";
        ASSERT_EQ(S_OK, Tab()->ShowDW(TRUE));
        Command(32805);
        testkit::PumpPending();
        ASSERT_EQ(2, TabCount());
        ASSERT_EQ(S_OK, Tab()->ShowDW(FALSE));
        EXPECT_EQ(saved, TabFile()) << "written by the switch after a tab was opened";
        ASSERT_EQ(S_OK, Tab()->ShowDW(TRUE));
        EndStart();
        EXPECT_EQ(saved, TabFile()) << "written by the end";
        const std::vector<testkit::DialogAnswerer::Box> boxes = BoxesSeen(answerer, 2);
        ASSERT_EQ(2u, boxes.size());
        EXPECT_EQ(L"Too many tabs", boxes[0].caption);
        EXPECT_TRUE(ToldTabsNotKept(boxes[1], path)) << Narrow(boxes[1].text);
    }
    ASSERT_NO_FATAL_FAILURE(StartAnew(L"next"));
    {
        testkit::DialogAnswerer answerer(IDYES);
        ASSERT_EQ(S_OK, Tab()->ShowDW(TRUE));
        testkit::PumpPending();
        ASSERT_EQ(1u, answerer.Count());
        EXPECT_EQ(L"Too many tabs", answerer.Boxes()[0].caption);
        EXPECT_NE(std::wstring::npos, answerer.Boxes()[0].text.find(L"There are 12 former tabs."));
    }
    EXPECT_EQ(12, TabCount());
    EXPECT_EQ(12, SentToSavedPages(*hook));
}

namespace {

// The tab window of the fake control sent to the saved page, NULL when none.
HWND SavedPageTab(testkit::CFakeBrowserHook& hook, int page)
{
    for (testkit::CFakeWebBrowser* fake : hook.Browsers()) {
        if (LogCount(fake, L"IWebBrowser2.Navigate2 http://saved.test/" + std::to_wstring(page) + L" ") == 0)
            continue;
        HWND tabWindow = fake->ShellEmbedding();
        wchar_t name[64] = L"";
        while (tabWindow != NULL && GetClassNameW(tabWindow, name, 64) && lstrcmpW(name, L"CorvanaBrowserTab") != 0)
            tabWindow = GetParent(tabWindow);
        return tabWindow;
    }
    return NULL;
}

// The fake control sent to the saved page, NULL when none.
testkit::CFakeWebBrowser* SavedPageControl(testkit::CFakeBrowserHook& hook, int page)
{
    for (testkit::CFakeWebBrowser* fake : hook.Browsers())
        if (LogCount(fake, L"IWebBrowser2.Navigate2 http://saved.test/" + std::to_wstring(page) + L" ") > 0)
            return fake;
    return NULL;
}

} // namespace

// Three saved tabs restored at the first show, some not whole: each row then opens a tab of its
// own, switches away and ends the portal. A saved tab whose tab gets no control keeps its place and
// is written back as it was saved; a tab the user closes while the restored tabs wait for their
// pages is gone by the user's choice; a page that closes its own window then loses a saved tab, so
// "Tab.xml" stays byte for byte and the user is told once. Nothing but that loss says a word.
TEST_F(NewStartTest, ARestoreInPartWritesBackTabsWithoutControlAndTellsOnceOfALostTab)
{
    enum class InWait { Nothing, UserClosesTab1, PageOfTab1ClosesItself };
    const struct Row
    {
        const char* name;
        std::vector<int> refused;   // the restored tabs' controls refused, from 1
        InWait inWait;
        bool kept;                  // the file stays byte for byte, and the user is told once
        std::vector<int> written;   // else the saved tabs the file holds, in order, before the new tab
        bool startStays;            // the tab open before the restore stays: no saved tab can show a page
    } rows[] = {
        { "a saved tab gets no control", { 2 }, InWait::Nothing, false, { 0, 1, 2 }, false },
        { "no saved tab gets a control", { 1, 2, 3 }, InWait::Nothing, false, { 0, 1, 2 }, true },
        { "the user closes a restored tab", {}, InWait::UserClosesTab1, false, { 0, 2 }, false },
        { "a restored page closes its own window", {}, InWait::PageOfTab1ClosesItself, true, {}, false },
    };
    const std::wstring path = folder / L"Tab.xml";
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string saved;
        ASSERT_TRUE(WriteSavedSession(folder, 3, saved));
        ASSERT_NO_FATAL_FAILURE(StartAnew(L"start" + std::to_wstring(n++)));
        testkit::DialogAnswerer answerer(IDOK);
        // Inside the wait that comes once every restored tab was sent to its page.
        bool done = row.inWait == InWait::Nothing;
        std::function<void(testkit::CFakeWebBrowser*)> inWait = [&](testkit::CFakeWebBrowser*) {
            if (SentToSavedPages(*hook) < 3) {
                testkit::CFakeWebBrowser::RunInWait(inWait);
                return;
            }
            if (row.inWait == InWait::UserClosesTab1) {
                const HWND tabWindow = SavedPageTab(*hook, 1);
                ASSERT_TRUE(tabWindow != NULL);
                SendMessageW(GetParent(tabWindow), WM_COMMAND, MAKEWPARAM(32809, 0), (LPARAM)tabWindow);
                done = !IsWindow(tabWindow);
            } else {
                testkit::CFakeWebBrowser* fake = SavedPageControl(*hook, 1);
                ASSERT_TRUE(fake != NULL);
                done = fake->CloseWindow();
            }
        };
        {
            RefusedControls refusal(row.refused);
            if (!done)
                testkit::CFakeWebBrowser::RunInWait(inWait);
            const HRESULT shown = Tab()->ShowDW(TRUE);
            testkit::CFakeWebBrowser::RunInWait(nullptr);
            ASSERT_EQ(S_OK, shown);
            testkit::PumpPending();
        }
        ASSERT_TRUE(done) << "nothing happened in the wait for the pages";
        EXPECT_FALSE(AnyStartPage(*hook));
        Command(32805);
        testkit::PumpPending();
        ASSERT_EQ(S_OK, Tab()->ShowDW(FALSE));
        const std::string hidden = TabFile();
        ASSERT_EQ(S_OK, Tab()->ShowDW(TRUE));
        EndStart();
        const std::string ended = TabFile();
        if (row.kept) {
            EXPECT_EQ(saved, hidden) << "written by the hide";
            EXPECT_EQ(saved, ended) << "written by the end";
            const std::vector<testkit::DialogAnswerer::Box> boxes = BoxesSeen(answerer, 1);
            ASSERT_EQ(1u, boxes.size());
            EXPECT_TRUE(ToldTabsNotKept(boxes[0], path)) << Narrow(boxes[0].text);
            continue;
        }
        EXPECT_EQ(hidden, ended);
        EXPECT_EQ(0u, answerer.Count()) << Narrow(answerer.Count() > 0 ? answerer.Boxes()[0].text : L"");
        EXPECT_EQ(row.written.size() + (row.startStays ? 2 : 1), SavedBrowsers(ended)) << ended;
        for (int tab = 0; tab < 3; ++tab) {
            const bool written = std::find(row.written.begin(), row.written.end(), tab) != row.written.end();
            EXPECT_EQ(written, ended.find("http://saved.test/" + std::to_string(tab) + "\"") != std::string::npos)
                << tab << ": " << ended;
        }
        size_t at = 0;
        for (int tab : row.written) {
            SCOPED_TRACE(tab);
            const std::string location = "location=\"http://saved.test/" + std::to_string(tab) + "\"";
            at = ended.find(location, at);
            ASSERT_NE(std::string::npos, at) << ended;
            // A saved tab without a control comes back as it was saved.
            if (std::find(row.refused.begin(), row.refused.end(), tab + 1) != row.refused.end()) {
                EXPECT_NE(std::string::npos, ended.find(SavedTab(tab))) << ended;
            }
        }
    }
}
