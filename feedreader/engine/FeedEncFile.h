// An item's enclosure: the address, size and type of a file the feed attaches to the item.
#pragma once

#include <atlstr.h>

class CFeedEncFile
{
public:
    CFeedEncFile();
    CFeedEncFile(const CString& strUrl, int nLength, const CString& strType);
    CFeedEncFile(LPCWSTR pszUrl, int nLength, LPCWSTR pszType);
    virtual ~CFeedEncFile();

    CString GetUrl() const { return m_strUrl; }
    void SetUrl(LPCWSTR pszUrl) { m_strUrl = pszUrl; }
    void SetUrl(const CString& strUrl) { m_strUrl = strUrl; }
    int GetLength() const { return m_nLength; }
    void SetLength(int nLength) { m_nLength = nLength; }
    CString GetType() const { return m_strType; }
    void SetType(LPCWSTR pszType) { m_strType = pszType; }
    void SetType(const CString& strType) { m_strType = strType; }

private:
    CString m_strUrl;
    int m_nLength;
    CString m_strType;
};
