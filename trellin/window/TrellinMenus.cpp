/*
 * Builds and runs the window's popup menu and takes over right clicks on a Flash window inside the
 * page. A context menu message, the menu button and a Flash right click all lead to
 * ShowContextMenu, which builds the menu, tracks it and can pass the choice to OnMenuCommand. With
 * the TRS_PARENTMENU style the request is kept in m_pendingMenu instead and the parent is told by
 * a posted message. Building and dispatch are tied by the ids, with categories counted from
 * ID_CATEGORY_FIRST. RehookFlashWindows takes the old hooks off before it looks for a window
 * again, so it can be repeated.
 */
#include "Trellin.h"
#include "KeyInput.h"

#include <docobj.h>

namespace tolmarch {
namespace trellin {

namespace {

// The browser's document view command group, whose command 27 hands out the encoding menu.
const GUID kCGID_ShellDocView = {0x000214D1, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const DWORD kGetMimeCharsetMenu = 27;

UINT MenuItemInfoSize()
{
    const DWORD dwVersion = ::GetVersion();
    return (LOBYTE(LOWORD(dwVersion)) == 4 && HIBYTE(LOWORD(dwVersion)) == 0) ? 44 : sizeof(MENUITEMINFOW);
}

// Inserts at position uPos, not before a command id. The system copies the text, so a temporary
// string is enough.
void InsertItem(HMENU hMenu, UINT uPos, UINT uId, LPCWSTR pszText, UINT uState, HMENU hSubMenu = NULL)
{
    MENUITEMINFOW mii = {};
    mii.cbSize = MenuItemInfoSize();
    mii.fMask = MIIM_ID | MIIM_STATE | MIIM_TYPE | (hSubMenu ? MIIM_SUBMENU : 0);
    mii.fType = MFT_STRING;
    mii.fState = uState;
    mii.wID = uId;
    mii.hSubMenu = hSubMenu;
    mii.dwTypeData = const_cast<LPWSTR>(pszText);
    ::InsertMenuItemW(hMenu, uPos, TRUE, &mii);
}

void InsertSeparator(HMENU hMenu, UINT uPos)
{
    MENUITEMINFOW mii = {};
    mii.cbSize = MenuItemInfoSize();
    mii.fMask = MIIM_TYPE;
    mii.fType = MFT_SEPARATOR;
    ::InsertMenuItemW(hMenu, uPos, TRUE, &mii);
}

// Takes the title from the library's menu resource, so it appears in that library's language; the
// English word remains if the library, the menu or the item is missing.
CString EncodingMenuTitle()
{
    CString strTitle = L"Encoding";
    HMODULE hLibrary = ::LoadLibraryExW(L"SHDOCLC.DLL", NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!hLibrary)
        return strTitle;
    if (HMENU hMenu = ::LoadMenuW(hLibrary, MAKEINTRESOURCEW(24641)))
    {
        wchar_t szText[1024] = {};
        if (::GetMenuStringW(hMenu, 2292, szText, 1024, MF_BYCOMMAND) > 0)
            strTitle = szText;
        ::DestroyMenu(hMenu);
    }
    ::FreeLibrary(hLibrary);
    return strTitle;
}

} // namespace

LRESULT CTrellin::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    // Returning 0 here still counts as handled, so the default procedure does not pass the message
    // up to the parent.
    if (!(m_dwViewFlags & ViewContextMenu))
        return 0;
    // The cast to short keeps the sign: a low word of 0xFFF6 is x = -10, left of the primary
    // monitor, where LOWORD alone would give 65526.
    const int x = (short)LOWORD(lParam);
    const int y = (short)HIWORD(lParam);
    if (GetStyle() & TRS_PARENTMENU)
    {
        m_pendingMenu.uFlags = 0;
        m_pendingMenu.x = x;
        m_pendingMenu.y = y;
        m_pendingMenu.bPress = FALSE;
        ::PostMessageW(GetParent(), WM_TRELLIN_SHOWMENU, (WPARAM)m_hWnd, 0);
    }
    else
        ShowContextMenu(x, y, TPM_RIGHTALIGN, TRUE, FALSE);
    return 0;
}

LRESULT CTrellin::OnMenuButtonDown(UINT, WPARAM, LPARAM, BOOL&)
{
    // The menu opens on the press; the button itself never sees it.
    SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MENUBUTTON, 0), (LPARAM)m_hWnd);
    return 0;
}

