/*
 * Builds the enclosure value that an item holds as its own copy; without arguments the length is
 * 0.
 */
#include "FeedEncFile.h"

CFeedEncFile::CFeedEncFile()
    : m_nLength(0)
{
}

CFeedEncFile::CFeedEncFile(const CString& strUrl, int nLength, const CString& strType)
    : m_strUrl(strUrl)
    , m_nLength(nLength)
    , m_strType(strType)
{
}

CFeedEncFile::CFeedEncFile(LPCWSTR pszUrl, int nLength, LPCWSTR pszType)
    : m_strUrl(pszUrl)
    , m_nLength(nLength)
    , m_strType(pszType)
{
}

CFeedEncFile::~CFeedEncFile()
{
}
