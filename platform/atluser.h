// User-object wrappers of the WTL-style layer: menus and icons, and loaders that look resources
// up through the module's resource list.
//
// Each wrapper comes in two flavours: the managed one (CMenu, CIcon) destroys its handle when it
// goes out of scope; the handle one (CMenuHandle, CIconHandle) never does.
#pragma once

#include <atlapp.h>
#include <atlwin.h>

namespace WTL {

/////////////////////////////////////////////////////////////////////////////
// Resource loaders

inline HMENU AtlLoadMenu(ATL::_U_STRINGorID menu)
{
    // The lookup must name the same resource type as the load call, so that the chosen module is
    // one that holds this menu. The caller owns the returned menu and has to destroy it unless it
    // is assigned to a window.
    return ::LoadMenu(ModuleHelper::FindResourceInstance(menu.m_lpstr, RT_MENU), menu.m_lpstr);
}

inline HACCEL AtlLoadAccelerators(ATL::_U_STRINGorID table)
{
    return ::LoadAccelerators(ModuleHelper::FindResourceInstance(table.m_lpstr, RT_ACCELERATOR), table.m_lpstr);
}

inline HICON AtlLoadIcon(ATL::_U_STRINGorID icon)
{
    // The lookup uses the group type because LoadIcon takes the name of an icon group and picks an
    // image from it. The icon is shared, so the caller must not destroy it.
    return ::LoadIcon(ModuleHelper::FindResourceInstance(icon.m_lpstr, RT_GROUP_ICON), icon.m_lpstr);
}

// An icon of the given size (0 = the resource's own size with LR_DEFAULTSIZE semantics left to
// the caller's flags).
inline HICON AtlLoadIconImage(ATL::_U_STRINGorID icon, UINT fuLoad = LR_DEFAULTCOLOR, int cxDesired = 0,
                              int cyDesired = 0)
{
    // Unlike AtlLoadIcon this gives the caller an icon of its own to destroy, unless fuLoad
    // contains LR_SHARED.
    return (HICON)::LoadImage(ModuleHelper::FindResourceInstance(icon.m_lpstr, RT_GROUP_ICON), icon.m_lpstr,
                              IMAGE_ICON, cxDesired, cyDesired, fuLoad);
}

inline HBITMAP AtlLoadBitmap(ATL::_U_STRINGorID bitmap)
{
    // The caller owns the bitmap and frees it with DeleteObject.
    return ::LoadBitmap(ModuleHelper::FindResourceInstance(bitmap.m_lpstr, RT_BITMAP), bitmap.m_lpstr);
}

inline HBITMAP AtlLoadBitmapImage(ATL::_U_STRINGorID bitmap, UINT fuLoad = LR_DEFAULTCOLOR)
{
    // Zero width and height without LR_DEFAULTSIZE keep the bitmap's own size.
    return (HBITMAP)::LoadImage(ModuleHelper::FindResourceInstance(bitmap.m_lpstr, RT_BITMAP), bitmap.m_lpstr,
                                IMAGE_BITMAP, 0, 0, fuLoad);
}

inline HCURSOR AtlLoadCursor(ATL::_U_STRINGorID cursor)
{
    return ::LoadCursor(ModuleHelper::FindResourceInstance(cursor.m_lpstr, RT_GROUP_CURSOR), cursor.m_lpstr);
}

// A NULL instance selects the predefined system cursors, such as IDC_ARROW. They are shared and
// not to be destroyed.
inline HCURSOR AtlLoadSysCursor(LPCTSTR lpCursorName) { return ::LoadCursor(NULL, lpCursorName); }
inline HICON AtlLoadSysIcon(LPCTSTR lpIconName) { return ::LoadIcon(NULL, lpIconName); }

/////////////////////////////////////////////////////////////////////////////
// CMenuT

class CMenuItemInfo : public MENUITEMINFO
{
public:
    // Win32 checks cbSize to learn the structure's version, so it must be set before any call. The
    // zeroed rest leaves fMask empty; the caller sets it to say which members count.
    CMenuItemInfo()
    {
        ::ZeroMemory(static_cast<MENUITEMINFO*>(this), sizeof(MENUITEMINFO));
        cbSize = sizeof(MENUITEMINFO);
    }
};

// A thin layer over an HMENU: most methods pass m_hMenu to the Win32 function of the same name.
// Ownership is decided at compile time by t_bManaged and takes effect in the destructor and in
// Attach, through which the create and load methods and assignment from an HMENU store their
// handle.
template <bool t_bManaged>
class CMenuT
{
public:
    HMENU m_hMenu;

