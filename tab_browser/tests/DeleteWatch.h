// Whether an object was deleted, told by the test program's own operator delete: it notes when the
// one address it watches is freed. A test learns so whether code deleted an object while a
// handler of that object was still running in it, which no behaviour of the object shows.
#pragma once

namespace tabtest {

// Watches the address from now on (NULL: watches none); what was noted before is forgotten. With
// reuse, the watched block, once deleted, is not freed but handed to the next allocation of its
// size, as a heap may do: code that still reads the deleted object then reads the new one, every
// time, not only when the heap happens to give the block out again. A block no allocation took is
// freed when the watch ends.
void WatchDelete(const void* p, bool reuse = false);
// Whether the watched address was deleted since it was watched.
bool WatchedWasDeleted();

} // namespace tabtest
