/*
 * Runs the shell's frame window: a tab control with one page per tab plugin, and the menu bar,
 * caption and commands around it. OnCreate gives the plugins their site and builds the tabs; the
 * first show, a click on a tab or ActivateTabOf then leads through ActivateTab to ActivateTabNow,
 * which places the pages and lets the chosen plugin show itself. Bar and caption changes made
 * inside a batch are held in the pending members until EndBarBatch applies them. Tabs borrow their
 * plugin pointers from m_spPlugins, so that collection must outlive their use. Closing only hides
 * the frame; OnDestroy does the teardown.
 */
#include "MainFrame.h"

#include "AboutDlg.h"
#include "CorvanaModule.h"
#include "Helpers.h"
#include "MenuMerge.h"
#include "OptionDlg.h"
#include "PluginMngrDlg.h"
#include "PluginObjects.h"

#include <atlstr.h>
#include <shlobj.h>
#include <vector>

namespace
{
    HINSTANCE ResourceInstance()
    {
        return ATL::_AtlBaseModule.GetResourceInstance();
    }

    HINSTANCE ModuleInstance()
    {
        return ATL::_AtlBaseModule.GetModuleInstance();
    }

    // An icon's own pictures added to the list as they are: ImageList_AddIcon draws the icon into the
    // list, which costs some systems milliseconds an icon at every start. Only an icon of the list's
    // size with a colour picture goes in so; any other (one to scale, or a monochrome icon with both
    // pictures in its mask) is drawn into the list as before.
    int AddIconToList(HIMAGELIST hList, HICON hIcon)
    {
        ICONINFO info = {};
        if (!::GetIconInfo(hIcon, &info))
            return ImageList_AddIcon(hList, hIcon);
        int cx = 0, cy = 0;
        BITMAP colour = {}, mask = {};
        // For a list of 16 by 16, a 32 by 32 icon fails the size test and takes the drawing path,
        // which scales it.
        const bool asIs = info.hbmColor && info.hbmMask && ImageList_GetIconSize(hList, &cx, &cy) &&
                          ::GetObjectW(info.hbmColor, sizeof colour, &colour) && colour.bmWidth == cx &&
                          colour.bmHeight == cy && ::GetObjectW(info.hbmMask, sizeof mask, &mask) &&
                          mask.bmWidth == cx && mask.bmHeight == cy;
        const int index = asIs ? ImageList_Add(hList, info.hbmColor, info.hbmMask) : ImageList_AddIcon(hList, hIcon);
        // GetIconInfo creates both bitmaps for its caller. The list holds its own copy by now, so
        // they are deleted whichever path was taken.
        if (info.hbmColor)
            ::DeleteObject(info.hbmColor);
        if (info.hbmMask)
            ::DeleteObject(info.hbmMask);
        return index;
    }
}

CMainFrame::CMainFrame(EngineApi* pEngine) :
    m_site(this),
    m_spEngine(pEngine),
    m_hWndTab(nullptr),
    m_hImageList(nullptr),
    m_hWndFocus(nullptr),
    m_nShowCmd(SW_SHOWNORMAL),
    m_hOleMenu(nullptr),
    m_hHelpMenu(nullptr),
    m_bPluginHelpHighlighted(FALSE),
    m_bOleInitialized(false),
    m_bFilterAdded(false),
    m_nBarBatch(0),
    m_bActivating(false),
    m_bTabPending(false),
    m_nPendingTab(-1),
    m_hPendingBar(nullptr),
    m_bPendingOwnBar(false),
    m_bTitlePending(false),
    m_bOleMenuPending(false),
    m_hPendingOleMenu(nullptr),
    m_hPendingActiveObject(nullptr),
    m_hTemplateInstance(nullptr),
    m_hTemplateFrame(nullptr),
    m_hTemplateMerged(nullptr)
{
}

CMainFrame::~CMainFrame()
{
    if (m_hOleMenu)
        ::OleDestroyMenuDescriptor(m_hOleMenu);
    ForgetTemplates();
}

std::wstring CMainFrame::LoadResString(UINT id)
{
    return LoadResourceText(id);
}

// Each call loads a new menu that the caller owns, from the language library first and from the
// program when the library lacks it.
HMENU CMainFrame::LoadResMenu(UINT id)
{
    HMENU hmenu = ::LoadMenuW(ResourceInstance(), MAKEINTRESOURCEW(id));
    if (!hmenu)
        hmenu = ::LoadMenuW(ModuleInstance(), MAKEINTRESOURCEW(id));
    return hmenu;
}

// The returned menu stays the frame's property: callers may read it but must not destroy it or put
// it on a window. It is valid until the next ForgetTemplates. Every id other than IDR_MAINFRAME
// shares the second slot, so one such id is all this can serve.
HMENU CMainFrame::TemplateMenu(UINT id)
{
    // Kept per resource module: a language change brings other menus.
    if (m_hTemplateInstance != ResourceInstance())
    {
        ForgetTemplates();
        m_hTemplateInstance = ResourceInstance();
    }
    HMENU& hmenu = id == IDR_MAINFRAME ? m_hTemplateFrame : m_hTemplateMerged;
    if (!hmenu)
        hmenu = LoadResMenu(id);
    return hmenu;
}

