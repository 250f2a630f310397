// Window, network and file helpers of the shell. The browser plugins compile this file too, so
// nothing here may depend on the shell's own state: only the two run-time bindings keep
// process-wide handles and function pointers.
#pragma once

#include <windows.h>
#include <atlstr.h>

#include <string>

// Moves the rectangle, without resizing it, into the work area of the monitors at its corners.
void MoveRectIntoWorkArea(RECT* rect);

// The string resource: from the resource module first, else from the module itself; empty when
// neither has it.
std::wstring LoadResourceText(UINT id);
// The string resource as CString::LoadString finds it: in the first module of the resource
// instance list that has it; empty when none has it.
CString LoadResString(UINT id);

// Sets the text of a list view's cell (column 0 is the item's own text).
void SetListViewCellText(HWND hwndList, int row, int column, LPCWSTR text);

// Whether the machine has a working network connection.
BOOL IsInternetConnected();

// Layered windows, bound from user32 at run time.
typedef BOOL(WINAPI* PFN_SETLAYEREDWINDOWATTRIBUTES)(HWND, COLORREF, BYTE, DWORD);
typedef BOOL(WINAPI* PFN_UPDATELAYEREDWINDOW)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF,
                                               BLENDFUNCTION*, DWORD);
extern PFN_SETLAYEREDWINDOWATTRIBUTES g_pfnSetLayeredWindowAttributes;
extern PFN_UPDATELAYEREDWINDOW g_pfnUpdateLayeredWindow;

// TRUE when both functions were bound. A binding made earlier is freed first.
BOOL LoadLayeredWindowApi();
// Frees the binding, if there is one; always TRUE.
BOOL UnloadLayeredWindowApi();
BOOL IsLayeredWindowApiAvailable();
BOOL CallUpdateLayeredWindow(HWND hwnd, HDC hdcDst, POINT* pptDst, SIZE* psize, HDC hdcSrc,
                             POINT* pptSrc, COLORREF crKey, BLENDFUNCTION* pblend, DWORD dwFlags);

// The AlphaBlend family, bound from msimg32 at run time.
typedef BOOL(WINAPI* PFN_ALPHABLEND)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);
typedef BOOL(WINAPI* PFN_GRADIENTFILL)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);
typedef BOOL(WINAPI* PFN_TRANSPARENTBLT)(HDC, int, int, int, int, HDC, int, int, int, int, UINT);
extern PFN_ALPHABLEND g_pfnAlphaBlend;
extern PFN_GRADIENTFILL g_pfnGradientFill;
extern PFN_TRANSPARENTBLT g_pfnTransparentBlt;

// TRUE when all three functions were bound. A binding made earlier is freed first.
BOOL LoadMsimg32Api();
// Frees the binding, if there is one; always TRUE.
BOOL UnloadMsimg32Api();
// Whether msimg32 is loaded with all three functions bound.
BOOL IsMsimg32ApiLoaded();

// Creates the directory and any missing parents. An existing directory counts as a failure.
BOOL CreateDirectoryRecursive(LPCWSTR path, LPSECURITY_ATTRIBUTES sa);

// A deep copy of the menu as a new pop-up menu, owned by the caller; NULL when the handle is no
// menu or its information cannot be read.
HMENU DuplicateMenu(HMENU menu);

// Creates a COM object straight from a library file, without the registry. On failure the result
// is the failing call's own HRESULT (E_FAIL when Windows gave no error code).
HRESULT CreateInstanceFromDll(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv);

// The shell's data directory (created when missing), and a file name inside it.
CString GetDataDirectory();
CString GetDataFilePath(LPCWSTR fileName);
