#pragma once

#include "PageInfo.h"

#include <keyword/URLInfo.h>

namespace tolmarch {
namespace trellin {

// One category of the Trellin window: a name, where its page comes from, the page, the page shown
// when that one fails, and a last-modification time.
class CCategory
{
public:
    enum { SourceAddress = 0, SourcePageXml = 1, SourceInline = 2 };

    CCategory();
    CCategory(const CCategory& source);
    CCategory& operator=(const CCategory&) = delete;
    virtual ~CCategory();

    CString GetName() const { return m_strName; }
    BOOL SetName(LPCWSTR psz);
    int GetSourceKind() const { return m_nSourceKind; }
    CPageBase* GetPage() const { return m_pPage; }
    // A copy of the page by its own kind; null, or an unknown kind, leaves no page.
    BOOL SetPage(const CPageBase* pPage);
    CPageInfo* GetErrorPage() { return &m_errorPage; }
    BOOL SetErrorPage(const CPageInfo& page);
    CString GetPageXml() const { return m_strPageXml; }
    BOOL SetPageXml(LPCWSTR psz);
    CURLInfo* GetURLInfo() { return &m_urlInfo; }
    CString GetSourceAddress() const { return m_urlInfo.GetURL(NULL); }
    BOOL SetSourceAddress(LPCWSTR psz);
    __int64 GetLastModify() const { return m_tLastModify; }
    void SetLastModify(__int64 t) { m_tLastModify = t; }
    CString GetCacheKey() const;
    void ResetSource();

    IXMLDOMElementPtr SaveToXml(IXMLDOMDocument* pDoc);
    BOOL LoadFromXml(IXMLDOMElement* pElement);

    // A copy of a page of any kind, or null.
    static CPageBase* ClonePage(const CPageBase* pPage);

private:
    // Stops the page's worker, waits for it, then deletes the page.
    void DeletePage();

    CString m_strName;
    CPageInfo m_errorPage;
    int m_nSourceKind;
    CPageBase* m_pPage;
    CURLInfo m_urlInfo;
    CString m_strPageXml;
    __int64 m_tLastModify;
};

} // namespace trellin
} // namespace tolmarch
