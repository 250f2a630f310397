// The blend frame of a floating window: a layered, click-through pop-up kept directly above its
// owner that shows a frame picture with per-pixel alpha, and gives the owner the outline of a
// mask picture as its window region while it is shown.
#pragma once

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>

namespace Gdiplus {
class Image;
}

class CBlendWnd : public CWindowImpl<CBlendWnd, CWindow, CNullTraits>
{
public:
    DECLARE_WND_CLASS_EX(L"PivletBlend", 0, -1)

    BEGIN_MSG_MAP(CBlendWnd)
        MESSAGE_HANDLER(WM_CREATE, LoadBlendImages)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
    END_MSG_MAP()

    CBlendWnd();
    ~CBlendWnd();

    // Moves and sizes the frame onto the owner (the WINDOWPOS rectangle when given). Into the
    // batch when one is given, else in a batch of its own; the handle to go on with (NULL once a
    // batch of its own has ended).
    HDWP FollowOwner(HDWP hdwp, const WINDOWPOS* pPos, UINT flags);
    // The layered window's constant alpha, the frame's own per-pixel alpha kept.
    void SetAlpha(BYTE alpha);

    // The pictures' folder: "blend\default\" beside the module, else in the current directory.
    static CString FindBlendFolder();

    LRESULT LoadBlendImages(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnShowWindow(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
    void OnFinalMessage(HWND) override;

private:
    // A picture read whole from the file; NULL when it cannot be read or decoded.
    static Gdiplus::Image* LoadImageFile(LPCWSTR pszPath);
    // A new 32-bit top-down DIB section of the size, selected into the DC; the previous selection
    // is returned.
    static HBITMAP SelectNewDib(HDC hdc, int cx, int cy);
    // The outline of the mask stretched to the frame's size.
    HRGN CreateMaskRegion();
    // Gives the owner the mask outline unless its region is already equal.
    void ApplyOwnerRegion();
    void UpdateLayer(int cx, int cy, BYTE alpha);
    void FreeImages();

    HWND m_hwndOwner;
    HDC m_hdcFrame;
    HDC m_hdcMask;
    HBITMAP m_hbmFrameInitial;
    HBITMAP m_hbmMaskInitial;
    Gdiplus::Image* m_pFrame;
    Gdiplus::Image* m_pMask;
    SIZE m_size;
};
