// The property dialog's View page: zoom and page width sliders, frame and grayscale boxes.
#pragma once

#include <atlstr.h>

#include "BrowserPropPage.h"
#include "resource.h"

class CBrowserPropTabViewDlg : public CBrowserPropPage<CBrowserPropTabViewDlg>
{
public:
    enum { IDD = IDD_PROPTAB_VIEW };
    enum { kZoomMoved = 1, kWidthMoved = 2 };

    BEGIN_MSG_MAP(CBrowserPropTabViewDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_HSCROLL, OnHScroll)
    END_MSG_MAP()

    CBrowserPropTabViewDlg() : m_zoom(100), m_width(1024) {}

    // The values at opening; 0 reads as the defaults.
    void SetOpening(short zoom, ULONG width)
    {
        m_zoom = zoom == 0 ? 100 : zoom;
        m_width = width == 0 ? 1024 : width;
    }
    short OpeningZoom() const { return m_zoom; }
    ULONG OpeningWidth() const { return m_width; }

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnHScroll(UINT, WPARAM, LPARAM, BOOL&);

private:
    void SetLabel(int id, const CString& format, int value);

    short m_zoom;
    ULONG m_width;
    CString m_zoomFormat;
    CString m_widthFormat;
};
