/*
 * Decides when to ask the product site about the newest release, applies the answer to the
 * CReleaseInfo it refers to and announces the result. StartupCheck, OnCheckTimer and manual starts
 * lead through StartVersionCheck to BeginCheck, whose loader reports to the window.
 * OnVersionInfoLoaded then takes the answer, saves it and sends the notice command, which
 * OnNewVersionNotice is there to handle. SetWindow has to come before the first check, and
 * StartupCheck before the timer, because it loads the stored state and fills in a missing check
 * address.
 */
#include "ReleaseCheck.h"

#include <shellapi.h>
#include <ctime>

#include "Helpers.h"
#include "resource.h"

namespace {

const UINT NoticeKindNewVersion = 1;

bool StartsWithNoCase(LPCWSTR pszText, LPCWSTR pszPrefix)
{
    size_t cch = wcslen(pszPrefix);
    return _wcsnicmp(pszText, pszPrefix, cch) == 0;
}

} // namespace

LPCWSTR const CReleaseCheck::SiteUrlValueName = L"SiteUrl";
LPCWSTR const CReleaseCheck::DefaultSiteUrl = L"http://www.tolmarch.example";
LPCWSTR const CReleaseCheck::CheckPath = L"/version/check?Corvana&$VERSION$&todayfirst=$TODAYFIRST$";

CReleaseCheck::CReleaseCheck(CReleaseInfo& info)
    : m_info(info)
    , m_hWnd(NULL)
    , m_bManual(FALSE)
    , m_bFollowedNext(FALSE)
    , m_bKeepFileAsItIs(FALSE)
{
}

CReleaseCheck::~CReleaseCheck()
{
    m_pLoader.reset();
}

CString CReleaseCheck::GetDataFilePath() const
{
    if (!m_strDataFile.IsEmpty())
        return m_strDataFile;
    return ::GetDataFilePath(L"ReleaseInfo.dat");
}

CString CReleaseCheck::ReadSiteUrl()
{
    CString url = DefaultSiteUrl;
    HKEY hKey = NULL;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tolmarch\\Corvana", 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return url;
    WCHAR szValue[2048] = {};
    DWORD dwType = 0;
    // One character is held back because a registry string may be stored without its terminator;
    // the zeroed buffer then supplies it. A value too long for the rest makes the query fail, and
    // the default address stays.
    DWORD cb = sizeof(szValue) - sizeof(WCHAR);
    if (::RegQueryValueExW(hKey, SiteUrlValueName, NULL, &dwType, reinterpret_cast<BYTE*>(szValue), &cb) == ERROR_SUCCESS
        && dwType == REG_SZ && szValue[0] != L'\0')
        url = szValue;
    ::RegCloseKey(hKey);
    return url;
}

CString CReleaseCheck::GetSiteUrl() const
{
    return m_strSiteUrl.IsEmpty() ? ReadSiteUrl() : m_strSiteUrl;
}

CString CReleaseCheck::GetDefaultCheckUrl() const
{
    CString site = GetSiteUrl();
    // CheckPath brings its own leading slash, so a site stored with or without a trailing one
    // gives the same address.
    site.TrimRight(L'/');
    return site + CheckPath;
}

void CReleaseCheck::SaveInfo()
{
    if (!m_bKeepFileAsItIs)
        m_info.Save(GetDataFilePath());
}

__int64 CReleaseCheck::Now() const
{
    return m_hooks.now ? m_hooks.now() : _time64(NULL);
}

void CReleaseCheck::ShowNotice(LPCWSTR pszText, LPCWSTR pszCaption, UINT uType,
                               tolmarch::CNoticeBox::Answered onAnswer)
{
    if (m_hooks.notice)
        m_hooks.notice(pszText, pszCaption, uType, std::move(onAnswer));
    else
        tolmarch::CNoticeBox::Show(pszText, pszCaption, uType, std::move(onAnswer));
}

BOOL CReleaseCheck::IsCheckDue() const
{
    // The comparison is strict: with a last inquiry at 1000 and an interval of 86400, the check is
    // due from 87401 on, not at 87400.
    return m_info.GetLastInquiry() < Now() - m_info.GetInterval();
}

void CReleaseCheck::StartupCheck()
{
    const CReleaseInfo::FileState state = m_info.LoadFile(GetDataFilePath());
    m_bKeepFileAsItIs = state == CReleaseInfo::FileUnavailable;
    // Fresh times count only when they came from the file. After a missing, damaged or unreadable
    // one a check starts, whatever m_info holds.
    if (state == CReleaseInfo::FileLoaded && !IsCheckDue()) {
        if (m_hWnd)
            ::SendNotifyMessageW(m_hWnd, WM_COMMAND, NewVersionNoticeCommand, 0);
        return;
    }
    // The address is empty when neither the file nor an earlier call supplied one. BeginCheck asks
    // whatever is stored, so it has to be filled first.
    if (m_info.GetCheckUrl().IsEmpty())
        m_info.SetCheckUrl(GetDefaultCheckUrl());
    StartVersionCheck(FALSE);
}

