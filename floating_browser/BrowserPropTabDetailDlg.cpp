/*
 * Lists the window's options as a flat tree of check boxes and writes them back when Apply is
 * called. Each item carries its option number as lParam, which the text lookup, FindItem and the
 * toggle report all rely on. A click or key arrives in OnNotify, is posted to the page itself, and
 * then goes from OnOptionToggled to the dialog as a notification. OnInitDialog also stores the
 * applet option, which Apply compares with and Restore writes back.
 */
#include "BrowserPropTabDetailDlg.h"

#include <atlstr.h>

#include "BrowserWndState.h"

namespace {

// Options in the order they are listed, with when each is shown and whether a check means off.
struct OptionItem
{
    BWOPT option;
    bool inverted;
};
const OptionItem kOptions[] = {
    { BWOPT_INTERNALOPEN, true }, { BWOPT_JAVAAPPLET, false }, { BWOPT_WNDTOPMOST, false },
    { BWOPT_ZOOMSYNCWND, false }, { BWOPT_OVERFADEOUT, false }, { BWOPT_PICTUREMODE, false },
};

// State image index of a ticked box; the tree uses 1 for an empty box and 0 for no box at all.
const UINT kChecked = 2;

} // namespace

LRESULT CBrowserPropTabDetailDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    EnableTabTexture();
    const HWND hwndTree = GetDlgItem(IDC_PROP_OPTIONS);
    // Off and on again, so that the tree builds its check-box images afresh.
    const LONG style = ::GetWindowLongW(hwndTree, GWL_STYLE);
    ::SetWindowLongW(hwndTree, GWL_STYLE, style & ~TVS_CHECKBOXES);
    ::SetWindowLongW(hwndTree, GWL_STYLE, style | TVS_CHECKBOXES);
    const bool fUrl = Permitted(BWPROPF_URL);
    const bool fZoomSize = Permitted(BWPROPF_ZOOM) && Permitted(BWPROPF_SIZE);
    // An option left out here is skipped by Apply under the same permissions, so the two
    // conditions must be changed together.
    for (const auto& item : kOptions) {
        if (item.option == BWOPT_INTERNALOPEN && !fUrl)
            continue;
        if (item.option == BWOPT_ZOOMSYNCWND && !fZoomSize)
            continue;
        const bool fOn = OptionOn(item.option);
        TVINSERTSTRUCTW tvis;
        ZeroMemory(&tvis, sizeof(tvis));
        tvis.hParent = TVI_ROOT;
        tvis.hInsertAfter = TVI_LAST;
        tvis.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
        // The tree asks for the text when it draws, and OnNotify answers TVN_GETDISPINFOW with a
        // string chosen by lParam.
        tvis.item.pszText = LPSTR_TEXTCALLBACKW;
        tvis.item.lParam = item.option;
        tvis.item.stateMask = TVIS_STATEIMAGEMASK;
        // For an inverted option the box shows the opposite: BWOPT_INTERNALOPEN on gives true !=
        // true, so image 1, an empty box. BWOPT_WNDTOPMOST on gives true != false, so image 2, a
        // ticked one.
        tvis.item.state = INDEXTOSTATEIMAGEMASK((fOn != item.inverted) ? kChecked : 1);
        ::SendMessageW(hwndTree, TVM_INSERTITEMW, 0, (LPARAM)&tvis);
    }
    m_fJavaAtOpening = OptionOn(BWOPT_JAVAAPPLET) ? TRUE : FALSE;
    return TRUE;
}

// Walks the root items only, since the list has no deeper levels. NULL means that the page is not
// created or the option was not listed.
HTREEITEM CBrowserPropTabDetailDlg::FindItem(int option)
{
    if (m_hWnd == NULL)
        return NULL;
    const HWND hwndTree = GetDlgItem(IDC_PROP_OPTIONS);
    for (HTREEITEM h = (HTREEITEM)::SendMessageW(hwndTree, TVM_GETNEXTITEM, TVGN_ROOT, 0); h != NULL;
         h = (HTREEITEM)::SendMessageW(hwndTree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)h)) {
        TVITEMW item;
        ZeroMemory(&item, sizeof(item));
        item.mask = TVIF_PARAM | TVIF_HANDLE;
        item.hItem = h;
        if (::SendMessageW(hwndTree, TVM_GETITEMW, 0, (LPARAM)&item) && item.lParam == option)
            return h;
    }
    return NULL;
}

