// The thumbnail pass: the pane's hidden browser loads the links one after another, with the blank
// page between two of them. A completed page gives its item the title (when it had none) and the
// longest text of its elements; the page's picture, drawn while it loads, becomes the item's
// thumbnail and, scaled down, its row's image.
#include "LinkListFrame.h"

#include <commctrl.h>
#include <mshtml.h>
#include <ole2.h>

#include <cstdlib>
#include <string>

#include "LinkListUIHandler.h"

// ATL calls the event handlers through these descriptions, so count, order and types must match
// the handlers' parameters: IDispatch* and VARIANT* here are those of OnDocumentComplete.
_ATL_FUNC_INFO CLinkListFrame::kDispUrlInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_DISPATCH, VT_VARIANT | VT_BYREF } };
_ATL_FUNC_INFO CLinkListFrame::kTwoLongsInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_I4, VT_I4 } };
_ATL_FUNC_INFO CLinkListFrame::kFileDownloadInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_BOOL, VT_BOOL | VT_BYREF } };
_ATL_FUNC_INFO CLinkListFrame::kNewWindow2Info = { CC_STDCALL, VT_EMPTY, 2,
                                                   { VT_DISPATCH | VT_BYREF, VT_BOOL | VT_BYREF } };

namespace {

const wchar_t kBlank[] = L"about:blank";

// Accepts a BSTR, a BSTR by reference, or either of them behind one VARIANT reference. Anything
// else gives an empty string, which IsBlank does not take for the blank page.
std::wstring TextOfVariant(const VARIANT* pv)
{
    if (pv == NULL)
        return std::wstring();
    if (pv->vt == (VT_BYREF | VT_VARIANT) && pv->pvarVal != NULL)
        pv = pv->pvarVal;
    if (pv->vt == VT_BSTR && pv->bstrVal != NULL)
        return pv->bstrVal;
    if (pv->vt == (VT_BYREF | VT_BSTR) && pv->pbstrVal != NULL && *pv->pbstrVal != NULL)
        return *pv->pbstrVal;
    return std::wstring();
}

// The whole address is compared without regard to case: "ABOUT:BLANK" matches, "about:blank#x"
// does not.
bool IsBlank(const std::wstring& url)
{
    return _wcsicmp(url.c_str(), kBlank) == 0;
}

// The caller owns the returned bitmap and must delete it; NULL means it could not be created.
HBITMAP CreateDib32(HDC hdc, int cx, int cy)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = cx;
    // A negative height makes the rows run from the top down.
    bmi.bmiHeader.biHeight = -cy;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pBits = NULL;
    return ::CreateDIBSection(hdc, &bmi, DIB_RGB_COLORS, &pBits, NULL, 0);
}

// The longest text of the page's elements, the page's whole (HTML, BODY) left out, without line
// breaks, cut to the length the rows and tips show.
std::wstring PageExcerpt(IHTMLDocument2* pDoc)
{
    std::wstring longest;
    CComPtr<IHTMLElementCollection> spAll;
    if (FAILED(pDoc->get_all(&spAll)) || !spAll)
        return longest;
    long count = 0;
    if (FAILED(spAll->get_length(&count)))
        return longest;
    for (long i = 0; i < count; ++i) {
        CComVariant index(i), none(0L);
        CComPtr<IDispatch> spDisp;
        // The call can succeed and still hand back no element, so both the result and the pointer
        // are tested.
        if (FAILED(spAll->item(index, none, &spDisp)) || !spDisp)
            continue;
        CComQIPtr<IHTMLElement> spElement(spDisp);
        if (!spElement)
            continue;
        CComBSTR tag;
        spElement->get_tagName(&tag);
        // These two contain the text of everything below them and would win over any single
        // paragraph.
        if (tag.m_str != NULL && (_wcsicmp(tag, L"HTML") == 0 || _wcsicmp(tag, L"BODY") == 0))
            continue;
        CComBSTR text;
        // The comparison is strict, so of two equally long texts the earlier element's is kept.
        if (SUCCEEDED(spElement->get_innerText(&text)) && text.m_str != NULL && text.Length() > longest.size())
            longest.assign(text.m_str, text.Length());
    }
    // Breaks are dropped, not replaced by spaces: "ab\r\ncd" becomes "abcd".
    std::wstring kept;
    kept.reserve(longest.size());
    for (wchar_t c : longest)
        if (c != L'\r' && c != L'\n')
            kept += c;
    // The four characters of " ..." count towards the limit: with a limit of 100, 96 characters of
    // text are kept and the result is exactly 100 long.
    if (kept.size() > (size_t)CLinkListFrame::MaxTextLength)
        kept = kept.substr(0, CLinkListFrame::MaxTextLength - 4) + L" ...";
    return kept;
}

} // namespace

