// A floating window's clip history: the folder of snapshots, writing one, pruning, listing and
// deleting. The page text comes from CHistoryPage; here the document is read into its records.
#include "BrowserWnd.h"

#include <shlwapi.h>

#include "DocumentGeometry.h"
#include "Helpers.h"
#include "HistoryData.h"
#include "HistoryDataCollection.h"
#include "HistoryPage.h"
#include "resource.h"

namespace {

// Takes over the string and frees it, even when hr is a failure. Callers must therefore set their
// variable back to NULL before each getter, or a getter that writes nothing would have the
// previous string freed twice. pHas tells a missing value from an empty one, which the returned
// text alone cannot.
CString ReadBstr(HRESULT hr, BSTR bstr, bool* pHas = nullptr)
{
    CString text(SUCCEEDED(hr) && bstr != NULL ? bstr : L"");
    if (pHas != nullptr)
        *pHas = SUCCEEDED(hr) && bstr != NULL;
    ::SysFreeString(bstr);
    return text;
}

// Gives a null pointer when the document has no IHTMLDocument3 or the call yields nothing, so
// callers test the result before asking for its length.
CComPtr<IHTMLElementCollection> ElementsByTag(IHTMLDocument2* pDoc, LPCWSTR pszTag)
{
    CComPtr<IHTMLElementCollection> spElements;
    CComQIPtr<IHTMLDocument3> spDoc3(pDoc);
    if (spDoc3)
        spDoc3->getElementsByTagName(CComBSTR(pszTag), &spElements);
    return spElements;
}

// The collection hands out IDispatch; the result is null both when there is no such item and when
// the item lacks the interface T, so one test covers both.
template <class T>
CComPtr<T> ItemAt(IHTMLElementCollection* pElements, long i)
{
    CComPtr<IDispatch> spDispatch;
    CComVariant index(i);
    CComVariant zero(0L);
    pElements->item(index, zero, &spDispatch);
    CComPtr<T> sp;
    if (spDispatch)
        spDispatch->QueryInterface(__uuidof(T), (void**)&sp);
    return sp;
}

void ReadAnchors(IHTMLDocument2* pDoc, CHistoryPage::Document* pRecord)
{
    CComPtr<IHTMLElementCollection> spAnchors = ElementsByTag(pDoc, L"A");
    long count = 0;
    if (!spAnchors || FAILED(spAnchors->get_length(&count)))
        return;
    // Set once the collection could be read, even with a count of 0: the record thus tells a
    // document without anchors from one whose anchors were unreadable.
    pRecord->hasAnchors = true;
    for (long i = 0; i < count; ++i) {
        CComPtr<IHTMLElement> spElement = ItemAt<IHTMLElement>(spAnchors, i);
        CComQIPtr<IHTMLAnchorElement> spAnchor(spElement);
        CComQIPtr<IHTMLElement2> spElement2(spElement);
        if (!spElement || !spAnchor || !spElement2)
            continue;
        CHistoryPage::Anchor a;
        // An anchor without a rectangle has no place on the picture, so it is left out rather than
        // recorded at a made-up position.
        if (FAILED(GetElementRect(spElement, &a.rc)))
            continue;
        BSTR bstr = NULL;
        HRESULT hr = spAnchor->get_href(&bstr);
        a.href = ReadBstr(hr, bstr, &a.hasHref);
        bstr = NULL;
        hr = spElement->get_outerText(&bstr);
        a.alt = ReadBstr(hr, bstr);
        // The description falls back in steps: the element's outer text, then its title, then the
        // address. An image link without text or title is thus described by its href.
        if (a.alt.IsEmpty()) {
            bstr = NULL;
            hr = spElement->get_title(&bstr);
            a.alt = ReadBstr(hr, bstr);
        }
        if (a.alt.IsEmpty())
            a.alt = a.href;
        pRecord->anchors.push_back(a);
    }
}

void ReadMaps(IHTMLDocument2* pDoc, CHistoryPage::Document* pRecord)
{
    CComPtr<IHTMLElementCollection> spMaps = ElementsByTag(pDoc, L"MAP");
    long count = 0;
    if (!spMaps || FAILED(spMaps->get_length(&count)))
        return;
    pRecord->hasMaps = true;
    for (long i = 0; i < count; ++i) {
        CComPtr<IHTMLMapElement> spMap = ItemAt<IHTMLMapElement>(spMaps, i);
        if (!spMap)
            continue;
        CHistoryPage::Map m;
        BSTR bstr = NULL;
        HRESULT hr = spMap->get_name(&bstr);
        m.name = ReadBstr(hr, bstr);
        CComPtr<IHTMLAreasCollection> spAreas;
        long areas = 0;
        if (SUCCEEDED(spMap->get_areas(&spAreas)) && spAreas && SUCCEEDED(spAreas->get_length(&areas))) {
            for (long j = 0; j < areas; ++j) {
                CComPtr<IDispatch> spDispatch;
                CComVariant index(j);
                CComVariant zero(0L);
                spAreas->item(index, zero, &spDispatch);
                CComQIPtr<IHTMLAreaElement> spArea(spDispatch);
                if (!spArea)
                    continue;
                CHistoryPage::Area a;
                bstr = NULL;
                hr = spArea->get_href(&bstr);
                a.href = ReadBstr(hr, bstr, &a.hasHref);
                bstr = NULL;
                hr = spArea->get_alt(&bstr);
                a.alt = ReadBstr(hr, bstr);
                bstr = NULL;
                hr = spArea->get_shape(&bstr);
                a.shape = ReadBstr(hr, bstr, &a.hasShape);
                bstr = NULL;
                hr = spArea->get_coords(&bstr);
                a.coords = ReadBstr(hr, bstr);
                m.areas.push_back(a);
            }
        }
        pRecord->maps.push_back(m);
    }
    // A map has no position of its own. The elements that refer to it through USEMAP supply one,
    // so each user is recorded with its top-left corner; if that cannot be measured, the origin
    // stays at (0, 0).
    static const wchar_t* const kUsers[] = { L"IMG", L"INPUT", L"OBJECT" };
    for (const wchar_t* tag : kUsers) {
        CComPtr<IHTMLElementCollection> spElements = ElementsByTag(pDoc, tag);
        long n = 0;
        if (!spElements || FAILED(spElements->get_length(&n)))
            continue;
        for (long i = 0; i < n; ++i) {
            CComPtr<IHTMLElement> spElement = ItemAt<IHTMLElement>(spElements, i);
            if (!spElement)
                continue;
            CComVariant usemap;
            if (FAILED(spElement->getAttribute(CComBSTR(L"USEMAP"), 0, &usemap)) || usemap.vt != VT_BSTR ||
                usemap.bstrVal == NULL)
                continue;
            CHistoryPage::MapUser u;
            u.usemap = usemap.bstrVal;
            u.origin.x = u.origin.y = 0;
            RECT rc;
            if (SUCCEEDED(GetElementRect(spElement, &rc))) {
                u.origin.x = rc.left;
                u.origin.y = rc.top;
            }
            pRecord->users.push_back(u);
        }
    }
}

// The document and its frames' documents, as far as they can be read; deep frame nesting is cut
// off rather than followed without end.
void ReadDocument(IHTMLDocument2* pDoc, CHistoryPage::Document* pRecord, int depth)
{
    ReadAnchors(pDoc, pRecord);
    ReadMaps(pDoc, pRecord);
    CComPtr<IHTMLFramesCollection2> spFrames;
    long count = 0;
    // The top document has depth 0, so frames are still entered from depth 16 and the documents at
    // depth 17 are the last to be read. Their own anchors and maps are recorded, but their frames
    // are not followed.
    if (depth > 16 || FAILED(pDoc->get_frames(&spFrames)) || !spFrames || FAILED(spFrames->get_length(&count)))
        return;
    for (long i = 0; i < count; ++i) {
        CComVariant index(i);
        CComVariant item;
        if (FAILED(spFrames->item(&index, &item)) || item.vt != VT_DISPATCH || item.pdispVal == NULL)
            continue;
        CComQIPtr<IHTMLWindow2> spWindow(item.pdispVal);
        CComPtr<IHTMLDocument2> spFrameDoc;
        if (!spWindow || FAILED(spWindow->get_document(&spFrameDoc)) || !spFrameDoc)
            continue;
        CHistoryPage::Frame f;
        f.hasDocument = true;
        ::SetRectEmpty(&f.visible);
        // A frame with no visible part is dropped together with everything nested in it, since
        // none of it can appear in the picture.
        if (FAILED(GetVisibleFrameRect(spFrameDoc, &f.visible)) || ::IsRectEmpty(&f.visible))
            continue;
        // The frame's document must be filled before push_back, which stores a copy of f; anything
        // read afterwards would not reach the record.
        ReadDocument(spFrameDoc, &f.document, depth + 1);
        pRecord->frames.push_back(f);
    }
}

} // namespace

