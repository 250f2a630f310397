#include "BrowserWnd.h"

#include "Helpers.h"
#include "PivletHelpers.h"

OBJECT_ENTRY_AUTO(CLSID_CBrowserWnd, CBrowserWnd)

namespace {

const HRESULT kInvalidIndex = HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);

struct FadeName
{
    const wchar_t* name;
    BWFADE fade;
};
// In the order in which names are compared.
const FadeName kFadeNames[] = {
    { L"fast", BWFADE_FAST }, { L"slow", BWFADE_SLOW }, { L"normal", BWFADE_NORMAL },
    { L"none", BWFADE_NONE }, { L"keep", BWFADE_KEEP },
};

CComAutoCriticalSection& GitLock()
{
    static CComAutoCriticalSection cs;
    return cs;
}

IGlobalInterfaceTable* Git()
{
    static IGlobalInterfaceTable* pGit = NULL;
    CComCritSecLock<CComAutoCriticalSection> lock(GitLock());
    if (pGit == NULL)
        ::CoCreateInstance(CLSID_StdGlobalInterfaceTable, NULL, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                           (void**)&pGit);
    return pGit;
}

} // namespace

BWFADE FadeNameToProcess(LPCWSTR pszName)
{
    if (pszName == NULL)
        return BWFADE_SYSTEM;
    for (const auto& f : kFadeNames) {
        if (lstrcmpiW(pszName, f.name) == 0)
            return f.fade;
    }
    return BWFADE_SYSTEM;
}

CString FadeProcessToName(BWFADE fade)
{
    switch (fade) {
    case BWFADE_NONE: return L"none";
    case BWFADE_SLOW: return L"slow";
    case BWFADE_NORMAL: return L"normal";
    case BWFADE_FAST: return L"fast";
    case BWFADE_KEEP: return L"keep";
    default: return L"";
    }
}

CBrowserWnd::CBrowserWnd()
    : m_dwGitCookie(0)
    , m_dwHomeThreadId(::GetCurrentThreadId())
    , m_mouseOver(0)
    , m_layeredWindowAlphaEnable(VARIANT_FALSE)
    , m_refreshReason(BWREFRESH_USER)
    , m_hThread(NULL)
    , m_dwThreadId(0)
    , m_browserId(GUID_NULL)
    , m_strURL(L"about:blank")
    , m_zoom(100)
    , m_reloadElapseSec(0)
    , m_layeredWindowAlpha(255)
    , m_layeredWindowAlphaActive(254)
    , m_historyMaxNum(10)
    , m_internalWidth(1024)
    , m_fadeInProcess(BWFADE_SYSTEM)
    , m_fadeOutProcess(BWFADE_SYSTEM)
    , m_nowLayeredWindowAlpha(0)
    , m_targetAlpha(0)
    , m_currentFade(BWFADE_SYSTEM)
{
    m_scrollPos.x = m_scrollPos.y = 0;
    m_initWindowRect.left = m_initWindowRect.top = CW_USEDEFAULT;
    m_initWindowRect.right = m_initWindowRect.bottom = 0;
    memset(m_options, 0, sizeof m_options);
    m_options[BWOPT_FIRSTWNDSHOW] = 1;
    m_options[BWOPT_JAVAAPPLET] = 1;
    m_options[BWOPT_ZOOMSYNCWND] = 1;
    memset(m_propertyFlags, 1, sizeof m_propertyFlags);
    ::CoCreateGuid(&m_browserId);
}

CBrowserWnd::~CBrowserWnd()
{
}

HRESULT CBrowserWnd::FinalConstruct()
{
    return S_OK;
}

void CBrowserWnd::FinalRelease()
{
    Initialize(NULL);
}

HRESULT CBrowserWnd::CreateInstance(IBrowserWnd** ppWindow)
{
    if (ppWindow == NULL)
        return E_POINTER;
    *ppWindow = NULL;
    CComObject<CBrowserWnd>* pObject = NULL;
    HRESULT hr = CComObject<CBrowserWnd>::CreateInstance(&pObject);
    if (FAILED(hr))
        return hr;
    return pObject->QueryInterface(IID_IBrowserWnd, (void**)ppWindow);
}

std::shared_ptr<CPivletShared> CBrowserWnd::Shared()
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    if (!m_spShared)
        m_spShared = std::make_shared<CPivletShared>();
    return m_spShared;
}

