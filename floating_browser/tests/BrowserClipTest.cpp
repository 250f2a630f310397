// The clip of a floating window over fake pages: the zoom and what it rescales, the tag tree of a
// point and the clip found again from it, the scroll position as the fallback, and the control
// fitted to the page.
#include <gtest/gtest.h>

#include "FakeBrowserHook.h"
#include "FakeCallLog.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"
#include "PivletTestSupport.h"
#include "TempFolder.h"

using namespace pivlettest;

namespace {

const UINT kFitControl = 0x1402;

HWND WindowOf(IBrowserWnd* window)
{
    CComQIPtr<IOleWindow> ole(window);
    HWND hwnd = NULL;
    if (ole)
        ole->GetWindow(&hwnd);
    return hwnd;
}

BOOL CALLBACK FindHost(HWND hwnd, LPARAM p)
{
    WCHAR cls[64];
    if (GetClassNameW(hwnd, cls, 64) && wcsncmp(cls, L"AtlAxWin", 8) == 0) {
        *reinterpret_cast<HWND*>(p) = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The control's host window, a direct child of the floating window.
HWND HostOf(HWND hwnd)
{
    HWND host = NULL;
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != NULL && host == NULL; child = GetWindow(child, GW_HWNDNEXT))
        FindHost(child, (LPARAM)&host);
    return host;
}

RECT HostRect(HWND hwnd)
{
    RECT rc = {};
    const HWND host = HostOf(hwnd);
    if (host != NULL) {
        GetWindowRect(host, &rc);
        MapWindowPoints(NULL, hwnd, (POINT*)&rc, 2);
    }
    return rc;
}

BOOL CALLBACK CountFloating(HWND hwnd, LPARAM p)
{
    WCHAR cls[32];
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId() && GetClassNameW(hwnd, cls, 32) && wcscmp(cls, L"PivletBW") == 0)
        ++*reinterpret_cast<int*>(p);
    return TRUE;
}

int FloatingWindows()
{
    int n = 0;
    EnumWindows(CountFloating, (LPARAM)&n);
    return n;
}

POINT ScrollPos(IBrowserWnd* window)
{
    POINT pt = { -1, -1 };
    window->get_ScrollPos(&pt);
    return pt;
}

// A page 1024 x 2000 seen through 300 x 200; a paragraph deep inside a div with an id.
const wchar_t kBody[] = L"<body><div fake-rect=\"0,0,1024,500\" fake-offset=\"0,0\">text<p>one</p>"
                        L"<div id=\"main\" fake-rect=\"10,100,500,400\" fake-offset=\"10,100\">"
                        L"<p fake-rect=\"10,300,500,350\" fake-offset=\"0,200\">x</p></div></div></body>";

class BrowserClipTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_module = Library();
        ASSERT_TRUE(m_module != NULL);
        ASSERT_TRUE(m_folder.WriteFile(L"Pivlet.pvb", "saved"));
        m_object = CreateObject(m_module, CLSID_CPivlet);
        m_plugin = m_object.p;
        m_pivlet = m_object.p;
        ASSERT_TRUE(m_plugin && m_pivlet);
        ASSERT_EQ(S_OK, m_plugin->Initialize(NULL, CComBSTR(m_folder.Path().c_str()), NULL));
        testkit::CFakeFixtures::Register(L"http://standards.test/",
                                         std::wstring(L"<!DOCTYPE html><html fake-scroll=\"0,0,1024,2000\" "
                                                      L"fake-client=\"0,0,300,200\">") + kBody + L"</html>");
        testkit::CFakeFixtures::Register(L"http://quirks.test/",
                                         std::wstring(L"<html>") +
                                             L"<body fake-scroll=\"0,0,1024,2000\" fake-client=\"0,0,300,200\">" +
                                             (kBody + 6) + L"</html>");
        testkit::CFakeFixtures::Register(L"http://flat.test/",
                                         L"<!DOCTYPE html><html fake-scroll=\"0,0,800,0\"><body><p>x</p></body></html>");
    }
    void TearDown() override
    {
        if (m_plugin)
            m_plugin->Uninitialize(VARIANT_FALSE);
        m_pivlet.Release();
        m_plugin.Release();
        m_object.Release();
        EXPECT_TRUE(testkit::PumpUntil([] { return FloatingWindows() == 0; }, 20000));
        testkit::PumpFor(100);
        typedef HRESULT(STDAPICALLTYPE * CanUnload)();
        CanUnload canUnload =
            reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(m_module, "DllCanUnloadNow")));
        EXPECT_TRUE(testkit::PumpUntil([&] { return canUnload() == S_OK; }, 20000));
        FreeLibrary(m_module);
    }
    // A window on the page, its control's page loaded.
    CComPtr<IBrowserWnd> Open(const wchar_t* url, testkit::CFakeWebBrowser** fake, RECT rc = { 100, 100, 400, 300 })
    {
        CComPtr<IBrowserWnd> window;
        m_pivlet->CreateBrowserWindow(CComBSTR(L""), CComBSTR(url), &window);
        if (!window)
            return window;
        window->put_InitWindowRect(rc);
        const size_t before = m_hook.Browsers().size();
        EXPECT_EQ(S_OK, window->Create());
        EXPECT_TRUE(testkit::PumpUntil([&] { return m_hook.Browsers().size() > before; }, 20000));
        *fake = m_hook.Last();
        EXPECT_TRUE(*fake != nullptr);
        if (*fake != nullptr)
            EXPECT_TRUE(testkit::PumpUntil([&] { return (*fake)->m_log->Contains(L"event:DocumentComplete"); }, 20000));
        return window;
    }

    testkit::CFakeBrowserHook m_hook;
    HMODULE m_module = NULL;
    testkit::TempFolder m_folder;
    CComPtr<IUnknown> m_object;
    CComQIPtr<ICorvanaPlugin> m_plugin;
    CComQIPtr<IPivlet2> m_pivlet;
};

} // namespace

