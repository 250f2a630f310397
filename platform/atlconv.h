// Text conversion between wide and narrow characters (ANSI code page by default, or any code
// page such as CP_UTF8): the conversion classes CW2A, CA2W and their T/OLE aliases, and the
// USES_CONVERSION macros, whose results live on the caller's stack.
#pragma once

#include "atlbase.h"
#include <malloc.h>

namespace ATL
{

// Wide to narrow; small texts use the inline buffer.
template <int t_nBufferLength = 128>
class CW2AEX
{
public:
    // m_psz starts at the inline buffer, and comparing the two later tells whether a heap block is
    // held. The text lives as long as this object, so a temporary made in a call's argument list
    // is gone after that statement; keep a named object to use the pointer longer.
    CW2AEX(LPCWSTR psz, UINT nCodePage = CP_ACP) : m_psz(m_szBuffer) { Init(psz, nCodePage); }
    ~CW2AEX()
    {
        // A NULL source leaves m_psz NULL, which also differs from the buffer; free(NULL) does
        // nothing.
        if (m_psz != m_szBuffer) free(m_psz);
    }
    operator LPSTR() const throw() { return m_psz; }
    // A copied m_psz would point into the other object's buffer or at a heap block that both
    // destructors free.
    CW2AEX(const CW2AEX&) = delete;
    CW2AEX& operator=(const CW2AEX&) = delete;

    LPSTR m_psz;
    char m_szBuffer[t_nBufferLength];

private:
    void Init(LPCWSTR psz, UINT nCodePage)
    {
        if (psz == NULL)
        {
            // NULL stays NULL, so a callee can still tell "no text" from an empty text.
            m_psz = NULL;
            return;
        }
        // A first call without a buffer only measures. Length -1 means "up to and including the
        // NUL", so "abc" gives n = 4.
        int n = WideCharToMultiByte(nCodePage, 0, psz, -1, NULL, 0, NULL, NULL);
        if (n <= 0)
        {
            // A failed conversion, such as one for an unknown code page, yields an empty text
            // rather than NULL.
            m_szBuffer[0] = 0;
            return;
        }
        // n counts bytes with the terminator: with the default of 128, a result of 127 bytes stays
        // inline and one of 128 goes to the heap.
        if (n > t_nBufferLength)
        {
            m_psz = static_cast<LPSTR>(malloc(n));
            if (m_psz == NULL)
            {
                // Out of memory: m_psz goes back to the inline buffer, so the caller reads an
                // empty text and the destructor frees nothing.
                m_psz = m_szBuffer;
                m_szBuffer[0] = 0;
                return;
            }
        }
        WideCharToMultiByte(nCodePage, 0, psz, -1, m_psz, n, NULL, NULL);
    }
};

// Narrow to wide.
template <int t_nBufferLength = 128>
class CA2WEX
{
public:
    // Same scheme as CW2AEX, with the same lifetime: the result dies with the object.
    CA2WEX(LPCSTR psz, UINT nCodePage = CP_ACP) : m_psz(m_szBuffer) { Init(psz, nCodePage); }
    ~CA2WEX()
    {
        if (m_psz != m_szBuffer) free(m_psz);
    }
    operator LPWSTR() const throw() { return m_psz; }
    CA2WEX(const CA2WEX&) = delete;
    CA2WEX& operator=(const CA2WEX&) = delete;

