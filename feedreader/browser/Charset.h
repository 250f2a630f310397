// Text in a named charset to UTF-16 and back through the system's multi-language service, and
// the form encoding of query text.
#pragma once

#include <atlbase.h>
#include <atlstr.h>

// The caller's buffer (*ppDst, made with new[] or NULL) is replaced by a new[] buffer holding the
// text and a terminating zero; *pcchDst counts that zero. On failure the buffer is left alone.
HRESULT ConvertToUnicode(const BYTE* pSrc, UINT* pcbSrc, LPCWSTR lpszCharset, LPWSTR* ppDst, UINT* pcchDst);
// The same the other way: *ppDst a new[] byte buffer with a terminating zero byte, counted.
HRESULT ConvertFromUnicode(LPCWSTR pSrc, UINT* pcchSrc, BYTE** ppDst, UINT* pcbDst, LPCWSTR lpszCharset);
// "@" to "Z", "a" to "z", digits and "*-._=" stay, a space becomes "+", any other byte "%XX".
CString UrlFormEncode(const BYTE* pBytes, UINT cb);
