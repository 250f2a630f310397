// Resource identifiers of Pivlet.dll.
#pragma once

#define IDR_PIVLET                  101
#define IDR_PIVLETOBJECT            106
#define IDR_BROWSERWND              107
#define IDR_BROWSERWNDCOLLECTION    108
#define IDR_HISTORYDATA             109
#define IDR_HISTORYDATACOLLECTION   110

#define IDS_TAB_CAPTION             102
#define IDS_PLUGIN_DESCRIPTION      103
#define IDS_REGISTER_FAILED         104
#define IDS_UNREGISTER_FAILED       105
// Strings share one number space whatever window they belong to, so a new one must be free in the
// whole list. This one follows directly on IDS_ZOOM_NOW (1100) and IDS_OPACITY_NOW (1101), which
// stand further down with the context menu.
#define IDS_LOADING                 1102
#define IDS_LIMIT_TEXT              2010
#define IDS_LIMIT_CAPTION           2011
#define IDS_LIST_SET_ASIDE          2012
#define IDS_LIST_LEFT               2013
#define IDS_LIST_SAVE_FAILED        2014
#define IDS_LIST_LOAD_FAILED        2015
#define IDS_LIST_NOT_A_LIST         2016
#define IDS_LIST_OVER_LIMIT         2017
#define IDS_LIST_NO_WINDOWS         2018
#define IDS_LIST_RESTORED           2019
#define IDS_LIST_TOO_LARGE          2020
#define IDS_LIST_LEFT_OUT           2021
#define IDS_LIST_HELD_TOO_LARGE     2022
#define IDS_LIST_PARTLY_LOADED      2023
#define IDS_LIST_LEFT_OUT_SIZE      2024
#define IDS_LIST_ADD_TOO_LARGE      2025

#define IDI_PIVLET                  201
#define IDR_PLUGINMENU              202
#define IDR_NOTIFYMENU              203
#define IDI_BROWSERWND              215
#define IDB_PADLOCK                 255
#define IDB_POSITIONMARKER          256

// Tray sub-menu.
#define ID_NOTIFY_THROUGH           32840
#define ID_NOTIFY_CLING             32846
#define ID_NOTIFY_BROWSERLIST       32848
// Window entries of the tray sub-menu: 4096 + the window's index.
#define ID_NOTIFY_WINDOW_FIRST      4096
// Included in the range: window 0 is 4096, window 255 is 4351, and 8192 would be index 4096. The
// whole range lies below the fixed commands, which start at 32778, so an index cannot turn into
// one of them.
#define ID_NOTIFY_WINDOW_LAST       8192

// The plugin's menu (the item manager's).
#define ID_VIEW_THROUGH             32778
// WM_COMMAND carries a command in the low 16 bits of wParam. Values above 32767 must stay unsigned
// there: 32781 held in a signed short would read as -32755 and match no case.
#define ID_VIEW_THUMBNAIL           32781
#define ID_VIEW_OPTIONS             32782
#define ID_ITEM_DELETE              32784
#define ID_ITEM_ADD                 32785
#define ID_ITEM_SHOW                32786
#define ID_ITEM_HIDE                32789
#define ID_ITEM_SAVEALL             32790
#define ID_ITEM_UP                  32794
#define ID_ITEM_DOWN                32795
#define ID_ITEM_PROPERTY            32797
#define ID_ITEM_SAVESELECTED        32798
#define ID_ITEM_LOAD                32799

