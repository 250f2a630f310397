// The link-list pane: a list of links with page pictures, opened in the active tab or handed to an
// outside browser program chosen from the Open button's menu. A hidden browser of the pane's own
// loads the links one after another to take each page's title, text and picture (the thumbnail
// pass). LinkListFrame.cpp holds the window, its bars and the opening of addresses,
// LinkListFrameItems.cpp the items, LinkListFrameThumbnails.cpp the pass and LinkListFrameDraw.cpp
// the rows' drawing and tips.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlwin.h>
#include <atlhost.h>
#include <atlapp.h>
#include <atlframe.h>
#include <atlctrls.h>

#include <exdisp.h>
#include <exdispid.h>
#include <oleidl.h>

#include "AnchorData.h"
#include "BrowserDispatch.h"

class CLinkListUIHandler;

#include <string>
#include <utility>
#include <vector>

class CLinkListFrame : public CFrameWindowImpl<CLinkListFrame>,
                       public CUpdateUI<CLinkListFrame>,
                       public IDispEventSimpleImpl<1, CLinkListFrame, &DIID_DWebBrowserEvents2>,
                       public IDropTarget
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
    // The hidden page browser: its size, and what it may load (DLCTL_DLIMAGES, NO_JAVA,
    // NO_DLACTIVEXCTLS, PRAGMA_NO_CACHE, SILENT).
    enum { PaneBrowserWidth = 800, PaneBrowserHeight = 600 };
    static const DWORD kPaneDownloadControl = 0x40004510;
    // Row pictures, and the picture a row's tip shows.
    enum { RowImageWidth = 80, RowImageHeight = 60, TipImageWidth = 400, TipImageHeight = 300 };
    // A page text longer than this is cut and ends in " ...".
    enum { MaxTextLength = 224 };

    DECLARE_FRAME_WND_CLASS(L"PivletLinkListFrame", 0)

    // How addresses reach the shell: replaceable so that a test records the calls.
    typedef HINSTANCE(WINAPI* ShellExecuteFn)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    static ShellExecuteFn s_pfnShellExecute;

    CLinkListFrame();
    virtual ~CLinkListFrame();

    BEGIN_UPDATE_UI_MAP(CLinkListFrame)
    END_UPDATE_UI_MAP()

    BEGIN_MSG_MAP(CLinkListFrame)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        COMMAND_HANDLER(ID_DELETE, 0, OnDelete)
        COMMAND_HANDLER(ID_COPY, 0, OnCopy)
        COMMAND_HANDLER(ID_STOP, 0, OnStop)
        COMMAND_HANDLER(ID_OPEN, 0, OnOpen)
        NOTIFY_HANDLER(IDC_LINKLIST, LVN_BEGINDRAG, OnBeginDrag)
        NOTIFY_HANDLER(IDC_LINKLIST, LVN_GETINFOTIPW, GetItemTip)
        NOTIFY_HANDLER(IDC_LINKLIST, LVN_ITEMCHANGED, OnItemChanged)
        NOTIFY_HANDLER(IDC_LINKLIST, NM_CUSTOMDRAW, OnCustomDraw)
        NOTIFY_HANDLER(IDC_LINKLIST, NM_DBLCLK, OnDblClk)
        NOTIFY_CODE_HANDLER(TBN_DROPDOWN, ShowBrowserMenu)
        NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnToolTip)
        CHAIN_MSG_MAP(CUpdateUI<CLinkListFrame>)
        CHAIN_MSG_MAP(CFrameWindowImpl<CLinkListFrame>)
    ALT_MSG_MAP(IDC_LINKLIST)
        // The list view's own tip.
        NOTIFY_CODE_HANDLER(NM_CUSTOMDRAW, OnTipCustomDraw)
        NOTIFY_CODE_HANDLER(TTN_SHOW, OnTipShow)
    END_MSG_MAP()

    BEGIN_SINK_MAP(CLinkListFrame)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_DOCUMENTCOMPLETE, OnDocumentComplete, &kDispUrlInfo)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_PROGRESSCHANGE, OnProgressChange, &kTwoLongsInfo)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_FILEDOWNLOAD, OnFileDownload, &kFileDownloadInfo)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_NEWWINDOW2, OnNewWindow2, &kNewWindow2Info)
    END_SINK_MAP()

    // ---- the pane browser's events
    virtual void __stdcall OnDocumentComplete(IDispatch* pDisp, VARIANT* URL);
    virtual void __stdcall OnProgressChange(long Progress, long ProgressMax);
    // Both always carry their cancel flag: the pane browser never downloads or opens windows.
    virtual void __stdcall OnFileDownload(VARIANT_BOOL ActiveDocument, VARIANT_BOOL* Cancel);
    virtual void __stdcall OnNewWindow2(IDispatch** ppDisp, VARIANT_BOOL* Cancel);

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
    // The thumbnail pass starts over with them.
    BOOL SetLinks(const CAnchorDataList* pLinks);
    // Loads each link without a picture in the hidden browser, one after another.
    void StartThumbnails();
    // The item the pass is on, -1 when no pass runs.
    int GetPassIndex() const { return m_passIndex; }
    HWND GetPaneBrowserWindow() const { return m_wndPaneBrowser.m_hWnd; }
    // A picture scaled to the size with the stretch mode; NULL when the picture is NULL.
    static HBITMAP CreateScaledBitmap(HBITMAP hSource, int cx, int cy, int stretchMode);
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
    LRESULT OnStop(WORD, WORD, HWND, BOOL&);
    LRESULT OnCustomDraw(int, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnTipCustomDraw(int, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnTipShow(int, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnBeginDrag(int, LPNMHDR pnmh, BOOL&);
    LRESULT GetItemTip(int, LPNMHDR pnmh, BOOL&);
    LRESULT OnItemChanged(int, LPNMHDR pnmh, BOOL&);
    LRESULT OnDblClk(int, LPNMHDR pnmh, BOOL&);
    void RegisterDropTarget();
    void RevokeDropTarget();
    void UpdateItemButtons();
    CString ReadDroppedUrl(IDataObject* pDataObj) const;

    // ---- the thumbnail pass
    bool CreatePaneBrowser();
    void DestroyPaneBrowser();
    bool IsPaneBrowser(IDispatch* pDisp) const;
    bool PaneShowsBlank() const;
    void NavigatePane(LPCWSTR pszUrl);
    // The pass moves past the item it is on, or from the start when it is -1.
    void ContinuePass();
    // No item is left: the bars of the pass go.
    void EndPass();
    // The frame's layout, the column's width and the progress bar inside the status bar.
    void LayoutPane();
    void ShowPassBars(bool bShow);
    void SetStopButton(bool bEnabled);
    // The row's picture in the image list; rows before it that have none get a blank one, so that
    // image i stays the picture of row i.
    void SetRowImage(int row, HBITMAP hPicture);
    void RedrawRow(int row);
    // Rows were removed: a pass keeps to its item, or goes on with the next one when its item went.
    void RowsRemoved(const std::vector<int>& removed);
    int RowFromPoint(POINT ptScreen) const;
    CString TipText(int row) const;

    static _ATL_FUNC_INFO kDispUrlInfo;
    static _ATL_FUNC_INFO kTwoLongsInfo;
    static _ATL_FUNC_INFO kFileDownloadInfo;
    static _ATL_FUNC_INFO kNewWindow2Info;

    CAnchorDataList m_items;
    BOOL m_bDropAllowed;
    bool m_bDropTargetRegistered;
    CComPtr<IDataObject> m_spDragData;

    CComPtr<IWebBrowser2> m_spBrowser;
    CString m_strProgram;
    CListViewCtrl m_wndList;
    CContainedWindow m_listHook;
    CProgressBarCtrl m_wndProgress;
    CToolBarCtrl m_wndToolBar;
    CImageList m_images;
    CImageList m_toolImages;

    CAxWindow m_wndPaneBrowser;
    CComPtr<IWebBrowser2> m_spPaneBrowser;
    bool m_bPaneAdvised;
    CBrowserDispatch m_paneAmbient;
    CLinkListUIHandler* m_pUIHandler;
    int m_passIndex;
    // What the pane browser is loading for the pass: only the item's own page gives the item its
    // picture and text, and only the blank page the pass asked for moves the pass on.
    enum PaneState { PaneIdle, PaneBlank, PaneItem };
    PaneState m_paneState;
};
