// Modal property sheets answered by the sheet's own timer: the pages hear the sheet's
// notifications, only the pages that were shown apply on OK, Cancel applies none, and a page that
// refuses to apply keeps the sheet open.
#include <atlbase.h>
#include <atlwin.h>
#include <atlapp.h>
#include <atldlgs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DialogAnswerer.h"
#include "DialogTestResources.h"
#include "Patience.h"

using namespace ATL;
using namespace WTL;

namespace {

// Each test runs a real modal sheet and afterwards checks its result and what the pages logged. A
// CLogPage records the notifications it gets and copies its edit box into m_value only when it
// accepts an apply, so m_value shows whether typed text was taken over. CLogSheet starts a timer
// once its window exists and plays one Step per tick, since the test function is blocked inside
// DoModal until the sheet closes. Steps, starting values and refusals must therefore be set before
// DoModal, and the page objects must outlive it.
template <UINT t_nIDD>
class CLogPage : public CPropertyPageImpl<CLogPage<t_nIDD> >
{
public:
    enum { IDD = t_nIDD };

    std::vector<std::string> m_log;
    std::wstring m_value;          // what the edit box held when the page applied
    int m_nRefuseApply = 0;        // applies to refuse before accepting

    BEGIN_MSG_MAP(CLogPage)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        CHAIN_MSG_MAP(CPropertyPageImpl<CLogPage<t_nIDD> >)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
    {
        m_log.push_back("init");
        this->SetDlgItemText(IDC_SHEETTEST_EDIT, m_value.c_str());
        return TRUE;
    }
    BOOL OnSetActive()
    {
        m_log.push_back("setactive");
        return TRUE;
    }
    BOOL OnKillActive()
    {
        m_log.push_back("killactive");
        return TRUE;
    }
    BOOL OnApply()
    {
        m_log.push_back("apply");
        // A refusal is logged as an apply too, but leaves m_value alone and the sheet open. With
        // one refusal set, the first OK drops the count to 0 and keeps "two"; the second OK stores
        // "second try".
        if (m_nRefuseApply > 0) {
            --m_nRefuseApply;
            return FALSE;
        }
        WCHAR sz[64] = L"";
        this->GetDlgItemText(IDC_SHEETTEST_EDIT, sz, 64);
        m_value = sz;
        return TRUE;
    }
    void OnReset() { m_log.push_back("reset"); }

    size_t Count(const char* event) const { return (size_t)std::count(m_log.begin(), m_log.end(), std::string(event)); }
};

// The page number matters only to Select and the text only to Type, which writes to whichever page
// is active at that tick.
struct Step
{
    enum Kind { Select, Type, Ok, Cancel } kind;
    int page;
    const wchar_t* text;
};

// The sheet plays its steps from a timer of its own window, one per tick.
class CLogSheet : public CPropertySheetImpl<CLogSheet>
{
public:
    std::vector<Step> m_steps;
    size_t m_next = 0;
    int m_ticks = 0;
    bool m_bInitialized = false;

    CLogSheet(UINT uStartPage) : CPropertySheetImpl<CLogSheet>(L"Sheet test", uStartPage) {}

    BEGIN_MSG_MAP(CLogSheet)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        CHAIN_MSG_MAP(CPropertySheetImpl<CLogSheet>)
    END_MSG_MAP()

    void OnSheetInitialized()
    {
        m_bInitialized = true;
        // SetTimer needs the sheet's window, which exists by now. The ticks are delivered by the
        // message loop of the modal sheet.
        SetTimer(1, 60);
    }
    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        if (wParam != 1) {
            bHandled = FALSE;
            return 0;
        }
        ++m_ticks;
        // Once the steps are used up, each tick whose number divides by 50 presses Cancel; at 60
        // ms a tick that is about every 3 seconds, counted from the start of the timer. A sheet
        // still open after its last OK then ends as cancelled and fails the IDOK check instead of
        // hanging the test.
        if (m_next >= m_steps.size()) {
            // A sheet that should have closed by now: leave without applying.
            if (m_ticks % 50 == 0)
                PressButton(PSBTN_CANCEL);
            return 0;
        }
        // The index moves on before the step runs, so a tick arriving while the step is still
        // being carried out would take the next step and not repeat this one.
        const Step& step = m_steps[m_next++];
        switch (step.kind) {
        case Step::Select:
            SetActivePage(step.page);
            break;
        case Step::Type:
            ::SetDlgItemText(GetActivePage(), IDC_SHEETTEST_EDIT, step.text);
            break;
        case Step::Ok:
            PressButton(PSBTN_OK);
            break;
        case Step::Cancel:
            PressButton(PSBTN_CANCEL);
            break;
        }
        return 0;
    }
};

