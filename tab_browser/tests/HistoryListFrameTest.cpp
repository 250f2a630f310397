// The history pane with a stand-in tab whose travel log and saved pictures the test sets: rows
// newest first, the current entry's green row, pictures made by the worker (or the picture for an
// entry without one), cache clearing on a tab switch and per row, requests arriving without a tab,
// the double click, closing the pane while the worker is busy, and a decode held on an event while
// the pane goes on and drops what answers an asking that is gone.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <gdiplus.h>
#include <wincodec.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DecodeHold.h"
#include "HistoryListFrame.h"
#include "ImportPatch.h"
#include "MessagePump.h"
#include "Patience.h"
#include "TempFolder.h"

using testkit::Patient;
using testkit::PumpFor;
using testkit::PumpPending;
using testkit::PumpUntil;

namespace {

// A 24-bit bottom-up bitmap file of one colour, as bytes.
std::string BmpBytes(int w, int h, COLORREF color)
{
    const int stride = (w * 3 + 3) & ~3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + stride * h;
    info.biSize = sizeof(info);
    info.biWidth = w;
    info.biHeight = h;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    std::string bytes((const char*)&file, sizeof(file));
    bytes.append((const char*)&info, sizeof(info));
    std::string row(stride, 0);
    for (int x = 0; x < w; ++x) {
        row[x * 3] = (char)GetBValue(color);
        row[x * 3 + 1] = (char)GetGValue(color);
        row[x * 3 + 2] = (char)GetRValue(color);
    }
    for (int y = 0; y < h; ++y)
        bytes += row;
    return bytes;
}

// The saved pictures of a stand-in tab: one colour per entry (none: no saved picture), each a page
// picture larger than the row's. It counts what the worker reads and can keep it reading a while.
class FakePictures : public IHistoryPictureSource
{
public:
    bool ReadPicture(int nIndex, std::vector<BYTE>* pBytes) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++loads[nIndex];
        }
        started = true;
        if (delayMs)
            ::Sleep(delayMs);
        COLORREF color;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (nIndex < 0 || nIndex >= (int)colors.size() || colors[nIndex] == CLR_NONE)
                return false;
            color = colors[nIndex];
        }
        const std::string bytes = BmpBytes(320, 240, color);
        pBytes->assign(bytes.begin(), bytes.end());
        return true;
    }

    std::vector<COLORREF> colors;
    std::map<int, int> loads;
    std::mutex mutex;
    std::atomic<DWORD> delayMs{0};
    std::atomic<bool> started{false};
};

// A tab: entries with titles, addresses and picture colours.
class FakeTab : public IHistoryListTab
{
public:
    FakeTab(int count, int back) : back(back), pictures(std::make_shared<FakePictures>())
    {
        for (int i = 0; i < count; ++i)
            pictures->colors.push_back(RGB(20 * i + 40, 200 - 20 * i, 100));
    }
    int GetTravelCount() override { return (int)pictures->colors.size(); }
    int GetBackCount() override { return back; }
    BOOL GetTravelEntryInfo(int nIndex, CString& strTitle, CString& strUrl) override
    {
        strTitle.Format(L"Page %d", nIndex);
        strUrl.Format(L"http://example.test/%d", nIndex);
        return TRUE;
    }
    BOOL GoToTravelEntry(int nIndex) override
    {
        travels.push_back(nIndex);
        return TRUE;
    }
    std::shared_ptr<IHistoryPictureSource> GetPictureSource() override { return pictures; }
    int Loads(int index)
    {
        std::lock_guard<std::mutex> lock(pictures->mutex);
        return pictures->loads[index];
    }
    COLORREF Color(int index)
    {
        std::lock_guard<std::mutex> lock(pictures->mutex);
        return pictures->colors[index];
    }
    void SetColor(int index, COLORREF color)
    {
        std::lock_guard<std::mutex> lock(pictures->mutex);
        pictures->colors[index] = color;
    }

    int back;
    std::vector<int> travels;
    std::shared_ptr<FakePictures> pictures;
};

