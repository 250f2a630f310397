// The small questions every part of the kept-file writer asks about a path.
#pragma once

#include <windows.h>
#include <atlstr.h>

namespace tolmarch {

class CKeptFilePath
{
public:
    static bool IsFolder(DWORD dwAttributes);
    // Whether the path's attributes can be read: the file or folder is there.
    static bool IsThere(LPCWSTR pszPath);
    // Whether the path may name something: only "not found" answers count as missing, so that a
    // refused access still counts as there.
    static bool MayBeThere(LPCWSTR pszPath);
    // Whether the path is short enough to have temporary files and copies beside it.
    static bool Usable(LPCWSTR pszPath);
    // The folder part of the path with its closing separator; empty for a bare name.
    static CString FolderOf(LPCWSTR pszPath);
    static bool LastWriteOf(LPCWSTR pszPath, FILETIME& ftWritten);
    // The thread's last error as a result, E_FAIL when there is none.
    static HRESULT LastErrorResult();
};

} // namespace tolmarch
