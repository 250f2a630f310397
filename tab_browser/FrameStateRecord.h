// The frame's layout as the plugin object's persistence stream carries it: a fixed little-endian
// header of fifteen 32-bit fields, then the link list's browser program as UTF-16 with its 0.
#pragma once

#include <windows.h>

struct FrameStateRecord
{
    DWORD headerSize;        // 60
    DWORD recordVersion;     // 1
    int sidebarWidth;        // splitter position
    int singlePaneMode;      // -1 both panes, 1 right pane only
    DWORD reservedValue;
    int sidebarPane;         // 0 none, 1 favourites, 2 link list, 3 history
    int searchSiteIndex;
    DWORD clipAction;        // command id of the tab bar's clip action
    int searchBoxWidth;
    DWORD fixedTabWidthOn;
    int fixedTabWidth;
    DWORD stateFlags;        // bit 0: mouse gestures on
    DWORD reservedZero;
    DWORD stringOffset;      // from the start of the stream
    DWORD stringBytes;       // with the terminating 0; 0: no string
};

static_assert(sizeof(FrameStateRecord) == 60, "the record's header is 60 bytes");
