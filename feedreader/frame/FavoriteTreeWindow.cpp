/*
 * Shows a folder's subfolders and .url files as a tree and opens a shortcut's address through the
 * frame. When the window is created it makes the tree control and then walks the folder
 * recursively. Each shortcut's address is stored in m_urls under its tree item, so a click or
 * Enter needs only a lookup and no disk access. The tree is a contained window, whose wheel
 * messages pass through this class's alternate message map first.
 */
#include "FavoriteTreeWindow.h"

#include <windowsx.h>
#undef SubclassWindow
#include <intshcut.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <uxtheme.h>

#include "resource.h"

namespace {

// {FBF23B40-E3F0-101B-8488-00AA003E56F8}
const CLSID kCLSID_InternetShortcut = { 0xfbf23b40, 0xe3f0, 0x101b, { 0x84, 0x88, 0x00, 0xaa, 0x00, 0x3e, 0x56, 0xf8 } };
const int kUrlChars = 2084;

// Takes the screen coordinates that a wheel message carries. The macros keep the sign, which
// matters on a monitor to the left of or above the primary one.
bool PointOver(HWND hWnd, LPARAM lParam)
{
    RECT rc;
    const POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    return hWnd != NULL && ::GetWindowRect(hWnd, &rc) && ::PtInRect(&rc, pt);
}

} // namespace

CString CFavoriteTreeWindow::GetFavoritesFolder()
{
    WCHAR szPath[MAX_PATH] = L"";
    LPITEMIDLIST pidl = NULL;
    if (SUCCEEDED(::SHGetSpecialFolderLocation(NULL, CSIDL_FAVORITES, &pidl)) && pidl != NULL) {
        if (!::SHGetPathFromIDListW(pidl, szPath))
            szPath[0] = 0;
        ::CoTaskMemFree(pidl);
    }
    // Reached when the shell named no folder or one without a file system path.
    if (szPath[0] == 0) {
        HKEY hKey = NULL;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                            KEY_READ, &hKey) == ERROR_SUCCESS) {
            // One character is held back because a registry string may lack its terminator; the
            // last place is then set to 0.
            DWORD cb = sizeof szPath - sizeof(WCHAR);
            DWORD type = 0;
            if (::RegQueryValueExW(hKey, L"Favorites", NULL, &type, (LPBYTE)szPath, &cb) != ERROR_SUCCESS || type != REG_SZ)
                szPath[0] = 0;
            szPath[MAX_PATH - 1] = 0;
            ::RegCloseKey(hKey);
        }
    }
    return szPath;
}

void CFavoriteTreeWindow::SetNoToolTips(bool bNoToolTips)
{
    // Without a tree the call has no effect and isn't remembered: OnCreate starts with
    // TVS_INFOTIP.
    if (!m_tree.IsWindow())
        return;
    if (bNoToolTips)
        m_tree.ModifyStyle(TVS_INFOTIP, TVS_NOTOOLTIPS);
    else
        m_tree.ModifyStyle(TVS_NOTOOLTIPS, TVS_INFOTIP);
    m_tree.Invalidate();
    m_tree.UpdateWindow();
}

CString CFavoriteTreeWindow::GetItemUrl(HTREEITEM hItem) const
{
    // Uses find, as the index operator would add an empty entry for a folder.
    const auto it = m_urls.find(hItem);
    return it != m_urls.end() ? it->second : CString();
}

