// Control wrappers against the real common controls: each sends what the control understands and
// reads back what the control keeps.
#include <atlbase.h>
#include <atlwin.h>
#include <atlctrls.h>
#include <atluser.h>

#include <gtest/gtest.h>

#include <string>

#include "WinTestResources.h"

using namespace ATL;
using namespace WTL;

namespace {

// Creates real controls, sends them values through the wrappers and reads the values back, so both
// directions are checked together. The control tests share a fixture that makes an invisible host
// window for each test; destroying the host also destroys the child controls, which is why most
// tests leave theirs alone. Image lists are not windows, so the tests destroy them explicitly or
// use a managed wrapper. The image list, menu and icon tests need no host and check mainly who
// owns a handle: managed wrappers destroy it at the end of their scope, plain ones do not.
class ControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_host.Create(L"STATIC", NULL, CRect(0, 0, 400, 300), L"host", WS_POPUP), (HWND)NULL);
    }
    void TearDown() override { m_host.DestroyWindow(); }
    CWindow m_host;
};

// Takes over the string: it copies the text and frees the BSTR, so the caller must not use the
// pointer again. NULL gives empty text.
std::wstring BstrText(BSTR bstr)
{
    std::wstring s = bstr != NULL ? bstr : L"";
    ::SysFreeString(bstr);
    return s;
}

