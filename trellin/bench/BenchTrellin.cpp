// Speed of the marquee frame and of the page cache.
//
//   bench_trellin.exe [rounds]
//       Marquee: the window's own path for one frame of an 800 x 24 marquee with fades: the
//       renderer's step as CMarqueeWnd::Tick takes it and the paint that follows it (the renderer's
//       DrawTo onto the window's device context, as WM_PAINT makes it), for lists of 10, 100, 1,000
//       and 10,000 items with a plain text picture, once with a striped one (like lines of text, so
//       that few neighbouring pixels repeat) and once without fades. The reference is a plain BitBlt
//       of the same area into the same window; reference and frame take turns frame by frame, each
//       right after the same window-system work. Each round prints its ratio; the last line of each
//       job gives the median ratio and its spread (lowest and highest round), and where the frame's
//       time goes: step and paint, the steps that change the item and the steady ones, apart from the
//       ratio the window system's own work that Tick and WM_PAINT add (invalidating and validating),
//       and how many samples were left out because the thread lost the processor in them.
//       Cache: Find hits and misses per second in indexes of 100, 1,000 and 10,000 entries,
//       beside lookups of the same keys in a std::unordered_map.
//   Prints one line per job.
#include <windows.h>

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unordered_map>
#include <vector>

#include <TempFolder.h>
#include <marquee/MarqueeRenderer.h>
#include <marquee/MarqueeWnd.h>
#include <page/Cache.h>



using namespace tolmarch::trellin;
using namespace tolmarch::trellin::marqueewnd;

namespace {

double Now()
{
    static LARGE_INTEGER freq = {};
    if (freq.QuadPart == 0)
        QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)freq.QuadPart;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0);
}

bool g_striped = false;

