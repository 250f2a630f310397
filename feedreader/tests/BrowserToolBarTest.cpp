// The browser tool bar in a real window under a parent that reflects its commands, driving the fake
// web-browser control (or a small browser whose document has a window).
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>
#include <atlwin.h>

#include <shlwapi.h>

#include <string>
#include <vector>

#include "BrowserToolBar.h"
#include "FakeCallLog.h"
#include "FakeObjectBase.h"
// The generated stubs name every parameter of the interfaces they stand in for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "FakeStubs.h"
#pragma GCC diagnostic pop
#include "FakeWebBrowser.h"
#include "MessagePump.h"

namespace {

// The bar's buttons report to their parent, so this parent sends the notices back to the child
// they came from. Without the reflection a press would end here and the bar would never act on it.
class CReflectingParent : public CWindowImpl<CReflectingParent, CWindow, CFrameWinTraits>
{
public:
    DECLARE_WND_CLASS(L"Corvana_ToolBarTestParent")
    BEGIN_MSG_MAP(CReflectingParent)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()
};

// A window that stands for the browser's document window and records the commands it gets.
class CDocumentWindow : public CWindowImpl<CDocumentWindow>
{
public:
    DECLARE_WND_CLASS(L"Corvana_ToolBarTestDocument")
    BEGIN_MSG_MAP(CDocumentWindow)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        m_commands.push_back(std::make_pair(wParam, lParam));
        return 0;
    }
    std::vector<std::pair<WPARAM, LPARAM>> m_commands;
};

// Its four IDispatch methods answer E_NOTIMPL. What it does give out is the window handle from
// IOleWindow::GetWindow, and that is the way to the document window.
class ATL_NO_VTABLE CWindowedDocument : public CComObjectRootEx<CComSingleThreadModel>,
                                         public IDispatch,
                                         public IOleWindow
{
public:
    BEGIN_COM_MAP(CWindowedDocument)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IOleWindow)
    END_COM_MAP()
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    STDMETHOD(GetWindow)(HWND* phwnd) override
    {
        *phwnd = m_hWnd;
        return S_OK;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    // Borrowed, not owned: the test creates and destroys the window. GetWindow returns S_OK even
    // while this is NULL.
    HWND m_hWnd = NULL;
};

class ATL_NO_VTABLE CWindowedBrowser
    : public CComObjectRootEx<CComSingleThreadModel>,
      public testkit::CFakeObjectBase,
      public testkit::IWebBrowser2Stubs<CWindowedBrowser,
                                        IDispatchImpl<IWebBrowser2, &IID_IWebBrowser2, &LIBID_SHDocVw, 1, 0>>
{
public:
    BEGIN_COM_MAP(CWindowedBrowser)
        COM_INTERFACE_ENTRY(IWebBrowser2)
        COM_INTERFACE_ENTRY2(IDispatch, IWebBrowser2)
    END_COM_MAP()
    STDMETHOD(get_Document)(IDispatch** ppDisp) override { return m_spDocument.CopyTo(ppDisp); }
    STDMETHOD(get_LocationURL)(BSTR* pUrl) override
    {
        *pUrl = ::SysAllocString(L"http://here.test/");
        return S_OK;
    }
    CComPtr<IDispatch> m_spDocument;
};

// Republishes FillTypedUrls as public, so a test can run the registry reader directly and
// repeatedly, apart from the drop-down.
class CTestToolBar : public CBrowserToolBar
{
public:
    using CBrowserToolBar::FillTypedUrls;
};

// Reads the items by position, so front() is the top of the list. If the count comes back as
// CB_ERR, which is -1, the loop does not run and the list is empty.
std::vector<std::wstring> ListOf(HWND hComboEx)
{
    std::vector<std::wstring> list;
    int count = (int)::SendMessage(hComboEx, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i)
    {
        // Zeroed for each item, so one that cannot be read does not repeat the text before it. The
        // size leaves room for the 2084-character address used below.
        wchar_t buffer[4096] = {};
        COMBOBOXEXITEMW item = {};
        item.mask = CBEIF_TEXT;
        item.iItem = i;
        item.pszText = buffer;
        item.cchTextMax = 4096;
        ::SendMessage(hComboEx, CBEM_GETITEMW, 0, (LPARAM)&item);
        list.push_back(buffer);
    }
    return list;
}

