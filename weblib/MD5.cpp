/*
 * Computes MD5 digests of strings and files. Update feeds bytes into a 64-byte buffer and passes
 * each full block to Transform, which folds it into the four-word state; Final pads the message,
 * appends its bit length and writes the state out as 16 bytes. The state, bit count and buffer are
 * set up in the constructor alone, and Final runs after the last input byte because it changes all
 * three. Digest and GetDigestString pick the string or file path by the source kind, and any value
 * other than SourceString means a file.
 */
#include "MD5.h"

#include <stdio.h>
#include <string.h>

namespace tolmarch {

namespace {

// n must stay between 1 and 31, since a shift by 32 is undefined; the rounds use 4 to 23.
// Rotl(0x80000001, 4) gives 0x00000018.
inline DWORD Rotl(DWORD x, int n) { return (x << n) | (x >> (32 - n)); }

#define MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define MD5_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Each step overwrites only its first argument, so a to d must be plain variables.
#define FF(a, b, c, d, x, s, t) a = b + Rotl(a + MD5_F(b, c, d) + (x) + (DWORD)(t), s)
#define GG(a, b, c, d, x, s, t) a = b + Rotl(a + MD5_G(b, c, d) + (x) + (DWORD)(t), s)
#define HH(a, b, c, d, x, s, t) a = b + Rotl(a + MD5_H(b, c, d) + (x) + (DWORD)(t), s)
#define II(a, b, c, d, x, s, t) a = b + Rotl(a + MD5_I(b, c, d) + (x) + (DWORD)(t), s)

// Writes words low byte first whatever the machine's byte order: 0x12345678 becomes 78 56 34 12.
// cbOutput must be a multiple of 4.
void Encode(BYTE* pOutput, const DWORD* pInput, DWORD cbOutput)
{
    for (DWORD i = 0, j = 0; j < cbOutput; ++i, j += 4) {
        pOutput[j] = (BYTE)pInput[i];
        pOutput[j + 1] = (BYTE)(pInput[i] >> 8);
        pOutput[j + 2] = (BYTE)(pInput[i] >> 16);
        pOutput[j + 3] = (BYTE)(pInput[i] >> 24);
    }
}

const char kCantOpen[] = "Can't Open File...";

} // namespace

CMD5::CMD5(DWORD dwSourceKind)
    : m_dwSourceKind(dwSourceKind)
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_count[0] = m_count[1] = 0;
    memset(m_buffer, 0, sizeof(m_buffer));
}

void CMD5::Decode(DWORD* pOutput, const BYTE* pInput, DWORD cbInput)
{
    // Assembling words from single bytes lets the input start at any address, which Update relies
    // on when it passes blocks straight from the caller's data.
    for (DWORD i = 0, j = 0; j < cbInput; ++i, j += 4) {
        pOutput[i] = (DWORD)pInput[j] | ((DWORD)pInput[j + 1] << 8) |
                     ((DWORD)pInput[j + 2] << 16) | ((DWORD)pInput[j + 3] << 24);
    }
}