void CMainFrame::ForgetTemplates()
{
    if (m_hTemplateFrame)
        ::DestroyMenu(m_hTemplateFrame);
    if (m_hTemplateMerged)
        ::DestroyMenu(m_hTemplateMerged);
    m_hTemplateFrame = nullptr;
    m_hTemplateMerged = nullptr;
    // Clearing the instance as well makes the next TemplateMenu start afresh, even if a newly
    // loaded library happens to get the same module handle.
    m_hTemplateInstance = nullptr;
}

// ---- menu bar and caption, set once per batch -------------------------------

void CMainFrame::PutBar(HMENU hmenuBar)
{
    // Takes over hmenuBar. Outside a batch it goes on the window at once and the bar it replaces
    // is destroyed; inside one it only waits in m_hPendingBar.
    HMENU hmenuShown = ::IsWindow(m_hWnd) ? ::GetMenu(m_hWnd) : nullptr;
    if (InBarBatch())
    {
        // A bar that was pending and is now superseded never reached the window, so nothing else
        // would free it. It is spared when it is the new bar itself or the one on display.
        if (m_hPendingBar && m_hPendingBar != hmenuBar && m_hPendingBar != hmenuShown)
            ::DestroyMenu(m_hPendingBar);
        m_hPendingBar = hmenuBar;
        m_bPendingOwnBar = false;
        return;
    }
    // SetMenu redraws the frame's bar itself.
    ::SetMenu(m_hWnd, hmenuBar);
    // Setting the same bar again must not destroy the bar in use.
    if (hmenuShown && hmenuShown != hmenuBar)
        ::DestroyMenu(hmenuShown);
}

// Inside a batch only the wish is noted and a waiting bar dropped; the menu is loaded when the
// batch ends. A later PutBar in the same batch cancels the wish, so the last call wins.
void CMainFrame::PutOwnBar()
{
    if (InBarBatch())
    {
        HMENU hmenuShown = ::IsWindow(m_hWnd) ? ::GetMenu(m_hWnd) : nullptr;
        if (m_hPendingBar && m_hPendingBar != hmenuShown)
            ::DestroyMenu(m_hPendingBar);
        m_hPendingBar = nullptr;
        m_bPendingOwnBar = true;
        return;
    }
    if (::IsWindow(m_hWnd))
        PutBar(LoadResMenu(IDR_MAINFRAME));
}

// In a batch the result is true because the text was merely stored; the later SetWindowText result
// is not reported.
bool CMainFrame::PutTitle(const std::wstring& caption)
{
    if (InBarBatch())
    {
        m_strPendingTitle = caption;
        m_bTitlePending = true;
        return true;
    }
    // The same caption again would only redraw the title bar.
    std::wstring current;
    const int len = ::GetWindowTextLengthW(m_hWnd);
    // The text is fetched only when the lengths agree, since a different length already proves a
    // different caption. The buffer gets one more character for the terminator and is then cut to
    // the count actually copied.
    if (len == static_cast<int>(caption.size()))
    {
        current.resize(static_cast<size_t>(len) + 1);
        current.resize(static_cast<size_t>(::GetWindowTextW(m_hWnd, &current[0], len + 1)));
        if (current == caption)
            return true;
    }
    return ::SetWindowTextW(m_hWnd, caption.c_str()) != FALSE;
}

// True only while a caption waits in a batch. On false the caption on the window is the current
// one and the caller has to read it there.
bool CMainFrame::ReadTitle(std::wstring& caption) const
{
    if (!InBarBatch() || !m_bTitlePending)
        return false;
    caption = m_strPendingTitle;
    return true;
}

void CMainFrame::EndBarBatch()
{
    // Only the outermost end applies anything: with two batches open the count goes from 2 to 1
    // and returns, then from 1 to 0 and continues. A surplus call finds 0 and does nothing.
    if (m_nBarBatch <= 0 || --m_nBarBatch > 0)
        return;
    // The pending state is moved into locals and cleared before it is applied, so a batch begun
    // during the calls below starts empty instead of finding the same bar or caption again.
    HMENU hmenuPending = m_hPendingBar;
    const bool bOwnBar = m_bPendingOwnBar;
    m_hPendingBar = nullptr;
    m_bPendingOwnBar = false;
    const bool bTitle = m_bTitlePending;
    m_bTitlePending = false;
    const bool bOleMenu = m_bOleMenuPending;
    m_bOleMenuPending = false;
    // With the window gone, the waiting bar belongs to nobody else and is destroyed here.
    if (!::IsWindow(m_hWnd))
    {
        if (hmenuPending)
            ::DestroyMenu(hmenuPending);
        return;
    }
    if (bOwnBar)
        PutBar(LoadResMenu(IDR_MAINFRAME));
    else if (hmenuPending && hmenuPending != ::GetMenu(m_hWnd))
        PutBar(hmenuPending);
    if (bTitle)
        PutTitle(m_strPendingTitle);
    // The descriptor is installed last, when the final bar is already on the window.
    if (bOleMenu)
        ::OleSetMenuDescriptor(m_hPendingOleMenu, m_hWnd, m_hPendingActiveObject,
                               static_cast<IOleInPlaceFrame*>(&m_site), nullptr);
}

