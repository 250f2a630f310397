// The plugin's browser list members: lists loaded into the plugin's collection or read into a
// new one, and lists written from a collection, plain or enciphered.
#include "Pivlet.h"

#include <msxmlptr.h>
#include <shlwapi.h>

#include <new>
#include <string>

#include "BrowserListFile.h"
#include "BrowserListWriter.h"
#include "BrowserWnd.h"
#include "BrowserWndCollection.h"
#include "Helpers.h"
#include "KeptFile.h"
#include "ListFileNotice.h"

namespace {

// ERROR_FILE_NOT_ENCRYPTED as an HRESULT: a file that is not an enciphered list.
const HRESULT kNotEnciphered = HRESULT_FROM_WIN32(ERROR_FILE_NOT_ENCRYPTED);

enum { kNoFile = 0, kForeign = 1, kRead = 2, kTooLarge = 3 };

// A chosen list brings no more windows than the plugin holds.
static_assert((ULONG)kMaxBrowserListWindows == kBrowserWindowLimit, "one count for the plugin and its lists");

} // namespace

HRESULT CPivlet::ReadListWindows(LPCWSTR pszPath, std::vector<CComPtr<IBrowserWnd>>& windows, int* pState,
                                 bool* pParsed, bool fLoadFailures, long maxWindows, long* pInList)
{
    // Memory running out anywhere on the way leaves the list unread: never a shorter list, and
    // never a start that ends.
    try {
        const HRESULT hr = ReadListWindowsOf(pszPath, windows, pState, pParsed, fLoadFailures, maxWindows, pInList);
        if (FAILED(hr))
            windows.clear();
        return hr;
    } catch (const std::bad_alloc&) {
        windows.clear();
        *pState = kNoFile;
        *pParsed = false;
        *pInList = 0;
        return E_OUTOFMEMORY;
    }
}

HRESULT CPivlet::ReadListWindowsOf(LPCWSTR pszPath, std::vector<CComPtr<IBrowserWnd>>& windows, int* pState,
                                   bool* pParsed, bool fLoadFailures, long maxWindows, long* pInList)
{
    *pState = kNoFile;
    *pParsed = false;
    *pInList = 0;
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = CreateBrowserListDocument(&spDoc);
    if (FAILED(hr))
        return hr;
    std::string bytes;
    HRESULT hrWhy = S_OK;
    const ListFileRead read = ReadListFile(pszPath, bytes, &hrWhy);
    // A list that a save could not put in place was read from its last complete copy.
    CListFileNotice::TellRestored(&m_hRestoreNotice);
    if (read == ListFileNotRead) {
        // Missing, held for a moment, or no memory for it: nothing is known of its content. A
        // chosen list tells why.
        return fLoadFailures ? hrWhy : S_OK;
    }
    // A file past the size cap fails a chosen list at once. The plugin's own list may be one an
    // earlier build wrote: it cannot be read now, and is left as it is.
    if (read == ListFileTooLarge) {
        if (fLoadFailures)
            return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
        *pState = kTooLarge;
        return S_OK;
    }
    // S_OK: the text loaded; S_FALSE: the bytes are no list; a failure says nothing of them.
    HRESULT hrLoad = S_FALSE;
    if (IsPlainListPath(pszPath)) {
        *pState = kRead;
        // A document type declaration, an encoding whose markup cannot be checked or elements
        // nested without end mean no list: nothing in it is ever fetched or expanded.
        hrLoad = LoadPlainList(spDoc, bytes);
    } else {
        if (bytes.size() <= 3 || memcmp(bytes.data(), kBrowserListSignature, 3) != 0) {
            *pState = kForeign;
            return S_OK;
        }
        *pState = kRead;
        // A wrong key gives a text that is not XML: no list.
        hrLoad = LoadEncryptedList(spDoc, reinterpret_cast<const BYTE*>(bytes.data()) + 3, (DWORD)(bytes.size() - 3),
                                   reinterpret_cast<const BYTE*>(m_strListKey.GetString()),
                                   (DWORD)m_strListKey.GetLength());
    }
    // The bytes are in the document now, or were no list.
    bytes.clear();
    bytes.shrink_to_fit();
    // No memory for the text, or no parser to read it with: the file is not known to be damaged.
    if (FAILED(hrLoad)) {
        *pState = kNoFile;
        return hrLoad;
    }
    bool fParsed = hrLoad == S_OK;
    // A document of another kind is no list either; a root that cannot be looked at for want of
    // memory says nothing of the file.
    if (fParsed) {
        CComPtr<IXMLDOMElement> spRoot;
        hr = spDoc->get_documentElement(&spRoot);
        if (FAILED(hr))
            return hr;
        CComBSTR name;
        if (hr == S_OK && spRoot && FAILED(hr = spRoot->get_tagName(&name)))
            return hr;
        fParsed = spRoot && name.m_str != NULL && wcscmp(name.m_str, L"browserlist") == 0;
    }
    if (!fParsed)
        return fLoadFailures ? E_LIST_NOT_A_LIST : S_OK;
    CComPtr<IXMLDOMNodeList> spNodes;
    hr = spDoc->selectNodes(CComBSTR(L"browserlist/browser"), &spNodes);
    if (FAILED(hr))
        return hr;
    long count = 0;
    if (spNodes && FAILED(hr = spNodes->get_length(&count)))
        return hr;
    *pParsed = true;
    // A list from elsewhere brings no more windows than the plugin takes; the plugin's own list
    // comes whole, whatever an earlier build let it hold. The windows past those taken are counted
    // all the same, so that a caller can tell how many were left out for want of room.
    const long toRead = maxWindows >= 0 && count > maxWindows ? maxWindows : count;
    windows.reserve((size_t)toRead);
    // From here on memory running out leaves the list unread: a shorter list would be written back
    // over the whole one.
    long inList = 0;
    for (long i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> spNode;
        if (FAILED(hr = spNodes->get_item(i, &spNode)))
            return hr;
        CComPtr<IXMLDOMElement> spElement;
        if (!spNode)
            continue;
        hr = spNode.QueryInterface(&spElement);
        if (hr == E_NOINTERFACE)
            continue;
        if (FAILED(hr))
            return hr;
        // An element with neither an address nor a page text of its own is no window; one that
        // shows its own page text is, whatever its address.
        if (FAILED(hr = CBrowserWnd::ElementHoldsWindow(spElement)))
            return hr;
        if (hr != S_OK)
            continue;
        ++inList;
        if ((long)windows.size() >= toRead)
            continue;
        CComPtr<IBrowserWnd> spWindow;
        if (FAILED(hr = NewBrowserWindow(&spWindow)))
            return hr;
        CComQIPtr<IBrowserListItem, &IID_IBrowserListItem> spItem(spWindow);
        if (!spItem)
            return E_NOINTERFACE;
        if (FAILED(hr = spItem->ReadXmlElement(spElement)))
            return hr;
        // A window without an identity gets a new one, and with it a history folder of its own.
        GUID id = GUID_NULL;
        if (SUCCEEDED(spWindow->get_BrowserID(&id)) && IsEqualGUID(id, GUID_NULL) && SUCCEEDED(::CoCreateGuid(&id)))
            spWindow->put_BrowserID(id);
        windows.push_back(spWindow);
    }
    *pInList = inList;
    return S_OK;
}

