#pragma once

#include <atlstr.h>

#include "SavesUnderWay.h"

namespace tolmarch {

// Takes a temporary file off the list of saves under way when its save ends.
class CSaveUnderWay
{
public:
    explicit CSaveUnderWay(const CString& strTemp) : m_strTemp(strTemp) {}
    ~CSaveUnderWay() { CSavesUnderWay::Instance().Remove(m_strTemp); }
    CSaveUnderWay(const CSaveUnderWay&) = delete;
    CSaveUnderWay& operator=(const CSaveUnderWay&) = delete;

private:
    CString m_strTemp;
};

} // namespace tolmarch
