// Application support of the WTL-style layer: message filters, idle handlers, the thread's
// message loop and the application module that keeps one loop per user-interface thread.
#pragma once

#include <atlbase.h>
#include <atlwin.h>
#include <commctrl.h>

#include <map>
#include <vector>

namespace WTL {

/////////////////////////////////////////////////////////////////////////////
// Resource helpers

namespace ModuleHelper {
inline HINSTANCE GetModuleInstance() { return ATL::_AtlBaseModule.GetModuleInstance(); }
inline HINSTANCE GetResourceInstance() { return ATL::_AtlBaseModule.GetResourceInstance(); }
// The module of the resource list that holds the resource; the current resource instance when
// none does (the later load then fails as it would have).
inline HINSTANCE FindResourceInstance(LPCTSTR lpszName, LPCTSTR lpszType)
{
    HINSTANCE hInst = ATL::AtlFindResourceInstance(lpszName, lpszType);
    return hInst != NULL ? hInst : ATL::_AtlBaseModule.GetResourceInstance();
}
} // namespace ModuleHelper

// Registers the common-control classes the given ICC_ flags name.
inline BOOL AtlInitCommonControls(DWORD dwFlags)
{
    INITCOMMONCONTROLSEX iccx = { sizeof(INITCOMMONCONTROLSEX), dwFlags };
    return ::InitCommonControlsEx(&iccx);
}

/////////////////////////////////////////////////////////////////////////////
// CMessageFilter, CIdleHandler, CMessageLoop

class CMessageFilter
{
public:
    // TRUE when the message was consumed and must not be translated or dispatched.
    virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;
};

class CIdleHandler
{
public:
    virtual BOOL OnIdle() = 0;
};

class CMessageLoop
{
public:
    std::vector<CMessageFilter*> m_aMsgFilter;
    std::vector<CIdleHandler*> m_aIdleHandler;
    MSG m_msg;

    CMessageLoop() { ::ZeroMemory(&m_msg, sizeof(m_msg)); }
    virtual ~CMessageLoop() {}

    BOOL AddMessageFilter(CMessageFilter* pMessageFilter)
    {
        if (pMessageFilter == NULL)
            return FALSE;
        m_aMsgFilter.push_back(pMessageFilter);
        return TRUE;
    }
    BOOL RemoveMessageFilter(CMessageFilter* pMessageFilter)
    {
        for (size_t i = 0; i < m_aMsgFilter.size(); ++i) {
            if (m_aMsgFilter[i] == pMessageFilter) {
                m_aMsgFilter.erase(m_aMsgFilter.begin() + (ptrdiff_t)i);
                return TRUE;
            }
        }
        return FALSE;
    }
    BOOL AddIdleHandler(CIdleHandler* pIdleHandler)
    {
        if (pIdleHandler == NULL)
            return FALSE;
        m_aIdleHandler.push_back(pIdleHandler);
        return TRUE;
    }
    BOOL RemoveIdleHandler(CIdleHandler* pIdleHandler)
    {
        for (size_t i = 0; i < m_aIdleHandler.size(); ++i) {
            if (m_aIdleHandler[i] == pIdleHandler) {
                m_aIdleHandler.erase(m_aIdleHandler.begin() + (ptrdiff_t)i);
                return TRUE;
            }
        }
        return FALSE;
    }

    // Runs until WM_QUIT and returns its exit code. Whenever the queue runs empty after a message
    // that counts as activity, the idle handlers are called once.
    int Run()
    {
        BOOL bDoIdle = TRUE;
        int nIdleCount = 0;
        for (;;) {
            while (bDoIdle && !::PeekMessage(&m_msg, NULL, 0, 0, PM_NOREMOVE)) {
                if (!OnIdle(nIdleCount++))
                    bDoIdle = FALSE;
            }
            BOOL bRet = ::GetMessage(&m_msg, NULL, 0, 0);
            if (bRet == -1)
                continue;
            if (!bRet)
                break;
            if (!PreTranslateMessage(&m_msg)) {
                ::TranslateMessage(&m_msg);
                ::DispatchMessage(&m_msg);
            }
            if (IsIdleMessage(&m_msg)) {
                bDoIdle = TRUE;
                nIdleCount = 0;
            }
        }
        return (int)m_msg.wParam;
    }

