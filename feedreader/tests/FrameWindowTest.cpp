// The feed reader's frame window as the shell makes it: its panes and bars, its layout, the
// commands it hands to the site tree, and what it leaves behind when it goes.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <commctrl.h>
#include <mmsystem.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "CorvanaContract.h"
#include "DialogAnswerer.h"
#include "Dunsmere.h"
#include "FakeBrowserHook.h"
#include "FakeCallLog.h"
#include "FakeWebBrowser.h"
#include "FeedReaderMessages.h"
#include "ImportPatch.h"
#include "ItemListTestKit.h"
#include "LoopbackHttpServer.h"
#include "MessagePump.h"
#include "Patience.h"
#include "TempFolder.h"
#include "TestProgram.h"
#include "resource.h"

namespace {

std::vector<UINT> g_treeCommands;
std::vector<UINT> g_treeMessages;
WNDPROC g_treeProc = NULL;

LRESULT CALLBACK TreeSpy(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_COMMAND) {
        g_treeCommands.push_back(LOWORD(wParam));
        return 0;
    }
    if (uMsg == WM_APP_UPDATEALL)
        g_treeMessages.push_back(uMsg);
    return CallWindowProcW(g_treeProc, hWnd, uMsg, wParam, lParam);
}

struct Search
{
    const wchar_t* cls;
    HWND found;
};

BOOL CALLBACK MatchClass(HWND h, LPARAM p)
{
    Search* s = reinterpret_cast<Search*>(p);
    WCHAR name[64];
    GetClassNameW(h, name, 64);
    if (wcscmp(name, s->cls) == 0) {
        s->found = h;
        return FALSE;
    }
    return TRUE;
}

// A class whose name ends with the one searched for.
BOOL CALLBACK MatchClassEnd(HWND h, LPARAM p)
{
    Search* s = reinterpret_cast<Search*>(p);
    WCHAR name[64] = L"";
    GetClassNameW(h, name, 64);
    const size_t n = wcslen(name), k = wcslen(s->cls);
    if (n >= k && wcscmp(name + n - k, s->cls) == 0) {
        s->found = h;
        return FALSE;
    }
    return TRUE;
}

HWND FindChild(HWND parent, const wchar_t* cls)
{
    Search search = { cls, NULL };
    EnumChildWindows(parent, MatchClass, (LPARAM)&search);
    return search.found;
}

BOOL CALLBACK MatchTree(HWND h, LPARAM p)
{
    Search* s = reinterpret_cast<Search*>(p);
    if (MatchClass(h, p) == FALSE)
        return FALSE;
    // Inside the frame it is a child of the left pane's tab view.
    s->found = FindChild(h, s->cls);
    return s->found == NULL;
}

HWND FindTree()
{
    Search search = { L"FeedTreeBookmarkWindow", NULL };
    EnumThreadWindows(GetCurrentThreadId(), MatchTree, (LPARAM)&search);
    return search.found;
}

class FrameWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        CoInitialize(NULL);
        m_module = LoadLibraryW(testkit::BesideProgram(L"Dunsmere.dll").c_str());
        ASSERT_TRUE(m_module != NULL);
        typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
        GetClassObject f = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(m_module, "DllGetClassObject")));
        ASSERT_TRUE(f != NULL);
        CComPtr<IClassFactory> factory;
        ASSERT_EQ(S_OK, f(CLSID_CFeedReaderFrame, IID_IClassFactory, (void**)&factory));
        ASSERT_EQ(S_OK, factory->CreateInstance(NULL, IID_IUnknown, (void**)&m_object));
        m_object->QueryInterface(IID_ICorvanaPlugin, (void**)&m_plugin);
        m_object->QueryInterface(IID_ICorvanaTabFrame, (void**)&m_tab);
        ASSERT_TRUE(m_plugin && m_tab);
        m_data = m_folder / L"Dunsmere";
        // One subscription, whose answer stalls until released: an update runs as long as the
        // test wants; no update at start.
        ASSERT_TRUE(m_server.IsListening());
        testkit::HttpResponse stalled = testkit::HttpResponse::Text(200, "<rss version=\"2.0\"><channel><title>F</title></channel></rss>");
        stalled.stallAfter = 10;
        m_server.Route("/slow", stalled);
        ASSERT_TRUE(CreateDirectoryW(m_data.c_str(), NULL));
        std::string url;
        for (wchar_t c : m_server.Url("/slow"))
            url += (char)c;
        ASSERT_TRUE(m_folder.WriteFile(L"Dunsmere\\feedopml.xml",
                                       "<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.1\"><head><title>t</title></head><body>"
                                       "<outline text=\"Slow\" type=\"rss\" itemfileid=\"slow\" xmlUrl=\"" + url + "\" htmlUrl=\"http://site.test/\"/>"
                                       "</body></opml>"));
        ASSERT_TRUE(m_folder.WriteFile(L"Dunsmere\\option.xml", "<optionroot><standard opening=\"false\"/></optionroot>"));
        ASSERT_EQ(S_OK, m_plugin->Initialize(NULL, CComBSTR(m_data.c_str()), CComBSTR(L"Software\\Test")));
        m_parent = CreateWindowExW(0, L"STATIC", L"tabs", WS_POPUP | WS_VISIBLE, 0, 0, 900, 600, NULL, NULL, NULL, NULL);
        RECT rc = { 0, 0, 900, 600 };
        ASSERT_EQ(S_OK, m_tab->CreateTabWindow(m_parent, &rc));
        ASSERT_EQ(S_OK, m_tab->GetWindow(&m_frame));
        ShowWindow(m_frame, SW_SHOW);
        m_tree = FindTree();
        ASSERT_TRUE(m_tree != NULL);
        g_treeCommands.clear();
        g_treeMessages.clear();
        g_treeProc = (WNDPROC)SetWindowLongPtrW(m_tree, GWLP_WNDPROC, (LONG_PTR)TreeSpy);
    }
    void TearDown() override
    {
        if (m_tree != NULL && IsWindow(m_tree))
            SetWindowLongPtrW(m_tree, GWLP_WNDPROC, (LONG_PTR)g_treeProc);
        // A stalled fetch ends, so that the tree's workers can.
        m_server.Release();
        if (m_tab)
            m_tab->DestroyTabWindow();
        if (m_plugin)
            m_plugin->Uninitialize(VARIANT_FALSE);
        m_tab.Release();
        m_plugin.Release();
        m_object.Release();
        if (m_parent != NULL)
            DestroyWindow(m_parent);
        testkit::PumpPending();
        CoUninitialize();
    }
    void Command(UINT id) { SendMessageW(m_frame, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    // Handles what this thread was posted so far, and what that posts in turn: marks posted to the
    // tree behind it, twice, which the tree's spy notes as commands of their own and takes out again.
    void SettleTree()
    {
        const UINT kMark = 0xFFF0;
        for (int mark = 0; mark < 2; ++mark) {
            PostMessageW(m_tree, WM_COMMAND, MAKEWPARAM(kMark, 0), 0);
            EXPECT_TRUE(testkit::PumpUntil(
                [&] { return std::find(g_treeCommands.begin(), g_treeCommands.end(), kMark) != g_treeCommands.end(); }));
            g_treeCommands.erase(std::remove(g_treeCommands.begin(), g_treeCommands.end(), kMark), g_treeCommands.end());
        }
    }

    // The browser pane's pages host the test kit's control, not the system's.
    testkit::CFakeBrowserHook m_hook;
    testkit::LoopbackHttpServer m_server;
    testkit::TempFolder m_folder;
    std::wstring m_data;
    HMODULE m_module = NULL;
    CComPtr<IUnknown> m_object;
    CComPtr<ICorvanaPlugin> m_plugin;
    CComPtr<ICorvanaTabFrame> m_tab;
    HWND m_parent = NULL;
    HWND m_frame = NULL;
    HWND m_tree = NULL;
};

TEST_F(FrameWindow, PanesBarsAndTheTreeInsideTheLeftPane)
{
    const HWND splitter = GetWindow(m_frame, GW_CHILD);
    HWND status = GetDlgItem(m_frame, 0xE801);
    ASSERT_TRUE(status != NULL);
    WCHAR name[64];
    GetClassNameW(status, name, 64);
    EXPECT_STREQ(STATUSCLASSNAMEW, name);
    EXPECT_TRUE(GetWindowLongW(status, GWL_STYLE) & SBARS_SIZEGRIP);
    EXPECT_EQ(7, (int)SendMessageW(status, SB_GETPARTS, 0, 0));
    const HWND progress = GetDlgItem(status, 110);
    ASSERT_TRUE(progress != NULL);
    EXPECT_FALSE(IsWindowVisible(progress));
    ASSERT_TRUE(splitter != NULL);
    const HWND mainSplitter = FindChild(m_frame, L"CorvanaRSSSpliterWindow");
    ASSERT_TRUE(mainSplitter != NULL);
    EXPECT_EQ(m_frame, GetParent(mainSplitter));
    const HWND left = FindChild(m_frame, L"FeedTreeInfoWindow");
    ASSERT_TRUE(left != NULL);
    EXPECT_EQ(mainSplitter, GetParent(left));
    const HWND tabs = FindChild(left, L"VNPFR_TabView");
    ASSERT_TRUE(tabs != NULL);
    EXPECT_EQ(tabs, GetParent(m_tree));
    EXPECT_TRUE(IsWindowVisible(m_tree));
    EXPECT_TRUE(FindChild(left, L"FavoriteTreeWindow") != NULL);
    EXPECT_TRUE(FindChild(left, L"KeepItemTreeWindow") != NULL);
    EXPECT_TRUE(GetDlgItem(GetDlgItem(left, 0xE800), 170) != NULL);

    // The progress bar shows, takes pane 1's width and goes.
    int edgesBefore[7];
    SendMessageW(status, SB_GETPARTS, 7, (LPARAM)edgesBefore);
    SendMessageW(m_frame, WM_APP_PROGRESS, 5, 10);
    EXPECT_TRUE(IsWindowVisible(progress));
    EXPECT_EQ(5, (int)SendMessageW(progress, PBM_GETPOS, 0, 0));
    int edges[7];
    SendMessageW(status, SB_GETPARTS, 7, (LPARAM)edges);
    EXPECT_EQ(edgesBefore[1] - 108, edges[0]);
    EXPECT_EQ(edgesBefore[1], edges[1]);
    EXPECT_EQ(-1, edges[6]);
    SendMessageW(m_frame, WM_APP_PROGRESS, (WPARAM)-1, 0);
    EXPECT_FALSE(IsWindowVisible(progress));
    SendMessageW(status, SB_GETPARTS, 7, (LPARAM)edges);
    EXPECT_EQ(edges[1], edges[0]);
}

TEST_F(FrameWindow, LeftPaneKeepsOneHundredPixelsOverATableOfSizes)
{
    const HWND left = FindChild(m_frame, L"FeedTreeInfoWindow");
    for (int width : { 900, 300, 150, 90 }) {
        SetWindowPos(m_frame, NULL, 0, 0, width, 500, SWP_NOZORDER | SWP_NOMOVE);
        RECT rc;
        GetWindowRect(left, &rc);
        EXPECT_GE(rc.right - rc.left, 100) << width;
    }
}

TEST_F(FrameWindow, ForwardedCommandsKeepTheirIdsAndNoneGoWhileUpdating)
{
    const UINT forwarded[] = { ID_IMPORT_OPML, ID_REGISTER_SITE, ID_EXPORT_OPML, ID_MOVE_TO_RECYCLE_BOX, ID_MARK_SITE_READ,
                               ID_NEW_FOLDER, ID_CLEAR_RECYCLE_BOX, ID_RENAME, ID_SITE_PROPERTY };
    for (UINT id : forwarded)
        Command(id);
    // Ctrl+I through the accelerators of the frame.
    MSG msg = { m_frame, WM_KEYDOWN, 'I', 0 };
    CComQIPtr<IOleInPlaceActiveObject> active(m_object);
    ASSERT_TRUE(active != NULL);
    BYTE keys[256];
    GetKeyboardState(keys);
    BYTE saved = keys[VK_CONTROL];
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    EXPECT_EQ(S_OK, active->TranslateAccelerator(&msg));
    keys[VK_CONTROL] = saved;
    SetKeyboardState(keys);
    testkit::PumpUntil([] { return g_treeCommands.size() >= 10; }, 3000);
    std::vector<UINT> expected(forwarded, forwarded + 9);
    expected.push_back(ID_IMPORT_OPML);
    EXPECT_EQ(expected, g_treeCommands);

    // While an update runs nothing is handed on, and 113 does not start another.
    Command(ID_UPDATE_ALL);
    testkit::PumpUntil([] { return !g_treeMessages.empty(); }, 3000);
    EXPECT_EQ(1u, g_treeMessages.size());
    ASSERT_TRUE(testkit::PumpUntil([&] { return m_server.WaitUntilStalled(10); }, testkit::Patient(20000)));
    SendMessageW(m_frame, WM_APP_UPDATESTARTED, 0, 0);
    g_treeCommands.clear();
    g_treeMessages.clear();
    for (UINT id : forwarded)
        Command(id);
    Command(ID_UPDATE_ALL);
    SettleTree();
    EXPECT_TRUE(g_treeCommands.empty());
    EXPECT_TRUE(g_treeMessages.empty());

    // The left tool bar follows the update state.
    const HWND left = FindChild(m_frame, L"FeedTreeInfoWindow");
    const HWND bar = GetDlgItem(GetDlgItem(left, 0xE800), 170);
    EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONENABLED, ID_UPDATE_ALL, 0));
    EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONENABLED, ID_STOP_UPDATING, 0));
    SendMessageW(m_frame, WM_APP_UPDATEFINISHED, 0, 0);
    EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONENABLED, ID_UPDATE_ALL, 0));
    EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONENABLED, ID_STOP_UPDATING, 0));
}

