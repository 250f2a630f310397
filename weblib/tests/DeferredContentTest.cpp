// The deferred content of a tab window whose object is a COM object: the object outlives every
// message of its window that is on the stack, even when its last outside reference goes while the
// content is being made.
#include <gtest/gtest.h>

#include <windows.h>
#include <atlbase.h>
#include <atlcom.h>
#include <atlwin.h>

#include <functional>
#include <string>
#include <vector>

#include "DeferredContent.h"

namespace {

std::vector<std::string> g_events;

// A tab window object made as the plugins make theirs: the content waits for its parent's first
// show, a message of the window's own makes it, and the making serves messages (here: runs the
// test's action).
class ATL_NO_VTABLE CContentWindow
    : public ATL::CComObjectRootEx<ATL::CComSingleThreadModel>
    , public IUnknown
    , public ATL::CWindowImpl<CContentWindow>
{
public:
    DECLARE_WND_CLASS(L"Tolmarch.DeferredContentTest")

    BEGIN_COM_MAP(CContentWindow)
        COM_INTERFACE_ENTRY(IUnknown)
    END_COM_MAP()

    BEGIN_MSG_MAP(CContentWindow)
        MESSAGE_HANDLER(CDeferredContent::Message(), OnCompleteContent)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    ~CContentWindow() { g_events.push_back("object gone"); }

    std::function<void()> duringMaking;
    CDeferredContent content;

    void CompleteContent()
    {
        if (!content.Take())
            return;
        ATL::CComPtr<IUnknown> spKeep(GetUnknown());
        content.HoldUntilFinalMessage(spKeep);
        if (duringMaking)
            duringMaking();
        g_events.push_back("content made");
    }

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&)
    {
        content.Defer(m_hWnd);
        return 0;
    }
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        content.Cancel();
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnCompleteContent(UINT, WPARAM, LPARAM, BOOL&)
    {
        CompleteContent();
        // Still this object's handler: the object must be there.
        g_events.push_back(m_hWnd != NULL ? "handler returns, window handle kept" : "handler returns");
        return 0;
    }
    void OnFinalMessage(HWND) override
    {
        g_events.push_back("final message");
        content.ReleaseAtFinalMessage();
    }
};

class DeferredContentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_events.clear();
        m_parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 200, NULL, NULL, NULL, NULL);
        ASSERT_NE(m_parent, (HWND)NULL);
    }
    void TearDown() override
    {
        if (m_parent != NULL)
            ::DestroyWindow(m_parent);
    }

    // A hidden shell frame's tab window, whose content waits; its one outside reference.
    ATL::CComObject<CContentWindow>* MakeWindow(ATL::CComPtr<IUnknown>& reference)
    {
        ATL::CComObject<CContentWindow>* object = NULL;
        if (FAILED(ATL::CComObject<CContentWindow>::CreateInstance(&object)))
            return NULL;
        reference = object->GetUnknown();
        object->content.SetForShellFrame(true);
        RECT rc = { 0, 0, 100, 100 };
        object->Create(m_parent, rc, NULL, WS_CHILD);
        return object;
    }

    static void ServeQueue()
    {
        MSG msg;
        while (::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }

    HWND m_parent = NULL;
};

TEST_F(DeferredContentTest, ObjectLetGoWhileItsContentIsMadeLivesUntilTheFinalMessage)
{
    ATL::CComPtr<IUnknown> reference;
    ATL::CComObject<CContentWindow>* object = MakeWindow(reference);
    ASSERT_NE(object, (void*)NULL);
    ASSERT_TRUE(object->IsWindow());
    ASSERT_TRUE(object->content.IsPending());

    // While the content is made the program ends: the tab window goes and its plugin is let go.
    const HWND window = object->m_hWnd;
    object->duringMaking = [&] {
        ::DestroyWindow(window);
        reference.Release();
        g_events.push_back("let go");
    };
    ServeQueue();

    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ((std::vector<std::string>{ "let go", "content made", "handler returns, window handle kept", "final message",
                                        "object gone" }),
              g_events);
}

TEST_F(DeferredContentTest, HoldEndsWithTheWindowWhenTheObjectIsKept)
{
    ATL::CComPtr<IUnknown> reference;
    ATL::CComObject<CContentWindow>* object = MakeWindow(reference);
    ASSERT_NE(object, (void*)NULL);
    ServeQueue();
    EXPECT_EQ(std::vector<std::string>{ "content made" }, std::vector<std::string>(g_events.begin(), g_events.begin() + 1));
    EXPECT_TRUE(object->content.IsHolding());

    // The window goes outside any of its messages: the hold goes at once, the outside reference
    // keeps the object.
    object->DestroyWindow();
    EXPECT_FALSE(object->content.IsHolding());
    g_events.clear();
    reference.Release();
    EXPECT_EQ(std::vector<std::string>{ "object gone" }, g_events);
}

// A window whose content never waited takes no hold: its object goes with its last reference.
TEST_F(DeferredContentTest, ContentMadeAtOnceTakesNoHold)
{
    ::ShowWindow(m_parent, SW_SHOWNA);
    ATL::CComPtr<IUnknown> reference;
    ATL::CComObject<CContentWindow>* object = MakeWindow(reference);
    ASSERT_NE(object, (void*)NULL);
    EXPECT_FALSE(object->content.IsPending());
    object->CompleteContent();
    EXPECT_FALSE(object->content.IsHolding());
    object->DestroyWindow();
    reference.Release();
    EXPECT_EQ((std::vector<std::string>{ "final message", "object gone" }), g_events);
}

} // namespace
