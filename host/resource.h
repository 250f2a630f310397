// Resource identifiers of Corvana.exe. Shared by every resource script in this folder.
#pragma once

// Icons
#define IDI_CORVANA                     1
// The number matters outside this program too: the option dialog offers a language library only if
// it carries an icon under 66 besides its two strings, so a changed value would shut out existing
// libraries.
#define IDI_LANGUAGE                    66
#define IDI_TRAY_LOWCOLOR               246
#define IDI_TRAY_LOWCOLOR_NEWVERSION    248
#define IDI_TRAY                        250
#define IDI_TRAY_NEWVERSION             252

// Registration script (type "REGISTRY") of the module's AppID
#define IDR_CORVANA                     101

// Splash picture (type "PNG")
#define IDR_SPLASH_PNG                  202

// Menus
#define IDR_TRAYMENU                    208

// Commands of the tray menu
#define ID_MAINWINDOW                   40961
#define ID_PLUGIN_PLACEHOLDER           40962
#define ID_VERSIONUP                    40963
#define ID_VERSIONCHECK                 40964
#define ID_SITE                         40965
#define ID_EXIT                         40966

// Strings
#define IDS_LANGUAGE_NAME               64
// Held as decimal text, such as "1031" for German; a library whose text is "0" is not offered.
// With string 64 it opens string table block 5 (64 / 16 + 1), which holds the strings 64 to 79.
#define IDS_LANGUAGE_LCID               65
#define IDS_CORVANA                     100
#define IDS_CRASH_QUESTION              2026
#define IDS_CRASH_CAPTION               2027
#define IDS_BOOT_FAILED                 2028
#define IDS_BOOT_CAPTION                2029
#define IDS_TRAY_STORED                 3001
#define IDS_TRAY_TIP_NEWVERSION         3005
#define IDS_RELEASE_UPGRADE_QUESTION    2012
#define IDS_RELEASE_UP_TO_DATE          2013
#define IDS_RELEASE_CHECK_CAPTION       2014
#define IDS_RELEASE_BALLOON_TITLE       3002
#define IDS_RELEASE_BALLOON_TEXT        3003
#define IDS_RELEASE_BALLOON_TEXT_COMMENT 3004

// Main frame and host dialogs
#define IDI_MAINFRAME                   202
// Windows finds a resource by type and number together, so the PNG picture and this icon can both
// be 202. Two resources of one type must not share a number.
#define IDR_MAINFRAME                   202
#define IDR_MERGED_MENU                 239
#define IDB_TRAYNOTICE                  210
#define IDD_ABOUT                       102
#define IDD_TASKTRAY                    103
#define IDD_OPTION                      241
#define IDD_PLUGINMANAGER               271
// The commands of both groups form one run from 40960 to 40969, as they share one number space
// whatever menu they come from. A new one must avoid the numbers of the tray menu above.
#define ID_TASKTRAY                     40960
#define ID_ABOUT                        40967
#define ID_OPTION                       40968
#define ID_PLUGINMANAGER                40969
#define IDS_TITLE                       101
#define IDS_TITLE_FORMAT                102
#define IDS_COLUMN_NAME                 103
#define IDS_COLUMN_DESCRIPTION          104
#define IDS_COLUMN_VERSION              105
#define IDS_COLUMN_BOOT                 106
#define IDS_VERSION_FORMAT              10000
#define IDS_PLUGIN_RESTART              2015
#define IDS_PLUGIN_MANAGER              2017
