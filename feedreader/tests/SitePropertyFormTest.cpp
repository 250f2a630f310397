// The site property form of the left pane: what it shows of a site, what is usable when, what
// applying writes (and when it refuses), the links it opens and how it scrolls.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "FeedSite.h"
#include "MessagePump.h"
#include "Patience.h"
#include "PluginResources.h"
#include "SitePropertyForm.h"
#include "SiteTreeTestKit.h"
#include "TempFolder.h"

namespace {

// The frame as the form sees it, with a site tree window that logs what it is posted.
class FormFrame : public sitetree::TestFrame
{
public:
    explicit FormFrame(const std::wstring& folder) : sitetree::TestFrame(folder), treeLog(L"tree"), tree(treeLog.Handle()) {}
    // Hands out whatever handle a test has put in tree: the log window, NULL for no tree, or the
    // window of a real tree.
    HWND GetFeedTreeWindow() const override { return tree; }

    // Has to stay declared ahead of tree: members are built in declaration order, and tree takes
    // this window's handle.
    sitetree::LogWindow treeLog;
    HWND tree;
};

// The title carries tags, and the form is expected to show it as "Site A". Levels and keep states
// outside the known values are handed to the setters as they are, so a test can see what becomes
// of them.
CFeedSite MakeSite(int level, int keepState, bool useCommon, bool allKeep, int keepDays = 30)
{
    CFeedSite site;
    site.SetTitle(L"<b>Site</b> A");
    site.SetLink(L"http://site.test/");
    site.SetFeedUrl(L"http://site.test/feed.xml");
    site.SetUpdateLevel(level);
    site.SetKeepState(keepState);
    site.SetUseCommon(useCommon);
    site.SetAllKeep(allKeep);
    site.SetKeepDays(keepDays);
    return site;
}

class SiteForm : public testing::Test
{
protected:
    SiteForm() : frame(temp.Path()) {}
    void SetUp() override
    {
        parent = CreateWindowExW(0, L"STATIC", L"pane", WS_POPUP | WS_VISIBLE, 100, 100, 700, 700, NULL, NULL, NULL, NULL);
        ASSERT_TRUE(parent != NULL);
        // The frame is set before a site arrives: a form without one keeps the site but shows
        // nothing of it, as the clearing test checks.
        form.SetFrame(&frame);
        ASSERT_NE(nullptr, form.Create(parent));
        form.ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        // The form has no window if Create failed. Otherwise its window goes before the parent's,
        // while the frame it points to still exists. The pump at the end clears posted messages,
        // so that they do not reach the next test.
        if (form.IsWindow())
            form.DestroyWindow();
        DestroyWindow(parent);
        testkit::PumpPending();
    }
    bool Checked(int id) { return form.IsDlgButtonChecked(id) == BST_CHECKED; }
    bool Enabled(int id) { return ::IsWindowEnabled(form.GetDlgItem(id)) != FALSE; }
    std::wstring Text(int id)
    {
        WCHAR text[512] = L"";
        form.GetDlgItemText(id, text, 512);
        return text;
    }
    // The button acts as if clicked: a radio button takes the check from its group and the form
    // gets BN_CLICKED, both before this returns. The tests can therefore look at the result at
    // once.
    void Click(int id) { form.SendDlgItemMessage(id, BM_CLICK, 0, 0); }
    // The form keeps this address, not a copy. The site has to live as long as the form is used
    // with it, and Apply writes into the same object.
    void Show(CFeedSite& site) { form.SendMessage(WM_APP_SITESELECTED_INFO, 0, (LPARAM)&site); }

