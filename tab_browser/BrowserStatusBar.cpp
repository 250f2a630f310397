/*
 * Shows the active tab's state in the parts of a status bar and turns clicks on the switch parts
 * into changes of the tab. SetBrowser leaves the former tab, subscribes to the new tab's control
 * and reads the tab's stored values through UpdateSwitches; after that the event handlers keep
 * text, progress and lock current. A click changes the tab first, and the icon is then drawn from
 * what the tab answers. UpdatePartLayout runs on creation, on resizing and when the progress bar
 * appears or goes, because the parts are placed from the right edge inwards.
 */
#include "BrowserStatusBar.h"

#include "BrowserWnd.h"
#include "resource.h"

// ATL builds the handler's call from these records when an event arrives, so count and types must
// match the __stdcall handlers.
_ATL_FUNC_INFO CBrowserStatusBar::kTwoLongsInfo = { CC_STDCALL, VT_EMPTY, 2, { VT_I4, VT_I4 } };
_ATL_FUNC_INFO CBrowserStatusBar::kOneLongInfo = { CC_STDCALL, VT_EMPTY, 1, { VT_I4 } };
_ATL_FUNC_INFO CBrowserStatusBar::kOneBstrInfo = { CC_STDCALL, VT_EMPTY, 1, { VT_BSTR } };

CBrowserStatusBar::CBrowserStatusBar()
    : m_hLockIcon(NULL), m_hSwitchImages(NULL), m_pBrowserWnd(NULL), m_advised(false)
{
}

CBrowserStatusBar::~CBrowserStatusBar()
{
    // A bar whose window never came still lets go of its tab and pictures.
    Unbind();
    ReleaseResources();
}

DWORD CBrowserStatusBar::SwitchBit(int part)
{
    // The table follows the order of the parts, not of the bits: part FirstSwitchPart + 2 takes
    // index 1 and so 0x40. The first switch has no entry and gets 0, because pop-up blocking is
    // not kept in the download flags.
    static const DWORD kBits[] = { 0x10, 0x40, 0x20, 0x80, 0x200, 0x100 };
    if (part < FirstSwitchPart + 1 || part > LastSwitchPart)
        return 0;
    return kBits[part - FirstSwitchPart - 1];
}

BOOL CBrowserStatusBar::SwitchState(int part, DWORD flags)
{
    // With flags 0x90 the 0x10 part is off because its bit is set, the 0x40 part is on because its
    // bit is missing, and the 0x80 part is on because its bit is set.
    const DWORD bit = SwitchBit(part);
    if (bit == 0)
        return FALSE;
    // Images, sounds and videos are allowed by their bits; scripts, ActiveX and Java forbidden by
    // theirs. A switch is "on" when its kind of content is kept off.
    if (bit == 0x10 || bit == 0x20 || bit == 0x40)
        return (flags & bit) == 0;
    return (flags & bit) != 0;
}

LRESULT CBrowserStatusBar::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    LRESULT lRet = DefWindowProc(uMsg, wParam, lParam);
    if (lRet == -1)
        return -1;
    RECT rc = { 0, 0, 0, 0 };
    // Made without WS_VISIBLE; UpdatePartLayout takes that style as the sign that the progress
    // part needs room.
    m_progress.Create(m_hWnd, rc, NULL, WS_CHILD | PBS_SMOOTH);
    const HINSTANCE hInst = _AtlBaseModule.GetModuleInstance();
    HIMAGELIST hLock = ::ImageList_LoadImageW(hInst, MAKEINTRESOURCEW(IDB_STATUSLOCK), IconSize, 0, RGB(255, 0, 255),
                                              IMAGE_BITMAP, LR_CREATEDIBSECTION);
    if (hLock != NULL) {
        // ImageList_GetIcon makes a separate icon, so the list can go at once, but the bar must
        // destroy the icon itself.
        m_hLockIcon = ::ImageList_GetIcon(hLock, 0, ILD_TRANSPARENT);
        ::ImageList_Destroy(hLock);
    }
    m_hSwitchImages = ::ImageList_LoadImageW(hInst, MAKEINTRESOURCEW(IDB_STATUSSWITCHES), IconSize, 0,
                                             RGB(255, 0, 255), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    UpdatePartLayout();
    for (int part = 2; part <= 5; ++part)
        SetSwitchIcon(part, TRUE);
    return lRet;
}

LRESULT CBrowserStatusBar::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    Unbind();
    ReleaseResources();
    return 0;
}

void CBrowserStatusBar::Unbind()
{
    if (m_advised && m_spBrowser) {
        DispEventUnadvise(m_spBrowser, &DIID_DWebBrowserEvents2);
    }
    m_advised = false;
    m_spBrowser.Release();
    // This reads the tab object itself, so a bound tab must be unbound before it is deleted.
    if (m_pBrowserWnd != NULL && ::IsWindow(m_pBrowserWnd->m_hWnd))
        m_pBrowserWnd->SetStatusBar(NULL);
    m_pBrowserWnd = NULL;
}

