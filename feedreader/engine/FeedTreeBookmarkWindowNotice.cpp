// The site tree's notice of new and unread items found by updates.
#include "FeedTreeBookmarkWindow.h"

#include <mmsystem.h>

void CFeedTreeBookmarkWindow::ShowNotify(HWND hOwner, LPCWSTR pszText, int nFontSize, COLORREF clrText, bool bBold,
                                         bool bItalic)
{
    if (GetPopupCount() > 0) {
        kivane::CKivaneWindow* pPopup = GetPopups().begin()->second;
        if (pPopup != NULL) {
            pPopup->SetText(pszText);
            if (pPopup->IsWindow()) {
                pPopup->Invalidate();
                pPopup->UpdateWindow();
            }
        }
        return;
    }
    Show(hOwner, WM_APP_POPUPNOTIFY, 150, 100, 5, L"Corvana/RSS", pszText, nFontSize, L"ＭＳ ゴシック", clrText,
         RGB(200, 231, 175), bBold, bItalic);
    ::PlaySoundW(L"Windows XP Notify.wav", NULL, SND_ASYNC);
}

LRESULT CFeedTreeBookmarkWindow::OnPopupNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (lParam != 0)
        OnPopupClosed((HWND)lParam);
    m_nNewTotal = 0;
    m_nUnreadTotal = 0;
    if (wParam == 1 && m_pFrame != NULL)
        m_pFrame->ActivatePluginTab();
    return 0;
}

