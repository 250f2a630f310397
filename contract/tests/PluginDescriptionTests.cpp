// Reading "PLUGIN.XML" descriptions and module file versions.
#include <gtest/gtest.h>
#include <string>
#include "FileVersion.h"
#include "LoopbackHttpServer.h"
#include "PluginDescription.h"
#include "TempFolder.h"

namespace {

// The same identifier as a structure and as text; the two must be changed together, and so must
// the copies in RegisteredProgId, in the rows below and in the test program's "PLUGIN.XML"
// resource.
const CLSID kPlugin = { 0x6B1F0C2E, 0x7A53, 0x4C0D, { 0x9E, 0x61, 0x3D, 0x2B, 0x8F, 0x4A, 0x1C, 0x77 } };
const char kClsid[] = "{6B1F0C2E-7A53-4C0D-9E61-3D2B8F4A1C77}";

// Joins its parts without escaping. The last parameter is raw markup, so a test can pass no
// description element, several of them or a misspelt one.
std::string Document(const std::string& clsid, const std::string& name, const std::string& descriptions)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<corvana><plugin><clsid>" + clsid + "</clsid><name>" +
           name + "</name>" + descriptions + "</plugin></corvana>";
}

// Passes the length without the string's NUL, because the parser gets exactly these bytes.
bool Read(const std::string& xml, PluginDescription& description)
{
    return ReadPluginDescription(xml.data(), xml.size(), description);
}

TEST(PluginDescription, ReadsAValidDescription)
{
    PluginDescription d;
    ASSERT_TRUE(Read(Document(kClsid, "Feed Reader", "<discription>Reads feeds</discription>"), d));
    EXPECT_TRUE(IsEqualGUID(kPlugin, d.clsid));
    EXPECT_EQ(L"Feed Reader", d.name);
    EXPECT_EQ(L"Reads feeds", d.description);
}

TEST(PluginDescription, TakesTheFirstDiscriptionInDocumentOrder)
{
    PluginDescription d;
    // The six bytes are two characters in UTF-8 and must arrive as U+65E5 and U+672C. The language
    // attribute plays no part: the first element wins even if another one is in English.
    ASSERT_TRUE(Read(Document(kClsid, "N",
                              "<discription xml:lang=\"ja\">\xE6\x97\xA5\xE6\x9C\xAC</discription>"
                              "<discription xml:lang=\"en\">English</discription>"),
                     d));
    EXPECT_EQ(L"\u65e5\u672c", d.description);
}

// A ProgID registered for the test's class, so that a reader which hands any text to
// CLSIDFromString would find the class through it.
class RegisteredProgId
{
public:
    static constexpr wchar_t kName[] = L"CorvanaTest.DescribedPlugin";
    // A failure to write the key is not reported here. The test that uses this class checks the
    // registration by looking it up.
    RegisteredProgId()
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::wstring(kName) + L"\\CLSID").c_str(), 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS)
        {
            const wchar_t value[] = L"{6B1F0C2E-7A53-4C0D-9E61-3D2B8F4A1C77}";
            // The size is in bytes and includes the terminating NUL, as a REG_SZ value requires.
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof(value));
            RegCloseKey(key);
        }
    }
    // RegDeleteKeyW does not delete a key that has subkeys, so the CLSID key has to go before its
    // parent.
    ~RegisteredProgId()
    {
        RegDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(kName) + L"\\CLSID").c_str());
        RegDeleteKeyW(HKEY_CLASSES_ROOT, kName);
    }
};

