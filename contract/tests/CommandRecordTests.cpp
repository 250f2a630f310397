// The copy-data record of a second start: building it and reading it safely.
#include <gtest/gtest.h>
#include <string.h>
#include "CommandRecord.h"

namespace {

// Any value but GUID_NULL would do: the tests must be able to tell a filled CLSID from a cleared
// one.
const CLSID kPlugin = { 0xD3FA4D1C, 0xBA3E, 0x4144, { 0xBF, 0xC6, 0xAB, 0xA3, 0x30, 0x72, 0xBD, 0xA9 } };

// Makes the 24-byte head alone, with no text behind it. Encoding and offset are free, so a test
// can describe records that BuildPluginCommandRecord does not produce.
std::vector<BYTE> Head(DWORD encoding, DWORD offset)
{
    std::vector<BYTE> bytes(sizeof(PluginCommandRecord), 0);
    PluginCommandRecord head = {};
    head.clsid = kPlugin;
    head.encoding = encoding;
    head.textOffset = offset;
    memcpy(bytes.data(), &head, sizeof(head));
    return bytes;
}

// The size is in bytes and decides whether the literal's NUL goes along: L"abc" with 8 bytes
// includes it, with 6 it does not.
void Append(std::vector<BYTE>& bytes, const void* data, size_t size)
{
    const BYTE* p = static_cast<const BYTE*>(data);
    bytes.insert(bytes.end(), p, p + size);
}

TEST(PluginCommandRecord, BuiltRecordHasTheFixedLayout)
{
    const std::wstring text = L"open,http://example.test/?q=a,b";
    const std::vector<BYTE> record = BuildPluginCommandRecord(kPlugin, text.c_str());
    // The text has 31 characters, so 2 * 31 + 26 = 88 bytes. The check is an ASSERT because the
    // lines below index into the record.
    ASSERT_EQ(2 * text.size() + 26, record.size());

    PluginCommandRecord head;
    memcpy(&head, record.data(), sizeof(head));
    EXPECT_TRUE(IsEqualGUID(kPlugin, head.clsid));
    EXPECT_EQ(1u, head.encoding);
    EXPECT_EQ(24u, head.textOffset);
    EXPECT_EQ(0, memcmp(record.data() + 24, text.c_str(), text.size() * 2));
    // The last two bytes together are the UTF-16 NUL.
    EXPECT_EQ(0, record[record.size() - 1]);
    EXPECT_EQ(0, record[record.size() - 2]);
}

// Covers an empty text, one without a comma and one outside ASCII: the record carries the text as
// it is and gives the comma no meaning.
TEST(PluginCommandRecord, RoundTripsTexts)
{
    const std::wstring texts[] = { L"open,http://example.test/", L"", L"no comma", L"\u65e5\u672c,\u8a9e" };
    for (const std::wstring& text : texts)
    {
        const std::vector<BYTE> record = BuildPluginCommandRecord(kPlugin, text.c_str());
        CLSID clsid;
        std::wstring read;
        ASSERT_TRUE(ReadPluginCommandRecord(record.data(), static_cast<DWORD>(record.size()), clsid, read));
        EXPECT_TRUE(IsEqualGUID(kPlugin, clsid));
        EXPECT_EQ(text, read);
    }
}

// These records are put together by hand, since the builder writes only offset 24 and encoding 1.
// Each is valid and must yield both the CLSID and the text.
TEST(PluginCommandRecord, AcceptsRecordsWithinTheLimit)
{
    struct Case { const char* name; std::vector<BYTE> bytes; std::wstring expected; };
    std::vector<Case> cases;

    // Text at a later, odd offset with padding before it.
    {
        // 24 bytes of head and 3 of padding put the text at 27. The padding is non-zero, so a
        // reader that started at 24 would get other characters.
        std::vector<BYTE> b = Head(1, 27);
        const BYTE pad[3] = { 9, 9, 9 };
        Append(b, pad, 3);
        Append(b, L"x,y", 8);
        cases.push_back({ "odd offset", b, L"x,y" });
    }
    // Bytes after the NUL are allowed.
    {
        std::vector<BYTE> b = Head(1, 24);
        // The 10 bytes are a, b, NUL, z, z; the literal's own NUL is left out. Reading has to stop
        // at the first NUL.
        Append(b, L"ab\0zz", 10);
        cases.push_back({ "trailing bytes", b, L"ab" });
    }
    // Only the low byte of the encoding counts.
    {
        std::vector<BYTE> b = Head(0x1001, 24);
        Append(b, L"wide", 10);
        cases.push_back({ "utf-16 with high bits", b, L"wide" });
    }
    {
        // The low byte is 0, so this is ANSI although the whole value is 256. Comparing the full
        // DWORD with 0 would send it down the UTF-16 path.
        std::vector<BYTE> b = Head(0x0100, 24);
        Append(b, "narrow,text", 12);
        cases.push_back({ "ansi with high bits", b, L"narrow,text" });
    }
    {
        std::vector<BYTE> b = Head(0, 24);
        // One NUL byte is a complete empty text: the conversion is skipped and the result is still
        // true.
        Append(b, "", 1);
        cases.push_back({ "empty ansi text", b, L"" });
    }

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLSID clsid = GUID_NULL;
        std::wstring text;
        ASSERT_TRUE(ReadPluginCommandRecord(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), clsid, text));
        EXPECT_TRUE(IsEqualGUID(kPlugin, clsid));
        EXPECT_EQ(c.expected, text);
    }
}

