// Workers never outlive what they read: a page deleted while its document is read, the page lock
// after a failure inside a worker, the key changed while a keyword search loads, a search that
// has ended.
#include <gtest/gtest.h>
#include "AllocationCount.h"
#include "PageTestSupport.h"
#include "TestOwner.h"
#include "TrellinWindowSupport.h"
#include <keyword/SendWordList.h>
#include <page/Category.h>
#include <page/PageInfo.h>
#include <page/Text.h>
#include <window/Trellin.h>
#include <LoopbackHttpServer.h>
#include <MessagePump.h>
#include <Patience.h>
#include <atlconv.h>
#include <process.h>
#include <atomic>
#include <new>
#include <stdlib.h>

using tolmarch::trellin::CCategory;
using tolmarch::trellin::CPageBase;
using tolmarch::trellin::CPageInfo;
using tolmarch::trellin::CScene;
using tolmarch::trellin::CText;
using tolmarch::trellin::CTrellin;
using tolmarch::trellin::keyword::CSendWord;
using tolmarch::trellin::keyword::CSendWordList;
using tolmarch::trellin::keyword::SplitKeywordList;
using testkit::HttpResponse;
using testkit::LoopbackHttpServer;
using trellintest::CTestOwner;
using trellintest::Element;

// The replacement below pairs malloc with free throughout.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// One allocation of an armed size fails, whichever thread makes it: a worker meets an
// allocation failure where the test chooses.
namespace {
std::atomic<size_t> g_failingSize(0);

// Blocks of one watched size are followed from their allocation on, whatever takes their address
// again through this allocator afterwards: a block released while nothing holds it (written through a
// string already destroyed) is counted. The heap itself says nothing of a second release.
struct WatchedBlock
{
    void* p;
    bool bHeld;
};
std::atomic<size_t> g_watchedSize(0);
std::atomic_flag g_watchLock = ATOMIC_FLAG_INIT;
WatchedBlock g_watched[64];
int g_nWatched = 0;
int g_nAllocatedOfSize = 0;
int g_nReleasedUnheld = 0;

class CWatchLock
{
public:
    CWatchLock()
    {
        while (g_watchLock.test_and_set(std::memory_order_acquire))
            ::Sleep(0);
    }
    ~CWatchLock() { g_watchLock.clear(std::memory_order_release); }
};

WatchedBlock* FindWatched(void* p)
{
    for (int i = 0; i < g_nWatched; ++i)
        if (g_watched[i].p == p)
            return &g_watched[i];
    return NULL;
}

void NoteAllocation(void* p, size_t cb)
{
    const size_t watched = g_watchedSize.load();
    if (watched == 0)
        return;
    CWatchLock lock;
    WatchedBlock* pBlock = FindWatched(p);
    if (!pBlock && cb == watched && g_nWatched < (int)(sizeof(g_watched) / sizeof(g_watched[0])))
        pBlock = &g_watched[g_nWatched++];
    if (!pBlock)
        return;
    pBlock->p = p;
    pBlock->bHeld = true;
    if (cb == watched)
        ++g_nAllocatedOfSize;
}

void NoteRelease(void* p)
{
    if (!p || g_watchedSize.load() == 0)
        return;
    CWatchLock lock;
    WatchedBlock* pBlock = FindWatched(p);
    if (!pBlock)
        return;
    if (pBlock->bHeld)
        pBlock->bHeld = false;
    else
        ++g_nReleasedUnheld;
}

// Follows blocks of one size for its lifetime.
class CBlockWatch
{
public:
    explicit CBlockWatch(size_t cb)
    {
        CWatchLock lock;
        g_nWatched = 0;
        g_nAllocatedOfSize = 0;
        g_nReleasedUnheld = 0;
        g_watchedSize = cb;
    }
    ~CBlockWatch()
    {
        CWatchLock lock;
        g_watchedSize = 0;
    }
    int AllocationsSeen() const
    {
        CWatchLock lock;
        return g_nAllocatedOfSize;
    }
    int ReleasesOfUnheldBlocks() const
    {
        CWatchLock lock;
        return g_nReleasedUnheld;
    }
};

thread_local unsigned long long t_nAllocations = 0;
} // namespace

unsigned long long trellintest::AllocationsOnThisThread()
{
    return t_nAllocations;
}

void* operator new(size_t cb)
{
    size_t armed = g_failingSize.load();
    if (armed != 0 && cb == armed && g_failingSize.compare_exchange_strong(armed, 0))
        throw std::bad_alloc();
    void* p = malloc(cb ? cb : 1);
    if (!p)
        throw std::bad_alloc();
    NoteAllocation(p, cb);
    ++t_nAllocations;
    return p;
}

