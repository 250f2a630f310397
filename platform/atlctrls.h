// Control wrappers of the WTL-style layer: each is a CWindow whose members send the control's
// messages. CXxxT<TBase> can serve as the base of a window implementation (whose class then
// superclasses the control's class); CXxx is the plain wrapper.
#pragma once

#include <atlapp.h>
#include <atlwin.h>
#include <commctrl.h>

namespace WTL {

/////////////////////////////////////////////////////////////////////////////
// CImageListT: an image list handle. CImageList never destroys the list; CImageListManaged
// destroys it when it goes out of scope.

template <bool t_bManaged>
class CImageListT
{
public:
    HIMAGELIST m_hImageList;

    CImageListT(HIMAGELIST hImageList = NULL) : m_hImageList(hImageList) {}
    ~CImageListT()
    {
        if (t_bManaged && m_hImageList != NULL)
            Destroy();
    }
    CImageListT(const CImageListT& other) : m_hImageList(other.m_hImageList)
    {
        static_assert(!t_bManaged, "a managed wrapper cannot be copied");
    }
    CImageListT& operator=(const CImageListT& other)
    {
        static_assert(!t_bManaged, "a managed wrapper cannot be copied");
        m_hImageList = other.m_hImageList;
        return *this;
    }
    CImageListT<t_bManaged>& operator=(HIMAGELIST hImageList)
    {
        Attach(hImageList);
        return *this;
    }

    void Attach(HIMAGELIST hImageList)
    {
        if (t_bManaged && m_hImageList != NULL && m_hImageList != hImageList)
            ImageList_Destroy(m_hImageList);
        m_hImageList = hImageList;
    }
    HIMAGELIST Detach()
    {
        HIMAGELIST hImageList = m_hImageList;
        m_hImageList = NULL;
        return hImageList;
    }
    operator HIMAGELIST() const { return m_hImageList; }
    bool IsNull() const { return m_hImageList == NULL; }

    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow)
    {
        Attach(ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
        return m_hImageList != NULL;
    }
    // From a bitmap resource of the resource list: images cx wide, crMask the transparent colour.
    BOOL Create(ATL::_U_STRINGorID bitmap, int cx, int nGrow, COLORREF crMask)
    {
        Attach(ImageList_LoadBitmap(ModuleHelper::FindResourceInstance(bitmap.m_lpstr, RT_BITMAP), bitmap.m_lpstr,
                                    cx, nGrow, crMask));
        return m_hImageList != NULL;
    }
    BOOL Duplicate(HIMAGELIST hImageList)
    {
        Attach(ImageList_Duplicate(hImageList));
        return m_hImageList != NULL;
    }
    BOOL Destroy()
    {
        if (m_hImageList == NULL)
            return FALSE;
        BOOL bRet = ImageList_Destroy(m_hImageList);
        if (bRet)
            m_hImageList = NULL;
        return bRet;
    }

    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    BOOL SetImageCount(UINT uNewCount) { return ImageList_SetImageCount(m_hImageList, uNewCount); }
    COLORREF GetBkColor() const { return ImageList_GetBkColor(m_hImageList); }
    COLORREF SetBkColor(COLORREF cr) { return ImageList_SetBkColor(m_hImageList, cr); }
    BOOL GetImageInfo(int nImage, IMAGEINFO* pImageInfo) const
    {
        return ImageList_GetImageInfo(m_hImageList, nImage, pImageInfo);
    }
    BOOL GetIconSize(int& cx, int& cy) const { return ImageList_GetIconSize(m_hImageList, &cx, &cy); }
    BOOL GetIconSize(SIZE& size) const
    {
        int cx = 0, cy = 0;
        BOOL bRet = ImageList_GetIconSize(m_hImageList, &cx, &cy);
        size.cx = cx;
        size.cy = cy;
        return bRet;
    }
    BOOL SetIconSize(int cx, int cy) { return ImageList_SetIconSize(m_hImageList, cx, cy); }

    // Adding and replacing images; the index of the new image, -1 on failure.
    int Add(HBITMAP hBitmap, HBITMAP hBitmapMask = NULL) { return ImageList_Add(m_hImageList, hBitmap, hBitmapMask); }
    int Add(HBITMAP hBitmap, COLORREF crMask) { return ImageList_AddMasked(m_hImageList, hBitmap, crMask); }
    int AddIcon(HICON hIcon) { return ImageList_AddIcon(m_hImageList, hIcon); }
    int ReplaceIcon(int nImage, HICON hIcon) { return ImageList_ReplaceIcon(m_hImageList, nImage, hIcon); }
    BOOL Replace(int nImage, HBITMAP hBitmap, HBITMAP hBitmapMask)
    {
        return ImageList_Replace(m_hImageList, nImage, hBitmap, hBitmapMask);
    }
    BOOL Remove(int nImage) { return ImageList_Remove(m_hImageList, nImage); }
    BOOL RemoveAll() { return ImageList_RemoveAll(m_hImageList); }
    HICON ExtractIcon(int nImage) { return ImageList_ExtractIcon(NULL, m_hImageList, nImage); }
    HICON GetIcon(int nIndex, UINT uFlags = ILD_NORMAL) const { return ImageList_GetIcon(m_hImageList, nIndex, uFlags); }
    BOOL SetOverlayImage(int nImage, int nOverlay) { return ImageList_SetOverlayImage(m_hImageList, nImage, nOverlay); }

    BOOL Draw(HDC hDC, int nImage, int x, int y, UINT nStyle) { return ImageList_Draw(m_hImageList, nImage, hDC, x, y, nStyle); }
    BOOL Draw(HDC hDC, int nImage, POINT pt, UINT nStyle) { return ImageList_Draw(m_hImageList, nImage, hDC, pt.x, pt.y, nStyle); }
    BOOL DrawEx(int nImage, HDC hDC, int x, int y, int dx, int dy, COLORREF rgbBk, COLORREF rgbFg, UINT fStyle)
    {
        return ImageList_DrawEx(m_hImageList, nImage, hDC, x, y, dx, dy, rgbBk, rgbFg, fStyle);
    }
};

typedef CImageListT<false> CImageList;
typedef CImageListT<true> CImageListManaged;

/////////////////////////////////////////////////////////////////////////////
// CStaticT

template <class TBase>
class CStaticT : public TBase
{
public:
    CStaticT(HWND hWnd = NULL) : TBase(hWnd) {}
    CStaticT<TBase>& operator=(HWND hWnd)
    {
        this->m_hWnd = hWnd;
        return *this;
    }
    HWND Create(HWND hWndParent, ATL::_U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, ATL::_U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)
    {
        return TBase::Create(GetWndClassName(), hWndParent, rect.m_lpRect, szWindowName, dwStyle, dwExStyle,
                             MenuOrID.m_hMenu, lpCreateParam);
    }
    static LPCTSTR GetWndClassName() { return WC_STATIC; }

    HICON GetIcon() const { return (HICON)::SendMessage(this->m_hWnd, STM_GETICON, 0, 0); }
    HICON SetIcon(HICON hIcon) { return (HICON)::SendMessage(this->m_hWnd, STM_SETICON, (WPARAM)hIcon, 0); }
    HBITMAP GetBitmap() const { return (HBITMAP)::SendMessage(this->m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0); }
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
    CButtonT(HWND hWnd = NULL) : TBase(hWnd) {}
    CButtonT<TBase>& operator=(HWND hWnd)
    {
        this->m_hWnd = hWnd;
        return *this;
    }
    HWND Create(HWND hWndParent, ATL::_U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, ATL::_U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)
    {
        return TBase::Create(GetWndClassName(), hWndParent, rect.m_lpRect, szWindowName, dwStyle, dwExStyle,
                             MenuOrID.m_hMenu, lpCreateParam);
    }
    static LPCTSTR GetWndClassName() { return WC_BUTTON; }

