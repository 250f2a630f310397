// What the browser windows read of their plugin on their own threads: copies of the plugin-wide
// settings that the plugin object keeps up to date. The windows never call the plugin object from
// their threads; they keep this record alive as long as they need it.
#pragma once

#include <atlbase.h>
#include <atlstr.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "PivletTypeLib.h"

class CPivletShared
{
public:
    std::atomic<bool> browserThrough{ false };
    std::atomic<bool> suspend{ false };
    std::atomic<int> fadeInProcess{ BWFADE_NORMAL };
    std::atomic<int> fadeOutProcess{ BWFADE_NORMAL };
    std::atomic<bool> clingWindowAvail{ true };
    std::atomic<unsigned short> clingSyncMoveKey{ 4 };

    // The plugin's key under HKEY_CURRENT_USER, where its settings are.
    void SetRegistryKey(LPCWSTR psz)
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_strRegistryKey = psz != NULL ? psz : L"";
    }
    // How long a window that is opened again waits for its ending thread, in milliseconds: the
    // setting "EndingThreadWait" (a DWORD of 100 to 600,000), else 10 seconds.
    DWORD ReadEndingThreadWait()
    {
        CString strKey;
        {
            CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
            strKey = m_strRegistryKey.GetString();
        }
        DWORD ms = kDefaultEndingThreadWaitMs;
        CRegKey key;
        DWORD value = 0;
        if (!strKey.IsEmpty() && key.Open(HKEY_CURRENT_USER, strKey, KEY_READ) == ERROR_SUCCESS &&
            key.QueryDWORDValue(L"EndingThreadWait", value) == ERROR_SUCCESS && value >= 100 && value <= 600000)
            ms = value;
        return ms;
    }
    static const DWORD kDefaultEndingThreadWaitMs = 10000;

    CString GetDataDirectory()
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        return CString(m_strDataDirectory.GetString());
    }
    void SetDataDirectory(LPCWSTR psz)
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_strDataDirectory = psz != NULL ? psz : L"";
    }

    // The windows whose thread runs. A window is listed while its thread holds its reference, and
    // leaves the list before that reference goes: a listed window can always be held.
    void AddRunning(IBrowserWnd* pWindow)
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_running.push_back(pWindow);
    }
    void RemoveRunning(IBrowserWnd* pWindow)
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        const auto it = std::find(m_running.begin(), m_running.end(), pWindow);
        if (it != m_running.end())
            m_running.erase(it);
    }
    std::vector<CComPtr<IBrowserWnd>> RunningWindows()
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        return std::vector<CComPtr<IBrowserWnd>>(m_running.begin(), m_running.end());
    }

    // The plugin's own list as the stop writes it: its windows in order, and its file and key (no
    // file while the session leaves the file alone). A window's thread measures a change of its
    // texts against it; the plugin's thread keeps it up to date.
    void SetListedWindows(std::vector<CComPtr<IBrowserWnd>> windows)
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_listed.swap(windows);
    }
    std::vector<CComPtr<IBrowserWnd>> ListedWindows()
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        return m_listed;
    }
    void SetListFile(LPCWSTR pszPath, LPCSTR pszKey)
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_strListPath = pszPath != NULL ? pszPath : L"";
        m_strListKey = pszKey != NULL ? pszKey : "";
    }
    void GetListFile(CString& strPath, CStringA& strKey)
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        strPath = m_strListPath.GetString();
        strKey = m_strListKey.GetString();
    }

private:
    CComAutoCriticalSection m_cs;
    CString m_strDataDirectory;
    CString m_strRegistryKey;
    std::vector<IBrowserWnd*> m_running;
    std::vector<CComPtr<IBrowserWnd>> m_listed;
    CString m_strListPath;
    CStringA m_strListKey;
};

// The plugin object's own side, for the windows of this module: asked on the plugin's thread.
// {6A0C5F7E-3B1D-4C8E-9F21-7D4E2B9A1C55}
static const IID IID_IPivletInternal = { 0x6a0c5f7e, 0x3b1d, 0x4c8e, { 0x9f, 0x21, 0x7d, 0x4e, 0x2b, 0x9a, 0x1c, 0x55 } };
struct IPivletInternal : public IUnknown
{
    virtual std::shared_ptr<CPivletShared> STDMETHODCALLTYPE GetShared() = 0;
    // The relay of a window's event to the plugin's own sinks; nothing after Uninitialize.
    virtual HRESULT STDMETHODCALLTYPE RelayEvent(DISPID dispid, IBrowserWnd* pWindow, BSTR bstrTitle) = 0;
};
