// The site information view on the test kit's browser control: the page it writes for a site and
// for none, rebuilding only for its own site, and the navigation filter that keeps every link out.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlhost.h>

#include <string>

#include "FakeBrowserHook.h"
#include "FakeCallLog.h"
#include "FakeWebBrowser.h"
#include "InfoWindow.h"
#include "ItemListTestKit.h"
#include "MessagePump.h"
#include "PluginResources.h"
#include "TempFolder.h"

using namespace itemlists;

namespace {

std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    testkit::TempFolder::ReadFile(path, bytes);
    return bytes;
}

class InfoView : public testing::Test
{
protected:
    InfoView() : frame(temp.Path()) { frame.tempFolder = temp.Path(); }
    void SetUp() override
    {
        // COM has to be up before the ActiveX host class is registered and the control is created.
        // A fatal failure here skips the test body, but TearDown still runs, which is why it asks
        // whether the view has a window.
        CoInitialize(NULL);
        ASSERT_TRUE(AtlAxWinInit());
        host.SetWindowPos(NULL, 0, 0, 500, 400, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        site.SetLink(L"http://site.test/");
        site.SetDescription(L"About <b>the</b> site");
        site.SetRegistDate(CTime(2024, 1, 2, 3, 4, 5));
        site.SetReleaseDate(CTime(2025, 6, 7, 8, 9, 10));
        site.SetAllCount(12);
        site.SetUnreadCount(3);
    }
    void TearDown() override
    {
        // The view goes before its parent, messages left by both windows are run next, and COM is
        // closed last, since the hosted control and whatever those messages release need it.
        if (view.IsWindow())
            view.DestroyWindow();
        host.DestroyWindow();
        testkit::PumpPending();
        CoUninitialize();
    }
    // The frame is set before the window exists, so the view has it from its first message on. The
    // result is the fake control the hook recorded last, or null when creation failed, so callers
    // check it before using it.
    testkit::CFakeWebBrowser* Open()
    {
        view.SetFrame(&frame);
        view.Create(host, CRect(0, 0, 480, 380), NULL, WS_CHILD | WS_VISIBLE);
        return view.IsWindow() ? hook.Last() : nullptr;
    }
    std::wstring PagePath() const { return temp.Path() + L"\\infotemp.html"; }
    std::string Page() const { return ReadBytes(PagePath()); }
    size_t Navigations(testkit::CFakeWebBrowser* fake) const
    {
        return fake->m_log->Matching(L"IWebBrowser2.Navigate2 " + PagePath()).size();
    }

    PluginResources resources;
    testkit::CFakeBrowserHook hook;
    // Declared ahead of the frame: members are built in declaration order and the constructor
    // passes temp.Path() to the frame. Destruction runs in reverse, so the view is gone before the
    // frame and the folder.
    testkit::TempFolder temp;
    TestListFrame frame;
    SpyWindow host;
    CInfoWindow view;
    CFeedSite site = MakeSite(L"s", L"<b>News</b> &amp; more");
};

TEST_F(InfoView, HostsTheControlWithoutScriptsAndWritesTheSitesPage)
{
    testkit::CFakeWebBrowser* fake = Open();
    ASSERT_NE(nullptr, fake);
    EXPECT_EQ(0x40004590, fake->DownloadFlags());
    // The mask keeps the high word, where the general window styles are; the low word belongs to
    // the window class and is not compared.
    EXPECT_EQ(0x56200000u, (DWORD)GetWindowLongW(view.GetHostWindow(), GWL_STYLE) & 0xFFFF0000u);
    EXPECT_EQ(fake->ServerWindow(), view.GetDocumentWindow());

    // SendMessage returns after the view has handled it, so the file and the log can be read at
    // once without pumping messages.
    view.SendMessage(WM_APP_SITESELECTED_INFO, 0, (LPARAM)&site);
    EXPECT_EQ(&site, view.GetSite());
    EXPECT_EQ(1u, Navigations(fake));
    const std::string page = Page();
    ASSERT_EQ(0u, page.find("\xEF\xBB\xBF"));
    // Tags removed from the title and the description; counts and dates as the site holds them.
    for (const char* part : { "<TITLE>News &amp; more</TITLE>", "href=\"http://site.test/\">News &amp; more</A>",
                              "Create:2024/01/02 03:04", "Update:2025/06/07 08:09", "Items:12 (Unread:3)",
                              "About the site" })
        EXPECT_NE(std::string::npos, page.find(part)) << part << "\n" << page;
    // Placeholders are written between dollar signs and the site's own texts contain none, so a
    // dollar sign left on the page means a placeholder that was not filled.
    EXPECT_EQ(std::string::npos, page.find('$')) << page;

    // Nothing shown: the fixed page, with its byte-order mark.
    view.SendMessage(WM_APP_SITECLEARED);
    EXPECT_EQ(nullptr, view.GetSite());
    EXPECT_EQ(std::string("\xEF\xBB\xBF<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><HTML><HEAD>"
                          "<TITLE>NOTITLE</TITLE><META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html;charset=utf-8\">"
                          "</HEAD><BODY></BODY></HTML>"),
              Page());
    EXPECT_EQ(2u, Navigations(fake));
}

TEST_F(InfoView, RebuildsOnlyForTheShownSite)
{
    testkit::CFakeWebBrowser* fake = Open();
    ASSERT_NE(nullptr, fake);
    view.SendMessage(WM_APP_SITESELECTED_INFO, 0, (LPARAM)&site);
    CFeedSite other = MakeSite(L"o", L"Other");
    // The count changes in the record while the page still says 3. A rebuild for another site or
    // for null must leave "(Unread:3)" and the single navigation; the one for this site gives
    // "(Unread:0)" and a second navigation.
    site.SetUnreadCount(0);
    view.SendMessage(CInfoWindow::WM_APP_REBUILDINFO, 0, (LPARAM)&other);
    view.SendMessage(CInfoWindow::WM_APP_REBUILDINFO, 0, 0);
    EXPECT_NE(std::string::npos, Page().find("(Unread:3)"));
    EXPECT_EQ(1u, Navigations(fake));
    view.SendMessage(CInfoWindow::WM_APP_REBUILDINFO, 0, (LPARAM)&site);
    EXPECT_NE(std::string::npos, Page().find("(Unread:0)"));
    EXPECT_EQ(2u, Navigations(fake));
    // After a clear no site is shown, so even the site shown before no longer causes a rebuild.
    view.SendMessage(WM_APP_SITECLEARED);
    view.SendMessage(CInfoWindow::WM_APP_REBUILDINFO, 0, (LPARAM)&site);
    EXPECT_EQ(std::string::npos, Page().find("Unread"));
}

TEST_F(InfoView, HostileSiteTextStaysTextAndOnlyWebLinksAreLinked)
{
    ASSERT_NE(nullptr, Open());
    struct Case
    {
        // Row 1: a script address becomes an empty href. Row 2: the quotes in the link turn into
        // &quot;, so onclick stays inside the href value. Row 3: an address without a scheme does
        // not count as a web address.
        const wchar_t* title;
        const wchar_t* link;
        const wchar_t* description;
        const char* expectedHref;
    } cases[] = {
        { L"a</TITLE><SCRIPT>alert(1)</SCRIPT>", L"javascript:alert(1)", L"x<img src=x onerror=alert(1)>y", "href=\"\"" },
        { L"a\"b", L"http://ok.test/?a=\"b\" onclick=\"x", L"&lt;script&gt;", "href=\"http://ok.test/?a=&quot;b&quot; onclick=&quot;x\"" },
        { L"t", L"//evil.test/", L"<iframe src=http://evil.test/>", "href=\"\"" },
    };
    for (const Case& c : cases) {
        CFeedSite hostile = MakeSite(L"h", c.title);
        hostile.SetLink(c.link);
        hostile.SetDescription(c.description);
        view.SendMessage(WM_APP_SITESELECTED_INFO, 0, (LPARAM)&hostile);
        std::string page = Page();
        // Page and expected text are both lowered, so tags are found in any letter case. The cast
        // matters: tolower on a negative char, as bytes of UTF-8 text can be, is undefined.
        for (char& ch : page)
            ch = (char)tolower((unsigned char)ch);
        EXPECT_EQ(std::string::npos, page.find("<script")) << page;
        EXPECT_EQ(std::string::npos, page.find("<img")) << page;
        EXPECT_EQ(std::string::npos, page.find("<iframe")) << page;
        std::string href(c.expectedHref);
        for (char& ch : href)
            ch = (char)tolower((unsigned char)ch);
        EXPECT_NE(std::string::npos, page.find(href)) << page;
    }
}

TEST_F(InfoView, NavigationFilterOpensWebLinksOutsideAndShowsOnlyItsOwnPage)
{
    testkit::CFakeWebBrowser* fake = Open();
    ASSERT_NE(nullptr, fake);
    view.SendMessage(WM_APP_SITESELECTED_INFO, 0, (LPARAM)&site);
    CComPtr<IDispatch> self;
    view.GetWebBrowser()->QueryInterface(IID_IDispatch, (void**)&self);
    // The same page file written as a file address with forward slashes; the filter must recognise
    // both spellings as its own page.
    std::wstring fileUrl = L"file:///" + PagePath();
    for (wchar_t& ch : fileUrl)
        ch = ch == L'\\' ? L'/' : ch;
    struct Case
    {
        std::wstring url;
        bool cancelled;
        const wchar_t* opened;
    } cases[] = {
        { L"http://web.test/a", true, L"http://web.test/a" },
        { L"https://web.test/b", true, L"https://web.test/b" },
        { L"javascript:alert(1)", true, nullptr },
        { L"about:blank", true, nullptr },
        { L"file:///c:/other.html", true, nullptr },
        { temp.Path() + L"\\other.html", true, nullptr },
        { PagePath(), false, nullptr },
        { fileUrl, false, nullptr },
    };
    for (const Case& c : cases) {
        frame.opened.clear();
        CComVariant url(c.url.c_str());
        VARIANT_BOOL cancel = VARIANT_FALSE;
        view.OnBeforeNavigate2(self, &url, NULL, NULL, NULL, NULL, &cancel);
        EXPECT_EQ(c.cancelled, cancel == VARIANT_TRUE) << c.url.c_str();
        if (c.opened == nullptr) {
            EXPECT_TRUE(frame.opened.empty()) << c.url.c_str();
        } else {
            ASSERT_EQ(1u, frame.opened.size()) << c.url.c_str();
            EXPECT_EQ(c.opened, frame.opened[0]) << c.url.c_str();
        }
    }
}

} // namespace