WTL::CMessageLoop* CMainFrame::ThreadMessageLoop()
{
    return _Module.GetMessageLoop();
}

int CMainFrame::GetTabCount() const
{
    return m_hWndTab ? TabCtrl_GetItemCount(m_hWndTab) : 0;
}

// Returns a borrowed pointer without a reference, good only while m_spPlugins holds the object. A
// negative index, such as -1 for no selection, or one past the last tab gives null.
ICorvanaTabFrame* CMainFrame::GetTabPlugin(int index) const
{
    if (!m_hWndTab || index < 0)
        return nullptr;
    TCITEMW item = {};
    item.mask = TCIF_PARAM;
    if (!TabCtrl_GetItem(m_hWndTab, index, &item))
        return nullptr;
    return reinterpret_cast<ICorvanaTabFrame*>(item.lParam);
}

// A result of -1 is also what the tab control takes as "no image", so callers can store it in
// iImage directly.
int CMainFrame::AddTabImage(HICON hIcon)
{
    if (!m_hImageList || !hIcon)
        return -1;
    return AddIconToList(m_hImageList, hIcon);
}

// ---- creation and destruction ----------------------------------------------

LRESULT CMainFrame::OnCreate(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const CREATESTRUCTW* pcs = reinterpret_cast<const CREATESTRUCTW*>(lParam);

    m_site.SetTitle(nullptr, nullptr);

    m_bOleInitialized = SUCCEEDED(::OleInitialize(nullptr));
    // Menu 202 of the current resource module replaces the class menu the window came with.
    HMENU hmenuClass = ::GetMenu(m_hWnd);
    ::SetMenu(m_hWnd, LoadResMenu(IDR_MAINFRAME));
    // SetMenu does not destroy the menu it replaces, so that is done here, unless the class menu
    // is still the one in place.
    if (hmenuClass && hmenuClass != ::GetMenu(m_hWnd))
        ::DestroyMenu(hmenuClass);

    m_spPlugins.Release();
    ATL::CComPtr<PluginManager> spManager;
    if (m_spEngine && SUCCEEDED(m_spEngine->GetPluginManager(&spManager)) && spManager)
        spManager->GetPlugins(1, -1, &m_spPlugins);

    // These are the frame's outer dimensions from the create structure. They serve as a first size
    // for the control and the pages; UpdateLayout below fits the control to the client area.
    RECT rcCreate = { 0, 0, pcs->cx, pcs->cy };
    m_hWndTab = ::CreateWindowExW(0, WC_TABCONTROLW, L"",
                                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                  0, 0, rcCreate.right, rcCreate.bottom, m_hWnd,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_TABCTRL)),
                                  ModuleInstance(), nullptr);
    if (m_hWndTab)
    {
        ::SendMessageW(m_hWndTab, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        m_hImageList = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
        HICON hIcon = static_cast<HICON>(::LoadImageW(ResourceInstance(), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                                      16, 16, LR_DEFAULTCOLOR));
        if (!hIcon)
            hIcon = static_cast<HICON>(::LoadImageW(ModuleInstance(), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                                    16, 16, LR_DEFAULTCOLOR));
        if (hIcon)
        {
            AddIconToList(m_hImageList, hIcon);
            ::DestroyIcon(hIcon);
        }
        TabCtrl_SetImageList(m_hWndTab, m_hImageList);
    }

    RECT rcPage = rcCreate;
    if (m_hWndTab)
        TabCtrl_AdjustRect(m_hWndTab, FALSE, &rcPage);

    ATL::CComPtr<PluginManager> spBoot;
    if (m_spEngine)
        m_spEngine->GetPluginManager(&spBoot);
    for (const ATL::CComPtr<IUnknown>& spObject : PluginObjects(m_spPlugins))
    {
        ATL::CComPtr<ICorvanaTabFrame> spTab;
        if (FAILED(spObject->QueryInterface(IID_ICorvanaTabFrame, reinterpret_cast<void**>(&spTab))) || !spTab)
            continue;
        // The site is set before CreateTabWindow, so that a plugin can already reach the frame
        // while it builds its window.
        ATL::CComPtr<IObjectWithSite> spWithSite;
        if (SUCCEEDED(spObject->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&spWithSite))) &&
            spWithSite)
            spWithSite->SetSite(GetSiteUnknown());

        TabInfo info = {};
        if (FAILED(spTab->GetTabInfo(&info)) || !m_hWndTab)
            continue;
        // The tab control reads pszText up to its terminator, so one is forced in at the end of
        // whatever the plugin filled in.
        info.caption[255] = L'\0';

        TCITEMW item = {};
        item.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM;
        item.pszText = info.caption;
        item.iImage = AddTabImage(info.icon);
        // The collection keeps the object alive; the tab holds no reference.
        item.lParam = reinterpret_cast<LPARAM>(static_cast<ICorvanaTabFrame*>(spTab));
        TabCtrl_InsertItem(m_hWndTab, TabCtrl_GetItemCount(m_hWndTab), &item);

        const DWORD start = ::GetTickCount();
        spTab->CreateTabWindow(m_hWnd, &rcPage);
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32 milliseconds.
        const DWORD elapsed = ::GetTickCount() - start;

        ATL::CComPtr<ICorvanaPlugin> spPlugin;
        if (spBoot && SUCCEEDED(spObject->QueryInterface(IID_ICorvanaPlugin, reinterpret_cast<void**>(&spPlugin))) &&
            spPlugin)
        {
            // The time for the window is added to what is already recorded: 120 recorded and 35
            // measured are stored as 155.
            DWORD boot = 0;
            spBoot->get_BootTime(spPlugin, &boot);
            spBoot->put_BootTime(spPlugin, boot + elapsed);
        }
    }

    m_hWndClient = m_hWndTab;
    UpdateLayout();
    if (WTL::CMessageLoop* pLoop = ThreadMessageLoop())
    {
        // From here on the thread's message loop calls PreTranslateMessage on this object.
        // OnDestroy has to remove the filter again, and m_bFilterAdded tells it whether there is
        // one.
        pLoop->AddMessageFilter(this);
        m_bFilterAdded = true;
    }
    return 0;
}

