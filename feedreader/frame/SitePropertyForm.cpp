/*
 * Copies the selected site's settings into the controls on WM_APP_SITESELECTED_INFO and writes
 * them back only on the apply button, so until then a change lives in the controls alone. The
 * radio buttons also decide which settings are enabled: they are checked first, then
 * EnableControls reads them back. The bars, the wheel and a resize meet in ScrollStep, which keeps
 * the bar's position, the form's own position and the total shift of the content in step. The site
 * and the frame are plain pointers that the form does not own, and handlers that need one return
 * without it.
 */
#include "SitePropertyForm.h"

#include <windowsx.h>
#undef SubclassWindow
#include <commctrl.h>
#include <shlwapi.h>
#include <wchar.h>

#include "FeedSite.h"

namespace {

// The controls that only the site's own settings use.
const int kReloadAndKeepIds[] = { IDC_FORM_UPDATE_AUTO, IDC_FORM_UPDATE_MANUAL, IDC_FORM_UPDATE_NONE, IDC_FORM_KEEP_GROUP,
                                  IDC_FORM_KEEP_ALL, IDC_FORM_KEEP_CONDITIONAL, IDC_FORM_KEEP_COND_GROUP,
                                  IDC_FORM_KEEP_DAYS_SPIN, IDC_FORM_KEEP_DAYS, IDC_FORM_KEEP_DAYS_UNIT, IDC_FORM_KEEP_FOR,
                                  IDC_FORM_KEEP_UNREAD, IDC_FORM_KEEP_READ, IDC_FORM_KEEP_LABELLED };
// The reload and keep-all choices.
const int kIndividualIds[] = { IDC_FORM_UPDATE_AUTO, IDC_FORM_UPDATE_MANUAL, IDC_FORM_UPDATE_NONE, IDC_FORM_KEEP_GROUP,
                               IDC_FORM_KEEP_ALL, IDC_FORM_KEEP_CONDITIONAL };
// The conditions of a conditional keep.
const int kKeepConditionIds[] = { IDC_FORM_KEEP_COND_GROUP, IDC_FORM_KEEP_UNREAD, IDC_FORM_KEEP_READ, IDC_FORM_KEEP_LABELLED,
                                  IDC_FORM_KEEP_DAYS_SPIN, IDC_FORM_KEEP_DAYS, IDC_FORM_KEEP_DAYS_UNIT, IDC_FORM_KEEP_FOR };
// What is usable whenever a site is shown.
const int kSiteIds[] = { IDC_FORM_TITLE_LABEL, IDC_FORM_TITLE_LINK, IDC_FORM_FEED_URL, IDC_FORM_URL_CHECK,
                         IDC_FORM_RELOAD_GROUP, IDC_FORM_USE_COMMON, IDC_FORM_USE_INDIVIDUAL, IDC_FORM_APPLY };
// OnSiteCleared unchecks these one by one, so a radio button added to the form belongs here too,
// or it stays checked with no site shown.
const int kRadioIds[] = { IDC_FORM_USE_COMMON, IDC_FORM_USE_INDIVIDUAL, IDC_FORM_UPDATE_AUTO, IDC_FORM_UPDATE_MANUAL,
                          IDC_FORM_UPDATE_NONE, IDC_FORM_KEEP_ALL, IDC_FORM_KEEP_CONDITIONAL, IDC_FORM_KEEP_UNREAD,
                          IDC_FORM_KEEP_READ, IDC_FORM_KEEP_LABELLED };

// Control and the string that holds its text in the current language.
struct TextOf
{
    int nControl;
    UINT nString;
};
// Every row but the one for IDC_FORM_KEEP_FOR uses the control's number for its string as well, so
// renumbering such a control means moving its string too.
const TextOf kTexts[] = {
    { IDC_FORM_TITLE_LABEL, IDC_FORM_TITLE_LABEL }, { IDC_FORM_FEED_LABEL, IDC_FORM_FEED_LABEL },
    { IDC_FORM_URL_CHECK, IDC_FORM_URL_CHECK }, { IDC_FORM_APPLY, IDC_FORM_APPLY },
    { IDC_FORM_SETTING_GROUP, IDC_FORM_SETTING_GROUP }, { IDC_FORM_USE_COMMON, IDC_FORM_USE_COMMON },
    { IDC_FORM_USE_INDIVIDUAL, IDC_FORM_USE_INDIVIDUAL }, { IDC_FORM_RELOAD_GROUP, IDC_FORM_RELOAD_GROUP },
    { IDC_FORM_UPDATE_AUTO, IDC_FORM_UPDATE_AUTO }, { IDC_FORM_UPDATE_MANUAL, IDC_FORM_UPDATE_MANUAL },
    { IDC_FORM_UPDATE_NONE, IDC_FORM_UPDATE_NONE }, { IDC_FORM_KEEP_GROUP, IDC_FORM_KEEP_GROUP },
    { IDC_FORM_KEEP_ALL, IDC_FORM_KEEP_ALL }, { IDC_FORM_KEEP_CONDITIONAL, IDC_FORM_KEEP_CONDITIONAL },
    { IDC_FORM_KEEP_COND_GROUP, IDC_FORM_KEEP_COND_GROUP }, { IDC_FORM_KEEP_FOR, IDS_FORM_KEEP_FOR },
    { IDC_FORM_KEEP_DAYS_UNIT, IDC_FORM_KEEP_DAYS_UNIT }, { IDC_FORM_KEEP_UNREAD, IDC_FORM_KEEP_UNREAD },
    { IDC_FORM_KEEP_READ, IDC_FORM_KEEP_READ }, { IDC_FORM_KEEP_LABELLED, IDC_FORM_KEEP_LABELLED },
};

// The site's link comes from the feed: only web addresses are opened.
bool IsWebAddress(LPCWSTR pszUrl)
{
    return _wcsnicmp(pszUrl, L"http://", 7) == 0 || _wcsnicmp(pszUrl, L"https://", 8) == 0;
}

} // namespace