// The floating window's context menu, the texts used when the system's browser menu is missing,
// the hand cursors.
#define IDR_BROWSERFALLBACKMENU     205
// A cursor resource here, although the prefix is the one the dialog controls use. IDC_PROP_RELOAD
// is also 206, without conflict, because a control number is not a resource.
#define IDC_OPENHAND                206
#define IDC_CLOSEDHAND              207
#define IDR_BROWSERCONTEXTMENU      213
#define IDS_ZOOM_NOW                1100
#define IDS_OPACITY_NOW             1101
#define ID_BW_OPENINBROWSER         32801
#define ID_BW_TOPMOST               32802
#define ID_BW_ZOOMOUT               32810
#define ID_BW_ZOOMIN                32811
#define ID_BW_MOVECLIPTOPOINT       32822
#define ID_BW_CLEARCLIPANCHOR       32823
#define ID_BW_HOME                  32825
#define ID_BW_ENCODE                32826
#define ID_BW_REFRESH               32827
#define ID_BW_ZOOMNOW               32829
#define ID_BW_OPACITYNOW            32830
#define ID_BW_HANDMODE              32831
#define ID_BW_CUTMODE               32832
#define ID_BW_SNAPSHOT              32833
#define ID_BW_SAVEVISIBLE           32834
#define ID_BW_SAVEWHOLE             32835
#define ID_BW_GRAYSCALE             32837
// The same value as ID_NOTIFY_THROUGH of the tray sub-menu. A handler that received commands of
// both menus could not tell the two apart.
#define ID_BW_THROUGH               32840
#define ID_BW_NOTUSED               32852
// First and last belong to the range: 33000 to 33200 gives 201 commands, offsets 0 to 200. Single
// commands must stay out of it.
#define ID_BW_ZOOM_FIRST            33000
#define ID_BW_ZOOM_LAST             33200
// Again with both ends included: 101 commands, offsets 0 to 100, well clear of the zoom range that
// ends at 33200.
#define ID_BW_OPACITY_FIRST         34000
#define ID_BW_OPACITY_LAST          34100
#define IDS_SAVEIMAGE_FILTER        2100
// A floating window's snapshot command (its context menu and title bar).
#define ID_SNAPSHOT                 ID_BW_SNAPSHOT

// The clip history list and its viewer.
#define IDR_HISTORYMENU             238
// An alias, so the history list and the floating window load the same string, 2100. A change to
// that text shows in both.
#define IDS_HISTORY_SAVEFILTER      IDS_SAVEIMAGE_FILTER
#define IDS_HISTORY_SAVEFOLDER      6300
#define IDS_HISTORY_ALL             6301
#define IDS_HISTORY_SELECTED        6302
#define IDS_HISTORY_SHOW            6303
#define ID_HISTORY_OPEN             35044
#define ID_HISTORY_DELETE           35040
// Lies in the gap that the ID_BW_ commands leave between 32840 and 32852. A new window command
// must not take it if one window is to serve both menus.
#define ID_HISTORY_SAVEIMAGE        32841

// The refresh notice's picture ("PNG" resource).
#define IDB_UPDATENOTICE            275

// The item manager: its list's context menu, the add box, the tool bar's icons and tooltips, the
// texts of its questions and file dialogs.
#define IDD_BWADD                   104
#define IDR_LISTCONTEXTMENU         211
// The icons and the tooltips below are numbered in different orders, so one cannot be worked out
// from the other by an offset: 269 is the icon for down, while the third tooltip, 5003, is for
// show.
#define IDI_TB_ADD                  267
#define IDI_TB_DELETE               268
#define IDI_TB_DOWN                 269
#define IDI_TB_LOAD                 270
#define IDI_TB_HIDE                 271
#define IDI_TB_SAVE                 272
#define IDI_TB_SHOW                 273
#define IDI_TB_UP                   274
#define IDS_DELETE_TEXT             2001
#define IDS_DELETE_CAPTION          2002
#define IDS_URL_ERROR_TEXT          2003
#define IDS_URL_ERROR_CAPTION       2004
#define IDS_TIP_ADD                 5001
#define IDS_TIP_DELETE              5002
#define IDS_TIP_SHOW                5003
#define IDS_TIP_HIDE                5004
#define IDS_TIP_UP                  5005
#define IDS_TIP_DOWN                5006
#define IDS_TIP_SAVE                5007
#define IDS_TIP_LOAD                5008
#define IDS_PVO_LOADTITLE           6005
#define IDS_PVO_FILTER              6100
#define IDS_PVO_EXT                 6101
#define IDS_PVO_SAVETITLE           6102

