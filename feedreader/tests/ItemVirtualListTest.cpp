// The list-view item lists (the right pane's and the left pane's compact one) over real item
// stores: cells, sorting, row colours, opening by selection, the context menu and its commands,
// keeping, the column layout and the wheel.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlstr.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "ItemListTestKit.h"
#include "ItemVirtualListMiniWindow.h"
#include "ItemVirtualListWindow.h"
#include "MessagePump.h"
#include "PluginResources.h"
#include "TempFolder.h"

using namespace itemlists;

namespace {

// 2026-03-04 05:06 and later, UTC; the cells show local time.
const __time64_t kT0 = 1772600760;

// The rows carry deliberate ties: rows 1 and 3 share title and release time, rows 0 and 2 share
// label 5 and the author Ann. Sort tests use these ties to prove stability. Label 5 counts as no
// label; 0 to 4 are shown as "1" to "5". Many tests use literal row numbers, so a new or moved row
// changes their expected values.
std::vector<ItemRow> SmallStore()
{
    return {
        { L"<b>Bold</b> beta", L"http://example.invalid/1", CFeedItem::StateNew, 5, kT0 + 300, L"Ann" },
        { L"alpha", L"https://example.invalid/2", CFeedItem::StateUnread, 2, kT0 + 100, L"Bob" },
        // The store keeps no deleted item: the tests mark this one deleted in memory.
        { L"Gamma", L"javascript:alert(1)", CFeedItem::StateRead, 5, kT0 + 200, L"Ann" },
        { L"alpha", L"", CFeedItem::StateUnread, 0, kT0 + 100, L"Cy\r\nrus" },
        { L"delta", L"http://example.invalid/5\r\n", CFeedItem::StateRead, 4, kT0 + 400, L"" },
    };
}

// Runs a list window against a recording frame and a store in a temporary folder. Tests drive the
// window through the messages its control would send, then look at the list, the frame's logs or
// the store.
template <class TList>
class ItemListTest : public testing::Test
{
protected:
    // The frame takes its path from temp, so temp must be declared before frame in the members
    // below.
    ItemListTest() : frame(temp.Path()), site(MakeSite(L"siteA", L"Site\r\n <i>A</i>")) {}

    void SetUp() override
    {
        CoInitialize(NULL);
        INITCOMMONCONTROLSEX icc = { sizeof icc, ICC_LISTVIEW_CLASSES };
        InitCommonControlsEx(&icc);
        // The store has to exist before a test selects the site, because the items are read from
        // there.
        ASSERT_TRUE(WriteStore(temp.Path(), site, SmallStore()));
        Create();
    }
    void TearDown() override
    {
        // The window goes while the option and the frame are still alive: on destruction the right
        // pane's list writes its column layout into the option. A test may already have destroyed
        // the window, hence the check.
        if (list.IsWindow())
            list.DestroyWindow();
        CoUninitialize();
    }
    void Create()
    {
        // Frame and option are set before the window exists because creation already uses the
        // option for the initial column layout.
        list.SetFrame(&frame);
        list.SetOption(&option);
        RECT rc = { 0, 0, 700, 400 };
        ASSERT_NE(nullptr, list.Create(NULL, rc, L"list", WS_POPUP | WS_VISIBLE | WS_BORDER));
        // The frame can be told of the list only now, since the handle does not exist before
        // Create.
        frame.lists = { list.m_hWnd };
    }
    HWND Ctrl() { return list.GetListWindow(); }
    // Asks for a cell's text by sending the display request by hand, as the virtual control does
    // when it paints. cch is the size the handler is told, terminator included, so a small value
    // tests truncation.
    std::wstring Cell(int row, int col, int cch = 260)
    {
        // One element more than the handler is told about, filled with a visible character, so the
        // handler's own terminator decides where the returned text ends.
        std::vector<wchar_t> buf(cch + 1, L'#');
        NMLVDISPINFOW info = {};
        info.hdr.hwndFrom = Ctrl();
        info.hdr.idFrom = TList::ListId;
        info.hdr.code = LVN_GETDISPINFOW;
        info.item.mask = LVIF_TEXT;
        info.item.iItem = row;
        info.item.iSubItem = col;
        info.item.pszText = buf.data();
        info.item.cchTextMax = cch;
        // A handler that writes nothing, as for a row outside the list, thus yields an empty
        // string and not the fill characters.
        buf[0] = 0;
        list.SendMessage(WM_NOTIFY, TList::ListId, (LPARAM)&info);
        return buf.data();
    }
    int Image(int row)
    {
        NMLVDISPINFOW info = {};
        info.hdr.hwndFrom = Ctrl();
        info.hdr.idFrom = TList::ListId;
        info.hdr.code = LVN_GETDISPINFOW;
        info.item.mask = LVIF_IMAGE;
        info.item.iItem = row;
        // A preset that no row's image uses: getting -7 back means that the handler left the field
        // alone.
        info.item.iImage = -7;
        list.SendMessage(WM_NOTIFY, TList::ListId, (LPARAM)&info);
        return info.item.iImage;
    }
    // Imitates the header notification that a list-view control passes on to its parent. The
    // sender is the header and not the list, so the control id is 0.
    void ClickHeader(int col)
    {
        NMHEADERW nm = {};
        nm.hdr.hwndFrom = ListView_GetHeader(Ctrl());
        nm.hdr.idFrom = 0;
        nm.hdr.code = HDN_ITEMCLICKW;
        nm.iItem = col;
        list.SendMessage(WM_NOTIFY, 0, (LPARAM)&nm);
    }
    // Titles in row order, taken from the list's own vector, so a sort shows here without asking
    // the control.
    std::vector<std::wstring> Titles()
    {
        std::vector<std::wstring> titles;
        for (const CFeedItem* p : list.GetItems())
            titles.push_back((LPCWSTR)p->GetTitle(true));
        return titles;
    }
    int HeaderSortFlags(int col)
    {
        HDITEMW hd = {};
        hd.mask = HDI_FORMAT;
        Header_GetItem(ListView_GetHeader(Ctrl()), col, &hd);
        // Other format bits, such as the text alignment, are masked off; 0 therefore means no
        // arrow in this column.
        return hd.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    }
    // Setting the state makes the control notify its parent at once, so the item has been opened,
    // if it can be, when this returns. Selecting a row that is already selected changes no state
    // and so triggers nothing.
    void SelectRow(int row)
    {
        ListView_SetItemState(Ctrl(), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    // Returns the first match, so "alpha" gives row 1 and not row 3 in store order. The comparison
    // uses the title without markup: "Bold beta", not the stored tags. -1 means not found.
    int RowOf(const wchar_t* title)
    {
        const auto& items = list.GetItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i]->GetTitle(true) == title)
                return (int)i;
        return -1;
    }
    // A right click on a row as the menu seam sees it; the tracker answers nCommand.
    struct MenuSeen
    {
        // Stays 0 when the list refuses to open a menu at all, which is how tests check a refusal.
        int calls = 0;
        std::vector<std::wstring> texts;
        std::vector<UINT> states;
        // Whether position 5, the place of the keep entry, holds a submenu.
        bool keepIsPopup = false;
    };
    // Sends a context menu message for the row and records the menu that the list built. The send
    // is synchronous, so the record is complete on return. An nCommand of 0 stands for a menu
    // closed without a choice.
    MenuSeen RightClick(int row, UINT nCommand)
    {
        MenuSeen seen;
        list.SetMenuTracker([&](HMENU hMenu, POINT, HWND hOwner) -> UINT {
            ++seen.calls;
            EXPECT_EQ(list.m_hWnd, hOwner);
            for (int i = 0; i < ::GetMenuItemCount(hMenu); ++i) {
                wchar_t text[100] = L"";
                ::GetMenuStringW(hMenu, i, text, 100, MF_BYPOSITION);
                seen.texts.push_back(text);
                seen.states.push_back(::GetMenuState(hMenu, i, MF_BYPOSITION));
            }
            // The menu is inspected inside the tracker because that is the moment when the list
            // has it built and filled.
            seen.keepIsPopup = ::GetSubMenu(hMenu, 5) != NULL;
            return nCommand;
        });
        RECT rc = {};
        // Scrolls the row into view first; its rectangle would otherwise lie outside the visible
        // part and the point would miss it.
        ListView_EnsureVisible(Ctrl(), row, FALSE);
        rc.left = LVIR_LABEL;
        ListView_GetItemRect(Ctrl(), row, &rc, LVIR_LABEL);
        // A few pixels inside the label at half the row's height, so that a hit test finds this
        // row. The message wants screen coordinates, hence the conversion that follows.
        POINT pt = { rc.left + 4, (rc.top + rc.bottom) / 2 };
        ::ClientToScreen(Ctrl(), &pt);
        list.SendMessage(WM_CONTEXTMENU, (WPARAM)Ctrl(), MAKELPARAM(pt.x, pt.y));
        return seen;
    }

