/*
 * Keeps a list of the plugin's browser windows, with thumbnails, beside a history view, and turns
 * tool bar, menu and mouse actions into calls on those windows. A row's number is also the
 * window's index in the plugin and its picture's index in the image list, and much of the code
 * depends on the three staying equal. Plugin events update the rows. The content may be made after
 * the frame itself, so settings live in members until the controls exist, and row events are
 * skipped while it is pending. Wherever a dialog or menu runs, a CPluginHold is taken first and
 * IsStillServing is asked afterwards, before the plugin is used again.
 */
#include "ItemMngrFrame.h"

#include <commdlg.h>
#include <docobj.h>
#include <gdiplus.h>
#include <mshtmcid.h>
#include <shlguid.h>
#include <shlwapi.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <atltheme.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "BWAddDlg.h"
#include "BrowserListFile.h"
#include "BrowserWndState.h"
#include "BrowserWndCollection.h"
#include "DocumentGeometry.h"
#include "Helpers.h"
#include "ListFileNotice.h"
#include "PivletHelpers.h"
#include "PivletModule.h"
#include "resource.h"

// Argument layouts for the plugin's events: one IDispatch argument here and none below. They must
// match the handlers, which ATL calls through these tables.
const _ATL_FUNC_INFO CItemMngrFrame::s_windowEventInfo = { CC_STDCALL, VT_ERROR, 1, { VT_DISPATCH } };
const _ATL_FUNC_INFO CItemMngrFrame::s_noArgumentInfo = { CC_STDCALL, VT_ERROR, 0, {} };

namespace {

// The tool bar's buttons in their order (0: a separator) with their icons and tooltips.
struct ToolButton
{
    UINT id;
    UINT icon;
    UINT tip;
};
// The order here sets both the buttons and their images: CreateContent adds the icons and
// CreateToolBar numbers them in two separate loops that skip the separator alike.
const ToolButton kToolButtons[] = {
    { ID_ITEM_ADD, IDI_TB_ADD, IDS_TIP_ADD },       { ID_ITEM_DELETE, IDI_TB_DELETE, IDS_TIP_DELETE },
    { ID_ITEM_SHOW, IDI_TB_SHOW, IDS_TIP_SHOW },    { ID_ITEM_HIDE, IDI_TB_HIDE, IDS_TIP_HIDE },
    { ID_ITEM_UP, IDI_TB_UP, IDS_TIP_UP },          { ID_ITEM_DOWN, IDI_TB_DOWN, IDS_TIP_DOWN },
    { 0, 0, 0 },
    { ID_ITEM_LOAD, IDI_TB_LOAD, IDS_TIP_LOAD },    { ID_ITEM_SAVESELECTED, IDI_TB_SAVE, IDS_TIP_SAVE },
};

// Looks in the resource instance first and then in the module itself. If neither has the string,
// the result is empty.
CString LoadText(UINT id)
{
    CString str;
    if (!str.LoadString(_AtlBaseModule.GetResourceInstance(), id))
        str.LoadString(_AtlBaseModule.GetModuleInstance(), id);
    return str;
}

// Same search order as LoadText. The caller owns the menu and must destroy it; NULL means that
// neither place has it.
HMENU LoadOwnMenu(UINT id)
{
    HMENU hMenu = ::LoadMenuW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(id));
    if (hMenu == NULL)
        hMenu = ::LoadMenuW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(id));
    return hMenu;
}

// Gives NULL for an object without a window and for a handle that is no longer a window, so
// callers also use it to ask whether a window exists at all.
HWND WindowHandleOf(IBrowserWnd* pWindow)
{
    HWND hwnd = NULL;
    CComQIPtr<IOleWindow> spOle(pWindow);
    if (spOle)
        spOle->GetWindow(&hwnd);
    return hwnd != NULL && ::IsWindow(hwnd) ? hwnd : NULL;
}

// A failed read counts as not permitted. The pointer must not be null.
bool Permits(IBrowserWnd* pWindow, BWPROPFLAG flag)
{
    VARIANT_BOOL f = VARIANT_FALSE;
    return SUCCEEDED(pWindow->get_Property(flag, &f)) && f == VARIANT_TRUE;
}

void SetItemState(HMENU hMenu, UINT id, UINT state, BOOL fByPosition = FALSE)
{
    MENUITEMINFOW mii = { sizeof mii };
    mii.fMask = MIIM_STATE;
    // This replaces the item's whole state, not one bit of it: setting MFS_CHECKED also enables
    // the item, and setting MFS_GRAYED removes a check mark.
    mii.fState = state;
    ::SetMenuItemInfoW(hMenu, id, fByPosition, &mii);
}

// The file dialogs' filter: the string's tabs become the list's separators.
std::vector<WCHAR> FilterList()
{
    const CString str = LoadText(IDS_PVO_FILTER);
    // The dialogs expect strings separated by zeros with a double zero at the end, so "A<tab>B"
    // becomes A, 0, B, 0, 0. The vector's length covers the embedded zeros, and callers must keep
    // it alive while the dialog uses its data.
    std::vector<WCHAR> filter(str.GetString(), str.GetString() + str.GetLength());
    for (WCHAR& ch : filter)
        if (ch == L'\t')
            ch = L'\0';
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    return filter;
}

} // namespace

CItemMngrFrame::CItemMngrFrame()
{
}

CItemMngrFrame::~CItemMngrFrame()
{
}

// ---- settings kept before and after the window

void CItemMngrFrame::SetPivlet(IPivlet2* pPivlet)
{
    // The history view gets the new plugin first; then the old event connection is ended before
    // its pointer is released, and the new one is made. Passing NULL only detaches.
    m_history.SetPlugin(pPivlet);
    if (m_spPivlet) {
        if (m_bAdvised)
            DispEventUnadvise(m_spPivlet, &DIID_DPivletEvents);
        m_bAdvised = false;
        m_spPivlet.Release();
    }
    if (pPivlet != NULL) {
        m_spPivlet = pPivlet;
        // The plugin is kept even if connecting to its events fails; the flag only says whether
        // there is a connection to end later.
        if (SUCCEEDED(DispEventAdvise(m_spPivlet, &DIID_DPivletEvents)))
            m_bAdvised = true;
    }
}

void CItemMngrFrame::SetSplitterPos(int pos)
{
    // The value is kept in the member in any case, so it takes effect in CreateContent if there is
    // no splitter yet.
    m_splitterPos = pos;
    if (m_splitter.IsWindow())
        m_splitter.SetSplitterPos(pos);
}

int CItemMngrFrame::GetSplitterPos() const
{
    // A live splitter is asked, since the user may have dragged it; the member answers before
    // creation and after destruction. The history view setting follows the same pattern.
    return m_splitter.m_hWnd != NULL && ::IsWindow(m_splitter.m_hWnd) ? m_splitter.GetSplitterPos() : m_splitterPos;
}

void CItemMngrFrame::SetHistoryAllView(BOOL fAll)
{
    m_fHistoryAllView = fAll;
    if (m_history.IsWindow())
        m_history.SetAllView(fAll);
}

BOOL CItemMngrFrame::GetHistoryAllView() const
{
    return m_history.m_hWnd != NULL && ::IsWindow(m_history.m_hWnd) ? m_history.IsAllView() : m_fHistoryAllView;
}

void CItemMngrFrame::SetShowImage(BOOL fShow)
{
    // Brought to exactly TRUE or FALSE so that the comparison with GetShowImage works: a caller's
    // 5 would otherwise differ from TRUE and set the list again for nothing.
    fShow = fShow ? TRUE : FALSE;
    if (fShow == GetShowImage())
        return;
    m_fShowImage = fShow;
    if (m_list.IsWindow())
        m_list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)(fShow ? m_hThumbnails : m_hNoImages));
}

BOOL CItemMngrFrame::GetShowImage() const
{
    // With a live list the image list in use is the answer: anything other than the blank one
    // counts as showing pictures.
    if (m_list.m_hWnd != NULL && ::IsWindow(m_list.m_hWnd))
        return (HIMAGELIST)::SendMessageW(m_list.m_hWnd, LVM_GETIMAGELIST, LVSIL_SMALL, 0) != m_hNoImages;
    return m_fShowImage;
}

