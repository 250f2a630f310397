// Text for kept XML files: what XML 1.0 cannot hold is dropped, everything else kept, and the
// result written by the XML library reads back as it was.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <msxml2.h>

#include <string>

#include "XmlText.h"

using tolmarch::XmlWritableText;

namespace {

struct Row
{
    std::wstring text;
    std::wstring kept;
};

const Row kRows[] = {
    { L"", L"" },
    { L"plain & <markup> \"quoted\" 'single'", L"plain & <markup> \"quoted\" 'single'" },
    { L"tab\tline\ncarriage\r", L"tab\tline\ncarriage\r" },
    { std::wstring(L"nul\0inside", 10), L"nulinside" },
    { L"\x01\x02\x08\x0B\x0C\x0E\x1F" L"controls", L"controls" },
    { L"\x7F\x80\x9F" L"C1 kept", L"\x7F\x80\x9F" L"C1 kept" },
    { L"日本語 \U0001F600 \xD7FF\xE000\xFFFD", L"日本語 \U0001F600 \xD7FF\xE000\xFFFD" },
    { L"\xFFFE" L"non\xFFFF" L"chars", L"nonchars" },
    { L"lone high \xD83D end", L"lone high  end" },
    { L"lone low \xDE00 end", L"lone low  end" },
    { L"reversed \xDE00\xD83D pair", L"reversed  pair" },
    { L"high at the end \xDBFF", L"high at the end " },
    { L"two highs \xD83D\xD83D\xDE00", L"two highs \U0001F600" },
};

} // namespace

TEST(XmlTextTest, DropsOnlyWhatXmlCannotHold)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::PrintToString(std::string(row.kept.begin(), row.kept.end())));
        EXPECT_EQ(row.kept, XmlWritableText(row.text.data(), row.text.size()));
        // The terminated form stops at the first NUL, as a C string does.
        const std::wstring upToNul(row.text.c_str());
        const CString kept = XmlWritableText(upToNul.c_str());
        EXPECT_EQ(XmlWritableText(upToNul.data(), upToNul.size()), std::wstring(kept.GetString(), kept.GetLength()));
    }
    EXPECT_TRUE(XmlWritableText(NULL, 4).empty());
    EXPECT_TRUE(XmlWritableText((LPCWSTR)NULL).IsEmpty());
}

// Every row, filtered, goes into an attribute and a text node of a document whose text loads again,
// the attribute with the same text (line ends and tabs aside, which XML itself normalises).
TEST(XmlTextTest, FilteredTextSurvivesASaveAndALoad)
{
    CLSID clsid;
    ASSERT_HRESULT_SUCCEEDED(CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &clsid));
    IXMLDOMDocument* doc = NULL;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, (void**)&doc));
    IXMLDOMElement* root = NULL;
    ASSERT_HRESULT_SUCCEEDED(doc->createElement(CComBSTR(L"root"), &root));
    IXMLDOMNode* added = NULL;
    ASSERT_HRESULT_SUCCEEDED(doc->appendChild(root, &added));
    added->Release();
    for (const Row& row : kRows) {
        std::wstring kept = XmlWritableText(row.text.data(), row.text.size());
        IXMLDOMElement* item = NULL;
        ASSERT_HRESULT_SUCCEEDED(doc->createElement(CComBSTR(L"item"), &item));
        ASSERT_HRESULT_SUCCEEDED(item->setAttribute(CComBSTR(L"a"), CComVariant(kept.c_str())));
        ASSERT_HRESULT_SUCCEEDED(item->put_text(CComBSTR((int)kept.size(), kept.c_str())));
        IXMLDOMNode* child = NULL;
        ASSERT_HRESULT_SUCCEEDED(root->appendChild(item, &child));
        child->Release();
        item->Release();
    }
    CComBSTR xml;
    ASSERT_HRESULT_SUCCEEDED(doc->get_xml(&xml));
    IXMLDOMDocument* back = NULL;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, (void**)&back));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_HRESULT_SUCCEEDED(back->loadXML(xml, &ok));
    ASSERT_EQ(VARIANT_TRUE, ok);
    IXMLDOMNodeList* items = NULL;
    ASSERT_HRESULT_SUCCEEDED(back->selectNodes(CComBSTR(L"root/item"), &items));
    long count = 0;
    items->get_length(&count);
    ASSERT_EQ((long)(sizeof kRows / sizeof kRows[0]), count);
    for (long i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        // Text with no line breaks comes back exactly; the others are the XML library's to normalise.
        const std::wstring& kept = kRows[i].kept;
        if (kept.find_first_of(L"\t\r\n") != std::wstring::npos)
            continue;
        IXMLDOMNode* node = NULL;
        ASSERT_HRESULT_SUCCEEDED(items->get_item(i, &node));
        IXMLDOMElement* element = NULL;
        ASSERT_HRESULT_SUCCEEDED(node->QueryInterface(IID_IXMLDOMElement, (void**)&element));
        CComVariant attribute;
        element->getAttribute(CComBSTR(L"a"), &attribute);
        ASSERT_EQ(VT_BSTR, attribute.vt);
        EXPECT_EQ(kept, std::wstring(attribute.bstrVal ? attribute.bstrVal : L""));
        element->Release();
        node->Release();
    }
    items->Release();
    back->Release();
    root->Release();
    doc->Release();
}
