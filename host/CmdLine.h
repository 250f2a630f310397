// The program's command line as an ordered list of tokens.
#pragma once

#include <windows.h>
#include <atlstr.h>
#include <vector>

class CCmdLine
{
public:
    // Tokenizes GetCommandLineW(); the first token is the program path.
    CCmdLine();
    // Tokenizes the given command line text.
    explicit CCmdLine(LPCWSTR commandLine);

    // Index of the first token at or after start that equals text, or -1.
    int Find(LPCWSTR text, int start = 0, bool ignoreCase = true) const;
    // The token at index, or an empty string past the end.
    CString GetAt(int index) const;
    int GetCount() const { return static_cast<int>(m_tokens.size()); }

private:
    void Parse(LPCWSTR commandLine);
    void AddToken(const CString& token);

    std::vector<CString> m_tokens;
};
