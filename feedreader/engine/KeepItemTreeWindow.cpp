#include "KeepItemTreeWindow.h"

#include <uxtheme.h>

#include <ctime>

#include "CreateNewFolderDlg.h"
#include "CreateNewGenreDlg.h"
#include "EditGenreNameDlg.h"
#include "FeedDocument.h"
#include "ItemStorePath.h"
#include "SaveItemLoader.h"
#include "SaveItemWriter.h"
#include "SiteTreeResource.h"
#include "TreeLevels.h"
#include "XMLGetText.h"
#include "XmlText.h"
#include "DamagedFileNotice.h"
#include "KeptFile.h"

namespace {

// Signed screen or client coordinates of a mouse message (windowsx.h would rename members).
inline int GET_X_LPARAM(LPARAM lp) { return (int)(short)LOWORD(lp); }
inline int GET_Y_LPARAM(LPARAM lp) { return (int)(short)HIWORD(lp); }

const int kMaxFolderNameLength = 259;

CString LoadResString(UINT nId)
{
    CString str;
    str.LoadString(nId);
    return str;
}

CString Trimmed(const CString& str)
{
    CString s = str;
    s.Trim();
    return s;
}

// Titles and addresses come from feeds: what XML cannot hold would make the file unreadable.
void SetAttribute(IXMLDOMElement* pElement, LPCWSTR pszName, LPCWSTR pszValue)
{
    pElement->setAttribute(CComBSTR(pszName), CComVariant(tolmarch::XmlWritableText(pszValue).GetString()));
}

CString Decimal(int n)
{
    CString s;
    s.Format(L"%d", n);
    return s;
}

} // namespace

CKeepItemTreeWindow::CKeepItemTreeWindow()
    : m_treeSub(this, 1)
    , m_pFrame(NULL)
    , m_hRoot(NULL)
    , m_hDragItem(NULL)
    , m_bDragging(false)
    , m_hDropHilite(NULL)
    , m_hImages(NULL)
{
}

CKeepItemTreeWindow::~CKeepItemTreeWindow()
{
    // The records were deleted when the window went; only a window never created leaves some.
    for (auto& e : m_mapGenre)
        delete e.second;
}

bool CKeepItemTreeWindow::HasFrameWindow() const
{
    return m_pFrame != NULL && ::IsWindow(m_pFrame->GetFrameHwnd());
}

bool CKeepItemTreeWindow::IsRefused() const
{
    return m_pFrame == NULL || m_pFrame->IsUpdating();
}

CString CKeepItemTreeWindow::GetDataFolder() const
{
    return m_pFrame != NULL ? m_pFrame->GetDataFolder() : CString();
}

CString CKeepItemTreeWindow::GetBookmarkPath() const
{
    CString strPath = GetDataFolder();
    if (strPath.IsEmpty())
        return strPath;
    if (strPath.Right(1) != L"\\")
        strPath += L"\\";
    return strPath + L"bookmark.xml";
}

LPARAM CKeepItemTreeWindow::GetKind(HTREEITEM hItem) const
{
    TVITEMW tvi = {};
    tvi.mask = TVIF_PARAM | TVIF_HANDLE;
    tvi.hItem = hItem;
    if (hItem == NULL || !TreeView_GetItem(m_tree.m_hWnd, &tvi))
        return -1;
    return tvi.lParam;
}

CString CKeepItemTreeWindow::GetItemText(HTREEITEM hItem) const
{
    wchar_t buf[1024] = L"";
    TVITEMW tvi = {};
    tvi.mask = TVIF_TEXT | TVIF_HANDLE;
    tvi.hItem = hItem;
    tvi.pszText = buf;
    tvi.cchTextMax = 1024;
    TreeView_GetItem(m_tree.m_hWnd, &tvi);
    return buf;
}

CFeedSite* CKeepItemTreeWindow::GetGenre(HTREEITEM hItem) const
{
    auto it = m_mapGenre.find(hItem);
    return it != m_mapGenre.end() ? it->second : NULL;
}

HTREEITEM CKeepItemTreeWindow::InsertItem(HTREEITEM hParent, HTREEITEM hInsertAfter, LPCWSTR pszText, LPARAM kind)
{
    TVINSERTSTRUCTW tvis = {};
    tvis.hParent = hParent;
    tvis.hInsertAfter = hInsertAfter;
    tvis.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    tvis.item.pszText = const_cast<LPWSTR>(pszText);
    tvis.item.iImage = tvis.item.iSelectedImage = kind == KindGenre ? 1 : 0;
    tvis.item.lParam = kind;
    return TreeView_InsertItem(m_tree.m_hWnd, &tvis);
}

HTREEITEM CKeepItemTreeWindow::FindFolder(HTREEITEM hItem) const
{
    const LPARAM kind = GetKind(hItem);
    if (kind != KindFolder && kind != KindGenre)
        hItem = m_hRoot;
    while (hItem != NULL && GetKind(hItem) != KindFolder)
        hItem = TreeView_GetParent(m_tree.m_hWnd, hItem);
    return hItem;
}

bool CKeepItemTreeWindow::IsInside(HTREEITEM hStart, HTREEITEM hItem) const
{
    for (HTREEITEM h = hStart; h != NULL; h = TreeView_GetParent(m_tree.m_hWnd, h)) {
        if (h == hItem)
            return true;
        if (h == m_hRoot)
            return false;
    }
    return false;
}

bool CKeepItemTreeWindow::HasRoomBelow(HTREEITEM hFolder, int nLevels) const
{
    return hFolder != NULL && GetTreeItemLevel(m_tree.m_hWnd, hFolder) + nLevels <= MaxItemLevel;
}