BOOL CBrowserPropTabDetailDlg::IsOptionChecked(int option)
{
    const HTREEITEM h = FindItem(option);
    if (h == NULL)
        return FALSE;
    const UINT state =
        (UINT)::SendDlgItemMessageW(m_hWnd, IDC_PROP_OPTIONS, TVM_GETITEMSTATE, (WPARAM)h, TVIS_STATEIMAGEMASK);
    // The state image index starts at bit 12: 0x2000 gives 2, ticked, and 0x1000 gives 1, empty.
    return (state >> 12) == kChecked;
}

void CBrowserPropTabDetailDlg::PostToggled(HTREEITEM hItem)
{
    if (hItem != NULL)
        PostMessage(kOptionToggled, 0, (LPARAM)hItem);
}

LRESULT CBrowserPropTabDetailDlg::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    NMHDR* pnm = reinterpret_cast<NMHDR*>(lParam);
    if (pnm == NULL || pnm->idFrom != IDC_PROP_OPTIONS) {
        // ATL counts a message as handled unless told otherwise; this lets other notifications go
        // on to default processing.
        bHandled = FALSE;
        return 0;
    }
    const HWND hwndTree = pnm->hwndFrom;
    switch (pnm->code) {
    case TVN_GETDISPINFOW: {
        NMTVDISPINFOW* pdi = reinterpret_cast<NMTVDISPINFOW*>(lParam);
        if ((pdi->item.mask & TVIF_TEXT) && pdi->item.pszText != NULL && pdi->item.cchTextMax > 0) {
            CString text;
            text.LoadString(IDS_PROPOPTION_FIRST + (UINT)pdi->item.lParam);
            // Cuts a long text to the tree's buffer and still ends it with a null.
            lstrcpynW(pdi->item.pszText, text, pdi->item.cchTextMax);
        }
        return 0;
    }
    case NM_CLICK: {
        const DWORD pos = ::GetMessagePos();
        TVHITTESTINFO hit;
        ZeroMemory(&hit, sizeof(hit));
        // The cast keeps the sign: on a monitor left of the primary one x can be negative, and
        // 0xFFF6 must become -10, not 65526.
        hit.pt.x = (short)LOWORD(pos);
        hit.pt.y = (short)HIWORD(pos);
        ::ScreenToClient(hwndTree, &hit.pt);
        const HTREEITEM h = (HTREEITEM)::SendMessageW(hwndTree, TVM_HITTEST, 0, (LPARAM)&hit);
        if (h == NULL)
            return 0;
        // The tree toggles a box by itself only when the box is clicked, so a click on the text is
        // made a toggle here by swapping images 1 and 2.
        if (hit.flags & TVHT_ONITEMLABEL) {
            const UINT state = (UINT)::SendMessageW(hwndTree, TVM_GETITEMSTATE, (WPARAM)h, TVIS_STATEIMAGEMASK);
            TVITEMW item;
            ZeroMemory(&item, sizeof(item));
            item.mask = TVIF_STATE | TVIF_HANDLE;
            item.hItem = h;
            item.stateMask = TVIS_STATEIMAGEMASK;
            item.state = INDEXTOSTATEIMAGEMASK((state >> 12) == kChecked ? 1 : kChecked);
            ::SendMessageW(hwndTree, TVM_SETITEMW, 0, (LPARAM)&item);
        } else if (hit.flags & TVHT_ONITEMSTATEICON) {
            ::SendMessageW(hwndTree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)h);
        } else {
            return 0;
        }
        // For a click on the box, the tree toggles only after this handler returns; for a click on
        // the text it is already done. The posted message reads the right state in both cases.
        PostToggled(h);
        return 0;
    }
    case TVN_KEYDOWN: {
        const NMTVKEYDOWN* pkd = reinterpret_cast<const NMTVKEYDOWN*>(lParam);
        if (pkd->wVKey == VK_SPACE || pkd->wVKey == VK_RETURN)
            PostToggled((HTREEITEM)::SendMessageW(hwndTree, TVM_GETNEXTITEM, TVGN_CARET, 0));
        return 0;
    }
    default:
        break;
    }
    bHandled = FALSE;
    return 0;
}

