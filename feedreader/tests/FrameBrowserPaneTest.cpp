// The feed reader's frame with its real browser pane on fake web-browser controls: an opened item
// reaching a tab, the page's status and progress reaching the frame's status bar, the frame's
// browser commands and status-bar clicks reaching the active page, and the browser settings of
// the right pane ("browsersplit", "hidetoolbar") applied and kept.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>
#include <atlstr.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "CorvanaContract.h"
#include "Dunsmere.h"
#include "FakeBrowserHook.h"
#include "FakeCallLog.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "FeedReaderMessages.h"
#include "FeedSiteItem.h"
#include "LoopbackHttpServer.h"
#include "MessagePump.h"
#include "TempFolder.h"
#include "TestProgram.h"
#include "resource.h"

using testkit::CFakeWebBrowser;

namespace {

const DWORD kLoadMs = 30000;
const int kOwnToolBarBand = 0xEB00;
const UINT kNewTab = 158;
const UINT kPvtcmGetCurSel = 0x1409;
const UINT kPvtcmGetItem = 0x140B;

struct Search
{
    const wchar_t* cls;
    HWND found;
};

BOOL CALLBACK MatchClass(HWND h, LPARAM p)
{
    Search* s = reinterpret_cast<Search*>(p);
    WCHAR name[64] = L"";
    GetClassNameW(h, name, 64);
    if (wcscmp(name, s->cls) == 0) {
        s->found = h;
        return FALSE;
    }
    return TRUE;
}

HWND FindChild(HWND parent, const wchar_t* cls)
{
    Search search = { cls, NULL };
    EnumChildWindows(parent, MatchClass, (LPARAM)&search);
    return search.found;
}

std::wstring WindowText(HWND hWnd)
{
    WCHAR text[512] = L"";
    GetWindowTextW(hWnd, text, 512);
    return text;
}

// Whether a rebar's band (by id) is hidden; true without the band.
bool BandHidden(HWND hReBar, int nId)
{
    const int nIndex = (int)SendMessageW(hReBar, RB_IDTOINDEX, nId, 0);
    if (nIndex < 0)
        return true;
    REBARBANDINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = RBBIM_STYLE;
    SendMessageW(hReBar, RB_GETBANDINFOW, nIndex, (LPARAM)&info);
    return (info.fStyle & RBBS_HIDDEN) != 0;
}

// How many calls of exactly that text the control logged.
size_t Calls(CFakeWebBrowser* fake, const wchar_t* call)
{
    size_t n = 0;
    for (const std::wstring& line : fake->m_log->Matching(call))
        n += line == call ? 1 : 0;
    return n;
}

// Clicks the link of the control's current page that leads to the address; false when there is none.
bool ClickLink(CFakeWebBrowser* fake, const std::wstring& href)
{
    CComQIPtr<IWebBrowser2> browser(fake->GetUnknown());
    CComPtr<IDispatch> document;
    if (browser == NULL || FAILED(browser->get_Document(&document)))
        return false;
    CComQIPtr<IHTMLDocument3> doc3(document);
    CComPtr<IHTMLElementCollection> anchors;
    if (doc3 == NULL || FAILED(doc3->getElementsByTagName(CComBSTR(L"a"), &anchors)) || anchors == NULL)
        return false;
    LONG count = 0;
    anchors->get_length(&count);
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IDispatch> spItem;
        CComVariant index(i);
        anchors->item(index, index, &spItem);
        CComQIPtr<IHTMLElement> element(spItem);
        CComVariant link;
        if (element != NULL && SUCCEEDED(element->getAttribute(CComBSTR(L"href"), 0, &link)) && link.vt == VT_BSTR &&
            link.bstrVal != NULL && href == link.bstrVal)
            return fake->Click(element);
    }
    ADD_FAILURE() << "no link to " << testing::PrintToString(href) << " on the page";
    return false;
}

// Shows an item with the link and its site's link, as the item list does.
void ShowItem(HWND hView, const std::wstring& link, const std::wstring& siteLink)
{
    CFeedSiteItem item;
    item.m_site.SetTitle(L"Site");
    item.m_site.SetLink(siteLink.c_str());
    item.m_item.SetTitle(L"Item title");
    item.m_item.SetLink(link.c_str());
    item.m_item.SetDescription(L"<p>body text</p>");
    SendMessageW(hView, WM_APP_OPENITEM, 0, (LPARAM)&item);
}

// The window of a rebar's band (by id), or NULL.
HWND BandChild(HWND hReBar, int nId)
{
    const int nIndex = (int)SendMessageW(hReBar, RB_IDTOINDEX, nId, 0);
    REBARBANDINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = RBBIM_CHILD;
    if (nIndex < 0 || !SendMessageW(hReBar, RB_GETBANDINFOW, nIndex, (LPARAM)&info))
        return NULL;
    return info.hwndChild;
}

// Until the control has run the events it queued.
bool Settle(CFakeWebBrowser* fake)
{
    return testkit::PumpUntil([&] { return fake->Pending() == 0; }, kLoadMs);
}

// The pages a test registers with the fake control, forgotten as the test ends.
struct FixturesCleared
{
    ~FixturesCleared() { testkit::CFakeFixtures::Clear(); }
};

// Three pages, each but the last with a link to the next: one, two, three.
struct LinkedPages : FixturesCleared
{
    LinkedPages()
    {
        testkit::CFakeFixtures::Register(L"http://pages.test/one", L"<body><a href=\"http://pages.test/two\">two</a></body>");
        testkit::CFakeFixtures::Register(L"http://pages.test/two", L"<body><a href=\"http://pages.test/three\">three</a></body>");
        testkit::CFakeFixtures::Register(L"http://pages.test/three", L"<body>three</body>");
    }
};

// The frame on controls with one of the fake control's switches on for the whole test.
template <void (*Switch)(bool), class Base>
class SwitchedFake : public Base
{
protected:
    void SetUp() override
    {
        Switch(true);
        Base::SetUp();
    }
    void TearDown() override
    {
        Base::TearDown();
        Switch(false);
    }
};