void CKeepItemTreeWindow::ShowError(UINT nTextId)
{
    ::MessageBoxW(m_hWnd, LoadResString(nTextId), LoadResString(IDS_ERROR_CAPTION), MB_OK | MB_ICONEXCLAMATION);
}

void CKeepItemTreeWindow::Redraw()
{
    ::RedrawWindow(m_hWnd, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

//////////////////////////////////////////////////////////////////////////////
// Window

LRESULT CKeepItemTreeWindow::OnCreate(UINT, WPARAM, LPARAM, BOOL&)
{
    HWND hTree = ::CreateWindowExW(0, WC_TREEVIEWW, NULL,
                                   WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TVS_HASBUTTONS |
                                       TVS_SHOWSELALWAYS | TVS_INFOTIP,
                                   0, 0, 0, 0, m_hWnd, (HMENU)(INT_PTR)TreeId, ModuleHelper::GetModuleInstance(), NULL);
    if (hTree == NULL)
        return -1;
    m_tree.Attach(hTree);
    m_treeSub.SubclassWindow(hTree);
    ::SetWindowTheme(hTree, L"explorer", NULL);
    m_hWndClient = hTree;
    HINSTANCE hInst = ModuleHelper::FindResourceInstance(MAKEINTRESOURCE(IDB_KEEPTREE), RT_BITMAP);
    m_hImages = ImageList_LoadImageW(hInst, MAKEINTRESOURCEW(IDB_KEEPTREE), 16, 1, RGB(255, 0, 255), IMAGE_BITMAP,
                                     LR_CREATEDIBSECTION);
    if (m_hImages != NULL)
        TreeView_SetImageList(hTree, m_hImages, TVSIL_NORMAL);
    UpdateLayout();
    return 0;
}

LRESULT CKeepItemTreeWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_treeSub.m_hWnd != NULL)
        m_treeSub.UnsubclassWindow();
    if (m_tree.IsWindow())
        TreeView_SetImageList(m_tree.m_hWnd, NULL, TVSIL_NORMAL);
    if (m_hImages != NULL) {
        ImageList_Destroy(m_hImages);
        m_hImages = NULL;
    }
    if (HasFrameWindow())
        ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_SELECTIONCLEARED, 0, 0);
    SaveBookmarkFile();
    DeleteAllGenres();
    if (m_tree.IsWindow())
        m_tree.DestroyWindow();
    m_tree.m_hWnd = NULL;
    m_hRoot = NULL;
    bHandled = FALSE;
    return 0;
}

LRESULT CKeepItemTreeWindow::OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    RECT rc;
    POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    if (m_tree.IsWindow() && ::GetWindowRect(m_tree.m_hWnd, &rc) && ::PtInRect(&rc, pt))
        ::PostMessageW(m_tree.m_hWnd, uMsg, wParam, lParam);
    return 0;
}

LRESULT CKeepItemTreeWindow::OnTreeMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    RECT rc;
    POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    if (::GetWindowRect(m_tree.m_hWnd, &rc) && ::PtInRect(&rc, pt)) {
        bHandled = FALSE;
        return 0;
    }
    // The wheel follows the cursor into the pane beside the tree.
    if (HasFrameWindow())
        ::PostMessageW(m_pFrame->GetFrameHwnd(), uMsg, wParam, lParam);
    return 0;
}

LRESULT CKeepItemTreeWindow::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    HDC hdc = ::GetWindowDC(m_hWnd);
    if (hdc != NULL) {
        RECT rc;
        ::GetWindowRect(m_hWnd, &rc);
        ::OffsetRect(&rc, -rc.left, -rc.top);
        HBRUSH hBrush = ::CreateSolidBrush(::GetSysColor(COLOR_BTNSHADOW));
        ::FrameRect(hdc, &rc, hBrush);
        ::DeleteObject(hBrush);
        ::ReleaseDC(m_hWnd, hdc);
    }
    return 0;
}

LRESULT CKeepItemTreeWindow::OnRedrawSite(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    if (!m_tree.IsWindow())
        return 0;
    HTREEITEM hItem = (HTREEITEM)wParam;
    RECT rc;
    if (hItem != NULL) {
        if (TreeView_GetItemRect(m_tree.m_hWnd, hItem, &rc, FALSE)) {
            ::InvalidateRect(m_tree.m_hWnd, &rc, TRUE);
            ::UpdateWindow(m_tree.m_hWnd);
        }
    } else {
        ::RedrawWindow(m_tree.m_hWnd, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    return 0;
}

//////////////////////////////////////////////////////////////////////////////
// Operations of the pane

void CKeepItemTreeWindow::LoadTree()
{
    if (m_pFrame != NULL) {
        HWND hList = m_pFrame->GetItemListWindow();
        if (hList != NULL && ::IsWindow(hList))
            ::SendMessageW(hList, WM_APP_CLEARITEMS, 0, 0);
    }
    DeleteAllGenres();
    TreeView_DeleteAllItems(m_tree.m_hWnd);
    m_hRoot = InsertItem(TVI_ROOT, TVI_LAST, LoadResString(IDS_KEEPTREE_ROOT), KindFolder);
    LoadBookmarkFile();
    TreeView_Expand(m_tree.m_hWnd, m_hRoot, TVE_EXPAND);
    Redraw();
}

void CKeepItemTreeWindow::UpdateRootName()
{
    if (m_hRoot == NULL)
        return;
    const CString strName = LoadResString(IDS_KEEPTREE_ROOT);
    TVITEMW tvi = {};
    tvi.mask = TVIF_TEXT | TVIF_HANDLE;
    tvi.hItem = m_hRoot;
    tvi.pszText = const_cast<LPWSTR>((LPCWSTR)strName);
    TreeView_SetItem(m_tree.m_hWnd, &tvi);
    Redraw();
}

void CKeepItemTreeWindow::NotifySelectedItem()
{
    if (!IsWindow())
        return;
    HTREEITEM hItem = TreeView_GetSelection(m_tree.m_hWnd);
    if (hItem != NULL)
        NotifySelection(hItem);
}

void CKeepItemTreeWindow::SetNoToolTips(bool bNoToolTips)
{
    if (!m_tree.IsWindow())
        return;
    if (bNoToolTips)
        m_tree.ModifyStyle(TVS_INFOTIP, TVS_NOTOOLTIPS);
    else
        m_tree.ModifyStyle(TVS_NOTOOLTIPS, TVS_INFOTIP);
    m_tree.UpdateWindow();
}

void CKeepItemTreeWindow::NotifySelection(HTREEITEM hItem)
{
    if (!HasFrameWindow())
        return;
    CFeedSite* pSite = GetKind(hItem) == KindGenre ? GetGenre(hItem) : NULL;
    if (pSite != NULL)
        ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_SITESELECTED, 0, (LPARAM)pSite);
    else
        ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_SELECTIONCLEARED, 0, 0);
}

