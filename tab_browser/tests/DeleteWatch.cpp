#include "DeleteWatch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<const void*> g_watched{ nullptr };
std::atomic<bool> g_deleted{ false };

void NoteDelete(void* p)
{
    if (p != nullptr && p == g_watched.load())
        g_deleted = true;
}

} // namespace

// The program's deletes go through here; the memory came from malloc, as the library's operator
// new takes it.
void operator delete(void* p) noexcept
{
    NoteDelete(p);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    NoteDelete(p);
    std::free(p);
}

namespace tabtest {

void WatchDelete(const void* p)
{
    g_deleted = false;
    g_watched = p;
}

bool WatchedWasDeleted()
{
    return g_deleted.load();
}

} // namespace tabtest
