/*
 * Checks how a CSendWord is filled and how it decides a match. A rule comes in through
 * LoadFromXml, through SetVar and SetWords, or by writing to GetWords directly; Match then holds
 * it against candidate texts or, for host rules, against a page's CHostChecker. Element turns a
 * row's XML into the element to load, and Words flattens the loaded lists into one string that a
 * table row can state as a literal.
 */
#include <gtest/gtest.h>
#include <keyword/SendWord.h>
#include <atlconv.h>
#include <page/XmlSource.h>
#include <string>

using tolmarch::trellin::CXmlSource;
using tolmarch::trellin::keyword::CHostChecker;
using tolmarch::trellin::keyword::CSendWord;

namespace {

// The root element of a small document.
IXMLDOMElementPtr Element(const std::string& xml)
{
    IXMLDOMDocument* pDoc = NULL;
    // EXPECT, because the ASSERT macros cannot stand in a function that returns a value.
    EXPECT_EQ(S_OK, CXmlSource::CreateDocument(&pDoc));
    // Passing false takes over the reference from CreateDocument without adding one, so the
    // document is released once.
    IXMLDOMDocumentPtr doc(pDoc, false);
    EXPECT_EQ(S_OK, CXmlSource::LoadBytes(doc, xml, CXmlSource::RefuseDoctype)) << xml;
    return doc->GetdocumentElement();
}

std::string Words(const CSendWord& word)
{
    std::string s;
    for (const CString& w : word.GetWords())
        s += std::string(CW2A(w, CP_UTF8)) + "|";
    for (const CHostChecker& h : word.GetHosts())
        s += "host:" + std::string(CW2A(h.GetHost(), CP_UTF8)) + "/" + std::to_string(h.GetAddressCount()) + "|";
    return s;
}

} // namespace

TEST(SendWord, ReadsWordElementsAsTable)
{
    struct Row
    {
        const char* xml;
        BOOL optimized;
        HRESULT hr;
        int mode;
        const char* var;
        const char* words;
    };
    // The long and short element names each take only their own attribute names, and search values
    // are case-sensitive. With optimized TRUE the text is kept as it stands, so "a,a,b" gives
    // three words; with FALSE "a,A,b" folds to full-width capitals and the duplicate goes, leaving
    // two.
    const Row rows[] = {
        {"<w v='x' s='s'>ab</w>", TRUE, S_OK, 2, "x", "ab|"},
        {"<word v='x' s='s'>ab</word>", TRUE, E_INVALIDARG, -1, "", ""},
        {"<word var='x' search='Prefix'>ab</word>", TRUE, E_INVALIDARG, -1, "", ""},
        {"<word var='x'>ab</word>", TRUE, S_OK, 0, "x", "ab|"},
        {"<word var='x' search='prefix'>ab</word>", TRUE, S_OK, 1, "x", "ab|"},
        {"<word var='x' search='suffix'>ab</word>", TRUE, S_OK, 2, "x", "ab|"},
        {"<word var='x' search='compare'>ab</word>", TRUE, S_OK, 3, "x", "ab|"},
        {"<word var='x' search='include'>ab</word>", TRUE, S_OK, 0, "x", "ab|"},
        {"<w v='y' s='p'>a,a,b</w>", TRUE, S_OK, 1, "y", "a|a|b|"},
        {"<w v='y' s='c'>a,A,b</w>", FALSE, S_OK, 3, "y", "\xEF\xBC\xA1|\xEF\xBC\xA2|"},
        {"<w v='y' s='i'>,,</w>", FALSE, S_FALSE, 0, "y", ""},
        {"<word var='h' search='host'>example.com,10.0.0.0/8</word>", FALSE, S_OK, 5, "h",
         "host:example.com/0|host:10.0.0.0/8/1|"},
        {"<w v='h' s='h'></w>", FALSE, S_OK, 5, "h", ""},
        {"<item var='x'>ab</item>", FALSE, E_INVALIDARG, -1, "", ""},
        {"<w s='p'>ab</w>", FALSE, E_INVALIDARG, -1, "", ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.xml);
        CSendWord word;
        EXPECT_EQ(row.hr, word.LoadFromXml(Element(row.xml), row.optimized));
        // S_FALSE is no failure, so the row without any words still has its mode and variable
        // checked; the -1 of the refused rows is never compared.
        if (FAILED(row.hr))
            continue;
        EXPECT_EQ(row.mode, word.GetCompare());
        EXPECT_EQ(CString(row.var), word.GetVar());
        EXPECT_EQ(row.words, Words(word));
    }
    CSendWord word;
    EXPECT_EQ(E_INVALIDARG, word.LoadFromXml(NULL, FALSE));
}

