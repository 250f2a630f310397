#pragma once
// The plugins' language libraries: the floating and tab browsers both compile this file.
#include <atlbase.h>

// Makes "<language>-<country>.dll" beside the module, of the locale's ISO 639 and ISO 3166 names,
// the resource module for strings and menus; the module itself when there is none. A replaced
// language library is freed.
void LoadLanguageResourceDll(LCID lcid);
