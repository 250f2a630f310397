// The favourites tree over a temporary Favorites folder (the user's folder redirected for the test
// and restored): items, images, the recorded menu order read through the folder's shell items,
// crafted order values, the favourites menu and its ids, and the middle click.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <functional>
#include <string>
#include <vector>

#include "FavoriteTreeCtrl.h"
#include "Junction.h"
#include "MessagePump.h"
#include "TempFolder.h"

using testkit::PumpPending;
using testkit::TempFolder;

namespace {

// Favorites is redirected in this key and in the one below. SetUp writes this one as REG_EXPAND_SZ
// and the other as plain REG_SZ, both naming the same temporary folder.
const wchar_t kShellFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const wchar_t kShellFoldersCacheKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const wchar_t kOrderKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Favorites";

// A registry value kept aside and put back (or removed when it was not there).
class SavedValue
{
public:
    // Reads in two steps: the first query learns the type and size, the second fetches the bytes.
    // When the key or the value is absent, m_exists stays false, and the destructor then removes
    // whatever a test put there.
    SavedValue(const wchar_t* key, const wchar_t* name) : m_key(key), m_name(name)
    {
        HKEY hKey;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
            DWORD cb = 0;
            if (::RegQueryValueExW(hKey, name, NULL, &m_type, NULL, &cb) == ERROR_SUCCESS) {
                // The two spare bytes keep the buffer non-empty even for a value of no length. cb
                // still passes the size that was asked for, and the resize after the read drops
                // the spare bytes, so the value goes back with its exact length.
                m_data.resize(cb + 2);
                m_exists = ::RegQueryValueExW(hKey, name, NULL, &m_type, m_data.data(), &cb) == ERROR_SUCCESS;
                m_data.resize(cb);
            }
            ::RegCloseKey(hKey);
        }
    }
    ~SavedValue()
    {
        HKEY hKey;
        // Creating rather than opening lets the value be put back even if the key has gone in the
        // meantime; an existing key is simply opened.
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &hKey, NULL) ==
            ERROR_SUCCESS) {
            if (m_exists)
                ::RegSetValueExW(hKey, m_name.c_str(), 0, m_type, m_data.data(), (DWORD)m_data.size());
            else
                ::RegDeleteValueW(hKey, m_name.c_str());
            ::RegCloseKey(hKey);
        }
    }

private:
    std::wstring m_key, m_name;
    DWORD m_type = 0;
    bool m_exists = false;
    std::vector<BYTE> m_data;
};