void CReleaseCheck::OnCheckTimer()
{
    // A check that fails or finds no connection leaves the last inquiry unchanged, so it is still
    // due and a later tick tries again.
    if (!IsVersionCheckRunning() && IsCheckDue())
        StartVersionCheck(FALSE);
}

BOOL CReleaseCheck::IsVersionCheckRunning() const
{
    // A loader stays in place after a failed check, so its presence alone does not mean that one
    // is running.
    return m_pLoader && m_pLoader->IsPolling();
}

BOOL CReleaseCheck::StartVersionCheck(BOOL bManual)
{
    m_bManual = bManual;
    // The allowance for one redirect is renewed here and not in BeginCheck, which also runs for
    // the redirect itself; renewing it there would let two addresses send the check back and forth
    // without end.
    m_bFollowedNext = FALSE;
    return BeginCheck();
}

void CReleaseCheck::Stop()
{
    m_pLoader.reset();
}

BOOL CReleaseCheck::BeginCheck()
{
    BOOL bConnected = m_hooks.isConnected ? m_hooks.isConnected() : ::IsInternetConnected();
    if (!bConnected)
        return FALSE;

    // The stored address keeps its placeholders and is expanded for this request alone, so the
    // next one gets the version and day of its own time.
    CString url = ExpandCheckUrl(m_info.GetCheckUrl(), m_info.GetOwnVersion(), m_info.GetLastInquiry(), Now());
    if (!m_pLoader)
        m_pLoader.reset(new tolmarch::CXMLWrapper);
    // The parser applies this setting while it reads, so it has to be set before the load.
    if (IXMLDOMDocument* pDoc = m_pLoader->GetDocument())
        pDoc->put_preserveWhiteSpace(VARIANT_FALSE);
    return m_pLoader->Load(static_cast<LPCWSTR>(url), m_hWnd, NULL);
}

CString CReleaseCheck::ExpandCheckUrl(LPCWSTR pszUrl, const CVersionInfo& own, __int64 tLastInquiry, __int64 tNow)
{
    CString url = pszUrl ? pszUrl : L"";
    CString version;
    version.Format(L"%u.%u.%u.%u", own.GetMajor(), own.GetMinor(), own.GetBuild(), own.GetRevision());
    url.Replace(L"$VERSION$", version);
    url.Replace(L"$TODAYFIRST$", IsSameLocalDay(tLastInquiry, tNow) ? L"0" : L"1");
    return url;
}

BOOL CReleaseCheck::IsSameLocalDay(__int64 t1, __int64 t2)
{
    __time64_t a = t1, b = t2;
    struct tm tmA = {}, tmB = {};
    // A time that cannot be converted counts as another day, so the request is then marked as the
    // day's first.
    if (_localtime64_s(&tmA, &a) != 0 || _localtime64_s(&tmB, &b) != 0)
        return FALSE;
    return tmA.tm_year == tmB.tm_year && tmA.tm_mon == tmB.tm_mon && tmA.tm_mday == tmB.tm_mday;
}

BOOL CReleaseCheck::IsOpenableUrl(LPCWSTR pszUrl)
{
    if (pszUrl == NULL)
        return FALSE;
    return StartsWithNoCase(pszUrl, L"http://") || StartsWithNoCase(pszUrl, L"https://");
}

BOOL CReleaseCheck::ShouldShowBalloon(BOOL bNewer, BOOL bNotified, BOOL bAutoCheck)
{
    return bNewer && !bNotified && bAutoCheck;
}

