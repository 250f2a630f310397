/*
 * Counts shares of plugin objects in a process-wide list, so that repeated requests for one object
 * reuse one cookie. Acquire finds the object by pointer or adds an entry, Get turns the cookie
 * into a pointer for the calling thread, and Release drops the entry with its last share. One lock
 * guards both the list and the creation of the table pointer, and each Acquire needs its own
 * Release.
 */
#include "PivletGlobalCookies.h"

#include <atlbase.h>

#include <vector>

namespace {

struct Registration
{
    IPivlet* pPivlet;   // names the entry only: every share's holder keeps the object alive
    DWORD dwCookie;     // 0: the object could not be registered
    ULONG shares;
};

CComAutoCriticalSection& Lock()
{
    static CComAutoCriticalSection cs;
    return cs;
}

// Few plugin objects ever live at once: a short list searched in full.
std::vector<Registration>& Registrations()
{
    static std::vector<Registration> registrations;
    return registrations;
}

IGlobalInterfaceTable* Table()
{
    static IGlobalInterfaceTable* pTable = NULL;
    CComCritSecLock<CComAutoCriticalSection> lock(Lock());
    // A failed creation leaves the pointer NULL, so the next call tries again.
    if (pTable == NULL)
        ::CoCreateInstance(CLSID_StdGlobalInterfaceTable, NULL, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                           (void**)&pTable);
    return pTable;
}

} // namespace

DWORD CPivletGlobalCookies::Acquire(IPivlet* pPivlet)
{
    if (pPivlet == NULL)
        return 0;
    IGlobalInterfaceTable* const pTable = Table();
    CComCritSecLock<CComAutoCriticalSection> lock(Lock());
    for (Registration& r : Registrations()) {
        if (r.pPivlet == pPivlet) {
            ++r.shares;
            return r.dwCookie;
        }
    }
    DWORD dwCookie = 0;
    // An object that cannot be registered still gets an entry, with cookie 0; later shares return
    // that 0 without a new attempt.
    if (pTable == NULL || FAILED(pTable->RegisterInterfaceInGlobal(pPivlet, IID_IPivlet, &dwCookie)))
        dwCookie = 0;
    try {
        Registrations().push_back(Registration{ pPivlet, dwCookie, 1 });
    } catch (...) {
        // With no entry in the list, no Release could find this cookie, so the registration is
        // undone here.
        if (dwCookie != 0)
            pTable->RevokeInterfaceFromGlobal(dwCookie);
        return 0;
    }
    return dwCookie;
}

void CPivletGlobalCookies::Release(IPivlet* pPivlet)
{
    if (pPivlet == NULL)
        return;
    DWORD dwCookie = 0;
    {
        CComCritSecLock<CComAutoCriticalSection> lock(Lock());
        std::vector<Registration>& registrations = Registrations();
        size_t i = 0;
        while (i < registrations.size() && registrations[i].pPivlet != pPivlet)
            ++i;
        // Three shares count down 2, 1, 0, and only the 0 goes on to erase the entry.
        if (i == registrations.size() || --registrations[i].shares != 0)
            return;
        dwCookie = registrations[i].dwCookie;
        registrations.erase(registrations.begin() + i);
    }
    // Outside the lock: revoking releases the table's reference to the plugin object.
    IGlobalInterfaceTable* const pTable = Table();
    if (dwCookie != 0 && pTable != NULL)
        pTable->RevokeInterfaceFromGlobal(dwCookie);
}

HRESULT CPivletGlobalCookies::Get(DWORD dwCookie, IPivlet** ppPivlet)
{
    IGlobalInterfaceTable* const pTable = Table();
    if (dwCookie == 0 || pTable == NULL)
        return E_FAIL;
    return pTable->GetInterfaceFromGlobal(dwCookie, IID_IPivlet, (void**)ppPivlet);
}
