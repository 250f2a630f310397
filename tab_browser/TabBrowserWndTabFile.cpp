// The tab file: every open tab with its address, identifier, settings, back and forward history and
// group entries, and the default download-control flags of new tabs, as one XML document.
#include "TabBrowserWnd.h"

#include <msxmlptr.h>

#include <stdlib.h>

#include "BrowserHelpers.h"
#include "MessageWait.h"
#include "XmlText.h"
#include "resource.h"
#include "KeptFile.h"
#include "KeptFileNotice.h"

namespace {

// More former tabs than this bring a question before they are read.
const long kTabsWithoutQuestion = 5;

HRESULT NewElement(IXMLDOMDocument* pDoc, LPCWSTR pszName, IXMLDOMElement** ppElement)
{
    return pDoc->createElement(CComBSTR(pszName), ppElement);
}

// Titles and addresses come from pages: what XML cannot hold would make the whole file unreadable.
HRESULT SetAttribute(IXMLDOMElement* pElement, LPCWSTR pszName, LPCWSTR pszValue)
{
    return pElement->setAttribute(CComBSTR(pszName), CComVariant(tolmarch::XmlWritableText(pszValue).GetString()));
}

HRESULT AppendChild(IXMLDOMNode* pParent, IXMLDOMNode* pChild)
{
    CComPtr<IXMLDOMNode> spAdded;
    return pParent->appendChild(pChild, &spAdded);
}

// An attribute read only when it is there as text.
bool TextAttribute(IXMLDOMElement* pElement, LPCWSTR pszName, CString* pValue)
{
    CComVariant value;
    if (pElement->getAttribute(CComBSTR(pszName), &value) != S_OK || value.vt != VT_BSTR)
        return false;
    *pValue = value.bstrVal != NULL ? value.bstrVal : L"";
    return true;
}

HRESULT NewParam(IXMLDOMDocument* pDoc, LPCWSTR pszName, LPCWSTR pszValue, IXMLDOMElement** ppElement)
{
    CComPtr<IXMLDOMElement> spParam;
    HRESULT hr = NewElement(pDoc, L"param", &spParam);
    if (SUCCEEDED(hr))
        hr = SetAttribute(spParam, L"name", pszName);
    if (SUCCEEDED(hr))
        hr = SetAttribute(spParam, L"value", pszValue);
    if (SUCCEEDED(hr))
        *ppElement = spParam.Detach();
    return hr;
}

HRESULT NewEntry(IXMLDOMDocument* pDoc, LPCWSTR pszUrl, LPCWSTR pszTitle, IXMLDOMElement** ppElement)
{
    CComPtr<IXMLDOMElement> spEntry;
    HRESULT hr = NewElement(pDoc, L"entry", &spEntry);
    if (SUCCEEDED(hr))
        hr = SetAttribute(spEntry, L"url", pszUrl);
    if (SUCCEEDED(hr))
        hr = SetAttribute(spEntry, L"title", pszTitle);
    if (SUCCEEDED(hr))
        *ppElement = spEntry.Detach();
    return hr;
}

CString UnsignedText(DWORD value)
{
    CString text;
    text.Format(L"%lu", (unsigned long)value);
    return text;
}

// The child elements of a node that carry the name, in document order; other nodes are left out.
std::vector<CComPtr<IXMLDOMElement>> ChildElements(IXMLDOMNode* pParent, LPCWSTR pszName, HRESULT* phr)
{
    std::vector<CComPtr<IXMLDOMElement>> elements;
    CComPtr<IXMLDOMNodeList> spChildren;
    HRESULT hr = pParent->get_childNodes(&spChildren);
    if (phr != NULL)
        *phr = FAILED(hr) ? hr : S_OK;
    if (FAILED(hr) || !spChildren)
        return elements;
    long count = 0;
    spChildren->get_length(&count);
    for (long i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> spNode;
        if (spChildren->get_item(i, &spNode) != S_OK || !spNode)
            continue;
        CComQIPtr<IXMLDOMElement> spElement(spNode);
        if (!spElement)
            continue;
        CComBSTR bstrName;
        if (spElement->get_tagName(&bstrName) == S_OK && bstrName.m_str != NULL && ::lstrcmpW(bstrName, pszName) == 0)
            elements.push_back(spElement);
    }
    return elements;
}

std::vector<CComPtr<IXMLDOMElement>> SelectElements(IXMLDOMNode* pNode, LPCWSTR pszPath)
{
    std::vector<CComPtr<IXMLDOMElement>> elements;
    CComPtr<IXMLDOMNodeList> spNodes;
    if (pNode->selectNodes(CComBSTR(pszPath), &spNodes) != S_OK || !spNodes)
        return elements;
    long count = 0;
    spNodes->get_length(&count);
    for (long i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> spNode;
        if (spNodes->get_item(i, &spNode) != S_OK || !spNode)
            continue;
        CComQIPtr<IXMLDOMElement> spElement(spNode);
        if (spElement)
            elements.push_back(spElement);
    }
    return elements;
}

void NavigateBrowser(IWebBrowser2* pBrowser, LPCWSTR pszUrl)
{
    CComVariant empty;
    pBrowser->Navigate(CComBSTR(pszUrl), &empty, &empty, &empty, &empty);
}

// How long the restored tabs together may take to reach their pages before their histories are
// rebuilt.
const DWORD kPageWaitMilliseconds = 5000;

// Whether the control shows the page (or, after a redirection, another page than the blank one
// it started with); a tab without a page to show has nothing to wait for.
bool ShowsPage(IWebBrowser2* pBrowser, LPCWSTR pszUrl)
{
    if (pszUrl == NULL || *pszUrl == L'\0' || ::lstrcmpiW(pszUrl, L"about:blank") == 0)
        return true;
    READYSTATE state = READYSTATE_UNINITIALIZED;
    CComBSTR bstrLocation;
    pBrowser->get_ReadyState(&state);
    pBrowser->get_LocationURL(&bstrLocation);
    const LPCWSTR pszLocation = bstrLocation.m_str != NULL ? bstrLocation.m_str : L"";
    return state == READYSTATE_COMPLETE &&
           (::lstrcmpW(pszLocation, pszUrl) == 0 || (*pszLocation != L'\0' && ::lstrcmpiW(pszLocation, L"about:blank") != 0));
}

} // namespace

