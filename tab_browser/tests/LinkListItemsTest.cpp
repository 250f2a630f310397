// The link list's items: links taken over, buttons following the selection, deleting from the last
// chosen row, copying the chosen addresses, opening the chosen or double-clicked link, the tip
// text, and drops of addresses (URL format, multi-line text, plain words, drops refused while the
// effect offers no link).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "LinkListFrame.h"
#include "MessagePump.h"
#include "TextDataObject.h"

namespace {

// RecordShellExecute is a plain function with no access to the fixture, so its record sits at
// namespace scope and SetUp has to clear it.
std::vector<std::wstring> g_opened;
HINSTANCE WINAPI RecordShellExecute(HWND, LPCWSTR, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT)
{
    g_opened.push_back(std::wstring(file ? file : L"") + L" " + (parameters ? parameters : L""));
    // ShellExecuteW reports success with a value above 32, so 42 reads as a launch that worked.
    return (HINSTANCE)42;
}

class LinkListItemsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_opened.clear();
        // The pointer is static and so shared by all frames in the process, which is why TearDown
        // must put ShellExecuteW back.
        CLinkListFrame::s_pfnShellExecute = RecordShellExecute;
        RECT rc = { 40, 40, 440, 540 };
        ASSERT_TRUE(pane.Create(NULL, rc, L"Links", WS_POPUP | WS_VISIBLE) != NULL);
    }
    void TearDown() override
    {
        // TearDown also runs when the window could not be created in SetUp, so there may be
        // nothing to destroy.
        if (pane.IsWindow())
            pane.DestroyWindow();
        CLinkListFrame::s_pfnShellExecute = ::ShellExecuteW;
        testkit::PumpPending();
    }
    // Gives each link a title built from its address, which the tip test relies on. The ASSERT
    // leaves only this helper, not the calling test.
    void SetLinks(std::initializer_list<const wchar_t*> urls)
    {
        CAnchorDataList links;
        for (const wchar_t* url : urls) {
            links.push_back(new CAnchorData);
            links.back()->SetUrl(url);
            links.back()->SetTitle((std::wstring(L"Title of ") + url).c_str());
        }
        ASSERT_TRUE(pane.SetLinks(&links));
    }
    std::vector<std::wstring> Urls()
    {
        std::vector<std::wstring> urls;
        for (const CAnchorData* link : pane.GetLinks())
            urls.push_back((LPCWSTR)link->GetUrl());
        return urls;
    }
    // Index -1 addresses every row, so the old selection is cleared first and the given rows are
    // then added one by one. Pending messages are run before returning, so that the toolbar can be
    // checked straight afterwards.
    void Choose(std::initializer_list<int> rows)
    {
        ListView_SetItemState(pane.GetListView(), -1, 0, LVIS_SELECTED);
        for (int row : rows)
            ListView_SetItemState(pane.GetListView(), row, LVIS_SELECTED, LVIS_SELECTED);
        testkit::PumpPending();
    }
    bool Indeterminate(int command)
    {
        return ::SendMessageW(pane.GetToolBar(), TB_ISBUTTONINDETERMINATE, command, 0) != 0;
    }
    // Sent rather than posted: the command has been handled when this returns, and a test can
    // check its effect on the next line.
    void Command(int id) { pane.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); }

    CLinkListFrame pane;
};

} // namespace