// Each window has its own folder, named by its browser ID in the braced form of StringFromGUID2.
// An empty result means there is no data directory or no name could be formed. The path is only
// computed; the folder need not exist.
CString CBrowserWnd::HistoryFolderPath()
{
    const CString dir = Shared()->GetDataDirectory();
    if (dir.IsEmpty())
        return CString();
    GUID id;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        id = m_browserId;
    }
    WCHAR szId[64] = { 0 };
    if (::StringFromGUID2(id, szId, 64) <= 0)
        return CString();
    return CHistoryPage::Combine(dir, L"History\\") + szId;
}

HRESULT CBrowserWnd::SaveHistorySnapshot()
{
    const CString folder = HistoryFolderPath();
    if (folder.IsEmpty())
        return E_FAIL;
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    const CString stem = CHistoryPage::Stem(st);
    const CString base = CHistoryPage::Combine(folder, stem);
    if (!::PathIsDirectoryW(folder))
        CreateDirectoryRecursive(folder, NULL);
    // The page is written whatever became of the picture: a hidden window gives none.
    SaveSnapshotImage(base + L".png", 0, FALSE);

    CHistoryPage::Document record;
    CComPtr<IHTMLDocument2> spDoc = m_hWnd != NULL ? GetHTMLDocument() : CComPtr<IHTMLDocument2>();
    POINT scrollPos;
    short zoom;
    {
        // Scroll position and zoom are copied under one lock so that they belong together; the
        // slow reading of the document then runs without holding m_cs.
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        scrollPos = m_scrollPos;
        zoom = m_zoom;
    }
    POINT documentScroll = { 0, 0 };
    bool standards = false;
    if (spDoc) {
        GetDocumentScroll(spDoc, &documentScroll, NULL);
        standards = IsStandardsMode(spDoc) != 0;
        ReadDocument(spDoc, &record, 0);
    }
    const POINT offset = CHistoryPage::ClipOffset(scrollPos, documentScroll, standards, zoom);
    RECT rc = { 0, 0, 0, 0 };
    if (m_hWnd != NULL)
        GetClientRect(&rc);
    const SIZE client = { rc.right, rc.bottom };
    // Without a document both strings stay empty, and the page still gets written with its
    // reference to the picture.
    const CString anchors = spDoc ? CHistoryPage::CreateAnchorAreasHtml(&record, offset, client) : CString();
    const CString maps = spDoc ? CHistoryPage::CreateMapAreasHtml(&record, offset, client, zoom) : CString();
    const CString page = CHistoryPage::PageHtml(stem + L".png", anchors, maps);
    if (!CHistoryPage::WriteUtf8(base + L".html", page)) {
        // The error code is read before anything else can overwrite it. A code of 0 becomes
        // E_FAIL, because HRESULT_FROM_WIN32(0) is S_OK and OnSnapshot would go on to prune after
        // a failed write.
        const DWORD error = ::GetLastError();
        return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    return S_OK;
}

void CBrowserWnd::PruneHistory()
{
    const CString folder = HistoryFolderPath();
    if (folder.IsEmpty() || !::PathIsDirectoryW(folder))
        return;
    ULONG keep;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        keep = m_historyMaxNum;
    }
    const std::vector<CString> names = CHistoryPage::ListNames(folder, L"*.html");
    if (keep >= names.size())
        return;
    // Deletes from the front of the list, which relies on ListNames putting the oldest names
    // first. With 5 names and keep 3, i starts at 2 and the body runs for 1 and 0. Testing before
    // the decrement lets the unsigned counter stop at 0, and keep 0 removes every page listed.
    for (size_t i = names.size() - keep; i-- > 0;) {
        // The picture shares the page's stem: cutting the 4 characters of "html" leaves the dot,
        // so "x.html" leads to "x.png".
        const CString page = CHistoryPage::Combine(folder, names[i]);
        ::DeleteFileW(page);
        ::DeleteFileW(page.Left(page.GetLength() - 4) + L"png");
    }
}

