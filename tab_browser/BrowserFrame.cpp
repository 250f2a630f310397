#include "BrowserFrame.h"

#include <gdiplus.h>
#include <shlwapi.h>
#include <msxmlptr.h>

#include <string>
#include <vector>

#include "FileVersion.h"
#include "Helpers.h"
#include "PluginCommand.h"
#include "BrowserFrameSettings.h"
#include "BrowserHelpers.h"
#include "HistoryListTab.h"
#include "KeptFile.h"
#include "KeptFileNotice.h"
#include "NoticeBox.h"

OBJECT_ENTRY_AUTO(CLSID_BrowserFrame, CBrowserFrame)

namespace {

const wchar_t kPluginName[] = L"Browser";

CString DataFile(const CString& strFolder, LPCWSTR pszName)
{
    CString strPath = strFolder;
    if (!strPath.IsEmpty() && strPath.Right(1) != L"\\")
        strPath += L"\\";
    return strPath + pszName;
}


// Defaults of the layout fields the frame keeps itself.
const int kDefaultSidebarWidth = 120;
const int kBothPanes = -1;
const DWORD kDefaultReservedValue = 1;

// Defaults of what the bars, the tab control and the gestures keep.
const DWORD kDefaultClipAction = 32821;
const int kDefaultSearchBoxWidth = 100;
const int kDefaultFixedTabWidth = 120;

const DWORD kHeaderSize = sizeof(FrameStateRecord);

// Set once the first object of the module has been shown: only that show restores the tabs.
bool g_bShownOnce = false;

} // namespace

CBrowserFrame::CBrowserFrame()
    : m_bAdvised(false)
    , m_bTabsRestored(false)
    , m_gdiplusToken(0)
    , m_sidebarWidth(kDefaultSidebarWidth)
    , m_singlePaneMode(kBothPanes)
    , m_reservedValue(kDefaultReservedValue)
    , m_sidebarPane(0)
    , m_searchSiteIndex(0)
    , m_clipAction(kDefaultClipAction)
    , m_searchBoxWidth(kDefaultSearchBoxWidth)
    , m_fixedTabWidthOn(FALSE)
    , m_fixedTabWidth(kDefaultFixedTabWidth)
    , m_gesturesEnabled(TRUE)
    , m_favoriteIdBound(8192)
    , m_tabListIdBound(12288)
{
}

HRESULT CBrowserFrame::FinalConstruct()
{
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, NULL) != Gdiplus::Ok)
        m_gdiplusToken = 0;
    return S_OK;
}

void CBrowserFrame::FinalRelease()
{
    if (IsWindow())
        DestroyWindow();
    if (m_gdiplusToken != 0)
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
    m_gdiplusToken = 0;
}

HRESULT CBrowserFrame::QuerySiteInterface(REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    *ppv = NULL;
    if (!m_spUnkSite)
        return E_NOINTERFACE;
    return m_spUnkSite->QueryInterface(riid, ppv);
}

HRESULT CBrowserFrame::ReservedSlot()
{
    return E_UNEXPECTED;
}

HRESULT CBrowserFrame::OnLocaleChanged(LCID lcid)
{
    LoadLanguageResourceDll(lcid);
    // The pane titles follow at once; the menu is loaded anew at its next show.
    if (IsWindow())
        RefreshLanguage();
    return S_OK;
}

// ---- ICorvanaPlugin

STDMETHODIMP CBrowserFrame::GetPluginInfo(PluginInfo* info)
{
    if (info == NULL)
        return E_POINTER;
    info->structVersion = 1;
    lstrcpynW(info->name, kPluginName, 256);
    memset(info->fileVersion, 0, sizeof info->fileVersion);
    ReadModuleFileVersion(_AtlBaseModule.GetModuleInstance(), info->fileVersion);
    info->pluginVersion[0] = 0;
    info->pluginVersion[1] = 8;
    info->pluginVersion[2] = 5;
    info->pluginVersion[3] = 0;
    return S_OK;
}

STDMETHODIMP CBrowserFrame::Initialize(IUnknown* engine, BSTR dataDirectory, BSTR /*registryKey*/)
{
    m_spEngine = engine;
    m_strDataFolder = dataDirectory != NULL ? dataDirectory : L"";
    // One connection to the engine's events; a second start keeps the first.
    if (m_bAdvised)
        return E_FAIL;
    if (m_spEngine && SUCCEEDED(DispEventAdvise(m_spEngine, &DIID_DCorvanaEvents)))
        m_bAdvised = true;
    return S_OK;
}

STDMETHODIMP CBrowserFrame::Reserved(DWORD)
{
    return S_OK;
}

STDMETHODIMP CBrowserFrame::Uninitialize(VARIANT_BOOL flag)
{
    if (flag == VARIANT_TRUE)
        return S_OK;
    // The end of the Windows session: the windows are left as they are and nothing may wait, but
    // a day of tabs must not be lost. What changed of the kept files is written now.
    SaveSession();
    // A notice of a kept file that has not come up yet (the portal ends before its start did)
    // comes up now: the user is told once.
    tolmarch::CNoticeBox::FinishAll();
    if (m_bAdvised && m_spEngine)
        DispEventUnadvise(m_spEngine, &DIID_DCorvanaEvents);
    m_bAdvised = false;
    m_spEngine.Release();
    return S_OK;
}

// ---- ICorvanaPluginNotifyMenu: the tab browser has no tray sub-menu.

STDMETHODIMP CBrowserFrame::GetNotifyMenu(BSTR*, HMENU*)
{
    return S_OK;
}

STDMETHODIMP CBrowserFrame::InvokeNotifyCommand(UINT)
{
    return S_OK;
}

STDMETHODIMP CBrowserFrame::HandleNotifyMenuMsg(UINT message, WPARAM, LPARAM, LRESULT* result)
{
    if (result != NULL)
        *result = (message == WM_DRAWITEM || message == WM_MEASUREITEM) ? 1 : 0;
    return S_OK;
}

// ---- IOleWindow, IDockingWindow, ICorvanaTabFrame

STDMETHODIMP CBrowserFrame::GetWindow(HWND* phwnd)
{
    if (phwnd == NULL)
        return E_POINTER;
    *phwnd = m_hWnd;
    return S_OK;
}

STDMETHODIMP CBrowserFrame::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

CString CBrowserFrame::TabFilePath() const
{
    CString strTabFile = m_strDataFolder;
    ::PathAppendW(strTabFile.GetBuffer(MAX_PATH + m_strDataFolder.GetLength()), L"Tab.xml");
    strTabFile.ReleaseBuffer();
    return strTabFile;
}

STDMETHODIMP CBrowserFrame::ShowDW(BOOL fShow)
{
    if (!m_spUnkSite)
        return S_OK;
    CComQIPtr<IOleInPlaceFrame> spInPlaceFrame(m_spUnkSite);
    if (!spInPlaceFrame)
        return S_OK;
    const unsigned call = ++m_showCalls;
    m_bShown = fShow != FALSE;
    if (fShow && m_bMakingContent) {
        // Asked from inside the making of the content (its first tab waits, or a box about the
        // bar's settings is up): the tabs are not all there yet, so the show follows once the
        // content has returned.
        m_bShowPending = true;
        return S_OK;
    }
    // The tab comes on the screen: its bars and first tab are there before the restore.
    if (fShow && IsWindow()) {
        CompleteContent();
        m_bShowPending = false;
        // A hide may have come while the content was being made.
        if (!m_bShown)
            return S_OK;
    }
    if (fShow && !g_bShownOnce && m_wndTabBrowser.IsWindow()) {
        RestoreSession();
        // The restore served the thread's messages: a hide or another show asked for meanwhile
        // has the last word, and a tab no longer shown takes no menu or title.
        if (call != m_showCalls)
            return S_OK;
    }
    if (!fShow && m_bTabsRestored && m_wndTabBrowser.IsWindow() && !m_strDataFolder.IsEmpty()) {
        // Every hide leaves the open tabs in the file; a file that already holds them, as the
        // container last wrote it, is not written again, and when no tab saw a change since, the
        // hide learns so without asking every tab's control: a switch away costs the same
        // whatever the number of tabs. The frame's end compares the tabs themselves.
        m_wndTabBrowser.SaveNoticedTabs(TabFilePath());
    }
    if (fShow) {
        UpdateTitle();
        CComQIPtr<ICorvanaMainFrame> spMainFrame(m_spUnkSite);
        HMENU hMenu = spMainFrame ? ::LoadMenuW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDR_BROWSERMENU)) : NULL;
        if (hMenu != NULL) {
            // "&View", "F&avorite" and "&Tab" are told apart by their tags when they open.
            for (int pos = 4; pos <= 6; ++pos) {
                HMENU hPopup = ::GetSubMenu(hMenu, pos);
                if (hPopup == NULL)
                    continue;
                MENUINFO mi = { sizeof mi, MIM_MENUDATA, 0, 0, NULL, 0, (ULONG_PTR)pos };
                ::SetMenuInfo(hPopup, &mi);
            }
            spMainFrame->SetPluginMenu(static_cast<ICorvanaPlugin*>(this), hMenu);
        }
    }
    return S_OK;
}

bool CBrowserFrame::RestoreSession()
{
    g_bShownOnce = true;
    const CString strTabFile = TabFilePath();
    const HRESULT hr = tolmarch::KeptFileExists(strTabFile) ? m_wndTabBrowser.LoadTabs(strTabFile) : E_FAIL;
    // The tabs (or the bar's settings read before them) may come from the last complete copy a
    // save left: the user is told, whatever comes next.
    TellRestoredKeptFiles(m_hWnd);
    // A quit came before the saved tabs were all there: the program ends with the session still in
    // the file, which no hide or end of this frame writes over, and the tool-bar list, left unread,
    // is not written either.
    if (hr == CTabBrowserWnd::RestoreCutShort)
        return false;
    // The saved tabs replace the empty one; without a file (or with one that did not load and was
    // set aside, or that is held) the two start pages do.
    if (FAILED(hr) && m_wndTabBrowser.IsWindow()) {
        m_wndTabBrowser.InsertTab((UINT)-1, kStartPageUrl, &GUID_NULL);
        m_wndTabBrowser.InsertTab((UINT)-1, kSecondStartPageUrl, &GUID_NULL);
        m_wndTabBrowser.CloseTab(0);
    }
    m_bTabsRestored = m_wndTabBrowser.IsWindow() != FALSE;
    m_toolbars.EnumInstalled();
    LoadIEToolbarXml();
    TellRestoredKeptFiles(m_hWnd);
    return m_bTabsRestored;
}

