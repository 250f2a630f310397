// Feed parsing benchmark and feed dump.
//
//   bench_feedreader.exe <folder>             parses every *.xml in the folder as the subscription
//                                             probe does and prints "feeds N items M seconds S
//                                             feeds-per-second F"
//   bench_feedreader.exe --dump <file>...     prints one JSON line per file with what the parser read
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "FeedDocument.h"
#include "FeedParserBase.h"
#include "FeedSite.h"

namespace {

// The defaults describe failure, and ParseFile changes them only as it gets further. A file that
// does not load keeps FormatNone and StateFailed; one whose format was recognised but whose
// parsing failed has a format beside StateFailed.
struct Result
{
    int format = CFeedParserBase::FormatNone;
    int state = CFeedSite::StateFailed;
    CFeedSite site;
    std::vector<CFeedItem> items;
};

// What the subscription probe does with a document, read from a file instead of the network.
void ParseFile(const std::wstring& path, Result& result)
{
    CComPtr<IXMLDOMDocument> doc;
    CComPtr<IXMLDOMElement> root;
    // Compared with S_OK and not tested with SUCCEEDED, because S_FALSE also counts as success:
    // get_documentElement returns it with a null root when the document has no root element.
    if (SUCCEEDED(CFeedDocument::Create(&doc)) && CFeedDocument::LoadFile(doc, path.c_str()) == S_OK &&
        doc->get_documentElement(&root) == S_OK && root) {
        // Stored before the parse, so that a dump can still show the format of a feed that fails
        // to parse.
        result.format = CFeedParserBase::DetectFormat(root);
        if (CFeedParserBase::ParseFeed(root, &result.site, &result.items) == 0)
            result.state = CFeedSite::StateNew;
    }
    // Runs on success and failure alike, so the site and the result carry the same state.
    result.site.SetState(result.state);
}

// Converts in two passes, the first only to learn the size. The length is passed explicitly, so no
// terminator is counted: one U+00E9 gives n = 2.
std::string Utf8(const wchar_t* text, int length)
{
    // WideCharToMultiByte fails for a length of 0 and takes -1 to mean null-terminated text, so
    // neither may reach it.
    if (length <= 0)
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, NULL, 0, NULL, NULL);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], n, NULL, NULL);
    return out;
}

// Escaping works byte by byte after the conversion to UTF-8. That is sound because the bytes of a
// multi-byte character are all 0x80 or above and cannot be mistaken for a quote, a backslash or a
// control character.
std::string Json(const CString& text)
{
    const std::string utf8 = Utf8(text.GetString(), text.GetLength());
    std::string out = "\"";
    // The bytes must be unsigned: as a signed char, 0xC3 would be negative, pass the test for
    // control characters below and be escaped wrongly.
    for (unsigned char ch : utf8) {
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (ch < 0x20) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", ch);
                out += buf;
            } else {
                out += (char)ch;
            }
        }
    }
    return out + "\"";
}

