// Stops pages from opening new browser windows that the user did not ask for: it watches the
// user's presses on the control's documents and cancels NewWindow2 when none stands behind it.
// Used on the thread of the browser control it is attached to.
#pragma once

#include <atlbase.h>
#include <atlcom.h>
#include <atlwin.h>
#include <exdisp.h>
#include <mshtml.h>

#include <vector>

#include "HTMLEventSink.h"

enum PopupBlockerState
{
    PBS_ENABLED = 0,    // watching
    PBS_DISABLED = 1,   // switched off: everything is allowed, no document is watched
    PBS_BLOCKED = 2,    // watching, and a window was blocked on the current top-level page
};

enum UserActionState
{
    UAS_NONE = 0,
    UAS_DOWN = 1,   // a button or key went down on something the user acts on, and is still down
    UAS_UP = 2,     // it came up again
};

// Posted to the owner when the state changed: lParam the new state.
#define WM_POPUPBLOCKER_STATE (WM_APP + 0x10)
// Sent to the owner with a zeroed POINT* in lParam: the owner fills the screen point of the
// balloon's stem and answers 1.
#define WM_POPUPBLOCKER_GETANCHOR (WM_APP + 0x11)

class CPopupBlocker : public IDispEventSimpleImpl<1, CPopupBlocker, &DIID_DWebBrowserEvents2>, public CMessageMap
{
public:
    // The sink on one watched document.
    class CHTMLDocumentEvents : public IDispEventSimpleImpl<1, CHTMLDocumentEvents, &kDiidHTMLDocumentEvents>
    {
    public:
        CHTMLDocumentEvents(IHTMLDocument2* pDocument, UserActionState* pUserAction, DWORD* pUserActionTick);
        virtual ~CHTMLDocumentEvents();

        BEGIN_SINK_MAP(CHTMLDocumentEvents)
            SINK_ENTRY_INFO(1, kDiidHTMLDocumentEvents, -605, OnMouseDown, &kNoArguments)
            SINK_ENTRY_INFO(1, kDiidHTMLDocumentEvents, -607, OnMouseUp, &kNoArguments)
            SINK_ENTRY_INFO(1, kDiidHTMLDocumentEvents, -602, OnKeyDown, &kNoArguments)
            SINK_ENTRY_INFO(1, kDiidHTMLDocumentEvents, -604, OnKeyUp, &kNoArguments)
        END_SINK_MAP()

        virtual void __stdcall OnMouseDown();
        virtual void __stdcall OnMouseUp();
        virtual void __stdcall OnKeyDown();
        virtual void __stdcall OnKeyUp();

        HRESULT GetDocument(IHTMLDocument2** ppDocument);
        HRESULT GetEventObject(IHTMLEventObj** ppEvent);
        bool IsDocument(IHTMLDocument2* pDocument) const;

        // The user-action change an event makes: for the mouse any button, for keys Enter, Space,
        // the arrows or any key with Alt, Ctrl or Shift; on an element that the user acts on (by
        // its tag, or by the given handler properties) or on one of its parents.
        static bool KeyCounts(IHTMLEventObj* pEvent);
        static bool ActsOnElement(IHTMLEventObj* pEvent, const wchar_t* const* ppszHandlers, size_t cHandlers);

        static _ATL_FUNC_INFO kNoArguments;

    private:
        void Handle(bool fKey, const wchar_t* const* ppszHandlers, size_t cHandlers, UserActionState newState);

        CComPtr<IHTMLDocument2> m_spDocument;
        UserActionState* m_pUserAction;
        DWORD* m_pUserActionTick;
    };

    CPopupBlocker();
    virtual ~CPopupBlocker();