LRESULT CMainFrame::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_bFilterAdded)
    {
        if (WTL::CMessageLoop* pLoop = ThreadMessageLoop())
            pLoop->RemoveMessageFilter(this);
        m_bFilterAdded = false;
    }

    // The shown plugin is closed before any window is destroyed, and the frame's reference to it
    // goes before the collection is released.
    if (m_spActiveTab)
    {
        m_spActiveTab->CloseDW(0);
        m_spActiveTab.Release();
    }

    for (const ATL::CComPtr<IUnknown>& spObject : PluginObjects(m_spPlugins))
    {
        ATL::CComPtr<ICorvanaTabFrame> spTab;
        if (FAILED(spObject->QueryInterface(IID_ICorvanaTabFrame, reinterpret_cast<void**>(&spTab))) || !spTab)
            continue;
        // Only a plugin that still has a window is told to destroy it. The site is taken away
        // afterwards, so it is still there during that call.
        HWND hwnd = nullptr;
        if (SUCCEEDED(spTab->GetWindow(&hwnd)) && hwnd)
            spTab->DestroyTabWindow();
        ATL::CComPtr<IObjectWithSite> spWithSite;
        if (SUCCEEDED(spObject->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&spWithSite))) &&
            spWithSite)
            spWithSite->SetSite(nullptr);
    }

    // The pointers stored in the tabs are dangling from here on if this was the last reference, so
    // no tab may be looked up between this and the destruction of the control.
    m_spPlugins.Release();
    if (m_hWndTab)
    {
        // A tab control does not destroy its image list. The list is detached first so that the
        // control never refers to a destroyed one.
        TabCtrl_SetImageList(m_hWndTab, nullptr);
        if (m_hImageList)
            ImageList_Destroy(m_hImageList);
        m_hImageList = nullptr;
        ::DestroyWindow(m_hWndTab);
        m_hWndTab = nullptr;
    }
    m_hWndClient = nullptr;
    m_hWndFocus = nullptr;

    m_site.SetMenu(nullptr, nullptr, nullptr);
    m_bPluginHelpHighlighted = FALSE;
    // Only a successful OleInitialize is balanced, and only after the plugins have been released
    // and the menu has been reset, as both may still need OLE.
    if (m_bOleInitialized)
    {
        ::OleUninitialize();
        m_bOleInitialized = false;
    }
    // Handled here: the frame's destruction does not end the thread's message
    // loop; the hidden main window does that.
    return 0;
}

// ---- layout -----------------------------------------------------------------

