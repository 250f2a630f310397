// The item manager as the shell shows it: a real frame under Xvfb in a parent window, over a
// plugin holding closed windows and open ones (the fake browser control): its rows, tool-bar
// states, questions, add box, values kept across a restart, commands for closed windows, the list's
// context menu, saved and loaded selections, drops and refresh notices.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <commctrl.h>
#include <ocidl.h>
#include <shlwapi.h>
#include <shlguid.h>
#include <docobj.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CorvanaContract.h"
#include "DialogAnswerer.h"
#include "FakeBrowserHook.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"
#include "Patience.h"
#include "PivletTestSupport.h"
#include "TempFolder.h"
#include "WindowFinder.h"

using namespace pivlettest;

namespace {

const UINT kAdd = 32785, kDelete = 32784, kShow = 32786, kHide = 32789, kUp = 32794, kDown = 32795,
           kSaveSelected = 32798, kLoad = 32799, kThumbnails = 32781;

struct ClassSearch
{
    const wchar_t* cls;
    HWND found;
};

BOOL CALLBACK FindClassChild(HWND hwnd, LPARAM p)
{
    ClassSearch* search = reinterpret_cast<ClassSearch*>(p);
    WCHAR cls[64];
    if (GetClassNameW(hwnd, cls, 64) && wcscmp(cls, search->cls) == 0) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND ChildOfClass(HWND parent, const wchar_t* cls)
{
    ClassSearch search = { cls, NULL };
    EnumChildWindows(parent, FindClassChild, (LPARAM)&search);
    return search.found;
}

struct CountSearch
{
    const wchar_t* cls;
    int count;
};

BOOL CALLBACK CountClass(HWND hwnd, LPARAM p)
{
    CountSearch* search = reinterpret_cast<CountSearch*>(p);
    WCHAR cls[64];
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 64) &&
        wcscmp(cls, search->cls) == 0)
        ++search->count;
    return TRUE;
}

int TopLevelWindows(const wchar_t* cls)
{
    CountSearch search = { cls, 0 };
    EnumWindows(CountClass, (LPARAM)&search);
    return search.count;
}

// Hidden ones count too: a window is gone only when it is destroyed.
std::wstring NameOf(IBrowserWnd* window)
{
    CComBSTR name;
    window->get_Name(&name);
    return name.m_str != NULL ? std::wstring(name.m_str) : std::wstring();
}

// One item of a shown menu.
struct MenuItem
{
    UINT id = 0;
    UINT state = 0;
    std::wstring text;
    bool popup = false;
    int position = 0;
    std::vector<UINT> subIds;
};

std::vector<MenuItem> ReadMenu(HMENU menu)
{
    std::vector<MenuItem> items;
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
        MenuItem item;
        WCHAR text[256] = L"";
        MENUITEMINFOW mii = { sizeof mii };
        mii.fMask = MIIM_ID | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU;
        mii.dwTypeData = text;
        mii.cch = 256;
        GetMenuItemInfoW(menu, i, TRUE, &mii);
        item.id = mii.wID;
        item.state = mii.fState;
        item.text = text;
        item.position = i;
        item.popup = mii.hSubMenu != NULL;
        if (mii.hSubMenu != NULL)
            for (int j = 0, m = GetMenuItemCount(mii.hSubMenu); j < m; ++j)
                item.subIds.push_back(GetMenuItemID(mii.hSubMenu, j));
        items.push_back(item);
    }
    return items;
}

const MenuItem* FindItem(const std::vector<MenuItem>& items, UINT id)
{
    for (const MenuItem& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

// The position of the pop-up that holds the command, -1 when there is none.
int PopupPosition(const std::vector<MenuItem>& items, UINT id)
{
    for (const MenuItem& item : items)
        for (UINT sub : item.subIds)
            if (sub == id)
                return item.position;
    return -1;
}

struct MenuSearch
{
    DWORD thread;
    HWND found;
};

BOOL CALLBACK FindMenuWindow(HWND hwnd, LPARAM p)
{
    MenuSearch* s = reinterpret_cast<MenuSearch*>(p);
    WCHAR cls[16];
    if (GetWindowThreadProcessId(hwnd, NULL) == s->thread && IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 16) &&
        wcscmp(cls, L"#32768") == 0) {
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND OpenMenuWindow(DWORD thread)
{
    MenuSearch search = { thread, NULL };
    EnumWindows(FindMenuWindow, (LPARAM)&search);
    return search.found;
}

// A data object that offers one ANSI text.
class TextDataObject : public IDataObject
{
public:
    explicit TextDataObject(const char* text) : m_text(text) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IDataObject) {
            *ppv = this;
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetData)(FORMATETC* fmt, STGMEDIUM* medium) override
    {
        ++gets;
        if (fmt->cfFormat != CF_TEXT || !(fmt->tymed & TYMED_HGLOBAL))
            return DV_E_FORMATETC;
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, m_text.size() + 1);
        memcpy(GlobalLock(h), m_text.c_str(), m_text.size() + 1);
        GlobalUnlock(h);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = h;
        medium->pUnkForRelease = NULL;
        return S_OK;
    }
    STDMETHOD(GetDataHere)(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHOD(QueryGetData)(FORMATETC*) override { return E_NOTIMPL; }
    STDMETHOD(GetCanonicalFormatEtc)(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    STDMETHOD(SetData)(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(EnumFormatEtc)(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHOD(DAdvise)(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(DUnadvise)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(EnumDAdvise)(IEnumSTATDATA**) override { return E_NOTIMPL; }
    int gets = 0;

private:
    std::string m_text;
};

const wchar_t kPage[] = L"<html fake-scroll=\"0,0,800,600\" fake-client=\"0,0,200,200\"><body>page</body></html>";

// A window of the test's thread that runs test code when its message comes: the code then runs
// inside whatever loop this thread is in at that moment (a box, a dialog, a wait of the plugin).
class InLoop
{
public:
    explicit InLoop(std::function<void()> code) : m_code(std::move(code))
    {
        m_hwnd = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        m_next = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc)));
    }
    ~InLoop()
    {
        SetWindowLongPtrW(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_next));
        DestroyWindow(m_hwnd);
    }
    // From any thread; the code runs once.
    void Post()
    {
        if (!m_posted.exchange(true))
            PostMessageW(m_hwnd, WM_APP + 7, 0, 0);
    }
    bool Ran() const { return m_ran; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        InLoop* self = reinterpret_cast<InLoop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_APP + 7) {
            self->m_code();
            self->m_ran = true;
            return 0;
        }
        return CallWindowProcW(self->m_next, hwnd, msg, wParam, lParam);
    }

    HWND m_hwnd = NULL;
    WNDPROC m_next = NULL;
    std::function<void()> m_code;
    std::atomic<bool> m_posted{ false };
    std::atomic<bool> m_ran{ false };
};

// A floating window's procedure put in front of its own from the test's thread: at its last
// message, on its own thread, it asks the test's code to run and waits until it has begun.
struct EndingHold
{
    HWND hwnd = NULL;
    WNDPROC next = NULL;
    InLoop* code = nullptr;
    HANDLE begun = NULL;
};
EndingHold g_ending;

LRESULT CALLBACK EndingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const WNDPROC next = g_ending.next;
    if (hwnd == g_ending.hwnd && msg == WM_NCDESTROY && g_ending.code != nullptr) {
        g_ending.code->Post();
        WaitForSingleObject(g_ending.begun, testkit::Patient(20000));
        g_ending.code = nullptr;
    }
    return CallWindowProcW(next, hwnd, msg, wParam, lParam);
}

// The file name box of a common file dialog.
HWND FileNameBox(HWND box)
{
    HWND name = GetDlgItem(box, 0x47c);
    return name != NULL ? name : GetDlgItem(box, 0x480);
}

// Chooses the file in the file dialog of the Load command, and answers every box with OK.
testkit::DialogAnswerer::Chooser LoadsTheFile(const std::wstring& chosen)
{
    return [chosen](HWND box, const testkit::DialogAnswerer::Box& seen) -> int {
        HWND name = FileNameBox(box);
        if (seen.caption == L"Load Pivlet browser information" && name != NULL) {
            SetWindowTextW(name, chosen.c_str());
            return IDOK;
        }
        return IDOK;
    };
}


class ItemManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_module = Library();
        ASSERT_TRUE(m_module != NULL);
        // A saved list without windows: the plugin starts empty.
        ASSERT_TRUE(WriteEmptyList(m_folder / L"Pivlet.pvb"));
        m_key = L"Software\\CorvanaTests\\ItemMngr" + std::to_wstring(GetCurrentProcessId());
        SHDeleteKeyW(HKEY_CURRENT_USER, m_key.c_str());
        testkit::CFakeFixtures::Register(L"http://item.test/", kPage);
        m_parent = CreateWindowExW(0, L"STATIC", L"shell", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 20, 20,
                                   700, 500, NULL, NULL, NULL, NULL);
        ASSERT_TRUE(m_parent != NULL);
        Start();
    }
    void TearDown() override
    {
        Stop();
        DestroyWindow(m_parent);
        typedef HRESULT(STDAPICALLTYPE * CanUnload)();
        CanUnload canUnload =
            reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(m_module, "DllCanUnloadNow")));
        EXPECT_TRUE(testkit::PumpUntil([&] { return canUnload() == S_OK; }, 20000));
        FreeLibrary(m_module);
        SHDeleteKeyW(HKEY_CURRENT_USER, m_key.c_str());
    }
    // A plugin object as the shell starts it, its tab window made and shown.
    void Start()
    {
        m_object = CreateObject(m_module, CLSID_CPivlet);
        m_plugin = m_object.p;
        m_pivlet = m_object.p;
        m_tab = m_object.p;
        ASSERT_TRUE(m_plugin && m_pivlet && m_tab);
        ASSERT_EQ(S_OK, m_plugin->Initialize(NULL, CComBSTR(m_folder.Path().c_str()), CComBSTR(m_key.c_str())));
        ShowTab();
    }
    // The plugin's tab window made and shown, its list and tool bar found.
    void ShowTab()
    {
        RECT rc = { 0, 0, 640, 440 };
        ASSERT_EQ(S_OK, m_tab->CreateTabWindow(m_parent, &rc));
        m_tab->GetWindow(&m_frame);
        ASSERT_TRUE(IsWindow(m_frame));
        ShowWindow(m_frame, SW_SHOW);
        m_list = ChildOfClass(m_frame, L"BrowserListBox");
        ASSERT_TRUE(m_list != NULL);
        m_toolbar = GetDlgItem(GetDlgItem(m_frame, 59392), 257);
        ASSERT_TRUE(m_toolbar != NULL);
    }
    void Stop()
    {
        if (!m_plugin)
            return;
        if (m_tab) {
            EXPECT_EQ(S_OK, m_tab->DestroyTabWindow());
        }
        m_plugin->Uninitialize(VARIANT_FALSE);
        m_tab.Release();
        m_pivlet.Release();
        m_plugin.Release();
        m_object.Release();
        EXPECT_TRUE(testkit::PumpUntil([] { return FloatingWindows() == 0; }, 20000));
        // What the ending windows posted here is handled before the next start or the library's end.
        testkit::PumpPending();
    }
    // A window added to the plugin without being opened.
    CComPtr<IBrowserWnd> Closed(const wchar_t* name)
    {
        CComPtr<IBrowserWnd> window;
        m_pivlet->CreateBrowserWindow(CComBSTR(name), CComBSTR(L"http://item.test/"), &window);
        EXPECT_TRUE(window != NULL);
        if (window) {
            EXPECT_EQ(S_OK, m_pivlet->AppendBrowserWindow2(window));
        }
        return window;
    }
    // A window added and opened, its page loaded in the fake control.
    CComPtr<IBrowserWnd> Opened(const wchar_t* name, testkit::CFakeWebBrowser** fake)
    {
        CComPtr<IBrowserWnd> window = Closed(name);
        ULONG count = 0;
        m_pivlet->get_BrowserCount(&count);
        const size_t before = m_hook.Browsers().size();
        m_pivlet->ShowBrowserWindow(count - 1, VARIANT_TRUE);
        EXPECT_TRUE(testkit::PumpUntil([&] { return m_hook.Browsers().size() > before; }, 20000));
        *fake = m_hook.Last();
        if (*fake != nullptr) {
            EXPECT_TRUE(testkit::PumpUntil([&] { return (*fake)->m_log->Handled(L"event:DocumentComplete"); }, 20000));
            // The load ends with the last progress report: the window has taken the whole load then.
            EXPECT_TRUE(testkit::PumpUntil([&] { return (*fake)->m_log->Handled(L"event:ProgressChange 0 0"); }, 20000));
        }
        return window;
    }
    std::vector<std::wstring> Rows() const
    {
        std::vector<std::wstring> rows;
        const int n = (int)SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            WCHAR text[256] = L"";
            LVITEMW item = {};
            item.pszText = text;
            item.cchTextMax = 256;
            SendMessageW(m_list, LVM_GETITEMTEXTW, i, (LPARAM)&item);
            rows.push_back(text);
        }
        return rows;
    }
    std::vector<std::wstring> WindowNames() const
    {
        std::vector<std::wstring> names;
        ULONG n = 0;
        m_pivlet->get_BrowserCount(&n);
        for (ULONG i = 0; i < n; ++i) {
            CComPtr<IBrowserWnd> window;
            m_pivlet->QueryBrowserWindow(i, &window);
            names.push_back(window ? NameOf(window) : L"?");
        }
        return names;
    }
    std::set<int> Selected() const
    {
        std::set<int> rows;
        const int n = (int)SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0);
        for (int i = 0; i < n; ++i)
            if (SendMessageW(m_list, LVM_GETITEMSTATE, i, LVIS_SELECTED) & LVIS_SELECTED)
                rows.insert(i);
        return rows;
    }
    // Selects exactly these rows, then clicks the last of them (or empty space) as the user does.
    void Select(const std::set<int>& rows)
    {
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED;
        item.state = 0;
        SendMessageW(m_list, LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&item);
        item.state = LVIS_SELECTED;
        for (int row : rows)
            SendMessageW(m_list, LVM_SETITEMSTATE, row, (LPARAM)&item);
        Notify(NM_CLICK, rows.empty() ? -1 : *rows.rbegin());
    }
    LRESULT Notify(UINT code, int row)
    {
        NMITEMACTIVATE nm = {};
        nm.hdr.hwndFrom = m_list;
        nm.hdr.idFrom = 256;
        nm.hdr.code = code;
        nm.iItem = row;
        return SendMessageW(m_frame, WM_NOTIFY, 256, (LPARAM)&nm);
    }
    void Command(UINT id) { SendMessageW(m_frame, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    bool ToolEnabled(UINT id) const
    {
        return (SendMessageW(m_toolbar, TB_GETSTATE, id, 0) & TBSTATE_ENABLED) != 0;
    }
    // The list's context menu for the row, read while it is open, closed without a choice.
    std::vector<MenuItem> ContextMenu(int row)
    {
        NMITEMACTIVATE* nm = new NMITEMACTIVATE();
        nm->hdr.hwndFrom = m_list;
        nm->hdr.idFrom = 256;
        nm->hdr.code = NM_RCLICK;
        nm->iItem = row;
        std::vector<MenuItem> items;
        std::atomic<bool> done{ false };
        const DWORD thread = GetCurrentThreadId();
        // The menu's own loop runs on this thread; a helper reads it and closes it.
        std::thread reader([&] {
            HWND menuWindow = NULL;
            const DWORD start = GetTickCount();
            while ((menuWindow = OpenMenuWindow(thread)) == NULL && GetTickCount() - start < testkit::Patient(20000))
                Sleep(20);
            if (menuWindow != NULL) {
                const HMENU menu = (HMENU)SendMessageW(menuWindow, 0x01E1 /* MN_GETHMENU */, 0, 0);
                if (menu != NULL)
                    items = ReadMenu(menu);
                // Escape again while it stays open; seen closed as soon as it is.
                bool escaped = false;
                DWORD escapedAt = 0;
                HWND open = NULL;
                while ((open = OpenMenuWindow(thread)) != NULL && GetTickCount() - start < testkit::Patient(40000)) {
                    if (!escaped || GetTickCount() - escapedAt >= testkit::Patient(100)) {
                        PostMessageW(open, WM_KEYDOWN, VK_ESCAPE, 0);
                        escaped = true;
                        escapedAt = GetTickCount();
                    }
                    Sleep(10);
                }
            }
            done = true;
        });
        SendMessageW(m_frame, WM_NOTIFY, 256, (LPARAM)nm);
        EXPECT_TRUE(testkit::PumpUntil([&] { return done.load(); }, 60000));
        reader.join();
        delete nm;
        return items;
    }

    testkit::CFakeBrowserHook m_hook;
    HMODULE m_module = NULL;
    testkit::TempFolder m_folder;
    std::wstring m_key;
    HWND m_parent = NULL;
    CComPtr<IUnknown> m_object;
    CComQIPtr<ICorvanaPlugin> m_plugin;
    CComQIPtr<IPivlet2> m_pivlet;
    CComQIPtr<ICorvanaTabFrame> m_tab;
    HWND m_frame = NULL;
    HWND m_list = NULL;
    HWND m_toolbar = NULL;
};

} // namespace

