#pragma once

#include <windows.h>

#include "InetLoaderNotify.h"

namespace tolmarch {

// Lets a waiting thread see the end of a loader's download: a manual-reset event set on completion.
// The loader still reports to it after setting the event, so it must outlive the loader's thread.
class CInetLoaderDoneEvent : public IInetLoaderNotify
{
public:
    CInetLoaderDoneEvent() : m_hDone(::CreateEventW(NULL, TRUE, FALSE, NULL)) {}
    virtual ~CInetLoaderDoneEvent()
    {
        if (m_hDone)
            ::CloseHandle(m_hDone);
    }
    CInetLoaderDoneEvent(const CInetLoaderDoneEvent&) = delete;
    CInetLoaderDoneEvent& operator=(const CInetLoaderDoneEvent&) = delete;

    HANDLE Event() const { return m_hDone; }
    void OnLoadComplete(UINT, DWORD) override { ::SetEvent(m_hDone); }
    void OnLoadMessage(UINT, WPARAM, LPARAM) override {}

private:
    HANDLE m_hDone;
};

} // namespace tolmarch
