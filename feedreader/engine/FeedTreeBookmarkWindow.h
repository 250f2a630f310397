// The site tree: the user's subscriptions as a tree of folders and feeds with a recycle box
// beside them. The window owns every feed record of both branches, tells the frame which feed is
// selected, draws each feed's state, keeps the subscription files, runs the update cycle and
// carries out the tree's commands and drags.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <msxml2.h>

#include <atlbase.h>
#include <atlstr.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atlframe.h>
#include <atlctrls.h>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "FeedParser.h"
#include "FeedReaderMessages.h"
#include "FeedSite.h"
#include "FeedTreeFrame.h"
#include "FeedUpdateNotify.h"
#include "KivaneParentWindow.h"
#include "PluginOption.h"
#include "RSSTreeSite.h"
#include "SiteTreeResource.h"

class CFeedTreeBookmarkWindow
    : public WTL::CFrameWindowImpl<CFeedTreeBookmarkWindow>
    , public WTL::CCustomDraw<CFeedTreeBookmarkWindow>
    , public kivane::CKivaneParentWindow
    , public CFeedUpdateNotify
    , public IDropTarget
{
public:
    DECLARE_FRAME_WND_CLASS(L"FeedTreeBookmarkWindow", 0)

    // What each tree item is, kept as its item data.
    enum {
        KindFolder = 0,         // the list root and its folders
        KindFeed = 1,
        KindRecycleRoot = 3,
        KindRecycleFolder = 4,
        KindRecycleFeed = 5,
    };
    // Images of bitmap 227.
    enum {
        ImageFolder = 0,
        ImageRead = 1,
        ImageNew = 2,
        ImageUnread = 3,
        ImageQueued = 4,
        ImageUpdating = 5,      // 5 to 10: the frames of the update animation
        ImageUpdatingLast = 10,
        ImageNoUpdate = 11,
        ImageFailed = 12,
        ImageRecycleEmpty = 13,
        ImageRecycleFull = 14,
    };
    enum { TreeId = 161, AnimationTimerId = 162 };
    typedef std::map<HTREEITEM, CFeedSite*> SiteMap;

    CFeedTreeBookmarkWindow();
    virtual ~CFeedTreeBookmarkWindow();
    CFeedTreeBookmarkWindow(const CFeedTreeBookmarkWindow&) = delete;
    CFeedTreeBookmarkWindow& operator=(const CFeedTreeBookmarkWindow&) = delete;

    BEGIN_MSG_MAP(CFeedTreeBookmarkWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_NCPAINT, OnNcPaint)
        MESSAGE_HANDLER(WM_APP_REDRAWSITE, OnRedrawSite)
        MESSAGE_HANDLER(WM_APP_SAVETREE, OnSaveTree)
        MESSAGE_HANDLER(WM_APP_UPDATEALL, OnUpdateAll)
        MESSAGE_HANDLER(WM_APP_WORKERDONE, OnWorkerDone)
        MESSAGE_HANDLER(WM_APP_POPUPNOTIFY, OnPopupNotify)
        MESSAGE_HANDLER(WM_APP_REGISTERFEED, OnRegisterFeed)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRButtonDown)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        COMMAND_ID_HANDLER(ID_REGISTER_SITE, OnRegisterSite)
        COMMAND_ID_HANDLER(ID_IMPORT_OPML, OnImportOpml)
        COMMAND_ID_HANDLER(ID_SITE_PROPERTY, OnSiteProperty)
        COMMAND_ID_HANDLER(ID_NEW_FOLDER, OnNewFolder)
        COMMAND_ID_HANDLER(ID_RENAME, OnRename)
        COMMAND_ID_HANDLER(ID_EXPORT_OPML, OnExportOpml)
        COMMAND_ID_HANDLER(ID_MARK_SITE_READ, OnMarkRead)
        COMMAND_ID_HANDLER(ID_SITE_INFO_WINDOW, OnToggleInfoWindow)
        COMMAND_ID_HANDLER(ID_COPY_SITE_TITLE, OnCopy)
        COMMAND_ID_HANDLER(ID_COPY_TOP_PAGE_URL, OnCopy)
        COMMAND_ID_HANDLER(ID_COPY_FEED_URL, OnCopy)
        COMMAND_ID_HANDLER(ID_CLEAR_RECYCLE_BOX, OnClearRecycleBox)
        COMMAND_ID_HANDLER(ID_MOVE_TO_RECYCLE_BOX, OnMoveToRecycleBox)
        NOTIFY_HANDLER(TreeId, TVN_BEGINDRAGW, OnBeginDrag)
        NOTIFY_HANDLER(TreeId, TVN_GETDISPINFOW, OnGetDispInfo)
        NOTIFY_HANDLER(TreeId, TVN_SELCHANGEDW, OnSelChanged)
        NOTIFY_HANDLER(TreeId, NM_DBLCLK, OnDoubleClick)
        NOTIFY_HANDLER(TreeId, NM_CLICK, OnClick)
        if (uMsg == WM_NOTIFY && ((LPNMHDR)lParam)->idFrom == TreeId) {
            CHAIN_MSG_MAP(WTL::CCustomDraw<CFeedTreeBookmarkWindow>)
        }
        CHAIN_MSG_MAP(WTL::CFrameWindowImpl<CFeedTreeBookmarkWindow>)
        REFLECT_NOTIFICATIONS()
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnTreeMouseWheel)
    END_MSG_MAP()

    // ---- set by the frame before and after creation ----
    void SetFrame(CFeedTreeFrame* pFrame) { m_pFrame = pFrame; }
    void SetInfoWindow(HWND hWnd) { if (hWnd != NULL) m_hInfoWindow = hWnd; }
    void SetItemListWindow(HWND hWnd) { if (hWnd != NULL) m_hItemList = hWnd; }
    void SetItemBrowserWindow(HWND hWnd) { if (hWnd != NULL) m_hItemBrowser = hWnd; }
    void SetOption(CPluginOption* pOption) { if (pOption != NULL) m_pOption = pOption; }

    void LoadTree();
    void SetNoToolTips(bool bNoToolTips);
    void UpdateBackgroundColor();
    void UpdateRootNames();
    void NotifySelectedItem();
    void NotifySelection(HTREEITEM hItem);
    CString GetSelectedSiteTitle();
    void UpdateRecycleBoxIcon();

    // ---- the update workers' view of this window (CFeedUpdateNotify), from any thread ----
    HWND GetNotifyWindow() const override { return m_hWnd; }
    bool HasFrame() const { return m_pFrame != NULL; }
    bool HasFrameWindow() const override;
    HWND GetFrameWindow() const override;
    CString GetDataFolder() const override;
    HWND GetInfoWindow() const { return m_hInfoWindow; }
    HWND GetItemListWindow() const { return m_hItemList; }
    HWND GetItemBrowserWindow() const { return m_hItemBrowser; }

    // ---- subscription files ----
    int LoadOpmlFile(LPCWSTR pszFileName, HTREEITEM hParent);
    void LoadOutline(HTREEITEM hParent, IXMLDOMElement* pOutline, bool bRecycle);
    int SaveOpmlFile(LPCWSTR pszFileName, HTREEITEM hRoot);
    bool SaveOutline(IXMLDOMElement* pParent, IXMLDOMDocument* pDoc, HTREEITEM hItem);
    int LoadFeedList() { return LoadOpmlFile(L"feedopml.xml", m_hListRoot); }
    int SaveFeedList() { return SaveOpmlFile(L"feedopml.xml", m_hListRoot); }
    int LoadRecycleBox() { return LoadOpmlFile(L"dustbox.xml", m_hRecycleRoot); }
    int SaveRecycleBox() { return SaveOpmlFile(L"dustbox.xml", m_hRecycleRoot); }
    int ImportOpml(LPCWSTR pszPath, HTREEITEM hTarget, bool bImportFolder);
    void ImportOutline(HTREEITEM hParent, IXMLDOMElement* pOutline);
    // No more outlines than this are read from one imported list.
    enum { MaxImportedOutlines = 10000 };
    // The deepest level an item may have below the list root (its children are at level 1): the
    // lists are read back with elements at most 256 deep, and a list puts two above the root's
    // children. Folders, imports and moves stay within it.
    enum { MaxItemLevel = 254 };
    // The item's level: 0 for a root, 1 for its children.
    int GetItemLevel(HTREEITEM hItem) const;
    // The number of levels of a branch: 1 for a feed or an empty folder.
    int GetBranchHeight(HTREEITEM hItem) const;
    // Whether a branch of nLevels levels fits below the folder.
    bool HasRoomBelow(HTREEITEM hFolder, int nLevels) const;
    bool IsRegistered(const CFeedSite* pSite) const;
    // 0 when written; -1 when it failed (phrSave, when given, receives why the file could not be
    // saved); ExportTooLarge, the file not written, when the list would pass what an import reads.
    int ExportOpml(LPCWSTR pszPath, HRESULT* phrSave = NULL);
    enum { ExportTooLarge = -3 };
    bool ExportOutline(HTREEITEM hItem, IXMLDOMElement* pParent, IXMLDOMDocument* pDoc);
    // 32 upper-case hexadecimal digits of the URL's 16-byte hash; "" when hashing fails.
    static CString MakeItemFileId(LPCWSTR pszUrl);
    // The owner texts of an exported list's head.
    static const wchar_t kExportOwnerName[];
    static const wchar_t kExportOwnerEmail[];

    // ---- commands ----
    // Subscribes the feed at the URL as the first child of the folder; true when it was added.
    // The folder may go while the probe lets messages through: phTarget, when given, receives the
    // folder the feed went into.
    bool RegisterSite(const CString& strUrl, HTREEITEM hTarget, HTREEITEM* phTarget = NULL);
    // Only web addresses are subscribed to: a feed is fetched again on every update, and any
    // other scheme would read local files or shares without end.
    static bool IsFeedAddress(LPCWSTR pszUrl);
    // Whether the handle still names an item of the tree (an item can go while messages flow).
    bool IsTreeItem(HTREEITEM hItem) const;
    // Whether the window and its tree still stand. A command that has shown a box or dialog, or
    // waited for a probe, goes on only then, and looks its items and records up again.
    bool IsTreeAlive() const { return m_hWnd != NULL && ::IsWindow(m_hWnd) && m_tree.m_hWnd != NULL && ::IsWindow(m_tree.m_hWnd); }
    // Commands that change the tree wait while a subscription probe runs or workers hold queue
    // entries (which name tree items).
    bool IsTreeBusy() { return m_bProbing || IsUpdating(); }
    // The folder that receives a new feed or folder: the selected folder, the selected feed's
    // folder, else the list root.
    HTREEITEM FindTargetFolder();
    void MarkFolderRead(HTREEITEM hFolder);
    void MarkSiteRead(HTREEITEM hItem, bool bNotify);
    bool CopyToClipboard(const CString& strText);
    HTREEITEM MoveToRecycleBox(HTREEITEM hRecycleParent, HTREEITEM hItem);
    void ClearRecycleBox();

    // ---- drags inside the tree ----
    void EndDrag();
    HTREEITEM MoveItem(HTREEITEM hNewParent, HTREEITEM hItem, HTREEITEM hInsertAfter);
    HTREEITEM RestoreFromRecycleBox(HTREEITEM hNewParent, HTREEITEM hItem, HTREEITEM hInsertAfter);
    bool IsInSubtree(HTREEITEM hStart, HTREEITEM hItem) const;
    bool IsDragging() const { return m_bDragging; }

    // ---- link drops (IDropTarget); the window's lifetime is the frame's, so nothing is counted ----
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(DragEnter)(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    STDMETHOD(DragOver)(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    STDMETHOD(DragLeave)() override;
    STDMETHOD(Drop)(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;

    // ---- update cycle ----
    // A run is in progress until every report its workers posted has been taken in: a report
    // still queued would otherwise be dropped by the next run and its run would never end.
    bool IsUpdating() { return m_parser.IsRunning() || m_nRunReported < m_parser.GetReportedCount(); }
    void StopUpdate();
    // Shows the notice of new and unread items, or refreshes the one that is open.
    void ShowNotify(HWND hOwner, LPCWSTR pszText, int nFontSize, COLORREF clrText, bool bBold,
                    bool bItalic) override;

    // ---- what the tests and the frame look at ----
    WTL::CTreeViewCtrl& GetTreeCtrl() { return m_tree; }
    HTREEITEM GetListRoot() const { return m_hListRoot; }
    HTREEITEM GetRecycleRoot() const { return m_hRecycleRoot; }
    const SiteMap& GetSiteMap() const { return m_siteMap; }
    const SiteMap& GetRecycleMap() const { return m_recycleMap; }
    const std::vector<CRSSTreeSite>& GetUpdateQueue() const { return *m_pQueue; }
    CFeedParser& GetParser() { return m_parser; }
    int GetItemKind(HTREEITEM hItem) const;
    CFeedSite* FindSite(HTREEITEM hItem) const;
    int GetNewTotal() const { return m_nNewTotal; }
    int GetUnreadTotal() const { return m_nUnreadTotal; }

    // The settings that rule a feed: the common ones when it uses them, else its own.
    CSiteSettings GetEffectiveSettings(const CFeedSite* pSite) const;
    // The image a feed item shows for its record.
    int GetFeedImage(const CFeedSite* pSite) const;
    // How a feed row is drawn: whether it is bold and its text colour (CLR_INVALID leaves the
    // control's colour; a selected row always keeps the selection colours).
    static void GetFeedDrawStyle(int nState, bool bSelected, const CPluginOption& option, bool& bBold,
                                 COLORREF& clrText);

    // ---- custom draw ----
    DWORD OnPrePaint(int idCtrl, LPNMCUSTOMDRAW lpNMCustomDraw);
    DWORD OnItemPrePaint(int idCtrl, LPNMCUSTOMDRAW lpNMCustomDraw);
    DWORD OnItemPostPaint(int idCtrl, LPNMCUSTOMDRAW lpNMCustomDraw);

    // ---- message handlers ----
    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnTreeMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnMouseHWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnTreeMouseHWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnRedrawSite(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnSaveTree(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnUpdateAll(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnWorkerDone(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnPopupNotify(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnRegisterFeed(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnContextMenu(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnRButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnRegisterSite(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnSiteProperty(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnNewFolder(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnRename(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnImportOpml(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnExportOpml(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnMarkRead(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnToggleInfoWindow(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnCopy(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnClearRecycleBox(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnMoveToRecycleBox(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
    LRESULT OnBeginDrag(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnGetDispInfo(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnSelChanged(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnDoubleClick(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);
    LRESULT OnClick(int idCtrl, LPNMHDR pnmh, BOOL& bHandled);

protected:
    // Inserts a feed of the list (kind 1, image on demand) and indexes its record.
    HTREEITEM InsertFeed(CFeedSite* pSite, HTREEITEM hParent, HTREEITEM hInsertAfter);
    HTREEITEM InsertRecycledFeed(CFeedSite* pSite, HTREEITEM hParent, HTREEITEM hInsertAfter);
    HTREEITEM InsertFolder(LPCWSTR pszName, HTREEITEM hParent, HTREEITEM hInsertAfter, int nKind);
    static void DeleteSites(SiteMap& map);
    // The feed's item store path; false for an id that names no file of the data folder.
    bool GetItemStorePath(const CFeedSite* pSite, CString& strPath) const;
    // A copy of a record that workers may be writing.
    CFeedSite CopySite(const CFeedSite* pSite) { return m_parser.CopySite(pSite); }
    void RedrawTree();
    // What one import has met so far.
    struct ImportState
    {
        bool bTooDeep = false;
        size_t nLinks = 0;      // outlines that refer to other files
        size_t nOutlines = 0;   // outlines read
        size_t nLeftOut = 0;    // outlines past the bound, not read
        std::unordered_set<std::wstring> urls;   // addresses subscribed, imported ones included
        std::unordered_set<std::wstring> ids;    // stores in use (StoreKey), imported ones included
    };
    static std::wstring StoreKey(const CString& strItemFileId);
    void StartImport(ImportState& state);
    void EndImport(ImportState& state);
    void ImportOutlineAt(HTREEITEM hParent, IXMLDOMElement* pOutline, int nDepth, ImportState& state);
    void LoadOutlineAt(HTREEITEM hParent, IXMLDOMElement* pOutline, bool bRecycle, int nDepth);
    // An id read from a file that is no bare file name is replaced by the feed URL's hash id.
    // An empty queue for a new run.
    void ResetQueue();
    // Tells the notices the names of the feeds whose stores the run's workers will read, so
    // that a store put back from its last complete copy is told by its feed's name.
    void NameQueuedStores();
    // A message box owned by this window with the error caption; the text may have a prefix.
    int ShowMessage(UINT nTextId, UINT uType, LPCWSTR pszPrefix = NULL);
    void DeleteFeedItem(HTREEITEM hItem);
    // Deletes the records of the feeds below an item that is about to go.
    void DeleteSubtreeRecords(HTREEITEM hItem);
    void SetDropHighlight(HTREEITEM hItem);
    HTREEITEM MoveBranch(HTREEITEM hNewParent, HTREEITEM hItem, HTREEITEM hInsertAfter, bool bRestore);
    // The subscribed feed whose record names this store, or NULL.
    HTREEITEM FindSubscribedStore(const CString& strItemFileId) const;
    void ReleaseDataObject() { m_spDataObject.Release(); }
    static CString CheckedItemFileId(const CString& strId, const CString& strFeedUrl);

    ATL::CContainedWindowT<WTL::CTreeViewCtrl> m_tree;
    CFeedTreeFrame* m_pFrame;
    HWND m_hInfoWindow;
    HWND m_hItemList;
    HWND m_hItemBrowser;
    CPluginOption* m_pOption;
    HFONT m_hBoldFont;
    HFONT m_hNormalFont;
    HIMAGELIST m_hImageList;
    int m_nNewTotal;
    // Reports of the current run's workers that have come.
    size_t m_nRunReported;
    int m_nUnreadTotal;
    HRESULT m_hrCom;
    CComPtr<IDataObject> m_spDataObject;
    HTREEITEM m_hDragItem;
    bool m_bDragging;
    // A subscription probe is waiting for its download (messages keep flowing meanwhile).
    bool m_bProbing;
    HTREEITEM m_hDropHighlight;
    HTREEITEM m_hListRoot;
    // Lists of the data folder ("feedopml.xml", lower case) that are there but could neither be
    // read nor set aside: the tree never writes over them.
    std::set<std::wstring> m_heldFiles;
    SiteMap m_siteMap;
    HTREEITEM m_hRecycleRoot;
    SiteMap m_recycleMap;
    // The queue of the current run. Workers of a stopped run may still walk theirs: such a queue
    // is kept aside until every worker has ended.
    std::unique_ptr<std::vector<CRSSTreeSite>> m_pQueue;
    std::list<std::unique_ptr<std::vector<CRSSTreeSite>>> m_retiredQueues;
    // Items whose image the update animation has set.
    std::set<HTREEITEM> m_animated;
    CFeedParser m_parser;
};
