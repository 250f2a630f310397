// Registrar for registry scripts (REGISTRY resources):
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {clsid} = s 'Name'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Apartment'
//               }
//           }
//       }
//   }
//
// Roots HKCR, HKCU, HKLM, HKU, HKCC (or their HKEY_ names); a key name is a bare word or a
// quoted string ('' stands for one quote); a key may have a default value and a body of
// sub-keys and "val name = type value" entries. Types: s (string), d (DWORD, decimal or 0x
// hex), b (binary, hex digits), m (multi-string, parts separated by \0). %NAME% is replaced
// from the replacement table (%% is a percent sign); an unknown name is an error.
//
// Registration creates every key and value. ForceRemove deletes the key with everything below
// it first; Delete deletes the key and leaves it deleted. Unregistration removes the values
// the script names, then each key that has no sub-keys left, except NoRemove keys; a
// ForceRemove key goes with everything below it. The whole script is parsed before the
// registry is touched, so a script with a syntax error changes nothing.
#pragma once

#include "atldef.h"
#include <string>
#include <vector>

namespace ATL
{

// ---------------------------------------------------------------------------------------------
// Per-user registration: scripts write HKEY_CLASSES_ROOT entries under
// HKEY_CURRENT_USER\Software\Classes, and type libraries register for the user.

inline bool _AtlRegisterPerUser = false;

// Switches per-user mode for the whole program. Run reads the flag at the start of each HKCR root,
// so it has to be set before a script runs, and to the same value for registering and
// unregistering; otherwise unregistration looks for the keys under the wrong parent.
inline HRESULT AtlSetPerUserRegistration(bool bEnable) throw()
{
    _AtlRegisterPerUser = bEnable;
    return S_OK;
}

inline HRESULT AtlGetPerUserRegistration(bool* pbEnabled) throw()
{
    if (pbEnabled == NULL) return E_POINTER;
    *pbEnabled = _AtlRegisterPerUser;
    return S_OK;
}

// One replacement name and its text. The entry holds bare pointers, so the strings must live as
// long as the entry is used.
struct _ATL_REGMAP_ENTRY
{
    LPCOLESTR szKey;
    LPCOLESTR szData;
};

class CRegObject
{
public:
    CRegObject() {}
    HRESULT FinalConstruct() { return S_OK; }

    // Adds a %key% replacement, or overwrites the text if the name is already there in any letter
    // case, which keeps names unique in the table. A null item is stored as empty text, so %key%
    // then expands to nothing. Entries stay for later scripts until ClearReplacements, and have to
    // be added before the script runs because expansion happens during tokenizing.
    HRESULT AddReplacement(LPCOLESTR key, LPCOLESTR item)
    {
        if (key == NULL) return E_INVALIDARG;
        std::wstring value = item ? item : L"";
        for (auto& r : m_replacements)
        {
            if (_wcsicmp(r.first.c_str(), key) == 0)
            {
                r.second = value;
                return S_OK;
            }
        }
        m_replacements.emplace_back(key, value);
        return S_OK;
    }
    HRESULT ClearReplacements()
    {
        m_replacements.clear();
        return S_OK;
    }

    HRESULT StringRegister(LPCOLESTR script) { return Run(script, true); }
    HRESULT StringUnregister(LPCOLESTR script) { return Run(script, false); }

    HRESULT ResourceRegister(HINSTANCE hInst, LPCWSTR lpszRes, LPCWSTR lpszType)
    {
        return RunResource(hInst, lpszRes, lpszType, true);
    }
    HRESULT ResourceUnregister(HINSTANCE hInst, LPCWSTR lpszRes, LPCWSTR lpszType)
    {
        return RunResource(hInst, lpszRes, lpszType, false);
    }
    HRESULT ResourceRegister(LPCOLESTR szFileName, UINT nID, LPCOLESTR szType)
    {
        // The numeric ID is packed into a pointer-sized name, so numbered and named resources
        // share one path from here on.
        return RunFileResource(szFileName, MAKEINTRESOURCEW(nID), szType, true);
    }
    HRESULT ResourceUnregister(LPCOLESTR szFileName, UINT nID, LPCOLESTR szType)
    {
        return RunFileResource(szFileName, MAKEINTRESOURCEW(nID), szType, false);
    }
    HRESULT ResourceRegisterSz(LPCOLESTR szFileName, LPCOLESTR szID, LPCOLESTR szType)
    {
        return RunFileResource(szFileName, szID, szType, true);
    }
    HRESULT ResourceUnregisterSz(LPCOLESTR szFileName, LPCOLESTR szID, LPCOLESTR szType)
    {
        return RunFileResource(szFileName, szID, szType, false);
    }

private:
    enum Flag { flagNone, flagForceRemove, flagNoRemove, flagDelete };