TEST_F(ItemManagerTest, RowsFollowTheWindowsAndMovesKeepTheSelection)
{
    for (const wchar_t* name : { L"A", L"B", L"C", L"D" })
        Closed(name);
    EXPECT_EQ((std::vector<std::wstring>{ L"A", L"B", L"C", L"D" }), Rows());
    WCHAR cls[64] = L"";
    GetClassNameW(m_frame, cls, 64);
    EXPECT_STREQ(L"CorvanaItemMngr", cls);

    // Nothing selected: only adding and loading.
    Select({});
    EXPECT_TRUE(ToolEnabled(kAdd));
    EXPECT_TRUE(ToolEnabled(kLoad));
    for (UINT id : { kDelete, kShow, kHide, kUp, kDown })
        EXPECT_FALSE(ToolEnabled(id)) << id;
    EXPECT_TRUE(ToolEnabled(kSaveSelected));   // the windows allow their addresses

    // Two adjacent rows down: both move and stay selected in their new places.
    Select({ 1, 2 });
    EXPECT_TRUE(ToolEnabled(kUp));
    EXPECT_TRUE(ToolEnabled(kDown));
    Command(kDown);
    EXPECT_EQ((std::vector<std::wstring>{ L"A", L"D", L"B", L"C" }), WindowNames());
    EXPECT_EQ(WindowNames(), Rows());
    EXPECT_EQ((std::set<int>{ 2, 3 }), Selected());
    // At the end: down is disabled, and the command from the menu changes nothing.
    EXPECT_FALSE(ToolEnabled(kDown));
    EXPECT_TRUE(ToolEnabled(kUp));
    Command(kDown);
    EXPECT_EQ((std::vector<std::wstring>{ L"A", L"D", L"B", L"C" }), WindowNames());
    EXPECT_EQ((std::set<int>{ 2, 3 }), Selected());
    // The first row cannot go up.
    Select({ 0 });
    EXPECT_FALSE(ToolEnabled(kUp));
    Command(kUp);
    EXPECT_EQ((std::vector<std::wstring>{ L"A", L"D", L"B", L"C" }), WindowNames());
    Select({ 3 });
    Command(kUp);
    EXPECT_EQ((std::vector<std::wstring>{ L"A", L"D", L"C", L"B" }), Rows());
    EXPECT_EQ((std::set<int>{ 2 }), Selected());

    // A window without the address permission leaves nothing to save.
    for (ULONG i = 0; i < 4; ++i) {
        CComPtr<IBrowserWnd> window;
        m_pivlet->QueryBrowserWindow(i, &window);
        window->put_Property(BWPROPF_URL, VARIANT_FALSE);
    }
    Select({ 1 });
    EXPECT_FALSE(ToolEnabled(kSaveSelected));

    // The plugin's clearing event rebuilds the rows from the plugin.
    CComQIPtr<IConnectionPointContainer> container(m_pivlet);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID_DPivletEvents, &point));
    CComPtr<IEnumConnections> connections;
    ASSERT_EQ(S_OK, point->EnumConnections(&connections));
    m_pivlet->ClearBrowserWindow();
    EXPECT_EQ(4u, Rows().size());   // nobody told the list yet
    CONNECTDATA data = {};
    int sinks = 0;
    while (connections->Next(1, &data, NULL) == S_OK) {
        CComQIPtr<IDispatch> sink(data.pUnk);
        data.pUnk->Release();
        DISPPARAMS none = { NULL, NULL, 0, 0 };
        if (sink && SUCCEEDED(sink->Invoke(0x306, IID_NULL, 0, DISPATCH_METHOD, &none, NULL, NULL, NULL)))
            ++sinks;
    }
    EXPECT_EQ(1, sinks);
    EXPECT_TRUE(Rows().empty());
}

TEST_F(ItemManagerTest, DeletingAsksForEachSelectedRowAndKeepsTheOnesAnsweredNo)
{
    for (const wchar_t* name : { L"A", L"B", L"C", L"D" })
        Closed(name);
    Select({ 0, 1, 2 });
    int asked = 0;
    testkit::DialogAnswerer answerer([&](HWND, const testkit::DialogAnswerer::Box&) {
        return ++asked == 2 ? IDNO : IDYES;
    });
    Command(kDelete);
    const auto boxes = answerer.Boxes();
    ASSERT_EQ(3u, boxes.size());
    EXPECT_EQ(L"Delete item", boxes[0].caption);
    EXPECT_NE(std::wstring::npos, boxes[0].text.find(L"Are you sure you want to delete 'A'?"));
    EXPECT_NE(std::wstring::npos, boxes[1].text.find(L"'B'"));
    EXPECT_NE(std::wstring::npos, boxes[2].text.find(L"'C'"));
    EXPECT_EQ((std::vector<std::wstring>{ L"B", L"D" }), WindowNames());
    EXPECT_EQ(WindowNames(), Rows());
}

TEST_F(ItemManagerTest, TheAddBoxRefusesWhatIsNoUrlAndAddsAWindowReloadingByTheMinutes)
{
    HWND addBox = NULL;
    // 0 the first box, 1 its refusal awaited, 2 the box again, 3 done: boxes are the next answerer's.
    std::atomic<int> state{ 0 };
    testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box& seen) -> int {
        if (state == 3)
            return 0;
        if (seen.caption == L"URL error")
            return IDOK;
        if (seen.caption != L"Append URL")
            return IDCANCEL;
        addBox = box;
        if (state == 0) {
            // The box's defaults, then an address that is none.
            WCHAR text[64] = L"";
            GetDlgItemTextW(box, 208, text, 64);
            EXPECT_STREQ(L"http://", text);
            EXPECT_EQ(60u, GetDlgItemInt(box, 217, NULL, FALSE));
            SetDlgItemTextW(box, 208, L"no address");
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(box, IDOK));
            state = 1;
            return 0;
        }
        if (state == 1)
            return 0;   // the refusal is still to come
        SetDlgItemTextW(box, 208, L"http://item.test/");
        SetDlgItemTextW(box, 217, L"5");
        return IDOK;
    });
    // The error box comes while the add box waits; the add box is answered again after it.
    std::atomic<bool> stop{ false };
    std::thread watcher([&] {
        while (!stop && answerer.Count() == 0)
            Sleep(20);
        state = 2;
    });
    const size_t before = m_hook.Browsers().size();
    Command(kAdd);
    stop = true;
    watcher.join();
    const auto boxes = answerer.Boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(L"URL error", boxes[0].caption);
    EXPECT_NE(std::wstring::npos, boxes[0].text.find(L"URL: no address\nIt was not possible to recognize it as URL."));
    ULONG count = 0;
    m_pivlet->get_BrowserCount(&count);
    ASSERT_EQ(1u, count);
    CComPtr<IBrowserWnd> window;
    m_pivlet->QueryBrowserWindow(0, &window);
    ULONG seconds = 0;
    window->get_ReloadElapseSec(&seconds);
    EXPECT_EQ(300u, seconds);
    EXPECT_EQ(1u, Rows().size());
    EXPECT_TRUE(testkit::PumpUntil([&] { return m_hook.Browsers().size() > before; }, 20000));

    // Cancelled: nothing is added. The first answerer, still watching, leaves the box to this one.
    state = 3;
    testkit::DialogAnswerer canceller(IDCANCEL);
    Command(kAdd);
    m_pivlet->get_BrowserCount(&count);
    EXPECT_EQ(1u, count);
}

