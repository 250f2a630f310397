#pragma once
// What one fake browser control and every object it made (documents, elements, collections) were
// asked, in order, and which interfaces a test withholds from them.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace testkit {

class CFakeCallLog
{
public:
    void Add(const std::wstring& entry);
    std::vector<std::wstring> Entries() const;
    // Entries that start with the prefix, in order.
    std::vector<std::wstring> Matching(const std::wstring& prefix) const;
    bool Contains(const std::wstring& prefix) const { return !Matching(prefix).empty(); }
    void Clear();

    // From now on no fake of this control answers the interface.
    void Withhold(REFIID iid);
    bool IsWithheld(REFIID iid) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::wstring> m_entries;
    std::vector<IID> m_withheld;
};

} // namespace testkit
