/*
 * Keeps the default theme in one table of names and colours, and gives range-checked access to a
 * theme's own colours by slot number. The constructor copies the defaults into the object, so a
 * later change of the system colours doesn't reach a theme already made. The slot number is the
 * table's row index, so the rows must stand in the order of the Slot enumeration.
 */
#include "ColorTemplate.h"

namespace {

struct SlotInfo {
    LPCWSTR name;
    COLORREF color;   // used when sysColor is -1
    int sysColor;
};

const SlotInfo kSlots[CColorTemplate::SlotCount] = {
    { L"label1", RGB(200, 200, 0), -1 },
    { L"label2", RGB(200, 180, 0), -1 },
    { L"label3", RGB(200, 160, 0), -1 },
    { L"label4", RGB(200, 140, 0), -1 },
    { L"label5", RGB(200, 120, 0), -1 },
    { L"new", RGB(219, 0, 0), -1 },
    { L"noread", 0, COLOR_WINDOWTEXT },
    { L"read", 0, COLOR_WINDOWTEXT },
    { L"itemlist1", 0, COLOR_WINDOW },
    { L"itemlist2", 0, COLOR_BTNFACE },
    { L"treebk", 0, COLOR_WINDOW },
    { L"bronewibk", RGB(255, 245, 245), -1 },
    { L"bronoibk", RGB(245, 245, 255), -1 },
    { L"broreadibk", 0, COLOR_BTNFACE },
    { L"brotitle", RGB(255, 255, 255), -1 },
    { L"brodesbk", RGB(255, 255, 255), -1 },
    { L"brodesbo", RGB(0, 0, 0), -1 },
    { L"brodestext", 0, COLOR_WINDOWTEXT },
    { L"bodybk", RGB(0, 128, 0), -1 },
    { L"brofocus", RGB(245, 255, 245), -1 },
};

} // namespace

CColorTemplate::CColorTemplate()
{
    for (int i = 0; i < SlotCount; ++i)
        m_colors[i] = DefaultColor(i);
}

CColorTemplate::~CColorTemplate()
{
}

LPCWSTR CColorTemplate::SlotName(int nSlot)
{
    return (nSlot >= 0 && nSlot < SlotCount) ? kSlots[nSlot].name : L"";
}

COLORREF CColorTemplate::DefaultColor(int nSlot)
{
    if (nSlot < 0 || nSlot >= SlotCount)
        return RGB(0, 0, 0);
    // System colour indexes start at 0, so -1 can mark a fixed colour: "new" gives RGB(219, 0, 0),
    // while "read" asks for COLOR_WINDOWTEXT.
    return kSlots[nSlot].sysColor >= 0 ? ::GetSysColor(kSlots[nSlot].sysColor) : kSlots[nSlot].color;
}

COLORREF CColorTemplate::GetColor(int nSlot) const
{
    return (nSlot >= 0 && nSlot < SlotCount) ? m_colors[nSlot] : RGB(0, 0, 0);
}

void CColorTemplate::SetColor(int nSlot, COLORREF color)
{
    if (nSlot >= 0 && nSlot < SlotCount)
        m_colors[nSlot] = color;
}
