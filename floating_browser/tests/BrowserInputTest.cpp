// The mouse, the keys and the context menu of real floating windows under Xvfb: cutting a new clip,
// hand dragging, sizing borders of a window with a region, the wheel zoom, the context menu as the
// permissions shape it (looked at while it is open), its commands, and the system's navigation sound.
#include <gtest/gtest.h>

#include <atlbase.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Cursor.h"
#include "FakeBrowserHook.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"
#include "Patience.h"
#include "PivletTestSupport.h"
#include "StartedPivletTest.h"
#include "TempFolder.h"

using namespace pivlettest;

namespace {

// One item of a menu as it was shown.
struct MenuItem
{
    UINT id = 0;
    UINT state = 0;
    bool separator = false;
    std::wstring text;
    std::vector<MenuItem> sub;
};

std::vector<MenuItem> ReadMenu(HMENU menu)
{
    std::vector<MenuItem> items;
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        MenuItem item;
        WCHAR text[256] = L"";
        MENUITEMINFOW mii = { sizeof mii };
        mii.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU;
        mii.dwTypeData = text;
        mii.cch = 256;
        GetMenuItemInfoW(menu, i, TRUE, &mii);
        item.id = mii.wID;
        item.state = mii.fState;
        item.separator = (mii.fType & MFT_SEPARATOR) != 0;
        item.text = text;
        if (mii.hSubMenu != NULL)
            item.sub = ReadMenu(mii.hSubMenu);
        items.push_back(item);
    }
    return items;
}

const MenuItem* Find(const std::vector<MenuItem>& items, UINT id)
{
    for (const MenuItem& item : items) {
        if (item.id == id && item.sub.empty())
            return &item;
        if (const MenuItem* inner = Find(item.sub, id))
            return inner;
    }
    return nullptr;
}

// The popup item whose submenu holds the id.
const MenuItem* PopupHolding(const std::vector<MenuItem>& items, UINT id)
{
    for (const MenuItem& item : items)
        if (!item.sub.empty() && Find(item.sub, id) != nullptr)
            return &item;
    return nullptr;
}

struct MenuWindowSearch
{
    DWORD thread;
    HWND found;
};

