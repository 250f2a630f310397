/*
 * Builds a run from strings or from an XML element, writes it back, and draws it into a device
 * context. Strings go in through the setters, where null leaves the field as it was. A colour
 * stays unset until one is given; an unset colour is left out on saving and left to the device
 * context on drawing. Draw returns the rectangle that remains to the right, so that runs can
 * follow one another on a line.
 */
#include "Text.h"
#include "XmlHelpers.h"

#include <HtmlEntity.h>
#include <WebColorTable.h>

namespace tolmarch {
namespace trellin {

namespace {

void RemoveLineBreaks(CString& strText)
{
    strText.Remove(L'\n');
    strText.Remove(L'\r');
}

CString TextFormatColor(COLORREF cr)
{
    wchar_t buffer[16] = {};
    DWORD cch = 16;
    CWebColorTable::FormatColor(cr, buffer, &cch, FALSE);
    return CString(buffer);
}

} // namespace

CText::CText() : m_crBg((COLORREF)-1), m_crFg((COLORREF)-1)
{
}

// Delegating first marks both colours unset, so a null colour argument still leaves a defined
// value.
CText::CText(LPCWSTR pszText, LPCWSTR pszBgColor, LPCWSTR pszFgColor, LPCWSTR pszHref, LPCWSTR pszStyle)
    : CText()
{
    SetText(pszText);
    SetBgColorText(pszBgColor);
    SetFgColorText(pszFgColor);
    SetHref(pszHref);
    SetStyle(pszStyle);
}

CText::~CText()
{
}

BOOL CText::SetText(LPCWSTR pszText)
{
    if (!pszText)
        return FALSE;
    m_strText = pszText;
    // Breaks go before entities are decoded, so a break that decoding itself yields stays in the
    // text.
    RemoveLineBreaks(m_strText);
    CHtmlEntity::Decode(m_strText);
    return TRUE;
}

BOOL CText::SetBgColorText(LPCWSTR pszColor)
{
    if (!pszColor)
        return FALSE;
    m_crBg = CWebColorTable::GetColor(pszColor);
    return TRUE;
}

BOOL CText::SetFgColorText(LPCWSTR pszColor)
{
    if (!pszColor)
        return FALSE;
    m_crFg = CWebColorTable::GetColor(pszColor);
    return TRUE;
}

BOOL CText::SetHref(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strHref = psz;
    return TRUE;
}

BOOL CText::SetStyle(LPCWSTR psz)
{
    if (!psz)
        return FALSE;
    m_strStyle = psz;
    return TRUE;
}

CString CText::ColorText(COLORREF cr)
{
    return IsSet(cr) ? CWebColorTable::ColorToString(cr, TRUE) : CString();
}

// The element is created but not inserted; that is left to the caller. COM errors pass through to
// the caller, unlike in LoadFromXml.
IXMLDOMElementPtr CText::SaveToXml(IXMLDOMDocument* pDoc, LPCWSTR pszTag)
{
    IXMLDOMDocumentPtr doc(pDoc);
    IXMLDOMElementPtr element = doc->createElement(pszTag ? pszTag : L"text");
    if (IsSet(m_crBg))
        element->setAttribute(L"bgcolor", (LPCWSTR)TextFormatColor(m_crBg));
    if (IsSet(m_crFg))
        element->setAttribute(L"fgcolor", (LPCWSTR)TextFormatColor(m_crFg));
    if (!m_strHref.IsEmpty())
        element->setAttribute(L"href", (LPCWSTR)m_strHref);
    if (!m_strStyle.IsEmpty())
        element->setAttribute(L"style", (LPCWSTR)m_strStyle);
    element->Puttext((LPCWSTR)m_strText);
    return element;
}

// An absent attribute leaves its field alone, so loading into a used run keeps old values. After a
// COM error the fields already read stay changed.
BOOL CText::LoadFromXml(IXMLDOMElement* pElement)
{
    if (!pElement)
        return FALSE;
    try
    {
        CString value;
        if (xml::GetAttribute(pElement, L"bgcolor", value))
            SetBgColorText(value);
        // Both names set the text colour; "fgcolor" is read second and wins. Saving writes
        // "fgcolor".
        if (xml::GetAttribute(pElement, L"color", value))
            SetFgColorText(value);
        if (xml::GetAttribute(pElement, L"fgcolor", value))
            SetFgColorText(value);
        if (xml::GetAttribute(pElement, L"href", value))
            SetHref(value);
        if (xml::GetAttribute(pElement, L"style", value))
            SetStyle(value);
        SetText(xml::Text(pElement));
        return TRUE;
    }
    catch (const _com_error&)
    {
        return FALSE;
    }
}

// Uses the font selected in hDC; null measures the run's own text. A failed call leaves the size 0
// by 0.
SIZE CText::Measure(HDC hDC, LPCWSTR pszText) const
{
    SIZE size = { 0, 0 };
    const wchar_t* p = pszText ? pszText : m_strText.GetString();
    GetTextExtentPoint32W(hDC, p, (int)wcslen(p), &size);
    return size;
}

RECT CText::Draw(HDC hDC, const RECT& rc, const POINT* pShadowOffset, COLORREF crShadow) const
{
    const int nWidth = Measure(hDC, nullptr).cx;
    CString strDraw = m_strText;
    if (rc.right - rc.left < nWidth)
    {
        // Example with 10 characters of 10 pixels, "..." 9 wide and 80 available: nExcess is 100 -
        // 71 = 29. The tail from 5 is 50, from 7 it is 30, from 8 only 20, so best is 7 and the
        // result takes 79.
        const int nAvailable = (rc.right - rc.left) - Measure(hDC, L"...").cx;
        const int nExcess = nWidth - nAvailable;
        // Tails only narrow as they start later, so the longest prefix whose tail still covers
        // the excess is found by bisection: a huge title costs a few measurements, not one each.
        int lo = 1, hi = m_strText.GetLength() - 1, best = 0;
        while (lo <= hi)
        {
            const int mid = lo + (hi - lo) / 2;
            SIZE tail = { 0, 0 };
            GetTextExtentPoint32W(hDC, m_strText.GetString() + mid, m_strText.GetLength() - mid, &tail);
            if (tail.cx >= nExcess)
            {
                best = mid;
                lo = mid + 1;
            }
            else
            {
                hi = mid - 1;
            }
        }
        // When no tail covers the excess, best is still 0 and "..." is drawn alone.
        strDraw = m_strText.Left(best) + L"...";
    }

    // CLR_INVALID marks a colour that was not changed, so the end of the method restores just what
    // was replaced.
    const COLORREF crOldText = IsSet(m_crFg) ? SetTextColor(hDC, m_crFg) : CLR_INVALID;
    const COLORREF crOldBk = IsSet(m_crBg) ? SetBkColor(hDC, m_crBg) : CLR_INVALID;
    const int nOldMode = SetBkMode(hDC, OPAQUE);

    if (pShadowOffset && (pShadowOffset->x != 0 || pShadowOffset->y != 0))
    {
        COLORREF crUse = crShadow;
        if (!IsSet(crUse))
        {
            const COLORREF crBk = GetBkColor(hDC);
            // Without a shadow colour, half of each background channel is used: 200, 100, 50 gives
            // 100, 50, 25.
            crUse = RGB(GetRValue(crBk) >> 1, GetGValue(crBk) >> 1, GetBValue(crBk) >> 1);
        }
        const COLORREF crText = SetTextColor(hDC, crUse);
        RECT rcShadow = { rc.left + pShadowOffset->x, rc.top + pShadowOffset->y, rc.right, rc.bottom };
        ExtTextOutW(hDC, rcShadow.left, rcShadow.top, ETO_CLIPPED, &rcShadow, strDraw, strDraw.GetLength(), nullptr);
        // The shadow pass has painted the background; a second opaque pass would cover the shadow.
        SetBkMode(hDC, TRANSPARENT);
        SetTextColor(hDC, crText);
    }
    ExtTextOutW(hDC, rc.left, rc.top, ETO_CLIPPED, &rc, strDraw, strDraw.GetLength(), nullptr);

    RECT rcOut = rc;
    // Advances by the full width even when the text was cut, so left may then lie beyond right.
    rcOut.left += nWidth;
    SetBkMode(hDC, nOldMode);
    if (crOldBk != CLR_INVALID)
        SetBkColor(hDC, crOldBk);
    if (crOldText != CLR_INVALID)
        SetTextColor(hDC, crOldText);
    return rcOut;
}

void CText::StripTags(CString& strText)
{
    int nPos = 0;
    for (;;)
    {
        const int nOpen = strText.Find(L'<', nPos);
        if (nOpen < 0)
            break;
        const int nClose = strText.Find(L'>', nOpen);
        if (nClose < 0)
            break;
        strText.Delete(nOpen, nClose - nOpen + 1);
        // The text after the tag has moved to nOpen, so the search resumes there. A "<" without a
        // later ">" ends the loop and stays.
        nPos = nOpen;
    }
    RemoveLineBreaks(strText);
}

} // namespace trellin
} // namespace tolmarch
