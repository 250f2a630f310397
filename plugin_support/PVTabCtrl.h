/*
 * Tabs live in m_items as heap records whose rectangles MeasureItem computes from the tab's own
 * origin. LayoutRows turns their widths into offsets afresh whenever painting, hit testing or
 * invalidating needs a position, so no client coordinates are stored. PVTCM_ messages change the
 * records; the handlers that affect the layout then call UpdateRows, which resizes the window when
 * the row count changes, and repaint. Mouse handlers select, drag and click through the same hit
 * test and report to the parent by WM_NOTIFY. Painting goes through a memory bitmap that OnSize
 * rebuilds, and asks the parent for the backdrop and for each ordinary tab's picture.
 */
#pragma once
// A custom-drawn tab strip whose tabs wrap into as many rows as the width needs, with a close glyph
// on the tab under the pointer, reordering by dragging, an animated icon, per-tab buttons, a fixed
// tab width and background pictures chosen by the parent. Items are TCITEMW records.
//
// The feed reader and the tab browser build the same control; they differ only in the window
// class, the two bitmap strips and whether a right click on no tab is reported. Each module picks
// its build with a traits class, so that this file holds no state of either.
#include <atlbase.h>
#include <atlwin.h>

#include <commctrl.h>

#include <vector>

#include "ImageStripPieces.h"

// ---- messages (wParam, lParam as noted at each handler)
#define PVTCM_GETITEMCOUNT        0x1401
#define PVTCM_INSERTITEM          0x1402
#define PVTCM_DELETEITEM          0x1403
#define PVTCM_DELETEALLITEMS      0x1404
#define PVTCM_HITTEST             0x1405
#define PVTCM_SETIMAGELIST        0x1406
#define PVTCM_GETIMAGELIST        0x1407
#define PVTCM_SETCURSEL           0x1408
#define PVTCM_GETCURSEL           0x1409
#define PVTCM_SETITEM             0x140A
#define PVTCM_GETITEM             0x140B
#define PVTCM_GETITEMRECT         0x140C
#define PVTCM_MOVEITEM            0x140D
#define PVTCM_GETROWCOUNT         0x140E
#define PVTCM_SETFIXEDWIDTH       0x140F
#define PVTCM_GETFIXEDWIDTH       0x1410
#define PVTCM_REDRAWITEM          0x1411
#define PVTCM_GETBUTTONIMAGELIST  0x1412
#define PVTCM_SETBUTTONIMAGELIST  0x1413
#define PVTCM_ADDBUTTONS          0x1414
#define PVTCM_DELETEBUTTON        0x1415
#define PVTCM_SETBUTTON           0x1416

// ---- notifications (WM_NOTIFY codes besides TCN_SELCHANGE)
#define PVTCN_ITEMMOVED           0x100
// Carries a bare NMHDR and is sent by UpdateRows after the window has taken its new height, so the
// parent can read the new size and move its other windows at once.
#define PVTCN_ROWSCHANGED         0x101
#define PVTCN_CLOSEITEM           0x102
#define PVTCN_GETITEMCOLOR        0x103
#define PVTCN_BUTTONCLICK         0x105
#define PVTCN_RCLICKEMPTY         0x108

// ---- hit-test flags besides the TCHT_ ones
#define PVTCHT_ONCLOSE            0x80
#define PVTCHT_ONBUTTON           0x100

// ---- item state bits the control reads
#define PVTIS_SHOWBUTTONS         0x8
#define PVTIS_ANIMATED            0x10

// In this and the other notification records hdr has to stay the first member: Notify passes the
// address of hdr as lParam, and the parent casts that address back to the whole record by its
// code.
struct NMPVTCITEMMOVED
{
    NMHDR hdr;
    int iFrom;
    int iTo;
};

// A request, not a report: the control leaves the tab in place, and it goes when the parent sends
// PVTCM_DELETEITEM for iItem.
struct NMPVTCCLOSEITEM
{
    NMHDR hdr;
    int iItem;
};

struct NMPVTCGETITEMCOLOR
{
    NMHDR hdr;
    int iItem;
    LPARAM lParam;
    // Image nResult + 2 of the background strip is used if the strip has it, so 1 means the fourth
    // picture; -1, 0 or a number past the strip leaves the normal picture.
    int nResult;  // -1 on entry; 1 to 5 picks a custom background
};

// Both rectangles are in the control's client coordinates, so a parent that opens a menu under the
// button has to convert them to the screen first.
struct NMPVTCBUTTONCLICK
{
    NMHDR hdr;
    int iItem;
    LPARAM lParam;
    int idButton;
    RECT rcItem;
    RECT rcButton;
};

// One per-tab button as the owner passes it; the last two fields are the owner's.
struct PVTCBUTTON
{
    int idButton;
    int iImage;
    int nFlags;
    int nReserved;
};

// One tab as the control keeps it. The record owns pszText, hRgn and pPoints, and FreeItem
// releases them; there is no destructor, so a plain delete would leak them and a copied record
// would share them.
struct PVTABITEM
{
    UINT mask = 0;
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    LPWSTR pszText = NULL;
    // Counts the closing zero: "abc" is stored as 4, and a tab without text has 0.
    int cchTextMax = 0;
    // A negative number means no image: MeasureItem then reserves no icon width and DrawItem skips
    // the icon.
    int iImage = -2;
    LPARAM lParam = 0;
    // These five rectangles start at x = 0 for each tab and do not move when the tab does; add the
    // tab's offset from LayoutRows to get client coordinates.
    RECT rcItem = {};
    RECT rcLabel = {};
    RECT rcIcon = {};
    RECT rcButtons = {};
    RECT rcClose = {};
    HRGN hRgn = NULL;
    POINT* pPoints = NULL;
    int nPoints = 0;
    // The parent's last answer to PVTCN_GETITEMCOLOR, kept as given. RedrawItem reads it to find
    // tabs whose picture the parent chose.
    int nCustomBk = 0;
};

// The feed reader's build.
struct CPVTabCtrlFeedReaderTraits
{
    static LPCWSTR GetWndClassName() { return L"PivletFDTabCtrl"; }
    // The two bitmap numbers are resource ids that OnCreate loads from the creating module. If one
    // does not load, its list stays NULL and the drawing that needs it is left out.
    enum { BackgroundBitmap = 281, AnimationBitmap = 282, SendRClickEmpty = 1 };
};

// The tab browser's build.
struct CPVTabCtrlTabBrowserTraits
{
    static LPCWSTR GetWndClassName() { return L"PivletTabCtrl"; }
    enum { BackgroundBitmap = 208, AnimationBitmap = 214, SendRClickEmpty = 0 };
};

// The base class depends on TTraits, so inherited ATL methods are called through this->; an
// unqualified name would not be looked up in the base.
template <class TTraits>
class CPVTabCtrlT : public ATL::CWindowImpl<CPVTabCtrlT<TTraits>, ATL::CWindow, ATL::CControlWinTraits>
{
public:
    typedef CPVTabCtrlT<TTraits> thisClass;

    // The static record is separate for each traits class, so two builds do not share a
    // registration. The class style is 0, without CS_DBLCLKS, so the second press of a double
    // click arrives as another WM_LBUTTONDOWN. There is no background brush; OnPaint fills
    // everything.
    static ATL::CWndClassInfo& GetWndClassInfo()
    {
        static ATL::CWndClassInfo wc = {
            {sizeof(WNDCLASSEXW), 0, ATL::_AtlStartWindowProc, 0, 0, NULL, NULL, NULL, NULL, NULL,
             TTraits::GetWndClassName(), NULL},
            NULL, NULL, IDC_ARROW, TRUE, 0, L""};
        return wc;
    }

    // The first five widths below are the columns of one background picture and must add up to its
    // width: 3 + 1 + 12 + 12 + 3 = 31. The left edge thus starts at x = 0, the stretchable middle
    // at 3, the plain close glyph at 4, the hot one at 16 and the right edge at 28.
    enum
    {
        kTimerAnimation = 1,
        kAnimationPeriod = 250,
        kLeftEdge = 3,
        kMiddle = 1,
        kClose = 12,
        kCloseHot = 12,
        kRightEdge = 3,
        kBackgroundImageWidth = 31,
        kAnimationImageWidth = 16,
    };

    CPVTabCtrlT() {}
    // Covers an object whose window never received WM_DESTROY; after OnDestroy the list is already
    // empty and nothing is freed twice.
    ~CPVTabCtrlT() { FreeAll(); }