TEST_F(BrowserClipTest, ZoomRescalesAStandardsClipAndTheWindowAndRefusesWhatIsOutOfRange)
{
    const struct { const wchar_t* url; POINT zoomed; } pages[] = {
        { L"http://standards.test/", { 300, 150 } },
        { L"http://quirks.test/", { 200, 100 } },
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.url);
        testkit::CFakeWebBrowser* fake = nullptr;
        CComPtr<IBrowserWnd> window = Open(page.url, &fake);
        ASSERT_TRUE(window && fake);
        const HWND hwnd = WindowOf(window);
        RECT before;
        GetWindowRect(hwnd, &before);
        POINT pt = { 200, 100 };
        ASSERT_EQ(S_OK, window->put_ScrollPos(pt));
        ASSERT_EQ(S_OK, window->put_Zoom(150));
        short zoom = 0;
        window->get_Zoom(&zoom);
        EXPECT_EQ(150, zoom);
        EXPECT_EQ(page.zoomed.x, ScrollPos(window).x);
        EXPECT_EQ(page.zoomed.y, ScrollPos(window).y);
        EXPECT_TRUE(fake->m_log->Contains(L"IHTMLStyle3.put_zoom BODY 150%"));
        // The window grows with the page.
        RECT after;
        GetWindowRect(hwnd, &after);
        EXPECT_EQ(before.left, after.left);
        EXPECT_EQ((before.right - before.left) * 150 / 100, after.right - after.left);
        EXPECT_EQ((before.bottom - before.top) * 150 / 100, after.bottom - after.top);
        // Refused values leave everything and apply the current zoom again.
        for (short refused : { (short)5, (short)9, (short)201, (short)250 }) {
            const size_t writes = fake->m_log->Matching(L"IHTMLStyle3.put_zoom").size();
            EXPECT_EQ(S_OK, window->put_Zoom(refused));
            window->get_Zoom(&zoom);
            EXPECT_EQ(150, zoom) << refused;
            EXPECT_EQ(page.zoomed.x, ScrollPos(window).x);
            EXPECT_EQ(writes + 1, fake->m_log->Matching(L"IHTMLStyle3.put_zoom").size());
            EXPECT_EQ(L"IHTMLStyle3.put_zoom BODY 150%", fake->m_log->Matching(L"IHTMLStyle3.put_zoom").back());
        }
        RECT unchanged;
        GetWindowRect(hwnd, &unchanged);
        EXPECT_TRUE(EqualRect(&after, &unchanged));
        // The limits themselves are taken; without ZoomSyncWnd the window keeps its size.
        window->put_Option(BWOPT_ZOOMSYNCWND, VARIANT_FALSE);
        for (short accepted : { (short)10, (short)200 }) {
            EXPECT_EQ(S_OK, window->put_Zoom(accepted));
            window->get_Zoom(&zoom);
            EXPECT_EQ(accepted, zoom);
        }
        GetWindowRect(hwnd, &unchanged);
        EXPECT_TRUE(EqualRect(&after, &unchanged));
        window->Destroy();
    }
}

