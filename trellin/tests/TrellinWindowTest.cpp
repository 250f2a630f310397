/*
 * Drives the window through its public methods and checks the outcome in real window styles and
 * rectangles, registry keys, files, XML and the call logs of fake browsers. Many tests walk a
 * table of rows over one object, so a row must set up what it depends on, and SCOPED_TRACE names
 * the row that failed. Where visibility or messages to the parent are checked after a change,
 * pending messages are pumped first. The lockdown and sweep tests create no window: one calls a
 * static function on test-owned keys, the other only gives an object its cache folder.
 */
#include <gtest/gtest.h>

#include "PageTestSupport.h"
#include "TrellinWindowSupport.h"

#include <FakeCallLog.h>
#include <FakeFixtures.h>
#include <Patience.h>
#include <WindowFinder.h>
#include <keyword/SendWordInclude.h>

#include <atlconv.h>
#include <shlwapi.h>

using tolmarch::trellin::CCategory;
using tolmarch::trellin::CPageBase;
using tolmarch::trellin::CPageInfo;
using tolmarch::trellin::CScene;
using tolmarch::trellin::CTrellin;
using trellintest::CKeyboardSeam;
using trellintest::CTrellinFixture;

namespace {

// One of the two message numbers that the fixture's parent logs; any other number would never show
// up in Messages.
const UINT kNotify = WM_USER + 2;

// GetWindowRect answers in screen coordinates. Mapping the rectangle as two points turns it into
// the parent's client coordinates, so the edges can be compared directly with GetClientRect
// values.
RECT ChildRect(HWND hParent, HWND hChild)
{
    RECT rc = {};
    ::GetWindowRect(hChild, &rc);
    ::MapWindowPoints(NULL, hParent, (LPPOINT)&rc, 2);
    return rc;
}

// Gives a category whose page, with one titled scene and one text, is filled in place, so no
// source address is involved. AddressCategory is the opposite case: an address and no page.
CCategory InlineCategory(const wchar_t* name, int refresh, const wchar_t* link = L"http://link.test/a")
{
    CCategory category;
    category.SetName(name);
    CPageInfo page;
    page.SetRefresh(refresh);
    CScene scene;
    scene.SetTitle(L"Title", NULL, NULL, link, NULL);
    scene.AddText(L"text", NULL, NULL, NULL, NULL, FALSE);
    page.AddSource(scene);
    category.SetPage(&page);
    return category;
}

CCategory AddressCategory(const wchar_t* name, const wchar_t* url)
{
    CCategory category;
    category.SetName(name);
    category.SetSourceAddress(url);
    return category;
}

std::wstring Str(const CString& s)
{
    return std::wstring((LPCWSTR)s);
}

} // namespace

TEST(TrellinWindow, CreatesItsChildrenHiddenWithTheirIds)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    HWND hHost = trellin.GetDlgItem(CTrellin::IDC_BROWSER);
    HWND hCombo = trellin.GetDlgItem(CTrellin::IDC_CATEGORY);
    HWND hButton = trellin.GetDlgItem(CTrellin::IDC_MENUBUTTON);
    ASSERT_TRUE(hHost && hCombo && hButton);
    EXPECT_EQ(L"ComboBox", testkit::WindowClass(hCombo));
    EXPECT_EQ(L"9", testkit::WindowText(hButton));
    EXPECT_FALSE(::IsWindowVisible(hCombo));
    EXPECT_FALSE(::IsWindowVisible(hButton));
    EXPECT_TRUE(::IsWindowVisible(hHost));
    EXPECT_TRUE(::GetWindowLongW(hHost, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) << "frame 2 starts on the browser";
    EXPECT_EQ(L"Anime", testkit::WindowText(trellin.GetThrobber()));
    EXPECT_FALSE(trellin.GetThrobber().IsWindowVisible());
    EXPECT_TRUE(trellin.GetMarquee().IsWindow());
    EXPECT_FALSE(trellin.GetMarquee().IsWindowVisible());
    EXPECT_EQ(L"tooltips_class32", testkit::WindowClass(trellin.GetTooltip()));
    ASSERT_NE(nullptr, fixture.Browser());
    // The host answers the control with the window's UI handler.
    CAxWindow host(hHost);
    // Asks the host, not the window object, for the handler, which proves that the two are
    // connected as the control would find them.
    CComPtr<IDocHostUIHandler> spHostHandler;
    ASSERT_EQ(S_OK, host.QueryHost(IID_IDocHostUIHandler, (void**)&spHostHandler));
    DOCHOSTUIINFO info = {sizeof(info)};
    EXPECT_EQ(S_OK, spHostHandler->GetHostInfo(&info));
    // Both bits of the mask, 4 and 8, must be set. Other flags may be present without failing the
    // test.
    EXPECT_EQ(12u, info.dwFlags & 12u);
    CComPtr<IWebBrowser2> spBrowser;
    spBrowser.Attach(trellin.GetBrowser());
    EXPECT_TRUE(spBrowser != NULL);
}

