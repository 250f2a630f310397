// Compiler COM support: _bstr_t (a shared, reference-counted BSTR that also hands out an ANSI
// copy) and _variant_t (a VARIANT that clears itself and converts on extraction). Failures are
// raised as _com_error (comerror.h, included at the end). Header-only: no support library.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <new>
#include <string.h>
#include <wchar.h>

class _com_error;
class _bstr_t;
class _variant_t;

// Raise a failed HRESULT as _com_error (defined in comerror.h).
[[noreturn]] inline void __stdcall _com_issue_error(HRESULT hr);
[[noreturn]] inline void __stdcall _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid);

namespace _com_util {

inline void CheckError(HRESULT hr)
{
    if (FAILED(hr))
        _com_issue_error(hr);
}

// ANSI (CP_ACP) text to a new BSTR; NULL gives NULL.
inline BSTR __stdcall ConvertStringToBSTR(const char* pSrc)
{
    if (pSrc == NULL)
        return NULL;
    int cch = ::MultiByteToWideChar(CP_ACP, 0, pSrc, -1, NULL, 0);
    if (cch <= 0)
        _com_issue_error(HRESULT_FROM_WIN32(::GetLastError()));
    BSTR result = ::SysAllocStringLen(NULL, cch - 1);
    if (result == NULL)
        _com_issue_error(E_OUTOFMEMORY);
    ::MultiByteToWideChar(CP_ACP, 0, pSrc, -1, result, cch);
    return result;
}

// BSTR to a new ANSI (CP_ACP) string that the caller frees with delete[]; NULL gives NULL.
// The whole length of the BSTR is converted, so embedded NULs are kept.
inline char* __stdcall ConvertBSTRToString(BSTR pSrc)
{
    if (pSrc == NULL)
        return NULL;
    int cchSrc = static_cast<int>(::SysStringLen(pSrc)) + 1;  // with the terminator
    int cb = ::WideCharToMultiByte(CP_ACP, 0, pSrc, cchSrc, NULL, 0, NULL, NULL);
    if (cb <= 0)
        _com_issue_error(HRESULT_FROM_WIN32(::GetLastError()));
    char* result = new (std::nothrow) char[cb];
    if (result == NULL)
        _com_issue_error(E_OUTOFMEMORY);
    ::WideCharToMultiByte(CP_ACP, 0, pSrc, cchSrc, result, cb, NULL, NULL);
    return result;
}

} // namespace _com_util

// ---------------------------------------------------------------------------------------------
// _bstr_t: copies share one string; a change makes a string of its own first.
class _bstr_t
{
public:
    _bstr_t() noexcept : m_Data(NULL) {}
    _bstr_t(const _bstr_t& s) noexcept : m_Data(s.m_Data) { _AddRef(); }
    _bstr_t(_bstr_t&& s) noexcept : m_Data(s.m_Data) { s.m_Data = NULL; }
    _bstr_t(const char* s) : m_Data(_New(_com_util::ConvertStringToBSTR(s))) {}
    _bstr_t(const wchar_t* s) : m_Data(_New(_Copy(s))) {}
    _bstr_t(const _variant_t& var);
    // fCopy false takes over the BSTR, which the object then frees.
    _bstr_t(BSTR bstr, bool fCopy) : m_Data(_New(fCopy ? _Copy(bstr) : bstr)) {}
    ~_bstr_t() { _Free(); }

    _bstr_t& operator=(const _bstr_t& s) noexcept
    {
        if (m_Data != s.m_Data)
        {
            _Free();
            m_Data = s.m_Data;
            _AddRef();
        }
        return *this;
    }
    _bstr_t& operator=(_bstr_t&& s) noexcept
    {
        if (this != &s)
        {
            _Free();
            m_Data = s.m_Data;
            s.m_Data = NULL;
        }
        return *this;
    }
    _bstr_t& operator=(const char* s)
    {
        _bstr_t tmp(s);
        return *this = static_cast<_bstr_t&&>(tmp);
    }
    _bstr_t& operator=(const wchar_t* s)
    {
        if (m_Data == NULL || s != m_Data->m_wstr)
        {
            _bstr_t tmp(s);
            *this = static_cast<_bstr_t&&>(tmp);
        }
        return *this;
    }
    _bstr_t& operator=(const _variant_t& var);

