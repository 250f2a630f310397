#include "PageInfo.h"
#include "XmlHelpers.h"
#include "XmlSource.h"

#include <set>
#include <stdio.h>

namespace tolmarch {
namespace trellin {

BOOL CPageInfo::SetType(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strType = psz;
    return TRUE;
}

IXMLDOMElementPtr CPageInfo::SaveToXml(IXMLDOMDocument* pDoc)
{
    IXMLDOMDocumentPtr doc(pDoc);
    IXMLDOMElementPtr element = doc->createElement(L"page");
    SaveCommon(element);
    if (!m_strType.IsEmpty())
        element->setAttribute(_bstr_t(L"type"), _variant_t(m_strType));
    for (CScene& scene : m_sources)
        element->appendChild(scene.SaveToXml(doc));
    return element;
}

BOOL CPageInfo::LoadFromXml(IXMLDOMElement* pElement)
{
    if (!pElement)
        return FALSE;
    try
    {
        LoadTimingElements(pElement);
        IXMLDOMElementPtr child = xml::FirstChild(pElement, L"scenes");
        if (child)
            ReadSceneList(child, m_sources, NULL);
        LoadCommon(pElement);
        CString strType;
        if (xml::GetAttribute(pElement, L"type", strType))
            m_strType = strType;
        // Walked by sibling, so that the time stays in step with the children; a page takes so
        // many scenes at most.
        IXMLDOMElementPtr element(pElement);
        for (IXMLDOMNodePtr node = element->GetfirstChild(); node && !IsFull(m_sources) && !IsStopping();
             node = node->GetnextSibling())
        {
            if (node->GetnodeType() != NODE_ELEMENT || xml::Name(node) != L"scene")
                continue;
            CScene scene;
            if (scene.LoadFromXml(IXMLDOMElementPtr(node)))
            {
                if (GetOwner())
                    scene.SetBaseURL(GetOwner()->GetBaseURL());
                m_sources.push_back(scene);
            }
        }
        return TRUE;
    }
    catch (const _com_error&)
    {
        return FALSE;
    }
}

BOOL CPageInfo::ReadSceneList(IXMLDOMElement* pElement, SceneList& scenes, LPCWSTR pszBaseURL)
{
    if (!pElement)
        return TRUE;
    LoadCommon(pElement);
    // A server's reply gives so many scenes at most; the page's own list so many more.
    const size_t nMax = pszBaseURL ? (size_t)MaxReplyScenes : (size_t)MaxScenes;
    size_t nRead = 0;
    IXMLDOMElementPtr element(pElement);
    for (IXMLDOMNodePtr node = element->GetfirstChild(); node && nRead < nMax && !IsFull(scenes) && !IsStopping();
         node = node->GetnextSibling())
    {
        if (node->GetnodeType() != NODE_ELEMENT || xml::Name(node) != L"scene")
            continue;
        CScene scene;
        if (scene.LoadFromXml(IXMLDOMElementPtr(node)))
        {
            if (pszBaseURL)
                scene.SetBaseURL(pszBaseURL);
            scenes.push_back(scene);
            ++nRead;
        }
    }
    return TRUE;
}

CString CPageInfo::BuildQuery(CScene& scene) const
{
    const CString strAddress = GetOwner() ? GetOwner()->CombineURL(scene.GetSourceURL()) : scene.GetSourceURL();
    CString strBg = scene.GetBgColorText(), strFg = scene.GetFgColorText();
    strBg.Replace(L"#", L"%23");
    strFg.Replace(L"#", L"%23");
    CString strQuery;
    strQuery.Format(L"%s%cbgcolor=%s&fgcolor=%s&scrollamount=%u&scrolldelay=%u&scrolllevel=%d&type=xml&agent=toolbar",
                    strAddress.GetString(), strAddress.Find(L'?') >= 0 ? L'&' : L'?', strBg.GetString(),
                    strFg.GetString(), (unsigned)scene.GetScrollAmount(), (unsigned)scene.GetScrollDelay(),
                    scene.GetScrollLevel());
    return strQuery;
}

struct CPageInfo::RefreshWalk
{
    // The query addresses asked in this refresh: a reply that names itself, or many replies that
    // name each other, are asked once.
    std::set<CString> visited;
    CPageInfo replies;
};

int CPageInfo::Refresh(const SceneList& sources, SceneList& scenes, int nFirst, CPageXMLException* pError)
{
    RefreshWalk walk;
    int n = 0;
    try
    {
        n = RefreshAt(sources, scenes, nFirst, pError, 0, walk);
    }
    catch (const CPageXMLException&)
    {
        if (IsRunning())
            TakeReplyFilters(walk.replies);
        throw;
    }
    // A stopped refresh leaves the page's filters as they were.
    if (IsRunning())
        TakeReplyFilters(walk.replies);
    return n;
}

int CPageInfo::RefreshAt(const SceneList& sources, SceneList& scenes, int nFirst, CPageXMLException* pError,
                         int nDepth, RefreshWalk& walk)
{
    if (!IsRunning())
        return 0;
    int n = nFirst;
    for (const CScene& source : sources)
    {
        if (!IsRunning() || IsFull(scenes))
            break;
        if (source.GetSourceURL().IsEmpty())
        {
            scenes.push_back(source);
            scenes.back().SetNumber(n++);
            continue;
        }
        // A reply that keeps naming further replies ends here rather than never.
        if (nDepth >= MaxReplyDepth)
            continue;
        CScene scene(source);
        const CString strQuery = BuildQuery(scene);
        // An address that a page document or a server's reply names is asked only on the web.
        if ((nDepth > 0 || AreSourcesDownloaded()) && !CXmlSource::IsWebAddress(strQuery))
            continue;
        // One refresh asks so many servers at most, and each address once.
        if (walk.visited.size() >= (size_t)MaxReplyRequests || !walk.visited.insert(strQuery).second)
            continue;
        IXMLDOMDocumentPtr doc;
        bool bFailed = false;
        try
        {
            IXMLDOMDocument* pDoc = NULL;
            _com_util::CheckError(CXmlSource::CreateDocument(&pDoc));
            doc.Attach(pDoc);
            // The query is absolute already; no second combination.
            const HRESULT hr = CXmlSource::LoadAddress(doc, strQuery, GetRunningFlag(),
                                                       CXmlSource::RefuseDoctype);
            if (hr == E_ABORT || !IsRunning())
                return n - nFirst;
            IXMLDOMElementPtr root = doc->GetdocumentElement();
            if (!root)
                _com_issue_error(E_FAIL);
            const CString strName = xml::Name(root);
            if (strName == L"scene")
            {
                CScene reply;
                if (reply.LoadFromXml(root))
                {
                    reply.SetBaseURL(strQuery);
                    reply.SetNumber(n++);
                    scenes.push_back(reply);
                }
            }
            else if (strName == L"scenes")
            {
                // The reply's common attributes change the page the window reads. It is read
                // aside, without the page lock, and taken in whole.
                SceneList nested;
                CPageInfo reply;
                PrepareReply(reply);
                reply.WatchStop(GetRunningFlag());
                reply.ReadSceneList(root, nested, strQuery);
                if (!IsRunning())
                    return n - nFirst;
                AdoptReply(reply, walk.replies);
                n += RefreshAt(nested, scenes, n, NULL, nDepth + 1, walk);
            }
        }
        catch (const _com_error&)
        {
            bFailed = true;
        }
        catch (...)
        {
        }
        if (!bFailed || !doc)
            continue;
        IXMLDOMParseErrorPtr parseError;
        if (FAILED(doc->get_parseError(&parseError)) || !parseError)
            continue;
        long code = 0;
        parseError->get_errorCode(&code);
        if (code == 0)
            continue;
        if (pError)
        {
            pError->SetParseError(parseError);
            continue;
        }
        // Without a record the reason goes to the caller; a nested reply's is dropped there.
        if (nDepth == 0)
        {
            CPageXMLException error;
            error.SetParseError(parseError);
            throw CPageXMLException(error.GetErrorCode(), error.GetFilePos(), error.GetLine(), error.GetLinePos(),
                                    error.GetReason(), error.GetSrcText(), strQuery);
        }
    }
    return n - nFirst;
}

} // namespace trellin
} // namespace tolmarch
