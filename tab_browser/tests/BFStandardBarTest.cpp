// The standard bar under Xvfb on a tab with the fake control: its buttons and tips, the address
// box (trimming, the 512 cap, completed navigations, typed addresses from a test key), the layout
// of the two boxes, Back and Forward, the travel-log menus, "StandardBar.xml", the search box
// (encoding, charset conversion, history of ten, site menu), the commands it passes on and the drag of
// the address out of the address box.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BFStandardBar.h"
#include "BarMenu.h"
#include "FakeFixtures.h"
#include "MessagePump.h"
#include "Patience.h"
#include "TabBrowserWnd.h"
#include "TabTestSupport.h"
#include "TempFolder.h"

using namespace tabtest;
using testkit::CFakeWebBrowser;

namespace {

// The menu the bar tracked last, and what the "user" picks in the next one.
struct MenuPick
{
    // The command the next menu call answers with; 0 means the menu was closed without a choice.
    // These members are static because the tracker is a bare function pointer that carries no
    // object.
    static UINT pick;
    static int calls;
    static std::vector<std::wstring> items;
    static std::vector<bool> checked;
    static POINT at;
    // Takes the place of the bar's menu tracker: it copies captions, check marks and position
    // while the menu exists, then returns the preset choice without showing anything, so no modal
    // menu loop waits for a user. Each call replaces the recorded items, while the call count adds
    // up.
    static UINT CALLBACK Track(HMENU hMenu, UINT, int x, int y, HWND)
    {
        ++calls;
        items.clear();
        checked.clear();
        at.x = x;
        at.y = y;
        for (int i = 0; i < ::GetMenuItemCount(hMenu); ++i) {
            WCHAR text[256] = L"";
            MENUITEMINFOW info = { sizeof info, MIIM_STRING | MIIM_FTYPE | MIIM_STATE };
            info.dwTypeData = text;
            info.cch = 256;
            ::GetMenuItemInfoW(hMenu, i, TRUE, &info);
            // A separator has no caption. Recording it as "-" keeps the indexes of the captions
            // and check marks in step with the menu positions.
            items.push_back((info.fType & MFT_SEPARATOR) ? L"-" : text);
            checked.push_back((info.fState & MFS_CHECKED) != 0);
        }
        return pick;
    }
};
UINT MenuPick::pick = 0;
int MenuPick::calls = 0;
std::vector<std::wstring> MenuPick::items;
std::vector<bool> MenuPick::checked;
POINT MenuPick::at = {};

// The address in front of the encoded query for the site at index 0, which is the one chosen when
// a bar is new.
const wchar_t kProductSearch[] = L"http://www.tolmarch.example/search?q=";

class BFStandardBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The titles matter as much as the addresses: the travel-log case compares menu captions
        // with "Page a" to "Page d".
        for (const wchar_t* page : { L"a", L"b", L"c", L"d" })
            testkit::CFakeFixtures::Register(std::wstring(L"http://std.test/") + page,
                                             std::wstring(L"<title>Page ") + page + L"</title><p>x");
        RECT rc = { 0, 40, 700, 400 };
        // The container starts at y = 40, below the bar's 34 pixels. Both are children of the
        // recorder window, so the bar's notifications have a real parent to go to.
        container.Create(recorder.m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                         (HMENU)(UINT_PTR)4098);
        ASSERT_TRUE(container.IsWindow());
        container.SetDataFolder(folder.Path().c_str());
        // The tracker is shared by the whole process, so the former one is kept here and put back
        // in TearDown.
        previousTracker = SetBarMenuTracker(MenuPick::Track);
        // The statics outlive a case, so what an earlier one left is cleared. The check marks and
        // the position need no reset, since each tracked menu overwrites them.
        MenuPick::pick = 0;
        MenuPick::calls = 0;
        MenuPick::items.clear();
        CreateBar(bar);
    }
    // Runs even when an assertion ended SetUp early, hence the checks that the windows exist. The
    // tracker goes back last, once no bar is left that could open a menu.
    void TearDown() override
    {
        if (bar.IsWindow())
            bar.DestroyWindow();
        if (container.IsWindow())
            container.DestroyWindow();
        SetBarMenuTracker(previousTracker);
    }
    // Also makes the second bar of the settings case. The assertion ends only this helper and not
    // the calling case, which goes on after a failure.
    void CreateBar(CBFStandardBar& b)
    {
        RECT rc = { 0, 0, 700, 34 };
        // CCS_NORESIZE and CCS_NOPARENTALIGN keep the tool bar from fitting itself to its parent,
        // so it has the size given here.
        b.Create(recorder.m_hWnd, rc, NULL,
                 WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NORESIZE |
                     CCS_NOPARENTALIGN,
                 0, (HMENU)(UINT_PTR)0xE802);
        ASSERT_TRUE(b.IsWindow());
    }
    // Opens a tab, selects it and waits for the page, so a case starts from a finished load. It
    // returns a value, and therefore checks with EXPECT: ASSERT works only in functions returning
    // void.
    CBrowserWnd* OpenLoaded(LPCWSTR url)
    {
        const int index = container.InsertTab((UINT)-1, url, &GUID_NULL);
        container.SelectTab(index);
        CBrowserWnd* tab = container.GetBrowser(index);
        EXPECT_TRUE(WaitLoaded(Fake(tab), url));
        return tab;
    }
    // Gives the fake behind a tab's browser. The reference taken here is released on return, so
    // the pointer is good only as long as something else, such as the tab, holds the browser.
    CFakeWebBrowser* Fake(CBrowserWnd* tab)
    {
        CComPtr<IWebBrowser2> browser;
        tab->GetWebBrowser(&browser);
        return FakeOf(browser);
    }
    // Ties the bar to a tab in two steps, first the window and then its browser. A case that calls
    // this after a load checks that the bar picks up the present state, not just later events.
    void Bind(CBrowserWnd* tab)
    {
        CComPtr<IWebBrowser2> browser;
        tab->GetWebBrowser(&browser);
        bar.SetFrame(NULL, tab);
        bar.SetBrowser(browser);
    }
    // The typed text of an extended combo box lives in an inner edit window, so cases set and read
    // it there.
    HWND Edit(WTL::CComboBoxEx& box) { return (HWND)box.SendMessage(CBEM_GETEDITCONTROL); }
    std::wstring Text(HWND hWnd)
    {
        WCHAR text[1024] = L"";
        ::GetWindowTextW(hWnd, text, 1024);
        return text;
    }
    std::wstring ItemText(HWND box, int i)
    {
        WCHAR text[1024] = L"";
        COMBOBOXEXITEMW item = {};
        item.mask = CBEIF_TEXT;
        item.iItem = i;
        item.pszText = text;
        item.cchTextMax = 1024;
        ::SendMessageW(box, CBEM_GETITEMW, 0, (LPARAM)&item);
        return text;
    }
    int Count(HWND box) { return (int)::SendMessageW(box, CB_GETCOUNT, 0, 0); }
    // Position -1 appends. The control copies the text and does not write to it, which permits
    // both the const_cast and the temporary strings that callers pass.
    void Insert(HWND box, int at, const std::wstring& text)
    {
        COMBOBOXEXITEMW item = {};
        item.mask = CBEIF_TEXT;
        item.iItem = at;
        item.pszText = const_cast<LPWSTR>(text.c_str());
        ::SendMessageW(box, CBEM_INSERTITEMW, 0, (LPARAM)&item);
    }
    // The two boxes lie over placeholder buttons of the tool bar, so the width the layout gave a
    // box is read from the button with that command.
    int PlaceWidth(int id)
    {
        TBBUTTONINFOW info = { sizeof info, TBIF_SIZE };
        bar.GetButtonInfo(id, &info);
        return info.cx;
    }
    // Calls the search directly, without the Enter notification; PressEnter covers that way in.
    void Search(const std::wstring& query)
    {
        ::SetWindowTextW(Edit(bar.GetSearchBox()), query.c_str());
        bar.OnSearch();
    }
    // Sends the notification a combo box sends when Enter ends the editing. Its own text field
    // stays empty, so the bar has to take the text from the box itself.
    void PressEnter(WTL::CComboBoxEx& box)
    {
        NMCBEENDEDITW end = {};
        end.hdr.hwndFrom = box.m_hWnd;
        end.hdr.idFrom = box.GetDlgCtrlID();
        end.hdr.code = CBEN_ENDEDITW;
        end.iWhy = CBENF_RETURN;
        bar.SendMessage(WM_NOTIFY, end.hdr.idFrom, (LPARAM)&end);
    }

    // Members are destroyed in reverse order. Being first, the hook is in place before the
    // container exists and goes after it.
    testkit::CFakeBrowserHook hook;
    testkit::TempFolder folder;
    CRecorderWindow recorder;
    CTabBrowserWnd container;
    CBFStandardBar bar;
    PFN_TRACKBARMENU previousTracker = NULL;
};