BOOL CBrowserWnd::DeleteHistoryFolder()
{
    const CString folder = HistoryFolderPath();
    if (folder.IsEmpty() || !::PathIsDirectoryW(folder))
        return TRUE;
    for (const CString& name : CHistoryPage::ListNames(folder, L"*"))
        ::DeleteFileW(CHistoryPage::Combine(folder, name));
    ::RemoveDirectoryW(folder);
    // Success is judged by whether the folder is gone, not by the single deletions. One file that
    // stays behind keeps RemoveDirectoryW from working and so gives FALSE, while a folder that
    // never existed counts as deleted.
    return !::PathIsDirectoryW(folder);
}

BOOL CBrowserWnd::HistoryFileNameToDate(LPCWSTR pszName, DATE* pDate)
{
    return CHistoryPage::FileNameToDate(pszName, pDate);
}

STDMETHODIMP CBrowserWnd::put_HistoryMaxNum(ULONG newVal)
{
    ULONG old;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        old = m_historyMaxNum;
        m_historyMaxNum = newVal;
    }
    // Only a lowered limit can leave too many snapshots. Pruning starts after the lock is
    // released, so that m_cs is not held during file deletions.
    if (newVal < old)
        PruneHistory();
    return S_OK;
}

STDMETHODIMP CBrowserWnd::getHistoryData(IHistoryDataCollection** ppHistoryColl)
{
    if (ppHistoryColl == NULL)
        return E_INVALIDARG;
    *ppHistoryColl = NULL;
    const CString folder = HistoryFolderPath();
    if (folder.IsEmpty() || !::PathIsDirectoryW(folder))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    CComObject<CHistoryDataCollection>* pCollection = NULL;
    HRESULT hr = CComObject<CHistoryDataCollection>::CreateInstance(&pCollection);
    if (FAILED(hr))
        return hr;
    if (pCollection == NULL)
        return E_ABORT;
    // CreateInstance returns an object with a reference count of 0. Taking the first reference
    // here, before the next early return, lets that return free the collection.
    CComPtr<IHistoryDataCollection> spCollection(pCollection);
    const std::vector<CString> names = CHistoryPage::ListNames(folder, L"*.html");
    if (names.empty())
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    GUID id;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        id = m_browserId;
    }
    for (const CString& name : names) {
        CComObject<CHistoryData>* pData = NULL;
        // One entry that cannot be created is skipped, so the caller may get fewer entries than
        // there are pages, still with S_OK.
        if (FAILED(CComObject<CHistoryData>::CreateInstance(&pData)) || pData == NULL)
            continue;
        CComPtr<IHistoryData> spData(pData);
        DATE date = 0;
        // The result is not tested: a page whose name yields no date is still listed.
        CHistoryPage::FileNameToDate(name, &date);
        pData->SetData(id, CHistoryPage::Combine(folder, name), date);
        spCollection->add(spData);
    }
    *ppHistoryColl = spCollection.Detach();
    return S_OK;
}

