// A named colour theme: the twenty colours of the feed reader's lists, trees and item pages.
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <atlstr.h>

// The colours live in one array indexed by Slot. GetColor and SetColor take a number known only at
// run time and check its range; the named accessors use a fixed slot and need no check.
class CColorTemplate
{
public:
    // The slots, in the theme's own order.
    enum Slot {
        // These values index both m_colors and the table of names and defaults, so a slot added or
        // moved here needs its row at the same place there. A missing row would still compile, but
        // would leave the last slot with a null name. SlotCount must stay last: counted from 0 it
        // comes to 20, the size of both arrays.
        Label1, Label2, Label3, Label4, Label5, New, NoRead, Read, ItemList1, ItemList2, TreeBk,
        BroNewItemBk, BroNoReadItemBk, BroReadItemBk, BroTitle, BroDescBk, BroDescBorder,
        BroDescText, BodyBk, BroFocus, SlotCount
    };

    // Every slot holds its default; system colours are read now.
    CColorTemplate();
    virtual ~CColorTemplate();

    // The element name of a slot in the settings and theme files ("label1" ... "brofocus").
    static LPCWSTR SlotName(int nSlot);
    // The default colour of a slot, system colours read now; black for a slot that is none.
    static COLORREF DefaultColor(int nSlot);

    // Empty until SetName is called, as the constructor fills in the colours only.
    CString GetName() const { return m_strName; }
    void SetName(LPCWSTR pszName) { m_strName = pszName; }

    // A number outside the slots gives black, which the caller can't tell from a slot that holds
    // black.
    COLORREF GetColor(int nSlot) const;
    // A number outside the slots is ignored, and the caller isn't told.
    void SetColor(int nSlot, COLORREF color);

    // This pair and those below read and write one fixed slot of m_colors, so a colour set by name
    // is also what GetColor returns for that slot.
    COLORREF GetLabel1Color() const { return m_colors[Label1]; }
    void SetLabel1Color(COLORREF c) { m_colors[Label1] = c; }
    COLORREF GetLabel2Color() const { return m_colors[Label2]; }
    void SetLabel2Color(COLORREF c) { m_colors[Label2] = c; }
    COLORREF GetLabel3Color() const { return m_colors[Label3]; }
    void SetLabel3Color(COLORREF c) { m_colors[Label3] = c; }
    COLORREF GetLabel4Color() const { return m_colors[Label4]; }
    void SetLabel4Color(COLORREF c) { m_colors[Label4] = c; }
    COLORREF GetLabel5Color() const { return m_colors[Label5]; }
    void SetLabel5Color(COLORREF c) { m_colors[Label5] = c; }
    COLORREF GetNewColor() const { return m_colors[New]; }
    void SetNewColor(COLORREF c) { m_colors[New] = c; }
    COLORREF GetNoReadColor() const { return m_colors[NoRead]; }
    void SetNoReadColor(COLORREF c) { m_colors[NoRead] = c; }
    COLORREF GetReadColor() const { return m_colors[Read]; }
    void SetReadColor(COLORREF c) { m_colors[Read] = c; }
    COLORREF GetItemList1Color() const { return m_colors[ItemList1]; }
    void SetItemList1Color(COLORREF c) { m_colors[ItemList1] = c; }
    COLORREF GetItemList2Color() const { return m_colors[ItemList2]; }
    void SetItemList2Color(COLORREF c) { m_colors[ItemList2] = c; }
    COLORREF GetTreeBkColor() const { return m_colors[TreeBk]; }
    void SetTreeBkColor(COLORREF c) { m_colors[TreeBk] = c; }
    COLORREF GetBroNewItemBkColor() const { return m_colors[BroNewItemBk]; }
    void SetBroNewItemBkColor(COLORREF c) { m_colors[BroNewItemBk] = c; }
    COLORREF GetBroNoReadItemBkColor() const { return m_colors[BroNoReadItemBk]; }
    void SetBroNoReadItemBkColor(COLORREF c) { m_colors[BroNoReadItemBk] = c; }
    COLORREF GetBroReadItemBkColor() const { return m_colors[BroReadItemBk]; }
    void SetBroReadItemBkColor(COLORREF c) { m_colors[BroReadItemBk] = c; }
    COLORREF GetBroTitleColor() const { return m_colors[BroTitle]; }
    void SetBroTitleColor(COLORREF c) { m_colors[BroTitle] = c; }
    COLORREF GetBroDescBkColor() const { return m_colors[BroDescBk]; }
    void SetBroDescBkColor(COLORREF c) { m_colors[BroDescBk] = c; }
    COLORREF GetBroDescBorderColor() const { return m_colors[BroDescBorder]; }
    void SetBroDescBorderColor(COLORREF c) { m_colors[BroDescBorder] = c; }
    COLORREF GetBroDescTextColor() const { return m_colors[BroDescText]; }
    void SetBroDescTextColor(COLORREF c) { m_colors[BroDescText] = c; }
    COLORREF GetBodyBkColor() const { return m_colors[BodyBk]; }
    void SetBodyBkColor(COLORREF c) { m_colors[BodyBk] = c; }
    COLORREF GetBroFocusColor() const { return m_colors[BroFocus]; }
    void SetBroFocusColor(COLORREF c) { m_colors[BroFocus] = c; }

private:
    CString m_strName;
    // The constructor fills the whole array, so a getter never meets an unset colour.
    COLORREF m_colors[SlotCount];
};
