// Owner-draw messages reaching a parent directly and a control by reflection, with the
// overridables that leave a message unhandled; commands offered to a member's message map.
#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlframe.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessagePump.h"

using namespace ATL;
using namespace WTL;

namespace {

// Real windows are created and sent messages, and the owner-draw callbacks write text lines into a
// CallLog that the tests search afterwards. In the first test a plain list box and button send
// their messages to the parent, which answers them itself; in the second the parent reflects them
// and the list answers its own. The last test shows a window passing commands, but not a
// notification, on to a member. A parent must exist before its list, because the measure message
// arrives while the list is being created.
const int kListId = 301;
const int kButtonId = 302;

// What each owner-draw call saw: kind and control id, and the item data for list items.
struct CallLog
{
    std::vector<std::string> calls;
    void Add(const char* kind, UINT id, ULONG_PTR data)
    {
        calls.push_back(std::string(kind) + " " + std::to_string(id) + " " + std::to_string(data));
    }
    bool Has(const std::string& call) const
    {
        for (const std::string& c : calls)
            if (c == call)
                return true;
        return false;
    }
    // The space is part of the comparison, so the kind must match as a whole word: for "compare"
    // the first eight characters are tested, whatever id and data follow.
    size_t CountOf(const char* kind) const
    {
        size_t n = 0;
        for (const std::string& c : calls)
            if (c.compare(0, strlen(kind) + 1, std::string(kind) + " ") == 0)
                ++n;
        return n;
    }
};

// The list box and button are drawn by their parent.
class CDrawingParent : public CWindowImpl<CDrawingParent>, public COwnerDraw<CDrawingParent>
{
public:
    DECLARE_WND_CLASS(L"CorvanaOwnerDrawParent")
    BEGIN_MSG_MAP(CDrawingParent)
        CHAIN_MSG_MAP(COwnerDraw<CDrawingParent>)
    END_MSG_MAP()

    CallLog m_log;
    bool m_bDeclineDraw = false;

    void DrawItem(LPDRAWITEMSTRUCT p)
    {
        // COwnerDraw marks the message handled before it calls here, so clearing the flag is what
        // lets the message go on to DefWindowProc. A declined draw isn't logged.
        if (m_bDeclineDraw) {
            m_bHandledOD = FALSE;
            return;
        }
        m_log.Add("draw", p->CtlID, p->CtlType == ODT_LISTBOX ? p->itemData : 0);
    }
    void MeasureItem(LPMEASUREITEMSTRUCT p)
    {
        m_log.Add("measure", p->CtlID, 0);
        p->itemHeight = 21;
    }
    int CompareItem(LPCOMPAREITEMSTRUCT p)
    {
        m_log.Add("compare", p->CtlID, 0);
        // The sign gives the sort order: 10 against 30 yields -1, so 10 goes first. Comparing
        // avoids squeezing a pointer-sized unsigned difference into an int.
        return p->itemData1 < p->itemData2 ? -1 : (p->itemData1 > p->itemData2 ? 1 : 0);
    }
    void DeleteItem(LPDELETEITEMSTRUCT p) { m_log.Add("delete", p->CtlID, p->itemData); }
};

// A list box that draws itself from the reflected messages of its parent.
class CSelfDrawnList : public CWindowImpl<CSelfDrawnList>, public COwnerDraw<CSelfDrawnList>
{
public:
    // Superclassing keeps the list box's own window procedure behind this map, so storage, sorting
    // and unhandled messages work as in a LISTBOX. The alternate map 1 of COwnerDraw takes the
    // reflected OCM_ messages instead of the WM_ ones.
    DECLARE_WND_SUPERCLASS(L"CorvanaSelfDrawnList", L"LISTBOX")
    BEGIN_MSG_MAP(CSelfDrawnList)
        CHAIN_MSG_MAP_ALT(COwnerDraw<CSelfDrawnList>, 1)
        DEFAULT_REFLECTION_HANDLER()
    END_MSG_MAP()

    CallLog m_log;

