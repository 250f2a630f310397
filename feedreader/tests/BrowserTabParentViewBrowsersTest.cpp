// The browser pane's other browsers: the choice rule over the setting, the tab browser's state and
// the registered executables, as the button's tool tip, drop-down menu and icon show it; opening a
// page in the tab browser (its command text), the default browser and an executable through a
// recording stand-in for the shell (no browser ever starts); hostile addresses; new windows.
#include <gtest/gtest.h>

#include "BrowserPaneFixture.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "BrowserResource.h"
#include "DialogAnswerer.h"

using panetest::BrowserTabParentViewTest;
using panetest::MenuPick;
using testkit::CFakeWebBrowser;

namespace {

// Plain http is needed here, because the tests below expect an https address to start no other
// browser.
const wchar_t kWeb[] = L"http://web.test/page.html";
// The tests write here under HKEY_CURRENT_USER, so the machine's real App Paths key is neither
// read nor changed. TearDown deletes the parent key "Corvana Tests" as well.
const wchar_t kAppPaths[] = L"Software\\Corvana Tests\\App Paths";

// One recorded call to the shell. A NULL params and an empty one both end up as an empty string,
// so hasParams keeps the difference between them.
struct Launch
{
    std::wstring verb, file, params;
    bool hasParams;
};
// A plain function pointer carries no context, so the recorder needs a global to write to. SetUp
// empties it for each test, and tests that loop over rows empty it again where they count launches
// per row.
std::vector<Launch> g_launches;

// Takes the place of ShellExecuteW and must keep its signature and calling convention. The strings
// are copied, since the caller's buffers need not outlive the call.
HINSTANCE WINAPI RecordShellExecute(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR, INT)
{
    g_launches.push_back({verb ? verb : L"", file ? file : L"", params ? params : L"", params != NULL});
    // ShellExecute reports success with a value above 32, so 42 makes the caller believe the
    // program started and no error path is taken.
    return (HINSTANCE)42;
}

// The test program's own path, registered as the browsers' executable: it is a file that surely
// exists, and Expected reads its first icon group.
std::wstring ThisProgram()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(NULL, path, MAX_PATH);
    return path;
}

// Splits a parameter string the way a started program would see it. CommandLineToArgvW reads the
// first token as the program name under other quoting rules, so a dummy name is put in front and
// then skipped. For example, "a b" in quotes comes back as the single argument a b.
std::vector<std::wstring> ArgsOf(const std::wstring& params)
{
    int n = 0;
    std::wstring line = L"browser.exe " + params;
    LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &n);
    std::vector<std::wstring> args;
    for (int i = 1; i < n; ++i) args.push_back(argv[i]);
    ::LocalFree(argv);
    return args;
}

// The centre pixel of an icon drawn at 24 x 24 on white.
COLORREF CentreOf(HICON hIcon)
{
    HDC screen = ::GetDC(NULL);
    HDC dc = ::CreateCompatibleDC(screen);
    // Made from the screen DC on purpose: a fresh memory DC holds a monochrome bitmap, and a
    // bitmap compatible with it would lose the icon's colours.
    HBITMAP bmp = ::CreateCompatibleBitmap(screen, 24, 24);
    // The old bitmap is kept so that it can be selected back before the new one is deleted; a
    // bitmap still selected into a DC cannot be deleted.
    HGDIOBJ old = ::SelectObject(dc, bmp);
    RECT rc = {0, 0, 24, 24};
    ::FillRect(dc, &rc, (HBRUSH)::GetStockObject(WHITE_BRUSH));
    ::DrawIconEx(dc, 0, 0, hIcon, 24, 24, 0, NULL, DI_NORMAL);
    COLORREF c = ::GetPixel(dc, 12, 16);
    ::SelectObject(dc, old);
    ::DeleteObject(bmp);
    ::DeleteDC(dc);
    ::ReleaseDC(NULL, screen);
    return c;
}

// Callback for EnumResourceNamesW; param points to the HICON to fill. It returns FALSE, which ends
// the enumeration, as soon as one icon has loaded, so the result is the first group that loads, or
// NULL if none does.
BOOL CALLBACK FirstGroup(HMODULE hModule, LPCWSTR, LPWSTR name, LONG_PTR param)
{
    HICON* icon = reinterpret_cast<HICON*>(param);
    *icon = (HICON)::LoadImageW(hModule, name, IMAGE_ICON, 24, 24, 0);
    return *icon == NULL;
}

// IDispEventSimpleImpl uses no type library, so the event's arguments are described here by hand.
// Count, order and types must match OnNewWindow3, or the handler would be called with a wrong
// stack.
_ATL_FUNC_INFO kNewWindow3Info = {CC_STDCALL, VT_EMPTY, 5,
                                  {VT_BYREF | VT_DISPATCH, VT_BYREF | VT_BOOL, VT_UI4, VT_BSTR, VT_BSTR}};

