/*
 * Edits one floating window, showing some changes on it while the dialog is still open.
 * OnInitDialog reads the window's values, gives them to the pages as opening values and fills the
 * controls. Moves of the track bars go straight to the window as a preview, while the texts and
 * the reload time wait for Apply, which first checks that the list can keep them. OnCancel puts
 * the opening values back over the previews. SetBrowser has to run before the dialog opens,
 * because both the dialog and its pages take their window from it.
 */
#include "BrowserPropDlg.h"

#include <atlstr.h>
#include <commctrl.h>
#include <exdisp.h>

#include "BrowserListFile.h"
#include "BrowserListItem.h"
#include "DocumentGeometry.h"
#include "PropertyDialogCount.h"

namespace {

// The dialog's strings from the language library in force, else from the module itself.
CString LoadDialogText(UINT id)
{
    CString str;
    if (!str.LoadString(_AtlBaseModule.GetResourceInstance(), id))
        str.LoadString(_AtlBaseModule.GetModuleInstance(), id);
    return str;
}

} // namespace

CBrowserPropDlg::CBrowserPropDlg() : m_pWindow(NULL), m_fInitDone(FALSE), m_fReloadEdited(FALSE)
{
}

BOOL CBrowserPropDlg::SetBrowser(IBrowserWnd* pWindow)
{
    m_pWindow = pWindow;
    m_view.SetBrowser(pWindow);
    m_alpha.SetBrowser(pWindow);
    m_history.SetBrowser(pWindow);
    m_detail.SetBrowser(pWindow);
    m_html.SetBrowser(pWindow);
    return TRUE;
}

