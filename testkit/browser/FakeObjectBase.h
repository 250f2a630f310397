#pragma once
// What every fake object shares: the control's call log, and the answers of members the fake does
// not play (logged, E_NOTIMPL) and of properties it only keeps.
#include <atlbase.h>

#include <map>
#include <memory>
#include <string>

#include "FakeCallLog.h"

namespace testkit {

class CFakeObjectBase
{
public:
    CFakeObjectBase() { ::InterlockedIncrement(&s_live); }
    CFakeObjectBase(const CFakeObjectBase& other) : m_log(other.m_log), m_properties(other.m_properties)
    {
        ::InterlockedIncrement(&s_live);
    }
    CFakeObjectBase& operator=(const CFakeObjectBase&) = default;
    ~CFakeObjectBase() { ::InterlockedDecrement(&s_live); }

    // Fake objects alive in the process, on any thread: a test that ends what it started comes back
    // to the count it began with.
    static LONG Live() { return ::InterlockedCompareExchange(&s_live, 0, 0); }

    std::shared_ptr<CFakeCallLog> m_log = std::make_shared<CFakeCallLog>();

    void Log(const std::wstring& entry) { m_log->Add(entry); }
    HRESULT Unimplemented(LPCWSTR member)
    {
        Log(member);
        return E_NOTIMPL;
    }

    template <class V>
    HRESULT StoreProperty(LPCWSTR name, V value)
    {
        Log(std::wstring(L"put_") + name);
        m_properties[name] = CComVariant(value);
        return S_OK;
    }
    HRESULT ReadProperty(LPCWSTR name, VARIANT_BOOL* p) { return Read(name, p, VT_BOOL, &VARIANT::boolVal); }
    HRESULT ReadProperty(LPCWSTR name, LONG* p) { return Read(name, p, VT_I4, &VARIANT::lVal); }
    HRESULT ReadProperty(LPCWSTR name, int* p) { return Read(name, p, VT_INT, &VARIANT::intVal); }
    HRESULT ReadProperty(LPCWSTR name, BSTR* p)
    {
        Log(std::wstring(L"get_") + name);
        if (p == NULL) return E_POINTER;
        *p = NULL;
        auto it = m_properties.find(name);
        if (it == m_properties.end()) return S_OK;
        CComVariant v;
        if (FAILED(v.ChangeType(VT_BSTR, &it->second))) return S_OK;
        *p = ::SysAllocString(v.bstrVal);
        return S_OK;
    }
    // Anything else (windows, objects) reads as nothing.
    template <class V>
    HRESULT ReadProperty(LPCWSTR name, V* p)
    {
        Log(std::wstring(L"get_") + name);
        if (p == NULL) return E_POINTER;
        *p = V();
        return S_OK;
    }

private:
    template <class V, class M>
    HRESULT Read(LPCWSTR name, V* p, VARTYPE vt, M VARIANT::*member)
    {
        Log(std::wstring(L"get_") + name);
        if (p == NULL) return E_POINTER;
        *p = V();
        auto it = m_properties.find(name);
        CComVariant v;
        if (it != m_properties.end() && SUCCEEDED(v.ChangeType(vt, &it->second))) *p = static_cast<V>(v.*member);
        return S_OK;
    }

    std::map<std::wstring, CComVariant> m_properties;
    static inline volatile LONG s_live = 0;
};

} // namespace testkit
