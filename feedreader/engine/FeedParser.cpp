#include "FeedParser.h"

#include <process.h>
#include <ntsecapi.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <stdint.h>

#include "DamagedFileNotice.h"
#include "FeedDocument.h"
#include "FeedItemMatch.h"
#include "FeedReaderMessages.h"
#include "InetLoader.h"
#include "ItemStoreCap.h"
#include "ItemStorePath.h"
#include "SaveItemLoader.h"
#include "SaveItemWriter.h"
#include "InetLoaderDoneEvent.h"

namespace {

// String table entry of the status text shown while a feed is fetched ("Reloading : ").
const UINT IDS_RELOADING = 10026;

// The outcome of the wait for a download.
enum WaitResult { WaitDone, WaitQuit, WaitFailed };

// Waits for the event while this thread's messages keep being dispatched; a WM_QUIT or the stop
// signal ends the wait.
WaitResult WaitPumping(HANDLE hDone, HANDLE hStop)
{
    HANDLE handles[2] = { hDone, hStop };
    const DWORD nHandles = hStop ? 2 : 1;
    for (;;) {
        const DWORD r = ::MsgWaitForMultipleObjects(nHandles, handles, FALSE, INFINITE, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0)
            return WaitDone;
        if (nHandles == 2 && r == WAIT_OBJECT_0 + 1)
            return WaitQuit;
        if (r != WAIT_OBJECT_0 + nHandles)
            return WaitFailed;
        MSG msg;
        while (::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                return WaitQuit;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

// Past this size a store is a large one (see UpdateFeed): a tenth of the cap.
DWORD LargeStoreBytes()
{
    return CItemStoreCap::Bytes() / 10;
}

struct ReleaseGate
{
    void operator()(void* hGate) const { ::ReleaseSemaphore(hGate, 1, NULL); }
};

} // namespace

HANDLE CFeedParser::LargeStoreGate()
{
    static const HANDLE hGate = ::CreateSemaphoreW(NULL, 1, 1, NULL);
    return hGate;
}

namespace {

// Gives the record what the worker fetched. What the user may change while a feed is fetched (a
// rename, the address, the settings) stays as the record has it now: the worker's copy was taken
// before, and the user's edit wins. A title is taken from the feed only while the record has none.
void TakeFetchedFields(CFeedSite& site, const CFeedSite& work)
{
    const CString strTitle = site.GetTitle();
    const CString strFeedUrl = site.GetFeedUrl();
    const CString strItemFileId = site.GetItemFileId();
    const bool bUseCommon = site.GetUseCommon();
    const bool bEnabled = site.IsEnabled();
    const bool bKeepGenre = site.IsKeepGenre();
    const CTime timeRegist = site.GetRegistDate();
    const CSiteSettings settings = site.GetSiteSettings();
    site = work;
    if (!strTitle.IsEmpty())
        site.SetTitle(strTitle);
    site.SetFeedUrl(strFeedUrl);
    site.SetItemFileId(strItemFileId);
    site.SetUseCommon(bUseCommon);
    site.SetEnabled(bEnabled);
    site.SetKeepGenre(bKeepGenre);
    site.SetRegistDate(timeRegist);
    site.SetSiteSettings(settings);
}

// http and https only: the worker never hands another kind of address to the loader.
bool IsWebAddress(const CString& strUrl)
{
    return ::_wcsnicmp(strUrl, L"http://", 7) == 0 || ::_wcsnicmp(strUrl, L"https://", 8) == 0;
}

} // namespace

CFeedParser::StepResult CFeedParser::UpdateFeed(CFeedUpdateNotify* pNotify, CFeedSite& work,
                                                const CSiteSettings& settings, HANDLE hStop)
{
    StepResult step = { -1, 0, 0 };
    CString strPath;
    // Only web addresses are fetched, whatever a list file or an edit put in the record.
    if (!IsWebAddress(work.GetFeedUrl())) {
        work.SetState(CFeedSite::StateFailed);
        return step;
    }
    std::unique_ptr<void, ReleaseGate> gate;
    try {
        const bool bHasStore = pNotify != NULL &&
                               MakeItemStorePath(pNotify->GetDataFolder(), work.GetItemFileId(), strPath);
        bool bLarge = false;
        if (bHasStore) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            const bool bHasSize = ::GetFileAttributesExW(strPath, GetFileExInfoStandard, &data) != FALSE;
            if (bHasSize && (data.nFileSizeHigh != 0 || data.nFileSizeLow > CItemStoreCap::Bytes())) {
                // A store at its size is left as it is and its feed is not updated: nothing kept
                // is dropped to make room.
                CDamagedFileNotice::StoreFull(strPath, work.GetTitle(true));
                work.SetState(CFeedSite::StateFailed);
                return step;
            }
            bLarge = bHasSize && data.nFileSizeLow > LargeStoreBytes();
        }

        // The download comes first and holds nothing: a server that keeps its answer keeps only
        // this worker, never another feed's store.
        std::vector<CFeedItem> fetched;
        const int nFetch = FetchFeed(&work, &fetched, hStop);

        std::vector<CFeedItem> stored;
        bool bStoreWritable = bHasStore;
        if (bHasStore) {
            // A large store is loaded, merged and written by one worker at a time: the cap lets the
            // process hold one such store several times over beside the small ones of every other
            // worker, however many workers the options start.
            const HANDLE hGate = LargeStoreGate();
            if (bLarge && hGate != NULL) {
                const WaitResult wait = WaitPumping(hGate, hStop);
                if (wait != WaitDone) {
                    // Told to quit while another worker had a large store: this one is left as it is.
                    work.SetState(CFeedSite::StateFailed);
                    step.nResult = wait == WaitQuit ? -2 : -1;
                    return step;
                }
                gate.reset(hGate);
            }
            // A store that is there but does not load is set aside before the fetched items are
            // written: labelled and carried-over items are never replaced by the fetch alone. One
            // that cannot be read now is neither set aside nor written.
            CSaveItemLoader loader;
            if (loader.Load(strPath, &stored) < 0 && !CDamagedFileNotice::AfterFailedLoad(strPath, loader.GetLoadResult()))
                bStoreWritable = false;
        }

        step.nResult = MergeFetched(nFetch, &work, &fetched, &stored, settings, hStop);
        if (step.nResult == 0) {
            std::stable_sort(fetched.begin(), fetched.end(), CFeedItem::ReleaseDateGreater);
            for (const CFeedItem& item : fetched) {
                if (item.GetState() == CFeedItem::StateNew)
                    ++step.nNew;
                else if (item.GetState() == CFeedItem::StateUnread)
                    ++step.nUnread;
            }
            if (bHasStore && !bStoreWritable) {
                // A store that could not be read now is not written over (the user was told):
                // the fetched items are not kept, so they are not counted either.
                work.SetState(CFeedSite::StateFailed);
                step.nResult = -1;
                step.nNew = step.nUnread = 0;
                return step;
            }
            if (bStoreWritable) {
                CSaveItemWriter writer;
                const int nWrite = writer.Write(&work, &fetched, strPath);
                if (nWrite != 0) {
                    // The store stays as it was: the merge would pass its size, or the file could
                    // not be written (read-only, held, a full disk, no memory). Items that were not
                    // kept are not counted, and the next update fetches them again.
                    if (nWrite == CSaveItemWriter::TooLarge)
                        CDamagedFileNotice::StoreFull(strPath, work.GetTitle(true));
                    else
                        CDamagedFileNotice::StoreNotWritten(strPath, work.GetTitle(true), writer.GetWriteResult());
                    work.SetState(CFeedSite::StateFailed);
                    step.nResult = -1;
                    step.nNew = step.nUnread = 0;
                    return step;
                }
            }
            work.SetUnreadCount((int)(step.nNew + step.nUnread));
            work.SetAllCount((int)fetched.size());
        } else if (bStoreWritable) {
            CSaveItemWriter writer;
            writer.Write(&work, &stored, strPath);
        }
    } catch (const std::bad_alloc&) {
        // Too little room anywhere in the step: nothing is written and the feed failed.
        work.SetState(CFeedSite::StateFailed);
        step.nResult = -1;
        step.nNew = step.nUnread = 0;
    }
    return step;
}

CFeedParser::CFeedParser()
    : m_pNotify(NULL)
    , m_pQueue(NULL)
    , m_nRun(0)
    , m_nStarted(0)
{
    ::InitializeCriticalSection(&m_cs);
}

CFeedParser::~CFeedParser()
{
    Stop();
    // Stopped workers may still be finishing a step on the lock and the records.
    WaitForWorkers();
    ::DeleteCriticalSection(&m_cs);
}

int CFeedParser::Start(std::vector<CRSSTreeSite>* pQueue, CFeedUpdateNotify* pNotify, int nCount)
{
    m_pQueue = pQueue;
    m_pNotify = pNotify;
    Stop();
    if (nCount <= 0)
        nCount = 1;
    // Read here, on the user-interface thread, which alone changes the language library.
    CString strReloading;
    strReloading.LoadString(IDS_RELOADING);
    ++m_nRun;
    m_nStarted = 0;
    for (int i = 0; i < nCount; ++i) {
        Worker* pWorker = new Worker;
        pWorker->nRun = m_nRun;
        pWorker->strReloading = strReloading;
        pWorker->pEngine = this;
        pWorker->pQueue = pQueue;
        pWorker->pNotify = pNotify;
        pWorker->hStop = ::CreateEventW(NULL, TRUE, FALSE, NULL);
        pWorker->bReported = 0;
        pWorker->nThreadId = 0;
        pWorker->hThread = NULL;
        if (pWorker->hStop != NULL)
            pWorker->hThread = (HANDLE)_beginthreadex(NULL, 0, ThreadProc, pWorker, 0, &pWorker->nThreadId);
        if (pWorker->hThread == NULL) {
            if (pWorker->hStop)
                ::CloseHandle(pWorker->hStop);
            delete pWorker;
            continue;
        }
        ::SetThreadPriority(pWorker->hThread, THREAD_PRIORITY_LOWEST);
        m_threads.push_back(pWorker);
        m_all.push_back(pWorker);
        ++m_nStarted;
    }
    return 0;
}

void CFeedParser::Stop()
{
    for (Worker* pWorker : m_threads) {
        // The quit message is lost when the worker has no queue yet; the signal is not.
        ::SetEvent(pWorker->hStop);
        ::PostThreadMessageW(pWorker->nThreadId, WM_QUIT, 0, 0);
    }
    // A stopped run is over: its number is retired, so that a report it posted just before the
    // stop, still on its way, ends nothing.
    if (!m_threads.empty()) {
        ++m_nRun;
        m_nStarted = 0;
    }
    m_threads.clear();
    Reap();
}

bool CFeedParser::IsRunning()
{
    if (m_all.empty())
        return false;
    ::Sleep(1);
    // A worker that has reported counts no more, so the last report ends the run even when its
    // thread takes a while to end; a stopped worker counts until its thread has ended.
    for (Worker* pWorker : m_all) {
        if (!pWorker->bReported && ::WaitForSingleObject(pWorker->hThread, 0) == WAIT_TIMEOUT)
            return true;
    }
    return false;
}

bool CFeedParser::WaitForReportedWorkers(DWORD nMilliseconds)
{
    const DWORD start = ::GetTickCount();
    for (;;) {
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        DWORD n = 0;
        for (Worker* pWorker : m_all) {
            if (n < MAXIMUM_WAIT_OBJECTS && pWorker->bReported &&
                ::WaitForSingleObject(pWorker->hThread, 0) == WAIT_TIMEOUT)
                handles[n++] = pWorker->hThread;
        }
        if (n == 0)
            return true;
        const DWORD spent = ::GetTickCount() - start;
        if (spent >= nMilliseconds)
            return false;
        // One wait for all of them at once; more than the wait can take are looked at again.
        if (::WaitForMultipleObjects(n, handles, TRUE, nMilliseconds - spent) == WAIT_FAILED)
            ::Sleep(1);
    }
}

size_t CFeedParser::GetReportedCount() const
{
    size_t n = 0;
    for (const Worker* pWorker : m_threads) {
        if (pWorker->bReported)
            ++n;
    }
    return n;
}

size_t CFeedParser::GetLiveWorkerCount()
{
    size_t n = 0;
    for (Worker* pWorker : m_all) {
        if (::WaitForSingleObject(pWorker->hThread, 0) == WAIT_TIMEOUT)
            ++n;
    }
    return n;
}

void CFeedParser::Reap()
{
    for (size_t i = 0; i < m_all.size();) {
        Worker* pWorker = m_all[i];
        const bool bListed = std::find(m_threads.begin(), m_threads.end(), pWorker) != m_threads.end();
        if (!bListed && ::WaitForSingleObject(pWorker->hThread, 0) != WAIT_TIMEOUT) {
            ::CloseHandle(pWorker->hThread);
            ::CloseHandle(pWorker->hStop);
            delete pWorker;
            m_all.erase(m_all.begin() + i);
        } else {
            ++i;
        }
    }
}

void CFeedParser::WaitForWorkers()
{
    for (;;) {
        HANDLE handles[MAXIMUM_WAIT_OBJECTS - 1];
        DWORD n = 0;
        for (Worker* pWorker : m_all) {
            if (n < MAXIMUM_WAIT_OBJECTS - 1 && ::WaitForSingleObject(pWorker->hThread, 0) == WAIT_TIMEOUT)
                handles[n++] = pWorker->hThread;
        }
        if (n == 0)
            break;
        // Workers may be blocked sending to this thread's windows: deliver what they send.
        const DWORD r = ::MsgWaitForMultipleObjects(n, handles, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0 + n) {
            MSG msg;
            ::PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        } else if (r == WAIT_FAILED) {
            ::Sleep(10);
        }
    }
    m_threads.clear();
    Reap();
}

CFeedSite CFeedParser::CopySite(const CFeedSite* pSite)
{
    Lock();
    CFeedSite copy(*pSite);
    Unlock();
    return copy;
}

bool CFeedParser::IsStopRequested(HANDLE hStop)
{
    return hStop != NULL && ::WaitForSingleObject(hStop, 0) == WAIT_OBJECT_0;
}

unsigned __stdcall CFeedParser::ThreadProc(void* pParam)
{
    Worker* pWorker = static_cast<Worker*>(pParam);
    pWorker->pEngine->Run(pWorker);
    return 0;
}

void CFeedParser::Run(Worker* pWorker)
{
    if (m_workerStart)
        m_workerStart();
    MSG msg;
    ::PeekMessageW(&msg, NULL, WM_USER, WM_USER, PM_NOREMOVE);
    const HRESULT hrCom = ::CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    unsigned int nNew = 0;
    unsigned int nUnread = 0;
    bool bQuit = false;

    CFeedUpdateNotify* pNotify = pWorker->pNotify;
    std::vector<CRSSTreeSite>* pQueue = pWorker->pQueue;
    const CString strReloading(pWorker->strReloading);

    auto sendStatus = [pNotify](const CString& strText) {
        if (pNotify != NULL && pNotify->HasFrameWindow()) {
            CString strCopy(strText);
            ::SendMessageW(pNotify->GetFrameWindow(), WM_APP_SETSTATUSTEXT, 0, (LPARAM)&strCopy);
        }
    };
    // Posted, never sent with a time limit: the redraw after the fetch also reloads the lists of a
    // selected feed, and a tree too busy to answer at once must still get it. Posted before the
    // worker's report, it is handled before the run can end.
    auto redraw = [pNotify](HTREEITEM hItem) {
        const HWND hTree = pNotify != NULL ? pNotify->GetNotifyWindow() : NULL;
        if (hTree != NULL && ::IsWindow(hTree))
            ::PostMessageW(hTree, WM_APP_REDRAWSITE, (WPARAM)hItem, 0);
    };

    for (size_t i = 0; pQueue != NULL && i < pQueue->size(); ++i) {
        if (IsStopRequested(pWorker->hStop)) {
            bQuit = true;
            break;
        }
        if (::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE) && msg.message == WM_QUIT) {
            bQuit = true;
            break;
        }

        CRSSTreeSite& entry = (*pQueue)[i];
        CFeedSite* pSite = entry.m_pSite;
        if (pSite == NULL)
            continue;
        // The claim: whoever turns a queued feed into an updating one owns it.
        CFeedSite work;
        bool bClaimed = false;
        Lock();
        if (pSite->IsEnabled() && pSite->GetState() == CFeedSite::StateQueued) {
            pSite->SetState(CFeedSite::StateUpdating);
            work = *pSite;
            bClaimed = true;
        }
        Unlock();
        if (!bClaimed)
            continue;
        // A stop that came while the feed was claimed: the feed goes back to the state it had
        // before the run, as the stop gives every queued feed, and nothing more is sent.
        if (IsStopRequested(pWorker->hStop)) {
            Lock();
            if (pSite->GetState() == CFeedSite::StateUpdating)
                pSite->RestoreState();
            Unlock();
            bQuit = true;
            break;
        }
        const HTREEITEM hItem = entry.m_hItem;
        const CSiteSettings settings = entry.m_settings;

        sendStatus(strReloading + work.GetTitle(true));
        redraw(hItem);

        const StepResult step = UpdateFeed(pNotify, work, settings, pWorker->hStop);
        if (step.nResult == 0) {
            nNew += step.nNew;
            nUnread += step.nUnread;
        }

        // The user-interface thread reads and edits the record under the same lock while an update runs.
        Lock();
        TakeFetchedFields(*pSite, work);
        Unlock();

        if (step.nResult == -2 || IsStopRequested(pWorker->hStop)) {
            bQuit = true;
            break;
        }
        sendStatus(CString());
        redraw(hItem);
    }

    if (SUCCEEDED(hrCom))
        ::CoUninitialize();

    if (!bQuit && !IsStopRequested(pWorker->hStop) && pNotify != NULL) {
        const HWND hTree = pNotify->GetNotifyWindow();
        if (hTree != NULL && ::IsWindow(hTree)) {
            ::InterlockedExchange(&pWorker->bReported, 1);
            // The run's number goes with the report: the tree counts the reports of its own run
            // against the workers started for it. A report that could not be posted is none.
            if (!::PostMessageW(hTree, WM_APP_WORKERDONE, MakeWorkerDoneParam(nNew, nUnread), (LPARAM)pWorker->nRun))
                ::InterlockedExchange(&pWorker->bReported, 0);
        }
    }
    if (pWorker->bReported && m_afterReport)
        m_afterReport();
}

int CFeedParser::GetFeed(CFeedSite* pSite, std::vector<CFeedItem>* pFetched, std::vector<CFeedItem>* pStored,
                         CSiteSettings settings, HANDLE hStop)
{
    const int nResult = FetchFeed(pSite, pFetched, hStop);
    return MergeFetched(nResult, pSite, pFetched, pStored, settings, hStop);
}

int CFeedParser::FetchFeed(CFeedSite* pSite, std::vector<CFeedItem>* pFetched, HANDLE hStop)
{
    int nResult = -1;
    CComPtr<IXMLDOMDocument> spDoc;
    if (pSite != NULL && pFetched != NULL && SUCCEEDED(CFeedDocument::Create(&spDoc))) {
        // The bytes come in on the loader's thread; this thread keeps its messages turning
        // meanwhile and can be told to quit at any moment.
        tolmarch::CInetLoader loader(1);
        // An update runs unattended: no dialog, and no body larger than a feed can be.
        loader.SetFlags(loader.GetFlags() | INTERNET_FLAG_NO_UI);
        loader.SetMaxDataSize(CFeedDocument::MaxFeedBytes);
        tolmarch::CInetLoaderDoneEvent done;
        WaitResult wait = WaitFailed;
        if (done.Event() != NULL && loader.LoadWithCallback(pSite->GetFeedUrl(), &done)) {
            // The download runs at the worker's priority: fetching never competes with the
            // user interface.
            if (loader.GetThreadHandle() != NULL)
                ::SetThreadPriority(loader.GetThreadHandle(), ::GetThreadPriority(::GetCurrentThread()));
            wait = WaitPumping(done.Event(), hStop);
        }
        if (wait == WaitQuit) {
            loader.Stop();
            nResult = -2;
        } else if (wait == WaitDone && loader.GetErrorCode() == 0 && loader.GetStatusCode() >= 200 &&
                   loader.GetStatusCode() < 300) {
            // The parser reads the loader's buffer itself; running out of memory anywhere in the
            // parse is a failed fetch like any other.
            try {
                CComPtr<IXMLDOMElement> spRoot;
                if (loader.GetData() != NULL &&
                    CFeedDocument::LoadBuffer(spDoc, loader.GetData(), loader.GetDataSize()) == S_OK) {
                    loader.Stop();
                    if (spDoc->get_documentElement(&spRoot) == S_OK && spRoot)
                        nResult = ParseFeed(spRoot, pSite, pFetched, hStop);
                }
            } catch (const std::bad_alloc&) {
                pFetched->clear();
                nResult = -1;
            }
            loader.Stop();
        } else {
            loader.Stop();
        }
    }
    return nResult;
}

int CFeedParser::MergeFetched(int nResult, CFeedSite* pSite, std::vector<CFeedItem>* pFetched,
                              std::vector<CFeedItem>* pStored, const CSiteSettings& settings, HANDLE hStop)
{
    if (nResult == 0) {
        try {
            std::vector<CFeedItem> none;
            const int nState =
                MergeItems(*pFetched, pStored != NULL ? *pStored : none, settings, CTime::GetCurrentTime(), hStop);
            if (nState >= 0) {
                pSite->SetState(nState);
                return 0;
            }
            pFetched->clear();
            nResult = -2;
        } catch (const std::bad_alloc&) {
            pFetched->clear();
            nResult = -1;
        }
    }
    if (pSite != NULL)
        pSite->SetState(CFeedSite::StateFailed);
    if (pStored != NULL) {
        for (CFeedItem& item : *pStored) {
            if (item.GetState() == CFeedItem::StateNew)
                item.SetState(CFeedItem::StateUnread);
        }
    }
    return nResult;
}

bool CFeedParser::IsKept(const CFeedItem& stored, const CSiteSettings& K, CTime now)
{
    if (K.GetAllKeep())
        return true;
    // Whole days, truncated toward zero: an item released in the future has a negative age.
    const __time64_t age = (now.GetTime() - stored.GetReleaseDate().GetTime()) / 86400;
    if (age < K.GetKeepDays())
        return true;
    if (K.GetKeepState() == 0 && stored.GetState() == CFeedItem::StateUnread)
        return true;
    if (K.GetKeepState() == 1 && stored.GetState() == CFeedItem::StateRead)
        return true;
    return stored.GetLabel() >= 0 && stored.GetLabel() <= 4;
}

namespace {

// SipHash-2-4 under a key drawn once per process: the links and titles of the index come from
// feeds, and a public function would let a feed make them collide at will, so that each lookup
// walked them all.
class SipHasher
{
public:
    SipHasher()
    {
        const uint64_t* key = Key();
        m_v[0] = key[0] ^ 0x736f6d6570736575ull;
        m_v[1] = key[1] ^ 0x646f72616e646f6dull;
        m_v[2] = key[0] ^ 0x6c7967656e657261ull;
        m_v[3] = key[1] ^ 0x7465646279746573ull;
    }
    void AddUnit(uint16_t unit)
    {
        m_tail |= (uint64_t)unit << (16 * m_nTail);
        m_nBytes += 2;
        if (++m_nTail == 4) {
            Block(m_tail);
            m_tail = 0;
            m_nTail = 0;
        }
    }
    // The text with its length first, so that no two link and title pairs run together alike.
    void AddText(const CString& str)
    {
        const int n = str.GetLength();
        AddUnit((uint16_t)(n & 0xFFFF));
        AddUnit((uint16_t)((unsigned)n >> 16));
        const wchar_t* p = str.GetString();
        for (int i = 0; i < n; ++i)
            AddUnit((uint16_t)p[i]);
    }
    uint64_t Finish()
    {
        const uint64_t last = m_tail | ((uint64_t)(m_nBytes & 0xFF) << 56);
        Block(last);
        m_v[2] ^= 0xFF;
        for (int i = 0; i < 4; ++i)
            Round();
        return m_v[0] ^ m_v[1] ^ m_v[2] ^ m_v[3];
    }

private:
    static uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    void Round()
    {
        m_v[0] += m_v[1]; m_v[1] = Rotl(m_v[1], 13); m_v[1] ^= m_v[0]; m_v[0] = Rotl(m_v[0], 32);
        m_v[2] += m_v[3]; m_v[3] = Rotl(m_v[3], 16); m_v[3] ^= m_v[2];
        m_v[0] += m_v[3]; m_v[3] = Rotl(m_v[3], 21); m_v[3] ^= m_v[0];
        m_v[2] += m_v[1]; m_v[1] = Rotl(m_v[1], 17); m_v[1] ^= m_v[2]; m_v[2] = Rotl(m_v[2], 32);
    }
    void Block(uint64_t m)
    {
        m_v[3] ^= m;
        Round();
        Round();
        m_v[0] ^= m;
    }
    // The process's key: from the system's random source, or from what differs between processes
    // and starts when that source fails.
    static const uint64_t* Key()
    {
        static const struct KeyHolder {
            uint64_t k[2];
            KeyHolder()
            {
                unsigned int parts[4] = {};
                if (!RtlGenRandom(parts, sizeof parts)) {
                    LARGE_INTEGER now = {};
                    ::QueryPerformanceCounter(&now);
                    parts[0] = ::GetCurrentProcessId();
                    parts[1] = ::GetTickCount();
                    parts[2] = now.LowPart;
                    parts[3] = (unsigned int)now.HighPart ^ (unsigned int)(uintptr_t)&now;
                }
                k[0] = (uint64_t)parts[0] << 32 | parts[1];
                k[1] = (uint64_t)parts[2] << 32 | parts[3];
            }
        } holder;
        return holder.k;
    }