BWFADE CBrowserWnd::ResolvedFade(bool fIn)
{
    BWFADE fade;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        fade = fIn ? m_fadeInProcess : m_fadeOutProcess;
    }
    if (fade == BWFADE_SYSTEM) {
        const std::shared_ptr<CPivletShared> spShared = Shared();
        fade = (BWFADE)(fIn ? spShared->fadeInProcess.load() : spShared->fadeOutProcess.load());
    }
    return fade;
}

// ---- options and permissions

int CBrowserWnd::GetOption(int index)
{
    if (index < 0 || index >= kOptionCount) {
        ::SetLastError(ERROR_INVALID_INDEX);
        return -1;
    }
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    return m_options[index];
}

int CBrowserWnd::GetPropertyFlag(int index)
{
    if (index < 0 || index >= kPropertyFlagCount) {
        ::SetLastError(ERROR_INVALID_INDEX);
        return -1;
    }
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    if (m_propertyFlags[BWPROPF_ALL] != 1)
        return FALSE;
    return m_propertyFlags[index] == 1 ? TRUE : FALSE;
}

BOOL CBrowserWnd::SetOption(int index, BOOL fOn)
{
    if (index < 0 || index >= kOptionCount) {
        ::SetLastError(ERROR_INVALID_INDEX);
        return FALSE;
    }
    const BYTE value = fOn ? 1 : 0;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_options[index] = value;
        if (value && index == BWOPT_HANDMODE)
            m_options[BWOPT_TRIMMODE] = 0;
        else if (value && index == BWOPT_TRIMMODE)
            m_options[BWOPT_HANDMODE] = 0;
    }
    if (index == BWOPT_THROUGH)
        ChangeBrowserThrough();
    return TRUE;
}

BOOL CBrowserWnd::IsThroughActive()
{
    BYTE alpha;
    bool fOwn;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        alpha = m_layeredWindowAlpha;
        fOwn = m_options[BWOPT_THROUGH] != 0;
    }
    return alpha < 255 && (fOwn || Shared()->browserThrough.load());
}

