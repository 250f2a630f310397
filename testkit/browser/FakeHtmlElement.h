#pragma once
// An element of a fake page: one object per element while it lives, so that identity holds.
#include <atlbase.h>
#include <atlcom.h>

#include <memory>

#include "FakeGuids.h"
#include "FakeObjectBase.h"
#include "FakeStubs.h"
#include "HtmlTree.h"

namespace testkit {

class ATL_NO_VTABLE CFakeHtmlElement
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IHTMLElementStubs<CFakeHtmlElement, IDispatchImpl<IHTMLElement, &IID_IHTMLElement, &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeHtmlElement)
        COM_INTERFACE_ENTRY(IHTMLElement)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY_FUNC(IID_IHTMLMetaElement, 0, &CFakeHtmlElement::QueryMeta)
    END_COM_MAP()
    // A META element also answers IHTMLMetaElement, through an object of its own.
    static HRESULT WINAPI QueryMeta(void* pv, REFIID iid, void** ppv, DWORD_PTR dw);

    // The element's object (NULL for no node).
    static CComPtr<IHTMLElement> For(const std::shared_ptr<CHtmlTree>& tree, HtmlNode* node,
                                     const std::shared_ptr<CFakeCallLog>& log);

    void FinalRelease();

    STDMETHOD(get_tagName)(BSTR* p) override;
    STDMETHOD(get_id)(BSTR* p) override;
    STDMETHOD(get_className)(BSTR* p) override;
    STDMETHOD(get_title)(BSTR* p) override;
    STDMETHOD(getAttribute)(BSTR name, LONG flags, VARIANT* value) override;
    STDMETHOD(get_innerText)(BSTR* p) override;
    STDMETHOD(get_outerText)(BSTR* p) override;
    STDMETHOD(get_parentElement)(IHTMLElement** p) override;
    STDMETHOD(get_children)(IDispatch** p) override;
    STDMETHOD(get_all)(IDispatch** p) override;

    std::shared_ptr<CHtmlTree> m_tree;
    HtmlNode* m_node = nullptr;

private:
    HRESULT Text(LPCWSTR member, const std::wstring& text, BSTR* p);
};

} // namespace testkit
