/*
 * Runs a one-trackbar pop-up from a copied settings record. DoModal stores the record and enters
 * the dialog loop, OnInitDialog loads the controls from it, and OnHScroll turns each change of
 * position into a synchronous WM_NOTIFY whose label the owner may rewrite. Closing by button,
 * Escape or loss of activation ends in OnClose. The close button is owner-drawn, with the theme
 * handle held from OnInitDialog to OnDestroy or, failing that, with plain GDI.
 */
#include "TrackBarDlg.h"

#include <atlapp.h>
#include <atlctrls.h>
#include <atltheme.h>
#include <wchar.h>

namespace {

// Part and states of the theme's close button.
const int kThemeClosePart = 18;

} // namespace

CTrackBarDlg::CTrackBarDlg() : m_fModal(FALSE), m_lastNotified(0), m_hTheme(NULL)
{
    ZeroMemory(&m_info, sizeof(m_info));
}

// Returns -1 without opening a dialog when pInfo is null; otherwise the result is the value
// OnClose gives to EndDialog, or the dialog manager's failure code.
INT_PTR CTrackBarDlg::DoModal(HWND hwndOwner, const TRACKBARDLGINFO* pInfo)
{
    if (pInfo == NULL)
        return -1;
    m_info = *pInfo;
    // OnInitDialog passes the label on as a string, so the copy is terminated here and holds at
    // most 254 characters.
    m_info.szLabel[_countof(m_info.szLabel) - 1] = L'\0';
    m_fModal = TRUE;
    const INT_PTR result = CDialogImpl<CTrackBarDlg>::DoModal(hwndOwner, 0);
    m_fModal = FALSE;
    return result;
}

LRESULT CTrackBarDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    if (WTL::CThemeApi::Get().IsLoaded())
        m_hTheme = WTL::CThemeApi::Get().OpenThemeData(m_hWnd, L"WINDOW");
    SetDlgItemTextW(IDC_TRACKBAR_LABEL, m_info.szLabel);
    WTL::CTrackBarCtrl track(GetDlgItem(IDC_TRACKBAR_TRACK));
    track.SetRangeMin(m_info.nRangeMin);
    track.SetRangeMax(m_info.nRangeMax);
    track.SetLineSize(m_info.nLineSize);
    track.SetPageSize(m_info.nPageSize);
    // The range goes in first because the control clamps a position to its current range: under
    // the default 0 to 100, a position of 150 would become 100.
    track.SetPos(m_info.nPos);
    track.SetTicFreq(m_info.wTicFreq);
    m_lastNotified = m_info.nPos;
    RECT rc;
    GetWindowRect(&rc);
    // The anchor is the right edge, so the width is subtracted: xAnchor 900 and a width of 200 put
    // the left edge at 700.
    SetWindowPos(NULL, m_info.xAnchor - (rc.right - rc.left), m_info.yAnchor, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

LRESULT CTrackBarDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_hTheme != NULL) {
        WTL::CThemeApi::Get().CloseThemeData(m_hTheme);
        m_hTheme = NULL;
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CTrackBarDlg::OnHScroll(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const HWND hwndTrack = GetDlgItem(IDC_TRACKBAR_TRACK);
    if ((HWND)lParam != hwndTrack) {
        bHandled = FALSE;
        return 0;
    }
    // The control is asked for its position because the message carries one only for the thumb
    // codes.
    const int pos = (int)::SendMessageW(hwndTrack, TBM_GETPOS, 0, 0);
    // One move can bring several scroll messages, such as the closing one after a drag; those that
    // repeat the position are dropped.
    if (pos == m_lastNotified)
        return 0;
    if (m_info.hwndOwner != NULL) {
        NMTRACKBARDLG nm;
        ZeroMemory(&nm, sizeof(nm));
        nm.hdr.hwndFrom = m_hWnd;
        nm.hdr.idFrom = (UINT_PTR)GetDlgCtrlID();
        nm.hdr.code = TBDN_POSCHANGED;
        nm.nCommand = m_info.nCommand;
        nm.nRangeMin = m_info.nRangeMin;
        nm.nRangeMax = m_info.nRangeMax;
        nm.nPos = pos;
        nm.nLineSize = m_info.nLineSize;
        nm.nPageSize = m_info.nPageSize;
        GetDlgItemTextW(IDC_TRACKBAR_LABEL, nm.szLabel, _countof(nm.szLabel));
        ::SendMessageW(m_info.hwndOwner, WM_NOTIFY, nm.hdr.idFrom, (LPARAM)&nm);
        // Whatever the owner wrote, never read past the record.
        nm.szLabel[_countof(nm.szLabel) - 1] = L'\0';
        // The owner runs its own code during the send and may have destroyed the pop-up by now.
        if (IsWindow())
            SetDlgItemTextW(IDC_TRACKBAR_LABEL, nm.szLabel);
    }
    m_lastNotified = pos;
    return 0;
}

LRESULT CTrackBarDlg::OnActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // The pop-up goes as soon as the user turns elsewhere.
    if (LOWORD(wParam) == WA_INACTIVE)
        PostMessage(WM_COMMAND, IDC_TRACKBAR_CLOSE, 0);
    bHandled = FALSE;
    return 0;
}