HRESULT CTabBrowserWnd::SaveTabs(LPCWSTR pszPath)
{
    return SaveTabsTo(pszPath, TabSave::Always);
}

HRESULT CTabBrowserWnd::SaveChangedTabs(LPCWSTR pszPath)
{
    return SaveTabsTo(pszPath, TabSave::Changed);
}

HRESULT CTabBrowserWnd::SaveNoticedTabs(LPCWSTR pszPath)
{
    return SaveTabsTo(pszPath, TabSave::Noticed);
}

std::vector<ULONG_PTR> CTabBrowserWnd::TabFileMarks() const
{
    std::vector<ULONG_PTR> marks;
    marks.reserve(2 + m_tabs.size() * 6);
    marks.push_back(m_tabListChanges);
    marks.push_back(m_defaultDownloadControl);
    for (const CBrowserWnd* pTab : m_tabs) {
        marks.push_back((ULONG_PTR)pTab);
        marks.push_back(pTab->GetChangeCount());
        marks.push_back(pTab->IsPopupBlockEnabled() ? 1 : 0);
        marks.push_back(pTab->GetDownloadControl());
        marks.push_back((ULONG_PTR)pTab->GetAnchorCount());
        marks.push_back((ULONG_PTR)pTab->GetCurrentAnchor());
    }
    return marks;
}

HRESULT CTabBrowserWnd::SaveTabsTo(LPCWSTR pszPath, TabSave kind)
{
    if (pszPath == NULL || *pszPath == L'\0')
        return E_INVALIDARG;
    if (m_tabFileHold.IsHeld())
        return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    // Taken before the tabs are read: a change while they are read is seen by the next save.
    std::vector<ULONG_PTR> marks = TabFileMarks();
    // A page may change its own address without any event: the tab the user was looking at is
    // asked for it, one question whatever the number of tabs.
    CString strShown = ShownTabLocation();
    const bool fileKnown = kind != TabSave::Always && m_savedTabs.Holds(pszPath);
    if (kind == TabSave::Noticed && fileKnown && !m_savedMarks.empty() && marks == m_savedMarks &&
        strShown == m_savedShownLocation)
        return S_FALSE;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = BuildTabDocument(&spDoc);
    if (FAILED(hr))
        return hr;
    // The file already holds these very tabs, as this container wrote them, and nobody has
    // touched it since: writing it again would only cost the time of a safe write.
    CComBSTR bstrXml;
    if (fileKnown && SUCCEEDED(spDoc->get_xml(&bstrXml)) && bstrXml.m_str != NULL &&
        m_savedTabs.Xml() == bstrXml.m_str) {
        m_savedMarks.swap(marks);
        m_savedShownLocation = strShown;
        return S_FALSE;
    }
    hr = WriteTabDocument(spDoc, pszPath);
    if (hr == S_OK) {
        m_savedMarks.swap(marks);
        m_savedShownLocation = strShown;
    }
    return hr;
}

