// The pop-up blocker on a fake browser control: which new windows it lets through, the user
// actions it counts, its allow lists and the texts of its notice.
#include <gtest/gtest.h>

#include <mshtml.h>

#include <string>

#include "FakeFixtures.h"
#include "FakeHtmlDocument.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"
#include "PopupBlocker.h"

namespace {

// Global because the blocker takes its clock as a plain function pointer, which has no room for a
// context. A test sets the time by assigning to it.
DWORD g_now = 0;
DWORD WINAPI TestTicks()
{
    return g_now;
}

// The blocker's clock is the test's while one lives.
struct TestClock
{
    TestClock() { CPopupBlocker::s_pfnTickCount = TestTicks; }
    // The pointer is a static member, shared by all blockers of the process; left in place, it
    // would stop the clock for the tests that follow.
    ~TestClock() { CPopupBlocker::s_pfnTickCount = ::GetTickCount; }
};

// Stands for the window a blocker reports to. It must be made on the test's thread: posted
// messages land in the queue of the thread that created the window, and States reads the calling
// thread's queue.
struct OwnerWindow
{
    HWND hwnd;
    explicit OwnerWindow(bool visible)
    {
        // Visibility is part of the test: a blocker whose owner is hidden lets new windows
        // through.
        hwnd = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | (visible ? WS_VISIBLE : 0), 0, 0, 20, 20, NULL,
                               NULL, NULL, NULL);
    }
    ~OwnerWindow() { DestroyWindow(hwnd); }
    // The states posted since the last call.
    std::vector<LPARAM> States()
    {
        std::vector<LPARAM> states;
        MSG msg;
        // The filter takes this one message and leaves others queued. Messages are removed as they
        // are read, in the order posted, so a call also serves to empty the queue before a step.
        while (PeekMessageW(&msg, hwnd, WM_POPUPBLOCKER_STATE, WM_POPUPBLOCKER_STATE, PM_REMOVE))
            states.push_back(msg.lParam);
        return states;
    }
};

// An event object of a page: the key and the element it happened on.
class EventObject : public IHTMLEventObj
{
public:
    // The element is kept without a reference, so the caller has to hold it for as long as the
    // event is used.
    EventObject(long key, bool shift, IHTMLElement* source) : m_key(key), m_shift(shift), m_source(source) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = NULL;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) && !IsEqualIID(riid, IID_IHTMLEventObj))
            return E_NOINTERFACE;
        *ppv = static_cast<IHTMLEventObj*>(this);
        return S_OK;
    }
    // Constant counts: the tests make the event on the stack, so nothing may delete it and
    // references needn't balance.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    STDMETHOD(get_srcElement)(IHTMLElement** p) override
    {
        *p = m_source;
        // An out interface pointer belongs to the caller, who will release it, so it gets its own
        // reference. An event without an element answers S_OK with NULL.
        if (m_source)
            m_source->AddRef();
        return S_OK;
    }
    // Alt and Ctrl are reported as up, which leaves Shift as the one modifier a test can vary.
    STDMETHOD(get_altKey)(VARIANT_BOOL* p) override { *p = VARIANT_FALSE; return S_OK; }
    STDMETHOD(get_ctrlKey)(VARIANT_BOOL* p) override { *p = VARIANT_FALSE; return S_OK; }
    STDMETHOD(get_shiftKey)(VARIANT_BOOL* p) override { *p = m_shift ? VARIANT_TRUE : VARIANT_FALSE; return S_OK; }
    STDMETHOD(put_returnValue)(VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(get_returnValue)(VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(put_cancelBubble)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(get_cancelBubble)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(get_fromElement)(IHTMLElement**) override { return E_NOTIMPL; }
    STDMETHOD(get_toElement)(IHTMLElement**) override { return E_NOTIMPL; }
    STDMETHOD(put_keyCode)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(get_keyCode)(LONG* p) override { *p = m_key; return S_OK; }
    STDMETHOD(get_button)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_type)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(get_qualifier)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(get_reason)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_x)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_y)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_clientX)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_clientY)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_offsetX)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_offsetY)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_screenX)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_screenY)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_srcFilter)(IDispatch**) override { return E_NOTIMPL; }

private:
    long m_key;
    bool m_shift;
    IHTMLElement* m_source;
};

} // namespace

