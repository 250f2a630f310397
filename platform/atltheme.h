// Visual styles for the WTL-style layer: the theme library's functions bound at run time by name
// (a call whose function the library lacks fails with E_NOTIMPL, or gives no theme), CTheme (a
// theme handle and the calls on it) and CThemeImpl (a window's theme, kept open for its class list
// while the window lives).
#pragma once

#include <atlapp.h>
#include <atlwin.h>
#include <uxtheme.h>

#include <string>

namespace WTL {

/////////////////////////////////////////////////////////////////////////////
// CThemeApi: the theme library's entry points looked up by name. Get() is the process's library,
// loaded on first use; another module (or none) can be bound for a look at a library that lacks
// functions.

class CThemeApi
{
public:
    // Functions of later systems than the code's API level: declared here from their documented
    // signatures.
    typedef HRESULT(WINAPI* PFN_GetThemeBitmap)(HTHEME, int, int, int, ULONG, HBITMAP*);
    // The address found at run time is cast to this type, so the compiler cannot check the
    // parameter list. With WINAPI the callee pops its arguments on 32-bit x86, so a wrong list
    // would corrupt the stack when the function is called.
    typedef HRESULT(WINAPI* PFN_GetThemeStream)(HTHEME, int, int, int, VOID**, DWORD*, HINSTANCE);
    // This takes two state ids, from and to, where the other two typedefs take one, so it has four
    // ints before the result pointer.
    typedef HRESULT(WINAPI* PFN_GetThemeTransitionDuration)(HTHEME, int, int, int, int, DWORD*);

// One list drives both the pointer members and their binding. A name added here gets a typed
// pointer and a lookup, but its calling method still has to be written by hand. The spelling must
// be that of the exported function, since it is turned into the lookup string, and uxtheme.h must
// declare it at the API level in use, since its type comes from there.
#define _WTL_THEME_FUNCTIONS(X) \
    X(OpenThemeData) X(CloseThemeData) X(DrawThemeBackground) X(DrawThemeText) \
    X(GetThemeBackgroundContentRect) X(GetThemeBackgroundExtent) X(GetThemePartSize) X(GetThemeTextExtent) \
    X(GetThemeTextMetrics) X(GetThemeBackgroundRegion) X(HitTestThemeBackground) X(DrawThemeEdge) \
    X(DrawThemeIcon) X(IsThemePartDefined) X(IsThemeBackgroundPartiallyTransparent) X(GetThemeColor) \
    X(GetThemeMetric) X(GetThemeString) X(GetThemeBool) X(GetThemeInt) X(GetThemeEnumValue) \
    X(GetThemePosition) X(GetThemeFont) X(GetThemeRect) X(GetThemeMargins) X(GetThemeIntList) \
    X(GetThemePropertyOrigin) X(SetWindowTheme) X(GetThemeFilename) X(GetThemeSysColor) \
    X(GetThemeSysColorBrush) X(GetThemeSysBool) X(GetThemeSysSize) X(GetThemeSysFont) X(GetThemeSysString) \
    X(GetThemeSysInt) X(IsThemeActive) X(IsAppThemed) X(GetWindowTheme) X(EnableThemeDialogTexture) \
    X(IsThemeDialogTextureEnabled) X(GetThemeAppProperties) X(SetThemeAppProperties) X(GetCurrentThemeName) \
    X(GetThemeDocumentationProperty) X(DrawThemeParentBackground) X(EnableTheming)

// decltype does not evaluate its operand, so naming ::name here takes the type from the header
// without creating a link-time reference to the function. The leading :: is needed because this
// class has methods of the same names.
#define _WTL_THEME_POINTER(name) decltype(&::name) m_pfn##name;
    // Expands to one member for each listed name, for example m_pfnOpenThemeData with the type of
    // a pointer to ::OpenThemeData.
    _WTL_THEME_FUNCTIONS(_WTL_THEME_POINTER)
#undef _WTL_THEME_POINTER
    PFN_GetThemeBitmap m_pfnGetThemeBitmap;
    // NULL when the bound module does not export the function, as with the other pointers; the
    // method of the same name tests it before calling.
    PFN_GetThemeStream m_pfnGetThemeStream;
    PFN_GetThemeTransitionDuration m_pfnGetThemeTransitionDuration;
    // Borrowed handle: the class has no destructor that frees it. The pointers above lead into
    // this module, so whoever passes a module in must keep it loaded for as long as the object is
    // used.
    HMODULE m_hModule;

    // The initialiser list sets m_hModule before the body runs, and the body depends on that
    // because Bind() reads it. A NULL module is accepted and leaves all the pointers NULL, so the
    // object still answers calls with the fallback results.
    explicit CThemeApi(HMODULE hModule) : m_hModule(hModule)
    {
// For OpenThemeData this becomes m_pfnOpenThemeData = (type)Bind("OpenThemeData"): ## builds the
// member name and # the lookup string from the same token, so the two cannot drift apart.
#define _WTL_THEME_BIND(name) m_pfn##name = (decltype(&::name))Bind(#name);
        // A name that is not found leaves its pointer NULL and the binding goes on, so a library
        // with some of the functions is usable for those it has.
        _WTL_THEME_FUNCTIONS(_WTL_THEME_BIND)
#undef _WTL_THEME_BIND
        m_pfnGetThemeBitmap = (PFN_GetThemeBitmap)Bind("GetThemeBitmap");
        // Bound by hand because the function is not in the list, whose entries need a declaration
        // in the header.
        m_pfnGetThemeStream = (PFN_GetThemeStream)Bind("GetThemeStream");
        m_pfnGetThemeTransitionDuration = (PFN_GetThemeTransitionDuration)Bind("GetThemeTransitionDuration");
    }
    // With copying deleted, the result of Get() has to be held by reference; code such as
    // CThemeApi api = CThemeApi::Get() does not compile.
    CThemeApi(const CThemeApi&) = delete;
    CThemeApi& operator=(const CThemeApi&) = delete;

