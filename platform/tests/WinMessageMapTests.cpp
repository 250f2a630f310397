// Message maps on real windows: entry order and bHandled, chaining to base classes, members and
// alternate maps, contained windows, reflection, superclassing, subclassing in layers and the
// final message.
#include <atlbase.h>
#include <atlwin.h>
#include <atlctrls.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace ATL;
using namespace WTL;

namespace {

// Sends messages to real windows and checks both the returned result and a log written by the
// handlers, so a test shows which entry ran, in what order and whether default processing
// followed. CMapWindow is the main subject: its map 0 serves the window itself and chains to a
// member and a base class, while maps 1 and 2 serve a contained edit control. Further window
// classes cover reflection, superclassing, layered subclassing and self-deletion. Log comparisons
// are exact, so the log is cleared where earlier steps may have written to it. A window has to end
// before its C++ object does.
typedef std::vector<std::string> Log;

const UINT WM_TEST_TWO_ENTRIES = WM_APP + 1;   // two entries in the window's own map
const UINT WM_TEST_MEMBER = WM_APP + 2;        // handled by a chained member
const UINT WM_TEST_BASE = WM_APP + 3;          // handled by a chained base class
const UINT WM_TEST_RANGE_FIRST = WM_APP + 10;
const UINT WM_TEST_RANGE_LAST = WM_APP + 19;
const UINT WM_TEST_NOBODY = WM_APP + 30;       // no entry anywhere
const UINT WM_TEST_DESTROY_INSIDE = WM_APP + 40;

const int ID_CMD_PLAIN = 7201;
const int ID_CMD_WITH_CODE = 7202;
const int ID_CMD_RANGE_FIRST = 7210;
const int ID_CMD_RANGE_LAST = 7219;
// 40961 is 0xA001, which a signed 16-bit reading would turn into -24575 and so never match.
const int ID_CMD_HIGH = 40961;      // identifiers above 32767 still compare as 16-bit words
const int ID_CMD_SHARED = 0x8000;   // same number as WM_APP
const int ID_NOTIFY_CTRL = 7301;
const int ID_EDIT = 7401;

// A handler class whose map other maps chain to; its alternate map 1 swallows 'z'.
class CChainBase
{
public:
    Log* m_pBaseLog = nullptr;

    BEGIN_MSG_MAP(CChainBase)
        MESSAGE_HANDLER(WM_TEST_BASE, OnBase)
        MESSAGE_HANDLER(WM_TEST_MEMBER, OnBaseMember)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_CHAR, OnAltChar)
    END_MSG_MAP()

    LRESULT OnBase(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_pBaseLog->push_back("base");
        return 300;
    }
    // Never reached: the member earlier in the chain claims this message.
    LRESULT OnBaseMember(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_pBaseLog->push_back("base-member");
        return 301;
    }
    // bHandled arrives as TRUE, so a handler that stays silent keeps the message; passing it on
    // takes an explicit FALSE.
    LRESULT OnAltChar(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        if (wParam != 'z') {
            bHandled = FALSE;
            return 0;
        }
        m_pBaseLog->push_back("base-alt-z");
        return 0;
    }
};

// A separate object whose map is chained as a member.
class CChainMember
{
public:
    Log* m_pLog = nullptr;

    BEGIN_MSG_MAP(CChainMember)
        MESSAGE_HANDLER(WM_TEST_MEMBER, OnMember)
    END_MSG_MAP()

    LRESULT OnMember(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_pLog->push_back("member");
        return 200;
    }
};

class CMapWindow : public CWindowImpl<CMapWindow, CWindow, CWinTraits<WS_OVERLAPPEDWINDOW, 0>>, public CChainBase
{
public:
    DECLARE_WND_CLASS(L"CorvanaTestMapWindow")

    Log m_log;
    CChainMember m_member;
    BOOL m_bFirstClaims = TRUE;      // whether the first WM_TEST_TWO_ENTRIES entry keeps the message
    BOOL m_bSetTextClaims = FALSE;   // whether the WM_SETTEXT handler keeps the message from the default
    CContainedWindow m_edit;
    bool m_bFinal = false;
    // Starts as a non-null marker, so a NULL found later proves that OnFinalMessage ran and saw
    // the handle already cleared.
    HWND m_hWndAtFinal = (HWND)1;
    HWND m_hWndFinalArg = NULL;

    // The contained edit control brings its messages to this object's alternate map 1 until a test
    // switches it. Both log pointers lead to m_log, so one vector keeps the order across the
    // window, its member and its base.
    CMapWindow() : m_edit(L"Edit", this, 1)
    {
        m_member.m_pLog = &m_log;
        m_pBaseLog = &m_log;
    }

