// The history pane: the active tab's travel log, newest entry first, one 64-pixel row per entry
// with a small picture of the page, its title and address; the current entry is shown green and a
// double click travels there. A worker thread makes the pictures so that drawing never waits: it
// takes requests from one queue and hands finished pictures back through another, and this thread
// never waits on it.
#pragma once

#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlframe.h>
#include <atlctrls.h>

#include <atomic>
#include <map>

#include "DrawnThumbnailQueue.h"
#include "HistoryListTab.h"
#include "HistoryThumbnailRequests.h"

// Thread message to the worker: pictures were asked for (wParam the entry, an absolute travel-log
// index); the worker takes every request waiting.
#define HLM_MAKETHUMBNAIL (WM_USER + 1)
// Posted by the worker to the pane: finished pictures wait in the pane's queue.
#define HLM_THUMBNAILSDRAWN (WM_APP + 1)

class CHistoryListFrame : public CFrameWindowImpl<CHistoryListFrame>, public CUpdateUI<CHistoryListFrame>
{
public:
    enum { IDC_HISTORYLIST = 4097, ROW_HEIGHT = 64, THUMB_WIDTH = 80, THUMB_HEIGHT = 60 };

    DECLARE_FRAME_WND_CLASS(L"PivletHistoryListFrame", 0)

    CHistoryListFrame();
    virtual ~CHistoryListFrame();

    BEGIN_UPDATE_UI_MAP(CHistoryListFrame)
    END_UPDATE_UI_MAP()

    BEGIN_MSG_MAP(CHistoryListFrame)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_DRAWITEM, DrawItem)
        MESSAGE_HANDLER(WM_MEASUREITEM, OnMeasureItem)
        MESSAGE_HANDLER(HLM_THUMBNAILSDRAWN, OnThumbnailsDrawn)
        COMMAND_HANDLER(IDC_HISTORYLIST, LBN_DBLCLK, OnDblClk)
        CHAIN_MSG_MAP(CUpdateUI<CHistoryListFrame>)
        CHAIN_MSG_MAP(CFrameWindowImpl<CHistoryListFrame>)
    END_MSG_MAP()

    void SetBrowser(IHistoryListTab* pTab);
    void Refresh(int nRow);
    void ClearThumbnails();
    void StopThumbnailThread();

    HWND GetListBox() const { return m_wndList.m_hWnd; }
    DWORD GetThumbnailThreadId() const { return m_dwThreadId; }
    // How many entries hold a made picture (not those only asked for).
    int GetCachedThumbnailCount();

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled);
    LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL& bHandled);
    LRESULT DrawItem(UINT, WPARAM, LPARAM lParam, BOOL& bHandled);
    LRESULT OnMeasureItem(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnThumbnailsDrawn(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDblClk(WORD, WORD, HWND, BOOL&);

    static DWORD WINAPI ThumbnailThreadProc(LPVOID pParam);
    void MakeThumbnails(HWND hWndPane, HDC hdcSource, HDC hdcTarget);
    static HBITMAP MakeThumbnail(IHistoryPictureSource* pSource, int nEntry, HDC hdcSource, HDC hdcTarget);

    // An entry of the cache: the picture, or NULL while it is asked for under the ticket.
    struct Thumbnail
    {
        HBITMAP hbm;
        unsigned ticket;
    };

    IHistoryListTab* m_pTab;   // the user-interface thread's alone, as is the cache
    CListBox m_wndList;
    HDC m_hdcItem;
    HBITMAP m_hbmPrevious;
    HBITMAP m_hbmBackBuffer;
    HDC m_hdcThumbnail;
    std::map<int, Thumbnail> m_thumbnails;
    unsigned m_lastTicket;
    // Requests with an earlier ticket were made for a cache emptied since: the worker skips them.
    std::atomic<unsigned> m_firstLiveTicket;
    CHistoryThumbnailRequests m_requests;
    CDrawnThumbnailQueue m_drawn;
    HANDLE m_hThread;
    DWORD m_dwThreadId;
};