// Writes a string value, creating the key if needed. The size counts bytes and includes the
// closing zero: "ab" is stored as (2 + 1) * 2 = 6 bytes. A failed ASSERT here leaves only this
// helper, and the calling test goes on.
void SetString(const wchar_t* key, const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ)
{
    HKEY hKey;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, NULL, 0, KEY_WRITE, NULL, &hKey, NULL));
    ::RegSetValueExW(hKey, name, 0, type, (const BYTE*)value.c_str(), (DWORD)((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(hKey);
}

// The parent of the tree: records the notifications it gets from it.
class TreeParent : public CWindowImpl<TreeParent, CWindow, CWinTraits<WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0>>
{
public:
    BEGIN_MSG_MAP(TreeParent)
        MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    END_MSG_MAP()
    LRESULT OnNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
    {
        const NMHDR* nm = (const NMHDR*)lParam;
        // The header is copied, not its pointer kept, because the sender's structure is only good
        // while the message is being handled.
        if (nm->code == FTN_OPENINNEWTAB) {
            opens.push_back(*nm);
            ids.push_back(wParam);
            return 0;
        }
        // Other notifications pass on to the default handling, as if this handler were not there.
        bHandled = FALSE;
        return 0;
    }
    std::vector<NMHDR> opens;
    std::vector<WPARAM> ids;
};

// An "Order" value: the 20-byte header, then one entry per (position, item-ID list bytes).
struct OrderEntry {
    // 0xFFFFFFFF stands for an entry that is listed but has no place.
    DWORD position;
    std::vector<BYTE> ids; // the item-ID list with its closing zero
    // 0 writes the true size of the entry, 0xFFFFFFFF writes a size of 0, and any other number is
    // written as it is. This makes entries whose stated size disagrees with their bytes.
    DWORD sizeOverride = 0;
};

// Builds the bytes of an "Order" value. Each entry is a 4-byte size, a 4-byte position and the ID
// list, and the size covers all three: a list of 30 bytes gives 4 + 4 + 30 = 38.
std::vector<BYTE> OrderValue(const std::vector<OrderEntry>& entries)
{
    std::vector<BYTE> v(20, 0);
    v[0] = 8;
    v[4] = 2;
    for (const OrderEntry& e : entries) {
        DWORD size = e.sizeOverride ? e.sizeOverride : (DWORD)(8 + e.ids.size());
        // A size of 0 needs its own mark, since 0 in sizeOverride already means "work it out".
        if (e.sizeOverride == 0xFFFFFFFF)
            size = 0;
        const BYTE* ps = (const BYTE*)&size;
        const BYTE* pp = (const BYTE*)&e.position;
        v.insert(v.end(), ps, ps + 4);
        v.insert(v.end(), pp, pp + 4);
        // The list is written whole whatever size was stated, so an override changes what the
        // parser is told and not where the next entry really begins.
        v.insert(v.end(), e.ids.begin(), e.ids.end());
    }
    return v;
}

// Each test gets a fresh folder, the redirected registry values and a parent window, but no tree.
// A test first writes the order values or folder paths it needs and then calls CreateTree, because
// the tree fills itself when it is created.
class FavoriteTreeCtrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_TREEVIEW_CLASSES};
        ::InitCommonControlsEx(&icc);
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kOrderKey);
        // Eight items are expected from these files: News, Empty, Zeta and Gamma at the root,
        // Alpha, beta and Deep in News, and Inner in Deep. link.lnk and notes.txt are there to be
        // left out.
        ASSERT_TRUE(fav.WriteFile(L"News\\Alpha.url", "[InternetShortcut]\r\nURL=http://a.example/\r\n"));
        ASSERT_TRUE(fav.WriteFile(L"News\\beta.URL", "[InternetShortcut]\r\nURL=http://b.example/\r\n"));
        ASSERT_TRUE(fav.WriteFile(L"News\\Deep\\Inner.url", "[InternetShortcut]\r\nURL=http://i.example/\r\n"));
        ASSERT_TRUE(fav.WriteFile(L"Zeta.url", "[InternetShortcut]\r\nURL=http://z.example/\r\n"));
        ASSERT_TRUE(fav.WriteFile(L"Gamma.url", "[InternetShortcut]\r\nURL=http://g.example/\r\n"));
        ASSERT_TRUE(fav.WriteFile(L"link.lnk", "not a link"));
        ASSERT_TRUE(fav.WriteFile(L"notes.txt", "text"));
        ASSERT_TRUE(::CreateDirectoryW((fav / L"Empty").c_str(), NULL));
        // The redirection has to stand before any tree is created or any item-ID list is asked
        // for, since both look the Favorites folder up.
        SetString(kShellFoldersKey, L"Favorites", fav.Path(), REG_EXPAND_SZ);
        SetString(kShellFoldersCacheKey, L"Favorites", fav.Path());
        RECT rc = {0, 0, 300, 400};
        ASSERT_TRUE(parent.Create(NULL, rc) != NULL);
    }

    void TearDown() override
    {
        // Some tests never create the tree, hence the check. The child goes before its parent, so
        // the tree object is not left to the parent's own destruction.
        if (tree.IsWindow())
            tree.DestroyWindow();
        if (parent.IsWindow())
            parent.DestroyWindow();
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kOrderKey);
        PumpPending();
    }

    void CreateTree()
    {
        RECT rc = {0, 0, 280, 380};
        // The control id 4097 comes back in the notifications, as idFrom and as the WPARAM, where
        // the middle click test checks it.
        ASSERT_TRUE(tree.Create(parent, rc, NULL, WS_CHILD | WS_VISIBLE | TVS_SHOWSELALWAYS, 0, 4097U) != NULL);
    }

    std::wstring Text(HTREEITEM h)
    {
        CString s;
        tree.GetItemText(h, s);
        return (LPCWSTR)s;
    }

    // The children's texts in tree order, a folder's children in brackets.
    std::wstring Outline(HTREEITEM parentItem = TVI_ROOT)
    {
        // Walks the siblings and calls itself for each item with children. An empty folder
        // therefore shows without brackets, just like a shortcut:
        // "News[Deep[Inner],Alpha,beta],Empty".
        std::wstring out;
        HTREEITEM h = parentItem == TVI_ROOT ? tree.GetRootItem() : tree.GetChildItem(parentItem);
        for (; h; h = tree.GetNextSiblingItem(h)) {
            if (!out.empty())
                out += L",";
            out += Text(h);
            if (tree.GetChildItem(h))
                out += L"[" + Outline(h) + L"]";
        }
        return out;
    }

    // Searches depth first and returns the first item whose text matches exactly, case included,
    // or NULL. With equal texts in several folders, the one higher up in the tree order wins.
    HTREEITEM Find(const std::wstring& text, HTREEITEM parentItem = TVI_ROOT)
    {
        HTREEITEM h = parentItem == TVI_ROOT ? tree.GetRootItem() : tree.GetChildItem(parentItem);
        for (; h; h = tree.GetNextSiblingItem(h)) {
            if (Text(h) == text)
                return h;
            if (HTREEITEM inner = Find(text, h))
                return inner;
        }
        return NULL;
    }

    // Binds to the folder the shell now reports as Favorites, which is the redirected one. The
    // result is a null pointer if any step fails, so callers test it before use.
    CComPtr<IShellFolder> FavoritesFolder()
    {
        CComPtr<IShellFolder> desktop, folder;
        ::SHGetDesktopFolder(&desktop);
        LPITEMIDLIST pidl = NULL;
        if (desktop && SUCCEEDED(::SHGetSpecialFolderLocation(NULL, CSIDL_FAVORITES, &pidl))) {
            desktop->BindToObject(pidl, NULL, IID_IShellFolder, (void**)&folder);
            ::CoTaskMemFree(pidl);
        }
        return folder;
    }

    // The item-ID list of a path inside the Favorites folder, as the folder gives it.
    std::vector<BYTE> Ids(const std::wstring& relative)
    {
        // Stays empty when the folder is not there or cannot parse the name; tests assert on that
        // before they build values from the bytes.
        std::vector<BYTE> bytes;
        CComPtr<IShellFolder> folder = FavoritesFolder();
        LPITEMIDLIST pidl = NULL;
        if (!folder ||
            FAILED(folder->ParseDisplayName(NULL, NULL, const_cast<LPWSTR>(relative.c_str()), NULL, &pidl, NULL)))
            return bytes;
        // ILGetSize counts the closing zero ID too, which is what an OrderEntry expects in its
        // list.
        UINT size = ::ILGetSize(pidl);
        bytes.assign((const BYTE*)pidl, (const BYTE*)pidl + size);
        ::CoTaskMemFree(pidl);
        return bytes;
    }

    // An empty relative path writes the root's own order; "News" writes to the subkey
    // Favorites\News. The type can be changed to store the same bytes as something other than
    // binary.
    void WriteOrder(const std::wstring& relative, const std::vector<BYTE>& value, DWORD type = REG_BINARY)
    {
        std::wstring key = kOrderKey;
        if (!relative.empty())
            key += L"\\" + relative;
        HKEY hKey;
        ASSERT_EQ(ERROR_SUCCESS,
                  ::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &hKey, NULL));
        ::RegSetValueExW(hKey, L"Order", 0, type, value.data(), (DWORD)value.size());
        ::RegCloseKey(hKey);
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // windows go first, then the registry values are put back, and only then does the temporary
    // folder go. Nothing is left pointing at a folder already removed.
    TempFolder fav;
    // Constructed with the fixture, before SetUp redirects the value, so what is kept is the
    // user's own setting.
    SavedValue savedFavorites{kShellFoldersKey, L"Favorites"};
    SavedValue savedFavoritesCache{kShellFoldersCacheKey, L"Favorites"};
    TreeParent parent;
    CFavoriteTreeCtrl tree;
};

