// The site tree's files: "feedopml.xml" and "dustbox.xml", and the exchange of the list with
// other programs as OPML.
#include "FeedTreeBookmarkWindow.h"

#include <shlwapi.h>

#include "DamagedFileNotice.h"
#include "FeedDocument.h"
#include "HtmlTags.h"
#include "ItemStorePath.h"
#include "OpmlImportCap.h"
#include "SaveItemWriter.h"
#include "TreeLevels.h"
#include "XMLGetText.h"
#include "XmlText.h"
#include "KeptFile.h"

const wchar_t CFeedTreeBookmarkWindow::kExportOwnerName[] = L"Tolmarch";
const wchar_t CFeedTreeBookmarkWindow::kExportOwnerEmail[] = L"";

namespace {

const wchar_t kListTitle[] = L"Corvana OPMLリスト";
const wchar_t kImportFolderName[] = L"OPMLファイルからのリスト";
const wchar_t kHashFailedId[] = L"topURL_";
// Folder names are written with at most this many characters.
const int kMaxFolderName = 259;
// Outlines nested deeper than this are not read: an imported file could otherwise exhaust the stack.
const int kMaxElementDepth = 256;
const IID kIID_BookmarkXMLDOMDocument2 = { 0x2933bf95, 0x7b36, 0x11d2, { 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60 } };

CString JoinPath(const CString& strFolder, LPCWSTR pszName)
{
    CString strPath = strFolder;
    if (!strPath.IsEmpty() && strPath[strPath.GetLength() - 1] != L'\\' && strPath[strPath.GetLength() - 1] != L'/')
        strPath += L'\\';
    strPath += pszName;
    return strPath;
}

CString IntText(int n)
{
    CString str;
    str.Format(L"%d", n);
    return str;
}

// Titles, addresses and names come from feeds and other programs' lists: what XML cannot hold would
// make the list unreadable at the next start.
void SetAttr(IXMLDOMElement* pElement, LPCWSTR pszName, LPCWSTR pszValue)
{
    pElement->setAttribute(CComBSTR(pszName), CComVariant(tolmarch::XmlWritableText(pszValue).GetString()));
}

CComPtr<IXMLDOMElement> NewElement(IXMLDOMDocument* pDoc, LPCWSTR pszName)
{
    CComPtr<IXMLDOMElement> spElement;
    if (FAILED(pDoc->createElement(CComBSTR(pszName), &spElement)))
        spElement.Release();
    return spElement;
}

bool Append(IXMLDOMNode* pParent, IXMLDOMNode* pChild)
{
    CComPtr<IXMLDOMNode> spOut;
    return pParent != NULL && pChild != NULL && SUCCEEDED(pParent->appendChild(pChild, &spOut));
}

CComPtr<IXMLDOMElement> TextElement(IXMLDOMDocument* pDoc, LPCWSTR pszName, LPCWSTR pszText)
{
    CComPtr<IXMLDOMElement> spElement = NewElement(pDoc, pszName);
    if (spElement && pszText != NULL && *pszText != 0) {
        CComPtr<IXMLDOMText> spText;
        if (FAILED(pDoc->createTextNode(CComBSTR(tolmarch::XmlWritableText(pszText)), &spText)) ||
            !Append(spElement, spText))
            spElement.Release();
    }
    return spElement;
}

// The document with its declaration and "opml" root; the root is NULL when anything fails.
CComPtr<IXMLDOMElement> NewOpmlDocument(CComPtr<IXMLDOMDocument>& spDoc)
{
    if (FAILED(CFeedDocument::Create(&spDoc)))
        return NULL;
    CComPtr<IXMLDOMProcessingInstruction> spPi;
    if (FAILED(spDoc->createProcessingInstruction(CComBSTR(L"xml"), CComBSTR(L"version=\"1.0\" encoding=\"utf-8\""),
                                                  &spPi)) ||
        !Append(spDoc, spPi))
        return NULL;
    CComPtr<IXMLDOMElement> spOpml = NewElement(spDoc, L"opml");
    if (spOpml)
        SetAttr(spOpml, L"version", L"1.1");
    return spOpml;
}

int SaveDocument(IXMLDOMDocument* pDoc, IXMLDOMElement* pRoot, const CString& strPath)
{
    if (!Append(pDoc, pRoot))
        return -1;
    return tolmarch::SaveKeptDocument(pDoc, strPath) == S_OK ? 0 : -1;
}

std::wstring HeldKey(LPCWSTR pszFileName)
{
    CString strKey(pszFileName);
    strKey.MakeLower();
    return std::wstring(strKey.GetString());
}

// The element's outline children, in document order.
void GetOutlines(IXMLDOMNode* pNode, std::vector<CComPtr<IXMLDOMNode>>& outlines)
{
    CXMLGetText::GetChildren(pNode, L"outline", outlines);
}

bool HasChildNodes(IXMLDOMNode* pNode)
{
    VARIANT_BOOL b = VARIANT_FALSE;
    return SUCCEEDED(pNode->hasChildNodes(&b)) && b == VARIANT_TRUE;
}

bool IsFeedType(const CString& strType)
{
    return strType.CompareNoCase(L"rss") == 0 || strType.CompareNoCase(L"atom") == 0;
}

// The "opml" document element (any letter case) of a loaded document, or NULL.
CComPtr<IXMLDOMElement> GetOpmlRoot(IXMLDOMDocument* pDoc)
{
    CComPtr<IXMLDOMElement> spRoot;
    if (pDoc->get_documentElement(&spRoot) != S_OK || !spRoot)
        return NULL;
    if (CXMLGetText::GetTagName(spRoot).CompareNoCase(L"opml") != 0)
        return NULL;
    return spRoot;
}


} // namespace

