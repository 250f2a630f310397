// What the kit does as a page's user or script, hosted in a real host window: clicks through the
// page's handlers and event sinks to a followed link, keys the host sees first, right clicks that
// reach the host's menu, window.open with named targets, javascript: addresses, window.external,
// and window.close with the host window told by WM_PARENTNOTIFY.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>
#include <atlwin.h>
#include <commctrl.h>

#include <exdisp.h>
#include <exdispid.h>
#include <mshtml.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeBrowserHook.h"
#include "FakeFixtures.h"
#include "FakeGuids.h"
#include "FakeHtmlDocument.h"
#include "FakePageEvents.h"
#include "FakeWebBrowser.h"
#include "HostUIHandlerStub.h"
#include "MessagePump.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_user_actions_tests {

using testkit::CFakeWebBrowser;

namespace {

const wchar_t kPage[] = L"http://actions.test/dir/page.html";
// Tests find elements by id and expect their tags in the sinks' records, so ids and tags must stay
// in step with the case tables. The word 'rewrite' in one link is what
// CActionHandler::TranslateUrl looks for.
const wchar_t kPageHtml[] =
    L"<title>Actions</title><body onunload='bye()'>"
    L"<a id=go href='next.html' fake-rect='10,10,110,30'>next</a>"
    L"<a id=blank href='/new.html' target='_blank'>new</a>"
    L"<a id=side href='side.html' target='side'>side</a>"
    L"<a id=rewrite href='rewrite.html'>rewrite</a>"
    L"<p id=text fake-rect='0,40,400,80'>plain <b id=bold onclick='f()'>bold</b></p>"
    L"<img id=pic src='x.png'><table><tr><td id=cell>c</td></tr></table><input id=field>"
    L"</body>";

// Gives an empty string for a null element or one without a tag name, so a record made without a
// source element ends in a blank instead of failing.
std::wstring TagOf(IHTMLElement* element)
{
    CComBSTR tag;
    if (element != NULL) element->get_tagName(&tag);
    return tag.m_str != NULL ? std::wstring(tag.m_str) : L"";
}

// The host's UI handler: takes the menu when asked to, translates one address, hands out an
// external object, and takes F5 as its own key.
class CActionHandler : public CHostUIHandlerStub
{
public:
    // IDispatch is answered through the same base as IDocHostUIHandlerDispatch, so both lead to
    // one object identity, which the window.external test compares.
    BEGIN_COM_MAP(CActionHandler)
        COM_INTERFACE_ENTRY(IDocHostUIHandlerDispatch)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    STDMETHOD(ShowContextMenu)(DWORD id, DWORD x, DWORD y, IUnknown*, IDispatch* element, HRESULT* ret) override
    {
        // The element arrives as a plain IDispatch. If it is null or not an HTML element, this
        // pointer is null and the record simply lacks a tag.
        CComQIPtr<IHTMLElement> spElement(element);
        // A record reads "5 120,80 A": menu id, point, tag. The right-click test builds the same
        // string from its table.
        menus.push_back(std::to_wstring(id) + L" " + std::to_wstring(x) + L"," + std::to_wstring(y) + L" " +
                        TagOf(spElement));
        *ret = takeMenu ? S_OK : S_FALSE;
        // The call itself always succeeds. The host's decision travels in *ret, where S_FALSE
        // leaves the menu to the page.
        return S_OK;
    }
    // Only the key-down message of F5 is claimed. Any other key or message gets S_FALSE in *phrRet
    // and is left for the page.
    STDMETHOD(TranslateAccelerator)(DWORD_PTR, DWORD message, DWORD_PTR wParam, DWORD_PTR, BSTR, DWORD,
                                    HRESULT* phrRet) override
    {
        *phrRet = message == WM_KEYDOWN && wParam == VK_F5 ? S_OK : S_FALSE;
        return S_OK;
    }
    STDMETHOD(GetExternal)(IDispatch** ppDispatch) override
    {
        *ppDispatch = static_cast<IDocHostUIHandlerDispatch*>(this);
        // The pointer handed out carries a reference that the caller must release; the cast alone
        // adds none.
        AddRef();
        return S_OK;
    }
    STDMETHOD(TranslateUrl)(DWORD, BSTR in, BSTR* out) override
    {
        // Recorded before the decision, so addresses that are left alone show up too. A null BSTR
        // is stored as an empty string, because a std::wstring can't be built from a null pointer.
        translated.push_back(in ? in : L"");
        if (in == NULL || std::wstring(in).find(L"rewrite") == std::wstring::npos) return S_FALSE;
        *out = ::SysAllocString(L"http://actions.test/translated.html");
        // The caller owns the string in *out and frees it.
        return S_OK;
    }

