/*
 * Makes a uniquely named directory for one test, writes and reads files as raw bytes, and deletes
 * the whole tree at the end. The constructor settles m_path once, and WriteFile and the destructor
 * build on it; the static helpers take full paths and need no object. When no directory could be
 * made, m_path stays empty and the destructor removes nothing.
 */
#include "TempFolder.h"
#include <windows.h>

namespace testkit {

TempFolder::TempFolder()
{
    wchar_t tmp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, tmp);
    // A result of MAX_PATH or more is the size needed, not a length written, so it falls back to
    // the current directory just as 0 does.
    std::wstring base = (n > 0 && n < MAX_PATH) ? std::wstring(tmp, n) : std::wstring(L".\\");
    if (!base.empty() && base.back() == L'\\')
        base.pop_back();
    // Shared by all objects of the process, so two folders made within one clock tick still get
    // different names.
    static LONG counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        wchar_t name[64];
        wsprintfW(name, L"\\cvtest-%lu-%lu-%ld", GetCurrentProcessId(), GetTickCount(),
                  InterlockedIncrement(&counter));
        std::wstring candidate = base + name;
        // Fails when the name is already taken, so success proves the folder is new.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            m_path = candidate;
            return;
        }
    }
}

TempFolder::~TempFolder()
{
    if (!m_path.empty())
        RemoveTree(m_path);
}

bool TempFolder::WriteFile(const std::wstring& name, const std::string& bytes) const
{
    std::wstring full = *this / name;
    // The search starts behind the folder's own path: "a\b\c.txt" creates "a", then "a\b".
    // Failures are ignored because a level may already exist; a level really missing makes
    // CreateFileW fail.
    for (size_t pos = m_path.size() + 1; (pos = full.find(L'\\', pos)) != std::wstring::npos; ++pos)
        CreateDirectoryW(full.substr(0, pos).c_str(), nullptr);
    HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // Empty content skips the write; written stays 0 and equals the size, so an empty file counts
    // as success.
    BOOL ok = bytes.empty() || ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

bool TempFolder::ReadFile(const std::wstring& path, std::string& bytes)
{
    bytes.clear();
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    char buf[65536];
    DWORD got = 0;
    while (::ReadFile(h, buf, sizeof(buf), &got, nullptr) && got > 0)
        bytes.append(buf, got);
    CloseHandle(h);
    return true;
}

bool TempFolder::Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool TempFolder::RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring child = path + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                // DeleteFileW refuses a read-only file, so the attributes are reset first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
    return !Exists(path);
}

} // namespace testkit
