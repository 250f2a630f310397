#include "FeedTreeBookmarkWindow.h"

void CFeedTreeBookmarkWindow::ShowNotify(HWND, LPCWSTR, int, COLORREF, bool, bool)
{
}