TEST_F(BFStandardBarTest, ElevenButtonsInOrderWithTheirTipsFromTheStringTable)
{
    // The order counts here: the indexes 0, 4 and 7 below, and index 10 in the layout case, refer
    // to positions in this list. 8192 and 4097 are the placeholders of the address and the search
    // box.
    const int ids[] = { 32788, 32789, 32791, 32793, 32786, 32777, 32790, 8192, 4098, 43981, 4097 };
    ASSERT_EQ(11, bar.GetButtonCount());
    for (int i = 0; i < 11; ++i) {
        TBBUTTON button = {};
        bar.GetButton(i, &button);
        EXPECT_EQ(ids[i], button.idCommand) << i;
    }
    TBBUTTON back = {}, favorite = {}, place = {};
    bar.GetButton(0, &back);
    bar.GetButton(4, &favorite);
    bar.GetButton(7, &place);
    EXPECT_TRUE(back.fsStyle & BTNS_DROPDOWN);
    EXPECT_TRUE((favorite.fsStyle & BTNS_CHECK) && (favorite.fsStyle & BTNS_DROPDOWN));
    EXPECT_TRUE(place.fsState & TBSTATE_INDETERMINATE);
    // The bar was laid out at its creation: the address box takes the room the search box leaves.
    EXPECT_GT(PlaceWidth(8192), 100);
    EXPECT_EQ(100, PlaceWidth(4097));

    // Three of the eleven buttons are left out: the two placeholders and 43981.
    struct Tip { int id; const wchar_t* text; } tips[] = {
        { 32788, L"Back" }, { 32789, L"Forward" }, { 32791, L"Stop" }, { 32793, L"Reload" },
        { 32786, L"Favorite" }, { 32777, L"History list" }, { 32790, L"Homepage" }, { 4098, L"Go" },
    };
    for (const Tip& tip : tips) {
        NMTTDISPINFOW info = {};
        info.hdr.code = TTN_GETDISPINFOW;
        info.hdr.idFrom = tip.id;
        // Asks as a tool tip does, with the button's command in idFrom. The answer is a string
        // identifier and a module, not a text pointer, so the text is loaded from that module
        // before it is compared.
        bar.SendMessage(WM_NOTIFY, 0, (LPARAM)&info);
        ASSERT_TRUE(IS_INTRESOURCE(info.lpszText)) << tip.id;
        WCHAR text[64] = L"";
        ::LoadStringW(info.hinst, (UINT)(UINT_PTR)info.lpszText, text, 64);
        EXPECT_STREQ(tip.text, text) << tip.id;
    }

    bar.SetFavoriteChecked(TRUE);
    EXPECT_TRUE(bar.IsButtonChecked(32786));
    bar.SetFavoriteChecked(FALSE);
    EXPECT_FALSE(bar.IsButtonChecked(32786));
    // Checked and enabled are bits of the same button state. Taking the check away must not take
    // the enabled bit with it.
    EXPECT_TRUE(bar.IsButtonEnabled(32786));
}

