// Dialogs from a template of the test program's resources: modal ones ended from a timer and by
// their buttons, modeless ones, results of handled messages and the final message.
#include <atlbase.h>
#include <atlwin.h>
#include <atlctrls.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WinTestResources.h"

using namespace ATL;
using namespace WTL;

namespace {

// Timer ids belong to one window, so CTestDialog and CPlainDialog can both use this id without
// disturbing each other.
const UINT_PTR TIMER_END = 1;
const UINT_PTR TIMER_CLICK = 2;

// Set m_ending before DoModal or Create: OnInitDialog reads it once, to choose which timer, if
// any, will close the dialog.
class CTestDialog : public CDialogImpl<CTestDialog>
{
public:
    enum { IDD = IDD_WINTEST_DIALOG };

    enum Ending { EndByTimer, ClickOk, ClickCancel, StayOpen };
    // With this default, a test that sets nothing gets a dialog that closes itself after about 30
    // ms and returns 4242.
    Ending m_ending = EndByTimer;
    LPARAM m_initParam = 0;
    std::wstring m_editClass;
    std::wstring m_listClass;
    // Entries pile up over the runs of one object, so a test that runs a dialog twice clears the
    // log in between.
    std::vector<std::string> m_log;
    bool m_bFinal = false;

    BEGIN_MSG_MAP(CTestDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_CTLCOLORDLG, OnCtlColorDlg)
        NOTIFY_CODE_HANDLER(NM_CLICK, OnNotifyClick)
        COMMAND_ID_HANDLER(IDOK, OnCloseCmd)
        COMMAND_ID_HANDLER(IDCANCEL, OnCloseCmd)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        m_initParam = lParam;
        WCHAR sz[64] = L"";
        ::GetClassName(GetDlgItem(IDC_WINTEST_EDIT), sz, 64);
        m_editClass = sz;
        ::GetClassName(GetDlgItem(IDC_WINTEST_LIST), sz, 64);
        m_listClass = sz;
        // The timers start here because DoModal blocks its caller: the ending has to come from
        // inside the modal loop, which dispatches WM_TIMER. StayOpen gets no timer, since the test
        // drives that dialog with its own messages after Create returns.
        if (m_ending == EndByTimer)
            SetTimer(TIMER_END, 30);
        else if (m_ending != StayOpen)
            SetTimer(TIMER_CLICK, 30);
        // TRUE leaves the choice of the initial focus to the dialog manager.
        return TRUE;
    }
    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        if (wParam == TIMER_END) {
            // A window timer repeats until killed, and a second tick would add another "timer"
            // entry.
            KillTimer(TIMER_END);
            m_log.push_back("timer");
            // EndDialog only marks the dialog as finished. The window goes away after this handler
            // returns, and DoModal then hands 4242 to its caller.
            EndDialog(4242);
        } else if (wParam == TIMER_CLICK) {
            KillTimer(TIMER_CLICK);
            // A real button press: the button sends WM_COMMAND to the dialog.
            CButton button(GetDlgItem(m_ending == ClickOk ? IDOK : IDCANCEL));
            button.Click();
        } else {
            // Leaves timers with other ids to default processing.
            bHandled = FALSE;
        }
        return 0;
    }
    LRESULT OnCtlColorDlg(UINT, WPARAM, LPARAM, BOOL&)
    {
        // A stock brush belongs to the system, so nobody has to delete it.
        return (LRESULT)::GetStockObject(GRAY_BRUSH);
    }
    LRESULT OnNotifyClick(int, LPNMHDR, BOOL&)
    {
        m_log.push_back("click");
        // Any value other than 0 would do: 0 is also the default answer, so it could not show that
        // the handler's result reached the sender.
        return 77;
    }
    LRESULT OnCloseCmd(WORD, WORD wID, HWND, BOOL&)
    {
        m_log.push_back(wID == IDOK ? "ok" : "cancel");
        // The two kinds of dialog must close differently. EndDialog would merely hide a modeless
        // dialog, while a modal one needs it to leave its loop and to carry wID out as the result
        // of DoModal.
        if (m_ending == StayOpen)
            DestroyWindow();   // modeless: closing destroys
        else
            EndDialog(wID);
        return 0;
    }
    // Runs after the last message of the window. The flag is not reset, so it tells of one run
    // only on a fresh object.
    void OnFinalMessage(HWND) override { m_bFinal = true; }
};

