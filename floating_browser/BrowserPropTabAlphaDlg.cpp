/*
 * Shows opacity as two sliders with percentage labels and fade speed as two lists, and keeps the
 * values at opening for the dialog to ask for. SetBrowser, SetShared and SetOpening have to run
 * before the page is created, because OnInitDialog fills the controls from what they stored.
 * Slider moves go to the dialog as posted commands; nothing here writes to the window. The fade-in
 * choice decides whether the fade-out list can be used.
 */
#include "BrowserPropTabAlphaDlg.h"

#include <commctrl.h>

#include "Helpers.h"

CBrowserPropTabAlphaDlg::CBrowserPropTabAlphaDlg()
    : m_alpha(255), m_alphaActive(254), m_fadeIn(BWFADE_SYSTEM), m_fadeOut(BWFADE_SYSTEM)
{
}

void CBrowserPropTabAlphaDlg::SetBrowser(IBrowserWnd* pWindow)
{
    CBrowserPropPage<CBrowserPropTabAlphaDlg>::SetBrowser(pWindow);
    if (pWindow == NULL)
        return;
    BWFADE fade = BWFADE_SYSTEM;
    // A failed read leaves the member as it was, which is BWFADE_SYSTEM after construction.
    if (SUCCEEDED(pWindow->get_FadeInProcess(&fade)))
        m_fadeIn = fade;
    fade = BWFADE_SYSTEM;
    if (SUCCEEDED(pWindow->GetFadeOutProcess(VARIANT_FALSE, &fade)))
        m_fadeOut = fade;
}

// Without shared settings, or with a stored number outside BWFADE_NONE to BWFADE_KEEP, the result
// is BWFADE_NORMAL, so an unknown number cannot become a wrong string id in FillFadeList.
BWFADE CBrowserPropTabAlphaDlg::PluginFade(bool fIn)
{
    if (!m_spShared)
        return BWFADE_NORMAL;
    const int fade = fIn ? m_spShared->fadeInProcess.load() : m_spShared->fadeOutProcess.load();
    return fade >= BWFADE_NONE && fade <= BWFADE_KEEP ? (BWFADE)fade : BWFADE_NORMAL;
}

void CBrowserPropTabAlphaDlg::FillFadeList(int id, BWFADE systemFade, bool fWithKeep)
{
    const HWND hwnd = GetDlgItem(id);
    CString name, format, text;
    if (systemFade < BWFADE_NONE || systemFade > BWFADE_KEEP)
        systemFade = BWFADE_NORMAL;
    // The enum value is the offset from IDS_FADE_BASE, so strings and enum must keep the same
    // numbering. The string at the base itself is a format that takes the speed's name; it becomes
    // the text of the BWFADE_SYSTEM item.
    name.LoadString(IDS_FADE_BASE + systemFade);
    format.LoadString(IDS_FADE_BASE);
    text.Format(format, name.GetString());
    // The items are not in the order of their string ids, so each carries its fade value as item
    // data and the other methods never derive a speed from the index. String 0 marks the item
    // whose text was formatted above.
    const struct { UINT string; BWFADE fade; } items[] = {
        { 0, BWFADE_SYSTEM },
        { IDS_FADE_BASE + 1, BWFADE_NONE },
        { IDS_FADE_BASE + 4, BWFADE_FAST },
        { IDS_FADE_BASE + 3, BWFADE_NORMAL },
        { IDS_FADE_BASE + 2, BWFADE_SLOW },
        { IDS_FADE_BASE + 5, BWFADE_KEEP },
    };
    for (const auto& item : items) {
        if (item.fade == BWFADE_KEEP && !fWithKeep)
            continue;
        CString itemText = text;
        if (item.string != 0)
            itemText.LoadString(item.string);
        const int index = (int)::SendMessageW(hwnd, CB_ADDSTRING, 0, (LPARAM)itemText.GetString());
        if (index >= 0)
            ::SendMessageW(hwnd, CB_SETITEMDATA, index, item.fade);
    }
}

// Without a match the selection stays as it is, for instance when BWFADE_KEEP is asked of the
// fade-out list, which does not offer it.
void CBrowserPropTabAlphaDlg::SelectFade(int id, BWFADE fade)
{
    const HWND hwnd = GetDlgItem(id);
    const int count = (int)::SendMessageW(hwnd, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
        if ((BWFADE)::SendMessageW(hwnd, CB_GETITEMDATA, i, 0) == fade) {
            ::SendMessageW(hwnd, CB_SETCURSEL, i, 0);
            return;
        }
    }
}

// Before the page is created, or with nothing selected, the value at opening is returned, so the
// caller gets an unchanged speed.
BWFADE CBrowserPropTabAlphaDlg::SelectedFade(int id)
{
    if (m_hWnd == NULL)
        return id == IDC_PROP_FADEIN ? m_fadeIn : m_fadeOut;
    const HWND hwnd = GetDlgItem(id);
    const int index = (int)::SendMessageW(hwnd, CB_GETCURSEL, 0, 0);
    if (index < 0)
        return id == IDC_PROP_FADEIN ? m_fadeIn : m_fadeOut;
    return (BWFADE)::SendMessageW(hwnd, CB_GETITEMDATA, index, 0);
}

LRESULT CBrowserPropTabAlphaDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    EnableTabTexture();
    // The label texts serve as format strings and are saved first, because the labels are
    // overwritten with the percentages below.
    GetDlgItemText(IDC_PROP_ALPHALABEL, m_alphaFormat);
    GetDlgItemText(IDC_PROP_ALPHAACTIVELABEL, m_alphaActiveFormat);
    const HWND hwndAlpha = GetDlgItem(IDC_PROP_ALPHA);
    ::SendMessageW(hwndAlpha, TBM_SETRANGE, FALSE, MAKELPARAM(0, 255));
    ::SendMessageW(hwndAlpha, TBM_SETTICFREQ, 8, 0);
    ::SendMessageW(hwndAlpha, TBM_SETPOS, TRUE, m_alpha);
    // This slider ends at 254, one short of opaque, so its percentage divides by 254: 127 gives 50
    // and 254 gives 100.
    const HWND hwndActive = GetDlgItem(IDC_PROP_ALPHAACTIVE);
    ::SendMessageW(hwndActive, TBM_SETRANGE, FALSE, MAKELPARAM(0, 254));
    ::SendMessageW(hwndActive, TBM_SETTICFREQ, 8, 0);
    ::SendMessageW(hwndActive, TBM_SETPOS, TRUE, m_alphaActive);
    CString text;
    // The division rounds down: 128 gives 50, 254 gives 99, and only 255 gives 100.
    text.Format(m_alphaFormat, m_alpha * 100 / 255);
    SetDlgItemText(IDC_PROP_ALPHALABEL, text);
    text.Format(m_alphaActiveFormat, m_alphaActive * 100 / 254);
    SetDlgItemText(IDC_PROP_ALPHAACTIVELABEL, text);
    FillFadeList(IDC_PROP_FADEIN, PluginFade(true), true);
    FillFadeList(IDC_PROP_FADEOUT, PluginFade(false), false);
    SelectFade(IDC_PROP_FADEIN, m_fadeIn);
    SelectFade(IDC_PROP_FADEOUT, m_fadeOut);
    if (m_fadeIn == BWFADE_KEEP)
        Enable(IDC_PROP_FADEOUT, false);
    if (!IsLayeredWindowApiAvailable()) {
        Enable(IDC_PROP_ALPHALABEL, false);
        Enable(IDC_PROP_ALPHA, false);
    }
    return TRUE;
}

// BWFADE_SYSTEM is first replaced by the plugin's own speed, so an inherited BWFADE_KEEP disables
// the fade-out list just as a direct choice does.
void CBrowserPropTabAlphaDlg::EnableFadeOut()
{
    BWFADE fade = SelectedFade(IDC_PROP_FADEIN);
    if (fade == BWFADE_SYSTEM)
        fade = PluginFade(true);
    Enable(IDC_PROP_FADEOUT, fade != BWFADE_KEEP);
}

LRESULT CBrowserPropTabAlphaDlg::OnHScroll(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    const HWND hwndTrack = (HWND)lParam;
    // Asked of the control, because wParam holds a position only for the thumb messages, not for
    // keys or clicks on the track.
    const int pos = (int)::SendMessageW(hwndTrack, TBM_GETPOS, 0, 0);
    CString text;
    if (hwndTrack == GetDlgItem(IDC_PROP_ALPHA)) {
        // Posted, so the slider does not wait for the dialog's work. The command carries no
        // position.
        Notify(kAlphaMoved, true);
        text.Format(m_alphaFormat, pos * 100 / 255);
        SetDlgItemText(IDC_PROP_ALPHALABEL, text);
        // An opaque window neither fades nor changes under the pointer.
        const bool fOn = pos != 255;
        for (int id : { IDC_PROP_ALPHAACTIVE, IDC_PROP_ALPHAACTIVELABEL, IDC_PROP_FADEINLABEL, IDC_PROP_FADEIN,
                        IDC_PROP_FADEOUTLABEL })
            Enable(id, fOn);
        // Back from opaque, the fade-out list still follows the fade-in choice.
        if (fOn)
            EnableFadeOut();
        else
            Enable(IDC_PROP_FADEOUT, false);
    } else if (hwndTrack == GetDlgItem(IDC_PROP_ALPHAACTIVE)) {
        Notify(kAlphaActiveMoved, true);
        text.Format(m_alphaActiveFormat, pos * 100 / 254);
        SetDlgItemText(IDC_PROP_ALPHAACTIVELABEL, text);
    }
    return 0;
}

LRESULT CBrowserPropTabAlphaDlg::OnFadeInChange(WORD, WORD, HWND, BOOL&)
{
    EnableFadeOut();
    return 0;
}
