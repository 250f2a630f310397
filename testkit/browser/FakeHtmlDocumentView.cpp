// A fake document drawn as a picture: a pattern of flat 50-pixel cells, so that a test knows the
// colour of every pixel of a page image.
#include "FakeHtmlDocument.h"

#include <string>

namespace testkit {

COLORREF CFakeHtmlDocument::PatternAt(LONG x, LONG y)
{
    LONG i = x / 50, j = y / 50;
    return RGB((i * 37 + 20) & 0xFF, (j * 53 + 10) & 0xFF, 0x80);
}

STDMETHODIMP CFakeHtmlDocument::Draw(DWORD dwDrawAspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdcDraw,
                                     LPCRECTL lprcBounds, LPCRECTL, WINBOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR)
{
    if (lprcBounds == NULL || hdcDraw == NULL) return E_INVALIDARG;
    Log(L"IViewObject.Draw " + std::to_wstring(dwDrawAspect) + L" " + std::to_wstring(lprcBounds->right - lprcBounds->left) +
        L"x" + std::to_wstring(lprcBounds->bottom - lprcBounds->top));
    for (LONG y = lprcBounds->top; y < lprcBounds->bottom; y += 50)
    {
        for (LONG x = lprcBounds->left; x < lprcBounds->right; x += 50)
        {
            RECT cell = {x, y, x + 50 < lprcBounds->right ? x + 50 : lprcBounds->right,
                         y + 50 < lprcBounds->bottom ? y + 50 : lprcBounds->bottom};
            HBRUSH brush = ::CreateSolidBrush(PatternAt(x - lprcBounds->left, y - lprcBounds->top));
            ::FillRect(hdcDraw, &cell, brush);
            ::DeleteObject(brush);
        }
    }
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::Freeze(DWORD dwDrawAspect, LONG, void*, DWORD* pdwFreeze)
{
    Log(L"IViewObject.Freeze " + std::to_wstring(dwDrawAspect));
    if (pdwFreeze == NULL) return E_POINTER;
    *pdwFreeze = static_cast<DWORD>(++m_frozen);
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::Unfreeze(DWORD dwFreeze)
{
    Log(L"IViewObject.Unfreeze " + std::to_wstring(dwFreeze));
    if (m_frozen > 0) --m_frozen;
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::SetExtent(DWORD dwDrawAspect, SIZEL* psizel)
{
    if (psizel == NULL) return E_POINTER;
    Log(L"IOleObject.SetExtent " + std::to_wstring(dwDrawAspect) + L" " + std::to_wstring(psizel->cx) + L"x" +
        std::to_wstring(psizel->cy));
    m_extent = *psizel;
    return S_OK;
}

STDMETHODIMP CFakeHtmlDocument::GetExtent(DWORD dwDrawAspect, SIZEL* psizel)
{
    Log(L"IOleObject.GetExtent " + std::to_wstring(dwDrawAspect));
    if (psizel == NULL) return E_POINTER;
    *psizel = m_extent;
    return S_OK;
}

} // namespace testkit