// The owner's pictures are DIB sections, as the Trellin window renders its scenes: plain, or a
// text picture of strokes whose columns and rows change every few pixels in every channel.
HBITMAP PictureBitmap(int width, int height, DWORD color, bool striped)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    DWORD* p = (DWORD*)bits;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[y * width + x] = !striped ? color
                                        : ((DWORD)((x / 3) * 37 + (y / 4) * 11) & 0xFF) << 16 |
                                              ((DWORD)((x / 5) * 53 + y) & 0xFF) << 8 |
                                              ((DWORD)((y / 2) * 29 + x) & 0xFF);
    return hbm;
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NOTIFY && ((NMHDR*)lParam)->code == MQN_GETBITMAPS)
    {
        MarqueeBitmapRequest* request = (MarqueeBitmapRequest*)lParam;
        request->hTitle = PictureBitmap(120, 24, 0x000080, false);
        request->hText = PictureBitmap(600, 24, 0xC8C800, g_striped);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void BenchMarquee(int rounds)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BenchMarqueeOwner";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, wc.lpszClassName, L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 800, 24, nullptr,
                                 nullptr, wc.hInstance, nullptr);
    const int kFrames = 1000;
    CVkDIBSection plain(800, 24);

    struct Job
    {
        int count;
        bool fades;
        bool striped;
    };
    // Without fades, to show what the fade bands cost.
    const Job jobs[] = { { 10, true, false },   { 100, true, false }, { 1000, true, false },
                         { 10000, true, false }, { 10, true, true },   { 10, false, false } };
    for (const Job& job : jobs)
    {
        const int count = job.count;
        const bool fades = job.fades;
        g_striped = job.striped;
        const char* kind = !fades ? " no-fades" : g_striped ? " striped" : "";
        CMarqueeItemList list;
        for (int i = 0; i < count; ++i)
        {
            CMarqueeItem item;
            item.SetId(i);
            item.SetSpeed(0.4);
            item.SetFadeIn(fades ? 40 : 0, 0.025);
            item.SetFadeOut(fades ? 40 : 0, 0.025);
            item.SetBkColors(0x000000);
            list.Add(&item);
        }
        // The marquee as the Trellin window holds it: a visible child of its owner. Made visible by
        // its style rather than shown, its scroll thread stays parked, so the bench alone steps it.
        CMarqueeWnd wnd;
        RECT rc = { 0, 0, 800, 24 };
        wnd.Create(owner, rc, L"", WS_CHILD | WS_VISIBLE, 0, 1);
        wnd.SetOwner(owner);
        DWORD now = 0x1000;
        wnd.GetRenderer()->SetClock([&now] { return now; });
        wnd.SetItems(&list);
        HDC dc = wnd.GetDC();

        std::vector<double> ratios, frames, blits, steps, paints, windows, itemChanges, steadySteps;
        int dropped = 0;
        CMarqueeRenderer* renderer = wnd.GetRenderer();
        for (int round = 0; round < rounds; ++round)
        {
            // The reference and the frame take turns frame by frame, and each comes right after the
            // same window-system work (the invalidation Tick makes and the validation that
            // BeginPaint does), so that both meet the same load and the same wake-up from a wait on
            // the window system. A frame is a step as Tick takes it (with a rectangle) and the paint
            // as OnPaint makes it (DrawTo between BeginPaint and EndPaint); the window-system work is
            // timed apart and not part of the ratio.
            std::vector<double> blitSamples(kFrames), stepSamples(kFrames), paintSamples(kFrames);
            std::vector<bool> changedItem(kFrames);
            double window = 0;
            for (int i = 0; i < kFrames; ++i)
            {
                const double t0 = Now();
                BitBlt(dc, 0, 0, 800, 24, plain.GetDC(), 0, 0, SRCCOPY);
                GdiFlush();
                blitSamples[i] = Now() - t0;
                wnd.InvalidateRect(nullptr, FALSE);
                wnd.ValidateRect(nullptr);

                now += 10;
                RECT changed;
                const int index = renderer->GetCurrentIndex();
                const double a = Now();
                const bool bChanged = renderer->Step(&changed);
                const double b = Now();
                renderer->DrawTo(dc, 0, 0);
                GdiFlush();
                const double c = Now();
                if (bChanged)
                    wnd.InvalidateRect(nullptr, FALSE);
                wnd.ValidateRect(nullptr);
                window += Now() - c;
                stepSamples[i] = b - a;
                paintSamples[i] = c - b;
                changedItem[i] = renderer->GetCurrentIndex() != index;
            }
            // A sample many times its kind's median is one in which the thread lost the processor:
            // it is left out of its side's mean, and counted. Frames that change the item cost that
            // much by their own work and are always kept.
            std::vector<double> steadyFrames;
            for (int i = 0; i < kFrames; ++i)
                if (!changedItem[i])
                    steadyFrames.push_back(stepSamples[i] + paintSamples[i]);
            const double blitLimit = 30 * Median(blitSamples);
            const double frameLimit = 30 * Median(steadyFrames);
            double blitSum = 0, stepSum = 0, paintSum = 0, changeSum = 0, steadyStepSum = 0;
            int blitCount = 0, frameCount = 0, changes = 0, steadyCount = 0;
            for (int i = 0; i < kFrames; ++i)
            {
                if (blitSamples[i] <= blitLimit)
                {
                    blitSum += blitSamples[i];
                    ++blitCount;
                }
                else
                {
                    ++dropped;
                }
                if (!changedItem[i] && stepSamples[i] + paintSamples[i] > frameLimit)
                {
                    ++dropped;
                    continue;
                }
                stepSum += stepSamples[i];
                paintSum += paintSamples[i];
                ++frameCount;
                if (changedItem[i])
                {
                    changeSum += stepSamples[i];
                    ++changes;
                }
                else
                {
                    steadyStepSum += stepSamples[i];
                    ++steadyCount;
                }
            }
            const double blit = blitSum / blitCount;
            const double frame = (stepSum + paintSum) / frameCount;
            printf("  round %d: items=%d%s frame %.1f us, bitblt %.1f us, %.2fx\n", round + 1, count, kind,
                   frame * 1e6, blit * 1e6, frame / blit);
            ratios.push_back(frame / blit);
            frames.push_back(frame);
            blits.push_back(blit);
            steps.push_back(stepSum / frameCount);
            paints.push_back(paintSum / frameCount);
            itemChanges.push_back(changes ? changeSum / changes : 0.0);
            steadySteps.push_back(steadyCount ? steadyStepSum / steadyCount : 0.0);
            windows.push_back(window / kFrames);
        }
        printf("marquee-frame items=%d%s %.2fx bitblt (median of %d rounds, spread %.2fx-%.2fx): frame %.1f us "
               "(step %.1f, paint %.1f), bitblt %.1f us; item change %.1f us, steady step %.2f us; window system "
               "%.1f us; %d of %d samples left out\n",
               count, kind, Median(ratios), rounds, *std::min_element(ratios.begin(), ratios.end()),
               *std::max_element(ratios.begin(), ratios.end()), Median(frames) * 1e6, Median(steps) * 1e6,
               Median(paints) * 1e6, Median(blits) * 1e6, Median(itemChanges) * 1e6, Median(steadySteps) * 1e6,
               Median(windows) * 1e6, dropped, 2 * kFrames * rounds);
        wnd.ReleaseDC(dc);
        wnd.DestroyWindow();
    }
    DestroyWindow(owner);
}