TEST(TrellinWindow, LaysOutForTheLargeAndSmallShortcuts)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    HWND hHost = trellin.GetBrowserHost();
    struct Row
    {
        DWORD flags;
        int frame;
        bool combo, button;
        bool windowEdge, windowBorder, childEdge, childBorder;
    };
    // Of the flags, 4 goes with the combo and 2 with the button. Frame 2 means a client edge and
    // frame 1 a plain border. With the combo shown the frame belongs to the browser host and
    // marquee; without it the window itself carries it. The order of rows makes the frame move
    // from the children to the window, so a style left over from an earlier row fails a later one.
    const Row rows[] = {
        {5, 2, true, false, false, false, true, false},
        {5, 1, true, false, false, false, false, true},
        {3, 2, false, true, true, false, false, false},
        {3, 1, false, true, false, true, false, false},
        {1, 2, false, false, true, false, false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "flags " << row.flags << " frame " << row.frame);
        trellin.SetFrame(row.frame);
        trellin.SetViewFlags(row.flags);
        testkit::PumpPending();
        const DWORD style = trellin.GetStyle(), exStyle = trellin.GetExStyle();
        const DWORD hostStyle = ::GetWindowLongW(hHost, GWL_STYLE), hostEx = ::GetWindowLongW(hHost, GWL_EXSTYLE);
        const DWORD mqStyle = trellin.GetMarquee().GetStyle(), mqEx = trellin.GetMarquee().GetExStyle();
        EXPECT_EQ(row.windowEdge, (exStyle & WS_EX_CLIENTEDGE) != 0);
        EXPECT_EQ(row.windowBorder, (style & WS_BORDER) != 0);
        EXPECT_EQ(row.childEdge, (hostEx & WS_EX_CLIENTEDGE) != 0);
        EXPECT_EQ(row.childBorder, (hostStyle & WS_BORDER) != 0);
        EXPECT_EQ(row.childEdge, (mqEx & WS_EX_CLIENTEDGE) != 0);
        EXPECT_EQ(row.childBorder, (mqStyle & WS_BORDER) != 0);
        EXPECT_EQ(row.combo, ::IsWindowVisible(trellin.GetCombo()) != FALSE);
        EXPECT_EQ(row.button, ::IsWindowVisible(trellin.GetMenuButton()) != FALSE);

        RECT client = {};
        trellin.GetClientRect(&client);
        const int w = client.right, h = client.bottom;
        // The combo takes 100 pixels on the left and the button 14 on the right. At a client width
        // of 500, flags 5 put the host at 100 to 500, while flags 3 would put it at 0 to 486.
        const int x0 = row.combo ? 100 : 0;
        const int right = row.button ? w - 14 : w;
        const RECT host = ChildRect(trellin, hHost);
        EXPECT_EQ(x0, host.left);
        EXPECT_EQ(right, host.right);
        EXPECT_EQ(h, host.bottom - host.top);
        const RECT marquee = ChildRect(trellin, trellin.GetMarquee());
        // Marquee and host must cover exactly the same area, because one replaces the other on
        // screen.
        EXPECT_TRUE(::EqualRect(&host, &marquee));
        if (row.button)
        {
            const RECT button = ChildRect(trellin, trellin.GetMenuButton());
            EXPECT_EQ(w - 14, button.left);
            EXPECT_EQ(14, button.right - button.left);
            EXPECT_EQ(h, button.bottom - button.top);
        }
        // The throbber stands at the band's width counted from the window's left edge.
        const RECT throbber = ChildRect(trellin, trellin.GetThrobber());
        // With flags 5 and a client width of 500 the band runs from 100 to 500, so its width is
        // 400 and the throbber's right edge is expected at 400, not at 500.
        EXPECT_EQ(right - x0, throbber.right);
    }
}

