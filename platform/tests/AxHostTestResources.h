// Resource identifiers of the ActiveX hosting tests.
#pragma once

#define IDD_AXTEST_DIALOG  7300
#define IDC_AXTEST_CONTROL 7301
