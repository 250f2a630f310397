// The link record: copies take their own picture and no text, the setters' NULL, taking a picture
// over or copying it, and the list deleter.
#include <gtest/gtest.h>

#include "AnchorData.h"

namespace {

// A 32-bit DIB section of the size whose first pixel has the colour.
HBITMAP MakePicture(int width, int height, DWORD pixel)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP hbm = ::CreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &bits, NULL, 0);
    if (hbm != NULL)
        static_cast<DWORD*>(bits)[0] = pixel;
    return hbm;
}

DWORD FirstPixel(HBITMAP hbm)
{
    DIBSECTION dib = {};
    if (::GetObjectW(hbm, sizeof(dib), &dib) != sizeof(dib) || dib.dsBm.bmBits == NULL)
        return 0xDEADBEEF;
    // A bottom-up copy keeps the first row last.
    const BYTE* row = static_cast<const BYTE*>(dib.dsBm.bmBits);
    if (dib.dsBmih.biHeight > 0)
        row += (size_t)dib.dsBm.bmWidthBytes * (dib.dsBm.bmHeight - 1);
    return reinterpret_cast<const DWORD*>(row)[0];
}

bool IsDibSection(HBITMAP hbm)
{
    DIBSECTION dib = {};
    return hbm != NULL && ::GetObjectW(hbm, sizeof(dib), &dib) == sizeof(dib);
}

} // namespace

TEST(AnchorDataTest, CopiesTakeTitleAddressAndAPictureOfTheirOwnButNoText)
{
    CAnchorData original;
    original.SetTitle(L"Title");
    original.SetUrl(L"http://example.test/");
    original.SetText(L"Some page text");
    original.SetThumbnail(MakePicture(8, 6, 0x00123456), FALSE);

    CAnchorData constructed(original);
    CAnchorData assigned;
    assigned.SetText(L"old text");
    assigned.SetThumbnail(MakePicture(2, 2, 0), FALSE);
    assigned = original;

    for (const CAnchorData* copy : { &constructed, &assigned }) {
        EXPECT_STREQ(L"Title", copy->GetTitle());
        EXPECT_STREQ(L"http://example.test/", copy->GetUrl());
        EXPECT_STREQ(L"", copy->GetText());
        ASSERT_TRUE(copy->HasThumbnail());
        EXPECT_NE(original.GetThumbnail(), copy->GetThumbnail());
        EXPECT_TRUE(IsDibSection(copy->GetThumbnail()));
        EXPECT_EQ(0x00123456u, FirstPixel(copy->GetThumbnail()));
    }
    // The copies outlive the original's picture.
    original.SetThumbnail(NULL, FALSE);
    EXPECT_EQ(0x00123456u, FirstPixel(constructed.GetThumbnail()));
    EXPECT_EQ(0x00123456u, FirstPixel(assigned.GetThumbnail()));

    // Assigning a record to itself keeps its picture.
    HBITMAP before = assigned.GetThumbnail();
    CAnchorData& self = assigned;
    assigned = self;
    EXPECT_EQ(before, assigned.GetThumbnail());
    EXPECT_EQ(0x00123456u, FirstPixel(assigned.GetThumbnail()));
}

TEST(AnchorDataTest, PicturesAreTakenOverOrCopiedAndDeletedWithTheRecord)
{
    HBITMAP taken = MakePicture(4, 4, 0x00FF0000);
    HBITMAP lent = MakePicture(4, 4, 0x0000FF00);
    {
        CAnchorData data;
        EXPECT_FALSE(data.HasThumbnail());
        data.SetThumbnail(taken, FALSE);
        EXPECT_EQ(taken, data.GetThumbnail());
        data.SetThumbnail(lent, TRUE);
        // The taken picture went with the replacement; the lent one stays the caller's.
        EXPECT_EQ(0u, ::GetObjectType(taken));
        EXPECT_NE(lent, data.GetThumbnail());
        EXPECT_EQ(0x0000FF00u, FirstPixel(data.GetThumbnail()));
        // Copying the held picture onto itself keeps a valid picture.
        data.SetThumbnail(data.GetThumbnail(), TRUE);
        EXPECT_EQ(0x0000FF00u, FirstPixel(data.GetThumbnail()));
        HBITMAP held = data.GetThumbnail();
        data.SetThumbnail(held, FALSE);
        EXPECT_EQ((DWORD)OBJ_BITMAP, ::GetObjectType(held));
        taken = held;
    }
    EXPECT_EQ(0u, ::GetObjectType(taken));
    EXPECT_EQ((DWORD)OBJ_BITMAP, ::GetObjectType(lent));
    ::DeleteObject(lent);
}

TEST(AnchorDataTest, NullSettersEmptyTheFieldsAndTheListDeleterEmptiesTheList)
{
    CAnchorData data;
    data.SetTitle(L"t");
    data.SetUrl(L"u");
    data.SetText(L"x");
    data.SetTitle(NULL);
    data.SetUrl(NULL);
    data.SetText(NULL);
    EXPECT_STREQ(L"", data.GetTitle());
    EXPECT_STREQ(L"", data.GetUrl());
    EXPECT_STREQ(L"", data.GetText());

    CAnchorDataList list;
    std::vector<HBITMAP> pictures;
    for (int i = 0; i < 3; ++i) {
        list.push_back(new CAnchorData);
        pictures.push_back(MakePicture(2, 2, (DWORD)i));
        list.back()->SetThumbnail(pictures.back(), FALSE);
    }
    DeleteAnchorList(list);
    EXPECT_TRUE(list.empty());
    for (HBITMAP hbm : pictures)
        EXPECT_EQ(0u, ::GetObjectType(hbm));
    DeleteAnchorList(list);
    EXPECT_TRUE(list.empty());
}
