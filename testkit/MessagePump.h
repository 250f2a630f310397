#pragma once
#include <windows.h>
#include <functional>

namespace testkit {

// Dispatches this thread's messages until the condition holds or the time-out passes.
// Returns whether the condition held. The condition is checked before every wait. The time-out is
// stretched on a slow machine (Patience.h).
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs = 5000);

// Dispatches this thread's messages for the given time, stretched on a slow machine (Patience.h).
// Where a wait guards one event, tie it to that event instead (a timer of the same length started
// with the action, or a message posted after it).
void PumpFor(DWORD ms);

// Dispatches what is queued now and returns.
void PumpPending();

// Lets a source of posted work go on until it stops by itself, without a fixed wait: each round
// handles everything posted before a marker (a message to a window of this thread comes after all
// posted before it), and the rounds end once one leaves the state as it found it (true), or when the
// time-out passes (false). The state is whatever shows progress: queued steps, logged calls.
bool PumpUntilStill(const std::function<unsigned long long()>& state, DWORD timeoutMs = 10000);

} // namespace testkit
