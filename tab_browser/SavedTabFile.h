// What the tab container last wrote to its tab file: the text, and the file's size and time of
// writing just after, so that a later save can tell that the file still holds exactly that text.
#pragma once

#include <windows.h>

#include <atlstr.h>

class CSavedTabFile
{
public:
    // After a save that succeeded: the file at the path holds the text.
    void Remember(LPCWSTR pszPath, LPCWSTR pszXml)
    {
        Forget();
        if (pszPath == NULL || pszXml == NULL || !ReadStamp(pszPath, &m_stamp))
            return;
        m_strPath = pszPath;
        m_strXml = pszXml;
        m_known = true;
    }
    void Forget()
    {
        m_known = false;
        m_strPath.Empty();
        m_strXml.Empty();
    }
    // Whether the file at the path is still the one written last, untouched since: same path, and
    // the same size and time of writing. A file removed, replaced or written by anyone else fails.
    bool Holds(LPCWSTR pszPath) const
    {
        WIN32_FILE_ATTRIBUTE_DATA now = {};
        return m_known && pszPath != NULL && m_strPath.CompareNoCase(pszPath) == 0 && ReadStamp(pszPath, &now) &&
               now.nFileSizeHigh == m_stamp.nFileSizeHigh && now.nFileSizeLow == m_stamp.nFileSizeLow &&
               ::CompareFileTime(&now.ftLastWriteTime, &m_stamp.ftLastWriteTime) == 0;
    }
    // The text written last; empty when nothing is known.
    const CString& Xml() const { return m_strXml; }

private:
    static bool ReadStamp(LPCWSTR pszPath, WIN32_FILE_ATTRIBUTE_DATA* pData)
    {
        return ::GetFileAttributesExW(pszPath, GetFileExInfoStandard, pData) != FALSE &&
               (pData->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }

    bool m_known = false;
    CString m_strPath;
    CString m_strXml;
    WIN32_FILE_ATTRIBUTE_DATA m_stamp = {};
};
