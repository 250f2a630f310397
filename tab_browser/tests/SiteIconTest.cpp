// Site icons with the fake control's pages and real downloads from the loopback server into Wine's
// URL cache: the cache functions and their failures, the declared icon, the last of two links, no
// link, the "../favicon.ico" chain up to the root, a cached icon not fetched again, and addresses
// that are not web addresses.
#include "TabModelFixture.h"

#include <objbase.h>

#include <algorithm>

#include "LoopbackHttpServer.h"
#include "SiteIcon.h"
#include "UrlCache.h"

using namespace tabtest;

namespace {

// A 16x16 32-bit icon file.
std::string IconBytes()
{
    std::string bytes;
    auto put16 = [&](unsigned v) { bytes += (char)(v & 0xFF); bytes += (char)(v >> 8); };
    auto put32 = [&](unsigned v) { put16(v & 0xFFFF); put16(v >> 16); };
    const unsigned imageSize = 40 + 16 * 16 * 4 + 16 * 4;
    put16(0); put16(1); put16(1);
    bytes += (char)16; bytes += (char)16; bytes += (char)0; bytes += (char)0;
    put16(1); put16(32); put32(imageSize); put32(22);
    put32(40); put32(16); put32(32); put16(1); put16(32);
    for (int i = 0; i < 6; ++i)
        put32(0);
    for (int i = 0; i < 16 * 16; ++i)
        put32(0xFF3060C0);
    bytes += std::string(16 * 4, '\0');
    return bytes;
}

// A fresh path segment: Wine's URL cache outlives the test program.
std::string Token()
{
    GUID id;
    ::CoCreateGuid(&id);
    char text[40];
    sprintf(text, "t%08lx%04x", (unsigned long)id.Data1, id.Data2);
    return text;
}

// The site icon (the window's own GetIcon is another).
HICON SiteIcon(CBrowserWnd* tab) { return static_cast<const CSiteIcon*>(tab)->GetIcon(); }

BOOL WINAPI FailingWrite(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED)
{
    *written = 0;
    return FALSE;
}

BOOL WINAPI ShortWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED)
{
    return ::WriteFile(file, data, size / 2, written, NULL);
}

// Counts the icon loader's completions a tab's window has handled while the tab's icon address was
// a given one (the address that load was for), and the markers posted behind them.
struct IconLoadWatch {
    HWND window = NULL;
    WNDPROC proc = NULL;
    CBrowserWnd* tab = nullptr;
    std::wstring address;
    int handledForAddress = 0;
    int markers = 0;
};
const UINT kIconLoadMarker = WM_APP + 0x31;
IconLoadWatch g_iconLoads;

LRESULT CALLBACK IconLoadWatchProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == kIconLoadMarker) {
        ++g_iconLoads.markers;
        return 0;
    }
    const bool completion = uMsg == WM_COMMAND && LOWORD(wParam) == 0x1000 && HIWORD(wParam) == 4;
    bool forAddress = false;
    if (completion) {
        CString url;
        g_iconLoads.tab->GetIconUrl(&url);
        forAddress = g_iconLoads.address == (LPCWSTR)url;
    }
    const LRESULT result = ::CallWindowProcW(g_iconLoads.proc, hWnd, uMsg, wParam, lParam);
    if (forAddress)
        ++g_iconLoads.handledForAddress;
    return result;
}

class SiteIconTest : public TabModelTest
{
protected:
    void SetUp() override
    {
        TabModelTest::SetUp();
        ASSERT_TRUE(server.IsListening());
        token = Token();
    }
    // The address of a path under this test's own folder on the server.
    std::wstring At(const std::string& path) { return server.Url("/" + token + path); }
    std::string PathOf(const std::string& path) { return "/" + token + path; }
    // With a watched address, the tab's icon loads are watched before this thread serves a message:
    // their completions come as messages.
    CBrowserWnd* OpenPage(const std::string& path, const std::wstring& head, const std::wstring& watched = L"")
    {
        const std::wstring url = At(path);
        testkit::CFakeFixtures::Register(url, L"<html><head><title>Icon page</title>" + head + L"</head><body>x</body></html>");
        const int index = container.InsertTab((UINT)-1, url.c_str(), &GUID_NULL);
        if (!watched.empty())
            WatchIconLoads(container.GetBrowser(index), watched);
        container.SelectTab(index);
        CBrowserWnd* tab = container.GetBrowser(index);
        EXPECT_TRUE(WaitLoaded(Fake(tab), url));
        return tab;
    }
    static std::wstring IconUrl(CBrowserWnd* tab)
    {
        CString url;
        tab->GetIconUrl(&url);
        return (LPCWSTR)url;
    }
    bool WaitIcon(CBrowserWnd* tab)
    {
        return testkit::PumpUntil([&] {
            HICON icon = SiteIcon(tab);
            if (icon != NULL)
                ::DestroyIcon(icon);
            return icon != NULL;
        }, 20000);
    }

