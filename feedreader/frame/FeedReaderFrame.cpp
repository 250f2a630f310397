/*
 * Implements the feed reader as a COM plugin that a host program loads, shows in a tab and shuts
 * down. Initialize comes first: it finds the data folder, loads the settings, builds the
 * subscription tree as a hidden window and starts a once-a-minute timer; Uninitialize takes these
 * down again. The tab window has its own, shorter life through CreateTabWindow, ShowDW and
 * DestroyTabWindow, so most methods check that a window exists before they use it. Services come
 * from two sides, the engine pointer kept by Initialize and the site reached through
 * QuerySiteInterface, and either may be absent. Updates are started by posting a message to the
 * tree, which keeps the timer's thread away from the tree itself.
 */
#include "FeedReaderFrame.h"

#include <gdiplus.h>
#include <mmsystem.h>
#include <shlwapi.h>
#include <time.h>

#include "DunsmereModule.h"
#include "FileVersion.h"
#include "KeptFile.h"

namespace {

// The floating browser and the tab browser, as the engine's plugin manager knows them.
const wchar_t kFloatingBrowserClsid[] = L"{0D851A9C-65E5-4D28-BDDF-F771D63C849C}";
const wchar_t kTabBrowserClsid[] = L"{D3FA4D1C-BA3E-4144-BFC6-ABA33072BDA9}";
// {980FBD79-B252-4B61-A739-36DBA1E5518F}
const IID kIID_IPivlet = { 0x980fbd79, 0xb252, 0x4b61, { 0xa7, 0x39, 0x36, 0xdb, 0xa1, 0xe5, 0x51, 0x8f } };
const wchar_t kProductSite[] = L"http://www.tolmarch.example/corvana/";
const wchar_t kPluginCaption[] = L"RSS Reader";

} // namespace

CFeedReaderFrame::CFeedReaderFrame()
    : m_bAdvised(false)
    , m_nTimerId(0)
    , m_gdiplusToken(0)
    , m_hAccel(NULL)
    , m_hStatusImages(NULL)
    , m_treeFrame(this)
    , m_hFrameMenu(NULL)
{
}

HRESULT CFeedReaderFrame::FinalConstruct()
{
    Gdiplus::GdiplusStartupInput input;
    // A failed start leaves the token at 0, which FinalRelease takes as nothing to shut down. The
    // object is still created, since S_OK is returned either way.
    if (Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, NULL) != Gdiplus::Ok)
        m_gdiplusToken = 0;
    return S_OK;
}

void CFeedReaderFrame::FinalRelease()
{
    if (m_gdiplusToken != 0)
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
}

// Asks the host's site for one of its interfaces. The output is cleared first, so a caller sees
// NULL on failure, and on success it owns a reference. Without a site the answer is E_FAIL, which
// callers treat as a service that is not there.
HRESULT CFeedReaderFrame::QuerySiteInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    *ppv = NULL;
    if (!m_spUnkSite)
        return E_FAIL;
    return m_spUnkSite->QueryInterface(riid, ppv);
}

HRESULT CFeedReaderFrame::Reserved()
{
    return E_UNEXPECTED;
}

// The language library is loaded first because the windows fetch their texts anew right after.
// Each window is asked only if it exists, which lets Initialize call this before it has created
// the tree.
HRESULT CFeedReaderFrame::OnLocaleChanged(LCID lcid)
{
    LoadLanguageResourceDll(lcid);
    if (m_tree.IsWindow())
        m_tree.UpdateRootNames();
    if (m_infoWindow.IsWindow())
        m_infoWindow.UpdateTexts();
    if (m_rightPane.IsWindow())
        m_rightPane.UpdateListColumnTexts();
    return S_OK;
}

// ---- IOleWindow, IDockingWindow, ICorvanaTabFrame ----

STDMETHODIMP CFeedReaderFrame::GetWindow(HWND* phwnd)
{
    if (phwnd == NULL)
        return E_POINTER;
    *phwnd = m_hWnd;
    return S_OK;
}

