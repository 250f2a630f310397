// The status bar at the bottom of the tab browser's frame: the active tab's status text, a load
// progress bar, seven switches for the tab's pop-up blocker and download control, and a lock for
// secure pages. It follows the tab the frame hands it and listens to that tab's browser events.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlctrls.h>
#include <commctrl.h>
#include <exdisp.h>
#include <exdispid.h>

class CBrowserWnd;

class CBrowserStatusBar
    : public CWindowImpl<CBrowserStatusBar, WTL::CStatusBarCtrl>
    , public IDispEventSimpleImpl<1, CBrowserStatusBar, &DIID_DWebBrowserEvents2>
{
public:
    DECLARE_WND_SUPERCLASS(L"CorvanaBrowserStatusBar", STATUSCLASSNAMEW)

    enum
    {
        ControlId = 0xE801,
        PartCount = 10,
        ProgressPart = 1,
        FirstSwitchPart = 2,
        LastSwitchPart = 8,
        LockPart = 9,
        ProgressWidth = 108,
        IconSize = 16,
        SwitchImageCount = 7,
    };

    CBrowserStatusBar();
    virtual ~CBrowserStatusBar();

    BEGIN_MSG_MAP(CBrowserStatusBar)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(OCM_NOTIFY, OnReflectedNotify)
    END_MSG_MAP()

    BEGIN_SINK_MAP(CBrowserStatusBar)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_PROGRESSCHANGE, OnProgressChange, &kTwoLongsInfo)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_SETSECURELOCKICON, OnSetSecureLockIcon, &kOneLongInfo)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_STATUSTEXTCHANGE, OnStatusTextChange, &kOneBstrInfo)
    END_SINK_MAP()

    virtual void __stdcall OnProgressChange(long Progress, long ProgressMax);
    virtual void __stdcall OnSetSecureLockIcon(long SecureLockIcon);
    virtual void __stdcall OnStatusTextChange(BSTR Text);

    // Follows another tab (NULL: none); the previous one loses this bar.
    void SetBrowser(CBrowserWnd* pBrowserWnd);
    CBrowserWnd* GetBrowserWnd() const { return m_pBrowserWnd; }
    // Progress, lock and the seven switches from the bound tab, or all off without one.
    void UpdateSwitches();
    void SetSwitchIcon(int part, BOOL state);
    void ShowProgress(BOOL show, long pos, long max);
    void UpdatePartLayout();
    HWND GetProgressBar() const { return m_progress.m_hWnd; }

    // The download-control bit each switch part toggles (0 for the pop-up blocker's part).
    static DWORD SwitchBit(int part);
    // Whether a switch part is on for these download-control flags (parts 3 to 8).
    static BOOL SwitchState(int part, DWORD flags);

    static _ATL_FUNC_INFO kTwoLongsInfo;
    static _ATL_FUNC_INFO kOneLongInfo;
    static _ATL_FUNC_INFO kOneBstrInfo;

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClick(int part);
    void Unbind();
    void ReleaseResources();

    WTL::CProgressBarCtrl m_progress;
    HICON m_hLockIcon;
    HIMAGELIST m_hSwitchImages;
    CBrowserWnd* m_pBrowserWnd;
    CComPtr<IWebBrowser2> m_spBrowser;
    bool m_advised;
};