void BenchCache()
{
    for (int count : { 100, 1000, 10000 })
    {
        testkit::TempFolder folder;
        folder.WriteFile(L"Trl0001.dat", "x");
        const std::wstring index = folder / L"Trelln.dat";
        CCache cache(index.c_str(), L"http://bench.example/");
        // The index written at once: adding one by one would time the adds, not the lookups.
        std::string bytes((size_t)count * CCache::RecordSize, '\0');
        std::unordered_map<std::string, int> map;
        const std::string owner = (const char*)cache.GetOwnerKey().GetString();
        for (int i = 0; i < count; ++i)
        {
            wchar_t address[64];
            swprintf(address, 64, L"http://bench.example/page/%d", i);
            char key[CCache::KeySize];
            CCache::MakeKey(address, key, sizeof(key));
            char* r = &bytes[(size_t)i * CCache::RecordSize];
            memcpy(r, owner.c_str(), CCache::KeySize);
            memcpy(r + CCache::OffsetAddressKey, key, CCache::KeySize);
            memcpy(r + CCache::OffsetName, "Trl0001.dat", 11);
            const long long expires = 4102444800LL;
            memcpy(r + CCache::OffsetExpires, &expires, 8);
            map[std::string(key, 32)] = i;
        }
        folder.WriteFile(L"Trelln.dat", bytes);

        const int kLookups = count >= 10000 ? 50 : 200;
        double t0 = Now();
        int found = 0;
        for (int i = 0; i < kLookups; ++i)
        {
            wchar_t address[64];
            swprintf(address, 64, L"http://bench.example/page/%d", (i * 7919) % count);
            CString path;
            found += cache.Find(address, path) ? 1 : 0;
        }
        const double hit = (Now() - t0) / kLookups;
        t0 = Now();
        for (int i = 0; i < kLookups; ++i)
        {
            wchar_t address[64];
            swprintf(address, 64, L"http://bench.example/none/%d", i);
            CString path;
            found += cache.Find(address, path) ? 1 : 0;
        }
        const double miss = (Now() - t0) / kLookups;

        const int kMapLookups = 1000000;
        std::vector<std::string> keys;
        for (const auto& entry : map)
            keys.push_back(entry.first);
        volatile int sink = 0;
        t0 = Now();
        for (int i = 0; i < kMapLookups; ++i)
            sink += map.find(keys[(size_t)i % keys.size()])->second;
        const double lookup = (Now() - t0) / kMapLookups;
        printf("cache entries=%d found=%d hit %.0f/s miss %.0f/s map %.0f/s hit=%.0f map lookups\n", count, found,
               1.0 / hit, 1.0 / miss, 1.0 / lookup, hit / lookup);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 7;
    BenchMarquee(rounds > 0 ? rounds : 7);
    BenchCache();
    return 0;
}