    _bstr_t& operator+=(const _bstr_t& s)
    {
        _bstr_t tmp = *this + s;
        return *this = static_cast<_bstr_t&&>(tmp);
    }
    _bstr_t operator+(const _bstr_t& s) const
    {
        unsigned int len1 = length(), len2 = s.length();
        BSTR result = ::SysAllocStringLen(NULL, len1 + len2);
        if (result == NULL)
            _com_issue_error(E_OUTOFMEMORY);
        if (len1)
            memcpy(result, m_Data->m_wstr, len1 * sizeof(wchar_t));
        if (len2)
            memcpy(result + len1, s.m_Data->m_wstr, len2 * sizeof(wchar_t));
        return _bstr_t(result, false);
    }
    friend _bstr_t operator+(const char* s1, const _bstr_t& s2) { return _bstr_t(s1) + s2; }
    friend _bstr_t operator+(const wchar_t* s1, const _bstr_t& s2) { return _bstr_t(s1) + s2; }

    operator const wchar_t*() const noexcept { return m_Data ? m_Data->m_wstr : NULL; }
    operator wchar_t*() const noexcept { return m_Data ? m_Data->m_wstr : NULL; }
    operator const char*() const { return m_Data ? m_Data->GetString() : NULL; }
    operator char*() const { return m_Data ? m_Data->GetString() : NULL; }

    // True when the object holds no BSTR at all (an empty BSTR is a string).
    bool operator!() const noexcept { return m_Data == NULL || m_Data->m_wstr == NULL; }

    // Ordinal comparison by UTF-16 code unit; no string and an empty string compare equal. Text
    // on either side compares as text (never as a pointer).
#define COMUTIL_BSTR_COMPARE(op)                                                                \
    friend bool operator op(const _bstr_t& a, const _bstr_t& b) noexcept { return a._Compare(b) op 0; } \
    friend bool operator op(const _bstr_t& a, const wchar_t* b) noexcept { return a._Compare(b) op 0; } \
    friend bool operator op(const wchar_t* a, const _bstr_t& b) noexcept { return 0 op b._Compare(a); } \
    friend bool operator op(const _bstr_t& a, const char* b) { return a._Compare(_bstr_t(b)) op 0; }   \
    friend bool operator op(const char* a, const _bstr_t& b) { return 0 op b._Compare(_bstr_t(a)); }
    COMUTIL_BSTR_COMPARE(==)
    COMUTIL_BSTR_COMPARE(!=)
    COMUTIL_BSTR_COMPARE(<)
    COMUTIL_BSTR_COMPARE(>)
    COMUTIL_BSTR_COMPARE(<=)
    COMUTIL_BSTR_COMPARE(>=)
#undef COMUTIL_BSTR_COMPARE

    // A new BSTR for the caller to free (fCopy), or the object's own.
    BSTR copy(bool fCopy = true) const
    {
        BSTR own = m_Data ? m_Data->m_wstr : NULL;
        return fCopy ? _Copy(own) : own;
    }
    unsigned int length() const noexcept { return m_Data ? ::SysStringLen(m_Data->m_wstr) : 0; }

    // Takes over s; the string held before is let go.
    void Attach(BSTR s)
    {
        Data_t* data = _New(s);
        _Free();
        m_Data = data;
    }
    // Hands the BSTR to the caller, who frees it. A string shared with other objects is copied,
    // so they keep theirs.
    BSTR Detach()
    {
        if (m_Data == NULL)
            return NULL;
        BSTR result;
        if (m_Data->m_RefCount == 1)
        {
            result = m_Data->m_wstr;
            m_Data->m_wstr = NULL;
        }
        else
            result = _Copy(m_Data->m_wstr);
        _Free();
        return result;
    }
    // Copies s into the object.
    void Assign(BSTR s)
    {
        if (m_Data != NULL && m_Data->m_RefCount == 1)
        {
            if (s == m_Data->m_wstr)
                return;
            BSTR copy = _Copy(s);
            m_Data->Replace(copy);
        }
        else
            Attach(_Copy(s));
    }
    // The object's BSTR by reference, for a callee that writes one in place.
    BSTR& GetBSTR()
    {
        if (m_Data == NULL)
            m_Data = _New(NULL);
        return m_Data->m_wstr;
    }
    // Lets the current string go and returns where an [out] BSTR is written.
    BSTR* GetAddress()
    {
        Attach(NULL);
        return &m_Data->m_wstr;
    }

private:
    class Data_t
    {
    public:
        explicit Data_t(BSTR s) noexcept : m_wstr(s), m_str(NULL), m_RefCount(1) {}
        ~Data_t()
        {
            ::SysFreeString(m_wstr);
            delete[] m_str;
        }
        char* GetString()
        {
            if (m_str == NULL && m_wstr != NULL)
                m_str = _com_util::ConvertBSTRToString(m_wstr);
            return m_str;
        }
        void Replace(BSTR s)
        {
            ::SysFreeString(m_wstr);
            m_wstr = s;
            delete[] m_str;
            m_str = NULL;
        }

