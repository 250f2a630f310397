// The plugin's tab window in the shell: every floating window of the plugin in a list with its
// name and thumbnail, a tool bar to add, delete, show, hide, reorder, save and load them, the clip
// history of the selected window beside the list, and a notice when a window reloaded by itself.
// It works on the windows only through the plugin's IPivlet2 and learns of changes through the
// plugin's events.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlframe.h>
#include <atlsplit.h>
#include <commctrl.h>
#include <oleidl.h>

#include <functional>
#include <utility>
#include <vector>

#include "BrowserListWnd.h"
#include "DeferredContent.h"
#include "HistoryListCtrl.h"
#include "PivletTypeLib.h"
#include "PluginHold.h"
#include "UpdateNoticeManager.h"

// lParam: the IBrowserWnd that finished loading.
#define WM_ITEMMNGR_CHECKREFRESH (WM_USER + 1)

class CItemMngrFrame
    : public WTL::CFrameWindowImpl<CItemMngrFrame>
    , public IDispEventSimpleImpl<2, CItemMngrFrame, &DIID_DPivletEvents>
    , public WTL::CUpdateUI<CItemMngrFrame>
    , public IDropTarget
{
public:
    DECLARE_FRAME_WND_CLASS_EX(L"CorvanaItemMngr", 0, 0, COLOR_BTNFACE)

    enum {
        kReBarId = 59392,
        kToolBarId = 257,
        kDropCommand = 4096,
        kThumbnailSize = 64,
        kDefaultSplitterPos = 120,
    };

    CItemMngrFrame();
    virtual ~CItemMngrFrame();

    BEGIN_MSG_MAP(CItemMngrFrame)
        MESSAGE_RANGE_HANDLER(0, 0xFFFFFFFF, OnAnyMessage)
        MESSAGE_HANDLER(CDeferredContent::Message(), OnCompleteContent)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        MESSAGE_HANDLER(WM_ITEMMNGR_CHECKREFRESH, OnCheckRefresh)
        MESSAGE_HANDLER(WM_INITMENUPOPUP, OnInitMenuPopup)
        NOTIFY_CODE_HANDLER(TTN_GETDISPINFOW, OnToolTipText)
        NOTIFY_HANDLER(CBrowserListWnd::kId, NM_CLICK, OnListClick)
        NOTIFY_HANDLER(CBrowserListWnd::kId, NM_DBLCLK, OnListDblClk)
        NOTIFY_HANDLER(CBrowserListWnd::kId, NM_RCLICK, OnListRClick)
        COMMAND_ID_HANDLER(32781, OnToggleShowImage)
        COMMAND_ID_HANDLER(32785, OnAddCommand)
        COMMAND_ID_HANDLER(32784, OnDeleteItems)
        COMMAND_ID_HANDLER(32786, OnShowCommand)
        COMMAND_ID_HANDLER(32789, OnHideCommand)
        COMMAND_ID_HANDLER(32797, OnPropertyCommand)
        COMMAND_ID_HANDLER(32794, OnMoveUpCommand)
        COMMAND_ID_HANDLER(32795, OnMoveDownCommand)
        COMMAND_ID_HANDLER(32798, OnSaveCommand)
        COMMAND_ID_HANDLER(32799, OnLoadCommand)
        COMMAND_ID_HANDLER(kDropCommand, OnDropCommand)
        MESSAGE_HANDLER(WM_COMMAND, OnMenuCommand)
        CHAIN_MSG_MAP(WTL::CUpdateUI<CItemMngrFrame>)
        CHAIN_MSG_MAP(WTL::CFrameWindowImpl<CItemMngrFrame>)
    END_MSG_MAP()

    BEGIN_UPDATE_UI_MAP(CItemMngrFrame)
        UPDATE_ELEMENT(32785, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(32784, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(32786, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(32789, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(32794, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(32795, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(32798, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
        UPDATE_ELEMENT(32799, UPDUI_MENUPOPUP | UPDUI_TOOLBAR)
    END_UPDATE_UI_MAP()

    static const _ATL_FUNC_INFO s_windowEventInfo;
    static const _ATL_FUNC_INFO s_noArgumentInfo;

    BEGIN_SINK_MAP(CItemMngrFrame)
        SINK_ENTRY_INFO(2, DIID_DPivletEvents, 0x300, OnShowEvent, const_cast<_ATL_FUNC_INFO*>(&s_windowEventInfo))
        SINK_ENTRY_INFO(2, DIID_DPivletEvents, 0x301, OnCloseEvent, const_cast<_ATL_FUNC_INFO*>(&s_windowEventInfo))
        SINK_ENTRY_INFO(2, DIID_DPivletEvents, 0x302, OnDocumentCompleteEvent,
                        const_cast<_ATL_FUNC_INFO*>(&s_windowEventInfo))
        SINK_ENTRY_INFO(2, DIID_DPivletEvents, 0x303, OnShowEvent, const_cast<_ATL_FUNC_INFO*>(&s_windowEventInfo))
        SINK_ENTRY_INFO(2, DIID_DPivletEvents, 0x304, OnTitleChangeEvent,
                        const_cast<_ATL_FUNC_INFO*>(&s_windowEventInfo))
        SINK_ENTRY_INFO(2, DIID_DPivletEvents, 0x305, OnAppendBrowserWindowEvent,
                        const_cast<_ATL_FUNC_INFO*>(&s_windowEventInfo))
        SINK_ENTRY_INFO(2, DIID_DPivletEvents, 0x306, OnClearBrowserWindowEvent,
                        const_cast<_ATL_FUNC_INFO*>(&s_noArgumentInfo))
    END_SINK_MAP()

    // The events of the plugin's windows; each arrives with the window.
    virtual HRESULT STDMETHODCALLTYPE OnShowEvent(IDispatch* pWindow);
    virtual HRESULT STDMETHODCALLTYPE OnCloseEvent(IDispatch* pWindow);
    virtual HRESULT STDMETHODCALLTYPE OnDocumentCompleteEvent(IDispatch* pWindow);
    virtual HRESULT STDMETHODCALLTYPE OnTitleChangeEvent(IDispatch* pWindow);
    virtual HRESULT STDMETHODCALLTYPE OnAppendBrowserWindowEvent(IDispatch* pWindow);
    virtual HRESULT STDMETHODCALLTYPE OnClearBrowserWindowEvent();

    // ---- IDropTarget: the plugin object owns the frame, so these references do not count.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(DragEnter)(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    STDMETHOD(DragOver)(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    STDMETHOD(DragLeave)() override;
    STDMETHOD(Drop)(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;

    // The plugin whose windows the frame lists (advised for its events); NULL lets it go.
    void SetPivlet(IPivlet2* pPivlet);
    void SetSplitterPos(int pos);
    int GetSplitterPos() const;
    void SetHistoryAllView(BOOL fAll);
    BOOL GetHistoryAllView() const;
    void SetShowImage(BOOL fShow);
    BOOL GetShowImage() const;
    // Follows the language of the resources.
    void UpdateHistoryToolBar();

    // The list rows follow the plugin's collection.
    void RebuildList();
    void AddListItem(IBrowserWnd* pWindow);
    void UpdateListItem(int index);
    void UpdateThumbnail(int index);
    void UpdateUIState();
    void ShowSelected(BOOL fShow);
    void MoveSelected(int direction);

    // Makes the window's content now when it still waits for the shell's first paint.
    void CompleteContent();
    // Set before the window is created: whether it is made for the shell's frame, whose first paint
    // the content may follow.
    void SetForShellFrame(bool forShellFrame) { m_content.SetForShellFrame(forShellFrame); }
    // Told the milliseconds that the content took when it followed the shell's first paint.
    void SetContentMadeHandler(std::function<void(DWORD)> handler) { m_onContentMade = std::move(handler); }

    // For tests and the plugin.
    HWND GetBrowserList() const { return m_list.m_hWnd; }
    CHistoryListCtrl& GetHistoryList() { return m_history; }
    CUpdateNoticeManager& GetNotices() { return m_notices; }
    const CString& GetDroppedText() const { return m_strDropped; }

protected:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled);
    LRESULT OnAnyMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCompleteContent(UINT, WPARAM, LPARAM, BOOL&);
    // The window's last message has been served: the hold taken for the content's making goes.
    void OnFinalMessage(HWND) override;
    // The COM object this frame is part of, kept alive while the content is made; NULL for a frame
    // that is not part of one.
    virtual IUnknown* GetContentOwner() { return NULL; }
    // The plugin's ReadBrowserList of a list the user chose; *pInList the number of windows the list
    // holds, which may be more than the collection brings.
    virtual HRESULT ReadChosenList(LPCWSTR pszPath, IBrowserWndCollection** ppCollection, long* pInList);
    // Whether the plugin's list, as its stop writes it, stays within the size a list is read with
    // the first count windows added: S_OK, E_LIST_TOO_LARGE, or a failure when it cannot be told.
    virtual HRESULT CheckListWithAdded(const std::vector<CComPtr<IBrowserWnd>>&, size_t) { return S_OK; }
    // How many of the windows, from the first, can be added with the list staying within that size.
    size_t WindowsThatFit(const std::vector<CComPtr<IBrowserWnd>>& windows);
    // The image lists, splitter, list, tool bar and history, in the order of the window's creation.
    void CreateContent();
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled);
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnCheckRefresh(UINT, WPARAM, LPARAM lParam, BOOL&);
    LRESULT OnInitMenuPopup(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnToolTipText(int, LPNMHDR pnmh, BOOL&);
    LRESULT OnListClick(int, LPNMHDR pnmh, BOOL&);
    LRESULT OnListDblClk(int, LPNMHDR pnmh, BOOL&);
    LRESULT OnListRClick(int, LPNMHDR pnmh, BOOL&);
    LRESULT OnToggleShowImage(WORD, WORD, HWND, BOOL&);
    LRESULT OnAddCommand(WORD, WORD, HWND, BOOL&);
    LRESULT OnDeleteItems(WORD, WORD, HWND, BOOL&);
    LRESULT OnShowCommand(WORD, WORD, HWND, BOOL&);
    LRESULT OnHideCommand(WORD, WORD, HWND, BOOL&);
    LRESULT OnPropertyCommand(WORD, WORD, HWND, BOOL&);
    LRESULT OnMoveUpCommand(WORD, WORD, HWND, BOOL&);
    LRESULT OnMoveDownCommand(WORD, WORD, HWND, BOOL&);
    LRESULT OnSaveCommand(WORD, WORD, HWND, BOOL&);
    LRESULT OnLoadCommand(WORD, WORD, HWND, BOOL&);
    LRESULT OnDropCommand(WORD, WORD, HWND, BOOL&);
    LRESULT OnMenuCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    void CreateListView();
    void CreateToolBar();
    // After a modal loop or a serving wait of a handler: whether the plugin it holds is still the
    // one the frame serves, its window still there (a stop may have come in the loop).
    bool IsStillServing(CPluginHold& hold);
    // A list the user chose that could not be saved or loaded, told in a box with the plugin's caption.
    void ShowListFailure(UINT idText, LPCWSTR pszPath, HRESULT hr, CPluginHold& hold);
    // Tells that notLoaded of the total windows of the list could not be loaded, and why.
    void ShowNotLoaded(long notLoaded, long total, LPCWSTR pszPath, HRESULT hr, CPluginHold& hold);
    // The reason for hr on a line of its own: the list's own words, else the system's.
    static void AppendReason(CString& strText, HRESULT hr);
    // The box that tells the user the plugin takes no more windows.
    void ShowLimitBox();
    void OnItemCommand(UINT nId, LPARAM lParam);
    int RowOf(IDispatch* pWindow);
    CComPtr<IBrowserWnd> WindowAt(int index);
    std::vector<int> SelectedRows() const;
    static bool IsOpenAndVisible(IBrowserWnd* pWindow);

    CComPtr<IPivlet2> m_spPivlet;
    bool m_bAdvised = false;
    CBrowserListWnd m_list;
    CHistoryListCtrl m_history;
    WTL::CSplitterWindow m_splitter;
    CUpdateNoticeManager m_notices;
    HWND m_hWndTools = NULL;   // the tool bar; the rebar is the frame's tool-bar slot
    HIMAGELIST m_hToolImages = NULL;
    HIMAGELIST m_hThumbnails = NULL;
    HIMAGELIST m_hNoImages = NULL;
    CComPtr<IDataObject> m_spDragData;
    // The list's context menu while it is shown, with the states that its row decided.
    HMENU m_hContextMenu = NULL;
    std::vector<std::pair<UINT, UINT>> m_contextStates;
    CString m_strDropped;
    int m_splitterPos = kDefaultSplitterPos;
    BOOL m_fHistoryAllView = TRUE;
    BOOL m_fShowImage = TRUE;
    CDeferredContent m_content;
    std::function<void(DWORD)> m_onContentMade;
};
