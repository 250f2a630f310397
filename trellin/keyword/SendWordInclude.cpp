/*
 * Fetches a further keyword list by address and keeps a copy of it in the owner's page cache. Load
 * tries the cache first, downloads on a miss, parses the document into the list and then writes
 * that list back as a new cache file. LoadFromCache does the same without the network and goes on
 * into the includes of the list it read. The modification stamp from the include element ties the
 * two sides together: SaveCache stores it with the entry and ReadCache compares it. The owner's
 * cipher key, when there is one, applies to cache files and to downloads other than .xml
 * documents.
 */
#include "SendWordInclude.h"

#include <page/Cache.h>
#include <page/XmlHelpers.h>
#include <page/XmlSource.h>
#include <Blowfish.h>
#include <InetLoader.h>
#include <KeptFile.h>
#include <XmlDate.h>
#include <atlbase.h>
#include <shlwapi.h>
#include <time.h>
#include <wininet.h>
#include <new>
#include <vector>

namespace tolmarch {
namespace trellin {
namespace keyword {

namespace {

// Succeeds with the whole content or fails; the buffer may already be changed when it fails.
bool ReadWholeFile(LPCWSTR pszPath, std::string& bytes)
{
    // Sharing read, write and delete lets the file be opened while another handle to it is in use,
    // and does not block its removal.
    HANDLE hFile = ::CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    // The limit of 1 GiB keeps the size within the DWORD that ReadFile takes.
    bool bOk = ::GetFileSizeEx(hFile, &size) && size.QuadPart < 0x40000000;
    if (bOk)
    {
        bytes.resize((size_t)size.QuadPart);
        DWORD cbRead = 0;
        // An empty file counts as read without a call. A read that returns fewer bytes than the
        // size is a failure.
        bOk = bytes.empty() || (::ReadFile(hFile, &bytes[0], (DWORD)bytes.size(), &cbRead, NULL) &&
                                cbRead == bytes.size());
    }
    ::CloseHandle(hFile);
    return bOk;
}

// A new document with the declaration, ready for a root.
IXMLDOMDocumentPtr NewDocumentWithDeclaration()
{
    IXMLDOMDocument* pDoc = NULL;
    // CheckError throws _com_error on failure, so callers need a handler for it.
    _com_util::CheckError(CXmlSource::CreateDocument(&pDoc));
    // With false the smart pointer takes over the reference already held instead of adding one,
    // which would leak the document.
    IXMLDOMDocumentPtr doc(pDoc, false);
    IXMLDOMProcessingInstructionPtr pi = doc->createProcessingInstruction(L"xml", L"version=\"1.0\" encoding=\"utf-8\"");
    doc->appendChild(pi);
    return doc;
}

} // namespace

// Zero means that no modification time is known; ReadCache then accepts a cached copy of whatever
// stamp.
CSendWordInclude::CSendWordInclude() : m_tLastModify(0)
{
}

void CSendWordInclude::Copy(const CSendWordInclude& source)
{
    if (this == &source)
        return;
    m_strURL = source.m_strURL;
    m_tLastModify = source.m_tLastModify;
    m_list.Copy(source.m_list);
}

BOOL CSendWordInclude::SetURL(LPCWSTR pszURL)
{
    if (!pszURL)
        return FALSE;
    m_strURL = pszURL;
    return TRUE;
}

HRESULT CSendWordInclude::LoadFromXml(IXMLDOMElement* pElement)
{
    if (!pElement)
        return E_INVALIDARG;
    try
    {
        const CString strTag = xml::Name(pElement);
        if (strTag != L"include" && strTag != L"i")
            return E_INVALIDARG;
        // The old list belongs to the former address, and an emptied list makes IsLoaded false
        // until the new one is read.
        m_list.Clear();
        m_strURL = xml::Text(pElement);
        CString strStamp;
        // The short tag i carries its stamp as lm, the long one as lastmodify. Without the
        // attribute the stamp returns to 0, so none is left over from an earlier load.
        if (xml::GetAttribute(pElement, strTag == L"i" ? L"lm" : L"lastmodify", strStamp))
            m_tLastModify = ParseRFC822Date(strStamp, FALSE);
        else
            m_tLastModify = 0;
        return S_OK;
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
}

// S_OK means the list has items, S_FALSE that nothing usable was found or the list is empty. Items
// of an earlier load are dropped before the cache is tried.
HRESULT CSendWordInclude::Load(CTrellinOwner* pOwner, volatile BOOL* pbRunning)
{
    if (!pOwner)
        return E_INVALIDARG;
    m_list.Clear();
    try
    {
        const CString strAddress = pOwner->CombineURL(m_strURL);
        IXMLDOMDocument* pDoc = NULL;
        _com_util::CheckError(CXmlSource::CreateDocument(&pDoc));
        IXMLDOMDocumentPtr doc(pDoc, false);
        bool bDownloaded = false;
        if (ReadCache(pOwner, doc) != S_OK)
        {
            if (Download(strAddress, doc, pOwner, pbRunning) != S_OK)
                return S_FALSE;
            // Remembered so that a list which came from the cache is not written straight back to
            // it.
            bDownloaded = true;
        }
        IXMLDOMElementPtr root = doc->GetdocumentElement();
        if (!root)
            return S_FALSE;
        const HRESULT hr = m_list.LoadFromXml(root, pbRunning);
        if (hr == E_ABORT || hr == E_OUTOFMEMORY)
        {
            // Half a list is no list: the next search reads it again.
            m_list.Clear();
            return hr;
        }
        // Saving comes after parsing because SaveCache writes m_list, not the downloaded document.
        // Its result is ignored: a list that cannot be cached is still good for this search.
        if (hr == S_OK && bDownloaded)
            SaveCache(pOwner);
        return m_list.GetCount() > 0 ? S_OK : S_FALSE;
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
    catch (const std::bad_alloc&)
    {
        m_list.Clear();
        return E_OUTOFMEMORY;
    }
    catch (...)
    {
        return E_UNEXPECTED;
    }
}

// S_OK leaves the parsed document in pDoc. S_FALSE means there is no usable entry, and one found
// to be stale or unreadable has been removed by then, so the next download can take its place.
HRESULT CSendWordInclude::ReadCache(CTrellinOwner* pOwner, IXMLDOMDocument* pDoc)
{
    if (!pOwner || !pDoc)
        return E_INVALIDARG;
    CCache* pCache = pOwner->GetCache();
    if (!pCache)
        return S_FALSE;
    const CString strAddress = pOwner->CombineURL(m_strURL);
    CString strFile;
    __int64 tStored = 0, tExpires = 0;
    if (!pCache->Find(strAddress, FALSE, strFile, tStored, tExpires))
        return S_FALSE;
    // A known stamp must equal the stored one exactly; a newer stored copy is refused as well.
    // With a stamp of 1000 and an entry stored as 900 the entry goes; with a stamp of 0 it stays.
    if (m_tLastModify != 0 && m_tLastModify != tStored)
    {
        pCache->Remove(strAddress, TRUE);
        return S_FALSE;
    }
    DWORD cbKey = 0;
    const BYTE* pKey = pOwner->GetCipherKey(&cbKey);
    // The result is not needed, as the state of the document decides below. A file that does not
    // decipher to XML under the present key fails there and is removed.
    ReadCacheFile(strFile, pDoc, pKey, pKey ? cbKey : 0);
    if (!CXmlSource::IsParsed(pDoc))
    {
        pCache->Remove(strAddress, TRUE);
        return S_FALSE;
    }
    return S_OK;
}

std::string CSendWordInclude::Decipher(const BYTE* pData, DWORD cbData, const BYTE* pKey, DWORD cbKey)
{
    // Only whole blocks are deciphered; a partial tail is no part of any enciphered text.
    const DWORD cbWhole = cbData & ~7u;
    // Sized to the whole blocks of eight bytes: 21 bytes of data give 16, and fewer than 8 give an
    // empty text.
    std::string plain(cbWhole, '\0');
    if (cbWhole)
    {
        CBlowfish cipher;
        cipher.Initialize(pKey, cbKey);
        cipher.Decode(pData, reinterpret_cast<BYTE*>(&plain[0]), cbWhole);
    }
    // Drops the zeros that fill up the last block: "abc" followed by five zero bytes comes back as
    // three characters.
    while (!plain.empty() && plain.back() == '\0')
        plain.pop_back();
    return plain;
}

HRESULT CSendWordInclude::ReadCacheFile(LPCWSTR pszPath, IXMLDOMDocument* pDoc, const BYTE* pKey, DWORD cbKey)
{
    if (!pszPath || !pDoc)
        return E_INVALIDARG;
    // Without a key the file is plain XML and the parser reads it directly.
    if (cbKey == 0 || !pKey)
        return CXmlSource::LoadFile(pDoc, pszPath, CXmlSource::RefuseDoctype) == S_OK ? S_OK : S_FALSE;
    std::string bytes;
    // E_HANDLE marks a file that could not be read, S_FALSE below one that was read but is no
    // acceptable document.
    if (!ReadWholeFile(pszPath, bytes))
        return E_HANDLE;
    const std::string plain =
        Decipher(reinterpret_cast<const BYTE*>(bytes.data()), (DWORD)bytes.size(), pKey, cbKey);
    return CXmlSource::LoadBytes(pDoc, plain, CXmlSource::RefuseDoctype) == S_OK ? S_OK : S_FALSE;
}

HRESULT CSendWordInclude::Download(LPCWSTR pszAddress, IXMLDOMDocument* pDoc, CTrellinOwner* pOwner,
                                   volatile BOOL* pbRunning)
{
    if (!pszAddress || !*pszAddress || !pDoc || !pOwner)
        return E_INVALIDARG;
    // Only the path is asked for, to look at its extension. An address whose path does not fit the
    // buffer makes the call fail and is refused.
    wchar_t szPath[2048] = {};
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszUrlPath = szPath;
    parts.dwUrlPathLength = 2048;
    if (!::InternetCrackUrlW(pszAddress, 0, 0, &parts))
        return E_INVALIDARG;
    // The extension alone decides, in either case: .XML is loaded as plain text even when the
    // owner has a key.
    if (_wcsicmp(::PathFindExtensionW(szPath), L".xml") == 0)
    {
        // A plain keyword document, never enciphered.
        const HRESULT hr = CXmlSource::LoadAddress(pDoc, pszAddress, pbRunning, CXmlSource::RefuseDoctype);
        return hr == E_ABORT ? E_ABORT : (hr == S_OK ? S_OK : S_FALSE);
    }
    CInetLoader loader(0);
    // Loaded on the search worker: no dialog, and no list larger than a document can be.
    loader.SetFlags(loader.GetFlags() | INTERNET_FLAG_NO_UI);
    loader.SetMaxDataSize(CXmlSource::MaxDocumentBytes);
    const DWORD dwStatus = loader.LoadSync(pszAddress, pbRunning);
    // Looked at before the status, so that a stopped transfer is reported as an abort and not as a
    // failed answer. A null flag means the load cannot be stopped.
    if (pbRunning && !*pbRunning)
        return E_ABORT;
    if (dwStatus < 200 || dwStatus > 299)
        return S_FALSE;
    const BYTE* pData = loader.GetData();
    // Without data the length is forced to 0, so the steps below do not read through the null
    // pointer.
    const DWORD cbData = pData ? loader.GetDataSize() : 0;
    DWORD cbKey = 0;
    const BYTE* pKey = pOwner->GetCipherKey(&cbKey);
    const std::string bytes = (pKey && cbKey) ? Decipher(pData, cbData, pKey, cbKey)
                                              : std::string(reinterpret_cast<const char*>(pData), cbData);
    return CXmlSource::LoadBytes(pDoc, bytes, CXmlSource::RefuseDoctype) == S_OK ? S_OK : S_FALSE;
}

// Writes the list as it stands in memory into a new file and enters that file in the index as the
// last step, so an entry appears only after its file was written.
HRESULT CSendWordInclude::SaveCache(CTrellinOwner* pOwner)
{
    if (!pOwner)
        return E_INVALIDARG;
    CCache* pCache = pOwner->GetCache();
    const CString strFolder = pOwner->GetCacheFolder();
    if (!pCache || strFolder.IsEmpty())
        return E_FAIL;
    // The 32 extra characters leave room for the prefix, the unique part, the extension and the
    // terminator.
    std::vector<wchar_t> path(strFolder.GetLength() + 32);
    if (!CCache::CreateUniqueFile(strFolder, L"Trl", L".dat", 0, &path[0], (UINT)path.size()))
        return HRESULT_FROM_WIN32(::GetLastError());
    const CString strFile(&path[0]);
    HRESULT hr;
    try
    {
        IXMLDOMDocumentPtr doc = NewDocumentWithDeclaration();
        IXMLDOMElementPtr root = doc->createElement(L"keyword");
        root->setAttribute(_bstr_t(L"optimization"), _variant_t(L"yes"));
        hr = m_list.SaveToXml(root, TRUE);
        if (SUCCEEDED(hr))
        {
            doc->appendChild(root);
            DWORD cbKey = 0;
            const BYTE* pKey = pOwner->GetCipherKey(&cbKey);
            // FALSE, since the document was built here with its declaration and needs no copy.
            hr = WriteCacheFile(strFile, doc, FALSE, pKey, pKey ? cbKey : 0);
        }
    }
    catch (const _com_error& e)
    {
        hr = e.Error();
    }
    if (FAILED(hr))
    {
        // No entry may point at a file that holds nothing.
        ::DeleteFileW(strFile);
        return hr;
    }
    // The include's own stamp is stored so that ReadCache finds it equal next time; the clock
    // stands in when there is none. The lifetime is added to that same value: 1000000000 expires
    // at 1031536000.
    const __int64 tStored = m_tLastModify != 0 ? m_tLastModify : (__int64)_time64(NULL);
    pCache->UpdateIndex(pOwner->CombineURL(m_strURL), strFile, tStored, tStored + CacheLifetime);
    return S_OK;
}

HRESULT CSendWordInclude::WriteCacheFile(LPCWSTR pszPath, IXMLDOMDocument* pDoc, BOOL bCopyToNewDocument,
                                         const BYTE* pKey, DWORD cbKey)
{
    if (!pszPath || !pDoc)
        return E_INVALIDARG;
    try
    {
        IXMLDOMDocumentPtr doc(pDoc);
        if (bCopyToNewDocument)
        {
            // Gives a document that may lack a declaration one, by moving a deep clone of its root
            // under a fresh document. Cloning leaves the caller's document untouched.
            IXMLDOMDocumentPtr copy = NewDocumentWithDeclaration();
            IXMLDOMElementPtr root = doc->GetdocumentElement();
            if (root)
                copy->appendChild(root->cloneNode(VARIANT_TRUE));
            doc = copy;
        }
        if (cbKey == 0 || !pKey)
            return SaveKeptDocument(doc, pszPath);
        // Enciphered in memory and written once: the plain text never reaches the disk.
        // The library's save refuses a document that did not come out whole, which a save()
        // answering success over a failed write would otherwise hand on.
        std::vector<BYTE> bytes;
        HRESULT hr = SaveDocumentToBytes(doc, bytes);
        // A success code other than S_OK becomes E_FAIL, because SaveCache tests with FAILED and
        // would otherwise index the file.
        if (hr != S_OK)
            return FAILED(hr) ? hr : E_FAIL;
        // The enciphered text can be longer than the plain one, so the cipher class is asked for
        // the size.
        std::string cipher(CBlowfish::GetOutputLength((DWORD)bytes.size()), '\0');
        CBlowfish blowfish;
        blowfish.Initialize(pKey, cbKey);
        if (!cipher.empty())
            blowfish.Encode(bytes.data(), reinterpret_cast<BYTE*>(&cipher[0]), (DWORD)bytes.size());
        return WriteKeptFile(pszPath, cipher.data(), (DWORD)cipher.size());
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
}

HRESULT CSendWordInclude::LoadFromCache(CTrellinOwner* pOwner)
{
    CSendWordList::Visited visited;
    // The own address counts as walked from the start, so a list that names itself is not expanded
    // again. A null owner is left to the overload to refuse.
    if (pOwner)
        visited.insert(pOwner->CombineURL(m_strURL));
    return LoadFromCache(pOwner, visited, 1);
}

// Reads this list from the cache and hands the walk on to its includes, with the shared set of
// addresses and the depth the caller gave. S_FALSE means the cache is disabled or yielded no
// items.
HRESULT CSendWordInclude::LoadFromCache(CTrellinOwner* pOwner, CSendWordList::Visited& visited, int nDepth)
{
    if (!pOwner)
        return E_INVALIDARG;
    if (!pOwner->IsCacheEnabled())
        return S_FALSE;
    m_list.Clear();
    try
    {
        IXMLDOMDocument* pDoc = NULL;
        _com_util::CheckError(CXmlSource::CreateDocument(&pDoc));
        IXMLDOMDocumentPtr doc(pDoc, false);
        if (ReadCache(pOwner, doc) == S_OK)
        {
            IXMLDOMElementPtr root = doc->GetdocumentElement();
            if (root && m_list.LoadFromXml(root) == E_OUTOFMEMORY)
            {
                // Half a list is no list: the search reads it again.
                m_list.Clear();
                return E_OUTOFMEMORY;
            }
        }
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
    catch (const std::bad_alloc&)
    {
        m_list.Clear();
        return E_OUTOFMEMORY;
    }
    // A cache miss and a list without items both end here, as neither has includes to follow.
    if (m_list.GetCount() == 0)
        return S_FALSE;
    return m_list.LoadCachedIncludes(pOwner, visited, nDepth);
}

// Returns how many entries were removed, here and by the includes of the loaded list. An entry
// that ReadCache drops on the way is not counted.
int CSendWordInclude::ClearCache(CTrellinOwner* pOwner, int nMode)
{
    if (!pOwner)
        return 0;
    int nCount = 0;
    try
    {
        if (m_list.GetCount() == 0)
        {
            // Drops an entry that is stale or unreadable on the way.
            IXMLDOMDocument* pDoc = NULL;
            if (SUCCEEDED(CXmlSource::CreateDocument(&pDoc)))
            {
                IXMLDOMDocumentPtr doc(pDoc, false);
                ReadCache(pOwner, doc);
            }
        }
    }
    catch (const _com_error&)
    {
    }
    CCache* pCache = pOwner->GetCache();
    // Mode 1 removes the entry regardless. In other modes an entry with a known stamp is kept,
    // because ReadCache can still tell from the stamp whether it is current.
    if ((nMode == 1 || m_tLastModify == 0) && pCache && pCache->Remove(pOwner->CombineURL(m_strURL), TRUE))
        ++nCount;
    // Has to run before the list is cleared, since the includes to visit are items of that list.
    nCount += m_list.ClearIncludeCaches(pOwner, nMode);
    m_list.Clear();
    return nCount;
}

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