TEST_F(ControlTest, ListViewColumnsItemsSubItemsDataAndCheckBoxes)
{
    CListViewCtrl list;
    ASSERT_NE(list.Create(m_host, CRect(0, 0, 380, 200), NULL, WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS),
              (HWND)NULL);
    list.SetExtendedListViewStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    // Other style bits are masked out, so only the two that were set are compared.
    EXPECT_EQ(list.GetExtendedListViewStyle() & (LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT),
              (DWORD)(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT));

    const struct
    {
        const wchar_t* heading;
        int width;
        int format;
    } columns[] = { { L"Name", 90, LVCFMT_LEFT }, { L"Description", 180, LVCFMT_LEFT },
                    { L"Version", 60, LVCFMT_LEFT }, { L"Boot", 60, LVCFMT_RIGHT } };
    // InsertColumn returns the index of the new column, which equals the requested position when
    // columns are added in order.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list.InsertColumn(i, columns[i].heading, columns[i].format, columns[i].width), i);
    EXPECT_EQ((int)::SendMessage(list.GetHeader(), HDM_GETITEMCOUNT, 0, 0), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.GetColumnWidth(i), columns[i].width);
        WCHAR sz[32] = L"";
        LVCOLUMN col = {};
        col.mask = LVCF_TEXT | LVCF_FMT;
        col.pszText = sz;
        col.cchTextMax = 32;
        ASSERT_TRUE(list.GetColumn(i, &col));
        EXPECT_STREQ(sz, columns[i].heading);
        // The control may report further format bits, so only the alignment is compared.
        EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, columns[i].format);
    }

    EXPECT_EQ(list.InsertItem(0, L"first"), 0);
    EXPECT_EQ(list.InsertItem(1, L"second"), 1);
    EXPECT_EQ(list.InsertItem(0, L"before"), 0) << "inserting at 0 moves the others down";
    EXPECT_EQ(list.GetItemCount(), 3);
    // The rows are now before, first, second; row 1 is "first" and row 2 is "second".
    EXPECT_TRUE(list.SetItemText(1, 1, L"a description"));
    EXPECT_TRUE(list.SetItemText(1, 3, L"12ms"));
    EXPECT_TRUE(list.SetItemData(2, 0xBEEF));

    WCHAR sz[64] = L"";
    EXPECT_EQ(list.GetItemText(1, 0, sz, 64), 5);
    EXPECT_STREQ(sz, L"first");
    BSTR bstr = NULL;
    ASSERT_TRUE(list.GetItemText(1, 1, bstr));
    EXPECT_EQ(BstrText(bstr), L"a description");
    // Reset because BstrText has already freed the string this variable pointed to.
    bstr = NULL;
    ASSERT_TRUE(list.GetItemText(1, 2, bstr));
    // A sub-item that was never set reads as empty text, and the call still succeeds.
    EXPECT_EQ(BstrText(bstr), L"");
    EXPECT_EQ(list.GetItemData(2), (DWORD_PTR)0xBEEF);
    // The second argument allows a partial match, so "sec" finds "second".
    EXPECT_EQ(list.FindItem(L"sec", true), 2);

    // A text longer than the first buffer still comes back whole.
    std::wstring longText(700, L'x');
    EXPECT_TRUE(list.SetItemText(0, 1, longText.c_str()));
    bstr = NULL;
    ASSERT_TRUE(list.GetItemText(0, 1, bstr));
    EXPECT_EQ(BstrText(bstr).size(), longText.size());
    CString strText;
    EXPECT_EQ(list.GetItemText(0, 1, strText), (int)longText.size());
    EXPECT_EQ(std::wstring(strText), longText);
    // The same CString held 700 characters a moment ago; the shorter text must replace them
    // completely, leaving 13.
    EXPECT_EQ(list.GetItemText(1, 1, strText), 13);
    EXPECT_EQ(strText, L"a description");

    EXPECT_TRUE(list.SetCheckState(1, TRUE));
    EXPECT_TRUE(list.GetCheckState(1));
    EXPECT_FALSE(list.GetCheckState(0));
    EXPECT_TRUE(list.SetCheckState(1, FALSE));
    EXPECT_FALSE(list.GetCheckState(1));

    EXPECT_TRUE(list.SelectItem(2));
    EXPECT_EQ(list.GetSelectedIndex(), 2);
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    EXPECT_TRUE(list.DeleteItem(0));
    EXPECT_EQ(list.GetItemCount(), 2);
    // The data belongs to the item, not the position: deleting row 0 moves "second" from 2 to 1
    // and its value goes along.
    EXPECT_EQ(list.GetItemData(1), (DWORD_PTR)0xBEEF);
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(ControlTest, TabControlItemsDataSelectionAndDisplayArea)
{
    CTabCtrl tab;
    ASSERT_NE(tab.Create(m_host, CRect(0, 0, 380, 280), NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0xA000),
              (HWND)NULL);
    EXPECT_EQ(tab.GetDlgCtrlID(), 0xA000);
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4));
    // The image list copies the picture, and icons from LoadIcon with a NULL instance are shared,
    // so they are not destroyed here.
    images.AddIcon(::LoadIcon(NULL, IDI_APPLICATION));
    images.AddIcon(::LoadIcon(NULL, IDI_INFORMATION));
    // SetImageList returns the previous list, and a new control has none.
    EXPECT_EQ(tab.SetImageList(images).m_hImageList, (HIMAGELIST)NULL);
    EXPECT_EQ(tab.GetImageList().m_hImageList, images.m_hImageList);

    EXPECT_EQ(tab.AddItem(TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM, L"One", 0, 111), 0);
    EXPECT_EQ(tab.AddItem(TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM, L"Two", 1, 222), 1);
    EXPECT_EQ(tab.InsertItem(0, L"Zero"), 0);
    EXPECT_EQ(tab.GetItemCount(), 3);

    TCITEM item = {};
    WCHAR sz[32] = L"";
    // The mask selects which members the control fills in; the text also needs a buffer and its
    // size.
    item.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM;
    item.pszText = sz;
    item.cchTextMax = 32;
    // "Two" was added at 1 and sits at 2 since "Zero" was inserted in front; its image and data
    // must have moved with it.
    ASSERT_TRUE(tab.GetItem(2, &item));
    EXPECT_STREQ(sz, L"Two");
    EXPECT_EQ(item.iImage, 1);
    EXPECT_EQ(item.lParam, 222);

    EXPECT_EQ(tab.GetCurSel(), 1) << "the first tab, moved along by the insertion before it";
    EXPECT_EQ(tab.SetCurSel(2), 1) << "returns the previous selection";
    EXPECT_EQ(tab.GetCurSel(), 2);
    EXPECT_EQ(tab.SetCurSel(7), -1) << "an index past the end selects nothing new";

    CRect rcWindow(0, 0, 380, 280), rcDisplay(rcWindow);
    // FALSE turns a window rectangle into the display area, and TRUE further down does the
    // reverse, so the round trip must give the first rectangle again.
    tab.AdjustRect(FALSE, &rcDisplay);
    EXPECT_GT(rcDisplay.top, rcWindow.top) << "the tab row is taken off the top";
    EXPECT_TRUE(rcWindow.PtInRect(rcDisplay.TopLeft()));
    CRect rcBack(rcDisplay);
    tab.AdjustRect(TRUE, &rcBack);
    EXPECT_EQ(rcBack, rcWindow);

    EXPECT_TRUE(tab.DeleteItem(0));
    EXPECT_EQ(tab.GetItemCount(), 2);
    EXPECT_TRUE(tab.DeleteAllItems());
    EXPECT_EQ(tab.GetItemCount(), 0);
    // The control does not own the list, so it is detached before the list is destroyed.
    tab.SetImageList(NULL);
    images.Destroy();
}