bool Near(COLORREF a, COLORREF b)
{
    return abs(GetRValue(a) - GetRValue(b)) <= 8 && abs(GetGValue(a) - GetGValue(b)) <= 8 &&
           abs(GetBValue(a) - GetBValue(b)) <= 8;
}

class HistoryListFrameTest : public ::testing::Test
{
public:
    // The worker decodes the pictures with the system's decoders, as the plugin has them started.
    static void SetUpTestSuite()
    {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&s_gdiplus, &input, NULL);
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(s_gdiplus); }

protected:
    void SetUp() override
    {
        RECT rc = {50, 50, 450, 550};
        ASSERT_TRUE(pane.Create(NULL, rc, L"History", WS_POPUP | WS_VISIBLE) != NULL);
        ASSERT_TRUE(::IsWindow(pane.GetListBox()));
        HDC screen = ::GetDC(NULL);
        dc = ::CreateCompatibleDC(screen);
        bitmap = ::CreateCompatibleBitmap(screen, 400, 64);
        ::ReleaseDC(NULL, screen);
        oldBitmap = ::SelectObject(dc, bitmap);
    }

    void TearDown() override
    {
        if (pane.IsWindow())
            pane.DestroyWindow();
        ::SelectObject(dc, oldBitmap);
        ::DeleteObject(bitmap);
        ::DeleteDC(dc);
        PumpPending();
    }

    // Draws one row into the test's own device context, as the list box would ask for it.
    void DrawRow(int row, UINT state = 0)
    {
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_LISTBOX;
        dis.CtlID = 4097;
        dis.itemID = row;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = state;
        dis.hwndItem = pane.GetListBox();
        dis.hDC = dc;
        ::SetRect(&dis.rcItem, 0, 0, 400, 64);
        pane.SendMessage(WM_DRAWITEM, 4097, (LPARAM)&dis);
    }

    COLORREF Background() { return ::GetPixel(dc, 395, 62); }
    COLORREF Picture() { return ::GetPixel(dc, 42, 32); }

    // Draws the row until its picture is there (the worker makes it on the first drawing's request).
    bool DrawWithPicture(int row, int made)
    {
        DrawRow(row);
        if (!PumpUntil([&] { return pane.GetCachedThumbnailCount() >= made; }, Patient(10000)))
            return false;
        DrawRow(row);
        return true;
    }

    int Rows() { return (int)::SendMessageW(pane.GetListBox(), LB_GETCOUNT, 0, 0); }

    // Tabs live until the pane (and its worker) is gone.
    FakeTab& NewTab(int count, int back)
    {
        tabs.emplace_back(new FakeTab(count, back));
        return *tabs.back();
    }

    std::vector<std::unique_ptr<FakeTab>> tabs;
    static ULONG_PTR s_gdiplus;

    CHistoryListFrame pane;
    HDC dc = NULL;
    HBITMAP bitmap = NULL;
    HGDIOBJ oldBitmap = NULL;
};

ULONG_PTR HistoryListFrameTest::s_gdiplus = 0;

