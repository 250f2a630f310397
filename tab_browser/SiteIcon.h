// The icon of a page's site: the address a page declares with a "SHORTCUT ICON" link, and the
// 16x16 icon read from that address's entry in the URL cache.
#pragma once

#include <atlbase.h>
#include <atlstr.h>
#include <exdisp.h>

class CSiteIcon
{
public:
    CSiteIcon() {}
    virtual ~CSiteIcon() {}

    // S_OK when the page declares an icon (the last such link wins), S_FALSE when none (the
    // address is then emptied), E_NOINTERFACE without HTML document or link collection.
    virtual HRESULT ParseLinkIcon(IWebBrowser2* pBrowser);
    virtual void GetIconUrl(CString* pUrl) const;
    virtual void SetIconUrl(LPCWSTR pszUrl);
    // A new icon for the caller to destroy, or NULL.
    virtual HICON GetIcon() const;

    // Only web addresses are fetched and read: a page must not make the tab read local or share files.
    static bool IsWebAddress(LPCWSTR pszUrl);

protected:
    CString m_strIconUrl;
};
