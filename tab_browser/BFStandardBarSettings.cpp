// "StandardBar.xml": the current search site and the search history.
#include "BFStandardBar.h"

#include "KeptFile.h"
#include "KeptFileNotice.h"

#include <msxmlptr.h>

#include "XmlText.h"

namespace {

const CLSID kClsidDomDocument30 = { 0xf5078f32, 0xc551, 0x11d3, { 0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21 } };
const IID kIidXmlDomDocument = { 0x2933bf81, 0x7b36, 0x11d2, { 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60 } };

// Success without an object is turned into E_NOINTERFACE, so callers need to test only the result
// before using spDoc.
HRESULT CreateDocument(CComPtr<IXMLDOMDocument>& spDoc)
{
    HRESULT hr = ::CoCreateInstance(kClsidDomDocument30, NULL, CLSCTX_INPROC_SERVER, kIidXmlDomDocument, (void**)&spDoc);
    if (SUCCEEDED(hr) && !spDoc)
        hr = E_NOINTERFACE;
    return hr;
}

// The new element is attached before the caller fills it in; attributes and text set later through
// spElement still land in the document, since it is the same node. spElement must come in empty,
// or the pointer it held would be overwritten without a release.
HRESULT AppendElement(IXMLDOMDocument* pDoc, IXMLDOMNode* pParent, LPCWSTR pszName, CComPtr<IXMLDOMElement>& spElement)
{
    HRESULT hr = pDoc->createElement(CComBSTR(pszName), &spElement);
    if (FAILED(hr))
        return hr;
    CComPtr<IXMLDOMNode> spAdded;
    return pParent->appendChild(spElement, &spAdded);
}

} // namespace

// Builds the whole document in memory and hands it to SaveKeptDocument at the end, so a failed
// step before that returns without having touched the file. The layout is a "standardbar" root
// with a "param" named "search" for the site index and a "search" element with one "entry" per
// history item; LoadSettings relies on these names.
HRESULT CBFStandardBar::SaveSettings(LPCWSTR pszPath)
{
    if (pszPath == NULL || *pszPath == L'\0')
        return E_INVALIDARG;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = CreateDocument(spDoc);
    if (FAILED(hr))
        return hr;
    CComPtr<IXMLDOMProcessingInstruction> spPi;
    hr = spDoc->createProcessingInstruction(CComBSTR(L"xml"), CComBSTR(L"version=\"1.0\" encoding=\"utf-8\""), &spPi);
    if (FAILED(hr))
        return hr;
    // The XML declaration must be the first node, so it is appended before the root.
    CComPtr<IXMLDOMNode> spAdded;
    if (FAILED(hr = spDoc->appendChild(spPi, &spAdded)))
        return hr;
    CComPtr<IXMLDOMElement> spRoot, spParam, spSearch;
    if (FAILED(hr = AppendElement(spDoc, spDoc, L"standardbar", spRoot)))
        return hr;
    if (FAILED(hr = AppendElement(spDoc, spRoot, L"param", spParam)))
        return hr;
    spParam->setAttribute(CComBSTR(L"name"), CComVariant(L"search"));
    // Sixteen characters are enough for any int: at most 11 with the sign, plus the terminator.
    WCHAR szIndex[16];
    wsprintfW(szIndex, L"%d", m_currentSite);
    spParam->setAttribute(CComBSTR(L"value"), CComVariant(szIndex));
    if (FAILED(hr = AppendElement(spDoc, spRoot, L"search", spSearch)))
        return hr;
    // Without a search box window the file still gets its "search" element, but with no entries.
    const int count = m_searchBox.m_hWnd != NULL ? (int)m_searchBox.SendMessage(CB_GETCOUNT) : 0;
    for (int i = 0; i < count; ++i) {
        // Every item in full, however long.
        const int cch = (int)m_searchBox.SendMessage(CB_GETLBTEXTLEN, i);
        CString strText;
        // A length of 0, or the negative error value, skips the read and leaves an empty entry.
        if (cch > 0) {
            COMBOBOXEXITEMW item = {};
            item.mask = CBEIF_TEXT;
            item.iItem = i;
            item.pszText = strText.GetBuffer(cch + 1);
            item.cchTextMax = cch + 1;
            m_searchBox.SendMessage(CBEM_GETITEMW, 0, (LPARAM)&item);
            strText.ReleaseBuffer();
        }
        CComPtr<IXMLDOMElement> spEntry;
        if (FAILED(hr = AppendElement(spDoc, spSearch, L"entry", spEntry)))
            return hr;
        // Words typed or dropped in: what XML cannot hold would make the file unreadable.
        spEntry->put_text(CComBSTR(tolmarch::XmlWritableText(strText)));
    }
    return tolmarch::SaveKeptDocument(spDoc, pszPath);
}

