// A tab's history and page pictures with the fake control and travel log: absolute positions, entry
// information with the current page standing in, travelling through the page's history object,
// the 999 cap, pictures saved per position as the history list reads them, the white background, a
// worker reading pictures while this thread saves them, and a save while a read is held in its decode.
#include "TabModelFixture.h"

#include <gdiplus.h>
#include <shlwapi.h>

#include <atomic>
#include <thread>

#include "DecodeHold.h"
#include "FakeCallLog.h"
#include "FakeHtmlDocument.h"
#include "Patience.h"

using namespace tabtest;

namespace {

class BrowserWndHistoryTest : public TabModelTest
{
protected:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&m_gdiplus, &input, NULL));
        TabModelTest::SetUp();
    }
    void TearDown() override
    {
        TabModelTest::TearDown();
        Gdiplus::GdiplusShutdown(m_gdiplus);
    }
    std::wstring PicturePath(CBrowserWnd* tab, int position)
    {
        CString tabFolder;
        tab->GetTabFolder(&tabFolder);
        return std::wstring((LPCWSTR)tabFolder) + L"\\" + std::to_wstring(position) + L".png";
    }
    static COLORREF Pixel(HBITMAP hbm)
    {
        HDC hdc = ::CreateCompatibleDC(NULL);
        HGDIOBJ old = ::SelectObject(hdc, hbm);
        const COLORREF colour = ::GetPixel(hdc, 1, 1);
        ::SelectObject(hdc, old);
        ::DeleteDC(hdc);
        return colour;
    }
    size_t TravelNotices() { return recorder.Count(WM_NOTIFY, TBWN_TRAVELCHANGED); }
    // The position's picture as the history list's worker gets it: the file read through the tab's
    // picture source and decoded on white. NULL when there is none.
    static HBITMAP ReadPicture(CBrowserWnd* tab, int position)
    {
        std::vector<BYTE> bytes;
        return tab->GetPictureSource()->ReadPicture(position, &bytes) ? CTabPictures::Decode(bytes) : NULL;
    }

    ULONG_PTR m_gdiplus = 0;
};

std::wstring Title(CBrowserWnd* tab, int position, HRESULT* phr = nullptr)
{
    CString title = L"unset", url;
    const HRESULT hr = tab->GetTravelEntryInfo(TLEF_ABSOLUTE, position, &title, &url);
    if (phr != nullptr)
        *phr = hr;
    return std::wstring((LPCWSTR)title) + L"|" + (LPCWSTR)url;
}

} // namespace

