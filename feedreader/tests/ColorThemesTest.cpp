// The colour conversions, the swatch drawing and the theme file "colortpl.xml" as the colour page
// reads and writes it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include <atlconv.h>

#include "ColorHelpers.h"
#include "ColorTemplate.h"
#include "DrawButton.h"
#include "PluginResources.h"
#include "PropColorPage.h"
#include "TempFolder.h"
#include "TestXml.h"

namespace {

TEST(ColorHelpers, ConversionsTable)
{
    // Inverting takes each channel from 255: (5, 200, 13) becomes (250, 55, 242). The CSS text
    // pads channels with zeros to three digits, so 5 is written 005.
    struct Row {
        COLORREF in;
        COLORREF inverse;
        const wchar_t* css;
    };
    const Row rows[] = {
        { RGB(0, 128, 0), RGB(255, 127, 255), L"rgb(000,128,000)" },
        { RGB(5, 200, 13), RGB(250, 55, 242), L"rgb(005,200,013)" },
        { RGB(0, 0, 0), RGB(255, 255, 255), L"rgb(000,000,000)" },
        { RGB(255, 255, 255), RGB(0, 0, 0), L"rgb(255,255,255)" },
        { RGB(1, 22, 255), RGB(254, 233, 0), L"rgb(001,022,255)" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.in);
        EXPECT_EQ(r.inverse, InvertColor(r.in));
        // The inverse's inverse is the colour again.
        EXPECT_EQ(r.in, InvertColor(InvertColor(r.in)));
        EXPECT_EQ(CString(r.css), FormatCssRgb(r.in));
        // COLORREF keeps red in its lowest byte and ARGB keeps blue there, so the channels are
        // compared one by one to catch a swap. The alpha must be 255, fully opaque.
        Gdiplus::Color argb = ColorRefToArgb(r.in);
        EXPECT_EQ(255, argb.GetA());
        EXPECT_EQ(GetRValue(r.in), argb.GetR());
        EXPECT_EQ(GetGValue(r.in), argb.GetG());
        EXPECT_EQ(GetBValue(r.in), argb.GetB());
    }
}

TEST(ColorTemplate, NewThemeHoldsTheDefaultsInSlotOrder)
{
    struct Row {
        const wchar_t* name;
        COLORREF color;
    };
    // The index of a row is the slot number. A slot added to the theme without a row here would
    // leave a NULL name and fail. System colours are asked for at run time, so the test holds
    // under whatever colours the desktop uses.
    const Row rows[CColorTemplate::SlotCount] = {
        { L"label1", RGB(200, 200, 0) },       { L"label2", RGB(200, 180, 0) },
        { L"label3", RGB(200, 160, 0) },       { L"label4", RGB(200, 140, 0) },
        { L"label5", RGB(200, 120, 0) },       { L"new", RGB(219, 0, 0) },
        { L"noread", GetSysColor(COLOR_WINDOWTEXT) }, { L"read", GetSysColor(COLOR_WINDOWTEXT) },
        { L"itemlist1", GetSysColor(COLOR_WINDOW) },  { L"itemlist2", GetSysColor(COLOR_BTNFACE) },
        { L"treebk", GetSysColor(COLOR_WINDOW) },     { L"bronewibk", RGB(255, 245, 245) },
        { L"bronoibk", RGB(245, 245, 255) },   { L"broreadibk", GetSysColor(COLOR_BTNFACE) },
        { L"brotitle", RGB(255, 255, 255) },   { L"brodesbk", RGB(255, 255, 255) },
        { L"brodesbo", RGB(0, 0, 0) },         { L"brodestext", GetSysColor(COLOR_WINDOWTEXT) },
        { L"bodybk", RGB(0, 128, 0) },         { L"brofocus", RGB(245, 255, 245) },
    };
    CColorTemplate theme;
    for (int i = 0; i < CColorTemplate::SlotCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(rows[i].name, CColorTemplate::SlotName(i));
        EXPECT_EQ(rows[i].color, theme.GetColor(i));
    }
    // The named setter and the indexed getter work on the same slot.
    theme.SetBodyBkColor(RGB(1, 2, 3));
    EXPECT_EQ(RGB(1, 2, 3), theme.GetColor(CColorTemplate::BodyBk));
    // SlotCount is one past the last slot, and such an index gives black.
    EXPECT_EQ(RGB(0, 0, 0), theme.GetColor(CColorTemplate::SlotCount));
}

// A swatch drawn into a memory bitmap: the face, the edge by the pressed state, the focus
// rectangle and the caption in the text colour.
class Swatch
{
public:
    // A new memory device context holds a one-pixel monochrome bitmap, so a real surface has to be
    // selected before drawing. With 32 bits per pixel the colours come back exactly as drawn,
    // which the equality checks rely on.
    Swatch() : m_dc(CreateCompatibleDC(NULL))
    {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = kWidth;
        bi.bmiHeader.biHeight = -kHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = NULL;
        m_bitmap = CreateDIBSection(m_dc, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
        m_old = SelectObject(m_dc, m_bitmap);
    }
    // A bitmap cannot be deleted while it is selected, so the old one goes back in first.
    ~Swatch()
    {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    // Plays the part of the owner-draw message: type, state, device context and rectangle are
    // filled in, and the other fields stay zero.
    void Draw(UINT state, const wchar_t* text, COLORREF fill, COLORREF textColor)
    {
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_BUTTON;
        dis.itemState = state;
        dis.hDC = m_dc;
        SetRect(&dis.rcItem, 0, 0, kWidth, kHeight);
        CDrawButton button;
        button.Draw(&dis, text, fill, textColor);
    }
    COLORREF At(int x, int y) const { return GetPixel(m_dc, x, y); }
    // Counts exact matches over all 80 * 24 = 1920 pixels; blended edge pixels of smoothed text do
    // not count.
    int Count(COLORREF c) const
    {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                n += GetPixel(m_dc, x, y) == c;
        return n;
    }
    HDC Dc() const { return m_dc; }
    static const int kWidth = 80;
    static const int kHeight = 24;

private:
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
};

TEST(DrawButton, FillsEdgesFocusAndCaption)
{
    const COLORREF fill = RGB(0, 128, 0);
    Swatch plain;
    plain.Draw(0, L"", fill, InvertColor(fill));
    EXPECT_EQ(fill, plain.At(Swatch::kWidth / 2, Swatch::kHeight / 2));
    EXPECT_EQ(fill, plain.At(3, 3));
    // A raised edge is light at the top left and dark at the bottom right.
    EXPECT_NE(fill, plain.At(0, 0));
    EXPECT_NE(fill, plain.At(Swatch::kWidth - 1, Swatch::kHeight - 1));
    // Kept to show that pressing changes the edge: the same corner must differ in the pressed
    // swatch.
    const COLORREF raisedTopLeft = plain.At(0, 0);

    Swatch pressed;
    pressed.Draw(ODS_SELECTED, L"", fill, InvertColor(fill));
    EXPECT_EQ(fill, pressed.At(Swatch::kWidth / 2, Swatch::kHeight / 2));
    EXPECT_NE(raisedTopLeft, pressed.At(0, 0));

    Swatch focused;
    focused.Draw(ODS_FOCUS, L"", fill, InvertColor(fill));
    int changed = 0;
    // A focus rectangle is commonly dotted, so a single pixel might fall into a gap. The row at y
    // = 3 is therefore counted from x = 3 to 76, and one changed pixel is enough.
    for (int x = 3; x < Swatch::kWidth - 3; ++x)
        changed += focused.At(x, 3) != fill;
    EXPECT_GT(changed, 0) << "the focus rectangle lies 3 pixels inside";
    EXPECT_EQ(fill, focused.At(Swatch::kWidth / 2, Swatch::kHeight / 2));

    Swatch captioned;
    captioned.Draw(0, L"Setting", fill, RGB(255, 0, 255));
    // Font smoothing can blend letter edges with the fill, so just a handful of pure text-colour
    // pixels is asked for. The plain swatch, with none, shows that the colour comes from the
    // caption.
    EXPECT_GT(captioned.Count(RGB(255, 0, 255)), 5);
    EXPECT_EQ(0, plain.Count(RGB(255, 0, 255)));
    // The device context is given back as it came.
    EXPECT_EQ(OPAQUE, GetBkMode(captioned.Dc()));
}

class ColorThemeFile : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(nullptr, resources.Module()); }

