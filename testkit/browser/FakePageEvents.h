#pragma once
// The event sinks of a fake page: HTMLDocumentEvents and HTMLDocumentEvents2 advised on its
// document, HTMLWindowEvents2 on its window. One page keeps one set, which every window object of
// the page shares, so that a sink advised on one window pointer hears what the page fires however
// the window was reached.
#include <atlbase.h>
#include <atlcom.h>

#include <mshtml.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeCallLog.h"

namespace testkit {

// The page's event interfaces (the import library lacks their identifiers).
extern const IID kDiidHTMLDocumentEvents;
extern const IID kDiidHTMLDocumentEvents2;
extern const IID kDiidHTMLWindowEvents2;

// Event numbers the kit fires, the same in both document interfaces.
enum FakePageEvent : DISPID
{
    kOnClick = -600,
    kOnDblClick = -601,
    kOnKeyDown = -602,
    kOnKeyPress = -603,
    kOnKeyUp = -604,
    kOnMouseDown = -605,
    kOnMouseUp = -607,
    kOnContextMenu = 1023,
    kOnWindowLoad = 1003,
    kOnWindowUnload = 1008,
};

class CFakePageEvents
{
public:
    HRESULT Advise(REFIID iid, IUnknown* sink, DWORD* cookie);
    HRESULT Unadvise(REFIID iid, DWORD cookie);
    size_t Count(REFIID iid) const;
    // The sinks advised for the interface, in the order they came, each with its cookie.
    std::vector<CONNECTDATA> Connections(REFIID iid) const;

    // Fires the event at every sink of the interface: the first-generation document interface
    // gets no argument, the others the event object. Logged "page:<name>" with the count of sinks.
    // Returns false when a sink answered VARIANT_FALSE (the page's default action is cancelled).
    bool Fire(REFIID iid, DISPID dispid, const std::wstring& name, IHTMLEventObj* event,
              const std::shared_ptr<CFakeCallLog>& log);

private:
    struct Sink
    {
        IID iid;
        DWORD cookie;
        CComPtr<IDispatch> sink;
    };
    std::vector<Sink> m_sinks;
    DWORD m_nextCookie = 1;
};

// A connection point over one interface of a page's sink set.
class ATL_NO_VTABLE CFakeConnectionPoint : public CComObjectRootEx<CComSingleThreadModel>, public IConnectionPoint
{
public:
    BEGIN_COM_MAP(CFakeConnectionPoint)
        COM_INTERFACE_ENTRY(IConnectionPoint)
    END_COM_MAP()

    static CComPtr<IConnectionPoint> Of(IConnectionPointContainer* container, REFIID iid,
                                        const std::shared_ptr<CFakePageEvents>& events,
                                        const std::shared_ptr<CFakeCallLog>& log);

    STDMETHOD(GetConnectionInterface)(IID* pIID) override;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) override;
    STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) override;
    STDMETHOD(Unadvise)(DWORD dwCookie) override;
    STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) override;

private:
    CComPtr<IConnectionPointContainer> m_spContainer;
    IID m_iid = IID_NULL;
    std::shared_ptr<CFakePageEvents> m_events;
    std::shared_ptr<CFakeCallLog> m_log;
};

// IConnectionPointContainer for a page object: T gives PageEvents() (its page's sink set, or
// nullptr), EventInterfaces() (a null-terminated list) and its log.
template <class T>
class ATL_NO_VTABLE IFakeEventContainer : public IConnectionPointContainer
{
public:
    // One point per event interface the object offers (none while it has no page).
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override
    {
        static_cast<T*>(this)->Log(L"IConnectionPointContainer.EnumConnectionPoints");
        if (ppEnum == NULL) return E_POINTER;
        *ppEnum = NULL;
        std::vector<CComPtr<IConnectionPoint>> points;
        for (const IID* const* iid = T::EventInterfaces(); *iid != nullptr; ++iid)
        {
            CComPtr<IConnectionPoint> point;
            if (SUCCEEDED(FindConnectionPoint(**iid, &point)) && point != NULL) points.push_back(point);
        }
        std::vector<IConnectionPoint*> raw;
        for (auto& point : points) raw.push_back(point.p);
        typedef CComEnum<IEnumConnectionPoints, &IID_IEnumConnectionPoints, IConnectionPoint*,
                         _CopyInterface<IConnectionPoint>>
            Enum;
        CComObject<Enum>* pEnum = NULL;
        HRESULT hr = CComObject<Enum>::CreateInstance(&pEnum);
        if (FAILED(hr)) return hr;
        CComPtr<IEnumConnectionPoints> keep(pEnum);
        IConnectionPoint* none = NULL;
        hr = raw.empty() ? pEnum->Init(&none, &none, NULL, AtlFlagCopy)
                         : pEnum->Init(raw.data(), raw.data() + raw.size(), NULL, AtlFlagCopy);
        if (FAILED(hr)) return hr;
        *ppEnum = keep.Detach();
        return S_OK;
    }
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override
    {
        if (ppCP == NULL) return E_POINTER;
        *ppCP = NULL;
        T* self = static_cast<T*>(this);
        std::shared_ptr<CFakePageEvents> events = self->PageEvents();
        for (const IID* const* iid = T::EventInterfaces(); *iid != nullptr; ++iid)
            if (InlineIsEqualGUID(riid, **iid) && events)
            {
                *ppCP = CFakeConnectionPoint::Of(this, riid, events, self->m_log).Detach();
                return S_OK;
            }
        return CONNECT_E_NOCONNECTION;
    }
};

} // namespace testkit
