/*
 * Shows clip-history snapshots as a virtual list of thumbnails, with commands to open, delete and
 * save them. RefreshList rebuilds the collection, the slots and the picture paths and then asks
 * the thumbnail thread to draw; finished bitmaps come back through m_drawn, and OnThumbnail puts
 * them into the image list. The watch thread turns changes in the history folder into a posted
 * command that leads back to RefreshList. m_cs guards what the window and the thumbnail thread
 * share, and m_generation ties a bitmap to the rebuild it was drawn for. Both threads have to end
 * before the window's data goes, which OnDestroy sees to.
 */
#include "HistoryListCtrl.h"

#include <objbase.h>
#include <process.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <gdiplus.h>

#include <algorithm>
#include <ctime>
#include <new>

#include "resource.h"

namespace {

// The default is used when the resource is missing and also when it is empty.
CString Text(UINT id, LPCWSTR pszDefault)
{
    CString text;
    if (!text.LoadString(id) || text.IsEmpty())
        text = pszDefault;
    return text;
}

// Lives on the starter's stack. The starter waits for hStarted before it returns, so the new
// thread may read this only until it sets that event.
struct ThreadStart
{
    CHistoryListCtrl* pList;
    HANDLE hStarted;
};

// A 32-bit picture of a thumbnail's size; *ppBits receives its pixels.
HBITMAP NewThumbnailBitmap(void** ppBits)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = CHistoryListCtrl::kThumbnailSize;
    bi.bmiHeader.biHeight = CHistoryListCtrl::kThumbnailSize;   // bottom-up
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* pBits = NULL;
    const HBITMAP hbm = ::CreateDIBSection(NULL, &bi, DIB_RGB_COLORS, &pBits, NULL, 0);
    if (ppBits != NULL)
        *ppBits = hbm != NULL ? pBits : NULL;
    return hbm;
}

// A picture file's bytes as a stream in memory, or NULL when it cannot be read whole: the file is
// closed again before the picture is decoded from the copy.
IStream* ReadPictureFile(LPCWSTR pszPath)
{
    const HANDLE hFile = ::CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return NULL;
    LARGE_INTEGER size = {};
    HGLOBAL hData = NULL;
    // An empty file gets no buffer, nor does one whose size does not fit a DWORD, the type
    // ReadFile counts in.
    if (::GetFileSizeEx(hFile, &size) && size.QuadPart > 0 && size.QuadPart <= (LONGLONG)MAXDWORD)
        hData = ::GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)size.QuadPart);
    bool ok = false;
    if (hData != NULL) {
        BYTE* pData = static_cast<BYTE*>(::GlobalLock(hData));
        DWORD done = 0;
        ok = pData != NULL;
        // ReadFile may deliver less than was asked for, so the loop goes on from done. A read of
        // zero bytes means the file ended before its stated size and counts as a failure.
        while (ok && done < (DWORD)size.QuadPart) {
            DWORD read = 0;
            ok = ::ReadFile(hFile, pData + done, (DWORD)size.QuadPart - done, &read, NULL) && read > 0;
            done += read;
        }
        if (pData != NULL)
            ::GlobalUnlock(hData);
    }
    ::CloseHandle(hFile);
    IStream* pStream = NULL;
    // TRUE makes the stream the owner of the memory, which it frees with its last reference. Only
    // when no stream was made is the memory freed here.
    if (!ok || FAILED(::CreateStreamOnHGlobal(hData, TRUE, &pStream))) {
        if (hData != NULL)
            ::GlobalFree(hData);
        return NULL;
    }
    return pStream;
}

} // namespace

CHistoryListCtrl::CHistoryListCtrl()
{
    ::InitializeCriticalSection(&m_cs);
}

CHistoryListCtrl::~CHistoryListCtrl()
{
    // Destroying the window runs OnDestroy, which waits for both threads, so the critical section
    // is deleted only when no thread can still enter it.
    if (m_hWnd != NULL && ::IsWindow(m_hWnd))
        DestroyWindow();
    m_spPivlet.Release();
    ::DeleteCriticalSection(&m_cs);
}

// pfAllView travels as the creation parameter and is read in OnCreate, during this call, so it may
// point to a local variable of the caller.
HWND CHistoryListCtrl::Create(HWND hWndParent, const RECT& rc, UINT nId, BOOL* pfAllView)
{
    // A copy, because ATL's Create takes the rectangle as non-const.
    RECT r = rc;
    return CWindowImpl<CHistoryListCtrl>::Create(hWndParent, r, NULL,
                                                 WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0,
                                                 (HMENU)(UINT_PTR)nId, pfAllView);
}

void CHistoryListCtrl::SetPlugin(IPivlet* pPivlet)
{
    m_spPivlet = pPivlet;
}

void CHistoryListCtrl::SetBrowserWindow(IBrowserWnd* pWindow)
{
    // IsEqualObject compares COM identity, so a different interface pointer to the same window
    // causes no rebuild.
    if (m_spBrowser.IsEqualObject(pWindow) && (m_spBrowser != NULL) == (pWindow != NULL))
        return;
    m_spBrowser = pWindow;
    if (!IsAllView() && m_hWnd != NULL)
        RefreshList();
}

// ---- window

