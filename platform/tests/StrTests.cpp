// CString: editing and searching, tokenizing, formatting, message inserts, string resources
// through the resource-instance list, and conversions to BSTR and narrow text.
#include "ComTestModule.h"
#include "ComTestResources.h"
#include "TestProgram.h"
#include <atlconv.h>
#include <atlstr.h>
#include <gtest/gtest.h>
#include <functional>
#include <vector>

namespace
{

// Runs string operations on short literals and compares the resulting text, count or position,
// then checks which module's resources a string lookup reaches. Larger sets of inputs sit in
// tables whose loop names the row through SCOPED_TRACE; Narrow turns wide row text into UTF-8 for
// that label. The value tests keep their strings local and do not affect each other. The resource
// tests change _AtlBaseModule, which the whole process shares, so their fixture saves the resource
// instance first and puts it back before it frees the library.
std::string Narrow(const CString& s)
{
    return std::string(CW2AEX<256>(s, CP_UTF8));
}

// One row: run builds its own string, so a row may call methods that edit in place, and returns it
// by value so that the result outlives the lambda's local.
struct EditCase
{
    const char* name;
    std::function<CString()> run;
    const wchar_t* expected;
};

TEST(CStringTest, EditingAndSubstringsFollowTheDocumentedClamping)
{
    // Out-of-range arguments are clamped, not rejected. Mid(4, 10) on six characters is cut to the
    // two that remain, "ef", and a start of -3 counts as 0, giving "ab". Insert at 99 appends to
    // make "abc", then -1 counts as 0 and puts x in front. Replacing "aa" in "aaaa" resumes after
    // each match, so it finds two matches, not three.
    const EditCase cases[] = {
        {"Mid inside", [] { return CString(L"abcdef").Mid(2, 3); }, L"cde"},
        {"Mid count past end", [] { return CString(L"abcdef").Mid(4, 10); }, L"ef"},
        {"Mid start past end", [] { return CString(L"abcdef").Mid(9, 2); }, L""},
        {"Mid negative start", [] { return CString(L"abcdef").Mid(-3, 2); }, L"ab"},
        {"Mid negative count", [] { return CString(L"abcdef").Mid(1, -1); }, L""},
        {"Mid to end", [] { return CString(L"abcdef").Mid(3); }, L"def"},
        {"Left past end", [] { return CString(L"abc").Left(10); }, L"abc"},
        {"Left negative", [] { return CString(L"abc").Left(-1); }, L""},
        {"Right", [] { return CString(L"abcdef").Right(2); }, L"ef"},
        {"Right past start", [] { return CString(L"abc").Right(10); }, L"abc"},
        {"Trim spaces, tabs, newlines", [] { CString s(L" \t\r\n x y \r\n"); s.Trim(); return s; }, L"x y"},
        {"TrimLeft char", [] { CString s(L"xxaxx"); s.TrimLeft(L'x'); return s; }, L"axx"},
        {"TrimRight set", [] { CString s(L"a.,;.,"); s.TrimRight(L",.;"); return s; }, L"a"},
        {"Trim all", [] { CString s(L"   "); s.Trim(); return s; }, L""},
        {"Replace string, longer", [] { CString s(L"a-b-c"); s.Replace(L"-", L"--"); return s; }, L"a--b--c"},
        {"Replace without overlap", [] { CString s(L"aaaa"); s.Replace(L"aa", L"b"); return s; }, L"bb"},
        {"Replace with nothing", [] { CString s(L"a<br>b<br>"); s.Replace(L"<br>", L""); return s; }, L"ab"},
        {"Replace char", [] { CString s(L"a\\b\\c"); s.Replace(L'\\', L'/'); return s; }, L"a/b/c"},
        {"Remove", [] { CString s(L"a\r\nb\r\n"); s.Remove(L'\r'); return s; }, L"a\nb\n"},
        {"Insert clamps", [] { CString s(L"ab"); s.Insert(99, L"c"); s.Insert(-1, L'x'); return s; }, L"xabc"},
        {"Delete past end", [] { CString s(L"abcdef"); s.Delete(4, 10); return s; }, L"abcd"},
        {"MakeUpper", [] { CString s(L"aBc\u00e9"); s.MakeUpper(); return s; }, L"ABC\u00c9"},
        {"MakeLower", [] { CString s(L"AbC"); s.MakeLower(); return s; }, L"abc"},
        {"MakeReverse", [] { CString s(L"abc"); s.MakeReverse(); return s; }, L"cba"},
        {"SpanIncluding", [] { return CString(L"123abc").SpanIncluding(L"0123456789"); }, L"123"},
        {"SpanExcluding", [] { return CString(L"key=value").SpanExcluding(L"=:"); }, L"key"},
        {"concatenation", [] { return CString(L"a") + L"b" + CString(L"c") + L'd'; }, L"abcd"},
        {"assignment from own buffer", [] { CString s(L"abcdef"); s = s.GetString() + 2; return s; }, L"cdef"},
        {"narrow source", [] { return CString("narrow"); }, L"narrow"},
        {"repeated character", [] { return CString(L'-', 3); }, L"---"},
    };
    for (const EditCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The temporary string lives until the end of this statement, so the pointer from
        // GetString stays valid during the comparison.
        EXPECT_STREQ(c.expected, c.run().GetString());
    }
}

TEST(CStringTest, CountsAndPositionsOfSearchesAndEdits)
{
    // Eleven characters: "one" starts at 0 and 8, the spaces are at 3 and 7.
    CString s(L"one two one");
    EXPECT_EQ(0, s.Find(L"one"));
    EXPECT_EQ(8, s.Find(L"one", 1));
    // From index 9 only "ne" is left, so the match at 8 no longer counts.
    EXPECT_EQ(-1, s.Find(L"one", 9));
    EXPECT_EQ(-1, s.Find(L"x"));
    // Unlike Mid, a search does not clamp its start: 100 and -1 both give "not found".
    EXPECT_EQ(-1, s.Find(L'o', 100));
    EXPECT_EQ(-1, s.Find(L'o', -1));
    EXPECT_EQ(2, s.Find(L'e'));
    // The search runs from the end, but the index still counts from the front.
    EXPECT_EQ(10, s.ReverseFind(L'e'));
    EXPECT_EQ(-1, s.ReverseFind(L'z'));
    // The result is the lowest position of any character in the set: the space at 3 comes before
    // the w at 5.
    EXPECT_EQ(3, s.FindOneOf(L" w"));
    // The edits work on copies because the comparisons further down need s unchanged. Replace and
    // Remove return how many changes they made.
    EXPECT_EQ(2, CString(s).Replace(L"one", L"1"));
    // An empty search text matches nothing; treating it as a match at each position would never
    // finish.
    EXPECT_EQ(0, CString(s).Replace(L"", L"x"));
    EXPECT_EQ(2, CString(s).Remove(L' '));
    // Delete returns the new length, 11 - 2 = 9, not the number of characters removed.
    EXPECT_EQ(9, CString(s).Delete(0, 2));
    EXPECT_EQ(0, s.Compare(L"one two one"));
    // Only the sign of Compare matters: e sorts before f, so the result is below 0.
    EXPECT_GT(0, s.Compare(L"one two onf"));
    EXPECT_EQ(0, s.CompareNoCase(L"ONE TWO ONE"));
    EXPECT_TRUE(s == L"one two one");
    EXPECT_TRUE(CString(L"a") < CString(L"b"));
    EXPECT_TRUE(CString() == L"");
    // The cast selects the string-pointer constructor; a null pointer gives an empty string.
    EXPECT_TRUE(CString((LPCWSTR)NULL).IsEmpty());
}

TEST(CStringTest, TokenizeSkipsDelimiterRunsAndEnds)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* delimiters;
        std::vector<std::wstring> tokens;
    };
    const Case cases[] = {
        {L"a,b,,c", L",", {L"a", L"b", L"c"}},
        {L",,a;b,", L",;", {L"a", L"b"}},
        {L"single", L",", {L"single"}},
        {L"", L",", {}},
        {L",,,", L",", {}},
        {L"rest of text", L"", {L"rest of text"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(c.text));
        CString text(c.text);
        std::vector<std::wstring> got;
        // Tokenize reads its start from pos and writes back where the next call must continue, so
        // the same variable has to be passed each time.
        int pos = 0;
        // The bound turns a Tokenize that never reports its end into a failed check instead of a
        // hang. Ten passes are ample for rows of at most three tokens.
        for (int guard = 0; guard < 10; guard++)
        {
            CString token = text.Tokenize(c.delimiters, pos);
            // The end is a separate call: the last token still comes with a pos other than -1, and
            // only the next call sets -1 and returns empty text. Testing pos before the push keeps
            // that empty text out of the list.
            if (pos == -1)
            {
                EXPECT_TRUE(token.IsEmpty());
                break;
            }
            got.push_back(token.GetString());
        }
        EXPECT_EQ(-1, pos);
        EXPECT_EQ(c.tokens, got);
    }
}