void CBrowserStatusBar::ReleaseResources()
{
    if (m_hSwitchImages != NULL) {
        ::ImageList_Destroy(m_hSwitchImages);
        m_hSwitchImages = NULL;
    }
    // The parts' icons go first, so that the bar never holds a destroyed one.
    if (m_hWnd != NULL && ::IsWindow(m_hWnd)) {
        for (int part = FirstSwitchPart; part <= LockPart; ++part) {
            // The control does not destroy the icons it is given, so they are fetched, taken off
            // and destroyed here. The lock icon is spared because it is destroyed once below.
            HICON hOld = (HICON)SendMessage(SB_GETICON, part, 0);
            SendMessage(SB_SETICON, part, 0);
            if (hOld != NULL && hOld != m_hLockIcon)
                ::DestroyIcon(hOld);
        }
    }
    if (m_hLockIcon != NULL) {
        ::DestroyIcon(m_hLockIcon);
        m_hLockIcon = NULL;
    }
    if (m_progress.m_hWnd != NULL) {
        if (::IsWindow(m_progress.m_hWnd))
            m_progress.DestroyWindow();
        m_progress.m_hWnd = NULL;
    }
}

LRESULT CBrowserStatusBar::OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // The control sizes itself first; the parts follow its new width.
    LRESULT lRet = DefWindowProc(uMsg, wParam, lParam);
    UpdatePartLayout();
    return lRet;
}

void CBrowserStatusBar::SetBrowser(CBrowserWnd* pBrowserWnd)
{
    // Unbinding first also empties m_spBrowser, which GetWebBrowser fills through its address
    // below.
    Unbind();
    if (pBrowserWnd != NULL) {
        m_pBrowserWnd = pBrowserWnd;
        pBrowserWnd->SetStatusBar(m_hWnd);
        // If the control cannot be had or refuses the connection, the bar stays bound and
        // clickable but gets no events.
        if (SUCCEEDED(pBrowserWnd->GetWebBrowser(&m_spBrowser)) && m_spBrowser)
            m_advised = SUCCEEDED(DispEventAdvise(m_spBrowser, &DIID_DWebBrowserEvents2));
    }
    UpdateSwitches();
}

void CBrowserStatusBar::UpdateSwitches()
{
    // Events tell of changes only, so a tab bound in the middle of a load is shown from the values
    // it has stored.
    if (m_pBrowserWnd != NULL) {
        long progress = -1, maximum = -1;
        m_pBrowserWnd->GetProgress(&progress, &maximum);
        OnProgressChange(progress, maximum);
        OnSetSecureLockIcon(m_pBrowserWnd->GetSecureLockIcon());
        SetSwitchIcon(FirstSwitchPart, m_pBrowserWnd->IsPopupBlockEnabled());
        const DWORD flags = m_pBrowserWnd->GetDownloadControl();
        for (int part = FirstSwitchPart + 1; part <= LastSwitchPart; ++part)
            SetSwitchIcon(part, SwitchState(part, flags));
        return;
    }
    OnProgressChange(-1, -1);
    OnSetSecureLockIcon(0);
    for (int part = FirstSwitchPart; part <= LastSwitchPart; ++part)
        SetSwitchIcon(part, FALSE);
}

void __stdcall CBrowserStatusBar::OnStatusTextChange(BSTR Text)
{
    if (Text != NULL && m_hWnd != NULL)
        SendMessage(SB_SETTEXTW, 0, (LPARAM)Text);
}

void __stdcall CBrowserStatusBar::OnProgressChange(long Progress, long ProgressMax)
{
    // Without a browser the state stays uninitialized, so 0 of 0 does not count as finished. 0 of
    // 0 hides the bar once the page is complete, a progress of -1 hides it in any state, and 30 of
    // 100 shows it.
    READYSTATE state = READYSTATE_UNINITIALIZED;
    if (m_spBrowser)
        m_spBrowser->get_ReadyState(&state);
    if (Progress == 0 && ProgressMax == 0 && state == READYSTATE_COMPLETE)
        ShowProgress(FALSE, 0, 0);
    else
        ShowProgress(Progress != -1, Progress, ProgressMax);
}

void __stdcall CBrowserStatusBar::OnSetSecureLockIcon(long SecureLockIcon)
{
    if (m_hWnd == NULL)
        return;
    // Mixed, weak or strong: every secure state shows the same lock.
    if (SecureLockIcon != 0) {
        WCHAR szTip[256] = L"";
        ::LoadStringW(_AtlBaseModule.GetResourceInstance(), IDS_SSL_CONNECTION, szTip, _countof(szTip));
        SendMessage(SB_SETICON, LockPart, (LPARAM)m_hLockIcon);
        SendMessage(SB_SETTIPTEXTW, LockPart, (LPARAM)szTip);
    } else {
        HICON hOld = (HICON)SendMessage(SB_GETICON, LockPart, 0);
        SendMessage(SB_SETICON, LockPart, 0);
        // The part only borrows m_hLockIcon, which the next secure page needs again; another icon
        // found there was made for the part and is destroyed.
        if (hOld != NULL && hOld != m_hLockIcon)
            ::DestroyIcon(hOld);
        SendMessage(SB_SETTIPTEXTW, LockPart, (LPARAM)L"");
    }
}