LRESULT CBrowserFrame::OnPendingShow(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_bShowPending && m_bShown && !m_bMakingContent)
        ShowDW(TRUE);
    m_bShowPending = false;
    return 0;
}

void CBrowserFrame::SaveSession()
{
    if (!IsWindow() || m_strDataFolder.IsEmpty())
        return;
    if (m_bTabsRestored && m_wndTabBrowser.IsWindow())
        m_wndTabBrowser.SaveChangedTabs(TabFilePath());
    if (m_wndStandardBar.IsWindow() && !m_bStandardBarFileHeld)
        m_wndStandardBar.SaveSettings(DataFile(m_strDataFolder, L"StandardBar.xml"));
    SaveIEToolbarXml();
}

STDMETHODIMP CBrowserFrame::CloseDW(DWORD)
{
    return ShowDW(FALSE);
}

STDMETHODIMP CBrowserFrame::ResizeBorderDW(LPCRECT, IUnknown*, BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserFrame::CreateTabWindow(HWND parent, const RECT* rect)
{
    RECT rc = { 0, 0, 0, 0 };
    if (rect != NULL)
        rc = *rect;
    m_content.SetForShellFrame(CComQIPtr<ICorvanaMainFrame>(m_spUnkSite) != NULL);
    Create(parent, rc, NULL, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    LoadMsimg32Api();
    return IsWindow() ? S_OK : E_FAIL;
}

STDMETHODIMP CBrowserFrame::DestroyTabWindow()
{
    UnloadMsimg32Api();
    if (!IsWindow())
        return S_OK;
    return DestroyWindow() ? S_OK : E_FAIL;
}

STDMETHODIMP CBrowserFrame::GetTabInfo(TabInfo* info)
{
    if (info == NULL)
        return E_INVALIDARG;
    info->icon = ::LoadIconW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(IDI_BROWSER));
    info->caption[0] = 0;
    ::LoadStringW(_AtlBaseModule.GetResourceInstance(), IDS_TAB_CAPTION, info->caption, 256);
    return S_OK;
}

// ---- IOleInPlaceActiveObject

STDMETHODIMP CBrowserFrame::TranslateAccelerator(LPMSG lpmsg)
{
    if (lpmsg == NULL)
        return S_FALSE;
    if (m_hAccel != NULL && IsWindow() && ::TranslateAcceleratorW(m_hWnd, m_hAccel, lpmsg))
        return S_OK;
    CComPtr<IOleControlSite> spControlSite;
    if (FAILED(QuerySiteInterface(IID_IOleControlSite, (void**)&spControlSite)) || !spControlSite)
        return S_FALSE;
    DWORD dwModifiers = 0;
    if (::GetKeyState(VK_SHIFT) < 0)
        dwModifiers |= 1;
    if (::GetKeyState(VK_CONTROL) < 0)
        dwModifiers |= 2;
    if (::GetKeyState(VK_MENU) < 0)
        dwModifiers |= 4;
    return spControlSite->TranslateAccelerator(lpmsg, dwModifiers) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBrowserFrame::OnFrameWindowActivate(BOOL)
{
    return S_OK;
}

STDMETHODIMP CBrowserFrame::OnDocWindowActivate(BOOL)
{
    return S_OK;
}

STDMETHODIMP CBrowserFrame::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL)
{
    return S_OK;
}

STDMETHODIMP CBrowserFrame::EnableModeless(BOOL)
{
    return S_OK;
}

// ---- IOleCommandTarget

STDMETHODIMP CBrowserFrame::QueryStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT*)
{
    return QueryCommandOneStatus(CGID_CorvanaPlugin, pguidCmdGroup, cCmds, prgCmds);
}

STDMETHODIMP CBrowserFrame::Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
                                 VARIANT*)
{
    LPCWSTR pszText = NULL;
    const HRESULT hr = CheckPluginCommandExec(pguidCmdGroup, nCmdID, nCmdexecopt, pvaIn, &pszText);
    if (hr != S_OK)
        return hr;
    PerformCommand(pszText);
    return S_OK;
}

void CBrowserFrame::PerformCommand(LPCWSTR pszText)
{
    std::wstring verb, argument;
    SplitPluginCommand(pszText, verb, argument);
    if (verb != L"open")
        return;
    if (IsWindow())
        CompleteContent();
    // Before the first show the saved tabs are not there yet, and the restore that show brings
    // would close every tab open before it, this one too: they are restored first, and the page
    // opens after the current one of them. A quit that cuts the restore short ends the program
    // before any page is opened.
    if (!g_bShownOnce && !m_bMakingContent && m_wndTabBrowser.IsWindow() &&
        CComQIPtr<IOleInPlaceFrame>(m_spUnkSite) != NULL && !RestoreSession())
        return;
    if (m_wndTabBrowser.IsWindow()) {
        const int index = m_wndTabBrowser.InsertTab((UINT)(GetCurrentTabIndex() + 1), argument.c_str(), &GUID_NULL);
        if (index >= 0)
            m_wndTabBrowser.SelectTab(index);
    }
    // The tab container opens the address right after the current tab; then the shell brings this
    // plugin's tab to the front.
    CComPtr<IOleCommandTarget> spTarget;
    if (FAILED(QuerySiteInterface(IID_IOleCommandTarget, (void**)&spTarget)) || !spTarget)
        return;
    VARIANT vaIn;
    ::VariantInit(&vaIn);
    vaIn.vt = VT_DISPATCH;
    vaIn.pdispVal = static_cast<IBrowserFrame*>(this);
    vaIn.pdispVal->AddRef();
    spTarget->Exec(&CGID_CorvanaTabFrame, 1, 0, &vaIn, NULL);
    ::VariantClear(&vaIn);
}

// ---- IServiceProvider

STDMETHODIMP CBrowserFrame::QueryService(REFGUID guidService, REFIID riid, void** ppv)
{
    if (ppv == NULL)
        return E_UNEXPECTED;
    *ppv = NULL;
    // The browser proxy stands for the active tab's browser.
    if (IsEqualGUID(guidService, IID_IWebBrowserApp))
        return m_proxy.QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}

// ---- IInputObjectSite

STDMETHODIMP CBrowserFrame::OnFocusChangeIS(IUnknown*, BOOL)
{
    return E_NOTIMPL;
}

// ---- The floating browser, the caption

HRESULT CBrowserFrame::GetPivletPlugin(IPivlet** ppPivlet)
{
    if (ppPivlet == NULL)
        return E_POINTER;
    *ppPivlet = NULL;
    if (!m_spEngine)
        return E_NOINTERFACE;
    CComQIPtr<EngineApi> spApi(m_spEngine);
    if (!spApi)
        return E_NOINTERFACE;
    CComPtr<PluginManager> spManager;
    HRESULT hr = spApi->GetPluginManager(&spManager);
    if (FAILED(hr) || !spManager)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    CComPtr<IUnknown> spPlugin;
    hr = spManager->GetPlugin(CLSID_CPivlet, &spPlugin);
    if (hr == S_OK && spPlugin)
        hr = spPlugin->QueryInterface(IID_IPivlet, (void**)ppPivlet);
    return hr;
}

void CBrowserFrame::UpdateTitle()
{
    CComPtr<ICorvanaMainFrame> spMainFrame;
    if (FAILED(QuerySiteInterface(IID_ICorvanaMainFrame, (void**)&spMainFrame)) || !spMainFrame)
        return;
    // The active tab's title is the tab container's window text.
    CComBSTR bstrTitle(L"");
    if (m_wndTabBrowser.IsWindow()) {
        CComBSTR bstrText;
        if (m_wndTabBrowser.GetWindowText(bstrText.m_str) && bstrText.m_str != NULL)
            bstrTitle = bstrText;
    }
    spMainFrame->SetTitle(static_cast<ICorvanaPlugin*>(this), bstrTitle);
}

// ---- IPersist, IPersistStreamInit: the frame's layout record.

STDMETHODIMP CBrowserFrame::GetClassID(CLSID* pClassID)
{
    if (pClassID == NULL)
        return E_INVALIDARG;
    *pClassID = CLSID_BrowserFrame;
    return S_OK;
}

STDMETHODIMP CBrowserFrame::IsDirty()
{
    return S_OK;
}

STDMETHODIMP CBrowserFrame::InitNew()
{
    m_sidebarWidth = kDefaultSidebarWidth;
    m_singlePaneMode = kBothPanes;
    m_reservedValue = kDefaultReservedValue;
    m_sidebarPane = 0;
    m_strBrowserProgram.Empty();
    return S_OK;
}

STDMETHODIMP CBrowserFrame::GetSizeMax(ULARGE_INTEGER* pCbSize)
{
    if (pCbSize == NULL)
        return E_INVALIDARG;
    pCbSize->QuadPart = kHeaderSize + 2 * (ULONGLONG)m_strBrowserProgram.GetLength() + 2;
    return S_OK;
}

