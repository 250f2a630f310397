// Every setting of the feed reader, kept in "option.xml" in the plugin's data folder.
#pragma once

#include <windows.h>
#include <msxml2.h>
#include <atlbase.h>
#include <atlstr.h>

#include "SiteSettings.h"

// Holds the settings in memory between Load and Save. The inline setters change one field each and
// write nothing to disk, so a change lasts beyond this object only after Save. Some setters
// replace a value outside their range with a fixed one, while others store what they are given;
// code that uses a value should check which kind it came from.
class CPluginOption
{
public:
    // Sizes both column arrays, so column numbers run from 0 to 6.
    enum { ColumnCount = 7 };

    // Every default; initialises COM for the calling thread.
    CPluginOption();
    virtual ~CPluginOption();
    // Copying is off: a copy would carry the result of a COM initialisation that it never made
    // itself.
    CPluginOption(const CPluginOption&) = delete;
    CPluginOption& operator=(const CPluginOption&) = delete;

    // The option file becomes "option.xml" in the folder; false for an empty folder or a path
    // that cannot be formed.
    bool SetDataFolder(LPCWSTR pszFolder);
    CString GetOptionFilePath() const { return m_strFilePath; }
    // 0 also when there is no file to read (every value stays); -1 for a document that cannot be
    // created or whose root is not "optionroot".
    int Load();
    // 0 when written; -1 when the document cannot be built or the file cannot be written (the
    // old file then stays as it was).
    int Save();

    // No parent is passed in; the new element goes back to the caller in a smart pointer that
    // holds its own reference.
    static CComPtr<IXMLDOMElement> WriteColor(IXMLDOMDocument* pDoc, LPCWSTR pszName, COLORREF color);
    static COLORREF ReadColor(IXMLDOMElement* pParent, LPCWSTR pszName);
    // The default of a colour key (system colours read now); black for a name that is none.
    static COLORREF GetDefaultColor(LPCWSTR pszName);

    int GetBaseSplit() const { return m_nBaseSplit; }
    // Only a negative position is replaced: -5 becomes 200, while 0 is kept as a real position.
    void SetBaseSplit(int n) { m_nBaseSplit = n < 0 ? 200 : n; }
    int GetTreeInfoSplit() const { return m_nTreeInfoSplit; }
    // The same rule as for the base split, but a negative value becomes 600 here.
    void SetTreeInfoSplit(int n) { m_nTreeInfoSplit = n < 0 ? 600 : n; }
    int GetBrowserSplit() const { return m_nBrowserSplit; }
    void SetBrowserSplit(int n) { m_nBrowserSplit = n < 0 ? 200 : n; }
    int GetRightSplitState() const { return m_nRightSplitState; }
    // The state is one of -1, 0 and 1; anything else falls back to -1, so 2 is stored as -1.
    void SetRightSplitState(int n) { m_nRightSplitState = (n >= -1 && n <= 1) ? n : -1; }

    // Index and width sit in parallel arrays, so one column number addresses the same column in
    // both.
    int GetItemColumnIndex(int nColumn) const;
    void SetItemColumnIndex(int nColumn, int nIndex);
    int GetItemColumnWidth(int nColumn) const;
    void SetItemColumnWidth(int nColumn, int nWidth);

    BOOL GetAutoReloadAtStartup() const { return m_bAutoReloadAtStartup; }
    // The flags are stored as passed. BOOL is an int, so a caller may leave a non-zero value other
    // than TRUE here; test the getters against zero, not for equality with TRUE.
    void SetAutoReloadAtStartup(BOOL b) { m_bAutoReloadAtStartup = b; }
    BOOL GetClearRecycleBoxAtEnd() const { return m_bClearRecycleBoxAtEnd; }
    void SetClearRecycleBoxAtEnd(BOOL b) { m_bClearRecycleBoxAtEnd = b; }
    BOOL GetShowDescription() const { return m_bShowDescription; }
    void SetShowDescription(BOOL b) { m_bShowDescription = b; }
    BOOL GetSimpleListView() const { return m_bSimpleListView; }
    void SetSimpleListView(BOOL b) { m_bSimpleListView = b; }
    BOOL GetOpenNewTab() const { return m_bOpenNewTab; }
    void SetOpenNewTab(BOOL b) { m_bOpenNewTab = b; }
    BOOL GetNoToolTip() const { return m_bNoToolTip; }
    void SetNoToolTip(BOOL b) { m_bNoToolTip = b; }
    BOOL GetNoTreeToolTip() const { return m_bNoTreeToolTip; }
    void SetNoTreeToolTip(BOOL b) { m_bNoTreeToolTip = b; }

