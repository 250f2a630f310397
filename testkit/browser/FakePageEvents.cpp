/*
 * Keeps the event sinks of a fake page and calls them when an event fires. CFakePageEvents holds
 * one list for all event interfaces, each entry tagged with its IID. CFakeConnectionPoint is the
 * COM face of that list for a single IID: it forwards Advise, Unadvise and EnumConnections and
 * logs them, so points given the same events object see the same sinks.
 */
#include "FakePageEvents.h"

namespace testkit {

// Fire and NameOf tell the kinds of sink apart by these values, which also decide whether a
// handler gets an argument.
const IID kDiidHTMLDocumentEvents = {0x3050f260, 0x98b5, 0x11cf, {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};
const IID kDiidHTMLDocumentEvents2 = {0x3050f613, 0x98b5, 0x11cf, {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};
const IID kDiidHTMLWindowEvents2 = {0x3050f625, 0x98b5, 0x11cf, {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};

HRESULT CFakePageEvents::Advise(REFIID iid, IUnknown* sink, DWORD* cookie)
{
    if (sink == NULL || cookie == NULL) return E_POINTER;
    *cookie = 0;
    // Sinks of dispinterfaces answer for the interface itself or for IDispatch.
    CComPtr<IDispatch> spDispatch;
    // A dispinterface has the vtable of IDispatch, so the pointer got for iid can be held and
    // called as one.
    if (FAILED(sink->QueryInterface(iid, reinterpret_cast<void**>(&spDispatch))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&spDispatch))))
        return CONNECT_E_CANNOTCONNECT;
    *cookie = m_nextCookie++;
    // The entry holds a reference to the sink until Unadvise erases it.
    m_sinks.push_back(Sink{iid, *cookie, spDispatch});
    return S_OK;
}

HRESULT CFakePageEvents::Unadvise(REFIID iid, DWORD cookie)
{
    // Cookie and interface must both match: a cookie handed out for document events is not found
    // through the window's point.
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
        if (it->cookie == cookie && InlineIsEqualGUID(it->iid, iid))
        {
            m_sinks.erase(it);
            return S_OK;
        }
    return CONNECT_E_NOCONNECTION;
}

size_t CFakePageEvents::Count(REFIID iid) const
{
    size_t n = 0;
    for (const Sink& s : m_sinks)
        if (InlineIsEqualGUID(s.iid, iid)) n++;
    return n;
}

std::vector<CONNECTDATA> CFakePageEvents::Connections(REFIID iid) const
{
    std::vector<CONNECTDATA> list;
    // The pointers are borrowed, with no AddRef, so they are good only while m_sinks still holds
    // the sinks.
    for (const Sink& s : m_sinks)
        if (InlineIsEqualGUID(s.iid, iid)) list.push_back(CONNECTDATA{s.sink.p, s.cookie});
    return list;
}

bool CFakePageEvents::Fire(REFIID iid, DISPID dispid, const std::wstring& name, IHTMLEventObj* event,
                           const std::shared_ptr<CFakeCallLog>& log)
{
    // A sink may unadvise while it hears the event: fire at a copy.
    std::vector<CComPtr<IDispatch>> sinks;
    for (const Sink& s : m_sinks)
        if (InlineIsEqualGUID(s.iid, iid)) sinks.push_back(s.sink);
    // HTMLDocumentEvents handlers take no parameters; the other kinds get the event object as
    // their only one.
    const bool withArgument = !InlineIsEqualGUID(iid, kDiidHTMLDocumentEvents);
    std::wstring kind = InlineIsEqualGUID(iid, kDiidHTMLWindowEvents2) ? L"window" : withArgument ? L"document2" : L"document";
    // Logged even with no sinks, as a count of 0; two document sinks for "click" give
    // "page:document click 2".
    if (log) log->Add(L"page:" + kind + L" " + name + L" " + std::to_wstring(sinks.size()));
    bool carryOn = true;
    for (auto& sink : sinks)
    {
        VARIANTARG arg;
        ::VariantInit(&arg);
        // The argument borrows the caller's reference to the event, so it is not cleared
        // afterwards.
        arg.vt = VT_DISPATCH;
        arg.pdispVal = event;
        DISPPARAMS dp = {withArgument ? &arg : NULL, NULL, withArgument ? 1u : 0u, 0};
        CComVariant result;
        sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, &result, NULL, NULL);
        // Only a boolean false cancels; an empty result or another type does not. The remaining
        // sinks are still called, and one refusal is enough to return false.
        if (result.vt == VT_BOOL && result.boolVal == VARIANT_FALSE) carryOn = false;
    }
    return carryOn;
}

// ------------------------------------------------------------------------------------------ point

CComPtr<IConnectionPoint> CFakeConnectionPoint::Of(IConnectionPointContainer* container, REFIID iid,
                                                   const std::shared_ptr<CFakePageEvents>& events,
                                                   const std::shared_ptr<CFakeCallLog>& log)
{
    CComObject<CFakeConnectionPoint>* object = NULL;
    CComObject<CFakeConnectionPoint>::CreateInstance(&object);
    // CreateInstance returns an object with no references, so this pointer takes the first one
    // before anything else uses it.
    CComPtr<IConnectionPoint> sp(object);
    object->m_spContainer = container;
    object->m_iid = iid;
    object->m_events = events;
    object->m_log = log;
    return sp;
}

STDMETHODIMP CFakeConnectionPoint::GetConnectionInterface(IID* pIID)
{
    if (pIID == NULL) return E_POINTER;
    *pIID = m_iid;
    return S_OK;
}

STDMETHODIMP CFakeConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC)
{
    if (ppCPC == NULL) return E_POINTER;
    return m_spContainer.CopyTo(ppCPC);
}

