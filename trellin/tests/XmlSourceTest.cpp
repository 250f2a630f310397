// The pre-check of every outside XML document of the engine: encodings it cannot read are refused
// before the parser sees them, and nesting is bounded.
#include <gtest/gtest.h>
#include <page/XmlSource.h>
#include <LoopbackHttpServer.h>
#include <atlbase.h>
#include <string>
#include <vector>

using tolmarch::trellin::CXmlSource;

namespace {

// {2933BF95-7B36-11D2-B20E-00C04F983E60}
const IID kIID_IXMLDOMDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// Spells seven-bit text with each character as width bytes. With bigEndian the first byte takes
// the highest shift: for width 4 the shifts run 24, 16, 8, 0, so '<' becomes 00 00 00 3C; little
// endian gives 3C 00 00 00.
std::string Wide(const std::string& ascii, int width, bool bigEndian, bool bom)
{
    std::string out;
    auto put = [&](unsigned ch) {
        for (int i = 0; i < width; ++i)
        {
            const int shift = 8 * (bigEndian ? width - 1 - i : i);
            out += (char)((ch >> shift) & 0xFF);
        }
    };
    // The mark goes through the same put as the text, so its bytes follow the width and order: FF
    // FE for two-byte little endian, 00 00 FE FF for four-byte big endian.
    if (bom)
        put(0xFEFF);
    // The cast to unsigned char keeps a byte of 0x80 or above from being sign-extended into the
    // upper bytes.
    for (char ch : ascii)
        put((unsigned char)ch);
    return out;
}

// Builds depth elements, each inside the one before. A start tag is three characters long, so the
// innermost content position is depth * 3, which NestingIsBounded relies on when it inserts text
// there.
std::string Nested(int depth)
{
    std::string xml;
    for (int i = 0; i < depth; ++i)
        xml += "<e>";
    for (int i = 0; i < depth; ++i)
        xml += "</e>";
    return xml;
}

} // namespace

TEST(XmlSource, EncodingsThePreCheckCannotReadAreRefused)
{
    const std::string plain = "<keyword><w v='a'>abc</w></keyword>";
    // An internal subset that declares an entity on a local file. Wide() spells the same text in
    // four-byte characters further down, so a refusal there can't be put down to harmless content.
    const std::string subset = "<!DOCTYPE keyword [<!ENTITY e SYSTEM 'file:///C:/windows/win.ini'>]><keyword>&e;</keyword>";
    // The same declaration and subset written in seven-bit text, where no '<' shows.
    const std::string utf7 = "<?xml version='1.0' encoding='UTF-7'?>"
                             "+ADw-+ACE-DOCTYPE keyword +AFs-+ADw-+ACE-ENTITY e SYSTEM 'file:///C:/windows/win.ini'+AD4-+AF0-+AD4-"
                             "+ADw-keyword+AD4-+ACY-e+ADsAPA-/keyword+AD4-";
    // hr is the result LoadBytes must give. S_OK also means that IsParsed and CheckDoctype answer
    // true, and S_FALSE that both answer false.
    struct Case { const char* what; std::string bytes; HRESULT hr; };
    const Case cases[] = {
        { "UTF-8", plain, S_OK },
        { "UTF-8 with a mark", "\xEF\xBB\xBF" + plain, S_OK },
        { "UTF-16 with a mark", Wide(plain, 2, false, true), S_OK },
        { "UTF-16 big endian", Wide(plain, 2, true, true), S_OK },
        { "declared ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?>" + plain, S_OK },
        { "subset in UTF-8", subset, S_FALSE },
        { "UTF-7 declared", utf7, S_FALSE },
        { "UTF-7 declared in capitals and double quotes",
          "<?xml version=\"1.0\" encoding = \"UTF-7\" ?>" + plain, S_FALSE },
        { "UTF-7 by its mark", "+/v8-" + plain, S_FALSE },
        { "UTF-32 declared", "<?xml version='1.0' encoding='utf-32'?>" + plain, S_FALSE },
        { "UCS-4 declared", "<?xml version='1.0' encoding='ISO-10646-UCS-4'?>" + plain, S_FALSE },
        { "UTF-32 LE with a mark", Wide(subset, 4, false, true), S_FALSE },
        { "UTF-32 LE without", Wide(subset, 4, false, false), S_FALSE },
        { "UTF-32 BE with a mark", Wide(subset, 4, true, true), S_FALSE },
        { "UTF-32 BE without", Wide(subset, 4, true, false), S_FALSE },
        { "UTF-32 of a plain list", Wide(plain, 4, false, true), S_FALSE },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        IXMLDOMDocument* pDoc = NULL;
        ASSERT_EQ(S_OK, CXmlSource::CreateDocument(&pDoc));
        CComPtr<IXMLDOMDocument> doc;
        // Attach takes over the reference CreateDocument handed out without adding one, so the
        // document is released once, at the end of each round.
        doc.Attach(pDoc);
        EXPECT_EQ(c.hr, CXmlSource::LoadBytes(doc, c.bytes, CXmlSource::RefuseDoctype));
        EXPECT_EQ(c.hr == S_OK, CXmlSource::IsParsed(doc));
        // CheckDoctype takes its text by reference and may shorten it, so it gets a copy of the
        // const case. It runs with AllowExternalDtd while the load uses RefuseDoctype: the
        // refusals here hold under the more lenient mode too.
        std::string checked = c.bytes;
        EXPECT_EQ(c.hr == S_OK, CXmlSource::CheckDoctype(checked, CXmlSource::AllowExternalDtd));
    }
}