    int GetReloadSpan() const { return m_nReloadSpan; }
    // Stored without a range check, zero and negative values included, so whoever uses the span
    // has to cope with them.
    void SetReloadSpan(int n) { m_nReloadSpan = n; }
    // A count read from the file is not capped: the update engine starts what it can.
    int GetAsyncConnectionCount() const { return m_nAsyncConnectionCount; }
    // Zero is replaced too, unlike in the split setters: 0 and -1 both become 10. There is no
    // upper limit, so 500 stays 500.
    void SetAsyncConnectionCount(int n) { m_nAsyncConnectionCount = n <= 0 ? 10 : n; }
    // Returns a copy: changing it has no effect on the options until it is handed back through
    // SetCommonSettings.
    CSiteSettings GetCommonSettings() const { return m_commonSettings; }
    void SetCommonSettings(CSiteSettings settings) { m_commonSettings = settings; }

    BOOL GetNoNewWindowDialog() const { return m_bNoNewWindowDialog; }
    void SetNoNewWindowDialog(BOOL b) { m_bNoNewWindowDialog = b; }
    BOOL GetHideToolBar() const { return m_bHideToolBar; }
    void SetHideToolBar(BOOL b) { m_bHideToolBar = b; }
    int GetSelectBrowser() const { return m_nSelectBrowser; }
    // Kept as passed; the number is not checked against any list of browsers here.
    void SetSelectBrowser(int n) { m_nSelectBrowser = n; }
    int GetSearchSite() const { return m_nSearchSite; }
    void SetSearchSite(int n) { m_nSearchSite = n; }
    int GetClipMode() const { return m_nClipMode; }
    // Folds every non-zero value into 1, so -3 and 7 are both stored as 1.
    void SetClipMode(int n) { m_nClipMode = n != 0 ? 1 : 0; }
    BOOL GetFixTabWidth() const { return m_bFixTabWidth; }
    void SetFixTabWidth(BOOL b) { m_bFixTabWidth = b; }

    COLORREF GetLabel1Color() const { return m_clrLabel[0]; }
    // Label n lives at index n - 1. The item labels that CSaveItemLoader reads count from 0 as
    // well, so "need01" gives 0 and "need05" gives 4, the index of the fifth colour.
    void SetLabel1Color(COLORREF c) { m_clrLabel[0] = c; }
    COLORREF GetLabel2Color() const { return m_clrLabel[1]; }
    void SetLabel2Color(COLORREF c) { m_clrLabel[1] = c; }
    COLORREF GetLabel3Color() const { return m_clrLabel[2]; }
    void SetLabel3Color(COLORREF c) { m_clrLabel[2] = c; }
    COLORREF GetLabel4Color() const { return m_clrLabel[3]; }
    void SetLabel4Color(COLORREF c) { m_clrLabel[3] = c; }
    COLORREF GetLabel5Color() const { return m_clrLabel[4]; }
    void SetLabel5Color(COLORREF c) { m_clrLabel[4] = c; }
    COLORREF GetNewColor() const { return m_clrNew; }
    void SetNewColor(COLORREF c) { m_clrNew = c; }
    COLORREF GetNoReadColor() const { return m_clrNoRead; }
    void SetNoReadColor(COLORREF c) { m_clrNoRead = c; }
    COLORREF GetReadColor() const { return m_clrRead; }
    void SetReadColor(COLORREF c) { m_clrRead = c; }
    COLORREF GetItemList1Color() const { return m_clrItemList1; }
    void SetItemList1Color(COLORREF c) { m_clrItemList1 = c; }
    COLORREF GetItemList2Color() const { return m_clrItemList2; }
    void SetItemList2Color(COLORREF c) { m_clrItemList2 = c; }
    COLORREF GetTreeBkColor() const { return m_clrTreeBk; }
    void SetTreeBkColor(COLORREF c) { m_clrTreeBk = c; }

    CString GetSbName() const { return m_strSbName; }
    // CString takes the text itself, so the caller's buffer may go away afterwards. A null pointer
    // leaves the string empty.
    void SetSbName(LPCWSTR psz) { m_strSbName = psz; }
    CString GetSbUrl() const { return m_strSbUrl; }
    void SetSbUrl(LPCWSTR psz) { m_strSbUrl = psz; }
    CString GetSbUrlParamName() const { return m_strSbUrlParamName; }
    void SetSbUrlParamName(LPCWSTR psz) { m_strSbUrlParamName = psz; }
    CString GetSbTitleParamName() const { return m_strSbTitleParamName; }
    void SetSbTitleParamName(LPCWSTR psz) { m_strSbTitleParamName = psz; }
    int GetPageRows() const { return m_nPageRows; }
    // Rows and columns are stored unchecked; code that divides by them or loops over them has to
    // handle zero and negative values.
    void SetPageRows(int n) { m_nPageRows = n; }
    int GetPageColumns() const { return m_nPageColumns; }
    void SetPageColumns(int n) { m_nPageColumns = n; }

