/*
 * Resource numbers of the plugin library; ID_TAB_COMMAND equals testplugin::kTabMenuCommand.
 */
#pragma once
#define IDR_TESTPLUGIN  101
#define IDI_TESTPLUGIN  102
#define IDR_TABMENU     103
#define ID_TAB_COMMAND  0x7200
