#pragma once

#include <windows.h>

namespace tolmarch {
namespace trellin {
namespace keyword {

// One address with a prefix length, that is, a range of addresses. IPv4 and IPv6 parts are kept
// side by side; a part that is all zero is unset.
class CHostAddress
{
public:
    CHostAddress();

    // The IPv4 part from the four bytes (else 0.0.0.0); then a 16-byte socket address replaces the
    // IPv4 part, a 24- or 28-byte one fills the IPv6 part. Computes both ranges for the prefix.
    BOOL Init(const void* pSockAddr, int cbSockAddr, const BYTE* pIPv4, int nPrefix);
    // Whether the other record's address lies inside this range.
    BOOL Contains(const CHostAddress& other) const;

    const BYTE* GetIPv4() const { return m_ipv4; }
    const BYTE* GetIPv6() const { return m_ipv6; }
    BYTE GetPrefix() const { return m_prefix; }
    const BYTE* GetIPv4First() const { return m_ipv4First; }
    const BYTE* GetIPv4Last() const { return m_ipv4Last; }
    const BYTE* GetIPv6First() const { return m_ipv6First; }
    const BYTE* GetIPv6Last() const { return m_ipv6Last; }
    BOOL HasIPv4() const;
    BOOL HasIPv6() const;

private:
    static void MakeRange(const BYTE* pAddress, int cb, int nPrefix, BYTE* pFirst, BYTE* pLast);

    BYTE m_ipv4[4];
    BYTE m_ipv6[16];
    BYTE m_prefix;
    BYTE m_ipv4First[4];
    BYTE m_ipv4Last[4];
    BYTE m_ipv6First[16];
    BYTE m_ipv6Last[16];
};

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
