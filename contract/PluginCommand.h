#pragma once
// Plugin command texts and the return-code ladders of IOleCommandTarget that
// every plugin and the shell's frame answer the same way.
#include <string>
#include "CorvanaContract.h"

// Splits a plugin command text at its first comma into verb and argument; the
// argument may contain further commas. Without a comma the verb is empty and the
// argument is the whole text. Returns whether a comma was found.
bool SplitPluginCommand(LPCWSTR text, std::wstring& verb, std::wstring& argument);

// IOleCommandTarget::QueryStatus for a command group whose only command is 1:
// E_POINTER for a NULL group, OLECMDERR_E_UNKNOWNGROUP for another group, else
// each command gets OLECMDF_SUPPORTED | OLECMDF_ENABLED when it is 1 and 0
// otherwise, and the result is S_OK.
HRESULT QueryCommandOneStatus(REFGUID servedGroup, const GUID* group, ULONG count, OLECMD* commands);

// The checks IOleCommandTarget::Exec makes before it looks at the argument:
// E_POINTER for a NULL group, OLECMDERR_E_UNKNOWNGROUP for another group,
// OLECMDERR_E_NOTSUPPORTED when the command is not 1, OLECMDERR_E_NOHELP for
// OLECMDEXECOPT_SHOWHELP; S_OK when the command is to run.
HRESULT CheckCommandOneExec(REFGUID servedGroup, const GUID* group, DWORD commandId, DWORD execOption);

// The full ladder of IOleCommandTarget::Exec for CGID_CorvanaPlugin: the checks
// above, then OLECMDERR_E_CANCELED when the argument is missing or not VT_BSTR.
// On S_OK, text receives the command text (never NULL; the caller's BSTR is not copied).
HRESULT CheckPluginCommandExec(const GUID* group, DWORD commandId, DWORD execOption,
                               const VARIANT* argument, LPCWSTR* text);
