/*
 * Holds the reader's settings and carries them between memory and option.xml. The constructor
 * fills in defaults, SetDataFolder sets the path that Load and Save both need, Load overwrites the
 * fields from whichever sections the file has, and Save builds a new document from all of them
 * before it writes. Load also decides whether the file is held, and Save refuses to write while it
 * is. Colours go through the table kColorKeys, which gives each its name, its default and, by its
 * order, the section it is saved in.
 */
#include "PluginOption.h"

#include <shlwapi.h>

#include "FeedDocument.h"
#include "XMLGetText.h"
#include "XmlText.h"
#include "DamagedFileNotice.h"
#include "KeptFile.h"

namespace {

// Read by column number in the constructor, so a new column needs its width here at the same
// position; a missing entry would be 0.
const int kDefaultColumnWidth[CPluginOption::ColumnCount] = { 20, 175, 20, 85, 175, 200, 80 };

// Colour keys in file order: the first eleven under "colorset", the last nine under "itembroset".
// A system colour index of -1 means the fixed colour beside it.
const struct ColorKey
{
    LPCWSTR name;
    int sysColor;
    COLORREF fixed;
} kColorKeys[] = {
    { L"label1", -1, RGB(200, 200, 0) },
    { L"label2", -1, RGB(200, 180, 0) },
    { L"label3", -1, RGB(200, 160, 0) },
    { L"label4", -1, RGB(200, 140, 0) },
    { L"label5", -1, RGB(200, 120, 0) },
    { L"new", -1, RGB(219, 0, 0) },
    { L"noread", COLOR_WINDOWTEXT, 0 },
    { L"read", COLOR_WINDOWTEXT, 0 },
    { L"itemlist1", COLOR_WINDOW, 0 },
    { L"itemlist2", COLOR_BTNFACE, 0 },
    { L"treebk", COLOR_WINDOW, 0 },
    { L"bodybk", -1, RGB(0, 128, 0) },
    { L"bronewibk", -1, RGB(255, 245, 245) },
    { L"bronoibk", -1, RGB(245, 245, 255) },
    { L"broreadibk", COLOR_BTNFACE, 0 },
    { L"brotitle", -1, RGB(255, 255, 255) },
    { L"brodesbk", -1, RGB(255, 255, 255) },
    { L"brodesbo", -1, RGB(0, 0, 0) },
    { L"brodestext", COLOR_WINDOWTEXT, 0 },
    { L"brofocus", -1, RGB(245, 255, 245) },
};
// Splits the table between the two sections: indices 0 to 10 are saved under colorset, 11 to 19
// under itembroset. A key inserted before the split needs this number raised, and ColorField's
// array needs the same insertion.
const int kColorSetCount = 11;
const int kColorKeyCount = sizeof kColorKeys / sizeof kColorKeys[0];

CString OptionText(IXMLDOMElement* pElement, LPCWSTR pszName)
{
    return CXMLGetText::GetAttributeText(pElement, pszName);
}

// "false" alone is false.
BOOL TrueUnlessFalse(IXMLDOMElement* pElement, LPCWSTR pszName)
{
    // The comparison is case-sensitive, so "False" and an empty text both give TRUE.
    return OptionText(pElement, pszName) == L"false" ? FALSE : TRUE;
}

// "true" alone is true.
BOOL FalseUnlessTrue(IXMLDOMElement* pElement, LPCWSTR pszName)
{
    return OptionText(pElement, pszName) == L"true" ? TRUE : FALSE;
}

int Number(IXMLDOMElement* pElement, LPCWSTR pszName)
{
    return CXMLGetText::ReadInt(OptionText(pElement, pszName));
}

// An empty text reads as the given value.
int NumberOr(IXMLDOMElement* pElement, LPCWSTR pszName, int nEmpty)
{
    const CString strText = OptionText(pElement, pszName);
    return strText.IsEmpty() ? nEmpty : CXMLGetText::ReadInt(strText);
}

// The result is null when there is no such child or when it is not an element, which lets Load
// skip a section with a plain if.
CComPtr<IXMLDOMElement> Section(IXMLDOMNode* pParent, LPCWSTR pszName)
{
    CComPtr<IXMLDOMNode> spNode = CXMLGetText::FindChild(pParent, pszName);
    CComPtr<IXMLDOMElement> spElement;
    if (spNode)
        spNode->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&spElement));
    return spElement;
}

