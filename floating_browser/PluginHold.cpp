#include "PluginHold.h"

namespace {

const UINT WM_RELEASE_HELD = WM_APP + 0x52;

LRESULT CALLBACK LateReleaseProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    const WNDPROC pfnOld = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (uMsg == WM_RELEASE_HELD) {
        ::DestroyWindow(hWnd);
        reinterpret_cast<IUnknown*>(lParam)->Release();
        return 0;
    }
    if (uMsg == WM_NCDESTROY && pfnOld != NULL)
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pfnOld));
    return pfnOld != NULL ? ::CallWindowProcW(pfnOld, hWnd, uMsg, wParam, lParam)
                          : ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

// A small window of the thread whose one posted message lets the reference go. A system class
// with this module's procedure: no class of this module outlives it.
bool PostLateRelease(IUnknown* pUnknown)
{
    const HWND hWnd = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    if (hWnd == NULL)
        return false;
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, ::GetWindowLongPtrW(hWnd, GWLP_WNDPROC));
    ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LateReleaseProc));
    if (!::PostMessageW(hWnd, WM_RELEASE_HELD, 0, reinterpret_cast<LPARAM>(pUnknown))) {
        ::DestroyWindow(hWnd);
        return false;
    }
    return true;
}

} // namespace

CPluginHold::CPluginHold(IUnknown* pPlugin) : m_pPlugin(pPlugin), m_fServing(false)
{
    if (m_pPlugin != NULL)
        m_pPlugin->AddRef();
}

CPluginHold::~CPluginHold()
{
    if (m_pPlugin == NULL)
        return;
    // A reference that cannot be handed to the message loop is kept: an object left alive is
    // better than one freed under its own window procedure.
    if (m_fServing)
        m_pPlugin->Release();
    else
        PostLateRelease(m_pPlugin);
}
