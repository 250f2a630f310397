#pragma once
// The window of a fake page: its document, and itself as parent and top.
#include <atlbase.h>
#include <atlcom.h>

#include "FakeGuids.h"
#include "FakeObjectBase.h"
#include "FakeStubs.h"

namespace testkit {

class ATL_NO_VTABLE CFakeHtmlWindow
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IHTMLWindow2Stubs<CFakeHtmlWindow, IDispatchImpl<IHTMLWindow2, &IID_IHTMLWindow2, &kLibidMshtml, 4, 0>>
{
public:
    BEGIN_COM_MAP(CFakeHtmlWindow)
        COM_INTERFACE_ENTRY(IHTMLWindow2)
        COM_INTERFACE_ENTRY_IID(IID_IHTMLFramesCollection2, IHTMLWindow2)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    STDMETHOD(get_document)(IHTMLDocument2** p) override;
    STDMETHOD(get_parent)(IHTMLWindow2** p) override;
    STDMETHOD(get_top)(IHTMLWindow2** p) override;
    STDMETHOD(get_self)(IHTMLWindow2** p) override;
    STDMETHOD(get_window)(IHTMLWindow2** p) override;

    CComPtr<IHTMLDocument2> m_spDocument;

private:
    HRESULT Self(LPCWSTR member, IHTMLWindow2** p);
};

} // namespace testkit