STDMETHODIMP CFeedReaderFrame::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CFeedReaderFrame::ShowDW(BOOL fShow)
{
    CComPtr<ICorvanaMainFrame> spMainFrame;
    // A site that is not the main frame is no error: there is no menu to set and the call still
    // succeeds.
    if (FAILED(QuerySiteInterface(IID_ICorvanaMainFrame, (void**)&spMainFrame)) || !spMainFrame)
        return S_OK;
    // The tab comes on the screen: its panes are there before it does.
    if (fShow && IsWindow())
        CompleteContent();
    if (fShow) {
        const HMENU hMenu = ::LoadMenuW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDR_FRAMEMENU));
        if (hMenu != NULL)
            spMainFrame->SetPluginMenu(static_cast<ICorvanaPlugin*>(this), hMenu);
        // Posted, not sent, so the title is refreshed from the message loop after this call has
        // returned to the host.
        if (IsWindow())
            PostMessage(WM_APP_REFRESHTITLE);
    }
    return S_OK;
}

STDMETHODIMP CFeedReaderFrame::CloseDW(DWORD)
{
    // Closing only goes through the hide path, which leaves the window alone. DestroyTabWindow is
    // what destroys it.
    return ShowDW(FALSE);
}

STDMETHODIMP CFeedReaderFrame::ResizeBorderDW(LPCRECT, IUnknown*, BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CFeedReaderFrame::CreateTabWindow(HWND parent, const RECT* rect)
{
    RECT rc = { 0, 0, 0, 0 };
    if (rect != NULL)
        rc = *rect;
    CComPtr<ICorvanaMainFrame> spMainFrame;
    // Whether the host is the main frame is settled before Create, so the answer is in place for
    // handlers that run during creation. The window is created without WS_VISIBLE and so starts
    // hidden.
    m_content.SetForShellFrame(SUCCEEDED(QuerySiteInterface(IID_ICorvanaMainFrame, (void**)&spMainFrame)) &&
                               spMainFrame != NULL);
    Create(parent, rc, NULL, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
    if (!IsWindow())
        return E_FAIL;
    return S_OK;
}

STDMETHODIMP CFeedReaderFrame::DestroyTabWindow()
{
    // Destroying a tab that has no window counts as success, so a repeated call does no harm.
    if (!IsWindow())
        return S_OK;
    return DestroyWindow() ? S_OK : E_FAIL;
}

STDMETHODIMP CFeedReaderFrame::GetTabInfo(TabInfo* info)
{
    if (info == NULL)
        return E_POINTER;
    // The limit of 256 characters includes the terminating null, so the caption field must hold at
    // least that many. The icon below comes from LoadIconW and is shared: nobody has to destroy
    // it.
    lstrcpynW(info->caption, kPluginCaption, 256);
    info->icon = ::LoadIconW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDI_FEEDREADER));
    return S_OK;
}

STDMETHODIMP CFeedReaderFrame::GetClassID(CLSID* pClassID)
{
    if (pClassID == NULL)
        return E_POINTER;
    *pClassID = CLSID_CFeedReaderFrame;
    return S_OK;
}

// ---- ICorvanaPlugin ----

STDMETHODIMP CFeedReaderFrame::GetPluginInfo(PluginInfo* info)
{
    if (info == NULL)
        return E_POINTER;
    info->structVersion = 1;
    lstrcpynW(info->name, kPluginCaption, 256);
    info->pluginVersion[0] = 0;
    info->pluginVersion[1] = 9;
    info->pluginVersion[2] = 1;
    info->pluginVersion[3] = 0;
    // Zeroed first, so any part of the version that is not read from the module shows as 0 and not
    // as leftover memory. The plugin version above is fixed in the code and independent of the
    // file's.
    memset(info->fileVersion, 0, sizeof info->fileVersion);
    ReadModuleFileVersion(_AtlBaseModule.GetModuleInstance(), info->fileVersion);
    return S_OK;
}