// Advised after the product's own sinks, it sees what they answered to a new window: cancelled,
// or left to the control, which would open a top-level window of its own.
class CLastNewWindowSink : public IDispEventSimpleImpl<1, CLastNewWindowSink, &DIID_DWebBrowserEvents2>
{
public:
    // The source id 1 in the entry must equal the first template argument of the base class, or
    // the event would not be routed to the handler.
    BEGIN_SINK_MAP(CLastNewWindowSink)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_NEWWINDOW3, OnNewWindow3, &kNewWindow3Info)
    END_SINK_MAP()

    explicit CLastNewWindowSink(IUnknown* source) : m_source(source) { DispEventAdvise(source); }
    // Runs before m_source is released, so the source is still alive when the sink disconnects.
    ~CLastNewWindowSink() { DispEventUnadvise(m_source); }
    // Only reads the cancel flag and leaves it as it is, so that watching does not change the
    // outcome.
    void __stdcall OnNewWindow3(IDispatch**, VARIANT_BOOL* pbCancel, DWORD, BSTR, BSTR)
    {
        answers.push_back(pbCancel != NULL && *pbCancel != VARIANT_FALSE);
    }
    // One entry per event, in the order received.
    std::vector<bool> answers;  // true: cancelled

private:
    CComPtr<IUnknown> m_source;
};

