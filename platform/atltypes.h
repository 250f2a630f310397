// Point, size and rectangle value types over the Win32 POINT, SIZE and RECT structures.
// They add no data, so a CRect* may be passed wherever a RECT* is expected and back.
#pragma once

#include <windows.h>

// Declared ahead because the operators of CSize and CPoint name types that are defined further
// down. Those that return a type not yet complete have their bodies at the end, after CRect.
class CSize;
class CPoint;
class CRect;

class CSize : public tagSIZE
{
public:
    CSize() throw() { cx = 0; cy = 0; }
    CSize(int initCX, int initCY) throw() { cx = initCX; cy = initCY; }
    CSize(SIZE initSize) throw() { cx = initSize.cx; cy = initSize.cy; }
    // Converts by position, x to cx and y to cy. CPoint has the matching constructor from SIZE, so
    // the two types convert both ways.
    CSize(POINT initPt) throw() { cx = initPt.x; cy = initPt.y; }
    // Low word is cx, high word cy (signed), as in a packed message parameter.
    CSize(DWORD dwSize) throw() { cx = (short)LOWORD(dwSize); cy = (short)HIWORD(dwSize); }

    void SetSize(int CX, int CY) throw() { cx = CX; cy = CY; }

    bool operator==(SIZE size) const throw() { return cx == size.cx && cy == size.cy; }
    bool operator!=(SIZE size) const throw() { return !(*this == size); }
    void operator+=(SIZE size) throw() { cx += size.cx; cy += size.cy; }
    void operator-=(SIZE size) throw() { cx -= size.cx; cy -= size.cy; }

    CSize operator+(SIZE size) const throw() { return CSize(cx + size.cx, cy + size.cy); }
    CSize operator-(SIZE size) const throw() { return CSize(cx - size.cx, cy - size.cy); }
    CSize operator-() const throw() { return CSize(-cx, -cy); }
    // The operand decides the result: a size combined with a point gives a point, and combined
    // with a rectangle pointer gives a moved copy of that rectangle.
    inline CPoint operator+(POINT point) const throw();
    inline CPoint operator-(POINT point) const throw();
    inline CRect operator+(const RECT* lpRect) const throw();
    inline CRect operator-(const RECT* lpRect) const throw();
};

class CPoint : public tagPOINT
{
public:
    CPoint() throw() { x = 0; y = 0; }
    CPoint(int initX, int initY) throw() { x = initX; y = initY; }
    CPoint(POINT initPt) throw() { x = initPt.x; y = initPt.y; }
    CPoint(SIZE initSize) throw() { x = initSize.cx; y = initSize.cy; }
    // Low word is x, high word y (signed), as in a mouse message's lParam.
    CPoint(LPARAM dwPoint) throw() { x = (short)LOWORD(dwPoint); y = (short)HIWORD(dwPoint); }

    void Offset(int xOffset, int yOffset) throw() { x += xOffset; y += yOffset; }
    void Offset(POINT point) throw() { x += point.x; y += point.y; }
    void Offset(SIZE size) throw() { x += size.cx; y += size.cy; }
    void SetPoint(int X, int Y) throw() { x = X; y = Y; }

    bool operator==(POINT point) const throw() { return x == point.x && y == point.y; }
    bool operator!=(POINT point) const throw() { return !(*this == point); }
    void operator+=(SIZE size) throw() { x += size.cx; y += size.cy; }
    void operator-=(SIZE size) throw() { x -= size.cx; y -= size.cy; }
    void operator+=(POINT point) throw() { x += point.x; y += point.y; }
    void operator-=(POINT point) throw() { x -= point.x; y -= point.y; }

    CPoint operator+(SIZE size) const throw() { return CPoint(x + size.cx, y + size.cy); }
    // Taking a size from a point gives another point, whereas taking a point from a point gives
    // the size between them.
    CPoint operator-(SIZE size) const throw() { return CPoint(x - size.cx, y - size.cy); }
    CPoint operator-() const throw() { return CPoint(-x, -y); }
    CPoint operator+(POINT point) const throw() { return CPoint(x + point.x, y + point.y); }
    // The difference of two points is a size.
    CSize operator-(POINT point) const throw() { return CSize(x - point.x, y - point.y); }
    inline CRect operator+(const RECT* lpRect) const throw();
    inline CRect operator-(const RECT* lpRect) const throw();
};

// Adds neither fields nor virtual functions, and must stay that way: TopLeft and BottomRight
// reinterpret the four LONGs as two points, and the Win32 calls receive this object as a plain
// RECT. Right and bottom lie just outside the area, so a width is right - left. The constructors
// do not reorder edges; call NormalizeRect when they may be reversed.
class CRect : public tagRECT
{
public:
    CRect() throw() { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b) throw() { left = l; top = t; right = r; bottom = b; }
    CRect(const RECT& srcRect) throw() { ::CopyRect(this, &srcRect); }
    CRect(LPCRECT lpSrcRect) throw() { ::CopyRect(this, lpSrcRect); }
    CRect(POINT point, SIZE size) throw()
    {
        // left and top are set first because right and bottom are computed from them. Point (10,
        // 20) with size (30, 40) gives (10, 20, 40, 60).
        left = point.x; top = point.y; right = left + size.cx; bottom = top + size.cy;
    }
    CRect(POINT topLeft, POINT bottomRight) throw()
    {
        left = topLeft.x; top = topLeft.y; right = bottomRight.x; bottom = bottomRight.y;
    }

