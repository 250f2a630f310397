// The process's unhandled-exception filter: finds the plugin whose library faulted and offers
// the user to switch it off for the next start.
#pragma once

#include <windows.h>
#include <atlstr.h>

#include <functional>

#include "CorvanaEngine.h"

LONG WINAPI TopLevelExceptionFilter(EXCEPTION_POINTERS* pExceptionInfo);

// The pieces of the filter that tests replace.
struct CrashFilterHooks
{
    // The default value of "CLSID\{clsid}\InprocServer32" under HKEY_CLASSES_ROOT; FALSE when
    // it cannot be read.
    std::function<BOOL(REFCLSID clsid, CString& path)> inprocServerPath;
    // Asks the user; returns IDYES or IDNO.
    std::function<int(HWND hWndOwner, LPCWSTR pszText, LPCWSTR pszCaption, UINT uType)> messageBox;
};

// Compares every plugin the engine created with the faulting module (by its registered library,
// without case). On the first match the user is asked once; with Yes every matching plugin is
// disabled. Returns the number of matching plugins, or -1 when the plugins cannot be listed.
int DisableFaultingPlugins(PluginManager* pManager, LPCWSTR pszFaultingModule, HWND hWndOwner,
                           const CrashFilterHooks& hooks = CrashFilterHooks());

// The file path of the module that holds the address, found with the image-help functions;
// empty when none does.
CString FindModulePathOfAddress(const void* pAddress);