    // Members are destroyed in reverse order: the list goes first, then the option, site and frame
    // it refers to, and the temporary folder after them.
    PluginResources resources;
    testkit::TempFolder temp;
    TestListFrame frame;
    CFeedSite site;
    CPluginOption option;
    TList list;
};

// Each typed test below runs once per list class, so expectations that differ between the two must
// branch on the column count.
typedef testing::Types<CItemVirtualListWindow, CItemVirtualListMiniWindow> ListTypes;
TYPED_TEST_SUITE(ItemListTest, ListTypes);

// A fixture of its own for tests that need the seven columns, such as clicks on columns 3 and 4,
// which the two-column compact list does not have.
template <class T>
class RightList : public ItemListTest<T>
{
};
typedef testing::Types<CItemVirtualListWindow> RightListTypes;
TYPED_TEST_SUITE(RightList, RightListTypes);

TYPED_TEST(ItemListTest, CellsComeFromTheStoreAndFitTheBuffer)
{
    this->frame.Select(&this->site);
    ASSERT_EQ(5, ListView_GetItemCount(this->Ctrl()));
    // Label cells stay empty for a deleted item just as for one without label, which the table
    // expects for row 2.
    this->frame.selected.GetItems()[2]->SetLabel(CFeedItem::LabelDelete);
    EXPECT_EQ(TypeParam::ListId, GetDlgCtrlID(this->Ctrl()));
    // Formatted through the same local time conversion as the cell, so the expectation holds in
    // any time zone.
    const CString strDate = CTime(kT0 + 300).Format(L"%m/%d %H:%M");
    const int nColumns = Header_GetItemCount(ListView_GetHeader(this->Ctrl()));
    if (nColumns == 7) {
        // The texts are cleaned for display: tags and line breaks vanish, so the author stored as
        // "Cy", line break, "rus" shows as "Cyrus". Labels are shown one higher than stored: label
        // 2 gives "3", label 0 gives "1", label 5 nothing.
        const wchar_t* expected[5][7] = {
            { L"", L"Bold beta", L"", strDate, L"Site A", L"http://example.invalid/1", L"Ann" },
            { L"", L"alpha", L"3", L"", L"Site A", L"https://example.invalid/2", L"Bob" },
            { L"", L"Gamma", L"", L"", L"Site A", L"javascript:alert(1)", L"Ann" },
            { L"", L"alpha", L"1", L"", L"Site A", L"", L"Cyrus" },
            { L"", L"delta", L"5", L"", L"Site A", L"http://example.invalid/5", L"" },
        };
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 7; ++col) {
                // The table gives a real date for row 0 alone; the empty dates of the other rows
                // are placeholders and must not be compared.
                if (col == 3 && row != 0)
                    continue;
                EXPECT_EQ(std::wstring(expected[row][col]), this->Cell(row, col)) << row << "," << col;
            }
        const int widths[] = { 20, 175, 20, 85, 175, 200, 80 };
        for (int col = 0; col < 7; ++col)
            EXPECT_EQ(widths[col], ListView_GetColumnWidth(this->Ctrl(), col)) << col;
    } else {
        // The compact list has the state image in column 0 and the title in column 1, so the title
        // checks further down work for both lists.
        ASSERT_EQ(2, nColumns);
        EXPECT_EQ(L"Bold beta", this->Cell(0, 1));
        EXPECT_EQ(20, ListView_GetColumnWidth(this->Ctrl(), 0));
        EXPECT_EQ(200, ListView_GetColumnWidth(this->Ctrl(), 1));
    }
    // Headers from the plugin's strings.
    wchar_t text[32] = L"";
    HDITEMW hd = {};
    hd.mask = HDI_TEXT;
    hd.pszText = text;
    hd.cchTextMax = 32;
    Header_GetItem(ListView_GetHeader(this->Ctrl()), 1, &hd);
    EXPECT_STREQ(L"Title", text);

