// What the option sheet needs of the frame that opens it: the settings, the data folder, and the
// windows that take the new settings after OK.
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlstr.h>

class CPluginOption;

class IOptionSheetHost
{
public:
    virtual ~IOptionSheetHost() {}

    virtual CPluginOption* GetOption() = 0;
    virtual CString GetDataFolder() const = 0;
    // The frame window: it switches the item list view on ID_SIMPLE_LIST_VIEW and refreshes the
    // lists on WM_APP_REFRESHVIEW.
    virtual HWND GetOptionFrameWindow() const = 0;

    // The item lists of both panes show or hide their tool tips.
    virtual void ApplyItemListNoToolTip(bool bNoTip) = 0;
    // The site tree and the left pane's other trees show or hide their tool tips.
    virtual void ApplyTreeNoToolTip(bool bNoTip) = 0;
    // The check mark of the description view command.
    virtual void ApplyShowDescriptionCheck(bool bShow) = 0;
    virtual void HideBrowserToolbar(bool bHide) = 0;
    virtual void SetFixTabWidth(bool bFixed) = 0;
    // The browser view's button for another browser takes the chosen browser's icon.
    virtual void UpdateOtherBrowserIcon() = 0;
    // The site tree's background takes the tree colour.
    virtual void UpdateTreeBackgroundColor() = 0;
    // The list-view item list takes its colours.
    virtual void ApplyItemListColors() = 0;
};
