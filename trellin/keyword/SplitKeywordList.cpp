/*
 * Cuts a text into keywords, converts their width, case and kana on request, and appends them to a
 * list up to a fixed size. Both public forms run the same loop and differ in the set of known
 * items: one builds it from the list for a single call, the other uses a set that the caller keeps
 * over several calls.
 */
#include "HostChecker.h"

#include "KeywordSet.h"

#include <CharWidth.h>

namespace tolmarch {
namespace trellin {
namespace keyword {

namespace {

int Split(LPCWSTR pszText, std::vector<CString>* pList, BOOL bWidth, BOOL bFold, BOOL bKana, BOOL bSpaceIfNoComma,
          CKeywordSet* pSeen)
{
    if (!pszText || !pList)
        return -1;
    // Chosen once for the whole text: with the blank allowed, "red car" gives two items, but "red
    // car,bus" gives "red car" and "bus".
    const wchar_t delimiter = (bSpaceIfNoComma && !wcschr(pszText, L',')) ? L' ' : L',';
    const BYTE options = (BYTE)((bFold ? CCW_FOLD : 0) | CCW_FULLWIDTH | (bKana ? CCW_TOKATAKANA : 0));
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
                // If the conversion fails, the item is kept unconverted.
                strOut.ReleaseBuffer(SUCCEEDED(hr) ? -1 : 0);
                if (SUCCEEDED(hr))
                    strItem = strOut;
            }
            else if (bFold)
            {
                strItem.MakeLower();
            }
            // Looked up after conversion, so with folding on "Car" and "car" count once.
            if (!pSeen || pSeen->Insert(strItem))
            {
                pList->push_back(strItem);
                ++nAdded;
            }
        }
        // At the end p stays on the terminator, so "a,b," adds no empty third item.
        p = *pEnd ? pEnd + 1 : pEnd;
    }
    return nAdded;
}

} // namespace

int SplitKeywordList(LPCWSTR pszText, std::vector<CString>* pList, BOOL bWidth, BOOL bFold, BOOL bKana,
                     BOOL bSpaceIfNoComma, BOOL bUnique)
{
    if (!pList)
        return -1;
    // What the list holds already, looked up by hash: one pass over the text, whatever its length.
    CKeywordSet seen(*pList);
    return Split(pszText, pList, bWidth, bFold, bKana, bSpaceIfNoComma, bUnique ? &seen : NULL);
}

int SplitKeywordList(LPCWSTR pszText, std::vector<CString>* pList, BOOL bWidth, BOOL bFold, BOOL bKana,
                     BOOL bSpaceIfNoComma, CKeywordSet& seen)
{
    return Split(pszText, pList, bWidth, bFold, bKana, bSpaceIfNoComma, &seen);
}

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
