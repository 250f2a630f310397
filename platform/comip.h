// Compiler COM support: _com_ptr_t, the smart interface pointer that queries for its interface
// whenever it is given a pointer of another type, and raises _com_error where a plain pointer
// would crash (a call through a NULL pointer raises E_POINTER).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <malloc.h>
#include <memory>
#include <stddef.h>

#include "comutil.h"

// An interface and its IID. GCC's __uuidof is a function call, not an address constant, so the
// IID is asked for when needed; an _IID argument (the address of a constant) is used instead.
template <class _Interface, const IID* _IID = nullptr>
class _com_IIID
{
public:
    typedef _Interface Interface;
    static const IID& GetIID() noexcept { return _IID != nullptr ? *_IID : __uuidof(_Interface); }
};

// What a smart pointer's -> reaches: the interface itself, unless a header supplies a class
// that adds throwing forms of its calls (msxmlptr.h does for the MSXML interfaces). Such a class
// derives from the interface and adds no data and no virtual function.
template <class Interface>
struct _com_call_view
{
    typedef Interface type;
};

template <class _IIID>
class _com_ptr_t
{
public:
    typedef _IIID ThisIIID;
    typedef typename _IIID::Interface Interface;
    typedef typename _com_call_view<Interface>::type CallView;

    static const IID& GetIID() noexcept { return ThisIIID::GetIID(); }

    _com_ptr_t() noexcept : m_pInterface(NULL) {}
    _com_ptr_t(std::nullptr_t) noexcept : m_pInterface(NULL) {}
    // Only 0 (NULL) is a pointer value; any other number raises E_POINTER.
    _com_ptr_t(int null) : m_pInterface(NULL)
    {
        if (null != 0)
            _com_issue_error(E_POINTER);
    }
    _com_ptr_t(Interface* pInterface) noexcept : m_pInterface(pInterface) { _AddRef(); }
    // fAddRef false takes over the caller's reference.
    _com_ptr_t(Interface* pInterface, bool fAddRef) noexcept : m_pInterface(pInterface)
    {
        if (fAddRef)
            _AddRef();
    }
    _com_ptr_t(const _com_ptr_t& cp) noexcept : m_pInterface(cp.m_pInterface) { _AddRef(); }
    _com_ptr_t(_com_ptr_t&& cp) noexcept : m_pInterface(cp.m_pInterface) { cp.m_pInterface = NULL; }
    // From a pointer of another type: QueryInterface. An object without the interface gives
    // NULL; any other failure of the query raises it.
    template <class _OtherIID>
    _com_ptr_t(const _com_ptr_t<_OtherIID>& p) : m_pInterface(NULL)
    {
        _QueryChecked(p.GetInterfacePtr());
    }
    template <class _InterfacePtr>
    _com_ptr_t(_InterfacePtr* p) : m_pInterface(NULL)
    {
        _QueryChecked(p);
    }
    // From a VARIANT holding an interface (or anything that converts to VT_UNKNOWN).
    _com_ptr_t(const _variant_t& varSrc) : m_pInterface(NULL)
    {
        IUnknown* punk = varSrc;  // adds a reference
        HRESULT hr = _QueryInterface(punk);
        if (punk != NULL)
            punk->Release();
        if (FAILED(hr) && hr != E_NOINTERFACE)
            _com_issue_error(hr);
    }
    // Creates an instance; a failure raises it.
    explicit _com_ptr_t(const CLSID& clsid, IUnknown* pOuter = NULL, DWORD dwClsContext = CLSCTX_ALL)
        : m_pInterface(NULL)
    {
        HRESULT hr = CreateInstance(clsid, pOuter, dwClsContext);
        if (FAILED(hr) && hr != E_NOINTERFACE)
            _com_issue_error(hr);
    }
    explicit _com_ptr_t(LPCWSTR str, IUnknown* pOuter = NULL, DWORD dwClsContext = CLSCTX_ALL)
        : m_pInterface(NULL)
    {
        HRESULT hr = CreateInstance(str, pOuter, dwClsContext);
        if (FAILED(hr) && hr != E_NOINTERFACE)
            _com_issue_error(hr);
    }
    explicit _com_ptr_t(LPCSTR str, IUnknown* pOuter = NULL, DWORD dwClsContext = CLSCTX_ALL)
        : m_pInterface(NULL)
    {
        HRESULT hr = CreateInstance(str, pOuter, dwClsContext);
        if (FAILED(hr) && hr != E_NOINTERFACE)
            _com_issue_error(hr);
    }

    ~_com_ptr_t() noexcept { _Release(); }