class OtherBrowsersTest : public BrowserTabParentViewTest
{
protected:
    void SetUp() override
    {
        BrowserTabParentViewTest::SetUp();
        g_launches.clear();
        CBrowserTabParentView::s_pfnShellExecute = RecordShellExecute;
        CBrowserTabParentView::s_hAppPathsRoot = HKEY_CURRENT_USER;
        CBrowserTabParentView::s_pszAppPathsKey = kAppPaths;
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kAppPaths);
        // CreateInstance returns an object with a reference count of zero. The smart pointer on
        // the next line takes the first reference and so owns the object.
        CComObject<panefakes::CFakeTabBrowser>::CreateInstance(&m_tabBrowser);
        m_holdTabBrowser = static_cast<IOleCommandTarget*>(m_tabBrowser);
    }
    void TearDown() override
    {
        BrowserTabParentViewTest::TearDown();
        ::SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Corvana Tests");
        CBrowserTabParentView::s_pfnShellExecute = ::ShellExecuteW;
        CBrowserTabParentView::s_hAppPathsRoot = HKEY_LOCAL_MACHINE;
        CBrowserTabParentView::s_pszAppPathsKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
    }
    // Stores the path as the default value of the executable's subkey, which is where App Paths
    // keeps it. The byte count includes the terminating null, as REG_SZ requires.
    void Register(const wchar_t* exe, const std::wstring& path)
    {
        HKEY key = NULL;
        std::wstring sub = std::wstring(kAppPaths) + L"\\" + exe;
        // A failed ASSERT leaves only this helper; the calling test would run on without the
        // registration.
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &key, NULL));
        ::RegSetValueExW(key, NULL, 0, REG_SZ, (const BYTE*)path.c_str(), (DWORD)((path.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    // host: 0 none, 1 disabled, 2 enabled
    void Arrange(int choice, int host, bool firefox)
    {
        // Sets up the whole situation from nothing: plugins and registrations of an earlier call
        // are removed first, so a row without Firefox does not find the one registered by the row
        // before it.
        m_option.SetSelectBrowser(choice);
        m_engine.manager->plugins.clear();
        if (host > 0) m_engine.Put(panefakes::kTabBrowserClsid, m_holdTabBrowser, host == 2);
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kAppPaths);
        // Internet Explorer is registered in every arrangement; a test that needs it missing must
        // delete the key afterwards.
        Register(L"IEXPLORE.EXE", ThisProgram());
        if (firefox) Register(L"firefox.exe", ThisProgram());
    }
    // Asks the pane for the tool tip as a toolbar would. The answer is read as a string resource
    // id carried in the pointer, not as text, so 0 means that the pane left the field alone.
    UINT ToolTipOf(UINT id)
    {
        NMTTDISPINFOW info = {};
        info.hdr.hwndFrom = m_pane->GetOwnToolBar();
        info.hdr.idFrom = id;
        info.hdr.code = TTN_GETDISPINFOW;
        m_pane->SendMessage(WM_NOTIFY, id, (LPARAM)&info);
        return (UINT)(UINT_PTR)info.lpszText;
    }
    // Sends the notification of a pressed drop-down arrow as if it came from the given bar. The
    // menu that results is then read back through MenuPick.
    void DropDown(int button, HWND from)
    {
        NMTOOLBARW nm = {};
        nm.hdr.hwndFrom = from;
        nm.hdr.idFrom = ::GetDlgCtrlID(from);
        nm.hdr.code = TBN_DROPDOWN;
        nm.iItem = button;
        m_pane->SendMessage(WM_NOTIFY, nm.hdr.idFrom, (LPARAM)&nm);
    }
    COLORREF OtherBrowserImage(CBrowserToolBar& bar)
    {
        HIMAGELIST list = (HIMAGELIST)bar.SendMessage(TB_GETIMAGELIST, 0, 0);
        // ImageList_GetIcon creates a new icon that the caller owns, so it is destroyed once its
        // pixel has been read.
        HICON icon = ::ImageList_GetIcon(list, 5, ILD_NORMAL);
        COLORREF c = CentreOf(icon);
        ::DestroyIcon(icon);
        return c;
    }
    // The colour the button's icon should show for a command. Arrange registers the same program
    // for Internet Explorer and Firefox, so those two give the same colour; the other commands
    // load an icon resource of the running module.
    COLORREF Expected(UINT command)
    {
        HICON icon = NULL;
        if (command == ID_OPEN_BY_IE || command == ID_OPEN_BY_FIREFOX)
        {
            // Mapped as a data file, the module gives access to its resources without running any
            // of its code. The icon is loaded without LR_SHARED, so it stays valid after the
            // module is freed.
            HMODULE module = ::LoadLibraryExW(ThisProgram().c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
            ::EnumResourceNamesW(module, RT_GROUP_ICON, FirstGroup, (LONG_PTR)&icon);
            ::FreeLibrary(module);
        }
        else
            icon = (HICON)::LoadImageW(::GetModuleHandleW(NULL),
                                       MAKEINTRESOURCEW(command == ID_OPEN_BY_HOST_BROWSER ? 246 : 216), IMAGE_ICON,
                                       24, 24, 0);
        COLORREF c = CentreOf(icon);
        ::DestroyIcon(icon);
        return c;
    }

    // A plain pointer for reading the recorded calls; the reference in m_holdTabBrowser keeps the
    // object alive.
    CComObject<panefakes::CFakeTabBrowser>* m_tabBrowser = nullptr;
    CComPtr<IUnknown> m_holdTabBrowser;
};

// Walks through the rule: 0 is the default browser, 1 the host's, 2 Internet Explorer, 3 Firefox.
// A choice that is unavailable or unknown falls back to the default, as with choice 3 without
// Firefox, or choice 7.
TEST_F(OtherBrowsersTest, ChoiceRuleGivesTargetToolTipIconGreysAndChecks)
{
    struct Row { int choice; int host; bool firefox; UINT target; };
    const Row rows[] = {
        {0, 2, true, ID_OPEN_BY_DEFAULT_BROWSER},
        {1, 2, false, ID_OPEN_BY_HOST_BROWSER},
        {1, 1, true, ID_OPEN_BY_DEFAULT_BROWSER},  // chosen but disabled in the host
        {1, 0, true, ID_OPEN_BY_DEFAULT_BROWSER},  // not there at all
        {2, 0, false, ID_OPEN_BY_IE},
        {3, 2, true, ID_OPEN_BY_FIREFOX},
        {3, 2, false, ID_OPEN_BY_DEFAULT_BROWSER},  // not installed
        {7, 2, true, ID_OPEN_BY_DEFAULT_BROWSER},
    };
    Open();
    // Taken before any icon update, to show later that updates replace an image and do not add
    // one.
    const int images = ImageList_GetImageCount((HIMAGELIST)m_linked.SendMessage(TB_GETIMAGELIST, 0, 0));
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "choice " << r.choice << " host " << r.host << " firefox " << r.firefox);
        Arrange(r.choice, r.host, r.firefox);
        EXPECT_EQ(r.target, ToolTipOf(ID_VIEW_IN_OTHER_BROWSER));

        DropDown(ID_VIEW_IN_OTHER_BROWSER, m_linked);
        // Without TPM_RETURNCMD, a pick in the menu reaches its owner as a WM_COMMAND, which is
        // the message the later tests send directly.
        EXPECT_FALSE(MenuPick::s_flags & TPM_RETURNCMD);
        // Exactly one of the four items may be checked, and it is the browser that would really be
        // used. With choice 1 and a disabled host browser, the check is on the default browser.
        for (UINT id : {ID_OPEN_BY_HOST_BROWSER, ID_OPEN_BY_DEFAULT_BROWSER, ID_OPEN_BY_IE, ID_OPEN_BY_FIREFOX})
            EXPECT_EQ(id == r.target, (MenuPick::StateOf(id) & MF_CHECKED) != 0) << id;
        // A host browser that is disabled (1) and one that is absent (0) are greyed alike.
        EXPECT_EQ(r.host != 2, (MenuPick::StateOf(ID_OPEN_BY_HOST_BROWSER) & MF_GRAYED) != 0);
        EXPECT_EQ(!r.firefox, (MenuPick::StateOf(ID_OPEN_BY_FIREFOX) & MF_GRAYED) != 0);
        EXPECT_EQ(0u, MenuPick::StateOf(ID_OPEN_BY_IE) & MF_GRAYED);

        // One call has to refresh both bars, the linked one and the pane's own.
        m_pane->UpdateOtherBrowserIcon();
        EXPECT_EQ(Expected(r.target), OtherBrowserImage(m_linked));
        EXPECT_EQ(Expected(r.target), OtherBrowserImage(m_pane->GetOwnToolBar()));
        // A growing count would mean that each change of browser leaves another image behind in
        // the list.
        EXPECT_EQ(images, ImageList_GetImageCount((HIMAGELIST)m_linked.SendMessage(TB_GETIMAGELIST, 0, 0)));
    }
}