TEST_F(BFStandardBarTest, TypedAddressesAreTrimmedNavigatedOnceListedAndCappedAt512)
{
    CBrowserWnd* tab = OpenLoaded(L"http://std.test/a");
    Bind(tab);
    EXPECT_TRUE(bar.IsWindowEnabled());
    // The page was loaded before the bar was bound, so this text comes from the binding and not
    // from a navigation event.
    EXPECT_EQ(L"http://std.test/a", Text(Edit(bar.GetAddressBox())));
    HWND box = bar.GetAddressBox().m_hWnd;

    ::SetWindowTextW(Edit(bar.GetAddressBox()), L"  \thttp://std.test/b  ");
    PressEnter(bar.GetAddressBox());
    EXPECT_EQ(L"http://std.test/b", Text(Edit(bar.GetAddressBox())));
    EXPECT_TRUE(WaitLoaded(Fake(tab), L"http://std.test/b"));
    // The blank after the address ends it in the log line, so a longer address with the same
    // beginning is not counted. Elsewhere the bare method name counts navigations to any address.
    EXPECT_EQ(1u, LogCount(Fake(tab), L"IWebBrowser2.Navigate2 http://std.test/b "));
    // The completed navigation finds the typed address already listed.
    EXPECT_EQ(1, Count(box));
    EXPECT_EQ(L"http://std.test/b", ItemText(box, 0));

    // Blanks alone navigate nowhere.
    ::SetWindowTextW(Edit(bar.GetAddressBox()), L"   ");
    bar.Navigate();
    EXPECT_EQ(1, Count(box));

    // One entry is there already, so this appends the fillers 1 to 511 and brings the box to
    // exactly 512.
    for (int i = Count(box); i < 512; ++i)
        Insert(box, -1, L"http://filler.test/" + std::to_wstring(i));
    ASSERT_EQ(512, Count(box));
    ::SetWindowTextW(Edit(bar.GetAddressBox()), L"http://std.test/b");
    bar.Navigate();
    // The box is full, but the address is already listed, so nothing is inserted and nothing
    // dropped.
    EXPECT_EQ(512, Count(box));
    ::SetWindowTextW(Edit(bar.GetAddressBox()), L"http://std.test/c");
    bar.Navigate();
    EXPECT_EQ(512, Count(box));
    // The new address goes to the top and the last entry, filler 511, falls out. With "c" at 0 and
    // "b" at 1, filler n stands at n + 1, so filler 510 is now at 511.
    EXPECT_EQ(L"http://std.test/c", ItemText(box, 0));
    EXPECT_EQ(L"http://filler.test/510", ItemText(box, 511));
    EXPECT_TRUE(WaitLoaded(Fake(tab), L"http://std.test/c"));

    // Completed navigations are listed without a cap.
    CComPtr<IWebBrowser2> browser;
    tab->GetWebBrowser(&browser);
    CComVariant url(L"http://std.test/new");
    // The event is called by hand, so the address need not be a page that was loaded.
    bar.OnNavigateComplete2(browser, &url);
    EXPECT_EQ(513, Count(box));
    EXPECT_EQ(0, (int)::SendMessageW(box, CB_GETCURSEL, 0, 0));
    // Another browser's, or an address that is no text, changes nothing.
    CComPtr<IWebBrowser2> other = CFakeWebBrowser::Create();
    CComVariant url2(L"http://std.test/other");
    bar.OnNavigateComplete2(other, &url2);
    // A number where the event normally carries a string: the variant's type has to be looked at
    // before its text is used.
    CComVariant number(42L);
    bar.OnNavigateComplete2(browser, &number);
    EXPECT_EQ(513, Count(box));

    // Without a browser Enter does nothing.
    bar.SetBrowser(NULL);
    EXPECT_FALSE(bar.IsWindowEnabled());
    ::SetWindowTextW(Edit(bar.GetAddressBox()), L"http://std.test/d");
    // The log still holds the earlier navigations, so the count is compared with its value just
    // before Enter. The tab keeps its browser although the bar has let go of it.
    const size_t before = LogCount(Fake(tab), L"IWebBrowser2.Navigate2 ");
    PressEnter(bar.GetAddressBox());
    EXPECT_EQ(before, LogCount(Fake(tab), L"IWebBrowser2.Navigate2 "));
}

