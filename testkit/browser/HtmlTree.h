#pragma once
// A page read from a fixture: elements with their attributes and texts, under one HTML element
// with a HEAD and a BODY whatever the text left out. Reading is tolerant as browsers are: stray
// end tags are dropped, open elements close at the end, an unquoted or valueless attribute counts.
#include <windows.h>

#include <atlbase.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testkit {

class CFakeHtmlDocument;

struct HtmlNode
{
    bool isText = false;
    std::wstring tag;   // upper case; empty for text
    std::wstring text;  // text nodes: the text, entities decoded
    std::vector<std::pair<std::wstring, std::wstring>> attributes;  // names in lower case
    HtmlNode* parent = nullptr;
    std::vector<std::unique_ptr<HtmlNode>> children;

    const std::wstring* Attribute(const std::wstring& name) const;
    std::wstring Id() const;
    // The text as shown: runs of white space made one space, script and style left out.
    std::wstring InnerText() const;
    std::vector<HtmlNode*> ChildElements() const;
    void Descendants(std::vector<HtmlNode*>& out) const;  // elements, document order
};

class CHtmlTree
{
public:
    static std::shared_ptr<CHtmlTree> Parse(const std::wstring& html);

    HtmlNode* Root() const { return m_root.get(); }  // the HTML element
    HtmlNode* Head() const { return m_head; }
    HtmlNode* Body() const { return m_body; }
    const std::wstring& Doctype() const { return m_doctype; }
    std::wstring Title() const;
    std::vector<HtmlNode*> AllElements() const;

    // The COM object standing for a node, while one lives (so that one node is one object).
    std::map<const HtmlNode*, IUnknown*> m_objects;

    // Handlers a test or the product put on an element ("onclick" ... "onunload"), kept while
    // the page lives; an element without one here answers from its attributes.
    std::map<const HtmlNode*, std::map<std::wstring, CComVariant>> m_handlers;
    // The real child windows of the page's plug-in elements (OBJECT, EMBED), made on first use and
    // destroyed with the page.
    std::map<const HtmlNode*, HWND> m_pluginWindows;
    ~CHtmlTree();
    // The document that shows the tree while it lives (its address and page window), else NULL.
    CFakeHtmlDocument* m_document = nullptr;

private:
    std::unique_ptr<HtmlNode> m_root;
    HtmlNode* m_head = nullptr;
    HtmlNode* m_body = nullptr;
    std::wstring m_doctype;
};

} // namespace testkit