// Brings the plugin up in numbered steps whose order matters. Every failure return goes through
// FailInitialize, which undoes the timer and the tree; a new step that can fail must do the same.
// A missing engine is tolerated: the language falls back to 0 and no events are connected.
STDMETHODIMP CFeedReaderFrame::Initialize(IUnknown* engine, BSTR dataDirectory, BSTR)
{
    // 1. The engine, used as EngineApi.
    m_spEngine.Release();
    if (engine != NULL)
        engine->QueryInterface(IID_EngineApi, (void**)&m_spEngine);

    // 2. The user interface's language.
    LCID lcid = 0;
    if (!m_spEngine || FAILED(m_spEngine->GetLocale(&lcid)))
        lcid = 0;
    OnLocaleChanged(lcid);

    // 3. The data folder, created when missing (one level).
    if (dataDirectory == NULL || *dataDirectory == 0 || InitializeStepFails(3))
        return FailInitialize();
    m_strDataFolder = dataDirectory;
    if (!::PathIsDirectoryW(m_strDataFolder) && !::CreateDirectoryW(m_strDataFolder, NULL))
        return FailInitialize();

    // 4. The default subscriptions on the first start.
    WCHAR szPath[MAX_PATH];
    // PathCombineW gives NULL when the joined path does not fit in MAX_PATH. Initialisation then
    // goes on without setting the list path or writing a default list.
    if (::PathCombineW(szPath, m_strDataFolder, L"feedopml.xml") != NULL) {
        m_strFeedListPath = szPath;
        // A list that a save could not put in place comes back from its last complete copy; only
        // a list that is missing without one is a first start. A copy that another program holds
        // is no first start either: the tree, unable to read the list, leaves it for the session.
        if (!tolmarch::KeptFileExists(szPath))
            WriteDefaultFeedList(szPath);
    }

    // 5. The settings.
    if (InitializeStepFails(5) || !m_option.SetDataFolder(m_strDataFolder))
        return FailInitialize();
    m_option.Load();

    // 6. The site tree, hidden and without parent until the left pane takes it.
    m_tree.SetOption(&m_option);
    // The tree exists from here on, long before any tab window does, so updates and registrations
    // work while no tab is open.
    m_tree.Create(NULL, CWindow::rcDefault, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER, 0);
    if (!m_tree.IsWindow())
        return FailInitialize();

    // 7. The tree's partners, then its subscriptions.
    m_tree.SetFrame(&m_treeFrame);
    // The partners are set before LoadTree, so they are already in place while the subscriptions
    // are read.
    if (m_infoWindow.IsWindow())
        m_tree.SetInfoWindow(m_infoWindow);
    m_tree.LoadTree();
    m_tree.SetNoToolTips(m_option.GetNoTreeToolTip() != FALSE);
    // The tree writes its lists as it goes: only a tree that knows its folder and has read them
    // may be destroyed.
    if (InitializeStepFails(6))
        return FailInitialize();
    // The timer's thread works from these values alone, so they are filled in before the timer is
    // started in step 10.
    m_timerState.SetTreeWindow(m_tree);
    m_timerState.SetSpan(m_option.GetReloadSpan());

    // 8. Update everything at start-up when the settings say so.
    if (m_option.GetAutoReloadAtStartup())
        m_tree.PostMessage(WM_APP_UPDATEALL, 0, 0);

    // 9.
    SetLastUpdateTime(_time64(NULL));

    // 10. The update timer.
    m_nTimerId = ::timeSetEvent(60000, 0, UpdateTimerProc, (DWORD_PTR)this, TIME_PERIODIC);
    // timeSetEvent returns 0 on failure. Once it succeeds, the callback runs every 60000 ms, one
    // minute, on another thread with a pointer to this object, so leaving without killing the
    // timer would let it call into a released object.
    if (m_nTimerId == 0 || InitializeStepFails(10))
        return FailInitialize();

    // 11. The temporary folder.
    WCHAR szTemp[MAX_PATH];
    DWORD n = ::GetTempPathW(MAX_PATH, szTemp);
    // GetTempPathW returns 0 on failure and the needed size when the buffer is too small, so a
    // value of MAX_PATH or more means that szTemp holds no usable path.
    if (n == 0 || n >= MAX_PATH || InitializeStepFails(11))
        return FailInitialize();
    // Turns short 8.3 names into long ones. Source and destination may be the same buffer, and the
    // result is checked just as above.
    n = ::GetLongPathNameW(szTemp, szTemp, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return FailInitialize();
    m_strTempFolder = szTemp;
    m_strTempFolder += L"FeedReaderTemp";
    if (!::PathIsDirectoryW(m_strTempFolder) && !::CreateDirectoryW(m_strTempFolder, NULL))
        return FailInitialize();

    // 12. The engine's events.
    if (m_spEngine)
        m_bAdvised = SUCCEEDED(DispEventAdvise(m_spEngine));
    // A failed event connection does not fail the start: m_bAdvised stays false and Uninitialize
    // skips the disconnect. Because connecting is the last step, FailInitialize never has a
    // connection to undo.
    return S_OK;
}

HRESULT CFeedReaderFrame::FailInitialize()
{
    // The engine releases a plugin whose initialisation failed without uninitialising it: the
    // timer (which calls back with this object) and the tree must not outlive it.
    if (m_nTimerId != 0) {
        ::timeKillEvent(m_nTimerId);
        m_nTimerId = 0;
    }
    // The timer state forgets the window before it is destroyed, so it does not keep a handle to a
    // tree that is gone.
    m_timerState.SetTreeWindow(NULL);
    if (m_tree.IsWindow())
        m_tree.DestroyWindow();
    return E_FAIL;
}

bool CFeedReaderFrame::InitializeStepFails(int nStep)
{
    // Inert in a shipped program: only a test program exports the function that names a step (the
    // tests make each step that can fail fail in turn). Nothing from outside the process is read.
    typedef int(__cdecl * StepToFailFunction)();
    const HMODULE hProgram = ::GetModuleHandleW(NULL);
    const StepToFailFunction pfnStep =
        hProgram != NULL ? reinterpret_cast<StepToFailFunction>(::GetProcAddress(hProgram, "DunsmereInitializeStepToFail"))
                         : NULL;
    // Without the export the answer is false for every step. If the function returns 10, steps 3,
    // 5 and 6 pass and the start fails right after the timer was set, which leaves FailInitialize
    // a live timer and a tree to clean up.
    return pfnStep != NULL && pfnStep() == nStep;
}

STDMETHODIMP CFeedReaderFrame::Reserved(DWORD)
{
    return S_OK;
}

STDMETHODIMP CFeedReaderFrame::Uninitialize(VARIANT_BOOL)
{
    // Events are disconnected first, so none arrives while the rest is taken down. This needs the
    // engine pointer, which is why that is released last.
    if (m_bAdvised && m_spEngine)
        DispEventUnadvise(m_spEngine);
    m_bAdvised = false;
    // Updating is stopped before the temporary folder is deleted and the tree destroyed.
    if (m_tree.IsWindow())
        m_tree.StopUpdate();
    // The path stays empty until step 11 of Initialize, so nothing is deleted if that step was
    // never reached.
    if (!m_strTempFolder.IsEmpty())
        DeleteFolderTree(m_strTempFolder);
    if (m_nTimerId != 0) {
        ::timeKillEvent(m_nTimerId);
        m_nTimerId = 0;
    }
    m_timerState.SetTreeWindow(NULL);
    if (m_tree.IsWindow())
        m_tree.DestroyWindow();
    m_spEngine.Release();
    return S_OK;
}

void CALLBACK CFeedReaderFrame::UpdateTimerProc(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    // The multimedia timer's thread: only the values kept for it are read, never the tree.
    CFeedReaderFrame* pFrame = reinterpret_cast<CFeedReaderFrame*>(dwUser);
    if (pFrame == NULL)
        return;
    // Tick decides from the current time whether an update is due and names the window to tell, or
    // NULL for none. Posting hands the work to the tree's own thread without holding up the timer.
    // The 1 in wParam sets this request apart from those made at start-up and from the menu, which
    // pass 0.
    const HWND hTree = pFrame->m_timerState.Tick(_time64(NULL));
    if (hTree != NULL)
        ::PostMessageW(hTree, WM_APP_UPDATEALL, 1, 0);
}

// ---- IOleInPlaceActiveObject ----

STDMETHODIMP CFeedReaderFrame::TranslateAccelerator(LPMSG lpmsg)
{
    // The plugin's own shortcuts win; only a key they do not use is offered to the host's site.
    // S_FALSE at the end tells the caller to process the message normally.
    if (lpmsg != NULL && m_hAccel != NULL && IsWindow() && ::TranslateAcceleratorW(m_hWnd, m_hAccel, lpmsg))
        return S_OK;
    CComPtr<IOleControlSite> spControlSite;
    if (lpmsg != NULL && SUCCEEDED(QuerySiteInterface(IID_IOleControlSite, (void**)&spControlSite)) && spControlSite) {
        // Builds the modifier bits that IOleControlSite expects: Shift 1, Ctrl 2, Alt 4, so
        // Ctrl+Shift gives 3. GetKeyState is negative while a key is down.
        DWORD keys = 0;
        if (::GetKeyState(VK_SHIFT) < 0)
            keys |= 1;
        if (::GetKeyState(VK_CONTROL) < 0)
            keys |= 2;
        if (::GetKeyState(VK_MENU) < 0)
            keys |= 4;
        if (spControlSite->TranslateAccelerator(lpmsg, keys) == S_OK)
            return S_OK;
    }
    return S_FALSE;
}

STDMETHODIMP CFeedReaderFrame::OnFrameWindowActivate(BOOL)
{
    return S_OK;
}

STDMETHODIMP CFeedReaderFrame::OnDocWindowActivate(BOOL)
{
    return S_OK;
}

STDMETHODIMP CFeedReaderFrame::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CFeedReaderFrame::EnableModeless(BOOL)
{
    return S_OK;
}

// ---- IOleCommandTarget ----

STDMETHODIMP CFeedReaderFrame::QueryStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT*)
{
    if (pguidCmdGroup == NULL)
        return E_POINTER;
    if (!IsEqualGUID(*pguidCmdGroup, CGID_CorvanaPlugin))
        return OLECMDERR_E_UNKNOWNGROUP;
    // Commands other than the default one get 0, meaning not supported. A NULL array is skipped
    // and still answered with S_OK.
    for (ULONG i = 0; prgCmds != NULL && i < cCmds; ++i)
        prgCmds[i].cmdf = prgCmds[i].cmdID == CORVANA_CMD_DEFAULT ? (OLECMDF_SUPPORTED | OLECMDF_ENABLED) : 0;
    return S_OK;
}

