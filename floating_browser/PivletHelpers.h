// Window helpers of the floating browser: run-time bindings of the desktop-composition library,
// menu item copies, regions cut out of pictures, PNG pictures from resources.
#pragma once

#include <windows.h>
#include <dwmapi.h>

namespace Gdiplus {
class Bitmap;
}

// Binds the four desktop-composition functions from "dwmapi" (a library loaded earlier is freed
// first); TRUE when the library was loaded.
BOOL LoadDwmApi();
// The bound functions, or E_ABORT when they are not bound.
HRESULT DynDwmIsCompositionEnabled(BOOL* pfEnabled);
HRESULT DynDwmEnableBlurBehindWindow(HWND hwnd, const DWM_BLURBEHIND* pBlurBehind);

// Copies state, identifier and type (text up to 1024 characters) of one menu item onto another.
BOOL CopyMenuItem(HMENU hSrc, UINT uSrcItem, BOOL fSrcByPosition, HMENU hDst, UINT uDstItem,
                  BOOL fDstByPosition);

// The region of the picture's pixels that are not the key colour; with the key 0xFFFFFFFF the
// bottom-left pixel's colour is the key. NULL when no region could be made.
HRGN CreateRegionFromBitmap(HBITMAP hBitmap, COLORREF crKey);

// A GDI+ picture of the "PNG" resource, owned by the caller; NULL when there is none.
Gdiplus::Bitmap* LoadPngResource(HMODULE hModule, UINT nID);

// SetLayeredWindowAttributes through the run-time binding; 0 when it is not bound.
BOOL CallSetLayeredWindowAttributes(HWND hwnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags);