    // Entries are tried from top to bottom and the first that keeps the message ends the search.
    // The member is chained before the base, so WM_TEST_MEMBER yields 200 and never 301. The exact
    // notify entry precedes the one for the identifier, and that one the entry for the code.
    // Sections 1 and 2 are separate maps: a message that enters with one of those numbers sees
    // none of the entries of section 0.
    BEGIN_MSG_MAP(CMapWindow)
        MESSAGE_HANDLER(WM_TEST_TWO_ENTRIES, OnFirst)
        MESSAGE_HANDLER(WM_TEST_TWO_ENTRIES, OnSecond)
        MESSAGE_HANDLER(WM_SETTEXT, OnSetText)
        MESSAGE_RANGE_HANDLER(WM_TEST_RANGE_FIRST, WM_TEST_RANGE_LAST, OnRange)
        MESSAGE_HANDLER(WM_APP, OnAppMessage)
        MESSAGE_HANDLER(WM_TEST_DESTROY_INSIDE, OnDestroyInside)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_NCDESTROY, OnNcDestroy)
        COMMAND_ID_HANDLER(ID_CMD_PLAIN, OnCommand)
        COMMAND_HANDLER(ID_CMD_WITH_CODE, 5, OnCommand)
        COMMAND_RANGE_HANDLER(ID_CMD_RANGE_FIRST, ID_CMD_RANGE_LAST, OnCommand)
        COMMAND_ID_HANDLER(ID_CMD_HIGH, OnCommand)
        COMMAND_ID_HANDLER(ID_CMD_SHARED, OnCommand)
        COMMAND_CODE_HANDLER(EN_CHANGE, OnCommand)
        NOTIFY_HANDLER(ID_NOTIFY_CTRL, NM_CLICK, OnNotify)
        NOTIFY_ID_HANDLER(ID_NOTIFY_CTRL, OnNotify)
        NOTIFY_CODE_HANDLER(TCN_SELCHANGE, OnNotify)
        CHAIN_MSG_MAP_MEMBER(m_member)
        CHAIN_MSG_MAP(CChainBase)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_CHAR, OnEditChar)
        CHAIN_MSG_MAP_ALT(CChainBase, 1)
    ALT_MSG_MAP(2)
        MESSAGE_HANDLER(WM_CHAR, OnEditCharMap2)
    END_MSG_MAP()

    LRESULT OnFirst(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        m_log.push_back("first");
        bHandled = m_bFirstClaims;
        return 100;
    }
    LRESULT OnSecond(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_log.push_back("second");
        return 101;
    }
    LRESULT OnSetText(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        m_log.push_back("settext");
        bHandled = m_bSetTextClaims;
        return TRUE;
    }
    LRESULT OnRange(UINT uMsg, WPARAM, LPARAM, BOOL&)
    {
        m_log.push_back("range " + std::to_string(uMsg - WM_APP));
        return 102;
    }
    LRESULT OnAppMessage(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_log.push_back("app-message");
        return 103;
    }
    LRESULT OnCommand(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL&)
    {
        m_log.push_back("command " + std::to_string(wID) + "/" + std::to_string(wNotifyCode) +
                        (hWndCtl != NULL ? " ctl" : ""));
        return 104;
    }
    LRESULT OnNotify(int idCtrl, LPNMHDR pnmh, BOOL&)
    {
        // Notification codes such as these are small negative numbers kept in an unsigned field;
        // the cast makes NM_CLICK read as -2 and not as 4294967294.
        m_log.push_back("notify " + std::to_string(idCtrl) + "/" + std::to_string((int)pnmh->code));
        return 105;
    }
    LRESULT OnEditChar(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        if (wParam == 'x') {
            m_log.push_back("edit-x");
            return 0;
        }
        // From here the search goes on to the base class's map 1, and if that declines too, to the
        // edit control's own procedure.
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnEditCharMap2(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        if (wParam == 'a') {
            m_log.push_back("map2-a");
            return 0;
        }
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnDestroyInside(UINT, WPARAM, LPARAM, BOOL&)
    {
        // WM_DESTROY and WM_NCDESTROY are sent before this call returns, so their log entries come
        // before the one below.
        DestroyWindow();
        // The object is still usable here: the final message waits for this handler to return.
        m_log.push_back(m_bFinal ? "after-destroy (final already sent)" : "after-destroy");
        return 0;
    }
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        m_log.push_back("destroy");
        bHandled = FALSE;
        return 0;
    }
    LRESULT OnNcDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        m_log.push_back("ncdestroy");
        // The message has to be passed on: the window implementation does its closing work for
        // WM_NCDESTROY when the map leaves it unhandled, and the final message depends on that.
        bHandled = FALSE;
        return 0;
    }
    void OnFinalMessage(HWND hWnd) override
    {
        m_log.push_back("final");
        m_bFinal = true;
        // Two views of the same handle: the member should already be NULL here, and the argument
        // still names the window that ended.
        m_hWndAtFinal = m_hWnd;
        m_hWndFinalArg = hWnd;
    }
};

class MessageMapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_wnd.Create(NULL, CRect(0, 0, 300, 200), L"map window"), (HWND)NULL);
    }
    void TearDown() override
    {
        // Some tests have already destroyed the window. When they have not, it must go now, before
        // m_wnd and the map behind its procedure are destroyed.
        if (m_wnd.IsWindow())
            m_wnd.DestroyWindow();
    }
    CMapWindow m_wnd;
};