    // The conversion from HMENU is implicit, and a managed wrapper owns the handle from here on.
    // Two managed wrappers must not hold the same menu, or it would be destroyed twice.
    CMenuT(HMENU hMenu = NULL) : m_hMenu(hMenu) {}
    ~CMenuT()
    {
        // Destroying a menu destroys its submenus too. A menu that was assigned to a window is
        // destroyed with that window, so call Detach on a managed wrapper after handing it over.
        if (t_bManaged && m_hMenu != NULL)
            DestroyMenu();
    }
    // Handle wrappers copy freely; a managed wrapper owns its handle and cannot be copied.
    CMenuT(const CMenuT& other) : m_hMenu(other.m_hMenu) { static_assert(!t_bManaged, "a managed wrapper cannot be copied"); }
    CMenuT& operator=(const CMenuT& other)
    {
        // The condition depends on the template argument and the body is compiled only when used,
        // so CMenu itself builds and just an attempt to copy it fails.
        static_assert(!t_bManaged, "a managed wrapper cannot be copied");
        m_hMenu = other.m_hMenu;
        return *this;
    }

    CMenuT<t_bManaged>& operator=(HMENU hMenu)
    {
        Attach(hMenu);
        return *this;
    }

    void Attach(HMENU hMenuNew)
    {
        // Attaching the handle already held must not destroy it, hence the comparison.
        // Attach(NULL) on a managed wrapper destroys the menu and leaves the wrapper empty.
        if (t_bManaged && m_hMenu != NULL && m_hMenu != hMenuNew)
            ::DestroyMenu(m_hMenu);
        m_hMenu = hMenuNew;
    }
    // Gives up the handle without destroying it; from here the caller is responsible for it.
    HMENU Detach()
    {
        HMENU hMenu = m_hMenu;
        m_hMenu = NULL;
        return hMenu;
    }

    operator HMENU() const { return m_hMenu; }
    bool IsNull() const { return m_hMenu == NULL; }
    BOOL IsMenu() const { return ::IsMenu(m_hMenu); }

    // Create and destroy
    BOOL CreateMenu()
    {
        // The result is attached even when it is NULL, so after a failure the wrapper is empty and
        // a managed one has destroyed its former menu.
        Attach(::CreateMenu());
        return m_hMenu != NULL;
    }
    BOOL CreatePopupMenu()
    {
        Attach(::CreatePopupMenu());
        return m_hMenu != NULL;
    }
    // From the first module of the resource list that holds the menu.
    BOOL LoadMenu(ATL::_U_STRINGorID menu)
    {
        Attach(AtlLoadMenu(menu));
        return m_hMenu != NULL;
    }
    BOOL LoadMenuIndirect(const void* lpMenuTemplate)
    {
        Attach(::LoadMenuIndirect(lpMenuTemplate));
        return m_hMenu != NULL;
    }
    BOOL DestroyMenu()
    {
        if (m_hMenu == NULL)
            return FALSE;
        // Works for both flavours, since this is an explicit request. The handle is cleared only
        // on success, which also keeps the destructor from destroying it again. Other handle
        // wrappers with the same value are not updated.
        BOOL bRet = ::DestroyMenu(m_hMenu);
        if (bRet)
            m_hMenu = NULL;
        return bRet;
    }

