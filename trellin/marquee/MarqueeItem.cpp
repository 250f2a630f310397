/*
 * Keeps the state of marquee entries and the list that owns them. An item's two pictures are made
 * through SetImage, which copies the given bitmap, so copying an item copies its pixels and
 * deleting one leaves the others whole. Speed keys are put in order of position as they are added,
 * and both the speed lookup and the ramp builder rely on that order. The list stores copies of
 * what it is given and fills in unset background colours on the way.
 */
#include "MarqueeItem.h"

namespace tolmarch {
namespace trellin {
namespace marqueewnd {

CMarqueeItem::CMarqueeItem()
    : m_pTextImage(nullptr), m_pTitleImage(nullptr), m_nId(-1), m_nLoop(0), m_nMode(MQMODE_LEFT),
      m_nPausePos(0), m_nPauseTime(0), m_nStartPos(0), m_nShowTime(0), m_nStaticX(0), m_nTag(0),
      m_dwTitleBk((DWORD)-1), m_dwTextBk((DWORD)-1), m_dSpeed(0.4), m_nFadeInWidth(0), m_nFadeOutWidth(0),
      m_dFadeInStep(0.0), m_dFadeOutStep(0.0)
{
}

// The delegated constructor leaves both picture pointers null, which SetImage reads to tell a new
// picture from a replaced one.
CMarqueeItem::CMarqueeItem(int nId, int nLoop, int nMode, int nPausePos, int nPauseTime, HBITMAP hTitle,
                           HBITMAP hText)
    : CMarqueeItem()
{
    m_nId = nId;
    m_nLoop = nLoop;
    m_nMode = nMode;
    m_nPausePos = nPausePos;
    m_nPauseTime = nPauseTime;
    m_dSpeed = 0.04;
    if (hTitle)
        SetTitleImage(hTitle);
    if (hText)
        SetTextImage(hText);
}

CMarqueeItem::CMarqueeItem(const CMarqueeItem& source)
    : m_pTextImage(nullptr), m_pTitleImage(nullptr), m_nId(source.m_nId), m_nLoop(source.m_nLoop),
      m_nMode(source.m_nMode), m_nPausePos(source.m_nPausePos), m_nPauseTime(source.m_nPauseTime),
      m_nStartPos(source.m_nStartPos), m_nShowTime(source.m_nShowTime), m_nStaticX(source.m_nStaticX),
      m_nTag(source.m_nTag), m_dwTitleBk(source.m_dwTitleBk), m_dwTextBk(source.m_dwTextBk),
      m_dSpeed(source.m_dSpeed), m_nFadeInWidth(source.m_nFadeInWidth), m_nFadeOutWidth(source.m_nFadeOutWidth),
      m_dFadeInStep(source.m_dFadeInStep), m_dFadeOutStep(source.m_dFadeOutStep), m_keys(source.m_keys)
{
    if (source.m_pTitleImage)
        SetTitleImage(source.m_pTitleImage->GetHBITMAP());
    if (source.m_pTextImage)
        SetTextImage(source.m_pTextImage->GetHBITMAP());
}

CMarqueeItem::~CMarqueeItem()
{
    delete m_pTextImage;
    delete m_pTitleImage;
}

bool CMarqueeItem::SetMode(int nMode)
{
    if (nMode != MQMODE_STILL && nMode != MQMODE_UP && nMode != MQMODE_LEFT)
        return false;
    m_nMode = nMode;
    return true;
}

bool CMarqueeItem::SetSpeed(double dSpeed)
{
    if (dSpeed < 0)
        return false;
    m_dSpeed = dSpeed;
    return true;
}

bool CMarqueeItem::SetFadeIn(int nWidth, double dStep)
{
    if (nWidth < 0)
        return false;
    m_nFadeInWidth = nWidth;
    m_dFadeInStep = dStep;
    return true;
}

bool CMarqueeItem::SetFadeOut(int nWidth, double dStep)
{
    if (nWidth < 0)
        return false;
    m_nFadeOutWidth = nWidth;
    m_dFadeOutStep = dStep;
    return true;
}

bool CMarqueeItem::SetImage(CVkDIBSection*& pImage, HBITMAP hBitmap, std::unique_ptr<CVkDIBSection> pStore)
{
    // A new picture is a black 1 x 1 image until the bitmap's copy replaces it. The store is made
    // at the bitmap's size at once, or a given store is filled, and becomes that 1 x 1 image only
    // when the copy fails.
    const bool bNew = !pImage;
    // A store given for a picture that already exists is not used and is freed on return.
    if (bNew)
    {
        if (pStore)
        {
            pStore->SetTransparentColor((DWORD)-1);
            if (pStore->GetBackgroundColor() != 0)
                pStore->SetBackgroundColor(0);
            pImage = pStore.release();
        }
        else
        {
            // A copy of nothing: the store without an image yet.
            pImage = new CVkDIBSection(static_cast<const IVkDIB*>(nullptr));
        }
    }
    if (!hBitmap)
        pImage->Reset();
    else if (!pImage->CopyFromHBITMAP(hBitmap) && bNew)
        pImage->Create(1, 1, 0);
    return true;
}

bool CMarqueeItem::HasImages() const
{
    // A picture set from a null bitmap exists without a bitmap, so the handles are tested as well
    // as the pointers.
    return m_pTitleImage && m_pTextImage && m_pTitleImage->GetHBITMAP() && m_pTextImage->GetHBITMAP();
}

// Sinks the new key back past those with a greater position. Keys at the same position stay in the
// order they were added, so the lookup finds the older one.
bool CMarqueeItem::AddSpeedKey(int nPos, double dSpeed)
{
    m_keys.push_back(SpeedKey{ nPos, dSpeed });
    for (size_t i = m_keys.size() - 1; i > 0 && m_keys[i - 1].nPos > m_keys[i].nPos; --i)
        std::swap(m_keys[i - 1], m_keys[i]);
    return true;
}

// The first key at or past the position decides. With keys 10 (0.1) and 50 (0.2), position 10
// gives 0.1, 11 gives 0.2 and 51 gives the item's own speed.
double CMarqueeItem::GetSpeedAt(int nPos) const
{
    for (const SpeedKey& key : m_keys)
        if (key.nPos >= nPos)
            return key.dSpeed;
    return m_dSpeed;
}

bool CMarqueeItem::AddSpeedRamp(int nFrom, int nTo, double dFactor)
{
    if (nFrom == nTo)
        return false;
    // Read before the new keys go in, so a ramp starts from the speed that earlier keys gave at
    // this position.
    const double dBase = GetSpeedAt(nFrom);
    AddSpeedKey(nFrom, dBase);
    AddSpeedKey(nTo, dBase * dFactor);
    const long long span = (long long)nFrom - nTo;
    if (span <= 1)
        return true;
    // A ramp too short for one step of four positions keeps only its two end keys.
    const long long count = (span - 1) / 4;
    if (count == 0)
        return true;
    // From 13 to 0 with base 0.3 and factor 2, span is 13, count 3 and the step 0.1: the loop adds
    // keys at 14, 10, 6 and 2 with 0.3, 0.4, 0.5 and 0.6.
    const double dStep = (dFactor - 1) * dBase / (double)count;
    int i = 0;
    for (long long k = (long long)nFrom + 1; k > nTo; k -= 4, ++i)
        AddSpeedKey((int)k, dBase + i * dStep);
    return true;
}

CMarqueeItemList& CMarqueeItemList::operator=(const CMarqueeItemList& source)
{
    // Clear would delete the very items about to be copied.
    if (&source == this)
        return *this;
    Clear();
    for (const CMarqueeItem* pItem : source.m_items)
        Add(pItem);
    m_dwTitleBkDefault = source.m_dwTitleBkDefault;
    m_dwTextBkDefault = source.m_dwTextBkDefault;
    return *this;
}

bool CMarqueeItemList::Add(const CMarqueeItem* pItem)
{
    if (!pItem)
        return false;
    // The caller keeps its item; the copy belongs to the list.
    CMarqueeItem* pCopy = new CMarqueeItem(*pItem);
    if (pCopy->GetTitleBkColor() == (DWORD)-1)
        pCopy->SetTitleBkColor(m_dwTitleBkDefault);
    if (pCopy->GetTextBkColor() == (DWORD)-1)
        pCopy->SetTextBkColor(m_dwTextBkDefault);
    m_items.push_back(pCopy);
    return true;
}

void CMarqueeItemList::Clear()
{
    // The list is already empty while its old items are being deleted, last one first.
    std::vector<CMarqueeItem*> items;
    items.swap(m_items);
    for (size_t i = items.size(); i > 0; --i)
        delete items[i - 1];
}

CMarqueeItem* CMarqueeItemList::GetAt(int nIndex) const
{
    if (nIndex < 0 || nIndex >= (int)m_items.size())
        return nullptr;
    return m_items[nIndex];
}

CMarqueeItem* CMarqueeItemList::FindById(int nId) const
{
    // Negative ids mark items without an id of their own, such as a default-built one with -1.
    if (nId < 0)
        return nullptr;
    for (CMarqueeItem* pItem : m_items)
        if (pItem->GetId() == nId)
            return pItem;
    return nullptr;
}

int CMarqueeItemList::GetMaxId() const
{
    if (m_items.empty())
        return 0;
    // Starting from the first id rather than 0 gives a true maximum even when all ids are
    // negative.
    int nMax = m_items[0]->GetId();
    for (const CMarqueeItem* pItem : m_items)
        if (pItem->GetId() > nMax)
            nMax = pItem->GetId();
    return nMax;
}

bool CMarqueeItemList::SetDefaultBkColor(DWORD dwColor)
{
    m_dwTitleBkDefault = m_dwTextBkDefault = dwColor;
    for (CMarqueeItem* pItem : m_items)
    {
        // Colours already set stay as they are.
        if (pItem->GetTitleBkColor() == (DWORD)-1)
            pItem->SetTitleBkColor(dwColor);
        if (pItem->GetTextBkColor() == (DWORD)-1)
            pItem->SetTextBkColor(dwColor);
    }
    return true;
}

} // namespace marqueewnd
} // namespace trellin
} // namespace tolmarch
