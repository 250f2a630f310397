// The modal "Browser property" dialog of one floating window: name, address, reload interval and
// five pages. Zoom, width, both opacities and the applet option act on the window while the
// controls move; OK writes everything, Cancel takes back what acted at once.
#pragma once

#include <atlbase.h>
#include <atlwin.h>

#include "BrowserPropTabAlphaDlg.h"
#include "BrowserPropTabDetailDlg.h"
#include "BrowserPropTabHistoryDlg.h"
#include "BrowserPropTabHtmlDlg.h"
#include "BrowserPropTabViewDlg.h"
#include "resource.h"

class CBrowserPropDlg : public CDialogImpl<CBrowserPropDlg>
{
public:
    enum { IDD = IDD_BROWSERPROP };
    enum { kMaxReloadMinutes = 1440 };

    BEGIN_MSG_MAP(CBrowserPropDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        COMMAND_ID_HANDLER(IDOK, Apply)
        COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
        COMMAND_HANDLER(IDC_PROP_RELOAD, EN_UPDATE, OnReloadUpdate)
        COMMAND_HANDLER(IDC_PROP_RELOAD, EN_CHANGE, OnReloadChange)
        COMMAND_ID_HANDLER(ID_PROPPAGE_VIEW, OnViewPage)
        COMMAND_ID_HANDLER(ID_PROPPAGE_ALPHA, OnAlphaPage)
        NOTIFY_HANDLER(IDC_PROP_TAB, TCN_SELCHANGE, OnTabChange)
        NOTIFY_HANDLER(ID_PROPPAGE_DETAIL, PROPN_OPTIONCLICKED, OnOptionClicked)
    END_MSG_MAP()

    CBrowserPropDlg();

    // The window the dialog shows, given to every page; before the dialog is shown.
    BOOL SetBrowser(IBrowserWnd* pWindow);
    // The plugin's settings the window reads; before the dialog is shown.
    void SetShared(const std::shared_ptr<CPivletShared>& spShared) { m_alpha.SetShared(spShared); }

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT Apply(WORD, WORD, HWND, BOOL&);
    LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
    LRESULT OnReloadUpdate(WORD, WORD, HWND, BOOL&);
    LRESULT OnReloadChange(WORD, WORD, HWND, BOOL&);
    LRESULT OnViewPage(WORD, WORD, HWND, BOOL&);
    LRESULT OnAlphaPage(WORD, WORD, HWND, BOOL&);
    LRESULT OnTabChange(int, LPNMHDR, BOOL&);
    LRESULT OnOptionClicked(int, LPNMHDR, BOOL&);

    // The pages, for the window that opens the dialog and for tests.
    CBrowserPropTabViewDlg& ViewPage() { return m_view; }
    CBrowserPropTabAlphaDlg& AlphaPage() { return m_alpha; }
    CBrowserPropTabHistoryDlg& HistoryPage() { return m_history; }
    CBrowserPropTabDetailDlg& DetailPage() { return m_detail; }
    CBrowserPropTabHtmlDlg& HtmlPage() { return m_html; }

private:
    // True, after a box that says why, when OK cannot write these texts: no address and no page
    // text, or texts that would make the plugin's list larger than its reader takes.
    bool RefusesTexts(const CString& strName, const CString& strURL, const CString& strHTML);
    // The plugin's list, as its stop writes it, measured with the window's changed texts.
    bool ListWouldBeTooLarge(const CString& strName, const CString& strURL, const CString& strHTML);
    int TrackPos(HWND hwndPage, int id);
    void ShowPage(HWND hwndPage);
    // The applet option followed at once, and what it means for the opacity.
    void OnJavaToggled();

    IBrowserWnd* m_pWindow;
    CBrowserPropTabViewDlg m_view;
    CBrowserPropTabAlphaDlg m_alpha;
    CBrowserPropTabHistoryDlg m_history;
    CBrowserPropTabDetailDlg m_detail;
    CBrowserPropTabHtmlDlg m_html;
    BOOL m_fInitDone;
    // The minutes box was edited: only then does OK write the reload interval, so that an
    // interval of seconds that are not whole minutes survives an OK.
    BOOL m_fReloadEdited;
};