void CMainFrame::UpdateLayout(BOOL)
{
    if (!m_hWndTab)
        return;
    RECT rcClient;
    ::GetClientRect(m_hWnd, &rcClient);
    ::SetWindowPos(m_hWndTab, nullptr, rcClient.left - 2, rcClient.top, rcClient.right - rcClient.left + 4,
                   rcClient.bottom - rcClient.top + 2, SWP_NOZORDER | SWP_NOACTIVATE);

    WINDOWPLACEMENT wp = { sizeof(wp) };
    // SavePlacement later stores this value rather than the state at that moment.
    if (::GetWindowPlacement(m_hWnd, &wp))
        m_nShowCmd = wp.showCmd;

    if (m_hWndFocus && ::IsWindow(m_hWndFocus))
    {
        // The page is a child of the frame, but its top is computed in the control's coordinates.
        // The two agree because the control sits at the top of the client area, at y = 0.
        RECT rcDisplay;
        ::GetClientRect(m_hWndTab, &rcDisplay);
        TabCtrl_AdjustRect(m_hWndTab, FALSE, &rcDisplay);
        const int y = rcDisplay.top;
        ::SetWindowPos(m_hWndFocus, nullptr, 0, y, rcDisplay.right, rcClient.bottom - y,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

LRESULT CMainFrame::OnSize(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // No layout while minimized: the pages keep their size, and m_nShowCmd keeps the state from
    // before, so that a minimized state is not recorded from here.
    if (wParam == SIZE_MINIMIZED)
    {
        bHandled = FALSE;
        return 0;
    }
    UpdateLayout();
    return 0;
}

// The page area in the frame's client coordinates. The control's display area supplies the top and
// the right edge; the left and bottom are moved out to the client area's edges to cover the
// control's border. Empty without a tab control.
RECT CMainFrame::PageRect() const
{
    RECT rc = {};
    if (!m_hWndTab)
        return rc;
    ::GetWindowRect(m_hWndTab, &rc);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    TabCtrl_AdjustRect(m_hWndTab, FALSE, &rc);
    RECT rcClient;
    ::GetClientRect(m_hWnd, &rcClient);
    rc.left = 0;
    rc.bottom = rcClient.bottom;
    return rc;
}

// ---- tabs -------------------------------------------------------------------

void CMainFrame::ActivateTab(int index)
{
    // A plugin's show may serve messages (a page restoring its tabs), and a click on another tab
    // then asks for an activation inside this one. Run there, its placements, menu and focus would
    // be overwritten by the outer one's when that ends: the latest choice runs after it instead.
    if (m_bActivating)
    {
        m_bTabPending = true;
        m_nPendingTab = index;
        return;
    }
    m_bActivating = true;
    ActivateTabNow(index);
    // If tabs 2 and then 3 are chosen while 1 is being shown, m_nPendingTab ends as 3 and tab 2 is
    // skipped. m_bActivating stays set through the loop, so choices made during these rounds are
    // queued too. The loop stops if a served message destroyed the frame.
    while (m_bTabPending && IsWindow())
    {
        m_bTabPending = false;
        // A choice of the tab just shown changes nothing.
        if (m_nPendingTab == index)
            continue;
        index = m_nPendingTab;
        ActivateTabNow(index);
    }
    m_bTabPending = false;
    m_bActivating = false;
}

void CMainFrame::ActivateTabNow(int index)
{
    // The bar and the caption change twice below; the window shows only the last of each.
    BarBatch batch(this);
    RECT rcPage = PageRect();

    // Only the reference is dropped here. The old plugin gets its CloseDW in the loop below, where
    // its window is still found visible.
    m_spActiveTab.Release();
    m_site.SetTitle(nullptr, nullptr);

    // Without a plugin for the index, as for -1, the frame is left with no active tab.
    ICorvanaTabFrame* pTab = GetTabPlugin(index);
    if (!pTab)
        return;

    HWND hwndTab = nullptr;
    pTab->GetWindow(&hwndTab);
    // The window is normally there since OnCreate. A plugin that has none gets another chance to
    // create it now, under the wait cursor.
    if (!hwndTab)
    {
        HCURSOR hOld = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        pTab->CreateTabWindow(m_hWnd, &rcPage);
        pTab->GetWindow(&hwndTab);
        ::SetCursor(hOld);
    }

    // Set before the plugin is shown, so that IsActivePlugin already recognises it when it calls
    // back during ShowDW.
    m_spActiveTab = pTab;

    const std::vector<ATL::CComPtr<IUnknown>> objects = PluginObjects(m_spPlugins);
    HDWP hdwp = ::BeginDeferWindowPos(static_cast<int>(objects.size()));
    for (const ATL::CComPtr<IUnknown>& spObject : objects)
    {
        ATL::CComPtr<IDockingWindow> spDocking;
        if (FAILED(spObject->QueryInterface(IID_IDockingWindow, reinterpret_cast<void**>(&spDocking))) || !spDocking)
            continue;
        HWND hwnd = nullptr;
        if (FAILED(spDocking->GetWindow(&hwnd)) || !hwnd)
            continue;
        const bool isNew = hwnd == hwndTab;
        if (!isNew && ::IsWindowVisible(hwnd))
            spDocking->CloseDW(0);
        // The shown page goes above the tab control, whose own page area would cover it.
        const UINT flags = SWP_NOACTIVATE | (isNew ? SWP_SHOWWINDOW : (SWP_HIDEWINDOW | SWP_NOZORDER));
        // DeferWindowPos may return a different handle, which must be used from then on. Null
        // means the batch is lost; this window and those after it are then placed directly.
        if (hdwp)
            hdwp = ::DeferWindowPos(hdwp, hwnd, HWND_TOP, rcPage.left, rcPage.top, rcPage.right - rcPage.left,
                                    rcPage.bottom - rcPage.top, flags);
        if (!hdwp)
            ::SetWindowPos(hwnd, HWND_TOP, rcPage.left, rcPage.top, rcPage.right - rcPage.left,
                           rcPage.bottom - rcPage.top, flags);
    }

    // The old plugin's menu is removed before ShowDW. The other way round, a menu that the new
    // plugin installs while showing itself would be wiped out.
    m_site.SetMenu(nullptr, nullptr, nullptr);
    m_spActiveTab->ShowDW(TRUE);

    if (hdwp)
        ::EndDeferWindowPos(hdwp);
    // UpdateLayout resizes the window kept here whenever the frame changes size.
    m_hWndFocus = hwndTab;
    if (hwndTab)
        ::SetFocus(hwndTab);
}

// Two interface pointers of one object may differ, but COM guarantees the same IUnknown for each
// query, so the comparison is made on that.
bool CMainFrame::IsActivePlugin(IUnknown* pPlugin) const
{
    if (!pPlugin || !m_spActiveTab)
        return false;
    ATL::CComPtr<IUnknown> spA, spB;
    pPlugin->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spA));
    m_spActiveTab->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&spB));
    return spA && spA == spB;
}