    // Tests flip this to choose between a host that shows the menu itself and one that declines
    // it.
    bool takeMenu = true;
    std::vector<std::wstring> menus;
    std::vector<std::wstring> translated;
};

// IDispEventSimpleImpl reads no type library, so these records describe the handlers to ATL.
// Count, order and types must match the C++ signature exactly, since ATL builds the call from them
// and the compiler can't check the two against each other. Here seven entries stand for
// OnBeforeNavigate2's seven parameters.
_ATL_FUNC_INFO kBeforeNavigate2 = {CC_STDCALL, VT_EMPTY, 7,
                                   {VT_DISPATCH, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT,
                                    VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT, VT_BYREF | VT_BOOL}};
_ATL_FUNC_INFO kDispVariant = {CC_STDCALL, VT_EMPTY, 2, {VT_DISPATCH, VT_BYREF | VT_VARIANT}};
_ATL_FUNC_INFO kNewWindow2 = {CC_STDCALL, VT_EMPTY, 2, {VT_BYREF | VT_DISPATCH, VT_BYREF | VT_BOOL}};
// VT_UI4 matches the DWORD flags of OnNewWindow3, and the two BSTRs after it are the opener's
// address and the new one.
_ATL_FUNC_INFO kNewWindow3 = {CC_STDCALL, VT_EMPTY, 5,
                              {VT_BYREF | VT_DISPATCH, VT_BYREF | VT_BOOL, VT_UI4, VT_BSTR, VT_BSTR}};
_ATL_FUNC_INFO kWindowClosing = {CC_STDCALL, VT_EMPTY, 2, {VT_BOOL, VT_BYREF | VT_BOOL}};
_ATL_FUNC_INFO kNoArgs = {CC_STDCALL, VT_EMPTY, 0, {}};
// Used by sinks whose handlers take the event object as a bare IDispatch.
_ATL_FUNC_INFO kEventArg = {CC_STDCALL, VT_EMPTY, 1, {VT_DISPATCH}};

// Turns an event argument into text. It first follows variants that point to variants, as browser
// events pass them, then converts: a number 64 becomes "64" and an empty variant becomes "". A
// null pointer or a value that won't convert gives "?", so it can't be mistaken for an empty one.
std::wstring Text(const VARIANT* v)
{
    while (v != NULL && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    CComVariant s;
    if (v == NULL || FAILED(s.ChangeType(VT_BSTR, v))) return L"?";
    return s.bstrVal ? s.bstrVal : L"";
}

// The control's own events that actions lead to.
class CBrowserSink : public IDispEventSimpleImpl<1, CBrowserSink, &DIID_DWebBrowserEvents2>
{
public:
    // The 1 in each entry must equal the first template argument of the base class, or ATL won't
    // route the event here.
    BEGIN_SINK_MAP(CBrowserSink)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2, &kBeforeNavigate2)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_NAVIGATECOMPLETE2, OnNavigateComplete2, &kDispVariant)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_NEWWINDOW2, OnNewWindow2, &kNewWindow2)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_NEWWINDOW3, OnNewWindow3, &kNewWindow3)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_WINDOWCLOSING, OnWindowClosing, &kWindowClosing)
    END_SINK_MAP()

    explicit CBrowserSink(IUnknown* source) : m_source(source) { DispEventAdvise(source); }
    // Unadvising needs the source that was advised, so the sink holds its own reference in
    // m_source. Tests can leave a sink to go out of scope without any call of their own.
    ~CBrowserSink() { DispEventUnadvise(m_source); }

    void __stdcall OnBeforeNavigate2(IDispatch*, VARIANT* url, VARIANT* flags, VARIANT* target, VARIANT*, VARIANT*,
                                     VARIANT_BOOL*)
    {
        // The brackets make an empty target visible: a plain link gives "BeforeNavigate2 <address>
        // 64 []". The cancel argument is left alone, so this sink never stops a navigation.
        events.push_back(L"BeforeNavigate2 " + Text(url) + L" " + Text(flags) + L" [" + Text(target) + L"]");
    }
    void __stdcall OnNavigateComplete2(IDispatch*, VARIANT* url) { events.push_back(L"NavigateComplete2 " + Text(url)); }
    void __stdcall OnNewWindow2(IDispatch** ppDisp, VARIANT_BOOL*)
    {
        events.push_back(L"NewWindow2");
        // Without a browser to hand off, *ppDisp stays as the caller set it. With one, the caller
        // receives its own reference, which is why AddRef is needed.
        if (handOff != NULL)
        {
            *ppDisp = handOff;
            handOff->AddRef();
        }
    }
    void __stdcall OnNewWindow3(IDispatch**, VARIANT_BOOL*, DWORD flags, BSTR, BSTR url)
    {
        events.push_back(L"NewWindow3 " + std::to_wstring(flags) + L" " + (url ? url : L""));
    }
    void __stdcall OnWindowClosing(VARIANT_BOOL child, VARIANT_BOOL* cancel)
    {
        events.push_back(std::wstring(L"WindowClosing ") + (child ? L"child" : L"top"));
        // Cancelling the event refuses the close. Otherwise *cancel keeps the value it came with.
        if (keepOpen) *cancel = VARIANT_TRUE;
    }

    // Counts records that begin with the prefix, so a test can name just the event or the event
    // with its address. A record shorter than the prefix never matches.
    size_t Count(const std::wstring& prefix) const
    {
        size_t n = 0;
        for (const auto& e : events)
            if (e.compare(0, prefix.size(), prefix) == 0) n++;
        return n;
    }

    // Kept in order of arrival, because tests read the first and last entries as well as counts.
    std::vector<std::wstring> events;
    // Not owned: the test must keep this browser alive while it is set and clear it once the
    // browser is released.
    IDispatch* handOff = NULL;
    bool keepOpen = false;

private:
    CComPtr<IUnknown> m_source;
};

// Document sinks bound from the HTML library's type library: they read the event they are given.
class CTypedDocumentSink;
// IDispEventImpl takes the handler signatures from the type library named here, version 4.0, so
// the SINK_ENTRY_EX entries need no _ATL_FUNC_INFO. The class is declared ahead because its own
// base refers to it.
typedef IDispEventImpl<2, CTypedDocumentSink, &testkit::kDiidHTMLDocumentEvents2, &testkit::kLibidMshtml, 4, 0>
    TypedDocumentBase;
class CTypedDocumentSink : public TypedDocumentBase
{
public:
    BEGIN_SINK_MAP(CTypedDocumentSink)
        SINK_ENTRY_EX(2, testkit::kDiidHTMLDocumentEvents2, testkit::kOnClick, OnClick)
        SINK_ENTRY_EX(2, testkit::kDiidHTMLDocumentEvents2, testkit::kOnMouseDown, OnMouseDown)
        SINK_ENTRY_EX(2, testkit::kDiidHTMLDocumentEvents2, testkit::kOnKeyDown, OnKeyDown)
        SINK_ENTRY_EX(2, testkit::kDiidHTMLDocumentEvents2, testkit::kOnContextMenu, OnContextMenu)
    END_SINK_MAP()

    VARIANT_BOOL __stdcall OnClick(IHTMLEventObj* event)
    {
        Add(L"click", event);
        // A false answer from the sink cancels the click's default action, as a script handler's
        // would. The event is recorded first, so a cancelled click still shows.
        return cancelClick ? VARIANT_FALSE : VARIANT_TRUE;
    }
    void __stdcall OnMouseDown(IHTMLEventObj* event) { Add(L"mousedown", event); }
    void __stdcall OnKeyDown(IHTMLEventObj* event) { Add(L"keydown", event); }
    VARIANT_BOOL __stdcall OnContextMenu(IHTMLEventObj* event)
    {
        Add(L"contextmenu", event);
        return cancelMenu ? VARIANT_FALSE : VARIANT_TRUE;
    }