void CItemMngrFrame::UpdateHistoryToolBar()
{
    if (m_history.IsWindow())
        m_history.UpdateToolBarText();
}

// ---- creation and destruction

LRESULT CItemMngrFrame::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // Left unhandled so that the message also reaches the other handlers for window creation.
    bHandled = FALSE;
    // Made for a frame that is not on the screen yet: the list, tool bar and history follow its
    // first paint.
    if (!m_content.Defer(m_hWnd))
        CreateContent();
    return 0;
}

void CItemMngrFrame::CompleteContent()
{
    // With nothing pending this returns at once, so the posted message and OnAnyMessage can both
    // call it, whichever comes first.
    if (!m_content.Take())
        return;
    // The list and the history serve the thread's messages while they are made; the program may
    // end meanwhile. The object that owns this frame outlives the making, and every message of
    // the window then on the stack: it goes at the window's final message at the earliest.
    CComPtr<IUnknown> spKeep(GetContentOwner());
    m_content.HoldUntilFinalMessage(spKeep);
    // The difference of two tick counts is right even when the counter wraps between them, as the
    // subtraction is unsigned.
    const DWORD start = ::GetTickCount();
    CreateContent();
    if (m_onContentMade)
        m_onContentMade(::GetTickCount() - start);
}

LRESULT CItemMngrFrame::OnAnyMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled)
{
    // Looks at a message before its own handler does and leaves it unhandled. When the content is
    // made here, the handler that follows already finds the list and tool bar in place.
    bHandled = FALSE;
    // A window that goes before its content was made keeps what the user left, as it was set.
    if (uMsg == WM_DESTROY)
        m_content.Cancel();
    // A reload notice stands apart from the list.
    // Not inside a message sent from another thread, whose sender waits meanwhile: the content
    // follows from the window's own queue.
    if (m_content.IsPending() && uMsg != CDeferredContent::Message() && uMsg != WM_ITEMMNGR_CHECKREFRESH &&
        !CDeferredContent::ServedWithoutContent(uMsg) && CDeferredContent::MayCompleteNow())
        CompleteContent();
    return 0;
}

void CItemMngrFrame::OnFinalMessage(HWND)
{
    // Lets go of the reference that CompleteContent stored to keep the owning object alive.
    m_content.ReleaseAtFinalMessage();
}

LRESULT CItemMngrFrame::OnCompleteContent(UINT, WPARAM, LPARAM, BOOL&)
{
    CompleteContent();
    return 0;
}

// Order matters here: the image lists come before the list and the tool bar that use them, and the
// splitter before the two views that are its children. The rows are filled once the thumbnail list
// exists, and the splitter position is set last, after the layout has given the splitter its size.
void CItemMngrFrame::CreateContent()
{
    if (WTL::CThemeApi::Get().IsAppThemed())
        WTL::CThemeApi::Get().EnableThemeDialogTexture(m_hWnd, ETDT_ENABLETAB);

    m_hToolImages = ImageList_Create(24, 24, ILC_COLOR32 | ILC_MASK, 12, 0);
    for (const ToolButton& button : kToolButtons) {
        if (button.id == 0)
            continue;
        // Icons loaded with LR_SHARED belong to the system and must not be destroyed here; the
        // image list takes its own copy.
        const HICON hIcon = (HICON)::LoadImageW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(button.icon),
                                                IMAGE_ICON, 24, 24, LR_SHARED);
        ImageList_AddIcon(m_hToolImages, hIcon);
    }
    m_hThumbnails = ImageList_Create(kThumbnailSize, kThumbnailSize, ILC_COLOR8, 4, 4);
    // The list view takes the room for a row's picture from its image list, so this list of
    // one-pixel size stands for showing no pictures. SetShowImage switches between the two lists.
    m_hNoImages = ImageList_Create(1, 1, ILC_COLOR8, 0, 0);

    RECT rc;
    GetClientRect(&rc);
    m_splitter.Create(m_hWnd, rc, NULL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    CreateListView();
    CreateToolBar();
    RebuildList();
    // The view is created from the address of a local copy, so m_fHistoryAllView is not handed
    // out.
    BOOL fAllView = m_fHistoryAllView;
    RECT rcHistory = { 0, 0, 0, 0 };
    m_history.Create(m_splitter, rcHistory, 0, &fAllView);
    if (m_history.IsWindow())
        m_history.ShowWindow(SW_SHOWNOACTIVATE);
    m_splitter.SetSplitterPanes(m_list, m_history);
    // The frame's layout sizes whatever window is stored here, so it has to be set before
    // UpdateLayout.
    m_hWndClient = m_splitter;
    UpdateLayout();
    m_splitter.SetSplitterPos(m_splitterPos);

    ::RegisterDragDrop(m_hWnd, static_cast<IDropTarget*>(this));
    // The menu bar joins the items whose state UIEnable controls; the call below then gives them
    // their first state.
    UIAddMenuBar(m_hWnd);
    UpdateUIState();
}

void CItemMngrFrame::CreateListView()
{
    m_list.Create(m_splitter, m_fShowImage ? m_hThumbnails : m_hNoImages);
}

void CItemMngrFrame::CreateToolBar()
{
    // The frame's layout expects the outermost bar in m_hWndToolBar, so the bar with the bands is
    // stored there and the buttons' own window in m_hWndTools.
    m_hWndToolBar = CreateSimpleReBarCtrl(m_hWnd,
                                          WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | RBS_VARHEIGHT |
                                              RBS_BANDBORDERS | RBS_AUTOSIZE | CCS_NODIVIDER,
                                          kReBarId);
    if (m_hWndToolBar == NULL)
        return;
    m_hWndTools = ::CreateWindowExW(0, TOOLBARCLASSNAME, NULL,
                                    WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_TOP |
                                        CCS_NORESIZE,
                                    0, 0, 100, 30, m_hWndToolBar, (HMENU)(UINT_PTR)kToolBarId,
                                    _AtlBaseModule.GetModuleInstance(), NULL);
    // Without a tool bar m_hWndTools stays NULL, which UpdateUIState tests before it sets any
    // state.
    if (m_hWndTools == NULL)
        return;
    // Its commands and tooltip questions come straight to the frame.
    ::SendMessageW(m_hWndTools, TB_SETPARENT, (WPARAM)m_hWnd, 0);
    ::SendMessageW(m_hWndTools, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    ::SendMessageW(m_hWndTools, TB_SETBITMAPSIZE, 0, MAKELPARAM(24, 24));
    ::SendMessageW(m_hWndTools, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DOUBLEBUFFER);
    ::SendMessageW(m_hWndTools, TB_SETIMAGELIST, 0, (LPARAM)m_hToolImages);
    TBBUTTON buttons[_countof(kToolButtons)] = {};
    int image = 0;
    for (size_t i = 0; i < _countof(kToolButtons); ++i) {
        if (kToolButtons[i].id == 0) {
            buttons[i].fsStyle = BTNS_SEP;
            continue;
        }
        // Separators have no image, so images are counted apart from buttons: the button after the
        // separator is entry 7 of the table but uses image 6.
        buttons[i].iBitmap = image++;
        buttons[i].idCommand = (int)kToolButtons[i].id;
        buttons[i].fsState = TBSTATE_ENABLED;
        buttons[i].fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE;
        buttons[i].iString = -1;
    }
    ::SendMessageW(m_hWndTools, TB_ADDBUTTONSW, _countof(buttons), (LPARAM)buttons);
    ::SendMessageW(m_hWndTools, TB_AUTOSIZE, 0, 0);
    AddSimpleReBarBandCtrl(m_hWndToolBar, m_hWndTools, 0, NULL, TRUE);
    // From here on UIUpdateToolBar applies the enabled states to these buttons.
    UIAddToolBar(m_hWndTools);
    UpdateUIState();
}

LRESULT CItemMngrFrame::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // What the user left stays for a window made again.
    if (m_splitter.IsWindow())
        m_splitterPos = m_splitter.GetSplitterPos();
    if (m_history.IsWindow())
        m_fHistoryAllView = m_history.IsAllView();
    // Read from the live list while its image list is still set, since GetShowImage falls back to
    // the member once the window is gone.
    if (m_list.IsWindow())
        m_fShowImage = GetShowImage();
    m_hWndClient = NULL;
    ::RevokeDragDrop(m_hWnd);
    m_spDragData.Release();
    if (m_history.IsWindow())
        m_history.DestroyWindow();
    if (m_list.IsWindow())
        m_list.DestroyWindow();
    // The handles may already be dead if the parent went first, so they are tested before being
    // destroyed, and cleared so that UpdateUIState stops using them.
    if (m_hWndTools != NULL && ::IsWindow(m_hWndTools))
        ::DestroyWindow(m_hWndTools);
    m_hWndTools = NULL;
    if (m_hWndToolBar != NULL && ::IsWindow(m_hWndToolBar))
        ::DestroyWindow(m_hWndToolBar);
    m_hWndToolBar = NULL;
    // The image lists go after the controls that draw from them.
    for (HIMAGELIST* ph : { &m_hToolImages, &m_hThumbnails, &m_hNoImages }) {
        if (*ph != NULL)
            ImageList_Destroy(*ph);
        *ph = NULL;
    }
    // The registered menu and tool bar belong to the window that is ending. If they stayed, a
    // window made again would add its own beside dead ones.
    m_UIElements.clear();
    m_notices.CloseAll();
    bHandled = FALSE;
    return 0;
}