TEST_F(BrowserWndHistoryTest, AbsolutePositionsGiveEntriesAndTravelThroughThePagesHistory)
{
    CBrowserWnd* tab = Open(L"a");
    Go(tab, L"b");
    Go(tab, L"c");
    Go(tab, L"d");
    CComPtr<IWebBrowser2> browser;
    ASSERT_HRESULT_SUCCEEDED(tab->GetWebBrowser(&browser));
    browser->GoBack();
    ASSERT_TRUE(WaitLoaded(Fake(tab), ModelUrl(L"c")));
    browser->GoBack();
    ASSERT_TRUE(WaitLoaded(Fake(tab), ModelUrl(L"b")));

    const int back = tab->GetBackCount();
    ASSERT_GE(back, 1);
    EXPECT_EQ(back + 2 + 1, tab->GetTravelCount());
    struct Case { int offset; const wchar_t* expected; };
    const Case cases[] = {
        { -1, L"Page a|http://model.test/a" }, { 0, L"Page b|http://model.test/b" },
        { 1, L"Page c|http://model.test/c" },  { 2, L"Page d|http://model.test/d" },
        // No such entry: the current page stands in.
        { 3, L"Page b|http://model.test/b" },  { 100, L"Page b|http://model.test/b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        HRESULT hr = E_FAIL;
        EXPECT_EQ(c.expected, Title(tab, back + c.offset, &hr));
        EXPECT_EQ(S_OK, hr);
    }
    CComPtr<ITravelLogEntry> entry;
    EXPECT_EQ(E_INVALIDARG, tab->GetTravelEntry(TLEF_ABSOLUTE, back + 3, &entry));
    // Counted backwards, position 0 is the current page.
    EXPECT_HRESULT_SUCCEEDED(tab->GetTravelEntry(TLEF_RELATIVE_BACK, 0, &entry));

    // Travelling goes through the page's history object with the offset from the current page.
    testkit::CFakeWebBrowser* fake = Fake(tab);
    const size_t goes = LogCount(fake, L"IOmHistory.go");
    EXPECT_EQ(S_OK, tab->GoToTravelEntry(TLEF_ABSOLUTE, back + 2));
    EXPECT_TRUE(WaitLoaded(fake, ModelUrl(L"d")));
    EXPECT_EQ(goes + 1, LogCount(fake, L"IOmHistory.go"));
    EXPECT_EQ(S_OK, tab->GoToTravelEntry(TLEF_ABSOLUTE, tab->GetBackCount() - 3));
    EXPECT_TRUE(WaitLoaded(fake, ModelUrl(L"a")));
    EXPECT_EQ(E_INVALIDARG, tab->GoToTravelEntry(TLEF_ABSOLUTE, tab->GetTravelCount() + 1));

    // A blank page stands in with its address and no title.
    CBrowserWnd* blank = Open(L"x");
    CComPtr<IWebBrowser2> blankBrowser;
    blank->GetWebBrowser(&blankBrowser);
    CComVariant empty;
    blankBrowser->Navigate(CComBSTR(L"about:blank"), &empty, &empty, &empty, &empty);
    ASSERT_TRUE(WaitLoaded(Fake(blank), L"about:blank"));
    EXPECT_EQ(L"|about:blank", Title(blank, 500));
}

TEST_F(BrowserWndHistoryTest, TheBackCountIsCappedAt999)
{
    CBrowserWnd* tab = Open(L"a");
    CComPtr<IWebBrowser2> browser;
    tab->GetWebBrowser(&browser);
    CComPtr<ITravelLogStg> log;
    ASSERT_HRESULT_SUCCEEDED(tab->GetTravelLog(&log));
    EXPECT_EQ(E_INVALIDARG, tab->GetTravelLog(NULL));
    DWORD back = 0;
    log->GetCount(TLEF_RELATIVE_BACK, &back);
    CComPtr<ITravelLogEntry> previous;
    while (back < 1003) {
        CComPtr<ITravelLogEntry> created;
        ASSERT_HRESULT_SUCCEEDED(log->CreateEntry(ModelUrl(L"b").c_str(), L"Page b", previous, TRUE, &created));
        previous = created;
        ++back;
    }
    log->GetCount(TLEF_RELATIVE_BACK, &back);
    ASSERT_EQ(1003u, back);
    EXPECT_EQ(999, tab->GetBackCount());
    DWORD forward = 0;
    log->GetCount(TLEF_RELATIVE_FORE, &forward);
    EXPECT_EQ((int)(1003 + forward + 1), tab->GetTravelCount());
}

TEST_F(BrowserWndHistoryTest, PicturesAreSavedPerPositionAndRewrittenWhenAPositionCompletesAgain)
{
    CBrowserWnd* tab = Open(L"a");
    const int first = tab->GetBackCount();
    ASSERT_TRUE(testkit::PumpUntil([&] { return ::PathFileExistsW(PicturePath(tab, first).c_str()) != FALSE; }, 10000));
    Go(tab, L"b");
    Go(tab, L"c");
    ASSERT_EQ(first + 2, tab->GetBackCount());
    ASSERT_TRUE(testkit::PumpUntil([&] { return ::PathFileExistsW(PicturePath(tab, first + 2).c_str()) != FALSE; }, 10000));
    EXPECT_GE(TravelNotices(), 3u);

    // The picture is the tab's client area as the control paints its page.
    RECT rc;
    tab->GetClientRect(&rc);
    HBITMAP picture = ReadPicture(tab, first + 2);
    ASSERT_TRUE(picture != NULL);
    BITMAP bm = {};
    ::GetObjectW(picture, sizeof(bm), &bm);
    EXPECT_EQ(rc.right - rc.left, bm.bmWidth);
    EXPECT_EQ(rc.bottom - rc.top, bm.bmHeight);
    EXPECT_EQ(testkit::CFakeHtmlDocument::PagePixel(1, 1), Pixel(picture));
    ::DeleteObject(picture);

    // Going back completes the page at that position again: its file is written anew.
    const std::wstring path = PicturePath(tab, first + 1);
    ASSERT_TRUE(tabtest::WriteOneColourPng(path, 0xFFFF0000, 4, 3));
    HBITMAP red = ReadPicture(tab, first + 1);
    EXPECT_EQ(RGB(255, 0, 0), Pixel(red));
    ::DeleteObject(red);
    CComPtr<IWebBrowser2> browser;
    tab->GetWebBrowser(&browser);
    const size_t notices = TravelNotices();
    browser->GoBack();
    ASSERT_TRUE(WaitLoaded(Fake(tab), ModelUrl(L"b")));
    ASSERT_TRUE(testkit::PumpUntil([&] { return TravelNotices() > notices; }, 10000));
    HBITMAP rewritten = ReadPicture(tab, first + 1);
    EXPECT_EQ(testkit::CFakeHtmlDocument::PagePixel(1, 1), Pixel(rewritten));
    ::DeleteObject(rewritten);

    // A transparent picture comes on white; a missing one gives nothing.
    ASSERT_TRUE(tabtest::WriteOneColourPng(PicturePath(tab, 50), 0x00000000, 4, 3));
    HBITMAP transparent = ReadPicture(tab, 50);
    EXPECT_EQ(RGB(255, 255, 255), Pixel(transparent));
    ::DeleteObject(transparent);
    EXPECT_TRUE(ReadPicture(tab, 51) == NULL);
    EXPECT_TRUE(ReadPicture(tab, -1) == NULL);
    EXPECT_EQ(E_INVALIDARG, tab->SaveThumbnail(NULL));
}

// A picture read by another thread is held inside its decode: the tab's own thread saves the
// picture of that very position meanwhile, at once, and the next read gets the new picture.
TEST_F(BrowserWndHistoryTest, AReadHeldInItsDecodeLetsThePictureBeSavedAtOnce)
{
    Open(L"x");
    CBrowserWnd* tab = Open(L"a");
    Go(tab, L"b");
    const int position = tab->GetBackCount();
    ASSERT_TRUE(testkit::PumpUntil([&] { return ::PathFileExistsW(PicturePath(tab, position).c_str()) != FALSE; }, 10000));
    // The file as it was: red, unlike the page.
    ASSERT_TRUE(tabtest::WriteOneColourPng(PicturePath(tab, position), 0xFFFF0000, 4, 3));
    CComPtr<IWebBrowser2> browser;
    ASSERT_HRESULT_SUCCEEDED(tab->GetWebBrowser(&browser));

    tabtest::DecodeHold hold(::GetModuleHandleW(NULL), testkit::Patient(60000));
    ASSERT_TRUE(hold.Installed());
    HBITMAP loaded = NULL;
    // The reader is let go and joined whichever way the test leaves.
    struct Reader
    {
        tabtest::DecodeHold& hold;
        std::thread thread;
        ~Reader()
        {
            hold.Release();
            if (thread.joinable())
                thread.join();
        }
    } reader{ hold, std::thread([&] { loaded = ReadPicture(tab, position); }) };
    ASSERT_TRUE(hold.WaitHeld(testkit::Patient(10000)));
    EXPECT_EQ(S_OK, tab->SaveThumbnail(browser));
    EXPECT_TRUE(hold.Holding());
    hold.Release();
    reader.thread.join();
    EXPECT_FALSE(hold.RanOut());
    ASSERT_TRUE(loaded != NULL);
    EXPECT_EQ(RGB(255, 0, 0), Pixel(loaded));
    ::DeleteObject(loaded);

    HBITMAP saved = ReadPicture(tab, position);
    ASSERT_TRUE(saved != NULL);
    EXPECT_EQ(testkit::CFakeHtmlDocument::PagePixel(1, 1), Pixel(saved));
    ::DeleteObject(saved);
}

TEST_F(BrowserWndHistoryTest, WithoutDataFolderNothingIsWrittenButTheCountsAreStillTold)
{
    container.SetDataFolder(L"");
    CBrowserWnd* tab = Open(L"a");
    const size_t notices = TravelNotices();
    Go(tab, L"b");
    ASSERT_TRUE(testkit::PumpUntil([&] { return TravelNotices() > notices; }, 10000));
    CString tabFolder;
    tab->GetTabFolder(&tabFolder);
    EXPECT_FALSE(::PathFileExistsW(tabFolder));
    EXPECT_TRUE(ReadPicture(tab, tab->GetBackCount()) == NULL);
    // No file in the data folder either.
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder.Path() + L"\\*.png").c_str(), &data);
    EXPECT_EQ(INVALID_HANDLE_VALUE, find);
    if (find != INVALID_HANDLE_VALUE)
        ::FindClose(find);
}

