#pragma once

#include <windows.h>
#include <atlstr.h>
#include <time.h>

namespace tolmarch {
namespace trellin {

// Feed helpers of the RSS page. The date format renders a fixed list of strftime-style
// conversions by its own code, so that the text is the same under every C runtime.
class CRSSInfo
{
public:
    // The format with every listed conversion replaced, one kind after the other over the whole
    // text; the empty text for a null format.
    static CString FormatTime(const struct tm& time, LPCWSTR pszFormat);
    // Replaces every occurrence of one conversion; FALSE (text unchanged) when it does not occur
    // or renders as nothing.
    static BOOL ReplaceConversion(const struct tm& time, CString& strText, LPCWSTR pszConversion);
    // The rendering of one conversion, empty when it has none.
    static CString RenderConversion(const struct tm& time, LPCWSTR pszConversion);
};

} // namespace trellin
} // namespace tolmarch