    // The size includes the terminator: 4 leaves room for three characters, "Bol", and 1 for none.
    EXPECT_EQ(L"Bol", this->Cell(0, 1, 4));
    EXPECT_EQ(L"", this->Cell(0, 1, 1));
    // One past the end and a negative row: both must be caught before the item vector is indexed.
    EXPECT_EQ(L"", this->Cell(5, 1));
    EXPECT_EQ(L"", this->Cell(-1, 1));
    // Image 0 is new, 1 unread and 2 read, in the store order of the states.
    const int images[] = { 0, 1, 2, 1, 2 };
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(images[row], this->Image(row)) << row;
    // For a row past the end the preset comes back, so the handler returned without touching the
    // request.
    EXPECT_EQ(-7, this->Image(5));
}

TYPED_TEST(ItemListTest, ThousandsOfItemsAndTheRefreshRules)
{
    std::vector<ItemRow> many;
    std::vector<std::wstring> titles;
    // The strings are all built before a pointer into them is taken; a growing vector would move
    // them and leave earlier c_str pointers dangling.
    for (int i = 0; i < 3000; ++i)
        titles.push_back(L"item " + std::to_wstring(i));
    for (int i = 0; i < 3000; ++i)
        many.push_back({ titles[i].c_str(), L"http://example.invalid/x", i % 3, 5, kT0 + i, L"" });
    CFeedSite big = MakeSite(L"big", L"Big");
    ASSERT_TRUE(WriteStore(this->temp.Path(), big, many));
    this->frame.Select(&big);
    EXPECT_EQ(3000, ListView_GetItemCount(this->Ctrl()));
    EXPECT_EQ(L"item 2999", this->Cell(2999, 1));

    // A refresh for another site leaves the list as it is.
    CFeedSite other = MakeSite(L"other", L"Other");
    // The message carries the refreshed site in lParam, and the list compares it with the site it
    // shows. The null sent next matches no site either.
    this->list.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&other);
    EXPECT_EQ(3000, ListView_GetItemCount(this->Ctrl()));
    this->list.SendMessage(WM_APP_REFRESHVIEW, 0, 0);
    EXPECT_EQ(3000, ListView_GetItemCount(this->Ctrl()));
    // Its own site copies the frame's vector again.
    std::vector<CFeedItem*>& items = this->frame.selected.GetItems();
    // Shortening the frame's vector by one tells a real new copy from a refresh that did nothing:
    // 3000 becomes 2999.
    CFeedItem* pLast = items.back();
    items.pop_back();
    this->list.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&big);
    EXPECT_EQ(2999, ListView_GetItemCount(this->Ctrl()));
    // Put back so that the frame's vector again holds every item that was loaded into it.
    items.push_back(pLast);

    // Cleared: no pointer into the frame's items stays.
    this->list.SendMessage(WM_APP_CLEARITEMS);
    EXPECT_EQ(0, ListView_GetItemCount(this->Ctrl()));
    EXPECT_EQ(nullptr, this->list.GetSource());
    EXPECT_TRUE(this->list.GetItems().empty());
    // After clearing, the list has no source site, so even a refresh for the site it used to show
    // must not bring items back.
    this->list.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&big);
    EXPECT_EQ(0, ListView_GetItemCount(this->Ctrl()));

    // A record without a site empties the list; a null record is ignored.
    this->frame.Select(&big);
    // The site pointer decides: with none the list drops its items, while a null lParam, sent
    // first, leaves the 3000 rows alone.
    SiteItemsRef empty = { NULL, NULL };
    this->list.SendMessage(WM_APP_SETITEMS, 0, 0);
    EXPECT_EQ(3000, ListView_GetItemCount(this->Ctrl()));
    this->list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&empty);
    EXPECT_EQ(0, ListView_GetItemCount(this->Ctrl()));
}

// Sorts plain pointer vectors without a window, so a failure here points to the comparison and not
// to the list's message handling.
TEST(ItemListSort, StableByEveryKeyInBothDirections)
{
    std::vector<ItemRow> rows = SmallStore();
    // Sized once and never grown afterwards, because the sorted vectors hold pointers into it.
    std::vector<CFeedItem> items(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        items[i].SetTitle(rows[i].title);
        items[i].SetLink(rows[i].link);
        items[i].SetState(rows[i].state);
        items[i].SetLabel(rows[i].label);
        items[i].SetReleaseDate(CTime(rows[i].release));
        items[i].SetAuthor(rows[i].author);
    }
    // Descending is not the reverse of ascending when keys tie. Titles ascending give 02134; the
    // mirror image would be 43120, but the expected order is 41320, because rows 1 and 3, both
    // "alpha", keep their order.
    struct Case
    {
        ItemColumnKind kind;
        bool desc;
        const char* order;   // positions in the store, as digits
    } cases[] = {
        { ItemColState, false, "24130" },  { ItemColState, true, "01324" },
        { ItemColTitle, false, "02134" }, { ItemColTitle, true, "41320" },
        { ItemColLabel, false, "31402" },  { ItemColLabel, true, "02413" },
        { ItemColDate, false, "13204" },   { ItemColDate, true, "40213" },
        { ItemColUrl, false, "30412" },    { ItemColUrl, true, "21403" },
        { ItemColAuthor, false, "40213" }, { ItemColAuthor, true, "31024" },
    };
    // Texts compare ordinally ("Bold beta" < "Gamma" < "alpha", "http:" < "https:"); equal keys
    // keep their order in both directions.
    for (const Case& c : cases) {
        // Starts again in store order for each case; otherwise a stable sort would carry ties over
        // from the previous case.
        std::vector<CFeedItem*> ptrs;
        for (CFeedItem& item : items)
            ptrs.push_back(&item);
        EXPECT_TRUE(SortItemsByColumn(ptrs, c.kind, c.desc));
        std::string order;
        // The distance from the start of the storage is the item's store position; with five items
        // it is one digit.
        for (CFeedItem* p : ptrs)
            order += (char)('0' + (p - items.data()));
        EXPECT_EQ(c.order, order) << c.kind << " " << c.desc;
    }
    std::vector<CFeedItem*> ptrs = { &items[3], &items[0] };
    // The site is the same for all items of a list, so this column is no sort key: the call
    // reports false and leaves the order as it was.
    EXPECT_FALSE(SortItemsByColumn(ptrs, ItemColSite, false));
    EXPECT_EQ(&items[3], ptrs[0]);
}

