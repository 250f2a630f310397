/*
 * Implements the plugin object, which owns the collection of floating windows, shares its switches
 * and paths with them through m_spShared, and serves the host's plugin, tab and menu interfaces.
 * Initialize binds the list frame to the plugin and then loads the saved list or makes the two
 * first windows; Uninitialize saves the list, closes the windows and unties the frame again. Both
 * append methods end in AddBrowserWindow, which applies the limit, gives the window an id and
 * fires the event. Most index-based methods check their index against ReadCount and fetch the
 * window through QueryBrowserWindow.
 */
#include "Pivlet.h"

#include <gdiplus.h>
#include <shlwapi.h>

#include <vector>

#include "BrowserListFile.h"
#include "BrowserWnd.h"
#include "BrowserWndCollection.h"
#include "BrowserWndStart.h"
#include "FileVersion.h"
#include "Helpers.h"
#include "KeptFile.h"
#include "ListFileNotice.h"
#include "PivletHelpers.h"

// Puts the class into ATL's object map at link time, so the module's class factory can create it
// without a table kept by hand.
OBJECT_ENTRY_AUTO(CLSID_CPivlet, CPivlet)

namespace {

const wchar_t kPluginName[] = L"Pivlet";
const wchar_t kListFileName[] = L"Pivlet.pvb";
// The product's web site and the maker's second web service, unless the settings name others.
const wchar_t kFirstWindowUrl[] = L"http://www.tolmarch.example/corvana/";
const wchar_t kSecondWindowUrl[] = L"http://www.tolmarch.example/";

VARIANT_BOOL ToVariantBool(bool f)
{
    // VARIANT_TRUE is -1 and not 1, so a bool stored directly would fail the comparisons with
    // VARIANT_TRUE.
    return f ? VARIANT_TRUE : VARIANT_FALSE;
}

} // namespace

const wchar_t CPivlet::kFirstWindowUrlValue[] = L"FirstWindowURL";
const wchar_t CPivlet::kSecondWindowUrlValue[] = L"SecondWindowURL";

// Sets plain values and the shared state only. GDI+ and the collection wait for FinalConstruct,
// which can return a failure where a constructor cannot.
CPivlet::CPivlet()
    : m_pBrowsers(NULL)
    , m_gdiplusToken(0)
    , m_spShared(std::make_shared<CPivletShared>())
    , m_transparentHotKey(0x0353)
    , m_bAdvised(false)
    , m_bUninitialized(false)
    , m_strListKey(DefaultBrowserListKey())
    , m_bKeepListFile(false)
    , m_hListNotice(NULL)
    , m_hRestoreNotice(NULL)
{
}

HRESULT CPivlet::FinalConstruct()
{
    Gdiplus::GdiplusStartupInput input;
    // A failed start of GDI+ does not stop the plugin: the token stays 0, and FinalRelease then
    // skips the shutdown.
    if (Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, NULL) != Gdiplus::Ok)
        m_gdiplusToken = 0;
    CComObject<CBrowserWndCollection>* pCollection = NULL;
    HRESULT hr = CComObject<CBrowserWndCollection>::CreateInstance(&pCollection);
    if (FAILED(hr))
        return hr;
    // CreateInstance hands out the object with a reference count of 0, and m_spBrowsers takes the
    // first reference. m_pBrowsers points to the same object for direct calls such as MoveElement,
    // so the two must be set and cleared together.
    m_pBrowsers = pCollection;
    m_spBrowsers = pCollection;
    pCollection->PublishTo(m_spShared);
    return S_OK;
}

void CPivlet::FinalRelease()
{
    m_spBrowsers.Release();
    m_pBrowsers = NULL;
    if (IsWindow())
        DestroyWindow();
    // The notices' picture is a GDI+ object: it goes while GDI+ still runs.
    GetNotices().FreePicture();
    if (m_gdiplusToken != 0)
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
}

HRESULT CPivlet::OnLocaleChanged(LCID lcid)
{
    // The library is swapped first, because the tool bar takes its texts from the resources in
    // force. Without a tab window there is nothing to refresh.
    LoadLanguageResourceDll(lcid);
    if (IsWindow())
        UpdateHistoryToolBar();
    return S_OK;
}

HRESULT CPivlet::NewBrowserWindow(IBrowserWnd** ppWindow)
{
    // The window gets its plugin here but is neither listed nor shown. The caller owns the
    // returned reference and fills in the rest before adding the window.
    HRESULT hr = CBrowserWnd::CreateInstance(ppWindow);
    if (FAILED(hr))
        return hr;
    (*ppWindow)->Initialize(static_cast<IPivlet*>(this));
    return S_OK;
}

// Returns false, not a count of 0, when there is no collection or its length cannot be read, so
// callers can tell an empty list from none. On false *pCount keeps its value. Uninitialize
// releases the collection, so from then on the answer is false.
bool CPivlet::ReadCount(ULONG* pCount)
{
    long n = 0;
    if (!m_spBrowsers || FAILED(m_spBrowsers->get_length(&n)) || n < 0)
        return false;
    *pCount = (ULONG)n;
    return true;
}

CString CPivlet::ReadSetting(LPCWSTR pszValue, LPCWSTR pszDefault) const
{
    // The default stands when the registry path is not set, the key does not open, or the value is
    // missing, empty or longer than the buffer's 2047 characters.
    CString strValue(pszDefault);
    CRegKey key;
    if (!m_strRegistryKey.IsEmpty() && key.Open(HKEY_CURRENT_USER, m_strRegistryKey, KEY_READ) == ERROR_SUCCESS) {
        WCHAR szBuf[2048];
        ULONG n = 2048;
        if (key.QueryStringValue(pszValue, szBuf, &n) == ERROR_SUCCESS && szBuf[0] != 0)
            strValue = szBuf;
    }
    return strValue;
}

namespace {

// A record argument: the record's own memory (VT_RECORD, also by reference); NULL for a missing
// argument. FALSE for anything else.
template <class T>
bool RecordArgument(const VARIANT& arg, T** pp)
{
    // A caller may pass the argument inside another VARIANT by reference; one such level is
    // opened.
    const VARIANT* p = &arg;
    if (p->vt == (VT_VARIANT | VT_BYREF) && p->pvarVal != NULL)
        p = p->pvarVal;
    // A missing argument is a success with a NULL pointer, for which AppendBrowserWindow uses its
    // default rectangle or position.
    if (p->vt == VT_EMPTY || p->vt == VT_NULL || (p->vt == VT_ERROR && p->scode == DISP_E_PARAMNOTFOUND)) {
        *pp = NULL;
        return true;
    }
    if ((p->vt & ~VT_BYREF) != VT_RECORD || p->pvRecord == NULL)
        return false;
    ULONG cb = 0;
    // The record's memory is used as a T without a copy, so its size must match exactly: 16 bytes
    // for a RECT, 8 for a POINT. A smaller record would be read past its end.
    if (p->pRecInfo == NULL || FAILED(p->pRecInfo->GetSize(&cb)) || cb != sizeof(T))
        return false;
    *pp = static_cast<T*>(p->pvRecord);
    return true;
}

} // namespace

