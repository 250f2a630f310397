// The tab browser's main tool bar: navigation buttons with history drop-downs, the side bar
// toggles, the address box with its Go button and the search box with its sites. It follows the
// active tab's browser and keeps the chosen search site and the search history in
// "StandardBar.xml".
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlctrls.h>
#include <commctrl.h>
#include <exdisp.h>
#include <exdispid.h>

#include <vector>

#include "BrowserFrameBar.h"
#include "FindComboBoxCtrl.h"
#include "SearchSite.h"

class CBFStandardBar
    : public CWindowImpl<CBFStandardBar, WTL::CToolBarCtrl>
    , public IDispEventSimpleImpl<1, CBFStandardBar, &DIID_DWebBrowserEvents2>
    , public IBrowserFrameBar
{
public:
    DECLARE_WND_SUPERCLASS(L"CorvanaStandardBar", TOOLBARCLASSNAME)

    enum
    {
        ID_BACK = 32788,
        ID_FORWARD = 32789,
        ID_STOP = 32791,
        ID_REFRESH = 32793,
        ID_FAVORITE = 32786,
        ID_HISTORYLIST = 32777,
        ID_HOMEPAGE = 32790,
        ID_ADDRESS_PLACE = 8192,
        ID_GO = 4098,
        ID_SEPARATOR = 43981,
        ID_FOCUS_ADDRESS = 32814,
        AddressBoxId = 4096,
        SearchBoxId = 4097,
        FocusAddressCode = 0x1111,
        MinimumAddressWidth = 100,
        MinimumSearchWidth = 50,
        AddressListLimit = 512,
        SearchHistoryLimit = 10,
        TravelMenuLimit = 10,
    };

    CBFStandardBar();
    virtual ~CBFStandardBar();

    BEGIN_MSG_MAP(CBFStandardBar)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(OCM_COMMAND, OnReflectedCommand)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(OCM_NOTIFY, OnReflectedNotify)
    ALT_MSG_MAP(AddressBoxId)
        MESSAGE_HANDLER(WM_CTLCOLOREDIT, OnCtlColorEdit)
    END_MSG_MAP()

    BEGIN_SINK_MAP(CBFStandardBar)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_COMMANDSTATECHANGE, OnCommandStateChange, &kCommandStateInfo)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_NAVIGATECOMPLETE2, OnNavigateComplete2, &kDispUrlInfo)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_SETSECURELOCKICON, OnSetSecureLockIcon, &kOneLongInfo)
    END_SINK_MAP()

    virtual void __stdcall OnCommandStateChange(long Command, VARIANT_BOOL Enable);
    virtual void __stdcall OnNavigateComplete2(IDispatch* pDisp, VARIANT* URL);
    virtual void __stdcall OnSetSecureLockIcon(long SecureLockIcon);

    // The frame's notice that the favourites pane was shown or hidden.
    void OnFrameNotify1(DWORD value) override { SetFavoriteChecked((BOOL)value); }
    void SetFavoriteChecked(BOOL checked);

    void SetBrowser(IWebBrowser2* pBrowser);
    IWebBrowser2* GetBrowser() const { return m_spBrowser; }
    void SetSearchSite(int index);
    int GetSearchSiteIndex() const { return m_currentSite; }
    int GetSearchBoxWidth() const { return m_searchBoxWidth; }
    void SetSearchBoxWidth(int width);
    // *pParserMade (optional): whether the XML parser could be made, so that the caller tells a file
    // that does not load from one that could not be read at all; E_OUTOFMEMORY when the parser ran
    // out of memory, which says nothing of the file either.
    HRESULT LoadSettings(LPCWSTR pszPath, bool* pParserMade = NULL);
    HRESULT SaveSettings(LPCWSTR pszPath);
    void Navigate();
    void OnSearch();
    void FocusAddressBox();
    void LoadTypedUrls(BOOL readRegistry);
    void ShowTravelLogMenu(BOOL back, const RECT& rcButton, int limit);
    void ShowSearchSiteMenu(const NMFCBSITEMENU* pNotify);

    WTL::CComboBoxEx& GetAddressBox() { return m_addressBox; }
    CFindComboBoxCtrl& GetSearchBox() { return m_searchBox; }
    const std::vector<CSearchSite>& GetSearchSites() const { return m_sites; }
    BOOL IsSecure() const { return m_secure; }

    // Where the typed addresses are read from (under the current user); tests point it elsewhere.
    static LPCWSTR s_pszTypedUrlsKey;
    // Whether the process has read the typed addresses (the first drop-down reads them).
    static bool s_typedUrlsRead;
    // Starts the drag of an address out of the address box (DragUrl unless a test puts another);
    // none: the address box drags nothing.
    static HRESULT(CALLBACK* s_pfnBeginUrlDrag)(LPCWSTR pszUrl);
    // The address as an OLE drag (copy or link) with the bar's data object and drop source; the
    // result of DoDragDrop.
    static HRESULT CALLBACK DragUrl(LPCWSTR pszUrl);

    static _ATL_FUNC_INFO kCommandStateInfo;
    static _ATL_FUNC_INFO kDispUrlInfo;
    static _ATL_FUNC_INFO kOneLongInfo;

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnReflectedCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCtlColorEdit(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnToolTip(NMTTDISPINFOW* pInfo);
    LRESULT OnDropDown(NMTOOLBARW* pToolbar);
    void OnAddressDropDown();
    void OnButtonCommand(WPARAM wParam, LPARAM lParam);
    void BeginUrlDrag(LPCWSTR pszUrl);
    void BuildSearchSites();
    bool IsResizeGap(POINT pt);
    int GetPlaceWidth(int id);
    void SetPlaceWidth(int id, int width);
    void PlaceBox(HWND hBox, int id);
    void FocusActiveTab();
    int AddUrlIcon(LPCWSTR pszText);

    CComPtr<IWebBrowser2> m_spBrowser;
    bool m_advised;
    CContainedWindowT<WTL::CComboBoxEx> m_addressBox;
    CFindComboBoxCtrl m_searchBox;
    int m_searchBoxWidth;
    BOOL m_secure;
    std::vector<CSearchSite> m_sites;
    int m_currentSite;
    BOOL m_resizing;
    int m_resizeStartX;
    int m_resizeStartWidth;
    HIMAGELIST m_hButtonImages;
};

// The small shell icon of an address or file name; for an address without one, the module's page
// icon. NULL when there is none.
HICON GetUrlIcon(LPCWSTR pszText);