void CMainFrame::ActivateTabOf(IDispatch* pDisp)
{
    const int count = GetTabCount();
    for (int i = 0; i < count; ++i)
    {
        ICorvanaTabFrame* pTab = GetTabPlugin(i);
        if (!pTab)
            continue;
        ATL::CComPtr<IDispatch> spDisp;
        pTab->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&spDisp));
        // Plain pointers are compared, so the caller must pass the IDispatch that the plugin
        // itself returns from QueryInterface.
        if (spDisp && spDisp == pDisp)
        {
            // Selecting a tab by message sends no TCN_SELCHANGE, so the page has to be activated
            // explicitly.
            TabCtrl_SetCurSel(m_hWndTab, i);
            ActivateTab(i);
            return;
        }
    }
}

LRESULT CMainFrame::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const NMHDR* pnm = reinterpret_cast<const NMHDR*>(lParam);
    if (pnm && pnm->idFrom == IDC_TABCTRL && pnm->code == static_cast<UINT>(TCN_SELCHANGE))
    {
        // TCN_SELCHANGE arrives after the selection has moved, so the control already reports the
        // new tab.
        const int sel = TabCtrl_GetCurSel(m_hWndTab);
        if (sel >= 0)
            ActivateTab(sel);
        return 0;
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CMainFrame::OnWindowPosChanged(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const WINDOWPOS* pwp = reinterpret_cast<const WINDOWPOS*>(lParam);
    // With an active tab this is skipped, so showing the frame again after a close keeps the page
    // the user left.
    if (pwp && (pwp->flags & SWP_SHOWWINDOW) && !m_spActiveTab && m_hWndTab)
    {
        DWORD index = 0;
        ATL::CRegKey key;
        if (key.Open(HKEY_CURRENT_USER, RegistryKey(), KEY_READ) == ERROR_SUCCESS)
        {
            if (key.QueryDWORDValue(L"TabIndex", index) != ERROR_SUCCESS)
                index = 0;
        }
        // An index out of range leaves the selection as it is (the tab control
        // would take -1 as "select none").
        if (index < static_cast<DWORD>(TabCtrl_GetItemCount(m_hWndTab)))
            TabCtrl_SetCurSel(m_hWndTab, static_cast<int>(index));
        // The frame is on the screen from now on: it is drawn (menu bar, tab strip and page area)
        // before the plugin's first show, which may take long (a page restoring its tabs), rather
        // than standing there unpainted until it ends.
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        ActivateTab(TabCtrl_GetCurSel(m_hWndTab));
    }
    // The default handling must still run: it is what turns this message into WM_SIZE, and OnSize
    // depends on that.
    bHandled = FALSE;
    return 0;
}

// ---- closing and hiding -----------------------------------------------------

void CMainFrame::SavePlacement()
{
    // rcNormalPosition is the restored rectangle even while the window is maximized, so the state
    // is stored separately from m_nShowCmd.
    WINDOWPLACEMENT wp = { sizeof(wp) };
    ::GetWindowPlacement(m_hWnd, &wp);
    ATL::CRegKey key;
    if (key.Create(HKEY_CURRENT_USER, RegistryKey()) != ERROR_SUCCESS)
        return;
    key.SetDWORDValue(L"WindowLeft", static_cast<DWORD>(wp.rcNormalPosition.left));
    key.SetDWORDValue(L"WindowTop", static_cast<DWORD>(wp.rcNormalPosition.top));
    key.SetDWORDValue(L"WindowRight", static_cast<DWORD>(wp.rcNormalPosition.right));
    key.SetDWORDValue(L"WindowBottom", static_cast<DWORD>(wp.rcNormalPosition.bottom));
    key.SetDWORDValue(L"WindowShowCmd", m_nShowCmd);
    // Without a selection the value is deleted rather than left stale; the next first show then
    // starts from index 0.
    const int sel = m_hWndTab ? TabCtrl_GetCurSel(m_hWndTab) : -1;
    if (sel >= 0)
        key.SetDWORDValue(L"TabIndex", static_cast<DWORD>(sel));
    else
        key.DeleteValue(L"TabIndex");
}

// The window is hidden, not destroyed, so the plugins and their pages live on. The placement is
// saved and the owner told while the frame is still visible.
LRESULT CMainFrame::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    SavePlacement();
    HWND hwndOwner = Owner();
    if (hwndOwner && ::IsWindow(hwndOwner))
        ::SendMessageW(hwndOwner, WM_APP_FRAMECLOSED, 0, 0);
    ShowWindow(SW_HIDE);
    return 0;
}

