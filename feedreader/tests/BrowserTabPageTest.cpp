// The browser tab page around the fake web-browser control: creation, the restricted mode of a
// feed item's generated page, feed discovery and registration, the context menu, key and wheel
// routing, and the page closing with its browser.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>
#include <atlstr.h>
#include <atlwin.h>

#include <exdisp.h>
#include <exdispid.h>

#include <string>
#include <vector>

#include "BrowserTabPage.h"
#include "ControlCreateHook.h"
#include "FakeBrowserHook.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "FeedReaderMessages.h"
#include "LoopbackHttpServer.h"
#include "MessagePump.h"

using testkit::CFakeWebBrowser;

namespace {

const wchar_t kItemPath[] = L"C:\\Feeds\\Temp\\20260101120000.html";
const wchar_t kWeb[] = L"http://web.test/page.html";
const wchar_t kOtherWeb[] = L"http://web.test/other.html";
const wchar_t kFeedsPage[] = L"http://feeds.test/dir/page.html";

// Stand-in for the frame: a window that records what reaches it, and a site tree that records the
// feeds it is asked to register.
class CFrameStandIn : public CWindowImpl<CFrameStandIn, CWindow, CFrameWinTraits>, public IFeedReaderFrameServices
{
public:
    DECLARE_WND_CLASS(L"BrowserTabPageTestFrame")
    // Posted behind what this thread was posted before it: once it is handled, so is all that.
    static const UINT kMarkMessage = WM_APP + 0x3F0;
    BEGIN_MSG_MAP(CFrameStandIn)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnWheel)
        MESSAGE_HANDLER(kMarkMessage, OnMark)
    END_MSG_MAP()
    LRESULT OnWheel(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        wheels.push_back(lParam);
        return 0;
    }
    LRESULT OnMark(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        // The marks are numbered and posted messages arrive in order, so a number seen here means
        // that whatever was posted to this thread's queue before that mark has been dispatched.
        marksSeen = static_cast<int>(wParam);
        return 0;
    }
    HWND GetFrameWindow() const override { return m_hWnd; }
    HWND GetFeedTreeWindow() const override { return tree; }
    void SetFeedIndicator(bool b) override { indicators.push_back(b); }

    HWND tree = NULL;
    std::vector<LPARAM> wheels;
    std::vector<bool> indicators;
    int marksPosted = 0;
    int marksSeen = 0;
};

class CTreeStandIn : public CWindowImpl<CTreeStandIn>
{
public:
    DECLARE_WND_CLASS(L"BrowserTabPageTestTree")
    BEGIN_MSG_MAP(CTreeStandIn)
        MESSAGE_HANDLER(WM_APP_REGISTERFEED, OnRegister)
    END_MSG_MAP()
    LRESULT OnRegister(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        // The text is copied during the call, so the caller's CString need not outlive it. A
        // wParam other than 0 is added to the text and makes the comparison with the expected URLs
        // fail.
        registered.push_back(std::wstring(static_cast<LPCWSTR>(*reinterpret_cast<CString*>(lParam))) +
                             (wParam == 0 ? L"" : L" (wParam!)"));
        return 0;
    }
    std::vector<std::wstring> registered;
};

class BrowserTabPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registers the window class that hosts ActiveX controls; without it the page could not
        // make its host window.
        ASSERT_TRUE(AtlAxWinInit());
        testkit::CFakeFixtures::Register(kWeb, L"<title>web</title><body>web</body>");
        testkit::CFakeFixtures::Register(kOtherWeb, L"<body>other</body>");
        m_frame.Create(NULL, CRect(0, 0, 500, 400), L"frame", WS_POPUP | WS_VISIBLE);
        m_tree.Create(m_frame, CRect(0, 0, 10, 10), L"tree", WS_CHILD);
        m_frame.tree = m_tree;
    }
    void TearDown() override
    {
        // The page goes first, while frame and tree still exist. Messages left in the queue are
        // dispatched before the fixtures are cleared; the fixtures belong to no one test object,
        // so what stayed registered would reach the next test.
        if (m_page.IsWindow()) m_page.DestroyWindow();
        m_tree.DestroyWindow();
        m_frame.DestroyWindow();
        testkit::PumpPending();
        testkit::CFakeFixtures::Clear();
    }
    // A page filling the frame, its fake browser, ready.
    CFakeWebBrowser* Open() { return Open(m_page); }
    CFakeWebBrowser* Open(CBrowserTabPage& page)
    {
        // The frame has to be set before Create, which loads the control and its first document.
        // The fake is then the one the hook made last, given out as a plain pointer without a
        // reference of its own.
        page.SetFrame(&m_frame);
        page.Create(m_frame, CRect(0, 0, 400, 300), NULL, WS_CHILD | WS_VISIBLE);
        return page.IsWindow() ? m_hook.Last() : nullptr;
    }
    bool Go(CFakeWebBrowser* fake, const wchar_t* url)
    {
        // The log keeps earlier loads, so the end of this one is told by the count going up. A
        // cancelled navigation is logged within Navigate2 and brings no DocumentComplete, which is
        // why it is checked before waiting.
        size_t before = fake->m_log->Matching(L"event:DocumentComplete").size();
        CComVariant v(url);
        m_page.GetWebBrowser()->Navigate2(&v, NULL, NULL, NULL, NULL);
        if (fake->m_log->Contains(std::wstring(L"navigation cancelled ") + url)) return false;
        testkit::PumpUntil([&] { return fake->m_log->Matching(L"event:DocumentComplete").size() > before; });
        return true;
    }
    // Lets the control run out of queued events, then dispatches what the page posted itself while
    // handling them.
    bool Settle(CFakeWebBrowser* fake)
    {
        if (!testkit::PumpUntil([&] { return fake->Pending() == 0; })) return false;
        // Posted once the control has nothing pending, since it is the handling of its events that
        // makes the page post: the mark then lies behind those messages. The count only rises, so
        // a mark from an earlier call cannot satisfy this one.
        const int mark = ++m_frame.marksPosted;
        m_frame.PostMessage(CFrameStandIn::kMarkMessage, mark);
        return testkit::PumpUntil([&] { return m_frame.marksSeen >= mark; });
    }

    testkit::CFakeBrowserHook m_hook;
    CFrameStandIn m_frame;
    CTreeStandIn m_tree;
    CBrowserTabPage m_page;
};

