// The feed reader's private window messages and its command identifiers.
//
// Private messages are compared with the message number itself; commands arrive as the low word
// of a WM_COMMAND's wParam. Some command identifiers share their number with a private message
// (32771 and up is WM_APP + 3 and up); the two never meet because a handler looks at commands only
// inside WM_COMMAND.
//
// Pointer arguments stay the sender's and are used during the call only, unless a message says
// the receiver keeps them. A string argument is a pointer to the sender's CString, never to its
// characters. Posted messages carry numbers, or pointers to objects that outlive the message.
#pragma once

#ifndef RC_INVOKED
#include <windows.h>

#include <vector>

class CFeedSite;
class CFeedItem;

// What the item lists get with WM_APP_SETITEMS: the frame's selected feed and its item vector.
// The lists keep both pointers until the next WM_APP_SETITEMS or WM_APP_CLEARITEMS; the frame
// owns the items.
struct SiteItemsRef
{
    CFeedSite* pSite;
    std::vector<CFeedItem*>* pItems;
};

enum : UINT {
    // sent; lParam SiteItemsRef*; result 0
    WM_APP_SETITEMS = WM_APP + 1,
    // sent; wParam the tree item to redraw (0 = whole tree); the update workers send it with a
    // 100 ms time-out
    WM_APP_REDRAWSITE = WM_APP + 2,
    // sent; result: a pop-up menu of the kept-item genres that the caller owns
    WM_APP_GETKEEPMENU = WM_APP + 4,
    // sent; lParam CString* with the text for status pane 0 (posted with lParam 0: show the
    // notices of kept files that did not load)
    WM_APP_SETSTATUSTEXT = WM_APP + 5,
    // posted; wParam 1 clicked, 0 closed or timed out; lParam the notice's window
    WM_APP_POPUPNOTIFY = WM_APP + 6,
    // sent; wParam index of the browser tab page to close
    WM_APP_CLOSETAB = WM_APP + 7,
    // sent; lParam CFeedSite*
    WM_APP_SITESELECTED_INFO = WM_APP + 8,
    // sent
    WM_APP_SITECLEARED = WM_APP + 9,
    // sent; the list forgets its SiteItemsRef
    WM_APP_CLEARITEMS = WM_APP + 10,
    // sent (or posted): write "feedopml.xml"
    WM_APP_SAVETREE = WM_APP + 11,
    // sent; result: that of the item file writer (-1 while an update runs: nothing written)
    WM_APP_SAVEITEMS = WM_APP + 13,
    // sent; result: that of the item file reader
    WM_APP_RELOADITEMS = WM_APP + 14,
    // posted
    WM_APP_UPDATEFINISHED = WM_APP + 15,
    // posted by an update worker that ends without being told to quit;
    // wParam MakeWorkerDoneParam(new items, unread items)
    WM_APP_WORKERDONE = WM_APP + 16,
    // sent or posted; lParam CFeedSite* whose view changed, or 0
    WM_APP_REFRESHVIEW = WM_APP + 17,
    // posted
    WM_APP_UPDATESTARTED = WM_APP + 18,
    // posted; wParam 1 timed update, 0 manual
    WM_APP_UPDATEALL = WM_APP + 19,
    // sent; lParam CFeedSiteItem*
    WM_APP_OPENITEM = WM_APP + 20,
    // sent; result: the page's location as a BSTR that the caller frees
    WM_APP_GETLOCATIONURL = WM_APP + 22,
    // sent; lParam CString* with the feed's address
    WM_APP_REGISTERFEED = WM_APP + 23,
    // sent; wParam progress (-1 hides), lParam maximum
    WM_APP_PROGRESS = WM_APP + 24,
    // sent; lParam CFeedSite* now selected, or NULL
    WM_APP_SITESELECTED = WM_APP + 25,
    // sent
    WM_APP_SELECTIONCLEARED = WM_APP + 26,
    // posted
    WM_APP_REFRESHTITLE = WM_APP + 27,
    // sent; wParam MAKEWPARAM(item index, genre number); lParam std::vector<CFeedItem*>* (the frame's)
    WM_APP_KEEPITEM = WM_APP + 28,
    // posted
    WM_APP_FEEDSTATE = WM_APP + 29,
    // sent; wParam MAKEWPARAM(item index, 0); lParam as WM_APP_KEEPITEM
    WM_APP_KEEPITEMNEWGENRE = WM_APP + 30,
    // posted; wParam page step (-2, -1, 1, 2)
    WM_APP_CHANGEPAGE = WM_APP + 31,
    // posted; wParam item index
    WM_APP_CHANGEVECSTATE = WM_APP + 33,
    // posted; wParam item index
    WM_APP_SHOWDESCRIPTION = WM_APP + 34,
    // posted
    WM_APP_SHOWSITETOPPAGE = WM_APP + 35,
    // posted; wParam 1 next, 0 previous
    WM_APP_SWITCHTAB = WM_APP + 36,
    // posted; wParam sort index 0 to 3
    WM_APP_SORTITEMLIST = WM_APP + 37,
    // posted by a browser tab page to itself once a download's end has been told
    WM_APP_DOWNLOADENDED = WM_APP + 38,
};