    // The order of these members matters: frame is built from the path of temp, and form, declared
    // after frame, is destroyed before it.
    PluginResources resources;
    testkit::TempFolder temp;
    FormFrame frame;
    CSitePropertyForm form;
    HWND parent = NULL;
};

const int kReloadRadios[] = { IDC_FORM_UPDATE_AUTO, IDC_FORM_UPDATE_MANUAL, IDC_FORM_UPDATE_NONE };
const int kKeepRadios[] = { IDC_FORM_KEEP_UNREAD, IDC_FORM_KEEP_READ, IDC_FORM_KEEP_LABELLED };
// Usable when the site has its own settings and keeps items conditionally.
const int kKeepConditions[] = { IDC_FORM_KEEP_COND_GROUP, IDC_FORM_KEEP_FOR, IDC_FORM_KEEP_DAYS, IDC_FORM_KEEP_DAYS_SPIN,
                                IDC_FORM_KEEP_DAYS_UNIT, IDC_FORM_KEEP_UNREAD, IDC_FORM_KEEP_READ, IDC_FORM_KEEP_LABELLED };
// Usable when the site has its own settings, whichever way it keeps items.
const int kReloadChoices[] = { IDC_FORM_UPDATE_AUTO, IDC_FORM_UPDATE_MANUAL, IDC_FORM_UPDATE_NONE, IDC_FORM_KEEP_GROUP,
                               IDC_FORM_KEEP_ALL, IDC_FORM_KEEP_CONDITIONAL };
// Usable as soon as a site is shown, even one with common settings. Without a site these are
// disabled like the rest.
const int kAlwaysUsable[] = { IDC_FORM_TITLE_LABEL, IDC_FORM_TITLE_LINK, IDC_FORM_FEED_URL, IDC_FORM_URL_CHECK,
                              IDC_FORM_USE_COMMON, IDC_FORM_USE_INDIVIDUAL, IDC_FORM_APPLY };

TEST_F(SiteForm, StartsEmptyAndDisabled)
{
    EXPECT_EQ(nullptr, form.GetSite());
    for (int id : kAlwaysUsable)
        EXPECT_FALSE(Enabled(id)) << id;
    for (int id : kReloadChoices)
        EXPECT_FALSE(Enabled(id)) << id;
    for (int id : kKeepConditions)
        EXPECT_FALSE(Enabled(id)) << id;
    // The feed URL's label and the outer group stay as they are.
    EXPECT_TRUE(Enabled(IDC_FORM_FEED_LABEL));
    EXPECT_TRUE(Enabled(IDC_FORM_SETTING_GROUP));
    EXPECT_EQ(L"", Text(IDC_FORM_TITLE_LINK));
    int lower = 0, upper = 0;
    // Other tests lean on this range: a cleared form shows 99, and a typed 0 or 150 is not taken.
    WTL::CUpDownCtrl(form.GetDlgItem(IDC_FORM_KEEP_DAYS_SPIN)).GetRange32(lower, upper);
    EXPECT_EQ(1, lower);
    EXPECT_EQ(99, upper);
}

TEST_F(SiteForm, FillAndEnablingFollowTheSitesOwnSettings)
{
    struct Case
    {
        // The level picks the reload radio: 100 and above is automatic, 1 to 99 manual and 0 none,
        // so 99 and 1 test the two ends of manual. The unknown keep states 7 and -1 show as
        // unread.
        int level, keepState;
        bool useCommon, allKeep;
        int reloadRadio, keepRadio;
    } cases[] = {
        { 150, 0, false, true, IDC_FORM_UPDATE_AUTO, IDC_FORM_KEEP_UNREAD },
        { 100, 1, false, false, IDC_FORM_UPDATE_AUTO, IDC_FORM_KEEP_READ },
        { 99, 2, false, false, IDC_FORM_UPDATE_MANUAL, IDC_FORM_KEEP_LABELLED },
        { 50, 7, true, false, IDC_FORM_UPDATE_MANUAL, IDC_FORM_KEEP_UNREAD },
        { 1, -1, true, true, IDC_FORM_UPDATE_MANUAL, IDC_FORM_KEEP_UNREAD },
        { 0, 1, false, false, IDC_FORM_UPDATE_NONE, IDC_FORM_KEEP_READ },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " keep " << c.keepState << " common " << c.useCommon
                                        << " all " << c.allKeep);
        CFeedSite site = MakeSite(c.level, c.keepState, c.useCommon, c.allKeep, 42);
        // The site settings themselves may turn a value into another; the form shows what they hold.
        Show(site);
        EXPECT_EQ(&site, form.GetSite());
        EXPECT_EQ(L"Site A", Text(IDC_FORM_TITLE_LINK));
        WCHAR link[64] = L"";
        ASSERT_TRUE(form.GetTitleLink().GetHyperLink(link, 64));
        EXPECT_STREQ(L"http://site.test/", link);
        EXPECT_EQ(L"http://site.test/feed.xml", Text(IDC_FORM_FEED_URL));
        EXPECT_EQ(L"42", Text(IDC_FORM_KEEP_DAYS));
        EXPECT_EQ(c.useCommon, Checked(IDC_FORM_USE_COMMON));
        EXPECT_EQ(!c.useCommon, Checked(IDC_FORM_USE_INDIVIDUAL));
        // Comparing each id with the expected one checks that the right radio is on and also that
        // its neighbours are off.
        for (int id : kReloadRadios)
            EXPECT_EQ(id == c.reloadRadio, Checked(id)) << id;
        for (int id : kKeepRadios)
            EXPECT_EQ(id == c.keepRadio, Checked(id)) << id;
        EXPECT_EQ(c.allKeep, Checked(IDC_FORM_KEEP_ALL));
        EXPECT_EQ(!c.allKeep, Checked(IDC_FORM_KEEP_CONDITIONAL));

        for (int id : kAlwaysUsable)
            EXPECT_TRUE(Enabled(id)) << id;
        // The level 50 case is conditional but common, so both lists are disabled. The level 150
        // case has its own settings but keeps everything, so the reload choices are usable and the
        // keep conditions are not.
        for (int id : kReloadChoices)
            EXPECT_EQ(!c.useCommon, Enabled(id)) << id;
        for (int id : kKeepConditions)
            EXPECT_EQ(!c.useCommon && !c.allKeep, Enabled(id)) << id;
    }
}

