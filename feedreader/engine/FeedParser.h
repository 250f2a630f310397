// The update engine: worker threads that fetch the queued feeds, merge them with their item
// stores and report to the site tree by window messages.
#pragma once

#include <windows.h>
#include <atlstr.h>
#include <atltime.h>

#include <functional>
#include <vector>

#include "FeedItem.h"
#include "FeedParserBase.h"
#include "FeedUpdateNotify.h"
#include "RSSTreeSite.h"
#include "SiteSettings.h"

class CFeedParser : public CFeedParserBase
{
public:
    CFeedParser();
    // Stops the workers and waits until every worker ever started has ended, so that nothing runs
    // on the lock or the records afterwards.
    virtual ~CFeedParser();
    CFeedParser(const CFeedParser&) = delete;
    CFeedParser& operator=(const CFeedParser&) = delete;

    // Stops earlier workers, then starts nCount workers (one when nCount <= 0) on the queue. The
    // queue and the records it points at must stay until WaitForWorkers says the workers ended.
    // Returns 0.
    int Start(std::vector<CRSSTreeSite>* pQueue, CFeedUpdateNotify* pNotify, int nCount);
    // Tells every worker of the last start to quit and forgets them; does not wait. A stopped
    // worker finishes the step it is in, writes the feed's stored items back and ends without
    // further messages.
    void Stop();
    // True while a worker of the last start has neither reported nor ended.
    bool IsRunning();
    // Waits until every worker ever started (stopped ones too) has ended, delivering the messages
    // that the workers send to this thread's windows meanwhile.
    void WaitForWorkers();
    // Gives the workers that have reported a moment to end: returns true as soon as every one of
    // them has ended, false when some still runs after nMilliseconds.
    bool WaitForReportedWorkers(DWORD nMilliseconds);
    // The number of started workers whose threads have not ended yet, stopped ones included.
    size_t GetLiveWorkerCount();

    // Guards the feed records while workers update them: a worker writes a record back under it,
    // and the user-interface thread takes a copy under it during an update.
    void Lock() { ::EnterCriticalSection(&m_cs); }
    void Unlock() { ::LeaveCriticalSection(&m_cs); }
    // A copy of the record taken under the lock.
    CFeedSite CopySite(const CFeedSite* pSite);

    // The worker body; pParam is the worker's own record.
    static unsigned __stdcall ThreadProc(void* pParam);

    // Downloads and parses the site's feed into pFetched and merges the stored items into it:
    // 0; or -1 (failure) and -2 (told to quit by hStop or WM_QUIT) with the site in state 3 and
    // the new stored items turned unread.
    int GetFeed(CFeedSite* pSite, std::vector<CFeedItem>* pFetched, std::vector<CFeedItem>* pStored,
                CSiteSettings settings, HANDLE hStop = NULL);

    // The merge of stored items S into freshly fetched items R under the keep rules K at the time
    // now; returns the site state it leaves (1 some item new, 4 some unread, else 0), or -2 when
    // hStop was set before the merge ended (R is then of no use; S keeps every item). Each stored
    // item is matched with the first equal item of R, the carried-over ones included, at a cost
    // that does not grow with R.
    static int MergeItems(std::vector<CFeedItem>& R, std::vector<CFeedItem>& S, const CSiteSettings& K, CTime now,
                          HANDLE hStop = NULL);
    // Whether a stored item that left the feed is carried over (it has already been made unread
    // when it was new).
    static bool IsKept(const CFeedItem& stored, const CSiteSettings& K, CTime now);

    // The number of the last start's run (from 1), which each worker's WM_APP_WORKERDONE carries
    // in lParam, and how many workers that start began: a run is over when that many reports of
    // it have come.
    // A stop retires the run's number and leaves no started worker.
    LONG GetRun() const { return m_nRun; }
    size_t GetStartedCount() const { return m_nStarted; }
    // How many workers of the last start have posted their report; the run is still in progress
    // while fewer of them have been taken in.
    size_t GetReportedCount() const;

    // The gate a worker holds while it loads, merges and writes a large store (a semaphore of one),
    // never while it downloads; a test may hold it to see a second large store wait.
    static HANDLE LargeStoreGate();

    // Test seam: called on each worker's thread after its report, before the thread ends.
    void SetAfterReportHook(const std::function<void()>& hook) { m_afterReport = hook; }
    // Test seam: called on each worker's thread first of all.
    void SetWorkerStartHook(const std::function<void()>& hook) { m_workerStart = hook; }

private:
    // What one feed's step ended with: GetFeed's result and the items it counted.
    struct StepResult
    {
        int nResult;
        unsigned int nNew;
        unsigned int nUnread;
    };

    struct Worker
    {
        LONG nRun;                 // the run it was started for
        CFeedParser* pEngine;
        std::vector<CRSSTreeSite>* pQueue;
        CFeedUpdateNotify* pNotify;
        HANDLE hThread;
        unsigned int nThreadId;
        HANDLE hStop;              // set by Stop; read wherever the worker looks for WM_QUIT
        volatile LONG bReported;   // set just before WM_APP_WORKERDONE is posted
        // The status text's head, taken from the language resources when the worker is started:
        // the user-interface thread may free the language library while the worker runs.
        CString strReloading;
    };

    void Run(Worker* pWorker);
    // GetFeed's two halves: the download and parse into pFetched (0, -1, or -2 when told to quit),
    // then, with the stored items loaded, the merge of a fetch that worked or the failure's marks.
    int FetchFeed(CFeedSite* pSite, std::vector<CFeedItem>* pFetched, HANDLE hStop);
    static int MergeFetched(int nResult, CFeedSite* pSite, std::vector<CFeedItem>* pFetched,
                            std::vector<CFeedItem>* pStored, const CSiteSettings& settings, HANDLE hStop);
    // One claimed feed: fetches it, then loads its store, merges and writes the store back.
    // Running out of memory anywhere in it writes nothing and fails the feed; so does a store that
    // would pass its size.
    StepResult UpdateFeed(CFeedUpdateNotify* pNotify, CFeedSite& work, const CSiteSettings& settings, HANDLE hStop);
    // Closes and frees the records of workers whose threads have ended.
    void Reap();
    static bool IsStopRequested(HANDLE hStop);

    std::vector<Worker*> m_threads;   // the workers of the last start
    CRITICAL_SECTION m_cs;
    CFeedUpdateNotify* m_pNotify;
    std::vector<CRSSTreeSite>* m_pQueue;
    std::vector<Worker*> m_all;       // every started worker until its thread has ended
    LONG m_nRun;
    size_t m_nStarted;
    std::function<void()> m_afterReport;
    std::function<void()> m_workerStart;
};
