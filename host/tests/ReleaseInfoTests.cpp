// The release information: version numbers, the "versioninfo" vocabulary and "ReleaseInfo.dat".
#include <gtest/gtest.h>

#include <windows.h>
#include <ctime>
#include <string>

#include "ReleaseInfo.h"
#include "ReleaseTestSupport.h"
#include "VersionInfo.h"
#include "XMLWrapper.h"
#include "TempFolder.h"
#include "LoopbackHttpServer.h"

namespace {

using releasetest::LocalTime;
using releasetest::Utf8;

CComPtr<IXMLDOMElement> ParseRoot(const std::wstring& xml)
{
    CComPtr<IXMLDOMDocument> doc;
    CComPtr<IXMLDOMElement> root;
    if (FAILED(tolmarch::CXMLWrapper::CreateDocument(&doc)))
        return root;
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (doc->loadXML(CComBSTR(xml.c_str()), &ok) == S_OK && ok == VARIANT_TRUE)
        doc->get_documentElement(&root);
    return root;
}

} // namespace

TEST(ReleaseVersionInfo, ComparesPartByPartFromMajorToRevision)
{
    struct Case { CVersionInfo a, b; bool equal, less; };
    const Case cases[] = {
        { {1, 2, 3, 4}, {1, 2, 3, 4}, true, false },
        { {1, 2, 3, 4}, {1, 2, 3, 5}, false, true },
        { {1, 2, 3, 5}, {1, 2, 3, 4}, false, false },
        { {1, 2, 3, 9}, {1, 2, 4, 0}, false, true },
        { {1, 9, 9, 9}, {2, 0, 0, 0}, false, true },
        { {2, 0, 0, 0}, {1, 9, 9, 9}, false, false },
        { {1, 3, 0, 0}, {1, 2, 9, 9}, false, false },
        { {0, 0, 0, 0}, {0, 0, 0, 1}, false, true },
        { {-1, 0, 0, 0}, {0, 0, 0, 0}, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.a.ToString()) + L" vs " + std::wstring(c.b.ToString()));
        EXPECT_EQ(c.equal, c.a == c.b);
        EXPECT_EQ(!c.equal, c.a != c.b);
        EXPECT_EQ(c.less, c.a < c.b);
    }
}

TEST(ReleaseVersionInfo, TextFormAndModuleVersion)
{
    EXPECT_STREQ(L"1.2.3.4", CVersionInfo(1, 2, 3, 4).ToString());
    EXPECT_STREQ(L"0.0.0.0", CVersionInfo().ToString());
    EXPECT_TRUE(CVersionInfo().IsZero());
    // A system library carries a version resource; its major part is never 0.
    CVersionInfo kernel = CVersionInfo::FromModule(GetModuleHandleW(L"kernel32.dll"));
    EXPECT_FALSE(kernel.IsZero());
    EXPECT_GT(kernel.GetMajor(), 0);
}

TEST(ReleaseInfo, NewerReleaseIsKnownOnlyForANonZeroHigherVersion)
{
    struct Case { CVersionInfo own, published; BOOL newer; };
    const Case cases[] = {
        { {1, 2, 0, 0}, {0, 0, 0, 0}, FALSE },
        { {0, 0, 0, 0}, {0, 0, 0, 0}, FALSE },
        { {1, 2, 0, 0}, {1, 2, 0, 0}, FALSE },   // the same release is not newer
        { {1, 2, 0, 0}, {1, 1, 9, 9}, FALSE },
        { {1, 2, 0, 0}, {1, 2, 0, 1}, TRUE },
        { {1, 2, 0, 0}, {2, 0, 0, 0}, TRUE },
        { {0, 0, 0, 0}, {0, 0, 0, 1}, TRUE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.own.ToString()) + L" / " + std::wstring(c.published.ToString()));
        CReleaseInfo info;
        info.SetOwnVersion(c.own);
        info.SetPublishedVersion(c.published);
        EXPECT_EQ(c.newer, info.IsNewerAvailable());
    }
}

TEST(ReleaseInfo, DefaultsBeforeAnythingIsKnown)
{
    CReleaseInfo info;
    EXPECT_FALSE(info.IsNotified());
    EXPECT_TRUE(info.GetPublishedVersion().IsZero());
    EXPECT_TRUE(info.GetReleaseUrl().IsEmpty());
    EXPECT_TRUE(info.GetComment().IsEmpty());
    EXPECT_TRUE(info.GetCheckUrl().IsEmpty());
    EXPECT_EQ(86400, info.GetInterval());
    EXPECT_EQ(0, info.GetReleaseDate());
    EXPECT_EQ(0, info.GetLastInquiry());
    EXPECT_FALSE(info.SetCheckUrl(NULL));
    EXPECT_FALSE(info.Parse(NULL));
}

