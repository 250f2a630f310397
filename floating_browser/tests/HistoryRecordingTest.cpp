// A window's clip history on real files: snapshots through the fake page, pruning to the window's
// count, listing, the last file, deletion, and a history read back by a later plugin object.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeBrowserHook.h"
#include "FakeCallLog.h"
#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"
#include "PivletTestSupport.h"
#include "TempFolder.h"

using namespace pivlettest;

namespace {

// Sent as WM_COMMAND with SendMessageW, which returns only after the window has handled it, so the
// tests read the folder right after the call without pumping.
const UINT kSnapshot = 32833;

// The names of the folder's files matching the pattern, ascending.
std::vector<std::wstring> Names(const std::wstring& folder, const wchar_t* pattern)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    const HANDLE h = FindFirstFileW((folder + L"\\" + pattern).c_str(), &fd);
    // A folder that does not exist gives the same empty list as a folder without a match, so
    // callers need not create it first.
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        // Folders are passed over, whatever their names. APageThatCannotBeWrittenStopsThePruning
        // depends on this: its blocking folders end in .html and must not count as pages.
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            names.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    // FindNextFileW promises no order. The stems are fixed-width digits, so sorting by name also
    // sorts by time, and back() is the newest page.
    std::sort(names.begin(), names.end());
    return names;
}

// The text form with braces. It serves as the name of a window's folder under History and as the
// id attribute in a browser list.
std::wstring Guid(const GUID& id)
{
    WCHAR sz[64] = {};
    StringFromGUID2(id, sz, 64);
    return sz;
}