// Returns a new bitmap that the caller deletes, or NULL for a missing source or an empty target
// size. The source is left unchanged, but it must not be selected into another device context at
// the time, because GDI allows a bitmap in one context only.
HBITMAP CLinkListFrame::CreateScaledBitmap(HBITMAP hSource, int cx, int cy, int stretchMode)
{
    BITMAP bm = {};
    if (hSource == NULL || ::GetObjectW(hSource, sizeof(bm), &bm) == 0 || cx <= 0 || cy <= 0)
        return NULL;
    HDC hdcScreen = ::GetDC(NULL);
    HDC hdcFrom = ::CreateCompatibleDC(hdcScreen);
    HDC hdcTo = ::CreateCompatibleDC(hdcScreen);
    HBITMAP hScaled = CreateDib32(hdcScreen, cx, cy);
    ::ReleaseDC(NULL, hdcScreen);
    // Both bitmaps are selected out again before the contexts go, so the result is free for the
    // caller to use. The brush origin is set after the mode because HALFTONE requires it.
    if (hScaled != NULL && hdcFrom != NULL && hdcTo != NULL) {
        HGDIOBJ hOldFrom = ::SelectObject(hdcFrom, hSource);
        HGDIOBJ hOldTo = ::SelectObject(hdcTo, hScaled);
        ::SetStretchBltMode(hdcTo, stretchMode);
        ::SetBrushOrgEx(hdcTo, 0, 0, NULL);
        ::StretchBlt(hdcTo, 0, 0, cx, cy, hdcFrom, 0, 0, bm.bmWidth, std::abs(bm.bmHeight), SRCCOPY);
        ::SelectObject(hdcTo, hOldTo);
        ::SelectObject(hdcFrom, hOldFrom);
    }
    if (hdcFrom != NULL)
        ::DeleteDC(hdcFrom);
    if (hdcTo != NULL)
        ::DeleteDC(hdcTo);
    return hScaled;
}

// ---- the pane browser

bool CLinkListFrame::CreatePaneBrowser()
{
    // The host's window class has to be registered before the host window can be created.
    AtlAxWinInit();
    RECT rc = { 0, 0, PaneBrowserWidth, PaneBrowserHeight };
    // Hidden: the page is only ever drawn into a picture.
    m_wndPaneBrowser.Create(m_hWnd, rc, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0U);
    if (m_wndPaneBrowser.m_hWnd == NULL)
        return false;
    CComPtr<IAxWinAmbientDispatchEx> spAmbient;
    // Set before the control exists, so that its first ambient queries already reach
    // m_paneAmbient.
    if (SUCCEEDED(m_wndPaneBrowser.QueryHost(IID_IAxWinAmbientDispatchEx, (void**)&spAmbient)) && spAmbient)
        spAmbient->SetAmbientDispatch(&m_paneAmbient);
    // The handler is in place before the control asks its host for the first time.
    if (m_pUIHandler == NULL) {
        // This reference is given back in DestroyPaneBrowser.
        m_pUIHandler = new CLinkListUIHandler;
        m_pUIHandler->SetNotifyWindow(m_hWnd, 0);
    }
    m_wndPaneBrowser.SetExternalUIHandler(m_pUIHandler);
    m_wndPaneBrowser.CreateControl(kBlank);
    m_wndPaneBrowser.QueryControl(IID_IWebBrowser2, (void**)&m_spPaneBrowser);
    // Everything built so far is taken down again, so the next StartThumbnails finds no browser
    // and tries from the start.
    if (!m_spPaneBrowser) {
        DestroyPaneBrowser();
        return false;
    }
    // The outcome is remembered so that DestroyPaneBrowser disconnects the events only if they
    // were connected.
    m_bPaneAdvised = SUCCEEDED(DispEventAdvise(m_spPaneBrowser, &DIID_DWebBrowserEvents2));
    return true;
}

