#pragma once

#include <windows.h>
#include <msxml2.h>
#include <atlbase.h>
#include <atlstr.h>

#include "VersionInfo.h"

// What the shell knows about the newest published release, kept in "ReleaseInfo.dat".
// Times are seconds since 1970-01-01 UTC; 0 means never.
class CReleaseInfo
{
public:
    enum { DefaultInterval = 86400 };
    // The file holds a few hundred bytes; one far larger is no release file. The writer keeps to
    // it too: what the release page sends can grow many times over in escapes.
    enum : DWORD { MaxFileBytes = 1024 * 1024 };

    CReleaseInfo();

    // What a load found.
    enum FileState {
        FileLoaded,       // read and applied
        FileMissing,      // no such file
        FileDamaged,      // its bytes were read and are no release file
        FileUnavailable,  // there, but not readable for the moment (held by another program), or no
                          // parser could be made: what it holds is unknown, so it is not written over
    };

    // Synchronous load of a file in the "versioninfo" vocabulary; FALSE when it does not
    // load or has no root element.
    BOOL Load(LPCWSTR pszPath) { return LoadFile(pszPath) == FileLoaded; }
    FileState LoadFile(LPCWSTR pszPath);
    // Writes the file; FALSE when the document cannot be built or written, or would pass
    // MaxFileBytes (the file is then left as it is).
    BOOL Save(LPCWSTR pszPath) const;
    // Applies whatever the element carries; FALSE only for a missing element.
    BOOL Parse(IXMLDOMElement* pRoot);

    // Whether the published version is known and newer than the running program.
    BOOL IsNewerAvailable() const;

    BOOL IsNotified() const { return m_bNotified; }
    void SetNotified(BOOL bNotified) { m_bNotified = bNotified; }
    const CVersionInfo& GetPublishedVersion() const { return m_published; }
    void SetPublishedVersion(const CVersionInfo& version) { m_published = version; }
    const CString& GetReleaseUrl() const { return m_strReleaseUrl; }
    void SetReleaseUrl(LPCWSTR pszUrl) { m_strReleaseUrl = pszUrl ? pszUrl : L""; }
    const CString& GetComment() const { return m_strComment; }
    void SetComment(LPCWSTR pszComment) { m_strComment = pszComment ? pszComment : L""; }
    const CString& GetCheckUrl() const { return m_strCheckUrl; }
    BOOL SetCheckUrl(LPCWSTR pszUrl);
    LONG GetInterval() const { return m_nInterval; }
    void SetInterval(LONG nSeconds) { m_nInterval = nSeconds; }
    __int64 GetReleaseDate() const { return m_tReleaseDate; }
    void SetReleaseDate(__int64 t) { m_tReleaseDate = t; }
    __int64 GetLastInquiry() const { return m_tLastInquiry; }
    void SetLastInquiry(__int64 t) { m_tLastInquiry = t; }

    // The version of the running program that IsNewerAvailable compares with; read from the
    // program file at construction.
    const CVersionInfo& GetOwnVersion() const { return m_own; }
    void SetOwnVersion(const CVersionInfo& version) { m_own = version; }

private:
    BOOL m_bNotified;
    CVersionInfo m_published;
    CString m_strReleaseUrl;
    CString m_strComment;
    CString m_strCheckUrl;
    LONG m_nInterval;
    __int64 m_tReleaseDate;
    __int64 m_tLastInquiry;
    CVersionInfo m_own;
};

// The release information of the running shell.
extern CReleaseInfo g_ReleaseInfo;
