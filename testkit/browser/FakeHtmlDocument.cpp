/*
 * Answers the basic document calls of a fake page from one parsed tree. FromFixture builds a
 * document on its own; the getters then log the call, check the out pointer and wrap nodes of
 * m_tree as fake elements or collections, passing on the same tree and log. The log comes before
 * the check, so a call that ends in E_POINTER is recorded too. Getters that read the tree use
 * m_tree without a test, so it must be set before they run.
 */
#include "FakeHtmlDocument.h"

#include "FakeComObject.h"
#include "FakeHtmlCollection.h"
#include "FakeHtmlElement.h"
#include "FakeHtmlWindow.h"
#include "FakeFramesCollection.h"
#include "FakeHtmlLocation.h"

namespace testkit {

namespace {
HRESULT Copy(const std::wstring& text, BSTR* p)
{
    // get_title and get_URL leave the pointer check to this helper, once they have logged the
    // call.
    if (p == NULL) return E_POINTER;
    *p = ::SysAllocString(text.c_str());
    return S_OK;
}
} // namespace

CComPtr<IHTMLDocument2> CFakeHtmlDocument::FromFixture(const std::wstring& html, const std::wstring& url,
                                                       const std::shared_ptr<CFakeCallLog>& log)
{
    // New gives back a bare pointer, so keeper holds a reference until the returned CComPtr has
    // taken its own.
    CComPtr<IUnknown> keeper;
    auto* object = CFakeComObject<CFakeHtmlDocument>::New(log, keeper);
    object->m_tree = CHtmlTree::Parse(html);
    // The tree needs a way back to its document; Load sets the same link on a new tree and clears
    // it on the old one.
    object->m_tree->m_document = object;
    object->m_url = url;
    return CComPtr<IHTMLDocument2>(static_cast<IHTMLDocument2*>(object));
}

STDMETHODIMP CFakeHtmlDocument::GetWindow(HWND* phwnd)
{
    Log(L"IOleWindow.GetWindow");
    if (phwnd == NULL) return E_POINTER;
    *phwnd = m_hwndWindow;
    // The handle is written in both cases, so E_FAIL comes with a NULL window.
    return m_hwndWindow != NULL ? S_OK : E_FAIL;
}

STDMETHODIMP CFakeHtmlDocument::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CFakeHtmlDocument::get_all(IHTMLElementCollection** p)
{
    Log(L"IHTMLDocument2.get_all");
    if (p == NULL) return E_POINTER;
    *p = CFakeHtmlCollection::Of(m_tree, m_tree->AllElements(), m_log).Detach();
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::get_body(IHTMLElement** p)
{
    Log(L"IHTMLDocument2.get_body");
    if (p == NULL) return E_POINTER;
    *p = CFakeHtmlElement::For(m_tree, m_tree->Body(), m_log).Detach();
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::get_title(BSTR* p)
{
    Log(L"IHTMLDocument2.get_title");
    // The flag decides, not an empty m_title: after an empty title is put, the page reads as
    // untitled and does not fall back to the TITLE element.
    return Copy(m_titleSet ? m_title : m_tree->Title(), p);
}

STDMETHODIMP CFakeHtmlDocument::put_title(BSTR v)
{
    Log(std::wstring(L"IHTMLDocument2.put_title ") + (v ? v : L""));
    m_title = v ? v : L"";
    m_titleSet = true;
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::get_URL(BSTR* p)
{
    Log(L"IHTMLDocument2.get_URL");
    return Copy(m_url, p);
}

STDMETHODIMP CFakeHtmlDocument::get_parentWindow(IHTMLWindow2** p)
{
    Log(L"IHTMLDocument2.get_parentWindow");
    if (p == NULL) return E_POINTER;
    CComPtr<IUnknown> keeper;
    auto* window = CFakeComObject<CFakeHtmlWindow>::New(m_log, keeper);
    // The window reads its event and screen position through this pointer, so window objects made
    // by separate calls agree with each other.
    window->m_spDocument = static_cast<IHTMLDocument2*>(this);
    *p = static_cast<IHTMLWindow2*>(window);
    (*p)->AddRef();
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::getElementsByTagName(BSTR v, IHTMLElementCollection** pelColl)
{
    std::wstring tag = v ? v : L"";
    Log(L"IHTMLDocument3.getElementsByTagName " + tag);
    if (pelColl == NULL) return E_POINTER;
    std::vector<HtmlNode*> found;
    // Case is ignored and an asterisk takes every element. No match is still S_OK, with the empty
    // list passed on.
    for (HtmlNode* node : m_tree->AllElements())
        if (tag == L"*" || ::_wcsicmp(node->tag.c_str(), tag.c_str()) == 0) found.push_back(node);
    *pelColl = CFakeHtmlCollection::Of(m_tree, found, m_log).Detach();
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::get_documentElement(IHTMLElement** p)
{
    Log(L"IHTMLDocument3.get_documentElement");
    if (p == NULL) return E_POINTER;
    *p = CFakeHtmlElement::For(m_tree, m_tree->Root(), m_log).Detach();
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::getElementById(BSTR v, IHTMLElement** pel)
{
    std::wstring id = v ? v : L"";
    Log(L"IHTMLDocument3.getElementById " + id);
    if (pel == NULL) return E_POINTER;
    *pel = NULL;
    // With a repeated id the first element in tree order wins. Unlike tag names, ids must match in
    // case; no match leaves NULL with S_OK.
    for (HtmlNode* node : m_tree->AllElements())
        if (node->Id() == id)
        {
            *pel = CFakeHtmlElement::For(m_tree, node, m_log).Detach();
            break;
        }
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::get_location(IHTMLLocation** p)
{
    Log(L"IHTMLDocument2.get_location");
    if (p == NULL) return E_POINTER;
    *p = CFakeHtmlLocation::Of(m_url, m_log).Detach();
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::get_frames(IHTMLFramesCollection2** p)
{
    Log(L"IHTMLDocument2.get_frames");
    if (p == NULL) return E_POINTER;
    *p = CFakeFramesCollection::Of(m_frames, m_log).Detach();
    return S_OK;
}

} // namespace testkit