// The file name of a snapshot without its extension: 14 digits from year to second, zero-padded.
// One second past midnight on 1 January 2001 gives 20010101000001.
std::wstring Stem(const SYSTEMTIME& st)
{
    WCHAR sz[32];
    swprintf(sz, 32, L"%04u%02u%02u%02u%02u%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    return sz;
}

// The stems of this second and of the following ones.
std::vector<std::wstring> NextStems(int seconds)
{
    SYSTEMTIME st;
    // The local time goes through FILETIME and back without a time zone conversion, so the stems
    // stay in local time.
    GetLocalTime(&st);
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    std::vector<std::wstring> stems;
    for (int s = 0; s < seconds; ++s) {
        ULARGE_INTEGER t;
        t.LowPart = ft.dwLowDateTime;
        t.HighPart = ft.dwHighDateTime;
        // A FILETIME counts units of 100 ns, so a second is 10,000,000 of them. Adding on the
        // 64-bit value carries from the low half to the high half, and converting back rolls
        // minutes, hours and days over correctly.
        t.QuadPart += (ULONGLONG)s * 10000000;
        FILETIME f2 = { t.LowPart, t.HighPart };
        SYSTEMTIME s2;
        FileTimeToSystemTime(&f2, &s2);
        stems.push_back(Stem(s2));
    }
    return stems;
}

// Ascending, one second apart, and far older than any page a test run records, so pruning takes
// these first and in this order.
const wchar_t* const kOldStems[] = { L"20010101000001", L"20010101000002", L"20010101000003", L"20010101000004",
                                     L"20010101000005" };

class HistoryRecordingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_module = Library();
        ASSERT_TRUE(m_module != NULL);
        Start();
        testkit::CFakeFixtures::Register(L"http://history.test/",
                                         L"<html><body><p>a page</p></body></html>");
    }
    void TearDown() override
    {
        Stop();
        // The floating windows must be gone before FreeLibrary: a window still ending would run
        // code of a library that is no longer mapped.
        EXPECT_TRUE(testkit::PumpUntil([] { return FloatingWindows() == 0; }, 90000));
        testkit::PumpFor(100);
        FreeLibrary(m_module);
    }
    void Start()
    {
        // A saved list without windows keeps the two windows of a first start away.
        if (!testkit::TempFolder::Exists(m_folder / L"Pivlet.pvb")) {
            // Written only when the file is missing, so a second Start in the same test keeps the
            // list file it finds.
            ASSERT_TRUE(WriteEmptyList(m_folder / L"Pivlet.pvb"));
        }
        m_object = CreateObject(m_module, CLSID_CPivlet);
        // Assigning the IUnknown pointer to a CComQIPtr queries for the interface and leaves null
        // when the object does not have it, which the assertion below catches.
        m_plugin = m_object.p;
        m_pivlet = m_object.p;
        ASSERT_TRUE(m_plugin && m_pivlet);
        ASSERT_EQ(S_OK, m_plugin->Initialize(NULL, CComBSTR(m_folder.Path().c_str()), NULL));
    }
    void Stop()
    {
        // Windows a failed check left open go before the plugin.
        for (CComPtr<IBrowserWnd>& window : m_opened)
            window->Destroy();
        m_opened.clear();
        if (m_plugin)
            m_plugin->Uninitialize(VARIANT_FALSE);
        // Each of the three pointers holds its own reference on the one plugin object. All must be
        // released here, because TearDown frees the library before the fixture's members are
        // destroyed.
        m_pivlet.Release();
        m_plugin.Release();
        m_object.Release();
    }
    // A window of the plugin, not shown.
    CComPtr<IBrowserWnd> NewWindow()
    {
        CComPtr<IBrowserWnd> window;
        m_pivlet->CreateBrowserWindow(CComBSTR(L"h"), CComBSTR(L"http://history.test/"), &window);
        // The extra reference lets Stop destroy the window when a failed assertion leaves a test
        // early. A window the test destroyed itself stays in the list too, so Destroy is called on
        // it a second time.
        if (window)
            m_opened.push_back(window);
        return window;
    }
    // A window shown on the fake page, its load done.
    CComPtr<IBrowserWnd> Open(const GUID* id = nullptr)
    {
        CComPtr<IBrowserWnd> window = NewWindow();
        if (!window)
            return window;
        if (id != nullptr) {
            // The identity is set before Create, because it names the folder that the snapshot at
            // the end of the load is written to.
            EXPECT_EQ(S_OK, window->put_BrowserID(*id));
        }
        RECT rc = { 100, 100, 400, 300 };
        window->put_InitWindowRect(rc);
        // Counted before Create, so the wait below ends with the browser of this window and not
        // with one from an earlier window. Last() then returns the fake that belongs to it.
        const size_t before = m_hook.Browsers().size();
        EXPECT_EQ(S_OK, window->Create());
        EXPECT_TRUE(testkit::PumpUntil([&] { return m_hook.Browsers().size() > before; }, 90000));
        testkit::CFakeWebBrowser* fake = m_hook.Last();
        EXPECT_TRUE(fake != nullptr);
        if (fake != nullptr) {
            EXPECT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Handled(L"event:DocumentComplete"); }, 90000));
            // The load ends with the last progress report: the window has taken the whole load then.
            EXPECT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Handled(L"event:ProgressChange 0 0"); }, 90000));
        }
        return window;
    }
    std::wstring FolderOf(IBrowserWnd* window)
    {
        // The identity is asked for at each call, so a test that changes it with put_BrowserID
        // must do so before calling this. The folder itself may not exist yet.
        GUID id = GUID_NULL;
        window->get_BrowserID(&id);
        return m_folder / (L"History\\" + Guid(id));
    }
    // Old pages with their pictures, written newest first so that no listing order helps.
    void WriteOldPages(const std::wstring& folder)
    {
        for (int i = 4; i >= 0; --i) {
            // WriteFile takes a path relative to the temporary folder, so the root and the
            // backslash after it are cut off, leaving "History\{id}". A failed ASSERT here ends
            // only this helper, not the test that called it.
            ASSERT_TRUE(m_folder.WriteFile(folder.substr(m_folder.Path().size() + 1) + L"\\" + kOldStems[i] + L".html", "p"));
            ASSERT_TRUE(m_folder.WriteFile(folder.substr(m_folder.Path().size() + 1) + L"\\" + kOldStems[i] + L".png", "i"));
        }
    }

    // Constructed before SetUp loads the library and destroyed after TearDown frees it, so the
    // fake is in place for as long as the plugin runs.
    testkit::CFakeBrowserHook m_hook;
    std::vector<CComPtr<IBrowserWnd>> m_opened;
    HMODULE m_module = NULL;
    // The plugin's data folder: it holds Pivlet.pvb and, below History, one folder for each window
    // identity. It outlives a Stop and Start within a test.
    testkit::TempFolder m_folder;
    CComPtr<IUnknown> m_object;
    CComQIPtr<ICorvanaPlugin> m_plugin;
    CComQIPtr<IPivlet2> m_pivlet;
};

} // namespace