    UINT GetState() const { return (UINT)::SendMessage(this->m_hWnd, BM_GETSTATE, 0, 0); }
    void SetState(BOOL bHighlight) { ::SendMessage(this->m_hWnd, BM_SETSTATE, bHighlight, 0); }
    int GetCheck() const { return (int)::SendMessage(this->m_hWnd, BM_GETCHECK, 0, 0); }
    void SetCheck(int nCheck) { ::SendMessage(this->m_hWnd, BM_SETCHECK, nCheck, 0); }
    UINT GetButtonStyle() const { return (UINT)::GetWindowLong(this->m_hWnd, GWL_STYLE) & 0xFFFF; }
    void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE)
    {
        ::SendMessage(this->m_hWnd, BM_SETSTYLE, nStyle, (LPARAM)bRedraw);
    }
    HICON GetIcon() const { return (HICON)::SendMessage(this->m_hWnd, BM_GETIMAGE, IMAGE_ICON, 0); }
    HICON SetIcon(HICON hIcon) { return (HICON)::SendMessage(this->m_hWnd, BM_SETIMAGE, IMAGE_ICON, (LPARAM)hIcon); }
    HBITMAP GetBitmap() const { return (HBITMAP)::SendMessage(this->m_hWnd, BM_GETIMAGE, IMAGE_BITMAP, 0); }
    HBITMAP SetBitmap(HBITMAP hBitmap)
    {
        return (HBITMAP)::SendMessage(this->m_hWnd, BM_SETIMAGE, IMAGE_BITMAP, (LPARAM)hBitmap);
    }
    void Click() { ::SendMessage(this->m_hWnd, BM_CLICK, 0, 0); }
};

typedef CButtonT<ATL::CWindow> CButton;

/////////////////////////////////////////////////////////////////////////////
// CEditT

template <class TBase>
class CEditT : public TBase
{
public:
    CEditT(HWND hWnd = NULL) : TBase(hWnd) {}
    CEditT<TBase>& operator=(HWND hWnd)
    {
        this->m_hWnd = hWnd;
        return *this;
    }
    HWND Create(HWND hWndParent, ATL::_U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, ATL::_U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)
    {
        return TBase::Create(GetWndClassName(), hWndParent, rect.m_lpRect, szWindowName, dwStyle, dwExStyle,
                             MenuOrID.m_hMenu, lpCreateParam);
    }
    static LPCTSTR GetWndClassName() { return WC_EDIT; }

