// A box that tells the user something, or asks Yes or No, without ever holding the one who raised it.
//
// Whatever raises a notice (a plugin loading its kept files, the shell's release check) may be deep
// inside the portal's start: a modal box there keeps the start, and with it the frame and every
// plugin's page, waiting until the user answers, and comes up before the frame, which then covers
// it. So a notice is a modeless box: raising it returns at once, and the box comes up from the
// thread's own messages once the portal has started, in front of the portal's frame, owned by it
// and on top, so that it stays above the frame; on its own when the frame is not shown (a portal
// started in the background, a frame hidden in the tray, a plugin hosted by another program).
//
// The portal is known by its windows in this process: its hidden main window (class "Corvana"),
// which the system makes visible only once its creation, the whole start of the portal, is over,
// and its frame (class "CorvanaBookmark").
#pragma once

#include <windows.h>

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>

#include <functional>

namespace tolmarch {

// Where a notice stands now.
enum NoticePlace {
    NoticeWaits,      // the portal is still starting: it comes up later
    NoticeOverFrame,  // in front of the portal's frame, owned by it
    NoticeOnItsOwn,   // without an owner: there is no frame to show it over
};

// The rule: bPortal, the portal's hidden window exists in this process; bStarted, its start is
// over; bFrameShown, its frame is visible.
NoticePlace ChooseNoticePlace(bool bPortal, bool bStarted, bool bFrameShown);

class CNoticeBox : public CWindowImpl<CNoticeBox, CWindow, CNullTraits>
{
public:
    DECLARE_WND_CLASS_EX(L"TolmarchNotice", 0, -1)

    // Called with the button the user chose (IDOK, IDYES or IDNO) once the box has closed.
    typedef std::function<void(int nAnswer)> Answered;

    // Raises a notice and returns at once; it comes up from this thread's messages (the thread
    // must serve them). uType takes MB_OK or MB_YESNO and an MB_ICON... value, as a message box
    // does; the box is always on top. The result names the notice for Finish; NULL when it could not be made.
    static HWND Show(LPCWSTR pszText, LPCWSTR pszCaption, UINT uType, Answered onAnswer = Answered());

    // The component stops: a notice that has not come up yet comes up now, on its own, so that the
    // user is told even when the portal ends before its start did; one that is up stays up. Nothing
    // waits for the user here: a stop may be the end of the Windows session, where nothing may wait.
    static void Finish(HWND hNotice);

    // Finish for every notice of this module that this thread raised.
    static void FinishAll();

    // The box of a notice that has come up and is still open, else NULL.
    static HWND BoxOf(HWND hNotice);

    BEGIN_MSG_MAP(CNoticeBox)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
    END_MSG_MAP()

private:
    enum { kLookTimer = 1, kLookPeriod = 100 };

    CNoticeBox(LPCWSTR pszText, LPCWSTR pszCaption, UINT uType, Answered onAnswer);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    void OnFinalMessage(HWND) override;

    // bWaitIfNoBox: when no box can be made, tell the user in a modal message box instead.
    void ComeUp(HWND hOwner, bool bWaitIfNoBox = true);
    void ShowModalNow();
    void Answer(int nAnswer);
    static INT_PTR CALLBACK BoxProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

    CString m_strText;
    CString m_strCaption;
    UINT m_uType;
    Answered m_onAnswer;
    HWND m_hBox = NULL;
    bool m_bAnswered = false;
};

} // namespace tolmarch