void CMD5::Transform(DWORD state[4], const BYTE block[64])
{
    DWORD a = state[0], b = state[1], c = state[2], d = state[3];
    DWORD x[16];
    Decode(x, block, 64);

    // The variables rotate through the argument list instead of having their values moved, so each
    // step depends on the one before and the order is fixed.
    FF(a, b, c, d, x[ 0],  7, 0xd76aa478);
    FF(d, a, b, c, x[ 1], 12, 0xe8c7b756);
    FF(c, d, a, b, x[ 2], 17, 0x242070db);
    FF(b, c, d, a, x[ 3], 22, 0xc1bdceee);
    FF(a, b, c, d, x[ 4],  7, 0xf57c0faf);
    FF(d, a, b, c, x[ 5], 12, 0x4787c62a);
    FF(c, d, a, b, x[ 6], 17, 0xa8304613);
    FF(b, c, d, a, x[ 7], 22, 0xfd469501);
    FF(a, b, c, d, x[ 8],  7, 0x698098d8);
    FF(d, a, b, c, x[ 9], 12, 0x8b44f7af);
    FF(c, d, a, b, x[10], 17, 0xffff5bb1);
    FF(b, c, d, a, x[11], 22, 0x895cd7be);
    FF(a, b, c, d, x[12],  7, 0x6b901122);
    FF(d, a, b, c, x[13], 12, 0xfd987193);
    FF(c, d, a, b, x[14], 17, 0xa679438e);
    FF(b, c, d, a, x[15], 22, 0x49b40821);

    // From here the word index no longer runs in order: it advances by 5 modulo 16 in this round,
    // then by 3, then by 7.
    GG(a, b, c, d, x[ 1],  5, 0xf61e2562);
    GG(d, a, b, c, x[ 6],  9, 0xc040b340);
    GG(c, d, a, b, x[11], 14, 0x265e5a51);
    GG(b, c, d, a, x[ 0], 20, 0xe9b6c7aa);
    GG(a, b, c, d, x[ 5],  5, 0xd62f105d);
    GG(d, a, b, c, x[10],  9, 0x02441453);
    GG(c, d, a, b, x[15], 14, 0xd8a1e681);
    GG(b, c, d, a, x[ 4], 20, 0xe7d3fbc8);
    GG(a, b, c, d, x[ 9],  5, 0x21e1cde6);
    GG(d, a, b, c, x[14],  9, 0xc33707d6);
    GG(c, d, a, b, x[ 3], 14, 0xf4d50d87);
    GG(b, c, d, a, x[ 8], 20, 0x455a14ed);
    GG(a, b, c, d, x[13],  5, 0xa9e3e905);
    GG(d, a, b, c, x[ 2],  9, 0xfcefa3f8);
    GG(c, d, a, b, x[ 7], 14, 0x676f02d9);
    GG(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    HH(a, b, c, d, x[ 5],  4, 0xfffa3942);
    HH(d, a, b, c, x[ 8], 11, 0x8771f681);
    HH(c, d, a, b, x[11], 16, 0x6d9d6122);
    HH(b, c, d, a, x[14], 23, 0xfde5380c);
    HH(a, b, c, d, x[ 1],  4, 0xa4beea44);
    HH(d, a, b, c, x[ 4], 11, 0x4bdecfa9);
    HH(c, d, a, b, x[ 7], 16, 0xf6bb4b60);
    HH(b, c, d, a, x[10], 23, 0xbebfbc70);
    HH(a, b, c, d, x[13],  4, 0x289b7ec6);
    HH(d, a, b, c, x[ 0], 11, 0xeaa127fa);
    HH(c, d, a, b, x[ 3], 16, 0xd4ef3085);
    HH(b, c, d, a, x[ 6], 23, 0x04881d05);
    HH(a, b, c, d, x[ 9],  4, 0xd9d4d039);
    HH(d, a, b, c, x[12], 11, 0xe6db99e5);
    HH(c, d, a, b, x[15], 16, 0x1fa27cf8);
    HH(b, c, d, a, x[ 2], 23, 0xc4ac5665);

    II(a, b, c, d, x[ 0],  6, 0xf4292244);
    II(d, a, b, c, x[ 7], 10, 0x432aff97);
    II(c, d, a, b, x[14], 15, 0xab9423a7);
    II(b, c, d, a, x[ 5], 21, 0xfc93a039);
    II(a, b, c, d, x[12],  6, 0x655b59c3);
    II(d, a, b, c, x[ 3], 10, 0x8f0ccc92);
    II(c, d, a, b, x[10], 15, 0xffeff47d);
    II(b, c, d, a, x[ 1], 21, 0x85845dd1);
    II(a, b, c, d, x[ 8],  6, 0x6fa87e4f);
    II(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    II(c, d, a, b, x[ 6], 15, 0xa3014314);
    II(b, c, d, a, x[13], 21, 0x4e0811a1);
    II(a, b, c, d, x[ 4],  6, 0xf7537e82);
    II(d, a, b, c, x[11], 10, 0xbd3af235);
    II(c, d, a, b, x[ 2], 15, 0x2ad7d2bb);
    II(b, c, d, a, x[ 9], 21, 0xeb86d391);

    // Adding to the old state, modulo 2^32, chains this block to all earlier ones.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void CMD5::Update(const BYTE* pData, DWORD cbData)
{
    // Bytes already waiting in the buffer, taken before the count moves on.
    DWORD index = (m_count[0] >> 3) & 0x3F;

    // A sum smaller than what was added has wrapped: 0xFFFFFFF8 plus 8 bits gives 0, so one is
    // carried into the high word.
    const DWORD bitsLow = cbData << 3;
    if ((m_count[0] += bitsLow) < bitsLow)
        ++m_count[1];
    // These are the three bits the shift above drops: 0x20000000 bytes add 0 to the low word and 1
    // to the high word.
    m_count[1] += cbData >> 29;

    const DWORD room = 64 - index;
    DWORD i = 0;
    if (cbData >= room) {
        memcpy(&m_buffer[index], pData, room);
        Transform(m_state, m_buffer);
        // With 10 bytes waiting and 200 given, 54 fill the buffer, two blocks go directly from
        // pData, and 18 bytes are left to keep.
        for (i = room; i + 63 < cbData; i += 64)
            Transform(m_state, pData + i);
        index = 0;
    }
    memcpy(&m_buffer[index], pData + i, cbData - i);
}

void CMD5::Final(BYTE digest[16])
{
    static const BYTE kPadding[64] = { 0x80 };
    BYTE bits[8];
    // The length must be saved before padding, because Update counts the padding too.
    Encode(bits, m_count, 8);

    const DWORD index = (m_count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. At least one byte is added:
    // index 55 gives 1, index 56 gives 64, the whole of kPadding.
    const DWORD padLen = (index < 56) ? (56 - index) : (120 - index);
    Update(kPadding, padLen);
    Update(bits, 8);
    Encode(digest, m_state, 16);
}

void CMD5::DigestString(LPCSTR pszText, BYTE digest[16])
{
    // A null pointer gives the same digest as an empty string.
    if (pszText)
        Update((const BYTE*)pszText, (DWORD)strlen(pszText));
    Final(digest);
}

BOOL CMD5::DigestFile(LPCSTR pszPath, BYTE digest[16])
{
    // A null or empty path is treated as a file that cannot be opened.
    FILE* fp = (pszPath && *pszPath) ? fopen(pszPath, "rb") : NULL;
    if (fp == NULL) {
        memset(digest, 0, 16);
        return FALSE;
    }
    BYTE chunk[16384];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), fp)) > 0)
        Update(chunk, (DWORD)got);
    fclose(fp);
    Final(digest);
    return TRUE;
}

void CMD5::Digest(LPCSTR pszInput, BYTE digest[16])
{
    if (m_dwSourceKind == SourceString)
        DigestString(pszInput, digest);
    else
        DigestFile(pszInput, digest);
}

void CMD5::GetDigestString(LPCSTR pszInput, char pszOutput[33])
{
    BYTE digest[16];
    BOOL opened = TRUE;
    if (m_dwSourceKind == SourceString)
        DigestString(pszInput, digest);
    else
        opened = DigestFile(pszInput, digest);

    if (!opened) {
        // The copied size includes the terminating zero, 19 bytes in all, which fits the 33 of the
        // output.
        memcpy(pszOutput, kCantOpen, sizeof(kCantOpen));
        return;
    }
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        pszOutput[2 * i] = kHex[digest[i] >> 4];
        pszOutput[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    pszOutput[32] = '\0';
}

} // namespace tolmarch
