#pragma once
// Interface identifiers of the travel log and the page history that the import library lacks.
#include <windows.h>

namespace testkit {

extern const IID kIidTravelLogStg;
extern const IID kIidTravelLogEntry;
extern const IID kIidEnumTravelLogEntry;
extern const IID kIidOmHistory;

} // namespace testkit
