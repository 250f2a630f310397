// Resource identifiers of Browser.dll.
#pragma once

#define IDR_BROWSER                 101
#define IDR_BROWSERFRAME            102

#define IDS_TAB_CAPTION             101
#define IDS_PLUGIN_DESCRIPTION      105

#define IDI_BROWSER                 201
#define IDR_BROWSERMENU             202
#define IDR_BROWSERACCEL            203

// Side panes, gestures and tool bars.
#define IDS_MOUSEGESTURES           1001
#define IDB_NOTHUMBNAIL             211
#define IDB_LINKLISTBAR             269
#define IDS_LINKLIST_COPY           7500
#define IDS_LINKLIST_STOP           7501
#define IDS_LINKLIST_OPEN           7502
#define IDS_LINKLIST_DELETE         7503
#define IDI_LINKLIST_BUILTIN        1
// The tabs: the caption of a loading tab, the tab control's pictures and the tab icon.
#define IDS_TAB_LOADING             1000
#define IDS_TAB_NEWTAB_TIP          104
#define IDB_TABSTRIP                208
#define IDB_TABANIMATION            214
#define IDB_TABBUTTONS              215
#define IDI_TAB                     220
// The tab file: the question before many former tabs are read.
#define IDS_TABS_TOOMANY            2026
#define IDS_TABS_TOOMANY_CAPTION    2027
// A kept file that did not load: set aside, or left where it is.
#define IDS_FILE_SET_ASIDE          2028
#define IDS_FILE_LEFT               2029
#define IDS_FILE_RESTORED           2030
// The tab file left as it is because its saved tabs were not all opened.
#define IDS_TABS_NOT_KEPT           2031
// The bars: status bar, standard bar with its search box, and the tab bar.
#define IDS_APP_CAPTION             100
#define IDS_SSL_CONNECTION          102
#define IDS_SEARCH_HISTORY_CLEAR    103
#define IDB_STATUSSWITCHES          217
#define IDB_STATUSLOCK              255
#define IDI_SEARCH_OUTSIDE          202
#define IDI_SEARCH_PRODUCT          203
#define IDI_STD_HISTORY             212
#define IDI_STD_BACK                270
#define IDI_STD_FORWARD             271
#define IDI_STD_STOP                272
#define IDI_STD_REFRESH             273
#define IDI_STD_FAVORITE            274
#define IDI_STD_HOMEPAGE            275
#define IDI_STD_GO                  277
#define IDR_TABMENU                 201
#define IDR_CLIPMENU                206
#define IDI_TABBAR_ICON2            204
#define IDI_TABBAR_CLOSE            205
#define IDB_CLIP_ACTIONS            207
#define IDB_TABBAR_BUTTONS          257
#define IDS_TIP_LINKLIST            7012
// The frame: the favourites tree's pictures and the side-bar pane titles.
#define IDB_FAVORITEIMAGES          262
#define IDS_PANE_FAVORITE           1100
#define IDS_PANE_HISTORYLIST        1101
#define IDS_PANE_LINKLIST           1102
// The tab bar's clip tool: its cursors and the message boxes of its actions.
#define IDC_CLIP                    218
#define IDC_CLIP_GROUP              219
#define IDS_CLIP_TOOSMALL           2015
#define IDS_CLIP_TOOSMALL_CAPTION   2016
#define IDS_CLIP_NOLINKS            2023
#define IDS_CLIP_MANYTABS           2024
#define IDS_CLIP_MANYTABS_CAPTION   2025
