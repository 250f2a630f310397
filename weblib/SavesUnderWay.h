#pragma once

#include <windows.h>
#include <atlstr.h>

#include <vector>

namespace tolmarch {

// The temporary files this process is writing or putting in place now, by full path: no other save
// of the same target removes them as leftovers.
class CSavesUnderWay
{
public:
    // The one list of the process.
    static CSavesUnderWay& Instance();

    CSavesUnderWay() { ::InitializeCriticalSection(&m_cs); }
    ~CSavesUnderWay() { ::DeleteCriticalSection(&m_cs); }

    void Add(const CString& strTemp)
    {
        ::EnterCriticalSection(&m_cs);
        m_temps.push_back(strTemp);
        ::LeaveCriticalSection(&m_cs);
    }
    void Remove(const CString& strTemp)
    {
        ::EnterCriticalSection(&m_cs);
        for (size_t i = 0; i < m_temps.size(); ++i) {
            if (m_temps[i].CompareNoCase(strTemp) == 0) {
                m_temps.erase(m_temps.begin() + i);
                break;
            }
        }
        ::LeaveCriticalSection(&m_cs);
    }
    bool Contains(const CString& strTemp)
    {
        bool bFound = false;
        ::EnterCriticalSection(&m_cs);
        for (size_t i = 0; i < m_temps.size() && !bFound; ++i)
            bFound = m_temps[i].CompareNoCase(strTemp) == 0;
        ::LeaveCriticalSection(&m_cs);
        return bFound;
    }

private:
    CRITICAL_SECTION m_cs;
    std::vector<CString> m_temps;
};

} // namespace tolmarch