    // Only the mapped events land here. Mouse-up and key-up are absent by design of the map, and
    // the expected lists rely on that.
    std::vector<std::wstring> events;
    bool cancelClick = false;
    bool cancelMenu = false;

private:
    // Writes one line such as "mousedown A button=1 key=0 ctrl". Button and key start at -1, so a
    // missing event object reads differently from an event whose values are 0.
    void Add(const std::wstring& name, IHTMLEventObj* event)
    {
        CComPtr<IHTMLElement> source;
        LONG button = -1, key = -1;
        VARIANT_BOOL ctrl = VARIANT_FALSE, shift = VARIANT_FALSE;
        if (event != NULL)
        {
            event->get_srcElement(&source);
            event->get_button(&button);
            event->get_keyCode(&key);
            event->get_ctrlKey(&ctrl);
            event->get_shiftKey(&shift);
        }
        events.push_back(name + L" " + TagOf(source) + L" button=" + std::to_wstring(button) + L" key=" +
                         std::to_wstring(key) + (ctrl ? L" ctrl" : L"") + (shift ? L" shift" : L""));
    }
};

// A first-generation document sink, which gets no argument and reads window.event as the
// product's popup blocker does.
class CPlainDocumentSink : public IDispEventSimpleImpl<3, CPlainDocumentSink, &testkit::kDiidHTMLDocumentEvents>
{
public:
    // Entries use kNoArgs because first-generation events carry no parameter; the handlers get
    // everything they know from the document.
    BEGIN_SINK_MAP(CPlainDocumentSink)
        SINK_ENTRY_INFO(3, testkit::kDiidHTMLDocumentEvents, testkit::kOnMouseDown, OnMouseDown, &kNoArgs)
        SINK_ENTRY_INFO(3, testkit::kDiidHTMLDocumentEvents, testkit::kOnMouseUp, OnMouseUp, &kNoArgs)
        SINK_ENTRY_INFO(3, testkit::kDiidHTMLDocumentEvents, testkit::kOnKeyUp, OnKeyUp, &kNoArgs)
    END_SINK_MAP()

    void __stdcall OnMouseDown() { Add(L"mousedown"); }
    void __stdcall OnMouseUp() { Add(L"mouseup"); }
    void __stdcall OnKeyUp() { Add(L"keyup"); }

    // Must be set before events arrive, otherwise the records name no element.
    CComPtr<IHTMLDocument2> document;
    std::vector<std::wstring> events;

private:
    // Walks from document to window to its current event to the source element. Each step is
    // skipped if the one before gave nothing, so an event without window.event is recorded as the
    // name with an empty tag.
    void Add(const std::wstring& name)
    {
        CComPtr<IHTMLWindow2> window;
        CComPtr<IHTMLEventObj> event;
        CComPtr<IHTMLElement> source;
        if (document != NULL) document->get_parentWindow(&window);
        if (window != NULL) window->get_event(&event);
        if (event != NULL) event->get_srcElement(&source);
        events.push_back(name + L" " + TagOf(source));
    }
};

class CWindowSink : public IDispEventSimpleImpl<4, CWindowSink, &testkit::kDiidHTMLWindowEvents2>
{
public:
    BEGIN_SINK_MAP(CWindowSink)
        SINK_ENTRY_INFO(4, testkit::kDiidHTMLWindowEvents2, testkit::kOnWindowLoad, OnLoad, &kEventArg)
        SINK_ENTRY_INFO(4, testkit::kDiidHTMLWindowEvents2, testkit::kOnWindowUnload, OnUnload, &kEventArg)
    END_SINK_MAP()
    void __stdcall OnLoad(IDispatch*) { events.push_back(L"load"); }
    void __stdcall OnUnload(IDispatch* event)
    {
        // The type is read while the event is being delivered, so the record "unload unload" shows
        // both that the right handler ran and that the event object names itself correctly.
        CComQIPtr<IHTMLEventObj> spEvent(event);
        CComBSTR type;
        if (spEvent != NULL) spEvent->get_type(&type);
        events.push_back(L"unload " + std::wstring(type.m_str ? type.m_str : L""));
    }
    std::vector<std::wstring> events;
};

// A handler a test puts on an element: it cancels as script would, by its answer or through
// window.event.
class CTestHandler : public CComObjectRootEx<CComSingleThreadModel>, public IDispatch
{
public:
    BEGIN_COM_MAP(CTestHandler)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    STDMETHOD(GetTypeInfoCount)(UINT* p) override
    {
        *p = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Counts the call, then acts on mode. It reaches the event through document, which therefore
    // has to be set before the handler can be called.
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        calls++;
        CComPtr<IHTMLWindow2> window;
        CComPtr<IHTMLEventObj> event;
        document->get_parentWindow(&window);
        window->get_event(&event);
        if (mode == L"returnValue") event->put_returnValue(CComVariant(false));
        // This stops the event from travelling further up but does not cancel its default action,
        // unlike the other two modes.
        if (mode == L"cancelBubble") event->put_cancelBubble(VARIANT_TRUE);
        // A caller that wants no return value passes a null result, so the answer is written only
        // where there is room for it.
        if (mode == L"answer" && result != NULL)
        {
            result->vt = VT_BOOL;
            result->boolVal = VARIANT_FALSE;
        }
        return S_OK;
    }
    CComPtr<IHTMLDocument2> document;
    // One of "returnValue", "cancelBubble" or "answer". Any other text, the empty one included,
    // makes the handler count calls and do nothing else.
    std::wstring mode;
    int calls = 0;
};

// The low word of WM_PARENTNOTIFY's wParam says what happened to the child, for instance
// WM_DESTROY. The data pointer is the vector given to SetWindowSubclass, so it must outlive the
// subclass. The message is still passed on, which keeps the host window working as usual.
LRESULT CALLBACK RecordParentNotify(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    if (msg == WM_PARENTNOTIFY) reinterpret_cast<std::vector<UINT>*>(data)->push_back(LOWORD(wParam));
    return ::DefSubclassProc(hwnd, msg, wParam, lParam);
}

