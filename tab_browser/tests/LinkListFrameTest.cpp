// The link-list pane's window and bars, the choice of outside browser and the opening of addresses:
// which addresses go to the chosen program, the active tab or the shell (through a recording seam),
// the program's quoted argument, the program list from a test App Paths key, and the program icon
// read from a file only as data.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "LinkListFrame.h"
#include "FakeStubs.h"
#include "MessagePump.h"
#include "TempFolder.h"

using testkit::PumpPending;
using testkit::TempFolder;

namespace {

// The active tab's browser: records where it is sent.
class RecordingBrowser : public testkit::IWebBrowser2Stubs<RecordingBrowser, IWebBrowser2>
{
public:
    // The three accepted interfaces lie on one inheritance chain, so the same pointer answers them
    // all.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IWebBrowser2)) {
            *ppv = static_cast<IWebBrowser2*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // Never deletes, because the browser is a local variable of the test; the count can therefore
    // still be read at the end.
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    STDMETHOD(Navigate)(BSTR URL, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override
    {
        // Copied, since the BSTR belongs to the caller. A NULL address is recorded as an empty
        // string.
        navigations.push_back(URL ? URL : L"");
        return S_OK;
    }
    HRESULT Unimplemented(LPCWSTR) { return E_NOTIMPL; }
    template <class V>
    HRESULT ReadProperty(LPCWSTR, V*)
    {
        return E_NOTIMPL;
    }
    template <class V>
    HRESULT StoreProperty(LPCWSTR, V)
    {
        return E_NOTIMPL;
    }

    // Starts at 1 for the test's own reference, so 1 at the end means the pane gave back what it
    // took.
    ULONG refs = 1;
    std::vector<std::wstring> navigations;
};

struct ShellCall {
    // Owned copies, as the pointers passed to the call need not outlive it.
    std::wstring verb, file, parameters;
    int show;
};
std::vector<ShellCall> g_shellCalls;

// Has the signature of ShellExecuteW so it can take its place in s_pfnShellExecute; it starts
// nothing, and drops the window and the folder.
HINSTANCE WINAPI RecordShellExecute(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT show)
{
    g_shellCalls.push_back({verb ? verb : L"", file ? file : L"", parameters ? parameters : L"", show});
    // ShellExecute reports success by a value above 32, so 42 reads as a successful start.
    return (HINSTANCE)42;
}

class LinkListFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_shellCalls.clear();
        // The pointer is static and so shared by all panes; TearDown has to put the real function
        // back.
        CLinkListFrame::s_pfnShellExecute = RecordShellExecute;
        RECT rc = {40, 40, 440, 540};
        ASSERT_TRUE(pane.Create(NULL, rc, L"Links", WS_POPUP | WS_VISIBLE) != NULL);
    }
    void TearDown() override
    {
        // The window may be missing if Create failed, since TearDown runs after a failed SetUp as
        // well.
        if (pane.IsWindow())
            pane.DestroyWindow();
        CLinkListFrame::s_pfnShellExecute = ::ShellExecuteW;
        PumpPending();
    }

    int ToolImages()
    {
        HIMAGELIST images = (HIMAGELIST)::SendMessageW(pane.GetToolBar(), TB_GETIMAGELIST, 0, 0);
        // -1 tells a tool bar without an image list from one whose list is empty.
        return images ? ImageList_GetImageCount(images) : -1;
    }

    // The open button's image, drawn on white, as bytes.
    std::wstring OpenImage()
    {
        HIMAGELIST images = (HIMAGELIST)::SendMessageW(pane.GetToolBar(), TB_GETIMAGELIST, 0, 0);
        HDC screen = ::GetDC(NULL);
        HDC dc = ::CreateCompatibleDC(screen);
        // Made from the screen's DC, because a new memory DC holds a monochrome bitmap and would
        // give a bitmap without colours.
        HBITMAP bmp = ::CreateCompatibleBitmap(screen, 16, 16);
        ::ReleaseDC(NULL, screen);
        // The old bitmap is kept to be selected back, as a bitmap still selected into a DC cannot
        // be deleted.
        HGDIOBJ old = ::SelectObject(dc, bmp);
        RECT rc = {0, 0, 16, 16};
        ::FillRect(dc, &rc, (HBRUSH)::GetStockObject(WHITE_BRUSH));
        // Index 3 is the image of command 4, the open button.
        ImageList_Draw(images, 3, dc, 0, 0, ILD_NORMAL);
        std::wstring pixels;
        // Turns 256 pixels into text so that two images compare with one operator; the comma keeps
        // the digits of neighbouring pixels apart.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                pixels += std::to_wstring(::GetPixel(dc, x, y)) + L",";
        ::SelectObject(dc, old);
        ::DeleteObject(bmp);
        ::DeleteDC(dc);
        return pixels;
    }