LRESULT CTrellin::OnMenuButton(WORD, WORD, HWND hWndCtl, BOOL&)
{
    RECT rc = {};
    ::GetWindowRect(hWndCtl ? hWndCtl : m_hWnd, &rc);
    if (GetStyle() & TRS_PARENTMENU)
    {
        m_pendingMenu.uFlags = TPM_RIGHTALIGN;
        m_pendingMenu.x = rc.right;
        m_pendingMenu.y = rc.bottom;
        m_pendingMenu.bPress = TRUE;
        ::PostMessageW(GetParent(), WM_TRELLIN_SHOWMENU, (WPARAM)m_hWnd, 0);
    }
    else
        ShowContextMenu(rc.right, rc.bottom, TPM_RIGHTALIGN, TRUE, TRUE);
    return 0;
}

LRESULT CTrellin::OnCategorySelChange(WORD, WORD, HWND, BOOL&)
{
    // The row number is used directly as the category index, so the combo's rows must stay in the
    // order of m_categories.
    const int nSel = (int)m_combo.SendMessage(CB_GETCURSEL);
    if (nSel != CB_ERR)
        SelectCategory(nSel);
    return 0;
}

UINT CTrellin::ShowPendingContextMenu(BOOL bDispatch)
{
    return ShowContextMenu(m_pendingMenu.x, m_pendingMenu.y, m_pendingMenu.uFlags, bDispatch, m_pendingMenu.bPress);
}

// Returns 0 when the menu cannot be created or nothing is chosen, else the chosen id or, with
// bDispatch, the result of OnMenuCommand. TPM_RETURNCMD makes TrackPopupMenu return the id once
// the menu closes instead of sending WM_COMMAND.
UINT CTrellin::ShowContextMenu(int x, int y, UINT uFlags, BOOL bDispatch, BOOL bPress)
{
    HMENU hMenu = ::CreatePopupMenu();
    if (!hMenu)
        return 0;
    BuildContextMenu(hMenu, ID_CATEGORY_FIRST, TRUE, m_bEncodingMenu, TRUE);
    const bool bPush = bPress && m_button.IsWindow();
    if (bPush)
        m_button.SendMessage(BM_SETSTATE, TRUE);
    const UINT uChosen = (UINT)::TrackPopupMenu(hMenu, uFlags | TPM_RETURNCMD, x, y, 0, m_hWnd, NULL);
    if (bPush)
        m_button.SendMessage(BM_SETSTATE, FALSE);
    // The browser's encoding menu stays the browser's.
    if (m_hEncodingMenu)
    {
        // DestroyMenu also destroys attached submenus, so the browser's menu is detached first;
        // RemoveMenu does that without destroying it. Counting down keeps the positions still to
        // be checked valid after a removal.
        const int nCount = ::GetMenuItemCount(hMenu);
        for (int i = nCount - 1; i >= 0; i--)
            if (::GetSubMenu(hMenu, i) == m_hEncodingMenu)
                ::RemoveMenu(hMenu, i, MF_BYPOSITION);
        m_hEncodingMenu = NULL;
    }
    ::DestroyMenu(hMenu);
    if (bDispatch && uChosen != 0)
        return OnMenuCommand(uChosen);
    return uChosen;
}

// Returns the last category id used, or uFirst when no category was added: three categories from
// 1003 get 1003 to 1005, and 1005 is returned.
UINT CTrellin::BuildContextMenu(HMENU hMenu, UINT uFirst, BOOL bScenes, BOOL bEncoding, BOOL bCategories)
{
    UINT uPos = 0;
    UINT uLast = uFirst;
    CCategory* pCurrent = GetCurrentCategory();
    // Also true when there is no current category. A category of kind SourceAddress greys the
    // scene commands and is the one case in which the encoding menu is added.
    const bool bSceneItems = !(pCurrent && pCurrent->GetSourceKind() == CCategory::SourceAddress);
    const UINT uSceneState = bSceneItems ? MFS_ENABLED : (MFS_GRAYED | MFS_DISABLED);
    if (bCategories)
    {
        for (int i = 0; i < (int)m_categories.size(); i++)
        {
            uLast = uFirst + i;
            InsertItem(hMenu, uPos++, uLast, m_categories[i]->GetName(),
                       i == m_nCurrentCategory ? MFS_CHECKED : MFS_UNCHECKED);
        }
    }
    if (bScenes)
    {
        InsertSeparator(hMenu, uPos++);
        InsertItem(hMenu, uPos++, ID_PREV_SCENE, GetUIString(1), uSceneState);
        InsertItem(hMenu, uPos++, ID_NEXT_SCENE, GetUIString(2), uSceneState);
    }
    if (bScenes || (bEncoding && !bSceneItems))
        InsertSeparator(hMenu, uPos++);
    if (bScenes)
    {
        // For greyed items both handles stay NULL, and InsertItem then adds them without a
        // submenu.
        HMENU hQuality = NULL, hScroll = NULL;
        if (bSceneItems)
        {
            hQuality = ::CreatePopupMenu();
            hScroll = ::CreatePopupMenu();
            BuildQualityMenu(hQuality);
            BuildScrollMenu(hScroll);
        }
        InsertItem(hMenu, uPos++, 0, GetUIString(3), uSceneState, hQuality);
        InsertItem(hMenu, uPos++, 0, GetUIString(7), uSceneState, hScroll);
    }
    if (bEncoding && !bSceneItems)
    {
        HMENU hEncoding = QueryEncodingMenu();
        // Stored before the fallback below, because just the browser's menu has to be detached
        // later. An empty popup made here stays attached and is destroyed with hMenu.
        m_hEncodingMenu = hEncoding;
        if (!hEncoding)
            hEncoding = ::CreatePopupMenu();
        InsertItem(hMenu, uPos++, 0, EncodingMenuTitle(), MFS_ENABLED, hEncoding);
    }
    return uLast;
}