// A notice raised during an update run can still be read after it: the run's status texts
// ("Reloading : ", the empty text after each feed, "Reloading Finished") and a page's status text
// all take the first pane, and the notice keeps a pane of its own. Here the feed's store is
// missing and its worker puts it back from the last complete copy saved; the notice names the
// feed, which the user knows, not the store's file.
TEST_F(FrameWindow, ANoticeOfAnUpdateRunStaysInAPaneOfItsOwnAfterTheRun)
{
    const HWND status = GetDlgItem(m_frame, 0xE801);
    ASSERT_TRUE(status != NULL);
    const auto paneText = [status](int nPane) {
        WCHAR text[1024] = L"";
        if (LOWORD(SendMessageW(status, SB_GETTEXTLENGTHW, nPane, 0)) < 1024)
            SendMessageW(status, SB_GETTEXTW, nPane, (LPARAM)text);
        return std::wstring(text);
    };
    const std::wstring copyName = L"slow.xml.~" + std::to_wstring(GetCurrentProcessId()) + L"-1.whole";
    ASSERT_TRUE(m_folder.WriteFile(L"Dunsmere\\" + copyName, "<sitedata/>"));
    ASSERT_EQ(7, (int)SendMessageW(status, SB_GETPARTS, 0, 0));

    Command(ID_UPDATE_ALL);
    ASSERT_TRUE(testkit::PumpUntil([&] { return m_server.WaitUntilStalled(10); }, testkit::Patient(20000)));
    m_server.Release();
    ASSERT_TRUE(testkit::PumpUntil([&] { return paneText(0) == L"Reloading Finished"; }, testkit::Patient(20000)))
        << testing::PrintToString(paneText(0));
    EXPECT_TRUE(testkit::TempFolder::Exists(m_data + L"\\slow.xml")) << "the store is back";
    // A page's status text comes after the run.
    const CString strPage(L"http://site.test/page");
    SendMessageW(m_frame, WM_APP_SETSTATUSTEXT, 0, (LPARAM)&strPage);

    EXPECT_EQ(L"http://site.test/page", paneText(0));
    ASSERT_EQ(8, (int)SendMessageW(status, SB_GETPARTS, 0, 0)) << "the notices have a pane of their own";
    const std::wstring notice = paneText(7);
    EXPECT_NE(std::wstring::npos, notice.find(L"\"Slow\"")) << testing::PrintToString(notice);
    EXPECT_NE(std::wstring::npos, notice.find(m_data + L"\\" + copyName)) << testing::PrintToString(notice);
    EXPECT_EQ(std::wstring::npos, notice.find(L"slow.xml was missing")) << testing::PrintToString(notice);
    int edges[8] = {};
    SendMessageW(status, SB_GETPARTS, 8, (LPARAM)edges);
    EXPECT_EQ(-1, edges[7]);
    EXPECT_GT(edges[0], 0) << "the first pane keeps room for status texts";

    // The notices are the session's: a window of the frame made anew shows them again.
    ASSERT_EQ(S_OK, m_tab->DestroyTabWindow());
    testkit::PumpPending();
    RECT rc = { 0, 0, 900, 600 };
    ASSERT_EQ(S_OK, m_tab->CreateTabWindow(m_parent, &rc));
    ASSERT_EQ(S_OK, m_tab->GetWindow(&m_frame));
    const HWND again = GetDlgItem(m_frame, 0xE801);
    ASSERT_TRUE(again != NULL);
    ASSERT_EQ(8, (int)SendMessageW(again, SB_GETPARTS, 0, 0));
    WCHAR text[1024] = L"";
    if (LOWORD(SendMessageW(again, SB_GETTEXTLENGTHW, 7, 0)) < 1024)
        SendMessageW(again, SB_GETTEXTW, 7, (LPARAM)text);
    EXPECT_EQ(notice, std::wstring(text));
}

