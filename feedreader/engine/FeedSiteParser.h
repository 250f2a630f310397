// Probes a feed address once, synchronously, when the user subscribes to it.
#pragma once

#include <vector>

#include "FeedParserBase.h"

class CFeedSiteParser : public CFeedParserBase
{
public:
    // Initialises COM for the calling thread (single-threaded apartment).
    CFeedSiteParser();
    virtual ~CFeedSiteParser();
    CFeedSiteParser(const CFeedSiteParser&) = delete;
    CFeedSiteParser& operator=(const CFeedSiteParser&) = delete;

    // Loads the site's feed URL and parses it: 0 with the site in state 1, its registration date
    // now and both counts the number of items; -1 with the site in state 3.
    int ProbeFeed(CFeedSite* pSite, std::vector<CFeedItem>* pItems);

private:
    HRESULT m_hrCom;
};