// Serves a late-bound call of member 1 with five positional arguments, of which the clip and the
// position are records. False means that the call has another form and *phr was not set; true
// means that the call was dealt with here and *phr holds its result, which may be a failure.
bool CPivlet::InvokeWithRecords(DISPID dispidMember, REFIID riid, WORD wFlags, DISPPARAMS* pdispparams,
                                VARIANT* pvarResult, UINT* puArgErr, HRESULT* phr)
{
    if (dispidMember != 0x1 || !(wFlags & DISPATCH_METHOD) || pdispparams == NULL || pdispparams->cArgs != 5 ||
        pdispparams->cNamedArgs != 0 || !IsEqualGUID(riid, IID_NULL))
        return false;
    // The arguments arrive last first.
    VARIANTARG* args = pdispparams->rgvarg;
    RECT* prcClip = NULL;
    POINT* pptLeftTop = NULL;
    if (!RecordArgument(args[2], &prcClip) || !RecordArgument(args[1], &pptLeftTop))
        return false;
    CComVariant varURL, varElapse, varWidth;
    // bad is the place in rgvarg of the argument about to be converted, counted from the last one:
    // 4 is the address, 3 the reload interval, 0 the width. It must be set before each ChangeType,
    // since it is what puArgErr receives when that conversion fails. The conversions go into local
    // variants, so the caller's arguments stay unchanged.
    UINT bad = 4;
    HRESULT hr = varURL.ChangeType(VT_BSTR, &args[4]);
    if (SUCCEEDED(hr)) {
        bad = 3;
        hr = varElapse.ChangeType(VT_UI4, &args[3]);
    }
    if (SUCCEEDED(hr)) {
        bad = 0;
        hr = varWidth.ChangeType(VT_I4, &args[0]);
    }
    if (FAILED(hr)) {
        if (puArgErr != NULL)
            *puArgErr = bad;
        *phr = DISP_E_TYPEMISMATCH;
        return true;
    }
    if (pvarResult != NULL)
        ::VariantInit(pvarResult);
    *phr = AppendBrowserWindow(varURL.bstrVal, varElapse.ulVal, prcClip, pptLeftTop, varWidth.lVal);
    return true;
}

// ---- IPivlet

STDMETHODIMP CPivlet::AppendBrowserWindow(BSTR URL, ULONG elapseSec, RECT* prcClip, POINT* pptLeftTop, LONG internalCX)
{
    // A window made here has no page text of its own: without an address it would show nothing,
    // and the list would not keep it.
    if (::SysStringLen(URL) == 0)
        return E_INVALIDARG;
    VARIANT_BOOL fCan = VARIANT_FALSE;
    get_CanAppendBrowserWindow(&fCan);
    if (fCan != VARIANT_TRUE) {
        // A clip or an Add past the limit is refused, and the user learns why.
        ShowLimitBox();
        return S_FALSE;
    }
    // get_CanAppendBrowserWindow says yes when no count can be read, so a missing collection
    // passes the test above and is caught here.
    if (!m_spBrowsers)
        return E_UNEXPECTED;

    CComPtr<IBrowserWnd> spWindow;
    HRESULT hr = NewBrowserWindow(&spWindow);
    if (FAILED(hr))
        return hr;
    // All properties are set before AddBrowserWindow, which may start the window and tells the
    // sinks about it.
    spWindow->put_URL(URL);
    spWindow->put_ReloadElapseSec(elapseSec);
    spWindow->put_Option(BWOPT_WNDTOPMOST, VARIANT_TRUE);

    // With a frame 8 pixels thick, a clip of (100, 50)-(420, 290) becomes (0, 0)-(320, 240) and
    // then (-8, -8)-(328, 248). A position of (64, 64) moves that to (56, 56)-(392, 312), so the
    // clipped area keeps its size and starts at the position, with the frame around it. Without a
    // clip, or with an empty one, the 320 by 240 default is used without the frame added.
    RECT rc = { 0, 0, 320, 240 };
    POINT ptScroll = { 0, 0 };
    if (prcClip != NULL && !::IsRectEmpty(prcClip)) {
        ::SetRect(&rc, 0, 0, prcClip->right - prcClip->left, prcClip->bottom - prcClip->top);
        ::InflateRect(&rc, ::GetSystemMetrics(SM_CXFRAME), ::GetSystemMetrics(SM_CYFRAME));
        // The clip at (100, 50) gives a scroll position of (99, 49).
        ptScroll.x = prcClip->left - 1;
        ptScroll.y = prcClip->top - 1;
    }
    spWindow->put_ScrollPos(ptScroll);
    if (pptLeftTop != NULL)
        ::OffsetRect(&rc, pptLeftTop->x, pptLeftTop->y);
    spWindow->put_InitWindowRect(rc);
    // Widths of zero or less are not passed on: as a ULONG, -1 would become 4294967295.
    if (internalCX > 0)
        spWindow->put_InternalWidth((ULONG)internalCX);
    // An address that would make the list larger than its reader takes is refused where it is
    // added, and the user learns why.
    std::vector<CComPtr<IBrowserWnd>> added(1, spWindow);
    // Only this one code refuses the window. Any other failure means that the size could not be
    // told, and the window is added all the same.
    if (CheckListWithAdded(added, 1) == E_LIST_TOO_LARGE) {
        CString strFormat, strText, strCaption;
        strFormat.LoadString(IDS_LIST_ADD_TOO_LARGE);
        strText.Format(strFormat, (ULONG)(kMaxBrowserListBytes / (1024 * 1024)));
        strCaption.LoadString(IDS_PIVLET);
        ::MessageBoxW(m_hWnd, strText, strCaption, MB_ICONINFORMATION | MB_TOPMOST);
        // S_FALSE counts as success for SUCCEEDED, so a caller who needs to know whether the
        // window was added must compare with S_OK.
        return S_FALSE;
    }
    return AddBrowserWindow(spWindow, TRUE);
}

STDMETHODIMP CPivlet::get_CanAppendBrowserWindow(VARIANT_BOOL* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    // Only a count that was read and has reached the limit says no; an unreadable count says yes,
    // and the append methods test for the collection themselves.
    ULONG count = 0;
    *pVal = ToVariantBool(!(ReadCount(&count) && count >= kBrowserWindowLimit));
    return S_OK;
}

STDMETHODIMP CPivlet::ShowBrowserWindow(ULONG index, VARIANT_BOOL fShow)
{
    ULONG count = 0;
    // ReadCount also covers the time after the stop, when there is no collection left to ask.
    if (!ReadCount(&count) || index >= count)
        return S_FALSE;
    CComPtr<IBrowserWnd> spWindow;
    if (FAILED(QueryBrowserWindow(index, &spWindow)) || !spWindow)
        return S_FALSE;
    ShowBrowser(spWindow, fShow == VARIANT_TRUE);
    return S_OK;
}

