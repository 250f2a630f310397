// One search site of the standard bar's search box: the prefix a query is appended to, the name
// in the site menu, the charset the query is converted to, and the icon the box shows.
#pragma once

#include <atlbase.h>
#include <atlstr.h>

class CSearchSite
{
public:
    CSearchSite() : m_hIcon(NULL) {}
    CSearchSite(const CSearchSite& other)
        : m_strUrl(other.m_strUrl), m_strName(other.m_strName), m_strCharset(other.m_strCharset), m_hIcon(other.m_hIcon)
    {
    }
    // Copies share the icon: the sites' icons are shared resource icons, which destroying leaves
    // usable while the module is loaded.
    CSearchSite& operator=(const CSearchSite& other)
    {
        m_strUrl = other.m_strUrl;
        m_strName = other.m_strName;
        m_strCharset = other.m_strCharset;
        m_hIcon = other.m_hIcon;
        return *this;
    }
    virtual ~CSearchSite()
    {
        if (m_hIcon != NULL)
            ::DestroyIcon(m_hIcon);
    }

    void SetUrl(LPCWSTR psz) { if (psz != NULL) m_strUrl = psz; }
    void SetName(LPCWSTR psz) { if (psz != NULL) m_strName = psz; }
    void SetCharset(LPCWSTR psz) { if (psz != NULL) m_strCharset = psz; }
    CString GetUrl() const { return m_strUrl; }
    CString GetName() const { return m_strName; }
    CString GetCharset() const { return m_strCharset; }
    void SetIcon(HICON hIcon)
    {
        if (m_hIcon != NULL && m_hIcon != hIcon)
            ::DestroyIcon(m_hIcon);
        m_hIcon = hIcon;
    }
    HICON GetIcon() const { return m_hIcon; }

private:
    CString m_strUrl;
    CString m_strName;
    CString m_strCharset;
    HICON m_hIcon;
};

// Percent-encodes a query's bytes (up to the first zero byte) for an address: letters, digits,
// '@', '*', '-', '.' and '_' stay, a space becomes '+', every other byte "%XX".
void UrlEncodeQuery(const BYTE* pBytes, size_t cb, CStringA& strOut);
