// Resource identifiers of the property sheet tests.
#pragma once

#define IDD_SHEETTEST_PAGE1 7201
#define IDD_SHEETTEST_PAGE2 7202
#define IDD_SHEETTEST_PAGE3 7203
#define IDC_SHEETTEST_EDIT  7210
