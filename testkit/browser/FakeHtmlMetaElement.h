/*
 * Declares a separate COM object for the META side of an element, so that the element class need
 * not carry this interface for every tag. It keeps no texts of its own, just the tree and the node
 * they are read from. Reading works for four attributes; the setters and get_url go to
 * Unimplemented.
 */
#pragma once
// What a META element of a fake page answers besides IHTMLElement: its name, http-equiv and content.
#include <atlbase.h>
#include <atlcom.h>
#include <mshtml.h>
#include <memory>
#include "FakeGuids.h"
#include "FakeObjectBase.h"
#include "HtmlTree.h"

namespace testkit {

class ATL_NO_VTABLE CFakeHtmlMetaElement
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IDispatchImpl<IHTMLMetaElement, &IID_IHTMLMetaElement, &kLibidMshtml, 4, 0>
{
public:
    // The map lists no IHTMLElement, so this object does not lead back to the element it
    // describes.
    BEGIN_COM_MAP(CFakeHtmlMetaElement)
        COM_INTERFACE_ENTRY(IHTMLMetaElement)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    // The META face of an element node; null for other elements.
    static CComPtr<IHTMLMetaElement> For(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node,
                                         const std::shared_ptr<CFakeCallLog>& log);

    STDMETHOD(put_httpEquiv)(BSTR) override { return Unimplemented(L"IHTMLMetaElement.put_httpEquiv"); }
    STDMETHOD(get_httpEquiv)(BSTR* p) override;
    STDMETHOD(put_content)(BSTR) override { return Unimplemented(L"IHTMLMetaElement.put_content"); }
    STDMETHOD(get_content)(BSTR* p) override;
    STDMETHOD(put_name)(BSTR) override { return Unimplemented(L"IHTMLMetaElement.put_name"); }
    STDMETHOD(get_name)(BSTR* p) override;
    STDMETHOD(put_url)(BSTR) override { return Unimplemented(L"IHTMLMetaElement.put_url"); }
    STDMETHOD(get_url)(BSTR*) override { return Unimplemented(L"IHTMLMetaElement.get_url"); }
    STDMETHOD(put_charset)(BSTR) override { return Unimplemented(L"IHTMLMetaElement.put_charset"); }
    STDMETHOD(get_charset)(BSTR* p) override;

    // Shared ownership keeps the tree, and with it the node below, alive for as long as a caller
    // holds this object.
    std::shared_ptr<CHtmlTree> m_tree;
    // Not owned. For sets it right after creation, and the getters use it without a null test, so
    // an object made in another way must set it too.
    HtmlNode* m_node = nullptr;

private:
    // Takes the name for the log and the attribute name separately, because they differ:
    // get_httpEquiv reads "http-equiv".
    HRESULT Attribute(LPCWSTR member, LPCWSTR name, BSTR* p);
};

} // namespace testkit
