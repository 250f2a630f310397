/*
 * Reads the registry's tool bar list into CIEToolbar values, which carry a class id and a name but
 * no band object yet. Lookups return pointers into that vector, so a pointer lasts only until the
 * list changes.
 */
#include "IEToolbarMngr.h"

BOOL CIEToolbarMngr::EnumInstalled()
{
    HKEY hToolbar = NULL, hClsid = NULL;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar", 0, KEY_READ,
                        &hToolbar) != ERROR_SUCCESS)
        return FALSE;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &hClsid) != ERROR_SUCCESS) {
        ::RegCloseKey(hToolbar);
        return FALSE;
    }
    std::vector<CIEToolbar> list;
    for (DWORD dwIndex = 0;; ++dwIndex) {
        wchar_t szName[64];
        DWORD cchName = _countof(szName);
        if (::RegEnumValueW(hToolbar, dwIndex, szName, &cchName, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        CLSID clsid;
        // The value's name is the class id; one that does not parse is skipped.
        if (FAILED(::CLSIDFromString(szName, &clsid)))
            continue;
        CString strDisplayName;
        HKEY hClass = NULL;
        if (::RegOpenKeyExW(hClsid, szName, 0, KEY_READ, &hClass) == ERROR_SUCCESS) {
            wchar_t szDisplay[1024] = L"";
            // One character is held back for the terminator: of 2048 bytes 2046 are offered, so
            // the index written below is at most 1023.
            DWORD cb = sizeof(szDisplay) - sizeof(wchar_t);
            DWORD type = 0;
            if (::RegQueryValueExW(hClass, NULL, NULL, &type, (BYTE*)szDisplay, &cb) == ERROR_SUCCESS &&
                (type == REG_SZ || type == REG_EXPAND_SZ)) {
                szDisplay[cb / sizeof(wchar_t)] = L'\0';
                strDisplayName = szDisplay;
            }
            ::RegCloseKey(hClass);
        }
        CIEToolbar toolbar;
        toolbar.SetClsid(clsid);
        toolbar.SetName(strDisplayName);
        list.push_back(toolbar);
    }
    ::RegCloseKey(hClsid);
    ::RegCloseKey(hToolbar);
    // Replaced only after both keys were opened; an early failure leaves the former list.
    m_list = list;
    return TRUE;
}

CIEToolbar* CIEToolbarMngr::GetAt(int nIndex)
{
    if (nIndex < 0 || nIndex >= (int)m_list.size())
        return NULL;
    return &m_list[nIndex];
}

CIEToolbar* CIEToolbarMngr::FindByBandId(DWORD dwBandId)
{
    // 0 is the id of a bar that was not given one yet, so it matches none.
    if (dwBandId == 0)
        return NULL;
    for (size_t i = 0; i < m_list.size(); ++i) {
        if (m_list[i].GetBandId() == dwBandId)
            return &m_list[i];
    }
    return NULL;
}

void CIEToolbarMngr::CloseAll()
{
    for (size_t i = 0; i < m_list.size(); ++i)
        m_list[i].Close();
}
