// Drags inside the site tree, driven by the tree's begin-drag notification and mouse messages at
// item rectangles, and links dropped through the window's real drop target.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>

#include "DialogAnswerer.h"
#include "LoopbackHttpServer.h"
#include "MessagePump.h"
#include "Patience.h"
#include "PluginResources.h"
#include "SiteTreeTestKit.h"

using namespace sitetree;

namespace {

// Each wide character is cut to one char, so the result holds only for ASCII text. The server
// addresses, hexadecimal ids and temporary paths passed to it are expected to be of that kind.
std::string Narrow(const std::wstring& w)
{
    return std::string(w.begin(), w.end());
}

// The subscription list of every drag case: two folders, one inside the other, feeds in both,
// and a recycle box with a feed.
void WriteLists(const testkit::TempFolder& folder)
{
    // The order matters to the expected lists in DropTable: the root holds Outer, R1, Other; Outer
    // holds O1, Inner, O2; Inner holds I1 and Other holds X1. A failing ASSERT leaves only this
    // helper, not the test that called it.
    ASSERT_TRUE(folder.WriteFile(
        L"feedopml.xml",
        OpmlFile("<outline text=\"Outer\" open=\"true\">" + FeedOutline("O1", "http://o1.test/") +
                 "<outline text=\"Inner\" open=\"true\">" + FeedOutline("I1", "http://i1.test/") + "</outline>" +
                 FeedOutline("O2", "http://o2.test/") + "</outline>" + FeedOutline("R1", "http://r1.test/") +
                 "<outline text=\"Other\" open=\"true\">" + FeedOutline("X1", "http://x1.test/") + "</outline>")));
    // Gone carries a state and a count of 4, so that a test can tell whether they survive being
    // restored. Gone2 stays behind as the neighbour that a drop inside the box needs.
    ASSERT_TRUE(folder.WriteFile(L"dustbox.xml",
                                 OpmlFile(FeedOutline("Gone", "http://gone.test/", "feedstate=\"noread\" noreadnum=\"4\"") +
                                          FeedOutline("Gone2", "http://gone2.test/"))));
}

// Drags an item onto another (or onto empty space when target is NULL) with the tree's own
// notification and the window's mouse messages.
void Drag(TreeFixture& f, HTREEITEM item, HTREEITEM target, bool cancel = false)
{
    // The notification must come first: the mouse messages below mean a drop only while a drag is
    // running.
    f.BeginDrag(item);
    // The default point is in the tree control's client coordinates, near the bottom of a window
    // 400 high. It counts as empty space only while the rows end above it, so a much longer list
    // would need another point.
    POINT pt = { 150, 390 };
    if (target != NULL) {
        RECT rc = {};
        // TRUE asks for the rectangle of the label alone, so the centre falls on the item's text.
        // The target has to be shown, which is why a test opens a folder before dropping on
        // something inside it.
        f.Ctrl().GetItemRect(target, &rc, TRUE);
        pt.x = (rc.left + rc.right) / 2;
        pt.y = (rc.top + rc.bottom) / 2;
    }
    ::MapWindowPoints(f.Ctrl(), f.Tree(), &pt, 1);
    // The messages go to the window around the control, hence the mapping to its client
    // coordinates just before. SendMessage returns after the handler has run, so the drop is
    // complete when Drag returns.
    f.Tree().SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
    // The right button goes down before the left one comes up, so the button-up below reaches a
    // window whose drag has already ended and must move nothing.
    if (cancel)
        f.Tree().SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(pt.x, pt.y));
    f.Tree().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
}

