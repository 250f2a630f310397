/*
 * Turns literal XML into MSXML nodes and nodes back into comparable text, reporting a document
 * that fails to load as a test failure.
 */
#pragma once
// Small helpers of the page tests: documents from text, and file addresses.
#include <page/XmlSource.h>
#include <atlconv.h>
#include <gtest/gtest.h>
#include <string>

namespace trellintest {

inline IXMLDOMDocumentPtr Document(const std::string& xml)
{
    IXMLDOMDocument* pDoc = NULL;
    EXPECT_EQ(S_OK, tolmarch::trellin::CXmlSource::CreateDocument(&pDoc));
    // The false makes the smart pointer take over the reference from CreateDocument without adding
    // one, so the document is released exactly once.
    IXMLDOMDocumentPtr doc(pDoc, false);
    EXPECT_EQ(S_OK, tolmarch::trellin::CXmlSource::LoadBytes(doc, xml, tolmarch::trellin::CXmlSource::RefuseDoctype))
        << xml;
    return doc;
}

inline IXMLDOMElementPtr Element(const std::string& xml)
{
    return Document(xml)->GetdocumentElement();
}

// Drops line breaks and tabs but keeps spaces, so searches do not depend on how the XML is laid
// out.
inline std::string Xml(IXMLDOMNode* pNode)
{
    std::string s = std::string(CW2A((const wchar_t*)IXMLDOMNodePtr(pNode)->Getxml(), CP_UTF8));
    std::string out;
    for (char c : s)
        if (c != '\r' && c != '\n' && c != '\t')
            out += c;
    return out;
}

inline std::wstring FileUrl(const std::wstring& path)
{
    return L"file:///" + path;
}

inline std::string Narrow(const wchar_t* w)
{
    return std::string(CW2A(w, CP_UTF8));
}

} // namespace trellintest