CSitePropertyForm::CSitePropertyForm()
    : m_pSite(NULL)
    , m_pFrame(NULL)
    , m_nVPos(0)
    , m_nHPos(0)
    , m_nVTotal(0)
    , m_nHTotal(0)
{
    // With this style a click sends NM_CLICK to the form instead of opening the link, so
    // OnTitleLinkClick can check the address first.
    m_titleLink.SetHyperLinkExtendedStyle(HLINK_NOTIFYBUTTON);
}

LRESULT CSitePropertyForm::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    m_keepDaysSpin.Attach(GetDlgItem(IDC_FORM_KEEP_DAYS_SPIN));
    // The control moves a position outside this range to the nearest end: a site with 365 keep
    // days shows 99, and applying then stores 99.
    m_keepDaysSpin.SetRange32(1, 99);
    // Label and link are set before subclassing, because CHyperLink takes a missing label from the
    // control's text and a missing link from the label.
    m_titleLink.SetLabel(L"");
    m_titleLink.SetHyperLink(L"");
    m_titleLink.SubclassWindow(GetDlgItem(IDC_FORM_TITLE_LINK));

    // Both bars start over the whole form, at its origin.
    RECT rc;
    GetWindowRect(&rc);
    ScreenToClient(&rc);
    // The range is fixed here for the life of the window; later calls change only page and
    // position. A form 300 pixels high gets the range 0 to 300 and a page of 300.
    SCROLLINFO si = { sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, rc.bottom, (UINT)(rc.bottom > 0 ? rc.bottom : 0), 0, 0 };
    SetScrollInfo(SB_VERT, &si, TRUE);
    si.nMax = rc.right;
    si.nPage = (UINT)(rc.right > 0 ? rc.right : 0);
    SetScrollInfo(SB_HORZ, &si, TRUE);

    EnableControls(false);
    // Zero tells the dialog manager not to set the focus, so creating the form does not take it
    // from where the user is working.
    return 0;
}

