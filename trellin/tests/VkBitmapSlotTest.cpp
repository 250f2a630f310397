/*
 * Pins the order of the virtual functions of the bitmap interfaces and of CVkDIBSection. Slot
 * turns a member-function pointer into a table index, and the test compares those indexes with the
 * expected order. Code built against these interfaces calls by index, so inserting or moving a
 * virtual function would send such callers to the wrong one.
 */
#include <gtest/gtest.h>
#include <marquee/VkDIBSection.h>
#include <stdint.h>
#include <string.h>

using namespace tolmarch::trellin::marqueewnd;

namespace {

// The table position of a virtual member function: the compiler's member-function pointer holds
// its byte offset in the table plus one.
template <class F>
long Slot(F f)
{
    // For example, with 8-byte pointers a stored value of 17 means offset 16, so slot 2. An even
    // value is the address of a plain function and gives -1. The adj part shifts the object
    // pointer and plays no role in the index.
    struct { uintptr_t ptr; ptrdiff_t adj; } rep;
    static_assert(sizeof(rep) == sizeof(f), "member pointer layout");
    memcpy(&rep, &f, sizeof(rep));
    return (rep.ptr & 1) ? (long)((rep.ptr - 1) / sizeof(void*)) : -1;
}

} // namespace

TEST(VkBitmapLayout, OperationsStandInTheirSlots)
{
    const long bitmap[] = {
        Slot(&IVkBitmap::CopyFromHBITMAP), Slot(&IVkBitmap::LoadBmpImage), Slot(&IVkBitmap::CopyPixels),
        Slot(&IVkBitmap::Create), Slot(&IVkBitmap::LoadFile), Slot(&IVkBitmap::SaveFile),
        Slot(&IVkBitmap::GetWidth), Slot(&IVkBitmap::GetHeight), Slot(&IVkBitmap::GetRGB),
        Slot(&IVkBitmap::GetColor), Slot(&IVkBitmap::GetPixel), Slot(&IVkBitmap::GetRed),
        Slot(&IVkBitmap::GetGreen), Slot(&IVkBitmap::GetBlue), Slot(&IVkBitmap::PutBits24),
        Slot(&IVkBitmap::SetRGB), Slot(&IVkBitmap::SetPixel), Slot(&IVkBitmap::SetRed),
        Slot(&IVkBitmap::SetGreen), Slot(&IVkBitmap::SetBlue), Slot(&IVkBitmap::AddRed),
        Slot(&IVkBitmap::AddGreen), Slot(&IVkBitmap::AddBlue), Slot(&IVkBitmap::ScaleRed),
        Slot(&IVkBitmap::ScaleGreen), Slot(&IVkBitmap::ScaleBlue), Slot(&IVkBitmap::GetTransparentColor),
        Slot(&IVkBitmap::SetTransparentColor), Slot(&IVkBitmap::DrawToSection), Slot(&IVkBitmap::DrawToDDB),
        Slot(&IVkBitmap::PasteToDIB), Slot(&IVkBitmap::PasteToBitmap), Slot(&IVkBitmap::Draw),
        Slot(&IVkBitmap::DrawLine), Slot(&IVkBitmap::DrawRectangle), Slot(&IVkBitmap::FillRectangle),
    };
    ASSERT_EQ(36u, sizeof(bitmap) / sizeof(bitmap[0]));
    for (long i = 0; i < 36; ++i)
        EXPECT_EQ(i, bitmap[i]) << i;

    // Each interface's own operations follow one another in the stated order.
    const long dib[] = { Slot(&IVkDIB::CopyBits), Slot(&IVkDIB::GetBitmapInfo), Slot(&IVkDIB::GetLine),
                         Slot(&IVkDIB::GetScanLine) };
    // Only the distance from the first operation is checked, because the starting slot depends on
    // the entries that come before it.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(dib[0] + i, dib[i]) << i;
    EXPECT_EQ(Slot(&IVkDDB::GetHBITMAP) + 1, Slot(&IVkDDB::GetDC));
    const long own[] = { Slot(&CVkDIBSection::Assign), Slot(&CVkDIBSection::SetBits24), Slot(&CVkDIBSection::Clear),
                         Slot(&CVkDIBSection::GetMemDC), Slot(&CVkDIBSection::IsTransparent),
                         Slot(&CVkDIBSection::BlendRect), Slot(&CVkDIBSection::BlendPixel),
                         Slot(&CVkDIBSection::TextOut) };
    // This compiler puts the overriders of the rows interface between them and the class's own.
    EXPECT_LT(Slot(&IVkDDB::GetDC), own[0]);
    // The class's own functions must stay consecutive, wherever their block begins.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(own[0] + i, own[i]) << i;
}
