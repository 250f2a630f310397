/*
 * Fills a tree view with the sub-folders and .url shortcuts of the Favorites folder, sorts each
 * level by the positions recorded in the registry, and builds a menu from the finished tree.
 * Window creation starts FillFolder, which recurses into each directory, then loads the order map
 * for its own level and sorts through SortItems. An item's image index tells folder from shortcut,
 * and its item data is its own handle, which the sort callback depends on. Menu numbers follow the
 * tree in pre-order, so ItemFromMenuIndex can lead from an offset back to the item.
 */
#include "FavoriteTreeCtrl.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

const wchar_t kMenuOrderKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Favorites";
const DWORD kOrderHeaderSize = 20;
// Entry size and position, then at least the ID list's closing zero.
const DWORD kOrderEntryFixedSize = 10;

// IMAGE_FOLDER doubles as the type mark that IsFolderItem tests, so a folder item must keep it as
// its normal image.
enum { IMAGE_FAVORITE = 0, IMAGE_FOLDER = 1, IMAGE_FOLDER_OPEN = 2 };

DWORD ReadDword(const BYTE* p)
{
    // Copied bytewise because an entry can start at any offset, where a direct DWORD read might be
    // misaligned.
    DWORD v;
    memcpy(&v, p, sizeof(v));
    return v;
}

WORD ReadWord(const BYTE* p)
{
    WORD v;
    memcpy(&v, p, sizeof(v));
    return v;
}

bool EndsWithUrl(const std::wstring& name)
{
    // The length test must come first, since a shorter name would put the pointer before the text.
    // Case is ignored, so "News.URL" counts too.
    return name.size() >= 4 && _wcsicmp(name.c_str() + name.size() - 4, L".url") == 0;
}

// The natural comparison of newer shell libraries, else the plain one of the same library, else
// the C runtime's.
typedef int(WINAPI* StrCmpFn)(LPCWSTR, LPCWSTR);

int CompareTexts(LPCWSTR a, LPCWSTR b)
{
    // Bound on the first call and kept for later ones; the module stays loaded because s_fn points
    // into it. StrCmpLogicalW puts "Page 2" before "Page 10", while the plain comparisons put
    // "Page 10" first.
    static StrCmpFn s_fn = NULL;
    static bool s_bound = false;
    if (!s_bound) {
        HMODULE hShlwapi = ::LoadLibraryW(L"shlwapi.dll");
        if (hShlwapi) {
            s_fn = (StrCmpFn)::GetProcAddress(hShlwapi, "StrCmpLogicalW");
            if (!s_fn)
                s_fn = (StrCmpFn)::GetProcAddress(hShlwapi, "StrCmpW");
        }
        s_bound = true;
    }
    return s_fn ? s_fn(a, b) : wcscmp(a, b);
}

bool IsFolderItem(HWND hWndTree, HTREEITEM hItem)
{
    // Folders carry the folder image whether or not they hold anything.
    TVITEMW item = {};
    item.mask = TVIF_IMAGE | TVIF_HANDLE;
    item.hItem = hItem;
    if (!::SendMessageW(hWndTree, TVM_GETITEMW, 0, (LPARAM)&item))
        return false;
    return item.iImage == IMAGE_FOLDER;
}

std::wstring ItemText(HWND hWndTree, HTREEITEM hItem)
{
    // Stays an empty string if the tree does not fill it in.
    wchar_t text[MAX_PATH + 1] = L"";
    TVITEMW item = {};
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = hItem;
    item.pszText = text;
    item.cchTextMax = _countof(text);
    ::SendMessageW(hWndTree, TVM_GETITEMW, 0, (LPARAM)&item);
    return text;
}

} // namespace

LRESULT CFavoriteTreeCtrl::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // The tree view's own creation must run first, because items can only be inserted once the
    // control has set itself up. A result of -1 means that creation failed, so nothing is filled
    // in.
    LRESULT lRes = DefWindowProc(uMsg, wParam, lParam);
    if (lRes == -1)
        return lRes;
    CString strFolder = GetFavoritesFolder();
    if (!strFolder.IsEmpty())
        FillFolder(TVI_ROOT, strFolder);
    return lRes;
}

