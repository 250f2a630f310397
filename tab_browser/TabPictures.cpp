/*
 * Keeps bitmaps as numbered PNG files in one folder and turns such files back into bitmaps.
 * SetFolder comes first: while the folder is empty, PathOf yields no path, so saving does nothing
 * and reading fails. Save encodes in memory and then writes the file, ReadPicture returns the raw
 * file bytes, and Decode makes a bitmap of them without touching the folder or the lock. One mutex
 * covers the folder string and the file access. GDI+ must be started before anything is encoded or
 * decoded.
 */
#include "TabPictures.h"

#include <gdiplus.h>
#include <shlwapi.h>

#include <new>

#include "Helpers.h"

namespace {

bool FindEncoder(LPCWSTR pszMimeType, CLSID* pClsid)
{
    // The size is in bytes and exceeds count times the structure size: the strings that MimeType
    // points to lie in the same buffer, which must therefore outlive the loop.
    UINT count = 0, size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0)
        return false;
    std::vector<BYTE> buffer(size);
    Gdiplus::ImageCodecInfo* pInfo = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, pInfo) != Gdiplus::Ok)
        return false;
    for (UINT i = 0; i < count; ++i) {
        if (pInfo[i].MimeType != NULL && ::lstrcmpiW(pInfo[i].MimeType, pszMimeType) == 0) {
            *pClsid = pInfo[i].Clsid;
            return true;
        }
    }
    return false;
}

// The bitmap as PNG file bytes; false without an encoder or when encoding fails.
bool EncodePng(HBITMAP hBitmap, std::vector<BYTE>* pBytes)
{
    CLSID encoder = {};
    if (!FindEncoder(L"image/png", &encoder))
        return false;
    CComPtr<IStream> spStream;
    if (FAILED(::CreateStreamOnHGlobal(NULL, TRUE, &spStream)))
        return false;
    {
        // The inner block destroys the GDI+ bitmap before the stream's memory is read. The caller
        // still owns hBitmap.
        Gdiplus::Bitmap picture(hBitmap, NULL);
        if (picture.GetLastStatus() != Gdiplus::Ok || picture.Save(spStream, &encoder, NULL) != Gdiplus::Ok)
            return false;
    }
    STATSTG stat = {};
    HGLOBAL hData = NULL;
    // The length comes from Stat because the memory block behind the stream can be larger than
    // what was written to it.
    if (FAILED(spStream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0 ||
        stat.cbSize.QuadPart > CTabPictures::MaxFileBytes || FAILED(::GetHGlobalFromStream(spStream, &hData)))
        return false;
    // The handle still belongs to the stream, so it is unlocked here but not freed.
    const BYTE* pData = static_cast<const BYTE*>(::GlobalLock(hData));
    if (pData == NULL)
        return false;
    bool ok = true;
    try {
        pBytes->assign(pData, pData + (size_t)stat.cbSize.QuadPart);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    ::GlobalUnlock(hData);
    return ok;
}

bool WriteWholeFile(const CString& strPath, const std::vector<BYTE>& bytes)
{
    const HANDLE hFile = ::CreateFileW(strPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        DWORD written = 0;
        // A write that succeeds with zero bytes counts as a failure, otherwise the loop would
        // never end.
        ok = ::WriteFile(hFile, bytes.data() + done, (DWORD)(bytes.size() - done), &written, NULL) && written > 0;
        done += written;
    }
    ::CloseHandle(hFile);
    // A picture cut short would be read back as a broken one: none is better.
    if (!ok)
        ::DeleteFileW(strPath);
    return ok;
}

} // namespace

void CTabPictures::SetFolder(const CString& strFolder)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_strFolder == strFolder)
        return;
    m_strFolder = strFolder;
}

// Takes no lock itself: Save and ReadLocked call it with m_lock held, and a std::mutex must not be
// locked twice by one thread. With folder C:\Tabs, position 3 gives C:\Tabs\3.png; a negative
// position or a path too long for MAX_PATH gives an empty string.
CString CTabPictures::PathOf(int position) const
{
    if (m_strFolder.IsEmpty() || position < 0)
        return CString();
    CString strName;
    strName.Format(L"%d.png", position);
    WCHAR szPath[MAX_PATH] = L"";
    if (::PathCombineW(szPath, m_strFolder, strName) == NULL)
        return CString();
    return CString(szPath);
}

void CTabPictures::Save(int position, HBITMAP hBitmap)
{
    // Encoded before the lock is taken: a reader waits for the file only, not for the encoder.
    std::vector<BYTE> bytes;
    const bool encoded = EncodePng(hBitmap, &bytes);
    std::lock_guard<std::mutex> lock(m_lock);
    const CString strPath = PathOf(position);
    if (strPath.IsEmpty())
        return;
    CreateDirectoryRecursive(m_strFolder, NULL);
    if (encoded)
        WriteWholeFile(strPath, bytes);
}

// The caller holds m_lock. On failure the vector is left empty, so a partly read picture never
// gets out.
bool CTabPictures::ReadLocked(int position, std::vector<BYTE>* pBytes) const
{
    pBytes->clear();
    const CString strPath = PathOf(position);
    if (strPath.IsEmpty())
        return false;
    // Shared for deleting as well: closing the tab may remove its folder at any time.
    const HANDLE hFile = ::CreateFileW(strPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    // An empty file or one above MaxFileBytes is refused before memory is reserved for it.
    bool ok = ::GetFileSizeEx(hFile, &size) && size.QuadPart > 0 && size.QuadPart <= (LONGLONG)MaxFileBytes;
    if (ok) {
        try {
            pBytes->resize((size_t)size.QuadPart);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    size_t done = 0;
    while (ok && done < pBytes->size()) {
        DWORD read = 0;
        // Zero bytes read means the file ended before the size found above, which is a failure
        // too.
        ok = ::ReadFile(hFile, pBytes->data() + done, (DWORD)(pBytes->size() - done), &read, NULL) && read > 0;
        done += read;
    }
    ::CloseHandle(hFile);
    if (!ok)
        pBytes->clear();
    return ok;
}

bool CTabPictures::ReadPicture(int position, std::vector<BYTE>* pBytes)
{
    if (pBytes == NULL)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    return ReadLocked(position, pBytes);
}

// The caller owns the returned bitmap and frees it with DeleteObject; NULL means the bytes could
// not be decoded.
HBITMAP CTabPictures::Decode(const std::vector<BYTE>& bytes)
{
    if (bytes.empty() || bytes.size() > MaxFileBytes)
        return NULL;
    HGLOBAL hData = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (hData == NULL)
        return NULL;
    void* pData = ::GlobalLock(hData);
    if (pData == NULL) {
        ::GlobalFree(hData);
        return NULL;
    }
    ::CopyMemory(pData, bytes.data(), bytes.size());
    ::GlobalUnlock(hData);
    CComPtr<IStream> spStream;
    // With TRUE the stream frees the memory on its last release, so GlobalFree is right only when
    // creating the stream failed.
    if (FAILED(::CreateStreamOnHGlobal(hData, TRUE, &spStream))) {
        ::GlobalFree(hData);
        return NULL;
    }
    HBITMAP hDecoded = NULL;
    // Declared after the stream so that it is destroyed first: GDI+ may read from the stream for
    // as long as the bitmap lives.
    Gdiplus::Bitmap picture(spStream, FALSE);
    if (picture.GetLastStatus() != Gdiplus::Ok ||
        picture.GetHBITMAP(Gdiplus::Color(0xFF, 0xFF, 0xFF, 0xFF), &hDecoded) != Gdiplus::Ok)
        return NULL;
    return hDecoded;
}