TEST(PluginDescription, InvalidDescriptions)
{
    // As a local object it removes the keys also when an ASSERT below leaves the test early.
    RegisteredProgId progId;
    CLSID viaProgId = GUID_NULL;
    // Proves that the ProgID really leads to the class. Without this the ProgID row below would be
    // refused merely because nothing is registered, and would show nothing.
    ASSERT_EQ(S_OK, CLSIDFromProgID(RegisteredProgId::kName, &viaProgId));
    ASSERT_TRUE(IsEqualGUID(kPlugin, viaProgId));

    const std::string desc = "<discription>D</discription>";
    struct Case { const char* name; std::string xml; };
    // Most rows damage one part of an otherwise valid document, so the refusal can be traced to
    // that part. In the row with an empty first description the second one is filled, but only the
    // first counts.
    const Case cases[] = {
        { "missing discription", Document(kClsid, "N", "") },
        { "empty discription", Document(kClsid, "N", "<discription></discription>") },
        { "blank discription", Document(kClsid, "N", "<discription>   </discription>") },
        { "empty first discription", Document(kClsid, "N", "<discription/><discription>D</discription>") },
        { "misspelt the other way", Document(kClsid, "N", "<description>D</description>") },
        { "empty name", Document(kClsid, "", desc) },
        { "GUID_NULL", Document("{00000000-0000-0000-0000-000000000000}", "N", desc) },
        { "clsid not a GUID", Document("not-a-clsid", "N", desc) },
        { "clsid without braces", Document("6B1F0C2E-7A53-4C0D-9E61-3D2B8F4A1C77", "N", desc) },
        { "ProgID of the class", Document("CorvanaTest.DescribedPlugin", "N", desc) },
        { "empty clsid", Document("", "N", desc) },
        { "wrong root", "<other><plugin><clsid>" + std::string(kClsid) +
                            "</clsid><name>N</name><discription>D</discription></plugin></other>" },
        { "plugin not under the root", "<corvana><x><plugin><clsid>" + std::string(kClsid) +
                            "</clsid><name>N</name><discription>D</discription></plugin></x></corvana>" },
        { "not well-formed", "<corvana><plugin><clsid>" + std::string(kClsid) + "</clsid>" },
        { "empty", "" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PluginDescription d;
        EXPECT_FALSE(Read(c.xml, d));
    }
}

// A description may come from any library dropped into the plugin folder: a document
// type declaration must not make the reader open files or addresses it names.
TEST(PluginDescription, RefusesDocumentTypesAndNeverResolvesExternalEntities)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"secret.txt", "Leaked"));
    std::string url = "file:///";
    for (wchar_t ch : folder / L"secret.txt")
        url += ch == L'\\' ? '/' : static_cast<char>(ch);

    // This declaration names nothing outside the document. It has to be refused all the same,
    // since any document type is enough for a refusal.
    const std::string internal = "<!DOCTYPE corvana [<!ENTITY n \"Name\">]>";
    const std::string external = "<!DOCTYPE corvana [<!ENTITY ext SYSTEM \"" + url + "\">]>";
    const std::string body = "<corvana><plugin><clsid>" + std::string(kClsid) + "</clsid><name>";
    // The first two rows use the external entity in the name and in the description; the last one
    // names the file as the document type itself.
    const std::string cases[] = {
        external + body + "&ext;</name><discription>D</discription></plugin></corvana>",
        external + body + "N</name><discription>&ext;</discription></plugin></corvana>",
        internal + body + "&n;</name><discription>D</discription></plugin></corvana>",
        "<!DOCTYPE corvana SYSTEM \"" + url + "\">" + body + "N</name><discription>D</discription></plugin></corvana>",
    };
    for (const std::string& xml : cases)
    {
        SCOPED_TRACE(xml);
        PluginDescription d;
        EXPECT_FALSE(Read(xml, d));
        // Fields can be filled even when the result is false, so the result alone would not show
        // that the file's text got in.
        EXPECT_EQ(std::wstring::npos, d.name.find(L"Leaked"));
        EXPECT_EQ(std::wstring::npos, d.description.find(L"Leaked"));
    }
}