// Restores the site choice and the history. Until the root element has been checked nothing on the
// bar changes, so a failed load keeps the current state. BuildSearchSites must have run first,
// because SetSearchSite ignores an index into an empty list.
HRESULT CBFStandardBar::LoadSettings(LPCWSTR pszPath, bool* pParserMade)
{
    // Cleared before any return, so that a bad path or a failed parser creation reports false.
    if (pParserMade != NULL)
        *pParserMade = false;
    if (pszPath == NULL || *pszPath == L'\0')
        return E_INVALIDARG;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = CreateDocument(spDoc);
    if (FAILED(hr))
        return hr;
    if (pParserMade != NULL)
        *pParserMade = true;
    // Loading has to be synchronous: otherwise load could return before the document is parsed,
    // and the checks below would see an incomplete tree.
    spDoc->put_async(VARIANT_FALSE);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    hr = spDoc->load(CComVariant(pszPath), &loaded);
    // A parser that ran out of memory says nothing of the settings' bytes.
    if (hr != S_OK || loaded != VARIANT_TRUE) {
        if (LoadRanOutOfMemory(spDoc, hr))
            return E_OUTOFMEMORY;
        // A file that does not parse gives S_FALSE, which counts as success to FAILED, so it is
        // turned into E_FAIL.
        return FAILED(hr) ? hr : E_FAIL;
    }
    CComPtr<IXMLDOMElement> spRoot;
    CComBSTR rootName;
    if (spDoc->get_documentElement(&spRoot) != S_OK || !spRoot || FAILED(spRoot->get_tagName(&rootName)) ||
        rootName.m_str == NULL || wcscmp(rootName.m_str, L"standardbar") != 0)
        return E_FAIL;

    CComPtr<IXMLDOMNodeList> spParams;
    if (SUCCEEDED(spDoc->selectNodes(CComBSTR(L"standardbar/param"), &spParams)) && spParams) {
        for (;;) {
            CComPtr<IXMLDOMNode> spNode;
            if (spParams->nextNode(&spNode) != S_OK || !spNode)
                break;
            CComQIPtr<IXMLDOMElement> spElement(spNode);
            if (!spElement)
                continue;
            CComVariant name, value;
            spElement->getAttribute(CComBSTR(L"name"), &name);
            spElement->getAttribute(CComBSTR(L"value"), &value);
            // A missing attribute comes back as a null variant rather than a string; such a param
            // is skipped, and so are names other than "search".
            if (name.vt != VT_BSTR || value.vt != VT_BSTR || name.bstrVal == NULL || value.bstrVal == NULL)
                continue;
            // Text that is not a number reads as 0 and picks the first site, while "7" with two
            // sites is refused by SetSearchSite. If the param is repeated, the last acceptable
            // value wins.
            if (wcscmp(name.bstrVal, L"search") == 0)
                SetSearchSite(_wtoi(value.bstrVal));
        }
    }
    CComPtr<IXMLDOMNodeList> spEntries;
    // The entries need the search box window to hold them; without it they are passed over and the
    // load still succeeds.
    if (SUCCEEDED(spDoc->selectNodes(CComBSTR(L"standardbar/search/entry"), &spEntries)) && spEntries &&
        m_searchBox.m_hWnd != NULL) {
        for (;;) {
            CComPtr<IXMLDOMNode> spNode;
            if (spEntries->nextNode(&spNode) != S_OK || !spNode)
                break;
            CComBSTR text;
            spNode->get_text(&text);
            COMBOBOXEXITEMW item = {};
            item.mask = CBEIF_TEXT;
            // Inserting at the current count appends, which keeps the saved order with the newest
            // on top. Items already in the box stay, so loading twice would list the entries
            // twice.
            item.iItem = (INT_PTR)m_searchBox.SendMessage(CB_GETCOUNT);
            item.pszText = const_cast<LPWSTR>(text.m_str != NULL ? text.m_str : L"");
            m_searchBox.SendMessage(CBEM_INSERTITEMW, 0, (LPARAM)&item);
        }
    }
    // Missing params or entries are no error: a bare root element loads and changes nothing.
    return S_OK;
}