BOOL CALLBACK FindMenuWindow(HWND hwnd, LPARAM p)
{
    MenuWindowSearch* search = reinterpret_cast<MenuWindowSearch*>(p);
    WCHAR cls[16];
    if (GetWindowThreadProcessId(hwnd, NULL) == search->thread && IsWindowVisible(hwnd) &&
        GetClassNameW(hwnd, cls, 16) && wcscmp(cls, L"#32768") == 0) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND OpenMenuWindow(DWORD thread)
{
    MenuWindowSearch search = { thread, NULL };
    EnumWindows(FindMenuWindow, (LPARAM)&search);
    return search.found;
}

// The context menu the window shows for a right click at the point, read while it is open, then
// closed without a choice. `during` runs while it is open.
std::vector<MenuItem> ContextMenuAt(HWND hwnd, POINT pt, const std::function<void()>& during = nullptr)
{
    const DWORD thread = GetWindowThreadProcessId(hwnd, NULL);
    PostMessageW(hwnd, WM_CONTEXTMENU, (WPARAM)hwnd, MAKELPARAM(pt.x, pt.y));
    HWND menuWindow = NULL;
    EXPECT_TRUE(testkit::PumpUntil([&] { return (menuWindow = OpenMenuWindow(thread)) != NULL; }, 20000));
    std::vector<MenuItem> items;
    if (menuWindow == NULL)
        return items;
    const HMENU menu = (HMENU)SendMessageW(menuWindow, 0x01E1 /* MN_GETHMENU */, 0, 0);
    EXPECT_TRUE(menu != NULL);
    if (menu != NULL)
        items = ReadMenu(menu);
    if (during)
        during();
    // Escape again while it stays open (a submenu, or a key that came before the menu's loop).
    bool escaped = false;
    DWORD escapedAt = 0;
    EXPECT_TRUE(testkit::PumpUntil(
        [&] {
            const HWND open = OpenMenuWindow(thread);
            if (open == NULL)
                return true;
            if (!escaped || GetTickCount() - escapedAt >= testkit::Patient(100)) {
                PostMessageW(open, WM_KEYDOWN, VK_ESCAPE, 0);
                PostMessageW(open, WM_KEYUP, VK_ESCAPE, 0);
                escaped = true;
                escapedAt = GetTickCount();
            }
            return false;
        },
        20000));
    return items;
}

bool Removed(const std::vector<MenuItem>& items, UINT id)
{
    return Find(items, id) == nullptr;
}

bool Grayed(const std::vector<MenuItem>& items, UINT id)
{
    const MenuItem* item = Find(items, id);
    return item != nullptr && (item->state & MFS_GRAYED) != 0;
}

bool Checked(const std::vector<MenuItem>& items, UINT id)
{
    const MenuItem* item = Find(items, id);
    return item != nullptr && (item->state & MFS_CHECKED) != 0;
}

// A page 1024 x 2000 in standards mode, seen through 300 x 200.
const wchar_t kPage[] = L"<!DOCTYPE html><html fake-scroll=\"0,0,1024,2000\" fake-client=\"0,0,300,200\"><body>"
                        L"<div fake-rect=\"0,0,1024,500\" fake-offset=\"0,0\">text<p>one</p></div></body></html>";

class BrowserInputTest : public StartedPivletTest
{
protected:
    void SetUp() override
    {
        StartPivlet();
        if (HasFatalFailure())
            return;
        testkit::CFakeFixtures::Register(L"http://input.test/", kPage);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &m_work, 0);
    }
    // A window on the page (offset into the work area), its page loaded.
    CComPtr<IBrowserWnd> Open(testkit::CFakeWebBrowser** fake, RECT rc = { 100, 100, 400, 300 })
    {
        OffsetRect(&rc, m_work.left, m_work.top);
        return OpenOnPage(L"http://input.test/", fake, rc);
    }
    // A left-button drag from one screen point to another, as the window's own messages.
    static void Drag(HWND hwnd, POINT from, POINT to)
    {
        EXPECT_TRUE(testkit::PlaceCursor(from.x, from.y));
        POINT client = from;
        ScreenToClient(hwnd, &client);
        // A press outside the drag modes starts the system's move loop; the release ends it.
        DWORD_PTR result = 0;
        const bool answered = SendMessageTimeoutW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.x, client.y),
                                                  SMTO_NORMAL, 20000, &result) != 0;
        if (!answered)
            PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
        EXPECT_TRUE(answered) << "the press started a window move";
        EXPECT_TRUE(testkit::PlaceCursor(to.x, to.y));
        client = to;
        ScreenToClient(hwnd, &client);
        SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.x, client.y));
        SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
    }

    RECT m_work = {};
};

} // namespace

TEST_F(BrowserInputTest, ACutOfAtLeastFortyPixelsOneWayBecomesTheClipAndTheWindow)
{
    struct Row
    {
        const char* what;
        int cx, cy;
        bool applied;
    } rows[] = {
        { "30 x 30", 30, 30, false },
        { "39 x 39", 39, 39, false },
        { "30 x 50", 30, 50, true },
        { "50 x 30", 50, 30, true },
    };
    const int fx = GetSystemMetrics(SM_CXFIXEDFRAME);
    const int fy = GetSystemMetrics(SM_CYFIXEDFRAME);
    // One window for every row: a cut that was taken is undone before the next.
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(&fake);
    ASSERT_TRUE(window && fake);
    const HWND hwnd = WindowOf(window);
    const RECT opened = WindowRect(hwnd);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetWindowPos(hwnd, NULL, opened.left, opened.top, opened.right - opened.left, opened.bottom - opened.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        window->put_ScrollPos(POINT{ 100, 200 });
        ASSERT_EQ(S_OK, window->put_Option(BWOPT_TRIMMODE, VARIANT_TRUE));
        const RECT before = WindowRect(hwnd);
        ASSERT_TRUE(EqualRect(&before, &opened));
        POINT from = { 40, 30 };
        ClientToScreen(hwnd, &from);
        // Dragged up and left: the rectangle is normalised.
        const POINT to = { from.x + row.cx, from.y + row.cy };
        Drag(hwnd, to, from);
        const RECT after = WindowRect(hwnd);
        VARIANT_BOOL trim = VARIANT_FALSE;
        window->get_Option(BWOPT_TRIMMODE, &trim);
        if (row.applied) {
            EXPECT_EQ(from.x - fx, after.left);
            EXPECT_EQ(from.y - fy, after.top);
            EXPECT_EQ(row.cx + 2 * fx, after.right - after.left);
            EXPECT_EQ(row.cy + 2 * fy, after.bottom - after.top);
            // The cut's corner in the page: the window point plus the old clip origin (standards page).
            EXPECT_EQ(100 + 40, ScrollPos(window).x);
            EXPECT_EQ(200 + 30, ScrollPos(window).y);
            EXPECT_EQ(VARIANT_FALSE, trim);
        } else {
            EXPECT_TRUE(EqualRect(&before, &after));
            EXPECT_EQ(100, ScrollPos(window).x);
            EXPECT_EQ(200, ScrollPos(window).y);
            EXPECT_EQ(VARIANT_TRUE, trim);
        }
    }
    window->Destroy();
}

