#include <gtest/gtest.h>

#include "PageTestSupport.h"
#include "TrellinWindowSupport.h"

#include <FakeCallLog.h>
#include <FakeFixtures.h>
#include <LoopbackHttpServer.h>
#include <Patience.h>

using tolmarch::trellin::CCategory;
using tolmarch::trellin::CPageBase;
using tolmarch::trellin::CTrellin;
using trellintest::CTrellinFixture;

namespace {

const UINT kNotify = WM_USER + 2;

// A page document with two scenes and one title filter.
const char kTwoScenes[] = "<page refresh='30'><filter target='title'><glow><color>red</color></glow></filter>"
                          "<scene><title>one</title><text>first</text></scene>"
                          "<scene><title>two</title><text>second</text></scene></page>";

CCategory PageXmlCategory(const wchar_t* name, const std::wstring& url)
{
    CCategory category;
    category.SetName(name);
    category.SetPageXml(url.c_str());
    return category;
}

// Waits until the window has shown a page again (its notice to the parent that a page is up).
bool WaitForShownNotice(CTrellinFixture& fixture)
{
    return testkit::PumpUntil(
        [&] {
            for (const CTrellinFixture::Posted& p : fixture.Messages(kNotify))
                if (HIWORD(p.wParam) == 2)
                    return true;
            return false;
        },
        testkit::Patient(20000));
}

} // namespace

// Every refresh of a page loaded from a page document shows the document's scenes once: the
// document is read into a fresh page, not added to what the last refresh left.
TEST(TrellinWorkers, RefreshingAPageDocumentKeepsItsScenesAndFilters)
{
    const struct
    {
        const char* name;
        BOOL cache;
    } rows[] = {{"cache off", FALSE}, {"cache on", TRUE}};
    // One window for both rows: each begins with its category alone in it.
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        trellin.ClearCategories();
        trellin.EnableCache(row.cache);
        trellin.AddCategory(PageXmlCategory(L"doc", fixture.WriteFile(L"page.xml", kTwoScenes)));
        ASSERT_TRUE(trellin.SelectCategory(0));
        ASSERT_TRUE(fixture.WaitUntilShown(trellin.GetCategory(0)->GetPage()));
        CPageBase* pPage = trellin.GetCategory(0)->GetPage();
        EXPECT_EQ(2, trellin.GetMarquee().GetItemList()->GetCount());
        EXPECT_EQ(2, pPage->GetSceneCount());
        EXPECT_EQ(1, pPage->GetFilterGroup(L"title")->GetCount());
        EXPECT_EQ(30000u, trellin.GetRefreshDelay());
        for (int round = 1; round <= 3; round++)
        {
            SCOPED_TRACE(round);
            fixture.ClearMessages();
            trellin.SendMessage(WM_TIMER, CTrellin::TIMER_REFRESH);
            ASSERT_TRUE(WaitForShownNotice(fixture));
            ASSERT_EQ(pPage, trellin.GetCurrentPage());
            EXPECT_EQ(2, trellin.GetMarquee().GetItemList()->GetCount());
            EXPECT_EQ(2, pPage->GetSceneCount());
            if (!row.cache) {
                EXPECT_EQ(2, pPage->GetSourceCount());
            }
            EXPECT_EQ(1, pPage->GetFilterGroup(L"title")->GetCount());
            EXPECT_EQ(30000u, trellin.GetRefreshDelay());
        }
    }
}

namespace {

// Waits until a message is queued for the window, leaving it and every other message unhandled.
bool WaitUntilQueued(HWND hWnd, UINT message, DWORD timeoutMs)
{
    const DWORD start = ::GetTickCount();
    MSG msg;
    while (!::PeekMessageW(&msg, hWnd, message, message, PM_NOREMOVE))
    {
        const DWORD spent = ::GetTickCount() - start;
        if (spent >= timeoutMs)
            return false;
        ::MsgWaitForMultipleObjects(0, NULL, FALSE, timeoutMs - spent, QS_POSTMESSAGE);
    }
    return true;
}

CCategory KeywordCategory(const char* xml)
{
    CCategory category;
    EXPECT_TRUE(category.LoadFromXml(trellintest::Element(xml)));
    return category;
}

} // namespace