TEST(TrellinWindow, TextsFollowTheLocale)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    // 0x0411 is the Japanese locale and 0x0409 below is US English. The second fill must replace
    // the strings of the first.
    trellin.FillUIStrings(0x0411);
    EXPECT_EQ(L"ページ情報の読み込みに失敗しました。", Str(trellin.GetUIString(0)));
    EXPECT_EQ(L"スクロールしない(フェードイン・アウトあり)", Str(trellin.GetUIString(10)));
    HMENU hMenu = ::CreatePopupMenu();
    // The menu is built after the fill, since its item texts come from the strings in force at
    // that moment.
    trellin.BuildContextMenu(hMenu, CTrellin::ID_CATEGORY_FIRST, TRUE, FALSE, TRUE);
    EXPECT_EQ(L"前のシーン(&P)", trellintest::MenuText(hMenu, CTrellin::ID_PREV_SCENE, FALSE));
    ::DestroyMenu(hMenu);
    trellin.FillUIStrings(0x0409);
    EXPECT_EQ(L"Page load error.", Str(trellin.GetUIString(0)));
    EXPECT_EQ(L"Low(Not Fade In/Out)", Str(trellin.GetUIString(6)));
    // An index past the filled strings gives an empty text.
    EXPECT_EQ(L"", Str(trellin.GetUIString(11)));
    // NULL is refused by the return value, while a real string replaces the entry.
    EXPECT_FALSE(trellin.SetUIString(3, NULL));
    EXPECT_TRUE(trellin.SetUIString(3, L"Q"));
    EXPECT_EQ(L"Q", Str(trellin.GetUIString(3)));
}

TEST(TrellinWindow, LockdownFollowsTheRegistryValues)
{
    const wchar_t kRoot[] = L"Software\\CorvanaTests\\TrellinLockdown";
    const wchar_t kZone[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Lockdown_Zones\\0";
    const wchar_t kUserFeature[] =
        L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_LOCALMACHINE_LOCKDOWN";
    const wchar_t kMachineFeature[] =
        L"SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_LOCALMACHINE_LOCKDOWN";
    struct Row
    {
        bool zone;
        int user;     // -1: no key, -2: key without the value
        int machine;  // the same
        BOOL locked;
    };
    // The rows spell out the decision. Without the zone key nothing is locked, whatever the
    // features say. Otherwise the user's feature key decides if it exists, else the machine's,
    // else the answer is locked. In the deciding key a missing value or 1 means locked, and 0 or 2
    // means not. For example, user 0 with machine 1 gives FALSE because the machine's key is not
    // consulted.
    const Row rows[] = {
        {false, 1, 1, FALSE},
        {true, -1, -1, TRUE},
        {true, -2, -1, TRUE},
        {true, 0, 1, FALSE},
        {true, 1, 0, TRUE},
        {true, -1, 0, FALSE},
        {true, -1, 1, TRUE},
        {true, 2, -1, FALSE},
        {true, -2, 0, TRUE},  // the user's key wins even without the value
    };
    for (const Row& row : rows)
    {
        // Clears what an earlier row or an interrupted run left behind; a leftover zone or feature
        // key would change the result of this row.
        SCOPED_TRACE(testing::Message() << row.zone << " " << row.user << " " << row.machine);
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kRoot);
        // Two subkeys under the test's own root play the machine and user hives, so the real
        // settings are neither read nor changed and no write access to the machine hive is needed.
        CRegKey machine, user;
        ASSERT_EQ(ERROR_SUCCESS, machine.Create(HKEY_CURRENT_USER, CString(kRoot) + L"\\m"));
        ASSERT_EQ(ERROR_SUCCESS, user.Create(HKEY_CURRENT_USER, CString(kRoot) + L"\\u"));
        if (row.zone)
        {
            CRegKey zone;
            zone.Create(machine, kZone);
        }
        auto put = [](HKEY hRoot, const wchar_t* path, int value) {
            if (value == -1)
                return;
            // The key is created for -2 as well, and only values from 0 up are written into it.
            // That is how the table tells an existing key without a value from no key at all.
            CRegKey key;
            key.Create(hRoot, path);
            if (value >= 0)
                key.SetDWORDValue(L"host.exe", (DWORD)value);
        };
        put(user, kUserFeature, row.user);
        put(machine, kMachineFeature, row.machine);
        EXPECT_EQ(row.locked, CTrellin::ReadLockdown(machine, user, L"host.exe"));
    }
    ::SHDeleteKeyW(HKEY_CURRENT_USER, kRoot);
}

