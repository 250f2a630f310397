#include "NoticeBox.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace tolmarch {

namespace {

const wchar_t kPortalWindowClass[] = L"Corvana";
const wchar_t kPortalFrameClass[] = L"CorvanaBookmark";
// Marks the boxes, so that the key hook knows them whatever module made them.
const wchar_t kBoxProperty[] = L"TolmarchNoticeBox";

HINSTANCE ModuleInstance()
{
    return _AtlBaseModule.GetModuleInstance();
}

// The top-level window of the class that belongs to this process, or NULL.
HWND FindOwnWindow(LPCWSTR pszClass)
{
    const DWORD process = ::GetCurrentProcessId();
    HWND hWnd = NULL;
    while ((hWnd = ::FindWindowExW(NULL, hWnd, pszClass, NULL)) != NULL) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(hWnd, &owner);
        if (owner == process)
            return hWnd;
    }
    return NULL;
}

// The portal's frame when it is on the screen, else NULL.
HWND ShownFrame()
{
    const HWND hFrame = FindOwnWindow(kPortalFrameClass);
    return hFrame != NULL && ::IsWindowVisible(hFrame) ? hFrame : NULL;
}

// ---- keyboard: a modeless box gets its keys (Enter, Escape, Tab) only through IsDialogMessage,
// which the portal's message loop does not call for a plugin's windows: a hook on the thread
// does, while a box is open there.

std::mutex g_hookLock;
std::map<DWORD, std::pair<HHOOK, int>> g_hooks;

LRESULT CALLBACK BoxKeyHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        MSG* pMsg = reinterpret_cast<MSG*>(lParam);
        if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && pMsg->hwnd != NULL) {
            const HWND hRoot = ::GetAncestor(pMsg->hwnd, GA_ROOT);
            if (hRoot != NULL && ::GetPropW(hRoot, kBoxProperty) != NULL && ::IsDialogMessageW(hRoot, pMsg)) {
                pMsg->message = WM_NULL;
                pMsg->wParam = 0;
                pMsg->lParam = 0;
            }
        }
    }
    return ::CallNextHookEx(NULL, code, wParam, lParam);
}

void HoldKeyHook()
{
    const DWORD thread = ::GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(g_hookLock);
    std::pair<HHOOK, int>& entry = g_hooks[thread];
    if (entry.second++ == 0)
        entry.first = ::SetWindowsHookExW(WH_GETMESSAGE, BoxKeyHook, NULL, thread);
}

void ReleaseKeyHook()
{
    const DWORD thread = ::GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(g_hookLock);
    auto it = g_hooks.find(thread);
    if (it == g_hooks.end() || --it->second.second > 0)
        return;
    if (it->second.first != NULL)
        ::UnhookWindowsHookEx(it->second.first);
    g_hooks.erase(it);
}

// ---- the box's template: caption and font; an icon, the text and the buttons, placed when the
// box is made, once the text's size is known.

class TemplateWriter
{
public:
    void Word(WORD w) { m_words.push_back(w); }
    void Dword(DWORD d)
    {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Text(LPCWSTR psz)
    {
        for (; *psz != 0; ++psz)
            Word(*psz);
        Word(0);
    }
    void AlignDword()
    {
        if (m_words.size() % 2 != 0)
            Word(0);
    }
    void Item(DWORD style, WORD id, WORD classAtom, LPCWSTR pszTitle)
    {
        AlignDword();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        for (int i = 0; i < 4; ++i)
            Word(0);
        Word(id);
        Word(0xFFFF);
        Word(classAtom);
        Text(pszTitle);
        Word(0);
    }
    const DLGTEMPLATE* Template() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }
    WORD* Count() { return &m_words[4]; }

private:
    std::vector<WORD> m_words;
};

const WORD kButtonAtom = 0x0080;
const WORD kStaticAtom = 0x0082;
const WORD kIconId = 0x0FFE;
const WORD kTextId = 0xFFFF;

LPCWSTR IconOf(UINT uType)
{
    switch (uType & MB_ICONMASK) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return NULL;
    }
}

bool AsksYesOrNo(UINT uType)
{
    return (uType & MB_TYPEMASK) == MB_YESNO;
}