    // The theme library of the process (kept loaded for the process's life).
    static CThemeApi& Get()
    {
        // A function-local static is initialised once, on the first call, and C++11 makes other
        // threads wait for that to finish. If the load fails the module is NULL, and this object
        // stays unbound for the rest of the process; the load is not tried again.
        static CThemeApi api(::LoadLibraryW(L"uxtheme.dll"));
        return api;
    }

    // One pointer stands for the whole library here. True does not promise the other functions,
    // which is why the methods below test their own pointers.
    bool IsLoaded() const { return m_pfnOpenThemeData != NULL; }

    // Calls: each fails as the library would for a missing theme when the function is absent.
    HTHEME OpenThemeData(HWND hWnd, LPCWSTR pszClassList) const
    {
        // NULL is also what the library gives when no class in the list matches or styles are off,
        // so callers need one test for these cases.
        return m_pfnOpenThemeData != NULL ? m_pfnOpenThemeData(hWnd, pszClassList) : NULL;
    }
    HRESULT CloseThemeData(HTHEME hTheme) const
    {
        // A failure code rather than S_OK matters to CTheme::CloseThemeData(), which drops its
        // handle only on success.
        return m_pfnCloseThemeData != NULL ? m_pfnCloseThemeData(hTheme) : E_NOTIMPL;
    }
    HRESULT DrawThemeBackground(HTHEME hTheme, HDC hDC, int iPartId, int iStateId, const RECT* pRect,
                                const RECT* pClipRect) const
    {
        // The handle is passed on unchecked; a NULL theme is left for the library to refuse.
        return m_pfnDrawThemeBackground != NULL ? m_pfnDrawThemeBackground(hTheme, hDC, iPartId, iStateId, pRect, pClipRect)
                                                : E_NOTIMPL;
    }
    HRESULT DrawThemeText(HTHEME hTheme, HDC hDC, int iPartId, int iStateId, LPCWSTR pszText, int iCharCount,
                          DWORD dwTextFlags, DWORD dwTextFlags2, const RECT* pRect) const
    {
        return m_pfnDrawThemeText != NULL
                   ? m_pfnDrawThemeText(hTheme, hDC, iPartId, iStateId, pszText, iCharCount, dwTextFlags, dwTextFlags2, pRect)
                   : E_NOTIMPL;
    }
    HRESULT GetThemeBackgroundContentRect(HTHEME hTheme, HDC hDC, int iPartId, int iStateId, const RECT* pBoundingRect,
                                          RECT* pContentRect) const
    {
        // E_NOTIMPL leaves pContentRect unwritten, so a caller that goes on to lay out its
        // contents needs its own rectangle for that case.
        return m_pfnGetThemeBackgroundContentRect != NULL
                   ? m_pfnGetThemeBackgroundContentRect(hTheme, hDC, iPartId, iStateId, pBoundingRect, pContentRect)
                   : E_NOTIMPL;
    }
    HRESULT GetThemeBackgroundExtent(HTHEME hTheme, HDC hDC, int iPartId, int iStateId, const RECT* pContentRect,
                                     RECT* pExtentRect) const
    {
        // The reverse of the content rectangle call: it starts from the content and gives the
        // outer rectangle that the background needs around it.
        return m_pfnGetThemeBackgroundExtent != NULL
                   ? m_pfnGetThemeBackgroundExtent(hTheme, hDC, iPartId, iStateId, pContentRect, pExtentRect)
                   : E_NOTIMPL;
    }
    HRESULT GetThemePartSize(HTHEME hTheme, HDC hDC, int iPartId, int iStateId, RECT* pRect, THEMESIZE eSize,
                             SIZE* pSize) const
    {
        return m_pfnGetThemePartSize != NULL ? m_pfnGetThemePartSize(hTheme, hDC, iPartId, iStateId, pRect, eSize, pSize)
                                             : E_NOTIMPL;
    }
    HRESULT GetThemeTextExtent(HTHEME hTheme, HDC hDC, int iPartId, int iStateId, LPCWSTR pszText, int iCharCount,
                               DWORD dwTextFlags, const RECT* pBoundingRect, RECT* pExtentRect) const
    {
        return m_pfnGetThemeTextExtent != NULL ? m_pfnGetThemeTextExtent(hTheme, hDC, iPartId, iStateId, pszText, iCharCount,
                                                                         dwTextFlags, pBoundingRect, pExtentRect)
                                               : E_NOTIMPL;
    }
    HRESULT GetThemeTextMetrics(HTHEME hTheme, HDC hDC, int iPartId, int iStateId, TEXTMETRICW* ptm) const
    {
        return m_pfnGetThemeTextMetrics != NULL ? m_pfnGetThemeTextMetrics(hTheme, hDC, iPartId, iStateId, ptm) : E_NOTIMPL;
    }
    HRESULT GetThemeBackgroundRegion(HTHEME hTheme, HDC hDC, int iPartId, int iStateId, const RECT* pRect,
                                     HRGN* pRegion) const
    {
        // On the E_NOTIMPL path no region is made and *pRegion keeps its old value, so test the
        // result before using or deleting the region.
        return m_pfnGetThemeBackgroundRegion != NULL
                   ? m_pfnGetThemeBackgroundRegion(hTheme, hDC, iPartId, iStateId, pRect, pRegion)
                   : E_NOTIMPL;
    }
    HRESULT HitTestThemeBackground(HTHEME hTheme, HDC hDC, int iPartId, int iStateId, DWORD dwOptions,
                                   const RECT* pRect, HRGN hrgn, POINT ptTest, WORD* pwHitTestCode) const
    {
        return m_pfnHitTestThemeBackground != NULL ? m_pfnHitTestThemeBackground(hTheme, hDC, iPartId, iStateId, dwOptions,
                                                                                 pRect, hrgn, ptTest, pwHitTestCode)
                                                   : E_NOTIMPL;
    }
    HRESULT DrawThemeEdge(HTHEME hTheme, HDC hDC, int iPartId, int iStateId, const RECT* pDestRect, UINT uEdge,
                          UINT uFlags, RECT* pContentRect) const
    {
        return m_pfnDrawThemeEdge != NULL
                   ? m_pfnDrawThemeEdge(hTheme, hDC, iPartId, iStateId, pDestRect, uEdge, uFlags, pContentRect)
                   : E_NOTIMPL;
    }
    HRESULT DrawThemeIcon(HTHEME hTheme, HDC hDC, int iPartId, int iStateId, const RECT* pRect, HIMAGELIST himl,
                          int iImageIndex) const
    {
        return m_pfnDrawThemeIcon != NULL ? m_pfnDrawThemeIcon(hTheme, hDC, iPartId, iStateId, pRect, himl, iImageIndex)
                                          : E_NOTIMPL;
    }
    BOOL IsThemePartDefined(HTHEME hTheme, int iPartId, int iStateId) const
    {
        // There is no HRESULT to carry the absence here: a missing function reads the same as a
        // part that the theme does not define.
        return m_pfnIsThemePartDefined != NULL ? m_pfnIsThemePartDefined(hTheme, iPartId, iStateId) : FALSE;
    }
    BOOL IsThemeBackgroundPartiallyTransparent(HTHEME hTheme, int iPartId, int iStateId) const
    {
        // Absence reads as an opaque background, so a caller that uses this to decide whether to
        // paint the parent first will skip that step.
        return m_pfnIsThemeBackgroundPartiallyTransparent != NULL
                   ? m_pfnIsThemeBackgroundPartiallyTransparent(hTheme, iPartId, iStateId)
                   : FALSE;
    }
    // As with the other property getters, the output is not written when the function is absent.
    // Test the HRESULT before reading *pColor, or set it to a default beforehand.
    HRESULT GetThemeColor(HTHEME hTheme, int iPartId, int iStateId, int iPropId, COLORREF* pColor) const
    {
        return m_pfnGetThemeColor != NULL ? m_pfnGetThemeColor(hTheme, iPartId, iStateId, iPropId, pColor) : E_NOTIMPL;
    }
    HRESULT GetThemeMetric(HTHEME hTheme, HDC hDC, int iPartId, int iStateId, int iPropId, int* piVal) const
    {
        return m_pfnGetThemeMetric != NULL ? m_pfnGetThemeMetric(hTheme, hDC, iPartId, iStateId, iPropId, piVal) : E_NOTIMPL;
    }
    HRESULT GetThemeString(HTHEME hTheme, int iPartId, int iStateId, int iPropId, LPWSTR pszBuff, int cchMaxBuffChars) const
    {
        // The buffer is not even terminated on the E_NOTIMPL path, so it must not be read as a
        // string unless the call succeeded.
        return m_pfnGetThemeString != NULL ? m_pfnGetThemeString(hTheme, iPartId, iStateId, iPropId, pszBuff, cchMaxBuffChars)
                                           : E_NOTIMPL;
    }
    HRESULT GetThemeBool(HTHEME hTheme, int iPartId, int iStateId, int iPropId, BOOL* pfVal) const
    {
        return m_pfnGetThemeBool != NULL ? m_pfnGetThemeBool(hTheme, iPartId, iStateId, iPropId, pfVal) : E_NOTIMPL;
    }
    HRESULT GetThemeInt(HTHEME hTheme, int iPartId, int iStateId, int iPropId, int* piVal) const
    {
        return m_pfnGetThemeInt != NULL ? m_pfnGetThemeInt(hTheme, iPartId, iStateId, iPropId, piVal) : E_NOTIMPL;
    }
    HRESULT GetThemeEnumValue(HTHEME hTheme, int iPartId, int iStateId, int iPropId, int* piVal) const
    {
        return m_pfnGetThemeEnumValue != NULL ? m_pfnGetThemeEnumValue(hTheme, iPartId, iStateId, iPropId, piVal) : E_NOTIMPL;
    }
    HRESULT GetThemePosition(HTHEME hTheme, int iPartId, int iStateId, int iPropId, POINT* pPoint) const
    {
        return m_pfnGetThemePosition != NULL ? m_pfnGetThemePosition(hTheme, iPartId, iStateId, iPropId, pPoint) : E_NOTIMPL;
    }
    HRESULT GetThemeFont(HTHEME hTheme, HDC hDC, int iPartId, int iStateId, int iPropId, LOGFONTW* pFont) const
    {
        return m_pfnGetThemeFont != NULL ? m_pfnGetThemeFont(hTheme, hDC, iPartId, iStateId, iPropId, pFont) : E_NOTIMPL;
    }
    HRESULT GetThemeRect(HTHEME hTheme, int iPartId, int iStateId, int iPropId, RECT* pRect) const
    {
        return m_pfnGetThemeRect != NULL ? m_pfnGetThemeRect(hTheme, iPartId, iStateId, iPropId, pRect) : E_NOTIMPL;
    }
    HRESULT GetThemeMargins(HTHEME hTheme, HDC hDC, int iPartId, int iStateId, int iPropId, RECT* pRect,
                            MARGINS* pMargins) const
    {
        return m_pfnGetThemeMargins != NULL ? m_pfnGetThemeMargins(hTheme, hDC, iPartId, iStateId, iPropId, pRect, pMargins)
                                            : E_NOTIMPL;
    }
    HRESULT GetThemeIntList(HTHEME hTheme, int iPartId, int iStateId, int iPropId, INTLIST* pIntList) const
    {
        return m_pfnGetThemeIntList != NULL ? m_pfnGetThemeIntList(hTheme, iPartId, iStateId, iPropId, pIntList) : E_NOTIMPL;
    }
    HRESULT GetThemePropertyOrigin(HTHEME hTheme, int iPartId, int iStateId, int iPropId, PROPERTYORIGIN* pOrigin) const
    {
        return m_pfnGetThemePropertyOrigin != NULL ? m_pfnGetThemePropertyOrigin(hTheme, iPartId, iStateId, iPropId, pOrigin)
                                                   : E_NOTIMPL;
    }
    HRESULT SetWindowTheme(HWND hWnd, LPCWSTR pszSubAppName, LPCWSTR pszSubIdList) const
    {
        return m_pfnSetWindowTheme != NULL ? m_pfnSetWindowTheme(hWnd, pszSubAppName, pszSubIdList) : E_NOTIMPL;
    }
    HRESULT GetThemeFilename(HTHEME hTheme, int iPartId, int iStateId, int iPropId, LPWSTR pszThemeFileName,
                             int cchMaxBuffChars) const
    {
        return m_pfnGetThemeFilename != NULL
                   ? m_pfnGetThemeFilename(hTheme, iPartId, iStateId, iPropId, pszThemeFileName, cchMaxBuffChars)
                   : E_NOTIMPL;
    }
    // Without the library the system's own colours, brushes and sizes stand in.
    COLORREF GetThemeSysColor(HTHEME hTheme, int iColorId) const
    {
        // Both calls take the same COLOR_ index, so the id passes through unchanged; the theme
        // handle plays no part in the fallback.
        return m_pfnGetThemeSysColor != NULL ? m_pfnGetThemeSysColor(hTheme, iColorId) : ::GetSysColor(iColorId);
    }
    HBRUSH GetThemeSysColorBrush(HTHEME hTheme, int iColorId) const
    {
        return m_pfnGetThemeSysColorBrush != NULL ? m_pfnGetThemeSysColorBrush(hTheme, iColorId)
                                                  : ::GetSysColorBrush(iColorId);
    }
    BOOL GetThemeSysBool(HTHEME hTheme, int iBoolId) const
    {
        return m_pfnGetThemeSysBool != NULL ? m_pfnGetThemeSysBool(hTheme, iBoolId) : FALSE;
    }
    int GetThemeSysSize(HTHEME hTheme, int iSizeId) const
    {
        // iSizeId is an SM_ index in both calls, which is what lets GetSystemMetrics answer for
        // the same id.
        return m_pfnGetThemeSysSize != NULL ? m_pfnGetThemeSysSize(hTheme, iSizeId) : ::GetSystemMetrics(iSizeId);
    }
    HRESULT GetThemeSysFont(HTHEME hTheme, int iFontId, LOGFONTW* plf) const
    {
        return m_pfnGetThemeSysFont != NULL ? m_pfnGetThemeSysFont(hTheme, iFontId, plf) : E_NOTIMPL;
    }
    HRESULT GetThemeSysString(HTHEME hTheme, int iStringId, LPWSTR pszStringBuff, int cchMaxStringChars) const
    {
        return m_pfnGetThemeSysString != NULL ? m_pfnGetThemeSysString(hTheme, iStringId, pszStringBuff, cchMaxStringChars)
                                              : E_NOTIMPL;
    }
    HRESULT GetThemeSysInt(HTHEME hTheme, int iIntId, int* piValue) const
    {
        return m_pfnGetThemeSysInt != NULL ? m_pfnGetThemeSysInt(hTheme, iIntId, piValue) : E_NOTIMPL;
    }
    // FALSE for a missing function lets callers take their unthemed path without asking IsLoaded()
    // first.
    BOOL IsThemeActive() const { return m_pfnIsThemeActive != NULL ? m_pfnIsThemeActive() : FALSE; }
    BOOL IsAppThemed() const { return m_pfnIsAppThemed != NULL ? m_pfnIsAppThemed() : FALSE; }
    // Returns a handle already associated with the window rather than opening a new one, so the
    // caller has nothing to close.
    HTHEME GetWindowTheme(HWND hWnd) const { return m_pfnGetWindowTheme != NULL ? m_pfnGetWindowTheme(hWnd) : NULL; }
    HRESULT EnableThemeDialogTexture(HWND hWnd, DWORD dwFlags) const
    {
        return m_pfnEnableThemeDialogTexture != NULL ? m_pfnEnableThemeDialogTexture(hWnd, dwFlags) : E_NOTIMPL;
    }
    BOOL IsThemeDialogTextureEnabled(HWND hWnd) const
    {
        return m_pfnIsThemeDialogTextureEnabled != NULL ? m_pfnIsThemeDialogTextureEnabled(hWnd) : FALSE;
    }
    // 0 means that no flag is set, so a caller testing a single STAP_ bit finds it off.
    DWORD GetThemeAppProperties() const { return m_pfnGetThemeAppProperties != NULL ? m_pfnGetThemeAppProperties() : 0; }
    void SetThemeAppProperties(DWORD dwFlags) const
    {
        // There is no result to report through, so without the function the request is dropped
        // silently. A caller that must know can read the flags back.
        if (m_pfnSetThemeAppProperties != NULL)
            m_pfnSetThemeAppProperties(dwFlags);
    }
    HRESULT GetCurrentThemeName(LPWSTR pszThemeFileName, int cchMaxNameChars, LPWSTR pszColorBuff, int cchMaxColorChars,
                                LPWSTR pszSizeBuff, int cchMaxSizeChars) const
    {
        // None of the three buffers is written when this gives E_NOTIMPL.
        return m_pfnGetCurrentThemeName != NULL ? m_pfnGetCurrentThemeName(pszThemeFileName, cchMaxNameChars, pszColorBuff,
                                                                           cchMaxColorChars, pszSizeBuff, cchMaxSizeChars)
                                                : E_NOTIMPL;
    }
    HRESULT GetThemeDocumentationProperty(LPCWSTR pszThemeName, LPCWSTR pszPropertyName, LPWSTR pszValueBuff,
                                          int cchMaxValChars) const
    {
        return m_pfnGetThemeDocumentationProperty != NULL
                   ? m_pfnGetThemeDocumentationProperty(pszThemeName, pszPropertyName, pszValueBuff, cchMaxValChars)
                   : E_NOTIMPL;
    }
    HRESULT DrawThemeParentBackground(HWND hWnd, HDC hDC, const RECT* pRect) const
    {
        // The cast drops const so that the call compiles whether the header declares the last
        // parameter as RECT* or as const RECT*.
        return m_pfnDrawThemeParentBackground != NULL ? m_pfnDrawThemeParentBackground(hWnd, hDC, (RECT*)pRect) : E_NOTIMPL;
    }
    HRESULT EnableTheming(BOOL fEnable) const { return m_pfnEnableTheming != NULL ? m_pfnEnableTheming(fEnable) : E_NOTIMPL; }

