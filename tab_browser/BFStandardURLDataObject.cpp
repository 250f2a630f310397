#include "BFStandardURLDataObject.h"

bool CBFStandardURLDataObject::GetText(CLIPFORMAT, std::wstring* pText) const
{
    // Every format carries the address alone.
    *pText = (LPCWSTR)m_strUrl;
    return true;
}