CString OptionDecimal(int n)
{
    CString s;
    s.Format(L"%d", n);
    return s;
}

LPCWSTR Flag(BOOL b)
{
    return b == 1 ? L"true" : L"false";
}

// Builds elements of one document; the first failure sticks.
class CElementBuilder
{
public:
    // The document is held as a plain pointer without a reference, so the caller's own pointer
    // must outlive the builder. In Save, spDoc is declared first and therefore released last.
    explicit CElementBuilder(IXMLDOMDocument* pDoc) : m_pDoc(pDoc), m_bFailed(false) {}

    CComPtr<IXMLDOMElement> Create(LPCWSTR pszName)
    {
        CComPtr<IXMLDOMElement> spElement;
        // The flag is never cleared, so several elements may be created in a row and Failed tested
        // once, as Save does for feedset and common.
        if (FAILED(m_pDoc->createElement(CComBSTR(pszName), &spElement)) || !spElement)
            m_bFailed = true;
        return spElement;
    }
    // Static, like Append, so that WriteColor can use it without a builder. Both skip null
    // pointers, and each value goes through XmlWritableText before it is stored.
    static void Set(IXMLDOMElement* pElement, LPCWSTR pszName, LPCWSTR pszValue)
    {
        if (pElement != NULL)
            pElement->setAttribute(CComBSTR(pszName), CComVariant(tolmarch::XmlWritableText(pszValue).GetString()));
    }
    static void Append(IXMLDOMNode* pParent, IXMLDOMNode* pChild)
    {
        if (pParent != NULL && pChild != NULL) {
            CComPtr<IXMLDOMNode> spOut;
            pParent->appendChild(pChild, &spOut);
        }
    }
    bool Failed() const { return m_bFailed; }

private:
    IXMLDOMDocument* m_pDoc;
    bool m_bFailed;
};

} // namespace

// COM is started for the thread that makes the object, because Load and Save work with XML DOM
// objects. The destructor undoes this, so the object has to be destroyed on the same thread.
CPluginOption::CPluginOption()
    : m_nBaseSplit(200)
    , m_nTreeInfoSplit(600)
    , m_nBrowserSplit(200)
    , m_nRightSplitState(-1)
    , m_bAutoReloadAtStartup(TRUE)
    , m_bClearRecycleBoxAtEnd(FALSE)
    , m_bShowDescription(FALSE)
    , m_bSimpleListView(TRUE)
    , m_bOpenNewTab(FALSE)
    , m_bNoToolTip(FALSE)
    , m_bNoTreeToolTip(FALSE)
    , m_nReloadSpan(60)
    , m_nAsyncConnectionCount(10)
    , m_bNoNewWindowDialog(TRUE)
    , m_bHideToolBar(FALSE)
    , m_nSelectBrowser(0)
    , m_nSearchSite(0)
    , m_nClipMode(0)
    , m_bFixTabWidth(TRUE)
    , m_nPageRows(20)
    , m_nPageColumns(1)
    , m_hrCom(::CoInitializeEx(NULL, COINIT_APARTMENTTHREADED))
    , m_strStartPage(L"about:blank")
{
    for (int i = 0; i < ColumnCount; ++i) {
        m_nColumnIndex[i] = i;
        m_nColumnWidth[i] = kDefaultColumnWidth[i];
    }
    // System colours are looked up now and kept as plain RGB values, so a later change of the
    // Windows colours does not reach the fields by itself.
    for (const ColorKey& key : kColorKeys)
        *ColorField(key.name) = GetDefaultColor(key.name);
}

CPluginOption::~CPluginOption()
{
    // Also when COM was already initialised in the same model (S_FALSE); never for a thread in
    // another model.
    if (SUCCEEDED(m_hrCom))
        ::CoUninitialize();
}

