/*
 * Holds a four-part version, reads it from a module's version resource, and compares or prints it.
 */
#include "VersionInfo.h"

#include <vector>

CVersionInfo::CVersionInfo()
    : m_nMajor(0), m_nMinor(0), m_nBuild(0), m_nRevision(0)
{
}

CVersionInfo::CVersionInfo(int major, int minor, int build, int revision)
    : m_nMajor(major), m_nMinor(minor), m_nBuild(build), m_nRevision(revision)
{
}

void CVersionInfo::Set(int major, int minor, int build, int revision)
{
    m_nMajor = major;
    m_nMinor = minor;
    m_nBuild = build;
    m_nRevision = revision;
}

// Each step that fails returns the version still at zero, so callers can test the result with
// IsZero.
CVersionInfo CVersionInfo::FromModule(HMODULE hModule)
{
    CVersionInfo version;
    WCHAR szPath[MAX_PATH * 2] = {};
    DWORD cch = ::GetModuleFileNameW(hModule, szPath, _countof(szPath));
    // A path that does not fit is cut and the buffer size returned, so a length of 520 counts as
    // failure.
    if (cch == 0 || cch >= _countof(szPath))
        return version;

    DWORD dwHandle = 0;
    DWORD cb = ::GetFileVersionInfoSizeW(szPath, &dwHandle);
    if (cb == 0)
        return version;
    std::vector<BYTE> data(cb);
    if (!::GetFileVersionInfoW(szPath, 0, cb, data.data()))
        return version;

    VS_FIXEDFILEINFO* pInfo = NULL;
    UINT cbInfo = 0;
    // pInfo points into data, so the numbers must be copied out before data goes away.
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<LPVOID*>(&pInfo), &cbInfo)
        || pInfo == NULL || cbInfo < sizeof(VS_FIXEDFILEINFO))
        return version;

    // Each DWORD packs two parts, the high word first: 0x00010002 gives 1 and 2.
    version.Set(HIWORD(pInfo->dwFileVersionMS), LOWORD(pInfo->dwFileVersionMS),
        HIWORD(pInfo->dwFileVersionLS), LOWORD(pInfo->dwFileVersionLS));
    return version;
}

bool CVersionInfo::IsZero() const
{
    return m_nMajor == 0 && m_nMinor == 0 && m_nBuild == 0 && m_nRevision == 0;
}

CString CVersionInfo::ToString() const
{
    CString text;
    text.Format(L"%d.%d.%d.%d", m_nMajor, m_nMinor, m_nBuild, m_nRevision);
    return text;
}

bool CVersionInfo::operator==(const CVersionInfo& other) const
{
    return m_nMajor == other.m_nMajor && m_nMinor == other.m_nMinor
        && m_nBuild == other.m_nBuild && m_nRevision == other.m_nRevision;
}

bool CVersionInfo::operator<(const CVersionInfo& other) const
{
    if (m_nMajor != other.m_nMajor)
        return m_nMajor < other.m_nMajor;
    if (m_nMinor != other.m_nMinor)
        return m_nMinor < other.m_nMinor;
    if (m_nBuild != other.m_nBuild)
        return m_nBuild < other.m_nBuild;
    return m_nRevision < other.m_nRevision;
}