// ---- the rows

CComPtr<IBrowserWnd> CItemMngrFrame::WindowAt(int index)
{
    // Gives null for a negative row, a missing plugin or an index the plugin does not know.
    // Callers test the pointer, which covers rows that disappeared in the meantime.
    CComPtr<IBrowserWnd> spWindow;
    if (m_spPivlet && index >= 0)
        m_spPivlet->QueryBrowserWindow((ULONG)index, &spWindow);
    return spWindow;
}

bool CItemMngrFrame::IsOpenAndVisible(IBrowserWnd* pWindow)
{
    // A null pointer and a failed call both mean not open, so callers may pass the result of a
    // failed query.
    VARIANT_BOOL fVisible = VARIANT_FALSE;
    return pWindow != NULL && SUCCEEDED(pWindow->get_WindowVisible(&fVisible)) && fVisible == VARIANT_TRUE;
}

int CItemMngrFrame::RowOf(IDispatch* pDispatch)
{
    CComQIPtr<IBrowserWnd> spWindow(pDispatch);
    if (!spWindow || !m_spPivlet)
        return -1;
    ULONG count = 0;
    m_spPivlet->get_BrowserCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        CComPtr<IBrowserWnd> spAt;
        // Objects are compared by COM identity, because the event's pointer and the plugin's may
        // be different interfaces of the same window. No match gives -1.
        if (SUCCEEDED(m_spPivlet->QueryBrowserWindow(i, &spAt)) && spAt.IsEqualObject(spWindow))
            return (int)i;
    }
    return -1;
}

std::vector<int> CItemMngrFrame::SelectedRows() const
{
    std::vector<int> rows;
    if (m_list.m_hWnd == NULL)
        return rows;
    // Starting at -1 makes the first search begin with row 0, and each further search starts after
    // the last hit. The result is an ascending copy that stays as it is when the selection changes
    // later.
    int i = -1;
    while ((i = (int)::SendMessageW(m_list.m_hWnd, LVM_GETNEXTITEM, (WPARAM)i, LVNI_SELECTED)) != -1)
        rows.push_back(i);
    return rows;
}

void CItemMngrFrame::RebuildList()
{
    if (!m_list.IsWindow())
        return;
    // The rows are made anew in the plugin's order, so that row numbers agree with its indexes.
    m_list.SendMessage(LVM_DELETEALLITEMS, 0, 0);
    ULONG count = 0;
    if (m_spPivlet)
        m_spPivlet->get_BrowserCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        CComPtr<IBrowserWnd> spWindow;
        if (SUCCEEDED(m_spPivlet->QueryBrowserWindow(i, &spWindow)) && spWindow)
            AddListItem(spWindow);
    }
}

void CItemMngrFrame::AddListItem(IBrowserWnd* pWindow)
{
    if (pWindow == NULL)
        return;
    CComBSTR name;
    pWindow->get_Name(&name);
    const int index = m_list.InsertItem(name.m_str != NULL ? name.m_str : L"");
    if (index < 0)
        return;
    // The picture is fetched by row number through WindowAt, so the window must already be in the
    // plugin's collection at this index when its row is added.
    UpdateThumbnail(index);
    LVITEMW item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    // Image number and row number are the same throughout; UpdateThumbnail stores the picture
    // under that number.
    item.iImage = index;
    m_list.SendMessage(LVM_SETITEMW, 0, (LPARAM)&item);
}

void CItemMngrFrame::UpdateListItem(int index)
{
    CComPtr<IBrowserWnd> spWindow = WindowAt(index);
    if (!spWindow || !m_list.IsWindow())
        return;
    LVITEMW item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    item.iImage = index;
    m_list.SendMessage(LVM_SETITEMW, 0, (LPARAM)&item);
    UpdateThumbnail(index);
    CComBSTR name;
    spWindow->get_Name(&name);
    item.mask = LVIF_TEXT;
    // The structure wants a writable pointer, but setting the text only reads it. A window without
    // a name gets an empty one.
    item.pszText = const_cast<LPWSTR>(name.m_str != NULL ? name.m_str : L"");
    m_list.SendMessage(LVM_SETITEMTEXTW, (WPARAM)index, (LPARAM)&item);
}

void CItemMngrFrame::UpdateThumbnail(int index)
{
    CComPtr<IBrowserWnd> spWindow = WindowAt(index);
    if (!spWindow || m_hThumbnails == NULL)
        return;
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = kThumbnailSize;
    // The negative height makes the bitmap top-down, with its first line at the top.
    bmi.bmiHeader.biHeight = -kThumbnailSize;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = NULL;
    const HBITMAP hbm = ::CreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &pBits, NULL, 0);
    if (hbm == NULL)
        return;
    const HDC hdc = ::CreateCompatibleDC(NULL);
    const HGDIOBJ hOld = ::SelectObject(hdc, hbm);
    RECT rc = { 0, 0, kThumbnailSize, kThumbnailSize };
    ::FillRect(hdc, &rc, ::GetSysColorBrush(COLOR_WINDOW));
    // An open window is drawn as it looks now; a closed one gets its latest history picture. If
    // there is none or it cannot be read, the plain window-coloured background remains.
    if (IsOpenAndVisible(spWindow)) {
        spWindow->DrawWebPage(hdc, &rc, VARIANT_TRUE, VARIANT_FALSE);
    } else {
        CComBSTR path;
        if (SUCCEEDED(spWindow->GetLastHistoryFilePath(CComBSTR(L"png"), &path)) && path.Length() > 0) {
            std::unique_ptr<Gdiplus::Bitmap> spPicture(Gdiplus::Bitmap::FromFile(path));
            if (spPicture && spPicture->GetLastStatus() == Gdiplus::Ok) {
                const int cx = (int)spPicture->GetWidth();
                const int cy = (int)spPicture->GetHeight();
                // The larger of the two ratios, in percent, makes the picture fit both ways. If
                // the thumbnail size were 100, a picture of 400 by 200 would give max(400, 200) =
                // 400, then a width of 100, a height of 50 and a top margin of 25.
                const int factor = (std::max)(cx * 100 / kThumbnailSize, cy * 100 / kThumbnailSize);
                // The factor is 0 when both sides are under a hundredth of the thumbnail size, and
                // the divisions below would then fail.
                if (cx > 0 && cy > 0 && factor > 0) {
                    const int w = cx * 100 / factor;
                    const int h = cy * 100 / factor;
                    Gdiplus::Graphics graphics(hdc);
                    graphics.DrawImage(spPicture.get(), (kThumbnailSize - w) / 2, (kThumbnailSize - h) / 2, w, h);
                }
            }
        }
    }
    ::SelectObject(hdc, hOld);
    ::DeleteDC(hdc);
    // Replacing needs an existing slot, so the list is enlarged first: index 5 with 3 images makes
    // the count 6. Slots in between stay undefined until their own rows are drawn.
    if (ImageList_GetImageCount(m_hThumbnails) <= index)
        ImageList_SetImageCount(m_hThumbnails, (UINT)index + 1);
    // The image list copies the bitmap, which must not be selected into a device context at this
    // point; that is why the old object was put back first.
    ImageList_Replace(m_hThumbnails, index, hbm, NULL);
    ::DeleteObject(hbm);
}