TEST_F(ControlTest, HotKeyControlKeepsKeyAndModifiers)
{
    CHotKeyCtrl hotKey;
    ASSERT_NE(hotKey.Create(m_host, CRect(0, 0, 150, 24), NULL, WS_CHILD | WS_VISIBLE), (HWND)NULL);
    const struct
    {
        WORD vk;
        WORD mods;
    } cases[] = { { VK_F2, HOTKEYF_CONTROL | HOTKEYF_ALT }, { 'C', HOTKEYF_SHIFT }, { 0, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vk);
        hotKey.SetHotKey(c.vk, c.mods);
        // Start values that no row uses, so an output that GetHotKey fails to write shows up even
        // in the row of zeros.
        WORD vk = 0xFFFF, mods = 0xFFFF;
        hotKey.GetHotKey(vk, mods);
        EXPECT_EQ(vk, c.vk);
        EXPECT_EQ(mods, c.mods);
        // The key is in the low byte and the modifiers are in the high byte: VK_F2 is 0x71, Ctrl
        // with Alt is 6, together 0x0671.
        EXPECT_EQ(hotKey.GetHotKey(), (DWORD)MAKEWORD(c.vk, c.mods));
    }
}

TEST_F(ControlTest, ExtendedComboBoxItemsWithImagesAndData)
{
    CComboBoxEx combo;
    ASSERT_NE(combo.Create(m_host, CRect(0, 0, 200, 200), NULL, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 203),
              (HWND)NULL);
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 16, 4));
    images.AddIcon(::LoadIcon(NULL, IDI_APPLICATION));
    combo.SetImageList(images);
    EXPECT_EQ(combo.GetImageList().m_hImageList, images.m_hImageList);

    EXPECT_EQ(combo.AddItem(L"English", 0, 0, 0, 10), 0);
    EXPECT_EQ(combo.AddItem(L"Deutsch", 0, 0, 0, 20), 1);
    // Inserting at 1 moves "Deutsch" to 2, which is why item 2 below returns its value 20.
    EXPECT_EQ(combo.InsertItem(1, L"Français", 0, 0, 0, 30), 1);
    EXPECT_EQ(combo.GetCount(), 3);

    WCHAR sz[32] = L"";
    ASSERT_TRUE(combo.GetItemText(1, sz, 32));
    EXPECT_STREQ(sz, L"Français");
    COMBOBOXEXITEM item = {};
    item.mask = CBEIF_LPARAM | CBEIF_IMAGE;
    item.iItem = 2;
    ASSERT_TRUE(combo.GetItem(&item));
    EXPECT_EQ(item.lParam, 20);
    EXPECT_EQ(item.iImage, 0);

    EXPECT_EQ(combo.SetCurSel(2), 2);
    EXPECT_EQ(combo.GetCurSel(), 2);
    EXPECT_EQ(combo.DeleteItem(0), 2) << "returns the items left";
    EXPECT_EQ(combo.GetCount(), 2);
    EXPECT_NE(combo.GetComboCtrl().m_hWnd, (HWND)NULL);
    // The control goes first because it still refers to the image list.
    combo.DestroyWindow();
    images.Destroy();
}

TEST_F(ControlTest, ComboBoxStringsSearchAndItemData)
{
    CComboBox combo;
    ASSERT_NE(combo.Create(m_host, CRect(0, 0, 200, 200), NULL, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST), (HWND)NULL);
    // The style has no CBS_SORT, so strings stay where they are put: after the insertion the order
    // is zero, alpha, beta.
    EXPECT_EQ(combo.AddString(L"alpha"), 0);
    EXPECT_EQ(combo.AddString(L"beta"), 1);
    EXPECT_EQ(combo.InsertString(0, L"zero"), 0);
    EXPECT_NE(combo.SetItemData(2, 42), CB_ERR);
    EXPECT_EQ(combo.GetItemData(2), (DWORD_PTR)42);
    // A start of -1 searches the list from its beginning.
    EXPECT_EQ(combo.FindStringExact(-1, L"BETA"), 2) << "case does not count";
    // FindStringExact needs the whole text, so "bet" fails here, while FindString accepts the
    // prefix "al" below.
    EXPECT_EQ(combo.FindStringExact(-1, L"bet"), CB_ERR);
    EXPECT_EQ(combo.FindString(-1, L"al"), 1);
    EXPECT_EQ(combo.GetLBTextLen(1), 5);
    BSTR bstr = NULL;
    ASSERT_TRUE(combo.GetLBTextBSTR(1, bstr));
    EXPECT_EQ(BstrText(bstr), L"alpha");
    bstr = NULL;
    EXPECT_FALSE(combo.GetLBTextBSTR(9, bstr));
    CString strText(L"old");
    EXPECT_EQ(combo.GetLBText(2, strText), 4);
    EXPECT_EQ(strText, L"beta");
    EXPECT_EQ(combo.GetLBText(9, strText), CB_ERR);
    // A failed read empties the string, so the earlier "beta" cannot be taken for a result.
    EXPECT_TRUE(strText.IsEmpty());
    // Searches by prefix like FindString and also makes the match the current selection.
    EXPECT_EQ(combo.SelectString(-1, L"be"), 2);
    EXPECT_EQ(combo.GetCurSel(), 2);
    combo.ResetContent();
    EXPECT_EQ(combo.GetCount(), 0);
}

