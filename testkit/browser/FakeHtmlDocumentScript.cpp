// The fake page's script globals: the values a test gives a document, found by name through the
// document's script object as a page's own variables are.
#include "FakeHtmlDocument.h"

#include "FakeComObject.h"

namespace testkit {

namespace {

// A value's id is this base plus its index, so the third value has 1002. An id stays right only
// while the order of m_scriptValues does not change.
const DISPID kFirstValueId = 1000;

// Holds no values itself: both lookup and read go to the document's vector at the time of the
// call, so values added after get_Script are found too.
class ATL_NO_VTABLE CFakeScriptGlobals : public CComObjectRootEx<CComSingleThreadModel>,
                                         public CFakeObjectBase,
                                         public IDispatch
{
public:
    BEGIN_COM_MAP(CFakeScriptGlobals)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override
    {
        if (pctinfo == NULL) return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override
    {
        if (rgszNames == NULL || rgDispId == NULL) return E_POINTER;
        // One unknown name fails the whole call, yet the loop goes on, so the other names are
        // logged and get their ids.
        HRESULT hr = S_OK;
        for (UINT n = 0; n < cNames; ++n) {
            const std::wstring name = rgszNames[n] ? rgszNames[n] : L"";
            Log(L"script.GetIDsOfNames " + name);
            rgDispId[n] = DISPID_UNKNOWN;
            // There is no break, so of two values with the same name the later one is found.
            for (size_t i = 0; i < m_document->m_scriptValues.size(); ++i)
                if (m_document->m_scriptValues[i].first == name) rgDispId[n] = kFirstValueId + (DISPID)i;
            if (rgDispId[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS*, VARIANT* pVarResult, EXCEPINFO*,
                      UINT*) override
    {
        // Undoes the sum made in GetIDsOfNames: 1002 becomes 2, and an id below the base turns
        // negative and is refused.
        const DISPID index = dispIdMember - kFirstValueId;
        if (index < 0 || (size_t)index >= m_document->m_scriptValues.size()) return DISP_E_MEMBERNOTFOUND;
        // One bit is enough, so a request that combines method call and property read passes; a
        // plain put or call is refused without a log entry.
        if ((wFlags & DISPATCH_PROPERTYGET) == 0) return DISP_E_MEMBERNOTFOUND;
        Log(L"script.get " + m_document->m_scriptValues[index].first);
        if (pVarResult == NULL) return S_OK;
        return ::VariantCopy(pVarResult, &m_document->m_scriptValues[index].second);
    }

    CComPtr<IUnknown> m_keeper;  // the document, alive as long as its globals
    CFakeHtmlDocument* m_document = nullptr;
};

} // namespace

STDMETHODIMP CFakeHtmlDocument::get_Script(IDispatch** p)
{
    Log(L"IHTMLDocument.get_Script");
    if (p == NULL) return E_POINTER;
    CComPtr<IUnknown> keeper;
    auto* globals = CFakeComObject<CFakeScriptGlobals>::New(m_log, keeper);
    globals->m_document = this;
    // This reference keeps m_document, a bare pointer, valid. The document does not store the
    // globals object, so no cycle arises.
    globals->m_keeper = static_cast<IHTMLDocument2*>(this);
    *p = static_cast<IDispatch*>(globals);
    (*p)->AddRef();
    return S_OK;
}

} // namespace testkit