// A keyword search reports to the window later; by then the user may have chosen another
// category. The result belongs to its own search and is dropped for any other.
TEST(TrellinWorkers, ALateKeywordResultIsDropped)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    const wchar_t kSource[] = L"http://source.test/late";
    testkit::CFakeFixtures::Register(kSource, L"<head><meta name=keywords content='apple'></head>");
    testkit::CFakeFixtures::Register(L"http://a.test/s?q=fruit", L"<title>a</title>");
    testkit::CFakeFixtures::Register(L"http://b.test/s?q=none", L"<title>b</title>");
    RECT rc = {0, 60, 200, 120};
    CAxWindow target;
    target.Create(fixture.m_hParent, rc, kSource, WS_CHILD | WS_VISIBLE);
    CComPtr<IWebBrowser2> spTarget;
    target.QueryControl(IID_IWebBrowser2, (void**)&spTarget);
    ASSERT_TRUE(spTarget != NULL);
    testkit::CFakeWebBrowser* pTarget = testkit::CFakeWebBrowser::Of(spTarget);
    ASSERT_TRUE(testkit::PumpUntil([&] { return pTarget->m_log->Contains(L"event:DocumentComplete"); }));
    trellin.SetTargetBrowser(spTarget);
    // "a" matches the target's keyword; "b" does not and falls back to its default.
    trellin.AddCategory(KeywordCategory("<category><name>a</name><var-url>http://a.test/s?q=###</var-url>"
                                        "<url>http://a.test/</url><keyword default='none'><w v='fruit'>apple</w>"
                                        "</keyword></category>"));
    trellin.AddCategory(KeywordCategory("<category><name>b</name><var-url>http://b.test/s?q=###</var-url>"
                                        "<url>http://b.test/</url><keyword default='none'><w v='car'>engine</w>"
                                        "</keyword></category>"));
    testkit::CFakeWebBrowser* pBrowser = fixture.Browser();

    // The search of "a" has ended and its result waits in the queue when "b" is chosen.
    ASSERT_TRUE(trellin.SelectCategory(0));
    ASSERT_TRUE(WaitUntilQueued(trellin, WM_USER + 3, testkit::Patient(20000)));
    pBrowser->m_log->Clear();
    ASSERT_TRUE(trellin.SelectCategory(1));
    ASSERT_TRUE(testkit::PumpUntil(
        [&] {
            for (const std::wstring& e : pBrowser->m_log->Matching(L"event:DocumentComplete"))
                if (e.find(L"http://b.test/s?q=none") != std::wstring::npos)
                    return true;
            return false;
        },
        testkit::Patient(20000)));
    // Only "b"'s own outcome was followed: no address built from the other search's result.
    for (const std::wstring& e : pBrowser->m_log->Matching(L"IWebBrowser2.Navigate2"))
    {
        SCOPED_TRACE(std::string(CW2A(e.c_str())));
        EXPECT_EQ(std::wstring::npos, e.find(L"a.test"));
        EXPECT_EQ(std::wstring::npos, e.find(L"q= "));
    }

    // A result that names no search, or a search stopped since, changes nothing.
    const LPARAM search = trellin.GetCategory(1)->GetURLInfo()->GetSearchId();
    ASSERT_NE(0, search);
    pBrowser->m_log->Clear();
    trellin.SendMessage(WM_USER + 3, 1, 0);
    EXPECT_TRUE(trellin.StopKeywordSearch());
    trellin.SendMessage(WM_USER + 3, 1, search);
    EXPECT_TRUE(pBrowser->m_log->Matching(L"IWebBrowser2.Navigate").empty());

    trellin.SetTargetBrowser(NULL);
    target.DestroyWindow();
    for (const wchar_t* url : {kSource, L"http://a.test/s?q=fruit", L"http://b.test/s?q=none"})
        testkit::CFakeFixtures::Unregister(url);
}

// The cache's owner key and index path are read by the refresh workers: a change waits until
// the running worker has ended, and the refresh starts again under the new setting.
TEST(TrellinWorkers, CacheSettingsChangeOnlyWhileNoWorkerRuns)
{
    const struct
    {
        const char* name;
        bool folder;
    } rows[] = {{"cache folder", true}, {"base address", false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        testkit::LoopbackHttpServer server;
        ASSERT_TRUE(server.IsListening());
        testkit::HttpResponse slow = testkit::HttpResponse::Text(200, std::string(kTwoScenes) + std::string(4000, ' '));
        slow.stallAfter = 30;
        server.Route("/page.xml", slow);
        testkit::TempFolder other;
        CTrellinFixture fixture;
        CTrellin& trellin = *fixture.m_trellin;
        trellin.AddCategory(PageXmlCategory(L"slow", server.Url("/page.xml")));
        ASSERT_TRUE(trellin.SelectCategory(0));
        ASSERT_TRUE(server.WaitUntilStalled(testkit::Patient(20000)));
        CPageBase* pPage = trellin.GetCategory(0)->GetPage();
        HANDLE hWorker = ::OpenThread(SYNCHRONIZE, FALSE, pPage->GetThreadId());
        ASSERT_TRUE(hWorker != NULL);
        if (row.folder)
            EXPECT_TRUE(trellin.SetCacheFolder(other.Path().c_str()));
        else
            EXPECT_TRUE(trellin.SetBaseURL(L"http://base.test/"));
        EXPECT_EQ((DWORD)WAIT_OBJECT_0, ::WaitForSingleObject(hWorker, 0)) << "the worker ended before the change";
        ::CloseHandle(hWorker);
        server.Release();
        ASSERT_TRUE(fixture.WaitUntilShown(pPage, testkit::Patient(20000)));
        EXPECT_EQ(2, trellin.GetMarquee().GetItemList()->GetCount());
        CString strFile;
        ASSERT_TRUE(trellin.GetCache()->Find(trellin.GetCategory(0)->GetCacheKey(), strFile));
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(strFile));
        if (row.folder) {
            EXPECT_EQ(0, strFile.Find(other.Path().c_str())) << CW2A(strFile);
        }
    }
}