TEST_F(HistoryRecordingTest, ASnapshotWritesThePictureAndThePage)
{
    CComPtr<IBrowserWnd> window = Open();
    ASSERT_TRUE(window);
    const std::wstring folder = FolderOf(window);
    const HWND hwnd = WindowOf(window);
    // The end of the load left one snapshot already.
    EXPECT_TRUE(testkit::PumpUntil([&] { return Names(folder, L"*.html").size() == 1; }, 90000));
    const std::vector<std::wstring> pages = Names(folder, L"*.html");
    ASSERT_FALSE(pages.empty());
    // The first 14 characters are the stem, which leaves off ".html". The picture has to carry the
    // same stem.
    const std::wstring stem = pages.back().substr(0, 14);
    EXPECT_TRUE(testkit::TempFolder::Exists(folder + L"\\" + stem + L".png"));
    std::string bytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder + L"\\" + pages.back(), bytes));
    // Copying wide characters one by one into a narrow string loses nothing here, as the stem is
    // digits only.
    const std::string narrowStem(stem.begin(), stem.end());
    // The whole file is compared byte for byte, line ends included. The page names its picture
    // without a path, so the two files belong in the same folder.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
              "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\r\n"
              "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n<head>\r\n"
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n"
              "<title>History</title>\r\n</head>\r\n<body style=\"margin: 0px\">\r\n"
              "<img src=\"" + narrowStem + ".png\" border=\"0\" usemap=\"#map\" />\r\n"
              "<map name=\"map\">\r\n<!-- CreateAnchorAreasHtml -->\r\n<!-- CreateMapAreasHtml -->\r\n"
              "</map>\r\n</body>\r\n</html>\r\n",
              bytes);
    // With no history kept the command writes nothing.
    window->put_HistoryMaxNum(0);
    // Setting the count to 0 has already emptied the folder, so a page found after this command
    // could only be one the command wrote.
    SendMessageW(hwnd, WM_COMMAND, kSnapshot, 0);
    EXPECT_TRUE(Names(folder, L"*.html").empty());
    window->Destroy();
}

TEST_F(HistoryRecordingTest, ASnapshotInTheSameSecondReplacesTheEarlierOne)
{
    CComPtr<IBrowserWnd> window = Open();
    ASSERT_TRUE(window);
    const std::wstring folder = FolderOf(window);
    const HWND hwnd = WindowOf(window);
    ASSERT_TRUE(testkit::PumpUntil([&] { return !Names(folder, L"*.html").empty(); }, 90000));
    // Earlier snapshots of every second of the next minutes, whatever the machine's speed.
    ASSERT_EQ(S_OK, window->put_HistoryMaxNum(1000));   // nothing is pruned here
    const std::wstring relative = folder.substr(m_folder.Path().size() + 1);
    const std::vector<std::wstring> stems = NextStems(180);
    for (const std::wstring& stem : stems) {
        // If the load's own snapshot falls in one of these seconds, it is overwritten with
        // "earlier" too, so it cannot be mistaken below for a replacement made by the command.
        ASSERT_TRUE(m_folder.WriteFile(relative + L"\\" + stem + L".html", "earlier"));
        ASSERT_TRUE(m_folder.WriteFile(relative + L"\\" + stem + L".png", "earlier"));
    }
    const std::vector<std::wstring> before = Names(folder, L"*");
    SendMessageW(hwnd, WM_COMMAND, kSnapshot, 0);
    // The same names before and after mean the snapshot took over an existing pair of files: none
    // was added beside it and none was pruned.
    EXPECT_EQ(before, Names(folder, L"*"));
    int replacedPages = 0, replacedPictures = 0;
    for (const std::wstring& stem : stems) {
        std::string page, picture;
        testkit::TempFolder::ReadFile(folder + L"\\" + stem + L".html", page);
        testkit::TempFolder::ReadFile(folder + L"\\" + stem + L".png", picture);
        // A real page starts with the XML declaration, and a PNG file has the letters PNG in its
        // second to fourth bytes. The text "earlier" has neither, so each sum counts only files
        // the command wrote.
        replacedPages += page.compare(0, 5, "<?xml") == 0 ? 1 : 0;
        replacedPictures += picture.compare(1, 3, "PNG") == 0 ? 1 : 0;
    }
    EXPECT_EQ(1, replacedPages);
    EXPECT_EQ(1, replacedPictures);
    window->Destroy();
}

