// Whether an object was deleted, told by the test program's own operator delete: it notes when the
// one address it watches is freed. A test learns so whether code deleted an object while a
// handler of that object was still running in it, which no behaviour of the object shows.
#pragma once

namespace tabtest {

// Watches the address from now on (NULL: watches none); what was noted before is forgotten.
void WatchDelete(const void* p);
// Whether the watched address was deleted since it was watched.
bool WatchedWasDeleted();

} // namespace tabtest
