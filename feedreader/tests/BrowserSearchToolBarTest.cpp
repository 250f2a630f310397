// The search box in a real window with the fake web-browser control, a data folder of its own and
// the reader's settings object.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlwin.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BrowserPaneFrame.h"
#include "BrowserSearchToolBar.h"
#include "DamagedFileNotice.h"
#include "FakeCallLog.h"
#include "FakeWebBrowser.h"
#include "PluginOption.h"
#include "TempFolder.h"

namespace {

// The bar's parent. A tool bar sends WM_COMMAND and WM_NOTIFY to its parent; the reflecting map
// hands them back to the child that sent them, so a test can send a button press here with the
// bar's handle in lParam and the bar handles it.
class CSearchParent : public CWindowImpl<CSearchParent, CWindow, CFrameWinTraits>
{
public:
    DECLARE_WND_CLASS(L"Corvana_SearchBarTestParent")
    BEGIN_MSG_MAP(CSearchParent)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()
};

class CFolderFrame : public IBrowserPaneFrame
{
public:
    explicit CFolderFrame(const std::wstring& folder) : m_folder(folder.c_str()) {}
    CString GetDataFolder() const override { return m_folder; }
    CString m_folder;
};

const wchar_t kPrefix1[] = L"http://www.google.co.jp/search?ie=utf-8&oe=utf-8&q=";
const wchar_t kPrefix2[] = L"http://search.yahoo.co.jp/search?ei=UTF-8&fr=&p=";

// The drop-down list from top to bottom, which is also newest to oldest. Item numbers start at 0;
// number -1 would be the edit part, so text that was typed but not searched does not show up here.
std::vector<std::wstring> ListOf(HWND hComboEx)
{
    std::vector<std::wstring> list;
    int count = (int)::SendMessage(hComboEx, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i)
    {
        wchar_t buffer[1024] = {};
        COMBOBOXEXITEMW item = {};
        item.mask = CBEIF_TEXT;
        item.iItem = i;
        item.pszText = buffer;
        item.cchTextMax = 1024;
        ::SendMessage(hComboEx, CBEM_GETITEMW, 0, (LPARAM)&item);
        list.push_back(buffer);
    }
    return list;
}

// SetUp makes the parent alone. Each test creates the bar itself, because the bar reads its
// history while it is being created and the file has to be there, or be gone, by then.
class BrowserSearchToolBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RECT rc = {40, 200, 40 + 500, 200 + 80};
        m_parent.Create(NULL, rc, L"search", WS_POPUP | WS_VISIBLE);
        ASSERT_TRUE(m_parent.IsWindow());
    }
    void TearDown() override
    {
        // Both windows go before the members are destructed, as an ATL window object has to
        // outlive its window. A test may have destroyed the bar already, hence the checks.
        if (m_bar.IsWindow()) m_bar.DestroyWindow();
        if (m_parent.IsWindow()) m_parent.DestroyWindow();
    }
    void CreateBar()
    {
        // Frame and settings come before Create, which already needs the data folder to load the
        // history. The browser comes last.
        m_bar.SetFrame(&m_frame);
        m_bar.SetOption(&m_option);
        RECT rc = {0, 0, 300, 24};
        // CCS_NORESIZE and CCS_NOPARENTALIGN keep the 300 by 24 pixels given here; by default a
        // tool bar sets its own height and stretches to its parent's width.
        m_bar.Create(m_parent, rc, NULL, WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER |
                                             CCS_NORESIZE | CCS_NOPARENTALIGN,
                     0, IDC_SEARCH_TOOLBAR);
        ASSERT_TRUE(m_bar.IsWindow());
        m_bar.UpdateSiteIcon();
        m_browser = testkit::CFakeWebBrowser::Create(&m_fake);
        m_bar.SetBrowser(m_browser);
    }
    void Type(const std::wstring& text)
    {
        HWND hEdit = (HWND)::SendMessage(m_bar.GetSearchBox(), CBEM_GETEDITCONTROL, 0, 0);
        ::SetWindowTextW(hEdit, text.c_str());
    }
    std::vector<std::wstring> Navigations()
    {
        std::vector<std::wstring> urls;
        for (const std::wstring& e : m_fake->m_log->Matching(L"IWebBrowser2.Navigate2 "))
        {
            std::wstring rest = e.substr(wcslen(L"IWebBrowser2.Navigate2 "));
            urls.push_back(rest.substr(0, rest.find(L" flags=")));
        }
        return urls;
    }
    // The file as written, line ends read alike (the XML writer picks them).
    std::string LogFile()
    {
        std::string bytes;
        testkit::TempFolder::ReadFile(m_folder / L"searchlog.xml", bytes);
        bytes.erase(std::remove(bytes.begin(), bytes.end(), '\r'), bytes.end());
        return bytes;
    }
    COLORREF ButtonIconColour()
    {
        // Draws image 0 of the bar's image list into a 16 by 16 bitmap and takes the pixel near
        // its centre. A change of site shows here when image 0 itself is replaced; a button
        // pointed at another image would go unnoticed.
        HIMAGELIST list = (HIMAGELIST)m_bar.SendMessage(TB_GETIMAGELIST, 0, 0);
        HDC screen = ::GetDC(NULL);
        HDC dc = ::CreateCompatibleDC(screen);
        // Made from the screen DC, not from dc: a new memory DC holds a monochrome bitmap, and a
        // bitmap compatible with it would be monochrome too and lose the colour.
        HBITMAP bmp = ::CreateCompatibleBitmap(screen, 16, 16);
        HGDIOBJ old = ::SelectObject(dc, bmp);
        ImageList_Draw(list, 0, dc, 0, 0, ILD_NORMAL);
        // Read while bmp is still selected. After that the old bitmap goes back in first, as a
        // bitmap cannot be deleted while a DC holds it.
        COLORREF c = ::GetPixel(dc, 8, 8);
        ::SelectObject(dc, old);
        ::DeleteObject(bmp);
        ::DeleteDC(dc);
        ::ReleaseDC(NULL, screen);
        return c;
    }

    // Declared first: m_frame is initialised from its path, and since members are destructed in
    // reverse order the folder outlasts the frame and the bar that use it.
    testkit::TempFolder m_folder;
    CFolderFrame m_frame{m_folder.Path()};
    CPluginOption m_option;
    CSearchParent m_parent;
    CBrowserSearchToolBar m_bar;
    testkit::CFakeWebBrowser* m_fake = nullptr;
    CComPtr<IWebBrowser2> m_browser;
};

