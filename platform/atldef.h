// Common definitions of the ATL-style layer: Windows headers, assertion and helper macros.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>
#include <ocidl.h>
#include <tchar.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#ifndef ATLASSERT
#define ATLASSERT(expr) ((void)0)
#endif
#ifndef ATLVERIFY
#define ATLVERIFY(expr) ((void)(expr))
#endif
#ifndef ATLTRACE
#define ATLTRACE(...) ((void)0)
#endif
#ifndef ATLTRACE2
#define ATLTRACE2(...) ((void)0)
#endif
#ifndef ATLENSURE_RETURN
#define ATLENSURE_RETURN(expr) do { if (!(expr)) return E_FAIL; } while (0)
#endif
#ifndef ATLENSURE_RETURN_VAL
#define ATLENSURE_RETURN_VAL(expr, val) do { if (!(expr)) return (val); } while (0)
#endif

// The compiler has no "novtable" optimisation; classes keep their tables.
#define ATL_NO_VTABLE
#define ATLAPI inline HRESULT WINAPI
#define ATLAPI_(x) inline x WINAPI
#define ATLINLINE inline

#define _ATL_PACKING 8
// Offset of a base class inside a derived class, for interface and connection-point maps.
#define offsetofclass(base, derived) \
    ((DWORD_PTR)(static_cast<base*>((derived*)_ATL_PACKING)) - _ATL_PACKING)

#ifndef _ATL_IIDOF
#define _ATL_IIDOF(x) __uuidof(x)
#endif

#ifndef _countof
#define _countof(a) (sizeof(a) / sizeof((a)[0]))
#endif

#ifndef _ATL_FREE_THREADED
#ifndef _ATL_APARTMENT_THREADED
#ifndef _ATL_SINGLE_THREADED
#define _ATL_APARTMENT_THREADED
#endif
#endif
#endif

extern "C" IMAGE_DOS_HEADER __ImageBase;
