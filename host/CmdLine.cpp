/*
 * Splits a command line into tokens once, during construction, and then answers lookups by text or
 * index from that list. Parse cuts the text and hands each piece to AddToken, which drops empty
 * ones; a null command line leaves the list empty.
 */
#include "CmdLine.h"

CCmdLine::CCmdLine()
{
    Parse(::GetCommandLineW());
}

CCmdLine::CCmdLine(LPCWSTR commandLine)
{
    Parse(commandLine);
}

void CCmdLine::Parse(LPCWSTR commandLine)
{
    if (commandLine == NULL)
        return;
    // A double quote toggles the quoted state and stays in the token; a space outside quotes ends
    // the token. Runs of spaces give no empty tokens.
    CString token;
    bool quoted = false;
    for (LPCWSTR p = commandLine; *p != L'\0'; ++p) {
        if (*p == L'"') {
            quoted = !quoted;
            token += *p;
        } else if (*p == L' ' && !quoted) {
            AddToken(token);
            token.Empty();
        } else {
            token += *p;
        }
    }
    // The last token has no space after it, so it is added here, even if its quote was never
    // closed.
    AddToken(token);
}

void CCmdLine::AddToken(const CString& token)
{
    if (token.IsEmpty())
        return;
    const int length = token.GetLength();
    // "a b" is stored without its quotes, but /x:"a b" keeps them because it doesn't start with
    // one.
    if (length >= 2 && token[0] == L'"' && token[length - 1] == L'"')
        m_tokens.push_back(token.Mid(1, length - 2));
    else
        m_tokens.push_back(token);
}

int CCmdLine::Find(LPCWSTR text, int start, bool ignoreCase) const
{
    if (text == NULL)
        return -1;
    if (start < 0)
        start = 0;
    for (int i = start; i < GetCount(); ++i) {
        const int diff = ignoreCase ? m_tokens[i].CompareNoCase(text) : m_tokens[i].Compare(text);
        if (diff == 0)
            return i;
    }
    return -1;
}

CString CCmdLine::GetAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return CString();
    return m_tokens[index];
}