void CBrowserStatusBar::SetSwitchIcon(int part, BOOL state)
{
    if (part < FirstSwitchPart || part > LockPart || m_hWnd == NULL)
        return;
    // The texts lie in two runs 100 apart: part 2 takes string 3000 when on and 3100 when off.
    const UINT textId = state ? 2998 + part : 3098 + part;
    WCHAR szTip[256] = L"";
    ::LoadStringW(_AtlBaseModule.GetResourceInstance(), textId, szTip, _countof(szTip));
    SendMessage(SB_SETTIPTEXTW, part, (LPARAM)szTip);
    // The on pictures come first in the strip and the off ones after them: the second switch is
    // image 1 when on and SwitchImageCount + 1 when off.
    const int image = state ? part - FirstSwitchPart : part - FirstSwitchPart + SwitchImageCount;
    HICON hIcon = m_hSwitchImages != NULL ? ::ImageList_GetIcon(m_hSwitchImages, image, ILD_TRANSPARENT) : NULL;
    HICON hOld = (HICON)SendMessage(SB_GETICON, part, 0);
    SendMessage(SB_SETICON, part, (LPARAM)hIcon);
    // The lock icon is the bar's own and lives as long as the bar.
    if (hOld != NULL && hOld != m_hLockIcon && hOld != hIcon)
        ::DestroyIcon(hOld);
}

void CBrowserStatusBar::ShowProgress(BOOL show, long pos, long max)
{
    if (m_progress.m_hWnd == NULL)
        return;
    // Read before anything changes, so that further progress of a bar already shown skips the
    // layout.
    const bool visible = (m_progress.GetStyle() & WS_VISIBLE) != 0;
    if (!show) {
        m_progress.SetWindowPos(NULL, 0, 0, 0, 0,
                                SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        UpdatePartLayout();
        return;
    }
    m_progress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, (WORD)max));
    m_progress.SendMessage(PBM_SETPOS, (WPARAM)pos, 0);
    if (!visible) {
        m_progress.SetWindowPos(NULL, 0, 0, 0, 0,
                                SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The layout places the bar into its part once it counts as visible.
        UpdatePartLayout();
    }
}

void CBrowserStatusBar::UpdatePartLayout()
{
    if (m_hWnd == NULL || !::IsWindow(m_hWnd))
        return;
    int borders[3] = { 0, 0, 0 };
    SendMessage(SB_GETBORDERS, 0, (LPARAM)borders);
    const int vertical = borders[1];
    const int gap = borders[2];
    RECT rcClient = {};
    GetClientRect(&rcClient);
    // Room for one icon with its borders and gaps. Were the vertical border 2, the gap 2 and
    // IconSize 16, w would be 26; in a client area 800 wide the last switch would end at 774 and
    // the one before it at 748.
    const int w = 3 * vertical + 2 * gap + IconSize;
    const bool progressVisible = m_progress.m_hWnd != NULL && (m_progress.GetStyle() & WS_VISIBLE) != 0;
    int edges[PartCount];
    edges[LockPart] = -1;
    edges[LastSwitchPart] = rcClient.right - w;
    for (int part = LastSwitchPart - 1; part >= ProgressPart; --part)
        edges[part] = edges[part + 1] - w;
    // While the progress bar is hidden, its part starts and ends at the same edge and the text
    // gets the room.
    edges[0] = progressVisible ? edges[ProgressPart] - ProgressWidth : edges[ProgressPart];
    SendMessage(SB_SETPARTS, PartCount, (LPARAM)edges);
    if (progressVisible) {
        RECT rc = {};
        // The rectangle follows the edges just set, so it must be asked for after SB_SETPARTS.
        SendMessage(SB_GETRECT, ProgressPart, (LPARAM)&rc);
        ::InflateRect(&rc, -gap, -vertical);
        rc.right -= gap;
        m_progress.SetWindowPos(NULL, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                                SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

LRESULT CBrowserStatusBar::OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    const NMHDR* pHdr = reinterpret_cast<const NMHDR*>(lParam);
    if (pHdr == NULL || pHdr->code != NM_CLICK) {
        bHandled = FALSE;
        return 0;
    }
    const NMMOUSE* pMouse = reinterpret_cast<const NMMOUSE*>(pHdr);
    return OnClick((int)pMouse->dwItemSpec);
}

LRESULT CBrowserStatusBar::OnClick(int part)
{
    if (m_pBrowserWnd == NULL || part < FirstSwitchPart || part > LastSwitchPart)
        return 0;
    if (part == FirstSwitchPart) {
        const BOOL on = !m_pBrowserWnd->IsPopupBlockEnabled();
        m_pBrowserWnd->SetPopupBlock(on);
        SetSwitchIcon(part, m_pBrowserWnd->IsPopupBlockEnabled());
        return 1;
    }
    // The flags come back as they are after the change: from 0x90, a click on the 0x10 part leaves
    // 0x80 and its switch turns on.
    const DWORD flags = m_pBrowserWnd->ToggleDownloadControl(SwitchBit(part));
    SetSwitchIcon(part, SwitchState(part, flags));
    return 1;
}
