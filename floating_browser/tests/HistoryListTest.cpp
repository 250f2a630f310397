// The clip history list on real files in a temporary data folder: the entries' collection, the
// views of all windows and of the selected one, the folder watch, thumbnails, deletion, default
// picture names, and the viewer over the fake browser control.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <commctrl.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FakeBrowserHook.h"
#include "FakeCallLog.h"
#include "FakeWebBrowser.h"
#include "HistoryListCtrl.h"
#include "HistoryWnd.h"
#include "ImportPatch.h"
#include "MessagePump.h"
#include "Patience.h"
#include "PivletTestSupport.h"
#include "TempFolder.h"
#include "resource.h"

using namespace pivlettest;

namespace {

std::wstring Guid(const GUID& id)
{
    WCHAR sz[64] = {};
    StringFromGUID2(id, sz, 64);
    return sz;
}

bool PngEncoder(CLSID* clsid)
{
    UINT n = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&n, &size);
    std::vector<BYTE> buffer(size);
    Gdiplus::ImageCodecInfo* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (size == 0 || Gdiplus::GetImageEncoders(n, size, codecs) != Gdiplus::Ok)
        return false;
    for (UINT i = 0; i < n; ++i) {
        if (wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            *clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

// A picture of one colour.
bool WritePng(const std::wstring& path, int w, int h, COLORREF colour)
{
    CLSID png;
    if (!PngEncoder(&png))
        return false;
    Gdiplus::Bitmap bitmap(w, h, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&bitmap);
        Gdiplus::SolidBrush brush(Gdiplus::Color(255, GetRValue(colour), GetGValue(colour), GetBValue(colour)));
        g.FillRectangle(&brush, 0, 0, w, h);
    }
    return bitmap.Save(path.c_str(), &png, NULL) == Gdiplus::Ok;
}

// The list's thumbnail thread and the lock its passes take, reached as a class derived from the list may.
struct ThumbnailThreadOf : CHistoryListCtrl
{
    static DWORD Id(CHistoryListCtrl& list) { return list.*(&ThumbnailThreadOf::m_thumbnailThreadId); }
    static CRITICAL_SECTION& Lock(CHistoryListCtrl& list) { return list.*(&ThumbnailThreadOf::m_cs); }
};

// The centre pixel of a thumbnail, drawn without its mask. It is read under the thumbnail thread's lock,
// as that thread left the pictures between two of its steps: a growing image list shows what its
// slots held before until the pass has filled them.
COLORREF ThumbnailPixel(CHistoryListCtrl& list, int index, int x = 48, int y = 48)
{
    struct Held
    {
        explicit Held(CRITICAL_SECTION& cs) : lock(cs) { EnterCriticalSection(&lock); }
        ~Held() { LeaveCriticalSection(&lock); }
        CRITICAL_SECTION& lock;
    } held(ThumbnailThreadOf::Lock(list));
    const HIMAGELIST images = (HIMAGELIST)SendMessageW(list.GetListView(), LVM_GETIMAGELIST, LVSIL_NORMAL, 0);
    if (images == NULL || index >= ImageList_GetImageCount(images))
        return CLR_INVALID;
    const HDC screen = GetDC(NULL);
    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP bm = CreateCompatibleBitmap(screen, 96, 96);
    ReleaseDC(NULL, screen);
    const HGDIOBJ old = SelectObject(dc, bm);
    ImageList_Draw(images, index, dc, 0, 0, ILD_IMAGE);
    const COLORREF c = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    return c;
}

int ItemCount(HWND list)
{
    return (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
}

std::wstring ItemText(HWND list, int i)
{
    WCHAR sz[128] = {};
    LVITEMW item = {};
    item.iSubItem = 0;
    item.pszText = sz;
    item.cchTextMax = 128;
    SendMessageW(list, LVM_GETITEMTEXTW, i, (LPARAM)&item);
    return sz;
}

void Select(HWND list, std::vector<int> items)
{
    LVITEMW none = {};
    none.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&none);
    for (int i : items) {
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, i, (LPARAM)&item);
    }
}

std::vector<DATE> Dates(IHistoryDataCollection* coll)
{
    std::vector<DATE> dates;
    long n = 0;
    if (coll == NULL || FAILED(coll->get_length(&n)))
        return dates;
    for (long i = 0; i < n; ++i) {
        CComVariant item;
        coll->item(CComVariant(i), &item);
        CComQIPtr<IHistoryData> data(item.pdispVal);
        DATE d = -1;
        if (data)
            data->get_Date(&d);
        dates.push_back(d);
    }
    return dates;
}

DATE DateOf(const wchar_t* stem)
{
    DATE d = 0;
    {
        SYSTEMTIME st = {};
        swscanf(stem, L"%4hu%2hu%2hu%2hu%2hu%2hu", &st.wYear, &st.wMonth, &st.wDay, &st.wHour, &st.wMinute,
                &st.wSecond);
        SystemTimeToVariantTime(&st, &d);
    }
    return d;
}

class HistoryListTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&m_gdiplus, &input, NULL));
        m_module = Library();
        ASSERT_TRUE(m_module != NULL);
        // The list makes its collections through COM, as from the registered server.
        typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
        GetClassObject get =
            reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(m_module, "DllGetClassObject")));
        ASSERT_TRUE(get != nullptr);
        CComPtr<IClassFactory> factory;
        ASSERT_EQ(S_OK, get(CLSID_CHistoryDataCollection, IID_IClassFactory, (void**)&factory));
        ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_CHistoryDataCollection, factory, CLSCTX_INPROC_SERVER,
                                              REGCLS_MULTIPLEUSE, &m_cookie));
        // A saved list without windows keeps the two windows of a first start away.
        if (!testkit::TempFolder::Exists(m_folder / L"Pivlet.pvb")) {
            ASSERT_TRUE(WriteEmptyList(m_folder / L"Pivlet.pvb"));
        }
        m_object = CreateObject(m_module, CLSID_CPivlet);
        m_plugin = m_object.p;
        m_pivlet = m_object.p;
        ASSERT_TRUE(m_plugin && m_pivlet);
        ASSERT_EQ(S_OK, m_plugin->Initialize(NULL, CComBSTR(m_folder.Path().c_str()), NULL));
        m_parent = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, NULL,
                                   NULL, NULL, NULL);
        ASSERT_TRUE(m_parent != NULL);
    }
    void TearDown() override
    {
        if (m_list.m_hWnd != NULL)
            m_list.DestroyWindow();
        m_list.SetPlugin(NULL);
        if (m_parent != NULL)
            DestroyWindow(m_parent);
        m_windows.clear();
        if (m_plugin)
            m_plugin->Uninitialize(VARIANT_FALSE);
        m_pivlet.Release();
        m_plugin.Release();
        m_object.Release();
        if (m_cookie != 0)
            CoRevokeClassObject(m_cookie);
        testkit::PumpFor(100);
        FreeLibrary(m_module);
        Gdiplus::GdiplusShutdown(m_gdiplus);
    }
    // A window of the plugin (not shown) with its history folder's path.
    CComPtr<IBrowserWnd> AddWindow(const wchar_t* name, std::wstring* folder)
    {
        CComPtr<IBrowserWnd> window;
        m_pivlet->CreateBrowserWindow(CComBSTR(name), CComBSTR(L"http://history.test/"), &window);
        GUID id = GUID_NULL;
        if (window) {
            EXPECT_EQ(S_OK, m_pivlet->AppendBrowserWindow2(window));   // listed, given an id, not shown
            window->get_BrowserID(&id);
        }
        *folder = m_folder / (L"History\\" + Guid(id));
        m_windows.push_back(window);
        return window;
    }
    // A page and, unless colour is CLR_NONE, its picture.
    void WritePage(const std::wstring& folder, const wchar_t* stem, COLORREF colour = RGB(200, 0, 0), int w = 120,
                   int h = 60)
    {
        const std::wstring relative = folder.substr(m_folder.Path().size() + 1);
        ASSERT_TRUE(m_folder.WriteFile(relative + L"\\" + stem + L".html", "<html/>"));
        if (colour != CLR_NONE) {
            ASSERT_TRUE(WritePng(folder + L"\\" + stem + L".png", w, h, colour));
        }
    }
    void CreateList(BOOL fAllView)
    {
        m_list.SetPlugin(m_pivlet);
        RECT rc = { 0, 0, 600, 400 };
        ASSERT_TRUE(m_list.Create(m_parent, rc, 7, &fAllView) != NULL);
    }

    ULONG_PTR m_gdiplus = 0;
    HMODULE m_module = NULL;
    DWORD m_cookie = 0;
    testkit::TempFolder m_folder;
    CComPtr<IUnknown> m_object;
    CComQIPtr<ICorvanaPlugin> m_plugin;
    CComQIPtr<IPivlet2> m_pivlet;
    std::vector<CComPtr<IBrowserWnd>> m_windows;
    HWND m_parent = NULL;
    CHistoryListCtrl m_list;
};

} // namespace

