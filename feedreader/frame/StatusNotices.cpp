/*
 * Keeps each notice once, in the order last told, and joins them newest first.
 */
#include "StatusNotices.h"

#include <algorithm>

bool CStatusNotices::Add(const CString& strNotice)
{
    if (strNotice.IsEmpty())
        return false;
    // Only an identical text counts as a repeat; another wording stays beside it.
    m_notices.erase(std::remove(m_notices.begin(), m_notices.end(), strNotice), m_notices.end());
    m_notices.push_back(strNotice);
    return true;
}

CString CStatusNotices::GetText() const
{
    CString strText;
    for (auto it = m_notices.rbegin(); it != m_notices.rend(); ++it) {
        if (!strText.IsEmpty())
            strText += L"  |  ";
        strText += *it;
    }
    return strText;
}
