/*
 * Holds an ordered list of rules and includes, reads and writes it as XML, and searches it on a
 * worker thread. The list owns its items and counts includes and words as they come and go, so
 * that additions can be refused at fixed bounds. A search copies its input into members, starts
 * the worker, walks the items depth first through the includes, and posts the outcome with a tag
 * to the owner window. The worker reads those members directly, so starting a search, reloading,
 * copying or clearing stops it first. The walks over includes share one test that bounds their
 * depth and number.
 */
#include "SendWordList.h"
#include "SendWordInclude.h"

#include <page/XmlHelpers.h>
#include <page/XmlSource.h>
#include <XmlDate.h>
#include <process.h>
#include <objbase.h>
#include <memory>
#include <new>

namespace tolmarch {
namespace trellin {
namespace keyword {

namespace {

// The tags of searches: every search of the process gets its own.
LONG NextSearchId()
{
    // Interlocked, because lists on different threads may take a tag at the same moment.
    static volatile LONG s_nLast = 0;
    LONG n = ::InterlockedIncrement(&s_nLast);
    // Zero stands for "no search", so it is stepped over when the counter wraps: after 2147483647
    // it goes on at -2147483648, climbs to -1, and the increment that gives 0 is followed at once
    // by one that gives 1.
    while (n == 0)
        n = ::InterlockedIncrement(&s_nLast);
    return n;
}

// What one rule counts against the list's words.
size_t WordCount(const CSendWord* pWord)
{
    // A rule of 3 words and 2 hosts takes 5 of the list's MaxListWords.
    return pWord->GetWords().size() + pWord->GetHosts().size();
}

} // namespace

CSendWordList::CSendWordList()
    : m_nIncludes(0), m_nWords(0), m_pOwner(NULL), m_hThread(NULL), m_bRunning(FALSE), m_dwThreadId(0), m_nSearchId(0)
{
}

CSendWordList::CSendWordList(const CSendWordList& source)
    : m_nIncludes(0), m_nWords(0), m_pOwner(NULL), m_hThread(NULL), m_bRunning(FALSE), m_dwThreadId(0), m_nSearchId(0)
{
    // Copy stops a worker and deletes items, so it needs the null handle and zero counts set
    // above.
    Copy(source);
}

CSendWordList& CSendWordList::operator=(const CSendWordList& source)
{
    Copy(source);
    return *this;
}

CSendWordList::~CSendWordList()
{
    // The worker holds a raw pointer to this object and walks its items, so it must have ended
    // before they are deleted.
    StopThread();
    DeleteItems();
}

// The list owns its items, and both counts must fall to zero with them. Callers stop the worker
// first.
void CSendWordList::DeleteItems()
{
    for (ISendWord* pItem : m_items)
        delete pItem;
    m_items.clear();
    m_nIncludes = 0;
    m_nWords = 0;
}

BOOL CSendWordList::HasRoomFor(const ISendWord* pItem) const
{
    // With 63 includes held the 64th is taken, and a 65th is refused.
    if (pItem->IsInclude())
        return m_nIncludes < (size_t)MaxListIncludes;
    // A rule also keeps no more words than its own reading takes.
    const CSendWord* pWord = static_cast<const CSendWord*>(pItem);
    // The subtraction is unsigned and relies on m_nWords never passing MaxListWords, which holds
    // because rules come in through this test or from a list that kept it. With 65000 words held
    // 536 are left: a rule of 536 fits, one of 537 is refused.
    return pWord->GetWords().size() <= (size_t)MaxKeywordItems &&
           pWord->GetHosts().size() <= (size_t)MaxKeywordItems && WordCount(pWord) <= (size_t)MaxListWords - m_nWords;
}

// Takes ownership without testing the bounds, which is the caller's part. The counts change only
// after push_back, so they stay right if the vector cannot grow.
void CSendWordList::Append(ISendWord* pItem)
{
    m_items.push_back(pItem);
    if (pItem->IsInclude())
        ++m_nIncludes;
    else
        m_nWords += WordCount(static_cast<const CSendWord*>(pItem));
}

void CSendWordList::Copy(const CSendWordList& source)
{
    // Copying a list onto itself would delete the very items it is about to read.
    if (this == &source)
        return;
    Stop();
    DeleteItems();
    // Only the owner and the items are taken over, not the source's candidates or its running
    // search.
    m_pOwner = source.m_pOwner;
    for (const ISendWord* pItem : source.m_items)
    {
        // Each item is cloned by its real type, so the two lists share no pointer. The order is
        // kept, because the first rule that matches decides a search.
        if (pItem->IsInclude())
            Append(new CSendWordInclude(*static_cast<const CSendWordInclude*>(pItem)));
        else
            Append(new CSendWord(*static_cast<const CSendWord*>(pItem)));
    }
}

HRESULT CSendWordList::LoadFromXml(IXMLDOMElement* pElement)
{
    return LoadFromXml(pElement, NULL);
}

HRESULT CSendWordList::LoadFromXml(IXMLDOMElement* pElement, volatile BOOL* pbRunning)
{
    if (!pElement)
        return E_INVALIDARG;
    // The old items go before reading starts, so a failure or a stop leaves what was read up to
    // then, not the former list. A null pbRunning means that nothing can stop the reading.
    Stop();
    DeleteItems();
    try
    {
        // Read once from the list's element and handed to the reader of each rule; SaveToXml
        // writes it as "yes".
        CString strOptimization;
        const BOOL bOptimized =
            xml::GetAttribute(pElement, L"optimization", strOptimization) && strOptimization == L"yes";
        // Children walked by sibling, so that the time stays in step with their number; a stopped
        // search reads no further. Items past the list's bounds are left out, and once it is full
        // the rest is not read.
        IXMLDOMElementPtr list(pElement);
        for (IXMLDOMNodePtr child = list->GetfirstChild(); child; child = child->GetnextSibling())
        {
            if (pbRunning && *pbRunning != 1)
                return E_ABORT;
            // The two bounds fill separately: with 64 includes held, further includes are passed
            // over while rules are still read.
            const BOOL bIncludesFull = m_nIncludes >= (size_t)MaxListIncludes;
            const BOOL bWordsFull = m_nWords >= (size_t)MaxListWords;
            if (bIncludesFull && bWordsFull)
                break;
            if (child->GetnodeType() != NODE_ELEMENT)
                continue;
            const CString strName = xml::Name(child);
            IXMLDOMElementPtr element(child);
            if ((strName == L"include" || strName == L"i") && !bIncludesFull)
            {
                std::unique_ptr<CSendWordInclude> pInclude(new CSendWordInclude);
                if (pInclude->LoadFromXml(element) == S_OK)
                {
                    // Append comes before release: if the vector cannot grow, the unique_ptr still
                    // owns the include and frees it.
                    Append(pInclude.get());
                    pInclude.release();
                }
            }
            else if ((strName == L"word" || strName == L"w") && !bWordsFull)
            {
                std::unique_ptr<CSendWord> pWord(new CSendWord);
                // A rule can be measured only once it is read. One that is too big is dropped, but
                // a smaller one further on may still fit.
                if (pWord->LoadFromXml(element, bOptimized) == S_OK && HasRoomFor(pWord.get()))
                {
                    Append(pWord.get());
                    pWord.release();
                }
            }
        }
        return S_OK;
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
    catch (const std::bad_alloc&)
    {
        // What was read stays, as with a COM error; the reader is told that memory ran out.
        return E_OUTOFMEMORY;
    }
}

HRESULT CSendWordList::SaveToXml(IXMLDOMElement* pElement, BOOL bCompact)
{
    if (!pElement)
        return E_INVALIDARG;
    try
    {
        IXMLDOMElementPtr element(pElement);
        element->setAttribute(_bstr_t(L"optimization"), _variant_t(L"yes"));
        IXMLDOMDocumentPtr doc = element->GetownerDocument();
        for (const ISendWord* pItem : m_items)
        {
            if (pItem->IsInclude())
            {
                const CSendWordInclude* pInclude = static_cast<const CSendWordInclude*>(pItem);
                IXMLDOMElementPtr child = doc->createElement(bCompact ? L"i" : L"include");
                wchar_t stamp[32] = {};
                FormatW3CDTF(pInclude->GetLastModify(), stamp, 32, kLocalZone, FALSE);
                child->setAttribute(bCompact ? L"lm" : L"lastmodify", _variant_t(stamp));
                child->Puttext(_bstr_t(pInclude->GetURL()));
                element->appendChild(child);
                continue;
            }
            const CSendWord* pWord = static_cast<const CSendWord*>(pItem);
            IXMLDOMElementPtr child = doc->createElement(bCompact ? L"w" : L"word");
            child->setAttribute(bCompact ? L"v" : L"var", _variant_t(pWord->GetVar()));
            // A compare value outside the switch leaves this null, and the search attribute is
            // then left out. In the compact form "s" is both the attribute's name and its value
            // for suffix.
            const wchar_t* pszSearch = NULL;
            switch (pWord->GetCompare())
            {
            case CSendWord::CompareInclude: pszSearch = bCompact ? L"i" : L"include"; break;
            case CSendWord::ComparePrefix: pszSearch = bCompact ? L"p" : L"prefix"; break;
            case CSendWord::CompareSuffix: pszSearch = bCompact ? L"s" : L"suffix"; break;
            case CSendWord::CompareExact: pszSearch = bCompact ? L"c" : L"compare"; break;
            case CSendWord::CompareHost: pszSearch = bCompact ? L"h" : L"host"; break;
            }
            if (pszSearch)
                child->setAttribute(bCompact ? L"s" : L"search", _variant_t(pszSearch));
            CString strText;
            // A host rule writes its hosts, the others their words, each with a comma behind it: a
            // and b become "a,b,".
            if (pWord->GetCompare() == CSendWord::CompareHost)
            {
                for (const CHostChecker& host : pWord->GetHosts())
                    strText += host.GetHost() + L",";
            }
            else
            {
                for (const CString& strWord : pWord->GetWords())
                    strText += strWord + L",";
            }
            // A rule without words would read back as nothing.
            if (strText.IsEmpty())
                continue;
            child->Puttext(_bstr_t(strText));
            element->appendChild(child);
        }
        return S_OK;
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
}

BOOL CSendWordList::LoadItem(IXMLDOMElement* pElement)
{
    // The rule reader gets the element only if the include reader refuses it or the list has no
    // place for another include.
    return LoadInclude(pElement) || LoadWord(pElement);
}

BOOL CSendWordList::LoadInclude(IXMLDOMElement* pElement)
{
    if (!pElement)
        return FALSE;
    // The new include belongs to this method until Append takes it, so a failed read or a full
    // list deletes it here.
    CSendWordInclude* pInclude = new CSendWordInclude;
    if (pInclude->LoadFromXml(pElement) != S_OK || !HasRoomFor(pInclude))
    {
        delete pInclude;
        return FALSE;
    }
    Append(pInclude);
    return TRUE;
}

BOOL CSendWordList::LoadWord(IXMLDOMElement* pElement)
{
    if (!pElement)
        return FALSE;
    CSendWord* pWord = new CSendWord;
    // FALSE, because a single element comes without the list element that carries the optimization
    // attribute.
    if (pWord->LoadFromXml(pElement, FALSE) != S_OK || !HasRoomFor(pWord))
    {
        delete pWord;
        return FALSE;
    }
    Append(pWord);
    return TRUE;
}

BOOL CSendWordList::AddWord(const CSendWord* pWord)
{
    // Room is tested before the copy is made. The list keeps that copy, so the caller's rule may
    // go away at once.
    if (!pWord || !HasRoomFor(pWord))
        return FALSE;
    Append(new CSendWord(*pWord));
    return TRUE;
}

BOOL CSendWordList::AddInclude(const CSendWordInclude* pInclude)
{
    if (!pInclude || !HasRoomFor(pInclude))
        return FALSE;
    Append(new CSendWordInclude(*pInclude));
    return TRUE;
}

BOOL CSendWordList::RemoveWord(LPCWSTR pszVar)
{
    if (!pszVar)
        return FALSE;
    BOOL bRemoved = FALSE;
    // From the end to the front, since erase moves later items down and a forward walk would step
    // over the one behind a removed rule. All rules with this var go, not just the first.
    for (int i = (int)m_items.size() - 1; i >= 0; --i)
    {
        ISendWord* pItem = m_items[i];
        if (!pItem->IsInclude() && static_cast<CSendWord*>(pItem)->GetVar() == pszVar)
        {
            // Counted off while the rule still exists to be measured.
            m_nWords -= WordCount(static_cast<CSendWord*>(pItem));
            delete pItem;
            m_items.erase(m_items.begin() + i);
            bRemoved = TRUE;
        }
    }
    return bRemoved;
}

void CSendWordList::Clear()
{
    Stop();
    DeleteItems();
}

BOOL CSendWordList::StartSearch(const CSendWord::Words& candidates, LPCWSTR pszHost, CTrellinOwner* pOwner)
{
    return StartSearch(candidates, pszHost, 0, NULL, pOwner);
}

BOOL CSendWordList::StartSearch(const CSendWord::Words& candidates, LPCWSTR pszHost, WORD wPort,
                                LPCWSTR pszScheme, CTrellinOwner* pOwner)
{
    // The worker reads m_candidates and m_page in place, so an earlier one must have ended before
    // they are overwritten.
    Stop();
    m_candidates = candidates;
    m_page.SetHost(pszHost, FALSE, -1);
    m_page.SetPort(wPort);
    m_page.SetScheme(pszScheme ? pszScheme : L"");
    m_pOwner = pOwner;
    return StartThread();
}

BOOL CSendWordList::Stop()
{
    // TRUE also when there was no worker. The candidates are dropped only once it is certain that
    // no thread reads them.
    const BOOL bStopped = StopThread();
    if (bStopped)
        m_candidates.clear();
    // A result the stopped search may have posted is stale now.
    m_nSearchId = 0;
    return bStopped;
}

BOOL CSendWordList::StartThread()
{
    if (m_hThread && !StopThread())
        return FALSE;
    // The flag and the tag are set before the thread exists, because the worker reads both.
    m_bRunning = 1;
    m_nSearchId = NextSearchId();
    unsigned id = 0;
    // Created suspended so that m_dwThreadId is stored first. A quick worker could otherwise end
    // and write 0 before the id is stored, and IsSearching would go on saying TRUE.
    m_hThread = (HANDLE)_beginthreadex(NULL, 0, &CSendWordList::ThreadProc, this, CREATE_SUSPENDED, &id);
    if (!m_hThread)
    {
        m_bRunning = 0;
        return FALSE;
    }
    m_dwThreadId = id;
    ::ResumeThread(m_hThread);
    return TRUE;
}

BOOL CSendWordList::StopThread()
{
    if (m_hThread)
    {
        // The worker ends by itself at its next look at the flag. It must not call this on its own
        // list, since it would wait for itself.
        m_bRunning = 0;
        // Also a worker that has told its end may still be on its last steps: it is waited for.
        ::WaitForSingleObject(m_hThread, INFINITE);
        // The handle stays open when the thread ends and is closed here. Until then m_hThread is
        // set even after a finished search, which is why IsSearching also looks at the thread id.
        if (::CloseHandle(m_hThread))
        {
            m_hThread = NULL;
            m_dwThreadId = 0;
        }
    }
    return m_hThread == NULL;
}

unsigned __stdcall CSendWordList::ThreadProc(void* pParam)
{
    CSendWordList* pList = static_cast<CSendWordList*>(pParam);
    // Without an owner there is no window to tell, so the worker ends without searching or
    // posting.
    if (!pList || !pList->m_pOwner)
    {
        if (pList)
            pList->m_dwThreadId = 0;
        return 0;
    }
    ::CoInitialize(NULL);
    if (!pList->m_page.GetHost().IsEmpty())
    {
        // The host is set a second time, with other arguments, now on the worker and with the stop
        // flag lent to the page for just this call.
        pList->m_page.SetStopFlag(&pList->m_bRunning);
        const CString strHost = pList->m_page.GetHost();
        pList->m_page.SetHost(strHost, TRUE, 1);
        pList->m_page.SetStopFlag(NULL);
    }
    // Emptied first, so that a search without a match does not leave the result of an earlier one.
    pList->m_strResult.Empty();
    BOOL bFound = FALSE;
    try
    {
        bFound = Search(&pList->m_bRunning, pList->m_pOwner, pList->m_items, &pList->m_candidates, &pList->m_page,
                        &pList->m_strResult);
    }
    catch (const std::bad_alloc&)
    {
        // Memory ran out on the way: a search that found nothing, still told to the owner.
        bFound = FALSE;
    }
    // The outcome is posted, not sent: the window's thread may be waiting in StopThread for this
    // worker, and a sent message would leave each waiting for the other.
    const HWND hOwner = pList->m_pOwner->GetOwnerWindow();
    const LONG nSearchId = pList->m_nSearchId;
    // A search that has ended is no longer running: a later change of the owner's settings must
    // not take it for one to start again.
    pList->m_dwThreadId = 0;
    ::PostMessageW(hOwner, WM_SENDWORD_RESULT, bFound ? 1 : 0, (LPARAM)nSearchId);
    ::CoUninitialize();
    return 0;
}

bool CSendWordList::EnterInclude(Visited& visited, int nDepth, const CString& strAddress)
{
    // Depth counts from 0, so includes at depths 0 to 15 may be expanded and those at 16 may not.
    // Addresses stay in the set on the way back up, so its size is the number of includes entered
    // in the whole walk, not in the present branch.
    if (nDepth >= MaxIncludeDepth || visited.size() >= CIncludeWalkCap::Includes())
        return false;
    return visited.insert(strAddress).second;
}

BOOL CSendWordList::Search(volatile BOOL* pbRunning, CTrellinOwner* pOwner, const Items& items,
                           const CSendWord::Words* pCandidates, const CHostChecker* pPage, CString* pResult)
{
    Visited visited;
    return Search(pbRunning, pOwner, items, pCandidates, pPage, pResult, visited, 0);
}

BOOL CSendWordList::Search(volatile BOOL* pbRunning, CTrellinOwner* pOwner, const Items& items,
                           const CSendWord::Words* pCandidates, const CHostChecker* pPage, CString* pResult,
                           Visited& visited, int nDepth)
{
    if (!pbRunning || !pCandidates || !pResult)
        return FALSE;
    for (ISendWord* pItem : items)
    {
        // A stop deep inside an include returns FALSE there, and each level above then ends at its
        // own next look at the flag.
        if (*pbRunning != 1)
            return FALSE;
        if (!pItem->IsInclude())
        {
            CSendWord* pWord = static_cast<CSendWord*>(pItem);
            // The first match ends the whole walk. An include is searched at its place, before the
            // rules behind it, so the order of items decides between several matches.
            if (pWord->Match(pbRunning, *pCandidates, pPage))
            {
                *pResult = pWord->GetVar();
                return TRUE;
            }
            continue;
        }
        CSendWordInclude* pInclude = static_cast<CSendWordInclude*>(pItem);
        // A document met before has been searched already (or is being searched further up).
        const CString strAddress = pOwner ? pOwner->CombineURL(pInclude->GetURL()) : pInclude->GetURL();
        // Below the first level the address comes from a downloaded document: web addresses only.
        if (nDepth > 0 && !CXmlSource::IsWebAddress(strAddress))
            continue;
        if (!EnterInclude(visited, nDepth, strAddress))
            continue;
        // Loading waits until the walk gets here, so a match further up costs no load. The outcome
        // is not looked at: the list is searched with what it holds.
        if (!pInclude->IsLoaded())
            pInclude->Load(pOwner, pbRunning);
        if (Search(pbRunning, pOwner, pInclude->GetList().GetItems(), pCandidates, pPage, pResult, visited,
                   nDepth + 1))
            return TRUE;
    }
    return FALSE;
}

BOOL CSendWordList::AreIncludesLoaded() const
{
    Visited visited;
    return AreIncludesLoaded(visited, 0);
}

BOOL CSendWordList::AreIncludesLoaded(Visited& visited, int nDepth) const
{
    for (const ISendWord* pItem : m_items)
    {
        if (!pItem->IsInclude())
            continue;
        const CSendWordInclude* pInclude = static_cast<const CSendWordInclude*>(pItem);
        // A downloaded list's include that is no web address is never loaded: nothing to wait for.
        if (nDepth > 0 && !CXmlSource::IsWebAddress(pInclude->GetURL()))
            continue;
        // Waiting for an include that the walk does not expand could keep the answer at FALSE for
        // good.
        if (!EnterInclude(visited, nDepth, pInclude->GetURL()))
            continue;
        // One missing include at any depth settles the answer.
        if (!pInclude->IsLoaded() || !pInclude->GetList().AreIncludesLoaded(visited, nDepth + 1))
            return FALSE;
    }
    return TRUE;
}

HRESULT CSendWordList::LoadCachedIncludes(CTrellinOwner* pOwner)
{
    try
    {
        Visited visited;
        return LoadCachedIncludes(pOwner, visited, 0);
    }
    catch (const std::bad_alloc&)
    {
        // The window's thread goes on; the includes that did not load are loaded by the search.
        return E_OUTOFMEMORY;
    }
}

HRESULT CSendWordList::LoadCachedIncludes(CTrellinOwner* pOwner, Visited& visited, int nDepth)
{
    if (!pOwner)
        return E_INVALIDARG;
    // S_FALSE says that nothing was tried; S_OK says that the walk was made, not that each include
    // was found in the cache.
    if (!pOwner->IsCacheEnabled())
        return S_FALSE;
    // The worker reads the includes' lists; it ends before they change.
    Stop();
    for (ISendWord* pItem : m_items)
    {
        if (!pItem->IsInclude())
            continue;
        CSendWordInclude* pInclude = static_cast<CSendWordInclude*>(pItem);
        // As in the search: below the first level the list came from a server, and a cached copy
        // of what it names is taken only for a web address.
        const CString strAddress = pOwner->CombineURL(pInclude->GetURL());
        if (nDepth > 0 && !CXmlSource::IsWebAddress(strAddress))
            continue;
        // The include gets the same set and the next depth, so that what lies below it belongs to
        // this one walk.
        if (EnterInclude(visited, nDepth, strAddress))
            pInclude->LoadFromCache(pOwner, visited, nDepth + 1);
    }
    return S_OK;
}

BOOL CSendWordList::UnloadIncludes()
{
    Stop();
    // The include items stay, and m_nIncludes with them; just their own lists are emptied.
    for (ISendWord* pItem : m_items)
        if (pItem->IsInclude())
            static_cast<CSendWordInclude*>(pItem)->GetList().Clear();
    return TRUE;
}

int CSendWordList::ClearIncludeCaches(CTrellinOwner* pOwner, int nMode)
{
    // The worker may be loading an include right now, so it ends before the caches are touched.
    Stop();
    int nCount = 0;
    for (ISendWord* pItem : m_items)
        if (pItem->IsInclude())
            nCount += static_cast<CSendWordInclude*>(pItem)->ClearCache(pOwner, nMode);
    return nCount;
}

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