LRESULT CFavoriteTreeWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    const DWORD dwStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TVS_SHOWSELALWAYS |
                          TVS_TRACKSELECT | TVS_SINGLEEXPAND | TVS_INFOTIP | TVS_FULLROWSELECT;
    // Returning -1 from WM_CREATE makes the creation of the whole window fail.
    if (m_tree.Create(m_hWnd, rcDefault, NULL, dwStyle, 0, TreeId) == NULL)
        return -1;
    ::SetWindowTheme(m_tree.m_hWnd, L"explorer", NULL);
    // The frame base class sizes this window to fill the client area.
    m_hWndClient = m_tree.m_hWnd;
    const HIMAGELIST hImages = ::ImageList_LoadImageW(ATL::AtlFindResourceInstance(IDB_FAVORITES, RT_BITMAP), MAKEINTRESOURCEW(IDB_FAVORITES),
                                                      16, 1, RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    if (hImages != NULL)
        m_tree.SetImageList(hImages, TVSIL_NORMAL);
    Fill(m_bFolderSet ? m_strFolder : GetFavoritesFolder(), TVI_ROOT);
    return 0;
}

LRESULT CFavoriteTreeWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_tree.IsWindow()) {
        const HWND hTree = m_tree.m_hWnd;
        // Unsubclassing clears m_tree's handle, so the steps that follow use the copy in hTree.
        m_tree.UnsubclassWindow();
        // A tree view doesn't destroy its image list, so the list is taken back and destroyed
        // here.
        const HIMAGELIST hImages = TreeView_SetImageList(hTree, NULL, TVSIL_NORMAL);
        if (hImages != NULL)
            ::ImageList_Destroy(hImages);
        ::DestroyWindow(hTree);
    }
    m_tree.m_hWnd = NULL;
    m_urls.clear();
    // Left unhandled so that the base class sees the message too.
    bHandled = FALSE;
    return 0;
}

// Works depth first: a folder's item is inserted before its contents, which need it as their
// parent. A folder that can't be listed simply gets no children.
void CFavoriteTreeWindow::Fill(const CString& strFolder, HTREEITEM hParent)
{
    if (strFolder.IsEmpty())
        return;
    CString strPattern(strFolder);
    strPattern += L"\\*";
    WIN32_FIND_DATAW fd;
    const HANDLE hFind = ::FindFirstFileW(strPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        CString strPath(strFolder);
        strPath += L"\\";
        strPath += fd.cFileName;
        // A junction or link may point back up the tree: followed, the walk would never end.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // These entries stand for the folder itself and its parent; entering them would
            // recurse without end.
            if (wcscmp(fd.cFileName, L".") == 0 || wcscmp(fd.cFileName, L"..") == 0)
                continue;
            const HTREEITEM hItem = m_tree.InsertItem(fd.cFileName, ImageFolder, ImageFolder, hParent, TVI_LAST);
            if (hItem != NULL)
                Fill(strPath, hItem);
            continue;
        }
        const LPCWSTR pszExt = ::PathFindExtensionW(fd.cFileName);
        if (wcscmp(pszExt, L".url") != 0)
            continue;
        CString strUrl;
        // A shortcut whose address can't be read gets no item.
        if (!ReadShortcut(strPath, strUrl))
            continue;
        // pszExt points into the file name, so the difference is the length without the extension:
        // "News.url" gives 4 characters, "News".
        CString strName(fd.cFileName, (int)(pszExt - fd.cFileName));
        const HTREEITEM hItem = m_tree.InsertItem(strName, ImageShortcut, ImageShortcut, hParent, TVI_LAST);
        if (hItem != NULL)
            m_urls[hItem] = strUrl;
    } while (::FindNextFileW(hFind, &fd));
    ::FindClose(hFind);
}

