// A feed's logo: picture address, alternative text and the page it points to.
#pragma once

#include <atlstr.h>

class CFeedImage
{
public:
    CFeedImage();
    virtual ~CFeedImage();

    CString GetUrl() const { return m_strUrl; }
    void SetUrl(LPCWSTR pszUrl) { m_strUrl = pszUrl; }
    CString GetTitle() const { return m_strTitle; }
    void SetTitle(LPCWSTR pszTitle) { m_strTitle = pszTitle; }
    CString GetLink() const { return m_strLink; }
    void SetLink(LPCWSTR pszLink) { m_strLink = pszLink; }

private:
    CString m_strUrl;
    CString m_strTitle;
    CString m_strLink;
};