// A floating window's title bar and its slider pop-up.
#define IDB_TITLEICONS              253
#define IDB_TITLETOOLBAR            242
#define IDB_TITLESMALLTOOLBAR       244
#define IDB_TITLETOOLBARHOT         245
#define IDD_TRACKBAR                237
#define IDC_TRACKBAR_TRACK          226
#define IDC_TRACKBAR_CLOSE          228
#define IDC_TRACKBAR_LABEL          229
#define ID_TITLE_BACK               2282
#define ID_TITLE_FORWARD            2283
// The same value as the system's IDOK, so it must not reach a handler that takes 1 for an OK
// button.
#define ID_TITLE_SEPARATOR          1
#define ID_TITLE_ZOOMSLIDER         36864
#define ID_TITLE_OPACITYSLIDER      36865
#define ID_TITLE_SHOWMENU           40960
#define ID_TITLE_SMALLMENU          40961
// The first of a run of strings. 1001 to 1099 are free for it, as 1100 is IDS_ZOOM_NOW.
#define IDS_TITLE_TIP_FIRST         1001
#define IDS_TRACKBAR_ZOOM           6200
#define IDS_TRACKBAR_OPACITY        6201

// A floating window's property dialog and its pages.
#define IDS_PIVLET                  100
#define IDD_BROWSERPROP             105
// The page templates are not numbered in sequence (234, 265, 235, 236, 266), so a page's dialog
// cannot be found by adding its index to the first one.
#define IDD_PROPTAB_VIEW            234
#define IDD_PROPTAB_ALPHA           265
#define IDD_PROPTAB_HISTORY         235
#define IDD_PROPTAB_DETAIL          236
#define IDD_PROPTAB_HTML            266
#define IDC_PROP_HTML               201
#define IDC_PROP_RELOAD             206
#define IDC_PROP_RELOADSPIN         207
#define IDC_PROP_ALPHA              208
#define IDC_PROP_ALPHAACTIVE        209
#define IDC_PROP_NAME               210
#define IDC_PROP_ZOOM               211
#define IDC_PROP_URL                213
#define IDC_PROP_OPTIONS            214
#define IDC_PROP_ZOOMLABEL          215
#define IDC_PROP_ALPHALABEL         216
#define IDC_PROP_ALPHAACTIVELABEL   217
#define IDC_PROP_TAB                219
#define IDC_PROP_HISTORYON          220
#define IDC_PROP_HISTORYNUM         221
#define IDC_PROP_HISTORYSPIN        222
#define IDC_PROP_WIDTH              223
#define IDC_PROP_HISTORYDELETE      224
#define IDC_PROP_WIDTHLABEL         225
// 236 and 237 are also dialog templates, IDD_PROPTAB_DETAIL and IDD_TRACKBAR. Using a control's
// number as a template would therefore load a wrong dialog instead of failing.
#define IDC_PROP_FADEIN             236
#define IDC_PROP_FADEOUT            237
#define IDC_PROP_BLEND              239
#define IDC_PROP_GRAYSCALE          240
#define IDC_PROP_FADEINLABEL        243
#define IDC_PROP_FADEOUTLABEL       244
#define IDS_PROPTAB_FIRST           1200
// Ends the room of the run before it: 1200 to 1299 can hold tab texts, and this run in turn has to
// stop before 1400, IDS_PROP_DELETEHISTORY.
#define IDS_PROPOPTION_FIRST        1300
#define IDS_PROP_DELETEHISTORY      1400
#define IDS_PROP_NO_URL             1401
#define IDS_PROP_LIST_TOO_LARGE     1402
#define IDS_FADE_BASE               1500
// The four page numbers are consecutive, but 40961 is also ID_TITLE_SMALLMENU, so they must not be
// handled in the same window as the title bar's commands.
#define ID_PROPPAGE_VIEW            40961
#define ID_PROPPAGE_ALPHA           40962
#define ID_PROPPAGE_HISTORY         40963
#define ID_PROPPAGE_DETAIL          40964