TEST_F(FrameWindow, PaneModesAsAStateTableAndTheToolBarCommandOnlyOutsideListMode)
{
    // Nothing here looks at what is shown: the frames made again stay off the screen.
    ShowWindow(m_parent, SW_HIDE);
    // (command, mode before) -> mode after, as the menu marks it and, where the frame is made again
    // after the row, in "rightsplitstate" written at the end: each mode is written and read back once.
    struct Step
    {
        UINT id;
        const char* after;
        bool remade;
    } steps[] = {
        { ID_MAXIMIZE_LIST, "0", true }, { ID_MAXIMIZE_LIST, "-1", false }, { ID_MAXIMIZE_LIST, "0", false },
        { ID_MAXIMIZE_BROWSER, "1", true }, { ID_MAXIMIZE_BROWSER, "-1", true },
    };
    auto markedMode = [&]() {
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, ID_MAXIMIZE_LIST, L"l");
        AppendMenuW(menu, MF_STRING, ID_MAXIMIZE_BROWSER, L"b");
        SendMessageW(m_frame, WM_INITMENUPOPUP, (WPARAM)menu, 0);
        const bool list = (GetMenuState(menu, ID_MAXIMIZE_LIST, MF_BYCOMMAND) & MF_CHECKED) != 0;
        const bool browser = (GetMenuState(menu, ID_MAXIMIZE_BROWSER, MF_BYCOMMAND) & MF_CHECKED) != 0;
        DestroyMenu(menu);
        return std::string(list ? (browser ? "both" : "0") : (browser ? "1" : "-1"));
    };
    const std::wstring option = m_data + L"\\option.xml";
    for (const Step& s : steps) {
        Command(s.id);
        EXPECT_EQ(s.after, markedMode()) << s.id;
        if (!s.remade)
            continue;
        m_tab->DestroyTabWindow();
        std::string bytes;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(option, bytes));
        EXPECT_NE(std::string::npos, bytes.find(std::string("rightsplitstate=\"") + s.after + "\""))
            << s.id << " " << s.after << "\n" << bytes;
        RECT rc = { 0, 0, 900, 600 };
        ASSERT_EQ(S_OK, m_tab->CreateTabWindow(m_parent, &rc));
        ASSERT_EQ(S_OK, m_tab->GetWindow(&m_frame));
        EXPECT_EQ(s.after, markedMode()) << "read back " << s.id;
    }
}

