// The settings object and its file "option.xml", in a temporary folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PluginOption.h"
#include "TempFolder.h"
#include "TestXml.h"
#include "XMLGetText.h"

namespace {

// An option file with the given content inside its root element.
std::string OptionFile(const std::string& inner, const std::string& root = "optionroot")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + root + ">" + inner + "</" + root + ">";
}

struct Loaded
{
    // Declared first and so destroyed last: the folder outlives the option object that points into
    // it.
    testkit::TempFolder folder;
    CPluginOption option;
    // Differs from 0 and -1, the results the cases expect from Load, so a Load that was not
    // reached cannot look like either.
    int result = -2;

    explicit Loaded(const std::string& file)
    {
        // Empty content means no file at all, not an empty one; UnreadableFilesKeepTheDefaults
        // writes its blank file itself.
        if (!file.empty())
            folder.WriteFile(L"option.xml", file);
        option.SetDataFolder(folder.Path().c_str());
        result = option.Load();
    }
};

void ExpectDefaults(const CPluginOption& o)
{
    EXPECT_EQ(200, o.GetBaseSplit());
    EXPECT_EQ(600, o.GetTreeInfoSplit());
    EXPECT_EQ(200, o.GetBrowserSplit());
    EXPECT_EQ(-1, o.GetRightSplitState());
    // These widths hold for columns without an element in the file. A column element that is there
    // but lacks its width gives 30 instead, as LoadTable shows.
    const int widths[] = { 20, 175, 20, 85, 175, 200, 80 };
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(i, o.GetItemColumnIndex(i));
        EXPECT_EQ(widths[i], o.GetItemColumnWidth(i));
    }
    EXPECT_TRUE(o.GetAutoReloadAtStartup());
    EXPECT_FALSE(o.GetClearRecycleBoxAtEnd());
    EXPECT_FALSE(o.GetShowDescription());
    EXPECT_TRUE(o.GetSimpleListView());
    EXPECT_FALSE(o.GetOpenNewTab());
    EXPECT_FALSE(o.GetNoToolTip());
    EXPECT_FALSE(o.GetNoTreeToolTip());
    EXPECT_EQ(60, o.GetReloadSpan());
    EXPECT_EQ(10, o.GetAsyncConnectionCount());
    const CSiteSettings common = o.GetCommonSettings();
    EXPECT_TRUE(common.GetAllKeep());
    EXPECT_EQ(99, common.GetKeepDays());
    EXPECT_EQ(0, common.GetKeepState());
    EXPECT_EQ(100, common.GetUpdateLevel());
    EXPECT_TRUE(o.GetNoNewWindowDialog());
    EXPECT_FALSE(o.GetHideToolBar());
    EXPECT_EQ(0, o.GetSelectBrowser());
    EXPECT_EQ(0, o.GetSearchSite());
    EXPECT_EQ(0, o.GetClipMode());
    EXPECT_TRUE(o.GetFixTabWidth());
    EXPECT_EQ(RGB(200, 200, 0), o.GetLabel1Color());
    EXPECT_EQ(RGB(200, 180, 0), o.GetLabel2Color());
    EXPECT_EQ(RGB(200, 160, 0), o.GetLabel3Color());
    EXPECT_EQ(RGB(200, 140, 0), o.GetLabel4Color());
    EXPECT_EQ(RGB(200, 120, 0), o.GetLabel5Color());
    EXPECT_EQ(RGB(219, 0, 0), o.GetNewColor());
    // System colours are asked for at run time, because they depend on the user's settings and a
    // fixed number would fail on some machines.
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), o.GetNoReadColor());
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), o.GetReadColor());
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), o.GetItemList1Color());
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), o.GetItemList2Color());
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), o.GetTreeBkColor());
    EXPECT_TRUE(o.GetSbName().IsEmpty());
    EXPECT_TRUE(o.GetSbUrl().IsEmpty());
    EXPECT_TRUE(o.GetSbUrlParamName().IsEmpty());
    EXPECT_TRUE(o.GetSbTitleParamName().IsEmpty());
    EXPECT_EQ(20, o.GetPageRows());
    EXPECT_EQ(1, o.GetPageColumns());
    EXPECT_EQ(RGB(0, 128, 0), o.GetBodyBkColor());
    EXPECT_EQ(RGB(255, 245, 245), o.GetBroNewItemBkColor());
    EXPECT_EQ(RGB(245, 245, 255), o.GetBroNoReadItemBkColor());
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), o.GetBroReadItemBkColor());
    EXPECT_EQ(RGB(255, 255, 255), o.GetBroTitleColor());
    EXPECT_EQ(RGB(255, 255, 255), o.GetBroDescBkColor());
    EXPECT_EQ(RGB(0, 0, 0), o.GetBroDescBorderColor());
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), o.GetBroDescTextColor());
    EXPECT_EQ(RGB(245, 255, 245), o.GetBroFocusColor());
    EXPECT_EQ(CString(L"about:blank"), o.GetStartPage());
}

} // namespace