CString CFeedTreeBookmarkWindow::MakeItemFileId(LPCWSTR pszUrl)
{
    BYTE hash[16] = {};
    if (pszUrl == NULL || FAILED(::UrlHashW(pszUrl, hash, sizeof hash)))
        return CString();
    CString strId;
    for (int i = 0; i < 16; ++i)
        strId.AppendFormat(L"%02X", hash[i]);
    return strId;
}

CString CFeedTreeBookmarkWindow::CheckedItemFileId(const CString& strId, const CString& strFeedUrl)
{
    // The id names a file of the data folder; one that names anything else is not used.
    CString strPath;
    if (MakeItemStorePath(L"x", strId, strPath))
        return strId;
    return MakeItemFileId(strFeedUrl);
}

// ---- subscription files ----

int CFeedTreeBookmarkWindow::LoadOpmlFile(LPCWSTR pszFileName, HTREEITEM hParent)
{
    const CString strPath = JoinPath(GetDataFolder(), pszFileName);
    m_heldFiles.erase(HeldKey(pszFileName));
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hrLoad = CFeedDocument::Create(&spDoc);
    CComPtr<IXMLDOMElement> spRoot;
    CComPtr<IXMLDOMNode> spBody;
    // The list is the tree's own: read at any depth, its outlines past the bound are skipped below.
    if (SUCCEEDED(hrLoad) &&
        (hrLoad = CFeedDocument::LoadFile(spDoc, strPath, 0, CFeedDocument::AnyNesting)) == S_OK) {
        spRoot = GetOpmlRoot(spDoc);
        if (!spRoot)
            hrLoad = S_FALSE;
    }
    if (!spRoot) {
        // A list that is there but does not load is kept aside; the tree starts without it. One
        // that cannot be read for the moment, or cannot be moved, is never written over.
        if (!CDamagedFileNotice::AfterFailedLoad(strPath, hrLoad))
            m_heldFiles.insert(HeldKey(pszFileName));
        return -1;
    }
    // A list without a body holds no subscription.
    spBody = CXMLGetText::FindChild(spRoot, L"body");
    if (!spBody)
        return -1;
    const bool bRecycle = GetItemKind(hParent) == KindRecycleRoot;
    std::vector<CComPtr<IXMLDOMNode>> outlines;
    GetOutlines(spBody, outlines);
    for (size_t i = 0; i < outlines.size(); ++i) {
        CComQIPtr<IXMLDOMElement, &IID_IXMLDOMElement> spOutline(outlines[i]);
        if (spOutline)
            LoadOutlineAt(hParent, spOutline, bRecycle, 3);
    }
    return 0;
}

