#pragma once
// The frames of a fake page: one window per frame document, in the order the test gave them.
#include <atlbase.h>
#include <atlcom.h>
#include <mshtml.h>
#include <vector>
#include "FakeGuids.h"
#include "FakeObjectBase.h"

namespace testkit {

class ATL_NO_VTABLE CFakeFramesCollection
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IDispatchImpl<IHTMLFramesCollection2, &IID_IHTMLFramesCollection2, &kLibidMshtml, 4, 0>
{
public:
    BEGIN_COM_MAP(CFakeFramesCollection)
        COM_INTERFACE_ENTRY(IHTMLFramesCollection2)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    static CComPtr<IHTMLFramesCollection2> Of(const std::vector<CComPtr<IHTMLDocument2>>& documents,
                                              const std::shared_ptr<CFakeCallLog>& log);

    // By index (a number); VT_DISPATCH of the frame's window.
    STDMETHOD(item)(VARIANT* pvarIndex, VARIANT* pvarResult) override;
    STDMETHOD(get_length)(LONG* p) override;

    std::vector<CComPtr<IHTMLWindow2>> m_windows;
};

} // namespace testkit
