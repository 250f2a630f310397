// The handlers a page's script puts on the document itself: kept as given and called for the
// user actions the kit acts, as the elements' are.
#include "FakeHtmlDocument.h"

namespace testkit {

// Expects the name as the macro below stores it, and returns a copy, so a caller that clears the
// result leaves the stored handler alone.
CComVariant CFakeHtmlDocument::HandlerFor(const std::wstring& name) const
{
    auto it = m_handlers.find(name);
    if (it != m_handlers.end()) return it->second;
    // A new CComVariant is VT_EMPTY, which script sees as undefined; the type is changed so that
    // it sees null.
    CComVariant none;
    none.vt = VT_NULL;
    return none;
}

// Writes the get and put pair for one event: onclick gives get_onclick and put_onclick over the
// map key "onclick". The getter initialises the caller's variant first because Detach clears its
// target before filling it. The put logs the type number, 9 for an object given as VT_DISPATCH,
// and copies the value before touching the map, so a failed copy keeps the earlier handler.
#define FAKE_DOCUMENT_HANDLER(event)                                                    \
    STDMETHODIMP CFakeHtmlDocument::get_##event(VARIANT* p)                             \
    {                                                                                   \
        Log(L"IHTMLDocument2.get_" L## #event);                                         \
        if (p == NULL) return E_POINTER;                                                \
        ::VariantInit(p);                                                               \
        return HandlerFor(L## #event).Detach(p);                                        \
    }                                                                                   \
    STDMETHODIMP CFakeHtmlDocument::put_##event(VARIANT v)                              \
    {                                                                                   \
        Log(L"IHTMLDocument2.put_" L## #event L" " + std::to_wstring(v.vt));            \
        CComVariant value;                                                              \
        HRESULT hr = value.Copy(&v);                                                    \
        if (FAILED(hr)) return hr;                                                      \
        m_handlers[L## #event] = value;                                                 \
        return S_OK;                                                                    \
    }

// A name added to this list also needs its two declarations in the class.
FAKE_DOCUMENT_HANDLER(onclick)
FAKE_DOCUMENT_HANDLER(ondblclick)
FAKE_DOCUMENT_HANDLER(onmousedown)
FAKE_DOCUMENT_HANDLER(onmouseup)
FAKE_DOCUMENT_HANDLER(onmousemove)
FAKE_DOCUMENT_HANDLER(onmouseover)
FAKE_DOCUMENT_HANDLER(onmouseout)
FAKE_DOCUMENT_HANDLER(onkeydown)
FAKE_DOCUMENT_HANDLER(onkeyup)
FAKE_DOCUMENT_HANDLER(onkeypress)

#undef FAKE_DOCUMENT_HANDLER

} // namespace testkit
