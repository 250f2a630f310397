/*
 * Records the foreground window and the owner's upper neighbour unless the owner or its child is
 * in front; the command is posted regardless.
 */
#include "HTMLDocumentEvents.h"

void __stdcall CHTMLDocumentEvents::OnEvent(IDispatch* pEventObject)
{
    if (pEventObject == NULL || m_hwndOwner == NULL)
        return;
    const HWND hwndForeground = ::GetForegroundWindow();
    const HWND hwndAbove = ::GetWindow(m_hwndOwner, GW_HWNDPREV);
    if (hwndForeground != m_hwndOwner && !::IsChild(m_hwndOwner, hwndForeground)) {
        m_hwndForeground = hwndForeground;
        m_hwndAbove = hwndAbove;
    }
    PostCommand();
}
