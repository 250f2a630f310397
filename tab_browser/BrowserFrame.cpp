#include "BrowserFrame.h"

#include <gdiplus.h>

#include <string>
#include <vector>

#include "FileVersion.h"
#include "Helpers.h"
#include "PluginCommand.h"

OBJECT_ENTRY_AUTO(CLSID_BrowserFrame, CBrowserFrame)

namespace {

const wchar_t kPluginName[] = L"Browser";

// Defaults of the layout fields the frame keeps itself.
const int kDefaultSidebarWidth = 120;
const int kBothPanes = -1;
const DWORD kDefaultReservedValue = 1;

// Defaults of what the bars, the tab control and the gestures keep.
const DWORD kDefaultClipAction = 32821;
const int kDefaultSearchBoxWidth = 100;
const int kDefaultFixedTabWidth = 120;

const DWORD kHeaderSize = sizeof(FrameStateRecord);

} // namespace

CBrowserFrame::CBrowserFrame()
    : m_bAdvised(false)
    , m_gdiplusToken(0)
    , m_hAccel(NULL)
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

STDMETHODIMP CBrowserFrame::ShowDW(BOOL fShow)
{
    if (!m_spUnkSite)
        return S_OK;
    CComQIPtr<IOleInPlaceFrame> spInPlaceFrame(m_spUnkSite);
    if (!spInPlaceFrame)
        return S_OK;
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
    Create(parent, rc, NULL, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    if (IsWindow())
        m_hAccel = ::LoadAcceleratorsW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(IDR_BROWSERACCEL));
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

STDMETHODIMP CBrowserFrame::QueryService(REFGUID, REFIID, void** ppv)
{
    if (ppv == NULL)
        return E_UNEXPECTED;
    *ppv = NULL;
    // The active tab's browser is handed out by the browser proxy once the tabs exist.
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
    // The active tab's title comes from the tab container's window text.
    CComBSTR bstrTitle(L"");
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
    // The splitter and the side-bar panes report their layout here once they exist.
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
    return hrResult;
}
