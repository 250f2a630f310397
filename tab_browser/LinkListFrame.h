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
#include <oleidl.h>

#include "AnchorData.h"

#include <string>
#include <utility>
#include <vector>

class CLinkListFrame : public CFrameWindowImpl<CLinkListFrame>, public CUpdateUI<CLinkListFrame>, public IDropTarget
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

    CLinkListFrame() : m_bDropAllowed(TRUE), m_bDropTargetRegistered(false) {}
    virtual ~CLinkListFrame() { DeleteAnchorList(m_items); }

    BEGIN_UPDATE_UI_MAP(CLinkListFrame)
    END_UPDATE_UI_MAP()

    BEGIN_MSG_MAP(CLinkListFrame)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        COMMAND_HANDLER(ID_DELETE, 0, OnDelete)
        COMMAND_HANDLER(ID_COPY, 0, OnCopy)
        COMMAND_HANDLER(ID_OPEN, 0, OnOpen)
        NOTIFY_HANDLER(IDC_LINKLIST, LVN_BEGINDRAG, OnBeginDrag)
        NOTIFY_HANDLER(IDC_LINKLIST, LVN_GETINFOTIPW, GetItemTip)
        NOTIFY_HANDLER(IDC_LINKLIST, LVN_ITEMCHANGED, OnItemChanged)
        NOTIFY_HANDLER(IDC_LINKLIST, NM_DBLCLK, OnDblClk)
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

    // ---- the links: taken over from the caller's list (its pointers are only lent); FALSE for NULL.
    BOOL SetLinks(const CAnchorDataList* pLinks);
    const CAnchorDataList& GetLinks() const { return m_items; }
    // The addresses of the chosen rows, in row order, each followed by CR LF, onto the clipboard.
    void CopyToClipboard();

    // ---- IUnknown, IDropTarget: the pane lives as long as its window and counts nothing.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(DragEnter)(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    STDMETHOD(DragOver)(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    STDMETHOD(DragLeave)() override;
    STDMETHOD(Drop)(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;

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
    LRESULT OnDelete(WORD, WORD, HWND, BOOL&);
    LRESULT OnCopy(WORD, WORD, HWND, BOOL&) { CopyToClipboard(); return 0; }
    LRESULT OnOpen(WORD, WORD, HWND, BOOL&);
    LRESULT OnBeginDrag(int, LPNMHDR pnmh, BOOL&);
    LRESULT GetItemTip(int, LPNMHDR pnmh, BOOL&);
    LRESULT OnItemChanged(int, LPNMHDR pnmh, BOOL&);
    LRESULT OnDblClk(int, LPNMHDR pnmh, BOOL&);
    void RegisterDropTarget();
    void RevokeDropTarget();
    void UpdateItemButtons();
    CString ReadDroppedUrl(IDataObject* pDataObj) const;

    CAnchorDataList m_items;
    BOOL m_bDropAllowed;
    bool m_bDropTargetRegistered;
    CComPtr<IDataObject> m_spDragData;

    CComPtr<IWebBrowser2> m_spBrowser;
    CString m_strProgram;
    CListViewCtrl m_wndList;
    CProgressBarCtrl m_wndProgress;
    CToolBarCtrl m_wndToolBar;
    CImageList m_images;
    CImageList m_toolImages;
};
