#include "CreateDirectoryTree.h"

#include <string>

namespace tolmarch {
namespace trellin {

namespace {

bool IsFolder(LPCWSTR pszPath)
{
    const DWORD attributes = ::GetFileAttributesW(pszPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Depth bounds the recursion for a path of many short parts.
BOOL CreateTree(const std::wstring& path, int depth)
{
    if (path.empty() || depth > 512)
        return FALSE;
    if (::CreateDirectoryW(path.c_str(), NULL))
        return TRUE;
    DWORD error = ::GetLastError();
    // A folder that is there already is what was asked for; a file of that name is not.
    if (error == ERROR_ALREADY_EXISTS)
        return IsFolder(path.c_str()) ? TRUE : FALSE;
    if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND)
        return FALSE;
    const size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos || cut == 0)
        return FALSE;
    if (!CreateTree(path.substr(0, cut), depth + 1))
        return FALSE;
    if (::CreateDirectoryW(path.c_str(), NULL))
        return TRUE;
    error = ::GetLastError();
    return error == ERROR_ALREADY_EXISTS && IsFolder(path.c_str()) ? TRUE : FALSE;
}

} // namespace

BOOL CreateDirectoryTree(LPCWSTR pszPath)
{
    if (pszPath == NULL)
        return FALSE;
    return CreateTree(pszPath, 0);
}

} // namespace trellin
} // namespace tolmarch
