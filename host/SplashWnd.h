// The picture shown while the shell starts: centred, above all windows, never taking input.
// With layered windows it fades in and, once asked to close, fades out on multimedia timers;
// without them it is clipped to the picture's opaque pixels and shown and removed at once.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <atlbase.h>
#include <atlwin.h>

#include "SplashPicture.h"

typedef CWinTraits<WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOPMOST | WS_EX_TOOLWINDOW> CSplashWndTraits;

class CSplashWnd : public CWindowImpl<CSplashWnd, CWindow, CSplashWndTraits>
{
public:
    DECLARE_WND_CLASS(L"SplashWnd")

    enum {
        FadePeriod = 83,        // milliseconds between two fade steps
        FadeInStep = 16,
        FadeOutStep = 48,
        RegionBatchSize = 512,  // rectangles per region batch
    };

    CSplashWnd();
    ~CSplashWnd();
    CSplashWnd(const CSplashWnd&) = delete;
    CSplashWnd& operator=(const CSplashWnd&) = delete;

    // The module that holds the picture (resource 202 of type "PNG"); the program itself unless set.
    void SetResourceModule(HMODULE hModule) { m_hResModule = hModule; }
    // Starts decoding the picture beside the making of the window, which then takes it.
    void StartPicture() { m_picture.Start(m_hResModule); }

    BYTE GetAlpha() const { return static_cast<BYTE>(m_nAlpha); }
    int GetPictureWidth() const { return m_cx; }
    int GetPictureHeight() const { return m_cy; }
    BOOL IsFadingIn() const { return m_uFadeInTimer != 0; }
    BOOL IsFadingOut() const { return m_uFadeOutTimer != 0; }

    // One fade step. Each returns FALSE, leaving alpha alone, when the fade has already ended
    // (fully opaque, or fully transparent).
    static BOOL StepFadeIn(BYTE& alpha);
    static BOOL StepFadeOut(BYTE& alpha);
    // Whether a close request at this opacity removes the window at once instead of fading out.
    static BOOL ClosesAtOnce(BYTE alpha) { return alpha <= FadeOutStep; }

    // A region of the pixels whose alpha is at least the threshold. The pixels are 32-bit BGRA
    // rows of a bottom-up bitmap (the last row in memory is the picture's top row). NULL when
    // no region could be made.
    static HRGN CreateRegionFromAlpha(const BYTE* pBits, int cx, int cy, BYTE threshold);

    BEGIN_MSG_MAP(CSplashWnd)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        COMMAND_ID_HANDLER(IDOK, OnCloseCommand)
    END_MSG_MAP()

    LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnEraseBkgnd(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnCloseCommand(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);

private:
    BOOL LoadPicture();
    void StopTimers();
    UINT StartFadeTimer();
    void UpdateAlpha();
    static void CALLBACK FadeTimerProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
    void OnFadeTimer(UINT uTimerID);

    HMODULE m_hResModule;
    CSplashPicture m_picture;
    HDC m_hdcMem;
    HBITMAP m_hbmPicture;
    HBITMAP m_hbmOld;
    int m_cx;
    int m_cy;
    volatile LONG m_nAlpha;
    UINT m_uTimerRes;
    BOOL m_bPeriodBegun;
    volatile UINT m_uFadeInTimer;
    volatile UINT m_uFadeOutTimer;
    CRITICAL_SECTION m_csPicture;  // guards the memory DC against a late timer callback
};

// The shell's splash window.
extern CSplashWnd g_SplashWnd;

// Creates the splash window when it does not exist and shows it topmost without activating it.
void ShowSplash();
// Nothing when the window does not exist; otherwise either destroys it at once or lets it fade out.
void CloseSplash(BOOL bImmediately);
