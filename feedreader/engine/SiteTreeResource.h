// Resource identifiers of the site tree: its menu, its images and its texts.
#pragma once

#define IDR_SITETREE_MENU            218
#define IDB_SITETREE                 227

#define IDS_SITETREE_LIST_ROOT       600
#define IDS_SITETREE_RECYCLE_ROOT    602
#define IDS_SITETREE_ERROR_CAPTION   10001
#define IDS_OPML_EXPORT_FAILED       10005
#define IDS_CONFIRM_CAPTION          10008
#define IDS_CONFIRM_DELETE_SITE      10009
#define IDS_CONFIRM_DELETE_FOLDER    10010
#define IDS_REGISTER_FEED_FAILED     10013
#define IDS_FEED_ALREADY_REGISTERED  10014
#define IDS_OPML_LINK_UNREADABLE     10015
#define IDS_PROPER_NAME              10016
#define IDS_CANNOT_MOVE_HERE         10017
#define IDS_NEW_UNREAD_NOTICE        10028
#define IDS_RELOADING_FINISHED       10029
#define IDS_OPML_IMPORT_FAILED       10030
#define IDS_OPML_EXPORT_TITLE        10032
// A kept file that did not load: set aside, or left where it is.
#define IDS_DAMAGED_FILE_SET_ASIDE   10033
#define IDS_DAMAGED_FILE_LEFT        10034
// An item store at the size a store may have: its feed is not updated.
#define IDS_ITEM_STORE_FULL          10035
// Link outlines of an imported list, which are not followed: their number.
#define IDS_OPML_LINKS_SKIPPED       10036
// A subscription asked for while an address is being probed.
#define IDS_REGISTER_BUSY            10037
// Outlines of an imported list past the number one import reads: the bound and how many were left.
#define IDS_OPML_OUTLINES_LEFT_OUT   10038
// A folder or feed that would lie deeper than the list keeps.
#define IDS_FOLDER_TOO_DEEP          10039
// A change confirmed after an update began, which could not be made while it runs.
#define IDS_UPDATE_RUNNING_NOT_DONE  10040
// A kept file that was missing and was put back from the last complete copy saved.
#define IDS_KEPT_FILE_RESTORED       10041
// The same for the item store of a feed or genre, told by the feed's or genre's name.
#define IDS_ITEM_STORE_RESTORED      10042
// An item store that could not be written after an update: the feed's name and the reason.
#define IDS_ITEM_STORE_NOT_WRITTEN   10043
// An exported list larger than the import reads: the import's size.
#define IDS_OPML_EXPORT_TOO_LARGE    10044