void CLinkListFrame::DestroyPaneBrowser()
{
    // Idle comes first: an event raised while the browser quits then finds no pass step to carry
    // on. Each part below is tested before it is released, so a half-built pane can be taken down
    // too.
    m_paneState = PaneIdle;
    if (m_spPaneBrowser) {
        m_spPaneBrowser->Quit();
        if (m_bPaneAdvised)
            DispEventUnadvise(m_spPaneBrowser, &DIID_DWebBrowserEvents2);
        m_bPaneAdvised = false;
        m_spPaneBrowser.Release();
    }
    if (m_wndPaneBrowser.m_hWnd != NULL) {
        // The window may already have been destroyed; then there is just the stale handle to
        // clear.
        if (::IsWindow(m_wndPaneBrowser.m_hWnd)) {
            m_wndPaneBrowser.SetExternalUIHandler(NULL);
            m_wndPaneBrowser.DestroyWindow();
        }
        m_wndPaneBrowser.m_hWnd = NULL;
    }
    if (m_pUIHandler != NULL) {
        m_pUIHandler->Release();
        m_pUIHandler = NULL;
    }
}

// Compares COM identity: two interface pointers of one object may differ, but its IUnknown pointer
// is the same however it is reached.
bool CLinkListFrame::IsPaneBrowser(IDispatch* pDisp) const
{
    if (!m_spPaneBrowser || pDisp == NULL)
        return false;
    CComPtr<IUnknown> spThis, spOther;
    m_spPaneBrowser->QueryInterface(IID_IUnknown, (void**)&spThis);
    pDisp->QueryInterface(IID_IUnknown, (void**)&spOther);
    // Without the NULL test, two failed queries would compare as equal.
    return spThis != NULL && spThis == spOther;
}

// A missing browser or an unreadable address counts as blank, which makes OnProgressChange ignore
// the event.
bool CLinkListFrame::PaneShowsBlank() const
{
    CComBSTR url;
    if (!m_spPaneBrowser || FAILED(m_spPaneBrowser->get_LocationURL(&url)) || url.m_str == NULL)
        return true;
    return IsBlank(url.m_str);
}

void CLinkListFrame::NavigatePane(LPCWSTR pszUrl)
{
    if (!m_spPaneBrowser)
        return;
    // The state is set before the navigation starts, because OnDocumentComplete uses it to tell
    // which page it was waiting for.
    m_paneState = IsBlank(pszUrl) ? PaneBlank : PaneItem;
    CComBSTR bstrUrl(pszUrl);
    CComVariant vEmpty;
    m_spPaneBrowser->Navigate(bstrUrl, &vEmpty, &vEmpty, &vEmpty, &vEmpty);
}

// ---- the pass