    // Items
    BOOL DeleteMenu(UINT nPosition, UINT nFlags) { return ::DeleteMenu(m_hMenu, nPosition, nFlags); }
    // Takes the item out but leaves its submenu alive, unlike DeleteMenu, which destroys it. Fetch
    // the submenu with GetSubMenu beforehand to be able to reuse or destroy it.
    BOOL RemoveMenu(UINT nPosition, UINT nFlags) { return ::RemoveMenu(m_hMenu, nPosition, nFlags); }
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = NULL)
    {
        return ::AppendMenu(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
    }
    BOOL AppendMenu(UINT nFlags, HMENU hSubMenu, LPCTSTR lpszNewItem)
    {
        // MF_POPUP makes Win32 read the ID argument as a submenu handle. The submenu then belongs
        // to this menu and is destroyed with it, so a managed wrapper should pass it with
        // Detach().
        return ::AppendMenu(m_hMenu, nFlags | MF_POPUP, (UINT_PTR)hSubMenu, lpszNewItem);
    }
    BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = NULL)
    {
        return ::InsertMenu(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
    }
    BOOL InsertMenu(UINT nPosition, UINT nFlags, HMENU hSubMenu, LPCTSTR lpszNewItem)
    {
        return ::InsertMenu(m_hMenu, nPosition, nFlags | MF_POPUP, (UINT_PTR)hSubMenu, lpszNewItem);
    }
    BOOL ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = NULL)
    {
        // There is no overload for a submenu here: pass MF_POPUP and the handle cast to UINT_PTR.
        // Replacing an item that opens a submenu destroys the old submenu.
        return ::ModifyMenu(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
    }
    BOOL InsertMenuItem(UINT uItem, BOOL bByPosition, LPCMENUITEMINFO lpmii)
    {
        return ::InsertMenuItem(m_hMenu, uItem, bByPosition, lpmii);
    }
    BOOL GetMenuItemInfo(UINT uItem, BOOL bByPosition, LPMENUITEMINFO lpmii) const
    {
        return ::GetMenuItemInfo(m_hMenu, uItem, bByPosition, lpmii);
    }
    BOOL SetMenuItemInfo(UINT uItem, BOOL bByPosition, LPCMENUITEMINFO lpmii)
    {
        return ::SetMenuItemInfo(m_hMenu, uItem, bByPosition, lpmii);
    }
    BOOL GetMenuInfo(LPMENUINFO lpMenuInfo) const { return ::GetMenuInfo(m_hMenu, lpMenuInfo); }
    BOOL SetMenuInfo(LPCMENUINFO lpMenuInfo) { return ::SetMenuInfo(m_hMenu, lpMenuInfo); }

    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    // Returns (UINT)-1 for an item that opens a submenu, as such an item has no command ID.
    UINT GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }
    UINT GetMenuState(UINT nID, UINT nFlags) const { return ::GetMenuState(m_hMenu, nID, nFlags); }
    int GetMenuString(UINT nIDItem, LPTSTR lpString, int nMaxCount, UINT nFlags) const
    {
        return ::GetMenuString(m_hMenu, nIDItem, lpString, nMaxCount, nFlags);
    }
    int GetMenuStringLen(UINT nIDItem, UINT nFlags) const
    {
        // With a NULL buffer the function copies nothing and returns the text length without the
        // terminator. 0 stands for both an empty text and a missing item.
        return ::GetMenuString(m_hMenu, nIDItem, NULL, 0, nFlags);
    }
    // The item's text as a new BSTR (freed first when the caller passed one).
    BOOL GetMenuString(UINT nIDItem, BSTR& bstrText, UINT nFlags) const
    {
        ::SysFreeString(bstrText);
        // On entry bstrText must be NULL or a valid BSTR, because it has just been freed. Clearing
        // it means a FALSE return leaves NULL and not a dangling pointer.
        bstrText = NULL;
        int nLen = GetMenuStringLen(nIDItem, nFlags);
        if (nLen < 0)
            return FALSE;
        // SysAllocStringLen adds room for a terminator, which is why nLen + 1 may be passed as the
        // buffer size below. Length 0 still yields an empty string and TRUE. The caller frees the
        // result.
        bstrText = ::SysAllocStringLen(NULL, (UINT)nLen);
        if (bstrText == NULL)
            return FALSE;
        int nGot = GetMenuString(nIDItem, bstrText, nLen + 1, nFlags);
        bstrText[nGot < nLen ? nGot : nLen] = L'\0';
        return TRUE;
    }
    int GetMenuString(UINT nIDItem, CString& strText, UINT nFlags) const
    {
        int nLen = GetMenuStringLen(nIDItem, nFlags);
        if (nLen <= 0) {
            strText.Empty();
            return 0;
        }
        // Relies on GetBuffer(nLen) reserving one more character for the terminator. ReleaseBuffer
        // must follow before strText is used again, and it sets the length to what was actually
        // copied.
        int nGot = GetMenuString(nIDItem, strText.GetBuffer(nLen), nLen + 1, nFlags);
        strText.ReleaseBuffer(nGot > 0 ? nGot : 0);
        return nGot;
    }
    class CMenuT<false> GetSubMenu(int nPos) const;

