// The update engine against a server that takes its time: 1,000 small feeds, each answered after
// a fixed delay. A plain WinINet loop fetches a sample of them one by one for the mean request time
// t; then the engine updates all of them with 10 workers. Reported per run: the wall time against
// the bound 1,000 / 10 x t, and the longest time the user-interface thread took to answer a ping
// meanwhile; then the median and spread (lowest to highest) over the runs. Not a test.
//
//   bench_feedupdate [feeds] [delay ms] [workers] [runs] [plain-loop sample]
#include <windows.h>
#include <wininet.h>

#include <stdio.h>
#include <stdlib.h>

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

} // namespace

int main(int argc, char** argv)
{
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
