#pragma once

#include "VkDIBSection.h"

#include <memory>
#include <vector>

namespace tolmarch {
namespace trellin {
namespace marqueewnd {

// The colours of one fade band at the edge of the marquee. Every line of the band (a column, or a
// row when the text moves up) blends toward one colour by its own weight, so each line's result
// depends on nothing but the pixel's channel values: it is worked out once for all 256 values of
// each channel, by the pixel blend itself, and the band is then applied through row pointers.
class CFadeBandTable
{
public:
    CFadeBandTable();
    ~CFadeBandTable();
    CFadeBandTable(const CFadeBandTable&) = delete;
    CFadeBandTable& operator=(const CFadeBandTable&) = delete;

    // Line i blends toward the colour with alpha 1 - step * (i + 1). Does nothing when the band is
    // the one already prepared.
    void Prepare(int nLines, double dStep, DWORD dwColor);
    int GetLineCount() const { return m_nLines; }

    // The alpha of band line i, each value rounded to a double as it is made, so that the table and
    // a pixel-by-pixel blend agree to the last bit.
    static double LineAlpha(double dStep, int i);

    // Blends lines nFirst, nFirst + nStep, ... (nStep 1 or -1) of the target (columns or rows)
    // over positions nFrom to nTo - 1 along each line, with the same result as one
    // CVkDIBSection::BlendPixel per pixel that reuses the last result for runs of equal pixels.
    // Parts outside the target are left out.
    void Apply(CVkDIBSection& target, bool bColumns, int nFirst, int nStep, int nFrom, int nTo) const;

private:
    DWORD Blend(int i, DWORD dwPixel) const
    {
        const BYTE* t = &m_table[(size_t)i * 768];
        return ((DWORD)t[512 + ((dwPixel >> 16) & 0xFF)] << 16) | ((DWORD)t[256 + ((dwPixel >> 8) & 0xFF)] << 8) |
               t[dwPixel & 0xFF];
    }

    int m_nLines;
    double m_dStep;
    DWORD m_dwColor;
    bool m_bPrepared;
    // 768 bytes a line: the blended blue, green and red of every channel value.
    std::vector<BYTE> m_table;
    // Lines whose alpha lies outside 0 to 1: the pixel blend refuses them and leaves the pixels.
    std::vector<bool> m_refused;
    std::unique_ptr<CVkDIBSection> m_pScratch;
    // Each column's last pixel and its result while a band of columns is applied row by row.
    mutable std::vector<DWORD> m_lastSource;
    mutable std::vector<DWORD> m_lastResult;
    // The last row of a band of columns as it was before blending.
    mutable std::vector<DWORD> m_lastRow;
};

} // namespace marqueewnd
} // namespace trellin
} // namespace tolmarch
