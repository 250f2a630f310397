/*
 * Builds the dragged text from the link: address alone for the URL format, otherwise address,
 * title and page text on separate lines, with empty ones left out.
 */
#include "LinkListDataObject.h"

bool CLinkListDataObject::GetText(CLIPFORMAT format, std::wstring* pText) const
{
    if (m_pItem == NULL)
        return false;
    *pText = (LPCWSTR)m_pItem->GetUrl();
    if (format == UrlFormat() || pText->empty())
        return true;
    const CString strTitle = m_pItem->GetTitle();
    const CString strText = m_pItem->GetText();
    if (!strTitle.IsEmpty())
        *pText += L"\r\n" + std::wstring((LPCWSTR)strTitle);
    if (!strText.IsEmpty())
        *pText += L"\r\n" + std::wstring((LPCWSTR)strText);
    return true;
}
