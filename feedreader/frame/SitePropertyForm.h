// The lower part of the left pane: the selected site's title as a link to its top page, its feed
// address and its own reloading and keeping settings, which the user changes and applies here. A
// modeless child dialog with scroll bars of its own, so that it stays usable in a small pane. It
// refuses silently: no message boxes.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atlctrls.h>
#include <atlctrlx.h>
#include <atlstr.h>

#include "FeedReaderMessages.h"
#include "FeedTreeFrame.h"
#include "resource.h"

class CFeedSite;

class CSitePropertyForm : public CDialogImpl<CSitePropertyForm>
{
public:
    enum { IDD = IDD_SITE_PROPERTY_FORM };
    // Pixels per arrow click of either bar.
    enum { LineStep = 10 };
    // The longest link a click on the title still opens, with its terminator.
    enum { LinkBufferLength = 4168 };

    CSitePropertyForm();

    BEGIN_MSG_MAP(CSitePropertyForm)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_VSCROLL, OnVScroll)
        MESSAGE_HANDLER(WM_HSCROLL, OnHScroll)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        COMMAND_HANDLER(IDC_FORM_URL_CHECK, BN_CLICKED, OnUrlCheck)
        COMMAND_HANDLER(IDC_FORM_APPLY, BN_CLICKED, OnApply)
        COMMAND_HANDLER(IDC_FORM_KEEP_ALL, BN_CLICKED, OnKeepAllClicked)
        COMMAND_HANDLER(IDC_FORM_KEEP_CONDITIONAL, BN_CLICKED, OnKeepAllClicked)
        COMMAND_HANDLER(IDC_FORM_USE_COMMON, BN_CLICKED, OnUseCommonClicked)
        COMMAND_HANDLER(IDC_FORM_USE_INDIVIDUAL, BN_CLICKED, OnUseCommonClicked)
        NOTIFY_HANDLER(IDC_FORM_TITLE_LINK, NM_CLICK, OnTitleLinkClick)
        MESSAGE_HANDLER(WM_APP_SITESELECTED_INFO, OnSiteSelected)
        MESSAGE_HANDLER(WM_APP_SITECLEARED, OnSiteCleared)
    END_MSG_MAP()

    // Set once, before the window is made; nothing that needs the frame runs without it.
    void SetFrame(CFeedTreeFrame* pFrame) { m_pFrame = pFrame; }
    // The controls' texts from the current language's string table.
    void UpdateTexts();

    void EnableControls(bool bEnable);
    void UpdateReloadControls();
    void UpdateKeepControls();
    // Adds the amounts to the totals, then moves the content by them.
    void ScrollContent(int dx, int dy);

    CFeedSite* GetSite() const { return m_pSite; }
    WTL::CHyperLink& GetTitleLink() { return m_titleLink; }
    int GetVScrollPos() const { return m_nVPos; }
    int GetHScrollPos() const { return m_nHPos; }
    int GetVOffsetTotal() const { return m_nVTotal; }
    int GetHOffsetTotal() const { return m_nHTotal; }

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnVScroll(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnHScroll(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnUrlCheck(WORD, WORD, HWND, BOOL&);
    LRESULT OnApply(WORD, WORD, HWND, BOOL&);
    LRESULT OnKeepAllClicked(WORD, WORD, HWND, BOOL&);
    LRESULT OnUseCommonClicked(WORD, WORD, HWND, BOOL&);
    LRESULT OnTitleLinkClick(int, LPNMHDR, BOOL&);
    LRESULT OnSiteSelected(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSiteCleared(UINT, WPARAM, LPARAM, BOOL&);

private:
    // One bar's request (SB_LINEUP ...) as a step in pixels.
    int StepOf(int nBar, int nCode, int nThumb, const SCROLLINFO& si) const;
    // The step shared by the bars, the size handler and the wheel: d from position nPos, kept
    // inside the bar's range; true when the content moved.
    bool ScrollStep(int nBar, SCROLLINFO& si, int nPos, int d);
    LRESULT OnScroll(int nBar, WPARAM wParam);

    bool IsChecked(int nId) const { return IsDlgButtonChecked(nId) == BST_CHECKED; }
    void Check(int nId, bool bCheck) { CheckDlgButton(nId, bCheck ? BST_CHECKED : BST_UNCHECKED); }
    void EnableIds(const int* pIds, size_t nCount, bool bEnable);
    void Redraw() { RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN); }

    CFeedSite* m_pSite;
    CFeedTreeFrame* m_pFrame;
    WTL::CHyperLink m_titleLink;
    WTL::CUpDownCtrl m_keepDaysSpin;
    int m_nVPos;
    int m_nHPos;
    int m_nVTotal;
    int m_nHTotal;
};
