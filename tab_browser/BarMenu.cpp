/*
 * Routes menu tracking through one replaceable function pointer, which starts as the system's
 * tracker.
 */
#include "BarMenu.h"

namespace {

UINT CALLBACK SystemTrack(HMENU hMenu, UINT flags, int x, int y, HWND hWnd)
{
    return (UINT)::TrackPopupMenu(hMenu, flags | TPM_RETURNCMD, x, y, 0, hWnd, NULL);
}

PFN_TRACKBARMENU g_pfnTrack = SystemTrack;

} // namespace

UINT TrackBarMenu(HMENU hMenu, UINT flags, int x, int y, HWND hWnd)
{
    return g_pfnTrack(hMenu, flags | TPM_RETURNCMD, x, y, hWnd);
}

PFN_TRACKBARMENU SetBarMenuTracker(PFN_TRACKBARMENU pfn)
{
    PFN_TRACKBARMENU previous = g_pfnTrack;
    // NULL is never stored, so TrackBarMenu can call the pointer unchecked.
    g_pfnTrack = pfn != NULL ? pfn : SystemTrack;
    return previous;
}