    // Returns the item's previous state, or (DWORD)-1 when there is no such item.
    DWORD CheckMenuItem(UINT nIDCheckItem, UINT nCheck) { return ::CheckMenuItem(m_hMenu, nIDCheckItem, nCheck); }
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable) { return ::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable); }
    BOOL CheckMenuRadioItem(UINT nIDFirst, UINT nIDLast, UINT nIDItem, UINT nFlags)
    {
        // Checks nIDItem and clears the other items from nIDFirst to nIDLast, so the range should
        // cover exactly one radio group.
        return ::CheckMenuRadioItem(m_hMenu, nIDFirst, nIDLast, nIDItem, nFlags);
    }
    BOOL HiliteMenuItem(HWND hWnd, UINT uIDHiliteItem, UINT uHilite)
    {
        return ::HiliteMenuItem(hWnd, m_hMenu, uIDHiliteItem, uHilite);
    }
    UINT GetMenuDefaultItem(BOOL bByPosition = FALSE, UINT uFlags = 0) const
    {
        return ::GetMenuDefaultItem(m_hMenu, bByPosition, uFlags);
    }
    BOOL SetMenuDefaultItem(UINT uItem = (UINT)-1, BOOL bByPosition = FALSE)
    {
        // The default uItem of -1 removes the default item.
        return ::SetMenuDefaultItem(m_hMenu, uItem, bByPosition);
    }
    BOOL SetMenuItemBitmaps(UINT nPosition, UINT nFlags, HBITMAP hBmpUnchecked, HBITMAP hBmpChecked)
    {
        // The menu does not take over the bitmaps. They must outlive their use in it, and the
        // caller deletes them.
        return ::SetMenuItemBitmaps(m_hMenu, nPosition, nFlags, hBmpUnchecked, hBmpChecked);
    }
    BOOL GetMenuItemRect(HWND hWnd, UINT uItem, LPRECT lprcItem) const
    {
        return ::GetMenuItemRect(hWnd, m_hMenu, uItem, lprcItem);
    }
    int MenuItemFromPoint(HWND hWnd, POINT point) const { return ::MenuItemFromPoint(hWnd, m_hMenu, point); }
    DWORD GetMenuContextHelpId() const { return ::GetMenuContextHelpId(m_hMenu); }
    BOOL SetMenuContextHelpId(DWORD dwContextHelpId) { return ::SetMenuContextHelpId(m_hMenu, dwContextHelpId); }

    // Tracking
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, HWND hWnd, LPCRECT lpRect = NULL)
    {
        // m_hMenu must be a popup, from CreatePopupMenu or GetSubMenu, not a menu bar. With
        // TPM_RETURNCMD in nFlags the BOOL carries the chosen command ID, or 0 when nothing was
        // chosen, so do not compare it with TRUE.
        return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, hWnd, lpRect);
    }
    BOOL TrackPopupMenuEx(UINT uFlags, int x, int y, HWND hWnd, LPTPMPARAMS lptpm = NULL)
    {
        return ::TrackPopupMenuEx(m_hMenu, uFlags, x, y, hWnd, lptpm);
    }
};

typedef CMenuT<false> CMenuHandle;
typedef CMenuT<true> CMenu;

template <bool t_bManaged>
inline CMenuT<false> CMenuT<t_bManaged>::GetSubMenu(int nPos) const
{
    // The parent menu owns the submenu, so the result is an unmanaged wrapper and is usable only
    // while the parent exists. IsNull() tells that the item opens no submenu.
    return CMenuT<false>(::GetSubMenu(m_hMenu, nPos));
}

/////////////////////////////////////////////////////////////////////////////
// CIconT

template <bool t_bManaged>
class CIconT
{
public:
    // Owned by the wrapper only when t_bManaged is true, with the same rules as m_hMenu in CMenuT.
    // It is public, and writing to it directly bypasses the cleanup in Attach.
    HICON m_hIcon;

    CIconT(HICON hIcon = NULL) : m_hIcon(hIcon) {}
    ~CIconT()
    {
        if (t_bManaged && m_hIcon != NULL)
            ::DestroyIcon(m_hIcon);
    }
    // Handle wrappers copy freely; a managed wrapper owns its handle and cannot be copied.
    CIconT(const CIconT& other) : m_hIcon(other.m_hIcon) { static_assert(!t_bManaged, "a managed wrapper cannot be copied"); }
    CIconT& operator=(const CIconT& other)
    {
        static_assert(!t_bManaged, "a managed wrapper cannot be copied");
        m_hIcon = other.m_hIcon;
        return *this;
    }

