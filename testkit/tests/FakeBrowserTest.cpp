// The fake web-browser control: a navigation's events in order with their arguments, through sinks
// bound from the browser's type library and through sinks that name their own argument types;
// Cancel; refresh; the NewWindow2 hand-off; paused stepping; hosted in a real host window through
// the creation hook, with the calls it makes into the host and the windows it makes.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>
#include <atlwin.h>

#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "FakeBrowserHook.h"
#include "FakeFixtures.h"
#include "FakeHtmlDocument.h"
#include "FakeWebBrowser.h"
#include "HostUIHandlerStub.h"
#include "LoopbackHttpServer.h"
#include "MessagePump.h"
#include "TempFolder.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_browser_tests {

using testkit::CFakeWebBrowser;

namespace {

const wchar_t kPage[] = L"http://fixture.test/page.html";
const wchar_t kOther[] = L"http://fixture.test/other.html";
// No scripts, silent (the download-control flags).
const LONG kDownloadFlags = 0x80 | 0x40000000;

// Turns an event argument into text for the lists of events. It follows by-reference variants down
// to the value they wrap, so a sink need not know how deep the source nested them. A null pointer
// or a value that does not convert to a string gives "?", while a null BSTR gives an empty text; a
// VT_I4 of 0 gives "0".
std::wstring Text(const VARIANT* v)
{
    while (v != NULL && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    if (v == NULL) return L"?";
    CComVariant s;
    if (FAILED(s.ChangeType(VT_BSTR, v))) return L"?";
    return s.bstrVal ? s.bstrVal : L"";
}

// VARIANT_TRUE is -1, so a number would read oddly in the lists; anything but zero becomes 1.
std::wstring Flag(VARIANT_BOOL b) { return b ? L"1" : L"0"; }

// These tables tell ATL how to call each handler: calling convention, return type, argument count,
// then the types in the order the handler declares them. ATL builds the call from them and not
// from the C++ signature, so a table and its handler must change together, or the handler reads
// wrong arguments.
_ATL_FUNC_INFO kNoArgs = {CC_STDCALL, VT_EMPTY, 0, {}};
_ATL_FUNC_INFO kBeforeNavigate2 = {CC_STDCALL, VT_EMPTY, 7,
                                   {VT_DISPATCH, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT,
                                    VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT, VT_BYREF | VT_BOOL}};
_ATL_FUNC_INFO kDispVariant = {CC_STDCALL, VT_EMPTY, 2, {VT_DISPATCH, VT_BYREF | VT_VARIANT}};
_ATL_FUNC_INFO kTwoLongs = {CC_STDCALL, VT_EMPTY, 2, {VT_I4, VT_I4}};
_ATL_FUNC_INFO kLongBool = {CC_STDCALL, VT_EMPTY, 2, {VT_I4, VT_BOOL}};
_ATL_FUNC_INFO kString = {CC_STDCALL, VT_EMPTY, 1, {VT_BSTR}};
_ATL_FUNC_INFO kLong = {CC_STDCALL, VT_EMPTY, 1, {VT_I4}};
_ATL_FUNC_INFO kNavigateError = {CC_STDCALL, VT_EMPTY, 5,
                                  {VT_DISPATCH, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT,
                                   VT_BYREF | VT_BOOL}};
_ATL_FUNC_INFO kFileDownload = {CC_STDCALL, VT_EMPTY, 2, {VT_BOOL, VT_BYREF | VT_BOOL}};
_ATL_FUNC_INFO kNewWindow2 = {CC_STDCALL, VT_EMPTY, 2, {VT_BYREF | VT_DISPATCH, VT_BYREF | VT_BOOL}};
_ATL_FUNC_INFO kNewWindow3 = {CC_STDCALL, VT_EMPTY, 5,
                              {VT_BYREF | VT_DISPATCH, VT_BYREF | VT_BOOL, VT_UI4, VT_BSTR, VT_BSTR}};

// A sink that says what each event's arguments are, and writes down every event.
class CRecordingSink : public IDispEventSimpleImpl<1, CRecordingSink, &DIID_DWebBrowserEvents2>
{
public:
    // The 1 in each entry must match the first template argument of the base, and each entry pairs
    // an event with the table for its handler. An event without an entry is passed over silently,
    // so a new event shows up in the expected lists only once it is mapped here.
    BEGIN_SINK_MAP(CRecordingSink)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2, &kBeforeNavigate2)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_DOWNLOADBEGIN, OnDownloadBegin, &kNoArgs)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_DOWNLOADCOMPLETE, OnDownloadComplete, &kNoArgs)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_STATUSTEXTCHANGE, OnStatusTextChange, &kString)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_PROGRESSCHANGE, OnProgressChange, &kTwoLongs)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_NAVIGATECOMPLETE2, OnNavigateComplete2, &kDispVariant)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_SETSECURELOCKICON, OnSetSecureLockIcon, &kLong)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_COMMANDSTATECHANGE, OnCommandStateChange, &kLongBool)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_TITLECHANGE, OnTitleChange, &kString)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_DOCUMENTCOMPLETE, OnDocumentComplete, &kDispVariant)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_NEWWINDOW2, OnNewWindow2, &kNewWindow2)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_NEWWINDOW3, OnNewWindow3, &kNewWindow3)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_ONQUIT, OnQuit, &kNoArgs)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_NAVIGATEERROR, OnNavigateError, &kNavigateError)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_FILEDOWNLOAD, OnFileDownload, &kFileDownload)
    END_SINK_MAP()

    explicit CRecordingSink(IUnknown* source) : m_source(source) { DispEventAdvise(source); }
    // Needs the same source the constructor advised. m_source still holds it here, because members
    // are destroyed after this body has run.
    ~CRecordingSink() { DispEventUnadvise(m_source); }

    // Writes down the cancel flag as it arrives, before setting it, so the entry shows what sinks
    // called earlier decided. The event is recorded even when this sink then cancels it.
    void __stdcall OnBeforeNavigate2(IDispatch* pDisp, VARIANT* url, VARIANT* flags, VARIANT* target, VARIANT* post,
                                     VARIANT* headers, VARIANT_BOOL* cancel)
    {
        std::wstring postText;
        const VARIANT* p = post;
        while (p->vt == (VT_BYREF | VT_VARIANT)) p = p->pvarVal;
        // Only an array of bytes is read as post data; anything else, such as an empty variant,
        // leaves "[]" in the entry. The bytes are widened one by one, so "a=1&b=2" becomes seven
        // characters, which is right for the plain ASCII the tests post.
        if (p->vt == (VT_ARRAY | VT_UI1))
        {
            char* data = NULL;
            ::SafeArrayAccessData(p->parray, (void**)&data);
            postText.assign(data, data + p->parray->rgsabound[0].cElements);
            ::SafeArrayUnaccessData(p->parray);
        }
        Add(L"BeforeNavigate2 " + Text(url) + L" " + Text(flags) + L" [" + Text(target) + L"] [" + postText + L"] [" +
            Text(headers) + L"] cancel=" + Flag(*cancel) + Self(pDisp));
        if (Text(url) == cancelUrl) *cancel = VARIANT_TRUE;
    }
    void __stdcall OnDownloadBegin() { Add(L"DownloadBegin"); }
    void __stdcall OnDownloadComplete() { Add(L"DownloadComplete"); }
    // A null BSTR is a valid empty string, and building a std::wstring from a null pointer would
    // not work.
    void __stdcall OnStatusTextChange(BSTR text) { Add(std::wstring(L"StatusTextChange ") + (text ? text : L"")); }
    void __stdcall OnProgressChange(long n, long max)
    {
        Add(L"ProgressChange " + std::to_wstring(n) + L"/" + std::to_wstring(max));
    }
    void __stdcall OnNavigateComplete2(IDispatch* pDisp, VARIANT* url)
    {
        Add(L"NavigateComplete2 " + Text(url) + Self(pDisp));
    }
    void __stdcall OnSetSecureLockIcon(long icon) { Add(L"SetSecureLockIcon " + std::to_wstring(icon)); }
    void __stdcall OnCommandStateChange(long command, VARIANT_BOOL enable)
    {
        Add(L"CommandStateChange " + std::to_wstring(command) + L" " + Flag(enable));
    }
    void __stdcall OnTitleChange(BSTR title) { Add(std::wstring(L"TitleChange ") + (title ? title : L"")); }
    void __stdcall OnDocumentComplete(IDispatch* pDisp, VARIANT* url)
    {
        Add(L"DocumentComplete " + Text(url) + Self(pDisp));
        // The state is asked for inside the handler, because a test wants to know what a host
        // would see at that very moment, not after the load has gone on.
        CComQIPtr<IWebBrowser2> spBrowser(m_source);
        READYSTATE state = READYSTATE_UNINITIALIZED;
        spBrowser->get_ReadyState(&state);
        readyAtComplete = state;
    }
    // Gives the opener another browser to navigate. The two switches are independent: with both
    // set the event carries a browser and a cancel, and the test expects the cancel to win.
    void __stdcall OnNewWindow2(IDispatch** ppDisp, VARIANT_BOOL* cancel)
    {
        Add(L"NewWindow2");
        if (handOff != NULL)
        {
            *ppDisp = handOff;
            // An interface returned through an out parameter carries a reference that the caller
            // will release, so one is added for it; handOff itself keeps none.
            handOff->AddRef();
        }
        if (cancelNewWindow) *cancel = VARIANT_TRUE;
    }
    // Only records: the tests hand over or cancel in NewWindow2, so this handler leaves both of
    // its out parameters alone.
    void __stdcall OnNewWindow3(IDispatch**, VARIANT_BOOL*, DWORD flags, BSTR context, BSTR url)
    {
        Add(L"NewWindow3 " + std::to_wstring(flags) + L" [" + (context ? context : L"") + L"] " + (url ? url : L""));
    }
    void __stdcall OnQuit() { Add(L"OnQuit"); }
    // The status is written in hexadecimal, so that HTTP codes and HRESULTs read alike: 404
    // becomes 0x194, and a negative HRESULT such as 0x800C0005 keeps its usual form through the
    // cast to unsigned. A status that is not a VT_I4 is written as 0x0.
    void __stdcall OnNavigateError(IDispatch* pDisp, VARIANT* url, VARIANT* frame, VARIANT* status, VARIANT_BOOL*)
    {
        const VARIANT* code = status;
        while (code->vt == (VT_BYREF | VT_VARIANT)) code = code->pvarVal;
        wchar_t hex[16];
        swprintf(hex, 16, L"0x%lX", code->vt == VT_I4 ? (unsigned long)code->lVal : 0ul);
        Add(L"NavigateError " + Text(url) + L" [" + Text(frame) + L"] " + hex + Self(pDisp));
    }
    void __stdcall OnFileDownload(VARIANT_BOOL active, VARIANT_BOOL* cancel)
    {
        Add(L"FileDownload " + Flag(active) + L" cancel=" + Flag(*cancel));
    }

    // Compares beginnings only, so a test may leave out the arguments it does not care about:
    // "DocumentComplete" matches whatever address follows. It looks through everything gathered so
    // far, so events must be cleared before the same event is awaited again.
    bool Saw(const std::wstring& prefix) const
    {
        for (const auto& e : events)
            if (e.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }

    std::vector<std::wstring> events;
    // An exact match against the address as the event tells it; a navigation anywhere else passes.
    std::wstring cancelUrl;
    // Not owned: the test keeps the browser alive as long as a NewWindow2 may come.
    IDispatch* handOff = NULL;
    bool cancelNewWindow = false;
    READYSTATE readyAtComplete = READYSTATE_UNINITIALIZED;

private:
    void Add(const std::wstring& e) { events.push_back(e); }
    // Whether the event names the browser it came from.
    std::wstring Self(IDispatch* pDisp)
    {
        // COM promises a stable pointer only for IUnknown, so the two objects are compared through
        // it; comparing the IDispatch pointer with m_source directly could call one object two. An
        // event without an object counts as (other).
        CComPtr<IUnknown> a, b;
        if (pDisp != NULL) pDisp->QueryInterface(IID_IUnknown, (void**)&a);
        m_source->QueryInterface(IID_IUnknown, (void**)&b);
        return a != NULL && a == b ? L" (self)" : L" (other)";
    }
    // Keeps the browser alive as long as the sink, so a test that watches a browser go must let
    // its sink go as well.
    CComPtr<IUnknown> m_source;
};

