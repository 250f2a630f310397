// An event object's properties read through its interface: the same named values a user action
// put in it, so that sinks reading window.event by name or by member see one event.
#include "FakePageObjects.h"

namespace testkit {

// A name that is not in the event, or a value that cannot become a boolean, reads as VARIANT_FALSE
// with S_OK. The conversion goes into a local variant, so the stored value keeps its own type. A
// stored integer 1, for example, reads as VARIANT_TRUE.
HRESULT CFakeHtmlEvent::Flag(LPCWSTR name, VARIANT_BOOL* p)
{
    Log(std::wstring(L"IHTMLEventObj.get_") + name);
    if (p == NULL) return E_POINTER;
    *p = VARIANT_FALSE;
    auto it = m_values.find(name);
    CComVariant v;
    if (it != m_values.end() && SUCCEEDED(v.ChangeType(VT_BOOL, &it->second))) *p = v.boolVal;
    return S_OK;
}

// Works as Flag does, with 0 as the fallback. A value stored as the text "65" reads as 65.
HRESULT CFakeHtmlEvent::Number(LPCWSTR name, LONG* p)
{
    Log(std::wstring(L"IHTMLEventObj.get_") + name);
    if (p == NULL) return E_POINTER;
    *p = 0;
    auto it = m_values.find(name);
    CComVariant v;
    if (it != m_values.end() && SUCCEEDED(v.ChangeType(VT_I4, &it->second))) *p = v.lVal;
    return S_OK;
}

// Just a non-null VT_DISPATCH value counts as an element; anything else gives NULL with S_OK.
// QueryInterface adds the caller's reference, and its failure code is passed on if the object is
// no element.
STDMETHODIMP CFakeHtmlEvent::get_srcElement(IHTMLElement** p)
{
    Log(L"IHTMLEventObj.get_srcElement");
    if (p == NULL) return E_POINTER;
    *p = NULL;
    auto it = m_values.find(L"srcElement");
    if (it != m_values.end() && it->second.vt == VT_DISPATCH && it->second.pdispVal != NULL)
        return it->second.pdispVal->QueryInterface(IID_IHTMLElement, reinterpret_cast<void**>(p));
    return S_OK;
}

STDMETHODIMP CFakeHtmlEvent::get_altKey(VARIANT_BOOL* p) { return Flag(L"altKey", p); }
STDMETHODIMP CFakeHtmlEvent::get_ctrlKey(VARIANT_BOOL* p) { return Flag(L"ctrlKey", p); }
STDMETHODIMP CFakeHtmlEvent::get_shiftKey(VARIANT_BOOL* p) { return Flag(L"shiftKey", p); }
STDMETHODIMP CFakeHtmlEvent::get_keyCode(LONG* p) { return Number(L"keyCode", p); }
STDMETHODIMP CFakeHtmlEvent::get_button(LONG* p) { return Number(L"button", p); }
STDMETHODIMP CFakeHtmlEvent::get_clientX(LONG* p) { return Number(L"clientX", p); }
STDMETHODIMP CFakeHtmlEvent::get_clientY(LONG* p) { return Number(L"clientY", p); }
STDMETHODIMP CFakeHtmlEvent::get_screenX(LONG* p) { return Number(L"screenX", p); }
STDMETHODIMP CFakeHtmlEvent::get_screenY(LONG* p) { return Number(L"screenY", p); }

// Goes into the same map that get_keyCode reads, so a handler that changes the key is seen by
// later readers of this event.
STDMETHODIMP CFakeHtmlEvent::put_keyCode(LONG v)
{
    Log(L"IHTMLEventObj.put_keyCode " + std::to_wstring(v));
    m_values[L"keyCode"] = CComVariant(v);
    return S_OK;
}

// A missing type, or one that is not a string, gives an empty string and not NULL.
STDMETHODIMP CFakeHtmlEvent::get_type(BSTR* p)
{
    Log(L"IHTMLEventObj.get_type");
    if (p == NULL) return E_POINTER;
    auto it = m_values.find(L"type");
    *p = ::SysAllocString(it != m_values.end() && it->second.vt == VT_BSTR ? it->second.bstrVal : L"");
    return S_OK;
}

STDMETHODIMP CFakeHtmlEvent::get_returnValue(VARIANT* p)
{
    Log(L"IHTMLEventObj.get_returnValue");
    if (p == NULL) return E_POINTER;
    ::VariantInit(p);
    auto it = m_values.find(L"returnValue");
    return it != m_values.end() ? ::VariantCopy(p, &it->second) : S_OK;
}

STDMETHODIMP CFakeHtmlEvent::put_returnValue(VARIANT v)
{
    // The text form is for the log alone; the value is stored below with the type it came with. If
    // it cannot be converted, the log entry ends with empty text.
    CComVariant text;
    text.ChangeType(VT_BSTR, &v);
    Log(std::wstring(L"IHTMLEventObj.put_returnValue ") + (text.vt == VT_BSTR && text.bstrVal ? text.bstrVal : L""));
    m_values[L"returnValue"] = v;
    return S_OK;
}

STDMETHODIMP CFakeHtmlEvent::get_cancelBubble(VARIANT_BOOL* p) { return Flag(L"cancelBubble", p); }

STDMETHODIMP CFakeHtmlEvent::put_cancelBubble(VARIANT_BOOL v)
{
    Log(std::wstring(L"IHTMLEventObj.put_cancelBubble ") + (v ? L"true" : L"false"));
    // The comparison yields a bool, which CComVariant stores as VT_BOOL. VARIANT_BOOL itself is a
    // short and would be stored as VT_I2.
    m_values[L"cancelBubble"] = CComVariant(v != VARIANT_FALSE);
    return S_OK;
}

} // namespace testkit
