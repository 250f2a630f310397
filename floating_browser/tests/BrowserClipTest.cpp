// The clip of a floating window over fake pages: the zoom and what it rescales, the tag tree of a
// point and the clip found again from it, the scroll position as the fallback, and the control
// fitted to the page.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <objidl.h>
#include <propidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <atomic>

#include "BrowserListFile.h"
#include "FakeBrowserHook.h"
#include "FakeCallLog.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"
#include "PivletTestSupport.h"
#include "StartedPivletTest.h"
#include "TempFolder.h"

using namespace pivlettest;

namespace {

// Message sent straight to the floating window, with zero parameters, to have the control fitted
// again. SendMessage returns after the window has handled it, so the host's rectangle can be read
// on the next line.
const UINT kFitControl = 0x1402;

// Has the shape of a child window enumeration callback: the match is stored through p, and FALSE
// would stop an enumeration. HostOf calls it directly, ignores the return value and looks at the
// stored handle.
BOOL CALLBACK FindHost(HWND hwnd, LPARAM p)
{
    // Eight characters are compared, so this is a prefix test: ATL puts version digits behind
    // "AtlAxWin" in the names of its host classes, and a full comparison would miss them.
    WCHAR cls[64];
    if (GetClassNameW(hwnd, cls, 64) && wcsncmp(cls, L"AtlAxWin", 8) == 0) {
        *reinterpret_cast<HWND*>(p) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The control's host window, a direct child of the floating window.
HWND HostOf(HWND hwnd)
{
    // Walks the siblings of the first child and does not descend, so a window nested deeper is not
    // taken for the host. The walk ends at the first match; NULL means there is none.
    HWND host = NULL;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != NULL && host == NULL; child = GetWindow(child, GW_HWNDNEXT))
        FindHost(child, (LPARAM)&host);
    return host;
}

// The host's rectangle in client coordinates of the floating window, so a control shifted upwards
// has a negative top. Without a host the rectangle stays all zero, which fails the size checks
// that use it.
RECT HostRect(HWND hwnd)
{
    RECT rc = {};
    const HWND host = HostOf(hwnd);
    if (host != NULL) {
        GetWindowRect(host, &rc);
        // A RECT is passed as its two corner points, hence the count of 2; NULL as the source
        // means screen coordinates.
        MapWindowPoints(NULL, hwnd, (POINT*)&rc, 2);
    }
    return rc;
}

// A page 1024 x 2000 seen through 300 x 200; a paragraph deep inside a div with an id.
const wchar_t kBody[] = L"<body><div fake-rect=\"0,0,1024,500\" fake-offset=\"0,0\">text<p>one</p>"
                        L"<div id=\"main\" fake-rect=\"10,100,500,400\" fake-offset=\"10,100\">"
                        L"<p fake-rect=\"10,300,500,350\" fake-offset=\"0,200\">x</p></div></div></body>";

// Controls made while it lives keep the report that ends a load back until it is released.
class LoadEndsHeld
{
public:
    // The switch is static and is set back to false whatever it was before, so two of these must
    // not overlap. It has to exist before the window is opened, because it acts on controls made
    // from then on.
    LoadEndsHeld() { testkit::CFakeWebBrowser::HoldLoadEnds(true); }
    ~LoadEndsHeld() { testkit::CFakeWebBrowser::HoldLoadEnds(false); }
};

// Starts the pivlet and registers the pages shared by the tests. The pages carry their own scroll
// and client sizes, so the expected positions can be worked out by hand instead of depending on a
// real layout.
class BrowserClipTest : public StartedPivletTest
{
protected:
    void SetUp() override
    {
        StartPivlet();
        // A fatal assertion inside StartPivlet leaves only that function. Without this check the
        // setup would go on with a pivlet that did not start.
        if (HasFatalFailure())
            return;
        testkit::CFakeFixtures::Register(L"http://standards.test/",
                                         std::wstring(L"<!DOCTYPE html><html fake-scroll=\"0,0,1024,2000\" "
                                                      L"fake-client=\"0,0,300,200\">") + kBody + L"</html>");
        // Without a doctype the body is the scrolling element, so the sizes sit there and not on
        // the html tag. kBody + 6 skips the six characters of "<body>", which the tag with
        // attributes replaces.
        testkit::CFakeFixtures::Register(L"http://quirks.test/",
                                         std::wstring(L"<html>") +
                                             L"<body fake-scroll=\"0,0,1024,2000\" fake-client=\"0,0,300,200\">" +
                                             (kBody + 6) + L"</html>");
        // The scroll height is 0 here, for the case where the control's height cannot be taken
        // from the page.
        testkit::CFakeFixtures::Register(L"http://flat.test/",
                                         L"<!DOCTYPE html><html fake-scroll=\"0,0,800,0\"><body><p>x</p></body></html>");
    }
    // The default rectangle is 300 x 200, the same as the client size the fake pages report. The
    // fake comes back as a plain pointer beside the window, and the tests read its call log
    // through it.
    CComPtr<IBrowserWnd> Open(const wchar_t* url, testkit::CFakeWebBrowser** fake, RECT rc = { 100, 100, 400, 300 })
    {
        return OpenOnPage(url, fake, rc);
    }

};

} // namespace

TEST_F(BrowserClipTest, ZoomRescalesAStandardsClipAndTheWindowAndRefusesWhatIsOutOfRange)
{
    // Both pages start from the clip (200, 100). At 150 percent the standards page is expected at
    // 200 * 150 / 100 = 300 and 100 * 150 / 100 = 150, while the quirks page keeps its numbers.
    const struct { const wchar_t* url; POINT zoomed; } pages[] = {
        { L"http://standards.test/", { 300, 150 } },
        { L"http://quirks.test/", { 200, 100 } },
    };
    // The end of each load is held back: a window handed over before its load had ended takes it
    // inside the count below, where it applies the zoom once more.
    const LoadEndsHeld held;
    for (const auto& page : pages) {
        SCOPED_TRACE(page.url);
        testkit::CFakeWebBrowser* fake = nullptr;
        CComPtr<IBrowserWnd> window = Open(page.url, &fake);
        ASSERT_TRUE(window && fake);
        const HWND hwnd = WindowOf(window);
        RECT before;
        GetWindowRect(hwnd, &before);
        // A clip away from the origin is set before the zoom; at (0, 0) rescaled and untouched
        // positions would look the same.
        POINT pt = { 200, 100 };
        ASSERT_EQ(S_OK, window->put_ScrollPos(pt));
        ASSERT_EQ(S_OK, window->put_Zoom(150));
        short zoom = 0;
        window->get_Zoom(&zoom);
        EXPECT_EQ(150, zoom);
        EXPECT_EQ(page.zoomed.x, ScrollPos(window).x);
        EXPECT_EQ(page.zoomed.y, ScrollPos(window).y);
        EXPECT_TRUE(fake->m_log->Contains(L"IHTMLStyle3.put_zoom BODY 150%"));
        // The window grows with the page.
        RECT after;
        GetWindowRect(hwnd, &after);
        EXPECT_EQ(before.left, after.left);
        // The growth is measured from the size before the zoom, with the left edge fixed: a window
        // 300 wide becomes 300 * 150 / 100 = 450, and one 200 high becomes 300.
        EXPECT_EQ((before.right - before.left) * 150 / 100, after.right - after.left);
        EXPECT_EQ((before.bottom - before.top) * 150 / 100, after.bottom - after.top);
        // Refused values leave everything and apply the current zoom again.
        for (short refused : { (short)5, (short)9, (short)201, (short)250 }) {
            // The count is read before the held end of the load is let go. A zoom applied by that
            // event would be added to the one from put_Zoom, and the expected writes + 1 would
            // fail.
            const size_t writes = fake->m_log->Matching(L"IHTMLStyle3.put_zoom").size();
            fake->ReleaseLoadEnd();
            EXPECT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Handled(L"event:ProgressChange 0 0"); }, 20000));
            // A refused value still returns S_OK, so the result code does not tell a caller about
            // the refusal; get_Zoom does. 9 and 201 lie directly outside the accepted range of 10
            // to 200.
            EXPECT_EQ(S_OK, window->put_Zoom(refused));
            window->get_Zoom(&zoom);
            EXPECT_EQ(150, zoom) << refused;
            EXPECT_EQ(page.zoomed.x, ScrollPos(window).x);
            EXPECT_EQ(writes + 1, fake->m_log->Matching(L"IHTMLStyle3.put_zoom").size());
            EXPECT_EQ(L"IHTMLStyle3.put_zoom BODY 150%", fake->m_log->Matching(L"IHTMLStyle3.put_zoom").back());
        }
        RECT unchanged;
        GetWindowRect(hwnd, &unchanged);
        EXPECT_TRUE(EqualRect(&after, &unchanged));
        // The limits themselves are taken; without ZoomSyncWnd the window keeps its size.
        window->put_Option(BWOPT_ZOOMSYNCWND, VARIANT_FALSE);
        for (short accepted : { (short)10, (short)200 }) {
            EXPECT_EQ(S_OK, window->put_Zoom(accepted));
            window->get_Zoom(&zoom);
            EXPECT_EQ(accepted, zoom);
        }
        // The rectangle is still the one reached at 150 percent, although the zoom has since gone
        // to both limits.
        GetWindowRect(hwnd, &unchanged);
        EXPECT_TRUE(EqualRect(&after, &unchanged));
        window->Destroy();
    }
}

