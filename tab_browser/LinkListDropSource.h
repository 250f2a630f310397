// The drop source of a drag of a link of the link list. It behaves as the standard bar's: the left
// button's release drops, and so does the right button; escape cancels.
#pragma once

#include "BFStandardURLDropSource.h"

class CLinkListDropSource : public CBFStandardURLDropSource
{
};
