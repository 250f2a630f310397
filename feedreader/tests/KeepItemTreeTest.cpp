// The kept-items tree on real windows with a logging test frame: "bookmark.xml", genres and their
// item files, the genre menu, the naming and delete commands, and moves by dragging.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <atlconv.h>

#include <atomic>
#include <deque>
#include <functional>
#include <set>
#include <thread>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DamagedFileNotice.h"
#include "DialogAnswerer.h"
#include "FeedTreeFrame.h"
#include "KeepItemTreeWindow.h"
#include "MessagePump.h"
#include "PluginResources.h"
#include "SaveItemLoader.h"
#include "TempFolder.h"
#include "WindowFinder.h"

namespace {

// The frame as the tree sees it: a window that logs what it is sent, a data folder and an
// update flag.
class TestFrame : public CFeedTreeFrame
{
public:
    // One logged message. The window is kept because the frame and the item list window log into
    // the same vector, and lParam because it carries the genre record of WM_APP_SITESELECTED.
    struct Message {
        HWND hWnd;
        UINT msg;
        LPARAM lParam;
    };

    // Both windows share one class and one procedure. The object's own address goes in as the
    // creation parameter, which is how Proc finds its way back to it. From the second test on the
    // class is registered already; that call then fails without harm, because the first
    // registration stays valid for the life of the process.
    explicit TestFrame(const std::wstring& folder) : m_folder(folder.c_str())
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = ::GetModuleHandleW(NULL);
        wc.lpszClassName = L"KeepTreeTestFrame";
        ::RegisterClassW(&wc);
        m_hFrame = ::CreateWindowExW(0, wc.lpszClassName, L"frame", WS_POPUP, 0, 0, 10, 10, NULL, NULL, wc.hInstance, this);
        m_hList = ::CreateWindowExW(0, wc.lpszClassName, L"list", WS_POPUP, 0, 0, 10, 10, NULL, NULL, wc.hInstance, this);
    }
    // The windows go while the message vector still exists, since members are destroyed only after
    // this body has run.
    ~TestFrame() override
    {
        ::DestroyWindow(m_hFrame);
        ::DestroyWindow(m_hList);
    }

    HWND GetFrameHwnd() const override { return m_hFrame; }
    CString GetDataFolder() const override { return m_folder; }
    BOOL IsUpdating() const override { return updating; }
    void OpenUrl(LPCWSTR) override {}
    void ActivatePluginTab() override {}
    HWND GetItemListWindow() const override { return m_hList; }

    // Window and message must both match, so a notice sent to the item list window does not count
    // for the frame.
    size_t Count(HWND hWnd, UINT msg) const
    {
        size_t n = 0;
        for (const Message& m : messages)
            n += (m.hWnd == hWnd && m.msg == msg) ? 1 : 0;
        return n;
    }

    HWND m_hFrame = NULL;
    HWND m_hList = NULL;
    CString m_folder;
    BOOL updating = FALSE;
    std::vector<Message> messages;

private:
    // Logs the application's own messages and the wheel, and leaves the rest to Windows.
    static LRESULT CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        // The pointer is stored at the first message that carries the creation parameter. Windows
        // can send a message before this one, so self may still be NULL below.
        if (uMsg == WM_NCCREATE)
            ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, (LONG_PTR) reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        TestFrame* self = reinterpret_cast<TestFrame*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        // WM_APP up to 0xBFFF is the range for private application messages; from 0xC000 on come
        // registered ones, which other programs may broadcast and which would disturb the counts.
        if (self != NULL && ((uMsg >= WM_APP && uMsg < 0xC000) || uMsg == WM_MOUSEWHEEL)) {
            self->messages.push_back({ hWnd, uMsg, lParam });
            return 0;
        }
        return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }
};

