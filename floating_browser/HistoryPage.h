// The clip history's files: a snapshot is a picture and a small XHTML page that shows it under an
// image map repeating the links and map areas of the clipped page at their places in the picture.
// Everything here works on plain records read from the document beforehand, so the page text does
// not depend on how the document was asked.
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlstr.h>

#include <vector>

class CHistoryPage
{
public:
    // A link of the page: its bounding rectangle in document coordinates.
    struct Anchor
    {
        RECT rc;
        bool hasHref;
        CString href;
        CString alt;   // outer text, else title, else href (chosen by the reader)
    };
    // An AREA element as the document reports it.
    struct Area
    {
        bool hasHref;
        CString href;
        CString alt;
        bool hasShape;
        CString shape;
        CString coords;
    };
    struct Map
    {
        CString name;
        std::vector<Area> areas;
    };
    // An IMG, INPUT or OBJECT element with its USEMAP text and the top-left of its rectangle.
    struct MapUser
    {
        CString usemap;
        POINT origin;
    };
    struct Frame;
    // What a document (or a frame's document) contributes to the map.
    struct Document
    {
        bool hasAnchors = false;        // its A elements could be obtained
        std::vector<Anchor> anchors;
        bool hasMaps = false;           // its MAP elements could be obtained
        std::vector<Map> maps;
        std::vector<MapUser> users;     // IMG first, then INPUT, then OBJECT, each in document order
        std::vector<Frame> frames;
    };
    struct Frame
    {
        RECT visible;   // in the top-level document's coordinates
        bool hasDocument;
        Document document;
    };

    // Where the clip lies in the document: the window's scroll position less the document's own,
    // scaled by the zoom for a document that is not in standards mode.
    static POINT ClipOffset(POINT scrollPos, POINT documentScroll, bool standardsMode, short zoom);

    static CString EscapeAttribute(LPCWSTR psz);
    static std::vector<int> ParseAreaCoords(LPCWSTR pszCoords);

    static CString CreateAnchorAreasHtml(const Document* pDoc, POINT offset, SIZE client);
    static CString CreateMapAreasHtml(const Document* pDoc, POINT offset, SIZE client, short zoom);
    static CString CreateNamedMapAreasHtml(const std::vector<Map>& maps, LPCWSTR pszName, POINT offset, SIZE client,
                                           short zoom);
    static CString CreateAreaElementsHtml(const std::vector<Area>& areas, POINT offset, SIZE client, short zoom);
    // The whole page around the picture's file name and the two groups of area lines.
    static CString PageHtml(LPCWSTR pszPictureName, LPCWSTR pszAnchorAreas, LPCWSTR pszMapAreas);

    // "%Y%m%d%H%M%S" of a local time.
    static CString Stem(const SYSTEMTIME& st);
    // The local date of a name that begins with 14 digits; FALSE for any other name or a digit run
    // that is no valid date.
    static BOOL FileNameToDate(LPCWSTR pszName, DATE* pDate);
    // The names of the files of the folder matching the pattern, ascending: for these stems that is
    // oldest first, whatever order the file system lists them in.
    static std::vector<CString> ListNames(LPCWSTR pszFolder, LPCWSTR pszPattern);
    static CString Combine(LPCWSTR pszFolder, LPCWSTR pszName);
    // UTF-8 bytes of the text into the file, created or truncated; FALSE (last error kept) when
    // the file cannot be written.
    static BOOL WriteUtf8(LPCWSTR pszPath, const CString& text);
};