std::wstring EditText(HWND hComboEx)
{
    HWND hEdit = (HWND)::SendMessage(hComboEx, CBEM_GETEDITCONTROL, 0, 0);
    wchar_t buffer[4096] = {};
    ::GetWindowTextW(hEdit, buffer, 4096);
    return buffer;
}

void SetEditText(HWND hComboEx, const std::wstring& text)
{
    HWND hEdit = (HWND)::SendMessage(hComboEx, CBEM_GETEDITCONTROL, 0, 0);
    ::SetWindowTextW(hEdit, text.c_str());
}

class BrowserToolBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RECT rc = {40, 40, 40 + 700, 40 + 120};
        m_parent.Create(NULL, rc, L"bar", WS_POPUP | WS_VISIBLE);
        ASSERT_TRUE(m_parent.IsWindow());
        CreateBar(m_bar);
    }
    // The bar goes before its parent, and both go while the C++ objects behind them still exist.
    // An ATL window object must not be destroyed while its window is alive.
    void TearDown() override
    {
        for (CBrowserToolBar* bar : {static_cast<CBrowserToolBar*>(&m_bar)})
            if (bar->IsWindow()) bar->DestroyWindow();
        if (m_parent.IsWindow()) m_parent.DestroyWindow();
    }
    void CreateBar(CBrowserToolBar& bar)
    {
        RECT rc = {0, 0, 600, 30};
        // CCS_NORESIZE and CCS_NOPARENTALIGN stop the common control from sizing and placing
        // itself against the parent, so the bar keeps the rectangle a test gives it.
        bar.Create(m_parent, rc, NULL,
                   WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS |
                       CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN,
                   0, IDC_BROWSER_TOOLBAR);
        ASSERT_TRUE(bar.IsWindow());
    }
    // A button press as the bar's parent sees it, reflected back to the bar.
    void Press(CBrowserToolBar& bar, WORD id, WORD code = 0)
    {
        // The reflection finds the child from the handle in lParam, so a NULL there would not
        // reach the bar. The id goes into the low word and the notification code into the high
        // word; code 0 is a plain click.
        m_parent.SendMessage(WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)bar.m_hWnd);
    }
    std::vector<std::wstring> Navigations(testkit::CFakeWebBrowser* fake)
    {
        std::vector<std::wstring> urls;
        for (const std::wstring& e : fake->m_log->Matching(L"IWebBrowser2.Navigate2 "))
        {
            std::wstring rest = e.substr(wcslen(L"IWebBrowser2.Navigate2 "));
            urls.push_back(rest.substr(0, rest.find(L" flags=")));
        }
        return urls;
    }

    CReflectingParent m_parent;
    CTestToolBar m_bar;
};

