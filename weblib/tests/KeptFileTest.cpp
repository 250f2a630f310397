// The safe writer of kept files and the setting aside of files that fail to load, on real files.
#include <gtest/gtest.h>

#include <atlbase.h>

#include <string>
#include <thread>

#include "KeptFile.h"
#include "TempFolder.h"

using namespace tolmarch;
using testkit::TempFolder;

namespace {

std::string ReadAll(const std::wstring& path)
{
    std::string bytes;
    EXPECT_TRUE(TempFolder::ReadFile(path, bytes)) << "cannot read the file";
    return bytes;
}

// The files in the folder.
int CountFiles(const TempFolder& folder)
{
    WIN32_FIND_DATAW fd;
    const HANDLE h = FindFirstFileW((folder.Path() + L"\\*").c_str(), &fd);
    int n = 0;
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            ++n;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return n;
}

BOOL FailingReplace(LPCWSTR, LPCWSTR)
{
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

// Puts the failing replace step in place for one scope.
struct FailingReplaceScope {
    FailingReplaceScope() : previous(SetKeptFileReplaceStep(FailingReplace)) {}
    ~FailingReplaceScope() { SetKeptFileReplaceStep(previous); }
    KeptFileReplaceStep previous;
};

CComPtr<IXMLDOMDocument> NewDocument(const wchar_t* pszXml)
{
    CComPtr<IXMLDOMDocument> spDoc;
    CLSID clsid;
    EXPECT_EQ(S_OK, CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &clsid));
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, (void**)&spDoc));
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (spDoc) {
        EXPECT_EQ(S_OK, spDoc->loadXML(CComBSTR(pszXml), &ok));
    }
    return spDoc;
}

struct ComScope {
    ComScope() { CoInitializeEx(NULL, COINIT_APARTMENTTHREADED); }
    ~ComScope() { CoUninitialize(); }
};

} // namespace

TEST(KeptFile, WritesNewAndReplacesExistingLeavingNothingElse)
{
    TempFolder folder;
    const std::wstring path = folder / L"list.xml";
    ASSERT_EQ(S_OK, WriteKeptFile(path.c_str(), "first", 5));
    EXPECT_EQ("first", ReadAll(path));
    ASSERT_EQ(S_OK, WriteKeptFile(path.c_str(), "second, longer", 14));
    EXPECT_EQ("second, longer", ReadAll(path));
    ASSERT_EQ(S_OK, WriteKeptFile(path.c_str(), "", 0));
    EXPECT_EQ("", ReadAll(path));
    EXPECT_EQ(1, CountFiles(folder)) << "a temporary file was left beside the target";
}

TEST(KeptFile, FailingReplaceKeepsOldFileAndReportsFailure)
{
    ComScope com;
    TempFolder folder;
    const std::wstring path = folder / L"option.xml";
    const std::string old = "<?xml version=\"1.0\"?><optionroot a=\"1\"/>\r\n";
    ASSERT_TRUE(folder.WriteFile(L"option.xml", old));
    {
        FailingReplaceScope failing;
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), WriteKeptFile(path.c_str(), "new", 3));
        CComPtr<IXMLDOMDocument> spDoc = NewDocument(L"<optionroot b=\"2\"/>");
        ASSERT_TRUE(spDoc);
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), SaveKeptDocument(spDoc, path.c_str()));
        // A new file fails the same way and leaves nothing.
        EXPECT_FALSE(SUCCEEDED(WriteKeptFile((folder / L"new.xml").c_str(), "x", 1)));
    }
    EXPECT_EQ(old, ReadAll(path));
    EXPECT_EQ(1, CountFiles(folder)) << "the temporary file of the failed save was left";
}

TEST(KeptFile, TargetHeldOpenWithoutSharingKeepsItAndReportsFailure)
{
    TempFolder folder;
    const std::wstring path = folder / L"Tab.xml";
    ASSERT_TRUE(folder.WriteFile(L"Tab.xml", "old tabs"));
    const HANDLE hHeld = CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    const HRESULT hr = WriteKeptFile(path.c_str(), "new tabs", 8);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    CloseHandle(hHeld);
    EXPECT_EQ("old tabs", ReadAll(path));
    EXPECT_EQ(1, CountFiles(folder));
}

// A reader that holds the target for a moment only (as another program reading it, or a scanner, does)
// delays the save instead of failing it: it lets go once the save has begun, and the save goes through.
TEST(KeptFile, TargetHeldForAMomentIsReplacedOnceItIsLetGo)
{
    TempFolder folder;
    const std::wstring path = folder / L"ReleaseInfo.dat";
    ASSERT_TRUE(folder.WriteFile(L"ReleaseInfo.dat", "old info"));
    const HANDLE hHeld = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    std::thread reader([&] {
        // The save's temporary file beside the target shows that it has begun.
        WIN32_FIND_DATAW fd;
        for (int i = 0; i < 2000; ++i) {
            const HANDLE hFind = FindFirstFileW((path + L".~*.tmp").c_str(), &fd);
            if (hFind != INVALID_HANDLE_VALUE) {
                FindClose(hFind);
                break;
            }
            Sleep(1);
        }
        Sleep(150);
        CloseHandle(hHeld);
    });
    const HRESULT hr = WriteKeptFile(path.c_str(), "new info", 8);
    reader.join();
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ("new info", ReadAll(path));
    EXPECT_EQ(1, CountFiles(folder));
}