TEST_F(BrowserTabPageTest, CreationHostsAReadyBrowserWithThePagesFlagsAndHandler)
{
    CFakeWebBrowser* fake = Open();
    ASSERT_TRUE(m_page.IsWindow());
    ASSERT_TRUE(fake != nullptr);
    IWebBrowser2* browser = m_page.GetWebBrowser();
    ASSERT_TRUE(browser != NULL);
    READYSTATE state = READYSTATE_UNINITIALIZED;
    browser->get_ReadyState(&state);
    EXPECT_EQ(READYSTATE_COMPLETE, state);  // the first document was waited for
    EXPECT_TRUE(fake->HasDownloadFlags());
    // The same value from both sides, as the control holds it and as the page does; a page that
    // changes its flags without telling the control would show up as a difference.
    EXPECT_EQ(0x40000470, fake->DownloadFlags());
    EXPECT_EQ(0x40000470u, m_page.GetDownloadControl());
    EXPECT_EQ(0x740A4u, fake->HostInfoFlags());
    EXPECT_TRUE(fake->m_log->Contains(L"put_RegisterAsBrowser"));
    EXPECT_EQ(fake->ServerWindow(), m_page.GetDocumentWindow());
    EXPECT_FALSE(m_page.IsRestricted());

    // Command states come from the browser's events; an unreported one is off.
    ASSERT_TRUE(Go(fake, kWeb));
    ASSERT_TRUE(Go(fake, kOtherWeb));
    EXPECT_TRUE(m_page.IsCommandEnabled(CSC_NAVIGATEBACK));
    EXPECT_FALSE(m_page.IsCommandEnabled(CSC_NAVIGATEFORWARD));
    EXPECT_FALSE(m_page.IsCommandEnabled(12345));

    // The page's size reaches the host and the document window.
    m_page.SetWindowPos(NULL, 0, 0, 321, 123, SWP_NOZORDER | SWP_NOMOVE);
    CRect rc;
    ::GetClientRect(m_page.GetHostWindow(), &rc);
    EXPECT_EQ(321, rc.Width());
    EXPECT_EQ(123, rc.Height());
    ::GetClientRect(m_page.GetDocumentWindow(), &rc);
    EXPECT_EQ(321, rc.Width());

    m_page.DestroyWindow();
    EXPECT_TRUE(m_page.GetWebBrowser() == NULL);
}

// An object that is no browser: what a host makes of an unusable control.
class ATL_NO_VTABLE CNotABrowser : public CComObjectRootEx<CComSingleThreadModel>, public IPersist
{
public:
    BEGIN_COM_MAP(CNotABrowser)
        COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
    STDMETHOD(GetClassID)(CLSID* p) override
    {
        *p = CLSID_NULL;
        return S_OK;
    }
};

// Answers every request for a control with that object and reports success, so the host does get a
// control; creation fails at the point where the page asks it for a browser interface, which its
// COM map lacks.
HRESULT CALLBACK NoBrowserHook(LPCOLESTR, REFCLSID, IUnknown** ppUnk)
{
    CComObject<CNotABrowser>* p = NULL;
    CComObject<CNotABrowser>::CreateInstance(&p);
    // CreateInstance leaves the count at 0; this reference is the one handed to the caller through
    // ppUnk.
    p->AddRef();
    *ppUnk = p->GetUnknown();
    return S_OK;
}