// Sinks bound from the browser's type library: they learn the argument types from it.
class CTypedSink;
// The two numbers are the version of the type library, 1.0. ATL looks up each event's argument
// types there, so this sink has no _ATL_FUNC_INFO tables. The class is declared ahead because it
// is an argument of its own base.
typedef IDispEventImpl<2, CTypedSink, &DIID_DWebBrowserEvents2, &LIBID_SHDocVw, 1, 0> TypedSinkBase;

// Unlike the recording sink it neither advises nor unadvises itself. A test must do both, and
// unadvise while the sink still exists: ATL's sinks are not reference counted, so the browser's
// connection does not keep them alive.
class CTypedSink : public TypedSinkBase
{
public:
    // Five kinds of event are mapped, so one load of kPage leaves seven entries here where
    // CRecordingSink gets fourteen; ProgressChange comes three times.
    BEGIN_SINK_MAP(CTypedSink)
        SINK_ENTRY_EX(2, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2)
        SINK_ENTRY_EX(2, DIID_DWebBrowserEvents2, DISPID_NAVIGATECOMPLETE2, OnNavigateComplete2)
        SINK_ENTRY_EX(2, DIID_DWebBrowserEvents2, DISPID_PROGRESSCHANGE, OnProgressChange)
        SINK_ENTRY_EX(2, DIID_DWebBrowserEvents2, DISPID_TITLECHANGE, OnTitleChange)
        SINK_ENTRY_EX(2, DIID_DWebBrowserEvents2, DISPID_DOCUMENTCOMPLETE, OnDocumentComplete)
    END_SINK_MAP()

    void __stdcall OnBeforeNavigate2(IDispatch*, VARIANT* url, VARIANT*, VARIANT*, VARIANT*, VARIANT*,
                                     VARIANT_BOOL* cancel)
    {
        // Recorded before cancelAll takes effect, so cancel=0 in the entry means that the sinks
        // before this one let the navigation pass.
        events.push_back(L"BeforeNavigate2 " + Text(url) + L" cancel=" + Flag(*cancel));
        if (cancelAll) *cancel = VARIANT_TRUE;
    }
    void __stdcall OnNavigateComplete2(IDispatch*, VARIANT* url) { events.push_back(L"NavigateComplete2 " + Text(url)); }
    void __stdcall OnProgressChange(long n, long max)
    {
        events.push_back(L"ProgressChange " + std::to_wstring(n) + L"/" + std::to_wstring(max));
    }
    void __stdcall OnTitleChange(BSTR title) { events.push_back(std::wstring(L"TitleChange ") + title); }
    void __stdcall OnDocumentComplete(IDispatch*, VARIANT* url) { events.push_back(L"DocumentComplete " + Text(url)); }

    std::vector<std::wstring> events;
    bool cancelAll = false;
};

// Passes all five arguments of Navigate2, as a host that fills everything in would. Without post
// data that variant stays VT_EMPTY, while target and headers go as strings even when they are
// empty. The result is that of Navigate2 alone, which says nothing of how the load ends.
HRESULT Navigate(IWebBrowser2* browser, const std::wstring& url, LONG flags = 0, const std::wstring& target = L"",
                 const std::string& post = "", const std::wstring& headers = L"")
{
    CComVariant u(url.c_str()), f(flags), t(target.c_str()), p, h(headers.c_str());
    if (!post.empty())
    {
        // The array has exactly as many elements as there are bytes, without a terminating null,
        // since the receiver takes its length from the bounds.
        SAFEARRAY* psa = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(post.size()));
        void* data = NULL;
        ::SafeArrayAccessData(psa, &data);
        memcpy(data, post.data(), post.size());
        ::SafeArrayUnaccessData(psa);
        // From here on p owns the array: the destructor of CComVariant frees it once Navigate2 has
        // returned.
        p.vt = VT_ARRAY | VT_UI1;
        p.parray = psa;
    }
    return browser->Navigate2(&u, &f, &t, &p, &h);
}

// ProgressChange 0/0 is the last event of a load in these tests, so seeing it means the rest has
// been told. A sink that still holds it from an earlier load satisfies the wait already, so its
// events must be cleared before the next load. The result is false if the wait runs out.
bool LoadEnds(const CRecordingSink& sink)
{
    return testkit::PumpUntil([&] { return sink.Saw(L"ProgressChange 0/0"); }, 10000);
}

class FakeBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One page with a title and one without, so a test can tell a name taken from the page
        // from one taken from its address.
        testkit::CFakeFixtures::Register(kPage, L"<html><head><title>The page</title></head><body>Hello</body></html>");
        testkit::CFakeFixtures::Register(kOther, L"<p>No title here");
        // Each test has a control with no page and no history, so no test may rely on what another
        // one loaded.
        m_browser = CFakeWebBrowser::Create(&m_fake);
    }
    void TearDown() override
    {
        m_browser.Release();
        testkit::CFakeFixtures::Clear();
    }
    CComPtr<IWebBrowser2> m_browser;
    CFakeWebBrowser* m_fake = nullptr;
};

TEST_F(FakeBrowserTest, ANavigationFiresItsEventsInOrderWithTheirArguments)
{
    CRecordingSink sink(m_browser);
    ASSERT_EQ(S_OK, Navigate(m_browser, kPage, 0, L"", "a=1&b=2", L"Content-Type: text/plain\r\n"));
    // BeforeNavigate2 comes inside the call; the rest waits for the message loop.
    ASSERT_EQ(1u, sink.events.size());
    ASSERT_TRUE(LoadEnds(sink));
    // The whole order is fixed, not just the set of events. In CommandStateChange, 2 is Back and 1
    // is Forward, both off after a first page, and -1 asks the host to refresh its commands in
    // general. The title comes between NavigateComplete2 and DocumentComplete.
    const std::vector<std::wstring> expected = {
        L"BeforeNavigate2 http://fixture.test/page.html 0 [] [a=1&b=2] [Content-Type: text/plain\r\n] cancel=0 (self)",
        L"DownloadBegin",
        L"StatusTextChange Opening page http://fixture.test/page.html...",
        L"ProgressChange 50/100",
        L"NavigateComplete2 http://fixture.test/page.html (self)",
        L"SetSecureLockIcon 0",
        L"CommandStateChange 2 0",
        L"CommandStateChange 1 0",
        L"CommandStateChange -1 1",
        L"TitleChange The page",
        L"DownloadComplete",
        L"ProgressChange -1/100",
        L"DocumentComplete http://fixture.test/page.html (self)",
        L"ProgressChange 0/0",
    };
    EXPECT_EQ(expected, sink.events);
    EXPECT_EQ(READYSTATE_COMPLETE, sink.readyAtComplete);
    // Starts as true so that the false expected below can only come from the control.
    VARIANT_BOOL busy = VARIANT_TRUE;
    m_browser->get_Busy(&busy);
    EXPECT_EQ(VARIANT_FALSE, busy);
    CComBSTR url, name;
    m_browser->get_LocationURL(&url);
    m_browser->get_LocationName(&name);
    EXPECT_STREQ(kPage, url);
    EXPECT_STREQ(L"The page", name);
    CComPtr<IDispatch> spDoc;
    ASSERT_EQ(S_OK, m_browser->get_Document(&spDoc));
    CComQIPtr<IHTMLDocument2> spHtml(spDoc);
    ASSERT_TRUE(spHtml != NULL);
    CComBSTR docUrl;
    spHtml->get_URL(&docUrl);
    EXPECT_STREQ(kPage, docUrl);
    // The request is in the control's log with its post data and headers.
    auto requests = m_fake->m_log->Matching(L"IWebBrowser2.Navigate2");
    // The size is asserted first, because the lines below index into the list.
    ASSERT_EQ(1u, requests.size());
    EXPECT_NE(std::wstring::npos, requests[0].find(L"post=a=1&b=2"));
    EXPECT_NE(std::wstring::npos, requests[0].find(L"headers=Content-Type: text/plain"));

    // A page without a title is named by its address; going on makes Back possible.
    sink.events.clear();
    // The second page puts the first one behind it, hence CommandStateChange 2 1. GoBack then
    // stands on the first page again: Back goes off, Forward comes on, and another GoBack has
    // nowhere to go.
    ASSERT_EQ(S_OK, Navigate(m_browser, kOther));
    ASSERT_TRUE(LoadEnds(sink));
    EXPECT_TRUE(sink.Saw(L"TitleChange http://fixture.test/other.html"));
    EXPECT_TRUE(sink.Saw(L"CommandStateChange 2 1"));
    sink.events.clear();
    ASSERT_EQ(S_OK, m_browser->GoBack());
    ASSERT_TRUE(LoadEnds(sink));
    EXPECT_TRUE(sink.Saw(L"NavigateComplete2 http://fixture.test/page.html"));
    EXPECT_TRUE(sink.Saw(L"CommandStateChange 2 0"));
    EXPECT_TRUE(sink.Saw(L"CommandStateChange 1 1"));
    EXPECT_EQ(E_FAIL, m_browser->GoBack()) << "nothing is behind the first page";
}