LRESULT CKeepItemTreeWindow::OnSelChanged(int, LPNMHDR pnmh, BOOL&)
{
    if (!HasFrameWindow())
        return -1;
    NotifySelection(reinterpret_cast<LPNMTREEVIEWW>(pnmh)->itemNew.hItem);
    return 0;
}

void CKeepItemTreeWindow::DeleteAllGenres()
{
    for (auto& e : m_mapGenre)
        delete e.second;
    m_mapGenre.clear();
    // The genre menu's numbers point at these records.
    m_mapMenu.clear();
}

//////////////////////////////////////////////////////////////////////////////
// "bookmark.xml"

int CKeepItemTreeWindow::LoadBookmarkFile()
{
    const CString strPath = GetBookmarkPath();
    m_bBookmarkHeld = false;
    if (strPath.IsEmpty())
        return -1;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hrLoad = CFeedDocument::Create(&spDoc);
    CComPtr<IXMLDOMElement> spRoot;
    // The genres are the tree's own: read at any depth, their outlines past the bound are skipped.
    if (SUCCEEDED(hrLoad) &&
        (hrLoad = CFeedDocument::LoadFile(spDoc, strPath, 0, CFeedDocument::AnyNesting)) == S_OK &&
        (spDoc->get_documentElement(&spRoot) != S_OK || !spRoot ||
         CXMLGetText::GetTagName(spRoot).CompareNoCase(L"opml") != 0)) {
        spRoot.Release();
        hrLoad = S_FALSE;
    }
    if (hrLoad != S_OK) {
        // Genres that are there but do not load are kept aside; the tree starts without them.
        // Genres that cannot be read for the moment are left alone and never written over.
        if (!CDamagedFileNotice::AfterFailedLoad(strPath, hrLoad))
            m_bBookmarkHeld = true;
        return -1;
    }
    CComPtr<IXMLDOMNode> spBody = CXMLGetText::FindChild(spRoot, L"body");
    if (!spBody)
        return -1;
    std::vector<CComPtr<IXMLDOMNode>> outlines;
    CXMLGetText::GetChildren(spBody, L"outline", outlines);
    for (auto& spOutline : outlines)
        LoadOutline(spOutline, m_hRoot);
    return 0;
}

void CKeepItemTreeWindow::LoadOutline(IXMLDOMNode* pNode, HTREEITEM hParent, int nDepth)
{
    CComQIPtr<IXMLDOMElement, &IID_IXMLDOMElement> spElement(pNode);
    if (!spElement || nDepth > MaxOutlineDepth)
        return;
    long nChildren = 0;
    CComPtr<IXMLDOMNodeList> spChildren;
    if (pNode->get_childNodes(&spChildren) == S_OK && spChildren)
        spChildren->get_length(&nChildren);
    const CString strType = CXMLGetText::GetAttributeText(spElement, L"type");

    if (nChildren > 0 || strType.IsEmpty()) {
        CString strName = CXMLGetText::GetAttributeText(spElement, L"text");
        if (strName.IsEmpty())
            strName = CXMLGetText::GetAttributeText(spElement, L"title");
        HTREEITEM hFolder = InsertItem(hParent, TVI_LAST, strName, KindFolder);
        std::vector<CComPtr<IXMLDOMNode>> outlines;
        CXMLGetText::GetChildren(pNode, L"outline", outlines);
        for (auto& spOutline : outlines)
            LoadOutline(spOutline, hFolder, nDepth + 1);
        TreeView_Expand(m_tree.m_hWnd, hFolder, TVE_EXPAND);
        return;
    }
    if (strType != L"rss" && strType != L"atom")
        return;

    CFeedSite* pSite = new CFeedSite;
    pSite->SetTitle(CXMLGetText::GetAttributeText(spElement, L"text"));
    pSite->SetFeedUrl(CXMLGetText::RemoveHtmlTags(CXMLGetText::GetAttributeText(spElement, L"xmlUrl")));
    pSite->SetLink(CXMLGetText::RemoveHtmlTags(CXMLGetText::GetAttributeText(spElement, L"htmlUrl")));
    pSite->SetDescription(CXMLGetText::GetAttributeText(spElement, L"description"));
    const CString strState = CXMLGetText::GetAttributeText(spElement, L"feedstate");
    pSite->SetState(strState == L"new" ? 1 : strState == L"noread" ? 4 : 0);
    pSite->SetAllKeep(CXMLGetText::GetAttributeText(spElement, L"allkeep") != L"false");
    pSite->SetKeepDays(CXMLGetText::ReadInt(CXMLGetText::GetAttributeText(spElement, L"keepdays")));
    const CString strKeep = CXMLGetText::GetAttributeText(spElement, L"keepstate");
    pSite->SetKeepState(strKeep == L"noread" ? 0 : strKeep == L"none" ? 2 : 1);
    pSite->SetUpdateLevel(CXMLGetText::ReadInt(CXMLGetText::GetAttributeText(spElement, L"updatelevel")));
    pSite->SetUnreadCount(CXMLGetText::ReadInt(CXMLGetText::GetAttributeText(spElement, L"noreadnum")));
    // An id that is no bare file name would point the genre's file outside the data folder: such
    // a genre starts over with an id of its own.
    CString strId = CXMLGetText::GetAttributeText(spElement, L"itemfileid");
    CString strPath;
    if (!MakeItemStorePath(GetDataFolder(), strId, strPath))
        strId = MakeGenreId();
    pSite->SetItemFileId(strId);
    pSite->SetKeepGenre(true);
    HTREEITEM hItem = InsertItem(hParent, TVI_LAST, pSite->GetTitle(true), KindGenre);
    if (hItem == NULL) {
        delete pSite;
        return;
    }
    m_mapGenre[hItem] = pSite;
}

