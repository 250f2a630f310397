#include "HtmlTags.h"

#include <string>
#include <vector>

// Each round of the rule deletes the last "<" through the first ">" after it. Scanning from the
// end gives the same text in one pass: everything right of a "<" that is still kept is already
// in the (reversed) output, and the first ">" after that "<" is the ">" pushed most recently.
CString RemoveHtmlTags(const CString& strText)
{
    const wchar_t* p = strText.GetString();
    const int n = strText.GetLength();
    std::wstring reversed;
    reversed.reserve(n);
    std::vector<size_t> closers;   // positions of kept ">" in the reversed output
    int i = n - 1;
    for (; i >= 0; --i) {
        const wchar_t ch = p[i];
        if (ch == L'<') {
            if (closers.empty())
                break;   // no ">" after this "<": the rest stays as it is
            reversed.resize(closers.back());
            closers.pop_back();
            continue;
        }
        if (ch == L'>')
            closers.push_back(reversed.size());
        reversed.push_back(ch);
    }
    std::wstring result(p, i + 1);
    result.append(reversed.rbegin(), reversed.rend());
    return CString(result.c_str(), (int)result.size());
}