TEST_F(FrameWindow, OptionsOkReachesTheTreesAndTheMenuChecksAndCancelNothing)
{
    const HWND left = FindChild(m_frame, L"FeedTreeInfoWindow");
    // Both trees' controls are contained windows: the control's class, perhaps under another name.
    auto treeControl = [](HWND parent) {
        Search search = { L"SysTreeView32", NULL };
        EnumChildWindows(parent, MatchClassEnd, (LPARAM)&search);
        return search.found;
    };
    const HWND siteTree = treeControl(m_tree);
    const HWND favourites = treeControl(FindChild(left, L"FavoriteTreeWindow"));
    ASSERT_TRUE(siteTree != NULL);
    ASSERT_TRUE(siteTree != NULL && favourites != NULL);
    // The right pane's item list: its tool tips and its colour.
    Search listSearch = { L"SysListView32", NULL };
    EnumChildWindows(FindChild(m_frame, L"ItemListWindow"), MatchClassEnd, (LPARAM)&listSearch);
    const HWND itemList = listSearch.found;
    ASSERT_TRUE(itemList != NULL);
    const COLORREF listColour = ListView_GetBkColor(itemList);
    auto listTips = [&]() { return (ListView_GetExtendedListViewStyle(itemList) & LVS_EX_INFOTIP) != 0; };
    ASSERT_TRUE(listTips());
    // The background the settings give the tree, as the tree took it at its start.
    const COLORREF settingsColour = (COLORREF)SendMessageW(siteTree, TVM_GETBKCOLOR, 0, 0);
    auto descriptionChecked = [&]() {
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, ID_DESCRIPTION_ONLY, L"d");
        SendMessageW(m_frame, WM_INITMENUPOPUP, (WPARAM)menu, 0);
        const bool checked = (GetMenuState(menu, ID_DESCRIPTION_ONLY, MF_BYCOMMAND) & MF_CHECKED) != 0;
        DestroyMenu(menu);
        return checked;
    };
    auto noTips = [](HWND tree) { return (GetWindowLongW(tree, GWL_STYLE) & TVS_NOTOOLTIPS) != 0; };
    ASSERT_FALSE(descriptionChecked());
    ASSERT_FALSE(noTips(siteTree));
    ASSERT_FALSE(noTips(favourites));

    // The basic page's tree tool tips and description switches, then OK or Cancel.
    for (int answer : { IDCANCEL, IDOK }) {
        SCOPED_TRACE(answer);
        SendMessageW(siteTree, TVM_SETBKCOLOR, 0, (LPARAM)RGB(1, 2, 3));
        ListView_SetBkColor(itemList, RGB(4, 5, 6));
        std::atomic<bool> answered(false);
        testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box& seen) {
            if (answered || seen.caption != L"Option")
                return 0;
            answered = true;
            SendMessageW(box, PSM_SETCURSEL, 0, 0);
            const HWND page = (HWND)SendMessageW(box, PSM_GETCURRENTPAGEHWND, 0, 0);
            SendMessageW(GetDlgItem(page, IDC_OPT_NOTREETIP), BM_CLICK, 0, 0);
            SendMessageW(GetDlgItem(page, IDC_OPT_DESC), BM_CLICK, 0, 0);
            SendMessageW(GetDlgItem(page, IDC_OPT_NOTIP), BM_CLICK, 0, 0);
            return answer;
        });
        Command(ID_OPTIONS);
        testkit::PumpPending();
        ASSERT_TRUE(answered);
        const bool ok = answer == IDOK;
        EXPECT_EQ(ok, descriptionChecked());
        EXPECT_EQ(ok, noTips(siteTree));
        EXPECT_EQ(ok, noTips(favourites));
        EXPECT_EQ(ok ? settingsColour : RGB(1, 2, 3), (COLORREF)SendMessageW(siteTree, TVM_GETBKCOLOR, 0, 0));
        EXPECT_EQ(!ok, listTips());
        EXPECT_EQ(ok ? listColour : RGB(4, 5, 6), ListView_GetBkColor(itemList));
    }
    // The settings themselves, written as the frame goes.
    ASSERT_EQ(S_OK, m_tab->DestroyTabWindow());
    std::string bytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(m_data + L"\\option.xml", bytes));
    EXPECT_NE(std::string::npos, bytes.find("notreetip=\"true\"")) << bytes;
    EXPECT_NE(std::string::npos, bytes.find("desc=\"true\"")) << bytes;
}