TEST_F(BrowserClipTest, TheTagTreeOfAPointFindsTheClipAgain)
{
    // Created but never opened with Create, so there is no page to ask. The missing tree is
    // nevertheless reported as E_INVALIDARG and not as E_HANDLE.
    CComPtr<IBrowserWnd> closed;
    m_pivlet->CreateBrowserWindow(CComBSTR(L""), CComBSTR(L"http://standards.test/"), &closed);
    CComBSTR tree;
    // The point lies in the inner paragraph, 10 to 500 across and 300 to 350 down, and so also in
    // the div "main" and the outer div.
    POINT at = { 20, 320 };
    EXPECT_EQ(E_HANDLE, closed->GetPositionTagTree(at, &tree));
    EXPECT_EQ(E_INVALIDARG, closed->SetScrollIntoTagTree(NULL, VARIANT_TRUE));

    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(L"http://standards.test/", &fake);
    ASSERT_TRUE(window && fake);
    const HWND hwnd = WindowOf(window);
    // Without the root; text nodes are not counted; the id is part of its element's component.
    ASSERT_EQ(S_OK, window->GetPositionTagTree(at, &tree));
    // Each component is the tag, the index among the element siblings and, if there is one, the
    // id. "main" has index 1 because the paragraph "one" comes before it and the bare text does
    // not count; BODY is 1 because the head comes first.
    EXPECT_STREQ(L"BODY,1/DIV,0/DIV,1,main/P,0/", tree);
    // Taking the address of a CComBSTR does not free what it holds, so the string is released
    // before the next call writes a new one.
    tree.Empty();
    // Outside all the rectangles of the page. This is not an error: the call succeeds and the tree
    // is empty.
    POINT nowhere = { 2000, 3000 };
    EXPECT_EQ(S_OK, window->GetPositionTagTree(nowhere, &tree));
    EXPECT_EQ(0u, tree.Length());

    // The paragraph's offset is the clip: the document scrolls there, the control stays put.
    const struct { const wchar_t* tree; bool found; } paths[] = {
        { L"BODY,1/DIV,0/DIV,1,main/P,0/", true },
        { L"HTML,0/BODY,1/DIV,0/DIV,1,other/P,0/", true },   // the id plays no part
        { L"DIV,0/DIV,1/P,0", true },
        { L"BODY,1/DIV,0/DIV,1,main/SPAN,0/", false },        // another tag
        { L"BODY,1/DIV,0/DIV,2,main/P,0/", false },           // another place
        { L"BODY,1/DIV,0/DIV,1,main/P,7/", false },           // past the last child
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.tree);
        // Each path starts from the same known clip, so one that is not found shows as (0, 40)
        // left alone. A found one gives the sum of the offsets: 0 + 10 + 0 = 10 across and 0 + 100
        // + 200 = 300 down.
        POINT start = { 0, 40 };
        window->put_ScrollPos(start);
        // VARIANT_TRUE asks for the scroll at once. S_OK is expected for paths that match nothing
        // too, so the position has to be read to learn whether the element was found.
        ASSERT_EQ(S_OK, window->SetScrollIntoTagTree(CComBSTR(path.tree), VARIANT_TRUE));
        const POINT pos = ScrollPos(window);
        EXPECT_EQ(path.found ? 10 : 0, pos.x);
        EXPECT_EQ(path.found ? 300 : 40, pos.y);
        EXPECT_EQ(path.found ? L"IHTMLElement2.put_scrollTop HTML 300" : L"IHTMLElement2.put_scrollTop HTML 40",
                  fake->m_log->Matching(L"IHTMLElement2.put_scrollTop").back());
        // The page's load restores the clip the same way: a lost element falls back on ScrollPos.
        POINT other = { 0, 60 };
        {
            // Stored without moving anything, then the load comes.
            window->SetScrollIntoTagTree(CComBSTR(path.tree), VARIANT_FALSE);
        }
        // Set after the tree was stored, and it must not discard it: when the element is found the
        // load still goes to 300, and 60 is used only when it is not.
        window->put_ScrollPos(other);
        // Sent and not posted, so the restore has been carried out by the time the log is read.
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(4097, 1), 0);
        EXPECT_EQ(path.found ? L"IHTMLElement2.put_scrollTop HTML 300" : L"IHTMLElement2.put_scrollTop HTML 60",
                  fake->m_log->Matching(L"IHTMLElement2.put_scrollTop").back());
    }
    // A clip below the page's end: the document scrolls as far as it can, the control moves the rest.
    POINT deep = { 0, 1900 };
    window->SetScrollIntoTagTree(CComBSTR(L""), VARIANT_FALSE);
    window->put_ScrollPos(deep);
    EXPECT_EQ(L"IHTMLElement2.put_scrollTop HTML 1900", fake->m_log->Matching(L"IHTMLElement2.put_scrollTop").back());
    // The page is 2000 high and the window shows 200, so the document can scroll to 1800 at most.
    // The clip at 1900 leaves 100, and the host moves up by that amount. The log holds the 1900
    // that was asked for, not the position reached.
    EXPECT_EQ(-100, HostRect(hwnd).top);
    window->Destroy();
}