LRESULT CBrowserPropDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    // Paired with the decrement in OnDestroy, so the count covers the dialog from its creation to
    // its end whichever way it is closed.
    IncrementPropertyDialogCount();
    m_fInitDone = FALSE;
    m_fReloadEdited = FALSE;
    // These values stand when there is no window, and the numbers are set again below when a
    // getter fails.
    short zoom = 100;
    ULONG width = 0, maxNum = 0, reload = 0;
    BYTE alpha = 255, alphaActive = 254;
    CComBSTR name, url;
    bool fName = false, fUrl = false, fReload = false;
    if (m_pWindow != NULL) {
        if (FAILED(m_pWindow->get_Zoom(&zoom)))
            zoom = 100;
        if (FAILED(m_pWindow->get_InternalWidth(&width)))
            width = 0;
        if (FAILED(m_pWindow->get_LayeredWindowAlpha(&alpha)))
            alpha = 255;
        if (FAILED(m_pWindow->get_LayeredWindowAlphaActive(&alphaActive)))
            alphaActive = 254;
        if (FAILED(m_pWindow->get_HistoryMaxNum(&maxNum)))
            maxNum = 0;
        m_pWindow->get_Name(&name);
        m_pWindow->get_URL(&url);
        if (FAILED(m_pWindow->get_ReloadElapseSec(&reload)))
            reload = 0;
        // Cleared before each query so that one property's answer cannot carry over to the next. A
        // failed query leaves its field disabled.
        VARIANT_BOOL on = VARIANT_FALSE;
        fName = SUCCEEDED(m_pWindow->get_Property(BWPROPF_NAME, &on)) && on != VARIANT_FALSE;
        on = VARIANT_FALSE;
        fUrl = SUCCEEDED(m_pWindow->get_Property(BWPROPF_URL, &on)) && on != VARIANT_FALSE;
        on = VARIANT_FALSE;
        fReload = SUCCEEDED(m_pWindow->get_Property(BWPROPF_REFRESHSEC, &on)) && on != VARIANT_FALSE;
    }
    // Opening values and notify targets are set before Create, because a dialog handles
    // WM_INITDIALOG inside its creation and anything set later would come too late for it.
    m_view.SetOpening(zoom, width);
    m_alpha.SetOpening(alpha, alphaActive);
    m_history.SetOpening(maxNum);

    m_view.SetNotifyWindow(m_hWnd, ID_PROPPAGE_VIEW);
    m_alpha.SetNotifyWindow(m_hWnd, ID_PROPPAGE_ALPHA);
    m_history.SetNotifyWindow(m_hWnd, ID_PROPPAGE_HISTORY);
    m_detail.SetNotifyWindow(m_hWnd, ID_PROPPAGE_DETAIL);
    m_html.SetNotifyWindow(m_hWnd, 0);
    m_view.Create(m_hWnd);
    m_alpha.Create(m_hWnd);
    m_history.Create(m_hWnd);
    m_detail.Create(m_hWnd);
    m_html.Create(m_hWnd);
    const struct { HWND page; UINT id; } pages[] = {
        { m_view, ID_PROPPAGE_VIEW }, { m_alpha, ID_PROPPAGE_ALPHA }, { m_history, ID_PROPPAGE_HISTORY },
        { m_detail, ID_PROPPAGE_DETAIL },
    };
    // Each of these pages gets as its child id the same value it was given for its notifications.
    // The HTML page was given 0 and is not in the table.
    for (const auto& p : pages)
        ::SetWindowLongPtrW(p.page, GWLP_ID, p.id);

    // Inserted at the front one by one, so that they read View ... HTML Source from the left.
    const HWND hwndTab = GetDlgItem(IDC_PROP_TAB);
    const struct { UINT text; HWND page; } tabs[] = {
        { IDS_PROPTAB_FIRST + 4, m_html }, { IDS_PROPTAB_FIRST + 3, m_detail }, { IDS_PROPTAB_FIRST + 2, m_history },
        { IDS_PROPTAB_FIRST + 1, m_alpha }, { IDS_PROPTAB_FIRST + 0, m_view },
    };
    for (const auto& t : tabs) {
        CString text;
        text.LoadString(t.text);
        TCITEMW item;
        ZeroMemory(&item, sizeof(item));
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = const_cast<LPWSTR>(text.GetString());
        // The tab carries the handle of its page, so OnTabChange needs no table from tab index to
        // page and the order of the tabs can change freely.
        item.lParam = (LPARAM)t.page;
        ::SendMessageW(hwndTab, TCM_INSERTITEMW, 0, (LPARAM)&item);
    }
    // The tab control's window rectangle is brought from screen to dialog coordinates, since the
    // pages are children of the dialog, and then cut down to the area below the tabs.
    RECT rcPage;
    ::GetWindowRect(hwndTab, &rcPage);
    ::MapWindowPoints(NULL, m_hWnd, (POINT*)&rcPage, 2);
    ::SendMessageW(hwndTab, TCM_ADJUSTRECT, FALSE, (LPARAM)&rcPage);
    // All five pages share that area and ShowPage picks the visible one. The tab control then goes
    // to the bottom of the order so that it does not cover them.
    for (HWND page : { (HWND)m_view, (HWND)m_alpha, (HWND)m_history, (HWND)m_detail, (HWND)m_html })
        ::SetWindowPos(page, NULL, rcPage.left, rcPage.top, rcPage.right - rcPage.left, rcPage.bottom - rcPage.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(hwndTab, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::SendMessageW(hwndTab, TCM_SETCURSEL, 0, 0);
    ShowPage(m_view);

    ::SendDlgItemMessageW(m_hWnd, IDC_PROP_RELOADSPIN, UDM_SETRANGE32, 0, kMaxReloadMinutes);
    SetDlgItemText(IDC_PROP_NAME, name.m_str != NULL ? name.m_str : L"");
    SetDlgItemText(IDC_PROP_URL, url.m_str != NULL ? url.m_str : L"");
    // Whole minutes only: 90 seconds show as 1. The cast makes the division signed, so a stored
    // 0xFFFFFFC4 shows as -1 and not as 71582787.
    SetDlgItemInt(IDC_PROP_RELOAD, (UINT)((LONG)reload / 60), TRUE);
    ::EnableWindow(GetDlgItem(IDC_PROP_NAME), fName);
    ::EnableWindow(GetDlgItem(IDC_PROP_URL), fUrl);
    ::EnableWindow(GetDlgItem(IDC_PROP_RELOAD), fReload);
    // Filling the reload field above also raises its change notification. Setting the flag only
    // now keeps that from counting as an edit by the user.
    m_fInitDone = TRUE;
    return TRUE;
}

LRESULT CBrowserPropDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    DecrementPropertyDialogCount();
    bHandled = FALSE;
    return 0;
}

