/*
 * Builds a live window tree for a test and stands in for the keyboard functions that the window
 * calls. The fixture creates the parent first, then the child, and pumps pending messages before
 * the test body runs. What the child tells its parent reaches ParentProc, which logs it in a
 * static vector, so fixtures alive together share one log. The seam swaps two function pointers
 * and restores them on destruction; its records are static because the fakes are plain callbacks
 * with no object.
 */
#include "TrellinWindowSupport.h"

#include <Patience.h>

namespace trellintest {

namespace {
const wchar_t kParentClass[] = L"TrellinTestParent";

SHORT WINAPI FakeKeyState(int nVirtKey)
{
    return CKeyboardSeam::Down().count(nVirtKey) ? (SHORT)0x8000 : 0;
}

UINT WINAPI FakeSendInput(UINT cInputs, LPINPUT pInputs, int)
{
    // An event without the extended flag is still counted as sent below but leaves no entry here.
    for (UINT i = 0; i < cInputs; i++)
        if (pInputs[i].type == INPUT_KEYBOARD && pInputs[i].ki.wVk == VK_CONTROL &&
            (pInputs[i].ki.dwFlags & KEYEVENTF_EXTENDEDKEY))
            CKeyboardSeam::Injected().push_back((pInputs[i].ki.dwFlags & KEYEVENTF_KEYUP) ? "up" : "down");
    return cInputs;
}
} // namespace

std::vector<CTrellinFixture::Posted> CTrellinFixture::s_messages;

CKeyboardSeam::CKeyboardSeam()
{
    using tolmarch::trellin::CKeyInput;
    m_oldState = CKeyInput::KeyState();
    m_oldSend = CKeyInput::Sender();
    CKeyInput::KeyState() = &FakeKeyState;
    CKeyInput::Sender() = &FakeSendInput;
    Down().clear();
    Injected().clear();
}

CKeyboardSeam::~CKeyboardSeam()
{
    tolmarch::trellin::CKeyInput::KeyState() = m_oldState;
    tolmarch::trellin::CKeyInput::Sender() = m_oldSend;
    Down().clear();
}

std::set<int>& CKeyboardSeam::Down()
{
    static std::set<int> s_down;
    return s_down;
}

std::vector<std::string>& CKeyboardSeam::Injected()
{
    static std::vector<std::string> s_injected;
    return s_injected;
}

CTrellinFixture::CTrellinFixture(DWORD dwStyle, int nWidth, int nHeight)
{
    // Emptied before any window exists, so messages sent during creation are kept.
    s_messages.clear();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &CTrellinFixture::ParentProc;
    wc.hInstance = ::GetModuleHandleW(NULL);
    wc.lpszClassName = kParentClass;
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    ::RegisterClassW(&wc);
    m_hParent = ::CreateWindowExW(0, kParentClass, L"Trellin test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                  nWidth + 60, nHeight + 120, NULL, NULL, wc.hInstance, NULL);
    m_trellin.reset(new tolmarch::trellin::CTrellin);
    m_trellin->SetCacheFolder(m_folder.Path().c_str());
    RECT rc = {10, 10, 10 + nWidth, 10 + nHeight};
    m_trellin->Create(m_hParent, rc, NULL, dwStyle, 0, 77U);
    testkit::PumpPending();
}

CTrellinFixture::~CTrellinFixture()
{
    // The windows go before the object that serves them, and the last pump runs while the hook and
    // folder members still exist.
    DestroyWindow();
    m_trellin.reset();
    testkit::PumpPending();
}

void CTrellinFixture::DestroyWindow()
{
    if (m_trellin && m_trellin->IsWindow())
        m_trellin->DestroyWindow();
    if (m_hParent && ::IsWindow(m_hParent))
        ::DestroyWindow(m_hParent);
    m_hParent = NULL;
}

std::wstring CTrellinFixture::WriteFile(const std::wstring& name, const std::string& text)
{
    m_folder.WriteFile(name, text);
    return L"file:///" + (m_folder / name);
}

bool CTrellinFixture::WaitUntilShown(tolmarch::trellin::CPageBase* pPage, DWORD timeoutMs)
{
    return testkit::PumpUntil([&] { return m_trellin->GetCurrentPage() == pPage; }, timeoutMs);
}

std::vector<CTrellinFixture::Posted> CTrellinFixture::Messages(UINT message) const
{
    std::vector<Posted> out;
    for (const Posted& p : s_messages)
        if (p.message == message)
            out.push_back(p);
    return out;
}

testkit::CFakeWebBrowser* CTrellinFixture::Browser() const
{
    CComPtr<IWebBrowser2> spBrowser;
    // Attach takes over the reference that GetBrowser hands out and releases it on return, so the
    // caller gets a borrowed pointer.
    spBrowser.Attach(m_trellin->GetBrowser());
    return testkit::CFakeWebBrowser::Of(spBrowser);
}

LRESULT CALLBACK CTrellinFixture::ParentProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 1 || message == WM_USER + 2)
    {
        s_messages.push_back({message, wParam, lParam});
        return 0;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

std::wstring MenuText(HMENU hMenu, UINT uItem, BOOL bByPosition)
{
    wchar_t szText[256] = {};
    ::GetMenuStringW(hMenu, uItem, szText, 256, bByPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    return szText;
}

UINT MenuState(HMENU hMenu, UINT uItem, BOOL bByPosition)
{
    // The zeroed fields make a missing item read as state 0, the same as an enabled, unchecked
    // one.
    MENUITEMINFOW mii = {sizeof(mii)};
    mii.fMask = MIIM_STATE;
    ::GetMenuItemInfoW(hMenu, uItem, bByPosition, &mii);
    return mii.fState;
}

} // namespace trellintest
