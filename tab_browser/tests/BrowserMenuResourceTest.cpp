// The menu and accelerators that Browser.dll carries for the shell, read back from the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrowserTestSupport.h"

namespace {

// One menu entry flattened for comparison. depth is 0 for the top level and grows by one with each
// nested popup, which lets a plain list stand for the whole tree.
struct MenuLine { int depth; UINT id; std::wstring text; bool popup; bool separator; bool checked; };

// Appends the entries in reading order, each popup directly followed by its own children. The
// result goes out through a pointer because ASSERT_TRUE can only be used in a function returning
// void; a failed assertion ends just the current call, and the caller goes on with its next entry.
void Walk(HMENU menu, int depth, std::vector<MenuLine>* lines)
{
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        WCHAR text[128] = L"";
        // The structure is rebuilt for each entry because cch is both input and output: the call
        // overwrites the buffer size with the length of the text it found.
        MENUITEMINFOW info = { sizeof info };
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 128;
        ASSERT_TRUE(GetMenuItemInfoW(menu, i, TRUE, &info));
        // A popup is recorded with id 0 whatever Windows reports as its identifier, so the
        // expected table can use 0 for all of them.
        MenuLine line = { depth, info.hSubMenu ? 0u : info.wID, text, info.hSubMenu != NULL,
                          (info.fType & MFT_SEPARATOR) != 0, (info.fState & MFS_CHECKED) != 0 };
        lines->push_back(line);
        if (info.hSubMenu)
            Walk(info.hSubMenu, depth + 1, lines);
    }
}

TEST(BrowserMenuResourceTest, TheMergedMenuHoldsItsGroupsPopupsAndCommandsInOrder)
{
    HMODULE module = browsertest::Library();
    ASSERT_TRUE(module != NULL);
    HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(202));
    ASSERT_TRUE(menu != NULL);
    std::vector<MenuLine> lines;
    Walk(menu, 0, &lines);
    // The lines hold copies of the texts, so the comparison can run after the menu is gone.
    // Destroying the menu also destroys its popups.
    DestroyMenu(menu);
    // The columns are depth, id, text, popup, separator and checked. For example, { 2, 32786,
    // "&Favorite\tCtrl+I" } follows the depth 1 popup "&Sidebar", which itself lies under the
    // depth 0 popup "&View". The tab character divides the label from the shortcut shown at the
    // right.
    const MenuLine expected[] = {
        { 0, 0, L"", false, true, false },
        { 0, 0, L"&Edit", true, false, false },
        { 1, 32792, L"&Registered into Pivlet", false, false, false },
        { 0, 0, L"", false, true, false },
        { 0, 0, L"", false, true, false },
        { 0, 0, L"&View", true, false, false },
        { 1, 32854, L"Toolbar", false, false, false },
        { 1, 0, L"&Sidebar", true, false, false },
        { 2, 32786, L"&Favorite\tCtrl+I", false, false, false },
        { 2, 32787, L"&Link list\tCtrl+L", false, false, false },
        { 2, 32777, L"&History list\tCtrl+H", false, false, false },
        { 1, 0, L"", false, true, false },
        { 1, 0, L"&Go To", true, false, false },
        { 2, 32788, L"&Back\tAlt+Left Arrow", false, false, false },
        { 2, 32789, L"&Forward\tAlt+Right Arrow", false, false, false },
        { 2, 0, L"", false, true, false },
        { 2, 32790, L"&Homepage\tAlt+Home", false, false, false },
        { 1, 32791, L"Sto&p\tEsc", false, false, false },
        { 1, 32793, L"Refresh\tF5", false, false, false },
        { 0, 0, L"F&avorite", true, false, false },
        { 1, 32803, L"#", false, false, false },
        { 0, 0, L"&Tab", true, false, false },
        { 1, 32805, L"&Append\tCtrl+T", false, false, false },
        { 1, 32809, L"&Close", false, false, false },
        { 1, 32794, L"All tabs are packed into one", false, false, false },
        { 1, 0, L"", false, true, false },
        { 1, 32779, L"&Fix tab width", false, false, false },
        { 1, 0, L"", false, true, false },
        { 0, 0, L"Too&l", true, false, false },
        { 1, 0, L"Default Security", true, false, false },
        { 2, 32840, L"Download image", false, false, false },
        { 2, 32841, L"Play sound", false, false, false },
        { 2, 32842, L"Play video", false, false, false },
        { 2, 0, L"", false, true, false },
        { 2, 32843, L"Run script", false, false, false },
        { 2, 32844, L"Run ActiveX", false, false, false },
        { 2, 32845, L"Run JavaApplet", false, false, false },
        { 1, 0, L"Now tab Security", true, false, false },
        { 2, 32846, L"Download image", false, false, false },
        { 2, 32847, L"Play sound", false, false, false },
        { 2, 32848, L"Play video", false, false, false },
        { 2, 0, L"", false, true, false },
        { 2, 32849, L"Run script", false, false, false },
        { 2, 32850, L"Run ActiveX", false, false, false },
        { 2, 32851, L"Run JavaApplet", false, false, false },
        { 1, 0, L"", false, true, false },
        { 1, 32858, L"&Mouse gestures", false, false, true },
        { 1, 0, L"", false, true, false },
        { 1, 32823, L"Internet Option...", false, false, false },
    };
    // This has to be fatal: the loop runs over lines and indexes expected with the same number, so
    // a longer menu would read past the table.
    ASSERT_EQ(sizeof expected / sizeof expected[0], lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        EXPECT_EQ(expected[i].depth, lines[i].depth);
        EXPECT_EQ(expected[i].separator, lines[i].separator);
        EXPECT_EQ(expected[i].popup, lines[i].popup);
        // A separator is identified by its type and position, so whatever text or id comes with it
        // is not compared.
        if (!expected[i].separator) {
            EXPECT_EQ(expected[i].text, lines[i].text);
            EXPECT_EQ(expected[i].id, lines[i].id);
        }
        EXPECT_EQ(expected[i].checked, lines[i].checked);
    }
}

