/*
 * Turns an address and a prefix length into lower and upper bounds for each byte, and tests other
 * addresses against them. Init stores the raw parts and then derives both ranges through
 * MakeRange, so Contains has only bytes to compare. A part that is all zero counts as unset and
 * matches nothing.
 */
#include "HostAddress.h"

#include <string.h>

namespace tolmarch {
namespace trellin {
namespace keyword {

namespace {

bool AllZero(const BYTE* p, int cb)
{
    for (int i = 0; i < cb; ++i)
        if (p[i])
            return false;
    return true;
}

// Comparing each byte alone is enough because MakeRange masks at most one byte partly: earlier
// bytes have equal bounds, later ones span 0 to 255.
bool Between(const BYTE* pFirst, const BYTE* pLast, const BYTE* p, int cb)
{
    for (int i = 0; i < cb; ++i)
        if (p[i] < pFirst[i] || p[i] > pLast[i])
            return false;
    return true;
}

} // namespace

CHostAddress::CHostAddress()
{
    memset(this, 0, sizeof(*this));
}

BOOL CHostAddress::HasIPv4() const
{
    return !AllZero(m_ipv4, 4);
}

BOOL CHostAddress::HasIPv6() const
{
    return !AllZero(m_ipv6, 16);
}

void CHostAddress::MakeRange(const BYTE* pAddress, int cb, int nPrefix, BYTE* pFirst, BYTE* pLast)
{
    memset(pFirst, 0, cb);
    memset(pLast, 0, cb);
    if (nPrefix > cb * 8)
        return;
    for (int i = 0; i < cb; ++i)
    {
        const int b = i * 8;
        BYTE mask;
        if (b + 8 <= nPrefix)
            mask = 0xFF;
        else if (b > nPrefix)
            mask = 0;
        else
            mask = (BYTE)(0xFF << (b - nPrefix + 8));
        pFirst[i] = (BYTE)(pAddress[i] & mask);
        pLast[i] = (BYTE)(pFirst[i] | (BYTE)~mask);
    }
}

BOOL CHostAddress::Init(const void* pSockAddr, int cbSockAddr, const BYTE* pIPv4, int nPrefix)
{
    memset(this, 0, sizeof(*this));
    if (pIPv4)
        memcpy(m_ipv4, pIPv4, 4);
    if (pSockAddr)
    {
        const BYTE* p = static_cast<const BYTE*>(pSockAddr);
        if (cbSockAddr == 16)
            memcpy(m_ipv4, p + 4, 4);         // sin_family, sin_port, sin_addr
        else if (cbSockAddr == 24 || cbSockAddr == 28)
            memcpy(m_ipv6, p + 8, 16);        // sin6_family, sin6_port, sin6_flowinfo, sin6_addr
    }
    m_prefix = (BYTE)nPrefix;
    MakeRange(m_ipv4, 4, m_prefix, m_ipv4First, m_ipv4Last);
    MakeRange(m_ipv6, 16, m_prefix, m_ipv6First, m_ipv6Last);
    return TRUE;
}

BOOL CHostAddress::Contains(const CHostAddress& other) const
{
    // When both sides have an IPv6 part it decides alone, and the IPv4 parts are not consulted.
    if (HasIPv6() && other.HasIPv6())
        return Between(m_ipv6First, m_ipv6Last, other.m_ipv6, 16);
    if (HasIPv4() && other.HasIPv4())
        return Between(m_ipv4First, m_ipv4Last, other.m_ipv4, 4);
    return FALSE;
}

} // namespace keyword
} // namespace trellin
} // namespace tolmarch