BOOL CTrellin::BuildQualityMenu(HMENU hMenu)
{
    InsertItem(hMenu, 0, ID_QUALITY_HI, GetUIString(4), m_nQuality == 2 ? MFS_CHECKED : MFS_UNCHECKED);
    InsertItem(hMenu, 1, ID_QUALITY_STANDARD, GetUIString(5), m_nQuality == 1 ? MFS_CHECKED : MFS_UNCHECKED);
    InsertItem(hMenu, 2, ID_QUALITY_LOW, GetUIString(6), m_nQuality == 0 ? MFS_CHECKED : MFS_UNCHECKED);
    return TRUE;
}

BOOL CTrellin::BuildScrollMenu(HMENU hMenu)
{
    InsertItem(hMenu, 0, ID_SCROLL_DEFAULT, GetUIString(8), m_nScrollMode == -1 ? MFS_CHECKED : MFS_UNCHECKED);
    InsertItem(hMenu, 1, ID_SCROLL_NONE, GetUIString(9),
               (m_nScrollMode == 2 && !m_bScrollFade) ? MFS_CHECKED : MFS_UNCHECKED);
    InsertItem(hMenu, 2, ID_SCROLL_NONE_FADE, GetUIString(10),
               (m_nScrollMode == 2 && m_bScrollFade) ? MFS_CHECKED : MFS_UNCHECKED);
    return TRUE;
}

HMENU CTrellin::QueryEncodingMenu()
{
    if (!m_host.IsWindow())
        return NULL;
    CComPtr<IOleCommandTarget> spTarget;
    if (FAILED(m_host.QueryControl(IID_IOleCommandTarget, (void**)&spTarget)) || !spTarget)
        return NULL;
    CComVariant out;
    if (FAILED(spTarget->Exec(&kCGID_ShellDocView, kGetMimeCharsetMenu, 0, NULL, &out)))
        return NULL;
    HMENU hMenu = NULL;
    // The handle may come back as a 32-bit integer or as a pointer. Menu handles have 32
    // significant bits, so widening lVal keeps them valid in a 64-bit process. Any other type
    // leaves hMenu NULL, which IsMenu rejects.
    if (out.vt == VT_I4 || out.vt == VT_INT || out.vt == VT_UI4 || out.vt == VT_UINT)
        hMenu = (HMENU)(INT_PTR)out.lVal;
    else if (out.vt == VT_BYREF)
        hMenu = (HMENU)out.byref;
    return ::IsMenu(hMenu) ? hMenu : NULL;
}

