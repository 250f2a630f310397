// Speed of the marquee frame and of the page cache.
//
//   bench_trellin.exe
//       Marquee: Step + DrawFrame + Paint of an 800 x 24 marquee with fades, for lists of 10,
//       100 and 1,000 items, beside a plain BitBlt of the same area into the same window.
//       Cache: Find hits and misses per second in indexes of 100, 1,000 and 10,000 entries,
//       beside lookups of the same keys in a std::unordered_map.
//   Prints one line per job.
#include <windows.h>

#include <stdio.h>
#include <string>
#include <unordered_map>
#include <vector>

#include <TempFolder.h>
#include <marquee/MarqueeRenderer.h>
#include <page/Cache.h>

#include "MarqueeTestSupport.h"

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

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NOTIFY && ((NMHDR*)lParam)->code == MQN_GETBITMAPS)
    {
        MarqueeBitmapRequest* request = (MarqueeBitmapRequest*)lParam;
        request->hTitle = marqueetest::SolidBitmap(120, 24, RGB(0, 0, 128));
        request->hText = marqueetest::SolidBitmap(600, 24, RGB(200, 200, 0));
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void BenchMarquee()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BenchMarqueeOwner";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, wc.lpszClassName, L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 800, 24, nullptr,
                                 nullptr, wc.hInstance, nullptr);
    HDC dc = GetDC(owner);
    const RECT rc = { 0, 0, 800, 24 };
    const int kFrames = 2000;

    // The baseline: the same area copied from a memory bitmap into the same window.
    CVkDIBSection plain(800, 24);
    double t0 = Now();
    for (int i = 0; i < kFrames; ++i)
        BitBlt(dc, 0, 0, 800, 24, plain.GetDC(), 0, 0, SRCCOPY);
    GdiFlush();
    const double blit = (Now() - t0) / kFrames;
    printf("marquee-bitblt %.1f us/frame\n", blit * 1e6);

    for (int count : { 10, 100, 1000, -10 })
    {
        // A negative count: the same without fades, to show what the fade bands cost.
        const bool fades = count > 0;
        count = count > 0 ? count : -count;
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
        CMarqueeRenderer renderer(owner);
        DWORD now = 0x1000;
        renderer.SetClock([&now] { return now; });
        renderer.SetOwner(owner);
        renderer.SetSize(800, 24);
        renderer.SetItems(&list);
        renderer.Step(nullptr);
        t0 = Now();
        for (int i = 0; i < kFrames; ++i)
        {
            now += 10;
            RECT changed;
            renderer.Step(&changed);
            renderer.DrawFrame();
            renderer.Paint(dc, rc);
        }
        GdiFlush();
        const double frame = (Now() - t0) / kFrames;
        printf("marquee-frame items=%d%s %.1f us/frame %.2fx bitblt\n", count, fades ? "" : " no-fades", frame * 1e6,
               frame / blit);
    }
    ReleaseDC(owner, dc);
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

int main()
{
    BenchMarquee();
    BenchCache();
    return 0;
}
