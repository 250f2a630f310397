// The link-list pane: a list of links with page pictures, opened in the active tab or handed to an
// outside browser program chosen from the Open button's menu. This file holds the pane's window,
// its bars and the opening of addresses; the link records and their pictures come with the tab
// model's link record.
#pragma once

#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlframe.h>
#include <atlctrls.h>

#include <exdisp.h>

#include <string>
#include <utility>
#include <vector>

class CLinkListFrame : public CFrameWindowImpl<CLinkListFrame>, public CUpdateUI<CLinkListFrame>
{
public:
    enum {
        IDC_LINKLIST = 4097,
        IDC_TOOLBAR = 4098,
        IDC_REBAR = 59392,
        IDC_STATUSBAR = 59393,
        ID_DELETE = 1,
        ID_COPY = 2,
        ID_STOP = 3,
        ID_OPEN = 4,
    };

    DECLARE_FRAME_WND_CLASS(L"PivletLinkListFrame", 0)

    // How addresses reach the shell: replaceable so that a test records the calls.
    typedef HINSTANCE(WINAPI* ShellExecuteFn)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    static ShellExecuteFn s_pfnShellExecute;

    CLinkListFrame() {}
    virtual ~CLinkListFrame() {}

    BEGIN_UPDATE_UI_MAP(CLinkListFrame)
    END_UPDATE_UI_MAP()

    BEGIN_MSG_MAP(CLinkListFrame)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        NOTIFY_CODE_HANDLER(TBN_DROPDOWN, ShowBrowserMenu)
        NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnToolTip)
        CHAIN_MSG_MAP(CUpdateUI<CLinkListFrame>)
        CHAIN_MSG_MAP(CFrameWindowImpl<CLinkListFrame>)
    END_MSG_MAP()

    void SetBrowser(IWebBrowser2* pBrowser) { m_spBrowser = pBrowser; }
    void SetBrowserProgram(LPCWSTR pszPath);
    CString GetBrowserProgram() const { return m_strProgram; }
    void OpenInBrowser(LPCWSTR pszUrl);

    // The outside browsers the Open button's menu offers: (name, program path) in name order,
    // read from the App Paths of the given key (the local machine's).
    static std::vector<std::pair<std::wstring, std::wstring>> FindBrowserPrograms(HKEY hRoot = HKEY_LOCAL_MACHINE);
    // The one command-line argument that hands an address to a program.
    static std::wstring QuoteArgument(const std::wstring& url);

    HWND GetToolBar() const { return m_wndToolBar.m_hWnd; }
    HWND GetListView() const { return m_wndList.m_hWnd; }
    HWND GetStatusBar() const { return m_hWndStatusBar; }
    HWND GetProgressBar() const { return m_wndProgress.m_hWnd; }

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled);
    LRESULT ShowBrowserMenu(int, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnToolTip(int, LPNMHDR pnmh, BOOL& bHandled);

    CComPtr<IWebBrowser2> m_spBrowser;
    CString m_strProgram;
    CListViewCtrl m_wndList;
    CProgressBarCtrl m_wndProgress;
    CToolBarCtrl m_wndToolBar;
    CImageList m_images;
    CImageList m_toolImages;
};
