/*
 * Defines the one module object that the shared header declares.
 */
#include "ComTestModule.h"

CPlatformTestModule _AtlModule;
