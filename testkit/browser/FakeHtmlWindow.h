#pragma once
// The window of a fake page: its document, and itself as parent and top.
#include <atlbase.h>
#include <atlcom.h>

#include "FakeGuids.h"
#include "FakeObjectBase.h"
#include "FakePageEvents.h"
#include "FakePageStubs.h"
#include "FakeStubs.h"

namespace testkit {

class ATL_NO_VTABLE CFakeHtmlWindow
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IHTMLWindow2Stubs<CFakeHtmlWindow, IDispatchImpl<IHTMLWindow2, &IID_IHTMLWindow2, &kLibidMshtml, 4, 0>>,
      public IHTMLWindow3Stubs<CFakeHtmlWindow, IDispatchImpl<IHTMLWindow3, &IID_IHTMLWindow3, &kLibidMshtml, 4, 0>>,
      public IFakeEventContainer<CFakeHtmlWindow>
{
public:
    BEGIN_COM_MAP(CFakeHtmlWindow)
        COM_INTERFACE_ENTRY(IHTMLWindow2)
        COM_INTERFACE_ENTRY_IID(IID_IHTMLFramesCollection2, IHTMLWindow2)
        COM_INTERFACE_ENTRY2(IDispatch, IHTMLWindow2)
        COM_INTERFACE_ENTRY(IHTMLWindow3)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    STDMETHOD(get_document)(IHTMLDocument2** p) override;
    STDMETHOD(get_parent)(IHTMLWindow2** p) override;
    STDMETHOD(get_top)(IHTMLWindow2** p) override;
    STDMETHOD(get_self)(IHTMLWindow2** p) override;
    STDMETHOD(get_window)(IHTMLWindow2** p) override;
    // The document's m_spEvent, and its m_windowScreen (FakeHtmlDocumentPage.cpp).
    STDMETHOD(get_event)(IHTMLEventObj** p) override;
    STDMETHOD(get_screenLeft)(LONG* p) override;
    STDMETHOD(get_screenTop)(LONG* p) override;
    // The page's history, travelling the control that loaded the page (FakeTravelLog.cpp).
    STDMETHOD(get_history)(IOmHistory** p) override;
    // The document's location and frames; scrollBy moves the page's scroll element (HTML in
    // standards mode, BODY in quirks), clamped as the element clamps (FakeHtmlWindowPage.cpp).
    STDMETHOD(get_location)(IHTMLLocation** p) override;
    STDMETHOD(get_frames)(IHTMLFramesCollection2** p) override;
    STDMETHOD(scrollBy)(LONG x, LONG y) override;

    CComPtr<IHTMLDocument2> m_spDocument;

    // ---- events and script (FakeUserActions.cpp): HTMLWindowEvents2 sinks are the page's; the
    // external object is the host's (IDocHostUIHandler::GetExternal, logged "host.GetExternal").
    static const IID* const* EventInterfaces();
    std::shared_ptr<CFakePageEvents> PageEvents();
    STDMETHOD(get_external)(IDispatch** p) override;

private:
    HRESULT Self(LPCWSTR member, IHTMLWindow2** p);
};

} // namespace testkit
