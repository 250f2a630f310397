#pragma once
// The search box at the right end of the browser pane's tab bar: an editable list of earlier
// searches and a drop-down button with the selected site's icon whose arrow opens the site menu.
// A search converts the text into the site's character set, form-encodes it, appends it to the
// site's query prefix and navigates the active page there; the history lives in "searchlog.xml".
#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>
#include <atlctrls.h>

#include <exdisp.h>

#include <vector>

#include "BrowserBarCommands.h"
#include "SearchSite.h"

class CPluginOption;
class IBrowserPaneFrame;

class CBrowserSearchToolBar : public ATL::CWindowImpl<CBrowserSearchToolBar, WTL::CToolBarCtrl>
{
public:
    DECLARE_WND_SUPERCLASS(NULL, TOOLBARCLASSNAMEW)

    enum
    {
        kBoxMinWidth = 150,
        kBoxInitialWidth = 100,
        kBoxDropHeight = 200,
        kHistoryLimit = 10,
    };

    CBrowserSearchToolBar() {}
    ~CBrowserSearchToolBar();

    BEGIN_MSG_MAP(CBrowserSearchToolBar)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        COMMAND_HANDLER(IDC_SEARCH_BOX, CBN_SELCHANGE, OnBoxSelChange)
        COMMAND_ID_HANDLER(ID_SEARCH_ENGINE1, OnSelectSite)
        COMMAND_ID_HANDLER(ID_SEARCH_ENGINE2, OnSelectSite)
        COMMAND_ID_HANDLER(ID_CLEAR_SEARCH_HISTORY, OnDeleteHistory)
        NOTIFY_HANDLER(IDC_SEARCH_BOX, CBEN_ENDEDITW, OnBoxEndEdit)
        NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnToolTipText)
        MESSAGE_HANDLER(OCM_COMMAND, OnReflectedCommand)
    END_MSG_MAP()

    void SetBrowser(IWebBrowser2* pBrowser);
    void SetOption(CPluginOption* pOption) { m_pOption = pOption; }
    // Set before creation: creation reads the history from the frame's data folder.
    void SetFrame(IBrowserPaneFrame* pFrame) { m_pFrame = pFrame; }
    void UpdateSiteIcon();
    void ShowSiteMenu(int x, int y);
    void DoSearch();
    void SelectSite(int nIndex);
    // The history from the file: a file that is there but could not be read is not written over
    // afterwards (SaveSearchLog answers S_FALSE), one that was read and does not load is set aside.
    HRESULT LoadSearchLog(LPCWSTR pszFileName);
    HRESULT SaveSearchLog(LPCWSTR pszFileName);

    HWND GetSearchBox() const { return m_box.m_hWnd; }
    const std::vector<CSearchSite>& GetSites() const { return m_sites; }

protected:
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnBoxSelChange(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnSelectSite(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnDeleteHistory(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnBoxEndEdit(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnToolTipText(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnReflectedCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    int GetSelectedSite() const;
    bool MakePath(LPCWSTR pszFileName, CString& strPath) const;

    CComPtr<IWebBrowser2> m_spBrowser;
    WTL::CComboBoxEx m_box;
    std::vector<CSearchSite> m_sites;
    HIMAGELIST m_hImageList = NULL;
    CPluginOption* m_pOption = nullptr;
    IBrowserPaneFrame* m_pFrame = nullptr;
    // The history file is there but was not read: it is left as it is.
    bool m_bLogHeld = false;
};