STDMETHODIMP CPivlet::MoveBrowserWindowIndex(ULONG index, LONG move)
{
    ULONG count = 0;
    if (move == 0 || !ReadCount(&count) || m_pBrowsers == NULL)
        return S_FALSE;
    // One unsigned comparison guards both ends of the list. With index 0 and move -1 the sum wraps
    // to 4294967295, which is not below count; with index 2, move -1 and count 3 it is 1 and
    // passes.
    if (index >= count || index + (ULONG)move >= count)
        return S_FALSE;
    return m_pBrowsers->MoveElement(index, move) ? S_OK : S_FALSE;
}

STDMETHODIMP CPivlet::get_BrowserThrough(VARIANT_BOOL* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = ToVariantBool(m_spShared->browserThrough.load());
    return S_OK;
}

STDMETHODIMP CPivlet::put_BrowserThrough(VARIANT_BOOL newVal)
{
    const bool fOn = newVal == VARIANT_TRUE;
    // The shared value is stored before the collection is told, so that a window that reads it in
    // answer finds the new state.
    m_spShared->browserThrough.store(fOn);
    SetBrowserThroughFlag(fOn);
    if (m_spBrowsers)
        m_spBrowsers->ChangeBrowserThrough();
    return S_OK;
}

STDMETHODIMP CPivlet::get_BrowserWindowVisible(ULONG index, VARIANT_BOOL* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    if (!m_spBrowsers)
        return E_UNEXPECTED;
    CComVariant varIndex;
    varIndex.vt = VT_UI4;
    varIndex.ulVal = index;
    // The variant owns the reference that item puts into it and releases it on every way out of
    // the method.
    CComVariant varItem;
    if (FAILED(m_spBrowsers->item(varIndex, &varItem)) || varItem.vt != VT_DISPATCH || varItem.pdispVal == NULL)
        return E_INVALIDARG;
    CComQIPtr<IBrowserWnd> spWindow(varItem.pdispVal);
    if (!spWindow)
        return E_NOINTERFACE;
    return spWindow->get_WindowVisible(pVal);
}

STDMETHODIMP CPivlet::HasBrowserWindowIndex(ULONG index)
{
    ULONG count = 0;
    // Both answers are success codes, so a caller must compare with S_OK; S_FALSE also stands for
    // a count that could not be read.
    return ReadCount(&count) && index < count ? S_OK : S_FALSE;
}

STDMETHODIMP CPivlet::get_CanRegisteredNum(ULONG* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    // The count is compared with the limit before the subtraction, because the numbers are
    // unsigned: two windows over the limit would otherwise give 4294967294 free places.
    ULONG count = 0;
    if (!ReadCount(&count))
        return S_FALSE;
    // A list an earlier build let grow past the limit leaves no room.
    *pVal = count < kBrowserWindowLimit ? kBrowserWindowLimit - count : 0;
    return S_OK;
}

STDMETHODIMP CPivlet::get_BrowserCount(ULONG* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    ULONG count = 0;
    if (!ReadCount(&count))
        return S_FALSE;
    *pVal = count;
    return S_OK;
}

// Asks the windows one by one and counts a window that cannot be fetched or asked as hidden.
// Without a readable count the answer is 0 with S_OK, where get_BrowserCount returns S_FALSE.
STDMETHODIMP CPivlet::get_BrowserDisplayedCount(ULONG* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = 0;
    ULONG count = 0;
    if (!ReadCount(&count))
        return S_OK;
    for (ULONG i = 0; i < count; ++i) {
        CComPtr<IBrowserWnd> spWindow;
        VARIANT_BOOL fVisible = VARIANT_FALSE;
        if (SUCCEEDED(QueryBrowserWindow(i, &spWindow)) && spWindow &&
            SUCCEEDED(spWindow->get_WindowVisible(&fVisible)) && fVisible == VARIANT_TRUE)
            ++*pVal;
    }
    return S_OK;
}

STDMETHODIMP CPivlet::BrowserIDToIndex(GUID id, ULONG* pIndex)
{
    if (!m_spBrowsers)
        return E_UNEXPECTED;
    return m_spBrowsers->BrowserIDToIndex(id, pIndex);
}

STDMETHODIMP CPivlet::UpdateInternetConnect()
{
    // S_FALSE tells that there is no connection and no window was touched. With one, the windows
    // that have the option BWOPT_FIRSTWNDSHOW are shown; ShowBrowser leaves those already visible
    // as they are.
    if (!IsInternetConnected())
        return S_FALSE;
    ULONG count = 0;
    if (!ReadCount(&count))
        return S_OK;
    for (ULONG i = 0; i < count; ++i) {
        CComPtr<IBrowserWnd> spWindow;
        VARIANT_BOOL fShow = VARIANT_FALSE;
        if (SUCCEEDED(QueryBrowserWindow(i, &spWindow)) && spWindow &&
            SUCCEEDED(spWindow->get_Option(BWOPT_FIRSTWNDSHOW, &fShow)) && fShow == VARIANT_TRUE)
            ShowBrowser(spWindow, TRUE);
    }
    return S_OK;
}

STDMETHODIMP CPivlet::ClearBrowserWindow()
{
    if (!m_spBrowsers)
        return E_UNEXPECTED;
    m_spBrowsers->clearWithClose();
    return S_OK;
}

STDMETHODIMP CPivlet::DeleteBrowserWindow(GUID* id)
{
    if (!m_spBrowsers)
        return E_UNEXPECTED;
    if (id == NULL)
        return E_INVALIDARG;
    // Holds a reference across the removal, so that the window object is not destroyed while
    // remove still works on it. A failed lookup is ignored here, since remove gets the same id and
    // gives the result.
    CComPtr<IBrowserWnd> spKeep;
    QueryBrowserWindow2(*id, &spKeep);
    return m_spBrowsers->remove(id);
}

