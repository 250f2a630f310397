#include "HistoryListFrame.h"

#include <commctrl.h>
#include <objbase.h>

#include "TabPictures.h"
#include "resource.h"

namespace {

const COLORREF kCurrentRowColor = RGB(0xC8, 0xF2, 0xC3);
const COLORREF kOddRowColor = RGB(0xED, 0xF2, 0xF4);

HBITMAP CreateThumbnailSection(HDC hdc)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = CHistoryListFrame::THUMB_WIDTH;
    bmi.bmiHeader.biHeight = CHistoryListFrame::THUMB_HEIGHT;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = NULL;
    return ::CreateDIBSection(hdc, &bmi, DIB_RGB_COLORS, &pBits, NULL, 0);
}

struct WorkerStart {
    CHistoryListFrame* pThis;
    HWND hWndPane;
    HANDLE hReady;
};

// The worker is to end: what it has not made yet is dropped.
bool QuitWaiting()
{
    MSG msg;
    return ::PeekMessageW(&msg, NULL, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

} // namespace

CHistoryListFrame::CHistoryListFrame()
    : m_pTab(NULL), m_hdcItem(NULL), m_hbmPrevious(NULL), m_hbmBackBuffer(NULL), m_hdcThumbnail(NULL), m_lastTicket(0),
      m_firstLiveTicket(1), m_hThread(NULL), m_dwThreadId(0)
{
}

CHistoryListFrame::~CHistoryListFrame()
{
    ClearThumbnails();
}

void CHistoryListFrame::SetBrowser(IHistoryListTab* pTab)
{
    m_pTab = pTab;
    if (pTab)
        Refresh(-1);
    else
        ClearThumbnails();
}

int CHistoryListFrame::GetCachedThumbnailCount()
{
    int nCount = 0;
    for (std::map<int, Thumbnail>::iterator it = m_thumbnails.begin(); it != m_thumbnails.end(); ++it) {
        if (it->second.hbm)
            ++nCount;
    }
    return nCount;
}

void CHistoryListFrame::ClearThumbnails()
{
    for (std::map<int, Thumbnail>::iterator it = m_thumbnails.begin(); it != m_thumbnails.end(); ++it) {
        if (it->second.hbm)
            ::DeleteObject(it->second.hbm);
    }
    m_thumbnails.clear();
    // What was asked before is for another tab or an older picture: the worker need not make it.
    m_firstLiveTicket = m_lastTicket + 1;
}

void CHistoryListFrame::Refresh(int nRow)
{
    if (!m_wndList.IsWindow() || !m_pTab)
        return;
    const int n = m_pTab->GetTravelCount();
    if (m_wndList.GetCount() != n)
        m_wndList.SendMessage(LB_SETCOUNT, (WPARAM)(n > 0 ? n : 0), 0);
    if (nRow >= 0) {
        // A picture still being made for the entry answers an asking that is gone: it is dropped.
        std::map<int, Thumbnail>::iterator it = m_thumbnails.find(n - nRow - 1);
        if (it != m_thumbnails.end()) {
            if (it->second.hbm)
                ::DeleteObject(it->second.hbm);
            m_thumbnails.erase(it);
        }
    } else {
        ClearThumbnails();
    }
    m_wndList.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    UpdateLayout();
}

LRESULT CHistoryListFrame::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // The worker's queue must exist before the first request is posted to it.
    WorkerStart start = {this, m_hWnd, ::CreateEventW(NULL, TRUE, FALSE, NULL)};
    m_hThread = ::CreateThread(NULL, 0, ThumbnailThreadProc, &start, 0, &m_dwThreadId);
    if (m_hThread) {
        ::SetThreadPriority(m_hThread, THREAD_PRIORITY_LOWEST);
        ::WaitForSingleObject(start.hReady, INFINITE);
    } else {
        m_dwThreadId = 0;
    }
    ::CloseHandle(start.hReady);

    HDC hdc = GetDC();
    m_hdcItem = ::CreateCompatibleDC(hdc);
    m_hdcThumbnail = ::CreateCompatibleDC(hdc);
    ReleaseDC(hdc);
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);

    m_wndList.Create(m_hWnd, rcDefault, NULL,
                     WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL | LBS_NODATA |
                         LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED | LBS_NOTIFY,
                     0, IDC_HISTORYLIST);
    m_hWndClient = m_wndList;
    Refresh(-1);
    bHandled = FALSE;
    return 0;
}

