// Reading the page's pattern back: each cell's colour names its column and row.
#include "FakeHtmlDocument.h"

namespace testkit {

bool CFakeHtmlDocument::PagePointOf(COLORREF colour, POINT* cell)
{
    if (cell == nullptr) return false;
    // The column and row are multiplied by odd numbers modulo 256, which their inverses undo
    // (37 * 173 and 53 * 29 are 1 modulo 256); blue checks the pair.
    const LONG cx = ((GetRValue(colour) - 20 + 256) * 173) & 0xFF;
    const LONG cy = ((GetGValue(colour) - 40 + 256) * 29) & 0xFF;
    if ((((cx + cy) * 11 + 60) & 0xFF) != GetBValue(colour)) return false;
    cell->x = cx * 50;
    cell->y = cy * 50;
    return true;
}

} // namespace testkit