    CLinkListFrame pane;
};

TEST_F(LinkListFrameTest, BarsListAndButtonsAsCreated)
{
    wchar_t cls[64] = L"";
    ::GetClassNameW(pane, cls, 64);
    EXPECT_STREQ(L"PivletLinkListFrame", cls);
    HWND toolBar = pane.GetToolBar();
    ASSERT_TRUE(::IsWindow(toolBar));
    EXPECT_EQ(4098, ::GetDlgCtrlID(toolBar));
    // Reached as the tool bar's parent, which also checks how the two are nested.
    HWND rebar = ::GetParent(toolBar);
    EXPECT_EQ(59392, ::GetDlgCtrlID(rebar));
    EXPECT_EQ(1, (int)::SendMessageW(rebar, RB_GETBANDCOUNT, 0, 0));
    EXPECT_EQ(59393, ::GetDlgCtrlID(pane.GetStatusBar()));
    EXPECT_EQ(pane.GetStatusBar(), ::GetParent(pane.GetProgressBar()));
    EXPECT_FALSE(::IsWindowVisible(pane.GetProgressBar()));
    HWND list = pane.GetListView();
    EXPECT_EQ(4097, ::GetDlgCtrlID(list));
    const DWORD style = (DWORD)::GetWindowLongW(list, GWL_STYLE);
    // The view type is a number, not a set of flags: LVS_LIST is 3 and contains the bit of
    // LVS_REPORT, 1. Masking with LVS_TYPEMASK compares the whole type.
    EXPECT_EQ((DWORD)(LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER | LVS_OWNERDRAWFIXED),
              style & (LVS_TYPEMASK | LVS_OWNERDATA | LVS_NOCOLUMNHEADER | LVS_OWNERDRAWFIXED));
    // In report view the small image list sets the least row height, so 80 by 60 images give rows
    // at least 60 pixels high.
    HIMAGELIST small = (HIMAGELIST)::SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0);
    int cx = 0, cy = 0;
    ASSERT_TRUE(ImageList_GetIconSize(small, &cx, &cy));
    EXPECT_EQ(80, cx);
    EXPECT_EQ(60, cy);

    struct Case {
        int command;
        BYTE state;
        BYTE style;
        int image;
    } cases[] = {
        {1, TBSTATE_INDETERMINATE, BTNS_AUTOSIZE, 0},
        {2, TBSTATE_INDETERMINATE, BTNS_AUTOSIZE, 1},
        {3, TBSTATE_INDETERMINATE, BTNS_AUTOSIZE, 2},
        {4, TBSTATE_ENABLED, BTNS_DROPDOWN, 3},
    };
    // Counts separators as well, so it may exceed the four commands in the table.
    EXPECT_EQ(6, (int)::SendMessageW(toolBar, TB_BUTTONCOUNT, 0, 0));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        TBBUTTONINFOW info = {sizeof(info)};
        info.dwMask = TBIF_STATE | TBIF_STYLE | TBIF_IMAGE;
        // Without TBIF_BYINDEX the message looks the button up by command id, and it returns -1 if
        // there is none.
        ASSERT_NE(-1, (int)::SendMessageW(toolBar, TB_GETBUTTONINFOW, k.command, (LPARAM)&info));
        // Masked so that other state bits, such as a wrap flag, do not upset the comparison.
        EXPECT_EQ(k.state, info.fsState & (TBSTATE_INDETERMINATE | TBSTATE_ENABLED));
        EXPECT_EQ(k.style, info.fsStyle & (BTNS_AUTOSIZE | BTNS_DROPDOWN));
        EXPECT_EQ(k.image, info.iImage);
    }
    // The built-in choice's icon is the open button's image.
    EXPECT_EQ(4, ToolImages());
    EXPECT_EQ(L"", std::wstring(pane.GetBrowserProgram()));
}