void CReleaseCheck::OnVersionInfoLoaded(WPARAM wParam)
{
    // The message carries the id of the thread that sent it. One left over from a loader since
    // stopped or replaced does not match and is dropped.
    if (!m_pLoader || static_cast<DWORD>(wParam) != m_pLoader->GetThreadId())
        return;
    IXMLDOMDocument* pDoc = m_pLoader->GetDocument();
    CComPtr<IXMLDOMElement> spRoot;
    if (pDoc == NULL || pDoc->get_documentElement(&spRoot) != S_OK || !spRoot)
        return;  // download or parse failure: the loader stays for the next check
    // An answer with a document type declaration counts as a failed check, also where the parser
    // does not know ProhibitDTD and would read the declaration.
    CComPtr<IXMLDOMDocumentType> spDocType;
    if (SUCCEEDED(pDoc->get_doctype(&spDocType)) && spDocType)
        return;

    // The answer is applied to a copy, so that an answer that only redirects the check leaves
    // nothing of itself behind.
    CReleaseInfo answer(m_info);
    answer.Parse(spRoot);

    // The next check address comes from the network: only a web address is asked or kept, so an
    // answer cannot point the shell at a local file, a file share or another kind of server. The
    // rest of such an answer still counts.
    if (answer.GetCheckUrl() != m_info.GetCheckUrl() && !IsOpenableUrl(answer.GetCheckUrl()))
        answer.SetCheckUrl(m_info.GetCheckUrl());

    // If A is stored and the answer names B, B is kept in memory, the rest of the answer is
    // dropped and B is asked. Should B's answer name C, the flag is already set: that answer is
    // applied in full and C waits for the next check.
    if (answer.GetCheckUrl() != m_info.GetCheckUrl() && !m_bFollowedNext) {
        m_info.SetCheckUrl(answer.GetCheckUrl());
        m_pLoader.reset();
        m_bFollowedNext = TRUE;
        BeginCheck();
        return;
    }

    // A change in the published version clears the flag, so that OnNewVersionNotice may show a
    // balloon again. With the same version the flag is left alone.
    if (answer.GetPublishedVersion() != m_info.GetPublishedVersion())
        answer.SetNotified(FALSE);
    // Set after parsing, so the local clock replaces an inquiry date the answer may have carried.
    answer.SetLastInquiry(Now());
    m_info = answer;
    SaveInfo();

    // The loader that answered is done with. It leaves now, so that a check the user starts while
    // the box below is open has a loader of its own and gets its own box.
    spDocType.Release();
    spRoot.Release();
    m_pLoader.reset();
    const HWND hWnd = m_hWnd;

    if (m_bManual) {
        CString caption = LoadResString(IDS_RELEASE_CHECK_CAPTION);
        CString text;
        const UINT uType = MB_ICONINFORMATION | MB_TASKMODAL | MB_TOPMOST;
        if (m_info.IsNewerAvailable()) {
            text.Format(LoadResString(IDS_RELEASE_UPGRADE_QUESTION), static_cast<LPCWSTR>(m_info.GetPublishedVersion().ToString()));
            // The answer comes later, from the box: only the window's handle is kept for it.
            ShowNotice(text, caption, MB_YESNO | uType, [hWnd](int nAnswer) {
                // The window may be gone by the time the user answers, so the handle is tested
                // before use.
                if (nAnswer == IDYES && hWnd != NULL && ::IsWindow(hWnd))
                    ::SendMessageW(hWnd, WM_COMMAND, VersionUpCommand, 0);
            });
        } else {
            ShowNotice(LoadResString(IDS_RELEASE_UP_TO_DATE), caption, uType, tolmarch::CNoticeBox::Answered());
        }
    }

    if (hWnd)
        ::SendNotifyMessageW(hWnd, WM_COMMAND, NewVersionNoticeCommand, 0);
}

void CReleaseCheck::OnNewVersionNotice()
{
    if (!m_info.IsNewerAvailable()) {
        if (m_hooks.showBalloon)
            m_hooks.showBalloon(0, NULL, NULL, 0);
        return;
    }

    // Without a hook, announcements count as allowed.
    BOOL bAutoCheck = m_hooks.isAutoCheckEnabled ? m_hooks.isAutoCheckEnabled() : TRUE;
    if (ShouldShowBalloon(TRUE, m_info.IsNotified(), bAutoCheck)) {
        CString version = m_info.GetPublishedVersion().ToString();
        CString text;
        if (!m_info.GetComment().IsEmpty())
            text.Format(LoadResString(IDS_RELEASE_BALLOON_TEXT_COMMENT), static_cast<LPCWSTR>(version),
                        static_cast<LPCWSTR>(m_info.GetComment()));
        else
            text.Format(LoadResString(IDS_RELEASE_BALLOON_TEXT), static_cast<LPCWSTR>(version));
        if (m_hooks.showBalloon)
            m_hooks.showBalloon(NoticeKindNewVersion, LoadResString(IDS_RELEASE_BALLOON_TITLE), text, NIIF_INFO);
    } else if (m_hooks.showBalloon) {
        m_hooks.showBalloon(0, NULL, NULL, 0);
    }

    // The flag is set even when the option suppressed the balloon, so turning the option on later
    // does not announce this release; a different published version clears the flag again.
    m_info.SetNotified(TRUE);
    SaveInfo();
}

void CReleaseCheck::OnVersionUp()
{
    const CString& url = m_info.GetReleaseUrl();
    // The release page comes from the network: only web addresses go to the shell.
    if (!IsOpenableUrl(url))
        return;
    if (m_hooks.openUrl)
        m_hooks.openUrl(url);
    else
        ::ShellExecuteW(NULL, L"open", url, NULL, NULL, SW_SHOWNORMAL);
}

void CReleaseCheck::OnSite()
{
    CString url = GetSiteUrl();
    if (m_hooks.openUrl)
        m_hooks.openUrl(url);
    else
        ::ShellExecuteW(NULL, L"open", url, NULL, NULL, SW_SHOWNORMAL);
}
