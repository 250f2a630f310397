// The browser proxy over fake controls: it stands for whichever control it was last given, its
// connection point re-fires that control's events with the proxy in place of the control, a
// sink's answer reaches the control, and without a control nothing is forwarded.
#include <gtest/gtest.h>

#include <exdispid.h>

#include <vector>

#include "DialogAnswerer.h"
#include "FakeCallLog.h"
#include "FakeFixtures.h"
#include "MessagePump.h"
#include "TabBrowserProxy.h"
#include "TabTestSupport.h"

using namespace tabtest;
using testkit::CFakeWebBrowser;

namespace {

// A sink for the browser events: what came, with its first argument; it may cancel navigations.
class CEventSink : public IDispatch
{
public:
    // first is a bare pointer without a reference. It is only compared by address and must not be
    // called, since the object may be gone by then.
    struct Event { DISPID id; IDispatch* first; };
    std::vector<Event> events;
    bool cancelNavigation = false;

    // Event interfaces such as DWebBrowserEvents2 are dispinterfaces, called through
    // IDispatch::Invoke, so one IDispatch pointer serves all four ids and the same class can sit
    // on either connection point.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_DWebBrowserEvents2 ||
            riid == DIID_DWebBrowserEvents) {
            *ppv = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the sinks are members of the fixture: no Release may ever
    // delete them.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        Event e = { id, NULL };
        // DISPPARAMS holds the arguments in reverse order, so the event's first argument is at
        // cArgs - 1 and its last at 0. An event with no arguments, or whose first one is not an
        // object, is recorded with NULL.
        if (params->cArgs > 0 && params->rgvarg[params->cArgs - 1].vt == VT_DISPATCH)
            e.first = params->rgvarg[params->cArgs - 1].pdispVal;
        events.push_back(e);
        // Cancel is the last parameter of BeforeNavigate2 and so sits at index 0. Its type is
        // checked before the write, which goes through the pointer into the caller's variable.
        if (id == DISPID_BEFORENAVIGATE2 && cancelNavigation && params->rgvarg[0].vt == (VT_BYREF | VT_BOOL))
            *params->rgvarg[0].pboolVal = VARIANT_TRUE;
        return S_OK;
    }
    size_t Count(DISPID id) const
    {
        size_t n = 0;
        for (const Event& e : events)
            n += e.id == id;
        return n;
    }
    // Searches from the newest event back. NULL means that the event never came or that it carried
    // no object first, so a comparison with the proxy fails in both cases.
    IDispatch* LastFirst(DISPID id) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->id == id)
                return it->first;
        return NULL;
    }
};

const GUID kSidWebBrowserApp = { 0x0002DF05, 0, 0, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
const GUID kSidShellBrowser = { 0x000214E2, 0, 0, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };

// Having nothing pending is not enough, as that also holds before a load has begun; the line in
// the log shows that one was completed.
bool WaitFor(CFakeWebBrowser* fake)
{
    return testkit::PumpUntil([&] { return fake->Pending() == 0 && fake->m_log->Contains(L"ready state complete"); }, 20000);
}

// Two fake controls play two tabs. The proxy starts with no control, and each test decides when it
// is given one.
class TabBrowserProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::CFakeFixtures::Register(L"http://proxy.test/a", L"<title>A</title>");
        testkit::CFakeFixtures::Register(L"http://proxy.test/b", L"<title>B</title>");
        first = CFakeWebBrowser::Create(&firstFake);
        second = CFakeWebBrowser::Create(&secondFake);
    }
    // Navigates the control itself and not the proxy, so whatever the sink then receives must have
    // come from the control's events.
    void Navigate(IWebBrowser2* browser, LPCWSTR url)
    {
        CComVariant empty;
        browser->Navigate(CComBSTR(url), &empty, &empty, &empty, &empty);
    }
    // Takes the route of an ordinary client: container, then connection point, then Advise. An iid
    // the proxy has no point for fails here.
    DWORD Advise(CEventSink* sink, const IID& iid)
    {
        CComPtr<IConnectionPointContainer> container;
        EXPECT_EQ(S_OK, proxy.QueryInterface(IID_IConnectionPointContainer, (void**)&container));
        CComPtr<IConnectionPoint> point;
        EXPECT_EQ(S_OK, container->FindConnectionPoint(iid, &point));
        DWORD cookie = 0;
        EXPECT_EQ(S_OK, point->Advise(sink, &cookie));
        return cookie;
    }

    CFakeWebBrowser* firstFake = nullptr;
    CFakeWebBrowser* secondFake = nullptr;
    // These hold the references that keep the two fakes alive, while firstFake and secondFake only
    // point at them. Being declared before the proxy, they outlive it.
    CComPtr<IWebBrowser2> first, second;
    // The sinks outlive the proxy, which lets go of them when it goes.
    CEventSink sink, oldSink;
    CTabBrowserProxy proxy;
};

