// Item stores are named by the record's item-file id followed by ".xml", in the data folder.
// Ids reach the engine from files, so an id is used only when it is a bare file name.
#pragma once

#include <atlstr.h>

// The store path of an id; false (and no path) for an id that is empty, "." or "..", or holds a
// path separator, a drive colon, a wildcard, a quote, an angle bracket, a bar or a control
// character, or that names a device (CON, NUL, AUX, PRN, COM1-COM9, LPT1-LPT9, with or without an
// extension) or one of the plugin's own files (feedopml, dustbox, bookmark, option, colortpl,
// searchlog).
bool MakeItemStorePath(LPCWSTR pszDataFolder, LPCWSTR pszItemFileId, CString& strPath);
// Deletes the store of an id with any complete copy of it: 0 when deleted or already absent, -1
// for a refused id or a file that could not be deleted.
int DeleteItemStore(LPCWSTR pszDataFolder, LPCWSTR pszItemFileId);