    LPWSTR m_psz;
    wchar_t m_szBuffer[t_nBufferLength];

private:
    void Init(LPCSTR psz, UINT nCodePage)
    {
        if (psz == NULL)
        {
            m_psz = NULL;
            return;
        }
        // Here n counts wide characters, terminator included, hence the multiplication by
        // sizeof(wchar_t) for the allocation below.
        int n = MultiByteToWideChar(nCodePage, 0, psz, -1, NULL, 0);
        if (n <= 0)
        {
            m_szBuffer[0] = 0;
            return;
        }
        if (n > t_nBufferLength)
        {
            m_psz = static_cast<LPWSTR>(malloc(n * sizeof(wchar_t)));
            if (m_psz == NULL)
            {
                m_psz = m_szBuffer;
                m_szBuffer[0] = 0;
                return;
            }
        }
        MultiByteToWideChar(nCodePage, 0, psz, -1, m_psz, n);
    }
};

// Same width, copied.
template <int t_nBufferLength = 128>
class CW2WEX
{
public:
    // The unnamed code page argument has no effect; it lets this class be constructed with the
    // same arguments as the converting ones.
    CW2WEX(LPCWSTR psz, UINT = CP_ACP) : m_psz(m_szBuffer)
    {
        if (psz == NULL)
        {
            m_psz = NULL;
            return;
        }
        // The terminator is counted in, so the single memcpy below also ends the copy.
        size_t n = wcslen(psz) + 1;
        if (n > (size_t)t_nBufferLength)
        {
            m_psz = static_cast<LPWSTR>(malloc(n * sizeof(wchar_t)));
            if (m_psz == NULL)
            {
                m_psz = m_szBuffer;
                m_szBuffer[0] = 0;
                return;
            }
        }
        memcpy(m_psz, psz, n * sizeof(wchar_t));
    }
    ~CW2WEX()
    {
        if (m_psz != m_szBuffer) free(m_psz);
    }
    operator LPWSTR() const throw() { return m_psz; }
    CW2WEX(const CW2WEX&) = delete;
    CW2WEX& operator=(const CW2WEX&) = delete;

    LPWSTR m_psz;
    wchar_t m_szBuffer[t_nBufferLength];
};

// The narrow twin of CW2WEX: a private, writable copy of the source.
template <int t_nBufferLength = 128>
class CA2AEX
{
public:
    CA2AEX(LPCSTR psz, UINT = CP_ACP) : m_psz(m_szBuffer)
    {
        if (psz == NULL)
        {
            m_psz = NULL;
            return;
        }
        size_t n = strlen(psz) + 1;
        if (n > (size_t)t_nBufferLength)
        {
            m_psz = static_cast<LPSTR>(malloc(n));
            if (m_psz == NULL)
            {
                m_psz = m_szBuffer;
                m_szBuffer[0] = 0;
                return;
            }
        }
        memcpy(m_psz, psz, n);
    }
    ~CA2AEX()
    {
        if (m_psz != m_szBuffer) free(m_psz);
    }
    operator LPSTR() const throw() { return m_psz; }
    CA2AEX(const CA2AEX&) = delete;
    CA2AEX& operator=(const CA2AEX&) = delete;