TEST_F(BrowserInputTest, AHandDragCarriesThePageAndKeepsWhereItWasLeft)
{
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(&fake);
    ASSERT_TRUE(window && fake);
    const HWND hwnd = WindowOf(window);
    window->put_ScrollPos(POINT{ 100, 200 });
    window->SetScrollIntoTagTree(CComBSTR(L"HTML,0/BODY,1/DIV,0"), VARIANT_FALSE);
    ASSERT_EQ(S_OK, window->put_Option(BWOPT_HANDMODE, VARIANT_TRUE));
    POINT from = { 150, 100 };
    ClientToScreen(hwnd, &from);
    const RECT before = WindowRect(hwnd);
    Drag(hwnd, from, POINT{ from.x + 30, from.y + 20 });
    // The page moved with the pointer: less of its top-left is hidden now. The window stays.
    EXPECT_EQ(70, ScrollPos(window).x);
    EXPECT_EQ(180, ScrollPos(window).y);
    const RECT after = WindowRect(hwnd);
    EXPECT_TRUE(EqualRect(&before, &after));
    CComBSTR tree;
    window->GetScrollIntoTagTree(&tree);
    EXPECT_EQ(0u, tree.Length());
    // Cut mode switches hand mode off and the other way round.
    window->put_Option(BWOPT_TRIMMODE, VARIANT_TRUE);
    VARIANT_BOOL hand = VARIANT_TRUE;
    window->get_Option(BWOPT_HANDMODE, &hand);
    EXPECT_EQ(VARIANT_FALSE, hand);
    window->Destroy();
}

TEST_F(BrowserInputTest, ControlWithTheWheelZoomsOnePercentANotch)
{
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(&fake);
    ASSERT_TRUE(window && fake);
    const HWND hwnd = WindowOf(window);
    struct Row
    {
        const char* what;
        WORD keys;
        short delta;
        short zoom;   // after the message, from 100
    } rows[] = {
        { "two notches up", MK_CONTROL, 240, 102 },
        { "one notch down", MK_CONTROL, -120, 99 },
        { "less than a notch", MK_CONTROL, 60, 100 },
        { "with SHIFT too", MK_CONTROL | MK_SHIFT, 240, 100 },
        { "without CTRL", 0, 240, 100 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        window->put_Zoom(100);
        RECT rc = WindowRect(hwnd);
        SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(row.keys, row.delta), MAKELPARAM(rc.left + 10, rc.top + 10));
        short zoom = 0;
        window->get_Zoom(&zoom);
        EXPECT_EQ(row.zoom, zoom);
    }
    window->Destroy();
}

