// The standard bar's search box: a ComboBoxEx whose edit shows the current search site's icon with
// a drop mark in a cell at its left; a click on that cell asks the parent for the site menu.
#pragma once

#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlctrls.h>
#include <commctrl.h>

// Sent to the parent (WM_NOTIFY) when the icon cell is clicked.
#define FCBN_SITEMENU 256

struct NMFCBSITEMENU
{
    NMHDR hdr;
    RECT rc[4];  // the box's client rectangle, four times; the receiver reads the first
};

class CFindComboBoxCtrl : public CWindowImpl<CFindComboBoxCtrl, WTL::CComboBoxEx>
{
public:
    DECLARE_WND_SUPERCLASS(L"CorvanaFindComboBox", WC_COMBOBOXEXW)

    CFindComboBoxCtrl();
    virtual ~CFindComboBoxCtrl();

    BEGIN_MSG_MAP(CFindComboBoxCtrl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_PAINT, OnPaintEdit)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnClickEdit)
    END_MSG_MAP()

    // Shows this icon (the box owns it from now on; the one shown before is destroyed).
    void SetIcon(HICON hIcon);
    HICON GetIcon() const { return m_hIcon; }
    HWND GetInnerComboBox() const { return m_inner.m_hWnd; }
    // The icon cell in the inner combo box's client coordinates.
    static RECT IconCell()
    {
        RECT rc = { 3, 3, 25, 19 };
        return rc;
    }

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaintEdit(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClickEdit(UINT, WPARAM, LPARAM, BOOL&);

    CContainedWindow m_inner;
    BOOL m_bInnerHandled;
    HICON m_hIcon;
};
