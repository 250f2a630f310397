// The update engine against a server that takes its time: 1,000 small feeds, each answered after
// a fixed delay. A plain WinINet loop fetches a sample of them one by one for the mean request time
// t; then the engine updates all of them with 10 workers. Reported per run: the wall time against
// the bound 1,000 / 10 x t, and the longest time the user-interface thread took to answer a ping
// meanwhile; then the median and spread (lowest to highest) over the runs. Not a test.
//
//   bench_feedupdate [feeds] [delay ms] [workers] [runs] [plain-loop sample]
//
// The merge of a fetch with a large item store (keep-all, the default): 200 fetched items, half of
// them already stored, against 25,000, 50,000 and 100,000 stored items. Reported per size: the
// merge's time against a reference measured in the same run (a copy of the stored items, which
// any merge must at least make), and the time per stored item, which stays flat when the cost
// grows linearly.
//
//   bench_feedupdate --merge [runs]
#include <windows.h>
#include <wininet.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

#include "FeedParser.h"
#include "FeedReaderMessages.h"
#include "LoopbackHttpServer.h"
#include "TempFolder.h"

namespace {

std::string SmallFeed(int n)
{
    std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Feed " + std::to_string(n) +
                      "</title><link>http://bench.test/</link><description>d</description>";
    for (int i = 0; i < 5; ++i)
        xml += "<item><title>Item " + std::to_string(i) + "</title><link>http://bench.test/" + std::to_string(n) +
               "/" + std::to_string(i) + "</link><pubDate>Mon, 01 Jun 2020 1" + std::to_string(i) +
               ":00:00 GMT</pubDate></item>";
    return xml + "</channel></rss>";
}

// CPU time of the whole process (every thread), in ms.
double CpuNow()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const ULONGLONG k = ((ULONGLONG)kernel.dwHighDateTime << 32) | kernel.dwLowDateTime;
    const ULONGLONG u = ((ULONGLONG)user.dwHighDateTime << 32) | user.dwLowDateTime;
    return (double)(k + u) / 10000.0;
}

double Now()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart * 1000.0 / (double)f.QuadPart;
}

// The site tree as the workers see it: counts the reports.
class BenchTree : public CFeedUpdateNotify
{
public:
    explicit BenchTree(const std::wstring& folder) : m_folder(folder.c_str())
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"BenchFeedUpdateTree";
        RegisterClassW(&wc);
        m_hWnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, NULL, NULL, wc.hInstance, NULL);
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, (LONG_PTR)this);
    }
    ~BenchTree() { DestroyWindow(m_hWnd); }
    HWND GetNotifyWindow() const override { return m_hWnd; }
    bool HasFrameWindow() const override { return true; }
    HWND GetFrameWindow() const override { return m_hWnd; }
    CString GetDataFolder() const override { return m_folder; }

    HWND m_hWnd;
    CString m_folder;
    int reports = 0;
    unsigned newItems = 0;

private:
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l)
    {
        BenchTree* self = reinterpret_cast<BenchTree*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        if (self && m == WM_APP_WORKERDONE) {
            ++self->reports;
            self->newItems += HIWORD(w);
            return 0;
        }
        if (m == WM_APP_REDRAWSITE || m == WM_APP_SETSTATUSTEXT)
            return 0;
        return DefWindowProcW(h, m, w, l);
    }
};

bool FetchOnce(HINTERNET inet, const std::wstring& url)
{
    HINTERNET h = InternetOpenUrlW(inet, url.c_str(), NULL, 0,
                                   INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 0);
    if (!h)
        return false;
    char buf[8192];
    DWORD n = 0;
    bool ok = true;
    while ((ok = InternetReadFile(h, buf, sizeof buf, &n) != FALSE) && n > 0) {
    }
    InternetCloseHandle(h);
    return ok;
}

struct RunResult
{
    double t;       // mean request time of the plain loop
    double ratio;   // engine wall time over the bound feeds / workers x t
    int stall;      // longest ping answer during the update
    int idle;       // longest ping answer while the user-interface thread waited idle
    int updated;
    double cpuPlain;   // CPU per request of the plain loop
    double cpuFeed;    // CPU per feed of the engine
};