// A data object with one global-memory text in a format.
class TextData : public IDataObject
{
public:
    // The bytes are kept as given. A closing NUL is part of the block only when the caller puts it
    // there, which one row of LinkDrops leaves out on purpose.
    TextData(CLIPFORMAT cf, const std::string& bytes) : m_cf(cf), m_bytes(bytes) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack, so the counts are constants and nothing is deleted.
    // Release never answers 0, and the object must outlive the calls that use it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetData(FORMATETC* fmt, STGMEDIUM* medium) override
    {
        if (QueryGetData(fmt) != S_OK)
            return DV_E_FORMATETC;
        // The block is asked for with exactly the given length and no room for a terminator, so a
        // reader has to go by the size of the block and not look for a NUL.
        HGLOBAL h = ::GlobalAlloc(GMEM_MOVEABLE, m_bytes.size());
        memcpy(::GlobalLock(h), m_bytes.data(), m_bytes.size());
        ::GlobalUnlock(h);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = h;
        // With no release object named, the receiver owns the memory and frees it through
        // ReleaseStgMedium. Each GetData therefore allocates a block of its own.
        medium->pUnkForRelease = NULL;
        return S_OK;
    }
    // The members that answer E_NOTIMPL leave the drop target two ways to the text: ask with
    // QueryGetData, then fetch with GetData.
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryGetData(FORMATETC* fmt) override
    {
        // tymed is a mask, so a request that lists several media is accepted as long as global
        // memory is among them. The aspect and index of the request are not looked at.
        return fmt->cfFormat == m_cf && (fmt->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
    }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    CLIPFORMAT m_cf;
    std::string m_bytes;
};

} // namespace

TEST(FeedTreeDrag, DropTable)
{
    // The rows fix where things land. A feed dropped on a feed goes right behind it: O1 on X1
    // gives X1, O1. On another folder it goes last, on its own folder first: O2 on Outer gives O2,
    // O1, Inner. In the recycle box it goes to the end whatever it was dropped on: R1 on Gone
    // gives Gone, Gone2, R1.
    struct Case {
        const char* name;
        const wchar_t* dragged;
        const wchar_t* target;   // NULL: empty space
        const wchar_t* parent;   // where the dragged item must be afterwards
        std::vector<std::wstring> parentChildren;
        // Not every drop without effect is refused aloud. Outer on its sub-folder Inner brings the
        // box, while Outer on I1, a feed inside it, leaves the tree as it was without a word.
        bool refused;            // string 10017 shown
    } cases[] = {
        { "feed onto feed", L"O1", L"X1", L"Other", { L"X1", L"O1" }, false },
        { "feed onto its own folder", L"O2", L"Outer", L"Outer", { L"O2", L"O1", L"Inner" }, false },
        { "feed onto another folder", L"O1", L"Other", L"Other", { L"X1", L"O1" }, false },
        { "feed onto the list root", L"I1", L"Corvana RSS/ATOM List", L"Corvana RSS/ATOM List",
          { L"Outer", L"R1", L"Other", L"I1" }, false },
        { "feed onto a recycled feed", L"R1", L"Gone", L"Recycle Box", { L"Gone", L"Gone2", L"R1" }, false },
        { "folder onto its sub-folder", L"Outer", L"Inner", L"Corvana RSS/ATOM List",
          { L"Outer", L"R1", L"Other" }, true },
        { "folder onto a feed inside it", L"Outer", L"I1", L"Corvana RSS/ATOM List",
          { L"Outer", L"R1", L"Other" }, false },
        { "folder onto a feed elsewhere", L"Inner", L"R1", L"Corvana RSS/ATOM List",
          { L"Outer", L"R1", L"Inner", L"Other" }, false },
        { "folder onto the recycle box", L"Other", L"Recycle Box", L"Recycle Box", { L"Gone", L"Gone2", L"Other" }, false },
        { "recycled feed onto a folder", L"Gone", L"Other", L"Other", { L"X1", L"Gone" }, false },
        { "recycled feed onto a feed", L"Gone", L"R1", L"Corvana RSS/ATOM List",
          { L"Outer", L"R1", L"Gone", L"Other" }, false },
        { "recycled feed onto a recycled feed", L"Gone", L"Gone2", L"Recycle Box", { L"Gone", L"Gone2" }, true },
        { "onto empty space", L"O1", NULL, L"Outer", { L"O1", L"Inner", L"O2" }, false },
        { "onto itself", L"O1", L"O1", L"Outer", { L"O1", L"Inner", L"O2" }, false },
    };
    // Each row gets its own folder and tree, so a move in one row cannot shift the children
    // another row expects.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempFolder folder;
        WriteLists(folder);
        TreeFixture f(folder.Path());
        f.Tree().SetWindowPos(NULL, 0, 0, 300, 400, SWP_NOZORDER | SWP_NOACTIVATE);
        // Gone and Gone2 serve as targets, and Drag can only aim at items that are shown.
        f.Ctrl().Expand(f.Tree().GetRecycleRoot(), TVE_EXPAND);
        // The record is taken before the move, to compare its address afterwards. A folder has no
        // record, so the pointer is null for the rows that drag one and the comparison is skipped.
        CFeedSite* record = f.Tree().FindSite(f.Find(c.dragged));
        ::DeleteFileW((folder / L"feedopml.xml").c_str());
        ::DeleteFileW((folder / L"dustbox.xml").c_str());
        // A refused drop opens its box inside Drag, which would then wait for a click. The
        // answerer presses OK and counts the boxes. Both list files were deleted just above, so
        // finding them again later proves that the drop wrote them.
        testkit::DialogAnswerer answer(IDOK);
        Drag(f, f.Find(c.dragged), c.target != NULL ? f.Find(c.target) : NULL);
        EXPECT_FALSE(f.Tree().IsDragging());
        EXPECT_EQ(c.refused ? 1u : 0u, answer.Count());
        // EXPECT does not stop the test, so the count is asked again before the first box is read.
        if (c.refused && answer.Count() == 1) {
            EXPECT_EQ(L"It cannot move to this position.", answer.Boxes()[0].text);
        }
        EXPECT_EQ(c.parentChildren, f.Children(f.Find(c.parent)));
        // Both files are expected in each row, also where the drop was refused or changed nothing.
        EXPECT_TRUE(testkit::TempFolder::Exists(folder / L"feedopml.xml"));
        EXPECT_TRUE(testkit::TempFolder::Exists(folder / L"dustbox.xml"));
        if (record != nullptr) {
            // The item is looked up by name again, because a move may give it a new handle.
            HTREEITEM moved = f.Find(c.dragged);
            EXPECT_EQ(record, f.Tree().FindSite(moved)) << "the record travels with its item";
        }
        // The mark on the target has to go at the end of the drag, however it ended.
        EXPECT_EQ(NULL, f.Ctrl().GetDropHilightItem());
    }
}

