#include "HostChecker.h"

#include <CharWidth.h>
#include <unordered_set>

namespace tolmarch {
namespace trellin {
namespace keyword {

namespace {

struct KeywordHash
{
    size_t operator()(const CString& str) const
    {
        // FNV-1a over the characters.
        size_t h = 2166136261u;
        const wchar_t* p = str.GetString();
        for (int i = 0, n = str.GetLength(); i < n; ++i)
            h = (h ^ (size_t)p[i]) * 16777619u;
        return h;
    }
};

} // namespace

int SplitKeywordList(LPCWSTR pszText, std::vector<CString>* pList, BOOL bWidth, BOOL bFold, BOOL bKana,
                     BOOL bSpaceIfNoComma, BOOL bUnique)
{
    if (!pszText || !pList)
        return -1;
    const wchar_t delimiter = (bSpaceIfNoComma && !wcschr(pszText, L',')) ? L' ' : L',';
    const BYTE options = (BYTE)((bFold ? CCW_FOLD : 0) | CCW_FULLWIDTH | (bKana ? CCW_TOKATAKANA : 0));
    // What the list holds already, looked up by hash: one pass over the text, whatever its length.
    std::unordered_set<CString, KeywordHash> seen;
    if (bUnique)
        seen.insert(pList->begin(), pList->end());
    int nAdded = 0;
    const wchar_t* p = pszText;
    while (*p && pList->size() < (size_t)MaxKeywordItems)
    {
        const wchar_t* pEnd = wcschr(p, delimiter);
        if (!pEnd)
            pEnd = p + wcslen(p);
        if (pEnd > p && pEnd - p <= MaxKeywordLength)
        {
            CString strItem(p, (int)(pEnd - p));
            if (bWidth)
            {
                const int cch = strItem.GetLength() * 2;
                CString strOut;
                wchar_t* pOut = strOut.GetBuffer(cch + 1);
                const HRESULT hr = ConvertCharWidth(strItem, pOut, cch, 0x1F, options);
                strOut.ReleaseBuffer(SUCCEEDED(hr) ? -1 : 0);
                if (SUCCEEDED(hr))
                    strItem = strOut;
            }
            else if (bFold)
            {
                strItem.MakeLower();
            }
            if (!bUnique || seen.insert(strItem).second)
            {
                pList->push_back(strItem);
                ++nAdded;
            }
        }
        p = *pEnd ? pEnd + 1 : pEnd;
    }
    return nAdded;
}

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
