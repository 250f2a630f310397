// The shell's invisible top-level window and its centre of control. Its creation initialises
// the engine and brings up the tray icon, the plugin folder scan, the hot key, the main frame and
// the release check; its destruction is the orderly end of the program. It also receives the
// requests of a second start.
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>

#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "EndingMark.h"
#include "ReleaseCheck.h"

class CMainFrame;

typedef ATL::CWinTraits<WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW> CMainWndTraits;

class CMainWnd : public ATL::CWindowImpl<CMainWnd, ATL::CWindow, CMainWndTraits>
{
public:
    enum : UINT {
        WM_TRAYNOTIFY = 0x1400,
        WM_APP_SHUTDOWN = 0xA002,
        WM_APP_FRAMECLOSED = 0xA003,
        WM_VERSIONINFOLOADED = CReleaseCheck::WM_VERSIONINFOLOADED,
        ID_NEWVERSIONNOTICE = CReleaseCheck::NewVersionNoticeCommand,
    };
    enum : UINT_PTR {
        TIMER_TRAYMENU = 4096,      // one-shot: tray menu after a single left click
        TIMER_ADDTRAYICON = 4097,   // every 500 ms until the tray icon could be added
        TIMER_VERSIONCHECK = CReleaseCheck::CheckTimerId,
        TIMER_QUITPENDING = 4099,   // while a quit is asked for and the thread's loop has not returned
    };
    enum { AddTrayIconRetry = 500 };
    enum { QuitPendingRetry = 200 };
    enum { TrayIconId = 0 };

    static LPCWSTR const WindowClassName;
    static LPCWSTR const RegistryKey;
    static LPCWSTR const HotKeyAtomName;
    // Whether the window (of this or another process) belongs to an instance that is ending: it
    // carries the ending mark from the moment the program is asked to end until it is gone.
    static bool IsEndingWindow(HWND hWnd);

    static ATL::CWndClassInfo& GetWndClassInfo();

    CMainWnd();
    ~CMainWnd();

    // The engine the window works with; the module's engine unless set before creation.
    void SetEngine(EngineApi* pEngine) { m_spEngine = pEngine; }
    EngineApi* GetEngine() const { return m_spEngine; }
    // Drops the references to the engine that the window and its frame hold (end of the run).
    void ReleaseEngine();

    // Creates the window with the show command as its creation parameter.
    HWND CreateHidden(int nShowCmd);

    // Asks the program to end ("Exit", "/shutdown", a close sent from outside). Only the quit is
    // posted here: every loop then on the stack (a box, a dialog, a menu, a wait of a plugin) ends
    // and hands it on, the thread's own loop returns, and the module destroys this window from
    // there, so that no plugin is torn down under one of its own handlers. An open menu is ended
    // first, and until the loop has returned the quit is asked for again on a short timer: some
    // systems' menu loops take the quit without handing it on.
    void RequestQuit();
    BOOL IsQuitPending() const { return m_bQuitPending; }
    // From the quit request (or the end of the Windows session, or the start of the destruction)
    // on: the window serves nothing any more (no frame, no plugin command, no tray icon or menu, no
    // release check or its answer), as the program is on its way out.
    BOOL IsEnding() const { return m_ending.IsSet(); }
    // The orderly end, run by the module once the thread's loop has returned: destroys this
    // window (and with it the frame, the tray icon and the engine's plugins) without asking for
    // another quit.
    void DestroyAfterLoop();

    // Places, creates if needed and shows the main frame; -1 = the stored show command.
    void ShowMainFrame(int nShowCmd);
    // (Re)registers the show-main-window hot key from the engine's options.
    BOOL RegisterShowHotKey();
    // Hands plugin libraries in the folder (the "Plugin" folder beside the program when NULL),
    // and with recursion in its direct sub-folders, to the engine when they are new.
    void ScanPluginFolder(LPCWSTR pszFolder, BOOL bRecurse);

    // Tray icon and tray menu.
    BOOL AddTrayIcon(BOOL bNotice);
    BOOL ShowTrayBalloon(UINT nKind, LPCWSTR pszTitle, LPCWSTR pszText, DWORD dwInfoFlags);
    void DeleteTrayIcon();
    // Shows the tray menu and hands on its command; does nothing while a tray menu is in use.
    void ShowTrayMenu(int x, int y);
    // The tray menu as it is shown: menu 208's first sub-menu with the plugins' sub-menus in
    // place of the placeholder. Fills the plugin range; the caller destroys the menu with
    // DestroyTrayMenu.
    HMENU BuildTrayMenu(int* pFirstPlugin, int* pEndPlugin);
    void DestroyTrayMenu(HMENU hMenu, int nFirstPlugin, int nEndPlugin);