TEST(FeedTreeDrag, RestoredFeedKeepsItsCountsAndRightClickCancels)
{
    testkit::TempFolder folder;
    WriteLists(folder);
    TreeFixture f(folder.Path());
    f.Tree().SetWindowPos(NULL, 0, 0, 300, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    // The recycle box need not be opened here: Drag asks for the rectangle of the target only, and
    // Other lies in the list.
    Drag(f, f.Find(L"Gone"), f.Find(L"Other"));
    CFeedSite* restored = f.Tree().FindSite(f.Find(L"Gone"));
    ASSERT_NE(nullptr, restored);
    // Both values come from the attributes WriteLists gives to Gone, noreadnum 4 and feedstate
    // noread, and must pass through the recycle box and the restore unchanged.
    EXPECT_EQ(4, restored->GetUnreadCount());
    EXPECT_EQ(CFeedSite::StateUnread, restored->GetState());
    // The box held two records; Gone2 remains.
    EXPECT_EQ(1u, f.Tree().GetRecycleMap().size());
    EXPECT_EQ(CFeedTreeBookmarkWindow::KindFeed, f.Tree().GetItemKind(f.Find(L"Gone")));
    EXPECT_EQ(f.Find(L"Gone"), f.Ctrl().GetSelectedItem());

    ::DeleteFileW((folder / L"feedopml.xml").c_str());
    // The list file was deleted after the first drop, so its absence below shows that a cancelled
    // drag saves nothing. O1 also has to keep its place in front of Inner.
    Drag(f, f.Find(L"O1"), f.Find(L"Other"), true);
    EXPECT_EQ((std::vector<std::wstring>{ L"O1", L"Inner", L"O2" }), f.Children(f.Find(L"Outer")));
    EXPECT_FALSE(testkit::TempFolder::Exists(folder / L"feedopml.xml"));

    // No drag starts from a root or while feeds are updating.
    Drag(f, f.Tree().GetListRoot(), f.Find(L"Other"));
    EXPECT_FALSE(f.Tree().IsDragging());
}

TEST(FeedTreeDrag, DraggingNearTheEdgesScrolls)
{
    testkit::TempFolder folder;
    std::string outlines;
    // Eighty rows are far more than a window 200 high can show, so there is something to scroll
    // to.
    for (int i = 0; i < 80; ++i)
        outlines += FeedOutline("F" + std::to_string(i), "http://f" + std::to_string(i) + ".test/");
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml", OpmlFile(outlines)));
    TreeFixture f(folder.Path());
    f.Tree().SetWindowPos(NULL, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    f.Tree().ShowWindow(SW_SHOWNOACTIVATE);
    HTREEITEM first = f.Ctrl().GetFirstVisibleItem();
    f.BeginDrag(f.Find(L"F3"));
    RECT rc;
    f.Ctrl().GetClientRect(&rc);
    // Five pixels above the lower edge of the control, inside it but close enough to make it
    // scroll.
    POINT bottom = { 50, rc.bottom - 5 };
    ::MapWindowPoints(f.Ctrl(), f.Tree(), &bottom, 1);
    // The mouse rests at one point while three moves arrive with 50 ms of message handling after
    // each. Scrolling therefore may depend on repeated moves or on time passing, and one step is
    // enough for the check.
    for (int i = 0; i < 3; ++i) {
        f.Tree().SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(bottom.x, bottom.y));
        testkit::PumpFor(50);
    }
    EXPECT_NE(first, f.Ctrl().GetFirstVisibleItem());
    // The drag is ended without a drop, so no feed is moved and no drag is left running when the
    // fixture goes.
    f.Tree().SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(bottom.x, bottom.y));
    EXPECT_FALSE(f.Tree().IsDragging());
}

