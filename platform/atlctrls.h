// Control wrappers of the WTL-style layer: each is a CWindow whose members send the control's
// messages. CXxxT<TBase> can serve as the base of a window implementation (whose class then
// superclasses the control's class); CXxx is the plain wrapper.
#pragma once

#include <atlapp.h>
#include <atlwin.h>
#include <commctrl.h>

namespace WTL {

// What every control wrapper over TBase shares: attaching to a handle and creating a window of the
// wrapper's class (its static GetWndClassName).
#define WTL_CONTROL_WRAPPER(thisClass)                                                                 \
    thisClass(HWND hWnd = NULL) : TBase(hWnd) {}                                                       \
    thisClass<TBase>& operator=(HWND hWnd)                                                             \
    {                                                                                                  \
        this->m_hWnd = hWnd;                                                                           \
        return *this;                                                                                  \
    }                                                                                                  \
    HWND Create(HWND hWndParent, ATL::_U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0, \
                DWORD dwExStyle = 0, ATL::_U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)      \
    {                                                                                                  \
        return TBase::Create(GetWndClassName(), hWndParent, rect.m_lpRect, szWindowName, dwStyle,      \
                             dwExStyle, MenuOrID.m_hMenu, lpCreateParam);                              \
    }

/////////////////////////////////////////////////////////////////////////////
// CImageListT: an image list handle. CImageList never destroys the list; CImageListManaged
// destroys it when it goes out of scope.

template <bool t_bManaged>
class CImageListT
{
public:
    // Public, so it can be changed without going through Attach; a managed wrapper then neither
    // destroys the handle it held nor notices the change.
    HIMAGELIST m_hImageList;

    // The managed kind takes over the handle it is given, the unmanaged kind borrows it. The
    // controls below return the unmanaged kind, so a temporary result going away leaves the
    // control's list intact.
    CImageListT(HIMAGELIST hImageList = NULL) : m_hImageList(hImageList) {}
    ~CImageListT()
    {
        // t_bManaged is a compile-time constant: for CImageList the condition is false and the
        // handle is simply forgotten.
        if (t_bManaged && m_hImageList != NULL)
            Destroy();
    }
    CImageListT(const CImageListT& other) : m_hImageList(other.m_hImageList)
    {
        // Member functions of a template are compiled only when used, so the assertion fires just
        // where a managed wrapper is really copied. Two owners would destroy the same list twice.
        static_assert(!t_bManaged, "a managed wrapper cannot be copied");
    }
    CImageListT& operator=(const CImageListT& other)
    {
        static_assert(!t_bManaged, "a managed wrapper cannot be copied");
        // Reached by the unmanaged kind alone, so the handle held before is dropped without being
        // destroyed.
        m_hImageList = other.m_hImageList;
        return *this;
    }
    // Goes through Attach, so assigning a raw handle to a managed wrapper destroys the list it
    // held before.
    CImageListT<t_bManaged>& operator=(HIMAGELIST hImageList)
    {
        Attach(hImageList);
        return *this;
    }

    // The common path for taking a new handle: Create, Duplicate and assignment from a handle end
    // here. Attaching NULL empties the wrapper and, when managed, destroys its list.
    void Attach(HIMAGELIST hImageList)
    {
        // Attaching the handle already held must not destroy it, or the wrapper would go on naming
        // a dead list.
        if (t_bManaged && m_hImageList != NULL && m_hImageList != hImageList)
            ImageList_Destroy(m_hImageList);
        m_hImageList = hImageList;
    }
    // Hands the handle out and empties the wrapper without destroying anything; after this the
    // caller of a managed wrapper has to destroy the list.
    HIMAGELIST Detach()
    {
        HIMAGELIST hImageList = m_hImageList;
        m_hImageList = NULL;
        return hImageList;
    }
    operator HIMAGELIST() const { return m_hImageList; }
    bool IsNull() const { return m_hImageList == NULL; }

    // The new list is made before Attach disposes of the old one. When creation fails, NULL is
    // attached, so the wrapper ends up empty and its former list is not kept.
    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow)
    {
        Attach(ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
        return m_hImageList != NULL;
    }
    // From a bitmap resource of the resource list: images cx wide, crMask the transparent colour.
    BOOL Create(ATL::_U_STRINGorID bitmap, int cx, int nGrow, COLORREF crMask)
    {
        // The module is looked up with the same name and type that the load uses, so that both
        // refer to the same bitmap resource.
        Attach(ImageList_LoadBitmap(ModuleHelper::FindResourceInstance(bitmap.m_lpstr, RT_BITMAP), bitmap.m_lpstr,
                                    cx, nGrow, crMask));
        return m_hImageList != NULL;
    }
    BOOL Duplicate(HIMAGELIST hImageList)
    {
        // The copy is made while the argument is evaluated, before Attach runs, so a managed
        // wrapper can even duplicate its own list: the copy exists before the original is
        // destroyed.
        Attach(ImageList_Duplicate(hImageList));
        return m_hImageList != NULL;
    }
    // An explicit call destroys the list for the unmanaged kind too; t_bManaged governs only what
    // happens by itself. Returns FALSE for an empty wrapper.
    BOOL Destroy()
    {
        if (m_hImageList == NULL)
            return FALSE;
        BOOL bRet = ImageList_Destroy(m_hImageList);
        // The handle is cleared only on success, so after a failure the wrapper still names the
        // list and the call can be repeated.
        if (bRet)
            m_hImageList = NULL;
        return bRet;
    }

    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    // When the count grows, the added slots have no defined picture until Replace fills them.
    BOOL SetImageCount(UINT uNewCount) { return ImageList_SetImageCount(m_hImageList, uNewCount); }
    COLORREF GetBkColor() const { return ImageList_GetBkColor(m_hImageList); }
    // Returns the previous colour. CLR_NONE makes the images draw transparently through their
    // masks.
    COLORREF SetBkColor(COLORREF cr) { return ImageList_SetBkColor(m_hImageList, cr); }
    BOOL GetImageInfo(int nImage, IMAGEINFO* pImageInfo) const
    {
        return ImageList_GetImageInfo(m_hImageList, nImage, pImageInfo);
    }
    BOOL GetIconSize(int& cx, int& cy) const { return ImageList_GetIconSize(m_hImageList, &cx, &cy); }
    BOOL GetIconSize(SIZE& size) const
    {
        // The API writes to ints while SIZE holds LONGs, hence the locals. They start at 0, so a
        // failed call reports a size of 0 by 0.
        int cx = 0, cy = 0;
        BOOL bRet = ImageList_GetIconSize(m_hImageList, &cx, &cy);
        size.cx = cx;
        size.cy = cy;
        return bRet;
    }
    // Changing the size empties the list: the images have to be added again afterwards.
    BOOL SetIconSize(int cx, int cy) { return ImageList_SetIconSize(m_hImageList, cx, cy); }

    // Adding and replacing images; the index of the new image, -1 on failure.
    int Add(HBITMAP hBitmap, HBITMAP hBitmapMask = NULL) { return ImageList_Add(m_hImageList, hBitmap, hBitmapMask); }
    // Builds the mask from the bitmap itself: pixels of colour crMask become transparent. A wide
    // bitmap can add several images at once, and the result is the index of the first.
    int Add(HBITMAP hBitmap, COLORREF crMask) { return ImageList_AddMasked(m_hImageList, hBitmap, crMask); }
    // The list keeps its own copy of the picture, so the caller still owns hIcon and may destroy
    // it after the call.
    int AddIcon(HICON hIcon) { return ImageList_AddIcon(m_hImageList, hIcon); }
    // Index -1 appends the icon instead of replacing one, which is how an icon is added to the
    // end.
    int ReplaceIcon(int nImage, HICON hIcon) { return ImageList_ReplaceIcon(m_hImageList, nImage, hIcon); }
    BOOL Replace(int nImage, HBITMAP hBitmap, HBITMAP hBitmapMask)
    {
        return ImageList_Replace(m_hImageList, nImage, hBitmap, hBitmapMask);
    }
    // The images behind the removed one move down by one, so indexes stored elsewhere (in items or
    // buttons) must be adjusted.
    BOOL Remove(int nImage) { return ImageList_Remove(m_hImageList, nImage); }
    BOOL RemoveAll() { return ImageList_RemoveAll(m_hImageList); }
    // Returns a newly made icon that the caller must release with DestroyIcon.
    HICON ExtractIcon(int nImage) { return ImageList_ExtractIcon(NULL, m_hImageList, nImage); }
    // Like ExtractIcon, this makes a new icon for the caller to destroy; uFlags takes the ILD_
    // drawing styles.
    HICON GetIcon(int nIndex, UINT uFlags = ILD_NORMAL) const { return ImageList_GetIcon(m_hImageList, nIndex, uFlags); }
    // nOverlay counts from 1. The overlay is later chosen by putting INDEXTOOVERLAYMASK(nOverlay)
    // into a drawing style.
    BOOL SetOverlayImage(int nImage, int nOverlay) { return ImageList_SetOverlayImage(m_hImageList, nImage, nOverlay); }

    // The device context comes first here, whereas DrawEx below keeps the order of the API with
    // the image index first.
    BOOL Draw(HDC hDC, int nImage, int x, int y, UINT nStyle) { return ImageList_Draw(m_hImageList, nImage, hDC, x, y, nStyle); }
    BOOL Draw(HDC hDC, int nImage, POINT pt, UINT nStyle) { return ImageList_Draw(m_hImageList, nImage, hDC, pt.x, pt.y, nStyle); }
    // dx and dy of 0 draw the whole image; other values draw just that part of it.
    BOOL DrawEx(int nImage, HDC hDC, int x, int y, int dx, int dy, COLORREF rgbBk, COLORREF rgbFg, UINT fStyle)
    {
        return ImageList_DrawEx(m_hImageList, nImage, hDC, x, y, dx, dy, rgbBk, rgbFg, fStyle);
    }
};

// CImageList is for lists owned elsewhere, CImageListManaged for lists whose life ends with the
// variable or member.
typedef CImageListT<false> CImageList;
typedef CImageListT<true> CImageListManaged;

/////////////////////////////////////////////////////////////////////////////
// CStaticT

template <class TBase>
class CStaticT : public TBase
{
public:
    // The generated constructor and assignment store a handle and nothing more, so a wrapper can
    // be made on the fly for an existing control and dropped without affecting the window.
    WTL_CONTROL_WRAPPER(CStaticT)
    static LPCTSTR GetWndClassName() { return WC_STATIC; }

    HICON GetIcon() const { return (HICON)::SendMessage(this->m_hWnd, STM_GETICON, 0, 0); }
    // Returns the icon shown before, so that whoever owns it can destroy it.
    HICON SetIcon(HICON hIcon) { return (HICON)::SendMessage(this->m_hWnd, STM_SETICON, (WPARAM)hIcon, 0); }
    HBITMAP GetBitmap() const { return (HBITMAP)::SendMessage(this->m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0); }
    // Returns the previous bitmap. The caller keeps track of who has to delete which one; nothing
    // is deleted here.
    HBITMAP SetBitmap(HBITMAP hBitmap)
    {
        return (HBITMAP)::SendMessage(this->m_hWnd, STM_SETIMAGE, IMAGE_BITMAP, (LPARAM)hBitmap);
    }
};

typedef CStaticT<ATL::CWindow> CStatic;

/////////////////////////////////////////////////////////////////////////////
// CButtonT

template <class TBase>
class CButtonT : public TBase
{
public:
    // One wrapper serves push buttons, check boxes and radio buttons, since these differ only in
    // the style bits that GetButtonStyle returns.
    WTL_CONTROL_WRAPPER(CButtonT)
    static LPCTSTR GetWndClassName() { return WC_BUTTON; }

    UINT GetState() const { return (UINT)::SendMessage(this->m_hWnd, BM_GETSTATE, 0, 0); }
    // Changes just the pressed look; unlike Click, it does not make the button notify its parent.
    void SetState(BOOL bHighlight) { ::SendMessage(this->m_hWnd, BM_SETSTATE, bHighlight, 0); }
    // The values are BST_UNCHECKED (0), BST_CHECKED (1) and BST_INDETERMINATE (2), so test against
    // BST_CHECKED rather than for non-zero when the box has three states.
    int GetCheck() const { return (int)::SendMessage(this->m_hWnd, BM_GETCHECK, 0, 0); }
    void SetCheck(int nCheck) { ::SendMessage(this->m_hWnd, BM_SETCHECK, nCheck, 0); }
    // The low 16 bits of a window style belong to the control's class, the high ones to windows in
    // general. A visible child check box with style 0x50010003 therefore yields 0x0003,
    // BS_AUTOCHECKBOX.
    UINT GetButtonStyle() const { return (UINT)::GetWindowLong(this->m_hWnd, GWL_STYLE) & 0xFFFF; }
    // Takes the BS_ bits only, the counterpart of GetButtonStyle; it leaves the general window
    // styles as they are.
    void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE)
    {
        ::SendMessage(this->m_hWnd, BM_SETSTYLE, nStyle, (LPARAM)bRedraw);
    }
    HICON GetIcon() const { return (HICON)::SendMessage(this->m_hWnd, BM_GETIMAGE, IMAGE_ICON, 0); }
    // Returns the earlier icon, NULL when there was none. Icon and bitmap are told apart by the
    // IMAGE_ constant in wParam.
    HICON SetIcon(HICON hIcon) { return (HICON)::SendMessage(this->m_hWnd, BM_SETIMAGE, IMAGE_ICON, (LPARAM)hIcon); }
    HBITMAP GetBitmap() const { return (HBITMAP)::SendMessage(this->m_hWnd, BM_GETIMAGE, IMAGE_BITMAP, 0); }
    HBITMAP SetBitmap(HBITMAP hBitmap)
    {
        return (HBITMAP)::SendMessage(this->m_hWnd, BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)hBitmap);
    }
    // Acts like a user's click, so the parent's command handler runs before this returns.
    void Click() { ::SendMessage(this->m_hWnd, BM_CLICK, 0, 0); }
};

typedef CButtonT<ATL::CWindow> CButton;

/////////////////////////////////////////////////////////////////////////////
// CEditT

template <class TBase>
class CEditT : public TBase
{
public:
    // Character positions in the members below count from 0, and a selection runs from its start
    // up to, but not including, its end.
    WTL_CONTROL_WRAPPER(CEditT)
    static LPCTSTR GetWndClassName() { return WC_EDIT; }

    BOOL CanUndo() const { return (BOOL)::SendMessage(this->m_hWnd, EM_CANUNDO, 0, 0); }
    int GetLineCount() const { return (int)::SendMessage(this->m_hWnd, EM_GETLINECOUNT, 0, 0); }
    BOOL GetModify() const { return (BOOL)::SendMessage(this->m_hWnd, EM_GETMODIFY, 0, 0); }
    // The flag is raised by the user's editing; clear it with FALSE after loading or saving so
    // that GetModify reports later changes.
    void SetModify(BOOL bModified = TRUE) { ::SendMessage(this->m_hWnd, EM_SETMODIFY, bModified, 0); }
    // This is the rectangle in which the text is laid out, which can be smaller than the client
    // area.
    void GetRect(LPRECT lpRect) const { ::SendMessage(this->m_hWnd, EM_GETRECT, 0, (LPARAM)lpRect); }
    // Packs both positions into one value, the start in the low word and the end in the high word:
    // a selection from 3 to 7 gives 0x00070003. For positions above 65535 use the overload below,
    // which has room for 32 bits.
    DWORD GetSel() const { return (DWORD)::SendMessage(this->m_hWnd, EM_GETSEL, 0, 0); }
    // The control writes the positions straight through the two pointers, so they are not limited
    // to 16 bits each.
    void GetSel(int& nStartChar, int& nEndChar) const
    {
        ::SendMessage(this->m_hWnd, EM_GETSEL, (WPARAM)&nStartChar, (LPARAM)&nEndChar);
    }
    void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE)
    {
        ::SendMessage(this->m_hWnd, EM_SETSEL, nStartChar, nEndChar);
        // EM_SETSEL moves the caret without bringing it into view, so the scrolling is a message
        // of its own, sent after the selection is in place.
        if (!bNoScroll)
            ::SendMessage(this->m_hWnd, EM_SCROLLCARET, 0, 0);
    }
    // An end of -1 stands for the end of the text, whatever its length.
    void SetSelAll(BOOL bNoScroll = FALSE) { SetSel(0, -1, bNoScroll); }
    // A start of -1 tells the control to drop the current selection.
    void SetSelNone(BOOL bNoScroll = FALSE) { SetSel(-1, 0, bNoScroll); }
    UINT GetLimitText() const { return (UINT)::SendMessage(this->m_hWnd, EM_GETLIMITTEXT, 0, 0); }
    // The limit applies to what the user enters; text already present is not shortened. A value of
    // 0 asks for the control's largest limit.
    void SetLimitText(UINT nMax) { ::SendMessage(this->m_hWnd, EM_SETLIMITTEXT, nMax, 0); }
    // EM_LIMITTEXT is the older name of the message that SetLimitText sends, so the two members
    // have the same effect.
    void LimitText(int nChars = 0) { ::SendMessage(this->m_hWnd, EM_LIMITTEXT, nChars, 0); }
    // Copies line nIndex into the buffer (not NUL-terminated by the control); returns its length.
    int GetLine(int nIndex, LPTSTR lpszBuffer, int nMaxLength) const
    {
        // The control reads the buffer's size from the buffer's own first word. A buffer without
        // room must be turned away before that word is written. The size is in characters and is
        // cut to 16 bits, so 65535 is the most that can be announced.
        if (nMaxLength <= 0)
            return 0;
        *(LPWORD)lpszBuffer = (WORD)nMaxLength;
        return (int)::SendMessage(this->m_hWnd, EM_GETLINE, nIndex, (LPARAM)lpszBuffer);
    }
    // Turns a line number into the position of its first character; -1 asks for the line with the
    // caret. The result is -1 when the line does not exist.
    int LineIndex(int nLine = -1) const { return (int)::SendMessage(this->m_hWnd, EM_LINEINDEX, nLine, 0); }
    // EM_LINELENGTH takes a character position and reports the length of the line containing it,
    // so for line n pass LineIndex(n) and not n.
    int LineLength(int nLine = -1) const { return (int)::SendMessage(this->m_hWnd, EM_LINELENGTH, nLine, 0); }
    // The inverse of LineIndex: from a character position to a line number, with -1 for the line
    // where the selection starts or the caret stands.
    int LineFromChar(int nIndex = -1) const { return (int)::SendMessage(this->m_hWnd, EM_LINEFROMCHAR, nIndex, 0); }
    // With an empty selection the text is inserted at the caret. By default the change cannot be
    // undone; pass TRUE for bCanUndo when the user should be able to take it back.
    void ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo = FALSE)
    {
        ::SendMessage(this->m_hWnd, EM_REPLACESEL, (WPARAM)bCanUndo, (LPARAM)lpszNewText);
    }
    // Puts the text at the end (and scrolls to it unless told not to).
    void AppendText(LPCTSTR lpstrText, BOOL bNoScroll = FALSE, BOOL bCanUndo = FALSE)
    {
        // The text length is also the position behind the last character. Selecting (10, 10) in a
        // text of 10 characters leaves an empty selection at the end, so ReplaceSel inserts there
        // and overwrites nothing. This selection replaces the one the user had.
        int nLen = ::GetWindowTextLength(this->m_hWnd);
        SetSel(nLen, nLen, bNoScroll);
        ReplaceSel(lpstrText, bCanUndo);
    }
    BOOL SetReadOnly(BOOL bReadOnly = TRUE) { return (BOOL)::SendMessage(this->m_hWnd, EM_SETREADONLY, bReadOnly, 0); }
    // Returns 0 when the control shows its text openly.
    TCHAR GetPasswordChar() const { return (TCHAR)::SendMessage(this->m_hWnd, EM_GETPASSWORDCHAR, 0, 0); }
    void SetPasswordChar(TCHAR ch) { ::SendMessage(this->m_hWnd, EM_SETPASSWORDCHAR, ch, 0); }
    BOOL Undo() { return (BOOL)::SendMessage(this->m_hWnd, EM_UNDO, 0, 0); }
    // After this CanUndo reports FALSE until the next change by the user.
    void EmptyUndoBuffer() { ::SendMessage(this->m_hWnd, EM_EMPTYUNDOBUFFER, 0, 0); }
    // Deletes the selected text and not the whole content; to empty the control this way, call
    // SetSelAll first.
    void Clear() { ::SendMessage(this->m_hWnd, WM_CLEAR, 0, 0); }
    void Copy() { ::SendMessage(this->m_hWnd, WM_COPY, 0, 0); }
    void Cut() { ::SendMessage(this->m_hWnd, WM_CUT, 0, 0); }
    void Paste() { ::SendMessage(this->m_hWnd, WM_PASTE, 0, 0); }
};

typedef CEditT<ATL::CWindow> CEdit;

/////////////////////////////////////////////////////////////////////////////
// CComboBoxT

template <class TBase>
class CComboBoxT : public TBase
{
public:
    // Failures come back as CB_ERR, which is -1, for most index and count results, so compare
    // before using a result as an index.
    WTL_CONTROL_WRAPPER(CComboBoxT)
    static LPCTSTR GetWndClassName() { return WC_COMBOBOX; }