TEST_F(BrowserInputTest, ARegionsEdgesSizeTheWindowOnlyWithTheSizePermission)
{
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(&fake);
    ASSERT_TRUE(window && fake);
    const HWND hwnd = WindowOf(window);
    const RECT rc = WindowRect(hwnd);
    // A region inset 10 pixels into the window.
    SetWindowRgn(hwnd, CreateRectRgn(10, 10, rc.right - rc.left - 10, rc.bottom - rc.top - 10), TRUE);
    const int fx = GetSystemMetrics(SM_CXFRAME);
    const int fy = GetSystemMetrics(SM_CYFRAME);
    const int midX = (rc.left + rc.right) / 2, midY = (rc.top + rc.bottom) / 2;
    struct Row
    {
        const char* what;
        POINT pt;
        LRESULT hit;
    } rows[] = {
        { "outside the region", { rc.left + 5, midY }, HTNOWHERE },
        { "left edge", { rc.left + 10, midY }, HTLEFT },
        { "just inside the left band", { rc.left + 10 + 2 * fx - 1, midY }, HTLEFT },
        { "right edge", { rc.right - 11, midY }, HTRIGHT },
        { "top edge", { midX, rc.top + 10 }, HTTOP },
        { "bottom edge", { midX, rc.bottom - 11 }, HTBOTTOM },
        { "top-left corner", { rc.left + 10, rc.top + 10 }, HTTOPLEFT },
        { "bottom-left corner", { rc.left + 10, rc.bottom - 11 }, HTBOTTOMLEFT },
        { "top-right corner", { rc.right - 11, rc.top + 10 }, HTTOPRIGHT },
        { "bottom-right corner", { rc.right - 11, rc.bottom - 11 }, HTBOTTOMRIGHT },
        { "the middle", { midX, midY }, HTCLIENT },
    };
    (void)fy;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.hit, SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(row.pt.x, row.pt.y)));
    }
    // Without the permission every point is the client area, outside the region too.
    window->put_Property(BWPROPF_SIZE, VARIANT_FALSE);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(HTCLIENT, SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(row.pt.x, row.pt.y)));
    }
    // A region smaller than the bands on every side is one grow box.
    window->put_Property(BWPROPF_SIZE, VARIANT_TRUE);
    SetWindowRgn(hwnd, CreateRectRgn(10, 10, 10 + 2 * fx, 10 + 2 * fy), TRUE);
    EXPECT_EQ(HTGROWBOX, SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(rc.left + 10 + fx, rc.top + 10 + fy)));
    window->Destroy();
}