TEST(ReleaseInfo, ParseAppliesEveryNodeThatIsPresent)
{
    const __int64 noon = LocalTime(2026, 3, 4, 12, 0, 0);
    struct Case {
        const wchar_t* name;
        const wchar_t* xml;
        BOOL notified;
        CVersionInfo version;
        LONG interval;
        __int64 releaseDate;
        const wchar_t* checkUrl;
        const wchar_t* releaseUrl;
        const wchar_t* comment;
    };
    // The starting state each case is parsed over.
    const CVersionInfo start(9, 9, 9, 9);
    const Case cases[] = {
        { L"empty root keeps everything", L"<versioninfo/>", TRUE, start, 5, 77, L"old", L"oldrel", L"oldc" },
        { L"notifyed yes", L"<versioninfo notifyed='yes'/>", TRUE, start, 5, 77, L"old", L"oldrel", L"oldc" },
        { L"notifyed without case", L"<versioninfo notifyed='YeS'/>", TRUE, start, 5, 77, L"old", L"oldrel", L"oldc" },
        { L"notifyed no", L"<versioninfo notifyed='no'/>", FALSE, start, 5, 77, L"old", L"oldrel", L"oldc" },
        { L"notifyed other", L"<versioninfo notifyed='true'/>", FALSE, start, 5, 77, L"old", L"oldrel", L"oldc" },
        { L"full version", L"<versioninfo><version major='2' minor='3' build='4' revision='5'/></versioninfo>",
          TRUE, {2, 3, 4, 5}, 5, 77, L"old", L"oldrel", L"oldc" },
        { L"missing parts count 0", L"<versioninfo><version major='3'/></versioninfo>",
          TRUE, {3, 0, 0, 0}, 5, 77, L"old", L"oldrel", L"oldc" },
        { L"spanday", L"<versioninfo><next spanday='2'/></versioninfo>",
          TRUE, start, 2 * 86400, 77, L"old", L"oldrel", L"oldc" },
        { L"spansec", L"<versioninfo><next spansec='3600'/></versioninfo>",
          TRUE, start, 3600, 77, L"old", L"oldrel", L"oldc" },
        { L"spansec wins over spanday", L"<versioninfo><next spansec='90' spanday='3'/></versioninfo>",
          TRUE, start, 90, 77, L"old", L"oldrel", L"oldc" },
        { L"next url", L"<versioninfo><next url='http://x/check'/></versioninfo>",
          TRUE, start, 5, 77, L"http://x/check", L"oldrel", L"oldc" },
        { L"texts", L"<versioninfo><releaseUrl>http://x/dl</releaseUrl><comment>A &amp; B</comment></versioninfo>",
          TRUE, start, 5, 77, L"old", L"http://x/dl", L"A & B" },
        { L"W3C-DTF date", L"<versioninfo><releaseDate>2026-03-04T12:00:00+09:00</releaseDate></versioninfo>",
          TRUE, start, 5, noon, L"old", L"oldrel", L"oldc" },
        { L"RFC 822 date", L"<versioninfo><releaseDate>Wed, 04 Mar 2026 12:00:00 +0900</releaseDate></versioninfo>",
          TRUE, start, 5, noon, L"old", L"oldrel", L"oldc" },
        { L"unreadable date", L"<versioninfo><releaseDate>soon</releaseDate></versioninfo>",
          TRUE, start, 5, -1, L"old", L"oldrel", L"oldc" },
        { L"elements of other names are ignored", L"<versioninfo><Version major='1'/><NEXT url='z'/></versioninfo>",
          TRUE, start, 5, 77, L"old", L"oldrel", L"oldc" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CReleaseInfo info;
        info.SetNotified(TRUE);
        info.SetPublishedVersion(start);
        info.SetInterval(5);
        info.SetReleaseDate(77);
        info.SetCheckUrl(L"old");
        info.SetReleaseUrl(L"oldrel");
        info.SetComment(L"oldc");
        CComPtr<IXMLDOMElement> root = ParseRoot(c.xml);
        ASSERT_TRUE(root != NULL);
        EXPECT_TRUE(info.Parse(root));
        EXPECT_EQ(c.notified, info.IsNotified());
        EXPECT_EQ(c.version, info.GetPublishedVersion()) << info.GetPublishedVersion().ToString().GetString();
        EXPECT_EQ(c.interval, info.GetInterval());
        EXPECT_EQ(c.releaseDate, info.GetReleaseDate());
        EXPECT_STREQ(c.checkUrl, info.GetCheckUrl());
        EXPECT_STREQ(c.releaseUrl, info.GetReleaseUrl());
        EXPECT_STREQ(c.comment, info.GetComment());
    }
}

TEST(ReleaseInfo, ParseReadsTheInquiryDateLikeTheReleaseDate)
{
    CReleaseInfo info;
    CComPtr<IXMLDOMElement> root = ParseRoot(L"<versioninfo><inquiryDate>2026-03-04T12:00:00</inquiryDate></versioninfo>");
    ASSERT_TRUE(root != NULL);
    info.Parse(root);
    EXPECT_EQ(LocalTime(2026, 3, 4, 12, 0, 0), info.GetLastInquiry());
}

class ReleaseInfoFile : public ::testing::Test
{
protected:
    testkit::TempFolder folder;
    std::wstring path = folder / L"ReleaseInfo.dat";
};

TEST_F(ReleaseInfoFile, SaveAndLoadRoundTrip)
{
    struct Case { BOOL notified; CVersionInfo version; const wchar_t* comment; __int64 release, inquiry; LONG interval; };
    const Case cases[] = {
        { TRUE, {2, 0, 1, 7}, L"Fixes & <improvements> \u65E5\u672C\u8A9E", LocalTime(2026, 1, 2, 3, 4, 5),
          LocalTime(2026, 7, 8, 23, 59, 59), 86400 },
        { FALSE, {0, 0, 0, 0}, L"", 0, 0, 86400 },
        { FALSE, {1, 10, 100, 1000}, L"line one\nline two", LocalTime(2030, 12, 31, 0, 0, 0),
          LocalTime(2026, 6, 15, 12, 30, 0), 172800 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.ToString().GetString());
        CReleaseInfo saved;
        saved.SetNotified(c.notified);
        saved.SetPublishedVersion(c.version);
        saved.SetReleaseUrl(L"https://example.test/get?a=1&b=2");
        saved.SetComment(c.comment);
        saved.SetCheckUrl(L"http://127.0.0.1:1/version/check?Corvana&$VERSION$&todayfirst=$TODAYFIRST$");
        saved.SetInterval(c.interval);
        saved.SetReleaseDate(c.release);
        saved.SetLastInquiry(c.inquiry);
        ASSERT_TRUE(saved.Save(path.c_str()));

        CReleaseInfo loaded;
        ASSERT_TRUE(loaded.Load(path.c_str()));
        EXPECT_EQ(c.notified, loaded.IsNotified());
        EXPECT_EQ(c.version, loaded.GetPublishedVersion());
        EXPECT_STREQ(saved.GetReleaseUrl(), loaded.GetReleaseUrl());
        EXPECT_STREQ(saved.GetComment(), loaded.GetComment());
        EXPECT_STREQ(saved.GetCheckUrl(), loaded.GetCheckUrl());
        EXPECT_EQ(c.interval, loaded.GetInterval());
        EXPECT_EQ(c.release, loaded.GetReleaseDate());
        EXPECT_EQ(c.inquiry, loaded.GetLastInquiry());
    }
}

TEST_F(ReleaseInfoFile, WritesTheVocabularyInItsOrderAsUtf8)
{
    CReleaseInfo info;
    info.SetNotified(TRUE);
    info.SetPublishedVersion(CVersionInfo(3, 1, 4, 1));
    info.SetReleaseUrl(L"http://r/");
    info.SetComment(L"\u00E9t\u00E9");
    info.SetCheckUrl(L"http://c/");
    info.SetInterval(7200);
    info.SetReleaseDate(LocalTime(2026, 2, 3, 4, 5, 6));
    info.SetLastInquiry(LocalTime(2026, 2, 4, 4, 5, 6));
    ASSERT_TRUE(info.Save(path.c_str()));

    std::string bytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, bytes));
    EXPECT_NE(std::string::npos, bytes.find(Utf8(L"<comment>\u00E9t\u00E9</comment>")));
    EXPECT_NE(std::string::npos, bytes.find("notifyed=\"yes\""));
    EXPECT_NE(std::string::npos, bytes.find("<releaseDate>2026-02-03T04:05:06"));

    const char* order[] = { "<versioninfo", "<releaseUrl>", "<version ", "<releaseDate>", "<inquiryDate>",
                            "<comment>", "<next " };
    size_t last = 0;
    for (const char* tag : order) {
        size_t at = bytes.find(tag);
        ASSERT_NE(std::string::npos, at) << tag;
        EXPECT_GE(at, last) << tag;
        last = at;
    }
    for (const char* attr : { "major=\"3\"", "minor=\"1\"", "build=\"4\"", "revision=\"1\"", "url=\"http://c/\"",
                              "spansec=\"7200\"" })
        EXPECT_NE(std::string::npos, bytes.find(attr)) << attr;
}

