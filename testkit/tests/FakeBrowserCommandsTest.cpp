// The fake control's commands: the shell document view's character-set menu once a test offers
// one, and printing with its preview, enabled once a page is loaded.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlcom.h>

#include <exdisp.h>
#include <shlguid.h>

#include <string>
#include <vector>

#include "FakeFixtures.h"
#include "FakeWebBrowser.h"
#include "MessagePump.h"

// This file compiles in one unit with other tests: its helpers keep to a namespace of their own.
namespace fake_browser_commands_tests {

using testkit::CFakeWebBrowser;

namespace {

class FakeBrowserCommandsTest : public ::testing::Test
{
protected:
    // Create hands back the interface that keeps the control alive and fills m_fake with the
    // object behind it, so a test drives the control through COM and looks inside it through
    // m_fake.
    void SetUp() override { m_browser = CFakeWebBrowser::Create(&m_fake); }
    void TearDown() override
    {
        m_browser.Release();
        testkit::CFakeFixtures::Clear();
    }
    CComPtr<IWebBrowser2> m_browser;
    // Holds no reference of its own here: it may be used only while m_browser still holds the
    // control, so not after TearDown has released it.
    CFakeWebBrowser* m_fake = nullptr;
};

TEST_F(FakeBrowserCommandsTest, TheCharsetMenuIsAnsweredOnlyOnceATestOffersIt)
{
    CComQIPtr<IOleCommandTarget> spTarget(m_browser);
    ASSERT_NE(nullptr, spTarget.p);
    CComVariant out;
    // 27 is the command the test offers; 28 is a neighbour in the same group that stays
    // unsupported, which shows that each entry gets its own answer.
    OLECMD commands[2] = {{27, 0}, {28, 0}};
    // Before: the group is unknown, as the control here answers.
    EXPECT_EQ(OLECMDERR_E_UNKNOWNGROUP, spTarget->Exec(&CGID_ShellDocView, 27, 0, NULL, &out));
    // The refused Exec left the output variant as it was constructed.
    EXPECT_EQ(VT_EMPTY, out.vt);
    EXPECT_EQ(OLECMDERR_E_UNKNOWNGROUP, spTarget->QueryStatus(&CGID_ShellDocView, 2, commands, NULL));
    EXPECT_EQ(OLECMDERR_E_NOTSUPPORTED, spTarget->Exec(NULL, OLECMDID_PRINT, 0, NULL, NULL));

    m_fake->OfferCharsetMenu({{100, L"Western European"}, {101, L"Unicode (UTF-8)"}});
    ASSERT_EQ(S_OK, spTarget->QueryStatus(&CGID_ShellDocView, 2, commands, NULL));
    // The call as a whole succeeds although one entry is unknown: command 27 gets 1 | 2 = 3, and
    // command 28 gets 0.
    EXPECT_EQ(static_cast<DWORD>(OLECMDF_SUPPORTED | OLECMDF_ENABLED), commands[0].cmdf);
    EXPECT_EQ(0u, commands[1].cmdf);
    EXPECT_EQ(OLECMDERR_E_NOTSUPPORTED, spTarget->Exec(&CGID_ShellDocView, 28, 0, NULL, &out));
    // The number alone is not enough: the same 27 under another group is still an unknown group,
    // not an unsupported command.
    EXPECT_EQ(OLECMDERR_E_UNKNOWNGROUP, spTarget->Exec(&CGID_Explorer, 27, 0, NULL, &out));

    HMENU menus[2] = {NULL, NULL};
    for (HMENU& menu : menus)
    {
        VARIANT v;
        ::VariantInit(&v);
        ASSERT_EQ(S_OK, spTarget->Exec(&CGID_ShellDocView, 27, 0, NULL, &v));
        EXPECT_EQ(VT_INT_PTR, v.vt);
        // A VARIANT has no member named for VT_INT_PTR, so the handle is read through byref, its
        // pointer-sized member. The menu is the caller's, which is why the test destroys both at
        // its end.
        menu = static_cast<HMENU>(v.byref);
        ASSERT_TRUE(::IsMenu(menu));
        ASSERT_EQ(2, ::GetMenuItemCount(menu));
        const struct
        {
            UINT id;
            const wchar_t* text;
        } items[] = {{100, L"Western European"}, {101, L"Unicode (UTF-8)"}};
        for (int i = 0; i < 2; i++)
        {
            wchar_t text[64] = L"";
            EXPECT_EQ(items[i].id, ::GetMenuItemID(menu, i));
            ::GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
            EXPECT_STREQ(items[i].text, text);
        }
    }
    EXPECT_NE(menus[0], menus[1]) << "each caller gets a menu of its own";
    for (HMENU menu : menus) EXPECT_TRUE(::DestroyMenu(menu));
    EXPECT_TRUE(m_fake->m_log->Contains(L"IOleCommandTarget.Exec ShellDocView 27"));
}

TEST_F(FakeBrowserCommandsTest, PrintAndPreviewAreEnabledWithAPageAndOnlyLogged)
{
    const OLECMDID printing[] = {OLECMDID_PRINT, OLECMDID_PRINTPREVIEW};
    for (OLECMDID id : printing)
    {
        SCOPED_TRACE(static_cast<int>(id));
        OLECMDF state = static_cast<OLECMDF>(0);
        ASSERT_EQ(S_OK, m_browser->QueryStatusWB(id, &state));
        // Supported without enabled means the command exists but cannot run now; ExecWB must then
        // say disabled, not unsupported.
        EXPECT_EQ(OLECMDF_SUPPORTED, state) << "no page, nothing to print";
        EXPECT_EQ(OLECMDERR_E_DISABLED, m_browser->ExecWB(id, OLECMDEXECOPT_DODEFAULT, NULL, NULL));
    }

    const wchar_t kPage[] = L"http://print.test/page.html";
    testkit::CFakeFixtures::Register(kPage, L"<title>Print me</title><p>text");
    CComVariant url(kPage);
    ASSERT_EQ(S_OK, m_browser->Navigate2(&url, NULL, NULL, NULL, NULL));
    // Both conditions are needed: the state may be complete while events still wait in the
    // control's queue, and those would write to the log after it is cleared below.
    ASSERT_TRUE(testkit::PumpUntil(
        [&] {
            READYSTATE state = READYSTATE_UNINITIALIZED;
            m_browser->get_ReadyState(&state);
            return m_fake->Pending() == 0 && state == READYSTATE_COMPLETE;
        },
        10000));
    m_fake->m_log->Clear();
    for (OLECMDID id : printing)
    {
        SCOPED_TRACE(static_cast<int>(id));
        OLECMDF state = static_cast<OLECMDF>(0);
        ASSERT_EQ(S_OK, m_browser->QueryStatusWB(id, &state));
        EXPECT_EQ(OLECMDF_SUPPORTED | OLECMDF_ENABLED, state);
        EXPECT_EQ(S_OK, m_browser->ExecWB(id, OLECMDEXECOPT_DODEFAULT, NULL, NULL));
    }
    CComVariant in(1L);
    EXPECT_EQ(S_OK, m_browser->ExecWB(OLECMDID_PRINTPREVIEW, OLECMDEXECOPT_DONTPROMPTUSER, &in, NULL));
    // The log gives the command and then the option: 6 0 is OLECMDID_PRINT with the default
    // option, and 7 2 is the preview with DONTPROMPTUSER. The word in marks the input argument.
    EXPECT_TRUE(m_fake->m_log->Contains(L"IWebBrowser2.ExecWB 6 0"));
    EXPECT_TRUE(m_fake->m_log->Contains(L"IWebBrowser2.ExecWB 7 2 in"));
    // Three ExecWB calls make three entries: print and preview from the loop, then the preview
    // with an argument.
    EXPECT_EQ((std::vector<std::wstring>{L"print 6 http://print.test/page.html", L"print 7 http://print.test/page.html",
                                        L"print 7 http://print.test/page.html"}),
              m_fake->m_log->Matching(L"print "));

    // Starts as supported so that the 0 checked below must have been written by the refused call.
    OLECMDF state = OLECMDF_SUPPORTED;
    EXPECT_EQ(OLECMDERR_E_NOTSUPPORTED, m_browser->QueryStatusWB(OLECMDID_ZOOM, &state));
    EXPECT_EQ(0, static_cast<int>(state));
    EXPECT_EQ(OLECMDERR_E_NOTSUPPORTED, m_browser->ExecWB(OLECMDID_ZOOM, OLECMDEXECOPT_DODEFAULT, NULL, NULL))
        << "the control has no zoom command";
    EXPECT_EQ(E_POINTER, m_browser->QueryStatusWB(OLECMDID_PRINT, NULL));
}

} // namespace

} // namespace fake_browser_commands_tests
