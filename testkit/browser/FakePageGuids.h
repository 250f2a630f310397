#pragma once
// Interface identifiers of the page interfaces that the import library lacks.
#include <windows.h>

namespace testkit {

extern const IID kIidHTMLDocument5;
extern const IID kIidHTMLStyle3;

} // namespace testkit