TEST_F(BrowserClipTest, TheControlIsFittedToThePage)
{
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(L"http://standards.test/", &fake);
    ASSERT_TRUE(window && fake);
    HWND hwnd = WindowOf(window);
    window->put_InternalWidth(900);   // fits the control
    RECT rc = HostRect(hwnd);
    // The expected height depends on the screen the test runs on: the page's 2000, or the height
    // of a full-screen client area where that is smaller.
    const int full = GetSystemMetrics(SM_CYFULLSCREEN);
    EXPECT_EQ(900, rc.right - rc.left);
    EXPECT_EQ(2000 < full ? 2000 : full, rc.bottom - rc.top);
    window->Destroy();

    // A page that reports no height: the clip's top plus the window's height.
    window = Open(L"http://flat.test/", &fake);
    ASSERT_TRUE(window && fake);
    hwnd = WindowOf(window);
    POINT pt = { 0, 30 };
    // The clip is set first because the height for this page is derived from it; the fit is then
    // asked for explicitly with the message.
    window->put_ScrollPos(pt);
    SendMessageW(hwnd, kFitControl, 0, 0);
    RECT client;
    GetClientRect(hwnd, &client);
    rc = HostRect(hwnd);
    // The page reports a width of 800, yet the control is expected at 1024. The 900 set above
    // belonged to the first window and does not carry over to this one.
    EXPECT_EQ(1024, rc.right - rc.left);
    // With a client area 200 high this is 30 + 200 = 230, just enough for the control to reach the
    // bottom of the window once it is shifted up by the clip.
    EXPECT_EQ(30 + client.bottom, rc.bottom - rc.top);
    window->Destroy();
}

namespace {

// Counts log entries by how they begin, so a bare method name covers its calls with whatever
// arguments.
size_t Count(testkit::CFakeWebBrowser* fake, const std::wstring& prefix)
{
    return fake->m_log->Matching(prefix).size();
}

// A byte array of post data.
CComVariant PostData(const char* text)
{
    // The terminating zero is not part of the data: "a=1" gives three bytes.
    const ULONG n = (ULONG)strlen(text);
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, n);
    void* p = NULL;
    SafeArrayAccessData(psa, &p);
    memcpy(p, text, n);
    // The access lock has to go before the array is handed on, because an array that is still
    // locked cannot be destroyed.
    SafeArrayUnaccessData(psa);
    CComVariant v;
    // The fields are set directly on an empty variant, which thereby takes ownership of the array
    // without copying it; clearing the variant destroys the array.
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = psa;
    return v;
}

} // namespace

