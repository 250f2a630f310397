/*
 * Declares a read-only location object for page scripts and callers that ask where a fake page is.
 * Of is the way in: it fills the address and its pieces, and the getters then hand out copies of
 * them. The members that would change the address or navigate go to Unimplemented under their own
 * names, so the stored pieces stay in step with the address they were split from.
 */
#pragma once
// The location of a fake page, read from the document's address.
#include <atlbase.h>
#include <atlcom.h>
#include <mshtml.h>
#include <string>
#include "FakeGuids.h"
#include "FakeObjectBase.h"

namespace testkit {

class ATL_NO_VTABLE CFakeHtmlLocation
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IDispatchImpl<IHTMLLocation, &IID_IHTMLLocation, &kLibidMshtml, 4, 0>
{
public:
    // IDispatch needs no choice of branch here, since IHTMLLocation is the one dual interface the
    // class has.
    BEGIN_COM_MAP(CFakeHtmlLocation)
        COM_INTERFACE_ENTRY(IHTMLLocation)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    static CComPtr<IHTMLLocation> Of(const std::wstring& url, const std::shared_ptr<CFakeCallLog>& log);

    STDMETHOD(put_href)(BSTR) override { return Unimplemented(L"IHTMLLocation.put_href"); }
    STDMETHOD(get_href)(BSTR* p) override;
    STDMETHOD(put_protocol)(BSTR) override { return Unimplemented(L"IHTMLLocation.put_protocol"); }
    STDMETHOD(get_protocol)(BSTR* p) override;
    STDMETHOD(put_host)(BSTR) override { return Unimplemented(L"IHTMLLocation.put_host"); }
    STDMETHOD(get_host)(BSTR* p) override;
    STDMETHOD(put_hostname)(BSTR) override { return Unimplemented(L"IHTMLLocation.put_hostname"); }
    STDMETHOD(get_hostname)(BSTR* p) override;
    STDMETHOD(put_port)(BSTR) override { return Unimplemented(L"IHTMLLocation.put_port"); }
    STDMETHOD(get_port)(BSTR* p) override;
    STDMETHOD(put_pathname)(BSTR) override { return Unimplemented(L"IHTMLLocation.put_pathname"); }
    STDMETHOD(get_pathname)(BSTR* p) override;
    STDMETHOD(put_search)(BSTR) override { return Unimplemented(L"IHTMLLocation.put_search"); }
    // The query and fragment have no stored piece, so reading them also goes to Unimplemented, and
    // the caller's pointer is left untouched.
    STDMETHOD(get_search)(BSTR*) override { return Unimplemented(L"IHTMLLocation.get_search"); }
    STDMETHOD(put_hash)(BSTR) override { return Unimplemented(L"IHTMLLocation.put_hash"); }
    STDMETHOD(get_hash)(BSTR*) override { return Unimplemented(L"IHTMLLocation.get_hash"); }
    STDMETHOD(reload)(VARIANT_BOOL) override { return Unimplemented(L"IHTMLLocation.reload"); }
    STDMETHOD(replace)(BSTR) override { return Unimplemented(L"IHTMLLocation.replace"); }
    STDMETHOD(assign)(BSTR) override { return Unimplemented(L"IHTMLLocation.assign"); }
    // Answers the full address by way of get_href, so the log shows IHTMLLocation.get_href for
    // this call too.
    STDMETHOD(toString)(BSTR* p) override { return get_href(p); }

    // The address exactly as it was given to Of; get_href returns it without any normalising.
    std::wstring m_url;
    // The parts as a browser splits them: protocol with its colon, host name, port text, path.
    std::wstring m_protocol, m_hostname, m_port, m_pathname;

private:
    // Logs before it checks the pointer, so a call with NULL is recorded as well and then fails
    // with E_POINTER. Each call allocates a new string, which the caller must free.
    HRESULT Give(LPCWSTR member, const std::wstring& text, BSTR* p);
};

} // namespace testkit