TEST_F(BrowserToolBarTest, ButtonsReachTheBrowserOnlyWhenOneIsSet)
{
    EXPECT_FALSE(m_bar.IsWindowEnabled()) << "no browser yet";
    EXPECT_EQ(11, m_bar.SendMessage(TB_BUTTONCOUNT, 0, 0));
    for (WORD id : {119, 120, 121, 122, 123, 150}) Press(m_bar, id);  // nothing to reach, nothing breaks

    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IWebBrowser2> browser = testkit::CFakeWebBrowser::Create(&fake);
    m_bar.SetBrowser(browser);
    EXPECT_TRUE(m_bar.IsWindowEnabled());
    struct Row
    {
        WORD id;
        const wchar_t* call;
    } rows[] = {{119, L"IWebBrowser2.GoBack"}, {120, L"IWebBrowser2.GoForward"}, {122, L"IWebBrowser2.Stop"},
                {121, L"IWebBrowser2.GoHome"}, {123, L"IWebBrowser2.Refresh"}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.id);
        fake->m_log->Clear();
        Press(m_bar, r.id);
        EXPECT_TRUE(fake->m_log->Contains(r.call));
    }
    m_bar.SetBrowser(NULL);
    EXPECT_FALSE(m_bar.IsWindowEnabled());
    // Cleared after the browser is let go, so calls made while disconnecting are not counted. The
    // local pointer still holds the fake.
    fake->m_log->Clear();
    Press(m_bar, 119);
    SetEditText(m_bar.GetAddressBox(), L"http://x.test/");
    m_bar.Go();
    EXPECT_TRUE(fake->m_log->Entries().empty());

    // The tool tips of the bar's own buttons come from the string table; the drop-downs' do not.
    NMTTDISPINFOW info = {};
    info.hdr.code = TTN_GETDISPINFOW;
    info.hdr.idFrom = 119;
    m_bar.SendMessage(WM_NOTIFY, 0, (LPARAM)&info);
    EXPECT_STREQ(L"Back", info.lpszText);
    info = NMTTDISPINFOW{};
    info.hdr.code = TTN_GETDISPINFOW;
    info.hdr.idFrom = 150;
    m_bar.SendMessage(WM_NOTIFY, 0, (LPARAM)&info);
    EXPECT_STREQ(L"Go Site", info.lpszText);
}

