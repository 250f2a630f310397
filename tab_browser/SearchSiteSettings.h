// The configured values of the search box's two built-in sites.
#pragma once

// The host of the product's web site, whose search the first site uses.
#define SEARCH_SITE_PRODUCT_HOST L"www.tolmarch.example"
// The outside search engine of the second site, and the partner code it is given.
#define SEARCH_SITE_OUTSIDE_HOST L"search.outside.example"
#define SEARCH_SITE_PARTNER_CODE L"corvana"