// Reads in binary mode so that comparisons are byte for byte. A file that is missing or cannot be
// opened gives an empty string, so a test that cares about the difference has to ask Exists as
// well.
std::string ReadFile(const std::wstring& path)
{
    std::ifstream f(path.c_str(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed by the end
// of the statement and the tree can open the file at once.
void WriteFile(const std::wstring& path, const std::string& bytes)
{
    std::ofstream(path.c_str(), std::ios::binary) << bytes;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// regex_match tests the whole string: exactly fourteen digits, the length of a "%Y%m%d%H%M%S" time
// stamp (4 + 5 * 2).
bool IsGenreId(const CString& id)
{
    return std::regex_match(std::wstring(id), std::wregex(L"[0-9]{14}"));
}

// Answers the naming dialogs with the names given, in order, and records every box.
class Namer
{
public:
    // The names are used up one per naming dialog; otherAnswer is the button pressed in boxes
    // without a name field, such as the delete question. The callback and Seen share m_lock, so a
    // box can be recorded while a test asks for the list.
    explicit Namer(std::deque<std::wstring> names, int otherAnswer = IDYES)
        : m_names(std::move(names))
        , m_answerer([this, otherAnswer](HWND box, const testkit::DialogAnswerer::Box& b) {
            std::lock_guard<std::mutex> g(m_lock);
            // The new genre, rename and new folder dialogs each have their own id for the name
            // field, so the ids are tried in turn. A box with none of them is taken for a plain
            // message box.
            HWND edit = ::GetDlgItem(box, IDC_NEW_GENRE_NAME);
            if (edit == NULL)
                edit = ::GetDlgItem(box, IDC_EDIT_GENRE_NAME);
            if (edit == NULL)
                edit = ::GetDlgItem(box, IDC_NEW_FOLDER_NAME);
            if (edit == NULL) {
                seen.push_back(b);
                return otherAnswer;
            }
            // The text is read before it is replaced: it is what the tree proposed, for instance
            // the current name when renaming.
            wchar_t buf[512] = L"";
            ::SendMessageW(edit, WM_GETTEXT, 512, (LPARAM)buf);
            shown.push_back(buf);
            // The folder the new item will go into, under one of two ids. A dialog with neither
            // adds nothing to folders, so folders and shown need not run in parallel.
            HWND folder = ::GetDlgItem(box, IDC_GENRE_FOLDER);
            if (folder == NULL)
                folder = ::GetDlgItem(box, IDC_PARENT_FOLDER);
            if (folder != NULL) {
                ::SendMessageW(folder, WM_GETTEXT, 512, (LPARAM)buf);
                folders.push_back(buf);
            }
            // Recorded before the answer is given, so a dialog that gets cancelled below is in the
            // list too.
            seen.push_back(b);
            if (m_names.empty())
                return IDCANCEL;
            ::SendMessageW(edit, WM_SETTEXT, 0, (LPARAM)m_names.front().c_str());
            m_names.pop_front();
            return IDOK;
        })
    {
    }
    // Returns a copy made under the lock, so the caller can walk it while further boxes are being
    // recorded.
    std::vector<testkit::DialogAnswerer::Box> Seen()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return seen;
    }

    // The proposed names and the parent folders, in the order of the dialogs. Read them after the
    // command that opened the dialog has returned.
    std::vector<std::wstring> shown, folders;

private:
    std::mutex m_lock;
    std::deque<std::wstring> m_names;
    std::vector<testkit::DialogAnswerer::Box> seen;
    // Declared last on purpose: its callback uses the lock, the names and the vectors, so it has
    // to be built after them and destroyed before them.
    testkit::DialogAnswerer m_answerer;
};

// A test list: root [ News [ a, b, Deep [ c ] ], d, Empty [] ].
const char kList[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.1\"><head><title>x</title></head><body>"
    "<outline text=\"News\">"
    "<outline text=\"a\" type=\"rss\" itemfileid=\"20200101000001\"/>"
    "<outline text=\"b\" type=\"rss\" itemfileid=\"20200101000002\"/>"
    "<outline text=\"Deep\"><outline text=\"c\" type=\"rss\" itemfileid=\"20200101000003\"/></outline>"
    "</outline>"
    "<outline text=\"d\" type=\"rss\" itemfileid=\"20200101000004\"/>"
    "<outline text=\"Empty\"/>"
    "</body></opml>";

// Each test gets its own folder, frame and tree window. The tests act through the tree's public
// methods and through window messages, and read the outcome from the tree-view control itself,
// from "bookmark.xml" and from the frame's log.
class KeepItemTree : public testing::Test
{
protected:
    KeepItemTree() : frame(folder.Path()) {}

    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(nullptr, resources.Module());
        tree.SetFrame(&frame);
        // Hidden: the cases read the tree's items and send it the mouse's messages, and a window
        // never shown is never painted.
        RECT rc = { 100, 100, 400, 500 };
        ASSERT_NE(nullptr, tree.Create(NULL, rc, L"kept", WS_POPUP));
    }
    void TearDown() override
    {
        // The window may be gone already, when SetUp failed before creating it or when the test
        // destroyed it itself.
        if (tree.IsWindow())
            tree.DestroyWindow();
    }

    std::wstring Path(const std::wstring& name) const { return folder.Path() + L"\\" + name; }
    HWND Tree() const { return tree.GetTreeWindow(); }

    // Writes the list and loads it over whatever the tree shows. Item handles from before belong
    // to the old items, so look them up again with Find afterwards.
    void Load(const std::string& xml)
    {
        WriteFile(Path(L"bookmark.xml"), xml);
        tree.LoadTree();
    }

    // Reads the label from the control, cut at 511 characters.
    CString Text(HTREEITEM h) const
    {
        wchar_t buf[512] = L"";
        TVITEMW tvi = {};
        tvi.mask = TVIF_TEXT | TVIF_HANDLE;
        tvi.hItem = h;
        tvi.pszText = buf;
        tvi.cchTextMax = 512;
        TreeView_GetItem(Tree(), &tvi);
        return buf;
    }
    // The item's lParam, which says whether it is a folder or a genre. Tests compare it with
    // KindFolder and KindGenre.
    LPARAM Kind(HTREEITEM h) const
    {
        TVITEMW tvi = {};
        tvi.mask = TVIF_PARAM | TVIF_IMAGE | TVIF_HANDLE;
        tvi.hItem = h;
        TreeView_GetItem(Tree(), &tvi);
        return tvi.lParam;
    }
    // Gives -1 when the normal and the selected image differ, so a single comparison in a test
    // checks both.
    int Image(HTREEITEM h) const
    {
        TVITEMW tvi = {};
        tvi.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
        tvi.hItem = h;
        TreeView_GetItem(Tree(), &tvi);
        return tvi.iImage == tvi.iSelectedImage ? tvi.iImage : -1;
    }

    // The tree as text: "name" for a genre, "name[...]" for a folder, below the root.
    std::wstring Shape(HTREEITEM h = NULL) const
    {
        // Without an argument the walk starts at the root, whose own name is not part of the
        // result.
        if (h == NULL)
            h = tree.GetRootItem();
        std::wstring s;
        for (HTREEITEM c = TreeView_GetChild(Tree(), h); c != NULL; c = TreeView_GetNextSibling(Tree(), c)) {
            if (!s.empty())
                s += L",";
            s += Text(c);
            // The brackets come from the item's kind and not from its children, so an empty folder
            // still differs from a genre. kList gives "News[a,b,Deep[c]],d,Empty[]".
            if (Kind(c) == CKeepItemTreeWindow::KindFolder)
                s += L"[" + Shape(c) + L"]";
        }
        return s;
    }

    // Searches depth first and returns the first match, so names in a test list should be unique.
    // An unknown name gives NULL.
    HTREEITEM Find(const std::wstring& name, HTREEITEM h = NULL) const
    {
        if (h == NULL)
            h = tree.GetRootItem();
        // A stand-by name for the starting item, which lets the tables of cases name the root like
        // any other target.
        if (name == L"(root)")
            return h;
        for (HTREEITEM c = TreeView_GetChild(Tree(), h); c != NULL; c = TreeView_GetNextSibling(Tree(), c)) {
            if (std::wstring(Text(c)) == name)
                return c;
            HTREEITEM f = Find(name, c);
            if (f != NULL)
                return f;
        }
        return NULL;
    }

    CFeedSite* Genre(const std::wstring& name) const { return tree.GetGenre(Find(name)); }

    // The middle of the item's label in the client coordinates of the outer window, which is where
    // MouseAt sends its messages. Making the item visible can scroll the tree, so take the point
    // just before using it.
    POINT Point(HTREEITEM h) const
    {
        TreeView_EnsureVisible(Tree(), h);
        RECT rc = {};
        // TRUE asks for the rectangle of the text alone. The whole row would reach across the
        // window, and its middle could lie beside the label.
        TreeView_GetItemRect(Tree(), h, &rc, TRUE);
        POINT pt = { (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 };
        ::MapWindowPoints(Tree(), tree.m_hWnd, &pt, 1);
        return pt;
    }

    // Sends the notification that the tree-view control gives its parent when a drag starts, so no
    // real mouse movement is needed.
    void BeginDrag(HTREEITEM h)
    {
        NMTREEVIEWW nm = {};
        nm.hdr.hwndFrom = Tree();
        nm.hdr.idFrom = CKeepItemTreeWindow::TreeId;
        nm.hdr.code = TVN_BEGINDRAGW;
        nm.itemNew.hItem = h;
        nm.itemNew.lParam = Kind(h);
        tree.SendMessage(WM_NOTIFY, CKeepItemTreeWindow::TreeId, (LPARAM)&nm);
    }
    // Takes a point in the outer window's client coordinates, as Point returns it. The button flag
    // is set for the right button only.
    void MouseAt(UINT msg, POINT pt) { tree.SendMessage(msg, msg == WM_RBUTTONDOWN ? MK_RBUTTON : 0, MAKELPARAM(pt.x, pt.y)); }

    // The order of these members matters. The frame is built from the folder's path and the tree
    // holds a pointer to the frame, so they are built from top to bottom and destroyed in reverse,
    // with the tree going first.
    testkit::TempFolder folder;
    PluginResources resources;
    TestFrame frame;
    CKeepItemTreeWindow tree;
};

TEST_F(KeepItemTree, FirstStartShowsTheRootAndAGenreWritesTheListButNoItemFile)
{
    // There is no "bookmark.xml" in the new folder yet, so this is the load of a first start.
    tree.LoadTree();
    HTREEITEM root = tree.GetRootItem();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(CString(L"Bookmark"), Text(root));
    EXPECT_EQ(CKeepItemTreeWindow::KindFolder, Kind(root));
    EXPECT_EQ(0, Image(root));
    EXPECT_EQ(nullptr, TreeView_GetChild(Tree(), root));
    EXPECT_EQ(nullptr, TreeView_GetNextSibling(Tree(), root));
    // The one load has told the item list window to clear itself exactly once.
    EXPECT_EQ(1u, frame.Count(frame.m_hList, WM_APP_CLEARITEMS));
    EXPECT_EQ(L"KeepItemTreeWindow", testkit::WindowClass(tree.m_hWnd));

    Namer namer({ L"  My <b>genre</b>  " });
    // With NULL for the folder the genre goes into the root, which the dialog names as "Bookmark".
    CFeedSite* genre = tree.CreateGenre(NULL);
    ASSERT_NE(nullptr, genre);
    ASSERT_EQ(1u, namer.Seen().size());
    EXPECT_EQ(L"Create New Storage Genre", namer.Seen()[0].caption);
    EXPECT_NE(std::wstring::npos, namer.Seen()[0].text.find(L"A storage genre is created under the following folders."));
    EXPECT_EQ(L"Bookmark", namer.folders.at(0));
    // The record keeps the tags and loses only the outer blanks, while the label checked below and
    // the saved text have the tags removed too.
    EXPECT_EQ(CString(L"My <b>genre</b>"), genre->GetTitle());
    EXPECT_TRUE(genre->IsKeepGenre());
    EXPECT_TRUE(IsGenreId(genre->GetItemFileId())) << (LPCWSTR)genre->GetItemFileId();
    HTREEITEM item = TreeView_GetChild(Tree(), root);
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(CString(L"My genre"), Text(item));
    EXPECT_EQ(CKeepItemTreeWindow::KindGenre, Kind(item));
    EXPECT_EQ(1, Image(item));
    // Making a genre writes the list alone. Its item file comes into being when the first item is
    // kept.
    EXPECT_FALSE(Exists(Path(std::wstring(genre->GetItemFileId()) + L".xml")));

    const std::string saved = ReadFile(Path(L"bookmark.xml"));
    // The id consists of digits, so the conversion gives the same bytes in any ANSI code page.
    const std::string id(CW2A(genre->GetItemFileId()));
    EXPECT_NE(std::string::npos, saved.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << saved;
    // The title's non-ASCII part is given as UTF-8 bytes, so the comparison does not depend on the
    // encoding of this source.
    EXPECT_NE(std::string::npos, saved.find("<opml version=\"1.1\"><head><title>Corvana OPML\xE3\x83\xAA\xE3\x82\xB9\xE3\x83\x88</title></head><body>")) << saved;
    EXPECT_NE(std::string::npos,
              saved.find("<outline text=\"My genre\" type=\"rss\" xmlUrl=\"\" htmlUrl=\"\" feedstate=\"normal\" "
                         "allkeep=\"true\" keepdays=\"99\" keepstate=\"noread\" updatelevel=\"100\" noreadnum=\"0\" "
                         "itemfileid=\"" + id + "\"/></body></opml>"))
        << saved;
}

TEST_F(KeepItemTree, ReadsTheListAndWritesItBack)
{
    // A list with the oddities the reader has to accept: an upper-case root element, a title in
    // place of a text, missing and out-of-range attributes, and item file ids that would lead out
    // of the data folder.
    Load("<?xml version=\"1.0\" encoding=\"utf-8\"?><OPML version=\"1.1\"><body>"
         "<outline title=\"By title\"><outline text=\"g1\" type=\"rss\" xmlUrl=\"http://x.test/&lt;b&gt;f&lt;/b&gt;\" "
         "htmlUrl=\"http://x.test/\" description=\"About\" feedstate=\"new\" allkeep=\"false\" keepdays=\"0\" "
         "keepstate=\"none\" updatelevel=\"170\" noreadnum=\"12\" itemfileid=\"20210101000000\"/></outline>"
         "<outline text=\"no type, no children\"/>"
         "<outline text=\"rss with children\" type=\"rss\"><outline text=\"g2\" type=\"atom\" feedstate=\"noread\" "
         "keepdays=\"150\" keepstate=\"read\" itemfileid=\"..\\x\"/></outline>"
         "<outline text=\"skipped\" type=\"link\"/>"
         "<outline text=\"g3\" type=\"rss\" keepdays=\"30\" keepstate=\"noread\" itemfileid=\"C:\\x\"/>"
         "<outline text=\"g4\" type=\"rss\" itemfileid=\"a/b\"/>"
         "</body></OPML>");
    // An outline with children is a folder even when its type is "rss", and so is one with neither
    // type nor children. "atom" counts as a genre like "rss", while the "link" outline is dropped.
    EXPECT_EQ(L"By title[g1],no type, no children[],rss with children[g2],g3,g4", Shape());
    CFeedSite* g1 = Genre(L"g1");
    ASSERT_NE(nullptr, g1);
    EXPECT_TRUE(g1->IsKeepGenre());
    // The address held "&lt;b&gt;f&lt;/b&gt;". The XML parser turns this into tags and the tree
    // then removes them, leaving "f".
    EXPECT_EQ(CString(L"http://x.test/f"), g1->GetFeedUrl());
    EXPECT_EQ(CString(L"http://x.test/"), g1->GetLink());
    EXPECT_EQ(CString(L"About"), g1->GetDescription());
    EXPECT_EQ(1, g1->GetState());
    EXPECT_FALSE(g1->GetAllKeep());
    // The 0 in the list becomes 99, as does the 150 of g2 below, while the 30 of g3 stays.
    EXPECT_EQ(99, g1->GetKeepDays());
    EXPECT_EQ(2, g1->GetKeepState());
    // The 170 in the list is brought down to 150.
    EXPECT_EQ(150, g1->GetUpdateLevel());
    EXPECT_EQ(12, g1->GetUnreadCount());
    EXPECT_EQ(CString(L"20210101000000"), g1->GetItemFileId());
    CFeedSite* g2 = Genre(L"g2");
    ASSERT_NE(nullptr, g2);
    EXPECT_EQ(4, g2->GetState());
    // g2 has no allkeep attribute, and a missing one counts as true.
    EXPECT_TRUE(g2->GetAllKeep());
    EXPECT_EQ(99, g2->GetKeepDays());
    EXPECT_EQ(1, g2->GetKeepState());
    // The three words map to numbers: "noread" to 0, "read" to 1 and "none" to 2.
    EXPECT_EQ(0, Genre(L"g3")->GetKeepState());
    EXPECT_EQ(30, Genre(L"g3")->GetKeepDays());
    // Ids that are no bare file names get new ones, distinct from each other.
    std::vector<CString> ids = { g2->GetItemFileId(), Genre(L"g3")->GetItemFileId(), Genre(L"g4")->GetItemFileId() };
    for (const CString& id : ids)
        EXPECT_TRUE(IsGenreId(id)) << (LPCWSTR)id;
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[2]);

    // Written back and read again, the same tree and records.
    ASSERT_EQ(0, tree.SaveBookmarkFile());
    const std::string first = ReadFile(Path(L"bookmark.xml"));
    // The saved line holds the corrected values, 99 days and level 150, not those that were read.
    EXPECT_NE(std::string::npos,
              first.find("<outline text=\"g1\" type=\"rss\" xmlUrl=\"http://x.test/f\" htmlUrl=\"http://x.test/\" "
                         "description=\"About\" feedstate=\"new\" allkeep=\"false\" keepdays=\"99\" keepstate=\"none\" "
                         "updatelevel=\"150\" noreadnum=\"12\" itemfileid=\"20210101000000\"/>"))
        << first;
    tree.LoadTree();
    EXPECT_EQ(L"By title[g1],no type, no children[],rss with children[g2],g3,g4", Shape());
    // The new id was written by the save, so the second load keeps it. A fresh id on every load
    // would cut the genre off from its item file.
    EXPECT_EQ(ids[0], Genre(L"g2")->GetItemFileId());
    EXPECT_TRUE(Genre(L"g2")->IsKeepGenre());
    ASSERT_EQ(0, tree.SaveBookmarkFile());
    // A second save gives the same bytes: after one pass through the reader, nothing is left to
    // correct.
    EXPECT_EQ(first, ReadFile(Path(L"bookmark.xml")));
}

TEST_F(KeepItemTree, UnreadableListsLeaveTheRootAlone)
{
    // Three ways to miss the expected structure: no XML, another root element, and an opml element
    // without a body. The last two do contain a genre, which must not be picked up from the wrong
    // place.
    const char* const cases[] = {
        "not xml at all",
        "<?xml version=\"1.0\"?><rss><body><outline text=\"g\" type=\"rss\"/></body></rss>",
        "<?xml version=\"1.0\"?><opml><outline text=\"g\" type=\"rss\"/></opml>",
    };
    for (const char* xml : cases) {
        SCOPED_TRACE(xml);
        Load(xml);
        EXPECT_EQ(L"", Shape());
        EXPECT_TRUE(tree.GetGenres().empty());
    }
}

// Genres that are there but do not load are set aside byte for byte under a dated name, the tree
// starts without them, the user is told once, and the next save writes a new list beside the kept
// one; a list that cannot be opened stays and is never written over.
TEST_F(KeepItemTree, AListThatDoesNotLoadIsSetAsideAndNeverWrittenOver)
{
    const std::string good(kList);
    // held marks the row whose bytes are good but whose file is locked during the load. It must
    // end differently: the file stays where it is and saving is refused.
    const struct { const char* name; std::string bytes; bool held; } rows[] = {
        { "truncated", good.substr(0, good.size() / 2), false },
        { "not XML", "no genres here", false },
        { "empty", "", false },
        { "another root", "<?xml version=\"1.0\"?><optionroot/>", false },
        { "unreadable", good, true },
    };
    const std::wstring path = Path(L"bookmark.xml");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(path, row.bytes);
        // Throws away any notice left by an earlier row, so that the one read below belongs to
        // this load.
        CDamagedFileNotice::TakePending();
        // A share mode of 0 keeps everyone else from opening the file for as long as this handle
        // is open.
        HANDLE held = row.held ? CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL)
                               : INVALID_HANDLE_VALUE;
        tree.LoadTree();
        // Released before the checks, so a save refused further down is not due to the lock: the
        // tree has to remember that its load failed.
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(L"", Shape());
        const std::wstring notice(CDamagedFileNotice::TakePending().GetString());
        EXPECT_NE(std::wstring::npos, notice.find(L"bookmark.xml")) << notice;
        // The first and the last occurrence are the same, so the phrase does not appear twice.
        EXPECT_EQ(notice.find(L"could not be read"), notice.rfind(L"could not be read")) << "told once";
        WIN32_FIND_DATAW fd;
        const HANDLE h = FindFirstFileW((path + L".damaged-*").c_str(), &fd);
        if (row.held) {
            EXPECT_EQ(INVALID_HANDLE_VALUE, h);
            // The file could be written again by now, yet the save is refused, because the empty
            // tree would replace genres that were never read.
            EXPECT_EQ(-1, tree.SaveBookmarkFile());
            EXPECT_EQ(row.bytes, ReadFile(path));
            continue;
        }
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        FindClose(h);
        const std::wstring aside = Path(fd.cFileName);
        // The notice gives the full path of the file set aside, so the user can find it.
        EXPECT_NE(std::wstring::npos, notice.find(aside)) << notice;
        EXPECT_EQ(row.bytes, ReadFile(aside));
        // The list was moved and not copied, which leaves the name free for the new one.
        EXPECT_FALSE(Exists(path));
        EXPECT_EQ(0, tree.SaveBookmarkFile());
        EXPECT_NE(std::string::npos, ReadFile(path).find("<opml")) << "a new list beside the kept one";
        EXPECT_EQ(row.bytes, ReadFile(aside));
        // The next row searches with the same pattern and must find only its own file.
        DeleteFileW(aside.c_str());
    }
}

TEST_F(KeepItemTree, FolderNamesAreWrittenCutGenreTitlesWhole)
{
    // Both names are 300 characters long, so the different treatment comes from the kind of item
    // and not from the length.
    const std::string longName(300, 'f');
    const std::string longTitle(300, 't');
    Load("<?xml version=\"1.0\"?><opml><body><outline text=\"" + longName + "\"><outline text=\"" + longTitle +
         "\" type=\"rss\" itemfileid=\"20200101000009\"/></outline></body></opml>");
    ASSERT_EQ(0, tree.SaveBookmarkFile());
    const std::string saved = ReadFile(Path(L"bookmark.xml"));
    // The quote directly after the run pins the length at 259. The next check makes sure that no
    // longer run was written anywhere.
    EXPECT_NE(std::string::npos, saved.find("<outline text=\"" + std::string(259, 'f') + "\">"));
    EXPECT_EQ(std::string::npos, saved.find(std::string(260, 'f')));
    EXPECT_NE(std::string::npos, saved.find("text=\"" + longTitle + "\""));
}

TEST_F(KeepItemTree, GenreMenuListsTheGenresInIndexOrder)
{
    tree.LoadTree();
    struct Entry {
        UINT id;
        std::wstring text;
        bool separator;
    };
    // Reads the menu by position, because a separator has no command id to look it up by.
    auto Entries = [](HMENU menu) {
        std::vector<Entry> v;
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            wchar_t buf[256] = L"";
            ::GetMenuStringW(menu, i, buf, 256, MF_BYPOSITION);
            MENUITEMINFOW mii = { sizeof(mii) };
            mii.fMask = MIIM_FTYPE;
            ::GetMenuItemInfoW(menu, i, TRUE, &mii);
            v.push_back({ ::GetMenuItemID(menu, i), buf, (mii.fType & MFT_SEPARATOR) != 0 });
        }
        return v;
    };
    // The menu belongs to the caller, who has to destroy it.
    HMENU empty = tree.CreateGenreMenu();
    ASSERT_NE(nullptr, empty);
    std::vector<Entry> e = Entries(empty);
    // Even without genres the menu has the command for a new one and the separator below it.
    ASSERT_EQ(2u, e.size());
    EXPECT_EQ((UINT)ID_REGISTER_NEW_GENRE, e[0].id);
    EXPECT_EQ(L"Register New Genre", e[0].text);
    EXPECT_TRUE(e[1].separator);
    ::DestroyMenu(empty);

    Load(kList);
    HMENU menu = tree.CreateGenreMenu();
    ASSERT_NE(nullptr, menu);
    e = Entries(menu);
    ASSERT_EQ(2u + tree.GetGenres().size(), e.size());
    size_t n = 0;
    for (const auto& g : tree.GetGenres()) {
        SCOPED_TRACE(n);
        // The command ids count up from 65280 in the order in which GetGenres is walked; the third
        // genre, for example, has 65282. Removing or reordering genres therefore changes what an
        // id means.
        EXPECT_EQ((UINT)(65280 + n), e[2 + n].id);
        EXPECT_EQ(std::wstring(g.second->GetTitle(true)), e[2 + n].text);
        ++n;
    }
    // Filled again, the old genre entries go first.
    tree.FillGenreMenu(menu);
    // For the four genres of kList that is 2 + 4 = 6 entries before and after. Without the removal
    // there would be ten or more.
    EXPECT_EQ(e.size(), Entries(menu).size());
    ::DestroyMenu(menu);
}

// Items of a feed as the item lists hold them.
struct Items {
    // Owns the items; ptrs below only points into it. Do not add to store or copy the whole struct
    // afterwards, or the pointers no longer refer to this object's items.
    std::vector<CFeedItem> store;
    std::vector<CFeedItem*> ptrs;
    Items()
    {
        for (int i = 0; i < 3; ++i) {
            CFeedItem item;
            item.SetTitle((L"Item " + std::to_wstring(i)).c_str());
            item.SetLink((L"http://x.test/" + std::to_wstring(i)).c_str());
            // Only the middle item has a state other than 0, so a test that keeps it can see
            // whether the state was copied.
            item.SetState(i == 1 ? 2 : 0);
            store.push_back(item);
        }
        // The pointers are taken in a second loop, since a growing vector moves its elements and
        // would invalidate earlier addresses.
        for (CFeedItem& item : store)
            ptrs.push_back(&item);
    }
};

// Reads an item file with the program's own loader. The loader's result is not looked at, so
// callers check the number of items first.
std::vector<CFeedItem> LoadItems(const std::wstring& path)
{
    std::vector<CFeedItem> items;
    CSaveItemLoader loader;
    loader.Load(path.c_str(), &items);
    return items;
}

TEST_F(KeepItemTree, KeepsCopiesIntoGenreFiles)
{
    Load(kList);
    // KeepItem takes the genre's number in this menu. The number still works after the menu handle
    // has been destroyed.
    HMENU menu = tree.CreateGenreMenu();
    ::DestroyMenu(menu);
    // Genre 0 of the menu is the first of the index.
    CFeedSite* first = tree.GetGenres().begin()->second;
    const std::wstring file = Path(std::wstring(first->GetItemFileId()) + L".xml");
    Items items;
    ASSERT_EQ(0, tree.KeepItem(1, 0, &items.ptrs, false));
    // The same item a second time is stored again: there is no check for duplicates, and two
    // copies are expected below.
    ASSERT_EQ(0, tree.KeepItem(1, 0, &items.ptrs, false));
    std::vector<CFeedItem> kept = LoadItems(file);
    ASSERT_EQ(2u, kept.size());
    for (const CFeedItem& k : kept) {
        EXPECT_EQ(CString(L"Item 1"), k.GetTitle());
        EXPECT_EQ(CString(L"http://x.test/1"), k.GetLink());
        EXPECT_EQ(2, k.GetState());
    }

    // Nothing for an index outside the vector, a genre number the menu does not hold, no vector.
    const std::string before = ReadFile(file);
    // There are three items, so 3 is the first index past the end. Each of these calls has one bad
    // argument and must fail before anything is written.
    EXPECT_EQ(-1, tree.KeepItem(3, 0, &items.ptrs, false));
    EXPECT_EQ(-1, tree.KeepItem(-1, 0, &items.ptrs, false));
    EXPECT_EQ(-1, tree.KeepItem(0, 99, &items.ptrs, false));
    EXPECT_EQ(-1, tree.KeepItem(0, 0, NULL, false));
    EXPECT_EQ(before, ReadFile(file));

    // A genre file that cannot be opened for the moment is left as it is, and the user is told.
    CDamagedFileNotice::TakePending();
    {
        // Opened without sharing, so the genre's file exists but cannot be opened by KeepItem.
        HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        EXPECT_EQ(-1, tree.KeepItem(0, 0, &items.ptrs, false));
        CloseHandle(held);
    }
    // Compared only after the handle is closed, since ReadFile could not open the file before that
    // and would give an empty string.
    EXPECT_EQ(before, ReadFile(file));
    std::wstring notice(CDamagedFileNotice::TakePending().GetString());
    EXPECT_NE(std::wstring::npos, notice.find(std::wstring(first->GetItemFileId()) + L".xml")) << notice;

    // One whose bytes do not load is set aside, the user is told, and the item is kept in a new one.
    WriteFile(file, "damaged <<<");
    // Returns 0 although the old bytes were unreadable: they are moved aside first, and the item
    // then goes into a new file.
    EXPECT_EQ(0, tree.KeepItem(0, 0, &items.ptrs, false));
    notice = CDamagedFileNotice::TakePending().GetString();
    EXPECT_NE(std::wstring::npos, notice.find(L"could not be read")) << notice;
    WIN32_FIND_DATAW fd;
    const HANDLE h = FindFirstFileW((file + L".damaged-*").c_str(), &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    FindClose(h);
    EXPECT_EQ("damaged <<<", ReadFile(Path(fd.cFileName)));
    kept = LoadItems(file);
    // One item only. The new file starts empty and takes nothing over from the damaged one.
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ(CString(L"Item 0"), kept[0].GetTitle());
}

TEST_F(KeepItemTree, KeepingIntoANewGenrePutsItLastInTheRoot)
{
    Load(kList);
    Items items;
    Namer namer({ L"Fresh" });
    // The last argument asks for a new genre, which is named in the dialog. The genre number 0
    // plays no part: the item ends up in "Fresh".
    ASSERT_EQ(0, tree.KeepItem(2, 0, &items.ptrs, true));
    HTREEITEM last = TreeView_GetChild(Tree(), tree.GetRootItem());
    // New genres go to the end of the folder, so the last sibling is the one just made.
    while (TreeView_GetNextSibling(Tree(), last) != NULL)
        last = TreeView_GetNextSibling(Tree(), last);
    EXPECT_EQ(CString(L"Fresh"), Text(last));
    CFeedSite* genre = tree.GetGenre(last);
    ASSERT_NE(nullptr, genre);
    ASSERT_TRUE(IsGenreId(genre->GetItemFileId()));
    std::vector<CFeedItem> kept = LoadItems(Path(std::wstring(genre->GetItemFileId()) + L".xml"));
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ(CString(L"Item 2"), kept[0].GetTitle());

    // Cancelled naming keeps nothing.
    Namer cancel({});
    // Two Namers are alive at this point and neither has a name left, so the dialog is cancelled
    // whichever of them answers it.
    const size_t genres = tree.GetGenres().size();
    EXPECT_EQ(-1, tree.KeepItem(0, 0, &items.ptrs, true));
    EXPECT_EQ(genres, tree.GetGenres().size());
}

TEST_F(KeepItemTree, GenresMadeInOneSecondGetDistinctIds)
{
    tree.LoadTree();
    // Stores of the ids of the next seconds are there already, some only as the complete copy an
    // unfinished save left (their genre's next load takes it back): the new genre steps past them.
    const __time64_t now = _time64(NULL);
    // The ids that are in use before the first genre is made, in rising order, so back() is the
    // latest.
    std::vector<std::wstring> taken;
    for (int i = 0; i < 4; ++i) {
        __time64_t t = now + i;
        struct tm local;
        _localtime64_s(&local, &t);
        wchar_t buf[32];
        wcsftime(buf, 32, L"%Y%m%d%H%M%S", &local);
        taken.push_back(buf);
        // Even steps leave a normal store, odd ones only the ".whole" copy. If now ends in second
        // 10, then 10 and 12 exist as ".xml" and 11 and 13 as copies; both kinds must count as
        // taken.
        WriteFile(Path(std::wstring(buf) + (i % 2 == 0 ? L".xml" : L".xml.~4242-1.whole")), "x");
    }
    Namer namer({ L"one", L"two", L"three" });
    CFeedSite* a = tree.CreateGenre(NULL);
    CFeedSite* b = tree.CreateGenre(NULL);
    CFeedSite* c = tree.CreateGenre(NULL);
    ASSERT_TRUE(a && b && c);
    const std::wstring ids[] = { std::wstring(a->GetItemFileId()), std::wstring(b->GetItemFileId()),
                                 std::wstring(c->GetItemFileId()) };
    for (const std::wstring& id : ids) {
        EXPECT_TRUE(std::regex_match(id, std::wregex(L"[0-9]{14}"))) << id;
        // The ids have equal length and run from year to second, so comparing them as strings
        // compares the times. The new ids must lie beyond the last taken one, not in a gap before
        // it.
        EXPECT_GT(id, taken.back());
    }
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]);
}

