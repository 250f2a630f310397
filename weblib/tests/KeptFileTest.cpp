// The safe writer of kept files and the setting aside of files that fail to load, on real files.
#include <gtest/gtest.h>

#include <atlbase.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ImportPatch.h"
#include "KeptFile.h"
#include "Patience.h"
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

// Sets a file's last write time the given number of minutes into the past.
void SetAge(const std::wstring& path, int nMinutes)
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    t.QuadPart -= (ULONGLONG)nMinutes * 60 * 10000000;
    ft.dwLowDateTime = t.LowPart;
    ft.dwHighDateTime = t.HighPart;
    const HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                 OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_TRUE(SetFileTime(h, NULL, NULL, &ft));
    CloseHandle(h);
}

// The temporary files beside a target.
std::vector<std::wstring> TempsOf(const std::wstring& path)
{
    std::vector<std::wstring> temps;
    WIN32_FIND_DATAW fd;
    const HANDLE h = FindFirstFileW((path + L".~*.tmp").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return temps;
    do {
        temps.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return temps;
}

// The writer's calls into the system, swapped for the test's own in this program, which the writer
// is linked into. Each replacement reaches the real function through the address kept here.
HMODULE Self()
{
    return GetModuleHandleW(NULL);
}

typedef BOOL(WINAPI* WriteFileFn)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
typedef BOOL(WINAPI* ReplaceFileWFn)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID);
typedef BOOL(WINAPI* MoveFileExWFn)(LPCWSTR, LPCWSTR, DWORD);
typedef VOID(WINAPI* SleepFn)(DWORD);

WriteFileFn g_realWriteFile = NULL;
ReplaceFileWFn g_realReplaceFileW = NULL;
MoveFileExWFn g_realMoveFileExW = NULL;

// The writer's waits before it tries again, counted; the first one may also let go of a file the
// test holds, as a reader that holds it for a moment does.
SleepFn g_realSleep = NULL;
std::atomic<int> g_sleeps(0);
HANDLE g_hLetGoAtFirstWait = INVALID_HANDLE_VALUE;

VOID WINAPI CountingSleep(DWORD dwMs)
{
    ++g_sleeps;
    if (g_hLetGoAtFirstWait != INVALID_HANDLE_VALUE) {
        CloseHandle(g_hLetGoAtFirstWait);
        g_hLetGoAtFirstWait = INVALID_HANDLE_VALUE;
    }
    g_realSleep(dwMs);
}

// The writer's waits before it tries again, counted but not waited: for a file that stays refused
// the outcome is the same after every try, only later.
VOID WINAPI QuickSleep(DWORD)
{
    ++g_sleeps;
    g_realSleep(0);
}

struct QuickRetriesScope {
    QuickRetriesScope() : sleep(Self(), "Sleep", (void*)&QuickSleep)
    {
        g_realSleep = (SleepFn)sleep.Previous();
        g_sleeps = 0;
    }
    bool Installed() const { return sleep.Previous() != NULL; }
    testkit::ImportPatch sleep;
};

// A full disk as some file systems show it: fewer bytes taken than given, or the call failing
// after part of them.
enum class WriteFault { ShortCount, FailsHalfWay };
std::atomic<int> g_writeFault(0);

BOOL WINAPI FaultyWriteFile(HANDLE h, LPCVOID p, DWORD cb, LPDWORD pcbWritten, LPOVERLAPPED po)
{
    DWORD cbHalf = 0;
    g_realWriteFile(h, p, cb / 2, &cbHalf, po);
    if (g_writeFault.load() == (int)WriteFault::FailsHalfWay) {
        if (pcbWritten)
            *pcbWritten = cbHalf;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    if (pcbWritten)
        *pcbWritten = cbHalf;
    return TRUE;
}

} // namespace

namespace {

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
    HRESULT hr = S_OK;
    {
        QuickRetriesScope quick;
        ASSERT_TRUE(quick.Installed());
        hr = WriteKeptFile(path.c_str(), "new tabs", 8);
    }
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    CloseHandle(hHeld);
    EXPECT_EQ("old tabs", ReadAll(path));
    EXPECT_EQ(1, CountFiles(folder));
}

// A reader that holds the target for a moment only (as another program reading it, or a scanner, does)
// delays the save instead of failing it: it lets go while the refused save waits to try again, and
// the save goes through at its next try.
TEST(KeptFile, TargetHeldForAMomentIsReplacedOnceItIsLetGo)
{
    TempFolder folder;
    const std::wstring path = folder / L"ReleaseInfo.dat";
    ASSERT_TRUE(folder.WriteFile(L"ReleaseInfo.dat", "old info"));
    const HANDLE hHeld = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    g_sleeps = 0;
    g_hLetGoAtFirstWait = hHeld;
    HRESULT hr = E_FAIL;
    {
        testkit::ImportPatch patch(Self(), "Sleep", (void*)&CountingSleep);
        ASSERT_TRUE(patch.Previous() != NULL);
        g_realSleep = (SleepFn)patch.Previous();
        hr = WriteKeptFile(path.c_str(), "new info", 8);
    }
    // A save that never waited still finds the file held.
    if (g_hLetGoAtFirstWait != INVALID_HANDLE_VALUE)
        CloseHandle(g_hLetGoAtFirstWait);
    g_hLetGoAtFirstWait = INVALID_HANDLE_VALUE;
    EXPECT_EQ(S_OK, hr) << std::hex << hr;
    EXPECT_EQ(1, g_sleeps.load()) << "refused once, the save waits once and then goes through";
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

// A document of megabytes goes to memory in many writes, past several of the memory block's growths:
// its bytes are still exactly those its own save() writes to a file, in either encoding, and its
// size against a cap is that of those bytes, not of the block that held them.
TEST(KeptFile, ADocumentOfMegabytesIsSavedAsItsOwnSaveWould)
{
    ComScope com;
    for (const wchar_t* encoding : { L"utf-8", L"utf-16" }) {
        SCOPED_TRACE(encoding);
        TempFolder folder;
        std::wstring xml = L"<?xml version=\"1.0\" encoding=\"" + std::wstring(encoding) + L"\"?><root>";
        for (int i = 0; xml.size() < 600 * 1000; ++i)
            xml += L"<e n=\"" + std::to_wstring(i) + L" &amp; \u65e5\">text \u672c " + std::to_wstring(i) + L"</e>";
        xml += L"</root>";
        CComPtr<IXMLDOMDocument> spDoc = NewDocument(xml.c_str());
        ASSERT_TRUE(spDoc);
        const std::wstring direct = folder / L"direct.xml";
        const std::wstring kept = folder / L"kept.xml";
        ASSERT_EQ(S_OK, spDoc->save(CComVariant(direct.c_str())));
        const std::string whole = ReadAll(direct);
        ASSERT_GT(whole.size(), 500u * 1000u);
        std::vector<BYTE> bytes;
        ASSERT_EQ(S_OK, SaveDocumentToBytes(spDoc, bytes, (DWORD)whole.size()));
        EXPECT_TRUE(whole == std::string(bytes.begin(), bytes.end())) << bytes.size() << " bytes, not " << whole.size();
        EXPECT_EQ(KeptFileTooLarge, SaveDocumentToBytes(spDoc, bytes, (DWORD)whole.size() - 1));
        ASSERT_EQ(S_OK, SaveKeptDocument(spDoc, kept.c_str(), (DWORD)whole.size()));
        EXPECT_TRUE(whole == ReadAll(kept));
    }
}

// A save measures the document's own bytes, escapes included, against the cap its reader keeps:
// at the cap it is written, one byte past it nothing is, and the old file stays.
TEST(KeptFile, ADocumentPastItsReadersCapLeavesTheFileAsItIs)
{
    ComScope com;
    TempFolder folder;
    CComPtr<IXMLDOMDocument> spDoc = NewDocument(L"<root>&amp;&amp;&amp;<![CDATA[a]]]]><![CDATA[>b]]></root>");
    ASSERT_TRUE(spDoc);
    std::vector<BYTE> bytes;
    ASSERT_EQ(S_OK, SaveDocumentToBytes(spDoc, bytes));
    const DWORD cb = (DWORD)bytes.size();
    const std::wstring path = folder / L"kept.xml";
    const struct { const char* name; DWORD cap; HRESULT hr; } cases[] = {
        { "at the cap", cb, S_OK },
        { "one byte past it", cb - 1, KeptFileTooLarge },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(folder.WriteFile(L"kept.xml", "old"));
        EXPECT_EQ(c.hr, SaveKeptDocument(spDoc, path.c_str(), c.cap));
        EXPECT_EQ(c.hr == S_OK ? std::string(bytes.begin(), bytes.end()) : std::string("old"), ReadAll(path));
        EXPECT_EQ(1, CountFiles(folder)) << "nothing is left beside it";
        std::vector<BYTE> capped;
        EXPECT_EQ(c.hr, SaveDocumentToBytes(spDoc, capped, c.cap));
        EXPECT_EQ(c.hr == S_OK ? bytes.size() : 0u, capped.size());
    }
}

TEST(KeptFile, LeftoverOfCrashedSaveIsRemovedByNextSave)
{
    TempFolder folder;
    const std::wstring path = folder / L"feedopml.xml";
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", "whole list"));
    // What a save cut short by a crash leaves: a part-written temporary file beside the target.
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml.~1f4-3.tmp", "half"));
    SetAge(folder / L"feedopml.xml.~1f4-3.tmp", 2 * 24 * 60);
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

// A write that the disk takes only in part, inside the saving of a document or of bytes, fails the
// save and leaves the old file byte for byte with nothing beside it.
TEST(KeptFile, AWriteThatFailsPartWayKeepsTheOldFile)
{
    ComScope com;
    TempFolder folder;
    const std::wstring path = folder / L"feedopml.xml";
    const std::string old = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<opml version=\"1.0\"><body>"
                            "<outline text=\"a\"/></body></opml>\r\n";
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", old));
    CComPtr<IXMLDOMDocument> spDoc = NewDocument(L"<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.0\">"
                                                 L"<body><outline text=\"b\"/><outline text=\"c\"/></body></opml>");
    ASSERT_TRUE(spDoc);
    for (const WriteFault fault : {WriteFault::ShortCount, WriteFault::FailsHalfWay}) {
        SCOPED_TRACE(fault == WriteFault::ShortCount ? "short count" : "fails half-way");
        g_writeFault = (int)fault;
        HRESULT hrDocument = S_OK;
        HRESULT hrBytes = S_OK;
        {
            testkit::ImportPatch patch(Self(), "WriteFile", (void*)&FaultyWriteFile);
            ASSERT_TRUE(patch.Previous() != NULL);
            g_realWriteFile = (WriteFileFn)patch.Previous();
            // The document's own writer, where it writes into files itself, meets the same disk.
            testkit::ImportPatch patchParser(GetModuleHandleW(L"msxml3.dll"), "WriteFile", (void*)&FaultyWriteFile);
            hrDocument = SaveKeptDocument(spDoc, path.c_str());
            hrBytes = WriteKeptFile(path.c_str(), "new list", 8);
        }
        EXPECT_TRUE(FAILED(hrDocument)) << std::hex << hrDocument;
        EXPECT_TRUE(FAILED(hrBytes)) << std::hex << hrBytes;
        EXPECT_EQ(old, ReadAll(path));
        EXPECT_EQ(1, CountFiles(folder)) << "a cut temporary file was left";
    }
}

namespace {

// What the system's replace can leave behind when it fails between its renames.
enum class ReplaceFault { RemovesTarget, RenamesTarget, HoldsTargetOnce };
std::atomic<int> g_replaceFault(0);
std::atomic<int> g_replaceCalls(0);
std::atomic<bool> g_moveFails(false);

BOOL WINAPI FaultyReplaceFileW(LPCWSTR pszReplaced, LPCWSTR pszReplacement, LPCWSTR pszBackup, DWORD dwFlags,
                               LPVOID pExclude, LPVOID pReserved)
{
    const int nCall = ++g_replaceCalls;
    switch ((ReplaceFault)g_replaceFault.load()) {
    case ReplaceFault::RemovesTarget:
        DeleteFileW(pszReplaced);
        SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
        return FALSE;
    case ReplaceFault::RenamesTarget:
        MoveFileW(pszReplaced, (std::wstring(pszReplaced) + L".replaced").c_str());
        SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
        return FALSE;
    case ReplaceFault::HoldsTargetOnce:
        if (nCall == 1) {
            SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
            return FALSE;
        }
        break;
    }
    return g_realReplaceFileW(pszReplaced, pszReplacement, pszBackup, dwFlags, pExclude, pReserved);
}

BOOL WINAPI FaultyMoveFileExW(LPCWSTR pszFrom, LPCWSTR pszTo, DWORD dwFlags)
{
    if (g_moveFails.load()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return g_realMoveFileExW(pszFrom, pszTo, dwFlags);
}

} // namespace

// A replace that fails half-way and takes the old file with it leaves the complete new file in its
// place: whatever it did, no copy is lost.
TEST(KeptFile, AReplaceThatFailsHalfWayLosesNoCopy)
{
    struct Row {
        const char* name;
        ReplaceFault fault;
        int files;          // what the folder holds afterwards
        int replaceCalls;
    } const rows[] = {
        {"1176, the target removed", ReplaceFault::RemovesTarget, 1, 1},
        {"1177, the target renamed", ReplaceFault::RenamesTarget, 2, 1},
        {"1175 once, tried again", ReplaceFault::HoldsTargetOnce, 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const std::wstring path = folder / L"item.xml";
        ASSERT_TRUE(folder.WriteFile(L"item.xml", "old items"));
        g_replaceFault = (int)row.fault;
        g_replaceCalls = 0;
        HRESULT hr = E_FAIL;
        {
            testkit::ImportPatch patch(Self(), "ReplaceFileW", (void*)&FaultyReplaceFileW);
            ASSERT_TRUE(patch.Previous() != NULL);
            g_realReplaceFileW = (ReplaceFileWFn)patch.Previous();
            hr = WriteKeptFile(path.c_str(), "new items", 9);
        }
        EXPECT_EQ(S_OK, hr);
        EXPECT_EQ("new items", ReadAll(path));
        EXPECT_EQ(row.replaceCalls, g_replaceCalls.load());
        EXPECT_EQ(row.files, CountFiles(folder));
        if (row.fault == ReplaceFault::RenamesTarget) {
            EXPECT_EQ("old items", ReadAll(path + L".replaced"));
        }
    }
}

// When the old file is gone and the new one cannot be moved in either, the new one stays where it
// is, whole, and the next save does not take it for a leftover.
TEST(KeptFile, WhileTheTargetIsMissingTheNewFileIsNeverRemoved)
{
    TempFolder folder;
    const std::wstring path = folder / L"item.xml";
    ASSERT_TRUE(folder.WriteFile(L"item.xml", "old items"));
    g_replaceFault = (int)ReplaceFault::RemovesTarget;
    g_moveFails = true;
    HRESULT hr = S_OK;
    {
        testkit::ImportPatch replace(Self(), "ReplaceFileW", (void*)&FaultyReplaceFileW);
        testkit::ImportPatch move(Self(), "MoveFileExW", (void*)&FaultyMoveFileExW);
        ASSERT_TRUE(replace.Previous() != NULL && move.Previous() != NULL);
        g_realReplaceFileW = (ReplaceFileWFn)replace.Previous();
        g_realMoveFileExW = (MoveFileExWFn)move.Previous();
        hr = WriteKeptFile(path.c_str(), "new items", 9);
    }
    g_moveFails = false;
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(TempFolder::Exists(path));
    const std::vector<std::wstring> temps = TempsOf(path);
    ASSERT_EQ(1u, temps.size());
    EXPECT_EQ("new items", ReadAll(folder / temps[0]));

    ASSERT_EQ(S_OK, WriteKeptFile(path.c_str(), "newer items", 11));
    EXPECT_EQ("newer items", ReadAll(path));
    EXPECT_TRUE(TempFolder::Exists(folder / temps[0])) << "the only whole copy was removed as a leftover";
}

namespace {

// The first temporary file held open by whoever stopped the replace (a scanner, an indexer): it
// cannot be moved, and the target's name is refused for a number of moves after the old file went
// (or, with g_moveFails, for good).
std::wstring g_heldTemp;
std::wstring g_refusedTarget;
HANDLE g_hHeldTemp = INVALID_HANDLE_VALUE;
std::atomic<int> g_nameRefusals(0);

BOOL WINAPI HoldFirstReplaceFileW(LPCWSTR pszReplaced, LPCWSTR pszReplacement, LPCWSTR, DWORD, LPVOID, LPVOID)
{
    ++g_replaceCalls;
    DeleteFileW(pszReplaced);
    g_refusedTarget = pszReplaced;
    g_heldTemp = pszReplacement;
    g_hHeldTemp = CreateFileW(pszReplacement, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              0, NULL);
    SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    return FALSE;
}

BOOL WINAPI RefusingMoveFileExW(LPCWSTR pszFrom, LPCWSTR pszTo, DWORD dwFlags)
{
    const bool bOntoTarget = !g_refusedTarget.empty() && lstrcmpiW(pszTo, g_refusedTarget.c_str()) == 0;
    if ((g_moveFails.load() && bOntoTarget) || (!g_heldTemp.empty() && lstrcmpiW(pszFrom, g_heldTemp.c_str()) == 0)) {
        SetLastError(g_moveFails.load() ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (bOntoTarget && g_nameRefusals.load() > 0 && GetFileAttributesW(pszTo) == INVALID_FILE_ATTRIBUTES) {
        --g_nameRefusals;
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return g_realMoveFileExW(pszFrom, pszTo, dwFlags);
}

struct HeldReplaceScope {
    HeldReplaceScope()
        : replace(Self(), "ReplaceFileW", (void*)&HoldFirstReplaceFileW),
          move(Self(), "MoveFileExW", (void*)&RefusingMoveFileExW)
    {
        g_realMoveFileExW = (MoveFileExWFn)move.Previous();
        g_replaceCalls = 0;
    }
    ~HeldReplaceScope()
    {
        if (g_hHeldTemp != INVALID_HANDLE_VALUE)
            CloseHandle(g_hHeldTemp);
        g_hHeldTemp = INVALID_HANDLE_VALUE;
        g_heldTemp.clear();
        g_refusedTarget.clear();
        g_moveFails = false;
        g_nameRefusals = 0;
    }
    bool Installed() const { return replace.Previous() != NULL && move.Previous() != NULL; }
    testkit::ImportPatch replace;
    testkit::ImportPatch move;
};

} // namespace

// A replace that took the old file away and left the new one held open: the bytes still at hand
// take the target's place from a copy of their own, also when the name is refused for a moment.
TEST(KeptFile, AHalfWayReplaceOfAHeldFileIsMadeGoodFromTheBytesAtHand)
{
    struct Row {
        const char* name;
        int nameRefusals;
    } const rows[] = {
        {"first file held", 0},
        {"name refused for a moment while the target is missing", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const std::wstring path = folder / L"item.xml";
        ASSERT_TRUE(folder.WriteFile(L"item.xml", "old items"));
        HRESULT hr = E_FAIL;
        {
            HeldReplaceScope held;
            ASSERT_TRUE(held.Installed());
            QuickRetriesScope quick;
            ASSERT_TRUE(quick.Installed());
            g_nameRefusals = row.nameRefusals;
            hr = WriteKeptFile(path.c_str(), "new items", 9);
            EXPECT_EQ(0, g_nameRefusals.load()) << "the refused name was not tried again";
        }
        EXPECT_EQ(S_OK, hr) << std::hex << hr;
        EXPECT_EQ("new items", ReadAll(path));
        EXPECT_EQ(1, g_replaceCalls.load());
    }
}

// When not even the copy can take the target's place, it outlives the run: the next run's loader,
// finding the file missing, takes it in its place, and that run's saves keep what it held.
TEST(KeptFile, AHalfWayReplaceFollowedByTwoSavesOfANewRunKeepsTheBytes)
{
    TempFolder folder;
    const std::wstring path = folder / L"item.xml";
    ASSERT_TRUE(folder.WriteFile(L"item.xml", "old items"));
    HRESULT hr = S_OK;
    {
        HeldReplaceScope held;
        ASSERT_TRUE(held.Installed());
        QuickRetriesScope quick;
        ASSERT_TRUE(quick.Installed());
        g_moveFails = true;
        hr = WriteKeptFile(path.c_str(), "new items", 9);
    }
    EXPECT_TRUE(FAILED(hr));
    ASSERT_FALSE(TempFolder::Exists(path));

    // The next run: its loader looks for the file and reads what is there; it then saves what it
    // holds, twice.
    std::string loaded;
    if (KeptFileExists(path.c_str()))
        loaded = ReadAll(path);
    EXPECT_EQ("new items", loaded);
    for (int nSave = 0; nSave < 2; ++nSave) {
        ASSERT_EQ(S_OK, WriteKeptFile(path.c_str(), loaded.data(), (DWORD)loaded.size()));
    }
    EXPECT_EQ("new items", ReadAll(path));
    EXPECT_EQ(1, CountFiles(folder)) << "a leftover outlived the saves that made it needless";
}

namespace {

// A crash in the middle of one write of a save, as the folder shows it afterwards: every file as it
// is, and the one being written with the bytes it has so far. Each save here writes its few bytes in
// one call, so those are the first half of what that call was given.
typedef std::vector<std::pair<std::wstring, std::string>> FolderImage;
std::wstring g_imagedFolder;
std::vector<FolderImage> g_crashImages;

// False when the file cannot be opened: the writer holds the file it writes alone.
bool ReadShared(const std::wstring& path, std::string& bytes)
{
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bytes.clear();
    char buffer[4096];
    DWORD cb = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &cb, NULL) && cb > 0)
        bytes.append(buffer, cb);
    CloseHandle(h);
    return true;
}

BOOL WINAPI CrashImagingWriteFile(HANDLE h, LPCVOID p, DWORD cb, LPDWORD pcbWritten, LPOVERLAPPED po)
{
    DWORD cbHalf = 0;
    if (!g_realWriteFile(h, p, cb / 2, &cbHalf, po))
        return FALSE;
    FolderImage image;
    WIN32_FIND_DATAW fd;
    const HANDLE hFind = FindFirstFileW((g_imagedFolder + L"\\*").c_str(), &fd);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                continue;
            std::string bytes;
            if (!ReadShared(g_imagedFolder + L"\\" + fd.cFileName, bytes))
                bytes.assign(static_cast<const char*>(p), cbHalf);
            image.push_back(std::make_pair(std::wstring(fd.cFileName), bytes));
        } while (FindNextFileW(hFind, &fd));
        FindClose(hFind);
    }
    g_crashImages.push_back(image);
    DWORD cbRest = 0;
    const BOOL bWritten = g_realWriteFile(h, static_cast<const BYTE*>(p) + cbHalf, cb - cbHalf, &cbRest, po);
    if (pcbWritten)
        *pcbWritten = cbHalf + cbRest;
    return bWritten;
}

} // namespace

// A replace took the old file away, left the new one held, and the target's name stays refused: the
// bytes at hand are written to a copy that the next loader takes. A crash in the middle of any write
// of that save leaves the next loader the old content or the new, never a cut copy taken as complete.
TEST(KeptFile, ACrashWhileTheCopyIsWrittenLeavesTheLoaderNoCutCopy)
{
    TempFolder folder;
    const std::wstring path = folder / L"item.xml";
    ASSERT_TRUE(folder.WriteFile(L"item.xml", "old items"));
    g_imagedFolder = folder.Path();
    g_crashImages.clear();
    HRESULT hr = S_OK;
    {
        HeldReplaceScope held;
        ASSERT_TRUE(held.Installed());
        QuickRetriesScope quick;
        ASSERT_TRUE(quick.Installed());
        g_moveFails = true;
        testkit::ImportPatch write(Self(), "WriteFile", (void*)&CrashImagingWriteFile);
        ASSERT_TRUE(write.Previous() != NULL);
        g_realWriteFile = (WriteFileFn)write.Previous();
        hr = WriteKeptFile(path.c_str(), "new items", 9);
    }
    EXPECT_TRUE(FAILED(hr));
    // The first temporary file, then the copy.
    ASSERT_EQ(2u, g_crashImages.size());
    TakeRestoredKeptFiles();
    for (size_t i = 0; i < g_crashImages.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "crash while the first file is written" : "crash while the copy is written");
        TempFolder after;
        for (const auto& file : g_crashImages[i])
            ASSERT_TRUE(after.WriteFile(file.first, file.second));
        const std::wstring restarted = after / L"item.xml";
        if (KeptFileExists(restarted.c_str())) {
            const std::string loaded = ReadAll(restarted);
            EXPECT_TRUE(loaded == "old items" || loaded == "new items") << "the loader took a cut copy: " << loaded;
        }
    }
    TakeRestoredKeptFiles();
    // Without a crash the copy, whole, is what the next loader takes.
    ASSERT_TRUE(KeptFileExists(path.c_str()));
    EXPECT_EQ("new items", ReadAll(path));
    TakeRestoredKeptFiles();
}

// A save of a file that was missing fails. When complete copies of an earlier save wait beside it,
// the save's own whole file is kept as the newest of them: the next loader takes it, not what the
// user had before it. A new file without copies leaves nothing.
TEST(KeptFile, AFailedSaveOfAMissingFileKeepsItsBytesAsTheNewestCopy)
{
    const struct Row {
        const char* name;
        bool olderCopy;
    } rows[] = {
        { "an older copy beside it", true },
        { "no copy beside it", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const std::wstring path = folder / L"genre.xml";
        if (row.olderCopy) {
            ASSERT_TRUE(folder.WriteFile(L"genre.xml.~4242-1.whole", "older items"));
            SetAge(folder / L"genre.xml.~4242-1.whole", 10);
        }
        TakeRestoredKeptFiles();
        HRESULT hr = S_OK;
        {
            FailingReplaceScope failing;
            hr = WriteKeptFile(path.c_str(), "newer items", 11);
        }
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), hr);
        EXPECT_FALSE(TempFolder::Exists(path));
        EXPECT_TRUE(TempsOf(path).empty()) << "a temporary file no loader reads was left";
        if (row.olderCopy) {
            ASSERT_TRUE(KeptFileExists(path.c_str()));
            EXPECT_EQ("newer items", ReadAll(path)) << "the loader brought back the older copy";
        } else {
            EXPECT_FALSE(KeptFileExists(path.c_str()));
            EXPECT_EQ(0, CountFiles(folder));
        }
        TakeRestoredKeptFiles();
    }
}

namespace {
std::atomic<int> g_restoredNotices(0);
void CountRestoredNotice()
{
    ++g_restoredNotices;
}
} // namespace

// A loader that finds its file missing takes the complete copy, and the restore is noted once for
// the component that tells the user: the file and the copy it came from. A file that is there, or
// missing without a copy, is no restore.
TEST(KeptFile, ARestoreIsNotedOnceWithTheFileAndItsCopy)
{
    TempFolder folder;
    const std::wstring path = folder / L"Tab.xml";
    const std::wstring copy = path + L".~4242-1.whole";
    TakeRestoredKeptFiles();
    g_restoredNotices = 0;
    const KeptFileRestoredNotify pfnBefore = SetKeptFileRestoredNotify(CountRestoredNotice);

    EXPECT_FALSE(KeptFileExists(path.c_str()));
    ASSERT_TRUE(folder.WriteFile(L"Tab.xml.~4242-1.whole", "two tabs"));
    ASSERT_TRUE(KeptFileExists(path.c_str()));
    EXPECT_EQ("two tabs", ReadAll(path));
    EXPECT_TRUE(KeptFileExists(path.c_str()));

    SetKeptFileRestoredNotify(pfnBefore);
    EXPECT_EQ(1, g_restoredNotices.load());
    const std::vector<RestoredKeptFile> restored = TakeRestoredKeptFiles();
    ASSERT_EQ(1u, restored.size());
    EXPECT_EQ(path, std::wstring(restored[0].strPath.GetString()));
    EXPECT_EQ(copy, std::wstring(restored[0].strCopyPath.GetString()));
    EXPECT_TRUE(TakeRestoredKeptFiles().empty()) << "told twice";
}

// A missing file whose complete copy another program holds open: the copy cannot be taken now, so
// the file counts as there (its loader, failing to read it, writes nothing over it); nothing is
// restored or set aside, and the copy stays byte for byte. Let go, the next look takes it.
TEST(KeptFile, AMissingFileWhoseCopyIsHeldCountsAsThereAndIsLeftAlone)
{
    TempFolder folder;
    const std::wstring path = folder / L"Tab.xml";
    const std::wstring copy = path + L".~4242-1.whole";
    ASSERT_TRUE(folder.WriteFile(L"Tab.xml.~4242-1.whole", "two tabs"));
    TakeRestoredKeptFiles();
    const HANDLE hHeld = CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    EXPECT_TRUE(KeptFileExists(path.c_str())) << "a held copy was taken for no file";
    EXPECT_FALSE(RestoreKeptFile(path.c_str(), NULL));
    CString strAside;
    EXPECT_EQ(KeptFileNotMoved, SetKeptFileAside(path.c_str(), &strAside));
    EXPECT_TRUE(strAside.IsEmpty());
    CloseHandle(hHeld);
    EXPECT_TRUE(TakeRestoredKeptFiles().empty());
    EXPECT_FALSE(TempFolder::Exists(path));
    EXPECT_EQ("two tabs", ReadAll(copy));
    EXPECT_EQ(1, CountFiles(folder));

    EXPECT_TRUE(KeptFileExists(path.c_str()));
    EXPECT_EQ("two tabs", ReadAll(path));
    EXPECT_EQ(1u, TakeRestoredKeptFiles().size());
}

// A file deleted goes with its complete copies, so no later loader of the name takes back what was
// deleted; the look for a name still claimed sees a lone copy without restoring it. Temporary files
// are never restored, so they claim no name.
TEST(KeptFile, ADeletedFileTakesItsCopiesAndALoneCopyStillClaimsItsName)
{
    TempFolder folder;
    const std::wstring path = folder / L"genre.xml";
    TakeRestoredKeptFiles();
    struct Row
    {
        const char* what;
        std::vector<const wchar_t*> files;
        bool claimed;
    };
    const Row rows[] = {
        { "nothing", {}, false },
        { "a temporary file only", { L"genre.xml.~4242-1.tmp" }, false },
        { "the file only", { L"genre.xml" }, true },
        { "a complete copy only", { L"genre.xml.~4242-1.whole" }, true },
        { "the file and two copies", { L"genre.xml", L"genre.xml.~4242-1.whole", L"genre.xml.~4243-2.whole" }, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const wchar_t* name : row.files)
            ASSERT_TRUE(folder.WriteFile(name, "items"));
        ASSERT_TRUE(folder.WriteFile(L"genre2.xml.~4242-3.whole", "another genre's items"));
        EXPECT_EQ(row.claimed, KeptFileOrCopyExists(path.c_str()));
        EXPECT_TRUE(TakeRestoredKeptFiles().empty()) << "a look restored a copy";

        EXPECT_TRUE(DeleteKeptFile(path.c_str()));
        for (const wchar_t* name : row.files) {
            if (wcsstr(name, L".tmp") == NULL) {
                EXPECT_FALSE(TempFolder::Exists(folder / name)) << name;
            }
        }
        EXPECT_FALSE(KeptFileExists(path.c_str())) << "the deleted content came back";
        EXPECT_TRUE(TempFolder::Exists(folder / L"genre2.xml.~4242-3.whole"));
        ::DeleteFileW((folder / L"genre.xml.~4242-1.tmp").c_str());
    }
    EXPECT_TRUE(TakeRestoredKeptFiles().empty());

    // A name too long to have a copy beside it is still deleted.
    const std::wstring longName(MAX_PATH - 10 - (folder.Path().size() + 1), L'n');
    ASSERT_TRUE(folder.WriteFile(longName, "items"));
    EXPECT_TRUE(DeleteKeptFile((folder / longName).c_str()));
    EXPECT_FALSE(TempFolder::Exists(folder / longName));
}

// A file that cannot be deleted is reported, and a copy that cannot be deleted too.
TEST(KeptFile, ADeleteThatCannotBeDoneIsReported)
{
    TempFolder folder;
    const std::wstring path = folder / L"genre.xml";
    for (const wchar_t* held : { L"genre.xml", L"genre.xml.~4242-1.whole" }) {
        SCOPED_TRACE(held);
        ASSERT_TRUE(folder.WriteFile(L"genre.xml", "items"));
        ASSERT_TRUE(folder.WriteFile(L"genre.xml.~4242-1.whole", "items"));
        const HANDLE hHeld = ::CreateFileW((folder / held).c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
        EXPECT_FALSE(DeleteKeptFile(path.c_str()));
        EXPECT_TRUE(TempFolder::Exists(folder / held));
        ::CloseHandle(hHeld);
        EXPECT_TRUE(DeleteKeptFile(path.c_str()));
        EXPECT_FALSE(KeptFileOrCopyExists(path.c_str()));
    }
    EXPECT_FALSE(DeleteKeptFile(L""));
}

namespace {

// A memory stream whose writes fail once a number of bytes went in, answering the failure; the
// document's save() may still answer success.
class CutStream final : public IStream
{
public:
    CutStream(IStream* pInner, ULONG cbAllowed) : m_cRef(1), m_spInner(pInner), m_cbLeft(cbAllowed) {}

    IStream* Inner() const { return m_spInner; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == NULL)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&m_cRef); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG n = InterlockedDecrement(&m_cRef);
        if (n == 0)
            delete this;
        return (ULONG)n;
    }
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override { return m_spInner->Read(pv, cb, pcbRead); }
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        const ULONG cbTaken = cb < m_cbLeft ? cb : m_cbLeft;
        ULONG cbDone = 0;
        if (cbTaken > 0)
            m_spInner->Write(pv, cbTaken, &cbDone);
        m_cbLeft -= cbDone;
        if (pcbWritten)
            *pcbWritten = cbDone;
        return cbDone == cb ? S_OK : STG_E_MEDIUMFULL;
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pPos) override
    {
        return m_spInner->Seek(move, origin, pPos);
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override { return m_spInner->SetSize(size); }
    STDMETHODIMP CopyTo(IStream* pTo, ULARGE_INTEGER cb, ULARGE_INTEGER* pRead, ULARGE_INTEGER* pWritten) override
    {
        return m_spInner->CopyTo(pTo, cb, pRead, pWritten);
    }
    STDMETHODIMP Commit(DWORD flags) override { return m_spInner->Commit(flags); }
    STDMETHODIMP Revert() override { return m_spInner->Revert(); }
    STDMETHODIMP LockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override
    {
        return m_spInner->LockRegion(o, cb, t);
    }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override
    {
        return m_spInner->UnlockRegion(o, cb, t);
    }
    STDMETHODIMP Stat(STATSTG* pStat, DWORD flags) override { return m_spInner->Stat(pStat, flags); }
    STDMETHODIMP Clone(IStream** ppStream) override { return m_spInner->Clone(ppStream); }

private:
    ~CutStream() = default;
    LONG m_cRef;
    CComPtr<IStream> m_spInner;
    ULONG m_cbLeft;
};

typedef HRESULT(WINAPI* CreateStreamOnHGlobalFn)(HGLOBAL, BOOL, IStream**);
typedef HRESULT(WINAPI* GetHGlobalFromStreamFn)(IStream*, HGLOBAL*);
CreateStreamOnHGlobalFn g_realCreateStream = NULL;
GetHGlobalFromStreamFn g_realGetHGlobal = NULL;
ULONG g_cbStreamAllowed = 0;
CutStream* g_pCutStream = NULL;

HRESULT WINAPI CutCreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL bDelete, IStream** ppStream)
{
    CComPtr<IStream> spInner;
    const HRESULT hr = g_realCreateStream(hGlobal, bDelete, &spInner);
    if (FAILED(hr))
        return hr;
    g_pCutStream = new CutStream(spInner, g_cbStreamAllowed);
    *ppStream = g_pCutStream;
    return S_OK;
}

HRESULT WINAPI CutGetHGlobalFromStream(IStream* pStream, HGLOBAL* phGlobal)
{
    if (pStream == g_pCutStream && g_pCutStream != NULL)
        return g_realGetHGlobal(g_pCutStream->Inner(), phGlobal);
    return g_realGetHGlobal(pStream, phGlobal);
}

} // namespace

// The document is saved into memory first; a save() that answers success over a write that failed
// gives bytes that are empty or cut, and they never take the place of a whole file. A whole
// document, in either encoding, still goes through.
TEST(KeptFile, AStreamThatFailsPartWayReplacesNothing)
{
    ComScope com;
    struct Row {
        const char* name;
        const wchar_t* xml;
        ULONG cbAllowed;
        bool whole;
    } const rows[] = {
        {"nothing written", L"<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.0\"><body>"
                            L"<outline text=\"b\"/></body></opml>", 0, false},
        {"cut part-way", L"<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.0\"><body>"
                         L"<outline text=\"b\"/><outline text=\"c\"/></body></opml>", 60, false},
        {"whole, utf-8", L"<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.0\"><body>"
                         L"<outline text=\"\u65e5\u672c\"/></body></opml>", 0x100000, true},
        {"whole, utf-16", L"<?xml version=\"1.0\" encoding=\"utf-16\"?><\u65e5\u672c><a/></\u65e5\u672c>",
         0x100000, true},
        {"whole, empty element", L"<?xml version=\"1.0\"?><optionroot a=\"1\"/>", 0x100000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const std::wstring path = folder / L"feedopml.xml";
        const std::string old = "old list";
        ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", old));
        CComPtr<IXMLDOMDocument> spDoc = NewDocument(row.xml);
        ASSERT_TRUE(spDoc);
        const std::wstring direct = folder / L"direct.xml";
        ASSERT_EQ(S_OK, spDoc->save(CComVariant(direct.c_str())));
        g_cbStreamAllowed = row.cbAllowed;
        HRESULT hrKept = S_OK;
        HRESULT hrBytes = S_OK;
        std::vector<BYTE> bytes;
        {
            testkit::ImportPatch create(Self(), "CreateStreamOnHGlobal", (void*)&CutCreateStreamOnHGlobal);
            testkit::ImportPatch get(Self(), "GetHGlobalFromStream", (void*)&CutGetHGlobalFromStream);
            ASSERT_TRUE(create.Previous() != NULL && get.Previous() != NULL);
            g_realCreateStream = (CreateStreamOnHGlobalFn)create.Previous();
            g_realGetHGlobal = (GetHGlobalFromStreamFn)get.Previous();
            hrKept = SaveKeptDocument(spDoc, path.c_str());
            hrBytes = SaveDocumentToBytes(spDoc, bytes);
            g_pCutStream = NULL;
        }
        if (row.whole) {
            EXPECT_EQ(S_OK, hrKept) << std::hex << hrKept;
            EXPECT_EQ(S_OK, hrBytes) << std::hex << hrBytes;
            EXPECT_EQ(ReadAll(direct), ReadAll(path));
        } else {
            EXPECT_TRUE(FAILED(hrKept)) << std::hex << hrKept;
            EXPECT_TRUE(FAILED(hrBytes)) << std::hex << hrBytes;
            EXPECT_TRUE(bytes.empty());
            EXPECT_EQ(old, ReadAll(path));
        }
        EXPECT_EQ(2, CountFiles(folder)) << "a temporary file was left";
    }
}

namespace {

std::atomic<int> g_placeAttempts(0);

BOOL WINAPI CountingReplaceFileW(LPCWSTR pszReplaced, LPCWSTR pszReplacement, LPCWSTR pszBackup, DWORD dwFlags,
                                 LPVOID pExclude, LPVOID pReserved)
{
    ++g_placeAttempts;
    return g_realReplaceFileW(pszReplaced, pszReplacement, pszBackup, dwFlags, pExclude, pReserved);
}

BOOL WINAPI CountingMoveFileExW(LPCWSTR pszFrom, LPCWSTR pszTo, DWORD dwFlags)
{
    ++g_placeAttempts;
    return g_realMoveFileExW(pszFrom, pszTo, dwFlags);
}

} // namespace

// A read-only file is no moment's hold: the save fails at once, without waiting on the caller's
// thread to try again, and the file stays as it is.
TEST(KeptFile, AReadOnlyTargetFailsAtOnce)
{
    TempFolder folder;
    const std::wstring path = folder / L"Tab.xml";
    ASSERT_TRUE(folder.WriteFile(L"Tab.xml", "old tabs"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    g_sleeps = 0;
    g_placeAttempts = 0;
    HRESULT hr = S_OK;
    {
        testkit::ImportPatch sleep(Self(), "Sleep", (void*)&CountingSleep);
        testkit::ImportPatch replace(Self(), "ReplaceFileW", (void*)&CountingReplaceFileW);
        testkit::ImportPatch move(Self(), "MoveFileExW", (void*)&CountingMoveFileExW);
        ASSERT_TRUE(sleep.Previous() != NULL && replace.Previous() != NULL && move.Previous() != NULL);
        g_realSleep = (SleepFn)sleep.Previous();
        g_realReplaceFileW = (ReplaceFileWFn)replace.Previous();
        g_realMoveFileExW = (MoveFileExWFn)move.Previous();
        hr = WriteKeptFile(path.c_str(), "new tabs", 8);
    }
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), hr);
    // A save that waits tries to put its file in place again after each wait, however it waits.
    EXPECT_EQ(0, g_sleeps.load()) << "the save waited for a read-only file";
    EXPECT_LE(g_placeAttempts.load(), 1) << "the save tried again to replace a read-only file";
    EXPECT_EQ("old tabs", ReadAll(path));
    EXPECT_NE(0u, GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(1, CountFiles(folder));
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

namespace {

// This program started again and held before its first step: a process that runs for as long as
// the test needs it.
struct HeldProcess {
    HeldProcess()
    {
        WCHAR szExe[MAX_PATH] = {};
        GetModuleFileNameW(NULL, szExe, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(szExe) + L"\" --gtest_list_tests";
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        if (!CreateProcessW(szExe, &command[0], NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL, &si, &pi))
            pi = PROCESS_INFORMATION();
    }
    ~HeldProcess() { End(); }
    void End()
    {
        if (pi.hProcess != NULL) {
            TerminateProcess(pi.hProcess, 0);
            WaitForSingleObject(pi.hProcess, testkit::Patient(10000));
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            pi.hProcess = NULL;
        }
    }
    PROCESS_INFORMATION pi = {};
};

} // namespace

// A save removes what saves of earlier runs left, and only that: the temporary file of a save that
// another running program is making stays, unless it is too old to be one.
TEST(KeptFile, ASaveRemovesOnlyLeftoversOfEarlierRuns)
{
    TempFolder folder;
    const std::wstring path = folder / L"dustbox.xml";
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml", "old box"));
    HeldProcess running;
    HeldProcess ended;
    ASSERT_TRUE(running.pi.hProcess != NULL && ended.pi.hProcess != NULL);
    const DWORD dwEnded = ended.pi.dwProcessId;
    ended.End();

    struct Row {
        const char* name;
        DWORD process;
        int ageMinutes;
        bool kept;
    } const rows[] = {
        {"this process, no save under way", GetCurrentProcessId(), 0, false},
        {"a running process", running.pi.dwProcessId, 0, true},
        {"a running process, two days old", running.pi.dwProcessId, 2 * 24 * 60, false},
        {"an ended process", dwEnded, 0, false},
    };
    std::vector<std::wstring> names;
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        WCHAR szName[64];
        wsprintfW(szName, L"dustbox.xml.~%lx-%x.tmp", rows[i].process, (unsigned)(0x7000 + i));
        names.push_back(szName);
        ASSERT_TRUE(folder.WriteFile(szName, "part"));
        if (rows[i].ageMinutes != 0)
            SetAge(folder / szName, rows[i].ageMinutes);
    }
    ASSERT_EQ(S_OK, WriteKeptFile(path.c_str(), "new box", 7));
    EXPECT_EQ("new box", ReadAll(path));
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(rows[i].kept, TempFolder::Exists(folder / names[i]));
    }
}

namespace {

std::atomic<DWORD> g_heldSaveThread(0);
std::atomic<bool> g_heldSaveReached(false);
HANDLE g_hReleaseHeldSave = NULL;

BOOL WINAPI HoldingReplaceFileW(LPCWSTR pszReplaced, LPCWSTR pszReplacement, LPCWSTR pszBackup, DWORD dwFlags,
                                LPVOID pExclude, LPVOID pReserved)
{
    if (GetCurrentThreadId() == g_heldSaveThread.load()) {
        g_heldSaveReached = true;
        WaitForSingleObject(g_hReleaseHeldSave, testkit::Patient(30000));
    }
    return g_realReplaceFileW(pszReplaced, pszReplacement, pszBackup, dwFlags, pExclude, pReserved);
}

} // namespace

// Two saves of one file at the same time in this process: the second does not take the first one's
// complete temporary file, waiting to be put in place, for a leftover.
TEST(KeptFile, ASaveLeavesTheTemporaryFileOfAnotherUnderWay)
{
    TempFolder folder;
    const std::wstring path = folder / L"Tab.xml";
    ASSERT_TRUE(folder.WriteFile(L"Tab.xml", "old tabs"));
    testkit::ImportPatch patch(Self(), "ReplaceFileW", (void*)&HoldingReplaceFileW);
    ASSERT_TRUE(patch.Previous() != NULL);
    g_realReplaceFileW = (ReplaceFileWFn)patch.Previous();
    g_hReleaseHeldSave = CreateEventW(NULL, TRUE, FALSE, NULL);
    g_heldSaveReached = false;
    HRESULT hrFirst = E_FAIL;
    std::thread first([&] {
        g_heldSaveThread = GetCurrentThreadId();
        hrFirst = WriteKeptFile(path.c_str(), "first tabs", 10);
    });
    const DWORD dwStart = GetTickCount();
    while (!g_heldSaveReached.load() && GetTickCount() - dwStart < testkit::Patient(10000))
        Sleep(1);
    EXPECT_TRUE(g_heldSaveReached.load());
    const HRESULT hrSecond = WriteKeptFile(path.c_str(), "second tabs", 11);
    SetEvent(g_hReleaseHeldSave);
    first.join();
    g_heldSaveThread = 0;
    CloseHandle(g_hReleaseHeldSave);
    g_hReleaseHeldSave = NULL;
    EXPECT_EQ(S_OK, hrSecond);
    EXPECT_EQ(S_OK, hrFirst) << "the first save lost its file";
    EXPECT_EQ("first tabs", ReadAll(path));
    EXPECT_EQ(1, CountFiles(folder));
}

// A file with a second name is one file: replacing it under one name would part the two silently,
// so the save is refused and both names keep what they had.
TEST(KeptFile, AFileWithTwoNamesIsRefusedAndKeepsBoth)
{
    TempFolder folder;
    const std::wstring path = folder / L"feedopml.xml";
    const std::wstring other = folder / L"feeds-copy.xml";
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", "whole list"));
    ASSERT_TRUE(CreateHardLinkW(other.c_str(), path.c_str(), NULL));
    EXPECT_TRUE(FAILED(WriteKeptFile(path.c_str(), "new list", 8)));
    EXPECT_EQ("whole list", ReadAll(path));
    EXPECT_EQ("whole list", ReadAll(other));
    EXPECT_EQ(2, CountFiles(folder));
    const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                 OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    BY_HANDLE_FILE_INFORMATION info = {};
    EXPECT_TRUE(GetFileInformationByHandle(h, &info));
    CloseHandle(h);
    EXPECT_EQ(2u, info.nNumberOfLinks);
}

// A symbolic link stays a link: the save writes the file it names, beside that file. Where the
// system makes no such links (the emulated one here makes none), there is nothing to write through.
TEST(KeptFile, ASymbolicLinkIsWrittenThrough)
{
    typedef BOOLEAN(WINAPI * CreateSymbolicLinkWFn)(LPCWSTR, LPCWSTR, DWORD);
    const CreateSymbolicLinkWFn pfnCreateLink = reinterpret_cast<CreateSymbolicLinkWFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateSymbolicLinkW")));
    TempFolder folder;
    const std::wstring real = folder / L"data\\feedopml.xml";
    const std::wstring link = folder / L"feedopml.xml";
    ASSERT_TRUE(folder.WriteFile(L"data\\feedopml.xml", "whole list"));
    if (pfnCreateLink == NULL || !pfnCreateLink(link.c_str(), real.c_str(), 0))
        GTEST_SKIP() << "this system makes no symbolic links";
    const DWORD dwLink = GetFileAttributesW(link.c_str());
    if (dwLink == INVALID_FILE_ATTRIBUTES || (dwLink & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "this system makes no symbolic links";
    ASSERT_EQ(S_OK, WriteKeptFile(link.c_str(), "new list", 8));
    EXPECT_EQ("new list", ReadAll(real));
    EXPECT_NE(0u, GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) << "the link became a plain file";
    EXPECT_TRUE(TempsOf(real).empty());
}
