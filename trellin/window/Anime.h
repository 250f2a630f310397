#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlwin.h>

namespace tolmarch {
namespace trellin {

// The Trellin window's activity animation: plays the frames of a strip bitmap while a page loads,
// sliding in from the right edge when started and out again when stopped.
class CAnime : public ATL::CWindowImpl<CAnime>
{
public:
    DECLARE_WND_CLASS_EX(L"TrellinAnime", 0, COLOR_WINDOW)

    enum { TimerRun = 100, TimerSlideOut = 101 };

    CAnime();
    virtual ~CAnime() {}
    CAnime(const CAnime&) = delete;
    CAnime& operator=(const CAnime&) = delete;

    BEGIN_MSG_MAP(CAnime)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
    END_MSG_MAP()

    void Start();
    void Stop();
    int GetInterval() const { return m_nInterval; }
    void SetInterval(int nMs) { m_nInterval = nMs; }
    HBITMAP GetBitmap() const { return m_hBitmap; }
    BOOL SetBitmap(HBITMAP hBitmap, BOOL bVertical, int nCount, BOOL bShared);
    void DrawFrame(HDC hDC);

    int GetFrameWidth() const { return m_nFrameWidth; }
    int GetFrameHeight() const { return m_nFrameHeight; }
    int GetFrameCount() const { return m_nFrameCount; }
    int GetCurrentFrame() const { return m_nCurrentFrame; }
    BOOL IsVertical() const { return m_bVertical; }

    // The project's own strip of square frames, for systems whose shell libraries have none.
    static HBITMAP CreateDefaultStrip(int nSize, int nCount);

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);

private:
    static HBITMAP LoadStrip(LPCWSTR pszLibrary, int nResource);

    HBITMAP m_hBitmap;
    HBITMAP m_hPrevBitmap;
    HBRUSH m_hBackground;
    BOOL m_bShared;
    HDC m_hMemDC;
    int m_nFrameWidth;
    int m_nFrameHeight;
    int m_nCurrentFrame;
    int m_nFrameCount;
    int m_nInterval;
    BOOL m_bVertical;
};

} // namespace trellin
} // namespace tolmarch
