#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "PageHtml.h"

// The replacement below pairs malloc with free throughout.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The test program's allocator, so that a test can make one large allocation fail: the first
// allocation of at least the armed size throws, and the arm is spent. It also counts the bytes
// asked for on each thread, the memory side of a step's work.
namespace {
std::atomic<size_t> g_failFrom(0);
thread_local unsigned long long t_bytesAllocated = 0;
}

void* operator new(size_t cb)
{
    size_t armed = g_failFrom.load();
    if (armed != 0 && cb >= armed && g_failFrom.compare_exchange_strong(armed, 0))
        throw std::bad_alloc();
    void* p = malloc(cb ? cb : 1);
    if (!p)
        throw std::bad_alloc();
    t_bytesAllocated += cb;
    return p;
}

void operator delete(void* p) noexcept
{
    free(p);
}

void operator delete(void* p, size_t) noexcept
{
    free(p);
}

namespace {

std::wstring Str(const CString& s)
{
    return std::wstring(s.GetString(), (size_t)s.GetLength());
}

std::wstring Clean(const std::wstring& in)
{
    return Str(tolmarch::CleanPageHtml(CString(in.c_str(), (int)in.size())));
}

} // namespace

TEST(PageHtmlTest, KeptMarkupIsRebuiltFromTheAllowList)
{
    const struct
    {
        const wchar_t* in;
        const wchar_t* out;
    } rows[] = {
        // Ordinary markup: names lower-cased, every value double-quoted and escaped.
        { L"<P>a <B>b</B> <a HREF=http://a.test/x?a=1&amp;b=2 TITLE='t'>l</A></P>",
          L"<p>a <b>b</b> <a href=\"http://a.test/x?a=1&amp;b=2\" title=\"t\">l</a></p>" },
        { L"<table border=1><tr><td colspan=\"2\" align=center>c</td></tr></table>",
          L"<table border=\"1\"><tr><td colspan=\"2\" align=\"center\">c</td></tr></table>" },
        { L"<ul><li>1<li>2</ul><br/><hr />", L"<ul><li>1</li><li>2</li></ul><br><hr>" },
        { L"<img src=\"https://a.test/i.png\" alt=\"a &quot;b&quot; 'c' `d` <e>\" width=10 height=\"20\">",
          L"<img src=\"https://a.test/i.png\" alt=\"a &quot;b&quot; &#39;c&#39; d &lt;e&gt;\" width=\"10\" "
          L"height=\"20\">" },
        // An attribute value that spells the end of a script and live markup stays a value.
        { L"<a title=\"x</script><img src=x onerror=alert(1)>\">x</a>",
          L"<a title=\"x&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;\">x</a>" },
        // Backticks are no quotes here: the whole piece is one value. They go from values, written
        // or referenced (some engines write a value holding one back out unquoted), and addresses
        // keep them escaped.
        { L"<a title=`a`onmouseover=alert(1)>x</a>", L"<a title=\"aonmouseover=alert(1)\">x</a>" },
        { L"<img alt=\"``onerror=alert(1)\">", L"<img alt=\"onerror=alert(1)\">" },
        { L"<img alt=\"&#96;&#x60x\" src=\"http://a.test/`x\">",
          L"<img alt=\"x\" src=\"http://a.test/%60x\">" },
        // Data islands and data binding.
        { L"<xml id=x><a><b>&lt;img src=x onerror=alert(1)&gt;</b></a></xml><span datasrc=#x datafld=b "
          L"dataformatas=html>s</span>",
          L"<span>s</span>" },
        // Elements with raw or foreign content go with it; unknown elements keep their text only.
        { L"<script>a()</script><STYLE>p{}</STYLE><textarea><b>t</b></textarea><title>t</title>x",
          L"x" },
        { L"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>y", L"<img>\"&gt;y" },
        { L"<xss:x>X</xss:x><o:p/>y<svg onload=x><circle/></svg>z", L"yz" },
        { L"<form action=x><input onfocus=x autofocus>f</form><marquee>m</marquee><font color=red face=x>g</font>",
          L"fm<font color=\"red\" face=\"x\">g</font>" },
        { L"<plaintext><b>rest</b>", L"" },
        { L"<script>never closed <b>x</b>", L"" },
        // Comments, declarations, conditional comments, processing instructions.
        { L"a<!-- c <script>x</script> -->b<!DOCTYPE x><?php x ?>c<![if !IE]>d<![endif]>e", L"abcde" },
        { L"a<!--[if IE]><script>x</script><![endif]-->b<!-- never closed <b>", L"ab" },
        // End tags carry nothing but their name.
        { L"<b>x</b onmouseover=alert(1) title=\"y\">", L"<b>x</b>" },
        { L"a</ 3>b</>c", L"abc" },
        // Addresses: only the web, decided on what a browser would read.
        { L"<a href=\"JaVaScRiPt:alert(1)\">1</a>", L"<a>1</a>" },
        { L"<a href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)\">2</a>", L"<a>2</a>" },
        { L"<a href=\"&#0000106&#0000097&#0000118&#0000097&#0000115&#0000099&#0000114&#0000105&#0000112&#0000116"
          L"&#0000058alert(1)\">3</a>",
          L"<a>3</a>" },
        { L"<a href=\"jav&#x09;ascript:alert(1)\">4</a><a href=\"jav\tascript:x\">5</a>", L"<a>4</a><a>5</a>" },
        { L"<a href=\" &#14; javascript:alert(1)\">6</a>", L"<a>6</a>" },
        { L"<a href=\"&#104;ttp&#58;//a.test/?q=&lt;\">7</a>", L"<a href=\"http://a.test/?q=&lt;\">7</a>" },
        { L"<a href=\" http://a.test/\n\">8</a>", L"<a href=\"http://a.test/\">8</a>" },
        { L"<img src=\"//a.test/i\"><img src=\"file:///c:/x\"><img src=\"data:image/png;base64,AA\"><img src=http:>",
          L"<img><img><img><img>" },
        { L"<img dynsrc=\"javascript:x\" lowsrc=\"javascript:x\"><table background=\"javascript:x\">",
          L"<img><table></table>" },
        // No style, ids, names or handlers of any spelling.
        { L"<p style=\"color:red\" id=elem0 name=n class=c onclick=x ONLOAD=y on=z>p</p>", L"<p class=\"c\">p</p>" },
        { L"<img src=\"http://a.test/\"\fonerror=x/onload=y>", L"<img src=\"http://a.test/\">" },
        // End tags close only what the text opened, with what was opened inside it; what the text
        // leaves open is closed at its end. The page around it keeps its own blocks.
        { L"</div></div></td></tr></table></body>x", L"x" },
        { L"<div><b>a</div>b</b>", L"<div><b>a</b></div>b" },
        { L"<div><table><tr><td>1<td>2<tr><td>3", L"<div><table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table></div>" },
        { L"<dl><dt>t<dd>d</dl><p>1<p>2", L"<dl><dt>t</dt><dd>d</dd></dl><p>1</p><p>2</p>" },
        { L"<br></br><img></img>x<hr></hr>", L"<br><img>x<hr>" },
        { L"<i><b><i>x</i>y", L"<i><b><i>x</i>y</b></i>" },
        // Text: bare ampersands and angle brackets become references; references stay.
        { L"a < b > c & d &amp; &#60; &lt;", L"a &lt; b &gt; c &amp; d &amp; &#60; &lt;" },
        { L"<<script>alert(1);//<</script>", L"&lt;" },
        { L"<3 <a", L"&lt;3 &lt;a" },
        { L"x <img src=x onerror=alert(1)", L"x &lt;img src=x onerror=alert(1)" },
        { L"<a title=\"never closed>x</a>", L"&lt;a title=\"never closed&gt;x&lt;/a&gt;" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.in)));
        EXPECT_EQ(std::wstring(row.out), Clean(row.in));
    }
}

