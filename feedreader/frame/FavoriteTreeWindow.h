// The user's favourites as a read-only tree in the left pane: folders and Internet shortcuts,
// read once when the window is made. A click or Enter on a shortcut opens its address.
#pragma once

#include <atlbase.h>
#include <atlapp.h>
#include <atlwin.h>
#include <atlframe.h>
#include <atlctrls.h>
#include <atlstr.h>

#include <map>

#include "FeedTreeFrame.h"
#include "PluginOption.h"

class CFavoriteTreeWindow : public WTL::CFrameWindowImpl<CFavoriteTreeWindow>
{
public:
    DECLARE_FRAME_WND_CLASS_EX(L"FavoriteTreeWindow", 0, 0, COLOR_WINDOW)

    enum { TreeId = 167, ImageShortcut = 0, ImageFolder = 1 };

    CFavoriteTreeWindow() : m_tree(this, 1), m_pFrame(NULL), m_pOption(NULL) {}

    BEGIN_MSG_MAP(CFavoriteTreeWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
        MESSAGE_HANDLER(WM_NCPAINT, OnNcPaint)
        NOTIFY_HANDLER(TreeId, NM_CLICK, OnClick)
        NOTIFY_HANDLER(TreeId, NM_RETURN, OnReturn)
        CHAIN_MSG_MAP(WTL::CFrameWindowImpl<CFavoriteTreeWindow>)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnTreeMouseWheel)
    END_MSG_MAP()

    void SetFrame(CFeedTreeFrame* pFrame) { m_pFrame = pFrame; }
    void SetOption(CPluginOption* pOption) { m_pOption = pOption; }
    void SetNoToolTips(bool bNoToolTips);

    // The shell's favourites folder, else the one the registry names; may be empty.
    static CString GetFavoritesFolder();
    // The folder the tree is filled from when the window is created; the favourites folder unless
    // set before.
    void SetFolder(LPCWSTR pszFolder) { m_strFolder = pszFolder; m_bFolderSet = true; }

    HWND GetTreeWindow() const { return m_tree.m_hWnd; }
    // The address of a shortcut item; empty for folders.
    CString GetItemUrl(HTREEITEM hItem) const;

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTreeMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClick(int, LPNMHDR, BOOL&);
    LRESULT OnReturn(int, LPNMHDR, BOOL&);

private:
    void Fill(const CString& strFolder, HTREEITEM hParent);
    static bool ReadShortcut(const CString& strPath, CString& strUrl);
    void OpenItem(HTREEITEM hItem);

    ATL::CContainedWindowT<WTL::CTreeViewCtrl> m_tree;
    CFeedTreeFrame* m_pFrame;
    CPluginOption* m_pOption;
    std::map<HTREEITEM, CString> m_urls;
    CString m_strFolder;
    bool m_bFolderSet = false;
};
