// The owner side of the feed reader's pop-up notices: opens notices at the taskbar edge, stacks
// them and keeps the index of the open ones. A base mixed into the owning window class, not a
// window itself; the owner implements ShowNotify and closes its notices with CloseAll before it
// is destroyed.
#pragma once

#include <windows.h>

#include <map>

#include "KivaneWindow.h"

namespace kivane {

class CKivaneParentWindow
{
public:
    // Which screen edge the taskbar stands at.
    enum TaskbarEdge { EdgeTop, EdgeBottom, EdgeLeft, EdgeRight };

    CKivaneParentWindow();

    // Destroys every open notice, deletes its object and empties the index.
    virtual void CloseAll();
    // Destroys the notice of this window (when the index holds it) and forgets it.
    virtual void OnPopupClosed(HWND hWndPopup);
    // Opens one more notice; nothing while the screen saver runs. Width and height are those of
    // the whole window; font size in tenths of a point.
    virtual void Show(HWND hWndOwner, UINT uNotifyMsg, int nWidth, int nHeight, int nDisplaySeconds,
                      LPCWSTR pszCaption, LPCWSTR pszText, int nFontSize, LPCWSTR pszFontFace,
                      COLORREF clrText, COLORREF clrBack, bool bBold, bool bItalic);
    // Releases the index only: the owner has closed its notices before.
    virtual ~CKivaneParentWindow();
    // The owner's way of showing its notice.
    virtual void ShowNotify(HWND hWndOwner, LPCWSTR pszText, int nFontSize, COLORREF clrText, bool bBold,
                            bool bItalic) = 0;

    // Number of open notices.
    size_t GetPopupCount() const { return m_mapPopups.size(); }
    // The open notices by window handle.
    const std::map<HWND, CKivaneWindow*>& GetPopups() const { return m_mapPopups; }

    // The edge of a taskbar rectangle relative to the work area, by their centre points.
    static TaskbarEdge GetTaskbarEdge(const RECT& rcTaskbar, const RECT& rcWork);
    // The window rectangle of a W x H notice when n notices are open already.
    static RECT PlaceNotice(const RECT& rcTaskbar, const RECT& rcWork, int n, int nWidth, int nHeight);

private:
    CKivaneParentWindow(const CKivaneParentWindow&) = delete;
    CKivaneParentWindow& operator=(const CKivaneParentWindow&) = delete;

    std::map<HWND, CKivaneWindow*> m_mapPopups;
};

} // namespace kivane