TEST_F(BrowserTabPageTest, WithoutABrowserCreationFailsAndLeavesNoWindow)
{
    ATLAXCREATEHOOK previous = testkit::SetControlCreateHook(NoBrowserHook);
    CBrowserTabPage page;
    HWND hWnd = page.Create(m_frame, CRect(0, 0, 200, 100), NULL, WS_CHILD | WS_VISIBLE);
    // Put back before the checks, so that the fixture's own hook is in place again however they
    // turn out.
    testkit::SetControlCreateHook(previous);
    EXPECT_EQ(NULL, hWnd);
    EXPECT_FALSE(page.IsWindow());
    EXPECT_TRUE(page.GetWebBrowser() == NULL);
    // The tree is the one child the frame may still have. If it comes first, its next sibling must
    // be NULL; if another window comes first, that window is the value compared and the check
    // fails.
    EXPECT_EQ(NULL, ::GetWindow(m_frame, GW_CHILD) == m_tree ? ::GetWindow(m_tree, GW_HWNDNEXT) : ::GetWindow(m_frame, GW_CHILD));
}

// One navigation of a sequence: top level (through the browser) or a frame's (the event of
// another browser object), and what the page answered.
struct Step
{
    const wchar_t* url;
    // A frame's step calls OnBeforeNavigate2 directly with a second browser object as the sender;
    // by that the page tells a frame from its own top level.
    bool frame;
    bool cancelled;
};

TEST_F(BrowserTabPageTest, RestrictedModeTable)
{
    testkit::CFakeFixtures::Register(L"http://ads.test/frame.html", L"<body>ad</body>");
    testkit::CFakeFixtures::Register(L"https://secure.test/", L"<body>secure</body>");
    // kItemPath again as a file URL, in lower case and with forward slashes.
    const wchar_t* kFileUrl = L"file:///c:/feeds/temp/20260101120000.html";
    struct Row
    {
        const char* name;
        DWORD userOff;  // switched off by the user before the item page
        std::vector<Step> steps;
        bool restrictedAfter;
        // Restriction adds the bits 0x380: 0x40000470 becomes 0x400007F0. Lifting it leaves off
        // what the user had switched off before, so with 0x80 off at the start 0x400004F0 remains,
        // and with 0x100 off, 0x40000570.
        DWORD flagsAfter;
    } rows[] = {
        {"item page restricts", 0, {{kItemPath, false, false}}, true, 0x400007F0},
        {"the item page's file URL (either case) restricts", 0, {{kFileUrl, false, false}}, true, 0x400007F0},
        {"http restores", 0, {{kItemPath, false, false}, {kWeb, false, false}}, false, 0x40000470},
        {"scripts already off stay off", 0x80, {{kItemPath, false, false}, {kWeb, false, false}}, false, 0x400004F0},
        {"java already off stays off", 0x100, {{kItemPath, false, false}, {kWeb, false, false}}, false, 0x40000570},
        {"https cancelled", 0,
         {{kItemPath, false, false}, {L"https://secure.test/", false, true}}, true, 0x400007F0},
        {"script link cancelled", 0,
         {{kItemPath, false, false}, {L"javascript:alert(1)", false, true}}, true, 0x400007F0},
        {"other schemes cancelled", 0,
         {{kItemPath, false, false}, {L"about:blank", false, true}, {L"ftp://x.test/", false, true}}, true,
         0x400007F0},
        {"item page again", 0, {{kItemPath, false, false}, {kFileUrl, false, false}}, true, 0x400007F0},
        {"an http frame loads without lifting", 0,
         {{kItemPath, false, false}, {L"http://ads.test/frame.html", true, false}}, true, 0x400007F0},
        {"other frames cancelled", 0,
         {{kItemPath, false, false}, {L"https://ads.test/", true, true}, {L"about:blank", true, true}}, true,
         0x400007F0},
        {"unrestricted pages navigate freely", 0,
         {{L"https://secure.test/", false, false}, {L"about:blank", false, false}}, false, 0x40000470},
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        CComPtr<IWebBrowser2> frameBrowser = CFakeWebBrowser::Create();
        CBrowserTabPage page;  // a new page for each sequence, as the pane makes them
        CFakeWebBrowser* fake = Open(page);
        ASSERT_TRUE(fake != nullptr);
        page.SetItemPageUrl(kItemPath);
        if (row.userOff) page.ToggleDownloadControl(row.userOff);
        for (const Step& step : row.steps)
        {
            // Starts as not cancelled, so VARIANT_TRUE can have come from the page alone.
            VARIANT_BOOL cancel = VARIANT_FALSE;
            if (step.frame)
            {
                CComVariant url(step.url);
                page.OnBeforeNavigate2(frameBrowser, &url, NULL, NULL, NULL, NULL, &cancel);
            }
            else
            {
                CComVariant url(step.url);
                page.GetWebBrowser()->Navigate2(&url, NULL, NULL, NULL, NULL);
                // Navigate2 has asked the page by the time it returns, so the answer is in the
                // log. Clearing it keeps a refusal from being counted for a later step.
                cancel = fake->m_log->Contains(std::wstring(L"navigation cancelled ") + step.url) ? VARIANT_TRUE
                                                                                                : VARIANT_FALSE;
                fake->m_log->Clear();
            }
            EXPECT_EQ(step.cancelled, cancel == VARIANT_TRUE) << step.url;
            testkit::PumpPending();
        }
        EXPECT_EQ(row.restrictedAfter, page.IsRestricted());
        EXPECT_EQ(row.flagsAfter, page.GetDownloadControl());
        EXPECT_EQ(static_cast<LONG>(row.flagsAfter), fake->DownloadFlags());  // the control was told
        // The frame's security toggles do nothing while restricted.
        const DWORD before = page.GetDownloadControl();
        // The call returns the flags as they stand afterwards. Restricted, they equal those from
        // before; unrestricted, the bit must have flipped. So equality has to match
        // restrictedAfter both ways.
        const DWORD after = page.ToggleDownloadControl(0x80);
        EXPECT_EQ(row.restrictedAfter, after == before);
        page.DestroyWindow();
        testkit::PumpPending();
    }
    // A navigation without a URL is cancelled while restricted.
    CFakeWebBrowser* fake = Open();
    ASSERT_TRUE(fake != nullptr);
    m_page.SetItemPageUrl(kItemPath);
    ASSERT_TRUE(Go(fake, kItemPath) || m_page.IsRestricted());
    VARIANT_BOOL cancel = VARIANT_FALSE;
    m_page.OnBeforeNavigate2(m_page.GetWebBrowser(), NULL, NULL, NULL, NULL, NULL, &cancel);
    EXPECT_EQ(VARIANT_TRUE, cancel);
}