    HRESULT GetThemeBitmap(HTHEME hTheme, int iPartId, int iStateId, int iPropId, ULONG dwFlags, HBITMAP* phBitmap) const
    {
        // On a system without the function *phBitmap keeps its old value, so set it to NULL before
        // the call if it is looked at afterwards.
        return m_pfnGetThemeBitmap != NULL ? m_pfnGetThemeBitmap(hTheme, iPartId, iStateId, iPropId, dwFlags, phBitmap)
                                           : E_NOTIMPL;
    }
    HRESULT GetThemeStream(HTHEME hTheme, int iPartId, int iStateId, int iPropId, VOID** ppvStream, DWORD* pcbStream,
                           HINSTANCE hInst) const
    {
        return m_pfnGetThemeStream != NULL
                   ? m_pfnGetThemeStream(hTheme, iPartId, iStateId, iPropId, ppvStream, pcbStream, hInst)
                   : E_NOTIMPL;
    }
    HRESULT GetThemeTransitionDuration(HTHEME hTheme, int iPartId, int iStateIdFrom, int iStateIdTo, int iPropId,
                                       DWORD* pdwDuration) const
    {
        return m_pfnGetThemeTransitionDuration != NULL
                   ? m_pfnGetThemeTransitionDuration(hTheme, iPartId, iStateIdFrom, iStateIdTo, iPropId, pdwDuration)
                   : E_NOTIMPL;
    }

private:
    // Called from the constructor for each pointer. The result is an untyped FARPROC that the
    // caller casts, and the name must match the export exactly, as GetProcAddress is
    // case-sensitive.
    FARPROC Bind(const char* pszName) const
    {
        // The module test keeps an unbound object from making a lookup; the NULL given instead is
        // the value that the calling methods test for.
        return m_hModule != NULL ? ::GetProcAddress(m_hModule, pszName) : NULL;
    }
};

#undef _WTL_THEME_FUNCTIONS

/////////////////////////////////////////////////////////////////////////////
// CTheme: a theme handle (NULL without visual styles) and the calls on it.

class CTheme
{
public:
    // A plain handle, not an owning one: copying a CTheme copies the value, so two objects can
    // hold the same open theme. Close it through one of them and do not use the other's
    // afterwards.
    HTHEME m_hTheme;