TEST(KeptFile, AFolderOfTheTargetsNameIsNeverReplaced)
{
    TempFolder folder;
    const std::wstring path = folder / L"20260101000000.html";
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), NULL));
    EXPECT_TRUE(FAILED(WriteKeptFile(path.c_str(), "page", 4)));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    EXPECT_EQ(0, CountFiles(folder)) << "the temporary file was left";
}

TEST(KeptFile, SavesDocumentAsItsOwnSaveWould)
{
    ComScope com;
    TempFolder folder;
    CComPtr<IXMLDOMDocument> spDoc =
        NewDocument(L"<?xml version=\"1.0\" encoding=\"utf-8\"?><root title=\"\u65e5\u672c &amp; &lt;\"/>");
    ASSERT_TRUE(spDoc);
    const std::wstring direct = folder / L"direct.xml";
    const std::wstring kept = folder / L"kept.xml";
    ASSERT_EQ(S_OK, spDoc->save(CComVariant(direct.c_str())));
    ASSERT_EQ(S_OK, SaveKeptDocument(spDoc, kept.c_str()));
    EXPECT_EQ(ReadAll(direct), ReadAll(kept));
    EXPECT_EQ(E_INVALIDARG, SaveKeptDocument(NULL, kept.c_str()));
}

TEST(KeptFile, LeftoverOfCrashedSaveIsRemovedByNextSave)
{
    TempFolder folder;
    const std::wstring path = folder / L"feedopml.xml";
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", "whole list"));
    // What a save cut short by a crash leaves: a part-written temporary file beside the target.
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml.~1f4-3.tmp", "half"));
    ASSERT_TRUE(folder.WriteFile(L"other.xml.~1f4-3.tmp", "someone else's"));
    EXPECT_EQ("whole list", ReadAll(path));
    ASSERT_EQ(S_OK, WriteKeptFile(path.c_str(), "new list", 8));
    EXPECT_EQ("new list", ReadAll(path));
    EXPECT_FALSE(TempFolder::Exists(folder / L"feedopml.xml.~1f4-3.tmp"));
    EXPECT_TRUE(TempFolder::Exists(folder / L"other.xml.~1f4-3.tmp")) << "only the target's own leftovers go";
}

TEST(KeptFile, AsideNameCarriesLocalDateAndTime)
{
    struct Row {
        const wchar_t* name;
        WORD y, mo, d, h, mi, s;
        const wchar_t* expected;
    } const rows[] = {
        {L"feedopml.xml", 2026, 12, 15, 13, 4, 5, L"feedopml.xml.damaged-20261215-130405"},
        {L"C:\\data\\Tab.xml", 2001, 1, 2, 0, 0, 0, L"C:\\data\\Tab.xml.damaged-20010102-000000"},
        {L"0123456789ABCDEF.xml", 2099, 9, 30, 23, 59, 59, L"0123456789ABCDEF.xml.damaged-20990930-235959"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        SYSTEMTIME st = {};
        st.wYear = row.y;
        st.wMonth = row.mo;
        st.wDay = row.d;
        st.wHour = row.h;
        st.wMinute = row.mi;
        st.wSecond = row.s;
        EXPECT_STREQ(row.expected, KeptFileAsideName(row.name, st).GetString());
    }
}

TEST(KeptFile, SetAsideKeepsBytesAndNeverOverwritesAnEarlierOne)
{
    TempFolder folder;
    const std::wstring path = folder / L"dustbox.xml";
    CString strAside;
    EXPECT_EQ(KeptFileWasMissing, SetKeptFileAside(path.c_str(), &strAside));
    EXPECT_TRUE(strAside.IsEmpty());

    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml", "<opml><bo"));
    ASSERT_EQ(KeptFileSetAside, SetKeptFileAside(path.c_str(), &strAside));
    EXPECT_FALSE(TempFolder::Exists(path));
    EXPECT_EQ("<opml><bo", ReadAll(std::wstring(strAside.GetString())));
    const std::wstring prefix = path + L".damaged-";
    EXPECT_EQ(0, std::wstring(strAside.GetString()).compare(0, prefix.size(), prefix));

    // A second damaged file in the same second gets a name of its own.
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml", "second"));
    CString strSecond;
    ASSERT_EQ(KeptFileSetAside, SetKeptFileAside(path.c_str(), &strSecond));
    EXPECT_NE(strAside, strSecond);
    EXPECT_EQ("<opml><bo", ReadAll(std::wstring(strAside.GetString())));
    EXPECT_EQ("second", ReadAll(std::wstring(strSecond.GetString())));
}

TEST(KeptFile, FileHeldOpenIsNotMovedAndStaysAsItIs)
{
    TempFolder folder;
    const std::wstring path = folder / L"bookmark.xml";
    ASSERT_TRUE(folder.WriteFile(L"bookmark.xml", "held"));
    const HANDLE hHeld = CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    CString strAside;
    EXPECT_EQ(KeptFileNotMoved, SetKeptFileAside(path.c_str(), &strAside));
    CloseHandle(hHeld);
    EXPECT_TRUE(strAside.IsEmpty());
    EXPECT_EQ("held", ReadAll(path));
    EXPECT_EQ(1, CountFiles(folder));
}