void CLinkListFrame::StartThumbnails()
{
    if (!m_wndList.IsWindow() || m_items.empty())
        return;
    // Rows and images are emptied together, since image i belongs to row i.
    m_wndList.DeleteAllItems();
    if (!m_images.IsNull())
        m_images.RemoveAll();
    m_wndList.SetItemCountEx((int)m_items.size(), 0);
    if (m_spPaneBrowser) {
        // Idle before Stop, so that a late completion of the interrupted page is not counted for
        // the new pass.
        m_paneState = PaneIdle;
        m_spPaneBrowser->Stop();
    } else if (!CreatePaneBrowser()) {
        return;
    }
    // ContinuePass increments before it looks, so -1 makes item 0 the first. It is called when the
    // blank page requested next has completed.
    m_passIndex = -1;
    NavigatePane(kBlank);
    // Each item has 100 units: five items give 0 to 500, and item 2 half loaded stands at 250.
    m_wndProgress.SetRange32(0, (int)m_items.size() * 100);
    m_wndProgress.SetPos(0);
    ShowPassBars(true);
    SetStopButton(true);
    LayoutPane();
}

// Runs on until an item needs loading, starts that navigation and returns; the rest of the pass is
// driven by the browser's events. Items that already have a thumbnail are finished within the
// loop, and items without an address are passed over.
void CLinkListFrame::ContinuePass()
{
    m_paneState = PaneIdle;
    const int count = (int)m_items.size();
    for (++m_passIndex; m_passIndex < count; ++m_passIndex) {
        CAnchorData* pItem = m_items[m_passIndex];
        if (pItem->HasThumbnail()) {
            // Loaded before: its picture is taken again, the page is not.
            HBITMAP hRow = CreateScaledBitmap(pItem->GetThumbnail(), RowImageWidth, RowImageHeight, HALFTONE);
            SetRowImage(m_passIndex, hRow);
            // The image list holds its own copy of the pixels, so this bitmap is still ours to
            // delete.
            if (hRow != NULL)
                ::DeleteObject(hRow);
            RedrawRow(m_passIndex);
            continue;
        }
        if (pItem->GetUrl().IsEmpty())
            continue;
        NavigatePane(pItem->GetUrl());
        break;
    }
    if (m_passIndex >= count) {
        // The end, also of a pass that only skipped items.
        EndPass();
        return;
    }
    m_wndProgress.SetPos(m_passIndex * 100);
}

// An index of -1 means that no pass is under way, which RowsRemoved and the browser events test.
// The browser itself is kept for the next pass.
void CLinkListFrame::EndPass()
{
    m_passIndex = -1;
    m_paneState = PaneIdle;
    ShowPassBars(false);
    SetStopButton(false);
    LayoutPane();
}

void CLinkListFrame::ShowPassBars(bool bShow)
{
    const int show = bShow ? SW_SHOWNA : SW_HIDE;
    if (m_hWndStatusBar != NULL)
        ::ShowWindow(m_hWndStatusBar, show);
    if (m_wndProgress.IsWindow())
        m_wndProgress.ShowWindow(show);
}

// The button stays enabled in both cases; when there is nothing to stop it is given the
// indeterminate, greyed look instead.
void CLinkListFrame::SetStopButton(bool bEnabled)
{
    if (!m_wndToolBar.IsWindow())
        return;
    m_wndToolBar.SendMessage(TB_ENABLEBUTTON, ID_STOP, MAKELPARAM(TRUE, 0));
    m_wndToolBar.SendMessage(TB_INDETERMINATE, ID_STOP, MAKELPARAM(bEnabled ? FALSE : TRUE, 0));
}

// An image can be appended only at the end of the list, so gaps before the row are filled first:
// with two images and row 4, blanks become images 2 and 3 and the picture becomes image 4. The
// caller keeps ownership of hPicture.
void CLinkListFrame::SetRowImage(int row, HBITMAP hPicture)
{
    if (m_images.IsNull() || row < 0 || hPicture == NULL)
        return;
    while (m_images.GetImageCount() < row) {
        // A row without a picture of its own keeps a blank one, so that image i stays row i's.
        HBITMAP hBlank = CreateDib32(NULL, RowImageWidth, RowImageHeight);
        if (hBlank == NULL)
            return;
        HDC hdc = ::CreateCompatibleDC(NULL);
        HGDIOBJ hOld = ::SelectObject(hdc, hBlank);
        RECT rc = { 0, 0, RowImageWidth, RowImageHeight };
        ::FillRect(hdc, &rc, ::GetSysColorBrush(COLOR_WINDOW));
        ::SelectObject(hdc, hOld);
        ::DeleteDC(hdc);
        const int added = m_images.Add(hBlank, (HBITMAP)NULL);
        ::DeleteObject(hBlank);
        // Without this exit a failing Add would leave the count unchanged and the loop would not
        // end.
        if (added < 0)
            return;
    }
    if (row < m_images.GetImageCount())
        m_images.Replace(row, hPicture, NULL);
    else
        m_images.Add(hPicture, (HBITMAP)NULL);
}

