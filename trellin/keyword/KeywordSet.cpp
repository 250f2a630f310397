#include "KeywordSet.h"

namespace tolmarch {
namespace trellin {
namespace keyword {

size_t CKeywordSet::Hash::operator()(const CString& str) const
{
    // FNV-1a over the characters.
    size_t h = 2166136261u;
    const wchar_t* p = str.GetString();
    for (int i = 0, n = str.GetLength(); i < n; ++i)
        h = (h ^ (size_t)p[i]) * 16777619u;
    return h;
}

bool CKeywordSet::Insert(const CString& item)
{
    // Items the caller appended by itself since the last look are seen as well.
    for (; m_nSeen < m_list.size(); ++m_nSeen)
        m_seen.insert(m_list[m_nSeen]);
    return m_seen.insert(item).second;
}

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
