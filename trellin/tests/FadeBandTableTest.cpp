/*
 * Checks CFadeBandTable against a slow reference that blends through the picture's own BlendPixel.
 * For each case two equal pictures are painted, PlainBand works on one, and the table works on the
 * other through Prepare and then Apply. The pictures are compared by whole pixel values, top byte
 * included. The second picture is then painted afresh and blended again with the same table, so
 * that anything left over from the first use would show.
 */
#include <gtest/gtest.h>
#include <marquee/FadeBandTable.h>

#include <string>

using namespace tolmarch::trellin::marqueewnd;

namespace {

// A picture with runs of equal colours down and across, some of them differing only in the top
// byte, which a blend drops; its lowest rows repeat the one above them, top bytes and all.
void Paint(CVkDIBSection& picture)
{
    for (int row = 0; row < picture.GetHeight(); ++row)
        for (int x = 0; x < picture.GetWidth(); ++x)
        {
            // Rows 12 to 19 are all computed as row 12, which gives every column a run of eight
            // fully equal pixels at its lower end.
            const int y = row < 12 ? row : 12;
            // The divisions make the runs: x / 4 and x / 2 hold a value across neighbours, y / 3
            // and y / 5 hold it down the rows. For x = 8, y = 3 the parts are 2 * 41 + 7 = 89, 4 *
            // 13 = 52 and 0 + 1 = 1, so the colour is 0x593401.
            const DWORD rgb = ((DWORD)((x / 4) * 41 + (y / 3) * 7) & 0xFF) << 16 | ((DWORD)((x / 2) * 13) & 0xFF) << 8 |
                              ((DWORD)((y / 5) * 57 + x / 6) & 0xFF);
            // The pattern of three is out of step with the colour runs. Pixels (0, 0) and (1, 0)
            // have the same colour, but the first has 0x80 on top and the second has 0.
            const DWORD top = (DWORD)((x + 2 * y) % 3 == 0 ? 0x80 : 0) << 24;
            picture.SetPixel(x, row, rgb | top);
        }
}

// The band blended the plain way: line after line, the first pixel of each line and every pixel
// unlike the last blended one through BlendPixel, the others given the remembered result.
void PlainBand(CVkDIBSection& picture, bool columns, int first, int step, int from, int to, int lines,
               double weightStep, DWORD color)
{
    for (int i = 0; i < lines; ++i)
    {
        // The weight is the part of the picture that stays and alpha the part of the colour. With
        // a step of 0.08 alpha falls from 0.92 on the first line to 0.04 on the twelfth. Being
        // volatile, both values are stored and read back as doubles, so no wider intermediate
        // result can slip into the reference.
        volatile double weight = weightStep * (i + 1);
        volatile double alpha = 1.0 - weight;
        const int line = first + step * i;
        // The memory starts anew on each line because alpha has changed and an earlier result no
        // longer fits.
        bool isFirst = true;
        DWORD lastSource = 0;
        DWORD lastResult = 0;
        // Just the lower end is cut to the picture. Positions beyond the far edge, such as rows 20
        // to 39 in the case that runs to 40, go to the pixel calls as they are.
        for (int k = from < 0 ? 0 : from; k < to; ++k)
        {
            const int x = columns ? line : k;
            const int y = columns ? k : line;
            const DWORD source = picture.GetRGB(x, y);
            if (isFirst || source != lastSource)
            {
                isFirst = false;
                lastSource = source;
                picture.BlendPixel(x, y, color, alpha);
                lastResult = picture.GetRGB(x, y);
            }
            else
            {
                // This write also happens where BlendPixel has refused the weight. The colour then
                // stays as it was but the repeat loses its top byte, while the first pixel of the
                // run keeps its own. The cases with weights above one depend on this difference.
                picture.SetRGB(x, y, lastResult);
            }
        }
    }
}

} // namespace

TEST(FadeBandTable, BlendsLikeThePixelBlendPixelByPixel)
{
    struct Case
    {
        const char* what;
        // When true, the lines are columns and from and to count rows; when false it is the other
        // way round. The end at to is not included.
        bool columns;
        int first;
        int step;
        int from;
        int to;
        int lines;
        double weightStep;
        DWORD color;
    };
    // The picture has columns 0 to 49 and rows 0 to 19. A band of ten lines from column 55 inwards
    // therefore has six lines outside, 55 to 50, and four inside, 49 to 46, and these must get the
    // weights of lines seven to ten rather than start over.
    const Case cases[] = {
        { "columns from the right edge inwards", true, 49, -1, 3, 17, 12, 0.08, 0x102030 },
        { "columns from a panel's left edge outwards", true, 10, 1, 0, 20, 12, 0.08, 0xFFFFFF },
        { "rows from the bottom upwards", false, 19, -1, 10, 50, 8, 0.11, 0x000000 },
        { "rows from the top downwards", false, 0, 1, 10, 50, 8, 0.11, 0x7F7F7F },
        { "weights above one leave their lines but for the top bytes of repeats", true, 49, -1, 0, 20, 9, 0.25,
          0x204060 },
        { "a negative step refuses every line", false, 19, -1, 0, 50, 6, -0.1, 0x204060 },
        { "a zero step gives the colour itself", true, 49, -1, 0, 20, 5, 0.0, 0x405060 },
        { "a band wider than the picture", true, 49, -1, -4, 40, 70, 0.01, 0x332211 },
        { "a band starting outside the picture", true, 55, -1, 0, 20, 10, 0.09, 0x112233 },
        { "a band leaving the picture on the right", true, 45, 1, 0, 20, 10, 0.09, 0x112233 },
        { "a band entering the picture from the left", true, -3, 1, 0, 20, 10, 0.09, 0x112233 },
        { "repeated rows under weights above one", true, 5, 1, 8, 20, 9, 0.25, 0x204060 },
        { "rows outside the picture", false, 25, -1, 0, 50, 10, 0.09, 0x112233 },
        { "an empty stretch along the lines", true, 49, -1, 20, 20, 10, 0.09, 0x112233 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CVkDIBSection plain(50, 20);
        Paint(plain);
        CVkDIBSection fast(50, 20);
        Paint(fast);

        PlainBand(plain, c.columns, c.first, c.step, c.from, c.to, c.lines, c.weightStep, c.color);
        CFadeBandTable table;
        // Prepare takes what fixes the blend values, Apply just the place of the band, so one
        // prepared table can be applied to any picture.
        table.Prepare(c.lines, c.weightStep, c.color);
        table.Apply(fast, c.columns, c.first, c.step, c.from, c.to);

        // The counter is raised after a mismatch alone, and the position is noted while it is
        // still zero, so the message names the first differing pixel.
        int differences = 0;
        std::string first;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 50; ++x)
                if (plain.GetPixel(x, y) != fast.GetPixel(x, y) && differences++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        EXPECT_EQ(0, differences) << "first at " << first;

        // The same table serves the next frame of the same band.
        table.Prepare(c.lines, c.weightStep, c.color);
        // Apply blends in place, so the source picture has to be restored first. The reference
        // picture still holds its result and is used again.
        Paint(fast);
        table.Apply(fast, c.columns, c.first, c.step, c.from, c.to);
        differences = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 50; ++x)
                differences += plain.GetPixel(x, y) != fast.GetPixel(x, y) ? 1 : 0;
        EXPECT_EQ(0, differences) << "again";
    }
}