// SetUp leaves each test with a loaded page: m_fake plays the user, m_browser is the control as a
// host sees it, and m_doc is the current document. A test that navigates and goes on using
// elements must refresh m_doc itself.
class FakeUserActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Pages are registered before the control is created, since CreateControl starts loading
        // kPage at once.
        testkit::CFakeFixtures::Register(kPage, kPageHtml);
        for (const wchar_t* page : {L"http://actions.test/dir/next.html", L"http://actions.test/new.html",
                                    L"http://actions.test/dir/side.html", L"http://actions.test/translated.html"})
            testkit::CFakeFixtures::Register(page, L"<title>Other</title><p>other");
        // The host must be a child window, so a hidden popup serves as its parent; the control's
        // own window then sits below the host.
        ASSERT_NE((HWND)NULL, m_parent.Create(L"STATIC", NULL, CRect(0, 0, 500, 400), L"parent", WS_POPUP));
        ASSERT_NE((HWND)NULL, m_host.Create(m_parent, CRect(0, 0, 400, 300), NULL, WS_CHILD | WS_VISIBLE));
        ::SetWindowSubclass(m_host, RecordParentNotify, 1, reinterpret_cast<DWORD_PTR>(&m_notices));
        // CreateInstance returns an object with no references. m_spHandler takes the first one on
        // the next line and owns it, while m_handler stays a raw way to the test's fields.
        ASSERT_EQ(S_OK, CComObject<CActionHandler>::CreateInstance(&m_handler));
        m_spHandler = m_handler;
        // Set before CreateControl so that the handler is already there when the page loads.
        ASSERT_EQ(S_OK, m_host.SetExternalUIHandler(m_spHandler));
        ASSERT_EQ(S_OK, m_host.CreateControl(kPage));
        m_fake = m_hook.Last();
        ASSERT_NE(nullptr, m_fake);
        ASSERT_EQ(S_OK, m_host.QueryControl(&m_browser));
        // The tests need a finished document, so the setup pumps messages until the load is logged
        // and fails if that doesn't happen in time.
        ASSERT_TRUE(testkit::PumpUntil([&] { return m_fake->m_log->Contains(L"event:DocumentComplete"); }, 10000));
        CComPtr<IDispatch> spDisp;
        m_browser->get_Document(&spDisp);
        // The assignment queries for IHTMLDocument2, so m_doc is null if the document is missing
        // or doesn't support it.
        m_doc = spDisp;
        ASSERT_TRUE(m_doc != NULL);
    }
    // This also runs after a SetUp that stopped halfway, hence the check for a host window. The
    // test's references go first, then the host with its control, then the parent. Clear comes
    // last because the registered pages are static and would otherwise reach later tests.
    void TearDown() override
    {
        m_doc.Release();
        m_browser.Release();
        if (m_host.IsWindow())
        {
            ::RemoveWindowSubclass(m_host, RecordParentNotify, 1);
            m_host.DestroyWindow();
        }
        m_parent.DestroyWindow();
        testkit::CFakeFixtures::Clear();
    }

    // Looks the element up in m_doc each time, so after m_doc is replaced the result belongs to
    // the new document.
    CComPtr<IHTMLElement> ById(const wchar_t* id)
    {
        CComQIPtr<IHTMLDocument3> doc3(m_doc);
        CComPtr<IHTMLElement> element;
        doc3->getElementById(CComBSTR(id), &element);
        return element;
    }
    // Searches the whole log, which keeps earlier entries. For an address that was already loaded
    // once it is true immediately, so a return to a page has to be awaited by counting
    // completions.
    bool WaitForComplete(const std::wstring& url)
    {
        return testkit::PumpUntil([&] { return m_fake->m_log->Contains(L"event:DocumentComplete disp " + url); },
                                  10000);
    }

    // Declared first, so it exists before the windows and outlasts them.
    testkit::CFakeBrowserHook m_hook;
    CWindow m_parent;
    CAxWindow m_host;
    std::vector<UINT> m_notices;
    CComObject<CActionHandler>* m_handler = NULL;
    CComPtr<IDocHostUIHandlerDispatch> m_spHandler;
    CFakeWebBrowser* m_fake = nullptr;
    CComPtr<IWebBrowser2> m_browser;
    CComPtr<IHTMLDocument2> m_doc;
};

// The path of one click: mouse events to both kinds of document sink, the click, the host's
// TranslateUrl, then BeforeNavigate2. Afterwards the old page's unload is checked, and the same
// path is taken with a link that the host does rewrite.
TEST_F(FakeUserActionsTest, AClickReachesEveryKindOfSinkThenFollowsTheLinkTheHostMayTranslate)
{
    CBrowserSink browserSink(m_browser);
    CTypedDocumentSink typed;
    ASSERT_EQ(S_OK, typed.DispEventAdvise(m_doc));
    CPlainDocumentSink plain;
    plain.document = m_doc;
    ASSERT_EQ(S_OK, plain.DispEventAdvise(m_doc));
    CWindowSink windowSink;
    {
        // Advised through one window pointer, the sink hears the page however its window is reached.
        CComPtr<IHTMLWindow2> window;
        m_doc->get_parentWindow(&window);
        ASSERT_EQ(S_OK, windowSink.DispEventAdvise(window));
    }

    CFakeWebBrowser::Modifiers ctrl;
    ctrl.ctrl = true;
    EXPECT_TRUE(m_fake->Click(ById(L"go"), ctrl));
    // Two entries, since the typed sink maps no mouse-up. The pressed button is 1 on the
    // mouse-down and 0 on the click, while the Ctrl key shows on both.
    const std::vector<std::wstring> expectTyped = {L"mousedown A button=1 key=0 ctrl", L"click A button=0 key=0 ctrl"};
    EXPECT_EQ(expectTyped, typed.events);
    const std::vector<std::wstring> expectPlain = {L"mousedown A", L"mouseup A"};
    EXPECT_EQ(expectPlain, plain.events);
    // Exactly one address: the click's own. The load in SetUp did not ask the handler.
    ASSERT_EQ(1u, m_handler->translated.size());
    EXPECT_EQ(L"http://actions.test/dir/next.html", m_handler->translated[0]);
    ASSERT_FALSE(browserSink.events.empty());
    EXPECT_EQ(L"BeforeNavigate2 http://actions.test/dir/next.html 64 []", browserSink.events[0]);

    // The page that leaves unloads: its window's sinks, then the body's handler.
    ASSERT_TRUE(WaitForComplete(L"http://actions.test/dir/next.html"));
    // No "load" appears: the sink was advised after the first page had loaded, and the next page's
    // load isn't reported to it.
    const std::vector<std::wstring> expectWindow = {L"unload unload"};
    EXPECT_EQ(expectWindow, windowSink.events);
    EXPECT_TRUE(m_fake->m_log->Contains(L"script:onunload BODY"));
    {
        // m_doc still refers to the page that was left. The window pointer is fetched again here,
        // so unadvising has to work through a pointer other than the one used to advise.
        CComPtr<IHTMLWindow2> window;
        m_doc->get_parentWindow(&window);
        EXPECT_EQ(S_OK, windowSink.DispEventUnadvise(window));
    }
    typed.DispEventUnadvise(m_doc);
    plain.DispEventUnadvise(m_doc);

    // A link the host translates is followed to the host's address.
    ASSERT_EQ(S_OK, m_browser->GoBack());
    // Three completions: the first load, next.html, and the page again after GoBack.
    // WaitForComplete would return at once here because the page's first completion is still in
    // the log.
    ASSERT_TRUE(testkit::PumpUntil([&] { return m_fake->m_log->Matching(L"event:DocumentComplete").size() == 3; },
                                   10000));
    CComPtr<IDispatch> spDisp;
    m_browser->get_Document(&spDisp);
    m_doc = spDisp;
    EXPECT_TRUE(m_fake->Click(ById(L"rewrite")));
    EXPECT_EQ(L"BeforeNavigate2 http://actions.test/translated.html 64 []", browserSink.events.back());
}