TEST_F(BrowserClipTest, TheTagTreeOfAPointFindsTheClipAgain)
{
    CComPtr<IBrowserWnd> closed;
    m_pivlet->CreateBrowserWindow(CComBSTR(L""), CComBSTR(L"http://standards.test/"), &closed);
    CComBSTR tree;
    POINT at = { 20, 320 };
    EXPECT_EQ(E_HANDLE, closed->GetPositionTagTree(at, &tree));
    EXPECT_EQ(E_INVALIDARG, closed->SetScrollIntoTagTree(NULL, VARIANT_TRUE));

    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(L"http://standards.test/", &fake);
    ASSERT_TRUE(window && fake);
    const HWND hwnd = WindowOf(window);
    // Without the root; text nodes are not counted; the id is part of its element's component.
    ASSERT_EQ(S_OK, window->GetPositionTagTree(at, &tree));
    EXPECT_STREQ(L"BODY,1/DIV,0/DIV,1,main/P,0/", tree);
    tree.Empty();
    POINT nowhere = { 2000, 3000 };
    EXPECT_EQ(S_OK, window->GetPositionTagTree(nowhere, &tree));
    EXPECT_EQ(0u, tree.Length());

    // The paragraph's offset is the clip: the document scrolls there, the control stays put.
    const struct { const wchar_t* tree; bool found; } paths[] = {
        { L"BODY,1/DIV,0/DIV,1,main/P,0/", true },
        { L"HTML,0/BODY,1/DIV,0/DIV,1,other/P,0/", true },   // the id plays no part
        { L"DIV,0/DIV,1/P,0", true },
        { L"BODY,1/DIV,0/DIV,1,main/SPAN,0/", false },        // another tag
        { L"BODY,1/DIV,0/DIV,2,main/P,0/", false },           // another place
        { L"BODY,1/DIV,0/DIV,1,main/P,7/", false },           // past the last child
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.tree);
        POINT start = { 0, 40 };
        window->put_ScrollPos(start);
        ASSERT_EQ(S_OK, window->SetScrollIntoTagTree(CComBSTR(path.tree), VARIANT_TRUE));
        const POINT pos = ScrollPos(window);
        EXPECT_EQ(path.found ? 10 : 0, pos.x);
        EXPECT_EQ(path.found ? 300 : 40, pos.y);
        EXPECT_EQ(path.found ? L"IHTMLElement2.put_scrollTop HTML 300" : L"IHTMLElement2.put_scrollTop HTML 40",
                  fake->m_log->Matching(L"IHTMLElement2.put_scrollTop").back());
        // The page's load restores the clip the same way: a lost element falls back on ScrollPos.
        POINT other = { 0, 60 };
        {
            // Stored without moving anything, then the load comes.
            window->SetScrollIntoTagTree(CComBSTR(path.tree), VARIANT_FALSE);
        }
        window->put_ScrollPos(other);
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(4097, 1), 0);
        EXPECT_EQ(path.found ? L"IHTMLElement2.put_scrollTop HTML 300" : L"IHTMLElement2.put_scrollTop HTML 60",
                  fake->m_log->Matching(L"IHTMLElement2.put_scrollTop").back());
    }
    // A clip below the page's end: the document scrolls as far as it can, the control moves the rest.
    POINT deep = { 0, 1900 };
    window->SetScrollIntoTagTree(CComBSTR(L""), VARIANT_FALSE);
    window->put_ScrollPos(deep);
    EXPECT_EQ(L"IHTMLElement2.put_scrollTop HTML 1900", fake->m_log->Matching(L"IHTMLElement2.put_scrollTop").back());
    EXPECT_EQ(-100, HostRect(hwnd).top);
    window->Destroy();
}

TEST_F(BrowserClipTest, TheControlIsFittedToThePage)
{
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IBrowserWnd> window = Open(L"http://standards.test/", &fake);
    ASSERT_TRUE(window && fake);
    HWND hwnd = WindowOf(window);
    window->put_InternalWidth(900);   // fits the control
    RECT rc = HostRect(hwnd);
    const int full = GetSystemMetrics(SM_CYFULLSCREEN);
    EXPECT_EQ(900, rc.right - rc.left);
    EXPECT_EQ(2000 < full ? 2000 : full, rc.bottom - rc.top);
    window->Destroy();

    // A page that reports no height: the clip's top plus the window's height.
    window = Open(L"http://flat.test/", &fake);
    ASSERT_TRUE(window && fake);
    hwnd = WindowOf(window);
    POINT pt = { 0, 30 };
    window->put_ScrollPos(pt);
    SendMessageW(hwnd, kFitControl, 0, 0);
    RECT client;
    GetClientRect(hwnd, &client);
    rc = HostRect(hwnd);
    EXPECT_EQ(1024, rc.right - rc.left);
    EXPECT_EQ(30 + client.bottom, rc.bottom - rc.top);
    window->Destroy();
}