LRESULT CHistoryListCtrl::OnCreate(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const CREATESTRUCTW* pcs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    if (pcs != NULL && pcs->lpCreateParams != NULL)
        m_fInitialAllView = *static_cast<const BOOL*>(pcs->lpCreateParams);
    // With LVS_OWNERDATA the view stores only a count of items. It asks for each text and image
    // index through LVN_GETDISPINFOW, which OnNotify answers from the collection and
    // m_imageIndexes.
    m_list = ::CreateWindowExW(WS_EX_CONTROLPARENT, WC_LISTVIEWW, NULL,
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_OWNERDATA |
                                   LVS_SHOWSELALWAYS | LVS_ICON,
                               0, 0, 0, 0, m_hWnd, (HMENU)(UINT_PTR)kListId, (HINSTANCE)::GetModuleHandleW(NULL),
                               NULL);
    // Minus one from WM_CREATE makes the creation of the whole window fail.
    if (m_list == NULL)
        return -1;
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<LPWSTR>(L"");
    column.cx = 100;
    ::SendMessageW(m_list, LVM_INSERTCOLUMNW, 0, (LPARAM)&column);
    m_toolbar.Create(m_hWnd, kToolBarId);
    m_hImageList = ImageList_Create(kThumbnailSize, kThumbnailSize, ILC_COLOR32 | ILC_MASK, 1, 8);
    if (m_hImageList != NULL)
        ::SendMessageW(m_list, LVM_SETIMAGELIST, LVSIL_NORMAL, (LPARAM)m_hImageList);
    // The watch cannot start before the plugin is set and the history folder can be watched, so
    // the timer tries again every second until it does.
    if (!StartWatchThread())
        SetTimer(kRetryTimer, 1000);
    StartThumbnailThread();
    m_toolbar.SetAllView(m_fInitialAllView);
    RefreshList();
    return 0;
}

LRESULT CHistoryListCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // Left unhandled, so that the default processing of WM_DESTROY still runs.
    bHandled = FALSE;
    KillTimer(kRetryTimer);
    // The threads go first: they use the paths, the collection and the window handle, which are
    // cleared afterwards. Once they have ended, nothing can add to m_drawn, so emptying it below
    // is final.
    StopWorkers();
    // Drawn before the thread ended: the window takes nothing any more.
    m_drawn.DeleteAll();
    if (m_viewer.m_hWnd != NULL && ::IsWindow(m_viewer.m_hWnd))
        m_viewer.DestroyWindow();
    // The image list is detached before the view is destroyed. A list view without
    // LVS_SHAREIMAGELISTS destroys the lists it holds, and ImageList_Destroy below would then free
    // this one a second time.
    if (m_list != NULL) {
        ::SendMessageW(m_list, LVM_SETIMAGELIST, LVSIL_NORMAL, 0);
        ::DestroyWindow(m_list);
        m_list = NULL;
    }
    if (m_hImageList != NULL) {
        ImageList_Destroy(m_hImageList);
        m_hImageList = NULL;
    }
    if (m_toolbar.m_hWnd != NULL)
        m_toolbar.DestroyWindow();
    m_spCollection.Release();
    m_imageIndexes.clear();
    m_imagePaths.clear();
    m_spBrowser.Release();
    return 0;
}

LRESULT CHistoryListCtrl::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const int cx = LOWORD(lParam);
    const int cy = HIWORD(lParam);
    // The bar takes its own height and the list the rest. With a client height of 400 and a bar of
    // 28, the list starts at 28 and is 372 high; if the bar is taller than the client area, the
    // list's height is 0. Without a toolbar the list gets the whole area.
    SIZE bar = { 0, 0 };
    if (m_toolbar.m_hWnd != NULL)
        m_toolbar.SendMessage(TB_GETMAXSIZE, 0, (LPARAM)&bar);
    // A failing DeferWindowPos returns NULL and gives up the batch, so each step passes on the new
    // handle and nothing further is done with a NULL one.
    HDWP hdwp = ::BeginDeferWindowPos(2);
    if (hdwp != NULL && m_toolbar.m_hWnd != NULL)
        hdwp = ::DeferWindowPos(hdwp, m_toolbar, NULL, 0, 0, cx, bar.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    if (hdwp != NULL && m_list != NULL)
        hdwp = ::DeferWindowPos(hdwp, m_list, NULL, 0, bar.cy, cx, cy > bar.cy ? cy - bar.cy : 0,
                                SWP_NOZORDER | SWP_NOACTIVATE);
    if (hdwp != NULL)
        ::EndDeferWindowPos(hdwp);
    return 0;
}

LRESULT CHistoryListCtrl::OnEraseBkgnd(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // Only the strip behind the toolbar is filled, since the list covers the rest and paints
    // itself. Returning 1 keeps the default erasing from painting under it, which would flicker.
    if (m_toolbar.m_hWnd != NULL) {
        RECT rc;
        m_toolbar.GetWindowRect(&rc);
        ScreenToClient(&rc);
        ::FillRect((HDC)wParam, &rc, ::GetSysColorBrush(COLOR_BTNFACE));
    }
    return 1;
}

LRESULT CHistoryListCtrl::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (wParam != kRetryTimer) {
        bHandled = FALSE;
        return 0;
    }
    if (StartWatchThread())
        KillTimer(kRetryTimer);
    return 0;
}