    CIconT<t_bManaged>& operator=(HICON hIcon)
    {
        Attach(hIcon);
        return *this;
    }

    void Attach(HICON hIcon)
    {
        // Frees the previous icon before taking the new one, except when both are the same handle,
        // which would otherwise be stored after its destruction.
        if (t_bManaged && m_hIcon != NULL && m_hIcon != hIcon)
            ::DestroyIcon(m_hIcon);
        m_hIcon = hIcon;
    }
    HICON Detach()
    {
        HICON hIcon = m_hIcon;
        m_hIcon = NULL;
        return hIcon;
    }

    operator HICON() const { return m_hIcon; }
    bool IsNull() const { return m_hIcon == NULL; }

    // From the resource list; with a size the icon image closest to it, else the default size.
    HICON LoadIcon(ATL::_U_STRINGorID icon, int cxDesired = 0, int cyDesired = 0, UINT fuLoad = 0)
    {
        // LR_DEFAULTSIZE is added only when both sizes are 0 and selects the system's standard
        // icon size; LoadIcon(id, 16, 16) asks for 16 by 16. A managed wrapper should not be given
        // LR_SHARED, since a shared icon is not its to destroy.
        Attach(AtlLoadIconImage(icon, fuLoad | LR_DEFAULTCOLOR | ((cxDesired == 0 && cyDesired == 0) ? LR_DEFAULTSIZE : 0),
                                cxDesired, cyDesired));
        // The wrapper keeps the handle; the return value merely lets the caller test for NULL.
        return m_hIcon;
    }
    HICON LoadOEMIcon(LPCTSTR lpstrIconName)
    {
        Attach(::LoadIcon(NULL, lpstrIconName));
        return m_hIcon;
    }
    HICON CreateIcon(int nWidth, int nHeight, BYTE cPlanes, BYTE cBitsPixel, CONST BYTE* lpbANDbits,
                     CONST BYTE* lpbXORbits)
    {
        Attach(::CreateIcon(ModuleHelper::GetModuleInstance(), nWidth, nHeight, cPlanes, cBitsPixel, lpbANDbits,
                            lpbXORbits));
        return m_hIcon;
    }
    HICON CreateIconIndirect(PICONINFO pIconInfo)
    {
        // The system copies the bitmaps named in pIconInfo, so the caller still has to delete its
        // own.
        Attach(::CreateIconIndirect(pIconInfo));
        return m_hIcon;
    }
    // Returns a separate raw icon that no wrapper holds; the caller must destroy it or attach it
    // to a CIcon.
    HICON CopyIcon() const { return ::CopyIcon(m_hIcon); }
    BOOL DestroyIcon()
    {
        if (m_hIcon == NULL)
            return FALSE;
        BOOL bRet = ::DestroyIcon(m_hIcon);
        // As in CMenuT, clearing the handle after success prevents a second destruction by the
        // destructor.
        if (bRet)
            m_hIcon = NULL;
        return bRet;
    }
    // Creates new mask and color bitmaps in *pIconInfo on each call, and the caller must delete
    // them to avoid a leak.
    BOOL GetIconInfo(PICONINFO pIconInfo) const { return ::GetIconInfo(m_hIcon, pIconInfo); }
    // Draws at the system's standard icon size. Use DrawIconEx for another size, or for one frame
    // of an animated cursor.
    BOOL DrawIcon(HDC hDC, int x, int y) const { return ::DrawIcon(hDC, x, y, m_hIcon); }
    BOOL DrawIconEx(HDC hDC, int x, int y, int cxWidth, int cyWidth, UINT uStepIfAniCur = 0,
                    HBRUSH hbrFlickerFreeDraw = NULL, UINT uFlags = DI_NORMAL) const
    {
        return ::DrawIconEx(hDC, x, y, m_hIcon, cxWidth, cyWidth, uStepIfAniCur, hbrFlickerFreeDraw, uFlags);
    }
};

typedef CIconT<true> CIcon;
typedef CIconT<false> CIconHandle;

} // namespace WTL