    BEGIN_SINK_MAP(CPopupBlocker)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, 250, OnBeforeNavigate2, &kBeforeNavigate2Info)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, 252, OnNavigateComplete2, &kNavigateComplete2Info)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, 251, OnNewWindow2Event, &kNewWindow2Info)
        SINK_ENTRY_INFO(1, DIID_DWebBrowserEvents2, 253, OnQuit, &kOnQuitInfo)
    END_SINK_MAP()

    virtual void __stdcall OnBeforeNavigate2(IDispatch* pDisp, VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName,
                                             VARIANT* PostData, VARIANT* Headers, VARIANT_BOOL* Cancel);
    virtual void __stdcall OnNavigateComplete2(IDispatch* pDisp, VARIANT* URL);
    virtual void __stdcall OnNewWindow2(IDispatch** ppDisp, VARIANT_BOOL* Cancel);
    virtual void __stdcall OnQuit();
    // The control's own new-window event. An owner that hands every new window to OnNewWindow2
    // itself, before it opens one, has it judged there: a second judgement would find the user's
    // action already spent and cancel a window the owner has opened.
    void __stdcall OnNewWindow2Event(IDispatch** ppDisp, VARIANT_BOOL* Cancel)
    {
        if (!m_fOwnerJudgesNewWindows)
            OnNewWindow2(ppDisp, Cancel);
    }
    void SetOwnerJudgesNewWindows(BOOL fOwnerJudges) { m_fOwnerJudgesNewWindows = fOwnerJudges; }

    // The balloon's messages.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;

    BOOL Attach(HWND hwndOwner, IWebBrowser2* pBrowser);
    BOOL Detach(BOOL fClearSinks);
    BOOL SetOwnerWindow(HWND hwndOwner);
    BOOL SetBrowser(IWebBrowser2* pBrowser);
    PopupBlockerState SetState(PopupBlockerState state);
    PopupBlockerState GetState() const { return m_state; }
    void EnableNotice(BOOL fEnable) { m_fNotice = fEnable; }
    int ShowNotice();
    BOOL HideNotice();
    BOOL ClearDocumentSinks();
    BOOL RemoveDocumentSink(IHTMLDocument2* pDocument);
    int AddDocumentSink(IHTMLDocument2* pDocument);
    int HookDocument(IHTMLDocument2* pDocument);
    int HookFrames(IHTMLFramesCollection2* pFrames);
    BOOL IsAllowedUrl(LPCWSTR pszUrl) const;
    BOOL IsFocusInObjectElement();
    CString FormatNoticeText(LPCWSTR pszTemplate);
    static int ReplacePlaceholder(CString& strText, LPCWSTR pszValue, LPCWSTR pszOpen, LPCWSTR pszClose,
                                  int nDefaultLength);

    // What a watched document records when the user acts on it.
    void SetUserAction(UserActionState action, DWORD tick)
    {
        m_userAction = action;
        m_userActionTick = tick;
    }
    UserActionState GetUserAction() const { return m_userAction; }
    DWORD GetUserActionTick() const { return m_userActionTick; }
    size_t GetDocumentSinkCount() const { return m_sinks.size(); }
    HWND GetBalloon() const { return m_balloon.m_hWnd; }

    // The allow lists: no part of the system fills them yet.
    std::vector<CString> m_allowDomains;
    std::vector<CString> m_allowUrlPrefixes;

    // The clock of user actions and of "javascript:" navigations; tests may replace it.
    static DWORD(WINAPI* s_pfnTickCount)();

    static const DWORD kUserActionWindow = 1000;
    static const UINT_PTR IDT_POPUPBLOCKER_HIDE = 0x5322;
    static const UINT_PTR IDT_POPUPBLOCKER_TRACK = 0x5323;

    static _ATL_FUNC_INFO kBeforeNavigate2Info;
    static _ATL_FUNC_INFO kNavigateComplete2Info;
    static _ATL_FUNC_INFO kNewWindow2Info;
    static _ATL_FUNC_INFO kOnQuitInfo;

private:
    static void CALLBACK NoticeTimerProc(HWND hwnd, UINT uMsg, UINT_PTR idEvent, DWORD dwTime);
    void DisconnectBrowser();
    bool UserActionStands() const;
    bool OwnerHidden() const;

    DWORD m_dwCookieUnused;
    std::vector<CHTMLDocumentEvents*> m_sinks;
    PopupBlockerState m_state;
    UserActionState m_userAction;
    DWORD m_userActionTick;
    int m_blockedCount;
    BOOL m_fNotice;
    BOOL m_fOwnerJudgesNewWindows = FALSE;
    HWND m_hwndOwner;
    IWebBrowser2* m_pBrowser;
    CContainedWindow m_balloon;
    wchar_t* m_pszNoticeText;
};