TEST_F(HistoryListTest, TheCollectionSortsByDateAndRefusesBadArguments)
{
    std::wstring folder;
    CComPtr<IBrowserWnd> window = AddWindow(L"w", &folder);
    ASSERT_TRUE(window);
    WritePage(folder, L"20261214100000");
    WritePage(folder, L"20251214100000", CLR_NONE);
    WritePage(folder, L"20261214090000");
    CComPtr<IHistoryDataCollection> coll;
    ASSERT_EQ(S_OK, window->getHistoryData(&coll));
    ASSERT_EQ(S_OK, coll->Sort(HCSORT_DESC));
    EXPECT_EQ((std::vector<DATE>{ DateOf(L"20261214100000"), DateOf(L"20261214090000"), DateOf(L"20251214100000") }),
              Dates(coll));
    ASSERT_EQ(S_OK, coll->Sort(HCSORT_ASC));
    EXPECT_EQ((std::vector<DATE>{ DateOf(L"20251214100000"), DateOf(L"20261214090000"), DateOf(L"20261214100000") }),
              Dates(coll));
    EXPECT_EQ(E_INVALIDARG, coll->Sort((HCSORT)2));
    CComVariant item;
    EXPECT_EQ(E_INVALIDARG, coll->item(CComVariant(L"0"), &item));
    EXPECT_EQ(E_INVALIDARG, coll->item(CComVariant(3L), &item));
    // The picture: PNG when there is one, else the JPEG name whether or not it exists.
    const struct { long index; const wchar_t* picture; } rows[] = {
        { 0, L"20251214100000.jpg" },
        { 1, L"20261214090000.png" },
    };
    for (const auto& row : rows) {
        CComVariant v;
        ASSERT_EQ(S_OK, coll->item(CComVariant(row.index), &v));
        CComQIPtr<IHistoryData> data(v.pdispVal);
        CComBSTR path;
        ASSERT_EQ(S_OK, data->get_ImagePath(&path));
        EXPECT_EQ(folder + L"\\" + row.picture, std::wstring(path));
    }
}

