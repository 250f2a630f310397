/*
 * Passes a window's location and frames on to its document, and scrolls the page by moving one
 * element of that document. Without a document all three members fail with E_FAIL, after logging
 * the call.
 */
#include "FakeHtmlWindow.h"

#include "FakeHtmlDocument.h"

namespace testkit {

STDMETHODIMP CFakeHtmlWindow::get_location(IHTMLLocation** p)
{
    Log(L"IHTMLWindow2.get_location");
    if (p == NULL) return E_POINTER;
    *p = NULL;
    return m_spDocument != NULL ? m_spDocument->get_location(p) : E_FAIL;
}

STDMETHODIMP CFakeHtmlWindow::get_frames(IHTMLFramesCollection2** p)
{
    Log(L"IHTMLWindow2.get_frames");
    if (p == NULL) return E_POINTER;
    *p = NULL;
    return m_spDocument != NULL ? m_spDocument->get_frames(p) : E_FAIL;
}

STDMETHODIMP CFakeHtmlWindow::scrollBy(LONG x, LONG y)
{
    Log(L"IHTMLWindow2.scrollBy " + std::to_wstring(x) + L" " + std::to_wstring(y));
    if (m_spDocument == NULL) return E_FAIL;
    CComBSTR mode;
    CFakeHtmlDocument* doc = CFakeHtmlDocument::Of(m_spDocument);
    if (doc != nullptr) doc->get_compatMode(&mode);
    CComPtr<IHTMLElement> spScroller;
    // A mode that could not be read stays NULL and counts as quirks, so the body is scrolled.
    if (mode.m_str != NULL && ::wcscmp(mode, L"CSS1Compat") == 0)
    {
        CComQIPtr<IHTMLDocument3> spDoc3(m_spDocument);
        if (spDoc3 != NULL) spDoc3->get_documentElement(&spScroller);
    }
    else
    {
        m_spDocument->get_body(&spScroller);
    }
    CComQIPtr<IHTMLElement2> spElement(spScroller);
    // A page with no element to scroll is no error: the call succeeds and moves nothing.
    if (spElement == NULL) return S_OK;
    LONG left = 0, top = 0;
    spElement->get_scrollLeft(&left);
    spElement->get_scrollTop(&top);
    // The offsets are relative: at top 100, scrollBy(0, 40) puts 140, and a negative y moves back
    // up.
    spElement->put_scrollLeft(left + x);
    spElement->put_scrollTop(top + y);
    return S_OK;
}

} // namespace testkit
