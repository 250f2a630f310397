// The site tree's files: "feedopml.xml" and "dustbox.xml", and the exchange of the list with
// other programs as OPML.
#include "FeedTreeBookmarkWindow.h"

#include <shlwapi.h>

#include "DamagedFileNotice.h"
#include "FeedDocument.h"
#include "HtmlTags.h"
#include "ItemStorePath.h"
#include "SaveItemWriter.h"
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
const IID kIID_IXMLDOMDocument2 = { 0x2933bf95, 0x7b36, 0x11d2, { 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60 } };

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

// Whether the document nests elements deeper than the limit; walks without recursion.
bool IsNestedTooDeep(IXMLDOMNode* pRoot, int nLimit)
{
    std::vector<std::pair<CComPtr<IXMLDOMNode>, int>> stack;
    stack.push_back(std::make_pair(CComPtr<IXMLDOMNode>(pRoot), 1));
    while (!stack.empty()) {
        CComPtr<IXMLDOMNode> spNode = stack.back().first;
        const int nDepth = stack.back().second;
        stack.pop_back();
        if (nDepth > nLimit)
            return true;
        CComPtr<IXMLDOMNode> spChild;
        spNode->get_firstChild(&spChild);
        while (spChild) {
            DOMNodeType type = NODE_INVALID;
            if (SUCCEEDED(spChild->get_nodeType(&type)) && type == NODE_ELEMENT)
                stack.push_back(std::make_pair(spChild, nDepth + 1));
            CComPtr<IXMLDOMNode> spNext;
            spChild->get_nextSibling(&spNext);
            spChild = spNext;
        }
    }
    return false;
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
    if (FAILED(CFeedDocument::Create(&spDoc)))
        return -1;
    CComPtr<IXMLDOMElement> spRoot;
    CComPtr<IXMLDOMNode> spBody;
    if (CFeedDocument::LoadFile(spDoc, strPath) == S_OK)
        spRoot = GetOpmlRoot(spDoc);
    if (!spRoot) {
        // A list that is there but does not load is kept aside; the tree starts without it, and
        // one that cannot even be moved is never written over.
        if (!CDamagedFileNotice::SetAside(strPath))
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
    pSite->SetFeedUrl(RemoveHtmlTags(CXMLGetText::GetAttributeText(pOutline, L"xmlUrl")));
    pSite->SetLink(RemoveHtmlTags(CXMLGetText::GetAttributeText(pOutline, L"htmlUrl")));
    pSite->SetDescription(CXMLGetText::GetAttributeText(pOutline, L"description"));
    pSite->SetUseCommon(CXMLGetText::GetAttributeText(pOutline, L"usecommon") != L"false");
    const CString strState = CXMLGetText::GetAttributeText(pOutline, L"feedstate");
    pSite->SetState(strState == L"new" ? CFeedSite::StateNew
                    : strState == L"noread" ? CFeedSite::StateUnread : CFeedSite::StateRead);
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
    CComPtr<IXMLDOMDocument> spDoc;
    CComPtr<IXMLDOMElement> spOpml = NewOpmlDocument(spDoc);
    if (!spOpml)
        return -1;
    CComPtr<IXMLDOMElement> spHead = NewElement(spDoc, L"head");
    CComPtr<IXMLDOMElement> spTitle = TextElement(spDoc, L"title", kListTitle);
    CComPtr<IXMLDOMElement> spBody = NewElement(spDoc, L"body");
    if (!Append(spHead, spTitle) || !Append(spOpml, spHead) || !spBody)
        return -1;
    if (hRoot != NULL && m_tree.IsWindow() && !SaveOutline(spBody, spDoc, hRoot))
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
    CComQIPtr<IXMLDOMDocument2, &kIID_IXMLDOMDocument2> spDoc2(spDoc);
    if (spDoc2)
        spDoc2->setProperty(CComBSTR(L"MaxElementDepth"), CComVariant((long)kMaxElementDepth));
    // A file from elsewhere: no subscription list comes near the size of a feed body.
    if (CFeedDocument::LoadFile(spDoc, pszPath, CFeedDocument::MaxFeedBytes) != S_OK)
        return -1;
    CComPtr<IXMLDOMElement> spRoot = GetOpmlRoot(spDoc);
    if (!spRoot || IsNestedTooDeep(spRoot, kMaxElementDepth))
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
    bool bTooDeep = false;
    for (size_t i = 0; i < outlines.size(); ++i) {
        CComQIPtr<IXMLDOMElement, &IID_IXMLDOMElement> spOutline(outlines[i]);
        if (spOutline)
            ImportOutlineAt(hParent, spOutline, 3, bTooDeep);
    }
    return bTooDeep ? -1 : 0;
}

void CFeedTreeBookmarkWindow::ImportOutline(HTREEITEM hParent, IXMLDOMElement* pOutline)
{
    bool bTooDeep = false;
    ImportOutlineAt(hParent, pOutline, 3, bTooDeep);
}

void CFeedTreeBookmarkWindow::ImportOutlineAt(HTREEITEM hParent, IXMLDOMElement* pOutline, int nDepth, bool& bTooDeep)
{
    if (pOutline == NULL)
        return;
    if (nDepth > kMaxElementDepth) {
        bTooDeep = true;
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
                ImportOutlineAt(hFolder, spChild, nDepth + 1, bTooDeep);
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
        pSite->SetItemFileId(strId);
        const CTime now = CTime::GetCurrentTime();
        pSite->SetRegistDate(now);
        pSite->SetReleaseDate(now);
        pSite->SetFetchDate(now);
        if (IsRegistered(pSite)) {
            delete pSite;
            return;
        }
        if (InsertFeed(pSite, hParent, TVI_LAST) == NULL) {
            delete pSite;
            return;
        }
        // A store of the same id may still belong to a recycled feed: it is kept as it is.
        CString strPath;
        if (GetItemStorePath(pSite, strPath) && !::PathFileExistsW(strPath))
            CSaveItemWriter::WriteEmpty(pSite, strPath);
        return;
    }
    if (strType.CompareNoCase(L"link") == 0) {
        CString strText = RemoveHtmlTags(CXMLGetText::GetAttributeText(pOutline, L"url"));
        CString strMessage, strCaption;
        strMessage.LoadString(IDS_OPML_LINK_UNREADABLE);
        strCaption.LoadString(IDS_SITETREE_ERROR_CAPTION);
        strText += strMessage;
        ::MessageBoxW(NULL, strText, strCaption, MB_OK);
    }
}

int CFeedTreeBookmarkWindow::ExportOpml(LPCWSTR pszPath)
{
    CComPtr<IXMLDOMDocument> spDoc;
    CComPtr<IXMLDOMElement> spOpml = NewOpmlDocument(spDoc);
    if (!spOpml || pszPath == NULL)
        return -1;
    CComPtr<IXMLDOMElement> spHead = NewElement(spDoc, L"head");
    CComPtr<IXMLDOMElement> spBody = NewElement(spDoc, L"body");
    if (!Append(spHead, TextElement(spDoc, L"title", kListTitle)) ||
        !Append(spHead, TextElement(spDoc, L"ownerName", kExportOwnerName)) ||
        !Append(spHead, TextElement(spDoc, L"ownerEmail", kExportOwnerEmail)) || !Append(spOpml, spHead) || !spBody)
        return -1;
    if (m_hListRoot != NULL && !ExportOutline(m_hListRoot, spBody, spDoc))
        return -1;
    if (!Append(spOpml, spBody))
        return -1;
    return SaveDocument(spDoc, spOpml, pszPath);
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
