/*
 * Records that the program is ending in a flag and in a window property, whose value need only
 * differ from NULL.
 */
#include "EndingMark.h"

LPCWSTR const CEndingMark::PropertyName = L"Corvana Ending";

bool CEndingMark::IsOn(HWND hWnd)
{
    return hWnd != NULL && ::GetPropW(hWnd, PropertyName) != NULL;
}

void CEndingMark::Set(HWND hWnd)
{
    m_bSet = true;
    if (hWnd != NULL && ::IsWindow(hWnd))
        ::SetPropW(hWnd, PropertyName, reinterpret_cast<HANDLE>(1));
}

void CEndingMark::Unmark(HWND hWnd)
{
    if (hWnd != NULL)
        ::RemovePropW(hWnd, PropertyName);
}
