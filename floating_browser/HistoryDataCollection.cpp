/*
 * Orders the list by pairing each entry with its date, sorting the pairs and writing the entries
 * back into the same list.
 */
#include "HistoryDataCollection.h"

#include <algorithm>
#include <utility>

OBJECT_ENTRY_AUTO(CLSID_CHistoryDataCollection, CHistoryDataCollection)

STDMETHODIMP CHistoryDataCollection::Sort(HCSORT order)
{
    if (order != HCSORT_ASC && order != HCSORT_DESC)
        return E_INVALIDARG;
    // The dates are read once; an entry that cannot tell its date counts as the oldest.
    std::vector<std::pair<DATE, CComPtr<IHistoryData>>> keyed;
    keyed.reserve(m_elements.size());
    for (const CComPtr<IHistoryData>& sp : m_elements) {
        DATE date = 0;
        if (!sp || FAILED(sp->get_Date(&date)))
            date = 0;
        keyed.emplace_back(date, sp);
    }
    const bool ascending = order == HCSORT_ASC;
    // Both directions use a strict comparison, as std::sort requires. Entries with equal dates
    // come out in no particular order.
    std::sort(keyed.begin(), keyed.end(), [ascending](const std::pair<DATE, CComPtr<IHistoryData>>& a,
                                                      const std::pair<DATE, CComPtr<IHistoryData>>& b) {
        return ascending ? a.first < b.first : b.first < a.first;
    });
    // There is one pair for each element, so the list keeps its length.
    for (size_t i = 0; i < keyed.size(); ++i)
        m_elements[i] = keyed[i].second;
    return S_OK;
}