TEST(PageHtmlTest, AddressesAttributesAndScriptLiterals)
{
    const struct
    {
        const wchar_t* in;
        const wchar_t* web;
    } addresses[] = {
        { L"http://a.test/", L"http://a.test/" },
        { L"HTTPS://a.test/x", L"HTTPS://a.test/x" },
        { L"  http://a.test/ ", L"http://a.test/" },
        { L"h&#x74;tp://a.test/", L"http://a.test/" },
        { L"http://", L"" },
        { L"//a.test/", L"" },
        { L"javascript:http://a.test/", L"" },
        { L"java\x01script:x", L"" },
        { L"\x01\x02http://a.test/\x7F", L"http://a.test/" },
        { L"http://a.test/a b", L"http://a.test/a b" },
        { L"ht\ttp://a.test/\r\nx", L"http://a.test/x" },
        { L"http://a.te\x01st/", L"" },
        { L"vbscript:x", L"" },
        { L"file://server/share", L"" },
        { L"data:text/html,x", L"" },
        { L"http://a.test/`x`", L"http://a.test/%60x%60" },
        { L"", L"" },
    };
    for (const auto& a : addresses) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(a.in)));
        EXPECT_EQ(std::wstring(a.web), Str(tolmarch::WebAddressOf(a.in)));
    }
    EXPECT_EQ(L"&amp;&lt;&gt;&quot;&#39;&#96;x", Str(tolmarch::EscapeHtmlAttribute(L"&<>\"'`x")));
    EXPECT_EQ(L"\\x3C/script\\x3E\\x3C!--\\x26amp;\\\\\\\"\\u2028\\u2029ab",
              Str(tolmarch::EscapeScriptString(L"</script><!--&amp;\\\"\u2028\u2029a\r\nb")));
}

