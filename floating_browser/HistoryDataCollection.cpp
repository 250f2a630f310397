#include "HistoryDataCollection.h"

OBJECT_ENTRY_AUTO(CLSID_CHistoryDataCollection, CHistoryDataCollection)
