/*
 * Puts together the content of a menu bar shared by the shell and a plugin, working on menu
 * handles alone and keeping no state. InsertMenus fills the shared menu and writes six group
 * widths. MergePluginMenu finds its insertion points from those widths and updates them as it
 * goes, so it must run after InsertMenus on the same menu and array. PrepareHelpMenu then settles
 * the last item of the bar, and RemoveMenus empties a menu.
 */
#include "MenuMerge.h"

#include "Helpers.h"  // DuplicateMenu

#include <vector>

namespace
{
    enum { GroupFile, GroupEdit, GroupContainer, GroupObject, GroupWindow, GroupHelp, GroupCount };

    // Inserts a string item, or a pop-up when hmenuSub is given.
    BOOL InsertItem(HMENU hmenu, int pos, UINT state, UINT_PTR id, HMENU hmenuSub, const std::wstring& text)
    {
        MENUITEMINFOW mii = {};
        mii.cbSize = sizeof(mii);
        mii.fMask = MIIM_STATE | MIIM_STRING | MIIM_FTYPE;
        mii.fType = MFT_STRING;
        mii.fState = state;
        mii.dwTypeData = const_cast<LPWSTR>(text.c_str());
        if (hmenuSub)
        {
            mii.fMask |= MIIM_SUBMENU;
            mii.hSubMenu = hmenuSub;
        }
        else
        {
            mii.fMask |= MIIM_ID;
            mii.wID = static_cast<UINT>(id);
        }
        return ::InsertMenuItemW(hmenu, static_cast<UINT>(pos), TRUE, &mii);
    }
}

// Asks twice: the first call has no buffer and only reports the length without the terminator, the
// second fills a buffer one character larger. "File" gives cch 4 and a buffer of 5. A separator or
// a failed call gives an empty string.
std::wstring CMenuMerge::ItemText(HMENU hmenu, int pos)
{
    MENUITEMINFOW mii = {};
    mii.cbSize = sizeof(mii);
    mii.fMask = MIIM_STRING;
    if (!::GetMenuItemInfoW(hmenu, static_cast<UINT>(pos), TRUE, &mii) || mii.cch == 0)
        return std::wstring();
    std::vector<wchar_t> buf(mii.cch + 1);
    mii.dwTypeData = buf.data();
    mii.cch = static_cast<UINT>(buf.size());
    if (!::GetMenuItemInfoW(hmenu, static_cast<UINT>(pos), TRUE, &mii))
        return std::wstring();
    return std::wstring(buf.data());
}

BOOL CMenuMerge::CopyItem(HMENU hmenuFrom, int posFrom, HMENU hmenuTo, int posTo)
{
    MENUITEMINFOW mii = {};
    mii.cbSize = sizeof(mii);
    mii.fMask = MIIM_STATE | MIIM_ID | MIIM_FTYPE | MIIM_CHECKMARKS | MIIM_DATA | MIIM_SUBMENU;
    if (!::GetMenuItemInfoW(hmenuFrom, static_cast<UINT>(posFrom), TRUE, &mii))
        return FALSE;
    std::wstring text = ItemText(hmenuFrom, posFrom);
    HMENU hmenuCopy = nullptr;
    if (mii.hSubMenu)
    {
        hmenuCopy = DuplicateMenu(mii.hSubMenu);
        mii.hSubMenu = hmenuCopy;
        // When the sub-menu could not be duplicated, the item is still copied, but as a plain one
        // without a pop-up.
        if (!hmenuCopy)
            mii.fMask &= ~MIIM_SUBMENU;
    }
    if (!(mii.fType & MFT_SEPARATOR) && !(mii.fType & MFT_BITMAP))
    {
        mii.fMask |= MIIM_STRING;
        mii.dwTypeData = const_cast<LPWSTR>(text.c_str());
    }
    if (!::InsertMenuItemW(hmenuTo, static_cast<UINT>(posTo), TRUE, &mii))
    {
        // A pop-up is destroyed along with the menu it hangs in; this copy never got into one, so
        // it must be freed here.
        if (hmenuCopy)
            ::DestroyMenu(hmenuCopy);
        return FALSE;
    }
    return TRUE;
}

HRESULT CMenuMerge::InsertMenus(HMENU hmenuShared, HMENU hmenuTemplate, OLEMENUGROUPWIDTHS* widths)
{
    if (hmenuTemplate)
    {
        const int count = ::GetMenuItemCount(hmenuTemplate);
        int to = 0;
        for (int i = 0; i < count; ++i)
        {
            if (CopyItem(hmenuTemplate, i, hmenuShared, to))
                ++to;
        }
    }
    if (widths)
    {
        static const LONG shellWidths[GroupCount] = { 1, 0, 0, 0, 1, 1 };
        for (int i = 0; i < GroupCount; ++i)
            widths->width[i] = shellWidths[i];
    }
    return S_OK;
}

HRESULT CMenuMerge::RemoveMenus(HMENU hmenuShared)
{
    if (!hmenuShared)
        return E_INVALIDARG;
    // Runs from the end because each removal moves the later items down by one. An invalid handle
    // gives a count of -1, and the loop does not run.
    for (int i = ::GetMenuItemCount(hmenuShared) - 1; i >= 0; --i)
        ::RemoveMenu(hmenuShared, static_cast<UINT>(i), MF_BYPOSITION);
    return S_OK;
}