    COLORREF GetBodyBkColor() const { return m_clrBodyBk; }
    void SetBodyBkColor(COLORREF c) { m_clrBodyBk = c; }
    COLORREF GetBroNewItemBkColor() const { return m_clrBroNewItemBk; }
    void SetBroNewItemBkColor(COLORREF c) { m_clrBroNewItemBk = c; }
    COLORREF GetBroNoReadItemBkColor() const { return m_clrBroNoReadItemBk; }
    void SetBroNoReadItemBkColor(COLORREF c) { m_clrBroNoReadItemBk = c; }
    COLORREF GetBroReadItemBkColor() const { return m_clrBroReadItemBk; }
    void SetBroReadItemBkColor(COLORREF c) { m_clrBroReadItemBk = c; }
    COLORREF GetBroTitleColor() const { return m_clrBroTitle; }
    void SetBroTitleColor(COLORREF c) { m_clrBroTitle = c; }
    COLORREF GetBroDescBkColor() const { return m_clrBroDescBk; }
    void SetBroDescBkColor(COLORREF c) { m_clrBroDescBk = c; }
    COLORREF GetBroDescBorderColor() const { return m_clrBroDescBorder; }
    void SetBroDescBorderColor(COLORREF c) { m_clrBroDescBorder = c; }
    COLORREF GetBroDescTextColor() const { return m_clrBroDescText; }
    void SetBroDescTextColor(COLORREF c) { m_clrBroDescText = c; }
    COLORREF GetBroFocusColor() const { return m_clrBroFocus; }
    void SetBroFocusColor(COLORREF c) { m_clrBroFocus = c; }

    // Kept for the option dialog's start page; neither saved nor loaded.
    CString GetStartPage() const { return m_strStartPage; }
    void SetStartPage(LPCWSTR psz) { m_strStartPage = psz; }

private:
    // The colour fields by their element names, for the reading and writing loops.
    COLORREF* ColorField(LPCWSTR pszName);

    // The plain fields from here on have no initialiser, unlike m_bFileHeld, so the constructor
    // must give each one a value. A field added without that would hold garbage until Load or a
    // setter filled it.
    int m_nBaseSplit;
    int m_nTreeInfoSplit;
    int m_nBrowserSplit;
    // Stays within -1 to 1 as long as it is changed through its setter.
    int m_nRightSplitState;
    int m_nColumnIndex[ColumnCount];
    int m_nColumnWidth[ColumnCount];
    BOOL m_bAutoReloadAtStartup;
    BOOL m_bClearRecycleBoxAtEnd;
    BOOL m_bShowDescription;
    BOOL m_bSimpleListView;
    BOOL m_bOpenNewTab;
    BOOL m_bNoToolTip;
    BOOL m_bNoTreeToolTip;
    int m_nReloadSpan;
    int m_nAsyncConnectionCount;
    CSiteSettings m_commonSettings;
    BOOL m_bNoNewWindowDialog;
    BOOL m_bHideToolBar;
    int m_nSelectBrowser;
    int m_nSearchSite;
    int m_nClipMode;
    BOOL m_bFixTabWidth;
    // A COLORREF keeps red in the lowest byte: RGB(255, 128, 0) is 0x000080FF, the reverse of the
    // #RRGGBB order used in HTML. Swap the bytes when converting between the two.
    COLORREF m_clrLabel[5];
    COLORREF m_clrNew;
    COLORREF m_clrNoRead;
    COLORREF m_clrRead;
    COLORREF m_clrItemList1;
    COLORREF m_clrItemList2;
    COLORREF m_clrTreeBk;
    CString m_strSbName;
    CString m_strSbUrl;
    CString m_strSbUrlParamName;
    CString m_strSbTitleParamName;
    int m_nPageRows;
    int m_nPageColumns;
    COLORREF m_clrBodyBk;
    COLORREF m_clrBroNewItemBk;
    COLORREF m_clrBroNoReadItemBk;
    COLORREF m_clrBroReadItemBk;
    COLORREF m_clrBroTitle;
    COLORREF m_clrBroDescBk;
    COLORREF m_clrBroDescBorder;
    COLORREF m_clrBroDescText;
    COLORREF m_clrBroFocus;

    CString m_strFilePath;
    // The file is there but could neither be read nor set aside: it is never written over.
    bool m_bFileHeld = false;
    // Result of the COM initialisation. S_FALSE (already initialised on this thread) is a success
    // and needs its own CoUninitialize; a failure such as RPC_E_CHANGED_MODE must not be balanced
    // by one.
    HRESULT m_hrCom;
    CString m_strStartPage;
};