TEST_F(OtherBrowsersTest, SubscribeToolTipFollowsTheButtonState)
{
    Open();
    m_pane->GetOwnToolBar().SendMessage(TB_SETSTATE, ID_SUBSCRIBE_FEED, TBSTATE_INDETERMINATE);
    m_linked.SendMessage(TB_SETSTATE, ID_SUBSCRIBE_FEED, TBSTATE_INDETERMINATE);
    EXPECT_EQ((UINT)IDS_FEED_NOT_FOUND, ToolTipOf(ID_SUBSCRIBE_FEED));
    // Only the linked bar is enabled here; the pane's own bar stays indeterminate. The tool tip
    // still changes, although the request names the pane's own bar as its sender.
    m_linked.SendMessage(TB_SETSTATE, ID_SUBSCRIBE_FEED, TBSTATE_ENABLED);
    EXPECT_EQ((UINT)ID_SUBSCRIBE_FEED, ToolTipOf(ID_SUBSCRIBE_FEED));
    // Other ids are left to the bars.
    NMTTDISPINFOW info = {};
    info.hdr.idFrom = ID_BROWSER_BACK;
    info.hdr.code = TTN_GETDISPINFOW;
    m_pane->SendMessage(WM_NOTIFY, 0, (LPARAM)&info);
    // The structure started zeroed, so a NULL text proves that the pane did not answer for this
    // id.
    EXPECT_TRUE(info.lpszText == NULL);
}

TEST_F(OtherBrowsersTest, ChoosingABrowserStoresItAndSetsTheFramesChecks)
{
    Open();
    Arrange(0, 0, false);
    // The host's browser is stored even while it cannot be used.
    m_pane->SendMessage(WM_COMMAND, ID_OPEN_BY_HOST_BROWSER);
    EXPECT_EQ(1, m_option.GetSelectBrowser());
    // The frame's check follows the stored choice, unlike the drop-down menu, which checks the
    // browser that would be used. Here the host browser is absent and its item is checked all the
    // same.
    EXPECT_TRUE(m_frame.checks[ID_OPEN_BY_HOST_BROWSER]);
    EXPECT_FALSE(m_frame.checks[ID_OPEN_BY_DEFAULT_BROWSER]);
    EXPECT_FALSE(m_frame.checks[ID_OPEN_BY_FIREFOX]);
    EXPECT_FALSE(m_frame.checks[ID_OPEN_BY_IE]);
    {
        // Firefox is not installed: said so, nothing changes.
        testkit::DialogAnswerer answer(IDOK);
        m_pane->SendMessage(WM_COMMAND, ID_OPEN_BY_FIREFOX);
        ASSERT_EQ(1u, answer.Count());
        EXPECT_EQ(L"Corvana RSS Reader Error", answer.Boxes()[0].caption);
        EXPECT_NE(std::wstring::npos, answer.Boxes()[0].text.find(L"FireFox is not installed"));
    }
    EXPECT_EQ(1, m_option.GetSelectBrowser());
    EXPECT_TRUE(m_frame.checks[ID_OPEN_BY_HOST_BROWSER]);
    // Keeps the stored choice at 1 and adds Firefox, so the same command that was refused above
    // must now succeed.
    Arrange(1, 0, true);
    m_pane->SendMessage(WM_COMMAND, ID_OPEN_BY_FIREFOX);
    EXPECT_EQ(3, m_option.GetSelectBrowser());
    EXPECT_TRUE(m_frame.checks[ID_OPEN_BY_FIREFOX]);
    EXPECT_FALSE(m_frame.checks[ID_OPEN_BY_HOST_BROWSER]);
    m_pane->SendMessage(WM_COMMAND, ID_OPEN_BY_IE);
    EXPECT_EQ(2, m_option.GetSelectBrowser());
    m_pane->SendMessage(WM_COMMAND, ID_OPEN_BY_DEFAULT_BROWSER);
    EXPECT_EQ(0, m_option.GetSelectBrowser());
    EXPECT_TRUE(m_frame.checks[ID_OPEN_BY_DEFAULT_BROWSER]);
}

TEST_F(OtherBrowsersTest, ViewByAnotherBrowserHandsTheAddressToTheChosenOne)
{
    Open();
    ASSERT_TRUE(Go(0, kWeb));
    // The default browser: the shell opens the address itself.
    Arrange(0, 2, true);
    m_pane->SendMessage(WM_COMMAND, ID_VIEW_IN_OTHER_BROWSER);
    ASSERT_EQ(1u, g_launches.size());
    EXPECT_EQ(L"open", g_launches[0].verb);
    EXPECT_EQ(kWeb, g_launches[0].file);
    EXPECT_FALSE(g_launches[0].hasParams);
    // Internet Explorer: its executable with the address as one argument.
    Arrange(2, 0, false);
    m_pane->SendMessage(WM_COMMAND, ID_VIEW_IN_OTHER_BROWSER);
    ASSERT_EQ(2u, g_launches.size());
    EXPECT_EQ(ThisProgram(), g_launches[1].file);
    // The quotes keep the address together as one argument when the started program splits its
    // command line.
    EXPECT_EQ(std::wstring(L"\"") + kWeb + L"\"", g_launches[1].params);
    // The host's tab browser: its command target gets "open," and the address.
    Arrange(1, 2, false);
    m_pane->SendMessage(WM_COMMAND, ID_VIEW_IN_OTHER_BROWSER);
    ASSERT_EQ(1u, m_tabBrowser->calls.size());
    const auto& call = m_tabBrowser->calls[0];
    const GUID group = {0x40C083F1, 0x28D2, 0x429F, {0xA1, 0xE4, 0xFF, 0xAC, 0xB5, 0x9F, 0x13, 0x58}};
    EXPECT_TRUE(::IsEqualGUID(group, call.group));
    EXPECT_EQ(1u, call.id);
    EXPECT_EQ(0u, call.option);
    EXPECT_EQ(VT_BSTR, call.vt);
    EXPECT_EQ(std::wstring(L"open,") + kWeb, call.text);
    EXPECT_FALSE(call.hasOut);
    // The count is unchanged from the step before: handing the page to the tab browser must not
    // start a program too.
    EXPECT_EQ(2u, g_launches.size());
    // Chosen but disabled: said so, then the default browser.
    Arrange(1, 1, false);
    {
        testkit::DialogAnswerer answer(IDOK);
        // Called directly, because the toolbar command would not get here: for a disabled host
        // browser the choice rule already picks the default one, without a message.
        m_pane->OpenInHostBrowser(kWeb);
        ASSERT_EQ(1u, answer.Count());
        EXPECT_NE(std::wstring::npos, answer.Boxes()[0].text.find(L"Can't use Corvana Browser."));
    }
    EXPECT_EQ(1u, m_tabBrowser->calls.size());
    ASSERT_EQ(3u, g_launches.size());
    EXPECT_EQ(kWeb, g_launches[2].file);
    // An executable that is not registered: said so, nothing starts.
    ::SHDeleteKeyW(HKEY_CURRENT_USER, kAppPaths);
    {
        testkit::DialogAnswerer answer(IDOK);
        m_pane->OpenInExternalBrowser(kWeb, true);
        ASSERT_EQ(1u, answer.Count());
        EXPECT_NE(std::wstring::npos, answer.Boxes()[0].text.find(L"The chosen browser is not installed"));
    }
    // Unlike the disabled host browser above, a missing executable does not fall back to the
    // default browser, so the count stays at 3.
    EXPECT_EQ(3u, g_launches.size());
}

