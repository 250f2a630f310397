// Theme support: the library is bound; a theme opens as the system's own call would open it (a visual
// style may or may not be active); a window opens its class list's theme when created, again when the
// theme changes, and closes it when destroyed; calls that a library lacks fail with E_NOTIMPL.
#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atltheme.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogTestResources.h"

using namespace ATL;
using namespace WTL;

namespace {

// Whether the system itself gives a theme for this window and class list: what the wrappers must match.
bool SystemGivesTheme(HWND hWnd, LPCWSTR pszClassList)
{
    CThemeApi& api = CThemeApi::Get();
    HTHEME hTheme = api.OpenThemeData(hWnd, pszClassList);
    if (hTheme == NULL)
        return false;
    // The probe closes its own handle, so asking leaves nothing open.
    api.CloseThemeData(hTheme);
    return true;
}

// Counts the opening and closing that the theme support does for the window.
template <class T>
struct ThemeCounter
{
    int m_opens = 0;
    int m_closes = 0;
    std::vector<std::wstring> m_lists;   // class list of each open

    HTHEME CountedOpen(CThemeImpl<T>* pImpl)
    {
        ++m_opens;
        // A std::wstring must not be built from a null pointer, so a missing list is recorded as a
        // marker text.
        m_lists.push_back(pImpl->GetThemeClassList() != NULL ? pImpl->GetThemeClassList() : L"(none)");
        // The qualified name selects the version in CThemeImpl. The window's method of the same
        // name calls CountedOpen, so going through that one would recurse.
        return pImpl->CThemeImpl<T>::OpenThemeData();
    }
};

// Declares its own OpenThemeData and CloseThemeData, which count and then pass on to CThemeImpl;
// the tests rely on the theme support calling them through the derived class. The chained map
// comes first, so OnThemeChanged runs only if CThemeImpl leaves WM_THEMECHANGED unhandled.
class CThemedWindow : public CWindowImpl<CThemedWindow>, public CThemeImpl<CThemedWindow>, public ThemeCounter<CThemedWindow>
{
public:
    DECLARE_WND_CLASS(L"CorvanaThemedWindow")
    BEGIN_MSG_MAP(CThemedWindow)
        CHAIN_MSG_MAP(CThemeImpl<CThemedWindow>)
        MESSAGE_HANDLER(WM_THEMECHANGED, OnThemeChanged)
    END_MSG_MAP()

    CThemedWindow() { SetThemeClassList(L"WINDOW"); }

    HTHEME OpenThemeData() { return CountedOpen(this); }
    HRESULT CloseThemeData()
    {
        // Counts calls, whether or not a theme was open, so the totals do not depend on an active
        // visual style.
        ++m_closes;
        return CThemeImpl<CThemedWindow>::CloseThemeData();
    }
    int m_ownThemeChanged = 0;
    LRESULT OnThemeChanged(UINT, WPARAM, LPARAM, BOOL&)
    {
        ++m_ownThemeChanged;
        return 0;
    }
};

// Counts only openings: CloseThemeData is not redeclared here, so m_closes stays 0 for a dialog.
class CThemedDialog : public CDialogImpl<CThemedDialog>, public CThemeImpl<CThemedDialog>, public ThemeCounter<CThemedDialog>
{
public:
    enum { IDD = IDD_SHEETTEST_PAGE1 };
    BEGIN_MSG_MAP(CThemedDialog)
        CHAIN_MSG_MAP(CThemeImpl<CThemedDialog>)
    END_MSG_MAP()

