#pragma once
// The search engines behind the search box's two built-in sites, and the maker's partner code at
// the second one (none is used).
#define SEARCH_SITE1_HOST        L"www.google.co.jp"
#define SEARCH_SITE2_HOST        L"search.yahoo.co.jp"
#define SEARCH_SITE2_PARTNER     L""