TEST_F(ItemManagerTest, TheSplitterTheHistoryViewAndTheThumbnailsSurviveARestart)
{
    Closed(L"A");
    auto imageSize = [&] {
        int cx = 0, cy = 0;
        ImageList_GetIconSize((HIMAGELIST)SendMessageW(m_list, LVM_GETIMAGELIST, LVSIL_SMALL, 0), &cx, &cy);
        return cx;
    };
    // Without values: the defaults, written back when the tab closes.
    EXPECT_EQ(64, imageSize());
    Stop();
    auto read = [&](const wchar_t* value) {
        DWORD dw = 0xDEAD, cb = sizeof dw;
        HKEY hKey = NULL;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
            RegQueryValueExW(hKey, value, NULL, NULL, (BYTE*)&dw, &cb);
            RegCloseKey(hKey);
        }
        return dw;
    };
    EXPECT_EQ(120u, read(L"ItemMngr.WindowSplitterLeft"));
    EXPECT_EQ(1u, read(L"ItemMngr.HistoryAllView"));
    EXPECT_EQ(1u, read(L"ItemMngr.ShowImage"));

    // Stored values are read whatever their type; thumbnails off shows names only.
    HKEY key = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &key, NULL));
    const DWORD splitter = 200, zero = 0;
    RegSetValueExW(key, L"ItemMngr.WindowSplitterLeft", 0, REG_BINARY, (const BYTE*)&splitter, 4);
    RegSetValueExW(key, L"ItemMngr.HistoryAllView", 0, REG_DWORD, (const BYTE*)&zero, 4);
    RegSetValueExW(key, L"ItemMngr.ShowImage", 0, REG_DWORD, (const BYTE*)&zero, 4);
    RegCloseKey(key);
    Start();
    EXPECT_EQ(1, imageSize());
    RECT rc = {};
    GetWindowRect(m_list, &rc);
    EXPECT_EQ(200, rc.right - rc.left);
    Command(kThumbnails);
    EXPECT_EQ(64, imageSize());
    Command(kThumbnails);
    EXPECT_EQ(1, imageSize());
    Command(kThumbnails);
    Stop();
    EXPECT_EQ(200u, read(L"ItemMngr.WindowSplitterLeft"));
    EXPECT_EQ(0u, read(L"ItemMngr.HistoryAllView"));
    EXPECT_EQ(1u, read(L"ItemMngr.ShowImage"));
    Start();
    EXPECT_EQ(64, imageSize());
}

TEST_F(ItemManagerTest, MenuCommandsChangeTheSettingsOfClosedWindows)
{
    CComPtr<IBrowserWnd> window = Closed(L"A");
    Closed(L"B");
    Select({ 0 });
    struct Row
    {
        UINT id;
        short zoom;
        BYTE alpha;
        bool topmost;
    } rows[] = {
        { 33150, 150, 255, false }, { 32810, 140, 255, false }, { 32811, 150, 255, false },
        { 34050, 150, 127, false }, { 34100, 150, 255, false }, { 34010, 150, 25, false },
        { 32802, 150, 25, true },   { 32802, 150, 25, false },  { 32999, 150, 25, false },
    };
    window->put_LayeredWindowAlpha(255);
    window->put_Option(BWOPT_WNDTOPMOST, VARIANT_FALSE);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        Command(row.id);
        short zoom = 0;
        BYTE alpha = 0;
        VARIANT_BOOL top = VARIANT_FALSE;
        window->get_Zoom(&zoom);
        window->get_LayeredWindowAlpha(&alpha);
        window->get_Option(BWOPT_WNDTOPMOST, &top);
        EXPECT_EQ(row.zoom, zoom);
        EXPECT_EQ(row.alpha, alpha);
        EXPECT_EQ(row.topmost, top == VARIANT_TRUE);
    }
    // The other window was not selected.
    CComPtr<IBrowserWnd> other;
    m_pivlet->QueryBrowserWindow(1, &other);
    short zoom = 0;
    other->get_Zoom(&zoom);
    EXPECT_EQ(100, zoom);
}

TEST_F(ItemManagerTest, TheContextMenuFollowsThePermissionsAndTheWindowsState)
{
    CComPtr<IBrowserWnd> closed = Closed(L"closed");
    Select({ 0 });
    std::vector<MenuItem> items = ContextMenu(0);
    ASSERT_FALSE(items.empty());
    // The placeholders took the browser control's items (ours when its menu library is missing).
    EXPECT_EQ(nullptr, FindItem(items, 32826));
    EXPECT_EQ(nullptr, FindItem(items, 32827));
    ASSERT_NE(nullptr, FindItem(items, 2292));
    ASSERT_NE(nullptr, FindItem(items, 6042));
    EXPECT_NE(L'#', FindItem(items, 2292)->text[0]);
    EXPECT_NE(nullptr, FindItem(items, kSaveSelected));
    EXPECT_NE(nullptr, FindItem(items, 32797));
    EXPECT_EQ(10, PopupPosition(items, 33100));
    EXPECT_EQ(11, PopupPosition(items, 34100));
    // A closed window: it can be opened, not closed; its page commands are greyed.
    EXPECT_FALSE(FindItem(items, kShow)->state & MFS_GRAYED);
    EXPECT_TRUE(FindItem(items, kHide)->state & MFS_GRAYED);
    for (UINT id : { 2292u, 6042u, 32801u })
        EXPECT_TRUE(FindItem(items, id)->state & MFS_GRAYED) << id;
    EXPECT_FALSE(FindItem(items, 32802)->state & MFS_CHECKED);

    struct Row
    {
        const char* what;
        BWPROPFLAG flag;
        UINT removed;
        int zoomAt;
        int opacityAt;
    } rows[] = {
        { "no address", BWPROPF_URL, kSaveSelected, 9, 10 },
        { "no zoom", BWPROPF_ZOOM, 0, -1, 10 },
        { "nothing", BWPROPF_ALL, 32797, -1, 9 },   // nothing includes the address and zoom
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        closed->put_Property(row.flag, VARIANT_FALSE);
        items = ContextMenu(0);
        if (row.removed != 0) {
            EXPECT_EQ(nullptr, FindItem(items, row.removed));
        }
        EXPECT_EQ(row.zoomAt, PopupPosition(items, 33100));
        EXPECT_EQ(row.opacityAt, PopupPosition(items, 34100));
        closed->put_Property(row.flag, VARIANT_TRUE);
    }

    // An open window on top: the control's own character sets, through its command target.
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> open = Opened(L"open", &fake);
    ASSERT_TRUE(fake != nullptr);
    fake->OfferCharsetMenu({ { 100, L"Western" }, { 101, L"Unicode" } });
    open->put_Option(BWOPT_WNDTOPMOST, VARIANT_TRUE);
    Select({ 1 });
    items = ContextMenu(1);
    ASSERT_FALSE(items.empty());
    EXPECT_TRUE(FindItem(items, kShow)->state & MFS_GRAYED);
    EXPECT_FALSE(FindItem(items, kHide)->state & MFS_GRAYED);
    ASSERT_NE(nullptr, FindItem(items, 2292));
    // The control was asked for its character sets on the window's own thread; the menu it made
    // hangs under the encoding item.
    EXPECT_TRUE(fake->m_log->Contains(L"IOleCommandTarget.Exec ShellDocView 27"));
    EXPECT_FALSE(FindItem(items, 2292)->state & MFS_GRAYED);
    EXPECT_TRUE(FindItem(items, 2292)->popup);
    EXPECT_EQ((std::vector<UINT>{ 100, 101 }), FindItem(items, 2292)->subIds);
    EXPECT_TRUE(FindItem(items, 32802)->state & MFS_CHECKED);
    // Two rows: only the encoding is greyed.
    Select({ 0, 1 });
    items = ContextMenu(1);
    EXPECT_TRUE(FindItem(items, 2292)->state & MFS_GRAYED);
    EXPECT_FALSE(FindItem(items, 6042)->state & MFS_GRAYED);
}

