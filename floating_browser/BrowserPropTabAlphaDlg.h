// The property dialog's Transparency page: opacity and mouse-over opacity sliders and the two
// fade speeds.
#pragma once

#include <atlstr.h>

#include <memory>

#include "BrowserPropPage.h"
#include "PivletShared.h"
#include "resource.h"

class CBrowserPropTabAlphaDlg : public CBrowserPropPage<CBrowserPropTabAlphaDlg>
{
public:
    enum { IDD = IDD_PROPTAB_ALPHA };
    enum { kAlphaMoved = 1, kAlphaActiveMoved = 2 };

    BEGIN_MSG_MAP(CBrowserPropTabAlphaDlg)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_HSCROLL, OnHScroll)
        COMMAND_HANDLER(IDC_PROP_FADEIN, CBN_SELCHANGE, OnFadeInChange)
    END_MSG_MAP()

    CBrowserPropTabAlphaDlg();

    // Reads the window's fade speeds as the values at opening.
    void SetBrowser(IBrowserWnd* pWindow);
    // The plugin's settings as the window reads them: where the base fade speeds come from. Read
    // here rather than asked of the plugin, whose thread may be waiting for this one to end.
    void SetShared(const std::shared_ptr<CPivletShared>& spShared) { m_spShared = spShared; }
    void SetOpening(BYTE alpha, BYTE alphaActive)
    {
        m_alpha = alpha;
        m_alphaActive = alphaActive;
    }
    BYTE OpeningAlpha() const { return m_alpha; }
    BYTE OpeningAlphaActive() const { return m_alphaActive; }
    BWFADE OpeningFadeIn() const { return m_fadeIn; }
    BWFADE OpeningFadeOut() const { return m_fadeOut; }
    // The selected item's value of a fade list.
    BWFADE SelectedFade(int id);

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnHScroll(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnFadeInChange(WORD, WORD, HWND, BOOL&);

private:
    void FillFadeList(int id, BWFADE systemFade, bool fWithKeep);
    void SelectFade(int id, BWFADE fade);
    BWFADE PluginFade(bool fIn);
    void EnableFadeOut();

    BYTE m_alpha;
    BYTE m_alphaActive;
    BWFADE m_fadeIn;
    BWFADE m_fadeOut;
    CString m_alphaFormat;
    CString m_alphaActiveFormat;
    std::shared_ptr<CPivletShared> m_spShared;
};