TEST_F(HistoryListFrameTest, ListBoxAndWorkerAsCreated)
{
    HWND list = pane.GetListBox();
    EXPECT_EQ(4097, ::GetDlgCtrlID(list));
    const DWORD style = (DWORD)::GetWindowLongW(list, GWL_STYLE);
    const DWORD wanted = LBS_NODATA | LBS_OWNERDRAWFIXED | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
    EXPECT_EQ(wanted, style & wanted);
    EXPECT_EQ(64, (int)::SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    wchar_t cls[64] = L"";
    ::GetClassNameW(pane, cls, 64);
    EXPECT_STREQ(L"PivletHistoryListFrame", cls);
    EXPECT_NE(0u, pane.GetThumbnailThreadId());
    // The list fills the pane.
    RECT rcPane, rcList;
    pane.GetClientRect(&rcPane);
    pane.ClientToScreen(&rcPane);
    ::GetWindowRect(list, &rcList);
    EXPECT_TRUE(::EqualRect(&rcPane, &rcList));
    EXPECT_EQ(0, Rows());
}

TEST_F(HistoryListFrameTest, RowsAreNewestFirstAndTheCurrentEntryIsGreen)
{
    // Five entries, gone back twice: the current entry is 2, in the third row from the top.
    FakeTab& tab = NewTab(5, 2);
    pane.SetBrowser(&tab);
    ASSERT_EQ(5, Rows());
    struct Case {
        int row;
        COLORREF background;
    } cases[] = {
        {0, ::GetSysColor(COLOR_WINDOW)}, {1, RGB(0xED, 0xF2, 0xF4)}, {2, RGB(0xC8, 0xF2, 0xC3)},
        {3, RGB(0xED, 0xF2, 0xF4)},       {4, ::GetSysColor(COLOR_WINDOW)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.row);
        ASSERT_TRUE(DrawWithPicture(k.row, k.row + 1));
        EXPECT_EQ(k.background, Background());
        // Row r shows entry n - r - 1 and its picture.
        EXPECT_TRUE(Near(tab.Color(5 - k.row - 1), Picture()));
        EXPECT_EQ(1, tab.Loads(5 - k.row - 1));
    }
    // A selected row takes the highlight whatever it is.
    DrawRow(2, ODS_SELECTED);
    EXPECT_EQ(::GetSysColor(COLOR_HIGHLIGHT), Background());

    // One page only: one green row.
    FakeTab& single = NewTab(1, 0);
    pane.SetBrowser(&single);
    EXPECT_EQ(1, Rows());
    DrawRow(0);
    EXPECT_EQ(RGB(0xC8, 0xF2, 0xC3), Background());
}

// The system's picture decoding as where its decoders are COM objects: a thread outside COM gets no
// picture.
typedef int(WINAPI* CreateBitmapFromStreamFn)(void*, void**);
CreateBitmapFromStreamFn g_realCreateBitmapFromStream = nullptr;
std::atomic<HRESULT> g_decoderCreated{E_PENDING};

int WINAPI CreateBitmapFromStreamWithCom(void* stream, void** bitmap)
{
    CComPtr<IUnknown> decoders;
    const HRESULT hr = ::CoCreateInstance(CLSID_WICImagingFactory, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                          (void**)&decoders);
    g_decoderCreated = hr;
    if (FAILED(hr))
        return 1; // a generic error
    return g_realCreateBitmapFromStream(stream, bitmap);
}

// The worker decodes the tab's saved pictures on its own thread; the decoders are COM objects, so the
// worker joins COM itself instead of counting on another thread of the process.
TEST_F(HistoryListFrameTest, TheWorkerDecodesWithCOMObjects)
{
    testkit::ImportPatch patch(::GetModuleHandleW(NULL), "GdipCreateBitmapFromStream",
                               reinterpret_cast<void*>(&CreateBitmapFromStreamWithCom));
    g_realCreateBitmapFromStream = reinterpret_cast<CreateBitmapFromStreamFn>(patch.Previous());
    ASSERT_TRUE(g_realCreateBitmapFromStream != nullptr);
    g_decoderCreated = E_PENDING;
    FakeTab& tab = NewTab(1, 0);
    const COLORREF color = RGB(30, 160, 220);
    tab.SetColor(0, color);
    pane.SetBrowser(&tab);
    ASSERT_TRUE(DrawWithPicture(0, 1));
    EXPECT_EQ(S_OK, (HRESULT)g_decoderCreated) << std::hex << (HRESULT)g_decoderCreated;
    EXPECT_TRUE(Near(color, Picture())) << std::hex << Picture();
    // The worker goes before the patch.
    pane.DestroyWindow();
}

// While the worker is held inside the decode of a picture, the pane's thread goes on, and what the
// decode makes once let go answers an asking that is gone by then: it must never show in the row
// that now asks again, for another tab or for a page saved again.
TEST_F(HistoryListFrameTest, APictureFinishedForAnAskingThatIsGoneIsDropped)
{
    struct Case {
        const char* name;
        bool otherTab;
    } cases[] = {{"another tab", true}, {"the page saved again", false}};
    // Only the rows this test draws ask for pictures: a shown list would paint its other rows on its
    // own, whenever the machine lets it, and fill the cache beside the picture counted here.
    pane.ShowWindow(SW_HIDE);
    PumpPending();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeTab& first = NewTab(3, 2);
        FakeTab& second = NewTab(3, 2);
        for (int i = 0; i < 3; ++i)
            second.SetColor(i, RGB(200, 30 + 40 * i, 30));
        pane.SetBrowser(&first);
        const COLORREF wanted = k.otherTab ? second.Color(2) : RGB(250, 250, 10);
        {
            tabtest::DecodeHold hold(::GetModuleHandleW(NULL), Patient(60000));
            ASSERT_TRUE(hold.Installed());
            DrawRow(0);
            ASSERT_TRUE(hold.WaitHeld(Patient(10000)));
            // Both are served at once: neither waits on the held decode.
            if (k.otherTab) {
                pane.SetBrowser(&second);
            } else {
                first.SetColor(2, wanted);
                pane.Refresh(0);
            }
            DrawRow(0);
            EXPECT_TRUE(hold.Holding());
            EXPECT_EQ(1, hold.Decodes());
            hold.Release();
            ASSERT_TRUE(PumpUntil([&] { return pane.GetCachedThumbnailCount() >= 1; }, Patient(10000)));
            EXPECT_FALSE(hold.RanOut());
        }
        // Both pictures were made, the dropped one first.
        EXPECT_EQ(k.otherTab ? 1 : 2, first.Loads(2));
        EXPECT_EQ(1, pane.GetCachedThumbnailCount());
        DrawRow(0);
        EXPECT_TRUE(Near(wanted, Picture())) << std::hex << Picture() << " for " << wanted;
        pane.SetBrowser(NULL);
    }
}

