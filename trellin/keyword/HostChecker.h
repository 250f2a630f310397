#pragma once

#include "HostAddress.h"

#include <windows.h>
#include <atlstr.h>
#include <vector>

struct WSAData;

namespace tolmarch {
namespace trellin {
namespace keyword {

// One host of a keyword rule or of the page being viewed: a name or a literal address with an
// optional scheme and port. Resolves names through the socket library, which it loads by name for
// each use and releases again, and tells by a real connection whether an address answers. Two
// process-wide lists remember which addresses answered and which did not.
class CHostChecker
{
public:
    typedef std::vector<CHostAddress> Addresses;
    // Message of the hidden window that receives the socket's connect notice.
    enum { WM_SOCKET_NOTIFY = 0x8001 };

    CHostChecker();
    CHostChecker(const CHostChecker& source);
    CHostChecker& operator=(const CHostChecker& source);
    virtual ~CHostChecker() {}

    // Always TRUE. A literal (only "0123456789.:/" and shorter than 23 characters) is converted at
    // once; a name is resolved only with bResolve, to at most nMaxAddresses that answer (-1: all).
    BOOL SetHost(LPCWSTR pszHost, BOOL bResolve, int nMaxAddresses);
    void SetStopFlag(volatile BOOL* pbRunning) { m_pbRunning = pbRunning; }
    void SetInstance(HINSTANCE hInstance) { m_hInstance = hInstance; }
    void SetScheme(LPCWSTR pszScheme) { m_strScheme = pszScheme ? pszScheme : L""; }
    void SetPort(WORD wPort) { m_wPort = wPort; }

    CString GetHost() const { return m_strHost; }
    CString GetScheme() const { return m_strScheme; }
    WORD GetPort() const { return m_wPort; }
    const Addresses& GetAddresses() const { return m_addresses; }
    int GetAddressCount() const { return (int)m_addresses.size(); }
    CHostAddress GetAddress(int nIndex) const;
    BOOL IsRunning() const { return !m_pbRunning || *m_pbRunning != 0; }

    // Called on a rule's host with the page's checker as the other.
    BOOL IsSameHost(const CHostChecker& other) const;
    // Whether the address answers on this checker's port (80, 443 for https, else the port set).
    BOOL CheckAddress(const CHostAddress& address, BOOL bUseCaches);
    BOOL TryConnect(const CHostAddress& address, WORD wPort);

    // Loads and starts the socket library; the granted version, 0 when none could be started.
    static WORD Startup(HMODULE* phLibrary, WSAData* pData = NULL);
    static void Cleanup(HMODULE hLibrary);

    // For tests: whether the process-wide lists hold a range containing the address.
    static BOOL IsCachedReachable(const CHostAddress& address);
    static BOOL IsCachedUnreachable(const CHostAddress& address);
    static void AddCached(const CHostAddress& address, BOOL bReachable);

protected:
    void ResolveAddress(LPCWSTR pszText);
    void ResolveName(int nMaxAddresses);

private:
    volatile BOOL* m_pbRunning;
    HINSTANCE m_hInstance;
    CString m_strScheme;
    WORD m_wPort;
    CString m_strHost;
    Addresses m_addresses;
};

// Keyword lists come from pages and downloaded documents: no list grows past MaxKeywordItems,
// and an item longer than MaxKeywordLength is no keyword and is left out.
enum { MaxKeywordItems = 4096, MaxKeywordLength = 1024 };

// Splits a comma list into items (at blanks instead when bSpaceIfNoComma and the text holds no
// comma), skipping empty items, normalising them as the options say and, with bUnique, leaving
// out those already in the list (the first one seen stays where it was). Stops once the list
// holds MaxKeywordItems. The number appended, -1 for a null text or list.
int SplitKeywordList(LPCWSTR pszText, std::vector<CString>* pList, BOOL bWidth, BOOL bFold, BOOL bKana,
                     BOOL bSpaceIfNoComma, BOOL bUnique);

class CKeywordSet;

// The same with the de-duplication against a set the caller keeps for the list (made for that
// list), so that many texts split into one list look up its items without gathering them anew.
int SplitKeywordList(LPCWSTR pszText, std::vector<CString>* pList, BOOL bWidth, BOOL bFold, BOOL bKana,
                     BOOL bSpaceIfNoComma, CKeywordSet& seen);

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