TEST_F(BrowserSearchToolBarTest, QueriesBecomeUrlsOfTheSelectedSite)
{
    CreateBar();
    ASSERT_EQ(2u, m_bar.GetSites().size());
    EXPECT_EQ(CString(L"Google(ja)"), m_bar.GetSites()[0].GetName());
    EXPECT_EQ(250, m_bar.GetSites()[0].GetIconId());
    EXPECT_EQ(CString(L"utf-8"), m_bar.GetSites()[1].GetCharset());
    EXPECT_EQ(249, m_bar.GetSites()[1].GetIconId());
    // Encoding by example: a space becomes a plus, so "a b=c@d&e" gives a+b=c@d%26e, where & has
    // to be escaped as it would start a new parameter. U+65E5 goes out as its UTF-8 bytes,
    // %E6%97%A5. Spaces at the ends are kept, an empty text searches nothing, and neither does a
    // site number other than 0 and 1.
    struct Row
    {
        int site;
        const wchar_t* typed;
        const wchar_t* query;  // NULL: no navigation
    } rows[] = {
        {0, L"abc", L"abc"},
        {0, L"a b=c@d&e", L"a+b=c@d%26e"},
        {0, L"*-._?[\x7F", L"*-._%3F%5B%7F"},
        {0, L"Z@`z{", L"Z@%60z%7B"},
        {0, L"\x65E5\x672C", L"%E6%97%A5%E6%9C%AC"},
        {0, L"\x80", L"%C2%80"},
        {0, L"  padded  ", L"++padded++"},
        {0, L"", NULL},
        {1, L"abc", L"abc"},
        {2, L"abc", NULL},
        {-1, L"abc", NULL},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.site << " [" << r.typed << "]");
        // Set in the settings object alone, without telling the bar: DoSearch looks the site up
        // there at each search.
        m_option.SetSearchSite(r.site);
        m_fake->m_log->Clear();
        Type(r.typed);
        m_bar.DoSearch();
        std::vector<std::wstring> expected;
        if (r.query != NULL) expected.push_back(std::wstring(r.site == 1 ? kPrefix2 : kPrefix1) + r.query);
        EXPECT_EQ(expected, Navigations());
    }

    // Without a browser or a settings object nothing is searched.
    m_option.SetSearchSite(0);
    m_bar.SetBrowser(NULL);
    EXPECT_FALSE(m_bar.IsWindowEnabled());
    m_fake->m_log->Clear();
    Type(L"none");
    m_bar.DoSearch();
    m_parent.SendMessage(WM_COMMAND, MAKEWPARAM(ID_SEARCH_BUTTON, 0), (LPARAM)m_bar.m_hWnd);
    EXPECT_TRUE(Navigations().empty());
    m_bar.SetBrowser(m_browser);
    m_bar.SetOption(NULL);
    m_bar.DoSearch();
    EXPECT_TRUE(Navigations().empty());
    m_bar.SetOption(&m_option);
    // The text typed while there was no browser is still in the box, so this press, reflected by
    // the parent, searches for it.
    m_parent.SendMessage(WM_COMMAND, MAKEWPARAM(ID_SEARCH_BUTTON, 0), (LPARAM)m_bar.m_hWnd);
    EXPECT_EQ((std::vector<std::wstring>{std::wstring(kPrefix1) + L"none"}), Navigations()) << "the search button";
}

