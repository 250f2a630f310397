#include "FeedItemMatch.h"

bool CFeedItemMatch::IsSameItem(const CFeedItem& fetched, const CFeedItem& stored)
{
    if (fetched.GetLink() != stored.GetLink() || fetched.GetTitle() != stored.GetTitle())
        return false;
    return fetched.GetReleaseDate() == fetched.GetFetchDate() || fetched.GetReleaseDate() == stored.GetReleaseDate();
}
