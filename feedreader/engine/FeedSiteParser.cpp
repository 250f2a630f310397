/*
 * Downloads a feed, parses it through the inherited ParseFeed and records the outcome in the
 * site's state, dates and counts, with COM held ready for the object's lifetime.
 */
#include "FeedSiteParser.h"

#include "FeedDocument.h"

#include <new>

CFeedSiteParser::CFeedSiteParser()
    : m_hrCom(::CoInitializeEx(NULL, COINIT_APARTMENTTHREADED))
    , m_dwTimeLimitMs(CFeedDocument::DefaultProbeTimeoutMs)
{
}

CFeedSiteParser::~CFeedSiteParser()
{
    // S_FALSE, when the thread already had COM, must be balanced as well; a failed initialisation
    // must not be.
    if (SUCCEEDED(m_hrCom))
        ::CoUninitialize();
}

int CFeedSiteParser::ProbeFeed(CFeedSite* pSite, std::vector<CFeedItem>* pItems)
{
    if (pSite == NULL || pItems == NULL)
        return -1;
    int nResult = -1;
    CComPtr<IXMLDOMDocument> spDoc;
    try {
        if (SUCCEEDED(CFeedDocument::Create(&spDoc)) &&
            CFeedDocument::LoadUrl(spDoc, pSite->GetFeedUrl(), m_dwTimeLimitMs) == S_OK) {
            CComPtr<IXMLDOMElement> spRoot;
            if (spDoc->get_documentElement(&spRoot) == S_OK && spRoot)
                nResult = ParseFeed(spRoot, pSite, pItems);
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory is a failed probe.
        pItems->clear();
        nResult = -1;
    }
    if (nResult != 0) {
        pSite->SetState(CFeedSite::StateFailed);
        return -1;
    }
    pSite->SetState(CFeedSite::StateNew);
    pSite->SetRegistDate(CTime::GetCurrentTime());
    // The parsers append, so the counts are right only if the caller passed an empty list.
    pSite->SetUnreadCount((int)pItems->size());
    pSite->SetAllCount((int)pItems->size());
    return 0;
}
