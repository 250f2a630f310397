// The base of the bars in the frame's main rebar: how a bar reaches the frame object and the
// active tab. The frame outlives its bars and replaces the tab before the old one goes, so a bar
// holds no reference on either.
#pragma once

#include <windows.h>

class CBrowserFrame;
class CBrowserWnd;
class CLinkListFrame;
struct IPivlet;

class IBrowserFrameBar
{
public:
    IBrowserFrameBar() : m_pFrame(NULL), m_pBrowserWnd(NULL) {}
    virtual ~IBrowserFrameBar() {}
    // Told when the favourites pane is shown or hidden.
    virtual void OnFrameNotify1(DWORD) {}
    virtual void OnFrameNotify2(DWORD) {}

    int SetFrame(CBrowserFrame* pFrame, CBrowserWnd* pBrowserWnd)
    {
        m_pFrame = pFrame;
        m_pBrowserWnd = pBrowserWnd;
        return 0;
    }
    CBrowserFrame* GetFrame() const { return m_pFrame; }
    CBrowserWnd* GetBrowserWnd() const { return m_pBrowserWnd; }
    CLinkListFrame* GetLinkListFrame() const;
    // The floating browser with one reference; NULL without a frame or when it is not there.
    IPivlet* GetPivlet() const;
    HRESULT SetStatusText(LPCWSTR pszText);

protected:
    CBrowserFrame* m_pFrame;
    CBrowserWnd* m_pBrowserWnd;
};