// The report of an update worker: new items in the high word, unread items in the low word, each
// count modulo 65536.
inline WPARAM MakeWorkerDoneParam(unsigned int nNew, unsigned int nUnread)
{
    return (WPARAM)(((nNew & 0xFFFFu) << 16) | (nUnread & 0xFFFFu));
}

#endif

// Command identifiers are macros: the resource scripts use them too.

// The first menu identifier of the kept-item genres in the menu of WM_APP_GETKEEPMENU; the entry
// of genre n has ID_KEEP_GENRE_FIRST + n.
#define ID_KEEP_GENRE_FIRST 65280

#define ID_UPDATE_ALL                113
#define ID_IMPORT_OPML               114
#define ID_REGISTER_SITE             115
#define ID_BROWSER_BACK              119
#define ID_BROWSER_FORWARD           120
#define ID_BROWSER_HOME              121
#define ID_BROWSER_STOP              122
#define ID_BROWSER_RELOAD            123
#define ID_VIEW_IN_TAB_BROWSER       124
#define ID_EXPORT_OPML               125
#define ID_STOP_UPDATING             126
#define ID_OPTIONS                   128
#define ID_CHANGE_INFO_WINDOW        137
#define ID_SUBSCRIBE_FEED            138
#define ID_SIMPLE_LIST_VIEW          140
#define ID_VIEW_IN_DEFAULT_BROWSER   144
#define ID_VIEW_IN_OTHER_BROWSER     147
#define ID_CLOSE_TAB                 156
#define ID_NEW_TAB                   158
#define ID_CLIP_TO_FLOATING_BROWSER  177
#define ID_PRINT                     178
#define ID_MOVE_TO_RECYCLE_BOX       32771
#define ID_DELETE_ITEM               32776
#define ID_MARK_ALL_READ             32778
#define ID_SITE_INFO_WINDOW          32781
#define ID_MARK_SITE_READ            32782
#define ID_NEW_FOLDER                32783
#define ID_CLEAR_RECYCLE_BOX         32785
#define ID_RENAME                    32786
#define ID_COPY_SITE_TITLE           32787
#define ID_COPY_TOP_PAGE_URL         32789
#define ID_COPY_FEED_URL             32790
#define ID_OPEN_PRODUCT_SITE         32794
#define ID_SITE_PROPERTY             32796
#define ID_BROWSER_TOOLBAR           32802
#define ID_DESCRIPTION_ONLY          32803
#define ID_LABEL1                    32849
#define ID_LABEL2                    32850
#define ID_LABEL3                    32851
#define ID_LABEL4                    32852
#define ID_LABEL5                    32853
#define ID_CANCEL_LABEL              32854
#define ID_BOOKMARK_ITEM             32855
#define ID_CHANGE_GENRE_NAME         32858
#define ID_VIEW_IN_IE                32863
#define ID_VIEW_IN_FIREFOX           32864
#define ID_SEARCH_ENGINE1            32868
#define ID_SEARCH_ENGINE2            32869
#define ID_CLEAR_SEARCH_HISTORY      32870
#define ID_TAB_SELECT                32872
#define ID_TAB_CLOSE                 32874
#define ID_TAB_NEW                   32875
#define ID_TAB_CLOSE_OTHERS          32877
#define ID_TAB_CLOSE_LEFT            32879
#define ID_TAB_CLOSE_RIGHT           32880
#define ID_REGISTER_NEW_GENRE        32882
#define ID_NEW_GENRE                 32884
#define ID_NEW_GENRE_FOLDER          32885
#define ID_DELETE_GENRE              32886
#define ID_RENAME_GENRE              32887
#define ID_MAXIMIZE_LIST             32888
#define ID_MAXIMIZE_BROWSER          32889
#define ID_NEXT_TAB                  32891
#define ID_PREV_TAB                  32892
#define ID_PRINT_PREVIEW             32895
#define ID_CLIP_TO_IMAGE             32897
#define ID_CAPTURE_IMAGE             32898
#define ID_FIX_TAB_WIDTH             32899

#ifndef RC_INVOKED
// The values are fixed: other modules' resources and the item list page's script use them.
static_assert(WM_APP_SETITEMS == 0x8001 && WM_APP_SORTITEMLIST == 0x8025, "message range");
static_assert(WM_APP_SAVEITEMS == WM_APP + 13 && WM_APP_WORKERDONE == WM_APP + 16, "message values");
static_assert(WM_APP_REGISTERFEED == WM_APP + 23 && WM_APP_KEEPITEMNEWGENRE == WM_APP + 30, "message values");
static_assert(WM_APP_CHANGEVECSTATE == WM_APP + 33, "message values");
static_assert(ID_MOVE_TO_RECYCLE_BOX == WM_APP + 3 && ID_LABEL5 == ID_LABEL1 + 4, "command values");
#endif