        BSTR m_wstr;
        char* m_str;  // ANSI copy, made when first asked for
        volatile LONG m_RefCount;
    };

    static BSTR _Copy(const wchar_t* s)
    {
        if (s == NULL)
            return NULL;
        BSTR result = ::SysAllocString(s);
        if (result == NULL)
            _com_issue_error(E_OUTOFMEMORY);
        return result;
    }
    static BSTR _Copy(BSTR s)
    {
        if (s == NULL)
            return NULL;
        BSTR result = ::SysAllocStringLen(s, ::SysStringLen(s));
        if (result == NULL)
            _com_issue_error(E_OUTOFMEMORY);
        return result;
    }
    static Data_t* _New(BSTR s)
    {
        Data_t* data = new (std::nothrow) Data_t(s);
        if (data == NULL)
        {
            ::SysFreeString(s);
            _com_issue_error(E_OUTOFMEMORY);
        }
        return data;
    }
    void _AddRef() noexcept
    {
        if (m_Data)
            ::InterlockedIncrement(&m_Data->m_RefCount);
    }
    void _Free() noexcept
    {
        if (m_Data && ::InterlockedDecrement(&m_Data->m_RefCount) == 0)
            delete m_Data;
        m_Data = NULL;
    }
    static int _Compare(const wchar_t* p1, unsigned int len1, const wchar_t* p2, unsigned int len2) noexcept
    {
        unsigned int n = len1 < len2 ? len1 : len2;
        for (unsigned int i = 0; i < n; ++i)
            if (p1[i] != p2[i])
                return p1[i] < p2[i] ? -1 : 1;
        return len1 < len2 ? -1 : (len1 > len2 ? 1 : 0);
    }
    int _Compare(const _bstr_t& s) const noexcept
    {
        return _Compare(m_Data ? m_Data->m_wstr : NULL, length(), s.m_Data ? s.m_Data->m_wstr : NULL, s.length());
    }
    int _Compare(const wchar_t* s) const noexcept
    {
        return _Compare(m_Data ? m_Data->m_wstr : NULL, length(), s, s ? static_cast<unsigned int>(wcslen(s)) : 0);
    }

    Data_t* m_Data;
};

