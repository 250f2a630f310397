// The base of the frame's bars: what a bar reaches through the frame and the active tab it was
// handed, before and after the frame hands them over.
#include <gtest/gtest.h>

#include <memory>

#include "BrowserFrame.h"
#include "BrowserFrameBar.h"
#include "BrowserWnd.h"
#include "FakeBrowserHook.h"
#include "MessagePump.h"
#include "TabTestSupport.h"

namespace {

class TestBar : public IBrowserFrameBar
{
};

class BrowserFrameBarTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CComObject<CBrowserFrame>::CreateInstance(&frame));
        frame->AddRef();
    }
    void TearDown() override
    {
        if (frame->IsWindow())
            frame->DestroyTabWindow();
        frame->Release();
        testkit::PumpPending();
    }
    std::unique_ptr<CBrowserWnd> MakeTab()
    {
        std::unique_ptr<CBrowserWnd> tab(new CBrowserWnd(&GUID_NULL));
        RECT rc = { 0, 0, 400, 300 };
        tab->Create(recorder.m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                    (HMENU)(UINT_PTR)0x7000, (LPVOID)L"about:blank");
        return tab;
    }

    testkit::CFakeBrowserHook hook;
    tabtest::CRecorderWindow recorder;
    CComObject<CBrowserFrame>* frame = NULL;
};

TEST_F(BrowserFrameBarTest, NothingIsReachedBeforeTheFrameHandsItOver)
{
    TestBar bar;
    EXPECT_EQ(NULL, bar.GetFrame());
    EXPECT_EQ(NULL, bar.GetLinkListFrame());
    EXPECT_EQ(NULL, bar.GetPivlet());
    EXPECT_EQ(E_ABORT, bar.SetStatusText(L"text"));
    EXPECT_EQ(E_ABORT, bar.SetStatusText(NULL));
}

TEST_F(BrowserFrameBarTest, FrameAndTabAsHandedOver)
{
    TestBar bar;
    std::unique_ptr<CBrowserWnd> tab = MakeTab();
    ASSERT_TRUE(tab->IsWindow());
    EXPECT_EQ(0, bar.SetFrame(frame, tab.get()));
    EXPECT_EQ(static_cast<CBrowserFrame*>(frame), bar.GetFrame());

    // The frame's link list exists only with the frame's window.
    EXPECT_EQ(NULL, bar.GetLinkListFrame());
    RECT rc = { 0, 0, 600, 400 };
    ASSERT_EQ(S_OK, frame->CreateTabWindow(recorder.m_hWnd, &rc));
    CLinkListFrame* links = bar.GetLinkListFrame();
    ASSERT_TRUE(links != NULL);
    EXPECT_TRUE(links->IsWindow());
    EXPECT_EQ(frame->GetLinkListFrame(), links);

    // Without an engine there is no floating browser to hand out.
    EXPECT_EQ(NULL, bar.GetPivlet());

    // Status texts go to the tab's status bar; NULL is refused even with a tab; a tab without a
    // status bar tells so.
    EXPECT_EQ(E_ABORT, bar.SetStatusText(NULL));
    EXPECT_EQ(S_FALSE, bar.SetStatusText(L"no bar"));
    HWND status = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD, 0, 0, 100, 20, recorder.m_hWnd, NULL, NULL, NULL);
    tab->SetStatusBar(status);
    EXPECT_EQ(S_OK, bar.SetStatusText(L"Loading page"));
    wchar_t text[64] = L"";
    SendMessageW(status, SB_GETTEXTW, 0, (LPARAM)text);
    EXPECT_STREQ(L"Loading page", text);

    // A new active tab replaces the old one; none leaves nothing to write to.
    bar.SetFrame(frame, NULL);
    EXPECT_EQ(E_ABORT, bar.SetStatusText(L"gone"));
    tab->SetStatusBar(NULL);
    tab->DestroyWindow();
    DestroyWindow(status);
}

} // namespace
