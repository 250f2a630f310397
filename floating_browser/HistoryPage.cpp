/*
 * Turns records of a clipped document into an XHTML page with an image map, and names, lists and
 * writes files. ClipOffset gives the document point at the picture's top left; the anchor and map
 * builders subtract it from link and area coordinates, clip the result to the picture and descend
 * into frames with an offset moved by the frame's corner. PageHtml wraps the lines they return,
 * and WriteUtf8 stores text. Stem and FileNameToDate are opposites, so a file's name can carry its
 * date. No state is kept between calls.
 */
#include "HistoryPage.h"
#include "KeptFile.h"

#include <shlwapi.h>

#include <PageHtml.h>

#include <algorithm>
#include <climits>

namespace {

const wchar_t kNewLine[] = L"\r\n";

// The right and bottom edges are outside: in a picture 800 wide, x = 799 is inside and x = 800 is
// not.
bool Inside(POINT pt, SIZE client)
{
    return pt.x >= 0 && pt.y >= 0 && pt.x < client.cx && pt.y < client.cy;
}

// Applies a zoom in percent: 33 at 150 gives 49, and -33 gives -49. The product is formed in 64
// bits and clamped, so a huge coordinate cannot wrap to the other sign.
int HistoryPageScale(int v, short zoom)
{
    const long long z = (long long)zoom * v / 100;   // C++ division truncates toward zero
    return (int)std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, z));
}

CString JoinValues(const std::vector<int>& values)
{
    CString text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += L",";
        CString v;
        v.Format(L"%d", values[i]);
        text += v;
    }
    return text;
}

// The clipped page's links land in a local page: only those to the web are kept, so that none can
// run script or open a file from there.
bool IsWebLink(LPCWSTR pszHref)
{
    return pszHref != NULL && !tolmarch::WebAddressOf(pszHref).IsEmpty();
}

POINT Minus(POINT a, POINT b)
{
    POINT pt = { a.x - b.x, a.y - b.y };
    return pt;
}

} // namespace

// With the window scrolled to 300, the document to 100 and a zoom of 150, the offset is 200 in
// standards mode and 300 otherwise.
POINT CHistoryPage::ClipOffset(POINT scrollPos, POINT documentScroll, bool standardsMode, short zoom)
{
    POINT offset = Minus(scrollPos, documentScroll);
    if (!standardsMode && zoom != 100) {
        offset.x = HistoryPageScale(offset.x, zoom);
        offset.y = HistoryPageScale(offset.y, zoom);
    }
    return offset;
}

CString CHistoryPage::EscapeAttribute(LPCWSTR psz)
{
    return tolmarch::EscapeHtmlAttribute(psz != NULL ? CString(psz) : CString());
}

// Reads leniently, one number for each non-empty piece between commas: "10, 20px,,-5" gives 10,
// 20, -5. Text after the digits is ignored, a piece without digits counts as 0, and null or empty
// text gives an empty list.
std::vector<int> CHistoryPage::ParseAreaCoords(LPCWSTR pszCoords)
{
    std::vector<int> values;
    if (pszCoords == NULL)
        return values;
    const wchar_t* p = pszCoords;
    while (*p != 0) {
        const wchar_t* end = p;
        while (*end != 0 && *end != L',')
            ++end;
        if (end > p) {
            const wchar_t* q = p;
            while (q < end && (*q == L' ' || *q == L'\t' || *q == L'\r' || *q == L'\n'))
                ++q;
            bool negative = false;
            if (q < end && (*q == L'+' || *q == L'-')) {
                negative = *q == L'-';
                ++q;
            }
            long long v = 0;
            for (; q < end && *q >= L'0' && *q <= L'9'; ++q) {
                v = v * 10 + (*q - L'0');
                // Clamping after every digit also keeps the next multiplication by ten within 64
                // bits.
                if (v > INT_MAX)
                    v = INT_MAX;   // a page's absurd number stays a number
            }
            values.push_back((int)(negative ? -v : v));
        }
        p = *end == 0 ? end : end + 1;
    }
    return values;
}

