#include "FeedSite.h"

#include "HtmlTags.h"

#include <PageHtml.h>

namespace {

// The snippet lands in both list pages, which run script, and its texts come from the feed: it is
// built by the rules the page cleaner keeps markup by. A text value loses backticks (some engines
// write a value holding one back out without quotes) and control characters, and every character
// that could end the attribute or open markup becomes a reference.
CString AttributeText(const CString& strText)
{
    CString strValue;
    for (int i = 0; i < strText.GetLength(); ++i) {
        const wchar_t ch = strText[i];
        if (ch == L'`')
            continue;
        strValue += (ch < 0x20 || ch == 0x7F) ? L' ' : ch;
    }
    return tolmarch::EscapeHtmlAttribute(strValue);
}

// An address as the cleaner keeps one: only a web address, read as a browser reads it; empty
// for anything else.
CString AttributeAddress(const CString& strUrl)
{
    return tolmarch::EscapeHtmlAttribute(tolmarch::WebAddressOf(strUrl));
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
    const CString strUrl = AttributeAddress(m_image.GetUrl());
    if (strUrl.IsEmpty())
        return L"";

    CString strPicture;
    const CString strTitle = m_image.GetTitle();
    if (strTitle.IsEmpty())
        strPicture.Format(L"<img src=\"%s\" border=\"0\" style=\"max-height:40px;\" "
                          L"onerror=\"this.style.visibility='hidden';\"/>",
                          strUrl.GetString());
    else
        strPicture.Format(L"<img src=\"%s\" alt=\"%s\" style=\"max-height:40px;\" "
                          L"onerror=\"this.style.visibility='hidden';\"/>",
                          strUrl.GetString(), AttributeText(strTitle).GetString());

    const CString strLink = AttributeAddress(m_image.GetLink());
    if (strLink.IsEmpty())
        return strPicture;
    CString strHtml;
    strHtml.Format(L"<a href=\"%s\">%s</a>", strLink.GetString(), strPicture.GetString());
    return strHtml;
}
