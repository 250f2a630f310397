// Resource identifiers of the platform layer's test COM server.
#pragma once

#define IDR_SERVER_APPID 101
#define IDR_CALC 102
#define IDR_PLAIN 103

// Strings that the tests also find in the test program under the same identifiers.
#define IDS_PLATFORMTEST_GREETING 9101
#define IDS_PLATFORMTEST_INSERTS 9102