TYPED_TEST(RightList, HeaderClicksSortAndMoveTheArrow)
{
    this->frame.Select(&this->site);
    // A new column starts ascending, a second click on it turns to descending. The last step
    // relies on the one before: the date sort puts Gamma (+200) ahead of delta (+400), and the
    // stable state sort then keeps Gamma first of the two read items.
    struct Step
    {
        int column;
        const wchar_t* first;   // title of row 0 afterwards
        int sortColumn;
        bool desc;
    } steps[] = {
        { 1, L"Bold beta", 1, false },
        { 1, L"delta", 1, true },
        { 4, L"delta", 4, false },     // "Site": only the arrow moves
        { 4, L"delta", 4, true },
        { 3, L"alpha", 3, false },
        { 0, L"Gamma", 0, false },
    };
    // Remembers the column clicked before, to check that its arrow is removed when another column
    // takes over; -1 means there is none yet.
    int previous = -1;
    for (const Step& s : steps) {
        this->ClickHeader(s.column);
        EXPECT_EQ(std::wstring(s.first), this->Titles()[0]) << s.column;
        EXPECT_EQ(s.sortColumn, this->list.GetSortColumn());
        EXPECT_EQ(s.desc, this->list.IsSortDescending());
        EXPECT_EQ(s.desc ? HDF_SORTDOWN : HDF_SORTUP, this->HeaderSortFlags(s.column)) << s.column;
        if (previous != -1 && previous != s.column) {
            EXPECT_EQ(0, this->HeaderSortFlags(previous)) << previous;
        }
        previous = s.column;
    }
    // The order survives a new copy of the items.
    this->frame.Select(&this->site);
    // The new copy arrives in store order with "Bold beta" first, so "Gamma" in row 0 shows that
    // the list sorted it again by the remembered column.
    EXPECT_EQ(L"Gamma", this->Titles()[0]);
    EXPECT_EQ(0, this->list.GetSortColumn());
}

