/*
 * Win32 helpers for window placement, texts, network state, drawing functions bound at run time,
 * the data folder, menu copies and COM objects made straight from a DLL. The two run-time bindings
 * keep their library handles and function pointers in globals without a lock, and their Load
 * functions must succeed before the pointers are used. The path helpers build on each other:
 * GetDataFilePath calls GetDataDirectory, which tries to create the folder, so merely asking for a
 * path can write to the disk.
 */
#include "Helpers.h"

#include <commctrl.h>
#include <iphlpapi.h>
#include <shlobj.h>
#include <wininet.h>

#include <vector>

// ---------------------------------------------------------------------------------------------
// Work area

namespace {

RECT WorkAreaNear(POINT pt)
{
    RECT work = {};
    HMONITOR monitor = ::MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    // The monitor's own work area leaves out its taskbar; if it cannot be read, the primary
    // monitor's work area stands in.
    if (monitor != NULL && ::GetMonitorInfoW(monitor, &info))
        work = info.rcWork;
    else
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

} // namespace

void MoveRectIntoWorkArea(RECT* rect)
{
    if (rect == NULL)
        return;
    // Bottom-right, top-right, bottom-left, top-left: the later passes win, so a rectangle larger
    // than the work area ends with its top-left corner inside it.
    static const struct { bool right; bool bottom; } corners[] = {
        { true, true }, { true, false }, { false, true }, { false, false } };
    // On a single monitor with a work area from 0 to 1920, a rectangle from -100 to 2000 is first
    // moved by -80 to -180..1920, then by the left-hand passes by 180 to 0..2100. One from 1800 to
    // 2200 ends at 1520..1920 and the left-hand passes leave it there.
    for (const auto& corner : corners) {
        // The corner is taken from the rectangle as the earlier passes left it, and each corner
        // may lie nearest to a different monitor.
        POINT pt = { corner.right ? rect->right : rect->left, corner.bottom ? rect->bottom : rect->top };
        const RECT work = WorkAreaNear(pt);
        int dx = 0;
        int dy = 0;
        if (corner.right) {
            if (rect->right > work.right)
                dx = work.right - rect->right;
        } else if (rect->left < work.left) {
            dx = work.left - rect->left;
        }
        if (corner.bottom) {
            if (rect->bottom > work.bottom)
                dy = work.bottom - rect->bottom;
        } else if (rect->top < work.top) {
            dy = work.top - rect->top;
        }
        if (dx != 0 || dy != 0)
            ::OffsetRect(rect, dx, dy);
    }
}

// ---------------------------------------------------------------------------------------------
// Texts

std::wstring LoadResourceText(UINT id)
{
    // A separate resource module, when one is set, is asked before the program's own strings.
    const HINSTANCE modules[] = { ATL::_AtlBaseModule.GetResourceInstance(),
                                  ATL::_AtlBaseModule.GetModuleInstance() };
    for (HINSTANCE hInst : modules) {
        LPCWSTR text = NULL;
        // With a buffer size of 0, LoadStringW stores a pointer to the resource itself and returns
        // its length. That text need not end in a null, so the copy below has to use the length.
        const int len = ::LoadStringW(hInst, id, reinterpret_cast<LPWSTR>(&text), 0);
        if (len > 0 && text != NULL)
            return std::wstring(text, static_cast<size_t>(len));
    }
    return std::wstring();
}

CString LoadResString(UINT id)
{
    CString text;
    // An id that is not found leaves the text empty.
    text.LoadString(id);
    return text;
}

void SetListViewCellText(HWND hwndList, int row, int column, LPCWSTR text)
{
    // The row travels in the message's WPARAM, so the item needs only the column and the text.
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = const_cast<LPWSTR>(text);
    ::SendMessageW(hwndList, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// ---------------------------------------------------------------------------------------------
// Network state

BOOL IsInternetConnected()
{
    // The first call only asks for the size. Should the table grow before the second call, that
    // one fails and the question goes to WinINet instead.
    ULONG size = 0;
    if (::GetIfTable(NULL, &size, FALSE) == ERROR_INSUFFICIENT_BUFFER && size != 0) {
        std::vector<BYTE> buffer(size);
        MIB_IFTABLE* table = reinterpret_cast<MIB_IFTABLE*>(buffer.data());
        if (::GetIfTable(table, &size, FALSE) == NO_ERROR) {
            for (DWORD i = 0; i < table->dwNumEntries; ++i) {
                const MIB_IFROW& row = table->table[i];
                const DWORD loopback = 24;  // software loopback
                // Loopback is left out because it can be up on a machine without any network.
                if (row.dwType != loopback && (row.dwOperStatus == 4 || row.dwOperStatus == 5))
                    return TRUE;
            }
        }
    }
    // WinINet is asked only when no interface answered; bound here, it is not loaded with every
    // start of the program.
    typedef BOOL(WINAPI * PFN_INTERNETGETCONNECTEDSTATE)(LPDWORD, DWORD);
    // Loaded at the first arrival here and kept for the life of the process; a failed load is
    // remembered too and not tried again.
    static HMODULE s_hWininet = ::LoadLibraryW(L"wininet.dll");
    const PFN_INTERNETGETCONNECTEDSTATE pfnGetConnectedState =
        s_hWininet != NULL
            ? reinterpret_cast<PFN_INTERNETGETCONNECTEDSTATE>(::GetProcAddress(s_hWininet, "InternetGetConnectedState"))
            : NULL;
    DWORD flags = 0;
    return pfnGetConnectedState != NULL && pfnGetConnectedState(&flags, 0) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Run-time bindings. A handle of -1 marks a library that loaded but lacked a function.

namespace {

// This value must never reach FreeLibrary or GetProcAddress; IsRealHandle keeps it out.
const HMODULE kMissingFunction = reinterpret_cast<HMODULE>(static_cast<INT_PTR>(-1));
HMODULE g_hLayeredLib = NULL;
HMODULE g_hMsimg32 = NULL;

// A library that is loaded: neither absent nor marked as lacking a function.
bool IsRealHandle(HMODULE h)
{
    return h != NULL && h != kMissingFunction;
}

} // namespace

// Within each of the two groups the pointers are all set or all NULL once a Load or Unload has
// returned.
PFN_SETLAYEREDWINDOWATTRIBUTES g_pfnSetLayeredWindowAttributes = NULL;
PFN_UPDATELAYEREDWINDOW g_pfnUpdateLayeredWindow = NULL;
PFN_ALPHABLEND g_pfnAlphaBlend = NULL;
PFN_GRADIENTFILL g_pfnGradientFill = NULL;
PFN_TRANSPARENTBLT g_pfnTransparentBlt = NULL;

BOOL LoadLayeredWindowApi()
{
    // Gives back what an earlier Load took, so repeated calls hold one library reference, not
    // several.
    UnloadLayeredWindowApi();
    g_hLayeredLib = ::LoadLibraryW(L"user32");
    if (g_hLayeredLib == NULL)
        return FALSE;
    g_pfnSetLayeredWindowAttributes = reinterpret_cast<PFN_SETLAYEREDWINDOWATTRIBUTES>(
        ::GetProcAddress(g_hLayeredLib, "SetLayeredWindowAttributes"));
    g_pfnUpdateLayeredWindow = reinterpret_cast<PFN_UPDATELAYEREDWINDOW>(
        ::GetProcAddress(g_hLayeredLib, "UpdateLayeredWindow"));
    if (g_pfnSetLayeredWindowAttributes == NULL || g_pfnUpdateLayeredWindow == NULL) {
        ::FreeLibrary(g_hLayeredLib);
        // The library is already freed at this point; the mark keeps a later Unload from freeing
        // it a second time.
        g_hLayeredLib = kMissingFunction;
        g_pfnSetLayeredWindowAttributes = NULL;
        g_pfnUpdateLayeredWindow = NULL;
        return FALSE;
    }
    return TRUE;
}

BOOL UnloadLayeredWindowApi()
{
    if (IsRealHandle(g_hLayeredLib))
        ::FreeLibrary(g_hLayeredLib);
    g_hLayeredLib = NULL;
    g_pfnSetLayeredWindowAttributes = NULL;
    g_pfnUpdateLayeredWindow = NULL;
    return TRUE;
}

BOOL IsLayeredWindowApiAvailable()
{
    return IsRealHandle(g_hLayeredLib) && g_pfnSetLayeredWindowAttributes != NULL &&
           g_pfnUpdateLayeredWindow != NULL;
}

BOOL CallUpdateLayeredWindow(HWND hwnd, HDC hdcDst, POINT* pptDst, SIZE* psize, HDC hdcSrc,
                             POINT* pptSrc, COLORREF crKey, BLENDFUNCTION* pblend, DWORD dwFlags)
{
    // FALSE can therefore mean that the function is not bound, not only that the update failed.
    if (!IsLayeredWindowApiAvailable())
        return FALSE;
    return g_pfnUpdateLayeredWindow(hwnd, hdcDst, pptDst, psize, hdcSrc, pptSrc, crKey, pblend, dwFlags);
}

BOOL LoadMsimg32Api()
{
    UnloadMsimg32Api();
    g_hMsimg32 = ::LoadLibraryW(L"msimg32.dll");
    if (g_hMsimg32 == NULL)
        return FALSE;
    g_pfnAlphaBlend = reinterpret_cast<PFN_ALPHABLEND>(::GetProcAddress(g_hMsimg32, "AlphaBlend"));
    g_pfnGradientFill = reinterpret_cast<PFN_GRADIENTFILL>(::GetProcAddress(g_hMsimg32, "GradientFill"));
    g_pfnTransparentBlt = reinterpret_cast<PFN_TRANSPARENTBLT>(::GetProcAddress(g_hMsimg32, "TransparentBlt"));
    // One missing function rejects the whole library, so callers need a single check for all
    // three.
    if (g_pfnAlphaBlend == NULL || g_pfnGradientFill == NULL || g_pfnTransparentBlt == NULL) {
        ::FreeLibrary(g_hMsimg32);
        g_hMsimg32 = kMissingFunction;
        g_pfnAlphaBlend = NULL;
        g_pfnGradientFill = NULL;
        g_pfnTransparentBlt = NULL;
        return FALSE;
    }
    return TRUE;
}

BOOL UnloadMsimg32Api()
{
    if (IsRealHandle(g_hMsimg32))
        ::FreeLibrary(g_hMsimg32);
    g_hMsimg32 = NULL;
    g_pfnAlphaBlend = NULL;
    g_pfnGradientFill = NULL;
    g_pfnTransparentBlt = NULL;
    return TRUE;
}

BOOL IsMsimg32ApiLoaded()
{
    // The handle alone is enough to test, since it stays real only when all three functions were
    // found.
    return IsRealHandle(g_hMsimg32) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Files and folders

BOOL CreateDirectoryRecursive(LPCWSTR path, LPSECURITY_ATTRIBUTES sa)
{
    if (path == NULL || *path == L'\0')
        return FALSE;
    // For C:\a\b\c with only C:\a present, this fails for c, the recursive call makes b, and the
    // last line makes c. A folder that already exists yields FALSE in the end, not TRUE.
    if (::CreateDirectoryW(path, sa))
        return TRUE;
    CString parent(path);
    const int slash = parent.ReverseFind(L'\\');
    // Ends the recursion at a bare drive such as "C:" or at a leading backslash.
    if (slash <= 0)
        return FALSE;
    parent.Truncate(slash);
    // The recursive call also returns FALSE for a parent that already exists, so its attributes
    // decide whether to go on.
    if (!CreateDirectoryRecursive(parent, sa) && ::GetFileAttributesW(parent) == INVALID_FILE_ATTRIBUTES)
        return FALSE;
    return ::CreateDirectoryW(path, sa);
}

CString GetDataDirectory()
{
    WCHAR folder[MAX_PATH + 1] = {};
    // The shell is asked first; the current user's registry entry is read only when it gives no
    // folder.
    if (!::SHGetSpecialFolderPathW(NULL, folder, CSIDL_APPDATA, FALSE) || folder[0] == L'\0') {
        folder[0] = L'\0';
        HKEY key = NULL;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                            KEY_READ, &key) == ERROR_SUCCESS) {
            DWORD type = 0;
            // One character is held back and the last element is cleared below, so a value stored
            // without a terminator still ends inside the buffer.
            DWORD bytes = sizeof(folder) - sizeof(WCHAR);
            if (::RegQueryValueExW(key, L"AppData", NULL, &type, reinterpret_cast<BYTE*>(folder), &bytes) !=
                    ERROR_SUCCESS ||
                (type != REG_SZ && type != REG_EXPAND_SZ))
                folder[0] = L'\0';
            folder[MAX_PATH] = L'\0';
            ::RegCloseKey(key);
        }
    }
    CString path(folder);
    if (!path.IsEmpty() && path[path.GetLength() - 1] != L'\\')
        path += L'\\';
    path += L"Tolmarch\\Corvana";
    // The result is not looked at, because an existing folder, the usual case after the first run,
    // gives FALSE as well.
    CreateDirectoryRecursive(path, NULL);
    return path;
}

CString GetDataFilePath(LPCWSTR fileName)
{
    CString path = GetDataDirectory();
    path += L'\\';
    // A NULL name yields the folder with its trailing backslash; the file itself is neither
    // created nor looked for.
    if (fileName != NULL)
        path += fileName;
    return path;
}

// ---------------------------------------------------------------------------------------------
// Menus

HMENU DuplicateMenu(HMENU menu)
{
    if (menu == NULL || !::IsMenu(menu))
        return NULL;
    MENUINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIM_MAXHEIGHT | MIM_BACKGROUND | MIM_HELPID | MIM_MENUDATA | MIM_STYLE;
    if (!::GetMenuInfo(menu, &info))
        return NULL;
    // The copy is a popup menu even when the source is a menu bar. The caller owns it, and
    // destroying it destroys the copied submenus too.
    HMENU copy = ::CreatePopupMenu();
    if (copy == NULL)
        return NULL;
    info.fMask = MIM_MAXHEIGHT | MIM_BACKGROUND | MIM_HELPID | MIM_MENUDATA | MIM_STYLE;
    ::SetMenuInfo(copy, &info);

    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW item = {};
        item.cbSize = sizeof(item);
        // Item data and bitmap handles are copied as plain values, so both menus refer to the same
        // data and bitmaps, which must outlive the copy.
        item.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_DATA | MIIM_FTYPE | MIIM_BITMAP;
        if (!::GetMenuItemInfoW(menu, i, TRUE, &item))
            continue;
        WCHAR text[1024] = {};
        MENUITEMINFOW textInfo = {};
        textInfo.cbSize = sizeof(textInfo);
        textInfo.fMask = MIIM_STRING;
        textInfo.dwTypeData = text;
        // Longer texts are cut to 1023 characters.
        textInfo.cch = _countof(text);
        if (!::GetMenuItemInfoW(menu, i, TRUE, &textInfo))
            text[0] = L'\0';

        // A submenu is destroyed along with the menu it hangs in, so sharing the handle would let
        // one menu's end break the other. If the submenu cannot be copied, the item goes in
        // without one.
        if (item.hSubMenu != NULL)
            item.hSubMenu = DuplicateMenu(item.hSubMenu);
        // Items with neither text nor the bitmap type, such as separators, are inserted with the
        // mask they were read with.
        if (text[0] != L'\0') {
            // A plain string item: neither drawn by its owner nor shown as a bitmap.
            item.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_DATA | MIIM_FTYPE | MIIM_STRING;
            item.fType &= ~(MFT_BITMAP | MFT_OWNERDRAW);
            item.dwTypeData = text;
            item.cch = static_cast<UINT>(wcslen(text));
        } else if (item.fType & MFT_BITMAP) {
            // An old-style bitmap item keeps its bitmap handle in the type data. That may come
            // back as the handle's low word only; the full handle, where known, is the item's bitmap.
            MENUITEMINFOW typeInfo = {};
            typeInfo.cbSize = sizeof(typeInfo);
            typeInfo.fMask = MIIM_TYPE;
            if (::GetMenuItemInfoW(menu, i, TRUE, &typeInfo))
                item.dwTypeData = typeInfo.dwTypeData;
            // A type data of 0x0A3C matches an hbmpItem of 0x12050A3C in the low word, so the full
            // handle is used; if the words differ, the type data stays as read.
            if (item.hbmpItem != NULL &&
                LOWORD(reinterpret_cast<UINT_PTR>(item.hbmpItem)) == LOWORD(reinterpret_cast<UINT_PTR>(item.dwTypeData)))
                item.dwTypeData = reinterpret_cast<LPWSTR>(item.hbmpItem);
            // MIIM_TYPE takes the place of the FTYPE, STRING and BITMAP flags, since the API does
            // not allow it together with them.
            item.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_DATA | MIIM_TYPE;
        }
        ::InsertMenuItemW(copy, i, TRUE, &item);
    }
    return copy;
}

// ---------------------------------------------------------------------------------------------
// COM objects from a library file

namespace {

HRESULT LastErrorResult()
{
    const DWORD error = ::GetLastError();
    // HRESULT_FROM_WIN32(0) would be S_OK and report a failure as success, hence E_FAIL.
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

} // namespace

HRESULT CreateInstanceFromDll(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv)
{
    if (ppv == NULL)
        return E_POINTER;
    *ppv = NULL;
    HMODULE library = ::LoadLibraryW(path);
    if (library == NULL)
        return LastErrorResult();

    typedef HRESULT(STDAPICALLTYPE * PFN_DLLGETCLASSOBJECT)(REFCLSID, REFIID, void**);
    PFN_DLLGETCLASSOBJECT getClassObject =
        reinterpret_cast<PFN_DLLGETCLASSOBJECT>(::GetProcAddress(library, "DllGetClassObject"));
    if (getClassObject == NULL) {
        // Taken before FreeLibrary, which may change the last error.
        const HRESULT hr = LastErrorResult();
        ::FreeLibrary(library);
        return hr;
    }

    IUnknown* classObject = NULL;
    HRESULT hr = getClassObject(clsid, IID_IUnknown, reinterpret_cast<void**>(&classObject));
    if (FAILED(hr) || classObject == NULL) {
        // Success without an object is turned into a failure, so the caller never gets a good
        // result with a NULL pointer.
        if (SUCCEEDED(hr))
            hr = E_FAIL;
        ::FreeLibrary(library);
        return hr;
    }
    IClassFactory* factory = NULL;
    hr = classObject->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
    // Released whether or not the factory was obtained; the factory holds a reference of its own.
    classObject->Release();
    if (SUCCEEDED(hr)) {
        hr = factory->CreateInstance(NULL, iid, ppv);
        factory->Release();
    }
    if (FAILED(hr))
        *ppv = NULL;
    // Once a class object came back the library stays loaded: it may keep state of its own.
    return hr;
}
