/*
 * Edits the reader's colours and keeps a list of named colour themes in an XML file. The page's
 * working colours are in m_colors, while m_themes holds the default theme, then the user's own
 * theme, then the saved ones. Choosing a theme copies its colours to the page; changing a single
 * colour copies the page into the user's own theme and selects it. A theme's position in m_themes
 * is also its combo position and its number in m_nSelected, so these must change together.
 * LoadColorTemplates has to run before the dialog is created, and edits to the list reach the file
 * only through SaveColorTemplates.
 */
#include "PropColorPage.h"

#include <atlctrls.h>

#include <vector>

#include "FeedDocument.h"
#include "ColorHelpers.h"
#include "PluginOption.h"
#include "ThemaNameDlg.h"
#include "XMLGetText.h"
#include "XmlText.h"
#include "KeptFile.h"
#include "KeptXmlFile.h"

namespace {

struct ButtonSlot {
    int id;
    int slot;
};

// Looked up by control ID, so the order here is free. A colour button without an entry gets
// neither the colour dialog nor its drawing, because SlotOfButton returns -1 for it.
const ButtonSlot kButtons[] = {
    { IDC_CLR_LABEL1, CColorTemplate::Label1 },
    { IDC_CLR_LABEL2, CColorTemplate::Label2 },
    { IDC_CLR_LABEL3, CColorTemplate::Label3 },
    { IDC_CLR_LABEL4, CColorTemplate::Label4 },
    { IDC_CLR_LABEL5, CColorTemplate::Label5 },
    { IDC_CLR_NEW, CColorTemplate::New },
    { IDC_CLR_NOREAD, CColorTemplate::NoRead },
    { IDC_CLR_READ, CColorTemplate::Read },
    { IDC_CLR_ITEMLIST1, CColorTemplate::ItemList1 },
    { IDC_CLR_ITEMLIST2, CColorTemplate::ItemList2 },
    { IDC_CLR_TREEBK, CColorTemplate::TreeBk },
    { IDC_CLR_BRONEWIBK, CColorTemplate::BroNewItemBk },
    { IDC_CLR_BRONOIBK, CColorTemplate::BroNoReadItemBk },
    { IDC_CLR_BROREADIBK, CColorTemplate::BroReadItemBk },
    { IDC_CLR_BROTITLE, CColorTemplate::BroTitle },
    { IDC_CLR_BRODESBK, CColorTemplate::BroDescBk },
    { IDC_CLR_BRODESBO, CColorTemplate::BroDescBorder },
    { IDC_CLR_BRODESTEXT, CColorTemplate::BroDescText },
    { IDC_CLR_BODYBK, CColorTemplate::BodyBk },
    { IDC_CLR_BROFOCUS, CColorTemplate::BroFocus },
};

// The order of the colour elements in the theme file.
const int kFileOrder[CColorTemplate::SlotCount] = {
    CColorTemplate::Label1, CColorTemplate::Label2, CColorTemplate::Label3, CColorTemplate::Label4,
    CColorTemplate::Label5, CColorTemplate::New, CColorTemplate::NoRead, CColorTemplate::Read,
    CColorTemplate::ItemList1, CColorTemplate::ItemList2, CColorTemplate::TreeBk, CColorTemplate::BodyBk,
    CColorTemplate::BroNewItemBk, CColorTemplate::BroNoReadItemBk, CColorTemplate::BroReadItemBk,
    CColorTemplate::BroTitle, CColorTemplate::BroDescBk, CColorTemplate::BroDescBorder,
    CColorTemplate::BroDescText, CColorTemplate::BroFocus,
};

CString LoadText(UINT nID)
{
    CString text;
    text.LoadString(nID);
    return text;
}

HRESULT AppendChild(IXMLDOMNode* pParent, IXMLDOMNode* pChild)
{
    // A failed create call leaves a null pointer, which is refused here instead of being passed to
    // MSXML.
    if (pParent == NULL || pChild == NULL)
        return E_POINTER;
    CComPtr<IXMLDOMNode> spOut;
    return pParent->appendChild(pChild, &spOut);
}

} // namespace

CPropColorPage::CPropColorPage() : m_nSelected(0)
{
    for (int i = 0; i < CColorTemplate::SlotCount; ++i)
        m_colors[i] = CColorTemplate::DefaultColor(i);
}

CPropColorPage::~CPropColorPage()
{
    ClearTemplates();
}

// The list owns its themes through raw pointers, so each is deleted before the pointers are
// dropped. Pointers taken from m_themes are invalid afterwards.
void CPropColorPage::ClearTemplates()
{
    for (CColorTemplate* p : m_themes)
        delete p;
    m_themes.clear();
}

