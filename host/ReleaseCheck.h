// The hidden main window's release check: the start-up decision, the periodic check, the answer
// of the product site, the new-release notice and the commands that open the release page and
// the product site. The window owns one object and forwards its messages to it; everything that
// touches the rest of the shell (tray balloon, options, clock, network state, notices,
// opening URLs) goes through replaceable functions.
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlstr.h>

#include <functional>
#include <memory>

#include "NoticeBox.h"
#include "ReleaseInfo.h"
#include "VersionInfo.h"
#include "XMLWrapper.h"

class CReleaseCheck
{
public:
    enum : UINT {
        CheckTimerId = 4098,
        CheckTimerPeriod = 60 * 1000,
        WM_VERSIONINFOLOADED = tolmarch::CXMLWrapper::WM_XMLWRAPPER_COMPLETE,
        NewVersionNoticeCommand = 0xE000,
        VersionUpCommand = 40963,
        VersionCheckCommand = 40964,
        SiteCommand = 40965,
    };

    struct Hooks
    {
        // Current time in seconds since 1970-01-01 UTC.
        std::function<__int64()> now;
        std::function<BOOL()> isConnected;
        // The tray icon's refresh: with title and text a balloon of the given kind, without them
        // only icon and tip.
        std::function<BOOL(UINT nKind, LPCWSTR pszTitle, LPCWSTR pszText, DWORD dwInfoFlags)> showBalloon;
        // Whether the user allows automatic checks to announce new releases.
        std::function<BOOL()> isAutoCheckEnabled;
        // The answer of a manual check: a box that never holds its caller and calls back with the
        // button chosen (tolmarch::CNoticeBox unless replaced).
        std::function<void(LPCWSTR pszText, LPCWSTR pszCaption, UINT uType, tolmarch::CNoticeBox::Answered onAnswer)>
            notice;
        // Opens a URL with the shell's "open" verb.
        std::function<BOOL(LPCWSTR pszUrl)> openUrl;
    };

    explicit CReleaseCheck(CReleaseInfo& info = g_ReleaseInfo);
    ~CReleaseCheck();
    CReleaseCheck(const CReleaseCheck&) = delete;
    CReleaseCheck& operator=(const CReleaseCheck&) = delete;

    // The window that receives the loader's messages and the notice command.
    void SetWindow(HWND hWnd) { m_hWnd = hWnd; }
    Hooks& GetHooks() { return m_hooks; }
    CReleaseInfo& GetInfo() { return m_info; }

    // Where "ReleaseInfo.dat" lives; the shell's data directory unless set.
    void SetDataFilePath(LPCWSTR pszPath) { m_strDataFile = pszPath ? pszPath : L""; }
    CString GetDataFilePath() const;
    // The product site; the registry setting (or its default) unless set.
    void SetSiteUrl(LPCWSTR pszUrl) { m_strSiteUrl = pszUrl ? pszUrl : L""; }
    CString GetSiteUrl() const;
    CString GetDefaultCheckUrl() const;

    // The first check at start-up: either announce what the stored file knows or start a check.
    // The caller starts the 60-second timer afterwards in both cases.
    void StartupCheck();
    // One tick of the 60-second timer.
    void OnCheckTimer();
    // Whether the last inquiry is older than the interval.
    BOOL IsCheckDue() const;

    BOOL StartVersionCheck(BOOL bManual);
    // Ends a check under way, waiting for its thread: an answer it already sent is then taken
    // for nobody's.
    void Stop();
    BOOL IsVersionCheckRunning() const;
    BOOL IsManualCheck() const { return m_bManual; }
    void OnVersionInfoLoaded(WPARAM wParam);
    void OnNewVersionNotice();
    void OnVersionUp();
    void OnSite();

    // The check URL with "$VERSION$" and "$TODAYFIRST$" filled in.
    static CString ExpandCheckUrl(LPCWSTR pszUrl, const CVersionInfo& own, __int64 tLastInquiry, __int64 tNow);
    // Whether two times fall on the same local calendar day.
    static BOOL IsSameLocalDay(__int64 t1, __int64 t2);
    // Whether a URL from the network may be opened by the shell or asked by the release check:
    // http and https only.
    static BOOL IsOpenableUrl(LPCWSTR pszUrl);
    // Whether the new-release notice shows a balloon (otherwise only icon and tip change).
    static BOOL ShouldShowBalloon(BOOL bNewer, BOOL bNotified, BOOL bAutoCheck);

    // Registry value under the shell's key that names the product site.
    static LPCWSTR const SiteUrlValueName;
    static LPCWSTR const DefaultSiteUrl;
    static LPCWSTR const CheckPath;
    static CString ReadSiteUrl();

private:
    BOOL BeginCheck();
    __int64 Now() const;
    // Writes "ReleaseInfo.dat", unless the file was there at start-up but could not be read: then
    // what it holds is unknown and it stays as it is for the session.
    void SaveInfo();
    void ShowNotice(LPCWSTR pszText, LPCWSTR pszCaption, UINT uType, tolmarch::CNoticeBox::Answered onAnswer);

    CReleaseInfo& m_info;
    Hooks m_hooks;
    HWND m_hWnd;
    std::unique_ptr<tolmarch::CXMLWrapper> m_pLoader;
    BOOL m_bManual;
    // A check follows a changed check URL at most once.
    BOOL m_bFollowedNext;
    CString m_strDataFile;
    CString m_strSiteUrl;
    BOOL m_bKeepFileAsItIs;
};