TEST_F(SiteForm, ChoosingCommonOrIndividualAndKeepAllChangesWhatIsUsableAtOnce)
{
    // The site starts as conditional, so going back from common to individual brings the keep
    // conditions back along with the reload choices.
    CFeedSite site = MakeSite(100, 0, false, false);
    Show(site);
    Click(IDC_FORM_USE_COMMON);
    for (int id : kReloadChoices)
        EXPECT_FALSE(Enabled(id)) << id;
    for (int id : kKeepConditions)
        EXPECT_FALSE(Enabled(id)) << id;
    Click(IDC_FORM_USE_INDIVIDUAL);
    for (int id : kReloadChoices)
        EXPECT_TRUE(Enabled(id)) << id;
    for (int id : kKeepConditions)
        EXPECT_TRUE(Enabled(id)) << id;
    Click(IDC_FORM_KEEP_ALL);
    for (int id : kKeepConditions)
        EXPECT_FALSE(Enabled(id)) << id;
    Click(IDC_FORM_KEEP_CONDITIONAL);
    for (int id : kKeepConditions)
        EXPECT_TRUE(Enabled(id)) << id;
    // Nothing of it reached the site.
    EXPECT_FALSE(site.GetUseCommon());
    EXPECT_FALSE(site.GetAllKeep());
}

TEST_F(SiteForm, ClearingEmptiesUnchecksAndDisables)
{
    CFeedSite site = MakeSite(100, 1, false, false);
    Show(site);
    form.SendMessage(WM_APP_SITECLEARED);
    EXPECT_EQ(nullptr, form.GetSite());
    EXPECT_EQ(L"", Text(IDC_FORM_TITLE_LINK));
    EXPECT_EQ(L"", Text(IDC_FORM_FEED_URL));
    // The days box is not emptied like the texts; it goes to the top of the spin's range.
    EXPECT_EQ(L"99", Text(IDC_FORM_KEEP_DAYS));
    const int radios[] = { IDC_FORM_USE_COMMON, IDC_FORM_USE_INDIVIDUAL, IDC_FORM_UPDATE_AUTO, IDC_FORM_UPDATE_MANUAL,
                           IDC_FORM_UPDATE_NONE, IDC_FORM_KEEP_ALL, IDC_FORM_KEEP_CONDITIONAL, IDC_FORM_KEEP_UNREAD,
                           IDC_FORM_KEEP_READ, IDC_FORM_KEEP_LABELLED };
    for (int id : radios)
        EXPECT_FALSE(Checked(id)) << id;
    for (int id : kAlwaysUsable)
        EXPECT_FALSE(Enabled(id)) << id;
    // A site shown without a frame is kept but not shown.
    CSitePropertyForm bare;
    ASSERT_NE(nullptr, bare.Create(parent));
    bare.SendMessage(WM_APP_SITESELECTED_INFO, 0, (LPARAM)&site);
    EXPECT_EQ(&site, bare.GetSite());
    EXPECT_FALSE(::IsWindowEnabled(bare.GetDlgItem(IDC_FORM_APPLY)));
    // A null site is ignored and the one before it stays. Emptying the form takes
    // WM_APP_SITECLEARED.
    bare.SendMessage(WM_APP_SITESELECTED_INFO, 0, 0);
    EXPECT_EQ(&site, bare.GetSite());
    // The window has to be gone before bare leaves scope, as an ATL window object must not be
    // destroyed while it still has its window.
    bare.DestroyWindow();
}

