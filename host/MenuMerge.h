// Menu operations behind the main frame's shared menu bar: copying the shell's
// template into a shared menu, merging a plugin's top-level items into it by
// OLE menu groups, and restoring the shell's Help menu when no plugin help
// was nested into it.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <string>

class CMenuMerge
{
public:
    // Inserts a deep copy of every top-level item of the template into the
    // shared menu, in order, and sets the group widths the shell's items take
    // (File 1, Edit 0, Container 0, Object 0, Window 1, Help 1), whatever was
    // passed in.
    static HRESULT InsertMenus(HMENU hmenuShared, HMENU hmenuTemplate, OLEMENUGROUPWIDTHS* widths);

    // Removes every item of the menu without destroying its sub-menus.
    static HRESULT RemoveMenus(HMENU hmenuShared);

    // Merges the plugin's top-level items into the shared menu that
    // InsertMenus filled. The plugin's separators divide its items into the
    // six groups; pop-ups are detached from the plugin menu, so the caller may
    // destroy the plugin menu afterwards. A pop-up in the Help group whose
    // caption equals the shell's Help item is nested into that item's
    // sub-menu at position 1 under the plugin's name.
    static void MergePluginMenu(HMENU hmenuShared, HMENU hmenuPlugin, OLEMENUGROUPWIDTHS* widths,
                                LPCWSTR pluginName);

    // Called once the shared menu is the menu bar. When the bar's last
    // sub-menu holds more than one item it is returned as the help sub-menu;
    // otherwise the last item is replaced, at the same position, by a copy of
    // the frame menu's last top-level item and NULL is returned.
    static HMENU PrepareHelpMenu(HMENU hmenuBar, HMENU hmenuFrame);

    // Text of the item at the position ("" when there is none).
    static std::wstring ItemText(HMENU hmenu, int pos);

    // Copies one item (state, identifier, type, text, check marks, data, and
    // a deep copy of its sub-menu) to the given position of another menu.
    static BOOL CopyItem(HMENU hmenuFrom, int posFrom, HMENU hmenuTo, int posTo);
};