TEST_F(HistoryListTest, AllWindowsOrTheSelectedOneNewestFirst)
{
    std::wstring a, b, c;
    CComPtr<IBrowserWnd> wa = AddWindow(L"a", &a);
    CComPtr<IBrowserWnd> wb = AddWindow(L"b", &b);
    CComPtr<IBrowserWnd> wc = AddWindow(L"c", &c);
    WritePage(a, L"20261201000000");
    WritePage(b, L"20261202000000");
    WritePage(a, L"20261203000000");
    WritePage(b, L"20261130000000");
    CreateList(TRUE);
    const HWND list = m_list.GetListView();
    ASSERT_EQ(4, ItemCount(list));
    EXPECT_EQ((std::vector<DATE>{ DateOf(L"20261203000000"), DateOf(L"20261202000000"), DateOf(L"20261201000000"),
                                  DateOf(L"20261130000000") }),
              Dates(m_list.GetCollection()));
    EXPECT_EQ(std::wstring(CHistoryListCtrl::FormatDate(DateOf(L"20261203000000"))), ItemText(list, 0));
    EXPECT_EQ(L"12/03/26 00:00:00", ItemText(list, 0));

    // The selected window's pages once the bar says so; a window without history shows none,
    // also right after one with pages.
    m_list.SetBrowserWindow(wa);
    EXPECT_EQ(4, ItemCount(list));
    m_list.SetAllView(FALSE);
    SendMessageW(m_list, WM_COMMAND, MAKEWPARAM(CHistoryListCtrl::kToolBarId, HLN_VIEWCHANGED), 0);
    EXPECT_EQ(2, ItemCount(list));
    EXPECT_EQ((std::vector<DATE>{ DateOf(L"20261203000000"), DateOf(L"20261201000000") }),
              Dates(m_list.GetCollection()));
    m_list.SetBrowserWindow(wc);
    EXPECT_EQ(0, ItemCount(list));
    m_list.SetBrowserWindow(NULL);
    EXPECT_EQ(0, ItemCount(list));
    // The drop-down tells the list itself.
    const HWND combo = FindWindowExW(FindWindowExW(m_list, NULL, TOOLBARCLASSNAMEW, NULL), NULL, L"COMBOBOX", NULL);
    ASSERT_TRUE(combo != NULL);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(0x1000, CBN_SELCHANGE), (LPARAM)combo);
    EXPECT_TRUE(m_list.IsAllView());
    EXPECT_EQ(4, ItemCount(list));
}

namespace {

// Counts the list's retry timer ticks ahead of its own procedure, while it lives.
class RetryTicks
{
public:
    explicit RetryTicks(HWND list) : m_list(list)
    {
        s_current = this;
        m_previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RetryTicks::Proc)));
    }
    ~RetryTicks()
    {
        SetWindowLongPtrW(m_list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previous));
        s_current = nullptr;
    }
    int count = 0;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        RetryTicks* self = s_current;
        if (msg == WM_TIMER && wParam == CHistoryListCtrl::kRetryTimer)
            ++self->count;
        return CallWindowProcW(self->m_previous, hwnd, msg, wParam, lParam);
    }
    static RetryTicks* s_current;
    HWND m_list;
    WNDPROC m_previous = nullptr;
};
RetryTicks* RetryTicks::s_current = nullptr;

} // namespace

TEST_F(HistoryListTest, TheWatchRebuildsAfterFilesAppearEvenWhenHistoryCameLater)
{
    std::wstring a;
    AddWindow(L"a", &a);
    ASSERT_FALSE(PathIsDirectoryW((m_folder / L"History").c_str()));
    CreateList(TRUE);
    const HWND list = m_list.GetListView();
    EXPECT_EQ(0, ItemCount(list));
    // The History folder appears after the list started: the retry timer's next tick starts the
    // watch, however late a slow run brings it.
    ASSERT_TRUE(CreateDirectoryW((m_folder / L"History").c_str(), NULL));
    {
        RetryTicks ticks(m_list);
        ASSERT_TRUE(testkit::PumpUntil([&] { return ticks.count > 0; }, 20000)) << "the retry timer ticked";
    }
    // The watch's thread may begin waiting a moment later: the page is written again (gone, then
    // back) until the list shows it. Without a watch it never does.
    const std::wstring first = a + L"\\20261201000000";
    const DWORD start = GetTickCount();
    bool shown = false;
    while (!shown && GetTickCount() - start < testkit::Patient(90000)) {
        DeleteFileW((first + L".html").c_str());
        DeleteFileW((first + L".png").c_str());
        WritePage(a, L"20261201000000");
        shown = testkit::PumpUntil([&] { return ItemCount(list) == 1; }, 1000);
    }
    EXPECT_TRUE(shown);
    testkit::PumpFor(300);
    WritePage(a, L"20261202000000");
    WritePage(a, L"20261203000000", RGB(0, 0, 200));
    EXPECT_TRUE(testkit::PumpUntil([&] { return ItemCount(list) == 3; }, 90000));
    EXPECT_TRUE(testkit::PumpUntil([&] { return ThumbnailPixel(m_list, 0) == RGB(0, 0, 200); }, 90000));
}

TEST_F(HistoryListTest, ThumbnailsKeepTheirAspectAndAMissingPictureKeepsTheWindowColour)
{
    std::wstring a;
    AddWindow(L"a", &a);
    WritePage(a, L"20261203000000", CLR_NONE);
    WritePage(a, L"20261202000000", RGB(0, 160, 0), 192, 48);   // wide: 96 x 24 in the middle
    WritePage(a, L"20261201000000", RGB(200, 0, 0), 10, 20);    // small: enlarged to 48 x 96
    CreateList(TRUE);
    const HWND list = m_list.GetListView();
    ASSERT_EQ(3, ItemCount(list));
    ASSERT_TRUE(testkit::PumpUntil([&] { return ThumbnailPixel(m_list, 2) == RGB(200, 0, 0); }, 90000));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), ThumbnailPixel(m_list, 0));
    EXPECT_EQ(RGB(0, 160, 0), ThumbnailPixel(m_list, 1, 48, 48));
    EXPECT_EQ(RGB(255, 255, 255), ThumbnailPixel(m_list, 1, 48, 20));
    EXPECT_EQ(RGB(200, 0, 0), ThumbnailPixel(m_list, 2, 30, 5));
    EXPECT_EQ(RGB(255, 255, 255), ThumbnailPixel(m_list, 2, 10, 48));
}