HRESULT CPivlet::LoadList(LPCWSTR pszPath, VARIANT_BOOL fClear, ListLoad* pLoad, bool fOwnList)
{
    *pLoad = ListNotRead;
    if (pszPath == NULL)
        return E_INVALIDARG;
    if (fClear == VARIANT_TRUE && m_spBrowsers)
        m_spBrowsers->clearWithClose();
    std::vector<CComPtr<IBrowserWnd>> windows;
    int state = kNoFile;
    bool fParsed = false;
    long inList = 0;
    // A list whose parser cannot be made, or that cannot be looked into, was not read. The
    // plugin's own list comes whole: an earlier build may have let it grow past the limit. Any
    // other list brings no more windows than there is room for.
    HRESULT hr = ReadListWindows(pszPath, windows, &state, &fParsed, false, fOwnList ? -1 : kMaxBrowserListWindows,
                                 &inList);
    if (FAILED(hr))
        return hr;
    ULONG count = 0;
    if (!fOwnList && ReadCount(&count)) {
        const size_t room = count < kBrowserWindowLimit ? (size_t)(kBrowserWindowLimit - count) : 0;
        if (windows.size() > room)
            windows.resize(room);
    }
    if (state == kNoFile)
        return S_OK;
    if (state == kTooLarge) {
        *pLoad = ListTooLarge;
        return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    }
    // Only bytes that were read and are no list make a damaged list.
    *pLoad = state == kRead && fParsed ? ListLoaded : ListDamaged;
    if (state != kRead)
        return S_OK;
    for (const auto& spWindow : windows) {
        // No memory to hold a window: the list was not read, and is not written back shorter.
        if (m_spBrowsers && FAILED(hr = m_spBrowsers->add(spWindow))) {
            *pLoad = ListNotRead;
            return hr;
        }
    }
    UpdateInternetConnect();
    return S_OK;
}