LRESULT CFavoriteTreeCtrl::OnMButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    // The cast to short keeps the sign, as mouse coordinates can be negative.
    m_ptMButton.x = (short)LOWORD(lParam);
    m_ptMButton.y = (short)HIWORD(lParam);
    // Only the place is noted here; the tree view still gets the message.
    bHandled = FALSE;
    return 0;
}

LRESULT CFavoriteTreeCtrl::OnMButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    int x = (short)LOWORD(lParam);
    int y = (short)HIWORD(lParam);
    // A shift of up to the system's drag distance on each axis still counts as a click. A longer
    // one is ignored.
    if (abs(x - m_ptMButton.x) <= ::GetSystemMetrics(SM_CXDRAG) &&
        abs(y - m_ptMButton.y) <= ::GetSystemMetrics(SM_CYDRAG)) {
        NMHDR nmhdr;
        nmhdr.hwndFrom = m_hWnd;
        nmhdr.idFrom = (UINT_PTR)GetDlgCtrlID();
        nmhdr.code = FTN_OPENINNEWTAB;
        ::SendMessageW(GetParent(), WM_NOTIFY, nmhdr.idFrom, (LPARAM)&nmhdr);
    }
    return 0;
}

CString CFavoriteTreeCtrl::GetFavoritesFolder()
{
    wchar_t szPath[MAX_PATH] = L"";
    if (SUCCEEDED(::SHGetFolderPathW(NULL, CSIDL_FAVORITES, NULL, SHGFP_TYPE_CURRENT, szPath)) && szPath[0])
        return CString(szPath);
    CString strPath;
    HKEY hKey = NULL;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                        KEY_READ, &hKey) == ERROR_SUCCESS) {
        wchar_t szValue[520] = L"";
        // One character is held back for the closing zero, since a registry string may be stored
        // without one. At most 1038 bytes are read, so cb / 2 is at most 519, the last index of
        // szValue.
        DWORD cb = sizeof(szValue) - sizeof(wchar_t);
        DWORD type = 0;
        if (::RegQueryValueExW(hKey, L"Favorites", NULL, &type, (BYTE*)szValue, &cb) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ)) {
            szValue[cb / sizeof(wchar_t)] = L'\0';
            strPath = szValue;
        }
        ::RegCloseKey(hKey);
    }
    return strPath;
}

// Returns the number of items inserted at this level and all levels below it, or 0 if the folder
// cannot be listed. An entry whose insertion fails is left out of the count, and a folder's
// contents are then left out with it.
int CFavoriteTreeCtrl::FillFolder(HTREEITEM hParent, LPCWSTR pszFolder)
{
    if (!hParent || !pszFolder || !*pszFolder)
        return 0;
    CString strPattern(pszFolder);
    strPattern.TrimRight(L'\\');
    CString strFolder = strPattern;
    strPattern += L"\\*";
    WIN32_FIND_DATAW fd;
    HANDLE hFind = ::FindFirstFileW(strPattern, &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return 0;
    int nCount = 0;
    do {
        if (wcscmp(fd.cFileName, L".") == 0 || wcscmp(fd.cFileName, L"..") == 0)
            continue;
        // A junction or link may point back up the tree: followed, the walk would never end.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            HTREEITEM hItem = InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, fd.cFileName, IMAGE_FOLDER,
                                         IMAGE_FOLDER_OPEN, 0, 0, 0, hParent, TVI_LAST);
            if (!hItem)
                continue;
            // The sort callback receives item data, not handles, so each item carries its own
            // handle there.
            SetItemData(hItem, (DWORD_PTR)hItem);
            ++nCount;
            nCount += FillFolder(hItem, strFolder + L"\\" + fd.cFileName);
        } else {
            std::wstring name(fd.cFileName);
            if (!EndsWithUrl(name))
                continue;
            name.resize(name.size() - 4);
            HTREEITEM hItem = InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, name.c_str(), IMAGE_FAVORITE,
                                         IMAGE_FAVORITE, 0, 0, 0, hParent, TVI_LAST);
            if (!hItem)
                continue;
            SetItemData(hItem, (DWORD_PTR)hItem);
            ++nCount;
        }
    } while (::FindNextFileW(hFind, &fd));
    ::FindClose(hFind);

    // The menu order of this folder is recorded under its path inside the Favorites folder.
    CString strFavorites = GetFavoritesFolder();
    strFavorites.TrimRight(L'\\');
    // With Favorites at C:\Fav, the folder C:\Fav\News gives "\News\" and the Favorites folder
    // itself gives "\". LoadMenuOrder strips the outer backslashes.
    CString strRelative = strFolder;
    if (!strFavorites.IsEmpty() && strFolder.GetLength() >= strFavorites.GetLength() &&
        _wcsnicmp(strFolder, strFavorites, strFavorites.GetLength()) == 0)
        strRelative = strFolder.Mid(strFavorites.GetLength());
    strRelative += L"\\";
    OrderMap order;
    LoadMenuOrder(strRelative, order);

    // The callback gets a pointer to this local and to the local map. That holds because
    // SendMessage returns only after the sort is done. The sort covers the direct children of
    // hParent; deeper levels were sorted by their own calls.
    SortData data = {m_hWnd, &order};
    TVSORTCB sort = {};
    sort.hParent = hParent;
    sort.lpfnCompare = SortItems;
    sort.lParam = (LPARAM)&data;
    ::SendMessageW(m_hWnd, TVM_SORTCHILDRENCB, 0, (LPARAM)&sort);
    return nCount;
}