TEST_F(SiteForm, ApplyWritesTheFormsChoicesAndHasTheTreeSavedAndRedrawn)
{
    struct Case
    {
        const char* name;
        int level, keepState;
        const wchar_t* typedUrl;
        const wchar_t* typedDays;
        // Ids clicked in this order; unused places are 0 and are skipped. Common settings come
        // last in their row because choosing them disables the other choices.
        int click[3];
        // What the site holds after Apply. The level comes from the radio and not from the old
        // number: 150 shows as automatic and is written as 100, 1 shows as manual and is written
        // as 50. An Apply without a click can thus change a level.
        int level2, keepState2, days2;
        const wchar_t* url2;
        bool common2, allKeep2;
    } cases[] = {
        { "level 150 is written back as 100, keep state 7 as 0", 150, 7, NULL, NULL, {}, 100, 0, 30, L"http://site.test/feed.xml",
          false, false },
        { "a rejected URL keeps the old one; typed 150 keeps the spin's last day count", 1, 1, L"not a url", L"150", {},
          50, 1, 30, L"http://site.test/feed.xml", false, false },
        { "typed 0 days; new URL taken", 0, 2, L"https://other.test/rss", L"0", {}, 0, 2, 30, L"https://other.test/rss", false,
          false },
        { "choices clicked", 100, 0, NULL, L"12", { IDC_FORM_UPDATE_NONE, IDC_FORM_KEEP_LABELLED, IDC_FORM_USE_COMMON }, 0, 2, 12,
          L"http://site.test/feed.xml", true, false },
        { "keep all", 50, 1, NULL, NULL, { IDC_FORM_KEEP_ALL, IDC_FORM_UPDATE_AUTO }, 100, 1, 30, L"http://site.test/feed.xml",
          false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The site starts with 30 days, so where a typed number is given, an expected 30 means
        // that it was not taken.
        CFeedSite site = MakeSite(c.level, c.keepState, false, false, 30);
        Show(site);
        if (c.typedUrl != NULL)
            form.SetDlgItemText(IDC_FORM_FEED_URL, c.typedUrl);
        if (c.typedDays != NULL)
            form.SetDlgItemText(IDC_FORM_KEEP_DAYS, c.typedDays);
        for (int id : c.click) {
            if (id != 0)
                Click(id);
        }
        // Drops what the tree window got earlier, so that the count below covers this Apply alone.
        frame.treeLog.Clear();
        Click(IDC_FORM_APPLY);
        EXPECT_EQ(c.level2, site.GetUpdateLevel());
        EXPECT_EQ(c.keepState2, site.GetKeepState());
        EXPECT_EQ(c.days2, site.GetKeepDays());
        EXPECT_EQ(CString(c.url2), site.GetFeedUrl());
        EXPECT_EQ(c.common2, site.GetUseCommon());
        EXPECT_EQ(c.allKeep2, site.GetAllKeep());
        // Saved, then redrawn, both after the handler.
        EXPECT_TRUE(frame.treeLog.messages.empty());
        // The posted messages reach the log when this thread pumps. The wait ends at two messages
        // or when the patience runs out, so the exact count is asserted afterwards.
        testkit::PumpUntil([&] { return frame.treeLog.messages.size() >= 2; }, testkit::Patient(3000));
        ASSERT_EQ(2u, frame.treeLog.messages.size());
        EXPECT_EQ((UINT)WM_APP_SAVETREE, frame.treeLog.messages[0].message);
        EXPECT_EQ((UINT)WM_APP_REDRAWSITE, frame.treeLog.messages[1].message);
        EXPECT_EQ(0u, frame.treeLog.messages[1].wParam);
    }
}

TEST_F(SiteForm, ApplyIsRefusedWhileUpdatingWithoutSiteOrTree)
{
    CFeedSite site = MakeSite(100, 0, false, false);
    Show(site);
    // Makes the form differ from the site, so the level tells whether an Apply went through: 100
    // means it was refused, 0 that it was written.
    Click(IDC_FORM_UPDATE_NONE);
    frame.updating = TRUE;
    // The form posts what it tells the tree: all of it is in once a marker posted behind it is.
    Click(IDC_FORM_APPLY);
    ASSERT_TRUE(testkit::PumpPastMarker());
    EXPECT_EQ(100, site.GetUpdateLevel());
    EXPECT_TRUE(frame.treeLog.messages.empty());
    // Without a tree window the site changes and nothing is posted.
    frame.updating = FALSE;
    frame.tree = NULL;
    Click(IDC_FORM_APPLY);
    ASSERT_TRUE(testkit::PumpPastMarker());
    EXPECT_EQ(0, site.GetUpdateLevel());
    EXPECT_TRUE(frame.treeLog.messages.empty());
    // Without a site nothing happens.
    frame.tree = frame.treeLog.Handle();
    form.SendMessage(WM_APP_SITECLEARED);
    // Apply is disabled once the form is cleared, so the command is sent straight to the form to
    // reach its handler.
    form.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FORM_APPLY, BN_CLICKED), (LPARAM)form.GetDlgItem(IDC_FORM_APPLY));
    ASSERT_TRUE(testkit::PumpPastMarker());
    EXPECT_TRUE(frame.treeLog.messages.empty());
}