TEST_F(KeepItemTree, DeletingAFolderDeletesTheFilesOfItsGenres)
{
    Load(kList);
    // One store for each of the four genres of kList. The first three are inside "News" and the
    // fourth, d, is outside it.
    for (const wchar_t* id : { L"20200101000001", L"20200101000002", L"20200101000003", L"20200101000004" })
        WriteFile(Path(std::wstring(id) + L".xml"), "kept");
    // A store missing but for the complete copy an unfinished save left, and one with such a copy
    // beside it: a deleted genre's items must not come back to a later genre of the same id.
    ::DeleteFileW(Path(L"20200101000002.xml").c_str());
    // This gives four situations: genre 1 has a store only, 2 a copy only, 3 both, and 4 both as
    // well, but outside the deleted folder.
    for (const wchar_t* id : { L"20200101000002", L"20200101000003", L"20200101000004" })
        WriteFile(Path(std::wstring(id) + L".xml.~4242-1.whole"), "kept");
    // The root cannot be deleted: no question.
    {
        Namer namer({});
        TreeView_SelectItem(Tree(), tree.GetRootItem());
        tree.SendMessage(WM_COMMAND, ID_DELETE_GENRE, 0);
        EXPECT_TRUE(namer.Seen().empty());
    }
    // No keeps everything.
    {
        // Answers the question with No; the tree and the files must stay as they are for the
        // deletion after it.
        Namer namer({}, IDNO);
        TreeView_SelectItem(Tree(), Find(L"News"));
        tree.SendMessage(WM_COMMAND, ID_DELETE_GENRE, 0);
        ASSERT_EQ(1u, namer.Seen().size());
        EXPECT_EQ(L"Confirmation", namer.Seen()[0].caption);
        EXPECT_NE(std::wstring::npos, namer.Seen()[0].text.find(L"News"));
        EXPECT_EQ(L"News[a,b,Deep[c]],d,Empty[]", Shape());
    }
    Namer namer({}, IDYES);
    TreeView_SelectItem(Tree(), Find(L"News"));
    tree.SendMessage(WM_COMMAND, ID_DELETE_GENRE, 0);
    EXPECT_EQ(L"d,Empty[]", Shape());
    // Only d is left in the index. The genre c had to go as well, although it lies one folder
    // deeper.
    EXPECT_EQ(1u, tree.GetGenres().size());
    EXPECT_FALSE(Exists(Path(L"20200101000001.xml")));
    EXPECT_FALSE(Exists(Path(L"20200101000002.xml")));
    EXPECT_FALSE(Exists(Path(L"20200101000003.xml")));
    EXPECT_FALSE(Exists(Path(L"20200101000002.xml.~4242-1.whole")));
    EXPECT_FALSE(Exists(Path(L"20200101000003.xml.~4242-1.whole")));
    // The clean-up goes by the ids of the deleted genres, so the store and the copy of d are
    // untouched.
    EXPECT_TRUE(Exists(Path(L"20200101000004.xml")));
    EXPECT_TRUE(Exists(Path(L"20200101000004.xml.~4242-1.whole")));
}

