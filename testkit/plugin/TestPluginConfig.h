#pragma once
// The identity of the instance being built: testplugin.dll (A) or testplugin2.dll (B).
#include "TestPluginControl.h"

#if TESTPLUGIN_INSTANCE == 2
#define TESTPLUGIN_TAG L"B"
#define TESTPLUGIN_CLSID testplugin::kClsidB
#define TESTPLUGIN_NAME testplugin::kNameB
#define TESTPLUGIN_DESCRIPTION testplugin::kDescriptionB
#define TESTPLUGIN_WNDCLASS L"CorvanaTestPluginB"
#else
#define TESTPLUGIN_TAG L"A"
#define TESTPLUGIN_CLSID testplugin::kClsidA
#define TESTPLUGIN_NAME testplugin::kNameA
#define TESTPLUGIN_DESCRIPTION testplugin::kDescriptionA
#define TESTPLUGIN_WNDCLASS L"CorvanaTestPluginA"
#endif
