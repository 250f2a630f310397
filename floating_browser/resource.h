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
#define IDS_LOADING                 1102
#define IDS_LIMIT_TEXT              2010
#define IDS_LIMIT_CAPTION           2011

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
#define ID_NOTIFY_WINDOW_LAST       8192

// The plugin's menu (the item manager's).
#define ID_VIEW_THROUGH             32778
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