// Requests that wait for the worker while it decodes belong to the tab that asked: once the pane
// follows another tab, the worker skips them without reading a picture of the tab left behind.
TEST_F(HistoryListFrameTest, RequestsQueuedForATabLeftBehindAreSkippedUnread)
{
    pane.ShowWindow(SW_HIDE);
    PumpPending();
    FakeTab& first = NewTab(3, 2);
    FakeTab& second = NewTab(3, 2);
    pane.SetBrowser(&first);
    {
        tabtest::DecodeHold hold(::GetModuleHandleW(NULL), Patient(60000));
        ASSERT_TRUE(hold.Installed());
        DrawRow(0);
        ASSERT_TRUE(hold.WaitHeld(Patient(10000)));
        // Entries 1 and 0 wait behind the held one, then the pane follows the other tab.
        DrawRow(1);
        DrawRow(2);
        pane.SetBrowser(&second);
        DrawRow(0);
        hold.Release();
        // The other tab's request stands behind the first tab's: once its picture is there, the
        // worker went past them.
        ASSERT_TRUE(PumpUntil([&] { return pane.GetCachedThumbnailCount() >= 1; }, Patient(10000)));
        EXPECT_FALSE(hold.RanOut());
    }
    EXPECT_EQ(1, first.Loads(2));
    EXPECT_EQ(0, first.Loads(1));
    EXPECT_EQ(0, first.Loads(0));
    EXPECT_EQ(1, second.Loads(2));
    DrawRow(0);
    EXPECT_TRUE(Near(second.Color(2), Picture())) << std::hex << Picture();
    pane.SetBrowser(NULL);
}

TEST_F(HistoryListFrameTest, EntryWithoutPictureShowsTheBlankCard)
{
    FakeTab& tab = NewTab(2, 1);
    tab.SetColor(0, CLR_NONE);
    pane.SetBrowser(&tab);
    ASSERT_TRUE(DrawWithPicture(1, 1));
    // The card's light grey fill, with the page drawn in its middle.
    EXPECT_EQ(RGB(0xE0, 0xE0, 0xE0), ::GetPixel(dc, 2 + 10, 2 + 10));
    EXPECT_EQ(RGB(0xFF, 0xFF, 0xFF), ::GetPixel(dc, 2 + 40, 2 + 30));
}