namespace {

// The plugin's clock and update timer, in the test's hands: the clock runs shifted by what the test
// says, and the timer's callback is kept for the test to call instead of firing every minute.
typedef __time64_t(__cdecl* Time64Fn)(__time64_t*);
typedef MMRESULT(WINAPI* TimeSetEventFn)(UINT, UINT, LPTIMECALLBACK, DWORD_PTR, UINT);
typedef MMRESULT(WINAPI* TimeKillEventFn)(UINT);
const UINT kHeldTimer = 0x7A11;
Time64Fn g_realTime64 = NULL;
std::atomic<long long> g_clockShift(0);
LPTIMECALLBACK g_heldProc = NULL;
DWORD_PTR g_heldUser = 0;
TimeKillEventFn g_realKill = NULL;

__time64_t __cdecl ShiftedTime64(__time64_t* p)
{
    const __time64_t t = g_realTime64(NULL) + g_clockShift.load();
    if (p != NULL)
        *p = t;
    return t;
}
MMRESULT WINAPI HoldTimer(UINT, UINT, LPTIMECALLBACK proc, DWORD_PTR user, UINT)
{
    g_heldProc = proc;
    g_heldUser = user;
    return kHeldTimer;
}
MMRESULT WINAPI KillHeldTimer(UINT id)
{
    if (id != kHeldTimer)
        return g_realKill(id);
    g_heldProc = NULL;
    return TIMERR_NOERROR;
}

class FrameWindowHeldClock : public FrameWindow
{
protected:
    void SetUp() override
    {
        m_dll = LoadLibraryW(testkit::BesideProgram(L"Dunsmere.dll").c_str());
        ASSERT_TRUE(m_dll != NULL);
        g_realTime64 = reinterpret_cast<Time64Fn>(testkit::PatchImport(m_dll, "_time64", reinterpret_cast<void*>(&ShiftedTime64)));
        m_realSet = testkit::PatchImport(m_dll, "timeSetEvent", reinterpret_cast<void*>(&HoldTimer));
        g_realKill = reinterpret_cast<TimeKillEventFn>(testkit::PatchImport(m_dll, "timeKillEvent", reinterpret_cast<void*>(&KillHeldTimer)));
        ASSERT_TRUE(g_realTime64 != NULL && m_realSet != NULL && g_realKill != NULL);
        g_clockShift = 0;
        FrameWindow::SetUp();
        ASSERT_TRUE(g_heldProc != NULL);
    }
    void TearDown() override
    {
        FrameWindow::TearDown();
        if (g_realTime64 != NULL)
            testkit::PatchImport(m_dll, "_time64", reinterpret_cast<void*>(g_realTime64));
        if (m_realSet != NULL)
            testkit::PatchImport(m_dll, "timeSetEvent", m_realSet);
        if (g_realKill != NULL)
            testkit::PatchImport(m_dll, "timeKillEvent", reinterpret_cast<void*>(g_realKill));
        FreeLibrary(m_dll);
    }
    // The minute timer fires once, at the shifted clock; gives the updates it asked of the tree.
    size_t TimerFiresAt(long long shiftSeconds)
    {
        g_clockShift = shiftSeconds;
        g_treeMessages.clear();
        if (g_heldProc != NULL)
            g_heldProc(kHeldTimer, 0, g_heldUser, 0, 0);
        testkit::PumpPending();
        return g_treeMessages.size();
    }
    // The option sheet's interval box set to the text, then OK.
    void SetIntervalWithOk(const wchar_t* minutes)
    {
        std::atomic<bool> answered(false);
        testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box& seen) {
            if (answered || seen.caption != L"Option")
                return 0;
            answered = true;
            SendMessageW(box, PSM_SETCURSEL, 1, 0);
            const HWND page = (HWND)SendMessageW(box, PSM_GETCURRENTPAGEHWND, 0, 0);
            SendMessageW(GetDlgItem(page, IDC_RELOAD_SPAN), WM_SETTEXT, 0, (LPARAM)minutes);
            return IDOK;
        });
        Command(ID_OPTIONS);
        testkit::PumpPending();
        ASSERT_TRUE(answered);
    }
    HMODULE m_dll = NULL;
    void* m_realSet = NULL;
};

} // namespace

TEST_F(FrameWindowHeldClock, ANewReloadIntervalTakesEffectAfterOkAndZeroStopsTheUpdates)
{
    // The settings start at an hour; ten hours on, with the interval set to 0, nothing updates.
    SetIntervalWithOk(L"0");
    EXPECT_EQ(0u, TimerFiresAt(10 * 3600));
    // Back to the start's clock: two minutes now, not the hour the frame began with.
    SetIntervalWithOk(L"2");
    EXPECT_EQ(0u, TimerFiresAt(60));
    EXPECT_EQ(1u, TimerFiresAt(3 * 60)) << "an update two minutes after the last one";
}

TEST_F(FrameWindow, DestructionSavesTheSplittersAndLeavesTheTreeAHiddenPopup)
{
    const HWND mainSplitter = FindChild(m_frame, L"CorvanaRSSSpliterWindow");
    ASSERT_TRUE(mainSplitter != NULL);
    ASSERT_EQ(S_OK, m_tab->DestroyTabWindow());
    EXPECT_TRUE(IsWindow(m_tree));
    EXPECT_FALSE(IsWindowVisible(m_tree));
    EXPECT_TRUE(GetParent(m_tree) == NULL);
    EXPECT_TRUE(GetWindowLongW(m_tree, GWL_STYLE) & WS_POPUP);
    std::string bytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(m_data + L"\\option.xml", bytes));
    EXPECT_NE(std::string::npos, bytes.find("basesplit")) << bytes;
    EXPECT_NE(std::string::npos, bytes.find("treeinfosplit")) << bytes;
}

