// The private messages and the commands that share their numbers: a window's map tells them apart
// by where they arrive.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlwin.h>

#include <vector>

#include "FeedReaderMessages.h"

// Every value the other windows and the item list page rely on.
static_assert(WM_APP_SETITEMS == 0x8001 && WM_APP_REDRAWSITE == 0x8002 && WM_APP_GETKEEPMENU == 0x8004 &&
                  WM_APP_SETSTATUSTEXT == 0x8005 && WM_APP_POPUPNOTIFY == 0x8006 && WM_APP_CLOSETAB == 0x8007 &&
                  WM_APP_SITESELECTED_INFO == 0x8008 && WM_APP_SITECLEARED == 0x8009 &&
                  WM_APP_CLEARITEMS == 0x800A && WM_APP_SAVETREE == 0x800B && WM_APP_SAVEITEMS == 0x800D &&
                  WM_APP_RELOADITEMS == 0x800E && WM_APP_UPDATEFINISHED == 0x800F &&
                  WM_APP_WORKERDONE == 0x8010 && WM_APP_REFRESHVIEW == 0x8011 && WM_APP_UPDATESTARTED == 0x8012 &&
                  WM_APP_UPDATEALL == 0x8013 && WM_APP_OPENITEM == 0x8014 && WM_APP_GETLOCATIONURL == 0x8016 &&
                  WM_APP_REGISTERFEED == 0x8017 && WM_APP_PROGRESS == 0x8018 && WM_APP_SITESELECTED == 0x8019 &&
                  WM_APP_SELECTIONCLEARED == 0x801A && WM_APP_REFRESHTITLE == 0x801B &&
                  WM_APP_KEEPITEM == 0x801C && WM_APP_FEEDSTATE == 0x801D && WM_APP_KEEPITEMNEWGENRE == 0x801E &&
                  WM_APP_CHANGEPAGE == 0x801F && WM_APP_CHANGEVECSTATE == 0x8021 &&
                  WM_APP_SHOWDESCRIPTION == 0x8022 && WM_APP_SHOWSITETOPPAGE == 0x8023 &&
                  WM_APP_SWITCHTAB == 0x8024 && WM_APP_SORTITEMLIST == 0x8025,
              "private message values");
// These ids run from 113 to 178, far below WM_APP (0x8000), so none of them can equal a private
// message. The conditions are joined with &&, so a changed value stops the build with this one
// text and does not say which id moved.
static_assert(ID_UPDATE_ALL == 113 && ID_IMPORT_OPML == 114 && ID_REGISTER_SITE == 115 && ID_BROWSER_BACK == 119 &&
                  ID_BROWSER_RELOAD == 123 && ID_VIEW_IN_TAB_BROWSER == 124 && ID_EXPORT_OPML == 125 &&
                  ID_STOP_UPDATING == 126 && ID_OPTIONS == 128 && ID_CHANGE_INFO_WINDOW == 137 &&
                  ID_SUBSCRIBE_FEED == 138 && ID_SIMPLE_LIST_VIEW == 140 && ID_VIEW_IN_DEFAULT_BROWSER == 144 &&
                  ID_VIEW_IN_OTHER_BROWSER == 147 && ID_CLOSE_TAB == 156 && ID_NEW_TAB == 158 &&
                  ID_CLIP_TO_FLOATING_BROWSER == 177 && ID_PRINT == 178,
              "low command values");
// Apart from the last, these ids lie between 32771 (0x8003) and 32898 (0x8082), inside the range
// that starts at WM_APP, and several equal a message: 32776 is 0x8008, WM_APP_SITESELECTED_INFO,
// and 32785 is 0x8011, WM_APP_REFRESHVIEW. ID_KEEP_GENRE_FIRST, 65280 or 0xFF00, still fits the 16
// bits that WM_COMMAND gives an id.
static_assert(ID_MOVE_TO_RECYCLE_BOX == 32771 && ID_DELETE_ITEM == 32776 && ID_MARK_ALL_READ == 32778 &&
                  ID_SITE_INFO_WINDOW == 32781 && ID_MARK_SITE_READ == 32782 && ID_NEW_FOLDER == 32783 &&
                  ID_CLEAR_RECYCLE_BOX == 32785 && ID_RENAME == 32786 && ID_COPY_SITE_TITLE == 32787 &&
                  ID_COPY_TOP_PAGE_URL == 32789 && ID_COPY_FEED_URL == 32790 && ID_OPEN_PRODUCT_SITE == 32794 &&
                  ID_SITE_PROPERTY == 32796 && ID_BROWSER_TOOLBAR == 32802 && ID_DESCRIPTION_ONLY == 32803 &&
                  ID_LABEL1 == 32849 && ID_LABEL5 == 32853 && ID_CANCEL_LABEL == 32854 &&
                  ID_BOOKMARK_ITEM == 32855 && ID_CHANGE_GENRE_NAME == 32858 && ID_VIEW_IN_IE == 32863 &&
                  ID_VIEW_IN_FIREFOX == 32864 && ID_SEARCH_ENGINE1 == 32868 && ID_SEARCH_ENGINE2 == 32869 &&
                  ID_CLEAR_SEARCH_HISTORY == 32870 && ID_TAB_SELECT == 32872 && ID_TAB_CLOSE == 32874 &&
                  ID_TAB_NEW == 32875 && ID_TAB_CLOSE_OTHERS == 32877 && ID_TAB_CLOSE_LEFT == 32879 &&
                  ID_TAB_CLOSE_RIGHT == 32880 && ID_REGISTER_NEW_GENRE == 32882 && ID_NEW_GENRE == 32884 &&
                  ID_NEW_GENRE_FOLDER == 32885 && ID_DELETE_GENRE == 32886 && ID_RENAME_GENRE == 32887 &&
                  ID_MAXIMIZE_LIST == 32888 && ID_MAXIMIZE_BROWSER == 32889 && ID_NEXT_TAB == 32891 &&
                  ID_PREV_TAB == 32892 && ID_PRINT_PREVIEW == 32895 && ID_CLIP_TO_IMAGE == 32897 &&
                  ID_CAPTURE_IMAGE == 32898 && ID_FIX_TAB_WIDTH == 32899 && ID_KEEP_GENRE_FIRST == 65280,
              "high command values");