TEST_F(HistoryRecordingTest, APageThatCannotBeWrittenStopsThePruning)
{
    CComPtr<IBrowserWnd> window = Open();
    ASSERT_TRUE(window);
    const std::wstring folder = FolderOf(window);
    const HWND hwnd = WindowOf(window);
    // The load's own snapshot comes first, so that nothing prunes behind the test's back.
    ASSERT_TRUE(testkit::PumpUntil([&] { return !Names(folder, L"*.html").empty(); }, 90000));
    // The count is lowered before the old pages are written, because put_HistoryMaxNum prunes at
    // once and would otherwise delete two or more of them here.
    ASSERT_EQ(S_OK, window->put_HistoryMaxNum(3));
    WriteOldPages(folder);
    // Every page name of the next minutes is taken by a folder. On a fast machine the load's own page
    // is of this very second: a snapshot would replace it (as it may), so it makes way for a folder too.
    std::vector<std::wstring> blockers;
    for (const std::wstring& stem : NextStems(180)) {
        const std::wstring path = folder + L"\\" + stem + L".html";
        DeleteFileW(path.c_str());
        if (CreateDirectoryW(path.c_str(), NULL))
            blockers.push_back(path);
    }
    // All 180 names must be blocked. With one second left free, the snapshot could be written and
    // the pruning would rightly follow.
    ASSERT_EQ(180u, blockers.size());
    // Only files are counted: the five old pages, plus the load's own page unless a blocking
    // folder took its place.
    const size_t pagesBefore = Names(folder, L"*.html").size();
    SendMessageW(hwnd, WM_COMMAND, kSnapshot, 0);
    EXPECT_EQ(pagesBefore, Names(folder, L"*.html").size());
    for (const wchar_t* stem : kOldStems)
        EXPECT_TRUE(testkit::TempFolder::Exists(folder + L"\\" + stem + L".html")) << stem;
    for (const std::wstring& b : blockers)
        RemoveDirectoryW(b.c_str());
    // Once the page can be written, the oldest go.
    SendMessageW(hwnd, WM_COMMAND, kSnapshot, 0);
    const std::vector<std::wstring> pages = Names(folder, L"*.html");
    // Six or seven pages are cut to three: the new one, the load's page if it is still there, and
    // the newest of the old ones. The oldest page goes in either case.
    ASSERT_EQ(3u, pages.size());
    // A string comparison: a stem from 2026 or later sorts after the bare "2026", while the old
    // stems begin with 2001 and sort before it. The newest page is therefore the one just
    // recorded.
    EXPECT_GT(pages.back(), std::wstring(L"2026"));
    // The picture goes together with its page.
    EXPECT_FALSE(testkit::TempFolder::Exists(folder + L"\\" + kOldStems[0] + L".png"));
    window->Destroy();
}