LRESULT CHistoryListCtrl::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    // The popup is part of hMenu and is destroyed with it. The menu's position is cast to short
    // because screen coordinates are negative on a monitor to the left of or above the primary
    // one.
    HMENU hMenu = ::LoadMenuW(_AtlBaseModule.GetResourceInstance(), MAKEINTRESOURCEW(IDR_HISTORYMENU));
    HMENU hPopup = hMenu != NULL ? ::GetSubMenu(hMenu, 0) : NULL;
    if (hPopup == NULL) {
        if (hMenu != NULL)
            ::DestroyMenu(hMenu);
        return 0;
    }
    ::SetMenuDefaultItem(hPopup, ID_HISTORY_OPEN, FALSE);
    ::TrackPopupMenu(hPopup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, (short)LOWORD(lParam), (short)HIWORD(lParam), 0, m_hWnd,
                     NULL);
    ::DestroyMenu(hMenu);
    return 0;
}

LRESULT CHistoryListCtrl::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // The notification code is looked at before the id: both codes mean that the list is out of
    // date, whichever control or thread they come from.
    const UINT code = HIWORD(wParam);
    if (code == HLN_VIEWCHANGED || code == HLN_FOLDERCHANGED) {
        RefreshList();
        return 0;
    }
    switch (LOWORD(wParam)) {
    case ID_HISTORY_OPEN: {
        // With several entries selected, the first in list order is opened.
        const std::vector<int> selected = SelectedItems();
        if (!selected.empty())
            OpenViewer(selected.front());
        return 0;
    }
    case ID_HISTORY_DELETE:
        DeleteSelected();
        return 0;
    case ID_HISTORY_SAVEIMAGE:
        SaveSelectedImages();
        return 0;
    default:
        bHandled = FALSE;
        return 0;
    }
}

LRESULT CHistoryListCtrl::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const NMHDR* pnm = reinterpret_cast<const NMHDR*>(lParam);
    if (pnm == NULL || pnm->hwndFrom != m_list) {
        bHandled = FALSE;
        return 0;
    }
    if (pnm->code == LVN_GETDISPINFOW) {
        NMLVDISPINFOW* pdi = reinterpret_cast<NMLVDISPINFOW*>(lParam);
        // The index is checked against the slots of the current rebuild. A request outside them,
        // or before there is a collection, leaves the view's item as it is.
        const int i = pdi->item.iItem;
        if (!m_spCollection || i < 0 || (size_t)i >= m_imageIndexes.size())
            return 0;
        // pszText is the view's own buffer of cchTextMax characters; lstrcpynW shortens the date
        // to fit and always ends it with a null.
        if ((pdi->item.mask & LVIF_TEXT) != 0 && pdi->item.pszText != NULL && pdi->item.cchTextMax > 0) {
            CComPtr<IHistoryData> spData = Entry(i);
            DATE date = 0;
            if (spData && SUCCEEDED(spData->get_Date(&date)))
                lstrcpynW(pdi->item.pszText, FormatDate(date), pdi->item.cchTextMax);
        }
        if ((pdi->item.mask & LVIF_IMAGE) != 0)
            pdi->item.iImage = m_imageIndexes[i];
        return 0;
    }
    if (pnm->code == NM_DBLCLK && pnm->idFrom == kListId) {
        const NMITEMACTIVATE* pia = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        if (!SelectedItems().empty())
            OpenViewer(pia->iItem);
        return 0;
    }
    bHandled = FALSE;
    return 0;
}

// ---- the collection

HRESULT CHistoryListCtrl::NewCollection(IHistoryDataCollection** ppCollection)
{
    *ppCollection = NULL;
    HRESULT hr = ::CoCreateInstance(CLSID_CHistoryDataCollection, NULL, CLSCTX_INPROC_SERVER,
                                    IID_IHistoryDataCollection, (void**)ppCollection);
    // A success without an object is turned into a failure, so a caller may use the pointer
    // whenever this succeeds.
    if (SUCCEEDED(hr) && *ppCollection == NULL)
        hr = E_FAIL;
    return hr;
}

// Picks the source: in the all view with a plugin, the pages of each window gathered in a new
// collection; otherwise the current window's own history; with neither, an empty collection. It
// fails only when a collection cannot be created. On success the caller owns the reference.
HRESULT CHistoryListCtrl::BuildCollection(IHistoryDataCollection** ppCollection)
{
    *ppCollection = NULL;
    CComPtr<IHistoryDataCollection> spResult;
    if (IsAllView() && m_spPivlet) {
        if (FAILED(NewCollection(&spResult)))
            return E_FAIL;
        ULONG count = 0;
        m_spPivlet->get_BrowserCount(&count);
        for (ULONG w = 0; w < count; ++w) {
            CComPtr<IBrowserWnd> spWindow;
            CComPtr<IHistoryDataCollection> spPages;
            // A window that cannot be reached, or gives no history, is passed over so that the
            // others are still listed.
            if (FAILED(m_spPivlet->QueryBrowserWindow(w, &spWindow)) || !spWindow ||
                FAILED(spWindow->getHistoryData(&spPages)) || !spPages)
                continue;
            long length = 0;
            spPages->get_length(&length);
            for (long i = 0; i < length; ++i) {
                CComVariant item;
                if (FAILED(spPages->item(CComVariant(i), &item)) || item.vt != VT_DISPATCH || item.pdispVal == NULL)
                    continue;
                CComQIPtr<IHistoryData> spData(item.pdispVal);
                if (spData)
                    spResult->add(spData);
            }
        }
    } else if (m_spBrowser) {
        if (FAILED(m_spBrowser->getHistoryData(&spResult)) || !spResult) {
            // The pointer must be empty before its address is passed on again: CComPtr asserts on
            // this, and an old reference would be lost.
            spResult.Release();
            if (FAILED(NewCollection(&spResult)))
                return E_FAIL;
        }
    } else if (FAILED(NewCollection(&spResult))) {
        return E_FAIL;
    }
    // Newest first. All indexes used elsewhere, in slots, selection and viewer, refer to this
    // order.
    spResult->Sort(HCSORT_DESC);
    *ppCollection = spResult.Detach();
    return S_OK;
}