void CFeedTreeBookmarkWindow::LoadOutline(HTREEITEM hParent, IXMLDOMElement* pOutline, bool bRecycle)
{
    LoadOutlineAt(hParent, pOutline, bRecycle, 3);
}

void CFeedTreeBookmarkWindow::LoadOutlineAt(HTREEITEM hParent, IXMLDOMElement* pOutline, bool bRecycle, int nDepth)
{
    if (pOutline == NULL || nDepth > kMaxElementDepth)
        return;
    const CString strType = CXMLGetText::GetAttributeText(pOutline, L"type");
    if (HasChildNodes(pOutline) || strType.IsEmpty()) {
        CString strName = CXMLGetText::GetAttributeText(pOutline, L"text");
        if (strName.IsEmpty())
            strName = CXMLGetText::GetAttributeText(pOutline, L"title");
        HTREEITEM hFolder = InsertFolder(strName, hParent, TVI_LAST, bRecycle ? KindRecycleFolder : KindFolder);
        if (hFolder == NULL)
            return;
        std::vector<CComPtr<IXMLDOMNode>> outlines;
        GetOutlines(pOutline, outlines);
        for (size_t i = 0; i < outlines.size(); ++i) {
            CComQIPtr<IXMLDOMElement, &IID_IXMLDOMElement> spChild(outlines[i]);
            if (spChild)
                LoadOutlineAt(hFolder, spChild, bRecycle, nDepth + 1);
        }
        if (CXMLGetText::GetAttributeText(pOutline, L"open") == L"true")
            m_tree.Expand(hFolder, TVE_EXPAND);
        return;
    }
    if (!IsFeedType(strType))
        return;

    CFeedSite* pSite = new CFeedSite;
    pSite->SetTitle(CXMLGetText::GetAttributeText(pOutline, L"text"));
    // The address is kept as the file has it, so that the next save keeps it too; one that is no
    // web address is never fetched, and the feed shows as failed.
    const CString strFeedUrl = RemoveHtmlTags(CXMLGetText::GetAttributeText(pOutline, L"xmlUrl"));
    pSite->SetFeedUrl(strFeedUrl);
    pSite->SetLink(RemoveHtmlTags(CXMLGetText::GetAttributeText(pOutline, L"htmlUrl")));
    pSite->SetDescription(CXMLGetText::GetAttributeText(pOutline, L"description"));
    pSite->SetUseCommon(CXMLGetText::GetAttributeText(pOutline, L"usecommon") != L"false");
    const CString strState = CXMLGetText::GetAttributeText(pOutline, L"feedstate");
    pSite->SetState(strState == L"new" ? CFeedSite::StateNew
                    : strState == L"noread" ? CFeedSite::StateUnread : CFeedSite::StateRead);
    if (!IsFeedAddress(strFeedUrl))
        pSite->SetState(CFeedSite::StateFailed);
    pSite->SetAllKeep(CXMLGetText::GetAttributeText(pOutline, L"allkeep") != L"false");
    pSite->SetKeepDays(CXMLGetText::ReadInt(CXMLGetText::GetAttributeText(pOutline, L"keepdays")));
    const CString strKeep = CXMLGetText::GetAttributeText(pOutline, L"keepstate");
    pSite->SetKeepState(strKeep == L"noread" ? 0 : strKeep == L"none" ? 2 : 1);
    pSite->SetUpdateLevel(CXMLGetText::ReadInt(CXMLGetText::GetAttributeText(pOutline, L"updatelevel")));
    pSite->SetUnreadCount(CXMLGetText::ReadInt(CXMLGetText::GetAttributeText(pOutline, L"noreadnum")));
    pSite->SetAllCount(CXMLGetText::ReadInt(CXMLGetText::GetAttributeText(pOutline, L"allnum")));
    pSite->SetItemFileId(CheckedItemFileId(CXMLGetText::GetAttributeText(pOutline, L"itemfileid"), pSite->GetFeedUrl()));
    pSite->SetRegistDate(CXMLGetText::GetAttributeTime(pOutline, L"registdate"));
    pSite->SetReleaseDate(CXMLGetText::GetAttributeTime(pOutline, L"releasedate"));
    pSite->SetFetchDate(CXMLGetText::GetAttributeTime(pOutline, L"getdate"));
    const CString strImageUrl = CXMLGetText::GetAttributeText(pOutline, L"imageurl");
    if (!strImageUrl.IsEmpty()) {
        pSite->SetImageUrl(strImageUrl);
        const CString strImageTitle = CXMLGetText::GetAttributeText(pOutline, L"imagetitle");
        if (!strImageTitle.IsEmpty())
            pSite->SetImageTitle(strImageTitle);
        const CString strImageLink = CXMLGetText::GetAttributeText(pOutline, L"imagelink");
        if (!strImageLink.IsEmpty())
            pSite->SetImageLink(strImageLink);
    }
    HTREEITEM hItem = bRecycle ? InsertRecycledFeed(pSite, hParent, TVI_LAST) : InsertFeed(pSite, hParent, TVI_LAST);
    if (hItem == NULL)
        delete pSite;
}

