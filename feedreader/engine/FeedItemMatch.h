// Finds the fetched item that is the same entry as a stored one.
#pragma once

#include "FeedItem.h"

class CFeedItemMatch
{
public:
    explicit CFeedItemMatch(const CFeedItem& stored) : m_stored(stored) {}
    virtual ~CFeedItemMatch() {}

    bool operator()(const CFeedItem& fetched) const { return IsSameItem(fetched, m_stored); }

    // Same link and same title (exact, markup included), and either the fetched item has no date
    // of its own (its release date is its fetch date) or both release dates agree.
    static bool IsSameItem(const CFeedItem& fetched, const CFeedItem& stored);

private:
    CFeedItem m_stored;
};