    std::wstring Path() const { return folder / L"colortpl.xml"; }
    void Write(const std::string& xml) { ASSERT_TRUE(folder.WriteFile(L"colortpl.xml", xml)); }
    std::string Read() const
    {
        std::string bytes;
        testkit::TempFolder::ReadFile(Path(), bytes);
        return bytes;
    }
    // Joins the names in list order with a bar, so one comparison checks count, order and names,
    // as in "Default|Custom|Dark|Dark".
    static std::wstring Names(const CPropColorPage& page)
    {
        std::wstring names;
        for (size_t i = 0; i < page.GetTemplateCount(); ++i)
            names += std::wstring(i ? L"|" : L"") + page.GetTemplate(i)->GetName().GetString();
        return names;
    }

    PluginResources resources;
    testkit::TempFolder folder;
};

std::string ThemeXml(const std::string& name, const std::string& colors)
{
    return "<colortemplate name=\"" + name + "\">" + colors + "</colortemplate>";
}

TEST_F(ColorThemeFile, WithoutAFileTheListIsDefaultAndCustomOfThePageColours)
{
    CPropColorPage page;
    // Set before loading, because Custom is made from the page's colours when there is no file.
    // Default must stay untouched by it and keep (219, 0, 0).
    page.SetColor(CColorTemplate::New, RGB(1, 2, 3));
    page.SetTemplatePath(Path().c_str());
    EXPECT_EQ(S_OK, page.LoadColorTemplates());
    EXPECT_EQ(L"Default|Custom", Names(page));
    EXPECT_EQ(1, page.GetSelectedIndex());
    EXPECT_EQ(RGB(219, 0, 0), page.GetTemplate(0)->GetNewColor());
    EXPECT_EQ(RGB(1, 2, 3), page.GetTemplate(1)->GetNewColor());
}

TEST_F(ColorThemeFile, SavedThemesComeBackAndTheFirstIsAlwaysCustom)
{
    // The index counts the list with Default in front, though Default is not in the file: 3 means
    // the second Dark. The first theme takes the place of Custom whatever its name, and the two
    // equal names show that themes are not merged by name.
    Write("<?xml version=\"1.0\" encoding=\"utf-8\"?><colortemplateroot index=\"3\">" +
          ThemeXml("Mine", "<new red=\"1\" green=\"2\" blue=\"3\"/>") +
          ThemeXml("Dark", "<bodybk red=\"10\" green=\"20\" blue=\"30\"/><brofocus red=\"4\" green=\"5\" blue=\"6\"/>") +
          ThemeXml("Dark", "<label5 red=\"7\" green=\"8\" blue=\"9\"/>") + "</colortemplateroot>");
    CPropColorPage page;
    page.SetTemplatePath(Path().c_str());
    page.LoadColorTemplates();
    EXPECT_EQ(L"Default|Custom|Dark|Dark", Names(page));
    EXPECT_EQ(3, page.GetSelectedIndex());
    EXPECT_EQ(RGB(1, 2, 3), page.GetTemplate(1)->GetNewColor());
    EXPECT_EQ(RGB(10, 20, 30), page.GetTemplate(2)->GetBodyBkColor());
    EXPECT_EQ(RGB(4, 5, 6), page.GetTemplate(2)->GetBroFocusColor());
    // What a theme does not hold is the default.
    EXPECT_EQ(RGB(245, 255, 245), page.GetTemplate(3)->GetBroFocusColor());
    EXPECT_EQ(RGB(7, 8, 9), page.GetTemplate(3)->GetLabel5Color());

    page.SaveColorTemplates();
    CComPtr<IXMLDOMElement> root = feedtest::RootOf(std::wstring(CA2W(Read().c_str(), CP_UTF8)));
    ASSERT_TRUE(root);
    CComVariant index;
    root->getAttribute(CComBSTR(L"index"), &index);
    EXPECT_EQ(CString(L"3"), CString(index.bstrVal));
    CComPtr<IXMLDOMNodeList> themes;
    root->selectNodes(CComBSTR(L"colortemplate"), &themes);
    long count = 0;
    themes->get_length(&count);
    // Four themes are listed but three are written, as Default is left out.
    ASSERT_EQ(3, count);
    CComPtr<IXMLDOMNode> first;
    themes->get_item(0, &first);
    CComPtr<IXMLDOMElement> firstElement;
    first->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&firstElement));
    CComVariant firstName;
    firstElement->getAttribute(CComBSTR(L"name"), &firstName);
    // The name Mine is not kept: the first theme is saved as Custom.
    EXPECT_EQ(CString(L"Custom"), CString(firstName.bstrVal));
    // Twenty colours per theme, bodybk twelfth.
    CComPtr<IXMLDOMNodeList> colors;
    first->get_childNodes(&colors);
    colors->get_length(&count);
    EXPECT_EQ(20, count);
    CComPtr<IXMLDOMNode> twelfth;
    // Item 11 counted from zero. In the slot numbering bodybk is 18, so the order in the file is
    // not the slot order, and code that matched them by position would mix up the colours.
    colors->get_item(11, &twelfth);
    CComBSTR twelfthName;
    twelfth->get_nodeName(&twelfthName);
    EXPECT_EQ(CString(L"bodybk"), CString(twelfthName));
    EXPECT_NE(std::string::npos, Read().find("<?xml version=\"1.0\""));

    CPropColorPage again;
    again.SetTemplatePath(Path().c_str());
    again.LoadColorTemplates();
    EXPECT_EQ(L"Default|Custom|Dark|Dark", Names(again));
    EXPECT_EQ(3, again.GetSelectedIndex());
    // Starts at 1, because Default is not stored and has nothing to bring back.
    for (size_t t = 1; t < 4; ++t)
        for (int s = 0; s < CColorTemplate::SlotCount; ++s)
            EXPECT_EQ(page.GetTemplate(t)->GetColor(s), again.GetTemplate(t)->GetColor(s)) << t << "/" << s;
}