TEST_F(BFStandardBarTest, TypedUrlsAreReadFromTheKeyOnTheFirstDropDownOnly)
{
    // A key of the tests' own, so the typed addresses of the user running them are neither read
    // nor changed. It is deleted first in case an interrupted run left it behind.
    const wchar_t key[] = L"Software\\Tolmarch\\CorvanaTests\\TypedURLs";
    ::RegDeleteKeyW(HKEY_CURRENT_USER, key);
    HKEY hKey = NULL;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &hKey, NULL));
    const wchar_t* urls[] = { L"http://typed.test/1", L"http://typed.test/2", L"http://typed.test/3" };
    // Writes url1 and url2 here and url4 after the loop. The values are read by rising number up
    // to the first gap, so two entries are expected although three values exist.
    for (int i = 0; i < 3; ++i) {
        // url3 is missing: the list ends before it.
        if (i == 2) continue;
        const std::wstring name = L"url" + std::to_wstring(i + 1);
        ::RegSetValueExW(hKey, name.c_str(), 0, REG_SZ, (const BYTE*)urls[i], (DWORD)(wcslen(urls[i]) + 1) * 2);
    }
    ::RegSetValueExW(hKey, L"url4", 0, REG_SZ, (const BYTE*)urls[2], (DWORD)(wcslen(urls[2]) + 1) * 2);
    ::RegCloseKey(hKey);
    // Key name and read flag are static, thus common to the bars of this process. The name is put
    // back at the end so that later cases do not read the test key.
    LPCWSTR previousKey = CBFStandardBar::s_pszTypedUrlsKey;
    CBFStandardBar::s_pszTypedUrlsKey = key;
    // Makes the next drop-down count as the first, whatever ran before in this process.
    CBFStandardBar::s_typedUrlsRead = false;

    HWND box = bar.GetAddressBox().m_hWnd;
    EXPECT_EQ(0, Count(box));
    bar.SendMessage(WM_COMMAND, MAKEWPARAM(4096, CBN_DROPDOWN), (LPARAM)box);
    ASSERT_EQ(2, Count(box));
    EXPECT_EQ(L"http://typed.test/1", ItemText(box, 0));
    EXPECT_EQ(L"http://typed.test/2", ItemText(box, 1));
    // The second drop-down keeps what the box has.
    ::SendMessageW(box, CBEM_DELETEITEM, 0, 0);
    bar.SendMessage(WM_COMMAND, MAKEWPARAM(4096, CBN_DROPDOWN), (LPARAM)box);
    // One of the two entries was deleted, so a second reading of the key would show as a count
    // other than 1.
    EXPECT_EQ(1, Count(box));

    CBFStandardBar::s_pszTypedUrlsKey = previousKey;
    ::RegDeleteKeyW(HKEY_CURRENT_USER, key);
}

TEST_F(BFStandardBarTest, TheBoxesShareTheRoomWithFloorsOf100And50)
{
    // Button 10 is the last one, so its right edge is the width of the whole row. Less the two
    // boxes, that leaves what the other buttons need, and the cases below do not depend on button
    // sizes.
    RECT rcLast = {};
    bar.GetItemRect(10, &rcLast);
    const int others = rcLast.right - PlaceWidth(8192) - PlaceWidth(4097);
    // The address box gives way first, down to 100, then the search box, down to 50. With 170
    // left, the address box takes its 100 and the search box the remaining 70; with 120 or 40 both
    // stay at their floors and reach beyond the bar. The last case follows the narrow ones to show
    // that the search box returns to its chosen 100.
    struct Case { int width; int address; int search; } cases[] = {
        { others + 600, 500, 100 },
        { others + 250, 150, 100 },
        { others + 200, 100, 100 },
        { others + 170, 100, 70 },
        { others + 120, 100, 50 },
        { others + 40, 100, 50 },
        { others + 900, 800, 100 },
    };
    for (const Case& c : cases) {
        // The window itself is not resized: the layout goes by the width in the message.
        bar.SendMessage(WM_SIZE, 0, MAKELPARAM(c.width, 34));
        EXPECT_EQ(c.address, PlaceWidth(8192)) << c.width - others;
        EXPECT_EQ(c.search, PlaceWidth(4097)) << c.width - others;
        // Each box lies over its placeholder.
        RECT rcPlace = {}, rcBox = {};
        bar.GetRect(4097, &rcPlace);
        bar.GetSearchBox().GetWindowRect(&rcBox);
        // The box's rectangle comes in screen coordinates and the placeholder's in the bar's own,
        // so one is converted before they are compared.
        bar.ScreenToClient(&rcBox);
        EXPECT_EQ(rcPlace.left, rcBox.left);
        EXPECT_EQ(rcPlace.right - rcPlace.left, rcBox.right - rcBox.left);
    }
    // A chosen width below 50 is refused; a wider one takes room from the address box.
    bar.SendMessage(WM_SIZE, 0, MAKELPARAM(others + 600, 34));
    // 40 lies below the floor, so the former width of 100 stays. 50 is the smallest width
    // accepted.
    bar.SetSearchBoxWidth(40);
    EXPECT_EQ(100, bar.GetSearchBoxWidth());
    bar.SetSearchBoxWidth(50);
    bar.SendMessage(WM_SIZE, 0, MAKELPARAM(others + 600, 34));
    EXPECT_EQ(50, PlaceWidth(4097));
    EXPECT_EQ(550, PlaceWidth(8192));
    bar.SetSearchBoxWidth(220);
    // Read without another WM_SIZE: setting the width lays out the boxes at once.
    EXPECT_EQ(220, PlaceWidth(4097));
    EXPECT_EQ(220, bar.GetSearchBoxWidth());
}

TEST_F(BFStandardBarTest, BackAndForwardFollowTheTabAndItsEvents)
{
    // The second page is loaded before the bar is bound, so the first three checks test the state
    // found at binding. The trip back afterwards tests the state brought by events.
    CBrowserWnd* tab = OpenLoaded(L"http://std.test/a");
    CFakeWebBrowser* fake = Fake(tab);
    fake->Navigate(CComBSTR(L"http://std.test/b"), NULL, NULL, NULL, NULL);
    ASSERT_TRUE(WaitLoaded(fake, L"http://std.test/b"));
    Bind(tab);
    EXPECT_TRUE(bar.GetState(32788) & TBSTATE_ENABLED);
    EXPECT_FALSE(bar.GetState(32788) & TBSTATE_INDETERMINATE);
    // A direction with nowhere to go is marked by the indeterminate state, so that bit is checked
    // for both buttons.
    EXPECT_TRUE(bar.GetState(32789) & TBSTATE_INDETERMINATE);

    fake->GoBack();
    ASSERT_TRUE(WaitLoaded(fake, L"http://std.test/a"));
    EXPECT_TRUE(bar.GetState(32788) & TBSTATE_INDETERMINATE);
    EXPECT_FALSE(bar.GetState(32789) & TBSTATE_INDETERMINATE);
    // The address box follows the trip.
    EXPECT_EQ(L"http://std.test/a", Text(Edit(bar.GetAddressBox())));
}

