// The fake control's security change: fired from its own thread, asked for from any.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlhost.h>
#include <atltypes.h>

#include <thread>

#include "FakeBrowserHook.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_secure_lock_tests {

namespace {

// Notes the thread each SetSecureLockIcon comes on, and its state.
class SecureSink : public IDispatch
{
public:
    // Answers for the event interface as well, because advising a connection point asks the sink
    // for it. A dispinterface is called through Invoke, so the IDispatch pointer serves for all
    // three identifiers.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = NULL;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, DIID_DWebBrowserEvents2))
        {
            *ppv = static_cast<IDispatch*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The counts are constants because the sink lives on the test's stack: no Release deletes it,
    // and it must be unadvised before it goes out of scope.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // The control's other events arrive here too and are answered with S_OK but not noted. The
        // two vectors grow together, so equal indexes belong to one event.
        if (id == DISPID_SETSECURELOCKICON && params != NULL && params->cArgs == 1 && params->rgvarg[0].vt == VT_I4)
        {
            states.push_back(params->rgvarg[0].lVal);
            threads.push_back(GetCurrentThreadId());
        }
        return S_OK;
    }
    std::vector<LONG> states;
    std::vector<DWORD> threads;
};

} // namespace

// The sink is advised after the load. State 2 is then asked for from a second thread and state 0
// from the test's own, and both must arrive in that order on the thread that created the control.
TEST(FakeSecureLockTest, TheStateIsFiredOnTheControlsThreadWhoeverAsks)
{
    ASSERT_TRUE(AtlAxWinInit());
    testkit::CFakeFixtures::Register(L"http://fixture.test/secure.html", L"<body>secure</body>");
    testkit::CFakeBrowserHook hook;
    CWindow parent;
    parent.Create(L"STATIC", NULL, CRect(0, 0, 300, 200), L"p", WS_POPUP);
    CAxWindow host;
    host.Create(parent, CRect(0, 0, 300, 200), L"http://fixture.test/secure.html", WS_CHILD | WS_VISIBLE);
    testkit::CFakeWebBrowser* browser = hook.Last();
    ASSERT_TRUE(browser != nullptr);
    ASSERT_TRUE(testkit::PumpUntil([&] { return browser->m_log->Contains(L"event:DocumentComplete"); }));
    CComPtr<IUnknown> control;
    host.QueryControl(IID_IUnknown, (void**)&control);
    SecureSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, AtlAdvise(control, &sink, DIID_DWebBrowserEvents2, &cookie));

    std::thread other([&] { browser->RaiseSecureLockIcon(2); });
    // Joining before any message is pumped makes the next check meaningful: the request is over,
    // yet the sink has seen nothing.
    other.join();
    EXPECT_TRUE(sink.states.empty());   // posted, not fired on the asking thread
    ASSERT_TRUE(testkit::PumpUntil([&] { return !sink.states.empty(); }));
    // A request from the control's own thread is waited for in the same way, so the test does not
    // depend on whether it fires at once.
    browser->RaiseSecureLockIcon(0);
    ASSERT_TRUE(testkit::PumpUntil([&] { return sink.states.size() == 2; }));
    EXPECT_EQ((std::vector<LONG>{2, 0}), sink.states);
    for (DWORD t : sink.threads) EXPECT_EQ(GetCurrentThreadId(), t);
    EXPECT_TRUE(browser->m_log->Contains(L"event:SetSecureLockIcon 2"));
    // Ends the connection while the control and the sink both still exist.
    AtlUnadvise(control, DIID_DWebBrowserEvents2, cookie);
    host.DestroyWindow();
    parent.DestroyWindow();
}

} // namespace fake_secure_lock_tests
