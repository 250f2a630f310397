#pragma once

#include "SendWordList.h"

namespace tolmarch {
namespace trellin {
namespace keyword {

// An include item: the address of a further keyword document, loaded when a search first reaches
// it and kept in the owner's page cache as a cache file (enciphered when the owner has a key).
class CSendWordInclude : public ISendWord
{
public:
    // A cached copy stays a year.
    enum { CacheLifetime = 31536000 };

    CSendWordInclude();
    CSendWordInclude(const CSendWordInclude& source) : ISendWord() { Copy(source); }
    CSendWordInclude& operator=(const CSendWordInclude& source)
    {
        Copy(source);
        return *this;
    }
    virtual ~CSendWordInclude() {}
    BOOL IsInclude() const override { return TRUE; }
    int GetCompare() const override { return 0; }

    void Copy(const CSendWordInclude& source);
    CString GetURL() const { return m_strURL; }
    BOOL SetURL(LPCWSTR pszURL);
    __int64 GetLastModify() const { return m_tLastModify; }
    void SetLastModify(__int64 t) { m_tLastModify = t; }
    CSendWordList& GetList() { return m_list; }
    const CSendWordList& GetList() const { return m_list; }

    HRESULT LoadFromXml(IXMLDOMElement* pElement);
    BOOL IsLoaded() const { return m_list.GetCount() > 0; }
    BOOL IsFullyLoaded() const { return IsLoaded() && m_list.AreIncludesLoaded(); }
    HRESULT Load(CTrellinOwner* pOwner, volatile BOOL* pbRunning);
    HRESULT LoadFromCache(CTrellinOwner* pOwner);
    // The same within a walk: the includes of the list read are loaded at nDepth, skipping
    // addresses already walked.
    HRESULT LoadFromCache(CTrellinOwner* pOwner, CSendWordList::Visited& visited, int nDepth);
    int ClearCache(CTrellinOwner* pOwner, int nMode);

    HRESULT ReadCache(CTrellinOwner* pOwner, IXMLDOMDocument* pDoc);
    HRESULT SaveCache(CTrellinOwner* pOwner);
    HRESULT Download(LPCWSTR pszAddress, IXMLDOMDocument* pDoc, CTrellinOwner* pOwner, volatile BOOL* pbRunning);
    static HRESULT ReadCacheFile(LPCWSTR pszPath, IXMLDOMDocument* pDoc, const BYTE* pKey, DWORD cbKey);
    static HRESULT WriteCacheFile(LPCWSTR pszPath, IXMLDOMDocument* pDoc, BOOL bCopyToNewDocument,
                                  const BYTE* pKey, DWORD cbKey);
    // Whole blocks of the data deciphered, trailing zero bytes cut off.
    static std::string Decipher(const BYTE* pData, DWORD cbData, const BYTE* pKey, DWORD cbKey);

private:
    CString m_strURL;
    __int64 m_tLastModify;
    CSendWordList m_list;
};

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