class FrameBrowserPane : public testing::Test
{
protected:
    // The settings the frame starts with (the "wndstate" and "browserset" sections).
    virtual std::string OptionXml()
    {
        return "<optionroot><standard opening=\"false\"/></optionroot>";
    }
    void SetUp() override
    {
        CoInitialize(NULL);
        AtlAxWinInit();
        m_module = LoadLibraryW(testkit::BesideProgram(L"Dunsmere.dll").c_str());
        ASSERT_TRUE(m_module != NULL);
        typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
        GetClassObject f = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(m_module, "DllGetClassObject")));
        ASSERT_TRUE(f != NULL);
        CComPtr<IClassFactory> factory;
        ASSERT_EQ(S_OK, f(CLSID_CFeedReaderFrame, IID_IClassFactory, (void**)&factory));
        ASSERT_EQ(S_OK, factory->CreateInstance(NULL, IID_IUnknown, (void**)&m_object));
        m_object->QueryInterface(IID_ICorvanaPlugin, (void**)&m_plugin);
        m_object->QueryInterface(IID_ICorvanaTabFrame, (void**)&m_tab);
        ASSERT_TRUE(m_plugin && m_tab);
        m_data = m_folder / L"Dunsmere";
        ASSERT_TRUE(CreateDirectoryW(m_data.c_str(), NULL));
        ASSERT_TRUE(m_folder.WriteFile(L"Dunsmere\\feedopml.xml",
                                       "<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.1\"><head><title>t</title></head>"
                                       "<body></body></opml>"));
        ASSERT_TRUE(m_folder.WriteFile(L"Dunsmere\\option.xml", OptionXml()));
        ASSERT_EQ(S_OK, m_plugin->Initialize(NULL, CComBSTR(m_data.c_str()), CComBSTR(L"Software\\Test")));
        // Off the screen: a case that looks at what is shown puts it there.
        m_parent = CreateWindowExW(0, L"STATIC", L"tabs", WS_POPUP, 0, 0, 900, 600, NULL, NULL, NULL, NULL);
        Open();
    }
    void Open()
    {
        RECT rc = { 0, 0, 900, 600 };
        ASSERT_EQ(S_OK, m_tab->CreateTabWindow(m_parent, &rc));
        ASSERT_EQ(S_OK, m_tab->GetWindow(&m_frame));
        ShowWindow(m_frame, SW_SHOW);
        m_rightPane = FindChild(m_frame, L"RightPane");
        ASSERT_TRUE(m_rightPane != NULL);
        m_tabView = FindChild(m_rightPane, L"PVFDTabView");
        ASSERT_TRUE(m_tabView != NULL);
        m_view = GetParent(m_tabView);
        m_status = GetDlgItem(m_frame, 0xE801);
        ASSERT_TRUE(m_status != NULL);
        // The home tab's control (the newest: the pane makes it last) has loaded its page.
        m_home = m_hook.Last();
        ASSERT_TRUE(WaitIdle(m_home));
    }
    void TearDown() override
    {
        if (m_tab)
            m_tab->DestroyTabWindow();
        if (m_plugin)
            m_plugin->Uninitialize(VARIANT_FALSE);
        m_tab.Release();
        m_plugin.Release();
        m_object.Release();
        if (m_parent != NULL)
            DestroyWindow(m_parent);
        testkit::PumpPending();
        CoUninitialize();
    }
    void Command(UINT id) { SendMessageW(m_frame, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    static bool WaitIdle(CFakeWebBrowser* fake)
    {
        if (fake == nullptr)
            return false;
        return testkit::PumpUntil([&] {
            READYSTATE state = READYSTATE_UNINITIALIZED;
            fake->get_ReadyState(&state);
            return fake->Pending() == 0 && state == READYSTATE_COMPLETE;
        }, kLoadMs);
    }
    HWND Progress() { return GetDlgItem(m_status, 110); }
    std::wstring StatusText(int nPane)
    {
        WCHAR text[512] = L"";
        SendMessageW(m_status, SB_GETTEXTW, nPane, (LPARAM)text);
        return text;
    }
    std::wstring StatusTip(int nPane)
    {
        WCHAR text[128] = L"";
        SendMessageW(m_status, SB_GETTIPTEXTW, MAKEWPARAM(nPane, 128), (LPARAM)text);
        return text;
    }
    LRESULT ClickStatus(int nPane)
    {
        NMMOUSE nm = {};
        nm.hdr.hwndFrom = m_status;
        nm.hdr.idFrom = 0xE801;
        nm.hdr.code = NM_CLICK;
        nm.dwItemSpec = nPane;
        nm.pt = { 5, 5 };
        return SendMessageW(m_frame, WM_NOTIFY, 0xE801, (LPARAM)&nm);
    }
    int ActiveTab() { return (int)SendMessageW(FindChild(m_tabView, L"PivletFDTabCtrl"), kPvtcmGetCurSel, 0, 0); }

    testkit::CFakeBrowserHook m_hook;
    CFakeWebBrowser* m_home = nullptr;
    testkit::TempFolder m_folder;
    std::wstring m_data;
    HMODULE m_module = NULL;
    CComPtr<IUnknown> m_object;
    CComPtr<ICorvanaPlugin> m_plugin;
    CComPtr<ICorvanaTabFrame> m_tab;
    HWND m_parent = NULL;
    HWND m_frame = NULL;
    HWND m_rightPane = NULL;
    HWND m_tabView = NULL;
    HWND m_view = NULL;
    HWND m_status = NULL;
};

TEST_F(FrameBrowserPane, AnOpenedItemShowsInTheTabWithStatusAndProgressInTheFrame)
{
    // The frame shows its progress only while it is on the screen.
    ShowWindow(m_parent, SW_SHOWNOACTIVATE);
    CFakeWebBrowser* fake = m_home;
    ASSERT_NE(nullptr, fake);
    EXPECT_FALSE(IsWindowVisible(Progress()));

    CFeedSiteItem item;
    item.m_site.SetTitle(L"Site");
    item.m_site.SetLink(L"http://site.test/");
    item.m_item.SetTitle(L"Item title");
    item.m_item.SetLink(L"http://site.test/item");
    item.m_item.SetDescription(L"<p>body text</p>");
    // Held between events, the load shows its state half-way.
    fake->SetPaused(true);
    SendMessageW(m_view, WM_APP_OPENITEM, 0, (LPARAM)&item);
    const std::vector<std::wstring> navigations = fake->m_log->Matching(L"IWebBrowser2.Navigate2 ");
    ASSERT_FALSE(navigations.empty());
    const std::wstring& line = navigations.back();
    const size_t start = wcslen(L"IWebBrowser2.Navigate2 ");
    const std::wstring path = line.substr(start, line.find(L" flags=") - start);
    EXPECT_TRUE(PathFileExistsW(path.c_str())) << path;
    EXPECT_EQ(0, _wcsicmp(PathFindExtensionW(path.c_str()), L".html")) << path;

    bool sawStatus = false, sawProgress = false;
    while (fake->Step()) {
        if (!sawStatus && StatusText(0).find(L"Opening page ") == 0)
            sawStatus = true;
        if (!sawProgress && IsWindowVisible(Progress()) && SendMessageW(Progress(), PBM_GETPOS, 0, 0) == 50)
            sawProgress = true;
    }
    fake->SetPaused(false);
    ASSERT_TRUE(WaitIdle(fake));
    testkit::PumpPending();
    EXPECT_TRUE(sawStatus);
    EXPECT_TRUE(sawProgress);
    // At the end: the bar goes, the tab carries the item's title, the address box its link.
    EXPECT_FALSE(IsWindowVisible(Progress()));
    WCHAR title[128] = L"";
    TCITEMW tci = {};
    tci.mask = TCIF_TEXT;
    tci.pszText = title;
    tci.cchTextMax = 128;
    const HWND hTabs = FindChild(m_tabView, L"PivletFDTabCtrl");
    ASSERT_TRUE(hTabs != NULL);
    SendMessageW(hTabs, kPvtcmGetItem, 0, (LPARAM)&tci);
    EXPECT_STREQ(L"Item title", title);
    const HWND hAddress = FindChild(GetDlgItem(m_view, 0xE800), WC_COMBOBOXEXW);
    ASSERT_TRUE(hAddress != NULL);
    const HWND hEdit = (HWND)SendMessageW(hAddress, CBEM_GETEDITCONTROL, 0, 0);
    EXPECT_EQ(L"http://site.test/item", WindowText(hEdit != NULL ? hEdit : hAddress));
}

TEST_F(FrameBrowserPane, BrowserCommandsAndTabKeysReachTheActivePage)
{
    // A second tab through the command chain (frame, right pane, browser pane).
    const size_t made = m_hook.Browsers().size();
    Command(kNewTab);
    ASSERT_EQ(made + 1, m_hook.Browsers().size());
    CFakeWebBrowser* tabs[2] = { m_home, m_hook.Last() };
    const int nActive = ActiveTab();
    ASSERT_TRUE(nActive == 0 || nActive == 1) << nActive;
    CFakeWebBrowser* active = tabs[nActive];
    CFakeWebBrowser* other = tabs[1 - nActive];

    struct Case
    {
        UINT id;
        const wchar_t* call;
    } cases[] = {
        { ID_BROWSER_BACK, L"IWebBrowser2.GoBack" },      { ID_BROWSER_FORWARD, L"IWebBrowser2.GoForward" },
        { ID_BROWSER_HOME, L"IWebBrowser2.GoHome" },      { ID_BROWSER_STOP, L"IWebBrowser2.Stop" },
        { ID_BROWSER_RELOAD, L"IWebBrowser2.Refresh" },
    };
    for (const Case& c : cases) {
        const size_t before = Calls(active, c.call);
        const size_t beforeOther = Calls(other, c.call);
        Command(c.id);
        EXPECT_EQ(before + 1, Calls(active, c.call)) << c.id;
        EXPECT_EQ(beforeOther, Calls(other, c.call)) << c.id;
        ASSERT_TRUE(Settle(active));
    }

    // Ctrl+Tab and Ctrl+Shift+Tab go round the tabs.
    Command(ID_NEXT_TAB);
    EXPECT_TRUE(testkit::PumpUntil([&] { return ActiveTab() == 1 - nActive; }, kLoadMs));
    Command(ID_PREV_TAB);
    EXPECT_TRUE(testkit::PumpUntil([&] { return ActiveTab() == nActive; }, kLoadMs));
}

TEST_F(FrameBrowserPane, SecurityPanesFollowThePageAndAClickTogglesAndReloads)
{
    // The home page arrived: scripts of the page allowed.
    EXPECT_EQ(L"Script : Valid", StatusTip(2));
    CFakeWebBrowser* fake = m_home;
    const size_t before = Calls(fake, L"IWebBrowser2.Refresh");
    EXPECT_EQ(1, ClickStatus(2));
    EXPECT_EQ(L"Script : Invalid", StatusTip(2));
    EXPECT_EQ(before + 1, Calls(fake, L"IWebBrowser2.Refresh"));
    ASSERT_TRUE(Settle(fake));
    EXPECT_EQ(1, ClickStatus(2));
    EXPECT_EQ(L"Script : Valid", StatusTip(2));
    ASSERT_TRUE(Settle(fake));
    // The feed pane without its icon, and panes without a meaning, answer 0 and reload nothing.
    const size_t after = Calls(fake, L"IWebBrowser2.Refresh");
    EXPECT_EQ(0, ClickStatus(5));
    EXPECT_EQ(0, ClickStatus(0));
    EXPECT_EQ(0, ClickStatus(6));
    EXPECT_EQ(after, Calls(fake, L"IWebBrowser2.Refresh"));
}

// An item's page runs without scripts, ActiveX controls and Java; a web page its link leads to
// loads with the user's own flags, which the control reads as it loads the page, and with its
// secure frames. A link that
// brings no page (a download, no content, Stop, even before its download began) leaves the item
// page in the tab, restricted again: a reload runs it as restricted as before.
TEST_F(FrameBrowserPane, AWebPageReachedFromAnItemPageLoadsWithTheUsersOwnFlags)
{
    const LONG kRestrictions = 0x80 | 0x100 | 0x200;
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    const wchar_t kSecureFrame[] = L"https://frames.test/inner";
    testkit::CFakeFixtures::Register(kSecureFrame, L"<body>inner</body>");
    FixturesCleared fixtures;
    testkit::HttpResponse article = testkit::HttpResponse::Text(
        200, "<html><head><title>Article</title></head><body>text<iframe src=\"https://frames.test/inner\"></iframe></body></html>");
    article.headers = { { "Content-Type", "text/html" } };
    server.Route("/article", article);
    testkit::HttpResponse zip = testkit::HttpResponse::Text(200, "PK\x03\x04 not a page");
    zip.headers = { { "Content-Type", "application/zip" } };
    server.Route("/file.zip", zip);
    server.Route("/nothing-new", testkit::HttpResponse::Text(204, ""));
    testkit::HttpResponse slow = testkit::HttpResponse::Text(200, "late");
    slow.headers = { { "Content-Type", "text/html" } };
    slow.delayMs = 3000;
    server.Route("/slow", slow);

    CFakeWebBrowser* fake = m_home;
    ASSERT_NE(nullptr, fake);
    ASSERT_FALSE(fake->LoadedDocuments().empty());
    // The home page ran by the user's own flags.
    const LONG user = fake->LoadedDocuments().back().flags;
    ASSERT_EQ(0, user & kRestrictions);

    // Shows an item whose link is the address, and follows its link as the user clicks it.
    auto openAndFollow = [&](const std::wstring& link) {
        CFeedSiteItem item;
        item.m_site.SetTitle(L"Site");
        item.m_site.SetLink(L"http://site.test/");
        item.m_item.SetTitle(L"Item title");
        item.m_item.SetLink(link.c_str());
        item.m_item.SetDescription(L"<p>body text</p>");
        const size_t before = fake->LoadedDocuments().size();
        SendMessageW(m_view, WM_APP_OPENITEM, 0, (LPARAM)&item);
        if (!WaitIdle(fake) || fake->LoadedDocuments().size() <= before)
            return false;
        const CFakeWebBrowser::LoadedDocument page = fake->LoadedDocuments().back();
        EXPECT_EQ(0, _wcsicmp(PathFindExtensionW(page.url.c_str()), L".html")) << page.url;
        EXPECT_EQ(kRestrictions, page.flags & kRestrictions) << "the item page runs restricted";
        return ClickLink(fake, link);
    };

    // The article: its document loads with the user's flags, and the tab stays with them.
    const std::wstring articleUrl = server.Url("/article");
    ASSERT_TRUE(openAndFollow(articleUrl));
    ASSERT_TRUE(testkit::PumpUntil([&] {
        return fake->m_log->Contains(L"event:DocumentComplete disp " + articleUrl);
    }, kLoadMs));
    ASSERT_TRUE(WaitIdle(fake));
    // The flags the last document loaded at the address had; -1 for none.
    auto loadedWith = [&](const std::wstring& url) {
        const std::vector<CFakeWebBrowser::LoadedDocument> loaded = fake->LoadedDocuments();
        for (auto it = loaded.rbegin(); it != loaded.rend(); ++it)
            if (it->url == url)
                return it->flags;
        return -1L;
    };
    EXPECT_EQ(user, loadedWith(articleUrl)) << "the article runs by the user's own flags";
    EXPECT_EQ(user, loadedWith(kSecureFrame));
    EXPECT_EQ(user, fake->DownloadFlags());
    EXPECT_EQ(L"Script : Valid", StatusTip(2));
    EXPECT_FALSE(fake->m_log->Contains(std::wstring(L"navigation cancelled ") + kSecureFrame));
    EXPECT_TRUE(fake->m_log->Contains(std::wstring(L"event:DocumentComplete disp ") + kSecureFrame)) << "its frame loads";

    // The pane's own tool bar, with its Stop button.
    const HWND hBar = BandChild(GetDlgItem(m_view, 0xE800), kOwnToolBarBand);
    ASSERT_TRUE(hBar != NULL);

    enum Stop { NoStop, FrameStopOnceBegun, FrameStopBeforeDownload, BarStopBeforeDownload };
    struct Row
    {
        const char* name;
        std::string path;
        Stop stop;
    } rows[] = {
        { "a download", "/file.zip", NoStop },
        { "no content", "/nothing-new", NoStop },
        { "stopped", "/slow", FrameStopOnceBegun },
        { "stopped before its download began", "/slow", FrameStopBeforeDownload },
        { "stopped on the pane's bar before its download began", "/slow", BarStopBeforeDownload },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t ended = fake->m_log->Matching(L"event:DownloadComplete").size();
        const size_t begun = fake->m_log->Matching(L"event:DownloadBegin").size();
        ASSERT_TRUE(openAndFollow(server.Url(row.path)));
        if (row.stop == FrameStopOnceBegun) {
            ASSERT_TRUE(testkit::PumpUntil([&] {
                return server.RequestCount(row.path) > 0 && fake->m_log->Matching(L"event:DownloadBegin").size() > begun + 1;
            }, kLoadMs));
            Command(ID_BROWSER_STOP);
        } else if (row.stop != NoStop) {
            // The click's navigation has begun, its download not: the control tells of no end then.
            ASSERT_FALSE(fake->DownloadFlags() & kRestrictions) << "the link lifted the restrictions";
            ASSERT_EQ(begun + 1, fake->m_log->Matching(L"event:DownloadBegin").size());
            const size_t stops = Calls(fake, L"IWebBrowser2.Stop");
            if (row.stop == FrameStopBeforeDownload)
                Command(ID_BROWSER_STOP);
            else
                SendMessageW(m_view, WM_COMMAND, MAKEWPARAM(ID_BROWSER_STOP, BN_CLICKED), (LPARAM)hBar);
            ASSERT_EQ(stops + 1, Calls(fake, L"IWebBrowser2.Stop"));
        }
        // The navigation has ended, the item page is still there.
        if (row.stop == NoStop || row.stop == FrameStopOnceBegun) {
            ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Matching(L"event:DownloadComplete").size() > ended + 1; }, kLoadMs));
        }
        ASSERT_TRUE(WaitIdle(fake));
        if (row.stop == FrameStopBeforeDownload || row.stop == BarStopBeforeDownload) {
            ASSERT_EQ(ended + 1, fake->m_log->Matching(L"event:DownloadComplete").size()) << "no end was told";
        }
        CComBSTR location;
        CComQIPtr<IWebBrowser2> browser(fake->GetUnknown());
        ASSERT_TRUE(browser != NULL);
        browser->get_LocationURL(&location);
        ASSERT_EQ(fake->LoadedDocuments().back().url, std::wstring(location.m_str != NULL ? location.m_str : L""));
        EXPECT_EQ(user | kRestrictions, fake->DownloadFlags()) << "the control was told";
        // A reload of the item page runs it restricted.
        const size_t loaded = fake->LoadedDocuments().size();
        Command(ID_BROWSER_RELOAD);
        ASSERT_TRUE(testkit::PumpUntil([&] { return fake->LoadedDocuments().size() > loaded; }, kLoadMs));
        ASSERT_TRUE(WaitIdle(fake));
        EXPECT_EQ(std::wstring(location.m_str), fake->LoadedDocuments().back().url);
        EXPECT_EQ(kRestrictions, fake->LoadedDocuments().back().flags & kRestrictions);
        EXPECT_EQ(user, fake->LoadedDocuments().back().flags & ~kRestrictions);
    }
}