TEST_F(FakeBrowserTest, SinksBoundFromTheTypeLibraryHearTheSameEvents)
{
    CTypedSink typed;
    ASSERT_EQ(S_OK, typed.DispEventAdvise(m_browser));
    ASSERT_EQ(S_OK, Navigate(m_browser, kPage));
    // LoadEnds takes only a CRecordingSink, so the wait is written out here. The check for an
    // empty list must come first, since back() on an empty vector is undefined.
    ASSERT_TRUE(testkit::PumpUntil([&] { return !typed.events.empty() && typed.events.back() == L"ProgressChange 0/0"; },
                                   10000));
    const std::vector<std::wstring> expected = {
        L"BeforeNavigate2 http://fixture.test/page.html cancel=0",
        L"ProgressChange 50/100",
        L"NavigateComplete2 http://fixture.test/page.html",
        L"TitleChange The page",
        L"ProgressChange -1/100",
        L"DocumentComplete http://fixture.test/page.html",
        L"ProgressChange 0/0",
    };
    EXPECT_EQ(expected, typed.events);
    EXPECT_EQ(S_OK, typed.DispEventUnadvise(m_browser));
}

TEST_F(FakeBrowserTest, CancelEndsTheNavigationAndEachSinkSeesTheCancelBeforeIt)
{
    CRecordingSink first(m_browser);
    CTypedSink second;
    ASSERT_EQ(S_OK, second.DispEventAdvise(m_browser));
    // The recording sink was advised first, so it is asked first. It sets the flag, and the second
    // sink must find it set: cancel=1 shows that one flag travels through the sinks and that a
    // cancel does not keep the later ones from being told.
    first.cancelUrl = kOther;
    ASSERT_EQ(S_OK, Navigate(m_browser, kOther));
    ASSERT_TRUE(m_fake->RunUntilStill());
    // BeforeNavigate2 and nothing after it, although the queue was run until nothing moved.
    ASSERT_EQ(1u, first.events.size());
    EXPECT_EQ(std::vector<std::wstring>{L"BeforeNavigate2 http://fixture.test/other.html cancel=1"}, second.events);
    EXPECT_EQ(0u, m_fake->Pending());
    CComBSTR url;
    m_browser->get_LocationURL(&url);
    EXPECT_EQ(0u, url.Length()) << "a cancelled navigation goes nowhere";

    // A later sink may cancel too, after the first let it pass.
    first.cancelUrl.clear();
    // The list is compared as a whole below, so the entry of the first half has to go.
    second.events.clear();
    second.cancelAll = true;
    ASSERT_EQ(S_OK, Navigate(m_browser, kPage));
    ASSERT_TRUE(m_fake->RunUntilStill());
    EXPECT_EQ(std::vector<std::wstring>{L"BeforeNavigate2 http://fixture.test/page.html cancel=0"}, second.events);
    // The first sink had let the navigation pass, so only the later sink's cancel can have kept
    // the download from beginning.
    EXPECT_FALSE(first.Saw(L"DownloadBegin"));
    EXPECT_EQ(S_OK, second.DispEventUnadvise(m_browser));
}

TEST_F(FakeBrowserTest, RefreshReloadsWithoutNavigationEvents)
{
    CRecordingSink sink(m_browser);
    ASSERT_EQ(S_OK, Navigate(m_browser, kPage));
    ASSERT_TRUE(LoadEnds(sink));
    // Level 0 goes through Refresh, which takes no argument; 3 is REFRESH_COMPLETELY and goes
    // through Refresh2. Both must tell the same events.
    for (int level : {0, 3})
    {
        SCOPED_TRACE(level);
        // Without this LoadEnds would be satisfied by the ProgressChange 0/0 of the load before.
        sink.events.clear();
        CComVariant v(level);
        ASSERT_EQ(S_OK, level == 0 ? m_browser->Refresh() : m_browser->Refresh2(&v));
        ASSERT_TRUE(LoadEnds(sink));
        EXPECT_FALSE(sink.Saw(L"BeforeNavigate2"));
        EXPECT_FALSE(sink.Saw(L"NavigateComplete2"));
        EXPECT_FALSE(sink.Saw(L"DocumentComplete"));
        EXPECT_TRUE(sink.Saw(L"DownloadBegin"));
        EXPECT_TRUE(sink.Saw(L"TitleChange The page"));
        EXPECT_TRUE(sink.Saw(L"DownloadComplete"));
    }
}

TEST_F(FakeBrowserTest, ANewWindowIsAskedForAndTheBrowserHandedBackIsNavigated)
{
    CRecordingSink sink(m_browser);
    CFakeWebBrowser* newFake = nullptr;
    // A second control stands for the window a host would open. It has a sink of its own, so that
    // the opener's events and the new browser's can be told apart.
    CComPtr<IWebBrowser2> spNew = CFakeWebBrowser::Create(&newFake);
    CRecordingSink newSink(spNew);
    sink.handOff = spNew;
    // Two ways to ask for a new window: a target named _blank without flags, and the flag without
    // a target. Each must lead to the same events.
    for (const auto& how : {std::make_pair(0L, std::wstring(L"_blank")),
                            std::make_pair(static_cast<LONG>(navOpenInNewWindow), std::wstring())})
    {
        SCOPED_TRACE(how.first);
        sink.events.clear();
        newSink.events.clear();
        ASSERT_EQ(S_OK, Navigate(m_browser, kPage, how.first, how.second));
        // Guards the two indexed lines below: with fewer events they would read past the end of
        // the list.
        ASSERT_GE(sink.events.size(), 2u);
        EXPECT_EQ(L"NewWindow2", sink.events[0]);
        EXPECT_EQ(L"NewWindow3 2 [] http://fixture.test/page.html", sink.events[1]);
        ASSERT_TRUE(LoadEnds(newSink));
        EXPECT_FALSE(sink.Saw(L"BeforeNavigate2")) << "the opener itself does not navigate";
        // The browser handed back is navigated with flags 0 and no target, in both rounds, so
        // neither the flag nor _blank is carried over to it.
        EXPECT_TRUE(newSink.Saw(L"BeforeNavigate2 http://fixture.test/page.html 0 []"));
        CComBSTR url;
        spNew->get_LocationURL(&url);
        EXPECT_STREQ(kPage, url);
    }
    // Cancelled in NewWindow2, nothing more happens.
    sink.events.clear();
    // handOff is still set, so this also shows that a cancel outweighs a browser handed back; not
    // even NewWindow3 follows.
    sink.cancelNewWindow = true;
    ASSERT_EQ(S_OK, Navigate(m_browser, kOther, 0, L"_blank"));
    ASSERT_TRUE(m_fake->RunUntilStill());
    EXPECT_EQ(std::vector<std::wstring>{L"NewWindow2"}, sink.events);
}

TEST_F(FakeBrowserTest, APausedControlStepsOneEventAtATime)
{
    CRecordingSink sink(m_browser);
    // Paused before the navigation, so that none of its queued events can slip out on its own.
    // BeforeNavigate2 still comes, because it is told inside Navigate2 and not from the queue.
    m_fake->SetPaused(true);
    ASSERT_EQ(S_OK, Navigate(m_browser, kPage));
    ASSERT_TRUE(m_fake->RunUntilStill());
    EXPECT_EQ(1u, sink.events.size()) << "only BeforeNavigate2 while paused";
    READYSTATE state = READYSTATE_UNINITIALIZED;
    size_t steps = 0;
    std::vector<READYSTATE> states;
    // Step tells what is next in the queue and returns false once nothing is left, which ends the
    // loop. The state is noted after each step, so the list shows how it moves through the load.
    while (m_fake->Step())
    {
        steps++;
        m_browser->get_ReadyState(&state);
        states.push_back(state);
    }
    // Only a lower bound, so the test does not depend on how the load is divided into steps.
    EXPECT_GE(steps, 8u);
    EXPECT_EQ(READYSTATE_LOADING, states.front());
    EXPECT_EQ(READYSTATE_COMPLETE, states.back());
    EXPECT_EQ(L"ProgressChange 0/0", sink.events.back());
    EXPECT_FALSE(m_fake->Step());
    m_fake->SetPaused(false);
}