// The name must not be null, and one missing from the table gives NULL. The callers here pass
// names taken from the table, so they dereference the result directly.
COLORREF* CPluginOption::ColorField(LPCWSTR pszName)
{
    // Entry i must belong to kColorKeys[i]: the loop finds the index by name in that table and
    // returns the pointer at the same index here. "new" is index 5 and gives m_clrNew. Reordering
    // one side alone would tie a key and its default to another colour's field.
    COLORREF* const fields[kColorKeyCount] = {
        &m_clrLabel[0], &m_clrLabel[1], &m_clrLabel[2], &m_clrLabel[3], &m_clrLabel[4],
        &m_clrNew, &m_clrNoRead, &m_clrRead, &m_clrItemList1, &m_clrItemList2, &m_clrTreeBk,
        &m_clrBodyBk, &m_clrBroNewItemBk, &m_clrBroNoReadItemBk, &m_clrBroReadItemBk, &m_clrBroTitle,
        &m_clrBroDescBk, &m_clrBroDescBorder, &m_clrBroDescText, &m_clrBroFocus,
    };
    for (int i = 0; i < kColorKeyCount; ++i) {
        if (wcscmp(kColorKeys[i].name, pszName) == 0)
            return fields[i];
    }
    return NULL;
}

COLORREF CPluginOption::GetDefaultColor(LPCWSTR pszName)
{
    for (const ColorKey& key : kColorKeys) {
        if (pszName != NULL && wcscmp(key.name, pszName) == 0)
            return key.sysColor >= 0 ? ::GetSysColor(key.sysColor) : key.fixed;
    }
    return RGB(0, 0, 0);
}

int CPluginOption::GetItemColumnIndex(int nColumn) const
{
    // A column number out of range answers for column 0, so the array is not read outside its
    // bounds.
    return (nColumn >= 0 && nColumn < ColumnCount) ? m_nColumnIndex[nColumn] : m_nColumnIndex[0];
}

void CPluginOption::SetItemColumnIndex(int nColumn, int nIndex)
{
    if (nColumn < 0 || nColumn >= ColumnCount)
        return;
    // A negative index puts the column back at its own number. Load passes -1 when vindex is
    // empty, so column 3 then gets 3.
    m_nColumnIndex[nColumn] = nIndex < 0 ? nColumn : nIndex;
}

int CPluginOption::GetItemColumnWidth(int nColumn) const
{
    return (nColumn >= 0 && nColumn < ColumnCount) ? m_nColumnWidth[nColumn] : m_nColumnWidth[0];
}

void CPluginOption::SetItemColumnWidth(int nColumn, int nWidth)
{
    if (nColumn < 0 || nColumn >= ColumnCount)
        return;
    // A negative width becomes 30, not the column's entry in kDefaultColumnWidth, and 0 is kept.
    // Load passes -1 for an empty width, so column 1 then gets 30 where the constructor gave 175.
    m_nColumnWidth[nColumn] = nWidth < 0 ? 30 : nWidth;
}

// Only stores the path and touches no file. When it returns false, for an empty folder or a joined
// path that does not fit, the earlier path stays in force.
bool CPluginOption::SetDataFolder(LPCWSTR pszFolder)
{
    if (pszFolder == NULL || *pszFolder == 0)
        return false;
    WCHAR szPath[MAX_PATH];
    if (::PathCombineW(szPath, pszFolder, L"option.xml") == NULL)
        return false;
    m_strFilePath = szPath;
    return true;
}

// Stores the parts in decimal: RGB(200, 180, 0) becomes red 200, green 180 and blue 0. On failure
// the result is null, which Append passes over.
CComPtr<IXMLDOMElement> CPluginOption::WriteColor(IXMLDOMDocument* pDoc, LPCWSTR pszName, COLORREF color)
{
    CComPtr<IXMLDOMElement> spElement;
    if (pDoc == NULL || FAILED(pDoc->createElement(CComBSTR(pszName), &spElement)) || !spElement)
        return NULL;
    CElementBuilder::Set(spElement, L"red", OptionDecimal(GetRValue(color)));
    CElementBuilder::Set(spElement, L"green", OptionDecimal(GetGValue(color)));
    CElementBuilder::Set(spElement, L"blue", OptionDecimal(GetBValue(color)));
    return spElement;
}