// Runs several loads through one document object, accepted and refused ones in turn, so it also
// shows that a refused load doesn't spoil the next one.
TEST(XmlSource, NestingIsBounded)
{
    IXMLDOMDocument* pDoc = NULL;
    ASSERT_EQ(S_OK, CXmlSource::CreateDocument(&pDoc));
    CComPtr<IXMLDOMDocument> doc;
    doc.Attach(pDoc);
    // Where the parser tells its settings, the bound is the engine's.
    CComPtr<IXMLDOMDocument2> doc2;
    // The newer interface is optional here: without it, or without a readable MaxElementDepth
    // property, the comparison is skipped and the loads below carry the test alone.
    if (SUCCEEDED(doc->QueryInterface(kIID_IXMLDOMDocument2, reinterpret_cast<void**>(&doc2))))
    {
        CComVariant value;
        if (SUCCEEDED(doc2->getProperty(CComBSTR(L"MaxElementDepth"), &value)) && SUCCEEDED(value.ChangeType(VT_I4)))
        {
            EXPECT_EQ((long)CXmlSource::MaxElementDepth, value.lVal);
        }
    }
    EXPECT_EQ(S_OK, CXmlSource::LoadBytes(doc, Nested(200), CXmlSource::RefuseDoctype));
    // One level over the bound is refused, and the exact bound passes two lines further down, so
    // the limit is inclusive. The 100000 levels in between stand for input far beyond it.
    EXPECT_EQ(S_FALSE, CXmlSource::LoadBytes(doc, Nested(CXmlSource::MaxElementDepth + 1), CXmlSource::RefuseDoctype));
    EXPECT_EQ(S_FALSE, CXmlSource::LoadBytes(doc, Nested(100000), CXmlSource::RefuseDoctype));
    EXPECT_EQ(S_OK, CXmlSource::LoadBytes(doc, Nested(CXmlSource::MaxElementDepth), CXmlSource::RefuseDoctype));

    // What only looks like a start tag does not count: empty elements, comments, character data,
    // processing instructions and quoted values, a thousand of each inside a list 200 deep.
    std::string inner;
    // If a scan took one of these forms for a start tag, it would count up to a thousand more open
    // levels on top of the 200. The y element holds '>' and "/>" inside quotes, so a scan that
    // ignored quotes would end the tag too early.
    for (int i = 0; i < 1000; ++i)
        inner += "<x/><y a='>' b=\"e/>\"/><!-- <e> --><![CDATA[<e><e>]]><?pi <e>?>";
    std::string wide = Nested(200);
    // Offset 600 is just after the two hundredth "<e>" and before the first "</e>", so the added
    // content sits at the deepest level.
    wide.insert(200 * 3, inner);
    EXPECT_EQ(S_OK, CXmlSource::LoadBytes(doc, wide, CXmlSource::RefuseDoctype));
    // The same bound in two-byte text.
    std::string utf16 = "\xFF\xFE";
    // The zero byte is added as a char; a "\0" string literal would append nothing. '<' becomes 3C
    // 00, which matches the FF FE mark in front.
    for (char ch : Nested(CXmlSource::MaxElementDepth + 1))
        utf16 += std::string(1, ch) + '\0';
    EXPECT_EQ(S_FALSE, CXmlSource::LoadBytes(doc, utf16, CXmlSource::RefuseDoctype));
}