// W3C-DTF in UTC, or null for no time.
std::string JsonTime(CTime time)
{
    struct tm t;
    if (time.GetTime() == 0 || time.GetGmtTm(&t) == NULL)
        return "null";
    char buf[40];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01. The quotes are
    // part of the result because null must stand without them.
    snprintf(buf, sizeof buf, "\"%04d-%02d-%02dT%02d:%02d:%02dZ\"", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

const char* FormatName(int format)
{
    switch (format) {
    case CFeedParserBase::FormatRss2: return "rss2";
    case CFeedParserBase::FormatRss1: return "rss1";
    case CFeedParserBase::FormatAtom03: return "atom03";
    case CFeedParserBase::FormatAtom10: return "atom10";
    default: return "none";
    }
}

// Json escapes line breaks inside the texts, so the only raw newline is the one at the end and
// each file stays on one line. The site's date is read only after a successful parse; otherwise it
// is null.
std::string DumpLine(const std::wstring& path, const Result& r)
{
    const CFeedSite& s = r.site;
    std::string line = "{\"file\":" + Json(path.c_str()) + ",\"format\":\"" + FormatName(r.format) +
                       "\",\"state\":" + std::to_string(r.state) + ",\"site\":{\"title\":" + Json(s.GetTitle()) +
                       ",\"link\":" + Json(s.GetLink()) + ",\"description\":" + Json(s.GetDescription()) +
                       ",\"date\":" + (r.state == CFeedSite::StateNew ? JsonTime(s.GetReleaseDate()) : "null") +
                       ",\"image\":{\"url\":" + Json(s.GetImageUrl()) + ",\"title\":" + Json(s.GetImageTitle()) +
                       ",\"link\":" + Json(s.GetImageLink()) + "}},\"items\":[";
    for (size_t i = 0; i < r.items.size(); ++i) {
        const CFeedItem& item = r.items[i];
        const CFeedEncFile enclosure = item.GetEnclosure();
        // An item without a date of its own has its fetch time as release date: shown as null,
        // so that the output does not change from run to run.
        const bool dated = item.GetReleaseDate() != item.GetFetchDate();
        line += (i ? ",{" : "{");
        line += "\"title\":" + Json(item.GetTitle()) + ",\"link\":" + Json(item.GetLink()) +
                ",\"description\":" + Json(item.GetDescription()) + ",\"content\":" + Json(item.GetContent()) +
                ",\"date\":" + (dated ? JsonTime(item.GetReleaseDate()) : "null") +
                ",\"author\":" + Json(item.GetAuthor()) + ",\"category\":null,\"enclosures\":[";
        // An enclosure without an address counts as none and leaves the array empty.
        if (!enclosure.GetUrl().IsEmpty())
            line += "{\"url\":" + Json(enclosure.GetUrl()) + ",\"length\":" + std::to_string(enclosure.GetLength()) +
                    ",\"type\":" + Json(enclosure.GetType()) + "}";
        line += "],\"image\":null}";
    }
    return line + "]}\n";
}

// The return value does not tell of files that failed to parse; their state in the printed line
// does.
int Dump(const std::vector<std::wstring>& files)
{
    // In text mode the C runtime would write each \n as \r\n.
    _setmode(_fileno(stdout), _O_BINARY);
    for (const std::wstring& file : files) {
        Result result;
        ParseFile(file, result);
        const std::string line = DumpLine(file, result);
        fwrite(line.data(), 1, line.size(), stdout);
    }
    fflush(stdout);
    return 0;
}

// The file names are collected before the clock starts, so the folder search is not timed, while
// loading and parsing each file are. Returns 1 when there is nothing to parse or when at least one
// file failed.
int Bench(const std::wstring& folder)
{
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*.xml").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        // FindFirstFileW has already filled in the first match, so the body must run before
        // FindNextFileW overwrites it.
        do
            files.push_back(folder + L"\\" + data.cFileName);
        while (FindNextFileW(find, &data));
        FindClose(find);
    }
    if (files.empty()) {
        fprintf(stderr, "no *.xml files in the folder\n");
        return 1;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    size_t items = 0, failed = 0;
    for (const std::wstring& file : files) {
        // Declared inside the loop, so each file starts from the failure defaults and freeing its
        // items is part of the measured time.
        Result result;
        ParseFile(file, result);
        items += result.items.size();
        failed += result.state != CFeedSite::StateNew;
    }
    QueryPerformanceCounter(&end);
    const double seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    // 250 feeds in 0.5 seconds print 500.0. The tiny substitute avoids a division by zero when the
    // counter has not moved.
    printf("feeds %u items %u failed %u seconds %.3f feeds-per-second %.1f\n", (unsigned)files.size(),
           (unsigned)items, (unsigned)failed, seconds, files.size() / (seconds > 0 ? seconds : 1e-9));
    return failed ? 1 : 0;
}

} // namespace

int main()
{
    int argc = 0;
    // The wide command line keeps paths that the ANSI code page cannot hold.
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == NULL || argc < 2) {
        fprintf(stderr, "usage: bench_feedreader <folder> | --dump <file>...\n");
        return 2;
    }
    // ParseFile works with COM documents, so COM has to be up before either mode runs. Its
    // pointers are locals and are released before CoUninitialize.
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    int rc;
    // With no file after --dump the vector is empty: nothing is printed and the result is 0.
    if (wcscmp(argv[1], L"--dump") == 0)
        rc = Dump(std::vector<std::wstring>(argv + 2, argv + argc));
    else
        rc = Bench(argv[1]);
    CoUninitialize();
    // The array and its strings are one block, freed by a single LocalFree once the copies made
    // for Dump and Bench are done with.
    LocalFree(argv);
    return rc;
}