void CHistoryListCtrl::RefreshList()
{
    if (m_hWnd == NULL || m_list == NULL || m_hImageList == NULL)
        return;
    // The cancel goes out before the lock is asked for, so that a running pass stops at its next
    // check and lets go of m_cs. The request for a new pass follows only after the new slots are
    // in place and the lock is free. If the build fails, the former collection and slots stay, and
    // that request draws them again.
    if (m_thumbnailThreadId != 0)
        ::PostThreadMessageW(m_thumbnailThreadId, WM_HISTORY_CANCELTHUMBNAILS, 0, 0);
    ::EnterCriticalSection(&m_cs);
    CComPtr<IHistoryDataCollection> spCollection;
    if (SUCCEEDED(BuildCollection(&spCollection)) && spCollection) {
        ImageList_RemoveAll(m_hImageList);
        // From here on, bitmaps still queued or being drawn for the former slots count as
        // outdated.
        ++m_generation;
        m_spCollection = spCollection;
        long length = 0;
        m_spCollection->get_length(&length);
        m_imageIndexes.resize(length > 0 ? (size_t)length : 0);
        // The thumbnail thread reads these plain strings and so has no need to call the entries,
        // whose classes use the single-threaded model.
        m_imagePaths.assign(m_imageIndexes.size(), CString());
        for (size_t i = 0; i < m_imageIndexes.size(); ++i) {
            // Item and slot have the same number. OnThumbnail relies on this when it uses one
            // index both to replace the image and to redraw the item.
            m_imageIndexes[i] = (int)i;
            CComPtr<IHistoryData> spData = Entry((int)i);
            CComBSTR path;
            if (spData && SUCCEEDED(spData->get_ImagePath(&path)) && path)
                m_imagePaths[i] = path.m_str;
        }
        // Every slot shows the window's colour until its picture is drawn. The image list is only
        // ever changed here, on the list view's own thread, which draws from it: image lists are
        // not made for two threads at once.
        ImageList_SetImageCount(m_hImageList, (UINT)m_imageIndexes.size());
        void* pBits = NULL;
        const HBITMAP hbmBlank = m_imageIndexes.empty() ? NULL : NewThumbnailBitmap(&pBits);
        if (hbmBlank != NULL) {
            // Opaque: a 32-bit image list takes the alpha of each pixel.
            const COLORREF cr = ::GetSysColor(COLOR_WINDOW);
            // A COLORREF holds red in its lowest byte, while a pixel of the bitmap holds blue
            // there, so the two change places: RGB(255, 240, 200) becomes 0xFFFFF0C8.
            const DWORD pixel = 0xFF000000u | ((DWORD)GetRValue(cr) << 16) | ((DWORD)GetGValue(cr) << 8) | GetBValue(cr);
            std::fill_n(static_cast<DWORD*>(pBits), kThumbnailSize * kThumbnailSize, pixel);
            for (size_t i = 0; i < m_imageIndexes.size(); ++i)
                ImageList_Replace(m_hImageList, (int)i, hbmBlank, NULL);
            ::DeleteObject(hbmBlank);
        }
        ::SendMessageW(m_list, LVM_SETITEMCOUNT, m_imageIndexes.size(), 0);
    }
    ::LeaveCriticalSection(&m_cs);
    if (m_thumbnailThreadId != 0)
        ::PostThreadMessageW(m_thumbnailThreadId, WM_HISTORY_MAKETHUMBNAILS, 0, 0);
}

// The result is empty when the collection gives no object for the index or the object is not a
// snapshot, so callers have to test it.
CComPtr<IHistoryData> CHistoryListCtrl::Entry(int index)
{
    CComPtr<IHistoryData> spData;
    CComVariant item;
    if (m_spCollection && SUCCEEDED(m_spCollection->item(CComVariant((long)index), &item)) && item.vt == VT_DISPATCH &&
        item.pdispVal != NULL)
        item.pdispVal->QueryInterface(IID_IHistoryData, (void**)&spData);
    return spData;
}

std::vector<int> CHistoryListCtrl::SelectedItems()
{
    std::vector<int> items;
    if (m_list == NULL)
        return items;
    // Starting from -1 includes item 0 in the search. Each call goes on after the item found last,
    // so the indexes come in ascending order, and -1 ends the loop.
    int i = -1;
    while ((i = (int)::SendMessageW(m_list, LVM_GETNEXTITEM, (WPARAM)i, LVNI_SELECTED)) >= 0)
        items.push_back(i);
    return items;
}

// An empty string stands for a date that cannot be converted or formatted.
CString CHistoryListCtrl::FormatDate(DATE date)
{
    SYSTEMTIME st;
    if (!::VariantTimeToSystemTime(date, &st))
        return CString();
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so March 2024 is stored as year 124 and
    // month 2.
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
    t.tm_wday = st.wDayOfWeek;
    // A negative value leaves it to the runtime whether daylight saving time applies.
    t.tm_isdst = -1;
    wchar_t sz[128] = { 0 };
    if (wcsftime(sz, 128, L"%c", &t) == 0)
        return CString();
    return CString(sz);
}

