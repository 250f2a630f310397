// Merging a plugin's menu into the shell's menu bar by OLE menu groups.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "MenuMerge.h"
#include "resource.h"

namespace {

// One top-level item of a plugin menu: a separator, a pop-up with some
// commands, or a plain command.
struct Entry
{
    enum Kind { Sep, Popup, Item } kind;
    std::wstring text;
    int children;   // pop-up: number of commands; item: identifier
};

Entry S() { return { Entry::Sep, L"", 0 }; }
// Two commands by default, because the merge drops a pop-up that has none; the table passes 0
// where it wants exactly that.
Entry P(const wchar_t* text, int children = 2) { return { Entry::Popup, text, children }; }
Entry I(const wchar_t* text, int id) { return { Entry::Item, text, id }; }

// Turns the entries into a real menu bar for the merge to take apart. The caller owns the result
// and must destroy it, which also destroys the pop-ups still attached to it.
HMENU BuildPluginMenu(const std::vector<Entry>& entries)
{
    HMENU menu = CreateMenu();
    // The identifiers run on across the pop-ups, so two pop-ups of two commands get 1000 and 1001,
    // then 1002 and 1003. No command of one plugin menu repeats another's, as long as plain items
    // stay clear of that range.
    int nextId = 1000;
    for (const Entry& e : entries) {
        switch (e.kind) {
        case Entry::Sep:
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            break;
        case Entry::Popup: {
            HMENU sub = CreatePopupMenu();
            for (int i = 0; i < e.children; ++i)
                AppendMenuW(sub, MF_STRING, nextId++, (e.text + L" " + std::to_wstring(i)).c_str());
            // From here on the pop-up belongs to the menu. DestroyMenu on the plugin menu takes it
            // along, unless the merge has moved it elsewhere first.
            AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), e.text.c_str());
            break;
        }
        case Entry::Item:
            AppendMenuW(menu, MF_STRING, e.children, e.text.c_str());
            break;
        }
    }
    return menu;
}

// Reads the captions by position, ampersands included, so a separator or a lost caption on the bar
// would show up in the comparison as well.
std::vector<std::wstring> TopCaptions(HMENU menu)
{
    std::vector<std::wstring> captions;
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
        captions.push_back(CMenuMerge::ItemText(menu, i));
    return captions;
}

// Copies the six group widths out of the raw array, so that gtest can compare them as a whole and
// print them when they differ.
std::vector<LONG> Widths(const OLEMENUGROUPWIDTHS& w)
{
    return std::vector<LONG>(w.width, w.width + 6);
}

// The menus come from the resources of the test program itself. They are attached to no window, so
// the caller has to destroy them.
HMENU LoadProgramMenu(UINT id)
{
    return LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
}

using Captions = std::vector<std::wstring>;
using Groups = std::vector<LONG>;

struct MergeCase
{
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // must be unique and hold only letters and digits.
    const char* name;
    std::vector<Entry> plugin;
    Captions merged;          // top-level captions after the merge
    Groups widths;            // File, Edit, Container, Object, Window, Help
    Captions bar;             // top-level captions once the help item is settled
    int helpItems;            // items of the last sub-menu on the bar
    bool helpNested;          // whether the bar keeps the merged Help (plugin help nested)
};

class MenuMergeTable : public testing::TestWithParam<MergeCase> {};

