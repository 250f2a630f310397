// Resource identifiers of the COM-side tests of the platform layer.
#pragma once

// Also in the test server's string table (with other texts) under the same numbers.
#define IDS_PLATFORMTEST_GREETING 9101
#define IDS_PLATFORMTEST_INSERTS 9102
// Only in the test program.
#define IDS_PLATFORMTEST_PROGRAM_ONLY 9103
#define IDS_PLATFORMTEST_CRASH 9104

#define IDR_PLATFORMTEST_SCRIPT 9201