    // Not explicit, so an HTHEME converts to a CTheme where one is expected. Wrapping a handle
    // opens nothing.
    CTheme(HTHEME hTheme = NULL) : m_hTheme(hTheme) {}
    // The handle is left open, so a plain CTheme that opened a theme needs CloseThemeData() before
    // it goes away. CThemeImpl makes that call in its own destructor. The destructor is not
    // virtual, so do not delete a derived object through a CTheme pointer.
    ~CTheme() {}

    bool IsThemeNull() const { return m_hTheme == NULL; }
    // Lets the object be passed straight to functions that take an HTHEME; ownership does not move
    // with it.
    operator HTHEME() const { return m_hTheme; }
    CTheme& operator=(HTHEME hTheme)
    {
        // The handle held before is overwritten without being closed. Call CloseThemeData() first
        // if this object was the one responsible for it.
        m_hTheme = hTheme;
        return *this;
    }

    // The theme library is there (it may still have no theme active).
    static bool IsThemingSupported() { return CThemeApi::Get().IsLoaded(); }
    // Whether styles are active can change while the program runs, so this asks the library on
    // every call and keeps no copy of the answer.
    static BOOL IsThemeActive() { return CThemeApi::Get().IsThemeActive(); }
    static BOOL IsAppThemed() { return CThemeApi::Get().IsAppThemed(); }

