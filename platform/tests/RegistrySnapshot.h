// Test helper: a registry sub-tree as sorted text lines ("key\path|value|type|data"), to
// compare the registry before and after an operation.
#pragma once

#include <windows.h>
#include <string>
#include <vector>
#include <algorithm>

// RegistrySnapshot opens a key and RegistrySnapshotKey walks it depth first, adding a line for
// each key and each value to one shared vector. The result is sorted at the end, so enumeration
// order cannot make equal trees differ. The type is part of a value's line, so a changed type
// shows even with equal bytes. The other two functions probe a single key or value.
inline void RegistrySnapshotKey(HKEY hKey, const std::wstring& path, std::vector<std::wstring>& lines)
{
    lines.push_back(path);
    for (DWORD i = 0;; i++)
    {
        wchar_t name[512];
        DWORD cchName = 512, type = 0, cbData = 0;
        if (RegEnumValueW(hKey, i, name, &cchName, NULL, &type, NULL, &cbData) != ERROR_SUCCESS) break;
        // The first call only asked for the size. The two spare bytes give the second call a real
        // buffer even for empty data.
        std::vector<BYTE> data(cbData + 2);
        // The first call replaced the capacity with the name's length, so it is set again.
        cchName = 512;
        DWORD cb = cbData;
        RegEnumValueW(hKey, i, name, &cchName, NULL, &type, data.data(), &cb);
        std::wstring hex;
        for (DWORD k = 0; k < cb; k++)
        {
            wchar_t b[4];
            swprintf(b, 4, L"%02x", data[k]);
            hex += b;
        }
        lines.push_back(path + L"|" + name + L"|" + std::to_wstring(type) + L"|" + hex);
    }
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; i++)
    {
        wchar_t name[512];
        DWORD cch = 512;
        if (RegEnumKeyExW(hKey, i, name, &cch, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        subkeys.push_back(name);
    }
    for (const std::wstring& s : subkeys)
    {
        HKEY hSub;
        if (RegOpenKeyExW(hKey, s.c_str(), 0, KEY_READ, &hSub) == ERROR_SUCCESS)
        {
            RegistrySnapshotKey(hSub, path + L"\\" + s, lines);
            RegCloseKey(hSub);
        }
    }
}

// The lines of root\subKey and everything below it; empty when the key does not exist.
inline std::vector<std::wstring> RegistrySnapshot(HKEY root, const std::wstring& subKey)
{
    std::vector<std::wstring> lines;
    HKEY hKey;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return lines;
    RegistrySnapshotKey(hKey, subKey, lines);
    RegCloseKey(hKey);
    std::sort(lines.begin(), lines.end());
    return lines;
}

inline bool RegistryKeyExists(HKEY root, const std::wstring& subKey)
{
    HKEY hKey;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    RegCloseKey(hKey);
    return true;
}

// Missing keys and values come back as marker texts, so a test can compare and tell them apart; a
// null value name reads the default value.
inline std::wstring RegistryString(HKEY root, const std::wstring& subKey, const wchar_t* value)
{
    wchar_t buf[1024];
    DWORD cb = sizeof(buf) - sizeof(wchar_t), type = 0;
    HKEY hKey;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return L"<no key>";
    LONG l = RegQueryValueExW(hKey, value, NULL, &type, (BYTE*)buf, &cb);
    RegCloseKey(hKey);
    if (l != ERROR_SUCCESS) return L"<no value>";
    // Stored strings need not end in a null. The size passed in kept one character free, so this
    // index stays inside the buffer.
    buf[cb / sizeof(wchar_t)] = 0;
    return buf;
}
