#include "StartedPivletTest.h"

#include "FakeCallLog.h"
#include "MessagePump.h"

#include <shlwapi.h>

#include <string>
#include <vector>

using namespace pivlettest;

void StartedPivletTest::StartPivlet(bool fWriteEmptyList)
{
    m_module = Library();
    ASSERT_TRUE(m_module != NULL);
    if (fWriteEmptyList) {
        ASSERT_TRUE(WriteEmptyList(m_folder / L"Pivlet.pvb"));
    }
    m_object = CreateObject(m_module, CLSID_CPivlet);
    m_plugin = m_object.p;
    m_pivlet = m_object.p;
    ASSERT_TRUE(m_plugin && m_pivlet);
    m_key = L"Software\\CorvanaTests\\Started" + std::to_wstring(GetCurrentProcessId());
    SHDeleteKeyW(HKEY_CURRENT_USER, m_key.c_str());
    ASSERT_EQ(S_OK, m_plugin->Initialize(NULL, CComBSTR(m_folder.Path().c_str()), CComBSTR(m_key.c_str())));
}

namespace {

// The threads of the floating windows this process has now, opened to see them end.
BOOL CALLBACK AddWindowThread(HWND hwnd, LPARAM lParam)
{
    wchar_t cls[64] = L"";
    GetClassNameW(hwnd, cls, 64);
    DWORD pid = 0;
    const DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
    if (pid == GetCurrentProcessId() && lstrcmpW(cls, L"PivletBW") == 0) {
        const HANDLE h = OpenThread(SYNCHRONIZE, FALSE, tid);
        if (h != NULL)
            reinterpret_cast<std::vector<HANDLE>*>(lParam)->push_back(h);
    }
    return TRUE;
}

} // namespace

void StartedPivletTest::StopPivlet()
{
    std::vector<HANDLE> threads;
    EnumWindows(AddWindowThread, (LPARAM)&threads);
    if (m_plugin) {
        m_plugin->Uninitialize(VARIANT_FALSE);
        // The plugin's stop leaves no window and no window thread behind: at once, not later.
        EXPECT_EQ(0, FloatingWindows());
        for (HANDLE h : threads)
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 0));
    }
    for (HANDLE h : threads)
        CloseHandle(h);
    m_pivlet.Release();
    m_plugin.Release();
    m_object.Release();
    EXPECT_TRUE(testkit::PumpUntil([] { return FloatingWindows() == 0; }, 20000));
    // What the ending windows posted here is handled before the library may go.
    testkit::PumpPending();
    typedef HRESULT(STDAPICALLTYPE * CanUnload)();
    CanUnload canUnload =
        reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(m_module, "DllCanUnloadNow")));
    EXPECT_TRUE(testkit::PumpUntil([&] { return canUnload() == S_OK; }, 20000));
    FreeLibrary(m_module);
    if (!m_key.empty())
        SHDeleteKeyW(HKEY_CURRENT_USER, m_key.c_str());
}

CComPtr<IBrowserWnd> StartedPivletTest::OpenOnPage(const wchar_t* url, testkit::CFakeWebBrowser** fake, RECT rc)
{
    CComPtr<IBrowserWnd> window;
    m_pivlet->CreateBrowserWindow(CComBSTR(L""), CComBSTR(url), &window);
    if (!window)
        return window;
    window->put_InitWindowRect(rc);
    const size_t before = m_hook.Browsers().size();
    EXPECT_EQ(S_OK, window->Create());
    EXPECT_TRUE(testkit::PumpUntil([&] { return m_hook.Browsers().size() > before; }, 20000));
    *fake = m_hook.Last();
    EXPECT_TRUE(*fake != nullptr);
    if (*fake != nullptr) {
        // The load ends with the last progress report, after the document's completion: the window
        // applies its zoom and its clip again at each report, so a test that counts the control's
        // calls starts only once it has been handled.
        // A control that keeps that report back for a test lets it go now.
        EXPECT_TRUE(testkit::PumpUntil([&] { return (*fake)->m_log->Handled(L"event:DocumentComplete"); }, 20000));
        (*fake)->ReleaseLoadEnd();
        EXPECT_TRUE(testkit::PumpUntil([&] { return (*fake)->m_log->Handled(L"event:ProgressChange 0 0"); }, 20000));
    }
    return window;
}