// ---------------------------------------------------------------------------------------------
// _variant_t: each constructor sets the VARIANT type that fits the value; each extractor converts
// a copy with VariantChangeType and raises _com_error when the value does not convert.
class _variant_t : public ::tagVARIANT
{
public:
    _variant_t() noexcept { ::VariantInit(this); }
    _variant_t(const VARIANT& varSrc)
    {
        ::VariantInit(this);
        _com_util::CheckError(::VariantCopy(this, const_cast<VARIANT*>(&varSrc)));
    }
    _variant_t(const VARIANT* pSrc)
    {
        if (pSrc == NULL)
            _com_issue_error(E_POINTER);
        ::VariantInit(this);
        _com_util::CheckError(::VariantCopy(this, const_cast<VARIANT*>(pSrc)));
    }
    _variant_t(const _variant_t& varSrc)
    {
        ::VariantInit(this);
        _com_util::CheckError(::VariantCopy(this, const_cast<_variant_t*>(&varSrc)));
    }
    _variant_t(_variant_t&& varSrc) noexcept
    {
        *static_cast<VARIANT*>(this) = varSrc;
        V_VT(&varSrc) = VT_EMPTY;
    }
    // fCopy false takes over varSrc, which is left empty.
    _variant_t(VARIANT& varSrc, bool fCopy)
    {
        ::VariantInit(this);
        if (fCopy)
            _com_util::CheckError(::VariantCopy(this, &varSrc));
        else
        {
            *static_cast<VARIANT*>(this) = varSrc;
            V_VT(&varSrc) = VT_EMPTY;
        }
    }
    // vtSrc VT_I2 or VT_BOOL.
    _variant_t(short sSrc, VARTYPE vtSrc = VT_I2)
    {
        if (vtSrc != VT_I2 && vtSrc != VT_BOOL)
            _com_issue_error(E_INVALIDARG);
        V_VT(this) = vtSrc;
        if (vtSrc == VT_BOOL)
            V_BOOL(this) = sSrc ? VARIANT_TRUE : VARIANT_FALSE;
        else
            V_I2(this) = sSrc;
    }
    // vtSrc VT_I4, VT_ERROR or VT_BOOL.
    _variant_t(long lSrc, VARTYPE vtSrc = VT_I4)
    {
        if (vtSrc != VT_I4 && vtSrc != VT_ERROR && vtSrc != VT_BOOL)
            _com_issue_error(E_INVALIDARG);
        V_VT(this) = vtSrc;
        if (vtSrc == VT_ERROR)
            V_ERROR(this) = lSrc;
        else if (vtSrc == VT_BOOL)
            V_BOOL(this) = lSrc ? VARIANT_TRUE : VARIANT_FALSE;
        else
            V_I4(this) = lSrc;
    }
    _variant_t(float fltSrc) noexcept
    {
        V_VT(this) = VT_R4;
        V_R4(this) = fltSrc;
    }
    // vtSrc VT_R8 or VT_DATE.
    _variant_t(double dblSrc, VARTYPE vtSrc = VT_R8)
    {
        if (vtSrc != VT_R8 && vtSrc != VT_DATE)
            _com_issue_error(E_INVALIDARG);
        V_VT(this) = vtSrc;
        if (vtSrc == VT_DATE)
            V_DATE(this) = dblSrc;
        else
            V_R8(this) = dblSrc;
    }
    _variant_t(const CY& cySrc) noexcept
    {
        V_VT(this) = VT_CY;
        V_CY(this) = cySrc;
    }
    _variant_t(const _bstr_t& bstrSrc)
    {
        V_VT(this) = VT_BSTR;
        V_BSTR(this) = bstrSrc.copy();
    }
    _variant_t(const wchar_t* pSrc)
    {
        V_VT(this) = VT_BSTR;
        V_BSTR(this) = NULL;
        if (pSrc != NULL && (V_BSTR(this) = ::SysAllocString(pSrc)) == NULL)
            _com_issue_error(E_OUTOFMEMORY);
    }
    _variant_t(const char* pSrc)
    {
        V_VT(this) = VT_BSTR;
        V_BSTR(this) = _com_util::ConvertStringToBSTR(pSrc);
    }
    _variant_t(IDispatch* pSrc, bool fAddRef = true) noexcept
    {
        V_VT(this) = VT_DISPATCH;
        V_DISPATCH(this) = pSrc;
        if (fAddRef && pSrc != NULL)
            pSrc->AddRef();
    }
    _variant_t(bool boolSrc) noexcept
    {
        V_VT(this) = VT_BOOL;
        V_BOOL(this) = boolSrc ? VARIANT_TRUE : VARIANT_FALSE;
    }
    _variant_t(IUnknown* pSrc, bool fAddRef = true) noexcept
    {
        V_VT(this) = VT_UNKNOWN;
        V_UNKNOWN(this) = pSrc;
        if (fAddRef && pSrc != NULL)
            pSrc->AddRef();
    }
    _variant_t(const DECIMAL& decSrc) noexcept
    {
        V_DECIMAL(this) = decSrc;  // overlays the whole VARIANT, so the type is set after
        V_VT(this) = VT_DECIMAL;
    }
    _variant_t(BYTE bSrc) noexcept
    {
        V_VT(this) = VT_UI1;
        V_UI1(this) = bSrc;
    }
    _variant_t(char cSrc) noexcept
    {
        V_VT(this) = VT_I1;
        V_I1(this) = cSrc;
    }
    _variant_t(unsigned short usSrc) noexcept
    {
        V_VT(this) = VT_UI2;
        V_UI2(this) = usSrc;
    }
    _variant_t(unsigned long ulSrc) noexcept
    {
        V_VT(this) = VT_UI4;
        V_UI4(this) = ulSrc;
    }
    _variant_t(int iSrc) noexcept
    {
        V_VT(this) = VT_INT;
        V_INT(this) = iSrc;
    }
    _variant_t(unsigned int uiSrc) noexcept
    {
        V_VT(this) = VT_UINT;
        V_UINT(this) = uiSrc;
    }
    _variant_t(__int64 i8Src) noexcept
    {
        V_VT(this) = VT_I8;
        V_I8(this) = i8Src;
    }
    _variant_t(unsigned __int64 ui8Src) noexcept
    {
        V_VT(this) = VT_UI8;
        V_UI8(this) = ui8Src;
    }
    ~_variant_t() noexcept { ::VariantClear(this); }