// ---- commands

void CHistoryListCtrl::OpenViewer(int index)
{
    // The data is set first, so a window created below finds it in place. An open viewer is reused
    // and only gets the new collection and index.
    m_viewer.SetData(m_spCollection, index);
    if (m_viewer.m_hWnd == NULL || !::IsWindow(m_viewer.m_hWnd)) {
        // A handle left over from a closed viewer is cleared, because ATL's Create asserts that
        // the object has no window yet.
        m_viewer.m_hWnd = NULL;
        RECT rc = { CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT };
        m_viewer.Create(m_hWnd, rc, L"History", WS_SYSMENU | WS_THICKFRAME, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
    }
    if (m_viewer.m_hWnd != NULL)
        m_viewer.ShowWindow(SW_SHOW);
}

void CHistoryListCtrl::DeleteSelected()
{
    // Folder changes reach the list as posted messages, which are not handled inside the loop, so
    // the indexes taken here keep naming the same entries until the end.
    const std::vector<int> selected = SelectedItems();
    if (selected.empty())
        return;
    // The watch thread holds its rebuild until all deletions of the command are done.
    m_watchPaused = true;
    for (int i : selected) {
        CComPtr<IHistoryData> spData = Entry(i);
        if (spData) {
            CComBSTR page, picture;
            spData->get_FilePath(&page);
            spData->get_ImagePath(&picture);
            // The thumbnail thread keeps a picture open only inside the critical section: taken
            // here, no picture is open while it is deleted.
            ::EnterCriticalSection(&m_cs);
            if (page.Length() > 0 && ::PathFileExistsW(page))
                ::DeleteFileW(page);
            if (picture.Length() > 0 && ::PathFileExistsW(picture))
                ::DeleteFileW(picture);
            ::LeaveCriticalSection(&m_cs);
        }
        // The state is zero and the mask names only LVIS_SELECTED, so the item loses its selection
        // and keeps its other states.
        LVITEMW item = {};
        item.stateMask = LVIS_SELECTED;
        ::SendMessageW(m_list, LVM_SETITEMSTATE, (WPARAM)i, (LPARAM)&item);
    }
    // The pause ends before the note is taken. The other way round, a change noted between the two
    // lines would be told by neither side: the watch thread would still see the pause, and this
    // one would already have looked.
    m_watchPaused = false;
    if (m_changeWhilePaused.exchange(false))
        PostMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), HLN_FOLDERCHANGED), (LPARAM)m_hWnd);
}

// Proposes a name made of the owning window's name and the snapshot's date. The result is empty
// when the plugin lacks IPivlet2 or the window can no longer be found, so the name depends on that
// window still being there.
CString CHistoryListCtrl::MakeImageFileName(IPivlet* pPivlet, IHistoryData* pData)
{
    CComQIPtr<IPivlet2> spPivlet(pPivlet);
    if (!spPivlet || pData == NULL)
        return CString();
    GUID id = GUID_NULL;
    ULONG index = 0;
    CComPtr<IBrowserWnd> spWindow;
    CComBSTR name;
    // Only S_OK counts as found here; another success code is not taken to mean that index is
    // valid.
    if (FAILED(pData->get_BrowserID(&id)) || spPivlet->BrowserIDToIndex(id, &index) != S_OK ||
        FAILED(spPivlet->QueryBrowserWindow(index, &spWindow)) || !spWindow || FAILED(spWindow->get_Name(&name)))
        return CString();
    CString strName(name.m_str != NULL ? name.m_str : L"");
    // A window named by a URL gives only the part after the last slash, or nothing when the URL
    // ends with one.
    if (::PathIsURLW(strName)) {
        const int slash = strName.ReverseFind(L'/');
        if (slash >= 0)
            strName = strName.Mid(slash + 1);
    }
    DATE date = 0;
    pData->get_Date(&date);
    CString file;
    file.Format(L"%s - %s.png", strName.GetString(), FormatDate(date).GetString());
    // The name stays one file name inside the chosen folder.
    static const wchar_t kBad[] = L"\\/:*?<>|";
    // This also covers the separators of the formatted date: a time of 10:20:30 becomes 10_20_30.
    for (const wchar_t* p = kBad; *p != 0; ++p)
        file.Replace(*p, L'_');
    file.Replace(L'"', L'\'');
    return file;
}

