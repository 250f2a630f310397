// The shell's visible window: a frame with a menu bar and one tab per plugin.
// Each tab shows its plugin's own window, created by the plugin as a child of
// the frame over the area below the tab strip. The frame is the plugins' site
// (CMainFrameSite), merges the active plugin's menu into its menu bar, lets the
// active plugin translate keys first, keeps its placement and the selected tab
// in the registry and hides instead of closing.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlframe.h>

#include <functional>
#include <string>

#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "MainFrameSite.h"
#include "resource.h"

class CMainFrame :
    public WTL::CFrameWindowImpl<CMainFrame>,
    public WTL::CMessageFilter
{
    friend class CMainFrameSite;

public:
    // Menus, strings and commands are those of resource.h (menu IDR_MAINFRAME
    // is the frame's own bar, IDR_MERGED_MENU the template of a merged bar).
    enum
    {
        IDC_TABCTRL = 0xA000,
        WM_APP_FRAMECLOSED = 0xA003,
    };

    // Class "CorvanaBookmark": class icon 1 (the common resource) and menu IDR_MAINFRAME as the
    // class menu; otherwise what DECLARE_FRAME_WND_CLASS declares.
    static WTL::CFrameWndClassInfo& GetWndClassInfo()
    {
        static WTL::CFrameWndClassInfo wc = {
            { sizeof(WNDCLASSEXW), 0, ATL::_AtlStartWindowProc, 0, 0, NULL, NULL, NULL,
              reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), MAKEINTRESOURCEW(IDR_MAINFRAME), L"CorvanaBookmark", NULL },
            NULL, NULL, IDC_ARROW, TRUE, 0, L"", 1 };
        return wc;
    }

    // The engine is the one the shell created; the frame keeps a reference.
    explicit CMainFrame(EngineApi* pEngine = nullptr);
    ~CMainFrame();

    void SetEngine(EngineApi* pEngine) { m_spEngine = pEngine; }
    EngineApi* GetEngine() const { return m_spEngine; }

    // The window is created with the base class's Create: owner the hidden
    // main window (which receives WM_APP_FRAMECLOSED, the release-check
    // commands and, for "Exit", its own destruction), style
    // WS_OVERLAPPEDWINDOW, extended style WS_EX_APPWINDOW.

    // Hooks the hidden main window fills in. OnOptionsApplied runs after the
    // option dialog ended with OK (reload the language resources, register the
    // hot key again). IsNewerReleaseKnown and CanCheckRelease decide the
    // enabling of 40963 and 40964 on WM_INITMENU; unset, both stay disabled.
    std::function<void()> OnOptionsApplied;
    std::function<bool()> IsNewerReleaseKnown;
    std::function<bool()> CanCheckRelease;

    // The frame's COM object, as the plugins see it.
    CMainFrameSite& Site() { return m_site; }
    IUnknown* GetSiteUnknown() { return m_site.GetUnknown(); }

    // Shows one tab's plugin window and makes it active.
    void ActivateTab(int index);
    // Message filter of the thread's message loop: the active plugin first.
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Merges the plugin's top-level items into the shared menu.
    void MergePluginMenu(HMENU hmenuShared, HMENU hmenuPlugin, OLEMENUGROUPWIDTHS* widths, LPCWSTR pluginName);

    // Writes the placement and the selected tab to the registry.
    void SavePlacement();

    // State for the owner and for tests.
    HWND GetTabCtrl() const { return m_hWndTab; }
    HIMAGELIST GetImageList() const { return m_hImageList; }
    int GetTabCount() const;
    ICorvanaTabFrame* GetActiveTab() const { return m_spActiveTab; }
    HWND GetFocusWindow() const { return m_hWndFocus; }
    HMENU GetHelpMenu() const { return m_hHelpMenu; }
    HOLEMENU GetMenuDescriptor() const { return m_hOleMenu; }
    BOOL IsPluginHelpHighlighted() const { return m_bPluginHelpHighlighted; }
    // The tab's plugin (its ICorvanaTabFrame, without a reference), or NULL.
    ICorvanaTabFrame* GetTabPlugin(int index) const;

    // Resources from the current resource module.
    static std::wstring LoadResString(UINT id);
    static HMENU LoadResMenu(UINT id);
    // Menu IDR_MAINFRAME or IDR_MERGED_MENU of the current resource module, loaded once and kept
    // by the frame: only read or copied, never changed or destroyed by the caller.
    HMENU TemplateMenu(UINT id);

    // Registry key of the shell's settings (under HKEY_CURRENT_USER).
    static LPCWSTR RegistryKey() { return L"Software\\Tolmarch\\Corvana"; }

    BEGIN_MSG_MAP(CMainFrame)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        MESSAGE_HANDLER(WM_WINDOWPOSCHANGED, OnWindowPosChanged)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_SYSCOMMAND, OnSysCommand)
        MESSAGE_HANDLER(WM_INITMENU, OnInitMenu)
        MESSAGE_HANDLER(WM_INITMENUPOPUP, OnInitMenuPopup)
        MESSAGE_HANDLER(WM_MENUSELECT, OnMenuSelect)
        CHAIN_MSG_MAP(WTL::CFrameWindowImpl<CMainFrame>)
    END_MSG_MAP()

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
    LRESULT OnWindowPosChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSysCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnInitMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnInitMenuPopup(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMenuSelect(UINT, WPARAM, LPARAM, BOOL&);

    void UpdateLayout(BOOL bResizeBars = TRUE);

    // The commands of the frame's menu.
    void OnExit();
    void OnOption();
    void OnAbout();
    void OnPluginManager();

private:
    // One activation, run by ActivateTab when no other is under way.
    void ActivateTabNow(int index);
    // Whether the object is the active tab's plugin (by COM identity).
    bool IsActivePlugin(IUnknown* pPlugin) const;
    // Selects and activates the first tab whose object has exactly this IDispatch.
    void ActivateTabOf(IDispatch* pDisp);
    // The page area: the tab control's window rectangle in client coordinates,
    // less the tab strip, from x 0 to the client bottom.
    RECT PageRect() const;
    int AddTabImage(HICON hIcon);
    // While the plugin help nested in the Help menu is highlighted, sends the menu message on to the
    // active tab's window as well.
    void ForwardToPluginHelp(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // The message loop the shell registered for this thread, if any.
    static WTL::CMessageLoop* ThreadMessageLoop();
    HWND Owner() const { return ::GetWindow(m_hWnd, GW_OWNER); }

    // A tab activation sets the menu bar and the caption more than once before it returns (the
    // frame's own bar, then the plugin's merge; "Corvana", then the plugin's title). Between
    // BeginBarBatch and the matching EndBarBatch they are only noted, and the window gets the
    // last bar and caption once, at the end: each change of a shown bar or caption redraws the
    // frame. SetTitle, GetTitle and SetMenu go through these. A merge's menu descriptor is
    // attached with its bar at the end as well: while one is attached, OLE's menu hooks look at
    // every message the thread sends, and a tab switch sends many after the plugin's merge
    // (the pages' placement, the focus, the bar and the caption). Letting go of a descriptor
    // happens at once.
    void BeginBarBatch() { ++m_nBarBatch; }
    void EndBarBatch();
    bool InBarBatch() const { return m_nBarBatch > 0; }
    // Makes the bar the frame's (noted while batching) and destroys the one it replaces, unless
    // that is still shown while batching: that one goes when the batch ends.
    void PutBar(HMENU hmenuBar);
    // The same with a fresh copy of IDR_MAINFRAME, loaded only when the window gets it: while
    // batching, a merge that follows in the same batch makes it needless.
    void PutOwnBar();
    bool PutTitle(const std::wstring& caption);
    bool ReadTitle(std::wstring& caption) const;
    void ForgetTemplates();

    struct BarBatch
    {
        explicit BarBatch(CMainFrame* frame) : m_frame(frame) { m_frame->BeginBarBatch(); }
        ~BarBatch() { m_frame->EndBarBatch(); }
        BarBatch(const BarBatch&) = delete;
        BarBatch& operator=(const BarBatch&) = delete;
        CMainFrame* m_frame;
    };

    CMainFrameSite m_site;
    ATL::CComPtr<EngineApi> m_spEngine;
    ATL::CComPtr<PluginCollection> m_spPlugins;
    ATL::CComPtr<ICorvanaTabFrame> m_spActiveTab;
    HWND m_hWndTab;
    HIMAGELIST m_hImageList;
    HWND m_hWndFocus;
    UINT m_nShowCmd;
    HOLEMENU m_hOleMenu;
    HMENU m_hHelpMenu;
    BOOL m_bPluginHelpHighlighted;
    bool m_bOleInitialized;
    bool m_bFilterAdded;
    int m_nBarBatch;
    // An activation is under way (its plugin's show may serve messages), and the tab asked for
    // meanwhile, which is activated when it has ended.
    bool m_bActivating;
    bool m_bTabPending;
    int m_nPendingTab;
    HMENU m_hPendingBar;
    bool m_bPendingOwnBar;
    bool m_bTitlePending;
    std::wstring m_strPendingTitle;
    bool m_bOleMenuPending;
    HOLEMENU m_hPendingOleMenu;
    HWND m_hPendingActiveObject;
    HINSTANCE m_hTemplateInstance;
    HMENU m_hTemplateFrame;
    HMENU m_hTemplateMerged;
};