TEST_F(BrowserClipTest, AddressAndTextReachTheControlOnlyWhenTheyChange)
{
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(L"http://standards.test/", &fake);
    ASSERT_TRUE(window && fake);
    // Opening the window has already navigated, so the checks compare with this count and not with
    // zero.
    const size_t navigations = Count(fake, L"IWebBrowser2.Navigate2");
    EXPECT_EQ(S_OK, window->put_URL(CComBSTR(L"http://standards.test/")));
    EXPECT_EQ(S_OK, window->put_HTMLSource(CComBSTR(L"")));
    EXPECT_EQ(navigations, Count(fake, L"IWebBrowser2.Navigate2"));
    EXPECT_EQ(0u, Count(fake, L"IPersistStreamInit.Load"));

    // A text is the page, in UTF-8 behind its mark; the same text again changes nothing.
    EXPECT_EQ(S_OK, window->put_HTMLSource(CComBSTR(L"<p>\u00e9</p>")));
    // The whole list is compared, so a second load would fail as well. The one accented character
    // of the text arrives as the two bytes C3A9 between the tags.
    EXPECT_EQ((std::vector<std::wstring>{ L"IPersistStreamInit.Load EFBBBF3C703EC3A93C2F703E" }),
              fake->m_log->Matching(L"IPersistStreamInit.Load"));
    EXPECT_TRUE(fake->m_log->Contains(L"IPersistStreamInit.InitNew"));
    EXPECT_EQ(S_OK, window->put_HTMLSource(CComBSTR(L"<p>\u00e9</p>")));
    EXPECT_EQ(1u, Count(fake, L"IPersistStreamInit.Load"));
    // An empty text shows a blank page, whatever the address.
    EXPECT_EQ(S_OK, window->put_HTMLSource(CComBSTR(L"")));
    // The log entry goes on after the address. 34 is the length of the method name, a space and
    // "about:blank" (22 + 1 + 11); the 42 below is worked out the same way for its address (22 + 1
    // + 19).
    EXPECT_EQ(L"IWebBrowser2.Navigate2 about:blank", fake->m_log->Matching(L"IWebBrowser2.Navigate2").back().substr(0, 34));
    // Another address is navigated to.
    EXPECT_EQ(S_OK, window->put_URL(CComBSTR(L"http://quirks.test/")));
    EXPECT_EQ(L"IWebBrowser2.Navigate2 http://quirks.test/",
              fake->m_log->Matching(L"IWebBrowser2.Navigate2").back().substr(0, 42));
    window->Destroy();
}

namespace {

// The reload timer's ticks the watched window takes from its queue, and the markers posted to it.
const WPARAM kSuspendedMarker = 0xC11B;
// Atomic because the hook runs on the thread that owns the window, while the test polls the
// counters from its own.
std::atomic<int> g_suspendedReloadTicks(0);
std::atomic<int> g_suspendedMarkers(0);
// Written before the hook is set and again after it has been removed; the hook procedure itself
// only reads it.
HWND g_suspendedWindow = NULL;
LRESULT CALLBACK WatchReloads(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    // Messages that are merely peeked at also pass through this hook. Counting just the removed
    // ones keeps a single tick from being counted twice.
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->hwnd == g_suspendedWindow) {
        // For WM_TIMER the message's wParam is the timer's id, which separates the reload timer
        // from others of the same window.
        if (msg->message == WM_TIMER && msg->wParam == 0x2000)
            ++g_suspendedReloadTicks;
        else if (msg->message == WM_NULL && msg->wParam == kSuspendedMarker)
            ++g_suspendedMarkers;
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

} // namespace

TEST_F(BrowserClipTest, AReloadFitsWhatTheWindowShows)
{
    const HRESULT reloadCommand = 6042;
    // Each row pairs what the window shows with the call a reload must make for it: a page is
    // refreshed, a blank page is navigated to again, and a text is loaded again from the string.
    struct Row
    {
        const char* what;
        const wchar_t* url;
        const wchar_t* html;
        const wchar_t* expected;   // the last call of the control that starts with "IWebBrowser2.", or a load
    } rows[] = {
        { "a page", L"http://standards.test/", L"", L"IWebBrowser2.Refresh2 3" },
        { "a blank page", L"about:blank", L"", L"IWebBrowser2.Navigate2 about:blank" },
        { "a text", L"http://standards.test/", L"<b>t</b>", L"IPersistStreamInit.Load EFBBBF3C623E743C2F623E" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testkit::CFakeWebBrowser* fake = nullptr;
        CComPtr<IBrowserWnd> window = Open(row.url, &fake);
        ASSERT_TRUE(window && fake);
        const HWND hwnd = WindowOf(window);
        if (row.html[0] != 0) {
            // Setting the text loads it once already. That entry is the same as the one expected
            // from the reload, so it is cleared away first.
            window->put_HTMLSource(CComBSTR(row.html));
            fake->m_log->Clear();
        }
        // Marks where the calls of the reload begin; the search below starts there and ignores
        // what opening the page has logged.
        const size_t before = fake->m_log->Matching(L"").size();
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(reloadCommand, 0), 0);
        const std::vector<std::wstring> calls = fake->m_log->Matching(L"");
        bool found = false;
        for (size_t i = before; i < calls.size(); ++i)
            found = found || calls[i].compare(0, wcslen(row.expected), row.expected) == 0;
        EXPECT_TRUE(found) << "expected " << std::string(row.expected, row.expected + wcslen(row.expected));
        // Starts with the other value, so BWREFRESH_USER must have come from the window.
        BWREFRESH reason = BWREFRESH_AUTO;
        window->get_RefreshReason(&reason);
        EXPECT_EQ(BWREFRESH_USER, reason);
        window->Destroy();
    }

    // Suspended: nothing reloads and the reason stays; ten seconds later it is tried again.
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(L"http://standards.test/", &fake);
    ASSERT_TRUE(window && fake);
    const HWND hwnd = WindowOf(window);
    // The window and the counters are set before the hook goes in, so the first message it sees is
    // already judged correctly.
    g_suspendedWindow = hwnd;
    g_suspendedReloadTicks = 0;
    g_suspendedMarkers = 0;
    // The hook is limited to the window's thread. The procedure lies in this process, so no module
    // handle is needed.
    const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, WatchReloads, NULL, GetWindowThreadProcessId(hwnd, NULL));
    ASSERT_TRUE(hook != NULL);
    // Suspended before the timer is started; the other way round, a tick could reload the page
    // before the suspension took effect.
    ASSERT_EQ(S_OK, m_pivlet->put_Suspend(VARIANT_TRUE));
    ASSERT_EQ(S_OK, window->put_ReloadElapseSec(1));
    // The reload's tick has come; once a message posted behind it is taken, it has been handled.
    EXPECT_TRUE(testkit::PumpUntil([&] { return g_suspendedReloadTicks > 0; }, 20000));
    PostMessageW(hwnd, WM_NULL, kSuspendedMarker, 0);
    EXPECT_TRUE(testkit::PumpUntil([&] { return g_suspendedMarkers > 0; }, 20000));
    UnhookWindowsHookEx(hook);
    g_suspendedWindow = NULL;
    EXPECT_EQ(0u, Count(fake, L"IWebBrowser2.Refresh2"));
    BWREFRESH reason = BWREFRESH_AUTO;
    window->get_RefreshReason(&reason);
    EXPECT_EQ(BWREFRESH_USER, reason);
    // The one-second timer is switched off before resuming, so the refresh awaited below comes
    // from the retry and not from an ordinary tick.
    window->put_ReloadElapseSec(0);
    const DWORD resumed = GetTickCount();
    ASSERT_EQ(S_OK, m_pivlet->put_Suspend(VARIANT_FALSE));
    // The limit of 30 seconds leaves room for the ten-second wait before the retry. The reason
    // read afterwards is BWREFRESH_AUTO, since no user asked for this reload.
    EXPECT_TRUE(testkit::PumpUntil([&] { return Count(fake, L"IWebBrowser2.Refresh2") > 0; }, 30000));
    (void)resumed;
    window->get_RefreshReason(&reason);
    EXPECT_EQ(BWREFRESH_AUTO, reason);
    (void)hwnd;
    window->Destroy();
}

