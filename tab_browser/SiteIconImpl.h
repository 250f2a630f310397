// The site icon of a window that shows pages: the declared icon is downloaded into the URL cache
// by an internet loader whose completion comes to the window; a failed download tries
// "../favicon.ico" of the icon's address, up to the site root. Chained into the window's map.
#pragma once

#include <atlbase.h>
#include <atlwin.h>
#include <shlwapi.h>

#include <set>
#include <vector>

#include "InetLoader.h"
#include "SiteIcon.h"
#include "UrlCache.h"

template <class T, WORD t_nNotifyCode, UINT t_nLoaderId>
class CSiteIconImpl : public CSiteIcon
{
public:
    // An icon is a small file: a body larger than this is no icon and is not kept in memory.
    static const DWORD MaxIconBytes = 1024 * 1024;

    CSiteIconImpl() : m_loader(t_nLoaderId)
    {
        // Icons load in the background: no dialog, and a certificate error is a failed load.
        m_loader.SetFlags(m_loader.GetFlags() | INTERNET_FLAG_NO_UI);
        m_loader.SetMaxDataSize(MaxIconBytes);
    }
    ~CSiteIconImpl() { m_loader.Stop(); }

    void SetIconUrl(LPCWSTR pszUrl) override
    {
        CSiteIcon::SetIconUrl(pszUrl);
        if (m_strIconUrl.IsEmpty() || !IsWebAddress(m_strIconUrl) || IsUrlCached(m_strIconUrl, FALSE))
            return;
        // An icon that could not be kept is not fetched again for every page of the site.
        if (m_notKept.count(m_strIconUrl) != 0)
            return;
        T* pThis = static_cast<T*>(this);
        m_loader.Stop();
        m_loader.Load(m_strIconUrl, pThis->m_hWnd);
    }

    // The loader's completion (WM_COMMAND, its id, code 4), consumed.
    BOOL ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult, DWORD dwMsgMapID = 0)
    {
        if (dwMsgMapID != 0 || uMsg != WM_COMMAND || LOWORD(wParam) != t_nLoaderId ||
            HIWORD(wParam) != tolmarch::INETLOADER_COMPLETE)
            return FALSE;
        lResult = 0;
        OnIconLoaded();
        return TRUE;
    }

protected:
    void StopIconLoad() { m_loader.Stop(); }

private:
    void OnIconLoaded()
    {
        T* pThis = static_cast<T*>(this);
        const CString strLoaded = m_loader.GetURL();
        if (m_loader.GetStatusCode() == 200 && m_loader.GetDataSize() >= 1 && m_loader.GetData() != NULL) {
            // "Ready" only when the icon is in the cache: the tab looks for it again on that word,
            // and a store that failed would start the same download again, without end.
            if (StoreUrlCacheEntry(strLoaded, m_loader.GetData(), m_loader.GetDataSize(), 0, 0, 0)) {
                if (pThis->IsWindow())
                    pThis->PostMessage(WM_COMMAND, MAKEWPARAM(t_nLoaderId, t_nNotifyCode), (LPARAM)pThis->m_hWnd);
            } else if (m_notKept.size() < kMaxNotKept) {
                m_notKept.insert(strLoaded);
            }
            return;
        }
        // One folder up; at the site root ".." gives the same address and the chain ends.
        const CString strFrom = m_strIconUrl;
        DWORD cch = (DWORD)strFrom.GetLength() + 32;
        std::vector<WCHAR> buffer(cch);
        if (FAILED(::UrlCombineW(strFrom, L"../favicon.ico", buffer.data(), &cch, 0))) {
            buffer.assign(cch + 1, L'\0');
            if (FAILED(::UrlCombineW(strFrom, L"../favicon.ico", buffer.data(), &cch, 0)))
                return;
        }
        // At the root some platforms keep the ".." instead of resolving it: the chain ends there too,
        // else it would climb without end.
        const CString strNext = buffer.data();
        if (strNext != strFrom && strNext.Find(L"/../") < 0)
            SetIconUrl(strNext);
    }

    // Addresses whose icon came but could not be stored, for the life of the window; a bound keeps
    // a page that names ever new icons from growing it without end.
    enum { kMaxNotKept = 256 };
    std::set<CString> m_notKept;
    tolmarch::CInetLoader m_loader;
};