    // Extractors: the value converted to the type asked for.
    operator short() const
    {
        _variant_t var = _Converted(VT_I2);
        return V_I2(&var);
    }
    operator long() const
    {
        _variant_t var = _Converted(VT_I4);
        return V_I4(&var);
    }
    operator float() const
    {
        _variant_t var = _Converted(VT_R4);
        return V_R4(&var);
    }
    operator double() const
    {
        _variant_t var = _Converted(VT_R8);
        return V_R8(&var);
    }
    operator CY() const
    {
        _variant_t var = _Converted(VT_CY);
        return V_CY(&var);
    }
    // The interface extractors add a reference, which the caller releases.
    operator IDispatch*() const
    {
        _variant_t var = _Converted(VT_DISPATCH);
        IDispatch* p = V_DISPATCH(&var);
        if (p != NULL)
            p->AddRef();
        return p;
    }
    operator bool() const
    {
        _variant_t var = _Converted(VT_BOOL);
        return V_BOOL(&var) != VARIANT_FALSE;
    }
    operator IUnknown*() const
    {
        _variant_t var = _Converted(VT_UNKNOWN);
        IUnknown* p = V_UNKNOWN(&var);
        if (p != NULL)
            p->AddRef();
        return p;
    }
    operator DECIMAL() const
    {
        _variant_t var = _Converted(VT_DECIMAL);
        return V_DECIMAL(&var);
    }
    operator BYTE() const
    {
        _variant_t var = _Converted(VT_UI1);
        return V_UI1(&var);
    }
    operator char() const
    {
        _variant_t var = _Converted(VT_I1);
        return V_I1(&var);
    }
    operator unsigned short() const
    {
        _variant_t var = _Converted(VT_UI2);
        return V_UI2(&var);
    }
    operator unsigned long() const
    {
        _variant_t var = _Converted(VT_UI4);
        return V_UI4(&var);
    }
    operator int() const
    {
        _variant_t var = _Converted(VT_INT);
        return V_INT(&var);
    }
    operator unsigned int() const
    {
        _variant_t var = _Converted(VT_UINT);
        return V_UINT(&var);
    }
    operator __int64() const
    {
        _variant_t var = _Converted(VT_I8);
        return V_I8(&var);
    }
    operator unsigned __int64() const
    {
        _variant_t var = _Converted(VT_UI8);
        return V_UI8(&var);
    }

