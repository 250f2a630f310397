// The favourites pane: a tree of the Favorites folder's sub-folders and Internet shortcuts, in the
// order the Explorer's favourites menu records, and the favourites menu built from it.
#pragma once

#include <atlbase.h>
#include <atlwin.h>
#include <atlstr.h>
#include <atlctrls.h>
#include <shlobj.h>

#include <map>
#include <string>

// Sent to the parent (WM_NOTIFY with a plain NMHDR) when a middle click ends where it began.
#define FTN_OPENINNEWTAB 0x1000

class CFavoriteTreeCtrl : public CWindowImpl<CFavoriteTreeCtrl, CTreeViewCtrl>
{
public:
    // Entry key (folder name, or shortcut file name with ".url") to its recorded menu position.
    typedef std::map<std::wstring, DWORD> OrderMap;

    // The last id of the frame's favourites command range; the tab-list range follows it.
    enum { LAST_MENU_ID = 12287 };

    DECLARE_WND_SUPERCLASS(L"CorvanaFavoriteTree", WC_TREEVIEWW)

    CFavoriteTreeCtrl() { m_ptMButton.x = m_ptMButton.y = 0; }
    virtual ~CFavoriteTreeCtrl() {}

    BEGIN_MSG_MAP(CFavoriteTreeCtrl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_MBUTTONDOWN, OnMButtonDown)
        MESSAGE_HANDLER(WM_MBUTTONUP, OnMButtonUp)
    END_MSG_MAP()

    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnMButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnMButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    int FillFolder(HTREEITEM hParent, LPCWSTR pszFolder);
    static void LoadMenuOrder(LPCWSTR pszRelativePath, OrderMap& order);
    // Reads one "Order" value; every size in it is checked against the value's end.
    static void ParseMenuOrder(IShellFolder* pFolder, const BYTE* pData, DWORD cbData, OrderMap& order);
    static int CALLBACK SortItems(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
    UINT BuildMenu(HMENU hMenu, UINT nFirstId);
    UINT FillMenu(HTREEITEM hParent, HMENU hMenu, UINT nId);
    HTREEITEM ItemFromMenuIndex(int nIndex);

    // The user's Favorites folder: the special folder, else the Explorer's recorded path; may be empty.
    static CString GetFavoritesFolder();

    struct SortData {
        HWND hWndTree;
        const OrderMap* pOrder;
    };

private:
    UINT FillMenuUpTo(HTREEITEM hParent, HMENU hMenu, UINT nId, UINT nLastId);
    HTREEITEM FirstChild(HTREEITEM hParent) const;
    HTREEITEM FindPreOrder(HTREEITEM hParent, int& nIndex);

    POINT m_ptMButton;
};