void CSitePropertyForm::UpdateTexts()
{
    // May be called before the window exists; the language's texts then need another call once it
    // does.
    if (!IsWindow())
        return;
    for (const TextOf& t : kTexts) {
        const HWND hControl = GetDlgItem(t.nControl);
        if (hControl == NULL)
            continue;
        WCHAR szText[256];
        // A language without the string keeps the text there is.
        if (ATL::AtlLoadString(t.nString, szText, 256) > 0)
            ::SetWindowTextW(hControl, szText);
    }
    Redraw();
}

void CSitePropertyForm::EnableIds(const int* pIds, size_t nCount, bool bEnable)
{
    // A number without a control in the dialog is passed over.
    for (size_t i = 0; i < nCount; ++i) {
        const HWND hControl = GetDlgItem(pIds[i]);
        if (hControl != NULL)
            ::EnableWindow(hControl, bEnable);
    }
}

void CSitePropertyForm::EnableControls(bool bEnable)
{
    // The site controls follow bEnable directly. Enabling the settings goes through
    // UpdateReloadControls, which depends on the checked radio buttons; disabling needs no such
    // look and covers the whole list.
    EnableIds(kSiteIds, sizeof kSiteIds / sizeof kSiteIds[0], bEnable);
    if (m_titleLink.m_tip.IsWindow())
        m_titleLink.m_tip.Activate(bEnable);
    if (bEnable)
        UpdateReloadControls();
    else
        EnableIds(kReloadAndKeepIds, sizeof kReloadAndKeepIds / sizeof kReloadAndKeepIds[0], false);
    Redraw();
}

void CSitePropertyForm::UpdateReloadControls()
{
    // With neither button checked, nothing is enabled or disabled here.
    if (IsChecked(IDC_FORM_USE_COMMON)) {
        EnableIds(kReloadAndKeepIds, sizeof kReloadAndKeepIds / sizeof kReloadAndKeepIds[0], false);
    } else if (IsChecked(IDC_FORM_USE_INDIVIDUAL)) {
        EnableIds(kIndividualIds, sizeof kIndividualIds / sizeof kIndividualIds[0], true);
        // Has to follow the line above: the keep conditions are not in kIndividualIds and depend
        // on the keep-all button.
        UpdateKeepControls();
    }
}

void CSitePropertyForm::UpdateKeepControls()
{
    // Only a checked keep-all button disables the conditions; with neither keep button checked
    // they are enabled.
    EnableIds(kKeepConditionIds, sizeof kKeepConditionIds / sizeof kKeepConditionIds[0], !IsChecked(IDC_FORM_KEEP_ALL));
}

LRESULT CSitePropertyForm::OnSiteSelected(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    CFeedSite* pSite = reinterpret_cast<CFeedSite*>(lParam);
    if (pSite == NULL)
        return 0;
    // The pointer is kept, and OnApply writes through it later, so the site has to live until
    // another is selected or WM_APP_SITECLEARED arrives. A null site is ignored above and leaves
    // the previous one selected.
    m_pSite = pSite;
    if (m_pFrame == NULL)
        return 0;

    m_titleLink.SetLabel(pSite->GetTitle(true));
    m_titleLink.SetHyperLink(pSite->GetLink());
    m_titleLink.RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    SetDlgItemText(IDC_FORM_FEED_URL, pSite->GetFeedUrl());

    const bool bCommon = pSite->GetUseCommon();
    // CheckDlgButton does not uncheck the other buttons of a group, so here and below each button
    // gets its state explicitly.
    Check(IDC_FORM_USE_COMMON, bCommon);
    Check(IDC_FORM_USE_INDIVIDUAL, !bCommon);

    // The site's own settings show also when it uses the common ones; they are then disabled.
    const int nLevel = pSite->GetUpdateLevel();
    // A level from 1 to 99 shows as manual. OnApply writes only 100, 50 or 0, so a site at level
    // 30 becomes 50 when applied, even if the user changed nothing.
    const int nReload = nLevel >= 100 ? IDC_FORM_UPDATE_AUTO : nLevel < 1 ? IDC_FORM_UPDATE_NONE : IDC_FORM_UPDATE_MANUAL;
    Check(IDC_FORM_UPDATE_AUTO, nReload == IDC_FORM_UPDATE_AUTO);
    Check(IDC_FORM_UPDATE_MANUAL, nReload == IDC_FORM_UPDATE_MANUAL);
    Check(IDC_FORM_UPDATE_NONE, nReload == IDC_FORM_UPDATE_NONE);

    const bool bAllKeep = pSite->GetAllKeep();
    Check(IDC_FORM_KEEP_ALL, bAllKeep);
    Check(IDC_FORM_KEEP_CONDITIONAL, !bAllKeep);
    m_keepDaysSpin.SetPos32(pSite->GetKeepDays());

    const int nState = pSite->GetKeepState();
    // A state other than 1 or 2 shows as unread, which OnApply stores as 0.
    const int nKeep = nState == 1 ? IDC_FORM_KEEP_READ : nState == 2 ? IDC_FORM_KEEP_LABELLED : IDC_FORM_KEEP_UNREAD;
    Check(IDC_FORM_KEEP_UNREAD, nKeep == IDC_FORM_KEEP_UNREAD);
    Check(IDC_FORM_KEEP_READ, nKeep == IDC_FORM_KEEP_READ);
    Check(IDC_FORM_KEEP_LABELLED, nKeep == IDC_FORM_KEEP_LABELLED);

    // Comes last because it reads the radio buttons checked above to decide what to enable.
    EnableControls(true);
    return 0;
}