TEST(Dialog, ModalDialogEndedFromATimerReturnsTheCodeGivenToEndDialog)
{
    CTestDialog dlg;
    dlg.m_ending = CTestDialog::EndByTimer;
    INT_PTR nRet = dlg.DoModal(NULL, 1234);
    EXPECT_EQ(nRet, 4242);
    EXPECT_EQ(dlg.m_initParam, 1234) << "the init parameter arrives with WM_INITDIALOG";
    EXPECT_EQ(dlg.m_editClass, L"Edit");
    EXPECT_EQ(dlg.m_listClass, L"SysListView32");
    EXPECT_EQ(dlg.m_log, (std::vector<std::string>{ "timer" }));
    EXPECT_EQ(dlg.m_hWnd, (HWND)NULL);
    EXPECT_TRUE(dlg.m_bFinal);
}

TEST(Dialog, ButtonsEndTheModalDialogThroughTheCommandMap)
{
    const struct
    {
        CTestDialog::Ending ending;
        INT_PTR expected;
        const char* log;
    } cases[] = {
        { CTestDialog::ClickOk, IDOK, "ok" },
        { CTestDialog::ClickCancel, IDCANCEL, "cancel" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        // A new object for each case keeps the log to the single entry of that case.
        CTestDialog dlg;
        dlg.m_ending = c.ending;
        EXPECT_EQ(dlg.DoModal(NULL), c.expected);
        EXPECT_EQ(dlg.m_log, (std::vector<std::string>{ c.log }));
    }
}

TEST(Dialog, TheSameObjectRunsTwiceInARow)
{
    CTestDialog dlg;
    EXPECT_EQ(dlg.DoModal(NULL), 4242);
    dlg.m_log.clear();
    // The second run needs the object to attach to a new window after the first was destroyed. The
    // parameter 7 replaces the 0 of the first run, which shows that WM_INITDIALOG reached the
    // object again.
    EXPECT_EQ(dlg.DoModal(NULL, 7), 4242);
    EXPECT_EQ(dlg.m_initParam, 7);
}

TEST(Dialog, ModelessDialogAnswersThroughItsMapAndEndsWithAFinalMessage)
{
    CTestDialog dlg;
    dlg.m_ending = CTestDialog::StayOpen;
    HWND hWnd = dlg.Create(NULL, 99);
    ASSERT_NE(hWnd, (HWND)NULL);
    EXPECT_EQ(dlg.m_hWnd, hWnd);
    // Create returns only after WM_INITDIALOG was handled, so no message loop is needed before
    // this check.
    EXPECT_EQ(dlg.m_initParam, 99);

    // A handled notification answers through the dialog's message result.
    NMHDR nmh = { dlg.GetDlgItem(IDC_WINTEST_LIST), IDC_WINTEST_LIST, (UINT)NM_CLICK };
    EXPECT_EQ(::SendMessage(hWnd, WM_NOTIFY, IDC_WINTEST_LIST, (LPARAM)&nmh), 77);
    // A colour message answers with the brush itself.
    HDC hDC = ::GetDC(hWnd);
    EXPECT_EQ(::SendMessage(hWnd, WM_CTLCOLORDLG, (WPARAM)hDC, (LPARAM)hWnd), (LRESULT)::GetStockObject(GRAY_BRUSH));
    ::ReleaseDC(hWnd, hDC);
    // An unhandled notification gets the dialog manager's default (0).
    nmh.code = (UINT)NM_DBLCLK;
    EXPECT_EQ(::SendMessage(hWnd, WM_NOTIFY, IDC_WINTEST_LIST, (LPARAM)&nmh), 0);

    ::SendMessage(hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // SendMessage returns after OnCloseCmd has destroyed the window, so the result can be checked
    // at once.
    EXPECT_FALSE(::IsWindow(hWnd));
    EXPECT_TRUE(dlg.m_bFinal);
    EXPECT_EQ(dlg.m_hWnd, (HWND)NULL);
    EXPECT_EQ(dlg.m_log, (std::vector<std::string>{ "click", "ok" }));
}

// The current resource module is a library that holds none of the test's resources (as a
// language library may lack some); lookups must fall back to the program itself.
TEST(Dialog, TemplateMissingFromTheCurrentResourceModuleComesFromTheProgram)
{
    HINSTANCE hOther = ::GetModuleHandle(L"user32.dll");
    ASSERT_NE(hOther, (HINSTANCE)NULL);
    // The resource module is shared by the whole process. Until it is restored no ASSERT may stand
    // here, because a failing one returns from the test and would leave user32.dll in place for
    // later tests. The results are therefore stored first and checked afterwards.
    HINSTANCE hPrevious = _AtlBaseModule.SetResourceInstance(hOther);
    CTestDialog dlg;
    INT_PTR nRet = dlg.DoModal(NULL);
    CTestDialog modeless;
    modeless.m_ending = CTestDialog::StayOpen;
    HWND hWnd = modeless.Create(NULL);
    _AtlBaseModule.SetResourceInstance(hPrevious);
    EXPECT_EQ(nRet, 4242);
    EXPECT_NE(hWnd, (HWND)NULL);
    if (hWnd != NULL)
        ::DestroyWindow(hWnd);
}

// A window class of the layer used inside a dialog template: its windows there have no object.
class CDialogChild : public CWindowImpl<CDialogChild>
{
public:
    DECLARE_WND_CLASS(L"CorvanaTestDialogChild")
    DECLARE_EMPTY_MSG_MAP()
};

class CPlainDialog : public CDialogImpl<CPlainDialog>
{
public:
    enum { IDD = IDD_WINTEST_PLAINDLG };
    LPARAM m_initParam = 0;
    bool m_bChildThere = false;

    BEGIN_MSG_MAP(CPlainDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        m_initParam = lParam;
        // Recorded while the dialog is open, because its controls are gone by the time DoModal
        // returns.
        m_bChildThere = ::IsWindow(GetDlgItem(IDC_WINTEST_CUSTOM)) != FALSE;
        SetTimer(TIMER_END, 20);
        return TRUE;
    }
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&)
    {
        KillTimer(TIMER_END);
        EndDialog(IDOK);
        return 0;
    }
};

TEST(Dialog, AControlOfOneOfTheLayersClassesInsideTheTemplateDoesNotTakeTheDialogsObject)
{
    // The class must be registered before the dialog opens, since the dialog manager creates
    // controls by class name and fails on an unknown one. No CDialogChild object exists, so the
    // control must not claim the object that waits for the dialog's window; the init parameter 555
    // shows that dlg received its own messages.
    ASSERT_NE(CDialogChild::GetWndClassInfo().Register(NULL), 0);
    CPlainDialog dlg;
    EXPECT_EQ(dlg.DoModal(NULL, 555), IDOK);
    EXPECT_EQ(dlg.m_initParam, 555);
    EXPECT_TRUE(dlg.m_bChildThere);
}

class CMissingTemplateDialog : public CDialogImpl<CMissingTemplateDialog>
{
public:
    enum { IDD = 7099 };
    DECLARE_EMPTY_MSG_MAP()
};

TEST(Dialog, ATemplateThatNoModuleHoldsFailsCleanly)
{
    CMissingTemplateDialog dlg;
    // -1 tells a failed creation apart from the codes the dialogs here pass to EndDialog, while
    // Create reports the same failure as NULL.
    EXPECT_EQ(dlg.DoModal(NULL), -1);
    EXPECT_EQ(dlg.Create(NULL), (HWND)NULL);
    EXPECT_EQ(dlg.m_hWnd, (HWND)NULL);
    // The failed attempt leaves nothing behind for the next dialog.
    CTestDialog next;
    EXPECT_EQ(next.DoModal(NULL), 4242);
}

} // namespace