TEST_F(ControlTest, ButtonEditAndStaticKeepWhatTheyAreGiven)
{
    CButton check;
    ASSERT_NE(check.Create(m_host, CRect(0, 0, 100, 20), L"Check", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 241),
              (HWND)NULL);
    EXPECT_EQ(check.GetCheck(), BST_UNCHECKED);
    check.SetCheck(BST_CHECKED);
    EXPECT_EQ(check.GetCheck(), BST_CHECKED);
    // The host finds the control by its identifier, 241, and must see the same state as the
    // wrapper.
    EXPECT_EQ(m_host.IsDlgButtonChecked(241), (UINT)BST_CHECKED);
    check.Click();
    EXPECT_EQ(check.GetCheck(), BST_UNCHECKED) << "a click toggles an automatic check box";
    EXPECT_EQ(check.GetButtonStyle() & BS_TYPEMASK, (UINT)BS_AUTOCHECKBOX);

    CEdit edit;
    ASSERT_NE(edit.Create(m_host, CRect(0, 30, 200, 100), L"one", WS_CHILD | WS_VISIBLE | ES_MULTILINE), (HWND)NULL);
    edit.AppendText(L"\r\ntwo");
    EXPECT_EQ(edit.GetLineCount(), 2);
    WCHAR sz[16] = L"";
    // GetLine does not terminate the text. Asking for 15 of the 16 characters leaves room for the
    // null written on the next line.
    int n = edit.GetLine(1, sz, 15);
    sz[n] = L'\0';
    EXPECT_STREQ(sz, L"two");
    // LineLength expects a character index, not a line number; LineIndex(1) gives 5, the position
    // after "one" and the line break.
    EXPECT_EQ(edit.LineLength(edit.LineIndex(1)), 3);
    edit.SetSel(0, 3);
    edit.ReplaceSel(L"ONE");
    CString strAll;
    // Three characters, two for the line break and three more make 8.
    EXPECT_EQ(edit.GetWindowText(strAll), 8);
    EXPECT_EQ(strAll, L"ONE\r\ntwo");
    EXPECT_EQ(m_host.GetDlgItemText(241, strAll), 5u);
    EXPECT_EQ(strAll, L"Check");
    // No control has this identifier, so the length is 0 and the earlier text is cleared.
    EXPECT_EQ(m_host.GetDlgItemText(999, strAll), 0u);
    EXPECT_TRUE(strAll.IsEmpty());
    // The limit applies to what the user types; the eight characters already present are not cut.
    edit.SetLimitText(4);
    EXPECT_EQ(edit.GetLimitText(), 4u);
    edit.SetModify(FALSE);
    EXPECT_FALSE(edit.GetModify());

    CStatic icon;
    ASSERT_NE(icon.Create(m_host, CRect(0, 110, 32, 142), NULL, WS_CHILD | WS_VISIBLE | SS_ICON), (HWND)NULL);
    HICON hIcon = ::LoadIcon(NULL, IDI_WARNING);
    icon.SetIcon(hIcon);
    EXPECT_EQ(icon.GetIcon(), hIcon);
}

