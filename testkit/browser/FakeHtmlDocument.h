#pragma once
// A fake page's document: made by the fake browser for each load, or alone from a fixture text.
#include <atlbase.h>
#include <atlcom.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeGuids.h"
#include "FakeObjectBase.h"
#include "FakePageEvents.h"
#include "FakePageGuids.h"
#include "FakePageStubs.h"
#include "FakeStubs.h"
#include "HtmlTree.h"

namespace testkit {

class ATL_NO_VTABLE CFakeHtmlDocument
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CFakeObjectBase,
      public IHTMLDocument2Stubs<CFakeHtmlDocument,
                                 IDispatchImpl<IHTMLDocument2, &IID_IHTMLDocument2, &kLibidMshtml, 4, 0>>,
      public IHTMLDocument3Stubs<CFakeHtmlDocument,
                                 IDispatchImpl<IHTMLDocument3, &IID_IHTMLDocument3, &kLibidMshtml, 4, 0>>,
      public IHTMLDocument5Stubs<CFakeHtmlDocument,
                                 IDispatchImpl<IHTMLDocument5, &kIidHTMLDocument5, &kLibidMshtml, 4, 0>>,
      public IOleWindow,
      public IPersistStreamInitStubs<CFakeHtmlDocument>,
      public IViewObject2Stubs<CFakeHtmlDocument>,
      public IOleObjectStubs<CFakeHtmlDocument>,
      public IFakeEventContainer<CFakeHtmlDocument>
{
public:
    BEGIN_COM_MAP(CFakeHtmlDocument)
        COM_INTERFACE_ENTRY(IHTMLDocument2)
        COM_INTERFACE_ENTRY_IID(IID_IHTMLDocument, IHTMLDocument2)
        COM_INTERFACE_ENTRY2(IDispatch, IHTMLDocument2)
        COM_INTERFACE_ENTRY(IHTMLDocument3)
        COM_INTERFACE_ENTRY_IID(kIidHTMLDocument5, IHTMLDocument5)
        COM_INTERFACE_ENTRY(IOleWindow)
        COM_INTERFACE_ENTRY(IPersistStreamInit)
        COM_INTERFACE_ENTRY(IViewObject2)
        COM_INTERFACE_ENTRY_IID(IID_IViewObject, IViewObject2)
        COM_INTERFACE_ENTRY(IOleObject)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    // ---- IViewObject (FakeHtmlDocumentView.cpp): the page paints a known pattern: the page's
    // point (x, y) in the colour PagePixel(x, y), in 50-pixel cells, the page scrolled as its scroll
    // element says (HTML's fake-scroll with a DOCTYPE, else BODY's), clamped to the bounds as the
    // view (bounds as large as the page draw it from the top). Logged as
    // "IViewObject.Draw <aspect> <cx>x<cy>".
    static COLORREF PagePixel(LONG x, LONG y);
    STDMETHOD(Draw)(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev,
                    HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL lprcWBounds,
                    WINBOOL(STDMETHODCALLTYPE* pfnContinue)(ULONG_PTR dwContinue), ULONG_PTR dwContinue) override;

    // ---- IPersistStreamInit (FakeHtmlDocumentPersist.cpp): a text loaded into the page is logged
    // as "IPersistStreamInit.Load " and its bytes in hexadecimal, and read as the page's new tree.
    STDMETHOD(InitNew)() override;
    STDMETHOD(Load)(LPSTREAM pStm) override;

    // A document read from the text, at the address (which only names it).
    static CComPtr<IHTMLDocument2> FromFixture(const std::wstring& html, const std::wstring& url = L"about:blank",
                                               const std::shared_ptr<CFakeCallLog>& log = nullptr);

    STDMETHOD(get_all)(IHTMLElementCollection** p) override;
    STDMETHOD(get_body)(IHTMLElement** p) override;
    STDMETHOD(get_title)(BSTR* p) override;
    STDMETHOD(put_title)(BSTR v) override;
    STDMETHOD(get_URL)(BSTR* p) override;
    STDMETHOD(get_parentWindow)(IHTMLWindow2** p) override;
    STDMETHOD(getElementsByTagName)(BSTR v, IHTMLElementCollection** pelColl) override;
    STDMETHOD(get_documentElement)(IHTMLElement** p) override;
    // The page's address split as a location; its frames as windows over m_frames.
    STDMETHOD(get_location)(IHTMLLocation** p) override;
    STDMETHOD(get_frames)(IHTMLFramesCollection2** p) override;
    STDMETHOD(getElementById)(BSTR v, IHTMLElement** pel) override;

    // ---- modes, hit tests, frames and events (FakeHtmlDocumentPage.cpp)
    // The fake behind a document pointer, or NULL for any other object.
    static CFakeHtmlDocument* Of(IUnknown* pUnk);
    // "CSS1Compat" for a page with a DOCTYPE, else "BackCompat", unless m_compatMode says otherwise.
    STDMETHOD(get_compatMode)(BSTR* p) override;
    // The deepest element whose fake-rect holds the point.
    STDMETHOD(elementFromPoint)(LONG x, LONG y, IHTMLElement** elementHit) override;
    // A frame's document names the document of its parent window; its window's parent and top
    // are then that document's (none: the page is its own parent and top).
    CComPtr<IHTMLDocument2> m_spParent;
    POINT m_windowScreen = {0, 0};    // the window's screenLeft and screenTop
    CComPtr<IHTMLEventObj> m_spEvent;  // the window's current event
    std::wstring m_compatMode;
    // IOleWindow: the page's window ("Internet Explorer_Server") of the control that loaded the
    // document; E_FAIL for a document made alone.
    STDMETHOD(GetWindow)(HWND* phwnd) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) override;