    LPSTR m_psz;
    char m_szBuffer[t_nBufferLength];
};

// Same width, not copied: the pointer itself.
template <int t_nBufferLength = 128>
class CW2CWEX
{
public:
    // Holds the caller's own pointer, so the source must outlive every use of the result, and
    // nothing is freed.
    CW2CWEX(LPCWSTR psz, UINT = CP_ACP) throw() : m_psz(psz) {}
    operator LPCWSTR() const throw() { return m_psz; }
    LPCWSTR m_psz;
};

template <int t_nBufferLength = 128>
class CA2CAEX
{
public:
    CA2CAEX(LPCSTR psz, UINT = CP_ACP) throw() : m_psz(psz) {}
    operator LPCSTR() const throw() { return m_psz; }
    LPCSTR m_psz;
};

typedef CW2AEX<> CW2A;
typedef CA2WEX<> CA2W;
typedef CW2WEX<> CW2W;
typedef CA2AEX<> CA2A;
typedef CW2CWEX<> CW2CW;
typedef CA2CAEX<> CA2CA;

// Text (TCHAR) is wide in this program.
typedef CW2A CT2A;
// Narrowing needs new storage, so the "C" form is the same class as CT2A. The wide pairs below
// differ: CW2CT borrows the pointer, while CW2T copies.
typedef CW2A CT2CA;
typedef CA2W CA2T;
typedef CA2W CA2CT;
typedef CW2W CW2T;
typedef CW2W CT2W;
typedef CW2CW CW2CT;
typedef CW2CW CT2CW;
typedef CW2W CT2OLE;
typedef CW2W COLE2T;
typedef CW2CW CT2COLE;
typedef CW2CW COLE2CT;
typedef CA2W CA2OLE;
typedef CW2A COLE2A;

// Writes into the caller's buffer of nChars bytes and returns it; W2A supplies that buffer from
// the stack.
inline LPSTR WINAPI AtlW2AHelper(LPSTR lpa, LPCWSTR lpw, int nChars, UINT acp) throw()
{
    if (lpa == NULL || lpw == NULL) return NULL;
    lpa[0] = 0;
    // A result of 0 means failure, for example a buffer that is too small; the text is then cut to
    // empty so that no partial output is read.
    if (WideCharToMultiByte(acp, 0, lpw, -1, lpa, nChars, NULL, NULL) == 0) lpa[0] = 0;
    return lpa;
}

// Counterpart for A2W; nChars counts wide characters, not bytes.
inline LPWSTR WINAPI AtlA2WHelper(LPWSTR lpw, LPCSTR lpa, int nChars, UINT acp) throw()
{
    if (lpa == NULL || lpw == NULL) return NULL;
    lpw[0] = 0;
    if (MultiByteToWideChar(acp, 0, lpa, -1, lpw, nChars) == 0) lpw[0] = 0;
    return lpw;
}

} // namespace ATL

// Stack conversions for the rest of the function; not for use in loops.
#define USES_CONVERSION                                                                      \
    int _convert = 0;                                                                        \
    (void)_convert;                                                                          \
    UINT _acp = CP_ACP;                                                                      \
    (void)_acp;                                                                              \
    LPCWSTR _lpw = NULL;                                                                     \
    (void)_lpw;                                                                              \
    LPCSTR _lpa = NULL;                                                                      \
    (void)_lpa

// Needs USES_CONVERSION in the same function. It must be a macro because alloca memory belongs to
// the function that calls it. The argument is evaluated once, into _lpa; one wide character per
// source byte is enough, so "abc" takes 4 characters.
#define A2W(lpa)                                                                             \
    (((_lpa = (lpa)) == NULL) ? NULL                                                         \
                              : (_convert = (lstrlenA(_lpa) + 1),                            \
                                 ATL::AtlA2WHelper((LPWSTR)alloca(_convert * sizeof(WCHAR)), \
                                                   _lpa, _convert, _acp)))
// Reserves four bytes for each wide character, since one may become several bytes in the target
// code page: "abc" takes (3 + 1) * 4 = 16 bytes.
#define W2A(lpw)                                                                             \
    (((_lpw = (lpw)) == NULL) ? NULL                                                         \
                              : (_convert = (lstrlenW(_lpw) + 1) * 4,                        \
                                 ATL::AtlW2AHelper((LPSTR)alloca(_convert), _lpw, _convert,  \
                                                   _acp)))
#define A2CW(lpa) ((LPCWSTR)A2W(lpa))
#define W2CA(lpw) ((LPCSTR)W2A(lpw))
#define T2A W2A
#define A2T A2W
#define T2CA W2CA
#define A2CT A2CW
// With wide TCHARs these are plain casts: the result is the same pointer as the argument, with the
// same lifetime, and no USES_CONVERSION is needed.
#define T2W(lp) ((LPWSTR)(lp))
#define W2T(lp) ((LPWSTR)(lp))
#define T2CW(lp) ((LPCWSTR)(lp))
#define W2CT(lp) ((LPCWSTR)(lp))
#define OLE2T(lp) ((LPWSTR)(lp))
#define T2OLE(lp) ((LPOLESTR)(lp))
#define OLE2CT(lp) ((LPCWSTR)(lp))
#define T2COLE(lp) ((LPCOLESTR)(lp))
#define OLE2A W2A
#define A2OLE A2W

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