    BEGIN_MSG_MAP(thisClass)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
        MESSAGE_HANDLER(WM_RBUTTONUP, OnRButtonUp)
        MESSAGE_HANDLER(PVTCM_GETITEMCOUNT, OnGetItemCount)
        MESSAGE_HANDLER(PVTCM_INSERTITEM, OnInsertItem)
        MESSAGE_HANDLER(PVTCM_DELETEITEM, OnDeleteItem)
        MESSAGE_HANDLER(PVTCM_DELETEALLITEMS, OnDeleteAllItems)
        MESSAGE_HANDLER(PVTCM_HITTEST, OnHitTest)
        MESSAGE_HANDLER(PVTCM_SETIMAGELIST, OnSetImageList)
        MESSAGE_HANDLER(PVTCM_GETIMAGELIST, OnGetImageList)
        MESSAGE_HANDLER(PVTCM_SETCURSEL, OnSetCurSel)
        MESSAGE_HANDLER(PVTCM_GETCURSEL, OnGetCurSel)
        MESSAGE_HANDLER(PVTCM_SETITEM, OnSetItem)
        MESSAGE_HANDLER(PVTCM_GETITEM, OnGetItem)
        MESSAGE_HANDLER(PVTCM_GETITEMRECT, OnGetItemRect)
        MESSAGE_HANDLER(PVTCM_MOVEITEM, OnMoveItem)
        MESSAGE_HANDLER(PVTCM_GETROWCOUNT, OnGetRowCount)
        MESSAGE_HANDLER(PVTCM_SETFIXEDWIDTH, OnSetFixedWidth)
        MESSAGE_HANDLER(PVTCM_GETFIXEDWIDTH, OnGetFixedWidth)
        MESSAGE_HANDLER(PVTCM_REDRAWITEM, OnRedrawItem)
        MESSAGE_HANDLER(PVTCM_GETBUTTONIMAGELIST, OnGetButtonImageList)
        MESSAGE_HANDLER(PVTCM_SETBUTTONIMAGELIST, OnSetButtonImageList)
        MESSAGE_HANDLER(PVTCM_ADDBUTTONS, OnAddButtons)
        MESSAGE_HANDLER(PVTCM_DELETEBUTTON, OnDeleteButton)
        MESSAGE_HANDLER(PVTCM_SETBUTTON, OnSetButton)
    END_MSG_MAP()

    // ---- thin methods over the messages
    int InsertItem(int nItem, const TCITEMW* pItem)
    {
        return (int)this->SendMessage(PVTCM_INSERTITEM, nItem, (LPARAM)pItem);
    }
    int InsertItem(int nItem, UINT mask, LPCWSTR lpszItem, int nImage, LPARAM lParam)
    {
        TCITEMW tci = {};
        tci.mask = mask;
        tci.pszText = const_cast<LPWSTR>(lpszItem);
        tci.iImage = (mask & TCIF_IMAGE) ? nImage : -2;
        tci.lParam = lParam;
        return InsertItem(nItem, &tci);
    }
    int InsertItem(int nItem, LPCWSTR lpszItem)
    {
        return InsertItem(nItem, TCIF_TEXT, lpszItem, -2, 0);
    }
    BOOL DeleteItem(int nItem) { return (BOOL)this->SendMessage(PVTCM_DELETEITEM, nItem, 0); }
    BOOL DeleteAllItems() { return (BOOL)this->SendMessage(PVTCM_DELETEALLITEMS, 0, 0); }
    // Read from the list itself, without a message, so it also works before the window is created
    // and gives 0 then.
    int GetItemCount() const { return (int)m_items.size(); }
    int HitTest(TCHITTESTINFO* pInfo) const
    {
        return (int)::SendMessage(this->m_hWnd, PVTCM_HITTEST, 0, (LPARAM)pInfo);
    }
    HIMAGELIST GetImageList() const { return (HIMAGELIST)::SendMessage(this->m_hWnd, PVTCM_GETIMAGELIST, 0, 0); }
    HIMAGELIST SetImageList(HIMAGELIST hImageList)
    {
        return (HIMAGELIST)this->SendMessage(PVTCM_SETIMAGELIST, 0, (LPARAM)hImageList);
    }
    // Passes 1 as the repaint flag, so the new tab is on screen when the call returns. The parent
    // gets no TCN_SELCHANGE for it; the mouse handlers send that themselves.
    int SetCurSel(int nItem) { return (int)this->SendMessage(PVTCM_SETCURSEL, nItem, 1); }
    int GetCurSel() const { return m_items.empty() ? -1 : m_nCurSel; }
    BOOL SetItem(int nItem, TCITEMW* pItem) { return (BOOL)this->SendMessage(PVTCM_SETITEM, nItem, (LPARAM)pItem); }
    BOOL GetItem(int nItem, TCITEMW* pItem) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, PVTCM_GETITEM, nItem, (LPARAM)pItem);
    }
    BOOL GetItemRect(int nItem, RECT* pRect) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, PVTCM_GETITEMRECT, nItem, (LPARAM)pRect);
    }
    BOOL MoveItem(int nItem, int nOffset) { return (BOOL)this->SendMessage(PVTCM_MOVEITEM, nItem, nOffset); }
    int GetFixedWidth(BOOL* pbFixed) const
    {
        if (pbFixed != NULL) *pbFixed = m_bFixedWidth;
        return m_nFixedWidth;
    }
    HIMAGELIST GetButtonImageList() const
    {
        return (HIMAGELIST)::SendMessage(this->m_hWnd, PVTCM_GETBUTTONIMAGELIST, 0, 0);
    }
    HIMAGELIST SetButtonImageList(HIMAGELIST hImageList)
    {
        return (HIMAGELIST)this->SendMessage(PVTCM_SETBUTTONIMAGELIST, 0, (LPARAM)hImageList);
    }
    BOOL AddButtons(int nCount, const PVTCBUTTON* pButtons)
    {
        return (BOOL)this->SendMessage(PVTCM_ADDBUTTONS, nCount, (LPARAM)pButtons);
    }
    BOOL DeleteButton(int nIndex) { return (BOOL)this->SendMessage(PVTCM_DELETEBUTTON, nIndex, 0); }
    void SetButton(int idButton, const PVTCBUTTON* pButton)
    {
        this->SendMessage(PVTCM_SETBUTTON, idButton, (LPARAM)pButton);
    }
    // For use after DeleteItem and MoveItem, which change the list without recounting rows or
    // repainting. A caller can so make several changes and pay for one repaint.
    void Relayout()
    {
        UpdateRows();
        RedrawAll();
    }

    // The fixed-width setting also holds before the window exists: the tab browser's frame calls
    // this handler on the object itself, and creation measures with it.
    LRESULT OnSetFixedWidth(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        if (wParam != 0)
        {
            m_bFixedWidth = TRUE;
            // A width of 0 keeps the earlier one, so the setting can be switched off and on again
            // without naming the width anew.
            if (lParam != 0) m_nFixedWidth = (int)lParam;
        }
        else
        {
            m_bFixedWidth = FALSE;
        }
        if (this->IsWindow())
        {
            // Every stored rectangle depends on the width mode, so all tabs are measured before
            // UpdateRows counts rows from the new widths.
            for (size_t i = 0; i < m_items.size(); ++i) MeasureItem(m_items[i]);
            UpdateRows();
            RedrawAll();
        }
        return 1;
    }
    // wParam, when not 0, is the address of a BOOL that receives whether the fixed width is on.
    // The width is returned even while the setting is off.
    LRESULT OnGetFixedWidth(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        if (wParam != 0) *reinterpret_cast<BOOL*>(wParam) = m_bFixedWidth;
        return m_nFixedWidth;
    }

    int GetRowHeight() const { return m_nRowHeight; }

