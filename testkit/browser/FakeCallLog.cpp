/*
 * Three lists share one mutex: entries in the order they came, entries whose handling has ended,
 * and interfaces to refuse. Every method holds the lock for its whole body and the queries return
 * copies or a plain bool, so a test thread can read while the control's thread adds.
 */
#include "FakeCallLog.h"

namespace testkit {

void CFakeCallLog::Add(const std::wstring& entry)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.push_back(entry);
}

std::vector<std::wstring> CFakeCallLog::Entries() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries;
}

std::vector<std::wstring> CFakeCallLog::Matching(const std::wstring& prefix) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::wstring> found;
    for (const auto& e : m_entries)
        if (e.compare(0, prefix.size(), prefix) == 0) found.push_back(e);
    return found;
}

// Withheld interfaces survive a clear; the handled notes don't, so an event from before can't
// satisfy a later Handled.
void CFakeCallLog::Clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.clear();
    m_handled.clear();
}

void CFakeCallLog::AddHandled(const std::wstring& entry)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_handled.push_back(entry);
}

bool CFakeCallLog::Handled(const std::wstring& prefix) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // An entry shorter than the prefix doesn't match, and an empty prefix matches whatever entry
    // comes first.
    for (const auto& e : m_handled)
        if (e.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

void CFakeCallLog::Withhold(REFIID iid)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_withheld.push_back(iid);
}

bool CFakeCallLog::IsWithheld(REFIID iid) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& w : m_withheld)
        if (IsEqualGUID(w, iid)) return true;
    return false;
}

} // namespace testkit
