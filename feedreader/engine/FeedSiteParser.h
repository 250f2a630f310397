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
    // The download is bounded in size (CFeedDocument::MaxFeedBytes) and in time; the calling
    // thread's messages are dispatched while it runs.
    int ProbeFeed(CFeedSite* pSite, std::vector<CFeedItem>* pItems);

    // How long the probe waits for the address (CFeedDocument::DefaultProbeTimeoutMs at first).
    void SetTimeLimit(DWORD dwMs) { m_dwTimeLimitMs = dwMs; }

private:
    HRESULT m_hrCom;
    DWORD m_dwTimeLimitMs;
};
