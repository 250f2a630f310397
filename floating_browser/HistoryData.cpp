#include "HistoryData.h"

OBJECT_ENTRY_AUTO(CLSID_CHistoryData, CHistoryData)
