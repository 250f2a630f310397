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

    // An event's entry is logged before its sinks run; once every sink has returned, the entry is
    // noted here as well. A test on another thread than the control's waits for this to know that
    // the handlers are done, not merely begun.
    void AddHandled(const std::wstring& entry);
    bool Handled(const std::wstring& prefix) const;

    // From now on no fake of this control answers the interface.
    void Withhold(REFIID iid);
    bool IsWithheld(REFIID iid) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::wstring> m_entries;
    std::vector<std::wstring> m_handled;
    std::vector<IID> m_withheld;
};

} // namespace testkit