    int GetCount() const { return (int)::SendMessage(this->m_hWnd, CB_GETCOUNT, 0, 0); }
    int GetCurSel() const { return (int)::SendMessage(this->m_hWnd, CB_GETCURSEL, 0, 0); }
    // -1 removes the selection. The control sends no selection notification for a change made by
    // the program, so dependent state must be updated by the caller.
    int SetCurSel(int nSelect) { return (int)::SendMessage(this->m_hWnd, CB_SETCURSEL, nSelect, 0); }
    // An error is returned as CB_ERR converted to DWORD_PTR, which cannot be told from an item
    // whose data is -1.
    DWORD_PTR GetItemData(int nIndex) const { return (DWORD_PTR)::SendMessage(this->m_hWnd, CB_GETITEMDATA, nIndex, 0); }
    int SetItemData(int nIndex, DWORD_PTR dwItemData)
    {
        return (int)::SendMessage(this->m_hWnd, CB_SETITEMDATA, nIndex, (LPARAM)dwItemData);
    }
    void* GetItemDataPtr(int nIndex) const { return (void*)GetItemData(nIndex); }
    int SetItemDataPtr(int nIndex, void* pData) { return SetItemData(nIndex, (DWORD_PTR)pData); }
    // The control is not told the buffer's size, so it must hold GetLBTextLen(nIndex) + 1
    // characters. The two overloads with BSTR and CString take care of that.
    int GetLBText(int nIndex, LPTSTR lpszText) const
    {
        return (int)::SendMessage(this->m_hWnd, CB_GETLBTEXT, nIndex, (LPARAM)lpszText);
    }
    int GetLBTextLen(int nIndex) const { return (int)::SendMessage(this->m_hWnd, CB_GETLBTEXTLEN, nIndex, 0); }
    // The item's text as a new BSTR (freed first when the caller passed one).
    BOOL GetLBTextBSTR(int nIndex, BSTR& bstrText) const
    {
        ::SysFreeString(bstrText);
        // Cleared right after the old string is freed, so that the failure exits below leave NULL
        // and not a stale pointer. The caller must therefore pass in NULL or a valid BSTR.
        bstrText = NULL;
        int nLen = GetLBTextLen(nIndex);
        if (nLen == CB_ERR)
            return FALSE;
        // SysAllocStringLen adds room for the terminator to the nLen characters, which is what
        // CB_GETLBTEXT writes at most.
        bstrText = ::SysAllocStringLen(NULL, (UINT)nLen);
        if (bstrText == NULL)
            return FALSE;
        int nGot = GetLBText(nIndex, bstrText);
        // The length asked for beforehand may exceed what is copied, so the terminator goes right
        // behind the copied text when nGot is shorter. The index stays within 0 to nLen, the last
        // one being the slot for the terminator.
        bstrText[(nGot >= 0 && nGot < nLen) ? nGot : nLen] = L'\0';
        return TRUE;
    }
    // The item's text; CB_ERR (and an empty text) for an index past the end.
    int GetLBText(int nIndex, CString& strText) const
    {
        int nLen = GetLBTextLen(nIndex);
        if (nLen == CB_ERR) {
            strText.Empty();
            return CB_ERR;
        }
        // GetBuffer reserves a terminator beyond nLen. Until ReleaseBuffer runs, the string's
        // stored length does not match its content, so nothing may use strText between the two
        // calls.
        int nGot = GetLBText(nIndex, strText.GetBuffer(nLen));
        // CB_ERR must not be passed on as a length; 0 leaves an empty text while the error itself
        // is still returned.
        strText.ReleaseBuffer(nGot >= 0 ? nGot : 0);
        return nGot;
    }
    // Index -1 asks for the height of the selection field instead of a list item.
    int GetItemHeight(int nIndex) const { return (int)::SendMessage(this->m_hWnd, CB_GETITEMHEIGHT, nIndex, 0); }
    // Index -1 sets the height of the selection field. An item index matters only for owner-drawn
    // lists with variable heights.
    int SetItemHeight(int nIndex, UINT cyItemHeight)
    {
        return (int)::SendMessage(this->m_hWnd, CB_SETITEMHEIGHT, nIndex, MAKELONG(cyItemHeight, 0));
    }
    BOOL GetDroppedState() const { return (BOOL)::SendMessage(this->m_hWnd, CB_GETDROPPEDSTATE, 0, 0); }
    void ShowDropDown(BOOL bShowIt = TRUE) { ::SendMessage(this->m_hWnd, CB_SHOWDROPDOWN, bShowIt, 0); }
    // Sets the least width of the drop-down list; the list is still at least as wide as the
    // control.
    int SetDroppedWidth(UINT nWidth) { return (int)::SendMessage(this->m_hWnd, CB_SETDROPPEDWIDTH, nWidth, 0); }
    BOOL LimitText(int nMaxChars) { return (BOOL)::SendMessage(this->m_hWnd, CB_LIMITTEXT, nMaxChars, 0); }
    DWORD GetEditSel() const { return (DWORD)::SendMessage(this->m_hWnd, CB_GETEDITSEL, 0, 0); }
    // Both positions travel in one 32-bit value, the start in the low word: (2, 5) becomes
    // 0x00050002. An end of -1 becomes 0xFFFF and selects up to the end of the text.
    BOOL SetEditSel(int nStartChar, int nEndChar)
    {
        return (BOOL)::SendMessage(this->m_hWnd, CB_SETEDITSEL, 0, MAKELONG(nStartChar, nEndChar));
    }

    // In a sorted combo box the item lands where its text belongs, so use the returned index and
    // do not assume the last place.
    int AddString(LPCTSTR lpszString) { return (int)::SendMessage(this->m_hWnd, CB_ADDSTRING, 0, (LPARAM)lpszString); }
    // Items behind the deleted one move down by one. The result is the number of items left, so a
    // loop that deletes several should run from the highest index down.
    int DeleteString(UINT nIndex) { return (int)::SendMessage(this->m_hWnd, CB_DELETESTRING, nIndex, 0); }
    // Index -1 appends. Unlike AddString, the item goes exactly where asked, even in a sorted
    // list.
    int InsertString(int nIndex, LPCTSTR lpszString)
    {
        return (int)::SendMessage(this->m_hWnd, CB_INSERTSTRING, nIndex, (LPARAM)lpszString);
    }
    void ResetContent() { ::SendMessage(this->m_hWnd, CB_RESETCONTENT, 0, 0); }
    // Compares the beginning of each item without regard to case. The search starts behind
    // nStartAfter and wraps round to it; -1 searches from the top.
    int FindString(int nStartAfter, LPCTSTR lpszString) const
    {
        return (int)::SendMessage(this->m_hWnd, CB_FINDSTRING, nStartAfter, (LPARAM)lpszString);
    }
    // Like FindString, but the whole text has to match, still without regard to case.
    int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const
    {
        return (int)::SendMessage(this->m_hWnd, CB_FINDSTRINGEXACT, nIndexStart, (LPARAM)lpszFind);
    }
    // Finds like FindString and also selects the item. When nothing matches, CB_ERR is returned
    // and the selection stays as it was.
    int SelectString(int nStartAfter, LPCTSTR lpszString)
    {
        return (int)::SendMessage(this->m_hWnd, CB_SELECTSTRING, nStartAfter, (LPARAM)lpszString);
    }
};

typedef CComboBoxT<ATL::CWindow> CComboBox;

/////////////////////////////////////////////////////////////////////////////
// CComboBoxExT: the extended combo box (items with images); selection, count and item data come
// from the combo box messages, which the control passes on.

template <class TBase>
class CComboBoxExT : public CComboBoxT<TBase>
{
public:
    // The shared macro is not used here because it initialises TBase, which is not the direct base
    // of this class; construction has to go through CComboBoxT<TBase>.
    CComboBoxExT(HWND hWnd = NULL) : CComboBoxT<TBase>(hWnd) {}
    CComboBoxExT<TBase>& operator=(HWND hWnd)
    {
        this->m_hWnd = hWnd;
        return *this;
    }
    // Hides the inherited Create on purpose: GetWndClassName is static and not virtual, so the
    // inherited version would create a plain combo box instead of the extended one.
    HWND Create(HWND hWndParent, ATL::_U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, ATL::_U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)
    {
        return TBase::Create(GetWndClassName(), hWndParent, rect.m_lpRect, szWindowName, dwStyle, dwExStyle,
                             MenuOrID.m_hMenu, lpCreateParam);
    }
    static LPCTSTR GetWndClassName() { return WC_COMBOBOXEX; }

    // The result borrows the control's list; destroying it through the wrapper would take the
    // images away from the control.
    CImageList GetImageList() const { return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, CBEM_GETIMAGELIST, 0, 0)); }
    // Returns the list used before, which the caller may have to destroy, since the unmanaged
    // wrapper does not.
    CImageList SetImageList(HIMAGELIST hImageList)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, CBEM_SETIMAGELIST, 0, (LPARAM)hImageList));
    }
    DWORD GetExtendedStyle() const { return (DWORD)::SendMessage(this->m_hWnd, CBEM_GETEXTENDEDSTYLE, 0, 0); }
    // dwExMask selects the style bits to change and dwExStyle gives their new values; a mask of 0
    // applies dwExStyle as a whole. The mask comes first, unlike in CListViewCtrlT.
    DWORD SetExtendedStyle(DWORD dwExMask, DWORD dwExStyle)
    {
        return (DWORD)::SendMessage(this->m_hWnd, CBEM_SETEXTENDEDSTYLE, dwExMask, dwExStyle);
    }
    BOOL GetUnicodeFormat() const { return (BOOL)::SendMessage(this->m_hWnd, CBEM_GETUNICODEFORMAT, 0, 0); }
    BOOL SetUnicodeFormat(BOOL bUnicode = TRUE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, CBEM_SETUNICODEFORMAT, bUnicode, 0);
    }
    // The extended control is a window around an ordinary combo box. This is the inner one, needed
    // for instance to subclass it or to reach its list.
    ATL::CWindow GetComboCtrl() const { return ATL::CWindow((HWND)::SendMessage(this->m_hWnd, CBEM_GETCOMBOCONTROL, 0, 0)); }
    // The handle in the result is NULL when the inner combo box has no edit field, as with the
    // drop-down list style.
    ATL::CWindow GetEditCtrl() const { return ATL::CWindow((HWND)::SendMessage(this->m_hWnd, CBEM_GETEDITCONTROL, 0, 0)); }
    BOOL HasEditChanged() const { return (BOOL)::SendMessage(this->m_hWnd, CBEM_HASEDITCHANGED, 0, 0); }

    // Items; InsertItem returns the new index, -1 on failure.
    int InsertItem(const COMBOBOXEXITEM* lpcCBItem)
    {
        return (int)::SendMessage(this->m_hWnd, CBEM_INSERTITEM, 0, (LPARAM)lpcCBItem);
    }
    // Only the members whose CBEIF_ bit is set in nMask are used; the others may hold anything.
    // The longer overloads and AddItem all come through here.
    int InsertItem(UINT nMask, int nIndex, LPCTSTR lpszItem, int nImage, int nSelImage, int iIndent, int iOverlay,
                   LPARAM lParam)
    {
        COMBOBOXEXITEM cbex = {};
        cbex.mask = nMask;
        cbex.iItem = nIndex;
        // The structure serves reading and writing alike, so its pointer is not const; inserting
        // only reads the text.
        cbex.pszText = (LPTSTR)lpszItem;
        cbex.iImage = nImage;
        cbex.iSelectedImage = nSelImage;
        cbex.iIndent = iIndent;
        cbex.iOverlay = iOverlay;
        cbex.lParam = lParam;
        return InsertItem(&cbex);
    }
    int InsertItem(int nIndex, LPCTSTR lpszItem, int nImage, int nSelImage, int iIndent, LPARAM lParam = 0)
    {
        // CBEIF_OVERLAY is left out of the mask, so the 0 passed for the overlay has no effect.
        return InsertItem(CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_INDENT | CBEIF_LPARAM, nIndex,
                          lpszItem, nImage, nSelImage, iIndent, 0, lParam);
    }
    int AddItem(LPCTSTR lpszItem, int nImage, int nSelImage, int iIndent, LPARAM lParam = 0)
    {
        // Index -1 makes the control append the item.
        return InsertItem(-1, lpszItem, nImage, nSelImage, iIndent, lParam);
    }
    // The items behind it move down by one; the result is the number of items left.
    int DeleteItem(int nIndex) { return (int)::SendMessage(this->m_hWnd, CBEM_DELETEITEM, nIndex, 0); }
    // The caller fills in mask and iItem before the call, and for text also a buffer and its size.
    BOOL GetItem(PCOMBOBOXEXITEM pCBItem) const { return (BOOL)::SendMessage(this->m_hWnd, CBEM_GETITEM, 0, (LPARAM)pCBItem); }
    BOOL SetItem(const COMBOBOXEXITEM* lpcCBItem)
    {
        return (BOOL)::SendMessage(this->m_hWnd, CBEM_SETITEM, 0, (LPARAM)lpcCBItem);
    }
    BOOL GetItemText(int nIndex, LPTSTR lpszItem, int nLen) const
    {
        COMBOBOXEXITEM cbex = {};
        cbex.mask = CBEIF_TEXT;
        cbex.iItem = nIndex;
        cbex.pszText = lpszItem;
        // The size counts characters and includes the terminator; a longer text is cut to fit.
        cbex.cchTextMax = nLen;
        return GetItem(&cbex);
    }
};

typedef CComboBoxExT<ATL::CWindow> CComboBoxEx;

/////////////////////////////////////////////////////////////////////////////
// CTabCtrlT

template <class TBase>
class CTabCtrlT : public TBase
{
public:
    // The control draws the tabs and reports the choice. Showing the page that belongs to a tab is
    // left to its owner, which uses AdjustRect to place it.
    WTL_CONTROL_WRAPPER(CTabCtrlT)
    static LPCTSTR GetWndClassName() { return WC_TABCONTROL; }

    CImageList GetImageList() const { return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TCM_GETIMAGELIST, 0, 0)); }
    CImageList SetImageList(HIMAGELIST hImageList)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TCM_SETIMAGELIST, 0, (LPARAM)hImageList));
    }
    int GetItemCount() const { return (int)::SendMessage(this->m_hWnd, TCM_GETITEMCOUNT, 0, 0); }
    // The caller sets mask to say what it wants; for TCIF_TEXT it also provides pszText and
    // cchTextMax.
    BOOL GetItem(int nItem, LPTCITEM pTabCtrlItem) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, TCM_GETITEM, nItem, (LPARAM)pTabCtrlItem);
    }
    BOOL SetItem(int nItem, LPTCITEM pTabCtrlItem)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TCM_SETITEM, nItem, (LPARAM)pTabCtrlItem);
    }
    // State is applied only when mask contains TCIF_STATE, and then only for the bits in
    // dwStateMask.
    int SetItem(int nItem, UINT mask, LPCTSTR lpszItem, DWORD dwState, DWORD dwStateMask, int iImage, LPARAM lParam)
    {
        TCITEM tci = {};
        tci.mask = mask;
        tci.pszText = (LPTSTR)lpszItem;
        tci.dwState = dwState;
        tci.dwStateMask = dwStateMask;
        tci.iImage = iImage;
        tci.lParam = lParam;
        return (int)::SendMessage(this->m_hWnd, TCM_SETITEM, nItem, (LPARAM)&tci);
    }
    BOOL GetItemRect(int nItem, LPRECT lpRect) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, TCM_GETITEMRECT, nItem, (LPARAM)lpRect);
    }
    int GetCurSel() const { return (int)::SendMessage(this->m_hWnd, TCM_GETCURSEL, 0, 0); }
    // Returns the tab selected before, -1 if none. No selection notification is sent, so the
    // caller has to switch the page itself.
    int SetCurSel(int nItem) { return (int)::SendMessage(this->m_hWnd, TCM_SETCURSEL, nItem, 0); }
    int GetCurFocus() const { return (int)::SendMessage(this->m_hWnd, TCM_GETCURFOCUS, 0, 0); }
    // Unlike SetCurSel this can send the selection notifications, because moving the focus in a
    // control without the button style also changes the selected tab.
    void SetCurFocus(int nItem) { ::SendMessage(this->m_hWnd, TCM_SETCURFOCUS, nItem, 0); }
    SIZE SetItemSize(SIZE size)
    {
        DWORD dwSize = (DWORD)::SendMessage(this->m_hWnd, TCM_SETITEMSIZE, 0, MAKELPARAM(size.cx, size.cy));
        // The previous size comes back packed: 0x00150060 is a width of 0x60 = 96 in the low word
        // and a height of 0x15 = 21 in the high word.
        SIZE sizeRet = { (short)LOWORD(dwSize), (short)HIWORD(dwSize) };
        return sizeRet;
    }
    void SetPadding(SIZE size) { ::SendMessage(this->m_hWnd, TCM_SETPADDING, 0, MAKELPARAM(size.cx, size.cy)); }
    int GetRowCount() const { return (int)::SendMessage(this->m_hWnd, TCM_GETROWCOUNT, 0, 0); }
    // -1 restores the control's default minimum. Returns the previous value.
    int SetMinTabWidth(int nWidth = -1) { return (int)::SendMessage(this->m_hWnd, TCM_SETMINTABWIDTH, 0, nWidth); }
    DWORD GetExtendedStyle() const { return (DWORD)::SendMessage(this->m_hWnd, TCM_GETEXTENDEDSTYLE, 0, 0); }
    // Mask first, then values: with TCS_EX_ bits in the mask just those change, and a mask of 0
    // applies dwExStyle entirely.
    DWORD SetExtendedStyle(DWORD dwExMask, DWORD dwExStyle)
    {
        return (DWORD)::SendMessage(this->m_hWnd, TCM_SETEXTENDEDSTYLE, dwExMask, dwExStyle);
    }
    HWND GetToolTips() const { return (HWND)::SendMessage(this->m_hWnd, TCM_GETTOOLTIPS, 0, 0); }

    // Items; InsertItem returns the new index, -1 on failure.
    int InsertItem(int nItem, LPTCITEM pTabCtrlItem)
    {
        return (int)::SendMessage(this->m_hWnd, TCM_INSERTITEM, nItem, (LPARAM)pTabCtrlItem);
    }
    // Fills in only what a new tab commonly needs; states can be set afterwards with the SetItem
    // overload that takes them.
    int InsertItem(int nItem, UINT mask, LPCTSTR lpszItem, int iImage, LPARAM lParam)
    {
        TCITEM tci = {};
        tci.mask = mask;
        tci.pszText = (LPTSTR)lpszItem;
        tci.iImage = iImage;
        tci.lParam = lParam;
        return InsertItem(nItem, &tci);
    }
    int InsertItem(int nItem, LPCTSTR lpszItem)
    {
        return InsertItem(nItem, TCIF_TEXT, lpszItem, 0, 0);
    }
    // The number of tabs is also the index behind the last one, so inserting there appends.
    int AddItem(LPTCITEM pTabCtrlItem) { return InsertItem(GetItemCount(), pTabCtrlItem); }
    int AddItem(UINT mask, LPCTSTR lpszItem, int iImage, LPARAM lParam)
    {
        return InsertItem(GetItemCount(), mask, lpszItem, iImage, lParam);
    }
    int AddItem(LPCTSTR lpszItem) { return InsertItem(GetItemCount(), lpszItem); }
    // Tabs behind the deleted one move down by one, so any parallel array of pages must be
    // shortened at the same place.
    BOOL DeleteItem(int nItem) { return (BOOL)::SendMessage(this->m_hWnd, TCM_DELETEITEM, nItem, 0); }
    BOOL DeleteAllItems() { return (BOOL)::SendMessage(this->m_hWnd, TCM_DELETEALLITEMS, 0, 0); }
    // bLarger FALSE: the display area of a window rectangle; TRUE: the window rectangle of a
    // display area.
    void AdjustRect(BOOL bLarger, LPRECT lpRect)
    {
        ::SendMessage(this->m_hWnd, TCM_ADJUSTRECT, bLarger, (LPARAM)lpRect);
    }
    // The control also corrects the image numbers of the tabs, so each keeps the picture it had.
    void RemoveImage(int nImage) { ::SendMessage(this->m_hWnd, TCM_REMOVEIMAGE, nImage, 0); }
    // The caller puts a client point into the structure; the result is the tab there, or -1, and
    // the flags say which part was hit.
    int HitTest(TC_HITTESTINFO* pHitTestInfo) const
    {
        return (int)::SendMessage(this->m_hWnd, TCM_HITTEST, 0, (LPARAM)pHitTestInfo);
    }
    // Meant for tab controls drawn as buttons. With TRUE the tab that has the focus stays pressed.
    void DeselectAll(BOOL bExcludeFocus = TRUE) { ::SendMessage(this->m_hWnd, TCM_DESELECTALL, bExcludeFocus, 0); }
    // Highlighting is independent of the selection: several tabs can be highlighted while one is
    // selected. The flag goes into the low word.
    BOOL HighlightItem(int nIndex, BOOL bHighlight = TRUE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TCM_HIGHLIGHTITEM, nIndex, MAKELPARAM(bHighlight, 0));
    }
};

typedef CTabCtrlT<ATL::CWindow> CTabCtrl;

/////////////////////////////////////////////////////////////////////////////
// CHotKeyCtrlT

template <class TBase>
class CHotKeyCtrlT : public TBase
{
public:
    // The key combination is stored as one 16-bit value, which the members below split and join.
    WTL_CONTROL_WRAPPER(CHotKeyCtrlT)
    static LPCTSTR GetWndClassName() { return HOTKEY_CLASS; }

    // Low byte: virtual key; high byte: HOTKEYF_ modifier flags.
    DWORD GetHotKey() const { return (DWORD)::SendMessage(this->m_hWnd, HKM_GETHOTKEY, 0, 0); }
    void GetHotKey(WORD& wVirtualKeyCode, WORD& wModifiers) const
    {
        // Example: Ctrl+A arrives as 0x0241, so the key code is 0x41 and the modifiers are 0x02,
        // HOTKEYF_CONTROL. These flags are not the MOD_ values that RegisterHotKey takes; a caller
        // must translate them.
        DWORD dw = (DWORD)::SendMessage(this->m_hWnd, HKM_GETHOTKEY, 0, 0);
        wVirtualKeyCode = LOBYTE(LOWORD(dw));
        wModifiers = HIBYTE(LOWORD(dw));
    }
    // Joins the two halves again, key in the low byte: (0x41, HOTKEYF_CONTROL) is sent as 0x0241.
    // Anything above 8 bits in either argument is cut off.
    void SetHotKey(WORD wVirtualKeyCode, WORD wModifiers)
    {
        ::SendMessage(this->m_hWnd, HKM_SETHOTKEY, MAKEWORD(wVirtualKeyCode, wModifiers), 0);
    }
    // wInvalidComb is a set of HKCOMB_ flags naming the modifier combinations to refuse; when the
    // user enters one, the control uses wModifiers in its place.
    void SetRules(WORD wInvalidComb, WORD wModifiers)
    {
        ::SendMessage(this->m_hWnd, HKM_SETRULES, wInvalidComb, MAKELPARAM(wModifiers, 0));
    }
};

typedef CHotKeyCtrlT<ATL::CWindow> CHotKeyCtrl;

/////////////////////////////////////////////////////////////////////////////
// CListViewCtrlT

template <class TBase>
class CListViewCtrlT : public TBase
{
public:
    // Items are named by index, and the index changes with sorting, insertion and deletion; the
    // item data is the part that stays with a row.
    WTL_CONTROL_WRAPPER(CListViewCtrlT)
    static LPCTSTR GetWndClassName() { return WC_LISTVIEW; }