// Separates two things a handler can do: cancel the default action, which keeps the link from
// being followed, and stop bubbling, which only keeps the document from hearing.
TEST_F(FakeUserActionsTest, AnyHandlerOrSinkThatCancelsKeepsTheLinkFromBeingFollowed)
{
    const struct
    {
        const wchar_t* how;
        bool sinkCancels;
        const wchar_t* handlerMode;  // a test handler on the link, or none
        bool documentHears;
        bool follows;
    } cases[] = {
        {L"nobody", false, nullptr, true, true},
        {L"the sink answers false", true, nullptr, true, false},
        {L"the handler answers false", false, L"answer", true, false},
        {L"the handler sets returnValue", false, L"returnValue", true, false},
        // Stopping the event on its way up keeps it from the document, not from being followed.
        {L"the handler stops bubbling", false, L"cancelBubble", false, true},
    };
    for (const auto& c : cases)
    {
        // A new sink for each case, so events of one case can't satisfy the next.
        CTypedDocumentSink typed;
        typed.cancelClick = c.sinkCancels;
        ASSERT_EQ(S_OK, typed.DispEventAdvise(m_doc));
        CComObject<CTestHandler>* handler = NULL;
        CComObject<CTestHandler>::CreateInstance(&handler);
        CComPtr<IDispatch> spHandler(handler);
        handler->document = m_doc;
        handler->mode = c.handlerMode ? c.handlerMode : L"";
        CComPtr<IHTMLElement> link = ById(L"go");
        CComVariant none;
        none.vt = VT_NULL;
        // Putting VT_NULL clears the link's handler, so a case without one doesn't depend on what
        // ran before it.
        ASSERT_EQ(S_OK, link->put_onclick(c.handlerMode ? CComVariant(spHandler.p) : none));
        m_fake->SetPaused(true);  // a followed link stays on its BeforeNavigate2
        const bool followed = m_fake->Click(link);
        EXPECT_EQ(c.follows, followed) << c.how;
        // The sink also records the mouse-down, so the list isn't empty even when the click never
        // arrives. Looking at the last entry tells the cases apart: with bubbling stopped, it is
        // the mouse-down.
        EXPECT_EQ(c.documentHears, !typed.events.empty() && typed.events.back().compare(0, 5, L"click") == 0) << c.how;
        if (c.handlerMode) {
            EXPECT_EQ(1, handler->calls) << c.how;
        }
        typed.DispEventUnadvise(m_doc);
        // The followed navigation is stopped while still paused, so the page and its link remain
        // for the next case.
        m_browser->Stop();
        m_fake->SetPaused(false);
    }
    // A handler the fixture wrote answers as a function and is called on the way up.
    CComPtr<IHTMLElement> bold = ById(L"bold");
    CComVariant handler;
    ASSERT_EQ(S_OK, bold->get_onclick(&handler));
    // The markup's onclick='f()' comes back as an object, whereas an element without a handler
    // gives VT_NULL.
    EXPECT_EQ(VT_DISPATCH, handler.vt);
    CComVariant nothing;
    ASSERT_EQ(S_OK, ById(L"text")->get_onclick(&nothing));
    EXPECT_EQ(VT_NULL, nothing.vt);
    // False because this element lies in no link, so there is nothing to follow even though its
    // handler ran.
    EXPECT_FALSE(m_fake->Click(bold));
    EXPECT_TRUE(m_fake->m_log->Contains(L"script:onclick B"));
}

// Each case presses one key. F5 is taken by CActionHandler and leaves no trace in the page; 'A' is
// heard by the page and does nothing more; Enter on a link also follows it.
TEST_F(FakeUserActionsTest, KeysGoToTheHostFirstAndTheRestToThePage)
{
    CBrowserSink browserSink(m_browser);
    CTypedDocumentSink typed;
    ASSERT_EQ(S_OK, typed.DispEventAdvise(m_doc));
    CPlainDocumentSink plain;
    plain.document = m_doc;
    ASSERT_EQ(S_OK, plain.DispEventAdvise(m_doc));
    CFakeWebBrowser::Modifiers shift;
    shift.shift = true;
    const struct
    {
        const wchar_t* id;
        LONG key;
        bool shift;
        bool pageGetsIt;
        const wchar_t* pageSaw;
        bool follows;
    } cases[] = {
        {L"text", VK_F5, false, false, nullptr, false},
        {L"text", 'A', true, true, L"keydown P button=0 key=65 shift", false},
        {L"go", VK_RETURN, false, true, L"keydown A button=0 key=13", true},
    };
    for (const auto& c : cases)
    {
        // Unlike the click test, the sinks live through all cases, so their records are cleared
        // and navigations are compared with a count taken beforehand.
        typed.events.clear();
        plain.events.clear();
        const size_t navigations = browserSink.Count(L"BeforeNavigate2");
        m_fake->SetPaused(true);
        EXPECT_EQ(c.pageGetsIt, m_fake->PressKey(ById(c.id), c.key, c.shift ? shift : CFakeWebBrowser::Modifiers()))
            << c.key;
        if (c.pageSaw != nullptr)
        {
            // The typed sink maps key-down and the plain one key-up, hence one entry each. For
            // Enter on the link this also shows that no click reaches the document, as the typed
            // sink would have recorded it.
            ASSERT_EQ(1u, typed.events.size()) << c.key;
            EXPECT_EQ(c.pageSaw, typed.events[0]);
            ASSERT_EQ(1u, plain.events.size()) << c.key;
            EXPECT_EQ(std::wstring(L"keyup ") + (std::wstring(c.id) == L"go" ? L"A" : L"P"), plain.events[0]);
        }
        else
        {
            EXPECT_TRUE(typed.events.empty());
            EXPECT_TRUE(plain.events.empty());
        }
        EXPECT_EQ(navigations + (c.follows ? 1 : 0), browserSink.Count(L"BeforeNavigate2")) << c.key;
        m_browser->Stop();
        m_fake->SetPaused(false);
    }
    typed.DispEventUnadvise(m_doc);
    plain.DispEventUnadvise(m_doc);
}