void CBrowserFrame::SyncStateForSave()
{
    // The bars and the tab control keep their own values while they exist: those are what is saved.
    if (m_wndStandardBar.IsWindow()) {
        m_searchSiteIndex = m_wndStandardBar.GetSearchSiteIndex();
        m_searchBoxWidth = m_wndStandardBar.GetSearchBoxWidth();
    }
    if (m_wndTabBrowser.IsWindow())
        m_clipAction = m_wndTabBrowser.GetTabBar().GetClipAction();
    if (m_wndTabBrowser.IsWindow() && m_wndTabBrowser.GetTabCtrl().IsWindow()) {
        BOOL bFixed = FALSE;
        const int width = (int)m_wndTabBrowser.GetTabCtrl().SendMessage(PVTCM_GETFIXEDWIDTH, (WPARAM)&bFixed);
        m_fixedTabWidthOn = bFixed ? TRUE : FALSE;
        m_fixedTabWidth = width;
    }
    if (IsWindow())
        m_gesturesEnabled = m_gestures.IsEnabled() ? TRUE : FALSE;
    // Without the frame's windows the record keeps what was loaded or set.
    if (!m_wndSplitter.IsWindow())
        return;
    if (m_wndSplitter.IsWindowVisible()) {
        m_sidebarWidth = m_wndSplitter.GetSplitterPos();
        m_singlePaneMode = m_wndSplitter.GetSinglePaneMode();
    }
    if (m_singlePaneMode == SPLIT_PANE_NONE) {
        if (m_wndFavoriteTree.IsWindow() && m_wndFavoriteTree.IsWindowVisible())
            m_sidebarPane = 1;
        else if (m_wndLinkList.IsWindow() && m_wndLinkList.IsWindowVisible())
            m_sidebarPane = 2;
        else if (m_wndHistoryList.IsWindow() && m_wndHistoryList.IsWindowVisible())
            m_sidebarPane = 3;
    } else {
        m_sidebarPane = 0;
    }
    if (m_wndLinkList.IsWindow())
        m_strBrowserProgram = m_wndLinkList.GetBrowserProgram();
}

STDMETHODIMP CBrowserFrame::Save(LPSTREAM pStm, BOOL)
{
    if (pStm == NULL)
        return E_INVALIDARG;
    SyncStateForSave();
    ULARGE_INTEGER size;
    GetSizeMax(&size);
    std::vector<BYTE> buffer((size_t)size.QuadPart, 0);
    FrameStateRecord record;
    memset(&record, 0, sizeof record);
    record.headerSize = kHeaderSize;
    record.recordVersion = 1;
    record.sidebarWidth = m_sidebarWidth;
    record.singlePaneMode = m_singlePaneMode;
    record.reservedValue = m_reservedValue;
    record.sidebarPane = m_sidebarPane;
    record.searchSiteIndex = m_searchSiteIndex;
    record.clipAction = m_clipAction;
    record.searchBoxWidth = m_searchBoxWidth;
    record.fixedTabWidthOn = m_fixedTabWidthOn;
    record.fixedTabWidth = m_fixedTabWidth;
    record.stateFlags = m_gesturesEnabled ? 1 : 0;
    record.reservedZero = 0;
    record.stringOffset = kHeaderSize;
    record.stringBytes = (DWORD)(buffer.size() - kHeaderSize);
    memcpy(buffer.data(), &record, sizeof record);
    memcpy(buffer.data() + kHeaderSize, m_strBrowserProgram.GetString(), 2 * (size_t)m_strBrowserProgram.GetLength());
    return pStm->Write(buffer.data(), (ULONG)buffer.size(), NULL);
}

namespace {

// The string of a record, read at its offset. Its offset and size come from the file: no more is
// taken than the stream holds behind the offset, and only whole characters count. FALSE when no
// character could be read; the result is the seek's.
bool ReadRecordString(IStream* pStm, DWORD offset, DWORD bytes, CString* pText, HRESULT* phr)
{
    LARGE_INTEGER pos;
    pos.QuadPart = offset;
    ULARGE_INTEGER at, end;
    *phr = pStm->Seek(pos, STREAM_SEEK_SET, &at);
    if (FAILED(*phr))
        return false;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (FAILED(pStm->Seek(zero, STREAM_SEEK_END, &end)) || FAILED(pStm->Seek(pos, STREAM_SEEK_SET, NULL)))
        return false;
    const ULONGLONG available = end.QuadPart > offset ? end.QuadPart - offset : 0;
    const ULONG wanted = (ULONG)(bytes < available ? bytes : available);
    if (wanted < sizeof(WCHAR))
        return false;
    std::vector<WCHAR> chars(wanted / sizeof(WCHAR), 0);
    ULONG read = 0;
    if (FAILED(pStm->Read(chars.data(), (ULONG)(chars.size() * sizeof(WCHAR)), &read)))
        return false;
    const size_t count = read / sizeof(WCHAR);
    if (count == 0)
        return false;
    // The last whole character read stands for the terminator, whatever it holds.
    chars[count - 1] = 0;
    *pText = chars.data();
    return true;
}

} // namespace

STDMETHODIMP CBrowserFrame::Load(LPSTREAM pStm)
{
    if (pStm == NULL)
        return E_INVALIDARG;
    FrameStateRecord record;
    memset(&record, 0, sizeof record);
    ULONG read = 0;
    HRESULT hr = pStm->Read(&record, sizeof record, &read);
    if (hr != S_OK)
        return hr;
    if (record.headerSize != kHeaderSize)
        return E_FAIL;
    HRESULT hrResult = S_OK;
    if (record.stringBytes != 0) {
        CString strText;
        HRESULT hrSeek = S_OK;
        if (ReadRecordString(pStm, record.stringOffset, record.stringBytes, &strText, &hrSeek))
            m_strBrowserProgram = strText;
        if (FAILED(hrSeek))
            hrResult = hrSeek;
    }
    m_sidebarWidth = record.sidebarWidth;
    m_singlePaneMode = record.singlePaneMode;
    m_sidebarPane = record.sidebarPane;
    m_reservedValue = record.reservedValue;
    m_searchSiteIndex = record.searchSiteIndex;
    if (record.searchBoxWidth != 0 && record.searchBoxWidth >= 50)
        m_searchBoxWidth = record.searchBoxWidth;
    m_gesturesEnabled = (record.stateFlags & 1) ? TRUE : FALSE;
    m_clipAction = record.clipAction;
    m_fixedTabWidthOn = record.fixedTabWidthOn != 0 ? TRUE : FALSE;
    if (record.fixedTabWidthOn != 0 && record.fixedTabWidth != 0)
        m_fixedTabWidth = record.fixedTabWidth;
    if (m_sidebarWidth < 10)
        m_sidebarWidth = kDefaultSidebarWidth;
    // A record loaded while the frame is up reaches the bars at once; otherwise at creation.
    if (IsWindow())
        ApplyStateToBars();
    return hrResult;
}

// ---- The frame window

namespace {

// The simple rebar's style without a border line: it sizes itself to its bands.
const DWORD kMainReBarStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_VARHEIGHT |
                              RBS_BANDBORDERS | RBS_AUTOSIZE | CCS_NODIVIDER;
const DWORD kToolbarReBarStyle = 0x56802600;
const DWORD kStandardBarStyle = 0x5600094C;
const DWORD kStatusBarStyle = 0x56000800;
const DWORD kSplitterStyle = 0x56000000;
const DWORD kFavoriteTreeStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TVS_SHOWSELALWAYS | TVS_TRACKSELECT |
                                 TVS_SINGLEEXPAND | TVS_FULLROWSELECT;
const DWORD kSidePaneStyle = 0x46000000;
const DWORD kTabContainerStyle = 0x56000000;
const int kFixedTabWidth = 120;

// The download-control bits of the six security commands, in command order.
const DWORD kSecurityBits[6] = { 0x10, 0x40, 0x20, 0x80, 0x200, 0x100 };

} // namespace

LRESULT CBrowserFrame::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    ::OleInitialize(NULL);
    // Made for a frame that is not on the screen yet: the bars and the first tab follow its first
    // paint.
    if (!m_content.Defer(m_hWnd))
        CreateContent();
    return 0;
}

void CBrowserFrame::CompleteContent()
{
    if (!m_content.Take())
        return;
    // The first tab serves the thread's messages while its control gets ready; the program may end
    // meanwhile. This object outlives the making of its content, and every message of its window
    // then on the stack: it goes at the window's final message at the earliest.
    CComPtr<IUnknown> spKeep(GetUnknown());
    m_content.HoldUntilFinalMessage(spKeep);
    const DWORD start = ::GetTickCount();
    CreateContent();
    CDeferredContent::AddToBootTime<EngineApi, PluginManager>(m_spEngine, spKeep, ::GetTickCount() - start);
}

LRESULT CBrowserFrame::OnAnyMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    // A window that goes before its content was made keeps the record as it was loaded.
    if (uMsg == WM_DESTROY)
        m_content.Cancel();
    // Not inside a message sent from another thread, whose sender waits meanwhile: the content
    // follows from the window's own queue.
    if (m_content.IsPending() && uMsg != CDeferredContent::Message() && !CDeferredContent::ServedWithoutContent(uMsg) &&
        CDeferredContent::MayCompleteNow())
        CompleteContent();
    return 0;
}

void CBrowserFrame::OnFinalMessage(HWND)
{
    m_content.ReleaseAtFinalMessage();
}

LRESULT CBrowserFrame::OnCompleteContent(UINT, WPARAM, LPARAM, BOOL&)
{
    CompleteContent();
    return 0;
}