    void TearDown() override
    {
        UnwatchIconLoads();
        TabModelTest::TearDown();
    }
    void WatchIconLoads(CBrowserWnd* tab, const std::wstring& address)
    {
        g_iconLoads = IconLoadWatch();
        g_iconLoads.window = tab->m_hWnd;
        g_iconLoads.tab = tab;
        g_iconLoads.address = address;
        g_iconLoads.proc = (WNDPROC)::SetWindowLongPtrW(tab->m_hWnd, GWLP_WNDPROC, (LONG_PTR)IconLoadWatchProc);
    }
    // Posted behind what the tab's window has been sent: once handled, so is all that came before.
    bool PumpPastIconLoadMarker()
    {
        const int seen = g_iconLoads.markers;
        ::PostMessageW(g_iconLoads.window, kIconLoadMarker, 0, 0);
        return testkit::PumpUntil([&] { return g_iconLoads.markers > seen; }, 5000);
    }
    void UnwatchIconLoads()
    {
        if (g_iconLoads.proc != NULL && ::IsWindow(g_iconLoads.window))
            ::SetWindowLongPtrW(g_iconLoads.window, GWLP_WNDPROC, (LONG_PTR)g_iconLoads.proc);
        g_iconLoads = IconLoadWatch();
    }

    testkit::LoopbackHttpServer server;
    std::string token;
};

} // namespace

TEST(UrlCacheTest, EntriesAreStoredWithTheirBytesAndExpiry)
{
    const std::string token = Token();
    const std::wstring base = L"http://cache.test/" + std::wstring(token.begin(), token.end());
    const std::string body = "icon bytes";
    EXPECT_FALSE(StoreUrlCacheEntry(NULL, body.data(), (DWORD)body.size(), 0, 0, 0));
    EXPECT_FALSE(StoreUrlCacheEntry((base + L"/a.ico").c_str(), NULL, 4, 0, 0, 0));
    EXPECT_FALSE(StoreUrlCacheEntry((base + L"/a.ico").c_str(), body.data(), 0, 0, 0, 0));
    EXPECT_FALSE(IsUrlCached((base + L"/a.ico").c_str(), FALSE));
    EXPECT_FALSE(IsUrlCached(NULL, FALSE));
    INTERNET_CACHE_ENTRY_INFOW* info = nullptr;
    EXPECT_FALSE(QueryUrlCacheEntry((base + L"/a.ico").c_str(), &info));
    EXPECT_FALSE(QueryUrlCacheEntry(NULL, &info));

    ASSERT_TRUE(StoreUrlCacheEntry((base + L"/a.ico").c_str(), body.data(), (DWORD)body.size(), 0, 0, 0));
    ASSERT_TRUE(StoreUrlCacheEntry((base + L"/b.ico").c_str(), body.data(), (DWORD)body.size(), 0, 0, 3600));
    EXPECT_TRUE(IsUrlCached((base + L"/a.ico").c_str(), FALSE));
    // Lifetime 0: expired at once (the cache keeps its times coarsely), and still there.
    EXPECT_TRUE(testkit::PumpUntil([&] { return !IsUrlCached((base + L"/a.ico").c_str(), TRUE); }, 10000));
    EXPECT_TRUE(IsUrlCached((base + L"/a.ico").c_str(), FALSE));
    EXPECT_TRUE(IsUrlCached((base + L"/b.ico").c_str(), TRUE));

    ASSERT_TRUE(QueryUrlCacheEntry((base + L"/a.ico").c_str(), &info));
    std::string stored;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(info->lpszLocalFileName, stored));
    EXPECT_EQ(body, stored);
    EXPECT_EQ(0, ::lstrcmpiW(::PathFindExtensionW(info->lpszLocalFileName), L".ico"));
    FreeUrlCacheEntry(info);

    // A write that fails or stops short leaves no entry behind.
    for (UrlCacheWriteFileFn write : { &FailingWrite, &ShortWrite }) {
        const std::wstring url = base + (write == &FailingWrite ? L"/failed.ico" : L"/short.ico");
        g_pfnUrlCacheWriteFile = write;
        EXPECT_FALSE(StoreUrlCacheEntry(url.c_str(), body.data(), (DWORD)body.size(), 0, 0, 3600));
        g_pfnUrlCacheWriteFile = ::WriteFile;
        EXPECT_FALSE(IsUrlCached(url.c_str(), FALSE));
        EXPECT_FALSE(QueryUrlCacheEntry(url.c_str(), &info));
    }
}