// The size is 8 bytes in a 32-bit build and 16 in a 64-bit one. A further member would stop the
// build here, before code that exchanges the struct could disagree about its layout.
static_assert(sizeof(SiteItemsRef) == 2 * sizeof(void*), "two pointers");

namespace {

// A window that handles a command and the private messages that share its number's neighbours,
// the way the feed reader's windows do.
class CCommandWindow : public CWindowImpl<CCommandWindow>
{
public:
    // Create registers this window class on first use, so the test needs no registration of its
    // own.
    DECLARE_WND_CLASS(L"FeedReaderMessagesTestWindow")

    BEGIN_MSG_MAP(CCommandWindow)
        MESSAGE_HANDLER(WM_APP_SITESELECTED_INFO, OnMessage)
        MESSAGE_HANDLER(WM_APP_REDRAWSITE, OnMessage)
        MESSAGE_HANDLER(WM_APP_REGISTERFEED, OnMessage)
        COMMAND_ID_HANDLER(ID_MOVE_TO_RECYCLE_BOX, OnCommand)
        COMMAND_ID_HANDLER(ID_DELETE_ITEM, OnCommand)
        COMMAND_ID_HANDLER(ID_UPDATE_ALL, OnCommand)
    END_MSG_MAP()

    LRESULT OnMessage(UINT uMsg, WPARAM, LPARAM, BOOL&)
    {
        // ATL sets the handled flag before it calls a handler. Leaving the flag alone ends the map
        // here, so one message is recorded once and does not go on to default processing.
        messages.push_back(uMsg);
        return 0;
    }
    // COMMAND_ID_HANDLER calls this only when the message is WM_COMMAND and the low word of wParam
    // is the id. The unnamed first argument is the high word, 0 from a menu and 1 from an
    // accelerator, and it plays no part in the match.
    LRESULT OnCommand(WORD, WORD wID, HWND, BOOL&)
    {
        // The 16-bit id is widened to UINT, which lets both logs be compared with the same kind of
        // vector.
        commands.push_back(wID);
        return 0;
    }

    // Two separate logs are kept because a number such as 32776 can arrive either way; one list
    // could not show which handler took it.
    std::vector<UINT> messages;
    std::vector<UINT> commands;
};

} // namespace

// Each case sends one message and compares both logs, so it proves that the right handler ran and
// also that the other one did not.
TEST(FeedReaderMessagesTest, CommandsAreTakenOnlyInsideWmCommand)
{
    CCommandWindow window;
    // The window is created without WS_VISIBLE and stays hidden. ASSERT ends the test on failure,
    // since the sends below need a real handle.
    ASSERT_TRUE(window.Create(NULL, CWindow::rcDefault, L"", WS_POPUP) != NULL);
    // The rows pair the same number as a message and as a command. Sent as a message, 32771
    // (0x8003) matches no entry and leaves both logs empty; as the low word of WM_COMMAND it
    // reaches OnCommand. A bare ID_UPDATE_ALL as wParam equals MAKEWPARAM(ID_UPDATE_ALL, 0),
    // because 113 leaves the high word zero.
    const struct { const char* name; UINT msg; WPARAM wParam; std::vector<UINT> messages, commands; } cases[] = {
        { "32771 as a message is no command", ID_MOVE_TO_RECYCLE_BOX, 0, {}, {} },
        { "32771 as a command", WM_COMMAND, MAKEWPARAM(ID_MOVE_TO_RECYCLE_BOX, 0), {}, { ID_MOVE_TO_RECYCLE_BOX } },
        { "32776 as a message is the site-info message", ID_DELETE_ITEM, 0, { WM_APP_SITESELECTED_INFO }, {} },
        { "32776 as a command", WM_COMMAND, MAKEWPARAM(ID_DELETE_ITEM, 0), {}, { ID_DELETE_ITEM } },
        { "a menu command from an accelerator", WM_COMMAND, MAKEWPARAM(ID_MOVE_TO_RECYCLE_BOX, 1), {},
          { ID_MOVE_TO_RECYCLE_BOX } },
        { "WM_APP_REDRAWSITE is no command 32770", WM_APP_REDRAWSITE, 0, { WM_APP_REDRAWSITE }, {} },
        { "command 113 is not a message", WM_COMMAND, ID_UPDATE_ALL, {}, { ID_UPDATE_ALL } },
        { "message 113 is nothing", 113, 0, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The window is shared by all cases, so entries left from the previous one would make the
        // comparison fail.
        window.messages.clear();
        window.commands.clear();
        // SendMessage returns after the window procedure has run, so the logs are complete at once
        // and no message loop is needed.
        window.SendMessage(c.msg, c.wParam, 0);
        EXPECT_EQ(c.messages, window.messages);
        EXPECT_EQ(c.commands, window.commands);
    }
    // The handle must be gone before the C++ object is: a debug build of ATL asserts when a window
    // object is destroyed while still attached. The loop uses EXPECT, so a failed case still gets
    // here.
    window.DestroyWindow();
}