TEST(XmlSource, AddressesGiveAtMostTheBoundInBytes)
{
    // A document that never ends, or claims more than the bound, is refused instead of filling the
    // process; one within the bound loads.
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    testkit::HttpResponse endless;
    endless.framing = testkit::HttpResponse::Framing::None;
    // One GiB, which is 1073741824 bytes. Framing None leaves the response without a stated
    // length, so only the bytes that arrive can show that it is too large.
    endless.generatedBytes = (size_t)1 << 30;
    testkit::HttpResponse claims = testkit::HttpResponse::Text(200, "<keyword/>");
    // The body is the ten characters of "<keyword/>" while the stated length is 1.5 billion, so
    // little real data stands behind the claim.
    claims.claimedLength = 1500000000LL;
    claims.stallAfter = 5;
    server.Route("/endless", endless);
    server.Route("/claims", claims);
    server.Route("/fits", testkit::HttpResponse::Text(200, "<keyword><w v='a'>abc</w></keyword>"));
    const struct { const char* path; HRESULT hr; } cases[] = {
        { "/endless", S_FALSE }, { "/claims", S_FALSE }, { "/fits", S_OK },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        IXMLDOMDocument* pDoc = NULL;
        ASSERT_EQ(S_OK, CXmlSource::CreateDocument(&pDoc));
        CComPtr<IXMLDOMDocument> doc;
        doc.Attach(pDoc);
        // The flag stays TRUE throughout, so a refusal can't be the result of a load told to stop.
        volatile BOOL bRunning = TRUE;
        const std::wstring url = server.Url(c.path);
        EXPECT_EQ(c.hr, CXmlSource::LoadAddress(doc, url.c_str(), &bRunning, CXmlSource::RefuseDoctype));
    }
    server.Release();
}

namespace {

// The text in EBCDIC (code page 037), for the characters the cases use.
std::string Ebcdic(const std::string& ascii)
{
    std::string out;
    for (char c : ascii)
    {
        unsigned char e = 0x6F;   // '?' for anything not listed
        if (c >= 'a' && c <= 'i') e = (unsigned char)(0x81 + (c - 'a'));
        else if (c >= 'j' && c <= 'r') e = (unsigned char)(0x91 + (c - 'j'));
        else if (c >= 's' && c <= 'z') e = (unsigned char)(0xA2 + (c - 's'));
        else if (c >= 'A' && c <= 'I') e = (unsigned char)(0xC1 + (c - 'A'));
        else if (c >= 'J' && c <= 'R') e = (unsigned char)(0xD1 + (c - 'J'));
        else if (c >= 'S' && c <= 'Z') e = (unsigned char)(0xE2 + (c - 'S'));
        else if (c >= '0' && c <= '9') e = (unsigned char)(0xF0 + (c - '0'));
        else
        {
            // Characters outside the letters, the digits and this table keep the '?' value set
            // above, so a new case that uses another mark needs an entry here first.
            static const struct { char a; unsigned char e; } kMarks[] = {
                {' ', 0x40}, {'<', 0x4C}, {'>', 0x6E}, {'?', 0x6F}, {'=', 0x7E}, {'"', 0x7F}, {'\'', 0x7D},
                {'/', 0x61}, {'!', 0x5A}, {'-', 0x60}, {'.', 0x4B}, {'[', 0xBA}, {']', 0xBB}, {';', 0x5E},
                {'&', 0x50}, {':', 0x7A}, {'_', 0x6D},
            };
            for (const auto& m : kMarks)
                if (m.a == c)
                    e = m.e;
        }
        out += (char)e;
    }
    return out;
}

} // namespace