TEST_F(BFStandardBarTest, TheTravelLogMenuListsNearestEntriesFirstAndTravelsToTheChoice)
{
    CBrowserWnd* tab = OpenLoaded(L"http://std.test/a");
    CFakeWebBrowser* fake = Fake(tab);
    Bind(tab);
    // Sends the drop-down notification in its reflected form, the way a parent hands a control's
    // own notification back to it.
    auto dropDown = [&](int id) {
        NMTOOLBARW drop = {};
        drop.hdr.hwndFrom = bar.m_hWnd;
        drop.hdr.code = TBN_DROPDOWN;
        drop.iItem = id;
        return bar.SendMessage(OCM_NOTIFY, 0, (LPARAM)&drop);
    };
    // Nothing behind the first page: no menu.
    dropDown(32788);
    EXPECT_EQ(0, MenuPick::calls);

    for (const wchar_t* url : { L"http://std.test/b", L"http://std.test/c", L"http://std.test/d" }) {
        fake->Navigate(CComBSTR(url), NULL, NULL, NULL, NULL);
        ASSERT_TRUE(WaitLoaded(fake, url));
    }
    // Closing the menu without a choice must not travel. The next menu depends on that: it still
    // has to start from page d.
    MenuPick::pick = 0;
    dropDown(32788);
    ASSERT_EQ(1, MenuPick::calls);
    // The tab stands on page d, and the menu goes backwards from the nearest entry.
    EXPECT_EQ((std::vector<std::wstring>{ L"Page c", L"Page b", L"Page a" }), MenuPick::items);
    RECT rcBack = {};
    bar.GetRect(32788, &rcBack);
    // The menu position is in screen coordinates, so the button's rectangle is mapped there; the
    // menu opens at its lower left corner.
    bar.MapWindowPoints(NULL, (POINT*)&rcBack, 2);
    EXPECT_EQ(rcBack.left, MenuPick::at.x);
    EXPECT_EQ(rcBack.bottom, MenuPick::at.y);

    // The commands count from 1 in menu order, so 2 is the second caption, "Page b", two steps
    // back from d.
    MenuPick::pick = 2;
    dropDown(32788);
    ASSERT_TRUE(WaitLoaded(fake, L"http://std.test/b"));

    MenuPick::pick = 0;
    dropDown(32789);
    // From page b the forward menu lists c and then d, again the nearest first, and choice 2 leads
    // to d.
    EXPECT_EQ((std::vector<std::wstring>{ L"Page c", L"Page d" }), MenuPick::items);
    MenuPick::pick = 2;
    dropDown(32789);
    EXPECT_TRUE(WaitLoaded(fake, L"http://std.test/d"));
}

TEST_F(BFStandardBarTest, SettingsRoundTripThroughStandardBarXml)
{
    const std::wstring path = folder.Path() + L"\\StandardBar.xml";
    // A missing path is told apart from a file that cannot be loaded, and none of the three
    // failures changes the chosen site.
    EXPECT_EQ(E_INVALIDARG, bar.LoadSettings(L""));
    EXPECT_EQ(E_INVALIDARG, bar.LoadSettings(NULL));
    EXPECT_EQ(E_FAIL, bar.LoadSettings((folder.Path() + L"\\missing.xml").c_str()));
    EXPECT_EQ(0, bar.GetSearchSiteIndex());

    bar.SetSearchSite(1);
    HWND search = bar.GetSearchBox().m_hWnd;
    // The entries are appended, so their order in the box is the order expected in the file and
    // after loading. The second tests text outside ASCII, the third a long entry.
    Insert(search, -1, L"newest");
    Insert(search, -1, L"日本語 query");
    Insert(search, -1, std::wstring(300, L'x'));
    ASSERT_EQ(S_OK, bar.SaveSettings(path.c_str()));

    // A fresh bar starts with site 0 and an empty history, so what it shows after loading can only
    // come from the file.
    CBFStandardBar second;
    CreateBar(second);
    ASSERT_EQ(S_OK, second.LoadSettings(path.c_str()));
    EXPECT_EQ(1, second.GetSearchSiteIndex());
    HWND loaded = second.GetSearchBox().m_hWnd;
    ASSERT_EQ(3, Count(loaded));
    EXPECT_EQ(L"newest", ItemText(loaded, 0));
    EXPECT_EQ(L"日本語 query", ItemText(loaded, 1));
    EXPECT_EQ(std::wstring(300, L'x'), ItemText(loaded, 2));
    // Loading has to change the picture in the search box along with the index.
    EXPECT_EQ(second.GetSearchSites()[1].GetIcon(), second.GetSearchBox().GetIcon());
    second.DestroyWindow();

    // The written form.
    std::string xml;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, xml));
    EXPECT_NE(std::string::npos, xml.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    const size_t param = xml.find("<param name=\"search\" value=\"1\"/>");
    // The escaped bytes are the three Japanese characters in UTF-8, three bytes each.
    const size_t entries = xml.find("<search><entry>newest</entry><entry>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E query</entry>");
    EXPECT_NE(std::string::npos, param) << xml;
    EXPECT_NE(std::string::npos, entries) << xml;
    EXPECT_LT(param, entries);
}

