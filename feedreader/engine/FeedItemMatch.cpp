/*
 * Decides whether two items are one entry; MatchIndex in FeedParser.cpp repeats this rule and must
 * change with it.
 */
#include "FeedItemMatch.h"

bool CFeedItemMatch::IsSameItem(const CFeedItem& fetched, const CFeedItem& stored)
{
    if (fetched.GetLinkRef() != stored.GetLinkRef() || fetched.GetTitleRef() != stored.GetTitleRef())
        return false;
    return fetched.GetReleaseDate() == fetched.GetFetchDate() || fetched.GetReleaseDate() == stored.GetReleaseDate();
}