void BuildTemplate(TemplateWriter& writer, LPCWSTR pszCaption, UINT uType)
{
    // Always on top: owned by the frame, the box is above it only until the windowing system
    // restacks the frame (raised by a second start, say) over it; and the floating browser's
    // windows stay on top of everything else.
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_TOPMOST;
    writer.Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK);
    writer.Dword(exStyle);
    writer.Word(0);   // item count, set below
    for (int i = 0; i < 4; ++i)
        writer.Word(0);
    writer.Word(0);   // no menu
    writer.Word(0);   // the dialog class
    writer.Text(pszCaption);
    writer.Word(8);
    writer.Text(L"MS Shell Dlg");
    WORD count = 1;
    writer.Item(SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, kTextId, kStaticAtom, L"");
    if (IconOf(uType) != NULL) {
        writer.Item(SS_ICON, kIconId, kStaticAtom, L"");
        ++count;
    }
    if (AsksYesOrNo(uType)) {
        writer.Item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDYES, kButtonAtom, L"&Yes");
        writer.Item(BS_PUSHBUTTON | WS_TABSTOP, IDNO, kButtonAtom, L"&No");
        count += 2;
    } else {
        writer.Item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDOK, kButtonAtom, L"OK");
        ++count;
    }
    *writer.Count() = count;
}

// Sizes and places the box's controls for its text, and the box in front of its owner (or in the
// middle of the work area).
void LayOut(HWND hDlg, HWND hOwner, LPCWSTR pszText, UINT uType)
{
    const HWND hText = ::GetDlgItem(hDlg, kTextId);
    ::SetWindowTextW(hText, pszText);
    const HFONT hFont = reinterpret_cast<HFONT>(::SendMessageW(hDlg, WM_GETFONT, 0, 0));
    RECT rcWork = {};
    MONITORINFO mi = { sizeof(mi) };
    const HMONITOR hMonitor = ::MonitorFromWindow(hOwner != NULL ? hOwner : hDlg, MONITOR_DEFAULTTOPRIMARY);
    if (hMonitor != NULL && ::GetMonitorInfoW(hMonitor, &mi))
        rcWork = mi.rcWork;
    else
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);

    const HDC hdc = ::GetDC(hDlg);
    const HGDIOBJ hOld = ::SelectObject(hdc, hFont);
    TEXTMETRICW tm = {};
    ::GetTextMetricsW(hdc, &tm);
    const int unit = tm.tmHeight > 0 ? tm.tmHeight : 13;
    const int margin = unit;
    const int maxWidth = std::max(unit * 12, std::min(unit * 36, (int)(rcWork.right - rcWork.left) * 2 / 3));
    RECT rcText = { 0, 0, maxWidth, 0 };
    ::DrawTextW(hdc, pszText, -1, &rcText, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
    ::SelectObject(hdc, hOld);
    ::ReleaseDC(hDlg, hdc);

    const LPCWSTR pszIcon = IconOf(uType);
    const int iconSize = pszIcon != NULL ? ::GetSystemMetrics(SM_CXICON) : 0;
    const int textLeft = margin + (iconSize > 0 ? iconSize + margin : 0);
    const int contentHeight = std::max((int)rcText.bottom, iconSize);
    const int buttonWidth = unit * 6, buttonHeight = unit * 2, gap = unit / 2;
    const int buttons = AsksYesOrNo(uType) ? 2 : 1;
    const int buttonsWidth = buttons * buttonWidth + (buttons - 1) * gap;
    const int clientWidth = std::max(textLeft + (int)rcText.right + margin, buttonsWidth + 2 * margin);
    const int buttonTop = margin + contentHeight + margin;
    const int clientHeight = buttonTop + buttonHeight + margin;

    if (pszIcon != NULL) {
        const HWND hIcon = ::GetDlgItem(hDlg, kIconId);
        ::SendMessageW(hIcon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(NULL, pszIcon)), 0);
        ::MoveWindow(hIcon, margin, margin, iconSize, iconSize, FALSE);
    }
    ::MoveWindow(hText, textLeft, margin + (contentHeight - rcText.bottom) / 2, rcText.right, rcText.bottom, FALSE);
    int x = (clientWidth - buttonsWidth) / 2;
    for (int id : { IDYES, IDNO, IDOK }) {
        const HWND hButton = ::GetDlgItem(hDlg, id);
        if (hButton == NULL)
            continue;
        ::MoveWindow(hButton, x, buttonTop, buttonWidth, buttonHeight, FALSE);
        x += buttonWidth + gap;
    }

    RECT rcBox = { 0, 0, clientWidth, clientHeight };
    ::AdjustWindowRectEx(&rcBox, (DWORD)::GetWindowLongPtrW(hDlg, GWL_STYLE), FALSE,
                         (DWORD)::GetWindowLongPtrW(hDlg, GWL_EXSTYLE));
    const int width = rcBox.right - rcBox.left, height = rcBox.bottom - rcBox.top;
    RECT rcOver = rcWork;
    if (hOwner != NULL)
        ::GetWindowRect(hOwner, &rcOver);
    int left = rcOver.left + ((rcOver.right - rcOver.left) - width) / 2;
    int top = rcOver.top + ((rcOver.bottom - rcOver.top) - height) / 2;
    left = std::max((int)rcWork.left, std::min(left, (int)rcWork.right - width));
    top = std::max((int)rcWork.top, std::min(top, (int)rcWork.bottom - height));
    ::SetWindowPos(hDlg, NULL, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

CNoticeBox* NoticeOf(HWND hNotice)
{
    if (hNotice == NULL || !::IsWindow(hNotice) ||
        ::GetWindowThreadProcessId(hNotice, NULL) != ::GetCurrentThreadId() ||
        reinterpret_cast<HINSTANCE>(::GetClassLongPtrW(hNotice, GCLP_HMODULE)) != ModuleInstance())
        return NULL;
    WCHAR szClass[64] = L"";
    ::GetClassNameW(hNotice, szClass, _countof(szClass));
    if (lstrcmpW(szClass, CNoticeBox::GetWndClassInfo().m_wc.lpszClassName) != 0)
        return NULL;
    return reinterpret_cast<CNoticeBox*>(::GetWindowLongPtrW(hNotice, GWLP_USERDATA));
}

} // namespace

