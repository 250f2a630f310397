// A hook on the window of a page that follows the page to whichever window the control gives it.
//
// The control makes a new page window for the pages it loads, and others hook the same window (the
// tab, the tab bar, the page's own helpers) in no order anyone keeps. A hook leaves a window only
// when it is the last one on it; one that others hooked after it cannot leave without breaking
// their chain. Such a hook is never freed while the window's chain holds it: it stays on its window,
// passing every message on, and is freed once it could leave or its window has gone. The hook that
// follows the page is then a new one, on the new window.
#pragma once

#include <atlbase.h>
#include <atlwin.h>

#include <memory>
#include <vector>

class CPageHook
{
public:
    CPageHook(CMessageMap* pObject, DWORD dwMsgMapID) : m_pObject(pObject), m_dwMsgMapID(dwMsgMapID) {}
    ~CPageHook();
    CPageHook(const CPageHook&) = delete;
    CPageHook& operator=(const CPageHook&) = delete;

    // The window hooked now, NULL when none.
    HWND Window() const { return m_current ? m_current->m_hWnd : NULL; }
    // Hooks the window (nothing for the window hooked already); the window hooked before is left.
    bool Follow(HWND hWnd);
    // Leaves the window hooked now.
    void Release();
    // Whether one of the hook's messages is under way, on the window hooked now or on one left.
    bool IsHandlerRunning() const;

private:
    typedef std::vector<std::unique_ptr<CContainedWindow>> HookList;
    // Frees the hooks that have left their windows, and lets those that can leave now do so.
    static void Sweep(HookList& hooks);

    CMessageMap* m_pObject;
    DWORD m_dwMsgMapID;
    std::unique_ptr<CContainedWindow> m_current;
    // Hooks of windows left that could not leave them yet; they pass every message on.
    HookList m_left;
};