COLORREF CPluginOption::ReadColor(IXMLDOMElement* pParent, LPCWSTR pszName)
{
    CComPtr<IXMLDOMElement> spElement = Section(pParent, pszName);
    // A colour missing from the section goes to its default instead of staying as it was.
    if (!spElement)
        return GetDefaultColor(pszName);
    const int r = Number(spElement, L"red");
    const int g = Number(spElement, L"green");
    const int b = Number(spElement, L"blue");
    // Only the low byte of each part counts: a part of 300 becomes 44.
    return RGB(r & 0xFF, g & 0xFF, b & 0xFF);
}

// Returns 0 once the document is stored and -1 on the failures it checks. The last call alone
// touches the file, so an earlier return leaves the settings on disk as they were.
int CPluginOption::Save()
{
    // Load sets this when AfterFailedLoad returns false; Save then gives up before building
    // anything, until another Load clears it.
    if (m_bFileHeld)
        return -1;
    CComPtr<IXMLDOMDocument> spDoc;
    if (FAILED(CFeedDocument::Create(&spDoc)))
        return -1;
    CElementBuilder build(spDoc);

    CComPtr<IXMLDOMProcessingInstruction> spPi;
    if (FAILED(spDoc->createProcessingInstruction(CComBSTR(L"xml"), CComBSTR(L"version=\"1.0\" encoding=\"utf-8\""),
                                                  &spPi)) ||
        !spPi)
        return -1;
    // An XML declaration must come first in the document, so it is appended before the root. The
    // encoding it names is the one MSXML uses when it saves.
    CElementBuilder::Append(spDoc, spPi);
    CComPtr<IXMLDOMElement> spRoot = build.Create(L"optionroot");
    if (build.Failed())
        return -1;

    CComPtr<IXMLDOMElement> spWnd = build.Create(L"wndstate");
    if (build.Failed())
        return -1;
    CElementBuilder::Set(spWnd, L"basesplit", OptionDecimal(m_nBaseSplit));
    CElementBuilder::Set(spWnd, L"treeinfosplit", OptionDecimal(m_nTreeInfoSplit));
    CElementBuilder::Set(spWnd, L"browsersplit", OptionDecimal(m_nBrowserSplit));
    CElementBuilder::Set(spWnd, L"rightsplitstate", OptionDecimal(m_nRightSplitState));
    CElementBuilder::Append(spRoot, spWnd);

    CComPtr<IXMLDOMElement> spColumns = build.Create(L"itemcolumns");
    if (build.Failed())
        return -1;
    for (int i = 0; i < ColumnCount; ++i) {
        // Elements are named itemcolumn0, itemcolumn1 and so on, and Load builds the same names.
        // Renumbering the columns would therefore attach stored places and widths to other
        // columns.
        CComPtr<IXMLDOMElement> spColumn = build.Create(CString(L"itemcolumn") + OptionDecimal(i));
        if (build.Failed())
            return -1;
        CElementBuilder::Set(spColumn, L"vindex", OptionDecimal(m_nColumnIndex[i]));
        CElementBuilder::Set(spColumn, L"width", OptionDecimal(m_nColumnWidth[i]));
        CElementBuilder::Append(spColumns, spColumn);
    }
    CElementBuilder::Append(spRoot, spColumns);

    CComPtr<IXMLDOMElement> spStandard = build.Create(L"standard");
    if (build.Failed())
        return -1;
    CElementBuilder::Set(spStandard, L"opening", Flag(m_bAutoReloadAtStartup));
    CElementBuilder::Set(spStandard, L"end", Flag(m_bClearRecycleBoxAtEnd));
    CElementBuilder::Set(spStandard, L"desc", Flag(m_bShowDescription));
    CElementBuilder::Set(spStandard, L"view", Flag(m_bSimpleListView));
    CElementBuilder::Set(spStandard, L"newtab", Flag(m_bOpenNewTab));
    CElementBuilder::Set(spStandard, L"notip", Flag(m_bNoToolTip));
    CElementBuilder::Set(spStandard, L"notreetip", Flag(m_bNoTreeToolTip));
    CElementBuilder::Append(spRoot, spStandard);

    CComPtr<IXMLDOMElement> spFeed = build.Create(L"feedset");
    CComPtr<IXMLDOMElement> spCommon = build.Create(L"common");
    if (build.Failed())
        return -1;
    CString strSpan;
    strSpan.Format(L"%u", (unsigned)m_nReloadSpan);
    CElementBuilder::Set(spFeed, L"span", strSpan);
    CElementBuilder::Set(spFeed, L"max", OptionDecimal(m_nAsyncConnectionCount));
    CElementBuilder::Set(spCommon, L"allkeep", m_commonSettings.GetAllKeep() ? L"true" : L"false");
    CElementBuilder::Set(spCommon, L"keepdays", OptionDecimal(m_commonSettings.GetKeepDays()));
    const int nKeepState = m_commonSettings.GetKeepState();
    // 0 is written as noread, 2 as none and anything else as read. Load maps the words back the
    // same way, so an unknown word gives 1.
    CElementBuilder::Set(spCommon, L"keepstate", nKeepState == 0 ? L"noread" : nKeepState == 2 ? L"none" : L"read");
    CElementBuilder::Set(spCommon, L"updatelevel", OptionDecimal(m_commonSettings.GetUpdateLevel()));
    CElementBuilder::Append(spFeed, spCommon);
    CElementBuilder::Append(spRoot, spFeed);

    CComPtr<IXMLDOMElement> spBrowser = build.Create(L"browserset");
    if (build.Failed())
        return -1;
    static const LPCWSTR kBrowsers[] = { L"regular", L"corvana", L"ieexplorer", L"firefox" };
    CElementBuilder::Set(spBrowser, L"nodlgcheck", Flag(m_bNoNewWindowDialog));
    CElementBuilder::Set(spBrowser, L"hidetoolbar", Flag(m_bHideToolBar));
    // The value is an index into kBrowsers, and anything outside 1 to 3 is stored as regular: 5
    // comes back from Load as 0. Load spells out the same words, so a new browser needs both
    // places changed.
    CElementBuilder::Set(spBrowser, L"selectbw",
                         (m_nSelectBrowser >= 1 && m_nSelectBrowser <= 3) ? kBrowsers[m_nSelectBrowser] : kBrowsers[0]);
    CElementBuilder::Set(spBrowser, L"searchsite", OptionDecimal(m_nSearchSite));
    CElementBuilder::Set(spBrowser, L"clipmode", OptionDecimal(m_nClipMode));
    CElementBuilder::Set(spBrowser, L"fixwidth", m_bFixTabWidth != 0 ? L"true" : L"false");
    CElementBuilder::Append(spRoot, spBrowser);

    CComPtr<IXMLDOMElement> spColorSet = build.Create(L"colorset");
    if (build.Failed())
        return -1;
    for (int i = 0; i < kColorSetCount; ++i)
        CElementBuilder::Append(spColorSet, WriteColor(spDoc, kColorKeys[i].name, *ColorField(kColorKeys[i].name)));
    CElementBuilder::Append(spRoot, spColorSet);

    CComPtr<IXMLDOMElement> spItemBro = build.Create(L"itembroset");
    CComPtr<IXMLDOMElement> spSb = build.Create(L"sbset");
    CComPtr<IXMLDOMElement> spCount = build.Create(L"brocount");
    if (build.Failed())
        return -1;
    CElementBuilder::Set(spSb, L"sbname", m_strSbName);
    CElementBuilder::Set(spSb, L"sburl", m_strSbUrl);
    CElementBuilder::Set(spSb, L"sburlpname", m_strSbUrlParamName);
    // This spelling is part of the file format: Load reads the same letters, and changing them
    // would lose the value in existing files.
    CElementBuilder::Set(spSb, L"sbtitlenaem", m_strSbTitleParamName);
    CElementBuilder::Append(spItemBro, spSb);
    CElementBuilder::Set(spCount, L"ver", OptionDecimal(m_nPageRows));
    CElementBuilder::Set(spCount, L"hor", OptionDecimal(m_nPageColumns));
    CElementBuilder::Append(spItemBro, spCount);
    for (int i = kColorSetCount; i < kColorKeyCount; ++i)
        CElementBuilder::Append(spItemBro, WriteColor(spDoc, kColorKeys[i].name, *ColorField(kColorKeys[i].name)));
    CElementBuilder::Append(spRoot, spItemBro);

    CElementBuilder::Append(spDoc, spRoot);
    // Only S_OK counts as saved; any other success code also returns -1. Without a path from
    // SetDataFolder the finished document is dropped.
    if (m_strFilePath.IsEmpty() || tolmarch::SaveKeptDocument(spDoc, m_strFilePath) != S_OK)
        return -1;
    return 0;
}

