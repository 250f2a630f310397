/*
 * Answers the plugins' calls on their site and turns them into changes of the frame's caption,
 * menu bar, visibility and selected tab. It holds no window state of its own: caption, bars and
 * menu descriptors live in the frame, which notes changes while a bar batch is open and applies
 * them when it ends. A plugin's menu passes from SetPluginMenu through InsertMenus and the frame's
 * merge into SetMenu, which replaces both bar and descriptor. The in-place site callbacks are
 * refused with E_NOTIMPL, so a plugin manages its own window placement.
 */
#include "MainFrameSite.h"

#include "MainFrame.h"
#include "MenuMerge.h"

#include <atlbase.h>

CMainFrameSite::CMainFrameSite(CMainFrame* pFrame) : m_pFrame(pFrame), m_cRef(1)
{
}

// ---- IUnknown -------------------------------------------------------------

STDMETHODIMP CMainFrameSite::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered with the same ICorvanaMainFrame pointer that GetUnknown hands out,
    // since COM compares identity by that pointer. IOleWindow and IOleInPlaceUIWindow are not
    // answered by their own IIDs, only through the interfaces derived from them.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICorvanaMainFrame))
        *ppv = static_cast<ICorvanaMainFrame*>(this);
    else if (IsEqualIID(riid, IID_IOleClientSite))
        *ppv = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceSite))
        *ppv = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceFrame))
        *ppv = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(riid, IID_IOleCommandTarget))
        *ppv = static_cast<IOleCommandTarget*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CMainFrameSite::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CMainFrameSite::Release()
{
    // The object lives inside the frame; references held by plugins never end it.
    return static_cast<ULONG>(InterlockedDecrement(&m_cRef));
}

// ---- ICorvanaMainFrame ----------------------------------------------------

STDMETHODIMP CMainFrameSite::GetTitle(BSTR* title)
{
    if (!title)
        return E_POINTER;
    *title = nullptr;
    HWND hwnd = m_pFrame->m_hWnd;
    if (!::IsWindow(hwnd))
        return E_FAIL;
    std::wstring pending;
    // During a batch the window still has its old caption, so a noted one takes precedence: a
    // plugin that sets its title and reads it back gets the new text.
    if (m_pFrame->ReadTitle(pending))
    {
        *title = ::SysAllocStringLen(pending.c_str(), static_cast<UINT>(pending.size()));
        return *title ? S_OK : E_FAIL;
    }
    const int len = ::GetWindowTextLengthW(hwnd);
    // SysAllocStringLen adds room for the terminator: a caption of 7 characters gives a buffer of
    // 8, which is the len + 1 passed to GetWindowTextW.
    BSTR text = ::SysAllocStringLen(nullptr, static_cast<UINT>(len));
    if (!text)
        return E_FAIL;
    // An empty caption is a valid result. The read is skipped for it, because GetWindowTextW
    // returns 0 both for empty text and for failure.
    text[0] = L'\0';
    if (len > 0 && ::GetWindowTextW(hwnd, text, len + 1) == 0)
    {
        ::SysFreeString(text);
        return E_FAIL;
    }
    *title = text;
    return S_OK;
}

STDMETHODIMP CMainFrameSite::SetTitle(IUnknown* plugin, BSTR title)
{
    HWND hwnd = m_pFrame->m_hWnd;
    if (!::IsWindow(hwnd))
        return E_FAIL;
    // A plugin in a background tab may not change the caption. A null plugin skips this test.
    if (plugin && !m_pFrame->IsActivePlugin(plugin))
        return E_FAIL;
    std::wstring caption;
    if (title && title[0])
    {
        std::wstring format = m_pFrame->LoadResString(IDS_TITLE_FORMAT);
        LPWSTR formatted = nullptr;
        // The title goes in as an insert, not as part of the format, so percent signs in it are
        // copied literally. With FORMAT_MESSAGE_ARGUMENT_ARRAY the arguments are a plain DWORD_PTR
        // array, hence the cast to va_list.
        DWORD_PTR args[1] = { reinterpret_cast<DWORD_PTR>(title) };
        if (!format.empty() &&
            ::FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             format.c_str(), 0, 0, reinterpret_cast<LPWSTR>(&formatted), 0,
                             reinterpret_cast<va_list*>(args)))
        {
            caption = formatted;
            ::LocalFree(formatted);
        }
        else
        {
            return E_FAIL;
        }
    }
    else
    {
        // A null or empty title brings back the plain caption without the format.
        caption = m_pFrame->LoadResString(IDS_TITLE);
    }
    return m_pFrame->PutTitle(caption) ? S_OK : E_FAIL;
}