int CKeepItemTreeWindow::SaveBookmarkFile()
{
    const CString strPath = GetBookmarkPath();
    if (strPath.IsEmpty() || m_hRoot == NULL || !m_tree.IsWindow() || m_bBookmarkHeld)
        return -1;
    CComPtr<IXMLDOMDocument> spDoc;
    if (FAILED(CFeedDocument::Create(&spDoc)))
        return -1;
    CComPtr<IXMLDOMProcessingInstruction> spPi;
    CComPtr<IXMLDOMElement> spOpml, spHead, spTitle, spBody;
    CComPtr<IXMLDOMNode> spOut;
    if (FAILED(spDoc->createProcessingInstruction(CComBSTR(L"xml"), CComBSTR(L"version=\"1.0\" encoding=\"utf-8\""),
                                                  &spPi)) ||
        FAILED(spDoc->appendChild(spPi, &spOut)))
        return -1;
    if (FAILED(spDoc->createElement(CComBSTR(L"opml"), &spOpml)) || !spOpml ||
        FAILED(spDoc->createElement(CComBSTR(L"head"), &spHead)) || !spHead ||
        FAILED(spDoc->createElement(CComBSTR(L"title"), &spTitle)) || !spTitle ||
        FAILED(spDoc->createElement(CComBSTR(L"body"), &spBody)) || !spBody)
        return -1;
    SetAttribute(spOpml, L"version", L"1.1");
    spTitle->put_text(CComBSTR(L"Corvana OPMLリスト"));
    spOut.Release();
    spHead->appendChild(spTitle, &spOut);
    spOut.Release();
    spOpml->appendChild(spHead, &spOut);
    SaveOutline(spDoc, spBody, m_hRoot);
    spOut.Release();
    spOpml->appendChild(spBody, &spOut);
    spOut.Release();
    if (FAILED(spDoc->appendChild(spOpml, &spOut)))
        return -1;
    return tolmarch::SaveKeptDocument(spDoc, strPath) == S_OK ? 0 : -1;
}

void CKeepItemTreeWindow::SaveOutline(IXMLDOMDocument* pDoc, IXMLDOMElement* pParent, HTREEITEM hItem)
{
    for (HTREEITEM hChild = TreeView_GetChild(m_tree.m_hWnd, hItem); hChild != NULL;
         hChild = TreeView_GetNextSibling(m_tree.m_hWnd, hChild)) {
        const LPARAM kind = GetKind(hChild);
        if (kind != KindFolder && kind != KindGenre)
            continue;
        CFeedSite* pSite = kind == KindGenre ? GetGenre(hChild) : NULL;
        if (kind == KindGenre && pSite == NULL)
            continue;
        CComPtr<IXMLDOMElement> spOutline;
        if (FAILED(pDoc->createElement(CComBSTR(L"outline"), &spOutline)) || !spOutline)
            return;
        if (kind == KindFolder) {
            SetAttribute(spOutline, L"text", GetItemText(hChild).Left(kMaxFolderNameLength));
            SaveOutline(pDoc, spOutline, hChild);
        } else {
            SetAttribute(spOutline, L"text", pSite->GetTitle(true));
            SetAttribute(spOutline, L"type", L"rss");
            SetAttribute(spOutline, L"xmlUrl", pSite->GetFeedUrl());
            SetAttribute(spOutline, L"htmlUrl", pSite->GetLink());
            const CString strDescription = pSite->GetDescription(true);
            if (!strDescription.IsEmpty())
                SetAttribute(spOutline, L"description", strDescription);
            const int nState = pSite->GetState();
            SetAttribute(spOutline, L"feedstate", nState == 1 ? L"new" : nState == 4 ? L"noread" : L"normal");
            SetAttribute(spOutline, L"allkeep", pSite->GetAllKeep() ? L"true" : L"false");
            SetAttribute(spOutline, L"keepdays", Decimal(pSite->GetKeepDays()));
            const int nKeep = pSite->GetKeepState();
            SetAttribute(spOutline, L"keepstate", nKeep == 0 ? L"noread" : nKeep == 2 ? L"none" : L"read");
            SetAttribute(spOutline, L"updatelevel", Decimal(pSite->GetUpdateLevel()));
            SetAttribute(spOutline, L"noreadnum", Decimal(pSite->GetUnreadCount()));
            SetAttribute(spOutline, L"itemfileid", pSite->GetItemFileId());
        }
        CComPtr<IXMLDOMNode> spOut;
        pParent->appendChild(spOutline, &spOut);
    }
}