TEST_F(BrowserSearchToolBarTest, TheHistoryKeepsTenDistinctTextsAndIsWrittenAfterEverySearch)
{
    CreateBar();
    for (const wchar_t* text : {L"first", L"second", L"FIRST", L"a \"quoted\" <word> & more"})
    {
        Type(text);
        m_bar.DoSearch();
    }
    // FIRST matches first whatever the case, and a repeated text neither moves up nor changes its
    // spelling: first stays at the bottom, behind second, in its old form.
    EXPECT_EQ((std::vector<std::wstring>{L"a \"quoted\" <word> & more", L"second", L"first"}),
              ListOf(m_bar.GetSearchBox()));
    const std::string golden = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                               "<searchwords><keyword word=\"a &quot;quoted&quot; &lt;word&gt; &amp; more\"/>"
                               "<keyword word=\"second\"/><keyword word=\"first\"/></searchwords>\n";
    EXPECT_EQ(golden, LogFile());

    for (int i = 1; i <= 7; ++i)
    {
        Type(L"word" + std::to_wstring(i));
        m_bar.DoSearch();
    }
    std::vector<std::wstring> list = ListOf(m_bar.GetSearchBox());
    // Three texts from before and seven new ones just fill the list. word8 is the eleventh and
    // drops first from the end, which makes second the last.
    ASSERT_EQ(10u, list.size());
    EXPECT_EQ(L"first", list.back());
    Type(L"word8");
    m_bar.DoSearch();
    list = ListOf(m_bar.GetSearchBox());
    ASSERT_EQ(10u, list.size());
    EXPECT_EQ(L"word8", list.front());
    EXPECT_EQ(L"second", list.back()) << "the eleventh text pushes the oldest out";

    // A pick from the drop-down list searches at once.
    m_fake->m_log->Clear();
    ::SendMessage(m_bar.GetSearchBox(), CB_SETCURSEL, 3, 0);
    // CB_SETCURSEL sends no notification, so the test sends CBN_SELCHANGE as a real pick would.
    // The list now starts word8, word7, word6, word5, so index 3 is word5.
    m_bar.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SEARCH_BOX, CBN_SELCHANGE), (LPARAM)m_bar.GetSearchBox());
    EXPECT_EQ((std::vector<std::wstring>{std::wstring(kPrefix1) + L"word5"}), Navigations());

    // Deleting the history leaves the declaration and an empty root.
    m_bar.SendMessage(WM_COMMAND, MAKEWPARAM(ID_CLEAR_SEARCH_HISTORY, 0), 0);
    EXPECT_TRUE(ListOf(m_bar.GetSearchBox()).empty());
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<searchwords/>\n", LogFile());
}

