#include "DecodeHold.h"

#include <mutex>

namespace tabtest {

struct DecodeHold::State
{
    explicit State(DWORD boundMs)
        : boundMs(boundMs), entered(::CreateEventW(NULL, TRUE, FALSE, NULL)),
          release(::CreateEventW(NULL, TRUE, FALSE, NULL))
    {
    }
    ~State()
    {
        ::CloseHandle(entered);
        ::CloseHandle(release);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void Wait()
    {
        ++decodes;
        if (released)
            return;
        ++waiting;
        ::SetEvent(entered);
        if (::WaitForSingleObject(release, boundMs) != WAIT_OBJECT_0) {
            // Nothing let it go in time: the test fails on this, and goes on without holding more.
            ranOut = true;
            released = true;
        }
        --waiting;
    }

    const DWORD boundMs;
    const HANDLE entered;
    const HANDLE release;
    std::atomic<int> decodes{ 0 };
    std::atomic<int> waiting{ 0 };
    std::atomic<bool> ranOut{ false };
    std::atomic<bool> released{ false };
};

namespace {

typedef int(WINAPI* FromStreamFn)(void*, void**);
typedef int(WINAPI* FromFileFn)(const WCHAR*, void**);

// What a swapped entry point reads lives as long as the program: a decode may enter it just before
// the imports go back and run on after the hold is gone. The decoder's own entry points stay where
// they are for as long as the decoder is loaded.
std::mutex g_decodeHoldLock;
std::shared_ptr<DecodeHold::State> g_decodeHoldState;
std::atomic<void*> g_decodeFromStream{ nullptr };
std::atomic<void*> g_decodeFromFile{ nullptr };

std::shared_ptr<DecodeHold::State> CurrentDecodeHold()
{
    std::lock_guard<std::mutex> lock(g_decodeHoldLock);
    return g_decodeHoldState;
}

} // namespace

DecodeHold::DecodeHold(HMODULE module, DWORD boundMs) : m_state(std::make_shared<State>(boundMs))
{
    {
        std::lock_guard<std::mutex> lock(g_decodeHoldLock);
        g_decodeHoldState = m_state;
    }
    m_stream.reset(new testkit::ImportPatch(module, "GdipCreateBitmapFromStream", reinterpret_cast<void*>(&FromStream)));
    m_file.reset(new testkit::ImportPatch(module, "GdipCreateBitmapFromFile", reinterpret_cast<void*>(&FromFile)));
    if (m_stream->Previous() != NULL)
        g_decodeFromStream = m_stream->Previous();
    if (m_file->Previous() != NULL)
        g_decodeFromFile = m_file->Previous();
}

DecodeHold::~DecodeHold()
{
    Release();
    m_stream.reset();
    m_file.reset();
    std::lock_guard<std::mutex> lock(g_decodeHoldLock);
    if (g_decodeHoldState == m_state)
        g_decodeHoldState.reset();
}

bool DecodeHold::Installed() const
{
    return m_stream->Previous() != NULL || m_file->Previous() != NULL;
}

bool DecodeHold::WaitHeld(DWORD timeoutMs)
{
    return ::WaitForSingleObject(m_state->entered, timeoutMs) == WAIT_OBJECT_0 && Holding();
}

void DecodeHold::Release()
{
    m_state->released = true;
    ::SetEvent(m_state->release);
}

bool DecodeHold::Holding() const
{
    return m_state->waiting > 0 && !m_state->ranOut;
}

bool DecodeHold::RanOut() const
{
    return m_state->ranOut;
}

int DecodeHold::Decodes() const
{
    return m_state->decodes;
}

int WINAPI DecodeHold::FromStream(void* stream, void** bitmap)
{
    if (std::shared_ptr<State> state = CurrentDecodeHold())
        state->Wait();
    return reinterpret_cast<FromStreamFn>(g_decodeFromStream.load())(stream, bitmap);
}

int WINAPI DecodeHold::FromFile(const WCHAR* file, void** bitmap)
{
    if (std::shared_ptr<State> state = CurrentDecodeHold())
        state->Wait();
    return reinterpret_cast<FromFileFn>(g_decodeFromFile.load())(file, bitmap);
}

} // namespace tabtest
