// The fake web-browser control records the commands it is asked to execute.
#include <gtest/gtest.h>

#include <atlbase.h>

#include <exdisp.h>

#include "FakeCallLog.h"
#include "FakeWebBrowser.h"

using testkit::CFakeWebBrowser;

TEST(FakeBrowserCommandsTest, ExecWBIsLoggedWithCommandAndOption)
{
    CFakeWebBrowser* fake = nullptr;
    CComPtr<IWebBrowser2> browser = CFakeWebBrowser::Create(&fake);
    ASSERT_TRUE(browser != NULL);
    EXPECT_EQ(S_OK, browser->ExecWB(OLECMDID_PRINT, OLECMDEXECOPT_DODEFAULT, NULL, NULL));
    CComVariant in(1L);
    EXPECT_EQ(S_OK, browser->ExecWB(OLECMDID_PRINTPREVIEW, OLECMDEXECOPT_DONTPROMPTUSER, &in, NULL));
    EXPECT_TRUE(fake->m_log->Contains(L"IWebBrowser2.ExecWB 6 0"));
    EXPECT_TRUE(fake->m_log->Contains(L"IWebBrowser2.ExecWB 7 2 in"));
}