    BOOL CanUndo() const { return (BOOL)::SendMessage(this->m_hWnd, EM_CANUNDO, 0, 0); }
    int GetLineCount() const { return (int)::SendMessage(this->m_hWnd, EM_GETLINECOUNT, 0, 0); }
    BOOL GetModify() const { return (BOOL)::SendMessage(this->m_hWnd, EM_GETMODIFY, 0, 0); }
    void SetModify(BOOL bModified = TRUE) { ::SendMessage(this->m_hWnd, EM_SETMODIFY, bModified, 0); }
    void GetRect(LPRECT lpRect) const { ::SendMessage(this->m_hWnd, EM_GETRECT, 0, (LPARAM)lpRect); }
    DWORD GetSel() const { return (DWORD)::SendMessage(this->m_hWnd, EM_GETSEL, 0, 0); }
    void GetSel(int& nStartChar, int& nEndChar) const
    {
        ::SendMessage(this->m_hWnd, EM_GETSEL, (WPARAM)&nStartChar, (LPARAM)&nEndChar);
    }
    void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE)
    {
        ::SendMessage(this->m_hWnd, EM_SETSEL, nStartChar, nEndChar);
        if (!bNoScroll)
            ::SendMessage(this->m_hWnd, EM_SCROLLCARET, 0, 0);
    }
    void SetSelAll(BOOL bNoScroll = FALSE) { SetSel(0, -1, bNoScroll); }
    void SetSelNone(BOOL bNoScroll = FALSE) { SetSel(-1, 0, bNoScroll); }
    UINT GetLimitText() const { return (UINT)::SendMessage(this->m_hWnd, EM_GETLIMITTEXT, 0, 0); }
    void SetLimitText(UINT nMax) { ::SendMessage(this->m_hWnd, EM_SETLIMITTEXT, nMax, 0); }
    void LimitText(int nChars = 0) { ::SendMessage(this->m_hWnd, EM_LIMITTEXT, nChars, 0); }
    // Copies line nIndex into the buffer (not NUL-terminated by the control); returns its length.
    int GetLine(int nIndex, LPTSTR lpszBuffer, int nMaxLength) const
    {
        if (nMaxLength <= 0)
            return 0;
        *(LPWORD)lpszBuffer = (WORD)nMaxLength;
        return (int)::SendMessage(this->m_hWnd, EM_GETLINE, nIndex, (LPARAM)lpszBuffer);
    }
    int LineIndex(int nLine = -1) const { return (int)::SendMessage(this->m_hWnd, EM_LINEINDEX, nLine, 0); }
    int LineLength(int nLine = -1) const { return (int)::SendMessage(this->m_hWnd, EM_LINELENGTH, nLine, 0); }
    int LineFromChar(int nIndex = -1) const { return (int)::SendMessage(this->m_hWnd, EM_LINEFROMCHAR, nIndex, 0); }
    void ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo = FALSE)
    {
        ::SendMessage(this->m_hWnd, EM_REPLACESEL, (WPARAM)bCanUndo, (LPARAM)lpszNewText);
    }
    // Puts the text at the end (and scrolls to it unless told not to).
    void AppendText(LPCTSTR lpstrText, BOOL bNoScroll = FALSE, BOOL bCanUndo = FALSE)
    {
        int nLen = ::GetWindowTextLength(this->m_hWnd);
        SetSel(nLen, nLen, bNoScroll);
        ReplaceSel(lpstrText, bCanUndo);
    }
    BOOL SetReadOnly(BOOL bReadOnly = TRUE) { return (BOOL)::SendMessage(this->m_hWnd, EM_SETREADONLY, bReadOnly, 0); }
    TCHAR GetPasswordChar() const { return (TCHAR)::SendMessage(this->m_hWnd, EM_GETPASSWORDCHAR, 0, 0); }
    void SetPasswordChar(TCHAR ch) { ::SendMessage(this->m_hWnd, EM_SETPASSWORDCHAR, ch, 0); }
    BOOL Undo() { return (BOOL)::SendMessage(this->m_hWnd, EM_UNDO, 0, 0); }
    void EmptyUndoBuffer() { ::SendMessage(this->m_hWnd, EM_EMPTYUNDOBUFFER, 0, 0); }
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
    CComboBoxT(HWND hWnd = NULL) : TBase(hWnd) {}
    CComboBoxT<TBase>& operator=(HWND hWnd)
    {
        this->m_hWnd = hWnd;
        return *this;
    }
    HWND Create(HWND hWndParent, ATL::_U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, ATL::_U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)
    {
        return TBase::Create(GetWndClassName(), hWndParent, rect.m_lpRect, szWindowName, dwStyle, dwExStyle,
                             MenuOrID.m_hMenu, lpCreateParam);
    }
    static LPCTSTR GetWndClassName() { return WC_COMBOBOX; }

    int GetCount() const { return (int)::SendMessage(this->m_hWnd, CB_GETCOUNT, 0, 0); }
    int GetCurSel() const { return (int)::SendMessage(this->m_hWnd, CB_GETCURSEL, 0, 0); }
    int SetCurSel(int nSelect) { return (int)::SendMessage(this->m_hWnd, CB_SETCURSEL, nSelect, 0); }
    DWORD_PTR GetItemData(int nIndex) const { return (DWORD_PTR)::SendMessage(this->m_hWnd, CB_GETITEMDATA, nIndex, 0); }
    int SetItemData(int nIndex, DWORD_PTR dwItemData)
    {
        return (int)::SendMessage(this->m_hWnd, CB_SETITEMDATA, nIndex, (LPARAM)dwItemData);
    }
    void* GetItemDataPtr(int nIndex) const { return (void*)GetItemData(nIndex); }
    int SetItemDataPtr(int nIndex, void* pData) { return SetItemData(nIndex, (DWORD_PTR)pData); }
    int GetLBText(int nIndex, LPTSTR lpszText) const
    {
        return (int)::SendMessage(this->m_hWnd, CB_GETLBTEXT, nIndex, (LPARAM)lpszText);
    }
    int GetLBTextLen(int nIndex) const { return (int)::SendMessage(this->m_hWnd, CB_GETLBTEXTLEN, nIndex, 0); }
    // The item's text as a new BSTR (freed first when the caller passed one).
    BOOL GetLBTextBSTR(int nIndex, BSTR& bstrText) const
    {
        ::SysFreeString(bstrText);
        bstrText = NULL;
        int nLen = GetLBTextLen(nIndex);
        if (nLen == CB_ERR)
            return FALSE;
        bstrText = ::SysAllocStringLen(NULL, (UINT)nLen);
        if (bstrText == NULL)
            return FALSE;
        int nGot = GetLBText(nIndex, bstrText);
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
        int nGot = GetLBText(nIndex, strText.GetBuffer(nLen));
        strText.ReleaseBuffer(nGot >= 0 ? nGot : 0);
        return nGot;
    }
    int GetItemHeight(int nIndex) const { return (int)::SendMessage(this->m_hWnd, CB_GETITEMHEIGHT, nIndex, 0); }
    int SetItemHeight(int nIndex, UINT cyItemHeight)
    {
        return (int)::SendMessage(this->m_hWnd, CB_SETITEMHEIGHT, nIndex, MAKELONG(cyItemHeight, 0));
    }
    BOOL GetDroppedState() const { return (BOOL)::SendMessage(this->m_hWnd, CB_GETDROPPEDSTATE, 0, 0); }
    void ShowDropDown(BOOL bShowIt = TRUE) { ::SendMessage(this->m_hWnd, CB_SHOWDROPDOWN, bShowIt, 0); }
    int SetDroppedWidth(UINT nWidth) { return (int)::SendMessage(this->m_hWnd, CB_SETDROPPEDWIDTH, nWidth, 0); }
    BOOL LimitText(int nMaxChars) { return (BOOL)::SendMessage(this->m_hWnd, CB_LIMITTEXT, nMaxChars, 0); }
    DWORD GetEditSel() const { return (DWORD)::SendMessage(this->m_hWnd, CB_GETEDITSEL, 0, 0); }
    BOOL SetEditSel(int nStartChar, int nEndChar)
    {
        return (BOOL)::SendMessage(this->m_hWnd, CB_SETEDITSEL, 0, MAKELONG(nStartChar, nEndChar));
    }

    int AddString(LPCTSTR lpszString) { return (int)::SendMessage(this->m_hWnd, CB_ADDSTRING, 0, (LPARAM)lpszString); }
    int DeleteString(UINT nIndex) { return (int)::SendMessage(this->m_hWnd, CB_DELETESTRING, nIndex, 0); }
    int InsertString(int nIndex, LPCTSTR lpszString)
    {
        return (int)::SendMessage(this->m_hWnd, CB_INSERTSTRING, nIndex, (LPARAM)lpszString);
    }
    void ResetContent() { ::SendMessage(this->m_hWnd, CB_RESETCONTENT, 0, 0); }
    int FindString(int nStartAfter, LPCTSTR lpszString) const
    {
        return (int)::SendMessage(this->m_hWnd, CB_FINDSTRING, nStartAfter, (LPARAM)lpszString);
    }
    int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const
    {
        return (int)::SendMessage(this->m_hWnd, CB_FINDSTRINGEXACT, nIndexStart, (LPARAM)lpszFind);
    }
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
    CComboBoxExT(HWND hWnd = NULL) : CComboBoxT<TBase>(hWnd) {}
    CComboBoxExT<TBase>& operator=(HWND hWnd)
    {
        this->m_hWnd = hWnd;
        return *this;
    }
    HWND Create(HWND hWndParent, ATL::_U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, ATL::_U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)
    {
        return TBase::Create(GetWndClassName(), hWndParent, rect.m_lpRect, szWindowName, dwStyle, dwExStyle,
                             MenuOrID.m_hMenu, lpCreateParam);
    }
    static LPCTSTR GetWndClassName() { return WC_COMBOBOXEX; }

    CImageList GetImageList() const { return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, CBEM_GETIMAGELIST, 0, 0)); }
    CImageList SetImageList(HIMAGELIST hImageList)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, CBEM_SETIMAGELIST, 0, (LPARAM)hImageList));
    }
    DWORD GetExtendedStyle() const { return (DWORD)::SendMessage(this->m_hWnd, CBEM_GETEXTENDEDSTYLE, 0, 0); }
    DWORD SetExtendedStyle(DWORD dwExMask, DWORD dwExStyle)
    {
        return (DWORD)::SendMessage(this->m_hWnd, CBEM_SETEXTENDEDSTYLE, dwExMask, dwExStyle);
    }
    BOOL GetUnicodeFormat() const { return (BOOL)::SendMessage(this->m_hWnd, CBEM_GETUNICODEFORMAT, 0, 0); }
    BOOL SetUnicodeFormat(BOOL bUnicode = TRUE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, CBEM_SETUNICODEFORMAT, bUnicode, 0);
    }
    ATL::CWindow GetComboCtrl() const { return ATL::CWindow((HWND)::SendMessage(this->m_hWnd, CBEM_GETCOMBOCONTROL, 0, 0)); }
    ATL::CWindow GetEditCtrl() const { return ATL::CWindow((HWND)::SendMessage(this->m_hWnd, CBEM_GETEDITCONTROL, 0, 0)); }
    BOOL HasEditChanged() const { return (BOOL)::SendMessage(this->m_hWnd, CBEM_HASEDITCHANGED, 0, 0); }

    // Items; InsertItem returns the new index, -1 on failure.
    int InsertItem(const COMBOBOXEXITEM* lpcCBItem)
    {
        return (int)::SendMessage(this->m_hWnd, CBEM_INSERTITEM, 0, (LPARAM)lpcCBItem);
    }
    int InsertItem(UINT nMask, int nIndex, LPCTSTR lpszItem, int nImage, int nSelImage, int iIndent, int iOverlay,
                   LPARAM lParam)
    {
        COMBOBOXEXITEM cbex = {};
        cbex.mask = nMask;
        cbex.iItem = nIndex;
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
        return InsertItem(CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_INDENT | CBEIF_LPARAM, nIndex,
                          lpszItem, nImage, nSelImage, iIndent, 0, lParam);
    }
    int AddItem(LPCTSTR lpszItem, int nImage, int nSelImage, int iIndent, LPARAM lParam = 0)
    {
        return InsertItem(-1, lpszItem, nImage, nSelImage, iIndent, lParam);
    }
    int DeleteItem(int nIndex) { return (int)::SendMessage(this->m_hWnd, CBEM_DELETEITEM, nIndex, 0); }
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
    CTabCtrlT(HWND hWnd = NULL) : TBase(hWnd) {}
    CTabCtrlT<TBase>& operator=(HWND hWnd)
    {
        this->m_hWnd = hWnd;
        return *this;
    }
    HWND Create(HWND hWndParent, ATL::_U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, ATL::_U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)
    {
        return TBase::Create(GetWndClassName(), hWndParent, rect.m_lpRect, szWindowName, dwStyle, dwExStyle,
                             MenuOrID.m_hMenu, lpCreateParam);
    }
    static LPCTSTR GetWndClassName() { return WC_TABCONTROL; }

    CImageList GetImageList() const { return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TCM_GETIMAGELIST, 0, 0)); }
    CImageList SetImageList(HIMAGELIST hImageList)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TCM_SETIMAGELIST, 0, (LPARAM)hImageList));
    }
    int GetItemCount() const { return (int)::SendMessage(this->m_hWnd, TCM_GETITEMCOUNT, 0, 0); }
    BOOL GetItem(int nItem, LPTCITEM pTabCtrlItem) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, TCM_GETITEM, nItem, (LPARAM)pTabCtrlItem);
    }
    BOOL SetItem(int nItem, LPTCITEM pTabCtrlItem)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TCM_SETITEM, nItem, (LPARAM)pTabCtrlItem);
    }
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
    int SetCurSel(int nItem) { return (int)::SendMessage(this->m_hWnd, TCM_SETCURSEL, nItem, 0); }
    int GetCurFocus() const { return (int)::SendMessage(this->m_hWnd, TCM_GETCURFOCUS, 0, 0); }
    void SetCurFocus(int nItem) { ::SendMessage(this->m_hWnd, TCM_SETCURFOCUS, nItem, 0); }
    SIZE SetItemSize(SIZE size)
    {
        DWORD dwSize = (DWORD)::SendMessage(this->m_hWnd, TCM_SETITEMSIZE, 0, MAKELPARAM(size.cx, size.cy));
        SIZE sizeRet = { (short)LOWORD(dwSize), (short)HIWORD(dwSize) };
        return sizeRet;
    }
    void SetPadding(SIZE size) { ::SendMessage(this->m_hWnd, TCM_SETPADDING, 0, MAKELPARAM(size.cx, size.cy)); }
    int GetRowCount() const { return (int)::SendMessage(this->m_hWnd, TCM_GETROWCOUNT, 0, 0); }
    int SetMinTabWidth(int nWidth = -1) { return (int)::SendMessage(this->m_hWnd, TCM_SETMINTABWIDTH, 0, nWidth); }
    DWORD GetExtendedStyle() const { return (DWORD)::SendMessage(this->m_hWnd, TCM_GETEXTENDEDSTYLE, 0, 0); }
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
    int AddItem(LPTCITEM pTabCtrlItem) { return InsertItem(GetItemCount(), pTabCtrlItem); }
    int AddItem(UINT mask, LPCTSTR lpszItem, int iImage, LPARAM lParam)
    {
        return InsertItem(GetItemCount(), mask, lpszItem, iImage, lParam);
    }
    int AddItem(LPCTSTR lpszItem) { return InsertItem(GetItemCount(), lpszItem); }
    BOOL DeleteItem(int nItem) { return (BOOL)::SendMessage(this->m_hWnd, TCM_DELETEITEM, nItem, 0); }
    BOOL DeleteAllItems() { return (BOOL)::SendMessage(this->m_hWnd, TCM_DELETEALLITEMS, 0, 0); }
    // bLarger FALSE: the display area of a window rectangle; TRUE: the window rectangle of a
    // display area.
    void AdjustRect(BOOL bLarger, LPRECT lpRect)
    {
        ::SendMessage(this->m_hWnd, TCM_ADJUSTRECT, bLarger, (LPARAM)lpRect);
    }
    void RemoveImage(int nImage) { ::SendMessage(this->m_hWnd, TCM_REMOVEIMAGE, nImage, 0); }
    int HitTest(TC_HITTESTINFO* pHitTestInfo) const
    {
        return (int)::SendMessage(this->m_hWnd, TCM_HITTEST, 0, (LPARAM)pHitTestInfo);
    }
    void DeselectAll(BOOL bExcludeFocus = TRUE) { ::SendMessage(this->m_hWnd, TCM_DESELECTALL, bExcludeFocus, 0); }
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
    CHotKeyCtrlT(HWND hWnd = NULL) : TBase(hWnd) {}
    CHotKeyCtrlT<TBase>& operator=(HWND hWnd)
    {
        this->m_hWnd = hWnd;
        return *this;
    }
    HWND Create(HWND hWndParent, ATL::_U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, ATL::_U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)
    {
        return TBase::Create(GetWndClassName(), hWndParent, rect.m_lpRect, szWindowName, dwStyle, dwExStyle,
                             MenuOrID.m_hMenu, lpCreateParam);
    }
    static LPCTSTR GetWndClassName() { return HOTKEY_CLASS; }

    // Low byte: virtual key; high byte: HOTKEYF_ modifier flags.
    DWORD GetHotKey() const { return (DWORD)::SendMessage(this->m_hWnd, HKM_GETHOTKEY, 0, 0); }
    void GetHotKey(WORD& wVirtualKeyCode, WORD& wModifiers) const
    {
        DWORD dw = (DWORD)::SendMessage(this->m_hWnd, HKM_GETHOTKEY, 0, 0);
        wVirtualKeyCode = LOBYTE(LOWORD(dw));
        wModifiers = HIBYTE(LOWORD(dw));
    }
    void SetHotKey(WORD wVirtualKeyCode, WORD wModifiers)
    {
        ::SendMessage(this->m_hWnd, HKM_SETHOTKEY, MAKEWORD(wVirtualKeyCode, wModifiers), 0);
    }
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
    CListViewCtrlT(HWND hWnd = NULL) : TBase(hWnd) {}
    CListViewCtrlT<TBase>& operator=(HWND hWnd)
    {
        this->m_hWnd = hWnd;
        return *this;
    }
    HWND Create(HWND hWndParent, ATL::_U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, ATL::_U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)
    {
        return TBase::Create(GetWndClassName(), hWndParent, rect.m_lpRect, szWindowName, dwStyle, dwExStyle,
                             MenuOrID.m_hMenu, lpCreateParam);
    }
    static LPCTSTR GetWndClassName() { return WC_LISTVIEW; }

    // Appearance
    COLORREF GetBkColor() const { return (COLORREF)::SendMessage(this->m_hWnd, LVM_GETBKCOLOR, 0, 0); }
    BOOL SetBkColor(COLORREF cr) { return (BOOL)::SendMessage(this->m_hWnd, LVM_SETBKCOLOR, 0, cr); }
    COLORREF GetTextColor() const { return (COLORREF)::SendMessage(this->m_hWnd, LVM_GETTEXTCOLOR, 0, 0); }
    BOOL SetTextColor(COLORREF cr) { return (BOOL)::SendMessage(this->m_hWnd, LVM_SETTEXTCOLOR, 0, cr); }
    COLORREF GetTextBkColor() const { return (COLORREF)::SendMessage(this->m_hWnd, LVM_GETTEXTBKCOLOR, 0, 0); }
    BOOL SetTextBkColor(COLORREF cr) { return (BOOL)::SendMessage(this->m_hWnd, LVM_SETTEXTBKCOLOR, 0, cr); }
    CImageList GetImageList(int nImageListType) const
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, LVM_GETIMAGELIST, nImageListType, 0));
    }
    CImageList SetImageList(HIMAGELIST hImageList, int nImageList)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, LVM_SETIMAGELIST, nImageList, (LPARAM)hImageList));
    }
    DWORD GetExtendedListViewStyle() const { return (DWORD)::SendMessage(this->m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0); }
    // dwExMask 0 changes every extended style.
    DWORD SetExtendedListViewStyle(DWORD dwExStyle, DWORD dwExMask = 0)
    {
        return (DWORD)::SendMessage(this->m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, dwExMask, dwExStyle);
    }
    DWORD GetViewType() const { return this->GetStyle() & LVS_TYPEMASK; }
    DWORD SetViewType(DWORD dwType)
    {
        DWORD dwOldType = GetViewType();
        if (dwType != dwOldType)
            this->ModifyStyle(LVS_TYPEMASK, dwType & LVS_TYPEMASK);
        return dwOldType;
    }
    ATL::CWindow GetHeader() const { return ATL::CWindow((HWND)::SendMessage(this->m_hWnd, LVM_GETHEADER, 0, 0)); }
    HWND GetToolTips() const { return (HWND)::SendMessage(this->m_hWnd, LVM_GETTOOLTIPS, 0, 0); }

    // Counts and item state
    int GetItemCount() const { return (int)::SendMessage(this->m_hWnd, LVM_GETITEMCOUNT, 0, 0); }
    BOOL SetItemCount(int nItems) { return (BOOL)::SendMessage(this->m_hWnd, LVM_SETITEMCOUNT, nItems, 0); }
    BOOL SetItemCountEx(int nItems, DWORD dwFlags)
    {
        return (BOOL)::SendMessage(this->m_hWnd, LVM_SETITEMCOUNT, nItems, dwFlags);
    }
    UINT GetSelectedCount() const { return (UINT)::SendMessage(this->m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0); }
    int GetSelectedIndex() const { return GetNextItem(-1, LVNI_ALL | LVNI_SELECTED); }
    int GetNextItem(int nItem, int nFlags) const
    {
        return (int)::SendMessage(this->m_hWnd, LVM_GETNEXTITEM, nItem, MAKELPARAM(nFlags, 0));
    }
    int GetTopIndex() const { return (int)::SendMessage(this->m_hWnd, LVM_GETTOPINDEX, 0, 0); }
    int GetCountPerPage() const { return (int)::SendMessage(this->m_hWnd, LVM_GETCOUNTPERPAGE, 0, 0); }
    UINT GetItemState(int nItem, UINT nMask) const
    {
        return (UINT)::SendMessage(this->m_hWnd, LVM_GETITEMSTATE, nItem, nMask);
    }
    BOOL SetItemState(int nItem, UINT nState, UINT nStateMask)
    {
        LVITEM lvi = {};
        lvi.state = nState;
        lvi.stateMask = nStateMask;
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
        return (uRet >> 12) - 1;
    }
    BOOL SetCheckState(int nItem, BOOL bCheck)
    {
        int nCheck = bCheck ? 2 : 1;
        return SetItemState(nItem, INDEXTOSTATEIMAGEMASK(nCheck), LVIS_STATEIMAGEMASK);
    }
    BOOL SelectItem(int nIndex)
    {
        if ((this->GetStyle() & LVS_SINGLESEL) == 0)
            SetItemState(-1, 0, LVIS_SELECTED);
        BOOL bRet = SetItemState(nIndex, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        if (bRet)
            bRet = EnsureVisible(nIndex, FALSE);
        return bRet;
    }

    // Items
    BOOL GetItem(LPLVITEM pItem) const { return (BOOL)::SendMessage(this->m_hWnd, LVM_GETITEM, 0, (LPARAM)pItem); }
    BOOL SetItem(const LVITEM* pItem) { return (BOOL)::SendMessage(this->m_hWnd, LVM_SETITEM, 0, (LPARAM)pItem); }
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
    int GetItemText(int nItem, int nSubItem, LPTSTR lpszText, int nLen) const
    {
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
        bstrText = NULL;
        for (int nLen = 256; nLen <= 0x100000; nLen *= 2) {
            BSTR bstr = ::SysAllocStringLen(NULL, (UINT)nLen);
            if (bstr == NULL)
                return FALSE;
            int nRes = GetItemText(nItem, nSubItem, bstr, nLen + 1);
            if (nRes < nLen) {
                bstrText = ::SysAllocStringLen(bstr, (UINT)nRes);
                ::SysFreeString(bstr);
                return bstrText != NULL;
            }
            ::SysFreeString(bstr);
        }
        return FALSE;
    }
    // The sub-item's text, of any length; returns its length.
    int GetItemText(int nItem, int nSubItem, CString& strText) const
    {
        strText.Empty();
        for (int nLen = 256; nLen <= 0x100000; nLen *= 2) {
            int nRes = GetItemText(nItem, nSubItem, strText.GetBuffer(nLen), nLen + 1);
            strText.ReleaseBuffer(nRes >= 0 ? nRes : 0);
            if (nRes < nLen)
                return strText.GetLength();
        }
        return strText.GetLength();
    }
    BOOL SetItemText(int nItem, int nSubItem, LPCTSTR lpszText)
    {
        return SetItem(nItem, nSubItem, LVIF_TEXT, lpszText, 0, 0, 0, 0);
    }
    DWORD_PTR GetItemData(int nItem) const
    {
        LVITEM lvi = {};
        lvi.iItem = nItem;
        lvi.mask = LVIF_PARAM;
        BOOL bRet = (BOOL)::SendMessage(this->m_hWnd, LVM_GETITEM, 0, (LPARAM)&lvi);
        return bRet ? (DWORD_PTR)lvi.lParam : 0;
    }
    BOOL SetItemData(int nItem, DWORD_PTR dwData)
    {
        return SetItem(nItem, 0, LVIF_PARAM, NULL, 0, 0, 0, (LPARAM)dwData);
    }
    BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const
    {
        lpRect->left = (LONG)nCode;
        return (BOOL)::SendMessage(this->m_hWnd, LVM_GETITEMRECT, (WPARAM)nItem, (LPARAM)lpRect);
    }
    BOOL GetSubItemRect(int nItem, int nSubItem, int nFlag, LPRECT lpRect) const
    {
        lpRect->top = nSubItem;
        lpRect->left = nFlag;
        return (BOOL)::SendMessage(this->m_hWnd, LVM_GETSUBITEMRECT, nItem, (LPARAM)lpRect);
    }

    // InsertItem returns the new index, -1 on failure.
    int InsertItem(const LVITEM* pItem) { return (int)::SendMessage(this->m_hWnd, LVM_INSERTITEM, 0, (LPARAM)pItem); }
    int InsertItem(UINT nMask, int nItem, LPCTSTR lpszItem, UINT nState, UINT nStateMask, int nImage, LPARAM lParam)
    {
        LVITEM item = {};
        item.mask = nMask;
        item.iItem = nItem;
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
    int AddItem(int nItem, int nSubItem, LPCTSTR strItem, int nImageIndex = -3)
    {
        LVITEM lvItem = {};
        lvItem.mask = LVIF_TEXT;
        lvItem.iItem = nItem;
        lvItem.iSubItem = nSubItem;
        lvItem.pszText = (LPTSTR)strItem;
        if (nImageIndex != -3) {
            lvItem.mask |= LVIF_IMAGE;
            lvItem.iImage = nImageIndex;
        }
        if (nSubItem == 0)
            return InsertItem(&lvItem);
        return SetItem(&lvItem) ? nItem : -1;
    }
    BOOL DeleteItem(int nItem) { return (BOOL)::SendMessage(this->m_hWnd, LVM_DELETEITEM, nItem, 0); }
    BOOL DeleteAllItems() { return (BOOL)::SendMessage(this->m_hWnd, LVM_DELETEALLITEMS, 0, 0); }
    int FindItem(LVFINDINFO* pFindInfo, int nStart = -1) const
    {
        return (int)::SendMessage(this->m_hWnd, LVM_FINDITEM, nStart, (LPARAM)pFindInfo);
    }
    int FindItem(LPCTSTR lpstrFind, bool bPartial = true, bool bWrap = false, int nStart = -1) const
    {
        LVFINDINFO lvfi = {};
        lvfi.flags = LVFI_STRING | (bWrap ? LVFI_WRAP : 0) | (bPartial ? LVFI_PARTIAL : 0);
        lvfi.psz = lpstrFind;
        return FindItem(&lvfi, nStart);
    }
    int HitTest(LVHITTESTINFO* pHitTestInfo) const
    {
        return (int)::SendMessage(this->m_hWnd, LVM_HITTEST, 0, (LPARAM)pHitTestInfo);
    }
    int HitTest(POINT pt, UINT* pFlags) const
    {
        LVHITTESTINFO hti = {};
        hti.pt = pt;
        int nRes = (int)::SendMessage(this->m_hWnd, LVM_HITTEST, 0, (LPARAM)&hti);
        if (pFlags != NULL)
            *pFlags = hti.flags;
        return nRes;
    }
    BOOL EnsureVisible(int nItem, BOOL bPartialOK)
    {
        return (BOOL)::SendMessage(this->m_hWnd, LVM_ENSUREVISIBLE, nItem, MAKELPARAM(bPartialOK, 0));
    }
    BOOL RedrawItems(int nFirst, int nLast) { return (BOOL)::SendMessage(this->m_hWnd, LVM_REDRAWITEMS, nFirst, nLast); }
    BOOL Update(int nItem) { return (BOOL)::SendMessage(this->m_hWnd, LVM_UPDATE, nItem, 0); }
    BOOL Scroll(SIZE size) { return (BOOL)::SendMessage(this->m_hWnd, LVM_SCROLL, size.cx, size.cy); }
    BOOL Arrange(UINT nCode) { return (BOOL)::SendMessage(this->m_hWnd, LVM_ARRANGE, nCode, 0); }
    HWND EditLabel(int nItem) { return (HWND)::SendMessage(this->m_hWnd, LVM_EDITLABEL, nItem, 0); }
    BOOL SortItems(PFNLVCOMPARE pfnCompare, LPARAM lParamSort)
    {
        return (BOOL)::SendMessage(this->m_hWnd, LVM_SORTITEMS, (WPARAM)lParamSort, (LPARAM)pfnCompare);
    }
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
        if (iOrder != -1) {
            column.mask |= LVCF_ORDER;
            column.iOrder = iOrder;
        }
        return InsertColumn(nCol, &column);
    }
    int AddColumn(LPCTSTR strColumn, int nItem, int nSubItem = -1,
                  int nMask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, int nFmt = LVCFMT_LEFT)
    {
        const int cxOffset = 15;
        LVCOLUMN lvc = {};
        lvc.mask = nMask;
        lvc.fmt = nFmt;
        lvc.pszText = (LPTSTR)strColumn;
        lvc.cx = GetStringWidth(lvc.pszText) + cxOffset;
        if (nMask & LVCF_SUBITEM)
            lvc.iSubItem = (nSubItem != -1) ? nSubItem : nItem;
        return InsertColumn(nItem, &lvc);
    }
    BOOL DeleteColumn(int nCol) { return (BOOL)::SendMessage(this->m_hWnd, LVM_DELETECOLUMN, nCol, 0); }
    int GetStringWidth(LPCTSTR lpsz) const { return (int)::SendMessage(this->m_hWnd, LVM_GETSTRINGWIDTH, 0, (LPARAM)lpsz); }
};