// Minutes typed past a day are a day, as in the property dialog: never a period that a timer
// cannot hold.
TEST_F(ItemManagerTest, TheAddBoxKeepsTheMinutesWithinADay)
{
    testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box& seen) -> int {
        if (seen.caption != L"Append URL")
            return IDCANCEL;
        SetDlgItemTextW(box, 208, L"http://item.test/");
        SetDlgItemTextW(box, 217, L"71583");
        return IDOK;
    });
    Command(kAdd);
    ULONG count = 0;
    m_pivlet->get_BrowserCount(&count);
    ASSERT_EQ(1u, count);
    CComPtr<IBrowserWnd> window;
    m_pivlet->QueryBrowserWindow(0, &window);
    ULONG seconds = 0;
    window->get_ReloadElapseSec(&seconds);
    EXPECT_EQ(1440u * 60, seconds);
}

TEST_F(ItemManagerTest, ASavedSelectionLoadsBackAsNewWindows)
{
    CComPtr<IBrowserWnd> a = Closed(L"A");
    Closed(L"B");
    CComPtr<IBrowserWnd> c = Closed(L"C");
    c->put_Zoom(150);
    const std::wstring path = m_folder / L"chosen.pvo";
    Select({ 0, 2 });
    {
        testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box& seen) -> int {
            EXPECT_EQ(L"Save Pivlet browser information", seen.caption);
            HWND name = GetDlgItem(box, 0x47c);   // the file name box
            if (name == NULL)
                name = GetDlgItem(box, 0x480);
            WCHAR text[64] = L"";
            GetWindowTextW(name, text, 64);
            EXPECT_STREQ(L"Corvana.pvo", text);
            SetWindowTextW(name, path.c_str());
            return IDOK;
        });
        Command(kSaveSelected);
        EXPECT_EQ(1u, answerer.Count());
    }
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
    // Enciphered: the file does not start as text.
    CComPtr<IBrowserWndCollection> read;
    ASSERT_EQ(S_OK, m_pivlet->ReadBrowserList(CComBSTR(path.c_str()), &read));
    long length = 0;
    read->get_length(&length);
    EXPECT_EQ(2, length);

    {
        testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box& seen) -> int {
            EXPECT_EQ(L"Load Pivlet browser information", seen.caption);
            HWND name = GetDlgItem(box, 0x47c);
            if (name == NULL)
                name = GetDlgItem(box, 0x480);
            SetWindowTextW(name, path.c_str());
            return IDOK;
        });
        Command(kLoad);
    }
    EXPECT_EQ((std::vector<std::wstring>{ L"A", L"B", L"C", L"A", L"C" }), WindowNames());
    EXPECT_EQ(WindowNames(), Rows());
    EXPECT_EQ(0, FloatingWindows());   // loaded closed
    std::set<std::wstring> ids;
    for (ULONG i = 0; i < 5; ++i) {
        CComPtr<IBrowserWnd> window;
        m_pivlet->QueryBrowserWindow(i, &window);
        GUID id = GUID_NULL;
        window->get_BrowserID(&id);
        WCHAR text[40] = L"";
        StringFromGUID2(id, text, 40);
        EXPECT_FALSE(IsEqualGUID(id, GUID_NULL));
        ids.insert(text);
    }
    EXPECT_EQ(5u, ids.size());
    CComPtr<IBrowserWnd> loaded;
    m_pivlet->QueryBrowserWindow(4, &loaded);
    short zoom = 0;
    loaded->get_Zoom(&zoom);
    EXPECT_EQ(150, zoom);

    // Nothing selected: no file is written.
    DeleteFileW(path.c_str());
    Select({});
    {
        testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box&) -> int {
            HWND name = GetDlgItem(box, 0x47c);
            if (name == NULL)
                name = GetDlgItem(box, 0x480);
            SetWindowTextW(name, path.c_str());
            return IDOK;
        });
        Command(kSaveSelected);
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
}

// A stop of the plugin that comes inside the delete box, or while a deleted window's thread ends,
// leaves the handler without the plugin: nothing more is deleted, and nothing is touched that the
// stop let go.
TEST_F(ItemManagerTest, AStopInsideTheDeleteBoxOrAWindowsEndEndsTheHandler)
{
    Closed(L"A");
    Closed(L"B");
    Select({ 0 });
    {
        InLoop stop([&] { Stop(); });
        testkit::DialogAnswerer answerer([&](HWND, const testkit::DialogAnswerer::Box& seen) -> int {
            if (seen.caption != L"Delete item")
                return 0;
            stop.Post();
            return stop.Ran() ? IDYES : 0;   // answered yes once the plugin has stopped
        });
        Command(kDelete);
        EXPECT_TRUE(stop.Ran());
        EXPECT_EQ(1u, answerer.Count());
    }
    EXPECT_FALSE(IsWindow(m_frame));
    // The list kept at the stop still has both windows.
    Start();
    EXPECT_EQ((std::vector<std::wstring>{ L"A", L"B" }), WindowNames());

    // The stop comes while the deleted window's thread ends.
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> opened = Opened(L"C", &fake);
    const HWND floating = WindowOf(opened);
    ASSERT_TRUE(floating != NULL);
    opened.Release();
    Select({ 2 });
    {
        InLoop stop([&] {
            SetEvent(g_ending.begun);
            Stop();
        });
        g_ending.begun = CreateEventW(NULL, TRUE, FALSE, NULL);
        g_ending.hwnd = floating;
        g_ending.code = &stop;
        g_ending.next = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(floating, GWLP_WNDPROC));
        ASSERT_NE(0, SetWindowLongPtrW(floating, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EndingProc)));
        testkit::DialogAnswerer answerer(IDYES);
        Command(kDelete);
        EXPECT_TRUE(stop.Ran());
        EXPECT_EQ(1u, answerer.Count());
        CloseHandle(g_ending.begun);
        g_ending = EndingHold();
    }
    EXPECT_EQ(0, FloatingWindows());
    Start();
    EXPECT_EQ((std::vector<std::wstring>{ L"A", L"B", L"C" }), WindowNames());
}