TEST(CStringTest, FormatUsesWideStringsAndGrowsForLongResults)
{
    CString s;
    // %05.1f rounds to 3.1 and pads with zeros to five characters, 003.1. The cast comes before
    // the shift because 1 << 40 does not fit in an int.
    s.Format(L"%s|%d|%05.1f|%x|%I64d|%c", L"text", -42, 3.14159, 255, (LONGLONG)1 << 40, L'W');
    EXPECT_STREQ(L"text|-42|003.1|ff|1099511627776|W", s);
    s.AppendFormat(L"+%ls", L"more");
    EXPECT_STREQ(L"text|-42|003.1|ff|1099511627776|W+more", s);
    // 3000 characters plus two brackets make 3002, so the closing bracket is at index 3001. A
    // result cut at a fixed buffer size would fail both checks.
    std::wstring longText(3000, L'x');
    s.Format(L"[%s]", longText.c_str());
    EXPECT_EQ(3002, s.GetLength());
    EXPECT_EQ(L']', s[3001]);
    s.Format(L"%s", L"");
    EXPECT_TRUE(s.IsEmpty());

    CStringA narrow;
    narrow.Format("%s=%d", "n", 7);
    EXPECT_STREQ("n=7", narrow);
}

TEST(CStringTest, FormatMessageFillsNumberedInserts)
{
    struct Case
    {
        const wchar_t* format;
        const wchar_t* expected;
    };
    // Each row receives the same three arguments and picks them by number, so inserts may be
    // reordered, repeated or left out. %1 without a format counts as a string. The third argument,
    // 42, is 2a in hexadecimal, padded to eight digits by !08x!.
    const Case cases[] = {
        {L"The exception occurred in %1!s!.", L"The exception occurred in C:\\x.dll."},
        {L"%2!s! before %1!s!", L"second before C:\\x.dll"},
        {L"%1 and %1!s! again", L"C:\\x.dll and C:\\x.dll again"},
        {L"Error:0x%3!08x! (%3!d!)", L"Error:0x0000002a (42)"},
        {L"100%% sure", L"100% sure"},
        {L"no inserts", L"no inserts"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(c.format));
        // Starting with other text shows that the result replaces the contents and is not
        // appended.
        CString s(L"previous");
        s.FormatMessage(c.format, L"C:\\x.dll", L"second", 42);
        EXPECT_STREQ(c.expected, s);
    }
    CString crash;
    crash.FormatMessage(IDS_PLATFORMTEST_CRASH, L"Dunsmere.dll");
    EXPECT_STREQ(L"The exception occurred in Dunsmere.dll.\r\n\r\nThe plug-in function which Dunsmere.dll offers can be suspended.",
                 crash);
}