TEST_F(LinkListFrameTest, ToolTipsComeFromTheStringTable)
{
    struct Case {
        UINT_PTR id;
        const wchar_t* text;
    } cases[] = {
        {1, L"The chosen thumbnail is deleted."},
        {2, L"The chosen address is copied to a clipboard."},
        {3, L"Thumbnail creation is stop."},
        {4, L"The chosen address is opened.\r\nThe browser opened with a pull down menu can be chosen."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        // Builds by hand the request a tool tip control would send, so no mouse or visible tip is
        // needed; idFrom carries the button's command id.
        NMTTDISPINFOW info = {};
        info.hdr.hwndFrom = pane.GetToolBar();
        info.hdr.idFrom = k.id;
        info.hdr.code = TTN_GETDISPINFOW;
        pane.SendMessage(WM_NOTIFY, 0, (LPARAM)&info);
        // The answer must be a resource id, not a text pointer: LoadStringW below takes the id
        // from this field and the module from hinst.
        ASSERT_TRUE(IS_INTRESOURCE(info.lpszText));
        wchar_t text[256] = L"";
        ::LoadStringW(info.hinst, (UINT)(UINT_PTR)info.lpszText, text, 256);
        EXPECT_STREQ(k.text, text);
    }
}

TEST_F(LinkListFrameTest, OpenSendsWebAddressesOutAndEverythingElseOnlyToTheTab)
{
    RecordingBrowser tab;
    const std::wstring program = L"C:\\Programs\\browser.exe";
    enum Where { PROGRAM, TAB, SHELL, NOWHERE };
    // The rows spell out the order of choice. An http or https address goes to the chosen program,
    // else to the tab, else to the shell. Any other address goes to the tab, or nowhere without
    // one, even if a program is chosen. The scheme is matched whole and without regard to case:
    // HTTPS counts, httpx does not. An empty address goes nowhere.
    struct Case {
        const wchar_t* url;
        bool withProgram;
        bool withTab;
        Where where;
        // The address in quotes, with each inner quote turned into %22 and the backslashes before
        // the closing quote doubled: dir followed by two backslashes ends in four.
        const wchar_t* argument; // the program's argument
    } cases[] = {
        {L"http://example.test/a", true, true, PROGRAM, L"\"http://example.test/a\""},
        {L"HTTPS://example.test/", true, false, PROGRAM, L"\"HTTPS://example.test/\""},
        {L"http://example.test/say \"hi\"", true, false, PROGRAM, L"\"http://example.test/say %22hi%22\""},
        {L"http://example.test/dir\\\\", true, false, PROGRAM, L"\"http://example.test/dir\\\\\\\\\""},
        {L"http://example.test/\"\\", true, false, PROGRAM, L"\"http://example.test/%22\\\\\""},
        {L"file:///C:/secret.txt", true, true, TAB, nullptr},
        {L"javascript:alert(1)", true, true, TAB, nullptr},
        {L"file:///C:/secret.txt", true, false, NOWHERE, nullptr},
        {L"http://example.test/b", false, true, TAB, nullptr},
        {L"javascript:alert(1)", false, true, TAB, nullptr},
        {L"http://example.test/c", false, false, SHELL, nullptr},
        {L"https://example.test/d", false, false, SHELL, nullptr},
        {L"file:///C:/Windows/notepad.exe", false, false, NOWHERE, nullptr},
        {L"javascript:alert(1)", false, false, NOWHERE, nullptr},
        {L"C:\\Windows\\notepad.exe", false, false, NOWHERE, nullptr},
        {L"httpx://example.test/", false, false, NOWHERE, nullptr},
        {L"", false, true, NOWHERE, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::wstring(k.url) + (k.withProgram ? L" program" : L"") + (k.withTab ? L" tab" : L""));
        // Both records are emptied for each row, so that the checks for no call at all mean this
        // row.
        g_shellCalls.clear();
        tab.navigations.clear();
        // An empty path selects the built-in choice, which leaves the tab or the shell.
        pane.SetBrowserProgram(k.withProgram ? program.c_str() : L"");
        pane.SetBrowser(k.withTab ? &tab : NULL);
        pane.OpenInBrowser(k.url);
        switch (k.where) {
        case PROGRAM:
            ASSERT_EQ(1u, g_shellCalls.size());
            EXPECT_EQ(L"open", g_shellCalls[0].verb);
            EXPECT_EQ(program, g_shellCalls[0].file);
            EXPECT_EQ(k.argument, g_shellCalls[0].parameters);
            EXPECT_EQ(SW_SHOW, g_shellCalls[0].show);
            EXPECT_TRUE(tab.navigations.empty());
            break;
        case TAB:
            EXPECT_TRUE(g_shellCalls.empty());
            ASSERT_EQ(1u, tab.navigations.size());
            // The tab gets the address as given, without the quoting made for a command line.
            EXPECT_EQ(k.url, tab.navigations[0]);
            break;
        case SHELL:
            ASSERT_EQ(1u, g_shellCalls.size());
            EXPECT_EQ(L"open", g_shellCalls[0].verb);
            EXPECT_EQ(k.url, g_shellCalls[0].file);
            EXPECT_EQ(L"", g_shellCalls[0].parameters);
            EXPECT_TRUE(tab.navigations.empty());
            break;
        case NOWHERE:
            EXPECT_TRUE(g_shellCalls.empty());
            EXPECT_TRUE(tab.navigations.empty());
            break;
        }
    }
    // The tab is a local and dies before the pane, a fixture member, so the pane has to drop its
    // reference here.
    pane.SetBrowser(NULL);
    EXPECT_EQ(1u, tab.refs);
}

TEST_F(LinkListFrameTest, ArgumentFollowsTheCommandLineRules)
{
    // What the program's command line gives back as its one argument is the address.
    const wchar_t* urls[] = {L"http://a.test/", L"http://a.test/x\\", L"http://a.test/x\\\\", L"http://a.test/\"q\"",
                             L"http://a.test/a b\\"};
    for (const wchar_t* url : urls) {
        SCOPED_TRACE(url);
        // The program name fills argv[0], so the address must come back as argv[1] alone, even
        // with a space in it. An address ending in one backslash needs two before the closing
        // quote; with one, the parser would read an escaped quote and run on.
        std::wstring line = L"prog.exe " + CLinkListFrame::QuoteArgument(url);
        int argc = 0;
        LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &argc);
        ASSERT_TRUE(argv != NULL);
        ASSERT_EQ(2, argc);
        std::wstring expected(url);
        // Ends because the replacement holds no quote, so each pass leaves one fewer.
        for (size_t p; (p = expected.find(L'"')) != std::wstring::npos;)
            expected.replace(p, 1, L"%22");
        EXPECT_EQ(expected, argv[1]);
        ::LocalFree(argv);
    }
}

