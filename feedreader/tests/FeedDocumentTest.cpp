// Documents from elsewhere read no DTD: declarations that only name one are removed, those with
// an internal subset are refused.
#include <gtest/gtest.h>

#include <string>
#include <wchar.h>

#include "FeedDocument.h"
#include "TempFolder.h"
#include "TestXml.h"

namespace {

std::string Utf16le(const std::string& ascii, bool bom)
{
    std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (char ch : ascii) {
        out += ch;
        out += '\0';
    }
    return out;
}

// White space in place of a declaration.
std::string Blank(const std::string& declaration)
{
    return std::string(declaration.size(), ' ');
}

// The document type rule applied to the bytes in place.
bool Blanked(std::string& bytes)
{
    return CFeedDocument::BlankDoctype(reinterpret_cast<BYTE*>(bytes.empty() ? NULL : &bytes[0]), bytes.size());
}

} // namespace

TEST(FeedDocumentTest, DoctypeRule)
{
    const std::string root = "<rss version='0.91'><channel/></rss>";
    const std::string pub = "<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
                            "\"http://127.0.0.1:9/rss-0.91.dtd\">";
    const struct { const char* name; std::string in; bool ok; std::string out; } cases[] = {
        { "no declaration", root, true, root },
        { "xml declaration", "<?xml version='1.0'?>\n" + root, true, "<?xml version='1.0'?>\n" + root },
        { "public DTD", pub + root, true, Blank(pub) + root },
        { "public DTD after declaration and comment", "<?xml version='1.0'?><!-- c -->\n" + pub + "\n" + root, true,
          "<?xml version='1.0'?><!-- c -->\n" + Blank(pub) + "\n" + root },
        { "system DTD", "<!DOCTYPE rss SYSTEM 'x.dtd'>" + root, true, Blank("<!DOCTYPE rss SYSTEM 'x.dtd'>") + root },
        { "bracket in a literal", "<!DOCTYPE rss SYSTEM 'a[b>c'>" + root, true,
          Blank("<!DOCTYPE rss SYSTEM 'a[b>c'>") + root },
        { "name only", "<!DOCTYPE rss>" + root, true, Blank("<!DOCTYPE rss>") + root },
        { "byte order mark", "\xEF\xBB\xBF" + pub + root, true, "\xEF\xBB\xBF" + Blank(pub) + root },
        { "internal subset", "<!DOCTYPE rss [<!ENTITY a 'b'>]>" + root, false, "" },
        { "external DTD and internal subset", "<!DOCTYPE rss SYSTEM 'x.dtd' [ ]>" + root, false, "" },
        { "unterminated", "<!DOCTYPE rss SYSTEM 'x.dtd'", false, "" },
        { "unterminated literal", "<!DOCTYPE rss SYSTEM 'x.dtd>" + root, false, "" },
        { "other declaration first", "<!ENTITY a 'b'>" + root, false, "" },
        { "text first", "x" + root, false, "" },
        { "empty", "", false, "" },
        { "unterminated comment", "<!-- " + pub + root, false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.in;
        EXPECT_EQ(c.ok, Blanked(bytes));
        if (c.ok) {
            EXPECT_EQ(c.out, bytes);
        }
    }

    // The same in UTF-16, with and without a byte order mark.
    for (bool bom : { true, false }) {
        SCOPED_TRACE(bom);
        std::string bytes = Utf16le(pub + root, bom);
        EXPECT_TRUE(Blanked(bytes));
        EXPECT_EQ(Utf16le(Blank(pub) + root, bom), bytes);
        bytes = Utf16le("<!DOCTYPE rss [<!ENTITY a 'b'>]>" + root, bom);
        EXPECT_FALSE(Blanked(bytes));
    }
}

TEST(FeedDocumentTest, DocumentsWithDeclarationsParseOnlyWithoutInternalSubsets)
{
    const std::string root = "<rss version='0.91'><channel><title>t</title></channel></rss>";
    const struct { const char* name; std::string bytes; HRESULT hr; } cases[] = {
        { "public DTD", "<!DOCTYPE rss PUBLIC \"-//N//DTD RSS 0.91//EN\" \"http://127.0.0.1:9/x.dtd\">" + root, S_OK },
        { "entity from the DTD",
          "<!DOCTYPE rss SYSTEM \"http://127.0.0.1:9/x.dtd\"><rss version='0.91'><channel><title>&nbsp;</title>"
          "</channel></rss>",
          S_FALSE },
        { "entity bomb",
          "<!DOCTYPE rss [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
          "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>]>"
          "<rss version='0.91'><channel><title>&d;</title></channel></rss>",
          S_FALSE },
        { "external entity",
          "<!DOCTYPE rss [<!ENTITY e SYSTEM \"file:///C:/windows/win.ini\">]><rss version='0.91'><channel>"
          "<title>&e;</title></channel></rss>",
          S_FALSE },
        { "UTF-16", Utf16le("<!DOCTYPE rss SYSTEM 'x.dtd'>" + root, true), S_OK },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<IXMLDOMDocument> doc;
        ASSERT_TRUE(SUCCEEDED(CFeedDocument::Create(&doc)));
        EXPECT_EQ(c.hr, CFeedDocument::LoadBytes(doc, c.bytes));
        if (c.hr == S_OK) {
            CComPtr<IXMLDOMElement> element;
            ASSERT_EQ(S_OK, doc->get_documentElement(&element));
            CComBSTR name;
            element->get_nodeName(&name);
            EXPECT_STREQ(L"rss", name.m_str);
        }
    }
}

namespace {

// Four-byte text of the ASCII characters, little or big endian, with or without a mark.
std::string Utf32(const std::string& ascii, bool bigEndian, bool bom)
{
    std::string out;
    auto put = [&](unsigned ch) {
        const char b[4] = { (char)(ch & 0xFF), (char)((ch >> 8) & 0xFF), (char)((ch >> 16) & 0xFF), (char)(ch >> 24) };
        if (bigEndian)
            out.append({ b[3], b[2], b[1], b[0] });
        else
            out.append(b, 4);
    };
    if (bom)
        put(0xFEFF);
    for (char ch : ascii)
        put((unsigned char)ch);
    return out;
}

} // namespace

TEST(FeedDocumentTest, FourByteTextIsRefusedWhateverItsMarks)
{
    // Read two bytes at a time, a declaration with an internal subset would hide in such text.
    const std::string root = "<rss version='0.91'><channel/></rss>";
    const std::string hostile = "<!DOCTYPE rss [<!ENTITY a 'b'>]>" + root;
    for (const std::string& text : { root, hostile }) {
        for (bool big : { false, true }) {
            for (bool bom : { false, true }) {
                SCOPED_TRACE(std::string(text == root ? "plain" : "internal subset") + (big ? " BE" : " LE") +
                             (bom ? " mark" : ""));
                std::string bytes = Utf32(text, big, bom);
                const std::string before = bytes;
                std::string buffer = before;
                EXPECT_FALSE(CFeedDocument::BlankDoctype(reinterpret_cast<BYTE*>(&buffer[0]), buffer.size()));
                CComPtr<IXMLDOMDocument> doc;
                ASSERT_TRUE(SUCCEEDED(CFeedDocument::Create(&doc)));
                EXPECT_EQ(S_FALSE, CFeedDocument::LoadBytes(doc, before));
            }
        }
    }
}

TEST(FeedDocumentTest, TheBufferRuleBlanksTheDeclarationInPlace)
{
    // The loader's own buffer is parsed: the declaration turns into white space of the text's own
    // width, nothing moves, and what the rule refuses stays refused.
    const std::string root = "<rss version='0.91'><channel><title>t</title></channel></rss>";
    const std::string pub = "<!DOCTYPE rss SYSTEM 'http://127.0.0.1:9/x.dtd'>";
    const struct { const char* name; std::string in; bool ok; std::string out; } cases[] = {
        { "UTF-8", "<?xml version='1.0'?>" + pub + root, true,
          "<?xml version='1.0'?>" + std::string(pub.size(), ' ') + root },
        { "UTF-16 with a mark", Utf16le(pub + root, true), true, Utf16le(std::string(pub.size(), ' ') + root, true) },
        { "none", root, true, root },
        { "internal subset", "<!DOCTYPE rss [<!ENTITY a 'b'>]>" + root, false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string buffer = c.in;
        EXPECT_EQ(c.ok, CFeedDocument::BlankDoctype(reinterpret_cast<BYTE*>(&buffer[0]), buffer.size()));
        if (!c.ok)
            continue;
        EXPECT_EQ(c.out, buffer);
        std::string parsed = c.in;
        CComPtr<IXMLDOMDocument> doc;
        ASSERT_TRUE(SUCCEEDED(CFeedDocument::Create(&doc)));
        ASSERT_EQ(S_OK, CFeedDocument::LoadBuffer(doc, reinterpret_cast<BYTE*>(&parsed[0]), parsed.size()));
        CComPtr<IXMLDOMElement> element;
        ASSERT_EQ(S_OK, doc->get_documentElement(&element));
        CComBSTR name;
        element->get_nodeName(&name);
        EXPECT_STREQ(L"rss", name.m_str);
    }
}

// Elements nested deeper than the bound make a document fail as a bad one does, from the network
// and from a file alike; a few levels less still read. A file this program wrote is read at any
// depth its parser takes: its readers skip what lies deeper.
TEST(FeedDocumentTest, DeepNestingFailsAsABadDocument)
{
    auto nested = [](int depth) {
        // rss, channel and item are three levels; the rest are nested inside the description.
        std::string open, close;
        for (int i = 3; i < depth; ++i) {
            open += "<d>";
            close += "</d>";
        }
        return "<rss version=\"2.0\"><channel><title>t</title><item><title>i</title>" + open + close +
               "</item></channel></rss>";
    };
    // parserReads: a document without the bound reads it, so a refusal there is the bound's own.
    const struct { int depth; HRESULT hr; bool parserReads; } cases[] = {
        { CFeedDocument::MaxElementDepth - 6, S_OK, true },
        { CFeedDocument::MaxElementDepth + 1, S_FALSE, true },
        { 5000, S_FALSE, false },
    };
    // {2933BF90-7B36-11D2-B20E-00C04F983E60}
    const CLSID clsidPlain = { 0x2933bf90, 0x7b36, 0x11d2, { 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60 } };
    testkit::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        if (c.parserReads) {
            CComPtr<IXMLDOMDocument> plain;
            ASSERT_EQ(S_OK, ::CoCreateInstance(clsidPlain, NULL, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                               reinterpret_cast<void**>(&plain)));
            VARIANT_BOOL ok = VARIANT_FALSE;
            plain->put_async(VARIANT_FALSE);
            ASSERT_EQ(S_OK, plain->loadXML(CComBSTR(nested(c.depth).c_str()), &ok));
            ASSERT_EQ(VARIANT_TRUE, ok);
        }
        CComPtr<IXMLDOMDocument> doc;
        ASSERT_EQ(S_OK, CFeedDocument::Create(&doc));
        EXPECT_EQ(c.hr, CFeedDocument::LoadBytes(doc, nested(c.depth)));
        ASSERT_TRUE(folder.WriteFile(L"deep.xml", nested(c.depth)));
        CComPtr<IXMLDOMDocument> fromFile;
        ASSERT_EQ(S_OK, CFeedDocument::Create(&fromFile));
        EXPECT_EQ(c.hr, CFeedDocument::LoadFile(fromFile, (folder / L"deep.xml").c_str()));
        if (c.parserReads) {
            CComPtr<IXMLDOMDocument> own;
            ASSERT_EQ(S_OK, CFeedDocument::Create(&own));
            EXPECT_EQ(S_OK, CFeedDocument::LoadFile(own, (folder / L"deep.xml").c_str(), 0, CFeedDocument::AnyNesting));
        }
    }
}

// A file that cannot be read is told apart from one whose bytes do not load: missing, held open
// by another program, or damaged.
TEST(FeedDocumentTest, LoadFileTellsUnreadableFromDamaged)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"good.xml", "<a/>"));
    ASSERT_TRUE(folder.WriteFile(L"bad.xml", "<a>"));
    ASSERT_TRUE(folder.WriteFile(L"held.xml", "<a/>"));
    const HANDLE held = ::CreateFileW((folder / L"held.xml").c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    const struct { const wchar_t* name; bool ok; bool damaged; } cases[] = {
        { L"good.xml", true, false },
        { L"bad.xml", false, true },
        { L"missing.xml", false, false },
        { L"held.xml", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        CComPtr<IXMLDOMDocument> doc;
        ASSERT_EQ(S_OK, CFeedDocument::Create(&doc));
        const HRESULT hr = CFeedDocument::LoadFile(doc, (folder / c.name).c_str());
        EXPECT_EQ(c.ok, hr == S_OK);
        EXPECT_EQ(c.damaged, hr == S_FALSE);
    }
    ::CloseHandle(held);
}
