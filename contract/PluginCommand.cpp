/*
 * Splits command texts and answers command queries with the return codes that callers pass on. The
 * checks for running a command are layered: the plugin form runs the general ones first and looks
 * at the argument only when they return S_OK.
 */
#include "PluginCommand.h"

bool SplitPluginCommand(LPCWSTR text, std::wstring& verb, std::wstring& argument)
{
    verb.clear();
    argument.clear();
    if (!text)
        return false;
    const std::wstring whole(text);
    const std::wstring::size_type comma = whole.find(L',');
    if (comma == std::wstring::npos)
    {
        argument = whole;
        return false;
    }
    verb = whole.substr(0, comma);
    // With the comma last, as in "open,", this starts at the end of the string and gives an empty
    // argument.
    argument = whole.substr(comma + 1);
    return true;
}

HRESULT QueryCommandOneStatus(REFGUID servedGroup, const GUID* group, ULONG count, OLECMD* commands)
{
    if (!group)
        return E_POINTER;
    if (!IsEqualGUID(*group, servedGroup))
        return OLECMDERR_E_UNKNOWNGROUP;
    if (count && !commands)
        return E_POINTER;
    // The flags are overwritten, so whatever the caller left in cmdf is lost.
    for (ULONG i = 0; i < count; ++i)
        commands[i].cmdf = commands[i].cmdID == CORVANA_CMD_DEFAULT ? OLECMDF_SUPPORTED | OLECMDF_ENABLED : 0;
    return S_OK;
}

HRESULT CheckCommandOneExec(REFGUID servedGroup, const GUID* group, DWORD commandId, DWORD execOption)
{
    if (!group)
        return E_POINTER;
    if (!IsEqualGUID(*group, servedGroup))
        return OLECMDERR_E_UNKNOWNGROUP;
    if (commandId != CORVANA_CMD_DEFAULT)
        return OLECMDERR_E_NOTSUPPORTED;
    if (execOption == OLECMDEXECOPT_SHOWHELP)
        return OLECMDERR_E_NOHELP;
    return S_OK;
}

HRESULT CheckPluginCommandExec(const GUID* group, DWORD commandId, DWORD execOption,
                               const VARIANT* argument, LPCWSTR* text)
{
    // Cleared before the first check, so that a refused command leaves no old pointer behind.
    if (text)
        *text = nullptr;
    const HRESULT hr = CheckCommandOneExec(CGID_CorvanaPlugin, group, commandId, execOption);
    if (hr != S_OK)
        return hr;
    if (!argument || V_VT(argument) != VT_BSTR)
        return OLECMDERR_E_CANCELED;
    // The pointer is borrowed from the VARIANT and lasts only as long as its BSTR. A null BSTR
    // means an empty string.
    if (text)
        *text = V_BSTR(argument) ? V_BSTR(argument) : L"";
    return S_OK;
}
