// The property dialog's History page: whether the window keeps a clip history, how many items,
// and deleting it.
#pragma once

#include "BrowserPropPage.h"
#include "resource.h"

class CBrowserPropTabHistoryDlg : public CBrowserPropPage<CBrowserPropTabHistoryDlg>
{
public:
    enum { IDD = IDD_PROPTAB_HISTORY };
    // A count, of the same type as the one kept, so that either can stand for the other.
    static constexpr ULONG kMaxItems = 10;

    BEGIN_MSG_MAP(CBrowserPropTabHistoryDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_HANDLER(IDC_PROP_HISTORYON, BN_CLICKED, OnHistoryOn)
        COMMAND_HANDLER(IDC_PROP_HISTORYNUM, EN_CHANGE, OnCountChange)
        COMMAND_HANDLER(IDC_PROP_HISTORYDELETE, BN_CLICKED, OnDelete)
    END_MSG_MAP()

    CBrowserPropTabHistoryDlg() : m_maxNum(0) {}

    void SetOpening(ULONG maxNum) { m_maxNum = maxNum; }
    // The count to store: the number in the box while history is on, else 0.
    ULONG GetHistoryMaxNum();

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnHistoryOn(WORD, WORD, HWND, BOOL&);
    LRESULT OnCountChange(WORD, WORD, HWND, BOOL&);
    LRESULT OnDelete(WORD, WORD, HWND, BOOL&);

private:
    void EnableControls();

    ULONG m_maxNum;
};