TEST_F(HistoryRecordingTest, TheCountPrunesTheOldestAndZeroEmptiesTheFolder)
{
    CComPtr<IBrowserWnd> window = NewWindow();
    ASSERT_TRUE(window);
    const std::wstring folder = FolderOf(window);
    // This window is never shown, so no load adds a snapshot and the folder holds exactly these
    // five pairs.
    WriteOldPages(folder);
    ASSERT_TRUE(m_folder.WriteFile(folder.substr(m_folder.Path().size() + 1) + L"\\note.txt", "n"));
    // It shares its stem with the oldest page, so it shows that pruning looks at the extension as
    // well as the stem.
    ASSERT_TRUE(m_folder.WriteFile(folder.substr(m_folder.Path().size() + 1) + L"\\20010101000001.jpg", "j"));
    ULONG n = 0;
    window->get_HistoryMaxNum(&n);
    // The default count must exceed five, so that the deletions below come from lowering it and
    // not from the default.
    ASSERT_GT(n, 5u);
    // The new count is applied within the call, without waiting for a snapshot: of five pages, the
    // two with the lowest stems go.
    ASSERT_EQ(S_OK, window->put_HistoryMaxNum(3));
    const std::vector<std::wstring> kept = { L"20010101000003.html", L"20010101000004.html", L"20010101000005.html" };
    EXPECT_EQ(kept, Names(folder, L"*.html"));
    EXPECT_EQ((std::vector<std::wstring>{ L"20010101000003.png", L"20010101000004.png", L"20010101000005.png" }),
              Names(folder, L"*.png"));
    // Raising the count deletes nothing; zero deletes every page and picture, nothing else.
    ASSERT_EQ(S_OK, window->put_HistoryMaxNum(5));
    EXPECT_EQ(kept, Names(folder, L"*.html"));
    ASSERT_EQ(S_OK, window->put_HistoryMaxNum(0));
    EXPECT_TRUE(Names(folder, L"*.html").empty());
    EXPECT_TRUE(Names(folder, L"*.png").empty());
    EXPECT_EQ((std::vector<std::wstring>{ L"20010101000001.jpg", L"note.txt" }), Names(folder, L"*"));
}