// A web link lifts the restrictions as it starts, so that its page loads with the user's flags; a
// navigation that brings no page (a download, Stop) leaves the item page in the tab, restricted
// again, and a Refresh reloads it restricted.
TEST_F(BrowserTabPageTest, AWebNavigationThatBringsNoPageLeavesTheItemPageRestricted)
{
    // A real server on this machine, because what decides here is how a response ends and what
    // Content-Type it has: the zip is handed off as a download, and the slow page leaves two
    // seconds in which to stop it.
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse zip = testkit::HttpResponse::Text(200, "PK\x03\x04 not a page");
    zip.headers = {{"Content-Type", "application/zip"}};
    server.Route("/file.zip", zip);
    testkit::HttpResponse slow = testkit::HttpResponse::Text(200, "late");
    slow.headers = {{"Content-Type", "text/html"}};
    slow.delayMs = 2000;
    server.Route("/slow", slow);
    testkit::HttpResponse page = testkit::HttpResponse::Text(200, "<body>web</body>");
    page.headers = {{"Content-Type", "text/html"}};
    server.Route("/page", page);
    struct Row
    {
        const char* name;
        std::string path;
        bool stop;
        bool busyAfterHandOff;  // the control stays busy after the download's end, until it rests
    } rows[] = {
        {"a download", "/file.zip", false, false},
        {"stopped", "/slow", true, false},
        {"a download the control stays busy after", "/file.zip", false, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CBrowserTabPage tab;
        // Set just around Open: the fake takes this over when it is created, and the switch
        // belongs to the class, not to one fake, so it is put back before another one is made.
        CFakeWebBrowser::StayBusyAfterHandOff(row.busyAfterHandOff);
        CFakeWebBrowser* fake = Open(tab);
        CFakeWebBrowser::StayBusyAfterHandOff(false);
        ASSERT_TRUE(fake != nullptr);
        tab.SetItemPageUrl(kItemPath);
        CComVariant item(kItemPath);
        tab.GetWebBrowser()->Navigate2(&item, NULL, NULL, NULL, NULL);
        ASSERT_TRUE(testkit::PumpUntil([&] { return !fake->m_log->Matching(L"event:DocumentComplete").empty(); }));
        ASSERT_TRUE(tab.IsRestricted());
        // From here on the log tells of the web navigation alone. The later check that no
        // DocumentComplete came would otherwise find the item page's.
        fake->m_log->Clear();
        CComVariant web(server.Url(row.path).c_str());
        tab.GetWebBrowser()->Navigate2(&web, NULL, NULL, NULL, NULL);
        if (row.stop)
        {
            // Stopped once the download has begun, as a user's Stop comes.
            EXPECT_TRUE(testkit::PumpUntil(
                [&] { return server.RequestCount(row.path) > 0 && fake->m_log->Contains(L"event:DownloadBegin"); }));
            tab.GetWebBrowser()->Stop();
        }
        else
        {
            EXPECT_TRUE(testkit::PumpUntil([&] { return !fake->m_log->Matching(L"event:FileDownload").empty(); }));
        }
        // The download's end is told, and the page has heard it out.
        EXPECT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Contains(L"event:DownloadComplete"); }));
        EXPECT_TRUE(Settle(fake));
        EXPECT_TRUE(fake->m_log->Matching(L"event:DocumentComplete").empty());
        if (row.busyAfterHandOff)
        {
            // Busy, the control may yet bring a page; once it rests without one, the item page it
            // still shows is restricted again, with no word from the user.
            EXPECT_FALSE(tab.IsRestricted());
            fake->ComeToRest();
            EXPECT_TRUE(testkit::PumpUntil([&] { return tab.IsRestricted(); }));
        }
        EXPECT_TRUE(tab.IsRestricted());
        EXPECT_EQ(0x400007F0u, tab.GetDownloadControl());
        EXPECT_EQ(0x400007F0, fake->DownloadFlags());
        // The item page comes back by Refresh as restricted as before.
        // A reload tells no DocumentComplete: its load is over once the control is ready again.
        tab.GetWebBrowser()->Refresh();
        EXPECT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Contains(L"ready state complete"); }));
        EXPECT_TRUE(Settle(fake));
        EXPECT_TRUE(tab.IsRestricted());
        EXPECT_EQ(0x400007F0, fake->DownloadFlags());
        tab.DestroyWindow();
        testkit::PumpPending();
    }
    // A web page that arrives lifts them.
    CFakeWebBrowser* fake = Open();
    ASSERT_TRUE(fake != nullptr);
    m_page.SetItemPageUrl(kItemPath);
    ASSERT_TRUE(Go(fake, kItemPath));
    ASSERT_TRUE(m_page.IsRestricted());
    ASSERT_TRUE(Go(fake, server.Url("/page").c_str()));
    EXPECT_FALSE(m_page.IsRestricted());
    EXPECT_EQ(0x40000470u, m_page.GetDownloadControl());
}