// Runs through the three outcomes: the host takes the menu, the host declines it, and the page
// cancels before the host is asked.
TEST_F(FakeUserActionsTest, ARightClickAsksTheHostForTheElementsMenu)
{
    const struct
    {
        const wchar_t* id;
        DWORD menu;
        const wchar_t* tag;
    } cases[] = {{L"go", 5, L"A"}, {L"pic", 1, L"IMG"}, {L"field", 2, L"INPUT"}, {L"cell", 3, L"TD"}, {L"text", 0, L"P"}};
    // The same point is used for every element, so the differing menu ids must come from the
    // element and not from the position.
    POINT at = {120, 80};
    for (const auto& c : cases)
    {
        m_handler->menus.clear();
        EXPECT_EQ(S_OK, m_fake->RightClick(ById(c.id), at)) << c.id;
        ASSERT_EQ(1u, m_handler->menus.size()) << c.id;
        EXPECT_EQ(std::to_wstring(c.menu) + L" 120,80 " + c.tag, m_handler->menus[0]);
    }
    EXPECT_FALSE(m_fake->m_log->Contains(L"dialog:ContextMenu"));

    // A host that leaves the menu to the page: the page's own is shown.
    m_handler->takeMenu = false;
    // The S_FALSE is the handler's own answer, passed back through RightClick.
    EXPECT_EQ(S_FALSE, m_fake->RightClick(ById(L"go"), at));
    EXPECT_TRUE(m_fake->m_log->Contains(L"dialog:ContextMenu 5"));

    // A page that cancels its menu event asks nobody.
    CTypedDocumentSink typed;
    typed.cancelMenu = true;
    ASSERT_EQ(S_OK, typed.DispEventAdvise(m_doc));
    m_handler->menus.clear();
    EXPECT_EQ(S_FALSE, m_fake->RightClick(ById(L"pic"), at));
    EXPECT_TRUE(m_handler->menus.empty());
    ASSERT_FALSE(typed.events.empty());
    // The sink also maps mouse-down, so the last entry is the one to read for the menu event.
    EXPECT_EQ(L"contextmenu IMG button=2 key=0", typed.events.back());
    typed.DispEventUnadvise(m_doc);
}

// The steps build on each other: browserSink keeps its records throughout, and the counts in later
// steps include what earlier ones caused.
TEST_F(FakeUserActionsTest, NewWindowsNamedTargetsScriptAddressesAndTheExternalObject)
{
    CBrowserSink browserSink(m_browser);
    CFakeWebBrowser* second = nullptr;
    // spSecond owns the browser; second is only a raw view of the same object for reading its log.
    CComPtr<IWebBrowser2> spSecond = CFakeWebBrowser::Create(&second);
    browserSink.handOff = spSecond;

    // A link to "_blank": the host is asked, and the browser it hands back shows the page.
    EXPECT_TRUE(m_fake->Click(ById(L"blank")));
    // NewWindow2 comes before NewWindow3, so the browser is handed over before the address is
    // announced.
    ASSERT_GE(browserSink.events.size(), 2u);
    EXPECT_EQ(L"NewWindow2", browserSink.events[0]);
    EXPECT_EQ(L"NewWindow3 2 http://actions.test/new.html", browserSink.events[1]);
    EXPECT_TRUE(second->m_log->Contains(L"IWebBrowser2.Navigate2 http://actions.test/new.html"));

    // window.open by a new name opens a window the name then stays with; a link aimed at the name
    // is shown there without asking the host again.
    CFakeWebBrowser* third = nullptr;
    CComPtr<IWebBrowser2> spThird = CFakeWebBrowser::Create(&third);
    browserSink.handOff = spThird;
    EXPECT_EQ(S_OK, m_fake->OpenWindow(L"side.html", L"side"));
    EXPECT_EQ(L"NewWindow3 6 http://actions.test/dir/side.html", browserSink.events.back());
    EXPECT_EQ(L"side", third->m_windowName);
    // Two by now: one for the blank link and one for the first OpenWindow. It must stay at two
    // while the name is in use.
    const size_t asked = browserSink.Count(L"NewWindow2");
    EXPECT_TRUE(m_fake->Click(ById(L"side")));
    EXPECT_EQ(asked, browserSink.Count(L"NewWindow2"));
    EXPECT_TRUE(m_fake->m_log->Contains(L"target reused side"));
    EXPECT_EQ(L"side", third->m_windowName);
    EXPECT_EQ(S_OK, m_fake->OpenWindow(L"side.html", L"side"));
    EXPECT_EQ(asked, browserSink.Count(L"NewWindow2"));
    // Three navigations in the same browser: the first OpenWindow, the click on the link, and the
    // second OpenWindow.
    EXPECT_EQ(3u, third->m_log->Matching(L"IWebBrowser2.Navigate2 http://actions.test/dir/side.html").size());
    // Once that browser is gone, the name is new again.
    spThird.Release();
    // handOff holds no reference, so it has to be cleared along with the browser it pointed to.
    // The next request is then asked of the host, taking the count from two to three, and gets no
    // browser in return.
    browserSink.handOff = NULL;
    m_fake->OpenWindow(L"side.html", L"side");
    EXPECT_EQ(asked + 1, browserSink.Count(L"NewWindow2"));

    // A script address is heard before it would run, and loads nothing.
    const size_t completes = browserSink.Count(L"NavigateComplete2");
    CComVariant script(L"javascript:void(0)");
    ASSERT_EQ(S_OK, m_browser->Navigate2(&script, NULL, NULL, NULL, NULL));
    // Runs everything pending first. Otherwise an unchanged count of NavigateComplete2 could just
    // mean that the event hadn't come yet.
    ASSERT_TRUE(m_fake->RunUntilStill());
    EXPECT_EQ(L"BeforeNavigate2 javascript:void(0) 0 []", browserSink.events.back());
    EXPECT_EQ(completes, browserSink.Count(L"NavigateComplete2"));

    // window.external is the host's object.
    CComPtr<IHTMLWindow2> window;
    m_doc->get_parentWindow(&window);
    CComPtr<IDispatch> external;
    ASSERT_EQ(S_OK, window->get_external(&external));
    // COM identity holds only for IUnknown. The two interface pointers may differ for one object,
    // so both are asked for IUnknown before they are compared.
    CComPtr<IUnknown> a, b;
    external->QueryInterface(IID_IUnknown, (void**)&a);
    m_spHandler->QueryInterface(IID_IUnknown, (void**)&b);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(m_fake->m_log->Contains(L"host.GetExternal 0"));
}

