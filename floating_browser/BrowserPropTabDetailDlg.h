// The property dialog's Advanced page: the window's behaviour options as a tree of check boxes.
#pragma once

#include "BrowserPropPage.h"

#include <commctrl.h>

#include "resource.h"

// WM_NOTIFY code of the page: an option item was toggled.
const UINT PROPN_OPTIONCLICKED = 1;
struct NMPROPOPTION
{
    NMHDR hdr;
    LONG option;   // BWOPT index
};

class CBrowserPropTabDetailDlg : public CBrowserPropPage<CBrowserPropTabDetailDlg>
{
public:
    enum { IDD = IDD_PROPTAB_DETAIL };

    BEGIN_MSG_MAP(CBrowserPropTabDetailDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(kOptionToggled, OnOptionToggled)
    END_MSG_MAP()

    CBrowserPropTabDetailDlg() : m_fJavaAtOpening(FALSE) {}

    // Whether the option's item is checked; an option without an item counts as unchecked.
    BOOL IsOptionChecked(int option);
    // Writes the options to the window (OK).
    void Apply();
    // Puts the applet option back to its value at opening (Cancel).
    void Restore();
    BOOL JavaAtOpening() const { return m_fJavaAtOpening; }

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOptionToggled(UINT, WPARAM, LPARAM, BOOL&);

private:
    // Posted to itself, so that the tree has toggled the box before its state is read.
    enum { kOptionToggled = WM_APP + 1 };

    HTREEITEM FindItem(int option);
    void PostToggled(HTREEITEM hItem);

    BOOL m_fJavaAtOpening;
};