    // ---- the page as a picture, further (FakeHtmlDocumentView.cpp): a page not scrolled shows
    // PatternAt(x, y) at (x, y) from the bounds' corner (the same pattern as PagePixel); freezing and
    // the extent are logged ("IViewObject.Freeze", "IViewObject.Unfreeze",
    // "IOleObject.SetExtent 1 <cx>x<cy>").
    static COLORREF PatternAt(LONG x, LONG y) { return PagePixel(x, y); }
    // The other way round: the page point of the top-left corner of the cell a pixel of the
    // pattern shows; false for a colour the pattern does not paint (FakePixelDecoder.cpp).
    static bool PagePointOf(COLORREF colour, POINT* cell);
    STDMETHOD(Freeze)(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) override;
    STDMETHOD(Unfreeze)(DWORD dwFreeze) override;
    STDMETHOD(SetExtent)(DWORD dwDrawAspect, SIZEL* psizel) override;
    STDMETHOD(GetExtent)(DWORD dwDrawAspect, SIZEL* psizel) override;
    SIZEL m_extent = {2540 * 8, 2540 * 6};  // HIMETRIC
    int m_frozen = 0;

    std::shared_ptr<CHtmlTree> m_tree;
    HWND m_hwndWindow = NULL;
    std::wstring m_url;
    std::wstring m_title;  // set by script; else the TITLE element's
    bool m_titleSet = false;
    std::vector<CComPtr<IHTMLDocument2>> m_frames;  // documents of the page's frames, in order

    // ---- colour, date, plug-ins and focus (FakeHtmlDocumentProps.cpp)
    // The BODY's bgcolor attribute, else white, unless put.
    STDMETHOD(get_bgColor)(VARIANT* p) override;
    STDMETHOD(put_bgColor)(VARIANT v) override;
    // m_lastModified; when empty, the time of the first read ("MM/DD/YYYY hh:mm:ss"), as a page
    // that names no date shows, kept from then on.
    STDMETHOD(get_lastModified)(BSTR* p) override;
    // The APPLET and OBJECT elements, in document order.
    STDMETHOD(get_applets)(IHTMLElementCollection** p) override;
    // m_spActiveElement when a test gives one, else the BODY.
    STDMETHOD(get_activeElement)(IHTMLElement** p) override;
    std::wstring m_lastModified;
    CComPtr<IHTMLElement> m_spActiveElement;
    std::wstring m_bgColor;
    bool m_bgColorSet = false;

    // ---- the page script's global values (FakeHtmlDocumentScript.cpp): get_Script answers an
    // object that finds the names of m_scriptValues exactly as written (case-sensitive) and reads
    // them as properties ("IHTMLDocument.get_Script", "script.GetIDsOfNames <name>",
    // "script.get <name>"); any other name is unknown.
    STDMETHOD(get_Script)(IDispatch** p) override;
    std::vector<std::pair<std::wstring, CComVariant>> m_scriptValues;
    // ---- events (FakeUserActions.cpp): HTMLDocumentEvents and HTMLDocumentEvents2 here,
    // HTMLWindowEvents2 on every window object of the page, one set of sinks for the page.
    void FinalRelease();  // the page's tree forgets its document
    static const IID* const* EventInterfaces();
    std::shared_ptr<CFakePageEvents> PageEvents() { return m_events; }
    std::shared_ptr<CFakePageEvents> m_events = std::make_shared<CFakePageEvents>();
    // ---- the document's own handlers (FakeHtmlDocumentHandlers.cpp): what a script puts in
    // onclick, ondblclick, onmousedown ... is kept and read back (null until put; logged
    // "IHTMLDocument2.put_<name> <vt>"); a user action's event reaches the one for its name after
    // the elements' handlers, with window.event set, before the document's sinks.
    STDMETHOD(get_onclick)(VARIANT* p) override;
    STDMETHOD(put_onclick)(VARIANT v) override;
    STDMETHOD(get_ondblclick)(VARIANT* p) override;
    STDMETHOD(put_ondblclick)(VARIANT v) override;
    STDMETHOD(get_onmousedown)(VARIANT* p) override;
    STDMETHOD(put_onmousedown)(VARIANT v) override;
    STDMETHOD(get_onmouseup)(VARIANT* p) override;
    STDMETHOD(put_onmouseup)(VARIANT v) override;
    STDMETHOD(get_onmousemove)(VARIANT* p) override;
    STDMETHOD(put_onmousemove)(VARIANT v) override;
    STDMETHOD(get_onmouseover)(VARIANT* p) override;
    STDMETHOD(put_onmouseover)(VARIANT v) override;
    STDMETHOD(get_onmouseout)(VARIANT* p) override;
    STDMETHOD(put_onmouseout)(VARIANT v) override;
    STDMETHOD(get_onkeydown)(VARIANT* p) override;
    STDMETHOD(put_onkeydown)(VARIANT v) override;
    STDMETHOD(get_onkeyup)(VARIANT* p) override;
    STDMETHOD(put_onkeyup)(VARIANT v) override;
    STDMETHOD(get_onkeypress)(VARIANT* p) override;
    STDMETHOD(put_onkeypress)(VARIANT v) override;
    // The handler put for the event ("onclick" ...); null when none was.
    CComVariant HandlerFor(const std::wstring& name) const;
    std::map<std::wstring, CComVariant> m_handlers;
    // The links and named anchors, in document order (FakeHtmlParts.cpp).
    STDMETHOD(get_links)(IHTMLElementCollection** p) override;
    STDMETHOD(get_anchors)(IHTMLElementCollection** p) override;
};

} // namespace testkit