TEST(PluginOptionTest, NoFileGivesEveryDefault)
{
    Loaded loaded("");
    // A missing file is not an error: Load returns 0 and the object keeps its defaults, as on a
    // first start.
    EXPECT_EQ(0, loaded.result);
    ExpectDefaults(loaded.option);
    EXPECT_EQ(CString((loaded.folder.Path() + L"\\option.xml").c_str()), loaded.option.GetOptionFilePath());
}

TEST(PluginOptionTest, DataFolderMustFormAPath)
{
    CPluginOption option;
    EXPECT_FALSE(option.SetDataFolder(L""));
    EXPECT_FALSE(option.SetDataFolder(NULL));
    // 300 characters are more than MAX_PATH, which is 260, so this folder is refused for its
    // length.
    EXPECT_FALSE(option.SetDataFolder(std::wstring(300, L'a').c_str()));
    EXPECT_TRUE(option.GetOptionFilePath().IsEmpty());
    EXPECT_TRUE(option.SetDataFolder(L"C:\\data"));
    EXPECT_EQ(CString(L"C:\\data\\option.xml"), option.GetOptionFilePath());
}

TEST(PluginOptionTest, UnreadableFilesKeepTheDefaults)
{
    // Text that cannot be parsed counts like a missing file and gives 0. A well-formed file with
    // another root gives -1. The root's name is compared without regard to case, so "OptionRoot"
    // is read and basesplit becomes 5, unlike the names inside it, where LoadTable shows that case
    // counts.
    const struct { const char* name; std::string file; int result; } cases[] = {
        { "not well-formed", "<optionroot><wndstate basesplit='5'>", 0 },
        { "empty file", "", 0 },
        { "other root", OptionFile("<wndstate basesplit='5'/>", "options"), -1 },
        { "root in other case", OptionFile("<wndstate basesplit='5'/>", "OptionRoot"), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempFolder folder;
        folder.WriteFile(L"option.xml", c.file.empty() ? std::string(" ") : c.file);
        CPluginOption option;
        ASSERT_TRUE(option.SetDataFolder(folder.Path().c_str()));
        EXPECT_EQ(c.result, option.Load());
        EXPECT_EQ(std::string(c.name) == "root in other case" ? 5 : 200, option.GetBaseSplit());
    }
}

TEST(PluginOptionTest, LoadTable)
{
    typedef std::function<void(const CPluginOption&)> Check;
    // Each row pairs the inner text of the root with a check on what Load made of it. An absent
    // element leaves its defaults alone, while an element that is there without one of its
    // attributes reads that attribute as 0 or as a fallback of its own, which need not be the
    // default.
    const struct { const char* inner; Check check; } cases[] = {
        { "<wndstate treeinfosplit='7'/>", [](const CPluginOption& o) {
              EXPECT_EQ(0, o.GetBaseSplit());   // missing attribute reads as 0
              EXPECT_EQ(7, o.GetTreeInfoSplit());
              EXPECT_EQ(-1, o.GetRightSplitState()); } },
        { "<standard/>", [](const CPluginOption& o) { EXPECT_EQ(200, o.GetBaseSplit()); } },
        { "<wndstate basesplit=' -5 ' browsersplit='12abc' treeinfosplit='99999999999' rightsplitstate='1'/>",
          [](const CPluginOption& o) {
              // -5 is refused as negative and 200 stays, "12abc" is read up to the first letter,
              // and 99999999999 is capped at 2147483647, the largest int.
              EXPECT_EQ(200, o.GetBaseSplit());
              EXPECT_EQ(12, o.GetBrowserSplit());
              EXPECT_EQ(2147483647, o.GetTreeInfoSplit());
              // Only 0 and 1 are taken; 2 in the next row, or no attribute, gives -1, the same as
              // the default.
              EXPECT_EQ(1, o.GetRightSplitState()); } },
        { "<wndstate rightsplitstate='2'/>", [](const CPluginOption& o) { EXPECT_EQ(-1, o.GetRightSplitState()); } },
        { "<wndstate rightsplitstate='0'/>", [](const CPluginOption& o) { EXPECT_EQ(0, o.GetRightSplitState()); } },
        { "<feedset max='0'/>", [](const CPluginOption& o) { EXPECT_EQ(10, o.GetAsyncConnectionCount()); } },
        { "<feedset max='-4'/>", [](const CPluginOption& o) { EXPECT_EQ(10, o.GetAsyncConnectionCount()); } },
        { "<feedset max='25' span='0'/>", [](const CPluginOption& o) {
              // For max a value of 0 or less falls back to 10, as the two rows above show, but a
              // span of 0 is kept.
              EXPECT_EQ(25, o.GetAsyncConnectionCount());
              EXPECT_EQ(0, o.GetReloadSpan()); } },
        { "<feedset span='4294967295'/>", [](const CPluginOption& o) { EXPECT_EQ(2147483647, o.GetReloadSpan()); } },
        { "<feedset><common keepdays='0' updatelevel='200' keepstate='read' allkeep='False'/></feedset>",
          [](const CPluginOption& o) {
              // Days 0 and 100 both give 99, and the level is held between 0 and 150: 200 becomes
              // 150, -1 becomes 0. "False" with a capital is not the word false, so allkeep stays
              // true.
              EXPECT_EQ(99, o.GetCommonSettings().GetKeepDays());
              EXPECT_EQ(150, o.GetCommonSettings().GetUpdateLevel());
              EXPECT_EQ(1, o.GetCommonSettings().GetKeepState());
              EXPECT_TRUE(o.GetCommonSettings().GetAllKeep()); } },
        { "<feedset><common keepdays='100' updatelevel='-1' keepstate='x' allkeep='false'/></feedset>",
          [](const CPluginOption& o) {
              EXPECT_EQ(99, o.GetCommonSettings().GetKeepDays());
              EXPECT_EQ(0, o.GetCommonSettings().GetUpdateLevel());
              // keepstate knows "noread" for 0, "read" for 1 and "none" for 2; an unknown or empty
              // word gives 1. That is not the default of a file without the element, which is 0.
              EXPECT_EQ(1, o.GetCommonSettings().GetKeepState());
              EXPECT_FALSE(o.GetCommonSettings().GetAllKeep()); } },
        { "<feedset><common keepdays='abc' keepstate='' /></feedset>", [](const CPluginOption& o) {
              EXPECT_EQ(99, o.GetCommonSettings().GetKeepDays());
              // A common element without updatelevel gives 0, though without the element the level
              // would be 100.
              EXPECT_EQ(0, o.GetCommonSettings().GetUpdateLevel());
              EXPECT_EQ(1, o.GetCommonSettings().GetKeepState()); } },
        { "<feedset><common keepdays='7' keepstate='noread'/></feedset>", [](const CPluginOption& o) {
              EXPECT_EQ(7, o.GetCommonSettings().GetKeepDays());
              EXPECT_EQ(0, o.GetCommonSettings().GetKeepState()); } },
        { "<feedset><common keepstate='none'/></feedset>",
          [](const CPluginOption& o) { EXPECT_EQ(2, o.GetCommonSettings().GetKeepState()); } },
        { "<standard opening='False' end='TRUE' desc='true' view='' newtab='yes' notip='true' notreetip=' true '/>",
          [](const CPluginOption& o) {
              // Flags are compared with one exact lower-case word. Those that start out on go off
              // only for "false", so "False" and an empty value leave them on; those that start
              // off go on only for "true", so "TRUE" and "yes" do nothing. Blanks around the word
              // do not matter, as notreetip shows.
              EXPECT_TRUE(o.GetAutoReloadAtStartup());
              EXPECT_FALSE(o.GetClearRecycleBoxAtEnd());
              EXPECT_TRUE(o.GetShowDescription());
              EXPECT_TRUE(o.GetSimpleListView());
              EXPECT_FALSE(o.GetOpenNewTab());
              EXPECT_TRUE(o.GetNoToolTip());
              EXPECT_TRUE(o.GetNoTreeToolTip()); } },
        { "<standard opening='false' view='false'/>", [](const CPluginOption& o) {
              EXPECT_FALSE(o.GetAutoReloadAtStartup());
              EXPECT_FALSE(o.GetSimpleListView()); } },
        { "<browserset selectbw='Firefox' searchsite='-3' clipmode='5' fixwidth='False' nodlgcheck='false'/>",
          [](const CPluginOption& o) {
              // "Firefox" is not "firefox" and gives 0. searchsite -3 goes to 0 and clipmode 5 to
              // 1.
              EXPECT_EQ(0, o.GetSelectBrowser());
              EXPECT_EQ(0, o.GetSearchSite());
              EXPECT_EQ(1, o.GetClipMode());
              EXPECT_TRUE(o.GetFixTabWidth());
              EXPECT_FALSE(o.GetNoNewWindowDialog()); } },
        { "<browserset selectbw='firefox' searchsite='' clipmode='' fixwidth='false' nodlgcheck='true' hidetoolbar='true'/>",
          [](const CPluginOption& o) {
              // The known names give corvana 1, ieexplorer 2 and firefox 3.
              EXPECT_EQ(3, o.GetSelectBrowser());
              EXPECT_EQ(0, o.GetSearchSite());
              EXPECT_EQ(0, o.GetClipMode());
              EXPECT_FALSE(o.GetFixTabWidth());
              EXPECT_TRUE(o.GetNoNewWindowDialog());
              EXPECT_TRUE(o.GetHideToolBar()); } },
        { "<browserset selectbw='corvana' searchsite='4'/>", [](const CPluginOption& o) {
              EXPECT_EQ(1, o.GetSelectBrowser());
              EXPECT_EQ(4, o.GetSearchSite()); } },
        { "<browserset selectbw='ieexplorer'/>", [](const CPluginOption& o) { EXPECT_EQ(2, o.GetSelectBrowser()); } },
        { "<itemcolumns><itemcolumn4 vindex='' width=''/><itemcolumn2 vindex='-7' width='-1'/>"
          "<itemcolumn6 vindex='0' width='0'/><itemcolumn7 vindex='3' width='3'/></itemcolumns>",
          [](const CPluginOption& o) {
              // An empty or negative vindex falls back to the column's own number, here 4 and 2,
              // and an empty or negative width to 30. Zero is a real value for both. itemcolumn7
              // is ignored, since the columns run from 0 to 6, and column 1 has no element and
              // keeps its 175.
              EXPECT_EQ(4, o.GetItemColumnIndex(4));
              EXPECT_EQ(30, o.GetItemColumnWidth(4));
              EXPECT_EQ(2, o.GetItemColumnIndex(2));
              EXPECT_EQ(30, o.GetItemColumnWidth(2));
              EXPECT_EQ(0, o.GetItemColumnIndex(6));
              EXPECT_EQ(0, o.GetItemColumnWidth(6));
              EXPECT_EQ(175, o.GetItemColumnWidth(1)); } },
        { "<itemcolumns><itemcolumn3/></itemcolumns>", [](const CPluginOption& o) {
              EXPECT_EQ(3, o.GetItemColumnIndex(3));
              EXPECT_EQ(30, o.GetItemColumnWidth(3)); } },
        { "<itembroset><sbset sbname=' Mark ' sburl='http://b.test/add' sburlpname='u' sbtitlenaem='t'/>"
          "<brocount ver='0' hor='-2'/></itembroset>",
          [](const CPluginOption& o) {
              // Blanks around the text are removed.
              EXPECT_EQ(CString(L"Mark"), o.GetSbName());
              EXPECT_EQ(CString(L"http://b.test/add"), o.GetSbUrl());
              EXPECT_EQ(CString(L"u"), o.GetSbUrlParamName());
              // The key in the file is spelled sbtitlenaem, and sbtitlename is not understood, as
              // a row below checks; changing the spelling would lose the value in existing files.
              EXPECT_EQ(CString(L"t"), o.GetSbTitleParamName());
              EXPECT_EQ(20, o.GetPageRows());
              EXPECT_EQ(1, o.GetPageColumns()); } },
        { "<itembroset><brocount ver='100' hor='5'/></itembroset>", [](const CPluginOption& o) {
              EXPECT_EQ(100, o.GetPageRows());
              EXPECT_EQ(5, o.GetPageColumns()); } },
        { "<itembroset><sbset sbtitlename='wrong'/></itembroset>",
          [](const CPluginOption& o) { EXPECT_TRUE(o.GetSbTitleParamName().IsEmpty()); } },
        // Colours: low bytes, missing parts 0, defaults for missing keys, "itembroset" wins.
        { "<colorset><label1 red='300' green='1' blue='2'/><new green='5'/><treebk red='1' green='2' blue='3'/>"
          "<bodybk red='9' green='9' blue='9'/><brofocus red='1' green='1' blue='1'/></colorset>"
          "<itembroset><bodybk red='7' green='8' blue='9'/></itembroset>",
          [](const CPluginOption& o) {
              // Only the low byte of each part counts: 300 is 0x12C, of which 0x2C is 44. A part
              // that is missing is 0, so new with only green='5' is RGB(0, 5, 0).
              EXPECT_EQ(RGB(44, 1, 2), o.GetLabel1Color());
              EXPECT_EQ(RGB(0, 5, 0), o.GetNewColor());
              EXPECT_EQ(RGB(1, 2, 3), o.GetTreeBkColor());
              EXPECT_EQ(RGB(200, 180, 0), o.GetLabel2Color());
              EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), o.GetReadColor());
              // bodybk stands in both elements and the one in itembroset wins. brofocus stands
              // only in colorset, but as itembroset is there it is not looked up in colorset and
              // the default stays.
              EXPECT_EQ(RGB(7, 8, 9), o.GetBodyBkColor());
              EXPECT_EQ(RGB(245, 255, 245), o.GetBroFocusColor()); } },
        { "<colorset><bronewibk red='1' green='2' blue='3'/><brodesbo red='-1' green='256' blue='x'/></colorset>",
          [](const CPluginOption& o) {
              // Without an itembroset element the same keys are read from colorset. -1 has the low
              // byte 255, 256 has 0, and "x" reads as 0.
              EXPECT_EQ(RGB(1, 2, 3), o.GetBroNewItemBkColor());
              EXPECT_EQ(RGB(255, 0, 0), o.GetBroDescBorderColor()); } },
        // Names are case-sensitive.
        { "<WndState basesplit='5'/><colorset><Label1 red='1' green='1' blue='1'/></colorset>",
          [](const CPluginOption& o) {
              EXPECT_EQ(200, o.GetBaseSplit());
              EXPECT_EQ(RGB(200, 200, 0), o.GetLabel1Color()); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inner);
        Loaded loaded(OptionFile(c.inner));
        EXPECT_EQ(0, loaded.result);
        c.check(loaded.option);
    }
}

