// Complete copies of a save that could not be put in place: written whole and flushed before they
// took their name, "<target>.~<process>-<number>.whole", which the next loader that finds the
// target missing takes in its place.
#pragma once

#include <windows.h>
#include <atlstr.h>

#include "KeptFilePath.h"

namespace tolmarch {

class CKeptFileCopies
{
public:
    static const wchar_t Extension[];
    static const wchar_t Pattern[];

    // Calls fn(path, find data) for each complete copy beside the target.
    template <typename Fn>
    static void ForEach(LPCWSTR pszPath, Fn fn)
    {
        const CString strFolder = CKeptFilePath::FolderOf(pszPath);
        WIN32_FIND_DATAW fd;
        const HANDLE hFind = ::FindFirstFileW(CString(pszPath) + Pattern, &fd);
        if (hFind == INVALID_HANDLE_VALUE)
            return;
        do {
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                fn(strFolder + fd.cFileName, fd);
        } while (::FindNextFileW(hFind, &fd));
        ::FindClose(hFind);
    }

    // The newest complete copy beside the target; FALSE when there is none.
    static bool Newest(LPCWSTR pszPath, CString& strCopy);

    // A name beside the target that no other file of this process takes:
    // "<target>.~<process>-<number>." followed by the extension.
    static CString NameBeside(LPCWSTR pszPath, LPCWSTR pszExtension);

    // Gives a temporary file, written whole and flushed, the name of a complete copy of the target.
    // A file is never made under that name: a crash or a full disk while it is written would leave
    // a cut copy that reads as complete.
    static bool NameComplete(const CString& strTemp, LPCWSTR pszPath, CString& strCopy);
};

} // namespace tolmarch