// The control is as strict as the system's: a stopped download still reports its end and brings no
// page; events wait while the host holds the control frozen, until it thaws it as often as it froze it;
// a member called from another thread than the control's own fails the test.
TEST_F(FakeBrowserTest, StopEndsTheDownloadFrozenEventsWaitAndOnlyItsThreadMayCall)
{
    CRecordingSink sink(m_browser);
    m_fake->SetPaused(true);
    ASSERT_EQ(S_OK, Navigate(m_browser, kPage));
    // One step brings the load just as far as DownloadBegin, so Stop below meets a download that
    // is under way.
    ASSERT_TRUE(m_fake->Step());
    ASSERT_TRUE(sink.Saw(L"DownloadBegin"));
    // Stop does not tell the end inside the call in a way the test relies on: the control has to
    // run freely again for DownloadComplete to be awaited through the message loop.
    m_fake->SetPaused(false);
    ASSERT_EQ(S_OK, m_browser->Stop());
    EXPECT_TRUE(testkit::PumpUntil([&] { return sink.Saw(L"DownloadComplete"); }));
    EXPECT_FALSE(sink.Saw(L"NavigateComplete2"));
    EXPECT_FALSE(sink.Saw(L"DocumentComplete"));
    VARIANT_BOOL busy = VARIANT_TRUE;
    ASSERT_EQ(S_OK, m_browser->get_Busy(&busy));
    EXPECT_EQ(VARIANT_FALSE, busy);

    CComQIPtr<IOleControl> control(m_browser);
    ASSERT_TRUE(control != NULL);
    // Frozen twice, so that one thaw is not enough: the first FreezeEvents(FALSE) leaves a count
    // of one and the second lets the events go.
    ASSERT_EQ(S_OK, control->FreezeEvents(TRUE));
    ASSERT_EQ(S_OK, control->FreezeEvents(TRUE));
    const size_t before = sink.events.size();
    ASSERT_EQ(S_OK, Navigate(m_browser, kOther));
    // Only BeforeNavigate2, inside the call: the rest of the load waits, with nothing posted to run it.
    testkit::PumpPending();
    EXPECT_EQ(before + 1, sink.events.size());
    EXPECT_TRUE(m_fake->Frozen());
    // Stepping by hand does not get round the freeze either.
    EXPECT_FALSE(m_fake->Step());
    ASSERT_EQ(S_OK, control->FreezeEvents(FALSE));
    testkit::PumpPending();
    EXPECT_EQ(before + 1, sink.events.size()) << "still frozen once";
    ASSERT_EQ(S_OK, control->FreezeEvents(FALSE));
    EXPECT_TRUE(LoadEnds(sink));
    EXPECT_TRUE(sink.Saw(L"DocumentComplete"));

    // A plain pointer, so the other thread makes exactly one call on the control; a smart pointer
    // captured by the lambda would add and release references as well.
    IWebBrowser2* browser = m_browser;
    // The failure is raised on the new thread, and the usual macro catches only those of the
    // thread it runs on. The join inside the statement makes sure the failure has been raised
    // before the macro looks for it.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        std::thread([browser] {
            READYSTATE state;
            browser->get_ReadyState(&state);
        }).join(),
        "called from another thread");
}

// Where a test asks for it, a navigation that halts a download under way tells that download's end
// after its own BeforeNavigate2 and before its own DownloadBegin, the control busy with it; by
// default, and for a load that had ended, no such end is told.
TEST_F(FakeBrowserTest, AHaltedDownloadsEndIsToldAfterTheNextBeforeNavigate2WhereAsked)
{
    for (bool tell : {false, true})
    {
        SCOPED_TRACE(tell ? "told" : "by default");
        // The switch is shared by the whole class, so it is on only while this control is made and
        // is put back at once. The control keeps what it was made with: the end it tells comes
        // long after the switch is off.
        CFakeWebBrowser::TellHaltedLoadEnds(tell);
        CFakeWebBrowser* fake = nullptr;
        CComPtr<IWebBrowser2> browser = CFakeWebBrowser::Create(&fake);
        CFakeWebBrowser::TellHaltedLoadEnds(false);
        CRecordingSink sink(browser);
        fake->SetPaused(true);
        ASSERT_EQ(S_OK, Navigate(browser, kPage));
        // Leaves the first load just begun, which is what the next navigation has to halt.
        ASSERT_TRUE(fake->Step());
        ASSERT_EQ(L"DownloadBegin", sink.events.back());

        const size_t before = sink.events.size();
        ASSERT_EQ(S_OK, Navigate(browser, kOther));
        // Inside the call there is only the new navigation's BeforeNavigate2. The halted
        // download's end, where it is told, waits in the queue for the next step.
        ASSERT_EQ(before + 1, sink.events.size());
        EXPECT_EQ(0u, sink.events.back().find(std::wstring(L"BeforeNavigate2 ") + kOther));
        ASSERT_TRUE(fake->Step());
        if (tell)
        {
            EXPECT_EQ(L"DownloadComplete", sink.events.back());
            // Starts as false, so true must be the control's answer: the old download has ended,
            // but the new navigation already keeps the control busy.
            VARIANT_BOOL busy = VARIANT_FALSE;
            ASSERT_EQ(S_OK, browser->get_Busy(&busy));
            EXPECT_EQ(VARIANT_TRUE, busy);
            ASSERT_TRUE(fake->Step());
        }
        EXPECT_EQ(L"DownloadBegin", sink.events.back());
        fake->SetPaused(false);
        ASSERT_TRUE(LoadEnds(sink));
        // Told: one end for the halted download and one for the load that ran through, so two. By
        // default the halted one leaves no trace and the count is one.
        EXPECT_EQ(tell ? 2 : 1, std::count(sink.events.begin(), sink.events.end(), std::wstring(L"DownloadComplete")));

        // The load had ended: the next navigation's first event is its own DownloadBegin.
        fake->SetPaused(true);
        const size_t ended = sink.events.size();
        ASSERT_EQ(S_OK, Navigate(browser, kPage));
        ASSERT_TRUE(fake->Step());
        // Two more events: BeforeNavigate2 from the call and DownloadBegin from the step. A
        // needless end for the load already over would have taken that step instead.
        ASSERT_EQ(ended + 2, sink.events.size());
        EXPECT_EQ(L"DownloadBegin", sink.events.back());
        fake->SetPaused(false);
        // Lets the third load run out before the sink and the browser go at the end of the round.
        ASSERT_TRUE(testkit::PumpUntil([&] { return fake->Pending() == 0; }, 10000));
    }
}

// A UI handler that answers the host's questions for the page and counts keys.
class CUIHandler : public CHostUIHandlerStub
{
public:
    // Two flags that the host test finds again in HostInfoFlags, which proves that the control's
    // question travelled through the host to this handler.
    STDMETHOD(GetHostInfo)(DWORD* pdwFlags, DWORD* pdwDoubleClick) override
    {
        *pdwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO;
        *pdwDoubleClick = 0;
        return S_OK;
    }
    // The answer goes out through phrRet, while the method itself reports success either way: S_OK
    // there means the key was taken, S_FALSE that the control may go on with it. Only F5 going
    // down is taken, but the count covers every message, so a test can see that the others were
    // asked about too.
    STDMETHOD(TranslateAccelerator)(DWORD_PTR, DWORD msg, DWORD_PTR wParam, DWORD_PTR, BSTR, DWORD,
                                    HRESULT* phrRet) override
    {
        keys++;
        *phrRet = msg == WM_KEYDOWN && wParam == VK_F5 ? S_OK : S_FALSE;
        return S_OK;
    }
    int keys = 0;
};

// Ambient properties of its own: the download flags, which a test may change between loads without
// telling the control, as a host could.
class CAmbient : public CComObjectRootEx<CComSingleThreadModel>, public IDispatch
{
public:
    // IDispatch alone is enough, since ambient properties are read by number through Invoke; that
    // is also why GetIDsOfNames may refuse.
    BEGIN_COM_MAP(CAmbient)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    STDMETHOD(GetTypeInfoCount)(UINT* p) override
    {
        *p = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        // -5512 is the ambient property for the download flags. Any other property is answered as
        // not found, which leaves it to the asker what to do without it.
        if (id != -5512 || result == NULL) return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_I4;
        // Read at the moment of the question, so a changed field counts from the next time the
        // control asks.
        result->lVal = flags;
        return S_OK;
    }
    LONG flags = kDownloadFlags;
};

// A shown parent window with a control host inside it, as a pane holds its browser.
void MakeHost(CWindow& parent, CAxWindow& host)
{
    // A fatal assertion leaves only the function it stands in. The callers therefore wrap this
    // helper in ASSERT_NO_FATAL_FAILURE, or they would go on with windows that were not made.
    ASSERT_NE((HWND)NULL, parent.Create(L"STATIC", NULL, CRect(0, 0, 400, 300), L"parent", WS_POPUP | WS_VISIBLE));
    ASSERT_NE((HWND)NULL, host.Create(parent, CRect(0, 0, 300, 200), NULL, WS_CHILD | WS_VISIBLE));
}

// Gives the host ambient properties of its own; the host holds them.
void GiveAmbient(CAxWindow& host, CComObject<CAmbient>*& ambient)
{
    CComPtr<IAxWinAmbientDispatchEx> spAmbient;
    ASSERT_EQ(S_OK, host.QueryHost(&spAmbient));
    // CreateInstance returns an object with a reference count of zero. The smart pointer below
    // takes the first reference, and once it goes the host's is what is left, so ambient may be
    // used only while the host holds it.
    ASSERT_EQ(S_OK, CComObject<CAmbient>::CreateInstance(&ambient));
    CComPtr<IDispatch> spAmbientDisp(ambient);
    ASSERT_EQ(S_OK, spAmbient->SetAmbientDispatch(spAmbientDisp));
}

