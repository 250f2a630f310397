#include "FadeBandTable.h"

#include <string.h>

namespace tolmarch {
namespace trellin {
namespace marqueewnd {

CFadeBandTable::CFadeBandTable() : m_nLines(0), m_dStep(0.0), m_dwColor(0), m_bPrepared(false)
{
}

CFadeBandTable::~CFadeBandTable()
{
}

double CFadeBandTable::LineAlpha(double dStep, int i)
{
    // Stored through memory: the FPU may otherwise keep more precision than a double has, and the
    // last bit of the alpha decides where a blended channel is cut off.
    volatile double dWeight = dStep * (i + 1);
    volatile double dAlpha = 1.0 - dWeight;
    return dAlpha;
}

void CFadeBandTable::Prepare(int nLines, double dStep, DWORD dwColor)
{
    if (nLines < 0)
        nLines = 0;
    dwColor &= 0x00FFFFFF;
    if (m_bPrepared && nLines == m_nLines && memcmp(&dStep, &m_dStep, sizeof(double)) == 0 && dwColor == m_dwColor)
        return;
    m_nLines = nLines;
    m_dStep = dStep;
    m_dwColor = dwColor;
    m_bPrepared = true;
    m_table.assign((size_t)nLines * 768, 0);
    m_refused.assign((size_t)nLines, false);
    if (!m_pScratch)
        m_pScratch.reset(new CVkDIBSection(256, 1));
    CVkDIBSection& scratch = *m_pScratch;
    for (int i = 0; i < nLines; ++i)
    {
        const double dAlpha = LineAlpha(dStep, i);
        if (!(dAlpha >= 0.0 && dAlpha <= 1.0))
        {
            m_refused[(size_t)i] = true;
            continue;
        }
        // Every channel value at once: a grey pixel of value c blends each channel on its own.
        BYTE* t = &m_table[(size_t)i * 768];
        for (int c = 0; c < 256; ++c)
        {
            scratch.SetPixel(c, 0, (DWORD)c * 0x010101);
            scratch.BlendPixel(c, 0, dwColor, dAlpha);
            const DWORD dwResult = scratch.GetRGB(c, 0);
            t[c] = (BYTE)dwResult;
            t[256 + c] = (BYTE)(dwResult >> 8);
            t[512 + c] = (BYTE)(dwResult >> 16);
        }
    }
}

void CFadeBandTable::Apply(CVkDIBSection& target, bool bColumns, int nFirst, int nStep, int nFrom, int nTo) const
{
    const int nWidth = target.GetWidth();
    const int nHeight = target.GetHeight();
    const int nLength = bColumns ? nHeight : nWidth;
    const int nStart = nFrom < 0 ? 0 : nFrom;
    const int nEnd = nTo < nLength ? nTo : nLength;
    if (nStart >= nEnd || m_nLines < 1 || (nStep != 1 && nStep != -1))
        return;
    const int nAcross = bColumns ? nWidth : nHeight;
    // The band's lines that lie inside the target: line i sits at nFirst + nStep * i.
    int iLo = 0;
    int iHi = m_nLines;
    if (nStep > 0)
    {
        iLo = nFirst < 0 ? -nFirst : 0;
        if (nAcross - nFirst < iHi)
            iHi = nAcross - nFirst;
    }
    else
    {
        if (nFirst - nAcross + 1 > iLo)
            iLo = nFirst - nAcross + 1;
        if (nFirst + 1 < iHi)
            iHi = nFirst + 1;
    }
    if (iLo >= iHi)
        return;

    if (bColumns)
    {
        // A refused column only loses the top byte of the pixels that repeat the one above them,
        // as the reused result of an unchanged pixel does.
        bool bAnyRefused = false;
        for (int i = iLo; i < iHi; ++i)
        {
            if (!m_refused[(size_t)i])
                continue;
            bAnyRefused = true;
            const int x = nFirst + nStep * i;
            DWORD dwLast = target.GetLine(nStart)[x] & 0x00FFFFFF;
            for (int y = nStart + 1; y < nEnd; ++y)
            {
                DWORD* p = target.GetLine(y) + x;
                const DWORD dwSource = *p & 0x00FFFFFF;
                if (dwSource == dwLast)
                    *p = dwSource;
                dwLast = dwSource;
            }
        }
        // Row by row through the band's columns, the blended ones looked up in their tables. Each
        // column remembers its last pixel and result: a plain background or a thick stroke is
        // looked up once.
        const int nCount = iHi - iLo;
        m_lastSource.assign((size_t)nCount, 0xFFFFFFFF);
        m_lastResult.assign((size_t)nCount, 0);
        DWORD* pLastSource = m_lastSource.data();
        DWORD* pLastResult = m_lastResult.data();
        // The band's columns side by side in a row, from the leftmost.
        const int nLeft = nStep > 0 ? nFirst + nStep * iLo : nFirst + nStep * (iHi - 1);
        const size_t cbRow = (size_t)nCount * sizeof(DWORD);
        m_lastRow.resize((size_t)nCount);
        const DWORD* pAbove = nullptr;
        for (int y = nStart; y < nEnd; ++y)
        {
            DWORD* pRow = target.GetLine(y) + nLeft;
            // A row equal to the one above it, as it was before blending, is blended the same.
            if (pAbove && !bAnyRefused && memcmp(pRow, m_lastRow.data(), cbRow) == 0)
            {
                memcpy(pRow, pAbove, cbRow);
                pAbove = pRow;
                continue;
            }
            memcpy(m_lastRow.data(), pRow, cbRow);
            pAbove = pRow;
            DWORD* p = target.GetLine(y) + (nFirst + nStep * iLo);
            for (int k = 0; k < nCount; ++k, p += nStep)
            {
                const int i = iLo + k;
                if (bAnyRefused && m_refused[(size_t)i])
                    continue;
                const DWORD dwSource = *p & 0x00FFFFFF;
                if (dwSource != pLastSource[k])
                {
                    pLastSource[k] = dwSource;
                    pLastResult[k] = Blend(i, dwSource);
                }
                *p = pLastResult[k];
            }
        }
        return;
    }

    for (int i = iLo; i < iHi; ++i)
    {
        DWORD* pRow = target.GetLine(nFirst + nStep * i);
        if (m_refused[(size_t)i])
        {
            DWORD dwLast = pRow[nStart] & 0x00FFFFFF;
            for (int x = nStart + 1; x < nEnd; ++x)
            {
                const DWORD dwSource = pRow[x] & 0x00FFFFFF;
                if (dwSource == dwLast)
                    pRow[x] = dwSource;
                dwLast = dwSource;
            }
            continue;
        }
        DWORD dwLastSource = 0xFFFFFFFF;
        DWORD dwLastResult = 0;
        for (int x = nStart; x < nEnd; ++x)
        {
            const DWORD dwSource = pRow[x] & 0x00FFFFFF;
            if (dwSource != dwLastSource)
            {
                dwLastSource = dwSource;
                dwLastResult = Blend(i, dwSource);
            }
            pRow[x] = dwLastResult;
        }
    }
}

} // namespace marqueewnd
} // namespace trellin
} // namespace tolmarch