void CBrowserFrame::CreateContent()
{
    m_bMakingContent = true;
    RECT rcClient;
    GetClientRect(&rcClient);
    m_wndSplitter.Create(m_hWnd, rcClient, NULL, kSplitterStyle);
    // The side bar keeps its width when the frame is resized.
    m_wndSplitter.SetSplitterExtendedStyle(0);
    m_wndPaneContainer.Create(m_wndSplitter);
    m_wndStatusBar.Create(m_hWnd, rcDefault, NULL, kStatusBarStyle, 0, (UINT)ID_FRAME_STATUSBAR);
    m_hWndStatusBar = m_wndStatusBar;

    CreateFavoriteTree();

    m_wndLinkList.Create(m_wndPaneContainer, rcDefault, NULL, kSidePaneStyle);
    m_wndLinkList.SetBrowserProgram(m_strBrowserProgram);
    m_wndHistoryList.Create(m_wndPaneContainer, rcDefault, NULL, kSidePaneStyle);

    m_hWndToolBar = CreateBarReBar(ATL_IDW_TOOLBAR, kMainReBarStyle);
    CreateRebars();

    m_wndSplitter.SetSinglePaneMode(m_singlePaneMode == SPLIT_PANE_RIGHT ? SPLIT_PANE_RIGHT : SPLIT_PANE_NONE);

    m_gestures.SetOwnerWindow(m_hWnd);
    m_gestures.SetStatusBar(m_hWndStatusBar);
    ApplyStateToBars();

    m_wndTabBrowser.SetDataFolder(m_strDataFolder);
    m_wndTabBrowser.SetGestureHandler(&m_gestures);
    m_wndTabBrowser.Create(m_wndSplitter, rcDefault, NULL, kTabContainerStyle, 0, (HMENU)(UINT_PTR)ID_FRAME_TABCONTAINER);
    m_wndTabBrowser.GetTabBar().SetFrame(this, m_wndTabBrowser.GetActiveBrowser());
    if (m_wndTabBrowser.GetTabBar().IsWindow())
        UIAddToolBar(m_wndTabBrowser.GetTabBar());
    m_wndSplitter.SetSplitterPane(SPLIT_PANE_RIGHT, m_wndTabBrowser);
    if (m_wndTabBrowser.GetTabCtrl().IsWindow())
        m_wndTabBrowser.GetTabCtrl().SendMessage(PVTCM_SETFIXEDWIDTH, m_fixedTabWidthOn, m_fixedTabWidth);

    const int index = m_wndTabBrowser.InsertTab(0, L"about:blank", &GUID_NULL);
    if (index >= 0)
        m_wndTabBrowser.SelectTab(index);

    m_hWndClient = m_wndSplitter;
    UpdateLayout();
    m_wndSplitter.SetSplitterPos(m_sidebarWidth);
    RefreshLanguage();
    UISetCheck(ID_VIEW_FAVORITES, 0);
    UISetCheck(ID_VIEW_LINKLIST, 0);
    OnViewSidebarPane(m_sidebarPane >= 1 && m_sidebarPane <= 3 ? m_sidebarPane : 0);

    // The instance the window was created with.
    const HINSTANCE hInstance = (HINSTANCE)GetWindowLongPtr(GWLP_HINSTANCE);
    m_hAccel = ::LoadAcceleratorsW(hInstance != NULL ? hInstance : _AtlBaseModule.GetModuleInstance(),
                                   MAKEINTRESOURCEW(IDR_BROWSERACCEL));
    if (m_hAccel == NULL)
        m_hAccel = ::LoadAcceleratorsW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(IDR_BROWSERACCEL));
    m_bMakingContent = false;
    // A show asked for while the content was being made follows once the caller has returned.
    if (m_bShowPending && IsWindow())
        PostMessage(WM_BF_PENDINGSHOW);
}

void CBrowserFrame::CreateFavoriteTree()
{
    m_wndFavoriteTree.Create(m_wndPaneContainer, rcDefault, NULL, kFavoriteTreeStyle, 0, (UINT)ID_FRAME_FAVORITETREE);
    HIMAGELIST hImages = ImageList_LoadImageW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(IDB_FAVORITEIMAGES),
                                              16, 0, RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    if (hImages != NULL)
        m_wndFavoriteTree.SetImageList(hImages, TVSIL_NORMAL);
    HTREEITEM hFirst = m_wndFavoriteTree.GetFirstVisibleItem();
    if (hFirst != NULL)
        m_wndFavoriteTree.SelectItem(hFirst);
    m_wndPaneContainer.SetClient(m_wndFavoriteTree);
    m_wndSplitter.SetSplitterPane(SPLIT_PANE_LEFT, m_wndPaneContainer);
}

HWND CBrowserFrame::CreateBarReBar(UINT id, DWORD style)
{
    HWND hWnd = ::CreateWindowExW(0, REBARCLASSNAMEW, NULL, style, 0, 0, 100, 100, m_hWnd, (HMENU)(UINT_PTR)id,
                                  _AtlBaseModule.GetModuleInstance(), NULL);
    if (hWnd == NULL)
        return NULL;
    REBARINFO rbi = { sizeof(REBARINFO), 0, NULL };
    if (!::SendMessageW(hWnd, RB_SETBARINFO, 0, (LPARAM)&rbi)) {
        ::DestroyWindow(hWnd);
        return NULL;
    }
    return hWnd;
}

void CBrowserFrame::LoadStandardBarXml()
{
    m_wndStandardBar.Create(m_hWnd, rcDefault, NULL, kStandardBarStyle, 0, (UINT)ID_FRAME_STANDARDBAR);
    CString strPath = m_strDataFolder;
    ::PathAppendW(strPath.GetBuffer(MAX_PATH + m_strDataFolder.GetLength()), L"StandardBar.xml");
    strPath.ReleaseBuffer();
    m_bStandardBarFileHeld = false;
    // Settings that are there but do not load are set aside; the bar starts without them.
    bool parserMade = false;
    HRESULT hrLoad = S_OK;
    if (!m_strDataFolder.IsEmpty() && tolmarch::KeptFileExists(strPath) &&
        FAILED(hrLoad = m_wndStandardBar.LoadSettings(strPath, &parserMade))) {
        // Settings whose bytes could not even be parsed for want of a parser, or of memory, are
        // not damaged: they stay as they are, unwritten for this session.
        m_bStandardBarFileHeld =
            !parserMade || hrLoad == E_OUTOFMEMORY || !SetDamagedFileAside(m_hWnd, strPath);
    }
    TellRestoredKeptFiles(m_hWnd);
}

void CBrowserFrame::CreateRebars()
{
    LoadStandardBarXml();
    if (m_hWndToolBar != NULL && m_wndStandardBar.IsWindow()) {
        RECT rc;
        m_wndStandardBar.GetWindowRect(&rc);
        REBARBANDINFOW rbbi = {};
        rbbi.cbSize = sizeof rbbi;
        rbbi.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE | RBBIM_ID | RBBIM_SIZE;
        rbbi.fStyle = RBBS_BREAK;
        rbbi.hwndChild = m_wndStandardBar;
        rbbi.wID = ID_FRAME_STANDARDBAR;
        rbbi.cxMinChild = 0;
        rbbi.cyMinChild = rc.bottom - rc.top;
        rbbi.cx = 0x7FFF;   // the whole width of its row
        ::SendMessageW(m_hWndToolBar, RB_INSERTBANDW, (WPARAM)-1, (LPARAM)&rbbi);
    }
    m_wndToolbarReBar.m_hWnd = CreateBarReBar(ID_FRAME_TOOLBARREBAR, kToolbarReBarStyle);
    if (m_wndStandardBar.IsWindow()) {
        UIAddToolBar(m_wndStandardBar);
        m_wndStandardBar.SendMessage(TB_SETPARENT, (WPARAM)m_hWnd);
    }
}

// The values of the layout record that the bars, the tab control and the gestures keep.
void CBrowserFrame::ApplyStateToBars()
{
    m_gestures.SetEnabled(m_gesturesEnabled);
    m_wndStandardBar.SetSearchSite(m_searchSiteIndex);
    if (m_searchBoxWidth != 0)
        m_wndStandardBar.SetSearchBoxWidth(m_searchBoxWidth);
    // The tab bar takes its clip action before its window exists, and shows it when made.
    m_wndTabBrowser.GetTabBar().SetClipAction(m_clipAction);
    if (m_wndTabBrowser.IsWindow() && m_wndTabBrowser.GetTabCtrl().IsWindow())
        m_wndTabBrowser.GetTabCtrl().SendMessage(PVTCM_SETFIXEDWIDTH, m_fixedTabWidthOn, m_fixedTabWidth);
}