TEST(FakeBrowserHostTest, HostedThroughTheHookItActivatesInPlaceAndAsksTheHost)
{
    testkit::CFakeFixtures::Register(kPage, L"<title>Hosted</title><p>text");
    // Has to stand before CreateControl, because it steps in when the control is created; a host
    // that already has its control would keep it.
    testkit::CFakeBrowserHook hook;
    CWindow parent;
    CAxWindow host;
    ASSERT_NO_FATAL_FAILURE(MakeHost(parent, host));
    CComObject<CUIHandler>* handler = NULL;
    ASSERT_EQ(S_OK, CComObject<CUIHandler>::CreateInstance(&handler));
    CComPtr<IDocHostUIHandlerDispatch> spHandler(handler);
    // Given before the control is made, since the control asks for the host's UI flags as it is
    // activated.
    ASSERT_EQ(S_OK, host.SetExternalUIHandler(spHandler));
    ASSERT_EQ(S_OK, host.CreateControl(kPage));

    CFakeWebBrowser* fake = hook.Last();
    ASSERT_NE(nullptr, fake);
    CComPtr<IWebBrowser2> spBrowser;
    ASSERT_EQ(S_OK, host.QueryControl(&spBrowser));
    // Reached in two ways, through the hook and through the host, it is one object: the host
    // really holds the fake.
    EXPECT_EQ(fake, CFakeWebBrowser::Of(spBrowser));

    // The windows of a browser in place, the outermost in the host, filling it.
    HWND shell = ::FindWindowExW(host, NULL, L"Shell Embedding", NULL);
    // The windows are looked up by class name, one inside the other, as code that searches for a
    // browser's page window would do it.
    ASSERT_NE((HWND)NULL, shell);
    EXPECT_EQ(shell, fake->ShellEmbedding());
    HWND view = ::FindWindowExW(shell, NULL, L"Shell DocObject View", NULL);
    ASSERT_NE((HWND)NULL, view);
    HWND server = ::FindWindowExW(view, NULL, L"Internet Explorer_Server", NULL);
    ASSERT_NE((HWND)NULL, server);
    RECT rc;
    ::GetClientRect(server, &rc);
    // The size given to the host in MakeHost, 300 by 200, reaches the innermost window unchanged,
    // so none of the windows between takes room for a border.
    EXPECT_EQ(300, rc.right);
    EXPECT_EQ(200, rc.bottom);
    ::SendMessageW(server, WM_USER + 7, 0, 0);
    EXPECT_EQ(WM_USER + 7, fake->ServerMessages().back()) << "the page's window records what it gets";
    // In place, its width and height are its window's, whatever was put before, and follow the host.
    const struct
    {
        const char* what;
        int width, height;
    } sizes[] = {{"as hosted", 300, 200}, {"host made smaller", 299, 199}, {"host made larger", 380, 260}};
    // Accepted but without effect: the first round of the loop still reads 300, the width of the
    // window, not 10.
    EXPECT_EQ(S_OK, spBrowser->put_Width(10));
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.what);
        host.SetWindowPos(NULL, 0, 0, size.width, size.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        LONG width = 0, height = 0;
        EXPECT_EQ(S_OK, spBrowser->get_Width(&width));
        EXPECT_EQ(S_OK, spBrowser->get_Height(&height));
        EXPECT_EQ(size.width, width);
        EXPECT_EQ(size.height, height);
    }
    host.SetWindowPos(NULL, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);

    // Asked at activation: the UI flags through the host's handler, and the download flags.
    EXPECT_EQ(static_cast<DWORD>(DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO), fake->HostInfoFlags());
    EXPECT_TRUE(fake->m_log->Contains(L"host.GetHostInfo"));
    EXPECT_TRUE(fake->m_log->Contains(L"host.ambient DLCONTROL"));
    EXPECT_FALSE(fake->HasDownloadFlags()) << "the host has no download flags of its own";
    CComObject<CAmbient>* ambient = NULL;
    // The host has had its control for a while by now, so the control learns of the new flags only
    // when it is told that the property has changed.
    ASSERT_NO_FATAL_FAILURE(GiveAmbient(host, ambient));
    CComQIPtr<IOleControl> spControl(spBrowser);
    ASSERT_TRUE(spControl != NULL);
    ASSERT_EQ(S_OK, spControl->OnAmbientPropertyChange(-5512));
    EXPECT_TRUE(fake->HasDownloadFlags());
    EXPECT_EQ(kDownloadFlags, fake->DownloadFlags());

    // The host's handler sees keys first.
    CComQIPtr<IOleInPlaceActiveObject> spActive(spBrowser);
    ASSERT_TRUE(spActive != NULL);
    // Messages made by hand and passed straight to the control, so no keyboard focus is needed. F5
    // is the key the handler takes and A the one it lets pass, yet both must reach it: the count
    // is 2.
    MSG f5 = {server, WM_KEYDOWN, VK_F5, 0, 0, {0, 0}};
    MSG a = {server, WM_KEYDOWN, 'A', 0, 0, {0, 0}};
    EXPECT_EQ(S_OK, spActive->TranslateAccelerator(&f5));
    EXPECT_EQ(S_FALSE, spActive->TranslateAccelerator(&a));
    EXPECT_EQ(2, handler->keys);

    // The name given to the host was navigated to.
    ASSERT_TRUE(testkit::PumpUntil(
        [&] {
            READYSTATE s = READYSTATE_UNINITIALIZED;
            spBrowser->get_ReadyState(&s);
            return s == READYSTATE_COMPLETE;
        },
        10000));
    CComBSTR name;
    spBrowser->get_LocationName(&name);
    EXPECT_STREQ(L"Hosted", name);

    // The host's window going closes the control: OnQuit, and its windows go with it.
    CRecordingSink sink(spBrowser);
    spActive.Release();
    spControl.Release();
    host.DestroyWindow();
    EXPECT_TRUE(sink.Saw(L"OnQuit"));
    EXPECT_TRUE(fake->m_log->Contains(L"IOleObject.Close"));
    EXPECT_FALSE(::IsWindow(shell));
    EXPECT_EQ(nullptr, fake->ShellEmbedding());
    parent.DestroyWindow();
    testkit::CFakeFixtures::Clear();
}

TEST(FakeBrowserHostTest, ALoadedDocumentAnswersWithThePagesWindow)
{
    testkit::CFakeFixtures::Register(kPage, L"<title>Hosted</title><p>text");
    testkit::CFakeBrowserHook hook;
    CWindow parent;
    ASSERT_NE((HWND)NULL, parent.Create(L"STATIC", NULL, CRect(0, 0, 200, 100), L"parent", WS_POPUP));
    CAxWindow host;
    ASSERT_NE((HWND)NULL, host.Create(parent, CRect(0, 0, 100, 100), NULL, WS_CHILD | WS_VISIBLE));
    ASSERT_EQ(S_OK, host.CreateControl(kPage));
    CComPtr<IWebBrowser2> spBrowser;
    ASSERT_EQ(S_OK, host.QueryControl(&spBrowser));
    CComPtr<IDispatch> spDocument;
    ASSERT_TRUE(testkit::PumpUntil([&] {
        // The lambda runs many times, and CComPtr expects to be empty when its address is taken
        // for an out parameter.
        spDocument.Release();
        return SUCCEEDED(spBrowser->get_Document(&spDocument)) && spDocument != NULL;
    }));
    CComQIPtr<IOleWindow> spWindow(spDocument);
    ASSERT_TRUE(spWindow != NULL);
    HWND hwnd = NULL;
    EXPECT_EQ(S_OK, spWindow->GetWindow(&hwnd));
    // The page's window can be reached from the document alone, which is how code that is given
    // only a document finds it.
    EXPECT_EQ(hook.Last()->ServerWindow(), hwnd);

    // A document made alone has no window.
    CComPtr<IHTMLDocument2> spAlone = testkit::CFakeHtmlDocument::FromFixture(L"<p>x</p>");
    CComQIPtr<IOleWindow> spAloneWindow(spAlone);
    ASSERT_TRUE(spAloneWindow != NULL);
    // hwnd still holds the window found above, so the null checked next shows that a failing
    // GetWindow clears its out parameter.
    EXPECT_EQ(E_FAIL, spAloneWindow->GetWindow(&hwnd));
    EXPECT_TRUE(hwnd == NULL);
    host.DestroyWindow();
    parent.DestroyWindow();
    testkit::CFakeFixtures::Unregister(kPage);
}