    // Closes the theme it held, then opens the first of the classes that the style knows.
    HTHEME OpenThemeData(HWND hWnd, LPCWSTR pszClassList)
    {
        // This has to come before the assignment below, which overwrites the member and with it
        // the last reference to the old theme.
        CloseThemeData();
        // A failed open stores NULL, so IsThemeNull() tells afterwards whether a theme was found.
        m_hTheme = CThemeApi::Get().OpenThemeData(hWnd, pszClassList);
        return m_hTheme;
    }
    HRESULT CloseThemeData()
    {
        // With no theme open the result is S_OK, so closing twice is harmless. CThemeImpl relies
        // on this: it closes on WM_DESTROY and again in its destructor.
        HRESULT hr = S_OK;
        if (m_hTheme != NULL) {
            hr = CThemeApi::Get().CloseThemeData(m_hTheme);
            // The member is cleared on success, so a later close does not hand the library a
            // handle that is already closed. On failure it stays, and IsThemeNull() goes on
            // reporting a theme.
            if (SUCCEEDED(hr))
                m_hTheme = NULL;
        }
        return hr;
    }

    HRESULT DrawThemeBackground(HDC hDC, int nPartID, int nStateID, LPCRECT pRect, LPCRECT pClipRect = NULL)
    {
        // Here and in the calls below m_hTheme goes through without a NULL test. Without a theme
        // the caller gets a failing HRESULT and has to draw the part some other way.
        return CThemeApi::Get().DrawThemeBackground(m_hTheme, hDC, nPartID, nStateID, pRect, pClipRect);
    }
    HRESULT DrawThemeText(HDC hDC, int nPartID, int nStateID, LPCWSTR pszText, int nCharCount, DWORD dwTextFlags,
                          DWORD dwTextFlags2, LPCRECT pRect)
    {
        return CThemeApi::Get().DrawThemeText(m_hTheme, hDC, nPartID, nStateID, pszText, nCharCount, dwTextFlags,
                                              dwTextFlags2, pRect);
    }
    HRESULT GetThemeBackgroundContentRect(HDC hDC, int nPartID, int nStateID, LPCRECT pBoundingRect,
                                          LPRECT pContentRect) const
    {
        return CThemeApi::Get().GetThemeBackgroundContentRect(m_hTheme, hDC, nPartID, nStateID, pBoundingRect,
                                                              pContentRect);
    }
    HRESULT GetThemeBackgroundExtent(HDC hDC, int nPartID, int nStateID, LPCRECT pContentRect, LPRECT pExtentRect) const
    {
        return CThemeApi::Get().GetThemeBackgroundExtent(m_hTheme, hDC, nPartID, nStateID, pContentRect, pExtentRect);
    }
    HRESULT GetThemePartSize(HDC hDC, int nPartID, int nStateID, LPRECT pRect, THEMESIZE eSize, LPSIZE pSize) const
    {
        return CThemeApi::Get().GetThemePartSize(m_hTheme, hDC, nPartID, nStateID, pRect, eSize, pSize);
    }
    HRESULT GetThemeTextExtent(HDC hDC, int nPartID, int nStateID, LPCWSTR pszText, int nCharCount, DWORD dwTextFlags,
                               LPCRECT pBoundingRect, LPRECT pExtentRect) const
    {
        return CThemeApi::Get().GetThemeTextExtent(m_hTheme, hDC, nPartID, nStateID, pszText, nCharCount, dwTextFlags,
                                                   pBoundingRect, pExtentRect);
    }
    HRESULT GetThemeTextMetrics(HDC hDC, int nPartID, int nStateID, PTEXTMETRICW pTextMetric) const
    {
        return CThemeApi::Get().GetThemeTextMetrics(m_hTheme, hDC, nPartID, nStateID, pTextMetric);
    }
    HRESULT GetThemeBackgroundRegion(HDC hDC, int nPartID, int nStateID, LPCRECT pRect, HRGN* pRegion) const
    {
        return CThemeApi::Get().GetThemeBackgroundRegion(m_hTheme, hDC, nPartID, nStateID, pRect, pRegion);
    }
    HRESULT HitTestThemeBackground(HDC hDC, int nPartID, int nStateID, DWORD dwOptions, LPCRECT pRect, HRGN hrgn,
                                   POINT ptTest, LPWORD pwHitTestCode) const
    {
        return CThemeApi::Get().HitTestThemeBackground(m_hTheme, hDC, nPartID, nStateID, dwOptions, pRect, hrgn, ptTest,
                                                       pwHitTestCode);
    }
    HRESULT DrawThemeEdge(HDC hDC, int nPartID, int nStateID, LPCRECT pDestRect, UINT uEdge, UINT uFlags,
                          LPRECT pContentRect = NULL)
    {
        return CThemeApi::Get().DrawThemeEdge(m_hTheme, hDC, nPartID, nStateID, pDestRect, uEdge, uFlags, pContentRect);
    }
    HRESULT DrawThemeIcon(HDC hDC, int nPartID, int nStateID, LPCRECT pRect, HIMAGELIST himl, int nImageIndex)
    {
        return CThemeApi::Get().DrawThemeIcon(m_hTheme, hDC, nPartID, nStateID, pRect, himl, nImageIndex);
    }
    BOOL IsThemePartDefined(int nPartID, int nStateID) const
    {
        return CThemeApi::Get().IsThemePartDefined(m_hTheme, nPartID, nStateID);
    }
    BOOL IsThemeBackgroundPartiallyTransparent(int nPartID, int nStateID) const
    {
        return CThemeApi::Get().IsThemeBackgroundPartiallyTransparent(m_hTheme, nPartID, nStateID);
    }
    HRESULT GetThemeColor(int nPartID, int nStateID, int nPropID, COLORREF* pColor) const
    {
        return CThemeApi::Get().GetThemeColor(m_hTheme, nPartID, nStateID, nPropID, pColor);
    }
    HRESULT GetThemeMetric(HDC hDC, int nPartID, int nStateID, int nPropID, int* pnVal) const
    {
        return CThemeApi::Get().GetThemeMetric(m_hTheme, hDC, nPartID, nStateID, nPropID, pnVal);
    }
    HRESULT GetThemeString(int nPartID, int nStateID, int nPropID, LPWSTR pszBuff, int cchMaxBuffChars) const
    {
        return CThemeApi::Get().GetThemeString(m_hTheme, nPartID, nStateID, nPropID, pszBuff, cchMaxBuffChars);
    }
    HRESULT GetThemeBool(int nPartID, int nStateID, int nPropID, BOOL* pfVal) const
    {
        return CThemeApi::Get().GetThemeBool(m_hTheme, nPartID, nStateID, nPropID, pfVal);
    }
    HRESULT GetThemeInt(int nPartID, int nStateID, int nPropID, int* pnVal) const
    {
        return CThemeApi::Get().GetThemeInt(m_hTheme, nPartID, nStateID, nPropID, pnVal);
    }
    HRESULT GetThemeEnumValue(int nPartID, int nStateID, int nPropID, int* pnVal) const
    {
        return CThemeApi::Get().GetThemeEnumValue(m_hTheme, nPartID, nStateID, nPropID, pnVal);
    }
    HRESULT GetThemePosition(int nPartID, int nStateID, int nPropID, LPPOINT pPoint) const
    {
        return CThemeApi::Get().GetThemePosition(m_hTheme, nPartID, nStateID, nPropID, pPoint);
    }
    // The part id comes before the HDC here, unlike GetThemeMetric and GetThemeMargins, where the
    // HDC is first. Mind the order when copying a call from one to another.
    HRESULT GetThemeFont(int nPartID, HDC hDC, int nStateID, int nPropID, LOGFONTW* pFont) const
    {
        // Puts the arguments back into the library's order, with the HDC ahead of the part id.
        return CThemeApi::Get().GetThemeFont(m_hTheme, hDC, nPartID, nStateID, nPropID, pFont);
    }
    HRESULT GetThemeRect(int nPartID, int nStateID, int nPropID, LPRECT pRect) const
    {
        return CThemeApi::Get().GetThemeRect(m_hTheme, nPartID, nStateID, nPropID, pRect);
    }
    HRESULT GetThemeMargins(HDC hDC, int nPartID, int nStateID, int nPropID, LPRECT pRect, PMARGINS pMargins) const
    {
        return CThemeApi::Get().GetThemeMargins(m_hTheme, hDC, nPartID, nStateID, nPropID, pRect, pMargins);
    }
    HRESULT GetThemeIntList(int nPartID, int nStateID, int nPropID, INTLIST* pIntList) const
    {
        return CThemeApi::Get().GetThemeIntList(m_hTheme, nPartID, nStateID, nPropID, pIntList);
    }
    HRESULT GetThemePropertyOrigin(int nPartID, int nStateID, int nPropID, enum PROPERTYORIGIN* pOrigin) const
    {
        return CThemeApi::Get().GetThemePropertyOrigin(m_hTheme, nPartID, nStateID, nPropID, pOrigin);
    }
    HRESULT GetThemeFilename(int nPartID, int nStateID, int nPropID, LPWSTR pszThemeFileName, int cchMaxBuffChars) const
    {
        return CThemeApi::Get().GetThemeFilename(m_hTheme, nPartID, nStateID, nPropID, pszThemeFileName, cchMaxBuffChars);
    }
    // The colour, brush and size calls give a value even without the library, because CThemeApi
    // falls back to the system's; the font, string and int calls below can fail.
    COLORREF GetThemeSysColor(int nColorID) const { return CThemeApi::Get().GetThemeSysColor(m_hTheme, nColorID); }
    HBRUSH GetThemeSysColorBrush(int nColorID) const { return CThemeApi::Get().GetThemeSysColorBrush(m_hTheme, nColorID); }
    int GetThemeSysSize(int nSizeID) const { return CThemeApi::Get().GetThemeSysSize(m_hTheme, nSizeID); }
    BOOL GetThemeSysBool(int nBoolID) const { return CThemeApi::Get().GetThemeSysBool(m_hTheme, nBoolID); }
    HRESULT GetThemeSysFont(int nFontID, LOGFONTW* plf) const { return CThemeApi::Get().GetThemeSysFont(m_hTheme, nFontID, plf); }
    HRESULT GetThemeSysString(int nStringID, LPWSTR pszStringBuff, int cchMaxStringChars) const
    {
        return CThemeApi::Get().GetThemeSysString(m_hTheme, nStringID, pszStringBuff, cchMaxStringChars);
    }
    HRESULT GetThemeSysInt(int nIntID, int* pnValue) const { return CThemeApi::Get().GetThemeSysInt(m_hTheme, nIntID, pnValue); }