    // Also takes NULL and nullptr, which let the interface go.
    _com_ptr_t& operator=(Interface* pInterface) noexcept
    {
        if (m_pInterface != pInterface)
        {
            Interface* pOld = m_pInterface;
            m_pInterface = pInterface;
            _AddRef();
            if (pOld != NULL)
                pOld->Release();
        }
        return *this;
    }
    _com_ptr_t& operator=(const _com_ptr_t& cp) noexcept { return *this = cp.m_pInterface; }
    _com_ptr_t& operator=(_com_ptr_t&& cp) noexcept
    {
        if (this != std::addressof(cp))
        {
            _Release();
            m_pInterface = cp.m_pInterface;
            cp.m_pInterface = NULL;
        }
        return *this;
    }
    template <class _OtherIID>
    _com_ptr_t& operator=(const _com_ptr_t<_OtherIID>& p)
    {
        _com_ptr_t tmp(p);
        return *this = static_cast<_com_ptr_t&&>(tmp);
    }
    template <class _InterfacePtr>
    _com_ptr_t& operator=(_InterfacePtr* p)
    {
        _com_ptr_t tmp(p);
        return *this = static_cast<_com_ptr_t&&>(tmp);
    }
    _com_ptr_t& operator=(const _variant_t& varSrc)
    {
        _com_ptr_t tmp(varSrc);
        return *this = static_cast<_com_ptr_t&&>(tmp);
    }

    // Takes over the caller's reference (or adds one with fAddRef).
    void Attach(Interface* pInterface) noexcept
    {
        _Release();
        m_pInterface = pInterface;
    }
    void Attach(Interface* pInterface, bool fAddRef) noexcept
    {
        _Release();
        m_pInterface = pInterface;
        if (fAddRef)
            _AddRef();
    }
    // Hands the reference to the caller.
    Interface* Detach() noexcept
    {
        Interface* p = m_pInterface;
        m_pInterface = NULL;
        return p;
    }

    operator Interface*() const noexcept { return m_pInterface; }
    operator Interface&() const
    {
        if (m_pInterface == NULL)
            _com_issue_error(E_POINTER);
        return *m_pInterface;
    }
    Interface& operator*() const
    {
        if (m_pInterface == NULL)
            _com_issue_error(E_POINTER);
        return *m_pInterface;
    }
    // Lets the interface go and returns where an [out] pointer is written.
    Interface** operator&() noexcept
    {
        _Release();
        return &m_pInterface;
    }
    CallView* operator->() const
    {
        if (m_pInterface == NULL)
            _com_issue_error(E_POINTER);
        return static_cast<CallView*>(m_pInterface);
    }
    explicit operator bool() const noexcept { return m_pInterface != NULL; }
    Interface* GetInterfacePtr() const noexcept { return m_pInterface; }
    Interface*& GetInterfacePtr() noexcept { return m_pInterface; }

    // Reference counting through the pointer; on NULL these raise E_POINTER.
    void AddRef()
    {
        if (m_pInterface == NULL)
            _com_issue_error(E_POINTER);
        m_pInterface->AddRef();
    }
    void Release()
    {
        if (m_pInterface == NULL)
            _com_issue_error(E_POINTER);
        m_pInterface->Release();
        m_pInterface = NULL;
    }

    HRESULT CreateInstance(const CLSID& rclsid, IUnknown* pOuter = NULL, DWORD dwClsContext = CLSCTX_ALL) noexcept
    {
        _Release();
        HRESULT hr;
        if (dwClsContext & (CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER))
        {
            // Out-of-process objects: ask for IUnknown, run it, then query.
            IUnknown* punk = NULL;
            hr = ::CoCreateInstance(rclsid, pOuter, dwClsContext, IID_IUnknown, reinterpret_cast<void**>(&punk));
            if (SUCCEEDED(hr))
            {
                hr = ::OleRun(punk);
                if (SUCCEEDED(hr))
                    hr = punk->QueryInterface(GetIID(), reinterpret_cast<void**>(&m_pInterface));
                punk->Release();
            }
        }
        else
            hr = ::CoCreateInstance(rclsid, pOuter, dwClsContext, GetIID(), reinterpret_cast<void**>(&m_pInterface));
        if (FAILED(hr))
            m_pInterface = NULL;
        return hr;
    }
    // A "{CLSID}" text or a ProgID.
    HRESULT CreateInstance(LPCWSTR clsidString, IUnknown* pOuter = NULL, DWORD dwClsContext = CLSCTX_ALL) noexcept
    {
        _Release();
        if (clsidString == NULL)
            return E_INVALIDARG;
        CLSID clsid;
        HRESULT hr = clsidString[0] == L'{' ? ::CLSIDFromString(const_cast<LPWSTR>(clsidString), &clsid)
                                             : ::CLSIDFromProgID(clsidString, &clsid);
        if (FAILED(hr))
            return hr;
        return CreateInstance(clsid, pOuter, dwClsContext);
    }
    HRESULT CreateInstance(LPCSTR clsidStringA, IUnknown* pOuter = NULL, DWORD dwClsContext = CLSCTX_ALL) noexcept
    {
        _Release();
        if (clsidStringA == NULL)
            return E_INVALIDARG;
        int cch = ::MultiByteToWideChar(CP_ACP, 0, clsidStringA, -1, NULL, 0);
        if (cch <= 0)
            return HRESULT_FROM_WIN32(::GetLastError());
        LPWSTR wide = static_cast<LPWSTR>(_alloca(cch * sizeof(WCHAR)));
        ::MultiByteToWideChar(CP_ACP, 0, clsidStringA, -1, wide, cch);
        return CreateInstance(static_cast<LPCWSTR>(wide), pOuter, dwClsContext);
    }