TEST_F(HistoryRecordingTest, ListingTheLastFileAndDeleting)
{
    CComPtr<IBrowserWnd> window = NewWindow();
    ASSERT_TRUE(window);
    const std::wstring folder = FolderOf(window);
    // A value that is neither null nor a real pointer, so the checks below show that a failing
    // getHistoryData sets its output to null.
    IHistoryDataCollection* coll = reinterpret_cast<IHistoryDataCollection*>(1);
    EXPECT_EQ(E_INVALIDARG, window->getHistoryData(nullptr));
    // The HRESULT form of ERROR_FILE_NOT_FOUND: the window has no history folder yet.
    EXPECT_EQ((HRESULT)0x80070002, window->getHistoryData(&coll));
    EXPECT_EQ(nullptr, coll);
    CComBSTR last;
    // Finding no file is a success with an empty path, unlike getHistoryData, which fails.
    EXPECT_EQ(S_OK, window->GetLastHistoryFilePath(CComBSTR(L"png"), &last));
    EXPECT_EQ(0u, last.Length());
    EXPECT_EQ(S_OK, window->DeleteData());
    EXPECT_FALSE(PathIsDirectoryW(folder.c_str()));

    // CreateDirectoryW makes one level only, so History has to come before the window's folder.
    ASSERT_TRUE(CreateDirectoryW((m_folder / L"History").c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), NULL));
    ASSERT_TRUE(m_folder.WriteFile(folder.substr(m_folder.Path().size() + 1) + L"\\x.png", "i"));
    coll = reinterpret_cast<IHistoryDataCollection*>(1);
    // The HRESULT form of ERROR_INVALID_HANDLE: the folder exists but has no page in it. A picture
    // alone does not count as history.
    EXPECT_EQ((HRESULT)0x80070006, window->getHistoryData(&coll));
    EXPECT_EQ(nullptr, coll);

    WriteOldPages(folder);
    CComPtr<IHistoryDataCollection> pages;
    ASSERT_EQ(S_OK, window->getHistoryData(&pages));
    long length = 0;
    pages->get_length(&length);
    ASSERT_EQ(5, length);
    GUID id = GUID_NULL;
    window->get_BrowserID(&id);
    for (long i = 0; i < length; ++i) {
        CComVariant item;
        // Indexes start at 0 with the oldest page, although WriteOldPages wrote the newest first.
        ASSERT_EQ(S_OK, pages->item(CComVariant(i), &item));
        CComQIPtr<IHistoryData> page(item.pdispVal);
        ASSERT_TRUE(page);
        CComBSTR path;
        page->get_FilePath(&path);
        EXPECT_EQ(folder + L"\\" + kOldStems[i] + L".html", std::wstring(path));
        DATE date = 0;
        page->get_Date(&date);
        // The third field is the day of the week, which is left at 0. For i = 2 this is 00:00:03
        // on 1 January 2001, matching the stem 20010101000003. The files were written during the
        // test, so such a date can only come from their names.
        SYSTEMTIME st = { 2001, 1, 0, 1, 0, 0, (WORD)(i + 1), 0 };
        DATE expected = 0;
        SystemTimeToVariantTime(&st, &expected);
        EXPECT_DOUBLE_EQ(expected, date);
        GUID pageId = GUID_NULL;
        page->get_BrowserID(&pageId);
        EXPECT_TRUE(IsEqualGUID(id, pageId));
    }
    // The extension is accepted with or without its dot, and an empty one means the pages. A null
    // extension, tried further down, does the same.
    for (const wchar_t* ext : { L"html", L".html", L"" }) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(ext)));
        CComBSTR path;
        EXPECT_EQ(S_OK, window->GetLastHistoryFilePath(CComBSTR(ext), &path));
        EXPECT_EQ(folder + L"\\20010101000005.html", std::wstring(path ? path.m_str : L""));
    }
    CComBSTR none;
    EXPECT_EQ(S_OK, window->GetLastHistoryFilePath(CComBSTR(L"jpg"), &none));
    EXPECT_EQ(0u, none.Length());
    EXPECT_EQ(S_OK, window->GetLastHistoryFilePath(nullptr, &last));
    EXPECT_EQ(folder + L"\\20010101000005.html", std::wstring(last));

    // A folder that stays (something inside could not be deleted as a file) is a failure.
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\sub").c_str(), NULL));
    EXPECT_EQ(E_FAIL, window->DeleteData());
    // The files are deleted even though the call fails because the folder itself stays.
    EXPECT_TRUE(Names(folder, L"*").empty());
    RemoveDirectoryW((folder + L"\\sub").c_str());
    EXPECT_EQ(S_OK, window->DeleteData());
    EXPECT_FALSE(PathIsDirectoryW(folder.c_str()));
    // Only the window's own folder is removed; the History folder it shares with other windows
    // remains.
    EXPECT_TRUE(PathIsDirectoryW((m_folder / L"History").c_str()));
}