// The first close is refused by the sink and the window must survive; the second goes through and
// destroys it.
TEST_F(FakeUserActionsTest, WindowCloseAsksFirstThenTheControlLeavesItsHostWindow)
{
    CBrowserSink browserSink(m_browser);
    // The handle is fetched before closing, so the same value can be tested with IsWindow
    // afterwards.
    HWND shell = m_fake->ShellEmbedding();
    ASSERT_TRUE(::IsWindow(shell));
    // WM_PARENTNOTIFY goes to the parent of the window being destroyed, so the later check on
    // m_notices works only if that parent is the subclassed host.
    ASSERT_EQ((HWND)m_host, ::GetParent(shell));

    browserSink.keepOpen = true;
    EXPECT_FALSE(m_fake->CloseWindow());
    EXPECT_TRUE(::IsWindow(shell));
    EXPECT_EQ(L"WindowClosing top", browserSink.events.back());

    browserSink.keepOpen = false;
    // The subclass has been in place since before the control was created, so earlier notices are
    // dropped and the first one left belongs to this close.
    m_notices.clear();
    EXPECT_TRUE(m_fake->CloseWindow());
    EXPECT_FALSE(::IsWindow(shell));
    EXPECT_EQ(2u, browserSink.Count(L"WindowClosing"));
    // The host window hears its child go.
    ASSERT_FALSE(m_notices.empty());
    EXPECT_EQ((UINT)WM_DESTROY, m_notices[0]);
    EXPECT_TRUE(m_fake->m_log->Contains(L"script:onunload BODY"));
}

} // namespace

namespace {

// A script handler that writes down what window.event says when it is called, and may cancel.
class CRecordingHandler : public CComObjectRootEx<CComSingleThreadModel>, public IDispatch
{
public:
    BEGIN_COM_MAP(CRecordingHandler)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    static CComPtr<IDispatch> Make(IHTMLDocument2* doc, const std::wstring& name, std::vector<std::wstring>* order,
                                   bool answerFalse = false, bool stopBubbling = false)
    {
        CComObject<CRecordingHandler>* p = NULL;
        CComObject<CRecordingHandler>::CreateInstance(&p);
        // The new object has no references yet; sp takes the first, and the raw pointer is then
        // used to fill in the fields. The order vector is shared and not owned, so it must outlive
        // any call to the handler.
        CComPtr<IDispatch> sp(p);
        p->m_doc = doc;
        p->m_name = name;
        p->m_order = order;
        p->m_answerFalse = answerFalse;
        p->m_stopBubbling = stopBubbling;
        return sp;
    }
    STDMETHOD(GetTypeInfoCount)(UINT* p) override
    {
        *p = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Reads window.event at the moment of the call and writes a line such as "document mousedown P
    // 1". Without an event the type is "-" and the button -1. The line is written whether or not
    // the handler then cancels.
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        CComPtr<IHTMLWindow2> window;
        CComPtr<IHTMLEventObj> event;
        CComPtr<IHTMLElement> source;
        CComBSTR type;
        LONG button = -1;
        m_doc->get_parentWindow(&window);
        if (window != NULL) window->get_event(&event);
        if (event != NULL)
        {
            event->get_type(&type);
            event->get_srcElement(&source);
            event->get_button(&button);
            // Stops the event from bubbling further without cancelling its default, which is
            // answered separately below.
            if (m_stopBubbling) event->put_cancelBubble(VARIANT_TRUE);
        }
        m_order->push_back(m_name + L" " + (type.m_str ? type.m_str : L"-") + L" " + TagOf(source) + L" " +
                           std::to_wstring(button));
        if (m_answerFalse && result != NULL)
        {
            result->vt = VT_BOOL;
            result->boolVal = VARIANT_FALSE;
        }
        return S_OK;
    }

private:
    CComPtr<IHTMLDocument2> m_doc;
    std::wstring m_name;
    std::vector<std::wstring>* m_order = nullptr;
    bool m_answerFalse = false;
    bool m_stopBubbling = false;
};

// A document sink that joins the same record, to show where the document's handlers stand.
class COrderSink : public IDispEventSimpleImpl<5, COrderSink, &testkit::kDiidHTMLDocumentEvents2>
{
public:
    BEGIN_SINK_MAP(COrderSink)
        SINK_ENTRY_INFO(5, testkit::kDiidHTMLDocumentEvents2, testkit::kOnClick, OnClick, &kEventArg)
        SINK_ENTRY_INFO(5, testkit::kDiidHTMLDocumentEvents2, testkit::kOnDblClick, OnDblClick, &kEventArg)
    END_SINK_MAP()
    void __stdcall OnClick(IDispatch*) { order->push_back(L"sink click"); }
    void __stdcall OnDblClick(IDispatch*) { order->push_back(L"sink dblclick"); }
    // Must be set before the sink is advised, since the handlers use it directly.
    std::vector<std::wstring>* order = nullptr;
};

} // namespace