//////////////////////////////////////////////////////////////////////////////
// Genres and kept items

bool CKeepItemTreeWindow::IsGenreIdTaken(const CString& strId) const
{
    for (const auto& e : m_mapGenre) {
        if (e.second->GetItemFileId().CompareNoCase(strId) == 0)
            return true;
    }
    // A store missing but for the complete copy an unfinished save left is still taken: the new
    // genre's first keep would restore that copy and start out with another genre's items.
    CString strPath;
    return MakeItemStorePath(GetDataFolder(), strId, strPath) && tolmarch::KeptFileOrCopyExists(strPath);
}

CString CKeepItemTreeWindow::MakeGenreId() const
{
    __time64_t t = _time64(NULL);
    for (;;) {
        struct tm local;
        CString strId;
        if (_localtime64_s(&local, &t) == 0) {
            wchar_t buf[32];
            wcsftime(buf, 32, L"%Y%m%d%H%M%S", &local);
            strId = buf;
        }
        if (!strId.IsEmpty() && !IsGenreIdTaken(strId))
            return strId;
        ++t;
    }
}

bool CKeepItemTreeWindow::IsLiveItem(HTREEITEM hItem) const
{
    if (hItem == NULL || m_hRoot == NULL || m_tree.m_hWnd == NULL || !::IsWindow(m_tree.m_hWnd))
        return false;
    // Depth first over the whole tree, without recursion.
    HTREEITEM hNext = TreeView_GetRoot(m_tree.m_hWnd);
    while (hNext != NULL) {
        if (hNext == hItem)
            return true;
        HTREEITEM hChild = TreeView_GetChild(m_tree.m_hWnd, hNext);
        if (hChild != NULL) {
            hNext = hChild;
            continue;
        }
        while (hNext != NULL) {
            HTREEITEM hSibling = TreeView_GetNextSibling(m_tree.m_hWnd, hNext);
            if (hSibling != NULL) {
                hNext = hSibling;
                break;
            }
            hNext = TreeView_GetParent(m_tree.m_hWnd, hNext);
        }
    }
    return false;
}

CFeedSite* CKeepItemTreeWindow::CreateGenre(HTREEITEM hItem)
{
    if (IsRefused())
        return NULL;
    HTREEITEM hFolder = FindFolder(hItem);
    if (hFolder == NULL)
        return NULL;
    CCreateNewGenreDlg dlg;
    dlg.SetFolderName(GetItemText(hFolder));
    if (dlg.DoModal(::GetActiveWindow()) != IDOK || !IsLiveItem(hFolder))
        return NULL;
    const CString strName = Trimmed(dlg.GetName());
    if (strName.IsEmpty()) {
        ShowError(IDS_KEEP_PROPER_NAME);
        return NULL;
    }
    // A genre deeper than the list is read back would be lost at the next start.
    if (!HasRoomBelow(hFolder, 1)) {
        ShowError(IDS_FOLDER_TOO_DEEP);
        return NULL;
    }
    CFeedSite* pSite = new CFeedSite;
    pSite->SetTitle(strName);
    pSite->SetItemFileId(MakeGenreId());
    pSite->SetKeepGenre(true);
    HTREEITEM hGenre = InsertItem(hFolder, TVI_LAST, pSite->GetTitle(true), KindGenre);
    if (hGenre == NULL) {
        delete pSite;
        return NULL;
    }
    m_mapGenre[hGenre] = pSite;
    SaveBookmarkFile();
    return pSite;
}

int CKeepItemTreeWindow::KeepItem(int nIndex, int nGenre, std::vector<CFeedItem*>* pItems, bool bNewGenre)
{
    if (pItems == NULL || nIndex < 0 || nIndex >= (int)pItems->size() || (*pItems)[nIndex] == NULL)
        return -1;
    const CFeedItem item = *(*pItems)[nIndex];
    CFeedSite* pGenre = NULL;
    if (bNewGenre) {
        pGenre = CreateGenre(m_hRoot);
    } else {
        auto it = m_mapMenu.find(nGenre);
        if (it != m_mapMenu.end())
            pGenre = it->second;
    }
    if (pGenre == NULL)
        return -1;
    CString strPath;
    if (!MakeItemStorePath(GetDataFolder(), pGenre->GetItemFileId(), strPath))
        return -1;
    CDamagedFileNotice::NameStore(strPath, pGenre->GetTitle(true));
    std::vector<CFeedItem> items;
    // Only a genre without a file starts empty: a damaged one is set aside first, and one that
    // cannot be read for the moment keeps what it holds. The user is told either way.
    if (tolmarch::KeptFileExists(strPath)) {
        CSaveItemLoader loader;
        if (loader.Load(strPath, &items) < 0) {
            items.clear();
            // A genre past its size keeps what it holds; the user is told that this item was
            // not kept.
            if (loader.GetLoadResult() == CSaveItemLoader::StoreTooLarge) {
                CDamagedFileNotice::StoreFull(strPath, pGenre->GetTitle(true), true);
                return CSaveItemWriter::TooLarge;
            }
            if (!CDamagedFileNotice::AfterFailedLoad(strPath, loader.GetLoadResult()))
                return -1;
        }
    }
    items.push_back(item);
    CSaveItemWriter writer;
    const int nResult = writer.Write(pGenre, &items, strPath);
    // A genre at its size keeps what it holds; the user is told that this item was not kept.
    if (nResult == CSaveItemWriter::TooLarge)
        CDamagedFileNotice::StoreFull(strPath, pGenre->GetTitle(true), true);
    Redraw();
    return nResult;
}

