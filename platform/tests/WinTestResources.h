// Resource identifiers of the window-layer tests.
#pragma once

// Plain integers that code and resources must agree on: CLifetimeDialog takes 7001 as its IDD, by
// which ATL's Create finds the dialog template.
#define IDD_WINTEST_DIALOG   7001
#define IDC_WINTEST_EDIT     7002
#define IDC_WINTEST_LIST     7003
#define IDD_WINTEST_PLAINDLG 7010
#define IDC_WINTEST_CUSTOM   7011

#define IDR_WINTEST_FRAME    7100
#define ID_WINTEST_OPEN      7101
#define ID_WINTEST_CHECK     7102
#define ID_WINTEST_RENAME    7103
#define ID_WINTEST_RADIO     7104
#define ID_WINTEST_GO        7105
#define ID_WINTEST_NESTED    7106
