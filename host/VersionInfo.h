#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlstr.h>

// A four-part release number (major.minor.build.revision).
class CVersionInfo
{
public:
    CVersionInfo();
    CVersionInfo(int major, int minor, int build, int revision);

    // Reads the fixed file version of a module; all parts 0 when it has none.
    // NULL means the program file of the running process.
    static CVersionInfo FromModule(HMODULE hModule = NULL);

    int GetMajor() const { return m_nMajor; }
    int GetMinor() const { return m_nMinor; }
    int GetBuild() const { return m_nBuild; }
    int GetRevision() const { return m_nRevision; }
    void Set(int major, int minor, int build, int revision);

    bool IsZero() const;
    CString ToString() const;  // "%d.%d.%d.%d"

    bool operator==(const CVersionInfo& other) const;
    bool operator!=(const CVersionInfo& other) const { return !(*this == other); }
    bool operator<(const CVersionInfo& other) const;

private:
    int m_nMajor;
    int m_nMinor;
    int m_nBuild;
    int m_nRevision;
};
