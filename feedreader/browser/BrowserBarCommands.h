#pragma once
// Command and control identifiers of the browser pane's tool bars. The frame's message table uses
// the same numbers for the menu commands of the same meaning.
#ifndef ID_BROWSER_BACK
#define ID_BROWSER_BACK              119
#define ID_BROWSER_FORWARD           120
#define ID_BROWSER_HOME              121
#define ID_BROWSER_STOP              122
#define ID_BROWSER_RELOAD            123
#endif
#ifndef ID_SUBSCRIBE_FEED
#define ID_SUBSCRIBE_FEED            138
#endif
#ifndef ID_VIEW_IN_OTHER_BROWSER
#define ID_VIEW_IN_OTHER_BROWSER     147
#endif
#ifndef ID_SEARCH_ENGINE1
#define ID_SEARCH_ENGINE1            32868
#define ID_SEARCH_ENGINE2            32869
#define ID_CLEAR_SEARCH_HISTORY      32870
#endif

#define IDC_BROWSER_TOOLBAR          118
#define IDC_ADDRESS_BOX              148
#define ID_GO_SITE                   150
#define IDC_SEARCH_BOX               151
#define ID_SEARCH_BUTTON             152
#define IDC_SEARCH_TOOLBAR           173

#define IDI_ADDRESS_URL_ICON         247
#define IDR_SEARCH_SITE_MENU         242
