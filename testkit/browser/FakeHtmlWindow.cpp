/*
 * Answers where a window stands in a tree of frames. The window holds no link to its parent;
 * get_parent and get_top work it out on each call from m_spParent of the document, and a window
 * with no parent document answers with itself through Self.
 */
#include "FakeHtmlWindow.h"

#include "FakeHtmlDocument.h"

namespace testkit {

STDMETHODIMP CFakeHtmlWindow::get_document(IHTMLDocument2** p)
{
    Log(L"IHTMLWindow2.get_document");
    if (p == NULL) return E_POINTER;
    *p = m_spDocument;
    if (*p != NULL) (*p)->AddRef();
    return S_OK;
}

// Logs for its caller, so get_parent and get_top must not log before calling it, or the member
// would be entered twice.
HRESULT CFakeHtmlWindow::Self(LPCWSTR member, IHTMLWindow2** p)
{
    Log(std::wstring(L"IHTMLWindow2.") + member);
    if (p == NULL) return E_POINTER;
    *p = static_cast<IHTMLWindow2*>(this);
    (*p)->AddRef();
    return S_OK;
}

// A page without frames is its own parent and top; a frame's are its parent document's.
STDMETHODIMP CFakeHtmlWindow::get_parent(IHTMLWindow2** p)
{
    CFakeHtmlDocument* doc = CFakeHtmlDocument::Of(m_spDocument);
    if (doc == nullptr || doc->m_spParent == NULL) return Self(L"get_parent", p);
    Log(L"IHTMLWindow2.get_parent");
    if (p == NULL) return E_POINTER;
    return doc->m_spParent->get_parentWindow(p);
}
STDMETHODIMP CFakeHtmlWindow::get_top(IHTMLWindow2** p)
{
    CFakeHtmlDocument* doc = CFakeHtmlDocument::Of(m_spDocument);
    if (doc == nullptr || doc->m_spParent == NULL) return Self(L"get_top", p);
    Log(L"IHTMLWindow2.get_top");
    if (p == NULL) return E_POINTER;
    CComPtr<IHTMLDocument2> top = doc->m_spParent;
    // For frame C inside frame B inside page A, top starts at B, moves to A and stops there
    // because A has no parent.
    for (CFakeHtmlDocument* up = CFakeHtmlDocument::Of(top); up != nullptr && up->m_spParent != NULL;
         up = CFakeHtmlDocument::Of(top))
        top = up->m_spParent;
    return top->get_parentWindow(p);
}
STDMETHODIMP CFakeHtmlWindow::get_self(IHTMLWindow2** p) { return Self(L"get_self", p); }
STDMETHODIMP CFakeHtmlWindow::get_window(IHTMLWindow2** p) { return Self(L"get_window", p); }

} // namespace testkit