    // Appearance
    COLORREF GetBkColor() const { return (COLORREF)::SendMessage(this->m_hWnd, LVM_GETBKCOLOR, 0, 0); }
    // CLR_NONE stands for no background colour. The list is not redrawn by the change, so existing
    // content needs an invalidation to show it.
    BOOL SetBkColor(COLORREF cr) { return (BOOL)::SendMessage(this->m_hWnd, LVM_SETBKCOLOR, 0, cr); }
    COLORREF GetTextColor() const { return (COLORREF)::SendMessage(this->m_hWnd, LVM_GETTEXTCOLOR, 0, 0); }
    BOOL SetTextColor(COLORREF cr) { return (BOOL)::SendMessage(this->m_hWnd, LVM_SETTEXTCOLOR, 0, cr); }
    COLORREF GetTextBkColor() const { return (COLORREF)::SendMessage(this->m_hWnd, LVM_GETTEXTBKCOLOR, 0, 0); }
    BOOL SetTextBkColor(COLORREF cr) { return (BOOL)::SendMessage(this->m_hWnd, LVM_SETTEXTBKCOLOR, 0, cr); }
    // nImageListType is one of the LVSIL_ values; the control keeps separate lists for large
    // icons, small icons and state images.
    CImageList GetImageList(int nImageListType) const
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, LVM_GETIMAGELIST, nImageListType, 0));
    }
    // Unless the control has LVS_SHAREIMAGELISTS, it destroys its image lists when it is destroyed
    // itself. A list that a CImageListManaged also owns would then be destroyed twice.
    CImageList SetImageList(HIMAGELIST hImageList, int nImageList)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, LVM_SETIMAGELIST, nImageList, (LPARAM)hImageList));
    }
    DWORD GetExtendedListViewStyle() const { return (DWORD)::SendMessage(this->m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0); }
    // dwExMask 0 changes every extended style.
    DWORD SetExtendedListViewStyle(DWORD dwExStyle, DWORD dwExMask = 0)
    {
        // The parameters run style, then mask, while the message wants the mask in wParam. Mind
        // the order when moving code from the combo box or tab wrappers, where the mask comes
        // first.
        return (DWORD)::SendMessage(this->m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, dwExMask, dwExStyle);
    }
    // Only the two lowest style bits hold the view, from LVS_ICON (0) to LVS_LIST (3); the mask
    // removes the rest.
    DWORD GetViewType() const { return this->GetStyle() & LVS_TYPEMASK; }
    DWORD SetViewType(DWORD dwType)
    {
        DWORD dwOldType = GetViewType();
        // Restyling is skipped when the view is already right. Clearing the whole mask first is
        // needed because the views are numbers and not separate flags: 1 to 2 must clear bit 0 as
        // well as set bit 1.
        if (dwType != dwOldType)
            this->ModifyStyle(LVS_TYPEMASK, dwType & LVS_TYPEMASK);
        return dwOldType;
    }
    // Wrap the handle in CHeaderCtrl to send header messages. It is NULL when the control has no
    // header.
    ATL::CWindow GetHeader() const { return ATL::CWindow((HWND)::SendMessage(this->m_hWnd, LVM_GETHEADER, 0, 0)); }
    HWND GetToolTips() const { return (HWND)::SendMessage(this->m_hWnd, LVM_GETTOOLTIPS, 0, 0); }

    // Counts and item state
    int GetItemCount() const { return (int)::SendMessage(this->m_hWnd, LVM_GETITEMCOUNT, 0, 0); }
    // For an ordinary list this only reserves memory ahead of many insertions; for a virtual list
    // (LVS_OWNERDATA) it sets the number of rows.
    BOOL SetItemCount(int nItems) { return (BOOL)::SendMessage(this->m_hWnd, LVM_SETITEMCOUNT, nItems, 0); }
    // dwFlags takes the LVSICF_ values, which keep a virtual list from repainting or scrolling
    // when its count changes.
    BOOL SetItemCountEx(int nItems, DWORD dwFlags)
    {
        return (BOOL)::SendMessage(this->m_hWnd, LVM_SETITEMCOUNT, nItems, dwFlags);
    }
    UINT GetSelectedCount() const { return (UINT)::SendMessage(this->m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0); }
    // Starting from -1 includes item 0 in the search, so this is the first selected row, or -1
    // without a selection. For a multiple selection go on with GetNextItem from the result.
    int GetSelectedIndex() const { return GetNextItem(-1, LVNI_ALL | LVNI_SELECTED); }
    // The search begins behind nItem, so passing the last result back in walks through all matches
    // until -1.
    int GetNextItem(int nItem, int nFlags) const
    {
        return (int)::SendMessage(this->m_hWnd, LVM_GETNEXTITEM, nItem, MAKELPARAM(nFlags, 0));
    }
    int GetTopIndex() const { return (int)::SendMessage(this->m_hWnd, LVM_GETTOPINDEX, 0, 0); }
    int GetCountPerPage() const { return (int)::SendMessage(this->m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0); }
    // Returns only the bits asked for in nMask; the others read as 0 whatever their state.
    UINT GetItemState(int nItem, UINT nMask) const
    {
        return (UINT)::SendMessage(this->m_hWnd, LVM_GETITEMSTATE, nItem, nMask);
    }
    // The mask decides which bits change, so (n, 0, LVIS_SELECTED) deselects row n and leaves its
    // focus and state image alone. Item -1 applies the change to all rows.
    BOOL SetItemState(int nItem, UINT nState, UINT nStateMask)
    {
        LVITEM lvi = {};
        lvi.state = nState;
        lvi.stateMask = nStateMask;
        // The message looks at state and stateMask alone, which is why the structure's mask and
        // item number stay 0.
        return (BOOL)::SendMessage(this->m_hWnd, LVM_SETITEMSTATE, nItem, (LPARAM)&lvi);
    }
    BOOL SetItemState(int nItem, LPLVITEM pItem)
    {
        return (BOOL)::SendMessage(this->m_hWnd, LVM_SETITEMSTATE, nItem, (LPARAM)pItem);
    }
    // The check box of an item in a list with LVS_EX_CHECKBOXES: state image 2 is checked.
    BOOL GetCheckState(int nIndex) const
    {
        UINT uRet = GetItemState(nIndex, LVIS_STATEIMAGEMASK);
        // The state image number sits in bits 12 to 15. 0x2000 >> 12 is 2 and gives 1, checked;
        // 0x1000 >> 12 is 1 and gives 0. The formula presumes that the row has a check box.
        return (uRet >> 12) - 1;
    }
    BOOL SetCheckState(int nItem, BOOL bCheck)
    {
        // INDEXTOSTATEIMAGEMASK shifts the number into bits 12 to 15, so checked becomes 0x2000
        // and unchecked 0x1000.
        int nCheck = bCheck ? 2 : 1;
        return SetItemState(nItem, INDEXTOSTATEIMAGEMASK(nCheck), LVIS_STATEIMAGEMASK);
    }
    BOOL SelectItem(int nIndex)
    {
        // In a list that allows several selected rows the old ones would stay selected, so all are
        // cleared first. A single-selection list does this on its own.
        if ((this->GetStyle() & LVS_SINGLESEL) == 0)
            SetItemState(-1, 0, LVIS_SELECTED);
        // Selection and focus are set together, so that keyboard movement continues from the new
        // row.
        BOOL bRet = SetItemState(nIndex, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        // Scrolls only when the row could be selected; FALSE demands that it be visible as a
        // whole. The result then reports the scrolling step.
        if (bRet)
            bRet = EnsureVisible(nIndex, FALSE);
        return bRet;
    }

    // Items
    BOOL GetItem(LPLVITEM pItem) const { return (BOOL)::SendMessage(this->m_hWnd, LVM_GETITEM, 0, (LPARAM)pItem); }
    BOOL SetItem(const LVITEM* pItem) { return (BOOL)::SendMessage(this->m_hWnd, LVM_SETITEM, 0, (LPARAM)pItem); }
    // nMask decides which arguments count. To change a column other than the first, pass its
    // number in nSubItem.
    BOOL SetItem(int nItem, int nSubItem, UINT nMask, LPCTSTR lpszItem, int nImage, UINT nState, UINT nStateMask,
                 LPARAM lParam)
    {
        LVITEM lvi = {};
        lvi.mask = nMask;
        lvi.iItem = nItem;
        lvi.iSubItem = nSubItem;
        lvi.stateMask = nStateMask;
        lvi.state = nState;
        lvi.pszText = (LPTSTR)lpszItem;
        lvi.iImage = nImage;
        lvi.lParam = lParam;
        return SetItem(&lvi);
    }
    // Returns the number of characters copied without the terminator, while nLen includes it. A
    // result of nLen - 1 can therefore mean a cut text, which the two overloads below rely on.
    int GetItemText(int nItem, int nSubItem, LPTSTR lpszText, int nLen) const
    {
        // The row goes in wParam, so iItem stays 0 in the structure; iSubItem must be set, because
        // it is read from there.
        LVITEM lvi = {};
        lvi.iSubItem = nSubItem;
        lvi.cchTextMax = nLen;
        lvi.pszText = lpszText;
        return (int)::SendMessage(this->m_hWnd, LVM_GETITEMTEXT, (WPARAM)nItem, (LPARAM)&lvi);
    }
    // The sub-item's text as a new BSTR (freed first when the caller passed one); grows the
    // buffer until the text fits.
    BOOL GetItemText(int nItem, int nSubItem, BSTR& bstrText) const
    {
        ::SysFreeString(bstrText);
        // The caller's old string has just been freed; NULL makes every failure exit below return
        // a defined value. The argument must therefore start as NULL or a valid BSTR.
        bstrText = NULL;
        // The size doubles from 256 up to 0x100000 characters, 13 rounds at most.
        for (int nLen = 256; nLen <= 0x100000; nLen *= 2) {
            BSTR bstr = ::SysAllocStringLen(NULL, (UINT)nLen);
            if (bstr == NULL)
                return FALSE;
            // SysAllocStringLen reserves one more character than asked for, so nLen + 1 is the
            // true capacity and a full buffer yields nRes == nLen.
            int nRes = GetItemText(nItem, nSubItem, bstr, nLen + 1);
            // Fewer characters than the buffer holds prove that nothing was cut. A text of 300
            // characters fills the first round with 256, then gives 300 < 512 and is accepted; one
            // of exactly 256 also takes a second round.
            if (nRes < nLen) {
                // The large buffer's length prefix would still say nLen, so an exactly sized copy
                // is handed out and the buffer is freed.
                bstrText = ::SysAllocStringLen(bstr, (UINT)nRes);
                ::SysFreeString(bstr);
                return bstrText != NULL;
            }
            ::SysFreeString(bstr);
        }
        // Reached when the text fills even the largest buffer; bstrText is still NULL then.
        return FALSE;
    }
    // The sub-item's text, of any length; returns its length.
    int GetItemText(int nItem, int nSubItem, CString& strText) const
    {
        strText.Empty();
        // The same doubling as in the BSTR version, but working directly in the string's own
        // buffer.
        for (int nLen = 256; nLen <= 0x100000; nLen *= 2) {
            int nRes = GetItemText(nItem, nSubItem, strText.GetBuffer(nLen), nLen + 1);
            // Must follow each GetBuffer, since it sets the string's real length; the next round
            // then enlarges the buffer again.
            strText.ReleaseBuffer(nRes >= 0 ? nRes : 0);
            if (nRes < nLen)
                return strText.GetLength();
        }
        // Reached when the largest round was filled too. Unlike the BSTR version, the text read so
        // far is kept and its length returned.
        return strText.GetLength();
    }
    // Works for every column, as SetItem takes the sub-item number; the text bit alone is set, so
    // image and state are untouched.
    BOOL SetItemText(int nItem, int nSubItem, LPCTSTR lpszText)
    {
        return SetItem(nItem, nSubItem, LVIF_TEXT, lpszText, 0, 0, 0, 0);
    }
    // The data belongs to the row as a whole and commonly links it to a program object. It stays
    // with the row when sorting changes the index.
    DWORD_PTR GetItemData(int nItem) const
    {
        LVITEM lvi = {};
        lvi.iItem = nItem;
        lvi.mask = LVIF_PARAM;
        BOOL bRet = (BOOL)::SendMessage(this->m_hWnd, LVM_GETITEM, 0, (LPARAM)&lvi);
        // A failed call also gives 0, so 0 as stored data cannot be told from a row that does not
        // exist.
        return bRet ? (DWORD_PTR)lvi.lParam : 0;
    }
    // Sub-item 0 is required because there is one data value per row and none per column.
    BOOL SetItemData(int nItem, DWORD_PTR dwData)
    {
        return SetItem(nItem, 0, LVIF_PARAM, NULL, 0, 0, 0, (LPARAM)dwData);
    }
    BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const
    {
        // The rectangle is input as well: the control reads from left which part is wanted (an
        // LVIR_ value) before it overwrites all four members. lpRect must not be NULL.
        lpRect->left = (LONG)nCode;
        return (BOOL)::SendMessage(this->m_hWnd, LVM_GETITEMRECT, (WPARAM)nItem, (LPARAM)lpRect);
    }
    BOOL GetSubItemRect(int nItem, int nSubItem, int nFlag, LPRECT lpRect) const
    {
        // As in GetItemRect the rectangle carries the question: top holds the column number and
        // left the LVIR_ code. Both must be set again before each call, since the answer
        // overwrites them.
        lpRect->top = nSubItem;
        lpRect->left = nFlag;
        return (BOOL)::SendMessage(this->m_hWnd, LVM_GETSUBITEMRECT, nItem, (LPARAM)lpRect);
    }

    // InsertItem returns the new index, -1 on failure.
    int InsertItem(const LVITEM* pItem) { return (int)::SendMessage(this->m_hWnd, LVM_INSERTITEM, 0, (LPARAM)pItem); }
    int InsertItem(UINT nMask, int nItem, LPCTSTR lpszItem, UINT nState, UINT nStateMask, int nImage, LPARAM lParam)
    {
        // Zeroing the structure matters, because members not set here would otherwise hold chance
        // values.
        LVITEM item = {};
        item.mask = nMask;
        item.iItem = nItem;
        // A new row is created through its first column; the other columns are filled later with
        // SetItemText or AddItem.
        item.iSubItem = 0;
        item.pszText = (LPTSTR)lpszItem;
        item.state = nState;
        item.stateMask = nStateMask;
        item.iImage = nImage;
        item.lParam = lParam;
        return InsertItem(&item);
    }
    int InsertItem(int nItem, LPCTSTR lpszItem) { return InsertItem(LVIF_TEXT, nItem, lpszItem, 0, 0, 0, 0); }
    int InsertItem(int nItem, LPCTSTR lpszItem, int nImage)
    {
        return InsertItem(LVIF_TEXT | LVIF_IMAGE, nItem, lpszItem, 0, 0, nImage, 0);
    }
    // Fills a row column by column: column 0 creates the row, the others write into it. So call it
    // for column 0 first and use the row number it returns for the rest, since a sorted list may
    // place the row elsewhere.
    int AddItem(int nItem, int nSubItem, LPCTSTR strItem, int nImageIndex = -3)
    {
        LVITEM lvItem = {};
        lvItem.mask = LVIF_TEXT;
        lvItem.iItem = nItem;
        lvItem.iSubItem = nSubItem;
        lvItem.pszText = (LPTSTR)strItem;
        // -3 means "no image given". The nearer values are taken: -1 asks the owner for the image
        // by callback (I_IMAGECALLBACK) and -2 is I_IMAGENONE.
        if (nImageIndex != -3) {
            lvItem.mask |= LVIF_IMAGE;
            lvItem.iImage = nImageIndex;
        }
        if (nSubItem == 0)
            return InsertItem(&lvItem);
        // SetItem only reports success or failure; it is turned into the row number or -1 so that
        // both branches return the same kind of value.
        return SetItem(&lvItem) ? nItem : -1;
    }
    // Rows behind the deleted one move up by one, so when deleting several, go from the highest
    // index down.
    BOOL DeleteItem(int nItem) { return (BOOL)::SendMessage(this->m_hWnd, LVM_DELETEITEM, nItem, 0); }
    BOOL DeleteAllItems() { return (BOOL)::SendMessage(this->m_hWnd, LVM_DELETEALLITEMS, 0, 0); }
    // nStart itself is left out of the search, and -1 starts from the first row.
    int FindItem(LVFINDINFO* pFindInfo, int nStart = -1) const
    {
        return (int)::SendMessage(this->m_hWnd, LVM_FINDITEM, nStart, (LPARAM)pFindInfo);
    }
    int FindItem(LPCTSTR lpstrFind, bool bPartial = true, bool bWrap = false, int nStart = -1) const
    {
        LVFINDINFO lvfi = {};
        // LVFI_PARTIAL accepts a row whose text begins with the one sought; without it the whole
        // text must match. LVFI_WRAP continues from the top after the last row.
        lvfi.flags = LVFI_STRING | (bWrap ? LVFI_WRAP : 0) | (bPartial ? LVFI_PARTIAL : 0);
        lvfi.psz = lpstrFind;
        return FindItem(&lvfi, nStart);
    }
    // The caller sets pt in client coordinates; the result is the row, or -1 when the point hits
    // none.
    int HitTest(LVHITTESTINFO* pHitTestInfo) const
    {
        return (int)::SendMessage(this->m_hWnd, LVM_HITTEST, 0, (LPARAM)pHitTestInfo);
    }
    int HitTest(POINT pt, UINT* pFlags) const
    {
        LVHITTESTINFO hti = {};
        hti.pt = pt;
        int nRes = (int)::SendMessage(this->m_hWnd, LVM_HITTEST, 0, (LPARAM)&hti);
        // The flags (LVHT_) tell which part of the row was hit; callers that don't need them pass
        // NULL.
        if (pFlags != NULL)
            *pFlags = hti.flags;
        return nRes;
    }
    // With bPartialOK TRUE a row that is partly visible already counts as visible and nothing
    // scrolls.
    BOOL EnsureVisible(int nItem, BOOL bPartialOK)
    {
        return (BOOL)::SendMessage(this->m_hWnd, LVM_ENSUREVISIBLE, nItem, MAKELPARAM(bPartialOK, 0));
    }
    // Only marks the rows for repainting; the drawing happens with the next paint message, or at
    // once after UpdateWindow.
    BOOL RedrawItems(int nFirst, int nLast) { return (BOOL)::SendMessage(this->m_hWnd, LVM_REDRAWITEMS, nFirst, nLast); }
    BOOL Update(int nItem) { return (BOOL)::SendMessage(this->m_hWnd, LVM_UPDATE, nItem, 0); }
    BOOL Scroll(SIZE size) { return (BOOL)::SendMessage(this->m_hWnd, LVM_SCROLL, size.cx, size.cy); }
    BOOL Arrange(UINT nCode) { return (BOOL)::SendMessage(this->m_hWnd, LVM_ARRANGE, nCode, 0); }
    // Returns the temporary edit control, or NULL. The list must have the focus and the
    // LVS_EDITLABELS style; the handle is valid only while the editing lasts.
    HWND EditLabel(int nItem) { return (HWND)::SendMessage(this->m_hWnd, LVM_EDITLABEL, nItem, 0); }
    // The comparison function receives the item data of two rows and lParamSort, so each row needs
    // data that identifies it before sorting this way.
    BOOL SortItems(PFNLVCOMPARE pfnCompare, LPARAM lParamSort)
    {
        return (BOOL)::SendMessage(this->m_hWnd, LVM_SORTITEMS, (WPARAM)lParamSort, (LPARAM)pfnCompare);
    }
    // Here the comparison function receives row indexes instead of item data, so it can read texts
    // from the list; lParamSort is the place to pass the list's handle.
    BOOL SortItemsEx(PFNLVCOMPARE pfnCompare, LPARAM lParamSort)
    {
        return (BOOL)::SendMessage(this->m_hWnd, LVM_SORTITEMSEX, (WPARAM)lParamSort, (LPARAM)pfnCompare);
    }

    // Columns; InsertColumn returns the new index, -1 on failure.
    BOOL GetColumn(int nCol, LVCOLUMN* pColumn) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, LVM_GETCOLUMN, nCol, (LPARAM)pColumn);
    }
    BOOL SetColumn(int nCol, const LVCOLUMN* pColumn)
    {
        return (BOOL)::SendMessage(this->m_hWnd, LVM_SETCOLUMN, nCol, (LPARAM)pColumn);
    }
    int GetColumnWidth(int nCol) const { return (int)::SendMessage(this->m_hWnd, LVM_GETCOLUMNWIDTH, nCol, 0); }
    // Besides pixels, cx may be LVSCW_AUTOSIZE or LVSCW_AUTOSIZE_USEHEADER, which fit the column
    // to its content.
    BOOL SetColumnWidth(int nCol, int cx)
    {
        return (BOOL)::SendMessage(this->m_hWnd, LVM_SETCOLUMNWIDTH, nCol, MAKELPARAM(cx, 0));
    }
    int InsertColumn(int nCol, const LVCOLUMN* pColumn)
    {
        return (int)::SendMessage(this->m_hWnd, LVM_INSERTCOLUMN, nCol, (LPARAM)pColumn);
    }
    // nWidth -1 leaves the width to the control; nSubItem -1 uses the column's index.
    int InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1, int iImage = -1, int iOrder = -1)
    {
        LVCOLUMN column = {};
        // Text and format are always given; the blocks below add a mask bit for each optional
        // value that is not -1. A member without its bit is ignored by the control, so zeros left
        // in the structure do no harm.
        column.mask = LVCF_TEXT | LVCF_FMT;
        column.pszText = (LPTSTR)lpszColumnHeading;
        column.fmt = nFormat;
        if (nWidth != -1) {
            column.mask |= LVCF_WIDTH;
            column.cx = nWidth;
        }
        if (nSubItem != -1) {
            column.mask |= LVCF_SUBITEM;
            column.iSubItem = nSubItem;
        }
        if (iImage != -1) {
            column.mask |= LVCF_IMAGE;
            column.iImage = iImage;
        }
        // The order is the column's place on the screen, which can differ from its index once
        // columns are dragged.
        if (iOrder != -1) {
            column.mask |= LVCF_ORDER;
            column.iOrder = iOrder;
        }
        return InsertColumn(nCol, &column);
    }
    // Unlike InsertColumn this works out the width from the heading. nItem is the position of the
    // new column, in spite of its name.
    int AddColumn(LPCTSTR strColumn, int nItem, int nSubItem = -1,
                  int nMask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, int nFmt = LVCFMT_LEFT)
    {
        const int cxOffset = 15;
        LVCOLUMN lvc = {};
        lvc.mask = nMask;
        lvc.fmt = nFmt;
        lvc.pszText = (LPTSTR)strColumn;
        // The heading's width in the control's font plus 15 pixels of room: a text measuring 60
        // gives a column of 75. The value takes effect only while LVCF_WIDTH is in nMask.
        lvc.cx = GetStringWidth(lvc.pszText) + cxOffset;
        // Without an explicit number the column shows the sub-item of its own position, which
        // suits columns added in order from 0.
        if (nMask & LVCF_SUBITEM)
            lvc.iSubItem = (nSubItem != -1) ? nSubItem : nItem;
        return InsertColumn(nItem, &lvc);
    }
    // The columns behind it move down by one in index.
    BOOL DeleteColumn(int nCol) { return (BOOL)::SendMessage(this->m_hWnd, LVM_DELETECOLUMN, nCol, 0); }
    // Measures the text alone, without the margins that a column or item needs around it.
    int GetStringWidth(LPCTSTR lpsz) const { return (int)::SendMessage(this->m_hWnd, LVM_GETSTRINGWIDTH, 0, (LPARAM)lpsz); }
};