TEST(TrellinWindow, SweepsOldAndEmptyEngineFiles)
{
    testkit::TempFolder folder;
    const char* const fresh[] = {"trl2.tmp", "Trl5.dat", "other.dat"};
    // These are back-dated below. The name keep.tmp is old too but lacks the prefix, so it shows
    // that age alone does not get a file deleted.
    const char* const old[] = {"trl1.tmp", "Trl4.dat", "keep.tmp"};
    for (const char* name : fresh)
        folder.WriteFile(std::wstring(CA2W(name)), "data");
    for (const char* name : old)
        folder.WriteFile(std::wstring(CA2W(name)), "data");
    // Empty yet new, so only its size can be the reason for its removal. The directory made next
    // has a matching name and must survive, as the sweep is for files.
    folder.WriteFile(L"trl3.tmp", "");
    ::CreateDirectoryW((folder / L"trl9.tmp").c_str(), NULL);
    FILETIME ft = {};
    ::GetSystemTimeAsFileTime(&ft);
    // FILETIME counts units of 100 nanoseconds in two halves, which are joined here for 64-bit
    // arithmetic. Two days are 2 * 86400 * 10,000,000 = 1,728,000,000,000 units.
    ULARGE_INTEGER t = {{ft.dwLowDateTime, ft.dwHighDateTime}};
    t.QuadPart -= 2ULL * 86400 * 10000000ULL;
    ft.dwLowDateTime = t.LowPart;
    ft.dwHighDateTime = t.HighPart;
    for (const char* name : old)
    {
        // The right to write attributes is enough for SetFileTime. Only the last-write time is
        // moved back while the creation time stays new, so the sweep has to judge age by the last
        // write.
        HANDLE h = ::CreateFileW((folder / std::wstring(CA2W(name))).c_str(), FILE_WRITE_ATTRIBUTES, 0, NULL,
                                 OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        ::SetFileTime(h, NULL, NULL, &ft);
        ::CloseHandle(h);
    }
    CTrellin trellin;
    // Setting the folder is what runs the sweep, with no window created. The path ends in a
    // backslash on purpose: the index path checked next must come out the same as without it.
    ASSERT_TRUE(trellin.SetCacheFolder((folder.Path() + L"\\").c_str()));
    EXPECT_EQ(folder / L"Trelln.dat", Str(trellin.GetCache()->GetIndexPath()));
    struct Row
    {
        const wchar_t* name;
        bool kept;
    };
    const Row rows[] = {
        {L"trl1.tmp", false}, {L"trl2.tmp", true}, {L"trl3.tmp", false}, {L"Trl4.dat", false},
        {L"Trl5.dat", true},  {L"other.dat", true}, {L"keep.tmp", true},  {L"trl9.tmp", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.kept, testkit::TempFolder::Exists(folder / row.name)) << CW2A(row.name);

    // Clearing differs from sweeping. It takes the engine's data file however new it is, and the
    // index file, but leaves the fresh trl2.tmp and files with foreign names.
    folder.WriteFile(L"Trelln.dat", "index");
    EXPECT_FALSE(CTrellin::ClearCache(NULL));
    EXPECT_TRUE(CTrellin::ClearCache(folder.Path().c_str()));
    EXPECT_FALSE(testkit::TempFolder::Exists(folder / L"Trl5.dat"));
    EXPECT_FALSE(testkit::TempFolder::Exists(folder / L"Trelln.dat"));
    EXPECT_TRUE(testkit::TempFolder::Exists(folder / L"trl2.tmp"));
    EXPECT_TRUE(testkit::TempFolder::Exists(folder / L"other.dat"));
}

TEST(TrellinSettings, SavesAndReadsTheTrellinElement)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    trellin.SetFrame(2);
    trellin.SetViewFlags(5);
    trellin.SetWindowText(L"News");
    trellin.AddCategory(InlineCategory(L"one", 0));
    trellin.AddCategory(AddressCategory(L"two", L"http://two.test/"));
    // The document only serves to create the element; the result is used without being inserted in
    // it.
    IXMLDOMDocumentPtr doc = trellintest::Document("<root/>");
    IXMLDOMElementPtr saved = trellin.SaveToXml(doc);
    ASSERT_TRUE(saved != NULL);
    EXPECT_EQ(std::string("2.0"), trellintest::Narrow((_bstr_t)saved->getAttribute(L"version")));
    EXPECT_EQ(std::string("edge"), trellintest::Narrow((_bstr_t)saved->getAttribute(L"frame")));
    EXPECT_EQ(std::string("large"), trellintest::Narrow((_bstr_t)saved->getAttribute(L"shortcut")));
    EXPECT_EQ(std::string("News"), trellintest::Narrow((_bstr_t)saved->getAttribute(L"name")));
    EXPECT_EQ(std::string("yes"), trellintest::Narrow((_bstr_t)saved->getAttribute(L"cache")));
    EXPECT_EQ(2, saved->selectNodes(L"category")->Getlength());

    // Read back into another window: attributes and categories, in order.
    CTrellinFixture other;
    // Starts from flags other than the saved 5, so that the 5 checked below can only come from the
    // loaded element.
    other.m_trellin->SetViewFlags(0);
    ASSERT_TRUE(other.m_trellin->LoadFromXml(saved));
    EXPECT_EQ(5u, other.m_trellin->GetViewFlags());
    EXPECT_EQ(2, other.m_trellin->GetFrame());
    EXPECT_EQ(L"News", testkit::WindowText(*other.m_trellin));
    ASSERT_EQ(2, other.m_trellin->GetCategoryCount());
    EXPECT_EQ(L"two", Str(other.m_trellin->GetCategory(1)->GetName()));
    EXPECT_EQ(2, (int)::SendMessageW(other.m_trellin->GetCombo(), CB_GETCOUNT, 0, 0));
    EXPECT_EQ(-1, other.m_trellin->GetCurrentCategoryIndex()) << "loading selects nothing";
    ASSERT_TRUE(other.m_trellin->LoadFromXml(saved));
    EXPECT_EQ(4, other.m_trellin->GetCategoryCount()) << "a second load appends";

    // That window reads each row in turn, so what a row leaves out must come back to its default
    // rather than stay as the row before set it. Its text emptied, it has no name to write.
    other.m_trellin->SetWindowText(L"");

    struct Row
    {
        const char* xml;
        DWORD flagsBefore;
        DWORD flags;
        int frame;
        BOOL cache;
        const char* shortcutWritten;  // NULL: no attribute
    };
    // A missing shortcut keeps the flags the window had, as 7 and 3 show, whereas a missing or
    // unknown frame becomes 2 and a missing cache becomes TRUE. A shortcut that is present but not
    // recognised clears the flags: 'Large' with a capital turns 5 into 0, which is then written as
    // "off". Flags 7 match no shortcut word, so none is written.
    const Row rows[] = {
        {"<trellin frame='border' shortcut='small' cache='no'/>", 0, 3, 1, FALSE, "small"},
        {"<trellin frame='none' shortcut='menu'/>", 0, 1, 0, TRUE, "menu"},
        {"<trellin frame='Edge' shortcut='Large'/>", 5, 0, 2, TRUE, "off"},
        {"<trellin frame='x'/>", 7, 7, 2, TRUE, NULL},
        {"<trellin cache='yes'/>", 3, 3, 2, TRUE, "small"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.xml);
        CTrellinFixture& one = other;
        one.m_trellin->SetViewFlags(row.flagsBefore);
        // Puts the frame at 1, so a row that expects 2 or 0 shows that the load itself set it.
        one.m_trellin->SetFrame(1);
        ASSERT_TRUE(one.m_trellin->LoadFromXml(trellintest::Element(row.xml)));
        EXPECT_EQ(row.flags, one.m_trellin->GetViewFlags());
        EXPECT_EQ(row.frame, one.m_trellin->GetFrame());
        EXPECT_EQ(row.cache, one.m_trellin->IsCacheEnabled());
        IXMLDOMElementPtr again = one.m_trellin->SaveToXml(doc);
        // MSXML returns a VT_NULL variant for an attribute that does not exist, which tells a
        // missing attribute from an empty one.
        _variant_t shortcut = again->getAttribute(L"shortcut");
        if (row.shortcutWritten)
            EXPECT_EQ(std::string(row.shortcutWritten), trellintest::Narrow((_bstr_t)shortcut));
        else
            EXPECT_EQ(VT_NULL, shortcut.vt);
        EXPECT_EQ(VT_NULL, again->getAttribute(L"name").vt) << "an empty window text writes no name";
    }
}

TEST(TrellinSettings, AKeywordListAtItsLargestComesBackWhole)
{
    using tolmarch::trellin::keyword::CSendWord;
    using tolmarch::trellin::keyword::CSendWordInclude;
    using tolmarch::trellin::keyword::CSendWordList;
    using tolmarch::trellin::keyword::MaxKeywordItems;
    // The word limit must be a whole multiple of the rule size. Otherwise the rules built here
    // would stay below the limit, and the refusals and the final word count would not hold.
    const int kRules = CSendWordList::MaxListWords / MaxKeywordItems;
    // Rules of as many words as a rule reads, up to the list's words, then its includes after them.
    CCategory category = AddressCategory(L"keywords", L"http://keywords.test/?q=###");
    // A reference into the category, so the rules and includes added through it are the ones the
    // window later saves.
    tolmarch::trellin::CURLInfo& info = *category.GetURLInfo();
    int nWord = 0;
    for (int r = 0; r < kRules; ++r)
    {
        CSendWord::Words words;
        // The counter runs on across rules, so no word repeats: rule r starts at word r *
        // MaxKeywordItems. A lost or merged word would therefore show in the count at the end.
        for (int i = 0; i < MaxKeywordItems; ++i)
            words.push_back(CString(std::to_wstring(nWord++).c_str()));
        ASSERT_TRUE(info.AddWord(std::to_wstring(r).c_str(), CSendWord::ComparePrefix, words));
    }
    for (int i = 0; i < CSendWordList::MaxListIncludes; ++i)
    {
        CSendWordInclude include;
        include.SetURL((L"http://keywords.test/list" + std::to_wstring(i) + L".xml").c_str());
        ASSERT_TRUE(info.GetList().AddInclude(&include));
    }

    // Past its bounds the full list refuses where an item is added, and takes a rule again once
    // one has gone (tried on a copy, so that the rules stay before the includes).
    const int nItems = kRules + CSendWordList::MaxListIncludes;
    tolmarch::trellin::CURLInfo full(info);
    ASSERT_EQ(nItems, full.GetList().GetCount());
    // Both kinds of item are tried by both routes, direct adding and loading from XML, and the
    // count afterwards confirms that a refusal leaves the list as it was.
    CSendWordInclude include;
    include.SetURL(L"http://keywords.test/more.xml");
    EXPECT_FALSE(full.GetList().AddInclude(&include));
    EXPECT_FALSE(full.AddWord(L"more", CSendWord::CompareExact, L"more"));
    EXPECT_FALSE(full.GetList().LoadItem(trellintest::Element("<w v='more'>more</w>")));
    EXPECT_FALSE(full.GetList().LoadItem(trellintest::Element("<i>http://keywords.test/more.xml</i>")));
    EXPECT_EQ(nItems, full.GetList().GetCount());
    // Removing rule 0 frees exactly MaxKeywordItems words, numbers 0 to MaxKeywordItems - 1, and
    // the same words are then put back. The list is full again after that, with the rule now
    // behind the includes.
    ASSERT_TRUE(full.RemoveWord(L"0"));
    CSendWord::Words first;
    for (int i = 0; i < MaxKeywordItems; ++i)
        first.push_back(CString(std::to_wstring(i).c_str()));
    EXPECT_TRUE(full.AddWord(L"0", CSendWord::ComparePrefix, first));
    EXPECT_FALSE(full.AddWord(L"0", CSendWord::ComparePrefix, L"x"));
    // A rule longer than a rule reads back is refused as well, even in an empty list.
    CSendWord::Words tooLong = first;
    // One word over the size of a rule. The empty list rules out the list's own limits as the
    // cause of the refusal.
    tooLong.push_back(L"one more");
    tolmarch::trellin::CURLInfo empty;
    EXPECT_FALSE(empty.AddWord(L"long", CSendWord::CompareInclude, tooLong));

    // The window writes its settings to a file and another window reads them back: nothing left out.
    CTrellinFixture fixture;
    ASSERT_TRUE(fixture.m_trellin->AddCategory(category));
    IXMLDOMDocumentPtr doc = trellintest::Document("<root/>");
    IXMLDOMElementPtr saved = fixture.m_trellin->SaveToXml(doc);
    ASSERT_TRUE(saved != NULL);
    // A document holds a single root element, so the saved element replaces the placeholder
    // instead of being appended beside it.
    doc->replaceChild(saved, doc->GetdocumentElement());
    const std::wstring path = fixture.m_folder / L"settings.xml";
    ASSERT_EQ(S_OK, doc->save(_variant_t(path.c_str())));
    // A second document parses the file from disk, so the check covers the written text and not
    // the nodes still in memory.
    IXMLDOMDocumentPtr read = trellintest::Document("<root/>");
    ASSERT_EQ(VARIANT_TRUE, read->load(_variant_t(path.c_str())));
    CTrellinFixture other;
    ASSERT_TRUE(other.m_trellin->LoadFromXml(read->GetdocumentElement()));
    ASSERT_EQ(1, other.m_trellin->GetCategoryCount());
    const CSendWordList& list = other.m_trellin->GetCategory(0)->GetURLInfo()->GetList();
    ASSERT_EQ(nItems, list.GetCount());
    size_t nWords = 0;
    int nIncludes = 0;
    // Words are summed over the rules and includes counted apart. The cast is valid because the
    // item has just said that it is not an include.
    for (const auto* pItem : list.GetItems())
    {
        if (pItem->IsInclude())
            ++nIncludes;
        else
            nWords += static_cast<const CSendWord*>(pItem)->GetWords().size();
    }
    EXPECT_EQ((size_t)CSendWordList::MaxListWords, nWords);
    EXPECT_EQ(CSendWordList::MaxListIncludes, nIncludes);
    // Rules were added first and includes last, so an include at the end shows that loading kept
    // the order.
    EXPECT_TRUE(list.GetItems().back()->IsInclude());
}

TEST(TrellinWindow, BeforeNavigate2AsTable)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    testkit::CFakeWebBrowser* pTarget = NULL;
    // The smart pointer owns the fake, and the raw pointer beside it gives access to its call log.
    // Two fakes are used so that a call to the target can be told from one to the browser that
    // raised the event.
    CComPtr<IWebBrowser2> spTarget = testkit::CFakeWebBrowser::Create(&pTarget);
    testkit::CFakeWebBrowser* pEvent = NULL;
    CComPtr<IWebBrowser2> spEvent = testkit::CFakeWebBrowser::Create(&pEvent);
    struct Row
    {
        const wchar_t* url;
        const wchar_t* headers;
        const wchar_t* agent;
        bool cancel;
        const wchar_t* target;   // what the target browser is sent, NULL for nothing
        const wchar_t* reissue;  // the headers of the re-issued navigation, NULL for none
    };
    // An "info:" address, in either case, is always cancelled, and its remainder goes to the
    // target only if it is http or https; file, script and empty remainders go nowhere. A plain
    // http or https address without headers is cancelled and navigated again with the X-Trellin
    // header, preceded by User-Agent when one is set. One that already has headers passes, which
    // keeps the repeated navigation from being caught again. Other schemes pass untouched.
    const Row rows[] = {
        {L"info:http://a.test/x", L"", L"", true, L"IWebBrowser2.Navigate2 http://a.test/x flags=4 target=frm", NULL},
        {L"INFO:https://a.test/y", L"", L"", true, L"IWebBrowser2.Navigate2 https://a.test/y flags=4 target=frm", NULL},
        {L"info:file:///c:/windows/x.txt", L"", L"", true, NULL, NULL},
        {L"info:javascript:alert(1)", L"", L"", true, NULL, NULL},
        {L"info:", L"", L"", true, NULL, NULL},
        {L"http://a.test/", L"", L"", true, NULL, L"X-Trellin: 2.0\r\n"},
        {L"HTTPS://a.test/", L"", L"UA/1", true, NULL, L"User-Agent: UA/1\r\nX-Trellin: 2.0\r\n"},
        {L"http://a.test/", L"X-Other: 1\r\n", L"", false, NULL, NULL},
        {L"about:blank", L"", L"", false, NULL, NULL},
        {L"ftp://a.test/", L"", L"", false, NULL, NULL},
    };
    trellin.SetTargetBrowser(spTarget);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(CW2A(row.url));
        // Both logs are emptied for each row; otherwise calls from earlier rows would spoil the
        // exact counts below.
        pTarget->m_log->Clear();
        pEvent->m_log->Clear();
        trellin.SetUserAgent(row.agent);
        CComVariant url(row.url), flags(4L), target(L"frm"), post, headers(row.headers);
        VARIANT_BOOL cancel = VARIANT_FALSE;
        EXPECT_EQ(S_OK, trellin.BeforeNavigate2(spEvent, &url, &flags, &target, &post, &headers, &cancel));
        EXPECT_EQ(row.cancel, cancel != VARIANT_FALSE);
        const std::vector<std::wstring> sent = pTarget->m_log->Matching(L"IWebBrowser2.Navigate2");
        if (row.target)
        {
            ASSERT_EQ(1u, sent.size());
            // Position 0 makes this a prefix match, leaving the logged arguments after the target
            // name free.
            EXPECT_EQ(0u, sent[0].find(row.target)) << CW2A(sent[0].c_str());
            EXPECT_TRUE(pTarget->m_log->Contains(L"IWebBrowser2.Stop"));
        }
        else
            EXPECT_EQ(0u, sent.size());
        const std::vector<std::wstring> again = pEvent->m_log->Matching(L"IWebBrowser2.Navigate2");
        if (row.reissue)
        {
            ASSERT_EQ(1u, again.size());
            // The repeated navigation must carry over the flags and frame name of the cancelled
            // one, or the page would open in a different place.
            EXPECT_NE(std::wstring::npos, again[0].find(std::wstring(L"flags=4 target=frm")));
            EXPECT_NE(std::wstring::npos, again[0].find(std::wstring(L"headers=") + row.reissue));
        }
        else
            EXPECT_EQ(0u, again.size());
    }
    // Without a target browser "info:" only cancels.
    trellin.SetTargetBrowser(NULL);
    CComVariant url(L"info:http://a.test/x"), flags(0L), target(L""), post, headers(L"");
    VARIANT_BOOL cancel = VARIANT_FALSE;
    EXPECT_EQ(S_OK, trellin.BeforeNavigate2(spEvent, &url, &flags, &target, &post, &headers, &cancel));
    EXPECT_EQ(VARIANT_TRUE, cancel);
}