TEST_F(BrowserInputTest, TheContextMenuFollowsThePermissionsAndTheOptions)
{
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(&fake);
    ASSERT_TRUE(window && fake);
    const HWND hwnd = WindowOf(window);
    POINT pt = { 60, 50 };
    ClientToScreen(hwnd, &pt);
    const HWND marker = GetDlgItem(hwnd, 8193);

    // Everything allowed, the default options, opacity 127.
    window->put_LayeredWindowAlpha(127);
    window->put_Option(BWOPT_HANDMODE, VARIANT_TRUE);
    bool markerShown = false;
    std::vector<MenuItem> items = ContextMenuAt(hwnd, pt, [&] { markerShown = IsWindowVisible(marker) != FALSE; });
    ASSERT_FALSE(items.empty());
    EXPECT_TRUE(markerShown);
    EXPECT_TRUE(testkit::PumpUntil([&] { return !IsWindowVisible(marker); }, 20000));
    EXPECT_FALSE(Removed(items, 32822));
    EXPECT_TRUE(Grayed(items, 32823));   // no anchor yet
    // The placeholders took the browser's items; copy alone is enabled for a click on no element.
    EXPECT_TRUE(Removed(items, 32826));
    EXPECT_TRUE(Removed(items, 32827));
    ASSERT_FALSE(Removed(items, 2292));
    ASSERT_FALSE(Removed(items, 6042));
    EXPECT_NE(L'#', Find(items, 2292)->text[0]);
    EXPECT_NE(L'#', Find(items, 15)->text[0]);
    EXPECT_FALSE(Grayed(items, 15));
    for (UINT id : { 16u, 26u, 17u, 31u })
        EXPECT_TRUE(Grayed(items, id)) << id;
    // Back and forward only for windows that open links inside.
    EXPECT_TRUE(Removed(items, 2282));
    EXPECT_TRUE(Removed(items, 2283));
    ASSERT_TRUE(Find(items, 32830) != nullptr);
    EXPECT_EQ(L"Now: 49%", Find(items, 32830)->text);
    EXPECT_TRUE(Checked(items, 32831));
    EXPECT_FALSE(Checked(items, 32832));
    EXPECT_FALSE(Grayed(items, 32840));
    EXPECT_FALSE(Removed(items, 32797));
    EXPECT_FALSE(Removed(items, 32801));
    ASSERT_TRUE(PopupHolding(items, 33100) != nullptr);

    // Opaque: the transparent mode has nothing to do. Links inside: back and forward, disabled.
    window->put_LayeredWindowAlpha(255);
    window->put_Option(BWOPT_INTERNALOPEN, VARIANT_TRUE);
    window->SetScrollIntoTagTree(CComBSTR(L"HTML,0/BODY,1"), VARIANT_FALSE);
    items = ContextMenuAt(hwnd, pt);
    EXPECT_TRUE(Grayed(items, 32840));
    EXPECT_TRUE(Grayed(items, 2282));
    EXPECT_TRUE(Grayed(items, 2283));
    EXPECT_FALSE(Grayed(items, 32823));

    struct Row
    {
        const char* what;
        BWPROPFLAG flag;
        std::vector<UINT> removed;
        std::vector<UINT> kept;
        bool zoomPopup;
    } rows[] = {
        { "no scroll position", BWPROPF_SCROLLPOS, { 32822, 32823, 32831, 32832, 32801 }, { 32837, 32802 }, true },
        { "no size", BWPROPF_SIZE, { 32832, 32801 }, { 32822, 32831 }, false },
        { "no zoom", BWPROPF_ZOOM, { 32801 }, { 32832 }, false },
        { "no address", BWPROPF_URL, { 32801, 2282, 2283 }, { 32832 }, true },
        { "no grayscale", BWPROPF_GRAYSCALE, { 32837 }, { 32801 }, true },
        { "nothing at all", BWPROPF_ALL, { 32822, 32831, 32832, 32837, 32801, 32797 }, { 32802, 32825, 32789 }, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        window->put_Property(row.flag, VARIANT_FALSE);
        markerShown = false;
        items = ContextMenuAt(hwnd, pt, [&] { markerShown = IsWindowVisible(marker) != FALSE; });
        EXPECT_FALSE(items.empty());
        for (UINT id : row.removed)
            EXPECT_TRUE(Removed(items, id)) << id;
        for (UINT id : row.kept)
            EXPECT_FALSE(Removed(items, id)) << id;
        EXPECT_EQ(row.zoomPopup, PopupHolding(items, 33100) != nullptr);
        EXPECT_EQ(row.flag != BWPROPF_SCROLLPOS && row.flag != BWPROPF_ALL, markerShown);
        // No separator at either end and never two in a row.
        EXPECT_TRUE(items.empty() || !items.front().separator);
        for (size_t i = 1; i < items.size(); ++i)
            EXPECT_FALSE(items[i].separator && items[i - 1].separator) << i;
        window->put_Property(row.flag, VARIANT_TRUE);
    }
    window->Destroy();
}

TEST_F(BrowserInputTest, TheMenusCommandsReachTheirSettings)
{
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(&fake);
    ASSERT_TRUE(window && fake);
    const HWND hwnd = WindowOf(window);
    auto command = [&](UINT id) { SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0); };
    auto zoom = [&] {
        short z = 0;
        window->get_Zoom(&z);
        return z;
    };
    auto option = [&](BWOPT o) {
        VARIANT_BOOL v = VARIANT_FALSE;
        window->get_Option(o, &v);
        return v == VARIANT_TRUE;
    };
    command(33150);
    EXPECT_EQ(150, zoom());
    command(32810);
    EXPECT_EQ(140, zoom());
    command(32811);
    command(32811);
    EXPECT_EQ(160, zoom());
    command(33010);
    command(32810);   // not below 10
    EXPECT_EQ(10, zoom());

    command(34050);
    BYTE alpha = 0;
    window->get_LayeredWindowAlpha(&alpha);
    EXPECT_EQ(127, alpha);
    command(34100);
    window->get_LayeredWindowAlpha(&alpha);
    EXPECT_EQ(255, alpha);

    command(32832);
    EXPECT_TRUE(option(BWOPT_TRIMMODE));
    command(32831);
    EXPECT_TRUE(option(BWOPT_HANDMODE));
    EXPECT_FALSE(option(BWOPT_TRIMMODE));
    command(32831);
    EXPECT_FALSE(option(BWOPT_HANDMODE));

    command(32802);
    EXPECT_TRUE(option(BWOPT_WNDTOPMOST));
    command(32802);
    EXPECT_FALSE(option(BWOPT_WNDTOPMOST));

    command(32837);
    EXPECT_TRUE(option(BWOPT_GRAYSCALE));
    command(32837);
    EXPECT_FALSE(option(BWOPT_GRAYSCALE));

    // Clearing the anchor forgets the path and goes back to the page's top-left corner.
    window->put_ScrollPos(POINT{ 30, 40 });
    window->SetScrollIntoTagTree(CComBSTR(L"HTML,0/BODY,1"), VARIANT_FALSE);
    command(32823);
    CComBSTR tree;
    window->GetScrollIntoTagTree(&tree);
    EXPECT_EQ(0u, tree.Length());
    EXPECT_EQ(0, ScrollPos(window).x);
    EXPECT_EQ(0, ScrollPos(window).y);

    // Home goes to the window's own address.
    fake->m_log->Clear();
    command(32825);
    EXPECT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Contains(L"IWebBrowser2.Navigate2 http://input.test/"); }, 20000));
    window->Destroy();
}