TEST_F(HistoryListTest, AMessageForSomethingElseInTheThumbnailThreadsQueueDoesNotEndItsPass)
{
    std::wstring a;
    AddWindow(L"a", &a);
    WritePage(a, L"20261202000000", RGB(0, 160, 0));
    WritePage(a, L"20261201000000", RGB(200, 0, 0));
    CreateList(TRUE);
    const HWND list = m_list.GetListView();
    ASSERT_EQ(2, ItemCount(list));
    const DWORD thread = ThumbnailThreadOf::Id(m_list);
    ASSERT_NE(0u, thread);
    // The pass a rebuild asks for is held at its lock until a message the list never sends (one a
    // library on the thread might get) waits in the thread's queue behind the request.
    CRITICAL_SECTION& lock = ThumbnailThreadOf::Lock(m_list);
    EnterCriticalSection(&lock);
    m_list.RefreshList();
    const BOOL posted = PostThreadMessageW(thread, WM_APP + 7, 0, 0);
    LeaveCriticalSection(&lock);
    ASSERT_TRUE(posted);
    EXPECT_TRUE(testkit::PumpUntil([&] { return ThumbnailPixel(m_list, 1) == RGB(200, 0, 0); }, 90000));
    EXPECT_EQ(RGB(0, 160, 0), ThumbnailPixel(m_list, 0));
}

TEST_F(HistoryListTest, TheThumbnailThreadLeavesTheImageListToTheListsThread)
{
    // The list view draws from its image list on this thread; a second thread that changed it meanwhile
    // could lose a picture (the system may refuse one of two threads drawing with the list's own
    // device context at once). While this thread takes no message, a drawn thumbnail waits for it.
    std::wstring a;
    AddWindow(L"a", &a);
    WritePage(a, L"20261202000000", CLR_NONE);
    WritePage(a, L"20261201000000", RGB(200, 0, 0));
    CreateList(TRUE);
    ASSERT_EQ(2, ItemCount(m_list.GetListView()));
    MSG msg;
    const DWORD bound = testkit::Patient(90000);
    const DWORD start = GetTickCount();
    bool waiting = false;
    while (!(waiting = PeekMessageW(&msg, m_list, WM_HISTORY_THUMBNAIL, WM_HISTORY_THUMBNAIL, PM_NOREMOVE) != FALSE) &&
           GetTickCount() - start < bound)
        Sleep(20);
    ASSERT_TRUE(waiting) << "the drawn thumbnail was posted to the list";
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), ThumbnailPixel(m_list, 0));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), ThumbnailPixel(m_list, 1)) << "the thread left the image list alone";
    EXPECT_TRUE(testkit::PumpUntil([&] { return ThumbnailPixel(m_list, 1) == RGB(200, 0, 0); }, 90000));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), ThumbnailPixel(m_list, 0));
}

namespace {

// Holds the thumbnail thread in the drawing of its nth picture until released: a decode as slow as
// the test wants. The thread's drawing is found by the program's import of the drawing call.
class DrawingHold
{
public:
    DrawingHold(DWORD thread, int nth)
        : m_prepared(Prepare(thread, nth))
        , m_patch(GetModuleHandleW(NULL), "GdipDrawImageRectI", reinterpret_cast<void*>(&DrawingHold::Draw))
    {
    }
    ~DrawingHold()
    {
        Release();
        // The thread may still be inside the call: it leaves it before the patch goes.
        const DWORD start = GetTickCount();
        while (s_inside > 0 && GetTickCount() - start < testkit::Patient(60000))
            Sleep(5);
        s_thread = 0;
        CloseHandle(s_held);
        CloseHandle(s_release);
    }
    bool Patched() const { return m_prepared && m_patch.Previous() != nullptr; }
    bool WaitHeld(DWORD ms) const { return WaitForSingleObject(s_held, testkit::Patient(ms)) == WAIT_OBJECT_0; }
    void Release() { SetEvent(s_release); }
    bool Released() const { return WaitForSingleObject(s_release, 0) == WAIT_OBJECT_0; }

private:
    typedef int(WINAPI* DrawFn)(void*, void*, INT, INT, INT, INT);
    // Ready before the patch is in: the thread may draw at once.
    static bool Prepare(DWORD thread, int nth)
    {
        s_thread = thread;
        s_draws = 0;
        s_nth = nth;
        s_held = CreateEventW(NULL, TRUE, FALSE, NULL);
        s_release = CreateEventW(NULL, TRUE, FALSE, NULL);
        s_real = reinterpret_cast<DrawFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"gdiplus.dll"), "GdipDrawImageRectI")));
        return s_real != nullptr && s_held != NULL && s_release != NULL;
    }
    static int WINAPI Draw(void* graphics, void* image, INT x, INT y, INT w, INT h)
    {
        ++s_inside;
        if (GetCurrentThreadId() == s_thread && ++s_draws == s_nth) {
            SetEvent(s_held);
            WaitForSingleObject(s_release, testkit::Patient(120000));
        }
        const int status = s_real(graphics, image, x, y, w, h);
        --s_inside;
        return status;
    }

    bool m_prepared;
    testkit::ImportPatch m_patch;
    static std::atomic<DWORD> s_thread;
    static std::atomic<int> s_draws;
    static std::atomic<int> s_nth;
    static std::atomic<int> s_inside;
    static DrawFn s_real;
    static HANDLE s_held;
    static HANDLE s_release;
};
std::atomic<DWORD> DrawingHold::s_thread{ 0 };
std::atomic<int> DrawingHold::s_draws{ 0 };
std::atomic<int> DrawingHold::s_nth{ 0 };
std::atomic<int> DrawingHold::s_inside{ 0 };
DrawingHold::DrawFn DrawingHold::s_real = nullptr;
HANDLE DrawingHold::s_held = NULL;
HANDLE DrawingHold::s_release = NULL;

