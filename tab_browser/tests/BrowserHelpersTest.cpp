// The module helpers on real folders and the AlphaBlend binding.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include "BrowserHelpers.h"
#include "Helpers.h"
#include "Junction.h"
#include "TempFolder.h"

TEST(BrowserHelpersTest, DeleteFolderFilesRemovesATreeDepthFirst)
{
    testkit::TempFolder temp;
    ASSERT_TRUE(temp.WriteFile(L"tab\\a.png", "a"));
    ASSERT_TRUE(temp.WriteFile(L"tab\\sub\\b.png", "b"));
    ASSERT_TRUE(temp.WriteFile(L"tab\\sub\\deeper\\c.png", "c"));
    // The writes above leave a file in each folder they name, so a folder with nothing in it has
    // to be made separately.
    ASSERT_TRUE(CreateDirectoryW((temp / L"tab\\empty").c_str(), NULL));
    ASSERT_TRUE(temp.WriteFile(L"sentinel.txt", "keep"));
    // The name tab2 begins with tab, so a delete that matched on the bare prefix instead of the
    // folder itself would take this file too.
    ASSERT_TRUE(temp.WriteFile(L"tab2\\keep.png", "keep"));

    EXPECT_TRUE(DeleteFolderFiles((temp / L"tab").c_str()));
    EXPECT_FALSE(PathFileExistsW((temp / L"tab").c_str()));
    // Nothing beside the folder is touched.
    EXPECT_TRUE(PathFileExistsW((temp / L"sentinel.txt").c_str()));
    EXPECT_TRUE(PathFileExistsW((temp / L"tab2\\keep.png").c_str()));

    // An empty string and a null pointer are both refused with FALSE, and the sentinel check at
    // the end shows that neither call deleted anything there.
    const struct
    {
        const char* name;
        const wchar_t* path;
    } refused[] = { { "empty path", L"" }, { "no path", NULL } };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DeleteFolderFiles(c.path));
    }
    // A folder that is not there cannot be listed.
    EXPECT_FALSE(DeleteFolderFiles((temp / L"missing").c_str()));
    EXPECT_TRUE(PathFileExistsW((temp / L"sentinel.txt").c_str()));
}

TEST(BrowserHelpersTest, DeleteFolderFilesStopsAtAFileInUse)
{
    testkit::TempFolder temp;
    ASSERT_TRUE(temp.WriteFile(L"tab\\held.png", "held"));
    // Share mode 0 denies every other open of the file, including one for deletion, until this
    // handle is closed.
    HANDLE held = CreateFileW((temp / L"tab\\held.png").c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_FALSE(DeleteFolderFiles((temp / L"tab").c_str()));
    EXPECT_TRUE(PathFileExistsW((temp / L"tab").c_str()));
    CloseHandle(held);
    // The same call succeeds once the handle is closed, so the earlier failure left the tree in a
    // state that a retry can finish.
    EXPECT_TRUE(DeleteFolderFiles((temp / L"tab").c_str()));
}

TEST(BrowserHelpersTest, AlphaBlendFollowsTheBinding)
{
    HDC screen = GetDC(NULL);
    HDC dest = CreateCompatibleDC(screen);
    HDC src = CreateCompatibleDC(screen);
    HBITMAP destBitmap = CreateCompatibleBitmap(screen, 4, 4);
    HBITMAP srcBitmap = CreateCompatibleBitmap(screen, 4, 4);
    SelectObject(dest, destBitmap);
    SelectObject(src, srcBitmap);
    // A constant alpha of 128 out of 255 blends at about half strength; the last 0 means that the
    // source has no per-pixel alpha.
    const BLENDFUNCTION blend = { AC_SRC_OVER, 0, 128, 0 };

    // Unloading first makes the result independent of what ran earlier, and clearing the last
    // error means that ERROR_NOT_FOUND below must come from the failed call.
    UnloadMsimg32Api();
    SetLastError(0);
    EXPECT_FALSE(IsMsimg32ApiLoaded());
    EXPECT_FALSE(Msimg32AlphaBlend(dest, 0, 0, 4, 4, src, 0, 0, 4, 4, blend));
    EXPECT_EQ((DWORD)ERROR_NOT_FOUND, GetLastError());

    ASSERT_TRUE(LoadMsimg32Api());
    EXPECT_TRUE(IsMsimg32ApiLoaded());
    EXPECT_TRUE(Msimg32AlphaBlend(dest, 0, 0, 4, 4, src, 0, 0, 4, 4, blend));
    UnloadMsimg32Api();

    // The device contexts go first because a bitmap cannot be deleted while it is still selected
    // into one.
    DeleteDC(dest);
    DeleteDC(src);
    DeleteObject(destBitmap);
    DeleteObject(srcBitmap);
    ReleaseDC(NULL, screen);
}

TEST(BrowserHelpersTest, DeleteFolderFilesRemovesAJunctionButNotWhatItPointsAt)
{
    // A tab folder holding a junction to a folder outside it: the junction goes, the folder it
    // points at and its files stay.
    testkit::TempFolder temp;
    ASSERT_TRUE(temp.WriteFile(L"tab\\page.dat", "page"));
    ASSERT_TRUE(temp.WriteFile(L"kept\\precious.txt", "keep me"));
    if (!tabtest::MakeJunction(temp / L"tab\\elsewhere", temp / L"kept"))
        GTEST_SKIP() << "this system makes no directory junction";
    // Walking into the junction as if it were a plain folder would delete precious.txt through it,
    // so the link itself has to be removed.
    EXPECT_TRUE(DeleteFolderFiles((temp / L"tab").c_str()));
    EXPECT_FALSE(testkit::TempFolder::Exists(temp / L"tab"));
    EXPECT_TRUE(testkit::TempFolder::Exists(temp / L"kept\\precious.txt"));
}
