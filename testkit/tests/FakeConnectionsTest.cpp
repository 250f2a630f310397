// The connection points of the fake control and of its page's document and window can be listed,
// and each lists the sinks advised on it, with their cookies, until they unadvise.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>

#include <exdisp.h>
#include <mshtml.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeFixtures.h"
#include "FakePageEvents.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_connections_tests {

using testkit::CFakeWebBrowser;

namespace {

const wchar_t kPage[] = L"http://connections.test/page.html";

// A sink that answers for any interface asked of it through IDispatch.
class CAnySink : public CComObjectRootEx<CComSingleThreadModel>, public IDispatch
{
public:
    BEGIN_COM_MAP(CAnySink)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY_FUNC_BLIND(0, AnyInterface)
    END_COM_MAP()
    static HRESULT WINAPI AnyInterface(void* pv, REFIID, LPVOID* ppv, DWORD_PTR)
    {
        // Outgoing dispinterfaces are answered with the sink's IDispatch.
        auto* self = static_cast<CAnySink*>(pv);
        *ppv = static_cast<IDispatch*>(self);
        self->AddRef();
        return S_OK;
    }
    STDMETHOD(GetTypeInfoCount)(UINT* p) override
    {
        *p = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }
};

CComPtr<IUnknown> NewSink()
{
    CComObject<CAnySink>* p = NULL;
    CComObject<CAnySink>::CreateInstance(&p);
    return CComPtr<IUnknown>(static_cast<IDispatch*>(p));
}

bool SameObject(IUnknown* a, IUnknown* b)
{
    if (a == NULL || b == NULL) return false;
    CComPtr<IUnknown> x, y;
    a->QueryInterface(IID_IUnknown, (void**)&x);
    b->QueryInterface(IID_IUnknown, (void**)&y);
    return x == y;
}

// Every point the container lists, by the interface it serves, each checked to name its container.
std::vector<CComPtr<IConnectionPoint>> ListPoints(IUnknown* object, std::vector<IID>* iids)
{
    std::vector<CComPtr<IConnectionPoint>> points;
    CComQIPtr<IConnectionPointContainer> container(object);
    EXPECT_TRUE(container != NULL);
    if (container == NULL) return points;
    CComPtr<IEnumConnectionPoints> list;
    EXPECT_EQ(S_OK, container->EnumConnectionPoints(&list));
    if (list == NULL) return points;
    for (;;)
    {
        IConnectionPoint* point = NULL;
        ULONG got = 0;
        if (list->Next(1, &point, &got) != S_OK || got != 1) break;
        CComPtr<IConnectionPoint> held;
        held.Attach(point);
        IID iid = IID_NULL;
        EXPECT_EQ(S_OK, held->GetConnectionInterface(&iid));
        iids->push_back(iid);
        CComPtr<IConnectionPointContainer> back;
        EXPECT_EQ(S_OK, held->GetConnectionPointContainer(&back));
        EXPECT_TRUE(SameObject(back, object));
        points.push_back(held);
    }
    return points;
}

// The sinks a point lists, as (cookie, sink) pairs.
std::vector<std::pair<DWORD, CComPtr<IUnknown>>> ListSinks(IConnectionPoint* point)
{
    std::vector<std::pair<DWORD, CComPtr<IUnknown>>> sinks;
    CComPtr<IEnumConnections> list;
    EXPECT_EQ(S_OK, point->EnumConnections(&list));
    if (list == NULL) return sinks;
    CONNECTDATA data[4] = {};
    ULONG got = 0;
    // More asked than there are: S_FALSE with what there is.
    const HRESULT hr = list->Next(4, data, &got);
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
    for (ULONG i = 0; i < got; i++)
    {
        CComPtr<IUnknown> sink;
        sink.Attach(data[i].pUnk);
        sinks.emplace_back(data[i].dwCookie, sink);
    }
    return sinks;
}

class FakeConnectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::CFakeFixtures::Register(kPage, L"<title>Points</title><p>text");
        m_browser = CFakeWebBrowser::Create(&m_fake);
        CComVariant url(kPage);
        ASSERT_EQ(S_OK, m_browser->Navigate2(&url, NULL, NULL, NULL, NULL));
        ASSERT_TRUE(testkit::PumpUntil([&] { return m_fake->m_log->Contains(L"event:DocumentComplete"); }, 10000));
        CComPtr<IDispatch> disp;
        m_browser->get_Document(&disp);
        m_doc = disp;
        ASSERT_TRUE(m_doc != NULL);
        ASSERT_EQ(S_OK, m_doc->get_parentWindow(&m_window));
    }
    void TearDown() override
    {
        m_window.Release();
        m_doc.Release();
        m_browser.Release();
        testkit::CFakeFixtures::Clear();
    }

    CFakeWebBrowser* m_fake = nullptr;
    CComPtr<IWebBrowser2> m_browser;
    CComPtr<IHTMLDocument2> m_doc;
    CComPtr<IHTMLWindow2> m_window;
};

