#include "HostChecker.h"

#include <CharWidth.h>
#include <algorithm>

namespace tolmarch {
namespace trellin {
namespace keyword {

int SplitKeywordList(LPCWSTR pszText, std::vector<CString>* pList, BOOL bWidth, BOOL bFold, BOOL bKana,
                     BOOL bSpaceIfNoComma, BOOL bUnique)
{
    if (!pszText || !pList)
        return -1;
    const wchar_t delimiter = (bSpaceIfNoComma && !wcschr(pszText, L',')) ? L' ' : L',';
    const BYTE options = (BYTE)((bFold ? CCW_FOLD : 0) | CCW_FULLWIDTH | (bKana ? CCW_TOKATAKANA : 0));
    int nAdded = 0;
    const wchar_t* p = pszText;
    while (*p)
    {
        const wchar_t* pEnd = wcschr(p, delimiter);
        if (!pEnd)
            pEnd = p + wcslen(p);
        if (pEnd > p)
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
            if (!bUnique || std::find(pList->begin(), pList->end(), strItem) == pList->end())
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
