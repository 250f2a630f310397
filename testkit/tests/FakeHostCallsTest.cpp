// Calls the fake control makes into a real host as a load ends: UpdateUI through the host's UI
// handler, after the page's DocumentComplete.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>
#include <atlwin.h>

#include <exdisp.h>

#include <string>
#include <vector>

#include "FakeBrowserHook.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "HostUIHandlerStub.h"
#include "MessagePump.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_host_calls_tests {

using testkit::CFakeWebBrowser;

namespace {

const wchar_t kPage[] = L"http://host.test/page.html";
const wchar_t kNext[] = L"http://host.test/next.html";

// A UI handler that counts the times the page asks it to update its tools.
class CCountingHandler : public CHostUIHandlerStub
{
public:
    STDMETHOD(UpdateUI)() override
    {
        updates++;
        return S_OK;
    }
    int updates = 0;
};

// The position of the first log entry that starts with the prefix, or -1.
int PositionOf(const std::vector<std::wstring>& log, const std::wstring& prefix)
{
    for (size_t i = 0; i < log.size(); i++)
        if (log[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
    return -1;
}

TEST(FakeHostCallsTest, EachLoadEndsWithTheHostAskedToUpdateItsTools)
{
    testkit::CFakeFixtures::Register(kPage, L"<title>Hosted</title><p>text");
    testkit::CFakeFixtures::Register(kNext, L"<title>Next</title><p>more");
    {
        testkit::CFakeBrowserHook hook;
        CWindow parent;
        ASSERT_NE((HWND)NULL, parent.Create(L"STATIC", NULL, CRect(0, 0, 400, 300), L"parent", WS_POPUP));
        CAxWindow host;
        ASSERT_NE((HWND)NULL, host.Create(parent, CRect(0, 0, 300, 200), NULL, WS_CHILD | WS_VISIBLE));
        CComObject<CCountingHandler>* handler = NULL;
        ASSERT_EQ(S_OK, CComObject<CCountingHandler>::CreateInstance(&handler));
        CComPtr<IDocHostUIHandlerDispatch> spHandler(handler);
        ASSERT_EQ(S_OK, host.SetExternalUIHandler(spHandler));
        ASSERT_EQ(S_OK, host.CreateControl(kPage));
        CFakeWebBrowser* fake = hook.Last();
        ASSERT_NE(nullptr, fake);
        ASSERT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Contains(L"host.UpdateUI"); }, 10000));
        EXPECT_EQ(1, handler->updates);
        std::vector<std::wstring> log = fake->m_log->Entries();
        EXPECT_LT(PositionOf(log, L"event:DocumentComplete"), PositionOf(log, L"host.UpdateUI"));
        EXPECT_EQ(L"host.UpdateUI 0", log[PositionOf(log, L"host.UpdateUI")]);

        // A second load, and a refresh, end the same way.
        CComPtr<IWebBrowser2> spBrowser;
        ASSERT_EQ(S_OK, host.QueryControl(&spBrowser));
        CComVariant next(kNext);
        ASSERT_EQ(S_OK, spBrowser->Navigate2(&next, NULL, NULL, NULL, NULL));
        ASSERT_TRUE(testkit::PumpUntil([&] { return handler->updates == 2; }, 10000));
        ASSERT_EQ(S_OK, spBrowser->Refresh());
        ASSERT_TRUE(testkit::PumpUntil([&] { return handler->updates == 3; }, 10000));
        spBrowser.Release();
        host.DestroyWindow();
        parent.DestroyWindow();
    }
    testkit::CFakeFixtures::Clear();
}

} // namespace

} // namespace fake_host_calls_tests