TEST_F(BrowserSearchToolBarTest, TheHistoryIsReadAtCreation)
{
    // In the malformed row even the readable word x is not taken. In the last row a comment,
    // another element and a keyword without its attribute are skipped, and the bytes E6 97 A5 are
    // read as UTF-8 for U+65E5.
    struct Row
    {
        const char* what;
        const char* file;  // NULL: no file
        std::vector<std::wstring> expected;
    } rows[] = {
        {"missing", NULL, {}},
        {"malformed", "<searchwords><keyword word=\"x\"></searchwords", {}},
        {"empty root", "<?xml version=\"1.0\"?><searchwords/>", {}},
        {"words in order, other nodes passed over",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><searchwords><keyword word=\"new\"/><!-- note -->"
         "<keyword word=\"\xE6\x97\xA5\"/><other word=\"no\"/><keyword/><keyword word=\"old\"/></searchwords>",
         {L"new", L"\x65E5", L"old"}},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        ::DeleteFileW((m_folder / L"searchlog.xml").c_str());
        if (r.file != NULL)
        {
            ASSERT_TRUE(m_folder.WriteFile(L"searchlog.xml", r.file));
        }
        CreateBar();
        EXPECT_EQ(r.expected, ListOf(m_bar.GetSearchBox()));
        // One window object serves all rows; its window has to be gone before it can be created
        // again.
        m_bar.DestroyWindow();
    }
}