TEST_F(BrowserClipTest, LinksStayInTheWindowOnlyWhenTheyMay)
{
    testkit::CFakeFixtures::Register(L"http://other.test/", L"<title>Other</title>");
    // The last two rows go to the same address and differ only in the post data: going to the own
    // page again stays, sending a form to it does not.
    struct Row
    {
        const char* what;
        const wchar_t* address;
        bool internalOpen;
        const wchar_t* target;
        const char* post;
        bool stays;
    } rows[] = {
        { "another page", L"http://other.test/", false, nullptr, nullptr, false },
        { "another page, opened inside", L"http://other.test/", true, nullptr, nullptr, true },
        { "into a named frame", L"http://other.test/", false, L"side", nullptr, true },
        { "the own page again", L"http://standards.test/", false, nullptr, nullptr, true },
        { "a form to the own page", L"http://standards.test/", false, nullptr, "a=1", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        testkit::CFakeWebBrowser* fake = nullptr;
        CComPtr<IBrowserWnd> window = Open(L"http://standards.test/", &fake);
        ASSERT_TRUE(window && fake);
        window->put_Option(BWOPT_INTERNALOPEN, row.internalOpen ? VARIANT_TRUE : VARIANT_FALSE);
        // The control as another thread sees it: the call runs on the window's thread.
        CComPtr<IUnknown> control;
        // The call takes a pointer to a GUID that is not const, so the constant is copied to a
        // local variable.
        GUID iid = IID_IWebBrowser2;
        ASSERT_EQ(S_OK, window->BrowserQueryControl(&iid, &control));
        CComQIPtr<IWebBrowser2> browser(control);
        ASSERT_TRUE(browser != NULL);
        // Opening the window navigated to the page that two of the rows use as their target;
        // without the clearing that entry could be taken for the result of the link.
        fake->m_log->Clear();
        CComVariant empty;
        CComVariant target;
        if (row.target != nullptr)
            target = row.target;
        CComVariant post;
        // Left empty in rows without a form, so the navigation carries no post data.
        if (row.post != nullptr)
            post = PostData(row.post);
        browser->Navigate(CComBSTR(row.address), &empty, &target, &post, &empty);
        // True when the address was navigated to and a navigation went to a new window. The target
        // stands behind the address in the log entry, so it is looked for anywhere in the text.
        const bool blank = fake->m_log->Contains(std::wstring(L"IWebBrowser2.Navigate2 ") + row.address) &&
                           [&] {
                               for (const auto& e : fake->m_log->Matching(L"IWebBrowser2.Navigate2"))
                                   if (e.find(L"target=_BLANK") != std::wstring::npos)
                                       return true;
                               return false;
                           }();
        EXPECT_EQ(!row.stays, blank);
        // The other half of the same rule: a link that must not stay is cancelled in the control
        // and opened outside, and one that stays is not cancelled.
        EXPECT_EQ(!row.stays, fake->m_log->Contains(std::wstring(L"navigation cancelled ") + row.address));
        // Both references to the control are given up before the window is destroyed, so the test
        // does not keep the control alive beyond it.
        browser.Release();
        control.Release();
        window->Destroy();
    }
}

TEST_F(BrowserClipTest, TheEndOfALoadAppliesTheZoomAndRestoresTheClip)
{
    CComPtr<IBrowserWnd> window;
    m_pivlet->CreateBrowserWindow(CComBSTR(L""), CComBSTR(L"http://standards.test/"), &window);
    ASSERT_TRUE(window != NULL);
    // Zoom and clip are set while there is no control yet, so they can only be remembered until
    // the load ends. The clip is set after the zoom and is expected as given: 120, not 120 * 150 /
    // 100 = 180.
    window->put_Zoom(150);
    POINT pt = { 0, 120 };
    window->put_ScrollPos(pt);
    // The control may appear after Create has returned. Waiting for the count to rise makes sure
    // that Last() is the control of this window and not an earlier one.
    const size_t before = m_hook.Browsers().size();
    ASSERT_EQ(S_OK, window->Create());
    ASSERT_TRUE(testkit::PumpUntil([&] { return m_hook.Browsers().size() > before; }, 20000));
    testkit::CFakeWebBrowser* fake = m_hook.Last();
    ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Contains(L"event:ProgressChange 0 0"); }, 20000));
    // The sinks run after the fake has logged the event: their effects are waited for.
    const auto lastScroll = [&] {
        // The wait may ask before anything has been scrolled, and back() on an empty list is
        // undefined, so that case yields an empty string.
        const auto scrolls = fake->m_log->Matching(L"IHTMLElement2.put_scrollTop");
        return scrolls.empty() ? std::wstring() : std::wstring(scrolls.back());
    };
    EXPECT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Contains(L"IHTMLStyle3.put_zoom BODY 150%"); }, 20000));
    EXPECT_TRUE(testkit::PumpUntil([&] { return lastScroll() == L"IHTMLElement2.put_scrollTop HTML 120"; }, 20000))
        << lastScroll().c_str();
    window->Destroy();
}