    _variant_t& operator=(const VARIANT& varSrc)
    {
        if (&varSrc != this)
            _com_util::CheckError(::VariantCopy(this, const_cast<VARIANT*>(&varSrc)));
        return *this;
    }
    _variant_t& operator=(const VARIANT* pSrc)
    {
        if (pSrc == NULL)
            _com_issue_error(E_POINTER);
        return *this = *pSrc;
    }
    _variant_t& operator=(const _variant_t& varSrc) { return *this = static_cast<const VARIANT&>(varSrc); }
    _variant_t& operator=(_variant_t&& varSrc)
    {
        if (&varSrc != this)
        {
            Clear();
            *static_cast<VARIANT*>(this) = varSrc;
            V_VT(&varSrc) = VT_EMPTY;
        }
        return *this;
    }
    // A short into a VT_BOOL keeps the type; any other type becomes VT_I2.
    _variant_t& operator=(short sSrc)
    {
        if (V_VT(this) == VT_BOOL)
            V_BOOL(this) = sSrc ? VARIANT_TRUE : VARIANT_FALSE;
        else
            _Reset(VT_I2), V_I2(this) = sSrc;
        return *this;
    }
    // A long into a VT_ERROR or VT_BOOL keeps the type; any other type becomes VT_I4.
    _variant_t& operator=(long lSrc)
    {
        if (V_VT(this) == VT_ERROR)
            V_ERROR(this) = lSrc;
        else if (V_VT(this) == VT_BOOL)
            V_BOOL(this) = lSrc ? VARIANT_TRUE : VARIANT_FALSE;
        else
            _Reset(VT_I4), V_I4(this) = lSrc;
        return *this;
    }
    _variant_t& operator=(float fltSrc) { return _Reset(VT_R4), V_R4(this) = fltSrc, *this; }
    // A double into a VT_DATE keeps the type; any other type becomes VT_R8.
    _variant_t& operator=(double dblSrc)
    {
        if (V_VT(this) == VT_DATE)
            V_DATE(this) = dblSrc;
        else
            _Reset(VT_R8), V_R8(this) = dblSrc;
        return *this;
    }
    _variant_t& operator=(const CY& cySrc) { return _Reset(VT_CY), V_CY(this) = cySrc, *this; }
    _variant_t& operator=(const _bstr_t& bstrSrc)
    {
        BSTR copy = bstrSrc.copy();
        _Reset(VT_BSTR);
        V_BSTR(this) = copy;
        return *this;
    }
    _variant_t& operator=(const wchar_t* pSrc)
    {
        _variant_t tmp(pSrc);
        return *this = static_cast<_variant_t&&>(tmp);
    }
    _variant_t& operator=(const char* pSrc)
    {
        _variant_t tmp(pSrc);
        return *this = static_cast<_variant_t&&>(tmp);
    }
    _variant_t& operator=(IDispatch* pSrc)
    {
        _variant_t tmp(pSrc);
        return *this = static_cast<_variant_t&&>(tmp);
    }
    _variant_t& operator=(bool boolSrc) { return _Reset(VT_BOOL), V_BOOL(this) = boolSrc ? VARIANT_TRUE : VARIANT_FALSE, *this; }
    _variant_t& operator=(IUnknown* pSrc)
    {
        _variant_t tmp(pSrc);
        return *this = static_cast<_variant_t&&>(tmp);
    }
    _variant_t& operator=(const DECIMAL& decSrc)
    {
        _Reset(VT_DECIMAL);
        V_DECIMAL(this) = decSrc;
        V_VT(this) = VT_DECIMAL;
        return *this;
    }
    _variant_t& operator=(BYTE bSrc) { return _Reset(VT_UI1), V_UI1(this) = bSrc, *this; }
    _variant_t& operator=(char cSrc) { return _Reset(VT_I1), V_I1(this) = cSrc, *this; }
    _variant_t& operator=(unsigned short usSrc) { return _Reset(VT_UI2), V_UI2(this) = usSrc, *this; }
    _variant_t& operator=(unsigned long ulSrc) { return _Reset(VT_UI4), V_UI4(this) = ulSrc, *this; }
    _variant_t& operator=(int iSrc) { return _Reset(VT_INT), V_INT(this) = iSrc, *this; }
    _variant_t& operator=(unsigned int uiSrc) { return _Reset(VT_UINT), V_UINT(this) = uiSrc, *this; }
    _variant_t& operator=(__int64 i8Src) { return _Reset(VT_I8), V_I8(this) = i8Src, *this; }
    _variant_t& operator=(unsigned __int64 ui8Src) { return _Reset(VT_UI8), V_UI8(this) = ui8Src, *this; }

    // Same type and same value; strings by content, interfaces by pointer. A type that has no
    // value comparison here raises E_INVALIDARG.
    bool operator==(const VARIANT& varSrc) const { return _Compare(varSrc); }
    bool operator==(const VARIANT* pSrc) const
    {
        if (pSrc == NULL)
            _com_issue_error(E_POINTER);
        return _Compare(*pSrc);
    }
    bool operator!=(const VARIANT& varSrc) const { return !_Compare(varSrc); }
    bool operator!=(const VARIANT* pSrc) const { return !(*this == pSrc); }