CString CHistoryPage::CreateAnchorAreasHtml(const Document* pDoc, POINT offset, SIZE client)
{
    CString html;
    if (pDoc == NULL || !pDoc->hasAnchors)
        return html;
    const RECT clip = { 0, 0, client.cx, client.cy };
    // Only the part of a link inside the picture is written. With offset 200 and a picture 800
    // wide, a link from 150 to 260 becomes -50 to 60 and is written as 0 to 60.
    for (const Anchor& a : pDoc->anchors) {
        RECT r = a.rc;
        ::OffsetRect(&r, -offset.x, -offset.y);
        RECT shown;
        if (::IsRectEmpty(&r) || !::IntersectRect(&shown, &r, &clip) || !a.hasHref || !IsWebLink(a.href))
            continue;
        CString line;
        line.Format(L"<area href=\"%s\" shape=\"rect\" coords=\"%d,%d,%d,%d\" alt=\"%s\" />",
                    EscapeAttribute(a.href).GetString(), shown.left, shown.top, shown.right, shown.bottom,
                    EscapeAttribute(a.alt).GetString());
        html += line;
        html += kNewLine;
    }
    for (const Frame& f : pDoc->frames) {
        if (!f.hasDocument || ::IsRectEmpty(&f.visible))
            continue;
        // Taking the corner off the offset moves the frame's content right and down by as much:
        // for a frame at x = 100 and an offset of 0, the offset becomes -100 and a link at 10
        // inside it lands at 110.
        const POINT corner = { f.visible.left, f.visible.top };
        html += CreateAnchorAreasHtml(&f.document, Minus(offset, corner), client);
    }
    return html;
}

CString CHistoryPage::CreateMapAreasHtml(const Document* pDoc, POINT offset, SIZE client, short zoom)
{
    CString html;
    if (pDoc == NULL || !pDoc->hasMaps)
        return html;
    for (const MapUser& u : pDoc->users) {
        // A usable reference is "#" and at least one character of name, which is passed on without
        // the "#".
        if (u.usemap.GetLength() < 2 || u.usemap[0] != L'#')
            continue;
        // Area coordinates count from the element's own corner, so its origin comes off the
        // offset. The origin itself is not scaled by the zoom; only the area's numbers are.
        html += CreateNamedMapAreasHtml(pDoc->maps, u.usemap.GetString() + 1, Minus(offset, u.origin), client, zoom);
    }
    for (const Frame& f : pDoc->frames) {
        if (!f.hasDocument || ::IsRectEmpty(&f.visible))
            continue;
        const POINT corner = { f.visible.left, f.visible.top };
        html += CreateMapAreasHtml(&f.document, Minus(offset, corner), client, zoom);
    }
    return html;
}

// Several maps may share a name: the first that yields at least one area line wins, and one whose
// areas are all dropped gives way to the next. The name is compared with its case, and a null name
// matches nothing.
CString CHistoryPage::CreateNamedMapAreasHtml(const std::vector<Map>& maps, LPCWSTR pszName, POINT offset,
                                              SIZE client, short zoom)
{
    for (const Map& m : maps) {
        if (pszName == NULL || m.name != pszName)
            continue;
        const CString html = CreateAreaElementsHtml(m.areas, offset, client, zoom);
        if (!html.IsEmpty())
            return html;
    }
    return CString();
}