TEST(FeedTreeDrag, LinkDrops)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    const std::string rss =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Dropped</title><link>http://d.test/</link>"
        "</channel></rss>";
    // Each accepted row has a path of its own, so one request on that path means the link was
    // fetched exactly once.
    server.Route("/a", testkit::HttpResponse::Text(200, rss));
    server.Route("/b", testkit::HttpResponse::Text(200, rss));
    server.Route("/c", testkit::HttpResponse::Text(200, rss));
    // Windows gives the same number to everyone who registers the same format name, so this value
    // matches the one the window compares with.
    const CLIPFORMAT urlFormat = (CLIPFORMAT)::RegisterClipboardFormatW(L"UniformResourceLocator");
    const std::string a = Narrow(server.Url("/a")), b = Narrow(server.Url("/b")), c = Narrow(server.Url("/c"));
    // A feed that lies in a file: subscribed, it would be read again on every update.
    testkit::TempFolder local;
    // The file exists and holds a good feed, so a row that adds nothing was turned away for its
    // kind of address and not for a failed read.
    ASSERT_TRUE(local.WriteFile(L"feed.xml", rss));
    const std::string fileUrl = "file:///" + Narrow(local / L"feed.xml");
    // DragEnter and Drop decide separately. Plain text is not welcomed on entering, yet a drop of
    // it is taken if its first line is a link. The file and share links are welcomed for their
    // format, yet adding them is declined once the address is read. A source that allows only
    // copying is declined in both.
    struct Case {
        const char* name;
        CLIPFORMAT cf;
        std::string bytes;
        DWORD allowed;
        bool entered;
        std::string fetched;   // the path fetched, "" for none
    } cases[] = {
        { "a link", urlFormat, a + std::string(1, '\0'), DROPEFFECT_LINK | DROPEFFECT_COPY, true, "/a" },
        { "two lines of text", CF_TEXT, b + "\r\nsecond line" + std::string(1, '\0'), DROPEFFECT_LINK, false, "/b" },
        { "no NUL inside the block", urlFormat, c, DROPEFFECT_LINK, true, "/c" },
        { "a copy-only source", urlFormat, a + std::string(1, '\0'), DROPEFFECT_COPY, false, "" },
        { "words", CF_TEXT, std::string("just some words") + '\0', DROPEFFECT_LINK, false, "" },
        { "a file link", urlFormat, fileUrl + std::string(1, '\0'), DROPEFFECT_LINK, true, "" },
        { "a share link", urlFormat, "file://127.0.0.1/share/feed.xml" + std::string(1, '\0'), DROPEFFECT_LINK, true, "" },
    };
    testkit::TempFolder folder;
    TreeFixture f(folder.Path());
    IDropTarget* target = &f.Tree();
    // One tree serves all the rows, so this is a running total: it reaches 3 after the third row
    // and stays there.
    size_t feeds = 0;
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        TextData data(cs.cf, cs.bytes);
        POINTL pt = { 0, 0 };
        DWORD effect = cs.allowed;
        EXPECT_EQ(S_OK, target->DragEnter(&data, 0, pt, &effect));
        // An accepted drag leaves the offered effects as they are: the first row offers link and
        // copy and gets both back. Otherwise the effect becomes none.
        EXPECT_EQ(cs.entered ? cs.allowed : (DWORD)DROPEFFECT_NONE, effect);
        // DragEnter may have set the effect to none, so the offer is restored before the drop.
        // Drop then has to leave it alone, even for a link it does not take.
        effect = cs.allowed;
        const size_t before = server.RequestCount();
        testkit::DialogAnswerer answer(IDOK);
        EXPECT_EQ(S_OK, target->Drop(&data, 0, pt, &effect));
        EXPECT_EQ(cs.allowed, effect);
        if (cs.fetched.empty()) {
            // The file and share rows would not reach this server anyway. For them the evidence is
            // the unchanged number of records checked below.
            EXPECT_EQ(before, server.RequestCount());
        } else {
            EXPECT_EQ(1u, server.RequestCount(cs.fetched));
            ++feeds;
        }
        EXPECT_EQ(feeds, f.Tree().GetSiteMap().size());
        // A link that is not taken is passed over in silence, without a box.
        EXPECT_EQ(0u, answer.Count());
    }
    // Both calls answer 1, so the window's references are not counted and do not decide how long
    // it lives.
    ULONG refs = target->AddRef();
    EXPECT_EQ(1u, refs);
    EXPECT_EQ(1u, target->Release());
    // Dropped links land in the list root when nothing is selected.
    EXPECT_EQ(feeds, f.Children(f.Tree().GetListRoot()).size());
}