TEST(IsSamePageTest, FileUrlsAreComparedByTheirPaths)
{
    // Letter case is ignored, and in a file URL the slashes are turned and escapes decoded:
    // a%20b.html is the file "a b.html". A missing or empty URL matches nothing, not even an empty
    // path.
    struct { const wchar_t* url; const wchar_t* path; bool same; } cases[] = {
        {L"C:\\Feeds\\a.html", L"c:\\feeds\\A.HTML", true},
        {L"file:///C:/Feeds/a.html", L"C:\\Feeds\\a.html", true},
        {L"FILE:///c:/FEEDS/A.html", L"C:\\Feeds\\a.html", true},
        {L"file:///C:/Feeds/a%20b.html", L"C:\\Feeds\\a b.html", true},
        {L"file:///C:/Feeds/b.html", L"C:\\Feeds\\a.html", false},
        {L"http://x.test/a.html", L"C:\\Feeds\\a.html", false},
        {NULL, L"C:\\Feeds\\a.html", false},
        {L"", L"", false},
    };
    for (auto& c : cases) EXPECT_EQ(c.same, IsSamePage(c.url, c.path)) << (c.url ? c.url : L"<null>");
}

// Global because a window procedure gets no pointer to the test.
std::wstring g_menuTexts;

LRESULT CALLBACK MenuWatch(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WNDPROC old = reinterpret_cast<WNDPROC>(::GetPropW(hWnd, L"BrowserTabPageTest.old"));
    // Comes after the page has filled the menu and before it is shown. The keys are posted, so
    // they lie in the queue until the menu's own loop fetches them: the first Down selects the
    // first item, the second Down the next, Return picks it.
    if (msg == WM_INITMENUPOPUP)
    {
        HMENU menu = reinterpret_cast<HMENU>(wParam);
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
        {
            wchar_t text[256] = L"";
            ::GetMenuStringW(menu, i, text, 256, MF_BYPOSITION);
            g_menuTexts += std::to_wstring(::GetMenuItemID(menu, i)) + L":" + text + L"|";
        }
        // Pick the second item.
        ::PostMessageW(hWnd, WM_KEYDOWN, VK_DOWN, 0);
        ::PostMessageW(hWnd, WM_KEYDOWN, VK_DOWN, 0);
        ::PostMessageW(hWnd, WM_KEYDOWN, VK_RETURN, 0);
    }
    return ::CallWindowProcW(old, hWnd, msg, wParam, lParam);
}

