#pragma once
// The plugin contract: interfaces, records and command groups shared by the
// shell, the engine library and every plugin library.
#include <windows.h>
#include <ole2.h>
#include <stddef.h>
#include "CorvanaPlugin.h"

// A plugin command travels as command 1 of this group; the group's identifier is
// the identifier of ICorvanaPlugin.
#define CGID_CorvanaPlugin IID_ICorvanaPlugin
// Command 1 of this group, sent to the shell's main frame with a plugin's IDispatch,
// brings that plugin's tab to the front.
#define CGID_CorvanaTabFrame IID_ICorvanaTabFrame

// The only command of both command groups.
const DWORD CORVANA_CMD_DEFAULT = 1;

// dwData of the WM_COPYDATA message that carries a PluginCommandRecord.
const ULONG_PTR COPYDATA_PLUGINCOMMAND = 3;

// Head of the copy-data record a second start sends to the running shell. The
// command text with its terminating NUL follows at textOffset bytes from the start.
struct PluginCommandRecord
{
    CLSID clsid;        // plugin that receives the command
    DWORD encoding;     // low byte 1: UTF-16 text; 0: text in the receiver's ANSI code page
    DWORD textOffset;   // byte offset of the text; the sender writes 24
};

const DWORD PLUGINCOMMAND_UTF16 = 1;
const DWORD PLUGINCOMMAND_ANSI = 0;

// The layouts are fixed between separately built modules.
static_assert(sizeof(PluginInfo) == 532, "PluginInfo size");
static_assert(offsetof(PluginInfo, structVersion) == 0, "PluginInfo.structVersion");
static_assert(offsetof(PluginInfo, name) == 4, "PluginInfo.name");
static_assert(sizeof(((PluginInfo*)0)->name) == 512, "PluginInfo.name size");
static_assert(offsetof(PluginInfo, fileVersion) == 516, "PluginInfo.fileVersion");
static_assert(sizeof(((PluginInfo*)0)->fileVersion) == 8, "PluginInfo.fileVersion size");
static_assert(offsetof(PluginInfo, pluginVersion) == 524, "PluginInfo.pluginVersion");
static_assert(sizeof(((PluginInfo*)0)->pluginVersion) == 8, "PluginInfo.pluginVersion size");

static_assert(sizeof(TabInfo) == 516, "TabInfo size");
static_assert(offsetof(TabInfo, icon) == 0, "TabInfo.icon");
static_assert(sizeof(((TabInfo*)0)->icon) == 4, "TabInfo.icon size");
static_assert(offsetof(TabInfo, caption) == 4, "TabInfo.caption");
static_assert(sizeof(((TabInfo*)0)->caption) == 512, "TabInfo.caption size");

static_assert(sizeof(PluginCommandRecord) == 24, "PluginCommandRecord head size");
static_assert(offsetof(PluginCommandRecord, clsid) == 0, "PluginCommandRecord.clsid");
static_assert(offsetof(PluginCommandRecord, encoding) == 16, "PluginCommandRecord.encoding");
static_assert(offsetof(PluginCommandRecord, textOffset) == 20, "PluginCommandRecord.textOffset");
