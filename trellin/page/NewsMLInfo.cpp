/*
 * Builds scenes from NewsML documents. LoadFromXml reads the page's items as templates, each with
 * the address of a document; Refresh, run by the page's worker, downloads each document, has
 * ParseNewsML make one scene per news component, and numbers the scenes in order. Stop checks
 * stand between the steps, so a page that is being let go ends its work early with what it has so
 * far.
 */
#include "NewsMLInfo.h"
#include "SceneSettings.h"
#include "XmlHelpers.h"
#include "XmlSource.h"

#include <stdio.h>

namespace tolmarch {
namespace trellin {

BOOL CNewsMLInfo::LoadFromXml(IXMLDOMElement* pElement)
{
    if (!pElement)
        return FALSE;
    try
    {
        if (xml::Name(pElement) != L"newsml")
            return FALSE;
        m_sources.clear();
        // The page settings come first because the items below borrow the page colours.
        LoadCommon(pElement);
        IXMLDOMElementPtr element(pElement);
        for (IXMLDOMNodePtr node = element->GetfirstChild(); node && !IsFull(m_sources) && !IsStopping();
             node = node->GetnextSibling())
        {
            if (node->GetnodeType() != NODE_ELEMENT || xml::Name(node) != L"item")
                continue;
            CScene scene;
            if (!LoadItem(IXMLDOMElementPtr(node), scene))
                continue;
            // A filled top byte marks a colour as unset: 0x00FF0000 is kept, 0xFFFFFFFF is
            // replaced by the page colour. If the page has none either, the item stays unset.
            if ((scene.GetBgColor() & 0xFF000000) != 0)
                scene.SetBgColor(GetBgColor());
            if ((scene.GetFgColor() & 0xFF000000) != 0)
                scene.SetFgColor(GetFgColor());
            m_sources.push_back(scene);
        }
        return TRUE;
    }
    catch (const _com_error&)
    {
        return FALSE;
    }
}

// An item without a source address gives FALSE and is left out by LoadFromXml, as there would be
// no document to fetch for it.
BOOL CNewsMLInfo::LoadItem(IXMLDOMElement* pElement, CScene& scene)
{
    if (IsStopping() || !pElement)
        return FALSE;
    try
    {
        CString v;
        if (xml::GetAttribute(pElement, L"loop", v))
            scene.SetLoop(xml::ToInt(v));
        pagexml::ReadSceneSettings(pElement, scene);
        IXMLDOMElementPtr child = xml::FirstChild(pElement, L"source");
        if (child)
            scene.SetSourceURL(xml::Text(child));
        child = xml::FirstChild(pElement, L"link");
        if (child)
            scene.SetLink(xml::Text(child), L"");
        pagexml::ReadSceneChildren(pElement, scene);
        return !scene.GetSourceURL().IsEmpty();
    }
    catch (const _com_error&)
    {
        return FALSE;
    }
}

IXMLDOMElementPtr CNewsMLInfo::SaveToXml(IXMLDOMDocument* pDoc)
{
    IXMLDOMDocumentPtr doc(pDoc);
    IXMLDOMElementPtr element = doc->createElement(L"newsml");
    SaveCommon(element);
    for (CScene& item : m_sources)
    {
        IXMLDOMElementPtr itemElement = doc->createElement(L"item");
        // A loop of 0 is left out; LoadItem then leaves the scene's loop untouched.
        if (item.GetLoop() != 0)
        {
            wchar_t buffer[16];
            swprintf(buffer, 16, L"%d", item.GetLoop());
            itemElement->setAttribute(_bstr_t(L"loop"), _variant_t(buffer));
        }
        pagexml::WriteSceneSettings(doc, itemElement, item);
        if (!item.GetSourceURL().IsEmpty())
        {
            IXMLDOMElementPtr source = doc->createElement(L"source");
            source->Puttext(_bstr_t(item.GetSourceURL()));
            itemElement->appendChild(source);
        }
        if (!item.GetLink().IsEmpty())
        {
            IXMLDOMElementPtr link = doc->createElement(L"link");
            link->Puttext(_bstr_t(item.GetLink()));
            itemElement->appendChild(link);
        }
        pagexml::WriteSceneChildren(doc, itemElement, item);
        element->appendChild(itemElement);
    }
    return element;
}

// Appends to scenes and returns the number added, with numbering from nFirst on. From 0, documents
// with 3 and 2 components give the numbers 0 to 2 and 3 to 4, and the result is 5.
int CNewsMLInfo::Refresh(const SceneList& sources, SceneList& scenes, int nFirst, CPageXMLException* pError)
{
    int n = nFirst;
    for (const CScene& source : sources)
    {
        if (IsFull(scenes))
            break;
        // A scene without a source address is already finished and just gets its number. This ends
        // the recursion below: ParseComponent sets no source address, so parsed scenes take this
        // branch.
        if (source.GetSourceURL().IsEmpty())
        {
            scenes.push_back(source);
            scenes.back().SetNumber(n++);
            if (!IsRunning())
                break;
            continue;
        }
        IXMLDOMDocumentPtr doc;
        try
        {
            IXMLDOMDocument* pDoc = NULL;
            _com_util::CheckError(CXmlSource::CreateDocument(&pDoc));
            // Attach takes over the reference from CreateDocument without adding one; a plain
            // assignment would leak the document.
            doc.Attach(pDoc);
            const HRESULT hr = LoadAddress(doc, source.GetSourceURL(), CXmlSource::RefuseDoctype);
            // A stop is no error: the scenes made up to now are counted and no parse error is
            // reported.
            if (hr == E_ABORT || !IsRunning())
                return n - nFirst;
            IXMLDOMElementPtr root = doc->GetdocumentElement();
            // Without a root there is nothing to parse; the exception leads to the handler, which
            // reads the reason from the document.
            if (!root)
                _com_issue_error(E_FAIL);
            SceneList items;
            // A well-formed document with another root adds no scenes and raises no error. The
            // qualified call keeps the recursion in this class even if a derived one overrides
            // Refresh.
            if (xml::Name(root) == L"NewsML" && ParseNewsML(root, source, items))
                n += CNewsMLInfo::Refresh(items, scenes, n, NULL);
        }
        catch (const _com_error&)
        {
            IXMLDOMParseErrorPtr parseError;
            if (doc && SUCCEEDED(doc->get_parseError(&parseError)) && parseError)
            {
                // With pError the problem is noted and the loop goes on to the next source, so one
                // bad document does not cost the page the others. Without it the error is thrown,
                // along with the full address.
                if (pError)
                    pError->SetParseError(parseError);
                else
                {
                    CPageXMLException error;
                    error.SetParseError(parseError);
                    const CString strURL = GetOwner() ? GetOwner()->CombineURL(source.GetSourceURL())
                                                      : source.GetSourceURL();
                    throw CPageXMLException(error.GetErrorCode(), error.GetFilePos(), error.GetLine(),
                                            error.GetLinePos(), error.GetReason(), error.GetSrcText(), strURL);
                }
            }
        }
        if (!IsRunning())
            break;
    }
    return n - nFirst;
}

BOOL CNewsMLInfo::ParseNewsML(IXMLDOMElement* pRoot, const CScene& item, SceneList& scenes)
{
    if (IsStopping() || !pRoot || xml::Name(pRoot) != L"NewsML")
        return FALSE;
    // The path starts at the document root and takes only components directly under a NewsItem;
    // components nested in others are not selected. No match still gives TRUE, with no scenes.
    IXMLDOMNodeListPtr components = IXMLDOMElementPtr(pRoot)->selectNodes(L"/NewsML/NewsItem/NewsComponent");
    const long count = components->Getlength();
    // One document gives a page so many scenes at most. The list is read in order, one item
    // after the other, so that the time stays in step with its length.
    components->reset();
    for (long i = 0; i < count && scenes.size() < (size_t)MaxReplyScenes; ++i)
    {
        if (IsStopping())
            break;
        IXMLDOMNodePtr node = components->nextNode();
        if (!node)
            break;
        CScene scene;
        if (ParseComponent(IXMLDOMElementPtr(node), item, scene))
            scenes.push_back(scene);
    }
    return TRUE;
}

BOOL CNewsMLInfo::ParseComponent(IXMLDOMElement* pComponent, const CScene& item, CScene& scene)
{
    if (IsStopping() || !pComponent || xml::Name(pComponent) != L"NewsComponent")
        return FALSE;
    // The cast is for calling the getters; the template itself is not changed and serves the next
    // component too.
    CScene& it = const_cast<CScene&>(item);
    scene.SetBackground(it.GetBackground());
    scene.SetBgColorText(it.GetBgColorText());
    scene.SetFgColorText(it.GetFgColorText());
    scene.SetLink(it.GetLink(), it.GetTarget());
    scene.SetScrollAmount(it.GetScrollAmount());
    scene.SetScrollDelay(it.GetScrollDelay());
    scene.SetScrollLevel(it.GetScrollLevel());
    scene.SetFilterGroup(L"", *it.GetFilterGroup(L""));
    scene.SetFilterGroup(L"out", *it.GetFilterGroup(L"out"));
    scene.SetFilterGroup(L"title", *it.GetFilterGroup(L"title"));
    // The loop count is fixed here and not taken from the template.
    scene.SetLoop(1);
    IXMLDOMElementPtr component(pComponent);
    IXMLDOMNodePtr headline = component->selectSingleNode(L"NewsLines/HeadLine");
    if (headline)
    {
        // The title starts as a copy of the template's and only its text is replaced, so the
        // styling carries over.
        CText title(*it.GetTitle());
        title.SetText(xml::Text(headline));
        scene.SetTitle(title);
    }
    IXMLDOMNodePtr content = component->selectSingleNode(L"ContentItem/DataContent");
    if (content)
        scene.AddText(CText(xml::Text(content), NULL, NULL, NULL, NULL));
    return TRUE;
}

} // namespace trellin
} // namespace tolmarch