TYPED_TEST(ItemListTest, RowColoursByStateAndLabel)
{
    // Text colours use the red channel, label colours green and list colours blue, so a wrong
    // result shows at once which source was taken. The option counts labels from 1, the items from
    // 0: Label3 colours an item with label 2.
    this->option.SetNewColor(RGB(1, 0, 0));
    this->option.SetNoReadColor(RGB(2, 0, 0));
    this->option.SetReadColor(RGB(3, 0, 0));
    this->option.SetItemList1Color(RGB(0, 0, 10));
    this->option.SetItemList2Color(RGB(0, 0, 20));
    this->option.SetLabel1Color(RGB(0, 1, 0));
    this->option.SetLabel3Color(RGB(0, 3, 0));
    this->option.SetLabel5Color(RGB(0, 5, 0));
    this->frame.Select(&this->site);
    const HDC hdc = GetDC(this->Ctrl());
    NMLVCUSTOMDRAW cd = {};
    cd.nmcd.hdr.hwndFrom = this->Ctrl();
    cd.nmcd.hdr.idFrom = TypeParam::ListId;
    cd.nmcd.hdr.code = NM_CUSTOMDRAW;
    cd.nmcd.hdc = hdc;
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    // The list must ask for item notifications at this stage, or the control would never send the
    // per-row stage in which the colours are set.
    EXPECT_EQ(CDRF_NOTIFYITEMDRAW, this->list.SendMessage(WM_NOTIFY, TypeParam::ListId, (LPARAM)&cd));
    // A notification with a foreign control id must get the default answer, even though everything
    // else in it matches.
    cd.nmcd.hdr.idFrom = 99;
    EXPECT_EQ(CDRF_DODEFAULT, this->list.SendMessage(WM_NOTIFY, 99, (LPARAM)&cd));
    cd.nmcd.hdr.idFrom = TypeParam::ListId;

    struct Row
    {
        int row;
        COLORREF text, back;
        // New and unread rows are drawn bold. The handler selects that font into the device
        // context and must say so with CDRF_NEWFONT; read rows keep the font and the default
        // answer.
        LRESULT result;
        bool bold;
    } rows[] = {
        { 0, RGB(1, 0, 0), RGB(0, 0, 10), CDRF_NEWFONT, true },   // new, no label, even
        { 1, RGB(2, 0, 0), RGB(0, 3, 0), CDRF_NEWFONT, true },    // unread, label 3
        { 2, RGB(3, 0, 0), RGB(0, 0, 10), CDRF_DODEFAULT, false },// read, deleted label, even
        { 3, RGB(2, 0, 0), RGB(0, 1, 0), CDRF_NEWFONT, true },    // unread, label 1
        { 4, RGB(3, 0, 0), RGB(0, 5, 0), CDRF_DODEFAULT, false }, // read, label 5
    };
    const HGDIOBJ hOld = GetCurrentObject(hdc, OBJ_FONT);
    for (const Row& r : rows) {
        // Puts the original font back first, so a bold font left by the previous row cannot pass
        // for this row's result.
        SelectObject(hdc, hOld);
        cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
        cd.nmcd.dwItemSpec = r.row;
        // A colour that no option uses, so a value the handler fails to set is noticed.
        cd.clrText = RGB(9, 9, 9);
        cd.clrTextBk = RGB(9, 9, 9);
        EXPECT_EQ(r.result, this->list.SendMessage(WM_NOTIFY, TypeParam::ListId, (LPARAM)&cd)) << r.row;
        EXPECT_EQ(r.text, cd.clrText) << r.row;
        EXPECT_EQ(r.back, cd.clrTextBk) << r.row;
        EXPECT_EQ(r.bold, GetCurrentObject(hdc, OBJ_FONT) == (HGDIOBJ)this->list.GetBoldFont()) << r.row;
    }
    // Odd rows without label take the second list colour.
    this->ClickHeader(0);   // read first: rows 0, 1 read (labels 6 and 4), then unread ...
    cd.nmcd.dwItemSpec = 1;
    // Row 1 is now delta with label 4, whose own colour would win. Label 5 removes it, and the odd
    // row falls back to the second list colour.
    this->list.GetItems()[1]->SetLabel(5);
    this->list.SendMessage(WM_NOTIFY, TypeParam::ListId, (LPARAM)&cd);
    EXPECT_EQ(RGB(0, 0, 20), cd.clrTextBk);
    // Past the last row: default answer, and the preset background stays.
    cd.nmcd.dwItemSpec = 5;
    cd.clrTextBk = RGB(9, 9, 9);
    EXPECT_EQ(CDRF_DODEFAULT, this->list.SendMessage(WM_NOTIFY, TypeParam::ListId, (LPARAM)&cd));
    EXPECT_EQ(RGB(9, 9, 9), cd.clrTextBk);
    // The bold font belongs to the list, so it must not stay selected in a device context that is
    // given back.
    SelectObject(hdc, hOld);
    ReleaseDC(this->Ctrl(), hdc);
    // A real paint goes through the same path without trouble.
    this->list.GetItems()[0]->SetState(CFeedItem::StateNew);
    // RDW_UPDATENOW paints before the call returns, and row 0 was just made new so that the bold
    // path runs as well.
    RedrawWindow(this->Ctrl(), NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
}

TYPED_TEST(ItemListTest, ArrowKeysOpenAndMarkEachItemPassed)
{
    this->frame.Select(&this->site);
    this->SelectRow(0);
    // With the description switched off, selecting opens the item's link through the frame and
    // then marks the item read.
    ASSERT_EQ(1u, this->frame.opened.size());
    EXPECT_EQ(L"http://example.invalid/1", this->frame.opened[0]);
    EXPECT_EQ(CFeedItem::StateRead, this->list.GetItems()[0]->GetState());
    // Selecting it again opens nothing more.
    this->SelectRow(0);
    EXPECT_EQ(1u, this->frame.opened.size());

    // The key messages go straight to the control, which moves its selection itself; the list sees
    // the same change notification as for a mouse selection.
    SetFocus(this->Ctrl());
    this->list.GetListWindow();
    ::SendMessageW(this->Ctrl(), WM_KEYDOWN, VK_DOWN, 0);
    ::SendMessageW(this->Ctrl(), WM_KEYUP, VK_DOWN, 0);
    ASSERT_EQ(1, ListView_GetNextItem(this->Ctrl(), -1, LVNI_SELECTED));
    ASSERT_EQ(2u, this->frame.opened.size());
    EXPECT_EQ(L"https://example.invalid/2", this->frame.opened[1]);
    // Rows 2 and 3: a script link and an empty link open nothing and stay as they were.
    ::SendMessageW(this->Ctrl(), WM_KEYDOWN, VK_DOWN, 0);
    ::SendMessageW(this->Ctrl(), WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(2u, this->frame.opened.size());
    EXPECT_EQ(CFeedItem::StateUnread, this->list.GetItems()[3]->GetState());

    // The marks reached the store; the site holds one unread item (row 3), no new one.
    const std::vector<CFeedItem> stored = ReadStore(this->temp.Path(), this->site);
    ASSERT_EQ(5u, stored.size());
    EXPECT_EQ(CFeedItem::StateRead, stored[0].GetState());
    EXPECT_EQ(CFeedItem::StateRead, stored[1].GetState());
    EXPECT_EQ(CFeedItem::StateUnread, stored[3].GetState());
    EXPECT_EQ(CFeedSite::StateUnread, this->site.GetState());
    // Rows 0 and 1 were marked read and row 2 already was, which leaves row 3. The site's count
    // and state are worked out anew from its items.
    EXPECT_EQ(1, this->site.GetUnreadCount());
    // One redraw of the site in the tree for each of the two items that were marked; the rows that
    // opened nothing cause none.
    EXPECT_EQ(2u, this->frame.tree.Count(WM_APP_REDRAWSITE));
    EXPECT_EQ(0u, this->frame.browser.Count(WM_APP_OPENITEM));
}

TYPED_TEST(ItemListTest, DescriptionOnGoesToTheBrowserPaneAndDoubleClickLoadsTheLink)
{
    this->frame.desc = TRUE;
    this->frame.Select(&this->site);
    this->SelectRow(2);   // the script link: the description page is still the feed's text
    ASSERT_EQ(1u, this->frame.browser.Count(WM_APP_OPENITEM));
    EXPECT_EQ(L"Gamma", this->frame.browser.Last(WM_APP_OPENITEM)->text);
    EXPECT_TRUE(this->frame.opened.empty());

    // The counts are cumulative. Row 0 navigates (1); the script link, the empty link and row 7
    // past the end add nothing; row 1 makes it 2.
    struct Case
    {
        int row;
        size_t navigations;
    } cases[] = { { 0, 1 }, { 2, 1 }, { 3, 1 }, { 1, 2 }, { 7, 2 } };
    for (const Case& c : cases) {
        NMITEMACTIVATE act = {};
        act.hdr.hwndFrom = this->Ctrl();
        act.hdr.idFrom = TypeParam::ListId;
        act.hdr.code = NM_DBLCLK;
        act.iItem = c.row;
        this->list.SendMessage(WM_NOTIFY, TypeParam::ListId, (LPARAM)&act);
        EXPECT_EQ(c.navigations, this->frame.navigated.size()) << c.row;
    }
    EXPECT_EQ(L"https://example.invalid/2", this->frame.navigated.back());
    this->frame.desc = FALSE;
    NMITEMACTIVATE act = {};
    act.hdr.hwndFrom = this->Ctrl();
    act.hdr.idFrom = TypeParam::ListId;
    act.hdr.code = NM_DBLCLK;
    act.iItem = 0;
    // With the description off, a double click navigates nowhere: selecting the row already opens
    // the link, so the count stays 2.
    this->list.SendMessage(WM_NOTIFY, TypeParam::ListId, (LPARAM)&act);
    EXPECT_EQ(2u, this->frame.navigated.size());
}

// Showing an item waits for a new tab's control while the thread's messages run; an update or a
// click in the site tree may reload the list meanwhile. The item marked read afterwards is the one
// the list now holds, never the one it held before the wait.
TYPED_TEST(ItemListTest, AnItemListReloadedWhileTheItemOpensMarksTheItemItNowHolds)
{
    this->frame.desc = TRUE;
    this->frame.Select(&this->site);
    std::vector<CFeedItem*>& items = this->frame.selected.GetItems();
    std::vector<CFeedItem*> before;
    struct Row { const char* name; const wchar_t* title; bool same; };
    // In the first case the reloaded row still has the same link and is marked. In the second the
    // row number is valid but holds another link, so marking by row number alone would hit the
    // wrong item.
    for (const Row& r : { Row{ "the same items again", L"alpha", true }, Row{ "another site's items", L"Bold beta", false } }) {
        SCOPED_TRACE(r.name);
        const int row = this->RowOf(r.title);
        ASSERT_GE(row, 0);
        // Runs in the middle of SelectRow, between the request to show the item and the marking,
        // which is where the reload can happen.
        this->frame.browser.handler = [&](UINT uMsg, WPARAM, LPARAM) -> LRESULT {
            if (uMsg != WM_APP_OPENITEM)
                return 0;
            // The reload replaces every item; the old ones stay alive here only so that a write
            // through a kept pointer shows.
            before = items;
            for (CFeedItem*& p : items) {
                // A copy at a new address with equal contents: the list can recognise the item by
                // what it holds, not by its pointer.
                p = new CFeedItem(*p);
                if (!r.same)
                    p->SetLink(L"http://example.invalid/other");
            }
            this->list.SendMessage(WM_APP_REFRESHVIEW, 0, (LPARAM)&this->site);
            return 0;
        };
        const int stateBefore = this->list.GetItems()[row]->GetState();
        // An item that is already read could not show whether it was marked, so both rows must
        // start new or unread.
        ASSERT_NE(CFeedItem::StateRead, stateBefore);
        CFeedItem* const pOld = this->list.GetItems()[row];
        this->SelectRow(row);
        // Removed before the next selection, because the handler refers to variables of this loop
        // pass and would reload again.
        this->frame.browser.handler = nullptr;
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(stateBefore, pOld->GetState()) << "an item the list no longer holds was written";
        const auto& now = this->list.GetItems();
        ASSERT_LT((size_t)row, now.size());
        EXPECT_NE(pOld, now[row]);
        EXPECT_EQ(r.same ? CFeedItem::StateRead : stateBefore, now[row]->GetState());
        // The frame's vector now holds the copies, so nobody else frees the old items. This waits
        // until after the checks, which still read pOld.
        for (CFeedItem* p : before)
            delete p;
        before.clear();
        // Row -1 means all rows. Without clearing, a later selection might be no state change and
        // open nothing.
        ListView_SetItemState(this->Ctrl(), -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        this->frame.Select(&this->site);
    }
}

// A worker may rewrite the site's texts during an update: the list reads the site's record only
// through the frame's guarded copy, for the site column and for the item it shows.
TYPED_TEST(ItemListTest, TheSiteIsReadThroughTheFramesCopy)
{
    this->frame.desc = TRUE;
    this->frame.Select(&this->site);
    const int nColumns = Header_GetItemCount(ListView_GetHeader(this->Ctrl()));
    if (nColumns == 7) {
        const int copies = this->frame.copies;
        EXPECT_EQ(L"Site A", this->Cell(0, 4));
        // Exactly one copy per requested cell: none would mean the record was read directly.
        EXPECT_EQ(copies + 1, this->frame.copies);
    }
    const int copies = this->frame.copies;
    this->SelectRow(1);
    ASSERT_EQ(1u, this->frame.browser.Count(WM_APP_OPENITEM));
    EXPECT_GT(this->frame.copies, copies);
}

TYPED_TEST(ItemListTest, DuringAnUpdateAnOpenedItemIsMarkedOnlyInMemory)
{
    this->frame.Select(&this->site);
    // The file's raw bytes are compared later, so even a rewrite with equal items but different
    // text would be noticed.
    std::string before;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(this->temp / L"siteA.xml", before));
    // State and count are set to values that do not fit the items, so a recount by the list would
    // show as a change.
    this->site.SetState(CFeedSite::StateNew);
    this->site.SetUnreadCount(3);
    this->frame.updating = TRUE;
    this->SelectRow(1);
    ASSERT_EQ(1u, this->frame.opened.size());
    EXPECT_EQ(CFeedItem::StateRead, this->list.GetItems()[1]->GetState());
    EXPECT_EQ(CFeedSite::StateNew, this->site.GetState());
    EXPECT_EQ(3, this->site.GetUnreadCount());
    EXPECT_EQ(0u, this->frame.tree.Count(WM_APP_REDRAWSITE));
    std::string after;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(this->temp / L"siteA.xml", after));
    EXPECT_EQ(before, after);

    // Context menu, labels, delete, mark all read and keep are all refused.
    const auto seen = this->RightClick(1, ID_LABEL1);
    EXPECT_EQ(0, seen.calls);
    // -1 is the refusal; label 0 itself is valid, so the running update is the reason here.
    EXPECT_EQ(-1, this->list.SetItemLabel(0));
    this->list.SendMessage(WM_COMMAND, ID_DELETE_ITEM);
    this->list.SendMessage(WM_COMMAND, ID_MARK_ALL_READ);
    this->list.KeepItem(1, false);
    EXPECT_EQ(5u, this->list.GetItems().size());
    EXPECT_EQ(CFeedItem::StateUnread, this->list.GetItems()[3]->GetState());
    EXPECT_EQ(0u, this->frame.info.log.size());
    EXPECT_EQ(0u, this->frame.frame.Count(WM_APP_SAVEITEMS));
    ASSERT_TRUE(testkit::TempFolder::ReadFile(this->temp / L"siteA.xml", after));
    EXPECT_EQ(before, after);
}

TYPED_TEST(ItemListTest, ContextMenuLabelsAndTheGenrePopup)
{
    HMENU hGenres = NULL;
    this->frame.info.handler = [&](UINT uMsg, WPARAM, LPARAM) -> LRESULT {
        if (uMsg != WM_APP_GETKEEPMENU)
            return 0;
        // Built anew for each request, since the list hangs it into the menu of that one right
        // click.
        hGenres = CreatePopupMenu();
        AppendMenuW(hGenres, MF_STRING, ID_REGISTER_NEW_GENRE, L"Register New Genre");
        AppendMenuW(hGenres, MF_STRING, ID_KEEP_GENRE_FIRST + 0, L"g0");
        AppendMenuW(hGenres, MF_STRING, ID_KEEP_GENRE_FIRST + 1, L"g1");
        return (LRESULT)hGenres;
    };
    this->frame.Select(&this->site);
    this->SelectRow(1);

    // Positions 0 to 4 are the five labels, 5 is the keep entry and 6 is Cancel Label. Row 1 has
    // label 2, so position 2 carries the check mark.
    auto seen = this->RightClick(1, 0);   // label 2 (Label3), dismissed
    ASSERT_EQ(1, seen.calls);
    ASSERT_EQ(10u, seen.texts.size());
    EXPECT_EQ(L"Bookmark this page", seen.texts[5]);
    EXPECT_TRUE(seen.keepIsPopup);
    EXPECT_FALSE(seen.states[5] & MF_GRAYED);
    EXPECT_TRUE(seen.states[2] & MF_CHECKED);
    EXPECT_FALSE(seen.states[0] & MF_CHECKED);
    EXPECT_FALSE(seen.states[6] & MF_GRAYED);

    seen = this->RightClick(0, 0);   // no label: Cancel Label greyed
    EXPECT_TRUE(seen.states[6] & MF_GRAYED);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(seen.states[i] & MF_CHECKED) << i;

    this->list.GetItems()[2]->SetLabel(CFeedItem::LabelDelete);
    seen = this->RightClick(2, 0);   // a deleted item opens no menu
    EXPECT_EQ(0, seen.calls);

    // A genre's own list greys the genre pop-up.
    this->site.SetKeepGenre(true);
    seen = this->RightClick(1, 0);
    EXPECT_TRUE(seen.states[5] & MF_GRAYED);
    this->site.SetKeepGenre(false);

    // Label 2 on the selected row (row 1), saved to the store.
    this->RightClick(1, ID_LABEL2);
    // ID_LABEL2 stores 1, as items count labels from 0. A label is set before the menu call
    // returns, without pumping messages.
    EXPECT_EQ(1, this->list.GetItems()[1]->GetLabel());
    EXPECT_EQ(1, ReadStore(this->temp.Path(), this->site)[1].GetLabel());
    // Cancel Label comes back as a posted command.
    this->RightClick(1, ID_CANCEL_LABEL);
    // Still labelled at this point: the command is waiting in the queue and takes effect when the
    // messages are pumped.
    EXPECT_EQ(1, this->list.GetItems()[1]->GetLabel());
    testkit::PumpPending();
    EXPECT_EQ(CFeedItem::LabelNone, this->list.GetItems()[1]->GetLabel());
    EXPECT_EQ(CFeedItem::LabelNone, ReadStore(this->temp.Path(), this->site)[1].GetLabel());
    // 7 is no valid label, so the call is refused although an item is selected and no update runs.
    EXPECT_EQ(-1, this->list.SetItemLabel(7));
}

TYPED_TEST(ItemListTest, KeepSendsTheIndexInTheFramesVectorAfterSorting)
{
    this->frame.Select(&this->site);
    // The first click sorts ascending, the second turns it round, which makes row numbers differ
    // from positions in the frame's vector.
    this->ClickHeader(1);
    this->ClickHeader(1);   // title descending: delta, alpha, alpha, Gamma, Bold beta
    const int row = this->RowOf(L"Gamma");
    ASSERT_EQ(3, row);
    this->SelectRow(row);
    this->RightClick(row, ID_KEEP_GENRE_FIRST + 1);
    const Logged* pKeep = this->frame.info.Last(WM_APP_KEEPITEM);
    ASSERT_NE(nullptr, pKeep);
    // Gamma stands in row 3 but is item 2 of the frame's vector, and the receiver indexes that
    // vector. The high word is the genre number, the command minus ID_KEEP_GENRE_FIRST.
    EXPECT_EQ(2, LOWORD(pKeep->wParam));
    EXPECT_EQ(1, HIWORD(pKeep->wParam));
    EXPECT_EQ((LPARAM)&this->frame.selected.GetItems(), pKeep->lParam);

    this->RightClick(row, ID_REGISTER_NEW_GENRE);
    const Logged* pNew = this->frame.info.Last(WM_APP_KEEPITEMNEWGENRE);
    ASSERT_NE(nullptr, pNew);
    EXPECT_EQ(MAKEWPARAM(2, 0), pNew->wParam);
}

TEST(ItemListKeep, AnIndexAboveSixteenBitsSendsNothing)
{
    PluginResources resources;
    testkit::TempFolder temp;
    TestListFrame frame(temp.Path());
    CFeedSite site = MakeSite(L"huge", L"Huge");
    // 65537 items, so the last index is 0x10000, the first one that does not fit the 16-bit low
    // word of wParam. Cut to 16 bits it would become 0 and name the wrong item.
    std::vector<CFeedItem> storage(0x10001);
    std::vector<CFeedItem*> items;
    for (CFeedItem& item : storage)
        items.push_back(&item);
    SiteItemsRef ref = { &site, &items };
    CItemVirtualListMiniWindow list;
    list.SetFrame(&frame);
    RECT rc = { 0, 0, 300, 300 };
    ASSERT_NE(nullptr, list.Create(NULL, rc, L"list", WS_POPUP));
    list.SendMessage(WM_APP_SETITEMS, 0, (LPARAM)&ref);
    // The largest index that fits, then the first that does not; one message in the log must
    // therefore come from 0xFFFF.
    for (int row : { 0xFFFF, 0x10000 }) {
        ListView_SetItemState(list.GetListWindow(), row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        list.KeepItem(3, false);
    }
    ASSERT_EQ(1u, frame.info.Count(WM_APP_KEEPITEM));
    EXPECT_EQ(MAKEWPARAM(0xFFFF, 3), frame.info.Last(WM_APP_KEEPITEM)->wParam);
    list.DestroyWindow();
}

TYPED_TEST(ItemListTest, DeleteRemovesTheItemFromStoreAndList)
{
    this->frame.Select(&this->site);
    this->SelectRow(4);
    this->RightClick(4, ID_DELETE_ITEM);
    // The menu posts the delete command, so it has not run yet when RightClick returns.
    ASSERT_TRUE(testkit::PumpUntil([&] { return this->list.GetItems().size() == 4; }));
    EXPECT_EQ(4, ListView_GetItemCount(this->Ctrl()));
    const std::vector<CFeedItem> stored = ReadStore(this->temp.Path(), this->site);
    ASSERT_EQ(4u, stored.size());
    for (const CFeedItem& item : stored)
        EXPECT_NE(CString(L"delta"), item.GetTitle());
    // Nothing selected: nothing deleted.
    ListView_SetItemState(this->Ctrl(), -1, 0, LVIS_SELECTED);
    this->list.SendMessage(WM_COMMAND, ID_DELETE_ITEM);
    EXPECT_EQ(4u, ReadStore(this->temp.Path(), this->site).size());
}

TYPED_TEST(ItemListTest, MarkAllReadEvenWhenEmpty)
{
    this->frame.Select(&this->site);
    // Row 0 only serves to open the menu; the command applies to the whole list, and it too
    // arrives as a posted message.
    this->RightClick(0, ID_MARK_ALL_READ);
    testkit::PumpPending();
    for (const CFeedItem& item : ReadStore(this->temp.Path(), this->site))
        EXPECT_EQ(CFeedItem::StateRead, item.GetState());
    EXPECT_EQ(CFeedSite::StateRead, this->site.GetState());

    CFeedSite empty = MakeSite(L"empty", L"Empty");
    // State and count contradict the empty item list. The command must reset them even though
    // there is no item to mark, or the tree would go on showing unread items.
    empty.SetState(CFeedSite::StateNew);
    empty.SetUnreadCount(4);
    this->frame.Select(&empty);
    EXPECT_EQ(0, ListView_GetItemCount(this->Ctrl()));
    // Counted beforehand because the first half of the test has already caused redraws.
    const size_t nRedraws = this->frame.tree.Count(WM_APP_REDRAWSITE);
    this->list.SendMessage(WM_COMMAND, ID_MARK_ALL_READ);
    EXPECT_EQ(CFeedSite::StateRead, empty.GetState());
    EXPECT_EQ(0, empty.GetUnreadCount());
    EXPECT_EQ(nRedraws + 1, this->frame.tree.Count(WM_APP_REDRAWSITE));
}

TEST(ItemListLayout, ColumnOrderAndWidthsAreKeptOnlyByTheRightPanesList)
{
    PluginResources resources;
    testkit::TempFolder temp;
    TestListFrame frame(temp.Path());
    // The stored order counts only if it is a permutation of 0 to 6. A repeated 5, a 7 or a -1
    // makes the list fall back to the default order as a whole, not just for the bad entry.
    struct Case
    {
        int vindex[7];
        int applied[7];
    } cases[] = {
        { { 6, 5, 4, 3, 2, 1, 0 }, { 6, 5, 4, 3, 2, 1, 0 } },
        { { 0, 1, 2, 3, 4, 5, 5 }, { 0, 1, 2, 3, 4, 5, 6 } },   // not a permutation
        { { 0, 1, 2, 3, 4, 5, 7 }, { 0, 1, 2, 3, 4, 5, 6 } },
        { { -1, 1, 2, 3, 4, 5, 6 }, { 0, 1, 2, 3, 4, 5, 6 } },
    };
    for (const Case& c : cases) {
        CPluginOption option;
        for (int i = 0; i < 7; ++i) {
            option.SetItemColumnIndex(i, c.vindex[i]);
            // Widths 30 to 36 are distinct per column, and they apply even where the stored order
            // is rejected.
            option.SetItemColumnWidth(i, 30 + i);
        }
        CItemVirtualListWindow list;
        list.SetFrame(&frame);
        list.SetOption(&option);
        RECT rc = { 0, 0, 600, 300 };
        ASSERT_NE(nullptr, list.Create(NULL, rc, L"list", WS_POPUP));
        int order[7] = {};
        ListView_GetColumnOrderArray(list.GetListWindow(), 7, order);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(c.applied[i], order[i]) << c.vindex[0] << " at " << i;
            EXPECT_EQ(30 + i, ListView_GetColumnWidth(list.GetListWindow(), i));
        }
        ListView_SetColumnWidth(list.GetListWindow(), 2, 77);
        // The layout is written back when the window is destroyed, so the option is checked after
        // this and must outlive the window.
        list.DestroyWindow();
        EXPECT_EQ(77, option.GetItemColumnWidth(2));
        // The order actually used is what gets stored, so a rejected order is replaced in the
        // option by the default one.
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(c.applied[i], option.GetItemColumnIndex(i));
    }

    // The compact list starts from its own widths and writes nothing back.
    CPluginOption option;
    // Differs from the compact list's fixed 20 and 200, so taking over the option's widths would
    // show.
    option.SetItemColumnWidth(0, 55);
    option.SetItemColumnWidth(1, 66);
    option.SetNoToolTip(TRUE);
    CItemVirtualListMiniWindow mini;
    mini.SetFrame(&frame);
    mini.SetOption(&option);
    RECT rc = { 0, 0, 300, 300 };
    ASSERT_NE(nullptr, mini.Create(NULL, rc, L"mini", WS_POPUP));
    EXPECT_EQ(20, ListView_GetColumnWidth(mini.GetListWindow(), 0));
    EXPECT_EQ(200, ListView_GetColumnWidth(mini.GetListWindow(), 1));
    const DWORD ex = ListView_GetExtendedListViewStyle(mini.GetListWindow());
    EXPECT_TRUE(ex & LVS_EX_HEADERDRAGDROP);
    // The option suppresses tooltips at creation; the setter below turns them on again on the live
    // control.
    EXPECT_FALSE(ex & LVS_EX_INFOTIP);
    mini.SetNoToolTip(false);
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(mini.GetListWindow()) & LVS_EX_INFOTIP);
    ListView_SetColumnWidth(mini.GetListWindow(), 1, 99);
    mini.DestroyWindow();
    // Still 66, not the 99 set on the control: the option's widths belong to the right pane's
    // list, and the compact one must not overwrite them.
    EXPECT_EQ(66, option.GetItemColumnWidth(1));
}