void PressKey(WORD vk)
{
    INPUT input[2] = {};
    input[0].type = INPUT_KEYBOARD;
    input[0].ki.wVk = vk;
    input[1] = input[0];
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
}

} // namespace

// Every history page written brings a pass over all thumbnails, and a picture can take long to draw.
// While the pass draws one, the list's thread (the shell's user-interface thread) stays free: a
// message posted behind the first drawn thumbnail and a key pressed then are both served while that
// drawing is still held, and the pass ends once it is let go.
TEST_F(HistoryListTest, ADrawingThatTakesLongLeavesTheListsThreadFreeForMessagesAndKeys)
{
    std::wstring a;
    AddWindow(L"a", &a);
    ASSERT_TRUE(CreateDirectoryW((m_folder / L"History").c_str(), NULL));
    const int kEntries = 12;
    const COLORREF colour = RGB(0, 90, 180);
    for (int i = 0; i < kEntries; ++i) {
        WCHAR stem[32];
        swprintf(stem, 32, L"202611%02d000000", 1 + i);
        WritePage(a, stem, colour);
    }
    // The keys go to the list view.
    SetForegroundWindow(m_parent);
    CreateList(FALSE);   // no entries yet: the selected window is chosen below
    const HWND list = m_list.GetListView();
    SetFocus(list);
    ASSERT_EQ(list, GetFocus());
    ASSERT_EQ(m_parent, GetForegroundWindow());
    DrawingHold hold(ThumbnailThreadOf::Id(m_list), 2);
    ASSERT_TRUE(hold.Patched());
    m_list.SetBrowserWindow(m_windows.front());
    ASSERT_EQ(kEntries, ItemCount(list));

    // Nothing is taken from this thread's queue until the first thumbnail waits in it and the second
    // one is being drawn.
    ASSERT_TRUE(hold.WaitHeld(90000)) << "the thread came to its second picture";
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, m_list, WM_HISTORY_THUMBNAIL, WM_HISTORY_THUMBNAIL, PM_NOREMOVE))
        << "the first thumbnail was handed to the list";
    const UINT kMarker = WM_APP + 0x51;
    const WORD kKey = VK_F13;
    ASSERT_TRUE(PostMessageW(m_parent, kMarker, 0, 0));
    PressKey(kKey);

    // A watch lets the drawing go after a generous time, so that a thread stuck behind it comes back.
    HANDLE served = CreateEventW(NULL, TRUE, FALSE, NULL);
    std::thread watch([&] {
        WaitForSingleObject(served, testkit::Patient(10000));
        hold.Release();
    });
    // This thread's own loop notes whether each was taken while the drawing was still held.
    bool markerSeen = false, keySeen = false, markerWhileHeld = false, keyWhileHeld = false;
    const DWORD start = GetTickCount();
    while (!(markerSeen && keySeen) && GetTickCount() - start < testkit::Patient(30000)) {
        if (!PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
            continue;
        }
        if (msg.message == kMarker && msg.hwnd == m_parent && !markerSeen) {
            markerSeen = true;
            markerWhileHeld = !hold.Released();
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == kKey && !keySeen) {
            keySeen = true;
            keyWhileHeld = !hold.Released();
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    SetEvent(served);
    watch.join();
    CloseHandle(served);
    EXPECT_TRUE(markerSeen);
    EXPECT_TRUE(keySeen);
    EXPECT_TRUE(markerWhileHeld) << "the message waited for the drawing";
    EXPECT_TRUE(keyWhileHeld) << "the key waited for the drawing";
    // Let go, the pass draws every thumbnail.
    EXPECT_TRUE(testkit::PumpUntil([&] { return ThumbnailPixel(m_list, kEntries - 1) == colour; }, 90000));
    for (int i = 0; i < kEntries; ++i)
        EXPECT_EQ(colour, ThumbnailPixel(m_list, i)) << i;
}

// Thumbnails drawn while the window is busy wait for it together, behind one message: a message per
// picture would keep the window's queue full of them ahead of the user's input.
TEST_F(HistoryListTest, ThumbnailsDrawnWhileTheWindowIsBusyWaitBehindOneMessage)
{
    std::wstring a;
    AddWindow(L"a", &a);
    ASSERT_TRUE(CreateDirectoryW((m_folder / L"History").c_str(), NULL));
    const int kEntries = 6;
    for (int i = 0; i < kEntries; ++i) {
        WCHAR stem[32];
        swprintf(stem, 32, L"202611%02d000000", 1 + i);
        WritePage(a, stem, RGB(200, 0, 0));
    }
    CreateList(FALSE);
    DrawingHold hold(ThumbnailThreadOf::Id(m_list), kEntries);
    ASSERT_TRUE(hold.Patched());
    m_list.SetBrowserWindow(m_windows.front());
    ASSERT_EQ(kEntries, ItemCount(m_list.GetListView()));
    // The thread is at the last picture: all the others were handed over while this thread took no
    // message.
    ASSERT_TRUE(hold.WaitHeld(90000));
    std::vector<MSG> announced;
    MSG msg;
    while (PeekMessageW(&msg, m_list, WM_HISTORY_THUMBNAIL, WM_HISTORY_THUMBNAIL, PM_REMOVE))
        announced.push_back(msg);
    EXPECT_EQ(1u, announced.size());
    // Let go, the last one is announced by a message of its own, and every picture is in.
    hold.Release();
    for (MSG& m : announced)
        DispatchMessageW(&m);
    EXPECT_TRUE(testkit::PumpUntil([&] { return ThumbnailPixel(m_list, kEntries - 1) == RGB(200, 0, 0); }, 90000));
    for (int i = 0; i < kEntries; ++i)
        EXPECT_EQ(RGB(200, 0, 0), ThumbnailPixel(m_list, i)) << i;
}

TEST_F(HistoryListTest, DeletingThreeEntriesRemovesSixFilesAndRebuilds)
{
    std::wstring a;
    AddWindow(L"a", &a);
    ASSERT_TRUE(CreateDirectoryW((m_folder / L"History").c_str(), NULL));
    for (const wchar_t* stem : { L"20261201000000", L"20261202000000", L"20261203000000", L"20261204000000" })
        WritePage(a, stem);
    CreateList(TRUE);
    const HWND list = m_list.GetListView();
    ASSERT_EQ(4, ItemCount(list));
    Select(list, { 0, 1, 3 });
    SendMessageW(m_list, WM_COMMAND, ID_HISTORY_DELETE, 0);
    std::vector<std::wstring> left;
    WIN32_FIND_DATAW fd;
    const HANDLE h = FindFirstFileW((a + L"\\*.*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                left.push_back(fd.cFileName);
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ((std::vector<std::wstring>{ L"20261202000000.html", L"20261202000000.png" }), left);
    EXPECT_TRUE(testkit::PumpUntil([&] { return ItemCount(list) == 1; }, 90000));
    EXPECT_EQ((std::vector<DATE>{ DateOf(L"20261202000000") }), Dates(m_list.GetCollection()));
}

TEST_F(HistoryListTest, DefaultPictureNamesStayOneFileName)
{
    std::wstring a, b, c;
    CComPtr<IBrowserWnd> wa = AddWindow(L"a/b:c\\d..\\..e", &a);
    CComPtr<IBrowserWnd> wb = AddWindow(L"http://site.test/dir/page.html", &b);
    CComPtr<IBrowserWnd> wc = AddWindow(L"say \"hi\"*?<>|", &c);
    WritePage(a, L"20261214203005");
    WritePage(b, L"20261214203005");
    WritePage(c, L"20261214203005");
    const struct { IBrowserWnd* window; const wchar_t* name; } rows[] = {
        { wa, L"a_b_c_d.._..e - 12_14_26 20_30_05.png" },
        { wb, L"page.html - 12_14_26 20_30_05.png" },
        { wc, L"say 'hi'_____ - 12_14_26 20_30_05.png" },
    };
    for (const auto& row : rows) {
        CComPtr<IHistoryDataCollection> coll;
        ASSERT_EQ(S_OK, row.window->getHistoryData(&coll));
        CComVariant v;
        ASSERT_EQ(S_OK, coll->item(CComVariant(0L), &v));
        CComQIPtr<IHistoryData> data(v.pdispVal);
        EXPECT_EQ(std::wstring(row.name), std::wstring(CHistoryListCtrl::MakeImageFileName(m_pivlet, data)));
        EXPECT_EQ(L"", std::wstring(CHistoryListCtrl::MakeImageFileName(NULL, data)));
    }
    // An entry whose window has gone has no default name.
    CComPtr<IHistoryDataCollection> coll;
    ASSERT_EQ(S_OK, wa->getHistoryData(&coll));
    CComVariant v;
    coll->item(CComVariant(0L), &v);
    CComQIPtr<IHistoryData> data(v.pdispVal);
    GUID id;
    wa->get_BrowserID(&id);
    ASSERT_EQ(S_OK, m_pivlet->DeleteBrowserWindow(&id));
    EXPECT_EQ(L"", std::wstring(CHistoryListCtrl::MakeImageFileName(m_pivlet, data)));
}

TEST_F(HistoryListTest, DestroyingTheListDuringAPassEndsBothThreads)
{
    std::wstring a;
    AddWindow(L"a", &a);
    ASSERT_TRUE(CreateDirectoryW((m_folder / L"History").c_str(), NULL));
    WCHAR stem[32];
    std::wstring picture;
    for (int i = 0; i < 40; ++i) {
        swprintf(stem, 32, L"202612%02d000000", 1 + i % 28);
        stem[12] = (WCHAR)(L'0' + i / 28);
        // Every page has the same large picture: encoded once, copied for the others.
        if (picture.empty()) {
            WritePage(a, stem, RGB(10, 10, 10), 800, 600);
            picture = a + L"\\" + stem + L".png";
        } else {
            WritePage(a, stem, CLR_NONE);
            ASSERT_TRUE(CopyFileW(picture.c_str(), (a + L"\\" + stem + L".png").c_str(), TRUE));
        }
    }
    CreateList(TRUE);
    ASSERT_EQ(40, ItemCount(m_list.GetListView()));
    m_list.RefreshList();
    const DWORD start = GetTickCount();
    m_list.DestroyWindow();
    EXPECT_TRUE(m_list.m_hWnd == NULL);
    EXPECT_LT(GetTickCount() - start, testkit::Patient(60000));
}

namespace {

class HistoryViewerTest : public HistoryListTest
{
protected:
    // Five pages of one window, oldest first as the list hands them over newest first.
    CComPtr<IHistoryDataCollection> FivePages(std::wstring* folder)
    {
        CComPtr<IBrowserWnd> window = AddWindow(L"v", folder);
        for (const wchar_t* stem :
             { L"20261201000000", L"20261202000000", L"20261203000000", L"20261204000000", L"20261205000000" })
            WritePage(*folder, stem);
        CComPtr<IHistoryDataCollection> coll;
        EXPECT_EQ(S_OK, window->getHistoryData(&coll));
        return coll;
    }
    testkit::CFakeWebBrowser* Open(CHistoryWnd& viewer, IHistoryDataCollection* coll, UINT index)
    {
        viewer.SetData(coll, index);
        RECT rc = { 50, 50, 650, 450 };
        const size_t before = m_hook.Browsers().size();
        EXPECT_TRUE(viewer.Create(m_parent, rc, L"History", WS_SYSMENU | WS_THICKFRAME,
                                  WS_EX_APPWINDOW | WS_EX_WINDOWEDGE) != NULL);
        EXPECT_TRUE(testkit::PumpUntil([&] { return m_hook.Browsers().size() > before; }, 90000));
        viewer.ShowWindow(SW_SHOW);
        testkit::PumpFor(100);
        return m_hook.Last();
    }
    static std::wstring Shown(testkit::CFakeWebBrowser* fake)
    {
        const std::vector<std::wstring> navs = fake->m_log->Matching(L"IWebBrowser2.Navigate2 file:");
        return navs.empty() ? std::wstring() : navs.back();
    }
    static std::wstring NavigationOf(const std::wstring& folder, const wchar_t* stem)
    {
        return L"IWebBrowser2.Navigate2 file:///" + folder + L"\\" + stem + L".html flags=0 target= post= headers=";
    }

    testkit::CFakeBrowserHook m_hook;
};

} // namespace

TEST_F(HistoryViewerTest, PagesWrapAroundAndTheIndexIsClamped)
{
    std::wstring folder;
    CComPtr<IHistoryDataCollection> coll = FivePages(&folder);
    ASSERT_TRUE(coll);
    CHistoryWnd viewer;
    testkit::CFakeWebBrowser* fake = Open(viewer, coll, 7);
    ASSERT_TRUE(fake != nullptr);
    EXPECT_EQ(4u, viewer.GetIndex());
    EXPECT_EQ(NavigationOf(folder, L"20261205000000"), Shown(fake));
    EXPECT_FALSE(fake->m_log->Contains(L"navigation cancelled"));
    // Forward past the last page is the first; back from the first is the last.
    const struct { UINT command; UINT index; const wchar_t* stem; } steps[] = {
        { CHistoryWnd::kForwardCommand, 0, L"20261201000000" },
        { CHistoryWnd::kBackCommand, 4, L"20261205000000" },
        { CHistoryWnd::kBackCommand, 3, L"20261204000000" },
    };
    for (const auto& step : steps) {
        SendMessageW(viewer, WM_COMMAND, step.command, 0);
        EXPECT_EQ(step.index, viewer.GetIndex());
        EXPECT_EQ(NavigationOf(folder, step.stem), Shown(fake));
        EXPECT_EQ((LRESULT)step.index, SendMessageW(viewer.GetPageList(), CB_GETCURSEL, 0, 0));
        EXPECT_EQ((LRESULT)step.index, SendMessageW(viewer.GetSlider(), TBM_GETPOS, 0, 0));
    }
    viewer.MovePage(-11);   // beyond the count: the remainder, -1
    EXPECT_EQ(2u, viewer.GetIndex());
    viewer.MovePage(10);    // a whole number of rounds: nothing
    EXPECT_EQ(2u, viewer.GetIndex());
    // The slider's right end is the last page.
    EXPECT_EQ(4, (int)SendMessageW(viewer.GetSlider(), TBM_GETRANGEMAX, 0, 0));
    SendMessageW(viewer.GetSlider(), TBM_SETPOS, TRUE, 4);
    SendMessageW(viewer, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 4), (LPARAM)viewer.GetSlider());
    EXPECT_EQ(4u, viewer.GetIndex());
    EXPECT_EQ(NavigationOf(folder, L"20261205000000"), Shown(fake));
    // Labels: the date and " - ".
    ASSERT_EQ(5, (int)SendMessageW(viewer.GetPageList(), CB_GETCOUNT, 0, 0));
    WCHAR label[128] = {};
    COMBOBOXEXITEMW cbi = {};
    cbi.mask = CBEIF_TEXT;
    cbi.iItem = 0;
    cbi.pszText = label;
    cbi.cchTextMax = 128;
    SendMessageW(viewer.GetPageList(), CBEM_GETITEMW, 0, (LPARAM)&cbi);
    EXPECT_EQ(L"12/01/26 00:00:00 - ", std::wstring(label));
    viewer.DestroyWindow();
}

TEST_F(HistoryViewerTest, OnePageStaysShown)
{
    std::wstring folder;
    CComPtr<IBrowserWnd> window = AddWindow(L"one", &folder);
    WritePage(folder, L"20261201000000");
    CComPtr<IHistoryDataCollection> coll;
    ASSERT_EQ(S_OK, window->getHistoryData(&coll));
    CHistoryWnd viewer;
    testkit::CFakeWebBrowser* fake = Open(viewer, coll, 0);
    ASSERT_TRUE(fake != nullptr);
    for (UINT command : { CHistoryWnd::kForwardCommand, CHistoryWnd::kBackCommand }) {
        const size_t before = fake->m_log->Matching(L"IWebBrowser2.Navigate2 file:").size();
        SendMessageW(viewer, WM_COMMAND, command, 0);
        EXPECT_EQ(0u, viewer.GetIndex());
        EXPECT_EQ(before + 1, fake->m_log->Matching(L"IWebBrowser2.Navigate2 file:").size());
    }
    viewer.DestroyWindow();
}

TEST_F(HistoryViewerTest, OnlyWebLinksLeaveForTheirWindowAndNoMenuIsShown)
{
    std::wstring folder;
    CComPtr<IHistoryDataCollection> coll = FivePages(&folder);
    CHistoryWnd viewer;
    testkit::CFakeWebBrowser* fake = Open(viewer, coll, 0);
    ASSERT_TRUE(fake != nullptr);
    CComPtr<IWebBrowser2> browser = viewer.GetBrowser();
    ASSERT_TRUE(browser);
    const struct { const wchar_t* url; bool resent; } links[] = {
        { L"http://link.test/a", true },
        { L"https://link.test/b", true },
        { L"javascript:alert(1)", false },
        { L"file:///c:/windows/win.ini", false },
        { L"mailto:x@link.test", false },
    };
    for (const auto& link : links) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(link.url)));
        CComVariant empty;
        browser->Navigate(CComBSTR(link.url), &empty, &empty, &empty, &empty);
        EXPECT_TRUE(fake->m_log->Contains(std::wstring(L"navigation cancelled ") + link.url));
        EXPECT_EQ(link.resent, fake->m_log->Contains(std::wstring(L"IWebBrowser2.Navigate2 ") + link.url +
                                                     L" flags=0 target=PIVLETHISTORY"));
    }
    // The viewer's handler: scroll bars on, and the menu request answered without a menu.
    DWORD flags = 0;
    viewer.GetUIHandler()->GetHostInfo(&flags, NULL);
    EXPECT_EQ(0x74225u, flags);
    HRESULT ret = E_FAIL;
    EXPECT_EQ(S_OK, viewer.GetUIHandler()->ShowContextMenu(0, 10, 10, NULL, NULL, &ret));
    EXPECT_EQ(S_OK, ret);
    testkit::PumpFor(100);
    EXPECT_TRUE(FindWindowW(L"#32768", NULL) == NULL || !IsWindowVisible(FindWindowW(L"#32768", NULL)));
    viewer.DestroyWindow();
}

