/*
 * Turns the text of an HTML page into a tree of nodes and answers questions about it. Parse walks
 * the text once: it gathers characters until a tag, comment or declaration begins, hands them to
 * Builder as a text node, then lets ReadAttributes move the shared index past the tag. Builder
 * decides where a node goes by a stack of open elements. Nodes are owned by their parents' child
 * lists, so the plain pointers held elsewhere are good only while the tree lives. Titles and shown
 * text are worked out from the finished tree on each request.
 */
#include "HtmlTree.h"

#include <algorithm>
#include <cwctype>

namespace testkit {

namespace {

// The comparison is exact, so callers must pass names already in upper case, as Parse does through
// Upper.
bool IsOneOf(const std::wstring& tag, std::initializer_list<const wchar_t*> tags)
{
    for (const wchar_t* t : tags)
        if (tag == t) return true;
    return false;
}

// Elements that can have no content. Open does not put them on the stack, so what follows a BR or
// IMG becomes its sibling rather than its child.
bool IsVoid(const std::wstring& tag)
{
    return IsOneOf(tag, {L"AREA", L"BASE", L"BR", L"COL", L"EMBED", L"HR", L"IMG", L"INPUT", L"LINK", L"META",
                         L"PARAM", L"SOURCE", L"WBR", L"FRAME"});
}

bool BelongsInHead(const std::wstring& tag)
{
    return IsOneOf(tag, {L"TITLE", L"META", L"LINK", L"BASE", L"STYLE", L"SCRIPT"});
}

std::wstring Upper(std::wstring s)
{
    for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

std::wstring Lower(std::wstring s)
{
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// Replaces character references in one pass. A name must match in case and end with a semicolon;
// whatever is not recognised stays as written, its ampersand included.
std::wstring Decode(const std::wstring& s)
{
    static const struct
    {
        const wchar_t* name;
        wchar_t ch;
    } named[] = {{L"amp", L'&'}, {L"lt", L'<'}, {L"gt", L'>'}, {L"quot", L'"'}, {L"apos", L'\''}, {L"nbsp", 0xA0},
                 {L"copy", 0xA9}};
    std::wstring out;
    for (size_t i = 0; i < s.size(); i++)
    {
        if (s[i] != L'&')
        {
            out += s[i];
            continue;
        }
        size_t semi = s.find(L';', i);
        // The semicolon must lie within ten characters of the ampersand, so an ordinary "&" with a
        // semicolon much later in the sentence stays plain text.
        if (semi == std::wstring::npos || semi - i > 10)
        {
            out += s[i];
            continue;
        }
        std::wstring ref = s.substr(i + 1, semi - i - 1);
        bool done = false;
        if (ref.size() > 1 && ref[0] == L'#')
        {
            bool hex = ref[1] == L'x' || ref[1] == L'X';
            wchar_t* end = nullptr;
            unsigned long code = std::wcstoul(ref.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
            // The whole reference must be a number, and it must fit one wchar_t. "&#x41;" gives
            // ref "#x41", read in base 16 as 65, an "A"; "&#12z;" stops at the "z" and is left
            // alone.
            if (end != nullptr && *end == 0 && code > 0 && code < 0x10000)
            {
                out += static_cast<wchar_t>(code);
                done = true;
            }
        }
        for (const auto& n : named)
            if (!done && ref == n.name)
            {
                out += n.ch;
                done = true;
            }
        if (!done)
        {
            out += s[i];
            continue;
        }
        // Goes on after the semicolon, so a decoded character is not looked at again: "&amp;lt;"
        // becomes "&lt;", not "<".
        i = semi;
    }
    return out;
}

// Places nodes under the root, head and body that Parse has already made. The top of m_stack is
// the innermost open element; the stack only borrows its pointers, which stay good when child
// lists grow because each node is allocated on its own.
class Builder
{
public:
    Builder(HtmlNode* root, HtmlNode* head, HtmlNode* body) : m_root(root), m_head(head), m_body(body) {}

    void Text(const std::wstring& raw)
    {
        if (raw.empty()) return;
        HtmlNode* parent = Current();
        if (parent == m_root || parent == m_head)
        {
            // Only white space may stay outside the body.
            if (std::all_of(raw.begin(), raw.end(), [](wchar_t c) { return std::iswspace(c) != 0; })) return;
            parent = EnterBody();
        }
        auto node = std::make_unique<HtmlNode>();
        node->isText = true;
        // Decoding comes after the white space test, so "&nbsp;" outside the body counts as
        // content and opens the body.
        node->text = Decode(raw);
        node->parent = parent;
        parent->children.push_back(std::move(node));
    }

    HtmlNode* Open(const std::wstring& tag, std::vector<std::pair<std::wstring, std::wstring>> attributes)
    {
        // These three exist already, so their tags make no new node. Their attributes are merged
        // in, and a repeated tag cannot change a value set earlier.
        if (tag == L"HTML" || tag == L"HEAD" || tag == L"BODY")
        {
            HtmlNode* target = tag == L"HTML" ? m_root : tag == L"HEAD" ? m_head : m_body;
            for (auto& a : attributes)
                if (target->Attribute(a.first) == nullptr) target->attributes.push_back(a);
            if (tag == L"BODY") EnterBody();
            if (tag == L"HEAD" && !m_inBody) m_stack.assign(1, m_head);
            return target;
        }
        HtmlNode* parent = Current();
        // With no body begun, a TITLE or META goes to the head even if no HEAD tag was written;
        // anything else opens the body. Thus "<title>x</title><p>y" fills both parts.
        if (parent == m_root || (parent == m_head && !BelongsInHead(tag)))
            parent = BelongsInHead(tag) && !m_inBody ? m_head : EnterBody();
        // Elements that end the open one of their kind.
        if (IsOneOf(tag, {L"LI", L"P", L"OPTION", L"TR", L"TD", L"TH", L"DT", L"DD"}))
        {
            std::wstring closes = tag;
            // A cell ends an open cell of either kind: with TH on top, a new TD closes the TH;
            // otherwise only an open TD matches.
            if (tag == L"TD" || tag == L"TH") closes = Current()->tag == L"TH" ? L"TH" : L"TD";
            if (tag == L"DT" || tag == L"DD") closes = Current()->tag;
            // Only the innermost open element is looked at. For "<ul><li>a<li>b" the stack is
            // BODY, UL, LI; the second LI pops the first and becomes its sibling under UL. The
            // lowest entry is kept.
            if (Current()->tag == closes && !m_stack.empty() && m_stack.size() > 1) m_stack.pop_back();
            parent = Current();
            if (parent == m_root || parent == m_head) parent = EnterBody();
        }
        auto node = std::make_unique<HtmlNode>();
        node->tag = tag;
        node->attributes = std::move(attributes);
        node->parent = parent;
        HtmlNode* raw = node.get();
        parent->children.push_back(std::move(node));
        if (!IsVoid(tag)) m_stack.push_back(raw);
        return raw;
    }

    void Close(const std::wstring& tag)
    {
        if (tag == L"HEAD")
        {
            // Makes the root current again. Head elements that come after the end tag still go to
            // the head, and other content opens the body.
            if (!m_inBody) m_stack.clear();
            return;
        }
        // Ignored, so content written after these end tags still lands in the body.
        if (tag == L"HTML" || tag == L"BODY") return;
        for (size_t i = m_stack.size(); i-- > 0;)
            if (m_stack[i]->tag == tag)
            {
                // Drops the match and everything opened inside it: with BODY, DIV, B open,
                // "</div>" leaves only BODY.
                m_stack.resize(i);
                return;
            }
        // An end tag with no open element of its name is dropped.
    }

private:
    HtmlNode* Current() const { return m_stack.empty() ? (m_inBody ? m_body : m_root) : m_stack.back(); }
    HtmlNode* EnterBody()
    {
        if (!m_inBody)
        {
            // One-way switch: elements left open in the head are forgotten here, and later HEAD
            // tags no longer move the current position.
            m_inBody = true;
            m_stack.clear();
        }
        if (m_stack.empty()) m_stack.push_back(m_body);
        return Current();
    }

    HtmlNode* m_root;
    HtmlNode* m_head;
    HtmlNode* m_body;
    std::vector<HtmlNode*> m_stack;
    bool m_inBody = false;
};

// Expects i just after the tag name and leaves it just past the closing ">", or at the end of the
// text if there is none. Both start tags and end tags are read this way.
std::vector<std::pair<std::wstring, std::wstring>> ReadAttributes(const std::wstring& s, size_t& i, bool& selfClosing)
{
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    selfClosing = false;
    while (i < s.size())
    {
        while (i < s.size() && std::iswspace(s[i])) i++;
        if (i >= s.size()) break;
        if (s[i] == L'>')
        {
            i++;
            break;
        }
        if (s[i] == L'/')
        {
            selfClosing = true;
            i++;
            continue;
        }
        size_t start = i;
        while (i < s.size() && !std::iswspace(s[i]) && s[i] != L'=' && s[i] != L'>' && s[i] != L'/') i++;
        // Nothing was consumed, as with an "=" that has no name before it. Stepping over it keeps
        // the loop from standing still.
        if (i == start)
        {
            i++;  // a stray character
            continue;
        }
        std::wstring name = Lower(s.substr(start, i - start));
        while (i < s.size() && std::iswspace(s[i])) i++;
        std::wstring value;
        if (i < s.size() && s[i] == L'=')
        {
            i++;
            while (i < s.size() && std::iswspace(s[i])) i++;
            if (i < s.size() && (s[i] == L'"' || s[i] == L'\''))
            {
                wchar_t q = s[i++];
                size_t end = s.find(q, i);
                // A quote that is never closed takes the rest of the page as its value; the min
                // below keeps the index from passing the end.
                if (end == std::wstring::npos) end = s.size();
                value = s.substr(i, end - i);
                i = std::min(end + 1, s.size());
            }
            else
            {
                size_t vs = i;
                while (i < s.size() && !std::iswspace(s[i]) && s[i] != L'>') i++;
                value = s.substr(vs, i - vs);
            }
        }
        bool known = false;
        for (const auto& a : attributes) known = known || a.first == name;
        if (!known) attributes.emplace_back(name, Decode(value));  // the first of a name counts
    }
    return attributes;
}

} // namespace

// The pointer leads into this node's own list, so it is good only until the attributes change. An
// attribute without a value gives an empty string, a missing one nullptr.
const std::wstring* HtmlNode::Attribute(const std::wstring& name) const
{
    std::wstring lower = Lower(name);
    for (const auto& a : attributes)
        if (a.first == lower) return &a.second;
    return nullptr;
}

std::wstring HtmlNode::Id() const
{
    const std::wstring* id = Attribute(L"id");
    return id != nullptr ? *id : std::wstring();
}

namespace {
// Stands for a line break in gathered text, so that line ends in the source stay white space.
const wchar_t kLineBreak = 0x0001;

// Puts nothing between elements: "<p>a</p><p>b</p>" gathers as "ab". Only BR leaves a mark.
void CollectText(const HtmlNode* node, std::wstring& out)
{
    for (const auto& child : node->children)
    {
        if (child->isText)
            out += child->text;
        else if (child->tag == L"BR")
            out += kLineBreak;
        else if (child->tag != L"SCRIPT" && child->tag != L"STYLE")
            CollectText(child.get(), out);
    }
}
} // namespace

std::wstring HtmlNode::InnerText() const
{
    std::wstring raw;
    if (isText)
        raw = text;
    else
        CollectText(this, raw);
    std::wstring out;
    // White space is only remembered here and written before the next visible character, so none
    // is left at either end. "  a \n b<br> c" comes out as "a b", a line break, then "c".
    bool space = false;
    for (wchar_t c : raw)
    {
        if (c == kLineBreak)
        {
            while (!out.empty() && out.back() == L' ') out.pop_back();
            out += L"\r\n";
            space = false;
            continue;
        }
        if (std::iswspace(c))
        {
            space = true;
            continue;
        }
        if (space && !out.empty() && out.back() != L'\n') out += L' ';
        space = false;
        out += c;
    }
    return out;
}

std::vector<HtmlNode*> HtmlNode::ChildElements() const
{
    std::vector<HtmlNode*> out;
    for (const auto& child : children)
        if (!child->isText) out.push_back(child.get());
    return out;
}

// Adds to the list without clearing it, each element before its own children.
void HtmlNode::Descendants(std::vector<HtmlNode*>& out) const
{
    for (const auto& child : children)
        if (!child->isText)
        {
            out.push_back(child.get());
            child->Descendants(out);
        }
}

std::shared_ptr<CHtmlTree> CHtmlTree::Parse(const std::wstring& s)
{
    auto tree = std::make_shared<CHtmlTree>();
    tree->m_root = std::make_unique<HtmlNode>();
    tree->m_root->tag = L"HTML";
    auto head = std::make_unique<HtmlNode>();
    head->tag = L"HEAD";
    head->parent = tree->m_root.get();
    auto body = std::make_unique<HtmlNode>();
    body->tag = L"BODY";
    body->parent = tree->m_root.get();
    tree->m_head = head.get();
    tree->m_body = body.get();
    tree->m_root->children.push_back(std::move(head));
    tree->m_root->children.push_back(std::move(body));

    Builder b(tree->m_root.get(), tree->m_head, tree->m_body);
    size_t i = 0;
    std::wstring text;
    auto flush = [&] {
        b.Text(text);
        text.clear();
    };
    while (i < s.size())
    {
        if (s[i] != L'<' || i + 1 >= s.size())
        {
            text += s[i++];
            continue;
        }
        wchar_t next = s[i + 1];
        // The text before a comment is flushed first, so a comment splits text into two nodes. An
        // unclosed comment swallows the rest of the page.
        if (s.compare(i, 4, L"<!--") == 0)
        {
            flush();
            size_t end = s.find(L"-->", i + 4);
            i = end == std::wstring::npos ? s.size() : end + 3;
            continue;
        }
        if (next == L'!' || next == L'?')
        {
            flush();
            size_t end = s.find(L'>', i);
            std::wstring decl = s.substr(i + 2, (end == std::wstring::npos ? s.size() : end) - i - 2);
            // The first doctype wins and is kept without its brackets: "<!DOCTYPE html>" is stored
            // as "DOCTYPE html".
            if (Upper(decl.substr(0, 7)) == L"DOCTYPE" && tree->m_doctype.empty()) tree->m_doctype = decl;
            i = end == std::wstring::npos ? s.size() : end + 1;
            continue;
        }
        bool closing = next == L'/';
        size_t nameStart = i + (closing ? 2 : 1);
        size_t j = nameStart;
        while (j < s.size() && (std::iswalnum(s[j]) || s[j] == L'-' || s[j] == L':')) j++;
        // The first test must come first: with "</" at the very end of the page, nameStart equals
        // the size and there is no character to examine.
        if (j == nameStart || !std::iswalpha(s[nameStart]))
        {
            text += s[i++];  // a lone "<" is text
            continue;
        }
        flush();
        std::wstring tag = Upper(s.substr(nameStart, j - nameStart));
        bool selfClosing = false;
        auto attributes = ReadAttributes(s, j, selfClosing);
        i = j;
        if (closing)
        {
            b.Close(tag);
            continue;
        }
        HtmlNode* node = b.Open(tag, std::move(attributes));
        if (tag == L"SCRIPT" || tag == L"STYLE" || tag == L"TITLE" || tag == L"TEXTAREA")
        {
            // Their content is text up to their own end tag.
            std::wstring endTag = L"</" + Lower(tag);
            size_t k = i;
            while (k < s.size() && Lower(s.substr(k, endTag.size())) != endTag) k++;
            if (k > i && !selfClosing)
            {
                auto t = std::make_unique<HtmlNode>();
                t->isText = true;
                // References are decoded in titles and text areas but kept as written in scripts
                // and styles, where "&lt;" is part of the source.
                t->text = tag == L"TITLE" || tag == L"TEXTAREA" ? Decode(s.substr(i, k - i)) : s.substr(i, k - i);
                t->parent = node;
                node->children.push_back(std::move(t));
            }
            size_t gt = s.find(L'>', k);
            i = k >= s.size() || gt == std::wstring::npos ? s.size() : gt + 1;
            b.Close(tag);
        }
        else if (selfClosing && !IsVoid(tag))
            b.Close(tag);
    }
    // Text after the last tag has no later tag to flush it.
    flush();
    return tree;
}

std::wstring CHtmlTree::Title() const
{
    std::vector<HtmlNode*> all = AllElements();
    for (HtmlNode* n : all)
        if (n->tag == L"TITLE") return n->InnerText();
    return std::wstring();
}

std::vector<HtmlNode*> CHtmlTree::AllElements() const
{
    std::vector<HtmlNode*> out{m_root.get()};
    m_root->Descendants(out);
    return out;
}

} // namespace testkit

namespace testkit {

// A plug-in window may already be gone with its parent, hence the check. DestroyWindow works only
// on the thread that created the window, so the last reference to the tree should be dropped
// there.
CHtmlTree::~CHtmlTree()
{
    for (auto& plugin : m_pluginWindows)
        if (::IsWindow(plugin.second)) ::DestroyWindow(plugin.second);
}

} // namespace testkit