void CHistoryListCtrl::SaveSelectedImages()
{
    const std::vector<int> selected = SelectedItems();
    if (selected.empty())
        return;
    // A single picture is saved through a file dialog that proposes a name; several go to a chosen
    // folder under their generated names.
    if (selected.size() == 1) {
        CComPtr<IHistoryData> spData = Entry(selected.front());
        CComBSTR picture;
        if (!spData || FAILED(spData->get_ImagePath(&picture)) || picture.Length() == 0)
            return;
        CString filter = Text(IDS_HISTORY_SAVEFILTER, L"PNG\t*.png");
        filter += L"\t";
        // The dialog wants the parts of the filter separated by nulls, with two nulls at the end,
        // but the text carries tabs instead. "PNG\t*.png" therefore becomes PNG, null, *.png and
        // then the closing nulls. The range takes in the string's own terminator, and one more
        // null is added to it.
        std::vector<wchar_t> filterBuffer(filter.GetString(), filter.GetString() + filter.GetLength() + 1);
        filterBuffer.push_back(0);
        for (wchar_t& c : filterBuffer)
            if (c == L'\t')
                c = 0;
        std::vector<wchar_t> file(1024, 0);
        lstrcpynW(file.data(), MakeImageFileName(m_spPivlet, spData), 1024);
        OPENFILENAMEW ofn = {};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = m_hWnd;
        ofn.lpstrFilter = filterBuffer.data();
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = 1024;
        ofn.lpstrDefExt = L"png";
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
        // The dialog has already asked before an existing file is replaced, so the copy is allowed
        // to overwrite.
        if (::GetSaveFileNameW(&ofn))
            ::CopyFileW(picture, file.data(), FALSE);
        return;
    }
    const CString title = Text(IDS_HISTORY_SAVEFOLDER,
                               L"Save folder\nIt is preserved in the folder that two or more images specified.");
    BROWSEINFOW bi = {};
    bi.hwndOwner = m_hWnd;
    bi.lpszTitle = title;
    bi.ulFlags = BIF_NEWDIALOGSTYLE | BIF_DONTGOBELOWDOMAIN;
    LPITEMIDLIST pidl = ::SHBrowseForFolderW(&bi);
    if (pidl == NULL)
        return;
    wchar_t folder[MAX_PATH] = { 0 };
    // This fails for a virtual folder, which has no path in the file system; nothing is saved
    // then.
    const BOOL ok = ::SHGetPathFromIDListW(pidl, folder);
    ::CoTaskMemFree(pidl);
    if (!ok)
        return;
    for (int i : selected) {
        CComPtr<IHistoryData> spData = Entry(i);
        CComBSTR picture;
        if (!spData || FAILED(spData->get_ImagePath(&picture)) || picture.Length() == 0)
            continue;
        CString target(folder);
        // The root of a drive comes with its backslash, as in "D:\", while other folders come
        // without one.
        if (!target.IsEmpty() && target[target.GetLength() - 1] != L'\\')
            target += L"\\";
        target += MakeImageFileName(m_spPivlet, spData);
        ::CopyFileW(picture, target, FALSE);
    }
}

// ---- the worker threads

BOOL CHistoryListCtrl::StartWatchThread()
{
    // A watch that already runs counts as success, so a late timer tick starts no second thread.
    if (m_hWatchThread != NULL)
        return TRUE;
    if (!m_spPivlet)
        return FALSE;
    CComBSTR dir;
    if (FAILED(m_spPivlet->get_DataDirectory(&dir)) || dir.Length() == 0)
        return FALSE;
    CString folder(dir.m_str);
    if (folder[folder.GetLength() - 1] != L'\\')
        folder += L"\\";
    folder += L"History";
    // Subfolders are included. The filter covers the creation, renaming and deletion of files, not
    // changes to their contents.
    m_hChange = ::FindFirstChangeNotificationW(folder, TRUE, FILE_NOTIFY_CHANGE_FILE_NAME);
    if (m_hChange == INVALID_HANDLE_VALUE)
        return FALSE;
    // The wait for hStarted below serves two ends: the thread has read this local structure, and
    // it has a message queue, without which a later PostThreadMessageW to it would fail.
    ThreadStart start = { this, ::CreateEventW(NULL, FALSE, FALSE, NULL) };
    m_hWatchThread = (HANDLE)_beginthreadex(NULL, 0, WatchThreadProc, &start, 0, &m_watchThreadId);
    if (m_hWatchThread == NULL) {
        ::CloseHandle(start.hStarted);
        ::FindCloseChangeNotification(m_hChange);
        // Back to the value that StopWorkers takes as nothing to close. The timer's next try
        // starts from the beginning.
        m_hChange = INVALID_HANDLE_VALUE;
        return FALSE;
    }
    ::WaitForSingleObject(start.hStarted, INFINITE);
    ::CloseHandle(start.hStarted);
    ::SetThreadPriority(m_hWatchThread, THREAD_PRIORITY_LOWEST);
    return TRUE;
}

BOOL CHistoryListCtrl::StartThumbnailThread()
{
    // Without this event the thread could not wait for the window to take its bitmaps, so none is
    // started and the slots keep their blank picture.
    if (m_drawn.TakenEvent() == NULL)
        return FALSE;
    ThreadStart start = { this, ::CreateEventW(NULL, FALSE, FALSE, NULL) };
    m_hThumbnailThread = (HANDLE)_beginthreadex(NULL, 0, ThumbnailThreadProc, &start, 0, &m_thumbnailThreadId);
    if (m_hThumbnailThread == NULL) {
        ::CloseHandle(start.hStarted);
        // Zero tells RefreshList that there is no thread to post to.
        m_thumbnailThreadId = 0;
        return FALSE;
    }
    ::WaitForSingleObject(start.hStarted, INFINITE);
    ::CloseHandle(start.hStarted);
    ::SetThreadPriority(m_hThumbnailThread, THREAD_PRIORITY_LOWEST);
    return TRUE;
}