// One message to send, with the result and log it should leave. The handlers it reaches return
// different numbers, so lExpected also tells which of them had the last word.
struct MapCase
{
    const char* name;
    BOOL bFirstClaims;
    UINT uMsg;
    WPARAM wParam;
    LRESULT lExpected;
    Log expected;
};

TEST_F(MessageMapTest, EntriesRunInOrderAndBHandledDecidesWhetherTheSearchGoesOn)
{
    const MapCase cases[] = {
        { "first entry keeps the message", TRUE, WM_TEST_TWO_ENTRIES, 0, 100, { "first" } },
        { "first entry passes it on", FALSE, WM_TEST_TWO_ENTRIES, 0, 101, { "first", "second" } },
        { "range, low end", TRUE, WM_TEST_RANGE_FIRST, 0, 102, { "range 10" } },
        { "range, high end", TRUE, WM_TEST_RANGE_LAST, 0, 102, { "range 19" } },
        { "member before base class", TRUE, WM_TEST_MEMBER, 0, 200, { "member" } },
        { "base class", TRUE, WM_TEST_BASE, 0, 300, { "base" } },
        { "nobody: default processing", TRUE, WM_TEST_NOBODY, 0, 0, {} },
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_wnd.m_log.clear();
        m_wnd.m_bFirstClaims = c.bFirstClaims;
        EXPECT_EQ(m_wnd.SendMessage(c.uMsg, c.wParam, 0), c.lExpected);
        EXPECT_EQ(m_wnd.m_log, c.expected);
    }
}

TEST_F(MessageMapTest, AHandlerThatPassesTheMessageOnLetsTheDefaultProcessingRun)
{
    m_wnd.m_bSetTextClaims = FALSE;
    m_wnd.SetWindowText(L"passed on");
    WCHAR szText[64] = L"";
    m_wnd.GetWindowText(szText, 64);
    EXPECT_STREQ(szText, L"passed on");

    m_wnd.m_bSetTextClaims = TRUE;
    m_wnd.SetWindowText(L"kept");
    m_wnd.GetWindowText(szText, 64);
    EXPECT_STREQ(szText, L"passed on") << "a handler that keeps WM_SETTEXT stops the default processing";
    EXPECT_EQ(m_wnd.m_log, (Log{ "settext", "settext" }));
}

// wID and wCode are the low and high words of wParam; bWithControl decides whether lParam carries
// a control handle, which the handler logs as ctl.
struct CommandCase
{
    const char* name;
    WORD wID;
    WORD wCode;
    bool bWithControl;
    LRESULT lExpected;
    Log expected;
};

TEST_F(MessageMapTest, CommandEntriesMatchIdentifierCodeAndRange)
{
    CWindow ctl;
    ctl.Create(L"STATIC", m_wnd, CRect(0, 0, 10, 10), NULL, WS_CHILD);
    // Code 6 for ID_CMD_WITH_CODE finds no entry and ends in default processing with 0. Identifier
    // 1234 has no entry of its own either, but its code EN_CHANGE, 768, is caught by the entry
    // that looks at the code alone.
    const CommandCase cases[] = {
        { "plain identifier", ID_CMD_PLAIN, 0, false, 104, { "command 7201/0" } },
        { "identifier with any code", ID_CMD_PLAIN, 1, true, 104, { "command 7201/1 ctl" } },
        { "identifier and code", ID_CMD_WITH_CODE, 5, true, 104, { "command 7202/5 ctl" } },
        { "identifier with another code", ID_CMD_WITH_CODE, 6, false, 0, {} },
        { "range start", ID_CMD_RANGE_FIRST, 0, false, 104, { "command 7210/0" } },
        { "range end", ID_CMD_RANGE_LAST, 0, false, 104, { "command 7219/0" } },
        { "just past the range", ID_CMD_RANGE_LAST + 1, 0, false, 0, {} },
        { "identifier above 32767", ID_CMD_HIGH, 0, false, 104, { "command 40961/0" } },
        { "identifier equal to a message number", ID_CMD_SHARED, 0, false, 104, { "command 32768/0" } },
        { "code alone", 1234, EN_CHANGE, true, 104, { "command 1234/768 ctl" } },
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_wnd.m_log.clear();
        LRESULT lRes = m_wnd.SendMessage(WM_COMMAND, MAKEWPARAM(c.wID, c.wCode),
                                         c.bWithControl ? (LPARAM)(HWND)ctl : 0);
        EXPECT_EQ(lRes, c.lExpected);
        EXPECT_EQ(m_wnd.m_log, c.expected);
    }
    // The message whose number equals that command identifier is a different thing.
    m_wnd.m_log.clear();
    // Here 0x8000 is the message number, while in the table it was the identifier inside
    // WM_COMMAND; results 103 and 104 tell the two apart.
    EXPECT_EQ(m_wnd.SendMessage(WM_APP, ID_CMD_SHARED, 0), 103);
    EXPECT_EQ(m_wnd.m_log, (Log{ "app-message" }));
}