// Runs one new-window request per row with a fresh blocker, then checks the answer through all its
// traces: the cancel flag, the status text, the posted message, the state and the remaining user
// action.
TEST(PopupBlockerTest, NewWindowsNeedAUserActionWithinASecond)
{
    TestClock clock;
    testkit::CFakeWebBrowser* fake = NULL;
    CComPtr<IWebBrowser2> browser = testkit::CFakeWebBrowser::Create(&fake);
    ASSERT_TRUE(browser != NULL);
    OwnerWindow owner(true);
    OwnerWindow hidden(false);
    // The limit is inclusive: 5000 - 4000 = 1000 passes, 5001 - 4000 = 1001 is blocked. With the
    // tick at 5000 and the clock at 4000, a plain DWORD difference would wrap to 4294966296 and
    // block, yet that row must pass. A button still down has no time limit.
    const struct
    {
        const char* name;
        bool hiddenOwner;
        PopupBlockerState state;
        UserActionState action;
        DWORD actionAt, now;
        bool blocked;
    } cases[] = {
        { "no user action", false, PBS_ENABLED, UAS_NONE, 0, 5000, true },
        { "button still down, long ago", false, PBS_ENABLED, UAS_DOWN, 1000, 90000, false },
        { "released 1000 ms ago", false, PBS_ENABLED, UAS_UP, 4000, 5000, false },
        { "released 1001 ms ago", false, PBS_ENABLED, UAS_UP, 4000, 5001, true },
        { "released, clock before the tick", false, PBS_ENABLED, UAS_UP, 5000, 4000, false },
        { "switched off", false, PBS_DISABLED, UAS_NONE, 0, 5000, false },
        { "hidden owner", true, PBS_ENABLED, UAS_NONE, 0, 5000, false },
        { "already blocked once", false, PBS_BLOCKED, UAS_NONE, 0, 5000, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPopupBlocker blocker;
        blocker.EnableNotice(FALSE);
        OwnerWindow& o = c.hiddenOwner ? hidden : owner;
        ASSERT_TRUE(blocker.Attach(o.hwnd, browser));
        blocker.SetState(c.state);
        // Throws away what attaching and setting the state may have posted, so that the messages
        // read later come from the new-window request.
        o.States();
        blocker.SetUserAction(c.action, c.actionAt);
        g_now = c.now;
        // The browser is shared by all rows, so a "Blocked!" left by an earlier row would
        // otherwise be taken for this row's result.
        browser->put_StatusText(CComBSTR(L""));
        VARIANT_BOOL cancel = VARIANT_FALSE;
        IDispatch* newWindow = NULL;
        blocker.OnNewWindow2(&newWindow, &cancel);
        EXPECT_EQ(c.blocked ? VARIANT_TRUE : VARIANT_FALSE, cancel);
        CComBSTR status;
        browser->get_StatusText(&status);
        // An empty status may come back as a null BSTR, which counts as an empty string here.
        EXPECT_STREQ(c.blocked ? L"Blocked!" : L"", status.m_str ? status.m_str : L"");
        // The state message goes out once, when the state changes.
        const std::vector<LPARAM> posted = o.States();
        // The row that starts in PBS_BLOCKED still cancels the window, but its state doesn't
        // change and so nothing is posted.
        if (c.blocked && c.state != PBS_BLOCKED) {
            EXPECT_EQ(std::vector<LPARAM>{ PBS_BLOCKED }, posted);
        } else {
            EXPECT_TRUE(posted.empty());
        }
        // A request that is let through leaves the state as it was: PBS_DISABLED stays disabled,
        // PBS_ENABLED stays enabled.
        EXPECT_EQ(c.blocked ? PBS_BLOCKED : c.state, blocker.GetState());
        // One user action lets one window through.
        EXPECT_EQ(UAS_NONE, blocker.GetUserAction());
        // The same request at the same time must now be blocked, as the first used up the action,
        // even one with the button still down. The switched-off and hidden-owner rows are left out
        // by their UAS_NONE: they pass without an action and would pass again.
        if (!c.blocked && c.action != UAS_NONE) {
            cancel = VARIANT_FALSE;
            blocker.OnNewWindow2(&newWindow, &cancel);
            EXPECT_EQ(VARIANT_TRUE, cancel);
        }
        blocker.Detach(TRUE);
    }
}

// A script address run by a click is often followed by a real navigation, and the click must still
// count for the window the script opens.
TEST(PopupBlockerTest, ANavigationClearsTheUserActionUnlessAScriptAddressCameFirst)
{
    TestClock clock;
    CComPtr<IWebBrowser2> browser = testkit::CFakeWebBrowser::Create();
    // The limit is again inclusive: 10000 - 9000 = 1000 keeps the action, 10000 - 8999 = 1001
    // clears it. The capitals row shows that the scheme is compared without regard to case.
    const struct { const char* name; const wchar_t* script; DWORD scriptAt, navigateAt; bool kept; } cases[] = {
        { "a plain navigation", NULL, 0, 10000, false },
        { "javascript: 1000 ms before", L"javascript:void(0)", 9000, 10000, true },
        { "JAVASCRIPT: in capitals", L"JAVASCRIPT:open()", 9500, 10000, true },
        { "javascript: 1001 ms before", L"javascript:void(0)", 8999, 10000, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPopupBlocker blocker;
        blocker.EnableNotice(FALSE);
        blocker.Attach(NULL, browser);
        // Only 10 ms before the navigation, so where the action is cleared, the navigation did it
        // and not the action's age.
        blocker.SetUserAction(UAS_UP, 9990);
        VARIANT_BOOL cancel = VARIANT_FALSE;
        // Stands in for the flags, the frame name, the post data and the headers, which have no
        // part in this test.
        CComVariant empty;
        if (c.script != NULL) {
            g_now = c.scriptAt;
            CComVariant script(c.script);
            blocker.OnBeforeNavigate2(browser, &script, &empty, &empty, &empty, &empty, &cancel);
            // The script address itself must not clear the action; it only sets the time from
            // which the next navigation is judged.
            EXPECT_EQ(UAS_UP, blocker.GetUserAction());
        }
        g_now = c.navigateAt;
        CComVariant url(L"http://next.test/");
        blocker.OnBeforeNavigate2(browser, &url, &empty, &empty, &empty, &empty, &cancel);
        EXPECT_EQ(c.kept ? UAS_UP : UAS_NONE, blocker.GetUserAction());
        // The flag is shared by both calls, so this covers the script address too: the blocker
        // watches navigations but doesn't cancel them.
        EXPECT_EQ(VARIANT_FALSE, cancel);
        blocker.Detach(TRUE);
    }
}

// Two separate checks: which keys count by themselves, and which elements count when an event
// happens on them or on something inside them.
TEST(PopupBlockerTest, KeysAndElementsThatCountAsUserActions)
{
    CComPtr<IHTMLDocument2> document = testkit::CFakeHtmlDocument::FromFixture(
        L"<html><body><div id='plain'>text</div><button id='button'><div id='inside'>label</div></button>"
        L"<a id='link' href='x'><span id='span'>go</span></a></body></html>");
    CComQIPtr<IHTMLDocument3> document3(document);
    ASSERT_TRUE(document3 != NULL);
    // An unknown id gives a null pointer, which the loop over the elements catches before making
    // an event from it.
    auto element = [&](const wchar_t* id) {
        CComPtr<IHTMLElement> e;
        document3->getElementById(CComBSTR(id), &e);
        return e;
    };
    // The numbers are Windows virtual key codes. Tab counts only together with Shift, which is why
    // each row carries the Shift state as well.
    const struct { const char* name; long key; bool shift; bool counts; } keys[] = {
        { "Enter", 13, false, true }, { "Space", 32, false, true }, { "left", 37, false, true },
        { "down", 40, false, true }, { "Tab", 9, false, false }, { "Shift+Tab", 9, true, true },
        { "a letter", 65, false, false },
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        // No source element: the key and the Shift state alone have to decide.
        EventObject event(k.key, k.shift, NULL);
        EXPECT_EQ(k.counts, CPopupBlocker::CHTMLDocumentEvents::KeyCounts(&event));
    }
    // No element of the page above has this handler, so the elements that count do so by their
    // kind, not by a script attached to them.
    const wchar_t* const handlers[] = { L"onmouseup" };
    // The plain DIV and the DIV inside the BUTTON differ only in their parents, so the check must
    // climb from the event's element to its ancestors. The SPAN counts through its link in the
    // same way.
    const struct { const char* name; const wchar_t* id; bool counts; } elements[] = {
        { "plain DIV", L"plain", false }, { "BUTTON", L"button", true }, { "DIV inside a BUTTON", L"inside", true },
        { "SPAN inside a link", L"span", true },
    };
    for (const auto& e : elements) {
        SCOPED_TRACE(e.name);
        CComPtr<IHTMLElement> source = element(e.id);
        ASSERT_TRUE(source != NULL);
        EventObject event(0, false, source);
        EXPECT_EQ(e.counts, CPopupBlocker::CHTMLDocumentEvents::ActsOnElement(&event, handlers, 1));
    }
}

// The blocker is never attached: the lists are read without a browser or an owner window.
TEST(PopupBlockerTest, AllowListsMatchPrefixesAndWholeDomainLabels)
{
    CPopupBlocker blocker;
    // With both lists empty no address is allowed, and NULL is answered rather than read.
    EXPECT_FALSE(blocker.IsAllowedUrl(L"http://www.example.test/"));
    EXPECT_FALSE(blocker.IsAllowedUrl(NULL));
    blocker.m_allowDomains = { L"example.test", L"news.other.test", L"a-very-long-domain.other.test" };
    blocker.m_allowUrlPrefixes = { L"HTTP://prefix.test/open/" };
    const struct { const wchar_t* url; bool allowed; } cases[] = {
        { L"http://example.test/page", true },
        { L"http://www.example.test/page", true },
        { L"http://WWW.EXAMPLE.TEST/", true },
        { L"http://badexample.test/", false },
        { L"http://news.other.test/", true },
        { L"http://other.test/", false },
        { L"http://prefix.test/open/now", true },
        { L"http://prefix.test/closed/", false },
        { L"http://prefix.test/open", false },
        { L"not a url", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.url);
        EXPECT_EQ(c.allowed, blocker.IsAllowedUrl(c.url) != FALSE);
    }
}

TEST(PopupBlockerTest, PlaceholdersOfTheNotice)
{
    // 53 characters long: over the default limit of 40 but under the 80 of the second row.
    const std::wstring longUrl = L"http://www.example.test/a/long/path/to/some/page.html";
    const std::wstring bracketed = L"[" + longUrl + L"]";
    // A limit of 40 leaves at most 39 characters, and 80 leaves 79, enough for the whole address.
    // A number after the colon replaces the default, and 0 means no limit. Braces in the value are
    // not read as placeholders, while {7B} in the template becomes an opening brace. The first row
    // has no exact text, so just its length is checked.
    const struct { const char* name; const wchar_t* text; const wchar_t* value; int defaultLength; size_t maxLength; const wchar_t* exact; } cases[] = {
        { "default length 40", L"{SITE-URL}", longUrl.c_str(), 40, 39, NULL },
        { "length 80 after a separator", L"{SITE-URL:80}", longUrl.c_str(), 40, 79, longUrl.c_str() },
        { "length 0 keeps all", L"[{SITE-URL:0}]", longUrl.c_str(), 40, 1000, bracketed.c_str() },
        { "short value, twice", L"{SITE-URL}+{SITE-URL}", L"http://a/", 40, 100, L"http://a/+http://a/" },
        { "a brace in the value stays", L"<{SITE-URL}>", L"x{y}", 40, 100, L"<x{y}>" },
        { "no closing text", L"{SITE-URL", L"v", 40, 100, L"{SITE-URL" },
        { "a template with {7B}", L"{7B}{SITE-URL}", L"v", 40, 100, L"{v" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CString text(c.text);
        // The result is a success flag, not a count: it is 1 for two replacements, and also for
        // the unclosed placeholder, where the text stays as it was.
        EXPECT_EQ(1, CPopupBlocker::ReplacePlaceholder(text, c.value, L"{SITE-URL", L"}", c.defaultLength));
        EXPECT_LE((size_t)text.GetLength(), c.maxLength);
        if (c.exact != NULL) {
            EXPECT_STREQ(c.exact, text);
        }
    }
    CString text(L"{SITE-URL}");
    // A missing value or a missing opening text gives 0.
    EXPECT_EQ(0, CPopupBlocker::ReplacePlaceholder(text, NULL, L"{SITE-URL", L"}", 40));
    EXPECT_EQ(0, CPopupBlocker::ReplacePlaceholder(text, L"v", NULL, L"}", 40));

    // The notice's own fields, from the page the control shows.
    testkit::CFakeFixtures::Register(L"http://news.example.test/path/page.html?x=1#top", L"<title>t</title>");
    CComPtr<IWebBrowser2> browser = testkit::CFakeWebBrowser::Create();
    browser->Navigate(CComBSTR(L"http://news.example.test/path/page.html?x=1#top"), NULL, NULL, NULL, NULL);
    // The address is empty until the navigation has gone through, and FormatNoticeText needs it,
    // so messages are pumped until it appears.
    ASSERT_TRUE(testkit::PumpUntil([&] {
        CComBSTR location;
        browser->get_LocationURL(&location);
        return location.Length() > 0;
    }));
    CPopupBlocker blocker;
    blocker.Attach(NULL, browser);
    // The domain comes without the scheme, and the address loses its query and fragment:
    // "?x=1#top" is gone even though a length of 0 sets no limit. The count is 0 because this
    // blocker has blocked nothing.
    EXPECT_STREQ(L"news.example.test | http://news.example.test/path/page.html | 0",
                 blocker.FormatNoticeText(L"{SITE-DOMAIN} | {SITE-URL:0} | {BLOCK-COUNT}"));
    blocker.Detach(TRUE);
    // The page was registered through a static call and isn't tied to this browser, so it is taken
    // out again for the tests that follow.
    testkit::CFakeFixtures::Unregister(L"http://news.example.test/path/page.html?x=1#top");
}