TEST_F(BFStandardBarTest, ParamsWithoutTextOrWithAnUnlistedSiteAreSkipped)
{
    // The sites have the indexes 0 and 1, so 2 and -1 lie just outside, and 99999999999 does not
    // fit in 32 bits. The name is compared with regard to case. In the last row an incomplete
    // param does not keep the next one from being read.
    struct Case { const char* xml; int site; } cases[] = {
        { "<standardbar><param name=\"search\"/></standardbar>", 0 },
        { "<standardbar><param value=\"1\"/></standardbar>", 0 },
        { "<standardbar><param name=\"other\" value=\"1\"/></standardbar>", 0 },
        { "<standardbar><param name=\"Search\" value=\"1\"/></standardbar>", 0 },
        { "<standardbar><param name=\"search\" value=\"2\"/></standardbar>", 0 },
        { "<standardbar><param name=\"search\" value=\"-1\"/></standardbar>", 0 },
        { "<standardbar><param name=\"search\" value=\"99999999999\"/></standardbar>", 0 },
        { "<standardbar><param name=\"search\"/><param name=\"search\" value=\"1\"/></standardbar>", 1 },
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::wstring name = L"case" + std::to_wstring(n++) + L".xml";
        ASSERT_TRUE(folder.WriteFile(name, c.xml));
        const std::wstring path = folder / name;
        bar.SetSearchSite(0);
        // A skipped param is no error and the load still succeeds; only XML that cannot be parsed,
        // as in the last check, fails.
        EXPECT_EQ(S_OK, bar.LoadSettings(path.c_str())) << c.xml;
        EXPECT_EQ(c.site, bar.GetSearchSiteIndex()) << c.xml;
    }
    ASSERT_TRUE(folder.WriteFile(L"broken.xml", "<standardbar><param"));
    const std::wstring broken = folder / L"broken.xml";
    EXPECT_EQ(E_FAIL, bar.LoadSettings(broken.c_str()));
}

TEST_F(BFStandardBarTest, UrlEncodeQueryKeepsLettersDigitsAndFourMarks)
{
    // The inputs sit at the edges of the kept ranges: "/" and ":" surround the digits, "[" follows
    // Z, and "`" and "{" surround the small letters. "@", just before A, is kept. The bytes from
    // 0x80 up must be taken as unsigned, and a zero byte ends the query although the length given
    // is 5.
    struct Case { std::string in; const char* out; } cases[] = {
        { "a b=c", "a+b%3Dc" },
        { "@AZ[az`{", "@AZ%5Baz%60%7B" },
        { "*-._", "*-._" },
        { "09/:?&%+", "09%2F%3A%3F%26%25%2B" },
        { "\xE6\x97\xA5", "%E6%97%A5" },
        { "\x80\xFF\x7F\x01", "%80%FF%7F%01" },
        { std::string("ab\0cd", 5), "ab" },
        { "", "" },
    };
    for (const Case& c : cases) {
        CStringA out;
        UrlEncodeQuery((const BYTE*)c.in.data(), c.in.size(), out);
        EXPECT_STREQ(c.out, out.GetString()) << c.in;
    }
    // A null query leaves an empty result instead of the old text, even with a length of 3.
    CStringA out("old");
    UrlEncodeQuery(NULL, 3, out);
    EXPECT_STREQ("", out.GetString());
}

TEST_F(BFStandardBarTest, ASearchNavigatesTheTabToTheEncodedQueryAndKeepsTenQueries)
{
    CBrowserWnd* tab = OpenLoaded(L"http://std.test/a");
    CFakeWebBrowser* fake = Fake(tab);
    Bind(tab);
    // The pages exist, so that no load goes out to the network.
    auto page = [](const std::wstring& url) { testkit::CFakeFixtures::Register(url, L"<title>r</title>"); return url; };
    const std::wstring plain = page(kProductSearch + std::wstring(L"a+b%3Dc"));
    const std::wstring japanese = page(kProductSearch + std::wstring(L"%E6%97%A5%E6%9C%AC"));
    for (int i = 0; i < 12; ++i)
        page(kProductSearch + std::wstring(L"q") + std::to_wstring(i));

    ::SetWindowTextW(Edit(bar.GetSearchBox()), L"a b=c");
    PressEnter(bar.GetSearchBox());
    EXPECT_EQ(1u, LogCount(fake, L"IWebBrowser2.Navigate2 " + plain + L" "));
    Search(L"日本");
    EXPECT_EQ(1u, LogCount(fake, L"IWebBrowser2.Navigate2 " + japanese + L" "));
    // The search ran in the tab that was already there and opened no new one.
    EXPECT_EQ(1, container.GetTabCount());

    HWND box = bar.GetSearchBox().m_hWnd;
    EXPECT_EQ(L"日本", ItemText(box, 0));
    EXPECT_EQ(L"a b=c", ItemText(box, 1));
    // With the two queries before, this makes twelve. The history keeps ten, so the first two drop
    // out and q0 is the last entry.
    for (int i = 0; i < 10; ++i)
        Search(L"q" + std::to_wstring(i));
    ASSERT_EQ(10, Count(box));
    EXPECT_EQ(L"q9", ItemText(box, 0));
    EXPECT_EQ(L"q0", ItemText(box, 9));
    // A repeated query is searched again but stays where it is.
    Search(L"q3");
    EXPECT_EQ(2u, LogCount(fake, L"IWebBrowser2.Navigate2 " + std::wstring(kProductSearch) + L"q3 "));
    EXPECT_EQ(10, Count(box));
    EXPECT_EQ(L"q9", ItemText(box, 0));
    // q9 is at 0 and each older query one place further down, so q3 stays at 9 - 3 = 6.
    EXPECT_EQ(L"q3", ItemText(box, 6));
    // An empty box searches nothing.
    const size_t before = LogCount(fake, L"IWebBrowser2.Navigate2 ");
    Search(L"");
    EXPECT_EQ(before, LogCount(fake, L"IWebBrowser2.Navigate2 "));
    // Waits for the last navigation started above, so that no load is still under way when the
    // windows are destroyed.
    EXPECT_TRUE(WaitLoaded(fake, kProductSearch + std::wstring(L"q3")));
}