TEST_F(FavoriteTreeCtrlTest, FillsFoldersAndShortcutsWithTheirImages)
{
    EXPECT_EQ(fav.Path(), std::wstring(CFavoriteTreeCtrl::GetFavoritesFolder()));
    CreateTree();
    // Only folders and ".url" files in any case; shortcuts without their extension.
    EXPECT_EQ(8u, tree.GetCount());
    EXPECT_EQ(NULL, Find(L"link"));
    EXPECT_EQ(NULL, Find(L"link.lnk"));
    EXPECT_EQ(NULL, Find(L"notes"));
    // Image 0 is a shortcut; a folder has image 1 and, when selected, 2. Empty shows that the
    // images follow from being a folder and not from having children.
    struct Case {
        const wchar_t* text;
        int image, selected;
        bool children;
    } cases[] = {
        {L"News", 1, 2, true}, {L"Deep", 1, 2, true}, {L"Empty", 1, 2, false}, {L"Alpha", 0, 0, false},
        {L"beta", 0, 0, false}, {L"Inner", 0, 0, false}, {L"Zeta", 0, 0, false}, {L"Gamma", 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        HTREEITEM h = Find(k.text);
        ASSERT_TRUE(h != NULL);
        int image = -1, selected = -1;
        tree.GetItemImage(h, image, selected);
        EXPECT_EQ(k.image, image);
        EXPECT_EQ(k.selected, selected);
        EXPECT_EQ(k.children, tree.GetChildItem(h) != NULL);
        // Each item carries its own handle as its data.
        EXPECT_EQ((DWORD_PTR)h, tree.GetItemData(h));
    }
    EXPECT_TRUE(tree.GetChildItem(Find(L"Deep")) == Find(L"Inner"));
}

TEST_F(FavoriteTreeCtrlTest, FillFolderCountsEveryDepthAndRefusesWhatItCannotList)
{
    CreateTree();
    tree.DeleteAllItems();
    // The result counts all levels: 4 items at the root, 3 in News and 1 in Deep make 8.
    EXPECT_EQ(8, tree.FillFolder(TVI_ROOT, fav.Path().c_str()));
    EXPECT_EQ(8u, tree.GetCount());
    // A null parent, a null path, a missing folder and an empty one all give 0, and the unchanged
    // count below shows that none of them added an item.
    EXPECT_EQ(0, tree.FillFolder(NULL, fav.Path().c_str()));
    EXPECT_EQ(0, tree.FillFolder(TVI_ROOT, NULL));
    EXPECT_EQ(0, tree.FillFolder(TVI_ROOT, (fav / L"missing").c_str()));
    EXPECT_EQ(0, tree.FillFolder(Find(L"Empty"), (fav / L"Empty").c_str()));
    EXPECT_EQ(8u, tree.GetCount());
}

TEST_F(FavoriteTreeCtrlTest, NoFavoritesFolderGivesAnEmptyTreeAndMenu)
{
    // This path is never created, so the folder setting is present but leads nowhere.
    SetString(kShellFoldersKey, L"Favorites", fav / L"gone", REG_EXPAND_SZ);
    SetString(kShellFoldersCacheKey, L"Favorites", fav / L"gone");
    CreateTree();
    EXPECT_EQ(0u, tree.GetCount());
    HMENU menu = ::CreatePopupMenu();
    // With nothing to add, the starting id comes back unchanged.
    EXPECT_EQ(8192u, tree.BuildMenu(menu, 8192));
    EXPECT_EQ(0, ::GetMenuItemCount(menu));
    EXPECT_EQ(NULL, tree.ItemFromMenuIndex(0));
    ::DestroyMenu(menu);
}

TEST_F(FavoriteTreeCtrlTest, RecordedOrderPlacesListedEntriesFirst)
{
    std::vector<BYTE> zeta = Ids(L"Zeta.url"), news = Ids(L"News"), gamma = Ids(L"Gamma.url");
    ASSERT_FALSE(zeta.empty());
    ASSERT_FALSE(news.empty());
    // Root: Zeta, News, then Gamma without a place (-1); Empty is not listed and comes last.
    WriteOrder(L"", OrderValue({{1, news}, {0xFFFFFFFF, gamma}, {0, zeta}}));
    // News: all at the same position: the folder first, then the natural order of the texts.
    std::vector<BYTE> alpha = Ids(L"News\\Alpha.url"), beta = Ids(L"News\\beta.URL"), deep = Ids(L"News\\Deep");
    ASSERT_FALSE(alpha.empty());
    WriteOrder(L"News", OrderValue({{5, beta}, {5, alpha}, {5, deep}}));
    // The order values must be written before this call, which reads them while it fills the tree.
    CreateTree();
    // The root entries were written as News, Gamma, Zeta, so the result follows the positions and
    // not the sequence in the value. Empty comes last although it is a folder: being listed counts
    // for more than being a folder.
    EXPECT_EQ(L"Zeta,News[Deep[Inner],Alpha,beta],Gamma,Empty", Outline());
}

TEST_F(FavoriteTreeCtrlTest, OrderValuesThatAreNotBinaryAreIgnored)
{
    WriteOrder(L"", OrderValue({{0, Ids(L"Zeta.url")}}), REG_SZ);
    CFavoriteTreeCtrl::OrderMap order;
    CFavoriteTreeCtrl::LoadMenuOrder(L"\\", order);
    EXPECT_TRUE(order.empty());
    // The same bytes, now as REG_BINARY, are accepted, so it was the type alone that had them
    // ignored above.
    WriteOrder(L"", OrderValue({{0, Ids(L"Zeta.url")}}));
    CFavoriteTreeCtrl::LoadMenuOrder(L"\\", order);
    ASSERT_EQ(1u, order.size());
    EXPECT_EQ(0u, order[L"Zeta.url"]);
    order.clear();
    CFavoriteTreeCtrl::LoadMenuOrder(L"\\Nothing\\", order);
    EXPECT_TRUE(order.empty());
}

TEST_F(FavoriteTreeCtrlTest, CraftedOrderValuesEndTheParseSafely)
{
    CComPtr<IShellFolder> folder = FavoritesFolder();
    ASSERT_TRUE(folder != NULL);
    std::vector<BYTE> zeta = Ids(L"Zeta.url"), news = Ids(L"News"), gamma = Ids(L"Gamma.url");
    // The smallest list with an item in it needs 2 bytes for the ID's size and 2 for the closing
    // zero; longId below overwrites the first two.
    ASSERT_GT(zeta.size(), 4u);
    std::vector<BYTE> emptyList = {0, 0};
    // An item ID whose size runs past the value's end.
    std::vector<BYTE> longId = zeta;
    // The two bytes are the ID's size, low byte first: 0x7FF0, or 32752 bytes, far more than the
    // value holds.
    longId[0] = 0xF0;
    longId[1] = 0x7F;

    // The cases show two kinds of damage. A wrong entry size (0, 6 when the fixed part is 8, or
    // 5000) ends the parse, since the next entry can no longer be found, but entries already read
    // are kept. A bad ID list inside an entry of the right size loses only that entry, and Gamma
    // after it is still read.
    struct Case {
        const wchar_t* name;
        std::vector<BYTE> value;
        const wchar_t* expected; // "name=position" pairs in key order
    } cases[] = {
        {L"three entries", OrderValue({{2, zeta}, {7, news}, {3, gamma}}), L"Gamma.url=3,News=7,Zeta.url=2"},
        {L"header only", OrderValue({}), L""},
        {L"shorter than the header", std::vector<BYTE>(12, 0), L""},
        {L"entry size 0 ends", OrderValue({{2, zeta}, {7, news, 0xFFFFFFFF}, {3, gamma}}), L"Zeta.url=2"},
        {L"entry size below its fixed part ends", OrderValue({{2, zeta}, {7, news, 6}, {3, gamma}}), L"Zeta.url=2"},
        {L"entry size past the end ends", OrderValue({{2, zeta}, {7, news, 5000}}), L"Zeta.url=2"},
        {L"empty ID list is skipped", OrderValue({{4, emptyList}, {3, gamma}}), L"Gamma.url=3"},
        {L"ID past the end is skipped", OrderValue({{4, longId}, {3, gamma}}), L"Gamma.url=3"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CFavoriteTreeCtrl::OrderMap order;
        CFavoriteTreeCtrl::ParseMenuOrder(folder, k.value.data(), (DWORD)k.value.size(), order);
        std::wstring got;
        for (const auto& e : order)
            got += (got.empty() ? L"" : L",") + e.first + L"=" + std::to_wstring(e.second);
        EXPECT_EQ(k.expected, got);
    }
    // Every cut of a valid value parses without reading past it.
    std::vector<BYTE> whole = OrderValue({{2, zeta}, {7, news}, {3, gamma}});
    // The cut is always shorter than the whole value, so the third entry is never complete and at
    // most two can be read. A cut of 0 also covers a value with no bytes.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        // The copy is exactly as long as the cut, so the missing bytes do not lie just behind it
        // in the same buffer.
        std::vector<BYTE> part(whole.begin(), whole.begin() + cut);
        CFavoriteTreeCtrl::OrderMap order;
        CFavoriteTreeCtrl::ParseMenuOrder(folder, part.data(), (DWORD)part.size(), order);
        EXPECT_LE(order.size(), 2u);
    }
    // Through the registry, a truncated value keeps what came before the cut.
    WriteOrder(L"", std::vector<BYTE>(whole.begin(), whole.end() - 3));
    CreateTree();
    // Losing 3 bytes spoils only the last entry, Gamma. Zeta at 2 and News at 7 remain, so Zeta
    // leads the root.
    EXPECT_EQ(L"Zeta", Text(tree.GetRootItem()));
}

TEST_F(FavoriteTreeCtrlTest, MenuIdsFollowThePreOrderOfTheTree)
{
    WriteOrder(L"", OrderValue({{0, Ids(L"Zeta.url")}, {1, Ids(L"News")}, {2, Ids(L"Gamma.url")}}));
    // beta is left out here, so it follows the listed entries of News.
    WriteOrder(L"News", OrderValue({{0, Ids(L"News\\Deep")}, {1, Ids(L"News\\Alpha.url")}}));
    CreateTree();
    ASSERT_EQ(L"Zeta,News[Deep[Inner],Alpha,beta],Gamma,Empty", Outline());
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuW(menu, MF_STRING, 1, L"old");
    // The result is the last id given out: eight items from 8192 end at 8199. The "old" item must
    // be gone afterwards, or the walk below would find a command without a tree item.
    EXPECT_EQ(8192u + 7u, tree.BuildMenu(menu, 8192));

    // Every menu item carries its tree item; every command id leads back to it.
    int commands = 0, popups = 0;
    std::vector<UINT> ids;
    // A std::function, so that the lambda can call itself for submenus.
    std::function<void(HMENU)> walk = [&](HMENU m) {
        for (int i = 0; i < ::GetMenuItemCount(m); ++i) {
            wchar_t text[64] = L"";
            MENUITEMINFOW mii = {sizeof(mii)};
            mii.fMask = MIIM_ID | MIIM_DATA | MIIM_STRING | MIIM_BITMAP | MIIM_SUBMENU;
            mii.dwTypeData = text;
            mii.cch = 64;
            // A failed ASSERT leaves only this call of the lambda; the levels above it go on.
            ASSERT_TRUE(::GetMenuItemInfoW(m, i, TRUE, &mii));
            HTREEITEM item = (HTREEITEM)mii.dwItemData;
            SCOPED_TRACE(text);
            EXPECT_EQ(Text(item), text);
            // HBMMENU_CALLBACK leaves the drawing of the bitmap to the window that owns the menu.
            EXPECT_EQ(HBMMENU_CALLBACK, mii.hbmpItem);
            if (mii.hSubMenu) {
                ++popups;
                EXPECT_TRUE(tree.GetChildItem(item) != NULL);
                walk(mii.hSubMenu);
            } else {
                ++commands;
                ids.push_back(mii.wID);
                // The index of a tree item is its command id less the id the menu started from.
                EXPECT_EQ(item, tree.ItemFromMenuIndex((int)mii.wID - 8192));
            }
        }
    };
    walk(menu);
    // News and Deep open submenus. Empty has no children and is a plain command, which makes six
    // with Zeta, Inner, Alpha, beta and Gamma.
    EXPECT_EQ(2, popups);
    EXPECT_EQ(6, commands);
    // Folders with a submenu use up a number as well: News would be 8193 and Deep 8194, so the
    // commands jump from Zeta's 8192 to Inner's 8195.
    const std::vector<UINT> expectedIds = {8192, 8195, 8196, 8197, 8198, 8199};
    EXPECT_EQ(expectedIds, ids);
    // Pre-order: a folder before its children.
    EXPECT_EQ(Find(L"News"), tree.ItemFromMenuIndex(1));
    EXPECT_EQ(Find(L"Deep"), tree.ItemFromMenuIndex(2));
    EXPECT_EQ(Find(L"Empty"), tree.ItemFromMenuIndex(7));
    // The eight items have the indices 0 to 7; an index on either side of them gives NULL.
    EXPECT_EQ(NULL, tree.ItemFromMenuIndex(8));
    EXPECT_EQ(NULL, tree.ItemFromMenuIndex(-1));
    ::DestroyMenu(menu);
}

TEST_F(FavoriteTreeCtrlTest, MenuStopsAtTheEndOfTheFavouritesIdRange)
{
    CreateTree();
    // The tree is built by hand from here on, so that the place of each item is known without
    // files or order values.
    tree.DeleteAllItems();
    for (int i = 0; i < 4; ++i)
        tree.InsertItem(TVIF_TEXT | TVIF_IMAGE, (L"f" + std::to_wstring(i)).c_str(), 0, 0, 0, 0, 0, TVI_ROOT, TVI_LAST);
    HTREEITEM folder = tree.InsertItem(TVIF_TEXT | TVIF_IMAGE, L"folder", 1, 2, 0, 0, 0, TVI_ROOT, TVI_LAST);
    for (int i = 0; i < 3; ++i)
        tree.InsertItem(TVIF_TEXT | TVIF_IMAGE, L"inner", 0, 0, 0, 0, 0, folder, TVI_LAST);
    HTREEITEM tail = tree.InsertItem(TVIF_TEXT | TVIF_IMAGE, L"tail", 0, 0, 0, 0, 0, TVI_ROOT, TVI_LAST);
    HMENU menu = ::CreatePopupMenu();
    // Started 6 ids before the end (as after 4090 favourites from 8192): the folder is the fifth.
    EXPECT_EQ(12287u, tree.BuildMenu(menu, 12282));
    // f0 to f3 take 12282 to 12285 and the folder 12286, which leaves 12287 for one inner item.
    // The other two inner items and the tail get no menu item.
    ASSERT_EQ(5, ::GetMenuItemCount(menu));
    HMENU sub = ::GetSubMenu(menu, 4);
    ASSERT_TRUE(sub != NULL);
    EXPECT_EQ(1, ::GetMenuItemCount(sub));
    EXPECT_EQ(12287u, ::GetMenuItemID(sub, 0));
    // Nothing at all fits past the range; the tree keeps everything.
    EXPECT_EQ(12288u, tree.BuildMenu(menu, 12288));
    // The menu still held five items from the first call, so building again empties it even when
    // nothing can be added.
    EXPECT_EQ(0, ::GetMenuItemCount(menu));
    // Indices are counted in the tree and not in the menu: f0 to f3 are 0 to 3, the folder 4, its
    // children 5 to 7 and the tail 8.
    EXPECT_EQ(tail, tree.ItemFromMenuIndex(8));
    ::DestroyMenu(menu);
}

TEST_F(FavoriteTreeCtrlTest, MiddleClickAsksForANewTabAndADragDoesNot)
{
    CreateTree();
    // The limits come from the system's drag settings, so the cases hold on a machine where these
    // were changed.
    const int cx = ::GetSystemMetrics(SM_CXDRAG), cy = ::GetSystemMetrics(SM_CYDRAG);
    struct Case {
        // How far the mouse moves between press and release. A move of exactly the threshold still
        // counts as a click; one pixel more in either direction makes it a drag.
        const wchar_t* name;
        int dx, dy;
        bool sends;
    } cases[] = {
        {L"still", 0, 0, true},
        {L"within the threshold", cx, cy, true},
        {L"dragged across", cx + 1, 0, false},
        {L"dragged down", 0, cy + 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        parent.opens.clear();
        tree.SendMessage(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(20, 10));
        // SendMessage returns only after the tree has handled the release, so a notification sent
        // from there is already recorded when the checks run.
        tree.SendMessage(WM_MBUTTONUP, 0, MAKELPARAM(20 + k.dx, 10 + k.dy));
        if (k.sends) {
            ASSERT_EQ(1u, parent.opens.size());
            EXPECT_EQ(tree.m_hWnd, parent.opens[0].hwndFrom);
            EXPECT_EQ(4097u, parent.opens[0].idFrom);
            EXPECT_EQ(4097u, parent.ids[0]);
        } else {
            EXPECT_TRUE(parent.opens.empty());
        }
    }
}

} // namespace

TEST_F(FavoriteTreeCtrlTest, AJunctionLoopIsNotFollowed)
{
    // News\Loop points back at the Favorites folder itself: followed, the tree would never end.
    if (!tabtest::MakeJunction(fav / L"News\\Loop", fav.Path()))
        GTEST_SKIP() << "this system makes no directory junction";
    // The count stays at 8 because the junction gets no item at all, rather than one without
    // children. The direct call of FillFolder below must leave it out in the same way.
    CreateTree();
    EXPECT_EQ(8u, tree.GetCount());
    EXPECT_EQ(NULL, Find(L"Loop"));
    tree.DeleteAllItems();
    EXPECT_EQ(8, tree.FillFolder(TVI_ROOT, fav.Path().c_str()));
    ::RemoveDirectoryW((fav / L"News\\Loop").c_str());
}