typedef CListViewCtrlT<ATL::CWindow> CListViewCtrl;

/////////////////////////////////////////////////////////////////////////////
// CToolBarCtrlT

template <class TBase>
class CToolBarCtrlT : public TBase
{
public:
    // Buttons are named in two ways: the state members take the command identifier, the members
    // that handle the list of buttons take a zero-based index. CommandToIndex leads from the first
    // to the second.
    WTL_CONTROL_WRAPPER(CToolBarCtrlT)
    static LPCTSTR GetWndClassName() { return TOOLBARCLASSNAME; }

    // Buttons: states
    BOOL IsButtonEnabled(int nID) const { return (BOOL)::SendMessage(this->m_hWnd, TB_ISBUTTONENABLED, nID, 0); }
    BOOL IsButtonChecked(int nID) const { return (BOOL)::SendMessage(this->m_hWnd, TB_ISBUTTONCHECKED, nID, 0); }
    BOOL IsButtonPressed(int nID) const { return (BOOL)::SendMessage(this->m_hWnd, TB_ISBUTTONPRESSED, nID, 0); }
    BOOL IsButtonHidden(int nID) const { return (BOOL)::SendMessage(this->m_hWnd, TB_ISBUTTONHIDDEN, nID, 0); }
    BOOL IsButtonIndeterminate(int nID) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_ISBUTTONINDETERMINATE, nID, 0);
    }
    BOOL IsButtonHighlighted(int nID) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_ISBUTTONHIGHLIGHTED, nID, 0);
    }
    // -1 for a command that is not on the bar.
    int GetState(int nID) const { return (int)::SendMessage(this->m_hWnd, TB_GETSTATE, nID, 0); }
    // Replaces all TBSTATE_ flags of the button at once, so flags to be kept must be included; the
    // members below change a single flag each.
    BOOL SetState(int nID, UINT nState) { return (BOOL)::SendMessage(this->m_hWnd, TB_SETSTATE, nID, MAKELPARAM(nState, 0)); }
    BOOL EnableButton(int nID, BOOL bEnable = TRUE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_ENABLEBUTTON, nID, MAKELPARAM(bEnable, 0));
    }
    // For a button in a check group, checking it releases the others of the group.
    BOOL CheckButton(int nID, BOOL bCheck = TRUE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_CHECKBUTTON, nID, MAKELPARAM(bCheck, 0));
    }
    // Sets just the pressed look; no command is sent.
    BOOL PressButton(int nID, BOOL bPress = TRUE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_PRESSBUTTON, nID, MAKELPARAM(bPress, 0));
    }
    BOOL HideButton(int nID, BOOL bHide = TRUE)
    {
        // Hidden buttons keep their index and still count in GetButtonCount.
        return (BOOL)::SendMessage(this->m_hWnd, TB_HIDEBUTTON, nID, MAKELPARAM(bHide, 0));
    }
    BOOL Indeterminate(int nID, BOOL bIndeterminate = TRUE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_INDETERMINATE, nID, MAKELPARAM(bIndeterminate, 0));
    }
    BOOL MarkButton(int nID, BOOL bHighlight = TRUE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_MARKBUTTON, nID, MAKELPARAM(bHighlight, 0));
    }

    // Buttons: the list
    int GetButtonCount() const { return (int)::SendMessage(this->m_hWnd, TB_BUTTONCOUNT, 0, 0); }
    BOOL GetButton(int nIndex, LPTBBUTTON lpButton) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_GETBUTTON, nIndex, (LPARAM)lpButton);
    }
    // Index of a command's button, -1 when none.
    int CommandToIndex(UINT nID) const { return (int)::SendMessage(this->m_hWnd, TB_COMMANDTOINDEX, nID, 0); }
    // Tells the bar which version of TBBUTTON the program uses. A bar made with CreateWindowEx
    // needs this before any bitmap or button is added.
    void SetButtonStructSize(int nSize = sizeof(TBBUTTON))
    {
        ::SendMessage(this->m_hWnd, TB_BUTTONSTRUCTSIZE, nSize, 0);
    }
    // lpButtons must point to at least nNumButtons structures; the bar copies them, so a local
    // array will do.
    BOOL AddButtons(int nNumButtons, LPCTBBUTTON lpButtons)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_ADDBUTTONS, nNumButtons, (LPARAM)lpButtons);
    }
    BOOL InsertButton(int nIndex, LPCTBBUTTON lpButton)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_INSERTBUTTON, nIndex, (LPARAM)lpButton);
    }
    // iString is either an index from AddStrings or a pointer to the text, and iBitmap an index
    // into the image list, except for separators, where it is a width.
    BOOL InsertButton(int nIndex, int iCommand, BYTE bsStyle, BYTE bsState, int iBitmap, INT_PTR iString,
                      DWORD_PTR lParam)
    {
        TBBUTTON tbb = {};
        tbb.fsStyle = bsStyle;
        tbb.fsState = bsState;
        tbb.idCommand = iCommand;
        tbb.iBitmap = iBitmap;
        tbb.iString = iString;
        tbb.dwData = lParam;
        return InsertButton(nIndex, &tbb);
    }
    // Index -1 puts the button behind the last one; the other Add members use the same value.
    BOOL AddButton(LPCTBBUTTON lpButton) { return InsertButton(-1, lpButton); }
    BOOL AddButton(int iCommand, BYTE bsStyle, BYTE bsState, int iBitmap, INT_PTR iString, DWORD_PTR lParam)
    {
        return InsertButton(-1, iCommand, bsStyle, bsState, iBitmap, iString, lParam);
    }
    BOOL InsertSeparator(int nIndex, int cxWidth = 8)
    {
        // For a button of style BTNS_SEP the image member holds the width in pixels, which is why
        // cxWidth is passed there. Separators have command 0 here, so they can be addressed by
        // index but not by command.
        return InsertButton(nIndex, 0, BTNS_SEP, 0, cxWidth, 0, 0);
    }
    BOOL AddSeparator(int cxWidth = 8) { return InsertSeparator(-1, cxWidth); }
    // Takes an index and not a command, so combine it with CommandToIndex. The buttons behind it
    // move down by one.
    BOOL DeleteButton(int nIndex) { return (BOOL)::SendMessage(this->m_hWnd, TB_DELETEBUTTON, nIndex, 0); }
    BOOL MoveButton(UINT nOldPos, UINT nNewPos)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_MOVEBUTTON, nOldPos, nNewPos);
    }
    // By index, while GetRect below answers for a command identifier. Hidden buttons have no
    // rectangle, and the call fails for them.
    BOOL GetItemRect(int nIndex, LPRECT lpRect) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_GETITEMRECT, nIndex, (LPARAM)lpRect);
    }
    BOOL GetRect(int nID, LPRECT lpRect) const { return (BOOL)::SendMessage(this->m_hWnd, TB_GETRECT, nID, (LPARAM)lpRect); }
    // Button information by command (or by index with TBIF_BYINDEX); -1 on failure.
    int GetButtonInfo(int nID, LPTBBUTTONINFO lptbbi) const
    {
        return (int)::SendMessage(this->m_hWnd, TB_GETBUTTONINFO, nID, (LPARAM)lptbbi);
    }
    // The caller must have set cbSize and dwMask; the bar ignores members whose bit is missing.
    BOOL SetButtonInfo(int nID, LPTBBUTTONINFO lptbbi)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_SETBUTTONINFO, nID, (LPARAM)lptbbi);
    }
    BOOL SetButtonInfo(int nID, DWORD dwMask, BYTE Style, BYTE State, LPCTSTR lpszItem, int iImage, WORD cx,
                       int iCommand, DWORD_PTR lParam)
    {
        TBBUTTONINFO tbbi = {};
        // The control recognises the structure by its size and refuses it when the member is not
        // set.
        tbbi.cbSize = sizeof(TBBUTTONINFO);
        // dwMask picks what changes, so the arguments for anything else can be 0. TBIF_COMMAND is
        // needed for iCommand to give the button a new identifier.
        tbbi.dwMask = dwMask;
        tbbi.idCommand = iCommand;
        tbbi.iImage = iImage;
        tbbi.fsState = State;
        tbbi.fsStyle = Style;
        tbbi.cx = cx;
        tbbi.pszText = (LPTSTR)lpszItem;
        tbbi.lParam = lParam;
        return SetButtonInfo(nID, &tbbi);
    }
    // The button's text (by command); its length, -1 when there is none.
    int GetButtonText(int nID, LPTSTR lpstrText) const
    {
        return (int)::SendMessage(this->m_hWnd, TB_GETBUTTONTEXT, nID, (LPARAM)lpstrText);
    }
    // The point is in client coordinates. A result of 0 or more is the index of a button; a
    // negative one means a separator or no button at the point.
    int HitTest(LPPOINT lpPoint) const { return (int)::SendMessage(this->m_hWnd, TB_HITTEST, 0, (LPARAM)lpPoint); }

    // Sizes and layout
    void AutoSize() { ::SendMessage(this->m_hWnd, TB_AUTOSIZE, 0, 0); }
    // Width goes in the low word and height in the high word, so each is limited to 16 bits.
    BOOL SetButtonSize(int cx, int cy) { return (BOOL)::SendMessage(this->m_hWnd, TB_SETBUTTONSIZE, 0, MAKELPARAM(cx, cy)); }
    BOOL SetButtonSize(SIZE size) { return SetButtonSize(size.cx, size.cy); }
    // Belongs before the first bitmap is added; afterwards the pictures are already cut to the old
    // size.
    BOOL SetBitmapSize(int cx, int cy) { return (BOOL)::SendMessage(this->m_hWnd, TB_SETBITMAPSIZE, 0, MAKELPARAM(cx, cy)); }
    BOOL SetBitmapSize(SIZE size) { return SetBitmapSize(size.cx, size.cy); }
    DWORD GetButtonSize() const { return (DWORD)::SendMessage(this->m_hWnd, TB_GETBUTTONSIZE, 0, 0); }
    void GetButtonSize(SIZE& size) const
    {
        // Unpacks the value: 0x00160017 stands for a width of 0x17 = 23 and a height of 0x16 = 22.
        DWORD dwRet = GetButtonSize();
        size.cx = LOWORD(dwRet);
        size.cy = HIWORD(dwRet);
    }
    // Sets limits for the button widths; a long button text is cut when it needs more than cxMax.
    BOOL SetButtonWidth(int cxMin, int cxMax)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_SETBUTTONWIDTH, 0, MAKELPARAM(cxMin, cxMax));
    }
    // Total size of all buttons and separators.
    BOOL GetMaxSize(LPSIZE lpSize) const { return (BOOL)::SendMessage(this->m_hWnd, TB_GETMAXSIZE, 0, (LPARAM)lpSize); }
    int GetRows() const { return (int)::SendMessage(this->m_hWnd, TB_GETROWS, 0, 0); }
    // nRows is a wish: the bar may choose another number to avoid splitting a group, and bLarger
    // allows it to use more rows. The rectangle returns the resulting size. The bar must have the
    // wrapping style.
    void SetRows(int nRows, BOOL bLarger, LPRECT lpRect)
    {
        ::SendMessage(this->m_hWnd, TB_SETROWS, MAKELPARAM(nRows, bLarger), (LPARAM)lpRect);
    }
    BOOL SetIndent(int nIndent) { return (BOOL)::SendMessage(this->m_hWnd, TB_SETINDENT, nIndent, 0); }
    DWORD GetPadding() const { return (DWORD)::SendMessage(this->m_hWnd, TB_GETPADDING, 0, 0); }
    DWORD SetPadding(int cx, int cy) { return (DWORD)::SendMessage(this->m_hWnd, TB_SETPADDING, 0, MAKELPARAM(cx, cy)); }
    // 0 hides the button texts, which then can still serve as tool tips.
    BOOL SetMaxTextRows(int iMaxRows) { return (BOOL)::SendMessage(this->m_hWnd, TB_SETMAXTEXTROWS, iMaxRows, 0); }
    int GetTextRows() const { return (int)::SendMessage(this->m_hWnd, TB_GETTEXTROWS, 0, 0); }

    // Styles
    DWORD GetStyle() const { return (DWORD)::SendMessage(this->m_hWnd, TB_GETSTYLE, 0, 0); }
    // Replaces the style as a whole, so read GetStyle first and add or remove bits. Both this and
    // GetStyle hide members of the same name in CWindow and work through toolbar messages.
    void SetStyle(DWORD dwStyle) { ::SendMessage(this->m_hWnd, TB_SETSTYLE, 0, dwStyle); }
    DWORD GetExtendedStyle() const { return (DWORD)::SendMessage(this->m_hWnd, TB_GETEXTENDEDSTYLE, 0, 0); }
    // Returns the previous extended style.
    DWORD SetExtendedStyle(DWORD dwStyle) { return (DWORD)::SendMessage(this->m_hWnd, TB_SETEXTENDEDSTYLE, 0, dwStyle); }

    // Images and strings
    CImageList GetImageList() const { return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TB_GETIMAGELIST, 0, 0)); }
    // Returns the list used before. The bar does not destroy its lists, so a CImageListManaged
    // that outlives the bar is a fitting owner.
    CImageList SetImageList(HIMAGELIST hImageList)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TB_SETIMAGELIST, 0, (LPARAM)hImageList));
    }
    CImageList GetHotImageList() const { return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TB_GETHOTIMAGELIST, 0, 0)); }
    // The images for the button under the mouse, used by flat bars; they must match the normal
    // list index by index, because a button has one image number for all lists.
    CImageList SetHotImageList(HIMAGELIST hImageList)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TB_SETHOTIMAGELIST, 0, (LPARAM)hImageList));
    }
    CImageList GetDisabledImageList() const
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TB_GETDISABLEDIMAGELIST, 0, 0));
    }
    // Without such a list the bar derives the greyed pictures from the normal images.
    CImageList SetDisabledImageList(HIMAGELIST hImageList)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TB_SETDISABLEDIMAGELIST, 0, (LPARAM)hImageList));
    }
    int AddBitmap(int nNumButtons, UINT nBitmapID)
    {
        TBADDBITMAP tbab = {};
        // Finds the module that holds the bitmap resource, so the identifier in nID is read from
        // that module. The result of the call is the index of the first new image, or -1.
        tbab.hInst = ModuleHelper::FindResourceInstance(MAKEINTRESOURCE(nBitmapID), RT_BITMAP);
        tbab.nID = nBitmapID;
        return (int)::SendMessage(this->m_hWnd, TB_ADDBITMAP, (WPARAM)nNumButtons, (LPARAM)&tbab);
    }
    int AddBitmap(int nNumButtons, HBITMAP hBitmap)
    {
        TBADDBITMAP tbab = {};
        // A NULL instance tells the bar that nID is a bitmap handle and not a resource identifier,
        // which is why the handle is cast into it.
        tbab.hInst = NULL;
        tbab.nID = (UINT_PTR)hBitmap;
        return (int)::SendMessage(this->m_hWnd, TB_ADDBITMAP, (WPARAM)nNumButtons, (LPARAM)&tbab);
    }
    // A list of NUL-terminated strings ending in an empty one; index of the first, -1 on failure.
    int AddStrings(LPCTSTR lpszStrings) { return (int)::SendMessage(this->m_hWnd, TB_ADDSTRING, 0, (LPARAM)lpszStrings); }

    // Hot item, parent and tool tips
    int GetHotItem() const { return (int)::SendMessage(this->m_hWnd, TB_GETHOTITEM, 0, 0); }
    // Takes an index and returns the previous hot item; -1 leaves no button hot.
    int SetHotItem(int nItem) { return (int)::SendMessage(this->m_hWnd, TB_SETHOTITEM, nItem, 0); }
    // The window that receives the bar's commands and notifications; returns the previous one.
    HWND SetParent(HWND hWndParent) { return (HWND)::SendMessage(this->m_hWnd, TB_SETPARENT, (WPARAM)hWndParent, 0); }
    HWND GetToolTips() const { return (HWND)::SendMessage(this->m_hWnd, TB_GETTOOLTIPS, 0, 0); }
    // Should be done before buttons are added, because the bar registers each button with the tool
    // tip it has at that moment.
    void SetToolTips(HWND hWndToolTip) { ::SendMessage(this->m_hWnd, TB_SETTOOLTIPS, (WPARAM)hWndToolTip, 0); }
    BOOL GetAnchorHighlight() const { return (BOOL)::SendMessage(this->m_hWnd, TB_GETANCHORHIGHLIGHT, 0, 0); }
    // With the anchor on, the last hot button stays highlighted after the mouse leaves the bar.
    BOOL SetAnchorHighlight(BOOL bEnable = TRUE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_SETANCHORHIGHLIGHT, bEnable, 0);
    }
    // Here nIndex is a position and nID the new command; from then on the state members find the
    // button under the new identifier.
    BOOL SetCmdID(int nIndex, UINT nID) { return (BOOL)::SendMessage(this->m_hWnd, TB_SETCMDID, nIndex, nID); }
    // Opens the system's dialog, which asks the parent through notifications what may be changed;
    // without handlers for these it closes at once.
    void Customize() { ::SendMessage(this->m_hWnd, TB_CUSTOMIZE, 0, 0); }
    BOOL GetUnicodeFormat() const { return (BOOL)::SendMessage(this->m_hWnd, TB_GETUNICODEFORMAT, 0, 0); }
    BOOL SetUnicodeFormat(BOOL bUnicode = TRUE) { return (BOOL)::SendMessage(this->m_hWnd, TB_SETUNICODEFORMAT, bUnicode, 0); }
};

typedef CToolBarCtrlT<ATL::CWindow> CToolBarCtrl;

/////////////////////////////////////////////////////////////////////////////
// CReBarCtrlT

template <class TBase>
class CReBarCtrlT : public TBase
{
public:
    // Bands are named by index, and the index changes when the user drags a band. Keep the wID
    // given at insertion and turn it into an index with IdToIndex just before use.
    WTL_CONTROL_WRAPPER(CReBarCtrlT)
    static LPCTSTR GetWndClassName() { return REBARCLASSNAME; }