COLORREF CPropColorPage::GetColor(int nSlot) const
{
    // An unknown slot reads as black, and SetColor ignores one, so neither reaches outside
    // m_colors.
    return (nSlot >= 0 && nSlot < CColorTemplate::SlotCount) ? m_colors[nSlot] : RGB(0, 0, 0);
}

void CPropColorPage::SetColor(int nSlot, COLORREF color)
{
    if (nSlot >= 0 && nSlot < CColorTemplate::SlotCount)
        m_colors[nSlot] = color;
}

int CPropColorPage::SlotOfButton(int nID)
{
    for (const ButtonSlot& b : kButtons) {
        if (b.id == nID)
            return b.slot;
    }
    return -1;
}

// Rebuilds the whole list, so it can be called again. S_OK is returned even when the file can't be
// read; the list then holds the default theme and one made from the page's colours. Those colours
// must therefore be set before this call if the user's own theme is to start from them.
HRESULT CPropColorPage::LoadColorTemplates()
{
    ClearTemplates();
    m_nSelected = 0;
    CColorTemplate* pDefault = new CColorTemplate;
    pDefault->SetName(LoadText(IDS_COLOR_DEFAULT));
    m_themes.push_back(pDefault);

    CComPtr<IXMLDOMDocument> spDoc;
    const CKeptXmlFile::Result result = CKeptXmlFile::Read(m_strTemplatePath, L"colortemplateroot", spDoc);
    // When the read result forbids writing, this flag makes BuildColorTemplates return S_FALSE, so
    // a later save leaves the existing file as it is.
    m_bTemplatesHeld = !CKeptXmlFile::MayWrite(result);

    CComPtr<IXMLDOMElement> spRoot;
    if (result == CKeptXmlFile::Loaded && spDoc->get_documentElement(&spRoot) == S_OK && spRoot) {
        const int nIndex = CXMLGetText::ReadInt(CXMLGetText::GetAttributeText(spRoot, L"index"));
        // The stored index counts the default theme, which is not in the file: index 2 means the
        // file's second colortemplate element. A negative index becomes 0; one past the end is
        // kept and dealt with in OnInitDialog.
        m_nSelected = nIndex < 0 ? 0 : nIndex;

        CComPtr<IXMLDOMNode> spChild;
        spRoot->get_firstChild(&spChild);
        while (spChild) {
            CComPtr<IXMLDOMElement> spElement;
            // Comments and white space between the themes are nodes too, but not elements; the
            // query leaves spElement empty for them and they are skipped.
            spChild->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&spElement));
            if (spElement && CXMLGetText::GetTagName(spElement) == L"colortemplate") {
                CColorTemplate* pTheme = new CColorTemplate;
                // The first theme is always the user's own colours, named in the current language.
                pTheme->SetName(m_themes.size() == CustomTheme ? LoadText(IDS_COLOR_CUSTOM)
                                                               : CXMLGetText::GetAttributeText(spElement, L"name"));
                // Colours are read by slot name, so their order in the file doesn't matter.
                for (int i = 0; i < CColorTemplate::SlotCount; ++i)
                    pTheme->SetColor(i, CPluginOption::ReadColor(spElement, CColorTemplate::SlotName(i)));
                m_themes.push_back(pTheme);
            }
            CComPtr<IXMLDOMNode> spNext;
            spChild->get_nextSibling(&spNext);
            spChild = spNext;
        }
    }

    // Only the default theme is present, so no theme came from the file. The user's own theme must
    // exist for OnColorChanged to have somewhere to store an edit, so it is made from the page's
    // colours and selected.
    if (m_themes.size() == 1) {
        CColorTemplate* pCustom = new CColorTemplate;
        pCustom->SetName(LoadText(IDS_COLOR_CUSTOM));
        CopyPageToTheme(*pCustom);
        m_themes.push_back(pCustom);
        m_nSelected = CustomTheme;
    }
    return S_OK;
}