TEST_F(LinkListItemsTest, LinksAreTakenOverAndDeletedFromTheChosenRows)
{
    // A null list is refused by the return value.
    EXPECT_FALSE(pane.SetLinks(NULL));
    SetLinks({ L"http://l.test/0", L"http://l.test/1", L"http://l.test/2", L"http://l.test/3" });
    EXPECT_EQ(4, ListView_GetItemCount(pane.GetListView()));
    // Nothing is selected yet, and the commands that need a chosen row show it by their
    // indeterminate state.
    EXPECT_TRUE(Indeterminate(CLinkListFrame::ID_DELETE));
    EXPECT_TRUE(Indeterminate(CLinkListFrame::ID_COPY));

    // Two rows with one between them: once row 1 is gone, old row 3 is row 2. Only a deletion that
    // allows for this shift leaves exactly addresses 0 and 2.
    Choose({ 1, 3 });
    EXPECT_FALSE(Indeterminate(CLinkListFrame::ID_DELETE));
    EXPECT_FALSE(Indeterminate(CLinkListFrame::ID_COPY));
    Command(CLinkListFrame::ID_DELETE);
    EXPECT_EQ((std::vector<std::wstring>{ L"http://l.test/0", L"http://l.test/2" }), Urls());
    EXPECT_EQ(2, ListView_GetItemCount(pane.GetListView()));
    // The selection went with the deleted rows, so the button must have followed without a new
    // choice.
    EXPECT_TRUE(Indeterminate(CLinkListFrame::ID_DELETE));

    // New links replace the old ones.
    SetLinks({ L"http://l.test/x" });
    EXPECT_EQ((std::vector<std::wstring>{ L"http://l.test/x" }), Urls());
    EXPECT_EQ(1, ListView_GetItemCount(pane.GetListView()));
}

TEST_F(LinkListItemsTest, TheChosenAddressesAreCopiedInRowOrderAndOpened)
{
    SetLinks({ L"http://l.test/0", L"http://l.test/1", L"http://l.test/2" });
    // Selected as 2, then 0, while the text below has 0 before 2: the rows' order counts, not the
    // order of choosing.
    Choose({ 2, 0 });
    pane.CopyToClipboard();
    // The clipboard has to be open for GetClipboardData, and the handles it returns stay the
    // clipboard's own. They are locked and unlocked here but not freed.
    ASSERT_TRUE(::OpenClipboard(pane));
    HANDLE wide = ::GetClipboardData(CF_UNICODETEXT);
    ASSERT_TRUE(wide != NULL);
    // A line break follows every address, the last one included.
    EXPECT_STREQ(L"http://l.test/0\r\nhttp://l.test/2\r\n", static_cast<const wchar_t*>(::GlobalLock(wide)));
    ::GlobalUnlock(wide);
    // Windows derives CF_TEXT from CF_UNICODETEXT when only the wide text was set, so this check
    // holds whichever way the pane fills the clipboard.
    HANDLE ansi = ::GetClipboardData(CF_TEXT);
    ASSERT_TRUE(ansi != NULL);
    EXPECT_STREQ("http://l.test/0\r\nhttp://l.test/2\r\n", static_cast<const char*>(::GlobalLock(ansi)));
    ::GlobalUnlock(ansi);
    ::CloseClipboard();

    // Without a chosen program or an active tab the shell gets the first chosen address.
    Command(CLinkListFrame::ID_OPEN);
    // Rows 0 and 2 are both still chosen, yet only one launch is made.
    ASSERT_EQ(1u, g_opened.size());
    EXPECT_EQ(L"http://l.test/0 ", g_opened[0]);
    NMITEMACTIVATE activate = {};
    activate.hdr.hwndFrom = pane.GetListView();
    activate.hdr.idFrom = CLinkListFrame::IDC_LINKLIST;
    activate.hdr.code = NM_DBLCLK;
    // Row 1 is not selected, so opening it shows that a double click goes by the notification's
    // row and not by the selection.
    activate.iItem = 1;
    pane.SendMessage(WM_NOTIFY, activate.hdr.idFrom, (LPARAM)&activate);
    ASSERT_EQ(2u, g_opened.size());
    EXPECT_EQ(L"http://l.test/1 ", g_opened[1]);
    // The rows are 0 to 2. Index 3 lies past the end and must open nothing.
    activate.iItem = 3;
    pane.SendMessage(WM_NOTIFY, activate.hdr.idFrom, (LPARAM)&activate);
    EXPECT_EQ(2u, g_opened.size());

    // The tip: title, empty line, page text, cut to the buffer.
    const_cast<CAnchorData*>(pane.GetLinks()[1])->SetText(L"page text");
    WCHAR buffer[64] = L"";
    NMLVGETINFOTIPW tip = {};
    tip.hdr.hwndFrom = pane.GetListView();
    tip.hdr.idFrom = CLinkListFrame::IDC_LINKLIST;
    tip.hdr.code = LVN_GETINFOTIPW;
    tip.pszText = buffer;
    tip.cchTextMax = 64;
    tip.iItem = 1;
    pane.SendMessage(WM_NOTIFY, tip.hdr.idFrom, (LPARAM)&tip);
    EXPECT_STREQ(L"Title of http://l.test/1\r\n\r\npage text", buffer);
    // The size includes the closing null: 9 leaves room for the 8 characters of "Title of".
    tip.cchTextMax = 9;
    pane.SendMessage(WM_NOTIFY, tip.hdr.idFrom, (LPARAM)&tip);
    EXPECT_STREQ(L"Title of", buffer);
}