void operator delete(void* p) noexcept
{
    NoteRelease(p);
    free(p);
}

void operator delete(void* p, size_t) noexcept
{
    NoteRelease(p);
    free(p);
}

namespace {

const UINT kRefreshed = WM_APP + 2;
const UINT kResult = WM_USER + 3;

// An owner whose first call from a worker for the base address waits: the worker is then inside
// the reading of a page document, and stays there until the test lets it go on.
class CHoldingOwner : public CTestOwner
{
public:
    CHoldingOwner()
        : m_hInside(::CreateEventW(NULL, TRUE, FALSE, NULL)), m_hGo(::CreateEventW(NULL, TRUE, FALSE, NULL)),
          m_dwMain(::GetCurrentThreadId())
    {
    }
    ~CHoldingOwner() override
    {
        ::SetEvent(m_hGo);
        ::CloseHandle(m_hInside);
        ::CloseHandle(m_hGo);
    }
    CString GetBaseURL() const override
    {
        if (::GetCurrentThreadId() != m_dwMain && !m_bHeld.exchange(true))
        {
            ::SetEvent(m_hInside);
            ::WaitForSingleObject(m_hGo, testkit::Patient(20000));
        }
        return CTestOwner::GetBaseURL();
    }

    HANDLE m_hInside;
    HANDLE m_hGo;

private:
    DWORD m_dwMain;
    mutable std::atomic<bool> m_bHeld{false};
};

unsigned __stdcall GoLater(void* pParam)
{
    ::Sleep(200);
    ::SetEvent(static_cast<HANDLE>(pParam));
    return 0;
}

struct SceneCountCall
{
    CPageBase* pPage;
    int nCount;
};

unsigned __stdcall CountScenes(void* pParam)
{
    SceneCountCall* pCall = static_cast<SceneCountCall*>(pParam);
    pCall->nCount = pCall->pPage->GetSceneCount();
    return 0;
}

const char kScenes[] = "<page><scene><title>one</title><text>first</text></scene>"
                       "<scene><title>two</title><text>second</text></scene><scene><title>3</title></scene></page>";
// A type too long for any short-string buffer: a page holds it in a block of its own, which a
// worker that set the type on a page already gone would release a second time.
const wchar_t kLongType[] = L"a-page-type-that-is-far-longer-than-any-short-string-buffer-holds";
const char kTypedScenes[] = "<page type='a-page-type-that-is-far-longer-than-any-short-string-buffer-holds'>"
                            "<scene><title>one</title><text>first</text></scene></page>";

} // namespace

TEST(WorkerLifetime, APageDeletedWhileItsDocumentIsReadWaitsForItsWorker)
{
    // The category goes while the worker is inside the page document, as a window closing or a
    // category removed at that moment would: the worker ends before the page's members go, and
    // posts nothing. The page holds the type of an earlier load, in a block the watch follows: a
    // worker that sets the document's type on the page once its members are gone releases that
    // block again.
    CHoldingOwner owner;
    owner.m_bCacheEnabled = FALSE;
    owner.m_folder.WriteFile(L"page.xml", kTypedScenes);
    std::unique_ptr<CCategory> category(new CCategory);
    category->SetPageXml(trellintest::FileUrl(owner.m_folder / L"page.xml").c_str());
    CPageInfo loaded;
    loaded.SetType(kLongType);
    const CBlockWatch watch(sizeof(kLongType));
    category->SetPage(&loaded);
    ASSERT_GT(watch.AllocationsSeen(), 0) << "the page's type is held in a block of its own";
    ASSERT_TRUE(category->GetPage()->StartRefresh(&owner));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(owner.m_hInside, testkit::Patient(20000)));
    HANDLE hWorker = ::OpenThread(SYNCHRONIZE, FALSE, category->GetPage()->GetThreadId());
    ASSERT_TRUE(hWorker != NULL);
    HANDLE hGo = (HANDLE)_beginthreadex(NULL, 0, &GoLater, owner.m_hGo, 0, NULL);
    ASSERT_TRUE(hGo != NULL);
    category.reset();
    // The deletion returned only once the worker had been let go on and had ended.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(owner.m_hGo, 0)) << "the page went while its worker was held";
    ::WaitForSingleObject(hGo, INFINITE);
    ::CloseHandle(hGo);
    // Once the worker is gone, whatever it posted is queued: handling the queue shows it all.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(hWorker, testkit::Patient(5000)));
    ::CloseHandle(hWorker);
    testkit::PumpPending();
    EXPECT_EQ(0, watch.ReleasesOfUnheldBlocks()) << "the worker wrote into the members of a page already gone";
    EXPECT_EQ(0u, owner.Count(kRefreshed));
}

