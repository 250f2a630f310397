// The frame as the tab bar's clip actions reach it, in the test program: the floating browser and
// the link list pane a test hands over, and every status text the bar shows.
#pragma once

#include <atlbase.h>
#include <atlcom.h>

#include <string>
#include <vector>

#include "PivletTypeLib.h"
#include "RecordingPivlet.h"

class CLinkListFrame;

namespace tabbartest {

struct FrameStandIn
{
    static IPivlet* pivlet;            // handed out with a reference; NULL: no floating browser
    static CLinkListFrame* linkList;   // NULL: no pane
    static std::vector<std::wstring> statusTexts;
    static void Reset();
};

using testkit::CRecordingPivlet;

} // namespace tabbartest
