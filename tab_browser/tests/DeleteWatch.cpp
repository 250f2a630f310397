#include "DeleteWatch.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<const void*> g_watched{ nullptr };
std::atomic<bool> g_deleted{ false };
std::atomic<bool> g_reuse{ false };
// The deleted watched block kept for the next allocation of its size; the size is set first.
std::atomic<std::size_t> g_keptSize{ 0 };
std::atomic<void*> g_kept{ nullptr };

// Whether the block is the watched one; kept (not to be freed) when the watch reuses it.
bool NoteDelete(void* p)
{
    if (p == nullptr || p != g_watched.load())
        return false;
    g_deleted = true;
    if (!g_reuse.load())
        return false;
    g_keptSize = _msize(p);
    g_kept = p;
    return true;
}

void* Allocate(std::size_t n)
{
    if (n != 0 && n == g_keptSize.load()) {
        if (void* p = g_kept.exchange(nullptr))
            return p;
    }
    void* p = std::malloc(n != 0 ? n : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

} // namespace

// The program's news and deletes go through here; the memory comes from malloc, as the library's
// operator new takes it.
void* operator new(std::size_t n)
{
    return Allocate(n);
}

void* operator new[](std::size_t n)
{
    return Allocate(n);
}

void operator delete(void* p) noexcept
{
    if (!NoteDelete(p))
        std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    if (!NoteDelete(p))
        std::free(p);
}

namespace tabtest {

void WatchDelete(const void* p, bool reuse)
{
    g_watched = nullptr;
    g_reuse = reuse;
    if (void* kept = g_kept.exchange(nullptr))
        std::free(kept);
    g_keptSize = 0;
    g_deleted = false;
    g_watched = p;
}

bool WatchedWasDeleted()
{
    return g_deleted.load();
}

} // namespace tabtest
