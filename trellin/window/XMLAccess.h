#pragma once

#include <windows.h>

namespace tolmarch {

// The save and load pair of the library's persistent objects. SaveToXml makes a new element in the
// document and returns it for the caller to append; LoadFromXml reads an element.
template <class TDocument, class TElement>
class IXMLAccess
{
public:
    virtual TElement SaveToXml(TDocument doc) = 0;
    virtual BOOL LoadFromXml(TElement element) = 0;
};

} // namespace tolmarch
