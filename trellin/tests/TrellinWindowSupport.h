#pragma once
// A Trellin window under test: a top-level parent that records what the window tells it, the
// window as its child with the fake browser control, a cache folder of its own, and the keyboard
// seam under the test's control.
#include <window/KeyInput.h>
#include <window/Trellin.h>

#include <commctrl.h>

#include <FakeBrowserHook.h>
#include <FakeWebBrowser.h>
#include <MessagePump.h>
#include <TempFolder.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace trellintest {

// Keys the test holds down, and the key events the window injected.
class CKeyboardSeam
{
public:
    CKeyboardSeam();
    ~CKeyboardSeam();
    static std::set<int>& Down();
    // "down" or "up" per injected Ctrl event, in order.
    static std::vector<std::string>& Injected();

private:
    tolmarch::trellin::CKeyInput::KeyStateProc m_oldState;
    tolmarch::trellin::CKeyInput::SendInputProc m_oldSend;
};

class CTrellinFixture
{
public:
    struct Posted
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    explicit CTrellinFixture(DWORD dwStyle = WS_CHILD | WS_VISIBLE, int nWidth = 500, int nHeight = 40);
    ~CTrellinFixture();

    // Destroys the window (and its parent); the object stays until the fixture goes.
    void DestroyWindow();
    // The page-xml category whose worker loads a file of the cache folder.
    std::wstring WriteFile(const std::wstring& name, const std::string& text);
    // Waits until the window shows that page in its marquee.
    bool WaitUntilShown(tolmarch::trellin::CPageBase* pPage, DWORD timeoutMs = 20000);
    std::vector<Posted> Messages(UINT message) const;
    void ClearMessages() { s_messages.clear(); }
    testkit::CFakeWebBrowser* Browser() const;

    testkit::TempFolder m_folder;
    testkit::CFakeBrowserHook m_hook;
    HWND m_hParent = NULL;
    std::unique_ptr<tolmarch::trellin::CTrellin> m_trellin;
    static std::vector<Posted> s_messages;

private:
    static LRESULT CALLBACK ParentProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// The text of the item with that command in the menu (or the item at that position), "" when none.
std::wstring MenuText(HMENU hMenu, UINT uItem, BOOL bByPosition);
UINT MenuState(HMENU hMenu, UINT uItem, BOOL bByPosition);

} // namespace trellintest
