/*
 * Describes one marquee entry and the list of entries as plain data that the renderer reads. The
 * setters store values for later use, and those that check their input return false and change
 * nothing when they refuse it. Pictures are owned through raw pointers, so they are handed from
 * one item to another by the Take methods and the overloads that accept a store. Pointers returned
 * by the list stay its own and are dead after Clear or an assignment to it.
 */
#pragma once

#include "VkDIBSection.h"
#include <memory>
#include <vector>

namespace tolmarch {
namespace trellin {
namespace marqueewnd {

enum
{
    MQMODE_STILL = 0,
    MQMODE_UP = 1,
    MQMODE_LEFT = 4,
};

// One entry of the ticker: a title picture, a text picture that stands still or moves, and the
// timing, speed, fades and colours of that motion. Items are values: copies share nothing.
class CMarqueeItem
{
public:
    // The speed for positions from just past the previous key up to and including nPos.
    struct SpeedKey
    {
        int nPos;
        double dSpeed;
    };

    CMarqueeItem();
    CMarqueeItem(int nId, int nLoop, int nMode, int nPausePos, int nPauseTime, HBITMAP hTitle, HBITMAP hText);
    CMarqueeItem(const CMarqueeItem& source);
    CMarqueeItem& operator=(const CMarqueeItem&) = delete;
    ~CMarqueeItem();

    int GetId() const { return m_nId; }
    bool SetId(int n) { m_nId = n; return true; }
    int GetLoop() const { return m_nLoop; }
    bool SetLoop(int n) { m_nLoop = n; return true; }
    int GetMode() const { return m_nMode; }
    bool SetMode(int nMode);
    int GetPausePos() const { return m_nPausePos; }
    bool SetPausePos(int n) { m_nPausePos = n; return true; }
    int GetPauseTime() const { return m_nPauseTime; }
    bool SetPauseTime(int n) { m_nPauseTime = n; return true; }
    int GetStartPos() const { return m_nStartPos; }
    bool SetStartPos(int n) { m_nStartPos = n; return true; }
    int GetShowTime() const { return m_nShowTime; }
    bool SetShowTime(int n) { m_nShowTime = n; return true; }
    int GetStaticX() const { return m_nStaticX; }
    bool SetStaticX(int n) { m_nStaticX = n; return true; }
    int GetTag() const { return m_nTag; }
    bool SetTag(int n) { m_nTag = n; return true; }
    double GetSpeed() const { return m_dSpeed; }
    bool SetSpeed(double dSpeed);

    bool SetFadeIn(int nWidth, double dStep);
    bool SetFadeOut(int nWidth, double dStep);
    int GetFadeInWidth() const { return m_nFadeInWidth; }
    double GetFadeInStep() const { return m_dFadeInStep; }
    int GetFadeOutWidth() const { return m_nFadeOutWidth; }
    double GetFadeOutStep() const { return m_dFadeOutStep; }

    DWORD GetTitleBkColor() const { return m_dwTitleBk; }
    DWORD GetTextBkColor() const { return m_dwTextBk; }
    COLORREF GetTitleBkColorRef() const { return SwapRB(m_dwTitleBk); }
    COLORREF GetTextBkColorRef() const { return SwapRB(m_dwTextBk); }
    bool SetTitleBkColor(DWORD dw) { m_dwTitleBk = dw; return true; }
    bool SetTextBkColor(DWORD dw) { m_dwTextBk = dw; return true; }
    bool SetBkColors(DWORD dw) { m_dwTitleBk = m_dwTextBk = dw; return true; }
    bool SetTitleBkColorRef(COLORREF cr) { m_dwTitleBk = CVkDIBSection::SwapRB(cr); return true; }
    bool SetTextBkColorRef(COLORREF cr) { m_dwTextBk = CVkDIBSection::SwapRB(cr); return true; }
    bool SetBkColorRefs(COLORREF cr) { m_dwTitleBk = m_dwTextBk = CVkDIBSection::SwapRB(cr); return true; }