TEST(ImageList, AddReplaceRemoveAndOwnership)
{
    {
        CImageListManaged managed;
        ASSERT_TRUE(managed.Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4));
        EXPECT_EQ(managed.AddIcon(::LoadIcon(NULL, IDI_APPLICATION)), 0);
        EXPECT_EQ(managed.AddIcon(::LoadIcon(NULL, IDI_WARNING)), 1);
        EXPECT_EQ(managed.ReplaceIcon(0, ::LoadIcon(NULL, IDI_ERROR)), 0) << "replaced in place";
        // Indices 0 and 1 are taken, so the appended image gets 2 and the count becomes 3.
        EXPECT_EQ(managed.ReplaceIcon(-1, ::LoadIcon(NULL, IDI_ERROR)), 2) << "-1 appends";
        EXPECT_EQ(managed.GetImageCount(), 3);
        int cx = 0, cy = 0;
        EXPECT_TRUE(managed.GetIconSize(cx, cy));
        EXPECT_EQ(cx, 16);
        EXPECT_EQ(cy, 16);
        EXPECT_TRUE(managed.Remove(1));
        EXPECT_EQ(managed.GetImageCount(), 2);
        // ExtractIcon creates a new icon that the list does not own, so the caller destroys it.
        HICON hIcon = managed.ExtractIcon(0);
        EXPECT_NE(hIcon, (HICON)NULL);
        ::DestroyIcon(hIcon);
    }

    CImageList plain;
    ASSERT_TRUE(plain.Create(16, 16, ILC_COLOR32, 1, 1));
    HIMAGELIST h = plain.m_hImageList;
    {
        // This wrapper refers to the same list as plain, so an image added here is visible through
        // h. Were its destructor to destroy the list, the count below would be read from a dead
        // handle.
        CImageList copy(h);
        copy.AddIcon(::LoadIcon(NULL, IDI_APPLICATION));
    }
    EXPECT_EQ(ImageList_GetImageCount(h), 1) << "the plain wrapper leaves the list alive";
    EXPECT_TRUE(plain.Destroy());
    EXPECT_EQ(plain.m_hImageList, (HIMAGELIST)NULL);
}

TEST(Menu, LoadSubMenusTextsAndOwnership)
{
    // Declared outside the block so that the handle can be tested after the managed menu has gone.
    HMENU hLoaded = NULL;
    {
        CMenu menu;
        ASSERT_TRUE(menu.LoadMenu(IDR_WINTEST_FRAME));
        hLoaded = menu;
        EXPECT_EQ(menu.GetMenuItemCount(), 2);
        // The sub-menu belongs to the loaded menu and is destroyed with it, so it is held by a
        // wrapper that does not own it.
        CMenuHandle file = menu.GetSubMenu(0);
        ASSERT_FALSE(file.IsNull());
        EXPECT_EQ(file.GetMenuItemCount(), 5);
        EXPECT_EQ(file.GetMenuItemID(4), (UINT)-1) << "a pop-up has no identifier";
        BSTR bstr = NULL;
        ASSERT_TRUE(menu.GetMenuString(0, bstr, MF_BYPOSITION));
        EXPECT_EQ(BstrText(bstr), L"&File");
        bstr = NULL;
        ASSERT_TRUE(file.GetMenuString(ID_WINTEST_CHECK, bstr, MF_BYCOMMAND));
        EXPECT_EQ(BstrText(bstr), L"&Check");
        CString strText;
        // The pop-up has no identifier to search by, so it is addressed by position. The length of
        // 5 includes the ampersand.
        EXPECT_EQ(file.GetMenuString(4, strText, MF_BYPOSITION), 5);
        EXPECT_EQ(strText, L"&More");

        file.CheckMenuItem(ID_WINTEST_CHECK, MF_BYCOMMAND | MF_CHECKED);
        EXPECT_TRUE(file.GetMenuState(ID_WINTEST_CHECK, MF_BYCOMMAND) & MF_CHECKED);
        file.EnableMenuItem(ID_WINTEST_OPEN, MF_BYCOMMAND | MF_GRAYED);
        EXPECT_TRUE(file.GetMenuState(ID_WINTEST_OPEN, MF_BYCOMMAND) & MF_GRAYED);
        EXPECT_TRUE(file.SetMenuDefaultItem(ID_WINTEST_OPEN));
        // The default item was greyed above, and without GMDI_USEDISABLED the search would skip
        // it.
        EXPECT_EQ(file.GetMenuDefaultItem(FALSE, GMDI_USEDISABLED), (UINT)ID_WINTEST_OPEN);

        CMenu popup;
        ASSERT_TRUE(popup.CreatePopupMenu());
        EXPECT_TRUE(popup.AppendMenu(MF_STRING, 1, L"one"));
        // The separator goes in front of "one", so the later removal at position 0 takes the
        // separator and leaves the text item.
        EXPECT_TRUE(popup.InsertMenu(0, MF_BYPOSITION | MF_SEPARATOR));
        EXPECT_EQ(popup.GetMenuItemCount(), 2);
        EXPECT_TRUE(popup.RemoveMenu(0, MF_BYPOSITION));
        EXPECT_EQ(popup.GetMenuItemCount(), 1);
    }
    EXPECT_FALSE(::IsMenu(hLoaded)) << "the managed menu destroyed what it loaded";

    CMenu none;
    EXPECT_FALSE(none.LoadMenu(7199)) << "a menu no module holds";
    EXPECT_TRUE(none.IsNull());
}

