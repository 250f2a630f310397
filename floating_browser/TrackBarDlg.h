// The slider pop-up of a floating window's title bar: one trackbar under a tool-bar button that
// reports every new position to its owner, which may rewrite the label while it is told.
#pragma once

#include <atlbase.h>
#include <atlwin.h>
#include <commctrl.h>
#include <uxtheme.h>

#include "resource.h"

// Sent as WM_NOTIFY to the owner with an NMTRACKBARDLG.
const UINT TBDN_POSCHANGED = 0xA000;

struct TRACKBARDLGINFO
{
    HWND hwndOwner;        // receives the notifications
    UINT nCommand;         // carried by the notifications
    int nRangeMin;
    int nRangeMax;
    int nPos;
    int nLineSize;
    int nPageSize;
    WORD wTicFreq;
    WCHAR szLabel[255];
    int xAnchor;           // the pop-up's top-right corner, screen coordinates
    int yAnchor;
};

struct NMTRACKBARDLG
{
    NMHDR hdr;
    UINT nCommand;
    int nRangeMin;
    int nRangeMax;
    int nPos;
    int nLineSize;
    int nPageSize;
    WCHAR szLabel[255];    // the receiver may overwrite it before the send returns
};

class CTrackBarDlg : public CDialogImpl<CTrackBarDlg>
{
public:
    enum { IDD = IDD_TRACKBAR };

    BEGIN_MSG_MAP(CTrackBarDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_HSCROLL, OnHScroll)
        MESSAGE_HANDLER(WM_ACTIVATE, OnActivate)
        MESSAGE_HANDLER(WM_DRAWITEM, OnDrawItem)
        COMMAND_ID_HANDLER(IDC_TRACKBAR_CLOSE, OnClose)
        COMMAND_ID_HANDLER(IDCANCEL, OnClose)
    END_MSG_MAP()

    CTrackBarDlg();

    // Runs the pop-up modally for the record; returns when it closes.
    INT_PTR DoModal(HWND hwndOwner, const TRACKBARDLGINFO* pInfo);

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnHScroll(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnActivate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDrawItem(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(WORD, WORD, HWND, BOOL&);

private:
    void DrawThemedCloseButton(const DRAWITEMSTRUCT* pdis);
    void DrawCloseButton(const DRAWITEMSTRUCT* pdis);

    TRACKBARDLGINFO m_info;
    BOOL m_fModal;
    // The last position this pop-up notified, from its opening position on: a move back to it is
    // news again, whatever another pop-up notified before.
    int m_lastNotified;
    HTHEME m_hTheme;
};