// A feed subscribed again while its old record sat in the recycle box: restoring the old record
// (alone or inside a folder) joins it to the subscribed one, so that no two records name one store.
TEST(FeedTreeDrag, ARestoredDuplicateJoinsTheSubscribedFeed)
{
    testkit::TempFolder folder;
    // The subscribed feed names its store by the id made from its address. Gone has no id in the
    // recycle box and gets the same one from the same address, so both records point at one store.
    const std::string again = Narrow(std::wstring(CFeedTreeBookmarkWindow::MakeItemFileId(L"http://gone.test/")));
    ASSERT_TRUE(folder.WriteFile(L"feedopml.xml",
                                 OpmlFile("<outline text=\"Other\" open=\"true\">" +
                                          FeedOutline("Again", "http://gone.test/", "itemfileid=\"" + again + "\"") +
                                          "</outline>")));
    // The two ways back are both here: Gone lies loose in the box, while Gone2 sits in a folder
    // beside Kept, a feed that is not subscribed and must survive.
    ASSERT_TRUE(folder.WriteFile(
        L"dustbox.xml",
        OpmlFile(FeedOutline("Gone", "http://gone.test/") + "<outline text=\"Old\" open=\"true\">" +
                 FeedOutline("Gone2", "http://gone.test/", "itemfileid=\"" + again + "\"") +
                 FeedOutline("Kept", "http://kept.test/") + "</outline>")));
    // The content is a plain marker, compared at the end to show that joining the records neither
    // deletes nor rewrites the store.
    ASSERT_TRUE(folder.WriteFile(std::wstring(again.begin(), again.end()) + L".xml", "store"));
    TreeFixture f(folder.Path());
    f.Tree().SetWindowPos(NULL, 0, 0, 300, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(1u, f.Tree().GetSiteMap().size());
    ASSERT_EQ(3u, f.Tree().GetRecycleMap().size());

    // Gone is not moved but dropped from the box: the subscribed feeds stay at 1, the recycled
    // ones go from 3 to 2, and the selection goes to the feed it joined.
    Drag(f, f.Find(L"Gone"), f.Find(L"Other"));
    EXPECT_TRUE(f.Find(L"Gone") == NULL);
    EXPECT_EQ(1u, f.Tree().GetSiteMap().size());
    EXPECT_EQ(2u, f.Tree().GetRecycleMap().size());
    EXPECT_EQ(f.Find(L"Again"), f.Ctrl().GetSelectedItem());

    // The folder moves with what is left of it. Gone2 joins Again, Kept becomes the second
    // subscribed feed, and the box is empty.
    Drag(f, f.Find(L"Old"), f.Find(L"Other"));
    EXPECT_TRUE(f.Find(L"Gone2") == NULL);
    EXPECT_TRUE(f.Tree().GetRecycleMap().empty());
    ASSERT_EQ(2u, f.Tree().GetSiteMap().size());
    // insert reports false for a value already in the set, so two records naming one store would
    // fail here.
    std::set<std::wstring> stores;
    for (const auto& entry : f.Tree().GetSiteMap())
        EXPECT_TRUE(stores.insert(std::wstring(entry.second->GetItemFileId().GetString())).second);
    EXPECT_EQ((std::vector<std::wstring>{ L"Again", L"Old" }), f.Children(f.Find(L"Other")));
    EXPECT_EQ((std::vector<std::wstring>{ L"Kept" }), f.Children(f.Find(L"Old")));
    std::string list;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"feedopml.xml", list));
    // The search also covers Gone2. The address does not match, as it is written in lower case.
    EXPECT_EQ(std::string::npos, list.find("Gone")) << list;
    std::string store;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / (std::wstring(again.begin(), again.end()) + L".xml"), store));
    EXPECT_EQ("store", store);
}