TEST(PluginOptionTest, ColumnAccessorsIgnoreColumnsOutOfRange)
{
    CPluginOption option;
    option.SetItemColumnIndex(7, 3);
    option.SetItemColumnWidth(9, 3);
    option.SetItemColumnWidth(-1, 3);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(i, option.GetItemColumnIndex(i));
    option.SetItemColumnWidth(0, 44);
    // Reads outside the range do not fail but give the values of column 0: width 9 is the 44 just
    // set, index 7 is 0.
    EXPECT_EQ(44, option.GetItemColumnWidth(9));
    EXPECT_EQ(0, option.GetItemColumnIndex(7));
}

TEST(PluginOptionTest, ReadColorGivesDefaultsForMissingKeys)
{
    CComPtr<IXMLDOMElement> root = feedtest::RootOf(L"<colorset><x red='1'/></colorset>");
    ASSERT_TRUE(root != NULL);
    // ReadColor is static and needs only the element. A missing key gives that key's own default,
    // a key without one gives black, and x, which has only red, is filled up with 0.
    EXPECT_EQ(RGB(219, 0, 0), CPluginOption::ReadColor(root, L"new"));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), CPluginOption::ReadColor(root, L"broreadibk"));
    EXPECT_EQ(RGB(0, 0, 0), CPluginOption::ReadColor(root, L"nosuchkey"));
    EXPECT_EQ(RGB(1, 0, 0), CPluginOption::ReadColor(root, L"x"));
}