// Checks both the verdict and the text CheckDoctype leaves behind. With AllowExternalDtd a DOCTYPE
// that names only an external file is cut out and the rest is kept; one with an internal subset
// makes the whole text fail.
TEST(XmlSource, TextThatDoesNotStartAsMarkupItCanReadIsRefused)
{
    // An entity that reads a local file, declared in text whose markup the check cannot see.
    const std::string entity = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///c:/windows/win.ini\">]><a>&e;</a>";
    const std::string sjis = "<?xml version='1.0' encoding='Shift_JIS'?>";
    // after is the text expected once the check has passed and is compared only then, so refused
    // cases leave it empty.
    struct Case { const char* what; std::string bytes; bool passed; std::string after; };
    // The double-byte cases depend on the declared encoding. In Shift_JIS 0x83 takes the next byte
    // with it, so the '[' after it opens nothing, and a lead byte directly before '<' or at the
    // end of the text is refused. 0xB1 and 0xB2 are complete characters and pass unchanged.
    const Case cases[] = {
        { "EBCDIC with a declaration", Ebcdic("<?xml version=\"1.0\" encoding=\"IBM037\"?>" + entity), false, "" },
        { "EBCDIC without one", Ebcdic(entity), false, "" },
        { "EBCDIC blanks first", Ebcdic("  <a/>"), false, "" },
        { "text before the markup", "junk<a/>", false, "" },
        { "blanks before the markup", " \r\n\t<a/>", true, " \r\n\t<a/>" },
        { "a mark, then markup", "\xEF\xBB\xBF<a/>", true, "\xEF\xBB\xBF<a/>" },
        { "two-byte text without a mark", Wide("<a/>", 2, false, false), true, Wide("<a/>", 2, false, false) },
        { "two-byte text with a mark", Wide(" <a/>", 2, true, true), true, Wide(" <a/>", 2, true, true) },
        // A double-byte character whose second byte is '[' is a character, not a subset.
        { "Shift_JIS name with '[' second", sjis + "<!DOCTYPE a\x83[ SYSTEM 'a.dtd'><a/>", true, sjis + "<a/>" },
        { "GBK name with ']' second", "<?xml version='1.0' encoding='GBK'?><!DOCTYPE a\xB0] SYSTEM 'a.dtd'><a/>",
          true, "<?xml version='1.0' encoding='GBK'?><a/>" },
        { "Shift_JIS with a real subset", sjis + "<!DOCTYPE a\x83[ [<!ENTITY e 'x'>]><a/>", false, "" },
        { "Shift_JIS lead before markup", sjis + "<a>\x81<b/></a>", false, "" },
        { "Shift_JIS lead at the end", sjis + "<a/>\x81", false, "" },
        { "Shift_JIS one-byte katakana", sjis + "<a>\xB1\xB2</a>", true, sjis + "<a>\xB1\xB2</a>" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The check edits this copy in place; the untouched c.bytes are needed again for the load
        // below.
        std::string checked = c.bytes;
        EXPECT_EQ(c.passed, CXmlSource::CheckDoctype(checked, CXmlSource::AllowExternalDtd));
        if (c.passed)
        {
            EXPECT_EQ(c.after, checked);
        }
        // A refused text fails the load with a parse error, as bytes that do not parse do.
        if (!c.passed)
        {
            IXMLDOMDocument* pDoc = NULL;
            ASSERT_EQ(S_OK, CXmlSource::CreateDocument(&pDoc));
            CComPtr<IXMLDOMDocument> doc;
            doc.Attach(pDoc);
            EXPECT_EQ(S_FALSE, CXmlSource::LoadBytes(doc, c.bytes, CXmlSource::AllowExternalDtd));
            EXPECT_FALSE(CXmlSource::IsParsed(doc));
        }
    }
}

// Uses up the address space, loads a large text, and expects E_OUTOFMEMORY as a return value,
// neither an exception nor the S_FALSE of text that doesn't parse.
TEST(XmlSource, MemoryRunningOutIsToldApartFromBytesThatDoNotLoad)
{
    // Text larger than any stretch of address space left: the check's copy of it cannot be made.
    const std::string big = "<a>" + std::string(64 * 1024 * 1024, 'x') + "</a>";
    IXMLDOMDocument* pDoc = NULL;
    ASSERT_EQ(S_OK, CXmlSource::CreateDocument(&pDoc));
    CComPtr<IXMLDOMDocument> doc;
    doc.Attach(pDoc);
    std::vector<void*> taken;
    // Reserves blocks of one size until that fails, then halves the size: 1 GiB, 512 MiB and so on
    // down to 16 MiB. When the loop ends, a request for 16 MiB has just failed, so a 64 MiB copy
    // finds no room, while small allocations can still be served from what is left.
    for (SIZE_T size = (SIZE_T)1 << 30; size >= (SIZE_T)16 << 20;)
    {
        // Reserving without committing takes address space but no memory behind it, which is
        // enough to make large allocations fail.
        void* p = ::VirtualAlloc(NULL, size, MEM_RESERVE, PAGE_NOACCESS);
        if (p)
            taken.push_back(p);
        else
            size /= 2;
    }
    // A start value that neither expectation accepts, so a call that throws can't pass for one
    // that returned a result.
    HRESULT hr = E_UNEXPECTED;
    bool bThrew = false;
    // An exception is caught and only noted, so that the reservations below are given back in
    // either case.
    try
    {
        hr = CXmlSource::LoadBytes(doc, big, CXmlSource::RefuseDoctype);
    }
    catch (...)
    {
        bThrew = true;
    }
    // Released before the expectations run, since reporting a failure needs memory of its own.
    for (void* p : taken)
        ::VirtualFree(p, 0, MEM_RELEASE);
    EXPECT_FALSE(bThrew);
    EXPECT_EQ(E_OUTOFMEMORY, hr);
    // Bytes that do not load are told as such.
    EXPECT_EQ(S_FALSE, CXmlSource::LoadBytes(doc, "<a", CXmlSource::RefuseDoctype));
}
