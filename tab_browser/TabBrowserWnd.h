// The window that holds every tab of the tab browser: the tab bar in a rebar at the top, one
// browser tab per tab below it. It keeps the order of the tabs, the active one, the recently-used
// order and the tabs that changed in the background, and tells the frame what changes.
#pragma once

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atlframe.h>
#include <oleidl.h>
#include <msxml2.h>

#include <set>
#include <vector>

#include "BrowserWnd.h"
#include "RestoreCloses.h"
#include "SavedTabFile.h"
#include "TabBarCtrl.h"
#include "TabFileHold.h"
#include "UnrestoredTabs.h"

// WM_COMMAND codes the container sends its parent: MAKEWPARAM(container id, code), lParam the
// container window.
#define TBWC_ACTIVECHANGED  0x300  // sent: the active tab changed, or none is active any more
#define TBWC_STATUSCHANGED  0x301  // posted: the active tab's download-control flags changed
#define TBWC_TITLECHANGED   0x302  // posted: the active tab's caption (the container's text) changed
// WM_NOTIFY code the container sends its parent: a tab's page completed.
#define TBWN_TRAVELCHANGED  0x201

// Closes a tab: wParam its index, lParam a window of it.
#define WM_TBW_CLOSETAB (WM_USER + 0x101)

struct NMTBWTRAVEL
{
    NMHDR hdr;
    int nIndex;
    int nBack;
    int nTotal;  // back + forward + 1
};

class CTabBrowserWnd : public WTL::CFrameWindowImpl<CTabBrowserWnd>, public IDropTarget
{
    typedef WTL::CFrameWindowImpl<CTabBrowserWnd> _frameBase;

public:
    DECLARE_FRAME_WND_CLASS(L"CorvanaTabContainer", 0)

    enum
    {
        TabWindowId = 0x7000,
        TabBarId = 0x6000,
        ReBarId = 0xE800,
        InitialDownloadControl = 0x70,  // images, videos and background sounds
        ClosedTabsTimerId = 1,          // deletes the closed tabs once none of their handlers runs
        ID_TAB_CLOSEOTHERS = 32772,
        ID_GROUP_CLEAR = 32786,
        ID_GROUP_EXPAND = 32787,
        ID_TAB_NEW = 32805,
        ID_TAB_CLOSE = 32809,
    };

    CTabBrowserWnd();
    virtual ~CTabBrowserWnd();

