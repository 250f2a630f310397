#pragma once
#include <windows.h>

namespace testkit {

// A bound on waiting for something that will happen, stretched on a slow machine: the environment
// variable CORVANA_TEST_PATIENCE (a whole factor, 1 to 100; 1 when unset) multiplies it. Set where the
// tests run under emulation. A wait that watches for something NOT to happen is stretched too: on a
// slow machine the same time holds less work, and it would pass more easily.
DWORD Patient(DWORD timeoutMs);

} // namespace testkit