BOOL CTrellin::OnMenuCommand(UINT uId)
{
    BOOL bHandled = TRUE;
    switch (uId)
    {
    case ID_PREV_SCENE:
        if (m_marquee.IsWindow())
            m_marquee.Advance(-1);
        break;
    case ID_NEXT_SCENE:
        if (m_marquee.IsWindow())
            m_marquee.Advance(1);
        break;
    case ID_QUALITY_HI:
        SetQuality(2);
        break;
    case ID_QUALITY_STANDARD:
        SetQuality(1);
        break;
    case ID_QUALITY_LOW:
        SetQuality(0);
        break;
    case ID_SCROLL_DEFAULT:
        SetScrollMode(-1);
        break;
    case ID_SCROLL_NONE:
    case ID_SCROLL_NONE_FADE:
    {
        // Both settings change before the category is shown again, and it is shown once.
        const BOOL bFade = uId == ID_SCROLL_NONE_FADE;
        // Comparing with FALSE makes any two nonzero values equal. In mode 2 with the fade off,
        // choosing the fade item redisplays here and choosing it again does nothing; from mode -1,
        // SetScrollMode(2) is called instead.
        const bool bFadeChanged = (bFade != FALSE) != (m_bScrollFade != FALSE);
        m_bScrollFade = bFade;
        if (m_nScrollMode != 2)
            SetScrollMode(2);
        else if (bFadeChanged)
            RedisplayAfterSetting();
        break;
    }
    default:
        // The comparison comes first because the subtraction is unsigned: 1004 gives index 1,
        // while 900 would wrap around. An id that SelectCategory refuses is offered to the
        // document below.
        bHandled = uId >= ID_CATEGORY_FIRST && SelectCategory((int)(uId - ID_CATEGORY_FIRST));
        break;
    }
    if (bHandled || !m_spBrowser)
        return bHandled;
    // The encoding items belong to the page's own window.
    CComPtr<IDispatch> spDisp;
    if (FAILED(m_spBrowser->get_Document(&spDisp)) || !spDisp)
        return FALSE;
    CComQIPtr<IHTMLDocument2> spDoc(spDisp);
    CComQIPtr<IOleWindow> spWindow(spDoc);
    HWND hDocWindow = NULL;
    if (!spWindow || FAILED(spWindow->GetWindow(&hDocWindow)) || !hDocWindow)
        return FALSE;
    ::SendNotifyMessageW(hDocWindow, WM_COMMAND, uId, 0);
    // TRUE says that the id was passed on, not that the document acted on it.
    return TRUE;
}

// ---------------------------------------------------------------------------------------- Flash

BOOL CTrellin::RehookFlashWindows()
{
    UnhookFlashWindows(m_flashHooks);
    if (m_host.IsWindow())
        ::EnumChildWindows(m_host, &CTrellin::HookFlashWindows, (LPARAM)this);
    return TRUE;
}

BOOL CALLBACK CTrellin::HookFlashWindows(HWND hWnd, LPARAM lParam)
{
    CTrellin* pThis = (CTrellin*)lParam;
    wchar_t szClass[512] = {};
    ::GetClassNameW(hWnd, szClass, 512);
    if (wcscmp(szClass, L"MacromediaFlashPlayerActiveX") != 0)
        return TRUE;  // the enumeration goes on into every descendant
    ATL::CContainedWindow* pHook = new (std::nothrow) ATL::CContainedWindow(pThis, 1);
    if (pHook)
    {
        pHook->SubclassWindow(hWnd);
        pThis->m_flashHooks.push_back(pHook);
    }
    // Ends the enumeration at the first Flash window, even if the allocation failed, so one pass
    // hooks at most one window.
    return FALSE;
}

BOOL CTrellin::UnhookFlashWindows(FlashHooks& hooks)
{
    // Hooks left in their windows' chains earlier may have come free since.
    hooks.splice(hooks.end(), m_strandedFlashHooks);
    // The splice has emptied m_strandedFlashHooks, so hooks put back there are not met again in
    // this pass. A hook whose window is gone skips the unsubclassing and is deleted.
    while (!hooks.empty())
    {
        ATL::CContainedWindow* pHook = hooks.front();
        hooks.pop_front();
        if (pHook->m_hWnd && ::IsWindow(pHook->m_hWnd) && !pHook->UnsubclassWindow())
        {
            // Another procedure was put on the window after ours and calls ours as its previous
            // one: the hook stays in the chain, passing every message on, until its window is
            // gone or it is on top again.
            pHook->m_pObject = NULL;
            m_strandedFlashHooks.push_back(pHook);
            continue;
        }
        delete pHook;
    }
    return TRUE;
}

LRESULT CTrellin::OnFlashRButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // Without Shift the press stays handled and the player never gets it; with Shift it goes on to
    // the player.
    if (CKeyInput::IsDown(VK_SHIFT))
        bHandled = FALSE;
    return 0;
}

LRESULT CTrellin::OnFlashRButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (CKeyInput::IsDown(VK_SHIFT))
    {
        bHandled = FALSE;
        return 0;
    }
    if (m_dwViewFlags & ViewContextMenu)
    {
        POINT pt = {};
        ::GetCursorPos(&pt);
        // Posted, so the Flash window's message is finished before the menu starts its own message
        // loop. MAKELPARAM keeps 16 bits of each coordinate, and the casts in OnContextMenu
        // restore the sign.
        PostMessage(WM_CONTEXTMENU, (WPARAM)m_hWnd, MAKELPARAM(pt.x, pt.y));
    }
    return 0;
}

} // namespace trellin
} // namespace tolmarch