TEST_F(BrowserWndHistoryTest, AWorkerReadsPicturesWhileThisThreadSavesThem)
{
    Open(L"x");
    CBrowserWnd* tab = Open(L"a");
    const int first = tab->GetBackCount();
    ASSERT_TRUE(testkit::PumpUntil([&] { return ::PathFileExistsW(PicturePath(tab, first).c_str()) != FALSE; }, 10000));
    std::atomic<bool> stop(false);
    std::atomic<int> loaded(0), bad(0);
    // The worker is stopped and joined whichever way the test leaves.
    struct Worker
    {
        std::atomic<bool>& stop;
        std::thread thread;
        ~Worker()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } worker{ stop, std::thread([&] {
        while (!stop) {
            for (int position = first; position < first + 4; ++position) {
                HBITMAP picture = ReadPicture(tab, position);
                if (picture != NULL) {
                    BITMAP bm = {};
                    if (::GetObjectW(picture, sizeof(bm), &bm) != sizeof(bm) || bm.bmWidth <= 0)
                        ++bad;
                    ::DeleteObject(picture);
                    ++loaded;
                }
            }
        }
    }) };
    const wchar_t* pages[] = { L"b", L"c", L"d", L"e" };
    CComPtr<IWebBrowser2> browser;
    tab->GetWebBrowser(&browser);
    for (int round = 0; round < 3; ++round) {
        for (const wchar_t* page : pages)
            Go(tab, page);
        // Each step back saves the page it leaves while the worker reads.
        for (int i = 0; i < 4; ++i) {
            browser->GoBack();
            ASSERT_TRUE(testkit::PumpUntil([&] { return Fake(tab)->Pending() == 0; }, 20000));
        }
    }
    stop = true;
    worker.thread.join();
    EXPECT_GT(loaded.load(), 0);
    EXPECT_EQ(0, bad.load());
    // Closing the tab deletes its folder while nothing reads any more.
    CString tabFolder;
    tab->GetTabFolder(&tabFolder);
    container.CloseTab(1);
    EXPECT_EQ(1, container.GetTabCount());
    EXPECT_TRUE(testkit::PumpUntil([&] { return !::PathFileExistsW(tabFolder); }, 10000));
}