TEST_F(OtherBrowsersTest, ViewByAnotherBrowserOnAnItemPageOpensTheItemsLink)
{
    m_option.SetSelectBrowser(0);
    Open();
    CFeedSiteItem item;
    item.m_item.SetTitle(L"Item");
    item.m_item.SetLink(L"http://item.test/page");
    m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&item);
    ASSERT_TRUE(WaitIdle(Fake(0)));
    // Brings the tab to the generated page by its file address. The launch below must nevertheless
    // carry the item's http link and not this address.
    CComVariant url((L"file:///" + std::wstring(Page(0)->GetItemPageUrl())).c_str());
    Page(0)->GetWebBrowser()->Navigate2(&url, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(WaitIdle(Fake(0)));
    m_pane->SendMessage(WM_COMMAND, ID_VIEW_IN_OTHER_BROWSER);
    ASSERT_EQ(1u, g_launches.size());
    EXPECT_EQ(L"http://item.test/page", g_launches[0].file);

    // A later item in the same tab, then Back: the page shown is the first item's, and so is the link.
    CFeedSiteItem later;
    later.m_item.SetTitle(L"Later");
    later.m_item.SetLink(L"http://item.test/later");
    m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&later);
    ASSERT_TRUE(WaitIdle(Fake(0)));
    // Going back changes the page but sends no new item, so a link remembered only from the last
    // WM_APP_OPENITEM would give the wrong address here.
    ASSERT_EQ(S_OK, Page(0)->GetWebBrowser()->GoBack());
    ASSERT_TRUE(WaitIdle(Fake(0)));
    m_pane->SendMessage(WM_COMMAND, ID_VIEW_IN_OTHER_BROWSER);
    ASSERT_EQ(2u, g_launches.size());
    EXPECT_EQ(L"http://item.test/page", g_launches[1].file);
}

// Sends each address down both ways out, the executable's command line and the shell. The command
// line keeps spaces and relies on quoting, while the shell's form escapes them; both turn a double
// quote into %22.
TEST_F(OtherBrowsersTest, HostileAddressesStayOneArgumentOrStartNothing)
{
    struct Row { const wchar_t* url; const wchar_t* argument; };  // NULL: nothing starts
    const Row rows[] = {
        {L"http://a.test/plain", L"http://a.test/plain"},
        {L"http://a.test/?q=\"x\" -new-window", L"http://a.test/?q=%22x%22 -new-window"},
        {L"http://a.test/dir\\", L"http://a.test/dir\\"},
        {L"http://a.test/dir\\\\", L"http://a.test/dir\\\\"},
        {L"http://a.test/a b\\\" c", L"http://a.test/a b\\%22 c"},
        {L"http://a.test/line\nsecond", NULL},
        {L"http://a.test/tab\tx", NULL},
        {L"https://a.test/secure", NULL},
        {L"javascript:alert(1)", NULL},
        {L"file:///C:/boot.ini", NULL},
        {L"", NULL},
    };
    Open();
    Arrange(3, 0, true);
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "url " << std::string(r.url, r.url + wcslen(r.url)));
        g_launches.clear();
        // For an accepted address the order of these two calls fixes the indexes below: launch 0
        // is the executable, launch 1 the shell.
        m_pane->OpenInExternalBrowser(r.url, false);
        m_pane->OpenInDefaultBrowser(r.url);
        if (r.argument == NULL)
        {
            EXPECT_TRUE(g_launches.empty());
            continue;
        }
        ASSERT_EQ(2u, g_launches.size());
        EXPECT_EQ(ThisProgram(), g_launches[0].file);
        EXPECT_EQ(std::vector<std::wstring>{r.argument}, ArgsOf(g_launches[0].params));
        // The shell gets one address: quotes and spaces escaped.
        std::wstring shellUrl;
        // Builds the expected shell form. The address ?q="x" -new-window becomes
        // ?q=%22x%22%20-new-window, with no space left at which it could be split.
        for (const wchar_t* p = r.url; *p != 0; ++p)
            shellUrl += *p == L'"' ? std::wstring(L"%22") : *p == L' ' ? std::wstring(L"%20") : std::wstring(1, *p);
        EXPECT_EQ(shellUrl, g_launches[1].file);
        EXPECT_EQ(std::wstring::npos, g_launches[1].file.find_first_of(L"\" "));
        EXPECT_FALSE(g_launches[1].hasParams);
    }
}

