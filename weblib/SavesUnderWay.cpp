/*
 * Builds the shared list on first use, as a function-local static.
 */
#include "SavesUnderWay.h"

namespace tolmarch {

CSavesUnderWay& CSavesUnderWay::Instance()
{
    static CSavesUnderWay s_saves;
    return s_saves;
}

} // namespace tolmarch
