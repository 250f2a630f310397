#pragma once
/* Checks, when a C file is compiled, that a method of a C view of an interface stands at
   the given position of its vtable. For the tests that pin an interface's layout. */
#include <stddef.h>

#define SLOT(vtbl, method, index) \
    _Static_assert(offsetof(vtbl, method) == (index) * sizeof(void*), #vtbl "." #method)