// Shared by the save and the size check, so both work on the same document. Only S_OK comes with a
// complete document. S_FALSE means nothing is to be written, either because the file is held or
// because the root element could not be made. The pointer passed in must be empty, since Create
// fills it through its address.
HRESULT CPropColorPage::BuildColorTemplates(CComPtr<IXMLDOMDocument>& spDoc)
{
    if (m_bTemplatesHeld)
        return S_FALSE;
    HRESULT hr = CFeedDocument::Create(&spDoc);
    if (FAILED(hr))
        return hr;

    CComPtr<IXMLDOMProcessingInstruction> spPi;
    if (SUCCEEDED(spDoc->createProcessingInstruction(CComBSTR(L"xml"), CComBSTR(L"version=\"1.0\" encoding=\"utf-8\""),
                                                     &spPi)))
        AppendChild(spDoc, spPi);
    CComPtr<IXMLDOMElement> spRoot;
    if (FAILED(spDoc->createElement(CComBSTR(L"colortemplateroot"), &spRoot)) || !spRoot) {
        spDoc.Release();
        return S_FALSE;
    }
    CString strIndex;
    strIndex.Format(L"%d", m_nSelected);
    spRoot->setAttribute(CComBSTR(L"index"), CComVariant(strIndex.GetString()));
    AppendChild(spDoc, spRoot);

    // The default theme is left out, because LoadColorTemplates makes it anew each time with its
    // name in the current language.
    for (size_t n = CustomTheme; n < m_themes.size(); ++n) {
        CComPtr<IXMLDOMElement> spTheme;
        if (FAILED(spDoc->createElement(CComBSTR(L"colortemplate"), &spTheme)) || !spTheme)
            continue;
        spTheme->setAttribute(CComBSTR(L"name"),
                              CComVariant(tolmarch::XmlWritableText(m_themes[n]->GetName()).GetString()));
        for (int slot : kFileOrder) {
            CComPtr<IXMLDOMElement> spColor =
                CPluginOption::WriteColor(spDoc, CColorTemplate::SlotName(slot), m_themes[n]->GetColor(slot));
            AppendChild(spTheme, spColor);
        }
        AppendChild(spRoot, spTheme);
    }
    return S_OK;
}

// A result of S_FALSE passes through to the caller and means that the file was not written. An
// empty path gives S_OK, also without writing.
HRESULT CPropColorPage::SaveColorTemplates()
{
    CComPtr<IXMLDOMDocument> spDoc;
    const HRESULT hr = BuildColorTemplates(spDoc);
    if (hr != S_OK)
        return hr;
    if (m_strTemplatePath.IsEmpty())
        return S_OK;
    // The reader takes no file past its cap: more themes would lose them all at the next start.
    return tolmarch::SaveKeptDocument(spDoc, m_strTemplatePath, CKeptXmlFile::MaxBytes);
}

// Lets a caller learn before saving whether the themes fit, without touching the file. With a held
// file or no path there is nothing to measure, and the result is the one from BuildColorTemplates.
HRESULT CPropColorPage::CheckColorTemplatesFit()
{
    CComPtr<IXMLDOMDocument> spDoc;
    const HRESULT hr = BuildColorTemplates(spDoc);
    if (hr != S_OK || m_strTemplatePath.IsEmpty())
        return hr;
    // The very bytes the save would write, measured against the reader's cap.
    std::vector<BYTE> bytes;
    return tolmarch::SaveDocumentToBytes(spDoc, bytes, CKeptXmlFile::MaxBytes);
}

LRESULT CPropColorPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    // Entries go in by list order, and the handlers use the combo position directly as an index
    // into m_themes, so the combo must not sort them.
    CComboBox combo(GetDlgItem(IDC_CLR_THEMA));
    for (const CColorTemplate* pTheme : m_themes)
        combo.AddString(pTheme->GetName());
    // A stored position past the list selects nothing.
    combo.SetCurSel((m_nSelected >= 0 && (size_t)m_nSelected < m_themes.size()) ? m_nSelected : -1);
    UpdateThemeButtons(m_nSelected);
    return TRUE;
}

// Only the user's own theme can be saved under a name, and only saved themes can be deleted; the
// default and the user's own theme stay in the list.
void CPropColorPage::UpdateThemeButtons(int nIndex)
{
    ::EnableWindow(GetDlgItem(IDC_CLR_SAVEAS), nIndex == CustomTheme);
    ::EnableWindow(GetDlgItem(IDC_CLR_DELETE), nIndex >= FirstSavedTheme);
}

void CPropColorPage::CopyThemeToPage(const CColorTemplate& theme)
{
    for (int i = 0; i < CColorTemplate::SlotCount; ++i)
        m_colors[i] = theme.GetColor(i);
}

void CPropColorPage::CopyPageToTheme(CColorTemplate& theme) const
{
    for (int i = 0; i < CColorTemplate::SlotCount; ++i)
        theme.SetColor(i, m_colors[i]);
}

