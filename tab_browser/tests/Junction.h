// Makes a directory junction with the platform's own calls, for tests of walks over folders that
// must not follow one. Where the system cannot make one, the test says so and is skipped.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <string>
#include <vector>

namespace tabtest {

// The folder `link` (created here) becomes a junction to the folder `target`; true when the
// system made it and lists it as a reparse point.
inline bool MakeJunction(const std::wstring& link, const std::wstring& target)
{
    if (!::CreateDirectoryW(link.c_str(), NULL))
        return false;
    HANDLE h = ::CreateFileW(link.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // The mount-point layout: tag, data length, reserved, then the substitute and print names.
    const std::wstring substitute = L"\\??\\" + target;
    const std::wstring print = target;
    const WORD cbSubstitute = (WORD)(substitute.size() * sizeof(WCHAR));
    const WORD cbPrint = (WORD)(print.size() * sizeof(WCHAR));
    const WORD cbData = (WORD)(8 + cbSubstitute + sizeof(WCHAR) + cbPrint + sizeof(WCHAR));
    std::vector<BYTE> buffer(8 + cbData, 0);
    BYTE* p = buffer.data();
    auto put16 = [&](size_t at, WORD v) { memcpy(p + at, &v, 2); };
    const DWORD tag = 0xA0000003;   // mount point
    memcpy(p, &tag, 4);
    put16(4, cbData);
    put16(8, 0);
    put16(10, cbSubstitute);
    put16(12, (WORD)(cbSubstitute + sizeof(WCHAR)));
    put16(14, cbPrint);
    memcpy(p + 16, substitute.c_str(), cbSubstitute);
    memcpy(p + 16 + cbSubstitute + sizeof(WCHAR), print.c_str(), cbPrint);
    DWORD returned = 0;
    const BOOL ok = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), (DWORD)buffer.size(), NULL, 0,
                                      &returned, NULL);
    ::CloseHandle(h);
    if (!ok) {
        // Where mount points cannot be set, a symbolic link to the folder makes the same loop.
        ::RemoveDirectoryW(link.c_str());
        typedef BOOLEAN(WINAPI * CreateLinkFn)(LPCWSTR, LPCWSTR, DWORD);
        CreateLinkFn create = reinterpret_cast<CreateLinkFn>(
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CreateSymbolicLinkW")));
        if (create == NULL || !create(link.c_str(), target.c_str(), 1 /* directory */)) {
            return false;
        }
    }
    WIN32_FIND_DATAW fd;
    HANDLE hFind = ::FindFirstFileW(link.c_str(), &fd);
    if (hFind == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(hFind);
    return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace tabtest
