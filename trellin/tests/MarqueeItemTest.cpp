/*
 * Checks marquee items and the list that holds them: default values, setters that refuse bad
 * input, the speed in force at a position, and who owns the pictures. Bitmaps made by SolidBitmap
 * are handed to items and then freed by the test itself, so the pictures must live on without
 * them. The later tests delete, copy or reassign the source objects on purpose and then look at
 * what remains, which makes the order of their statements part of the check.
 */
#include <gtest/gtest.h>
#include <marquee/MarqueeItem.h>
#include <memory>
#include <vector>

using namespace tolmarch::trellin::marqueewnd;

namespace {

// The caller owns the returned bitmap and must delete it. COLORREF keeps red in the low byte while
// the section wants it in the high one, hence the swap: RGB(10, 20, 30) is read back as 0x0A141E.
HBITMAP SolidBitmap(int width, int height, COLORREF color)
{
    CVkDIBSection bmp(width, height);
    bmp.Create(width, height, CVkDIBSection::SwapRB(color));
    HDC screen = GetDC(nullptr);
    // Made against the screen's context, because a fresh memory context holds a monochrome bitmap
    // and one compatible with it would lose the colours.
    HBITMAP hbm = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, hbm);
    bmp.Draw(dc, 0, 0);
    // The bitmap has to be out of the context before it is handed back, since a bitmap can be
    // selected into only one context at a time.
    SelectObject(dc, old);
    DeleteDC(dc);
    return hbm;
}

} // namespace

TEST(MarqueeItem, DefaultsAndSetters)
{
    CMarqueeItem item;
    EXPECT_EQ(-1, item.GetId());
    EXPECT_EQ(MQMODE_LEFT, item.GetMode());
    EXPECT_EQ(0, item.GetLoop());
    EXPECT_DOUBLE_EQ(0.4, item.GetSpeed());
    // All ones stands for a colour not set yet; a list puts its default in that place when the
    // item is added.
    EXPECT_EQ((DWORD)-1, item.GetTitleBkColor());
    EXPECT_EQ((DWORD)-1, item.GetTextBkColor());
    EXPECT_EQ(nullptr, item.GetTitleImage());
    EXPECT_FALSE(item.HasImages());
    EXPECT_EQ(0, item.GetTextWidth());

    CMarqueeItem full(7, 2, MQMODE_UP, -1, 500, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(0.04, full.GetSpeed());
    EXPECT_EQ(7, full.GetId());
    EXPECT_EQ(MQMODE_UP, full.GetMode());
    EXPECT_EQ(-1, full.GetPausePos());
    EXPECT_EQ(500, full.GetPauseTime());

    // A refused value returns false and leaves the earlier one standing, here the mode and below
    // the speed.
    EXPECT_FALSE(item.SetMode(2));
    EXPECT_EQ(MQMODE_LEFT, item.GetMode());
    EXPECT_TRUE(item.SetMode(MQMODE_STILL));
    EXPECT_FALSE(item.SetSpeed(-0.1));
    EXPECT_DOUBLE_EQ(0.4, item.GetSpeed());
    EXPECT_FALSE(item.SetFadeIn(-1, 0.5));
    EXPECT_TRUE(item.SetFadeIn(10, 0.1));
    EXPECT_EQ(10, item.GetFadeInWidth());
    EXPECT_TRUE(item.SetFadeOut(20, 0.05));
    EXPECT_DOUBLE_EQ(0.05, item.GetFadeOutStep());

    // The top byte is dropped and red and blue change places: 0xAA010203 is kept as 0x030201 and
    // comes back as 0x010203.
    EXPECT_TRUE(item.SetTitleBkColorRef(0xAA010203));
    EXPECT_EQ(0x030201u, item.GetTitleBkColor());
    EXPECT_EQ(0x010203u, item.GetTitleBkColorRef());
    EXPECT_TRUE(item.SetBkColors(0x112233));
    EXPECT_EQ(0x112233u, item.GetTextBkColor());
    EXPECT_EQ(0x332211u, item.GetTextBkColorRef());
}

TEST(MarqueeItem, SpeedKeysAndRamps)
{
    const double s = 0.4;
    CMarqueeItem item;
    EXPECT_DOUBLE_EQ(s, item.GetSpeedAt(12345));
    // Keys are added out of order but kept sorted by position. The first key at or beyond the
    // position asked for decides: 1 takes the key at 100, and of the two there the one added
    // first, so 2.0. Past the last key, at 101, the item's own speed holds again.
    item.AddSpeedKey(100, 2.0);
    item.AddSpeedKey(0, 1.0);
    item.AddSpeedKey(100, 3.0);
    struct Case { int pos; double speed; };
    const Case cases[] = { { -50, 1.0 }, { 0, 1.0 }, { 1, 2.0 }, { 100, 2.0 }, { 101, s } };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.speed, item.GetSpeedAt(c.pos)) << c.pos;
    ASSERT_EQ(3u, item.GetSpeedKeys().size());
    EXPECT_DOUBLE_EQ(3.0, item.GetSpeedKeys()[2].dSpeed);   // equal positions keep their order

    struct Ramp { int from, to; double factor; size_t keys; };
    // Only a ramp running down by more than four positions gets steps between its ends; one
    // running up gets just the two end keys, and one of no length adds nothing and returns false.
    const Ramp ramps[] = {
        { 100, 0, 0.1, 28 },   // two end keys and 26 steps at 101, 97, ..., 1
        { 0, 100, 2.0, 2 },
        { 10, 9, 2.0, 2 },
        { 10, 8, 2.0, 2 },     // too short for a step of four: only the two ends
        { 10, 6, 2.0, 2 },
        { 10, 5, 2.0, 4 },     // count 1: keys at 11 and 7
        { 5, 5, 2.0, 0 },
    };
    for (const Ramp& r : ramps)
    {
        SCOPED_TRACE(testing::Message() << r.from << " to " << r.to);
        CMarqueeItem ramp;
        EXPECT_EQ(r.from != r.to, ramp.AddSpeedRamp(r.from, r.to, r.factor));
        EXPECT_EQ(r.keys, ramp.GetSpeedKeys().size());
        for (const CMarqueeItem::SpeedKey& k : ramp.GetSpeedKeys())
            EXPECT_TRUE(k.dSpeed == k.dSpeed && k.dSpeed >= 0) << k.nPos;   // never NaN or below zero
    }
    CMarqueeItem ramp;
    ramp.AddSpeedRamp(100, 0, 0.1);
    const auto& keys = ramp.GetSpeedKeys();
    EXPECT_EQ(0, keys.front().nPos);
    EXPECT_DOUBLE_EQ(0.1 * s, keys.front().dSpeed);
    EXPECT_EQ(101, keys.back().nPos);
    EXPECT_DOUBLE_EQ(s, keys.back().dSpeed);
    // Each step of four lowers the speed by 0.0375 of s, which is the drop of 0.9 spread over 24.
    // Position 97 is one step below 101, giving 0.385; position 1 is 25 steps below, giving 0.025.
    EXPECT_NEAR(s - 25 * 0.0375 * s, ramp.GetSpeedAt(1), 1e-12);
    EXPECT_NEAR(s - 0.0375 * s, ramp.GetSpeedAt(97), 1e-12);
    EXPECT_DOUBLE_EQ(s, ramp.GetSpeedAt(100));
}

