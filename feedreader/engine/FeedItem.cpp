/*
 * Builds items, strips tags from returned copies only, and orders items by release date; stored
 * texts keep their markup, which matching compares.
 */
#include "FeedItem.h"

#include "HtmlTags.h"

CFeedItem::CFeedItem()
    : m_nState(StateNew)
    , m_nLabel(LabelNone)
{
}

// The label is taken as given, without the range check of SetLabel.
CFeedItem::CFeedItem(const CString& strTitle, const CString& strLink, const CString& strDescription,
                     const CString& strContent, int nState, int nLabel, const CFeedEncFile& enclosure)
    : m_strTitle(strTitle)
    , m_strLink(strLink)
    , m_strDescription(strDescription)
    , m_strContent(strContent)
    , m_enclosure(enclosure)
    , m_nState(nState)
    , m_nLabel(nLabel)
{
}

CFeedItem::~CFeedItem()
{
}

CString CFeedItem::GetTitle(bool bStrip) const
{
    return bStrip ? RemoveHtmlTags(m_strTitle) : m_strTitle;
}

CString CFeedItem::GetDescription(bool bStrip) const
{
    return bStrip ? RemoveHtmlTags(m_strDescription) : m_strDescription;
}

void CFeedItem::SetLabel(int nLabel)
{
    // A label of 7 or -1 becomes 5, LabelNone.
    m_nLabel = (nLabel >= 0 && nLabel <= LabelDelete) ? nLabel : LabelNone;
}

bool CFeedItem::ReleaseDateGreater(const CFeedItem& a, const CFeedItem& b)
{
    // Equal dates give false both ways, so a stable sort keeps their order.
    return a.m_timeRelease > b.m_timeRelease;
}

bool CFeedItem::ReleaseDateLess(const CFeedItem& a, const CFeedItem& b)
{
    return a.m_timeRelease < b.m_timeRelease;
}
