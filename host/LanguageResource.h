// The language of the program's resources: a language library from the "Lang" folder beside the
// program, chosen by the "LangFile" option or the user's locale, else the program itself.
#pragma once

#include <windows.h>
#include <atlstr.h>

#include "CorvanaEngine.h"

// Chooses and installs the resource module and passes its LCID to the engine's SetLocale. The
// engine is the module's unless one is given.
void LoadLanguageResource();
void LoadLanguageResource(EngineApi* pEngine);

// The language library in use, or NULL while the program's own resources are used.
HMODULE GetLanguageModule();

// The file name that the option or the user's locale selects ("%s-%s.dll" from the ISO 639
// language and ISO 3166 country names); empty for the built-in language.
CString GetSelectedLanguageFile();