    CMainFrame* GetMainFrame() const { return m_pMainFrame; }
    CReleaseCheck& GetReleaseCheck() { return m_releaseCheck; }
    UINT GetBalloonKind() const { return m_nBalloonKind; }
    ATOM GetHotKeyAtom() const { return m_atomHotKey; }
    HMENU GetOpenTrayMenu() const { return m_hTrayMenu; }
    ICorvanaPluginNotifyMenu* GetHighlightedPlugin() const { return m_spMenuPlugin; }

    // The "TaskbarCreated" message, registered once per process.
    static UINT GetTaskbarCreatedMessage() { return s_uTaskbarCreated; }

    BEGIN_MSG_MAP(CMainWnd)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_SYSCOMMAND, OnSysCommand)
        MESSAGE_HANDLER(WM_ENDSESSION, OnEndSession)
        MESSAGE_HANDLER(WM_COPYDATA, OnCopyData)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_HOTKEY, OnHotKey)
        MESSAGE_HANDLER(WM_TRAYNOTIFY, OnTrayNotify)
        MESSAGE_HANDLER(WM_INITMENUPOPUP, OnMenuMessage)
        MESSAGE_HANDLER(WM_DRAWITEM, OnMenuMessage)
        MESSAGE_HANDLER(WM_MEASUREITEM, OnMenuMessage)
        MESSAGE_HANDLER(WM_MENUSELECT, OnMenuMessage)
        MESSAGE_HANDLER(WM_MENUCHAR, OnMenuMessage)
        MESSAGE_HANDLER(WM_APP_SHUTDOWN, OnShutdown)
        MESSAGE_HANDLER(WM_APP_FRAMECLOSED, OnTrayIconLost)
        MESSAGE_HANDLER(WM_VERSIONINFOLOADED, OnVersionInfoLoaded)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        // "TaskbarCreated" is registered during the creation; until then no message may match it.
        if (s_uTaskbarCreated != 0)
            MESSAGE_HANDLER(s_uTaskbarCreated, OnTrayIconLost)
    END_MSG_MAP()

    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnEndSession(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // A close sent from outside (a task list's end without force, an installer closing programs)
    // is the quit request: the window is never destroyed inside whatever loop dispatched it.
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnCopyData(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnHotKey(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnTrayNotify(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnMenuMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnShutdown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // The task bar was restarted, or the frame went to the tray: the icon comes back, with the notice.
    LRESULT OnTrayIconLost(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnVersionInfoLoaded(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    void OnShowMainWindow();

    // The release check as the hidden window offers it: a check started by hand (always answered
    // with a message box), whether one is running, the balloon of a newer release, and the
    // "Version up" and "Site" commands.
    BOOL StartVersionCheck() { return m_releaseCheck.StartVersionCheck(TRUE); }
    BOOL IsVersionCheckRunning() const { return m_releaseCheck.IsVersionCheckRunning(); }
    void OnNewVersionNotice() { m_releaseCheck.OnNewVersionNotice(); }
    void OnVersionUp() { m_releaseCheck.OnVersionUp(); }
    void OnSite() { m_releaseCheck.OnSite(); }

    // Runs one plugin command of a second start; FALSE when the record is refused or no plugin
    // took the command.
    BOOL RunPluginCommand(const void* pData, DWORD cbData);

private:
    void StartReleaseCheck();
    HICON LoadTrayIcon();
    CString GetTrayTip();
    void FillTrayIconData(NOTIFYICONDATAW& nid, UINT uFlags);
    void UnadviseEvents();
    void UninitializeEngine();
    ATL::CComPtr<PluginManager> GetPluginManager() const;
    BOOL IsMainFrameWindow() const;
    void UpdateHighlightedPlugin(HMENU hMenu);
    void MarkEnding();

    ATL::CComPtr<EngineApi> m_spEngine;
    CMainFrame* m_pMainFrame;
    CReleaseCheck m_releaseCheck;
    ATOM m_atomHotKey;
    BOOL m_bHotKeyRegistered;
    ATL::CComPtr<IUnknown> m_spEventSink;
    DWORD m_dwEventCookie;
    BOOL m_bEngineInitialized;
    // A quit was asked for and the thread's loop has not returned yet.
    BOOL m_bQuitPending;
    // The thread's loop has returned: the destruction posts no quit.
    BOOL m_bLoopEnded;
    // The program is ending (see IsEnding).
    CEndingMark m_ending;
    // TRUE from the moment a tray menu is built until its command was handed on and it is gone.
    BOOL m_bInTrayMenu;
    // Tray menu state while the menu is open.
    HMENU m_hTrayMenu;
    int m_nFirstPlugin;
    int m_nEndPlugin;
    ATL::CComPtr<ICorvanaPluginNotifyMenu> m_spMenuPlugin;
    UINT m_nBalloonKind;
    POINT m_ptClick;

    static UINT s_uTaskbarCreated;
};

// The program's one hidden main window.
extern CMainWnd g_MainWnd;