// A modal dialog must leave through EndDialog, which ends the loop in DoModal; m_fModal tells
// which way this one was opened.
LRESULT CTrackBarDlg::OnClose(WORD, WORD, HWND, BOOL&)
{
    if (m_fModal)
        EndDialog(1);
    else
        DestroyWindow();
    return 0;
}

LRESULT CTrackBarDlg::OnDrawItem(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    const DRAWITEMSTRUCT* pdis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (wParam != IDC_TRACKBAR_CLOSE || pdis == NULL) {
        bHandled = FALSE;
        return 0;
    }
    if (m_hTheme != NULL && WTL::CThemeApi::Get().IsLoaded())
        DrawThemedCloseButton(pdis);
    else
        DrawCloseButton(pdis);
    return TRUE;
}

// The first match wins: selected with focus gives 3, focus alone gives 2, and disabled counts only
// when neither is set.
void CTrackBarDlg::DrawThemedCloseButton(const DRAWITEMSTRUCT* pdis)
{
    const UINT s = pdis->itemState;
    int state = 1;
    if (s & ODS_SELECTED)
        state = 3;
    else if (s & (ODS_FOCUS | ODS_HOTLIGHT))
        state = 2;
    else if (s & (ODS_GRAYED | ODS_DISABLED | ODS_INACTIVE))
        state = 4;
    WTL::CThemeApi::Get().DrawThemeBackground(m_hTheme, pdis->hDC, kThemeClosePart, state, &pdis->rcItem, NULL);
}

// Unlike the single themed state, these flags add up: focus and selected together give DFCS_HOT
// and DFCS_PUSHED.
void CTrackBarDlg::DrawCloseButton(const DRAWITEMSTRUCT* pdis)
{
    const UINT s = pdis->itemState;
    UINT flags = DFCS_CAPTIONCLOSE | DFCS_FLAT;
    if (s & (ODS_FOCUS | ODS_HOTLIGHT)) {
        flags |= DFCS_HOT;
        if (s & ODS_SELECTED)
            flags |= DFCS_PUSHED;
    } else if (s & ODS_SELECTED) {
        flags |= DFCS_PUSHED;
    }
    if (s & (ODS_GRAYED | ODS_DISABLED | ODS_INACTIVE))
        flags |= DFCS_INACTIVE;
    // The device context is the caller's, so its text colour is put back after drawing.
    const COLORREF old = ::SetTextColor(pdis->hDC, ::GetSysColor(COLOR_WINDOWTEXT));
    RECT rc = pdis->rcItem;
    ::DrawFrameControl(pdis->hDC, &rc, DFC_CAPTION, flags);
    ::SetTextColor(pdis->hDC, old);
}