// The tree control's item with the text, searched depth first.
HTREEITEM FindTreeItem(HWND tree, HTREEITEM hItem, const wchar_t* text)
{
    for (; hItem != NULL; hItem = TreeView_GetNextSibling(tree, hItem)) {
        WCHAR sz[128] = L"";
        TVITEMW tvi = {};
        tvi.mask = TVIF_TEXT;
        tvi.hItem = hItem;
        tvi.pszText = sz;
        tvi.cchTextMax = 128;
        TreeView_GetItem(tree, &tvi);
        if (wcscmp(sz, text) == 0)
            return hItem;
        const HTREEITEM hFound = FindTreeItem(tree, TreeView_GetChild(tree, hItem), text);
        if (hFound != NULL)
            return hFound;
    }
    return NULL;
}

// Selects the item with the text in the tree control of the site tree.
void SelectTreeItem(HWND siteTree, const wchar_t* text)
{
    Search search = { L"SysTreeView32", NULL };
    EnumChildWindows(siteTree, MatchClassEnd, (LPARAM)&search);
    ASSERT_TRUE(search.found != NULL);
    const HTREEITEM hItem = FindTreeItem(search.found, TreeView_GetRoot(search.found), text);
    ASSERT_TRUE(hItem != NULL);
    TreeView_SelectItem(search.found, hItem);
}

TEST_F(FrameWindow, CardListTakesTheLowerLeftPaneWithTheSelectedSitesItems)
{
    // 25 stored items of the subscription: three pages of ten cards.
    CFeedSite stored = itemlists::MakeSite(L"slow", L"Slow");
    std::vector<itemlists::ItemRow> rows;
    std::vector<std::wstring> titles(25);
    for (int i = 0; i < 25; ++i) {
        titles[i] = L"item " + std::to_wstring(i);
        rows.push_back({ titles[i].c_str(), L"http://example.invalid/i", CFeedItem::StateUnread, 0, 1700000000 - i * 60, L"" });
    }
    ASSERT_TRUE(itemlists::WriteStore(m_data, stored, rows));
    const std::vector<CFeedItem> before = itemlists::ReadStore(m_data, stored);
    ASSERT_EQ(25u, before.size());

    const HWND left = FindChild(m_frame, L"FeedTreeInfoWindow");
    const HWND cards = FindChild(left, L"FeedItemMiniList");
    const HWND compact = FindChild(left, L"ItemListMiniWindow");
    ASSERT_TRUE(cards != NULL && compact != NULL);
    const HWND leftSplitter = GetParent(cards);
    EXPECT_EQ(leftSplitter, GetParent(compact));
    EXPECT_EQ(left, GetParent(leftSplitter));
    EXPECT_FALSE(IsWindowVisible(cards));
    // The scroll range: the last card's lower edge plus the pager under it while a site is shown.
    auto range = [&]() {
        SCROLLINFO si = { sizeof si, SIF_RANGE };
        GetScrollInfo(cards, SB_VERT, &si);
        return si.nMax;
    };
    auto lastCardBottom = [](int cardsShown) { return 80 + 30 + (cardsShown - 1) * 100 + 90 + 30; };

    // The tree's selection reaches the card list through the frame, shown or not.
    ASSERT_NO_FATAL_FAILURE(SelectTreeItem(m_tree, L"Slow"));
    testkit::PumpPending();
    EXPECT_EQ(lastCardBottom(10), range());

    // The browser alone on the right: the compact list ("view" on) takes the lower pane, then the
    // card list when "view" goes off.
    Command(ID_MAXIMIZE_BROWSER);
    EXPECT_TRUE(IsWindowVisible(compact));
    EXPECT_FALSE(IsWindowVisible(cards));
    Command(ID_SIMPLE_LIST_VIEW);
    testkit::PumpPending();
    EXPECT_TRUE(IsWindowVisible(cards));
    EXPECT_FALSE(IsWindowVisible(compact));
    RECT rcCards, rcSplitter;
    GetWindowRect(cards, &rcCards);
    GetWindowRect(leftSplitter, &rcSplitter);
    EXPECT_EQ(rcSplitter.bottom, rcCards.bottom);
    EXPECT_GT(rcCards.top, rcSplitter.top);

    // Hovering the first card marks its item read in the site's store, and only that one.
    SendMessageW(cards, WM_MOUSEMOVE, 0, MAKELPARAM(30, 80 + 30 + 40));
    testkit::PumpPending();
    const std::vector<CFeedItem> after = itemlists::ReadStore(m_data, stored);
    ASSERT_EQ(25u, after.size());
    int read = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i].GetState() == CFeedItem::StateRead) {
            ++read;
            EXPECT_EQ(before[0].GetTitle(), after[i].GetTitle());
        }
    }
    EXPECT_EQ(1, read);

    // The page arrow beside the upper pager: the third page holds five cards.
    RECT rcClient;
    GetClientRect(cards, &rcClient);
    for (int page = 2; page <= 3; ++page)
        SendMessageW(cards, WM_LBUTTONUP, 0, MAKELPARAM(rcClient.right - 8, 80 + 15));
    EXPECT_EQ(lastCardBottom(5), range());

    // A cleared selection empties it; the property form comes back with the list.
    SendMessageW(m_frame, WM_APP_SELECTIONCLEARED, 0, 0);
    testkit::PumpPending();
    GetClientRect(cards, &rcClient);
    EXPECT_EQ(rcClient.bottom - 10, range());
    Command(ID_MAXIMIZE_BROWSER);
    EXPECT_FALSE(IsWindowVisible(cards));
    EXPECT_FALSE(IsWindowVisible(compact));
    EXPECT_TRUE(IsWindowVisible(FindChild(left, L"Custom_PaneContainer")));
}

