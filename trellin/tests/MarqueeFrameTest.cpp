// The frames the renderer composes, compared bit for bit with the same frame built the plain way:
// the panels drawn into sections of their own, pasted side by side, and every fade pixel blended
// one by one with the section's own pixel blend.
#include <gtest/gtest.h>
#include <marquee/MarqueeRenderer.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tolmarch::trellin::marqueewnd;

namespace {

// The pictures the owner hands out, by item identifier; a width of 0 hands out none.
struct Pictures
{
    int titleWidth;
    int textWidth;
    int textHeight;
};

// A picture with a pattern in every channel, runs of equal pixels in both directions and no
// plain edge, so that a misplaced, missing or left-behind column shows.
HBITMAP PatternBitmap(int width, int height, int seed)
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
        {
            const DWORD r = (DWORD)((x / 3) * 37 + (y / 4) * 11 + seed * 50) & 0xFF;
            const DWORD g = (DWORD)((x / 5) * 53 + seed * 20) & 0xFF;
            const DWORD b = (DWORD)((y / 2) * 29 + x + seed) & 0xFF;
            p[y * width + x] = (r << 16) | (g << 8) | b;
        }
    return hbm;
}

LRESULT CALLBACK PatternOwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const std::vector<Pictures>* pictures = (const std::vector<Pictures>*)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    if (pictures && msg == WM_NOTIFY && ((NMHDR*)lParam)->code == MQN_GETBITMAPS)
    {
        MarqueeBitmapRequest* request = (MarqueeBitmapRequest*)lParam;
        const Pictures& p = (*pictures)[(size_t)request->nItemId % pictures->size()];
        request->hTitle = p.titleWidth > 0 ? PatternBitmap(p.titleWidth, 24, request->nItemId + 3) : nullptr;
        request->hText = p.textWidth > 0 ? PatternBitmap(p.textWidth, p.textHeight, request->nItemId) : nullptr;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

struct Scenario
{
    const char* what;
    int width;
    int height;
    std::vector<Pictures> pictures;
    std::function<void(CMarqueeItem&, int)> setUp;   // each item, by index
    int items;
    DWORD stepMs;
    int steps;
    int wholeEvery;   // every n-th step without a rectangle (0: never), as a refresh takes it
    std::function<void(CMarqueeRenderer&, int)> before;   // done before each step, by step number
};

// The text dragged 15 pixels left and dropped, before each of the given steps.
std::function<void(CMarqueeRenderer&, int)> DragBefore(std::vector<int> atSteps)
{
    return [atSteps](CMarqueeRenderer& renderer, int step) {
        if (std::find(atSteps.begin(), atSteps.end(), step) == atSteps.end())
            return;
        const int x = renderer.GetTitleWidth() + renderer.GetTextPos().x + 5;
        ASSERT_TRUE(renderer.BeginDrag(x, 10));
        ASSERT_TRUE(renderer.DragTo(x - 15, 10));
        ASSERT_TRUE(renderer.EndDrag());
    };
}

// Band line i of a band of the given step, blended pixel by pixel as the marquee's rules say: the
// first pixel of each line and every pixel unlike the last blended one through BlendPixel, the
// others given the remembered result.
void PlainBand(CVkDIBSection& frame, bool columns, int line, int from, int to, double step, int i, DWORD color)
{
    volatile double weight = step * (i + 1);
    volatile double alpha = 1.0 - weight;
    bool first = true;
    DWORD lastSource = 0;
    DWORD lastResult = 0;
    for (int k = from < 0 ? 0 : from; k < to; ++k)
    {
        const int x = columns ? line : k;
        const int y = columns ? k : line;
        const DWORD source = frame.GetRGB(x, y);
        if (first || source != lastSource)
        {
            first = false;
            lastSource = source;
            frame.BlendPixel(x, y, color, alpha);
            lastResult = frame.GetRGB(x, y);
        }
        else
        {
            frame.SetRGB(x, y, lastResult);
        }
    }
}

// The frame the renderer should show: the title panel, the text panel with the text picture where
// it stands (or none yet), the text faded by its opacity and the edge bands.
std::unique_ptr<CVkDIBSection> PlainFrame(const CMarqueeRenderer& renderer, bool textDrawn, bool exitBand)
{
    const CMarqueeItem* item = renderer.GetCurrentItem();
    const int width = renderer.GetWidth();
    const int height = renderer.GetHeight();
    const int titleWidth = item->GetTitleWidth();
    const int textWidth = width - titleWidth;
    const POINT pos = renderer.GetTextPos();
    const DWORD textBk = item->GetTextBkColor();

    // The title picture stands level with the text, or in up mode at the pause position.
    const int mode = item->GetMode();
    int titleY = (height >> 1) - (item->GetTextHeight() >> 1);
    if (mode == MQMODE_UP)
        titleY = item->GetPausePos() == -1 ? (height >> 1) - (item->GetTitleImage()->GetHeight() >> 1)
                                           : item->GetPausePos();

    std::unique_ptr<CVkDIBSection> frame(new CVkDIBSection(width, height));
    CVkDIBSection title(titleWidth, height);
    title.Create(titleWidth, height, item->GetTitleBkColor());
    item->GetTitleImage()->DrawToSection(&title, 0, titleY);
    CVkDIBSection text(textWidth, height);
    text.Create(textWidth, height, textBk);
    if (textDrawn)
        item->GetTextImage()->DrawToSection(&text, pos.x, pos.y);
    title.DrawToSection(frame.get(), 0, 0);
    text.DrawToSection(frame.get(), titleWidth, 0);

    const int picWidth = item->GetTextWidth();
    const int picHeight = item->GetTextHeight();
    if (renderer.GetOpacity() < 1.0)
        frame->BlendRect(titleWidth + pos.x, pos.y, picWidth, picHeight, textBk, 1.0 - renderer.GetOpacity());
    const int bottom = pos.y + picHeight < height ? pos.y + picHeight : height;
    const int right = (pos.x + picWidth < textWidth ? pos.x + picWidth : textWidth) + titleWidth;
    const int fadeIn = item->GetFadeInWidth();
    const int fadeOut = item->GetFadeOutWidth();
    if (fadeIn > 0 && mode == MQMODE_LEFT && right > width - fadeIn)
        for (int i = 0; i < fadeIn; ++i)
            PlainBand(*frame, true, width - 1 - i, pos.y, bottom, item->GetFadeInStep(), i, textBk);
    else if (fadeIn > 0 && mode == MQMODE_UP)
        for (int i = 0; i < fadeIn; ++i)
            PlainBand(*frame, false, height - 1 - i, titleWidth, width, item->GetFadeInStep(), i, textBk);
    if (exitBand && fadeOut > 0 && mode == MQMODE_LEFT && right > 0)
        for (int i = 0; i < fadeOut; ++i)
            PlainBand(*frame, true, titleWidth + i, pos.y, bottom, item->GetFadeOutStep(), i, textBk);
    else if (exitBand && fadeOut > 0 && mode == MQMODE_UP)
        for (int i = 0; i < fadeOut; ++i)
            PlainBand(*frame, false, i, titleWidth, width, item->GetFadeOutStep(), i, textBk);
    return frame;
}

// The first differing pixel, or an empty text when the two are equal bit for bit.
std::string FirstDifference(const CVkDIBSection& expected, const CVkDIBSection& actual)
{
    char text[160];
    for (int y = 0; y < expected.GetHeight(); ++y)
        for (int x = 0; x < expected.GetWidth(); ++x)
            if (expected.GetPixel(x, y) != actual.GetPixel(x, y))
            {
                snprintf(text, sizeof(text), "pixel (%d, %d): expected %08lX, composed %08lX", x, y,
                         (unsigned long)expected.GetPixel(x, y), (unsigned long)actual.GetPixel(x, y));
                return text;
            }
    return std::string();
}

void SetLeft(CMarqueeItem& item, int id, DWORD bk, int fadeIn, double inStep, int fadeOut, double outStep)
{
    item.SetId(id);
    item.SetMode(MQMODE_LEFT);
    item.SetSpeed(1.0);
    item.SetBkColors(bk);
    item.SetFadeIn(fadeIn, inStep);
    item.SetFadeOut(fadeOut, outStep);
}

} // namespace