void PumpFor(double ms)
{
    MSG msg;
    const double start = Now();
    while (Now() - start < ms) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

RunResult RunOnce(testkit::LoopbackHttpServer& server, int feeds, int workers, int sample)
{
    RunResult out = {};
    // The plain loop: one request after the other.
    HINTERNET inet = InternetOpenW(L"bench", INTERNET_OPEN_TYPE_DIRECT, NULL, NULL, 0);
    const double loopStart = Now();
    const double loopCpu = CpuNow();
    int fetched = 0;
    for (int i = 0; i < sample; ++i)
        fetched += FetchOnce(inet, server.Url("/f" + std::to_string(i % feeds))) ? 1 : 0;
    out.t = (Now() - loopStart) / sample;
    out.cpuPlain = (CpuNow() - loopCpu) / sample;
    InternetCloseHandle(inet);
    if (fetched != sample)
        printf("  plain loop: only %d of %d fetched\n", fetched, sample);

    // The engine with its workers, while another thread pings the user-interface thread.
    testkit::TempFolder folder;
    BenchTree tree(folder.Path());
    std::vector<std::unique_ptr<CFeedSite>> sites;
    std::vector<CRSSTreeSite> queue;
    for (int i = 0; i < feeds; ++i) {
        sites.emplace_back(new CFeedSite);
        sites.back()->SetFeedUrl(server.Url("/f" + std::to_string(i)).c_str());
        sites.back()->SetItemFileId((L"f" + std::to_wstring(i)).c_str());
        sites.back()->SetEnabled(true);
        sites.back()->SetState(CFeedSite::StateQueued);
        queue.push_back(CRSSTreeSite(CSiteSettings(), (HTREEITEM)(INT_PTR)(i + 1), sites.back().get()));
    }
    std::atomic<bool> pinging(true);
    std::atomic<bool> pingerDone(false);
    std::atomic<int> longestPing(0);
    std::thread pinger([&] {
        while (pinging) {
            const double sent = Now();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(tree.m_hWnd, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
            const int took = (int)(Now() - sent);
            if (took > longestPing)
                longestPing = took;
            Sleep(20);
        }
        pingerDone = true;
    });

    // Baseline: the same pings while the user-interface thread only waits for messages.
    PumpFor(2000);
    out.idle = longestPing.exchange(0);

    MSG msg;
    CFeedParser engine;
    const double runStart = Now();
    const double runCpu = CpuNow();
    engine.Start(&queue, &tree, workers);
    while (tree.reports < workers || engine.IsRunning()) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    const double wall = Now() - runStart;
    out.cpuFeed = (CpuNow() - runCpu) / feeds;
    // The last ping may be on its way: it is answered before the pinger is joined, or it would
    // wait for its time-out and count as a stall of the update.
    pinging = false;
    while (!pingerDone) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    pinger.join();
    engine.WaitForWorkers();
    out.stall = longestPing;

    for (const auto& site : sites)
        out.updated += site->GetState() == CFeedSite::StateNew ? 1 : 0;
    const double bound = (double)feeds / workers * out.t;
    out.ratio = wall / bound;
    printf("  run: t = %.1f ms, %d updated, %u new items, wall %.0f ms, bound %.0f ms, ratio %.2f, "
           "longest stall %d ms (idle %d ms), CPU per feed %.1f ms (plain loop %.1f ms per request)\n",
           out.t, out.updated, tree.newItems, wall, bound, out.ratio, out.stall, out.idle, out.cpuFeed, out.cpuPlain);
    fflush(stdout);
    return out;
}

template <class T>
void Summary(const char* what, std::vector<T> v, const char* unit)
{
    std::sort(v.begin(), v.end());
    const T median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    printf("%s: median %.2f%s, spread %.2f..%.2f%s over %zu runs\n", what, (double)median, unit,
           (double)v.front(), (double)v.back(), unit, v.size());
}

CFeedItem StoredItem(int i, CTime base)
{
    CFeedItem item;
    item.SetTitle((L"Entry " + std::to_wstring(i)).c_str());
    item.SetLink((L"http://bench.test/entries/" + std::to_wstring(i)).c_str());
    item.SetDescription(L"A short description of the entry, as feeds carry them.");
    item.SetReleaseDate(base - CTimeSpan(0, 0, i, 0));
    item.SetFetchDate(base);
    item.SetState(i % 3 == 0 ? CFeedItem::StateRead : CFeedItem::StateUnread);
    item.SetLabel(i % 50 == 0 ? 1 : CFeedItem::LabelNone);
    return item;
}

struct MergeResult
{
    double merge;       // ms
    double reference;   // ms
    size_t merged;
};

MergeResult MergeOnce(int stored, int fetchedCount)
{
    const CTime base(2026, 1, 1, 0, 0, 0);
    std::vector<CFeedItem> store;
    store.reserve(stored);
    for (int i = 0; i < stored; ++i)
        store.push_back(StoredItem(i, base));
    // The fetch: fresh entries first, then entries the store holds already.
    std::vector<CFeedItem> fetched;
    for (int i = 0; i < fetchedCount; ++i) {
        CFeedItem item = StoredItem(i < fetchedCount / 2 ? -1 - i : i * (stored / fetchedCount), base);
        item.SetState(CFeedItem::StateNew);
        item.SetLabel(CFeedItem::LabelNone);
        fetched.push_back(item);
    }
    CSiteSettings keep;
    keep.SetAllKeep(true);

    MergeResult out = {};
    double start = Now();
    {
        std::vector<CFeedItem> copy(store);
        out.reference = Now() - start;
        if (copy.size() != store.size())
            printf("copy lost items\n");
    }
    std::vector<CFeedItem> R(fetched);
    std::vector<CFeedItem> S(store);
    start = Now();
    CFeedParser::MergeItems(R, S, keep, base);
    out.merge = Now() - start;
    out.merged = R.size();
    return out;
}

int RunMerge(int runs)
{
    const int sizes[] = { 25000, 50000, 100000 };
    printf("merge: 200 fetched items (100 stored already), keep-all, %d runs per size\n", runs);
    double perItem[3] = {};
    for (int n = 0; n < 3; ++n) {
        std::vector<double> merges, ratios;
        size_t merged = 0;
        for (int r = 0; r < runs; ++r) {
            const MergeResult m = MergeOnce(sizes[n], 200);
            merges.push_back(m.merge);
            ratios.push_back(m.reference > 0 ? m.merge / m.reference : 0);
            merged = m.merged;
        }
        std::sort(merges.begin(), merges.end());
        std::sort(ratios.begin(), ratios.end());
        const double median = merges[merges.size() / 2];
        perItem[n] = median * 1000.0 / sizes[n];
        printf("  %6d stored: merge median %.1f ms (spread %.1f..%.1f), %.2f us per stored item, "
               "%.2fx the copy of the store; %zu items after the merge\n",
               sizes[n], median, merges.front(), merges.back(), perItem[n], ratios[ratios.size() / 2], merged);
    }
    printf("growth: time per stored item at 50k and 100k against 25k: %.2fx, %.2fx (linear: about 1)\n",
           perItem[1] / perItem[0], perItem[2] / perItem[0]);
    fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--merge") == 0)
        return RunMerge(argc > 2 ? std::max(1, atoi(argv[2])) : 5);
    const int feeds = argc > 1 ? atoi(argv[1]) : 1000;
    const DWORD delay = argc > 2 ? (DWORD)atoi(argv[2]) : 100;
    const int workers = argc > 3 ? atoi(argv[3]) : 10;
    const int runs = argc > 4 ? std::max(1, atoi(argv[4])) : 5;
    const int sample = argc > 5 ? std::max(1, atoi(argv[5])) : 100;
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);

    testkit::LoopbackHttpServer server;
    if (!server.IsListening()) {
        printf("no server\n");
        return 1;
    }
    for (int i = 0; i < feeds; ++i) {
        testkit::HttpResponse r = testkit::HttpResponse::Text(200, SmallFeed(i));
        r.delayMs = delay;
        server.Route("/f" + std::to_string(i), r);
    }

    printf("feeds %d, delay %lu ms, workers %d, runs %d, plain-loop sample %d\n", feeds, (unsigned long)delay,
           workers, runs, sample);
    std::vector<double> ratios;
    std::vector<int> stalls;
    std::vector<int> idles;
    std::vector<double> cpuExtra;
    for (int i = 0; i < runs; ++i) {
        const RunResult r = RunOnce(server, feeds, workers, sample);
        ratios.push_back(r.ratio);
        stalls.push_back(r.stall);
        idles.push_back(r.idle);
        cpuExtra.push_back(r.cpuFeed - r.cpuPlain);
    }
    Summary("ratio to the bound (aim <= 2)", ratios, "x");
    Summary("longest user-interface stall (aim <= 100)", stalls, " ms");
    Summary("longest stall while idle", idles, " ms");
    Summary("CPU per feed beyond the plain loop's per request", cpuExtra, " ms");
    CoUninitialize();
    return 0;
}