TEST_F(FakeConnectionsTest, EachObjectListsItsPointsAndEachPointItsSinksUntilTheyLeave)
{
    const struct
    {
        const char* what;
        IUnknown* object;
        std::vector<IID> iids;
    } cases[] = {
        {"control", m_browser, {DIID_DWebBrowserEvents2, DIID_DWebBrowserEvents}},
        {"document", m_doc, {testkit::kDiidHTMLDocumentEvents, testkit::kDiidHTMLDocumentEvents2}},
        {"window", m_window, {testkit::kDiidHTMLWindowEvents2}},
    };
    for (const auto& c : cases)
    {
        std::vector<IID> iids;
        std::vector<CComPtr<IConnectionPoint>> points = ListPoints(c.object, &iids);
        ASSERT_EQ(c.iids.size(), points.size()) << c.what;
        for (const IID& iid : c.iids)
            EXPECT_NE(iids.end(), std::find_if(iids.begin(), iids.end(), [&](const IID& x) { return x == iid; }))
                << c.what;

        // Two sinks on the first point: both listed with the cookies Advise gave; the other
        // points list none of them.
        CComPtr<IConnectionPoint> point = points[0];
        EXPECT_TRUE(ListSinks(point).empty()) << c.what;
        CComPtr<IUnknown> first = NewSink(), second = NewSink();
        DWORD cookie1 = 0, cookie2 = 0;
        ASSERT_EQ(S_OK, point->Advise(first, &cookie1)) << c.what;
        ASSERT_EQ(S_OK, point->Advise(second, &cookie2)) << c.what;
        auto sinks = ListSinks(point);
        ASSERT_EQ(2u, sinks.size()) << c.what;
        EXPECT_EQ(cookie1, sinks[0].first) << c.what;
        EXPECT_TRUE(SameObject(sinks[0].second, first)) << c.what;
        EXPECT_EQ(cookie2, sinks[1].first) << c.what;
        EXPECT_TRUE(SameObject(sinks[1].second, second)) << c.what;
        for (size_t i = 1; i < points.size(); i++) EXPECT_TRUE(ListSinks(points[i]).empty()) << c.what;

        // A list taken earlier keeps what it held; a new one no longer has the sink that left.
        CComPtr<IEnumConnections> earlier;
        ASSERT_EQ(S_OK, point->EnumConnections(&earlier));
        ASSERT_EQ(S_OK, point->Unadvise(cookie1)) << c.what;
        sinks = ListSinks(point);
        ASSERT_EQ(1u, sinks.size()) << c.what;
        EXPECT_EQ(cookie2, sinks[0].first) << c.what;
        CONNECTDATA held[2] = {};
        ULONG got = 0;
        EXPECT_EQ(S_OK, earlier->Next(2, held, &got)) << c.what;
        EXPECT_EQ(2u, got) << c.what;
        for (ULONG i = 0; i < got; i++) held[i].pUnk->Release();
        EXPECT_EQ(S_OK, point->Unadvise(cookie2)) << c.what;
        EXPECT_TRUE(ListSinks(point).empty()) << c.what;

        EXPECT_EQ(E_POINTER, point->EnumConnections(NULL)) << c.what;
        CComQIPtr<IConnectionPointContainer> container(c.object);
        EXPECT_EQ(E_POINTER, container->EnumConnectionPoints(NULL)) << c.what;
    }
    EXPECT_TRUE(m_fake->m_log->Contains(L"IConnectionPointContainer.EnumConnectionPoints"));
}

} // namespace

} // namespace fake_connections_tests
