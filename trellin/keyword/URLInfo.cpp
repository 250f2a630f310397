/*
 * Keeps a category's fixed address and a template whose ### mark is filled with the var that a
 * keyword search finds. The XML methods read and write both addresses, the default, the target
 * names and the rule list. A search starts from a page or from plain text: the candidates are
 * gathered on the calling thread and converted, and the list's worker then compares them with the
 * rules. Rules added as text get the same conversion, so that both sides are in one form. GetURL
 * later puts the var that was found, or the default, into the template.
 */
#include "URLInfo.h"

#include <page/XmlHelpers.h>
#include <CharWidth.h>
#include <atlbase.h>

namespace tolmarch {
namespace trellin {

using keyword::CSendWord;
using keyword::SplitKeywordList;

void CURLInfo::Copy(const CURLInfo& source)
{
    if (this == &source)
        return;
    m_strURL = source.m_strURL;
    m_strTemplate = source.m_strTemplate;
    m_strDefault = source.m_strDefault;
    // This also ends a search running on this object; one running on the source is not carried
    // over.
    m_list.Copy(source.m_list);
    m_targetMeta = source.m_targetMeta;
    m_targetTags = source.m_targetTags;
}

HRESULT CURLInfo::LoadFromXml(IXMLDOMElement* pCategory)
{
    if (!pCategory)
        return E_INVALIDARG;
    m_strURL.Empty();
    m_strTemplate.Empty();
    m_strDefault.Empty();
    // Clear stops a running search before the rules that it reads are deleted.
    m_list.Clear();
    m_targetMeta.clear();
    m_targetTags.clear();
    try
    {
        IXMLDOMElementPtr varUrl = xml::FirstChild(pCategory, L"var-url");
        if (varUrl)
        {
            m_strTemplate = xml::Text(varUrl);
            // A template without the mark has no place for a var. It is dropped, and the keyword
            // element is then not read either.
            if (m_strTemplate.Find(L"###") < 0)
                m_strTemplate.Empty();
        }
        IXMLDOMElementPtr keywordElement;
        if (!m_strTemplate.IsEmpty() && (keywordElement = xml::FirstChild(pCategory, L"keyword")))
        {
            CString strValue;
            if (xml::GetAttribute(keywordElement, L"default", strValue))
                m_strDefault = strValue;
            // Split at commas alone and left unconverted, since these are names to look for in the
            // page. If the attribute is missing or holds no name, "keywords" is used, and "title"
            // for the tags below.
            if (xml::GetAttribute(keywordElement, L"target-meta", strValue))
                SplitKeywordList(strValue, &m_targetMeta, FALSE, FALSE, FALSE, FALSE, TRUE);
            if (m_targetMeta.empty())
                m_targetMeta.push_back(L"keywords");
            if (xml::GetAttribute(keywordElement, L"target-tag", strValue))
                SplitKeywordList(strValue, &m_targetTags, FALSE, FALSE, FALSE, FALSE, TRUE);
            if (m_targetTags.empty())
                m_targetTags.push_back(L"title");
            const HRESULT hr = m_list.LoadFromXml(keywordElement);
            // The fixed address is read after the list, so a failure here leaves m_strURL empty.
            if (FAILED(hr))
                return hr;
        }
        IXMLDOMElementPtr url = xml::FirstChild(pCategory, L"url");
        if (url)
            m_strURL = xml::Text(url);
        // S_FALSE means that there is no fixed address; a template may have been read all the
        // same.
        return m_strURL.IsEmpty() ? S_FALSE : S_OK;
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
}

HRESULT CURLInfo::SaveToXml(IXMLDOMElement* pCategory)
{
    // No element means nothing to write, which counts as success.
    if (!pCategory)
        return S_OK;
    IXMLDOMElementPtr category(pCategory);
    IXMLDOMDocumentPtr doc = category->GetownerDocument();
    IXMLDOMElementPtr varUrl = doc->createElement(L"var-url");
    varUrl->Puttext(_bstr_t(m_strTemplate));
    category->appendChild(varUrl);
    IXMLDOMElementPtr url = doc->createElement(L"url");
    url->Puttext(_bstr_t(m_strURL));
    category->appendChild(url);
    if (IsVariable())
    {
        IXMLDOMElementPtr keywordElement = doc->createElement(L"keyword");
        keywordElement->setAttribute(_bstr_t(L"default"), _variant_t(m_strDefault));
        CString strMeta, strTags;
        // Each name gets a comma behind it, and the splitter adds no item for the empty end when
        // this is read back.
        for (const CString& name : m_targetMeta)
            strMeta += name + L",";
        for (const CString& tag : m_targetTags)
            strTags += tag + L",";
        keywordElement->setAttribute(_bstr_t(L"target-meta"), _variant_t(strMeta));
        keywordElement->setAttribute(_bstr_t(L"target-tag"), _variant_t(strTags));
        // The element is attached only after the whole list has been written, so a failed save
        // leaves no half list in the document.
        if (m_list.SaveToXml(keywordElement, TRUE) == S_OK)
            category->appendChild(keywordElement);
    }
    return S_OK;
}

CString CURLInfo::GetURL(LPCWSTR pszVar) const
{
    if (IsVariable() && !m_strDefault.IsEmpty())
    {
        CString strURL = m_strTemplate;
        // Every mark is replaced: "/find?q=###" with "books" gives "/find?q=books". Only a null
        // var selects the default; an empty one is put in as it is. Without a default the fixed
        // address is returned, whatever the var.
        strURL.Replace(L"###", pszVar ? pszVar : m_strDefault.GetString());
        return strURL;
    }
    return m_strURL;
}

BOOL CURLInfo::SetURL(LPCWSTR pszURL)
{
    if (!pszURL)
        return FALSE;
    m_strURL = pszURL;
    // An address with the mark serves as both the fixed address and the template.
    if (wcsstr(pszURL, L"###"))
        m_strTemplate = pszURL;
    return TRUE;
}

BOOL CURLInfo::SetDefault(LPCWSTR pszDefault)
{
    if (!pszDefault)
        return FALSE;
    // GetURL uses the template only when this is not empty.
    m_strDefault = pszDefault;
    return TRUE;
}

BOOL CURLInfo::AddWord(LPCWSTR pszVar, int nCompare, LPCWSTR pszWords)
{
    if (!pszVar || !pszWords)
        return FALSE;
    CSendWord word;
    word.SetVar(pszVar);
    word.SetCompare(nCompare);
    // Width, case and kana are converted as for the candidates, so that the two can be compared. A
    // result below 1 means that the text held no usable word.
    if (SplitKeywordList(pszWords, &word.GetWords(), TRUE, TRUE, TRUE, FALSE, TRUE) < 1)
        return FALSE;
    return AddWordCopy(&word);
}

BOOL CURLInfo::AddWord(LPCWSTR pszVar, int nCompare, const CSendWord::Words& words)
{
    if (!pszVar)
        return FALSE;
    CSendWord word;
    word.SetVar(pszVar);
    word.SetCompare(nCompare);
    // Taken as given, without the conversion that the text form of this method makes.
    word.GetWords() = words;
    return AddWordCopy(&word);
}

BOOL CURLInfo::AddWordCopy(const CSendWord* pWord)
{
    // A rule without a var has nothing to put into the template, and one without words would be
    // left out when the list is saved. The list makes its own copy, so the callers may pass a
    // local rule.
    if (!pWord || pWord->GetVar().IsEmpty() || pWord->GetWords().empty())
        return FALSE;
    return m_list.AddWord(pWord);
}

BOOL CURLInfo::RemoveWord(LPCWSTR pszVar)
{
    if (!pszVar)
        return FALSE;
    return m_list.RemoveWord(pszVar);
}

BOOL CURLInfo::StartSearchFromDocument(IHTMLDocument2* pDoc, BOOL bUseMeta, BOOL bUseLocation,
                                       CTrellinOwner* pOwner)
{
    // An earlier search ends even if the checks below then refuse to start a new one.
    StopSearch();
    if (!pOwner || (!bUseMeta && !bUseLocation))
        return FALSE;
    CSendWord::Words candidates;
    if (bUseMeta)
        GetMetaKeywords(pDoc, &candidates);
    CString strHost, strScheme;
    WORD wPort = 0;
    // The document is read here, on the calling thread; the worker gets only strings and a number.
    // Host, port and scheme are taken together or not at all, so one failing call leaves the host
    // empty.
    if (bUseLocation && pDoc)
    {
        CComPtr<IHTMLLocation> spLocation;
        if (SUCCEEDED(pDoc->get_location(&spLocation)) && spLocation)
        {
            CComBSTR host, port, protocol;
            if (SUCCEEDED(spLocation->get_hostname(&host)) && SUCCEEDED(spLocation->get_port(&port)) &&
                SUCCEEDED(spLocation->get_protocol(&protocol)))
            {
                strHost = host ? (LPCWSTR)host : L"";
                const long n = port ? wcstol(port, NULL, 10) : 0;
                // "8080" gives 8080, while an empty text, a negative number or "70000" gives 0,
                // the value for no port.
                wPort = (n > 0 && n < 65536) ? (WORD)n : 0;
                strScheme = protocol ? (LPCWSTR)protocol : L"";
                // The protocol comes with its colon: "https:" becomes "https".
                strScheme.Remove(L':');
            }
        }
    }
    // The search starts even with no candidates, since the host alone may satisfy a rule.
    return m_list.StartSearch(candidates, strHost, wPort, strScheme, pOwner);
}

BOOL CURLInfo::StartSearchFromText(LPCWSTR pszText, CTrellinOwner* pOwner)
{
    StopSearch();
    CSendWord::Words candidates;
    // Just commas separate here, so "red car" stays one candidate. A null text starts a search
    // without candidates.
    if (pszText)
        SplitKeywordList(pszText, &candidates, TRUE, TRUE, TRUE, FALSE, TRUE);
    return m_list.StartSearch(candidates, NULL, pOwner);
}

HRESULT CURLInfo::LoadCachedIncludes(CTrellinOwner* pOwner)
{
    if (!pOwner)
        return E_INVALIDARG;
    if (!pOwner->IsCacheEnabled())
        return S_FALSE;
    return m_list.LoadCachedIncludes(pOwner);
}

int CURLInfo::GetMetaKeywords(IHTMLDocument2* pDoc, CSendWord::Words* pList) const
{
    if (!pDoc || !pList)
        return 0;
    // One set for the whole gathering: a page of many META elements and target elements looks
    // up what the list holds without gathering it again for each of them.
    keyword::CKeywordSet seen(*pList);
    return GatherCandidates(pDoc, pList, seen, 0);
}

int CURLInfo::GatherCandidates(IHTMLDocument2* pDoc, CSendWord::Words* pList, keyword::CKeywordSet& seen,
                               int nDepth) const
{
    int nAdded = 0;
    CComQIPtr<IHTMLDocument3> spDoc3(pDoc);
    if (spDoc3)
    {
        if (!m_targetMeta.empty())
        {
            CComPtr<IHTMLElementCollection> spMetas;
            long count = 0;
            if (SUCCEEDED(spDoc3->getElementsByTagName(CComBSTR(L"META"), &spMetas)) && spMetas &&
                SUCCEEDED(spMetas->get_length(&count)))
            {
                // The bound is on the list as a whole, with the items it held before this
                // document.
                for (long i = 0; i < count && pList->size() < (size_t)keyword::MaxKeywordItems; ++i)
                {
                    CComVariant index(i), none;
                    CComPtr<IDispatch> spItem;
                    if (FAILED(spMetas->item(index, none, &spItem)) || !spItem)
                        continue;
                    CComQIPtr<IHTMLMetaElement> spMeta(spItem);
                    if (!spMeta)
                        continue;
                    CComBSTR name, equiv, content;
                    spMeta->get_name(&name);
                    spMeta->get_httpEquiv(&equiv);
                    bool bTarget = false;
                    // A META element counts if its name or its http-equiv is one of the targets,
                    // whatever the case.
                    for (const CString& target : m_targetMeta)
                        if ((name && target.CompareNoCase(name) == 0) || (equiv && target.CompareNoCase(equiv) == 0))
                            bTarget = true;
                    if (bTarget && SUCCEEDED(spMeta->get_content(&content)) && content)
                    {
                        // Blanks separate if the content has no comma. The shared set keeps out
                        // words that an earlier element or frame has given.
                        const int n = SplitKeywordList(content, pList, TRUE, TRUE, TRUE, TRUE, seen);
                        nAdded += n > 0 ? n : 0;
                    }
                }
            }
        }
        for (const CString& tag : m_targetTags)
        {
            CComPtr<IHTMLElementCollection> spElements;
            long count = 0;
            if (FAILED(spDoc3->getElementsByTagName(CComBSTR(tag), &spElements)) || !spElements ||
                FAILED(spElements->get_length(&count)))
                continue;
            for (long i = 0; i < count; ++i)
            {
                CComVariant index(i), none;
                CComPtr<IDispatch> spItem;
                if (FAILED(spElements->item(index, none, &spItem)) || !spItem)
                    continue;
                // Once the list is full, the remaining tags and the frames of this document are
                // not looked at.
                if (pList->size() >= (size_t)keyword::MaxKeywordItems)
                    return nAdded;
                CComQIPtr<IHTMLElement> spElement(spItem);
                CComBSTR text;
                if (!spElement || FAILED(spElement->get_outerText(&text)) || !text || !text.Length())
                    continue;
                // Only so much of an element's text is looked at: the page decides its length.
                const int cchText = (int)(text.Length() < (UINT)MaxElementText ? text.Length() : (UINT)MaxElementText);
                const CString strText((LPCWSTR)text, cchText);
                // Room for twice the text and a terminator.
                const int cch = cchText * 2 + 1;
                CString strWhole;
                const HRESULT hr = ConvertCharWidth(strText, strWhole.GetBuffer(cch), cch, 0x1F,
                                                    CCW_FOLD | CCW_FULLWIDTH | CCW_TOKATAKANA);
                // A failed conversion gives an empty string and the element is skipped, whereas
                // the splitter keeps an item that it cannot convert.
                strWhole.ReleaseBuffer(SUCCEEDED(hr) ? -1 : 0);
                if (strWhole.IsEmpty())
                    continue;
                // The whole text is a candidate beside its words, so that a rule can match a
                // phrase: a title of two new words adds three items.
                pList->push_back(strWhole);
                ++nAdded;
                // The conversion widened the blanks too; the words are still split where they were.
                CString strWords = strWhole;
                strWords.Replace(L'\x3000', L' ');
                // The text is converted already, so the splitter is told to leave the words as
                // they are.
                const int n = SplitKeywordList(strWords, pList, FALSE, FALSE, FALSE, TRUE, seen);
                nAdded += n > 0 ? n : 0;
            }
        }
    }
    // A document at the greatest depth is still read, but its frames are not.
    if (nDepth >= MaxFrameDepth)
        return nAdded;
    CComPtr<IHTMLFramesCollection2> spFrames;
    long count = 0;
    if (FAILED(pDoc->get_frames(&spFrames)) || !spFrames || FAILED(spFrames->get_length(&count)))
        return nAdded;
    for (long i = 0; i < count; ++i)
    {
        CComVariant index(i), item;
        // A frame that cannot be had is passed over, and the others are still read.
        if (FAILED(spFrames->item(&index, &item)) || item.vt != VT_DISPATCH || !item.pdispVal)
            continue;
        CComQIPtr<IHTMLWindow2> spWindow(item.pdispVal);
        CComPtr<IHTMLDocument2> spFrameDoc;
        // List and set go along into the frame, so the bound and the test for repeats span the
        // whole page.
        if (spWindow && SUCCEEDED(spWindow->get_document(&spFrameDoc)) && spFrameDoc)
            nAdded += GatherCandidates(spFrameDoc, pList, seen, nDepth + 1);
    }
    return nAdded;
}

} // namespace trellin
} // namespace tolmarch