LRESULT CMainFrame::OnSysCommand(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // Windows uses the low four bits of the command internally, so they are masked off: 0xF022
    // still compares equal to SC_MINIMIZE, 0xF020.
    if ((wParam & 0xFFF0) == SC_MINIMIZE && m_spEngine)
    {
        ATL::CComPtr<EngineOptions> spOptions;
        VARIANT_BOOL toTray = VARIANT_FALSE;
        if (SUCCEEDED(m_spEngine->GetOptions(&spOptions)) && spOptions &&
            SUCCEEDED(spOptions->get_MinimizeToTray(&toTray)) && toTray == VARIANT_TRUE)
        {
            // The default handling of SC_CLOSE sends WM_CLOSE, so minimizing to the tray ends in
            // OnClose and hides the frame.
            PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        }
    }
    bHandled = FALSE;
    return 0;
}

// ---- commands ---------------------------------------------------------------

LRESULT CMainFrame::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // A command from a plugin help menu nested into the shell's Help menu goes to the plugin.
    if (m_bPluginHelpHighlighted && m_spActiveTab)
    {
        // This comes before the shell's own switch, because a plugin's command numbers may
        // coincide with the shell's. Without a plugin window the command falls through to the
        // switch.
        HWND hwndTab = nullptr;
        m_spActiveTab->GetWindow(&hwndTab);
        if (hwndTab)
        {
            ::SendMessageW(hwndTab, WM_COMMAND, wParam, reinterpret_cast<LPARAM>(hwndTab));
            return 0;
        }
    }

    switch (LOWORD(wParam))
    {
    case ID_TASKTRAY:
        PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case ID_VERSIONUP:
    case ID_VERSIONCHECK:
    case ID_SITE:
        // These commands are carried out by the owner window, which gets them unchanged.
        if (HWND hwndOwner = Owner())
            ::SendMessageW(hwndOwner, WM_COMMAND, wParam, lParam);
        return 0;
    case ID_EXIT:
        OnExit();
        return 0;
    case ID_ABOUT:
        OnAbout();
        return 0;
    case ID_OPTION:
        OnOption();
        return 0;
    case ID_PLUGINMANAGER:
        OnPluginManager();
        return 0;
    default:
        break;
    }
    bHandled = FALSE;
    return 0;
}

void CMainFrame::OnExit()
{
    // A frame hidden by OnClose has saved its placement already.
    if (IsWindowVisible())
        SavePlacement();
    // The hidden main window ends the program once the loops on the stack have returned.
    HWND hwndOwner = Owner();
    if (hwndOwner && ::IsWindow(hwndOwner))
        ::SendMessageW(hwndOwner, WM_COMMAND, ID_EXIT, 0);
}

void CMainFrame::OnAbout()
{
    CAboutDlg dlg(m_spEngine);
    dlg.DoModal(::GetActiveWindow());
}

void CMainFrame::OnPluginManager()
{
    CPluginMngrDlg dlg(m_spEngine);
    dlg.DoModal(m_hWnd);
}

void CMainFrame::OnOption()
{
    COptionDlg dlg(m_spEngine);
    if (dlg.DoModal(::GetActiveWindow()) != IDOK)
        return;
    // Called before the templates are dropped and the tab is shown again, so that both pick up
    // what the callback changed.
    if (OnOptionsApplied)
        OnOptionsApplied();
    // The language may have changed, and the menus with it.
    ForgetTemplates();
    // Activating the selected tab once more resets the caption and the menu and has the plugin
    // show itself anew.
    ActivateTab(m_hWndTab ? TabCtrl_GetCurSel(m_hWndTab) : -1);

    const int count = GetTabCount();
    for (int i = 0; i < count; ++i)
    {
        ICorvanaTabFrame* pTab = GetTabPlugin(i);
        if (!pTab)
            continue;
        TabInfo info = {};
        if (FAILED(pTab->GetTabInfo(&info)))
            continue;
        info.caption[255] = L'\0';
        // The tab's present image index is read first: an existing picture is replaced in its
        // slot, so the list does not grow with each OK, and a tab at -1 gets a new one.
        TCITEMW item = {};
        item.mask = TCIF_IMAGE;
        TabCtrl_GetItem(m_hWndTab, i, &item);
        if (info.icon && m_hImageList)
        {
            if (item.iImage >= 0)
                ImageList_ReplaceIcon(m_hImageList, item.iImage, info.icon);
            else
                item.iImage = AddTabImage(info.icon);
        }
        item.mask = TCIF_TEXT | TCIF_IMAGE;
        item.pszText = info.caption;
        TabCtrl_SetItem(m_hWndTab, i, &item);
    }
    ::InvalidateRect(m_hWndTab, nullptr, TRUE);
}