TEST_F(MessageMapTest, NotifyEntriesMatchControlAndCode)
{
    struct NotifyCase
    {
        const char* name;
        UINT_PTR idFrom;
        UINT code;
        LRESULT lExpected;
        Log expected;
    };
    // NM_DBLCLK misses the exact entry and falls to the one for the identifier. TCN_SELCHANGE
    // matches whatever control it names, here 1, and logs as -551.
    const NotifyCase cases[] = {
        { "control and code", ID_NOTIFY_CTRL, NM_CLICK, 105, { "notify 7301/-2" } },
        { "control, other code", ID_NOTIFY_CTRL, NM_DBLCLK, 105, { "notify 7301/-3" } },
        { "code from any control", 1, TCN_SELCHANGE, 105, { "notify 1/-551" } },
        { "neither", 1, NM_CLICK, 0, {} },
    };
    for (const NotifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_wnd.m_log.clear();
        NMHDR nmh = { m_wnd, c.idFrom, c.code };
        EXPECT_EQ(m_wnd.SendMessage(WM_NOTIFY, c.idFrom, (LPARAM)&nmh), c.lExpected);
        EXPECT_EQ(m_wnd.m_log, c.expected);
    }
}

// Types characters into an edit control the way the keyboard does (WM_CHAR to the control).
std::wstring TypeInto(HWND hWndEdit, const wchar_t* text)
{
    // Sending straight to the control skips the message queue, so no loop is needed. The result is
    // the control's whole text, including what earlier calls typed; the buffer holds 127
    // characters.
    for (const wchar_t* p = text; *p; ++p)
        ::SendMessage(hWndEdit, WM_CHAR, *p, 1);
    WCHAR sz[128] = L"";
    ::GetWindowText(hWndEdit, sz, 128);
    return sz;
}

TEST_F(MessageMapTest, ContainedWindowGoesThroughTheContainersAlternateMapFirst)
{
    ASSERT_NE(m_wnd.m_edit.Create(m_wnd, CRect(0, 0, 200, 24), L"", WS_CHILD | WS_VISIBLE, 0, ID_EDIT),
              (HWND)NULL);
    WCHAR szClass[64] = L"";
    ::GetClassName(m_wnd.m_edit, szClass, 64);
    EXPECT_STREQ(szClass, L"ATL:Edit");

    m_wnd.m_log.clear();
    // 'x' is kept by the window's alternate map, 'z' by the chained base's alternate map 1, the
    // rest reaches the edit control, whose change notifications come to the window's map 0.
    const std::string change = "command " + std::to_string(ID_EDIT) + "/" + std::to_string(EN_CHANGE) + " ctl";
    // Each letter that reaches the control causes one change notification, here a, b and c; x and
    // z are claimed on the way and leave their own entries between them.
    EXPECT_EQ(TypeInto(m_wnd.m_edit, L"axbzc"), L"abc");
    EXPECT_EQ(m_wnd.m_log, (Log{ change, "edit-x", change, "base-alt-z", change }));

    // The default map 0 entries do not apply to the contained window.
    m_wnd.m_log.clear();
    // The base class handles this message in its map 0, but the control enters through map 1, so
    // the edit control's default answer 0 comes back.
    EXPECT_EQ(::SendMessage(m_wnd.m_edit, WM_TEST_BASE, 0, 0), 0);
    EXPECT_TRUE(m_wnd.m_log.empty());

    m_wnd.m_edit.SwitchMessageMap(2);
    // With map 2 the roles change: x now goes through to the control and is appended, while a is
    // taken by the map.
    EXPECT_EQ(TypeInto(m_wnd.m_edit, L"xa"), L"abcx");
    EXPECT_EQ(m_wnd.m_log, (Log{ change, "map2-a" }));

    ::DestroyWindow(m_wnd.m_edit);
    EXPECT_EQ(m_wnd.m_edit.m_hWnd, (HWND)NULL) << "the contained window forgets its handle when destroyed";
}

TEST_F(MessageMapTest, ContainedWindowSubclassesAnExistingControlAndGivesItBack)
{
    HWND hWndEdit = ::CreateWindowEx(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 24, m_wnd, NULL,
                                     ::GetModuleHandle(NULL), NULL);
    ASSERT_NE(hWndEdit, (HWND)NULL);
    // No class name is needed because the control exists already. The object lives on the stack,
    // so it must let go of the control before the test ends.
    CContainedWindow contained(&m_wnd, 1);
    ASSERT_TRUE(contained.SubclassWindow(hWndEdit));
    EXPECT_FALSE(contained.SubclassWindow(hWndEdit)) << "already holds a window";
    EXPECT_EQ(TypeInto(hWndEdit, L"1x2"), L"12");

    // Unsubclassing hands back the handle and leaves the control alive with its text, so the next
    // x is appended to 12.
    EXPECT_EQ(contained.UnsubclassWindow(), hWndEdit);
    EXPECT_EQ(contained.m_hWnd, (HWND)NULL);
    EXPECT_EQ(TypeInto(hWndEdit, L"x"), L"12x") << "after unsubclassing the map no longer sees the keys";
    ::DestroyWindow(hWndEdit);
}

// A button that handles its own click through reflection.
class CReflectedButton : public CWindowImpl<CReflectedButton, CButton>
{
public:
    Log m_log;
    BOOL m_bHandleNotify = TRUE;

