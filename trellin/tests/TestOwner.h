#pragma once
// A stand-in for the Trellin window: a message-only window that collects what workers post, a page
// cache in a temporary folder, and settings the tests change at will.
#include <windows.h>
#include <page/Cache.h>
#include <page/TrellinOwner.h>
#include <TempFolder.h>
#include <string>
#include <vector>

namespace trellintest {

class CTestOwner : public tolmarch::trellin::CTrellinOwner
{
public:
    struct Posted
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    CTestOwner();
    ~CTestOwner() override;

    HWND GetOwnerWindow() const override { return m_hWnd; }
    CString CombineURL(LPCWSTR pszURL) const override;
    CString GetBaseURL() const override { return m_strBase; }
    CString GetCacheFolder() const override { return m_folder.Path().c_str(); }
    BOOL IsCacheEnabled() const override { return m_bCacheEnabled; }
    const BYTE* GetCipherKey(DWORD* pcbKey) const override;
    tolmarch::trellin::CCache* GetCache() override { return &m_cache; }
    int GetScrollMode() const override { return m_nScrollMode; }
    int GetQuality() const override { return m_nQuality; }
    BOOL GetScrollFade() const override { return m_bScrollFade; }

    // Dispatches this thread's messages until a message of that number arrived (true) or the
    // bound passed; the messages stay in Messages().
    bool WaitFor(UINT message, DWORD timeoutMs = 20000);
    size_t Count(UINT message) const;
    const std::vector<Posted>& Messages() const { return m_messages; }
    void ClearMessages() { m_messages.clear(); }

    testkit::TempFolder m_folder;
    tolmarch::trellin::CCache m_cache;
    CString m_strBase;
    BOOL m_bCacheEnabled = TRUE;
    std::string m_key;
    int m_nScrollMode = -1;
    int m_nQuality = 1;
    BOOL m_bScrollFade = FALSE;

private:
    static LRESULT CALLBACK WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_hWnd = NULL;
    std::vector<Posted> m_messages;
};

// Whether a thread other than the caller is alive in this process (Toolhelp).
int CountOtherThreads();

} // namespace trellintest