TEST_F(HistoryRecordingTest, ALaterPluginObjectReadsTheSameHistory)
{
    // A fixed identity, so that a window of the second plugin object can be given the same one and
    // so find the same folder.
    const GUID id = { 0x1234abcd, 0x1111, 0x2222, { 1, 2, 3, 4, 5, 6, 7, 8 } };
    size_t written = 0;
    {
        CComPtr<IBrowserWnd> window = Open(&id);
        ASSERT_TRUE(window);
        const std::wstring folder = FolderOf(window);
        EXPECT_EQ(m_folder / (L"History\\" + Guid(id)), folder);
        ASSERT_TRUE(testkit::PumpUntil([&] { return !Names(folder, L"*.html").empty(); }, 90000));
        written = Names(folder, L"*.html").size();
        window->Destroy();
    }
    ASSERT_TRUE(testkit::PumpUntil([] { return FloatingWindows() == 0; }, 90000));
    Stop();
    Start();
    CComPtr<IBrowserWnd> later = NewWindow();
    ASSERT_TRUE(later);
    // A new window comes with a different identity; taking over the old one is what leads it to
    // the pages recorded earlier.
    ASSERT_EQ(S_OK, later->put_BrowserID(id));
    const std::wstring folder = FolderOf(later);
    WriteOldPages(folder);
    CComPtr<IHistoryDataCollection> pages;
    ASSERT_EQ(S_OK, later->getHistoryData(&pages));
    long length = 0;
    pages->get_length(&length);
    // Pages recorded by the first plugin object and files written by the test are listed alike,
    // because the history is read from the folder. With one page from the load this gives 1 + 5 =
    // 6.
    EXPECT_EQ((long)written + 5, length);
    ASSERT_EQ(S_OK, later->put_HistoryMaxNum(2));
    const std::vector<std::wstring> kept = Names(folder, L"*.html");
    ASSERT_EQ(2u, kept.size());
    // Two pages are kept: the one recorded by the load, which is the newest, and before it
    // 20010101000005, the newest of the old ones.
    EXPECT_EQ(std::wstring(kOldStems[4]) + L".html", kept[0]);
    CComBSTR picture;
    EXPECT_EQ(S_OK, later->GetLastHistoryFilePath(CComBSTR(L"png"), &picture));
    // Both kept names have a picture; the path returned is that of the later stem.
    EXPECT_EQ(folder + L"\\" + kept[1].substr(0, 14) + L".png", std::wstring(picture ? picture.m_str : L""));
}

// Reading a list file ("Load items from file") builds windows that are not added yet: one that
// carries the identity of a live window and a smaller History count leaves that window's pages
// alone.
TEST_F(HistoryRecordingTest, ReadingAListWithALiveWindowsIdentityPrunesNothing)
{
    CComPtr<IBrowserWnd> window = NewWindow();
    ASSERT_TRUE(window);
    GUID id = GUID_NULL;
    window->get_BrowserID(&id);
    const std::wstring folder = FolderOf(window);
    WriteOldPages(folder);
    const std::vector<std::wstring> before = Names(folder, L"*");
    // Five pages and five pictures.
    ASSERT_EQ(10u, before.size());
    const std::wstring idText = Guid(id);
    // The entry has the live window's identity but a History count of 1, which would leave one
    // page of the five if reading the list applied it to the folder.
    const std::string list = "<?xml version=\"1.0\" encoding=\"utf-8\"?><browserlist version=\"1.0\">"
                             "<browser name=\"copy\" url=\"http://history.test/\" id=\"" +
                             std::string(idText.begin(), idText.end()) +
                             "\"><param name=\"History\" value=\"1\"/><param name=\"Show\" value=\"false\"/>"
                             "</browser></browserlist>";
    ASSERT_TRUE(m_folder.WriteFile(L"items.xml", list));
    CComPtr<IBrowserWndCollection> read;
    ASSERT_EQ(S_OK, m_pivlet->ReadBrowserList(CComBSTR((m_folder / L"items.xml").c_str()), &read));
    ASSERT_TRUE(read != NULL);
    long length = 0;
    read->get_length(&length);
    ASSERT_EQ(1, length);
    CComVariant item;
    read->item(CComVariant(0), &item);
    // The variant's pointer is used only if it really holds an object; otherwise copy stays null
    // and the assertion below ends the test.
    CComQIPtr<IBrowserWnd> copy(item.vt == VT_DISPATCH ? item.pdispVal : nullptr);
    ASSERT_TRUE(copy != NULL);
    ULONG count = 0;
    copy->get_HistoryMaxNum(&count);
    EXPECT_EQ(1u, count);   // the count is read all the same
    EXPECT_EQ(before, Names(folder, L"*"));
    ULONG live = 0;
    window->get_HistoryMaxNum(&live);
    // The live window keeps its own count as well; the 1 from the list reaches only the copy.
    EXPECT_GT(live, 5u);
}