TEST_F(KeepItemTree, NamingCommandsCleanAndRefuseNames)
{
    Load(kList);
    // A genre: tags, line breaks and outer blanks go; the frame is told.
    {
        // "<b>New</b>" loses its tags, and the line break and the blanks around it must leave a
        // single space, giving "New name".
        Namer namer({ L" <b>New</b>\r\n name " });
        TreeView_SelectItem(Tree(), Find(L"a"));
        tree.SendMessage(WM_COMMAND, ID_RENAME_GENRE, 0);
        ASSERT_EQ(1u, namer.Seen().size());
        EXPECT_EQ(L"Change a Genre Or Folder Name", namer.Seen()[0].caption);
        // The dialog opens with the current name in its field.
        EXPECT_EQ(L"a", namer.shown.at(0));
    }
    EXPECT_EQ(L"News[New name,b,Deep[c]],d,Empty[]", Shape());
    EXPECT_EQ(1u, frame.Count(frame.m_hFrame, WM_APP_REFRESHVIEW));
    EXPECT_NE(std::string::npos, ReadFile(Path(L"bookmark.xml")).find("text=\"New name\""));
    // Blank names are refused with a message.
    {
        Namer namer({ L"   " });
        TreeView_SelectItem(Tree(), Find(L"Deep"));
        tree.SendMessage(WM_COMMAND, ID_RENAME_GENRE, 0);
        // The naming dialog and then the error box. Had the dialog been offered again, it would
        // have been recorded as a third box.
        ASSERT_EQ(2u, namer.Seen().size());
        EXPECT_EQ(L"Corvana RSS Reader Error", namer.Seen()[1].caption);
        EXPECT_NE(std::wstring::npos, namer.Seen()[1].text.find(L"Please type a proper name."));
    }
    EXPECT_EQ(L"News[New name,b,Deep[c]],d,Empty[]", Shape());
    // A new folder goes last in the folder of the selection.
    {
        Namer namer({ L" Sub " });
        // The selected item is a genre, so the new folder goes beside it, into the genre's parent
        // "Deep".
        TreeView_SelectItem(Tree(), Find(L"c"));
        tree.SendMessage(WM_COMMAND, ID_NEW_GENRE_FOLDER, 0);
        EXPECT_EQ(L"Deep", namer.folders.at(0));
    }
    EXPECT_EQ(L"News[New name,b,Deep[c,Sub[]]],d,Empty[]", Shape());
    // The root keeps its name.
    {
        // A name is ready, so if the dialog did open it would be accepted and show up in Seen.
        Namer namer({ L"Other" });
        TreeView_SelectItem(Tree(), tree.GetRootItem());
        tree.SendMessage(WM_COMMAND, ID_RENAME_GENRE, 0);
        EXPECT_TRUE(namer.Seen().empty());
    }
}