TEST(CStringTest, BuffersAndConversions)
{
    CString s;
    wchar_t* p = s.GetBuffer(10);
    wcscpy(p, L"abc");
    // Without a length, ReleaseBuffer looks for the terminator to set the length, so the text must
    // be terminated before this call.
    s.ReleaseBuffer();
    EXPECT_STREQ(L"abc", s);
    EXPECT_EQ(3, s.GetLength());
    p = s.GetBuffer(10);
    // Nothing was written this time; the explicit length cuts the kept "abc" to "ab".
    s.ReleaseBuffer(2);
    EXPECT_STREQ(L"ab", s);
    // The length becomes 4 and the first two characters stay, so positions 2 and 3 must be filled
    // before the text is read.
    p = s.GetBufferSetLength(4);
    p[2] = L'c';
    p[3] = L'd';
    s.ReleaseBuffer(4);
    EXPECT_STREQ(L"abcd", s);

    // The explicit length keeps the embedded null; from the pointer alone the text would end after
    // a.
    CString withNul(L"a\0b", 3);
    BSTR b = withNul.AllocSysString();
    EXPECT_EQ(3u, SysStringLen(b));
    EXPECT_EQ(L'b', b[2]);
    // The length is passed on because a plain pointer would again stop at the null.
    CString fromBstr(b, (int)SysStringLen(b));
    EXPECT_EQ(3, fromBstr.GetLength());
    SysFreeString(b);
    BSTR target = SysAllocString(L"old");
    // SetSysString replaces the old BSTR behind the pointer, so only the new one in target is left
    // to free.
    CString(L"new").SetSysString(&target);
    EXPECT_STREQ(L"new", target);
    SysFreeString(target);

    CString wide(L"caf\u00e9");
    CStringA ansi(wide);
    // Holds where the ANSI code page stores é in one byte, as Windows-1252 does; in UTF-8 it takes
    // two and the length would be 5.
    EXPECT_EQ(4, ansi.GetLength());
    EXPECT_STREQ(L"caf\u00e9", CString(ansi));
    CComVariant number(12L);
    EXPECT_STREQ(L"12", CString(number));
}