    void DrawItem(LPDRAWITEMSTRUCT p) { m_log.Add("draw", p->CtlID, p->itemData); }
    void MeasureItem(LPMEASUREITEMSTRUCT p)
    {
        m_log.Add("measure", p->CtlID, 0);
        p->itemHeight = 23;
    }
    int CompareItem(LPCOMPAREITEMSTRUCT p)
    {
        m_log.Add("compare", p->CtlID, 0);
        return p->itemData1 < p->itemData2 ? -1 : (p->itemData1 > p->itemData2 ? 1 : 0);
    }
    void DeleteItem(LPDELETEITEMSTRUCT p) { m_log.Add("delete", p->CtlID, p->itemData); }
};

// Reflection stands first in the map: a message the child handles ends there, and only one it
// leaves unhandled reaches this window's own COwnerDraw. With the two entries swapped the parent
// would answer first and the list would log nothing.
class CReflectingParent : public CWindowImpl<CReflectingParent>, public COwnerDraw<CReflectingParent>
{
public:
    DECLARE_WND_CLASS(L"CorvanaOwnerDrawReflector")
    BEGIN_MSG_MAP(CReflectingParent)
        REFLECT_NOTIFICATIONS()
        CHAIN_MSG_MAP(COwnerDraw<CReflectingParent>)
    END_MSG_MAP()

