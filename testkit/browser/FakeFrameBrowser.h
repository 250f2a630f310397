#pragma once
// The browser object of one frame of a fake page: what a frame's events name as their pDisp, and
// what navigates the frame alone. It answers for its frame's document and address; its application
// and parent are the control.
#include <atlbase.h>
#include <atlcom.h>

#include <exdisp.h>

#include <string>

#include "FakeGuids.h"
#include "FakeObjectBase.h"
#include "FakeStubs.h"

namespace testkit {

class CFakeWebBrowser;

class ATL_NO_VTABLE CFakeFrameBrowser
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IWebBrowser2Stubs<CFakeFrameBrowser, IDispatchImpl<IWebBrowser2, &IID_IWebBrowser2, &LIBID_SHDocVw, 1, 0>>
{
public:
    BEGIN_COM_MAP(CFakeFrameBrowser)
        COM_INTERFACE_ENTRY(IWebBrowser2)
        COM_INTERFACE_ENTRY_IID(IID_IWebBrowserApp, IWebBrowser2)
        COM_INTERFACE_ENTRY_IID(IID_IWebBrowser, IWebBrowser2)
        COM_INTERFACE_ENTRY2(IDispatch, IWebBrowser2)
    END_COM_MAP()

    STDMETHOD(Navigate)(BSTR URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                        VARIANT* Headers) override;
    // Loads the frame alone, with the frame's events (logged "IWebBrowser2.Navigate2 <url> frame=<i>").
    STDMETHOD(Navigate2)(VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                         VARIANT* Headers) override;
    STDMETHOD(get_Document)(IDispatch** ppDisp) override;
    STDMETHOD(get_LocationURL)(BSTR* LocationURL) override;
    STDMETHOD(get_LocationName)(BSTR* LocationName) override;
    STDMETHOD(get_Application)(IDispatch** ppDisp) override;
    STDMETHOD(get_Parent)(IDispatch** ppDisp) override;
    STDMETHOD(get_TopLevelContainer)(VARIANT_BOOL* pBool) override;
    STDMETHOD(get_ReadyState)(READYSTATE* plReadyState) override;
    STDMETHOD(get_Busy)(VARIANT_BOOL* pBool) override;

    CFakeWebBrowser* m_owner = nullptr;  // cleared when the control goes, or the frame with its page
    size_t m_index = 0;                  // the frame's number in the control
    int m_parent = -1;                   // the frame whose page holds it; -1: the control's page
    size_t m_slot = 0;                   // its place among the frames of that page
    bool m_arrived = false;              // its page of the current navigation is in
    std::wstring m_name;
    std::wstring m_url;
    CComPtr<IDispatch> m_spDocument;
};

} // namespace testkit