// String resources through a replaced resource instance: the test server's strings take the
// place of the program's, and the program stays the fallback.
class ResourceInstanceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Loaded as data, the DLL supplies its resources without its code being run.
        m_library = LoadLibraryExW(testkit::BesideProgram(L"PlatformTestServer.dll").c_str(), NULL,
                                   LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_TRUE(m_library != NULL);
        m_original = _AtlBaseModule.GetResourceInstance();
    }
    void TearDown() override
    {
        // The base module must let go of the handle before FreeLibrary, or later lookups would
        // search an unloaded module. Removing an instance that is not in the list merely returns
        // FALSE.
        _AtlBaseModule.RemoveResourceInstance(m_library);
        _AtlBaseModule.SetResourceInstance(m_original);
        FreeLibrary(m_library);
    }
    // The language switch: exchange the resource instance, drop the old one from the list,
    // add the new one.
    void UseLibrary()
    {
        HINSTANCE old = _AtlBaseModule.SetResourceInstance(m_library);
        _AtlBaseModule.RemoveResourceInstance(old);
        _AtlBaseModule.AddResourceInstance(m_library);
    }
    HINSTANCE m_library = NULL;
    HINSTANCE m_original = NULL;
};

TEST_F(ResourceInstanceTest, StringsComeFromTheReplacementWithTheProgramAsFallback)
{
    CString s;
    ASSERT_TRUE(s.LoadString(IDS_PLATFORMTEST_GREETING));
    EXPECT_STREQ(L"Greetings from the program", s);

    UseLibrary();
    ASSERT_TRUE(s.LoadString(IDS_PLATFORMTEST_GREETING));
    EXPECT_STREQ(L"Gr\u00fc\u00dfe from the library", s);
    // The library lacks this string, so the lookup moves on to the program.
    ASSERT_TRUE(s.LoadString(IDS_PLATFORMTEST_PROGRAM_ONLY));
    EXPECT_STREQ(L"Only in the program", s);
    // A pointer made by MAKEINTRESOURCEW holds an identifier, not an address, and the constructor
    // loads that string.
    EXPECT_STREQ(L"Gr\u00fc\u00dfe from the library", CString(MAKEINTRESOURCEW(IDS_PLATFORMTEST_GREETING)));
    // The library's format swaps the inserts: the second argument comes out first.
    s.FormatMessage(IDS_PLATFORMTEST_INSERTS, L"one", L"two");
    EXPECT_STREQ(L"Library: two before one", s);
    CComBSTR b;
    EXPECT_TRUE(b.LoadString(IDS_PLATFORMTEST_GREETING));
    EXPECT_STREQ(L"Gr\u00fc\u00dfe from the library", b);
    EXPECT_EQ(m_library, AtlFindStringResourceInstance(IDS_PLATFORMTEST_GREETING));
    EXPECT_EQ(_AtlBaseModule.GetModuleInstance(), AtlFindStringResourceInstance(IDS_PLATFORMTEST_PROGRAM_ONLY));
    EXPECT_EQ(m_library, AtlFindResourceInstance(MAKEINTRESOURCEW(1), L"TYPELIB"));

    // A missing string leaves the text as it was.
    s = L"kept";
    EXPECT_FALSE(s.LoadString(9999));
    EXPECT_STREQ(L"kept", s);
    EXPECT_EQ(NULL, AtlFindStringResourceInstance(9999));

    // Switching back to the program's own resources.
    HINSTANCE old = _AtlBaseModule.SetResourceInstance(_AtlBaseModule.GetModuleInstance());
    EXPECT_EQ(m_library, old);
    // UseLibrary entered the library twice, as the resource instance and in the added list.
    // Without this removal the list entry would still be found first.
    _AtlBaseModule.RemoveResourceInstance(old);
    ASSERT_TRUE(s.LoadString(IDS_PLATFORMTEST_GREETING));
    EXPECT_STREQ(L"Greetings from the program", s);
}