int CFeedTreeBookmarkWindow::SaveOpmlFile(LPCWSTR pszFileName, HTREEITEM hRoot)
{
    if (m_heldFiles.count(HeldKey(pszFileName)) != 0)
        return -1;
    // A tree that is gone (the window ended while a box or dialog was open) is no list: the file
    // keeps what it holds.
    if (hRoot == NULL || !m_tree.IsWindow())
        return -1;
    CComPtr<IXMLDOMDocument> spDoc;
    CComPtr<IXMLDOMElement> spOpml = NewOpmlDocument(spDoc);
    if (!spOpml)
        return -1;
    CComPtr<IXMLDOMElement> spHead = NewElement(spDoc, L"head");
    CComPtr<IXMLDOMElement> spTitle = TextElement(spDoc, L"title", kListTitle);
    CComPtr<IXMLDOMElement> spBody = NewElement(spDoc, L"body");
    if (!Append(spHead, spTitle) || !Append(spOpml, spHead) || !spBody)
        return -1;
    if (!SaveOutline(spBody, spDoc, hRoot))
        return -1;
    if (!Append(spOpml, spBody))
        return -1;
    return SaveDocument(spDoc, spOpml, JoinPath(GetDataFolder(), pszFileName));
}

bool CFeedTreeBookmarkWindow::SaveOutline(IXMLDOMElement* pParent, IXMLDOMDocument* pDoc, HTREEITEM hItem)
{
    for (HTREEITEM hChild = m_tree.GetChildItem(hItem); hChild != NULL; hChild = m_tree.GetNextSiblingItem(hChild)) {
        const int nKind = GetItemKind(hChild);
        if (nKind == KindFolder || nKind == KindRecycleFolder) {
            CComPtr<IXMLDOMElement> spOutline = NewElement(pDoc, L"outline");
            if (!spOutline)
                return false;
            CString strName;
            m_tree.GetItemText(hChild, strName);
            SetAttr(spOutline, L"text", strName.Left(kMaxFolderName));
            const bool bOpen = (m_tree.GetItemState(hChild, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
            SetAttr(spOutline, L"open", bOpen ? L"true" : L"false");
            if (!SaveOutline(spOutline, pDoc, hChild) || !Append(pParent, spOutline))
                return false;
        } else if (nKind == KindFeed || nKind == KindRecycleFeed) {
            const SiteMap& map = nKind == KindFeed ? m_siteMap : m_recycleMap;
            SiteMap::const_iterator it = map.find(hChild);
            if (it == map.end())
                continue;
            // Workers may be writing the record: the file is written from a copy.
            const CFeedSite site = CopySite(it->second);
            CComPtr<IXMLDOMElement> spOutline = NewElement(pDoc, L"outline");
            if (!spOutline)
                return false;
            SetAttr(spOutline, L"text", site.GetTitle(true));
            SetAttr(spOutline, L"type", L"rss");
            SetAttr(spOutline, L"xmlUrl", site.GetFeedUrl());
            SetAttr(spOutline, L"htmlUrl", site.GetLink());
            const CString strDescription = site.GetDescription(true);
            if (!strDescription.IsEmpty())
                SetAttr(spOutline, L"description", strDescription);
            SetAttr(spOutline, L"usecommon", site.GetUseCommon() ? L"true" : L"false");
            const int nState = site.GetState();
            SetAttr(spOutline, L"feedstate", nState == CFeedSite::StateNew ? L"new"
                                             : nState == CFeedSite::StateUnread ? L"noread" : L"normal");
            SetAttr(spOutline, L"allkeep", site.GetAllKeep() ? L"true" : L"false");
            SetAttr(spOutline, L"keepdays", IntText(site.GetKeepDays()));
            const int nKeep = site.GetKeepState();
            SetAttr(spOutline, L"keepstate", nKeep == 0 ? L"noread" : nKeep == 2 ? L"none" : L"read");
            SetAttr(spOutline, L"updatelevel", IntText(site.GetUpdateLevel()));
            SetAttr(spOutline, L"noreadnum", IntText(site.GetUnreadCount()));
            SetAttr(spOutline, L"allnum", IntText(site.GetAllCount()));
            SetAttr(spOutline, L"itemfileid", site.GetItemFileId());
            SetAttr(spOutline, L"registdate", CSaveItemWriter::FormatTime(site.GetRegistDate()));
            SetAttr(spOutline, L"releasedate", CSaveItemWriter::FormatTime(site.GetReleaseDate()));
            SetAttr(spOutline, L"getdate", CSaveItemWriter::FormatTime(site.GetFetchDate()));
            if (!site.GetImageUrl().IsEmpty())
                SetAttr(spOutline, L"imageurl", site.GetImageUrl());
            if (!site.GetImageTitle().IsEmpty())
                SetAttr(spOutline, L"imagetitle", site.GetImageTitle());
            if (!site.GetImageLink().IsEmpty())
                SetAttr(spOutline, L"imagelink", site.GetImageLink());
            if (!Append(pParent, spOutline))
                return false;
        }
    }
    return true;
}

// ---- OPML exchange ----

bool CFeedTreeBookmarkWindow::IsRegistered(const CFeedSite* pSite) const
{
    const CString strUrl = pSite->GetFeedUrl();
    for (SiteMap::const_iterator it = m_siteMap.begin(); it != m_siteMap.end(); ++it) {
        if (it->second->GetFeedUrl() == strUrl)
            return true;
    }
    return false;
}

int CFeedTreeBookmarkWindow::ImportOpml(LPCWSTR pszPath, HTREEITEM hTarget, bool bImportFolder)
{
    CComPtr<IXMLDOMDocument> spDoc;
    if (pszPath == NULL || FAILED(CFeedDocument::Create(&spDoc)))
        return -1;
    CComQIPtr<IXMLDOMDocument2, &kIID_BookmarkXMLDOMDocument2> spDoc2(spDoc);
    if (spDoc2)
        spDoc2->setProperty(CComBSTR(L"MaxElementDepth"), CComVariant((long)kMaxElementDepth));
    // A file from elsewhere: no subscription list comes near the size of a feed body.
    if (CFeedDocument::LoadFile(spDoc, pszPath, COpmlImportCap::Bytes()) != S_OK)
        return -1;
    CComPtr<IXMLDOMElement> spRoot = GetOpmlRoot(spDoc);
    if (!spRoot || hTarget == NULL)
        return -1;
    // The file's outlines go below the target (and the import folder): the list the portal writes
    // must stay within the bound it reads, so the file is measured against the room left there.
    const int nBelow = GetItemLevel(hTarget) + (bImportFolder ? 1 : 0);
    if (nBelow > MaxItemLevel || CFeedDocument::IsNestedTooDeep(spRoot, kMaxElementDepth - nBelow))
        return -1;

    CString strName;
    CComPtr<IXMLDOMNode> spHead = CXMLGetText::FindChild(spRoot, L"head");
    if (spHead)
        strName = CXMLGetText::GetNodeText(spHead, L"title");
    if (strName.IsEmpty())
        strName = kImportFolderName;
    HTREEITEM hParent = hTarget;
    if (bImportFolder) {
        hParent = InsertFolder(strName, hTarget, TVI_FIRST, KindFolder);
        if (hParent == NULL)
            return -1;
    }
    CComPtr<IXMLDOMNode> spBody = CXMLGetText::FindChild(spRoot, L"body");
    if (!spBody)
        return -1;
    std::vector<CComPtr<IXMLDOMNode>> outlines;
    GetOutlines(spBody, outlines);
    ImportState state;
    StartImport(state);
    for (size_t i = 0; i < outlines.size(); ++i) {
        CComQIPtr<IXMLDOMElement, &IID_IXMLDOMElement> spOutline(outlines[i]);
        if (spOutline)
            ImportOutlineAt(hParent, spOutline, 3 + nBelow, state);
    }
    EndImport(state);
    return state.bTooDeep ? -1 : 0;
}

void CFeedTreeBookmarkWindow::ImportOutline(HTREEITEM hParent, IXMLDOMElement* pOutline)
{
    ImportState state;
    StartImport(state);
    ImportOutlineAt(hParent, pOutline, 2 + GetItemLevel(hParent), state);
    EndImport(state);
}

int CFeedTreeBookmarkWindow::GetItemLevel(HTREEITEM hItem) const
{
    return GetTreeItemLevel(m_tree, hItem);
}

int CFeedTreeBookmarkWindow::GetBranchHeight(HTREEITEM hItem) const
{
    return GetTreeBranchHeight(m_tree, hItem);
}

bool CFeedTreeBookmarkWindow::HasRoomBelow(HTREEITEM hFolder, int nLevels) const
{
    return hFolder != NULL && GetItemLevel(hFolder) + nLevels <= MaxItemLevel;
}

void CFeedTreeBookmarkWindow::StartImport(ImportState& state)
{
    // The subscribed addresses and stores, looked up once per imported feed.
    for (SiteMap::const_iterator it = m_siteMap.begin(); it != m_siteMap.end(); ++it) {
        state.urls.insert(std::wstring(it->second->GetFeedUrl().GetString()));
        state.ids.insert(StoreKey(it->second->GetItemFileId()));
    }
}

std::wstring CFeedTreeBookmarkWindow::StoreKey(const CString& strItemFileId)
{
    // Store names are file names: letter case does not tell two apart.
    CString strKey(strItemFileId);
    strKey.MakeUpper();
    return std::wstring(strKey.GetString());
}

void CFeedTreeBookmarkWindow::EndImport(ImportState& state)
{
    if (!IsWindow())
        return;
    CString strFormat, strText, strCaption;
    strCaption.LoadString(IDS_SITETREE_ERROR_CAPTION);
    // Outlines that refer to other files are told of once, with their number.
    if (state.nLinks != 0) {
        strFormat.LoadString(IDS_OPML_LINKS_SKIPPED);
        strText.Format(strFormat, (int)state.nLinks);
        MessageBox(strText, strCaption, MB_OK | MB_ICONINFORMATION);
    }
    // So are the outlines past the bound, which were not read.
    if (state.nLeftOut != 0 && IsWindow()) {
        strFormat.LoadString(IDS_OPML_OUTLINES_LEFT_OUT);
        strText.Format(strFormat, (int)MaxImportedOutlines, (int)state.nLeftOut);
        MessageBox(strText, strCaption, MB_OK | MB_ICONINFORMATION);
    }
}

void CFeedTreeBookmarkWindow::ImportOutlineAt(HTREEITEM hParent, IXMLDOMElement* pOutline, int nDepth,
                                              ImportState& state)
{
    if (pOutline == NULL)
        return;
    if (nDepth > kMaxElementDepth) {
        state.bTooDeep = true;
        return;
    }
    // A list of any length costs bounded work on the user-interface thread: outlines past the
    // bound are not read, only counted (with the outlines inside them) to tell the user.
    if (++state.nOutlines > MaxImportedOutlines) {
        ++state.nLeftOut;
        CComPtr<IXMLDOMNodeList> spInner;
        long nInner = 0;
        if (pOutline->selectNodes(CComBSTR(L".//outline"), &spInner) == S_OK && spInner &&
            SUCCEEDED(spInner->get_length(&nInner)) && nInner > 0)
            state.nLeftOut += (size_t)nInner;
        return;
    }
    const CString strType = CXMLGetText::GetAttributeText(pOutline, L"type");
    if (HasChildNodes(pOutline) || strType.IsEmpty()) {
        CString strName = CXMLGetText::GetAttributeText(pOutline, L"text");
        if (strName.IsEmpty())
            strName = CXMLGetText::GetAttributeText(pOutline, L"title");
        HTREEITEM hFolder = InsertFolder(strName, hParent, TVI_LAST, KindFolder);
        if (hFolder == NULL)
            return;
        std::vector<CComPtr<IXMLDOMNode>> outlines;
        GetOutlines(pOutline, outlines);
        for (size_t i = 0; i < outlines.size(); ++i) {
            CComQIPtr<IXMLDOMElement, &IID_IXMLDOMElement> spChild(outlines[i]);
            if (spChild)
                ImportOutlineAt(hFolder, spChild, nDepth + 1, state);
        }
        return;
    }
    if (IsFeedType(strType)) {
        CString strTitle = CXMLGetText::GetAttributeText(pOutline, L"text");
        if (strTitle.IsEmpty())
            strTitle = CXMLGetText::GetAttributeText(pOutline, L"title");
        const CString strXmlUrl = RemoveHtmlTags(CXMLGetText::GetAttributeText(pOutline, L"xmlUrl"));
        const CString strHtmlUrl = RemoveHtmlTags(CXMLGetText::GetAttributeText(pOutline, L"htmlUrl"));
        const CString strDescription = CXMLGetText::GetAttributeText(pOutline, L"description");
        const CString strFeedUrl = CXMLGetText::RemoveCrLf(strXmlUrl);
        // A list made elsewhere must not send the workers to files, shares or scripts.
        if (_wcsnicmp(strFeedUrl, L"http://", 7) != 0 && _wcsnicmp(strFeedUrl, L"https://", 8) != 0)
            return;
        CFeedSite* pSite = new CFeedSite;
        pSite->SetTitle(CXMLGetText::RemoveCrLf(strTitle));
        pSite->SetLink(CXMLGetText::RemoveCrLf(strHtmlUrl));
        pSite->SetFeedUrl(strFeedUrl);
        pSite->SetDescription(CXMLGetText::RemoveCrLf(strDescription));
        CString strId = MakeItemFileId(strXmlUrl);
        if (strId.IsEmpty())
            strId = kHashFailedId;
        // A subscribed feed that keeps this store (its address was changed since) keeps it
        // alone: two records of one store would have two workers write it.
        if (state.ids.count(StoreKey(strId)) != 0) {
            delete pSite;
            return;
        }
        pSite->SetItemFileId(strId);
        const CTime now = CTime::GetCurrentTime();
        pSite->SetRegistDate(now);
        pSite->SetReleaseDate(now);
        pSite->SetFetchDate(now);
        if (!state.urls.insert(std::wstring(strFeedUrl.GetString())).second) {
            delete pSite;
            return;
        }
        if (InsertFeed(pSite, hParent, TVI_LAST) == NULL) {
            state.urls.erase(std::wstring(strFeedUrl.GetString()));
            delete pSite;
            return;
        }
        state.ids.insert(StoreKey(strId));
        // The store is made by the feed's first fetch; one of the same id that a recycled feed
        // left is kept as it is.
        return;
    }
    if (strType.CompareNoCase(L"link") == 0)
        ++state.nLinks;
}

int CFeedTreeBookmarkWindow::ExportOpml(LPCWSTR pszPath, HRESULT* phrSave)
{
    if (phrSave != NULL)
        *phrSave = S_OK;
    CComPtr<IXMLDOMDocument> spDoc;
    // Without its tree there is nothing to export: the chosen file is not written.
    if (pszPath == NULL || m_hListRoot == NULL || !m_tree.IsWindow())
        return -1;
    CComPtr<IXMLDOMElement> spOpml = NewOpmlDocument(spDoc);
    if (!spOpml)
        return -1;
    CComPtr<IXMLDOMElement> spHead = NewElement(spDoc, L"head");
    CComPtr<IXMLDOMElement> spBody = NewElement(spDoc, L"body");
    if (!Append(spHead, TextElement(spDoc, L"title", kListTitle)) ||
        !Append(spHead, TextElement(spDoc, L"ownerName", kExportOwnerName)) ||
        !Append(spHead, TextElement(spDoc, L"ownerEmail", kExportOwnerEmail)) || !Append(spOpml, spHead) || !spBody)
        return -1;
    if (!ExportOutline(m_hListRoot, spBody, spDoc))
        return -1;
    if (!Append(spOpml, spBody) || !Append(spDoc, spOpml))
        return -1;
    // An exported list is read back by an import, which takes no file past its cap: the bytes
    // about to be written are measured against it.
    const HRESULT hr = tolmarch::SaveKeptDocument(spDoc, pszPath, COpmlImportCap::Bytes());
    if (phrSave != NULL)
        *phrSave = hr;
    if (hr == tolmarch::KeptFileTooLarge)
        return ExportTooLarge;
    return hr == S_OK ? 0 : -1;
}

bool CFeedTreeBookmarkWindow::ExportOutline(HTREEITEM hItem, IXMLDOMElement* pParent, IXMLDOMDocument* pDoc)
{
    for (HTREEITEM hChild = m_tree.GetChildItem(hItem); hChild != NULL; hChild = m_tree.GetNextSiblingItem(hChild)) {
        const int nKind = GetItemKind(hChild);
        if (nKind == KindFolder) {
            CComPtr<IXMLDOMElement> spOutline = NewElement(pDoc, L"outline");
            if (!spOutline)
                return false;
            CString strName;
            m_tree.GetItemText(hChild, strName);
            strName = strName.Left(kMaxFolderName);
            SetAttr(spOutline, L"text", strName);
            SetAttr(spOutline, L"title", strName);
            if (!ExportOutline(hChild, spOutline, pDoc) || !Append(pParent, spOutline))
                return false;
        } else if (nKind == KindFeed) {
            SiteMap::const_iterator it = m_siteMap.find(hChild);
            if (it == m_siteMap.end())
                continue;
            const CFeedSite site = CopySite(it->second);
            CComPtr<IXMLDOMElement> spOutline = NewElement(pDoc, L"outline");
            if (!spOutline)
                return false;
            const CString strTitle = site.GetTitle(true);
            SetAttr(spOutline, L"text", strTitle);
            SetAttr(spOutline, L"title", strTitle);
            SetAttr(spOutline, L"type", L"rss");
            SetAttr(spOutline, L"version", L"RSS");
            SetAttr(spOutline, L"xmlUrl", site.GetFeedUrl());
            SetAttr(spOutline, L"htmlUrl", site.GetLink());
            const CString strDescription = site.GetDescription(true);
            if (!strDescription.IsEmpty())
                SetAttr(spOutline, L"description", strDescription);
            if (!Append(pParent, spOutline))
                return false;
        }
    }
    return true;
}