// A chosen list that cannot be written or read is told in a box with the plugin's caption.
TEST_F(ItemManagerTest, AListThatCannotBeSavedOrLoadedIsTold)
{
    Closed(L"A");
    Select({ 0 });
    // The target is held open without sharing: it cannot be replaced.
    const std::wstring path = m_folder / L"held.pvo";
    ASSERT_TRUE(m_folder.WriteFile(L"held.pvo", "old"));
    const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    {
        testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box& seen) -> int {
            HWND name = FileNameBox(box);
            if (seen.caption == L"Save Pivlet browser information" && name != NULL) {
                SetWindowTextW(name, path.c_str());
                return IDOK;
            }
            return seen.caption == L"Pivlet" ? IDOK : IDYES;   // replacing the file is confirmed
        });
        Command(kSaveSelected);
        const auto boxes = answerer.Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(L"Pivlet", boxes.back().caption);
        EXPECT_NE(std::wstring::npos, boxes.back().text.find(path)) << boxes.back().text.c_str();
    }
    CloseHandle(held);
    std::string kept;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, kept));
    EXPECT_EQ("old", kept);

    // A chosen file that gives no window is a load that failed, told with its reason: one with the
    // signature that does not load (another install's key, cut short), one held by another
    // program for the moment, one that holds no window.
    const std::string saved = [&] {
        const std::wstring list = m_folder / L"saved.pvo";
        EXPECT_EQ(S_OK, m_pivlet->SaveBrowserList(CComBSTR(list.c_str())));
        std::string bytes;
        EXPECT_TRUE(testkit::TempFolder::ReadFile(list, bytes));
        return bytes;
    }();
    ASSERT_GT(saved.size(), 16u);
    std::string otherKey = saved;
    otherKey[8] ^= 0x55;   // the first block deciphers to no text
    const struct { const wchar_t* name; std::string bytes; bool held; const wchar_t* reason; } rows[] = {
        { L"other.pvo", "no list", false, L"It holds no browser list that can be read here." },
        { L"otherkey.pvo", otherKey, false, L"It holds no browser list that can be read here." },
        { L"cut.pvo", saved.substr(0, saved.size() / 2), false, L"It holds no browser list that can be read here." },
        { L"held.pvo", saved, true, nullptr },
        { L"empty.xml", "<browserlist version=\"1.0\"/>", false, L"It holds no window." },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(m_folder.WriteFile(row.name, row.bytes));
        const std::wstring chosen = m_folder / row.name;
        const HANDLE holder = row.held ? CreateFileW(chosen.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL)
                                       : INVALID_HANDLE_VALUE;
        ASSERT_EQ(row.held, holder != INVALID_HANDLE_VALUE);
        testkit::DialogAnswerer answerer(LoadsTheFile(chosen));
        Command(kLoad);
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        const auto boxes = answerer.Boxes();
        ASSERT_EQ(2u, boxes.size());
        EXPECT_EQ(L"Pivlet", boxes[1].caption);
        EXPECT_EQ(0u, boxes[1].text.find(L"The browser list could not be loaded from " + chosen + L".\r\n"))
            << boxes[1].text.c_str();
        if (row.reason != nullptr) {
            EXPECT_NE(std::wstring::npos, boxes[1].text.find(row.reason)) << boxes[1].text.c_str();
        }
        // Never the reason of a file that is not there.
        wchar_t notFound[256] = L"";
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, ERROR_FILE_NOT_FOUND, 0,
                       notFound, 256, NULL);
        std::wstring notFoundText(notFound);
        while (!notFoundText.empty() && iswspace(notFoundText.back()))
            notFoundText.pop_back();
        if (!notFoundText.empty()) {
            EXPECT_EQ(std::wstring::npos, boxes[1].text.find(notFoundText)) << boxes[1].text.c_str();
        }
        EXPECT_EQ((std::vector<std::wstring>{ L"A" }), WindowNames());
    }
}

// The plugin takes 256 windows, each on a thread of its own. At that count Add and Load are
// disabled, and an Add or a clip that comes anyway is refused with the "Limit" box; a delete makes
// room again.
TEST_F(ItemManagerTest, AtTheLimitAddLoadAndClipsAreRefusedWithTheBox)
{
    // A shown list passes over all its rows at each window added: the first 255 come while the tab
    // window is away, and the list shows them all when it is made again, as after a switch of tabs.
    ASSERT_EQ(S_OK, m_tab->DestroyTabWindow());
    for (int i = 0; i < 255; ++i)
        Closed((L"W" + std::to_wstring(i)).c_str());
    ASSERT_NO_FATAL_FAILURE(ShowTab());
    ASSERT_TRUE(testkit::PumpUntil([&] { return Rows().size() == 255u; }, 20000));
    EXPECT_TRUE(ToolEnabled(kAdd));
    EXPECT_TRUE(ToolEnabled(kLoad));
    Closed(L"Last");
    ULONG count = 0;
    m_pivlet->get_BrowserCount(&count);
    ASSERT_EQ(256u, count);
    EXPECT_EQ(256u, Rows().size());
    EXPECT_FALSE(ToolEnabled(kAdd));
    EXPECT_FALSE(ToolEnabled(kLoad));
    VARIANT_BOOL can = VARIANT_TRUE;
    m_pivlet->get_CanAppendBrowserWindow(&can);
    EXPECT_EQ(VARIANT_FALSE, can);

    // A clip from the feed reader or the tab browser, the way they hand it over; the Add and Load
    // commands as a menu sends them.
    const struct { const char* what; std::function<void()> act; } attempts[] = {
        { "a clip", [&] {
              RECT clip = { 10, 20, 210, 170 };
              POINT at = { 40, 40 };
              CComQIPtr<IPivlet> pivlet(m_pivlet);
              EXPECT_EQ(S_FALSE, pivlet->AppendBrowserWindow(CComBSTR(L"http://item.test/"), 3600, &clip, &at, 800));
          } },
        { "Add", [&] { Command(kAdd); } },
        { "Load", [&] { Command(kLoad); } },
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        testkit::DialogAnswerer answerer(IDOK);
        attempt.act();
        const auto boxes = answerer.Boxes();
        ASSERT_EQ(1u, boxes.size());   // no address or file is asked for
        EXPECT_EQ(L"Limit", boxes[0].caption);
        EXPECT_EQ(L"It is not possible to register in Pivlet any further.", boxes[0].text);
        m_pivlet->get_BrowserCount(&count);
        EXPECT_EQ(256u, count);
        EXPECT_EQ(0, FloatingWindows());
    }

    {
        testkit::DialogAnswerer answerer(IDYES);
        Select({ 0 });
        Command(kDelete);
        EXPECT_EQ(1u, answerer.Count());
    }
    m_pivlet->get_BrowserCount(&count);
    EXPECT_EQ(255u, count);
    EXPECT_TRUE(ToolEnabled(kAdd));
    EXPECT_TRUE(ToolEnabled(kLoad));
}

// A chosen list with more windows than there is room for loads up to the limit, and the user is told
// how many of its windows were left out.
TEST_F(ItemManagerTest, AChosenListPastTheRoomLoadsUpToTheLimitAndTellsHowManyWereLeftOut)
{
    Closed(L"A");
    std::string many = "<browserlist>";
    for (int i = 0; i < 300; ++i)
        many += "<browser name=\"m" + std::to_string(i) + "\" url=\"http://m.test/\"><param name=\"Show\" "
                "value=\"false\"/></browser>";
    many += "</browserlist>";
    ASSERT_TRUE(m_folder.WriteFile(L"many.xml", many));
    const std::wstring chosen = m_folder / L"many.xml";
    // Hidden, as behind another tab: a shown list repaints at each of the 255 windows it gains.
    ShowWindow(m_frame, SW_HIDE);
    testkit::DialogAnswerer answerer(LoadsTheFile(chosen));
    Command(kLoad);
    const auto boxes = answerer.Boxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(L"Pivlet", boxes[1].caption);
    EXPECT_EQ(L"45 of the 300 windows in " + chosen + L" were not loaded: the floating browser takes at most 256 "
                                                       L"windows.",
              boxes[1].text);
    const std::vector<std::wstring> names = WindowNames();
    ASSERT_EQ(256u, names.size());
    EXPECT_EQ(L"A", names[0]);
    EXPECT_EQ(L"m0", names[1]);
    EXPECT_EQ(L"m254", names[255]);
    EXPECT_EQ(names, Rows());
    EXPECT_FALSE(ToolEnabled(kAdd));
    EXPECT_FALSE(ToolEnabled(kLoad));
}