    uint64_t m_v[4];
    uint64_t m_tail = 0;
    int m_nTail = 0;
    uint64_t m_nBytes = 0;
};

// The part of an item that the match compares: link and title, and for the dated lookup the
// release date. The texts are not copied: they are the items' own, which stay where they are
// while the merge runs (the merged list's room is reserved first).
struct MatchKey
{
    const CString* pLink;
    const CString* pTitle;
    __time64_t release;
    size_t hash;

    MatchKey(const CFeedItem& item, bool bDated)
        : pLink(&item.GetLinkRef())
        , pTitle(&item.GetTitleRef())
        , release(bDated ? item.GetReleaseDate().GetTime() : 0)
    {
        SipHasher hasher;
        hasher.AddText(*pLink);
        hasher.AddText(*pTitle);
        if (bDated) {
            const unsigned long long value = (unsigned long long)release;
            for (int i = 0; i < 4; ++i)
                hasher.AddUnit((uint16_t)(value >> (16 * i)));
        }
        const uint64_t h = hasher.Finish();
        hash = (size_t)(h ^ (h >> 32));
    }
    bool operator==(const MatchKey& other) const
    {
        return hash == other.hash && release == other.release && *pLink == *other.pLink && *pTitle == *other.pTitle;
    }
};

struct MatchKeyHash
{
    size_t operator()(const MatchKey& key) const { return key.hash; }
};

// The first index of the merged list that the match finds for a stored item, kept as the list
// grows: the first undated item with the same link and title, and the first item with the same
// link, title and release date. The earlier of the two is the first match of a scan from the
// start, at a cost that does not grow with the list.
class MatchIndex
{
public:
    void Add(const std::vector<CFeedItem>& R, size_t i)
    {
        const CFeedItem& r = R[i];
        if (r.GetReleaseDate() == r.GetFetchDate())
            m_undated.emplace(MatchKey(r, false), i);
        m_dated.emplace(MatchKey(r, true), i);
    }
    // The index of the first item r with CFeedItemMatch::IsSameItem(r, s), or SIZE_MAX.
    size_t Find(const CFeedItem& s) const
    {
        size_t first = SIZE_MAX;
        const auto undated = m_undated.find(MatchKey(s, false));
        if (undated != m_undated.end())
            first = undated->second;
        const auto dated = m_dated.find(MatchKey(s, true));
        if (dated != m_dated.end() && dated->second < first)
            first = dated->second;
        return first;
    }

private:
    // emplace keeps the first index entered for a key: the earliest in the list.
    std::unordered_map<MatchKey, size_t, MatchKeyHash> m_undated;
    std::unordered_map<MatchKey, size_t, MatchKeyHash> m_dated;
};

} // namespace

int CFeedParser::MergeItems(std::vector<CFeedItem>& R, std::vector<CFeedItem>& S, const CSiteSettings& K, CTime now,
                            HANDLE hStop)
{
    // Room for every stored item first: the index points into the list's items, which therefore
    // never move during the merge.
    R.reserve(R.size() + S.size());
    MatchIndex index;
    for (size_t i = 0; i < R.size(); ++i) {
        if ((i & 1023) == 1023 && IsStopSet(hStop))
            return -2;
        index.Add(R, i);
    }
    size_t matched = 0;
    size_t nStep = 0;
    for (CFeedItem& s : S) {
        if ((++nStep & 1023) == 0 && IsStopSet(hStop))
            return -2;
        size_t found = SIZE_MAX;
        if (matched < R.size())
            found = index.Find(s);
        if (found != SIZE_MAX) {
            ++matched;
            CFeedItem& r = R[found];
            r.SetState(s.GetState() == CFeedItem::StateRead ? CFeedItem::StateRead : CFeedItem::StateUnread);
            r.SetLabel(s.GetLabel());
            continue;
        }
        if (s.GetState() == CFeedItem::StateNew)
            s.SetState(CFeedItem::StateUnread);
        if (IsKept(s, K, now)) {
            R.push_back(s);
            index.Add(R, R.size() - 1);
        }
    }
    bool bUnread = false;
    for (const CFeedItem& r : R) {
        if (r.GetState() == CFeedItem::StateNew)
            return CFeedSite::StateNew;
        if (r.GetState() == CFeedItem::StateUnread)
            bUnread = true;
    }
    return bUnread ? CFeedSite::StateUnread : CFeedSite::StateRead;
}
