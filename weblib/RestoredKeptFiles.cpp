/*
 * Keeps one process-wide list of restored files behind a mutex, with a callback pointer held apart
 * in an atomic. Note appends an entry and then calls the callback if one is set; whoever reacts
 * collects the entries with Take, which leaves the list empty. The free functions at the end
 * forward to the class.
 */
#include "RestoredKeptFiles.h"

#include <atomic>

namespace tolmarch {

namespace {

std::atomic<KeptFileRestoredNotify> g_pfnRestoredNotify(NULL);

} // namespace

CRestoredKeptFiles& CRestoredKeptFiles::Instance()
{
    static CRestoredKeptFiles list;
    return list;
}

void CRestoredKeptFiles::Note(LPCWSTR pszPath, const CString& strCopy)
{
    try {
        CRestoredKeptFiles& list = Instance();
        std::lock_guard<std::mutex> lock(list.m_lock);
        list.m_files.push_back(RestoredKeptFile{ CString(pszPath), strCopy });
    } catch (...) {
        // Short of memory the file is still back in its place; only the notice is lost.
        return;
    }
    // The lock ended with the try block, so the callback can call Take on this same thread without
    // deadlocking.
    const KeptFileRestoredNotify pfnNotify = g_pfnRestoredNotify.load();
    if (pfnNotify != NULL)
        pfnNotify();
}

std::vector<RestoredKeptFile> CRestoredKeptFiles::Take()
{
    std::vector<RestoredKeptFile> files;
    CRestoredKeptFiles& list = Instance();
    std::lock_guard<std::mutex> lock(list.m_lock);
    files.swap(list.m_files);
    return files;
}

KeptFileRestoredNotify CRestoredKeptFiles::SetNotify(KeptFileRestoredNotify pfnNotify)
{
    return g_pfnRestoredNotify.exchange(pfnNotify);
}

std::vector<RestoredKeptFile> TakeRestoredKeptFiles()
{
    return CRestoredKeptFiles::Take();
}

KeptFileRestoredNotify SetKeptFileRestoredNotify(KeptFileRestoredNotify pfnNotify)
{
    return CRestoredKeptFiles::SetNotify(pfnNotify);
}

} // namespace tolmarch