// Each document runs by the flags its host gave as it loaded, and, where a test asks for it, gets
// a window of its own in place of the one the page before had, as the system's control does.
TEST(FakeBrowserHostTest, EachPageLoadsWithTheHostsFlagsOfTheMomentAndMayGetAWindowOfItsOwn)
{
    testkit::CFakeFixtures::Register(kPage, L"<title>First</title><p>text");
    testkit::CFakeFixtures::Register(kOther, L"<title>Second</title><p>text");
    testkit::CFakeBrowserHook hook;
    CWindow parent;
    CAxWindow host;
    ASSERT_NO_FATAL_FAILURE(MakeHost(parent, host));
    CComObject<CAmbient>* ambient = NULL;
    ASSERT_NO_FATAL_FAILURE(GiveAmbient(host, ambient));
    // Set before the control is made, so that the first page already loads by it.
    ambient->flags = 0x10;
    CFakeWebBrowser::NewWindowForEachPage(true);
    // The result is kept and checked only after the switch has been put back: an assertion that
    // failed in between would leave the test with the switch still on for whatever test comes
    // next.
    const HRESULT created = host.CreateControl(kPage);
    CFakeWebBrowser::NewWindowForEachPage(false);
    ASSERT_EQ(S_OK, created);
    CFakeWebBrowser* fake = hook.Last();
    ASSERT_NE(nullptr, fake);
    CComPtr<IWebBrowser2> spBrowser;
    ASSERT_EQ(S_OK, host.QueryControl(&spBrowser));
    // Waits on the control's log, not on a sink. The log is not cleared in this test, so each
    // address can be awaited only once: a second wait for the same page would be over at once.
    auto completed = [&](const wchar_t* url) {
        return testkit::PumpUntil([&] { return fake->m_log->Contains(std::wstring(L"event:DocumentComplete disp ") + url); },
                                  10000);
    };
    ASSERT_TRUE(completed(kPage));
    ASSERT_EQ(1u, fake->LoadedDocuments().size());
    EXPECT_EQ(kPage, fake->LoadedDocuments()[0].url);
    EXPECT_TRUE(fake->LoadedDocuments()[0].hasFlags);
    EXPECT_EQ(0x10, fake->LoadedDocuments()[0].flags);
    const HWND first = fake->ServerWindow();
    ASSERT_TRUE(::IsWindow(first));

    // The host changes its flags without a word: the next page loads by them, the control's own
    // idea of them stays what it was last told.
    ambient->flags = 0x90;
    CComVariant other(kOther);
    ASSERT_EQ(S_OK, spBrowser->Navigate2(&other, NULL, NULL, NULL, NULL));
    ASSERT_TRUE(completed(kOther));
    ASSERT_EQ(2u, fake->LoadedDocuments().size());
    EXPECT_EQ(kOther, fake->LoadedDocuments()[1].url);
    EXPECT_EQ(0x90, fake->LoadedDocuments()[1].flags);
    // Two values side by side: the document loaded with 0x90, asked for at that moment, while the
    // control's own value remains 0x10, because nobody called OnAmbientPropertyChange.
    EXPECT_EQ(0x10, fake->DownloadFlags());
    // The second page has a window of its own, the only one, where the first page's was.
    const HWND second = fake->ServerWindow();
    EXPECT_FALSE(::IsWindow(first));
    ASSERT_TRUE(::IsWindow(second));
    const HWND view = ::FindWindowExW(fake->ShellEmbedding(), NULL, L"Shell DocObject View", NULL);
    EXPECT_EQ(second, ::FindWindowExW(view, NULL, L"Internet Explorer_Server", NULL));
    // Searching on from the second window finds no sibling of that class, so the view holds a
    // single page window.
    EXPECT_EQ((HWND)NULL, ::FindWindowExW(view, second, L"Internet Explorer_Server", NULL));
    RECT rcView, rcSecond;
    ::GetClientRect(view, &rcView);
    ::GetClientRect(second, &rcSecond);
    EXPECT_EQ(rcView.right, rcSecond.right);
    EXPECT_EQ(rcView.bottom, rcSecond.bottom);
    CComPtr<IDispatch> spDocument;
    ASSERT_EQ(S_OK, spBrowser->get_Document(&spDocument));
    CComQIPtr<IOleWindow> spWindow(spDocument);
    ASSERT_TRUE(spWindow != NULL);
    HWND hwnd = NULL;
    EXPECT_EQ(S_OK, spWindow->GetWindow(&hwnd));
    EXPECT_EQ(second, hwnd);

    // A reload is a document loaded as well.
    ambient->flags = 0x10;
    ASSERT_EQ(S_OK, spBrowser->Refresh());
    // A refresh tells no DocumentComplete, so the wait counts loaded documents instead: two
    // navigations and this reload make three.
    ASSERT_TRUE(testkit::PumpUntil([&] { return fake->LoadedDocuments().size() == 3u; }, 10000));
    EXPECT_EQ(kOther, fake->LoadedDocuments()[2].url);
    EXPECT_EQ(0x10, fake->LoadedDocuments()[2].flags);

    // A control made once the test has set the switch back keeps the window it was placed with.
    CAxWindow plain;
    ASSERT_NE((HWND)NULL, plain.Create(parent, CRect(0, 0, 300, 200), NULL, WS_CHILD | WS_VISIBLE));
    ASSERT_EQ(S_OK, plain.CreateControl(kPage));
    CFakeWebBrowser* kept = hook.Last();
    ASSERT_NE(fake, kept);
    // completed() watches the first control's log, so the wait for this one is spelled out with
    // its own.
    ASSERT_TRUE(testkit::PumpUntil([&] { return kept->m_log->Contains(std::wstring(L"event:DocumentComplete disp ") + kPage); },
                                   10000));
    const HWND placed = kept->ServerWindow();
    CComPtr<IWebBrowser2> spKept;
    ASSERT_EQ(S_OK, plain.QueryControl(&spKept));
    ASSERT_EQ(S_OK, spKept->Navigate2(&other, NULL, NULL, NULL, NULL));
    ASSERT_TRUE(testkit::PumpUntil([&] { return kept->m_log->Contains(std::wstring(L"event:DocumentComplete disp ") + kOther); },
                                   10000));
    // The same handle after a second page: without the switch the window placed at creation serves
    // both.
    EXPECT_EQ(placed, kept->ServerWindow());
    EXPECT_TRUE(::IsWindow(placed));

    // The test's own references go before the windows are destroyed, so that the hosts close
    // controls nobody here still uses.
    spKept.Release();
    spBrowser.Release();
    spDocument.Release();
    spWindow.Release();
    plain.DestroyWindow();
    host.DestroyWindow();
    parent.DestroyWindow();
    testkit::PumpPending();
    testkit::CFakeFixtures::Clear();
}

// Where a test asks for it, the window of the page before stays, hidden and behind the new one,
// until the new page's DocumentComplete has been told.
TEST(FakeBrowserHostTest, TheOldPageWindowMayLeaveOnlyOnceTheNewPageIsComplete)
{
    testkit::CFakeFixtures::Register(kPage, L"<title>First</title><p>text");
    testkit::CFakeFixtures::Register(kOther, L"<title>Second</title><p>text");
    testkit::CFakeBrowserHook hook;
    CWindow parent;
    CAxWindow host;
    ASSERT_NO_FATAL_FAILURE(MakeHost(parent, host));
    // Both switches are needed: the first gives each page its own window, and the second only
    // decides when the window it replaces goes. They are put back before the result is checked, so
    // a failure cannot leave them on.
    CFakeWebBrowser::NewWindowForEachPage(true);
    CFakeWebBrowser::OldPageWindowLeavesLate(true);
    const HRESULT created = host.CreateControl(kPage);
    CFakeWebBrowser::OldPageWindowLeavesLate(false);
    CFakeWebBrowser::NewWindowForEachPage(false);
    ASSERT_EQ(S_OK, created);
    CFakeWebBrowser* fake = hook.Last();
    ASSERT_NE(nullptr, fake);
    auto completed = [&](const wchar_t* url) {
        return testkit::PumpUntil([&] { return fake->m_log->Contains(std::wstring(L"event:DocumentComplete disp ") + url); },
                                  10000);
    };
    ASSERT_TRUE(completed(kPage));
    // An event is logged before its sinks have run, so the entry does not yet mean that the load
    // is over. The queue has to be empty before the control is paused, or the steps below would
    // start with what the first page left.
    ASSERT_TRUE(testkit::PumpUntil([&] { return fake->Pending() == 0; }, 10000));
    const HWND first = fake->ServerWindow();
    const HWND view = ::FindWindowExW(fake->ShellEmbedding(), NULL, L"Shell DocObject View", NULL);
    ASSERT_TRUE(view != NULL);

    CComPtr<IWebBrowser2> spBrowser;
    ASSERT_EQ(S_OK, host.QueryControl(&spBrowser));
    fake->SetPaused(true);
    CComVariant other(kOther);
    ASSERT_EQ(S_OK, spBrowser->Navigate2(&other, NULL, NULL, NULL, NULL));
    // Up to the new page's DocumentComplete: both windows, the new one first and shown.
    while (!fake->m_log->Contains(std::wstring(L"event:NavigateComplete2 disp ") + kOther) && fake->Step()) {
    }
    const HWND second = fake->ServerWindow();
    ASSERT_NE(first, second);
    EXPECT_TRUE(::IsWindow(first));
    EXPECT_FALSE(::IsWindowVisible(first));
    EXPECT_TRUE(::IsWindowVisible(second));
    // FindWindowExW walks the children from the top of the z-order down, so the new window found
    // first and the old one after it means that the old one lies behind.
    EXPECT_EQ(second, ::FindWindowExW(view, NULL, L"Internet Explorer_Server", NULL));
    EXPECT_EQ(first, ::FindWindowExW(view, second, L"Internet Explorer_Server", NULL));
    // The condition does the work: it looks at the log before each step, so no step is taken once
    // DocumentComplete is there, and it also ends if the queue runs dry.
    while (!fake->m_log->Contains(std::wstring(L"event:DocumentComplete disp ") + kOther) && fake->Step()) {
    }
    fake->SetPaused(false);
    ASSERT_TRUE(completed(kOther));
    // Then the new page's window alone.
    EXPECT_FALSE(::IsWindow(first));
    EXPECT_EQ(second, ::FindWindowExW(view, NULL, L"Internet Explorer_Server", NULL));
    EXPECT_EQ((HWND)NULL, ::FindWindowExW(view, second, L"Internet Explorer_Server", NULL));

    spBrowser.Release();
    host.DestroyWindow();
    parent.DestroyWindow();
    testkit::PumpPending();
    testkit::CFakeFixtures::Clear();
}

TEST(FakeBrowserHostTest, OnlyTheWebBrowserIsReplaced)
{
    testkit::CFakeBrowserHook hook;
    CWindow parent;
    ASSERT_NE((HWND)NULL, parent.Create(L"STATIC", NULL, CRect(0, 0, 200, 100), L"parent", WS_POPUP));
    // Three ways to name the control: an address to open, its program name and its class id. The
    // hook must catch each of them.
    const wchar_t* names[] = {L"about:blank", L"Shell.Explorer", L"{8856F961-340A-11D0-A96B-00C04FD705A2}"};
    for (const wchar_t* name : names)
    {
        SCOPED_TRACE(name);
        CAxWindow host;
        host.Create(parent, CRect(0, 0, 100, 100), NULL, WS_CHILD | WS_VISIBLE);
        ASSERT_EQ(S_OK, host.CreateControl(name));
        CComPtr<IUnknown> spControl;
        ASSERT_EQ(S_OK, host.QueryControl(&spControl));
        EXPECT_NE(nullptr, CFakeWebBrowser::Of(spControl));
        host.DestroyWindow();
    }
    EXPECT_EQ(3u, hook.Browsers().size());
    // Another class is made as usual (here a class that does not exist fails as usual).
    CAxWindow host;
    host.Create(parent, CRect(0, 0, 100, 100), NULL, WS_CHILD);
    // An id that belongs to no class: the request has to go past the hook and fail, and the count
    // of three below shows that no fake was made for it.
    EXPECT_NE(S_OK, host.CreateControl(L"{00000000-0000-0000-0000-0000000000AB}"));
    EXPECT_EQ(3u, hook.Browsers().size());
    parent.DestroyWindow();
    // Closed by their hosts, the fakes live on only in the hook until it lets go.
    const LONG held = testkit::CFakeObjectBase::Live();
    hook.Forget();
    EXPECT_TRUE(hook.Browsers().empty());
    EXPECT_LT(testkit::CFakeObjectBase::Live(), held);
}