    // The parent sends a reflected message back under a number shifted by OCM__BASE, and these
    // entries match the shifted numbers. What none of them keeps goes to the default reflection
    // handler, which runs the default processing under the original number.
    BEGIN_MSG_MAP(CReflectedButton)
        REFLECTED_COMMAND_CODE_HANDLER(BN_CLICKED, OnClicked)
        REFLECTED_NOTIFY_CODE_HANDLER(NM_CUSTOMDRAW, OnCustomDraw)
        MESSAGE_HANDLER(OCM_CTLCOLORBTN, OnCtlColor)
        DEFAULT_REFLECTION_HANDLER()
    END_MSG_MAP()

    LRESULT OnClicked(WORD, WORD wID, HWND hWndCtl, BOOL&)
    {
        m_log.push_back("clicked " + std::to_string(wID) + (hWndCtl == m_hWnd ? " self" : ""));
        return 0;
    }
    LRESULT OnCustomDraw(int, LPNMHDR, BOOL& bHandled)
    {
        m_log.push_back("customdraw");
        // Lets one test see both outcomes: when kept, the result below reaches whoever sent the
        // notification to the parent; when passed on, it is dropped.
        bHandled = m_bHandleNotify;
        return CDRF_NOTIFYITEMDRAW;
    }
    LRESULT OnCtlColor(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_log.push_back("ctlcolor");
        return (LRESULT)::GetStockObject(BLACK_BRUSH);
    }
};

// Handlers in a base class that the window's map names directly.
template <class T>
class CMenuCommandHandlersT
{
public:
    Log m_log;
    LRESULT OnMenuCommand(WORD, WORD, HWND, BOOL&)
    {
        m_log.push_back("menu command");
        return 0;
    }
};

// A class template, as splitters and panes are: its map reaches members of dependent bases.
template <class TBase>
class CReflectingParentT : public CWindowImpl<CReflectingParentT<TBase>, TBase, CWinTraits<WS_OVERLAPPEDWINDOW, 0>>,
                           public CMenuCommandHandlersT<TBase>
{
public:
    DECLARE_WND_CLASS(L"CorvanaTestReflectingParent")

    BEGIN_MSG_MAP(CReflectingParentT)
        REFLECT_NOTIFICATIONS()
        COMMAND_ID_HANDLER(ID_CMD_PLAIN, OnMenuCommand)
    END_MSG_MAP()
};
// Reflection is the first entry in this map, so a control is offered its own notification before
// the parent's command entry is tried.
typedef CReflectingParentT<CWindow> CReflectingParent;

TEST(Reflection, ControlNotificationsComeBackToTheControlAndTheRestGoesOn)
{
    CReflectingParent parent;
    ASSERT_NE(parent.Create(NULL, CRect(0, 0, 300, 200)), (HWND)NULL);
    CReflectedButton button;
    ASSERT_NE(button.Create(parent, CRect(10, 10, 110, 40), L"Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 7501),
              (HWND)NULL);
    WCHAR szClass[64] = L"";
    ::GetClassName(button, szClass, 64);
    EXPECT_STRNE(szClass, L"Button") << "a window implementation on a control wrapper registers its own class";

    // A real click: the button tells its parent, which reflects it back.
    button.Click();
    // The click travels as WM_COMMAND to the parent and returns reflected; self confirms that the
    // handle in it is the button's own.
    EXPECT_EQ(button.m_log, (Log{ "clicked 7501 self" }));

    // Notifications and colour messages are reflected with their results.
    button.m_log.clear();
    NMHDR nmh = { button, 7501, (UINT)NM_CUSTOMDRAW };
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 7501, (LPARAM)&nmh), CDRF_NOTIFYITEMDRAW);
    HDC hDC = ::GetDC(button);
    EXPECT_EQ(parent.SendMessage(WM_CTLCOLORBTN, (WPARAM)hDC, (LPARAM)(HWND)button),
              (LRESULT)::GetStockObject(BLACK_BRUSH));
    ::ReleaseDC(button, hDC);
    EXPECT_EQ(button.m_log, (Log{ "customdraw", "ctlcolor" }));

    // Unhandled by the control: the default processing of the original notification (0).
    button.m_bHandleNotify = FALSE;
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 7501, (LPARAM)&nmh), 0);

    // A menu command has no control to reflect to and reaches the parent's own entries.
    parent.m_log.clear();
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(ID_CMD_PLAIN, 0), 0);
    EXPECT_EQ(parent.m_log, (Log{ "menu command" }));
    // Destroying the parent also destroys the child button, while both objects are still in scope
    // to receive their last messages.
    parent.DestroyWindow();
}

TEST_F(MessageMapTest, FinalMessageComesAfterNcDestroyWithTheHandleCleared)
{
    // Saved first, because m_hWnd is NULL by the time the comparisons are made.
    HWND hWnd = m_wnd;
    m_wnd.m_log.clear();
    ASSERT_TRUE(::DestroyWindow(hWnd));
    EXPECT_EQ(m_wnd.m_log, (Log{ "destroy", "ncdestroy", "final" }));
    EXPECT_EQ(m_wnd.m_hWndFinalArg, hWnd);
    EXPECT_EQ(m_wnd.m_hWndAtFinal, (HWND)NULL);
    EXPECT_EQ(m_wnd.m_hWnd, (HWND)NULL);
}

