#pragma once

#include <windows.h>

namespace tolmarch {

// MD5 message digest over a file or a zero-terminated 8-bit string. One
// object digests one input: the state is not reset between calls.
class CMD5
{
public:
    enum SourceKind
    {
        SourceFile = 0,     // the input names a file
        SourceString = 1,   // the input is the text itself
    };

    explicit CMD5(DWORD dwSourceKind = SourceFile);

    // Digest of the input by the source kind. A file that cannot be opened
    // gives 16 zero bytes.
    void Digest(LPCSTR pszInput, BYTE digest[16]);

    // The digest as 32 lower-case hexadecimal digits, or "Can't Open File..."
    // when the file could not be opened. pszOutput holds 33 characters.
    void GetDigestString(LPCSTR pszInput, char pszOutput[33]);

    void DigestString(LPCSTR pszText, BYTE digest[16]);
    // FALSE (and a zeroed digest) when the file cannot be opened.
    BOOL DigestFile(LPCSTR pszPath, BYTE digest[16]);

    // The block transform and the little-endian decoding of its 64 bytes.
    static void Transform(DWORD state[4], const BYTE block[64]);
    static void Decode(DWORD* pOutput, const BYTE* pInput, DWORD cbInput);

private:
    void Update(const BYTE* pData, DWORD cbData);
    void Final(BYTE digest[16]);

    DWORD m_state[4];
    DWORD m_count[2];        // bit count, low word first
    BYTE m_buffer[64];
    DWORD m_dwSourceKind;
};

} // namespace tolmarch

using tolmarch::CMD5;