TEST(PluginOptionTest, SaveAndLoadReproduceEveryValue)
{
    testkit::TempFolder folder;
    {
        // The block ends the first object's life, so all that the second one knows comes from the
        // file.
        CPluginOption o;
        ASSERT_TRUE(o.SetDataFolder(folder.Path().c_str()));
        o.SetBaseSplit(11);
        o.SetTreeInfoSplit(12);
        o.SetBrowserSplit(13);
        o.SetRightSplitState(0);
        for (int i = 0; i < 7; ++i) {
            o.SetItemColumnIndex(i, 6 - i);
            o.SetItemColumnWidth(i, 40 + i);
        }
        // Each flag is set to the opposite of its default; had the file lost one, the default
        // would show up in the second half.
        o.SetAutoReloadAtStartup(FALSE);
        o.SetClearRecycleBoxAtEnd(TRUE);
        o.SetShowDescription(TRUE);
        o.SetSimpleListView(FALSE);
        o.SetOpenNewTab(TRUE);
        o.SetNoToolTip(TRUE);
        o.SetNoTreeToolTip(TRUE);
        o.SetReloadSpan(300);
        o.SetAsyncConnectionCount(25);
        CSiteSettings common;
        common.SetAllKeep(false);
        common.SetKeepDays(5);
        common.SetKeepState(2);
        common.SetUpdateLevel(50);
        o.SetCommonSettings(common);
        o.SetNoNewWindowDialog(FALSE);
        o.SetHideToolBar(TRUE);
        o.SetSelectBrowser(3);
        o.SetSearchSite(7);
        o.SetClipMode(1);
        o.SetFixTabWidth(FALSE);
        o.SetLabel1Color(RGB(1, 2, 3));
        o.SetLabel5Color(RGB(4, 5, 6));
        o.SetNoReadColor(RGB(7, 8, 9));
        o.SetTreeBkColor(RGB(10, 11, 12));
        // The & and < here and the double quotes in the next line have to be escaped in an XML
        // attribute; they must come back as they were.
        o.SetSbName(L"Mark & <Keep>");
        o.SetSbUrl(L"http://b.test/add?x=\"1\"");
        o.SetSbUrlParamName(L"u");
        o.SetSbTitleParamName(L"t");
        o.SetPageRows(100);
        o.SetPageColumns(5);
        o.SetBodyBkColor(RGB(13, 14, 15));
        o.SetBroFocusColor(RGB(16, 17, 18));
        o.SetBroDescTextColor(RGB(19, 20, 21));
        EXPECT_EQ(0, o.Save());
    }
    CPluginOption o;
    ASSERT_TRUE(o.SetDataFolder(folder.Path().c_str()));
    EXPECT_EQ(0, o.Load());
    EXPECT_EQ(11, o.GetBaseSplit());
    EXPECT_EQ(12, o.GetTreeInfoSplit());
    EXPECT_EQ(13, o.GetBrowserSplit());
    EXPECT_EQ(0, o.GetRightSplitState());
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(6 - i, o.GetItemColumnIndex(i));
        EXPECT_EQ(40 + i, o.GetItemColumnWidth(i));
    }
    EXPECT_FALSE(o.GetAutoReloadAtStartup());
    EXPECT_TRUE(o.GetClearRecycleBoxAtEnd());
    EXPECT_TRUE(o.GetShowDescription());
    EXPECT_FALSE(o.GetSimpleListView());
    EXPECT_TRUE(o.GetOpenNewTab());
    EXPECT_TRUE(o.GetNoToolTip());
    EXPECT_TRUE(o.GetNoTreeToolTip());
    EXPECT_EQ(300, o.GetReloadSpan());
    EXPECT_EQ(25, o.GetAsyncConnectionCount());
    EXPECT_FALSE(o.GetCommonSettings().GetAllKeep());
    EXPECT_EQ(5, o.GetCommonSettings().GetKeepDays());
    EXPECT_EQ(2, o.GetCommonSettings().GetKeepState());
    EXPECT_EQ(50, o.GetCommonSettings().GetUpdateLevel());
    EXPECT_FALSE(o.GetNoNewWindowDialog());
    EXPECT_TRUE(o.GetHideToolBar());
    EXPECT_EQ(3, o.GetSelectBrowser());
    EXPECT_EQ(7, o.GetSearchSite());
    EXPECT_EQ(1, o.GetClipMode());
    EXPECT_FALSE(o.GetFixTabWidth());
    EXPECT_EQ(RGB(1, 2, 3), o.GetLabel1Color());
    EXPECT_EQ(RGB(4, 5, 6), o.GetLabel5Color());
    EXPECT_EQ(RGB(7, 8, 9), o.GetNoReadColor());
    EXPECT_EQ(RGB(10, 11, 12), o.GetTreeBkColor());
    EXPECT_EQ(RGB(200, 180, 0), o.GetLabel2Color());
    EXPECT_EQ(CString(L"Mark & <Keep>"), o.GetSbName());
    EXPECT_EQ(CString(L"http://b.test/add?x=\"1\""), o.GetSbUrl());
    EXPECT_EQ(CString(L"u"), o.GetSbUrlParamName());
    EXPECT_EQ(CString(L"t"), o.GetSbTitleParamName());
    EXPECT_EQ(100, o.GetPageRows());
    EXPECT_EQ(5, o.GetPageColumns());
    EXPECT_EQ(RGB(13, 14, 15), o.GetBodyBkColor());
    EXPECT_EQ(RGB(16, 17, 18), o.GetBroFocusColor());
    EXPECT_EQ(RGB(19, 20, 21), o.GetBroDescTextColor());
    EXPECT_EQ(RGB(245, 245, 255), o.GetBroNoReadItemBkColor());
}

