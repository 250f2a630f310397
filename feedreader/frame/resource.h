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