TEST_F(BrowserInputTest, SuppressionsFromSeveralWindowsPutTheUsersSoundBack)
{
    const wchar_t kKey[] = L"AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";
    HKEY key = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL));
    // Whatever the user had is put back at the end.
    std::vector<BYTE> original(4096);
    DWORD originalType = 0, originalSize = (DWORD)original.size();
    const bool hadValue = RegQueryValueExW(key, NULL, NULL, &originalType, original.data(), &originalSize) == ERROR_SUCCESS;
    const wchar_t kSound[] = L"C:\\sounds\\start.wav";
    RegSetValueExW(key, NULL, 0, REG_SZ, (const BYTE*)kSound, sizeof kSound);

    testkit::CFakeWebBrowser* fakeA = nullptr;
    testkit::CFakeWebBrowser* fakeB = nullptr;
    CComPtr<IBrowserWnd> a = Open(&fakeA, RECT{ 50, 50, 250, 200 });
    CComPtr<IBrowserWnd> b = Open(&fakeB, RECT{ 300, 50, 500, 200 });
    ASSERT_TRUE(a && b && fakeA && fakeB);
    const HWND hwndA = WindowOf(a), hwndB = WindowOf(b);
    for (int round = 0; round < 5; ++round) {
        fakeA->m_log->Clear();
        fakeB->m_log->Clear();
        // Both windows go home at once, each on its own thread.
        std::thread ta([&] { SendMessageW(hwndA, WM_COMMAND, 32825, 0); });
        std::thread tb([&] { SendMessageW(hwndB, WM_COMMAND, 32825, 0); });
        ta.join();
        tb.join();
        EXPECT_TRUE(testkit::PumpUntil(
            [&] {
                return fakeA->m_log->Contains(L"event:DocumentComplete") && fakeB->m_log->Contains(L"event:DocumentComplete");
            },
            20000));
    }
    a->Destroy();
    b->Destroy();
    EXPECT_TRUE(testkit::PumpUntil([] { return FloatingWindows() == 0; }, 20000));
    WCHAR text[256] = L"";
    DWORD type = 0, size = sizeof text;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, NULL, NULL, &type, (BYTE*)text, &size));
    EXPECT_STREQ(kSound, text);

    if (hadValue)
        RegSetValueExW(key, NULL, 0, originalType, original.data(), originalSize);
    else
        RegDeleteValueW(key, NULL);
    RegCloseKey(key);
}

// ---- snapping of real floating windows to each other and to the work area

namespace {

class BrowserSnapTest : public BrowserInputTest
{
protected:
    // The rectangle the window's WM_MOVING handling makes of a proposed one, in a move of its own.
    static RECT Moving(HWND hwnd, RECT proposed, bool newMove = true)
    {
        if (newMove)
            SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
        SendMessageW(hwnd, WM_MOVING, WMSZ_TOPLEFT, (LPARAM)&proposed);
        if (newMove)
            SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
        return proposed;
    }
    static RECT Moved(RECT rc, int dx, int dy)
    {
        OffsetRect(&rc, dx, dy);
        return rc;
    }
};

} // namespace

