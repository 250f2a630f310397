#pragma once
// One search site of the search box: the query prefix (the search URL up to the encoded query),
// its display name, the character set the query is converted into, and its icon.
#include <atlbase.h>
#include <atlstr.h>

class CSearchSite
{
public:
    CSearchSite() {}
    virtual ~CSearchSite() {}
    CSearchSite(const CSearchSite&) = default;
    CSearchSite& operator=(const CSearchSite&) = default;

    CString GetUrl() const { return m_strUrl; }
    void SetUrl(LPCWSTR pszUrl)
    {
        if (pszUrl != NULL) m_strUrl = pszUrl;
    }
    CString GetName() const { return m_strName; }
    void SetName(LPCWSTR pszName)
    {
        if (pszName != NULL) m_strName = pszName;
    }
    CString GetCharset() const { return m_strCharset; }
    void SetCharset(LPCWSTR pszCharset)
    {
        if (pszCharset != NULL) m_strCharset = pszCharset;
    }
    int GetIconId() const { return m_nIconId; }
    void SetIconId(int nIconId)
    {
        if (nIconId > 0) m_nIconId = nIconId;
    }

private:
    CString m_strUrl;
    CString m_strName;
    CString m_strCharset;
    int m_nIconId = 0;
};
