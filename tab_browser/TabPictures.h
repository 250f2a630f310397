// The pictures a tab keeps of its pages: one PNG per history position in the tab folder. One lock
// guards the folder and the files. It is held while a file is read or written, never while a picture
// is encoded, decoded or scaled: the tab's thread and the history list's worker never wait on each
// other's picture work.
#pragma once

#include <windows.h>

#include <atlbase.h>
#include <atlstr.h>

#include <mutex>
#include <vector>

#include "HistoryPictureSource.h"

class CTabPictures : public IHistoryPictureSource
{
public:
    // A saved picture larger than this is no picture of a tab's window, which at most spans an 8K
    // screen at four bytes a pixel (133 MB even stored uncompressed): it is neither written nor read.
    enum : DWORD { MaxFileBytes = 256 * 1024 * 1024 };

    CTabPictures() {}
    CTabPictures(const CTabPictures&) = delete;
    CTabPictures& operator=(const CTabPictures&) = delete;

    // The tab folder; empty when the tab keeps no files (none is written, none read).
    void SetFolder(const CString& strFolder);
    // Writes the picture as "<position>.png", making the folder. Without a PNG encoder nothing is
    // written, and that is no error.
    void Save(int position, HBITMAP hBitmap);
    bool ReadPicture(int position, std::vector<BYTE>* pBytes) override;

    // A bitmap of the picture in the bytes on an opaque white background, or NULL.
    static HBITMAP Decode(const std::vector<BYTE>& bytes);

private:
    CString PathOf(int position) const;
    bool ReadLocked(int position, std::vector<BYTE>* pBytes) const;

    std::mutex m_lock;
    CString m_strFolder;
};
