// Frame windows: resources loaded by CreateEx, the layout of bars and client window, accelerator
// translation, the end of the message loop, and the update-UI state applied to menus.
#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlframe.h>
#include <atlctrls.h>
#include <atluser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WinTestResources.h"

using namespace ATL;
using namespace WTL;

namespace {

// The message map goes from the specific to the general: the handlers of this class come first,
// then CUpdateUI, which refreshes menus as they open, then the frame base, which does the layout
// and the end of the loop.
class CTestFrame : public CFrameWindowImpl<CTestFrame>, public CUpdateUI<CTestFrame>, public CMessageFilter
{
public:
    // One id names the caption, menu, accelerators and icon, so CreateEx can load them all without
    // further arguments.
    DECLARE_FRAME_WND_CLASS(L"CorvanaTestFrame", IDR_WINTEST_FRAME)

    std::vector<std::string> m_log;
    // A plain handle wrapper that destroys nothing itself; the list box goes away as a child of
    // the frame.
    CWindow m_client;

    // The second argument decides when a stored state reaches the menu: pop-up items when their
    // pop-up opens, menu-bar items on UIUpdateMenuBar. Ids outside this table are refused, as 7199
    // is in the test below.
    BEGIN_UPDATE_UI_MAP(CTestFrame)
        UPDATE_ELEMENT(ID_WINTEST_OPEN, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_WINTEST_CHECK, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_WINTEST_RENAME, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_WINTEST_RADIO, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_WINTEST_NESTED, UPDUI_MENUPOPUP)
        UPDATE_ELEMENT(ID_WINTEST_GO, UPDUI_MENUBAR)
    END_UPDATE_UI_MAP()

    BEGIN_MSG_MAP(CTestFrame)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        COMMAND_ID_HANDLER(ID_WINTEST_OPEN, OnCommand)
        COMMAND_ID_HANDLER(ID_WINTEST_GO, OnCommand)
        CHAIN_MSG_MAP(CUpdateUI<CTestFrame>)
        CHAIN_MSG_MAP(CFrameWindowImpl<CTestFrame>)
    END_MSG_MAP()

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&)
    {
        // Without LBS_NOINTEGRALHEIGHT the list box would round its height down to whole items,
        // and the exact comparisons with the client area would fail. The initial rectangle does
        // not matter, since the layout replaces it.
        m_client.Create(L"LISTBOX", m_hWnd, rcDefault, NULL, WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_NOINTEGRALHEIGHT);
        // The layout moves the window held in m_hWndClient; without this line the list box would
        // keep its first size.
        m_hWndClient = m_client;
        return 0;
    }
    LRESULT OnCommand(WORD wNotifyCode, WORD wID, HWND, BOOL&)
    {
        // The code after the slash shows where a command came from: 1 for an accelerator, 0 for a
        // menu item.
        m_log.push_back("command " + std::to_string(wID) + "/" + std::to_string(wNotifyCode));
        return 0;
    }
    // Satisfies CMessageFilter, through which a message loop calls the frame. The qualified name
    // is needed, as a plain call would call this method again.
    BOOL PreTranslateMessage(MSG* pMsg) override { return CFrameWindowImpl<CTestFrame>::PreTranslateMessage(pMsg); }
};

// Gives the child's rectangle in the parent's client coordinates, comparable with GetClientRect.
// With the client origin at (100, 120) on the screen, a child at (110, 140, 210, 240) becomes (10,
// 20, 110, 120).
CRect ClientRectIn(HWND hWndChild, HWND hWndParent)
{
    CRect rc;
    ::GetWindowRect(hWndChild, &rc);
    ::MapWindowPoints(NULL, hWndParent, (LPPOINT)&rc, 2);
    return rc;
}

