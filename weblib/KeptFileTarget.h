#pragma once

#include <windows.h>
#include <atlstr.h>

namespace tolmarch {

// The file a save really replaces.
class CKeptFileTarget
{
public:
    // The path itself, or for a symbolic link the file it names. A file with more than one name is
    // refused (ERROR_NOT_SUPPORTED): a replace would part its names.
    static HRESULT Resolve(LPCWSTR pszPath, CString& strTarget);
};

} // namespace tolmarch