STDMETHODIMP CPivlet::LoadBrowserList(BSTR FilePath, VARIANT_BOOL fClear)
{
    ListLoad load = ListNotRead;
    return LoadList(FilePath, fClear, &load, false);
}

STDMETHODIMP CPivlet::ReadBrowserList(BSTR FilePath, IBrowserWndCollection** ppCollection)
{
    long inList = 0;
    return ReadChosenList(FilePath, ppCollection, &inList);
}

HRESULT CPivlet::ReadChosenList(LPCWSTR pszPath, IBrowserWndCollection** ppCollection, long* pInList)
{
    *pInList = 0;
    if (ppCollection != NULL)
        *ppCollection = NULL;
    if (pszPath == NULL || ppCollection == NULL)
        return E_INVALIDARG;
    std::vector<CComPtr<IBrowserWnd>> windows;
    int state = kNoFile;
    bool fParsed = false;
    // A list from elsewhere brings no more windows than the plugin takes.
    HRESULT hr = ReadListWindows(pszPath, windows, &state, &fParsed, true, kMaxBrowserListWindows, pInList);
    if (FAILED(hr))
        return hr;
    if (state == kNoFile)
        return S_OK;
    if (state == kForeign)
        return kNotEnciphered;
    CComObject<CBrowserWndCollection>* pCollection = NULL;
    if (FAILED(CComObject<CBrowserWndCollection>::CreateInstance(&pCollection)) || pCollection == NULL)
        return E_OUTOFMEMORY;
    CComPtr<IBrowserWndCollection> spCollection(pCollection);
    for (const auto& spWindow : windows) {
        if (FAILED(hr = spCollection->add(spWindow)))
            return hr;
    }
    *ppCollection = spCollection.Detach();
    return *pInList > (long)windows.size() ? S_LIST_PARTLY_READ : S_OK;
}

HRESULT CPivlet::CheckListWithAdded(const std::vector<CComPtr<IBrowserWnd>>& windows, size_t count)
{
    try {
        CString strPath;
        CStringA strKey;
        m_spShared->GetListFile(strPath, strKey);
        if (strPath.IsEmpty())
            return S_OK;
        std::vector<CComPtr<IBrowserWnd>> all = m_spShared->ListedWindows();
        all.insert(all.end(), windows.begin(), windows.begin() + (count < windows.size() ? count : windows.size()));
        return CheckBrowserListFits(all, NULL, strPath, strKey);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP CPivlet::SaveBrowserList(BSTR FilePath)
{
    if (FilePath == NULL)
        return E_INVALIDARG;
    return WriteBrowserList(FilePath, m_spBrowsers);
}

STDMETHODIMP CPivlet::WriteBrowserList(BSTR FilePath, IBrowserWndCollection* pCollection)
{
    if (FilePath == NULL || pCollection == NULL)
        return E_INVALIDARG;
    // Memory running out on the way writes nothing, and says so.
    try {
        return WriteListFile(FilePath, pCollection);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CPivlet::WriteListFile(LPCWSTR FilePath, IBrowserWndCollection* pCollection)
{
    WCHAR szFolder[MAX_PATH];
    if (lstrlenW(FilePath) >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    lstrcpynW(szFolder, FilePath, MAX_PATH);
    if (::PathRemoveFileSpecW(szFolder) && szFolder[0] != 0)
        CreateDirectoryRecursive(szFolder, NULL);
    if (szFolder[0] == 0)
        lstrcpyW(szFolder, L".");

    // Every window of this module in the collection, in its order.
    std::vector<CComPtr<IBrowserWnd>> windows;
    long count = 0;
    pCollection->get_length(&count);
    for (long i = 0; i < count; ++i) {
        CComVariant item;
        if (FAILED(pCollection->item(CComVariant(i), &item)) || item.vt != VT_DISPATCH || item.pdispVal == NULL)
            continue;
        CComQIPtr<IBrowserWnd> spWindow(item.pdispVal);
        if (spWindow)
            windows.push_back(spWindow);
    }
    CComPtr<IXMLDOMDocument> spDoc;
    HRESULT hr = BuildBrowserListDocument(windows, NULL, &spDoc);
    if (FAILED(hr))
        return hr;
    windows.clear();
    // The list replaces the old one only when complete: a failed write keeps the old list. A list
    // larger than a list may be when read is not written: it could not be read back.
    std::vector<BYTE> bytes;
    hr = BrowserListFileBytes(spDoc, FilePath, m_strListKey, bytes);
    spDoc.Release();
    if (FAILED(hr))
        return hr;
    return tolmarch::WriteKeptFile(FilePath, bytes.empty() ? NULL : bytes.data(), (DWORD)bytes.size());
}
