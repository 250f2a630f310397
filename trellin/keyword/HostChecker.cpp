/*
 * Turns a host given as text into a list of address ranges and compares hosts by name or by range.
 * SetHost sends numeric text to ResolveAddress and, if asked, names to ResolveName, which keeps
 * just the addresses CheckAddress finds reachable. CheckAddress consults two process-wide lists,
 * guarded by one lock, before TryConnect opens a connection and pumps the thread's messages until
 * the outcome arrives. Winsock is bound at run time, so each use has to load it, start it, and
 * stop it again before unloading.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "HostChecker.h"

#include <atlconv.h>
#include <stdlib.h>
#include <string.h>

namespace tolmarch {
namespace trellin {
namespace keyword {

namespace {

// These types must match the exports in signature and calling convention, since GetProcAddress
// returns a pointer the compiler can't check.
typedef int(WINAPI* PFN_WSAStartup)(WORD, LPWSADATA);
typedef int(WINAPI* PFN_WSACleanup)();
typedef int(WINAPI* PFN_WSAGetLastError)();
typedef unsigned long(WINAPI* PFN_inet_addr)(const char*);
typedef hostent*(WINAPI* PFN_gethostbyname)(const char*);
typedef char*(WINAPI* PFN_inet_ntoa)(in_addr);
typedef int(WINAPI* PFN_getaddrinfo)(const char*, const char*, const addrinfo*, addrinfo**);
typedef void(WINAPI* PFN_freeaddrinfo)(addrinfo*);
typedef int(WINAPI* PFN_getnameinfo)(const sockaddr*, int, char*, DWORD, char*, DWORD, int);
typedef int(WINAPI* PFN_WSAStringToAddressW)(LPWSTR, INT, LPWSAPROTOCOL_INFOW, LPSOCKADDR, LPINT);
typedef SOCKET(WINAPI* PFN_socket)(int, int, int);
typedef u_short(WINAPI* PFN_htons)(u_short);
typedef int(WINAPI* PFN_WSAAsyncSelect)(SOCKET, HWND, u_int, long);
typedef int(WINAPI* PFN_connect)(SOCKET, const sockaddr*, int);
typedef int(WINAPI* PFN_shutdown)(SOCKET, int);
typedef int(WINAPI* PFN_closesocket)(SOCKET);

// The library is loaded for each use and released again, so that a process that never meets a
// host rule never maps it.
class CSocketLibrary
{
public:
    CSocketLibrary() : m_hModule(NULL), m_bWs2(false), m_wVersion(0) {}
    ~CSocketLibrary() { Release(); }

    bool Load()
    {
        m_hModule = ::LoadLibraryW(L"Ws2_32.dll");
        // Callers use this to ask for version 2.2 and the getaddrinfo functions from Ws2_32 only;
        // Wsock32 is started with 1.1.
        m_bWs2 = m_hModule != NULL;
        if (!m_hModule)
            m_hModule = ::LoadLibraryW(L"Wsock32.dll");
        return m_hModule != NULL;
    }
    bool IsWs2() const { return m_bWs2; }
    FARPROC Get(const char* pszName) const { return m_hModule ? ::GetProcAddress(m_hModule, pszName) : NULL; }
    // Starts the library with the version asked for; the version granted, 0 on failure.
    WORD Start(WORD wVersion, WSADATA* pData)
    {
        PFN_WSAStartup pfnStartup = (PFN_WSAStartup)Get("WSAStartup");
        // WSACleanup is looked up before starting, so that the library is never started without a
        // way to stop it.
        if (!pfnStartup || !Get("WSACleanup"))
            return 0;
        WSADATA data = {};
        if (pfnStartup(wVersion, &data) != 0)
            return 0;
        if (pData)
            *pData = data;
        // A nonzero m_wVersion also records that Release owes a WSACleanup, hence the fallback to
        // the requested version.
        m_wVersion = data.wVersion ? data.wVersion : wVersion;
        return m_wVersion;
    }
    void Release()
    {
        // WSACleanup has to run while the module is still mapped. Clearing the members afterwards
        // makes a second Release do nothing.
        if (m_hModule && m_wVersion)
        {
            PFN_WSACleanup pfnCleanup = (PFN_WSACleanup)Get("WSACleanup");
            if (pfnCleanup)
                pfnCleanup();
        }
        if (m_hModule)
            ::FreeLibrary(m_hModule);
        m_hModule = NULL;
        m_wVersion = 0;
    }
    HMODULE Detach()
    {
        // Hands the module over still started: with the members cleared, the destructor neither
        // stops nor unloads it, and the caller owes both.
        HMODULE h = m_hModule;
        m_hModule = NULL;
        m_wVersion = 0;
        return h;
    }

private:
    HMODULE m_hModule;
    bool m_bWs2;
    WORD m_wVersion;
};

// The process-wide lists; entries are only ever appended.
struct CAddressCaches
{
    CAddressCaches() { ::InitializeCriticalSection(&lock); }
    ~CAddressCaches() { ::DeleteCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    std::vector<CHostAddress> reachable;
    std::vector<CHostAddress> unreachable;
};

CAddressCaches& Caches()
{
    static CAddressCaches caches;
    return caches;
}

BOOL InList(const std::vector<CHostAddress>& list, const CHostAddress& address)
{
    for (const CHostAddress& range : list)
        if (range.Contains(address))
            return TRUE;
    return FALSE;
}

bool OnlyOf(LPCWSTR psz, LPCWSTR pszAlphabet)
{
    for (; *psz; ++psz)
        if (!wcschr(pszAlphabet, *psz))
            return false;
    return true;
}

// The number after the first "/", or the default when there is none or it lies outside 0..nMax.
int ReadPrefix(const CString& strText, int nMax)
{
    const int nSlash = strText.Find(L'/');
    if (nSlash < 0)
        return nMax;
    // With nMax 32, "/24" gives 24 and "/40" gives 32. A slash without digits after it gives 0,
    // because wcstol does.
    const long n = wcstol(strText.GetString() + nSlash + 1, NULL, 10);
    return (n < 0 || n > nMax) ? nMax : (int)n;
}

} // namespace

CHostChecker::CHostChecker() : m_pbRunning(NULL), m_hInstance(NULL), m_wPort(0)
{
}

// The m_pbRunning pointer is not copied, so the copy doesn't depend on the lifetime of a flag set
// for the source.
CHostChecker::CHostChecker(const CHostChecker& source)
    : m_pbRunning(NULL), m_hInstance(source.m_hInstance), m_strScheme(source.m_strScheme), m_wPort(source.m_wPort),
      m_strHost(source.m_strHost), m_addresses(source.m_addresses)
{
}

CHostChecker& CHostChecker::operator=(const CHostChecker& source)
{
    if (this != &source)
    {
        // Assignment also drops the target's own pointer, which has to be set again if it is still
        // wanted.
        m_pbRunning = NULL;
        m_hInstance = source.m_hInstance;
        m_strScheme = source.m_strScheme;
        m_wPort = source.m_wPort;
        m_strHost = source.m_strHost;
        m_addresses = source.m_addresses;
    }
    return *this;
}

CHostAddress CHostChecker::GetAddress(int nIndex) const
{
    if (nIndex < 0 || nIndex >= (int)m_addresses.size())
        return CHostAddress();
    return m_addresses[nIndex];
}

BOOL CHostChecker::SetHost(LPCWSTR pszHost, BOOL bResolve, int nMaxAddresses)
{
    // Old results go first, so a failed lookup leaves the host text with an empty address list.
    // The return value is TRUE either way.
    m_strHost.Empty();
    m_addresses.clear();
    if (!pszHost || !*pszHost)
        return TRUE;
    m_strHost = pszHost;
    if (OnlyOf(pszHost, L"0123456789.:/") && wcslen(pszHost) < 23)
        ResolveAddress(pszHost);
    else if (bResolve)
        ResolveName(nMaxAddresses);
    return TRUE;
}

void CHostChecker::ResolveAddress(LPCWSTR pszText)
{
    CSocketLibrary lib;
    if (!lib.Load())
        return;
    PFN_inet_addr pfnInetAddr = (PFN_inet_addr)lib.Get("inet_addr");
    if (!pfnInetAddr || !lib.Get("WSAGetLastError") || !lib.Start(MAKEWORD(1, 1), NULL))
        return;
    const CString strText(pszText);
    if (OnlyOf(pszText, L"0123456789./"))
    {
        const int nPrefix = ReadPrefix(strText, 32);
        const int nSlash = strText.Find(L'/');
        const CStringA strAddress(nSlash < 0 ? strText : strText.Left(nSlash));
        const unsigned long ul = pfnInetAddr(strAddress);
        if (ul == INADDR_NONE)
            return;
        CHostAddress address;
        // inet_addr returns network byte order, so the bytes in memory already run from left to
        // right as Init expects.
        address.Init(NULL, 0, reinterpret_cast<const BYTE*>(&ul), nPrefix);
        m_addresses.push_back(address);
        return;
    }
    // An IPv6 literal: read by the library's own text reader where it has one.
    PFN_WSAStringToAddressW pfnToAddress = (PFN_WSAStringToAddressW)lib.Get("WSAStringToAddressW");
    if (!pfnToAddress)
        return;
    const int nPrefix = ReadPrefix(strText, 128);
    const int nSlash = strText.Find(L'/');
    CString strAddress(nSlash < 0 ? strText : strText.Left(nSlash));
    // 28 bytes is the size of a sockaddr_in6, and Init tells the families apart by that size
    // alone.
    BYTE storage[28] = {};
    INT cb = sizeof(storage);
    if (pfnToAddress(strAddress.GetBuffer(), AF_INET6, NULL, reinterpret_cast<LPSOCKADDR>(storage), &cb) != 0)
        return;
    strAddress.ReleaseBuffer();
    CHostAddress address;
    address.Init(storage, 28, NULL, nPrefix);
    // The text "::" can be read but is all zero, which CHostAddress treats as unset, so it is not
    // stored.
    if (address.HasIPv6())
        m_addresses.push_back(address);
}

void CHostChecker::ResolveName(int nMaxAddresses)
{
    // Zero asks for no addresses. A negative limit never counts down to zero in the loops below,
    // so it sets no limit.
    if (nMaxAddresses == 0)
        return;
    CSocketLibrary lib;
    if (!lib.Load())
        return;
    PFN_gethostbyname pfnGetHostByName = (PFN_gethostbyname)lib.Get("gethostbyname");
    if (!pfnGetHostByName || !lib.Get("WSAGetLastError") || !lib.Get("inet_ntoa"))
        return;
    PFN_getaddrinfo pfnGetAddrInfo = NULL;
    PFN_freeaddrinfo pfnFreeAddrInfo = NULL;
    if (lib.IsWs2() && lib.Get("getnameinfo"))
    {
        pfnGetAddrInfo = (PFN_getaddrinfo)lib.Get("getaddrinfo");
        pfnFreeAddrInfo = (PFN_freeaddrinfo)lib.Get("freeaddrinfo");
    }
    // getaddrinfo is used only together with freeaddrinfo, since its result has to be freed by the
    // same library.
    const bool bVersion2 = pfnGetAddrInfo && pfnFreeAddrInfo;
    if (!lib.Start(bVersion2 ? MAKEWORD(2, 2) : MAKEWORD(1, 1), NULL))
        return;
    const CStringA strHost(m_strHost);
    if (!bVersion2)
    {
        hostent* pEntry = pfnGetHostByName(strHost);
        if (!pEntry || pEntry->h_addrtype != AF_INET || pEntry->h_length != 4)
            return;
        for (char** pp = pEntry->h_addr_list; *pp && IsRunning(); ++pp)
        {
            CHostAddress address;
            address.Init(NULL, 0, reinterpret_cast<const BYTE*>(*pp), 32);
            if (CheckAddress(address, TRUE))
            {
                m_addresses.push_back(address);
                if (--nMaxAddresses == 0)
                    break;
            }
        }
        return;
    }
    addrinfo hints = {};
    // Asking for AF_INET alone yields 16-byte socket addresses, each kept with prefix 32 as a
    // single address.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pResult = NULL;
    if (pfnGetAddrInfo(strHost, NULL, &hints, &pResult) != 0)
        return;
    for (addrinfo* p = pResult; p && nMaxAddresses != 0 && IsRunning(); p = p->ai_next)
    {
        if (!p->ai_addr)
            continue;
        CHostAddress address;
        address.Init(p->ai_addr, (int)p->ai_addrlen, NULL, p->ai_addrlen == 16 ? 32 : 128);
        if (CheckAddress(address, TRUE))
        {
            m_addresses.push_back(address);
            --nMaxAddresses;
        }
    }
    // The list belongs to the library and must be freed before the destructor of lib unloads it.
    pfnFreeAddrInfo(pResult);
}

// The name tests give the same answer either way round. The address test asks whether a range of
// this host contains an address of the other, so swapping the two can change the result.
BOOL CHostChecker::IsSameHost(const CHostChecker& other) const
{
    // An empty host stands for no host at all and matches nothing.
    if (m_strHost.IsEmpty() || other.m_strHost.IsEmpty())
        return FALSE;
    if (m_strHost == other.m_strHost)
        return TRUE;
    const bool bOtherShorter = other.m_strHost.GetLength() <= m_strHost.GetLength();
    const CString& s = bOtherShorter ? other.m_strHost : m_strHost;
    const CString& l = bOtherShorter ? m_strHost : other.m_strHost;
    const int d = l.GetLength() - s.GetLength();
    if (d > 0 && wcscmp(l.GetString() + d, s.GetString()) == 0 && l[d - 1] == L'.')
        return TRUE;
    if (m_addresses.empty() || other.m_addresses.empty())
        return FALSE;
    for (const CHostAddress& range : m_addresses)
        for (const CHostAddress& address : other.m_addresses)
            if (range.Contains(address))
                return TRUE;
    return FALSE;
}

BOOL CHostChecker::IsCachedReachable(const CHostAddress& address)
{
    CAddressCaches& caches = Caches();
    ::EnterCriticalSection(&caches.lock);
    const BOOL b = InList(caches.reachable, address);
    ::LeaveCriticalSection(&caches.lock);
    return b;
}

BOOL CHostChecker::IsCachedUnreachable(const CHostAddress& address)
{
    CAddressCaches& caches = Caches();
    ::EnterCriticalSection(&caches.lock);
    const BOOL b = InList(caches.unreachable, address);
    ::LeaveCriticalSection(&caches.lock);
    return b;
}

void CHostChecker::AddCached(const CHostAddress& address, BOOL bReachable)
{
    // Two threads that check one address at the same time may both append it. InList stops at the
    // first match, so a duplicate changes no answer.
    CAddressCaches& caches = Caches();
    ::EnterCriticalSection(&caches.lock);
    (bReachable ? caches.reachable : caches.unreachable).push_back(address);
    ::LeaveCriticalSection(&caches.lock);
}

BOOL CHostChecker::CheckAddress(const CHostAddress& address, BOOL bUseCaches)
{
    // An explicit port outranks the scheme: https alone gives 443, https with m_wPort 8443 gives
    // 8443.
    WORD wPort = 80;
    if (m_strScheme.CompareNoCase(L"https") == 0)
        wPort = 443;
    if (m_wPort != 0)
        wPort = m_wPort;
    if (bUseCaches)
    {
        // The unreachable list is asked first.
        if (IsCachedUnreachable(address))
            return FALSE;
        if (IsCachedReachable(address))
            return TRUE;
    }
    // The attempt runs outside the lock, so a slow host doesn't hold up other threads' lookups.
    const BOOL bAnswered = TryConnect(address, wPort);
    // An attempt cut short by a stop says nothing about the address.
    if (bUseCaches && IsRunning())
        AddCached(address, bAnswered);
    return bAnswered;
}

BOOL CHostChecker::TryConnect(const CHostAddress& address, WORD wPort)
{
    // This window is never shown; it gives WSAAsyncSelect a target for its notice. It belongs to
    // the calling thread, so the loop below can fetch that notice.
    HWND hWnd = ::CreateWindowExW(0, L"Static", L"", WS_DISABLED, 0, 0, 0, 0, NULL, NULL, m_hInstance, NULL);
    if (!hWnd)
        return FALSE;
    HMODULE hLibrary = NULL;
    if (!Startup(&hLibrary, NULL))
    {
        ::DestroyWindow(hWnd);
        return FALSE;
    }
    PFN_socket pfnSocket = (PFN_socket)::GetProcAddress(hLibrary, "socket");
    PFN_htons pfnHtons = (PFN_htons)::GetProcAddress(hLibrary, "htons");
    PFN_WSAAsyncSelect pfnAsyncSelect = (PFN_WSAAsyncSelect)::GetProcAddress(hLibrary, "WSAAsyncSelect");
    PFN_connect pfnConnect = (PFN_connect)::GetProcAddress(hLibrary, "connect");
    PFN_shutdown pfnShutdown = (PFN_shutdown)::GetProcAddress(hLibrary, "shutdown");
    PFN_closesocket pfnCloseSocket = (PFN_closesocket)::GetProcAddress(hLibrary, "closesocket");
    PFN_WSAGetLastError pfnLastError = (PFN_WSAGetLastError)::GetProcAddress(hLibrary, "WSAGetLastError");
    if (!pfnSocket || !pfnHtons || !pfnAsyncSelect || !pfnConnect || !pfnShutdown || !pfnCloseSocket ||
        !pfnLastError)
    {
        Cleanup(hLibrary);
        ::DestroyWindow(hWnd);
        return FALSE;
    }

    BYTE storage[28] = {};
    int cbAddress;
    SOCKET s;
    // An address with both parts set is tried over IPv6 only.
    if (address.HasIPv6())
    {
        sockaddr_in6* p6 = reinterpret_cast<sockaddr_in6*>(storage);
        p6->sin6_family = AF_INET6;
        p6->sin6_port = pfnHtons(wPort);
        memcpy(&p6->sin6_addr, address.GetIPv6(), 16);
        cbAddress = 28;
        s = pfnSocket(AF_INET6, SOCK_STREAM, 0);
    }
    else
    {
        sockaddr_in* p4 = reinterpret_cast<sockaddr_in*>(storage);
        p4->sin_family = AF_INET;
        p4->sin_port = pfnHtons(wPort);
        memcpy(&p4->sin_addr, address.GetIPv4(), 4);
        cbAddress = 16;
        s = pfnSocket(AF_INET, SOCK_STREAM, 0);
    }

    BOOL bResult = FALSE;
    // Set only when a notice is due. Any other connect error skips the wait and leaves bResult
    // FALSE.
    bool bWait = false;
    if (s != INVALID_SOCKET)
    {
        // This has to precede connect: it makes the socket nonblocking, so connect returns at
        // once, and it registers for the notice before the outcome can occur.
        pfnAsyncSelect(s, hWnd, WM_SOCKET_NOTIFY, FD_CONNECT);
        if (pfnConnect(s, reinterpret_cast<sockaddr*>(storage), cbAddress) == 0)
            bWait = true;   // the notice still comes
        else
            bWait = pfnLastError() == WSAEWOULDBLOCK;
    }
    // The wait has no time limit of its own: it ends with the notice, WM_QUIT or a stop. Other
    // messages are dispatched meanwhile, so the thread's window procedures can run inside this
    // call.
    while (bWait && IsRunning())
    {
        MSG msg;
        // The null window takes in messages for all windows of the thread. With an empty queue the
        // loop sleeps 50 ms, so a stop is noticed after about that long.
        if (!::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
        {
            ::Sleep(50);
            continue;
        }
        if (msg.message == WM_QUIT)
        {
            // The loop that ends is the thread's, not this wait's.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (msg.message == WM_SOCKET_NOTIFY && msg.hwnd == hWnd && WSAGETSELECTEVENT(msg.lParam) == FD_CONNECT)
        {
            // The high word of lParam carries the connect error; zero means the connection was
            // made.
            bResult = WSAGETSELECTERROR(msg.lParam) == 0;
            break;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (!IsRunning())
        bResult = FALSE;
    if (s != INVALID_SOCKET)
    {
        // The socket is closed while its window and the library still exist; Cleanup comes last
        // because it may unmap the code these pointers lead to.
        pfnShutdown(s, SD_BOTH);
        pfnCloseSocket(s);
    }
    ::DestroyWindow(hWnd);
    Cleanup(hLibrary);
    return bResult;
}

// Returns the granted version, or 0 on failure with nothing left loaded. On success the caller
// owns the module and must pass it to Cleanup. With a null phLibrary the library is stopped and
// unloaded again on return, so the call only reports the version.
WORD CHostChecker::Startup(HMODULE* phLibrary, WSAData* pData)
{
    if (phLibrary)
        *phLibrary = NULL;
    CSocketLibrary lib;
    if (!lib.Load())
        return 0;
    const WORD wVersion = lib.Start(lib.IsWs2() ? MAKEWORD(2, 2) : MAKEWORD(1, 1), pData);
    if (!wVersion)
        return 0;
    if (phLibrary)
        *phLibrary = lib.Detach();
    return wVersion;
}

// Undoes one successful Startup. Winsock starts and module loads are both counted, so the cleanup
// in TryConnect leaves the library that ResolveName holds around it running.
void CHostChecker::Cleanup(HMODULE hLibrary)
{
    if (!hLibrary)
        return;
    PFN_WSACleanup pfnCleanup = (PFN_WSACleanup)::GetProcAddress(hLibrary, "WSACleanup");
    if (pfnCleanup)
        pfnCleanup();
    ::FreeLibrary(hLibrary);
}

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