// Loads the file into the shell's Internet shortcut object and asks it for a path through
// IShellLink, or for the address when it has no such interface. True means that strUrl was set and
// isn't empty.
bool CFavoriteTreeWindow::ReadShortcut(const CString& strPath, CString& strUrl)
{
    CComPtr<IUnknown> spShortcut;
    if (FAILED(::CoCreateInstance(kCLSID_InternetShortcut, NULL, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                  IID_IUnknown, (void**)&spShortcut)) || !spShortcut)
        return false;
    CComQIPtr<IPersistFile> spFile(spShortcut);
    if (!spFile || FAILED(spFile->Load(strPath, STGM_READ)))
        return false;
    CComQIPtr<IShellLinkW> spLink(spShortcut);
    if (spLink) {
        WCHAR szUrl[kUrlChars] = L"";
        // GetPath reports a missing path with S_FALSE, which is a success code, so only S_OK will
        // do.
        if (spLink->GetPath(szUrl, kUrlChars, NULL, SLGP_UNCPRIORITY) != S_OK || szUrl[0] == 0)
            return false;
        strUrl = szUrl;
        return true;
    }
    // Some shortcut objects answer only with their address.
    CComPtr<IUniformResourceLocatorW> spLocator;
    if (FAILED(spShortcut->QueryInterface(IID_IUniformResourceLocatorW, (void**)&spLocator)) || !spLocator)
        return false;
    LPWSTR pszUrl = NULL;
    if (spLocator->GetURL(&pszUrl) != S_OK || pszUrl == NULL)
        return false;
    // Copied before the string, which the caller of GetURL must free, is released.
    strUrl = pszUrl;
    ::CoTaskMemFree(pszUrl);
    return !strUrl.IsEmpty();
}

void CFavoriteTreeWindow::OpenItem(HTREEITEM hItem)
{
    // Null comes from a click beside the items or from Enter with nothing selected.
    if (hItem == NULL)
        return;
    m_tree.SelectItem(hItem);
    const auto it = m_urls.find(hItem);
    // Folders have no entry in the map, so they are selected and nothing is opened.
    if (it != m_urls.end() && m_pFrame != NULL)
        m_pFrame->OpenUrl(it->second);
}

LRESULT CFavoriteTreeWindow::OnClick(int, LPNMHDR, BOOL&)
{
    // NM_CLICK carries no position, so the last message's screen position is taken and converted
    // to the tree's coordinates.
    const DWORD dwPos = ::GetMessagePos();
    TVHITTESTINFO hti = {};
    hti.pt.x = GET_X_LPARAM(dwPos);
    hti.pt.y = GET_Y_LPARAM(dwPos);
    m_tree.ScreenToClient(&hti.pt);
    OpenItem(m_tree.HitTest(&hti));
    return 0;
}

LRESULT CFavoriteTreeWindow::OnReturn(int, LPNMHDR, BOOL&)
{
    OpenItem(m_tree.GetSelectedItem());
    return 0;
}

LRESULT CFavoriteTreeWindow::OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // A wheel message the tree passed up by default processing ends here, or it would come back.
    if (!::InSendMessage() && PointOver(m_tree.m_hWnd, lParam))
        m_tree.PostMessage(uMsg, wParam, lParam);
    return 0;
}

LRESULT CFavoriteTreeWindow::OnTreeMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // With the pointer over the tree, the message goes on to the tree's own scrolling; elsewhere
    // it is posted to the frame and ends here.
    if (PointOver(m_tree.m_hWnd, lParam)) {
        bHandled = FALSE;
        return 0;
    }
    const HWND hFrame = m_pFrame != NULL ? m_pFrame->GetFrameHwnd() : NULL;
    if (hFrame != NULL && ::IsWindow(hFrame))
        ::PostMessageW(hFrame, uMsg, wParam, lParam);
    return 0;
}

LRESULT CFavoriteTreeWindow::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    const HDC hDC = GetWindowDC();
    if (hDC == NULL)
        return 0;
    RECT rc;
    // A window DC has its origin at the window's corner, so the rectangle is moved there: (100,
    // 50, 300, 450) becomes (0, 0, 200, 400).
    GetWindowRect(&rc);
    ::OffsetRect(&rc, -rc.left, -rc.top);
    // The system owns this brush, so it isn't deleted.
    const HBRUSH hBrush = ::GetSysColorBrush(COLOR_BTNSHADOW);
    ::FrameRect(hDC, &rc, hBrush);
    ReleaseDC(hDC);
    return 0;
}