// Cleaning is one pass: hostile markup of four times the size takes four times the work, never the
// square. The work is counted, not timed: the characters the cleaner's passes read and the bytes it
// asks memory for, which no other process on the machine can change.
TEST(PageHtmlTest, HostileMarkupIsCleanedInLinearTime)
{
    const wchar_t* const pieces[] = {
        // Many raw-text elements (each once made the whole text be lower-cased).
        L"<style>p{}</style><STYLE>q</STYLE><p title='a'>t</p><!-- c --><b>&amp;</b>",
        // Unclosed tags and quotes (each once made the rest of the text be searched again).
        L"<a <b <c title=\"x <d ",
        L"<!-- <a <!-- <b ",
        L"<xml><a></a>",
    };
    struct Work
    {
        unsigned long long read;
        unsigned long long bytes;
    };
    auto clean = [](const CString& in) {
        ULONGLONG read = 0;
        const unsigned long long before = t_bytesAllocated;
        const CString out = tolmarch::CleanPageHtml(in, &read);
        const Work work = { read, t_bytesAllocated - before };
        EXPECT_LE(out.GetLength(), in.GetLength() * 6 + 16);
        return work;
    };
    for (const wchar_t* piece : pieces) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(piece)));
        auto text = [&](size_t chars) {
            std::wstring s;
            while (s.size() < chars)
                s += piece;
            return CString(s.c_str(), (int)s.size());
        };
        const CString small = text(64 * 1024);
        const CString large = text(4 * 64 * 1024);
        const Work smallWork = clean(small);
        const Work largeWork = clean(large);
        // The count is the cleaner's own: it sees (nearly) every character of the text.
        EXPECT_GE(smallWork.read, (unsigned long long)small.GetLength() * 9 / 10);
        // Linear: about 4 times; the square would be 16.
        EXPECT_LT(largeWork.read, 5 * smallWork.read)
            << smallWork.read << " characters read for 64 K, " << largeWork.read << " for 256 K";
        EXPECT_LT(largeWork.bytes, 5 * smallWork.bytes)
            << smallWork.bytes << " bytes allocated for 64 K, " << largeWork.bytes << " for 256 K";
    }
}

// Feed markup nested without end: the cleaner keeps at most 256 elements open; deeper start tags
// go, their text stays, and what it opened is closed.
TEST(PageHtmlTest, DeepNestingIsCappedAndItsTextKept)
{
    const struct
    {
        const char* name;
        const wchar_t* open;
        const wchar_t* close;
        size_t depth;
        size_t kept;  // start tags written
    } rows[] = {
        { "at the cap", L"<div>", L"</div>", 256, 256 },
        { "past the cap", L"<div>", L"</div>", 5000, 256 },
        { "mixed elements past the cap", L"<span><b>", L"</b></span>", 3000, 256 },
        { "never closed", L"<i>", L"", 100000, 256 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::wstring in;
        for (size_t i = 0; i < row.depth; ++i)
            in += row.open;
        in += L"deep text";
        for (size_t i = 0; i < row.depth; ++i)
            in += row.close;
        const std::wstring out = Clean(in);
        EXPECT_NE(std::wstring::npos, out.find(L"deep text"));
        // Depth as the output nests, and the start and end tags it holds.
        size_t depth = 0, deepest = 0, starts = 0, ends = 0;
        for (size_t i = 0; i + 1 < out.size(); ++i) {
            if (out[i] != L'<')
                continue;
            if (out[i + 1] == L'/') {
                ++ends;
                EXPECT_GT(depth, 0u);
                --depth;
            } else {
                ++starts;
                deepest = std::max(deepest, ++depth);
            }
        }
        EXPECT_EQ(row.kept, starts);
        EXPECT_EQ(starts, ends);
        EXPECT_EQ(0u, depth);
        EXPECT_LE(deepest, 256u);
    }
}

// When memory runs out while the cleaner rebuilds the markup, the caller still gets the text,
// escaped, never an exception.
TEST(PageHtmlTest, AnAllocationFailureGivesThePlainEscapedText)
{
    std::wstring in = L"<script>alert(1)</script><b onclick=\"x()\">bold</b> & ";
    in.append(512 * 1024, L'a');
    const CString text(in.c_str(), (int)in.size());
    const CString escaped = tolmarch::EscapeHtmlText(text);
    // The rebuilt markup is reserved at once, larger than the text: that allocation fails.
    g_failFrom = (size_t)text.GetLength() * sizeof(wchar_t) + 64 * 1024;
    CString out;
    EXPECT_NO_THROW(out = tolmarch::CleanPageHtml(text));
    const bool spent = g_failFrom.exchange(0) == 0;
    ASSERT_TRUE(spent) << "no allocation was as large as armed";
    EXPECT_EQ(Str(escaped), Str(out));
    EXPECT_EQ(0, Str(out).rfind(L"&lt;script&gt;alert(1)&lt;/script&gt;&lt;b onclick", 0));
}