void CItemMngrFrame::UpdateUIState()
{
    // The lowest and highest selected rows are enough to decide on moving up and down; -1 means
    // that nothing is selected.
    int lowest = -1;
    int highest = -1;
    bool fAnyURL = false;
    const int count = m_list.IsWindow() ? (int)m_list.SendMessage(LVM_GETITEMCOUNT, 0, 0) : 0;
    for (int i = 0; i < count; ++i) {
        if (m_list.SendMessage(LVM_GETITEMSTATE, (WPARAM)i, LVIS_SELECTED) & LVIS_SELECTED) {
            if (lowest < 0)
                lowest = i;
            highest = i;
        }
        CComPtr<IBrowserWnd> spWindow = WindowAt(i);
        if (spWindow && Permits(spWindow, BWPROPF_URL))
            fAnyURL = true;
    }
    if (m_hWndTools == NULL)
        return;
    // Stays false without a plugin or after a failed call, which disables Add and Load.
    VARIANT_BOOL fCan = VARIANT_FALSE;
    if (m_spPivlet)
        m_spPivlet->get_CanAppendBrowserWindow(&fCan);
    const bool fSelected = lowest >= 0;
    UIEnable(ID_ITEM_ADD, fCan == VARIANT_TRUE);
    UIEnable(ID_ITEM_LOAD, fCan == VARIANT_TRUE);
    UIEnable(ID_ITEM_DELETE, fSelected);
    UIEnable(ID_ITEM_SHOW, fSelected);
    UIEnable(ID_ITEM_HIDE, fSelected);
    UIEnable(ID_ITEM_SAVESELECTED, fAnyURL);
    // Moving needs room beyond the outermost selected row. With rows 1 and 3 of 4 selected, up is
    // enabled because 1 > 0, and down is disabled because 3 is the last row.
    UIEnable(ID_ITEM_UP, fSelected && lowest > 0);
    UIEnable(ID_ITEM_DOWN, fSelected && highest < count - 1);
    UIUpdateToolBar();
}

void CItemMngrFrame::ShowSelected(BOOL fShow)
{
    if (!m_spPivlet)
        return;
    // The loop runs over a copy of the selection, so list changes caused by the calls do not
    // disturb it.
    for (int row : SelectedRows())
        m_spPivlet->ShowBrowserWindow((ULONG)row, fShow ? VARIANT_TRUE : VARIANT_FALSE);
}

void CItemMngrFrame::MoveSelected(int direction)
{
    if (!m_spPivlet || !m_list.IsWindow() || (direction != 1 && direction != -1))
        return;
    const int count = (int)m_list.SendMessage(LVM_GETITEMCOUNT, 0, 0);
    // A selected row that cannot move stops the selected rows behind it: they would otherwise
    // pass into the selection and change its order.
    int blocked = -2;
    for (int k = 0; k < count; ++k) {
        // The walk starts at the end the rows move towards, so a row moves into a place already
        // dealt with. Moving rows 0 and 1 down handles row 1 first and then row 0, and neither is
        // moved twice.
        const int i = direction > 0 ? count - 1 - k : k;
        const UINT state = (UINT)m_list.SendMessage(LVM_GETITEMSTATE, (WPARAM)i, LVIS_SELECTED | LVIS_FOCUSED);
        if (!(state & LVIS_SELECTED))
            continue;
        // With rows 2 and 3 of 4 moving down, row 3 cannot move and blocked becomes 3; row 2 would
        // land on 3, so it is blocked too and the order holds. Any result other than S_OK counts
        // as not moved.
        if (i + direction == blocked || m_spPivlet->MoveBrowserWindowIndex((ULONG)i, direction) != S_OK) {
            blocked = i;
            continue;
        }
        // The two windows have changed places in the plugin, so both rows get new text and
        // pictures.
        UpdateListItem(i);
        UpdateListItem(i + direction);
        // The selection has to travel with the window. The neighbour's selected state is read
        // before it is overwritten and goes to the old row, and the moved row's state, focus
        // included, goes to the new one.
        const UINT other =
            (UINT)m_list.SendMessage(LVM_GETITEMSTATE, (WPARAM)(i + direction), LVIS_SELECTED | LVIS_FOCUSED);
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED;
        item.state = other & LVIS_SELECTED;
        m_list.SendMessage(LVM_SETITEMSTATE, (WPARAM)i, (LPARAM)&item);
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = state & (LVIS_SELECTED | LVIS_FOCUSED);
        m_list.SendMessage(LVM_SETITEMSTATE, (WPARAM)(i + direction), (LPARAM)&item);
    }
    UpdateUIState();
}

// ---- messages and commands

LRESULT CItemMngrFrame::OnCheckRefresh(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    // The message carries a borrowed pointer. That works because OnDocumentCompleteEvent sends the
    // message instead of posting it and holds the window until the call returns.
    IBrowserWnd* pWindow = reinterpret_cast<IBrowserWnd*>(lParam);
    // Starting from the user's reason means that a failed read shows no notice.
    BWREFRESH reason = BWREFRESH_USER;
    if (pWindow != NULL && SUCCEEDED(pWindow->get_RefreshReason(&reason)) && reason == BWREFRESH_AUTO)
        m_notices.ShowNotice(pWindow);
    return 0;
}

LRESULT CItemMngrFrame::OnInitMenuPopup(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // The tool bar's states reach every pop-up as it opens; in the list's context menu the row
    // then has the last word on opening and closing its window, which the selection alone cannot
    // tell.
    WTL::CUpdateUI<CItemMngrFrame>::OnInitMenuPopup(uMsg, wParam, lParam, bHandled);
    // m_hContextMenu is set only while OnListRClick shows its menu, so other pop-ups keep the
    // states they got from the tool bar.
    if ((HMENU)wParam == m_hContextMenu && m_hContextMenu != NULL) {
        for (const auto& state : m_contextStates)
            SetItemState(m_hContextMenu, state.first, state.second);
    }
    bHandled = TRUE;
    return 0;
}