TEST_F(SiteForm, ApplyReachesTheSubscriptionFileThroughTheRealTree)
{
    // The file has to be on disk before the tree fixture is built on that folder, as the site
    // looked up below comes from it.
    const std::string opml = sitetree::OpmlFile(
        sitetree::FeedOutline("Only", "http://only.test/rss", "usecommon=\"false\" updatelevel=\"100\" allkeep=\"true\""));
    ASSERT_TRUE(temp.WriteFile(L"feedopml.xml", opml));
    sitetree::TreeFixture tree(temp.Path());
    HTREEITEM hItem = tree.Find(L"Only");
    ASSERT_TRUE(hItem != NULL);
    // This is the tree's own object, so Apply changes it in place and the tree has the new values
    // when it is told to save.
    CFeedSite* pSite = tree.Tree().FindSite(hItem);
    ASSERT_TRUE(pSite != NULL);
    frame.tree = tree.Tree().m_hWnd;
    Show(*pSite);
    Click(IDC_FORM_UPDATE_MANUAL);
    Click(IDC_FORM_KEEP_CONDITIONAL);
    Click(IDC_FORM_KEEP_READ);
    Click(IDC_FORM_APPLY);
    EXPECT_EQ(50, pSite->GetUpdateLevel());
    std::string bytes;
    // The site changes during the click, but the file follows through the posted save. It is
    // therefore read again while pumping until the level for manual, 50, appears in it.
    ASSERT_TRUE(testkit::PumpUntil(
        [&] {
            return testkit::TempFolder::ReadFile(temp / L"feedopml.xml", bytes) && bytes.find("updatelevel=\"50\"") != std::string::npos;
        },
        testkit::Patient(5000)))
        << bytes;
    EXPECT_NE(std::string::npos, bytes.find("allkeep=\"false\"")) << bytes;
    // The real tree is a local and is gone before TearDown destroys the form, so the frame must
    // not keep its handle.
    frame.tree = frame.treeLog.Handle();
}