TEST(MarqueeFrame, ComposedFramesMatchThePlainPixelByPixelFrame)
{
    const DWORD kBk[] = { 0x000000, 0x2060A0, 0xF0E0D0 };
    const Scenario scenarios[] = {
        { "left, fades in and out, three items of different sizes and colours", 300, 24,
          { { 50, 100, 24 }, { 70, 140, 18 }, { 30, 60, 24 } },
          [&](CMarqueeItem& item, int i) { SetLeft(item, i, kBk[i], 40, 0.025, 40, 0.025); }, 3, 7, 150, 0 },
        { "left, some steps without a rectangle, and a drag", 300, 24, { { 50, 100, 24 } },
          [&](CMarqueeItem& item, int i) { SetLeft(item, i, kBk[1], 40, 0.025, 30, 0.03); }, 2, 9, 90, 4,
          DragBefore({ 14, 21 }) },
        { "left, one item after another: pictures of the same size, of other sizes, narrower than the "
          "bands, and none",
          120, 24, { { 30, 40, 24 }, { 30, 40, 24 }, { 30, 40, 24 }, { 45, 20, 24 }, { 0, 0, 0 }, { 30, 40, 18 } },
          [&](CMarqueeItem& item, int i) { SetLeft(item, i, kBk[i % 3], 40, 0.025, 40, 0.025); }, 7, 11, 110, 0 },
        { "left, marquee narrower than the bands", 30, 24, { { 10, 25, 24 }, { 12, 8, 24 } },
          [&](CMarqueeItem& item, int i) { SetLeft(item, i, kBk[i], 40, 0.025, 40, 0.025); }, 2, 3, 60, 0 },
        { "left, text panel narrower than the bands", 45, 24, { { 10, 50, 24 } },
          [&](CMarqueeItem& item, int i) { SetLeft(item, i, kBk[2], 40, 0.025, 40, 0.025); }, 2, 5, 60, 0 },
        { "left, bands far wider than the marquee", 60, 24, { { 10, 30, 24 } },
          [&](CMarqueeItem& item, int i) { SetLeft(item, i, kBk[1], 2000, 0.0004, 2000, 0.001); }, 2, 5, 30, 0 },
        { "left, weights above one and a picture taller than the panel", 200, 24, { { 40, 90, 30 } },
          [&](CMarqueeItem& item, int i) { SetLeft(item, i, kBk[1], 8, 0.25, 6, 0.4); }, 2, 11, 70, 0 },
        { "left, pausing at the panel's edge before the exit band", 200, 24, { { 40, 90, 24 } },
          [&](CMarqueeItem& item, int i) {
              SetLeft(item, i, kBk[0], 20, 0.05, 20, 0.05);
              item.SetPausePos(0);
              item.SetPauseTime(30);
          },
          2, 7, 90, 0 },
        { "up, fades in and out", 160, 24, { { 40, 120, 16 }, { 30, 100, 30 } },
          [&](CMarqueeItem& item, int i) {
              SetLeft(item, i, kBk[i], 6, 0.2, 5, 0.25);
              item.SetMode(MQMODE_UP);
              item.SetSpeed(0.25);
          },
          2, 7, 80, 0 },
        { "still, fading in and out over the title panel's edge", 200, 24, { { 40, 90, 24 }, { 60, 70, 20 } },
          [&](CMarqueeItem& item, int i) {
              item.SetId(i);
              item.SetMode(MQMODE_STILL);
              item.SetStaticX(i == 0 ? -5 : 12);
              item.SetShowTime(40);
              item.SetFadeIn(0, 0.25);
              item.SetFadeOut(0, 0.3);
              item.SetPauseTime(20);
              item.SetBkColors(kBk[i + 1]);
          },
          2, 10, 60, 0 },
    };

    WNDCLASSW wc = {};
    wc.lpfnWndProc = PatternOwnerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"MarqueeFramePatternOwner";
    RegisterClassW(&wc);

    for (const Scenario& s : scenarios)
    {
        SCOPED_TRACE(s.what);
        std::vector<Pictures> pictures = s.pictures;
        HWND owner = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     wc.hInstance, nullptr);
        SetWindowLongPtrW(owner, GWLP_USERDATA, (LONG_PTR)&pictures);
        HWND marquee = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, s.width, s.height, nullptr, nullptr,
                                       nullptr, nullptr);
        DWORD now = 0x10000;
        {
            CMarqueeRenderer renderer(marquee);
            renderer.SetClock([&now] { return now; });
            renderer.SetOwner(owner);
            renderer.SetSize(s.width, s.height);
            CMarqueeItemList list;
            for (int i = 0; i < s.items; ++i)
            {
                CMarqueeItem item;
                s.setUp(item, i);
                list.Add(&item);
            }
            renderer.SetItems(&list);

            const bool still = s.items > 0 && list.GetAt(0)->GetMode() == MQMODE_STILL;
            bool drawn = false;
            bool pauseDone = list.GetAt(0)->GetPauseTime() <= 0;
            bool wasPausing = false;
            int compared = 0;
            int changes = 0;
            for (int step = 0; step < s.steps; ++step)
            {
                SCOPED_TRACE("step " + std::to_string(step));
                if (s.before)
                    s.before(renderer, step);
                const int indexBefore = renderer.GetCurrentIndex();
                const bool whole = s.wholeEvery > 0 && step % s.wholeEvery == s.wholeEvery - 1;
                RECT changed;
                const bool result = renderer.Step(whole ? nullptr : &changed);
                now += s.stepMs;
                if (renderer.IsPausing())
                    wasPausing = true;
                else if (wasPausing)
                    pauseDone = true;
                const bool itemChanged = renderer.GetCurrentIndex() != indexBefore;
                if (itemChanged && step > 0)
                {
                    ++changes;
                    wasPausing = false;
                    pauseDone = renderer.GetCurrentItem()->GetPauseTime() <= 0;
                }
                if (!result)
                    continue;
                if (itemChanged)
                {
                    // A still item comes up with its fade-in, which draws it; after a fade-out the
                    // next item is shown without a frame of its own, and is checked from its first.
                    if (still && step > 0)
                        continue;
                    drawn = still;
                }
                else
                {
                    drawn = true;
                }
                const std::unique_ptr<CVkDIBSection> expected = PlainFrame(renderer, drawn, pauseDone);
                const std::string difference = FirstDifference(*expected, *renderer.GetBackBuffer());
                ASSERT_EQ("", difference) << "text at " << renderer.GetTextPos().x << ", " << renderer.GetTextPos().y
                                          << ", opacity " << renderer.GetOpacity() << ", item "
                                          << renderer.GetCurrentIndex();
                ++compared;
            }
            // Each scenario shows frames of more than one item.
            EXPECT_GT(compared, s.steps / 3);
            EXPECT_GE(changes, 1);
        }
        DestroyWindow(marquee);
        DestroyWindow(owner);
    }
}
