#pragma once

// The one way a file the user keeps is written and, when it cannot be read, set aside.
//
// Writing: the whole content goes to a temporary file in the target's folder, is flushed to the
// disk, and only then takes the target's place (ReplaceFileW over an existing target, else a
// write-through move). Every write is checked for its byte count, so a full disk or a dropped
// share fails the save instead of cutting the file. A failure at any step leaves the old file
// byte for byte and returns the failure; the temporary file is removed, except when a replace
// that failed half-way took the old file away and the complete new one could not be moved in
// either: then the bytes still at hand are written to a second file, which takes the target's
// place; when even that cannot be done, both stay, the second marked as a complete copy
// ("<name>.~<process>-<number>.whole"), which the next loader that finds the file missing takes
// in its place. A file takes that mark only once it is written whole and flushed, never while it
// is written. A failed save of a target that was already missing, beside which complete copies
// wait, leaves its own file as the newest of them. Temporary files carry the target's name
// followed by ".~<process>-<number>.tmp";
// no loader reads them. A save removes those that earlier runs left behind (its own process's that
// no save is writing, those of a process that has ended, and any older than a day), never one
// another save is writing now, and none at all while the target itself is missing; it removes a
// complete copy only when the target it replaces is at least as new.
//
// A target that is a symbolic link is written through: the file it names is replaced and the
// link stays. A file with more than one name (a hard link) is refused: replacing one name would
// silently part it from the others.
//
// Setting aside: a kept file that exists but does not load is renamed in its own folder to
// "<name>.damaged-<yyyymmdd-hhmmss>", so that the component can start as if it were missing
// without ever writing over what the user had.

#include <windows.h>
#include <msxml2.h>
#include <atlstr.h>

#include <vector>

namespace tolmarch {

// Writes the bytes as the whole new content of the file. A read-only target fails at once; a
// target another program holds open for a moment is tried again for about a second.
HRESULT WriteKeptFile(LPCWSTR pszPath, const void* pData, DWORD cbData);

// What a save answers when the document's bytes pass the size its reader accepts
// (HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)): the file is left as it is.
const HRESULT KeptFileTooLarge = static_cast<HRESULT>(0x800700DF);

// Saves the document (as its own save() would write it) as the whole new content of the file.
// A file whose reader refuses more than cbMax bytes is given the cap here: the document's bytes
// are measured against it before anything is written, and a document past it is refused with
// KeptFileTooLarge, since a file written past its reader's cap would never be read back.
HRESULT SaveKeptDocument(IXMLDOMDocument* pDoc, LPCWSTR pszPath, DWORD cbMax = MAXDWORD);

// The bytes the document's save() writes to a file, with the encoding its declaration names,
// made in memory: for content that is changed further (enciphered) before it is written. Bytes
// past cbMax are refused with KeptFileTooLarge and an empty vector.
HRESULT SaveDocumentToBytes(IXMLDOMDocument* pDoc, std::vector<BYTE>& bytes, DWORD cbMax = MAXDWORD);

// The step that puts the complete temporary file in the target's place; TRUE on success, else
// FALSE with the thread's last error set. Tests put their own step in place to see a failing
// replace; NULL restores the real one. Returns the step in force before. Whatever the step did,
// the writer looks afterwards whether the target is still there.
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
// refused access, counts as existing: the file is there even if it cannot be read). A missing file
// of which a complete copy is kept beside it (see RestoreKeptFile) is first restored from it; when
// the copy cannot be taken now (held open by another program), the file counts as existing too:
// its loader fails to read it and leaves it, and the copy, alone for the session.
bool KeptFileExists(LPCWSTR pszPath);

// Whether the file is there (as KeptFileExists counts it) or a complete copy of it is kept beside
// it, without restoring anything: for choosing a name that no earlier file still claims.
bool KeptFileOrCopyExists(LPCWSTR pszPath);

// Deletes a kept file with every complete copy kept beside it, so that no later loader of that name
// takes back what was deleted. TRUE when neither is left (a file that was missing counts as
// deleted); FALSE when the file or a copy could not be deleted.
bool DeleteKeptFile(LPCWSTR pszPath);

// For a kept file that is missing: moves the newest complete copy that a save could not put in
// place ("<name>.~<process>-<number>.whole") into the file's place. TRUE when it did;
// pstrCopyPath then receives the copy's former path, for telling the user.
bool RestoreKeptFile(LPCWSTR pszPath, CString* pstrCopyPath);

// A kept file that a loader found missing and that was put back from its last complete copy.
struct RestoredKeptFile
{
    CString strPath;      // the kept file
    CString strCopyPath;  // the complete copy's former path
};

// Every restore (by KeptFileExists or RestoreKeptFile, on any thread) is noted, so that the
// component that shows notices can tell the user once: it takes the notes here, and the list is
// emptied.
std::vector<RestoredKeptFile> TakeRestoredKeptFiles();

// Called after each restore is noted, on the thread that restored, outside every lock: a component
// that shows its notices from a window of its own wakes it here. NULL for none. Returns the
// function in force before.
typedef void (*KeptFileRestoredNotify)();
KeptFileRestoredNotify SetKeptFileRestoredNotify(KeptFileRestoredNotify pfnNotify);

} // namespace tolmarch