    CallLog m_log;
    void DrawItem(LPDRAWITEMSTRUCT p) { m_log.Add("draw", p->CtlID, 0); }
};

// Without LBS_HASSTRINGS the list keeps the value passed to LB_ADDSTRING as item data, and with
// LBS_SORT it has to ask through WM_COMPAREITEM where an item goes. LBS_OWNERDRAWFIXED makes it
// ask for one height for all items.
const DWORD kListStyle = WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_SORT | LBS_NOINTEGRALHEIGHT;

// The values sort to 10, 20, 30, so deleting index 0 removes 10 and leaves 20 and 30.
// RDW_UPDATENOW paints before the call returns; without it the item holding 10 could be gone
// before it was drawn.
void FillAndDelete(HWND hWndList)
{
    for (ULONG_PTR data : { 30, 10, 20 })
        ::SendMessage(hWndList, LB_ADDSTRING, 0, (LPARAM)data);
    ::RedrawWindow(hWndList, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
    ::SendMessage(hWndList, LB_DELETESTRING, 0, 0);
}

TEST(OwnerDrawTest, AParentDrawsMeasuresComparesAndDeletesItsControlsItems)
{
    CDrawingParent parent;
    ASSERT_NE(parent.Create(NULL, CRect(10, 10, 310, 310), L"owner draw", WS_OVERLAPPEDWINDOW | WS_VISIBLE),
              (HWND)NULL);
    CWindow list;
    list.Create(L"LISTBOX", parent, CRect(0, 0, 200, 200), NULL, kListStyle, 0, kListId);
    CWindow button;
    button.Create(L"BUTTON", parent, CRect(210, 0, 290, 30), L"Setting", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0,
                  kButtonId);
    FillAndDelete(list);
    ::RedrawWindow(button, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);

    EXPECT_TRUE(parent.m_log.Has("measure 301 0"));
    EXPECT_EQ((int)list.SendMessage(LB_GETITEMHEIGHT, 0, 0), 21);
    // The first item needs no comparison and the two after it need at least one each, which makes
    // two the lower bound.
    EXPECT_GE(parent.m_log.CountOf("compare"), 2u) << "sorted without strings: the parent orders the items";
    EXPECT_EQ((ULONG_PTR)list.SendMessage(LB_GETITEMDATA, 0, 0), 20u) << "10 was first and is deleted";
    EXPECT_EQ((ULONG_PTR)list.SendMessage(LB_GETITEMDATA, 1, 0), 30u);
    EXPECT_TRUE(parent.m_log.Has("draw 301 10"));
    EXPECT_TRUE(parent.m_log.Has("delete 301 10"));
    EXPECT_TRUE(parent.m_log.Has("draw 302 0"));

    // A declined draw is left to the default processing: the result no longer says handled.
    parent.m_bDeclineDraw = true;
    // WM_DRAWITEM is sent by hand because a repaint would not show its result. Both sends use the
    // same structure, so only m_bDeclineDraw separates the 0 of DefWindowProc from the TRUE of
    // COwnerDraw.
    DRAWITEMSTRUCT dis = {};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = kButtonId;
    dis.hwndItem = button;
    dis.hDC = ::GetDC(button);
    LRESULT lDeclined = parent.SendMessage(WM_DRAWITEM, kButtonId, (LPARAM)&dis);
    parent.m_bDeclineDraw = false;
    LRESULT lDrawn = parent.SendMessage(WM_DRAWITEM, kButtonId, (LPARAM)&dis);
    ::ReleaseDC(button, dis.hDC);
    EXPECT_EQ(lDeclined, 0);
    EXPECT_EQ(lDrawn, TRUE);
    parent.DestroyWindow();
}

TEST(OwnerDrawTest, ReflectedMessagesReachTheControlAndNotItsParent)
{
    CReflectingParent parent;
    ASSERT_NE(parent.Create(NULL, CRect(10, 10, 310, 310), L"reflected", WS_OVERLAPPEDWINDOW | WS_VISIBLE),
              (HWND)NULL);
    CSelfDrawnList list;
    ASSERT_NE(list.Create(parent, CRect(0, 0, 200, 200), NULL, kListStyle, 0, kListId), (HWND)NULL);
    FillAndDelete(list);

    EXPECT_TRUE(list.m_log.Has("measure 301 0"));
    EXPECT_EQ((int)list.SendMessage(LB_GETITEMHEIGHT, 0, 0), 23);
    EXPECT_GE(list.m_log.CountOf("compare"), 2u);
    EXPECT_EQ((ULONG_PTR)list.SendMessage(LB_GETITEMDATA, 0, 0), 20u);
    EXPECT_TRUE(list.m_log.Has("draw 301 10"));
    EXPECT_TRUE(list.m_log.Has("delete 301 10"));
    EXPECT_TRUE(parent.m_log.calls.empty()) << "the parent's own owner-draw map never saw them";
    parent.DestroyWindow();
}

// A tool-bar-like member that handles its own buttons' commands.
class CCommandMember
{
public:
    BEGIN_MSG_MAP(CCommandMember)
        COMMAND_ID_HANDLER(500, OnButton)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    END_MSG_MAP()
    std::vector<std::string> m_log;
    LRESULT OnButton(WORD, WORD wID, HWND, BOOL&)
    {
        m_log.push_back("command " + std::to_string(wID));
        return 0;
    }
    LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_log.push_back("notify");
        return 0;
    }
};

// Command 501 is handled here and ends here; 500 finds no entry and goes on to the member.
// CHAIN_COMMANDS_MEMBER tests for WM_COMMAND before it calls the member's map, so a WM_NOTIFY with
// the same id 500 ends in the default processing.
class CCommandOwner : public CWindowImpl<CCommandOwner>
{
public:
    DECLARE_WND_CLASS(L"CorvanaCommandOwner")
    BEGIN_MSG_MAP(CCommandOwner)
        COMMAND_ID_HANDLER(501, OnOwn)
        CHAIN_COMMANDS_MEMBER(m_member)
    END_MSG_MAP()
    CCommandMember m_member;
    int m_own = 0;
    LRESULT OnOwn(WORD, WORD, HWND, BOOL&)
    {
        ++m_own;
        return 0;
    }
};

TEST(OwnerDrawTest, OnlyCommandsAreOfferedToTheChainedMember)
{
    CCommandOwner owner;
    ASSERT_NE(owner.Create(NULL, CRect(0, 0, 100, 100), L"commands", WS_POPUP), (HWND)NULL);
    owner.SendMessage(WM_COMMAND, MAKEWPARAM(500, 0), 0);
    owner.SendMessage(WM_COMMAND, MAKEWPARAM(501, 0), 0);
    NMHDR nmh = { owner, 500, NM_CLICK };
    owner.SendMessage(WM_NOTIFY, 500, (LPARAM)&nmh);
    EXPECT_EQ(owner.m_member.m_log, std::vector<std::string>{ "command 500" });
    EXPECT_EQ(owner.m_own, 1);
    owner.DestroyWindow();
}

} // namespace