void CLinkListFrame::RedrawRow(int row)
{
    if (m_wndList.IsWindow() && row >= 0 && row < m_wndList.GetItemCount())
        m_wndList.RedrawItems(row, row);
}

// The row numbers are those from before the removal, while m_items must already be without the
// rows, as the new progress range is taken from its size.
void CLinkListFrame::RowsRemoved(const std::vector<int>& removed)
{
    if (m_passIndex < 0 || removed.empty())
        return;
    int before = 0;
    bool current = false;
    for (int row : removed) {
        if (row < m_passIndex)
            ++before;
        else if (row == m_passIndex)
            current = true;
    }
    // With the pass at item 5 and rows 1, 3 and 5 removed, the index drops to 3. As the current
    // item went too, it is then set to 2, and ContinuePass steps to 3, where the following item
    // now stands.
    m_passIndex -= before;
    if (m_wndProgress.IsWindow())
        m_wndProgress.SetRange32(0, (int)m_items.size() * 100);
    if (!current)
        return;
    // The item being loaded is gone: the blank page between items, and the pass goes on with the
    // item that took its place.
    --m_passIndex;
    // A stopped pass stays stopped.
    if (m_paneState != PaneIdle)
        NavigatePane(kBlank);
}

// ---- the pane browser's events

void __stdcall CLinkListFrame::OnDocumentComplete(IDispatch* pDisp, VARIANT* URL)
{
    // Frames inside a page report their own completion; only that of the top-level browser ends
    // the page.
    if (!IsPaneBrowser(pDisp))
        return;
    const std::wstring url = TextOfVariant(URL);
    if (IsBlank(url)) {
        // A blank page moves the pass on only if the pass asked for it.
        if (m_paneState == PaneBlank)
            ContinuePass();
        return;
    }
    // Drops a completion that arrives after a stop or after the pass has ended.
    if (m_paneState != PaneItem || m_passIndex < 0 || m_passIndex >= (int)m_items.size())
        return;
    CAnchorData* pItem = m_items[m_passIndex];
    CComPtr<IDispatch> spDisp;
    m_spPaneBrowser->get_Document(&spDisp);
    CComQIPtr<IHTMLDocument2> spDoc(spDisp);
    if (spDoc) {
        if (pItem->GetTitle().IsEmpty()) {
            CComBSTR title;
            if (SUCCEEDED(spDoc->get_title(&title)) && title.m_str != NULL) {
                pItem->SetTitle(title);
                RedrawRow(m_passIndex);
            }
        }
        // An empty excerpt leaves the item's earlier text in place.
        const std::wstring text = PageExcerpt(spDoc);
        if (!text.empty())
            pItem->SetText(text.c_str());
    }
    // Also reached when the page gave no document, so one bad link does not hold up the pass.
    NavigatePane(kBlank);
}