TEST_F(KeepItemTree, RefusesChangesWhileUpdating)
{
    Load(kList);
    frame.updating = TRUE;
    // Names enough for the commands that ask for one. If a command got through, the shape checked
    // at the end would change.
    Namer namer({ L"x", L"y", L"z" });
    TreeView_SelectItem(Tree(), Find(L"a"));
    for (UINT id : { ID_NEW_GENRE, ID_NEW_GENRE_FOLDER, ID_RENAME_GENRE, ID_DELETE_GENRE })
        tree.SendMessage(WM_COMMAND, id, 0);
    // The method refuses on its own, not just the menu command that leads to it.
    EXPECT_EQ(nullptr, tree.CreateGenre(NULL));
    BeginDrag(Find(L"a"));
    EXPECT_FALSE(tree.IsDragging());
    // A box is modal and the answerer notes it before it goes: whatever the commands posted has
    // run once the marker behind it is in.
    ASSERT_TRUE(testkit::PumpPastMarker());
    EXPECT_TRUE(namer.Seen().empty());
    EXPECT_EQ(L"News[a,b,Deep[c]],d,Empty[]", Shape());
}

TEST_F(KeepItemTree, SelectionAndDestructionTellTheFrame)
{
    Load(kList);
    // Forgets what the load itself sent, so that the counts start at the selection.
    frame.messages.clear();
    TreeView_SelectItem(Tree(), Find(L"b"));
    ASSERT_EQ(1u, frame.Count(frame.m_hFrame, WM_APP_SITESELECTED));
    // The message carries the genre's record, and it is the last one logged: nothing follows the
    // selection notice.
    EXPECT_EQ((LPARAM)Genre(L"b"), frame.messages.back().lParam);
    // A folder has no items to show, so the frame is told to clear its view instead of being given
    // a record.
    TreeView_SelectItem(Tree(), Find(L"Deep"));
    EXPECT_EQ(1u, frame.Count(frame.m_hFrame, WM_APP_SELECTIONCLEARED));
    ::DeleteFileW(Path(L"bookmark.xml").c_str());
    tree.DestroyWindow();
    // One notice came from selecting the folder, and the second comes from the destruction.
    EXPECT_EQ(2u, frame.Count(frame.m_hFrame, WM_APP_SELECTIONCLEARED));
    // The file was deleted just before, so its return shows that destroying the window writes the
    // list.
    EXPECT_NE(std::string::npos, ReadFile(Path(L"bookmark.xml")).find("text=\"Deep\""));
}