    void Clear() { _com_util::CheckError(::VariantClear(this)); }
    // Takes over varSrc, which is left empty.
    void Attach(VARIANT& varSrc)
    {
        Clear();
        *static_cast<VARIANT*>(this) = varSrc;
        V_VT(&varSrc) = VT_EMPTY;
    }
    // Hands the value to the caller; the object is left empty.
    VARIANT Detach() noexcept
    {
        VARIANT result = *this;
        V_VT(this) = VT_EMPTY;
        return result;
    }
    VARIANT& GetVARIANT() noexcept { return *this; }
    // Clears the value and returns where an [out] VARIANT is written.
    VARIANT* GetAddress()
    {
        Clear();
        return this;
    }
    // Converts pSrc (the object itself when NULL) to vartype into this object.
    void ChangeType(VARTYPE vartype, const _variant_t* pSrc = NULL)
    {
        if (pSrc == NULL)
            pSrc = this;
        if (pSrc != this || vartype != V_VT(this))
            _com_util::CheckError(::VariantChangeType(this, const_cast<_variant_t*>(pSrc), 0, vartype));
    }
    void SetString(const char* pSrc) { *this = pSrc; }

private:
    _variant_t _Converted(VARTYPE vt) const
    {
        _variant_t var;
        _com_util::CheckError(::VariantChangeType(&var, const_cast<_variant_t*>(this), 0, vt));
        return var;
    }
    void _Reset(VARTYPE vt)
    {
        Clear();
        V_VT(this) = vt;
    }
    bool _Compare(const VARIANT& v) const
    {
        if (&v == this)
            return true;
        if (V_VT(this) != V_VT(&v))
            return false;
        switch (V_VT(this))
        {
        case VT_EMPTY:
        case VT_NULL:
            return true;
        case VT_I1:
        case VT_UI1:
            return V_UI1(this) == V_UI1(&v);
        case VT_I2:
        case VT_UI2:
            return V_I2(this) == V_I2(&v);
        case VT_BOOL:
            return V_BOOL(this) == V_BOOL(&v);
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
            return V_I4(this) == V_I4(&v);
        case VT_R4:
            return V_R4(this) == V_R4(&v);
        case VT_R8:
        case VT_DATE:
            return V_R8(this) == V_R8(&v);
        case VT_I8:
        case VT_UI8:
            return V_I8(this) == V_I8(&v);
        case VT_CY:
            return memcmp(&V_CY(this), &V_CY(&v), sizeof(CY)) == 0;
        case VT_DECIMAL:
            return memcmp(&V_DECIMAL(this), &V_DECIMAL(&v), sizeof(DECIMAL)) == 0;
        case VT_BSTR:
            return ::SysStringByteLen(V_BSTR(this)) == ::SysStringByteLen(V_BSTR(&v)) &&
                   (::SysStringByteLen(V_BSTR(this)) == 0 ||
                    memcmp(V_BSTR(this), V_BSTR(&v), ::SysStringByteLen(V_BSTR(this))) == 0);
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return V_UNKNOWN(this) == V_UNKNOWN(&v);
        default:
            _com_issue_error(E_INVALIDARG);
        }
    }
};

// Text of a VARIANT: a BSTR is copied as it is, any other type converted.
inline _bstr_t::_bstr_t(const _variant_t& var) : m_Data(NULL)
{
    if (V_VT(&var) == VT_BSTR)
        m_Data = _New(_Copy(V_BSTR(&var)));
    else
    {
        _variant_t text;
        _com_util::CheckError(::VariantChangeType(&text, const_cast<_variant_t*>(&var), 0, VT_BSTR));
        m_Data = _New(V_BSTR(&text));
        V_VT(&text) = VT_EMPTY;  // the string now belongs to this object
    }
}

inline _bstr_t& _bstr_t::operator=(const _variant_t& var)
{
    _bstr_t tmp(var);
    return *this = static_cast<_bstr_t&&>(tmp);
}

#include "comerror.h"