TEST_F(BrowserTabPageTest, DiscoversAnnouncedFeedsAndRegistersTheChosenOne)
{
    // Fits an address, but not once it is made absolute.
    std::wstring longHref(2070, L'x');
    // Main feed is resolved from the site's root, atom.xml from the page's folder, and the third
    // is absolute already; rel and type are matched in any letter case. The stylesheet, the
    // text/html alternate and the link without href are passed over. So are both long ones: the
    // first has 2070 characters and grows to 2092 with the page's folder in front.
    testkit::CFakeFixtures::Register(
        kFeedsPage,
        L"<head>"
        L"<link rel=alternate type='application/rss+xml' title='Main feed' href='/rss.xml'>"
        L"<link rel=ALTERNATE type='Application/Atom+XML' href='atom.xml'>"
        L"<link rel=alternate type='application/rss+xml' href='http://other.test/x.rdf'>"
        L"<link rel=stylesheet type='text/css' href='a.css'>"
        L"<link rel=alternate type='text/html' href='m.html'>"
        L"<link rel=alternate type='application/rss+xml' title='No address'>"
        L"<link rel=alternate type='application/rss+xml' title='Too long' href='" + longHref + L"'>"
        L"<link rel=alternate type='application/rss+xml' title='Longer than a URL' href='" + std::wstring(3000, L'y') +
        L"'>"
        L"</head><body><a href='/x'>x</a></body>");
    CFakeWebBrowser* fake = Open();
    ASSERT_TRUE(fake != nullptr);
    m_frame.indicators.clear();
    ASSERT_TRUE(Go(fake, kFeedsPage));
    // In document order. A feed without a title gets a label by its type, one for Atom and one for
    // RSS.
    std::vector<std::pair<CString, CString>> expected = {
        {L"Main feed", L"http://feeds.test/rss.xml"},
        {L"ATOMフィード", L"http://feeds.test/dir/atom.xml"},
        {L"RSSフィード", L"http://other.test/x.rdf"},
    };
    // Text for the failure message: each address is cut to 80 characters and followed by its real
    // length, so that an overlong one stays readable.
    std::wstring found;
    for (auto& f : m_page.GetFeeds())
        found += std::wstring(f.first) + L" " + std::wstring(f.second).substr(0, 80) + L" (" +
                 std::to_wstring(f.second.GetLength()) + L")\n";
    ASSERT_EQ(expected.size(), m_page.GetFeeds().size()) << testing::PrintToString(found);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_STREQ(expected[i].first, m_page.GetFeeds()[i].first);
        EXPECT_STREQ(expected[i].second, m_page.GetFeeds()[i].second);
    }
    EXPECT_TRUE(m_page.HasFeeds());
    ASSERT_FALSE(m_frame.indicators.empty());
    EXPECT_TRUE(m_frame.indicators.back());

    // The menu offers each feed; the pick goes to the site tree.
    WNDPROC old = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(m_page, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MenuWatch)));
    ::SetPropW(m_page, L"BrowserTabPageTest.old", reinterpret_cast<HANDLE>(old));
    g_menuTexts.clear();
    // Returns when the menu has closed, so the subclass is needed just for this call. The old
    // procedure goes back in before the property is removed, as MenuWatch would find none without
    // it.
    m_page.ShowFeedMenu(50, 50, TRUE);
    ::SetWindowLongPtrW(m_page, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    ::RemovePropW(m_page, L"BrowserTabPageTest.old");
    // The ids count from 1. Two Downs and Return choose id 2, which is entry 1 of the list, the
    // Atom feed, and the tree is sent that one address.
    EXPECT_EQ(L"1:\"Main feed\"を登録します|2:\"ATOMフィード\"を登録します|3:\"RSSフィード\"を登録します|", g_menuTexts);
    EXPECT_EQ(std::vector<std::wstring>{L"http://feeds.test/dir/atom.xml"}, m_tree.registered);

    // A page without feeds empties the list and clears the indicator.
    ASSERT_TRUE(Go(fake, kWeb));
    EXPECT_FALSE(m_page.HasFeeds());
    EXPECT_FALSE(m_frame.indicators.back());
}

TEST_F(BrowserTabPageTest, TheBrowsersMenuShowsOnWebPagesOnly)
{
    testkit::CFakeFixtures::Register(L"file:///C:/Feeds/Temp/item.html", L"<body>item</body>");
    CFakeWebBrowser* fake = Open();
    ASSERT_TRUE(fake != nullptr);
    CComPtr<IDocHostUIHandler> handler;
    CAxWindow host(m_page.GetHostWindow());
    // QueryHost gives the interface of the object hosting the control, the one the control asks
    // before it shows a menu. S_FALSE lets it show its own; S_OK says the host has dealt with it,
    // and no menu of the control appears.
    ASSERT_EQ(S_OK, host.QueryHost(IID_IDocHostUIHandler, (void**)&handler));
    POINT pt = {5, 5};
    struct { const wchar_t* url; HRESULT answer; } cases[] = {
        {kWeb, S_FALSE}, {L"file:///C:/Feeds/Temp/item.html", S_OK}};
    for (auto& c : cases)
    {
        ASSERT_TRUE(Go(fake, c.url));
        EXPECT_EQ(c.answer, handler->ShowContextMenu(0, &pt, NULL, NULL)) << c.url;
    }
}