HMENU CKeepItemTreeWindow::CreateGenreMenu()
{
    HINSTANCE hInst = ModuleHelper::FindResourceInstance(MAKEINTRESOURCE(IDR_KEEPTREE_MENU), RT_MENU);
    HMENU hMenu = ::LoadMenuW(hInst, MAKEINTRESOURCEW(IDR_KEEPTREE_MENU));
    if (hMenu == NULL)
        return NULL;
    HMENU hPopup = ::GetSubMenu(hMenu, 1);
    if (hPopup != NULL) {
        FillGenreMenu(hPopup);
        ::RemoveMenu(hMenu, 1, MF_BYPOSITION);
    }
    ::DestroyMenu(hMenu);
    return hPopup;
}

void CKeepItemTreeWindow::FillGenreMenu(HMENU hMenu)
{
    int nCount = ::GetMenuItemCount(hMenu);
    for (int i = 0; i < nCount; ++i) {
        const UINT id = ::GetMenuItemID(hMenu, i);
        if (id >= (UINT)FirstGenreMenuId && id <= (UINT)LastGenreMenuId) {
            while (::GetMenuItemCount(hMenu) > i)
                ::DeleteMenu(hMenu, i, MF_BYPOSITION);
            break;
        }
    }
    m_mapMenu.clear();
    nCount = ::GetMenuItemCount(hMenu);
    if (nCount > 0) {
        MENUITEMINFOW mii = { sizeof(mii) };
        mii.fMask = MIIM_FTYPE;
        if (::GetMenuItemInfoW(hMenu, nCount - 1, TRUE, &mii) && !(mii.fType & MFT_SEPARATOR))
            ::AppendMenuW(hMenu, MF_SEPARATOR, 0, NULL);
    }
    const CString strFormat = LoadResString(IDS_KEEP_GENRE_MENU_ENTRY);
    int n = 0;
    for (const auto& e : m_mapGenre) {
        // Ids past the last one would leave the command range (and wrap in WM_COMMAND).
        if (FirstGenreMenuId + n > LastGenreMenuId)
            break;
        CString strText;
        strText.Format(strFormat, (LPCWSTR)e.second->GetTitle(true));
        ::AppendMenuW(hMenu, MF_STRING, FirstGenreMenuId + n, strText);
        m_mapMenu[n] = e.second;
        ++n;
    }
}

//////////////////////////////////////////////////////////////////////////////
// Commands

LRESULT CKeepItemTreeWindow::OnContextMenu(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    if (IsRefused()) {
        bHandled = FALSE;
        return 0;
    }
    POINT ptScreen = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    POINT pt = ptScreen;
    ::ScreenToClient(m_tree.m_hWnd, &pt);
    TVHITTESTINFO hti = {};
    hti.pt = pt;
    HTREEITEM hItem = TreeView_HitTest(m_tree.m_hWnd, &hti);
    if (hItem == NULL)
        return 0;
    TreeView_SelectItem(m_tree.m_hWnd, hItem);
    RECT rcClient;
    GetClientRect(&rcClient);
    POINT ptClient = ptScreen;
    ScreenToClient(&ptClient);
    if (!::PtInRect(&rcClient, ptClient)) {
        bHandled = FALSE;
        return 0;
    }
    HINSTANCE hInst = ModuleHelper::FindResourceInstance(MAKEINTRESOURCE(IDR_KEEPTREE_MENU), RT_MENU);
    HMENU hMenu = ::LoadMenuW(hInst, MAKEINTRESOURCEW(IDR_KEEPTREE_MENU));
    if (hMenu == NULL)
        return 0;
    HMENU hPopup = ::GetSubMenu(hMenu, 0);
    if (hItem == m_hRoot)
        ::EnableMenuItem(hPopup, ID_DELETE_GENRE, MF_BYCOMMAND | MF_GRAYED);
    ::TrackPopupMenu(hPopup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, ptScreen.x, ptScreen.y, 0, m_hWnd, NULL);
    ::DestroyMenu(hMenu);
    return 0;
}

LRESULT CKeepItemTreeWindow::OnNewGenre(WORD, WORD, HWND, BOOL&)
{
    CreateGenre(TreeView_GetSelection(m_tree.m_hWnd));
    Redraw();
    return 0;
}

LRESULT CKeepItemTreeWindow::OnNewFolder(WORD, WORD, HWND, BOOL&)
{
    if (IsRefused())
        return 0;
    HTREEITEM hFolder = FindFolder(TreeView_GetSelection(m_tree.m_hWnd));
    if (hFolder == NULL)
        return 0;
    CCreateNewFolderDlg dlg;
    dlg.SetParentName(GetItemText(hFolder));
    if (dlg.DoModal(::GetActiveWindow()) != IDOK || !IsLiveItem(hFolder))
        return 0;
    const CString strName = Trimmed(dlg.GetName());
    if (strName.IsEmpty()) {
        ShowError(IDS_KEEP_PROPER_NAME);
        return 0;
    }
    // The list keeps room for a genre in every folder.
    if (!HasRoomBelow(hFolder, 2)) {
        ShowError(IDS_FOLDER_TOO_DEEP);
        return 0;
    }
    HTREEITEM hNew = InsertItem(hFolder, TVI_LAST, strName, KindFolder);
    if (hNew != NULL)
        TreeView_EnsureVisible(m_tree.m_hWnd, hNew);
    SaveBookmarkFile();
    return 0;
}