void CBrowserFrame::UpdateLayout(BOOL bResizeBars)
{
    RECT rect;
    GetClientRect(&rect);
    UpdateBarsPosition(rect, bResizeBars);
    if (m_hWndClient != NULL)
        ::SetWindowPos(m_hWndClient, NULL, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBrowserFrame::UpdateBarsPosition(RECT& rect, BOOL bResizeBars)
{
    _frameBase::UpdateBarsPosition(rect, bResizeBars);
    // The hosted tool bars' rebar sits below the main rebar, and only while it holds a band.
    if (m_wndToolbarReBar.IsWindow() && m_wndToolbarReBar.SendMessage(RB_GETBANDCOUNT) > 0) {
        if (bResizeBars) {
            m_wndToolbarReBar.SendMessage(WM_SIZE);
            m_wndToolbarReBar.Invalidate();
        }
        m_wndToolbarReBar.SetWindowPos(NULL, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT rcBar;
        m_wndToolbarReBar.GetWindowRect(&rcBar);
        rect.top += rcBar.bottom - rcBar.top;
    }
}

void CBrowserFrame::OnViewSidebarPane(int pane)
{
    HWND panes[4] = { NULL, m_wndFavoriteTree, m_wndLinkList, m_wndHistoryList };
    if (pane >= 1 && pane <= 3 && panes[pane] != NULL && ::IsWindowVisible(panes[pane]))
        pane = 0;
    CString strTitle;
    int shown = 0;
    if (pane == 0) {
        HWND hWndRight = m_wndTabBrowser;
        if (hWndRight != NULL && !::IsWindowVisible(hWndRight))
            ::ShowWindow(hWndRight, SW_SHOW);
        m_wndPaneContainer.ShowWindow(SW_HIDE);
        m_wndSplitter.SetSinglePaneMode(SPLIT_PANE_RIGHT);
        m_wndSplitter.SetDefaultActivePane(SPLIT_PANE_RIGHT);
        m_wndSplitter.UpdateSplitterLayout();
    } else {
        if (pane <= 3 && panes[pane] != NULL) {
            for (int i = 1; i <= 3; ++i) {
                if (panes[i] != NULL && i != pane)
                    ::ShowWindow(panes[i], SW_HIDE);
            }
            ::ShowWindow(panes[pane], SW_SHOWNA);
            CWindow(panes[pane]).GetWindowText(strTitle);
            m_wndPaneContainer.SetClient(panes[pane]);
            ::SetFocus(panes[pane]);
            shown = pane;
        } else {
            // The side bar comes back with the pane it had.
            for (int i = 1; i <= 3; ++i) {
                if (panes[i] != NULL && (::GetWindowLongW(panes[i], GWL_STYLE) & WS_VISIBLE)) {
                    CWindow(panes[i]).GetWindowText(strTitle);
                    shown = i;
                    break;
                }
            }
        }
        if (m_wndSplitter.GetSinglePaneMode() != SPLIT_PANE_NONE) {
            m_wndPaneContainer.ShowWindow(SW_SHOW);
            m_wndSplitter.SetSinglePaneMode(SPLIT_PANE_NONE);
        }
        m_wndSplitter.UpdateSplitterLayout();
    }
    m_wndPaneContainer.SetTitle(strTitle);
    SyncStateForSave();
    UISetCheck(ID_VIEW_FAVORITES, shown == 1 ? 1 : 0);
    UISetCheck(ID_VIEW_LINKLIST, shown == 2 ? 1 : 0);
    UISetCheck(ID_VIEW_HISTORYLIST, shown == 3 ? 1 : 0);
    if (m_wndStandardBar.IsWindow())
        m_wndStandardBar.OnFrameNotify1(shown == 1 ? 1 : 0);
    UIUpdateToolBar();
}

void CBrowserFrame::RefreshLanguage()
{
    HINSTANCE hInst = _AtlBaseModule.GetResourceInstance();
    const struct
    {
        HWND hWnd;
        UINT id;
    } panes[] = { { m_wndFavoriteTree, IDS_PANE_FAVORITE }, { m_wndLinkList, IDS_PANE_LINKLIST },
                  { m_wndHistoryList, IDS_PANE_HISTORYLIST } };
    for (const auto& pane : panes) {
        if (pane.hWnd == NULL || !::IsWindow(pane.hWnd))
            continue;
        WCHAR szText[256] = L"";
        if (::LoadStringW(hInst, pane.id, szText, 256) == 0)
            ::LoadStringW(_AtlBaseModule.GetModuleInstance(), pane.id, szText, 256);
        ::SetWindowTextW(pane.hWnd, szText);
        if (::GetWindowLongW(pane.hWnd, GWL_STYLE) & WS_VISIBLE)
            m_wndPaneContainer.SetTitle(szText);
    }
}

void CBrowserFrame::BindActiveBrowser(CBrowserWnd* pTab)
{
    CComPtr<IWebBrowser2> spBrowser;
    if (pTab != NULL) {
        pTab->SetStatusBar(m_hWndStatusBar);
        pTab->GetWebBrowser(&spBrowser);
    }
    if (m_wndStatusBar.IsWindow())
        m_wndStatusBar.SetBrowser(pTab);
    m_wndStandardBar.SetFrame(this, pTab);
    // The history list shows the tab's travel log and the pictures it saved of its pages.
    m_wndHistoryList.SetBrowser(pTab);
    m_wndTabBrowser.GetTabBar().SetFrame(this, pTab);
    m_wndStandardBar.SetBrowser(spBrowser);
    m_wndLinkList.SetBrowser(spBrowser);
    m_proxy.SetBrowser(spBrowser);
    UpdateTitle();
}

LRESULT CBrowserFrame::OnActiveBrowserChanged(WORD, WORD, HWND, BOOL&)
{
    BindActiveBrowser(m_wndTabBrowser.GetActiveBrowser());
    return 0;
}

LRESULT CBrowserFrame::OnBrowserStatusChanged(WORD, WORD, HWND, BOOL&)
{
    if (m_wndStatusBar.IsWindow())
        m_wndStatusBar.UpdateSwitches();
    return 0;
}

LRESULT CBrowserFrame::OnBrowserTitleChanged(WORD, WORD, HWND, BOOL&)
{
    UpdateTitle();
    return 0;
}

LRESULT CBrowserFrame::OnTabHistoryNotify(int, LPNMHDR pnmh, BOOL&)
{
    const NMTBWTRAVEL* pTravel = (const NMTBWTRAVEL*)pnmh;
    if (pTravel->nIndex == GetCurrentTabIndex() && m_wndHistoryList.IsWindow())
        m_wndHistoryList.Refresh(abs(pTravel->nTotal - pTravel->nBack - 1));
    return 0;
}

int CBrowserFrame::GetCurrentTabIndex()
{
    if (!m_wndTabBrowser.IsWindow() || !m_wndTabBrowser.GetTabCtrl().IsWindow())
        return -1;
    return m_wndTabBrowser.GetTabCtrl().GetCurSel();
}

// ---- The favourites

void CBrowserFrame::OpenFavoriteFromTree(HTREEITEM hItem, BOOL bNewTab)
{
    if (hItem != NULL && m_wndFavoriteTree.GetChildItem(hItem) == NULL)
        OpenFavorite(hItem, bNewTab);
}

LRESULT CBrowserFrame::OnFavoriteTreeClick(int, LPNMHDR, BOOL&)
{
    const DWORD pos = ::GetMessagePos();
    TVHITTESTINFO hit = {};
    hit.pt.x = GET_X_LPARAM(pos);
    hit.pt.y = GET_Y_LPARAM(pos);
    m_wndFavoriteTree.ScreenToClient(&hit.pt);
    HTREEITEM hItem = m_wndFavoriteTree.HitTest(&hit);
    if (hItem != NULL) {
        m_wndFavoriteTree.SelectItem(hItem);
        OpenFavoriteFromTree(hItem, FALSE);
    }
    return 0;
}

LRESULT CBrowserFrame::OnFavoriteTreeOpenNewTab(int, LPNMHDR, BOOL&)
{
    const DWORD pos = ::GetMessagePos();
    TVHITTESTINFO hit = {};
    hit.pt.x = GET_X_LPARAM(pos);
    hit.pt.y = GET_Y_LPARAM(pos);
    m_wndFavoriteTree.ScreenToClient(&hit.pt);
    HTREEITEM hItem = m_wndFavoriteTree.HitTest(&hit);
    if (hItem != NULL) {
        m_wndFavoriteTree.SelectItem(hItem);
        OpenFavoriteFromTree(hItem, TRUE);
    }
    return 0;
}

LRESULT CBrowserFrame::OnFavoriteTreeReturn(int, LPNMHDR, BOOL&)
{
    OpenFavoriteFromTree(m_wndFavoriteTree.GetSelectedItem(), FALSE);
    return 0;
}

CString CBrowserFrame::GetFavoritesFolder()
{
    return CFavoriteTreeCtrl::GetFavoritesFolder();
}

void CBrowserFrame::OpenFavorite(HTREEITEM hItem, BOOL bNewTab)
{
    CString strFolder = GetFavoritesFolder();
    if (strFolder.IsEmpty() || hItem == NULL)
        return;
    CString strRelative;
    for (HTREEITEM h = hItem; h != NULL; h = m_wndFavoriteTree.GetParentItem(h)) {
        CString strText;
        m_wndFavoriteTree.GetItemText(h, strText);
        strRelative = strRelative.IsEmpty() ? strText : strText + L"\\" + strRelative;
    }
    strRelative += L".url";
    CString strPath = strFolder;
    if (strPath.Right(1) != L"\\")
        strPath += L"\\";
    strPath += strRelative;

    CComPtr<IShellLinkW> spLink;
    if (FAILED(CreateShortcutObject(strPath, &spLink)) || !spLink)
        return;
    WCHAR szUrl[2084] = L"";
    if (spLink->GetPath(szUrl, 2084, NULL, SLGP_UNCPRIORITY) != S_OK)
        return;
    if (!bNewTab) {
        CBrowserWnd* pTab = m_wndTabBrowser.GetActiveBrowser();
        CComPtr<IWebBrowser2> spBrowser;
        if (pTab != NULL && SUCCEEDED(pTab->GetWebBrowser(&spBrowser)) && spBrowser) {
            CComVariant vEmpty;
            spBrowser->Navigate(CComBSTR(szUrl), &vEmpty, &vEmpty, &vEmpty, &vEmpty);
        }
        return;
    }
    const int index = m_wndTabBrowser.InsertTab((UINT)(GetCurrentTabIndex() + 1), szUrl, &GUID_NULL);
    if (index >= 0)
        m_wndTabBrowser.SelectTab(index);
}

HRESULT CreateShortcutObject(LPCWSTR pszPath, IShellLinkW** ppLink)
{
    if (pszPath == NULL || !::PathFileExistsW(pszPath))
        return E_ACCESSDENIED;
    if (ppLink == NULL)
        return E_ABORT;
    *ppLink = NULL;
    const bool bInternetShortcut = lstrcmpiW(::PathFindExtensionW(pszPath), L".url") == 0;
    CComPtr<IShellLinkW> spLink;
    HRESULT hr = ::CoCreateInstance(bInternetShortcut ? CLSID_InternetShortcut : CLSID_ShellLink, NULL,
                                    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IShellLinkW, (void**)&spLink);
    if (FAILED(hr))
        return hr;
    CComQIPtr<IPersistFile> spFile(spLink);
    if (!spFile)
        return E_NOINTERFACE;
    hr = spFile->Load(pszPath, STGM_READ);
    if (FAILED(hr))
        return hr;
    *ppLink = spLink.Detach();
    return S_OK;
}

// ---- Commands

LRESULT CBrowserFrame::OnFocusAddressBox(WORD wNotifyCode, WORD, HWND, BOOL&)
{
    if (m_wndStandardBar.IsWindow())
        m_wndStandardBar.SendMessage(WM_COMMAND, MAKEWPARAM(ID_FOCUS_ADDRESSBOX, wNotifyCode), 0);
    return 0;
}

LRESULT CBrowserFrame::OnPaneClose(WORD, WORD, HWND, BOOL&)
{
    OnViewSidebarPane(0);
    return 0;
}

LRESULT CBrowserFrame::OnRegisterIntoPivlet(WORD, WORD, HWND, BOOL&)
{
    CBrowserWnd* pTab = m_wndTabBrowser.GetActiveBrowser();
    if (pTab == NULL)
        return 0;
    CComPtr<IPivlet> spPivlet;
    if (SUCCEEDED(GetPivletPlugin(&spPivlet)) && spPivlet)
        pTab->SendToFloatingBrowser(spPivlet, NULL);
    return 0;
}

LRESULT CBrowserFrame::OnViewFavorites(WORD, WORD, HWND, BOOL&)
{
    OnViewSidebarPane(1);
    return 0;
}

LRESULT CBrowserFrame::OnViewLinkList(WORD, WORD, HWND, BOOL&)
{
    OnViewSidebarPane(2);
    return 0;
}

LRESULT CBrowserFrame::OnViewHistoryList(WORD, WORD, HWND, BOOL&)
{
    OnViewSidebarPane(3);
    return 0;
}

namespace {

// The active tab's browser, or none.
CComPtr<IWebBrowser2> ActiveWebBrowser(CTabBrowserWnd& container)
{
    CComPtr<IWebBrowser2> spBrowser;
    CBrowserWnd* pTab = container.IsWindow() ? container.GetActiveBrowser() : NULL;
    if (pTab != NULL)
        pTab->GetWebBrowser(&spBrowser);
    return spBrowser;
}

} // namespace

LRESULT CBrowserFrame::OnGoBack(WORD, WORD, HWND, BOOL&)
{
    if (CComPtr<IWebBrowser2> spBrowser = ActiveWebBrowser(m_wndTabBrowser))
        spBrowser->GoBack();
    return 0;
}

LRESULT CBrowserFrame::OnGoForward(WORD, WORD, HWND, BOOL&)
{
    if (CComPtr<IWebBrowser2> spBrowser = ActiveWebBrowser(m_wndTabBrowser))
        spBrowser->GoForward();
    return 0;
}

LRESULT CBrowserFrame::OnGoHome(WORD, WORD, HWND, BOOL&)
{
    if (CComPtr<IWebBrowser2> spBrowser = ActiveWebBrowser(m_wndTabBrowser))
        spBrowser->GoHome();
    return 0;
}

LRESULT CBrowserFrame::OnStop(WORD, WORD, HWND, BOOL&)
{
    if (CComPtr<IWebBrowser2> spBrowser = ActiveWebBrowser(m_wndTabBrowser))
        spBrowser->Stop();
    return 0;
}

LRESULT CBrowserFrame::OnRefresh(WORD, WORD, HWND, BOOL&)
{
    if (CComPtr<IWebBrowser2> spBrowser = ActiveWebBrowser(m_wndTabBrowser))
        spBrowser->Refresh();
    return 0;
}

LRESULT CBrowserFrame::OnInternetOptions(WORD, WORD, HWND, BOOL&)
{
    LaunchInternetOptions(m_hWnd);
    return 0;
}

LRESULT CBrowserFrame::OnNewTab(WORD, WORD, HWND, BOOL&)
{
    const int index = m_wndTabBrowser.InsertTab((UINT)(GetCurrentTabIndex() + 1), NULL, &GUID_NULL);
    if (index >= 0)
        m_wndTabBrowser.SelectTab(index);
    PostMessage(WM_COMMAND, MAKEWPARAM(ID_FOCUS_ADDRESSBOX, 1), 0);
    return 0;
}

LRESULT CBrowserFrame::OnCloseTab(WORD, WORD, HWND, BOOL&)
{
    const int index = GetCurrentTabIndex();
    if (index >= 0)
        m_wndTabBrowser.CloseTab((UINT)index);
    return 0;
}

LRESULT CBrowserFrame::OnPackTabs(WORD, WORD, HWND, BOOL&)
{
    if (m_wndTabBrowser.IsWindow())
        m_wndTabBrowser.PackTabs();
    return 0;
}

LRESULT CBrowserFrame::OnFixTabWidth(WORD, WORD, HWND, BOOL&)
{
    CPVTabCtrl& tabCtrl = m_wndTabBrowser.GetTabCtrl();
    if (!tabCtrl.IsWindow())
        return 0;
    BOOL bFixed = FALSE;
    tabCtrl.SendMessage(PVTCM_GETFIXEDWIDTH, (WPARAM)&bFixed);
    tabCtrl.SendMessage(PVTCM_SETFIXEDWIDTH, !bFixed, kFixedTabWidth);
    return 0;
}

LRESULT CBrowserFrame::OnCloseOtherTabs(WORD wNotifyCode, WORD wID, HWND, BOOL&)
{
    CBrowserWnd* pTab = m_wndTabBrowser.IsWindow() ? m_wndTabBrowser.GetActiveBrowser() : NULL;
    if (pTab != NULL)
        m_wndTabBrowser.SendMessage(WM_COMMAND, MAKEWPARAM(wID, wNotifyCode), (LPARAM)pTab->m_hWnd);
    return 0;
}

LRESULT CBrowserFrame::OnDefaultSecurity(WORD, WORD wID, HWND, BOOL&)
{
    if (m_wndTabBrowser.IsWindow())
        m_wndTabBrowser.ToggleDefaultDownloadControl(kSecurityBits[wID - ID_DEFAULTSECURITY_FIRST]);
    return 0;
}

LRESULT CBrowserFrame::OnTabSecurity(WORD, WORD wID, HWND, BOOL&)
{
    CBrowserWnd* pTab = m_wndTabBrowser.IsWindow() ? m_wndTabBrowser.GetActiveBrowser() : NULL;
    if (pTab != NULL)
        pTab->ToggleDownloadControl(kSecurityBits[wID - ID_TABSECURITY_FIRST]);
    return 0;
}

LRESULT CBrowserFrame::OnMouseGestures(WORD, WORD, HWND, BOOL&)
{
    m_gestures.SetEnabled(!m_gestures.IsEnabled());
    m_gesturesEnabled = m_gestures.IsEnabled();
    return 0;
}

BOOL CBrowserFrame::OnRangeCommand(UINT id)
{
    if (id >= ID_FAVORITE_FIRST && id <= (UINT)m_favoriteIdBound) {
        OnFavoriteMenu(id);
        return TRUE;
    }
    if (id >= ID_TABLIST_FIRST && id <= (UINT)m_tabListIdBound) {
        OnTabListMenu(id);
        return TRUE;
    }
    if (id >= ID_IETOOLBAR_FIRST && id <= ID_IETOOLBAR_LAST) {
        OnIEToolbarMenu(id);
        return TRUE;
    }
    return FALSE;
}

void CBrowserFrame::OnFavoriteMenu(UINT id)
{
    if (!m_wndFavoriteTree.IsWindow())
        return;
    HTREEITEM hItem = m_wndFavoriteTree.ItemFromMenuIndex((int)(id - ID_FAVORITE_FIRST));
    if (hItem == NULL || m_wndFavoriteTree.GetChildItem(hItem) != NULL)
        return;
    OpenFavorite(hItem, ::GetAsyncKeyState(VK_SHIFT) < 0);
}

void CBrowserFrame::OnTabListMenu(UINT id)
{
    const int index = (int)(id - ID_TABLIST_FIRST);
    if (m_wndTabBrowser.IsWindow() && index < m_wndTabBrowser.GetTabCount())
        m_wndTabBrowser.SelectTab(index);
}

void CBrowserFrame::OnIEToolbarMenu(UINT id)
{
    ToggleIEToolbar((int)(id - ID_IETOOLBAR_FIRST));
}

// ---- Menus

void CBrowserFrame::SetMenuItemState(HMENU hMenu, UINT id, UINT state)
{
    MENUITEMINFOW mii = {};
    mii.cbSize = GetMenuItemInfoSize();
    mii.fMask = MIIM_STATE;
    mii.fState = state;
    ::SetMenuItemInfoW(hMenu, id, FALSE, &mii);
}

void CBrowserFrame::FillToolbarMenu(HMENU hViewMenu)
{
    std::vector<CIEToolbar>& list = m_toolbars.GetList();
    if (list.empty()) {
        ::DeleteMenu(hViewMenu, ID_VIEW_TOOLBAR, MF_BYCOMMAND);
        return;
    }
    HMENU hPopup = ::CreatePopupMenu();
    for (size_t i = 0; i < list.size(); ++i) {
        const UINT id = ID_IETOOLBAR_FIRST + (UINT)i;
        bool bShown = false;
        if (list[i].GetBandId() != 0 && m_wndToolbarReBar.IsWindow()) {
            const int band = (int)m_wndToolbarReBar.SendMessage(RB_IDTOINDEX, list[i].GetBandId());
            if (band >= 0) {
                REBARBANDINFOW rbbi = {};
                rbbi.cbSize = sizeof rbbi;
                rbbi.fMask = RBBIM_CHILD;
                if (m_wndToolbarReBar.SendMessage(RB_GETBANDINFOW, band, (LPARAM)&rbbi) && rbbi.hwndChild != NULL &&
                    ::IsWindow(rbbi.hwndChild) && ::IsWindowVisible(rbbi.hwndChild))
                    bShown = true;
            }
        }
        ::AppendMenuW(hPopup, MF_STRING | (bShown ? MF_CHECKED : 0), id, list[i].GetName());
    }
    MENUITEMINFOW mii = {};
    mii.cbSize = GetMenuItemInfoSize();
    mii.fMask = MIIM_SUBMENU;
    mii.hSubMenu = hPopup;
    if (!::SetMenuItemInfoW(hViewMenu, ID_VIEW_TOOLBAR, FALSE, &mii))
        ::DestroyMenu(hPopup);
}

LRESULT CBrowserFrame::OnInitMenuPopup(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    HMENU hMenu = (HMENU)wParam;
    if (hMenu == NULL)
        return 0;
    BOOL bFixed = FALSE;
    CPVTabCtrl& tabCtrl = m_wndTabBrowser.GetTabCtrl();
    if (tabCtrl.IsWindow())
        tabCtrl.SendMessage(PVTCM_GETFIXEDWIDTH, (WPARAM)&bFixed);
    SetMenuItemState(hMenu, ID_TAB_FIXWIDTH, bFixed ? MFS_CHECKED : MFS_UNCHECKED);

    // Set bits allow images, sounds and videos; set bits forbid scripts, controls and applets.
    const bool kSetMeansOn[6] = { true, true, true, false, false, false };
    const DWORD dwDefault = m_wndTabBrowser.GetDefaultDownloadControl();
    CBrowserWnd* pTab = m_wndTabBrowser.IsWindow() ? m_wndTabBrowser.GetActiveBrowser() : NULL;
    for (int i = 0; i < 6; ++i) {
        const bool bDefaultOn = ((dwDefault & kSecurityBits[i]) != 0) == kSetMeansOn[i];
        SetMenuItemState(hMenu, ID_DEFAULTSECURITY_FIRST + i, bDefaultOn ? MFS_CHECKED : MFS_UNCHECKED);
        if (pTab != NULL) {
            const bool bTabOn = ((pTab->GetDownloadControl() & kSecurityBits[i]) != 0) == kSetMeansOn[i];
            SetMenuItemState(hMenu, ID_TABSECURITY_FIRST + i, bTabOn ? MFS_CHECKED : MFS_UNCHECKED);
        }
    }
    SetMenuItemState(hMenu, ID_TOOL_MOUSEGESTURES, m_gestures.IsEnabled() ? MFS_CHECKED : MFS_UNCHECKED);

    MENUINFO mi = {};
    mi.cbSize = sizeof mi;
    mi.fMask = MIM_MENUDATA;
    if (!::GetMenuInfo(hMenu, &mi))
        return 0;
    switch (mi.dwMenuData) {
    case 4:
        FillToolbarMenu(hMenu);
        break;
    case 5:
        if (::GetMenuItemCount(hMenu) == 1 && ::GetMenuItemID(hMenu, 0) == ID_FAVORITE_PLACEHOLDER &&
            m_wndFavoriteTree.IsWindow()) {
            MENUINFO miHeight = {};
            miHeight.cbSize = sizeof miHeight;
            miHeight.fMask = MIM_MAXHEIGHT;
            miHeight.cyMax = (UINT)::GetSystemMetrics(SM_CYSCREEN) / 2;
            ::SetMenuInfo(hMenu, &miHeight);
            m_favoriteIdBound = (int)m_wndFavoriteTree.BuildMenu(hMenu, ID_FAVORITE_FIRST);
        }
        break;
    case 6: {
        int lastSeparator = -1;
        const int count = ::GetMenuItemCount(hMenu);
        for (int pos = count - 1; pos >= 1; --pos) {
            if (::GetMenuState(hMenu, (UINT)pos, MF_BYPOSITION) & MF_SEPARATOR) {
                lastSeparator = pos;
                break;
            }
        }
        for (int pos = count - 1; pos > lastSeparator; --pos)
            ::DeleteMenu(hMenu, (UINT)pos, MF_BYPOSITION);
        if (m_wndTabBrowser.IsWindow())
            m_tabListIdBound = (int)m_wndTabBrowser.BuildTabListMenu(hMenu, ID_TABLIST_FIRST);
        SetMenuItemState(hMenu, ID_TAB_FIXWIDTH, bFixed ? MFS_CHECKED : MFS_UNCHECKED);
        // The same pop-up may open again after tabs came: packing is offered again then.
        SetMenuItemState(hMenu, ID_TAB_PACK, m_wndTabBrowser.GetTabCount() < 2 ? MFS_GRAYED | MFS_DISABLED : MFS_ENABLED);
        break;
    }
    default:
        break;
    }
    return 0;
}

LRESULT CBrowserFrame::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    LPDRAWITEMSTRUCT pdis = (LPDRAWITEMSTRUCT)lParam;
    if (pdis == NULL || pdis->CtlType != ODT_MENU) {
        bHandled = FALSE;
        return 0;
    }
    HTREEITEM hItem = (HTREEITEM)pdis->itemData;
    if (hItem != NULL && m_wndFavoriteTree.IsWindow()) {
        HIMAGELIST hImages = m_wndFavoriteTree.GetImageList(TVSIL_NORMAL);
        const int image = m_wndFavoriteTree.GetChildItem(hItem) != NULL ? 1 : 0;
        if (hImages != NULL)
            ImageList_Draw(hImages, image, pdis->hDC, 0, pdis->rcItem.top, ILD_TRANSPARENT);
    }
    return TRUE;
}

// ---- Destruction

LRESULT CBrowserFrame::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    SaveIEToolbarXml();
    m_toolbars.CloseAll();

    m_hWndClient = NULL;
    SyncStateForSave();

    // A page can change what the tab file holds of it without telling its tab (an address
    // changed by the page itself): the last word on the tabs compares them all, and writes them
    // when they differ from the file.
    if (m_bTabsRestored && m_wndTabBrowser.IsWindow() && !m_strDataFolder.IsEmpty())
        m_wndTabBrowser.SaveChangedTabs(TabFilePath());
    // Nothing may still point at a tab once the container and its tabs are gone.
    BindActiveBrowser(NULL);
    if (m_wndTabBrowser.IsWindow())
        m_wndTabBrowser.DestroyWindow();

    if (m_wndStandardBar.IsWindow()) {
        CString strPath = m_strDataFolder;
        ::PathAppendW(strPath.GetBuffer(MAX_PATH + m_strDataFolder.GetLength()), L"StandardBar.xml");
        strPath.ReleaseBuffer();
        if (!m_strDataFolder.IsEmpty() && !m_bStandardBarFileHeld)
            m_wndStandardBar.SaveSettings(strPath);
        m_wndStandardBar.SetBrowser(NULL);
        m_wndStandardBar.DestroyWindow();
    }
    if (m_hWndToolBar != NULL && ::GetParent(m_hWndToolBar) == m_hWnd)
        ::DestroyWindow(m_hWndToolBar);
    m_hWndToolBar = NULL;
    if (m_wndToolbarReBar.IsWindow())
        m_wndToolbarReBar.DestroyWindow();
    m_wndToolbarReBar.m_hWnd = NULL;
    if (m_wndHistoryList.IsWindow())
        m_wndHistoryList.DestroyWindow();
    if (m_wndLinkList.IsWindow())
        m_wndLinkList.DestroyWindow();
    if (m_wndFavoriteTree.IsWindow()) {
        if (m_wndPaneContainer.IsWindow())
            m_wndPaneContainer.SetClient(NULL);
        HIMAGELIST hImages = m_wndFavoriteTree.SetImageList(NULL, TVSIL_NORMAL);
        m_wndFavoriteTree.DestroyWindow();
        if (hImages != NULL)
            ImageList_Destroy(hImages);
    }
    if (m_wndStatusBar.IsWindow())
        m_wndStatusBar.DestroyWindow();
    m_hWndStatusBar = NULL;
    if (m_wndPaneContainer.IsWindow()) {
        if (m_wndPaneContainer.m_tb.IsWindow())
            m_wndPaneContainer.m_tb.DestroyWindow();
        m_wndPaneContainer.DestroyWindow();
    }
    if (m_wndSplitter.IsWindow())
        m_wndSplitter.DestroyWindow();
    m_UIElements.clear();
    ::OleUninitialize();
    return 0;
}

// ---- The Internet Explorer tool bars

#ifndef DBIMF_NOGRIPPER
#define DBIMF_NOGRIPPER 0x0800
#endif
#ifndef DBIMF_ALWAYSGRIPPER
#define DBIMF_ALWAYSGRIPPER 0x1000
#endif

void CBrowserFrame::ToggleIEToolbar(int index)
{
    CIEToolbar* pToolbar = m_toolbars.GetAt(index);
    if (pToolbar == NULL || !m_wndToolbarReBar.IsWindow())
        return;
    CComPtr<IDeskBand> spBand;
    if (FAILED(pToolbar->GetDeskBand(&spBand)) || !spBand) {
        spBand.Release();
        if (FAILED(pToolbar->Create(GetUnknown())))
            return;
        if (FAILED(pToolbar->GetDeskBand(&spBand)) || !spBand)
            return;
    }
    HWND hWndBand = NULL;
    if (pToolbar->GetBandId() != 0) {
        const int band = (int)m_wndToolbarReBar.SendMessage(RB_IDTOINDEX, pToolbar->GetBandId());
        spBand->GetWindow(&hWndBand);
        if (hWndBand != NULL && (::GetWindowLongW(hWndBand, GWL_STYLE) & WS_VISIBLE)) {
            spBand->ShowDW(FALSE);
            m_wndToolbarReBar.SendMessage(RB_SHOWBAND, band, FALSE);
        } else {
            m_wndToolbarReBar.SendMessage(RB_SHOWBAND, band, TRUE);
            spBand->ShowDW(TRUE);
        }
        return;
    }

    // First display: a band of its own at the end of the tool-bar rebar.
    const DWORD dwBandId = ID_IETOOLBAR_FIRST + (DWORD)index;
    DESKBANDINFO dbi = {};
    dbi.dwMask = DBIM_MINSIZE | DBIM_MAXSIZE | DBIM_INTEGRAL | DBIM_ACTUAL | DBIM_TITLE | DBIM_MODEFLAGS | DBIM_BKCOLOR;
    if (FAILED(spBand->GetBandInfo(dwBandId, DBIF_VIEWMODE_NORMAL, &dbi)))
        dbi.dwMask = 0;
    spBand->GetWindow(&hWndBand);

    REBARBANDINFOW rbbi = {};
    rbbi.cbSize = sizeof rbbi;
    rbbi.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_ID;
    rbbi.fStyle = RBBS_BREAK;
    rbbi.hwndChild = hWndBand;
    rbbi.wID = dwBandId;
    if (dbi.dwMask & DBIM_MINSIZE) {
        rbbi.fMask |= RBBIM_CHILDSIZE;
        rbbi.cxMinChild = dbi.ptMinSize.x;
        rbbi.cyMinChild = dbi.ptMinSize.y;
    }
    if (dbi.dwMask & DBIM_MAXSIZE) {
        rbbi.fMask |= RBBIM_CHILDSIZE;
        rbbi.cyMaxChild = dbi.ptMaxSize.y;
    }
    if (dbi.dwMask & DBIM_INTEGRAL) {
        rbbi.fMask |= RBBIM_CHILDSIZE;
        rbbi.cyIntegral = dbi.ptIntegral.y;
    }
    if (dbi.dwMask & DBIM_ACTUAL) {
        rbbi.fMask |= RBBIM_CHILDSIZE | RBBIM_IDEALSIZE;
        rbbi.cxIdeal = dbi.ptActual.x;
        rbbi.cyChild = dbi.ptActual.y;
    }
    if (dbi.dwMask & DBIM_TITLE) {
        rbbi.fMask |= RBBIM_TEXT;
        rbbi.lpText = dbi.wszTitle;
    }
    if (dbi.dwMask & DBIM_MODEFLAGS) {
        const struct
        {
            DWORD mode;
            UINT style;
        } kStyles[] = { { DBIMF_FIXED, RBBS_FIXEDSIZE },
                        { DBIMF_FIXEDBMP, RBBS_FIXEDBMP },
                        { DBIMF_VARIABLEHEIGHT, RBBS_VARIABLEHEIGHT },
                        { DBIMF_USECHEVRON, RBBS_USECHEVRON },
                        { DBIMF_BREAK, RBBS_BREAK },
                        { DBIMF_NOGRIPPER, RBBS_NOGRIPPER },
                        { DBIMF_ALWAYSGRIPPER, RBBS_GRIPPERALWAYS } };
        for (const auto& entry : kStyles) {
            if (dbi.dwModeFlags & entry.mode)
                rbbi.fStyle |= entry.style;
        }
        if ((dbi.dwMask & DBIM_BKCOLOR) && (dbi.dwModeFlags & DBIMF_BKCOLOR)) {
            rbbi.fMask |= RBBIM_COLORS;
            rbbi.clrFore = CLR_DEFAULT;
            rbbi.clrBack = dbi.crBkgnd;
        }
    }
    m_wndToolbarReBar.SendMessage(RB_INSERTBANDW, (WPARAM)-1, (LPARAM)&rbbi);
    pToolbar->SetBandId(dwBandId);
    spBand->ShowDW(TRUE);
    UpdateLayout(TRUE);
}

void CBrowserFrame::ShowIEToolbarByClsid(REFCLSID clsid, BOOL bShow)
{
    std::vector<CIEToolbar>& list = m_toolbars.GetList();
    for (size_t i = 0; i < list.size(); ++i) {
        if (!IsEqualCLSID(list[i].GetClsid(), clsid))
            continue;
        int band = -1;
        if (list[i].GetBandId() != 0 && m_wndToolbarReBar.IsWindow())
            band = (int)m_wndToolbarReBar.SendMessage(RB_IDTOINDEX, list[i].GetBandId());
        if (band >= 0)
            m_wndToolbarReBar.SendMessage(RB_SHOWBAND, band, bShow);
        else if (bShow)
            ToggleIEToolbar((int)i);
        return;
    }
}

namespace {

bool IsElementNamed(IXMLDOMElement* pElement, LPCWSTR pszName)
{
    CComBSTR name;
    return SUCCEEDED(pElement->get_tagName(&name)) && name.m_str != NULL && wcscmp(name.m_str, pszName) == 0;
}

} // namespace

void CBrowserFrame::LoadIEToolbarXml()
{
    if (m_strDataFolder.IsEmpty())
        return;
    const CString strPath = DataFile(m_strDataFolder, L"IEToolbar.xml");
    m_bIEToolbarFileHeld = false;
    m_bIEToolbarsRead = true;
    if (!tolmarch::KeptFileExists(strPath))
        return;
    CComPtr<IXMLDOMDocument> spDoc;
    if (FAILED(::CoCreateInstance(CLSID_DOMDocument, NULL, CLSCTX_INPROC_SERVER, __uuidof(IXMLDOMDocument), (void**)&spDoc))) {
        // Without a parser the choice is not known: the file stays as it is for this session.
        m_bIEToolbarFileHeld = true;
        return;
    }
    spDoc->put_async(VARIANT_FALSE);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    CComPtr<IXMLDOMElement> spRoot;
    const HRESULT hrLoad = spDoc->load(CComVariant(strPath), &loaded);
    if (hrLoad != S_OK || loaded != VARIANT_TRUE || spDoc->get_documentElement(&spRoot) != S_OK || !spRoot ||
        !IsElementNamed(spRoot, L"ietoolbar")) {
        if ((hrLoad != S_OK || loaded != VARIANT_TRUE) && LoadRanOutOfMemory(spDoc, hrLoad)) {
            // A parser that ran out of memory read nothing of the choice: the list stays as it is,
            // unwritten for this session.
            m_bIEToolbarFileHeld = true;
            return;
        }
        // A list that is there but does not load is set aside; no bar is shown from it.
        m_bIEToolbarFileHeld = !SetDamagedFileAside(m_hWnd, strPath);
        return;
    }
    CComPtr<IXMLDOMNodeList> spNodes;
    if (FAILED(spDoc->selectNodes(CComBSTR(L"ietoolbar/show/clsid"), &spNodes)) || !spNodes)
        return;
    // The list is read whole first: showing a tool bar may run its code.
    std::vector<CLSID> shown;
    for (;;) {
        CComPtr<IXMLDOMNode> spNode;
        if (spNodes->nextNode(&spNode) != S_OK || !spNode)
            break;
        CComBSTR bstrText;
        if (FAILED(spNode->get_text(&bstrText)) || bstrText.m_str == NULL)
            continue;
        CLSID clsid = GUID_NULL;
        if (SUCCEEDED(::CLSIDFromString(bstrText, &clsid)) && !IsEqualCLSID(clsid, GUID_NULL))
            shown.push_back(clsid);
    }
    for (const CLSID& clsid : shown)
        ShowIEToolbarByClsid(clsid, TRUE);
}

void CBrowserFrame::SaveIEToolbarXml()
{
    // A frame that never read the user's choice (it went before its first show, or another frame
    // of the module made that show) has nothing to say about it.
    if (m_strDataFolder.IsEmpty() || m_bIEToolbarFileHeld || !m_bIEToolbarsRead)
        return;
    CComPtr<IXMLDOMDocument> spDoc;
    if (FAILED(::CoCreateInstance(CLSID_DOMDocument, NULL, CLSCTX_INPROC_SERVER, __uuidof(IXMLDOMDocument), (void**)&spDoc)))
        return;
    CComPtr<IXMLDOMProcessingInstruction> spDecl;
    CComPtr<IXMLDOMElement> spRoot, spShow;
    if (FAILED(spDoc->createProcessingInstruction(CComBSTR(L"xml"), CComBSTR(L"version=\"1.0\" encoding=\"utf-8\""),
                                                  &spDecl)) ||
        FAILED(spDoc->createElement(CComBSTR(L"ietoolbar"), &spRoot)) ||
        FAILED(spDoc->createElement(CComBSTR(L"show"), &spShow)))
        return;
    if (FAILED(spDoc->appendChild(spDecl, NULL)) || FAILED(spDoc->appendChild(spRoot, NULL)) ||
        FAILED(spRoot->appendChild(spShow, NULL)))
        return;
    const int count = m_wndToolbarReBar.IsWindow() ? (int)m_wndToolbarReBar.SendMessage(RB_GETBANDCOUNT) : 0;
    for (int band = 0; band < count; ++band) {
        REBARBANDINFOW rbbi = {};
        rbbi.cbSize = sizeof rbbi;
        rbbi.fMask = RBBIM_CHILD | RBBIM_ID;
        if (!m_wndToolbarReBar.SendMessage(RB_GETBANDINFOW, band, (LPARAM)&rbbi))
            continue;
        if (rbbi.hwndChild == NULL || !::IsWindow(rbbi.hwndChild) ||
            !(::GetWindowLongW(rbbi.hwndChild, GWL_STYLE) & WS_VISIBLE))
            continue;
        CIEToolbar* pToolbar = m_toolbars.FindByBandId(rbbi.wID);
        if (pToolbar == NULL)
            continue;
        LPOLESTR pszClsid = NULL;
        if (FAILED(::StringFromCLSID(pToolbar->GetClsid(), &pszClsid)))
            continue;
        CComPtr<IXMLDOMElement> spClsid;
        if (SUCCEEDED(spDoc->createElement(CComBSTR(L"clsid"), &spClsid))) {
            spClsid->put_text(CComBSTR(pszClsid));
            spShow->appendChild(spClsid, NULL);
        }
        ::CoTaskMemFree(pszClsid);
    }
    tolmarch::SaveKeptDocument(spDoc, DataFile(m_strDataFolder, L"IEToolbar.xml"));
}
