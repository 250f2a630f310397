// Resource identifiers of the HTML item list and the card list.
#pragma once

// The HTML item list's sort selector.
#define IDS_SORT_DATE_DESCENDING    160
#define IDS_SORT_DATE_ASCENDING     161
#define IDS_SORT_STATE_DESCENDING   162
#define IDS_SORT_STATE_ASCENDING    163
// The item card list: header image and page arrows.
#define IDB_ITEMLIST_HEADER         284
#define IDI_ITEMLIST_NEXT           285
#define IDI_ITEMLIST_PREVIOUS       286