TEST_F(BrowserToolBarTest, GoTrimsLeadingBlanksAndKeepsTenNewestDistinctAddresses)
{
    testkit::CFakeWebBrowser* fake = nullptr;
    CComPtr<IWebBrowser2> browser = testkit::CFakeWebBrowser::Create(&fake);
    m_bar.SetBrowser(browser);
    HWND box = m_bar.GetAddressBox();
    ::SendMessage(box, CB_RESETCONTENT, 0, 0);
    // Leading tabs, line breaks and the ideographic space U+3000 count as blanks and are cut,
    // while trailing and inner blanks stay. Text made up of blanks alone does not navigate, and
    // the box still shows it as typed.
    struct Row
    {
        const wchar_t* typed;
        const wchar_t* navigated;  // NULL: no navigation
        const wchar_t* shown;
    } rows[] = {
        {L"  http://a.test/  ", L"http://a.test/  ", L"http://a.test/  "},
        {L"\x3000\t\r\nhttp://b.test/", L"http://b.test/", L"http://b.test/"},
        {L" \x3000 ", NULL, L" \x3000 "},
        {L"", NULL, L""},
        {L"http://c.test/ x", L"http://c.test/ x", L"http://c.test/ x"},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << "[" << r.typed << "]");
        fake->m_log->Clear();
        SetEditText(box, r.typed);
        m_bar.Go();
        std::vector<std::wstring> expected;
        if (r.navigated != NULL) expected.push_back(r.navigated);
        EXPECT_EQ(expected, Navigations(fake));
        EXPECT_EQ(r.shown, EditText(box));
    }
    EXPECT_EQ((std::vector<std::wstring>{L"http://c.test/ x", L"http://b.test/", L"http://a.test/  "}), ListOf(box));

    // An address already listed, in any case, navigates without moving.
    fake->m_log->Clear();
    SetEditText(box, L"HTTP://B.TEST/");
    m_bar.Go();
    EXPECT_EQ((std::vector<std::wstring>{L"HTTP://B.TEST/"}), Navigations(fake));
    EXPECT_EQ((std::vector<std::wstring>{L"http://c.test/ x", L"http://b.test/", L"http://a.test/  "}), ListOf(box));

    ::SendMessage(box, CB_RESETCONTENT, 0, 0);
    // Eleven different addresses are one more than the list holds: site1 drops off the bottom,
    // leaving site11 on top and site2 last.
    for (int i = 1; i <= 11; ++i)
    {
        SetEditText(box, L"http://site" + std::to_wstring(i) + L".test/");
        m_bar.Go();
    }
    std::vector<std::wstring> list = ListOf(box);
    ASSERT_EQ(10u, list.size());
    EXPECT_EQ(L"http://site11.test/", list.front());
    EXPECT_EQ(L"http://site2.test/", list.back());

    // Enter in the box goes; another end of editing does not.
    fake->m_log->Clear();
    SetEditText(box, L"http://enter.test/");
    // A hand-made notice in place of a key press. Its own text field stays empty, so the address
    // that is navigated to comes from the edit control.
    NMCBEENDEDITW end = {};
    end.hdr.hwndFrom = box;
    end.hdr.idFrom = IDC_ADDRESS_BOX;
    end.hdr.code = CBEN_ENDEDITW;
    end.iWhy = CBENF_KILLFOCUS;
    EXPECT_EQ(FALSE, m_bar.SendMessage(WM_NOTIFY, IDC_ADDRESS_BOX, (LPARAM)&end));
    EXPECT_TRUE(Navigations(fake).empty());
    end.iWhy = CBENF_RETURN;
    EXPECT_EQ(TRUE, m_bar.SendMessage(WM_NOTIFY, IDC_ADDRESS_BOX, (LPARAM)&end));
    EXPECT_EQ((std::vector<std::wstring>{L"http://enter.test/"}), Navigations(fake));

    // SetAddress selects a listed address, or puts a new one on top and lets the oldest go: a page
    // that navigates itself with ever new query strings keeps the list as short as typing does.
    m_bar.SetAddress(L"http://site5.test/");
    // site5 is still listed here: enter.test pushed out site2, leaving site11 to site3 below it.
    // So the count stays at ten.
    EXPECT_EQ(L"http://site5.test/", EditText(box));
    EXPECT_EQ(10u, ListOf(box).size());
    m_bar.SetAddress(L"http://new.test/");
    EXPECT_EQ(L"http://new.test/", ListOf(box).front());
    EXPECT_EQ(10u, ListOf(box).size());
    // Five times as many addresses as the list keeps: a list that grew past ten would show it.
    for (int i = 0; i < 50; ++i)
        m_bar.SetAddress((L"http://self.test/?n=" + std::to_wstring(i)).c_str());
    list = ListOf(box);
    ASSERT_EQ(10u, list.size());
    // Of the numbers 0 to 49 the last ten remain, 49 on top and 40 at the bottom.
    EXPECT_EQ(L"http://self.test/?n=49", list.front());
    EXPECT_EQ(L"http://self.test/?n=40", list.back());
    EXPECT_EQ(L"http://self.test/?n=49", EditText(box));
}

TEST_F(BrowserToolBarTest, AForwardedCommandReachesTheDocumentWindow)
{
    CDocumentWindow document;
    document.Create(HWND_MESSAGE);
    ASSERT_TRUE(document.IsWindow());
    CComObject<CWindowedDocument>* pDocument = nullptr;
    CComObject<CWindowedDocument>::CreateInstance(&pDocument);
    // CreateInstance returns an object with a reference count of zero. The smart pointer takes the
    // first reference, and the raw pointer stays usable for as long as that is held.
    CComPtr<IDispatch> spDocument(pDocument);
    pDocument->m_hWnd = document;
    CComObject<CWindowedBrowser>* pBrowser = nullptr;
    CComObject<CWindowedBrowser>::CreateInstance(&pBrowser);
    CComPtr<IWebBrowser2> spBrowser(pBrowser);
    pBrowser->m_spDocument = spDocument;

    m_bar.SetBrowser(spBrowser);
    EXPECT_EQ(L"http://here.test/", EditText(m_bar.GetAddressBox())) << "the browser's address is shown";
    Press(m_bar, 147);
    Press(m_bar, 4321, 5);  // a notification code: not forwarded
    ASSERT_EQ(1u, document.m_commands.size());
    EXPECT_EQ(MAKEWPARAM(147, 0), document.m_commands[0].first);
    EXPECT_EQ((LPARAM)m_bar.m_hWnd, document.m_commands[0].second);
    // The bar lives on into TearDown while the browser and the document are locals, so it lets go
    // of them before the document window is destroyed.
    m_bar.SetBrowser(NULL);
    document.DestroyWindow();
}

