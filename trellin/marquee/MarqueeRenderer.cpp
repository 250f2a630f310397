/*
 * Draws the marquee in memory, one item at a time, and copies the result to a window on request.
 * ShowItem takes a private copy of an item and prepares a title buffer and a text buffer; Step
 * then moves, pauses or fades the text by the clock, and DrawFrame joins both buffers in the back
 * buffer and blends the fades there. To save copying, a usual step draws straight into the back
 * buffer, which leaves the text buffer behind until SyncTextBuffer runs. Blended areas are saved
 * first and put back before the next drawing, so blends do not pile up.
 */
#include "MarqueeRenderer.h"

#include <mmsystem.h>

#include <algorithm>
#include <string.h>

namespace tolmarch {
namespace trellin {
namespace marqueewnd {

namespace {

// The parts of a rectangle outside another one: at most four, none when it lies wholly inside.
int CutAway(const RECT& rc, const RECT& rcKeep, RECT* pOut)
{
    // The strips above and below take the full width and the side strips just the height between
    // them, so no piece overlaps another. For 10 to 110 against 8 to 108 on the same rows, the one
    // piece is 108 to 110.
    if (rc.right <= rc.left || rc.bottom <= rc.top)
        return 0;
    RECT inside;
    if (!IntersectRect(&inside, &rc, &rcKeep))
    {
        pOut[0] = rc;
        return 1;
    }
    int n = 0;
    if (rc.top < inside.top)
        SetRect(&pOut[n++], rc.left, rc.top, rc.right, inside.top);
    if (inside.bottom < rc.bottom)
        SetRect(&pOut[n++], rc.left, inside.bottom, rc.right, rc.bottom);
    if (rc.left < inside.left)
        SetRect(&pOut[n++], rc.left, inside.top, inside.left, inside.bottom);
    if (inside.right < rc.right)
        SetRect(&pOut[n++], inside.right, inside.top, rc.right, inside.bottom);
    return n;
}

// The part of a rectangle inside (0, 0, width, height); false when nothing is.
bool ClipTo(RECT& rc, int nWidth, int nHeight)
{
    RECT bounds = { 0, 0, nWidth, nHeight };
    return IntersectRect(&rc, &rc, &bounds) != FALSE;
}

} // namespace

// Milliseconds in a DWORD that wraps after about 49.7 days; times are compared by unsigned
// subtraction, which stays right across the wrap.
DWORD CMarqueeRenderer::DefaultClock()
{
    return timeGetTime();
}

CMarqueeRenderer::CMarqueeRenderer(HWND hWnd)
    : m_hWnd(hWnd), m_hOwner(nullptr), m_pItems(new CMarqueeItemList), m_pCurrent(nullptr), m_nWidth(1),
      m_nHeight(1), m_nCurrentIndex(-1), m_nTextX(0), m_nTextY(0), m_nMode(MQMODE_LEFT), m_nMotionX(-1),
      m_nMotionY(0), m_nFadeState(FadeNone), m_nPassesLeft(0), m_dwPauseMarker(0), m_bPausing(false),
      m_bHeld(false), m_bHoverPaused(false), m_nTitleWidth(0), m_nTextWidth(1), m_nPanelHeight(1),
      m_nFadeInWidth(0), m_nFadeOutWidth(0), m_dFadeInStep(0.0), m_dFadeOutStep(0.0), m_dOpacity(1.0),
      m_dwLastStep(0), m_dwPassStart(0), m_dwTextBk(0), m_nRunState(RunStopped), m_nGrabX(0), m_nGrabY(0),
      m_nDragX(0), m_nDragY(0), m_pBackBuffer(new CVkDIBSection(1, 1)), m_pTitleBuffer(new CVkDIBSection(1, 1)),
      m_pTextBuffer(new CVkDIBSection(1, 1)), m_rcTitle(), m_rcText(), m_hTitleBrush(CreateSolidBrush(0)),
      m_hTextBrush(CreateSolidBrush(0)), m_clock(DefaultClock), m_dwTextFill(0), m_bDrawn(false), m_rcDrawn(),
      m_bTitleStale(true), m_bPanelStale(true), m_bPanelAhead(false), m_nSaved(0)
{
    SetDirection(MQMODE_LEFT, 1);
    Reset(1, 1, 0);
}

// The current item is a copy outside the list, so both are deleted. The window handles are not the
// renderer's to destroy.
CMarqueeRenderer::~CMarqueeRenderer()
{
    DeleteObject(m_hTitleBrush);
    DeleteObject(m_hTextBrush);
    delete m_pItems;
    delete m_pBackBuffer;
    delete m_pTitleBuffer;
    delete m_pTextBuffer;
    delete m_pCurrent;
}

bool CMarqueeRenderer::Reset(int nWidth, int nHeight, DWORD dwColor)
{
    if (nWidth < 1 || nHeight < 1)
        return false;
    // Has to come before the sizes change: it copies between the buffers by the old title width.
    ForgetBackBuffer();
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_nPanelHeight = nHeight;
    m_nTitleWidth = 0;
    m_nTextWidth = nWidth;
    m_pBackBuffer->Create(nWidth, nHeight, dwColor);
    m_pTitleBuffer->Create(0, nHeight, dwColor);
    if (m_pTextBuffer->Create(nWidth, nHeight, dwColor))
        m_bDrawn = false;
    m_nTextX = 0;
    m_nTextY = 0;
    // 0 makes the next Step begin again with the first item.
    m_dwLastStep = 0;
    return true;
}

// A title beside text that moves up has a place of its own, the pause position or the centre for
// -1; in the other modes it shares the text's Y.
int CMarqueeRenderer::TitleY() const
{
    if (!m_pCurrent)
        return m_nTextY;
    if (m_nMode == MQMODE_UP)
    {
        const int nPausePos = m_pCurrent->GetPausePos();
        return nPausePos == -1 ? Centred(m_pCurrent->GetTitleImage() ? m_pCurrent->GetTitleImage()->GetHeight() : 0)
                               : nPausePos;
    }
    return m_nTextY;
}

void CMarqueeRenderer::FillText(const RECT& rc)
{
    // Without this, a later sync would copy the back buffer's panel over the fill.
    SyncTextBuffer();
    FillRect(m_pTextBuffer->GetDC(), &rc, m_hTextBrush);
    // The text is then written into the buffer's bits directly: the fill must be there first.
    GdiFlush();
    m_bPanelStale = true;
}

// In text panel coordinates, where 0 is the right edge of the title. Needs a current item.
RECT CMarqueeRenderer::TextPictureRect() const
{
    RECT rc;
    SetRect(&rc, m_nTextX, m_nTextY, m_nTextX + m_pCurrent->GetTextWidth(), m_nTextY + m_pCurrent->GetTextHeight());
    return rc;
}

// A picture drawn somewhere new leaves its old place to the background: otherwise its last
// columns (or rows) would stay behind as a trail, or a restarted pass would leave a still copy.
void CMarqueeRenderer::ClearLeftBehind(const RECT& rcNew)
{
    if (!m_bDrawn)
        return;
    // The old place is cut by the new one, so pixels about to be covered by the picture are not
    // filled first.
    RECT pieces[4];
    const int n = CutAway(m_rcDrawn, rcNew, pieces);
    for (int i = 0; i < n; ++i)
        FillText(pieces[i]);
}

// Once the back buffer's text panel shows the text buffer, a step may draw straight into it: the
// same fill and picture, in the same place, as drawing into the text buffer and copying it over.
bool CMarqueeRenderer::CanPlaceInBackBuffer() const
{
    // Rows are copied whole, so the picture must have no transparent colour. The sizes must match
    // exactly, since panel coordinates are used as offsets into the back buffer's rows.
    const CVkDIBSection* pPicture = m_pCurrent ? m_pCurrent->GetTextImage() : nullptr;
    return pPicture && pPicture->GetTransparentColor() == (DWORD)-1 && !m_bPanelStale && m_nTitleWidth >= 0 &&
           m_pTextBuffer->GetWidth() == m_nWidth - m_nTitleWidth && m_pTextBuffer->GetHeight() == m_nHeight &&
           m_pBackBuffer->GetWidth() == m_nWidth && m_pBackBuffer->GetHeight() == m_nHeight;
}

// The picture drawn at the text position after a fill of rcFill with the text brush: in the text
// buffer, or straight into the back buffer's text panel when that may be done.
void CMarqueeRenderer::PlaceText(bool bInBackBuffer, const RECT& rcFill)
{
    // Here the caller has already filled the text buffer.
    if (!bInBackBuffer)
    {
        DrawTextPicture();
        return;
    }
    // Blended pixels left in the panel would otherwise be taken for plain text by the next save or
    // sync.
    RestoreOverlay();
    GdiFlush();
    const RECT rcNew = TextPictureRect();
    // The picture covers its own rectangle; only what lies outside it is filled.
    FillPanelOutside(rcFill, rcNew, m_dwTextFill);
    if (m_bDrawn)
        FillPanelOutside(m_rcDrawn, rcNew, m_dwTextFill);
    const CVkDIBSection* pPicture = m_pCurrent->GetTextImage();
    RECT rcClip = rcNew;
    if (ClipTo(rcClip, m_pTextBuffer->GetWidth(), m_pTextBuffer->GetHeight()))
    {
        const size_t cb = (size_t)(rcClip.right - rcClip.left) * sizeof(DWORD);
        // With the text at X -30 and a title 50 wide, the clip starts at 0: the picture is read
        // from column 30 and written from column 50.
        for (int y = rcClip.top; y < rcClip.bottom; ++y)
            memcpy(m_pBackBuffer->GetLine(y) + m_nTitleWidth + rcClip.left,
                   pPicture->GetLine(y - m_nTextY) + (rcClip.left - m_nTextX), cb);
    }
    m_rcDrawn = rcNew;
    m_bDrawn = true;
    // From here on the text buffer is out of date, and whatever draws into it must sync first.
    m_bPanelAhead = true;
}

// Fills the parts of rcFill outside rcKeep (text panel coordinates) in the back buffer's panel.
void CMarqueeRenderer::FillPanelOutside(const RECT& rcFill, const RECT& rcKeep, DWORD dwPixel)
{
    RECT pieces[4];
    const int n = CutAway(rcFill, rcKeep, pieces);
    for (int i = 0; i < n; ++i)
    {
        // Clipping to the panel keeps the fill from running into the title on the left.
        RECT rc = pieces[i];
        if (!ClipTo(rc, m_pTextBuffer->GetWidth(), m_pTextBuffer->GetHeight()))
            continue;
        for (int y = rc.top; y < rc.bottom; ++y)
        {
            DWORD* p = m_pBackBuffer->GetLine(y) + m_nTitleWidth;
            std::fill(p + rc.left, p + rc.right, dwPixel);
        }
    }
}

// Brings the text buffer up to what steps drew into the back buffer's panel, without this frame's
// blends, which the saved areas undo.
void CMarqueeRenderer::SyncTextBuffer()
{
    if (!m_bPanelAhead)
        return;
    // Cleared first: the text buffer counts as current from here, and a second call does nothing.
    m_bPanelAhead = false;
    GdiFlush();
    const int nWidth = m_pTextBuffer->GetWidth();
    const int nHeight = m_pTextBuffer->GetHeight();
    for (int y = 0; y < nHeight; ++y)
        memcpy(m_pTextBuffer->GetLine(y), m_pBackBuffer->GetLine(y) + m_nTitleWidth, (size_t)nWidth * sizeof(DWORD));
    // The panel was copied with its blends; the saved pixels replace them. Saved areas are in back
    // buffer coordinates, so the title width comes off X: with a title 50 wide, column 370 goes to
    // column 320. The areas stay saved, as the back buffer still shows the blends.
    for (int k = 0; k < m_nSaved; ++k)
    {
        const SavedArea& area = m_saved[k];
        const int nAreaWidth = area.rc.right - area.rc.left;
        for (int y = area.rc.top; y < area.rc.bottom; ++y)
            for (int x = area.rc.left; x < area.rc.right; ++x)
            {
                const int px = x - m_nTitleWidth;
                if (px >= 0 && px < nWidth && y < nHeight)
                    m_pTextBuffer->GetLine(y)[px] =
                        area.pixels[(size_t)(y - area.rc.top) * nAreaWidth + (x - area.rc.left)];
            }
    }
}

// An area wholly outside the back buffer, or one more than the array holds, is not saved. The
// areas of one frame are all taken before its first blend, so overlapping ones hold the same
// pixels and can go back in any order.
void CMarqueeRenderer::SaveArea(const RECT& rcArea)
{
    RECT rc = rcArea;
    if (m_nSaved >= (int)(sizeof(m_saved) / sizeof(m_saved[0])) ||
        !ClipTo(rc, m_pBackBuffer->GetWidth(), m_pBackBuffer->GetHeight()))
        return;
    SavedArea& area = m_saved[m_nSaved++];
    area.rc = rc;
    const int nWidth = rc.right - rc.left;
    area.pixels.resize((size_t)nWidth * (rc.bottom - rc.top));
    for (int y = rc.top; y < rc.bottom; ++y)
        memcpy(&area.pixels[(size_t)(y - rc.top) * nWidth], m_pBackBuffer->GetLine(y) + rc.left,
               (size_t)nWidth * sizeof(DWORD));
}

void CMarqueeRenderer::RestoreOverlay()
{
    for (int k = 0; k < m_nSaved; ++k)
    {
        const SavedArea& area = m_saved[k];
        const int nWidth = area.rc.right - area.rc.left;
        for (int y = area.rc.top; y < area.rc.bottom; ++y)
            memcpy(m_pBackBuffer->GetLine(y) + area.rc.left, &area.pixels[(size_t)(y - area.rc.top) * nWidth],
                   (size_t)nWidth * sizeof(DWORD));
    }
    // The areas must not be put back a second time, over whatever is drawn next.
    m_nSaved = 0;
}

// The back buffer is about to be made again or cleared: the text buffer takes what only the back
// buffer held, and the next frame is composed whole.
void CMarqueeRenderer::ForgetBackBuffer()
{
    // The sync reads the saved areas, so it goes before DropOverlay.
    SyncTextBuffer();
    DropOverlay();
    m_bTitleStale = true;
    m_bPanelStale = true;
}

// Makes the three buffers again at the new size and draws the current item into them without
// moving it on in time. A size below 1 is refused and changes nothing.
bool CMarqueeRenderer::SetSize(int nWidth, int nHeight)
{
    if (nWidth < 1 || nHeight < 1)
        return false;
    ForgetBackBuffer();
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_nPanelHeight = nHeight;
    m_nTextWidth = nWidth - m_nTitleWidth;
    m_pTitleBuffer->Create(m_nTitleWidth, nHeight, 0);
    m_pTextBuffer->Create(m_nTextWidth, nHeight, 0);
    m_pBackBuffer->Create(nWidth, nHeight, 0);
    SetRect(&m_rcTitle, 0, 0, m_nTitleWidth, nHeight);
    SetRect(&m_rcText, 0, 0, m_nTextWidth, nHeight);
    FillRect(m_pTitleBuffer->GetDC(), &m_rcTitle, m_hTitleBrush);
    FillText(m_rcText);
    if (m_pCurrent && m_pCurrent->HasImages())
    {
        // The centre depends on the height. Text moving up keeps its Y, which is its progress,
        // unless it is pausing at the centred position.
        if (m_nMode != MQMODE_UP)
            m_nTextY = Centred(m_pCurrent->GetTextHeight());
        else if (m_pCurrent->GetPausePos() == -1 && m_bPausing)
            m_nTextY = TitleY();
        m_pCurrent->GetTitleImage()->DrawToSection(m_pTitleBuffer, 0, TitleY());
        DrawTextPicture();
    }
    DrawFrame();
    return true;
}

// The list is copied and the caller keeps its own. The item being shown is a separate copy, so it
// outlives the change, and the next Step starts from index 0.
bool CMarqueeRenderer::SetItems(const CMarqueeItemList* pList)
{
    if (pList)
        *m_pItems = *pList;
    else
        m_pItems->Clear();
    m_dwLastStep = 0;
    return true;
}

// Needs a current item. The mask drops the top byte, which is set in an unset colour. m_dwTextFill
// is the same colour in pixel order, so direct fills match the brush's.
void CMarqueeRenderer::RebuildBrushes()
{
    DeleteObject(m_hTitleBrush);
    DeleteObject(m_hTextBrush);
    m_hTitleBrush = CreateSolidBrush(m_pCurrent->GetTitleBkColorRef() & 0x00FFFFFF);
    m_hTextBrush = CreateSolidBrush(m_pCurrent->GetTextBkColorRef() & 0x00FFFFFF);
    m_dwTextFill = CVkDIBSection::SwapRB(m_pCurrent->GetTextBkColorRef() & 0x00FFFFFF);
}

// Makes a copy of the item current and sets up buffers, colours, fades, start position and pass
// count for it. The text itself is not drawn here; the next steps do that. Returns false, with the
// old item still in place, when the source is null or the owner's thread does not answer.
bool CMarqueeRenderer::ShowItem(const CMarqueeItem* pSource)
{
    if (!pSource)
        return false;
    MarqueeBitmapRequest request = {};
    request.hdr.hwndFrom = m_hWnd;
    request.hdr.idFrom = m_hWnd ? (UINT_PTR)GetDlgCtrlID(m_hWnd) : 0;
    request.hdr.code = MQN_GETBITMAPS;
    request.nItemId = pSource->GetId();
    // An item with neither picture has them made by the owner, through a notification that carries
    // the item's id.
    if (!pSource->GetTitleImage() && !pSource->GetTextImage() && m_hOwner && m_hWnd)
    {
        if (GetWindowThreadProcessId(m_hOwner, nullptr) == GetCurrentThreadId())
        {
            SendMessageW(m_hOwner, WM_NOTIFY, request.hdr.idFrom, (LPARAM)&request);
        }
        else
        {
            // A busy owner thread is waited for at most a second, so it cannot stall the marquee
            // for good.
            DWORD_PTR dwResult = 0;
            if (!SendMessageTimeoutW(m_hOwner, WM_NOTIFY, request.hdr.idFrom, (LPARAM)&request, SMTO_NORMAL, 1000,
                                     &dwResult))
                return false;
        }
    }

    // The copy is made before the old item goes, so that showing the current item again copies
    // it whole. The old item's pictures are filled with the new ones rather than made again.
    CMarqueeItem* pCopy = new CMarqueeItem(*pSource);
    std::unique_ptr<CVkDIBSection> pSpareTitle;
    std::unique_ptr<CVkDIBSection> pSpareText;
    if (m_pCurrent)
    {
        pSpareTitle = m_pCurrent->TakeTitleImage();
        pSpareText = m_pCurrent->TakeTextImage();
        delete m_pCurrent;
    }
    m_pCurrent = pCopy;
    if (!m_pCurrent->GetTitleImage())
    {
        // The picture is a copy, so the owner's bitmap is deleted here; the owner gives it up by
        // returning it.
        if (request.hTitle)
        {
            m_pCurrent->SetTitleImage(request.hTitle, std::move(pSpareTitle));
            DeleteObject(request.hTitle);
        }
        else
        {
            // A 1 x 1 picture in the background colour stands in, so that HasImages can hold and
            // the item runs with just its other picture.
            m_pCurrent->SetTitleImage(nullptr, std::move(pSpareTitle));
            m_pCurrent->GetTitleImage()->Create(1, 1, m_pCurrent->GetTitleBkColor());
        }
    }
    else if (request.hTitle)
    {
        DeleteObject(request.hTitle);
    }
    if (!m_pCurrent->GetTextImage())
    {
        if (request.hText)
        {
            m_pCurrent->SetTextImage(request.hText, std::move(pSpareText));
            DeleteObject(request.hText);
        }
        else
        {
            m_pCurrent->SetTextImage(nullptr, std::move(pSpareText));
            m_pCurrent->GetTextImage()->Create(1, 1, m_pCurrent->GetTextBkColor());
        }
    }
    else if (request.hText)
    {
        DeleteObject(request.hText);
    }

    const DWORD dwTitleBk = m_pCurrent->GetTitleBkColor();
    const DWORD dwTextBk = m_pCurrent->GetTextBkColor();
    // The title picture sets the split: the text panel gets the rest of the width.
    m_nTitleWidth = m_pCurrent->GetTitleWidth();
    m_nTextWidth = m_nWidth - m_nTitleWidth;
    m_pTitleBuffer->Create(m_nTitleWidth, m_nHeight, dwTitleBk);
    m_pTextBuffer->Create(m_nTextWidth, m_nHeight, 0);
    m_pTitleBuffer->SetBackgroundRGB(dwTitleBk);
    m_pTextBuffer->SetBackgroundRGB(dwTextBk);
    // The whole text buffer is cleared: what steps drew into the back buffer alone is not needed.
    m_bPanelAhead = false;
    m_pTextBuffer->Clear();
    // The clear removed the old text, so there is no old place left to fill.
    m_bDrawn = false;
    m_bTitleStale = true;
    m_bPanelStale = true;

    m_dwTextBk = dwTextBk;
    RebuildBrushes();
    m_nFadeInWidth = m_pCurrent->GetFadeInWidth();
    m_nFadeOutWidth = m_pCurrent->GetFadeOutWidth();
    m_dFadeInStep = m_pCurrent->GetFadeInStep();
    m_dFadeOutStep = m_pCurrent->GetFadeOutStep();
    m_dOpacity = 1.0;
    // A mode it does not know leaves the previous item's direction in force, which is why the code
    // below looks at m_nMode and not at the item.
    SetDirection(m_pCurrent->GetMode(), 1);
    m_bHeld = false;
    m_nFadeState = FadeNone;

    const int nStart = m_pCurrent->GetStartPos();
    switch (m_nMode)
    {
    case MQMODE_STILL:
        m_nTextX = m_pCurrent->GetStaticX();
        m_nTextY = Centred(m_pCurrent->GetTextHeight());
        if (m_dFadeInStep > 0)
            m_nFadeState = FadeIn;
        break;
    // Text 40 high in a panel 20 high starts at Y 20, just below the edge, and its pass ends at
    // -40.
    case MQMODE_UP:
        m_nTextX = 0;
        m_nTextY = nStart != 0 ? nStart : m_nPanelHeight;
        break;
    default:
        m_nTextX = nStart != 0 ? nStart : m_nTextWidth;
        m_nTextY = Centred(m_pCurrent->GetTextHeight());
        break;
    }
    // Drawn after the text position is set, since TitleY reads m_nTextY outside the upward mode.
    m_pCurrent->GetTitleImage()->DrawToSection(m_pTitleBuffer, 0, TitleY());

    m_bHoverPaused = false;
    m_bPausing = false;
    // The marker is 0 while a pause is still to come, 1 when none is left, and the start time
    // while one runs. DrawFrame also reads the 1 as leave for the exit fade.
    m_dwPauseMarker = m_pCurrent->GetPauseTime() <= 0 ? 1 : 0;
    m_nPassesLeft = m_pCurrent->GetLoop();
    m_dwPassStart = Now();
    // Does not wait when the owner's window belongs to another thread.
    if (m_hOwner)
        SendNotifyMessageW(m_hOwner, WM_MARQUEE_ITEMSHOWN, (WPARAM)m_pCurrent->GetId(), (LPARAM)m_nTitleWidth);
    return true;
}

// An index outside the list leaves the current item showing.
bool CMarqueeRenderer::ShowIndex(int nIndex)
{
    const CMarqueeItem* pItem = m_pItems->GetAt(nIndex);
    return pItem ? ShowItem(pItem) : false;
}

bool CMarqueeRenderer::Advance(int nCount)
{
    const int nItems = m_pItems->GetCount();
    if (nCount == 0 || nItems < 2)
        return true;
    // Worked out in 64 bits so that a large count cannot overflow. The remainder keeps the sign:
    // of 5 items, index 1 and count -3 give -2, which becomes 3.
    long long nIndex = ((long long)m_nCurrentIndex + nCount) % nItems;
    if (nIndex < 0)
        nIndex += nItems;
    m_nCurrentIndex = (int)nIndex;
    ShowIndex(m_nCurrentIndex);
    return true;
}

// A list of one item shows it again from the start, with its pass count taken anew from the loop
// value.
void CMarqueeRenderer::NextItem()
{
    m_nCurrentIndex = m_nCurrentIndex + 1 > m_pItems->GetLastIndex() ? 0 : m_nCurrentIndex + 1;
    ShowIndex(m_nCurrentIndex);
}

// The end of one pass of a moving item: another pass in place, or the next item.
void CMarqueeRenderer::EndPass()
{
    // A loop of 3 gives two restarts and then the next item; 0 and 1 go to the next item after the
    // first pass.
    if (--m_nPassesLeft <= 0)
        NextItem();
    else
        RestartPass();
}

// Puts the text back at its start with the pause ahead of it again. The buffers, the pictures and
// the passes left are not touched, and the old text is cleared when the picture is next drawn.
void CMarqueeRenderer::RestartPass()
{
    if (!m_pCurrent)
        return;
    const int nStart = m_pCurrent->GetStartPos();
    switch (m_nMode)
    {
    case MQMODE_STILL:
        m_nTextX = m_pCurrent->GetStaticX();
        break;
    case MQMODE_UP:
        m_nTextX = 0;
        m_nTextY = nStart != 0 ? nStart : m_nPanelHeight;
        break;
    default:
        m_nTextX = nStart != 0 ? nStart : m_nTextWidth;
        break;
    }
    m_bPausing = false;
    m_bHeld = false;
    m_bHoverPaused = false;
    m_dwPauseMarker = m_pCurrent->GetPauseTime() <= 0 ? 1 : 0;
    m_dwPassStart = Now();
}

void CMarqueeRenderer::DrawTextPicture()
{
    if (!m_pCurrent || !m_pCurrent->GetTextImage())
        return;
    const RECT rcNew = TextPictureRect();
    // The old place is filled before drawing, or the fill could cover the new picture.
    ClearLeftBehind(rcNew);
    // ClearLeftBehind syncs just when it has something to fill, so the sync is asked for here too;
    // a later one would overwrite the picture.
    SyncTextBuffer();
    m_pCurrent->GetTextImage()->DrawToSection(m_pTextBuffer, m_nTextX, m_nTextY);
    m_rcDrawn = rcNew;
    m_bDrawn = true;
    m_bPanelStale = true;
}

// Moves the animation on to the current time. Fades are handled first, then pauses, the time limit
// and last the motion. Returns false while a pause or the pointer holds the text, or when it has
// not yet covered a whole pixel. pRect is set just by a step that draws the text after the first
// one, in text panel coordinates.
bool CMarqueeRenderer::Step(RECT* pRect)
{
    bool bFirst = false;
    if (m_dwLastStep == 0)
    {
        bFirst = true;
        m_nCurrentIndex = 0;
        m_dOpacity = 1.0;
        m_nRunState = RunRunning;
        ShowIndex(0);
        m_dwLastStep = Now();
    }
    if (!m_pCurrent || !m_pCurrent->HasImages())
    {
        // The back buffer is cleared below, so both panels have to be copied in again once there
        // is an item to show.
        ForgetBackBuffer();
        m_pBackBuffer->SetBackgroundColor(GetSysColor(COLOR_WINDOW));
        m_pBackBuffer->Clear();
        return true;
    }
    const DWORD dwNow = Now();

    switch (m_nFadeState)
    {
    case FadeIn:
        // Opacity 1.0 in this state means the fade has not begun. With a step of 0.25 the frames
        // show 0.25, 0.5, 0.75 and 1.0, and the fourth ends it.
        if (m_dOpacity == 1.0)
        {
            DrawTextPicture();
            m_dOpacity = m_dFadeInStep;
        }
        else
        {
            m_dOpacity += m_dFadeInStep;
        }
        if (m_dOpacity >= 1.0)
        {
            m_dOpacity = 1.0;
            // The time limit counts from the end of the fade-in, not from its start.
            m_dwPassStart = m_dwLastStep = dwNow;
            m_nFadeState = FadeNone;
        }
        DrawFrame();
        return true;
    case FadeOut:
        if (m_dOpacity == 1.0)
            DrawTextPicture();
        m_dOpacity -= m_dFadeOutStep;
        if (m_dOpacity <= 0.0)
        {
            m_dOpacity = 0.0;
            // Marks the start of the wait, which lasts for the item's pause time.
            m_dwLastStep = dwNow;
            m_nFadeState = FadeWait;
        }
        DrawFrame();
        return true;
    case FadeWait:
    {
        const int nPauseTime = m_pCurrent->GetPauseTime();
        if (nPauseTime > 0 && dwNow - m_dwLastStep < (DWORD)nPauseTime)
            return true;
        // Another pass of the same item keeps its count: showing it again would reset it from
        // the loop value, and an item of two or more passes would never give way.
        const int nLeft = --m_nPassesLeft;
        if (nLeft <= 0)
            m_nCurrentIndex = m_nCurrentIndex + 1 > m_pItems->GetLastIndex() ? 0 : m_nCurrentIndex + 1;
        ShowIndex(m_nCurrentIndex);
        if (nLeft > 0)
            m_nPassesLeft = nLeft;
        m_bPausing = false;
        m_dwPauseMarker = 0;
        return true;
    }
    default:
        break;
    }

    if (m_bPausing)
    {
        // A drag also sets m_bPausing, and m_bHeld keeps that from running out while the drag
        // lasts.
        if (!m_bHeld && dwNow - m_dwPauseMarker >= (DWORD)m_pCurrent->GetPauseTime())
        {
            m_bPausing = false;
            m_dwPauseMarker = 1;
            // The time spent pausing must not turn into distance on the next step.
            m_dwLastStep = dwNow;
        }
        return false;
    }
    if (m_bHoverPaused)
        return false;

    const DWORD dwElapsed = dwNow - m_dwLastStep;
    int nDistance = 0;
    // Cut to whole pixels: at speed 0.04, 20 ms give 0.8 and no move, and 40 ms give 1.6 and one
    // pixel.
    if (m_nMode == MQMODE_LEFT)
        nDistance = (int)(m_pCurrent->GetSpeedAt(m_nTextX) * dwElapsed);
    else if (m_nMode == MQMODE_UP)
        nDistance = (int)(m_pCurrent->GetSpeedAt(m_nTextY) * dwElapsed);

    const int nShowTime = m_pCurrent->GetShowTime();
    // Checked before the distance, so an item that barely moves still ends on time.
    if (nShowTime > 0 && dwNow - m_dwPassStart >= (DWORD)nShowTime)
    {
        if (m_nMode == MQMODE_STILL && m_dFadeOutStep > 0)
        {
            m_nFadeState = FadeOut;
            return true;
        }
        if (--m_nPassesLeft <= 0)
        {
            NextItem();
        }
        else
        {
            RestartPass();
            m_dFadeInStep = m_pCurrent->GetFadeInStep();
            m_nFadeState = m_dFadeInStep > 0 ? FadeIn : FadeNone;
        }
        return true;
    }
    // m_dwLastStep stays as it is, so the elapsed time grows until it makes a whole pixel. A still
    // item goes on and is drawn again.
    if (m_nMode != MQMODE_STILL && nDistance < 1)
        return false;

    const int nNewX = m_nTextX + nDistance * m_nMotionX;
    const int nNewY = m_nTextY + nDistance * m_nMotionY;
    const int nPicWidth = m_pCurrent->GetTextWidth();
    const int nPicHeight = m_pCurrent->GetTextHeight();
    RECT rcFill = m_rcText;
    // The first step, and a caller that gives no rectangle, fill the whole text panel instead of
    // the picture's new place.
    const bool bPart = !bFirst && pRect;
    if (bPart)
    {
        SetRect(pRect, nNewX, nNewY, nNewX + nPicWidth, nNewY + nPicHeight);
        rcFill = *pRect;
    }
    // The usual step moves the text within a panel the back buffer already shows: it is drawn
    // there at once, and the frame is not composed again from the panels.
    const bool bInBackBuffer = bPart && CanPlaceInBackBuffer();
    if (!bInBackBuffer)
        FillText(rcFill);
    m_nTextX = nNewX;
    m_nTextY = nNewY;
    m_dwLastStep = dwNow;

    if (m_nMode == MQMODE_STILL)
    {
        PlaceText(bInBackBuffer, rcFill);
    }
    else if (m_nMode == MQMODE_LEFT)
    {
        const int nPausePos = m_pCurrent->GetPausePos();
        // Text that jumps past the pause position is set back onto it: from X 2 with a distance of
        // 3 it reaches -1, and a pause position of 0 makes it 0.
        if (m_dwPauseMarker == 0 && m_pCurrent->GetPauseTime() > 0 && m_nTextX < nPausePos)
        {
            m_nTextX = nPausePos;
            m_bPausing = true;
            m_dwPauseMarker = m_dwLastStep;
        }
        PlaceText(bInBackBuffer, rcFill);
        // A picture 200 wide is out of sight at X -200. EndPass may delete the current item, so it
        // comes after the drawing that uses it.
        if (nNewX <= -nPicWidth)
            EndPass();
    }
    else
    {
        // -1 stands for the centre of the panel, worked out from this picture's height.
        const int nPausePos = m_pCurrent->GetPausePos() == -1 ? Centred(nPicHeight) : m_pCurrent->GetPausePos();
        if (m_dwPauseMarker == 0 && m_pCurrent->GetPauseTime() > 0 && m_nTextY < nPausePos)
        {
            m_nTextY = nPausePos;
            m_bPausing = true;
            m_dwPauseMarker = m_dwLastStep;
        }
        PlaceText(bInBackBuffer, rcFill);
        if (nNewY <= -nPicHeight)
            EndPass();
    }
    // Read again, so that time spent drawing or waiting for the next item's pictures is not
    // counted as motion.
    m_dwLastStep = Now();
    DrawFrame();
    return true;
}

// Redraws the whole text panel, but just while running: a drag or a hover pause makes it return
// false.
bool CMarqueeRenderer::Refresh()
{
    return m_nRunState == RunRunning ? Step(nullptr) : false;
}

// Composes the back buffer in a fixed order: old blends off, changed panels in, areas to be
// blended saved, then the opacity and the bands at the edges. The result is what Paint and DrawTo
// copy out.
bool CMarqueeRenderer::DrawFrame()
{
    GdiFlush();
    // The last frame's blends come off first; then only the panels that changed are copied in.
    RestoreOverlay();
    if (m_bTitleStale)
    {
        // A title buffer wider than the title panel reaches into the text panel, which then comes
        // again from the text buffer.
        if (m_pTitleBuffer->GetWidth() > m_nTitleWidth)
        {
            SyncTextBuffer();
            m_bPanelStale = true;
        }
        m_pTitleBuffer->DrawToSection(m_pBackBuffer, 0, 0);
        m_bTitleStale = false;
    }
    if (m_bPanelStale)
    {
        m_pTextBuffer->DrawToSection(m_pBackBuffer, m_nTitleWidth, 0);
        m_bPanelStale = false;
    }
    if (!m_pCurrent)
        return true;
    const int nPicWidth = m_pCurrent->GetTextWidth();
    const int nPicHeight = m_pCurrent->GetTextHeight();
    // Bottom of the visible text, limited to the buffer; nRight below also has the title width
    // added, which makes it a back buffer column.
    const int nBottom = m_nTextY + nPicHeight < m_pTextBuffer->GetHeight() ? m_nTextY + nPicHeight
                                                                           : m_pTextBuffer->GetHeight();
    const int nRight = (m_nTextX + nPicWidth < m_pTextBuffer->GetWidth() ? m_nTextX + nPicWidth
                                                                         : m_pTextBuffer->GetWidth()) +
                       m_nTitleWidth;
    const int nTextBufferWidth = m_pTextBuffer->GetWidth();
    const bool bOpacity = m_dOpacity < 1.0;
    // Until the text reaches into the band there is nothing to fade, and the band is skipped.
    const bool bEntryLeft = m_nFadeInWidth > 0 && m_nMode == MQMODE_LEFT && nRight > m_nWidth - m_nFadeInWidth;
    const bool bEntryUp = m_nFadeInWidth > 0 && m_nMode == MQMODE_UP;
    // Off while a pause is ahead or running, so text that halts near the exit edge stays readable.
    const bool bExit = m_dwPauseMarker == 1 && m_nFadeOutWidth > 0;
    const bool bExitLeft = bExit && m_nMode == MQMODE_LEFT && nRight > 0;
    const bool bExitUp = bExit && m_nMode == MQMODE_UP;

    // Everything this frame blends is kept as it was before any of it is blended.
    RECT rc;
    if (bOpacity && m_nTitleWidth + m_nTextX >= 0 && m_nTextY >= 0)
    {
        SetRect(&rc, m_nTitleWidth + m_nTextX, m_nTextY, m_nTitleWidth + m_nTextX + nPicWidth, m_nTextY + nPicHeight);
        SaveArea(rc);
    }
    if (bEntryLeft)
    {
        // In a window 400 wide with a band of 30, this is columns 370 to 399.
        SetRect(&rc, m_nWidth - m_nFadeInWidth, m_nTextY, m_nWidth, nBottom);
        SaveArea(rc);
    }
    else if (bEntryUp)
    {
        SetRect(&rc, m_nTitleWidth, m_nHeight - m_nFadeInWidth, m_nTitleWidth + nTextBufferWidth, m_nHeight);
        SaveArea(rc);
    }
    if (bExitLeft)
    {
        SetRect(&rc, m_nTitleWidth, m_nTextY, m_nTitleWidth + m_nFadeOutWidth, nBottom);
        SaveArea(rc);
    }
    else if (bExitUp)
    {
        SetRect(&rc, m_nTitleWidth, 0, m_nTitleWidth + nTextBufferWidth, m_nFadeOutWidth);
        SaveArea(rc);
    }

    // The picture is blended toward its background by the missing opacity: at 0.25 the background
    // weighs 0.75.
    if (bOpacity)
        m_pBackBuffer->BlendRect(m_nTitleWidth + m_nTextX, m_nTextY, nPicWidth, nPicHeight, m_dwTextBk,
                                 1.0 - m_dOpacity);
    // Each band line's colours come from a table made once for the item's band; the band nearest
    // the edge is faded most, and a weight above 1 leaves its line alone.
    // Lines past the edge of the picture blend nothing: the tables stop there, however wide the
    // item's bands are.
    if (bEntryLeft || bEntryUp)
    {
        const int nReach = bEntryLeft ? m_nWidth : m_nHeight;
        m_entryBand.Prepare(m_nFadeInWidth < nReach ? m_nFadeInWidth : nReach, m_dFadeInStep, m_dwTextBk);
        if (bEntryLeft)
            m_entryBand.Apply(*m_pBackBuffer, true, m_nWidth - 1, -1, m_nTextY, nBottom);
        else
            m_entryBand.Apply(*m_pBackBuffer, false, m_nHeight - 1, -1, m_nTitleWidth,
                              m_nTitleWidth + nTextBufferWidth);
    }
    if (bExitLeft || bExitUp)
    {
        int nReach = bExitLeft ? m_pBackBuffer->GetWidth() - m_nTitleWidth : m_pBackBuffer->GetHeight();
        if (nReach < 0)
            nReach = 0;
        m_exitBand.Prepare(m_nFadeOutWidth < nReach ? m_nFadeOutWidth : nReach, m_dFadeOutStep, m_dwTextBk);
        // Starts at the title's right edge and runs rightward, so the text fades most just before
        // it goes out of sight.
        if (bExitLeft)
            m_exitBand.Apply(*m_pBackBuffer, true, m_nTitleWidth, 1, m_nTextY, nBottom);
        else
            m_exitBand.Apply(*m_pBackBuffer, false, 0, 1, m_nTitleWidth, m_nTitleWidth + nTextBufferWidth);
    }
    return true;
}

bool CMarqueeRenderer::DrawTo(HDC hDC, int x, int y)
{
    return m_pBackBuffer->Draw(hDC, x, y);
}

// The rectangle serves as source and target alike, so the back buffer's origin falls on the origin
// of the device context.
bool CMarqueeRenderer::Paint(HDC hDC, const RECT& rc)
{
    return BitBlt(hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, m_pBackBuffer->GetDC(), rc.left,
                  rc.top, SRCCOPY) != FALSE;
}

MarqueeHitInfo CMarqueeRenderer::HitTest(int x, int y) const
{
    MarqueeHitInfo hit = { -1, -1, -1, MQHT_NOWHERE };
    if (x < 0 || x >= m_nWidth || y < 0 || y >= m_nHeight || !m_pCurrent)
        return hit;
    hit.nItemId = m_pCurrent->GetId();
    if (x >= m_nTitleWidth)
    {
        // Made relative to the picture: with a title 50 wide and the text at X -30, x 70 is column
        // 50 of the picture. Over the background the values may be negative or past its size.
        hit.x = x - m_nTitleWidth - m_nTextX;
        hit.y = y - m_nTextY;
        // The right and bottom edges count as the picture's own.
        const bool bOnText = hit.x >= 0 && hit.x <= m_pCurrent->GetTextWidth() && hit.y >= 0 &&
                             hit.y <= m_pCurrent->GetTextHeight();
        hit.nHitCode = bOnText ? MQHT_TEXT : MQHT_BACKGROUND;
        return hit;
    }
    hit.x = x;
    hit.y = y;
    const CVkDIBSection* pTitle = m_pCurrent->GetTitleImage();
    const bool bOnTitle = pTitle && x <= pTitle->GetWidth() && y <= pTitle->GetHeight();
    hit.nHitCode = bOnTitle ? MQHT_TITLE : MQHT_BACKGROUND;
    return hit;
}

bool CMarqueeRenderer::IsInTextPanel(int x, int y) const
{
    return x >= m_nTitleWidth && x < m_nWidth && y >= 0 && y < m_nHeight;
}

// Takes hold of moving text in the text panel. Stopped marquees, still items and points on the
// title are refused.
bool CMarqueeRenderer::BeginDrag(int x, int y)
{
    if (m_nRunState != RunRunning && m_nRunState != RunHoverPaused)
        return false;
    if (x < 0 || x < m_pTitleBuffer->GetWidth() || y < 0 || y >= m_nHeight)
        return false;
    if (m_pCurrent && m_pCurrent->GetMode() == MQMODE_STILL)
        return false;
    m_nRunState = RunDragging;
    // Cleared so that a hover pause being switched off during the drag returns at once and does
    // not set the state back to running.
    m_bHoverPaused = false;
    m_bHeld = true;
    m_bPausing = true;
    // The distance from pointer to text is kept, so the text does not jump under the pointer.
    m_nGrabX = x - m_nTextX;
    m_nGrabY = y - m_nTextY;
    m_nDragX = m_nTextX;
    m_nDragY = m_nTextY;
    return true;
}

// The text follows along its own axis and stops at the far edge of the text buffer. The dragged
// place is kept apart from m_nTextX and m_nTextY until EndDrag takes it over.
bool CMarqueeRenderer::DragTo(int x, int y)
{
    if (m_nRunState != RunDragging || !m_pCurrent)
        return false;
    int nNewX = m_nDragX;
    int nNewY = m_nDragY;
    if (m_nMode == MQMODE_UP)
    {
        nNewX = m_nTextX;
        nNewY = y - m_nGrabY;
        if (nNewY > m_pTextBuffer->GetHeight())
            nNewY = m_pTextBuffer->GetHeight();
    }
    else if (m_nMode == MQMODE_LEFT)
    {
        nNewX = x - m_nGrabX;
        if (nNewX > m_pTextBuffer->GetWidth())
            nNewX = m_pTextBuffer->GetWidth();
        nNewY = m_nTextY;
    }
    if (nNewX == m_nDragX && nNewY == m_nDragY)
        return false;
    // The strip the move uncovers: a picture 200 wide dragged from 100 to 90 uncovers 290 to 300,
    // and dragged from 90 to 100 uncovers 90 to 100.
    RECT rcStrip;
    SetRect(&rcStrip, m_nDragX, m_nDragY, m_nDragX + m_pCurrent->GetTextWidth(),
            m_nDragY + m_pCurrent->GetTextHeight());
    if (nNewX < m_nDragX)
        rcStrip.left = rcStrip.right - (m_nDragX - nNewX);
    else if (nNewX > m_nDragX)
        rcStrip.right = nNewX;
    if (nNewY < m_nDragY)
        rcStrip.top = rcStrip.bottom - (m_nDragY - nNewY);
    else if (nNewY > m_nDragY)
        rcStrip.bottom = nNewY;
    // This also syncs the text buffer, which the drawing below depends on.
    FillText(rcStrip);
    m_nDragX = nNewX;
    m_nDragY = nNewY;
    RECT rcNew;
    SetRect(&rcNew, m_nDragX, m_nDragY, m_nDragX + m_pCurrent->GetTextWidth(), m_nDragY + m_pCurrent->GetTextHeight());
    ClearLeftBehind(rcNew);
    m_pCurrent->GetTextImage()->DrawToSection(m_pTextBuffer, m_nDragX, m_nDragY);
    m_rcDrawn = rcNew;
    m_bDrawn = true;
    m_bPanelStale = true;
    DrawFrame();
    return true;
}

bool CMarqueeRenderer::EndDrag()
{
    m_nRunState = RunRunning;
    if (m_nDragX != 0 || m_nDragY != 0)
    {
        m_nTextX = m_nDragX;
        m_nTextY = m_nDragY;
    }
    // The time of the drag would otherwise count as one long step.
    m_dwLastStep = Now();
    m_bHeld = false;
    m_bPausing = false;
    return true;
}

// Switching on works from the running state alone, so it cannot interrupt a drag. Switching off
// restarts the step clock, which leaves the hover time out of the motion.
bool CMarqueeRenderer::SetHoverPause(bool bOn)
{
    if (m_bHoverPaused == bOn)
        return true;
    if (bOn && m_nRunState != RunRunning)
        return false;
    m_bHoverPaused = bOn;
    if (bOn)
    {
        m_nRunState = RunHoverPaused;
    }
    else
    {
        m_nRunState = RunRunning;
        m_dwLastStep = Now();
    }
    return true;
}

bool CMarqueeRenderer::SetItemTitleImage(int nId, HBITMAP hBitmap)
{
    // -1 means the copy on show. Any other id changes the item in the list, and a copy already on
    // show keeps its old picture until the item is shown again.
    if (nId == -1 && m_pCurrent)
    {
        m_pCurrent->SetTitleImage(hBitmap);
        m_pCurrent->GetTitleImage()->DrawToSection(m_pTitleBuffer, 0, TitleY());
        m_bTitleStale = true;
        return true;
    }
    CMarqueeItem* pItem = m_pItems->FindById(nId);
    return pItem ? pItem->SetTitleImage(hBitmap) : false;
}

bool CMarqueeRenderer::SetItemTextImage(int nId, HBITMAP hBitmap)
{
    if (nId == -1 && m_pCurrent)
    {
        m_pCurrent->SetTextImage(hBitmap);
        // A step without a rectangle redraws the whole panel when it draws, and also moves the
        // text by the time passed.
        Step(nullptr);
        return true;
    }
    CMarqueeItem* pItem = m_pItems->FindById(nId);
    return pItem ? pItem->SetTextImage(hBitmap) : false;
}

// The step multiplies each distance; its sign is turned because both motions run toward smaller
// coordinates. An unknown mode changes nothing.
bool CMarqueeRenderer::SetDirection(int nMode, int nStep)
{
    switch (nMode)
    {
    case MQMODE_STILL:
        m_nMotionX = 0;
        m_nMotionY = 0;
        break;
    case MQMODE_UP:
        m_nMotionX = 0;
        m_nMotionY = -nStep;
        break;
    case MQMODE_LEFT:
        m_nMotionX = -nStep;
        m_nMotionY = 0;
        break;
    default:
        return false;
    }
    m_nMode = nMode;
    return true;
}

// The buffers and the current item stay, so the last frame can still be painted.
void CMarqueeRenderer::Stop()
{
    m_nCurrentIndex = -1;
    m_nRunState = RunStopped;
}

} // namespace marqueewnd
} // namespace trellin
} // namespace tolmarch