TEST(WorkerLifetime, AFailureInsideAWorkerLeavesThePageLockFree)
{
    // A reply whose scene has many runs: the worker's allocation for them fails. The refresh goes
    // on without that reply, and the page lock is free for the window afterwards.
    std::string reply = "<scenes><scene><title>t</title>";
    for (int i = 0; i < 40; ++i)
        reply += "<text>r</text>";
    reply += "</scene></scenes>";
    LoopbackHttpServer server;
    server.Route("/reply", HttpResponse::Text(200, reply));
    CTestOwner owner;
    owner.m_bCacheEnabled = FALSE;
    CPageInfo page;
    CScene fixed;
    fixed.SetTitle(L"fixed", NULL, NULL, NULL, NULL);
    fixed.AddText(CText(L"x", NULL, NULL, NULL, NULL));
    page.AddSource(fixed);
    CScene source;
    source.SetSourceURL(server.Url("/reply").c_str());
    page.AddSource(source);
    // Runs grow by doubling: the step from 32 to 64 is made only while the reply is read.
    g_failingSize = 64 * sizeof(CText);
    ASSERT_TRUE(page.StartRefresh(&owner));
    ASSERT_TRUE(owner.WaitFor(kRefreshed, testkit::Patient(20000)));
    EXPECT_EQ(0u, g_failingSize.load()) << "the allocation failed inside the worker";
    g_failingSize = 0;
    SceneCountCall call = {&page, -1};
    HANDLE hCall = (HANDLE)_beginthreadex(NULL, 0, &CountScenes, &call, 0, NULL);
    ASSERT_TRUE(hCall != NULL);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(hCall, testkit::Patient(10000))) << "the page lock is held";
    ::CloseHandle(hCall);
    EXPECT_EQ(1, call.nCount);
    EXPECT_TRUE(page.StopRefresh());
}

TEST(WorkerLifetime, AKeywordSearchEndsBeforeTheKeyItReadsChanges)
{
    LoopbackHttpServer server;
    HttpResponse stalled = HttpResponse::Text(200, std::string(4000, ' ') + "<keyword/>");
    stalled.stallAfter = 30;
    server.Route("/list.dat", stalled);
    trellintest::CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    const std::string key = "first key";
    ASSERT_EQ(S_OK, trellin.SetCipherKey((const BYTE*)key.data(), (DWORD)key.size()));
    CCategory category;
    ASSERT_TRUE(category.LoadFromXml(Element("<category><name>kw</name><var-url>http://kw.test/?q=###</var-url>"
                                             "<url>http://kw.test/</url><keyword><i>" +
                                             std::string(CW2A(server.Url("/list.dat").c_str(), CP_UTF8)) +
                                             "</i></keyword></category>")));
    ASSERT_TRUE(trellin.AddCategory(category));
    tolmarch::trellin::CURLInfo* pInfo = trellin.GetCategory(0)->GetURLInfo();
    ASSERT_TRUE(pInfo->StartSearchFromText(L"apple", &trellin));
    ASSERT_TRUE(server.WaitUntilStalled(testkit::Patient(20000)));
    ASSERT_TRUE(pInfo->GetList().IsSearching());
    const std::string other = "another key";
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(S_OK, trellin.SetCipherKey((const BYTE*)other.data(), (DWORD)other.size()));
    EXPECT_LT(::GetTickCount() - start, testkit::Patient(5000));
    EXPECT_FALSE(pInfo->GetList().IsSearching()) << "the search ended before the key went";
    server.Release();
    DWORD cbKey = 0;
    const BYTE* pKey = trellin.GetCipherKey(&cbKey);
    ASSERT_EQ(other.size(), cbKey);
    EXPECT_EQ(0, memcmp(pKey, other.data(), cbKey));
}

TEST(WorkerLifetime, ASearchThatHasEndedIsNotRunning)
{
    CTestOwner owner;
    CSendWordList list;
    ASSERT_EQ(S_OK, list.LoadFromXml(Element("<k><w v='kw'>news</w></k>")));
    CSendWord::Words candidates;
    SplitKeywordList(L"news", &candidates, TRUE, TRUE, TRUE, FALSE, TRUE);
    ASSERT_TRUE(list.StartSearch(candidates, NULL, &owner));
    ASSERT_TRUE(owner.WaitFor(kResult));
    EXPECT_EQ(1u, owner.Messages()[0].wParam);
    EXPECT_FALSE(list.IsSearching()) << "so a change of settings does not run it again";
    EXPECT_NE(0, list.GetSearchId()) << "its result still names it";
    EXPECT_TRUE(list.Stop());
}