TEST(SendWord, MatchesCandidatesAsTable)
{
    struct Row
    {
        int mode;
        const wchar_t* word;
        const wchar_t* candidate;
        BOOL expected;
    };
    // Mode 0 finds the word anywhere and heeds case; 1, 2 and 3 compare the start, the end and the
    // whole, ignoring case for ASCII but not for full-width letters. A word longer than the
    // candidate must fail, as "abcd" against "abc" in mode 2. Modes 4 and 9 match no text.
    const Row rows[] = {
        {0, L"ab", L"xaby", TRUE},   {0, L"ab", L"AB", FALSE},   {0, L"ab", L"a", FALSE},
        {1, L"ab", L"ABC", TRUE},    {1, L"ab", L"cab", FALSE},  {1, L"abc", L"ab", FALSE},
        {2, L"abcd", L"abc", FALSE}, {2, L"abcd", L"xyz", FALSE}, {2, L"cd", L"ABCD", TRUE},
        {3, L"ab", L"AB", TRUE},     {3, L"ab", L"abc", FALSE},  {3, L"\xFF41", L"\xFF21", FALSE},
        {4, L"ab", L"ab", FALSE},    {9, L"ab", L"ab", FALSE},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " word " << CStringA(row.word).GetString()
                                        << " candidate " << CStringA(row.candidate).GetString());
        CSendWord word;
        word.SetCompare(row.mode);
        // Put in directly, not through SetWords, so the comparison sees the literal text without
        // normalisation.
        word.GetWords().push_back(row.word);
        volatile BOOL bRunning = 1;
        EXPECT_EQ(row.expected, word.Match(&bRunning, {row.candidate}, NULL));
    }
}

TEST(SendWord, NormalisedWordsMeetNormalisedCandidatesAndAStopEndsTheMatch)
{
    CSendWord word;
    word.SetVar(L"v");
    ASSERT_TRUE(word.SetWords(L"abc,\x30A2"));   // katakana a
    ASSERT_EQ(2u, word.GetWords().size());
    std::vector<CString> candidates;
    // The full-width abc has to meet the plain abc given to SetWords, which works only if both
    // sides end in the same form. The x before it shows that one matching candidate is enough.
    tolmarch::trellin::keyword::SplitKeywordList(L"x,\xFF41\xFF42\xFF43", &candidates, TRUE, TRUE, TRUE, FALSE, TRUE);
    volatile BOOL bRunning = 1;
    EXPECT_TRUE(word.Match(&bRunning, candidates, NULL));
    // Emptied so that a leftover abc cannot be what matches next.
    candidates.clear();
    tolmarch::trellin::keyword::SplitKeywordList(L"\x3042", &candidates, TRUE, TRUE, TRUE, FALSE, TRUE);
    EXPECT_TRUE(word.Match(&bRunning, candidates, NULL));   // hiragana a meets katakana a

    // The candidates are those that just matched, so only the flag can turn the result; a null
    // flag counts as stopped too.
    bRunning = 0;
    EXPECT_FALSE(word.Match(&bRunning, candidates, NULL));
    EXPECT_FALSE(word.Match(NULL, candidates, NULL));
    EXPECT_FALSE(word.SetWords(NULL));
    EXPECT_FALSE(word.SetVar(NULL));
}

TEST(SendWord, HostRulesMatchThePageChecker)
{
    CSendWord word;
    ASSERT_EQ(S_OK, word.LoadFromXml(Element("<w v='h' s='h'>news.example,10.0.0.0/8</w>"), FALSE));
    struct Row
    {
        const wchar_t* page;
        BOOL expected;
    };
    const Row rows[] = {
        {L"www.news.example", TRUE}, {L"example", TRUE},   {L"10.9.8.7", TRUE},
        {L"othernews.example", FALSE}, {L"11.0.0.1", FALSE}, {L"", FALSE},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(CStringA(row.page).GetString());
        CHostChecker page;
        page.SetHost(row.page, FALSE, -1);
        volatile BOOL bRunning = 1;
        EXPECT_EQ(row.expected, word.Match(&bRunning, {}, &page));
    }
    volatile BOOL bRunning = 1;
    // A host rule needs the page checker; a candidate equal to its host text does not replace it.
    EXPECT_FALSE(word.Match(&bRunning, {L"news.example"}, NULL));
    CSendWord copy(word);
    EXPECT_EQ(2u, copy.GetHosts().size());
    EXPECT_EQ(5, copy.GetCompare());
}