TEST_F(BFStandardBarTest, TheSiteMenuOpensFromTheIconCellAndClearsTheHistory)
{
    CFindComboBoxCtrl& box = bar.GetSearchBox();
    Insert(box.m_hWnd, -1, L"one");
    Insert(box.m_hWnd, -1, L"two");
    // The cell with the site's icon belongs to the inner combo box, so the mouse messages go there
    // and not to the outer control.
    const HWND inner = box.GetInnerComboBox();
    ASSERT_NE((HWND)NULL, inner);

    // The site commands are the index plus 1, so 2 chooses the site at index 1.
    MenuPick::pick = 2;
    ::SendMessageW(inner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    ::SendMessageW(inner, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    ASSERT_EQ(1, MenuPick::calls);
    EXPECT_EQ((std::vector<std::wstring>{ L"Google(ja)", L"Yahoo! Japan", L"-", L"Searchi history all clear" }),
              MenuPick::items);
    // The marks were recorded before the choice took effect, so the check mark is still on the
    // first site.
    EXPECT_EQ((std::vector<bool>{ true, false, false, false }), MenuPick::checked);
    RECT rcBox = {};
    box.GetClientRect(&rcBox);
    POINT corner = { rcBox.left, rcBox.bottom };
    box.ClientToScreen(&corner);
    EXPECT_EQ(corner.x, MenuPick::at.x);
    EXPECT_EQ(corner.y, MenuPick::at.y);
    EXPECT_EQ(1, bar.GetSearchSiteIndex());
    EXPECT_EQ(bar.GetSearchSites()[1].GetIcon(), box.GetIcon());

    // Outside the cell a click is the box's own.
    RECT rcInner = {};
    ::GetClientRect(inner, &rcInner);
    ::SendMessageW(inner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rcInner.right / 2 + 10, 10));
    ::SendMessageW(inner, WM_LBUTTONUP, 0, MAKELPARAM(rcInner.right / 2 + 10, 10));
    EXPECT_EQ(1, MenuPick::calls);

    // Only the press is sent here, and the menu opens on it. The full click above counted one menu
    // as well, so the release opens none.
    MenuPick::pick = 0;
    ::SendMessageW(inner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    EXPECT_EQ(2, MenuPick::calls);
    EXPECT_EQ(1, bar.GetSearchSiteIndex());
    EXPECT_EQ(2, Count(box.m_hWnd));

    // 10000 is the command of the last item, which empties the history.
    MenuPick::pick = 10000;
    ::SendMessageW(inner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(24, 18));
    EXPECT_EQ(3, MenuPick::calls);
    EXPECT_EQ(0, Count(box.m_hWnd));
    const std::wstring path = folder.Path() + L"\\StandardBar.xml";
    ASSERT_EQ(S_OK, bar.SaveSettings(path.c_str()));
    std::string xml;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, xml));
    // An emptied history is written as an empty element, so the old queries do not come back with
    // the next load.
    EXPECT_NE(std::string::npos, xml.find("<search/>")) << xml;
}