LRESULT CHistoryListFrame::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    StopThumbnailThread();
    m_hWndClient = NULL;
    m_pTab = NULL;
    m_requests.TakeAll();
    m_drawn.DeleteAll();
    if (m_wndList.IsWindow())
        m_wndList.DestroyWindow();
    m_wndList.m_hWnd = NULL;
    if (m_hdcThumbnail) {
        ::DeleteDC(m_hdcThumbnail);
        m_hdcThumbnail = NULL;
    }
    if (m_hdcItem) {
        if (m_hbmPrevious)
            ::SelectObject(m_hdcItem, m_hbmPrevious);
        ::DeleteDC(m_hdcItem);
        m_hdcItem = NULL;
    }
    if (m_hbmBackBuffer) {
        ::DeleteObject(m_hbmBackBuffer);
        m_hbmBackBuffer = NULL;
    }
    m_hbmPrevious = NULL;
    bHandled = FALSE;
    return 0;
}

LRESULT CHistoryListFrame::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const int cx = LOWORD(lParam);
    if (m_hdcItem && cx > 0) {
        HDC hdc = GetDC();
        HBITMAP hbm = ::CreateCompatibleBitmap(hdc, cx, ROW_HEIGHT);
        ReleaseDC(hdc);
        if (hbm) {
            HBITMAP hbmOld = (HBITMAP)::SelectObject(m_hdcItem, hbm);
            if (!m_hbmBackBuffer)
                m_hbmPrevious = hbmOld;
            else
                ::DeleteObject(m_hbmBackBuffer);
            m_hbmBackBuffer = hbm;
        }
    }
    bHandled = FALSE; // the frame lays out its client
    return 0;
}

LRESULT CHistoryListFrame::OnMeasureItem(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    MEASUREITEMSTRUCT* pMeasure = (MEASUREITEMSTRUCT*)lParam;
    if (wParam != IDC_HISTORYLIST || pMeasure->CtlID != IDC_HISTORYLIST) {
        bHandled = FALSE;
        return 0;
    }
    pMeasure->itemHeight = ROW_HEIGHT;
    return TRUE;
}

