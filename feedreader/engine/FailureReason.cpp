#include "FailureReason.h"

CString FailureReasonText(HRESULT hr)
{
    // A system error carried in an HRESULT is looked up by its own code, which every system knows.
    const DWORD dwCode = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : (DWORD)hr;
    LPWSTR pszText = NULL;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                     dwCode, 0, reinterpret_cast<LPWSTR>(&pszText), 0, NULL);
    CString strText(pszText != NULL ? pszText : L"");
    if (pszText != NULL)
        ::LocalFree(pszText);
    strText.Trim();
    if (strText.IsEmpty())
        strText.Format(L"error 0x%08lX", static_cast<unsigned long>(hr));
    return strText;
}