// The local server counts requests, so this test can see an access that leaves no trace in the
// description.
TEST(PluginDescription, NeverFetchesAnExternalEntityOrDocumentTypeFromTheNetwork)
{
    testkit::LoopbackHttpServer server;
    ASSERT_TRUE(server.IsListening());
    // Both addresses have real answers, so a parser that followed either one would get content and
    // not an error.
    server.Route("/entity", testkit::HttpResponse::Text(200, "Leaked"));
    server.Route("/dtd", testkit::HttpResponse::Text(200, "<!ENTITY n \"Leaked\">"));
    std::string entityUrl, dtdUrl;
    for (wchar_t ch : server.Url("/entity"))
        entityUrl += static_cast<char>(ch);
    for (wchar_t ch : server.Url("/dtd"))
        dtdUrl += static_cast<char>(ch);

    const std::string body = "<corvana><plugin><clsid>" + std::string(kClsid) + "</clsid><name>";
    const std::string cases[] = {
        "<!DOCTYPE corvana [<!ENTITY ext SYSTEM \"" + entityUrl + "\">]>" + body +
            "&ext;</name><discription>D</discription></plugin></corvana>",
        "<!DOCTYPE corvana SYSTEM \"" + dtdUrl + "\">" + body + "&n;</name><discription>D</discription></plugin></corvana>",
    };
    for (const std::string& xml : cases)
    {
        PluginDescription d;
        EXPECT_FALSE(Read(xml, d));
    }
    // Gives a request that was started in the background time to arrive before the count is read.
    Sleep(200);
    EXPECT_EQ(0u, server.RequestCount());
}

TEST(PluginDescription, ReadsTheResourceOfAModuleLoadedAsData)
{
    wchar_t path[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, path, MAX_PATH));
    // The test program opens its own file a second time, as plain data, and carries the
    // description as a resource. This is how a library can be examined without running its code.
    HMODULE data = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, data);
    PluginDescription d;
    EXPECT_TRUE(ReadPluginDescriptionFromModule(data, d));
    EXPECT_TRUE(IsEqualGUID(kPlugin, d.clsid));
    // The accented letters show that the resource's bytes are decoded by the parser and not by the
    // system's code page.
    EXPECT_EQ(L"R\u00e9sum\u00e9 Reader", d.name);
    EXPECT_EQ(L"Reads r\u00e9sum\u00e9s", d.description);
    FreeLibrary(data);

    // A module without the resource has no description.
    PluginDescription none;
    // A system library that is already loaded stands for a module without the resource; its handle
    // is not owned, so it is not freed.
    EXPECT_FALSE(ReadPluginDescriptionFromModule(GetModuleHandleW(L"kernel32.dll"), none));
    EXPECT_TRUE(none.name.empty());
}

TEST(FileVersion, ReadsTheFourPartsOfAModuleAndAFile)
{
    // The nines differ from each expected part, so a value left unwritten would be noticed.
    WORD version[4] = { 9, 9, 9, 9 };
    ASSERT_TRUE(ReadModuleFileVersion(GetModuleHandleW(nullptr), version));
    // These numbers are the ones in the test program's version resource; a change there has to be
    // repeated here.
    EXPECT_EQ(3, version[0]);
    EXPECT_EQ(14, version[1]);
    EXPECT_EQ(159, version[2]);
    EXPECT_EQ(26, version[3]);

    wchar_t path[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, path, MAX_PATH));
    WORD fromFile[4] = {};
    ASSERT_TRUE(ReadFileVersion(path, fromFile));
    // The running module and its file on disk take different ways to the version block and must
    // agree in all four words.
    EXPECT_EQ(0, memcmp(version, fromFile, sizeof(version)));
}

TEST(FileVersion, IsAllZeroWithoutAVersionResource)
{
    testkit::TempFolder folder;
    ASSERT_TRUE(folder.WriteFile(L"plain.bin", "not a module"));
    // Non-zero starting values show that the failing call clears the array itself.
    WORD version[4] = { 1, 2, 3, 4 };
    EXPECT_FALSE(ReadFileVersion((folder / L"plain.bin").c_str(), version));
    // The four words joined by OR give 0 only when each of them is 0.
    EXPECT_EQ(0, version[0] | version[1] | version[2] | version[3]);

    // A file that does not exist must look to the caller just like one without a version.
    WORD none[4] = { 1, 2, 3, 4 };
    EXPECT_FALSE(ReadFileVersion((folder / L"missing.dll").c_str(), none));
    EXPECT_EQ(0, none[0] | none[1] | none[2] | none[3]);
}

} // namespace