TEST_F(LinkListFrameTest, ProgramListComesFromAppPaths)
{
    // A private root stands for the local machine's key.
    const wchar_t* root = L"Software\\Tolmarch\\CorvanaTests\\LinkListAppPaths";
    HKEY hRoot = NULL;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, root, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &hRoot, NULL));
    // Writes the default value of a program's App Paths key below the private root; a null value
    // makes the key but no value.
    auto setDefault = [&](const wchar_t* name, const wchar_t* value) {
        HKEY hKey;
        std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + name;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(hRoot, key.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &hKey, NULL));
        // The size is in bytes and includes the terminator: the 18 characters of the first path
        // give (18 + 1) * 2 = 38.
        if (value)
            ::RegSetValueExW(hKey, NULL, 0, REG_SZ, (const BYTE*)value, (DWORD)((wcslen(value) + 1) * 2));
        ::RegCloseKey(hKey);
    };
    EXPECT_TRUE(CLinkListFrame::FindBrowserPrograms(hRoot).empty());
    setDefault(L"IEXPLORE.EXE", L"C:\\ie\\iexplore.exe");
    setDefault(L"firefox.exe", nullptr); // present without a path: left out
    auto programs = CLinkListFrame::FindBrowserPrograms(hRoot);
    ASSERT_EQ(1u, programs.size());
    EXPECT_EQ(L"Internet Explorer", programs[0].first);
    setDefault(L"firefox.exe", L"C:\\ff\\firefox.exe");
    programs = CLinkListFrame::FindBrowserPrograms(hRoot);
    ASSERT_EQ(2u, programs.size());
    // Firefox comes first although its key was made last, so the list does not follow the order of
    // creation.
    EXPECT_EQ(L"Firefox", programs[0].first);
    EXPECT_EQ(L"C:\\ff\\firefox.exe", programs[0].second);
    EXPECT_EQ(L"Internet Explorer", programs[1].first);
    EXPECT_EQ(L"C:\\ie\\iexplore.exe", programs[1].second);
    ::RegCloseKey(hRoot);
    ::SHDeleteKeyW(HKEY_CURRENT_USER, root);
}

TEST_F(LinkListFrameTest, ProgramIconIsReadAsDataOnly)
{
    TempFolder folder;
    // Begins like an executable but has no valid headers, so it can give no icon and the built-in
    // image must stay.
    ASSERT_TRUE(folder.WriteFile(L"notamodule.exe", "MZ but nothing else"));
    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring notepad = std::wstring(system) + L"\\notepad.exe";
    ASSERT_TRUE(TempFolder::Exists(notepad));
    // Taken before any program is chosen, as the picture that every case is compared with.
    const std::wstring builtin = OpenImage();
    struct Case {
        std::wstring path;
        bool changes; // the open button shows another icon than the built-in choice's
    } cases[] = {
        {folder / L"notamodule.exe", false},
        {folder / L"missing.exe", false},
        {notepad, true},
        {L"", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        // Goes back to the built-in choice first, so that an icon left by the previous case cannot
        // decide this one.
        pane.SetBrowserProgram(L"");
        pane.SetBrowserProgram(k.path.c_str());
        // The path is kept even when the file is missing or gives no icon; only the picture falls
        // back.
        EXPECT_EQ(k.path, std::wstring(pane.GetBrowserProgram()));
        // The open button keeps exactly one image whatever the file gave.
        EXPECT_EQ(4, ToolImages());
        EXPECT_EQ(k.changes, OpenImage() != builtin);
    }
    // Files read as data are not kept loaded, and were never run.
    EXPECT_EQ(NULL, ::GetModuleHandleW(notepad.c_str()));
    EXPECT_EQ(NULL, ::GetModuleHandleW((folder / L"notamodule.exe").c_str()));
}

} // namespace
