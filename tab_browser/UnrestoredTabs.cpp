/*
 * Holds XML elements in a map keyed by tab pointer and rebuilds one of them in another document on
 * request. Keep stores an entry, Find lends it out, Forget drops it, and WriteBack passes its
 * element to CopyElement, which recreates it node by node. The stored element is only read, so the
 * same tab can be written back at each save. The tab pointers serve as keys and are not followed.
 */
#include "UnrestoredTabs.h"

#include <msxmlptr.h>

namespace {

// Deeper than any tab element the container writes (browser, travellog, entry): what lies below
// this is nothing the reader looks at.
const int kMaxCopyDepth = 16;

// The element with its attributes in their order, its child elements and its text, made in the
// document; comments and other nodes are left out, as the reader skips them.
HRESULT CopyElement(IXMLDOMDocument* pDoc, IXMLDOMElement* pFrom, int depth, IXMLDOMElement** ppCopy)
{
    *ppCopy = NULL;
    // Until the end spCopy alone holds the new element, so a failure on the way releases it and
    // the caller gets NULL, not half a copy.
    CComBSTR bstrName;
    HRESULT hr = pFrom->get_tagName(&bstrName);
    if (FAILED(hr))
        return hr;
    CComPtr<IXMLDOMElement> spCopy;
    hr = pDoc->createElement(bstrName, &spCopy);
    if (FAILED(hr))
        return hr;
    CComPtr<IXMLDOMNamedNodeMap> spAttributes;
    long count = 0;
    if (pFrom->get_attributes(&spAttributes) == S_OK && spAttributes)
        spAttributes->get_length(&count);
    for (long i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> spNode;
        CComBSTR bstrAttribute;
        CComVariant value;
        if (spAttributes->get_item(i, &spNode) != S_OK || !spNode || FAILED(spNode->get_nodeName(&bstrAttribute)) ||
            FAILED(spNode->get_nodeValue(&value)))
            continue;
        hr = spCopy->setAttribute(bstrAttribute, value);
        if (FAILED(hr))
            return hr;
    }
    CComPtr<IXMLDOMNodeList> spChildren;
    // Still holds the number of attributes here: without the reset, an element whose child list is
    // not fetched would enter the loop below with a null list.
    count = 0;
    // The outermost element has depth 0. An element at depth 16 is still copied with its
    // attributes, but without its children, which bounds the recursion.
    if (depth < kMaxCopyDepth && pFrom->get_childNodes(&spChildren) == S_OK && spChildren)
        spChildren->get_length(&count);
    for (long i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> spChild;
        DOMNodeType type = NODE_INVALID;
        if (spChildren->get_item(i, &spChild) != S_OK || !spChild || FAILED(spChild->get_nodeType(&type)))
            continue;
        CComPtr<IXMLDOMNode> spNew;
        if (type == NODE_ELEMENT) {
            CComQIPtr<IXMLDOMElement> spElement(spChild);
            CComPtr<IXMLDOMElement> spElementCopy;
            if (!spElement)
                continue;
            hr = CopyElement(pDoc, spElement, depth + 1, &spElementCopy);
            if (FAILED(hr))
                return hr;
            spNew = spElementCopy;
        } else if (type == NODE_TEXT) {
            CComBSTR bstrText;
            CComPtr<IXMLDOMText> spText;
            if (FAILED(spChild->get_text(&bstrText)))
                continue;
            hr = pDoc->createTextNode(bstrText, &spText);
            if (FAILED(hr))
                return hr;
            spNew = spText;
        }
        if (!spNew)
            continue;
        CComPtr<IXMLDOMNode> spAdded;
        hr = spCopy->appendChild(spNew, &spAdded);
        if (FAILED(hr))
            return hr;
    }
    *ppCopy = spCopy.Detach();
    return S_OK;
}

} // namespace

// A second call for the same tab replaces its entry; a call without an element changes nothing.
void CUnrestoredTabs::Keep(const CBrowserWnd* pTab, const Saved& saved)
{
    if (pTab != NULL && saved.spElement)
        m_saved[pTab] = saved;
}

// The pointer leads into the map: it is good until Forget or Clear removes the entry.
const CUnrestoredTabs::Saved* CUnrestoredTabs::Find(const CBrowserWnd* pTab) const
{
    const auto found = m_saved.find(pTab);
    return found != m_saved.end() ? &found->second : NULL;
}

void CUnrestoredTabs::Forget(const CBrowserWnd* pTab)
{
    m_saved.erase(pTab);
}

HRESULT CUnrestoredTabs::WriteBack(IXMLDOMDocument* pDoc, const CBrowserWnd* pTab, IXMLDOMElement** ppElement) const
{
    if (pDoc == NULL || ppElement == NULL)
        return E_INVALIDARG;
    *ppElement = NULL;
    const auto found = m_saved.find(pTab);
    if (found == m_saved.end())
        return S_OK;
    // The copy belongs to pDoc but has no place in its tree yet; the caller inserts it.
    return CopyElement(pDoc, found->second.spElement, 0, ppElement);
}
