// A fake page's document draws itself: cells of 50 x 50 page pixels, each of its own colour, so
// that a test can tell which part of the page landed where; freezing and the extent are logged.
#include "FakeHtmlDocument.h"

#include <algorithm>
#include <string>

#include "FakePageObjects.h"

namespace testkit {

COLORREF CFakeHtmlDocument::PagePixel(LONG x, LONG y)
{
    const LONG cx = x / 50;
    const LONG cy = y / 50;
    return RGB((cx * 37 + 20) & 0xFF, (cy * 53 + 40) & 0xFF, ((cx + cy) * 11 + 60) & 0xFF);
}

STDMETHODIMP CFakeHtmlDocument::Draw(DWORD dwDrawAspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdcDraw,
                                     LPCRECTL lprcBounds, LPCRECTL, WINBOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR)
{
    if (hdcDraw == NULL || lprcBounds == NULL) return E_INVALIDARG;
    Log(L"IViewObject.Draw " + std::to_wstring(dwDrawAspect) + L" " + std::to_wstring(lprcBounds->right - lprcBounds->left) +
        L"x" + std::to_wstring(lprcBounds->bottom - lprcBounds->top));
    const HtmlNode* scroller = m_tree->Doctype().empty() ? m_tree->Body() : m_tree->Root();
    LONG scroll[4] = {};
    if (scroller != nullptr) FakeNumbers(scroller, L"fake-scroll", 4, scroll);
    // The bounds are the view while drawing: a view as large as the page shows it from the top.
    scroll[0] = std::max<LONG>(0, std::min<LONG>(scroll[0], scroll[2] - (lprcBounds->right - lprcBounds->left)));
    scroll[1] = std::max<LONG>(0, std::min<LONG>(scroll[1], scroll[3] - (lprcBounds->bottom - lprcBounds->top)));
    // The bounds show the page from its scroll position on, cell by cell.
    for (LONG top = lprcBounds->top; top < lprcBounds->bottom;)
    {
        const LONG pageY = top - lprcBounds->top + scroll[1];
        const LONG bottom = std::min<LONG>(lprcBounds->bottom, top + (50 - pageY % 50));
        for (LONG left = lprcBounds->left; left < lprcBounds->right;)
        {
            const LONG pageX = left - lprcBounds->left + scroll[0];
            const LONG right = std::min<LONG>(lprcBounds->right, left + (50 - pageX % 50));
            RECT cell = {left, top, right, bottom};
            HBRUSH brush = ::CreateSolidBrush(PagePixel(pageX, pageY));
            ::FillRect(hdcDraw, &cell, brush);
            ::DeleteObject(brush);
            left = right;
        }
        top = bottom;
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