TEST_F(BrowserSnapTest, EdgesMeetWithinTheSnapDistanceOfAnotherWindowOrTheWorkArea)
{
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> a = Open(&fake, RECT{ 100, 100, 300, 250 });
    CComPtr<IBrowserWnd> b = Open(&fake, RECT{ 500, 100, 700, 250 });
    ASSERT_TRUE(a && b);
    const HWND hwndA = WindowOf(a), hwndB = WindowOf(b);
    const RECT ra = WindowRect(hwndA), rb = WindowRect(hwndB);
    EXPECT_TRUE(testkit::PlaceCursor(ra.left + 50, ra.top + 50));
    const int toB = rb.left - ra.right;   // moving right by this makes the edges meet
    struct Row
    {
        const char* what;
        RECT proposed;
        RECT expected;
    } rows[] = {
        { "23 pixels before", Moved(ra, toB - 23, 0), Moved(ra, toB, 0) },
        { "24 pixels before", Moved(ra, toB - 24, 0), Moved(ra, toB - 24, 0) },
        { "23 pixels into it", Moved(ra, toB + 23, 0), Moved(ra, toB, 0) },
        { "beside it but below it", Moved(ra, toB - 10, rb.bottom - ra.top), Moved(ra, toB - 10, rb.bottom - ra.top) },
        { "the work area's left edge at 24", Moved(ra, m_work.left + 24 - ra.left, 0), Moved(ra, m_work.left - ra.left, 0) },
        { "the work area's left edge at 25", Moved(ra, m_work.left + 25 - ra.left, 0),
          Moved(ra, m_work.left + 25 - ra.left, 0) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const RECT got = Moving(hwndA, row.proposed);
        EXPECT_EQ(row.expected.left, got.left);
        EXPECT_EQ(row.expected.top, got.top);
        EXPECT_EQ(row.expected.right - row.expected.left, got.right - got.left);
    }
    // Switched off in the plugin, nothing snaps.
    m_pivlet->put_ClingWindowAvail(VARIANT_FALSE);
    const RECT free = Moving(hwndA, Moved(ra, toB - 10, 0));
    EXPECT_EQ(ra.left + toB - 10, free.left);
    a->Destroy();
    b->Destroy();
}

TEST_F(BrowserSnapTest, AStuckWindowLetsGoWhenThePointerDriftsMoreThanTheSnapDistance)
{
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> a = Open(&fake, RECT{ 100, 100, 300, 250 });
    CComPtr<IBrowserWnd> b = Open(&fake, RECT{ 500, 100, 700, 250 });
    ASSERT_TRUE(a && b);
    const HWND hwndA = WindowOf(a), hwndB = WindowOf(b);
    const RECT ra = WindowRect(hwndA), rb = WindowRect(hwndB);
    const int toB = rb.left - ra.right;
    const POINT cursor = { ra.left + 50, ra.top + 50 };
    EXPECT_TRUE(testkit::PlaceCursor(cursor.x, cursor.y));
    for (int drift : { 24, 25 }) {
        SCOPED_TRACE(drift);
        SendMessageW(hwndA, WM_ENTERSIZEMOVE, 0, 0);
        // It sticks 10 pixels early; the pointer stays where it is while the proposals drift.
        const RECT first = Moving(hwndA, Moved(ra, toB - 10, 0), false);
        EXPECT_EQ(ra.left + toB, first.left);
        const RECT second = Moving(hwndA, Moved(ra, toB - 10 + drift, 0), false);
        if (drift <= 24) {
            EXPECT_EQ(ra.left + toB, second.left);
        } else {
            // Released: under the pointer at the offset it had when it stuck.
            EXPECT_EQ(ra.left + toB - 10, second.left);
        }
        EXPECT_EQ(ra.top, second.top);
        SendMessageW(hwndA, WM_EXITSIZEMOVE, 0, 0);
    }
    a->Destroy();
    b->Destroy();
}

TEST_F(BrowserSnapTest, WindowsTouchingEdgeToEdgeMoveTogetherWhileTheKeyIsHeld)
{
    testkit::CFakeWebBrowser* fake = nullptr;
    // a | b side by side, c under b, d touching a only at its top-left corner.
    CComPtr<IBrowserWnd> a = Open(&fake, RECT{ 200, 200, 400, 350 });
    CComPtr<IBrowserWnd> b = Open(&fake, RECT{ 400, 250, 600, 400 });
    CComPtr<IBrowserWnd> c = Open(&fake, RECT{ 450, 400, 650, 550 });
    CComPtr<IBrowserWnd> d = Open(&fake, RECT{ 50, 50, 200, 200 });
    ASSERT_TRUE(a && b && c && d);
    const HWND ha = WindowOf(a), hb = WindowOf(b), hc = WindowOf(c), hd = WindowOf(d);
    const RECT rb = WindowRect(hb), rc = WindowRect(hc), rd = WindowRect(hd);
    // No key needed: the group moves with every position change of the move.
    m_pivlet->put_ClingSyncMoveKey(0);
    SendMessageW(ha, WM_ENTERSIZEMOVE, 0, 0);
    RECT ra = WindowRect(ha);
    SetWindowPos(ha, NULL, ra.left + 30, ra.top + 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(rb.left + 30, WindowRect(hb).left);
    EXPECT_EQ(rb.top + 5, WindowRect(hb).top);
    EXPECT_EQ(rc.left + 30, WindowRect(hc).left);
    EXPECT_EQ(rd.left, WindowRect(hd).left);
    // The key let go in the middle of the move (ALT is not held): the rest stays behind.
    m_pivlet->put_ClingSyncMoveKey(4);
    ra = WindowRect(ha);
    SetWindowPos(ha, NULL, ra.left + 30, ra.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_pivlet->put_ClingSyncMoveKey(0);
    ra = WindowRect(ha);
    SetWindowPos(ha, NULL, ra.left + 30, ra.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(ha, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(rb.left + 30, WindowRect(hb).left);
    EXPECT_EQ(rc.left + 30, WindowRect(hc).left);
    for (auto& w : { a, b, c, d })
        w->Destroy();
}

// ---- the page's own window hooked into the floating window

namespace {

BOOL CALLBACK FindDocumentWindow(HWND child, LPARAM p)
{
    WCHAR cls[64];
    if (GetClassNameW(child, cls, 64) && wcscmp(cls, L"Internet Explorer_Server") == 0) {
        *reinterpret_cast<HWND*>(p) = child;
        return FALSE;
    }
    return TRUE;
}

HWND DocumentWindowOf(HWND hwnd)
{
    HWND found = NULL;
    EnumChildWindows(hwnd, FindDocumentWindow, (LPARAM)&found);
    return found;
}

HWND CaptureOf(HWND hwnd)
{
    GUITHREADINFO info = { sizeof info };
    GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, NULL), &info);
    return info.hwndCapture;
}

} // namespace

TEST_F(BrowserInputTest, ThePagesWindowStartsDragsZoomsAndLeavesRegionBordersToTheWindow)
{
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(&fake);
    ASSERT_TRUE(window && fake);
    const HWND hwnd = WindowOf(window);
    const HWND page = DocumentWindowOf(hwnd);
    ASSERT_TRUE(page != NULL);

    // CTRL and the wheel over the page zoom the window.
    RECT rc = WindowRect(hwnd);
    SendMessageW(page, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 240), MAKELPARAM(rc.left + 20, rc.top + 20));
    short zoom = 0;
    window->get_Zoom(&zoom);
    EXPECT_EQ(102, zoom);
    window->put_Zoom(100);

    // In hand mode a press on the page starts the drag in the browser window, which finishes it.
    window->put_ScrollPos(POINT{ 100, 200 });
    window->put_Option(BWOPT_HANDMODE, VARIANT_TRUE);
    POINT from = { 150, 100 };
    ClientToScreen(hwnd, &from);
    ASSERT_TRUE(testkit::PlaceCursor(from.x, from.y));
    POINT inPage = from;
    ScreenToClient(page, &inPage);
    SendMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(inPage.x, inPage.y));
    EXPECT_EQ(hwnd, CaptureOf(hwnd));
    ASSERT_TRUE(testkit::PlaceCursor(from.x + 30, from.y + 20));
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, 0);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(70, ScrollPos(window).x);
    EXPECT_EQ(180, ScrollPos(window).y);
    EXPECT_TRUE(CaptureOf(hwnd) == NULL);

    // With a region, the page gives the points near its edges to the window's own hit test.
    rc = WindowRect(hwnd);
    SetWindowRgn(hwnd, CreateRectRgn(10, 10, rc.right - rc.left - 10, rc.bottom - rc.top - 10), TRUE);
    const int midY = (rc.top + rc.bottom) / 2;
    EXPECT_EQ(HTTRANSPARENT, SendMessageW(page, WM_NCHITTEST, 0, MAKELPARAM(rc.left + 11, midY)));
    EXPECT_NE(HTTRANSPARENT, SendMessageW(page, WM_NCHITTEST, 0, MAKELPARAM((rc.left + rc.right) / 2, midY)));
    window->Destroy();
}
