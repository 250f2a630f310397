// Resource identifiers of Dunsmere.dll.
#pragma once

// Numbers need to be unique only within one resource type, and control numbers only within one
// dialog. That is why 201 is both IDI_FEEDREADER and IDC_FEED_URL, and 209 both an icon and a
// control.
#define IDR_DUNSMERE                101
#define IDR_FEEDREADERFRAME         102
#define IDI_FEEDREADER              201
#define IDR_FRAMEMENU               233
#define IDR_FRAMEACCEL              239
#define IDR_TRAYMENU                255

// String numbers share one space for the whole module but are spread over the sections below, so
// look through all IDS_ entries before taking a new one.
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

// Site and folder dialogs
#define IDD_INPUT_FEED              117
#define IDD_CREATE_NEW_FOLDER       134
#define IDD_EDIT_SITE_NAME          135
#define IDD_SITE_PROPERTY           141
#define IDC_FEED_URL                201
#define IDC_NEW_FOLDER_NAME         206
#define IDC_PARENT_FOLDER           207
#define IDC_TARGET_FOLDER           208
// The same number as IDC_SITE_NAME, so the two cannot stand in one dialog.
#define IDC_SITE_TITLE              209
#define IDC_SITE_NAME               209
#define IDC_UPDATE_AUTO             214
#define IDC_UPDATE_MANUAL           215
#define IDC_KEEP_ALL                216
#define IDC_KEEP_CONDITIONAL        217
#define IDC_KEEP_UNREAD             218
#define IDC_KEEP_READ               219
#define IDC_KEEP_LABELLED           220
#define IDC_KEEP_DAYS               221
#define IDC_KEEP_DAYS_SPIN          222
#define IDC_KEEP_DAYS_UNIT          223
#define IDC_SITE_FEED_URL           245
#define IDC_UPDATE_NONE             246
#define IDC_USE_COMMON              297
#define IDC_USE_INDIVIDUAL          298
#define IDC_OPML_PATH               299
#define IDC_OPML_BROWSE             300
#define IDC_IMPORT_WITH_FOLDER      301
#define IDC_IMPORT_WITHOUT_FOLDER   302
// Set apart from the other control numbers, which lie between 201 and 302.
#define IDC_KEEP_FOR                4001
#define IDS_OPML_IMPORT_TITLE       10031

// Kept items and genres
#define IDB_KEEPTREE                257
#define IDR_KEEPTREE_MENU           258
#define IDD_EDIT_GENRE_NAME         238
#define IDD_CREATE_NEW_GENRE        259
// One less than the dialog of nearly the same name: IDC_ is the edit control, 237, and IDD_ the
// dialog, 238.
#define IDC_EDIT_GENRE_NAME         237
// Shares 208 with IDC_TARGET_FOLDER, so a dialog can hold only one of them.
#define IDC_GENRE_FOLDER            208
#define IDC_NEW_GENRE_NAME          243
#define IDS_KEEPTREE_ROOT           601
#define IDS_KEEP_CONFIRM_CAPTION    10008
#define IDS_KEEP_PROPER_NAME        10016
#define IDS_KEEP_CANNOT_MOVE        10017
#define IDS_KEEP_GENRE_MENU_ENTRY   10019
#define IDS_KEEP_DELETE_GENRE       10020
#define IDS_KEEP_DELETE_FOLDER      10021

// The frame's panes: left pane, favourites, status bar.
#define IDS_REBAR_FAILED            10000
// Lies between the kept items' strings 10017 and 10019, so that run has no free number here.
#define IDS_PANE_SITEINFO           10018
#define IDS_TAB_FAVORITE            10023
#define IDS_TAB_KEEPITEM            10024
#define IDS_TAB_FEED                10025
#define IDS_PANE_PROPERTY           10027
#define IDS_SUBSCRIBE_TIP           106
// A run counted up from here has room for 100 strings before it reaches IDS_SECURITY_ALLOWED_FIRST
// at 3100.
#define IDS_SECURITY_BLOCKED_FIRST  3000
#define IDS_SECURITY_ALLOWED_FIRST  3100
#define IDI_TOOL_UPDATE             219
#define IDI_TOOL_STOP               220
#define IDI_TOOL_OPTIONS            222
#define IDI_TOOL_MARKREAD           273
#define IDI_TOOL_VIEW_OFF           268
#define IDI_TOOL_VIEW_ON            269
#define IDB_STATUSPANES             253
#define IDB_FAVORITES               254
#define IDB_PANETABS                260