    // Of later systems: E_NOTIMPL where the library lacks them.
    HRESULT GetThemeBitmap(int nPartID, int nStateID, int nPropID, ULONG uFlags, HBITMAP& hBitmap) const
    {
        // The reference becomes a pointer for the library. On E_NOTIMPL hBitmap keeps the value
        // that the caller gave it.
        return CThemeApi::Get().GetThemeBitmap(m_hTheme, nPartID, nStateID, nPropID, uFlags, &hBitmap);
    }
    HRESULT GetThemeStream(int nPartID, int nStateID, int nPropID, VOID** ppvStream, DWORD* pcbStream,
                           HINSTANCE hInstance) const
    {
        return CThemeApi::Get().GetThemeStream(m_hTheme, nPartID, nStateID, nPropID, ppvStream, pcbStream, hInstance);
    }
    HRESULT GetThemeTransitionDuration(int nPartID, int nFromStateID, int nToStateID, int nPropID,
                                       DWORD& dwDuration) const
    {
        // On E_NOTIMPL dwDuration is not written. Setting it to 0 beforehand gives a change
        // without animation on systems that lack the function.
        return CThemeApi::Get().GetThemeTransitionDuration(m_hTheme, nPartID, nFromStateID, nToStateID, nPropID,
                                                           &dwDuration);
    }
};

/////////////////////////////////////////////////////////////////////////////
// CThemeImpl: T's window keeps a theme open for its class list ("WINDOW", "BUTTON;WINDOW" ...):
// opened when the window is created (a dialog: initialised), opened again when the theme changes,
// closed when the window is destroyed. Chain its map before the window's own handlers of those
// messages; each handler leaves the message to the rest of the map.

template <class T, class TBase = CTheme>
class CThemeImpl : public TBase
{
public:
    // A copy of the caller's list, needed because the theme is opened again from it on
    // WM_THEMECHANGED, long after the caller's string may be gone.
    std::wstring m_strThemeClassList;
    // Kept apart from the string so that no list (NULL) differs from a list that was set but has
    // no characters.
    bool m_bHasClassList;