LRESULT CSitePropertyForm::OnSiteCleared(UINT, WPARAM, LPARAM, BOOL&)
{
    // Without a site the form is already empty, so a repeated message does no redrawing.
    if (m_pSite == NULL)
        return 0;
    m_pSite = NULL;
    m_titleLink.SetLabel(L"");
    m_titleLink.SetHyperLink(L"");
    SetDlgItemText(IDC_FORM_FEED_URL, L"");
    for (int nId : kRadioIds)
        Check(nId, false);
    // The upper end of the spin's range, not a setting of any site.
    m_keepDaysSpin.SetPos32(99);
    EnableControls(false);
    return 0;
}

LRESULT CSitePropertyForm::OnApply(WORD, WORD, HWND, BOOL&)
{
    // Nothing is stored while the frame is updating; the controls keep the user's changes, so the
    // button can be clicked again afterwards.
    if (m_pFrame == NULL || m_pFrame->IsUpdating() || m_pSite == NULL)
        return 0;
    CString strUrl;
    GetDlgItemText(IDC_FORM_FEED_URL, strUrl);
    // Text that is no URL leaves the site's feed address as it was; the other settings are stored
    // all the same.
    if (::PathIsURLW(strUrl))
        m_pSite->SetFeedUrl(strUrl);
    m_pSite->SetUseCommon(IsChecked(IDC_FORM_USE_COMMON));
    m_pSite->SetUpdateLevel(IsChecked(IDC_FORM_UPDATE_AUTO) ? 100 : IsChecked(IDC_FORM_UPDATE_MANUAL) ? 50 : 0);
    m_pSite->SetAllKeep(IsChecked(IDC_FORM_KEEP_ALL));
    // A number typed outside the spin's range leaves the spin at its last position.
    m_pSite->SetKeepDays((int)(short)LOWORD(m_keepDaysSpin.SendMessage(UDM_GETPOS, 0, 0)));
    m_pSite->SetKeepState(IsChecked(IDC_FORM_KEEP_LABELLED) ? 2 : IsChecked(IDC_FORM_KEEP_READ) ? 1 : 0);

    const HWND hTree = m_pFrame->GetFeedTreeWindow();
    // Posted, not sent, so this handler does not wait for the tree. Posted messages keep their
    // order, so the save is taken up before the redraw.
    if (hTree != NULL && ::IsWindow(hTree)) {
        ::PostMessageW(hTree, WM_APP_SAVETREE, 0, 0);
        ::PostMessageW(hTree, WM_APP_REDRAWSITE, 0, 0);
    }
    return 0;
}