void CMenuMerge::MergePluginMenu(HMENU hmenuShared, HMENU hmenuPlugin, OLEMENUGROUPWIDTHS* widths,
                                 LPCWSTR pluginName)
{
    if (!hmenuShared || !hmenuPlugin || !widths)
        return;
    // Within a group the plugin's items go in front of the shell's. Take widths 1, 0, 0, 0, 1, 1
    // and a plugin menu of separator, pop-up A, pop-up B, separator: the first separator moves pos
    // from 0 to 1, past the shell's File item; A and B go in at 1 and 2, leaving pos at 3; the
    // second separator records an Edit width of 2.
    int group = GroupFile;
    int pos = 0;
    LONG count = 0;
    const int items = ::GetMenuItemCount(hmenuPlugin);
    for (int i = 0; i < items; ++i)
    {
        MENUITEMINFOW mii = {};
        mii.cbSize = sizeof(mii);
        mii.fMask = MIIM_STATE | MIIM_ID | MIIM_FTYPE | MIIM_SUBMENU;
        if (!::GetMenuItemInfoW(hmenuPlugin, static_cast<UINT>(i), TRUE, &mii))
            continue;

        if ((mii.fType & MFT_SEPARATOR) && !mii.hSubMenu)
        {
            // Separators after the fifth one are ignored: the Help group runs to the end.
            if (group < GroupHelp)
            {
                pos += widths->width[group];
                widths->width[group] += count;
                ++group;
                count = 0;
            }
            continue;
        }

        const std::wstring text = ItemText(hmenuPlugin, i);
        if (mii.hSubMenu)
        {
            HMENU hmenuSub = mii.hSubMenu;
            // An empty pop-up stays in the plugin menu and goes with it.
            if (::GetMenuItemCount(hmenuSub) <= 0)
                continue;
            // Detach the pop-up so that destroying the plugin menu leaves it alive.
            MENUITEMINFOW detach = {};
            detach.cbSize = sizeof(detach);
            detach.fMask = MIIM_SUBMENU;
            detach.hSubMenu = nullptr;
            ::SetMenuItemInfoW(hmenuPlugin, static_cast<UINT>(i), TRUE, &detach);

            // Plugin items inserted so far sit in front of it, so pos is the index of the shell's
            // Help item here. Nesting sets the width of 1 to 0, so it happens once at most; a
            // later pop-up, or one that could not be nested, becomes a top-level item.
            if (group == GroupHelp && widths->width[GroupHelp] == 1 && text == ItemText(hmenuShared, pos))
            {
                HMENU hmenuHelp = ::GetSubMenu(hmenuShared, pos);
                if (hmenuHelp && ::InsertMenuW(hmenuHelp, 1, MF_BYPOSITION | MF_POPUP | MF_STRING,
                                               reinterpret_cast<UINT_PTR>(hmenuSub), pluginName ? pluginName : L""))
                {
                    widths->width[GroupWindow] += 1;
                    widths->width[GroupHelp] = 0;
                    continue;
                }
            }
            // The detached pop-up has no owner now, so it must either be taken over by the shared
            // menu or be destroyed.
            if (::InsertMenuW(hmenuShared, static_cast<UINT>(pos), MF_BYPOSITION | (mii.fState & 0xFF) | MF_POPUP | MF_STRING,
                              reinterpret_cast<UINT_PTR>(hmenuSub), text.c_str()))
            {
                ++pos;
                ++count;
            }
            else
            {
                ::DestroyMenu(hmenuSub);
            }
            continue;
        }

        if (text.empty())
            continue;
        if (InsertItem(hmenuShared, pos, mii.fState, mii.wID, nullptr, text))
        {
            ++pos;
            ++count;
        }
    }
    if (group < GroupCount)
        widths->width[group] = count;
}

HMENU CMenuMerge::PrepareHelpMenu(HMENU hmenuBar, HMENU hmenuFrame)
{
    const int last = ::GetMenuItemCount(hmenuBar) - 1;
    if (last < 0)
        return nullptr;
    HMENU hmenuLast = ::GetSubMenu(hmenuBar, last);
    if (hmenuLast && ::GetMenuItemCount(hmenuLast) > 1)
        return hmenuLast;

    const int frameLast = hmenuFrame ? ::GetMenuItemCount(hmenuFrame) - 1 : -1;
    ::DeleteMenu(hmenuBar, static_cast<UINT>(last), MF_BYPOSITION);
    if (frameLast >= 0)
    {
        // For an item with a sub-menu, GetMenuState returns the flags in the low byte and the
        // sub-menu's item count in the next one. Without the mask below, a count of eight would
        // read as 0x0800, which is MF_SEPARATOR.
        const UINT state = ::GetMenuState(hmenuFrame, static_cast<UINT>(frameLast), MF_BYPOSITION);
        HMENU hmenuCopy = DuplicateMenu(::GetSubMenu(hmenuFrame, frameLast));
        const std::wstring text = ItemText(hmenuFrame, frameLast);
        if (hmenuCopy && !::InsertMenuW(hmenuBar, static_cast<UINT>(last), MF_BYPOSITION | (state & 0xFF) | MF_POPUP | MF_STRING,
                                        reinterpret_cast<UINT_PTR>(hmenuCopy), text.c_str()))
            ::DestroyMenu(hmenuCopy);
    }
    return nullptr;
}