TEST_F(KeepItemTree, DragsFollowTheTable)
{
    // One drag from kList: what is dragged, where it is dropped, the shape expected afterwards,
    // and whether the tree objects with a box.
    struct Case {
        const char* name;
        const wchar_t* dragged;
        const wchar_t* target;   // NULL: empty space below the items
        const wchar_t* shape;
        bool refused;
    };
    const Case cases[] = {
        { "genre onto genre: right after it", L"d", L"a", L"News[a,d,b,Deep[c]],Empty[]", false },
        { "genre onto its own folder: first", L"b", L"News", L"News[b,a,Deep[c]],d,Empty[]", false },
        { "genre onto another folder: last", L"a", L"Empty", L"News[b,Deep[c]],d,Empty[a]", false },
        { "genre onto the root: last", L"c", L"(root)", L"News[a,b,Deep[]],d,Empty[],c", false },
        { "folder onto a genre: after it", L"Empty", L"b", L"News[a,b,Empty[],Deep[c]],d", false },
        { "folder onto its parent: first", L"Deep", L"News", L"News[Deep[c],a,b],d,Empty[]", false },
        { "folder onto another folder: last", L"Deep", L"Empty", L"News[a,b],d,Empty[Deep[c]]", false },
        { "folder onto its own sub-folder", L"News", L"Deep", L"News[a,b,Deep[c]],d,Empty[]", true },
        { "folder onto a genre inside it", L"News", L"c", L"News[a,b,Deep[c]],d,Empty[]", true },
        { "onto itself", L"a", L"a", L"News[a,b,Deep[c]],d,Empty[]", false },
        { "onto empty space", L"a", NULL, L"News[a,b,Deep[c]],d,Empty[]", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(kList);
        // Taken before the drag, to check afterwards that the moved genre still has the very same
        // record. It is NULL for the cases that drag a folder.
        CFeedSite* record = Genre(c.dragged);
        ::DeleteFileW(Path(L"bookmark.xml").c_str());
        // No names are needed; it is here to record and close a refusal box.
        Namer namer({});
        HTREEITEM dragged = Find(c.dragged);
        BeginDrag(dragged);
        ASSERT_TRUE(tree.IsDragging());
        // Starting a drag selects the dragged item and captures the mouse for the outer window,
        // which is why the following mouse messages go there.
        EXPECT_EQ(dragged, TreeView_GetSelection(Tree()));
        EXPECT_EQ(tree.m_hWnd, ::GetCapture());
        POINT pt;
        if (c.target != NULL) {
            pt = Point(Find(c.target));
        } else {
            RECT rc;
            tree.GetClientRect(&rc);
            // Near the bottom edge and well below the eight rows of the list, so the point hits no
            // item.
            pt = { 40, rc.bottom - 40 };
        }
        MouseAt(WM_MOUSEMOVE, pt);
        MouseAt(WM_LBUTTONUP, pt);
        EXPECT_FALSE(tree.IsDragging());
        // Every outcome, refused or not, has to give up the capture and clear the drop highlight,
        // or the window would keep taking the mouse.
        EXPECT_NE(tree.m_hWnd, ::GetCapture());
        EXPECT_EQ(nullptr, TreeView_GetDropHilight(Tree()));
        EXPECT_EQ(c.shape, Shape());
        if (c.refused) {
            // Pumps messages while waiting, because the box may be recorded only after the button
            // message has returned.
            EXPECT_TRUE(testkit::PumpUntil([&] { return !namer.Seen().empty(); }));
            ASSERT_EQ(1u, namer.Seen().size());
            EXPECT_EQ(L"Corvana RSS Reader Error", namer.Seen()[0].caption);
            EXPECT_NE(std::wstring::npos, namer.Seen()[0].text.find(L"It cannot move to this position."));
        } else {
            EXPECT_TRUE(namer.Seen().empty());
        }
        // The record travels with its genre; the list is written in every case.
        if (record != NULL) {
            // A move may build a new tree item, but it must hand the record over. A copy would
            // leave the index or the frame with a different pointer.
            EXPECT_EQ(record, Genre(c.dragged));
        }
        EXPECT_TRUE(Exists(Path(L"bookmark.xml")));
        // Left out for the drags that move nothing, where no particular selection is asked for.
        if (!c.refused && c.target != NULL && std::wstring(c.target) != c.dragged) {
            EXPECT_EQ(CString(c.dragged), Text(TreeView_GetSelection(Tree())));
        }
    }
}

TEST_F(KeepItemTree, RightButtonCancelsADrag)
{
    Load(kList);
    ::DeleteFileW(Path(L"bookmark.xml").c_str());
    BeginDrag(Find(L"d"));
    ASSERT_TRUE(tree.IsDragging());
    MouseAt(WM_MOUSEMOVE, Point(Find(L"a")));
    // While the mouse moves, the item under it is highlighted as the drop target.
    EXPECT_EQ(Find(L"a"), TreeView_GetDropHilight(Tree()));
    MouseAt(WM_RBUTTONDOWN, Point(Find(L"a")));
    EXPECT_FALSE(tree.IsDragging());
    EXPECT_EQ(nullptr, TreeView_GetDropHilight(Tree()));
    // The button comes up after the drag was cancelled and must no longer drop anything.
    MouseAt(WM_LBUTTONUP, Point(Find(L"a")));
    EXPECT_EQ(L"News[a,b,Deep[c]],d,Empty[]", Shape());
    // A cancelled drag writes nothing, unlike a drop on empty space, which still writes the list.
    EXPECT_FALSE(Exists(Path(L"bookmark.xml")));
}

TEST_F(KeepItemTree, WheelOutsideTheTreeGoesToTheFrame)
{
    Load(kList);
    RECT rc;
    ::GetWindowRect(Tree(), &rc);
    struct Case {
        const char* name;
        POINT pt;
        size_t toFrame;
    };
    // The points are in screen coordinates, as the wheel message carries them. That is also why
    // the tree's window rectangle serves here and not its client area.
    const Case cases[] = {
        { "over the tree", { rc.left + 10, rc.top + 10 }, 0 },
        { "beside the tree", { rc.right + 50, rc.top + 10 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case counts on its own.
        frame.messages.clear();
        ::SendMessageW(Tree(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(c.pt.x, c.pt.y));
        ASSERT_TRUE(testkit::PumpPastMarker());  // the wheel is passed on by posting
        EXPECT_EQ(c.toFrame, frame.Count(frame.m_hFrame, WM_MOUSEWHEEL));
    }
}

// Watches for the context menu of the test thread, notes whether "Delete Genre" can be chosen,
// and closes the menu with Escape.
class MenuWatcher
{
public:
    // Has to be constructed on the test thread: the id taken here is how the worker recognises
    // that thread's menus. The thread starts in the body, when all members it uses are ready.
    MenuWatcher() : m_thread(::GetCurrentThreadId())
    {
        m_worker = std::thread([this] {
            // Each menu counts once, however many polls see it: a menu is known by its handle,
            // so a window that flickers while it closes is not counted again.
            std::set<HMENU> seen;
            while (!m_stop) {
                // "#32768" is the window class Windows uses for its popup menus.
                for (HWND menu : testkit::FindTopLevelWindows(L"#32768", L"", m_thread)) {
                    if (!::IsWindowVisible(menu))
                        continue;
                    // The call goes to the test thread, which answers it from inside the menu's
                    // own message loop.
                    HMENU h = (HMENU)::SendMessageW(menu, MN_GETHMENU, 0, 0);
                    // The insertion succeeds only for a handle not seen before, so the values
                    // below are taken once per menu.
                    if (h != NULL && seen.insert(h).second) {
                        const UINT state = ::GetMenuState(h, ID_DELETE_GENRE, MF_BYCOMMAND);
                        deleteGreyed = (state & (MF_GRAYED | MF_DISABLED)) != 0;
                        items = ::GetMenuItemCount(h);
                        // Set last, when the state and the number of entries that go with this
                        // menu are already stored.
                        shown = (int)seen.size();
                    }
                    ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
                }
                ::Sleep(50);
            }
        });
    }
    ~MenuWatcher()
    {
        // The flag must be set before the join, or the worker would never leave its loop. The wait
        // is about one polling pause of 50 ms.
        m_stop = true;
        m_worker.join();
    }

    std::atomic<int> shown{ 0 };
    std::atomic<bool> deleteGreyed{ false };
    std::atomic<int> items{ 0 };

private:
    DWORD m_thread;
    std::atomic<bool> m_stop{ false };
    std::thread m_worker;
};

TEST_F(KeepItemTree, ContextMenuOnTheItemUnderTheCursor)
{
    Load(kList);
    struct Case {
        const char* name;
        const wchar_t* item;   // NULL: a keyboard request without a position
        bool updating;
        int shown;
        bool deleteGreyed;
    };
    const Case cases[] = {
        { "a genre", L"b", false, 1, false },
        { "the root", L"(root)", false, 1, true },
        { "keyboard", NULL, false, 0, false },
        { "while updating", L"d", true, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.updating = c.updating;
        // Starts from an item that no case clicks, so a changed selection can only come from the
        // click.
        TreeView_SelectItem(Tree(), Find(L"Empty"));
        MenuWatcher watcher;
        // Windows sends -1 as the position when the menu is asked for from the keyboard.
        LPARAM pos = (LPARAM)-1;
        if (c.item != NULL) {
            POINT pt = Point(Find(c.item));
            // WM_CONTEXTMENU carries screen coordinates, while Point gives client ones.
            tree.ClientToScreen(&pt);
            pos = MAKELPARAM(pt.x, pt.y);
        }
        // The menu is modal: the watcher has counted a menu shown by the time it is closed, and
        // one shown later from a posted message by the time the marker behind it is in.
        tree.SendMessage(WM_CONTEXTMENU, (WPARAM)tree.m_hWnd, pos);
        ASSERT_TRUE(testkit::PumpPastMarker());
        EXPECT_EQ(c.shown, watcher.shown.load());
        if (c.shown) {
            EXPECT_EQ(5, watcher.items.load());
            EXPECT_EQ(c.deleteGreyed, watcher.deleteGreyed.load());
            // The click selects the item first, so the commands of the menu act on the item under
            // the cursor and not on the earlier selection.
            EXPECT_EQ(Find(c.item), TreeView_GetSelection(Tree()));
        } else {
            EXPECT_EQ(Find(L"Empty"), TreeView_GetSelection(Tree()));
        }
    }
}

} // namespace

TEST_F(KeepItemTree, DeeplyNestedListsStopAtTheDepthOfTheOtherLists)
{
    // Folders 100, 253 and 5000 deep, a genre at the bottom of each. The first is read whole; so
    // is the second, the deepest list the tree writes itself (opml and body take the first two
    // levels, and a genre may lie at the level the bound leaves), and it is not set aside. Of the
    // third, at most what lies within the bound is read (a parser with a depth bound of its own
    // may refuse the whole file), and the window survives.
    for (int depth : { 100, CKeepItemTreeWindow::MaxItemLevel - 1, 5000 }) {
        SCOPED_TRACE(depth);
        std::string xml = "<?xml version=\"1.0\"?><opml version=\"1.1\"><body>";
        // Each folder is opened inside the one before, and the closing tags follow after the
        // genre, so there is a single chain without siblings.
        for (int i = 0; i < depth; ++i)
            xml += "<outline text=\"f" + std::to_string(i) + "\">";
        xml += "<outline text=\"bottom\" type=\"rss\" itemfileid=\"20210101000000\"/>";
        for (int i = 0; i < depth; ++i)
            xml += "</outline>";
        xml += "</body></opml>";
        Load(xml);
        // The chain of folders under the root, followed down.
        int folders = 0;
        HTREEITEM h = TreeView_GetRoot(Tree());
        // Following the first child is enough, as each level has just one. The walk ends with h on
        // the deepest item.
        for (HTREEITEM child = TreeView_GetChild(Tree(), h); child != NULL; child = TreeView_GetChild(Tree(), child))
            h = child, ++folders;
        if (depth < 5000) {
            // The count includes the genre at the end of the chain: for 100 folders it is 101.
            EXPECT_EQ(depth + 1, folders);
            EXPECT_EQ(CString(L"bottom"), Text(h));
            EXPECT_EQ(1u, tree.GetGenres().size());
            // The file still holds the test's own bytes, so loading neither moved nor rewrote it.
            EXPECT_EQ(xml, ReadFile(Path(L"bookmark.xml"))) << "the list is not set aside";
        } else {
            // The bound counts XML elements, and opml and body use up two of them before the first
            // outline.
            EXPECT_LE(folders, CKeepItemTreeWindow::MaxOutlineDepth - 2);
            // The only genre lies at the bottom, far past the bound, so it is not reached.
            EXPECT_TRUE(tree.GetGenres().empty());
            EXPECT_TRUE(tree.IsWindow());
        }
    }
}

// The tree grows only as deep as "bookmark.xml" is read back: at the deepest level a new folder,
// a new genre and a drop are refused with the tree's own boxes, while what fits still goes; and
// the tree at its deepest round-trips through the file whole.
TEST_F(KeepItemTree, AtTheDeepestLevelTheTreeRefusesToGrowAndRoundTripsWhole)
{
    // Folders f0 .. f253 at levels 1 .. 254 (f253 the deepest an older list may hold), a genre
    // "bottom" in f252 at the deepest level a genre may have; at the top a genre "loose" and a
    // folder "Branch" two levels high.
    const int kLevels = CKeepItemTreeWindow::MaxItemLevel;
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><opml version=\"1.1\"><head><title>x</title></head><body>";
    for (int i = 0; i < kLevels; ++i) {
        xml += "<outline text=\"f" + std::to_string(i) + "\">";
        // Puts the genre into f252, ahead of the folder f253 that is opened next. Both then lie at
        // level 254, directly below f252.
        if (i == kLevels - 2)
            xml += "<outline text=\"bottom\" type=\"rss\" itemfileid=\"20210101000000\"/>";
    }
    for (int i = 0; i < kLevels; ++i)
        xml += "</outline>";
    xml += "<outline text=\"loose\" type=\"rss\" itemfileid=\"20210101000001\"/>"
           "<outline text=\"Branch\"><outline text=\"inner\" type=\"rss\" itemfileid=\"20210101000002\"/></outline>"
           "</body></opml>";
    // Wide enough, with a narrow indent, that the deepest items lie inside the window.
    tree.SetWindowPos(NULL, 0, 0, 8000, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    // The control raises this to the smallest indent it supports.
    TreeView_SetIndent(Tree(), 0);
    Load(xml);
    // With 254 levels these two are "f253", where nothing more fits, and "f252", which still has
    // room for genres.
    const std::wstring deepest = L"f" + std::to_wstring(kLevels - 1);
    const std::wstring lastWithRoom = L"f" + std::to_wstring(kLevels - 2);
    ASSERT_TRUE(Find(deepest) != NULL);
    ASSERT_TRUE(Find(L"bottom") != NULL);
    ASSERT_EQ(3u, tree.GetGenres().size());
    const std::wstring before = Shape();

    // Drags and drops in one step, without a mouse move between. The lambda returns nothing
    // because ASSERT_TRUE needs that; when it fails it leaves the lambda, not the test.
    const auto drop = [this](const std::wstring& dragged, const std::wstring& target) {
        BeginDrag(Find(dragged));
        ASSERT_TRUE(tree.IsDragging());
        MouseAt(WM_LBUTTONUP, Point(Find(target)));
        EXPECT_FALSE(tree.IsDragging());
    };
    struct Refusal
    {
        const char* name;
        std::function<void()> act;
        const wchar_t* box;
    };
    // Each case would put something too deep. A genre in f253 would lie at level 255. Branch
    // beside "bottom" would itself lie at 254, but its genre "inner" at 255. A new folder at 254
    // could hold nothing, so it is refused although a genre may go there.
    const Refusal refusals[] = {
        { "a folder in the last folder with room for a genre",
          [&] {
              // With a genre selected the command works on its parent folder, here f252.
              TreeView_SelectItem(Tree(), Find(L"bottom"));
              tree.SendMessage(WM_COMMAND, ID_NEW_GENRE_FOLDER, 0);
          },
          L"Folders cannot be nested any deeper here." },
        { "a genre in the deepest folder",
          [&] {
              TreeView_SelectItem(Tree(), Find(deepest));
              tree.SendMessage(WM_COMMAND, ID_NEW_GENRE, 0);
          },
          L"Folders cannot be nested any deeper here." },
        { "a genre dropped into the deepest folder", [&] { drop(L"loose", deepest); }, L"It cannot move to this position." },
        { "a folder two levels high dropped beside the deepest genre", [&] { drop(L"Branch", L"bottom"); },
          L"It cannot move to this position." },
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // A valid name is ready, so a change that let the command through would show up as a new
        // item in the shape.
        Namer namer({ L"Fresh" });
        r.act();
        const std::vector<testkit::DialogAnswerer::Box> seen = namer.Seen();
        ASSERT_FALSE(seen.empty());
        // Looks at the last box, so it does not matter whether a naming dialog came before the
        // refusal.
        EXPECT_EQ(L"Corvana RSS Reader Error", seen.back().caption);
        EXPECT_NE(std::wstring::npos, seen.back().text.find(r.box)) << testing::PrintToString(seen.back().text);
        EXPECT_EQ(before, Shape()) << "the tree did not grow";
        EXPECT_EQ(3u, tree.GetGenres().size());
    }

    // What fits still goes: a genre dropped into, and a genre made in, the last folder with room.
    {
        Namer namer({ L"Fresh" });
        drop(L"loose", lastWithRoom);
        // The selected genre again stands for its parent, so "Fresh" goes into f252.
        TreeView_SelectItem(Tree(), Find(L"bottom"));
        tree.SendMessage(WM_COMMAND, ID_NEW_GENRE, 0);
        EXPECT_EQ(1u, namer.Seen().size()) << "only the naming dialog";
    }
    ASSERT_TRUE(Find(L"Fresh") != NULL);
    EXPECT_EQ(Find(lastWithRoom), TreeView_GetParent(Tree(), Find(L"Fresh")));
    EXPECT_EQ(Find(lastWithRoom), TreeView_GetParent(Tree(), Find(L"loose")));
    const std::wstring grown = Shape();
    ASSERT_EQ(4u, tree.GetGenres().size());

    // The window writes the list as it goes; a new window reads every folder and genre back.
    tree.DestroyWindow();
    RECT rc = { 0, 0, 8000, 600 };
    // The same object gets a new window. The tree has to come from the file now, since the old
    // window and its items are gone.
    ASSERT_NE(nullptr, tree.Create(NULL, rc, L"kept", WS_POPUP));
    tree.LoadTree();
    // An equal shape means nothing at the deepest levels was lost in writing or cut off in
    // reading.
    EXPECT_EQ(grown, Shape());
    EXPECT_EQ(4u, tree.GetGenres().size());
    ASSERT_TRUE(Find(L"Fresh") != NULL);
    EXPECT_EQ(Find(lastWithRoom), TreeView_GetParent(Tree(), Find(L"Fresh")));
}
