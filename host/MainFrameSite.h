// The main frame's COM object: what the plugins see as their site. One object
// with one identity answers ICorvanaMainFrame, IOleClientSite, IOleInPlaceSite,
// IOleInPlaceFrame and IOleCommandTarget. It lives inside its CMainFrame and
// lasts as long as that object: the reference count is kept (interlocked,
// starting at 1) but never ends the object's life.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <docobj.h>

#include "CorvanaContract.h"
#include "CorvanaEngine.h"

class CMainFrame;

class CMainFrameSite :
    public ICorvanaMainFrame,
    public IOleClientSite,
    public IOleInPlaceSite,
    public IOleInPlaceFrame,
    public IOleCommandTarget
{
public:
    explicit CMainFrameSite(CMainFrame* pFrame);
    virtual ~CMainFrameSite() {}
    CMainFrameSite(const CMainFrameSite&) = delete;
    CMainFrameSite& operator=(const CMainFrameSite&) = delete;

    // The identity handed to the plugins as their site.
    IUnknown* GetUnknown() { return static_cast<ICorvanaMainFrame*>(this); }
    LONG RefCount() const { return m_cRef; }

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // ICorvanaMainFrame
    STDMETHOD(GetTitle)(BSTR* title) override;
    STDMETHOD(SetTitle)(IUnknown* plugin, BSTR title) override;
    STDMETHOD(SetPluginMenu)(IUnknown* plugin, HMENU menu) override;
    STDMETHOD(ShowMainWindow)(VARIANT_BOOL show) override;

    // IOleClientSite
    STDMETHOD(SaveObject)() override;
    STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) override;
    STDMETHOD(GetContainer)(IOleContainer** ppContainer) override;
    STDMETHOD(ShowObject)() override;
    STDMETHOD(OnShowWindow)(BOOL fShow) override;
    STDMETHOD(RequestNewObjectLayout)() override;

    // IOleWindow (of IOleInPlaceSite and IOleInPlaceFrame)
    STDMETHOD(GetWindow)(HWND* phwnd) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) override;

    // IOleInPlaceSite
    STDMETHOD(CanInPlaceActivate)() override;
    STDMETHOD(OnInPlaceActivate)() override;
    STDMETHOD(OnUIActivate)() override;
    STDMETHOD(GetWindowContext)(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect,
                                LPRECT lprcClipRect, LPOLEINPLACEFRAMEINFO lpFrameInfo) override;
    STDMETHOD(Scroll)(SIZE scrollExtant) override;
    STDMETHOD(OnUIDeactivate)(BOOL fUndoable) override;
    STDMETHOD(OnInPlaceDeactivate)() override;
    STDMETHOD(DiscardUndoState)() override;
    STDMETHOD(DeactivateAndUndo)() override;
    STDMETHOD(OnPosRectChange)(LPCRECT lprcPosRect) override;

    // IOleInPlaceUIWindow
    STDMETHOD(GetBorder)(LPRECT lprectBorder) override;
    STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS pborderwidths) override;
    STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS pborderwidths) override;
    STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR pszObjName) override;

    // IOleInPlaceFrame
    STDMETHOD(InsertMenus)(HMENU hmenuShared, LPOLEMENUGROUPWIDTHS lpMenuWidths) override;
    STDMETHOD(SetMenu)(HMENU hmenuShared, HOLEMENU holemenu, HWND hwndActiveObject) override;
    STDMETHOD(RemoveMenus)(HMENU hmenuShared) override;
    STDMETHOD(SetStatusText)(LPCOLESTR pszStatusText) override;
    STDMETHOD(EnableModeless)(BOOL fEnable) override;
    STDMETHOD(TranslateAccelerator)(LPMSG lpmsg, WORD wID) override;

    // IOleCommandTarget
    STDMETHOD(QueryStatus)(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT* pCmdText) override;
    STDMETHOD(Exec)(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
                    VARIANT* pvaOut) override;

private:
    CMainFrame* m_pFrame;
    volatile LONG m_cRef;
};