// A drop made after an update began is refused with a word: workers name the feeds of their queue
// by tree item, so nothing moves, and the user is told instead of finding the drag undone.
TEST(FeedTreeDrag, ADropAfterAnUpdateBeganIsRefusedWithAWord)
{
    PluginResources resources;
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse stalled = testkit::HttpResponse::Text(200, "<rss version=\"2.0\"><channel><title>S</title></channel></rss>");
    // The response stops partway and holds the worker in its request, so the update is still
    // running when the drop is made.
    stalled.stallAfter = 10;
    server.Route("/slow", stalled);
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(
        L"feedopml.xml",
        OpmlFile("<outline text=\"Dest\" open=\"true\">" +
                 FeedOutline("Slow", Narrow(server.Url("/slow")), "usecommon=\"false\" updatelevel=\"100\"") + "</outline>" +
                 FeedOutline("Mover", "http://mover.test/", "usecommon=\"false\" updatelevel=\"0\""))));
    TreeFixture f(folder.Path());
    f.option.SetAsyncConnectionCount(1);
    HTREEITEM mover = f.Find(L"Mover");
    HTREEITEM dest = f.Find(L"Dest");
    ASSERT_TRUE(mover != NULL && dest != NULL);

    // The steps of Drag are written out here because the update has to begin between the start of
    // the drag and the drop.
    f.BeginDrag(mover);
    // Without this check the test could pass for another reason, as no drag starts once an update
    // is running.
    ASSERT_TRUE(f.Tree().IsDragging());
    // The run begins while the mouse button is still down.
    f.Tree().SendMessage(WM_APP_UPDATEALL, 0, 0);
    // Only a request that has reached the server proves that the run is under way. Messages are
    // handled while waiting.
    ASSERT_TRUE(testkit::PumpUntil([&] { return server.WaitUntilStalled(10); }, testkit::Patient(20000)));
    RECT rc = {};
    f.Ctrl().GetItemRect(dest, &rc, TRUE);
    POINT pt = { (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 };
    ::MapWindowPoints(f.Ctrl(), f.Tree(), &pt, 1);
    std::vector<testkit::DialogAnswerer::Box> boxes;
    {
        // The answerer covers just the two mouse messages, so the boxes it sees belong to the
        // drop. They are copied out before it goes.
        testkit::DialogAnswerer answer(IDOK);
        f.Tree().SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
        f.Tree().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
        boxes = answer.Boxes();
    }
    EXPECT_FALSE(f.Tree().IsDragging());
    HTREEITEM now = f.Find(L"Mover");
    ASSERT_TRUE(now != NULL);
    EXPECT_EQ(f.Tree().GetListRoot(), f.Ctrl().GetParentItem(now)) << "nothing moved";
    ASSERT_EQ(1u, boxes.size());
    EXPECT_NE(std::wstring::npos, boxes[0].text.find(L"An update began meanwhile")) << boxes[0].text;
    // The worker can finish now. The test waits for the end of the run and then for the workers
    // themselves, so none is still using the tree or the server when they are destroyed.
    server.Release();
    ASSERT_TRUE(testkit::PumpUntil([&] { return f.frame.window.Count(WM_APP_UPDATEFINISHED) >= 1; },
                                   testkit::Patient(60000)));
    f.Tree().GetParser().WaitForWorkers();
}
