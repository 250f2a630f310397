/*
 * Gives the code under test a real window to post to, plus a cache, a key and URL handling. Posted
 * messages reach WndProc when the creating thread dispatches them, and it records them in
 * m_messages, which WaitFor polls through Count while pumping. The list has no lock, so the owner
 * must be created, waited on and read on one thread.
 */
#include "TestOwner.h"

#include <MessagePump.h>
#include <tlhelp32.h>
#include <wininet.h>

namespace trellintest {

namespace {
const wchar_t kClass[] = L"TrellinWorkerTestOwner";
}

// The cache path needs m_folder, which is declared before m_cache and so is built first.
CTestOwner::CTestOwner() : m_cache((m_folder / L"Trelln.dat").c_str(), L"trellin-tests")
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &CTestOwner::WndProc;
    wc.hInstance = ::GetModuleHandleW(NULL);
    // With a second owner in the process registration fails, and the window uses the class already
    // there.
    wc.lpszClassName = kClass;
    ::RegisterClassW(&wc);
    m_hWnd = ::CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
    ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, (LONG_PTR)this);
}

CTestOwner::~CTestOwner()
{
    ::DestroyWindow(m_hWnd);
}

LRESULT CALLBACK CTestOwner::WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null for messages that arrive during creation, before the constructor stores the pointer;
    // those get default handling.
    CTestOwner* pThis = (CTestOwner*)::GetWindowLongPtrW(hWnd, GWLP_USERDATA);
    // Takes the private ranges from WM_USER up to 0xBFFF; system and registered messages pass by.
    if (pThis && message >= WM_USER && message < 0xC000)
    {
        pThis->m_messages.push_back({message, wParam, lParam});
        return 0;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

CString CTestOwner::CombineURL(LPCWSTR pszURL) const
{
    if (!pszURL)
        return CString();
    if (m_strBase.IsEmpty() || wcsstr(pszURL, L"://"))
        return pszURL;
    wchar_t buffer[4096];
    DWORD cch = 4096;
    // Fails when the result exceeds the buffer, and the URL then comes back uncombined.
    if (!::InternetCombineUrlW(m_strBase, pszURL, buffer, &cch, 0))
        return pszURL;
    return buffer;
}

const BYTE* CTestOwner::GetCipherKey(DWORD* pcbKey) const
{
    if (pcbKey)
        *pcbKey = (DWORD)m_key.size();
    // Points into m_key, so it holds only until the key changes or the owner goes.
    return m_key.empty() ? NULL : reinterpret_cast<const BYTE*>(m_key.data());
}

bool CTestOwner::WaitFor(UINT message, DWORD timeoutMs)
{
    // Messages recorded before the call count too, so clear them before waiting for another of the
    // same number.
    return testkit::PumpUntil([&] { return Count(message) > 0; }, timeoutMs);
}

size_t CTestOwner::Count(UINT message) const
{
    size_t n = 0;
    for (const Posted& p : m_messages)
        n += p.message == message;
    return n;
}

int CountOtherThreads()
{
    // The snapshot covers the threads of the whole system, hence the process filter below.
    HANDLE hSnap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (hSnap == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 te = {};
    te.dwSize = sizeof(te);
    int n = 0;
    const DWORD pid = ::GetCurrentProcessId(), self = ::GetCurrentThreadId();
    for (BOOL b = ::Thread32First(hSnap, &te); b; b = ::Thread32Next(hSnap, &te))
        if (te.th32OwnerProcessID == pid && te.th32ThreadID != self)
            ++n;
    ::CloseHandle(hSnap);
    return n;
}

} // namespace trellintest
