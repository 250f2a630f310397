#pragma once
// The navigation bar above the feed reader's browser: Back, Forward, Stop, Update, Home, the
// other-browser and subscribe drop-downs (the owner fills and handles them), an address box with
// the typed-address history, and Go. It drives the browser of the active page it is given.
#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>
#include <atlctrls.h>

#include <exdisp.h>

#include "BrowserBarCommands.h"

class CPluginOption;
class IBrowserPaneFrame;

class CBrowserToolBar : public ATL::CWindowImpl<CBrowserToolBar, WTL::CToolBarCtrl>
{
public:
    DECLARE_WND_SUPERCLASS(NULL, TOOLBARCLASSNAMEW)

    enum
    {
        kAddressMinWidth = 150,
        kAddressInitialWidth = 100,
        kAddressDropHeight = 200,
        kHistoryLimit = 10,
        kTypedUrlMaxChars = 2084,
    };

    CBrowserToolBar() {}
    ~CBrowserToolBar();

    BEGIN_MSG_MAP(CBrowserToolBar)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        COMMAND_HANDLER(IDC_ADDRESS_BOX, CBN_DROPDOWN, OnAddressDropDown)
        COMMAND_HANDLER(IDC_ADDRESS_BOX, CBN_SELCHANGE, OnAddressSelChange)
        NOTIFY_HANDLER(IDC_ADDRESS_BOX, CBEN_ENDEDITW, OnAddressEndEdit)
        NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnToolTipText)
        MESSAGE_HANDLER(OCM_COMMAND, OnReflectedCommand)
    END_MSG_MAP()

    void SetBrowser(IWebBrowser2* pBrowser);
    void SetAddress(LPCWSTR pszUrl);
    void SetOption(CPluginOption* pOption) { m_pOption = pOption; }
    void SetFrame(IBrowserPaneFrame* pFrame) { m_pFrame = pFrame; }
    // This bar has no search box; its owners call it anyway.
    void UpdateSearchIcon() {}
    void Go();

    HWND GetAddressBox() const { return m_addressBox.m_hWnd; }

    // Sends a command on to the window of the browser's document; nothing without one.
    static void ForwardToDocument(IWebBrowser2* pBrowser, WPARAM wParam, LPARAM lParam);
    // Whether a combo box's list holds the text, compared without case.
    static bool ListHolds(HWND hComboEx, LPCWSTR pszText, int* pIndex);
    // Inserts at the top and keeps no more than the limit; image -1 inserts without one.
    static void InsertAtTop(HWND hComboEx, LPCWSTR pszText, int nImage, int nLimit);

protected:
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnAddressDropDown(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnAddressSelChange(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnAddressEndEdit(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnToolTipText(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnReflectedCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    void FillTypedUrls(bool bLoadHistory);
    static HICON AddressIcon(LPCWSTR pszText, bool* pbShared);

    CComPtr<IWebBrowser2> m_spBrowser;
    WTL::CComboBoxEx m_addressBox;
    HIMAGELIST m_hImageList = NULL;
    CPluginOption* m_pOption = nullptr;
    IBrowserPaneFrame* m_pFrame = nullptr;

    // The typed-address history is read into the first address box that drops down, once for the
    // whole process.
    static bool s_bTypedUrlsLoaded;

public:
    static bool IsTypedUrlsLoaded() { return s_bTypedUrlsLoaded; }
};