TEST_F(TabBrowserProxyTest, TheProxyFollowsTheTabItIsGivenAndOneSinkGetsTheNewTabsEventsAsTheProxys)
{
    Advise(&sink, DIID_DWebBrowserEvents2);
    Advise(&oldSink, DIID_DWebBrowserEvents);
    IWebBrowser2* self = NULL;
    proxy.QueryInterface(IID_IWebBrowser2, (void**)&self);

    EXPECT_EQ(S_OK, proxy.SetBrowser(first));
    Navigate(first, L"http://proxy.test/a");
    ASSERT_TRUE(WaitFor(firstFake));
    CComBSTR url;
    // The control was navigated directly, so a right answer here shows that the proxy passes the
    // call on to it.
    EXPECT_EQ(S_OK, self->get_LocationURL(&url));
    EXPECT_STREQ(L"http://proxy.test/a", url);
    EXPECT_EQ(1u, sink.Count(DISPID_BEFORENAVIGATE2));
    // The control names itself as the first argument of these events. The sink must see the proxy
    // there, or a client would go on holding one particular tab.
    EXPECT_EQ(static_cast<IDispatch*>(self), sink.LastFirst(DISPID_BEFORENAVIGATE2));
    EXPECT_EQ(static_cast<IDispatch*>(self), sink.LastFirst(DISPID_DOCUMENTCOMPLETE));
    EXPECT_EQ(static_cast<IDispatch*>(self), sink.LastFirst(DISPID_NAVIGATECOMPLETE2));
    // How often these come depends on the load, so only a minimum is asked for.
    EXPECT_GE(sink.Count(DISPID_TITLECHANGE), 1u);
    EXPECT_GE(sink.Count(DISPID_PROGRESSCHANGE), 1u);
    EXPECT_GE(sink.Count(DISPID_STATUSTEXTCHANGE), 1u);
    // Events that are not passed on.
    EXPECT_EQ(0u, sink.Count(DISPID_COMMANDSTATECHANGE));
    EXPECT_EQ(0u, sink.Count(DISPID_DOWNLOADCOMPLETE));
    // The sink on the older event interface was advised too, yet nothing is fired at it.
    EXPECT_TRUE(oldSink.events.empty());

    // The other tab becomes active: its events, not the first one's, reach the same sink.
    sink.events.clear();
    EXPECT_EQ(S_OK, proxy.SetBrowser(second));
    // Both tabs load the same page. If the proxy were still connected to the first, the counts
    // below would be 2 and not 1.
    Navigate(first, L"http://proxy.test/b");
    Navigate(second, L"http://proxy.test/b");
    ASSERT_TRUE(WaitFor(secondFake));
    // The first fake already logged its ready state in the earlier load, so only Pending() can
    // tell that this one is over.
    ASSERT_TRUE(testkit::PumpUntil([&] { return firstFake->Pending() == 0; }));
    EXPECT_EQ(1u, sink.Count(DISPID_BEFORENAVIGATE2));
    EXPECT_EQ(1u, sink.Count(DISPID_DOCUMENTCOMPLETE));
    EXPECT_EQ(static_cast<IDispatch*>(self), sink.LastFirst(DISPID_BEFORENAVIGATE2));
    url.Empty();
    self->get_LocationURL(&url);
    EXPECT_STREQ(L"http://proxy.test/b", url);

    // A frame inside the page keeps its own object.
    CFakeWebBrowser* frameFake = nullptr;
    CComPtr<IWebBrowser2> frame = CFakeWebBrowser::Create(&frameFake);
    CComVariant frameUrl(L"http://proxy.test/frame");
    // Called directly with a browser other than the proxy's current control. Only that control is
    // replaced by the proxy; any other object is passed on unchanged.
    proxy.GetEventProxy().OnDocumentComplete(frame, &frameUrl);
    EXPECT_EQ(static_cast<IDispatch*>(frame.p), sink.LastFirst(DISPID_DOCUMENTCOMPLETE));
}