STDMETHODIMP CFeedReaderFrame::Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
                                    VARIANT*)
{
    if (pguidCmdGroup == NULL)
        return E_POINTER;
    if (!IsEqualGUID(*pguidCmdGroup, CGID_CorvanaPlugin))
        return OLECMDERR_E_UNKNOWNGROUP;
    if (nCmdID != CORVANA_CMD_DEFAULT)
        return OLECMDERR_E_NOTSUPPORTED;
    if (nCmdexecopt == OLECMDEXECOPT_SHOWHELP)
        return OLECMDERR_E_NOHELP;
    // The one command takes its request as text in the form "register,address", so any other
    // argument type is turned down.
    if (pvaIn == NULL || pvaIn->vt != VT_BSTR)
        return OLECMDERR_E_CANCELED;

    const CString strText(pvaIn->bstrVal != NULL ? pvaIn->bstrVal : L"");
    // Only the first comma separates: "register,a,b" has it at index 8 and yields the address
    // "a,b". Text without a comma or with another word before it is ignored and still returns
    // S_OK.
    const int nComma = strText.Find(L',');
    if (nComma < 0 || strText.Left(nComma).CompareNoCase(L"register") != 0)
        return S_OK;
    CString strUrl = strText.Mid(nComma + 1);
    // Sent, not posted: the tree receives a pointer to the local strUrl, which is valid only until
    // this method returns.
    if (m_tree.IsWindow())
        m_tree.SendMessage(WM_APP_REGISTERFEED, 0, (LPARAM)&strUrl);
    SendActivateTab();
    return S_OK;
}