namespace {

// The fake page's colour at a page point (the fake document's own pattern).
COLORREF PagePixel(LONG x, LONG y)
{
    // The pattern consists of cells 50 pixels wide and high. Page point (160, 80) is in cell (3,
    // 1) and gives 3 * 37 + 20 = 131, 1 * 53 + 40 = 93 and 4 * 11 + 60 = 104. A scroll or tile
    // placed wrongly by a cell thus changes the colour.
    const LONG cx = x / 50;
    const LONG cy = y / 50;
    return RGB((cx * 37 + 20) & 0xFF, (cy * 53 + 40) & 0xFF, ((cx + cy) * 11 + 60) & 0xFF);
}

// Compares channel by channel. The bytes are widened to int before the subtraction, so a negative
// difference reaches abs intact; a tolerance of 0 demands equal colours.
bool Near(COLORREF a, COLORREF b, int tolerance)
{
    return abs(GetRValue(a) - GetRValue(b)) <= tolerance && abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// A memory picture filled with a colour no page cell has.
struct Canvas
{
    HDC dc;
    HBITMAP bmp;
    HGDIOBJ old;
    Canvas(int cx, int cy)
    {
        HDC screen = GetDC(NULL);
        dc = CreateCompatibleDC(screen);
        // Made for the screen and not for the new memory context: that one still holds a one-pixel
        // monochrome bitmap, and a bitmap compatible with it would have no colours.
        bmp = CreateCompatibleBitmap(screen, cx, cy);
        ReleaseDC(NULL, screen);
        old = SelectObject(dc, bmp);
        RECT rc = { 0, 0, cx, cy };
        HBRUSH b = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(dc, &rc, b);
        DeleteObject(b);
    }
    ~Canvas()
    {
        // The first bitmap is selected back before anything is deleted, because a bitmap cannot be
        // deleted while it is selected into a context.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
};

// Takes the picture format as wParam and the path as lParam, and answers with an HRESULT. It is
// sent and not posted, so a path held in a temporary string lives long enough.
const UINT kSaveSnapshot = WM_APP + 0x10D;

} // namespace

TEST_F(BrowserClipTest, TheClipAndTheWholePageArePaintedWhereTheyBelong)
{
    // The document starts at scroll position (30, 40), is 260 x 170 in all and shows 100 x 60.
    // Neither side is a multiple of the view, so the last column and row of tiles are partial.
    testkit::CFakeFixtures::Register(
        L"http://small.test/",
        L"<!DOCTYPE html><html fake-scroll=\"30,40,260,170\" fake-client=\"0,0,100,60\"><body></body></html>");
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(L"http://standards.test/", &fake);
    ASSERT_TRUE(window && fake);
    HWND hwnd = WindowOf(window);
    RECT rcNull = {};
    EXPECT_EQ(E_INVALIDARG, window->DrawWebPage(NULL, &rcNull, VARIANT_FALSE, VARIANT_FALSE));
    HDC screen = GetDC(NULL);
    EXPECT_EQ(E_INVALIDARG, window->DrawWebPage(screen, NULL, VARIANT_FALSE, VARIANT_FALSE));
    ReleaseDC(NULL, screen);

    // The clip as the window shows it, the page scrolled to (100, 50).
    POINT pt = { 100, 50 };
    window->put_ScrollPos(pt);
    RECT client;
    GetClientRect(hwnd, &client);
    {
        Canvas canvas(client.right, client.bottom);
        ASSERT_EQ(S_OK, window->DrawWebPage(canvas.dc, &client, VARIANT_FALSE, VARIANT_FALSE));
        // Picture point (x, y) must show page point (x + 100, y + 50). Two of the points lie just
        // inside opposite corners, so a picture that is shifted or cut short is noticed.
        for (POINT at : { POINT{ 1, 1 }, POINT{ 60, 30 }, POINT{ client.right - 2, client.bottom - 2 } })
            EXPECT_EQ(PagePixel(at.x + 100, at.y + 50), GetPixel(canvas.dc, at.x, at.y)) << at.x << "," << at.y;
    }
    // Stretched into a square: the picture keeps its proportions, centred.
    {
        Canvas canvas(200, 200);
        RECT square = { 0, 0, 200, 200 };
        ASSERT_EQ(S_OK, window->DrawWebPage(canvas.dc, &square, VARIANT_TRUE, VARIANT_FALSE));
        // The scale is a whole percentage, and the smaller one wins so that both sides fit. A
        // client area of 300 x 200 gives min(66, 100) = 66, a picture of 198 x 132, and margins of
        // 1 at the left and 34 at the top.
        const int s = std::min(200 * 100 / client.right, 200 * 100 / client.bottom);
        const int ph = client.bottom * s / 100;
        const int pw = client.right * s / 100;
        const int top = (200 - ph) / 2;
        const int left = (200 - pw) / 2;
        // The samples stay two pixels away from the computed edges, so a rounding difference of
        // one pixel does not matter.
        EXPECT_EQ(RGB(255, 0, 255), GetPixel(canvas.dc, 100, top - 2));
        EXPECT_NE(RGB(255, 0, 255), GetPixel(canvas.dc, 100, top + 2));
        EXPECT_NE(RGB(255, 0, 255), GetPixel(canvas.dc, 100, top + ph - 2));
        EXPECT_EQ(RGB(255, 0, 255), GetPixel(canvas.dc, 100, top + ph + 2));
        // With a margin as narrow as 1 the sample would fall outside the canvas, where GetPixel
        // returns no colour.
        if (left > 2) {
            EXPECT_EQ(RGB(255, 0, 255), GetPixel(canvas.dc, left - 2, 100));
        }
    }
    window->Destroy();

    // The whole page, tile by tile; the last row and column land where the page ends, and the
    // document is left where it was.
    window = Open(L"http://small.test/", &fake);
    ASSERT_TRUE(window && fake);
    POINT at = { 30, 40 };
    window->put_ScrollPos(at);
    Canvas canvas(260, 170);
    RECT page = { 0, 0, 260, 170 };
    ASSERT_EQ(S_OK, window->DrawWebPage(canvas.dc, &page, VARIANT_FALSE, VARIANT_TRUE));
    // (99, 59) and (100, 60) lie on either side of the seam where four tiles meet, and (210, 125)
    // and (255, 165) lie in the partial tile at the far corner.
    for (POINT p : { POINT{ 5, 5 }, POINT{ 120, 70 }, POINT{ 210, 125 }, POINT{ 255, 165 }, POINT{ 99, 59 },
                     POINT{ 100, 60 } })
        EXPECT_EQ(PagePixel(p.x, p.y), GetPixel(canvas.dc, p.x, p.y)) << p.x << "," << p.y;
    // Tiling scrolls the document about; the last writes to each axis must bring back the 30 and
    // 40 set before.
    EXPECT_EQ(L"IHTMLElement2.put_scrollLeft HTML 30", fake->m_log->Matching(L"IHTMLElement2.put_scrollLeft").back());
    EXPECT_EQ(L"IHTMLElement2.put_scrollTop HTML 40", fake->m_log->Matching(L"IHTMLElement2.put_scrollTop").back());
    window->Destroy();
}

TEST_F(BrowserClipTest, SnapshotsAreWrittenAsPngOrJpegAndNotFromAHiddenWindow)
{
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    // GDI+ has to be started before the pictures below are opened, and it is shut down at the end,
    // after all of them are gone.
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token, &input, NULL));
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(L"http://standards.test/", &fake);
    ASSERT_TRUE(window && fake);
    const HWND hwnd = WindowOf(window);
    RECT client;
    GetClientRect(hwnd, &client);
    const struct { const wchar_t* name; int format; const wchar_t* mime; int tolerance; } files[] = {
        { L"clip.png", 0, L"image/png", 0 },
        { L"clip.jpg", 1, L"image/jpeg", 40 },
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.format);
        const std::wstring path = m_folder / f.name;
        ASSERT_EQ(S_OK, (HRESULT)SendMessageW(hwnd, kSaveSnapshot, f.format, (LPARAM)path.c_str()));
        {
            // The block ends the picture's life early: a Bitmap opened from a file keeps the file
            // locked, and it must be destroyed before GDI+ is shut down.
            Gdiplus::Bitmap picture(path.c_str());
            ASSERT_EQ(Gdiplus::Ok, picture.GetLastStatus());
            EXPECT_EQ((UINT)client.right, picture.GetWidth());
            EXPECT_EQ((UINT)client.bottom, picture.GetHeight());
            GUID format;
            picture.GetRawFormat(&format);
            // The raw format is read from the file's content, so a file with the right name but
            // the wrong encoding fails.
            EXPECT_TRUE(IsEqualGUID(f.format == 1 ? Gdiplus::ImageFormatJPEG : Gdiplus::ImageFormatPNG, format));
            Gdiplus::Color c;
            picture.GetPixel(20, 20, &c);
            // PNG keeps colours exactly, hence tolerance 0, while JPEG may shift them. The point
            // (20, 20) lies well inside the first cell, away from edges that JPEG would blur.
            EXPECT_TRUE(Near(RGB(c.GetR(), c.GetG(), c.GetB()), PagePixel(20, 20), f.tolerance));
        }
    }
    // A hidden window must report the failure and also leave no file behind.
    ShowWindow(hwnd, SW_HIDE);
    EXPECT_EQ(E_FAIL, (HRESULT)SendMessageW(hwnd, kSaveSnapshot, 0, (LPARAM)(m_folder / L"hidden.png").c_str()));
    EXPECT_FALSE(testkit::TempFolder::Exists(m_folder / L"hidden.png"));
    window->Destroy();
    Gdiplus::GdiplusShutdown(token);
}