    UINT GetBandCount() const { return (UINT)::SendMessage(this->m_hWnd, RB_GETBANDCOUNT, 0, 0); }
    // The caller sets cbSize and fMask.
    BOOL GetBandInfo(int nBand, LPREBARBANDINFO lprbbi) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, RB_GETBANDINFO, nBand, (LPARAM)lprbbi);
    }
    // Only the parts named in fMask change; a caller that modifies style bits reads them with
    // GetBandInfo first, as LockBands does.
    BOOL SetBandInfo(int nBand, LPREBARBANDINFO lprbbi)
    {
        return (BOOL)::SendMessage(this->m_hWnd, RB_SETBANDINFO, nBand, (LPARAM)lprbbi);
    }
    BOOL GetBarInfo(LPREBARINFO lprbi) const { return (BOOL)::SendMessage(this->m_hWnd, RB_GETBARINFO, 0, (LPARAM)lprbi); }
    BOOL SetBarInfo(LPREBARINFO lprbi) { return (BOOL)::SendMessage(this->m_hWnd, RB_SETBARINFO, 0, (LPARAM)lprbi); }
    CImageList GetImageList() const
    {
        REBARINFO rbi = {};
        // The size identifies the structure's version; without it the message fails.
        rbi.cbSize = sizeof(REBARINFO);
        rbi.fMask = RBIM_IMAGELIST;
        // A failed query yields an empty wrapper, to be tested with IsNull.
        if (!(BOOL)::SendMessage(this->m_hWnd, RB_GETBARINFO, 0, (LPARAM)&rbi))
            return CImageList();
        return CImageList(rbi.himl);
    }
    // Returns success and not the previous list, in contrast to the SetImageList of the other
    // wrappers; fetch the old one with GetImageList beforehand if it has to be destroyed.
    BOOL SetImageList(HIMAGELIST hImageList)
    {
        REBARINFO rbi = {};
        rbi.cbSize = sizeof(REBARINFO);
        rbi.fMask = RBIM_IMAGELIST;
        rbi.himl = hImageList;
        return (BOOL)::SendMessage(this->m_hWnd, RB_SETBARINFO, 0, (LPARAM)&rbi);
    }
    UINT GetRowCount() const { return (UINT)::SendMessage(this->m_hWnd, RB_GETROWCOUNT, 0, 0); }
    // nBand names a band and not a row; the result is the height of the row containing it.
    UINT GetRowHeight(int nBand) const { return (UINT)::SendMessage(this->m_hWnd, RB_GETROWHEIGHT, nBand, 0); }
    // The height of all rows together, which the owner uses when it lays out the window around the
    // bar.
    UINT GetBarHeight() const { return (UINT)::SendMessage(this->m_hWnd, RB_GETBARHEIGHT, 0, 0); }
    COLORREF GetTextColor() const { return (COLORREF)::SendMessage(this->m_hWnd, RB_GETTEXTCOLOR, 0, 0); }
    COLORREF SetTextColor(COLORREF clr) { return (COLORREF)::SendMessage(this->m_hWnd, RB_SETTEXTCOLOR, 0, clr); }
    COLORREF GetBkColor() const { return (COLORREF)::SendMessage(this->m_hWnd, RB_GETBKCOLOR, 0, 0); }
    COLORREF SetBkColor(COLORREF clr) { return (COLORREF)::SendMessage(this->m_hWnd, RB_SETBKCOLOR, 0, clr); }
    // The band's rectangle in the rebar's client coordinates.
    BOOL GetRect(int nBand, LPRECT lpRect) const { return (BOOL)::SendMessage(this->m_hWnd, RB_GETRECT, nBand, (LPARAM)lpRect); }
    // Returns the widths of the borders in the four members, not a position on the screen.
    void GetBandBorders(int nBand, LPRECT lpRect) const
    {
        ::SendMessage(this->m_hWnd, RB_GETBANDBORDERS, nBand, (LPARAM)lpRect);
    }
    HWND GetToolTips() const { return (HWND)::SendMessage(this->m_hWnd, RB_GETTOOLTIPS, 0, 0); }
    void SetToolTips(HWND hwndToolTip) { ::SendMessage(this->m_hWnd, RB_SETTOOLTIPS, (WPARAM)hwndToolTip, 0); }
    // Redirects the notifications to hWnd and returns the previous receiver; the bar's real parent
    // window does not change.
    HWND SetNotifyWnd(HWND hWnd) { return (HWND)::SendMessage(this->m_hWnd, RB_SETPARENT, (WPARAM)hWnd, 0); }
    BOOL GetUnicodeFormat() const { return (BOOL)::SendMessage(this->m_hWnd, RB_GETUNICODEFORMAT, 0, 0); }
    BOOL SetUnicodeFormat(BOOL bUnicode = TRUE) { return (BOOL)::SendMessage(this->m_hWnd, RB_SETUNICODEFORMAT, bUnicode, 0); }

    // Bands
    BOOL InsertBand(int nBand, LPREBARBANDINFO lprbbi)
    {
        return (BOOL)::SendMessage(this->m_hWnd, RB_INSERTBAND, nBand, (LPARAM)lprbbi);
    }
    // Index -1 appends the band behind the others.
    BOOL AddBand(LPREBARBANDINFO lprbbi) { return InsertBand(-1, lprbbi); }
    BOOL DeleteBand(int nBand) { return (BOOL)::SendMessage(this->m_hWnd, RB_DELETEBAND, nBand, 0); }
    // Index of the band with the identifier, -1 when none.
    int IdToIndex(UINT uBandID) const { return (int)::SendMessage(this->m_hWnd, RB_IDTOINDEX, uBandID, 0); }
    BOOL ShowBand(int nBand, BOOL bShow) { return (BOOL)::SendMessage(this->m_hWnd, RB_SHOWBAND, nBand, bShow); }
    BOOL MoveBand(int nBand, int nNewPos) { return (BOOL)::SendMessage(this->m_hWnd, RB_MOVEBAND, nBand, nNewPos); }
    // bIdeal TRUE widens the band only to its ideal width, which must have been set in its band
    // information; FALSE takes all the room there is.
    void MaximizeBand(int nBand, BOOL bIdeal = FALSE) { ::SendMessage(this->m_hWnd, RB_MAXIMIZEBAND, nBand, bIdeal); }
    void MinimizeBand(int nBand) { ::SendMessage(this->m_hWnd, RB_MINIMIZEBAND, nBand, 0); }
    BOOL SizeToRect(LPRECT lpRect) { return (BOOL)::SendMessage(this->m_hWnd, RB_SIZETORECT, 0, (LPARAM)lpRect); }
    int HitTest(LPRBHITTESTINFO pHitTestInfo) const
    {
        return (int)::SendMessage(this->m_hWnd, RB_HITTEST, 0, (LPARAM)pHitTestInfo);
    }
    // Starts dragging a band from the program; DragMove then follows the mouse and EndDrag
    // finishes. dwPos holds the point, x in the low word and y in the high word.
    void BeginDrag(int nBand, DWORD dwPos) { ::SendMessage(this->m_hWnd, RB_BEGINDRAG, nBand, dwPos); }
    void EndDrag() { ::SendMessage(this->m_hWnd, RB_ENDDRAG, 0, 0); }
    void DragMove(DWORD dwPos) { ::SendMessage(this->m_hWnd, RB_DRAGMOVE, 0, dwPos); }
    // Makes the rebar act as if the band's chevron was pressed (RBN_CHEVRONPUSHED with lAppValue).
    void PushChevron(int nBand, LPARAM lAppValue) { ::SendMessage(this->m_hWnd, RB_PUSHCHEVRON, nBand, lAppValue); }

    // Locks or unlocks every band by adding or removing the gripper-less style.
    void LockBands(bool bLock)
    {
        int nBandCount = (int)GetBandCount();
        for (int i = 0; i < nBandCount; ++i) {
            // Declared inside the loop so that each band starts from a zeroed structure and
            // nothing is carried over from the one before.
            REBARBANDINFO rbbi = {};
            rbbi.cbSize = sizeof(REBARBANDINFO);
            // With the style as the only part named, the later SetBandInfo leaves size, text and
            // child window of the band as they are.
            rbbi.fMask = RBBIM_STYLE;
            // Without the current style the new one would lose the band's other flags, so a band
            // that cannot be read is left unchanged.
            if (!GetBandInfo(i, &rbbi))
                continue;
            // The two gripper flags contradict each other, so one is removed as the other is
            // added. A style of RBBS_GRIPPERALWAYS | RBBS_CHILDEDGE becomes RBBS_NOGRIPPER |
            // RBBS_CHILDEDGE when locked, and unlocking turns it back.
            if (bLock)
                rbbi.fStyle = (rbbi.fStyle & ~RBBS_GRIPPERALWAYS) | RBBS_NOGRIPPER;
            else
                rbbi.fStyle = (rbbi.fStyle & ~RBBS_NOGRIPPER) | RBBS_GRIPPERALWAYS;
            SetBandInfo(i, &rbbi);
        }
    }
};

typedef CReBarCtrlT<ATL::CWindow> CReBarCtrl;
/////////////////////////////////////////////////////////////////////////////
// CListBoxT

template <class TBase>
class CListBoxT : public TBase
{
public:
    // The result LB_ERR (-1) marks a failure. GetCurSel and SetCurSel belong to single-selection
    // lists, SetSel and GetSelItems to those with multiple selection.
    WTL_CONTROL_WRAPPER(CListBoxT)
    static LPCTSTR GetWndClassName() { return L"LISTBOX"; }

    int GetCount() const { return (int)::SendMessage(this->m_hWnd, LB_GETCOUNT, 0, 0); }
    // Only for lists with the LBS_NODATA style, which store no items and leave the drawing to
    // their owner.
    int SetCount(int cItems) { return (int)::SendMessage(this->m_hWnd, LB_SETCOUNT, cItems, 0); }
    int GetHorizontalExtent() const { return (int)::SendMessage(this->m_hWnd, LB_GETHORIZONTALEXTENT, 0, 0); }
    // The list does not measure its items, so the horizontal scroll bar needs the width of the
    // widest text from the caller, in pixels.
    void SetHorizontalExtent(int cxExtent) { ::SendMessage(this->m_hWnd, LB_SETHORIZONTALEXTENT, cxExtent, 0); }
    int GetTopIndex() const { return (int)::SendMessage(this->m_hWnd, LB_GETTOPINDEX, 0, 0); }
    int SetTopIndex(int nIndex) { return (int)::SendMessage(this->m_hWnd, LB_SETTOPINDEX, nIndex, 0); }
    LCID GetLocale() const { return (LCID)::SendMessage(this->m_hWnd, LB_GETLOCALE, 0, 0); }
    LCID SetLocale(LCID nNewLocale) { return (LCID)::SendMessage(this->m_hWnd, LB_SETLOCALE, (WPARAM)nNewLocale, 0); }

    // Single selection
    int GetCurSel() const { return (int)::SendMessage(this->m_hWnd, LB_GETCURSEL, 0, 0); }
    // -1 removes the selection, and then LB_ERR is returned although nothing went wrong. The
    // program's own change sends no notification.
    int SetCurSel(int nSelect) { return (int)::SendMessage(this->m_hWnd, LB_SETCURSEL, nSelect, 0); }
    // Multiple selection
    int GetSel(int nIndex) const { return (int)::SendMessage(this->m_hWnd, LB_GETSEL, nIndex, 0); }
    // Index -1 applies to all items. The message wants the flag in wParam and the index in lParam,
    // the reverse of the parameters here.
    int SetSel(int nIndex, BOOL bSelect = TRUE) { return (int)::SendMessage(this->m_hWnd, LB_SETSEL, bSelect, nIndex); }
    int GetSelCount() const { return (int)::SendMessage(this->m_hWnd, LB_GETSELCOUNT, 0, 0); }
    // rgIndex must have room for nMaxItems numbers; GetSelCount gives the size needed. The result
    // is how many were written.
    int GetSelItems(int nMaxItems, LPINT rgIndex) const
    {
        return (int)::SendMessage(this->m_hWnd, LB_GETSELITEMS, nMaxItems, (LPARAM)rgIndex);
    }
    int GetAnchorIndex() const { return (int)::SendMessage(this->m_hWnd, LB_GETANCHORINDEX, 0, 0); }
    void SetAnchorIndex(int nIndex) { ::SendMessage(this->m_hWnd, LB_SETANCHORINDEX, nIndex, 0); }
    int GetCaretIndex() const { return (int)::SendMessage(this->m_hWnd, LB_GETCARETINDEX, 0, 0); }
    // bScroll TRUE is content when the item is partly visible; FALSE scrolls until the whole item
    // shows.
    int SetCaretIndex(int nIndex, BOOL bScroll = TRUE)
    {
        return (int)::SendMessage(this->m_hWnd, LB_SETCARETINDEX, nIndex, MAKELONG(bScroll, 0));
    }
    int SelItemRange(BOOL bSelect, int nFirstItem, int nLastItem)
    {
        // The message has no flag; the order of the two ends says what to do. For items 2 to 5,
        // (2, 5) selects them and (5, 2) deselects them, so the ends are swapped for FALSE.
        // nFirstItem is expected to be the smaller one.
        return bSelect ? (int)::SendMessage(this->m_hWnd, LB_SELITEMRANGEEX, nFirstItem, nLastItem)
                       : (int)::SendMessage(this->m_hWnd, LB_SELITEMRANGEEX, nLastItem, nFirstItem);
    }

    // Items
    DWORD_PTR GetItemData(int nIndex) const { return (DWORD_PTR)::SendMessage(this->m_hWnd, LB_GETITEMDATA, nIndex, 0); }
    int SetItemData(int nIndex, DWORD_PTR dwItemData)
    {
        return (int)::SendMessage(this->m_hWnd, LB_SETITEMDATA, nIndex, (LPARAM)dwItemData);
    }
    // An error is LB_ERR and arrives as a pointer with all bits set, so a test for NULL does not
    // detect it.
    void* GetItemDataPtr(int nIndex) const { return (void*)::SendMessage(this->m_hWnd, LB_GETITEMDATA, nIndex, 0); }
    int SetItemDataPtr(int nIndex, void* pData) { return SetItemData(nIndex, (DWORD_PTR)pData); }
    int GetItemRect(int nIndex, LPRECT lpRect) const
    {
        return (int)::SendMessage(this->m_hWnd, LB_GETITEMRECT, nIndex, (LPARAM)lpRect);
    }
    // The buffer needs GetTextLen(nIndex) + 1 characters, since the list is not told its size; the
    // overload below provides this.
    int GetText(int nIndex, LPTSTR lpszBuffer) const
    {
        return (int)::SendMessage(this->m_hWnd, LB_GETTEXT, nIndex, (LPARAM)lpszBuffer);
    }
    int GetText(int nIndex, CString& strText) const
    {
        int nLen = GetTextLen(nIndex);
        if (nLen == LB_ERR) {
            strText.Empty();
            return LB_ERR;
        }
        // nLen is reused: first the room needed, then the number of characters copied, which may
        // be smaller.
        nLen = GetText(nIndex, strText.GetBuffer(nLen));
        // An error must not be taken for a length, so the string becomes empty while LB_ERR is
        // returned.
        strText.ReleaseBuffer(nLen == LB_ERR ? 0 : nLen);
        return nLen;
    }
    int GetTextLen(int nIndex) const { return (int)::SendMessage(this->m_hWnd, LB_GETTEXTLEN, nIndex, 0); }
    int GetItemHeight(int nIndex) const { return (int)::SendMessage(this->m_hWnd, LB_GETITEMHEIGHT, nIndex, 0); }
    // With items of equal height the index has to be 0; an individual index counts only in an
    // owner-drawn list with variable heights.
    int SetItemHeight(int nIndex, UINT cyItemHeight)
    {
        return (int)::SendMessage(this->m_hWnd, LB_SETITEMHEIGHT, nIndex, MAKELONG(cyItemHeight, 0));
    }
    // Applies to lists with several columns (LBS_MULTICOLUMN); all columns share the one width.
    void SetColumnWidth(int cxWidth) { ::SendMessage(this->m_hWnd, LB_SETCOLUMNWIDTH, cxWidth, 0); }
    // The stops are measured in dialog units and not pixels, and the list needs the
    // LBS_USETABSTOPS style.
    BOOL SetTabStops(int nTabStops, LPINT rgTabStops)
    {
        return (BOOL)::SendMessage(this->m_hWnd, LB_SETTABSTOPS, nTabStops, (LPARAM)rgTabStops);
    }
    // Reserves memory before many items are added; it creates no items. nBytes is the expected
    // size of all texts together.
    int InitStorage(int nItems, UINT nBytes) { return (int)::SendMessage(this->m_hWnd, LB_INITSTORAGE, nItems, nBytes); }
    void ResetContent() { ::SendMessage(this->m_hWnd, LB_RESETCONTENT, 0, 0); }
    // The item under a client point; bOutside tells whether the point lies outside every item.
    UINT ItemFromPoint(POINT pt, BOOL& bOutside) const
    {
        DWORD dw = (DWORD)::SendMessage(this->m_hWnd, LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y));
        // The high word is the "outside" flag and the low word the nearest item, so test bOutside
        // before using the index. The index has 16 bits here.
        bOutside = (BOOL)HIWORD(dw);
        return (UINT)LOWORD(dw);
    }
    // Returns the place where the item really landed, which in a sorted list depends on its text.
    int AddString(LPCTSTR lpszItem) { return (int)::SendMessage(this->m_hWnd, LB_ADDSTRING, 0, (LPARAM)lpszItem); }
    // The items behind it move down by one; the result is the count that remains.
    int DeleteString(UINT nIndex) { return (int)::SendMessage(this->m_hWnd, LB_DELETESTRING, nIndex, 0); }
    // Index -1 appends. A sorted list is not sorted anew by this.
    int InsertString(int nIndex, LPCTSTR lpszItem)
    {
        return (int)::SendMessage(this->m_hWnd, LB_INSERTSTRING, nIndex, (LPARAM)lpszItem);
    }
    // Adds the names of files that match the pattern; attr takes the DDL_ flags, which can also
    // include directories and drives.
    int Dir(UINT attr, LPCTSTR lpszWildCard) { return (int)::SendMessage(this->m_hWnd, LB_DIR, attr, (LPARAM)lpszWildCard); }
    int AddFile(LPCTSTR lpstrFileName) { return (int)::SendMessage(this->m_hWnd, LB_ADDFILE, 0, (LPARAM)lpstrFileName); }
    // Matches the beginning of the items without regard to case, starting behind nStartAfter and
    // wrapping round; -1 starts at the top.
    int FindString(int nStartAfter, LPCTSTR lpszItem) const
    {
        return (int)::SendMessage(this->m_hWnd, LB_FINDSTRING, nStartAfter, (LPARAM)lpszItem);
    }
    int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const
    {
        return (int)::SendMessage(this->m_hWnd, LB_FINDSTRINGEXACT, nIndexStart, (LPARAM)lpszFind);
    }
    // Selects the first match and returns its index; without a match the selection is unchanged.
    // For single-selection lists.
    int SelectString(int nStartAfter, LPCTSTR lpszItem)
    {
        return (int)::SendMessage(this->m_hWnd, LB_SELECTSTRING, nStartAfter, (LPARAM)lpszItem);
    }
};

typedef CListBoxT<ATL::CWindow> CListBox;

/////////////////////////////////////////////////////////////////////////////
// CToolInfo and CToolTipCtrlT

// A tool description for the tool-tip messages; the size is the one every common-control version
// accepts.
class CToolInfo : public TOOLINFO
{
public:
    // The default text LPSTR_TEXTCALLBACK makes the tip control ask the tool's window for the text
    // each time it is needed.
    CToolInfo(UINT nFlags, HWND hWnd, UINT_PTR nIDTool = 0, LPRECT lpRect = NULL, LPTSTR lpstrText = LPSTR_TEXTCALLBACK,
              LPARAM lUserParam = 0)
    {
        Init(nFlags, hWnd, nIDTool, lpRect, lpstrText, lUserParam);
    }
    operator LPTOOLINFO() { return this; }
    // Allows an object to be passed directly as the lParam of SendMessage, as the tool-tip members
    // below do.
    operator LPARAM() { return (LPARAM)this; }

    // Can be called again to reuse the object for another tool, because it clears all members
    // first.
    void Init(UINT nFlags, HWND hWnd, UINT_PTR nIDTool = 0, LPRECT lpRect = NULL, LPTSTR lpstrText = LPSTR_TEXTCALLBACK,
              LPARAM lUserParam = 0)
    {
        ::ZeroMemory(static_cast<TOOLINFO*>(this), sizeof(TOOLINFO));
        cbSize = TTTOOLINFOW_V2_SIZE;
        uFlags = nFlags;
        // Identifier 0 means that the window itself is the tool. It is then named by its own
        // handle in uId, with its parent as the window that owns the tool. Otherwise the tool is
        // an area inside hWnd, named by nIDTool.
        if (nIDTool == 0) {
            // The parent is what receives the notifications, such as the request for a text;
            // TTF_IDISHWND tells the control to read uId as a window handle.
            hwnd = ::GetParent(hWnd);
            uFlags |= TTF_IDISHWND;
            uId = (UINT_PTR)hWnd;
        } else {
            hwnd = hWnd;
            uId = nIDTool;
        }
        // The rectangle is copied, in client coordinates of the owning window. It counts only for
        // a tool with an identifier; a window tool uses the whole window.
        if (lpRect != NULL)
            rect = *lpRect;
        // Needed when the text is given as a string resource identifier instead of a pointer; for
        // a real text it is not used.
        hinst = ModuleHelper::GetResourceInstance();
        // Stores the pointer and not the text, so the text must exist until the message using this
        // object has been sent.
        lpszText = lpstrText;
        lParam = lUserParam;
    }
};

template <class TBase>
class CToolTipCtrlT : public TBase
{
public:
    // A tool is identified by the window and identifier pair that CToolInfo builds. Members that
    // take hWnd and nIDTool find a tool only when both are the same as in AddTool.
    WTL_CONTROL_WRAPPER(CToolTipCtrlT)
    static LPCTSTR GetWndClassName() { return TOOLTIPS_CLASS; }

    void GetText(LPTOOLINFO lpToolInfo) const { ::SendMessage(this->m_hWnd, TTM_GETTEXT, 0, (LPARAM)lpToolInfo); }
    // The tool's text into a buffer of at least 80 characters (the control does not take a size).
    void GetText(LPTSTR lpstrText, HWND hWnd, UINT_PTR nIDTool = 0) const
    {
        // The buffer goes in as the structure's text pointer, and the control writes the answer
        // there.
        CToolInfo ti(0, hWnd, nIDTool, NULL, lpstrText);
        ::SendMessage(this->m_hWnd, TTM_GETTEXT, 0, ti);
    }
    BOOL GetToolInfo(LPTOOLINFO lpToolInfo) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, TTM_GETTOOLINFO, 0, (LPARAM)lpToolInfo);
    }
    // Replaces the whole description, so read it with GetToolInfo first and change the members
    // wanted.
    void SetToolInfo(LPTOOLINFO lpToolInfo) { ::SendMessage(this->m_hWnd, TTM_SETTOOLINFO, 0, (LPARAM)lpToolInfo); }
    void SetToolRect(LPTOOLINFO lpToolInfo) { ::SendMessage(this->m_hWnd, TTM_NEWTOOLRECT, 0, (LPARAM)lpToolInfo); }
    // Must be called when the area moves, for example after its window is resized, since the
    // control keeps its own copy of the rectangle.
    void SetToolRect(HWND hWnd, UINT_PTR nIDTool, LPCRECT lpRect)
    {
        CToolInfo ti(0, hWnd, nIDTool, (LPRECT)lpRect, NULL);
        ::SendMessage(this->m_hWnd, TTM_NEWTOOLRECT, 0, ti);
    }
    int GetToolCount() const { return (int)::SendMessage(this->m_hWnd, TTM_GETTOOLCOUNT, 0, 0); }
    int GetDelayTime(DWORD dwType) const { return (int)::SendMessage(this->m_hWnd, TTM_GETDELAYTIME, dwType, 0); }
    // dwType is one of the TTDT_ values and nTime is in milliseconds; just the low 16 bits of
    // nTime are sent.
    void SetDelayTime(DWORD dwType, int nTime) { ::SendMessage(this->m_hWnd, TTM_SETDELAYTIME, dwType, MAKELPARAM(nTime, 0)); }
    void GetMargin(LPRECT lpRect) const { ::SendMessage(this->m_hWnd, TTM_GETMARGIN, 0, (LPARAM)lpRect); }
    void SetMargin(LPRECT lpRect) { ::SendMessage(this->m_hWnd, TTM_SETMARGIN, 0, (LPARAM)lpRect); }
    int GetMaxTipWidth() const { return (int)::SendMessage(this->m_hWnd, TTM_GETMAXTIPWIDTH, 0, 0); }
    // Setting a width also makes the control break lines, so this is needed for tips with several
    // lines. -1 removes the limit. Returns the previous width.
    int SetMaxTipWidth(int nWidth) { return (int)::SendMessage(this->m_hWnd, TTM_SETMAXTIPWIDTH, 0, nWidth); }
    COLORREF GetTipBkColor() const { return (COLORREF)::SendMessage(this->m_hWnd, TTM_GETTIPBKCOLOR, 0, 0); }
    void SetTipBkColor(COLORREF clr) { ::SendMessage(this->m_hWnd, TTM_SETTIPBKCOLOR, (WPARAM)clr, 0); }
    COLORREF GetTipTextColor() const { return (COLORREF)::SendMessage(this->m_hWnd, TTM_GETTIPTEXTCOLOR, 0, 0); }
    void SetTipTextColor(COLORREF clr) { ::SendMessage(this->m_hWnd, TTM_SETTIPTEXTCOLOR, (WPARAM)clr, 0); }
    BOOL GetCurrentTool(LPTOOLINFO lpToolInfo) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, TTM_GETCURRENTTOOL, 0, (LPARAM)lpToolInfo);
    }
    // uIcon is one of the TTI_ numbers or an icon handle; the title appears above the text of all
    // tools of this control.
    BOOL SetTitle(UINT uIcon, LPCTSTR lpstrTitle)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TTM_SETTITLE, uIcon, (LPARAM)lpstrTitle);
    }

    // FALSE stops the control from showing tips while its tools stay registered.
    void Activate(BOOL bActivate) { ::SendMessage(this->m_hWnd, TTM_ACTIVATE, bActivate, 0); }
    BOOL AddTool(LPTOOLINFO lpToolInfo) { return (BOOL)::SendMessage(this->m_hWnd, TTM_ADDTOOL, 0, (LPARAM)lpToolInfo); }
    // With nIDTool 0 the whole window is the tool and lpRectTool has no use; for an area pass both
    // a rectangle and an identifier other than 0.
    BOOL AddTool(HWND hWnd, ATL::_U_STRINGorID text = LPSTR_TEXTCALLBACK, LPCRECT lpRectTool = NULL,
                 UINT_PTR nIDTool = 0)
    {
        // The owner relays the mouse messages (RelayEvent) or adds its own tool with TTF_SUBCLASS.
        CToolInfo ti(0, hWnd, nIDTool, (LPRECT)lpRectTool, (LPTSTR)text.m_lpstr);
        return (BOOL)::SendMessage(this->m_hWnd, TTM_ADDTOOL, 0, ti);
    }
    void DelTool(LPTOOLINFO lpToolInfo) { ::SendMessage(this->m_hWnd, TTM_DELTOOL, 0, (LPARAM)lpToolInfo); }
    // Text and rectangle are not needed for deleting, as the pair of window and identifier is
    // enough to find the tool.
    void DelTool(HWND hWnd, UINT_PTR nIDTool = 0)
    {
        CToolInfo ti(0, hWnd, nIDTool, NULL, NULL);
        ::SendMessage(this->m_hWnd, TTM_DELTOOL, 0, ti);
    }
    BOOL HitTest(LPTTHITTESTINFO lpHitTestInfo) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, TTM_HITTEST, 0, (LPARAM)lpHitTestInfo);
    }
    // To be called with each mouse message for tools that lack TTF_SUBCLASS, before the message is
    // dispatched; otherwise the control does not learn that the mouse is over the tool.
    void RelayEvent(LPMSG lpMsg) { ::SendMessage(this->m_hWnd, TTM_RELAYEVENT, 0, (LPARAM)lpMsg); }
    void UpdateTipText(LPTOOLINFO lpToolInfo) { ::SendMessage(this->m_hWnd, TTM_UPDATETIPTEXT, 0, (LPARAM)lpToolInfo); }
    void UpdateTipText(ATL::_U_STRINGorID text, HWND hWnd, UINT_PTR nIDTool = 0)
    {
        // The flags stay 0 apart from the one CToolInfo adds for a window tool, so this finds
        // tools that AddTool registered with the same pair.
        CToolInfo ti(0, hWnd, nIDTool, NULL, (LPTSTR)text.m_lpstr);
        ::SendMessage(this->m_hWnd, TTM_UPDATETIPTEXT, 0, ti);
    }
    void Pop() { ::SendMessage(this->m_hWnd, TTM_POP, 0, 0); }
    void Update() { ::SendMessage(this->m_hWnd, TTM_UPDATE, 0, 0); }
    // For tools with TTF_TRACK, whose tip the program shows and hides itself; TrackPosition moves
    // it.
    void TrackActivate(LPTOOLINFO lpToolInfo, BOOL bActivate)
    {
        ::SendMessage(this->m_hWnd, TTM_TRACKACTIVATE, bActivate, (LPARAM)lpToolInfo);
    }
    // Screen coordinates, 16 bits each, x in the low word.
    void TrackPosition(int xPos, int yPos) { ::SendMessage(this->m_hWnd, TTM_TRACKPOSITION, 0, MAKELPARAM(xPos, yPos)); }
};