void CBrowserPropDlg::ShowPage(HWND hwndPage)
{
    // One pass shows the chosen page and hides the other four, so no record of the previous page
    // is needed.
    for (HWND page : { (HWND)m_view, (HWND)m_alpha, (HWND)m_history, (HWND)m_detail, (HWND)m_html })
        ::SetWindowPos(page, NULL, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                           (page == hwndPage ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

LRESULT CBrowserPropDlg::OnTabChange(int, LPNMHDR pnm, BOOL&)
{
    const int sel = (int)::SendMessageW(pnm->hwndFrom, TCM_GETCURSEL, 0, 0);
    TCITEMW item;
    ZeroMemory(&item, sizeof(item));
    item.mask = TCIF_PARAM;
    // With no tab selected, sel is -1 and the current page stays.
    if (sel >= 0 && ::SendMessageW(pnm->hwndFrom, TCM_GETITEMW, sel, (LPARAM)&item))
        ShowPage((HWND)item.lParam);
    return 0;
}

LRESULT CBrowserPropDlg::OnReloadUpdate(WORD, WORD, HWND, BOOL&)
{
    BOOL fOk = FALSE;
    const int minutes = (int)GetDlgItemInt(IDC_PROP_RELOAD, &fOk, TRUE);
    // A number above the limit is replaced while it is typed. If this write calls the handler
    // again, the value is no longer above the limit, so it ends there. Text that is no number,
    // such as an empty field, is left alone so that the user can go on typing.
    if (fOk && minutes > kMaxReloadMinutes)
        SetDlgItemInt(IDC_PROP_RELOAD, kMaxReloadMinutes, TRUE);
    return 0;
}

LRESULT CBrowserPropDlg::OnReloadChange(WORD, WORD, HWND, BOOL&)
{
    if (m_fInitDone)
        m_fReloadEdited = TRUE;
    return 0;
}

int CBrowserPropDlg::TrackPos(HWND hwndPage, int id)
{
    return (int)::SendDlgItemMessageW(hwndPage, id, TBM_GETPOS, 0, 0);
}

LRESULT CBrowserPropDlg::OnViewPage(WORD code, WORD, HWND, BOOL&)
{
    // Without the page's window, TrackPos would get 0 from the message and that 0 would be set as
    // the zoom or the width.
    if (m_pWindow == NULL || m_view.m_hWnd == NULL)
        return 0;
    if (code == CBrowserPropTabViewDlg::kZoomMoved)
        m_pWindow->put_Zoom((short)TrackPos(m_view, IDC_PROP_ZOOM));
    else if (code == CBrowserPropTabViewDlg::kWidthMoved)
        m_pWindow->put_InternalWidth((ULONG)TrackPos(m_view, IDC_PROP_WIDTH));
    return 0;
}

LRESULT CBrowserPropDlg::OnAlphaPage(WORD code, WORD, HWND, BOOL&)
{
    if (m_pWindow == NULL || m_alpha.m_hWnd == NULL)
        return 0;
    if (code == CBrowserPropTabAlphaDlg::kAlphaMoved) {
        // Only the shown opacity changes here; put_LayeredWindowAlpha waits for Apply. The active
        // opacity below is stored at once and then previewed.
        m_pWindow->SetLayeredWindowAlpha((BYTE)TrackPos(m_alpha, IDC_PROP_ALPHA), VARIANT_FALSE, VARIANT_TRUE,
                                         VARIANT_FALSE, BWFADE_SYSTEM);
    } else if (code == CBrowserPropTabAlphaDlg::kAlphaActiveMoved) {
        const BYTE active = (BYTE)TrackPos(m_alpha, IDC_PROP_ALPHAACTIVE);
        m_pWindow->put_LayeredWindowAlphaActive(active);
        // A preview of how the window looks under the pointer.
        m_pWindow->SetLayeredWindowAlpha(active, VARIANT_TRUE, VARIANT_TRUE, VARIANT_FALSE, BWFADE_SYSTEM);
    }
    return 0;
}

LRESULT CBrowserPropDlg::OnOptionClicked(int, LPNMHDR pnm, BOOL&)
{
    const NMPROPOPTION* pOption = reinterpret_cast<const NMPROPOPTION*>(pnm);
    // Other options need nothing from this dialog at the click. This one also decides whether the
    // opacity track bar on another page may be used.
    if (pOption->option == BWOPT_JAVAAPPLET)
        OnJavaToggled();
    return 0;
}

void CBrowserPropDlg::OnJavaToggled()
{
    if (m_pWindow == NULL)
        return;
    const BOOL fJava = m_detail.IsOptionChecked(BWOPT_JAVAAPPLET);
    // Set at the click, not at OK.
    m_pWindow->put_Option(BWOPT_JAVAAPPLET, fJava ? VARIANT_TRUE : VARIANT_FALSE);
    const HWND hwndAlpha = m_alpha.m_hWnd != NULL ? m_alpha.GetDlgItem(IDC_PROP_ALPHA) : NULL;
    if (hwndAlpha == NULL)
        return;
    // A page with an applet cannot be shown translucent while applets run.
    GUID iid = IID_IWebBrowser2;
    CComPtr<IUnknown> spControl;
    CComPtr<IWebBrowser2> spBrowser;
    if (SUCCEEDED(m_pWindow->BrowserQueryControl(&iid, &spControl)) && spControl)
        spControl->QueryInterface(IID_IWebBrowser2, (void**)&spBrowser);
    // Three cases: with no browser control the track bar is enabled, with an applet in the page it
    // is enabled only while Java is off, and with a page without applets it stays as it was.
    if (!spBrowser)
        ::EnableWindow(hwndAlpha, TRUE);
    else if (HasAppletElement(spBrowser))
        ::EnableWindow(hwndAlpha, !fJava);
    if (!::IsWindowEnabled(hwndAlpha)) {
        // A disabled track bar means a fully opaque window. The track bar itself is moved to 255
        // as well, because Apply reads its position and would otherwise store the old translucent
        // value.
        m_pWindow->SetLayeredWindowAlpha(255, VARIANT_TRUE, VARIANT_TRUE, VARIANT_FALSE, BWFADE_SYSTEM);
        ::SendMessageW(hwndAlpha, TBM_SETPOS, TRUE, 255);
    }
}

bool CBrowserPropDlg::ListWouldBeTooLarge(const CString& strName, const CString& strURL, const CString& strHTML)
{
    // Measured only when a text changed: the list as it is was measured when it was made.
    CComBSTR name, url, html;
    m_pWindow->get_Name(&name);
    m_pWindow->get_URL(&url);
    m_pWindow->get_HTMLSource(&html);
    // A null string from the window counts as empty, so an empty field is not taken for a change.
    auto same = [](const CComBSTR& now, const CString& str) { return str == (now.m_str != NULL ? now.m_str : L""); };
    if (same(name, strName) && same(url, strURL) && same(html, strHTML))
        return false;
    // Only this module's windows are in a list the plugin writes.
    CComQIPtr<IBrowserListItem, &IID_IBrowserListItem> spItem(m_pWindow);
    // Only a definite E_LIST_TOO_LARGE refuses the texts. S_FALSE for a window in no list, or a
    // failure to measure, lets them through.
    return spItem && spItem->CheckListWithTexts(strName, strURL, strHTML) == E_LIST_TOO_LARGE;
}

bool CBrowserPropDlg::RefusesTexts(const CString& strName, const CString& strURL, const CString& strHTML)
{
    CString strText;
    // This test comes first, so the list is measured only for texts it would keep at all.
    if (!ListKeepsWindow(strURL, strHTML)) {
        // A window shows its address or its own page text: with neither (or a text of nothing a
        // list can hold) it shows nothing, and the list would not keep it.
        strText = LoadDialogText(IDS_PROP_NO_URL);
    } else if (ListWouldBeTooLarge(strName, strURL, strHTML)) {
        // The list of the plugin's windows would be too large to be read back: the user's text
        // stays in the dialog, whole, to be shortened.
        strText.Format(LoadDialogText(IDS_PROP_LIST_TOO_LARGE), (ULONG)(kMaxBrowserListBytes / (1024 * 1024)));
    } else {
        return false;
    }
    ::MessageBeep(MB_ICONHAND);
    ::MessageBoxW(m_hWnd, strText, LoadDialogText(IDS_PIVLET), MB_OK | MB_ICONWARNING);
    return true;
}

LRESULT CBrowserPropDlg::Apply(WORD, WORD, HWND, BOOL&)
{
    if (m_pWindow != NULL) {
        CString text, strURL;
        GetDlgItemText(IDC_PROP_URL, strURL);
        GetDlgItemText(IDC_PROP_NAME, text);
        // Taken once, so the text that is checked is the very text that is written below.
        const CString strHTML = m_html.GetSource();
        // The dialog stays open, and nothing is written, until the texts can be kept.
        if (RefusesTexts(text, strURL, strHTML))
            return 0;
        m_pWindow->put_Name(CComBSTR(text));
        // A window gives up its address only once it has its own page text.
        if (strURL.IsEmpty())
            m_pWindow->put_HTMLSource(CComBSTR(strHTML));
        m_pWindow->put_URL(CComBSTR(strURL));
        // An untouched field must not be written back: a stored 90 seconds shows as 1 and would
        // return as 60.
        if (m_fReloadEdited) {
            BOOL fOk = FALSE;
            int minutes = (int)GetDlgItemInt(IDC_PROP_RELOAD, &fOk, TRUE);
            // An empty field, a text that is no number and a negative number all become 0.
            if (!fOk || minutes < 0)
                minutes = 0;
            if (minutes > kMaxReloadMinutes)
                minutes = kMaxReloadMinutes;
            // Back to the seconds the window keeps: 5 minutes become 300.
            m_pWindow->put_ReloadElapseSec((ULONG)minutes * 60);
        }
        m_detail.Apply();
        // Opacity, zoom and width are read from the track bars again, so the stored values match
        // their final positions even if no move was ever notified.
        m_pWindow->put_LayeredWindowAlpha((BYTE)TrackPos(m_alpha, IDC_PROP_ALPHA));
        m_pWindow->put_LayeredWindowAlphaActive((BYTE)TrackPos(m_alpha, IDC_PROP_ALPHAACTIVE));
        m_pWindow->put_Zoom((short)TrackPos(m_view, IDC_PROP_ZOOM));
        m_pWindow->put_InternalWidth((ULONG)TrackPos(m_view, IDC_PROP_WIDTH));
        m_pWindow->put_FadeInProcess(m_alpha.SelectedFade(IDC_PROP_FADEIN));
        m_pWindow->put_FadeOutProcess(m_alpha.SelectedFade(IDC_PROP_FADEOUT));
        m_pWindow->put_Option(BWOPT_BLEND,
                              m_view.IsDlgButtonChecked(IDC_PROP_BLEND) == BST_CHECKED ? VARIANT_TRUE : VARIANT_FALSE);
        m_pWindow->put_Option(BWOPT_GRAYSCALE, m_view.IsDlgButtonChecked(IDC_PROP_GRAYSCALE) == BST_CHECKED
                                                   ? VARIANT_TRUE
                                                   : VARIANT_FALSE);
        m_pWindow->put_HistoryMaxNum(m_history.GetHistoryMaxNum());
        // For a window with an address this is the only write of the page text, and it comes after
        // the address and the options. For one without, it repeats the write made before the
        // address was cleared.
        m_pWindow->put_HTMLSource(CComBSTR(strHTML));
    }
    // Reached only when the texts were accepted or there is no window; a refusal returns earlier
    // and leaves the dialog open.
    EndDialog(IDOK);
    return 0;
}

LRESULT CBrowserPropDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    if (m_pWindow != NULL) {
        // Undoes what the track bars previewed. The name, address, page text and reload time need
        // no undoing here, since this dialog writes them only in Apply.
        m_pWindow->put_LayeredWindowAlpha(m_alpha.OpeningAlpha());
        m_pWindow->put_LayeredWindowAlphaActive(m_alpha.OpeningAlphaActive());
        m_pWindow->put_Zoom(m_view.OpeningZoom());
        m_pWindow->put_InternalWidth(m_view.OpeningWidth());
        m_pWindow->put_FadeInProcess(m_alpha.OpeningFadeIn());
        m_pWindow->put_FadeOutProcess(m_alpha.OpeningFadeOut());
        m_detail.Restore();
    }
    EndDialog(IDCANCEL);
    return 0;
}
