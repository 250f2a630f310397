// The plugin's own list of floating windows ("Pivlet.pvb") that is there but does not load is set
// aside in its folder under a dated name, so that the plugin starts as if it were missing and its
// next save never lands on what the user had; the user is told once, in a box with the plugin's
// caption. The plugin starts with the portal, so the box is a notice that never holds that start:
// it comes up once the portal has started, in front of its frame (tolmarch::CNoticeBox).
#pragma once

#include <windows.h>

#include <atlbase.h>
#include <atlstr.h>

#include "KeptFile.h"

// The text of the box for a list that did not load: the list's path and, when it was set aside,
// the path that now holds it. Empty when there is nothing to tell (the list was missing).
CString DamagedListNoticeText(tolmarch::KeptFileAside result, LPCWSTR pszPath, LPCWSTR pszAside);

// The reason, in the user's words, why a list was not written or not loaded: the list's own
// reasons from the plugin's texts, any other in the system's words (empty when it has none).
CString ListFailureReason(HRESULT hr);

class CListFileNotice
{
public:
    // Sets the list aside. True when the plugin may go on as if it were missing (it was, or it is
    // now set aside); false when it is still there (held by another program) and must not be
    // written over. When there is something to tell, *phNotice receives the notice.
    static bool SetAside(LPCWSTR pszPath, HWND* phNotice);

    // Tells that the list could not be read and is left as it is (it must not be written over).
    static void LeaveAsItIs(LPCWSTR pszPath, HWND* phNotice);

    // Tells that the list is larger than a list is read, and is left as it is for the session.
    static void TellTooLarge(LPCWSTR pszPath, HWND* phNotice);

    // Tells that the list holds count windows, more than the plugin takes: every one of them is kept.
    static void TellOverLimit(LPCWSTR pszPath, ULONG count, HWND* phNotice);

    // Tells at once that the list was not written, and why (the list's own reasons only).
    static void TellNotWritten(LPCWSTR pszPath, HRESULT hr);

    // Tells of the lists that were found missing and put back from their last complete copy since
    // the last call, in one notice. *phNotice receives the notice when there is one.
    static void TellRestored(HWND* phNotice);

    // The plugin stops: a notice that has not come up yet comes up now, so that the user is told
    // even when the portal ends before its start did.
    static void Finish(HWND hNotice);
    // The same for every notice of the plugin that has not come up yet.
    static void FinishAll();

private:
    static void Post(const CString& strText, HWND* phNotice);
};