CString CTabBrowserWnd::ShownTabLocation() const
{
    CComPtr<IWebBrowser2> spBrowser;
    CComBSTR bstrLocation;
    if (m_pActive != NULL && SUCCEEDED(m_pActive->GetWebBrowser(&spBrowser)) && spBrowser)
        spBrowser->get_LocationURL(&bstrLocation);
    return CString(bstrLocation.m_str != NULL ? bstrLocation.m_str : L"");
}

HRESULT CTabBrowserWnd::BuildTabDocument(IXMLDOMDocument** ppDoc)
{
    *ppDoc = NULL;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = spDoc.CoCreateInstance(__uuidof(DOMDocument30));
    if (FAILED(hr))
        return hr;
    CComPtr<IXMLDOMProcessingInstruction> spInstruction;
    hr = spDoc->createProcessingInstruction(CComBSTR(L"xml"), CComBSTR(L"version=\"1.0\" encoding=\"utf-8\""),
                                            &spInstruction);
    if (SUCCEEDED(hr))
        hr = AppendChild(spDoc, spInstruction);
    CComPtr<IXMLDOMElement> spRoot;
    if (SUCCEEDED(hr))
        hr = NewElement(spDoc, L"tabbrowser", &spRoot);
    if (SUCCEEDED(hr))
        hr = AppendChild(spDoc, spRoot);
    CComPtr<IXMLDOMElement> spParam;
    if (SUCCEEDED(hr))
        hr = NewParam(spDoc, L"dlctl", UnsignedText(m_defaultDownloadControl), &spParam);
    if (SUCCEEDED(hr))
        hr = AppendChild(spRoot, spParam);
    if (FAILED(hr))
        return hr;
    for (CBrowserWnd* pTab : m_tabs) {
        CComPtr<IXMLDOMElement> spBrowser;
        if (SUCCEEDED(SaveBrowserEntry(spDoc, pTab, &spBrowser)) && spBrowser) {
            hr = AppendChild(spRoot, spBrowser);
            if (FAILED(hr))
                return hr;
        }
    }
    *ppDoc = spDoc.Detach();
    return S_OK;
}

HRESULT CTabBrowserWnd::WriteTabDocument(IXMLDOMDocument* pDoc, LPCWSTR pszPath)
{
    m_savedTabs.Forget();
    m_savedMarks.clear();
    const HRESULT hr = tolmarch::SaveKeptDocument(pDoc, pszPath);
    CComBSTR bstrXml;
    if (hr == S_OK && SUCCEEDED(pDoc->get_xml(&bstrXml)) && bstrXml.m_str != NULL)
        m_savedTabs.Remember(pszPath, bstrXml.m_str);
    return hr;
}

HRESULT CTabBrowserWnd::SaveBrowserEntry(IXMLDOMDocument* pDoc, CBrowserWnd* pTab, IXMLDOMElement** ppElement)
{
    if (pDoc == NULL || pTab == NULL || ppElement == NULL)
        return E_INVALIDARG;
    *ppElement = NULL;
    // A tab a restore made for a saved tab, which got no control or whose page has not come yet,
    // gives that tab back as it was saved: its control would only tell of the blank start page.
    if (m_unrestoredTabs.Find(pTab) != NULL)
        return m_unrestoredTabs.WriteBack(pDoc, pTab, ppElement);
    CComPtr<IWebBrowser2> spBrowser;
    // A tab without a control has nothing of its own to write.
    if (FAILED(pTab->GetWebBrowser(&spBrowser)) || !spBrowser)
        return S_OK;

    CComPtr<IXMLDOMElement> spEntry;
    HRESULT hr = NewElement(pDoc, L"browser", &spEntry);
    if (FAILED(hr))
        return hr;
    CComBSTR bstrLocation;
    spBrowser->get_LocationURL(&bstrLocation);
    hr = SetAttribute(spEntry, L"location", bstrLocation.m_str != NULL ? bstrLocation.m_str : L"");
    GUID id = GUID_NULL;
    pTab->GetId(&id);
    WCHAR szId[40] = L"";
    ::StringFromGUID2(id, szId, _countof(szId));
    if (SUCCEEDED(hr))
        hr = SetAttribute(spEntry, L"id", szId);

    CComPtr<IXMLDOMElement> spPopup, spDownload;
    if (SUCCEEDED(hr))
        hr = NewParam(pDoc, L"popupblock", pTab->IsPopupBlockEnabled() ? L"true" : L"false", &spPopup);
    if (SUCCEEDED(hr))
        hr = AppendChild(spEntry, spPopup);
    if (SUCCEEDED(hr))
        hr = NewParam(pDoc, L"dlctl", UnsignedText(pTab->GetDownloadControl()), &spDownload);
    if (SUCCEEDED(hr))
        hr = AppendChild(spEntry, spDownload);
    if (FAILED(hr))
        return hr;

    const DWORD directions[] = { TLEF_RELATIVE_BACK, TLEF_RELATIVE_FORE };
    for (DWORD direction : directions) {
        CComPtr<IXMLDOMElement> spLog;
        if (SUCCEEDED(SaveTravelLog(pDoc, spBrowser, direction, &spLog)) && spLog) {
            hr = AppendChild(spEntry, spLog);
            if (FAILED(hr))
                return hr;
        }
    }
    CComPtr<IXMLDOMElement> spAnchors;
    hr = SaveAnchors(pDoc, pTab, &spAnchors);
    if (FAILED(hr))
        return hr;
    if (spAnchors) {
        hr = AppendChild(spEntry, spAnchors);
        if (FAILED(hr))
            return hr;
    }
    *ppElement = spEntry.Detach();
    return S_OK;
}