    CVkDIBSection* GetTitleImage() const { return m_pTitleImage; }
    CVkDIBSection* GetTextImage() const { return m_pTextImage; }
    bool SetTitleImage(HBITMAP hBitmap) { return SetImage(m_pTitleImage, hBitmap, nullptr); }
    bool SetTextImage(HBITMAP hBitmap) { return SetImage(m_pTextImage, hBitmap, nullptr); }
    // The same, where an item without the picture fills the given store (one another item gave up)
    // instead of making a new one.
    bool SetTitleImage(HBITMAP hBitmap, std::unique_ptr<CVkDIBSection> pStore)
    {
        return SetImage(m_pTitleImage, hBitmap, std::move(pStore));
    }
    bool SetTextImage(HBITMAP hBitmap, std::unique_ptr<CVkDIBSection> pStore)
    {
        return SetImage(m_pTextImage, hBitmap, std::move(pStore));
    }
    // The item gives up its picture and has none; the store can take another item's picture.
    std::unique_ptr<CVkDIBSection> TakeTitleImage() { return TakeImage(m_pTitleImage); }
    std::unique_ptr<CVkDIBSection> TakeTextImage() { return TakeImage(m_pTextImage); }
    bool HasImages() const;
    int GetTitleWidth() const { return m_pTitleImage ? m_pTitleImage->GetWidth() : 0; }
    int GetTextWidth() const { return m_pTextImage ? m_pTextImage->GetWidth() : 0; }
    int GetTextHeight() const { return m_pTextImage ? m_pTextImage->GetHeight() : 0; }

    // Keys may be added in any order; a later key at a position already taken does not replace the
    // first.
    bool AddSpeedKey(int nPos, double dSpeed);
    double GetSpeedAt(int nPos) const;
    // Meant for falling positions: the steps between the two end keys are made when nFrom is
    // greater than nTo by more than 4.
    bool AddSpeedRamp(int nFrom, int nTo, double dFactor);
    const std::vector<SpeedKey>& GetSpeedKeys() const { return m_keys; }

private:
    // An unset colour (all bits set) exchanges to all bits set but the top byte; unset stays.
    static COLORREF SwapRB(DWORD dw) { return CVkDIBSection::SwapRB(dw); }
    static bool SetImage(CVkDIBSection*& pImage, HBITMAP hBitmap, std::unique_ptr<CVkDIBSection> pStore);
    static std::unique_ptr<CVkDIBSection> TakeImage(CVkDIBSection*& pImage)
    {
        // The pointer is cleared so that the destructor does not free the store a second time.
        std::unique_ptr<CVkDIBSection> p(pImage);
        pImage = nullptr;
        return p;
    }

    CVkDIBSection* m_pTextImage;
    CVkDIBSection* m_pTitleImage;
    // -1 when unset; the list's FindById does not find negative ids.
    int m_nId;
    // Passes before the next item comes; 0 and 1 both give a single pass.
    int m_nLoop;
    int m_nMode;
    // Where the text halts, as X or Y by mode; -1 in the upward mode means centred.
    int m_nPausePos;
    // Milliseconds on the default clock; 0 or less means no pause.
    int m_nPauseTime;
    // 0 starts the text just outside the panel, at its right or bottom edge.
    int m_nStartPos;
    // Time limit of one pass; 0 or less sets none.
    int m_nShowTime;
    int m_nStaticX;
    int m_nTag;
    // All bits set means unset; red and blue are exchanged compared with a COLORREF.
    DWORD m_dwTitleBk;
    DWORD m_dwTextBk;
    // Positions per clock unit where no key applies: 0.04 over 60 units is 2.4, cut to 2.
    double m_dSpeed;
    int m_nFadeInWidth;
    int m_nFadeOutWidth;
    // Serves two fades: the change of weight from line to line of a moving item's band, and the
    // change of opacity per step of a still item.
    double m_dFadeInStep;
    double m_dFadeOutStep;
    std::vector<SpeedKey> m_keys;
};

// The items the marquee shows one after the other; the list makes and deletes them.
class CMarqueeItemList
{
public:
    CMarqueeItemList() : m_dwTitleBkDefault(0), m_dwTextBkDefault(0), m_bMark(false) {}
    CMarqueeItemList(const CMarqueeItemList&) = delete;
    ~CMarqueeItemList() { Clear(); }
    CMarqueeItemList& operator=(const CMarqueeItemList& source);

    bool Add(const CMarqueeItem* pItem);
    void Clear();
    int GetCount() const { return (int)m_items.size(); }
    // 0 for an empty list as well, so an index taken from it still has to pass GetAt.
    int GetLastIndex() const { return m_items.empty() ? 0 : (int)m_items.size() - 1; }
    CMarqueeItem* GetAt(int nIndex) const;
    CMarqueeItem* FindById(int nId) const;
    int GetMaxId() const;
    bool SetDefaultBkColor(DWORD dwColor);
    bool GetMark() const { return m_bMark; }
    bool SetMark(bool bMark) { m_bMark = bMark; return true; }

private:
    // Given to added items whose colour is unset.
    DWORD m_dwTitleBkDefault;
    DWORD m_dwTextBkDefault;
    // Kept through Clear and not carried over by assignment.
    bool m_bMark;
    std::vector<CMarqueeItem*> m_items;
};

} // namespace marqueewnd
} // namespace trellin
} // namespace tolmarch
