/*
 * Registers the host class; calling the empty function links that registration in.
 */
#include "FeedReaderHostWindow.h"

AXHOST_CLASS_AUTO(CFeedReaderHostWindow)

void UseFeedReaderHostWindow() {}