TEST_F(FakeBrowserTest, FilesAndAboutPagesLoad)
{
    testkit::TempFolder folder;
    // The file starts with a UTF-8 byte order mark and names no encoding otherwise. The two bytes
    // C3 A9 must come out as the single character U+00E9, which shows that the mark is heeded and
    // does not end up in the title.
    ASSERT_TRUE(folder.WriteFile(L"page.htm", "\xEF\xBB\xBF<title>On disk \xC3\xA9</title><b>bold</b>"));
    const struct
    {
        std::wstring url;
        const wchar_t* title;
    } cases[] = {
        {folder / L"page.htm", L"On disk \u00e9"},
        {L"about:blank", L"about:blank"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        // A new sink for each address, so its list starts empty and LoadEnds cannot be satisfied
        // by the load before.
        CRecordingSink sink(m_browser);
        ASSERT_EQ(S_OK, Navigate(m_browser, c.url));
        ASSERT_TRUE(LoadEnds(sink));
        CComBSTR name;
        m_browser->get_LocationName(&name);
        EXPECT_STREQ(c.title, name);
    }
}

TEST(FakeBrowserLifetimeTest, EveryFakeObjectOfALoadedPageGoesWithTheControl)
{
    // The count covers the whole process, so the test compares with what was there before it and
    // does not expect zero.
    const LONG before = testkit::CFakeObjectBase::Live();
    testkit::CFakeFixtures::Register(kPage, L"<html><head><title>The page</title></head><body><p>Hello</p></body></html>");
    {
        // The inner block ends before the count is read again. Its locals go in reverse order: the
        // element and the document first, then the sink with its reference to the browser, and the
        // browser last.
        CComPtr<IWebBrowser2> browser = CFakeWebBrowser::Create();
        CRecordingSink sink(browser);
        ASSERT_EQ(S_OK, Navigate(browser, kPage));
        ASSERT_TRUE(LoadEnds(sink));
        CComPtr<IDispatch> document;
        ASSERT_EQ(S_OK, browser->get_Document(&document));
        CComQIPtr<IHTMLDocument2> html(document);
        ASSERT_TRUE(html);
        CComPtr<IHTMLElement> body;
        html->get_body(&body);
        EXPECT_TRUE(body);
        EXPECT_GT(testkit::CFakeObjectBase::Live(), before);
    }
    testkit::CFakeFixtures::Clear();
    EXPECT_EQ(before, testkit::CFakeObjectBase::Live());
}

testkit::HttpResponse Html(int status, const std::string& body)
{
    // Starts from a plain text answer and replaces its whole list of headers, so the type is
    // stated once, as HTML in UTF-8.
    testkit::HttpResponse r = testkit::HttpResponse::Text(status, body);
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return r;
}

TEST_F(FakeBrowserTest, PagesComeOverHttpWithTheirRequestsErrorsAndDownloads)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/page", Html(200, "<title>Served \xC3\xA9</title>body"));
    server.Route("/old", testkit::HttpResponse::Redirect(302, "/page"));
    testkit::HttpResponse binary = testkit::HttpResponse::Text(200, "PK...");
    binary.headers = {{"Content-Type", "application/zip"}};
    server.Route("/file.zip", binary);
    server.Route("/nothing-new", testkit::HttpResponse::Text(204, ""));
    std::wstring refused;
    {
        // A server that lives just long enough to give its address away. By the time it is used
        // nobody listens there, so the connection is refused without a fixed port being needed.
        testkit::LoopbackHttpServer gone;
        refused = gone.Url("/nothing");
    }

    const struct
    {
        std::string path;  // on the server; empty: the refused address
        // Other events may come between these. The last one is also what the wait below looks for,
        // so it has to be one that really ends the interesting part: for a 404 the error comes
        // first, then the events of the error page shown in its place.
        std::vector<std::wstring> expected;  // the events that must be seen, in this order
        std::vector<std::wstring> absent;
    } cases[] = {
        {"/page", {L"NavigateComplete2 " + server.Url("/page"), L"TitleChange Served \u00e9", L"DocumentComplete"}, {L"NavigateError"}},
        {"/old", {L"NavigateComplete2 " + server.Url("/page") + L" (self)", L"DocumentComplete " + server.Url("/page")}, {}},
        {"/missing",
         {L"NavigateError " + server.Url("/missing") + L" [] 0x194 (self)",
          L"NavigateComplete2 res://ieframe.dll/http_404.htm", L"DocumentComplete res://ieframe.dll/http_404.htm"},
         {}},
        {"",
         {L"NavigateError " + refused + L" [] 0x800C0005 (self)", L"NavigateComplete2 res://ieframe.dll/dnserror.htm"},
         {}},
        {"/file.zip", {L"FileDownload 1 cancel=0", L"DownloadComplete"}, {L"NavigateComplete2", L"DocumentComplete"}},
        {"/nothing-new", {L"DownloadComplete"}, {L"FileDownload", L"NavigateComplete2", L"DocumentComplete"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        CRecordingSink sink(m_browser);
        std::wstring url = c.path.empty() ? refused : server.Url(c.path);
        ASSERT_EQ(S_OK, Navigate(m_browser, url));
        ASSERT_TRUE(testkit::PumpUntil([&] { return sink.Saw(c.expected.back()); }, 20000));
        // The answer is in: what is left of the load is the control's queue.
        ASSERT_TRUE(m_fake->RunUntilStill());
        // Walks the events once and moves on to the next expected one at each match, so order
        // counts while extra events do not. If one is missing, the count stops there: with three
        // expected and the second absent, at ends as 1.
        size_t at = 0;
        for (const auto& e : sink.events)
            if (at < c.expected.size() && e.compare(0, c.expected[at].size(), c.expected[at]) == 0) at++;
        EXPECT_EQ(c.expected.size(), at) << "events in order";
        // Checked only after the queue has run dry, so an unwanted event that came late would
        // still be seen.
        for (const auto& a : c.absent) EXPECT_FALSE(sink.Saw(a)) << testing::PrintToString(a);
        // Whatever came, the control ends idle and complete, so that wait loops end.
        VARIANT_BOOL busy = VARIANT_TRUE;
        READYSTATE state = READYSTATE_UNINITIALIZED;
        m_browser->get_Busy(&busy);
        m_browser->get_ReadyState(&state);
        EXPECT_EQ(VARIANT_FALSE, busy);
        EXPECT_EQ(READYSTATE_COMPLETE, state);
    }

    // Post data and headers reach the server.
    CRecordingSink sink(m_browser);
    ASSERT_EQ(S_OK, Navigate(m_browser, server.Url("/page?form=1"), 0, L"", "name=value&x=%20",
                             L"X-Fake-Test: yes\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    ASSERT_TRUE(LoadEnds(sink));
    // The list still holds the requests of the cases above, so the one just made is the last.
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    const auto& last = requests.back();
    EXPECT_EQ("POST", last.method);
    EXPECT_EQ("/page?form=1", last.target);
    // The body arrives byte for byte as it was posted; %20 is not decoded on the way.
    EXPECT_EQ("name=value&x=%20", last.body);
    EXPECT_EQ("yes", last.Header("X-Fake-Test"));
}

// Counts every call made on it, for a source that should stay silent.
class CCountingSink : public CComObjectRootEx<CComSingleThreadModel>, public IDispatch
{
public:
    // The second entry answers for the older event interface with the plain IDispatch, because a
    // connection point asks a sink for its own interface before it accepts it.
    BEGIN_COM_MAP(CCountingSink)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY_IID(DIID_DWebBrowserEvents, IDispatch)
    END_COM_MAP()
    STDMETHOD(GetTypeInfoCount)(UINT* p) override
    {
        *p = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // Counts whatever arrives, with no look at which event it is, since the expected number is
        // zero.
        calls++;
        return S_OK;
    }
    int calls = 0;
};

TEST_F(FakeBrowserTest, TheOlderEventInterfaceTakesSinksButStaysSilent)
{
    CComObject<CCountingSink>* counter = NULL;
    ASSERT_EQ(S_OK, CComObject<CCountingSink>::CreateInstance(&counter));
    CComPtr<IUnknown> spCounter(counter->GetUnknown());
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, AtlAdvise(m_browser, spCounter, DIID_DWebBrowserEvents, &cookie));
    // A sink on the newer interface beside the silent one: it shows that the load really ran
    // through, so a count of zero means silence and not that nothing happened.
    CRecordingSink sink(m_browser);
    ASSERT_EQ(S_OK, Navigate(m_browser, kPage));
    ASSERT_TRUE(LoadEnds(sink));
    EXPECT_EQ(0, counter->calls);
    EXPECT_EQ(S_OK, AtlUnadvise(m_browser, DIID_DWebBrowserEvents, cookie));
}

// Notes, for every DocumentComplete it hears, whether the control's log already called it handled.
class CHandledProbeSink : public CComObjectRootEx<CComSingleThreadModel>, public IDispatch
{
public:
    BEGIN_COM_MAP(CHandledProbeSink)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY_IID(DIID_DWebBrowserEvents2, IDispatch)
    END_COM_MAP()
    STDMETHOD(GetTypeInfoCount)(UINT* p) override
    {
        *p = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // Asked from inside the event, while the control is still waiting for this sink to return.
        // A true noted here would mean that the log called the event handled too early.
        if (dispid == DISPID_DOCUMENTCOMPLETE)
            handledWhileRunning.push_back(log->Handled(L"event:DocumentComplete"));
        return S_OK;
    }
    // Shares ownership of the control's log, and must be set before the sink is advised, since
    // Invoke uses it without a check.
    std::shared_ptr<testkit::CFakeCallLog> log;
    std::vector<bool> handledWhileRunning;
};

TEST_F(FakeBrowserTest, AnEventCountsAsHandledOnlyOnceEverySinkHasReturned)
{
    CComObject<CHandledProbeSink>* first = NULL;
    CComObject<CHandledProbeSink>* second = NULL;
    ASSERT_EQ(S_OK, CComObject<CHandledProbeSink>::CreateInstance(&first));
    ASSERT_EQ(S_OK, CComObject<CHandledProbeSink>::CreateInstance(&second));
    CComPtr<IUnknown> keepFirst(first->GetUnknown()), keepSecond(second->GetUnknown());
    first->log = second->log = m_fake->m_log;
    DWORD firstCookie = 0, secondCookie = 0;
    ASSERT_EQ(S_OK, AtlAdvise(m_browser, keepFirst, DIID_DWebBrowserEvents2, &firstCookie));
    // Two sinks, because with one alone the test could not tell "after every sink" from "after the
    // first": the second runs when the first has already returned.
    ASSERT_EQ(S_OK, AtlAdvise(m_browser, keepSecond, DIID_DWebBrowserEvents2, &secondCookie));
    ASSERT_EQ(S_OK, Navigate(m_browser, kPage));
    EXPECT_FALSE(m_fake->m_log->Handled(L"event:DocumentComplete"));
    ASSERT_TRUE(testkit::PumpUntil([&] { return m_fake->m_log->Handled(L"event:DocumentComplete"); }, 10000));
    // Logged before the sinks ran; handled for neither sink while they ran.
    EXPECT_TRUE(m_fake->m_log->Contains(L"event:DocumentComplete"));
    // Exactly one entry each: DocumentComplete came once, and it was not yet handled.
    EXPECT_EQ(std::vector<bool>{ false }, first->handledWhileRunning);
    EXPECT_EQ(std::vector<bool>{ false }, second->handledWhileRunning);
    EXPECT_TRUE(m_fake->m_log->Handled(L"event:BeforeNavigate2 "));
    m_fake->m_log->Clear();
    // Clearing the log forgets what was handled as well as what was told; the prefix "event:"
    // would match any event left over.
    EXPECT_FALSE(m_fake->m_log->Handled(L"event:"));
    EXPECT_EQ(S_OK, AtlUnadvise(m_browser, DIID_DWebBrowserEvents2, firstCookie));
    EXPECT_EQ(S_OK, AtlUnadvise(m_browser, DIID_DWebBrowserEvents2, secondCookie));
}

TEST_F(FakeBrowserTest, PropertiesKeepWhatIsPutAndTheApplicationIsTheControl)
{
    EXPECT_EQ(S_OK, m_browser->put_Silent(VARIANT_TRUE));
    EXPECT_EQ(S_OK, m_browser->put_RegisterAsBrowser(VARIANT_TRUE));
    EXPECT_EQ(S_OK, m_browser->put_Offline(VARIANT_TRUE));
    // This control is in no host window, so the width put is the width read back. Once hosted, the
    // size of its window decides instead.
    EXPECT_EQ(S_OK, m_browser->put_Width(321));
    EXPECT_EQ(S_OK, m_browser->put_StatusText(CComBSTR(L"ready")));
    const struct
    {
        const char* what;
        // A pointer to the getter lets one loop check three properties that differ only in name;
        // it has to repeat the calling convention of the COM methods.
        HRESULT (STDMETHODCALLTYPE IWebBrowser2::*get)(VARIANT_BOOL*);
    } flags[] = {{"Silent", &IWebBrowser2::get_Silent},
                 {"RegisterAsBrowser", &IWebBrowser2::get_RegisterAsBrowser},
                 {"Offline", &IWebBrowser2::get_Offline}};
    for (const auto& f : flags)
    {
        SCOPED_TRACE(f.what);
        VARIANT_BOOL b = VARIANT_FALSE;
        // The raw pointer is taken out because CComPtr offers -> but not ->*.
        EXPECT_EQ(S_OK, (m_browser.p->*f.get)(&b));
        EXPECT_EQ(VARIANT_TRUE, b);
    }
    // Starts as true, so that the false for a property never put must come from the getter.
    VARIANT_BOOL visible = VARIANT_TRUE;
    EXPECT_EQ(S_OK, m_browser->get_Visible(&visible));
    EXPECT_EQ(VARIANT_FALSE, visible) << "never put, so nothing";
    LONG width = 0;
    m_browser->get_Width(&width);
    EXPECT_EQ(321, width);
    CComBSTR status;
    m_browser->get_StatusText(&status);
    EXPECT_STREQ(L"ready", status);
    CComPtr<IDispatch> spApp;
    ASSERT_EQ(S_OK, m_browser->get_Application(&spApp));
    // Compares the IUnknown of both, as the two pointers are of different interfaces and need not
    // be equal even for one object.
    EXPECT_TRUE(spApp.IsEqualObject(m_browser));
    // Members it does not play are recorded and refused.
    EXPECT_EQ(E_NOTIMPL, m_browser->ShowBrowserBar(NULL, NULL, NULL));
    EXPECT_TRUE(m_fake->m_log->Contains(L"IWebBrowser2.ShowBrowserBar"));
    EXPECT_EQ(S_OK, m_browser->Quit());
    EXPECT_TRUE(m_fake->m_log->Contains(L"IWebBrowser2.Quit"));
}

TEST_F(FakeBrowserTest, AWithheldInterfaceIsNotAnswered)
{
    CComQIPtr<IOleInPlaceActiveObject> spBefore(m_browser);
    EXPECT_TRUE(spBefore != NULL);
    m_fake->m_log->Withhold(IID_IOleInPlaceActiveObject);
    // A fresh query after the interface was withheld: the answer changes while the control lives
    // on, and the next lines show that only the named interface is affected.
    CComQIPtr<IOleInPlaceActiveObject> spAfter(m_browser);
    EXPECT_TRUE(spAfter == NULL);
    CComQIPtr<IOleObject> spOther(m_browser);
    EXPECT_TRUE(spOther != NULL);
}

TEST(FakeBrowserStartTest, AStartDelayHoldsTheFirstPageAndTheInWaitHookRunsOnceFromTheQueue)
{
    struct Row { const char* name; DWORD delay; bool readyAfterPump; };
    // The one row waits a short while and the other forever. INFINITE is a start that never comes,
    // so its load may begin only with a later navigation.
    const Row rows[] = { { "ready after the delay", 150, true }, { "never ready", INFINITE, false } };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        // Set only around Create, like the other switches of the class, so that no control made
        // later starts late by accident.
        CFakeWebBrowser::SetStartDelay(r.delay);
        CFakeWebBrowser* fake = nullptr;
        CComPtr<IWebBrowser2> browser = CFakeWebBrowser::Create(&fake);
        CFakeWebBrowser::SetStartDelay(0);
        int runs = 0;
        CFakeWebBrowser* ranWith = nullptr;
        // The hook captures locals of this round by reference, so it has to be taken away again
        // before the round ends.
        CFakeWebBrowser::RunInWait([&](CFakeWebBrowser* asked) {
            ++runs;
            ranWith = asked;
        });
        ASSERT_EQ(S_OK, Navigate(browser, L"about:blank"));
        READYSTATE state = READYSTATE_UNINITIALIZED;
        browser->get_ReadyState(&state);
        EXPECT_NE(READYSTATE_COMPLETE, state);
        // The hook is posted, not run inside the call: only a message loop runs it.
        EXPECT_EQ(0, runs);
        // One pass over the messages runs the hook exactly once and with the control that is
        // waiting, well before a start that never comes.
        testkit::PumpPending();
        EXPECT_EQ(1, runs);
        EXPECT_EQ(fake, ranWith);
        const auto complete = [&] {
            browser->get_ReadyState(&state);
            return state == READYSTATE_COMPLETE;
        };
        const auto entries = [&] { return fake->m_log->Entries(); };
        // Gives the place of the first entry with that beginning, or -1 if there is none, so that
        // two entries can be compared for order.
        const auto indexOf = [](const std::vector<std::wstring>& log, const std::wstring& prefix) {
            for (size_t i = 0; i < log.size(); ++i)
                if (log[i].compare(0, prefix.size(), prefix) == 0) return (int)i;
            return -1;
        };
        bool ready = false;
        if (r.readyAfterPump)
        {
            ready = testkit::PumpUntil(complete, 10000);
            // Held until the delay was over: the load began only then, however long the thread
            // took to come back to its messages.
            const std::vector<std::wstring> log = entries();
            const int over = indexOf(log, L"test: start delay over");
            const int began = indexOf(log, L"event:DownloadBegin");
            // Needed beside the comparison below: a missing entry gives -1, and any DownloadBegin
            // would then seem to come later.
            EXPECT_GE(over, 0);
            EXPECT_GT(began, over);
        }
        else
        {
            // Held for good: with everything posted handled, nothing moves, and the load never began.
            EXPECT_TRUE(fake->RunUntilStill());
            ready = complete();
            EXPECT_EQ(-1, indexOf(entries(), L"event:DownloadBegin"));
        }
        EXPECT_EQ(r.readyAfterPump, ready);
        // Checked again at the end, since further pumping must not run the hook a second time.
        EXPECT_EQ(1, runs);
        if (!r.readyAfterPump)
        {
            // A later navigation loads as usual.
            ASSERT_EQ(S_OK, Navigate(browser, L"about:blank"));
            EXPECT_TRUE(testkit::PumpUntil([&] {
                browser->get_ReadyState(&state);
                return state == READYSTATE_COMPLETE;
            }));
        }
        // Takes the hook away while runs and ranWith still exist; a later control would otherwise
        // call into variables that are gone.
        CFakeWebBrowser::RunInWait(nullptr);
    }
}

} // namespace

} // namespace fake_browser_tests
