/* Method positions of the engine's interfaces, checked against the C view of
   their definitions: the shell and the plugins reach them by position. */
#include <stddef.h>
#include "CorvanaEngine.h"
#include "VtableSlot.h"

/* Checks at compile time that each listed method and PluginRecord field keeps its place, so a
   changed definition stops the build before a caller can run into it. Indices count from zero and
   include the seven IDispatch methods, which puts an interface's own first method at 7. Numbers
   missing from a list are positions without a name, such as 10 and 11 between GetVersion and
   GetLocale. */
SLOT(EngineApiVtbl, Initialize, 7);
SLOT(EngineApiVtbl, Uninitialize, 8);
SLOT(EngineApiVtbl, GetVersion, 9);
SLOT(EngineApiVtbl, GetLocale, 12);
SLOT(EngineApiVtbl, SetLocale, 13);
SLOT(EngineApiVtbl, GetOptions, 14);
SLOT(EngineApiVtbl, GetPluginManager, 15);

SLOT(EngineOptionsVtbl, IsModified, 7);
SLOT(EngineOptionsVtbl, Save, 10);
SLOT(EngineOptionsVtbl, get_AutoVersionCheck, 11);
SLOT(EngineOptionsVtbl, put_AutoVersionCheck, 12);
SLOT(EngineOptionsVtbl, get_LangFile, 13);
SLOT(EngineOptionsVtbl, put_LangFile, 14);
SLOT(EngineOptionsVtbl, get_MinimizeToTray, 15);
SLOT(EngineOptionsVtbl, put_MinimizeToTray, 16);
SLOT(EngineOptionsVtbl, get_ShowMainHotKey, 17);
SLOT(EngineOptionsVtbl, put_ShowMainHotKey, 18);

SLOT(PluginManagerVtbl, GetPlugins, 11);
SLOT(PluginManagerVtbl, SetPluginEnabled, 12);
SLOT(PluginManagerVtbl, IsPluginEnabled, 13);
SLOT(PluginManagerVtbl, GetPlugin, 14);
SLOT(PluginManagerVtbl, AddPlugin, 15);
SLOT(PluginManagerVtbl, get_BootTime, 16);
SLOT(PluginManagerVtbl, put_BootTime, 17);
SLOT(PluginManagerVtbl, GetCount, 18);
SLOT(PluginManagerVtbl, GetRecord, 19);
/* Index 20 stays unnamed after GetRecord; closing that gap would shift this method and
   IsRegistered. */
SLOT(PluginManagerVtbl, SetPluginEnabledByClsid, 21);
SLOT(PluginManagerVtbl, IsRegistered, 22);

SLOT(PluginCollectionVtbl, length, 8);
SLOT(PluginCollectionVtbl, item, 9);

SLOT(IPluginRegistrarVtbl, RegisterPlugin, 11);
SLOT(IPluginUnregistrarVtbl, UnregisterPlugin, 8);

_Static_assert(sizeof(PluginRecord) == 564, "PluginRecord");
_Static_assert(offsetof(PluginRecord, clsid) == 536, "PluginRecord.clsid");
/* A CLSID takes 16 bytes, so the flag follows it directly: 536 + 16 = 552. */
_Static_assert(offsetof(PluginRecord, enabled) == 552, "PluginRecord.enabled");
_Static_assert(offsetof(PluginRecord, bootTime) == 560, "PluginRecord.bootTime");