// Each section is read on its own. One that is missing leaves its fields at the values they had,
// while in one that is present an empty attribute follows the rule of its reader or setter.
int CPluginOption::Load()
{
    m_bFileHeld = false;
    if (m_strFilePath.IsEmpty())
        return 0;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hrLoad = CFeedDocument::Create(&spDoc);
    CComPtr<IXMLDOMElement> spRoot;
    // LoadFile must return exactly S_OK, and its result stays in hrLoad for the failure branch.
    // When creating the document fails, LoadFile is not called and hrLoad keeps that error.
    const bool bParsed = SUCCEEDED(hrLoad) && (hrLoad = CFeedDocument::LoadFile(spDoc, m_strFilePath)) == S_OK;
    // Releasing the root of a document of another kind sends it down the same branch as a file
    // that did not load. There bParsed tells the two apart, and S_FALSE is passed because hrLoad
    // holds S_OK by then.
    if (bParsed && spDoc->get_documentElement(&spRoot) == S_OK && spRoot &&
        CXMLGetText::GetTagName(spRoot).CompareNoCase(L"optionroot") != 0)
        spRoot.Release();
    if (!spRoot) {
        // Settings that are there but do not load are kept aside; the defaults stand. Settings
        // that cannot be read for the moment are left alone and never written over. Only a
        // document of another kind counts as a failed read.
        if (!CDamagedFileNotice::AfterFailedLoad(m_strFilePath, bParsed ? S_FALSE : hrLoad))
            m_bFileHeld = true;
        return bParsed ? -1 : 0;
    }

    if (CComPtr<IXMLDOMElement> spWnd = Section(spRoot, L"wndstate")) {
        SetBaseSplit(Number(spWnd, L"basesplit"));
        SetTreeInfoSplit(Number(spWnd, L"treeinfosplit"));
        SetBrowserSplit(Number(spWnd, L"browsersplit"));
        SetRightSplitState(NumberOr(spWnd, L"rightsplitstate", -1));
    }
    if (CComPtr<IXMLDOMElement> spColumns = Section(spRoot, L"itemcolumns")) {
        for (int i = 0; i < ColumnCount; ++i) {
            if (CComPtr<IXMLDOMElement> spColumn = Section(spColumns, CString(L"itemcolumn") + OptionDecimal(i))) {
                SetItemColumnIndex(i, NumberOr(spColumn, L"vindex", -1));
                SetItemColumnWidth(i, NumberOr(spColumn, L"width", -1));
            }
        }
    }
    if (CComPtr<IXMLDOMElement> spStandard = Section(spRoot, L"standard")) {
        SetAutoReloadAtStartup(TrueUnlessFalse(spStandard, L"opening"));
        SetClearRecycleBoxAtEnd(FalseUnlessTrue(spStandard, L"end"));
        SetShowDescription(FalseUnlessTrue(spStandard, L"desc"));
        SetSimpleListView(TrueUnlessFalse(spStandard, L"view"));
        SetOpenNewTab(FalseUnlessTrue(spStandard, L"newtab"));
        SetNoToolTip(FalseUnlessTrue(spStandard, L"notip"));
        SetNoTreeToolTip(FalseUnlessTrue(spStandard, L"notreetip"));
    }
    if (CComPtr<IXMLDOMElement> spFeed = Section(spRoot, L"feedset")) {
        SetReloadSpan(Number(spFeed, L"span"));
        SetAsyncConnectionCount(Number(spFeed, L"max"));
        if (CComPtr<IXMLDOMElement> spCommon = Section(spFeed, L"common")) {
            // Filled from a new object and handed over whole, so no value from the former
            // m_commonSettings is mixed in.
            CSiteSettings settings;
            settings.SetAllKeep(TrueUnlessFalse(spCommon, L"allkeep") != FALSE);
            settings.SetKeepDays(Number(spCommon, L"keepdays"));
            const CString strKeepState = OptionText(spCommon, L"keepstate");
            settings.SetKeepState(strKeepState == L"noread" ? 0 : strKeepState == L"none" ? 2 : 1);
            settings.SetUpdateLevel(Number(spCommon, L"updatelevel"));
            SetCommonSettings(settings);
        }
    }
    if (CComPtr<IXMLDOMElement> spBrowser = Section(spRoot, L"browserset")) {
        SetNoNewWindowDialog(FalseUnlessTrue(spBrowser, L"nodlgcheck"));
        SetHideToolBar(FalseUnlessTrue(spBrowser, L"hidetoolbar"));
        const CString strBrowser = OptionText(spBrowser, L"selectbw");
        SetSelectBrowser(strBrowser == L"corvana" ? 1 : strBrowser == L"ieexplorer" ? 2 : strBrowser == L"firefox" ? 3 : 0);
        const int nSearch = NumberOr(spBrowser, L"searchsite", 0);
        SetSearchSite(nSearch < 0 ? 0 : nSearch);
        SetClipMode(NumberOr(spBrowser, L"clipmode", 0));
        SetFixTabWidth(TrueUnlessFalse(spBrowser, L"fixwidth"));
    }
    CComPtr<IXMLDOMElement> spItemBro = Section(spRoot, L"itembroset");
    if (spItemBro) {
        if (CComPtr<IXMLDOMElement> spSb = Section(spItemBro, L"sbset")) {
            SetSbName(OptionText(spSb, L"sbname"));
            SetSbUrl(OptionText(spSb, L"sburl"));
            SetSbUrlParamName(OptionText(spSb, L"sburlpname"));
            SetSbTitleParamName(OptionText(spSb, L"sbtitlenaem"));
        }
        if (CComPtr<IXMLDOMElement> spCount = Section(spItemBro, L"brocount")) {
            // The item list page divides by both, so neither may fall below 1.
            const int nRows = Number(spCount, L"ver");
            const int nColumns = Number(spCount, L"hor");
            // The fallbacks equal the constructor's values: 0 stored rows give 20 and 0 stored
            // columns give 1, while 3 stays 3.
            SetPageRows(nRows < 1 ? 20 : nRows);
            SetPageColumns(nColumns < 1 ? 1 : nColumns);
        }
    }
    if (CComPtr<IXMLDOMElement> spColorSet = Section(spRoot, L"colorset")) {
        // Goes through all twenty keys, not only the eleven that Save puts here. The other nine
        // take their value from this section, or their default, and keep it only when the file has
        // no itembroset section.
        for (const ColorKey& key : kColorKeys)
            *ColorField(key.name) = ReadColor(spColorSet, key.name);
    }
    // Runs after colorset because both loops set these nine fields and the last one wins: with
    // bodybk in both sections, the value here stays.
    if (spItemBro) {
        for (int i = kColorSetCount; i < kColorKeyCount; ++i)
            *ColorField(kColorKeys[i].name) = ReadColor(spItemBro, kColorKeys[i].name);
    }
    return 0;
}
