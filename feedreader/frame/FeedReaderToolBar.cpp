/*
 * Builds the tool bar with its buttons and swaps one of its images to follow the list view
 * setting. CreateBar makes the window, then the image list, then the buttons that refer to it;
 * UpdateViewImage later changes that same list and does nothing until both window and option
 * exist. LoadTipText uses no instance state.
 */
#include "FeedReaderToolBar.h"

#include <commctrl.h>

#include "FeedReaderMessages.h"
#include "resource.h"

namespace {

// The position here is the image number: the first field of each command entry in buttons refers
// to it, and UpdateViewImage replaces number 4.
const UINT kIcons[] = { IDI_SUBSCRIBE_FEED, IDI_TOOL_UPDATE, IDI_TOOL_STOP, IDI_TOOL_MARKREAD, IDI_TOOL_OPTIONS };

HICON LoadSharedIcon(UINT nId)
{
    // LR_SHARED leaves the icon to the system, so callers must not destroy it; image lists keep
    // their own copy.
    return (HICON)::LoadImageW(ATL::AtlFindResourceInstance(nId, RT_GROUP_ICON), MAKEINTRESOURCEW(nId), IMAGE_ICON,
                               CFeedReaderToolBar::ImageSize, CFeedReaderToolBar::ImageSize, LR_SHARED);
}

} // namespace

HWND CFeedReaderToolBar::CreateBar(HWND hParent, UINT nId, DWORD dwStyle)
{
    INITCOMMONCONTROLSEX icc = { sizeof icc, ICC_BAR_CLASSES };
    ::InitCommonControlsEx(&icc);
    if (Create(hParent, rcDefault, NULL, dwStyle, 0, nId) == NULL)
        return NULL;
    // The control must know the structure's size before TB_ADDBUTTONSW.
    SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);

    // The tool bar does not free this list; whoever destroys the window must take it back first.
    HIMAGELIST hImages = ::ImageList_Create(ImageSize, ImageSize, ILC_COLOR32 | ILC_MASK, 5, 1);
    for (UINT nIcon : kIcons) {
        const HICON hIcon = LoadSharedIcon(nIcon);
        ::ImageList_AddIcon(hImages, hIcon);
    }
    SendMessage(TB_SETIMAGELIST, 0, (LPARAM)hImages);

    const BYTE style = BTNS_BUTTON | BTNS_AUTOSIZE;
    TBBUTTON buttons[] = {
        { 0, ID_REGISTER_SITE, TBSTATE_ENABLED, style, {}, 0, 0 },
        { 0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0 },
        { 1, ID_UPDATE_ALL, TBSTATE_ENABLED, style, {}, 0, 0 },
        { 2, ID_STOP_UPDATING, TBSTATE_ENABLED | TBSTATE_INDETERMINATE, style, {}, 0, 0 },
        { 0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0 },
        { 3, ID_MARK_SITE_READ, TBSTATE_ENABLED, style, {}, 0, 0 },
        { 0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0 },
        { 4, ID_OPTIONS, TBSTATE_ENABLED, style, {}, 0, 0 },
        { 0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0 },
    };
    SendMessage(TB_ADDBUTTONSW, sizeof buttons / sizeof buttons[0], (LPARAM)buttons);
    SendMessage(TB_AUTOSIZE);
    return m_hWnd;
}

void CFeedReaderToolBar::UpdateViewImage()
{
    if (!IsWindow() || m_pOption == NULL)
        return;
    const HIMAGELIST hImages = (HIMAGELIST)SendMessage(TB_GETIMAGELIST);
    if (hImages != NULL)
        ::ImageList_ReplaceIcon(hImages, 4, LoadSharedIcon(m_pOption->GetSimpleListView() ? IDI_TOOL_VIEW_ON : IDI_TOOL_VIEW_OFF));
    Invalidate();
}

// On false strText keeps its old value.
bool CFeedReaderToolBar::LoadTipText(UINT nId, CString& strText)
{
    switch (nId) {
    case ID_UPDATE_ALL:
    case ID_REGISTER_SITE:
    case ID_STOP_UPDATING:
    case ID_OPTIONS:
    case ID_CHANGE_INFO_WINDOW:
    case ID_MARK_SITE_READ:
        break;
    default:
        return false;
    }
    WCHAR szText[256];
    if (ATL::AtlLoadString(nId, szText, 256) <= 0)
        return false;
    strText = szText;
    return true;
}
