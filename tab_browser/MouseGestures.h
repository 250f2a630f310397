// Mouse gestures over the pages: each tab's page window chains its messages here. A stroke drawn
// with the right button held is shown as a red trail, its directions in the status bar, and on
// release the command bound to the directions goes to the owner window.
#pragma once

#include <atlbase.h>
#include <atlwin.h>
#include <atlstr.h>

#include <vector>

#include "MouseGesturesAction.h"
#include "MouseTrailWnd.h"

class CMouseGestures : public CMessageMap
{
public:
    CMouseGestures();
    virtual ~CMouseGestures();

    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID = 0);

    void SetOwnerWindow(HWND hWnd) { m_hWndOwner = hWnd; }
    void SetStatusBar(HWND hWnd) { m_hWndStatusBar = hWnd; }
    BOOL IsEnabled() const { return m_bEnabled; }
    void SetEnabled(BOOL bEnabled) { m_bEnabled = bEnabled != FALSE; }
    BOOL IsActive() const { return m_bActive; }
    BOOL IsArmed() const { return m_bArmed; }

    // Directions of a stroke; with fewer than two points the output is left as it was.
    static void RecognizeDirections(const std::vector<POINT>& points, GestureDirections& directions);

    void ShowProgress();
    void EndTrail();

    const std::vector<CMouseGesturesAction>& GetActions() const { return m_actions; }
    CMouseTrailWnd& GetTrail() { return m_trail; }

private:
    LRESULT OnMouseMove(HWND hWnd, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnRButtonUp(HWND hWnd, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    void AddAction(UINT nCommand, const GestureDirection* directions, size_t count);

    bool m_bEnabled;
    HWND m_hWndOwner;
    bool m_bActive;
    bool m_bArmed;
    bool m_bSwallowRButtonUp;
    POINT m_ptStart;
    HWND m_hWndStatusBar;
    CString m_strShown;
    CMouseTrailWnd m_trail;
    std::vector<CMouseGesturesAction> m_actions;
};