TEST(PluginOptionTest, SavedFileHasTheFormatsLayout)
{
    testkit::TempFolder folder;
    CPluginOption o;
    ASSERT_TRUE(o.SetDataFolder(folder.Path().c_str()));
    // 7 is no known browser and is written as "regular".
    o.SetSelectBrowser(7);
    // The span is written as an unsigned number, so -1 becomes 4294967295. Load caps that at
    // 2147483647, as LoadTable shows, so this value does not come back as it was.
    o.SetReloadSpan(-1);
    CSiteSettings common;
    // A state outside 0 to 2, here 5, is written as "read".
    common.SetKeepState(5);
    o.SetCommonSettings(common);
    // The two flags treat 2 differently when written: opening becomes "false", fixwidth "true".
    // Only TRUE and FALSE mean the same for both.
    o.SetAutoReloadAtStartup(2);
    o.SetFixTabWidth(2);
    ASSERT_EQ(0, o.Save());

    std::string bytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(folder / L"option.xml", bytes));
    EXPECT_EQ(0u, bytes.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << bytes.substr(0, 60);
    EXPECT_NE(std::string::npos, bytes.find("sbtitlenaem=\"\""));
    EXPECT_NE(std::string::npos, bytes.find("selectbw=\"regular\""));
    EXPECT_NE(std::string::npos, bytes.find("keepstate=\"read\""));
    EXPECT_NE(std::string::npos, bytes.find("span=\"4294967295\""));
    EXPECT_NE(std::string::npos, bytes.find("opening=\"false\""));
    EXPECT_NE(std::string::npos, bytes.find("fixwidth=\"true\""));

    // Widens byte by byte, which is right only while the file holds plain ASCII, as it does with
    // the values set here.
    const std::wstring text(bytes.begin(), bytes.end());
    CComPtr<IXMLDOMElement> root = feedtest::RootOf(text);
    ASSERT_TRUE(root != NULL);
    EXPECT_EQ(CString(L"optionroot"), CXMLGetText::GetTagName(root));
    std::wstring order;
    // Collects the tag names from wndstate on by walking the siblings. get_nextSibling returns
    // S_FALSE after the last one, which ends the loop; next is a new CComPtr each time because its
    // address operator expects an empty pointer.
    for (CComPtr<IXMLDOMNode> child = CXMLGetText::FindChild(root, L"wndstate"); child;) {
        order += CXMLGetText::GetTagName(child).GetString();
        order += L' ';
        CComPtr<IXMLDOMNode> next;
        if (child->get_nextSibling(&next) != S_OK)
            break;
        child = next;
    }
    EXPECT_EQ(L"wndstate itemcolumns standard feedset browserset colorset itembroset ", order);
    CComPtr<IXMLDOMNode> colorSet = CXMLGetText::FindChild(root, L"colorset");
    CComPtr<IXMLDOMNode> itemBro = CXMLGetText::FindChild(root, L"itembroset");
    for (const wchar_t* name : { L"label1", L"label5", L"new", L"noread", L"read", L"itemlist1", L"itemlist2", L"treebk" })
        EXPECT_TRUE(CXMLGetText::FindChild(colorSet, name) != NULL) << feedtest::Narrow(name);
    // Save writes bodybk to itembroset alone, though Load would also take it from colorset when
    // itembroset is absent.
    EXPECT_TRUE(CXMLGetText::FindChild(colorSet, L"bodybk") == NULL);
    for (const wchar_t* name : { L"sbset", L"brocount", L"bodybk", L"bronewibk", L"bronoibk", L"broreadibk",
                                 L"brotitle", L"brodesbk", L"brodesbo", L"brodestext", L"brofocus" })
        EXPECT_TRUE(CXMLGetText::FindChild(itemBro, name) != NULL) << feedtest::Narrow(name);
}

TEST(PluginOptionTest, SavingOverAReadOnlyFileFailsAndKeepsIt)
{
    testkit::TempFolder folder;
    const std::string old = OptionFile("<wndstate basesplit='5'/>");
    ASSERT_TRUE(folder.WriteFile(L"option.xml", old));
    const std::wstring path = folder / L"option.xml";
    CPluginOption o;
    ASSERT_TRUE(o.SetDataFolder(folder.Path().c_str()));
    {
        // Holds the file only inside this block, so that Save meets a file it cannot replace.
        feedtest::HeldFile held(path);
        ASSERT_TRUE(held.IsHeld());
        EXPECT_EQ(-1, o.Save());
    }
    std::string bytes;
    // Read after the block; the failed Save must not have emptied or shortened the old file.
    EXPECT_TRUE(testkit::TempFolder::ReadFile(path, bytes));
    EXPECT_EQ(old, bytes);
    // The same object can save once the file is free, so it was the held file that made the first
    // call fail.
    EXPECT_EQ(0, o.Save());

    // Without a folder there is no path, so Save returns -1.
    CPluginOption noPath;
    EXPECT_EQ(-1, noPath.Save());
}
