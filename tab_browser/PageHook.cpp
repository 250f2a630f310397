#include "PageHook.h"

namespace {

// Hooks whose owner went while their windows still held them: nothing of the owner is reached from
// them any more, and they are freed once they could leave. The thread's own list: page windows and
// their hooks belong to the window thread.
std::vector<std::unique_ptr<CContainedWindow>>& Orphans()
{
    static thread_local std::vector<std::unique_ptr<CContainedWindow>> orphans;
    return orphans;
}

} // namespace

CPageHook::~CPageHook()
{
    Release();
    Sweep(m_left);
    HookList& orphans = Orphans();
    for (std::unique_ptr<CContainedWindow>& hook : m_left) {
        hook->m_pObject = NULL;
        orphans.push_back(std::move(hook));
    }
    m_left.clear();
    Sweep(orphans);
}

void CPageHook::Sweep(HookList& hooks)
{
    for (size_t i = 0; i < hooks.size();) {
        CContainedWindow* pHook = hooks[i].get();
        // Its window's last message took it out of the chain, or it is the last hook there now.
        const bool gone = pHook->GetCurrentMessage() == NULL &&
                          (pHook->m_hWnd == NULL || pHook->UnsubclassWindow() != NULL);
        if (gone)
            hooks.erase(hooks.begin() + i);
        else
            ++i;
    }
}

bool CPageHook::Follow(HWND hWnd)
{
    Sweep(m_left);
    Sweep(Orphans());
    if (hWnd == NULL || !::IsWindow(hWnd))
        return false;
    if (Window() == hWnd)
        return true;
    Release();
    std::unique_ptr<CContainedWindow> hook(new CContainedWindow(m_pObject, m_dwMsgMapID));
    if (!hook->SubclassWindow(hWnd))
        return false;
    m_current = std::move(hook);
    return true;
}

void CPageHook::Release()
{
    if (!m_current)
        return;
    std::unique_ptr<CContainedWindow> hook = std::move(m_current);
    // A hook whose message is under way stays as it is until that message is over; one that is not
    // the last on its window stays in the chain. Either passes the window's messages on from now on.
    if (hook->GetCurrentMessage() == NULL && (hook->m_hWnd == NULL || hook->UnsubclassWindow() != NULL))
        return;
    hook->m_pObject = NULL;
    m_left.push_back(std::move(hook));
}

bool CPageHook::IsHandlerRunning() const
{
    if (m_current && m_current->GetCurrentMessage() != NULL)
        return true;
    for (const std::unique_ptr<CContainedWindow>& hook : m_left)
        if (hook->GetCurrentMessage() != NULL)
            return true;
    return false;
}
