// The number of open browser property dialogs, kept with the module; both return the new count.
#pragma once

#include <windows.h>

LONG IncrementPropertyDialogCount();
LONG DecrementPropertyDialogCount();