TEST(PropertySheetTest, OkAppliesTheShownPagesAndCancelNone)
{
    // The applied counts include refused attempts, which is why the last case expects 2. The
    // values are those of m_value after the sheet closed: in the cancelled case the second page
    // keeps "two" although its box held "typed", and in the first case it keeps "two" because it
    // was never created.
    const struct
    {
        const char* name;
        UINT startPage;
        int refuseOnSecond;
        std::vector<Step> steps;
        bool ok;   // ended with OK
        // per page: times applied, times reset, created at all
        int applied[3];
        int reset[3];
        bool created[3];
        const wchar_t* values[3];
    } cases[] = {
        { "OK after visiting the third page", 0, 0,
          { { Step::Select, 2, NULL }, { Step::Type, 0, L"typed" }, { Step::Ok, 0, NULL } },
          true, { 1, 0, 1 }, { 0, 0, 0 }, { true, false, true }, { L"one", L"two", L"typed" } },
        { "Cancel after visiting and editing the second page", 0, 0,
          { { Step::Select, 1, NULL }, { Step::Type, 0, L"typed" }, { Step::Cancel, 0, NULL } },
          false, { 0, 0, 0 }, { 1, 1, 0 }, { true, true, false }, { L"one", L"two", L"three" } },
        { "a refused apply keeps the sheet open on the start page", 1, 1,
          { { Step::Type, 0, L"first try" }, { Step::Ok, 0, NULL }, { Step::Type, 0, L"second try" },
            { Step::Ok, 0, NULL } },
          true, { 0, 2, 0 }, { 0, 0, 0 }, { false, true, false }, { L"one", L"second try", L"three" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLogPage<IDD_SHEETTEST_PAGE1> first;
        CLogPage<IDD_SHEETTEST_PAGE2> second;
        CLogPage<IDD_SHEETTEST_PAGE3> third;
        first.m_value = L"one";
        second.m_value = L"two";
        third.m_value = L"three";
        second.m_nRefuseApply = c.refuseOnSecond;
        CLogSheet sheet(c.startPage);
        // Without an Apply button the pages are asked to apply only through OK, so the expected
        // counts follow from the Ok steps alone.
        sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
        sheet.m_steps = c.steps;
        ASSERT_TRUE(sheet.AddPage(first));
        ASSERT_TRUE(sheet.AddPage(second));
        ASSERT_TRUE(sheet.AddPage(third));
        EXPECT_EQ(sheet.GetPageCount(), 3);

        INT_PTR nResult;
        {
            // Should the sheet's own timer never run, the sheet is cancelled after a long while.
            DWORD dwStart = ::GetTickCount();
            testkit::DialogAnswerer watchdog(
                [dwStart](HWND, const testkit::DialogAnswerer::Box&) { return ::GetTickCount() - dwStart > testkit::Patient(30000) ? IDCANCEL : 0; });
            nResult = sheet.DoModal(NULL);
        }
        EXPECT_TRUE(sheet.m_bInitialized);
        // A sheet that closed early would leave steps unplayed; in the refusal case all four are
        // reached only if the first OK kept it open.
        EXPECT_EQ(sheet.m_next, c.steps.size()) << "the sheet closed after its last step";
        // OK gives a positive value; Cancel none that reads as OK (and no failure).
        if (c.ok)
            EXPECT_EQ(nResult, IDOK);
        else
            EXPECT_TRUE(nResult != IDOK && nResult != -1) << nResult;
        EXPECT_EQ(sheet.m_hWnd, (HWND)NULL);

        const std::vector<std::string>* logs[3] = { &first.m_log, &second.m_log, &third.m_log };
        size_t applied[3] = { first.Count("apply"), second.Count("apply"), third.Count("apply") };
        size_t reset[3] = { first.Count("reset"), second.Count("reset"), third.Count("reset") };
        const std::wstring* values[3] = { &first.m_value, &second.m_value, &third.m_value };
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(applied[i], (size_t)c.applied[i]);
            EXPECT_EQ(reset[i], (size_t)c.reset[i]);
            EXPECT_EQ(!logs[i]->empty(), c.created[i]) << "a page that was never shown hears nothing";
            if (c.created[i]) {
                EXPECT_EQ(logs[i]->front(), "init");
                EXPECT_EQ(std::count(logs[i]->begin(), logs[i]->end(), std::string("setactive")) >= 1, true);
            }
            EXPECT_EQ(*values[i], c.values[i]);
        }
        EXPECT_EQ(first.m_hWnd, (HWND)NULL);
        EXPECT_EQ(second.m_hWnd, (HWND)NULL);
        EXPECT_EQ(third.m_hWnd, (HWND)NULL);
    }
}

// Going to the plain page and back makes the sheet ask the default handlers of CPropertyPage to
// let it go, and OK asks them to apply. The logged page is active at the start and again after the
// second step, hence at least two setactive entries.
TEST(PropertySheetTest, APlainPageTakesPartWithTheDefaultAnswers)
{
    CPropertyPage<IDD_SHEETTEST_PAGE2> plain(L"Plain");
    EXPECT_TRUE(plain.m_psp.dwFlags & PSP_USETITLE);
    CLogPage<IDD_SHEETTEST_PAGE1> logged;
    CLogSheet sheet(0);
    sheet.m_steps = { { Step::Select, 1, NULL }, { Step::Select, 0, NULL }, { Step::Ok, 0, NULL } };
    ASSERT_TRUE(sheet.AddPage(logged));
    // Create gives a page handle, so this uses the AddPage overload for handles, while the logged
    // page is added through its PROPSHEETPAGE.
    ASSERT_TRUE(sheet.AddPage(plain.Create()));
    INT_PTR nResult;
    {
        DWORD dwStart = ::GetTickCount();
        testkit::DialogAnswerer watchdog(
            [dwStart](HWND, const testkit::DialogAnswerer::Box&) { return ::GetTickCount() - dwStart > testkit::Patient(30000) ? IDCANCEL : 0; });
        nResult = sheet.DoModal(NULL);
    }
    EXPECT_EQ(nResult, IDOK) << "the plain page let the sheet leave it and apply";
    EXPECT_EQ(logged.Count("apply"), 1u);
    EXPECT_GE(logged.Count("setactive"), 2u);
    EXPECT_EQ(plain.m_hWnd, (HWND)NULL);
}

} // namespace