// A reload while a link from an item page is on its way halts the link and reloads the item page:
// from the frame (its command), from either tool bar, by a reload key in the page (F5, Ctrl+F5), or
// from a security pane of the status bar, the item page runs as restricted as it was.
TEST_F(FrameBrowserPane, AReloadWhileALinkFromTheItemPageLoadsRunsTheItemPageRestricted)
{
    const LONG kRestrictions = 0x80 | 0x100 | 0x200;
    const std::wstring kArticle = L"http://reload.test/article";
    testkit::CFakeFixtures::Register(kArticle.c_str(), L"<title>Article</title><body>text</body>");
    FixturesCleared fixtures;
    CFakeWebBrowser* fake = m_home;
    ASSERT_NE(nullptr, fake);
    const HWND hOwnBar = BandChild(GetDlgItem(m_view, 0xE800), kOwnToolBarBand);
    const HWND hLinkedBar = BandChild(GetDlgItem(m_rightPane, 0xE800), kOwnToolBarBand + 1);
    ASSERT_TRUE(hOwnBar != NULL && hLinkedBar != NULL);

    enum Reload { FrameCommand, OwnBar, LinkedBar, PlainKey, CtrlKey, SecurityPane };
    const struct
    {
        const char* name;
        Reload reload;
        const wchar_t* call;  // the control's reload
    } rows[] = {
        { "the frame's command", FrameCommand, L"IWebBrowser2.Refresh" },
        { "the pane's tool bar", OwnBar, L"IWebBrowser2.Refresh" },
        { "the right pane's tool bar", LinkedBar, L"IWebBrowser2.Refresh" },
        { "F5 in the page", PlainKey, L"IWebBrowser2.Refresh" },
        { "Ctrl+F5 in the page", CtrlKey, L"IWebBrowser2.Refresh2 3" },
        // Last: it changes the user's own flags.
        { "a click on the Java pane", SecurityPane, L"IWebBrowser2.Refresh" },
    };
    // A key pressed in the page as the shell delivers it: the tab's plugin translates it first, and
    // what it leaves goes to the window with the focus, the page's document window.
    auto pressInPage = [&](WPARAM key, bool ctrl) {
        BYTE before[256];
        ::GetKeyboardState(before);
        BYTE keys[256];
        memcpy(keys, before, sizeof keys);
        keys[VK_CONTROL] = keys[VK_LCONTROL] = ctrl ? 0x80 : 0;
        ::SetKeyboardState(keys);
        MSG msg = {};
        msg.hwnd = fake->ServerWindow();
        msg.message = WM_KEYDOWN;
        msg.wParam = key;
        msg.lParam = 1;
        CComQIPtr<IOleInPlaceActiveObject> active(m_object);
        if (active == NULL || active->TranslateAccelerator(&msg) != S_OK)
            ::DispatchMessageW(&msg);
        ::SetKeyboardState(before);
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t loaded = fake->LoadedDocuments().size();
        ShowItem(m_view, kArticle, L"http://site.test/");
        ASSERT_TRUE(WaitIdle(fake));
        ASSERT_GT(fake->LoadedDocuments().size(), loaded);
        const std::wstring itemPage = fake->LoadedDocuments().back().url;
        ASSERT_EQ(kRestrictions, fake->LoadedDocuments().back().flags & kRestrictions);

        // The link's navigation has begun, nothing of it has come.
        fake->SetPaused(true);
        ASSERT_TRUE(ClickLink(fake, kArticle));
        ASSERT_EQ(0, fake->DownloadFlags() & kRestrictions) << "the link lifted the restrictions";
        const size_t refreshes = Calls(fake, row.call);
        switch (row.reload) {
        case FrameCommand:
            Command(ID_BROWSER_RELOAD);
            break;
        case OwnBar:
            SendMessageW(m_view, WM_COMMAND, MAKEWPARAM(ID_BROWSER_RELOAD, BN_CLICKED), (LPARAM)hOwnBar);
            break;
        case LinkedBar:
            SendMessageW(m_rightPane, WM_COMMAND, MAKEWPARAM(ID_BROWSER_RELOAD, BN_CLICKED), (LPARAM)hLinkedBar);
            break;
        case PlainKey:
            pressInPage(VK_F5, false);
            break;
        case CtrlKey:
            pressInPage(VK_F5, true);
            break;
        case SecurityPane:
            ASSERT_EQ(1, ClickStatus(4));
            break;
        }
        ASSERT_EQ(refreshes + 1, Calls(fake, row.call));
        fake->SetPaused(false);
        ASSERT_TRUE(WaitIdle(fake));

        const CFakeWebBrowser::LoadedDocument last = fake->LoadedDocuments().back();
        EXPECT_EQ(itemPage, last.url) << "the item page was reloaded";
        EXPECT_EQ(kRestrictions, last.flags & kRestrictions) << "the item page reloaded restricted";
        EXPECT_EQ(kRestrictions, fake->DownloadFlags() & kRestrictions);
    }
    EXPECT_FALSE(fake->m_log->Contains(L"event:DocumentComplete disp " + kArticle)) << "every reload halted the link";
}

