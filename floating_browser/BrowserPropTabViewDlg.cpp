/*
 * Fills the View page from the opening zoom and width and keeps both captions in step with their
 * sliders. OnInitDialog reads each label's text once as a format string, and OnHScroll reuses it
 * for the new position after reporting through Notify which slider moved.
 */
#include "BrowserPropTabViewDlg.h"

#include <commctrl.h>

#include "Helpers.h"

LRESULT CBrowserPropTabViewDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    EnableTabTexture();
    // The labels hold their own formats, so both must be read before SetLabel writes over them; a
    // later read would return finished text with no placeholder left.
    GetDlgItemText(IDC_PROP_ZOOMLABEL, m_zoomFormat);
    GetDlgItemText(IDC_PROP_WIDTHLABEL, m_widthFormat);
    const HWND hwndZoom = GetDlgItem(IDC_PROP_ZOOM);
    ::SendMessageW(hwndZoom, TBM_SETRANGE, FALSE, MAKELPARAM(10, 200));
    ::SendMessageW(hwndZoom, TBM_SETPOS, TRUE, m_zoom);
    ::SendMessageW(hwndZoom, TBM_SETTICFREQ, 8, 0);
    const HWND hwndWidth = GetDlgItem(IDC_PROP_WIDTH);
    ::SendMessageW(hwndWidth, TBM_SETRANGEMIN, FALSE, 0);
    ::SendMessageW(hwndWidth, TBM_SETRANGEMAX, FALSE, 2048);
    ::SendMessageW(hwndWidth, TBM_SETPOS, TRUE, (LPARAM)m_width);
    ::SendMessageW(hwndWidth, TBM_SETTICFREQ, 64, 0);
    SetLabel(IDC_PROP_ZOOMLABEL, m_zoomFormat, m_zoom);
    SetLabel(IDC_PROP_WIDTHLABEL, m_widthFormat, (int)m_width);
    CheckDlgButton(IDC_PROP_BLEND, OptionOn(BWOPT_BLEND) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_PROP_GRAYSCALE, OptionOn(BWOPT_GRAYSCALE) ? BST_CHECKED : BST_UNCHECKED);
    const bool fSize = Permitted(BWPROPF_SIZE);
    // The zoom slider needs the size permission as well as its own.
    const bool fZoom = Permitted(BWPROPF_ZOOM) && fSize;
    Enable(IDC_PROP_ZOOMLABEL, fZoom);
    Enable(IDC_PROP_ZOOM, fZoom);
    Enable(IDC_PROP_WIDTHLABEL, fSize);
    Enable(IDC_PROP_WIDTH, fSize);
    Enable(IDC_PROP_BLEND, Permitted(BWPROPF_BLEND) && IsLayeredWindowApiAvailable());
    Enable(IDC_PROP_GRAYSCALE, Permitted(BWPROPF_GRAYSCALE));
    return TRUE;
}

void CBrowserPropTabViewDlg::SetLabel(int id, const CString& format, int value)
{
    CString text;
    text.Format(format, value);
    SetDlgItemText(id, text);
}

LRESULT CBrowserPropTabViewDlg::OnHScroll(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const HWND hwndTrack = (HWND)lParam;
    // The position is asked of the slider because only thumb-drag notifications carry it in
    // wParam; keyboard and channel clicks do not.
    const int pos = (int)::SendMessageW(hwndTrack, TBM_GETPOS, 0, 0);
    if (hwndTrack == GetDlgItem(IDC_PROP_ZOOM)) {
        Notify(kZoomMoved, false);
        SetLabel(IDC_PROP_ZOOMLABEL, m_zoomFormat, pos);
    } else if (hwndTrack == GetDlgItem(IDC_PROP_WIDTH)) {
        Notify(kWidthMoved, false);
        SetLabel(IDC_PROP_WIDTHLABEL, m_widthFormat, pos);
    }
    return 0;
}