TEST_F(HistoryViewerTest, TheListOpensTheViewerOnTheSelectedEntry)
{
    std::wstring folder;
    FivePages(&folder);
    CreateList(TRUE);
    const HWND list = m_list.GetListView();
    ASSERT_EQ(5, ItemCount(list));
    SendMessageW(m_list, WM_COMMAND, ID_HISTORY_OPEN, 0);
    EXPECT_TRUE(m_list.GetViewer().m_hWnd == NULL);
    Select(list, { 1, 3 });
    SendMessageW(m_list, WM_COMMAND, ID_HISTORY_OPEN, 0);
    CHistoryWnd& viewer = m_list.GetViewer();
    ASSERT_TRUE(viewer.m_hWnd != NULL);
    EXPECT_TRUE(IsWindowVisible(viewer));
    EXPECT_EQ(1u, viewer.GetIndex());
    WCHAR title[32] = {};
    GetWindowTextW(viewer, title, 32);
    EXPECT_EQ(L"History", std::wstring(title));
    EXPECT_EQ(m_parent, GetWindow(viewer, GW_OWNER));
    testkit::CFakeWebBrowser* fake = m_hook.Last();
    ASSERT_TRUE(fake != nullptr);
    EXPECT_TRUE(testkit::PumpUntil([&] { return Shown(fake) == NavigationOf(folder, L"20261204000000"); }, 90000));
}

