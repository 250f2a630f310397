/*
 * Creates the four-button tool bar, owns its image list and supplies the tip texts. The order in
 * which OnCreate loads the icons fixes the image indexes its buttons use. Image 0 alone changes
 * later, when UpdateListKindImage puts in the icon for the current list setting. The image list
 * lives from OnCreate to OnDestroy.
 */
#include "RightPaneToolBar.h"

#include "FeedReaderMessages.h"
#include "resource.h"

namespace {

// LR_SHARED leaves the icon with the system, so callers must not destroy it.
HICON RightPaneLoadSharedIcon(UINT nId)
{
    return (HICON)::LoadImageW(ATL::AtlFindResourceInstance(nId, RT_GROUP_ICON), MAKEINTRESOURCEW(nId), IMAGE_ICON, 0, 0,
                               LR_SHARED);
}

} // namespace

LRESULT CRightPaneToolBar::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    INITCOMMONCONTROLSEX icc = { sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES |
                                                 ICC_TAB_CLASSES | ICC_COOL_CLASSES };
    ::InitCommonControlsEx(&icc);
    // The tool bar class has to handle its own WM_CREATE before the control can take the messages
    // below.
    const LRESULT lRet = DefWindowProc(uMsg, wParam, lParam);
    if (lRet == -1)
        return -1;
    // Tells the control which TBBUTTON layout is in use; it must come before the buttons are
    // added.
    SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    m_hImages = ::ImageList_Create(24, 24, ILC_COLOR32 | ILC_MASK, 3, 1);
    for (UINT nId : { (UINT)IDI_TOOL_VIEW_OFF, (UINT)IDI_TOOL_MAXIMIZE_LIST, (UINT)IDI_TOOL_MAXIMIZE_BROWSER,
                      (UINT)IDI_TOOL_MARK_ALL_READ }) {
        const HICON hIcon = RightPaneLoadSharedIcon(nId);
        if (hIcon != NULL)
            ::ImageList_AddIcon(m_hImages, hIcon);
    }
    SendMessage(TB_SETIMAGELIST, 0, (LPARAM)m_hImages);
    const BYTE autoSize = BTNS_AUTOSIZE;
    // The first number of a button is its image index: 0 to 3 in the order of the loop above.
    TBBUTTON buttons[] = {
        { 0, ID_SIMPLE_LIST_VIEW, TBSTATE_ENABLED, autoSize, { 0 }, 0, 0 },
        { 1, ID_MAXIMIZE_LIST, TBSTATE_ENABLED, autoSize, { 0 }, 0, 0 },
        { 2, ID_MAXIMIZE_BROWSER, TBSTATE_ENABLED, autoSize, { 0 }, 0, 0 },
        { 0, 0, TBSTATE_ENABLED, BTNS_SEP, { 0 }, 0, 0 },
        { 3, ID_MARK_ALL_READ, TBSTATE_ENABLED, autoSize, { 0 }, 0, 0 },
    };
    SendMessage(TB_ADDBUTTONSW, _countof(buttons), (LPARAM)buttons);
    return lRet;
}

LRESULT CRightPaneToolBar::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // Detached first, so the control never holds a destroyed list.
    if (IsWindow())
        SendMessage(TB_SETIMAGELIST, 0, 0);
    if (m_hImages != NULL) {
        ::ImageList_Destroy(m_hImages);
        // From here on UpdateListKindImage does nothing.
        m_hImages = NULL;
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CRightPaneToolBar::OnToolTipText(int, LPNMHDR pnmh, BOOL& bHandled)
{
    NMTTDISPINFOW* pInfo = reinterpret_cast<NMTTDISPINFOW*>(pnmh);
    const UINT_PTR nId = pInfo->hdr.idFrom;
    // With TTF_IDISHWND idFrom is a window handle and not a command id.
    if ((pInfo->uFlags & TTF_IDISHWND) ||
        (nId != ID_SIMPLE_LIST_VIEW && nId != ID_MAXIMIZE_LIST && nId != ID_MAXIMIZE_BROWSER && nId != ID_MARK_ALL_READ)) {
        bHandled = FALSE;
        return 0;
    }
    const HINSTANCE hInst = ATL::AtlFindStringResourceInstance((UINT)nId);
    // A null instance makes lpszText a plain pointer; the emptied buffer remains when no string is
    // found.
    pInfo->hinst = NULL;
    pInfo->lpszText = pInfo->szText;
    pInfo->szText[0] = 0;
    if (hInst != NULL)
        ::LoadStringW(hInst, (UINT)nId, pInfo->szText, _countof(pInfo->szText));
    return 0;
}

void CRightPaneToolBar::UpdateListKindImage()
{
    if (m_pOption == NULL || m_hImages == NULL)
        return;
    const HICON hIcon = RightPaneLoadSharedIcon(m_pOption->GetSimpleListView() ? IDI_TOOL_VIEW_ON : IDI_TOOL_VIEW_OFF);
    if (hIcon == NULL)
        return;
    // With no image loaded at creation there is no index 0 to replace, so the icon is added.
    if (::ImageList_GetImageCount(m_hImages) == 0)
        ::ImageList_AddIcon(m_hImages, hIcon);
    else
        ::ImageList_ReplaceIcon(m_hImages, 0, hIcon);
    if (IsWindow())
        Invalidate();
}