// The size is kept apart from the bytes, so a good record can be presented as a shorter one
// without being rebuilt.
TEST(PluginCommandRecord, RejectsRecordsThatBreakTheLimit)
{
    struct Case { const char* name; std::vector<BYTE> bytes; DWORD size; };
    std::vector<Case> cases;

    // This record is 38 bytes: 24 of head, 12 of text, 2 of NUL. Size 36 leaves six characters and
    // no NUL; size 37 adds half a NUL, which the division into whole characters drops.
    const std::vector<BYTE> good = BuildPluginCommandRecord(kPlugin, L"open,x");
    const DWORD goodSize = static_cast<DWORD>(good.size());
    cases.push_back({ "empty", good, 0 });
    cases.push_back({ "short head", good, 23 });
    cases.push_back({ "head only", good, 24 });
    cases.push_back({ "utf-16 NUL cut off", good, goodSize - 2 });
    cases.push_back({ "half of the NUL", good, goodSize - 1 });
    {
        std::vector<BYTE> b = Head(1, 1000);
        Append(b, L"abc", 8);
        cases.push_back({ "offset outside", b, static_cast<DWORD>(b.size()) });
    }
    {
        // Adding a length to this offset would wrap around in 32 bits. The reader compares the
        // offset itself with the size, so it is refused like 1000.
        std::vector<BYTE> b = Head(1, 0xFFFFFFF0u);
        Append(b, L"abc", 8);
        cases.push_back({ "offset near the top of the range", b, static_cast<DWORD>(b.size()) });
    }
    {
        // 24 + 8 = 32 is also the record's size. The offset check lets it through, and the record
        // fails because no byte is left for a NUL.
        std::vector<BYTE> b = Head(1, 32);
        Append(b, L"abc", 8);
        cases.push_back({ "offset exactly at the end", b, static_cast<DWORD>(b.size()) });
    }
    {
        std::vector<BYTE> b = Head(1, 24);
        Append(b, L"abc", 6);
        cases.push_back({ "utf-16 without NUL", b, static_cast<DWORD>(b.size()) });
    }
    {
        std::vector<BYTE> b = Head(1, 24);
        Append(b, "a\0b", 3);  // the character 'a', then a stray byte: no whole NUL character
        cases.push_back({ "utf-16 with a stray byte", b, static_cast<DWORD>(b.size()) });
    }
    {
        std::vector<BYTE> b = Head(0, 24);
        Append(b, "abc", 3);
        cases.push_back({ "ansi without NUL", b, static_cast<DWORD>(b.size()) });
    }

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both outputs start with old values, so the checks below show that a refusal clears them.
        CLSID clsid = kPlugin;
        std::wstring text = L"stale";
        EXPECT_FALSE(ReadPluginCommandRecord(c.bytes.data(), c.size, clsid, text));
        EXPECT_TRUE(IsEqualGUID(GUID_NULL, clsid));
        EXPECT_TRUE(text.empty());
    }

    CLSID clsid;
    std::wstring text;
    // A size of 100 would pass the size check, so the null test alone must stop this call.
    EXPECT_FALSE(ReadPluginCommandRecord(nullptr, 100, clsid, text));
}

} // namespace
