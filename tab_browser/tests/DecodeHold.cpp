#include "DecodeHold.h"

namespace tabtest {

namespace {

typedef int(WINAPI* FromStreamFn)(void*, void**);
typedef int(WINAPI* FromFileFn)(const WCHAR*, void**);

} // namespace

DecodeHold* DecodeHold::s_current = nullptr;

DecodeHold::DecodeHold(HMODULE module, DWORD boundMs)
    : m_boundMs(boundMs), m_entered(::CreateEventW(NULL, TRUE, FALSE, NULL)),
      m_release(::CreateEventW(NULL, TRUE, FALSE, NULL))
{
    s_current = this;
    m_stream.reset(new testkit::ImportPatch(module, "GdipCreateBitmapFromStream", reinterpret_cast<void*>(&FromStream)));
    m_file.reset(new testkit::ImportPatch(module, "GdipCreateBitmapFromFile", reinterpret_cast<void*>(&FromFile)));
}

DecodeHold::~DecodeHold()
{
    Release();
    // A decode still inside the hold leaves before the imports go back and the hold is gone.
    while (m_waiting > 0)
        ::Sleep(1);
    m_stream.reset();
    m_file.reset();
    s_current = nullptr;
    ::CloseHandle(m_entered);
    ::CloseHandle(m_release);
}

bool DecodeHold::Installed() const
{
    return m_stream->Previous() != NULL || m_file->Previous() != NULL;
}

bool DecodeHold::WaitHeld(DWORD timeoutMs)
{
    return ::WaitForSingleObject(m_entered, timeoutMs) == WAIT_OBJECT_0 && Holding();
}

void DecodeHold::Release()
{
    m_released = true;
    ::SetEvent(m_release);
}

void DecodeHold::Wait()
{
    ++m_decodes;
    if (m_released)
        return;
    ++m_waiting;
    ::SetEvent(m_entered);
    if (::WaitForSingleObject(m_release, m_boundMs) != WAIT_OBJECT_0) {
        // Nothing let it go in time: the test fails on this, and goes on without holding more.
        m_ranOut = true;
        m_released = true;
    }
    --m_waiting;
}

int WINAPI DecodeHold::FromStream(void* stream, void** bitmap)
{
    DecodeHold* self = s_current;
    self->Wait();
    return reinterpret_cast<FromStreamFn>(self->m_stream->Previous())(stream, bitmap);
}

int WINAPI DecodeHold::FromFile(const WCHAR* file, void** bitmap)
{
    DecodeHold* self = s_current;
    self->Wait();
    return reinterpret_cast<FromFileFn>(self->m_file->Previous())(file, bitmap);
}

} // namespace tabtest
