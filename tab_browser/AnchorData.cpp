/*
 * Keeps each link record the owner of its own picture: copying a record duplicates the bitmap, so
 * every destructor can delete its handle without harming another record.
 */
#include "AnchorData.h"

namespace {

HBITMAP CopyAsDibSection(HBITMAP hBitmap)
{
    if (hBitmap == NULL)
        return NULL;
    // Zero sizes keep the source's width and height. The caller owns the new handle.
    return (HBITMAP)::CopyImage(hBitmap, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
}

} // namespace

CAnchorData::CAnchorData() : m_hThumbnail(NULL)
{
}

CAnchorData::CAnchorData(const CAnchorData& other)
    : m_strTitle(other.m_strTitle), m_strUrl(other.m_strUrl), m_hThumbnail(CopyAsDibSection(other.m_hThumbnail))
{
}

CAnchorData::~CAnchorData()
{
    if (m_hThumbnail != NULL)
        ::DeleteObject(m_hThumbnail);
}

CAnchorData& CAnchorData::operator=(const CAnchorData& other)
{
    if (this == &other)
        return *this;
    m_strTitle = other.m_strTitle;
    m_strUrl = other.m_strUrl;
    m_strText.Empty();
    SetThumbnail(other.m_hThumbnail, TRUE);
    return *this;
}

void CAnchorData::SetThumbnail(HBITMAP hBitmap, BOOL bCopy)
{
    // Copy first: the new picture may be the one held.
    HBITMAP hNew = bCopy ? CopyAsDibSection(hBitmap) : hBitmap;
    // A handle given back without a copy must survive this step, or the record would keep a
    // deleted bitmap.
    if (m_hThumbnail != NULL && m_hThumbnail != hNew)
        ::DeleteObject(m_hThumbnail);
    m_hThumbnail = hNew;
}

void DeleteAnchorList(CAnchorDataList& list)
{
    for (CAnchorData* p : list)
        delete p;
    list.clear();
}
