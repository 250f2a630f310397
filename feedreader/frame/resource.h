// Resource identifiers of Dunsmere.dll.
#pragma once

#define IDR_DUNSMERE                101
#define IDR_FEEDREADERFRAME         102
#define IDI_FEEDREADER              201
#define IDR_FRAMEMENU               233
#define IDR_FRAMEACCEL              239
#define IDR_TRAYMENU                255

#define IDS_PLUGIN_NAME             2000
#define IDS_PLUGIN_DESCRIPTION      2001
#define IDS_ERROR_CAPTION           10001
#define IDS_REGISTER_FAILED         10006
#define IDS_UNREGISTER_FAILED       10007
#define IDS_RELOADING               10026

// The browser pane's tab control and tool bars.
#define IDI_BROWSER_BACK            209
#define IDI_BROWSER_FORWARD         210
#define IDI_BROWSER_HOME            211
#define IDI_BROWSER_UPDATE          212
#define IDI_BROWSER_STOP            214
#define IDI_OTHER_BROWSER           216
#define IDI_SUBSCRIBE_FEED          231
#define IDR_SEARCHSITEMENU          242
#define IDI_ADDRESS_URL             247
#define IDI_GO_SITE                 248
#define IDI_SEARCH_SITE2            249
#define IDI_SEARCH_SITE1            250
#define IDB_TABSTRIP                281
#define IDB_TABANIMATION            282