// ---- new windows

TEST_F(OtherBrowsersTest, NewWindowsGoToTheChosenBrowserWithoutAsking)
{
    m_option.SetNoNewWindowDialog(TRUE);
    Open();
    Arrange(0, 0, false);
    ASSERT_TRUE(Go(0, kWeb));
    for (const wchar_t* url : {L"http://web.test/popup.html", L"https://web.test/popup.html"})
    {
        CComVariant target(L"_blank"), address(url);
        Page(0)->GetWebBrowser()->Navigate2(&address, NULL, &target, NULL, NULL);
        // Shows that the event did fire for both addresses, so the missing launch for https is a
        // refusal and not a window that was never requested.
        EXPECT_TRUE(Fake(0)->m_log->Contains(L"event:NewWindow3"));
    }
    // Only the http address leaves; no window, no tab.
    ASSERT_EQ(1u, g_launches.size());
    EXPECT_EQ(L"http://web.test/popup.html", g_launches[0].file);
    EXPECT_EQ(1, View().GetPageCount());
}

// A page that opens a window by itself (no user action behind it) gets none: no dialog, no tab,
// no other browser.
TEST_F(OtherBrowsersTest, WindowsAPageOpensByItselfAreRefused)
{
    Open();
    Arrange(0, 0, false);
    ASSERT_TRUE(Go(0, kWeb));
    for (BOOL noDialog : {FALSE, TRUE})
    {
        SCOPED_TRACE(noDialog ? "without the dialog" : "with the dialog");
        m_option.SetNoNewWindowDialog(noDialog);
        g_launches.clear();
        testkit::DialogAnswerer answer(IDOK);
        // The log keeps growing over both passes, so the event is counted against the number
        // before the call.
        const size_t before = Fake(0)->m_log->Matching(L"event:NewWindow3").size();
        // The flags 0x4 here and 0x6 below differ only in bit 0x2, the one that separates a window
        // the user asked for from one the page opens by itself.
        EXPECT_EQ(S_OK, Fake(0)->OpenWindow(L"http://web.test/popup.html", L"_blank", 0x4));
        EXPECT_EQ(before + 1, Fake(0)->m_log->Matching(L"event:NewWindow3").size());
        EXPECT_EQ(0u, answer.Count());
        EXPECT_TRUE(g_launches.empty());
        EXPECT_EQ(1, View().GetPageCount());
        // The same window asked for by the user goes on as before.
        EXPECT_EQ(S_OK, Fake(0)->OpenWindow(L"http://web.test/popup.html", L"_blank", 0x6));
        if (noDialog)
            EXPECT_EQ(1u, g_launches.size());
        else
            EXPECT_EQ(1u, answer.Count());
        while (View().GetPageCount() > 1) m_pane->ClosePage(View().GetPageCount() - 1);
        // The pass with the dialog may have opened a tab and shown it. The next pass expects one
        // page and works on tab 0.
        View().ShowPage(0);
    }
}