TEST(UrlCacheTest, TheExtensionComesFromThePathAndOnlyWhenPlain)
{
    struct Case { const wchar_t* url; const wchar_t* extension; };
    const Case cases[] = {
        { L"http://h.test/a/icon.ico", L"ico" },
        { L"http://h.test/icon.PNG?size=16", L"PNG" },
        { L"http://h.test/icon.ico?x=y.exe", L"ico" },
        { L"http://h.test/icon.ico#part.bat", L"ico" },
        { L"http://h.test/icon?name=a.exe", L"" },
        { L"http://h.test/dir.v1/icon", L"" },
        { L"http://h.test/icon.", L"" },
        { L"http://h.test/icon.i$o", L"" },
        { L"http://h.test/icon.ico\\..\\..\\x", L"" },
        { L"http://h.test/icon.verylongext", L"" },
        { L"http://h.test", L"" },
        { L"http://h.test.com", L"" },
        { L"", L"" },
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.extension, UrlCacheExtension(c.url)) << std::string(c.url, c.url + wcslen(c.url));
}

TEST_F(SiteIconTest, TheDeclaredIconIsDownloadedCachedAndShown)
{
    server.Route(PathOf("/p/icon.ico"), testkit::HttpResponse::Text(200, IconBytes()));
    CBrowserWnd* tab = OpenPage("/p/page.html", L"<link rel=\"Shortcut Icon\" href=\"icon.ico\">");
    EXPECT_EQ(At("/p/icon.ico"), IconUrl(tab));
    ASSERT_TRUE(WaitIcon(tab));
    const size_t fetched = server.RequestCount(PathOf("/p/icon.ico"));
    EXPECT_GE(fetched, 1u);
    EXPECT_TRUE(IsUrlCached(At("/p/icon.ico").c_str(), FALSE));

    // Found in the cache from then on, expired as it is: a second page does not fetch it.
    CBrowserWnd* again = OpenPage("/p/other.html", L"<link rel=\"SHORTCUT ICON\" href=\"/" +
                                                       std::wstring(token.begin(), token.end()) + L"/p/icon.ico\">");
    ASSERT_TRUE(WaitIcon(again));
    testkit::PumpFor(300);
    EXPECT_EQ(fetched, server.RequestCount(PathOf("/p/icon.ico")));
}

TEST_F(SiteIconTest, TheLastOfTwoLinksWinsAndAPageWithoutLinkFetchesNothing)
{
    server.Route(PathOf("/first.ico"), testkit::HttpResponse::Text(200, IconBytes()));
    server.Route(PathOf("/second.ico"), testkit::HttpResponse::Text(200, IconBytes()));
    CBrowserWnd* tab = OpenPage("/two.html", L"<link rel=\"shortcut icon\" href=\"first.ico\">"
                                             L"<link rel=\"icon\" href=\"other.ico\">"
                                             L"<link rel=\"shortcut icon\" href=\"second.ico\">");
    EXPECT_EQ(At("/second.ico"), IconUrl(tab));
    ASSERT_TRUE(WaitIcon(tab));
    EXPECT_TRUE(IsUrlCached(At("/second.ico").c_str(), FALSE));
    EXPECT_EQ(0u, server.RequestCount(PathOf("/other.ico")));

    const size_t before = server.RequestCount();
    CBrowserWnd* plain = OpenPage("/none.html", L"<link rel=\"icon\" href=\"only-icon.ico\">");
    testkit::PumpFor(500);
    EXPECT_EQ(L"", IconUrl(plain));
    // The page without a link asks for nothing. The first page's icons may still reach the server
    // while this one loads: its download of the icon it kept may ask again, and the download its
    // first link started, given up for the second, may arrive late on a busy machine.
    const std::vector<testkit::HttpRequestRecord> requests = server.Requests();
    for (size_t i = before; i < requests.size(); ++i)
        EXPECT_TRUE(requests[i].path == PathOf("/second.ico") || requests[i].path == PathOf("/first.ico"))
            << requests[i].path << " asked for while the plain page loaded";
    HICON icon = SiteIcon(plain);
    EXPECT_TRUE(icon == NULL);
}

TEST_F(SiteIconTest, AMissingIconTriesFaviconOneFolderUpAtATimeUpToTheRoot)
{
    CBrowserWnd* tab = OpenPage("/a/b/page.html", L"<link rel=\"SHORTCUT ICON\" href=\"x.ico\">",
                                server.Url("/favicon.ico"));
    const std::vector<std::string> chain = { PathOf("/a/b/x.ico"), PathOf("/a/favicon.ico"), PathOf("/favicon.ico"),
                                             "/favicon.ico" };
    // Each step of the chain comes back to this thread as a message: it is pumped until the root's
    // failure has been handled, where the chain must end.
    ASSERT_TRUE(testkit::PumpUntil([&] { return g_iconLoads.handledForAddress > 0; }, 30000));
    // Then a while for a step the root would wrongly start.
    testkit::PumpFor(1000);
    // Each address of the chain in turn, and nothing else (a page's later downloads may start the
    // chain again from its first address): never an address beyond the root.
    std::vector<std::string> firsts;
    const std::vector<testkit::HttpRequestRecord> requests = server.Requests();
    for (const testkit::HttpRequestRecord& request : requests)
        if (std::find(firsts.begin(), firsts.end(), request.path) == firsts.end())
            firsts.push_back(request.path);
    EXPECT_EQ(chain, firsts);
    for (const testkit::HttpRequestRecord& request : requests)
        EXPECT_NE(chain.end(), std::find(chain.begin(), chain.end(), request.path)) << request.path;
    EXPECT_EQ(server.Url("/favicon.ico"), IconUrl(tab));
    HICON icon = SiteIcon(tab);
    EXPECT_TRUE(icon == NULL);
}