void CHistoryListCtrl::StopWorkers()
{
    // Both threads end on WM_QUIT; the wait lasts until they have.
    if (m_hWatchThread != NULL) {
        ::PostThreadMessageW(m_watchThreadId, WM_QUIT, 0, 0);
        ::WaitForSingleObject(m_hWatchThread, INFINITE);
        ::CloseHandle(m_hWatchThread);
        m_hWatchThread = NULL;
        m_watchThreadId = 0;
    }
    // Closed only now, because the watch thread waits on this handle until it ends.
    if (m_hChange != INVALID_HANDLE_VALUE) {
        ::FindCloseChangeNotification(m_hChange);
        m_hChange = INVALID_HANDLE_VALUE;
    }
    // The caller must not hold m_cs here: the thumbnail thread may need it to get to its next
    // check, and the wait would then never end.
    if (m_hThumbnailThread != NULL) {
        ::PostThreadMessageW(m_thumbnailThreadId, WM_QUIT, 0, 0);
        ::WaitForSingleObject(m_hThumbnailThread, INFINITE);
        ::CloseHandle(m_hThumbnailThread);
        m_hThumbnailThread = NULL;
        m_thumbnailThreadId = 0;
    }
}

unsigned __stdcall CHistoryListCtrl::WatchThreadProc(void* pv)
{
    const ThreadStart* pStart = static_cast<const ThreadStart*>(pv);
    pStart->pList->RunWatch(pStart->hStarted);
    return 0;
}

void CHistoryListCtrl::RunWatch(HANDLE hStarted)
{
    // The peek makes the system create this thread's message queue. It has to come before the
    // event is set, since the starter may post as soon as it goes on.
    MSG msg;
    ::PeekMessageW(&msg, NULL, WM_USER, WM_USER, PM_NOREMOVE);
    ::SetEvent(hStarted);
    const HWND hwnd = m_hWnd;
    const int id = ::GetDlgCtrlID(hwnd);
    const HANDLE hChange = m_hChange;
    // A burst of changes tells the list once, when the folder has been quiet for a moment: a change
    // is never dropped, it only waits for the rest of its burst.
    const DWORD kQuietMs = 20;
    bool fPending = false;
    for (;;) {
        // Without a pending change the wait has no limit; after one, every further change starts
        // the quiet time again. Changes at 0, 15 and 30 ms thus lead to a single message at about
        // 50 ms. Posted messages end the wait too, which is how WM_QUIT gets through.
        const DWORD r = ::MsgWaitForMultipleObjects(1, &hChange, FALSE, fPending ? kQuietMs : INFINITE, QS_ALLPOSTMESSAGE);
        if (r == WAIT_OBJECT_0) {
            fPending = true;
            // Arms the handle for the next change. If that fails, the watch ends.
            if (!::FindNextChangeNotification(hChange))
                return;
        } else if (r == WAIT_TIMEOUT) {
            fPending = false;
            // A delete command may end its pause between the two: the change is noted first and
            // looked at again, and whichever side takes the note tells the list, once.
            bool fTell = true;
            if (m_watchPaused) {
                m_changeWhilePaused = true;
                fTell = !m_watchPaused && m_changeWhilePaused.exchange(false);
            }
            if (fTell)
                ::PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, HLN_FOLDERCHANGED), (LPARAM)hwnd);
        } else if (r == WAIT_OBJECT_0 + 1) {
            // One wake-up may stand for several messages, and those left in the queue would not
            // end the next wait, so it is emptied.
            while (::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT)
                    return;
            }
        } else {
            return;
        }
    }
}

unsigned __stdcall CHistoryListCtrl::ThumbnailThreadProc(void* pv)
{
    const ThreadStart* pStart = static_cast<const ThreadStart*>(pv);
    pStart->pList->RunThumbnails(pStart->hStarted);
    return 0;
}

void CHistoryListCtrl::RunThumbnails(HANDLE hStarted)
{
    MSG msg;
    ::PeekMessageW(&msg, NULL, WM_USER, WM_USER, PM_NOREMOVE);
    // The picture decoders are COM objects: the thread joins the multithreaded apartment itself rather
    // than rely on another thread of the process having done so. That apartment gives the thread no
    // hidden window, so its queue holds only what the list posts.
    const HRESULT hrCom = ::CoInitializeEx(NULL, COINIT_MULTITHREADED);
    ::SetEvent(hStarted);
    const HDC hdc = ::CreateCompatibleDC(NULL);
    // Zero, for WM_QUIT, and -1, for an error, both end the loop.
    while (::GetMessageW(&msg, NULL, 0, 0) > 0) {
        // A cancel matches neither branch: the pass it was meant for has ended by now, and it only
        // has to leave the queue.
        if (msg.message == WM_HISTORY_MAKETHUMBNAILS && msg.hwnd == NULL) {
            if (hdc != NULL)
                MakeThumbnails(hdc);
        } else if (msg.hwnd != NULL) {
            ::DispatchMessageW(&msg);
        }
    }
    if (hdc != NULL)
        ::DeleteDC(hdc);
    // S_FALSE also counts as success and needs its CoUninitialize; a failed call must not have
    // one.
    if (SUCCEEDED(hrCom))
        ::CoUninitialize();
}

// A pass ends early only when it is cancelled (a rebuild follows with a new request) or the thread is
// asked to end. Anything else in the queue waits for the pass: leaving at it would leave the rest of
// the thumbnails undrawn, since nothing asks for the pass again.
bool CHistoryListCtrl::ThumbnailPassCancelled()
{
    MSG msg;
    // The messages stay in the queue for RunThumbnails. If WM_QUIT were removed here, its loop
    // would go on waiting and StopWorkers would wait for it forever.
    return ::PeekMessageW(&msg, NULL, WM_HISTORY_CANCELTHUMBNAILS, WM_HISTORY_CANCELTHUMBNAILS, PM_NOREMOVE) ||
           ::PeekMessageW(&msg, NULL, WM_QUIT, WM_QUIT, PM_NOREMOVE);
}

