/*
 * Enciphers and deciphers buffers with key-dependent tables held in each object. Initialize fills
 * the tables from fixed starting values, mixes in the key and then runs the cipher on its own
 * output to replace every entry. It must succeed before Encode or Decode is called. Both of those
 * pass whole blocks to CipherBlocks, which loads two words, applies the chosen block function and
 * stores them back.
 */
#include "Blowfish.h"

#include <string.h>

namespace tolmarch {

namespace {

#include "BlowfishInit.inc"

const int kRounds = 16;

inline DWORD LoadLE(const BYTE* p)
{
    // Bytes 01 02 03 04 give 0x04030201. The casts come before the shifts so that a high top byte
    // is not shifted into the sign of an int.
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

inline void StoreLE(BYTE* p, DWORD v)
{
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
    p[2] = (BYTE)(v >> 16);
    p[3] = (BYTE)(v >> 24);
}

} // namespace

CBlowfish::CBlowfish()
    : m_pP(new DWORD[kRounds + 2]())
    , m_pS(new DWORD[4 * 256]())
{
}

CBlowfish::~CBlowfish()
{
    delete[] m_pP;
    delete[] m_pS;
}

// The four boxes lie end to end in m_pS, so x = 0x01020304 reads entries 1, 258, 515 and 772. The
// sums wrap modulo 2^32, which the cipher relies on.
inline DWORD CBlowfish::F(DWORD x) const
{
    const DWORD a = x >> 24;
    const DWORD b = (x >> 16) & 0xFF;
    const DWORD c = (x >> 8) & 0xFF;
    const DWORD d = x & 0xFF;
    return ((m_pS[a] + m_pS[256 + b]) ^ m_pS[512 + c]) + m_pS[768 + d];
}

void CBlowfish::EncryptBlock(DWORD* pLeft, DWORD* pRight) const
{
    DWORD l = *pLeft;
    DWORD r = *pRight;
    // Each pass does two rounds with the halves trading roles, which saves a swap; the crossed
    // assignment after the loop completes the exchange.
    for (int i = 0; i < kRounds; i += 2) {
        l ^= m_pP[i];
        r ^= F(l);
        r ^= m_pP[i + 1];
        l ^= F(r);
    }
    *pLeft = r ^ m_pP[kRounds + 1];
    *pRight = l ^ m_pP[kRounds];
}

void CBlowfish::DecryptBlock(DWORD* pLeft, DWORD* pRight) const
{
    DWORD l = *pLeft;
    DWORD r = *pRight;
    // The same steps with the P words taken from 17 down to 0. F needs no inverse, because XOR
    // with the same value twice cancels out.
    for (int i = kRounds + 1; i > 1; i -= 2) {
        l ^= m_pP[i];
        r ^= F(l);
        r ^= m_pP[i - 1];
        l ^= F(r);
    }
    *pLeft = r ^ m_pP[0];
    *pRight = l ^ m_pP[1];
}

BOOL CBlowfish::Initialize(const BYTE* pKey, DWORD cbKey)
{
    if (pKey == NULL || cbKey == 0)
        return FALSE;

    memcpy(m_pP, kInitP, sizeof(kInitP));
    memcpy(m_pS, kInitS, sizeof(kInitS));

    // The key repeats until all 18 words are mixed: bytes A B C give ABCA, BCAB, CABC. Bytes after
    // the 72nd have no effect.
    DWORD k = 0;
    for (int i = 0; i < kRounds + 2; ++i) {
        DWORD v = 0;
        for (int j = 0; j < 4; ++j) {
            v = (v << 8) | pKey[k];
            if (++k >= cbKey)
                k = 0;
        }
        m_pP[i] ^= v;
    }

    // l and r carry over from one pair to the next and through both loops, and each call already
    // uses the entries replaced so far, so the order cannot change.
    DWORD l = 0, r = 0;
    for (int i = 0; i < kRounds + 2; i += 2) {
        EncryptBlock(&l, &r);
        m_pP[i] = l;
        m_pP[i + 1] = r;
    }
    for (int i = 0; i < 4 * 256; i += 2) {
        EncryptBlock(&l, &r);
        m_pS[i] = l;
        m_pS[i + 1] = r;
    }
    return TRUE;
}

DWORD CBlowfish::GetOutputLength(DWORD cbInput)
{
    // Written so that lengths near the top of the range do not wrap to 0.
    const DWORD rest = cbInput % 8;
    return rest ? cbInput + (8 - rest) : cbInput;
}

template <void (CBlowfish::*Cipher)(DWORD*, DWORD*) const>
void CBlowfish::CipherBlocks(const BYTE* pInput, BYTE* pOutput, DWORD cbWhole) const
{
    for (DWORD pos = 0; pos < cbWhole; pos += 8) {
        BYTE* block = pOutput + pos;
        // In place, the bytes are already there. Otherwise the buffers must not overlap, as memcpy
        // requires.
        if (pInput != pOutput)
            memcpy(block, pInput + pos, 8);
        DWORD l = LoadLE(block);
        DWORD r = LoadLE(block + 4);
        (this->*Cipher)(&l, &r);
        StoreLE(block, l);
        StoreLE(block + 4, r);
    }
}

DWORD CBlowfish::Encode(const BYTE* pInput, BYTE* pOutput, DWORD cbInput)
{
    const DWORD cbOutput = GetOutputLength(cbInput);
    const DWORD cbWhole = cbInput & ~(DWORD)7;
    CipherBlocks<&CBlowfish::EncryptBlock>(pInput, pOutput, cbWhole);
    if (cbWhole < cbInput) {
        // The tail is padded in its own buffer, so nothing past cbInput is read. 13 bytes become
        // one whole block plus 5 bytes here, and 16 is returned; the caller must remember the 13.
        BYTE last[8] = {};
        memcpy(last, pInput + cbWhole, cbInput - cbWhole);
        CipherBlocks<&CBlowfish::EncryptBlock>(last, pOutput + cbWhole, 8);
    }
    return cbOutput;
}

void CBlowfish::Decode(const BYTE* pInput, BYTE* pOutput, DWORD cbInput)
{
    const DWORD cbWhole = cbInput & ~(DWORD)7;
    CipherBlocks<&CBlowfish::DecryptBlock>(pInput, pOutput, cbWhole);
    if (cbWhole < cbInput && pInput != pOutput)
        memcpy(pOutput + cbWhole, pInput + cbWhole, cbInput - cbWhole);
}

} // namespace tolmarch
