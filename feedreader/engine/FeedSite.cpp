#include "FeedSite.h"

#include "HtmlTags.h"

#include <PageHtml.h>

namespace {

// The snippet lands in a page that runs script, and its texts come from the feed: every character
// that could end the attribute or open markup becomes a reference.
CString EscapeHtml(const CString& strText)
{
    return tolmarch::EscapeHtmlAttribute(strText);
}

// Only web addresses go into the page; a script or data address would run or show in it.
bool IsWebAddress(const CString& strUrl)
{
    return _wcsnicmp(strUrl, L"http://", 7) == 0 || _wcsnicmp(strUrl, L"https://", 8) == 0;
}

} // namespace

CFeedSite::CFeedSite()
    : m_bUseCommon(true)
    , m_nUnreadCount(0)
    , m_nAllCount(0)
    , m_strItemFileId(L"test")
    , m_bEnabled(true)
    , m_bKeepGenre(false)
    , m_nState(StateRead)
    , m_nSavedState(StateRead)
{
}

CFeedSite::~CFeedSite()
{
}

CString CFeedSite::GetTitle(bool bStrip) const
{
    return bStrip ? RemoveHtmlTags(m_strTitle) : m_strTitle;
}

CString CFeedSite::GetDescription(bool bStrip) const
{
    return bStrip ? RemoveHtmlTags(m_strDescription) : m_strDescription;
}

void CFeedSite::SetState(int nState)
{
    if (m_nState == StateRead || m_nState == StateNew || m_nState == StateUnread)
        m_nSavedState = m_nState;
    m_nState = nState;
}

CString CFeedSite::GetImageHtml() const
{
    const CString strUrl = m_image.GetUrl();
    if (strUrl.IsEmpty() || !IsWebAddress(strUrl))
        return L"";

    CString strPicture;
    const CString strTitle = m_image.GetTitle();
    if (strTitle.IsEmpty())
        strPicture.Format(L"<img src=\"%s\" border=\"0\" style=\"max-height:40px;\" "
                          L"onerror=\"this.style.visibility='hidden';\"/>",
                          EscapeHtml(strUrl).GetString());
    else
        strPicture.Format(L"<img src=\"%s\" alt=\"%s\" style=\"max-height:40px;\" "
                          L"onerror=\"this.style.visibility='hidden';\"/>",
                          EscapeHtml(strUrl).GetString(), EscapeHtml(strTitle).GetString());

    const CString strLink = m_image.GetLink();
    if (strLink.IsEmpty() || !IsWebAddress(strLink))
        return strPicture;
    CString strHtml;
    strHtml.Format(L"<a href=\"%s\">%s</a>", EscapeHtml(strLink).GetString(), strPicture.GetString());
    return strHtml;
}