TEST(MarqueeItem, ImagesAndLists)
{
    HBITMAP title = SolidBitmap(5, 3, RGB(10, 20, 30));
    HBITMAP text = SolidBitmap(8, 4, RGB(40, 50, 60));
    CMarqueeItem* source = new CMarqueeItem(3, 1, MQMODE_LEFT, 0, 0, title, text);
    // Deleting the bitmaps at once shows that the item took its own copy of the pixels; deleting
    // the source further down shows the same for a copied item.
    DeleteObject(title);
    DeleteObject(text);
    ASSERT_TRUE(source->HasImages());
    EXPECT_EQ(5, source->GetTitleWidth());
    EXPECT_EQ(4, source->GetTextHeight());
    CMarqueeItem copy(*source);
    delete source;
    ASSERT_TRUE(copy.HasImages());
    EXPECT_EQ(8, copy.GetTextWidth());
    EXPECT_EQ(0x0A141Eu, copy.GetTitleImage()->GetRGB(4, 2));
    EXPECT_EQ(0x28323Cu, copy.GetTextImage()->GetRGB(7, 3));
    // Setting no bitmap leaves an invalid section one pixel wide, not a null pointer; the width is
    // 0 only while the item has no section at all.
    EXPECT_TRUE(copy.SetTextImage(nullptr));
    EXPECT_EQ(1, copy.GetTextWidth());
    EXPECT_FALSE(copy.GetTextImage()->IsValid());

    CMarqueeItemList list;
    // An empty list and a list of one item both give 0 here, so only the count tells them apart.
    EXPECT_EQ(0, list.GetLastIndex());
    EXPECT_EQ(0, list.GetMaxId());
    CMarqueeItem unset;
    unset.SetId(-1);
    EXPECT_FALSE(list.Add(nullptr));
    EXPECT_TRUE(list.Add(&unset));
    EXPECT_EQ(0, list.GetLastIndex());
    // The list stores a copy and fills the unset colours there, with 0 until a default is given;
    // the caller's item keeps its unset value.
    EXPECT_EQ(0u, list.GetAt(0)->GetTitleBkColor());
    EXPECT_EQ((DWORD)-1, unset.GetTextBkColor());
    // An identifier of -1 is not found even though an item carrying it is in the list.
    EXPECT_EQ(nullptr, list.FindById(-1));
    EXPECT_EQ(-1, list.GetMaxId());
    list.SetDefaultBkColor(0x123456);
    CMarqueeItem second;
    second.SetId(9);
    second.SetTitleBkColor(0x111111);
    list.Add(&second);
    EXPECT_EQ(0x111111u, list.GetAt(1)->GetTitleBkColor());
    EXPECT_EQ(0x123456u, list.GetAt(1)->GetTextBkColor());
    EXPECT_EQ(list.GetAt(1), list.FindById(9));
    EXPECT_EQ(9, list.GetMaxId());
    EXPECT_EQ(nullptr, list.GetAt(2));
    EXPECT_EQ(nullptr, list.GetAt(-1));

    CMarqueeItemList other;
    other.SetMark(true);
    other = list;
    // Assignment copies the items into new objects but leaves the target's own mark alone.
    // Assigning a list to itself must not empty it.
    EXPECT_TRUE(other.GetMark());
    EXPECT_EQ(2, other.GetCount());
    EXPECT_NE(list.GetAt(1), other.GetAt(1));
    other = other;
    EXPECT_EQ(2, other.GetCount());
    other.Clear();
    EXPECT_EQ(0, other.GetCount());
}