    BEGIN_MSG_MAP(CTabBrowserWnd)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_MBUTTONUP, OnMButtonUp)
        MESSAGE_HANDLER(WM_PARENTNOTIFY, OnParentNotify)
        MESSAGE_HANDLER(WM_TBW_CLOSETAB, OnCloseTabRequest)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        COMMAND_ID_HANDLER(ID_TAB_NEW, OnNewTab)
        COMMAND_ID_HANDLER(ID_TAB_CLOSE, OnCloseTab)
        COMMAND_ID_HANDLER(ID_TAB_CLOSEOTHERS, OnCloseOtherTabs)
        COMMAND_ID_HANDLER(ID_GROUP_EXPAND, OnExpandGroup)
        COMMAND_ID_HANDLER(ID_GROUP_CLEAR, OnClearGroup)
        if (uMsg == WM_COMMAND && HIWORD(wParam) == BWC_CONTENTCHANGED && IsTabCommandId(LOWORD(wParam))) {
            lResult = MarkTabUnseen((HWND)lParam);
            return TRUE;
        }
        if (uMsg == WM_COMMAND && HIWORD(wParam) == BWC_ICONCHANGED && IsTabCommandId(LOWORD(wParam))) {
            lResult = OnTabIconChanged((HWND)lParam);
            return TRUE;
        }
        NOTIFY_HANDLER(ReBarId, RBN_CHILDSIZE, OnBandChildSize)
        NOTIFY_CODE_HANDLER(BWN_NEWWINDOW, OnTabNewWindow)
        NOTIFY_CODE_HANDLER(BWN_TITLECHANGE, OnTabTitleChange)
        NOTIFY_CODE_HANDLER(BWN_THUMBNAILSAVED, OnTabThumbnailSaved)
        NOTIFY_CODE_HANDLER(BWN_GROUPCHANGE, OnGroupChanged)
        NOTIFY_CODE_HANDLER(BWN_PROGRESSCHANGE, OnTabProgress)
        NOTIFY_CODE_HANDLER(BWN_STATUSCHANGE, OnTabStatusChange)
        NOTIFY_CODE_HANDLER(BWN_HELDPAGECOMPLETE, OnTabHeldPageComplete)
        CHAIN_MSG_MAP(_frameBase)
    END_MSG_MAP()

    // ---- IUnknown, IDropTarget: a member of the frame, never counted.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(DragEnter)(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    STDMETHOD(DragOver)(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    STDMETHOD(DragLeave)() override;
    STDMETHOD(Drop)(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;

    // ---- tabs
    int InsertTab(UINT index, LPCWSTR pszUrl, const GUID* pId);
    void SelectTab(int index);
    void CloseTab(UINT index);
    void MoveTab(UINT index, int offset);
    CBrowserWnd* GetBrowser(UINT index) const;
    CBrowserWnd* GetActiveBrowser() const;
    int GetTabCount() const { return (int)m_tabs.size(); }
    int FindTab(HWND hWnd) const;
    int GetRecentIndex(CBrowserWnd* pTab) const;
    BOOL IsUnseenTab(CBrowserWnd* pTab) const;
    const std::vector<CBrowserWnd*>& GetRecentList() const { return m_recent; }
    CString GetTabTitle(CBrowserWnd* pTab, LPCWSTR pszText) const;
    UINT BuildTabListMenu(HMENU hMenu, UINT firstId) const;

    // ---- groups: every tab's pages packed into the active tab.
    void PackTabs();

    // ---- the tab file: the open tabs with their settings, history and group entries.
    HRESULT SaveTabs(LPCWSTR pszPath);
    // Leaves the open tabs in the file as SaveTabs does, but writes nothing (S_FALSE) when the file
    // already holds exactly them as this container last wrote it, untouched since.
    HRESULT SaveChangedTabs(LPCWSTR pszPath);
    // The save of a hide: as SaveChangedTabs, but when neither the container nor any tab saw a
    // change since the file was last written or found the same (tabs opened, closed or moved,
    // pages, titles, history, settings, groups), the shown tab's address is the same and the file
    // is untouched, it answers S_FALSE at once, asking no control but the shown tab's for its
    // address. What changes without any event in a tab not shown (a page behind that changes its
    // address by itself, an entry put into a history from outside) reaches the file with the next
    // save that compares, SaveChangedTabs.
    HRESULT SaveNoticedTabs(LPCWSTR pszPath);
    // S_OK once the saved tabs stand in place of those that were open, or RestoreCutShort when the
    // thread was asked to quit before then (the question about many tabs closed by the quit, or
    // the quit during the making of the tabs or the wait for their pages): that is no restore, and
    // the file is then never written over by this container, whose tabs are not the session. The
    // question about many tabs answered No keeps the tabs that were open and answers S_OK; the
    // saved tabs stay in the file for the next start, held the same way. A restore in which a
    // saved tab got no tab of its own, or lost it before its history was rebuilt other than by the
    // user's close, answers S_OK with the tabs it made, and holds the file too; a saved tab whose
    // tab got no control keeps its place under its saved page's name and is written back as it was
    // saved, and so is a restored tab whose page has not come yet, until the page comes and its
    // history is rebuilt around it. When no saved tab got a control, the tabs that were open stay.
    // Afterwards the picture folders that neither the file nor an open tab names go. A file the parser
    // could not read for want of memory is held too (E_OUTOFMEMORY), never set aside. The user is
    // told once when the file is held, unless the hold comes with a quit or a box about the file
    // already said so.
    HRESULT LoadTabs(LPCWSTR pszPath);
    static constexpr HRESULT RestoreCutShort = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, ERROR_CANCELLED);
    HRESULT SaveBrowserEntry(IXMLDOMDocument* pDoc, CBrowserWnd* pTab, IXMLDOMElement** ppElement);
    HRESULT SaveTravelLog(IXMLDOMDocument* pDoc, IWebBrowser2* pBrowser, DWORD direction, IXMLDOMElement** ppElement);
    HRESULT LoadTravelLog(IXMLDOMElement* pElement, IWebBrowser2* pBrowser);
    HRESULT SaveAnchors(IXMLDOMDocument* pDoc, CBrowserWnd* pTab, IXMLDOMElement** ppElement);
    HRESULT LoadAnchors(IXMLDOMElement* pElement, CBrowserWnd* pTab, int* pActive);

    BOOL SetDefaultDownloadControl(DWORD flags);
    DWORD ToggleDefaultDownloadControl(DWORD bits);
    DWORD GetDefaultDownloadControl() const { return m_defaultDownloadControl; }

    void SetGestureHandler(CMessageMap* pHandler);
    void SetDataFolder(LPCWSTR pszFolder) { m_strDataFolder = pszFolder != NULL ? pszFolder : L""; }
    CTabBarCtrl& GetTabBar() { return m_tabBar; }
    CPVTabCtrl& GetTabCtrl() { return m_tabBar.GetTabCtrl(); }
    // Where the tabs lie: the client area below the rebar.
    void GetTabArea(RECT* pRect) const;