STDMETHODIMP CBrowserWnd::GetLastHistoryFilePath(BSTR ext, BSTR* pFilePath)
{
    if (pFilePath == NULL)
        return E_POINTER;
    *pFilePath = NULL;
    CString extension(ext != NULL && *ext != 0 ? ext : L".html");
    // The extension may come with or without its dot: "png" and ".png" both lead to the pattern
    // "*.png".
    if (extension[0] != L'.')
        extension = L"." + extension;
    const CString folder = HistoryFolderPath();
    const std::vector<CString> names = CHistoryPage::ListNames(folder, L"*" + extension);
    // The last name in the list is taken as the newest, the same order PruneHistory relies on.
    // With no match the caller receives an empty string and S_OK, not an error.
    const CString path = names.empty() ? CString() : CHistoryPage::Combine(folder, names.back());
    *pFilePath = ::SysAllocString(path);
    return *pFilePath != NULL ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBrowserWnd::DeleteData()
{
    return DeleteHistoryFolder() ? S_OK : E_FAIL;
}

LRESULT CBrowserWnd::OnSnapshotCommand(WORD, WORD, HWND, BOOL&)
{
    OnSnapshot();
    return 0;
}

void CBrowserWnd::OnSnapshot()
{
    ULONG maxNum;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(m_cs);
        maxNum = m_historyMaxNum;
    }
    // A maximum of 0 turns snapshots off altogether. Pruning follows only a successful save, so a
    // failed one does not cost an old snapshot.
    if (maxNum != 0 && SaveHistorySnapshot() == S_OK)
        PruneHistory();
}