// The frame on controls that make a new page window for each page, as the system's control does.
class FrameWindowPageWindows : public FrameWindow
{
protected:
    void SetUp() override
    {
        testkit::CFakeWebBrowser::NewWindowForEachPage(true);
        FrameWindow::SetUp();
    }
    void TearDown() override
    {
        FrameWindow::TearDown();
        testkit::CFakeWebBrowser::NewWindowForEachPage(false);
    }
};

// The HTML item list updated while the frame is away (another tab of the shell chosen, the frame
// closed to the notification area) waits on a blank page; when the frame comes back, the list
// builds its rows, and keys in the page reach the control through the page's own window.
TEST_F(FrameWindowPageWindows, TheHtmlListUpdatedWhileTheFrameIsAwayShowsItsRowsWhenTheFrameComesBack)
{
    CFeedSite stored = itemlists::MakeSite(L"slow", L"Slow");
    ASSERT_TRUE(itemlists::WriteStore(m_data, stored,
                                      { { L"first title", L"http://example.invalid/1", CFeedItem::StateUnread, 0, 1700000000, L"" } }));
    // The HTML list in place of the list view.
    Command(ID_SIMPLE_LIST_VIEW);
    testkit::PumpPending();
    const HWND list = FindChild(m_frame, L"ItemListBroWindow");
    ASSERT_TRUE(list != NULL);
    ASSERT_TRUE(IsWindowVisible(list));
    testkit::CFakeWebBrowser* fake = nullptr;
    for (testkit::CFakeWebBrowser* browser : m_hook.Browsers())
        if (browser->ShellEmbedding() != NULL && IsChild(list, browser->ShellEmbedding()))
            fake = browser;
    ASSERT_NE(nullptr, fake);
    auto idle = [&] {
        READYSTATE state = READYSTATE_UNINITIALIZED;
        fake->get_ReadyState(&state);
        return fake->Pending() == 0 && state == READYSTATE_COMPLETE && !fake->LoadedDocuments().empty();
    };
    auto shown = [&] { return fake->LoadedDocuments().back().url; };
    // The list's page is the control's page, and holds the title.
    auto showsRow = [&](const std::string& title) {
        if (!idle())
            return false;
        const std::wstring url = shown();
        if (url.size() < 13 || _wcsicmp(url.c_str() + url.size() - 13, L"listtemp.html") != 0)
            return false;
        std::string bytes;
        return testkit::TempFolder::ReadFile(url, bytes) && bytes.find(title) != std::string::npos;
    };

    ASSERT_NO_FATAL_FAILURE(SelectTreeItem(m_tree, L"Slow"));
    ASSERT_TRUE(testkit::PumpUntil([&] { return showsRow("first title"); }, 10000));

    struct Away
    {
        const char* name;
        std::function<void()> leave;
        std::function<void()> comeBack;
    };
    const UINT kKeep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    const Away ways[] = {
        { "another tab of the shell",
          [&] {
              m_tab->CloseDW(0);
              SetWindowPos(m_frame, NULL, 0, 0, 0, 0, kKeep | SWP_HIDEWINDOW);
          },
          [&] {
              SetWindowPos(m_frame, NULL, 0, 0, 0, 0, kKeep | SWP_SHOWWINDOW);
              m_tab->ShowDW(TRUE);
          } },
        { "the notification area", [&] { ShowWindow(m_parent, SW_HIDE); }, [&] { ShowWindow(m_parent, SW_SHOW); } },
    };
    for (const Away& away : ways) {
        SCOPED_TRACE(away.name);
        away.leave();
        testkit::PumpPending();
        ASSERT_FALSE(IsWindowVisible(list));
        // An update of the shown feed while the frame is away.
        const std::string title = std::string("updated away in ") + away.name;
        const std::wstring wide(title.begin(), title.end());
        ASSERT_TRUE(itemlists::WriteStore(m_data, stored,
                                          { { wide.c_str(), L"http://example.invalid/2", CFeedItem::StateNew, 0, 1700000100, L"" },
                                            { L"first title", L"http://example.invalid/1", CFeedItem::StateUnread, 0, 1700000000, L"" } }));
        SendMessageW(m_frame, WM_APP_RELOADITEMS, 0, 0);
        ASSERT_TRUE(testkit::PumpUntil([&] { return idle() && shown() == L"about:blank"; }, 10000))
            << "the list waits on a blank page";

        away.comeBack();
        EXPECT_TRUE(testkit::PumpUntil([&] { return showsRow(title); }, 10000)) << testing::PrintToString(shown());

        // The page's window is the control's newest, and the list hears its keys.
        const size_t offered = fake->m_log->Matching(L"IOleInPlaceActiveObject.TranslateAccelerator").size();
        SendMessageW(fake->ServerWindow(), WM_KEYDOWN, VK_F5, 0);
        EXPECT_LT(offered, fake->m_log->Matching(L"IOleInPlaceActiveObject.TranslateAccelerator").size());
    }
}

} // namespace
