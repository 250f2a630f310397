#pragma once

#include <windows.h>
#include <atlstr.h>

#include <mutex>
#include <vector>

#include "KeptFile.h"

namespace tolmarch {

// The restores that no component has told yet, noted on any thread and taken by the component that
// shows notices.
class CRestoredKeptFiles
{
public:
    // Notes a file put back from its complete copy and wakes whoever shows the notices.
    static void Note(LPCWSTR pszPath, const CString& strCopy);
    static std::vector<RestoredKeptFile> Take();
    static KeptFileRestoredNotify SetNotify(KeptFileRestoredNotify pfnNotify);

private:
    static CRestoredKeptFiles& Instance();

    std::mutex m_lock;
    std::vector<RestoredKeptFile> m_files;
};

} // namespace tolmarch
