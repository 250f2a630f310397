/*
 * Reads four version numbers either from a loaded module's resource or from a file on disk. Both
 * readers zero the caller's array first, obtain a version block in a buffer of their own and hand
 * it to one shared helper. The helper writes to the array only after its checks, so every failure
 * leaves four zeros.
 */
#include "FileVersion.h"
#include <string.h>
#include <vector>

namespace {

bool VersionFromBlock(const void* block, WORD version[4])
{
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root query returns a pointer into the block, so the block must outlive info. Length and
    // signature are checked before a field is read.
    if (!VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof(VS_FIXEDFILEINFO) || info->dwSignature != VS_FFI_SIGNATURE)
        return false;
    // A high DWORD of 0x0003000E gives 3 and 14.
    version[0] = HIWORD(info->dwFileVersionMS);
    version[1] = LOWORD(info->dwFileVersionMS);
    version[2] = HIWORD(info->dwFileVersionLS);
    version[3] = LOWORD(info->dwFileVersionLS);
    return true;
}

} // namespace

bool ReadModuleFileVersion(HMODULE module, WORD version[4])
{
    memset(version, 0, 4 * sizeof(WORD));
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16) /* RT_VERSION */);
    if (!resource)
        return false;
    HGLOBAL loaded = LoadResource(module, resource);
    const DWORD size = SizeofResource(module, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data || !size)
        return false;
    // The version functions may write into the block: work on a copy.
    std::vector<BYTE> copy(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    // Doubling the size adds as many zero bytes behind the resource data as the resource itself
    // has.
    copy.resize(size * 2);
    return VersionFromBlock(copy.data(), version);
}

bool ReadFileVersion(LPCWSTR path, WORD version[4])
{
    memset(version, 0, 4 * sizeof(WORD));
    if (!path)
        return false;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (!size)
        return false;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path, 0, size, block.data()))
        return false;
    return VersionFromBlock(block.data(), version);
}