    CThemeImpl() : m_bHasClassList(false) {}
    // T's part of the object is already destroyed at this point, so the call goes to TBase
    // directly and not through T. After a normal WM_DESTROY the handle is NULL and this does
    // nothing; it matters when the message did not reach the map.
    ~CThemeImpl() { TBase::CloseThemeData(); }

    // Stores the list without opening anything; a theme already open stays as it is until the next
    // OpenThemeData(). For the theme to open with the window, call this before the window is
    // created, for example in T's constructor.
    bool SetThemeClassList(LPCWSTR lpstrThemeClassList)
    {
        m_bHasClassList = lpstrThemeClassList != NULL;
        // A std::wstring must not be assigned from a NULL pointer, hence the substitute.
        m_strThemeClassList = lpstrThemeClassList != NULL ? lpstrThemeClassList : L"";
        return true;
    }
    // Copies the list into the buffer; false when there is none or it does not fit.
    bool GetThemeClassList(LPWSTR lpstrThemeClassList, int cchListBuffer) const
    {
        // The buffer must also hold the terminator, hence <= and not <. "BUTTON" has 6 characters:
        // a buffer of 6 is refused, and one of 7 takes the text and its terminator. The test comes
        // before the copy because lstrcpynW would cut a longer list short without failing.
        if (!m_bHasClassList || lpstrThemeClassList == NULL || cchListBuffer <= (int)m_strThemeClassList.size())
            return false;
        ::lstrcpynW(lpstrThemeClassList, m_strThemeClassList.c_str(), cchListBuffer);
        return true;
    }
    // The pointer leads into m_strThemeClassList, so it holds good until the list is set again or
    // the object is destroyed.
    LPCWSTR GetThemeClassList() const { return m_bHasClassList ? m_strThemeClassList.c_str() : NULL; }