// GetIconInfo hands out new bitmaps that the caller must delete, or each call would leak them. A
// monochrome icon has no colour bitmap, so the mask gives the width instead; -1 means the handle
// was not a valid icon.
int IconWidth(HICON hIcon)
{
    ICONINFO info = {};
    if (!::GetIconInfo(hIcon, &info))
        return -1;
    BITMAP bm = {};
    ::GetObject(info.hbmColor != NULL ? info.hbmColor : info.hbmMask, sizeof(bm), &bm);
    ::DeleteObject(info.hbmMask);
    if (info.hbmColor != NULL)
        ::DeleteObject(info.hbmColor);
    return bm.bmWidth;
}

TEST(Icon, LoadsTheImageOfTheAskedSizeThroughTheResourceList)
{
    // A size of 0 asks for the system's default icon width, which is read at run time because it
    // varies with the display settings.
    const struct
    {
        const char* name;
        bool bOtherResourceModule;
        int cx;
        int expectedWidth;
    } cases[] = {
        { "small", false, 16, 16 },
        { "large", false, 32, 32 },
        { "default size", false, 0, ::GetSystemMetrics(SM_CXICON) },
        { "from the program when the resource module lacks it", true, 16, 16 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HINSTANCE hPrevious = NULL;
        // user32.dll stands in as the resource module, so the icon must be found by falling back
        // to the program.
        if (c.bOtherResourceModule)
            hPrevious = _AtlBaseModule.SetResourceInstance(::GetModuleHandle(L"user32.dll"));
        CIcon icon;
        icon.LoadIcon(IDR_WINTEST_FRAME, c.cx, c.cx);
        HICON hImage = AtlLoadIconImage(IDR_WINTEST_FRAME, LR_DEFAULTCOLOR, c.cx, c.cx);
        // Restored before the first ASSERT, which leaves the test on failure and would otherwise
        // keep the wrong module in place for later tests.
        if (c.bOtherResourceModule)
            _AtlBaseModule.SetResourceInstance(hPrevious);
        ASSERT_FALSE(icon.IsNull());
        EXPECT_EQ(IconWidth(icon), c.expectedWidth);
        // With 0 there is no requested width to compare the second image with.
        if (c.cx != 0) {
            EXPECT_EQ(IconWidth(hImage), c.cx);
        }
        ::DestroyIcon(hImage);
    }
}

TEST(Icon, ManagedIconDestroysItsCopyAndTheHandleDoesNot)
{
    HICON hCopy = NULL;
    {
        // The system icon is shared and must not be destroyed, so the managed wrapper receives a
        // copy of its own.
        CIcon icon(::CopyIcon(::LoadIcon(NULL, IDI_APPLICATION)));
        ASSERT_FALSE(icon.IsNull());
        ICONINFO info = {};
        ASSERT_TRUE(icon.GetIconInfo(&info));
        ::DeleteObject(info.hbmMask);
        if (info.hbmColor != NULL)
            ::DeleteObject(info.hbmColor);
        // This second copy is independent of the first: it must survive both the managed icon and
        // the handle wrapper at the end of the block.
        hCopy = icon.CopyIcon();
        CIconHandle handle(hCopy);
    }
    ICONINFO info = {};
    // GetIconInfo fails on a destroyed icon, so its success shows that the handle is still alive
    // and must be destroyed by the test itself.
    ASSERT_TRUE(::GetIconInfo(hCopy, &info)) << "the handle wrapper did not destroy its icon";
    ::DeleteObject(info.hbmMask);
    if (info.hbmColor != NULL)
        ::DeleteObject(info.hbmColor);
    EXPECT_TRUE(::DestroyIcon(hCopy));

    CIcon none;
    EXPECT_EQ(none.LoadIcon(7199), (HICON)NULL);
}

} // namespace