// A generated item page runs restricted: only web addresses leave it, by a Ctrl+click to a new
// tab, by a new window to this pane's tab or to another browser; the item page stays restricted.
TEST_F(OtherBrowsersTest, FromAnItemPageOnlyWebAddressesLeaveByAnyPath)
{
    // Nothing here looks at what is shown: the frame stays off the screen and paints nothing.
    m_frame.ShowWindow(SW_HIDE);
    Open();
    Arrange(0, 0, false);
    CFeedSiteItem item;
    item.m_item.SetTitle(L"Item");
    item.m_item.SetLink(L"http://item.test/page");
    // Brings the pane back to one restricted item page before each of the three ways out, since
    // the step before may have left an extra tab. A failed ASSERT in here leaves only the lambda.
    auto toItemPage = [&] {
        while (View().GetPageCount() > 1) m_pane->ClosePage(View().GetPageCount() - 1);
        View().ShowPage(0);
        m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&item);
        ASSERT_TRUE(WaitIdle(Fake(0)));
        CComVariant url((L"file:///" + std::wstring(Page(0)->GetItemPageUrl())).c_str());
        Page(0)->GetWebBrowser()->Navigate2(&url, NULL, NULL, NULL, NULL);
        ASSERT_TRUE(WaitIdle(Fake(0)));
        ASSERT_TRUE(Page(0)->IsRestricted());
    };
    // leaves tells whether the address may open in a tab of this pane, launches whether it may go
    // to another browser. They differ only for https, which gets a tab but no launch.
    struct Row { const wchar_t* url; bool leaves; bool launches; };
    const Row rows[] = {
        {L"http://web.test/next.html", true, true},
        {L"https://web.test/secure.html", true, false},  // the other browsers take http only
        {L"file:///C:/windows/win.ini", false, false},
        {L"javascript:alert(1)", false, false},
        {L"vbscript:msgbox(1)", false, false},
        {L"mailto:x@web.test", false, false},
        {L"about:blank", false, false},
        {L"res://ieframe.dll/x", false, false},
        {L" file:///C:/x", false, false},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "url " << std::string(r.url, r.url + wcslen(r.url)));
        // Ctrl+click: a new tab for a web address only.
        toItemPage();
        CBrowserTabPage* page = Page(0);
        ::SendMessage(page->GetDocumentWindow(), WM_KEYDOWN, VK_CONTROL, 0);
        // The key state comes from the message sent to the document window; without it the
        // navigation below would not count as a Ctrl+click.
        ASSERT_TRUE(page->IsCtrlDown());
        // The flag 0x40 marks the navigation as a followed link, as distinct from one started by
        // the program.
        CComVariant url(r.url), hyperlink(0x40L);
        page->GetWebBrowser()->Navigate2(&url, &hyperlink, NULL, NULL, NULL);
        EXPECT_EQ(r.leaves ? 2 : 1, View().GetPageCount());
        if (r.leaves)
        {
            ASSERT_TRUE(WaitIdle(Fake(1)));
            EXPECT_TRUE(Fake(1)->m_log->Contains(std::wstring(L"IWebBrowser2.Navigate2 ") + r.url));
        }
        EXPECT_TRUE(page->IsRestricted()) << "the item page stays restricted";
        // The click may have cleared the state already. If not, the key is released here so that
        // the later steps do not run as Ctrl+clicks.
        if (page->IsCtrlDown()) ::SendMessage(page->GetDocumentWindow(), WM_KEYUP, VK_CONTROL, 0);

        // A new window, row 0 of the dialog: this pane's new tab.
        toItemPage();
        m_option.SetNoNewWindowDialog(FALSE);
        {
            testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box&) {
                ::SendDlgItemMessageW(box, IDC_NEWWINDOW_BROWSER, CB_SETCURSEL, 0, 0);
                return IDOK;
            });
            EXPECT_EQ(S_OK, Fake(0)->OpenWindow(r.url, L"_blank", 0x6));
            // For a refused address the dialog must not even appear, so the user is never asked
            // about it.
            EXPECT_EQ(r.leaves ? 1u : 0u, answer.Count());
            EXPECT_EQ(r.leaves ? 2 : 1, View().GetPageCount());
        }
        EXPECT_TRUE(Page(0)->IsRestricted());

        // A new window to the chosen browser without asking.
        toItemPage();
        m_option.SetNoNewWindowDialog(TRUE);
        g_launches.clear();
        EXPECT_EQ(S_OK, Fake(0)->OpenWindow(r.url, L"_blank", 0x6));
        EXPECT_EQ(r.launches ? 1u : 0u, g_launches.size());
        EXPECT_EQ(1, View().GetPageCount());
        EXPECT_TRUE(Page(0)->IsRestricted());
    }
}

TEST_F(OtherBrowsersTest, NewWindowDialogRowsAndItsCheckBox)
{
    // row is the entry selected in the dialog's list, always whether its box is clicked, and
    // button how the dialog is closed. An empty launched means that no program may start.
    struct Row { const char* name; int row; bool always; int button; bool tab; std::wstring launched; };
    const Row rows[] = {
        {"this pane's new tab", 0, false, IDOK, true, L""},
        {"the default browser, always", 2, true, IDOK, false, L"http://web.test/popup.html"},
        {"cancel still stores the box", 3, true, IDCANCEL, false, L""},
    };
    Open();
    Arrange(0, 0, false);
    ASSERT_TRUE(Go(0, kWeb));
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        // A row that ticks the box turns the dialog off for good, so it has to be turned on again
        // or the next row would see none.
        m_option.SetNoNewWindowDialog(FALSE);
        g_launches.clear();
        while (View().GetPageCount() > 1) m_pane->ClosePage(View().GetPageCount() - 1);
        View().ShowPage(0);
        testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box&) {
            ::SendDlgItemMessageW(box, IDC_NEWWINDOW_BROWSER, CB_SETCURSEL, r.row, 0);
            // BM_CLICK acts like a real click and notifies the dialog, whereas setting the check
            // state directly would not.
            if (r.always) ::SendDlgItemMessageW(box, IDC_NEWWINDOW_ALWAYS, BM_CLICK, 0, 0);
            return r.button;
        });
        CComVariant target(L"_blank"), address(L"http://web.test/popup.html");
        Page(0)->GetWebBrowser()->Navigate2(&address, NULL, &target, NULL, NULL);
        ASSERT_EQ(1u, answer.Count());
        EXPECT_NE(std::wstring::npos, answer.Boxes()[0].text.find(L"http://web.test/popup.html"));
        // Holds for the cancelled row too: the box is stored whichever button closes the dialog,
        // while the selected browser is used only after IDOK.
        EXPECT_EQ(r.always, m_option.GetNoNewWindowDialog() != FALSE);
        EXPECT_EQ(r.tab ? 2 : 1, View().GetPageCount());
        if (r.tab)
        {
            ASSERT_TRUE(WaitIdle(Fake(1)));
            EXPECT_TRUE(Fake(1)->m_log->Contains(L"IWebBrowser2.Navigate2 http://web.test/popup.html"));
        }
        if (r.launched.empty())
            EXPECT_TRUE(g_launches.empty());
        else
        {
            ASSERT_EQ(1u, g_launches.size());
            EXPECT_EQ(r.launched, g_launches[0].file);
        }
    }
}