// Goes through the merge in the shell's order: the shell's menus into an empty bar, the plugin's
// menus between them, then the help item. Captions and widths are checked after the merge, and the
// captions again after the help step, since PrepareHelpMenu may change the bar.
TEST_P(MenuMergeTable, GivesCaptionsAndGroupWidths)
{
    const MergeCase& c = GetParam();
    HMENU templ = LoadProgramMenu(IDR_MERGED_MENU);
    HMENU frame = LoadProgramMenu(IDR_MAINFRAME);
    ASSERT_NE(templ, nullptr);
    ASSERT_NE(frame, nullptr);

    HMENU shared = CreateMenu();
    // The nines show that InsertMenus writes all six widths: the groups that are not the shell's
    // must come back as 0, not keep what was there.
    OLEMENUGROUPWIDTHS widths = { { 9, 9, 9, 9, 9, 9 } };
    ASSERT_EQ(CMenuMerge::InsertMenus(shared, templ, &widths), S_OK);
    EXPECT_EQ(Widths(widths), (Groups{ 1, 0, 0, 0, 1, 1 }));

    HMENU plugin = BuildPluginMenu(c.plugin);
    CMenuMerge::MergePluginMenu(shared, plugin, &widths, L"Test Plugin");
    // Destroyed before anything is checked, so that a pop-up still owned by the plugin menu would
    // be a dead handle in the loop below.
    DestroyMenu(plugin);

    EXPECT_EQ(TopCaptions(shared), c.merged);
    EXPECT_EQ(Widths(widths), c.widths);
    // Every pop-up on the merged bar outlived the plugin menu it came from.
    for (int i = 0; i < GetMenuItemCount(shared); ++i) {
        // Null for a plain command such as "&Go", which has no sub-menu to check.
        HMENU sub = GetSubMenu(shared, i);
        if (!sub)
            continue;
        EXPECT_TRUE(IsMenu(sub)) << i;
        EXPECT_GT(GetMenuItemCount(sub), 0) << i;
    }

    // Gives a handle only when the plugin's help was nested into the merged Help menu, and that
    // handle is then the last menu on the bar. Otherwise it returns null and the bar ends in the
    // frame menu's Help, with five items instead of the template's nested one.
    HMENU help = CMenuMerge::PrepareHelpMenu(shared, frame);
    EXPECT_EQ(TopCaptions(shared), c.bar);
    HMENU last = GetSubMenu(shared, GetMenuItemCount(shared) - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(GetMenuItemCount(last), c.helpItems);
    EXPECT_EQ(help != nullptr, c.helpNested);
    if (c.helpNested) {
        EXPECT_EQ(help, last);
        EXPECT_EQ(CMenuMerge::ItemText(last, 0), L"Corvana");
        EXPECT_EQ(CMenuMerge::ItemText(last, 1), L"Test Plugin");
        EXPECT_NE(GetSubMenu(last, 1), nullptr);
    } else {
        // The shell's own Help menu of the frame menu, commands and all.
        EXPECT_EQ(CMenuMerge::ItemText(last, 0), L"Version &up");
        EXPECT_EQ(GetMenuItemID(last, 4), static_cast<UINT>(ID_ABOUT));
    }

    DestroyMenu(shared);
    DestroyMenu(templ);
    DestroyMenu(frame);
}

const Captions kShellOnly = { L"&File", L"&Plugin", L"&Help" };

// Each separator moves on to the next group. In "Shipped" the first leads to Edit, the next two
// past Container to Object, which takes View and Tools, and the last two to Help, giving 1, 1, 0,
// 2, 1, 0. The widths need not add up to the number of captions: "EmptyPluginMenu" shows three
// captions with widths that sum to 2. A help pop-up that gets nested counts in the Window group,
// so "HelpPopupNested" has 2 there and 0 for Help.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MenuMergeTable,
    testing::Values(
        MergeCase{ "Shipped",
                   { S(), P(L"&Edit"), S(), S(), P(L"&View"), P(L"&Tools"), S(), S() },
                   { L"&File", L"&Edit", L"&View", L"&Tools", L"&Plugin", L"&Help" },
                   { 1, 1, 0, 2, 1, 0 },
                   { L"&File", L"&Edit", L"&View", L"&Tools", L"&Plugin", L"&Help" }, 5, false },
        MergeCase{ "NoSeparators",
                   { P(L"&Edit"), P(L"&View"), I(L"&Go", 4711) },
                   { L"&Edit", L"&View", L"&Go", L"&File", L"&Plugin", L"&Help" },
                   { 3, 0, 0, 0, 1, 1 },
                   { L"&Edit", L"&View", L"&Go", L"&File", L"&Plugin", L"&Help" }, 5, false },
        MergeCase{ "HelpPopupNested",
                   { S(), P(L"&Edit"), S(), S(), S(), S(), P(L"&Help", 3) },
                   { L"&File", L"&Edit", L"&Plugin", L"&Help" },
                   { 1, 1, 0, 0, 2, 0 },
                   { L"&File", L"&Edit", L"&Plugin", L"&Help" }, 2, true },
        MergeCase{ "HelpGroupWithoutHelpPopup",
                   { S(), P(L"&Edit"), S(), S(), S(), S(), P(L"&Extras") },
                   { L"&File", L"&Edit", L"&Plugin", L"&Extras", L"&Help" },
                   { 1, 1, 0, 0, 1, 1 },
                   { L"&File", L"&Edit", L"&Plugin", L"&Extras", L"&Help" }, 5, false },
        MergeCase{ "SecondHelpPopupIsNotNested",
                   { S(), S(), S(), S(), S(), P(L"&Help"), P(L"&Help") },
                   { L"&File", L"&Plugin", L"&Help", L"&Help" },
                   { 1, 0, 0, 0, 2, 1 },
                   { L"&File", L"&Plugin", L"&Help", L"&Help" }, 2, true },
        MergeCase{ "SeparatorsAfterTheFifthIgnored",
                   { S(), S(), S(), S(), S(), S(), S(), P(L"&More") },
                   { L"&File", L"&Plugin", L"&More", L"&Help" },
                   { 1, 0, 0, 0, 1, 1 },
                   { L"&File", L"&Plugin", L"&More", L"&Help" }, 5, false },
        MergeCase{ "EmptyPopupAndUntitledItemDropped",
                   { P(L"&Empty", 0), I(L"", 4712), S(), P(L"&Edit") },
                   { L"&File", L"&Edit", L"&Plugin", L"&Help" },
                   { 1, 1, 0, 0, 1, 1 },
                   { L"&File", L"&Edit", L"&Plugin", L"&Help" }, 5, false },
        MergeCase{ "EmptyPluginMenu",
                   {},
                   kShellOnly,
                   { 0, 0, 0, 0, 1, 1 },
                   kShellOnly, 5, false }),
    [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(MenuMerge, PlainItemKeepsIdentifierAndState)
{
    HMENU templ = LoadProgramMenu(IDR_MERGED_MENU);
    ASSERT_NE(templ, nullptr);
    HMENU shared = CreateMenu();
    OLEMENUGROUPWIDTHS widths = {};
    CMenuMerge::InsertMenus(shared, templ, &widths);

    HMENU plugin = CreateMenu();
    AppendMenuW(plugin, MF_STRING | MF_GRAYED, 4713, L"&Stop");
    CMenuMerge::MergePluginMenu(shared, plugin, &widths, L"P");
    DestroyMenu(plugin);

    // With no separator before it the item belongs to the first group and goes in front of
    // "&File", hence position 0. The identifier must survive, as it is what a WM_COMMAND would
    // carry.
    EXPECT_EQ(GetMenuItemID(shared, 0), 4713u);
    EXPECT_TRUE(GetMenuState(shared, 0, MF_BYPOSITION) & MF_GRAYED);
    DestroyMenu(shared);
    DestroyMenu(templ);
}

TEST(MenuMerge, SharedMenuIsADeepCopyOfTheTemplate)
{
    HMENU templ = LoadProgramMenu(IDR_MERGED_MENU);
    ASSERT_NE(templ, nullptr);
    HMENU shared = CreateMenu();
    OLEMENUGROUPWIDTHS widths = {};
    CMenuMerge::InsertMenus(shared, templ, &widths);
    // Destroying the template also destroys its pop-ups. Had the shared menu only borrowed their
    // handles, the lookups below would meet dead menus.
    DestroyMenu(templ);

    ASSERT_EQ(TopCaptions(shared), kShellOnly);
    HMENU help = GetSubMenu(shared, 2);
    ASSERT_NE(help, nullptr);
    // The template's Help holds the shell's commands one level down, in a "Corvana" pop-up at
    // position 0, which leaves position 1 for a plugin's help.
    HMENU corvana = GetSubMenu(help, 0);
    ASSERT_NE(corvana, nullptr);
    EXPECT_EQ(CMenuMerge::ItemText(help, 0), L"Corvana");
    EXPECT_EQ(CMenuMerge::ItemText(corvana, 0), L"&Verion up");
    EXPECT_EQ(GetMenuItemID(corvana, 0), static_cast<UINT>(ID_VERSIONUP));
    EXPECT_EQ(GetMenuItemID(GetSubMenu(shared, 0), 0), static_cast<UINT>(ID_OPTION));
    DestroyMenu(shared);
}

TEST(MenuMerge, RemoveMenusKeepsSubMenusAlive)
{
    HMENU templ = LoadProgramMenu(IDR_MERGED_MENU);
    ASSERT_NE(templ, nullptr);
    HMENU shared = CreateMenu();
    OLEMENUGROUPWIDTHS widths = {};
    CMenuMerge::InsertMenus(shared, templ, &widths);
    // Taken before the removal, because the emptied bar offers no way to reach the pop-up
    // afterwards.
    HMENU file = GetSubMenu(shared, 0);

    EXPECT_EQ(CMenuMerge::RemoveMenus(nullptr), E_INVALIDARG);
    EXPECT_EQ(CMenuMerge::RemoveMenus(shared), S_OK);
    EXPECT_EQ(GetMenuItemCount(shared), 0);
    EXPECT_TRUE(IsMenu(file));
    // RemoveMenus detaches the pop-ups without destroying them, so the shared menu no longer owns
    // this one and destroying the bar would not free it.
    DestroyMenu(file);
    DestroyMenu(shared);
    DestroyMenu(templ);
}

} // namespace
