#pragma once
#include <windows.h>

namespace testkit {

// A bound on waiting for something that will happen, stretched on a slow machine: the environment
// variable CORVANA_TEST_PATIENCE (a whole factor, 1 to 100; 1 when unset) multiplies it. Set where the
// tests run under emulation. Only waits that end early when the event comes are stretched; a wait
// that watches for something NOT to happen keeps its length.
DWORD Patient(DWORD timeoutMs);

} // namespace testkit