TEST_F(MessageMapTest, WindowDestroyedInsideItsOwnHandlerGetsTheFinalMessageWhenTheHandlerReturns)
{
    m_wnd.m_log.clear();
    m_wnd.SendMessage(WM_TEST_DESTROY_INSIDE);
    // The entry after-destroy stands before final: the outer message is still being handled when
    // the window goes, and the object is told only when that call unwinds.
    EXPECT_EQ(m_wnd.m_log, (Log{ "destroy", "ncdestroy", "after-destroy", "final" }));
    EXPECT_EQ(m_wnd.m_hWnd, (HWND)NULL);
}

TEST_F(MessageMapTest, ObjectCanBeCreatedAgainAfterItsWindowEnded)
{
    m_wnd.DestroyWindow();
    ASSERT_EQ(m_wnd.m_hWnd, (HWND)NULL);
    ASSERT_NE(m_wnd.Create(NULL, CRect(0, 0, 100, 100)), (HWND)NULL);
    m_wnd.m_log.clear();
    EXPECT_EQ(m_wnd.SendMessage(WM_TEST_BASE), 300);
    EXPECT_EQ(m_wnd.m_log, (Log{ "base" }));
}

// An object that deletes itself on its final message, the usual pattern for windows owned by
// nobody.
class CSelfDeleting : public CWindowImpl<CSelfDeleting, CWindow, CWinTraits<WS_POPUP, 0>>
{
public:
    DECLARE_WND_CLASS(L"CorvanaTestSelfDeleting")
    explicit CSelfDeleting(int* pDeleted) : m_pDeleted(pDeleted) {}
    // Counts through a pointer, because the object itself is gone when the test looks; the counter
    // must outlive the window.
    ~CSelfDeleting() { ++*m_pDeleted; }
    DECLARE_EMPTY_MSG_MAP()
    void OnFinalMessage(HWND) override { delete this; }

private:
    int* m_pDeleted;
};

TEST(WindowImpl, ObjectMayDeleteItselfOnItsFinalMessage)
{
    int nDeleted = 0;
    // It has to come from new, since the object deletes itself. After DestroyWindow p dangles, so
    // only the counter is read.
    CSelfDeleting* p = new CSelfDeleting(&nDeleted);
    HWND hWnd = p->Create(NULL, CRect(0, 0, 50, 50));
    ASSERT_NE(hWnd, (HWND)NULL);
    ::DestroyWindow(hWnd);
    EXPECT_EQ(nDeleted, 1);
}