LRESULT CSitePropertyForm::OnUrlCheck(WORD, WORD, HWND, BOOL&)
{
    CString strUrl;
    GetDlgItemText(IDC_FORM_FEED_URL, strUrl);
    // Uses the text as it stands in the field, so an address can be tried before it is applied.
    if (!strUrl.IsEmpty() && m_pFrame != NULL && ::PathIsURLW(strUrl))
        m_pFrame->OpenUrl(strUrl);
    return 0;
}

LRESULT CSitePropertyForm::OnTitleLinkClick(int, LPNMHDR, BOOL&)
{
    WCHAR szUrl[LinkBufferLength];
    // A link that is missing or too long for the buffer becomes an empty string, which PathIsURLW
    // refuses.
    if (!m_titleLink.GetHyperLink(szUrl, LinkBufferLength))
        szUrl[0] = 0;
    if (m_pFrame != NULL && ::PathIsURLW(szUrl) && IsWebAddress(szUrl))
        m_pFrame->OpenUrl(szUrl);
    return 0;
}

LRESULT CSitePropertyForm::OnKeepAllClicked(WORD, WORD, HWND, BOOL&)
{
    // Runs for both keep buttons and reads the keep-all button's state, so the check must have
    // changed before BN_CLICKED arrives.
    UpdateKeepControls();
    return 0;
}

LRESULT CSitePropertyForm::OnUseCommonClicked(WORD, WORD, HWND, BOOL&)
{
    // Runs for both the common and the individual button, which UpdateReloadControls tells apart
    // by their checks.
    UpdateReloadControls();
    return 0;
}

// ---- scrolling ----

void CSitePropertyForm::ScrollContent(int dx, int dy)
{
    // The totals are the content's shift from its first place, negative once scrolled down or
    // right. ScrollWindow without a rectangle moves the child controls too.
    m_nHTotal += dx;
    m_nVTotal += dy;
    ::ScrollWindow(m_hWnd, dx, dy, NULL, NULL);
}

int CSitePropertyForm::StepOf(int nBar, int nCode, int nThumb, const SCROLLINFO& si) const
{
    // The horizontal codes have the same values as the vertical ones (SB_LINELEFT is SB_LINEUP),
    // so one switch serves both bars.
    switch (nCode) {
    case SB_LINEUP:
        return -LineStep;
    case SB_LINEDOWN:
        return LineStep;
    case SB_PAGEUP:
        return -(int)si.nPage;
    case SB_PAGEDOWN:
        return (int)si.nPage;
    case SB_THUMBTRACK:
        // The thumb's place is absolute, so the step is the difference: thumb at 120 and position
        // 100 give 20.
        return nThumb - si.nPos;
    case SB_THUMBPOSITION:
        // On release the vertical bar adds nothing, since SB_THUMBTRACK has already moved the
        // content along.
        return nBar == SB_HORZ ? nThumb - si.nPos : 0;
    case SB_TOP:
        // The total is the negative of the distance scrolled, so it is itself the step back: after
        // 40 pixels down it is -40.
        return nBar == SB_VERT ? m_nVTotal : m_nHTotal;
    case SB_BOTTOM:
        // Ignores the current position and relies on ScrollStep to cut it. With nMax 500, page 200
        // and position 100 the step 300 becomes 201, ending at 301.
        return si.nMax - (int)si.nPage;
    default:
        return 0;
    }
}

bool CSitePropertyForm::ScrollStep(int nBar, SCROLLINFO& si, int nPos, int d)
{
    if (d < -nPos)
        d = -nPos;
    if (d > si.nMax - nPos)
        d = si.nMax - nPos;
    if (d == 0)
        return false;
    // The last position that still fills the page: nMax 500 and page 200 give 500 - 199 = 301.
    const int nLast = si.nPage == 0 || si.nPage == 1 ? si.nMax : si.nMax - ((int)si.nPage - 1);
    if (nPos + d > nLast)
        d = nLast - nPos;
    const int nNew = nPos + d;
    // A page larger than the range makes nLast negative: nMax 300 and page 400 give -99. Nothing
    // moves then, and OnSize brings the form back to its origin itself.
    if (nNew < si.nMin || nNew > nLast)
        return false;
    // Only the position is written, so the bar keeps its range and page. The caller's si is
    // changed too.
    si.fMask = SIF_POS;
    si.nPos = nNew;
    (nBar == SB_VERT ? m_nVPos : m_nHPos) = nNew;
    SetScrollInfo(nBar, &si, TRUE);
    // The content moves against the bar: 10 further down the range shifts the controls 10 up.
    if (nBar == SB_VERT)
        ScrollContent(0, -d);
    else
        ScrollContent(-d, 0);
    return true;
}

