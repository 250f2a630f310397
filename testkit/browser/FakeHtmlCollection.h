#pragma once
// A list of elements of a fake page (all, children, by tag name), looked up as browsers do: by
// index, or by id or name, where several matches make a smaller collection.
#include <atlbase.h>
#include <atlcom.h>

#include <memory>
#include <vector>

#include "FakeGuids.h"
#include "FakeObjectBase.h"
#include "FakeStubs.h"
#include "HtmlTree.h"

namespace testkit {

class ATL_NO_VTABLE CFakeHtmlCollection
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IHTMLElementCollectionStubs<CFakeHtmlCollection, IDispatchImpl<IHTMLElementCollection,
                                                                            &IID_IHTMLElementCollection,
                                                                            &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeHtmlCollection)
        COM_INTERFACE_ENTRY(IHTMLElementCollection)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    static CComPtr<IHTMLElementCollection> Of(const std::shared_ptr<CHtmlTree>& tree, std::vector<HtmlNode*> nodes,
                                              const std::shared_ptr<CFakeCallLog>& log);

    STDMETHOD(get_length)(LONG* p) override;
    STDMETHOD(item)(VARIANT name, VARIANT index, IDispatch** pdisp) override;
    STDMETHOD(tags)(VARIANT tagName, IDispatch** pdisp) override;

    std::shared_ptr<CHtmlTree> m_tree;
    std::vector<HtmlNode*> m_nodes;
};

} // namespace testkit