BOOL CMainFrame::PreTranslateMessage(MSG* pMsg)
{
    // The active plugin is asked first and so wins over the frame's accelerators for the same key.
    // Only S_OK means it used the message; S_FALSE lets the frame try.
    if (m_spActiveTab)
    {
        ATL::CComPtr<IOleInPlaceActiveObject> spActive;
        if (SUCCEEDED(m_spActiveTab->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&spActive))) &&
            spActive && spActive->TranslateAccelerator(pMsg) == S_OK)
            return TRUE;
    }
    if (m_hAccel && ::TranslateAcceleratorW(m_hWnd, m_hAccel, pMsg))
        return TRUE;
    return FALSE;
}

// ---- menus ------------------------------------------------------------------

void CMainFrame::MergePluginMenu(HMENU hmenuShared, HMENU hmenuPlugin, OLEMENUGROUPWIDTHS* widths,
                                 LPCWSTR pluginName)
{
    CMenuMerge::MergePluginMenu(hmenuShared, hmenuPlugin, widths, pluginName);
}

LRESULT CMainFrame::OnInitMenu(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    HMENU hmenuBar = reinterpret_cast<HMENU>(wParam);
    HMENU hmenuTemplate = TemplateMenu(IDR_MERGED_MENU);
    if (!hmenuBar || !hmenuTemplate)
        return 0;
    // The shell's own menu is recognised by its text: the bar's last item must match the last one
    // of the merged template.
    const int last = ::GetMenuItemCount(hmenuBar) - 1;
    const int templateLast = ::GetMenuItemCount(hmenuTemplate) - 1;
    bool present = false;
    if (last >= 0 && templateLast >= 0)
    {
        // While the plugin's help is highlighted, the first entries of the two last submenus are
        // compared instead of the titles.
        if (m_bPluginHelpHighlighted)
        {
            HMENU hmenuLast = ::GetSubMenu(hmenuBar, last);
            HMENU hmenuTemplateLast = ::GetSubMenu(hmenuTemplate, templateLast);
            present = hmenuLast && hmenuTemplateLast &&
                      CMenuMerge::ItemText(hmenuLast, 0) == CMenuMerge::ItemText(hmenuTemplateLast, 0);
        }
        else
        {
            present = CMenuMerge::ItemText(hmenuBar, last) == CMenuMerge::ItemText(hmenuTemplate, templateLast);
        }
    }
    if (present)
    {
        // A callback that is not set counts as "no" and leaves its item grayed. MF_BYCOMMAND finds
        // the items in the submenus too.
        const bool newer = IsNewerReleaseKnown && IsNewerReleaseKnown();
        const bool canCheck = CanCheckRelease && CanCheckRelease();
        ::EnableMenuItem(hmenuBar, ID_VERSIONUP, MF_BYCOMMAND | (newer ? MF_ENABLED : MF_GRAYED));
        ::EnableMenuItem(hmenuBar, ID_VERSIONCHECK, MF_BYCOMMAND | (canCheck ? MF_ENABLED : MF_GRAYED));
    }
    return 0;
}

LRESULT CMainFrame::OnMenuSelect(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    const UINT flags = HIWORD(wParam);
    // Flags of 0xFFFF with no menu handle announce that the menu has closed. The highlight flag is
    // then left as it was, because OnCommand needs it for the command chosen from that menu.
    const bool final = flags == 0xFFFF && lParam == 0;
    if (m_hHelpMenu && !final)
    {
        HMENU hmenuBar = GetMenu();
        HMENU hmenuTemplate = TemplateMenu(IDR_MERGED_MENU);
        if (hmenuBar && hmenuTemplate)
        {
            const int last = ::GetMenuItemCount(hmenuBar) - 1;
            const int templateLast = ::GetMenuItemCount(hmenuTemplate) - 1;
            if (last >= 0 && templateLast >= 0 &&
                CMenuMerge::ItemText(hmenuBar, last) == CMenuMerge::ItemText(hmenuTemplate, templateLast))
            {
                // The entry at position 1 of m_hHelpMenu decides where messages go: while it is
                // highlighted they are passed to the plugin. A state of -1 means there is no such
                // entry.
                const UINT state = ::GetMenuState(m_hHelpMenu, 1, MF_BYPOSITION);
                m_bPluginHelpHighlighted = state != static_cast<UINT>(-1) && (state & MF_HILITE) != 0;
            }
        }
    }
    ForwardToPluginHelp(uMsg, wParam, lParam);
    bHandled = FALSE;
    return 0;
}

// Passes a menu message on to the active plugin's window, with its parameters unchanged, while the
// plugin's help is highlighted; otherwise does nothing.
void CMainFrame::ForwardToPluginHelp(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (m_bPluginHelpHighlighted && m_spActiveTab)
    {
        HWND hwndTab = nullptr;
        m_spActiveTab->GetWindow(&hwndTab);
        if (hwndTab)
            ::SendMessageW(hwndTab, uMsg, wParam, lParam);
    }
}

LRESULT CMainFrame::OnInitMenuPopup(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // Sent before the popup appears, so the plugin can still update its items. Default handling
    // follows in either case.
    ForwardToPluginHelp(uMsg, wParam, lParam);
    bHandled = FALSE;
    return 0;
}