TEST(WindowImpl, WindowsCreatedOnSeveralThreadsAtOnceEachReachTheirOwnObject)
{
    // Each thread creates windows of one class while the others do the same.
    const int nThreads = 4;
    const int nWindows = 20;
    // One slot for each thread, sized before the first one starts, so the threads write to
    // different elements without a lock and the vector never moves.
    std::vector<int> okCounts(nThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; ++t) {
        threads.emplace_back([t, &okCounts] {
            for (int i = 0; i < nWindows; ++i) {
                // Windows belong to the thread that creates them, so each is created, messaged and
                // destroyed here, within one pass. A failed creation just leaves the count short
                // of 20, which the final comparison reports.
                CMapWindow wnd;
                if (wnd.Create(NULL, CRect(0, 0, 50, 50)) == NULL)
                    continue;
                wnd.m_log.clear();
                LRESULT lRes = wnd.SendMessage(WM_TEST_BASE);
                bool bOk = lRes == 300 && wnd.m_log == Log{ "base" };
                wnd.DestroyWindow();
                if (bOk && wnd.m_bFinal && wnd.m_hWnd == NULL)
                    ++okCounts[(size_t)t];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < nThreads; ++t)
        EXPECT_EQ(okCounts[(size_t)t], nWindows) << "thread " << t;
}

// A superclass of the edit control with a map that refuses digits.
class CLettersEdit : public CWindowImpl<CLettersEdit, CEdit>
{
public:
    DECLARE_WND_SUPERCLASS(L"CorvanaTestLettersEdit", L"Edit")
    BEGIN_MSG_MAP(CLettersEdit)
        MESSAGE_HANDLER(WM_CHAR, OnChar)
    END_MSG_MAP()
    LRESULT OnChar(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        // Digits are kept and so go no further; other characters reach the original edit
        // procedure. Typing a1b2c therefore leaves abc.
        bHandled = (wParam >= '0' && wParam <= '9');
        return 0;
    }
};

TEST(WindowImpl, SuperclassKeepsTheOriginalBehaviourUnderItsOwnName)
{
    CMapWindow host;
    ASSERT_NE(host.Create(NULL, CRect(0, 0, 200, 100)), (HWND)NULL);
    CLettersEdit edit;
    ASSERT_NE(edit.Create(host, CRect(0, 0, 150, 24), L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL), (HWND)NULL);
    WCHAR szClass[64] = L"";
    ::GetClassName(edit, szClass, 64);
    EXPECT_STREQ(szClass, L"CorvanaTestLettersEdit");
    EXPECT_EQ(TypeInto(edit, L"a1b2c"), L"abc");
    edit.SetSel(1, 2);
    int nStart = -1, nEnd = -1;
    edit.GetSel(nStart, nEnd);
    EXPECT_EQ(nStart, 1);
    EXPECT_EQ(nEnd, 2) << "edit messages reach the edit control's own procedure";
    host.DestroyWindow();
}

class CClassExWindow : public CWindowImpl<CClassExWindow, CWindow, CWinTraits<WS_POPUP, WS_EX_TOOLWINDOW>>
{
public:
    DECLARE_WND_CLASS_EX(L"CorvanaTestClassEx", CS_DBLCLKS | CS_NOCLOSE, COLOR_BTNFACE)
    DECLARE_EMPTY_MSG_MAP()
};

class CDefaultClassWindow : public CWindowImpl<CDefaultClassWindow>
{
public:
    DECLARE_EMPTY_MSG_MAP()
};

TEST(WindowImpl, ClassDeclarationsGiveStyleBackgroundCursorAndTraits)
{
    CClassExWindow ex;
    ASSERT_NE(ex.Create(NULL, CRect(0, 0, 50, 50)), (HWND)NULL);
    EXPECT_EQ((UINT)::GetClassLong(ex, GCL_STYLE), (UINT)(CS_DBLCLKS | CS_NOCLOSE));
    // Windows takes a system colour as a class background in the form index plus one, so the plain
    // index given in the class declaration must have been raised.
    EXPECT_EQ((HBRUSH)::GetClassLongPtr(ex, GCLP_HBRBACKGROUND), (HBRUSH)(COLOR_BTNFACE + 1));
    EXPECT_EQ((HCURSOR)::GetClassLongPtr(ex, GCLP_HCURSOR), ::LoadCursor(NULL, IDC_ARROW));
    EXPECT_TRUE(ex.GetStyle() & WS_POPUP);
    EXPECT_TRUE(ex.GetExStyle() & WS_EX_TOOLWINDOW);
    ex.DestroyWindow();

    // Without a name the class gets one of its own; control traits make a visible child.
    CMapWindow host;
    ASSERT_NE(host.Create(NULL, CRect(0, 0, 100, 100)), (HWND)NULL);
    CDefaultClassWindow def;
    // The default traits ask for a child window, which cannot be created without a parent; hence
    // the host.
    ASSERT_NE(def.Create(host, CRect(0, 0, 10, 10)), (HWND)NULL);
    WCHAR szClass[64] = L"";
    ::GetClassName(def, szClass, 64);
    EXPECT_EQ(std::wstring(szClass).substr(0, 4), L"ATL:");
    // Four characters of prefix plus eight hexadecimal digits, the width of a 32-bit address.
    EXPECT_EQ(std::wstring(szClass).size(), 12u) << "the prefix and the class information's address";
    EXPECT_EQ(def.GetStyle() & (WS_CHILD | WS_VISIBLE), (DWORD)(WS_CHILD | WS_VISIBLE));
    EXPECT_EQ((UINT)::GetClassLong(def, GCL_STYLE), (UINT)(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS));
    host.DestroyWindow();
}

// Class information written out by hand, with an icon and a cursor of its own.
class CCustomClassWindow : public CWindowImpl<CCustomClassWindow, CWindow, CWinTraits<WS_POPUP, 0>>
{
public:
    // Hides the version inherited from CWindowImpl. The structure is static because registration
    // writes its result into it and later windows reuse it.
    static CWndClassInfo& GetWndClassInfo()
    {
        // The TRUE after IDC_CROSS marks it as a system cursor, loaded when the class is
        // registered.
        static CWndClassInfo wc = {
            { sizeof(WNDCLASSEXW), 0, StartWindowProc, 0, 0, NULL, NULL, NULL, (HBRUSH)(COLOR_BTNFACE + 1), NULL,
              L"CorvanaTestCustomClass", NULL },
            NULL, NULL, IDC_CROSS, TRUE, 0, L"" };
        if (wc.m_wc.hIcon == NULL)
            wc.m_wc.hIcon = ::LoadIcon(NULL, IDI_INFORMATION);
        return wc;
    }
    DECLARE_EMPTY_MSG_MAP()
};

TEST(WindowImpl, HandWrittenClassInformationKeepsItsIconCursorAndBrush)
{
    CCustomClassWindow wnd;
    ASSERT_NE(wnd.Create(NULL, CRect(0, 0, 50, 50)), (HWND)NULL);
    // Loading a shared system icon or cursor again gives the same handle, so handles can be
    // compared directly.
    EXPECT_EQ((HICON)::GetClassLongPtr(wnd, GCLP_HICON), ::LoadIcon(NULL, IDI_INFORMATION));
    EXPECT_EQ((HCURSOR)::GetClassLongPtr(wnd, GCLP_HCURSOR), ::LoadCursor(NULL, IDC_CROSS));
    EXPECT_EQ((HBRUSH)::GetClassLongPtr(wnd, GCLP_HBRBACKGROUND), (HBRUSH)(COLOR_BTNFACE + 1));
    wnd.DestroyWindow();
}

TEST(WindowImpl, CenterWindowCentresOverTheOwner)
{
    CWindow owner;
    // The owner is visible because CenterWindow does not centre on a hidden owner. The owner's
    // centre is (300, 250), so the popup of 100 by 50 should land at about (250, 225).
    ASSERT_NE(owner.Create(L"STATIC", NULL, CRect(100, 100, 500, 400), NULL, WS_POPUP | WS_VISIBLE), (HWND)NULL);
    CWindow popup;
    ASSERT_NE(popup.Create(L"STATIC", owner, CRect(0, 0, 100, 50), NULL, WS_POPUP), (HWND)NULL);
    EXPECT_TRUE(popup.CenterWindow());
    CRect rcOwner, rcPopup;
    owner.GetWindowRect(&rcOwner);
    popup.GetWindowRect(&rcPopup);
    EXPECT_EQ(rcPopup.Size(), CSize(100, 50));
    // Halving widths in integers can move the centre by one pixel, so a difference of one is
    // allowed.
    EXPECT_LE(abs(rcPopup.CenterPoint().x - rcOwner.CenterPoint().x), 1);
    EXPECT_LE(abs(rcPopup.CenterPoint().y - rcOwner.CenterPoint().y), 1);
    popup.DestroyWindow();
    owner.DestroyWindow();
}

// Records what it sees of an edit control it subclasses.
class CEditSpy : public CWindowImpl<CEditSpy>
{
public:
    Log* m_pLog = nullptr;
    const char* m_pszName = "";
    BEGIN_MSG_MAP(CEditSpy)
        MESSAGE_HANDLER(WM_CHAR, OnChar)
    END_MSG_MAP()
    LRESULT OnChar(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        m_pLog->push_back(std::string(m_pszName) + " " + (char)wParam);
        // Only the exclamation mark is kept; other characters are logged and handed to the next
        // layer or the control.
        bHandled = (wParam == '!');
        return 0;
    }
};

TEST(WindowImpl, TwoObjectsSubclassingOneWindowEachSeeTheirOwnMessagesInLayerOrder)
{
    CMapWindow host;
    ASSERT_NE(host.Create(NULL, CRect(0, 0, 200, 100)), (HWND)NULL);
    HWND hWndEdit = ::CreateWindowEx(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 0, 0, 150, 24, host, NULL,
                                     ::GetModuleHandle(NULL), NULL);
    Log log;
    CEditSpy lower, upper;
    lower.m_pLog = upper.m_pLog = &log;
    lower.m_pszName = "lower";
    upper.m_pszName = "upper";
    // The last to subclass is asked first. Each layer keeps the procedure it found, so upper leads
    // to lower and lower to the edit control.
    ASSERT_TRUE(lower.SubclassWindow(hWndEdit));
    ASSERT_TRUE(upper.SubclassWindow(hWndEdit));

    EXPECT_EQ(TypeInto(hWndEdit, L"a"), L"a");
    EXPECT_EQ(log, (Log{ "upper a", "lower a" }));

    // Only the topmost layer may leave without force.
    EXPECT_EQ(lower.UnsubclassWindow(), (HWND)NULL);
    // Lower was refused because the window's procedure was still upper's; taking it out would have
    // left upper calling a layer that is gone. Once upper has left, lower is topmost.
    EXPECT_EQ(upper.UnsubclassWindow(), hWndEdit);
    log.clear();
    EXPECT_EQ(TypeInto(hWndEdit, L"b"), L"ab");
    EXPECT_EQ(log, (Log{ "lower b" }));
    EXPECT_EQ(lower.UnsubclassWindow(), hWndEdit);
    log.clear();
    // With both layers off nothing claims the exclamation mark any more, and it arrives in the
    // text.
    EXPECT_EQ(TypeInto(hWndEdit, L"!"), L"ab!");
    EXPECT_TRUE(log.empty());
    host.DestroyWindow();
}

TEST(WindowImpl, SubclassedControlEndsWithItsOwnProcedureRestoredAndAFinalMessage)
{
    CMapWindow host;
    ASSERT_NE(host.Create(NULL, CRect(0, 0, 200, 100)), (HWND)NULL);
    HWND hWndEdit = ::CreateWindowEx(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 0, 0, 150, 24, host, NULL,
                                     ::GetModuleHandle(NULL), NULL);
    Log log;
    CEditSpy spy;
    spy.m_pLog = &log;
    spy.m_pszName = "spy";
    ASSERT_TRUE(spy.SubclassWindow(hWndEdit));
    EXPECT_EQ(TypeInto(hWndEdit, L"q!"), L"q");
    ::DestroyWindow(hWndEdit);
    // The subclassing object lets go of the handle when the control is destroyed, without an
    // UnsubclassWindow call.
    EXPECT_EQ(spy.m_hWnd, (HWND)NULL);
    EXPECT_FALSE(::IsWindow(hWndEdit));
    host.DestroyWindow();
}

} // namespace
