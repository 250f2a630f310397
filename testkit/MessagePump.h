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

// Waits until what was posted to this thread's windows so far has been handled, without a fixed wait:
// a marker is posted to a message-only window of this thread behind it, and messages are dispatched
// until the marker is in. Posted messages come before timers and painting, so this is no wait for a
// timer's work. False when the marker was not in within the (stretched) bound, or a quit request came
// first (it is posted again).
bool PumpPastMarker(DWORD timeoutMs = 10000);

// Lets a source of posted work go on until it stops by itself, without a fixed wait: each round
// handles everything posted before a marker (a message to a window of this thread comes after all
// posted before it), and the rounds end once one leaves the state as it found it (true), or when the
// time-out passes (false). The state is whatever shows progress: queued steps, logged calls.
bool PumpUntilStill(const std::function<unsigned long long()>& state, DWORD timeoutMs = 10000);

} // namespace testkit