// Draws the page anew at each accepted progress step, so the row fills in while the page loads and
// the last picture drawn is the one that stays.
void __stdcall CLinkListFrame::OnProgressChange(long Progress, long ProgressMax)
{
    if (!m_spPaneBrowser || PaneShowsBlank())
        return;
    // Lets through positive values and the pair 0/0; a negative progress is dropped.
    if (!(Progress > 0 || (Progress == 0 && ProgressMax == 0)))
        return;
    // 0/0 and 200/200 count as complete, 50/200 does not and moves the bar 25 units into the item.
    // The division below is reached only with ProgressMax above Progress and Progress at least 1,
    // so the divisor is not zero; the 64-bit product keeps large byte counts from overflowing.
    const bool complete = Progress < 1 || Progress >= ProgressMax;
    if (!complete && m_passIndex >= 0 && m_wndProgress.IsWindow())
        m_wndProgress.SetPos(m_passIndex * 100 + (int)((LONGLONG)Progress * 100 / ProgressMax));
    // Only the page of the pass's item is its picture.
    if (m_paneState != PaneItem || m_passIndex < 0 || m_passIndex >= (int)m_items.size())
        return;
    CComPtr<IDispatch> spDoc;
    if (FAILED(m_spPaneBrowser->get_Document(&spDoc)) || !spDoc)
        return;

    RECT rc = {};
    m_wndPaneBrowser.GetClientRect(&rc);
    if (rc.right <= 0 || rc.bottom <= 0)
        return;
    HDC hdcScreen = ::GetDC(NULL);
    HBITMAP hCapture = CreateDib32(hdcScreen, rc.right, rc.bottom);
    HDC hdc = ::CreateCompatibleDC(hdcScreen);
    ::ReleaseDC(NULL, hdcScreen);
    if (hCapture == NULL || hdc == NULL) {
        if (hCapture != NULL)
            ::DeleteObject(hCapture);
        if (hdc != NULL)
            ::DeleteDC(hdc);
        return;
    }
    // The background is filled first, for the parts that the page leaves unpainted.
    HGDIOBJ hOld = ::SelectObject(hdc, hCapture);
    ::FillRect(hdc, &rc, ::GetSysColorBrush(COLOR_WINDOW));
    const HRESULT hr = ::OleDraw(spDoc, DVASPECT_CONTENT, hdc, &rc);
    ::SelectObject(hdc, hOld);
    ::DeleteDC(hdc);
    if (FAILED(hr)) {
        ::DeleteObject(hCapture);
        return;
    }
    // While the page is loading the quick stretch mode is enough; the smoother, slower one is used
    // for the complete page. The capture was selected out of its context above, which the scaling
    // needs.
    HBITMAP hRow = CreateScaledBitmap(hCapture, RowImageWidth, RowImageHeight, complete ? HALFTONE : BLACKONWHITE);
    // The capture goes to the item and is not deleted here, unlike the row's bitmap.
    m_items[m_passIndex]->SetThumbnail(hCapture, FALSE);
    SetRowImage(m_passIndex, hRow);
    if (hRow != NULL)
        ::DeleteObject(hRow);
    RedrawRow(m_passIndex);
    // Paints the row at once instead of waiting for the next paint message.
    if (m_wndList.IsWindow())
        m_wndList.UpdateWindow();
}

// A link that leads to a file is not downloaded: the pass wants pages to draw.
void __stdcall CLinkListFrame::OnFileDownload(VARIANT_BOOL, VARIANT_BOOL* Cancel)
{
    if (Cancel != NULL)
        *Cancel = VARIANT_TRUE;
}

// Pages loaded in the hidden browser must not open windows of their own.
void __stdcall CLinkListFrame::OnNewWindow2(IDispatch**, VARIANT_BOOL* Cancel)
{
    if (Cancel != NULL)
        *Cancel = VARIANT_TRUE;
}

LRESULT CLinkListFrame::OnStop(WORD, WORD, HWND, BOOL&)
{
    // The pass stays on its item; a drop or new links start it again.
    m_paneState = PaneIdle;
    // The state is already idle here, so a completion caused by stopping does not move the pass
    // on.
    if (m_spPaneBrowser)
        m_spPaneBrowser->Stop();
    if (m_wndProgress.IsWindow())
        m_wndProgress.ShowWindow(SW_HIDE);
    return 0;
}