// The history file as every kept file: one that was read and does not load is set aside and a
// new one written at the next search; one that is there but cannot be opened for the moment is
// neither set aside nor written over while the bar lives, and neither is one that is missing while
// its complete copy, which a save could not put in place, is held by another program: the user is
// told of that one.
TEST_F(BrowserSearchToolBarTest, AHistoryFileThatDoesNotLoadIsSetAsideAndOneThatIsHeldIsLeftAlone)
{
    struct Row
    {
        const char* what;
        std::string file;
        bool held;
        bool heldCopy = false;  // the file is missing; its complete copy holds the bytes
    } rows[] = {
        {"truncated", "<?xml version=\"1.0\"?><searchwords><keyword word=\"x\"/><keyw", false},
        {"not XML", "only text\r\n", false},
        {"empty", "", false},
        {"another root", "<?xml version=\"1.0\"?><optionroot/>", false},
        {"held by another program", "<?xml version=\"1.0\"?><searchwords><keyword word=\"kept\"/></searchwords>", true},
        {"a complete copy held by another program",
         "<?xml version=\"1.0\"?><searchwords><keyword word=\"kept\"/></searchwords>", true, true},
    };
    const std::wstring copy = m_folder / L"searchlog.xml.~4242-1.whole";
    const std::wstring path = m_folder / L"searchlog.xml";
    auto asideCount = [&] {
        size_t n = 0;
        WIN32_FIND_DATAW fd;
        const HANDLE h = ::FindFirstFileW((m_folder / L"searchlog.xml.damaged-*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return n;
        do ++n; while (::FindNextFileW(h, &fd));
        ::FindClose(h);
        return n;
    };
    // Files set aside stay in the folder from row to row, so each row is measured against the
    // count before it.
    size_t aside = asideCount();
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        ::DeleteFileW(path.c_str());
        ASSERT_TRUE(m_folder.WriteFile(r.heldCopy ? L"searchlog.xml.~4242-1.whole" : L"searchlog.xml", r.file));
        HANDLE held = INVALID_HANDLE_VALUE;
        if (r.held)
        {
            // Share mode 0 makes other attempts to open the file fail while this handle lives.
            held = ::CreateFileW((r.heldCopy ? copy : path).c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
            ASSERT_NE(INVALID_HANDLE_VALUE, held);
        }
        // Called to take away what earlier rows left, so the notice read below comes from this
        // creation.
        CDamagedFileNotice::TakePending();
        CreateBar();
        EXPECT_TRUE(ListOf(m_bar.GetSearchBox()).empty());
        // Let go before the search: the file could be written by now, but the bar failed to read
        // it at creation and must still leave it alone.
        if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
        if (r.heldCopy)
        {
            const std::wstring notice(CDamagedFileNotice::TakePending().GetString());
            EXPECT_NE(std::wstring::npos, notice.find(path)) << "the user is not told";
        }
        Type(L"new word");
        m_bar.DoSearch();
        std::string bytes;
        testkit::TempFolder::ReadFile(path, bytes);
        if (r.heldCopy)
        {
            EXPECT_EQ(aside, asideCount());
            EXPECT_FALSE(testkit::TempFolder::Exists(path)) << "a new file was written beside the held copy";
            std::string kept;
            testkit::TempFolder::ReadFile(copy, kept);
            EXPECT_EQ(r.file, kept);
            ::DeleteFileW(copy.c_str());
        }
        else if (r.held)
        {
            EXPECT_EQ(aside, asideCount()) << "a file that could not be opened is not damaged";
            EXPECT_EQ(r.file, bytes) << "nor written over";
        }
        else
        {
            EXPECT_EQ(aside + 1, asideCount());
            EXPECT_NE(std::string::npos, bytes.find("new word")) << "the next search writes a new file";
        }
        aside = asideCount();
        m_bar.DestroyWindow();
    }
}

TEST_F(BrowserSearchToolBarTest, TheButtonShowsTheSelectedSiteAndAnUnknownIndexCountsAsTheFirst)
{
    const COLORREF site1 = RGB(50, 110, 230), site2 = RGB(220, 30, 30);
    CreateBar();
    EXPECT_EQ(site1, ButtonIconColour());
    m_bar.SendMessage(WM_COMMAND, MAKEWPARAM(ID_SEARCH_ENGINE2, 0), 0);
    EXPECT_EQ(1, m_option.GetSearchSite());
    EXPECT_EQ(site2, ButtonIconColour());
    NMTTDISPINFOW info = {};
    info.hdr.code = TTN_GETDISPINFOW;
    info.hdr.idFrom = ID_SEARCH_BUTTON;
    m_bar.SendMessage(WM_NOTIFY, 0, (LPARAM)&info);
    EXPECT_STREQ(L"Yahoo Japan Search", info.lpszText);

    // Written past the bar, so the icon has to be refreshed by hand. The stored 2 is kept as it is
    // and merely shown as the first site; DoSearch, by contrast, searches nothing with it.
    m_option.SetSearchSite(2);
    m_bar.UpdateSiteIcon();
    EXPECT_EQ(site1, ButtonIconColour()) << "index 2 shows the first site";
    info.lpszText = NULL;
    m_bar.SendMessage(WM_NOTIFY, 0, (LPARAM)&info);
    EXPECT_STREQ(L"Google Search", info.lpszText);
    m_bar.SelectSite(5);
    EXPECT_EQ(2, m_option.GetSearchSite()) << "no such site";
    m_bar.SendMessage(WM_COMMAND, MAKEWPARAM(ID_SEARCH_ENGINE1, 0), 0);
    EXPECT_EQ(0, m_option.GetSearchSite());

    // The box keeps at least 150 pixels.
    m_bar.SendMessage(WM_SIZE, 0, MAKELPARAM(60, 24));
    TBBUTTONINFOW button = {};
    button.cbSize = sizeof(button);
    button.dwMask = TBIF_SIZE;
    m_bar.SendMessage(TB_GETBUTTONINFOW, IDC_SEARCH_BOX, (LPARAM)&button);
    EXPECT_EQ(150, button.cx);
}

// What the open site menu showed: the texts and check marks of its items, read from a timer while
// the menu runs its own loop, which the timer then ends.
struct MenuSeen
{
    std::vector<std::wstring> texts;
    std::vector<bool> checked;
    bool open = false;
    RECT where = {};
};
// Global because a timer callback gets no pointer to the test; reset before each menu.
MenuSeen g_menuSeen;

// Runs from the menu's own message loop. #32768 is the system's class for menu windows. Until one
// exists the callback returns with the timer still running and tries again at the next tick; once
// it has looked, it ends the timer and the menu, which lets ShowSiteMenu return.
void CALLBACK ReadOpenMenu(HWND, UINT, UINT_PTR id, DWORD)
{
    HWND hMenuWindow = ::FindWindowW(L"#32768", NULL);
    if (hMenuWindow == NULL) return;
    HMENU hMenu = (HMENU)::SendMessage(hMenuWindow, MN_GETHMENU, 0, 0);
    if (hMenu != NULL && !g_menuSeen.open)
    {
        g_menuSeen.open = true;
        ::GetWindowRect(hMenuWindow, &g_menuSeen.where);
        for (int i = 0; i < ::GetMenuItemCount(hMenu); ++i)
        {
            wchar_t text[128] = {};
            ::GetMenuStringW(hMenu, i, text, 128, MF_BYPOSITION);
            g_menuSeen.texts.push_back(text);
            g_menuSeen.checked.push_back((::GetMenuState(hMenu, i, MF_BYPOSITION) & MF_CHECKED) != 0);
        }
    }
    ::KillTimer(NULL, id);
    ::EndMenu();
}

TEST_F(BrowserSearchToolBarTest, TheSiteMenuChecksTheSelectedSite)
{
    CreateBar();
    // Four entries: the two sites, a separator with empty text, and the delete command. Site 3
    // does not exist, so the first is checked.
    struct Row
    {
        int site;
        std::vector<bool> checked;
    } rows[] = {{1, {false, true, false, false}}, {0, {true, false, false, false}}, {3, {true, false, false, false}}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.site);
        m_option.SetSearchSite(r.site);
        g_menuSeen = MenuSeen();
        UINT_PTR timer = ::SetTimer(NULL, 0, 300, ReadOpenMenu);
        m_bar.ShowSiteMenu(100, 20);
        ::KillTimer(NULL, timer);
        ASSERT_TRUE(g_menuSeen.open);
        EXPECT_EQ((std::vector<std::wstring>{L"Google(ja) Search", L"Yahoo Japan Search", L"", L"Delete Search History"}),
                  g_menuSeen.texts);
        EXPECT_EQ(r.checked, g_menuSeen.checked);
    }
}

// The bar's tool bar hands the point in its own client area (the bottom right of the search
// button): the menu opens there, with its top at the point, wherever the search box sits.
TEST_F(BrowserSearchToolBarTest, TheSiteMenuOpensAtThePointInTheBarsOwnClientArea)
{
    CreateBar();
    POINT pt = {100, 20};
    m_bar.ClientToScreen(&pt);
    auto menuWhere = [&](int boxX, int boxY) {
        ::SetWindowPos(m_bar.GetSearchBox(), NULL, boxX, boxY, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        g_menuSeen = MenuSeen();
        UINT_PTR timer = ::SetTimer(NULL, 0, 300, ReadOpenMenu);
        m_bar.ShowSiteMenu(100, 20);
        ::KillTimer(NULL, timer);
        EXPECT_TRUE(g_menuSeen.open);
        return g_menuSeen.where;
    };
    const RECT atCorner = menuWhere(0, 0);
    // Were the point taken in the box's client area, this menu would open 40 pixels further right
    // and 3 lower than the first.
    const RECT inside = menuWhere(40, 3);   // as a layout may put the box
    EXPECT_EQ(pt.y, atCorner.top);
    EXPECT_EQ(atCorner.left, inside.left);
    EXPECT_EQ(atCorner.top, inside.top);
    EXPECT_LE(inside.left, pt.x) << "the menu opens to the left of the point";
}

} // namespace