void CFeedReaderFrame::SendActivateTab()
{
    CComPtr<IOleCommandTarget> spTarget;
    if (FAILED(QuerySiteInterface(IID_IOleCommandTarget, (void**)&spTarget)) || !spTarget)
        return;
    CComVariant var;
    // The variant is made a valid empty IDispatch before QueryInterface fills it, so it can be
    // passed on even if that fails. Its destructor releases the reference. The object itself is
    // the argument, telling the frame which tab to activate.
    var.vt = VT_DISPATCH;
    var.pdispVal = NULL;
    QueryInterface(IID_IDispatch, (void**)&var.pdispVal);
    spTarget->Exec(&CGID_CorvanaTabFrame, CORVANA_CMD_DEFAULT, 0, &var, NULL);
}

// ---- ICorvanaPluginNotifyMenu ----

STDMETHODIMP CFeedReaderFrame::GetNotifyMenu(BSTR* title, HMENU* menu)
{
    if (title == NULL || menu == NULL)
        return E_POINTER;
    *title = ::SysAllocString(kPluginCaption);
    *menu = NULL;
    // The popup is detached from the loaded menu before that is destroyed, because DestroyMenu
    // also destroys submenus. The caller then owns the popup and the title string. If loading
    // fails, the menu stays NULL and the call still succeeds.
    const HMENU hLoaded = ::LoadMenuW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDR_TRAYMENU));
    if (hLoaded != NULL) {
        *menu = ::GetSubMenu(hLoaded, 0);
        ::RemoveMenu(hLoaded, 0, MF_BYPOSITION);
        ::DestroyMenu(hLoaded);
    }
    return S_OK;
}