TEST_F(TabBrowserProxyTest, ASinksCancelReachesTheTabsControl)
{
    sink.cancelNavigation = true;
    Advise(&sink, DIID_DWebBrowserEvents2);
    proxy.SetBrowser(first);
    Navigate(first, L"http://proxy.test/a");
    // A fixed time, since a cancelled load can't be relied on to reach the ready state that
    // WaitFor looks for.
    testkit::PumpFor(200);
    EXPECT_EQ(1u, sink.Count(DISPID_BEFORENAVIGATE2));
    EXPECT_TRUE(firstFake->m_log->Contains(L"navigation cancelled http://proxy.test/a"));
}

TEST_F(TabBrowserProxyTest, InterfacesServicesAndConnectionPointsTheProxyAnswersItself)
{
    IWebBrowser2* self = NULL;
    struct Case { const IID* iid; } own[] = { { &IID_IWebBrowser2 }, { &IID_IWebBrowserApp }, { &IID_IWebBrowser } };
    for (const Case& c : own) {
        void* p = NULL;
        EXPECT_EQ(S_OK, proxy.QueryInterface(*c.iid, &p));
        // The three interfaces form one inheritance chain, so all of them must come back as the
        // same address.
        EXPECT_EQ(static_cast<IWebBrowser2*>(&proxy), p);
        self = static_cast<IWebBrowser2*>(p);
    }
    void* provider = NULL;
    EXPECT_EQ(S_OK, proxy.QueryInterface(IID_IServiceProvider, &provider));
    EXPECT_EQ(static_cast<IServiceProvider*>(&proxy), provider);

    // The browser services answer the proxy, with or without a control; others need the control.
    struct Service { const GUID* service; HRESULT withoutControl; } services[] = {
        { &kSidWebBrowserApp, S_OK }, { &kSidShellBrowser, S_OK }, { &IID_IOleObject, E_NOINTERFACE },
    };
    for (const Service& s : services) {
        // Starts as a value that is not NULL, so that a NULL afterwards shows the call itself
        // cleared it on failure.
        void* p = (void*)1;
        EXPECT_EQ(s.withoutControl, proxy.QueryService(*s.service, IID_IWebBrowser2, &p));
        EXPECT_EQ(s.withoutControl == S_OK ? (void*)self : NULL, p);
    }
    // A missing out pointer is reported and not written through.
    EXPECT_EQ(E_UNEXPECTED, proxy.QueryService(kSidWebBrowserApp, IID_IWebBrowser2, NULL));

    // Without a control nothing is forwarded.
    void* p = (void*)1;
    // Even IUnknown is refused while there is no control, so a client can't use it to establish
    // the proxy's identity at this point.
    EXPECT_EQ(E_NOINTERFACE, proxy.QueryInterface(IID_IUnknown, &p));
    EXPECT_EQ(NULL, p);
    EXPECT_EQ(E_NOINTERFACE, proxy.QueryInterface(IID_IOleObject, &p));
    CComBSTR url;
    EXPECT_EQ(E_FAIL, self->get_LocationURL(&url));
    EXPECT_EQ(E_FAIL, self->GoBack());
    EXPECT_EQ(E_FAIL, self->put_Silent(VARIANT_TRUE));

    // With one, other interfaces are the control's.
    proxy.SetBrowser(first);
    CComPtr<IOleObject> object;
    EXPECT_EQ(S_OK, proxy.QueryInterface(IID_IOleObject, (void**)&object));
    // IsEqualObject compares the IUnknown of both sides, which shows that the object is the
    // control's own and not the proxy's.
    EXPECT_TRUE(object.IsEqualObject(first));
    EXPECT_EQ(S_OK, self->GoHome());
    EXPECT_TRUE(firstFake->m_log->Contains(L"IWebBrowser2.GoHome"));
    // Given something that is no browser: the failure, and neither calls nor events go anywhere.
    Advise(&sink, DIID_DWebBrowserEvents2);
    CComPtr<IConnectionPointContainer> container;
    proxy.QueryInterface(IID_IConnectionPointContainer, (void**)&container);
    // A live COM object that has no IWebBrowser2 serves as the wrong argument. The call fails and
    // the control given before is dropped as well, so GoHome now returns E_FAIL.
    EXPECT_EQ(E_NOINTERFACE, proxy.SetBrowser(container));
    EXPECT_EQ(E_FAIL, self->GoHome());
    // The former control still loads and fires, which makes the empty event list below mean that
    // the proxy has disconnected from it.
    Navigate(first, L"http://proxy.test/a");
    testkit::PumpFor(200);
    EXPECT_TRUE(sink.events.empty());

    // The connection points follow the usual rules.
    CComPtr<IConnectionPoint> point;
    EXPECT_EQ(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(IID_IDispatch, &point));
    EXPECT_EQ(S_OK, container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point));
    IID iid = {};
    EXPECT_EQ(S_OK, point->GetConnectionInterface(&iid));
    EXPECT_TRUE(IsEqualIID(DIID_DWebBrowserEvents2, iid));
    EXPECT_EQ(CONNECT_E_NOCONNECTION, point->Unadvise(12345));
    CComPtr<IEnumConnectionPoints> points;
    EXPECT_EQ(S_OK, container->EnumConnectionPoints(&points));
    IConnectionPoint* found[3] = {};
    ULONG fetched = 0;
    // Three are asked for although two are expected, so a third connection point would show in the
    // count.
    points->Next(3, found, &fetched);
    EXPECT_EQ(2u, fetched);
    for (ULONG i = 0; i < fetched; ++i)
        found[i]->Release();
}

TEST_F(TabBrowserProxyTest, ShowBrowserBarShowsItsBoxBeforeTheControlActs)
{
    proxy.SetBrowser(first);
    // Starts as true, so the test fails if the box never appears and the callback doesn't run.
    bool controlCalledFirst = true;
    testkit::DialogAnswerer answerer([&](HWND, const testkit::DialogAnswerer::Box&) {
        // Read while the box is still up; once ShowBrowserBar has returned, the log could no
        // longer tell which came first.
        controlCalledFirst = firstFake->m_log->Contains(L"IWebBrowser2.ShowBrowserBar");
        return IDOK;
    });
    IWebBrowser2* self = static_cast<IWebBrowser2*>(&proxy);
    CComVariant clsid, show(true), size;
    self->ShowBrowserBar(&clsid, &show, &size);
    ASSERT_EQ(1u, answerer.Count());
    EXPECT_EQ(L"IWebBrowser2", answerer.Boxes()[0].caption);
    EXPECT_EQ(L"ShowBrowserBar", answerer.Boxes()[0].text);
    EXPECT_FALSE(controlCalledFirst);
    EXPECT_TRUE(firstFake->m_log->Contains(L"IWebBrowser2.ShowBrowserBar"));
}

} // namespace