protected:
    // ------------------------------------------------------------------ life
    LRESULT OnCreate(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        const CREATESTRUCTW* pcs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        HINSTANCE hInst = pcs->hInstance != NULL ? pcs->hInstance : ATL::_AtlBaseModule.GetModuleInstance();
        // A stock object belongs to the system, which is why OnDestroy does not delete it.
        m_hFont = (HFONT)::GetStockObject(DEFAULT_GUI_FONT);
        m_hBackground = ::ImageList_LoadImageW(hInst, MAKEINTRESOURCEW(TTraits::BackgroundBitmap),
                                               kBackgroundImageWidth, 0, RGB(255, 0, 255), IMAGE_BITMAP,
                                               LR_CREATEDIBSECTION);
        if (m_hBackground != NULL)
        {
            int cx = 0, cy = 0;
            ::ImageList_GetIconSize(m_hBackground, &cx, &cy);
            // The strip's picture height becomes the height of a row. It is set during creation
            // because MeasureItem builds tab rectangles from it; changing it later would call for
            // measuring every tab again. Without the strip both heights keep their default of 20.
            m_nBackgroundHeight = cy;
            m_nRowHeight = cy;
        }
        m_hAnimation = ::ImageList_LoadImageW(hInst, MAKEINTRESOURCEW(TTraits::AnimationBitmap),
                                              kAnimationImageWidth, 0, RGB(255, 0, 255), IMAGE_BITMAP,
                                              LR_CREATEDIBSECTION);
        this->SetTimer(kTimerAnimation, kAnimationPeriod);
        return 0;
    }

    // Leaves the object ready for a second window: the image lists loaded by OnCreate, the tabs
    // and the buffer are released and the indexes reset. m_hImageList and m_hButtonImageList were
    // handed in from outside and are not destroyed. bHandled is FALSE so that default processing
    // still sees the message.
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        this->KillTimer(kTimerAnimation);
        m_backgroundPieces.Free();
        m_animationPieces.Free();
        if (m_hBackground != NULL) ::ImageList_Destroy(m_hBackground);
        if (m_hAnimation != NULL) ::ImageList_Destroy(m_hAnimation);
        m_hBackground = m_hAnimation = NULL;
        FreeAll();
        if (m_hBuffer != NULL)
        {
            ::SelectObject(m_hMemDC, m_hOldBuffer);
            ::DeleteObject(m_hBuffer);
            m_hBuffer = NULL;
        }
        if (m_hMemDC != NULL) ::DeleteDC(m_hMemDC);
        m_hMemDC = NULL;
        m_nRows = 0;
        m_nCurSel = 0;
        m_bDragging = FALSE;
        m_nDragItem = m_nDragStart = -1;
        m_nHotItem = -1;
        bHandled = FALSE;
        return 0;
    }

    // Rebuilds the off-screen bitmap at the new client size, then wraps the tabs to the new width.
    // The memory DC is made at the first size message and kept; only the bitmap is replaced.
    LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        int cx = GET_X_LPARAM(lParam), cy = GET_Y_LPARAM(lParam);
        if (m_hMemDC == NULL)
        {
            HDC hdc = this->GetDC();
            m_hMemDC = ::CreateCompatibleDC(hdc);
            this->ReleaseDC(hdc);
        }
        if (m_hMemDC != NULL)
        {
            // A bitmap cannot be deleted while it is selected into a DC, so the DC's first bitmap
            // goes back in before the old buffer is deleted.
            if (m_hBuffer != NULL)
            {
                ::SelectObject(m_hMemDC, m_hOldBuffer);
                ::DeleteObject(m_hBuffer);
                m_hBuffer = NULL;
            }
            // A window without width or height gets no buffer; OnPaint then draws straight to the
            // window's own DC.
            if (cx > 0 && cy > 0)
            {
                HDC hdc = this->GetDC();
                m_hBuffer = ::CreateCompatibleBitmap(hdc, cx, cy);
                this->ReleaseDC(hdc);
                if (m_hBuffer != NULL) m_hOldBuffer = (HBITMAP)::SelectObject(m_hMemDC, m_hBuffer);
            }
        }
        UpdateRows();
        RedrawAll();
        return 0;
    }

    // Accepts NULL and half-built records, which OnInsertItem relies on when text or measuring
    // fails. The caller must take the pointer out of m_items itself.
    void FreeItem(PVTABITEM* pItem)
    {
        if (pItem == NULL) return;
        delete[] pItem->pszText;
        if (pItem->hRgn != NULL) ::DeleteObject(pItem->hRgn);
        delete[] pItem->pPoints;
        delete pItem;
    }
    void FreeAll()
    {
        for (size_t i = 0; i < m_items.size(); ++i) FreeItem(m_items[i]);
        m_items.clear();
    }

    // Gives a new[] copy that FreeItem or OnSetItem releases with delete[], and stores its length
    // including the closing zero. psz must not be NULL. When memory runs out it returns NULL and a
    // count of 0 instead of throwing.
    static LPWSTR CopyText(LPCWSTR psz, int* pcch)
    {
        size_t len = ::wcslen(psz);
        LPWSTR copy = new (std::nothrow) WCHAR[len + 1];
        if (copy == NULL)
        {
            *pcch = 0;
            return NULL;
        }
        ::memcpy(copy, psz, (len + 1) * sizeof(WCHAR));
        *pcch = (int)len + 1;
        return copy;
    }

    // The unsigned comparison rejects negative indexes as well: -1 becomes the largest UINT, which
    // is past the end of the list.
    bool IsValidIndex(WPARAM wParam) const { return (UINT)wParam < (UINT)m_items.size(); }

    // ------------------------------------------------------------------ measuring
    BOOL MeasureItem(PVTABITEM* pItem)
    {
        // Measuring is repeated whenever text, image, state or width mode changes, so the region
        // and points of the previous measurement are released first.
        if (pItem->hRgn != NULL) ::DeleteObject(pItem->hRgn);
        pItem->hRgn = NULL;
        delete[] pItem->pPoints;
        pItem->pPoints = NULL;
        pItem->nPoints = 0;

        int cxIcon = 0, cyIcon = 0;
        if (pItem->iImage >= 0 && m_hImageList != NULL) ::ImageList_GetIconSize(m_hImageList, &cxIcon, &cyIcon);

        SIZE sizeText = {0, 0};
        if (pItem->pszText != NULL)
        {
            HDC hdc = ::GetDC(this->m_hWnd);
            // A FALSE here comes before the rectangles are set. OnInsertItem refuses such a tab; a
            // tab already in the strip keeps its earlier rectangles.
            if (hdc == NULL) return FALSE;
            HFONT hOld = (HFONT)::SelectObject(hdc, m_hFont);
            ::GetTextExtentPoint32W(hdc, pItem->pszText, (int)::wcslen(pItem->pszText), &sizeText);
            ::SelectObject(hdc, hOld);
            ::ReleaseDC(this->m_hWnd, hdc);
        }

        int cxButtons = 0;
        // Room for buttons is reserved under the same three conditions under which DrawItem draws
        // them. Keep the two tests alike, or buttons would be drawn over the label.
        if ((pItem->dwState & PVTIS_SHOWBUTTONS) && !m_buttons.empty() && m_hButtonImageList != NULL)
        {
            int cx = 0, cy = 0;
            ::ImageList_GetIconSize(m_hButtonImageList, &cx, &cy);
            cxButtons = cx * (int)m_buttons.size();
        }

        int cxContent = cxIcon + cxButtons + (pItem->pszText != NULL ? sizeText.cx + 1 : 0);
        // Without buttons, a 16-pixel icon and a 50-pixel text give a content of 16 + 50 + 1 = 67
        // and a tab of 3 + 67 + 2 + 12 + 3 = 87. The icon then takes 3 to 19, the label 20 to 70
        // and the close glyph 72 to 84.
        int cxTab = m_bFixedWidth ? m_nFixedWidth : kLeftEdge + cxContent + 2 + kClose + kRightEdge;

        RECT& rc = pItem->rcItem;
        ::SetRect(&rc, 0, m_nRowHeight - m_nBackgroundHeight, cxTab, m_nRowHeight);
        int cyTab = rc.bottom - rc.top;

        ::SetRect(&pItem->rcIcon, rc.left + kLeftEdge, rc.top + (cyTab - cyIcon) / 2, rc.left + kLeftEdge + cxIcon,
                  rc.top + (cyTab - cyIcon) / 2 + cyIcon);
        ::SetRect(&pItem->rcButtons, pItem->rcIcon.right, rc.top, pItem->rcIcon.right + cxButtons, rc.bottom);

        RECT& rl = pItem->rcLabel;
        rl.left = pItem->rcButtons.right + 1;
        rl.top = rc.top + (cyTab - sizeText.cy) / 2;
        rl.bottom = rl.top + sizeText.cy;
        rl.right = m_bFixedWidth ? rc.right - kRightEdge : rl.left + sizeText.cx;
        // Keeps the label two pixels clear of the close glyph, which starts 15 from the right. In
        // the 87-pixel example the label ends exactly at the limit of 70; in a fixed tab of 120 it
        // is cut from 117 to 103, and DrawTextW puts an ellipsis on longer text.
        if (rl.right > rc.right - 17) rl.right = rc.right - 17;

        ::SetRect(&pItem->rcClose, rc.right - 15, rc.top, rc.right - 3, rc.bottom);

        pItem->pPoints = new (std::nothrow) POINT[4];
        if (pItem->pPoints == NULL) return FALSE;
        pItem->nPoints = 4;
        pItem->pPoints[0].x = rc.left;  pItem->pPoints[0].y = rc.bottom;
        pItem->pPoints[1].x = rc.left;  pItem->pPoints[1].y = rc.top;
        pItem->pPoints[2].x = rc.right; pItem->pPoints[2].y = rc.top;
        pItem->pPoints[3].x = rc.right; pItem->pPoints[3].y = rc.bottom;
        pItem->hRgn = ::CreatePolygonRgn(pItem->pPoints, 4, WINDING);
        return TRUE;
    }

    // ------------------------------------------------------------------ layout
    int ClientWidth() const
    {
        RECT rc = {};
        ::GetClientRect(this->m_hWnd, &rc);
        return rc.right - rc.left;
    }

    // Places of every tab (the offset of its measured rectangle) and the number of rows.
    int LayoutRows(std::vector<POINT>* pPlaces) const
    {
        // Fills rows from left to right. With a client width of 200, rows of 20 and three tabs of
        // 80, the places are (0,0), (80,0) and (0,20), which makes two rows. The result is at
        // least 1, even for an empty strip.
        int cxClient = ClientWidth();
        int x = 0, y = 0, rows = 1;
        if (pPlaces != NULL) pPlaces->resize(m_items.size());
        for (size_t i = 0; i < m_items.size(); ++i)
        {
            int cx = m_items[i]->rcItem.right - m_items[i]->rcItem.left;
            // The test for x != 0 lets a tab wider than the whole client stand at the start of a
            // row; without it, a wide first tab would leave an empty row above itself.
            if (x != 0 && x + cx > cxClient)
            {
                y += m_nRowHeight;
                x = 0;
                ++rows;
            }
            if (pPlaces != NULL)
            {
                (*pPlaces)[i].x = x;
                (*pPlaces)[i].y = y;
            }
            x += cx;
        }
        return rows;
    }

    bool GetPlacedRect(int nItem, RECT* pRect) const
    {
        // A bad index returns false and leaves the caller's rectangle untouched. RedrawItem relies
        // on it to ignore -1, the value for no hot tab.
        if (nItem < 0 || nItem >= (int)m_items.size()) return false;
        std::vector<POINT> places;
        LayoutRows(&places);
        *pRect = m_items[nItem]->rcItem;
        ::OffsetRect(pRect, places[nItem].x, places[nItem].y);
        return true;
    }

    void UpdateRows()
    {
        if (!this->IsWindow()) return;
        int rows = LayoutRows(NULL);
        if (rows == m_nRows) return;
        // Stored before SetWindowPos, because that call sends WM_SIZE, and OnSize calls UpdateRows
        // again before it returns. The nested call must find the new count here, or it would
        // resize and notify once more.
        m_nRows = rows;
        ::SetWindowPos(this->m_hWnd, NULL, 0, 0, ClientWidthForResize(), rows * m_nRowHeight,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        NMHDR nmh = {};
        Notify(&nmh, PVTCN_ROWSCHANGED);
    }
    // SetWindowPos takes the outer width, so the window rectangle is used here, while wrapping
    // goes by the client width.
    int ClientWidthForResize() const
    {
        RECT rc = {};
        ::GetWindowRect(this->m_hWnd, &rc);
        return rc.right - rc.left;
    }

    // Sent, not posted: the caller's record lives on its stack, and BackgroundImage reads the
    // parent's answer from it on return. The parent may therefore call back into the control
    // before Notify returns, so callers should not count on indexes or pointers afterwards.
    // Without a parent the result is 0.
    LRESULT Notify(NMHDR* pHdr, UINT code)
    {
        pHdr->hwndFrom = this->m_hWnd;
        pHdr->idFrom = (UINT_PTR)::GetDlgCtrlID(this->m_hWnd);
        pHdr->code = code;
        HWND hParent = this->GetParent();
        if (hParent == NULL) return 0;
        return ::SendMessage(hParent, WM_NOTIFY, pHdr->idFrom, (LPARAM)pHdr);
    }

    // ------------------------------------------------------------------ hit testing
    int HitTestPoint(POINT pt, UINT* pFlags) const
    {
        std::vector<POINT> places;
        LayoutRows(&places);
        for (size_t i = 0; i < m_items.size(); ++i)
        {
            const PVTABITEM* p = m_items[i];
            POINT rel = {pt.x - places[i].x, pt.y - places[i].y};
            RECT rgnBox = {};
            // GetRgnBox answers 0 on failure and NULLREGION for an empty region; in both cases,
            // and when there is no region, the plain rectangle decides.
            bool inside = (p->hRgn != NULL && ::GetRgnBox(p->hRgn, &rgnBox) > NULLREGION)
                              ? ::PtInRegion(p->hRgn, rel.x, rel.y) != FALSE
                              : ::PtInRect(&p->rcItem, rel) != FALSE;
            if (!inside) continue;
            // Stays in force for a point on the tab that lies in none of its parts. The parts are
            // tried in the order below, so the close glyph wins where a narrow fixed tab makes it
            // overlap the buttons.
            UINT flags = 0x186;
            if (::PtInRect(&p->rcClose, rel)) flags = PVTCHT_ONCLOSE;
            else if (::PtInRect(&p->rcButtons, rel)) flags = PVTCHT_ONBUTTON;
            else if (::PtInRect(&p->rcLabel, rel)) flags = TCHT_ONITEMLABEL;
            else if (::PtInRect(&p->rcIcon, rel)) flags = TCHT_ONITEMICON;
            if (pFlags != NULL) *pFlags = flags;
            return (int)i;
        }
        if (pFlags != NULL) *pFlags = TCHT_NOWHERE;
        return -1;
    }

    // Expects pInfo->pt in client coordinates, fills in pInfo->flags and returns the tab's index,
    // or -1 for a point on no tab or a NULL pInfo.
    LRESULT OnHitTest(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        TCHITTESTINFO* pInfo = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (pInfo == NULL) return -1;
        return HitTestPoint(pInfo->pt, &pInfo->flags);
    }

    // ------------------------------------------------------------------ messages
    LRESULT OnGetItemCount(UINT, WPARAM, LPARAM, BOOL&) { return (LRESULT)m_items.size(); }

    // wParam is the wanted index and lParam a TCITEMW, whose text is copied. Until the record is
    // in m_items nothing else refers to it, so each failure path releases it with FreeItem and
    // returns -1, and the strip stays as it was.
    LRESULT OnInsertItem(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        const TCITEMW* pTci = reinterpret_cast<const TCITEMW*>(lParam);
        if (pTci == NULL)
        {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        PVTABITEM* pItem = new (std::nothrow) PVTABITEM;
        if (pItem == NULL)
        {
            ::SetLastError(ERROR_OUTOFMEMORY);
            return -1;
        }
        pItem->mask = pTci->mask;
        // On insertion the state is taken whole, whatever dwStateMask says; in OnSetItem the mask
        // picks the bits.
        pItem->dwState = (pTci->mask & TCIF_STATE) ? pTci->dwState : 0;
        pItem->dwStateMask = pTci->dwStateMask;
        if ((pTci->mask & TCIF_TEXT) && pTci->pszText != NULL)
        {
            pItem->pszText = CopyText(pTci->pszText, &pItem->cchTextMax);
            if (pItem->pszText == NULL)
            {
                FreeItem(pItem);
                ::SetLastError(ERROR_OUTOFMEMORY);
                return -1;
            }
        }
        pItem->iImage = (pTci->mask & TCIF_IMAGE) ? pTci->iImage : -2;
        pItem->lParam = (pTci->mask & TCIF_PARAM) ? pTci->lParam : 0;
        if (!MeasureItem(pItem))
        {
            FreeItem(pItem);
            return -1;
        }
        // An index past the end, or a negative one, which is huge as a UINT, appends: with three
        // tabs both 7 and -1 give index 3.
        int nIndex = (UINT)wParam >= (UINT)m_items.size() ? (int)m_items.size() : (int)wParam;
        m_items.insert(m_items.begin() + nIndex, pItem);
        UpdateRows();
        RedrawItem(nIndex, 1);
        return nIndex;
    }

    // Takes out the record and nothing more. The rows, the picture on screen and m_nCurSel stay as
    // they were, so the caller chooses a current tab where needed and then calls Relayout.
    LRESULT OnDeleteItem(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        if (!IsValidIndex(wParam)) return 0;
        FreeItem(m_items[wParam]);
        m_items.erase(m_items.begin() + wParam);
        return 1;
    }

    LRESULT OnDeleteAllItems(UINT, WPARAM, LPARAM, BOOL&)
    {
        FreeAll();
        UpdateRows();
        RedrawAll();
        return TRUE;
    }

    // Measures every tab again, since the icon size enters the tab width. The old list is returned
    // and not destroyed, so it remains the caller's to release.
    LRESULT OnSetImageList(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        HIMAGELIST hOld = m_hImageList;
        m_hImageList = (HIMAGELIST)lParam;
        for (size_t i = 0; i < m_items.size(); ++i) MeasureItem(m_items[i]);
        UpdateRows();
        RedrawAll();
        return (LRESULT)hOld;
    }
    LRESULT OnGetImageList(UINT, WPARAM, LPARAM, BOOL&) { return (LRESULT)m_hImageList; }

    // Returns the previous index, or -1 for a bad one. m_nCurSel changes before either repaint
    // because painting reads it. The old tab is only invalidated; with a nonzero lParam the second
    // call paints both at once, and with 0 both wait for the next paint.
    LRESULT OnSetCurSel(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        if (!IsValidIndex(wParam)) return -1;
        int nOld = m_nCurSel;
        m_nCurSel = (int)wParam;
        RedrawItem(nOld, 0);
        RedrawItem(m_nCurSel, (int)lParam);
        return nOld;
    }
    LRESULT OnGetCurSel(UINT, WPARAM, LPARAM, BOOL&) { return m_items.empty() ? -1 : m_nCurSel; }

    LRESULT OnSetItem(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        const TCITEMW* pTci = reinterpret_cast<const TCITEMW*>(lParam);
        if (!IsValidIndex(wParam) || pTci == NULL) return 0;
        PVTABITEM* pItem = m_items[wParam];
        // Setting what a tab already has changes nothing on screen: no measuring, no repaint of
        // the whole strip (the pane sets the current tab's title at every activation).
        const bool sameImage = !(pTci->mask & TCIF_IMAGE) || pItem->iImage == pTci->iImage;
        const bool sameParam = !(pTci->mask & TCIF_PARAM) || pItem->lParam == pTci->lParam;
        const bool sameState = !(pTci->mask & TCIF_STATE) || pTci->dwStateMask == 0 ||
                               (pItem->dwState & pTci->dwStateMask) == (pTci->dwState & pTci->dwStateMask);
        const bool sameText = !(pTci->mask & TCIF_TEXT) ||
                              (pTci->pszText == NULL ? pItem->pszText == NULL
                                                     : pItem->pszText != NULL && ::wcscmp(pItem->pszText, pTci->pszText) == 0);
        if (sameImage && sameParam && sameState && sameText) return 1;
        if (pTci->mask & TCIF_IMAGE) pItem->iImage = pTci->iImage;
        if (pTci->mask & TCIF_PARAM) pItem->lParam = pTci->lParam;
        // Only bits named in the mask change: a stored state of 0x08, set with mask 0x10 and state
        // 0x10, becomes 0x18. A mask of 0 changes nothing.
        if ((pTci->mask & TCIF_STATE) && pTci->dwStateMask != 0)
            pItem->dwState = (pItem->dwState & ~pTci->dwStateMask) | (pTci->dwState & pTci->dwStateMask);
        if (pTci->mask & TCIF_TEXT)
        {
            delete[] pItem->pszText;
            pItem->pszText = NULL;
            pItem->cchTextMax = 0;
            if (pTci->pszText != NULL) pItem->pszText = CopyText(pTci->pszText, &pItem->cchTextMax);
        }
        // A new width shifts the tabs after this one and may change the row count, hence the row
        // update and the repaint of the whole strip.
        MeasureItem(pItem);
        UpdateRows();
        RedrawAll();
        return 1;
    }

    // A label longer than the caller's buffer is cut to fit, and the buffer always ends in a zero;
    // a tab without text reads back as "".
    LRESULT OnGetItem(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        TCITEMW* pTci = reinterpret_cast<TCITEMW*>(lParam);
        if (!IsValidIndex(wParam) || pTci == NULL) return 0;
        const PVTABITEM* pItem = m_items[wParam];
        if (pTci->mask & TCIF_IMAGE) pTci->iImage = pItem->iImage;
        if (pTci->mask & TCIF_PARAM) pTci->lParam = pItem->lParam;
        if (pTci->mask & TCIF_STATE)
        {
            pTci->dwState = pItem->dwState;
            pTci->dwStateMask = pItem->dwStateMask;
        }
        if ((pTci->mask & TCIF_TEXT) && pTci->cchTextMax > 0 && pTci->pszText != NULL)
        {
            size_t len = pItem->pszText != NULL ? ::wcslen(pItem->pszText) : 0;
            // One place is kept for the closing zero: the seven letters of "Weather" with a
            // cchTextMax of 5 give "Weat" and a zero.
            size_t copy = len < (size_t)(pTci->cchTextMax - 1) ? len : (size_t)(pTci->cchTextMax - 1);
            if (copy > 0) ::memcpy(pTci->pszText, pItem->pszText, copy * sizeof(WCHAR));
            pTci->pszText[copy] = L'\0';
        }
        return 1;
    }

    LRESULT OnGetItemRect(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        RECT* pRect = reinterpret_cast<RECT*>(lParam);
        if (!IsValidIndex(wParam) || pRect == NULL) return 0;
        return GetPlacedRect((int)wParam, pRect) ? 1 : 0;
    }

    // wParam is the tab's index and lParam the signed distance to move, clamped to the strip:
    // among five tabs, index 3 moved by 4 lands at 4. It neither repaints nor adjusts m_nCurSel;
    // DragTo does both for its own moves.
    LRESULT OnMoveItem(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        int nOffset = (int)lParam;
        if (!IsValidIndex(wParam) || nOffset == 0) return 0;
        int nFrom = (int)wParam;
        int nTo = nFrom + nOffset;
        if (nTo >= (int)m_items.size()) nTo = (int)m_items.size() - 1;
        if (nTo < 0) nTo = 0;
        PVTABITEM* pItem = m_items[nFrom];
        m_items.erase(m_items.begin() + nFrom);
        // Inserting after the erase makes nTo the final index. In A B C D, moving A by 2 leaves B
        // C D and then gives B C A D, with A at 2.
        m_items.insert(m_items.begin() + nTo, pItem);
        return 1;
    }

    LRESULT OnGetRowCount(UINT, WPARAM, LPARAM, BOOL&) { return m_nRows; }

    LRESULT OnRedrawItem(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        RedrawItem((int)wParam, (int)lParam);
        return 0;
    }

    LRESULT OnGetButtonImageList(UINT, WPARAM, LPARAM, BOOL&) { return (LRESULT)m_hButtonImageList; }
    // Does not measure the tabs. The width of the buttons enters a tab's rectangles the next time
    // MeasureItem runs for it, and the same holds for adding and deleting buttons.
    LRESULT OnSetButtonImageList(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        HIMAGELIST hOld = m_hButtonImageList;
        m_hButtonImageList = (HIMAGELIST)lParam;
        return (LRESULT)hOld;
    }
    // Appends wParam records copied from the array at lParam. There is one button list for the
    // whole control; PVTIS_SHOWBUTTONS decides tab by tab whether it is shown.
    LRESULT OnAddButtons(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        const PVTCBUTTON* pButtons = reinterpret_cast<const PVTCBUTTON*>(lParam);
        if (wParam != 0 && pButtons != NULL)
            m_buttons.insert(m_buttons.end(), pButtons, pButtons + (UINT)wParam);
        return 1;
    }
    // wParam is the button's position in the list, whereas PVTCM_SETBUTTON looks a button up by
    // its idButton.
    LRESULT OnDeleteButton(UINT, WPARAM wParam, LPARAM, BOOL&)
    {
        if ((UINT)wParam >= (UINT)m_buttons.size()) return FALSE;
        m_buttons.erase(m_buttons.begin() + wParam);
        return TRUE;
    }
    LRESULT OnSetButton(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        const PVTCBUTTON* pButton = reinterpret_cast<const PVTCBUTTON*>(lParam);
        if (pButton == NULL) return 0;
        for (size_t i = 0; i < m_buttons.size(); ++i)
        {
            if (m_buttons[i].idButton == (int)wParam)
            {
                // The whole record is replaced, idButton included, so a different id in *pButton
                // renames the button. An unknown id changes nothing.
                m_buttons[i] = *pButton;
                break;
            }
        }
        return 0;
    }

    // ------------------------------------------------------------------ redrawing
    void RedrawAll()
    {
        if (this->IsWindow()) this->RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }

    // With nFlag 0 the tab is only marked for the next paint. Otherwise tabs with a picture chosen
    // by the parent are marked too, so that the parent is asked about them again, and everything
    // marked is painted before the call returns.
    void RedrawItem(int nItem, int nFlag)
    {
        RECT rc = {};
        if (!GetPlacedRect(nItem, &rc)) return;
        if (nFlag == 0)
        {
            this->InvalidateRect(&rc, TRUE);
            return;
        }
        std::vector<POINT> places;
        LayoutRows(&places);
        for (size_t i = 0; i < m_items.size(); ++i)
        {
            if (m_items[i]->nCustomBk > 0)
            {
                RECT rcCustom = m_items[i]->rcItem;
                ::OffsetRect(&rcCustom, places[i].x, places[i].y);
                this->InvalidateRect(&rcCustom, TRUE);
            }
        }
        this->RedrawWindow(&rc, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }

    void SetHotItem(int nItem, UINT flags)
    {
        // The flags are compared as well as the index, so that moving from the label to the close
        // glyph of one tab still repaints it and changes the glyph.
        if (nItem == m_nHotItem && flags == m_uHotFlags) return;
        int nOld = m_nHotItem;
        m_nHotItem = nItem;
        // Both members are set before the repaints, since painting reads m_nHotItem. When nItem is
        // -1 the second call does nothing, and the tab that was hot is repainted with the next
        // WM_PAINT.
        m_uHotFlags = flags;
        if (nOld != -1 && nOld != nItem) RedrawItem(nOld, 0);
        RedrawItem(nItem, 1);
    }

    // ------------------------------------------------------------------ painting
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&)
    {
        PAINTSTRUCT ps = {};
        HDC hdcPaint = this->BeginPaint(&ps);
        HDC hdc = (m_hMemDC != NULL && m_hBuffer != NULL) ? m_hMemDC : hdcPaint;
        HFONT hOldFont = (HFONT)::SelectObject(hdc, m_hFont);
        // The background strip's pictures are drawn once and then copied: with many tabs, the
        // list's own drawing of three parts per tab made a paint of the strip a visible wait.
        if (m_hBackground != NULL && !m_backgroundPieces.IsBuilt()) m_backgroundPieces.Build(m_hBackground, hdc);
        if (m_hAnimation != NULL && !m_animationPieces.IsBuilt()) m_animationPieces.Build(m_hAnimation, hdc);
        PaintBackground(hdc);

        POINT pt = {};
        ::GetCursorPos(&pt);
        this->ScreenToClient(&pt);
        UINT uCursorFlags = 0;
        // The pointer's part of the tab is looked up afresh at paint time, because the choice
        // between the plain and the hot close glyph depends on it.
        int nCursor = HitTestPoint(pt, &uCursorFlags);

        // Only the paint rectangle reaches the window, so tabs wholly outside it are not drawn: a
        // change to one tab then costs one tab, however many there are.
        RECT rcPaint = ps.rcPaint;
        if (::IsRectEmpty(&rcPaint)) this->GetClientRect(&rcPaint);
        // One scratch column for the stretched middle of every tab of this paint, when the
        // middles cannot come from the pieces.
        HDC hdcColumn = m_backgroundPieces.IsBuilt() ? NULL : ::CreateCompatibleDC(hdc);
        HBITMAP hColumn = hdcColumn != NULL ? ::CreateCompatibleBitmap(hdc, 1, m_nRowHeight) : NULL;
        HGDIOBJ hOldColumn = hColumn != NULL ? ::SelectObject(hdcColumn, hColumn) : NULL;
        HDC hdcMiddle = hColumn != NULL ? hdcColumn : NULL;

        std::vector<POINT> places;
        LayoutRows(&places);
        for (int i = (int)m_items.size() - 1; i >= 0; --i)
        {
            // The current tab is left out of the loop and drawn last, over the others.
            if (i == m_nCurSel || !Touches(i, places[i], rcPaint)) continue;
            DrawItem(hdc, i, places[i], i == nCursor ? uCursorFlags : 1, hdcMiddle);
        }
        if (m_nCurSel >= 0 && m_nCurSel < (int)m_items.size() && Touches(m_nCurSel, places[m_nCurSel], rcPaint))
            DrawItem(hdc, m_nCurSel, places[m_nCurSel], m_nCurSel == nCursor ? uCursorFlags : 1, hdcMiddle);
        ::SelectObject(hdc, hOldFont);
        if (hOldColumn != NULL) ::SelectObject(hdcColumn, hOldColumn);
        if (hColumn != NULL) ::DeleteObject(hColumn);
        if (hdcColumn != NULL) ::DeleteDC(hdcColumn);

        // The buffer is sure to be complete only inside rcPaint: elsewhere PaintBackground has
        // painted over earlier tabs and they were not drawn again. It cannot serve as a stored
        // picture of the whole strip.
        if (hdc != hdcPaint)
            ::BitBlt(hdcPaint, rcPaint.left, rcPaint.top, rcPaint.right - rcPaint.left, rcPaint.bottom - rcPaint.top,
                     hdc, rcPaint.left, rcPaint.top, SRCCOPY);
        this->EndPaint(&ps);
        return 0;
    }

    // The parent paints what lies behind the tabs; a parent that leaves it to its own parent says
    // so by answering nonzero.
    // The buffer starts black: it is first filled with the colour a plain parent shows (button
    // face), so that a parent that does not answer leaves the strip in the normal colour.
    void PaintBackground(HDC hdc)
    {
        RECT rcClient = {};
        this->GetClientRect(&rcClient);
        ::FillRect(hdc, &rcClient, ::GetSysColorBrush(COLOR_BTNFACE));
        HWND hParent = this->GetParent();
        if (hParent == NULL) return;
        RECT rc = {};
        // The origin is shifted so that the parent can draw in its own client coordinates: for a
        // strip at (10,30) in the parent, what the parent draws at (10,30) lands at (0,0) of the
        // buffer.
        this->GetWindowRect(&rc);
        ::MapWindowPoints(NULL, hParent, reinterpret_cast<POINT*>(&rc), 2);
        POINT ptOld = {};
        ::SetWindowOrgEx(hdc, rc.left, rc.top, &ptOld);
        HWND hAsk = hParent;
        while (hAsk != NULL && ::SendMessage(hAsk, WM_PRINTCLIENT, (WPARAM)hdc, PRF_CLIENT) != 0)
            hAsk = ::GetParent(hAsk);
        ::SetWindowOrgEx(hdc, ptOld.x, ptOld.y, NULL);
    }

    // Picks the picture: 0 for the current tab, 2 for the hot one, 1 for the rest unless the
    // parent chooses. The parent is asked during painting and must not add or remove tabs then,
    // since the index is used again after the call and DrawItem holds the tab's record.
    int BackgroundImage(int nItem)
    {
        if (nItem == m_nCurSel) return 0;
        if (nItem == m_nHotItem) return 2;
        int nResult = 1;
        if (nItem >= 0 && nItem < (int)m_items.size())
        {
            NMPVTCGETITEMCOLOR nm = {};
            nm.iItem = nItem;
            nm.lParam = m_items[nItem]->lParam;
            nm.nResult = -1;
            Notify(&nm.hdr, PVTCN_GETITEMCOLOR);
            m_items[nItem]->nCustomBk = nm.nResult;
            int nCount = m_hBackground != NULL ? ::ImageList_GetImageCount(m_hBackground) : 0;
            // In a strip of 8 pictures an answer of 5 gives image 7; in a strip of 4 an answer of
            // 2 would be image 4, which does not exist, so image 1 is used.
            if (nm.nResult > 0 && nm.nResult + 2 < nCount) nResult = nm.nResult + 2;
        }
        return nResult;
    }

    // A part of a background image, row height tall: from the pieces when they are made, else
    // through the list.
    void DrawBackgroundPart(int nImage, HDC hdc, int x, int y, int xImage, int cx, bool transparent)
    {
        if (!m_backgroundPieces.Draw(hdc, nImage, x, y, xImage, cx, m_nRowHeight, transparent))
            CImageStripPieces::DrawThroughList(m_hBackground, nImage, hdc, x, y, xImage, cx, m_nRowHeight,
                                               transparent ? ILD_TRANSPARENT : ILD_NORMAL);
    }

    bool Touches(int nItem, POINT place, const RECT& rcPaint) const
    {
        RECT rc = m_items[nItem]->rcItem, rcBoth = {};
        ::OffsetRect(&rc, place.x, place.y);
        return ::IntersectRect(&rcBoth, &rc, &rcPaint) != FALSE;
    }

    // hdcColumn: a one-pixel-wide DC of row height with a bitmap selected, shared by the tabs of a
    // paint; NULL makes one for this tab.
    void DrawItem(HDC hdc, int nItem, POINT place, UINT flags, HDC hdcColumn = NULL)
    {
        PVTABITEM* pItem = m_items[nItem];
        RECT rc = pItem->rcItem;
        ::OffsetRect(&rc, place.x, place.y);
        ::SetTextColor(hdc, nItem == m_nCurSel ? RGB(255, 255, 255) : RGB(0, 0, 0));

        int nBk = BackgroundImage(nItem);
        if (m_hBackground != NULL)
        {
            DrawBackgroundPart(nBk, hdc, rc.left, rc.top, 0, kLeftEdge, true);
            // The edges keep their size and the one-pixel middle is stretched between them: an
            // 87-pixel tab has 3 + 81 + 3. When the pieces cannot supply the middle, it is first
            // drawn into a one-pixel column and stretched from there.
            int cxMiddle = (rc.right - kRightEdge) - (rc.left + kLeftEdge);
            if (cxMiddle > 0 && !m_backgroundPieces.StretchNormal(hdc, rc.left + kLeftEdge, rc.top, cxMiddle,
                                                                  m_nRowHeight, nBk, kLeftEdge, kMiddle, m_nRowHeight))
            {
                HDC hdcOwn = NULL;
                HBITMAP hColumn = NULL, hOld = NULL;
                if (hdcColumn == NULL)
                {
                    hdcOwn = hdcColumn = ::CreateCompatibleDC(hdc);
                    hColumn = ::CreateCompatibleBitmap(hdc, 1, m_nRowHeight);
                    hOld = (HBITMAP)::SelectObject(hdcColumn, hColumn);
                }
                else
                {
                    // As a new bitmap would be: what the strip leaves transparent stays black.
                    ::PatBlt(hdcColumn, 0, 0, 1, m_nRowHeight, BLACKNESS);
                }
                CImageStripPieces::DrawThroughList(m_hBackground, nBk, hdcColumn, 0, 0, kLeftEdge, kMiddle, m_nRowHeight,
                                                   ILD_NORMAL);
                int nOldMode = ::SetStretchBltMode(hdc, COLORONCOLOR);
                ::StretchBlt(hdc, rc.left + kLeftEdge, rc.top, cxMiddle, m_nRowHeight, hdcColumn, 0, 0, 1,
                             m_nRowHeight, SRCCOPY);
                ::SetStretchBltMode(hdc, nOldMode);
                if (hdcOwn != NULL)
                {
                    ::SelectObject(hdcOwn, hOld);
                    ::DeleteObject(hColumn);
                    ::DeleteDC(hdcOwn);
                }
            }
            DrawBackgroundPart(nBk, hdc, rc.right - kRightEdge, rc.top, kLeftEdge + kMiddle + kClose + kCloseHot,
                               kRightEdge, true);
        }

        RECT rcIcon = pItem->rcIcon;
        ::OffsetRect(&rcIcon, place.x, place.y);
        // An animated tab also needs an iImage of 0 or more and an image list: MeasureItem sizes
        // rcIcon from that list, and without it the rectangle is empty and no frame is drawn.
        if (pItem->iImage >= 0 && !::IsRectEmpty(&rcIcon))
        {
            if (pItem->dwState & PVTIS_ANIMATED)
            {
                int cxFrame = 0, cyFrame = 0;
                if (m_hAnimation != NULL && ::ImageList_GetIconSize(m_hAnimation, &cxFrame, &cyFrame) &&
                    !m_animationPieces.Draw(hdc, m_nAnimFrame, rcIcon.left, rcIcon.top, 0, cxFrame, cyFrame, true))
                    ::ImageList_Draw(m_hAnimation, m_nAnimFrame, hdc, rcIcon.left, rcIcon.top, ILD_TRANSPARENT);
            }
            else if (m_hImageList != NULL)
            {
                ::ImageList_Draw(m_hImageList, pItem->iImage, hdc, rcIcon.left, rcIcon.top, ILD_TRANSPARENT);
            }
        }

        if (pItem->pszText != NULL)
        {
            RECT rcLabel = pItem->rcLabel;
            ::OffsetRect(&rcLabel, place.x, place.y);
            int nOldMode = ::SetBkMode(hdc, TRANSPARENT);
            ::DrawTextW(hdc, pItem->pszText, -1, &rcLabel, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
            ::SetBkMode(hdc, nOldMode);
        }

        if ((pItem->dwState & PVTIS_SHOWBUTTONS) && !m_buttons.empty() && m_hButtonImageList != NULL)
        {
            int cx = 0, cy = 0;
            ::ImageList_GetIconSize(m_hButtonImageList, &cx, &cy);
            int nCount = ::ImageList_GetImageCount(m_hButtonImageList);
            int nButtons = (int)m_buttons.size();
            for (int i = 0; i < nButtons; ++i)
            {
                // The button list holds one group of pictures for each background picture. With
                // two buttons, background 0 uses images 0 and 1, background 1 uses 2 and 3. If the
                // list ends at 6 images, the second button on background 3 would need image 7 and
                // falls back to image 3 of the normal group.
                int nImage = nButtons * nBk + m_buttons[i].iImage;
                if (nImage >= nCount) nImage = nButtons + m_buttons[i].iImage;
                ::ImageList_Draw(m_hButtonImageList, nImage, hdc, place.x + pItem->rcButtons.left + cx * i,
                                 place.y + pItem->rcButtons.top, ILD_TRANSPARENT);
            }
        }

        if (nItem == m_nHotItem && m_hBackground != NULL)
        {
            // The glyph is taken from the picture BackgroundImage chose for the tab, so that it
            // matches what lies around it: 0 when the hot tab is also the current one, else 2.
            int nGlyphImage = m_nHotItem == m_nCurSel ? 0 : 2;
            int xGlyph = (flags & PVTCHT_ONCLOSE) ? kLeftEdge + kMiddle + kClose : kLeftEdge + kMiddle;
            DrawBackgroundPart(nGlyphImage, hdc, place.x + pItem->rcClose.left, place.y + pItem->rcClose.top, xGlyph,
                               kClose, true);
        }
    }

    // ------------------------------------------------------------------ animation
    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        if (wParam != kTimerAnimation)
        {
            bHandled = FALSE;
            return 0;
        }
        int nFrames = m_hAnimation != NULL ? ::ImageList_GetImageCount(m_hAnimation) : 0;
        // Four frames run 0, 1, 2, 3, 0; without an animation strip the count is 0 and the frame
        // stays at 0.
        if (++m_nAnimFrame >= nFrames) m_nAnimFrame = 0;
        std::vector<POINT> places;
        LayoutRows(&places);
        bool bAny = false;
        for (size_t i = 0; i < m_items.size(); ++i)
        {
            if (m_items[i]->dwState & PVTIS_ANIMATED)
            {
                RECT rc = m_items[i]->rcItem;
                ::OffsetRect(&rc, places[i].x, places[i].y);
                // The whole tab is marked, not just its icon, because the frame is drawn
                // transparent and needs a fresh background under it.
                this->InvalidateRect(&rc, TRUE);
                bAny = true;
            }
        }
        if (bAny) this->UpdateWindow();
        return 0;
    }

    // ------------------------------------------------------------------ mouse
    LRESULT OnMouseMove(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (!(wParam & MK_LBUTTON))
        {
            UINT flags = 0;
            int nItem = HitTestPoint(pt, &flags);
            SetHotItem(nItem, flags);
            TRACKMOUSEEVENT tme = {};
            tme.cbSize = sizeof(tme);
            // TME_QUERY fills tme with the tracking now in force. WM_MOUSELEAVE is asked for just
            // when it is not already on for this window; the system drops the request each time it
            // sends that message.
            tme.dwFlags = TME_QUERY;
            tme.hwndTrack = this->m_hWnd;
            ::TrackMouseEvent(&tme);
            if (!(tme.dwFlags & TME_LEAVE) || tme.hwndTrack != this->m_hWnd)
            {
                tme.cbSize = sizeof(tme);
                tme.dwFlags = TME_LEAVE;
                tme.hwndTrack = this->m_hWnd;
                ::TrackMouseEvent(&tme);
            }
            return 0;
        }
        if (!m_bDragging)
        {
            // Small movements during a click do not start a drag: the pointer must leave the
            // system's drag distance around the point of the press in at least one direction.
            if (::abs(pt.x - m_ptDown.x) <= ::GetSystemMetrics(SM_CXDRAG) &&
                ::abs(pt.y - m_ptDown.y) <= ::GetSystemMetrics(SM_CYDRAG))
                return 0;
            int nItem = HitTestPoint(pt, NULL);
            if (nItem < 0) return 0;
            // The tab taken is the one under the pointer now, not the one at m_ptDown.
            // m_nDragStart keeps its first index for undoing the move, while m_nDragItem follows
            // it.
            m_nDragItem = m_nDragStart = nItem;
            m_bDragging = TRUE;
            SetHotItem(-1, TCHT_NOWHERE);
            // The capture brings the button release here even when it happens outside the strip;
            // without it the drag would stay open.
            this->SetCapture();
            return 0;
        }
        DragTo(pt);
        return 0;
    }

    void DragTo(POINT pt)
    {
        int nTarget = HitTestPoint(pt, NULL);
        // Over empty space, or over the dragged tab itself, nothing moves, so the tab waits at its
        // last place.
        if (nTarget < 0 || nTarget == m_nDragItem) return;
        std::vector<POINT> places;
        LayoutRows(&places);
        if (places[nTarget].y == places[m_nDragItem].y)
        {
            // On one row the move waits until the pointer lies where the dragged tab would land, so
            // that tabs of unequal width do not swap back and forth.
            const RECT& rcDrag = m_items[m_nDragItem]->rcItem;
            int cxDrag = rcDrag.right - rcDrag.left, cyDrag = rcDrag.bottom - rcDrag.top;
            RECT rcTarget = m_items[nTarget]->rcItem;
            ::OffsetRect(&rcTarget, places[nTarget].x, places[nTarget].y);
            // Say A is 60 wide at 0 to 60 and B is 100 wide at 60 to 160. Dragging A over B, the
            // landing place is 100 to 160. At x = 80 nothing happens, since after a swap B would
            // lie under the pointer again; at x = 110 A moves and ends up under the pointer.
            RECT rcLand = {};
            if (nTarget == 0)
                ::SetRect(&rcLand, 0, 0, cxDrag, cyDrag);
            else if (nTarget > m_nDragItem)
                ::SetRect(&rcLand, rcTarget.right - cxDrag, rcTarget.top, rcTarget.right, rcTarget.bottom);
            else
                ::SetRect(&rcLand, rcTarget.left, rcTarget.top, rcTarget.left + cxDrag, rcTarget.bottom);
            if (!::PtInRect(&rcLand, pt)) return;
        }
        if (this->SendMessage(PVTCM_MOVEITEM, m_nDragItem, nTarget - m_nDragItem) == 0) return;
        // PVTCM_MOVEITEM leaves m_nCurSel alone, so a current tab that is being dragged takes its
        // index along here.
        if (m_nCurSel == m_nDragItem) m_nCurSel = nTarget;
        m_nDragItem = nTarget;
        // Reordering alone can change the row count: widths of 60, 40, 50 and 50 fill two rows of
        // a 100-pixel client, but 60, 50, 50 and 40 need three.
        UpdateRows();
        RedrawAll();
    }

    LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&)
    {
        SetHotItem(-1, TCHT_NOWHERE);
        return 0;
    }

    LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        m_ptDown.x = GET_X_LPARAM(lParam);
        m_ptDown.y = GET_Y_LPARAM(lParam);
        int nItem = HitTestPoint(m_ptDown, NULL);
        if (nItem >= 0)
        {
            // Selection happens on the press, with a repaint flag of 0: the parent handles
            // TCN_SELCHANGE first, and the RedrawItem below then paints the tabs in the state it
            // left them in.
            int nOld = (int)this->SendMessage(PVTCM_SETCURSEL, nItem, 0);
            if (nOld != nItem)
            {
                NMHDR nmh = {};
                Notify(&nmh, TCN_SELCHANGE);
                RedrawItem(nItem, 1);
            }
        }
        return 0;
    }

    LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (m_bDragging)
        {
            m_bDragging = FALSE;
            ::ReleaseCapture();
            if (m_nDragItem != m_nDragStart && m_nDragItem >= 0)
            {
                int nFrom = m_nDragStart, nTo = m_nDragItem;
                // The old order is restored before the parent hears of the move, so iFrom and iTo
                // both refer to it. If A of A B C is dragged to the end, the strip is A B C again
                // and the parent gets 0 and 2; PVTCM_MOVEITEM with 0 and an offset of 2 then gives
                // B C A. A parent that does nothing keeps the old order.
                PutBack();
                NMPVTCITEMMOVED nm = {};
                nm.iFrom = nFrom;
                nm.iTo = nTo;
                Notify(&nm.hdr, PVTCN_ITEMMOVED);
            }
            m_nDragItem = m_nDragStart = -1;
            UpdateRows();
            RedrawAll();
            return 0;
        }
        UINT flags = 0;
        int nItem = HitTestPoint(pt, &flags);
        if (nItem < 0) return 0;
        PVTABITEM* pItem = m_items[nItem];
        // The flags are compared whole, not by bit: the 0x186 that HitTestPoint gives for a point
        // outside every part contains the 0x80 and 0x100 bits too, and a bit test would take it
        // for a click on the close glyph.
        if (flags == PVTCHT_ONCLOSE)
        {
            NMPVTCCLOSEITEM nm = {};
            nm.iItem = nItem;
            Notify(&nm.hdr, PVTCN_CLOSEITEM);
        }
        else if (flags == PVTCHT_ONBUTTON)
        {
            if ((pItem->dwState & PVTIS_SHOWBUTTONS) && m_hButtonImageList != NULL)
                ClickButton(nItem, pt);
        }
        else if (nItem != m_nCurSel)
        {
            this->SendMessage(PVTCM_SETCURSEL, nItem, 1);
            NMHDR nmh = {};
            Notify(&nmh, TCN_SELCHANGE);
        }
        return 0;
    }

    void ClickButton(int nItem, POINT pt)
    {
        RECT rcTab = {};
        GetPlacedRect(nItem, &rcTab);
        const PVTABITEM* pItem = m_items[nItem];
        int cx = 0, cy = 0;
        ::ImageList_GetIconSize(m_hButtonImageList, &cx, &cy);
        int x = rcTab.left + pItem->rcButtons.left - pItem->rcItem.left;
        int y = rcTab.top + pItem->rcButtons.top - pItem->rcItem.top;
        for (size_t i = 0; i < m_buttons.size(); ++i)
        {
            // Must follow DrawItem's placing of the pictures: with 16-pixel images and buttons
            // starting at 19, the second one is 35 to 51. Its height is the image's, so a click
            // below the picture but still in the button area sends nothing.
            RECT rcButton = {x + cx * (int)i, y, x + cx * ((int)i + 1), y + cy};
            if (!::PtInRect(&rcButton, pt)) continue;
            NMPVTCBUTTONCLICK nm = {};
            nm.iItem = nItem;
            nm.lParam = pItem->lParam;
            nm.idButton = m_buttons[i].idButton;
            nm.rcItem = rcTab;
            nm.rcButton = rcButton;
            Notify(&nm.hdr, PVTCN_BUTTONCLICK);
            // Ends the loop at once, as the parent may have changed the tabs or buttons while it
            // handled the click.
            return;
        }
    }

    // Puts the dragged tab back where the drag began.
    void PutBack()
    {
        // Neither the drag indexes nor m_nCurSel are reset here; the callers still need the
        // indexes and clear them afterwards. A tab dragged from 1 to 3 is moved by -2.
        if (m_nDragItem < 0 || m_nDragStart < 0 || m_nDragItem == m_nDragStart) return;
        this->SendMessage(PVTCM_MOVEITEM, m_nDragItem, m_nDragStart - m_nDragItem);
    }

    LRESULT OnRButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
    {
        // A right click during a drag cancels it: the tab goes back, the tab where the drag began
        // is current, and no PVTCN_ITEMMOVED is sent. The message counts as handled, so no context
        // menu follows.
        if (m_bDragging)
        {
            m_bDragging = FALSE;
            ::ReleaseCapture();
            PutBack();
            if (m_nDragStart >= 0) m_nCurSel = m_nDragStart;
            m_nDragItem = m_nDragStart = -1;
            UpdateRows();
            RedrawAll();
            return 0;
        }
        if (TTraits::SendRClickEmpty)
        {
            POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            UINT flags = 0;
            if (HitTestPoint(pt, &flags) < 0 && flags == TCHT_NOWHERE)
            {
                NMHDR nmh = {};
                Notify(&nmh, PVTCN_RCLICKEMPTY);
                return 0;
            }
        }
        // Passing the message on lets the default procedure turn it into WM_CONTEXTMENU, from
        // which the parent can show a tab's menu.
        bHandled = FALSE;
        return 0;
    }

    // ------------------------------------------------------------------ state
    std::vector<PVTABITEM*> m_items;
    HIMAGELIST m_hImageList = NULL;
    HIMAGELIST m_hBackground = NULL;
    // Both sets of pieces are built at the first paint, which has the DC they need, and are freed
    // in OnDestroy before the lists they were made from.
    CImageStripPieces m_backgroundPieces;
    CImageStripPieces m_animationPieces;
    HIMAGELIST m_hAnimation = NULL;
    HIMAGELIST m_hButtonImageList = NULL;
    std::vector<PVTCBUTTON> m_buttons;
    HFONT m_hFont = NULL;
    // An index, not a tab: inserting, deleting and moving by message leave it unchanged, so it can
    // then stand for another tab or lie past the end, which OnPaint checks for. As it starts at 0,
    // the first tab inserted is current without a call.
    int m_nCurSel = 0;
    int m_nHotItem = -1;
    UINT m_uHotFlags = TCHT_NOWHERE;
    // 0 means not laid out yet. As LayoutRows gives at least 1, the first UpdateRows of a new
    // window sets its height and notifies the parent.
    int m_nRows = 0;
    int m_nRowHeight = 20;
    int m_nBackgroundHeight = 20;
    BOOL m_bFixedWidth = FALSE;
    int m_nFixedWidth = 120;
    BOOL m_bDragging = FALSE;
    POINT m_ptDown = {0, 0};
    // Both indexes are -1 outside a drag; during one, this is where the dragged tab stands now and
    // m_nDragStart where it stood at first.
    int m_nDragItem = -1;
    int m_nDragStart = -1;
    int m_nAnimFrame = 0;
    HDC m_hMemDC = NULL;
    HBITMAP m_hBuffer = NULL;
    // The bitmap the memory DC came with. It has meaning only while m_hBuffer is not NULL, and
    // goes back into the DC before the buffer is deleted.
    HBITMAP m_hOldBuffer = NULL;
};

#ifdef PVTABCTRL_TAB_BROWSER
// PVTABCTRL_TAB_BROWSER has to be defined before the include and alike in every source of a
// module; otherwise CPVTabCtrl would name two different classes there.
typedef CPVTabCtrlT<CPVTabCtrlTabBrowserTraits> CPVTabCtrl;
#else
typedef CPVTabCtrlT<CPVTabCtrlFeedReaderTraits> CPVTabCtrl;
#endif