TEST_F(SiteForm, UrlCheckAndTitleLinkOpenOnlyWhatTheyMay)
{
    CFeedSite site = MakeSite(100, 0, false, false);
    struct Case
    {
        // Holds the text of the feed URL box in the first table and the site's link in the second.
        const wchar_t* feedUrl;
        bool opens;
    } checks[] = {
        { L"http://site.test/feed.xml", true }, { L"", false }, { L"not a url", false }, { L"ftp://files.test/x", true },
    };
    Show(site);
    // The button opens the text that is in the box at that moment, without an Apply first. An ftp
    // address is accepted here; an empty text and one that is no URL open nothing.
    for (const Case& c : checks) {
        frame.opened.clear();
        form.SetDlgItemText(IDC_FORM_FEED_URL, c.feedUrl);
        Click(IDC_FORM_URL_CHECK);
        ASSERT_EQ(c.opens ? 1u : 0u, frame.opened.size()) << testing::PrintToString(std::wstring(c.feedUrl));
        if (c.opens) {
            EXPECT_EQ(c.feedUrl, frame.opened[0]);
        }
    }

    // The site's link came from the feed: only web addresses open.
    const std::wstring longLink = L"http://site.test/" + std::wstring(CSitePropertyForm::LinkBufferLength, L'a');
    const Case links[] = {
        { L"http://site.test/", true }, { L"HTTPS://site.test/a", true }, { L"javascript:alert(1)", false },
        { L"file:///C:/windows/win.ini", false }, { L"", false }, { longLink.c_str(), false },
    };
    for (const Case& c : links) {
        frame.opened.clear();
        // The site has to be shown again after the change, so that the form takes up the new link.
        site.SetLink(c.feedUrl);
        Show(site);
        // Stands in for a mouse click on the link. A bare NMHDR carries no address, so what opens
        // has to come from the form or its site.
        NMHDR click = { form.GetTitleLink().m_hWnd, IDC_FORM_TITLE_LINK, (UINT)NM_CLICK };
        form.SendMessage(WM_NOTIFY, IDC_FORM_TITLE_LINK, (LPARAM)&click);
        ASSERT_EQ(c.opens ? 1u : 0u, frame.opened.size()) << testing::PrintToString(std::wstring(c.feedUrl).substr(0, 40));
        if (c.opens) {
            EXPECT_EQ(c.feedUrl, frame.opened[0]);
        }
    }
}

TEST_F(SiteForm, ScrollStepsAsATableAndGrowingBringsTheFormBack)
{
    RECT rcLabel0;
    ::GetWindowRect(form.GetDlgItem(IDC_FORM_TITLE_LABEL), &rcLabel0);
    // Small enough that the content does not fit in either direction, which gives both bars
    // something to scroll.
    form.SetWindowPos(NULL, 0, 0, 200, 150, SWP_NOZORDER | SWP_NOMOVE);
    testkit::PumpPending();
    SCROLLINFO si = { sizeof si, SIF_ALL };
    form.GetScrollInfo(SB_VERT, &si);
    ASSERT_GT(si.nMax, 300);
    const int page = (int)si.nPage;
    ASSERT_GT(page, 50);
    // The last position at which a full page still fits. With an nMax of 400 and a page of 150 it
    // would be 400 - 149 = 251.
    const int last = si.nMax - (page - 1);

    struct Step
    {
        const char* name;
        // The thumb requests carry their position in the high word; the others need just the code.
        WPARAM request;
        // The position after the step, which starts where the one before it ended: two lines down
        // give 20, one up gives 10, a page down adds page. Moving or removing a row changes the
        // rows after it.
        int pos;
    } steps[] = {
        { "line down", SB_LINEDOWN, 10 },
        { "line down", SB_LINEDOWN, 20 },
        { "line up", SB_LINEUP, 10 },
        { "page down", SB_PAGEDOWN, 10 + page },
        { "page up", SB_PAGEUP, 10 },
        { "top", SB_TOP, 0 },
        { "line up at the top", SB_LINEUP, 0 },
        { "thumb track", MAKEWPARAM(SB_THUMBTRACK, 50), 50 },
        { "thumb position does nothing on this bar", MAKEWPARAM(SB_THUMBPOSITION, 80), 50 },
        { "end of scroll", SB_ENDSCROLL, 50 },
        { "bottom", SB_BOTTOM, last },
        { "line down at the bottom", SB_LINEDOWN, last },
        { "top again", SB_TOP, 0 },
    };
    for (const Step& s : steps) {
        form.SendMessage(WM_VSCROLL, s.request, 0);
        // Three records of one scroll have to agree: the form's own position, the window's scroll
        // bar and the offset of the content, which is the position negated, so 50 goes with -50.
        EXPECT_EQ(s.pos, form.GetVScrollPos()) << s.name;
        EXPECT_EQ(s.pos, form.GetScrollPos(SB_VERT)) << s.name;
        EXPECT_EQ(-s.pos, form.GetVOffsetTotal()) << s.name;
    }
    RECT rcLabel;
    ::GetWindowRect(form.GetDlgItem(IDC_FORM_TITLE_LABEL), &rcLabel);
    EXPECT_EQ(rcLabel0.top, rcLabel.top) << "the top brings the content back to its origin";

    // The horizontal bar takes the thumb's end position too.
    form.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 30), 0);
    EXPECT_EQ(30, form.GetHScrollPos());
    EXPECT_EQ(-30, form.GetHOffsetTotal());

    // Scrolled, then grown past the form's size: everything comes back into view.
    form.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 60), 0);
    ASSERT_EQ(60, form.GetVScrollPos());
    // Now that the whole form fits, there is nothing left to scroll with, and a remaining offset
    // would leave its top and left controls out of reach.
    form.SetWindowPos(NULL, 0, 0, 600, 650, SWP_NOZORDER | SWP_NOMOVE);
    testkit::PumpPending();
    EXPECT_EQ(0, form.GetVScrollPos());
    EXPECT_EQ(0, form.GetScrollPos(SB_VERT));
    EXPECT_EQ(0, form.GetHScrollPos());
    EXPECT_EQ(0, form.GetVOffsetTotal());
    EXPECT_EQ(0, form.GetHOffsetTotal());
    ::GetWindowRect(form.GetDlgItem(IDC_FORM_TITLE_LABEL), &rcLabel);
    EXPECT_EQ(rcLabel0.top, rcLabel.top);
    EXPECT_EQ(rcLabel0.left, rcLabel.left);
}

