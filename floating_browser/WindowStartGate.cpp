#include "WindowStartGate.h"

namespace {

// One for the process, for as long as the module is loaded (a running window thread keeps it).
class CGateSemaphore
{
public:
    CGateSemaphore() : m_h(::CreateSemaphoreW(NULL, 1, 1, NULL)) {}
    ~CGateSemaphore()
    {
        if (m_h != NULL)
            ::CloseHandle(m_h);
    }
    HANDLE Handle() const { return m_h; }

private:
    HANDLE m_h;
};

HANDLE GateHandle()
{
    static CGateSemaphore s_gate;
    return s_gate.Handle();
}

volatile LONG g_waiting = 0;

// How often a waiting thread looks whether it was asked to end meanwhile.
const DWORD kStopLookMs = 50;

} // namespace

bool CWindowStartGate::Enter(const volatile LONG* pStop)
{
    const HANDLE h = GateHandle();
    if (h == NULL)
        return false;
    ::InterlockedIncrement(&g_waiting);
    bool fTaken = false;
    for (;;) {
        // Messages sent to this thread's windows meanwhile (the hidden ones its apartment and input
        // method made; the thread holding the gate may be waiting for their answer) are answered;
        // posted ones stay for the thread's loop.
        const DWORD r = ::MsgWaitForMultipleObjectsEx(1, &h, kStopLookMs, QS_SENDMESSAGE, 0);
        if (r == WAIT_OBJECT_0) {
            fTaken = true;
            break;
        }
        if (r == WAIT_OBJECT_0 + 1) {
            MSG msg;
            ::PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        } else if (r != WAIT_TIMEOUT) {
            break;
        }
        if (pStop != NULL && *pStop != 0)
            break;
    }
    ::InterlockedDecrement(&g_waiting);
    return fTaken;
}

void CWindowStartGate::Leave()
{
    ::ReleaseSemaphore(GateHandle(), 1, NULL);
}

LONG CWindowStartGate::Waiting()
{
    return ::InterlockedCompareExchange(&g_waiting, 0, 0);
}
