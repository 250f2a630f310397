// Turns a loaded feed document into the feed reader's records: detects RSS 0.91/2.0, RSS 1.0,
// Atom 0.3 or Atom 1.0, fills the feed's record and appends one item per entry.
#pragma once

#include <windows.h>
#include <msxml2.h>
#include <atlstr.h>

#include <vector>

#include "FeedImage.h"
#include "FeedItem.h"
#include "FeedSite.h"

class CFeedParserBase
{
public:
    // Formats that the detection tells apart.
    enum {
        FormatNone = -1,
        FormatRss2 = 0,    // RSS 0.91 and 2.0
        FormatRss1 = 1,    // RSS 1.0 (RDF)
        FormatAtom03 = 2,
        FormatAtom10 = 3,
    };

    virtual ~CFeedParserBase();

    // The format of a document by its root element; FormatNone for anything not read.
    static int DetectFormat(IXMLDOMElement* pRoot);
    // Detection and the parse of the detected format: 0, or -1 for a document not read; -2 when
    // hStop is set while the entries are read (a large feed does not hold a stopped worker).
    static int ParseFeed(IXMLDOMElement* pRoot, CFeedSite* pSite, std::vector<CFeedItem>* pItems,
                         HANDLE hStop = NULL);

    static int ParseRss(IXMLDOMElement* pRoot, CFeedSite* pSite, bool bRss2, std::vector<CFeedItem>* pItems,
                        HANDLE hStop = NULL);
    static int ParseAtom03(IXMLDOMElement* pRoot, CFeedSite* pSite, std::vector<CFeedItem>* pItems,
                           HANDLE hStop = NULL);
    static int ParseAtom10(IXMLDOMElement* pRoot, CFeedSite* pSite, std::vector<CFeedItem>* pItems,
                           HANDLE hStop = NULL);
    // Whether the stop signal is set; looked at every few entries of the long loops.
    static bool IsStopSet(HANDLE hStop);

    static CString GetAtom03Link(IXMLDOMElement* pElement);
    static CString GetAtom10Link(IXMLDOMElement* pElement);
    static bool GetAtom10Enclosure(IXMLDOMElement* pElement, CFeedEncFile& enclosure);
    static CString GetAtom10Logo(IXMLDOMElement* pElement);
    static bool GetRssImage(IXMLDOMElement* pElement, CFeedImage& image);
    static CString GetAtomAuthor(IXMLDOMElement* pElement);
    // Advertisements are dropped: titles that begin "PR:" or "AD:" (also with the full-width
    // colon). The site is not consulted.
    static bool IsAdItem(CFeedItem& item, CFeedSite* pSite);
};