TEST_F(BFStandardBarTest, UnhandledButtonsGoToThePageWindowAndTheAddressBoxTakesTheFocus)
{
    CBrowserWnd* tab = OpenLoaded(L"http://std.test/a");
    Bind(tab);
    CFakeWebBrowser* fake = Fake(tab);
    // Loading may already have sent commands to the page window, so the count is compared with
    // this value.
    const size_t before = std::count(fake->ServerMessages().begin(), fake->ServerMessages().end(), (UINT)WM_COMMAND);
    bar.SendMessage(OCM_COMMAND, MAKEWPARAM(32791, 0), 0);
    EXPECT_EQ(before + 1, (size_t)std::count(fake->ServerMessages().begin(), fake->ServerMessages().end(), (UINT)WM_COMMAND));

    recorder.SetActiveWindow();
    // The focus is put on the page first, so that finding it in the address box later proves that
    // the command moved it.
    tab->SetFocus();
    ::SetWindowTextW(Edit(bar.GetAddressBox()), L"http://std.test/a");
    bar.SendMessage(WM_COMMAND, MAKEWPARAM(32814, 1), 0);
    EXPECT_TRUE(testkit::PumpUntil([&] { return ::GetFocus() == Edit(bar.GetAddressBox()); }, 5000));
    // Start values that cannot pass by themselves. The address has 17 characters, so 0 to 17 means
    // the whole text is selected, ready to be typed over.
    DWORD start = 1, end = 0;
    ::SendMessageW(Edit(bar.GetAddressBox()), EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
    EXPECT_EQ(0u, start);
    EXPECT_EQ(17u, end);
}

TEST_F(BFStandardBarTest, TheAddressEditIsTintedWhileThePageIsSecure)
{
    // The device context only gives the message something to carry; the answer is judged by its
    // brush.
    HDC hdc = ::GetDC(bar.m_hWnd);
    HWND box = bar.GetAddressBox().m_hWnd;
    bar.OnSetSecureLockIcon(2);
    // The system keeps one brush for each system colour and returns the same handle each time, so
    // handles can be compared.
    EXPECT_EQ((LRESULT)::GetSysColorBrush(COLOR_INFOBK),
              ::SendMessageW(box, WM_CTLCOLOREDIT, (WPARAM)hdc, (LPARAM)Edit(bar.GetAddressBox())));
    bar.OnSetSecureLockIcon(0);
    EXPECT_NE((LRESULT)::GetSysColorBrush(COLOR_INFOBK),
              ::SendMessageW(box, WM_CTLCOLOREDIT, (WPARAM)hdc, (LPARAM)Edit(bar.GetAddressBox())));
    ::ReleaseDC(bar.m_hWnd, hdc);
}

// The left button as the user presses and releases it.
void InjectButton(DWORD flags)
{
    // This is real input for the whole desktop: the button stays down for other windows too until
    // a release is injected.
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    ::SendInput(1, &input, sizeof input);
}

// A window that takes drops: it keeps the text of every data object that enters it or is dropped,
// and lets the button go once a drag has entered.
class CRecordingDropTarget : public IDropTarget
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (ppv == NULL)
            return E_POINTER;
        *ppv = NULL;
        if (riid != IID_IUnknown && riid != IID_IDropTarget)
            return E_NOINTERFACE;
        *ppv = static_cast<IDropTarget*>(this);
        return S_OK;
    }
    // The counts are constants because the object lives on the stack of the case. It has to stay
    // alive until its window is taken off the drop registration.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(DragEnter)(IDataObject* data, DWORD, POINTL, DWORD* effect) override
    {
        entered.push_back(TextOf(data));
        // The effect is an input and an output: what the source offers has to be read before the
        // answer overwrites it.
        offered = *effect;
        *effect = DROPEFFECT_COPY;
        // With the button up, the drag loop ends in a drop on this window.
        InjectButton(MOUSEEVENTF_LEFTUP);
        return S_OK;
    }
    STDMETHOD(DragOver)(DWORD, POINTL, DWORD* effect) override
    {
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    STDMETHOD(DragLeave)() override { return S_OK; }
    STDMETHOD(Drop)(IDataObject* data, DWORD, POINTL, DWORD* effect) override
    {
        dropped.push_back(TextOf(data));
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    static std::wstring TextOf(IDataObject* data)
    {
        FORMATETC format = { CF_UNICODETEXT, NULL, DVASPECT_CONTENT, -1, TYMED_HGLOBAL };
        STGMEDIUM medium = {};
        // The marker tells missing text apart from empty text when a case compares the result.
        if (data == NULL || FAILED(data->GetData(&format, &medium)))
            return L"(none)";
        // The text is copied out before the memory is unlocked and released.
        std::wstring text = (const wchar_t*)::GlobalLock(medium.hGlobal);
        ::GlobalUnlock(medium.hGlobal);
        ::ReleaseStgMedium(&medium);
        return text;
    }
    std::vector<std::wstring> entered, dropped;
    DWORD offered = 0;
};

TEST_F(BFStandardBarTest, TheAddressIsDraggedOutOfTheAddressBoxAsTextForCopyOrLink)
{
    // Both registering a drop target and running a drag need OLE initialised on this thread; the
    // matching call comes after the target window is gone.
    ASSERT_TRUE(SUCCEEDED(::OleInitialize(NULL)));
    // A plain window (a static control would let the point through to the window behind it).
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(NULL);
    wc.lpszClassName = L"StandardBarDropTarget";
    ::RegisterClassW(&wc);
    // The window covers 100 to 300 across and 300 to 400 down, so the cursor at (200, 350) is in
    // its middle. Being topmost keeps other windows from lying over that point.
    CWindow target(::CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"drop here", WS_POPUP | WS_VISIBLE, 100, 300,
                                     200, 100, NULL, NULL, wc.hInstance, NULL));
    ASSERT_TRUE(target.IsWindow());
    CRecordingDropTarget sink;
    // This result and the later ones are only stored, and asserted after the cleanup. An assertion
    // in between would leave the case with the button held down, the target registered and the
    // watch thread not joined.
    const HRESULT registered = ::RegisterDragDrop(target, &sink);
    ::SetCursorPos(200, 350);
    const bool placed = testkit::PumpUntil([] {
        POINT pt = {};
        ::GetCursorPos(&pt);
        return pt.x == 200 && pt.y == 350;
    });
    // The user holds the button over the target while the box reports the drag; should the drag
    // not reach the target, a watch lets the button go, so that the drag always ends.
    InjectButton(MOUSEEVENTF_LEFTDOWN);
    const bool pressed = testkit::PumpUntil([] { return (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; });
    HANDLE stop = ::CreateEventW(NULL, TRUE, FALSE, NULL);
    // A second thread is needed because the message that starts the drag does not return before
    // the drag ends. The thread releases the button after each wait that runs out, until the event
    // is set.
    std::thread watch([stop] {
        while (::WaitForSingleObject(stop, testkit::Patient(5000)) == WAIT_TIMEOUT) {
            InjectButton(MOUSEEVENTF_LEFTUP);
        }
    });
    NMCBEDRAGBEGINW drag = {};
    drag.hdr.hwndFrom = bar.GetAddressBox().m_hWnd;
    drag.hdr.idFrom = 4096;
    drag.hdr.code = CBEN_DRAGBEGINW;
    // -1 stands for the edit field, as opposed to an entry of the list.
    drag.iItemid = -1;
    ::lstrcpynW(drag.szText, L"http://std.test/dragged", _countof(drag.szText));
    bar.SendMessage(WM_NOTIFY, 4096, (LPARAM)&drag);
    ::SetEvent(stop);
    // The thread waits on the event, so it has to be finished before the handle is closed.
    watch.join();
    ::CloseHandle(stop);
    // Covers a drag that never started, in which case nothing else has let the button go.
    InjectButton(MOUSEEVENTF_LEFTUP);
    // The button is up before the next case.
    const bool released = testkit::PumpUntil([] { return (::GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0; });
    ::RevokeDragDrop(target);
    target.DestroyWindow();
    ::OleUninitialize();

    ASSERT_EQ(S_OK, registered);
    ASSERT_TRUE(placed);
    ASSERT_TRUE(pressed);
    ASSERT_TRUE(released);
    ASSERT_EQ(1u, sink.entered.size());
    EXPECT_EQ(L"http://std.test/dragged", sink.entered[0]);
    // Copy and link are offered but not move, so a target cannot ask for the address to be taken
    // out of the box.
    EXPECT_EQ((DWORD)(DROPEFFECT_COPY | DROPEFFECT_LINK), sink.offered);
    ASSERT_EQ(1u, sink.dropped.size());
    EXPECT_EQ(L"http://std.test/dragged", sink.dropped[0]);
}

} // namespace
