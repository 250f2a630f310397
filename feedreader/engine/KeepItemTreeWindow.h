// The kept-items tree: genres of kept feed items arranged in folders, saved as "bookmark.xml" in
// the data folder. Each genre is a feed record marked as a genre whose items live in an item store
// named by the time the genre was made. The window answers its context menu, moves genres and
// folders by dragging, builds the genre menu of the item lists and appends kept items to the
// genre files.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlctrls.h>
#include <atlframe.h>
#include <atlstr.h>
#include <atlwin.h>
#include <commctrl.h>
#include <msxml2.h>

#include <map>
#include <vector>

#include "FeedItem.h"
#include "FeedReaderMessages.h"
#include "FeedSite.h"
#include "FeedTreeFrame.h"
#include "resource.h"

class CKeepItemTreeWindow : public CFrameWindowImpl<CKeepItemTreeWindow>
{
public:
    // Outlines nested deeper than this (counted from the document element, as in the other
    // lists) are not read: a damaged or foreign file could otherwise exhaust the stack.
    enum { MaxOutlineDepth = 256 };
    // The deepest level an item may have below the root (its children are at level 1):
    // "bookmark.xml" puts two levels above the root's children and is read back to
    // MaxOutlineDepth. New folders, new genres and moves stay within it, and every folder keeps
    // room for a genre, so that nothing the tree writes is lost when it is read back.
    enum { MaxItemLevel = MaxOutlineDepth - 2 };
    DECLARE_FRAME_WND_CLASS_EX(L"KeepItemTreeWindow", 0, 0, COLOR_WINDOW)

    // Tree item data: the root and folders, and genres.
    enum { KindFolder = 6, KindGenre = 7 };
    enum { TreeId = 164 };
    // Genre n of the genre menu has this id plus n; the ids end before 65535.
    enum { FirstGenreMenuId = ID_KEEP_GENRE_FIRST, LastGenreMenuId = 65534 };

    CKeepItemTreeWindow();
    ~CKeepItemTreeWindow();

    void SetFrame(CFeedTreeFrame* pFrame) { m_pFrame = pFrame; }
    void LoadTree();
    void UpdateRootName();
    void NotifySelectedItem();
    void SetNoToolTips(bool bNoToolTips);
    // A pop-up menu that the caller owns: "Register New Genre", a separator and one entry per genre.
    HMENU CreateGenreMenu();
    void FillGenreMenu(HMENU hMenu);
    // Appends a copy of item nIndex of the vector to the genre of the last genre menu (or to a new
    // genre, which the user names); 0 when the item was kept.
    int KeepItem(int nIndex, int nGenre, std::vector<CFeedItem*>* pItems, bool bNewGenre);
    // Asks for a name and makes a genre in the folder of the item (the root when there is none).
    CFeedSite* CreateGenre(HTREEITEM hItem);
    void NotifySelection(HTREEITEM hItem);
    void DeleteAllGenres();
    int SaveBookmarkFile();
    int LoadBookmarkFile();

    // What the tests and the pane read.
    HWND GetTreeWindow() const { return m_tree.m_hWnd; }
    HTREEITEM GetRootItem() const { return m_hRoot; }
    CFeedSite* GetGenre(HTREEITEM hItem) const;
    const std::map<HTREEITEM, CFeedSite*>& GetGenres() const { return m_mapGenre; }
    bool IsDragging() const { return m_bDragging; }

    BEGIN_MSG_MAP(CKeepItemTreeWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_RBUTTONDOWN, OnRButtonDown)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_NCPAINT, OnNcPaint)
        COMMAND_ID_HANDLER(ID_NEW_GENRE, OnNewGenre)
        COMMAND_ID_HANDLER(ID_NEW_GENRE_FOLDER, OnNewFolder)
        COMMAND_ID_HANDLER(ID_RENAME_GENRE, OnRename)
        COMMAND_ID_HANDLER(ID_DELETE_GENRE, OnDelete)
        NOTIFY_HANDLER(TreeId, TVN_SELCHANGED, OnSelChanged)
        NOTIFY_HANDLER(TreeId, TVN_BEGINDRAG, OnBeginDrag)
        MESSAGE_HANDLER(WM_APP_REDRAWSITE, OnRedrawSite)
        CHAIN_MSG_MAP(CFrameWindowImpl<CKeepItemTreeWindow>)
        REFLECT_NOTIFICATIONS()
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnTreeMouseWheel)
    END_MSG_MAP()

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTreeMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNewGenre(WORD, WORD, HWND, BOOL&);
    LRESULT OnNewFolder(WORD, WORD, HWND, BOOL&);
    LRESULT OnRename(WORD, WORD, HWND, BOOL&);
    LRESULT OnDelete(WORD, WORD, HWND, BOOL&);
    LRESULT OnSelChanged(int, LPNMHDR, BOOL&);
    LRESULT OnBeginDrag(int, LPNMHDR, BOOL&);
    LRESULT OnRedrawSite(UINT, WPARAM, LPARAM, BOOL&);

    HTREEITEM MoveItem(HTREEITEM hItem, HTREEITEM hNewParent, HTREEITEM hInsertAfter);
    void DeleteGenreItem(HTREEITEM hItem);
    void EndDrag();

private:
    bool HasFrameWindow() const;
    bool IsRefused() const;
    LPARAM GetKind(HTREEITEM hItem) const;
    CString GetItemText(HTREEITEM hItem) const;
    HTREEITEM InsertItem(HTREEITEM hParent, HTREEITEM hInsertAfter, LPCWSTR pszText, LPARAM kind);
    // The nearest folder (or the root) at or above the item; the root for no item or another kind.
    HTREEITEM FindFolder(HTREEITEM hItem) const;
    // Walking up from the start: true when the item is met before the root.
    bool IsInside(HTREEITEM hStart, HTREEITEM hItem) const;
    // Whether a branch of nLevels levels fits below the folder.
    bool HasRoomBelow(HTREEITEM hFolder, int nLevels) const;
    // Whether the tree still stands and the handle still names one of its items: a command that
    // has shown a box or dialog goes on only then, and looks its records up again.
    bool IsLiveItem(HTREEITEM hItem) const;
    CString GetDataFolder() const;
    CString GetBookmarkPath() const;
    // A new genre id from the local time, a second later for every id already in use.
    CString MakeGenreId() const;
    bool IsGenreIdTaken(const CString& strId) const;
    void LoadOutline(IXMLDOMNode* pNode, HTREEITEM hParent, int nDepth = 3);
    void SaveOutline(IXMLDOMDocument* pDoc, IXMLDOMElement* pParent, HTREEITEM hItem);
    void ShowError(UINT nTextId);
    void Redraw();

    CTreeViewCtrl m_tree;
    CContainedWindow m_treeSub;
    CFeedTreeFrame* m_pFrame;
    HTREEITEM m_hRoot;
    // "bookmark.xml" is there but could neither be read nor set aside: it is never written over.
    bool m_bBookmarkHeld = false;
    std::map<HTREEITEM, CFeedSite*> m_mapGenre;
    std::map<int, CFeedSite*> m_mapMenu;
    HTREEITEM m_hDragItem;
    bool m_bDragging;
    HTREEITEM m_hDropHilite;
    HIMAGELIST m_hImages;
};