LRESULT CItemMngrFrame::OnToolTipText(int, LPNMHDR pnmh, BOOL& bHandled)
{
    NMTTDISPINFOW* pInfo = reinterpret_cast<NMTTDISPINFOW*>(pnmh);
    for (const ToolButton& button : kToolButtons) {
        if (button.id != 0 && pInfo->hdr.idFrom == button.id) {
            // The text is given as a string number together with the instance that holds it, and
            // the tooltip control loads the string itself.
            pInfo->lpszText = MAKEINTRESOURCEW(button.tip);
            pInfo->hinst = _AtlBaseModule.GetResourceInstance();
            return 0;
        }
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CItemMngrFrame::OnListClick(int, LPNMHDR pnmh, BOOL&)
{
    // Done before the row is tested, because a click on empty space gives row -1 and still changes
    // the selection.
    UpdateUIState();
    const int row = reinterpret_cast<NMITEMACTIVATE*>(pnmh)->iItem;
    if (row == -1)
        return 0;
    CComPtr<IBrowserWnd> spWindow = WindowAt(row);
    if (!spWindow)
        return 0;
    m_history.SetBrowserWindow(spWindow);
    if (IsOpenAndVisible(spWindow)) {
        // Brought up just behind the shell's window that holds the list, not activated.
        const HWND hwnd = WindowHandleOf(spWindow);
        const HWND hRoot = ::GetAncestor(m_hWnd, GA_ROOT);
        if (hwnd != NULL)
            ::SetWindowPos(hwnd, hRoot != NULL ? hRoot : m_hWnd, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    return 0;
}

LRESULT CItemMngrFrame::OnListDblClk(int, LPNMHDR pnmh, BOOL&)
{
    const int row = reinterpret_cast<NMITEMACTIVATE*>(pnmh)->iItem;
    CComPtr<IBrowserWnd> spWindow = WindowAt(row);
    if (row == -1 || !spWindow || !m_spPivlet)
        return 0;
    // A double click turns the state round: an open window is closed and a closed one is opened.
    m_spPivlet->ShowBrowserWindow((ULONG)row, IsOpenAndVisible(spWindow) ? VARIANT_FALSE : VARIANT_TRUE);
    return 0;
}

LRESULT CItemMngrFrame::OnListRClick(int, LPNMHDR pnmh, BOOL&)
{
    const int row = reinterpret_cast<NMITEMACTIVATE*>(pnmh)->iItem;
    if (row == -1 || !m_spPivlet)
        return 0;
    // The menu's loop may let a stop in: the plugin is held until the menu's things are let go.
    CPluginHold hold(m_spPivlet);
    CComPtr<IBrowserWnd> spWindow = WindowAt(row);
    if (!spWindow)
        return 0;
    const HMENU hMenuRes = LoadOwnMenu(IDR_LISTCONTEXTMENU);
    if (hMenuRes == NULL)
        return 0;
    // A menu from resources is a menu bar, and only its first submenu can be shown as a pop-up. It
    // belongs to hMenuRes, so destroying hMenuRes at the end frees both.
    const HMENU hMenu = ::GetSubMenu(hMenuRes, 0);
    if (hMenu == NULL) {
        ::DestroyMenu(hMenuRes);
        return 0;
    }

    // The placeholders take the browser control's own items; only the system's own copy of its
    // menu library is read, as resources.
    HMODULE hShdoclc = NULL;
    WCHAR szPath[MAX_PATH + 16];
    const UINT cch = ::GetSystemDirectoryW(szPath, MAX_PATH);
    // The length test leaves room in the buffer: at most 259 characters of path, 12 of file name
    // and the ending zero make 272, and the buffer holds MAX_PATH + 16 = 276.
    if (cch > 0 && cch < MAX_PATH) {
        lstrcatW(szPath, L"\\SHDOCLC.DLL");
        hShdoclc = ::LoadLibraryExW(szPath, NULL, LOAD_LIBRARY_AS_DATAFILE);
    }
    HMENU hBrowserMenu = hShdoclc != NULL ? ::LoadMenuW(hShdoclc, MAKEINTRESOURCEW(24641)) : NULL;
    // If the library or its menu cannot be loaded, the program's own replacement menu supplies the
    // items.
    if (hBrowserMenu == NULL)
        hBrowserMenu = LoadOwnMenu(IDR_BROWSERFALLBACKMENU);
    if (hBrowserMenu != NULL) {
        const HMENU hSource = ::GetSubMenu(hBrowserMenu, 0);
        // Both copies are made while the source menu is still loaded; it and the library are
        // released right after.
        CopyMenuItem(hSource, 2292, FALSE, hMenu, ID_BW_ENCODE, FALSE);
        CopyMenuItem(hSource, 6042, FALSE, hMenu, ID_BW_REFRESH, FALSE);
        ::DestroyMenu(hBrowserMenu);
    }
    if (hShdoclc != NULL)
        ::FreeLibrary(hShdoclc);

    // What the window does not permit.
    if (!Permits(spWindow, BWPROPF_URL))
        ::DeleteMenu(hMenu, ID_ITEM_SAVESELECTED, MF_BYCOMMAND);
    int zoomPos = -1;
    int opacityPos = -1;
    // The two submenus are recognised by an item they contain, not by a fixed position, so items
    // deleted or added before them do no harm.
    for (int i = 0, n = ::GetMenuItemCount(hMenu); i < n; ++i) {
        const HMENU hSub = ::GetSubMenu(hMenu, i);
        if (hSub == NULL)
            continue;
        if (::GetMenuState(hSub, 33100, MF_BYCOMMAND) != (UINT)-1)
            zoomPos = i;
        else if (::GetMenuState(hSub, 34100, MF_BYCOMMAND) != (UINT)-1)
            opacityPos = i;
    }
    if (!Permits(spWindow, BWPROPF_ZOOM)) {
        if (zoomPos >= 0) {
            ::DeleteMenu(hMenu, (UINT)zoomPos, MF_BYPOSITION);
            // Deleting an item moves the later ones up by one: with zoom at 4 and opacity at 5,
            // opacity is at 4 afterwards.
            if (opacityPos > zoomPos)
                --opacityPos;
        }
    } else if (zoomPos >= 0 && !IsShdocvwVersionAtLeast(5, 5, 0, 0)) {
        SetItemState(hMenu, (UINT)zoomPos, MFS_GRAYED, TRUE);
    }
    if (opacityPos >= 0 && !IsLayeredWindowApiAvailable())
        SetItemState(hMenu, (UINT)opacityPos, MFS_GRAYED, TRUE);
    if (!Permits(spWindow, BWPROPF_ALL))
        ::DeleteMenu(hMenu, ID_ITEM_PROPERTY, MF_BYCOMMAND);

    // Filled for a single selection only. OnInitMenuPopup applies these states again when the menu
    // opens, since the general update there would otherwise overwrite them.
    m_contextStates.clear();
    const std::vector<int> selected = SelectedRows();
    if (selected.size() == 1) {
        const bool fOpen = IsOpenAndVisible(spWindow);
        m_contextStates.push_back({ ID_ITEM_SHOW, fOpen ? MFS_GRAYED : MFS_ENABLED });
        m_contextStates.push_back({ ID_ITEM_HIDE, fOpen ? MFS_ENABLED : MFS_GRAYED });
        for (const auto& state : m_contextStates)
            SetItemState(hMenu, state.first, state.second);
        if (fOpen) {
            // The control's live character-set menu, fetched on the window's own thread: the
            // handle is good here, where a VARIANT holding it would not cross the apartments.
            const HWND hwnd = WindowHandleOf(spWindow);
            HMENU hCharset = hwnd != NULL ? (HMENU)::SendMessageW(hwnd, WM_BW_GETCHARSETMENU, 0, 0) : NULL;
            if (hCharset != NULL && ::IsMenu(hCharset)) {
                MENUITEMINFOW mii = { sizeof mii };
                mii.fMask = MIIM_SUBMENU;
                mii.hSubMenu = hCharset;
                // Once attached, the submenu is destroyed together with the menu. If attaching
                // fails nothing owns it, so it is destroyed here.
                if (!::SetMenuItemInfoW(hMenu, 2292, FALSE, &mii))
                    ::DestroyMenu(hCharset);
            }
        } else {
            SetItemState(hMenu, 2292, MFS_GRAYED);
            SetItemState(hMenu, 6042, MFS_GRAYED);
            SetItemState(hMenu, ID_BW_OPENINBROWSER, MFS_GRAYED);
        }
        VARIANT_BOOL fTop = VARIANT_FALSE;
        if (SUCCEEDED(spWindow->get_Option(BWOPT_WNDTOPMOST, &fTop)) && fTop == VARIANT_TRUE)
            SetItemState(hMenu, ID_BW_TOPMOST, MFS_CHECKED);
    } else {
        // With several rows selected, or none, there is no single window whose character sets
        // could be shown.
        SetItemState(hMenu, 2292, MFS_GRAYED);
    }

    // The position is unpacked with sign, so points on a monitor left of or above the main one,
    // which have negative coordinates, come out right.
    const DWORD pos = ::GetMessagePos();
    m_hContextMenu = hMenu;
    ::TrackPopupMenu(hMenu, TPM_LEFTALIGN | TPM_TOPALIGN, GET_X_LPARAM(pos), GET_Y_LPARAM(pos), 0, m_hWnd, NULL);
    // Cleared before the menu is destroyed, so that a later pop-up whose handle has the same value
    // is not mistaken for it.
    m_hContextMenu = NULL;
    m_contextStates.clear();
    ::DestroyMenu(hMenuRes);
    // Asked here only for its effect on the hold, which must know the outcome before it goes out
    // of scope.
    IsStillServing(hold);
    return 0;
}

LRESULT CItemMngrFrame::OnToggleShowImage(WORD, WORD, HWND, BOOL&)
{
    SetShowImage(!GetShowImage());
    return 0;
}

LRESULT CItemMngrFrame::OnAddCommand(WORD, WORD, HWND, BOOL&)
{
    // The plugin is held across the dialog, since the dialog's message loop can let the frame lose
    // its plugin or its window.
    CPluginHold hold(m_spPivlet);
    if (!hold.IsHeld())
        return 0;
    // At the limit the URL is not asked for: the box says why nothing can be added.
    VARIANT_BOOL fCan = VARIANT_FALSE;
    if (FAILED(m_spPivlet->get_CanAppendBrowserWindow(&fCan)) || fCan != VARIANT_TRUE) {
        ShowLimitBox();
        IsStillServing(hold);
        return 0;
    }
    CBWAddDlg dlg;
    const INT_PTR result = dlg.DoModal(::GetActiveWindow());
    // IsStillServing stands first in the condition so that it runs even when the dialog was
    // cancelled; the hold needs its answer either way.
    if (!IsStillServing(hold) || result != IDOK || dlg.m_strURL.IsEmpty())
        return 0;
    RECT rcClip = { 0, 0, 200, 200 };
    POINT pt = { 32, 32 };
    // The dialog's minutes are passed on multiplied by 60, so 5 becomes 300. The clip rectangle
    // and the position are fixed starting values.
    m_spPivlet->AppendBrowserWindow(CComBSTR(dlg.m_strURL), dlg.m_minutes * 60, &rcClip, &pt, 1024);
    return 0;
}

LRESULT CItemMngrFrame::OnDeleteItems(WORD, WORD, HWND, BOOL&)
{
    if (!m_spPivlet || !m_list.IsWindow())
        return 0;
    // Each box and each window's end may let a stop in: the plugin is held and looked at again.
    CPluginHold hold(m_spPivlet);
    const CString strCaption = LoadText(IDS_DELETE_CAPTION);
    const CString strFormat = LoadText(IDS_DELETE_TEXT);
    int i = 0;
    // The row count is asked again on each turn, because rows vanish during the loop. After a
    // deletion i stays where it is, as the next row has moved into its place.
    while (i < (int)m_list.SendMessage(LVM_GETITEMCOUNT, 0, 0)) {
        if (!(m_list.SendMessage(LVM_GETITEMSTATE, (WPARAM)i, LVIS_SELECTED) & LVIS_SELECTED)) {
            ++i;
            continue;
        }
        CComPtr<IBrowserWnd> spWindow = WindowAt(i);
        if (!spWindow) {
            ++i;
            continue;
        }
        CComBSTR name;
        spWindow->get_Name(&name);
        CString strText;
        strText.Format(strFormat, name.m_str != NULL ? (LPCWSTR)name.m_str : L"");
        ::MessageBeep(MB_ICONQUESTION);
        const int answer = ::MessageBoxW(m_hWnd, strText, strCaption, MB_YESNO | MB_ICONQUESTION);
        if (!IsStillServing(hold))
            return 0;
        // The rows may have changed while the box was up: the window is looked for again.
        const int row = RowOf(spWindow);
        if (answer != IDYES || row < 0) {
            // After a No the walk goes on behind the window's present row. If the window vanished
            // while the box was up, i stays, since another row may have taken that place.
            i = row < 0 ? i : row + 1;
            continue;
        }
        i = row;
        // Only an open window has to be ended first; a closed one goes straight to the deletion of
        // its data.
        if (WindowHandleOf(spWindow) != NULL)
            spWindow->Destroy();
        if (!IsStillServing(hold))
            return 0;
        spWindow->DeleteData();
        // The id is read before the reference is released, because the plugin deletes by id. The
        // history view lets go of the window as well before the plugin is told.
        GUID id = GUID_NULL;
        spWindow->get_BrowserID(&id);
        spWindow.Release();
        m_history.SetBrowserWindow(NULL);
        m_spPivlet->DeleteBrowserWindow(&id);
        // The row is removed here by hand. The count is tested again because the row may no longer
        // exist after the plugin's call.
        if (i < (int)m_list.SendMessage(LVM_GETITEMCOUNT, 0, 0))
            m_list.SendMessage(LVM_DELETEITEM, (WPARAM)i, 0);
    }
    // The count fell: Add and Load follow the limit.
    UpdateUIState();
    return 0;
}

LRESULT CItemMngrFrame::OnShowCommand(WORD, WORD, HWND, BOOL&)
{
    ShowSelected(TRUE);
    return 0;
}

LRESULT CItemMngrFrame::OnHideCommand(WORD, WORD, HWND, BOOL&)
{
    ShowSelected(FALSE);
    return 0;
}

LRESULT CItemMngrFrame::OnPropertyCommand(WORD, WORD, HWND, BOOL&)
{
    CPluginHold hold(m_spPivlet);
    if (!hold.IsHeld())
        return 0;
    // The windows are taken first: the rows may change while a dialog is up.
    std::vector<CComPtr<IBrowserWnd>> windows;
    for (int row : SelectedRows()) {
        CComPtr<IBrowserWnd> spWindow = WindowAt(row);
        if (spWindow)
            windows.push_back(spWindow);
    }
    for (const CComPtr<IBrowserWnd>& spWindow : windows) {
        // The dialog runs its own message loop, so the check below comes after each window before
        // the next dialog opens.
        spWindow->ShowPropertyDlg();
        if (!IsStillServing(hold))
            return 0;
    }
    return 0;
}

LRESULT CItemMngrFrame::OnMoveUpCommand(WORD, WORD, HWND, BOOL&)
{
    MoveSelected(-1);
    return 0;
}

LRESULT CItemMngrFrame::OnMoveDownCommand(WORD, WORD, HWND, BOOL&)
{
    MoveSelected(1);
    return 0;
}

LRESULT CItemMngrFrame::OnSaveCommand(WORD, WORD, HWND, BOOL&)
{
    CPluginHold hold(m_spPivlet);
    if (!hold.IsHeld())
        return 0;
    const std::vector<WCHAR> filter = FilterList();
    const CString strTitle = LoadText(IDS_PVO_SAVETITLE);
    const CString strExt = LoadText(IDS_PVO_EXT);
    WCHAR szFile[1024] = L"";
    // The buffer supplies the suggested name and later receives the chosen path. The copy is cut
    // to the buffer's size and always ends with a zero.
    lstrcpynW(szFile, CString(L"Corvana.") + strExt, _countof(szFile));
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter.data();
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = _countof(szFile);
    ofn.lpstrTitle = strTitle;
    ofn.lpstrDefExt = strExt;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    const BOOL fChosen = ::GetSaveFileNameW(&ofn);
    // The check runs before the choice is looked at, so a cancelled dialog also reports to the
    // hold.
    if (!IsStillServing(hold) || !fChosen)
        return 0;
    CComObject<CBrowserWndCollection>* pCollection = NULL;
    if (FAILED(CComObject<CBrowserWndCollection>::CreateInstance(&pCollection)) || pCollection == NULL)
        return 0;
    // CreateInstance returns an object with no references. This pointer takes the first one, so
    // the returns below free the collection.
    CComPtr<IBrowserWndCollection> spCollection(pCollection);
    for (int row : SelectedRows()) {
        CComPtr<IBrowserWnd> spWindow = WindowAt(row);
        if (spWindow)
            spCollection->add(spWindow);
    }
    long length = 0;
    spCollection->get_length(&length);
    // With no usable window selected nothing is written, and a file already at the chosen path
    // stays as it was.
    if (length < 1)
        return 0;
    const HRESULT hr = m_spPivlet->WriteBrowserList(CComBSTR(szFile), spCollection);
    if (FAILED(hr))
        ShowListFailure(IDS_LIST_SAVE_FAILED, szFile, hr, hold);
    return 0;
}

LRESULT CItemMngrFrame::OnLoadCommand(WORD, WORD, HWND, BOOL&)
{
    CPluginHold hold(m_spPivlet);
    if (!hold.IsHeld())
        return 0;
    // At the limit no file is asked for: the box says why nothing can be loaded.
    VARIANT_BOOL fCan = VARIANT_FALSE;
    if (FAILED(m_spPivlet->get_CanAppendBrowserWindow(&fCan)) || fCan != VARIANT_TRUE) {
        ShowLimitBox();
        IsStillServing(hold);
        return 0;
    }
    const std::vector<WCHAR> filter = FilterList();
    const CString strTitle = LoadText(IDS_PVO_LOADTITLE);
    const CString strExt = LoadText(IDS_PVO_EXT);
    WCHAR szFile[1024] = L"";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter.data();
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = _countof(szFile);
    ofn.lpstrTitle = strTitle;
    ofn.lpstrDefExt = strExt;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    const BOOL fChosen = ::GetOpenFileNameW(&ofn);
    if (!IsStillServing(hold) || !fChosen)
        return 0;
    CComPtr<IBrowserWndCollection> spCollection;
    long inList = 0;
    HRESULT hr = ReadChosenList(szFile, &spCollection, &inList);
    long length = 0;
    // A read that succeeds but yields no collection, no length or no window is turned into an
    // error here, so it takes the same path to the message box as a failed read.
    if (SUCCEEDED(hr) && (!spCollection || FAILED(spCollection->get_length(&length)) || length < 1))
        hr = E_LIST_NO_WINDOWS;   // a chosen file that gives no window is a load that failed
    if (FAILED(hr)) {
        ShowListFailure(IDS_LIST_LOAD_FAILED, szFile, hr, hold);
        return 0;
    }
    // The plugin takes windows up to its limit: the list loads up to it, and the user is told how
    // many of its windows were left out. A window the plugin could not hold though there was room
    // (no memory) is told as such: the limit is named only when it was the reason.
    ULONG room = 0;
    // A failed question counts as no room, which leads to the limit box further down instead of
    // windows being added blindly.
    if (m_spPivlet->get_CanRegisteredNum(&room) != S_OK)
        room = 0;
    std::vector<CComPtr<IBrowserWnd>> windows;
    // No more windows are taken than the plugin has room for: with 10 in the list and room for 4,
    // four are taken and the total of 10 later gives 6 left out.
    for (long i = 0; i < length && (ULONG)windows.size() < room; ++i) {
        CComVariant item;
        // Both accepted types keep their pointer in the same place of the variant, so punkVal is
        // valid for either.
        if (FAILED(spCollection->item(CComVariant(i), &item)) || (item.vt != VT_DISPATCH && item.vt != VT_UNKNOWN))
            continue;
        CComQIPtr<IBrowserWnd> spWindow(item.punkVal);
        if (spWindow)
            windows.push_back(spWindow);
    }
    spCollection.Release();
    // The plugin's list keeps no more than its reader takes: only the first windows that keep it
    // within that size are loaded, and the user is told the size was the reason.
    const size_t fit = WindowsThatFit(windows);
    const bool fTooLarge = fit < windows.size();
    long added = 0;
    HRESULT hrAdd = S_OK;
    for (size_t i = 0; i < fit; ++i) {
        windows[i]->put_BrowserID(GUID_NULL);   // a new id when it joins
        // The first failure ends the loop, so added is the number of windows that joined, counted
        // from the start of the list.
        hrAdd = m_spPivlet->AppendBrowserWindow2(windows[i]);
        if (hrAdd != S_OK)
            break;
        ++added;
    }
    windows.clear();
    if (!IsStillServing(hold))
        return 0;
    // The windows in the list, those past what was read included.
    const long total = inList > length ? inList : length;
    // Three outcomes are told apart in this order: a failed append, a list cut for its size, and a
    // list cut by the window limit. Each ends the method, so the user sees one box at most.
    if (hrAdd != S_OK && (size_t)added < fit) {
        ShowNotLoaded(total - added, total, szFile, hrAdd, hold);
        return 0;
    }
    if (fTooLarge) {
        CString strText;
        strText.Format(LoadText(IDS_LIST_LEFT_OUT_SIZE), total - added, total, szFile,
                       (ULONG)(kMaxBrowserListBytes / (1024 * 1024)));
        ::MessageBoxW(m_hWnd, strText, LoadText(IDS_PIVLET), MB_OK | MB_ICONINFORMATION);
        IsStillServing(hold);
        return 0;
    }
    if (added == 0) {
        // No room at all: the plugin's own box says so.
        ShowLimitBox();
        return 0;
    }
    if (added < total) {
        CString strText;
        strText.Format(LoadText(IDS_LIST_LEFT_OUT), total - added, total, szFile, kBrowserWindowLimit);
        ::MessageBoxW(m_hWnd, strText, LoadText(IDS_PIVLET), MB_OK | MB_ICONINFORMATION);
        IsStillServing(hold);
    }
    return 0;
}

size_t CItemMngrFrame::WindowsThatFit(const std::vector<CComPtr<IBrowserWnd>>& windows)
{
    // Only the answer that the list is too large starts the search. After any other answer all
    // windows are tried, and the append itself reports what goes wrong.
    if (windows.empty() || CheckListWithAdded(windows, windows.size()) != E_LIST_TOO_LARGE)
        return windows.size();
    // The list grows with every window added: the most that fit are found by halving.
    size_t low = 0, high = windows.size() - 1;
    while (low < high) {
        // Rounding up keeps the loop moving when low and high are neighbours. With 5 windows of
        // which 3 fit: 2 fits, 3 fits, 4 does not, and low and high meet at 3.
        const size_t middle = (low + high + 1) / 2;
        if (CheckListWithAdded(windows, middle) == S_OK)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

void CItemMngrFrame::ShowNotLoaded(long notLoaded, long total, LPCWSTR pszPath, HRESULT hr, CPluginHold& hold)
{
    CString strText;
    strText.Format(LoadText(IDS_LIST_PARTLY_LOADED), notLoaded, total, pszPath);
    AppendReason(strText, hr);
    ::MessageBoxW(m_hWnd, strText, LoadText(IDS_PIVLET), MB_OK | MB_ICONWARNING);
    // The box ran a message loop, so the hold gets a fresh answer before it ends in the caller.
    IsStillServing(hold);
}

HRESULT CItemMngrFrame::ReadChosenList(LPCWSTR pszPath, IBrowserWndCollection** ppCollection, long* pInList)
{
    *pInList = 0;
    const HRESULT hr = m_spPivlet->ReadBrowserList(CComBSTR(pszPath), ppCollection);
    // The count is read only from a collection that was really delivered; otherwise it stays 0.
    // The collection's reference belongs to the caller.
    if (SUCCEEDED(hr) && *ppCollection != NULL)
        (*ppCollection)->get_length(pInList);
    return hr;
}

void CItemMngrFrame::ShowLimitBox()
{
    ::MessageBoxW(m_hWnd, LoadText(IDS_LIMIT_TEXT), LoadText(IDS_LIMIT_CAPTION), MB_ICONINFORMATION | MB_TOPMOST);
}

bool CItemMngrFrame::IsStillServing(CPluginHold& hold)
{
    // The frame must still have the very plugin that is held, compared by COM identity, and still
    // have its window. A plugin replaced while a dialog was up therefore counts as no longer
    // serving.
    const bool fServing = hold.IsHeld() && m_spPivlet && m_spPivlet.IsEqualObject(hold.Get()) && m_hWnd != NULL &&
                          ::IsWindow(m_hWnd);
    // The hold is told on each call, so callers also use this method when they do not need the
    // result, just before their hold ends.
    hold.SetServing(fServing);
    return fServing;
}

void CItemMngrFrame::ShowListFailure(UINT idText, LPCWSTR pszPath, HRESULT hr, CPluginHold& hold)
{
    CString strText;
    // The text takes the path as its only argument, so the strings used with this method need
    // exactly one place for it.
    strText.Format(LoadText(idText), pszPath);
    AppendReason(strText, hr);
    ::MessageBoxW(m_hWnd, strText, LoadText(IDS_PIVLET), MB_OK | MB_ICONWARNING);
    IsStillServing(hold);
}

void CItemMngrFrame::AppendReason(CString& strText, HRESULT hr)
{
    // The list's own reasons have texts of their own; any other is the system's.
    const CString strReason = ListFailureReason(hr);
    // Without a known reason the text stays as it is, with no empty line at its end.
    if (!strReason.IsEmpty()) {
        strText += L"\r\n";
        strText += strReason;
    }
}

LRESULT CItemMngrFrame::OnDropCommand(WORD, WORD, HWND, BOOL&)
{
    // The dropped text only serves as a sign that something arrived. It is emptied afterwards, so
    // a further command without a new drop does nothing.
    if (!m_strDropped.IsEmpty()) {
        // The frame is a child of the shell's window: that window is the one brought forward.
        const HWND hRoot = ::GetAncestor(m_hWnd, GA_ROOT);
        ::SetForegroundWindow(hRoot != NULL ? hRoot : m_hWnd);
        m_strDropped.Empty();
    }
    return 0;
}

LRESULT CItemMngrFrame::OnMenuCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // Commands from menus only (notification code 0, no control).
    if (HIWORD(wParam) != 0 || lParam != 0) {
        bHandled = FALSE;
        return 0;
    }
    OnItemCommand(LOWORD(wParam), lParam);
    return 0;
}

void CItemMngrFrame::OnItemCommand(UINT nId, LPARAM lParam)
{
    for (int row : SelectedRows()) {
        CComPtr<IBrowserWnd> spWindow = WindowAt(row);
        if (!spWindow)
            continue;
        // An open window gets the command itself and acts as if its own menu had been used. For a
        // closed one the setting is changed directly, and commands without a branch below do
        // nothing.
        if (IsOpenAndVisible(spWindow)) {
            const HWND hwnd = WindowHandleOf(spWindow);
            if (hwnd != NULL)
                ::SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(nId, 0), lParam);
            continue;
        }
        if (nId >= ID_BW_ZOOM_FIRST && nId <= ID_BW_ZOOM_LAST) {
            // The zoom value is the distance from the first id, so the id 75 above it sets 75.
            spWindow->put_Zoom((short)(nId - ID_BW_ZOOM_FIRST));
        } else if (nId >= ID_BW_OPACITY_FIRST && nId <= ID_BW_OPACITY_LAST) {
            // The distance from the first id is a percentage, scaled to 255: 50 gives 50 * 255 /
            // 100 = 127, and 100 gives 255.
            spWindow->put_LayeredWindowAlpha((BYTE)((nId - ID_BW_OPACITY_FIRST) * 255 / 100));
        } else if (nId == ID_BW_TOPMOST) {
            VARIANT_BOOL fTop = VARIANT_FALSE;
            spWindow->get_Option(BWOPT_WNDTOPMOST, &fTop);
            spWindow->put_Option(BWOPT_WNDTOPMOST, fTop == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE);
        } else if (nId == ID_BW_ZOOMOUT || nId == ID_BW_ZOOMIN) {
            // Starting at 100 gives the step a sensible base if the read fails: zooming in then
            // sets 110.
            short zoom = 100;
            spWindow->get_Zoom(&zoom);
            spWindow->put_Zoom((short)(zoom + (nId == ID_BW_ZOOMIN ? 10 : -10)));
        }
    }
}

// ---- the plugin's events

HRESULT CItemMngrFrame::OnShowEvent(IDispatch* pWindow)
{
    // The list made with the content shows the collection as it is then.
    if (m_content.IsPending())
        return S_OK;
    const int row = RowOf(pWindow);
    CComQIPtr<IBrowserWnd> spWindow(pWindow);
    // The row may be missing if the plugin no longer lists the window, and a window not open at
    // this moment is left alone.
    if (row >= 0 && IsOpenAndVisible(spWindow))
        UpdateListItem(row);
    return S_OK;
}

HRESULT CItemMngrFrame::OnCloseEvent(IDispatch* pWindow)
{
    // The list made with the content shows the collection as it is then.
    if (m_content.IsPending())
        return S_OK;
    const int row = RowOf(pWindow);
    if (row >= 0)
        UpdateListItem(row);
    return S_OK;
}

HRESULT CItemMngrFrame::OnDocumentCompleteEvent(IDispatch* pWindow)
{
    // Pending content does not end this method early, unlike the other events: only the row part
    // is skipped, and the reload notice is still sent.
    const int row = RowOf(pWindow);
    CComQIPtr<IBrowserWnd> spWindow(pWindow);
    if (row >= 0 && !m_content.IsPending() && IsOpenAndVisible(spWindow) && m_list.IsWindow()) {
        UpdateThumbnail(row);
        LVITEMW item = {};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        item.iImage = row;
        m_list.SendMessage(LVM_SETITEMW, 0, (LPARAM)&item);
        // The row keeps the same image number although the picture behind it changed, so the list
        // is told to draw it again.
        m_list.SendMessage(LVM_REDRAWITEMS, (WPARAM)row, (LPARAM)row);
    }
    if (IsWindow() && spWindow)
        SendMessage(WM_ITEMMNGR_CHECKREFRESH, 0, (LPARAM)spWindow.p);
    return S_OK;
}

HRESULT CItemMngrFrame::OnTitleChangeEvent(IDispatch* pWindow)
{
    // A changed title needs the same refresh as a shown window, since UpdateListItem sets the name
    // too.
    return OnShowEvent(pWindow);
}

HRESULT CItemMngrFrame::OnAppendBrowserWindowEvent(IDispatch* pWindow)
{
    // The list made with the content shows the collection as it is then.
    if (m_content.IsPending())
        return S_OK;
    CComQIPtr<IBrowserWnd> spWindow(pWindow);
    // A pointer without the needed interface arrives as null, which AddListItem ignores.
    AddListItem(spWindow);
    // The count grew: Add and Load follow the limit.
    UpdateUIState();
    return S_OK;
}

HRESULT CItemMngrFrame::OnClearBrowserWindowEvent()
{
    // The list made with the content shows the collection as it is then.
    if (m_content.IsPending())
        return S_OK;
    RebuildList();
    UpdateUIState();
    return S_OK;
}

// ---- IDropTarget

STDMETHODIMP CItemMngrFrame::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    *ppv = NULL;
    // Only the drop target and its base interface are answered here; other requests leave the
    // output null.
    if (InlineIsEqualUnknown(riid) || IsEqualIID(riid, IID_IDropTarget)) {
        *ppv = static_cast<IDropTarget*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP CItemMngrFrame::DragEnter(IDataObject* pDataObj, DWORD, POINTL, DWORD* pdwEffect)
{
    // The data object is held for the length of the drag and released by DragLeave, Drop or
    // OnDestroy, whichever comes first.
    m_spDragData = pDataObj;
    // A link is offered whatever the data or keys; whether there is usable text is found out only
    // in Drop.
    if (pdwEffect != NULL)
        *pdwEffect = DROPEFFECT_LINK;
    return S_OK;
}

STDMETHODIMP CItemMngrFrame::DragOver(DWORD, POINTL, DWORD* pdwEffect)
{
    if (pdwEffect != NULL)
        *pdwEffect = DROPEFFECT_LINK;
    return S_OK;
}

STDMETHODIMP CItemMngrFrame::DragLeave()
{
    m_spDragData.Release();
    return S_OK;
}

STDMETHODIMP CItemMngrFrame::Drop(IDataObject* pDataObj, DWORD, POINTL, DWORD* pdwEffect)
{
    m_spDragData.Release();
    // Nothing is done unless the source allows a link, which is the effect offered during the
    // drag.
    if (pdwEffect == NULL || !(*pdwEffect & DROPEFFECT_LINK) || pDataObj == NULL)
        return S_OK;
    FORMATETC fmt = { CF_TEXT, NULL, DVASPECT_CONTENT, -1, TYMED_HGLOBAL };
    STGMEDIUM medium = {};
    if (FAILED(pDataObj->GetData(&fmt, &medium)))
        return S_OK;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != NULL) {
        const char* pText = static_cast<const char*>(::GlobalLock(medium.hGlobal));
        if (pText != NULL) {
            // The text ends at its zero or at the end of the block, whichever comes first.
            const size_t cb = ::GlobalSize(medium.hGlobal);
            size_t len = 0;
            // The block can be larger than the text and need not end with a zero, so the search is
            // bounded by its size.
            while (len < cb && pText[len] != '\0')
                ++len;
            // The first call only measures. As the length is given explicitly no ending zero is
            // counted, and ReleaseBuffer gets the exact number of characters.
            const int cch = len > 0 ? ::MultiByteToWideChar(CP_THREAD_ACP, 0, pText, (int)len, NULL, 0) : 0;
            CString strText;
            if (cch > 0) {
                ::MultiByteToWideChar(CP_THREAD_ACP, 0, pText, (int)len, strText.GetBuffer(cch), cch);
                strText.ReleaseBuffer(cch);
            }
            m_strDropped = strText;
            ::GlobalUnlock(medium.hGlobal);
        }
    }
    ::ReleaseStgMedium(&medium);
    // Posted so that the drop call returns to the source before OnDropCommand brings the window
    // forward.
    PostMessage(WM_COMMAND, MAKEWPARAM(kDropCommand, 0), 0);
    return S_OK;
}