void CPropColorPage::RedrawPage()
{
    // RDW_ALLCHILDREN includes the owner-drawn colour buttons, which show the new colours only
    // once DrawItem runs again.
    RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

LRESULT CPropColorPage::OnColorButton(WORD, WORD wID, HWND, BOOL& bHandled)
{
    const int nSlot = SlotOfButton(wID);
    if (nSlot < 0) {
        // Leaves commands of other controls to the remaining message handlers.
        bHandled = FALSE;
        return 0;
    }
    CColorDialog dlg;
    dlg.SetColor(m_colors[nSlot]);
    if (dlg.DoModal(::GetActiveWindow()) == IDOK) {
        m_colors[nSlot] = dlg.GetColor();
        OnColorChanged();
    }
    RedrawPage();
    return 0;
}

// An edit doesn't alter the theme it started from. If saved theme 3 is selected and one colour
// changes, the page holds theme 3's colours with that one replaced; all of them overwrite the
// user's own theme, which becomes the selection.
void CPropColorPage::OnColorChanged()
{
    if (m_themes.size() > CustomTheme)
        CopyPageToTheme(*m_themes[CustomTheme]);
    CComboBox combo(GetDlgItem(IDC_CLR_THEMA));
    if (combo.GetCurSel() != CustomTheme) {
        combo.SetCurSel(CustomTheme);
        // Set by hand because SetCurSel sends no change notification, so OnThemeChanged doesn't
        // run.
        m_nSelected = CustomTheme;
    }
    UpdateThemeButtons(CustomTheme);
}

LRESULT CPropColorPage::OnThemeChanged(WORD, WORD, HWND, BOOL&)
{
    const int nSel = CComboBox(GetDlgItem(IDC_CLR_THEMA)).GetCurSel();
    if (nSel == CB_ERR)
        return 0;
    m_nSelected = nSel;
    UpdateThemeButtons(nSel);
    if ((size_t)nSel < m_themes.size())
        CopyThemeToPage(*m_themes[nSel]);
    RedrawPage();
    return 0;
}

LRESULT CPropColorPage::OnSaveAs(WORD, WORD, HWND, BOOL&)
{
    CComboBox combo(GetDlgItem(IDC_CLR_THEMA));
    if (combo.GetCurSel() != CustomTheme)
        return 0;
    CThemaNameDlg dlg;
    if (dlg.DoModal(::GetActiveWindow()) != IDOK || dlg.GetName().IsEmpty())
        return 0;
    // The new theme is a separate copy of the page's colours; later edits go to the user's own
    // theme and leave this one unchanged.
    CColorTemplate* pTheme = new CColorTemplate;
    pTheme->SetName(dlg.GetName());
    CopyPageToTheme(*pTheme);
    m_themes.push_back(pTheme);
    const int nIndex = (int)m_themes.size() - 1;
    // InsertString puts the entry exactly at nIndex, whereas AddString would sort it in a sorted
    // combo and break the match with m_themes.
    combo.InsertString(nIndex, pTheme->GetName());
    combo.SetCurSel(nIndex);
    m_nSelected = nIndex;
    UpdateThemeButtons(nIndex);
    return 0;
}

LRESULT CPropColorPage::OnDelete(WORD, WORD, HWND, BOOL&)
{
    CComboBox combo(GetDlgItem(IDC_CLR_THEMA));
    const int nSel = combo.GetCurSel();
    // Also catches CB_ERR, which is -1, so an empty selection deletes nothing.
    if (nSel < FirstSavedTheme || (size_t)nSel >= m_themes.size())
        return 0;
    delete m_themes[nSel];
    // List and combo lose the same position, so later themes move down together: after deleting 3,
    // the former 4 is 3 in both.
    m_themes.erase(m_themes.begin() + nSel);
    combo.DeleteString(nSel);
    // The page still shows the deleted theme's colours, so it takes the default ones along with
    // the selection.
    CopyThemeToPage(*m_themes[DefaultTheme]);
    combo.SetCurSel(DefaultTheme);
    m_nSelected = DefaultTheme;
    UpdateThemeButtons(DefaultTheme);
    RedrawPage();
    return 0;
}

void CPropColorPage::DrawItem(LPDRAWITEMSTRUCT pDis)
{
    const int nSlot = pDis != NULL ? SlotOfButton((int)pDis->CtlID) : -1;
    if (nSlot < 0) {
        // Tells the owner-draw message handling that this control was not drawn here.
        m_bHandledOD = FALSE;
        return;
    }
    wchar_t szText[64] = L"";
    ::GetWindowTextW(pDis->hwndItem, szText, 64);
    // The caption is drawn in the inverse of the button's colour, to stand out from it.
    Draw(pDis, szText, m_colors[nSlot], InvertColor(m_colors[nSlot]));
}