// Controls that stay busy a while after they hand a download off, as the system's control may.
class FrameBrowserPaneBusyAfterDownloads : public SwitchedFake<CFakeWebBrowser::StayBusyAfterHandOff, FrameBrowserPane>
{
};

// A link from an item page that brings a download leaves the item page in the tab: once the
// control comes to rest, with no event to tell it, the item page is restricted again without the
// user doing anything, and a reload runs it restricted.
TEST_F(FrameBrowserPaneBusyAfterDownloads, TheItemPageIsRestrictedAgainWhenTheControlRests)
{
    const LONG kRestrictions = 0x80 | 0x100 | 0x200;
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse zip = testkit::HttpResponse::Text(200, "PK\x03\x04 not a page");
    zip.headers = { { "Content-Type", "application/zip" } };
    server.Route("/file.zip", zip);
    const std::wstring link = server.Url("/file.zip");
    CFakeWebBrowser* fake = m_home;
    ASSERT_NE(nullptr, fake);
    const size_t loaded = fake->LoadedDocuments().size();
    ShowItem(m_view, link, L"http://site.test/");
    ASSERT_TRUE(WaitIdle(fake));
    ASSERT_GT(fake->LoadedDocuments().size(), loaded);
    const std::wstring itemPage = fake->LoadedDocuments().back().url;
    ASSERT_EQ(kRestrictions, fake->DownloadFlags() & kRestrictions);

    const size_t ended = fake->m_log->Matching(L"event:DownloadComplete").size();
    ASSERT_TRUE(ClickLink(fake, link));
    ASSERT_TRUE(testkit::PumpUntil([&] { return !fake->m_log->Matching(L"event:FileDownload").empty(); }, kLoadMs));
    ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Matching(L"event:DownloadComplete").size() > ended; }, kLoadMs));
    ASSERT_TRUE(Settle(fake));
    testkit::PumpPending();
    EXPECT_EQ(0, fake->DownloadFlags() & kRestrictions) << "busy, the control may yet bring a page";

    fake->ComeToRest();
    EXPECT_TRUE(testkit::PumpUntil([&] { return (fake->DownloadFlags() & kRestrictions) == kRestrictions; }, kLoadMs))
        << "the item page is restricted again once the control rests";
    const size_t before = fake->LoadedDocuments().size();
    Command(ID_BROWSER_RELOAD);
    ASSERT_TRUE(testkit::PumpUntil([&] { return fake->LoadedDocuments().size() > before; }, kLoadMs));
    EXPECT_EQ(itemPage, fake->LoadedDocuments().back().url);
    EXPECT_EQ(kRestrictions, fake->LoadedDocuments().back().flags & kRestrictions);
}