// Every failure here leaves the map as it was. FillFolder passes an empty one, and SortItems then
// finds no item in it and treats all items as equal.
void CFavoriteTreeCtrl::LoadMenuOrder(LPCWSTR pszRelativePath, OrderMap& order)
{
    CComPtr<IShellFolder> spDesktop;
    if (FAILED(::SHGetDesktopFolder(&spDesktop)) || !spDesktop)
        return;
    LPITEMIDLIST pidlFavorites = NULL;
    if (FAILED(::SHGetSpecialFolderLocation(NULL, CSIDL_FAVORITES, &pidlFavorites)) || !pidlFavorites)
        return;
    CComPtr<IShellFolder> spFavorites;
    HRESULT hr = spDesktop->BindToObject(pidlFavorites, NULL, IID_IShellFolder, (void**)&spFavorites);
    ::CoTaskMemFree(pidlFavorites);
    if (FAILED(hr) || !spFavorites)
        return;

    // The key is the menu-order key followed by the folder's path inside the Favorites folder.
    std::wstring relative(pszRelativePath ? pszRelativePath : L"");
    while (!relative.empty() && relative[0] == L'\\')
        relative.erase(0, 1);
    while (!relative.empty() && relative[relative.size() - 1] == L'\\')
        relative.erase(relative.size() - 1);
    // An empty relative path stands for the Favorites folder itself, whose order is kept directly
    // under the base key.
    std::wstring key(kMenuOrderKey);
    if (!relative.empty())
        key += L"\\" + relative;

    HKEY hKey = NULL;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return;
    DWORD type = 0, cb = 0;
    // The first query asks only for the size. A zero size is refused because data[0] needs at
    // least one element, and if the value has grown by the second query, that query fails and no
    // order is read.
    if (::RegQueryValueExW(hKey, L"Order", NULL, &type, NULL, &cb) == ERROR_SUCCESS && type == REG_BINARY && cb) {
        std::vector<BYTE> data(cb);
        if (::RegQueryValueExW(hKey, L"Order", NULL, &type, &data[0], &cb) == ERROR_SUCCESS && type == REG_BINARY)
            ParseMenuOrder(spFavorites, &data[0], cb, order);
    }
    ::RegCloseKey(hKey);
}