TEST_F(ColorThemeFile, HostileFilesTable)
{
    struct Row {
        const char* name;
        std::string xml;
        const wchar_t* names;
        int selected;
        COLORREF customNew;   // CLR_INVALID: the page's own colour
    };
    const std::string one = ThemeXml("x", "<new red=\"5\" green=\"6\" blue=\"7\"/>");
    // A file that yields no theme leaves Custom selected, index 1, with the page's colours. With
    // themes present, a negative, unreadable or missing index becomes 0, while 999 is kept.
    // Channels are cut to a byte: 300 - 256 = 44, -1 gives 255, and x counts as 0.
    const Row rows[] = {
        { "wrong root", "<colortemplates index=\"0\">" + one + "</colortemplates>", L"Default|Custom", 1, CLR_INVALID },
        { "not xml", "<colortemplateroot index=\"0\">", L"Default|Custom", 1, CLR_INVALID },
        { "no themes", "<colortemplateroot index=\"0\"/>", L"Default|Custom", 1, CLR_INVALID },
        { "index -5", "<colortemplateroot index=\"-5\">" + one + "</colortemplateroot>", L"Default|Custom", 0, RGB(5, 6, 7) },
        { "index 999", "<colortemplateroot index=\"999\">" + one + "</colortemplateroot>", L"Default|Custom", 999, RGB(5, 6, 7) },
        { "index x", "<colortemplateroot index=\"x\">" + one + "</colortemplateroot>", L"Default|Custom", 0, RGB(5, 6, 7) },
        { "no index", "<colortemplateroot>" + one + "</colortemplateroot>", L"Default|Custom", 0, RGB(5, 6, 7) },
        { "channels", "<colortemplateroot index=\"1\">" +
                          ThemeXml("x", "<new red=\"300\" green=\"-1\" blue=\"x\"/>") + "</colortemplateroot>",
          L"Default|Custom", 1, RGB(44, 255, 0) },
        { "other elements", "<colortemplateroot index=\"2\"><other/>" + one + "<!-- c -->" +
                                ThemeXml("Two", "") + "</colortemplateroot>",
          L"Default|Custom|Two", 2, RGB(5, 6, 7) },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Write(r.xml);
        CPropColorPage page;
        // A colour that none of the files uses, so it is clear whether Custom came from the page
        // or from the file.
        page.SetColor(CColorTemplate::New, RGB(9, 9, 9));
        page.SetTemplatePath(Path().c_str());
        EXPECT_EQ(S_OK, page.LoadColorTemplates());
        EXPECT_EQ(r.names, Names(page));
        EXPECT_EQ(r.selected, page.GetSelectedIndex());
        ASSERT_GE(page.GetTemplateCount(), 2u);
        EXPECT_EQ(r.customNew == CLR_INVALID ? RGB(9, 9, 9) : r.customNew, page.GetTemplate(1)->GetNewColor());
        // A position past the list is written back as it was read.
        page.SaveColorTemplates();
        CPropColorPage again;
        again.SetTemplatePath(Path().c_str());
        again.LoadColorTemplates();
        // Saving and loading again must not change the selection, which also covers the files that
        // gave no themes.
        EXPECT_EQ(r.selected, again.GetSelectedIndex());
    }
}

