// Where things lie in a web document: its scroll element and scroll size, element boxes and
// offsets, frame rectangles in the top page, and the page zoom kept in BODY's style. Free
// functions over the document object model; they keep no state. Both the feed reader and the
// floating browser build them.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <mshtml.h>

// The file version of "shdocvw.dll" is at least the one given (unreadable: 0.0.0.0).
BOOL IsShdocvwVersionAtLeast(WORD major, WORD minor, WORD build, WORD revision);
// 1 for "CSS1Compat", 0 for "BackCompat" or a mode that cannot be read.
int IsStandardsMode(IHTMLDocument2* pDoc);
// The element that scrolls the page: HTML in standards mode, BODY in quirks mode. S_FALSE when
// there is none, E_INVALIDARG for NULL arguments.
HRESULT GetScrollElement(IHTMLDocument2* pDoc, IHTMLElement2** ppElement);
// The element's place in the page: offsets, scroll and client positions summed up its
// offsetParent chain.
HRESULT GetElementOffset(IHTMLElement* pElement, POINT* pPoint);
// The same packed in one value (x in the low, y in the high 32 bits); 0 on failure.
ULONGLONG GetElementOffset(IHTMLElement* pElement);
HRESULT GetElementRect(IHTMLElement* pElement, RECT* pRect);
HRESULT ElementFromPoint(IHTMLDocument2* pDoc, POINT pt, IHTMLElement** ppElement);
BOOL HasStyleZoom(IWebBrowser2* pBrowser);
// Preceding siblings that are not text nodes; -1 for NULL.
int GetSiblingIndex(IHTMLElement* pElement);
BOOL HasAppletElement(IWebBrowser2* pBrowser);
// The scroll element's position and size; a page that reports no height gets the bottom of its
// last element's box.
HRESULT GetDocumentScroll(IHTMLDocument2* pDoc, POINT* pPos, SIZE* pSize);
BOOL IsFrameSetDocument(IHTMLDocument2* pDoc);
// FALSE without BODY or for a page that is one full-window plug-in (EMBED or OBJECT at 100%).
BOOL CanZoomDocument(IHTMLDocument2* pDoc);
// BODY's zoom as a factor (1.5 for "150%"), 0.0 without one.
double GetBodyZoomFactor(IHTMLDocument2* pDoc);
// BODY's zoom in percent, 100 without one.
short GetBodyZoom(IHTMLDocument2* pDoc);
// A frame's rectangle in the coordinates of the top page, scaled by the top page's zoom.
HRESULT GetFrameRectInTop(IHTMLDocument2* pDoc, RECT* pRect);
// The part of a frame that its parent shows, in the coordinates of the top page.
HRESULT GetVisibleFrameRect(IHTMLDocument2* pDoc, RECT* pRect);
// Writes BODY's zoom, clamped to minimum..maximum; the percent written, 0 when it could not be.
short SetDocumentZoom(IWebBrowser2* pBrowser, int percent, int maximum = 200, int minimum = 1);
