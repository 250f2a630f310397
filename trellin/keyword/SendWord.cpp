/*
 * Reads one keyword rule from its XML element and decides whether it fits the page. LoadFromXml
 * takes the variable, the search mode and then either a word list or a host list; Match later runs
 * the candidates or the page's host against what was loaded. The mode selects which of the two
 * lists counts, so mode and list have to be set together. Word matching leans on both sides having
 * been normalised beforehand, since Fits itself folds little or nothing.
 */
#include "SendWord.h"

#include <page/XmlHelpers.h>

namespace tolmarch {
namespace trellin {
namespace keyword {

namespace {

// Compares the first cch characters, A to Z in either case alike.
bool EqualAsciiNoCase(const wchar_t* a, const wchar_t* b, int cch)
{
    // No terminator is looked for, so both strings must hold at least cch characters; Fits checks
    // the lengths before it calls.
    for (int i = 0; i < cch; ++i)
    {
        wchar_t ca = a[i], cb = b[i];
        // Subtracting 32 turns a (97) into A (65). Characters outside a to z, accented and
        // full-width letters included, must be equal as they stand.
        if (ca >= L'a' && ca <= L'z')
            ca = (wchar_t)(ca - 32);
        if (cb >= L'a' && cb <= L'z')
            cb = (wchar_t)(cb - 32);
        if (ca != cb)
            return false;
    }
    return true;
}

struct SearchName
{
    const wchar_t* longName;
    const wchar_t* shortName;
    int mode;
};

// CompareNone has no row, so no search attribute can select it.
const SearchName kSearchNames[] = {
    {L"include", L"i", CSendWord::CompareInclude}, {L"prefix", L"p", CSendWord::ComparePrefix},
    {L"suffix", L"s", CSendWord::CompareSuffix},   {L"compare", L"c", CSendWord::CompareExact},
    {L"host", L"h", CSendWord::CompareHost},
};

} // namespace

CSendWord::CSendWord() : m_nCompare(CompareInclude)
{
}

// Copy constructor and assignment both come here, so a new member has to be added here or copies
// lose it.
void CSendWord::Copy(const CSendWord& source)
{
    if (this == &source)
        return;
    m_strVar = source.m_strVar;
    m_nCompare = source.m_nCompare;
    m_words = source.m_words;
    m_hosts = source.m_hosts;
}

BOOL CSendWord::SetVar(LPCWSTR pszVar)
{
    if (!pszVar)
        return FALSE;
    m_strVar = pszVar;
    return TRUE;
}

BOOL CSendWord::SetWords(LPCWSTR pszText)
{
    if (!pszText)
        return FALSE;
    // SplitKeywordList appends, so the former words have to go first.
    m_words.clear();
    SplitKeywordList(pszText, &m_words, TRUE, TRUE, TRUE, FALSE, TRUE);
    return TRUE;
}

HRESULT CSendWord::LoadFromXml(IXMLDOMElement* pElement, BOOL bOptimized)
{
    if (!pElement)
        return E_INVALIDARG;
    try
    {
        const CString strTag = xml::Name(pElement);
        bool bCompact;
        if (strTag == L"word")
            bCompact = false;
        else if (strTag == L"w")
            bCompact = true;
        else
            return E_INVALIDARG;
        CString strVar;
        if (!xml::GetAttribute(pElement, bCompact ? L"v" : L"var", strVar))
            return E_INVALIDARG;
        m_strVar = strVar;
        CString strSearch;
        int nMode = CompareInclude;
        if (xml::GetAttribute(pElement, bCompact ? L"s" : L"search", strSearch))
        {
            // A missing attribute means include, but one that is present must be known: -1
            // survives the loop when no row fits. The names follow the tag, so "p" is accepted on
            // w and refused on word.
            nMode = -1;
            for (const SearchName& name : kSearchNames)
                if (strSearch == (bCompact ? name.shortName : name.longName))
                    nMode = name.mode;
            if (nMode < 0)
                return E_INVALIDARG;
        }
        m_nCompare = nMode;
        const CString strText = xml::Text(pElement);
        if (nMode == CompareHost)
        {
            m_hosts.clear();
            Words hosts;
            // Hosts are split without normalising, and SetHost gets FALSE so that loading a rule
            // starts no name lookup.
            SplitKeywordList(strText, &hosts, FALSE, FALSE, FALSE, FALSE, TRUE);
            for (const CString& strHost : hosts)
            {
                CHostChecker checker;
                checker.SetHost(strHost, FALSE, -1);
                m_hosts.push_back(checker);
            }
            return S_OK;
        }
        m_words.clear();
        // Optimized text is taken as normalised and free of duplicates already, which saves that
        // work for each item.
        if (bOptimized)
            SplitKeywordList(strText, &m_words, FALSE, FALSE, FALSE, FALSE, FALSE);
        else
            SplitKeywordList(strText, &m_words, TRUE, TRUE, TRUE, FALSE, TRUE);
        // S_FALSE tells the caller that the rule is well formed but has no words to match.
        return m_words.empty() ? S_FALSE : S_OK;
    }
    catch (const _com_error& e)
    {
        return e.Error();
    }
}

BOOL CSendWord::Fits(const CString& c, const CString& w) const
{
    const int nc = c.GetLength(), nw = w.GetLength();
    switch (m_nCompare)
    {
    case CompareInclude:
        // Unlike the other modes this search is case-sensitive, so it depends on word and
        // candidate having been folded alike.
        return c.Find(w) >= 0;
    case ComparePrefix:
        return nc >= nw && EqualAsciiNoCase(c, w, nw);
    case CompareSuffix:
        // The length test keeps the start inside the candidate: with "keywords" (8) and "words"
        // (5) the comparison starts at index 3.
        return nc >= nw && EqualAsciiNoCase(c.GetString() + (nc - nw), w, nw);
    case CompareExact:
        return nc == nw && EqualAsciiNoCase(c, w, nw);
    default:
        return FALSE;
    }
}

// FALSE also comes back when the flag stops the match, so a caller that must tell the two apart
// has to look at the flag.
BOOL CSendWord::Match(volatile BOOL* pbRunning, const Words& candidates, const CHostChecker* pPage) const
{
    if (!pbRunning)
        return FALSE;
    if (m_nCompare >= CompareInclude && m_nCompare <= CompareExact)
    {
        for (const CString& c : candidates)
        {
            if (*pbRunning != 1)
                return FALSE;
            for (const CString& w : m_words)
            {
                // Tested again for each word, so that a long word list does not delay a stop.
                if (*pbRunning != 1)
                    return FALSE;
                if (Fits(c, w))
                    return TRUE;
            }
        }
        return FALSE;
    }
    if (m_nCompare == CompareHost)
    {
        if (!pPage)
            return FALSE;
        for (const CHostChecker& host : m_hosts)
        {
            if (*pbRunning != 1)
                return FALSE;
            if (host.IsSameHost(*pPage))
                return TRUE;
        }
    }
    // Reached when no host fits, and for CompareNone or a value outside the enum, which SetCompare
    // accepts unchecked.
    return FALSE;
}

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