STDMETHODIMP CPivlet::get_DataDirectory(BSTR* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = ::SysAllocString(m_strDataDirectory);
    return *pVal != NULL ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CPivlet::put_DataDirectory(BSTR newVal)
{
    if (newVal == NULL)
        return E_POINTER;
    // The shared state has a copy of its own, so the two must change together, as they do in
    // Initialize.
    m_strDataDirectory = newVal;
    m_spShared->SetDataDirectory(newVal);
    return S_OK;
}

STDMETHODIMP CPivlet::get_Suspend(VARIANT_BOOL* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = ToVariantBool(m_spShared->suspend.load());
    return S_OK;
}

STDMETHODIMP CPivlet::put_Suspend(VARIANT_BOOL newVal)
{
    // Any nonzero value suspends, whereas put_BrowserThrough and put_ClingWindowAvail take only
    // VARIANT_TRUE as on.
    m_spShared->suspend.store(newVal != 0);
    return S_OK;
}

STDMETHODIMP CPivlet::get_FeedProcess(VARIANT_BOOL FadeIn, BWFADE* pVal)
{
    // Any value but VARIANT_TRUE selects the fade-out, here and in put_FeedProcess.
    return FadeIn == VARIANT_TRUE ? get_FadeInProcess(pVal) : get_FadeOutProcess(pVal);
}

STDMETHODIMP CPivlet::put_FeedProcess(VARIANT_BOOL FadeIn, BWFADE newVal)
{
    return FadeIn == VARIANT_TRUE ? put_FadeInProcess(newVal) : put_FadeOutProcess(newVal);
}

namespace {

// The plugin-wide speeds are real speeds: BWFADE_SYSTEM and values outside the enumeration
// become the normal speed.
int PluginFadeSpeed(BWFADE value)
{
    // The test needs the real speeds to lie in one run from BWFADE_NONE to BWFADE_KEEP; a speed
    // added outside that run would turn into the normal one.
    return value >= BWFADE_NONE && value <= BWFADE_KEEP ? (int)value : (int)BWFADE_NORMAL;
}

} // namespace

STDMETHODIMP CPivlet::get_FadeInProcess(BWFADE* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = (BWFADE)m_spShared->fadeInProcess.load();
    return S_OK;
}

STDMETHODIMP CPivlet::put_FadeInProcess(BWFADE newVal)
{
    m_spShared->fadeInProcess.store(PluginFadeSpeed(newVal));
    return S_OK;
}

STDMETHODIMP CPivlet::get_FadeOutProcess(BWFADE* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = (BWFADE)m_spShared->fadeOutProcess.load();
    return S_OK;
}

STDMETHODIMP CPivlet::put_FadeOutProcess(BWFADE newVal)
{
    m_spShared->fadeOutProcess.store(PluginFadeSpeed(newVal));
    return S_OK;
}

STDMETHODIMP CPivlet::get_ClingWindowAvail(VARIANT_BOOL* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = ToVariantBool(m_spShared->clingWindowAvail.load());
    return S_OK;
}

STDMETHODIMP CPivlet::put_ClingWindowAvail(VARIANT_BOOL newVal)
{
    m_spShared->clingWindowAvail.store(newVal == VARIANT_TRUE);
    return S_OK;
}

STDMETHODIMP CPivlet::get_ClingSyncMoveKey(USHORT* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = m_spShared->clingSyncMoveKey.load();
    return S_OK;
}

STDMETHODIMP CPivlet::put_ClingSyncMoveKey(USHORT newVal)
{
    m_spShared->clingSyncMoveKey.store(newVal);
    return S_OK;
}

STDMETHODIMP CPivlet::get_TransparentHotKey(USHORT* pVal)
{
    if (pVal == NULL)
        return E_POINTER;
    *pVal = m_transparentHotKey;
    return S_OK;
}

STDMETHODIMP CPivlet::put_TransparentHotKey(USHORT newVal)
{
    m_transparentHotKey = newVal;
    return S_OK;
}

STDMETHODIMP CPivlet::GetTransparentRegisterHotKey(UINT* pfsModifiers, UINT* pvk)
{
    // The high byte holds the modifiers with the flags of a hot-key control, the low byte the
    // virtual key. RegisterHotKey numbers the modifiers differently (HOTKEYF_SHIFT is 1 but
    // MOD_SHIFT 4, HOTKEYF_ALT is 4 but MOD_ALT 1), so each bit is translated. The constructor's
    // 0x0353 splits into 0x03, Shift and Control, and 0x53, the S key: fs becomes 2 + 4 = 6.
    // Either output pointer may be NULL.
    const BYTE modifiers = HIBYTE(m_transparentHotKey);
    if (pfsModifiers != NULL) {
        UINT fs = 0;
        if (modifiers & HOTKEYF_ALT)
            fs |= MOD_ALT;
        if (modifiers & HOTKEYF_CONTROL)
            fs |= MOD_CONTROL;
        if (modifiers & HOTKEYF_SHIFT)
            fs |= MOD_SHIFT;
        *pfsModifiers = fs;
    }
    if (pvk != NULL)
        *pvk = LOBYTE(m_transparentHotKey);
    return S_OK;
}

// ---- IPivlet2

STDMETHODIMP CPivlet::QueryBrowserWindow(ULONG index, IBrowserWnd** ppOutBW)
{
    if (ppOutBW == NULL)
        return E_POINTER;
    if (!m_spBrowsers)
        return E_UNEXPECTED;
    CComVariant varIndex;
    varIndex.vt = VT_UI4;
    varIndex.ulVal = index;
    CComVariant varItem;
    HRESULT hr = m_spBrowsers->item(varIndex, &varItem);
    if (FAILED(hr))
        return hr;
    if (varItem.vt != VT_DISPATCH || varItem.pdispVal == NULL)
        return E_FAIL;
    // QueryInterface takes the caller's own reference before varItem gives up the collection's at
    // the end of the method.
    return varItem.pdispVal->QueryInterface(IID_IBrowserWnd, (void**)ppOutBW);
}

STDMETHODIMP CPivlet::AppendBrowserWindow2(IBrowserWnd* pBrowserWnd)
{
    return AddBrowserWindow(pBrowserWnd, FALSE);
}

// Makes a window with a name and an address but does not list or show it. The caller owns it and
// can add it with AppendBrowserWindow2; should it be running at the stop without having been
// added, Uninitialize destroys it through the shared state.
STDMETHODIMP CPivlet::CreateBrowserWindow(BSTR Name, BSTR URL, IBrowserWnd** ppBrowserWnd)
{
    if (ppBrowserWnd == NULL)
        return E_INVALIDARG;
    *ppBrowserWnd = NULL;
    // A new window has no page text of its own: without an address it would show nothing, and
    // the list would not keep it.
    if (::SysStringLen(URL) == 0)
        return E_INVALIDARG;
    CComPtr<IBrowserWnd> spWindow;
    if (FAILED(NewBrowserWindow(&spWindow)))
        return E_ABORT;
    spWindow->put_Name(Name);
    spWindow->put_URL(URL);
    *ppBrowserWnd = spWindow.Detach();
    return S_OK;
}

STDMETHODIMP CPivlet::QueryBrowserWindow2(GUID BrowserID, IBrowserWnd** ppOutBW)
{
    if (ppOutBW == NULL)
        return E_INVALIDARG;
    *ppOutBW = NULL;
    if (!m_spBrowsers)
        return E_UNEXPECTED;
    // The id is turned into an index and the window is then fetched by it, so the index is used at
    // once: it holds only as long as the list does not change.
    ULONG index = 0;
    HRESULT hr = m_spBrowsers->BrowserIDToIndex(BrowserID, &index);
    if (FAILED(hr))
        return hr;
    return QueryBrowserWindow(index, ppOutBW);
}

// The order matters: the limit is tested first, the window has its id before it goes into the
// list, and the event comes last, so that a sink finds the window already listed. When add fails,
// the window is not shown and no event is fired.
HRESULT CPivlet::AddBrowserWindow(IBrowserWnd* pWindow, BOOL fShow)
{
    if (pWindow == NULL || !m_spBrowsers)
        return E_FAIL;
    VARIANT_BOOL fCan = VARIANT_FALSE;
    get_CanAppendBrowserWindow(&fCan);
    // AppendBrowserWindow makes the same test earlier and returns, so its caller does not see the
    // box twice. For AppendBrowserWindow2 this is the only test.
    if (fCan != VARIANT_TRUE) {
        ShowLimitBox();
        return E_FAIL;
    }
    // Only a window with a null id gets a new one. One that brings its id keeps it, so whoever
    // holds that id can still find the window.
    GUID id = GUID_NULL;
    if (SUCCEEDED(pWindow->get_BrowserID(&id)) && IsEqualGUID(id, GUID_NULL) && SUCCEEDED(::CoCreateGuid(&id)))
        pWindow->put_BrowserID(id);
    const HRESULT hr = m_spBrowsers->add(pWindow);
    if (FAILED(hr))
        return hr;
    if (fShow)
        ShowBrowser(pWindow, TRUE);
    Fire_OnAppendBrowserWindow(pWindow);
    return S_OK;
}

void CPivlet::ShowLimitBox()
{
    CString strText;
    strText.LoadString(IDS_LIMIT_TEXT);
    CString strCaption;
    strCaption.LoadString(IDS_LIMIT_CAPTION);
    ::MessageBoxW(m_hWnd, strText, strCaption, MB_ICONINFORMATION | MB_TOPMOST);
}

void CPivlet::ShowBrowser(IBrowserWnd* pWindow, BOOL fShow)
{
    if (pWindow == NULL)
        return;
    // The handle stays NULL until the window exists, and the branches below depend on it: showing
    // then creates the window, and hiding has nothing to do.
    HWND hwnd = NULL;
    CComQIPtr<IOleWindow> spOleWindow(pWindow);
    if (spOleWindow)
        spOleWindow->GetWindow(&hwnd);
    // A window that is already visible is not brought forward again. Hiding sends the command of
    // the window's own close button, and SendMessageW returns only when the window's thread has
    // handled it.
    if (fShow) {
        if (hwnd == NULL) {
            // The window is made on its own thread, later: that thread brings it forward.
            CComQIPtr<IBrowserWndStart, &IID_IBrowserWndStart> spStart(pWindow);
            if (spStart)
                spStart->CreateInForeground();
            else
                pWindow->Create();
        } else if (!::IsWindowVisible(hwnd)) {
            ::ShowWindow(hwnd, SW_SHOW);
            ::SetForegroundWindow(hwnd);
        }
    } else if (hwnd != NULL) {
        ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}

// Calls Invoke on each connected sink in turn. A sink that fails does not keep the others from
// being called; the last failure is what the method returns.
HRESULT CPivlet::FireWindowEvent(DISPID dispid, IBrowserWnd* pWindow, BSTR bstrTitle)
{
    // The sinks are copied first: a sink may unadvise while it is called.
    std::vector<CComPtr<IUnknown>> sinks;
    // Free places in ATL's connection array are NULL and are skipped. Each copied pointer holds a
    // reference, so a sink that unadvises during the loop still lives until the loop ends.
    for (IUnknown** pp = IConnectionPointImpl<CPivlet, &DIID_DPivletEvents>::m_vec.begin();
         pp < IConnectionPointImpl<CPivlet, &DIID_DPivletEvents>::m_vec.end(); ++pp) {
        if (*pp != NULL)
            sinks.push_back(*pp);
    }
    CComQIPtr<IDispatch> spWindowDispatch(pWindow);
    // DISPPARAMS wants the arguments last first: with a title, args[0] is the title and args[1]
    // the window; without one, args[0] is the window. Event 0x304 has its title argument even when
    // the title is NULL. The plain VARIANTARGs only borrow the string and the pointer, so they
    // must not be cleared here.
    VARIANTARG args[2];
    UINT cArgs = 0;
    if (bstrTitle != NULL || dispid == 0x304) {
        args[cArgs].vt = VT_BSTR;
        args[cArgs].bstrVal = bstrTitle;
        ++cArgs;
    }
    args[cArgs].vt = VT_DISPATCH;
    args[cArgs].pdispVal = spWindowDispatch;
    ++cArgs;
    HRESULT hrResult = S_OK;
    for (const auto& spSink : sinks) {
        CComQIPtr<IDispatch> spDispatch(spSink);
        if (!spDispatch)
            continue;
        DISPPARAMS params = { args, NULL, cArgs, 0 };
        const HRESULT hr = spDispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                              NULL, NULL, NULL);
        if (FAILED(hr))
            hrResult = hr;
    }
    return hrResult;
}

HRESULT CPivlet::RelayEvent(DISPID dispid, IBrowserWnd* pWindow, BSTR bstrTitle)
{
    // Events that reach the plugin after its stop are dropped, and S_OK keeps that from looking
    // like an error to the sender.
    if (m_bUninitialized)
        return S_OK;
    switch (dispid) {
    case 0x300: return Fire_Show(pWindow);
    case 0x302: return Fire_DocumentComplete(pWindow);
    case 0x304: return Fire_TitleChange(pWindow, bstrTitle);
    default: return E_INVALIDARG;
    }
}

// ---- ICorvanaPlugin

STDMETHODIMP CPivlet::GetPluginInfo(PluginInfo* info)
{
    if (info == NULL)
        return E_POINTER;
    info->structVersion = 1;
    lstrcpynW(info->name, kPluginName, 256);
    // Cleared first, so that the version reads as zeros wherever ReadModuleFileVersion writes
    // nothing.
    memset(info->fileVersion, 0, sizeof info->fileVersion);
    ReadModuleFileVersion(_AtlBaseModule.GetModuleInstance(), info->fileVersion);
    info->pluginVersion[0] = 0;
    info->pluginVersion[1] = 8;
    info->pluginVersion[2] = 5;
    info->pluginVersion[3] = 0;
    return S_OK;
}

// The steps build on each other: the folder and the registry path must be known before the list
// and the settings are read, the language must be in force before a notice or box takes its text,
// and the frame is bound to the plugin before the windows arrive, so that it can follow them
// through the events.
STDMETHODIMP CPivlet::Initialize(IUnknown* engine, BSTR dataDirectory, BSTR registryKey)
{
    // 1. The engine; another one replaces the kept one.
    if (engine != NULL || m_spEngine)
        m_spEngine = engine;
    // 2. Where the plugin keeps its files and its values.
    m_strDataDirectory = dataDirectory != NULL ? dataDirectory : L"";
    m_spShared->SetDataDirectory(m_strDataDirectory);
    m_strRegistryKey = registryKey != NULL ? registryKey : L"";
    m_spShared->SetRegistryKey(m_strRegistryKey);
    m_bUninitialized = false;
    // 3. The user interface's language.
    LCID lcid = 0;
    // Without an engine, or when it gives no locale, the call below still runs with 0, so that a
    // resource module is set in any case: the module itself serves when no language library is
    // found.
    CComQIPtr<EngineApi> spApi(m_spEngine);
    if (!spApi || FAILED(spApi->GetLocale(&lcid)))
        lcid = 0;
    OnLocaleChanged(lcid);
    // 4. The newer Windows functions.
    LoadLayeredWindowApi();
    LoadMsimg32Api();
    LoadDwmApi();
    // 5. The item manager lists this plugin's windows.
    SetPivlet(static_cast<IPivlet2*>(this));
    // 6, 7. The saved list, or the two windows of a first start.
    WCHAR szList[MAX_PATH] = L"";
    m_strListKey = ReadBrowserListKey(m_strRegistryKey);
    // While this is true, Uninitialize does not write the list. The branches below set it where
    // the file on disk must outlive the session unchanged.
    m_bKeepListFile = false;
    // Without a data directory there is no list file: a bare name would be read from, and later
    // written to, whatever folder the process happens to run in.
    bool fFirstStart = true;
    if (!m_strDataDirectory.IsEmpty() && ::PathCombineW(szList, m_strDataDirectory, kListFileName) != NULL &&
        tolmarch::KeptFileExists(szList)) {
        ListLoad load = ListNotRead;
        LoadList(szList, VARIANT_TRUE, &load, true);
        // A list file that exists rules out the first-start windows; only a damaged one that was
        // set aside brings them back.
        fFirstStart = false;
        ULONG count = 0;
        if (load == ListLoaded && ReadCount(&count) && count > kBrowserWindowLimit) {
            // An earlier build let the list grow past the limit: every window stays and is written
            // back at the stop; none can be added until some are deleted.
            CListFileNotice::TellOverLimit(szList, count, &m_hListNotice);
        } else if (load == ListDamaged) {
            // A list that is there but does not load is set aside, and this start is a first start;
            // one that cannot even be moved stays as it is and is not written over at the end.
            fFirstStart = CListFileNotice::SetAside(szList, &m_hListNotice);
            // One answer settles both questions: a list that was moved away allows the first
            // windows and a new file at the stop, one that is still there allows neither.
            m_bKeepListFile = !fFirstStart;
        } else if (load == ListTooLarge) {
            // A list larger than the plugin reads (an earlier build could write one) is the user's
            // all the same: it is neither set aside nor written over, and this start makes none of
            // the windows of a first start.
            CListFileNotice::TellTooLarge(szList, &m_hListNotice);
            m_bKeepListFile = true;
        } else if (load == ListNotRead) {
            // A list that cannot be read for now (held by another program, no parser) is not
            // damaged: it stays as it is, and this session does not write over it.
            CListFileNotice::LeaveAsItIs(szList, &m_hListNotice);
            m_bKeepListFile = true;
        }
    }
    // A change of a window's texts is measured against the list the stop writes.
    m_spShared->SetListFile(m_bKeepListFile || szList[0] == 0 ? L"" : szList, m_strListKey);
    if (fFirstStart) {
        RECT rcClip = { 0, 0, 320, 240 };
        POINT ptFirst = { 64, 64 };
        AppendBrowserWindow(CComBSTR(ReadSetting(kFirstWindowUrlValue, kFirstWindowUrl)), 0, &rcClip, &ptFirst, 800);
        // The first clip is 320 wide and starts at 64, so the second starts at 64 + 320 = 384 and
        // the two clipped areas lie side by side.
        POINT ptSecond = { 384, 64 };
        AppendBrowserWindow(CComBSTR(ReadSetting(kSecondWindowUrlValue, kSecondWindowUrl)), 0, &rcClip, &ptSecond, 920);
    }
    // 8. The engine's events.
    if (m_bAdvised)
        return E_FAIL;
    // The flag is set only when the connection was made, so that Uninitialize never undoes one
    // that does not exist.
    if (m_spEngine && SUCCEEDED(EngineEvents::DispEventAdvise(m_spEngine, &DIID_DCorvanaEvents)))
        m_bAdvised = true;
    return S_OK;
}

STDMETHODIMP CPivlet::Reserved(DWORD)
{
    return S_OK;
}

// The order of the stop matters: the engine's events end first, the list is saved while its
// windows still exist, the windows close next, and only then are the frame, the loaded Windows
// functions and the engine let go.
STDMETHODIMP CPivlet::Uninitialize(VARIANT_BOOL flag)
{
    // With VARIANT_TRUE the plugin goes on running: nothing is saved, closed or released.
    if (flag == VARIANT_TRUE)
        return S_OK;
    if (m_bAdvised && m_spEngine)
        EngineEvents::DispEventUnadvise(m_spEngine, &DIID_DCorvanaEvents);
    m_bAdvised = false;
    // A notice of a damaged list that has not come up yet comes up now: the user is told once.
    CListFileNotice::Finish(m_hListNotice);
    m_hListNotice = NULL;
    CListFileNotice::Finish(m_hRestoreNotice);
    m_hRestoreNotice = NULL;
    CListFileNotice::FinishAll();
    WCHAR szList[MAX_PATH] = L"";
    // A plugin whose list was never made has no windows to keep: the file stays as it is.
    if (m_spBrowsers && !m_bKeepListFile && !m_strDataDirectory.IsEmpty() &&
        ::PathCombineW(szList, m_strDataDirectory, kListFileName) != NULL) {
        // A list that is not written (too large to be read back, a full disk, a file held by
        // another program, no memory) leaves the one saved before, and the user is told now, at
        // the stop, with the reason.
        const HRESULT hrSave = SaveBrowserList(CComBSTR(szList));
        if (FAILED(hrSave))
            CListFileNotice::TellNotWritten(szList, hrSave);
    }
    // Events that windows posted before this point only release what they hold.
    m_bUninitialized = true;
    if (m_spBrowsers) {
        // The windows are closed through the collection before it is released. With both members
        // empty, ReadCount and MoveBrowserWindowIndex find no list from here on.
        m_spBrowsers->clearWithClose();
        m_spBrowsers.Release();
        m_pBrowsers = NULL;
    }
    // Windows of this plugin outside the list (made for a caller who keeps them) end too: no
    // window thread of the plugin outlives its stop.
    for (const CComPtr<IBrowserWnd>& spWindow : m_spShared->RunningWindows())
        spWindow->Destroy();
    // No window thread of the plugin runs now: language libraries replaced meanwhile can go.
    FreeRetiredLanguageResourceDlls();
    // The frame is part of this same object and keeps a counted pointer to the plugin. Unless it
    // is let go here, the object would hold itself alive and never come to FinalRelease.
    SetPivlet(NULL);
    UnloadMsimg32Api();
    UnloadLayeredWindowApi();
    m_spEngine.Release();
    return S_OK;
}

// ---- IOleWindow, IDockingWindow, ICorvanaTabFrame

STDMETHODIMP CPivlet::GetWindow(HWND* phwnd)
{
    if (phwnd == NULL)
        return E_POINTER;
    *phwnd = m_hWnd;
    return S_OK;
}

STDMETHODIMP CPivlet::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

// Neither shows nor hides the window itself: TRUE completes the tab's content and hands the shell
// the plugin's menu, FALSE changes nothing.
STDMETHODIMP CPivlet::ShowDW(BOOL fShow)
{
    // A missing site, or one that is not the shell's main frame, is no error: there is then no
    // place for a plugin menu, and S_OK is returned.
    if (!m_spUnkSite)
        return S_OK;
    CComPtr<ICorvanaMainFrame> spMainFrame;
    if (FAILED(m_spUnkSite->QueryInterface(IID_ICorvanaMainFrame, (void**)&spMainFrame)) || !spMainFrame)
        return S_OK;
    // The tab comes on the screen: its list is there before it does.
    if (fShow && IsWindow())
        CompleteContent();
    if (fShow) {
        // Loaded anew at each showing from the resource module in force, so the menu follows a
        // change of language.
        const HMENU hMenu = ::LoadMenuW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDR_PLUGINMENU));
        if (hMenu != NULL)
            spMainFrame->SetPluginMenu(static_cast<ICorvanaPlugin*>(this), hMenu);
    }
    return S_OK;
}

