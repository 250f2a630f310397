// The mode, hit-test, frame and event side of a fake page's document and window.
#include "FakeHtmlDocument.h"

#include "FakeHtmlElement.h"
#include "FakeHtmlWindow.h"
#include "FakePageObjects.h"

namespace testkit {

CFakeHtmlDocument* CFakeHtmlDocument::Of(IUnknown* pUnk)
{
    // Any interface of the object will do, since the query leads to IHTMLDocument2 and the cast
    // starts from there. The result carries no reference: it is good only while the caller holds
    // the object.
    CComQIPtr<IHTMLDocument2> sp(pUnk);
    if (sp == NULL) return nullptr;
    return dynamic_cast<CFakeHtmlDocument*>(sp.p);
}

STDMETHODIMP CFakeHtmlDocument::get_compatMode(BSTR* p)
{
    Log(L"IHTMLDocument5.get_compatMode");
    if (p == NULL) return E_POINTER;
    std::wstring mode = m_compatMode;
    if (mode.empty()) mode = m_tree->Doctype().empty() ? L"BackCompat" : L"CSS1Compat";
    *p = ::SysAllocString(mode.c_str());
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::elementFromPoint(LONG x, LONG y, IHTMLElement** elementHit)
{
    Log(L"IHTMLDocument2.elementFromPoint " + std::to_wstring(x) + L" " + std::to_wstring(y));
    if (elementHit == NULL) return E_POINTER;
    // Stays null when no box holds the point; For then gives an empty pointer, so the caller gets
    // NULL with S_OK.
    HtmlNode* hit = nullptr;
    // Document order puts inner elements after outer ones: the last box that holds the point wins.
    for (HtmlNode* node : m_tree->AllElements())
    {
        // Left, top, right, bottom, with the last two outside the box: 0, 0, 50, 20 holds (49, 19)
        // but not (50, 19).
        LONG v[4];
        if (FakeNumbers(node, L"fake-rect", 4, v) && x >= v[0] && x < v[2] && y >= v[1] && y < v[3]) hit = node;
    }
    *elementHit = CFakeHtmlElement::For(m_tree, hit, m_log).Detach();
    return S_OK;
}

STDMETHODIMP CFakeHtmlWindow::get_event(IHTMLEventObj** p)
{
    Log(L"IHTMLWindow2.get_event");
    if (p == NULL) return E_POINTER;
    // The event is kept in the document, not in the window; without a fake document behind the
    // window the answer is NULL.
    CFakeHtmlDocument* doc = CFakeHtmlDocument::Of(m_spDocument);
    *p = doc != nullptr ? doc->m_spEvent : NULL;
    // The assignment copied a bare pointer, so the caller's reference is added here and the
    // document keeps its own.
    if (*p != NULL) (*p)->AddRef();
    return S_OK;
}

STDMETHODIMP CFakeHtmlWindow::get_screenLeft(LONG* p)
{
    Log(L"IHTMLWindow3.get_screenLeft");
    if (p == NULL) return E_POINTER;
    CFakeHtmlDocument* doc = CFakeHtmlDocument::Of(m_spDocument);
    *p = doc != nullptr ? doc->m_windowScreen.x : 0;
    return S_OK;
}

STDMETHODIMP CFakeHtmlWindow::get_screenTop(LONG* p)
{
    Log(L"IHTMLWindow3.get_screenTop");
    if (p == NULL) return E_POINTER;
    // As with screenLeft, no fake document means 0 with S_OK.
    CFakeHtmlDocument* doc = CFakeHtmlDocument::Of(m_spDocument);
    *p = doc != nullptr ? doc->m_windowScreen.y : 0;
    return S_OK;
}

} // namespace testkit