typedef CListViewCtrlT<ATL::CWindow> CListViewCtrl;

/////////////////////////////////////////////////////////////////////////////
// CToolBarCtrlT

template <class TBase>
class CToolBarCtrlT : public TBase
{
public:
    CToolBarCtrlT(HWND hWnd = NULL) : TBase(hWnd) {}
    CToolBarCtrlT<TBase>& operator=(HWND hWnd)
    {
        this->m_hWnd = hWnd;
        return *this;
    }
    HWND Create(HWND hWndParent, ATL::_U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, ATL::_U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)
    {
        return TBase::Create(GetWndClassName(), hWndParent, rect.m_lpRect, szWindowName, dwStyle, dwExStyle,
                             MenuOrID.m_hMenu, lpCreateParam);
    }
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
    BOOL SetState(int nID, UINT nState) { return (BOOL)::SendMessage(this->m_hWnd, TB_SETSTATE, nID, MAKELPARAM(nState, 0)); }
    BOOL EnableButton(int nID, BOOL bEnable = TRUE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_ENABLEBUTTON, nID, MAKELPARAM(bEnable, 0));
    }
    BOOL CheckButton(int nID, BOOL bCheck = TRUE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_CHECKBUTTON, nID, MAKELPARAM(bCheck, 0));
    }
    BOOL PressButton(int nID, BOOL bPress = TRUE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_PRESSBUTTON, nID, MAKELPARAM(bPress, 0));
    }
    BOOL HideButton(int nID, BOOL bHide = TRUE)
    {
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
    void SetButtonStructSize(int nSize = sizeof(TBBUTTON))
    {
        ::SendMessage(this->m_hWnd, TB_BUTTONSTRUCTSIZE, nSize, 0);
    }
    BOOL AddButtons(int nNumButtons, LPCTBBUTTON lpButtons)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_ADDBUTTONS, nNumButtons, (LPARAM)lpButtons);
    }
    BOOL InsertButton(int nIndex, LPCTBBUTTON lpButton)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_INSERTBUTTON, nIndex, (LPARAM)lpButton);
    }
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
    BOOL AddButton(LPCTBBUTTON lpButton) { return InsertButton(-1, lpButton); }
    BOOL AddButton(int iCommand, BYTE bsStyle, BYTE bsState, int iBitmap, INT_PTR iString, DWORD_PTR lParam)
    {
        return InsertButton(-1, iCommand, bsStyle, bsState, iBitmap, iString, lParam);
    }
    BOOL InsertSeparator(int nIndex, int cxWidth = 8)
    {
        return InsertButton(nIndex, 0, BTNS_SEP, 0, cxWidth, 0, 0);
    }
    BOOL AddSeparator(int cxWidth = 8) { return InsertSeparator(-1, cxWidth); }
    BOOL DeleteButton(int nIndex) { return (BOOL)::SendMessage(this->m_hWnd, TB_DELETEBUTTON, nIndex, 0); }
    BOOL MoveButton(UINT nOldPos, UINT nNewPos)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_MOVEBUTTON, nOldPos, nNewPos);
    }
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
    BOOL SetButtonInfo(int nID, LPTBBUTTONINFO lptbbi)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_SETBUTTONINFO, nID, (LPARAM)lptbbi);
    }
    BOOL SetButtonInfo(int nID, DWORD dwMask, BYTE Style, BYTE State, LPCTSTR lpszItem, int iImage, WORD cx,
                       int iCommand, DWORD_PTR lParam)
    {
        TBBUTTONINFO tbbi = {};
        tbbi.cbSize = sizeof(TBBUTTONINFO);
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
    int HitTest(LPPOINT lpPoint) const { return (int)::SendMessage(this->m_hWnd, TB_HITTEST, 0, (LPARAM)lpPoint); }

    // Sizes and layout
    void AutoSize() { ::SendMessage(this->m_hWnd, TB_AUTOSIZE, 0, 0); }
    BOOL SetButtonSize(int cx, int cy) { return (BOOL)::SendMessage(this->m_hWnd, TB_SETBUTTONSIZE, 0, MAKELPARAM(cx, cy)); }
    BOOL SetButtonSize(SIZE size) { return SetButtonSize(size.cx, size.cy); }
    BOOL SetBitmapSize(int cx, int cy) { return (BOOL)::SendMessage(this->m_hWnd, TB_SETBITMAPSIZE, 0, MAKELPARAM(cx, cy)); }
    BOOL SetBitmapSize(SIZE size) { return SetBitmapSize(size.cx, size.cy); }
    DWORD GetButtonSize() const { return (DWORD)::SendMessage(this->m_hWnd, TB_GETBUTTONSIZE, 0, 0); }
    void GetButtonSize(SIZE& size) const
    {
        DWORD dwRet = GetButtonSize();
        size.cx = LOWORD(dwRet);
        size.cy = HIWORD(dwRet);
    }
    BOOL SetButtonWidth(int cxMin, int cxMax)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_SETBUTTONWIDTH, 0, MAKELPARAM(cxMin, cxMax));
    }
    // Total size of all buttons and separators.
    BOOL GetMaxSize(LPSIZE lpSize) const { return (BOOL)::SendMessage(this->m_hWnd, TB_GETMAXSIZE, 0, (LPARAM)lpSize); }
    int GetRows() const { return (int)::SendMessage(this->m_hWnd, TB_GETROWS, 0, 0); }
    void SetRows(int nRows, BOOL bLarger, LPRECT lpRect)
    {
        ::SendMessage(this->m_hWnd, TB_SETROWS, MAKELPARAM(nRows, bLarger), (LPARAM)lpRect);
    }
    BOOL SetIndent(int nIndent) { return (BOOL)::SendMessage(this->m_hWnd, TB_SETINDENT, nIndent, 0); }
    DWORD GetPadding() const { return (DWORD)::SendMessage(this->m_hWnd, TB_GETPADDING, 0, 0); }
    DWORD SetPadding(int cx, int cy) { return (DWORD)::SendMessage(this->m_hWnd, TB_SETPADDING, 0, MAKELPARAM(cx, cy)); }
    BOOL SetMaxTextRows(int iMaxRows) { return (BOOL)::SendMessage(this->m_hWnd, TB_SETMAXTEXTROWS, iMaxRows, 0); }
    int GetTextRows() const { return (int)::SendMessage(this->m_hWnd, TB_GETTEXTROWS, 0, 0); }

    // Styles
    DWORD GetStyle() const { return (DWORD)::SendMessage(this->m_hWnd, TB_GETSTYLE, 0, 0); }
    void SetStyle(DWORD dwStyle) { ::SendMessage(this->m_hWnd, TB_SETSTYLE, 0, dwStyle); }
    DWORD GetExtendedStyle() const { return (DWORD)::SendMessage(this->m_hWnd, TB_GETEXTENDEDSTYLE, 0, 0); }
    // Returns the previous extended style.
    DWORD SetExtendedStyle(DWORD dwStyle) { return (DWORD)::SendMessage(this->m_hWnd, TB_SETEXTENDEDSTYLE, 0, dwStyle); }

    // Images and strings
    CImageList GetImageList() const { return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TB_GETIMAGELIST, 0, 0)); }
    CImageList SetImageList(HIMAGELIST hImageList)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TB_SETIMAGELIST, 0, (LPARAM)hImageList));
    }
    CImageList GetHotImageList() const { return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TB_GETHOTIMAGELIST, 0, 0)); }
    CImageList SetHotImageList(HIMAGELIST hImageList)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TB_SETHOTIMAGELIST, 0, (LPARAM)hImageList));
    }
    CImageList GetDisabledImageList() const
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TB_GETDISABLEDIMAGELIST, 0, 0));
    }
    CImageList SetDisabledImageList(HIMAGELIST hImageList)
    {
        return CImageList((HIMAGELIST)::SendMessage(this->m_hWnd, TB_SETDISABLEDIMAGELIST, 0, (LPARAM)hImageList));
    }
    int AddBitmap(int nNumButtons, UINT nBitmapID)
    {
        TBADDBITMAP tbab = {};
        tbab.hInst = ModuleHelper::FindResourceInstance(MAKEINTRESOURCE(nBitmapID), RT_BITMAP);
        tbab.nID = nBitmapID;
        return (int)::SendMessage(this->m_hWnd, TB_ADDBITMAP, (WPARAM)nNumButtons, (LPARAM)&tbab);
    }
    int AddBitmap(int nNumButtons, HBITMAP hBitmap)
    {
        TBADDBITMAP tbab = {};
        tbab.hInst = NULL;
        tbab.nID = (UINT_PTR)hBitmap;
        return (int)::SendMessage(this->m_hWnd, TB_ADDBITMAP, (WPARAM)nNumButtons, (LPARAM)&tbab);
    }
    // A list of NUL-terminated strings ending in an empty one; index of the first, -1 on failure.
    int AddStrings(LPCTSTR lpszStrings) { return (int)::SendMessage(this->m_hWnd, TB_ADDSTRING, 0, (LPARAM)lpszStrings); }

    // Hot item, parent and tool tips
    int GetHotItem() const { return (int)::SendMessage(this->m_hWnd, TB_GETHOTITEM, 0, 0); }
    int SetHotItem(int nItem) { return (int)::SendMessage(this->m_hWnd, TB_SETHOTITEM, nItem, 0); }
    // The window that receives the bar's commands and notifications; returns the previous one.
    HWND SetParent(HWND hWndParent) { return (HWND)::SendMessage(this->m_hWnd, TB_SETPARENT, (WPARAM)hWndParent, 0); }
    HWND GetToolTips() const { return (HWND)::SendMessage(this->m_hWnd, TB_GETTOOLTIPS, 0, 0); }
    void SetToolTips(HWND hWndToolTip) { ::SendMessage(this->m_hWnd, TB_SETTOOLTIPS, (WPARAM)hWndToolTip, 0); }
    BOOL GetAnchorHighlight() const { return (BOOL)::SendMessage(this->m_hWnd, TB_GETANCHORHIGHLIGHT, 0, 0); }
    BOOL SetAnchorHighlight(BOOL bEnable = TRUE)
    {
        return (BOOL)::SendMessage(this->m_hWnd, TB_SETANCHORHIGHLIGHT, bEnable, 0);
    }
    BOOL SetCmdID(int nIndex, UINT nID) { return (BOOL)::SendMessage(this->m_hWnd, TB_SETCMDID, nIndex, nID); }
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
    CReBarCtrlT(HWND hWnd = NULL) : TBase(hWnd) {}
    CReBarCtrlT<TBase>& operator=(HWND hWnd)
    {
        this->m_hWnd = hWnd;
        return *this;
    }
    HWND Create(HWND hWndParent, ATL::_U_RECT rect = NULL, LPCTSTR szWindowName = NULL, DWORD dwStyle = 0,
                DWORD dwExStyle = 0, ATL::_U_MENUorID MenuOrID = 0U, LPVOID lpCreateParam = NULL)
    {
        return TBase::Create(GetWndClassName(), hWndParent, rect.m_lpRect, szWindowName, dwStyle, dwExStyle,
                             MenuOrID.m_hMenu, lpCreateParam);
    }
    static LPCTSTR GetWndClassName() { return REBARCLASSNAME; }

    UINT GetBandCount() const { return (UINT)::SendMessage(this->m_hWnd, RB_GETBANDCOUNT, 0, 0); }
    // The caller sets cbSize and fMask.
    BOOL GetBandInfo(int nBand, LPREBARBANDINFO lprbbi) const
    {
        return (BOOL)::SendMessage(this->m_hWnd, RB_GETBANDINFO, nBand, (LPARAM)lprbbi);
    }
    BOOL SetBandInfo(int nBand, LPREBARBANDINFO lprbbi)
    {
        return (BOOL)::SendMessage(this->m_hWnd, RB_SETBANDINFO, nBand, (LPARAM)lprbbi);
    }
    BOOL GetBarInfo(LPREBARINFO lprbi) const { return (BOOL)::SendMessage(this->m_hWnd, RB_GETBARINFO, 0, (LPARAM)lprbi); }
    BOOL SetBarInfo(LPREBARINFO lprbi) { return (BOOL)::SendMessage(this->m_hWnd, RB_SETBARINFO, 0, (LPARAM)lprbi); }
    CImageList GetImageList() const
    {
        REBARINFO rbi = {};
        rbi.cbSize = sizeof(REBARINFO);
        rbi.fMask = RBIM_IMAGELIST;
        if (!(BOOL)::SendMessage(this->m_hWnd, RB_GETBARINFO, 0, (LPARAM)&rbi))
            return CImageList();
        return CImageList(rbi.himl);
    }
    BOOL SetImageList(HIMAGELIST hImageList)
    {
        REBARINFO rbi = {};
        rbi.cbSize = sizeof(REBARINFO);
        rbi.fMask = RBIM_IMAGELIST;
        rbi.himl = hImageList;
        return (BOOL)::SendMessage(this->m_hWnd, RB_SETBARINFO, 0, (LPARAM)&rbi);
    }
    UINT GetRowCount() const { return (UINT)::SendMessage(this->m_hWnd, RB_GETROWCOUNT, 0, 0); }
    UINT GetRowHeight(int nBand) const { return (UINT)::SendMessage(this->m_hWnd, RB_GETROWHEIGHT, nBand, 0); }
    UINT GetBarHeight() const { return (UINT)::SendMessage(this->m_hWnd, RB_GETBARHEIGHT, 0, 0); }
    COLORREF GetTextColor() const { return (COLORREF)::SendMessage(this->m_hWnd, RB_GETTEXTCOLOR, 0, 0); }
    COLORREF SetTextColor(COLORREF clr) { return (COLORREF)::SendMessage(this->m_hWnd, RB_SETTEXTCOLOR, 0, clr); }
    COLORREF GetBkColor() const { return (COLORREF)::SendMessage(this->m_hWnd, RB_GETBKCOLOR, 0, 0); }
    COLORREF SetBkColor(COLORREF clr) { return (COLORREF)::SendMessage(this->m_hWnd, RB_SETBKCOLOR, 0, clr); }
    // The band's rectangle in the rebar's client coordinates.
    BOOL GetRect(int nBand, LPRECT lpRect) const { return (BOOL)::SendMessage(this->m_hWnd, RB_GETRECT, nBand, (LPARAM)lpRect); }
    void GetBandBorders(int nBand, LPRECT lpRect) const
    {
        ::SendMessage(this->m_hWnd, RB_GETBANDBORDERS, nBand, (LPARAM)lpRect);
    }
    HWND GetToolTips() const { return (HWND)::SendMessage(this->m_hWnd, RB_GETTOOLTIPS, 0, 0); }
    void SetToolTips(HWND hwndToolTip) { ::SendMessage(this->m_hWnd, RB_SETTOOLTIPS, (WPARAM)hwndToolTip, 0); }
    HWND SetNotifyWnd(HWND hWnd) { return (HWND)::SendMessage(this->m_hWnd, RB_SETPARENT, (WPARAM)hWnd, 0); }
    BOOL GetUnicodeFormat() const { return (BOOL)::SendMessage(this->m_hWnd, RB_GETUNICODEFORMAT, 0, 0); }
    BOOL SetUnicodeFormat(BOOL bUnicode = TRUE) { return (BOOL)::SendMessage(this->m_hWnd, RB_SETUNICODEFORMAT, bUnicode, 0); }

    // Bands
    BOOL InsertBand(int nBand, LPREBARBANDINFO lprbbi)
    {
        return (BOOL)::SendMessage(this->m_hWnd, RB_INSERTBAND, nBand, (LPARAM)lprbbi);
    }
    BOOL AddBand(LPREBARBANDINFO lprbbi) { return InsertBand(-1, lprbbi); }
    BOOL DeleteBand(int nBand) { return (BOOL)::SendMessage(this->m_hWnd, RB_DELETEBAND, nBand, 0); }
    // Index of the band with the identifier, -1 when none.
    int IdToIndex(UINT uBandID) const { return (int)::SendMessage(this->m_hWnd, RB_IDTOINDEX, uBandID, 0); }
    BOOL ShowBand(int nBand, BOOL bShow) { return (BOOL)::SendMessage(this->m_hWnd, RB_SHOWBAND, nBand, bShow); }
    BOOL MoveBand(int nBand, int nNewPos) { return (BOOL)::SendMessage(this->m_hWnd, RB_MOVEBAND, nBand, nNewPos); }
    void MaximizeBand(int nBand, BOOL bIdeal = FALSE) { ::SendMessage(this->m_hWnd, RB_MAXIMIZEBAND, nBand, bIdeal); }
    void MinimizeBand(int nBand) { ::SendMessage(this->m_hWnd, RB_MINIMIZEBAND, nBand, 0); }
    BOOL SizeToRect(LPRECT lpRect) { return (BOOL)::SendMessage(this->m_hWnd, RB_SIZETORECT, 0, (LPARAM)lpRect); }
    int HitTest(LPRBHITTESTINFO pHitTestInfo) const
    {
        return (int)::SendMessage(this->m_hWnd, RB_HITTEST, 0, (LPARAM)pHitTestInfo);
    }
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
            REBARBANDINFO rbbi = {};
            rbbi.cbSize = sizeof(REBARBANDINFO);
            rbbi.fMask = RBBIM_STYLE;
            if (!GetBandInfo(i, &rbbi))
                continue;
            if (bLock)
                rbbi.fStyle = (rbbi.fStyle & ~RBBS_GRIPPERALWAYS) | RBBS_NOGRIPPER;
            else
                rbbi.fStyle = (rbbi.fStyle & ~RBBS_NOGRIPPER) | RBBS_GRIPPERALWAYS;
            SetBandInfo(i, &rbbi);
        }
    }
};

typedef CReBarCtrlT<ATL::CWindow> CReBarCtrl;

} // namespace WTL