    template <class _InterfaceType>
    HRESULT QueryInterface(const IID& iid, _InterfaceType*& p) noexcept
    {
        if (m_pInterface == NULL)
            return E_POINTER;
        return m_pInterface->QueryInterface(iid, reinterpret_cast<void**>(&p));
    }
    template <class _InterfaceType>
    HRESULT QueryInterface(const IID& iid, _InterfaceType** p) noexcept
    {
        return QueryInterface(iid, *p);
    }

    // Comparisons are by object identity (the IUnknown each pointer's object answers).
    template <class _OtherIID>
    bool operator==(const _com_ptr_t<_OtherIID>& p) const
    {
        return _CompareUnknown(p.GetInterfacePtr()) == 0;
    }
    template <class _InterfacePtr>
    bool operator==(_InterfacePtr* p) const
    {
        return _CompareUnknown(p) == 0;
    }
    // Against NULL or nullptr.
    bool operator==(std::nullptr_t) const noexcept { return m_pInterface == NULL; }
    template <class _OtherIID>
    bool operator!=(const _com_ptr_t<_OtherIID>& p) const
    {
        return !(*this == p);
    }
    template <class _InterfacePtr>
    bool operator!=(_InterfacePtr* p) const
    {
        return !(*this == p);
    }
    bool operator!=(std::nullptr_t) const noexcept { return m_pInterface != NULL; }
    template <class _OtherIID>
    bool operator<(const _com_ptr_t<_OtherIID>& p) const
    {
        return _CompareUnknown(p.GetInterfacePtr()) < 0;
    }

private:
    void _AddRef() noexcept
    {
        if (m_pInterface != NULL)
            m_pInterface->AddRef();
    }
    void _Release() noexcept
    {
        if (m_pInterface != NULL)
        {
            Interface* p = m_pInterface;
            m_pInterface = NULL;
            p->Release();
        }
    }
    template <class _InterfacePtr>
    HRESULT _QueryInterface(_InterfacePtr* p) noexcept
    {
        _Release();
        if (p == NULL)
            return S_OK;
        Interface* pInterface = NULL;
        HRESULT hr = p->QueryInterface(GetIID(), reinterpret_cast<void**>(&pInterface));
        m_pInterface = SUCCEEDED(hr) ? pInterface : NULL;
        return hr;
    }
    template <class _InterfacePtr>
    void _QueryChecked(_InterfacePtr* p)
    {
        HRESULT hr = _QueryInterface(p);
        if (FAILED(hr) && hr != E_NOINTERFACE)
            _com_issue_error(hr);
    }
    template <class _InterfacePtr>
    int _CompareUnknown(_InterfacePtr* p) const
    {
        IUnknown* pu1 = NULL;
        IUnknown* pu2 = NULL;
        if (m_pInterface != NULL)
        {
            HRESULT hr = m_pInterface->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pu1));
            if (FAILED(hr))
                _com_issue_error(hr);
            pu1->Release();  // only the identity is compared
        }
        if (p != NULL)
        {
            HRESULT hr = p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pu2));
            if (FAILED(hr))
                _com_issue_error(hr);
            pu2->Release();
        }
        return pu1 == pu2 ? 0 : (pu1 < pu2 ? -1 : 1);
    }

    Interface* m_pInterface;
};

// Pointer first, smart pointer second.
template <class _Interface, class _IIID>
bool operator==(_Interface* i, const _com_ptr_t<_IIID>& p)
{
    return p == i;
}
template <class _Interface, class _IIID>
bool operator!=(_Interface* i, const _com_ptr_t<_IIID>& p)
{
    return p != i;
}

// IFooPtr for the interface IFoo. The IID argument is kept for the usual spelling; the IID
// itself comes from __uuidof(Interface), which the interface's header (or msxmlptr.h) declares.
#ifndef _COM_SMARTPTR_TYPEDEF
#define _COM_SMARTPTR_TYPEDEF(Interface, IID) typedef _com_ptr_t<_com_IIID<Interface>> Interface##Ptr
#endif
