/* Method positions of the contract interfaces, checked against the C view of the
   interface definitions: the modules on both sides of the contract are built
   separately and meet only through these slots. */
#include <stddef.h>
#include "CorvanaPlugin.h"
#include "VtableSlot.h"

SLOT(ICorvanaPluginVtbl, GetPluginInfo, 3);
SLOT(ICorvanaPluginVtbl, Initialize, 4);
SLOT(ICorvanaPluginVtbl, Reserved, 5);
SLOT(ICorvanaPluginVtbl, Uninitialize, 6);
_Static_assert(sizeof(ICorvanaPluginVtbl) == 7 * sizeof(void*), "ICorvanaPlugin size");

SLOT(ICorvanaTabFrameVtbl, GetWindow, 3);
SLOT(ICorvanaTabFrameVtbl, ContextSensitiveHelp, 4);
SLOT(ICorvanaTabFrameVtbl, ShowDW, 5);
SLOT(ICorvanaTabFrameVtbl, CloseDW, 6);
SLOT(ICorvanaTabFrameVtbl, ResizeBorderDW, 7);
SLOT(ICorvanaTabFrameVtbl, CreateTabWindow, 8);
SLOT(ICorvanaTabFrameVtbl, DestroyTabWindow, 9);
SLOT(ICorvanaTabFrameVtbl, GetTabInfo, 10);
_Static_assert(sizeof(ICorvanaTabFrameVtbl) == 11 * sizeof(void*), "ICorvanaTabFrame size");

SLOT(ICorvanaPluginNotifyMenuVtbl, GetNotifyMenu, 3);
SLOT(ICorvanaPluginNotifyMenuVtbl, InvokeNotifyCommand, 4);
SLOT(ICorvanaPluginNotifyMenuVtbl, HandleNotifyMenuMsg, 5);
_Static_assert(sizeof(ICorvanaPluginNotifyMenuVtbl) == 6 * sizeof(void*), "ICorvanaPluginNotifyMenu size");

SLOT(ICorvanaMainFrameVtbl, GetTitle, 3);
SLOT(ICorvanaMainFrameVtbl, SetTitle, 4);
SLOT(ICorvanaMainFrameVtbl, SetPluginMenu, 5);
SLOT(ICorvanaMainFrameVtbl, ShowMainWindow, 6);
_Static_assert(sizeof(ICorvanaMainFrameVtbl) == 7 * sizeof(void*), "ICorvanaMainFrame size");

/* The records as C sees them. */
_Static_assert(sizeof(PluginInfo) == 532, "PluginInfo");
_Static_assert(offsetof(PluginInfo, fileVersion) == 516, "PluginInfo.fileVersion");
_Static_assert(offsetof(PluginInfo, pluginVersion) == 524, "PluginInfo.pluginVersion");
_Static_assert(sizeof(TabInfo) == 516, "TabInfo");
_Static_assert(offsetof(TabInfo, caption) == 4, "TabInfo.caption");