LRESULT CKeepItemTreeWindow::OnRename(WORD, WORD, HWND, BOOL&)
{
    if (IsRefused())
        return 0;
    HTREEITEM hItem = TreeView_GetSelection(m_tree.m_hWnd);
    const LPARAM kind = GetKind(hItem);
    if (hItem == NULL || hItem == m_hRoot || (kind != KindFolder && kind != KindGenre))
        return 0;
    CFeedSite* pSite = kind == KindGenre ? GetGenre(hItem) : NULL;
    if (kind == KindGenre && pSite == NULL)
        return 0;
    CEditGenreNameDlg dlg;
    dlg.SetName(pSite != NULL ? pSite->GetTitle(true) : GetItemText(hItem));
    if (dlg.DoModal(::GetActiveWindow()) != IDOK || !IsLiveItem(hItem) || GetKind(hItem) != kind)
        return 0;
    // The genre's record may have gone with the window, or been replaced, while the dialog was open.
    if (kind == KindGenre && GetGenre(hItem) != pSite)
        return 0;
    const CString strName = Trimmed(CXMLGetText::RemoveCrLf(CXMLGetText::RemoveHtmlTags(dlg.GetName())));
    if (strName.IsEmpty()) {
        ShowError(IDS_KEEP_PROPER_NAME);
        return 0;
    }
    if (pSite != NULL)
        pSite->SetTitle(strName);
    TVITEMW tvi = {};
    tvi.mask = TVIF_TEXT | TVIF_HANDLE;
    tvi.hItem = hItem;
    tvi.pszText = const_cast<LPWSTR>((LPCWSTR)strName);
    if (pSite != NULL) {
        SaveBookmarkFile();
        TreeView_SetItem(m_tree.m_hWnd, &tvi);
        if (HasFrameWindow())
            ::SendMessageW(m_pFrame->GetFrameHwnd(), WM_APP_REFRESHVIEW, 0, 0);
    } else {
        TreeView_SetItem(m_tree.m_hWnd, &tvi);
        SaveBookmarkFile();
    }
    return 0;
}

LRESULT CKeepItemTreeWindow::OnDelete(WORD, WORD, HWND, BOOL&)
{
    if (IsRefused())
        return 0;
    HTREEITEM hItem = TreeView_GetSelection(m_tree.m_hWnd);
    const LPARAM kind = GetKind(hItem);
    if (hItem == NULL || hItem == m_hRoot || (kind != KindFolder && kind != KindGenre))
        return 0;
    CString strText;
    strText.Format(LoadResString(kind == KindGenre ? IDS_KEEP_DELETE_GENRE : IDS_KEEP_DELETE_FOLDER),
                   (LPCWSTR)GetItemText(hItem));
    if (::MessageBoxW(m_hWnd, strText, LoadResString(IDS_KEEP_CONFIRM_CAPTION), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    if (!IsLiveItem(hItem) || GetKind(hItem) != kind)
        return 0;
    DeleteGenreItem(hItem);
    return 0;
}

void CKeepItemTreeWindow::DeleteGenreItem(HTREEITEM hItem)
{
    if (GetKind(hItem) == KindGenre) {
        auto it = m_mapGenre.find(hItem);
        if (it != m_mapGenre.end()) {
            CFeedSite* pSite = it->second;
            DeleteItemStore(GetDataFolder(), pSite->GetItemFileId());
            m_mapGenre.erase(it);
            // The genre menu last built must not lead to a deleted record.
            for (auto m = m_mapMenu.begin(); m != m_mapMenu.end();)
                m = m->second == pSite ? m_mapMenu.erase(m) : std::next(m);
            delete pSite;
        }
        TreeView_DeleteItem(m_tree.m_hWnd, hItem);
        return;
    }
    HTREEITEM hChild;
    while ((hChild = TreeView_GetChild(m_tree.m_hWnd, hItem)) != NULL)
        DeleteGenreItem(hChild);
    TreeView_DeleteItem(m_tree.m_hWnd, hItem);
}

//////////////////////////////////////////////////////////////////////////////
// Dragging

LRESULT CKeepItemTreeWindow::OnBeginDrag(int, LPNMHDR pnmh, BOOL&)
{
    if (IsRefused())
        return 0;
    HTREEITEM hItem = reinterpret_cast<LPNMTREEVIEWW>(pnmh)->itemNew.hItem;
    if (hItem == NULL || hItem == m_hRoot)
        return 0;
    TreeView_SelectItem(m_tree.m_hWnd, hItem);
    m_hDragItem = hItem;
    SetCapture();
    m_bDragging = true;
    return 0;
}

void CKeepItemTreeWindow::EndDrag()
{
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    m_hDragItem = NULL;
    m_bDragging = false;
    if (m_tree.IsWindow()) {
        TreeView_SetInsertMark(m_tree.m_hWnd, NULL, FALSE);
        TreeView_SelectDropTarget(m_tree.m_hWnd, NULL);
    }
    m_hDropHilite = NULL;
}

LRESULT CKeepItemTreeWindow::OnRButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (!m_bDragging) {
        bHandled = FALSE;
        return 0;
    }
    EndDrag();
    return 0;
}

LRESULT CKeepItemTreeWindow::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    if (!m_bDragging) {
        bHandled = FALSE;
        return 0;
    }
    POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    MapWindowPoints(m_tree.m_hWnd, &pt, 1);
    TVHITTESTINFO hti = {};
    hti.pt = pt;
    HTREEITEM hItem = TreeView_HitTest(m_tree.m_hWnd, &hti);
    if (hItem == NULL || hItem == m_hDragItem) {
        TreeView_SetInsertMark(m_tree.m_hWnd, NULL, FALSE);
        bHandled = FALSE;
    } else if (GetKind(hItem) == KindGenre) {
        if (m_hDropHilite != hItem) {
            TreeView_SelectDropTarget(m_tree.m_hWnd, hItem);
            m_hDropHilite = hItem;
        }
        TreeView_SetInsertMark(m_tree.m_hWnd, hItem, TRUE);
    } else {
        TreeView_SetInsertMark(m_tree.m_hWnd, NULL, FALSE);
        TreeView_Expand(m_tree.m_hWnd, hItem, TVE_EXPAND);
        TreeView_SelectDropTarget(m_tree.m_hWnd, hItem);
        m_hDropHilite = hItem;
    }

    // Near the top or bottom edge the tree scrolls one wheel notch per move.
    RECT rc;
    m_tree.GetClientRect(&rc);
    int nDelta = 0;
    if (pt.y < rc.top + 20)
        nDelta = WHEEL_DELTA;
    else if (pt.y > rc.bottom - 20)
        nDelta = -WHEEL_DELTA;
    if (nDelta != 0) {
        POINT ptScreen = pt;
        m_tree.ClientToScreen(&ptScreen);
        SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, nDelta), MAKELPARAM(ptScreen.x, ptScreen.y));
        m_tree.UpdateWindow();
    }
    return 0;
}