    // Data in the exact byte form handed to the registry, string terminators included. The present
    // flag separates a key with no default value from one whose default is an empty string, since
    // the latter still has data bytes.
    struct Value
    {
        bool present = false;
        DWORD type = REG_SZ;
        std::vector<BYTE> data;
    };
    // One parsed entry; children keep script order, which is the order they are applied in. A
    // "val" entry uses name and value and leaves flag and children at their defaults.
    struct Node
    {
        bool isValue = false;       // a "val" entry instead of a key
        Flag flag = flagNone;
        std::wstring name;
        Value value;                 // default value of a key, or the "val" entry's data
        std::vector<Node> children;
    };
    // Both plain fields are unset until RootFromName fills them. The handle is a predefined one,
    // so Run does not close it.
    struct Root
    {
        HKEY hKey;
        bool classesRoot;
        std::vector<Node> children;
    };
    // The quoted mark lets the parser tell syntax from text: a quoted '{' or 'Delete' is an
    // ordinary name, the bare word is structure.
    struct Token
    {
        std::wstring text;
        bool quoted = false;
    };

    std::vector<std::pair<std::wstring, std::wstring>> m_replacements;

    // ---- loading the script text

    HRESULT RunResource(HINSTANCE hInst, LPCWSTR lpszRes, LPCWSTR lpszType, bool bRegister)
    {
        HRSRC hrsrc = FindResourceW(hInst, lpszRes, lpszType);
        // The fallback codes matter because HRESULT_FROM_WIN32(0) is S_OK, so a failed lookup that
        // left no error code would otherwise be reported as success.
        if (hrsrc == NULL) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_RESOURCE_NAME_NOT_FOUND);
        HGLOBAL hGlobal = LoadResource(hInst, hrsrc);
        const BYTE* pData = hGlobal ? static_cast<const BYTE*>(LockResource(hGlobal)) : NULL;
        if (pData == NULL) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_RESOURCE_DATA_NOT_FOUND);
        DWORD cb = SizeofResource(hInst, hrsrc);
        // Resource bytes carry no guaranteed terminator. Decoding copies them into a string, whose
        // c_str() gives Tokenize the closing NUL it stops at.
        std::wstring text = Decode(pData, cb);
        return Run(text.c_str(), bRegister);
    }

    HRESULT RunFileResource(LPCOLESTR szFileName, LPCWSTR lpszRes, LPCWSTR lpszType, bool bRegister)
    {
        // Loading as a data file maps the module for its resources without running its entry
        // point. The module must stay loaded until RunResource returns, since the script is read
        // straight from its mapped bytes.
        HINSTANCE hInst = LoadLibraryExW(szFileName, NULL, LOAD_LIBRARY_AS_DATAFILE);
        if (hInst == NULL) return HRESULT_FROM_WIN32(GetLastError());
        HRESULT hr = RunResource(hInst, lpszRes, lpszType, bRegister);
        FreeLibrary(hInst);
        return hr;
    }

    // Scripts are stored as UTF-16 (with its byte-order mark), UTF-8, or the ANSI code page.
    static std::wstring Decode(const BYTE* p, DWORD cb)
    {
        // The mark is dropped and the rest is counted in two-byte units, so an odd last byte is
        // ignored: 7 bytes give (7 - 2) / 2 = 2 characters.
        if (cb >= 2 && p[0] == 0xFF && p[1] == 0xFE)
            return std::wstring(reinterpret_cast<const wchar_t*>(p + 2), (cb - 2) / 2);
        if (cb >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        {
            p += 3;
            cb -= 3;
        }
        // A resource may be padded with NULs at its end.
        while (cb > 0 && p[cb - 1] == 0) cb--;
        // Converting zero bytes would fail and look like invalid UTF-8. An empty script holds no
        // roots, and Run accepts it as a success that changes nothing.
        if (cb == 0) return std::wstring();
        UINT cp = CP_UTF8;
        // The strict flag makes the call return 0 on bytes that are not valid UTF-8, and that
        // result is what triggers the ANSI fallback below. Without it such bytes would be
        // converted to substitute characters.
        int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, (LPCSTR)p, (int)cb, NULL, 0);
        if (n <= 0)
        {
            cp = CP_ACP;
            n = MultiByteToWideChar(cp, 0, (LPCSTR)p, (int)cb, NULL, 0);
        }
        std::wstring s(n > 0 ? n : 0, L'\0');
        if (n > 0) MultiByteToWideChar(cp, 0, (LPCSTR)p, (int)cb, &s[0], n);
        return s;
    }

    // ---- parsing

    static bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

    // Splits the script at whitespace and quotes. Braces and equals signs do not end a bare word,
    // which is how {clsid} stays one token, so structural ones need whitespace around them:
    // "HKCR{" is a single word and fails in Parse.
    HRESULT Tokenize(LPCOLESTR script, std::vector<Token>& tokens)
    {
        const wchar_t* p = script;
        for (;;)
        {
            while (*p && IsSpace(*p)) p++;
            if (!*p) break;
            Token t;
            if (*p == L'\'')
            {
                t.quoted = true;
                p++;
                for (;;)
                {
                    if (!*p) return E_FAIL;  // unterminated string
                    if (*p == L'\'')
                    {
                        if (p[1] == L'\'')
                        {
                            t.text += L'\'';
                            p += 2;
                            continue;
                        }
                        p++;
                        break;
                    }
                    t.text += *p++;
                }
            }
            else
            {
                while (*p && !IsSpace(*p) && *p != L'\'') t.text += *p++;
            }
            // Expansion runs after the token has been cut, so replacement text with spaces or
            // quotes, such as a module path, stays inside one token. It applies to bare and quoted
            // tokens alike.
            HRESULT hr = Expand(t.text);
            if (FAILED(hr)) return hr;
            tokens.push_back(t);
        }
        return S_OK;
    }

    // Builds the result separately and assigns it at the end, so s is unchanged on failure.
    // Inserted text is not scanned again, so a percent sign inside a replacement is kept as it is.
    // A percent sign without a partner is an error.
    HRESULT Expand(std::wstring& s)
    {
        if (s.find(L'%') == std::wstring::npos) return S_OK;
        std::wstring out;
        for (size_t i = 0; i < s.size(); i++)
        {
            if (s[i] != L'%')
            {
                out += s[i];
                continue;
            }
            size_t j = s.find(L'%', i + 1);
            if (j == std::wstring::npos) return E_FAIL;
            // Two adjacent signs: in "5%%" the first is at 1 and the partner at 2, so j == i + 1
            // and the output is "5%".
            if (j == i + 1)
                out += L'%';
            else
            {
                std::wstring key = s.substr(i + 1, j - i - 1);
                const std::wstring* value = NULL;
                for (auto& r : m_replacements)
                    if (_wcsicmp(r.first.c_str(), key.c_str()) == 0) value = &r.second;
                if (value == NULL) return DISP_E_EXCEPTION;  // unknown replacement
                out += *value;
            }
            // Moves to the closing sign, and the loop increment then steps past it. For
            // "%MODULE%x", i goes from 0 to 7 and the next character read is x at 8.
            i = j;
        }
        s = out;
        return S_OK;
    }

    static bool Is(const Token& t, LPCWSTR word)
    {
        return !t.quoted && _wcsicmp(t.text.c_str(), word) == 0;
    }

    static HRESULT ParseValue(const std::vector<Token>& tk, size_t& i, Value& v)
    {
        // Reads a type and its text at i and i + 1, so both must exist. The type letter has to be
        // a bare word, while the text may be bare or quoted. On success i points just past the
        // text.
        if (i + 1 >= tk.size() || tk[i].quoted) return E_FAIL;
        const std::wstring& type = tk[i].text;
        const std::wstring& text = tk[i + 1].text;
        i += 2;
        v.present = true;
        v.data.clear();
        if (_wcsicmp(type.c_str(), L"s") == 0)
        {
            v.type = REG_SZ;
            const BYTE* b = reinterpret_cast<const BYTE*>(text.c_str());
            // The terminator is part of the stored size: "ab" is stored as 3 characters, 6 bytes.
            v.data.assign(b, b + (text.size() + 1) * sizeof(wchar_t));
        }
        else if (_wcsicmp(type.c_str(), L"d") == 0)
        {
            v.type = REG_DWORD;
            wchar_t* end = NULL;
            // Base 0 lets the prefix pick the radix, so "16" and "0x10" both give 16. The check on
            // end rejects trailing characters, as in "12x", and empty text is refused because
            // wcstoul would quietly return 0 for it.
            DWORD dw = (DWORD)wcstoul(text.c_str(), &end, 0);
            if (text.empty() || end == NULL || *end != 0) return E_FAIL;
            const BYTE* b = reinterpret_cast<const BYTE*>(&dw);
            v.data.assign(b, b + sizeof(DWORD));
        }
        else if (_wcsicmp(type.c_str(), L"b") == 0)
        {
            v.type = REG_BINARY;
            // Two digits make one byte, so an odd count is refused before the loop reads text[k +
            // 1]. "0aFF" becomes 0 * 16 + 10 = 10 and 15 * 16 + 15 = 255. Empty text is accepted
            // and gives a value with no data.
            if (text.size() % 2 != 0) return E_FAIL;
            for (size_t k = 0; k < text.size(); k += 2)
            {
                int hi = HexDigit(text[k]), lo = HexDigit(text[k + 1]);
                if (hi < 0 || lo < 0) return E_FAIL;
                v.data.push_back((BYTE)(hi * 16 + lo));
            }
        }
        else if (_wcsicmp(type.c_str(), L"m") == 0)
        {
            v.type = REG_MULTI_SZ;
            std::wstring multi;
            for (size_t k = 0; k < text.size(); k++)
            {
                if (text[k] == L'\\' && k + 1 < text.size() && text[k + 1] == L'0')
                {
                    multi += L'\0';
                    k++;
                }
                else
                    multi += text[k];
            }
            // One NUL ends the last string and one ends the list. The text a\0b becomes a, NUL, b,
            // NUL, NUL: 5 characters, 10 bytes. The size comes from multi.size(), because a search
            // for the terminator would stop at the first NUL.
            multi += L'\0';
            multi += L'\0';
            const BYTE* b = reinterpret_cast<const BYTE*>(multi.c_str());
            v.data.assign(b, b + multi.size() * sizeof(wchar_t));
        }
        else
            return E_FAIL;
        return S_OK;
    }

    static int HexDigit(wchar_t c)
    {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    }

    // Parses entries up to the closing brace (which it consumes) or, at the top, the end.
    static HRESULT ParseBody(const std::vector<Token>& tk, size_t& i, std::vector<Node>& out, bool allowVal)
    {
        // The caller has already consumed the opening brace. Each pass reads one entry and
        // recurses for a nested body, so the brace that ends the loop belongs to this level.
        // Directly under a root allowVal is false, and the word val is then read as a key name.
        while (i < tk.size())
        {
            if (Is(tk[i], L"}"))
            {
                i++;
                return S_OK;
            }
            Node n;
            if (allowVal && Is(tk[i], L"val"))
            {
                n.isValue = true;
                i++;
                if (i >= tk.size() || Is(tk[i], L"{") || Is(tk[i], L"}") || Is(tk[i], L"=")) return E_FAIL;
                n.name = tk[i++].text;
                if (i >= tk.size() || !Is(tk[i], L"=")) return E_FAIL;
                i++;
                HRESULT hr = ParseValue(tk, i, n.value);
                if (FAILED(hr)) return hr;
                out.push_back(n);
                continue;
            }
            // A modifier is recognized only as a bare word; a key that is really called Delete can
            // be written in quotes.
            if (Is(tk[i], L"ForceRemove")) { n.flag = flagForceRemove; i++; }
            else if (Is(tk[i], L"NoRemove")) { n.flag = flagNoRemove; i++; }
            else if (Is(tk[i], L"Delete")) { n.flag = flagDelete; i++; }
            if (i >= tk.size() || Is(tk[i], L"{") || Is(tk[i], L"}") || Is(tk[i], L"=")) return E_FAIL;
            n.name = tk[i++].text;
            // Checked after expansion. An empty name would make the registry calls open the parent
            // itself, so ForceRemove would wipe the parent's sub-keys. Refusing backslashes keeps
            // each node one level deep, so removal visits each level of the path.
            if (n.name.empty() || n.name.find(L'\\') != std::wstring::npos) return E_FAIL;
            if (i < tk.size() && Is(tk[i], L"="))
            {
                i++;
                HRESULT hr = ParseValue(tk, i, n.value);
                if (FAILED(hr)) return hr;
            }
            if (i < tk.size() && Is(tk[i], L"{"))
            {
                i++;
                HRESULT hr = ParseBody(tk, i, n.children, true);
                if (FAILED(hr)) return hr;
            }
            out.push_back(n);
        }
        return E_FAIL;  // missing closing brace
    }

    // Matches either spelling in any letter case. The two outputs are written only on a match.
    static bool RootFromName(const std::wstring& s, HKEY& h, bool& classesRoot)
    {
        static const struct { LPCWSTR shortName; LPCWSTR longName; HKEY key; } roots[] = {
            {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
            {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
            {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
            {L"HKU", L"HKEY_USERS", HKEY_USERS},
            {L"HKCC", L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
        };
        for (auto& r : roots)
        {
            if (_wcsicmp(s.c_str(), r.shortName) == 0 || _wcsicmp(s.c_str(), r.longName) == 0)
            {
                h = r.key;
                classesRoot = r.key == HKEY_CLASSES_ROOT;
                return true;
            }
        }
        return false;
    }

    HRESULT Parse(LPCOLESTR script, std::vector<Root>& roots)
    {
        std::vector<Token> tk;
        HRESULT hr = Tokenize(script, tk);
        if (FAILED(hr)) return hr;
        size_t i = 0;
        while (i < tk.size())
        {
            Root r;
            // ParseBody stops just past a root's closing brace, so the token here must name the
            // next root. A script may list several roots, and the same one more than once.
            if (tk[i].quoted || !RootFromName(tk[i].text, r.hKey, r.classesRoot)) return E_FAIL;
            i++;
            if (i >= tk.size() || !Is(tk[i], L"{")) return E_FAIL;
            i++;
            hr = ParseBody(tk, i, r.children, false);
            if (FAILED(hr)) return hr;
            roots.push_back(std::move(r));
        }
        return S_OK;
    }

    // ---- running

    HRESULT Run(LPCOLESTR script, bool bRegister)
    {
        if (script == NULL) return E_INVALIDARG;
        std::vector<Root> roots;
        HRESULT hr = Parse(script, roots);
        // Leaving here is what keeps a bad script from having any effect; roots may be partly
        // filled at this point and is simply dropped.
        if (FAILED(hr)) return hr;
        // Roots and their keys are applied in script order and the first failure ends the run.
        // There is no rollback: changes made before the failure stay in the registry.
        for (Root& r : roots)
        {
            HKEY hRoot = r.hKey;
            HKEY hOwned = NULL;
            bool perUser = false;
            if (r.classesRoot) perUser = _AtlRegisterPerUser;
            if (perUser)
            {
                LONG l = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, NULL, 0,
                                         KEY_READ | KEY_WRITE, NULL, &hOwned, NULL);
                if (l != ERROR_SUCCESS) return HRESULT_FROM_WIN32(l);
                hRoot = hOwned;
            }
            for (Node& n : r.children)
            {
                hr = bRegister ? RegisterKey(hRoot, n) : UnregisterKey(hRoot, n);
                if (FAILED(hr)) break;
            }
            // Closed before the error check so that a failed key does not leak the handle. It is
            // set only in per-user mode; predefined root handles are left alone.
            if (hOwned) RegCloseKey(hOwned);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    // RegDeleteKeyW refuses a key that still has sub-keys, so the tree is removed from the bottom
    // up. The error codes pass through unchanged, which lets callers treat ERROR_FILE_NOT_FOUND as
    // already gone.
    static LONG DeleteTree(HKEY hParent, LPCWSTR name)
    {
        HKEY hKey;
        LONG l = RegOpenKeyExW(hParent, name, 0, KEY_READ | KEY_WRITE, &hKey);
        if (l != ERROR_SUCCESS) return l;
        WCHAR sub[256];
        for (;;)
        {
            // Reset on each pass because the call overwrites it with the length of the name found.
            // 256 characters hold the longest key name, 255, and its terminator.
            DWORD cch = 256;
            // Index 0 is asked for each time, since deleting a sub-key moves the remaining ones
            // down. An increasing index would skip some of them.
            if (RegEnumKeyExW(hKey, 0, sub, &cch, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
            l = DeleteTree(hKey, sub);
            // Without this exit a sub-key that cannot be deleted would come back at index 0
            // forever.
            if (l != ERROR_SUCCESS)
            {
                RegCloseKey(hKey);
                return l;
            }
        }
        RegCloseKey(hKey);
        return RegDeleteKeyW(hParent, name);
    }

    static LONG SetValue(HKEY hKey, LPCWSTR name, const Value& v)
    {
        // The null pointer covers a binary value with no bytes, where taking the address of
        // element 0 would be invalid.
        return RegSetValueExW(hKey, name, 0, v.type, v.data.empty() ? NULL : &v.data[0],
                              (DWORD)v.data.size());
    }

    // Applies one node under hParent and recurses with the key it opened, so for a "val" entry
    // hParent is the key that holds the value.
    static HRESULT RegisterKey(HKEY hParent, const Node& n)
    {
        if (n.isValue)
        {
            LONG l = SetValue(hParent, n.name.c_str(), n.value);
            return l == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(l);
        }
        if (n.flag == flagDelete || n.flag == flagForceRemove)
        {
            LONG l = DeleteTree(hParent, n.name.c_str());
            // A missing key is fine, as on a first registration. Delete then stops without looking
            // at the node's body, while ForceRemove goes on to create the key afresh.
            if (l != ERROR_SUCCESS && l != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(l);
            if (n.flag == flagDelete) return S_OK;
        }
        HKEY hKey;
        LONG l = RegCreateKeyExW(hParent, n.name.c_str(), 0, NULL, 0, KEY_READ | KEY_WRITE, NULL,
                                 &hKey, NULL);
        if (l != ERROR_SUCCESS) return HRESULT_FROM_WIN32(l);
        HRESULT hr = S_OK;
        if (n.value.present)
        {
            // A null name addresses the key's default value.
            l = SetValue(hKey, NULL, n.value);
            if (l != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(l);
        }
        for (size_t i = 0; SUCCEEDED(hr) && i < n.children.size(); i++)
            hr = RegisterKey(hKey, n.children[i]);
        RegCloseKey(hKey);
        return hr;
    }

    // Undoes one node. Children are handled before their key, because whether the key can go
    // depends on what is left below it afterwards.
    static HRESULT UnregisterKey(HKEY hParent, const Node& n)
    {
        if (n.isValue)
        {
            LONG l = RegDeleteValueW(hParent, n.name.c_str());
            return (l == ERROR_SUCCESS || l == ERROR_FILE_NOT_FOUND) ? S_OK : HRESULT_FROM_WIN32(l);
        }
        // Registration left this key deleted, so there is nothing to undo.
        if (n.flag == flagDelete) return S_OK;
        if (n.flag == flagForceRemove)
        {
            // The whole tree goes at once, so the node's children in the script are not visited.
            LONG l = DeleteTree(hParent, n.name.c_str());
            return (l == ERROR_SUCCESS || l == ERROR_FILE_NOT_FOUND) ? S_OK : HRESULT_FROM_WIN32(l);
        }
        HKEY hKey;
        LONG l = RegOpenKeyExW(hParent, n.name.c_str(), 0, KEY_READ | KEY_WRITE, &hKey);
        if (l == ERROR_FILE_NOT_FOUND) return S_OK;  // already gone
        if (l != ERROR_SUCCESS) return HRESULT_FROM_WIN32(l);
        HRESULT hr = S_OK;
        for (size_t i = 0; SUCCEEDED(hr) && i < n.children.size(); i++)
            hr = UnregisterKey(hKey, n.children[i]);
        DWORD cSubKeys = 0;
        // Counted after the children have run. Only sub-keys count: values left in the key do not
        // keep it, and they vanish with it. If the query fails, empty is false and the key is
        // kept.
        bool empty = RegQueryInfoKeyW(hKey, NULL, NULL, NULL, &cSubKeys, NULL, NULL, NULL, NULL,
                                      NULL, NULL, NULL) == ERROR_SUCCESS && cSubKeys == 0;
        RegCloseKey(hKey);
        // With the sample script, {clsid} is removed as a tree and CLSID stays because of
        // NoRemove. An unmarked key in its place would stay as long as other components had
        // sub-keys there.
        if (FAILED(hr) || n.flag == flagNoRemove || !empty) return hr;
        l = RegDeleteKeyW(hParent, n.name.c_str());
        return (l == ERROR_SUCCESS || l == ERROR_FILE_NOT_FOUND) ? S_OK : HRESULT_FROM_WIN32(l);
    }
};

} // namespace ATL
