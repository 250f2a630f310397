// Settings of the tab browser's frame that are chosen when the product is built.
#pragma once

// The tabs a first start opens when no tabs were saved: the product's web site and the maker's.
const wchar_t kStartPageUrl[] = L"http://www.tolmarch.example/corvana/";
const wchar_t kSecondStartPageUrl[] = L"http://www.tolmarch.example/";