TEST_F(SiteForm, WheelOverTheFormScrollsItAndOutsideGoesToTheFrame)
{
    form.SetWindowPos(NULL, 0, 0, 200, 150, SWP_NOZORDER | SWP_NOMOVE);
    testkit::PumpPending();
    RECT rc;
    form.GetWindowRect(&rc);
    // WM_MOUSEWHEEL carries screen coordinates, so both points are taken from the window
    // rectangle, one 20 pixels in from the corner and one 40 past the right edge.
    const LPARAM inside = MAKELPARAM(rc.left + 20, rc.top + 20);
    const LPARAM outside = MAKELPARAM(rc.right + 40, rc.top + 20);
    // A negative delta scrolls down. One notch moves the form by WHEEL_DELTA itself, 120, and the
    // opposite notch brings it back to 0.
    form.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), inside);
    EXPECT_EQ(WHEEL_DELTA, form.GetVScrollPos());
    EXPECT_EQ(WHEEL_DELTA, form.GetScrollPos(SB_VERT));
    form.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), inside);
    EXPECT_EQ(0, form.GetVScrollPos());
    EXPECT_TRUE(frame.window.messages.empty());

    form.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, -WHEEL_DELTA), outside);
    EXPECT_EQ(0, form.GetVScrollPos());
    testkit::PumpUntil([&] { return frame.window.Count(WM_MOUSEWHEEL) > 0; }, testkit::Patient(3000));
    ASSERT_EQ(1u, frame.window.Count(WM_MOUSEWHEEL));
    // The shift key, the delta and the screen point have to arrive unchanged, or the frame would
    // act on another wheel turn than the user's.
    EXPECT_EQ(MAKEWPARAM(MK_SHIFT, -WHEEL_DELTA), frame.window.messages[0].wParam);
    EXPECT_EQ(outside, frame.window.messages[0].lParam);
}

TEST_F(SiteForm, LanguageTextsWhileEmptyKeepTheControlsDisabled)
{
    // The text from the template differs from the one in the table below, which shows that
    // UpdateTexts really replaced it.
    EXPECT_EQ(L"Title : ", Text(IDC_FORM_TITLE_LABEL));
    form.UpdateTexts();
    const struct
    {
        int id;
        const wchar_t* text;
    } texts[] = {
        { IDC_FORM_TITLE_LABEL, L"Tilte :" },
        { IDC_FORM_APPLY, L"Apply changes" },
        { IDC_FORM_KEEP_FOR, L"Keep items for" },
        { IDC_FORM_KEEP_LABELLED, L"Keep only labeled items" },
        { IDC_FORM_SETTING_GROUP, L"Setting for site reloading and keep settings" },
    };
    for (const auto& t : texts)
        EXPECT_EQ(t.text, Text(t.id)) << t.id;
    // No site is shown yet, so setting the texts must not enable a control as a side effect.
    for (int id : kAlwaysUsable)
        EXPECT_FALSE(Enabled(id)) << id;
    for (int id : kKeepConditions)
        EXPECT_FALSE(Enabled(id)) << id;
}

} // namespace