class FrameTest : public ::testing::Test
{
protected:
    // Also runs after a failed ASSERT has left the test body early, so the window is gone before
    // m_frame is. Tests that destroyed the frame themselves skip the first step.
    void TearDown() override
    {
        if (m_frame.IsWindow())
            m_frame.DestroyWindow();
        // An overlapped frame ends the loop when destroyed; keep that from the next test.
        MSG msg;
        while (::PeekMessage(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    CTestFrame m_frame;
};

TEST_F(FrameTest, CreateExLoadsCaptionMenuAndAcceleratorsOfTheCommonResource)
{
    ASSERT_NE(m_frame.CreateEx(NULL, CRect(10, 10, 410, 310)), (HWND)NULL);
    WCHAR szCaption[128] = L"";
    m_frame.GetWindowText(szCaption, 128);
    EXPECT_STREQ(szCaption, L"Window layer test frame");
    ASSERT_NE(m_frame.GetMenu(), (HMENU)NULL);
    EXPECT_EQ(m_frame.GetMenu(), m_frame.m_hMenu);
    CMenuHandle menu(m_frame.GetMenu());
    EXPECT_EQ(menu.GetMenuItemCount(), 2);
    EXPECT_EQ(menu.GetSubMenu(0).GetMenuItemID(0), (UINT)ID_WINTEST_OPEN);
    EXPECT_NE(m_frame.m_hAccel, (HACCEL)NULL);
    WCHAR szClass[64] = L"";
    ::GetClassName(m_frame, szClass, 64);
    EXPECT_STREQ(szClass, L"CorvanaTestFrame");
    // The mask ignores other style bits but requires every bit of WS_OVERLAPPEDWINDOW.
    EXPECT_EQ(m_frame.GetStyle() & WS_OVERLAPPEDWINDOW, (DWORD)WS_OVERLAPPEDWINDOW) << "frame traits";
    EXPECT_NE((HICON)::GetClassLongPtr(m_frame, GCLP_HICON), (HICON)NULL) << "class icon of the common resource";
    EXPECT_NE((HICON)::GetClassLongPtr(m_frame, GCLP_HICONSM), (HICON)NULL);
}

TEST_F(FrameTest, CommonResourcesMissingFromTheCurrentResourceModuleComeFromTheProgram)
{
    HINSTANCE hPrevious = _AtlBaseModule.SetResourceInstance(::GetModuleHandle(L"user32.dll"));
    HWND hWnd = m_frame.CreateEx(NULL, CRect(10, 10, 410, 310));
    CMenu menu;
    BOOL bMenu = menu.LoadMenu(IDR_WINTEST_FRAME);
    HACCEL hAccel = AtlLoadAccelerators(IDR_WINTEST_FRAME);
    // Restored before the first ASSERT, because a failing one leaves the test and the module
    // setting is shared by the whole process.
    _AtlBaseModule.SetResourceInstance(hPrevious);
    ASSERT_NE(hWnd, (HWND)NULL);
    CString strCaption;
    m_frame.GetWindowText(strCaption);
    EXPECT_EQ(strCaption, L"Window layer test frame");
    EXPECT_NE(m_frame.GetMenu(), (HMENU)NULL);
    EXPECT_NE(m_frame.m_hAccel, (HACCEL)NULL);
    EXPECT_TRUE(bMenu);
    EXPECT_NE(hAccel, (HACCEL)NULL);
    ::DestroyAcceleratorTable(hAccel);
}

TEST_F(FrameTest, ClientWindowFillsTheClientAreaAndFollowsResizing)
{
    ASSERT_NE(m_frame.CreateEx(NULL, CRect(10, 10, 410, 310)), (HWND)NULL);
    m_frame.UpdateLayout();
    CRect rcClient;
    m_frame.GetClientRect(&rcClient);
    EXPECT_EQ(ClientRectIn(m_frame.m_client, m_frame), rcClient);

    // The size changes from 400x300 to 500x450, and WM_SIZE is handled before SetWindowPos
    // returns. UpdateLayout is deliberately not called here.
    m_frame.SetWindowPos(NULL, 0, 0, 500, 450, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_frame.GetClientRect(&rcClient);
    EXPECT_EQ(ClientRectIn(m_frame.m_client, m_frame), rcClient) << "WM_SIZE lays the client out again";
}

TEST_F(FrameTest, VisibleBarsTakeTheirSpaceFromTheClientWindowAndHiddenOnesDoNot)
{
    ASSERT_NE(m_frame.CreateEx(NULL, CRect(10, 10, 410, 310)), (HWND)NULL);
    HWND hWndToolBar = ::CreateWindowEx(0, TOOLBARCLASSNAME, NULL, WS_CHILD | WS_VISIBLE | CCS_TOP, 0, 0, 0, 0,
                                        m_frame, NULL, ::GetModuleHandle(NULL), NULL);
    HWND hWndStatus = ::CreateWindowEx(0, STATUSCLASSNAME, NULL, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, m_frame, NULL,
                                       ::GetModuleHandle(NULL), NULL);
    ASSERT_NE(hWndToolBar, (HWND)NULL);
    ASSERT_NE(hWndStatus, (HWND)NULL);
    ::SendMessage(hWndToolBar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // The layout knows the bars only through these two members; being children of the frame is not
    // enough.
    m_frame.m_hWndToolBar = hWndToolBar;
    m_frame.m_hWndStatusBar = hWndStatus;
    // The size must differ from the 400x300 of creation, or no WM_SIZE would come and the bars
    // would not be laid out.
    m_frame.SetWindowPos(NULL, 0, 0, 420, 330, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    CRect rcFrame, rcTool, rcStatus, rcClient;
    m_frame.GetClientRect(&rcFrame);
    rcTool = ClientRectIn(hWndToolBar, m_frame);
    rcStatus = ClientRectIn(hWndStatus, m_frame);
    rcClient = ClientRectIn(m_frame.m_client, m_frame);
    // Bars without height would satisfy the equations below without proving anything. For example,
    // with a client area 290 high, a tool bar of 28 and a status bar of 22, the client window must
    // reach from 28 to 268.
    ASSERT_GT(rcTool.Height(), 0);
    ASSERT_GT(rcStatus.Height(), 0);
    EXPECT_EQ(rcClient.top, rcTool.Height());
    EXPECT_EQ(rcClient.bottom, rcFrame.bottom - rcStatus.Height());
    EXPECT_EQ(rcClient.left, 0);
    EXPECT_EQ(rcClient.right, rcFrame.right);

    ::ShowWindow(hWndToolBar, SW_HIDE);
    ::ShowWindow(hWndStatus, SW_HIDE);
    m_frame.UpdateLayout();
    // The members still hold both bars, so it is their visibility alone that gives the space back.
    EXPECT_EQ(ClientRectIn(m_frame.m_client, m_frame), rcFrame);
}

TEST_F(FrameTest, PreTranslateMessageTurnsAcceleratorKeysIntoCommands)
{
    ASSERT_NE(m_frame.CreateEx(NULL, CRect(10, 10, 410, 310)), (HWND)NULL);
    MSG msg = { m_frame.m_client, WM_KEYDOWN, VK_F5, 0x003F0001 };
    // The key is addressed to the list box, yet the command goes to the frame. It is sent, not
    // posted, so the log is filled when the call returns.
    EXPECT_TRUE(m_frame.PreTranslateMessage(&msg));
    MSG other = { m_frame.m_client, WM_KEYDOWN, VK_F6, 0x00400001 };
    EXPECT_FALSE(m_frame.PreTranslateMessage(&other));
    EXPECT_EQ(m_frame.m_log, (std::vector<std::string>{ "command 7101/1" }));
}

TEST_F(FrameTest, DestroyingAnOverlappedFrameEndsTheMessageLoopButAChildFrameDoesNot)
{
    struct
    {
        const char* name;
        bool bChild;
        bool bQuit;
    } cases[] = { { "top-level", false, true }, { "child", true, false } };
    CWindow parent;
    // A plain STATIC window, whose own destruction posts no WM_QUIT that could blur the result.
    parent.Create(L"STATIC", NULL, CRect(0, 0, 100, 100), NULL, WS_POPUP);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTestFrame frame;
        if (c.bChild) {
            ASSERT_NE(frame.Create(parent, CRect(0, 0, 50, 50), NULL, WS_CHILD), (HWND)NULL);
        } else {
            ASSERT_NE(frame.Create(NULL, CRect(0, 0, 50, 50)), (HWND)NULL);
        }
        frame.DestroyWindow();
        MSG msg;
        // Removing the message matters as much as finding it: a WM_QUIT left over from the
        // top-level case would make the child case fail.
        BOOL bQuit = ::PeekMessage(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE);
        EXPECT_EQ(bQuit != FALSE, c.bQuit);
        if (bQuit) {
            EXPECT_EQ(msg.wParam, 1u);
        }
    }
    parent.DestroyWindow();
}

TEST_F(FrameTest, FrameAsMessageFilterOfARunningLoopHandlesAcceleratorsAndItsDestructionEndsTheLoop)
{
    ASSERT_NE(m_frame.CreateEx(NULL, CRect(10, 10, 410, 310)), (HWND)NULL);
    CMessageLoop loop;
    loop.AddMessageFilter(&m_frame);
    ::PostMessage(m_frame.m_client, WM_KEYDOWN, 'G', 0x00220001);   // without Ctrl: no accelerator
    ::PostMessage(m_frame.m_client, WM_KEYDOWN, VK_F5, 0x003F0001);
    ::PostMessage(m_frame, WM_CLOSE, 0, 0);
    // Run returns the exit code carried by WM_QUIT, the same 1 that the previous test reads from
    // wParam.
    EXPECT_EQ(loop.Run(), 1);
    EXPECT_EQ(m_frame.m_log, (std::vector<std::string>{ "command 7101/1" }));
    EXPECT_EQ(m_frame.m_hWnd, (HWND)NULL);
}

// The search by command also covers submenus. The id must exist there: for a missing item the API
// returns (UINT)-1, in which every flag reads as set.
UINT MenuStateOf(HMENU hMenu, UINT nID)
{
    return ::GetMenuState(hMenu, nID, MF_BYCOMMAND);
}

// Returns at most 63 characters, with the & of the mnemonic kept, and an empty string if the item
// is not found.
std::wstring MenuTextOf(HMENU hMenu, UINT nID)
{
    WCHAR sz[64] = L"";
    ::GetMenuString(hMenu, nID, sz, 64, MF_BYCOMMAND);
    return sz;
}

TEST_F(FrameTest, UpdateUiStateIsAppliedToEachPopupAsItOpens)
{
    ASSERT_NE(m_frame.CreateEx(NULL, CRect(10, 10, 410, 310)), (HWND)NULL);
    HMENU hPopup = ::GetSubMenu(m_frame.GetMenu(), 0);
    HMENU hNested = ::GetSubMenu(hPopup, 4);
    ASSERT_NE(hNested, (HMENU)NULL);

    // These calls only record the state in the table; TRUE means that the id was found there.
    EXPECT_TRUE(m_frame.UIEnable(ID_WINTEST_OPEN, FALSE));
    EXPECT_TRUE(m_frame.UISetCheck(ID_WINTEST_CHECK, 1));
    EXPECT_TRUE(m_frame.UISetText(ID_WINTEST_RENAME, L"New &name"));
    EXPECT_TRUE(m_frame.UISetRadio(ID_WINTEST_RADIO, TRUE));
    EXPECT_TRUE(m_frame.UIEnable(ID_WINTEST_NESTED, FALSE));
    EXPECT_FALSE(m_frame.UIEnable(7199, FALSE)) << "a command outside the table";
    EXPECT_TRUE(m_frame.UIGetState(ID_WINTEST_OPEN) & UPDUI_DISABLED);

    // Nothing changes until the pop-up opens.
    EXPECT_FALSE(MenuStateOf(hPopup, ID_WINTEST_OPEN) & MF_GRAYED);

    // Sending the message stands in for a user opening the pop-up, which would start a modal menu
    // loop. The low word is the position in the parent menu, the high word tells whether it is the
    // window menu.
    m_frame.SendMessage(WM_INITMENUPOPUP, (WPARAM)hPopup, MAKELPARAM(0, FALSE));
    EXPECT_TRUE(MenuStateOf(hPopup, ID_WINTEST_OPEN) & MF_GRAYED);
    EXPECT_TRUE(MenuStateOf(hPopup, ID_WINTEST_CHECK) & MF_CHECKED);
    EXPECT_EQ(MenuTextOf(hPopup, ID_WINTEST_RENAME), L"New &name");
    // The radio mark is part of the item's type and the check part of its state, so both have to
    // be requested.
    MENUITEMINFO mii = { sizeof(mii), MIIM_FTYPE | MIIM_STATE };
    ASSERT_TRUE(::GetMenuItemInfo(hPopup, ID_WINTEST_RADIO, FALSE, &mii));
    EXPECT_TRUE(mii.fType & MFT_RADIOCHECK);
    EXPECT_TRUE(mii.fState & MFS_CHECKED);

    // A nested pop-up gets its own message when it opens. The 4 is its position in hPopup, as in
    // the GetSubMenu call above.
    m_frame.SendMessage(WM_INITMENUPOPUP, (WPARAM)hNested, MAKELPARAM(4, FALSE));
    EXPECT_TRUE(MenuStateOf(hNested, ID_WINTEST_NESTED) & MF_GRAYED);

    // Undoing the changes shows on the next opening.
    m_frame.UIEnable(ID_WINTEST_OPEN, TRUE);
    m_frame.UISetCheck(ID_WINTEST_CHECK, 0);
    m_frame.UISetRadio(ID_WINTEST_RADIO, FALSE);
    m_frame.SendMessage(WM_INITMENUPOPUP, (WPARAM)hPopup, MAKELPARAM(0, FALSE));
    EXPECT_FALSE(MenuStateOf(hPopup, ID_WINTEST_OPEN) & MF_GRAYED);
    EXPECT_FALSE(MenuStateOf(hPopup, ID_WINTEST_CHECK) & MF_CHECKED);
    ASSERT_TRUE(::GetMenuItemInfo(hPopup, ID_WINTEST_RADIO, FALSE, &mii));
    EXPECT_FALSE(mii.fType & MFT_RADIOCHECK);
    EXPECT_EQ(MenuTextOf(hPopup, ID_WINTEST_RENAME), L"New &name") << "the text stays set";
}

TEST_F(FrameTest, UpdateUiMenuBarElementsChangeOnUpdateMenuBar)
{
    ASSERT_NE(m_frame.CreateEx(NULL, CRect(10, 10, 410, 310)), (HWND)NULL);
    // Registers the window whose menu bar UIUpdateMenuBar is to change.
    ASSERT_TRUE(m_frame.UIAddMenuBar(m_frame));
    HMENU hMenuBar = m_frame.GetMenu();
    m_frame.UIEnable(ID_WINTEST_GO, FALSE);
    EXPECT_FALSE(MenuStateOf(hMenuBar, ID_WINTEST_GO) & MF_GRAYED);
    m_frame.UIUpdateMenuBar();
    EXPECT_TRUE(MenuStateOf(hMenuBar, ID_WINTEST_GO) & MF_GRAYED);
    // A menu-bar element is not touched by pop-ups.
    m_frame.UIEnable(ID_WINTEST_GO, TRUE);
    m_frame.SendMessage(WM_INITMENUPOPUP, (WPARAM)hMenuBar, 0);
    EXPECT_TRUE(MenuStateOf(hMenuBar, ID_WINTEST_GO) & MF_GRAYED);
    // The table already holds the item as enabled from the call before, while the menu still shows
    // it grey; forcing writes the state out even though it has not changed.
    m_frame.UIEnable(ID_WINTEST_GO, TRUE, TRUE);   // forced: at once
    EXPECT_FALSE(MenuStateOf(hMenuBar, ID_WINTEST_GO) & MF_GRAYED);
}

} // namespace