TEST_F(BrowserClipTest, TheGrayscaleFilterJoinsAndLeavesTheOthers)
{
    // Removing the filter at either end of the list leaves its separator standing, as in the
    // fourth and fifth rows. Between two other filters one separator goes with it:
    // "A();Gray();B()" becomes "A();B()".
    const struct { const wchar_t* before; bool on; const wchar_t* after; } rows[] = {
        { L"", true, L"Gray()" },
        { L"Alpha(opacity=50)", true, L"Alpha(opacity=50);Gray()" },
        { L"Gray()", true, nullptr },                                 // already there: nothing written
        { L"Alpha(opacity=50);Gray()", false, L"Alpha(opacity=50);" },
        { L"Gray();Alpha(opacity=50);Gray()", false, L";Alpha(opacity=50);" },
        { L"A();Gray();B()", false, L"A();B()" },                     // its neighbours stay apart
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(n);
        // Each row gets its own address, so its page cannot be mixed up with that of an earlier
        // row.
        const std::wstring url = L"http://gray" + std::to_wstring(n++) + L".test/";
        testkit::CFakeFixtures::Register(url, std::wstring(L"<html><body fake-filter=\"") + row.before +
                                                  L"\"><p>x</p></body></html>");
        testkit::CFakeWebBrowser* fake = nullptr;
        CComPtr<IBrowserWnd> window = Open(url.c_str(), &fake);
        ASSERT_TRUE(window && fake);
        // Counted after the page is open, so writes made while it loaded are not charged to the
        // option.
        const size_t writes = Count(fake, L"IHTMLStyle.put_filter");
        window->put_Option(BWOPT_GRAYSCALE, VARIANT_TRUE);
        // The rows for switching off go through on first, so that switching off is a real change
        // of the option.
        if (!row.on) {
            // The pages of these rows hold "Gray()" already: switching on wrote nothing.
            EXPECT_EQ(writes, Count(fake, L"IHTMLStyle.put_filter"));
            window->put_Option(BWOPT_GRAYSCALE, VARIANT_FALSE);
        }
        const std::vector<std::wstring> puts = fake->m_log->Matching(L"IHTMLStyle.put_filter");
        // A null result means that nothing may be written, so the count is compared; otherwise the
        // last write must carry the complete filter text.
        if (row.after == nullptr && row.on) {
            EXPECT_EQ(writes, puts.size());
        } else if (row.after != nullptr) {
            ASSERT_FALSE(puts.empty());
            EXPECT_EQ(std::wstring(L"IHTMLStyle.put_filter BODY ") + row.after, puts.back());
        }
        window->Destroy();
    }
}