TEST_F(BrowserToolBarTest, TheAddressBoxKeepsAtLeast150Pixels)
{
    struct Row
    {
        int width;
    } rows[] = {{100}, {640}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.width);
        m_bar.SetWindowPos(NULL, 0, 0, r.width, 30, SWP_NOZORDER | SWP_NOMOVE);
        // Sent by hand as well, so the bar lays itself out for this width whether or not
        // SetWindowPos caused a WM_SIZE.
        m_bar.SendMessage(WM_SIZE, 0, MAKELPARAM(r.width, 30));
        TBBUTTONINFOW info = {};
        info.cbSize = sizeof(info);
        info.dwMask = TBIF_SIZE;
        m_bar.SendMessage(TB_GETBUTTONINFOW, IDC_ADDRESS_BOX, (LPARAM)&info);
        RECT last = {};
        // TB_GETITEMRECT takes a position, not a command id: 10 is the last of the eleven buttons.
        // The address box is looked up by its id.
        m_bar.SendMessage(TB_GETITEMRECT, 10, (LPARAM)&last);
        if (r.width < 300)
        {
            EXPECT_EQ(150, info.cx);
        }
        else
        {
            EXPECT_EQ(r.width, last.right) << "the box takes the rest of the width";
        }
        RECT box = {}, place = {};
        ::GetWindowRect(m_bar.GetAddressBox(), &box);
        // Screen coordinates become the bar's own, the ones TB_GETRECT reports. The combo box is a
        // window of its own laid over a button's place, so the two must agree on the left and
        // right edges.
        m_bar.ScreenToClient(&box);
        m_bar.SendMessage(TB_GETRECT, IDC_ADDRESS_BOX, (LPARAM)&place);
        EXPECT_EQ(place.left, box.left);
        EXPECT_EQ(place.right, box.right);
    }
}

// Runs with HKEY_CURRENT_USER redirected into a key of the test's own.
class TypedUrlsTest : public BrowserToolBarTest
{
protected:
    // The order matters. The test key is cleaned and created while HKEY_CURRENT_USER is still the
    // real one; after the override the same path would be looked up inside the test key. The bar
    // is created last, so what it reads there already comes from the test key.
    void SetUp() override
    {
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kTestRoot);
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, kTestRoot, 0, NULL, 0, KEY_ALL_ACCESS, NULL,
                                                   &m_root, NULL));
        ASSERT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_CURRENT_USER, m_root));
        BrowserToolBarTest::SetUp();
    }
    // Undoes SetUp backwards: the bar goes while the override still holds, then the real root is
    // restored, since the final delete needs the test path to resolve against it.
    void TearDown() override
    {
        BrowserToolBarTest::TearDown();
        ::RegOverridePredefKey(HKEY_CURRENT_USER, NULL);
        ::RegCloseKey(m_root);
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kTestRoot);
    }
    // Replaces the whole key, so no value of the row before is left. dwordAt is the 1-based
    // position of the value to store as a number; the default 0 matches none.
    void WriteValues(const std::vector<std::pair<std::wstring, std::wstring>>& values, DWORD dwordAt = 0)
    {
        ::SHDeleteKeyW(m_root, kTypedKey);
        HKEY key = NULL;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(m_root, kTypedKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL));
        int n = 0;
        for (const auto& v : values)
        {
            ++n;
            if ((DWORD)n == dwordAt)
            {
                DWORD d = 7;
                ::RegSetValueExW(key, v.first.c_str(), 0, REG_DWORD, (const BYTE*)&d, sizeof(d));
                continue;
            }
            DWORD type = v.second.compare(0, 4, L"%TMP") == 0 ? REG_EXPAND_SZ : REG_SZ;
            ::RegSetValueExW(key, v.first.c_str(), 0, type, (const BYTE*)v.second.c_str(),
                             (DWORD)((v.second.size() + 1) * sizeof(wchar_t)));
        }
        ::RegCloseKey(key);
    }
    static constexpr const wchar_t* kTestRoot = L"Software\\Tolmarch\\CorvanaTests\\TypedUrls";
    static constexpr const wchar_t* kTypedKey = L"Software\\Microsoft\\Internet Explorer\\TypedURLs";
    HKEY m_root = NULL;
};