STDMETHODIMP CBrowserWnd::get_Option(BWOPT optindex, VARIANT_BOOL* pVal)
{
    if ((unsigned)optindex >= kOptionCount)
        return kInvalidIndex;
    if (pVal == NULL)
        return E_POINTER;
    *pVal = GetOption(optindex) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_Option(BWOPT optindex, VARIANT_BOOL newVal)
{
    if ((unsigned)optindex >= kOptionCount)
        return kInvalidIndex;
    SetOption(optindex, newVal != 0);
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_Property(BWPROPFLAG flag, VARIANT_BOOL* pVal)
{
    if ((unsigned)flag >= kPropertyFlagCount)
        return kInvalidIndex;
    if (pVal == NULL)
        return E_POINTER;
    *pVal = GetPropertyFlag(flag) == TRUE ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_Property(BWPROPFLAG flag, VARIANT_BOOL newVal)
{
    if ((unsigned)flag >= kPropertyFlagCount)
        return kInvalidIndex;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_propertyFlags[flag] = newVal != 0 ? 1 : 0;
    return S_OK;
}

// ---- transparency

STDMETHODIMP CBrowserWnd::ChangeBrowserThrough()
{
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_LayeredWindowAlpha(BYTE* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    *pVal = m_layeredWindowAlpha;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_LayeredWindowAlpha(BYTE newVal)
{
    return SetLayeredWindowAlpha(newVal, VARIANT_FALSE, VARIANT_TRUE, VARIANT_FALSE, BWFADE_SYSTEM);
}

STDMETHODIMP CBrowserWnd::SetLayeredWindowAlpha(BYTE alpha, VARIANT_BOOL temp, VARIANT_BOOL, VARIANT_BOOL fade,
                                                BWFADE fadeflag)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    if (temp == 0)
        m_layeredWindowAlpha = alpha;
    m_targetAlpha = alpha;
    if (fade == 0)
        m_nowLayeredWindowAlpha = alpha;
    m_currentFade = fadeflag;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_LayeredWindowAlphaActive(BYTE* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    *pVal = m_layeredWindowAlphaActive;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_LayeredWindowAlphaActive(BYTE newVal)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_layeredWindowAlphaActive = newVal;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_NowLayeredWindowAlpha(BYTE* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    *pVal = m_nowLayeredWindowAlpha;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_LayeredWindowAlphaEnable(VARIANT_BOOL* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    *pVal = m_layeredWindowAlphaEnable;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_LayeredWindowAlphaEnable(VARIANT_BOOL newVal)
{
    const VARIANT_BOOL fEnable = newVal == VARIANT_TRUE ? VARIANT_TRUE : VARIANT_FALSE;
    BYTE alpha;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        if (m_layeredWindowAlphaEnable == fEnable)
            return S_OK;
        m_layeredWindowAlphaEnable = fEnable;
        alpha = m_layeredWindowAlpha;
    }
    if (fEnable == VARIANT_TRUE)
        return SetLayeredWindowAlpha(alpha, VARIANT_FALSE, VARIANT_TRUE, VARIANT_FALSE, BWFADE_SYSTEM);
    return S_OK;
}

// ---- fading

STDMETHODIMP CBrowserWnd::get_FadeInProcess(BWFADE* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    *pVal = m_fadeInProcess;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_FadeInProcess(BWFADE newVal)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_fadeInProcess = newVal;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::GetFadeInProcess(VARIANT_BOOL SystemReplace, BWFADE* pFade)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    if (SystemReplace == VARIANT_TRUE && m_fadeInProcess == BWFADE_SYSTEM)
        return 3;
    if (pFade == NULL)
        return E_POINTER;
    *pFade = m_fadeInProcess;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_FadeOutProcess(BWFADE* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    *pVal = m_fadeOutProcess;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_FadeOutProcess(BWFADE newVal)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_fadeOutProcess = newVal;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::GetFadeOutProcess(VARIANT_BOOL SystemReplace, BWFADE* pFade)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    if (SystemReplace == VARIANT_TRUE && m_fadeOutProcess == BWFADE_SYSTEM)
        return 3;
    if (pFade == NULL)
        return E_POINTER;
    *pFade = m_fadeOutProcess;
    return S_OK;
}

// ---- lifetime

STDMETHODIMP CBrowserWnd::get_WindowVisible(VARIANT_BOOL* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    const HWND hwnd = WindowHandle();
    *pVal = hwnd != NULL && ::IsWindow(hwnd) && ::IsWindowVisible(hwnd) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::Create()
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserWnd::Destroy()
{
    return S_FALSE;
}

STDMETHODIMP CBrowserWnd::Initialize(IPivlet* pPivlet)
{
    CComPtr<IPivlet> spOld;
    DWORD dwOldCookie = 0;
    std::shared_ptr<CPivletShared> spShared;
    if (pPivlet != NULL) {
        CComQIPtr<IPivletInternal, &IID_IPivletInternal> spInternal(pPivlet);
        if (spInternal)
            spShared = spInternal->GetShared();
    }
    DWORD dwCookie = 0;
    if (pPivlet != NULL && Git() != NULL)
        Git()->RegisterInterfaceInGlobal(pPivlet, IID_IPivlet, &dwCookie);
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        spOld.Attach(m_spPivlet.Detach());
        m_spPivlet = pPivlet;
        dwOldCookie = m_dwGitCookie;
        m_dwGitCookie = dwCookie;
        if (spShared)
            m_spShared = spShared;
        else if (pPivlet != NULL)
            m_spShared.reset();
    }
    if (dwOldCookie != 0 && Git() != NULL)
        Git()->RevokeInterfaceFromGlobal(dwOldCookie);
    return S_OK;
}

STDMETHODIMP CBrowserWnd::QueryPivlet(IPivlet** ppOutPV)
{
    if (ppOutPV == NULL)
        return E_POINTER;
    DWORD dwCookie = 0;
    CComPtr<IPivlet> spPivlet;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        if (!m_spPivlet)
            return E_FAIL;
        if (::GetCurrentThreadId() == m_dwHomeThreadId)
            spPivlet = m_spPivlet;
        dwCookie = m_dwGitCookie;
    }
    if (spPivlet)
        return spPivlet->QueryInterface(IID_IPivlet, (void**)ppOutPV);
    // Another thread gets a pointer marshalled for it.
    if (dwCookie == 0 || Git() == NULL)
        return E_FAIL;
    return Git()->GetInterfaceFromGlobal(dwCookie, IID_IPivlet, (void**)ppOutPV);
}

STDMETHODIMP CBrowserWnd::GetWindow(HWND* phwnd)
{
    if (phwnd == NULL)
        return E_POINTER;
    *phwnd = WindowHandle();
    return *phwnd != NULL ? S_OK : E_FAIL;
}

STDMETHODIMP CBrowserWnd::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

// ---- stored properties

STDMETHODIMP CBrowserWnd::get_BrowserID(GUID* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    *pVal = m_browserId;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_BrowserID(GUID newVal)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_browserId = newVal;
    return S_OK;
}

namespace {

HRESULT CopyText(const CString& str, BSTR* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = ::SysAllocStringLen(str.GetString(), str.GetLength());
    return *pVal != NULL ? S_OK : E_OUTOFMEMORY;
}

} // namespace

STDMETHODIMP CBrowserWnd::get_Name(BSTR* pVal)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    return CopyText(m_strName, pVal);
}

STDMETHODIMP CBrowserWnd::put_Name(BSTR newVal)
{
    CString str(newVal != NULL ? newVal : L"");
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_strName = str;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_URL(BSTR* pVal)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    return CopyText(m_strURL, pVal);
}

STDMETHODIMP CBrowserWnd::put_URL(BSTR newVal)
{
    CString str(newVal != NULL ? newVal : L"");
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_strURL = str;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_HTMLSource(BSTR* pVal)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    return CopyText(m_strHTMLSource, pVal);
}

STDMETHODIMP CBrowserWnd::put_HTMLSource(BSTR newVal)
{
    CString str(newVal != NULL ? newVal : L"");
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_strHTMLSource = str;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_Zoom(short* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    *pVal = m_zoom;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_Zoom(short newVal)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_zoom = newVal;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_ScrollPos(POINT* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    *pVal = m_scrollPos;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_ScrollPos(POINT newVal)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_scrollPos = newVal;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::GetScrollIntoTagTree(BSTR* tagtree)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    return CopyText(m_strScrollIntoTagTree, tagtree);
}

STDMETHODIMP CBrowserWnd::GetPositionTagTree(POINT, BSTR* tagtree)
{
    if (tagtree != NULL)
        *tagtree = NULL;
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserWnd::SetScrollIntoTagTree(BSTR, VARIANT_BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserWnd::get_InitWindowRect(RECT* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    *pVal = m_initWindowRect;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_InitWindowRect(RECT newVal)
{
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        m_initWindowRect = newVal;
    }
    const HWND hwnd = WindowHandle();
    if (hwnd != NULL && ::IsWindow(hwnd))
        ::SetWindowPos(hwnd, NULL, newVal.left, newVal.top, newVal.right - newVal.left, newVal.bottom - newVal.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_ReloadElapseSec(ULONG* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    *pVal = m_reloadElapseSec;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_ReloadElapseSec(ULONG newVal)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_reloadElapseSec = newVal;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_HistoryMaxNum(ULONG* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    *pVal = m_historyMaxNum;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_HistoryMaxNum(ULONG newVal)
{
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_historyMaxNum = newVal;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_InternalWidth(ULONG* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    *pVal = m_internalWidth;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::put_InternalWidth(ULONG newVal)
{
    if (newVal == 0)
        return S_OK;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    m_internalWidth = newVal;
    return S_OK;
}

STDMETHODIMP CBrowserWnd::get_RefreshReason(BWREFRESH* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
    *pVal = m_refreshReason;
    return S_OK;
}

// ---- members whose work comes with the page model, the list file, the history and the dialog

STDMETHODIMP CBrowserWnd::getHistoryData(IHistoryDataCollection** ppHistoryColl)
{
    if (ppHistoryColl != NULL)
        *ppHistoryColl = NULL;
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserWnd::createXMLElement(IDispatch*, BSTR, VARIANT_BOOL, IDispatch** ppElement)
{
    if (ppElement != NULL)
        *ppElement = NULL;
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserWnd::BrowserQueryControl(GUID*, IUnknown** ppUnk)
{
    if (ppUnk != NULL)
        *ppUnk = NULL;
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserWnd::DeleteData()
{
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserWnd::DrawWebPage(HDC hDC, RECT* prc, VARIANT_BOOL, VARIANT_BOOL)
{
    if (hDC == NULL || prc == NULL)
        return E_INVALIDARG;
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserWnd::GetLastHistoryFilePath(BSTR, BSTR* pFilePath)
{
    if (pFilePath != NULL)
        *pFilePath = NULL;
    return E_NOTIMPL;
}

STDMETHODIMP CBrowserWnd::ShowPropertyDlg()
{
    return E_NOTIMPL;
}