LRESULT CHistoryListFrame::DrawItem(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const DRAWITEMSTRUCT* pDraw = (const DRAWITEMSTRUCT*)lParam;
    if (pDraw->CtlID != IDC_HISTORYLIST || !m_hdcItem || !m_hbmBackBuffer) {
        bHandled = FALSE;
        return 0;
    }
    if (!m_pTab || (int)pDraw->itemID < 0)
        return TRUE;
    const int r = (int)pDraw->itemID;
    RECT rc = {0, 0, pDraw->rcItem.right - pDraw->rcItem.left, pDraw->rcItem.bottom - pDraw->rcItem.top};
    const int n = m_pTab->GetTravelCount();
    const int nEntry = n - r - 1;
    const int nCurrent = m_pTab->GetBackCount();
    CString strTitle, strUrl;
    m_pTab->GetTravelEntryInfo(nEntry, strTitle, strUrl);
    CString strText;
    strText.Format(L"%s\r\n%s", (LPCWSTR)strTitle, (LPCWSTR)strUrl);

    COLORREF crBack;
    if (pDraw->itemState & (ODS_SELECTED | ODS_HOTLIGHT))
        crBack = ::GetSysColor(COLOR_HIGHLIGHT);
    else if (nEntry == nCurrent)
        crBack = kCurrentRowColor;
    else if (r % 2)
        crBack = kOddRowColor;
    else
        crBack = ::GetSysColor(COLOR_WINDOW);
    HBRUSH hbr = ::CreateSolidBrush(crBack);
    ::FillRect(m_hdcItem, &rc, hbr);
    ::DeleteObject(hbr);

    std::map<int, Thumbnail>::iterator it = m_thumbnails.find(nEntry);
    if (it != m_thumbnails.end() && it->second.hbm) {
        HGDIOBJ hOld = ::SelectObject(m_hdcThumbnail, it->second.hbm);
        ::BitBlt(m_hdcItem, 2, 2, THUMB_WIDTH, THUMB_HEIGHT, m_hdcThumbnail, 0, 0, SRCCOPY);
        ::SelectObject(m_hdcThumbnail, hOld);
    } else if (it == m_thumbnails.end()) {
        // Asked once; the row is drawn again when the picture is there.
        const Thumbnail asked = {NULL, ++m_lastTicket};
        m_thumbnails[nEntry] = asked;
        const CHistoryThumbnailRequests::Request request = {asked.ticket, nEntry, m_pTab->GetPictureSource()};
        if (m_dwThreadId && m_requests.Push(request))
            ::PostThreadMessageW(m_dwThreadId, HLM_MAKETHUMBNAIL, (WPARAM)nEntry, 0);
    }

    RECT rcText = {84, 2, rc.right, rc.bottom};
    HGDIOBJ hOldFont = ::SelectObject(m_hdcItem, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(m_hdcItem, TRANSPARENT);
    ::SetTextColor(m_hdcItem, ::GetSysColor(COLOR_WINDOWTEXT));
    // Title and address on two lines, centred in the row as a block.
    RECT rcMeasure = rcText;
    ::DrawTextW(m_hdcItem, strText, -1, &rcMeasure, DT_CALCRECT | DT_END_ELLIPSIS | DT_NOPREFIX);
    const int nTextHeight = rcMeasure.bottom - rcMeasure.top;
    if (nTextHeight < rcText.bottom - rcText.top)
        rcText.top += (rcText.bottom - rcText.top - nTextHeight) / 2;
    ::DrawTextW(m_hdcItem, strText, -1, &rcText, DT_END_ELLIPSIS | DT_NOPREFIX);
    ::SelectObject(m_hdcItem, hOldFont);

    ::BitBlt(pDraw->hDC, pDraw->rcItem.left, pDraw->rcItem.top, rc.right, rc.bottom, m_hdcItem, 0, 0, SRCCOPY);
    return TRUE;
}

// The message only says that pictures wait; they come from the pane's own queue. Each is kept only
// when its entry still waits for that very asking: one made for another tab, or for an entry whose
// page was saved again meanwhile, is dropped.
LRESULT CHistoryListFrame::OnThumbnailsDrawn(UINT, WPARAM, LPARAM, BOOL&)
{
    const std::vector<CDrawnThumbnailQueue::Item> drawn = m_drawn.TakeAll();
    for (const CDrawnThumbnailQueue::Item& item : drawn) {
        std::map<int, Thumbnail>::iterator it = m_thumbnails.find(item.index);
        if (it == m_thumbnails.end() || it->second.hbm || it->second.ticket != item.generation) {
            ::DeleteObject(item.hbm);
            continue;
        }
        it->second.hbm = item.hbm;
        if (!m_wndList.IsWindow())
            continue;
        const int nRow = m_wndList.GetCount() - item.index - 1;
        RECT rcRow;
        if (nRow >= 0 && m_wndList.GetItemRect(nRow, &rcRow) != LB_ERR)
            m_wndList.RedrawWindow(&rcRow, NULL, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE);
    }
    return 0;
}

LRESULT CHistoryListFrame::OnDblClk(WORD, WORD, HWND, BOOL&)
{
    const int r = m_wndList.GetCurSel();
    if (r < 0 || !m_pTab)
        return 0;
    const int n = m_pTab->GetTravelCount();
    m_pTab->GoToTravelEntry(n - r - 1);
    return 0;
}

DWORD WINAPI CHistoryListFrame::ThumbnailThreadProc(LPVOID pParam)
{
    WorkerStart* pStart = (WorkerStart*)pParam;
    CHistoryListFrame* pThis = pStart->pThis;
    const HWND hWndPane = pStart->hWndPane;
    MSG msg;
    ::PeekMessageW(&msg, NULL, WM_USER, WM_USER, PM_NOREMOVE);
    // The picture decoders are COM objects: the thread joins the multithreaded apartment itself rather
    // than rely on another thread of the process having done so. That apartment gives the thread no
    // hidden window.
    const HRESULT hrCom = ::CoInitializeEx(NULL, COINIT_MULTITHREADED);
    ::SetEvent(pStart->hReady); // pStart is gone after this

    HDC hdcScreen = ::GetDC(NULL);
    HDC hdcSource = ::CreateCompatibleDC(hdcScreen);
    HDC hdcTarget = ::CreateCompatibleDC(hdcScreen);
    ::ReleaseDC(NULL, hdcScreen);
    while (::GetMessageW(&msg, NULL, 0, 0) > 0) {
        if (msg.message == HLM_MAKETHUMBNAIL && msg.hwnd == NULL)
            pThis->MakeThumbnails(hWndPane, hdcSource, hdcTarget);
    }
    ::DeleteDC(hdcSource);
    ::DeleteDC(hdcTarget);
    if (SUCCEEDED(hrCom))
        ::CoUninitialize();
    return 0;
}

// Runs on the worker, which shares only the two queues and the first live ticket with the pane: the
// pane's thread never waits while a picture is read, decoded or scaled.
void CHistoryListFrame::MakeThumbnails(HWND hWndPane, HDC hdcSource, HDC hdcTarget)
{
    for (const CHistoryThumbnailRequests::Request& request : m_requests.TakeAll()) {
        if (QuitWaiting())
            return;
        if (request.ticket < m_firstLiveTicket)
            continue;
        const HBITMAP hbm = MakeThumbnail(request.source.get(), request.entry, hdcSource, hdcTarget);
        // One message tells the pane of everything waiting: it is posted only to an empty queue.
        if (hbm && m_drawn.Push(CDrawnThumbnailQueue::Item{request.ticket, request.entry, hbm}))
            ::PostMessageW(hWndPane, HLM_THUMBNAILSDRAWN, 0, 0);
    }
}

// The entry's saved picture scaled to the row's size, or the picture for an entry without one.
HBITMAP CHistoryListFrame::MakeThumbnail(IHistoryPictureSource* pSource, int nEntry, HDC hdcSource, HDC hdcTarget)
{
    std::vector<BYTE> bytes;
    HBITMAP hbmLoaded = pSource && pSource->ReadPicture(nEntry, &bytes) ? CTabPictures::Decode(bytes) : NULL;
    if (!hbmLoaded)
        return (HBITMAP)::LoadImageW(ATL::_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDB_NOTHUMBNAIL),
                                     IMAGE_BITMAP, THUMB_WIDTH, THUMB_HEIGHT, LR_CREATEDIBSECTION);
    BITMAP bm = {};
    ::GetObjectW(hbmLoaded, sizeof(bm), &bm);
    HBITMAP hbmThumb = CreateThumbnailSection(hdcTarget);
    if (hbmThumb) {
        HGDIOBJ hOldSource = ::SelectObject(hdcSource, hbmLoaded);
        HGDIOBJ hOldTarget = ::SelectObject(hdcTarget, hbmThumb);
        ::SetStretchBltMode(hdcTarget, HALFTONE);
        ::SetBrushOrgEx(hdcTarget, 0, 0, NULL);
        ::StretchBlt(hdcTarget, 0, 0, THUMB_WIDTH, THUMB_HEIGHT, hdcSource, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        ::SelectObject(hdcTarget, hOldTarget);
        ::SelectObject(hdcSource, hOldSource);
    }
    ::DeleteObject(hbmLoaded);
    return hbmThumb;
}

void CHistoryListFrame::StopThumbnailThread()
{
    if (!m_hThread)
        return;
    ::PostThreadMessageW(m_dwThreadId, WM_QUIT, 0, 0);
    // The worker ends after the picture at hand. It posts to this thread only, but what it calls to
    // decode a picture may send here: serve that while waiting, or both stop.
    for (;;) {
        DWORD dw = ::MsgWaitForMultipleObjects(1, &m_hThread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (dw != WAIT_OBJECT_0 + 1)
            break;
        MSG msg;
        ::PeekMessageW(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    ::CloseHandle(m_hThread);
    m_hThread = NULL;
    m_dwThreadId = 0;
}