typedef CToolTipCtrlT<ATL::CWindow> CToolTipCtrl;

/////////////////////////////////////////////////////////////////////////////
// CHeaderCtrlT

template <class TBase>
class CHeaderCtrlT : public TBase
{
public:
    // Items are named by index; the place on the screen can differ once the user drags columns.
    // The order members translate between the two.
    WTL_CONTROL_WRAPPER(CHeaderCtrlT)
    static LPCTSTR GetWndClassName() { return WC_HEADER; }

    int GetItemCount() const { return (int)::SendMessage(this->m_hWnd, HDM_GETITEMCOUNT, 0, 0); }
    // The caller sets mask to name the members wanted.
    BOOL GetItem(int nIndex, LPHDITEM pHeaderItem) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, HDM_GETITEM, nIndex, (LPARAM)pHeaderItem);
    }
    BOOL SetItem(int nIndex, LPHDITEM pHeaderItem)
    {
        return (BOOL)::SendMessage(this->m_hWnd, HDM_SETITEM, nIndex, (LPARAM)pHeaderItem);
    }
    CImageList GetImageList() const { return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, HDM_GETIMAGELIST, 0, 0)); }
    CImageList SetImageList(HIMAGELIST hImageList)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, HDM_SETIMAGELIST, 0, (LPARAM)hImageList));
    }
    // Fills lpnArray with item indexes from left to right: 2, 0, 1 means that item 2 is shown
    // first. The array needs nSize elements, normally GetItemCount().
    BOOL GetOrderArray(int nSize, int* lpnArray) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, HDM_GETORDERARRAY, nSize, (LPARAM)lpnArray);
    }
    // The counterpart of GetOrderArray; each index should appear exactly once.
    BOOL SetOrderArray(int nSize, int* lpnArray)
    {
        return (BOOL)::SendMessage(this->m_hWnd, HDM_SETORDERARRAY, nSize, (LPARAM)lpnArray);
    }
    BOOL GetItemRect(int nIndex, LPRECT lpItemRect) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, HDM_GETITEMRECT, nIndex, (LPARAM)lpItemRect);
    }
    // With bPos TRUE dwInputValue is a point packed as x and y; with FALSE it is the number of a
    // divider. Returns the divider that is highlighted.
    int SetHotDivider(BOOL bPos, DWORD dwInputValue)
    {
        return (int)::SendMessage(this->m_hWnd, HDM_SETHOTDIVIDER, bPos, dwInputValue);
    }
    int GetBitmapMargin() const { return (int)::SendMessage(this->m_hWnd, HDM_GETBITMAPMARGIN, 0, 0); }
    int SetBitmapMargin(int nWidth) { return (int)::SendMessage(this->m_hWnd, HDM_SETBITMAPMARGIN, nWidth, 0); }
    int SetFilterChangeTimeout(DWORD dwTimeOut)
    {
        return (int)::SendMessage(this->m_hWnd, HDM_SETFILTERCHANGETIMEOUT, 0, dwTimeOut);
    }

    int InsertItem(int nIndex, LPHDITEM phdi) { return (int)::SendMessage(this->m_hWnd, HDM_INSERTITEM, nIndex, (LPARAM)phdi); }
    // The item count is the index behind the last item, so inserting there appends.
    int AddItem(LPHDITEM phdi) { return InsertItem(GetItemCount(), phdi); }
    BOOL DeleteItem(int nIndex) { return (BOOL)::SendMessage(this->m_hWnd, HDM_DELETEITEM, nIndex, 0); }
    // The control does not move itself: it computes the position for the rectangle given, and the
    // caller applies the WINDOWPOS it gets back.
    BOOL Layout(HD_LAYOUT* pHeaderLayout) { return (BOOL)::SendMessage(this->m_hWnd, HDM_LAYOUT, 0, (LPARAM)pHeaderLayout); }
    int HitTest(LPHDHITTESTINFO lpHitTestInfo) const
    {
        return (int)::SendMessage(this->m_hWnd, HDM_HITTEST, 0, (LPARAM)lpHitTestInfo);
    }
    // From a place on the screen, counted from the left, to the index of the item shown there.
    int OrderToIndex(int nOrder) { return (int)::SendMessage(this->m_hWnd, HDM_ORDERTOINDEX, nOrder, 0); }
    // The new image list belongs to the caller, and CImageList does not destroy it; attach the
    // handle to a CImageListManaged or call Destroy.
    CImageList CreateDragImage(int nIndex)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, HDM_CREATEDRAGIMAGE, nIndex, 0));
    }
    // bDiscardChanges decides what becomes of a filter the user is still editing: TRUE drops the
    // change, FALSE keeps it.
    int EditFilter(int nColumn, BOOL bDiscardChanges)
    {
        return (int)::SendMessage(this->m_hWnd, HDM_EDITFILTER, nColumn, MAKELPARAM(bDiscardChanges, 0));
    }
    int ClearFilter(int nColumn) { return (int)::SendMessage(this->m_hWnd, HDM_CLEARFILTER, nColumn, 0); }
    // Column -1 stands for all columns.
    int ClearAllFilters() { return (int)::SendMessage(this->m_hWnd, HDM_CLEARFILTER, (WPARAM)-1, 0); }
};

typedef CHeaderCtrlT<ATL::CWindow> CHeaderCtrl;

/////////////////////////////////////////////////////////////////////////////
// CTreeViewCtrlT, CTreeItem and CTreeViewCtrlExT

template <class TBase>
class CTreeViewCtrlT : public TBase
{
public:
    // Items are named by handles that stay valid until the item is deleted, whatever is sorted or
    // inserted around them.
    WTL_CONTROL_WRAPPER(CTreeViewCtrlT)
    static LPCTSTR GetWndClassName() { return WC_TREEVIEW; }

    UINT GetCount() const { return (UINT)::SendMessage(this->m_hWnd, TVM_GETCOUNT, 0, 0); }
    UINT GetIndent() const { return (UINT)::SendMessage(this->m_hWnd, TVM_GETINDENT, 0, 0); }
    void SetIndent(UINT nIndent) { ::SendMessage(this->m_hWnd, TVM_SETINDENT, nIndent, 0); }
    CImageList GetImageList(int nImageListType = TVSIL_NORMAL) const
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TVM_GETIMAGELIST, nImageListType, 0));
    }
    // Returns the previous list. The tree does not destroy its image lists, unlike a list view
    // without LVS_SHAREIMAGELISTS, so their owner must.
    CImageList SetImageList(HIMAGELIST hImageList, int nImageListType = TVSIL_NORMAL)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TVM_SETIMAGELIST, nImageListType, (LPARAM)hImageList));
    }
    BOOL GetItem(LPTVITEM pItem) const { return (BOOL)::SendMessage(this->m_hWnd, TVM_GETITEM, 0, (LPARAM)pItem); }
    BOOL SetItem(LPTVITEM pItem) { return (BOOL)::SendMessage(this->m_hWnd, TVM_SETITEM, 0, (LPARAM)pItem); }
    // The setters below share this one; each passes the mask bit for its own value and zeros for
    // the rest, which the control then ignores.
    BOOL SetItem(HTREEITEM hItem, UINT nMask, LPCTSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                 UINT nStateMask, LPARAM lParam)
    {
        TVITEM item = {};
        item.hItem = hItem;
        item.mask = nMask;
        item.pszText = (LPTSTR)lpszItem;
        item.iImage = nImage;
        item.iSelectedImage = nSelectedImage;
        item.state = nState;
        item.stateMask = nStateMask;
        item.lParam = lParam;
        return (BOOL)::SendMessage(this->m_hWnd, TVM_SETITEM, 0, (LPARAM)&item);
    }
    // nLen includes the terminator, and a longer text is cut without notice; the CString overload
    // reads it whole.
    BOOL GetItemText(HTREEITEM hItem, LPTSTR lpstrText, int nLen) const
    {
        TVITEM item = {};
        item.hItem = hItem;
        item.mask = TVIF_TEXT;
        item.pszText = lpstrText;
        item.cchTextMax = nLen;
        return (BOOL)::SendMessage(this->m_hWnd, TVM_GETITEM, 0, (LPARAM)&item);
    }
    // The whole text, however long: the buffer grows until the text no longer fills it.
    BOOL GetItemText(HTREEITEM hItem, CString& strText) const
    {
        strText.Empty();
        for (int nLen = 256; nLen <= 0x100000; nLen *= 2) {
            LPTSTR pBuffer = strText.GetBuffer(nLen);
            // Makes the buffer a valid empty text in case the control succeeds without writing to
            // it.
            pBuffer[0] = L'\0';
            TVITEM item = {};
            item.hItem = hItem;
            item.mask = TVIF_TEXT;
            item.pszText = pBuffer;
            item.cchTextMax = nLen;
            BOOL bRet = (BOOL)::SendMessage(this->m_hWnd, TVM_GETITEM, 0, (LPARAM)&item);
            // The control may answer with its own text instead of filling the buffer.
            if (bRet && item.pszText != pBuffer && item.pszText != NULL)
                lstrcpyn(pBuffer, item.pszText, nLen);
            // The message does not report a length, so it is taken from the text itself.
            int nGot = bRet ? lstrlen(pBuffer) : 0;
            // Sets the string's length for this round; after it pBuffer must not be used, since
            // the next GetBuffer may move the memory.
            strText.ReleaseBuffer(nGot);
            if (!bRet)
                return FALSE;
            // A buffer of nLen characters holds at most nLen - 1 of text, so only a shorter result
            // proves that nothing was cut. A text of 300 fills the first round with 255 and is
            // accepted in the second, with 300 < 511.
            if (nGot < nLen - 1)
                return TRUE;
        }
        // Reached when the largest buffer was filled as well; the text read up to there is
        // returned as a success.
        return TRUE;
    }
    BOOL GetItemText(HTREEITEM hItem, BSTR& bstrText) const
    {
        CString str;
        // The text is read before the caller's string is freed. The argument must be NULL or a
        // valid BSTR, since it is freed in either case.
        BOOL bRet = GetItemText(hItem, str);
        ::SysFreeString(bstrText);
        // bstrText gets either a new string, which the caller frees, or NULL, so it does not keep
        // the pointer just freed.
        bstrText = bRet ? ::SysAllocString(str) : NULL;
        return bRet && bstrText != NULL;
    }
    BOOL SetItemText(HTREEITEM hItem, LPCTSTR lpszItem) { return SetItem(hItem, TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0); }
    BOOL GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const
    {
        TVITEM item = {};
        item.hItem = hItem;
        item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        BOOL bRes = (BOOL)::SendMessage(this->m_hWnd, TVM_GETITEM, 0, (LPARAM)&item);
        // The references are written only on success, so after a failure the caller still has its
        // own values.
        if (bRes) {
            nImage = item.iImage;
            nSelectedImage = item.iSelectedImage;
        }
        return bRes;
    }
    BOOL SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage)
    {
        return SetItem(hItem, TVIF_IMAGE | TVIF_SELECTEDIMAGE, NULL, nImage, nSelectedImage, 0, 0, 0);
    }
    UINT GetItemState(HTREEITEM hItem, UINT nStateMask) const
    {
        // The control may return more state bits than were asked for, so the mask is applied again
        // to the result.
        return (UINT)::SendMessage(this->m_hWnd, TVM_GETITEMSTATE, (WPARAM)hItem, (LPARAM)nStateMask) & nStateMask;
    }
    // Bits outside nStateMask keep their value: (TVIS_BOLD, TVIS_BOLD) makes the label bold, (0,
    // TVIS_BOLD) undoes it.
    BOOL SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask)
    {
        return SetItem(hItem, TVIF_STATE, NULL, 0, 0, nState, nStateMask, 0);
    }
    DWORD_PTR GetItemData(HTREEITEM hItem) const
    {
        TVITEM item = {};
        item.hItem = hItem;
        item.mask = TVIF_PARAM;
        BOOL bRet = (BOOL)::SendMessage(this->m_hWnd, TVM_GETITEM, 0, (LPARAM)&item);
        // 0 also stands for a failed query, so it is ambiguous when 0 is stored as data.
        return bRet ? (DWORD_PTR)item.lParam : 0;
    }
    BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData) { return SetItem(hItem, TVIF_PARAM, NULL, 0, 0, 0, 0, (LPARAM)dwData); }
    BOOL ItemHasChildren(HTREEITEM hItem) const
    {
        TVITEM item = {};
        item.hItem = hItem;
        item.mask = TVIF_CHILDREN;
        ::SendMessage(this->m_hWnd, TVM_GETITEM, 0, (LPARAM)&item);
        // The zeroed structure makes a failed query look like an item without children. A count is
        // not returned, just whether there are any.
        return item.cChildren;
    }
    // bTextOnly TRUE: the rectangle of the label only.
    BOOL GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const
    {
        *(HTREEITEM*)lpRect = hItem;
        // The item's handle was written into the start of the rectangle, which is where the
        // control looks for it. The result is FALSE for an item that is not visible, such as one
        // under a collapsed parent, and the rectangle is then no position.
        return (BOOL)::SendMessage(this->m_hWnd, TVM_GETITEMRECT, (WPARAM)bTextOnly, (LPARAM)lpRect);
    }
    // NULL unless a label is being edited.
    HWND GetEditControl() const { return (HWND)::SendMessage(this->m_hWnd, TVM_GETEDITCONTROL, 0, 0); }
    UINT GetVisibleCount() const { return (UINT)::SendMessage(this->m_hWnd, TVM_GETVISIBLECOUNT, 0, 0); }
    HWND GetToolTips() const { return (HWND)::SendMessage(this->m_hWnd, TVM_GETTOOLTIPS, 0, 0); }
    HWND SetToolTips(HWND hWndTT) { return (HWND)::SendMessage(this->m_hWnd, TVM_SETTOOLTIPS, (WPARAM)hWndTT, 0); }
    int GetISearchString(LPTSTR lpstr) const { return (int)::SendMessage(this->m_hWnd, TVM_GETISEARCHSTRING, 0, (LPARAM)lpstr); }
    BOOL GetCheckState(HTREEITEM hItem) const
    {
        UINT uRet = GetItemState(hItem, TVIS_STATEIMAGEMASK);
        // The state image number sits in bits 12 to 15: 0x2000 >> 12 is 2 and gives 1, checked;
        // 0x1000 gives 0. Meant for items that have a check box.
        return (uRet >> 12) - 1;
    }
    BOOL SetCheckState(HTREEITEM hItem, BOOL bCheck)
    {
        int nCheck = bCheck ? 2 : 1;   // the state images: 1 unchecked, 2 checked
        return SetItemState(hItem, INDEXTOSTATEIMAGEMASK(nCheck), TVIS_STATEIMAGEMASK);
    }
    COLORREF GetBkColor() const { return (COLORREF)::SendMessage(this->m_hWnd, TVM_GETBKCOLOR, 0, 0); }
    COLORREF SetBkColor(COLORREF clr) { return (COLORREF)::SendMessage(this->m_hWnd, TVM_SETBKCOLOR, 0, (LPARAM)clr); }
    COLORREF GetTextColor() const { return (COLORREF)::SendMessage(this->m_hWnd, TVM_GETTEXTCOLOR, 0, 0); }
    COLORREF SetTextColor(COLORREF clr) { return (COLORREF)::SendMessage(this->m_hWnd, TVM_SETTEXTCOLOR, 0, (LPARAM)clr); }
    COLORREF GetInsertMarkColor() const { return (COLORREF)::SendMessage(this->m_hWnd, TVM_GETINSERTMARKCOLOR, 0, 0); }
    COLORREF SetInsertMarkColor(COLORREF clr)
    {
        return (COLORREF)::SendMessage(this->m_hWnd, TVM_SETINSERTMARKCOLOR, 0, (LPARAM)clr);
    }
    COLORREF GetLineColor() const { return (COLORREF)::SendMessage(this->m_hWnd, TVM_GETLINECOLOR, 0, 0); }
    COLORREF SetLineColor(COLORREF clr) { return (COLORREF)::SendMessage(this->m_hWnd, TVM_SETLINECOLOR, 0, (LPARAM)clr); }
    int GetItemHeight() const { return (int)::SendMessage(this->m_hWnd, TVM_GETITEMHEIGHT, 0, 0); }
    // Returns the previous height in pixels. The tree rounds odd heights down unless it has the
    // TVS_NONEVENHEIGHT style.
    int SetItemHeight(int cyHeight) { return (int)::SendMessage(this->m_hWnd, TVM_SETITEMHEIGHT, cyHeight, 0); }
    UINT GetScrollTime() const { return (UINT)::SendMessage(this->m_hWnd, TVM_GETSCROLLTIME, 0, 0); }
    UINT SetScrollTime(UINT uScrollTime) { return (UINT)::SendMessage(this->m_hWnd, TVM_SETSCROLLTIME, uScrollTime, 0); }
    BOOL GetUnicodeFormat() const { return (BOOL)::SendMessage(this->m_hWnd, TVM_GETUNICODEFORMAT, 0, 0); }
    BOOL SetUnicodeFormat(BOOL bUnicode = TRUE) { return (BOOL)::SendMessage(this->m_hWnd, TVM_SETUNICODEFORMAT, bUnicode, 0); }

    // Items
    HTREEITEM InsertItem(LPTVINSERTSTRUCT lpInsertStruct)
    {
        return (HTREEITEM)::SendMessage(this->m_hWnd, TVM_INSERTITEM, 0, (LPARAM)lpInsertStruct);
    }
    // hParent NULL or TVI_ROOT makes a top-level item. hInsertAfter is a sibling's handle or
    // TVI_FIRST, TVI_LAST or TVI_SORT.
    HTREEITEM InsertItem(LPCTSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent, HTREEITEM hInsertAfter)
    {
        return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, lpszItem, nImage, nSelectedImage, 0, 0, 0,
                          hParent, hInsertAfter);
    }
    HTREEITEM InsertItem(LPCTSTR lpszItem, HTREEITEM hParent, HTREEITEM hInsertAfter)
    {
        return InsertItem(TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0, hParent, hInsertAfter);
    }
    // The overloads with fewer arguments end here. Returns NULL when the item could not be
    // inserted.
    HTREEITEM InsertItem(UINT nMask, LPCTSTR lpszItem, int nImage, int nSelectedImage, UINT nState, UINT nStateMask,
                         LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter)
    {
        TVINSERTSTRUCT tvis = {};
        tvis.hParent = hParent;
        // Must be a child of hParent when it is an item's handle, because the place is chosen
        // among the siblings.
        tvis.hInsertAfter = hInsertAfter;
        tvis.item.mask = nMask;
        tvis.item.pszText = (LPTSTR)lpszItem;
        tvis.item.iImage = nImage;
        tvis.item.iSelectedImage = nSelectedImage;
        tvis.item.state = nState;
        tvis.item.stateMask = nStateMask;
        tvis.item.lParam = lParam;
        return InsertItem(&tvis);
    }
    // Removes the whole branch below the item too. The parent is notified for each deleted item,
    // which is the moment to release objects kept as item data.
    BOOL DeleteItem(HTREEITEM hItem) { return (BOOL)::SendMessage(this->m_hWnd, TVM_DELETEITEM, 0, (LPARAM)hItem); }
    // TVI_ROOT names the invisible root, whose deletion empties the tree.
    BOOL DeleteAllItems() { return (BOOL)::SendMessage(this->m_hWnd, TVM_DELETEITEM, 0, (LPARAM)TVI_ROOT); }
    // nCode can also collapse or toggle. An item without children cannot be expanded, and the
    // result is then FALSE.
    BOOL Expand(HTREEITEM hItem, UINT nCode = TVE_EXPAND)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TVM_EXPAND, nCode, (LPARAM)hItem);
    }
    // All moves through the tree go through this one message, with nCode giving the direction; the
    // named members below are fixed choices of it. NULL means there is no such item.
    HTREEITEM GetNextItem(HTREEITEM hItem, UINT nCode) const
    {
        return (HTREEITEM)::SendMessage(this->m_hWnd, TVM_GETNEXTITEM, nCode, (LPARAM)hItem);
    }
    HTREEITEM GetChildItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_CHILD); }
    // Together with GetChildItem this walks a level: start with the first child and follow the
    // siblings until NULL. Fetch the next sibling before deleting an item.
    HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PARENT); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(NULL, TVGN_FIRSTVISIBLE); }
    // "Visible" here means that no parent above is collapsed; the item may still be scrolled out
    // of the window.
    HTREEITEM GetNextVisibleItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXTVISIBLE); }
    HTREEITEM GetPrevVisibleItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PREVIOUSVISIBLE); }
    HTREEITEM GetLastVisibleItem() const { return GetNextItem(NULL, TVGN_LASTVISIBLE); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(NULL, TVGN_CARET); }
    HTREEITEM GetDropHilightItem() const { return GetNextItem(NULL, TVGN_DROPHILITE); }
    HTREEITEM GetRootItem() const { return GetNextItem(NULL, TVGN_ROOT); }
    // nCode decides what is selected: the item itself, the drop highlight, or the item at the top
    // of the window.
    BOOL Select(HTREEITEM hItem, UINT nCode) { return (BOOL)::SendMessage(this->m_hWnd, TVM_SELECTITEM, nCode, (LPARAM)hItem); }
    // NULL removes the selection. Unlike in a list box, the selection notifications are sent for
    // this change as well, so a handler may run before it returns.
    BOOL SelectItem(HTREEITEM hItem) { return Select(hItem, TVGN_CARET); }
    // Highlights a possible target while dragging, without touching the real selection; call it
    // with NULL when the drag ends.
    BOOL SelectDropTarget(HTREEITEM hItem) { return Select(hItem, TVGN_DROPHILITE); }
    BOOL SelectSetFirstVisible(HTREEITEM hItem) { return Select(hItem, TVGN_FIRSTVISIBLE); }
    // Returns the temporary edit control. The tree needs the TVS_EDITLABELS style and the focus.
    HWND EditLabel(HTREEITEM hItem) { return (HWND)::SendMessage(this->m_hWnd, TVM_EDITLABEL, 0, (LPARAM)hItem); }
    // TRUE abandons the text typed so far, FALSE accepts it.
    BOOL EndEditLabelNow(BOOL bCancel) { return (BOOL)::SendMessage(this->m_hWnd, TVM_ENDEDITLABELNOW, bCancel, 0); }
    HTREEITEM HitTest(TVHITTESTINFO* pHitTestInfo) const
    {
        return (HTREEITEM)::SendMessage(this->m_hWnd, TVM_HITTEST, 0, (LPARAM)pHitTestInfo);
    }
    HTREEITEM HitTest(POINT pt, UINT* pFlags) const
    {
        TVHITTESTINFO hti = {};
        hti.pt = pt;
        HTREEITEM hTreeItem = (HTREEITEM)::SendMessage(this->m_hWnd, TVM_HITTEST, 0, (LPARAM)&hti);
        // The TVHT_ flags tell the label from the button, the icon or the empty space, so a hit on
        // an item need not be a hit on its text.
        if (pFlags != NULL)
            *pFlags = hti.flags;
        return hTreeItem;
    }
    // Sorts by label text. hItem is the parent whose children are sorted, not the item to move.
    BOOL SortChildren(HTREEITEM hItem, BOOL bRecurse = FALSE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TVM_SORTCHILDREN, (WPARAM)bRecurse, (LPARAM)hItem);
    }
    // pSort names the parent and a comparison function, which receives the item data of two
    // children; the data must therefore be set before sorting.
    BOOL SortChildrenCB(LPTVSORTCB pSort, BOOL bRecurse = FALSE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TVM_SORTCHILDRENCB, (WPARAM)bRecurse, (LPARAM)pSort);
    }
    // Expands the parents and scrolls as needed. Non-zero means that it scrolled without expanding
    // anything, so 0 is no sign of failure.
    BOOL EnsureVisible(HTREEITEM hItem) { return (BOOL)::SendMessage(this->m_hWnd, TVM_ENSUREVISIBLE, 0, (LPARAM)hItem); }
    // The caller has to destroy the new image list, because the returned wrapper does not.
    CImageList CreateDragImage(HTREEITEM hItem)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TVM_CREATEDRAGIMAGE, 0, (LPARAM)hItem));
    }
    // bAfter FALSE draws the mark before the item. A NULL item removes the mark, which is what
    // RemoveInsertMark sends.
    BOOL SetInsertMark(HTREEITEM hTreeItem, BOOL bAfter)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TVM_SETINSERTMARK, bAfter, (LPARAM)hTreeItem);
    }
    BOOL RemoveInsertMark() { return (BOOL)::SendMessage(this->m_hWnd, TVM_SETINSERTMARK, 0, 0); }
};