CString CHistoryPage::CreateAreaElementsHtml(const std::vector<Area>& areas, POINT offset, SIZE client, short zoom)
{
    CString html;
    const RECT clip = { 0, 0, client.cx, client.cy };
    for (const Area& a : areas) {
        std::vector<int> v = ParseAreaCoords(a.coords);
        if (v.empty())
            continue;
        bool written = false;
        // Shapes are matched in upper case only, and one with too few numbers is left out. The
        // numbers are scaled first and shifted afterwards, as the offset is already in picture
        // units.
        if (a.shape == L"RECT" && v.size() >= 4) {
            RECT r = { HistoryPageScale(v[0], zoom) - offset.x, HistoryPageScale(v[1], zoom) - offset.y, HistoryPageScale(v[2], zoom) - offset.x,
                       HistoryPageScale(v[3], zoom) - offset.y };
            RECT shown;
            if (::IntersectRect(&shown, &r, &clip)) {
                v[0] = shown.left;
                v[1] = shown.top;
                v[2] = shown.right;
                v[3] = shown.bottom;
                written = true;
            }
        } else if (a.shape == L"CIRCLE" && v.size() >= 3) {
            const POINT centre = { HistoryPageScale(v[0], zoom) - offset.x, HistoryPageScale(v[1], zoom) - offset.y };
            // A circle cannot be cut to a rectangle, so its centre decides whether it stays. The
            // radius is a length: it is scaled but not shifted.
            if (Inside(centre, client)) {
                v[0] = centre.x;
                v[1] = centre.y;
                v[2] = HistoryPageScale(v[2], zoom);
                written = true;
            }
        } else if (a.shape == L"POLY" && v.size() % 2 == 0) {
            // All corners are converted before any is clamped, because one corner inside the
            // picture is enough to keep the polygon. An odd count of numbers never gets here, so i
            // + 1 stays in range.
            for (size_t i = 0; i < v.size(); i += 2) {
                v[i] = HistoryPageScale(v[i], zoom) - offset.x;
                v[i + 1] = HistoryPageScale(v[i + 1], zoom) - offset.y;
                const POINT pt = { v[i], v[i + 1] };
                written = written || Inside(pt, client);
            }
            if (written) {
                for (size_t i = 0; i < v.size(); i += 2) {
                    // Corners outside are pulled to the nearest edge: in a picture 800 wide, 950
                    // becomes 800 and -20 becomes 0.
                    v[i] = std::max<int>(clip.left, std::min<int>(clip.right, v[i]));
                    v[i + 1] = std::max<int>(clip.top, std::min<int>(clip.bottom, v[i + 1]));
                }
            }
        }
        if (!written || !a.hasHref || !a.hasShape || !IsWebLink(a.href))
            continue;
        CString line;
        line.Format(L"<area href=\"%s\" alt=\"%s\" shape=\"%s\" coords=\"%s\" />", EscapeAttribute(a.href).GetString(),
                    EscapeAttribute(a.alt).GetString(), EscapeAttribute(a.shape).GetString(),
                    JoinValues(v).GetString());
        html += line;
        html += kNewLine;
    }
    return html;
}

// The area texts are inserted as they stand, so they must be finished, escaped lines such as the
// builders return. Null arguments count as empty text.
CString CHistoryPage::PageHtml(LPCWSTR pszPictureName, LPCWSTR pszAnchorAreas, LPCWSTR pszMapAreas)
{
    static const wchar_t* const kHead[] = {
        L"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
        L"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
        L"\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">",
        L"<html xmlns=\"http://www.w3.org/1999/xhtml\">",
        L"<head>",
        L"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />",
        L"<title>History</title>",
        L"</head>",
        L"<body style=\"margin: 0px\">",
    };
    CString html;
    for (const wchar_t* line : kHead) {
        html += line;
        html += kNewLine;
    }
    CString img;
    img.Format(L"<img src=\"%s\" border=\"0\" usemap=\"#map\" />", pszPictureName != NULL ? pszPictureName : L"");
    html += img;
    html += kNewLine;
    html += L"<map name=\"map\">\r\n<!-- CreateAnchorAreasHtml -->\r\n";
    html += pszAnchorAreas != NULL ? pszAnchorAreas : L"";
    html += L"<!-- CreateMapAreasHtml -->\r\n";
    html += pszMapAreas != NULL ? pszMapAreas : L"";
    html += L"</map>\r\n</body>\r\n</html>\r\n";
    return html;
}

