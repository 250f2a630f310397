// The clip history pane of the item manager: 96 x 96 thumbnails of the snapshots of the selected
// window or of all windows, newest first, under a bar choosing between the two. A worker thread
// watches the History folders and asks for a rebuild; another draws the thumbnails.
#pragma once

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>
#include <commctrl.h>

#include <atomic>
#include <vector>

#include "DrawnThumbnailQueue.h"
#include "HistoryListCtrlToolBar.h"
#include "HistoryWnd.h"
#include "PivletTypeLib.h"

// Thread messages of the thumbnail thread.
#define WM_HISTORY_CANCELTHUMBNAILS 0x2400
#define WM_HISTORY_MAKETHUMBNAILS 0x2401
// Posted by the thumbnail thread to the list's window: drawn thumbnails wait for it.
#define WM_HISTORY_THUMBNAIL 0x2402

class CHistoryListCtrl : public CWindowImpl<CHistoryListCtrl>
{
public:
    DECLARE_WND_CLASS_EX(L"PivletHistoryList", CS_DBLCLKS, -1)

    enum { kListId = 0x1000, kToolBarId = 0x1001, kThumbnailSize = 96, kRetryTimer = 1 };
    // How many drawn thumbnails may wait for a busy window before the thread waits too: each holds a
    // picture, and a process has only so many.
    enum { kMaxDrawnWaiting = 32 };

    CHistoryListCtrl();
    ~CHistoryListCtrl();

    BEGIN_MSG_MAP(CHistoryListCtrl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(WM_HISTORY_THUMBNAIL, OnThumbnail)
    END_MSG_MAP()

    // Created as a child; lpCreateParam may point to the initial all-windows flag (a BOOL).
    HWND Create(HWND hWndParent, const RECT& rc, UINT nId, BOOL* pfAllView);

    void SetPlugin(IPivlet* pPivlet);
    void SetBrowserWindow(IBrowserWnd* pWindow);
    BOOL IsAllView() const { return m_toolbar.IsAllView(); }
    void SetAllView(BOOL fAll) { m_toolbar.SetAllView(fAll); }
    void UpdateToolBarText() { m_toolbar.UpdateText(); }

    void RefreshList();
    // The default file name of an entry's picture: "<window name> - <date>.png", made safe as one
    // file name; empty when the entry's window is not found.
    static CString MakeImageFileName(IPivlet* pPivlet, IHistoryData* pData);
    // A date as the list shows it ("%c" of the C run-time's default locale).
    static CString FormatDate(DATE date);

    // For the item manager and tests.
    HWND GetListView() const { return m_list; }
    CHistoryWnd& GetViewer() { return m_viewer; }
    CComPtr<IHistoryDataCollection> GetCollection() const { return m_spCollection; }

protected:
    LRESULT OnCreate(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBkgnd(UINT, WPARAM wParam, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
    LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled);
    LRESULT OnThumbnail(UINT, WPARAM, LPARAM lParam, BOOL&);

    HRESULT BuildCollection(IHistoryDataCollection** ppCollection);
    HRESULT NewCollection(IHistoryDataCollection** ppCollection);
    BOOL StartWatchThread();
    BOOL StartThumbnailThread();
    void StopWorkers();
    std::vector<int> SelectedItems();
    CComPtr<IHistoryData> Entry(int index);
    void OpenViewer(int index);
    void DeleteSelected();
    void SaveSelectedImages();

    static unsigned __stdcall WatchThreadProc(void* pv);
    static unsigned __stdcall ThumbnailThreadProc(void* pv);
    void RunWatch(HANDLE hStarted);
    void RunThumbnails(HANDLE hStarted);
    void MakeThumbnails(HDC hdc);
    static bool ThumbnailPassCancelled();

    CHistoryListCtrlToolBar m_toolbar;
    HWND m_list = NULL;
    HIMAGELIST m_hImageList = NULL;
    CComPtr<IHistoryDataCollection> m_spCollection;
    std::vector<int> m_imageIndexes;
    std::vector<CString> m_imagePaths;   // what the thumbnail thread reads, never the COM entries
    // Which rebuild the image list's slots belong to: a thumbnail drawn for an earlier one is dropped.
    unsigned m_generation = 0;
    // Thumbnails the thread has drawn, for the window to put in their slots: the window takes them
    // without m_cs, which the thread holds while it reads a picture's file.
    CDrawnThumbnailQueue m_drawn;
    CComQIPtr<IPivlet2> m_spPivlet;   // the plugin object, asked for its windows
    CComPtr<IBrowserWnd> m_spBrowser;
    CHistoryWnd m_viewer;
    HANDLE m_hChange = INVALID_HANDLE_VALUE;
    HANDLE m_hWatchThread = NULL;
    unsigned m_watchThreadId = 0;
    HANDLE m_hThumbnailThread = NULL;
    unsigned m_thumbnailThreadId = 0;
    // Guards the collection, the image indexes and paths; the thumbnail thread holds it only while it
    // reads a picture's file, never while it decodes or draws one.
    CRITICAL_SECTION m_cs;
    std::atomic<bool> m_watchPaused{ false };
    std::atomic<bool> m_changeWhilePaused{ false };
    BOOL m_fInitialAllView = TRUE;
};
