/*
 * Wraps each frame document in a window once, when the collection is made, and afterwards serves
 * those windows by number. It is a snapshot: frames added to the caller's list later don't appear.
 * The collection and its windows write to the same given log.
 */
#include "FakeFramesCollection.h"

#include "FakeComObject.h"
#include "FakeHtmlWindow.h"

namespace testkit {

CComPtr<IHTMLFramesCollection2> CFakeFramesCollection::Of(const std::vector<CComPtr<IHTMLDocument2>>& documents,
                                                          const std::shared_ptr<CFakeCallLog>& log)
{
    CComPtr<IUnknown> keeper;
    auto* object = CFakeComObject<CFakeFramesCollection>::New(log, keeper);
    for (const CComPtr<IHTMLDocument2>& document : documents)
    {
        CComPtr<IUnknown> windowKeeper;
        auto* window = CFakeComObject<CFakeHtmlWindow>::New(log, windowKeeper);
        window->m_spDocument = document;
        object->m_windows.push_back(CComPtr<IHTMLWindow2>(static_cast<IHTMLWindow2*>(window)));
    }
    // The returned pointer takes its own reference before keeper lets go of the object.
    return CComPtr<IHTMLFramesCollection2>(static_cast<IHTMLFramesCollection2*>(object));
}

STDMETHODIMP CFakeFramesCollection::item(VARIANT* pvarIndex, VARIANT* pvarResult)
{
    Log(L"IHTMLFramesCollection2.item");
    if (pvarIndex == NULL || pvarResult == NULL) return E_POINTER;
    ::VariantInit(pvarResult);
    CComVariant index;
    // Text that reads as a number works too: "1" is the second frame, while a frame's name fails
    // with E_INVALIDARG.
    if (FAILED(index.ChangeType(VT_I4, pvarIndex))) return E_INVALIDARG;
    // With two frames, 0 and 1 are valid and 2 is refused.
    if (index.lVal < 0 || index.lVal >= (LONG)m_windows.size()) return E_INVALIDARG;
    pvarResult->vt = VT_DISPATCH;
    // The window comes with a reference, which the caller releases by clearing the variant.
    return m_windows[index.lVal].QueryInterface(&pvarResult->pdispVal);
}

STDMETHODIMP CFakeFramesCollection::get_length(LONG* p)
{
    Log(L"IHTMLFramesCollection2.get_length");
    if (p == NULL) return E_POINTER;
    *p = (LONG)m_windows.size();
    return S_OK;
}

} // namespace testkit