STDMETHODIMP CPivlet::CloseDW(DWORD)
{
    // ShowDW does nothing for FALSE; the window ends in DestroyTabWindow.
    return ShowDW(FALSE);
}

STDMETHODIMP CPivlet::ResizeBorderDW(LPCRECT, IUnknown*, BOOL)
{
    return E_NOTIMPL;
}

namespace {

const wchar_t kSplitterValue[] = L"ItemMngr.WindowSplitterLeft";
const wchar_t kHistoryAllViewValue[] = L"ItemMngr.HistoryAllView";
const wchar_t kShowImageValue[] = L"ItemMngr.ShowImage";

// A four-byte value whatever type it was stored with; the default when it is missing.
DWORD ReadDword(HKEY hKey, LPCWSTR pszValue, DWORD dwDefault)
{
    // A NULL key gives the default, so CreateTabWindow can call this even when its key did not
    // open. A value longer than four bytes makes the query fail, and a shorter one is caught by
    // the test of cb.
    DWORD dw = 0;
    DWORD cb = sizeof dw;
    if (hKey == NULL || ::RegQueryValueExW(hKey, pszValue, NULL, NULL, (BYTE*)&dw, &cb) != ERROR_SUCCESS ||
        cb != sizeof dw)
        return dwDefault;
    return dw;
}

void WriteDword(HKEY hKey, LPCWSTR pszValue, DWORD dw)
{
    ::RegSetValueExW(hKey, pszValue, 0, REG_DWORD, (const BYTE*)&dw, sizeof dw);
}

} // namespace