    int Width() const throw() { return right - left; }
    int Height() const throw() { return bottom - top; }
    CSize Size() const throw() { return CSize(right - left, bottom - top); }
    // Returns a reference into the rectangle itself, so writing to it moves the left and top edges
    // while right and bottom stay. The reference is valid only as long as the rectangle lives.
    CPoint& TopLeft() throw() { return *reinterpret_cast<CPoint*>(this); }
    // Steps one point past left and top, which lands on right and bottom because the four fields
    // are contiguous and in that order.
    CPoint& BottomRight() throw() { return *(reinterpret_cast<CPoint*>(this) + 1); }
    const CPoint& TopLeft() const throw() { return *reinterpret_cast<const CPoint*>(this); }
    const CPoint& BottomRight() const throw() { return *(reinterpret_cast<const CPoint*>(this) + 1); }
    // Integer division truncates toward zero: edges 1 and 4 give 2, edges -3 and 0 give -1. The
    // sum of two opposite edges must fit in a LONG.
    CPoint CenterPoint() const throw() { return CPoint((left + right) / 2, (top + bottom) / 2); }

    operator LPRECT() throw() { return this; }
    operator LPCRECT() const throw() { return this; }

    BOOL IsRectEmpty() const throw() { return ::IsRectEmpty(this); }
    // Stricter than IsRectEmpty, which holds whenever width or height is zero or negative. (5, 5,
    // 5, 9) is empty but not null.
    BOOL IsRectNull() const throw() { return left == 0 && right == 0 && top == 0 && bottom == 0; }
    // Points on the left and top edges count as inside, those on the right and bottom edges do
    // not. The rectangle must be normalized, as one with reversed edges contains no point.
    BOOL PtInRect(POINT point) const throw() { return ::PtInRect(this, point); }

