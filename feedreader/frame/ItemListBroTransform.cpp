// The HTML item list's second way of showing a site: the page carries the item store's XML as a
// data island, and the stylesheet "ITEMLIST.XSL" renders it in place of the page.
#include "ItemListBroWindow.h"

#include <mshtml.h>
#include <msxml2.h>
#include <objidl.h>

#include <vector>

#include "FeedDocument.h"

namespace {

// The stylesheet's text, from the language resources or else the module's own; empty when
// there is none.
CString LoadStylesheet()
{
    const HINSTANCE hModules[] = { ATL::_AtlBaseModule.GetResourceInstance(), ATL::_AtlBaseModule.GetModuleInstance() };
    for (HINSTANCE hInst : hModules) {
        HRSRC hRes = ::FindResourceW(hInst, L"ITEMLIST.XSL", L"XML");
        if (hRes == NULL)
            continue;
        HGLOBAL hData = ::LoadResource(hInst, hRes);
        const char* p = hData != NULL ? static_cast<const char*>(::LockResource(hData)) : NULL;
        int cb = (int)::SizeofResource(hInst, hRes);
        if (p == NULL || cb <= 0)
            return CString();
        if (cb >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
            p += 3;
            cb -= 3;
        }
        const int cch = ::MultiByteToWideChar(CP_UTF8, 0, p, cb, NULL, 0);
        CString s;
        if (cch > 0) {
            ::MultiByteToWideChar(CP_UTF8, 0, p, cb, s.GetBuffer(cch), cch);
            s.ReleaseBuffer(cch);
        }
        return s;
    }
    return CString();
}

// The page script's global of that exact name, as an XML document.
CComPtr<IXMLDOMDocument> ScriptXmlDocument(IDispatch* pDocument, LPCWSTR pszName)
{
    CComQIPtr<IHTMLDocument> spHtml(pDocument);
    CComPtr<IDispatch> spScript;
    if (spHtml == NULL || FAILED(spHtml->get_Script(&spScript)) || spScript == NULL)
        return NULL;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = { const_cast<LPOLESTR>(pszName) };
    if (FAILED(spScript->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
        return NULL;
    DISPPARAMS none = { NULL, NULL, 0, 0 };
    CComVariant value;
    if (FAILED(spScript->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, NULL, NULL)) ||
        value.vt != VT_DISPATCH || value.pdispVal == NULL)
        return NULL;
    CComPtr<IXMLDOMDocument> spXml;
    value.pdispVal->QueryInterface(IID_IXMLDOMDocument, (void**)&spXml);
    return spXml;
}

} // namespace

void CItemListBroWindow::OnTransformDocument(IDispatch*, VARIANT*)
{
    if (m_bTransforming || m_spBrowser == NULL)
        return;
    m_bTransforming = true;
    CComPtr<IDispatch> spDocument;
    m_spBrowser->get_Document(&spDocument);
    CComPtr<IXMLDOMDocument> spXml = spDocument != NULL ? ScriptXmlDocument(spDocument, L"XMLDocument") : NULL;
    CComPtr<IXMLDOMDocument> spXsl;
    const CString strStylesheet = spXml != NULL ? LoadStylesheet() : CString();
    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    CComBSTR bstrResult;
    // The stylesheet document, like every document here, resolves no DTD and no external entity.
    if (!strStylesheet.IsEmpty() && SUCCEEDED(CFeedDocument::Create(&spXsl)) &&
        SUCCEEDED(spXsl->loadXML(CComBSTR(strStylesheet), &bLoaded)) && bLoaded == VARIANT_TRUE &&
        SUCCEEDED(spXml->transformNode(spXsl, &bstrResult)) && bstrResult.m_str != NULL) {
        // The result replaces the page as UTF-8 with a byte-order mark.
        const int cch = (int)bstrResult.Length();
        const int cb = cch > 0 ? ::WideCharToMultiByte(CP_UTF8, 0, bstrResult, cch, NULL, 0, NULL, NULL) : 0;
        std::vector<char> bytes = { '\xEF', '\xBB', '\xBF' };
        bytes.resize(3 + (cb > 0 ? cb : 0));
        if (cb > 0)
            ::WideCharToMultiByte(CP_UTF8, 0, bstrResult, cch, &bytes[3], cb, NULL, NULL);
        CComQIPtr<IPersistStreamInit> spPersist(spDocument);
        HGLOBAL hMem = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        CComPtr<IStream> spStream;
        if (hMem != NULL) {
            void* p = ::GlobalLock(hMem);
            memcpy(p, bytes.data(), bytes.size());
            ::GlobalUnlock(hMem);
            if (FAILED(::CreateStreamOnHGlobal(hMem, TRUE, &spStream)))
                ::GlobalFree(hMem);
        }
        if (spPersist != NULL && spStream != NULL)
            spPersist->Load(spStream);
    }
    m_bTransforming = false;
}

bool CItemListBroWindow::IsWellFormedFragment(LPCWSTR pszText)
{
    CComPtr<IXMLDOMDocument> spDoc;
    if (pszText == NULL || FAILED(CFeedDocument::Create(&spDoc)))
        return false;
    CString strXml;
    strXml.Format(L"<div>%s</div>", pszText);
    VARIANT_BOOL bLoaded = VARIANT_FALSE;
    return SUCCEEDED(spDoc->loadXML(CComBSTR(strXml), &bLoaded)) && bLoaded == VARIANT_TRUE;
}
