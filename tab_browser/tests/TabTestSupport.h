// What the tests of the tabs share: a parent window that records what the tabs and the container
// tell it and answers a tab's request for a new browser, a create hook that can pause the fake
// control or refuse it, and small readers of the fake's call log.
#pragma once

#include <atlbase.h>
#include <atlwin.h>

#include <functional>
#include <string>
#include <vector>

#include "FakeBrowserHook.h"
#include "FakeWebBrowser.h"

namespace tabtest {

struct Received
{
    UINT message;   // WM_NOTIFY or WM_COMMAND
    UINT code;      // the notification code, or the WM_COMMAND's high word
    HWND from;
    std::wstring text;  // a title that came with it
    long first = 0, second = 0;
    UINT id = 0;        // the WM_COMMAND's low word
};

// A top-level window that stands for the frame: everything that reaches it is recorded.
class CRecorderWindow : public CWindowImpl<CRecorderWindow, CWindow, CFrameWinTraits>
{
public:
    DECLARE_WND_CLASS(L"TabTestRecorder")
    BEGIN_MSG_MAP(CRecorderWindow)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    END_MSG_MAP()

    CRecorderWindow();
    ~CRecorderWindow();
    // The browser a tab gets when it asks for a new window (NULL: none).
    std::function<IDispatch*()> newWindow;
    std::vector<Received> received;
    size_t Count(UINT message, UINT code) const;
    std::vector<std::wstring> Titles() const;

private:
    LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
};

// Put over the fake hook: a control may be made paused (its load never completes until stepped) or
// refused (no control at all).
class CControlHookSwitch
{
public:
    CControlHookSwitch();
    ~CControlHookSwitch();
    static bool pauseNext;
    static bool refuse;

private:
    static HRESULT CALLBACK Hook(LPCOLESTR lpszName, REFCLSID clsid, IUnknown** ppUnk);
    static ATLAXCREATEHOOK s_previous;
};

// While it lives, hosts make the system's own web-browser control, not the fake (under Wine it is
// made and takes calls but never loads a page, not even its blank start page).
class CSystemControlScope
{
public:
    CSystemControlScope();
    ~CSystemControlScope();
    CSystemControlScope(const CSystemControlScope&) = delete;
    CSystemControlScope& operator=(const CSystemControlScope&) = delete;

private:
    ATLAXCREATEHOOK m_previous;
};

// The fake behind a browser pointer.
testkit::CFakeWebBrowser* FakeOf(IUnknown* pUnk);
// How often a line that begins so is in a fake's log.
size_t LogCount(testkit::CFakeWebBrowser* fake, const std::wstring& prefix);
// Pumps until the fake shows the address, its load complete and no event left to come.
bool WaitLoaded(testkit::CFakeWebBrowser* fake, const std::wstring& url);
// Writes a picture file of one colour (ARGB) and size, as a tab saves its pages' pictures; GDI+ is
// started by the caller.
bool WriteOneColourPng(const std::wstring& path, DWORD argb, int width, int height);

} // namespace tabtest