TEST_F(SiteIconTest, AnIconAlreadyCachedIsShownWithoutADownload)
{
    const std::string bytes = IconBytes();
    ASSERT_TRUE(StoreUrlCacheEntry(At("/cached.ico").c_str(), bytes.data(), (DWORD)bytes.size(), 0, 0, 0));
    CBrowserWnd* tab = OpenPage("/cached.html", L"<link rel=\"shortcut icon\" href=\"cached.ico\">");
    ASSERT_TRUE(WaitIcon(tab));
    testkit::PumpFor(300);
    EXPECT_EQ(0u, server.RequestCount());
}

TEST_F(SiteIconTest, OnlyWebAddressesAreFetchedOrRead)
{
    struct Case { const wchar_t* url; bool web; };
    const Case cases[] = {
        { L"http://h.test/i.ico", true }, { L"HTTPS://h.test/i.ico", true }, { L"file:///c:/windows/win.ini", false },
        { L"\\\\server\\share\\i.ico", false }, { L"ftp://h.test/i.ico", false }, { L"c:\\i.ico", false },
        { L"javascript:alert(1)", false }, { L"httpx://h.test/", false }, { L"", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.web, CSiteIcon::IsWebAddress(c.url)) << std::string(c.url, c.url + wcslen(c.url));

    // A page that declares a local or share file as its icon: nothing is fetched and no icon read.
    const std::wstring local = std::wstring(L"file:///") + folder.Path() + L"\\local.ico";
    ASSERT_TRUE(folder.WriteFile(L"local.ico", IconBytes()));
    CBrowserWnd* tab = OpenPage("/local.html", L"<link rel=\"shortcut icon\" href=\"" + local + L"\">");
    testkit::PumpFor(500);
    EXPECT_EQ(0u, server.RequestCount());
    HICON icon = SiteIcon(tab);
    EXPECT_TRUE(icon == NULL);
    tab->SetIconUrl((folder.Path() + L"\\local.ico").c_str());
    icon = SiteIcon(tab);
    EXPECT_TRUE(icon == NULL);
}

TEST_F(SiteIconTest, AnIconThatCannotBeStoredIsFetchedOnceAndAHugeOneNotKept)
{
    // The cache refuses every write: the icon comes, is not kept, and the tab does not ask for it
    // again and again.
    server.Route(PathOf("/s/icon.ico"), testkit::HttpResponse::Text(200, IconBytes()));
    g_pfnUrlCacheWriteFile = &FailingWrite;
    CBrowserWnd* tab = OpenPage("/s/page.html", L"<link rel=\"shortcut icon\" href=\"icon.ico\">", At("/s/icon.ico"));
    // The icon came and its store failed; what that made the window post is handled behind a marker,
    // then a while for a fetch it would wrongly start again.
    const bool fetched = testkit::PumpUntil([&] { return g_iconLoads.handledForAddress > 0; }, 20000);
    EXPECT_TRUE(PumpPastIconLoadMarker());
    testkit::PumpFor(500);
    g_pfnUrlCacheWriteFile = ::WriteFile;
    ASSERT_TRUE(fetched);
    EXPECT_EQ(1u, server.RequestCount(PathOf("/s/icon.ico")));
    EXPECT_FALSE(IsUrlCached(At("/s/icon.ico").c_str(), FALSE));
    HICON icon = SiteIcon(tab);
    EXPECT_TRUE(icon == NULL);

    // An "icon" of 2 MB is no icon: not kept; the tab goes on with the fallbacks as for a failure.
    testkit::HttpResponse huge;
    huge.generatedBytes = 2 * 1024 * 1024;
    server.Route(PathOf("/h/big.ico"), huge);
    OpenPage("/h/page.html", L"<link rel=\"shortcut icon\" href=\"big.ico\">");
    ASSERT_TRUE(testkit::PumpUntil([&] { return server.RequestCount(PathOf("/favicon.ico")) > 0; }, 30000));
    EXPECT_FALSE(IsUrlCached(At("/h/big.ico").c_str(), FALSE));
}