// Each field is zero-padded to a fixed width, so 5 March 2024, 09:07:02 gives 20240305090702 and
// comparing names compares dates.
CString CHistoryPage::Stem(const SYSTEMTIME& st)
{
    CString stem;
    stem.Format(L"%04u%02u%02u%02u%02u%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    return stem;
}

BOOL CHistoryPage::FileNameToDate(LPCWSTR pszName, DATE* pDate)
{
    *pDate = 0;
    if (pszName == NULL)
        return FALSE;
    int digits[14];
    // A shorter name stops at its terminating zero, which is no digit, so nothing beyond it is
    // read. What follows the 14 digits is ignored, such as a file extension.
    for (int i = 0; i < 14; ++i) {
        if (pszName[i] < L'0' || pszName[i] > L'9')
            return FALSE;
        digits[i] = pszName[i] - L'0';
    }
    SYSTEMTIME st = {};
    st.wYear = (WORD)(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]);
    st.wMonth = (WORD)(digits[4] * 10 + digits[5]);
    st.wDay = (WORD)(digits[6] * 10 + digits[7]);
    st.wHour = (WORD)(digits[8] * 10 + digits[9]);
    st.wMinute = (WORD)(digits[10] * 10 + digits[11]);
    st.wSecond = (WORD)(digits[12] * 10 + digits[13]);
    // The file-time conversion checks the day against the month and the clock's ranges.
    FILETIME ft;
    // File times begin in 1601, so earlier years are turned away. The date stays 0 on each failing
    // path.
    if (st.wYear < 1601 || !::SystemTimeToFileTime(&st, &ft))
        return FALSE;
    DATE date = 0;
    if (!::SystemTimeToVariantTime(&st, &date))
        return FALSE;
    *pDate = date;
    return TRUE;
}

std::vector<CString> CHistoryPage::ListNames(LPCWSTR pszFolder, LPCWSTR pszPattern)
{
    std::vector<CString> names;
    // Without this check an empty folder would leave the bare pattern, which searches the current
    // directory.
    if (pszFolder == NULL || *pszFolder == 0)
        return names;
    WIN32_FIND_DATAW fd;
    const HANDLE hFind = ::FindFirstFileW(Combine(pszFolder, pszPattern), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return names;
    do {
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        names.push_back(fd.cFileName);
    } while (::FindNextFileW(hFind, &fd));
    ::FindClose(hFind);
    // The comparison ignores case. An unreadable folder and one without matches both give an empty
    // list.
    std::sort(names.begin(), names.end(),
              [](const CString& a, const CString& b) { return _wcsicmp(a, b) < 0; });
    return names;
}

// Adds a backslash only where the folder does not already end in a separator; an empty folder
// gives the name alone.
CString CHistoryPage::Combine(LPCWSTR pszFolder, LPCWSTR pszName)
{
    CString path(pszFolder != NULL ? pszFolder : L"");
    if (!path.IsEmpty() && path[path.GetLength() - 1] != L'\\' && path[path.GetLength() - 1] != L'/')
        path += L"\\";
    path += pszName != NULL ? pszName : L"";
    return path;
}

BOOL CHistoryPage::WriteUtf8(LPCWSTR pszPath, const CString& text)
{
    // The first call only measures. The explicit length keeps the terminating zero out of the
    // file, and empty text gives 0 bytes, for which the buffer still has one element to point at.
    const int cb = ::WideCharToMultiByte(CP_UTF8, 0, text, text.GetLength(), NULL, 0, NULL, NULL);
    std::vector<char> bytes(cb > 0 ? cb : 1);
    if (cb > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, text.GetLength(), bytes.data(), cb, NULL, NULL);
    const HRESULT hr = tolmarch::WriteKeptFile(pszPath, bytes.data(), (DWORD)(cb > 0 ? cb : 0));
    // Any result but S_OK counts as failure, even another success code. A Win32 error is unpacked
    // to its plain code, and the rest become ERROR_WRITE_FAULT.
    if (hr != S_OK)
        ::SetLastError(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : ERROR_WRITE_FAULT);
    return hr == S_OK;
}
