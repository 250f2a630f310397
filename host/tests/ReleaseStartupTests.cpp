// The release check as the whole program runs it: the first check at start-up and the stored
// "ReleaseInfo.dat" between runs.
#include <gtest/gtest.h>

#include <windows.h>
#include <regex>
#include <string>

#include "Helpers.h"
#include "LoopbackHttpServer.h"
#include "Patience.h"
#include "ReleaseCheck.h"
#include "ReleaseInfo.h"
#include "ShellProcess.h"
#include "SiteUrlSetting.h"
#include "TempFolder.h"

namespace {

// Waits until the file records an inquiry later than the given time.
bool WaitForInquiryAfter(const std::wstring& path, __int64 after, DWORD timeoutMs = 15000)
{
    // The shell's own process writes the inquiry after its check: on a loaded or slow machine that
    // takes as much longer as the test's patience allows.
    timeoutMs = testkit::Patient(timeoutMs);
    const DWORD start = GetTickCount();
    do {
        CReleaseInfo info;
        if (info.Load(path.c_str()) && info.GetLastInquiry() > after)
            return true;
        Sleep(50);
    } while (GetTickCount() - start < timeoutMs);
    return false;
}

} // namespace

TEST(ReleaseStartup, FirstStartAsksTheSiteAndTheNextStartRemembersTheDay)
{
    if (!testkit::TempFolder::Exists(shelltest::BinPath(L"Corvana.exe")) ||
        !testkit::TempFolder::Exists(shelltest::BinPath(L"Corvana.dll")))
        FAIL() << "the program or its engine is not built: the suite builds both";
    ASSERT_TRUE(shelltest::FindShellWindow() == NULL) << "another instance runs";

    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    // The site asks for an hour between checks, so the shell's periodic timer (once a minute)
    // never finds a check due while a run lasts, however slow the machine.
    server.Route("/version/check", testkit::HttpResponse::Text(200,
        "<?xml version=\"1.0\"?><versioninfo><version major=\"0\" minor=\"0\" build=\"0\" revision=\"1\"/>"
        "<comment>loopback</comment><next spansec=\"3600\"/></versioninfo>"));
    shelltest::SiteUrlSetting site(server.Url(""));
    const std::wstring dataFile(GetDataFilePath(L"ReleaseInfo.dat"));
    DeleteFileW(dataFile.c_str());

    const std::regex firstTarget("/version/check\\?Corvana&[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+&todayfirst=1");
    {
        shelltest::ShellProcess process;
        ASSERT_TRUE(process.Start(L"/background"));
        ASSERT_TRUE(process.WaitForReady() != NULL);
        ASSERT_TRUE(server.WaitForRequests(1, 15000));
        EXPECT_TRUE(WaitForInquiryAfter(dataFile, 0));
        EXPECT_EQ(0u, process.Shutdown());
    }
    ASSERT_EQ(1u, server.RequestCount());
    EXPECT_TRUE(std::regex_match(server.Requests()[0].target, firstTarget)) << server.Requests()[0].target;

    CReleaseInfo stored;
    ASSERT_TRUE(stored.Load(dataFile.c_str()));
    EXPECT_STREQ(L"loopback", stored.GetComment());
    EXPECT_EQ(3600, stored.GetInterval());
    EXPECT_GT(stored.GetLastInquiry(), 0);
    EXPECT_STREQ((server.Url("/version/check") + L"?Corvana&$VERSION$&todayfirst=$TODAYFIRST$").c_str(),
                 stored.GetCheckUrl());

    // The stored check URL and last inquiry carry over: with the stored interval shortened to one
    // second and the last inquiry put two seconds back (whole seconds on both sides), that second
    // has surely passed without waiting for it, and the next start asks again, as the same day's
    // check; its answer brings the hour back.
    stored.SetInterval(1);
    stored.SetLastInquiry(stored.GetLastInquiry() - 2);
    ASSERT_TRUE(stored.Save(dataFile.c_str()));
    {
        shelltest::ShellProcess process;
        ASSERT_TRUE(process.Start(L"/background"));
        ASSERT_TRUE(process.WaitForReady() != NULL);
        ASSERT_TRUE(server.WaitForRequests(2, 15000));
        EXPECT_TRUE(WaitForInquiryAfter(dataFile, stored.GetLastInquiry()));
        EXPECT_EQ(0u, process.Shutdown());
    }
    ASSERT_EQ(2u, server.RequestCount());
    const std::string second = server.Requests()[1].target;
    if (CReleaseCheck::IsSameLocalDay(stored.GetLastInquiry(), _time64(NULL))) {  // not across midnight
        EXPECT_NE(std::string::npos, second.find("&todayfirst=0")) << second;
    }
    DeleteFileW(dataFile.c_str());
}
