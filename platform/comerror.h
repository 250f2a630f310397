// _com_error: the exception that compiler COM support raises for a failed HRESULT, with the
// IErrorInfo that the failing object left (when it supports one). Included by comutil.h.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <tchar.h>
#include <stdio.h>

#include "comutil.h"

class _com_error
{
public:
    // Takes over perrinfo's reference unless fAddRef, which adds one of its own.
    _com_error(HRESULT hr, IErrorInfo* perrinfo = NULL, bool fAddRef = false) noexcept
        : m_hresult(hr), m_perrinfo(perrinfo), m_pszMsg(NULL)
    {
        if (m_perrinfo != NULL && fAddRef)
            m_perrinfo->AddRef();
    }
    _com_error(const _com_error& that) noexcept
        : m_hresult(that.m_hresult), m_perrinfo(that.m_perrinfo), m_pszMsg(NULL)
    {
        if (m_perrinfo != NULL)
            m_perrinfo->AddRef();
    }
    virtual ~_com_error() noexcept
    {
        if (m_perrinfo != NULL)
            m_perrinfo->Release();
        if (m_pszMsg != NULL)
            ::LocalFree(m_pszMsg);
    }
    _com_error& operator=(const _com_error& that) noexcept
    {
        if (this != &that)
        {
            if (that.m_perrinfo != NULL)
                that.m_perrinfo->AddRef();
            if (m_perrinfo != NULL)
                m_perrinfo->Release();
            if (m_pszMsg != NULL)
                ::LocalFree(m_pszMsg);
            m_hresult = that.m_hresult;
            m_perrinfo = that.m_perrinfo;
            m_pszMsg = NULL;
        }
        return *this;
    }

    HRESULT Error() const noexcept { return m_hresult; }
    WORD WCode() const noexcept { return HRESULTToWCode(m_hresult); }
    // The error object with a new reference, or NULL.
    IErrorInfo* ErrorInfo() const noexcept
    {
        if (m_perrinfo != NULL)
            m_perrinfo->AddRef();
        return m_perrinfo;
    }

    // What the error object says; empty without one.
    _bstr_t Description() const
    {
        BSTR text = NULL;
        if (m_perrinfo != NULL)
            m_perrinfo->GetDescription(&text);
        return _bstr_t(text, false);
    }
    DWORD HelpContext() const noexcept
    {
        DWORD context = 0;
        if (m_perrinfo != NULL)
            m_perrinfo->GetHelpContext(&context);
        return context;
    }
    _bstr_t HelpFile() const
    {
        BSTR text = NULL;
        if (m_perrinfo != NULL)
            m_perrinfo->GetHelpFile(&text);
        return _bstr_t(text, false);
    }
    _bstr_t Source() const
    {
        BSTR text = NULL;
        if (m_perrinfo != NULL)
            m_perrinfo->GetSource(&text);
        return _bstr_t(text, false);
    }
    ::GUID GUID() const noexcept
    {
        ::GUID guid = GUID_NULL;
        if (m_perrinfo != NULL)
            m_perrinfo->GetGUID(&guid);
        return guid;
    }

    // The system's message for the HRESULT without its line break; for an IDispatch
    // exception code "IDispatch error #n", for a code the system does not know
    // "Unknown error 0x........". Kept by the object until it goes.
    const TCHAR* ErrorMessage() const noexcept
    {
        if (m_pszMsg == NULL)
        {
            ::FormatMessage(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                FORMAT_MESSAGE_IGNORE_INSERTS,
                            NULL, m_hresult, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                            reinterpret_cast<LPTSTR>(&m_pszMsg), 0, NULL);
            if (m_pszMsg != NULL)
            {
                size_t len = _tcslen(m_pszMsg);
                while (len > 0 && (m_pszMsg[len - 1] == _T('\n') || m_pszMsg[len - 1] == _T('\r')))
                    m_pszMsg[--len] = _T('\0');
            }
            else
            {
                m_pszMsg = static_cast<LPTSTR>(::LocalAlloc(LMEM_ZEROINIT, 32 * sizeof(TCHAR)));
                if (m_pszMsg != NULL)
                {
                    WORD wCode = WCode();
                    if (wCode != 0)
                        _sntprintf(m_pszMsg, 32, _T("IDispatch error #%d"), wCode);
                    else
                        _sntprintf(m_pszMsg, 32, _T("Unknown error 0x%08lX"), static_cast<unsigned long>(m_hresult));
                    m_pszMsg[31] = _T('\0');
                }
            }
        }
        return m_pszMsg;
    }

    // IDispatch exception codes (EXCEPINFO::wCode) travel as FACILITY_ITF HRESULTs from 0x200 on.
    static HRESULT WCodeToHRESULT(WORD wCode) noexcept
    {
        return wCode >= 0xFE00 ? WCODE_HRESULT_LAST : WCODE_HRESULT_FIRST + wCode;
    }
    static WORD HRESULTToWCode(HRESULT hr) noexcept
    {
        return (hr >= WCODE_HRESULT_FIRST && hr <= WCODE_HRESULT_LAST) ? static_cast<WORD>(hr - WCODE_HRESULT_FIRST)
                                                                       : 0;
    }

private:
    static constexpr HRESULT WCODE_HRESULT_FIRST = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x200);
    static constexpr HRESULT WCODE_HRESULT_LAST = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF + 1, 0) - 1;

    HRESULT m_hresult;
    IErrorInfo* m_perrinfo;
    mutable TCHAR* m_pszMsg;
};

// Throws _com_error(hr, perrinfo), taking over perrinfo's reference.
[[noreturn]] inline void __stdcall _com_raise_error(HRESULT hr, IErrorInfo* perrinfo = NULL)
{
    throw _com_error(hr, perrinfo);
}

[[noreturn]] inline void __stdcall _com_issue_error(HRESULT hr)
{
    _com_raise_error(hr, NULL);
}

// As _com_issue_error, with the thread's error object when punk says it set one for riid.
[[noreturn]] inline void __stdcall _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid)
{
    IErrorInfo* perrinfo = NULL;
    if (punk != NULL)
    {
        ISupportErrorInfo* psei = NULL;
        if (SUCCEEDED(punk->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&psei))) && psei)
        {
            if (psei->InterfaceSupportsErrorInfo(riid) == S_OK)
            {
                if (::GetErrorInfo(0, &perrinfo) != S_OK)
                    perrinfo = NULL;
            }
            psei->Release();
        }
    }
    _com_raise_error(hr, perrinfo);
}
