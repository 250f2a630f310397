// The clip history viewer: the snapshot pages of the history list one at a time in a web-browser
// control, with back and forward buttons, a drop-down of the pages and a slider through them.
// Links followed from a shown page open in a browser window of their own.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlhost.h>
#include <atlstr.h>
#include <atlwin.h>
#include <commctrl.h>
#include <exdisp.h>
#include <exdispid.h>

#include "HistoryUIHandler.h"
#include "PivletTypeLib.h"

class CHistoryWnd : public CWindowImpl<CHistoryWnd, CWindow, CFrameWinTraits>,
                    public IDispEventSimpleImpl<1, CHistoryWnd, &DIID_DWebBrowserEvents2>
{
public:
    DECLARE_WND_CLASS_EX(L"HistoryWnd", CS_DBLCLKS, COLOR_BTNFACE)

    enum { kToolBarId = 0x1000, kPageListId = 0x1001, kSliderId = 0x1002, kBrowserId = 0x1003, kReBarId = 0xE800 };
    enum { kBackCommand = 1, kForwardCommand = 2 };

    CHistoryWnd();
    ~CHistoryWnd();

    BEGIN_MSG_MAP(CHistoryWnd)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
        MESSAGE_HANDLER(WM_HSCROLL, OnHScroll)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    BEGIN_SINK_MAP(CHistoryWnd)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, DISPID_BEFORENAVIGATE2, OnBeforeNavigate2, &kBeforeNavigate2Info)
    END_SINK_MAP()

    HWND Create(HWND hWndOwner, RECT& rc, LPCWSTR pszTitle, DWORD dwStyle, DWORD dwExStyle);

    // Keeps the collection and the index, clamped into it; a shown viewer shows it at once.
    void SetData(IHistoryDataCollection* pCollection, UINT index);
    void ShowPage(UINT index);
    // Through the pages with wrap-around.
    void MovePage(int delta);
    void FillPageList();
    void UpdateSlider();

    void __stdcall OnBeforeNavigate2(IDispatch* pDisp, VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName,
                                     VARIANT* PostData, VARIANT* Headers, VARIANT_BOOL* Cancel);

    UINT GetIndex() const { return m_index; }
    HWND GetPageList() const { return m_pageList; }
    HWND GetSlider() const { return m_slider; }
    CComPtr<IWebBrowser2> GetBrowser() const { return m_spBrowser; }
    CHistoryUIHandler* GetUIHandler() const { return m_pUIHandler; }

    static _ATL_FUNC_INFO kBeforeNavigate2Info;

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
    LRESULT OnHScroll(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled);
    UINT Count();
    void Layout();
    void SelectPage(UINT index);
    void ShowChevronMenu(const NMREBARCHEVRON* pnm);

    CComPtr<IHistoryDataCollection> m_spCollection;
    UINT m_index = 0;
    HWND m_toolbar = NULL;
    HIMAGELIST m_hToolImages = NULL;
    HWND m_pageList = NULL;
    HWND m_slider = NULL;
    HWND m_rebar = NULL;
    CAxWindow m_host;
    CComPtr<IWebBrowser2> m_spBrowser;
    CHistoryUIHandler* m_pUIHandler = NULL;
    bool m_advised = false;
    CString m_strShowing;   // the address ShowPage sent, until its navigation begins
};