TYPED_TEST(ItemListTest, WheelOverTheListScrollsItElsewhereGoesToTheFrame)
{
    this->frame.Select(&this->site);
    RECT rc;
    ::GetWindowRect(this->Ctrl(), &rc);
    // Wheel messages carry screen coordinates, so the points come from the window rectangle
    // without conversion.
    const LPARAM inside = MAKELPARAM(rc.left + 10, rc.top + 30);
    const LPARAM outside = MAKELPARAM(rc.right + 50, rc.bottom + 50);
    // On the control: outside its rectangle it goes to the frame and ends there.
    ::SendMessageW(this->Ctrl(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), outside);
    testkit::PumpPending();
    ASSERT_EQ(1u, this->frame.frame.Count(WM_MOUSEWHEEL));
    // The position is passed on unchanged, so the frame can decide by it which window should
    // scroll.
    EXPECT_EQ(outside, this->frame.frame.Last(WM_MOUSEWHEEL)->lParam);
    ::SendMessageW(this->Ctrl(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), inside);
    testkit::PumpPending();
    // Still the one message from before: inside its rectangle the control handles the wheel
    // itself.
    EXPECT_EQ(1u, this->frame.frame.Count(WM_MOUSEWHEEL));
    // On the window: outside the control it ends here.
    EXPECT_EQ(0, this->list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), outside));
    testkit::PumpPending();
    // Sent to the window instead of the control, the same outside point is not forwarded, so a
    // message cannot travel back and forth between list and frame.
    EXPECT_EQ(1u, this->frame.frame.Count(WM_MOUSEWHEEL));
}

} // namespace
