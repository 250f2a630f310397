#pragma once

#include "KeywordSet.h"
#include "SendWordList.h"

#include <mshtml.h>

namespace tolmarch {
namespace trellin {

// The source address of a category: a fixed address, or a template whose "###" is replaced by a
// keyword chosen for the page being viewed by the rules of its send-word list.
class CURLInfo
{
public:
    typedef std::vector<CString> Names;

    CURLInfo() {}
    CURLInfo(const CURLInfo& source) { Copy(source); }
    CURLInfo& operator=(const CURLInfo& source)
    {
        Copy(source);
        return *this;
    }
    virtual ~CURLInfo() {}

    void Copy(const CURLInfo& source);
    HRESULT LoadFromXml(IXMLDOMElement* pCategory);
    HRESULT SaveToXml(IXMLDOMElement* pCategory);

    // The template filled with the variable (the default when null), or the fixed address.
    CString GetURL(LPCWSTR pszVar) const;
    BOOL SetURL(LPCWSTR pszURL);
    CString GetTemplate() const { return m_strTemplate; }
    CString GetDefault() const { return m_strDefault; }
    BOOL SetDefault(LPCWSTR pszDefault);
    BOOL IsVariable() const { return m_strTemplate.Find(L"###") >= 0; }
    const Names& GetTargetMeta() const { return m_targetMeta; }
    const Names& GetTargetTags() const { return m_targetTags; }
    keyword::CSendWordList& GetList() { return m_list; }

    BOOL AddWord(LPCWSTR pszVar, int nCompare, LPCWSTR pszWords);
    BOOL AddWord(LPCWSTR pszVar, int nCompare, const keyword::CSendWord::Words& words);
    BOOL AddWordCopy(const keyword::CSendWord* pWord);
    BOOL RemoveWord(LPCWSTR pszVar);
    void ClearWords() { m_list.Clear(); }

    BOOL StartSearchFromDocument(IHTMLDocument2* pDoc, BOOL bUseMeta, BOOL bUseLocation, CTrellinOwner* pOwner);
    BOOL StartSearchFromText(LPCWSTR pszText, CTrellinOwner* pOwner);
    BOOL StopSearch() { return m_list.Stop(); }
    CString GetMatchedVar() const { return m_list.GetResult(); }
    // The tag the running (or last finished) search posts with its result; 0 when stopped.
    LONG GetSearchId() const { return m_list.GetSearchId(); }

    HRESULT LoadCachedIncludes(CTrellinOwner* pOwner);
    BOOL AreIncludesLoaded() const { return m_list.AreIncludesLoaded(); }
    BOOL UnloadIncludes() { return m_list.UnloadIncludes(); }
    int ClearCaches(CTrellinOwner* pOwner, int nMode) { return m_list.ClearIncludeCaches(pOwner, nMode); }

    // Appends the document's keyword candidates, then its frames'; the number appended.
    int GetMetaKeywords(IHTMLDocument2* pDoc, keyword::CSendWord::Words* pList) const;

private:
    // Frames inside frames are followed this deep at most.
    enum { MaxFrameDepth = 16 };
    // The characters of one element's text taken as keyword candidates at most.
    enum { MaxElementText = 4096 };
    int GatherCandidates(IHTMLDocument2* pDoc, keyword::CSendWord::Words* pList, keyword::CKeywordSet& seen,
                         int nDepth) const;

    CString m_strURL;
    CString m_strTemplate;
    CString m_strDefault;
    keyword::CSendWordList m_list;
    Names m_targetMeta;
    Names m_targetTags;
};

} // namespace trellin
} // namespace tolmarch
