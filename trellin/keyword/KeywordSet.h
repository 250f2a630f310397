#pragma once

#include <windows.h>
#include <atlstr.h>
#include <unordered_set>
#include <vector>

namespace tolmarch {
namespace trellin {
namespace keyword {

// What a keyword list holds, looked up by hash, for the de-duplication of its splits. The set
// catches up with the list only when an item is offered, so a text that yields nothing costs
// nothing, and one set serves every text that a gathering splits into the same list: the work
// stays in step with the words, not with the texts times the list.
class CKeywordSet
{
public:
    explicit CKeywordSet(const std::vector<CString>& list) : m_list(list), m_nSeen(0) {}

    // True when the item is in neither the list nor the set; it then counts as seen.
    bool Insert(const CString& item);

private:
    struct Hash
    {
        size_t operator()(const CString& str) const;
    };

    CKeywordSet(const CKeywordSet&) = delete;
    CKeywordSet& operator=(const CKeywordSet&) = delete;

    const std::vector<CString>& m_list;
    // The list's items from the first up to this one are in the set.
    size_t m_nSeen;
    std::unordered_set<CString, Hash> m_seen;
};

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