typedef CTreeViewCtrlT<ATL::CWindow> CTreeViewCtrl;

// Declared ahead because CTreeItem keeps a pointer to the tree class while that class returns
// CTreeItem by value. For the same reason the bodies of CTreeItem's members follow after both
// classes.
template <class TBase> class CTreeViewCtrlExT;
typedef CTreeViewCtrlExT<ATL::CWindow> CTreeViewCtrlEx;

// An item of a tree view together with the tree, so that the item answers for itself.
class CTreeItem
{
public:
    HTREEITEM m_hTreeItem;
    // Not owned: the wrapper object this points to must live as long as the item is used. The
    // members below that ask the tree go through it without a test, so an item made by the default
    // constructor can hold a handle but cannot answer.
    CTreeViewCtrlEx* m_pTreeView;

    CTreeItem(HTREEITEM hTreeItem = NULL, CTreeViewCtrlEx* pTreeView = NULL) : m_hTreeItem(hTreeItem), m_pTreeView(pTreeView) {}
    CTreeItem(const CTreeItem& posSrc) : m_hTreeItem(posSrc.m_hTreeItem), m_pTreeView(posSrc.m_pTreeView) {}
    CTreeItem& operator=(const CTreeItem& itemSrc)
    {
        m_hTreeItem = itemSrc.m_hTreeItem;
        m_pTreeView = itemSrc.m_pTreeView;
        return *this;
    }
    // Lets an item stand wherever a plain HTREEITEM is expected, for instance as the parent in
    // InsertItem, and makes it usable in a condition.
    operator HTREEITEM() const { return m_hTreeItem; }
    // Tests the handle alone. A search without result still carries its tree pointer, so
    // GetTreeView() is no test for an item.
    bool IsNull() const { return m_hTreeItem == NULL; }
    CTreeViewCtrlEx* GetTreeView() const { return m_pTreeView; }

    BOOL GetRect(LPRECT lpRect, BOOL bTextOnly) const;
    BOOL GetText(LPTSTR lpstrText, int nLen) const;
    BOOL GetText(CString& strText) const;
    BOOL SetText(LPCTSTR lpszItem);
    BOOL GetImage(int& nImage, int& nSelectedImage) const;
    BOOL SetImage(int nImage, int nSelectedImage);
    UINT GetState(UINT nStateMask) const;
    BOOL SetState(UINT nState, UINT nStateMask);
    DWORD_PTR GetData() const;
    BOOL SetData(DWORD_PTR dwData);
    BOOL HasChildren() const;
    BOOL Delete();
    BOOL Expand(UINT nCode = TVE_EXPAND);
    BOOL Select(UINT nCode);
    BOOL Select();
    BOOL SelectDropTarget();
    BOOL SelectSetFirstVisible();
    HWND EditLabel();
    BOOL EnsureVisible();
    BOOL SortChildren(BOOL bRecurse = FALSE);
    CTreeItem GetChild() const;
    CTreeItem GetNext(UINT nCode) const;
    CTreeItem GetNextSibling() const;
    CTreeItem GetPrevSibling() const;
    CTreeItem GetParent() const;
    CTreeItem GetNextVisible() const;
    CTreeItem GetPrevVisible() const;
    CTreeItem AddHead(LPCTSTR lpstrItem, int nImageIndex);
    CTreeItem AddTail(LPCTSTR lpstrItem, int nImageIndex);
    // Adds a child of this item, placed behind hItemAfter, which must already be a child of this
    // item; it does not insert next to this item.
    CTreeItem InsertAfter(LPCTSTR lpstrItem, HTREEITEM hItemAfter, int nImageIndex);
    BOOL GetCheckState() const;
    BOOL SetCheckState(BOOL bCheck);
};

// A tree view whose item functions speak CTreeItem.
template <class TBase>
class CTreeViewCtrlExT : public CTreeViewCtrlT<TBase>
{
    // Needed to name the hidden base members, which depend on a template parameter.
    typedef CTreeViewCtrlT<TBase> _baseClass;

public:
    CTreeViewCtrlExT(HWND hWnd = NULL) : _baseClass(hWnd) {}
    CTreeViewCtrlExT<TBase>& operator=(HWND hWnd)
    {
        this->m_hWnd = hWnd;
        return *this;
    }

    // Calls the base by name, because this member hides it, and ties the handle found to this
    // tree. Each result remembers this wrapper, so use a member or another long-lived object
    // rather than a temporary.
    CTreeItem GetNextItem(HTREEITEM hItem, UINT nCode) const
    {
        return CTreeItem(_baseClass::GetNextItem(hItem, nCode), Self());
    }
    // Repeated here although the base has the same name: the base members are not virtual and call
    // the base's own GetNextItem, so they would return bare handles. The following members are
    // repeated for the same reason.
    CTreeItem GetChildItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_CHILD); }
    CTreeItem GetNextSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXT); }
    CTreeItem GetPrevSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PREVIOUS); }
    CTreeItem GetParentItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PARENT); }
    CTreeItem GetFirstVisibleItem() const { return GetNextItem(NULL, TVGN_FIRSTVISIBLE); }
    CTreeItem GetNextVisibleItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXTVISIBLE); }
    CTreeItem GetPrevVisibleItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PREVIOUSVISIBLE); }
    CTreeItem GetLastVisibleItem() const { return GetNextItem(NULL, TVGN_LASTVISIBLE); }
    CTreeItem GetSelectedItem() const { return GetNextItem(NULL, TVGN_CARET); }
    CTreeItem GetDropHilightItem() const { return GetNextItem(NULL, TVGN_DROPHILITE); }
    CTreeItem GetRootItem() const { return GetNextItem(NULL, TVGN_ROOT); }

    // A failed insertion gives an item whose handle is NULL; check IsNull before using it.
    CTreeItem InsertItem(LPTVINSERTSTRUCT lpInsertStruct)
    {
        return CTreeItem(_baseClass::InsertItem(lpInsertStruct), Self());
    }
    CTreeItem InsertItem(LPCTSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent, HTREEITEM hInsertAfter)
    {
        return CTreeItem(_baseClass::InsertItem(lpszItem, nImage, nSelectedImage, hParent, hInsertAfter), Self());
    }
    CTreeItem InsertItem(LPCTSTR lpszItem, HTREEITEM hParent, HTREEITEM hInsertAfter)
    {
        return CTreeItem(_baseClass::InsertItem(lpszItem, hParent, hInsertAfter), Self());
    }
    CTreeItem InsertItem(UINT nMask, LPCTSTR lpszItem, int nImage, int nSelectedImage, UINT nState, UINT nStateMask,
                         LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter)
    {
        return CTreeItem(_baseClass::InsertItem(nMask, lpszItem, nImage, nSelectedImage, nState, nStateMask, lParam,
                                                hParent, hInsertAfter),
                         Self());
    }
    // The control's flags are left in the structure, and the item found is returned; over empty
    // space the handle is NULL.
    CTreeItem HitTest(TVHITTESTINFO* pHitTestInfo) const { return CTreeItem(_baseClass::HitTest(pHitTestInfo), Self()); }
    CTreeItem HitTest(POINT pt, UINT* pFlags) const { return CTreeItem(_baseClass::HitTest(pt, pFlags), Self()); }

private:
    // CTreeItem stores one fixed pointer type whatever TBase is, so this converts to it. Constness
    // is cast away because queries are const while the items they return can also change the tree.
    CTreeViewCtrlEx* Self() const
    {
        return const_cast<CTreeViewCtrlEx*>(reinterpret_cast<const CTreeViewCtrlEx*>(static_cast<const ATL::CWindow*>(this)));
    }
};

// This member and the ones below hand their own handle to the tree's function of the matching
// name; results and failure values are those described there.
inline BOOL CTreeItem::GetRect(LPRECT lpRect, BOOL bTextOnly) const { return m_pTreeView->GetItemRect(m_hTreeItem, lpRect, bTextOnly); }
inline BOOL CTreeItem::GetText(LPTSTR lpstrText, int nLen) const { return m_pTreeView->GetItemText(m_hTreeItem, lpstrText, nLen); }
inline BOOL CTreeItem::GetText(CString& strText) const { return m_pTreeView->GetItemText(m_hTreeItem, strText); }
inline BOOL CTreeItem::SetText(LPCTSTR lpszItem) { return m_pTreeView->SetItemText(m_hTreeItem, lpszItem); }
inline BOOL CTreeItem::GetImage(int& nImage, int& nSelectedImage) const
{
    return m_pTreeView->GetItemImage(m_hTreeItem, nImage, nSelectedImage);
}
inline BOOL CTreeItem::SetImage(int nImage, int nSelectedImage)
{
    return m_pTreeView->SetItemImage(m_hTreeItem, nImage, nSelectedImage);
}
inline UINT CTreeItem::GetState(UINT nStateMask) const { return m_pTreeView->GetItemState(m_hTreeItem, nStateMask); }
inline BOOL CTreeItem::SetState(UINT nState, UINT nStateMask) { return m_pTreeView->SetItemState(m_hTreeItem, nState, nStateMask); }
inline DWORD_PTR CTreeItem::GetData() const { return m_pTreeView->GetItemData(m_hTreeItem); }
inline BOOL CTreeItem::SetData(DWORD_PTR dwData) { return m_pTreeView->SetItemData(m_hTreeItem, dwData); }
inline BOOL CTreeItem::HasChildren() const { return m_pTreeView->ItemHasChildren(m_hTreeItem); }
// The handle kept here is not cleared, so after a successful call the item must not be used again,
// nor any copies or items of the branch below it.
inline BOOL CTreeItem::Delete() { return m_pTreeView->DeleteItem(m_hTreeItem); }
inline BOOL CTreeItem::Expand(UINT nCode) { return m_pTreeView->Expand(m_hTreeItem, nCode); }
inline BOOL CTreeItem::Select(UINT nCode) { return m_pTreeView->Select(m_hTreeItem, nCode); }
inline BOOL CTreeItem::Select() { return m_pTreeView->SelectItem(m_hTreeItem); }
inline BOOL CTreeItem::SelectDropTarget() { return m_pTreeView->SelectDropTarget(m_hTreeItem); }
inline BOOL CTreeItem::SelectSetFirstVisible() { return m_pTreeView->SelectSetFirstVisible(m_hTreeItem); }
inline HWND CTreeItem::EditLabel() { return m_pTreeView->EditLabel(m_hTreeItem); }
inline BOOL CTreeItem::EnsureVisible() { return m_pTreeView->EnsureVisible(m_hTreeItem); }
inline BOOL CTreeItem::SortChildren(BOOL bRecurse) { return m_pTreeView->SortChildren(m_hTreeItem, bRecurse); }
inline CTreeItem CTreeItem::GetChild() const { return m_pTreeView->GetChildItem(m_hTreeItem); }
// The result comes from the tree's own GetNextItem and is therefore an item with the same tree
// pointer, so calls can be chained. Check for a NULL handle before the next step.
inline CTreeItem CTreeItem::GetNext(UINT nCode) const { return m_pTreeView->GetNextItem(m_hTreeItem, nCode); }
inline CTreeItem CTreeItem::GetNextSibling() const { return m_pTreeView->GetNextSiblingItem(m_hTreeItem); }
inline CTreeItem CTreeItem::GetPrevSibling() const { return m_pTreeView->GetPrevSiblingItem(m_hTreeItem); }
inline CTreeItem CTreeItem::GetParent() const { return m_pTreeView->GetParentItem(m_hTreeItem); }
inline CTreeItem CTreeItem::GetNextVisible() const { return m_pTreeView->GetNextVisibleItem(m_hTreeItem); }
inline CTreeItem CTreeItem::GetPrevVisible() const { return m_pTreeView->GetPrevVisibleItem(m_hTreeItem); }
inline CTreeItem CTreeItem::AddHead(LPCTSTR lpstrItem, int nImageIndex)
{
    // -1 means no picture: the two image bits stay out of the mask, and the -1 passed below is
    // ignored. Otherwise the same image serves the normal and the selected state.
    UINT nMask = TVIF_TEXT | (nImageIndex != -1 ? TVIF_IMAGE | TVIF_SELECTEDIMAGE : 0);
    // This item is the parent, and TVI_FIRST puts the new one before its other children.
    return m_pTreeView->InsertItem(nMask, lpstrItem, nImageIndex, nImageIndex, 0, 0, 0, m_hTreeItem, TVI_FIRST);
}
inline CTreeItem CTreeItem::AddTail(LPCTSTR lpstrItem, int nImageIndex)
{
    UINT nMask = TVIF_TEXT | (nImageIndex != -1 ? TVIF_IMAGE | TVIF_SELECTEDIMAGE : 0);
    // TVI_LAST puts the new item behind the other children.
    return m_pTreeView->InsertItem(nMask, lpstrItem, nImageIndex, nImageIndex, 0, 0, 0, m_hTreeItem, TVI_LAST);
}
inline CTreeItem CTreeItem::InsertAfter(LPCTSTR lpstrItem, HTREEITEM hItemAfter, int nImageIndex)
{
    UINT nMask = TVIF_TEXT | (nImageIndex != -1 ? TVIF_IMAGE | TVIF_SELECTEDIMAGE : 0);
    // The order of the arguments matters: the parent first, then the sibling to follow.
    return m_pTreeView->InsertItem(nMask, lpstrItem, nImageIndex, nImageIndex, 0, 0, 0, m_hTreeItem, hItemAfter);
}
inline BOOL CTreeItem::GetCheckState() const { return m_pTreeView->GetCheckState(m_hTreeItem); }
inline BOOL CTreeItem::SetCheckState(BOOL bCheck) { return m_pTreeView->SetCheckState(m_hTreeItem, bCheck); }

/////////////////////////////////////////////////////////////////////////////
// CUpDownCtrlT

template <class TBase>
class CUpDownCtrlT : public TBase
{
public:
    // The position members exist in a 16-bit and a 32-bit form; use the latter when values can go
    // beyond -32768 to 32767.
    WTL_CONTROL_WRAPPER(CUpDownCtrlT)
    static LPCTSTR GetWndClassName() { return UPDOWN_CLASS; }

    // Copies up to nAccel entries into pAccel and returns the number of entries the control has.
    // Each entry says after how many seconds the step grows to which size.
    UINT GetAccel(int nAccel, UDACCEL* pAccel) const
    {
        return (UINT)LOWORD(::SendMessage(this->m_hWnd, UDM_GETACCEL, nAccel, (LPARAM)pAccel));
    }
    BOOL SetAccel(int nAccel, UDACCEL* pAccel)
    {
        return (BOOL)LOWORD(::SendMessage(this->m_hWnd, UDM_SETACCEL, nAccel, (LPARAM)pAccel));
    }
    UINT GetBase() const { return (UINT)LOWORD(::SendMessage(this->m_hWnd, UDM_GETBASE, 0, 0)); }
    // 10 or 16; with 16 the buddy shows unsigned hexadecimal numbers. Returns the previous base, 0
    // for a value that is refused.
    int SetBase(int nBase) { return (int)::SendMessage(this->m_hWnd, UDM_SETBASE, nBase, 0); }
    ATL::CWindow GetBuddy() const { return ATL::CWindow((HWND)::SendMessage(this->m_hWnd, UDM_GETBUDDY, 0, 0)); }
    // Returns the previous buddy. Whether the buddy shows the number depends on the
    // UDS_SETBUDDYINT style.
    ATL::CWindow SetBuddy(HWND hWndBuddy)
    {
        return ATL::CWindow((HWND)::SendMessage(this->m_hWnd, UDM_SETBUDDY, (WPARAM)hWndBuddy, 0));
    }
    // The position; pbError (when given) tells whether the buddy's text was no valid number.
    int GetPos(LPBOOL pbError = NULL) const
    {
        DWORD dwRet = (DWORD)::SendMessage(this->m_hWnd, UDM_GETPOS, 0, 0);
        // The high word is non-zero on an error and the low word holds the position.
        if (pbError != NULL)
            *pbError = (HIWORD(dwRet) != 0) ? TRUE : FALSE;
        // Going through short restores the sign: a low word of 0xFFFE is -2 and not 65534.
        return (int)(short)LOWORD(dwRet);
    }
    // Returns the previous position. nPos is cut to 16 bits.
    int SetPos(int nPos) { return (int)(short)LOWORD(::SendMessage(this->m_hWnd, UDM_SETPOS, 0, MAKELPARAM(nPos, 0))); }
    // The control writes the error flag itself here, so the whole result is free for the number.
    int GetPos32(LPBOOL pbError = NULL) const { return (int)::SendMessage(this->m_hWnd, UDM_GETPOS32, 0, (LPARAM)pbError); }
    int SetPos32(int nPos) { return (int)::SendMessage(this->m_hWnd, UDM_SETPOS32, 0, (LPARAM)nPos); }
    DWORD GetRange() const { return (DWORD)::SendMessage(this->m_hWnd, UDM_GETRANGE, 0, 0); }
    void GetRange(int& nLower, int& nUpper) const
    {
        DWORD dwRet = (DWORD)::SendMessage(this->m_hWnd, UDM_GETRANGE, 0, 0);
        // The upper limit is in the low word and the lower one in the high word. 0xFFFB0064
        // therefore reads as lower -5 and upper 100.
        nLower = (int)(short)HIWORD(dwRet);
        nUpper = (int)(short)LOWORD(dwRet);
    }
    // Packs the upper limit first: (-5, 100) is sent as 0xFFFB0064. A lower limit greater than the
    // upper one is allowed and reverses the direction of the arrows.
    void SetRange(int nLower, int nUpper) { ::SendMessage(this->m_hWnd, UDM_SETRANGE, 0, MAKELPARAM(nUpper, nLower)); }
    void SetRange32(int nLower, int nUpper) { ::SendMessage(this->m_hWnd, UDM_SETRANGE32, nLower, nUpper); }
    void GetRange32(int& nLower, int& nUpper) const
    {
        ::SendMessage(this->m_hWnd, UDM_GETRANGE32, (WPARAM)&nLower, (LPARAM)&nUpper);
    }
};

typedef CUpDownCtrlT<ATL::CWindow> CUpDownCtrl;