STDMETHODIMP CMainFrameSite::SetPluginMenu(IUnknown* plugin, HMENU menu)
{
    if (!plugin || !menu)
        return E_INVALIDARG;
    if (!::IsWindow(m_pFrame->m_hWnd))
        return E_FAIL;
    if (!::IsMenu(menu))
        return E_HANDLE;
    // The bar changes twice below (the frame's own, then the merge); the window shows the last.
    CMainFrame::BarBatch batch(m_pFrame);

    // The caller promises its ICorvanaPlugin pointer here.
    PluginInfo info = {};
    static_cast<ICorvanaPlugin*>(plugin)->GetPluginInfo(&info);
    // Ends a name that fills the whole buffer, since the merge takes it as a NUL-terminated
    // string.
    info.name[255] = L'\0';

    ATL::CComPtr<IOleWindow> spWindow;
    if (FAILED(plugin->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&spWindow))) || !spWindow)
        return E_NOINTERFACE;
    // OLE sends the menu messages of the plugin's groups to this window, so a plugin without one
    // cannot have a merged menu.
    HWND hwndPlugin = nullptr;
    spWindow->GetWindow(&hwndPlugin);
    if (!hwndPlugin)
        return E_FAIL;

    OLEMENUGROUPWIDTHS widths = {};
    HMENU hmenuShared = ::CreateMenu();
    if (!hmenuShared)
        return E_FAIL;
    // Puts in the frame's own groups and their counts first. Up to and including a failure here,
    // the caller still owns its menu.
    HRESULT hr = InsertMenus(hmenuShared, &widths);
    if (FAILED(hr))
    {
        ::DestroyMenu(hmenuShared);
        return hr;
    }

    // From here on the plugin's menu is ours.
    m_pFrame->MergePluginMenu(hmenuShared, menu, &widths, info.name);
    ::DestroyMenu(menu);

    // The descriptor takes the six counts in turn, frame and plugin alternating: counts 1, 2, 0,
    // 0, 1, 0 would give item 0 to the frame, items 1 and 2 to the plugin and item 3 to the frame.
    // The counts must therefore match the finished bar exactly.
    HOLEMENU hOleMenu = ::OleCreateMenuDescriptor(hmenuShared, &widths);
    if (!hOleMenu)
    {
        ::DestroyMenu(hmenuShared);
        return E_FAIL;
    }
    // Detaches and destroys the previous merge's descriptor at once, even inside the batch.
    SetMenu(nullptr, nullptr, nullptr);
    hr = SetMenu(hmenuShared, hOleMenu, hwndPlugin);
    // Recorded only after SetMenu, which clears the field on its way out. The next SetMenu finds
    // it here and destroys it.
    m_pFrame->m_hOleMenu = hOleMenu;
    return hr;
}