// Each picture is drawn into a bitmap of its own and handed to the list's window, which puts it in
// its slot: the thread never touches the image list, which the list view draws from on its thread.
// The section is held only while a picture's file is read, so that a deletion never meets it open;
// the decoding and drawing, however slow, hold nothing the window's thread waits for.
void CHistoryListCtrl::MakeThumbnails(HDC hdc)
{
    ::EnterCriticalSection(&m_cs);
    // Both numbers are read under one lock, so they belong to the same rebuild.
    const size_t count = m_imageIndexes.size();
    const unsigned generation = m_generation;
    const bool hasCollection = m_spCollection != NULL;
    ::LeaveCriticalSection(&m_cs);
    if (!hasCollection)
        return;
    const HWND hwnd = m_hWnd;
    const HANDLE hTaken = m_drawn.TakenEvent();
    for (size_t i = 0; i < count; ++i) {
        // Holds the pass back while the window is busy, so that finished bitmaps do not pile up.
        while (m_drawn.Size() >= kMaxDrawnWaiting && !ThumbnailPassCancelled()) {
            // Woken when the window has taken them, or by a message: a cancel or the end.
            ::MsgWaitForMultipleObjects(1, &hTaken, FALSE, INFINITE, QS_POSTMESSAGE);
        }
        ::EnterCriticalSection(&m_cs);
        // Checked with the lock held: RefreshList posts its cancel before it enters m_cs, so a
        // rebuild that has already replaced the paths shows up here, before a path of the new list
        // is drawn under the old generation.
        if (ThumbnailPassCancelled()) {
            ::LeaveCriticalSection(&m_cs);
            return;
        }
        CComPtr<IStream> spFile;
        if (i < m_imagePaths.size() && !m_imagePaths[i].IsEmpty())
            spFile.Attach(ReadPictureFile(m_imagePaths[i]));
        ::LeaveCriticalSection(&m_cs);
        HBITMAP hbm = NULL;
        // A file that cannot be read or decoded leaves hbm NULL, and its slot keeps the blank
        // picture.
        Gdiplus::Bitmap* pPicture = spFile ? Gdiplus::Bitmap::FromStream(spFile) : NULL;
        if (pPicture != NULL && pPicture->GetLastStatus() == Gdiplus::Ok && pPicture->GetWidth() > 0 &&
            pPicture->GetHeight() > 0)
            hbm = NewThumbnailBitmap(NULL);
        if (hbm != NULL) {
            const int w = (int)pPicture->GetWidth();
            const int h = (int)pPicture->GetHeight();
            // s is the larger side in percent of the thumbnail's, so the whole picture fits and
            // keeps its proportions. With a thumbnail size of 100, a picture of 800 by 600 gives s
            // = 800, a drawing of 100 by 75 and a top margin of 12. Smaller pictures are enlarged.
            // The minimum of 1 prevents a division by zero for tiny ones.
            int s = std::max(w * 100 / kThumbnailSize, h * 100 / kThumbnailSize);
            if (s < 1)
                s = 1;
            const int tw = w * 100 / s;
            const int th = h * 100 / s;
            const HGDIOBJ old = ::SelectObject(hdc, hbm);
            {
                // The block ends the Graphics object before the bitmap is taken out of the device
                // context.
                Gdiplus::Graphics graphics(hdc);
                graphics.Clear(Gdiplus::Color(255, 255, 255, 255));
                graphics.DrawImage(pPicture, (kThumbnailSize - tw) / 2, (kThumbnailSize - th) / 2, tw, th);
            }
            ::SelectObject(hdc, old);
        }
        delete pPicture;
        // One message tells the window of everything waiting: it is posted only to an empty queue.
        if (hbm != NULL && m_drawn.Push(CDrawnThumbnailQueue::Item{ generation, (int)i, hbm }))
            ::PostMessageW(hwnd, WM_HISTORY_THUMBNAIL, 0, 0);
    }
}

// The message only says that thumbnails wait; they are taken from the list's own queue, so a message
// from elsewhere carries nothing the window would trust. Taking them waits on no picture being drawn.
LRESULT CHistoryListCtrl::OnThumbnail(UINT, WPARAM, LPARAM, BOOL&)
{
    // The bitmaps now belong to this method, which deletes each one, shown or not;
    // ImageList_Replace has copied its pixels by then.
    const std::vector<CDrawnThumbnailQueue::Item> drawn = m_drawn.TakeAll();
    // Without an image list there are no slots, and whatever was taken is only deleted.
    const int slots = m_hImageList != NULL ? ImageList_GetImageCount(m_hImageList) : 0;
    for (const CDrawnThumbnailQueue::Item& thumbnail : drawn) {
        // One drawn for an earlier rebuild belongs to a slot that now shows another entry.
        if (thumbnail.generation == m_generation && thumbnail.index < slots) {
            ImageList_Replace(m_hImageList, thumbnail.index, thumbnail.hbm, NULL);
            ::SendMessageW(m_list, LVM_REDRAWITEMS, (WPARAM)thumbnail.index, (LPARAM)thumbnail.index);
        }
        ::DeleteObject(thumbnail.hbm);
    }
    return 0;
}