STDMETHODIMP CFeedReaderFrame::InvokeNotifyCommand(UINT id)
{
    if (id == ID_UPDATE_ALL) {
        if (m_tree.IsWindow()) {
            // Posted, so the host gets control back before the update begins. The last update time
            // is then set to now, as at start-up.
            m_tree.PostMessage(WM_APP_UPDATEALL, 0, 0);
            SetLastUpdateTime(_time64(NULL));
        }
    } else if (id == ID_STOP_UPDATING) {
        if (m_tree.IsWindow())
            m_tree.StopUpdate();
    }
    return S_OK;
}

STDMETHODIMP CFeedReaderFrame::HandleNotifyMenuMsg(UINT message, WPARAM wParam, LPARAM, LRESULT*)
{
    // This message arrives just before the popup is shown, so the items match the present state:
    // while an update runs only stopping is enabled, otherwise only updating.
    if (message == WM_INITMENUPOPUP) {
        const HMENU hMenu = (HMENU)wParam;
        const bool bUpdating = IsUpdating() != FALSE;
        ::EnableMenuItem(hMenu, ID_UPDATE_ALL, MF_BYCOMMAND | (bUpdating ? MF_GRAYED : MF_ENABLED));
        ::EnableMenuItem(hMenu, ID_STOP_UPDATING, MF_BYCOMMAND | (bUpdating ? MF_ENABLED : MF_GRAYED));
    }
    return S_OK;
}

BOOL CFeedReaderFrame::IsUpdating() const
{
    // The tree's own question is not const: it looks at its workers.
    return m_tree.IsWindow() && const_cast<CFeedTreeBookmarkWindow&>(m_tree).IsUpdating();
}

// ---- IProvideClassInfo ----

STDMETHODIMP CFeedReaderFrame::GetClassInfo(ITypeInfo** ppTI)
{
    return CFeedReaderFrameDispatch::LoadTypeInfoOf(CLSID_CFeedReaderFrame, ppTI);
}

// ---- calls into the other plugins ----

BOOL CFeedReaderFrame::IsFloatingBrowserEnabled()
{
    CLSID clsid;
    // Any failure on the way, from a missing engine to an unknown plugin, is reported simply as
    // not enabled.
    if (FAILED(::CLSIDFromString(const_cast<LPOLESTR>(kFloatingBrowserClsid), &clsid)) || !m_spEngine)
        return FALSE;
    CComPtr<PluginManager> spManager;
    if (FAILED(m_spEngine->GetPluginManager(&spManager)) || !spManager)
        return FALSE;
    CComPtr<IUnknown> spPlugin;
    if (FAILED(spManager->GetPlugin(clsid, &spPlugin)) || !spPlugin)
        return FALSE;
    VARIANT_BOOL bEnabled = VARIANT_FALSE;
    return SUCCEEDED(spManager->IsPluginEnabled(spPlugin, &bEnabled)) && bEnabled == VARIANT_TRUE;
}