NoticePlace ChooseNoticePlace(bool bPortal, bool bStarted, bool bFrameShown)
{
    if (!bPortal)
        return NoticeOnItsOwn;
    if (!bStarted)
        return NoticeWaits;
    return bFrameShown ? NoticeOverFrame : NoticeOnItsOwn;
}

CNoticeBox::CNoticeBox(LPCWSTR pszText, LPCWSTR pszCaption, UINT uType, Answered onAnswer)
    : m_strText(pszText), m_strCaption(pszCaption != NULL ? pszCaption : L""), m_uType(uType),
      m_onAnswer(std::move(onAnswer))
{
}

HWND CNoticeBox::Show(LPCWSTR pszText, LPCWSTR pszCaption, UINT uType, Answered onAnswer)
{
    if (pszText == NULL || *pszText == 0)
        return NULL;
    CNoticeBox* pNotice = new (std::nothrow) CNoticeBox(pszText, pszCaption, uType, std::move(onAnswer));
    if (pNotice == NULL)
        return NULL;
    if (pNotice->Create(HWND_MESSAGE) == NULL) {
        delete pNotice;
        return NULL;
    }
    // The module stays while a notice waits or is open: their code is in it.
    if (_pAtlModule != NULL)
        _pAtlModule->Lock();
    pNotice->SetWindowLongPtrW(GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pNotice));
    // Never from the caller's own call: the first look is one period away, among the thread's
    // messages.
    pNotice->SetTimer(kLookTimer, kLookPeriod);
    return pNotice->m_hWnd;
}

void CNoticeBox::Finish(HWND hNotice)
{
    CNoticeBox* pNotice = NoticeOf(hNotice);
    if (pNotice == NULL || pNotice->m_hBox != NULL || pNotice->m_bAnswered)
        return;
    // A modal box here would hold the component's stop, and with it the portal's end or the end of
    // the Windows session, until the user answered: the box comes up modeless, without an owner.
    pNotice->KillTimer(kLookTimer);
    pNotice->ComeUp(NULL, false);
}

void CNoticeBox::FinishAll()
{
    std::vector<HWND> notices;
    HWND hWnd = NULL;
    while ((hWnd = ::FindWindowExW(HWND_MESSAGE, hWnd, GetWndClassInfo().m_wc.lpszClassName, NULL)) != NULL) {
        if (NoticeOf(hWnd) != NULL)
            notices.push_back(hWnd);
    }
    for (HWND hNotice : notices)
        Finish(hNotice);
}

HWND CNoticeBox::BoxOf(HWND hNotice)
{
    CNoticeBox* pNotice = NoticeOf(hNotice);
    return pNotice != NULL ? pNotice->m_hBox : NULL;
}