// Controls that tell the end of a load a new navigation halts, as the system's control does.
class FrameBrowserPaneHaltedLoads : public SwitchedFake<CFakeWebBrowser::TellHaltedLoadEnds, FrameBrowserPane>
{
};

// A link from an item page halts what the control was loading: the item page's own load (its
// pictures), or a link clicked before. That load's end is not the end of the link's navigation:
// the web page the link leads to runs by the user's own flags.
TEST_F(FrameBrowserPaneHaltedLoads, TheEndOfALoadALinkHaltsLeavesTheWebPageTheUsersFlags)
{
    const LONG kRestrictions = 0x80 | 0x100 | 0x200;
    const std::wstring kArticle = L"http://halt.test/article";
    const std::wstring kFirst = L"http://halt.test/first";
    testkit::CFakeFixtures::Register(kArticle.c_str(), L"<title>Article</title><body>text</body>");
    testkit::CFakeFixtures::Register(kFirst.c_str(), L"<title>First</title><body>first</body>");
    FixturesCleared fixtures;
    CFakeWebBrowser* fake = m_home;
    ASSERT_NE(nullptr, fake);
    ASSERT_FALSE(fake->LoadedDocuments().empty());
    const LONG user = fake->LoadedDocuments().back().flags;
    ASSERT_EQ(0, user & kRestrictions);
    auto count = [&](const std::wstring& entry) { return fake->m_log->Matching(entry).size(); };

    const struct
    {
        const char* name;
        bool firstLink;  // another link of the item page is on its way, else the item page itself
    } rows[] = {
        { "the item page still loading", false },
        { "a link clicked before", true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t loaded = fake->LoadedDocuments().size();
        fake->SetPaused(true);
        ShowItem(m_view, kArticle, kFirst);
        // The item page has come, its load has not ended.
        while (fake->LoadedDocuments().size() == loaded && fake->Step()) {
        }
        ASSERT_GT(fake->LoadedDocuments().size(), loaded);
        ASSERT_EQ(kRestrictions, fake->LoadedDocuments().back().flags & kRestrictions);
        if (row.firstLink) {
            fake->SetPaused(false);
            ASSERT_TRUE(WaitIdle(fake));
            fake->SetPaused(true);
            // The first link's download has begun, nothing of its page has come.
            const size_t begun = count(L"event:DownloadBegin");
            ASSERT_TRUE(ClickLink(fake, kFirst));
            while (count(L"event:DownloadBegin") == begun && fake->Step()) {
            }
            ASSERT_EQ(begun + 1, count(L"event:DownloadBegin"));
        }

        const size_t ended = count(L"event:DownloadComplete");
        const size_t completed = count(L"event:DocumentComplete disp " + kArticle);
        ASSERT_TRUE(ClickLink(fake, kArticle));
        fake->SetPaused(false);
        ASSERT_TRUE(testkit::PumpUntil([&] { return count(L"event:DocumentComplete disp " + kArticle) > completed; }, kLoadMs));
        ASSERT_TRUE(WaitIdle(fake));
        testkit::PumpPending();
        EXPECT_EQ(ended + 2, count(L"event:DownloadComplete")) << "the halted load's end and the article's were told";
        EXPECT_EQ(kArticle, fake->LoadedDocuments().back().url);
        EXPECT_EQ(user, fake->LoadedDocuments().back().flags) << "the article runs by the user's own flags";
        EXPECT_EQ(user, fake->DownloadFlags());
        EXPECT_EQ(L"Script : Valid", StatusTip(2));
    }
}

// The frame on controls that make a new document window for each page, as the system's control does.
class FrameBrowserPanePageWindows : public SwitchedFake<CFakeWebBrowser::NewWindowForEachPage, FrameBrowserPane>
{
protected:
    // The tool bar of the tab view that holds the clip button.
    HWND ClipBar() { return FindChild(m_tabView, L"PVFDTabBarCtrl"); }
    static const int kClipButton = 0x1A000;
    void ExpectHooksFollowEachPage();
    // Makes the tab at the index the active one, going round the tabs as Ctrl+Tab does.
    bool ShowTab(int nIndex)
    {
        for (int n = 0; n < 8 && ActiveTab() != nIndex; ++n) {
            const int nWas = ActiveTab();
            Command(ID_NEXT_TAB);
            if (!testkit::PumpUntil([&] { return ActiveTab() != nWas; }, kLoadMs))
                return false;
        }
        return ActiveTab() == nIndex;
    }
};

class FrameBrowserPaneLatePageWindows
    : public SwitchedFake<CFakeWebBrowser::OldPageWindowLeavesLate, FrameBrowserPanePageWindows>
{
};

// Each page the tab loads comes in a document window of its own: the tab's hooks follow it, so a
// Ctrl+click on a link of a later page still opens the link in a new tab, and the clip mode still
// takes the cursor over that page.
TEST_F(FrameBrowserPanePageWindows, TheHooksFollowTheDocumentWindowOfEachPage)
{
    ExpectHooksFollowEachPage();
}

// The same where the window of the page before is still there, hidden, as the new page completes:
// the page and the pane both leave it for the new one.
TEST_F(FrameBrowserPaneLatePageWindows, TheHooksLeaveAPageWindowThatIsStillThere)
{
    ExpectHooksFollowEachPage();
}

void FrameBrowserPanePageWindows::ExpectHooksFollowEachPage()
{
    LinkedPages pages;
    CFakeWebBrowser* fake = m_home;
    ASSERT_NE(nullptr, fake);
    CComQIPtr<IWebBrowser2> browser(fake->GetUnknown());
    ASSERT_TRUE(browser != NULL);
    // The first link of the current page.
    auto firstLink = [&]() {
        CComPtr<IHTMLElement> link;
        CComPtr<IDispatch> document;
        browser->get_Document(&document);
        CComQIPtr<IHTMLDocument3> doc3(document);
        CComPtr<IHTMLElementCollection> anchors;
        if (doc3 == NULL || FAILED(doc3->getElementsByTagName(CComBSTR(L"a"), &anchors)) || anchors == NULL)
            return link;
        CComPtr<IDispatch> item;
        CComVariant index(0);
        anchors->item(index, index, &item);
        if (item != NULL)
            item->QueryInterface(&link);
        return link;
    };

    // Two pages in the tab, the second reached by a plain click on the first one's link.
    CComVariant first(L"http://pages.test/one");
    ASSERT_EQ(S_OK, browser->Navigate2(&first, NULL, NULL, NULL, NULL));
    ASSERT_TRUE(WaitIdle(fake));
    const HWND firstWindow = fake->ServerWindow();
    CComPtr<IHTMLElement> link = firstLink();
    ASSERT_TRUE(link != NULL);
    ASSERT_TRUE(fake->Click(link));
    ASSERT_TRUE(testkit::PumpUntil([&] {
        return fake->m_log->Contains(L"event:DocumentComplete disp http://pages.test/two");
    }, kLoadMs));
    ASSERT_TRUE(WaitIdle(fake));
    const HWND secondWindow = fake->ServerWindow();
    ASSERT_TRUE(IsWindow(secondWindow));
    ASSERT_NE(firstWindow, secondWindow) << "the second page came in a window of its own";
    EXPECT_FALSE(IsWindow(firstWindow)) << "the first page's window went once the second page was complete";

    // The clip mode: over the page the pane sets the cursor, which it leaves alone otherwise.
    const LPARAM hit = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
    const LRESULT unclipped = SendMessageW(secondWindow, WM_SETCURSOR, (WPARAM)secondWindow, hit);
    const HWND bar = ClipBar();
    ASSERT_TRUE(bar != NULL);
    ASSERT_TRUE(SendMessageW(bar, TB_SETSTATE, kClipButton, MAKELONG(TBSTATE_ENABLED | TBSTATE_CHECKED, 0)));
    EXPECT_EQ(FALSE, unclipped);
    EXPECT_EQ(TRUE, SendMessageW(secondWindow, WM_SETCURSOR, (WPARAM)secondWindow, hit)) << "the pane hooks the page's window";
    SendMessageW(bar, TB_SETSTATE, kClipButton, MAKELONG(TBSTATE_ENABLED, 0));

    // Ctrl held in the second page, then a click on its link: a new tab gets it, this one stays.
    const size_t made = m_hook.Browsers().size();
    SendMessageW(secondWindow, WM_KEYDOWN, VK_CONTROL, 0);
    link = firstLink();
    ASSERT_TRUE(link != NULL);
    fake->Click(link);
    SendMessageW(secondWindow, WM_KEYUP, VK_CONTROL, 0);
    ASSERT_TRUE(testkit::PumpUntil([&] { return m_hook.Browsers().size() > made; }, kLoadMs)) << "no new tab";
    CFakeWebBrowser* opened = m_hook.Last();
    ASSERT_TRUE(testkit::PumpUntil([&] {
        return opened->m_log->Contains(L"event:DocumentComplete disp http://pages.test/three");
    }, kLoadMs));
    ASSERT_TRUE(WaitIdle(fake));
    EXPECT_FALSE(fake->m_log->Contains(L"event:DocumentComplete disp http://pages.test/three"));
    CComBSTR location;
    browser->get_LocationURL(&location);
    EXPECT_STREQ(L"http://pages.test/two", location.m_str);
}

// A tab made active while its page is on its way, between the page's window and its completion:
// the page's hooks and the pane's both stay on that window and follow the next, so that after the
// user has switched away and back, Ctrl+click still opens a new tab, on this page and on the next.
TEST_F(FrameBrowserPanePageWindows, TheHooksOfATabActivatedWhileItsPageLoadsOutlastTabSwitches)
{
    LinkedPages pages;
    CFakeWebBrowser* fake = m_home;
    ASSERT_NE(nullptr, fake);
    CComQIPtr<IWebBrowser2> browser(fake->GetUnknown());
    ASSERT_TRUE(browser != NULL);
    // The home tab in the background: a second tab is shown.
    Command(kNewTab);
    ASSERT_TRUE(ShowTab(1));

    // The home tab's page has its window, and is not complete yet, as the tab is made active.
    fake->SetPaused(true);
    CComVariant first(L"http://pages.test/one");
    ASSERT_EQ(S_OK, browser->Navigate2(&first, NULL, NULL, NULL, NULL));
    while (!fake->m_log->Contains(L"event:NavigateComplete2 disp http://pages.test/one") && fake->Step()) {
    }
    ASSERT_TRUE(fake->m_log->Contains(L"event:NavigateComplete2 disp http://pages.test/one"));
    ASSERT_TRUE(ShowTab(0));
    fake->SetPaused(false);
    ASSERT_TRUE(WaitIdle(fake));
    ASSERT_TRUE(ShowTab(1));
    ASSERT_TRUE(ShowTab(0));

    // Ctrl held in the page, then a click on the link: a new tab gets it, the home tab stays.
    auto ctrlClickOpensANewTab = [&](const std::wstring& link, const wchar_t* stays) {
        const size_t made = m_hook.Browsers().size();
        const HWND page = fake->ServerWindow();
        SendMessageW(page, WM_KEYDOWN, VK_CONTROL, 0);
        const bool clicked = ClickLink(fake, link);
        SendMessageW(page, WM_KEYUP, VK_CONTROL, 0);
        EXPECT_TRUE(clicked);
        if (!testkit::PumpUntil([&] { return m_hook.Browsers().size() > made; }, kLoadMs)) {
            ADD_FAILURE() << "no new tab";
            return;
        }
        CFakeWebBrowser* opened = m_hook.Last();
        EXPECT_TRUE(testkit::PumpUntil([&] {
            return opened->m_log->Contains(L"event:DocumentComplete disp " + link);
        }, kLoadMs));
        EXPECT_TRUE(WaitIdle(fake));
        CComBSTR location;
        browser->get_LocationURL(&location);
        EXPECT_STREQ(stays, location.m_str);
    };
    {
        SCOPED_TRACE("the page the tab was made active on");
        ctrlClickOpensANewTab(L"http://pages.test/two", L"http://pages.test/one");
    }

    // The next page in the home tab, reached by a plain click.
    ASSERT_TRUE(ShowTab(0));
    ASSERT_TRUE(ClickLink(fake, L"http://pages.test/two"));
    ASSERT_TRUE(testkit::PumpUntil([&] {
        return fake->m_log->Contains(L"event:DocumentComplete disp http://pages.test/two");
    }, kLoadMs));
    ASSERT_TRUE(WaitIdle(fake));
    {
        SCOPED_TRACE("the next page");
        ctrlClickOpensANewTab(L"http://pages.test/three", L"http://pages.test/two");
    }
}

// A frame whose settings place the right pane's splitter and hide the browser's tool bar.
class FrameBrowserSettings : public FrameBrowserPane
{
protected:
    std::string OptionXml() override
    {
        return "<optionroot><standard opening=\"false\"/><wndstate basesplit=\"250\" treeinfosplit=\"300\" "
               "browsersplit=\"180\" rightsplitstate=\"-1\"/><browserset hidetoolbar=\"true\"/></optionroot>";
    }
    HWND OwnReBar() { return GetDlgItem(m_view, 0xE800); }
    HWND PaneReBar() { return GetDlgItem(m_rightPane, 0xE800); }
    int BrowserTop()
    {
        RECT rcView, rcSplitter;
        GetWindowRect(m_view, &rcView);
        GetWindowRect(GetParent(m_view), &rcSplitter);
        return rcView.top - rcSplitter.top;
    }
    std::string SavedOptions()
    {
        std::string bytes;
        testkit::TempFolder::ReadFile(m_data + L"\\option.xml", bytes);
        return bytes;
    }
};

TEST_F(FrameBrowserSettings, SplitAndHiddenToolBarApplyAndAreKept)
{
    // The list above takes "browsersplit" pixels, the bar a few more.
    EXPECT_GE(BrowserTop(), 180);
    EXPECT_LE(BrowserTop(), 190);
    ASSERT_TRUE(OwnReBar() != NULL);
    EXPECT_TRUE(BandHidden(OwnReBar(), kOwnToolBarBand));

    // Maximising the browser keeps the hidden tool bar hidden, in the pane's rebar too.
    Command(ID_MAXIMIZE_BROWSER);
    EXPECT_TRUE(BandHidden(OwnReBar(), kOwnToolBarBand));
    EXPECT_TRUE(BandHidden(PaneReBar(), kOwnToolBarBand + 1));
    // Shown by the command: above the maximised browser it stands in the pane's rebar.
    Command(ID_BROWSER_TOOLBAR);
    EXPECT_TRUE(BandHidden(OwnReBar(), kOwnToolBarBand));
    EXPECT_FALSE(BandHidden(PaneReBar(), kOwnToolBarBand + 1));
    Command(ID_MAXIMIZE_BROWSER);
    EXPECT_FALSE(BandHidden(OwnReBar(), kOwnToolBarBand));
    EXPECT_TRUE(BandHidden(PaneReBar(), kOwnToolBarBand + 1));

    // While the list fills the pane the command changes nothing.
    Command(ID_MAXIMIZE_LIST);
    Command(ID_BROWSER_TOOLBAR);
    Command(ID_MAXIMIZE_LIST);
    EXPECT_FALSE(BandHidden(OwnReBar(), kOwnToolBarBand));

    ASSERT_EQ(S_OK, m_tab->DestroyTabWindow());
    const std::string saved = SavedOptions();
    EXPECT_NE(std::string::npos, saved.find("browsersplit=\"180\"")) << saved;
    EXPECT_NE(std::string::npos, saved.find("hidetoolbar=\"false\"")) << saved;

    // Made again from the kept settings.
    Open();
    EXPECT_GE(BrowserTop(), 180);
    EXPECT_LE(BrowserTop(), 190);
    EXPECT_FALSE(BandHidden(OwnReBar(), kOwnToolBarBand));
}

} // namespace