    // The theme of the class list for T's window; NULL without a list or visual styles.
    HTHEME OpenThemeData()
    {
        // T must derive from CThemeImpl<T> and have an m_hWnd member, usually by also deriving
        // from an ATL window class; the cast is resolved at compile time.
        T* pT = static_cast<T*>(this);
        // Returning here leaves m_hTheme untouched, so a theme that was already open stays open.
        // Before the window is created the IsWindow test fails, and the list waits for OnCreate.
        if (!m_bHasClassList || !::IsWindow(pT->m_hWnd))
            return NULL;
        // The TBase:: is needed because the overloads in this class hide the two-argument one. The
        // base call closes the theme held so far and stores the new handle in m_hTheme.
        return TBase::OpenThemeData(pT->m_hWnd, m_strThemeClassList.c_str());
    }
    // The list is remembered even when no theme can be opened yet, so a call before creation takes
    // effect when the window is created.
    HTHEME OpenThemeData(LPCWSTR pszClassList)
    {
        SetThemeClassList(pszClassList);
        // Goes through T, so that an OpenThemeData() of T's own is used here just as it is in the
        // message handlers.
        return static_cast<T*>(this)->OpenThemeData();
    }

    // Acts on the window rather than on the open theme: m_hTheme is not used, but the window must
    // exist. The same goes for the other window calls below.
    HRESULT EnableThemeDialogTexture(DWORD dwFlags)
    {
        T* pT = static_cast<T*>(this);
        return CThemeApi::Get().EnableThemeDialogTexture(pT->m_hWnd, dwFlags);
    }
    BOOL IsThemeDialogTextureEnabled() const
    {
        const T* pT = static_cast<const T*>(this);
        return CThemeApi::Get().IsThemeDialogTextureEnabled(pT->m_hWnd);
    }
    // With pRect left NULL the library paints the parent's background for the whole child window;
    // a rectangle is in the child's client coordinates.
    HRESULT DrawThemeParentBackground(HDC hDC, const RECT* pRect = NULL)
    {
        T* pT = static_cast<T*>(this);
        return CThemeApi::Get().DrawThemeParentBackground(pT->m_hWnd, hDC, pRect);
    }
    // The system sends the window WM_THEMECHANGED as a result, so with this map chained
    // OnThemeChanged reopens the theme and the new association reaches m_hTheme.
    HRESULT SetWindowTheme(LPCWSTR pszSubAppName, LPCWSTR pszSubIdList)
    {
        T* pT = static_cast<T*>(this);
        return CThemeApi::Get().SetWindowTheme(pT->m_hWnd, pszSubAppName, pszSubIdList);
    }
    HTHEME GetWindowTheme() const
    {
        const T* pT = static_cast<const T*>(this);
        // This is the library's record for the window, which may differ from m_hTheme if other
        // code opened a theme for the same window. Do not store it in m_hTheme, where it would be
        // closed as if it were this object's own.
        return CThemeApi::Get().GetWindowTheme(pT->m_hWnd);
    }

    // Nothing here runs until T's map has CHAIN_MSG_MAP(CThemeImpl<T>). WM_CREATE and
    // WM_INITDIALOG share one handler because a window gets its list opened in the same way
    // whichever of them announces it.
    BEGIN_MSG_MAP(CThemeImpl)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_INITDIALOG, OnCreate)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
        MESSAGE_HANDLER(WM_THEMECHANGED, OnThemeChanged)
    END_MSG_MAP()

    LRESULT OnCreate(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        // ATL has set m_hWnd by the time these messages arrive, so the window test passes. The
        // result is ignored: a window without a theme is a normal outcome and must not stop its
        // creation.
        static_cast<T*>(this)->OpenThemeData();
        // The macro sets bHandled to TRUE before the call, so it has to be cleared here for the
        // map to go on. The 1 returned is then not the answer to the message.
        bHandled = FALSE;
        return 1;
    }
    LRESULT OnDestroy(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        // The window still exists during WM_DESTROY. Closing here also clears m_hTheme, so the
        // object can create another window later and start afresh.
        static_cast<T*>(this)->CloseThemeData();
        bHandled = FALSE;
        return 1;
    }
    LRESULT OnThemeChanged(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled)
    {
        T* pT = static_cast<T*>(this);
        // The old handle belongs to the style that was just replaced. Closing it here, and not
        // only inside the open below, drops it even when OpenThemeData() returns early for want of
        // a class list.
        pT->CloseThemeData();
        // If visual styles were turned off this stores NULL, and drawing code that tests
        // IsThemeNull() changes to its unthemed path. No repaint is requested here; that is left
        // to the window's own handling of the message.
        pT->OpenThemeData();
        bHandled = FALSE;
        return 1;
    }
};

} // namespace WTL