namespace {
std::wstring NameOf(REFIID iid)
{
    if (InlineIsEqualGUID(iid, kDiidHTMLDocumentEvents)) return L"HTMLDocumentEvents";
    if (InlineIsEqualGUID(iid, kDiidHTMLDocumentEvents2)) return L"HTMLDocumentEvents2";
    return L"HTMLWindowEvents2";
}
} // namespace

STDMETHODIMP CFakeConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie)
{
    HRESULT hr = m_events->Advise(m_iid, pUnkSink, pdwCookie);
    // The result is logged as a signed decimal: success reads 0, CONNECT_E_CANNOTCONNECT reads
    // -2147220990.
    if (m_log) m_log->Add(L"IConnectionPoint.Advise " + NameOf(m_iid) + L" " + std::to_wstring(hr));
    return hr;
}

STDMETHODIMP CFakeConnectionPoint::Unadvise(DWORD dwCookie)
{
    HRESULT hr = m_events->Unadvise(m_iid, dwCookie);
    if (m_log) m_log->Add(L"IConnectionPoint.Unadvise " + NameOf(m_iid) + L" " + std::to_wstring(hr));
    return hr;
}

STDMETHODIMP CFakeConnectionPoint::EnumConnections(IEnumConnections** ppEnum)
{
    if (m_log) m_log->Add(L"IConnectionPoint.EnumConnections " + NameOf(m_iid));
    if (ppEnum == NULL) return E_POINTER;
    *ppEnum = NULL;
    // The enumerator copies the list, holding each sink while it lives.
    std::vector<CONNECTDATA> list = m_events->Connections(m_iid);
    typedef CComEnum<IEnumConnections, &IID_IEnumConnections, CONNECTDATA, _Copy<CONNECTDATA>> Enum;
    CComObject<Enum>* pEnum = NULL;
    HRESULT hr = CComObject<Enum>::CreateInstance(&pEnum);
    if (FAILED(hr)) return hr;
    // Takes the first reference, so the enumerator is freed if Init fails; Detach below hands that
    // reference to the caller.
    CComPtr<IEnumConnections> keep(pEnum);
    CONNECTDATA none = {NULL, 0};
    // An empty vector may give a null data(), and the enumerator fails its calls on null bounds.
    // Two equal pointers to a dummy entry make a valid empty range instead.
    hr = list.empty() ? pEnum->Init(&none, &none, NULL, AtlFlagCopy)
                      : pEnum->Init(list.data(), list.data() + list.size(), NULL, AtlFlagCopy);
    if (FAILED(hr)) return hr;
    *ppEnum = keep.Detach();
    return S_OK;
}

} // namespace testkit