HRESULT CFeedReaderFrame::GetFloatingBrowser(IUnknown** ppPivlet)
{
    if (ppPivlet == NULL)
        return E_POINTER;
    *ppPivlet = NULL;
    // A plugin that is installed but disabled is refused here, so callers never receive it.
    if (!m_spEngine || !IsFloatingBrowserEnabled())
        return E_NOINTERFACE;
    CLSID clsid;
    HRESULT hr = ::CLSIDFromString(const_cast<LPOLESTR>(kFloatingBrowserClsid), &clsid);
    if (FAILED(hr))
        return hr;
    CComPtr<PluginManager> spManager;
    hr = m_spEngine->GetPluginManager(&spManager);
    // Success with a null pointer is turned into E_NOINTERFACE; passing it on unchanged would
    // report success with nothing in the output.
    if (FAILED(hr) || !spManager)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    CComPtr<IUnknown> spPlugin;
    hr = spManager->GetPlugin(clsid, &spPlugin);
    if (FAILED(hr) || !spPlugin)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    return spPlugin->QueryInterface(kIID_IPivlet, (void**)ppPivlet);
}

void CFeedReaderFrame::OnOpenProductSite()
{
    CLSID clsid;
    if (FAILED(::CLSIDFromString(const_cast<LPOLESTR>(kTabBrowserClsid), &clsid)) || !m_spEngine)
        return;
    CComPtr<PluginManager> spManager;
    if (FAILED(m_spEngine->GetPluginManager(&spManager)) || !spManager)
        return;
    CComPtr<IUnknown> spPlugin;
    if (FAILED(spManager->GetPlugin(clsid, &spPlugin)) || !spPlugin)
        return;
    VARIANT_BOOL bEnabled = VARIANT_FALSE;
    if (FAILED(spManager->IsPluginEnabled(spPlugin, &bEnabled)) || bEnabled != VARIANT_TRUE)
        return;
    CComQIPtr<IOleCommandTarget> spTarget(spPlugin);
    if (!spTarget)
        return;
    // The tab browser takes the same kind of text command as Exec above: a word, a comma and the
    // address.
    CString strCommand(L"open,");
    strCommand += kProductSite;
    CComVariant var(strCommand);
    spTarget->Exec(&CGID_CorvanaPlugin, CORVANA_CMD_DEFAULT, 0, &var, NULL);
}

void CFeedReaderFrame::ActivatePluginTab()
{
    CComPtr<ICorvanaMainFrame> spMainFrame;
    // The main window is brought up before the tab is activated in it. Activation is tried even
    // when no main frame was found.
    if (SUCCEEDED(QuerySiteInterface(IID_ICorvanaMainFrame, (void**)&spMainFrame)) && spMainFrame)
        spMainFrame->ShowMainWindow(VARIANT_TRUE);
    SendActivateTab();
}

// ---- files ----

void CFeedReaderFrame::WriteDefaultFeedList(LPCWSTR pszPath)
{
    HMODULE hModule = _AtlBaseModule.GetResourceInstance();
    HRSRC hRes = ::FindResourceW(hModule, L"FEEDOPML.XML", L"XML");
    // The resource library is searched first, then the plugin's own module. hModule changes along
    // with the search because LoadResource and SizeofResource need the module in which the
    // resource was found.
    if (hRes == NULL) {
        hModule = _AtlBaseModule.GetModuleInstance();
        hRes = ::FindResourceW(hModule, L"FEEDOPML.XML", L"XML");
    }
    if (hRes == NULL)
        return;
    // Resource data stays part of the loaded module, so neither the handle nor the pointer has to
    // be freed.
    const HGLOBAL hData = ::LoadResource(hModule, hRes);
    const void* pData = hData != NULL ? ::LockResource(hData) : NULL;
    const DWORD cbData = ::SizeofResource(hModule, hRes);
    if (pData == NULL)
        return;
    // Whole or not at all: a cut default list would be taken for a damaged one at the next start.
    tolmarch::WriteKeptFile(pszPath, pData, cbData);
}

bool CFeedReaderFrame::DeleteFolderTree(LPCWSTR pszFolder)
{
    return DeleteFolderTreeBestEffort(pszFolder);
}
