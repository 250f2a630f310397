// The library's helper that makes a folder with the folders above it, in a temporary folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>
#include <window/CreateDirectoryTree.h>
#include <TempFolder.h>
#include <string>

using tolmarch::trellin::CreateDirectoryTree;

// The rows share one temporary folder and depend on their order. The row for a\b\c\d needs a\b\c
// from the row before it, and the row for an existing folder needs a\b from the same one.
TEST(CreateDirectoryTree, MakesEveryMissingFolderAndRefusesWhatCannotBeAFolder)
{
    testkit::TempFolder temp;
    ASSERT_TRUE(temp.WriteFile(L"file.txt", "x"));
    const struct
    {
        const char* what;
        std::wstring path;
        BOOL result;
    } rows[] = {
        { "one new folder", temp / L"one", TRUE },
        { "three levels", temp / L"a\\b\\c", TRUE },
        { "one level more under an existing one", temp / L"a\\b\\c\\d", TRUE },
        { "an existing folder", temp / L"a\\b", TRUE },
        { "with a closing backslash", temp / L"e\\f\\", TRUE },
        { "under a file", temp / L"file.txt\\sub", FALSE },
        { "a file of that name", temp / L"file.txt", FALSE },
        { "empty", std::wstring(), FALSE },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.result, CreateDirectoryTree(r.path.c_str()));
        // The refused rows are not looked up on disk; for them the return value is the whole
        // check.
        if (r.result) {
            EXPECT_TRUE(PathIsDirectoryW(r.path.c_str()));
        }
    }
    // Null stands outside the table because a std::wstring cannot be built from a null pointer.
    EXPECT_FALSE(CreateDirectoryTree(nullptr));
}