// After the header come entries made of a DWORD size, a DWORD position and an item-ID list closed
// by a zero WORD. The smallest entry is thus 4 + 4 + 2 = 10 bytes.
void CFavoriteTreeCtrl::ParseMenuOrder(IShellFolder* pFolder, const BYTE* pData, DWORD cbData, OrderMap& order)
{
    if (!pFolder || !pData || cbData <= kOrderHeaderSize)
        return;
    DWORD offset = kOrderHeaderSize;
    while (offset < cbData) {
        if (cbData - offset < kOrderEntryFixedSize)
            break;
        const DWORD entrySize = ReadDword(pData + offset);
        // The size moves the walk forward, so one that is too small or runs past the value ends
        // the parsing; entries already read stay in the map. With a 60-byte value and an entry at
        // offset 20, the largest accepted size is 40.
        if (entrySize < kOrderEntryFixedSize || entrySize > cbData - offset)
            break;
        const DWORD position = ReadDword(pData + offset + 4);

        // Walk the item-ID list; every ID must lie inside the value, and the last one names the entry.
        DWORD idOffset = offset + 8;
        DWORD lastId = 0, lastSize = 0;
        bool bValid = true;
        for (;;) {
            if (cbData - idOffset < sizeof(WORD)) {
                bValid = false;
                break;
            }
            const WORD cb = ReadWord(pData + idOffset);
            if (cb == 0)
                break;
            // An ID's size includes its own two size bytes, so 1 is impossible. The upper bound
            // keeps idOffset from passing cbData, so the subtractions above cannot wrap.
            if (cb < sizeof(WORD) || cb > cbData - idOffset) {
                bValid = false;
                break;
            }
            lastId = idOffset;
            lastSize = cb;
            idOffset += cb;
        }
        // A broken or empty ID list costs only this entry, as entrySize still leads to the next
        // one.
        if (bValid && lastSize) {
            // One item ID with its closing zero, aligned as the shell expects.
            std::vector<BYTE> idList(lastSize + sizeof(WORD), 0);
            memcpy(&idList[0], pData + lastId, lastSize);
            LPCITEMIDLIST pidl = (LPCITEMIDLIST)&idList[0];
            SFGAOF attributes = SFGAO_FOLDER;
            STRRET strret = {};
            LPWSTR pszName = NULL;
            if (SUCCEEDED(pFolder->GetAttributesOf(1, &pidl, &attributes)) &&
                SUCCEEDED(pFolder->GetDisplayNameOf(pidl, SHGDN_NORMAL, &strret)) &&
                SUCCEEDED(::StrRetToStrW(&strret, pidl, &pszName)) && pszName) {
                std::wstring name(pszName);
                if (!name.empty()) {
                    // Shortcuts are keyed by their file name; a shell that shows the extension
                    // already gives it.
                    if (!(attributes & SFGAO_FOLDER) && !EndsWithUrl(name))
                        name += L".url";
                    // When a name occurs twice, the later entry's position wins.
                    order[name] = position;
                }
            }
            if (pszName)
                ::CoTaskMemFree(pszName);
        }
        offset += entrySize;
    }
}

// Recorded items come before unrecorded ones. Among recorded items the lower position wins, then
// folders go before shortcuts, then the names decide.
int CALLBACK CFavoriteTreeCtrl::SortItems(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort)
{
    const SortData* pData = (const SortData*)lParamSort;
    if (!pData || !pData->pOrder)
        return 0;
    HTREEITEM hItem1 = (HTREEITEM)lParam1;
    HTREEITEM hItem2 = (HTREEITEM)lParam2;
    const bool bFolder1 = IsFolderItem(pData->hWndTree, hItem1);
    const bool bFolder2 = IsFolderItem(pData->hWndTree, hItem2);
    const std::wstring text1 = ItemText(pData->hWndTree, hItem1);
    const std::wstring text2 = ItemText(pData->hWndTree, hItem2);
    // The tree shows shortcuts without their extension, so it is put back to match the map's keys.
    // A folder "News" and a shortcut "News" therefore look up "News" and "News.url".
    const OrderMap::const_iterator it1 = pData->pOrder->find(bFolder1 ? text1 : text1 + L".url");
    const OrderMap::const_iterator it2 = pData->pOrder->find(bFolder2 ? text2 : text2 + L".url");
    const bool bFound1 = it1 != pData->pOrder->end();
    const bool bFound2 = it2 != pData->pOrder->end();
    if (bFound1 && bFound2) {
        const DWORD pos1 = it1->second, pos2 = it2->second;
        if (pos1 != pos2) {
            // (DWORD)-1 marks an entry without a place: it goes last, as the unsigned order gives.
            return pos1 < pos2 ? -1 : 1;
        }
        if (bFolder1 != bFolder2)
            return bFolder1 ? -1 : 1;
        return CompareTexts(text1.c_str(), text2.c_str());
    }
    if (bFound1)
        return -1;
    if (bFound2)
        return 1;
    return 0;
}

