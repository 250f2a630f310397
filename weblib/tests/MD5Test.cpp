/*
 * Checks CMD5 in its two modes, text and file, through both output forms, the hex string and the
 * raw 16 bytes. Text digests are compared with fixed hex values. The file mode is then compared
 * with the text mode over the same bytes, so it relies on the first test for its reference. The
 * last test covers paths that cannot be opened.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "MD5.h"
#include "TempFolder.h"

namespace {

std::string DigestOf(const std::string& text)
{
    CMD5 md5(CMD5::SourceString);
    // Room for 32 hex digits and the terminator.
    char out[33] = {};
    md5.GetDigestString(text.c_str(), out);
    return out;
}

// Cycles through a to z, so index 26 gives 'a' again; the result holds no zero byte that would cut
// a C string short.
std::string Letters(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += (char)('a' + i % 26);
    return s;
}

// Keeps only the low bits of each character, so a path survives unchanged only if it is plain
// ASCII.
std::string Narrow(const std::wstring& w)
{
    std::string s;
    for (wchar_t ch : w)
        s += (char)ch;
    return s;
}

} // namespace

TEST(MD5Test, StringsGiveTheReferenceDigests)
{
    const struct
    {
        std::string text;
        const char* digest;
    } cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
          "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
          "57edf4a22be3c955ac49da2e2107b67a" },
        // Lengths around the closing block: one final block, two, and full blocks.
        { Letters(55), "0d7ae056b2f015cd7dc67494efd658f1" },
        { Letters(56), "31fcfb5165169eb55898e7e4cf34d19a" },
        { Letters(63), "1b30c0670c15e7da3c2ba7bce77ebe99" },
        { Letters(64), "a2eaf6295c32adc403865fd96a2f182b" },
        { Letters(65), "eba2cce0ca8df47e62414a736b3105a2" },
        { Letters(119), "b05187e08da41fa3ef16bd56afaafd99" },
        { Letters(120), "62af9b597a9f55e16ab2b897387fc052" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.digest, DigestOf(c.text)) << c.text.size() << " bytes";
}

TEST(MD5Test, FileDigestMatchesTheStringDigest)
{
    testkit::TempFolder folder;
    // 100000 bytes are 1562 blocks of 64 and 32 left over, so the file ends inside a block.
    const std::string body = Letters(100000);
    ASSERT_TRUE(folder.WriteFile(L"data.bin", body));

    CMD5 md5(CMD5::SourceFile);
    BYTE digest[16];
    md5.Digest(Narrow(folder / L"data.bin").c_str(), digest);

    CMD5 ref(CMD5::SourceString);
    BYTE expected[16];
    ref.Digest(body.c_str(), expected);
    EXPECT_EQ(0, memcmp(expected, digest, 16));
}

TEST(MD5Test, UnopenableFileZeroesTheWholeDigest)
{
    testkit::TempFolder folder;
    for (const std::string& path : { Narrow(folder / L"missing.bin"), std::string() }) {
        SCOPED_TRACE(path);
        CMD5 md5(CMD5::SourceFile);
        BYTE digest[16];
        // A nonzero fill proves that the zeroes expected below were written by Digest, in all 16
        // bytes.
        memset(digest, 0xAB, sizeof(digest));
        md5.Digest(path.c_str(), digest);
        EXPECT_EQ(std::string(16, '\0'), std::string((const char*)digest, 16));

        CMD5 text(CMD5::SourceFile);
        char out[33];
        text.GetDigestString(path.c_str(), out);
        EXPECT_STREQ("Can't Open File...", out);
    }
}
