/*
 * Holds CBlowfish to known answers, starting with the block function on two 32-bit halves and
 * building up to whole buffers. Hex turns the digits of a test vector into bytes, and
 * BigEndianWord turns those into the halves that EncryptBlock and DecryptBlock change in place.
 * The buffer tests then cover what Encode and Decode add: byte order, zero completion, in-place
 * work and a partial tail. Each test sets a key with Initialize before it enciphers anything; the
 * tests share only the constant vector table.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "Blowfish.h"

namespace {

// Takes the digits in pairs, so "F0E1D2" gives F0, E1, D2. The loop needs both digits of a pair,
// so an odd last digit is dropped.
std::vector<BYTE> Hex(const char* hex)
{
    std::vector<BYTE> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        unsigned v = 0;
        // The width 2 keeps the scan to one byte; a bare %x would swallow all the digits that
        // follow.
        sscanf(hex + i, "%2x", &v);
        out.push_back((BYTE)v);
    }
    return out;
}

// The bytes FE DC BA 98 give 0xFEDCBA98. The caller must leave four bytes from at onwards, as
// nothing is checked here.
DWORD BigEndianWord(const std::vector<BYTE>& b, size_t at)
{
    return ((DWORD)b[at] << 24) | ((DWORD)b[at + 1] << 16) | ((DWORD)b[at + 2] << 8) | b[at + 3];
}

// All three are hex digits. The plain and cipher texts are one block of 16 digits, while the key
// may be any whole number of bytes, from 1 to 24 in the table.
struct Vector
{
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published test vectors; the variable-key rows take growing prefixes of one key.
const Vector kVectors[] = {
    { "0000000000000000", "0000000000000000", "4EF997456198DD78" },
    { "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A" },
    { "3000000000000000", "1000000000000001", "7D856F9A613063F2" },
    { "1111111111111111", "1111111111111111", "2466DD878B963C9D" },
    { "0123456789ABCDEF", "1111111111111111", "61F9C3802281B096" },
    { "1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7" },
    { "FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D" },
    { "7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B" },
    { "0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0" },
    { "F0", "FEDCBA9876543210", "F9AD597C49DB005E" },
    { "F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6" },
    { "F0E1D2", "FEDCBA9876543210", "E9C2B70A1BC65CF3" },
    { "F0E1D2C3B4", "FEDCBA9876543210", "B39E44481BDB1E6E" },
    { "F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82" },
    { "F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C" },
    { "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080" },
};

} // namespace

TEST(BlowfishTest, BlockFunctionMeetsPublishedVectorsAsHalves)
{
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(std::string(v.key) + " / " + v.plain);
        const std::vector<BYTE> key = Hex(v.key);
        const std::vector<BYTE> plain = Hex(v.plain);
        const std::vector<BYTE> cipher = Hex(v.cipher);

        // A new object for each row, so that no row leans on the key of the one before.
        CBlowfish bf;
        ASSERT_TRUE(bf.Initialize(key.data(), (DWORD)key.size()));
        DWORD l = BigEndianWord(plain, 0), r = BigEndianWord(plain, 4);
        bf.EncryptBlock(&l, &r);
        EXPECT_EQ(BigEndianWord(cipher, 0), l);
        EXPECT_EQ(BigEndianWord(cipher, 4), r);
        // The halves still hold the cipher text, so this undoes the call above and must give the
        // plain halves back.
        bf.DecryptBlock(&l, &r);
        EXPECT_EQ(BigEndianWord(plain, 0), l);
        EXPECT_EQ(BigEndianWord(plain, 4), r);
    }
}

// Key and block are those of a row in the vector table, so the cipher halves are already known and
// only the byte order of the buffer is tested here.
TEST(BlowfishTest, EncodeTakesBlockHalvesLeastSignificantByteFirst)
{
    // The plain halves 0xFEDCBA98 and 0x76543210, laid out little-endian.
    const BYTE plain[8] = { 0x98, 0xBA, 0xDC, 0xFE, 0x10, 0x32, 0x54, 0x76 };
    const std::vector<BYTE> key = Hex("F0E1D2C3B4A59687");
    CBlowfish bf;
    ASSERT_TRUE(bf.Initialize(key.data(), (DWORD)key.size()));

    BYTE out[8] = {};
    EXPECT_EQ(8u, bf.Encode(plain, out, 8));
    // E87A244E 2CC85E82 as two little-endian words.
    const BYTE expected[8] = { 0x4E, 0x24, 0x7A, 0xE8, 0x82, 0x5E, 0xC8, 0x2C };
    EXPECT_EQ(0, memcmp(expected, out, 8));

    BYTE back[8] = {};
    bf.Decode(out, back, 8);
    EXPECT_EQ(0, memcmp(plain, back, 8));
}

TEST(BlowfishTest, OutputLengthRoundsUpToWholeBlocks)
{
    // The last row is the largest multiple of 8 a DWORD can hold; rounding that first added a
    // whole 8 would wrap to 0.
    const struct
    {
        DWORD in, out;
    } cases[] = { { 0, 0 }, { 1, 8 }, { 7, 8 }, { 8, 8 }, { 9, 16 }, { 16, 16 }, { 17, 24 },
                  { 0xFFFFFFF8u, 0xFFFFFFF8u } };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, CBlowfish::GetOutputLength(c.in)) << c.in;
}

TEST(BlowfishTest, PartialLastBlockIsCompletedWithZeros)
{
    const std::string key = "0123456789abcdef0123456789abcdef";
    CBlowfish bf;
    ASSERT_TRUE(bf.Initialize((const BYTE*)key.data(), (DWORD)key.size()));

    // Lengths 8 and 16 end on a block boundary and must gain no extra block; the others end inside
    // a block, as 13 does, which becomes 16.
    for (DWORD len : { 1u, 5u, 8u, 13u, 16u, 100u }) {
        SCOPED_TRACE(len);
        std::vector<BYTE> plain(len);
        for (DWORD i = 0; i < len; ++i)
            plain[i] = (BYTE)(i * 37 + 1);

        const DWORD outLen = CBlowfish::GetOutputLength(len);
        // The 0xCC filling makes a byte that Encode left unwritten show up in the comparison
        // below.
        std::vector<BYTE> cipher(outLen, 0xCC);
        EXPECT_EQ(outLen, bf.Encode(plain.data(), cipher.data(), len));

        // Enciphering the zero-completed text gives the same bytes.
        std::vector<BYTE> padded(outLen, 0);
        memcpy(padded.data(), plain.data(), len);
        std::vector<BYTE> cipherPadded(outLen);
        bf.Encode(padded.data(), cipherPadded.data(), outLen);
        EXPECT_EQ(cipherPadded, cipher);

        std::vector<BYTE> back(outLen, 0xCC);
        bf.Decode(cipher.data(), back.data(), outLen);
        // The text length is not kept in the cipher text: decoding gives the zeros back too, so a
        // caller must remember len itself.
        EXPECT_EQ(padded, back);
    }
}

TEST(BlowfishTest, InPlaceMatchesSeparateBuffers)
{
    const BYTE key[] = { 1, 2, 3 };
    CBlowfish bf;
    ASSERT_TRUE(bf.Initialize(key, sizeof(key)));

    const std::string text = "The quick brown fox jumps";   // 25 bytes
    std::vector<BYTE> separate(CBlowfish::GetOutputLength((DWORD)text.size()));
    bf.Encode((const BYTE*)text.data(), separate.data(), (DWORD)text.size());

    // Sized for the output, not the text: Encode is told 25 bytes but writes 32, so an in-place
    // buffer needs the rounded length.
    std::vector<BYTE> inPlace(separate.size(), 0);
    memcpy(inPlace.data(), text.data(), text.size());
    bf.Encode(inPlace.data(), inPlace.data(), (DWORD)text.size());
    EXPECT_EQ(separate, inPlace);

    bf.Decode(inPlace.data(), inPlace.data(), (DWORD)inPlace.size());
    EXPECT_EQ(text, std::string((const char*)inPlace.data(), text.size()));
    // The seven bytes are the completion, 32 - 25.
    EXPECT_EQ(std::vector<BYTE>(7, 0), std::vector<BYTE>(inPlace.begin() + 25, inPlace.end()));
}

// The Blowfish key schedule mixes the key into 18 words of 4 bytes, which is 72 bytes; a longer
// key has nowhere left to go.
TEST(BlowfishTest, KeyBytesBeyondTheSeventySecondTakeNoPart)
{
    std::vector<BYTE> key(72);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = (BYTE)(i * 7 + 3);
    std::vector<BYTE> longer = key;
    longer.insert(longer.end(), { 0xAA, 0xBB, 0xCC });

    CBlowfish a, b;
    ASSERT_TRUE(a.Initialize(key.data(), (DWORD)key.size()));
    ASSERT_TRUE(b.Initialize(longer.data(), (DWORD)longer.size()));
    DWORD l1 = 1, r1 = 2, l2 = 1, r2 = 2;
    a.EncryptBlock(&l1, &r1);
    b.EncryptBlock(&l2, &r2);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}

// A refused call must leave the key schedule untouched. The halves expected at the end are those
// of the table row with this key and a plain text of all 11 bytes.
TEST(BlowfishTest, EmptyKeyIsRefusedAndKeepsTheEarlierKey)
{
    const std::vector<BYTE> key = Hex("0123456789ABCDEF");
    CBlowfish bf;
    ASSERT_TRUE(bf.Initialize(key.data(), (DWORD)key.size()));
    EXPECT_FALSE(bf.Initialize(key.data(), 0));
    // A length alone is not enough; a NULL key is refused as well.
    EXPECT_FALSE(bf.Initialize(NULL, 8));

    DWORD l = 0x11111111, r = 0x11111111;
    bf.EncryptBlock(&l, &r);
    EXPECT_EQ(0x61F9C380u, l);
    EXPECT_EQ(0x2281B096u, r);
}

TEST(BlowfishTest, DecodeLeavesATrailingPartialBlockAsItStands)
{
    const BYTE key[] = { 9, 9, 9, 9 };
    CBlowfish bf;
    ASSERT_TRUE(bf.Initialize(key, sizeof(key)));
    BYTE data[12] = { 1, 2, 3, 4, 5, 6, 7, 8, 0xA1, 0xA2, 0xA3, 0xA4 };
    BYTE out[12] = {};
    // Twelve bytes are one whole block and four over. Since out starts as zeros, finding A1 to A4
    // there shows that the tail was copied across.
    bf.Decode(data, out, 12);
    EXPECT_EQ(0, memcmp(data + 8, out + 8, 4));
    // Encode undoes Decode, so getting the first eight input bytes back proves that the whole
    // block was really deciphered.
    bf.Encode(out, out, 8);
    EXPECT_EQ(0, memcmp(data, out, 8));
}