// One shared list takes lines from the element's handler, the document's handlers and the document
// sink, so the test checks their relative order and not only that each was called.
TEST_F(FakeUserActionsTest, ADoubleClickIsAClickThenARepeatedReleaseAndTheDoubleClickWithItsEvent)
{
    std::vector<std::wstring> order;
    CComPtr<IHTMLElement> text = ById(L"text");
    CComPtr<IDispatch> onElement = CRecordingHandler::Make(m_doc, L"element", &order);
    CComPtr<IDispatch> onDocument = CRecordingHandler::Make(m_doc, L"document", &order);
    ASSERT_EQ(S_OK, text->put_ondblclick(CComVariant(onElement.p)));
    // The four setters share one signature, so a loop over member pointers puts the same handler
    // in each. The raw m_doc.p is needed because ->* doesn't work on the smart pointer.
    for (auto put : {&IHTMLDocument2::put_onmousedown, &IHTMLDocument2::put_onmouseup, &IHTMLDocument2::put_onclick,
                     &IHTMLDocument2::put_ondblclick})
        ASSERT_EQ(S_OK, (m_doc.p->*put)(CComVariant(onDocument.p)));
    COrderSink sink;
    sink.order = &order;
    ASSERT_EQ(S_OK, sink.DispEventAdvise(m_doc));

    EXPECT_TRUE(m_fake->DoubleClick(text));
    // The first three lines and the sink's click are a full click. The second press adds only a
    // mouse-up, with no mouse-down or click, and then the double click rises from element to
    // document handler to sink.
    const std::vector<std::wstring> expected = {
        L"document mousedown P 1", L"document mouseup P 1", L"document click P 0", L"sink click",
        L"document mouseup P 1",   L"element dblclick P 0", L"document dblclick P 0", L"sink dblclick",
    };
    EXPECT_EQ(expected, order);
    EXPECT_TRUE(m_fake->m_log->Contains(L"user:double click P"));
    sink.DispEventUnadvise(m_doc);

    // On a link the first click follows it, once; a handler answering false cancels the double
    // click's own default, not the click before it.
    CBrowserSink browserSink(m_browser);
    CComPtr<IHTMLElement> link = ById(L"go");
    order.clear();
    // The true argument makes this handler answer false, which is what turns DoubleClick's result
    // to false below.
    ASSERT_EQ(S_OK, link->put_ondblclick(CComVariant(CRecordingHandler::Make(m_doc, L"link", &order, true).p)));
    m_fake->SetPaused(true);
    EXPECT_FALSE(m_fake->DoubleClick(link));
    // The navigation is counted by prefix with its address and flags. Exactly one shows that the
    // second half of the double click doesn't follow the link again.
    EXPECT_EQ(1u, browserSink.Count(L"BeforeNavigate2 http://actions.test/dir/next.html 64"));
    EXPECT_EQ(1, std::count(order.begin(), order.end(), L"link dblclick A 0"));
    m_browser->Stop();
    m_fake->SetPaused(false);
    // Without an element there is nothing to click, and the call reports false.
    EXPECT_FALSE(m_fake->DoubleClick(NULL));
}

// Covers the document's handlers as properties first, then their place in the path of an event:
// element, document handler, document sink.
TEST_F(FakeUserActionsTest, TheDocumentsOwnHandlersAreKeptAndHearWhatBubblesUpBeforeItsSinks)
{
    // Nothing until a script puts one; then the same object back.
    CComVariant before;
    ASSERT_EQ(S_OK, m_doc->get_onclick(&before));
    EXPECT_EQ(VT_NULL, before.vt);
    std::vector<std::wstring> order;
    CComPtr<IDispatch> handler = CRecordingHandler::Make(m_doc, L"document", &order);
    ASSERT_EQ(S_OK, m_doc->put_onkeydown(CComVariant(handler.p)));
    CComVariant after;
    ASSERT_EQ(S_OK, m_doc->get_onkeydown(&after));
    ASSERT_EQ(VT_DISPATCH, after.vt);
    // Compares pointers, so the document must return the very object that was put and not a
    // wrapper around it.
    EXPECT_EQ(handler.p, after.pdispVal);
    EXPECT_EQ(S_OK, m_doc->get_onmousedown(&before));
    // Putting a handler for one event leaves the others empty.
    EXPECT_EQ(VT_NULL, before.vt);
    EXPECT_EQ(E_POINTER, m_doc->get_onclick(NULL));

    // A key on the page reaches it with the event of that key.
    EXPECT_TRUE(m_fake->PressKey(ById(L"text"), 'A'));
    // One line only, since the document has just a key-down handler at this point, though the key
    // is also released.
    ASSERT_EQ(1u, order.size());
    EXPECT_EQ(L"document keydown P 0", order[0]);

    // In the second case the sink still hears the click although the handler answered false:
    // cancelling the default doesn't end the bubbling. In the third nothing above the link hears
    // it, yet the link is followed.
    const struct
    {
        const wchar_t* how;
        bool elementStops;    // the link's own handler stops the event on its way up
        bool documentCancels; // the document's handler answers false
        std::vector<std::wstring> heard;
        bool follows;
    } cases[] = {
        {L"nobody cancels", false, false, {L"element click A 0", L"document click A 0", L"sink click"}, true},
        {L"the document's handler answers false", false, true,
         {L"element click A 0", L"document click A 0", L"sink click"}, false},
        {L"the element stops it", true, false, {L"element click A 0"}, true},
    };
    CComPtr<IHTMLElement> link = ById(L"go");
    for (const auto& c : cases)
    {
        order.clear();
        COrderSink sink;
        sink.order = &order;
        ASSERT_EQ(S_OK, sink.DispEventAdvise(m_doc));
        ASSERT_EQ(S_OK, link->put_onclick(
                            CComVariant(CRecordingHandler::Make(m_doc, L"element", &order, false, c.elementStops).p)));
        // Putting a handler replaces the one from the case before, so each case hears its own pair
        // just once.
        ASSERT_EQ(S_OK, m_doc->put_onclick(
                            CComVariant(CRecordingHandler::Make(m_doc, L"document", &order, c.documentCancels).p)));
        m_fake->SetPaused(true);
        EXPECT_EQ(c.follows, m_fake->Click(link)) << c.how;
        EXPECT_EQ(c.heard, order) << c.how;
        sink.DispEventUnadvise(m_doc);
        m_browser->Stop();
        m_fake->SetPaused(false);
    }
    // A handler taken away again is not called.
    order.clear();
    CComVariant none;
    none.vt = VT_NULL;
    ASSERT_EQ(S_OK, m_doc->put_onclick(none));
    ASSERT_EQ(S_OK, link->put_onclick(none));
    m_fake->SetPaused(true);
    EXPECT_TRUE(m_fake->Click(link));
    // The last sink was unadvised in the loop and both handlers are cleared, so any line here
    // would come from a handler that should be gone.
    EXPECT_TRUE(order.empty());
    m_browser->Stop();
    m_fake->SetPaused(false);
}

} // namespace fake_user_actions_tests
