// The pre-check of every outside XML document of the engine: encodings it cannot read are refused
// before the parser sees them, and nesting is bounded.
#include <gtest/gtest.h>
#include <page/XmlSource.h>
#include <LoopbackHttpServer.h>
#include <atlbase.h>
#include <string>

using tolmarch::trellin::CXmlSource;

namespace {

// {2933BF95-7B36-11D2-B20E-00C04F983E60}
const IID kIID_IXMLDOMDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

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
    if (bom)
        put(0xFEFF);
    for (char ch : ascii)
        put((unsigned char)ch);
    return out;
}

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
    const std::string subset = "<!DOCTYPE keyword [<!ENTITY e SYSTEM 'file:///C:/windows/win.ini'>]><keyword>&e;</keyword>";
    // The same declaration and subset written in seven-bit text, where no '<' shows.
    const std::string utf7 = "<?xml version='1.0' encoding='UTF-7'?>"
                             "+ADw-+ACE-DOCTYPE keyword +AFs-+ADw-+ACE-ENTITY e SYSTEM 'file:///C:/windows/win.ini'+AD4-+AF0-+AD4-"
                             "+ADw-keyword+AD4-+ACY-e+ADsAPA-/keyword+AD4-";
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
        doc.Attach(pDoc);
        EXPECT_EQ(c.hr, CXmlSource::LoadBytes(doc, c.bytes, CXmlSource::RefuseDoctype));
        EXPECT_EQ(c.hr == S_OK, CXmlSource::IsParsed(doc));
        std::string checked = c.bytes;
        EXPECT_EQ(c.hr == S_OK, CXmlSource::CheckDoctype(checked, CXmlSource::AllowExternalDtd));
    }
}

TEST(XmlSource, NestingIsBounded)
{
    IXMLDOMDocument* pDoc = NULL;
    ASSERT_EQ(S_OK, CXmlSource::CreateDocument(&pDoc));
    CComPtr<IXMLDOMDocument> doc;
    doc.Attach(pDoc);
    // Where the parser tells its settings, the bound is the engine's.
    CComPtr<IXMLDOMDocument2> doc2;
    if (SUCCEEDED(doc->QueryInterface(kIID_IXMLDOMDocument2, reinterpret_cast<void**>(&doc2))))
    {
        CComVariant value;
        if (SUCCEEDED(doc2->getProperty(CComBSTR(L"MaxElementDepth"), &value)) && SUCCEEDED(value.ChangeType(VT_I4)))
        {
            EXPECT_EQ((long)CXmlSource::MaxElementDepth, value.lVal);
        }
    }
    EXPECT_EQ(S_OK, CXmlSource::LoadBytes(doc, Nested(200), CXmlSource::RefuseDoctype));
    EXPECT_EQ(S_FALSE, CXmlSource::LoadBytes(doc, Nested(CXmlSource::MaxElementDepth + 1), CXmlSource::RefuseDoctype));
    EXPECT_EQ(S_FALSE, CXmlSource::LoadBytes(doc, Nested(100000), CXmlSource::RefuseDoctype));
    EXPECT_EQ(S_OK, CXmlSource::LoadBytes(doc, Nested(CXmlSource::MaxElementDepth), CXmlSource::RefuseDoctype));

    // What only looks like a start tag does not count: empty elements, comments, character data,
    // processing instructions and quoted values, a thousand of each inside a list 200 deep.
    std::string inner;
    for (int i = 0; i < 1000; ++i)
        inner += "<x/><y a='>' b=\"e/>\"/><!-- <e> --><![CDATA[<e><e>]]><?pi <e>?>";
    std::string wide = Nested(200);
    wide.insert(200 * 3, inner);
    EXPECT_EQ(S_OK, CXmlSource::LoadBytes(doc, wide, CXmlSource::RefuseDoctype));
    // The same bound in two-byte text.
    std::string utf16 = "\xFF\xFE";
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
    endless.generatedBytes = (size_t)1 << 30;
    testkit::HttpResponse claims = testkit::HttpResponse::Text(200, "<keyword/>");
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
        volatile BOOL bRunning = TRUE;
        const std::wstring url = server.Url(c.path);
        EXPECT_EQ(c.hr, CXmlSource::LoadAddress(doc, url.c_str(), &bRunning, CXmlSource::RefuseDoctype));
    }
    server.Release();
}
