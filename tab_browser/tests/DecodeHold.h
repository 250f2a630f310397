// Holds the picture decoding of one module on an event: its imports of the decoder's entry points
// are swapped, while the hold lives, for ones that wait until the test lets them go. A test sees so a
// worker stopped inside a decode, for as long as it likes, and what stays served meanwhile.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "ImportPatch.h"

namespace tabtest {

class DecodeHold
{
public:
    // Holds every decode of the module from now on, each for at most boundMs (then it goes on and
    // the hold counts as run out). One hold at a time in the process.
    DecodeHold(HMODULE module, DWORD boundMs);
    // A decode that reaches the swapped entry point at any time, even after the hold is gone, goes
    // on into the decoder: what it touches of the hold lives until the decode has left.
    ~DecodeHold();
    DecodeHold(const DecodeHold&) = delete;
    DecodeHold& operator=(const DecodeHold&) = delete;

    // Whether the module decodes through an entry point the hold could take.
    bool Installed() const;
    // Waits up to the time for a decode to be held.
    bool WaitHeld(DWORD timeoutMs);
    // Lets the held decode, and every later one, go on.
    void Release();
    // Whether a decode waits in the hold now, as held (not let go by its bound).
    bool Holding() const;
    bool RanOut() const;
    // Decodes that reached the hold.
    int Decodes() const;

    struct State;

private:
    static int WINAPI FromStream(void* stream, void** bitmap);
    static int WINAPI FromFile(const WCHAR* file, void** bitmap);

    std::shared_ptr<State> m_state;
    std::unique_ptr<testkit::ImportPatch> m_stream;
    std::unique_ptr<testkit::ImportPatch> m_file;
};

} // namespace tabtest