// Empties the menu and refills it from the whole tree. Returns the last number used up, or
// nFirstId when nothing was added.
UINT CFavoriteTreeCtrl::BuildMenu(HMENU hMenu, UINT nFirstId)
{
    if (!IsWindow() || !hMenu)
        return nFirstId;
    // DeleteMenu also destroys an entry's submenu. A failed deletion leaves the count unchanged,
    // so without the break the loop would not end.
    while (::GetMenuItemCount(hMenu) > 0) {
        if (!::DeleteMenu(hMenu, 0, MF_BYPOSITION))
            break;
    }
    UINT nNext = FillMenuUpTo(TVI_ROOT, hMenu, nFirstId, LAST_MENU_ID);
    return nNext == nFirstId ? nFirstId : nNext - 1;
}

// Unlike BuildMenu, this appends to what the menu already holds and returns the next free number.
UINT CFavoriteTreeCtrl::FillMenu(HTREEITEM hParent, HMENU hMenu, UINT nId)
{
    return FillMenuUpTo(hParent, hMenu, nId, LAST_MENU_ID);
}

// Each item uses up one number, a folder before its children, which keeps the numbers in step with
// FindPreOrder. Starting at 100, a folder with two shortcuts uses up 100 and the shortcuts get 101
// and 102, so their offsets 1 and 2 find them again.
UINT CFavoriteTreeCtrl::FillMenuUpTo(HTREEITEM hParent, HMENU hMenu, UINT nId, UINT nLastId)
{
    for (HTREEITEM hChild = FirstChild(hParent); hChild; hChild = GetNextSiblingItem(hChild)) {
        // Ids past the range would reach the next command range: the rest stays out of the menu.
        if (nId > nLastId)
            break;
        std::wstring text = ItemText(m_hWnd, hChild);
        MENUITEMINFOW mii = {};
        mii.cbSize = sizeof(mii);
        mii.fMask = MIIM_ID | MIIM_DATA | MIIM_STRING | MIIM_BITMAP;
        // The tree handle travels with the menu entry, so the entry is only good while that tree
        // item exists.
        mii.dwItemData = (ULONG_PTR)hChild;
        // The system asks the menu's owner window to measure and draw the picture.
        mii.hbmpItem = HBMMENU_CALLBACK;
        mii.dwTypeData = const_cast<LPWSTR>(text.c_str());
        // A folder without children takes the other branch and becomes a plain entry with a number
        // of its own.
        if (GetChildItem(hChild)) {
            HMENU hSub = ::CreatePopupMenu();
            UINT nNext = FillMenuUpTo(hChild, hSub, nId + 1, nLastId);
            mii.fMask |= MIIM_SUBMENU;
            mii.hSubMenu = hSub;
            mii.wID = nNext - 1;
            nId = nNext;
        } else {
            mii.wID = nId;
            ++nId;
        }
        ::InsertMenuItemW(hMenu, (UINT)::GetMenuItemCount(hMenu), TRUE, &mii);
    }
    return nId;
}

HTREEITEM CFavoriteTreeCtrl::FirstChild(HTREEITEM hParent) const
{
    return (hParent == TVI_ROOT || hParent == NULL) ? GetRootItem() : GetChildItem(hParent);
}

// nIndex is shared by the whole recursion and counts down once per item passed. For a folder A
// holding B, followed by C, index 2 drops to 1 at A and to 0 at B, so C is returned. An index past
// the last item gives NULL.
HTREEITEM CFavoriteTreeCtrl::FindPreOrder(HTREEITEM hParent, int& nIndex)
{
    for (HTREEITEM hChild = FirstChild(hParent); hChild; hChild = GetNextSiblingItem(hChild)) {
        if (nIndex == 0)
            return hChild;
        --nIndex;
        HTREEITEM hFound = FindPreOrder(hChild, nIndex);
        if (hFound)
            return hFound;
    }
    return NULL;
}

HTREEITEM CFavoriteTreeCtrl::ItemFromMenuIndex(int nIndex)
{
    if (!IsWindow() || nIndex < 0)
        return NULL;
    return FindPreOrder(TVI_ROOT, nIndex);
}