// The plugin's list is written whole at the stop only within the size its reader takes: a chosen
// list loads only the windows that keep it so, and the user is told the size was the reason. Here the
// plugin holds a window of a large page text, and the chosen list three more: two of them fit.
TEST_F(ItemManagerTest, AChosenListLoadsOnlyTheWindowsThatKeepThePluginsListWithinItsSize)
{
    // About 4.35 MB a window in UTF-8: four of them pass 16 MB, three do not.
    const size_t kChars = 1450000;
    std::wstring page;
    page.reserve(kChars + kChars / 50 * 2);
    while (page.size() < kChars)
        page += std::wstring(48, L'\x3042') + L"\r\n";
    CComPtr<IBrowserWnd> own;
    ASSERT_EQ(S_OK, m_pivlet->CreateBrowserWindow(CComBSTR(L"own"), CComBSTR(L"http://own.test/"), &own));
    ASSERT_EQ(S_OK, own->put_Option(BWOPT_FIRSTWNDSHOW, VARIANT_FALSE));
    ASSERT_EQ(S_OK, own->put_HTMLSource(CComBSTR(page.c_str())));
    ASSERT_EQ(S_OK, m_pivlet->AppendBrowserWindow2(own));
    own.Release();
    std::string utf8(WideCharToMultiByte(CP_UTF8, 0, page.c_str(), (int)page.size(), NULL, 0, NULL, NULL), '\0');
    WideCharToMultiByte(CP_UTF8, 0, page.c_str(), (int)page.size(), &utf8[0], (int)utf8.size(), NULL, NULL);
    std::string list = "<browserlist>";
    for (int i = 0; i < 3; ++i)
        list += "<browser name=\"l" + std::to_string(i) + "\" url=\"http://l.test/\"><param name=\"Show\" "
                "value=\"false\"/><html><![CDATA[" + utf8 + "]]></html></browser>";
    list += "</browserlist>";
    ASSERT_TRUE(m_folder.WriteFile(L"large.xml", list));
    list.clear();
    const std::wstring chosen = m_folder / L"large.xml";
    std::vector<std::wstring> expected = WindowNames();
    expected.insert(expected.end(), { L"l0", L"l1" });
    {
        testkit::DialogAnswerer answerer(LoadsTheFile(chosen));
        Command(kLoad);
        const auto boxes = answerer.Boxes();
        ASSERT_EQ(2u, boxes.size());
        EXPECT_EQ(L"Pivlet", boxes[1].caption);
        EXPECT_EQ(L"1 of the 3 windows in " + chosen + L" were not loaded: with them the browser list would be "
                                                       L"larger than 16 MB, more than a browser list can hold.",
                  boxes[1].text);
        EXPECT_EQ(expected, WindowNames());
    }

    // A window added with an address (by hand, or a clip of another plugin) is refused the same way
    // when its address would not fit, and added when it does.
    RECT clip = { 0, 0, 100, 100 };
    POINT at = { 10, 10 };
    const std::wstring longAddress = L"http://long.test/" + std::wstring(4 * 1024 * 1024, L'a');
    testkit::DialogAnswerer told(IDOK);
    EXPECT_EQ(S_FALSE, m_pivlet->AppendBrowserWindow(CComBSTR(longAddress.c_str()), 0, &clip, &at, 800));
    ASSERT_EQ(1u, told.Count());
    EXPECT_EQ(L"The window was not added: with it the browser list would be larger than 16 MB, more than a browser "
              L"list can hold.",
              told.Boxes()[0].text);
    EXPECT_EQ(expected, WindowNames());
    EXPECT_EQ(S_OK, m_pivlet->AppendBrowserWindow(CComBSTR(L"http://short.test/"), 0, &clip, &at, 800));
    EXPECT_EQ(1u, told.Count());
    EXPECT_EQ(expected.size() + 1, WindowNames().size());
}

// The limit is named only when it was the reason: a chosen list of three windows, one of which shows
// its own page text and has no address, loads whole without a word; an entry that is no window (no
// address, no page text) is no window the list held, and is not counted as one left out.
TEST_F(ItemManagerTest, AChosenListLoadsItsWindowsWithoutNamingTheLimitWhenRoomWasNotTheReason)
{
    const std::string kHidden = "<param name=\"Show\" value=\"false\"/>";
    const struct { const char* what; const char* middle; std::vector<std::wstring> names; } rows[] = {
        { "a window of its own page", "<browser name=\"b\" url=\"\"><html><![CDATA[<p>b</p>]]></html>",
          { L"a", L"b", L"c" } },
        { "an entry that is no window", "<browser name=\"b\" url=\"\">", { L"a", L"c" } },
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string list = "<browserlist><browser name=\"a\" url=\"http://a.test/\">" + kHidden +
                                 "</browser>" + row.middle + kHidden + "</browser><browser name=\"c\" "
                                 "url=\"http://c.test/\">" + kHidden + "</browser></browserlist>";
        const std::wstring name = L"three" + std::to_wstring(++n) + L".xml";
        ASSERT_TRUE(m_folder.WriteFile(name, list));
        const std::wstring chosen = m_folder / name;
        std::vector<std::wstring> expected = WindowNames();
        expected.insert(expected.end(), row.names.begin(), row.names.end());
        testkit::DialogAnswerer answerer(LoadsTheFile(chosen));
        Command(kLoad);
        const auto boxes = answerer.Boxes();
        ASSERT_EQ(1u, boxes.size());   // the file dialog alone
        EXPECT_EQ(L"Load Pivlet browser information", boxes[0].caption);
        EXPECT_EQ(expected, WindowNames());
        EXPECT_EQ(expected, Rows());
    }
}

TEST_F(ItemManagerTest, ADroppedTextOnlyRaisesTheShellWindow)
{
    Closed(L"A");
    CComQIPtr<IDropTarget> target(m_pivlet);
    ASSERT_TRUE(target != NULL);
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 300, 200, NULL,
                                 NULL, NULL, NULL);
    SetForegroundWindow(other);
    ASSERT_TRUE(testkit::PumpUntil([&] { return GetForegroundWindow() == other; }, 20000));
    TextDataObject data("http://dropped.test/");
    POINTL pt = { 100, 100 };
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_LINK;
    EXPECT_EQ(S_OK, target->DragEnter(&data, 0, pt, &effect));
    EXPECT_EQ((DWORD)DROPEFFECT_LINK, effect);
    // A drop that offers no link is not read.
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(S_OK, target->Drop(&data, 0, pt, &effect));
    EXPECT_EQ(0, data.gets);
    testkit::PumpFor(300);
    EXPECT_EQ(other, GetForegroundWindow());
    effect = DROPEFFECT_COPY | DROPEFFECT_LINK;
    EXPECT_EQ(S_OK, target->Drop(&data, 0, pt, &effect));
    EXPECT_EQ(1, data.gets);
    EXPECT_TRUE(testkit::PumpUntil([&] { return GetForegroundWindow() == m_parent; }, 20000));
    EXPECT_EQ((std::vector<std::wstring>{ L"A" }), WindowNames());
    DestroyWindow(other);
}

TEST_F(ItemManagerTest, OnlyAReloadByTheTimerRaisesANotice)
{
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Opened(L"timed", &fake);
    ASSERT_TRUE(fake != nullptr);
    // Loaded by the user: no notice.
    SendMessageW(m_frame, WM_USER + 1, 0, (LPARAM)window.p);
    testkit::PumpPending();
    EXPECT_EQ(0, TopLevelWindows(L"PivletUpdateNotice"));
    // The reload timer fires: the finished load brings one notice.
    CComQIPtr<IOleWindow> ole(window);
    HWND hwnd = NULL;
    ole->GetWindow(&hwnd);
    fake->m_log->Clear();
    PostMessageW(hwnd, WM_TIMER, 0x2000, 0);
    EXPECT_TRUE(testkit::PumpUntil([&] { return TopLevelWindows(L"PivletUpdateNotice") == 1; }, 20000));
    BWREFRESH reason = BWREFRESH_USER;
    window->get_RefreshReason(&reason);
    EXPECT_EQ(BWREFRESH_AUTO, reason);
    // The tab closing closes the notices.
    Stop();
    EXPECT_EQ(0, TopLevelWindows(L"PivletUpdateNotice"));
}