TEST_F(TypedUrlsTest, TheHistoryIsReadUpToTheFirstValueThatIsNoAddressAndOncePerProcess)
{
    const std::wstring tooLong = L"http://long.test/" + std::wstring(2084, L'x');
    // The prefix is 14 characters long, so this address has exactly 2084, the longest that is
    // still taken.
    const std::wstring longest = L"http://l.test/" + std::wstring(2084 - 14, L'y');
    // Values are looked for as url1, url2 and so on, and the first that is missing, not text or
    // too long ends the reading: url3 is well-formed in three rows and never listed. Expandable
    // text is listed with %TMP% unexpanded.
    struct Row
    {
        const char* what;
        std::vector<std::pair<std::wstring, std::wstring>> values;
        DWORD dwordAt;
        std::vector<std::wstring> expected;
    } rows[] = {
        {"text and expandable text",
         {{L"url1", L"http://one.test/"}, {L"url2", L"%TMP%\\two.html"}},
         0,
         {L"http://one.test/", L"%TMP%\\two.html"}},
        {"a number ends the list", {{L"url1", L"http://one.test/"}, {L"url2", L"x"}, {L"url3", L"http://three.test/"}}, 2,
         {L"http://one.test/"}},
        {"a gap ends the list", {{L"url1", L"http://one.test/"}, {L"url3", L"http://three.test/"}}, 0,
         {L"http://one.test/"}},
        {"2084 characters are an address, more are not",
         {{L"url1", longest}, {L"url2", tooLong}, {L"url3", L"http://three.test/"}},
         0,
         {longest}},
    };
    HWND box = m_bar.GetAddressBox();
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        WriteValues(r.values, r.dwordAt);
        ::SendMessage(box, CB_RESETCONTENT, 0, 0);
        // Direct calls fill the list again for each row and do not mark the history as loaded, as
        // the assertion after the loop needs.
        m_bar.FillTypedUrls(true);
        EXPECT_EQ(r.expected, ListOf(box));
    }

    // Dropping down loads the history into the first box only, once for the process.
    ASSERT_FALSE(CBrowserToolBar::IsTypedUrlsLoaded()) << "no other test may drop an address box down first";
    WriteValues({{L"url1", L"http://typed.test/"}});
    ::SendMessage(box, CB_RESETCONTENT, 0, 0);
    m_bar.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ADDRESS_BOX, CBN_DROPDOWN), (LPARAM)box);
    EXPECT_EQ((std::vector<std::wstring>{L"http://typed.test/"}), ListOf(box));
    EXPECT_TRUE(CBrowserToolBar::IsTypedUrlsLoaded());

    // The loaded flag is shared by the bars of the process, so the second bar finds it set by the
    // first and leaves its list empty, though the key still holds an address.
    CTestToolBar second;
    CreateBar(second);
    HWND secondBox = second.GetAddressBox();
    second.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ADDRESS_BOX, CBN_DROPDOWN), (LPARAM)secondBox);
    EXPECT_TRUE(ListOf(secondBox).empty()) << "the second box never gets the history";
    // TearDown knows m_bar alone, and this window must be gone before the local object is.
    second.DestroyWindow();

    // Without the key the list stays as it is.
    ::SHDeleteKeyW(m_root, kTypedKey);
    m_bar.FillTypedUrls(true);
    EXPECT_EQ((std::vector<std::wstring>{L"http://typed.test/"}), ListOf(box));
}

} // namespace
