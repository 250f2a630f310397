#include "BrowserHostWindow.h"

// Every host window of the module is served by this class.
AXHOST_CLASS_AUTO(CBrowserHostWindow)
