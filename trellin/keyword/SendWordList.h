#pragma once

#include "IncludeWalkCap.h"
#include "SendWord.h"

#include <page/TrellinOwner.h>

#include <set>

namespace tolmarch {
namespace trellin {
namespace keyword {

class CSendWordInclude;

// The ordered rules and includes of one keyword document, and the worker that searches them for
// the page being viewed and posts the outcome to the owner window.
class CSendWordList
{
public:
    typedef std::vector<ISendWord*> Items;
    // Include addresses already taken in one walk over the lists: a keyword document that
    // includes itself, or two that include each other, are walked once, never in a circle.
    typedef std::set<CString> Visited;
    // How many includes deep a walk goes at most.
    enum { MaxIncludeDepth = 16 };
    // Every include may cost a document load: one list holds so many at most, and one walk over
    // the lists expands so many in all (the shipped cap; CIncludeWalkCap holds the one in force).
    enum { MaxListIncludes = 64, MaxWalkIncludes = CIncludeWalkCap::ShippedIncludes };
    // The words (and hosts) of all rules of one list at most.
    enum { MaxListWords = 65536 };
    // A list refuses an item past these bounds where it is added, so that whatever it writes reads
    // back whole; a document from elsewhere that goes past them loses the items that do not fit.
    // Posted to the owner when a search ends: wParam 1 when a rule matched, else 0; lParam the
    // search's tag (GetSearchId), so that the owner can tell a late result of an earlier search.
    enum { WM_SENDWORD_RESULT = WM_USER + 3 };

    CSendWordList();
    CSendWordList(const CSendWordList& source);
    CSendWordList& operator=(const CSendWordList& source);
    virtual ~CSendWordList();

    void Copy(const CSendWordList& source);
    HRESULT LoadFromXml(IXMLDOMElement* pElement);
    // The same on a search worker: E_ABORT as soon as *pbRunning is cleared.
    HRESULT LoadFromXml(IXMLDOMElement* pElement, volatile BOOL* pbRunning);
    HRESULT SaveToXml(IXMLDOMElement* pElement, BOOL bCompact);
    BOOL LoadItem(IXMLDOMElement* pElement);
    BOOL LoadInclude(IXMLDOMElement* pElement);
    BOOL LoadWord(IXMLDOMElement* pElement);
    BOOL AddWord(const CSendWord* pWord);
    BOOL AddInclude(const CSendWordInclude* pInclude);
    BOOL RemoveWord(LPCWSTR pszVar);
    void Clear();
    int GetCount() const { return (int)m_items.size(); }
    const Items& GetItems() const { return m_items; }

    BOOL StartSearch(const CSendWord::Words& candidates, LPCWSTR pszHost, CTrellinOwner* pOwner);
    BOOL StartSearch(const CSendWord::Words& candidates, LPCWSTR pszHost, WORD wPort, LPCWSTR pszScheme,
                     CTrellinOwner* pOwner);
    BOOL Stop();
    CString GetResult() const { return m_strResult; }
    BOOL IsSearching() const { return m_hThread != NULL && m_dwThreadId != 0; }
    // The tag of the last search started and not stopped since: never 0, unique in the process.
    // 0 when there is none, so that no result is taken for it.
    LONG GetSearchId() const { return m_nSearchId; }

    // An include that repeats an address already walked, or lies deeper than MaxIncludeDepth,
    // counts as loaded: it is never expanded.
    BOOL AreIncludesLoaded() const;
    BOOL AreIncludesLoaded(Visited& visited, int nDepth) const;
    HRESULT LoadCachedIncludes(CTrellinOwner* pOwner);
    HRESULT LoadCachedIncludes(CTrellinOwner* pOwner, Visited& visited, int nDepth);
    BOOL UnloadIncludes();
    int ClearIncludeCaches(CTrellinOwner* pOwner, int nMode);

    BOOL StartThread();
    BOOL StopThread();
    static BOOL Search(volatile BOOL* pbRunning, CTrellinOwner* pOwner, const Items& items,
                       const CSendWord::Words* pCandidates, const CHostChecker* pPage, CString* pResult);
    static BOOL Search(volatile BOOL* pbRunning, CTrellinOwner* pOwner, const Items& items,
                       const CSendWord::Words* pCandidates, const CHostChecker* pPage, CString* pResult,
                       Visited& visited, int nDepth);
    // Whether a walk at this depth may expand the include at the address, which it then marks as
    // walked.
    static bool EnterInclude(Visited& visited, int nDepth, const CString& strAddress);

private:
    static unsigned __stdcall ThreadProc(void* pParam);
    void DeleteItems();
    // Whether the item fits within the list's bounds beside those it holds.
    BOOL HasRoomFor(const ISendWord* pItem) const;
    void Append(ISendWord* pItem);

    Items m_items;
    // The includes, and the words and hosts of the rules, that the items hold.
    size_t m_nIncludes;
    size_t m_nWords;
    CSendWord::Words m_candidates;
    CHostChecker m_page;
    CTrellinOwner* m_pOwner;
    CString m_strResult;
    HANDLE m_hThread;
    volatile BOOL m_bRunning;
    volatile DWORD m_dwThreadId;
    volatile LONG m_nSearchId;
};

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