TEST_F(ItemManagerTest, DoubleClicksAndTheShowAndHideCommandsOpenAndCloseTheSelectedWindows)
{
    CComPtr<IBrowserWnd> a = Closed(L"A");
    CComPtr<IBrowserWnd> b = Closed(L"B");
    auto visible = [](IBrowserWnd* window) {
        VARIANT_BOOL f = VARIANT_FALSE;
        window->get_WindowVisible(&f);
        return f == VARIANT_TRUE;
    };
    Notify(NM_DBLCLK, 0);
    EXPECT_TRUE(testkit::PumpUntil([&] { return visible(a); }, 20000));
    Notify(NM_DBLCLK, 0);
    EXPECT_TRUE(testkit::PumpUntil([&] { return !visible(a); }, 20000));
    Select({ 0, 1 });
    Command(kShow);
    EXPECT_TRUE(testkit::PumpUntil([&] { return visible(a) && visible(b); }, 20000));
    Select({ 1 });
    Command(kHide);
    EXPECT_TRUE(testkit::PumpUntil([&] { return !visible(b); }, 20000));
    EXPECT_TRUE(visible(a));
    // The rows stay whatever the windows do.
    EXPECT_EQ((std::vector<std::wstring>{ L"A", L"B" }), Rows());
}

namespace {

using testkit::WindowTree;

} // namespace

// The shell creates every tab window before its frame first shows: the item manager's list, tool
// bar and history follow that first paint, by a message of the window's own, and come out as
// those made at once, with a row for every window the plugin holds then, also one added in
// between. The tab's show makes them first; a window that goes before then never makes them.
TEST_F(ItemManagerTest, ForTheShellsFrameBeforeItShowsTheListFollowsItsFirstPaint)
{
    Closed(L"first");
    RECT rc = { 0, 0, 640, 440 };
    // The window made at once (the fixture's, with the shell's frame already shown) as the baseline.
    const std::vector<std::wstring> atOnce = WindowTree(m_frame);
    ASSERT_EQ(std::vector<std::wstring>({ L"first" }), Rows());
    ASSERT_EQ(S_OK, m_tab->DestroyTabWindow());
    testkit::PumpPending();

    HWND hidden = CreateWindowExW(0, L"STATIC", L"shell", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 20, 20, 700, 500,
                                  NULL, NULL, NULL, NULL);
    ASSERT_TRUE(hidden != NULL);
    FakeMainFrame frame;
    CComQIPtr<IObjectWithSite> withSite(m_object);
    ASSERT_TRUE(withSite != NULL);
    ASSERT_EQ(S_OK, withSite->SetSite(static_cast<ICorvanaMainFrame*>(&frame)));

    ASSERT_EQ(S_OK, m_tab->CreateTabWindow(hidden, &rc));
    m_tab->GetWindow(&m_frame);
    ASSERT_TRUE(IsWindow(m_frame));
    EXPECT_TRUE(ChildOfClass(m_frame, L"BrowserListBox") == NULL);
    Closed(L"second");
    EXPECT_TRUE(ChildOfClass(m_frame, L"BrowserListBox") == NULL) << "a window added meanwhile needs no list yet";
    testkit::PumpPending();
    m_list = ChildOfClass(m_frame, L"BrowserListBox");
    ASSERT_TRUE(m_list != NULL);
    EXPECT_EQ(std::vector<std::wstring>({ L"first", L"second" }), Rows());
    EXPECT_EQ(atOnce, WindowTree(m_frame));
    ASSERT_EQ(S_OK, m_tab->DestroyTabWindow());
    testkit::PumpPending();

    // The tab's show: the list first.
    ASSERT_EQ(S_OK, m_tab->CreateTabWindow(hidden, &rc));
    m_tab->GetWindow(&m_frame);
    ASSERT_TRUE(ChildOfClass(m_frame, L"BrowserListBox") == NULL);
    EXPECT_EQ(S_OK, m_tab->ShowDW(TRUE));
    m_list = ChildOfClass(m_frame, L"BrowserListBox");
    ASSERT_TRUE(m_list != NULL);
    EXPECT_EQ(std::vector<std::wstring>({ L"first", L"second" }), Rows());
    ASSERT_EQ(S_OK, m_tab->DestroyTabWindow());
    testkit::PumpPending();

    // Gone before its list: none is made, not even by the message still in the queue; the values
    // the user left stay as they were.
    ASSERT_EQ(S_OK, m_tab->CreateTabWindow(hidden, &rc));
    m_tab->GetWindow(&m_frame);
    const HWND gone = m_frame;
    ASSERT_EQ(S_OK, m_tab->DestroyTabWindow());
    testkit::PumpPending();
    EXPECT_FALSE(IsWindow(gone));

    for (HMENU menu : frame.menus)
        DestroyMenu(menu);
    withSite->SetSite(NULL);
    // The fixture's own window again, for its stop.
    ASSERT_EQ(S_OK, m_tab->CreateTabWindow(m_parent, &rc));
    m_tab->GetWindow(&m_frame);
    DestroyWindow(hidden);
}

// A message sent from another thread while the list is still to be made is served without it: its
// sender waits meanwhile, and the list's making serves this thread's messages and waits for its
// controls. The list follows from the window's own queue.
TEST_F(ItemManagerTest, AMessageFromAnotherThreadDoesNotMakeTheList)
{
    Closed(L"first");
    RECT rc = { 0, 0, 640, 440 };
    ASSERT_EQ(S_OK, m_tab->DestroyTabWindow());
    testkit::PumpPending();
    HWND hidden = CreateWindowExW(0, L"STATIC", L"shell", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 20, 20, 700, 500,
                                  NULL, NULL, NULL, NULL);
    ASSERT_TRUE(hidden != NULL);
    FakeMainFrame frame;
    CComQIPtr<IObjectWithSite> withSite(m_object);
    ASSERT_TRUE(withSite != NULL);
    ASSERT_EQ(S_OK, withSite->SetSite(static_cast<ICorvanaMainFrame*>(&frame)));
    ASSERT_EQ(S_OK, m_tab->CreateTabWindow(hidden, &rc));
    m_tab->GetWindow(&m_frame);
    ASSERT_TRUE(IsWindow(m_frame));
    ASSERT_TRUE(ChildOfClass(m_frame, L"BrowserListBox") == NULL);

    // Another thread sends a message and looks for the list as soon as it is answered. Only sent
    // messages are served here meanwhile: the window's own queue waits.
    const HWND target = m_frame;
    std::atomic<bool> done(false);
    std::atomic<bool> listWhenAnswered(true);
    std::thread sender([&] {
        SendMessageW(target, WM_NULL, 0, 0);
        listWhenAnswered = ChildOfClass(target, L"BrowserListBox") != NULL;
        done = true;
    });
    const DWORD start = GetTickCount();
    while (!done && GetTickCount() - start < testkit::Patient(20000)) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_SENDMESSAGE);
        MSG msg;
        PeekMessageW(&msg, NULL, WM_APP + 0x3FFF, WM_APP + 0x3FFF, PM_NOREMOVE);
    }
    const bool answered = done;
    // Never left waiting: the whole queue is served before the sender is joined.
    EXPECT_TRUE(testkit::PumpUntil([&] { return done.load(); }, 20000));
    sender.join();
    ASSERT_TRUE(answered);
    EXPECT_FALSE(listWhenAnswered.load());
    // The window's queue makes it.
    testkit::PumpPending();
    m_list = ChildOfClass(m_frame, L"BrowserListBox");
    ASSERT_TRUE(m_list != NULL);
    EXPECT_EQ(std::vector<std::wstring>({ L"first" }), Rows());
    // A message of this thread's own, with the list still to be made, makes it inside the message.
    ASSERT_EQ(S_OK, m_tab->DestroyTabWindow());
    testkit::PumpPending();
    ASSERT_EQ(S_OK, m_tab->CreateTabWindow(hidden, &rc));
    m_tab->GetWindow(&m_frame);
    ASSERT_TRUE(ChildOfClass(m_frame, L"BrowserListBox") == NULL);
    SendMessageW(m_frame, WM_NULL, 0, 0);
    EXPECT_TRUE(ChildOfClass(m_frame, L"BrowserListBox") != NULL);
    ASSERT_EQ(S_OK, m_tab->DestroyTabWindow());
    testkit::PumpPending();

    for (HMENU menu : frame.menus)
        DestroyMenu(menu);
    withSite->SetSite(NULL);
    // The fixture's own window again, for its stop.
    ASSERT_EQ(S_OK, m_tab->CreateTabWindow(m_parent, &rc));
    m_tab->GetWindow(&m_frame);
    DestroyWindow(hidden);
}