HRESULT CTabBrowserWnd::SaveTravelLog(IXMLDOMDocument* pDoc, IWebBrowser2* pBrowser, DWORD direction,
                                      IXMLDOMElement** ppElement)
{
    if (direction != TLEF_RELATIVE_BACK && direction != TLEF_RELATIVE_FORE)
        return E_INVALIDARG;
    if (pDoc == NULL || ppElement == NULL)
        return E_INVALIDARG;
    *ppElement = NULL;
    CComPtr<IXMLDOMElement> spLog;
    HRESULT hr = NewElement(pDoc, L"travellog", &spLog);
    if (SUCCEEDED(hr))
        hr = SetAttribute(spLog, L"type", direction == TLEF_RELATIVE_BACK ? L"backward" : L"forward");
    if (FAILED(hr))
        return hr;

    CComPtr<ITravelLogStg> spTravelLog;
    if (FAILED(GetTravelLogOf(pBrowser, &spTravelLog)) || !spTravelLog)
        return S_OK;
    CComPtr<IEnumTravelLogEntry> spEnum;
    if (FAILED(spTravelLog->EnumEntries((TLENUMF)direction, &spEnum)) || !spEnum)
        return S_OK;
    spEnum->Reset();
    for (;;) {
        CComPtr<ITravelLogEntry> spItem;
        ULONG fetched = 0;
        if (spEnum->Next(1, &spItem, &fetched) != S_OK || fetched != 1 || !spItem)
            break;
        LPWSTR pszUrl = NULL, pszTitle = NULL;
        spItem->GetURL(&pszUrl);
        spItem->GetTitle(&pszTitle);
        CComPtr<IXMLDOMElement> spEntry;
        if (SUCCEEDED(NewEntry(pDoc, pszUrl, pszTitle, &spEntry)))
            AppendChild(spLog, spEntry);
        ::CoTaskMemFree(pszUrl);
        ::CoTaskMemFree(pszTitle);
    }
    *ppElement = spLog.Detach();
    return S_OK;
}

HRESULT CTabBrowserWnd::SaveAnchors(IXMLDOMDocument* pDoc, CBrowserWnd* pTab, IXMLDOMElement** ppElement)
{
    if (pDoc == NULL || pTab == NULL || ppElement == NULL)
        return E_INVALIDARG;
    *ppElement = NULL;
    if (pTab->GetAnchorCount() == 0)
        return S_OK;
    CComPtr<IXMLDOMElement> spAnchor;
    HRESULT hr = NewElement(pDoc, L"anchor", &spAnchor);
    CString strActive;
    strActive.Format(L"%d", pTab->GetCurrentAnchor());
    if (SUCCEEDED(hr))
        hr = SetAttribute(spAnchor, L"active", strActive);
    if (FAILED(hr))
        return hr;
    for (const CAnchorData* pData : pTab->GetAnchors()) {
        CComPtr<IXMLDOMElement> spEntry;
        if (SUCCEEDED(NewEntry(pDoc, pData->GetUrl(), pData->GetTitle(), &spEntry)))
            AppendChild(spAnchor, spEntry);
    }
    *ppElement = spAnchor.Detach();
    return S_OK;
}