LRESULT CKeepItemTreeWindow::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    if (!m_bDragging) {
        bHandled = FALSE;
        return 0;
    }
    POINT pt = { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    MapWindowPoints(m_tree.m_hWnd, &pt, 1);
    TVHITTESTINFO hti = {};
    hti.pt = pt;
    HTREEITEM hTarget = TreeView_HitTest(m_tree.m_hWnd, &hti);
    HTREEITEM hDragged = m_hDragItem;
    HTREEITEM hNew = NULL;
    if (hTarget != NULL && hTarget != hDragged) {
        const LPARAM dragged = GetKind(hDragged);
        const LPARAM target = GetKind(hTarget);
        HTREEITEM hDraggedParent = TreeView_GetParent(m_tree.m_hWnd, hDragged);
        bool bRefused = false;
        // A branch goes only where the list keeps room for its depth.
        const int nHeight = GetTreeBranchHeight(m_tree.m_hWnd, hDragged);
        if (target == KindGenre) {
            HTREEITEM hTargetFolder = TreeView_GetParent(m_tree.m_hWnd, hTarget);
            if ((dragged == KindFolder && IsInside(hTargetFolder, hDragged)) || !HasRoomBelow(hTargetFolder, nHeight))
                bRefused = true;
            else
                hNew = MoveItem(hDragged, hTargetFolder, hTarget);
        } else if (target == KindFolder) {
            if ((dragged == KindFolder && IsInside(hTarget, hDragged)) || !HasRoomBelow(hTarget, nHeight))
                bRefused = true;
            else
                hNew = MoveItem(hDragged, hTarget, hTarget == hDraggedParent ? TVI_FIRST : TVI_LAST);
        }
        if (bRefused)
            ShowError(IDS_KEEP_CANNOT_MOVE);
        if (hNew != NULL)
            TreeView_SelectItem(m_tree.m_hWnd, hNew);
    }
    EndDrag();
    SaveBookmarkFile();
    SendMessage(WM_APP_REDRAWSITE, 0, 0);
    return 0;
}

HTREEITEM CKeepItemTreeWindow::MoveItem(HTREEITEM hItem, HTREEITEM hNewParent, HTREEITEM hInsertAfter)
{
    const LPARAM kind = GetKind(hItem);
    if (kind == KindGenre) {
        auto it = m_mapGenre.find(hItem);
        if (it == m_mapGenre.end())
            return NULL;
        CFeedSite* pSite = it->second;
        m_mapGenre.erase(it);
        TreeView_DeleteItem(m_tree.m_hWnd, hItem);
        HTREEITEM hNew = InsertItem(hNewParent, hInsertAfter, pSite->GetTitle(true), KindGenre);
        if (hNew == NULL) {
            delete pSite;
            return NULL;
        }
        m_mapGenre[hNew] = pSite;
        return hNew;
    }
    if (kind != KindFolder)
        return NULL;
    HTREEITEM hNew = InsertItem(hNewParent, hInsertAfter, GetItemText(hItem), KindFolder);
    if (hNew == NULL)
        return NULL;
    HTREEITEM hChild;
    while ((hChild = TreeView_GetChild(m_tree.m_hWnd, hItem)) != NULL) {
        if (MoveItem(hChild, hNew, TVI_LAST) == NULL && TreeView_GetChild(m_tree.m_hWnd, hItem) == hChild)
            TreeView_DeleteItem(m_tree.m_hWnd, hChild);
    }
    TreeView_DeleteItem(m_tree.m_hWnd, hItem);
    return hNew;
}
