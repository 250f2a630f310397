#pragma once

#include "FadeBandTable.h"
#include "MarqueeItem.h"
#include <functional>
#include <vector>

namespace tolmarch {
namespace trellin {
namespace marqueewnd {

enum
{
    MQN_GETBITMAPS = 1,
    MQN_QUERYCURSOR = 2,
    WM_MARQUEE_CLICK = WM_USER + 2,
    WM_MARQUEE_STEP = WM_USER + 3,
    WM_MARQUEE_ITEMSHOWN = WM_USER + 4,
};

enum
{
    MQHT_NOWHERE = 0,
    MQHT_TEXT = 1,
    MQHT_TITLE = 2,
    MQHT_BACKGROUND = 4,
};

// The owner's answer to MQN_GETBITMAPS: the bitmaps it hands back become the renderer's.
struct MarqueeBitmapRequest
{
    NMHDR hdr;
    int nItemId;
    DWORD dwReserved[3];
    HBITMAP hTitle;
    HBITMAP hText;
};

struct MarqueeHitInfo
{
    int nItemId;
    int x;
    int y;
    int nHitCode;
};

// The engine of the ticker: keeps its own copies of the items, moves the current item's text in
// time with the clock, fades and pauses it, lets the user drag it and composes the picture that
// the marquee window paints. Runs on the window's thread only.
class CMarqueeRenderer
{
public:
    enum RunState
    {
        RunStopped = 0,
        RunRunning = 1,
        RunDragging = 3,
        RunHoverPaused = 4,
    };
    enum FadeState
    {
        FadeNone = 0,
        FadeIn = 1,
        FadeOut = 2,
        FadeWait = 3,
    };
    typedef std::function<DWORD()> Clock;

    explicit CMarqueeRenderer(HWND hWnd);
    CMarqueeRenderer(const CMarqueeRenderer&) = delete;
    CMarqueeRenderer& operator=(const CMarqueeRenderer&) = delete;
    ~CMarqueeRenderer();

    // Milliseconds for the motion; timeGetTime unless another clock is given.
    void SetClock(const Clock& clock) { m_clock = clock ? clock : Clock(DefaultClock); }

    void SetOwner(HWND hOwner) { m_hOwner = hOwner; }
    bool Reset(int nWidth, int nHeight, DWORD dwColor);
    bool SetSize(int nWidth, int nHeight);
    bool SetItems(const CMarqueeItemList* pList);
    bool AddItem(const CMarqueeItem* pItem) { return m_pItems->Add(pItem); }
    CMarqueeItemList* GetItemList() const { return m_pItems; }
    int GetCurrentIndex() const { return m_nCurrentIndex; }
    bool ShowItem(const CMarqueeItem* pItem);
    bool ShowIndex(int nIndex);
    bool Advance(int nCount);
    bool Step(RECT* pRect);
    bool Refresh();
    bool DrawFrame();
    bool DrawTo(HDC hDC, int x, int y);
    bool Paint(HDC hDC, const RECT& rc);
    MarqueeHitInfo HitTest(int x, int y) const;
    bool IsInTextPanel(int x, int y) const;
    bool BeginDrag(int x, int y);
    bool DragTo(int x, int y);
    bool EndDrag();
    bool SetHoverPause(bool bOn);
    bool SetItemTitleImage(int nId, HBITMAP hBitmap);
    bool SetItemTextImage(int nId, HBITMAP hBitmap);
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetTitleWidth() const { return m_pTitleBuffer->GetWidth(); }
    bool SetDirection(int nMode, int nStep);
    void Stop();

    // State for the window and for inspection.
    const CMarqueeItem* GetCurrentItem() const { return m_pCurrent; }
    POINT GetTextPos() const { POINT pt = { m_nTextX, m_nTextY }; return pt; }
    double GetOpacity() const { return m_dOpacity; }
    int GetFadeState() const { return m_nFadeState; }
    int GetRunState() const { return m_nRunState; }
    int GetPassesLeft() const { return m_nPassesLeft; }
    bool IsPausing() const { return m_bPausing; }
    const CVkDIBSection* GetBackBuffer() const { return m_pBackBuffer; }

private:
    static DWORD DefaultClock();
    DWORD Now() const { return m_clock(); }
    int Centred(int nPictureHeight) const { return (m_nPanelHeight >> 1) - (nPictureHeight >> 1); }
    int TitleY() const;
    void RestartPass();
    void NextItem();
    void EndPass();
    void DrawTextPicture();
    void RebuildBrushes();
    void FillText(const RECT& rc);
    RECT TextPictureRect() const;
    void ClearLeftBehind(const RECT& rcNew);
    bool CanPlaceInBackBuffer() const;
    void PlaceText(bool bInBackBuffer, const RECT& rcFill);
    void FillPanelOutside(const RECT& rcFill, const RECT& rcKeep, DWORD dwPixel);
    void SyncTextBuffer();
    void SaveArea(const RECT& rc);
    void RestoreOverlay();
    void DropOverlay() { m_nSaved = 0; }
    void ForgetBackBuffer();

    // Pixels of the back buffer as they were before this frame's blends, so that the next change
    // starts from the unblended picture without composing the whole frame again.
    struct SavedArea
    {
        RECT rc;
        std::vector<DWORD> pixels;
    };

    HWND m_hWnd;
    HWND m_hOwner;
    CMarqueeItemList* m_pItems;
    CMarqueeItem* m_pCurrent;
    int m_nWidth;
    int m_nHeight;
    int m_nCurrentIndex;
    int m_nTextX;
    int m_nTextY;
    int m_nMode;
    int m_nMotionX;
    int m_nMotionY;
    int m_nFadeState;
    int m_nPassesLeft;
    DWORD m_dwPauseMarker;
    bool m_bPausing;
    bool m_bHeld;
    bool m_bHoverPaused;
    int m_nTitleWidth;
    int m_nTextWidth;
    int m_nPanelHeight;
    int m_nFadeInWidth;
    int m_nFadeOutWidth;
    double m_dFadeInStep;
    double m_dFadeOutStep;
    double m_dOpacity;
    DWORD m_dwLastStep;
    DWORD m_dwPassStart;
    DWORD m_dwTextBk;
    int m_nRunState;
    int m_nGrabX;
    int m_nGrabY;
    int m_nDragX;
    int m_nDragY;
    CVkDIBSection* m_pBackBuffer;
    CVkDIBSection* m_pTitleBuffer;
    CVkDIBSection* m_pTextBuffer;
    RECT m_rcTitle;
    RECT m_rcText;
    HBRUSH m_hTitleBrush;
    HBRUSH m_hTextBrush;
    Clock m_clock;

    // The text brush as a pixel value: what a fill with it leaves in a section.
    DWORD m_dwTextFill;
    // Where the text picture was last drawn in the text panel, so that a move clears the part it
    // left and nothing else.
    bool m_bDrawn;
    RECT m_rcDrawn;
    // The back buffer's title panel no longer shows the title buffer.
    bool m_bTitleStale;
    // The back buffer's text panel no longer shows the text buffer.
    bool m_bPanelStale;
    // A step drew straight into the back buffer's text panel, which is now newer than the text
    // buffer; the text buffer catches up before anything else uses it.
    bool m_bPanelAhead;
    SavedArea m_saved[3];
    int m_nSaved;
    CFadeBandTable m_entryBand;
    CFadeBandTable m_exitBand;
};

} // namespace marqueewnd
} // namespace trellin
} // namespace tolmarch
