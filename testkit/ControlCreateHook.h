#pragma once
// The control-creation hook of the platform's control hosts, offered by the test program itself:
// the program exports the function the hosts look for in their own process's executable, and that
// function hands out the hook installed here. Shipped programs have no such export, so no module
// of theirs can be made to host anything but what it asked for.
#include <atlbase.h>
#include <atlhost.h>

namespace testkit {

// Installs the hook (NULL removes it) for every host of the process; returns the one installed
// before.
ATLAXCREATEHOOK SetControlCreateHook(ATLAXCREATEHOOK pfnHook);

} // namespace testkit