    CThemedDialog() { SetThemeClassList(L"BUTTON;WINDOW"); }
    HTHEME OpenThemeData() { return CountedOpen(this); }
};

TEST(ThemeTest, TheLibraryIsBoundAndANullThemeFailsCleanly)
{
    EXPECT_TRUE(CTheme::IsThemingSupported());
    CWindow host;
    ASSERT_NE(host.Create(L"STATIC", NULL, CRect(0, 0, 100, 100), L"host", WS_POPUP), (HWND)NULL);
    // Whether a theme exists depends on the machine, so the wrapper is compared with this probe
    // and not with a fixed answer.
    const bool bSystemTheme = SystemGivesTheme(host, L"WINDOW");
    {
        CTheme opened;
        EXPECT_EQ(opened.OpenThemeData(host, L"WINDOW") != NULL, bSystemTheme);
        EXPECT_EQ(opened.IsThemeNull(), !bSystemTheme);
        if (!CTheme::IsThemeActive()) {
            EXPECT_TRUE(opened.IsThemeNull()) << "no visual style, no theme";
        }
    }
    CTheme theme;   // never opened
    EXPECT_TRUE(theme.IsThemeNull());
    HDC hDC = host.GetDC();
    EXPECT_TRUE(FAILED(theme.DrawThemeBackground(hDC, 1, 1, CRect(0, 0, 10, 10))));
    host.ReleaseDC(hDC);
    DWORD dwDuration = 0;
    const int nTransitionDurations = 6000;   // the transition-durations property
    EXPECT_TRUE(FAILED(theme.GetThemeTransitionDuration(1, 1, 2, nTransitionDurations, dwDuration)))
        << "a call of a later system fails on no theme, whether the library has it or not";
    // Without a theme the colour comes from the system's own table.
    EXPECT_EQ(theme.GetThemeSysColor(COLOR_WINDOW), ::GetSysColor(COLOR_WINDOW));
    host.DestroyWindow();
}

TEST(ThemeTest, AWindowOpensItsThemeOnCreateAgainOnThemeChangeAndClosesItOnDestroy)
{
    CThemedWindow wnd;
    // WM_CREATE is handled before Create returns, so the first opening is already counted on the
    // next line.
    ASSERT_NE(wnd.Create(NULL, CRect(0, 0, 200, 100), L"themed", WS_OVERLAPPEDWINDOW), (HWND)NULL);
    EXPECT_EQ(wnd.m_opens, 1);
    EXPECT_EQ(wnd.m_closes, 0);
    EXPECT_EQ(wnd.IsThemeNull(), !SystemGivesTheme(wnd, L"WINDOW"));

    // SendMessage returns after the handlers have run. One change closes the old theme and opens a
    // new one: closes go from 0 to 1, opens from 1 to 2.
    wnd.SendMessage(WM_THEMECHANGED, 0, 0);
    EXPECT_EQ(wnd.m_closes, 1);
    EXPECT_EQ(wnd.m_opens, 2);
    EXPECT_EQ(wnd.IsThemeNull(), !SystemGivesTheme(wnd, L"WINDOW"));
    EXPECT_EQ(wnd.m_ownThemeChanged, 1) << "the window's own handler still hears the change";

    // Setting the list opens nothing by itself; the new list is used at the next theme change, as
    // the third recorded entry shows.
    wnd.SetThemeClassList(L"TOOLBAR;WINDOW");
    wnd.SendMessage(WM_THEMECHANGED, 0, 0);
    EXPECT_EQ(wnd.m_opens, 3);
    EXPECT_EQ(wnd.m_lists, (std::vector<std::wstring>{ L"WINDOW", L"WINDOW", L"TOOLBAR;WINDOW" }));

    wnd.DestroyWindow();
    // Two theme changes and the destruction make three closes, matching the three opens.
    EXPECT_EQ(wnd.m_closes, 3);
    EXPECT_EQ(wnd.m_opens, 3);

    WCHAR sz[8] = L"";
    // The list has 14 characters and needs 15 with its terminator, so 8 fails and 32 is enough. It
    // remains readable after the window is gone.
    EXPECT_FALSE(wnd.GetThemeClassList(sz, 8)) << "too small for the list";
    WCHAR szBig[32] = L"";
    EXPECT_TRUE(wnd.GetThemeClassList(szBig, 32));
    EXPECT_STREQ(szBig, L"TOOLBAR;WINDOW");
}

TEST(ThemeTest, ADialogOpensItsThemeWhenInitialised)
{
    CWindow host;
    ASSERT_NE(host.Create(L"STATIC", NULL, CRect(0, 0, 300, 200), L"host", WS_POPUP), (HWND)NULL);
    CThemedDialog dlg;
    ASSERT_NE(dlg.Create(host), (HWND)NULL);
    EXPECT_EQ(dlg.m_opens, 1);
    EXPECT_EQ(dlg.m_lists, std::vector<std::wstring>{ L"BUTTON;WINDOW" });
    EXPECT_EQ(dlg.IsThemeNull(), !SystemGivesTheme(dlg, L"BUTTON;WINDOW"));
    // The dialog goes before its parent window.
    dlg.DestroyWindow();
    host.DestroyWindow();
}

TEST(ThemeTest, ALibraryWithoutTheFunctionsAnswersNotImplemented)
{
    // kernel32.dll is loaded in each process but exports no theme functions, so the lookups fail
    // without needing a special DLL.
    CThemeApi none(::GetModuleHandleW(L"kernel32.dll"));
    EXPECT_FALSE(none.IsLoaded());
    HBITMAP hBitmap = NULL;
    DWORD dwDuration = 0;
    // The calls run while the array is being built; the loop only compares the stored results.
    const struct
    {
        const char* name;
        HRESULT hr;
    } calls[] = {
        { "CloseThemeData", none.CloseThemeData(NULL) },
        { "DrawThemeBackground", none.DrawThemeBackground(NULL, NULL, 1, 1, NULL, NULL) },
        { "EnableThemeDialogTexture", none.EnableThemeDialogTexture(NULL, ETDT_ENABLETAB) },
        { "SetWindowTheme", none.SetWindowTheme(NULL, L"", L"") },
        { "GetThemeBitmap", none.GetThemeBitmap(NULL, 1, 1, 1, 0, &hBitmap) },
        { "GetThemeTransitionDuration", none.GetThemeTransitionDuration(NULL, 1, 1, 2, 1, &dwDuration) },
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.hr, E_NOTIMPL);
    }
    // Functions that return no HRESULT cannot report E_NOTIMPL: they answer null or FALSE, and the
    // colour and size queries fall back to the system values.
    EXPECT_EQ(none.OpenThemeData(NULL, L"WINDOW"), (HTHEME)NULL);
    EXPECT_FALSE(none.IsThemeActive());
    EXPECT_FALSE(none.IsAppThemed());
    EXPECT_EQ(none.GetThemeSysColor(NULL, COLOR_BTNFACE), ::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(none.GetThemeSysSize(NULL, SM_CXVSCROLL), ::GetSystemMetrics(SM_CXVSCROLL));

    // The shared instance is separate from the local one and must still be bound.
    CThemeApi& real = CThemeApi::Get();
    EXPECT_TRUE(real.IsLoaded());
    EXPECT_NE(real.m_pfnEnableThemeDialogTexture, nullptr);
}

} // namespace