TEST_F(ResourceInstanceTest, LookupOrderIsAddedInstancesThenResourceInstanceThenModule)
{
    HINSTANCE module = _AtlBaseModule.GetModuleInstance();
    // With nothing added, the resource instance and the module are the same handle, which is
    // reported once; an index outside the range gives NULL.
    EXPECT_EQ(module, _AtlBaseModule.GetHInstanceAt(0));
    EXPECT_EQ(NULL, _AtlBaseModule.GetHInstanceAt(1));
    EXPECT_EQ(NULL, _AtlBaseModule.GetHInstanceAt(-1));

    ASSERT_TRUE(_AtlBaseModule.AddResourceInstance(m_library));
    EXPECT_EQ(m_library, _AtlBaseModule.GetHInstanceAt(0));
    EXPECT_EQ(module, _AtlBaseModule.GetHInstanceAt(1));
    EXPECT_EQ(NULL, _AtlBaseModule.GetHInstanceAt(2));

    _AtlBaseModule.SetResourceInstance(m_library);
    EXPECT_EQ(m_library, _AtlBaseModule.GetHInstanceAt(0));
    // Now the library fills slot 0 as an added instance and slot 1 as the resource instance, and
    // the program moves to slot 2 as the last resort.
    EXPECT_EQ(m_library, _AtlBaseModule.GetHInstanceAt(1));
    EXPECT_EQ(module, _AtlBaseModule.GetHInstanceAt(2));
    EXPECT_EQ(NULL, _AtlBaseModule.GetHInstanceAt(3));

    EXPECT_TRUE(_AtlBaseModule.RemoveResourceInstance(m_library));
    // The list held it once, so a second removal finds nothing. The resource instance is kept
    // apart from the list, and the library therefore still answers at index 0.
    EXPECT_FALSE(_AtlBaseModule.RemoveResourceInstance(m_library));
    EXPECT_FALSE(_AtlBaseModule.AddResourceInstance(NULL));
    EXPECT_EQ(m_library, _AtlBaseModule.GetHInstanceAt(0));
    EXPECT_EQ(module, _AtlBaseModule.GetHInstanceAt(1));
}

} // namespace