    void SetRect(int x1, int y1, int x2, int y2) throw() { ::SetRect(this, x1, y1, x2, y2); }
    void SetRect(POINT topLeft, POINT bottomRight) throw()
    {
        ::SetRect(this, topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
    }
    void SetRectEmpty() throw() { ::SetRectEmpty(this); }
    void CopyRect(LPCRECT lpSrcRect) throw() { ::CopyRect(this, lpSrcRect); }
    BOOL EqualRect(LPCRECT lpRect) const throw() { return ::EqualRect(this, lpRect); }

    void InflateRect(int x, int y) throw() { ::InflateRect(this, x, y); }
    void InflateRect(SIZE size) throw() { ::InflateRect(this, size.cx, size.cy); }
    void InflateRect(LPCRECT lpRect) throw()
    {
        // The argument's fields are four margins, not positions, and each pushes its edge outward.
        // (10, 10, 20, 20) inflated by (1, 2, 3, 4) becomes (9, 8, 23, 24).
        left -= lpRect->left; top -= lpRect->top; right += lpRect->right; bottom += lpRect->bottom;
    }
    void InflateRect(int l, int t, int r, int b) throw()
    {
        left -= l; top -= t; right += r; bottom += b;
    }
    // Win32 has no deflate call, so the amounts are negated. Nothing stops the edges from crossing
    // when an amount exceeds half the width or height.
    void DeflateRect(int x, int y) throw() { ::InflateRect(this, -x, -y); }
    void DeflateRect(SIZE size) throw() { ::InflateRect(this, -size.cx, -size.cy); }
    void DeflateRect(LPCRECT lpRect) throw()
    {
        left += lpRect->left; top += lpRect->top; right -= lpRect->right; bottom -= lpRect->bottom;
    }
    void DeflateRect(int l, int t, int r, int b) throw()
    {
        left += l; top += t; right -= r; bottom -= b;
    }

    // Swaps reversed edges so that width and height are not negative: (30, 5, 10, 20) becomes (10,
    // 5, 30, 20). Useful after a drag that may have run leftward or upward.
    void NormalizeRect() throw()
    {
        if (left > right) { int t = left; left = right; right = t; }
        if (top > bottom) { int t = top; top = bottom; bottom = t; }
    }

    void OffsetRect(int x, int y) throw() { ::OffsetRect(this, x, y); }
    void OffsetRect(POINT point) throw() { ::OffsetRect(this, point.x, point.y); }
    void OffsetRect(SIZE size) throw() { ::OffsetRect(this, size.cx, size.cy); }
    // bottom must be set first, while top still holds the old value that Height() needs. For top
    // 10, bottom 30 and y 100 it gives 120 and 100; with the order reversed, Height() would yield
    // -70.
    void MoveToY(int y) throw() { bottom = Height() + y; top = y; }
    void MoveToX(int x) throw() { right = Width() + x; left = x; }
    void MoveToXY(int x, int y) throw() { MoveToX(x); MoveToY(y); }
    void MoveToXY(POINT pt) throw() { MoveToX(pt.x); MoveToY(pt.y); }

    // Returns zero and leaves this rectangle empty when the two sources do not overlap.
    BOOL IntersectRect(LPCRECT lpRect1, LPCRECT lpRect2) throw() { return ::IntersectRect(this, lpRect1, lpRect2); }
    // The smallest rectangle around both sources. An empty source is ignored, so it does not
    // stretch the result toward its position.
    BOOL UnionRect(LPCRECT lpRect1, LPCRECT lpRect2) throw() { return ::UnionRect(this, lpRect1, lpRect2); }
    BOOL SubtractRect(LPCRECT lpRectSrc1, LPCRECT lpRectSrc2) throw()
    {
        // The result has to be a rectangle, so something is cut off only where the second source
        // spans the first completely in one direction. (0, 0, 100, 50) less (60, 0, 100, 50)
        // leaves (0, 0, 60, 50); cutting out just a corner leaves the first source unchanged.
        return ::SubtractRect(this, lpRectSrc1, lpRectSrc2);
    }

    CRect& operator=(const RECT& srcRect) throw() { ::CopyRect(this, &srcRect); return *this; }
    bool operator==(const RECT& rect) const throw() { return ::EqualRect(this, &rect) != FALSE; }
    bool operator!=(const RECT& rect) const throw() { return !(*this == rect); }
    void operator+=(POINT point) throw() { OffsetRect(point); }
    void operator+=(SIZE size) throw() { OffsetRect(size); }
    // With a rectangle operand += and -= resize by margins, while with a point or size they move.
    void operator+=(LPCRECT lpRect) throw() { InflateRect(lpRect); }
    void operator-=(POINT point) throw() { ::OffsetRect(this, -point.x, -point.y); }
    void operator-=(SIZE size) throw() { ::OffsetRect(this, -size.cx, -size.cy); }
    void operator-=(LPCRECT lpRect) throw() { DeflateRect(lpRect); }
    void operator&=(const RECT& rect) throw() { ::IntersectRect(this, this, &rect); }
    void operator|=(const RECT& rect) throw() { ::UnionRect(this, this, &rect); }

    // The binary operators work on a copy and leave this rectangle alone. The :: prefix is needed
    // to reach the Win32 function, since the member of the same name hides it inside the class.
    CRect operator+(POINT pt) const throw() { CRect r(*this); ::OffsetRect(&r, pt.x, pt.y); return r; }
    CRect operator-(POINT pt) const throw() { CRect r(*this); ::OffsetRect(&r, -pt.x, -pt.y); return r; }
    CRect operator+(SIZE size) const throw() { CRect r(*this); ::OffsetRect(&r, size.cx, size.cy); return r; }
    CRect operator-(SIZE size) const throw() { CRect r(*this); ::OffsetRect(&r, -size.cx, -size.cy); return r; }
    CRect operator+(LPCRECT lpRect) const throw() { CRect r(this); r.InflateRect(lpRect); return r; }
    CRect operator-(LPCRECT lpRect) const throw() { CRect r(this); r.DeflateRect(lpRect); return r; }
    CRect operator&(const RECT& rect2) const throw() { CRect r; ::IntersectRect(&r, this, &rect2); return r; }
    CRect operator|(const RECT& rect2) const throw() { CRect r; ::UnionRect(&r, this, &rect2); return r; }

    CRect MulDiv(int nMultiplier, int nDivisor) const throw()
    {
        // Each edge is scaled on its own and rounded to nearest, so adjoining rectangles still
        // adjoin but equal widths may differ afterwards. Scaled by 3/2, edges 0, 1, 2 become 0, 2,
        // 3: widths 1 and 1 turn into 2 and 1. A zero divisor makes all four edges -1.
        return CRect(::MulDiv(left, nMultiplier, nDivisor), ::MulDiv(top, nMultiplier, nDivisor),
                     ::MulDiv(right, nMultiplier, nDivisor), ::MulDiv(bottom, nMultiplier, nDivisor));
    }
};

inline CPoint CSize::operator+(POINT point) const throw() { return CPoint(cx + point.x, cy + point.y); }
inline CPoint CSize::operator-(POINT point) const throw() { return CPoint(cx - point.x, cy - point.y); }
inline CRect CSize::operator+(const RECT* lpRect) const throw() { return CRect(lpRect) + *this; }
// Despite the operand order this is the rectangle moved back by the size, not a size less a
// rectangle. *lpRect itself is not changed.
inline CRect CSize::operator-(const RECT* lpRect) const throw() { return CRect(lpRect) - *this; }
inline CRect CPoint::operator+(const RECT* lpRect) const throw() { return CRect(lpRect) + *this; }
inline CRect CPoint::operator-(const RECT* lpRect) const throw() { return CRect(lpRect) - *this; }