    // Mouse moves, paints and caret blinks do not restart idle processing.
    static BOOL IsIdleMessage(MSG* pMsg)
    {
        switch (pMsg->message) {
        case WM_MOUSEMOVE:
        case WM_NCMOUSEMOVE:
        case WM_PAINT:
        case 0x0118:   // system timer (caret blink)
            return FALSE;
        default:
            break;
        }
        return TRUE;
    }

    // Filters are asked from the most recently added to the first; the first that consumes the
    // message ends the search. A filter may remove itself or others while it runs: the walk goes
    // over the list as it was when the message came, asks each filter at most once, and skips one
    // removed before its turn.
    virtual BOOL PreTranslateMessage(MSG* pMsg)
    {
        const std::vector<CMessageFilter*> filters(m_aMsgFilter);
        for (size_t i = filters.size(); i > 0; --i) {
            CMessageFilter* pMessageFilter = filters[i - 1];
            if (pMessageFilter == NULL || !IsMessageFilter(pMessageFilter))
                continue;
            if (pMessageFilter->PreTranslateMessage(pMsg))
                return TRUE;
        }
        return FALSE;
    }
    BOOL IsMessageFilter(CMessageFilter* pMessageFilter) const
    {
        for (CMessageFilter* p : m_aMsgFilter) {
            if (p == pMessageFilter)
                return TRUE;
        }
        return FALSE;
    }

    // Calls every idle handler once; FALSE ends idle processing until the next activity.
    virtual BOOL OnIdle(int /*nIdleCount*/)
    {
        std::vector<CIdleHandler*> handlers(m_aIdleHandler);
        for (CIdleHandler* pIdleHandler : handlers) {
            if (pIdleHandler != NULL && IsIdleHandler(pIdleHandler))
                pIdleHandler->OnIdle();
        }
        return FALSE;
    }

private:
    bool IsIdleHandler(CIdleHandler* p) const
    {
        for (CIdleHandler* q : m_aIdleHandler)
            if (q == p)
                return true;
        return false;
    }
};

/////////////////////////////////////////////////////////////////////////////
// CAppModule: the application's module object; keeps the message loop of each user-interface
// thread so that windows can register their filters and idle handlers with it.

class CAppModule : public ATL::CComModule
{
public:
    DWORD m_dwMainThreadID;

    CAppModule() : m_dwMainThreadID(::GetCurrentThreadId()) { ::InitializeCriticalSection(&m_cs); }
    ~CAppModule() { ::DeleteCriticalSection(&m_cs); }
    CAppModule(const CAppModule&) = delete;
    CAppModule& operator=(const CAppModule&) = delete;

    HRESULT Init(ATL::_ATL_OBJMAP_ENTRY* pObjMap, HINSTANCE hInstance, const GUID* pLibID = NULL)
    {
        m_dwMainThreadID = ::GetCurrentThreadId();
        return ATL::CComModule::Init(pObjMap, hInstance, pLibID);
    }
    void Term()
    {
        ::EnterCriticalSection(&m_cs);
        m_mapMsgLoop.clear();
        ::LeaveCriticalSection(&m_cs);
        ATL::CComModule::Term();
    }

    // One loop per thread; FALSE when this thread already has one.
    BOOL AddMessageLoop(CMessageLoop* pMsgLoop)
    {
        if (pMsgLoop == NULL)
            return FALSE;
        ::EnterCriticalSection(&m_cs);
        BOOL bRet = m_mapMsgLoop.emplace(::GetCurrentThreadId(), pMsgLoop).second ? TRUE : FALSE;
        ::LeaveCriticalSection(&m_cs);
        return bRet;
    }
    BOOL RemoveMessageLoop()
    {
        ::EnterCriticalSection(&m_cs);
        BOOL bRet = m_mapMsgLoop.erase(::GetCurrentThreadId()) != 0 ? TRUE : FALSE;
        ::LeaveCriticalSection(&m_cs);
        return bRet;
    }
    CMessageLoop* GetMessageLoop(DWORD dwThreadID = ::GetCurrentThreadId()) const
    {
        ::EnterCriticalSection(&m_cs);
        auto it = m_mapMsgLoop.find(dwThreadID);
        CMessageLoop* pLoop = it != m_mapMsgLoop.end() ? it->second : NULL;
        ::LeaveCriticalSection(&m_cs);
        return pLoop;
    }

private:
    mutable CRITICAL_SECTION m_cs;
    std::map<DWORD, CMessageLoop*> m_mapMsgLoop;
};

} // namespace WTL

#ifndef _WTL_NO_AUTOMATIC_NAMESPACE
using namespace WTL;
#endif