// The themes file as every kept file: one that was read and does not load is set aside and the
// next save writes a new one; one that is there but cannot be opened for the moment is neither set
// aside nor written over by that sheet.
TEST_F(ColorThemeFile, AFileThatDoesNotLoadIsSetAsideAndOneThatIsHeldIsLeftAlone)
{
    struct Row {
        const char* name;
        std::string xml;
        bool held;
    };
    // Valid, with a second theme: had the held file been read, Kept would be in the list.
    const std::string good = "<?xml version=\"1.0\"?><colortemplateroot index=\"2\">" +
                             ThemeXml("Mine", "") + ThemeXml("Kept", "") + "</colortemplateroot>";
    const Row rows[] = {
        { "truncated", good.substr(0, good.size() / 2), false },
        { "not XML", "only text\r\n", false },
        { "empty", "", false },
        { "another root", "<colortemplates/>", false },
        { "held by another program", good, true },
    };
    // Counts the set-aside copies by their name suffix. FindFirstFileW already delivers the first
    // match, so the loop counts before it asks for the next.
    auto asideCount = [&] {
        size_t n = 0;
        WIN32_FIND_DATAW fd;
        const HANDLE h = FindFirstFileW((Path() + L".damaged-*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE)
            return n;
        do
            ++n;
        while (FindNextFileW(h, &fd));
        FindClose(h);
        return n;
    };
    // The folder is shared by all rows, so copies add up. Each row is compared with the count left
    // by the one before.
    size_t aside = asideCount();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DeleteFileW(Path().c_str());
        Write(r.xml);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (r.held) {
            // A share mode of 0 refuses other opens until the handle is closed, so the page's load
            // meets a file that exists but cannot be opened.
            held = CreateFileW(Path().c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
            ASSERT_NE(INVALID_HANDLE_VALUE, held);
        }
        CPropColorPage page;
        page.SetTemplatePath(Path().c_str());
        // The return value does not report the failed load: S_OK comes back in each row, with a
        // list made of Default and Custom.
        EXPECT_EQ(S_OK, page.LoadColorTemplates());
        EXPECT_EQ(L"Default|Custom", Names(page));
        // Released before the save, so the file could be written again. If it stays as it was,
        // that is because the page remembers the failed opening, not because the lock protects it.
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        page.SaveColorTemplates();
        if (r.held) {
            EXPECT_EQ(aside, asideCount()) << "a file that could not be opened is not damaged";
            EXPECT_EQ(r.xml, Read()) << "nor written over";
        } else {
            EXPECT_EQ(aside + 1, asideCount());
            EXPECT_NE(std::string::npos, Read().find("colortemplateroot")) << "the next save writes a new file";
        }
        aside = asideCount();
    }
}

} // namespace
