// Resource identifiers of the feed reader's browser pages (in Dunsmere.dll's resources).
#pragma once

#define IDD_NEWWINDOW_CHECK         143
#define IDS_URL_LABEL               108
#define IDC_NEWWINDOW_ALWAYS        226
#define IDC_NEWWINDOW_URL           227
#define IDC_NEWWINDOW_BROWSER       240
// The browsers a new window can go to, in the order of the new-window dialog's rows.
#define IDS_BROWSER_RSSREADER       1000
#define IDS_BROWSER_CORVANA         1001
#define IDS_BROWSER_DEFAULT         1002
#define IDS_BROWSER_IE              1003
#define IDS_BROWSER_FIREFOX         1004
