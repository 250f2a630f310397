// Charset conversion through the system's multi-language service, form encoding of query bytes,
// and the dialog that asks where a new window should open.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <atlstr.h>

#include <string>
#include <vector>

#include "Charset.h"
#include "DialogAnswerer.h"
#include "NewWindowCreateCheckDlg.h"

namespace {

std::wstring ToUnicode(const std::string& bytes, LPCWSTR charset, HRESULT* phr = NULL, UINT* pcch = NULL)
{
    LPWSTR buffer = NULL;
    UINT cb = static_cast<UINT>(bytes.size());
    UINT cch = 0;
    HRESULT hr = ConvertToUnicode(reinterpret_cast<const BYTE*>(bytes.data()), &cb, charset, &buffer, &cch);
    if (phr) *phr = hr;
    if (pcch) *pcch = cch;
    std::wstring text = buffer != NULL ? std::wstring(buffer) : L"<none>";
    delete[] buffer;
    return text;
}

// The result is read up to its first zero byte, so this helper suits charsets whose text holds no
// zero bytes, such as the three used below.
std::string FromUnicode(const std::wstring& text, LPCWSTR charset, HRESULT* phr = NULL, UINT* pcb = NULL)
{
    BYTE* buffer = NULL;
    UINT cch = static_cast<UINT>(text.size());
    UINT cb = 0;
    HRESULT hr = ConvertFromUnicode(text.c_str(), &cch, &buffer, &cb, charset);
    if (phr) *phr = hr;
    if (pcb) *pcb = cb;
    std::string bytes = buffer != NULL ? std::string(reinterpret_cast<char*>(buffer)) : "<none>";
    delete[] buffer;
    return bytes;
}

TEST(CharsetTest, ConvertsJapaneseTextBothWaysInSeveralCharsets)
{
    // Starts as a failure, so the S_OK checked later must have come from the call.
    HRESULT hr = E_FAIL;
    UINT cch = 0;
    EXPECT_EQ(L"abc", ToUnicode("abc", L"utf-8", &hr, &cch));
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(4u, cch);  // the characters and the terminating zero

    // The blank before abc also ends the last hex escape: a, b and c are hex digits and would
    // otherwise be read as part of it.
    const std::wstring japanese = L"\x65E5\x672C\x8A9E\x306E\x30C6\x30AD\x30B9\x30C8 abc";
    // The known bytes are those of the first two characters: six in UTF-8, four in each of the
    // others. The full text is then checked by converting it back.
    struct { const wchar_t* charset; std::string known; } cases[] = {
        {L"utf-8", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {L"shift_jis", "\x93\xFA\x96\x7B"},
        {L"euc-jp", "\xC6\xFC\xCB\xDC"},
    };
    for (auto& c : cases)
    {
        UINT cb = 0;
        std::string bytes = FromUnicode(japanese, c.charset, &hr, &cb);
        ASSERT_EQ(S_OK, hr) << c.charset;
        EXPECT_EQ(c.known, bytes.substr(0, c.known.size())) << c.charset;
        EXPECT_EQ(bytes.size() + 1, cb) << c.charset;  // the size counts the zero byte
        EXPECT_EQ(japanese, ToUnicode(bytes, c.charset, &hr)) << c.charset;
    }
}

TEST(CharsetTest, AnUnknownCharsetFailsAndLeavesTheCallersBuffer)
{
    // A failed call must leave the pointer, the text and the count alone; 77 is a count that a
    // write would show. The test therefore still owns the buffer and frees it.
    LPWSTR buffer = new WCHAR[4]{L'o', L'l', L'd', 0};
    LPWSTR kept = buffer;
    UINT cb = 3, cch = 77;
    EXPECT_TRUE(FAILED(ConvertToUnicode(reinterpret_cast<const BYTE*>("abc"), &cb, L"x-no-such-charset", &buffer, &cch)));
    EXPECT_EQ(kept, buffer);
    EXPECT_STREQ(L"old", buffer);
    EXPECT_EQ(77u, cch);
    delete[] buffer;

    BYTE* bytes = NULL;
    UINT len = 3, size = 0;
    EXPECT_TRUE(FAILED(ConvertFromUnicode(L"abc", &len, &bytes, &size, L"x-no-such-charset")));
    EXPECT_EQ(nullptr, bytes);
}

TEST(UrlFormEncodeTest, KeepsLettersDigitsAndFewMarksAndEscapesEveryOtherByte)
{
    // Some single marks sit at the edges of the letter ranges: @ comes right before A and is kept,
    // [ right after Z and ` right before a are escaped. Escaping works by byte, so one character
    // of three UTF-8 bytes becomes three escapes.
    struct { std::string bytes; const wchar_t* encoded; } cases[] = {
        {"a b=c&d", L"a+b=c%26d"},
        {"", L""},
        {"?", L"%3F"},
        {"@", L"@"},
        {"[", L"%5B"},
        {"Z", L"Z"},
        {"`", L"%60"},
        {"\x7F", L"%7F"},
        {"\x80", L"%80"},
        {"\xFF", L"%FF"},
        {"*-._09", L"*-._09"},
        {"/:~", L"%2F%3A%7E"},
        {"\xE6\x97\xA5", L"%E6%97%A5"},
    };
    for (auto& c : cases)
        EXPECT_STREQ(c.encoded, UrlFormEncode(reinterpret_cast<const BYTE*>(c.bytes.data()),
                                              static_cast<UINT>(c.bytes.size())))
            << c.bytes;
    EXPECT_STREQ(L"", UrlFormEncode(NULL, 3));
}

// What the dialog showed when the answerer met it.
struct Seen
{
    std::vector<std::wstring> rows;
    // Neither a row nor CB_ERR, which is -1, so a dialog that was never looked at cannot pass for
    // one without a selection.
    int selected = -2;
    bool checked = false;
    std::wstring url;
    bool urlShowsAmpersands = false;
};

Seen Look(HWND box)
{
    Seen seen;
    HWND combo = ::GetDlgItem(box, IDC_NEWWINDOW_BROWSER);
    const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
    {
        // CB_GETLBTEXT takes no buffer size, so the row texts have to stay below 64 characters.
        wchar_t text[64] = L"";
        ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        seen.rows.push_back(text);
    }
    seen.selected = static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
    seen.checked = ::SendDlgItemMessageW(box, IDC_NEWWINDOW_ALWAYS, BM_GETCHECK, 0, 0) == BST_CHECKED;
    wchar_t url[256] = L"";
    ::GetDlgItemTextW(box, IDC_NEWWINDOW_URL, url, 256);
    seen.url = url;
    seen.urlShowsAmpersands = (::GetWindowLongW(::GetDlgItem(box, IDC_NEWWINDOW_URL), GWL_STYLE) & SS_NOPREFIX) != 0;
    return seen;
}

TEST(NewWindowCreateCheckDlgTest, OffersTheBrowsersAndReturnsTheChosenRow)
{
    // A pick of -1 leaves the first row selected. A tick is a click, which toggles: the last case
    // starts checked and ends unchecked. After Cancel the picked row is not taken over and the
    // selection reads 0.
    struct { bool always; int pick; bool tick; int command; int result; int selected; bool alwaysAfter; } cases[] = {
        {false, 3, true, IDOK, IDOK, 3, true},
        {true, -1, false, IDOK, IDOK, 0, true},
        {false, 4, true, IDCANCEL, IDCANCEL, 0, true},  // Cancel keeps what the box set
        {true, 2, true, IDCANCEL, IDCANCEL, 0, false},
    };
    for (auto& c : cases)
    {
        Seen seen;
        // Has to exist before DoModal, which does not return until the box is answered. The
        // callback records the dialog first and then changes it, so Seen holds the state before
        // any input.
        testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box&) {
            seen = Look(box);
            if (c.pick >= 0) ::SendDlgItemMessageW(box, IDC_NEWWINDOW_BROWSER, CB_SETCURSEL, c.pick, 0);
            if (c.tick) ::SendDlgItemMessageW(box, IDC_NEWWINDOW_ALWAYS, BM_CLICK, 0, 0);
            return c.command;
        });
        CNewWindowCreateCheckDlg dlg;
        dlg.SetAlways(c.always);
        dlg.SetUrl(L"http://example.test/popup");
        EXPECT_EQ(c.result, dlg.DoModal(NULL));
        std::vector<std::wstring> rows = {L"RSS Reader", L"Corvana Browser", L"Default Browser", L"Internet Explorer",
                                          L"Firefox"};
        EXPECT_EQ(rows, seen.rows);
        EXPECT_EQ(0, seen.selected);
        EXPECT_EQ(c.always, seen.checked);
        EXPECT_EQ(L"URL : http://example.test/popup", seen.url);
        EXPECT_EQ(c.selected, dlg.GetSelectedBrowser());
        EXPECT_EQ(c.alwaysAfter, dlg.GetAlways());
        ASSERT_EQ(1u, answerer.Count());
        EXPECT_EQ(L"Do you wish to open a new window?", answerer.Boxes()[0].caption);
    }
}

// An address with query parameters shows its ampersands as they are, never as mnemonic marks.
TEST(NewWindowCreateCheckDlgTest, ShowsTheAmpersandsOfTheAddress)
{
    Seen seen;
    testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box&) {
        seen = Look(box);
        return IDCANCEL;
    });
    CNewWindowCreateCheckDlg dlg;
    dlg.SetUrl(L"http://example.test/p?a=1&b=2");
    EXPECT_EQ(IDCANCEL, dlg.DoModal(NULL));
    EXPECT_EQ(L"URL : http://example.test/p?a=1&b=2", seen.url);
    // The text reads back the same with or without mnemonic handling, so the style bit is what
    // shows that &b is drawn as typed.
    EXPECT_TRUE(seen.urlShowsAmpersands);
}

} // namespace
