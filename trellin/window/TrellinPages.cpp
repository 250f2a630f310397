#include "Trellin.h"
#include "KeyInput.h"

#include <commctrl.h>

namespace tolmarch {
namespace trellin {

namespace {

bool StartsWithNoCase(LPCWSTR psz, LPCWSTR pszPrefix)
{
    const size_t n = wcslen(pszPrefix);
    return psz && wcslen(psz) >= n && _wcsnicmp(psz, pszPrefix, n) == 0;
}

// Addresses from a page or a feed are handed on only when they are absolute web addresses.
bool IsWebAddress(LPCWSTR psz)
{
    if (!StartsWithNoCase(psz, L"http://") && !StartsWithNoCase(psz, L"https://"))
        return false;
    const wchar_t* pszHost = wcschr(psz, L':') + 3;
    return *pszHost != L'\0' && *pszHost != L'/';
}

CString TextOf(const VARIANT* pv)
{
    if (!pv)
        return CString();
    const VARIANT* p = pv;
    while (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal)
        p = p->pvarVal;
    if (p->vt == VT_BSTR)
        return CString(p->bstrVal ? p->bstrVal : L"");
    if (p->vt == (VT_BYREF | VT_BSTR) && p->pbstrVal && *p->pbstrVal)
        return CString(*p->pbstrVal);
    CComVariant v;
    if (SUCCEEDED(v.ChangeType(VT_BSTR, p)) && v.bstrVal)
        return CString(v.bstrVal);
    return CString();
}

const VARIANT* Deref(const VARIANT* pv)
{
    while (pv && pv->vt == (VT_BYREF | VT_VARIANT) && pv->pvarVal)
        pv = pv->pvarVal;
    return pv;
}

} // namespace

// ------------------------------------------------------------------------------------- categories

BOOL CTrellin::AddCategory(const CCategory& category)
{
    CCategory* pCategory = new (std::nothrow) CCategory(category);
    if (!pCategory)
        return FALSE;
    m_categories.push_back(pCategory);
    FillCategoryCombo();
    return TRUE;
}

BOOL CTrellin::InsertCategory(int nIndex, const CCategory& category)
{
    if (nIndex < 0 || nIndex > (int)m_categories.size())
        return FALSE;
    CCategory* pCategory = new (std::nothrow) CCategory(category);
    if (!pCategory)
        return FALSE;
    m_categories.insert(m_categories.begin() + nIndex, pCategory);
    FillCategoryCombo();
    return TRUE;
}

BOOL CTrellin::RemoveCategory(int nIndex)
{
    if (nIndex < 0 || nIndex >= (int)m_categories.size())
        return FALSE;
    CCategory* pCategory = m_categories[nIndex];
    // The shown page goes with its category: nothing may read it or refresh it afterwards.
    if (pCategory->GetPage() && pCategory->GetPage() == m_pCurrentPage)
    {
        if (IsWindow())
            KillTimer(TIMER_REFRESH);
        m_pCurrentPage = NULL;
    }
    if (pCategory->GetPage())
        pCategory->GetPage()->SetRunning(FALSE);
    m_categories.erase(m_categories.begin() + nIndex);
    delete pCategory;
    FillCategoryCombo();
    return TRUE;
}

void CTrellin::ClearCategories()
{
    if (m_marquee.IsWindow())
        m_marquee.SetItems(NULL);
    if (m_spBrowser)
    {
        CComVariant empty;
        m_spBrowser->Navigate(CComBSTR(L"about:blank"), &empty, &empty, &empty, &empty);
    }
    if (m_pCurrentPage != &m_ownPage)
    {
        if (m_pCurrentPage && IsWindow())
            KillTimer(TIMER_REFRESH);
        m_pCurrentPage = NULL;
    }
    DeleteCategories(m_categories);
    FillCategoryCombo();
}

void CTrellin::DeleteCategories(Categories& categories)
{
    while (!categories.empty())
    {
        CCategory* pCategory = categories.back();
        if (pCategory->GetPage())
        {
            if (pCategory->GetPage() == m_pCurrentPage)
                m_pCurrentPage = NULL;
            pCategory->GetPage()->SetRunning(FALSE);
        }
        categories.pop_back();
        delete pCategory;
    }
}

void CTrellin::FillCategoryCombo()
{
    if (!m_combo.IsWindow())
        return;
    m_combo.SendMessage(CB_RESETCONTENT);
    for (CCategory* pCategory : m_categories)
        m_combo.SendMessage(CB_ADDSTRING, 0, (LPARAM)(LPCWSTR)pCategory->GetName());
}

BOOL CTrellin::IsOwnedPage(const CPageBase* pPage) const
{
    if (!pPage)
        return FALSE;
    if (pPage == &m_ownPage)
        return TRUE;
    for (CCategory* pCategory : m_categories)
        if (pCategory->GetPage() == pPage)
            return TRUE;
    return FALSE;
}

BOOL CTrellin::IsWebPageCurrent() const
{
    CCategory* pCategory = GetCurrentCategory();
    return pCategory && pCategory->GetSourceKind() == CCategory::SourceAddress;
}

BOOL CTrellin::IsVariableAddressCurrent() const
{
    CCategory* pCategory = GetCurrentCategory();
    return pCategory && pCategory->GetSourceKind() == CCategory::SourceAddress && pCategory->GetURLInfo()->IsVariable();
}

void CTrellin::StartThrobber()
{
    m_throbber.Start();
}

void CTrellin::StopThrobber()
{
    m_throbber.Stop();
}

// ----------------------------------------------------------------------------------- showing pages

BOOL CTrellin::SelectCategory(int nIndex)
{
    if (nIndex < 0 || nIndex >= (int)m_categories.size())
        return FALSE;
    const int nOld = m_nCurrentCategory;
    m_nCurrentCategory = nIndex;
    if (m_combo.IsWindow())
        m_combo.SendMessage(CB_SETCURSEL, nIndex);
    const bool bOldValid = nOld >= 0 && nOld < (int)m_categories.size();
    if (bOldValid && m_categories[nOld]->GetPage())
    {
        // The old page's worker ends before its source is touched.
        m_categories[nOld]->GetPage()->StopRefresh();
    }
    const BOOL bShown = ShowCategory(m_categories[nIndex]);
    if (!bShown)
        return bShown;
    if (nIndex != nOld && bOldValid)
    {
        CCategory* pOld = m_categories[nOld];
        if (pOld->GetPage() && pOld->GetPage() == m_pCurrentPage)
            m_pCurrentPage = NULL;
        pOld->ResetSource();
    }
    if (IsWindow())
        ::PostMessageW(GetParent(), WM_TRELLIN_NOTIFY, MAKEWPARAM(GetDlgCtrlID(), 1), MAKELPARAM(nIndex, nOld));
    return bShown;
}

void CTrellin::NavigateBrowser(LPCWSTR pszURL)
{
    if (IsWindow())
        KillTimer(TIMER_REFRESH);
    m_pCurrentPage = NULL;
    if (!m_spBrowser)
        return;
    m_spBrowser->Stop();
    CComVariant empty;
    m_spBrowser->Navigate(CComBSTR(pszURL), &empty, &empty, &empty, &empty);
}

BOOL CTrellin::ShowCategory(CCategory* pCategory)
{
    if (!pCategory)
        return TRUE;
    if (IsWindow())
        KillTimer(TIMER_REFRESH);
    m_ownPage.SetRunning(FALSE);
    StartThrobber();
    switch (pCategory->GetSourceKind())
    {
    case CCategory::SourceAddress:
        if (m_spBrowser)
        {
            if ((m_bKeywordFromMeta || m_bKeywordFromLocation) && m_bCacheEnabled &&
                pCategory->GetURLInfo()->IsVariable())
                NavigateByKeywords(NULL);
            else
                NavigateBrowser(CombineURL(pCategory->GetSourceAddress()));
        }
        break;
    case CCategory::SourceInline:
        if (pCategory->GetPageXml().IsEmpty())
        {
            if (pCategory->GetPage())
                pCategory->GetPage()->StartRefresh(this);
            break;
        }
        // An inline category that names a document loads it.
        [[fallthrough]];
    case CCategory::SourcePageXml:
    {
        CPageInfo page;
        page.SetBaseURL(CombineURL(pCategory->GetPageXml()));
        // The page the window shows may be the one replaced: it is forgotten first.
        if (pCategory->GetPage() && pCategory->GetPage() == m_pCurrentPage)
            m_pCurrentPage = NULL;
        pCategory->SetPage(&page);
        if (pCategory->GetPage())
            pCategory->GetPage()->StartRefresh(this);
        break;
    }
    }
    return TRUE;
}

LRESULT CTrellin::OnPageRefreshed(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    CPageBase* pPage = (CPageBase*)lParam;
    // Only a page of this window that still runs: late results of a page that was stopped or
    // deleted since are dropped unread.
    if (!IsOwnedPage(pPage))
        return 0;
    CCategory* pCurrent = GetCurrentCategory();
    if (pPage != &m_ownPage && (!pCurrent || pCurrent->GetPage() != pPage))
        return 0;
    if (!pPage->IsRunning())
        return 0;
    if (wParam)
        ShowPage(pPage, &pPage->GetMarqueeItems(), pPage->GetInterval());
    else
        ShowErrorPage(1, pPage->GetErrorText());
    return 0;
}

BOOL CTrellin::ShowPage(CPageBase* pPage, marqueewnd::CMarqueeItemList* pItems, int nInterval)
{
    if (!pPage || !pItems || !IsOwnedPage(pPage))
        return FALSE;
    m_pCurrentPage = pPage;
    StopThrobber();
    if (m_marquee.IsWindow())
    {
        m_marquee.SetInterval(nInterval);
        if (pItems == &pPage->GetMarqueeItems())
        {
            // The page's own list is shared, not copied under its lock: a refresh hands the page
            // a new list and leaves this one as it is.
            const std::shared_ptr<const marqueewnd::CMarqueeItemList> pShared = pPage->ShareMarqueeItems();
            m_marquee.SetItems(pShared.get());
        }
        else
            m_marquee.SetItems(pItems);
        ::ShowWindowAsync(m_marquee, SW_SHOWNA);
    }
    if (m_spBrowser)
    {
        CComVariant empty;
        m_spBrowser->Navigate(CComBSTR(L"about:blank"), &empty, &empty, &empty, &empty);
    }
    if (m_host.IsWindow())
        ::ShowWindowAsync(m_host, SW_HIDE);
    if (IsWindow())
    {
        KillTimer(TIMER_REFRESH);
        m_dwRefreshDelay = pPage->GetRefreshDelay();
        if (m_dwRefreshDelay != 0)
            SetTimer(TIMER_REFRESH, m_dwRefreshDelay);
        ::SendNotifyMessageW(GetParent(), WM_TRELLIN_NOTIFY, MAKEWPARAM(GetDlgCtrlID(), 2),
                             MAKELPARAM(m_nCurrentCategory, 0));
    }
    return TRUE;
}

BOOL CTrellin::ShowErrorPage(int nMode, LPCWSTR pszText)
{
    if (nMode == 0 || nMode == 2)
    {
        NavigateLater(L"about:blank");
        return TRUE;
    }
    if (nMode != 1)
        return FALSE;
    CScene scene;
    scene.SetScrollLevel(3);
    scene.SetBgColor(0x00FFFFFF);
    scene.SetFgColor(0x000000FF);
    scene.SetTitle(L"Error", NULL, NULL, NULL, NULL);
    CString strText = GetUIString(0);
    if (pszText && *pszText)
    {
        CString strDetail;
        strDetail.Format(L" [%s]", pszText);
        strText += strDetail;
    }
    CText text;
    text.SetText(strText);
    scene.AddText(text);
    // The own page's worker reads its sources: it ends before they change.
    m_ownPage.StopRefresh();
    m_ownPage.SetMethod(1);
    m_ownPage.ClearSources();
    m_ownPage.AddSource(scene);
    m_ownPage.StartRefresh(this);
    return TRUE;
}

void CTrellin::NavigateLater(LPCWSTR pszURL)
{
    m_strPendingAddress = pszURL ? pszURL : L"";
    if (IsWindow())
        SetTimer(TIMER_NAVIGATE, 200);
}

LRESULT CTrellin::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (wParam == TIMER_NAVIGATE)
    {
        KillTimer(TIMER_NAVIGATE);
        if (m_spBrowser)
        {
            m_spBrowser->Stop();
            CComVariant empty;
            const CString strAddress = m_strPendingAddress;
            if (FAILED(m_spBrowser->Navigate(CComBSTR(strAddress), &empty, &empty, &empty, &empty)))
                NavigateLater(strAddress);
        }
    }
    else if (wParam == TIMER_REFRESH)
    {
        KillTimer(TIMER_REFRESH);
        m_dwRefreshDelay = 0;
        if (m_pCurrentPage)
            m_pCurrentPage->StartRefresh(this);
    }
    else
        bHandled = FALSE;
    return 0;
}

// -------------------------------------------------------------------------------- keyword navigation

BOOL CTrellin::NavigateByKeywords(LPCWSTR pszText)
{
    CCategory* pCategory = GetCurrentCategory();
    if ((!m_bKeywordFromMeta && !m_bKeywordFromLocation) || !m_spTargetBrowser || !pCategory ||
        pCategory->GetSourceKind() != CCategory::SourceAddress || !pCategory->GetURLInfo()->IsVariable())
        return FALSE;
    CURLInfo* pInfo = pCategory->GetURLInfo();
    // A search still running holds the lists that are about to be reloaded.
    pInfo->StopSearch();
    pInfo->LoadCachedIncludes(this);
    bool bNavigated = false;
    if (!pInfo->AreIncludesLoaded())
    {
        NavigateBrowser(CombineURL(pCategory->GetSourceAddress()));
        bNavigated = true;
    }
    BOOL bStarted = FALSE;
    if (pszText && m_bKeywordFromMeta)
        bStarted = pInfo->StartSearchFromText(pszText, this);
    else
    {
        CComPtr<IDispatch> spDisp;
        if (SUCCEEDED(m_spTargetBrowser->get_Document(&spDisp)) && spDisp)
        {
            CComQIPtr<IHTMLDocument2> spDoc(spDisp);
            if (spDoc)
                bStarted = pInfo->StartSearchFromDocument(spDoc, m_bKeywordFromMeta, m_bKeywordFromLocation, this);
        }
    }
    if (!bStarted && !bNavigated)
        NavigateBrowser(CombineURL(pCategory->GetSourceAddress()));
    return bStarted;
}

BOOL CTrellin::NavigateByKeyword(LPCWSTR pszKeyword)
{
    if (!m_spTargetBrowser || !IsVariableAddressCurrent())
        return FALSE;
    GoToKeyword(TRUE, pszKeyword);
    return TRUE;
}

BOOL CTrellin::StopKeywordSearch()
{
    if (!IsVariableAddressCurrent())
        return FALSE;
    return GetCurrentCategory()->GetURLInfo()->StopSearch();
}

int CTrellin::ClearCachedPages()
{
    int nCount = 0;
    for (CCategory* pCategory : m_categories)
    {
        if (m_cache.Remove(pCategory->GetCacheKey()))
            nCount++;
        if (pCategory->GetSourceKind() == CCategory::SourceAddress && pCategory->GetURLInfo()->IsVariable())
            nCount += pCategory->GetURLInfo()->ClearCaches(this, 0);
    }
    return nCount;
}

LRESULT CTrellin::OnKeywordsReady(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // The search worker reports only whether it matched; the matched word stays with the list.
    // A result belongs to the search it names: one of another category, or of a search stopped
    // or replaced since, is dropped.
    CCategory* pCategory = GetCurrentCategory();
    if (!pCategory || pCategory->GetSourceKind() != CCategory::SourceAddress || lParam == 0 ||
        pCategory->GetURLInfo()->GetSearchId() != (LONG)lParam)
        return 0;
    GoToKeyword(wParam != 0, NULL);
    return 0;
}

void CTrellin::GoToKeyword(BOOL bMatched, LPCWSTR pszKeyword)
{
    CCategory* pCategory = GetCurrentCategory();
    if (!pCategory || pCategory->GetSourceKind() != CCategory::SourceAddress)
        return;
    CURLInfo* pInfo = pCategory->GetURLInfo();
    CString strAddress;
    if (bMatched && pszKeyword)
        strAddress = pInfo->GetURL(pszKeyword);
    else if (bMatched)
        strAddress = pInfo->GetURL(pInfo->GetMatchedVar());
    else
        strAddress = pInfo->GetURL(NULL);
    if (!m_spBrowser)
        return;
    CComBSTR bstrLocation;
    m_spBrowser->get_LocationURL(&bstrLocation);
    if (strAddress != CString(bstrLocation ? (LPCWSTR)bstrLocation : L""))
    {
        m_spBrowser->Stop();
        CComVariant empty;
        m_spBrowser->Navigate(CComBSTR(strAddress), &empty, &empty, &empty, &empty);
    }
    else
        StopThrobber();
}

// ---------------------------------------------------------------------------------- browser events

void __stdcall CTrellin::OnBeforeNavigate2Event(IDispatch* pDisp, VARIANT* pvURL, VARIANT* pvFlags, VARIANT* pvTarget,
                                                VARIANT* pvPostData, VARIANT* pvHeaders, VARIANT_BOOL* pbCancel)
{
    BeforeNavigate2(pDisp, pvURL, pvFlags, pvTarget, pvPostData, pvHeaders, pbCancel);
}

void __stdcall CTrellin::OnDocumentCompleteEvent(IDispatch* pDisp, VARIANT* pvURL)
{
    DocumentComplete(pDisp, pvURL);
}

HRESULT CTrellin::BeforeNavigate2(IDispatch* pDisp, VARIANT* pvURL, VARIANT* pvFlags, VARIANT* pvTarget,
                                  VARIANT* pvPostData, VARIANT* pvHeaders, VARIANT_BOOL* pbCancel)
{
    const CString strURL = TextOf(pvURL);
    const CString strHeaders = TextOf(pvHeaders);
    bool bCancelled = pbCancel && *pbCancel != VARIANT_FALSE;
    VARIANT* pFlags = const_cast<VARIANT*>(Deref(pvFlags));
    VARIANT* pTarget = const_cast<VARIANT*>(Deref(pvTarget));
    VARIANT* pPost = const_cast<VARIANT*>(Deref(pvPostData));
    if (StartsWithNoCase(strURL, L"info:"))
    {
        if (pbCancel)
            *pbCancel = VARIANT_TRUE;
        bCancelled = true;
        // Only a web address goes on to the target browser; anything else just stops here.
        const CString strRest = strURL.Mid(5);
        if (m_spTargetBrowser && IsWebAddress(strRest))
        {
            m_spTargetBrowser->Stop();
            CComVariant url(strRest);
            CComVariant headers(strHeaders);
            m_spTargetBrowser->Navigate2(&url, pFlags, pTarget, pPost, &headers);
        }
    }
    else if ((StartsWithNoCase(strURL, L"http:") || StartsWithNoCase(strURL, L"https:")) && strHeaders.IsEmpty())
    {
        if (pbCancel)
            *pbCancel = VARIANT_TRUE;
        bCancelled = true;
        CString strNew;
        if (!m_strUserAgent.IsEmpty())
            strNew = L"User-Agent: " + m_strUserAgent + L"\r\n";
        strNew += L"X-Trellin: 2.0\r\n";
        CComQIPtr<IWebBrowser2> spBrowser(pDisp);
        if (spBrowser)
        {
            spBrowser->Stop();
            CComVariant url(strURL);
            CComVariant headers(strNew);
            spBrowser->Navigate2(&url, pFlags, pTarget, pPost, &headers);
        }
    }
    if (!bCancelled && strURL.CompareNoCase(L"about:blank") != 0 && !StartsWithNoCase(strURL, L"javascript:") &&
        !IsVariableAddressCurrent())
        StartThrobber();
    return S_OK;
}

HRESULT CTrellin::DocumentComplete(IDispatch*, VARIANT* pvURL)
{
    const CString strURL = TextOf(pvURL);
    if (strURL == L"about:blank")
        return S_OK;
    StopThrobber();
    if (m_host.IsWindow() && !m_host.IsWindowVisible())
    {
        m_host.ShowWindow(SW_SHOWNA);
        if (m_marquee.IsWindow())
        {
            m_marquee.ShowWindow(SW_HIDE);
            m_marquee.SetItems(NULL);
        }
    }
    if (IsWindow())
        ::PostMessageW(GetParent(), WM_TRELLIN_NOTIFY, MAKEWPARAM(GetDlgCtrlID(), 2), m_nCurrentCategory);
    return S_OK;
}

// ----------------------------------------------------------------------------------- marquee

LRESULT CTrellin::OnMarqueeClick(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // The item identifier fills the whole high word: scene numbers run to 65,535.
    const int nHit = LOWORD(wParam);
    const int nItem = (int)HIWORD(wParam);
    if (nHit == marqueewnd::MQHT_BACKGROUND || !m_pCurrentPage)
        return 0;
    CString strAddress, strTarget;
    if (!m_pCurrentPage->GetLinkAt(nItem, nHit == marqueewnd::MQHT_TITLE, (short)LOWORD(lParam),
                                   (short)HIWORD(lParam), strAddress, strTarget))
        return 0;
    if (strAddress.IsEmpty() || !m_spTargetBrowser || !IsWebAddress(strAddress))
        return 0;
    if (CKeyInput::IsDown(VK_SHIFT))
        strTarget = L"_blank";
    CComVariant url(strAddress);
    CComVariant flags((LONG)navOpenInNewWindow);
    CComVariant target(strTarget);
    CComVariant post, headers;
    const bool bInject = !CKeyInput::IsDown(VK_CONTROL) && !strTarget.IsEmpty();
    if (bInject)
        CKeyInput::SendControl(FALSE);
    m_spTargetBrowser->Navigate2(&url, &flags, &target, &post, &headers);
    if (bInject)
        CKeyInput::SendControl(TRUE);
    return 0;
}

LRESULT CTrellin::OnMarqueeItemShown(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (!m_pCurrentPage || !m_tooltip.IsWindow())
        return 0;
    // The page's settings are read under its lock: a refresh may be taking in new ones.
    int nMethod, nTitleMaxWidth, nTitleMaxChar;
    {
        const CPageLock lock = m_pCurrentPage->Guard();
        nMethod = m_pCurrentPage->GetMethod();
        nTitleMaxWidth = m_pCurrentPage->GetTitleMaxWidth();
        nTitleMaxChar = m_pCurrentPage->GetTitleMaxChar();
    }
    bool bWanted = false;
    if (m_nScrollMode == 2 || nMethod == CPageBase::MethodNone)
        bWanted = true;
    else
    {
        CScene scene = m_pCurrentPage->GetScene((int)wParam);
        CText* pTitle = scene.GetTitle();
        if (nTitleMaxWidth >= 1)
        {
            HDC hDC = GetDC();
            const SIZE size = pTitle->Measure(hDC, pTitle->GetText());
            ReleaseDC(hDC);
            bWanted = size.cx > nTitleMaxWidth;
        }
        else if (nTitleMaxChar > 0)
            bWanted = pTitle->GetText().GetLength() > nTitleMaxChar;
    }
    TOOLINFOW ti = {sizeof(ti)};
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = m_hWnd;
    ti.uId = (UINT_PTR)m_marquee.m_hWnd;
    // Each shown item replaces the tool: adding alone would pile up one tool per item shown.
    m_tooltip.SendMessage(TTM_DELTOOLW, 0, (LPARAM)&ti);
    if (bWanted)
    {
        RECT rc = {};
        GetClientRect(&rc);
        ti.rect.right = (LONG)lParam;
        ti.rect.bottom = rc.bottom;
        ti.lpszText = LPSTR_TEXTCALLBACKW;
        m_tooltip.SendMessage(TTM_ADDTOOLW, 0, (LPARAM)&ti);
    }
    return 0;
}

LRESULT CTrellin::OnTooltipText(int, LPNMHDR pnmh, BOOL& bHandled)
{
    NMTTDISPINFOW* pInfo = (NMTTDISPINFOW*)pnmh;
    if (!m_pCurrentPage || pnmh->hwndFrom != m_tooltip.m_hWnd || !m_marquee.IsWindow())
    {
        bHandled = FALSE;
        return 0;
    }
    POINT pt = {};
    ::GetCursorPos(&pt);
    m_marquee.ScreenToClient(&pt);
    const marqueewnd::MarqueeHitInfo hit = m_marquee.HitTest(pt.x, pt.y);
    int nMethod, nTitleMaxWidth;
    {
        const CPageLock lock = m_pCurrentPage->Guard();
        nMethod = m_pCurrentPage->GetMethod();
        nTitleMaxWidth = m_pCurrentPage->GetTitleMaxWidth();
    }
    const bool bStill = m_nScrollMode == 2 || nMethod == CPageBase::MethodNone;
    bool bAnswered = false;
    CScene scene = m_pCurrentPage->GetScene(hit.nItemId);
    HDC hDC = GetDC();
    if (hit.nHitCode == marqueewnd::MQHT_TEXT && bStill)
    {
        CString strJoined;
        int nWidth = 0;
        for (int i = 0; i < scene.GetTextCount(); i++)
        {
            CText* pText = scene.GetText(i);
            strJoined += pText->GetText();
            nWidth += pText->Measure(hDC, pText->GetText()).cx;
        }
        RECT rc = {};
        GetClientRect(&rc);
        if (nWidth > rc.right - m_marquee.GetTitleWidth())
        {
            m_strTooltipText = strJoined;
            bAnswered = true;
        }
    }
    else if (hit.nHitCode == marqueewnd::MQHT_TITLE)
    {
        CText* pTitle = scene.GetTitle();
        if (pTitle->Measure(hDC, pTitle->GetText()).cx > nTitleMaxWidth)
        {
            m_strTooltipText = pTitle->GetText();
            bAnswered = true;
        }
    }
    ReleaseDC(hDC);
    if (!bAnswered)
    {
        bHandled = FALSE;
        return 0;
    }
    pInfo->lpszText = const_cast<LPWSTR>((LPCWSTR)m_strTooltipText);
    return 0;
}

LRESULT CTrellin::OnMarqueeRender(int, LPNMHDR pnmh, BOOL&)
{
    marqueewnd::MarqueeBitmapRequest* pRequest = (marqueewnd::MarqueeBitmapRequest*)pnmh;
    if (!m_pCurrentPage)
        return 1;
    CScene scene = m_pCurrentPage->GetScene(pRequest->nItemId);
    if (pRequest->dwReserved[2] != 0)
    {
        const COLORREF crText = 0x000000FF;
        scene.SetFgColor(crText);
        // The page's settings are read under its lock: a refresh may be taking in new ones.
        const CPageLock lock = m_pCurrentPage->Guard();
        const CFilterGroup* pGroup = m_pCurrentPage->GetFilterGroup(L"in");
        pRequest->hTitle =
            scene.RenderTitle(crText, m_pCurrentPage->GetBgColor(), m_pCurrentPage->GetTitleMinWidth(),
                              m_pCurrentPage->GetTitleMaxWidth(), m_pCurrentPage->GetTitleMaxChar(), pGroup);
        pRequest->hText = scene.RenderTexts(crText, m_pCurrentPage->GetBgColor(), pGroup);
    }
    else
        m_pCurrentPage->RenderScene(&scene, &pRequest->hTitle, &pRequest->hText);
    return 0;
}

LRESULT CTrellin::OnMarqueeHitLink(int, LPNMHDR pnmh, BOOL&)
{
    marqueewnd::MarqueeCursorQuery* pQuery = (marqueewnd::MarqueeCursorQuery*)pnmh;
    if (pQuery->nHitCode == marqueewnd::MQHT_BACKGROUND || !m_pCurrentPage)
        return 1;
    CString strAddress, strTarget;
    if (m_pCurrentPage->GetLinkAt(pQuery->nItemId, TRUE, pQuery->x, pQuery->y, strAddress, strTarget))
        pQuery->nAnswer = !strAddress.IsEmpty();
    return 0;
}

// -------------------------------------------------------------------------------- settings changes

void CTrellin::RedisplayAfterSetting()
{
    CCategory* pCategory = GetCurrentCategory();
    if (pCategory && (pCategory->GetPage() || !pCategory->GetPageXml().IsEmpty()))
        SelectCategory(m_nCurrentCategory);
}

BOOL CTrellin::SetQuality(int n)
{
    const bool bChanged = n != m_nQuality;
    m_nQuality = n;
    if (bChanged)
        RedisplayAfterSetting();
    return TRUE;
}

BOOL CTrellin::SetScrollMode(int n)
{
    const bool bChanged = n != m_nScrollMode;
    m_nScrollMode = n;
    if (bChanged)
        RedisplayAfterSetting();
    return TRUE;
}

BOOL CTrellin::SetScrollFade(BOOL b)
{
    const bool bChanged = (b != FALSE) != (m_bScrollFade != FALSE);
    m_bScrollFade = b;
    if (bChanged)
        RedisplayAfterSetting();
    return TRUE;
}

} // namespace trellin
} // namespace tolmarch
