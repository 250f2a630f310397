#include "MessagePump.h"

#include "Patience.h"

namespace testkit {

void PumpPending()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Keep the quit request for the loop that owns it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

namespace {

bool PumpUntilFor(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        PumpPending();
        if (condition())
            return true;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return condition();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, (timeoutMs - elapsed) < 20 ? (timeoutMs - elapsed) : 20,
                                  QS_ALLINPUT);
    }
}

} // namespace

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    return PumpUntilFor(condition, Patient(timeoutMs));
}

void PumpFor(DWORD ms)
{
    // Often a wait to see that nothing happens: on a slow machine the same time holds less work, and
    // such a wait would pass more easily, so it is stretched like every other bound.
    PumpUntilFor([] { return false; }, Patient(ms));
}

} // namespace testkit
