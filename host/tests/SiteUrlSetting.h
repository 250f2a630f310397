// Points the program's product site ("SiteUrl" of the shell's settings key) at the given URL for
// the lifetime of the object, then puts back the value that was there, or removes it.
#pragma once

#include <windows.h>

#include <string>

namespace shelltest {

class SiteUrlSetting
{
public:
    explicit SiteUrlSetting(const std::wstring& url)
    {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Tolmarch\\Corvana", 0, NULL, 0, KEY_ALL_ACCESS, NULL,
                            &m_key, NULL) != ERROR_SUCCESS) {
            m_key = NULL;
            return;
        }
        wchar_t old[2048] = {};
        DWORD cb = sizeof(old) - sizeof(wchar_t), type = 0;
        m_hadValue = RegQueryValueExW(m_key, L"SiteUrl", NULL, &type, reinterpret_cast<BYTE*>(old), &cb) == ERROR_SUCCESS
                     && type == REG_SZ;
        m_old = old;
        Write(url);
    }
    ~SiteUrlSetting()
    {
        if (!m_key)
            return;
        if (m_hadValue)
            Write(m_old);
        else
            RegDeleteValueW(m_key, L"SiteUrl");
        RegCloseKey(m_key);
    }
    SiteUrlSetting(const SiteUrlSetting&) = delete;
    SiteUrlSetting& operator=(const SiteUrlSetting&) = delete;

private:
    void Write(const std::wstring& url)
    {
        RegSetValueExW(m_key, L"SiteUrl", 0, REG_SZ, reinterpret_cast<const BYTE*>(url.c_str()),
                       static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t)));
    }

    HKEY m_key = NULL;
    bool m_hadValue = false;
    std::wstring m_old;
};

} // namespace shelltest