// A picture put into a store that another item gave up is the same picture, with the same
// transparent colour, background and valid flag, as one put into a new store: whatever the store
// held before, and also when the bitmap is missing or cannot be read.
TEST(MarqueeItem, PictureInAStoreGivenUpEqualsANewPicture)
{
    HBITMAP title = SolidBitmap(5, 3, RGB(10, 20, 30));
    HBITMAP other = SolidBitmap(9, 2, RGB(1, 2, 3));
    HBITMAP gone = SolidBitmap(2, 2, 0);
    DeleteObject(gone);
    struct Case
    {
        const char* what;
        HBITMAP bitmap;
    };
    const Case cases[] = { { "a bitmap of the size the store held", title },
                           { "a bitmap of another size", other },
                           { "no bitmap", nullptr },
                           { "a deleted bitmap", gone } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CMarqueeItem fresh;
        fresh.SetTitleImage(c.bitmap);

        CMarqueeItem previous;
        previous.SetTitleImage(title);
        // The store is given traces of its earlier use, including a pixel with its top byte set,
        // so that anything not reset shows up against the fresh item.
        previous.GetTitleImage()->SetTransparentColor(0x0A141E);
        previous.GetTitleImage()->SetBackgroundColor(RGB(9, 9, 9));
        previous.GetTitleImage()->SetPixel(0, 0, 0xFF000001);
        std::unique_ptr<CVkDIBSection> store = previous.TakeTitleImage();
        EXPECT_EQ(nullptr, previous.GetTitleImage());
        ASSERT_NE(nullptr, store.get());
        // Noted before the move empties the owning pointer, to prove below that the very same
        // section was taken over.
        const CVkDIBSection* pStore = store.get();
        CMarqueeItem reused;
        reused.SetTitleImage(c.bitmap, std::move(store));
        const CVkDIBSection* a = fresh.GetTitleImage();
        const CVkDIBSection* b = reused.GetTitleImage();
        // These stop the test on failure, because the pixel loop reads both pictures using the
        // size of the first.
        ASSERT_EQ(pStore, b);
        ASSERT_EQ(a->GetWidth(), b->GetWidth());
        ASSERT_EQ(a->GetHeight(), b->GetHeight());
        EXPECT_EQ(a->IsValid(), b->IsValid());
        EXPECT_EQ(a->GetTransparentColor(), b->GetTransparentColor());
        EXPECT_EQ(a->GetBackgroundColor(), b->GetBackgroundColor());
        for (int y = 0; y < a->GetHeight(); ++y)
            for (int x = 0; x < a->GetWidth(); ++x)
                EXPECT_EQ(a->GetPixel(x, y), b->GetPixel(x, y)) << x << ", " << y;
    }

    // An item that has a picture keeps its own store; the one offered goes.
    CMarqueeItem item;
    item.SetTextImage(other);
    const CVkDIBSection* own = item.GetTextImage();
    item.SetTextImage(nullptr, std::unique_ptr<CVkDIBSection>(new CVkDIBSection(3, 3)));
    EXPECT_EQ(own, item.GetTextImage());
    EXPECT_FALSE(item.GetTextImage()->IsValid());
    DeleteObject(title);
    DeleteObject(other);
}