STDMETHODIMP CMainFrameSite::ShowMainWindow(VARIANT_BOOL show)
{
    // Only VARIANT_TRUE (-1) shows the frame; other values ask it to hide. Hiding is posted as
    // SC_CLOSE, so it takes the same way as the user's close and happens after this call has
    // returned.
    HWND hwnd = m_pFrame->m_hWnd;
    if (::IsWindow(hwnd))
    {
        const BOOL visible = ::IsWindowVisible(hwnd);
        if (show == VARIANT_TRUE)
        {
            if (!visible)
                ::ShowWindow(hwnd, SW_SHOW);
        }
        else if (visible)
        {
            ::PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
    }
    return S_OK;
}

// ---- IOleClientSite ---------------------------------------------------------

STDMETHODIMP CMainFrameSite::SaveObject() { return E_NOTIMPL; }
// These stubs leave their out parameters untouched, so a caller has to check the result before
// reading them.
STDMETHODIMP CMainFrameSite::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::GetContainer(IOleContainer**) { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::ShowObject() { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::OnShowWindow(BOOL) { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// ---- IOleWindow, IOleInPlaceSite, IOleInPlaceUIWindow -----------------------

STDMETHODIMP CMainFrameSite::GetWindow(HWND*) { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::CanInPlaceActivate() { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::OnInPlaceActivate() { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::OnUIActivate() { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::GetWindowContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, LPRECT, LPRECT,
                                              LPOLEINPLACEFRAMEINFO)
{
    return E_NOTIMPL;
}
STDMETHODIMP CMainFrameSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::OnInPlaceDeactivate() { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::DiscardUndoState() { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::DeactivateAndUndo() { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::OnPosRectChange(LPCRECT) { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::GetBorder(LPRECT) { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::RequestBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::SetBorderSpace(LPCBORDERWIDTHS) { return E_NOTIMPL; }
STDMETHODIMP CMainFrameSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return E_NOTIMPL; }

// ---- IOleInPlaceFrame -------------------------------------------------------

STDMETHODIMP CMainFrameSite::InsertMenus(HMENU hmenuShared, LPOLEMENUGROUPWIDTHS lpMenuWidths)
{
    // The template belongs to the frame and is only copied from. The counts written to
    // lpMenuWidths are those the descriptor is later made from.
    return CMenuMerge::InsertMenus(hmenuShared, m_pFrame->TemplateMenu(IDR_MERGED_MENU), lpMenuWidths);
}

// A non-null holemenu installs a merged bar, a null one returns to the frame's own. A descriptor
// passed in by a direct caller is not recorded here, so destroying it stays with that caller.
STDMETHODIMP CMainFrameSite::SetMenu(HMENU hmenuShared, HOLEMENU holemenu, HWND hwndActiveObject)
{
    HWND hwnd = m_pFrame->m_hWnd;
    // The highlight belongs to the help sub-menu being forgotten; kept, it would send every later
    // command of the frame to whichever plugin is active then.
    m_pFrame->m_hHelpMenu = nullptr;
    m_pFrame->m_bPluginHelpHighlighted = FALSE;
    if (holemenu)
    {
        // The Help menu is settled before the bar is shown, so that it is drawn once.
        m_pFrame->m_hHelpMenu = CMenuMerge::PrepareHelpMenu(hmenuShared, m_pFrame->TemplateMenu(IDR_MAINFRAME));
        m_pFrame->PutBar(hmenuShared);
    }
    else
    {
        m_pFrame->PutOwnBar();
    }

    HRESULT hr = S_OK;
    if (holemenu && m_pFrame->InBarBatch() && ::IsWindow(hwnd))
    {
        // Attached with the bar when the batch ends.
        m_pFrame->m_bOleMenuPending = true;
        // S_OK then means only that the descriptor was noted; a failure to attach it later does
        // not show in this result.
        m_pFrame->m_hPendingOleMenu = holemenu;
        m_pFrame->m_hPendingActiveObject = hwndActiveObject;
    }
    else
    {
        // Cancels a descriptor noted earlier in the batch, so that the batch's end cannot attach
        // one that has been given up. Passing null to OleSetMenuDescriptor removes OLE's hook,
        // which has to happen before the old descriptor is destroyed below.
        m_pFrame->m_bOleMenuPending = false;
        hr = ::OleSetMenuDescriptor(holemenu, hwnd, hwndActiveObject, static_cast<IOleInPlaceFrame*>(this), nullptr);
    }

    // The previous merge's descriptor goes, and is forgotten so it is never destroyed twice.
    if (m_pFrame->m_hOleMenu && m_pFrame->m_hOleMenu != holemenu)
        ::OleDestroyMenuDescriptor(m_pFrame->m_hOleMenu);
    m_pFrame->m_hOleMenu = nullptr;
    return hr;
}

STDMETHODIMP CMainFrameSite::RemoveMenus(HMENU hmenuShared)
{
    return CMenuMerge::RemoveMenus(hmenuShared);
}

STDMETHODIMP CMainFrameSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP CMainFrameSite::EnableModeless(BOOL) { return S_OK; }
// S_FALSE tells the plugin that the frame did not use the key.
STDMETHODIMP CMainFrameSite::TranslateAccelerator(LPMSG, WORD) { return S_FALSE; }

// ---- IOleCommandTarget ------------------------------------------------------

STDMETHODIMP CMainFrameSite::QueryStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT*)
{
    if (!pguidCmdGroup)
        return E_POINTER;
    if (!IsEqualGUID(*pguidCmdGroup, CGID_CorvanaTabFrame))
        return OLECMDERR_E_UNKNOWNGROUP;
    // Command 1 is the only one known; the others get 0, meaning not supported. A null array is
    // accepted and still yields S_OK.
    for (ULONG i = 0; prgCmds && i < cCmds; ++i)
        prgCmds[i].cmdf = prgCmds[i].cmdID == 1 ? (OLECMDF_SUPPORTED | OLECMDF_ENABLED) : 0;
    return S_OK;
}

STDMETHODIMP CMainFrameSite::Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
                                  VARIANT*)
{
    if (!pguidCmdGroup)
        return E_POINTER;
    if (!IsEqualGUID(*pguidCmdGroup, CGID_CorvanaTabFrame))
        return OLECMDERR_E_UNKNOWNGROUP;
    if (nCmdID != 1)
        return OLECMDERR_E_NOTSUPPORTED;
    if (nCmdexecopt == OLECMDEXECOPT_SHOWHELP)
        return OLECMDERR_E_NOHELP;
    // The variant must hold the tab object's IDispatch directly. Other arguments are ignored, and
    // S_OK does not tell whether a tab matched.
    if (pvaIn && pvaIn->vt == VT_DISPATCH && pvaIn->pdispVal)
        m_pFrame->ActivateTabOf(pvaIn->pdispVal);
    return S_OK;
}
