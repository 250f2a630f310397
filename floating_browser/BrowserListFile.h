// The browser list file: the XML list of floating windows, plain or enciphered behind a
// three-byte signature. Lists may come from elsewhere, so every load refuses a document type
// declaration and resolves nothing outside the file, and the cipher never reads past the bytes
// it was given.
#pragma once

#include <windows.h>
#include <msxml2.h>

#include <atlbase.h>
#include <atlstr.h>

#include <string>
#include <vector>

// The first bytes of an enciphered list: "PV" and 0xA7.
extern const BYTE kBrowserListSignature[3];

// The registry value under the plugin's key that may name another list key.
extern const wchar_t kBrowserListKeyValue[];

// The key a list is enciphered with unless the plugin's settings name another one.
const char* DefaultBrowserListKey();

// The list key of the settings under HKEY_CURRENT_USER\pszRegistryKey: the value's text when it
// is a REG_SZ of exactly 32 printable ASCII characters, otherwise the default key.
CStringA ReadBrowserListKey(LPCWSTR pszRegistryKey);

// Enciphers or deciphers cbInput bytes into a new zero-filled buffer of the length rounded up to
// a multiple of 8 (free it with FreeListBuffer). A null key or one of length 0 means the default
// key. FALSE, with *pcbOutput 0 and *ppOutput NULL, when an argument is missing or no buffer can
// be had.
BOOL EncryptBuffer(const BYTE* pInput, DWORD cbInput, BYTE** ppOutput, DWORD* pcbOutput, const BYTE* pKey,
                   DWORD cbKey);
BOOL DecryptBuffer(const BYTE* pInput, DWORD cbInput, BYTE** ppOutput, DWORD* pcbOutput, const BYTE* pKey,
                   DWORD cbKey);
void FreeListBuffer(BYTE* p);

// The enciphered bytes of a document as the XML writer saves it (UTF-8 with its declaration),
// without the signature.
BOOL SaveEncryptedXml(IXMLDOMDocument* pDoc, BYTE** ppOutput, DWORD* pcbOutput, const BYTE* pKey, DWORD cbKey);
// The same bytes for a document that holds the list's declaration and its root and nothing else
// (as the plugin's list writer makes it): that document is saved as it is, without the copy. Any
// other document goes the way of SaveEncryptedXml. Both work in memory only.
BOOL SaveEncryptedListDocument(IXMLDOMDocument* pDoc, BYTE** ppOutput, DWORD* pcbOutput, const BYTE* pKey,
                               DWORD cbKey);
// Deciphers the bytes after the signature and loads the text into the document. S_OK when it
// loaded; S_FALSE when the text does not load (a wrong key gives a text that is not XML), declares
// a document type, is in an encoding whose markup cannot be checked or nests its elements too deep;
// a failure (E_OUTOFMEMORY when no memory can be had for the deciphered text or its stream) says
// nothing of the bytes.
HRESULT LoadEncryptedList(IXMLDOMDocument* pDoc, const BYTE* pInput, DWORD cbInput, const BYTE* pKey, DWORD cbKey);
// TRUE when LoadEncryptedList gives S_OK.
BOOL LoadEncryptedXml(IXMLDOMDocument* pDoc, const BYTE* pInput, DWORD cbInput, const BYTE* pKey, DWORD cbKey);

// A new document for lists: loads complete before returning, no validation, no DTD where the
// parser can refuse one, nothing external resolved, white space kept, elements nested at most as
// deep as the checked loader allows.
HRESULT CreateBrowserListDocument(IXMLDOMDocument** ppDoc);

// Loads the text of a plain list into the document through the checked loader (allowed encodings
// only, no document type, bounded nesting); the results of LoadEncryptedList.
HRESULT LoadPlainList(IXMLDOMDocument* pDoc, const std::string& bytes);

// TRUE when the loaded document carries a document type.
BOOL HasDocumentType(IXMLDOMDocument* pDoc);

// The largest list file read: a list of any use is far smaller, and a larger one is not loaded.
const DWORD kMaxBrowserListBytes = 16 * 1024 * 1024;

// The most windows a list the user chooses brings into the plugin, and the most the plugin holds
// (kBrowserWindowLimit): each window opens on a thread of its own in a 32-bit process. A chosen list
// of more (another install's, or one an earlier build wrote) is read up to this many; the plugin's own
// default list is read whole whatever it holds.
const long kMaxBrowserListWindows = 256;

// TRUE when a window of this address and page text is one a list keeps: a list writes only what XML
// can hold, and its reader drops a window that has neither an address nor a page text left.
bool ListKeepsWindow(LPCWSTR pszURL, LPCWSTR pszHTML);

// What a clip's tag tree may grow to where it is set, so that a list of as many windows as the
// plugin holds stays within kMaxBrowserListBytes: a small share of each window's part of the cap
// (64 KiB), at the 6 bytes a character its attribute's escapes may take. A window's other texts,
// typed and pasted by the user, are measured on the list itself where they are set.
const DWORD kListWindowShare = kMaxBrowserListBytes / (DWORD)kMaxBrowserListWindows;
const int kMaxTagTreeChars = (int)(kListWindowShare / 32);
// An element's id in a tag tree is kept for the reader only (the path finds elements by tag and
// place), so a few characters of it do.
const int kMaxTagTreeIdChars = 64;
static_assert(kMaxTagTreeChars * 6 <= (int)kListWindowShare * 13 / 16,
              "a window's bounded texts leave room for the rest of its element");

// Why a chosen list gave no windows, beyond the system's own errors: its bytes are no list that
// can be read here (another install's key, cut short, refused text), or it holds none. A list that
// would be written larger than kMaxBrowserListBytes is not written: it could not be read back.
const HRESULT E_LIST_NOT_A_LIST = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0A01);
const HRESULT E_LIST_NO_WINDOWS = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0A03);
const HRESULT E_LIST_TOO_LARGE = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0A04);
// A chosen list of more than kMaxBrowserListWindows windows: the first that many were read.
const HRESULT S_LIST_PARTLY_READ = MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_ITF, 0x0A05);

// What reading a whole list file gave.
enum ListFileRead {
    ListFileWasRead,     // the bytes are all there
    ListFileNotRead,     // it could not be opened or read, or no memory could be had: it stays as it is
    ListFileTooLarge,    // larger than kMaxBrowserListBytes: a list that does not load
};

// The whole file, up to kMaxBrowserListBytes. With ListFileNotRead, *phrWhy (when given) tells why:
// the system's error for a file that cannot be opened or read, E_OUTOFMEMORY for no memory.
ListFileRead ReadListFile(LPCWSTR pszPath, std::string& bytes, HRESULT* phrWhy = NULL);

// TRUE when the path ends in ".xml" (any case): a plain list.
BOOL IsPlainListPath(LPCWSTR pszPath);