TEST_F(LinkListItemsTest, DroppedAddressesBecomeLinks)
{
    // The effect is what the drag source allows; a null in added means that the drop must leave
    // the links as they are.
    struct Case { const char* url; const char* text; DWORD effect; const wchar_t* added; };
    // A URL wins over the text, and an empty one falls back to it. Text ends at its first carriage
    // return, and line feeds before that are dropped, so "te\nxt\rrest" gives "text". Words that
    // are no address, a source that allows only copying and an object without data add nothing.
    const Case cases[] = {
        { "http://d.test/url", "ignored", DROPEFFECT_LINK | DROPEFFECT_COPY, L"http://d.test/url" },
        { nullptr, "http://d.test/first\r\nhttp://d.test/second\r\n", DROPEFFECT_LINK, L"http://d.test/first" },
        { "", "http://d.test/te\nxt\rrest", DROPEFFECT_LINK, L"http://d.test/text" },
        { nullptr, "plain words", DROPEFFECT_LINK, nullptr },
        { "http://d.test/copy", nullptr, DROPEFFECT_COPY, nullptr },
        { nullptr, nullptr, DROPEFFECT_LINK, nullptr },
    };
    // The links stay in the pane from case to case, so the count grows: three of the six cases add
    // one, which ends at 3.
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.url ? c.url : "-") << " / " << (c.text ? c.text : "-"));
        CTextDataObject data(c.url, c.text);
        DWORD effect = c.effect;
        POINTL pt = { 50, 50 };
        pane.DragEnter(&data, MK_LBUTTON, pt, &effect);
        // DragEnter may have written its answer into the variable, so the source's effects are set
        // again for the drop.
        effect = c.effect;
        // The result is S_OK also for drops that add no link; only the link count tells them
        // apart.
        EXPECT_EQ(S_OK, pane.Drop(&data, 0, pt, &effect));
        if (c.added != nullptr)
            ++expected;
        // Fatal on purpose: the back() call below needs a list that has really grown.
        ASSERT_EQ(expected, pane.GetLinks().size());
        if (c.added != nullptr) {
            EXPECT_STREQ(c.added, pane.GetLinks().back()->GetUrl());
        }
    }
    EXPECT_EQ((int)expected, ListView_GetItemCount(pane.GetListView()));

    // Entering: only a link offered with the URL format is taken.
    CTextDataObject url("http://d.test/x", nullptr), text(nullptr, "http://d.test/x");
    DWORD effect = DROPEFFECT_LINK | DROPEFFECT_COPY;
    POINTL pt = { 0, 0 };
    pane.DragEnter(&url, MK_LBUTTON, pt, &effect);
    EXPECT_EQ((DWORD)(DROPEFFECT_LINK | DROPEFFECT_COPY), effect);
    // DragOver gets no data object, so its answer has to rest on what DragEnter found.
    pane.DragOver(MK_LBUTTON, pt, &effect);
    EXPECT_EQ((DWORD)(DROPEFFECT_LINK | DROPEFFECT_COPY), effect);
    pane.DragLeave();
    effect = DROPEFFECT_LINK;
    pane.DragEnter(&text, MK_LBUTTON, pt, &effect);
    // Text alone is refused on entering, although Drop itself takes an address from text, as the
    // cases above show.
    EXPECT_EQ((DWORD)DROPEFFECT_NONE, effect);
    // Now the format is right but the source does not allow a link.
    effect = DROPEFFECT_COPY;
    pane.DragEnter(&url, MK_LBUTTON, pt, &effect);
    EXPECT_EQ((DWORD)DROPEFFECT_NONE, effect);
}
