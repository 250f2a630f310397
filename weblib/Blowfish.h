#pragma once

#include <windows.h>

namespace tolmarch {

// Blowfish block cipher (64-bit blocks, 16 rounds) in electronic-codebook
// mode over byte buffers. A block's two 32-bit halves are taken from the
// buffer least significant byte first; key bytes are folded into the P-array
// most significant byte first.
class CBlowfish
{
public:
    CBlowfish();
    ~CBlowfish();

    CBlowfish(const CBlowfish&) = delete;
    CBlowfish& operator=(const CBlowfish&) = delete;

    // Runs the key schedule. A null key or a key of length 0 is refused
    // (FALSE) and leaves the cipher state as it was.
    BOOL Initialize(const BYTE* pKey, DWORD cbKey);

    // Length rounded up to a multiple of 8.
    static DWORD GetOutputLength(DWORD cbInput);

    // Enciphers cbInput bytes into pOutput, which must hold
    // GetOutputLength(cbInput) bytes; the last partial block is completed
    // with zero bytes. pInput and pOutput may be the same buffer.
    DWORD Encode(const BYTE* pInput, BYTE* pOutput, DWORD cbInput);

    // Deciphers every whole 8-byte block of pInput into pOutput. A trailing
    // partial block is copied unchanged.
    void Decode(const BYTE* pInput, BYTE* pOutput, DWORD cbInput);

    void EncryptBlock(DWORD* pLeft, DWORD* pRight) const;
    void DecryptBlock(DWORD* pLeft, DWORD* pRight) const;

private:
    DWORD F(DWORD x) const;
    // Runs the cbWhole bytes of whole blocks through Cipher into pOutput (which may be pInput).
    template <void (CBlowfish::*Cipher)(DWORD*, DWORD*) const>
    void CipherBlocks(const BYTE* pInput, BYTE* pOutput, DWORD cbWhole) const;

    DWORD* m_pP;     // 18 words
    DWORD* m_pS;     // 4 boxes of 256 words
};

} // namespace tolmarch

using tolmarch::CBlowfish;