LRESULT CBrowserPropTabDetailDlg::OnOptionToggled(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    if (m_hwndNotify == NULL)
        return 0;
    TVITEMW item;
    ZeroMemory(&item, sizeof(item));
    item.mask = TVIF_PARAM | TVIF_HANDLE;
    item.hItem = (HTREEITEM)lParam;
    if (!::SendDlgItemMessageW(m_hWnd, IDC_PROP_OPTIONS, TVM_GETITEMW, 0, (LPARAM)&item))
        return 0;
    // The structure lives on the stack, which is enough because it is sent, not posted. The id in
    // it is the page id that the dialog's message map matches.
    NMPROPOPTION nm;
    nm.hdr.hwndFrom = m_hWnd;
    nm.hdr.idFrom = m_nPageId;
    nm.hdr.code = PROPN_OPTIONCLICKED;
    nm.option = (LONG)item.lParam;
    ::SendMessageW(m_hwndNotify, WM_NOTIFY, m_nPageId, (LPARAM)&nm);
    return 0;
}

// Call it while the page window exists: without it every option reads as unchecked and would be
// written that way.
void CBrowserPropTabDetailDlg::Apply()
{
    if (m_pWindow == NULL)
        return;
    auto put = [this](BWOPT option, BOOL fOn) { m_pWindow->put_Option(option, fOn ? VARIANT_TRUE : VARIANT_FALSE); };
    // Without its item the option reads as unchecked and, being inverted, would be written as on,
    // so the write is skipped.
    if (Permitted(BWPROPF_URL))
        put(BWOPT_INTERNALOPEN, !IsOptionChecked(BWOPT_INTERNALOPEN));
    if (Permitted(BWPROPF_ZOOM) && Permitted(BWPROPF_SIZE))
        put(BWOPT_ZOOMSYNCWND, IsOptionChecked(BWOPT_ZOOMSYNCWND));
    const BOOL fJava = IsOptionChecked(BWOPT_JAVAAPPLET);
    put(BWOPT_JAVAAPPLET, fJava);
    put(BWOPT_WNDTOPMOST, IsOptionChecked(BWOPT_WNDTOPMOST));
    put(BWOPT_OVERFADEOUT, IsOptionChecked(BWOPT_OVERFADEOUT));
    put(BWOPT_PICTUREMODE, IsOptionChecked(BWOPT_PICTUREMODE));
    // This must follow the write of the applet option above, so that the control made anew finds
    // the new value. A hidden window is not asked to recreate its control.
    VARIANT_BOOL visible = VARIANT_FALSE;
    if (fJava != m_fJavaAtOpening && SUCCEEDED(m_pWindow->get_WindowVisible(&visible)) && visible != VARIANT_FALSE) {
        // The control reads the applet permission only when it is made.
        CComQIPtr<IOleWindow> spOleWindow(m_pWindow);
        HWND hwnd = NULL;
        if (spOleWindow && SUCCEEDED(spOleWindow->GetWindow(&hwnd)) && hwnd != NULL)
            ::SendMessageW(hwnd, WM_BW_RECREATECONTROL, 0, 0);
    }
}

// Needs OnInitDialog to have run; before that the stored value is FALSE and the applet option
// would be switched off.
void CBrowserPropTabDetailDlg::Restore()
{
    if (m_pWindow != NULL)
        m_pWindow->put_Option(BWOPT_JAVAAPPLET, m_fJavaAtOpening ? VARIANT_TRUE : VARIANT_FALSE);
}