// A page gives its elements ids of any length and nests them as deep as it likes, and the tag tree
// goes into the list file: an id is kept to its first characters, and never past a "/" (which would
// split its component), and a path longer than a window keeps is no anchor (the clip keeps its
// scroll position).
TEST_F(BrowserClipTest, TheTagTreeOfAPageStaysWithinWhatAWindowKeeps)
{
    const std::wstring longId(100000, L'a');
    std::wstring deep;
    // 600 levels of "DIV,0/" make 3600 characters before the rest of the path is added; the row
    // relies on that being more than kMaxTagTreeChars.
    for (int i = 0; i < 600; ++i)
        deep += L"<div fake-rect=\"0,0,500,400\" fake-offset=\"0,0\">";
    deep += L"<p fake-rect=\"0,0,500,50\" fake-offset=\"0,0\">x</p>";
    for (int i = 0; i < 600; ++i)
        deep += L"</div>";
    // Only the end of the tree is given, because what precedes it is the same ordinary path to the
    // body. An empty end stands for a page whose tree must be empty altogether.
    const struct { const wchar_t* url; std::wstring body; std::wstring ends; } pages[] = {
        { L"http://longid.test/", L"<div id=\"" + longId + L"\" fake-rect=\"0,0,500,400\" fake-offset=\"0,0\">"
                                  L"<p fake-rect=\"0,0,500,50\" fake-offset=\"0,0\">x</p></div>",
          L"DIV,0," + std::wstring(kMaxTagTreeIdChars, L'a') + L"/P,0/" },
        { L"http://slashid.test/", L"<div id=\"main/side\" fake-rect=\"0,0,500,400\" fake-offset=\"0,0\">"
                                   L"<p fake-rect=\"0,0,500,50\" fake-offset=\"0,0\">x</p></div>",
          L"DIV,0,main/P,0/" },
        { L"http://deep.test/", deep, L"" },
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.url);
        testkit::CFakeFixtures::Register(page.url, L"<!DOCTYPE html><html fake-scroll=\"0,0,1024,2000\" "
                                                   L"fake-client=\"0,0,300,200\"><body>" + page.body +
                                                       L"</body></html>");
        testkit::CFakeWebBrowser* fake = nullptr;
        CComPtr<IBrowserWnd> window = Open(page.url, &fake);
        ASSERT_TRUE(window && fake);
        CComBSTR tree;
        POINT at = { 20, 20 };
        ASSERT_EQ(S_OK, window->GetPositionTagTree(at, &tree));
        // An empty CComBSTR may hold a null pointer, from which a std::wstring must not be built.
        const std::wstring text(tree.m_str ? tree.m_str : L"");
        if (page.ends.empty()) {
            EXPECT_EQ(L"", text);
        } else {
            // Fatal on purpose: with a shorter text the subtraction on the next line would wrap
            // round and substr would throw.
            ASSERT_GE(text.size(), page.ends.size()) << text.c_str();
            EXPECT_EQ(page.ends, text.substr(text.size() - page.ends.size())) << text.c_str();
            EXPECT_LE(text.size(), (size_t)kMaxTagTreeChars);
        }
        window->Destroy();
    }
}
