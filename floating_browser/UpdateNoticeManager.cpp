/*
 * Keeps a list of notice windows and one background picture that they all borrow. ShowNotice picks
 * a closed notice or makes a new one, and places it above those still open. The critical section
 * guards the list and the picture pointer.
 */
#include "UpdateNoticeManager.h"

#include <atlbase.h>

#include "PivletHelpers.h"
#include "UpdateNoticeWnd.h"
#include "resource.h"

CUpdateNoticeManager::CUpdateNoticeManager()
{
    ::InitializeCriticalSection(&m_cs);
}

CUpdateNoticeManager::~CUpdateNoticeManager()
{
    // The notices hold a plain pointer to the picture, so they go before it is deleted.
    CloseAll();
    delete m_pBackground;
    ::DeleteCriticalSection(&m_cs);
}

void CUpdateNoticeManager::ShowNotice(IBrowserWnd* pWindow)
{
    if (pWindow == NULL)
        return;
    ::EnterCriticalSection(&m_cs);
    if (!m_backgroundTried) {
        m_backgroundTried = true;
        m_pBackground = LoadPngResource(_AtlBaseModule.GetModuleInstance(), IDB_UPDATENOTICE);
    }
    int shown = 0;
    CUpdateNoticeWnd* pReuse = nullptr;
    // Walking backwards keeps the remaining indexes valid after an erase. With one open and two
    // closed notices, shown is 1, the later closed one is reused and the other deleted.
    for (size_t i = m_notices.size(); i-- > 0;) {
        CUpdateNoticeWnd* p = m_notices[i];
        if (p->m_hWnd != NULL && ::IsWindow(p->m_hWnd)) {
            ++shown;
        } else if (pReuse == nullptr) {
            pReuse = p;
        } else {
            m_notices.erase(m_notices.begin() + i);
            delete p;
        }
    }
    if (pReuse == nullptr) {
        pReuse = new CUpdateNoticeWnd(m_pBackground);
        m_notices.push_back(pReuse);
    }
    pReuse->Show(pWindow, shown);
    ::LeaveCriticalSection(&m_cs);
}

void CUpdateNoticeManager::CloseAll()
{
    std::vector<CUpdateNoticeWnd*> notices;
    ::EnterCriticalSection(&m_cs);
    // Taking the list out under the lock lets the windows be destroyed without holding it.
    notices.swap(m_notices);
    ::LeaveCriticalSection(&m_cs);
    for (CUpdateNoticeWnd* p : notices) {
        if (p->m_hWnd != NULL && ::IsWindow(p->m_hWnd))
            p->DestroyWindow();
        delete p;
    }
}

void CUpdateNoticeManager::FreePicture()
{
    CloseAll();
    Gdiplus::Bitmap* pBackground;
    ::EnterCriticalSection(&m_cs);
    pBackground = m_pBackground;
    m_pBackground = nullptr;
    // Marked as tried so that ShowNotice does not load the picture again.
    m_backgroundTried = true;
    ::LeaveCriticalSection(&m_cs);
    delete pBackground;
}

std::vector<CUpdateNoticeWnd*> CUpdateNoticeManager::Notices()
{
    ::EnterCriticalSection(&m_cs);
    std::vector<CUpdateNoticeWnd*> copy = m_notices;
    ::LeaveCriticalSection(&m_cs);
    return copy;
}