/////////////////////////////////////////////////////////////////////////////
// CProgressBarCtrlT

template <class TBase>
class CProgressBarCtrlT : public TBase
{
public:
    // Here the low word of a packed range is the minimum, the opposite of the up-down control.
    WTL_CONTROL_WRAPPER(CProgressBarCtrlT)
    static LPCTSTR GetWndClassName() { return PROGRESS_CLASS; }

    // The previous range in 16 bits (low word minimum, high word maximum).
    DWORD SetRange(int nLower, int nUpper) { return (DWORD)::SendMessage(this->m_hWnd, PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper)); }
    // The new limits have 32 bits, but the previous range still comes back in 16 bits each; call
    // GetRange beforehand when the old limits may be larger.
    DWORD SetRange32(int nMin, int nMax) { return (DWORD)::SendMessage(this->m_hWnd, PBM_SETRANGE32, nMin, nMax); }
    // Returns the previous position in 16 bits with its sign. For the current position in full use
    // GetPos.
    int SetPos(int nPos) { return (int)(short)LOWORD(::SendMessage(this->m_hWnd, PBM_SETPOS, nPos, 0)); }
    // Moves by nPos relative to the current position and returns the position before the move.
    int OffsetPos(int nPos) { return (int)(short)LOWORD(::SendMessage(this->m_hWnd, PBM_DELTAPOS, nPos, 0)); }
    // Sets the amount by which StepIt advances; the return value is the previous step.
    int SetStep(int nStep) { return (int)(short)LOWORD(::SendMessage(this->m_hWnd, PBM_SETSTEP, nStep, 0)); }
    UINT GetPos() const { return (UINT)::SendMessage(this->m_hWnd, PBM_GETPOS, 0, 0); }
    // The flag in wParam concerns the return value, which is not used here; both limits are
    // written into the structure.
    void GetRange(PPBRANGE pPBRange) const { ::SendMessage(this->m_hWnd, PBM_GETRANGE, TRUE, (LPARAM)pPBRange); }
    void GetRange(int& nLower, int& nUpper) const
    {
        PBRANGE range = {};
        ::SendMessage(this->m_hWnd, PBM_GETRANGE, TRUE, (LPARAM)&range);
        nLower = range.iLow;
        nUpper = range.iHigh;
    }
    // With no structure given, the flag selects the limit returned: TRUE the lower, FALSE the
    // upper.
    int GetRangeLimit(BOOL bLowLimit) const { return (int)::SendMessage(this->m_hWnd, PBM_GETRANGE, bLowLimit, 0); }
    DWORD SetRangeLimit(int nMin, int nMax) { return SetRange32(nMin, nMax); }
    COLORREF SetBarColor(COLORREF clr) { return (COLORREF)::SendMessage(this->m_hWnd, PBM_SETBARCOLOR, 0, (LPARAM)clr); }
    COLORREF SetBkColor(COLORREF clr) { return (COLORREF)::SendMessage(this->m_hWnd, PBM_SETBKCOLOR, 0, (LPARAM)clr); }
    // Advances by the step and starts again at the minimum when the end is passed, where SetPos
    // would stop at the limit.
    int StepIt() { return (int)(short)LOWORD(::SendMessage(this->m_hWnd, PBM_STEPIT, 0, 0)); }
    // Needs the PBS_MARQUEE style on the control. uUpdateTime is the time between steps in
    // milliseconds, 0 the control's default.
    BOOL SetMarquee(BOOL bMarquee, UINT uUpdateTime = 0U)
    {
        return (BOOL)::SendMessage(this->m_hWnd, PBM_SETMARQUEE, (WPARAM)bMarquee, (LPARAM)uUpdateTime);
    }
};

typedef CProgressBarCtrlT<ATL::CWindow> CProgressBarCtrl;

/////////////////////////////////////////////////////////////////////////////
// CTrackBarCtrlT

template <class TBase>
class CTrackBarCtrlT : public TBase
{
public:
    // Positions, range and selection are logical units chosen by the range, not pixels.
    WTL_CONTROL_WRAPPER(CTrackBarCtrlT)
    static LPCTSTR GetWndClassName() { return TRACKBAR_CLASS; }

    int GetLineSize() const { return (int)::SendMessage(this->m_hWnd, TBM_GETLINESIZE, 0, 0); }
    // The distance an arrow key moves the slider; the page size below is for Page Up, Page Down
    // and clicks in the channel. Both setters return the earlier value.
    int SetLineSize(int nSize) { return (int)::SendMessage(this->m_hWnd, TBM_SETLINESIZE, 0, nSize); }
    int GetPageSize() const { return (int)::SendMessage(this->m_hWnd, TBM_GETPAGESIZE, 0, 0); }
    int SetPageSize(int nSize) { return (int)::SendMessage(this->m_hWnd, TBM_SETPAGESIZE, 0, nSize); }
    int GetRangeMin() const { return (int)::SendMessage(this->m_hWnd, TBM_GETRANGEMIN, 0, 0); }
    // Redrawing is off by default, so that several values can be changed before the bar is painted
    // once.
    void SetRangeMin(int nMin, BOOL bRedraw = FALSE) { ::SendMessage(this->m_hWnd, TBM_SETRANGEMIN, bRedraw, nMin); }
    int GetRangeMax() const { return (int)::SendMessage(this->m_hWnd, TBM_GETRANGEMAX, 0, 0); }
    void SetRangeMax(int nMax, BOOL bRedraw = FALSE) { ::SendMessage(this->m_hWnd, TBM_SETRANGEMAX, bRedraw, nMax); }
    void GetRange(int& nMin, int& nMax) const
    {
        nMin = GetRangeMin();
        nMax = GetRangeMax();
    }
    // Sends two messages because the single range message packs both limits into 16 bits each. The
    // first one never repaints and the second only on request, so the bar is drawn once with both
    // values.
    void SetRange(int nMin, int nMax, BOOL bRedraw = TRUE)
    {
        ::SendMessage(this->m_hWnd, TBM_SETRANGEMIN, FALSE, nMin);
        ::SendMessage(this->m_hWnd, TBM_SETRANGEMAX, bRedraw, nMax);
    }
    int GetSelStart() const { return (int)::SendMessage(this->m_hWnd, TBM_GETSELSTART, 0, 0); }
    // The selection is a marked part of the channel and independent of the slider; the bar must
    // have the TBS_ENABLESELRANGE style.
    void SetSelStart(int nMin, BOOL bRedraw = FALSE) { ::SendMessage(this->m_hWnd, TBM_SETSELSTART, bRedraw, (LPARAM)nMin); }
    int GetSelEnd() const { return (int)::SendMessage(this->m_hWnd, TBM_GETSELEND, 0, 0); }
    void SetSelEnd(int nMax, BOOL bRedraw = FALSE) { ::SendMessage(this->m_hWnd, TBM_SETSELEND, bRedraw, (LPARAM)nMax); }
    void GetSelection(int& nMin, int& nMax) const
    {
        nMin = GetSelStart();
        nMax = GetSelEnd();
    }
    void SetSelection(int nMin, int nMax, BOOL bRedraw = TRUE)
    {
        // Start first without a repaint, then the end with the caller's choice, as in SetRange.
        SetSelStart(nMin, FALSE);
        SetSelEnd(nMax, bRedraw);
    }
    void ClearSel(BOOL bRedraw = FALSE) { ::SendMessage(this->m_hWnd, TBM_CLEARSEL, bRedraw, 0); }
    // For a vertical bar the rectangle is reported as if the bar were horizontal, so width and
    // height have to be exchanged.
    void GetChannelRect(LPRECT lprc) const { ::SendMessage(this->m_hWnd, TBM_GETCHANNELRECT, 0, (LPARAM)lprc); }
    void GetThumbRect(LPRECT lprc) const { ::SendMessage(this->m_hWnd, TBM_GETTHUMBRECT, 0, (LPARAM)lprc); }
    int GetPos() const { return (int)::SendMessage(this->m_hWnd, TBM_GETPOS, 0, 0); }
    // TRUE has the bar repaint with the slider at the new place. The parent is not notified of it.
    void SetPos(int nPos) { ::SendMessage(this->m_hWnd, TBM_SETPOS, TRUE, nPos); }
    // Includes the marks at both ends, which GetTicArray and GetTic leave out.
    UINT GetNumTics() const { return (UINT)::SendMessage(this->m_hWnd, TBM_GETNUMTICS, 0, 0); }
    // The array belongs to the control and changes with the tick marks; copy what is needed and
    // don't free it.
    DWORD* GetTicArray() const { return (DWORD*)::SendMessage(this->m_hWnd, TBM_GETPTICS, 0, 0); }
    int GetTic(int nTic) const { return (int)::SendMessage(this->m_hWnd, TBM_GETTIC, nTic, 0); }
    // Adds one mark at a position; the marks at the two ends are there by themselves.
    BOOL SetTic(int nTic) { return (BOOL)::SendMessage(this->m_hWnd, TBM_SETTIC, 0, nTic); }
    // Gives a place in client coordinates, whereas GetTic gives the logical position.
    int GetTicPos(int nTic) const { return (int)::SendMessage(this->m_hWnd, TBM_GETTICPOS, nTic, 0); }
    // Works with the TBS_AUTOTICKS style: a frequency of 5 puts a mark at every fifth unit.
    void SetTicFreq(int nFreq) { ::SendMessage(this->m_hWnd, TBM_SETTICFREQ, nFreq, 0); }
    void ClearTics(BOOL bRedraw = FALSE) { ::SendMessage(this->m_hWnd, TBM_CLEARTICS, bRedraw, 0); }
    int GetThumbLength() const { return (int)::SendMessage(this->m_hWnd, TBM_GETTHUMBLENGTH, 0, 0); }
    // Has an effect only for a bar with the TBS_FIXEDLENGTH style.
    void SetThumbLength(int nLength) { ::SendMessage(this->m_hWnd, TBM_SETTHUMBLENGTH, nLength, 0); }
    ATL::CWindow GetToolTips() const { return ATL::CWindow((HWND)::SendMessage(this->m_hWnd, TBM_GETTOOLTIPS, 0, 0)); }
    void SetToolTips(HWND hWndTT) { ::SendMessage(this->m_hWnd, TBM_SETTOOLTIPS, (WPARAM)hWndTT, 0); }
    int SetTipSide(int nSide) { return (int)::SendMessage(this->m_hWnd, TBM_SETTIPSIDE, nSide, 0); }
    // bLeft TRUE: the buddy left of (or above) the bar.
    ATL::CWindow GetBuddy(BOOL bLeft = TRUE) const
    {
        return ATL::CWindow((HWND)::SendMessage(this->m_hWnd, TBM_GETBUDDY, bLeft, 0));
    }
    // The bar places the buddy next to its end. Returns the buddy that was there before on the
    // same side.
    ATL::CWindow SetBuddy(HWND hWndBuddy, BOOL bLeft = TRUE)
    {
        return ATL::CWindow((HWND)::SendMessage(this->m_hWnd, TBM_SETBUDDY, bLeft, (LPARAM)hWndBuddy));
    }
};

typedef CTrackBarCtrlT<ATL::CWindow> CTrackBarCtrl;

/////////////////////////////////////////////////////////////////////////////
// CStatusBarCtrlT

template <class TBase>
class CStatusBarCtrlT : public TBase
{
public:
    // A pane is named by its index from 0. The pieces are laid out by SetParts, which belongs
    // before the texts are set.
    WTL_CONTROL_WRAPPER(CStatusBarCtrlT)
    static LPCTSTR GetWndClassName() { return STATUSCLASSNAME; }

    // Fills in at most nParts right edges but returns the number of all panes, so a call with (0,
    // NULL) just counts them.
    int GetParts(int nParts, int* pParts) const { return (int)::SendMessage(this->m_hWnd, SB_GETPARTS, nParts, (LPARAM)pParts); }
    // The numbers are the right edges of the panes in client coordinates, in spite of the
    // parameter's name, and -1 lets the last pane run to the border: {100, 250, -1} gives a second
    // pane 150 wide. They have to be set again when the bar is resized and the panes are to
    // follow.
    BOOL SetParts(int nParts, int* pWidths) { return (BOOL)::SendMessage(this->m_hWnd, SB_SETPARTS, nParts, (LPARAM)pWidths); }
    // The pane's text length; pType (when given) receives the drawing type.
    int GetTextLength(int nPane, int* pType = NULL) const
    {
        // One value carries both answers: the length in the low word and the SBT_ drawing type in
        // the high word.
        DWORD dwRet = (DWORD)::SendMessage(this->m_hWnd, SB_GETTEXTLENGTH, (WPARAM)nPane, 0);
        if (pType != NULL)
            *pType = (int)(short)HIWORD(dwRet);
        return (int)(short)LOWORD(dwRet);
    }
    // The bar is not told the buffer's size, so it must hold GetTextLength(nPane) + 1 characters.
    int GetText(int nPane, LPTSTR lpszText, int* pType = NULL) const
    {
        DWORD dwRet = (DWORD)::SendMessage(this->m_hWnd, SB_GETTEXT, (WPARAM)nPane, (LPARAM)lpszText);
        if (pType != NULL)
            *pType = (int)(short)HIWORD(dwRet);
        return (int)(short)LOWORD(dwRet);
    }
    int GetText(int nPane, CString& strText, int* pType = NULL) const
    {
        // pType is filled here already, so the caller gets the type even when the pane is empty
        // and the function returns early.
        int nLength = GetTextLength(nPane, pType);
        if (nLength <= 0) {
            strText.Empty();
            return 0;
        }
        int nGot = GetText(nPane, strText.GetBuffer(nLength), pType);
        // Takes the length really copied, so the string's length fits its content even if that is
        // less than the room reserved.
        strText.ReleaseBuffer(nGot);
        return nGot;
    }
    BOOL SetText(int nPane, LPCTSTR lpszText, int nType = 0)
    {
        // The pane number is the low byte and the drawing type is laid over the bits above it:
        // pane 1 with SBT_NOBORDERS (0x0100) is sent as 0x0101. nType must therefore leave the low
        // byte empty. Pane 255 is the text of the simple mode.
        return (BOOL)::SendMessage(this->m_hWnd, SB_SETTEXT, (nPane & 0xFF) | nType, (LPARAM)lpszText);
    }
    BOOL GetRect(int nPane, LPRECT lpRect) const { return (BOOL)::SendMessage(this->m_hWnd, SB_GETRECT, nPane, (LPARAM)lpRect); }
    // Horizontal border, vertical border and the gap between panes.
    BOOL GetBorders(int* pBorders) const { return (BOOL)::SendMessage(this->m_hWnd, SB_GETBORDERS, 0, (LPARAM)pBorders); }
    BOOL GetBorders(int& nHorz, int& nVert, int& nSpacing) const
    {
        // The control writes three numbers, so the array must have exactly this room at least.
        int borders[3] = {};
        BOOL bResult = (BOOL)::SendMessage(this->m_hWnd, SB_GETBORDERS, 0, (LPARAM)&borders);
        // On a failure the caller's variables keep their values.
        if (bResult) {
            nHorz = borders[0];
            nVert = borders[1];
            nSpacing = borders[2];
        }
        return bResult;
    }
    // Takes effect when the bar is next laid out, so a size message should follow.
    void SetMinHeight(int nMin) { ::SendMessage(this->m_hWnd, SB_SETMINHEIGHT, nMin, 0); }
    // Simple mode shows a single text in place of the panes; their texts are kept and return when
    // it is switched off.
    BOOL SetSimple(BOOL bSimple = TRUE) { return (BOOL)::SendMessage(this->m_hWnd, SB_SIMPLE, bSimple, 0); }
    BOOL IsSimple() const { return (BOOL)::SendMessage(this->m_hWnd, SB_ISSIMPLE, 0, 0); }
    BOOL GetUnicodeFormat() const { return (BOOL)::SendMessage(this->m_hWnd, SB_GETUNICODEFORMAT, 0, 0); }
    BOOL SetUnicodeFormat(BOOL bUnicode = TRUE) { return (BOOL)::SendMessage(this->m_hWnd, SB_SETUNICODEFORMAT, bUnicode, 0); }
    // The pane and the buffer size share wParam, pane in the low word.
    void GetTipText(int nPane, LPTSTR lpstrText, int nSize) const
    {
        ::SendMessage(this->m_hWnd, SB_GETTIPTEXT, MAKEWPARAM(nPane, nSize), (LPARAM)lpstrText);
    }
    // The bar needs the SBARS_TOOLTIPS style, and the tip appears when the pane has just an icon
    // or its text is cut off.
    void SetTipText(int nPane, LPCTSTR lpstrText) { ::SendMessage(this->m_hWnd, SB_SETTIPTEXT, nPane, (LPARAM)lpstrText); }
    COLORREF SetBkColor(COLORREF clrBk) { return (COLORREF)::SendMessage(this->m_hWnd, SB_SETBKCOLOR, 0, (LPARAM)clrBk); }
    HICON GetIcon(int nPane) const { return (HICON)::SendMessage(this->m_hWnd, SB_GETICON, nPane, 0); }
    // NULL takes the icon away. The bar does not destroy the icon, so its owner must keep it alive
    // while it is shown.
    BOOL SetIcon(int nPane, HICON hIcon) { return (BOOL)::SendMessage(this->m_hWnd, SB_SETICON, nPane, (LPARAM)hIcon); }
};

typedef CStatusBarCtrlT<ATL::CWindow> CStatusBarCtrl;

/////////////////////////////////////////////////////////////////////////////
// CCustomDraw: splits NM_CUSTOMDRAW into one overridable member per drawing stage. Chain the
// default map for the notifications a control sends to this window, map 1 for the ones a parent
// reflects back to this control. A stage whose member the class does not override gets
// CDRF_DODEFAULT.

template <class T>
class CCustomDraw
{
public:
    // T is the derived class itself. It chains to this map, and the handler then finds T's own
    // versions of the stage members at compile time, without virtual functions.
    BEGIN_MSG_MAP(CCustomDraw<T>)
        NOTIFY_CODE_HANDLER(NM_CUSTOMDRAW, OnCustomDraw)
    ALT_MSG_MAP(1)
        REFLECTED_NOTIFY_CODE_HANDLER(NM_CUSTOMDRAW, OnCustomDraw)
    END_MSG_MAP()

    LRESULT OnCustomDraw(int idCtrl, LPNMHDR pnmh, BOOL& bHandled)
    {
        // Calls made through pT pick T's member when T declares one and the default below
        // otherwise. An overriding member needs the same name and must be callable from here.
        T* pT = static_cast<T*>(this);
        LPNMCUSTOMDRAW lpNMCustomDraw = (LPNMCUSTOMDRAW)pnmh;
        // The value returned tells the control how to go on, and it also decides which later
        // stages arrive at all.
        DWORD dwRet = 0;
        // The stages come in a fixed order: first the whole control, then its items. Item stages
        // are sent only if OnPrePaint returned CDRF_NOTIFYITEMDRAW, and the closing stage only
        // after CDRF_NOTIFYPOSTPAINT.
        switch (lpNMCustomDraw->dwDrawStage) {
        case CDDS_PREPAINT:
            dwRet = pT->OnPrePaint(idCtrl, lpNMCustomDraw);
            break;
        case CDDS_POSTPAINT:
            dwRet = pT->OnPostPaint(idCtrl, lpNMCustomDraw);
            break;
        case CDDS_PREERASE:
            dwRet = pT->OnPreErase(idCtrl, lpNMCustomDraw);
            break;
        case CDDS_POSTERASE:
            dwRet = pT->OnPostErase(idCtrl, lpNMCustomDraw);
            break;
        case CDDS_ITEMPREPAINT:
            dwRet = pT->OnItemPrePaint(idCtrl, lpNMCustomDraw);
            break;
        case CDDS_ITEMPOSTPAINT:
            dwRet = pT->OnItemPostPaint(idCtrl, lpNMCustomDraw);
            break;
        case CDDS_ITEMPREERASE:
            dwRet = pT->OnItemPreErase(idCtrl, lpNMCustomDraw);
            break;
        case CDDS_ITEMPOSTERASE:
            dwRet = pT->OnItemPostErase(idCtrl, lpNMCustomDraw);
            break;
        // The sub-item stage is the item stage with one more bit, so it needs a case of its own.
        // It comes when OnItemPrePaint has returned CDRF_NOTIFYSUBITEMDRAW.
        case (CDDS_ITEMPREPAINT | CDDS_SUBITEM):
            dwRet = pT->OnSubItemPrePaint(idCtrl, lpNMCustomDraw);
            break;
        default:
            // Stages without a member here, such as the end of a sub-item, are passed on, so
            // another handler or the default processing can see them.
            bHandled = FALSE;
            break;
        }
        return dwRet;
    }

    // A class that wants to colour items overrides this one too and returns CDRF_NOTIFYITEMDRAW;
    // with the default the control draws everything alone and OnItemPrePaint is not reached.
    DWORD OnPrePaint(int /*idCtrl*/, LPNMCUSTOMDRAW /*lpNMCustomDraw*/) { return CDRF_DODEFAULT; }
    DWORD OnPostPaint(int /*idCtrl*/, LPNMCUSTOMDRAW /*lpNMCustomDraw*/) { return CDRF_DODEFAULT; }
    DWORD OnPreErase(int /*idCtrl*/, LPNMCUSTOMDRAW /*lpNMCustomDraw*/) { return CDRF_DODEFAULT; }
    DWORD OnPostErase(int /*idCtrl*/, LPNMCUSTOMDRAW /*lpNMCustomDraw*/) { return CDRF_DODEFAULT; }
    // The usual place to change the text colours or font of an item. After selecting another font
    // into the device context, return CDRF_NEWFONT so that the control measures again.
    DWORD OnItemPrePaint(int /*idCtrl*/, LPNMCUSTOMDRAW /*lpNMCustomDraw*/) { return CDRF_DODEFAULT; }
    DWORD OnItemPostPaint(int /*idCtrl*/, LPNMCUSTOMDRAW /*lpNMCustomDraw*/) { return CDRF_DODEFAULT; }
    DWORD OnItemPreErase(int /*idCtrl*/, LPNMCUSTOMDRAW /*lpNMCustomDraw*/) { return CDRF_DODEFAULT; }
    DWORD OnItemPostErase(int /*idCtrl*/, LPNMCUSTOMDRAW /*lpNMCustomDraw*/) { return CDRF_DODEFAULT; }
    // For a list view in report view, the structure passed is really an NMLVCUSTOMDRAW, whose
    // iSubItem names the column. Colours set for one column stay in force for the next, so set
    // them each time.
    DWORD OnSubItemPrePaint(int /*idCtrl*/, LPNMCUSTOMDRAW /*lpNMCustomDraw*/) { return CDRF_DODEFAULT; }
};

} // namespace WTL