STDMETHODIMP CPivlet::CreateTabWindow(HWND parent, const RECT* rect)
{
    RECT rc = { 0, 0, 0, 0 };
    if (rect != NULL)
        rc = *rect;
    // A second call while the window exists makes nothing new and returns S_OK.
    if (!IsWindow()) {
        HKEY hKey = NULL;
        if (m_strRegistryKey.IsEmpty() ||
            ::RegOpenKeyExW(HKEY_CURRENT_USER, m_strRegistryKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
            hKey = NULL;
        // The saved settings and the shell flag go in before Create, so that the frame has them by
        // the time it builds its splitter, list and history.
        SetSplitterPos((int)ReadDword(hKey, kSplitterValue, kDefaultSplitterPos));
        SetHistoryAllView(ReadDword(hKey, kHistoryAllViewValue, 1) != 0);
        SetShowImage(ReadDword(hKey, kShowImageValue, 1) != 0);
        if (hKey != NULL)
            ::RegCloseKey(hKey);
        CComQIPtr<ICorvanaMainFrame> spMainFrame(m_spUnkSite);
        SetForShellFrame(spMainFrame != NULL);
        // The handler captures this without a reference, which would keep the object alive for
        // good: the handler is stored in the frame, a part of this same object.
        SetContentMadeHandler([this](DWORD ms) {
            CDeferredContent::AddToBootTime<EngineApi, PluginManager>(m_spEngine, GetUnknown(), ms);
        });
        CItemMngrFrame::Create(parent, rc, NULL, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
    }
    return IsWindow() ? S_OK : E_FAIL;
}

STDMETHODIMP CPivlet::DestroyTabWindow()
{
    if (!IsWindow())
        return S_OK;
    // The settings are written before DestroyWindow, while the frame still has its child windows.
    // The key is created when it is missing; if that fails, the settings are not kept but the
    // window is destroyed all the same.
    HKEY hKey = NULL;
    if (!m_strRegistryKey.IsEmpty() &&
        ::RegCreateKeyExW(HKEY_CURRENT_USER, m_strRegistryKey, 0, NULL, 0, KEY_READ | KEY_WRITE, NULL, &hKey, NULL) ==
            ERROR_SUCCESS) {
        WriteDword(hKey, kSplitterValue, (DWORD)GetSplitterPos());
        WriteDword(hKey, kHistoryAllViewValue, (DWORD)(BYTE)GetHistoryAllView());
        WriteDword(hKey, kShowImageValue, GetShowImage() ? 1 : 0);
        ::RegCloseKey(hKey);
    }
    return DestroyWindow() ? S_OK : E_FAIL;
}

STDMETHODIMP CPivlet::GetTabInfo(TabInfo* info)
{
    if (info == NULL)
        return E_INVALIDARG;
    CString strCaption;
    strCaption.LoadString(IDS_TAB_CAPTION);
    lstrcpynW(info->caption, strCaption, 256);
    // The caption comes from the language library in force, the icon from the module itself.
    // LoadIconW returns a shared icon, which whoever receives it must not destroy.
    info->icon = ::LoadIconW(_AtlBaseModule.GetModuleInstance(), MAKEINTRESOURCEW(IDI_PIVLET));
    return S_OK;
}

// ---- ICorvanaPluginNotifyMenu

STDMETHODIMP CPivlet::GetNotifyMenu(BSTR* title, HMENU* menu)
{
    if (title == NULL || menu == NULL)
        return E_POINTER;
    *title = ::SysAllocString(kPluginName);
    *menu = NULL;
    const HMENU hBar = ::LoadMenuW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDR_NOTIFYMENU));
    // A missing menu is no failure: the caller gets the title, a NULL menu and S_OK.
    if (hBar == NULL)
        return S_OK;
    // DestroyMenu would take the popup along with its bar, so the popup is removed from the bar
    // first. From then on it stands alone, and the caller receives it through *menu.
    const HMENU hPopup = ::GetSubMenu(hBar, 0);
    ::RemoveMenu(hBar, 0, MF_BYPOSITION);
    ::DestroyMenu(hBar);
    if (hPopup == NULL)
        return S_OK;
    // The item ID_NOTIFY_BROWSERLIST marks the place of the windows in the menu. Each window is
    // inserted before it, which keeps the order of the list, and the marker is deleted at the end
    // even when no window was inserted.
    ULONG count = 0;
    if (ReadCount(&count)) {
        // The range of command ids bounds the entries: with ids from 100 to 109, i would stop at
        // 9. The id is made from i, not from the number of entries inserted, because
        // InvokeNotifyCommand subtracts ID_NOTIFY_WINDOW_FIRST to get the list index back; a
        // window that is skipped leaves its id unused.
        for (ULONG i = 0; i < count && i <= ID_NOTIFY_WINDOW_LAST - ID_NOTIFY_WINDOW_FIRST; ++i) {
            CComPtr<IBrowserWnd> spWindow;
            if (FAILED(QueryBrowserWindow(i, &spWindow)) || !spWindow)
                continue;
            CComBSTR bstrName;
            spWindow->get_Name(&bstrName);
            VARIANT_BOOL fVisible = VARIANT_FALSE;
            spWindow->get_WindowVisible(&fVisible);
            MENUITEMINFOW mii;
            memset(&mii, 0, sizeof mii);
            mii.cbSize = GetMenuItemInfoSize();
            mii.fMask = MIIM_ID | MIIM_TYPE | MIIM_STATE;
            mii.fType = MFT_STRING;
            mii.fState = fVisible == VARIANT_TRUE ? MFS_CHECKED : MFS_UNCHECKED;
            mii.wID = ID_NOTIFY_WINDOW_FIRST + i;
            // The menu copies the text on insertion, so the cast does not lead to a write, and
            // bstrName may be freed at the end of the round.
            mii.dwTypeData = const_cast<LPWSTR>(bstrName.m_str != NULL ? bstrName.m_str : L"");
            ::InsertMenuItemW(hPopup, ID_NOTIFY_BROWSERLIST, FALSE, &mii);
        }
    }
    ::DeleteMenu(hPopup, ID_NOTIFY_BROWSERLIST, MF_BYCOMMAND);
    *menu = hPopup;
    return S_OK;
}

STDMETHODIMP CPivlet::InvokeNotifyCommand(UINT id)
{
    if (id == ID_NOTIFY_THROUGH) {
        VARIANT_BOOL f = VARIANT_FALSE;
        // The switch is turned through its property methods, so that the collection is told just
        // as when a caller sets it.
        get_BrowserThrough(&f);
        put_BrowserThrough(f == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE);
    } else if (id == ID_NOTIFY_CLING) {
        VARIANT_BOOL f = VARIANT_FALSE;
        get_ClingWindowAvail(&f);
        put_ClingWindowAvail(f == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE);
    } else if (id >= ID_NOTIFY_WINDOW_FIRST && id <= ID_NOTIFY_WINDOW_LAST) {
        const ULONG index = id - ID_NOTIFY_WINDOW_FIRST;
        // When the state cannot be read, the window counts as visible and the command becomes a
        // hide, which does nothing to a window that has not been created. ShowBrowserWindow checks
        // the index again.
        VARIANT_BOOL fVisible = VARIANT_TRUE;
        if (FAILED(get_BrowserWindowVisible(index, &fVisible)))
            fVisible = VARIANT_TRUE;
        ShowBrowserWindow(index, fVisible == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE);
    }
    return S_OK;
}

STDMETHODIMP CPivlet::HandleNotifyMenuMsg(UINT message, WPARAM wParam, LPARAM, LRESULT*)
{
    // Any other message is answered with E_NOTIMPL, which tells the caller that it was not handled
    // here.
    if (message != WM_INITMENUPOPUP)
        return E_NOTIMPL;
    // For WM_INITMENUPOPUP wParam is the popup about to open. The check marks are set at this
    // moment from the shared state, so they also show changes made after the menu was built.
    const HMENU hMenu = (HMENU)wParam;
    ::CheckMenuItem(hMenu, ID_NOTIFY_THROUGH,
                    MF_BYCOMMAND | (m_spShared->browserThrough.load() ? MF_CHECKED : MF_UNCHECKED));
    ::CheckMenuItem(hMenu, ID_NOTIFY_CLING,
                    MF_BYCOMMAND | (m_spShared->clingWindowAvail.load() ? MF_CHECKED : MF_UNCHECKED));
    return S_OK;
}

// ---- IPersistStreamInit: the plugin keeps nothing in streams.

STDMETHODIMP CPivlet::GetClassID(CLSID* pClassID)
{
    if (pClassID == NULL)
        return E_INVALIDARG;
    *pClassID = CLSID_CPivlet;
    return S_OK;
}

STDMETHODIMP CPivlet::IsDirty()
{
    return E_NOTIMPL;
}

STDMETHODIMP CPivlet::Load(LPSTREAM)
{
    return E_NOTIMPL;
}

STDMETHODIMP CPivlet::Save(LPSTREAM, BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP CPivlet::GetSizeMax(ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CPivlet::InitNew()
{
    return E_NOTIMPL;
}

// ---- IOleInPlaceActiveObject

STDMETHODIMP CPivlet::TranslateAccelerator(LPMSG lpmsg)
{
    if (lpmsg == NULL)
        return S_FALSE;
    // The plugin has no accelerators of its own and offers the key to its site; without a site
    // that takes them, S_FALSE says that the key was not used.
    CComQIPtr<IOleControlSite> spControlSite(m_spUnkSite);
    if (!spControlSite)
        return S_FALSE;
    // GetKeyState is negative while a key is down. The bits are those that IOleControlSite
    // expects, 1 for Shift, 2 for Control and 4 for Alt, so Control with Shift gives 3.
    DWORD dwModifiers = 0;
    if (::GetKeyState(VK_SHIFT) < 0)
        dwModifiers |= 1;
    if (::GetKeyState(VK_CONTROL) < 0)
        dwModifiers |= 2;
    if (::GetKeyState(VK_MENU) < 0)
        dwModifiers |= 4;
    return spControlSite->TranslateAccelerator(lpmsg, dwModifiers);
}

// This and the three notifications after it are accepted with S_OK and change nothing, as the
// plugin keeps no state for activation, borders or modeless windows.
STDMETHODIMP CPivlet::OnFrameWindowActivate(BOOL)
{
    return S_OK;
}

STDMETHODIMP CPivlet::OnDocWindowActivate(BOOL)
{
    return S_OK;
}

STDMETHODIMP CPivlet::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL)
{
    return S_OK;
}

STDMETHODIMP CPivlet::EnableModeless(BOOL)
{
    return S_OK;
}

// ---- IOleCommandTarget: the plugin has no command verbs.

STDMETHODIMP CPivlet::QueryStatus(const GUID*, ULONG, OLECMD[], OLECMDTEXT*)
{
    return OLECMDERR_E_UNKNOWNGROUP;
}

STDMETHODIMP CPivlet::Exec(const GUID*, DWORD, DWORD, VARIANT*, VARIANT*)
{
    return OLECMDERR_E_NOTSUPPORTED;
}