TEST_F(ReleaseInfoFile, DatesThatCannotBeWrittenAreLeftOut)
{
    CReleaseInfo info;
    info.SetReleaseDate(-1);
    info.SetLastInquiry(-5);
    ASSERT_TRUE(info.Save(path.c_str()));
    std::string bytes;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, bytes));
    EXPECT_EQ(std::string::npos, bytes.find("releaseDate"));
    EXPECT_EQ(std::string::npos, bytes.find("inquiryDate"));
    CReleaseInfo loaded;
    EXPECT_TRUE(loaded.Load(path.c_str()));
}

TEST_F(ReleaseInfoFile, LoadRefusesWhatIsNotAReleaseFile)
{
    struct Case { const char* name; const char* bytes; };
    const Case cases[] = {
        { "empty", "" },
        { "garbage", "\x01\x02 not xml at all" },
        { "truncated", "<versioninfo notifyed=\"yes\"><comment>abc" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(folder.WriteFile(L"ReleaseInfo.dat", c.bytes));
        CReleaseInfo info;
        info.SetComment(L"kept");
        EXPECT_FALSE(info.Load(path.c_str()));
        EXPECT_STREQ(L"kept", info.GetComment());
    }
    CReleaseInfo info;
    EXPECT_FALSE(info.Load((folder / L"missing.dat").c_str()));
    EXPECT_FALSE(info.Save((folder / L"no\\such\\folder\\ReleaseInfo.dat").c_str()));
}

// The release page's comment is saved as it came, and "&" takes five bytes in the file: a file the
// loader would refuse as too large is never written, and the one before it stays.
TEST_F(ReleaseInfoFile, SaveKeepsToTheSizeItsLoaderReads)
{
    CReleaseInfo before;
    before.SetComment(L"stored");
    ASSERT_TRUE(before.Save(path.c_str()));
    struct Case { const char* name; int amps; BOOL saved; };
    const Case cases[] = {
        { "under the size in escapes", 200000, TRUE },
        { "past the size in escapes only", 300000, FALSE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(before.Save(path.c_str()));
        CReleaseInfo info;
        info.SetComment(CString(L'&', c.amps));
        EXPECT_EQ(c.saved, info.Save(path.c_str()));
        CReleaseInfo loaded;
        ASSERT_EQ(CReleaseInfo::FileLoaded, loaded.LoadFile(path.c_str()));
        EXPECT_EQ(c.saved ? c.amps : 6, loaded.GetComment().GetLength());
    }
}

// Only bytes that were read and are no release file count as damaged; a file another program holds
// for the moment is unavailable, not damaged.
TEST_F(ReleaseInfoFile, LoadTellsAHeldFileFromADamagedOne)
{
    CReleaseInfo saved;
    saved.SetComment(L"stored");
    ASSERT_TRUE(saved.Save(path.c_str()));
    CReleaseInfo info;
    EXPECT_EQ(CReleaseInfo::FileLoaded, info.LoadFile(path.c_str()));
    EXPECT_STREQ(L"stored", info.GetComment());

    const HANDLE hHeld = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    CReleaseInfo held;
    EXPECT_EQ(CReleaseInfo::FileUnavailable, held.LoadFile(path.c_str()));
    EXPECT_FALSE(held.Load(path.c_str()));
    CloseHandle(hHeld);

    EXPECT_EQ(CReleaseInfo::FileMissing, info.LoadFile((folder / L"missing.dat").c_str()));
    EXPECT_EQ(CReleaseInfo::FileMissing, info.LoadFile((folder / L"no folder\\ReleaseInfo.dat").c_str()));
    ASSERT_TRUE(folder.WriteFile(L"ReleaseInfo.dat", "<versioninfo notifyed=\"yes\"><comment>abc"));
    EXPECT_EQ(CReleaseInfo::FileDamaged, info.LoadFile(path.c_str()));
    ASSERT_TRUE(folder.WriteFile(L"ReleaseInfo.dat", ""));
    EXPECT_EQ(CReleaseInfo::FileDamaged, info.LoadFile(path.c_str()));
}

TEST_F(ReleaseInfoFile, LoadNeverFetchesExternalEntities)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Route("/evil.dtd", testkit::HttpResponse::Text(200, "<!ENTITY x 'pwned'>"));
    server.Route("/secret", testkit::HttpResponse::Text(200, "pwned"));
    std::string dtd = Utf8(server.Url("/evil.dtd"));
    std::string secret = Utf8(server.Url("/secret"));
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE versioninfo SYSTEM \"" + dtd + "\" [\n"
                      "<!ENTITY ext SYSTEM \"" + secret + "\">\n]>\n"
                      "<versioninfo><comment>&ext;</comment></versioninfo>";
    ASSERT_TRUE(folder.WriteFile(L"ReleaseInfo.dat", xml));
    CReleaseInfo info;
    info.Load(path.c_str());
    EXPECT_EQ(std::wstring::npos, std::wstring(info.GetComment()).find(L"pwned"));
    Sleep(200);
    EXPECT_EQ(0u, server.RequestCount());
}
