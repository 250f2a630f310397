// The option sheet's "Display Colors" page: the twenty colours on swatch buttons, and the colour
// themes kept in "colortpl.xml".
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atldlgs.h>
#include <atlframe.h>

#include <vector>

#include "ColorTemplate.h"
#include "DrawButton.h"
#include "resource.h"

class CPropColorPage
    : public CPropertyPageImpl<CPropColorPage>
    , public COwnerDraw<CPropColorPage>
    , public CDrawButton
{
public:
    enum { IDD = IDD_PROP_COLOR };
    // Positions in the theme list.
    enum { DefaultTheme = 0, CustomTheme = 1, FirstSavedTheme = 2 };

    CPropColorPage();
    ~CPropColorPage();
    CPropColorPage(const CPropColorPage&) = delete;
    CPropColorPage& operator=(const CPropColorPage&) = delete;

    // The colours by theme slot (CColorTemplate::Slot).
    COLORREF GetColor(int nSlot) const;
    void SetColor(int nSlot, COLORREF color);

    void SetTemplatePath(LPCWSTR pszPath) { m_strTemplatePath = pszPath; }
    CString GetTemplatePath() const { return m_strTemplatePath; }
    // Builds the theme list: "Default", then the file's themes, or a "Custom" theme of the page's
    // colours when the file gives none. A file that is there but could not be read is not written
    // over afterwards; one that was read and does not load is set aside. S_OK.
    HRESULT LoadColorTemplates();
    // Writes the themes from "Custom" on and the selected position to the file; S_FALSE without a
    // write when the file was there but not read, else the error of making or writing it.
    HRESULT SaveColorTemplates();
    // Whether the themes, as SaveColorTemplates would write them, fit in the size their reader
    // takes: S_OK, S_FALSE when nothing would be written, tolmarch::KeptFileTooLarge past it, or
    // the error of making them.
    HRESULT CheckColorTemplatesFit();

    size_t GetTemplateCount() const { return m_themes.size(); }
    const CColorTemplate* GetTemplate(size_t nIndex) const { return nIndex < m_themes.size() ? m_themes[nIndex] : NULL; }
    int GetSelectedIndex() const { return m_nSelected; }

    // The slot a colour button edits; -1 for another control.
    static int SlotOfButton(int nID);

    BEGIN_MSG_MAP(CPropColorPage)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_RANGE_CODE_HANDLER(IDC_CLR_LABEL1, IDC_CLR_BROFOCUS, BN_CLICKED, OnColorButton)
        COMMAND_HANDLER(IDC_CLR_THEMA, CBN_SELCHANGE, OnThemeChanged)
        COMMAND_HANDLER(IDC_CLR_SAVEAS, BN_CLICKED, OnSaveAs)
        COMMAND_HANDLER(IDC_CLR_DELETE, BN_CLICKED, OnDelete)
        CHAIN_MSG_MAP(CPropertyPageImpl<CPropColorPage>)
        CHAIN_MSG_MAP(COwnerDraw<CPropColorPage>)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnColorButton(WORD, WORD wID, HWND, BOOL& bHandled);
    LRESULT OnThemeChanged(WORD, WORD, HWND, BOOL&);
    LRESULT OnSaveAs(WORD, WORD, HWND, BOOL&);
    LRESULT OnDelete(WORD, WORD, HWND, BOOL&);
    void DrawItem(LPDRAWITEMSTRUCT pDis);

    // A colour changed by hand: "Custom" takes the page's colours and becomes the selection.
    void OnColorChanged();

private:
    void ClearTemplates();
    // The document of the theme file; S_FALSE without one when the file is not to be written.
    HRESULT BuildColorTemplates(CComPtr<IXMLDOMDocument>& spDoc);
    // Save As for "Custom" only, Delete for saved themes only.
    void UpdateThemeButtons(int nIndex);
    void CopyThemeToPage(const CColorTemplate& theme);
    void CopyPageToTheme(CColorTemplate& theme) const;
    void RedrawPage();

    COLORREF m_colors[CColorTemplate::SlotCount];
    std::vector<CColorTemplate*> m_themes;
    int m_nSelected;
    CString m_strTemplatePath;
    // The themes file is there but was not read: it is left as it is.
    bool m_bTemplatesHeld = false;
};
