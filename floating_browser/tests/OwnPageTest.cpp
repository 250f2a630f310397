// A floating window that shows its own page text: the text is the page whenever the window's
// control is made, the first time, after a stop and a start, and when the control is rebuilt.
#include "StartedPivletTest.h"

#include <string>

#include "DialogAnswerer.h"
#include "FakeCallLog.h"
#include "FakeFixtures.h"
#include "MessagePump.h"

using namespace pivlettest;

namespace {

// What the control's document logs when it is given the text: UTF-8 behind its mark, in hexadecimal.
std::wstring LoadedText(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), NULL, 0, NULL, NULL);
    std::string bytes(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0], n, NULL, NULL);
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring out = L"IPersistStreamInit.Load EFBBBF";
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

class OwnPageTest : public StartedPivletTest
{
protected:
    // The control made next for the window once it is made, its blank first page loaded and handled.
    testkit::CFakeWebBrowser* NextControl(size_t before)
    {
        EXPECT_TRUE(testkit::PumpUntil([&] { return m_hook.Browsers().size() > before; }, 20000));
        if (m_hook.Browsers().size() <= before)
            return nullptr;
        testkit::CFakeWebBrowser* fake = m_hook.Last();
        EXPECT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Handled(L"event:DocumentComplete"); }, 20000));
        fake->ReleaseLoadEnd();
        EXPECT_TRUE(testkit::PumpUntil([&] { return fake->m_log->Handled(L"event:ProgressChange 0 0"); }, 20000));
        return fake;
    }
    // The page text reached the control's document once, and its first page was the blank one.
    static void ExpectShown(testkit::CFakeWebBrowser* fake, const std::wstring& page)
    {
        ASSERT_TRUE(fake != nullptr);
        EXPECT_EQ((std::vector<std::wstring>{ LoadedText(page) }), fake->m_log->Matching(L"IPersistStreamInit.Load"));
        const std::vector<std::wstring> navigations = fake->m_log->Matching(L"event:BeforeNavigate2");
        ASSERT_FALSE(navigations.empty());
        EXPECT_NE(std::wstring::npos, navigations[0].find(L"about:blank")) << navigations[0].c_str();
    }
};

// Made, rebuilt for the applet option in its dialog, and made again after the plugin's stop and
// start: each new control shows the window's own page, whatever its address says.
TEST_F(OwnPageTest, TheWindowsOwnPageIsShownWheneverItsControlIsMade)
{
    testkit::CFakeFixtures::Register(L"http://address.test/", L"<title>Address</title>");
    const std::wstring page = L"<p>my own page \u00e9</p>";
    {
        CComPtr<IBrowserWnd> window;
        ASSERT_EQ(S_OK, m_pivlet->CreateBrowserWindow(CComBSTR(L"own"), CComBSTR(L"http://address.test/"), &window));
        ASSERT_EQ(S_OK, window->put_HTMLSource(CComBSTR(page.c_str())));
        RECT rc = { 40, 40, 240, 190 };
        window->put_InitWindowRect(rc);
        ASSERT_EQ(S_OK, m_pivlet->AppendBrowserWindow2(window));
        SCOPED_TRACE("made");
        size_t before = m_hook.Browsers().size();
        ASSERT_EQ(S_OK, window->Create());
        ExpectShown(NextControl(before), page);

        SCOPED_TRACE("rebuilt for the applet option");
        before = m_hook.Browsers().size();
        testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box& seen) -> int {
            if (seen.caption != L"Browser property")
                return IDOK;
            ToggleOption(box, BWOPT_JAVAAPPLET);
            return IDOK;
        });
        ASSERT_EQ(S_OK, window->ShowPropertyDlg());
        VARIANT_BOOL java = VARIANT_TRUE;
        window->get_Option(BWOPT_JAVAAPPLET, &java);
        ASSERT_EQ(VARIANT_FALSE, java);
        ExpectShown(NextControl(before), page);
    }

    SCOPED_TRACE("after a stop and a start");
    // The window may open at the start on its own: the control made next is the one looked at.
    const size_t before = m_hook.Browsers().size();
    StopPivlet();
    StartPivlet(false);
    CComPtr<IBrowserWnd> window;
    ASSERT_EQ(S_OK, m_pivlet->QueryBrowserWindow(0, &window));
    if (WindowOf(window) == NULL) {
        ASSERT_EQ(S_OK, window->Create());
    }
    ExpectShown(NextControl(before), page);
    window->Destroy();
}
