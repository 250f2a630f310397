#pragma once
// The plugins' language libraries: the floating and tab browsers both compile this file.
#include <atlbase.h>

// Makes "<language>-<country>.dll" beside the module, of the locale's ISO 639 and ISO 3166 names,
// the resource module for strings and menus; the module itself when there is none. A replaced
// language library is not freed at once: window threads may be loading a string, a menu or a
// dialog from it at that moment. It stays until FreeRetiredLanguageResourceDlls, and is taken up
// again, without a second load, when its language comes back.
void LoadLanguageResourceDll(LCID lcid);

// Frees the language libraries that were replaced; called once no window thread of the module can
// still be using one (the plugin's stop, after its windows ended).
void FreeRetiredLanguageResourceDlls();