// A page in a background tab is not heard by the pane: a window it opens by itself (a timer's
// window.open) is refused by the page's own sink all the same, wherever the tab stands.
TEST_F(OtherBrowsersTest, AWindowABackgroundTabOpensByItselfIsRefused)
{
    Open();
    Arrange(0, 0, false);
    AddTabs(3);
    View().ShowPage(0);
    ASSERT_TRUE(Go(1, kWeb));
    ASSERT_TRUE(Go(2, kWeb));
    // Tabs 1 and 2 are tried while tab 0 is the one shown; tab 0 comes last as the foreground
    // case.
    for (int tab : {1, 2, 0})
    {
        SCOPED_TRACE(testing::Message() << "tab " << tab);
        if (tab == 0)
        {
            ASSERT_TRUE(Go(0, kWeb));
        }
        // Created after the tabs and their pages exist, so that it is advised last. It lives for
        // one pass and disconnects before the next tab is tried.
        CLastNewWindowSink last(Fake(tab)->GetUnknown());
        // None of these values has bit 0x2 set, so none of them counts as a window the user asked
        // for.
        for (DWORD flags : {0x0u, 0x4u, 0x1u})
        {
            g_launches.clear();
            testkit::DialogAnswerer answer(IDOK);
            EXPECT_EQ(S_OK, Fake(tab)->OpenWindow(L"http://web.test/popup.html", L"_blank", flags));
            EXPECT_EQ(0u, answer.Count());
            EXPECT_TRUE(g_launches.empty());
        }
        // The absence of a dialog and a launch would not be enough, since an event nobody cancels
        // lets the control open its own window. Three true answers show that each request was
        // cancelled.
        EXPECT_EQ((std::vector<bool>{true, true, true}), last.answers);
        EXPECT_EQ(3, View().GetPageCount());
    }
}

// The tab browser runs what it is handed as a page of its own: only web addresses go there, from
// an item page's link as from a new window's dialog, restricted page or not.
TEST_F(OtherBrowsersTest, OnlyWebAddressesGoToTheTabBrowser)
{
    const wchar_t* const hostile[] = {L"javascript:alert(1)", L"file:///C:/windows/win.ini", L"file://host/share/x",
                                      L"vbscript:msgbox(1)", L"about:blank", L"mailto:x@web.test"};
    Open();
    // The tab browser is chosen and enabled, so when nothing arrives there the address is the
    // reason, not an unavailable browser.
    Arrange(1, 2, false);
    for (const wchar_t* url : hostile)
    {
        SCOPED_TRACE(testing::Message() << "url " << std::string(url, url + wcslen(url)));
        m_tabBrowser->calls.clear();
        // "View by another browser" on an item page hands on the item's link.
        CFeedSiteItem item;
        item.m_item.SetTitle(L"Item");
        item.m_item.SetLink(url);
        m_pane->SendMessage(WM_APP_OPENITEM, 0, (LPARAM)&item);
        ASSERT_TRUE(WaitIdle(Fake(0)));
        CComVariant page((L"file:///" + std::wstring(Page(0)->GetItemPageUrl())).c_str());
        Page(0)->GetWebBrowser()->Navigate2(&page, NULL, NULL, NULL, NULL);
        ASSERT_TRUE(WaitIdle(Fake(0)));
        m_pane->SendMessage(WM_COMMAND, ID_VIEW_IN_OTHER_BROWSER);
        EXPECT_TRUE(m_tabBrowser->calls.empty());
        // Row 1 of the new window's dialog on a web page.
        ASSERT_TRUE(Go(0, kWeb));
        // The web page has lifted the restriction, so the refusals that follow cannot come from
        // the item page's rules.
        ASSERT_FALSE(Page(0)->IsRestricted());
        m_option.SetNoNewWindowDialog(FALSE);
        {
            testkit::DialogAnswerer answer([&](HWND box, const testkit::DialogAnswerer::Box&) {
                ::SendDlgItemMessageW(box, IDC_NEWWINDOW_BROWSER, CB_SETCURSEL, 1, 0);
                return IDOK;
            });
            Fake(0)->OpenWindow(url, L"_blank", 0x6);
        }
        EXPECT_TRUE(m_tabBrowser->calls.empty());
        // Calls the last step directly, past the command and the dialog, to show that it checks
        // the address itself.
        m_pane->OpenInHostBrowser(url);
        EXPECT_TRUE(m_tabBrowser->calls.empty());
        // The list is not emptied within this loop, so it also shows that no refused address was
        // passed on to the default browser instead.
        EXPECT_TRUE(g_launches.empty());
    }
    // A web address still goes, as it was given.
    m_pane->OpenInHostBrowser(L"https://web.test/a?b=1");
    // https is accepted here, although the executables and the shell take http only.
    ASSERT_EQ(1u, m_tabBrowser->calls.size());
    EXPECT_EQ(L"open,https://web.test/a?b=1", m_tabBrowser->calls[0].text);
}

} // namespace