LRESULT CSitePropertyForm::OnScroll(int nBar, WPARAM wParam)
{
    SCROLLINFO si = { sizeof si, SIF_ALL };
    GetScrollInfo(nBar, &si);
    const int d = StepOf(nBar, LOWORD(wParam), (short)HIWORD(wParam), si);
    ScrollStep(nBar, si, si.nPos, d);
    // Paints the uncovered strip at once, so the form keeps up while the thumb is dragged.
    UpdateWindow();
    return 0;
}

LRESULT CSitePropertyForm::OnVScroll(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    return OnScroll(SB_VERT, wParam);
}

LRESULT CSitePropertyForm::OnHScroll(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    return OnScroll(SB_HORZ, wParam);
}

LRESULT CSitePropertyForm::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const int sizes[2] = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    const int bars[2] = { SB_HORZ, SB_VERT };
    for (int i = 0; i < 2; ++i) {
        const int nBar = bars[i];
        const int nSize = sizes[i];
        SCROLLINFO si = { sizeof si, SIF_ALL };
        GetScrollInfo(nBar, &si);
        const int nOldPage = (int)si.nPage;
        si.fMask = SIF_PAGE;
        si.nPage = (UINT)(nSize > 0 ? nSize : 0);
        SetScrollInfo(nBar, &si, TRUE);
        // A scrolled form scrolls back as the pane grows.
        const int nOwnPos = nBar == SB_VERT ? m_nVPos : m_nHPos;
        // Starts from the form's own position, because setting a larger page can already have
        // moved the bar's. With nMax 500 and the page growing from 200 to 230, position 301 steps
        // by -30 to 271, the new last position.
        if (nOwnPos > 0 && nSize > nOldPage)
            ScrollStep(nBar, si, nOwnPos, nOldPage - nSize);
        // The whole form fits: its content goes back to the origin, and with it the bar and the
        // form's own position, which the step above leaves where they were when the page has
        // outgrown the range.
        if (nSize >= si.nMax - si.nMin) {
            // Moving by the negated total leaves the total at zero: -80 moves the content 80 down,
            // and -80 + 80 is 0.
            if (nBar == SB_VERT)
                ScrollContent(0, -m_nVTotal);
            else
                ScrollContent(-m_nHTotal, 0);
            (nBar == SB_VERT ? m_nVPos : m_nHPos) = 0;
            si.fMask = SIF_POS;
            si.nPos = 0;
            SetScrollInfo(nBar, &si, TRUE);
        }
    }
    return 0;
}

LRESULT CSitePropertyForm::OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    const POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    RECT rc;
    GetWindowRect(&rc);
    // The wheel message goes to the window with the focus, wherever the pointer is. Its
    // coordinates are screen ones, like those of GetWindowRect.
    if (::PtInRect(&rc, pt)) {
        SCROLLINFO si = { sizeof si, SIF_ALL };
        GetScrollInfo(SB_VERT, &si);
        // The delta is used as pixels: one notch up, 120, is a step of -120, cut at the top of the
        // range.
        if (ScrollStep(SB_VERT, si, si.nPos, -GET_WHEEL_DELTA_WPARAM(wParam)))
            UpdateWindow();
        return 0;
    }
    // With the pointer outside the form, the message is passed to the frame unchanged.
    const HWND hFrame = m_pFrame != NULL ? m_pFrame->GetFrameHwnd() : NULL;
    if (hFrame != NULL && ::IsWindow(hFrame))
        ::PostMessageW(hFrame, uMsg, wParam, lParam);
    return 0;
}
