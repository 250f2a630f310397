#pragma once

// The one way a file the user keeps is written and, when it cannot be read, set aside.
//
// Writing: the whole content goes to a temporary file in the target's folder, is flushed to the
// disk, and only then takes the target's place (ReplaceFileW over an existing target, else a
// write-through move). A failure at any step leaves the old file byte for byte, removes the
// temporary file and returns the failure. Temporary files that a crash left behind carry the
// target's name followed by ".~" and ".tmp"; no loader reads them, and the next save of the
// same target removes them.
//
// Setting aside: a kept file that exists but does not load is renamed in its own folder to
// "<name>.damaged-<yyyymmdd-hhmmss>", so that the component can start as if it were missing
// without ever writing over what the user had.

#include <windows.h>
#include <msxml2.h>
#include <atlstr.h>

namespace tolmarch {

// Writes the bytes as the whole new content of the file.
HRESULT WriteKeptFile(LPCWSTR pszPath, const void* pData, DWORD cbData);

// Saves the document (as its own save() would write it) as the whole new content of the file.
HRESULT SaveKeptDocument(IXMLDOMDocument* pDoc, LPCWSTR pszPath);

// The step that puts the complete temporary file in the target's place; TRUE on success, else
// FALSE with the thread's last error set. Tests put their own step in place to see a failing
// replace; NULL restores the real one. Returns the step in force before.
typedef BOOL (*KeptFileReplaceStep)(LPCWSTR pszTemp, LPCWSTR pszTarget);
KeptFileReplaceStep SetKeptFileReplaceStep(KeptFileReplaceStep pfnStep);

// "<name>.damaged-<yyyymmdd-hhmmss>" for the file name (or path) at the given local time.
CString KeptFileAsideName(LPCWSTR pszName, const SYSTEMTIME& when);

// What became of a kept file that failed to load.
enum KeptFileAside {
    KeptFileWasMissing,   // there was no such file: nothing to keep
    KeptFileSetAside,     // renamed aside; the new path is returned
    KeptFileNotMoved,     // it is there but could not be renamed (held open, no right): leave it alone
};

// Renames the file aside in its folder under the current local time (a numbered suffix is added
// when that name is taken). pstrAsidePath receives the new path when the file was set aside.
KeptFileAside SetKeptFileAside(LPCWSTR pszPath, CString* pstrAsidePath);

// Whether the path names an existing file or folder (a failure other than "not found", such as a
// refused access, counts as existing: the file is there even if it cannot be read).
bool KeptFileExists(LPCWSTR pszPath);

} // namespace tolmarch