namespace {

// The thread's Ctrl key held down, as the keyboard would have it, while this lives.
class CtrlHeld
{
public:
    // SetKeyboardState changes the key table of the calling thread alone. Bit 0x80 marks a key as
    // down. The other keys are copied over unchanged, and a false argument releases Ctrl, so the
    // row does not depend on the real keyboard.
    explicit CtrlHeld(bool held)
    {
        ::GetKeyboardState(m_before);
        BYTE keys[256];
        memcpy(keys, m_before, sizeof keys);
        keys[VK_CONTROL] = keys[VK_LCONTROL] = held ? 0x80 : 0;
        ::SetKeyboardState(keys);
    }
    ~CtrlHeld() { ::SetKeyboardState(m_before); }

private:
    BYTE m_before[256];
};

} // namespace

// Every reload key in the document reloads through the page, never by the control alone: pressed
// while a link from the item page loads, it halts the link and the item page reloads restricted.
TEST_F(BrowserTabPageTest, EveryReloadKeyReloadsTheItemPageRestricted)
{
    const struct
    {
        const char* name;
        WPARAM key;
        bool ctrl;
        const wchar_t* reload;  // the control's call
    } rows[] = {
        {"F5", VK_F5, false, L"IWebBrowser2.Refresh"},
        {"Ctrl+F5", VK_F5, true, L"IWebBrowser2.Refresh2 3"},
        {"Ctrl+R", 'R', true, L"IWebBrowser2.Refresh"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        CBrowserTabPage tab;
        CFakeWebBrowser* fake = Open(tab);
        ASSERT_TRUE(fake != nullptr);
        tab.SetItemPageUrl(kItemPath);
        CComVariant item(kItemPath);
        tab.GetWebBrowser()->Navigate2(&item, NULL, NULL, NULL, NULL);
        ASSERT_TRUE(testkit::PumpUntil([&] { return !fake->m_log->Matching(L"event:DocumentComplete").empty(); }));
        ASSERT_TRUE(Settle(fake));
        ASSERT_TRUE(tab.IsRestricted());
        ASSERT_FALSE(fake->LoadedDocuments().empty());
        // Taken from the fake's record, so that the comparison after the reload does not depend on
        // how it writes the path.
        const std::wstring itemUrl = fake->LoadedDocuments().back().url;
        // The link's navigation has begun, nothing of it has come.
        fake->SetPaused(true);
        CComVariant web(kWeb);
        tab.GetWebBrowser()->Navigate2(&web, NULL, NULL, NULL, NULL);
        // Lifted within Navigate2, before anything of the new page has arrived. This is the moment
        // the test is about: a reload by the control alone would now run the item page with the
        // lifted flags.
        ASSERT_FALSE(tab.IsRestricted()) << "the link lifted the restrictions";
        fake->m_log->Clear();
        {
            // The inner block ends before the pumping, so Ctrl is down for this one key. The key
            // is sent, not posted, and has been handled when the call returns.
            CtrlHeld ctrl(row.ctrl);
            ::SendMessageW(tab.GetDocumentWindow(), WM_KEYDOWN, row.key, 1);
        }
        EXPECT_EQ(1u, fake->m_log->Matching(row.reload).size());
        EXPECT_TRUE(fake->m_log->Matching(L"IOleInPlaceActiveObject.TranslateAccelerator").empty())
            << "the control did not take the key itself";
        // Checked while the fake is still paused: the restriction comes before the reload.
        EXPECT_TRUE(tab.IsRestricted());
        fake->SetPaused(false);
        ASSERT_TRUE(Settle(fake));
        ASSERT_FALSE(fake->LoadedDocuments().empty());
        const CFakeWebBrowser::LoadedDocument last = fake->LoadedDocuments().back();
        EXPECT_EQ(itemUrl, last.url) << "the item page was reloaded";
        // All three bits have to be in the flags the document was loaded with: 0x400007F0 masked
        // gives 0x380, 0x40000470 gives 0.
        EXPECT_EQ(0x380, last.flags & 0x380) << "and ran restricted";
        tab.DestroyWindow();
        testkit::PumpPending();
    }
}

TEST_F(BrowserTabPageTest, KeysInTheDocumentGoToTheBrowserFirst)
{
    CFakeWebBrowser* fake = Open();
    ASSERT_TRUE(fake != nullptr);
    HWND doc = m_page.GetDocumentWindow();
    ASSERT_TRUE(doc != NULL);
    // The rows build on one another: Ctrl goes down in the first and counts as down until its own
    // release in the fourth. Key presses and the release of Escape are offered to the control and
    // then kept from the document; the releases of A and Ctrl go straight to the document.
    struct { UINT msg; WPARAM key; bool translated; bool reachesDocument; bool ctrlAfter; } cases[] = {
        {WM_KEYDOWN, VK_CONTROL, true, false, true},
        {WM_KEYDOWN, 'A', true, false, true},
        {WM_KEYUP, 'A', false, true, true},
        {WM_KEYUP, VK_CONTROL, false, true, false},
        {WM_KEYUP, VK_ESCAPE, true, false, false},
        {WM_KEYDOWN, VK_ESCAPE, true, false, false},
    };
    for (auto& c : cases)
    {
        fake->m_log->Clear();
        const size_t seen = fake->ServerMessages().size();
        LRESULT result = ::SendMessageW(doc, c.msg, c.key, 1);
        const std::wstring translate = L"IOleInPlaceActiveObject.TranslateAccelerator " + std::to_wstring(c.msg) +
                                       L" " + std::to_wstring(c.key);
        EXPECT_EQ(c.translated, fake->m_log->Contains(translate)) << c.msg << " " << c.key;
        bool reached = false;
        for (size_t i = seen; i < fake->ServerMessages().size(); ++i) reached |= fake->ServerMessages()[i] == c.msg;
        EXPECT_EQ(c.reachesDocument, reached) << c.msg << " " << c.key;
        EXPECT_EQ(c.ctrlAfter, m_page.IsCtrlDown()) << c.msg << " " << c.key;
        if (c.translated) {
            EXPECT_EQ(-1, result);  // the fake's host takes no key
        }
    }
    m_page.ClearCtrlDown();
    EXPECT_FALSE(m_page.IsCtrlDown());

    // Losing the focus, in the document or the page, takes the control's UI down; the message
    // still reaches the window.
    for (HWND target : {doc, m_page.m_hWnd})
    {
        fake->m_log->Clear();
        const size_t seen = fake->ServerMessages().size();
        ::SendMessageW(target, WM_KILLFOCUS, 0, 0);
        EXPECT_TRUE(fake->m_log->Contains(L"IOleInPlaceObject.UIDeactivate"));
        if (target == doc) {
            // The first message that arrived since must be the WM_KILLFOCUS. If none did, 0 is
            // compared instead of reading behind the end of the list.
            EXPECT_EQ(WM_KILLFOCUS, fake->ServerMessages().size() > seen ? fake->ServerMessages()[seen] : 0u);
        }
    }
}

TEST_F(BrowserTabPageTest, TheWheelGoesToTheWindowUnderTheCursor)
{
    CFakeWebBrowser* fake = Open();
    ASSERT_TRUE(fake != nullptr);
    HWND doc = m_page.GetDocumentWindow();
    CRect rc;
    ::GetWindowRect(doc, &rc);
    // WM_MOUSEWHEEL carries screen coordinates, hence the window rectangle and not the client
    // area.
    const LPARAM inside = MAKELPARAM(rc.left + 10, rc.top + 10);
    const LPARAM outside = MAKELPARAM(rc.right + 50, rc.bottom + 50);
    auto wheelsAtDocument = [&] {
        size_t n = 0;
        for (UINT m : fake->ServerMessages()) n += m == WM_MOUSEWHEEL;
        return n;
    };
    // Sent to the page, the wheel goes to the document if the cursor is over it and nowhere
    // otherwise. Sent to the document, it stays there or, with the cursor outside, goes to the
    // frame. The host window passes nothing on.
    struct { HWND (*target)(CBrowserTabPage&); LPARAM at; size_t toDocument; size_t toFrame; } cases[] = {
        {[](CBrowserTabPage& p) { return p.m_hWnd; }, inside, 1, 0},
        {[](CBrowserTabPage& p) { return p.m_hWnd; }, outside, 0, 0},
        {[](CBrowserTabPage& p) { return p.GetDocumentWindow(); }, inside, 1, 0},
        {[](CBrowserTabPage& p) { return p.GetDocumentWindow(); }, outside, 0, 1},
        {[](CBrowserTabPage& p) { return p.GetHostWindow(); }, inside, 0, 0},
    };
    for (auto& c : cases)
    {
        const size_t docBefore = wheelsAtDocument();
        m_frame.wheels.clear();
        ::SendMessageW(c.target(m_page), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), c.at);
        // The page may pass the message on by posting it, so the queue is emptied before counting.
        testkit::PumpPending();
        EXPECT_EQ(c.toDocument, wheelsAtDocument() - docBefore);
        EXPECT_EQ(c.toFrame, m_frame.wheels.size());
        if (!m_frame.wheels.empty()) {
            EXPECT_EQ(c.at, m_frame.wheels[0]);
        }
    }
}

TEST_F(BrowserTabPageTest, ThePageClosesWhenItsBrowserWindowGoes)
{
    CFakeWebBrowser* fake = Open();
    ASSERT_TRUE(fake != nullptr);
    ASSERT_TRUE(::IsWindow(fake->ShellEmbedding()));
    // Another child of the host going changes nothing.
    HWND other = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 1, 1, m_page.GetHostWindow(), NULL, NULL, NULL);
    ::DestroyWindow(other);
    // A child window reports its end to its parent by WM_PARENTNOTIFY whichever child it is, so
    // such a message alone must not close the page.
    EXPECT_TRUE(m_page.IsWindow());
    ::DestroyWindow(fake->ShellEmbedding());
    // The page may close itself by a posted message, after its control's window is fully gone, so
    // the queue is emptied before the check.
    testkit::PumpPending();
    EXPECT_FALSE(m_page.IsWindow());
}

} // namespace