TEST(BrowserMenuResourceTest, TheAcceleratorsAreExactlyTheFrameCommandsKeys)
{
    HMODULE module = browsertest::Library();
    HACCEL table = LoadAcceleratorsW(module, MAKEINTRESOURCEW(203));
    ASSERT_TRUE(table != NULL);
    // There is room for 32 entries although 11 are expected, so an added key shows up as a larger
    // count instead of being cut off unnoticed.
    ACCEL keys[32];
    const int count = CopyAcceleratorTableW(table, keys, 32);
    // Entries are compared by index, so the order in the resource counts as well. Not every key is
    // announced in the menu: Ctrl+W sends 32809, whose menu line "&Close" shows no shortcut, and
    // Alt+D sends 32814, which has no menu line.
    const ACCEL expected[] = {
        { FVIRTKEY | FALT, 'D', 32814 },      { FVIRTKEY | FALT, VK_LEFT, 32788 },
        { FVIRTKEY | FALT, VK_RIGHT, 32789 }, { FVIRTKEY | FALT, VK_HOME, 32790 },
        { FVIRTKEY, VK_F5, 32793 },           { FVIRTKEY, VK_ESCAPE, 32791 },
        { FVIRTKEY | FCONTROL, 'I', 32786 },  { FVIRTKEY | FCONTROL, 'H', 32777 },
        { FVIRTKEY | FCONTROL, 'L', 32787 },  { FVIRTKEY | FCONTROL, 'T', 32805 },
        { FVIRTKEY | FCONTROL, 'W', 32809 },
    };
    ASSERT_EQ((int)(sizeof expected / sizeof expected[0]), count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        // Just the key kind and the modifiers are compared; other bits in fVirt are masked out.
        EXPECT_EQ(expected[i].fVirt, keys[i].fVirt & (FVIRTKEY | FALT | FCONTROL | FSHIFT));
        EXPECT_EQ(expected[i].key, keys[i].key);
        EXPECT_EQ(expected[i].cmd, keys[i].cmd);
    }
    DestroyAcceleratorTable(table);
}

} // namespace