private:
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnParentNotify(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCloseTabRequest(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNewTab(WORD, WORD, HWND, BOOL&);
    LRESULT OnCloseTab(WORD, WORD, HWND, BOOL&);
    LRESULT OnCloseOtherTabs(WORD, WORD, HWND, BOOL&);
    LRESULT OnExpandGroup(WORD, WORD, HWND, BOOL&);
    LRESULT OnClearGroup(WORD, WORD, HWND, BOOL&);
    LRESULT MarkTabUnseen(HWND hWndTab);
    LRESULT OnTabIconChanged(HWND hWndTab);
    LRESULT OnBandChildSize(int, LPNMHDR, BOOL&);
    LRESULT OnTabNewWindow(int, LPNMHDR, BOOL&);
    LRESULT OnTabTitleChange(int, LPNMHDR, BOOL&);
    LRESULT OnTabThumbnailSaved(int, LPNMHDR, BOOL&);
    LRESULT OnGroupChanged(int, LPNMHDR, BOOL&);
    LRESULT OnTabProgress(int, LPNMHDR, BOOL&);
    LRESULT OnTabStatusChange(int, LPNMHDR, BOOL&);
    LRESULT OnTabHeldPageComplete(int, LPNMHDR, BOOL&);
    // A restored tab whose page is there gets its saved history around it and takes its picture;
    // from then on it writes its own state. Nothing for a tab whose page has not come.
    void FillRestoredTab(HWND hWndTab);
    // What a saved tab's element says of it for as long as its tab has no state of its own.
    static CUnrestoredTabs::Saved SavedTabOf(IXMLDOMElement* pEntry);

    bool IsTabCommandId(WORD id) const { return id >= TabWindowId && id <= TabWindowId + m_tabs.size(); }
    // The tab's icon; *pOwned: the caller destroys it (the tab's own icon is kept by the container).
    HICON LoadTabIcon(CBrowserWnd* pTab, bool* pOwned);
    // Adds the tab's own icon to the image list, as ImageList_AddIcon would.
    int AddOwnTabImage(HIMAGELIST hImages);
    // Whether the tab's image in the strip shows the tab's own icon (not a site's).
    void NoteOwnIcon(CBrowserWnd* pTab, bool own);
    void SetItemText(int index, LPCWSTR pszText);
    void SetItemState(int index, DWORD mask, DWORD state);
    // A closed tab (out of every list, its window gone) is deleted once none of its handlers is
    // under way: a tab's handler may open a tab, whose making serves every message of the thread,
    // and the tab may be closed meanwhile.
    void DeleteLater(CBrowserWnd* pTab);
    // Deletes the closed tabs whose handlers have all returned; true when none is left.
    bool DeleteClosedTabs();
    void SendCommandToParent(WORD code);
    void PostCommandToParent(WORD code);
    void KeepActiveSelected();
    // Keeps the tab strip from painting while it lives (holds nest); the strip is painted again,
    // whole, once the last hold ends.
    class CStripPaintHold
    {
    public:
        explicit CStripPaintHold(CTabBrowserWnd* pContainer) : m_pContainer(pContainer) { pContainer->HoldStripPaint(); }
        ~CStripPaintHold() { m_pContainer->ReleaseStripPaint(); }
        CStripPaintHold(const CStripPaintHold&) = delete;
        CStripPaintHold& operator=(const CStripPaintHold&) = delete;

    private:
        CTabBrowserWnd* m_pContainer;
    };
    void HoldStripPaint();
    void ReleaseStripPaint();
    HRESULT BuildTabDocument(IXMLDOMDocument** ppDoc);
    enum class TabSave
    {
        Always,   // the whole file, whatever it holds
        Changed,  // only when the tabs differ from what the file holds
        Noticed,  // only when a change was seen, else as Changed
    };
    HRESULT SaveTabsTo(LPCWSTR pszPath, TabSave kind);
    HRESULT CutShortRestore();
    // Removes the picture folders of tabs that neither the tab file nor an open tab names.
    void DeleteUnnamedTabFolders();
    // At the end of a session whose file is held: the folders of the tabs the file does not name
    // go, as nothing will ever show their pictures again.
    void DeleteHeldSessionFolders(const std::vector<CBrowserWnd*>& tabs);
    // What the container knows of the tab file's content without asking a control: its own count
    // of tabs opened, closed and moved and its default flags, then per tab its object, its count
    // of changes and its settings and group read from the tab itself.
    std::vector<ULONG_PTR> TabFileMarks() const;
    // The address of the active tab's page, empty without one.
    CString ShownTabLocation() const;
    HRESULT WriteTabDocument(IXMLDOMDocument* pDoc, LPCWSTR pszPath);
    CString ReadDroppedUrl(IDataObject* pDataObj) const;

    CTabBarCtrl m_tabBar;
    std::vector<CBrowserWnd*> m_tabs;
    CBrowserWnd* m_pActive;
    std::vector<CBrowserWnd*> m_recent;
    std::vector<CBrowserWnd*> m_unseen;
    // Closed tabs waiting to be deleted (DeleteLater).
    std::vector<CBrowserWnd*> m_closedTabs;
    // The tabs whose image shows the tab's own icon.
    std::set<CBrowserWnd*> m_ownIconTabs;
    DWORD m_defaultDownloadControl;
    // The tab file is there but could neither be read (no parser, no memory) nor set aside, or its
    // restore was cut short by a quit, declined or left saved tabs out: it is never written over.
    CTabFileHold m_tabFileHold;
    // The restored tabs that the user closed while the restore was under way.
    CRestoreCloses m_restoreCloses;
    // The saved elements of the restored tabs that got no control or whose page has not come.
    CUnrestoredTabs m_unrestoredTabs;
    // The tabs the tab file names (registry form), as last read; known once a file was read.
    std::set<CString> m_fileTabIds;
    bool m_fileTabIdsKnown = false;
    // What the last save that succeeded wrote, so that a hide with nothing changed writes nothing.
    CSavedTabFile m_savedTabs;
    // The marks of the tabs the file holds (TabFileMarks), empty when not known.
    std::vector<ULONG_PTR> m_savedMarks;
    // The shown tab's address when the marks were taken.
    CString m_savedShownLocation;
    // Tabs opened, closed and moved.
    unsigned m_tabListChanges = 0;
    // While tabs are being made, the thread's messages bring every other tab's events, and the tab
    // control repaints its whole strip for each; the strip is painted once when the last hold ends.
    int m_stripHolds = 0;
    bool m_stripHeld = false;
    CString m_strDataFolder;
    HICON m_hTabIcon = NULL;
    // The pictures of the tab's own icon, taken from it once: an icon is taken apart and drawn
    // again for each image made of it, which cost as much as a good part of a new tab.
    HBITMAP m_hTabIconColor = NULL;
    HBITMAP m_hTabIconMask = NULL;
    CComPtr<IDataObject> m_spDragData;
    CMessageMap* m_pGestureHandler;
    int m_lastBandHeight;
    bool m_dropTargetRegistered;
};