HRESULT CTabBrowserWnd::LoadTabs(LPCWSTR pszPath)
{
    if (pszPath == NULL || *pszPath == L'\0')
        return E_INVALIDARG;
    m_tabFileHold.Release();
    m_fileTabIds.clear();
    m_fileTabIdsKnown = false;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = spDoc.CoCreateInstance(__uuidof(DOMDocument30));
    if (FAILED(hr)) {
        // Tabs that could not be parsed for want of a parser are no damaged file: what is there
        // stays, and this session's tabs are not written over it.
        if (tolmarch::KeptFileExists(pszPath))
            m_tabFileHold.HoldAndTell(m_hWnd, pszPath);
        return hr;
    }
    spDoc->put_async(VARIANT_FALSE);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // What is read is not what this container wrote: the next save writes whatever it holds.
    m_savedTabs.Forget();
    m_savedMarks.clear();
    hr = spDoc->load(CComVariant(pszPath), &loaded);
    CComPtr<IXMLDOMElement> spRoot;
    if (hr == S_OK && loaded == VARIANT_TRUE && spDoc->get_documentElement(&spRoot) == S_OK && spRoot) {
        CComBSTR name;
        if (FAILED(spRoot->get_tagName(&name)) || name.m_str == NULL || wcscmp(name.m_str, L"tabbrowser") != 0)
            spRoot.Release();
    }
    if (!spRoot) {
        // A parser that ran out of memory read nothing of the tabs: they stay as they are, and
        // this session's tabs are not written over them.
        if (LoadRanOutOfMemory(spDoc, hr)) {
            m_tabFileHold.HoldAndTell(m_hWnd, pszPath);
            return E_OUTOFMEMORY;
        }
        // Tabs that are there but do not load are kept aside: the next save must not replace
        // them with the tabs of this start. One that stays where it is was told of by its own box.
        if (!SetDamagedFileAside(m_hWnd, pszPath))
            m_tabFileHold.HoldQuietly();
        return FAILED(hr) ? hr : E_FAIL;
    }
    const int tabsBefore = (int)m_tabs.size();

    for (const CComPtr<IXMLDOMElement>& spParam : SelectElements(spDoc, L"tabbrowser/param")) {
        CString strName, strValue;
        if (TextAttribute(spParam, L"name", &strName) && TextAttribute(spParam, L"value", &strValue) &&
            strName == L"dlctl")
            m_defaultDownloadControl = (DWORD)::wcstoul(strValue, NULL, 10);
    }

    std::vector<CComPtr<IXMLDOMElement>> browsers = SelectElements(spDoc, L"tabbrowser/browser");
    for (const CComPtr<IXMLDOMElement>& spBrowser : browsers) {
        CString strId;
        if (TextAttribute(spBrowser, L"id", &strId) && !(strId = TabIdText(strId)).IsEmpty())
            m_fileTabIds.insert(strId);
    }
    m_fileTabIdsKnown = true;
    bool read = true;
    if ((long)browsers.size() > kTabsWithoutQuestion) {
        WCHAR szFormat[512] = L"", szCaption[128] = L"";
        ::LoadStringW(_AtlBaseModule.GetResourceInstance(), IDS_TABS_TOOMANY, szFormat, _countof(szFormat));
        ::LoadStringW(_AtlBaseModule.GetResourceInstance(), IDS_TABS_TOOMANY_CAPTION, szCaption, _countof(szCaption));
        CString strText;
        strText.Format(szFormat, (int)browsers.size(), (int)browsers.size());
        read = ::MessageBoxW(m_hWnd, strText, szCaption, MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDYES;
    }
    // A quit closes the question without an answer: that is no choice to restore nothing.
    if (QuitPending())
        return CutShortRestore();
    // Starting without the saved tabs is no choice to lose them: they stay in the file for the
    // next start, which asks again.
    if (!read)
        m_tabFileHold.HoldAndTell(m_hWnd, pszPath);
    // The restored tabs that close from here on are told apart: the user's choice, or lost.
    CRestoreCloses::CWatch closes(m_restoreCloses);

    // Every tab made and every page that comes would repaint the whole strip: it is painted once,
    // with the restored tabs.
    CStripPaintHold hold(this);
    // The thread's messages run while tabs are made and pages come: any tab may close meanwhile,
    // so tabs are known by their windows from here on.
    std::vector<HWND> before;
    for (CBrowserWnd* pTab : m_tabs)
        before.push_back(pTab->m_hWnd);
    struct Restored
    {
        HWND hWnd;
        CComPtr<IWebBrowser2> spBrowser;
        CString strPage;
        CComPtr<IXMLDOMElement> spEntry;
    };
    std::vector<Restored> restoredTabs;

    // Whether every saved tab got a tab of its own, filled: a session restored only in part is not
    // the user's session, and what could not be restored must not be lost by the next save.
    bool whole = true;
    int position = 0;
    for (size_t n = 0; read && n < browsers.size(); ++n) {
        // The thread is asked to quit, or the container went while a tab was made: no more tabs
        // are made.
        if (QuitPending() || !IsWindow()) {
            whole = false;
            break;
        }
        IXMLDOMElement* pEntry = browsers[n];
        GUID id = GUID_NULL;
        CString strId;
        if (!TextAttribute(pEntry, L"id", &strId) || FAILED(::CLSIDFromString((LPCOLESTR)(LPCWSTR)strId, &id)))
            id = GUID_NULL;
        position = InsertTab((UINT)position, L"about:blank", &id);
        CBrowserWnd* pTab = GetBrowser((UINT)position);
        if (pTab == NULL) {
            whole = false;
            continue;
        }
        CUnrestoredTabs::Saved saved = SavedTabOf(pEntry);
        CComPtr<IWebBrowser2> spBrowser;
        if (FAILED(pTab->GetWebBrowser(&spBrowser)) || !spBrowser) {
            // No control to show the saved tab in: its tab keeps its place under the saved page's
            // name, and the file gets the saved tab back as it was, for the next start to try again.
            m_unrestoredTabs.Keep(pTab, saved);
            SetItemText(position, saved.Caption());
            ++position;
            continue;
        }
        // Its pictures wait for its history: the page it goes to now stands at the position the
        // history gives it, not at the first.
        pTab->HoldThumbnails();

        for (const CComPtr<IXMLDOMElement>& spParam : ChildElements(pEntry, L"param", NULL)) {
            CString strName, strValue;
            if (!TextAttribute(spParam, L"name", &strName) || !TextAttribute(spParam, L"value", &strValue))
                continue;
            if (strName == L"popupblock")
                pTab->SetPopupBlock(strValue.CompareNoCase(L"true") == 0);
            else if (strName == L"dlctl")
                pTab->SetDownloadControl((DWORD)::wcstoul(strValue, NULL, 10));
        }
        // The tab goes to its page first and its history is rebuilt around that page once it is
        // there: loaded afterwards, the page would drop the forward entries and stand after the
        // restored ones. Until then the tab is its saved tab, as the file keeps it.
        Restored restored = { pTab->m_hWnd, spBrowser, CString(), pEntry };
        std::vector<CComPtr<IXMLDOMElement>> anchors = ChildElements(pEntry, L"anchor", NULL);
        int active = 0;
        const bool group = !anchors.empty() && SUCCEEDED(LoadAnchors(anchors.front(), pTab, &active)) &&
                           pTab->GetAnchorCount() > 0;
        if (group) {
            const int count = pTab->GetAnchorCount();
            const int entry = ((active % count) + count) % count;
            restored.strPage = pTab->GetAnchors()[entry]->GetUrl();
        } else {
            TextAttribute(pEntry, L"location", &restored.strPage);
        }
        saved.strPage = restored.strPage;
        m_unrestoredTabs.Keep(pTab, saved);
        if (group)
            pTab->GoToAnchor(active, FALSE);
        else if (!restored.strPage.IsEmpty())
            NavigateBrowser(spBrowser, restored.strPage);
        restoredTabs.push_back(restored);
        ++position;
    }
    if (QuitPending())
        return CutShortRestore();

    // One bounded wait for all the pages; a quit ends it and stays for the thread's own loop. A
    // page whose control has nothing under way once every message is served is not coming: the
    // others are not held for it.
    const WaitEnd pagesEnd = WaitServingMessages(
        [&] {
            for (const Restored& restored : restoredTabs)
                if (FindTab(restored.hWnd) >= 0 && !ShowsPage(restored.spBrowser, restored.strPage))
                    return false;
            return true;
        },
        kPageWaitMilliseconds,
        [&] {
            for (const Restored& restored : restoredTabs)
                if (FindTab(restored.hWnd) >= 0 && !ShowsPage(restored.spBrowser, restored.strPage) &&
                    !CBrowserWnd::IsControlAtRest(restored.spBrowser))
                    return false;
            return true;
        });
    if (pagesEnd == WaitEnd::Quit || QuitPending())
        return CutShortRestore();
    // A tab closed meanwhile is not filled. One the user closed is gone by the user's choice; one
    // that went by itself (its page closed its own window) is a saved tab lost. A tab whose page
    // is there gets its history now; one whose page comes later gets it when the page comes.
    bool restoredShown = false;
    for (const Restored& restored : restoredTabs) {
        if (FindTab(restored.hWnd) < 0) {
            if (!m_restoreCloses.ClosedByChoice(restored.hWnd))
                whole = false;
            continue;
        }
        restoredShown = true;
        FillRestoredTab(restored.hWnd);
    }

    // The tabs that were open before now follow the restored ones: only the restored stay. When no
    // saved tab got a control to show it in, the tabs of before stay as well: a portal showing only
    // tabs without pages would leave the user nothing to browse in.
    if (position > 0 && tabsBefore > 0 && restoredShown) {
        for (HWND hWnd : before) {
            const int index = FindTab(hWnd);
            if (index >= 0)
                CloseTab((UINT)index);
        }
    }
    if (m_tabs.empty())
        InsertTab(0, NULL, &GUID_NULL);
    // The first tab that can show a page is the one shown.
    int shown = 0;
    for (int i = 0; i < (int)m_tabs.size(); ++i) {
        CComPtr<IWebBrowser2> spShown;
        if (SUCCEEDED(m_tabs[i]->GetWebBrowser(&spShown)) && spShown) {
            shown = i;
            break;
        }
    }
    SelectTab(shown);
    // Pictures of tabs that earlier sessions left behind (a session whose file was held) go now.
    DeleteUnnamedTabFolders();
    // The tabs that are there stay open; the file keeps the whole session until the next restore.
    // A container that went meanwhile has nobody left to tell.
    if (!whole) {
        if (IsWindow())
            m_tabFileHold.HoldAndTell(m_hWnd, pszPath);
        else
            m_tabFileHold.HoldQuietly();
    }
    return S_OK;
}

void CTabBrowserWnd::FillRestoredTab(HWND hWndTab)
{
    const int index = FindTab(hWndTab);
    if (index < 0)
        return;
    CBrowserWnd* pTab = m_tabs[index];
    const CUnrestoredTabs::Saved* pSaved = m_unrestoredTabs.Find(pTab);
    CComPtr<IWebBrowser2> spBrowser;
    if (pSaved == NULL || FAILED(pTab->GetWebBrowser(&spBrowser)) || !spBrowser ||
        !ShowsPage(spBrowser, pSaved->strPage))
        return;
    CComPtr<IXMLDOMElement> spEntry = pSaved->spElement;
    // From here on the tab writes its own page, history and settings.
    m_unrestoredTabs.Forget(pTab);
    for (const CComPtr<IXMLDOMElement>& spLog : ChildElements(spEntry, L"travellog", NULL))
        LoadTravelLog(spLog, spBrowser);
    // Saving a picture tells the container, which may serve messages: the tab is looked up again.
    pTab = GetBrowser((UINT)FindTab(hWndTab));
    if (pTab != NULL)
        pTab->ReleaseThumbnails();
}

CUnrestoredTabs::Saved CTabBrowserWnd::SavedTabOf(IXMLDOMElement* pEntry)
{
    CUnrestoredTabs::Saved saved;
    saved.spElement = pEntry;
    TextAttribute(pEntry, L"location", &saved.strUrl);
    // A group names its pages: the one it showed gives its title and address.
    std::vector<CComPtr<IXMLDOMElement>> anchors = ChildElements(pEntry, L"anchor", NULL);
    if (anchors.empty())
        return saved;
    CString strActive;
    const int active = TextAttribute(anchors.front(), L"active", &strActive) ? (int)::wcstol(strActive, NULL, 10) : 0;
    std::vector<std::pair<CString, CString>> entries;
    for (const CComPtr<IXMLDOMElement>& spEntry : ChildElements(anchors.front(), L"entry", NULL)) {
        CString strUrl, strTitle;
        if (TextAttribute(spEntry, L"url", &strUrl) && TextAttribute(spEntry, L"title", &strTitle) && !strUrl.IsEmpty())
            entries.emplace_back(strUrl, strTitle);
    }
    if (entries.empty())
        return saved;
    const int count = (int)entries.size();
    const std::pair<CString, CString>& entry = entries[((active % count) + count) % count];
    saved.strUrl = entry.first;
    saved.strTitle = entry.second;
    return saved;
}

LRESULT CTabBrowserWnd::OnTabHeldPageComplete(int, LPNMHDR pnmh, BOOL&)
{
    FillRestoredTab(pnmh->hwndFrom);
    return 0;
}

void CTabBrowserWnd::DeleteUnnamedTabFolders()
{
    if (!m_fileTabIdsKnown || m_strDataFolder.IsEmpty())
        return;
    std::set<CString> keep = m_fileTabIds;
    for (const CBrowserWnd* pTab : m_tabs) {
        GUID id = GUID_NULL;
        WCHAR szId[40] = L"";
        pTab->GetId(&id);
        if (::StringFromGUID2(id, szId, _countof(szId)) != 0)
            keep.insert(szId);
    }
    DeleteTabFoldersExcept(m_strDataFolder, keep);
}

void CTabBrowserWnd::DeleteHeldSessionFolders(const std::vector<CBrowserWnd*>& tabs)
{
    if (!m_tabFileHold.IsHeld() || !m_fileTabIdsKnown || m_strDataFolder.IsEmpty())
        return;
    for (const CBrowserWnd* pTab : tabs) {
        GUID id = GUID_NULL;
        WCHAR szId[40] = L"";
        pTab->GetId(&id);
        CString strFolder;
        pTab->GetTabFolder(&strFolder);
        if (::StringFromGUID2(id, szId, _countof(szId)) != 0 && m_fileTabIds.count(szId) == 0 && !strFolder.IsEmpty())
            DeleteFolderFiles(strFolder);
    }
}

HRESULT CTabBrowserWnd::CutShortRestore()
{
    // The tabs open now are neither the saved ones nor those of before: whatever asks for a save
    // until the next restore leaves the file as it is. The program ends: nothing is said.
    m_tabFileHold.HoldQuietly();
    return RestoreCutShort;
}

HRESULT CTabBrowserWnd::LoadTravelLog(IXMLDOMElement* pElement, IWebBrowser2* pBrowser)
{
    if (pElement == NULL || pBrowser == NULL)
        return E_INVALIDARG;
    CComVariant type;
    HRESULT hr = pElement->getAttribute(CComBSTR(L"type"), &type);
    if (FAILED(hr))
        return hr;
    const bool forward = type.vt == VT_BSTR && type.bstrVal != NULL && ::lstrcmpiW(type.bstrVal, L"forward") == 0;

    CComPtr<ITravelLogStg> spTravelLog;
    if (FAILED(GetTravelLogOf(pBrowser, &spTravelLog)) || !spTravelLog)
        return S_OK;
    // Each entry goes next to the one made before it: backward entries were written nearest first.
    CComPtr<ITravelLogEntry> spPrevious;
    for (const CComPtr<IXMLDOMElement>& spEntry : ChildElements(pElement, L"entry", NULL)) {
        CString strUrl, strTitle;
        if (!TextAttribute(spEntry, L"url", &strUrl) || !TextAttribute(spEntry, L"title", &strTitle))
            continue;
        CComPtr<ITravelLogEntry> spCreated;
        if (SUCCEEDED(spTravelLog->CreateEntry(strUrl, strTitle, spPrevious, forward ? FALSE : TRUE, &spCreated)) &&
            spCreated)
            spPrevious = spCreated;
    }
    return S_OK;
}

HRESULT CTabBrowserWnd::LoadAnchors(IXMLDOMElement* pElement, CBrowserWnd* pTab, int* pActive)
{
    if (pElement == NULL || pTab == NULL)
        return E_INVALIDARG;
    if (pActive != NULL) {
        CString strActive;
        *pActive = TextAttribute(pElement, L"active", &strActive) ? (int)::wcstol(strActive, NULL, 10) : 0;
    }
    HRESULT hr = S_OK;
    std::vector<CComPtr<IXMLDOMElement>> entries = ChildElements(pElement, L"entry", &hr);
    if (FAILED(hr))
        return hr;
    for (const CComPtr<IXMLDOMElement>& spEntry : entries) {
        CString strUrl, strTitle;
        // A page without a title is a group entry all the same (packing keeps it).
        if (!TextAttribute(spEntry, L"url", &strUrl) || !TextAttribute(spEntry, L"title", &strTitle) ||
            strUrl.IsEmpty())
            continue;
        CAnchorData anchor;
        anchor.SetUrl(strUrl);
        anchor.SetTitle(strTitle);
        pTab->AppendAnchor(&anchor);
    }
    return S_OK;
}