TEST(TrellinWindow, ACompletedDocumentShowsTheBrowserAndTellsTheParent)
{
    CTrellinFixture fixture;
    CTrellin& trellin = *fixture.m_trellin;
    ::ShowWindow(trellin.GetBrowserHost(), SW_HIDE);
    // Sets the reverse of the expected end state, browser hidden and marquee shown, so that the
    // switch can be seen. The log is cleared only after pumping, to drop messages from the set-up.
    trellin.GetMarquee().ShowWindow(SW_SHOWNA);
    testkit::PumpPending();
    fixture.ClearMessages();
    CComVariant blank(L"about:blank");
    // The blank page must neither notify the parent nor bring the browser forward; only the real
    // address below does both.
    EXPECT_EQ(S_OK, trellin.DocumentComplete(NULL, &blank));
    testkit::PumpPending();
    EXPECT_TRUE(fixture.Messages(kNotify).empty());
    EXPECT_FALSE(::IsWindowVisible(trellin.GetBrowserHost()));
    CComVariant page(L"http://page.test/");
    EXPECT_EQ(S_OK, trellin.DocumentComplete(NULL, &page));
    testkit::PumpPending();
    EXPECT_TRUE(::IsWindowVisible(trellin.GetBrowserHost()));
    EXPECT_FALSE(trellin.GetMarquee().IsWindowVisible());
    const auto notes = fixture.Messages(kNotify);
    ASSERT_EQ(1u, notes.size());
    // The low word is the control ID 77 that the fixture passed to Create, and the high word is
    // the notification code 2, which makes 2 * 65536 + 77 = 131149.
    EXPECT_EQ(MAKEWPARAM(77, 2), notes[0].wParam);
    EXPECT_EQ(-1, (int)notes[0].lParam);
}