LRESULT CNoticeBox::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (wParam != kLookTimer) {
        bHandled = FALSE;
        return 0;
    }
    const HWND hPortal = FindOwnWindow(kPortalWindowClass);
    const HWND hFrame = ShownFrame();
    const NoticePlace place = ChooseNoticePlace(hPortal != NULL, hPortal != NULL && ::IsWindowVisible(hPortal),
                                                hFrame != NULL);
    if (place == NoticeWaits)
        return 0;
    KillTimer(kLookTimer);
    ComeUp(place == NoticeOverFrame ? hFrame : NULL);
    return 0;
}

void CNoticeBox::ComeUp(HWND hOwner, bool bWaitIfNoBox)
{
    TemplateWriter writer;
    BuildTemplate(writer, m_strCaption, m_uType);
    const HWND hBox = ::CreateDialogIndirectParamW(ModuleInstance(), writer.Template(), hOwner, BoxProc,
                                                   reinterpret_cast<LPARAM>(this));
    if (hBox == NULL) {
        // No box could be made: the user is still told, in the system's own, unless nothing may
        // wait; then the notice ends as a closed box would.
        if (bWaitIfNoBox)
            ShowModalNow();
        else
            Answer(AsksYesOrNo(m_uType) ? IDNO : IDOK);
        return;
    }
    m_hBox = hBox;
    HoldKeyHook();
    LayOut(hBox, hOwner, m_strText, m_uType);
    ::SetWindowPos(hBox, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::SetForegroundWindow(hBox);
    // The keys go to the default button, as in a message box.
    const HWND hDefault = ::GetDlgItem(hBox, AsksYesOrNo(m_uType) ? IDYES : IDOK);
    if (hDefault != NULL)
        ::SendMessageW(hBox, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hDefault), TRUE);
}

void CNoticeBox::ShowModalNow()
{
    KillTimer(kLookTimer);
    m_bAnswered = true;
    const int nAnswer = ::MessageBoxW(ShownFrame(), m_strText, m_strCaption, m_uType | MB_SETFOREGROUND | MB_TOPMOST);
    Answered onAnswer = std::move(m_onAnswer);
    DestroyWindow();   // this object goes with its window
    if (onAnswer)
        onAnswer(nAnswer);
}

void CNoticeBox::Answer(int nAnswer)
{
    if (m_bAnswered)
        return;
    m_bAnswered = true;
    Answered onAnswer = std::move(m_onAnswer);
    // The box is gone before anyone acts on the answer, as a message box is.
    if (m_hBox != NULL)
        ::DestroyWindow(m_hBox);
    DestroyWindow();   // this object goes with its window
    if (onAnswer)
        onAnswer(nAnswer);
}

INT_PTR CALLBACK CNoticeBox::BoxProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CNoticeBox* pThis = reinterpret_cast<CNoticeBox*>(::GetWindowLongPtrW(hDlg, DWLP_USER));
    switch (uMsg) {
    case WM_INITDIALOG:
        ::SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
        ::SetPropW(hDlg, kBoxProperty, reinterpret_cast<HANDLE>(ModuleInstance()));
        return TRUE;
    case WM_COMMAND:
        if (pThis != NULL && HIWORD(wParam) == BN_CLICKED) {
            const int id = LOWORD(wParam);
            if (id == IDOK || id == IDYES || id == IDNO || id == IDCANCEL) {
                // Closing the box answers No to a question: nothing is done that was not asked for.
                pThis->Answer(id != IDCANCEL ? id : AsksYesOrNo(pThis->m_uType) ? IDNO : IDOK);
                return TRUE;
            }
        }
        return FALSE;
    case WM_NCDESTROY:
        ::RemovePropW(hDlg, kBoxProperty);
        ReleaseKeyHook();
        if (pThis != NULL) {
            pThis->m_hBox = NULL;
            // Gone with its owner (the portal ends): the notice was on the screen; it ends too.
            if (!pThis->m_bAnswered) {
                pThis->m_bAnswered = true;
                pThis->DestroyWindow();
            }
        }
        return FALSE;
    default:
        return FALSE;
    }
}

void CNoticeBox::OnFinalMessage(HWND)
{
    if (_pAtlModule != NULL)
        _pAtlModule->Unlock();
    delete this;
}

} // namespace tolmarch