namespace {

struct PopupSearch
{
    DWORD thread;
    HWND found;
};

BOOL CALLBACK FindPopupMenuWindow(HWND hwnd, LPARAM p)
{
    PopupSearch* search = reinterpret_cast<PopupSearch*>(p);
    WCHAR cls[16];
    if (GetWindowThreadProcessId(hwnd, NULL) == search->thread && IsWindowVisible(hwnd) &&
        GetClassNameW(hwnd, cls, 16) && wcscmp(cls, L"#32768") == 0) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND PopupMenuWindowOf(DWORD thread)
{
    PopupSearch search = { thread, NULL };
    EnumWindows(FindPopupMenuWindow, (LPARAM)&search);
    return search.found;
}

} // namespace

TEST_F(HistoryViewerTest, TheChevronOffersTheButtonsTheBandCutsOff)
{
    std::wstring folder;
    CComPtr<IHistoryDataCollection> coll = FivePages(&folder);
    ASSERT_TRUE(coll);
    CHistoryWnd viewer;
    testkit::CFakeWebBrowser* fake = Open(viewer, coll, 0);
    ASSERT_TRUE(fake != nullptr);
    const HWND rebar = GetDlgItem(viewer, CHistoryWnd::kReBarId);
    ASSERT_TRUE(rebar != NULL);
    HWND toolbar = GetDlgItem(rebar, CHistoryWnd::kToolBarId);
    if (toolbar == NULL)
        toolbar = GetDlgItem(viewer, CHistoryWnd::kToolBarId);
    ASSERT_TRUE(toolbar != NULL);
    // The band leaves room for the first button only: the second one goes to the menu.
    RECT first = {};
    SendMessageW(toolbar, TB_GETITEMRECT, 0, (LPARAM)&first);
    RECT rcBar = {};
    GetWindowRect(toolbar, &rcBar);
    SetWindowPos(toolbar, NULL, 0, 0, first.right, rcBar.bottom - rcBar.top, SWP_NOMOVE | SWP_NOZORDER);
    NMREBARCHEVRON nm = {};
    nm.hdr.hwndFrom = rebar;
    nm.hdr.idFrom = CHistoryWnd::kReBarId;
    nm.hdr.code = RBN_CHEVRONPUSHED;
    nm.uBand = 0;
    nm.rc = { first.right, 0, first.right + 12, first.bottom };
    // The menu's own loop runs on this thread; a helper reads it and picks its item.
    std::vector<UINT> ids;
    const DWORD thread = GetCurrentThreadId();
    std::thread reader([&] {
        const DWORD start = GetTickCount();
        HWND menuWindow = NULL;
        while ((menuWindow = PopupMenuWindowOf(thread)) == NULL && GetTickCount() - start < testkit::Patient(20000))
            Sleep(20);
        if (menuWindow == NULL)
            return;
        const HMENU menu = (HMENU)SendMessageW(menuWindow, 0x01E1 /* MN_GETHMENU */, 0, 0);
        for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i)
            ids.push_back(GetMenuItemID(menu, i));
        PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
        // Still open much later: closed without a choice, and the test sees no move.
        while (PopupMenuWindowOf(thread) != NULL && GetTickCount() - start < testkit::Patient(40000))
            Sleep(50);
        if (HWND open = PopupMenuWindowOf(thread))
            PostMessageW(open, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    SendMessageW(viewer, WM_NOTIFY, CHistoryWnd::kReBarId, (LPARAM)&nm);
    reader.join();
    EXPECT_EQ((std::vector<UINT>{ CHistoryWnd::kForwardCommand }), ids);
    // The chosen item moved forward as the button does.
    EXPECT_EQ(1u, viewer.GetIndex());
    viewer.DestroyWindow();
}