TEST_F(HistoryListFrameTest, TabSwitchClearsTheCacheAndRefreshRemakesOneRow)
{
    FakeTab& first = NewTab(3, 0);
    FakeTab& second = NewTab(3, 2);
    pane.SetBrowser(&first);
    for (int row = 0; row < 3; ++row)
        ASSERT_TRUE(DrawWithPicture(row, row + 1));
    EXPECT_EQ(3, pane.GetCachedThumbnailCount());

    // The entry in row 1 gets a new picture; only that row is made again.
    first.SetColor(1, RGB(250, 10, 10));
    pane.Refresh(1);
    EXPECT_EQ(2, pane.GetCachedThumbnailCount());
    for (int row = 0; row < 3; ++row)
        ASSERT_TRUE(DrawWithPicture(row, 3));
    EXPECT_EQ(1, first.Loads(0));
    EXPECT_EQ(2, first.Loads(1));
    EXPECT_EQ(1, first.Loads(2));
    DrawRow(1);
    EXPECT_TRUE(Near(RGB(250, 10, 10), Picture()));

    pane.SetBrowser(&second);
    EXPECT_EQ(0, pane.GetCachedThumbnailCount());
    ASSERT_TRUE(DrawWithPicture(0, 1));
    EXPECT_EQ(1, second.Loads(2));
    EXPECT_TRUE(Near(second.Color(2), Picture()));
}

TEST_F(HistoryListFrameTest, RequestWithoutActiveTabIsSkippedAndTheWorkerGoesOn)
{
    FakeTab& tab = NewTab(2, 0);
    pane.SetBrowser(NULL);
    ASSERT_TRUE(::PostThreadMessageW(pane.GetThumbnailThreadId(), HLM_MAKETHUMBNAIL, 0, 0));
    PumpFor(300);
    EXPECT_EQ(0, pane.GetCachedThumbnailCount());
    pane.SetBrowser(&tab);
    ASSERT_TRUE(DrawWithPicture(0, 1));
    EXPECT_TRUE(Near(tab.Color(1), Picture()));
}

TEST_F(HistoryListFrameTest, DoubleClickTravelsToTheRowsEntry)
{
    FakeTab& tab = NewTab(4, 1);
    pane.SetBrowser(&tab);
    HWND list = pane.GetListBox();
    pane.SendMessage(WM_COMMAND, MAKEWPARAM(4097, LBN_DBLCLK), (LPARAM)list);
    EXPECT_TRUE(tab.travels.empty());
    ::SendMessageW(list, LB_SETCURSEL, 0, 0);
    pane.SendMessage(WM_COMMAND, MAKEWPARAM(4097, LBN_DBLCLK), (LPARAM)list);
    ::SendMessageW(list, LB_SETCURSEL, 3, 0);
    pane.SendMessage(WM_COMMAND, MAKEWPARAM(4097, LBN_DBLCLK), (LPARAM)list);
    EXPECT_EQ((std::vector<int>{3, 0}), tab.travels);
}

TEST_F(HistoryListFrameTest, ClosingWhileTheWorkerIsBusyReturns)
{
    FakeTab& tab = NewTab(3, 0);
    tab.pictures->delayMs = 400;
    pane.SetBrowser(&tab);
    // The real list box draws its rows and asks for pictures.
    ::UpdateWindow(pane.GetListBox());
    DrawRow(0);
    ASSERT_TRUE(PumpUntil([&] { return tab.pictures->started.load(); }, Patient(10000)));
    // A hang here would stop the program: a watchdog turns it into a failure.
    HANDLE done = ::CreateEventW(NULL, TRUE, FALSE, NULL);
    std::thread watchdog([done] {
        if (::WaitForSingleObject(done, 120000) == WAIT_TIMEOUT) {
            fprintf(stderr, "[  FAILED  ] closing the history pane did not return\n");
            fflush(stderr);
            ::ExitProcess(3);
        }
    });
    pane.DestroyWindow();
    ::SetEvent(done);
    watchdog.join();
    ::CloseHandle(done);
    EXPECT_FALSE(pane.IsWindow());
    EXPECT_EQ(0u, pane.GetThumbnailThreadId());
}

} // namespace
