// The browser list file: a window's element, plain and enciphered lists written and read back
// through the plugin, hostile files, a failed write and a default list that does not load.
#include <gtest/gtest.h>

#include <msxmlptr.h>
#include <shlwapi.h>

#include <memory>
#include <string>
#include <vector>

#include "BrowserListFile.h"
#include "BrowserListItem.h"
#include "DialogAnswerer.h"
#include "FakeBrowserWnd.h"
#include "ImportPatch.h"
#include "LeftNotices.h"
#include "MessagePump.h"
#include "PivletTestSupport.h"
#include "StandInXmlParser.h"
#include "TempFolder.h"
#include "resource.h"

using namespace pivlettest;
using testkit::StandInXmlParser;

namespace {

const char kOtherKey[] = "0123456789abcdef0123456789ABCDEF";

std::string Bytes(const BYTE* p, size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}

// An enciphered list file of the text, with the signature, under the key (NULL: the default).
std::string Enciphered(const std::string& text, const char* key = nullptr)
{
    BYTE* out = nullptr;
    DWORD cb = 0;
    EXPECT_TRUE(EncryptBuffer(reinterpret_cast<const BYTE*>(text.data()), (DWORD)text.size(), &out, &cb,
                              reinterpret_cast<const BYTE*>(key), key ? (DWORD)strlen(key) : 0));
    std::string file = Bytes(kBrowserListSignature, 3) + Bytes(out, cb);
    FreeListBuffer(out);
    return file;
}

// Loaded windows whose Show param is on open when the machine is online: these stay closed.
const char kOneWindow[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                          "<browserlist version=\"1.0\"><browser name=\"One\" url=\"http://one.test/\">"
                          "<param name=\"Zoom\" value=\"150\"/><param name=\"Show\" value=\"false\"/></browser></browserlist>";

std::vector<std::wstring> AttributeList(IXMLDOMElementPtr element, const wchar_t* path, const wchar_t* attribute)
{
    std::vector<std::wstring> values;
    IXMLDOMNodeListPtr nodes = element->selectNodes(path);
    for (long i = 0; i < nodes->Getlength(); ++i) {
        IXMLDOMElementPtr e = nodes->Getitem(i);
        _variant_t v = e->getAttribute(attribute);
        values.push_back(v.vt == VT_BSTR ? std::wstring(v.bstrVal ? v.bstrVal : L"") : L"<none>");
    }
    return values;
}

std::wstring Attribute(IXMLDOMElementPtr element, const wchar_t* path, const wchar_t* attribute)
{
    IXMLDOMElementPtr e = path ? IXMLDOMElementPtr(element->selectSingleNode(path)) : element;
    if (e == NULL)
        return L"<no element>";
    _variant_t v = e->getAttribute(attribute);
    return v.vt == VT_BSTR ? std::wstring(v.bstrVal ? v.bstrVal : L"") : L"<none>";
}

class BrowserListFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_module = Library();
        ASSERT_TRUE(m_module != NULL);
        m_object = CreateObject(m_module, CLSID_CPivlet);
        m_object.QueryInterface(&m_pivlet);
        ASSERT_TRUE(m_pivlet != NULL);
    }
    void TearDown() override
    {
        // Before the library goes: a notice left would run its code after that.
        EXPECT_TRUE(testkit::NoNoticeLeft());
        m_pivlet.Release();
        m_object.Release();
        testkit::PumpPending();
        FreeLibrary(m_module);
    }
    // A plugin object of its own, started on a data folder as the portal starts it.
    void StartPivlet(const std::wstring& data, CComQIPtr<ICorvanaPlugin>& plugin, CComQIPtr<IPivlet2>& pivlet)
    {
        CComPtr<IUnknown> object = CreateObject(m_module, CLSID_CPivlet);
        plugin = object.p;
        pivlet = object.p;
        ASSERT_TRUE(plugin && pivlet);
        ASSERT_EQ(S_OK, plugin->Initialize(NULL, CComBSTR(data.c_str()), NULL));
    }
    // A data folder of its own below the test's folder, and the path of the list that a plugin
    // started on it reads and writes there.
    void NewDataFolder(const std::wstring& name, std::wstring& data, std::wstring& path)
    {
        data = m_folder / name;
        ASSERT_TRUE(CreateDirectoryW(data.c_str(), NULL));
        path = data + L"\\Pivlet.pvb";
    }
    // Stops a plugin as the portal stops it, and runs the messages its stop left behind.
    static void StopPivlet(ICorvanaPlugin* plugin)
    {
        EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
        testkit::PumpPending();
    }
    // The windows a started pivlet holds; 99, more than any test makes, when they cannot be counted.
    static ULONG BrowserCount(IPivlet2* pivlet)
    {
        ULONG count = 99;
        pivlet->get_BrowserCount(&count);
        return count;
    }
    CComPtr<IBrowserWnd> NewWindow(const wchar_t* name, const wchar_t* url)
    {
        CComPtr<IBrowserWnd> window;
        EXPECT_EQ(S_OK, m_pivlet->CreateBrowserWindow(CComBSTR(name), CComBSTR(url), &window));
        return window;
    }
    CComPtr<IBrowserWndCollection> NewCollection()
    {
        CComQIPtr<IBrowserWndCollection> collection(CreateObject(m_module, CLSID_CBrowserWndCollection));
        EXPECT_TRUE(collection != NULL);
        return collection;
    }
    CComPtr<IBrowserWnd> Item(IBrowserWndCollection* collection, long i)
    {
        CComVariant item;
        collection->item(CComVariant(i), &item);
        CComQIPtr<IBrowserWnd> window(item.vt == VT_DISPATCH ? item.pdispVal : nullptr);
        return window;
    }
    long Length(IBrowserWndCollection* collection)
    {
        long n = -1;
        if (collection)
            collection->get_length(&n);
        return n;
    }
    IXMLDOMElementPtr Element(IBrowserWnd* window, bool full)
    {
        IXMLDOMDocumentPtr doc(__uuidof(DOMDocument30));
        CComPtr<IDispatch> element;
        EXPECT_EQ(S_OK, window->createXMLElement(doc, CComBSTR(L"ignored"), full ? VARIANT_TRUE : VARIANT_FALSE,
                                                 &element));
        return IXMLDOMElementPtr(element.p);
    }

    HMODULE m_module = NULL;
    CComPtr<IUnknown> m_object;
    CComPtr<IPivlet2> m_pivlet;
    testkit::TempFolder m_folder;
};

// A window of another kind whose element cannot be made.
class UnwritableWindow : public FakeBrowserWnd, public IBrowserListItem
{
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (ppv != NULL && riid == IID_IBrowserListItem) {
            *ppv = static_cast<IBrowserListItem*>(this);
            return S_OK;
        }
        return FakeBrowserWnd::QueryInterface(riid, ppv);
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    HRESULT STDMETHODCALLTYPE WriteXmlElement(IXMLDOMDocument*, IXMLDOMElement** ppElement, BOOL) override
    {
        if (ppElement != NULL)
            *ppElement = NULL;
        return E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE ReadXmlElement(IXMLDOMElement*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteChangedXmlElement(IXMLDOMDocument* pDoc, IXMLDOMElement** ppElement, LPCWSTR,
                                                     LPCWSTR, LPCWSTR) override
    {
        return WriteXmlElement(pDoc, ppElement, TRUE);
    }
    HRESULT STDMETHODCALLTYPE CheckListWithTexts(LPCWSTR, LPCWSTR, LPCWSTR) override { return E_OUTOFMEMORY; }
};

} // namespace

TEST(BrowserListCipherTest, RoundTripsWithoutReadingPastTheGivenBytes)
{
    // The input ends where an inaccessible page begins: the cipher must not read a byte beyond it.
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    BYTE* pages = static_cast<BYTE*>(VirtualAlloc(NULL, 2 * si.dwPageSize, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_TRUE(pages != NULL);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(pages + si.dwPageSize, si.dwPageSize, PAGE_NOACCESS, &old));
    for (DWORD length : { 0u, 1u, 7u, 8u, 9u, 13u, 100u }) {
        SCOPED_TRACE(length);
        BYTE* input = pages + si.dwPageSize - length;
        for (DWORD i = 0; i < length; ++i)
            input[i] = (BYTE)(i * 7 + 1);
        BYTE* cipher = nullptr;
        DWORD cbCipher = 99;
        ASSERT_TRUE(EncryptBuffer(input, length, &cipher, &cbCipher, NULL, 0));
        EXPECT_EQ((length + 7) / 8 * 8, cbCipher);
        if (length >= 8) {
            EXPECT_NE(Bytes(input, 8), Bytes(cipher, 8));
        }
        // A cipher text cut to the input's length (not a whole block) deciphers without overrun too.
        BYTE* cut = pages + si.dwPageSize - cbCipher;
        memcpy(cut, cipher, cbCipher);
        BYTE* plain = nullptr;
        DWORD cbPlain = 0;
        ASSERT_TRUE(DecryptBuffer(cut, cbCipher, &plain, &cbPlain, NULL, 0));
        EXPECT_EQ(cbCipher, cbPlain);
        for (DWORD i = 0; i < length; ++i)
            input[i] = (BYTE)(i * 7 + 1);
        EXPECT_EQ(Bytes(input, length), Bytes(plain, length));
        EXPECT_EQ(std::string(cbPlain - length, '\0'), Bytes(plain + length, cbPlain - length));
        FreeListBuffer(plain);
        DWORD odd = length | 1;
        ASSERT_TRUE(DecryptBuffer(pages + si.dwPageSize - odd, odd, &plain, &cbPlain, NULL, 0));
        EXPECT_EQ((odd + 7) / 8 * 8, cbPlain);
        FreeListBuffer(plain);
        FreeListBuffer(cipher);
    }
    VirtualFree(pages, 0, MEM_RELEASE);

    // No key, an empty key and the default key encipher alike; another key differently.
    const BYTE text[16] = "sixteen bytes..";
    const char* def = DefaultBrowserListKey();
    ASSERT_EQ(32u, strlen(def));
    std::string results[4];
    const struct { const BYTE* key; DWORD cb; } keys[] = {
        { nullptr, 0 }, { reinterpret_cast<const BYTE*>(""), 0 }, { reinterpret_cast<const BYTE*>(def), 32 },
        { reinterpret_cast<const BYTE*>(kOtherKey), 32 } };
    for (int i = 0; i < 4; ++i) {
        BYTE* out = nullptr;
        DWORD cb = 0;
        ASSERT_TRUE(EncryptBuffer(text, 16, &out, &cb, keys[i].key, keys[i].cb));
        results[i] = Bytes(out, cb);
        FreeListBuffer(out);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
    EXPECT_NE(results[0], results[3]);

    // Missing arguments.
    BYTE* out = reinterpret_cast<BYTE*>(1);
    DWORD cb = 5;
    EXPECT_FALSE(EncryptBuffer(nullptr, 4, &out, &cb, nullptr, 0));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, cb);
    EXPECT_FALSE(DecryptBuffer(text, 8, nullptr, &cb, nullptr, 0));
    EXPECT_FALSE(DecryptBuffer(text, 8, &out, nullptr, nullptr, 0));
}

// A declaration before the first element refuses the list, plain or enciphered, in UTF-8 or
// UTF-16; comments and markup-like text elsewhere do not.
TEST(BrowserListCipherTest, DeclarationsBeforeTheFirstElementRefuseTheList)
{
    const struct { const char* text; bool declared; } rows[] = {
        { "<?xml version=\"1.0\"?><browserlist/>", false },
        { "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- <!DOCTYPE x> --><browserlist/>", false },
        { "<browserlist><browser><html><![CDATA[<!DOCTYPE html>]]></html></browser></browserlist>", false },
        { "<?xml version=\"1.0\"?>\n<!DOCTYPE browserlist [<!ENTITY x SYSTEM \"file:///c:/a\">]><browserlist/>", true },
        { "  <!doctype browserlist><browserlist/>", true },
        { "<!-- a --><?pi x?>\n<!ENTITY x \"y\"><browserlist/>", true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const std::string t(row.text);
        const HRESULT expected = row.declared ? S_FALSE : S_OK;
        CComPtr<IXMLDOMDocument> plain, enciphered, wide;
        ASSERT_EQ(S_OK, CreateBrowserListDocument(&plain));
        ASSERT_EQ(S_OK, CreateBrowserListDocument(&enciphered));
        ASSERT_EQ(S_OK, CreateBrowserListDocument(&wide));
        EXPECT_EQ(expected, LoadPlainList(plain, t));
        // Enciphered, and as UTF-16 behind its mark, the text goes without the UTF-8 mark: a text
        // that names no encoding is read in the system's code page there.
        const std::string body = t.compare(0, 3, "\xEF\xBB\xBF") == 0 ? t.substr(3) : t;
        const std::string file = Enciphered(body);
        EXPECT_EQ(expected, LoadEncryptedList(enciphered, reinterpret_cast<const BYTE*>(file.data()) + 3,
                                              (DWORD)file.size() - 3, NULL, 0));
        std::string le("\xFF\xFE", 2);
        for (char c : body) {
            le += c;
            le += '\0';
        }
        EXPECT_EQ(expected, LoadPlainList(wide, le));
        if (!row.declared) {
            EXPECT_FALSE(HasDocumentType(plain));
        }
    }
}

// A deciphered text that names its encoding loads from memory as it would from a file.
TEST(BrowserListCipherTest, TextsNamingTheirEncodingLoadAsFromAFile)
{
    const std::string utf16 = std::string("\xFF\xFE", 2) + [] {
        const std::wstring w = L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><browserlist><browser name=\"é日\"/>"
                               L"</browserlist>";
        std::string b;
        for (wchar_t c : w) {
            b += (char)(c & 0xFF);
            b += (char)(c >> 8);
        }
        return b;
    }();
    const struct { const char* what; std::string text; const wchar_t* name; } rows[] = {
        { "utf-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><browserlist><browser name=\"\xC3\xA9\xE6\x97\xA5\"/>"
                   "</browserlist>", L"é日" },
        { "utf-8 with its mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<browserlist><browser "
                                 "name=\"\xC3\xA9\"/></browserlist>", L"é" },
        { "latin-1", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><browserlist><browser name=\"\xE9\"/>"
                     "</browserlist>", L"é" },
        { "utf-16", utf16, L"é日" },
    };
    testkit::TempFolder folder;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string file = Enciphered(row.text);
        CComPtr<IXMLDOMDocument> fromMemory, fromFile;
        ASSERT_EQ(S_OK, CreateBrowserListDocument(&fromMemory));
        ASSERT_EQ(S_OK, CreateBrowserListDocument(&fromFile));
        ASSERT_TRUE(LoadEncryptedXml(fromMemory, reinterpret_cast<const BYTE*>(file.data()) + 3,
                                     (DWORD)file.size() - 3, NULL, 0));
        ASSERT_TRUE(folder.WriteFile(L"text.xml", row.text));
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(S_OK, fromFile->load(CComVariant((folder / L"text.xml").c_str()), &ok));
        ASSERT_EQ(VARIANT_TRUE, ok);
        const std::wstring name =
            Attribute(IXMLDOMDocumentPtr(fromMemory.p)->GetdocumentElement(), L"browser", L"name");
        EXPECT_EQ(row.name, name);
        EXPECT_EQ(Attribute(IXMLDOMDocumentPtr(fromFile.p)->GetdocumentElement(), L"browser", L"name"), name);
    }
}

TEST_F(BrowserListFileTest, ElementsOfAWindowInTheFullAndTheShortForm)
{
    CComPtr<IBrowserWnd> window = NewWindow(L"Clip", L"http://clip.test/page");
    ASSERT_TRUE(window != NULL);
    // A new window: every property on, no flag element; fades of the system have empty names.
    IXMLDOMElementPtr full = Element(window, true);
    ASSERT_TRUE(full != NULL);
    EXPECT_EQ(L"browser", std::wstring(full->GettagName()));
    EXPECT_EQ(0u, AttributeList(full, L"flag", L"name").size());
    const std::vector<std::wstring> fullNames = AttributeList(full, L"param", L"name");
    const std::vector<std::wstring> expectedNames = { L"TopMost", L"Show", L"Alpha", L"AlphaActive", L"Zoom",
                                                      L"Refresh", L"RunJavaApplet", L"InternalOpen", L"History",
                                                      L"Through", L"Blend", L"GrayScale", L"ZoomSyncWnd",
                                                      L"OverFadeOut", L"PictureMode", L"FadeIn", L"FadeOut" };
    EXPECT_EQ(expectedNames, fullNames);
    const std::vector<std::wstring> expectedValues = { L"false", L"true", L"255", L"254", L"100", L"0", L"true",
                                                       L"false", L"10", L"false", L"false", L"false", L"true",
                                                       L"false", L"false", L"", L"" };
    EXPECT_EQ(expectedValues, AttributeList(full, L"param", L"value"));
    GUID id;
    window->get_BrowserID(&id);
    WCHAR idText[64];
    StringFromGUID2(id, idText, 64);
    EXPECT_EQ(std::wstring(idText), Attribute(full, nullptr, L"id"));
    EXPECT_EQ(38u, wcslen(idText));
    EXPECT_EQ(std::to_wstring(CW_USEDEFAULT), Attribute(full, L"window", L"left"));
    EXPECT_EQ(L"1024", Attribute(full, L"window", L"internalWidth"));
    EXPECT_EQ(L"", Attribute(full, L"scroll", L"tagtree"));
    EXPECT_TRUE(full->selectSingleNode(L"html") == NULL);   // no text, no element

    // The short form: no identity, no position, no TopMost and Show.
    window->put_FadeInProcess(BWFADE_SLOW);
    window->put_Property(BWPROPF_ZOOM, VARIANT_FALSE);
    window->put_Property(BWPROPF_ALL, VARIANT_FALSE);
    IXMLDOMElementPtr brief = Element(window, false);
    ASSERT_TRUE(brief != NULL);
    std::vector<std::wstring> shortNames(expectedNames.begin() + 2, expectedNames.end());
    EXPECT_EQ(shortNames, AttributeList(brief, L"param", L"name"));
    EXPECT_EQ(L"slow", AttributeList(brief, L"param", L"value")[13]);
    EXPECT_EQ(L"<none>", Attribute(brief, nullptr, L"id"));
    EXPECT_EQ(L"<none>", Attribute(brief, L"window", L"left"));
    EXPECT_EQ(L"<none>", Attribute(brief, L"window", L"top"));
    EXPECT_EQ(std::to_wstring((LONG)(0u - (ULONG)CW_USEDEFAULT)), Attribute(brief, L"window", L"height"));
    // Each flag from its own byte: "All" and "Zoom", both "off"; the window reports all nine off.
    EXPECT_EQ((std::vector<std::wstring>{ L"All", L"Zoom" }), AttributeList(brief, L"flag", L"name"));
    EXPECT_EQ((std::vector<std::wstring>{ L"off", L"off" }), AttributeList(brief, L"flag", L"value"));
    VARIANT_BOOL on = VARIANT_TRUE;
    window->get_Property(BWPROPF_NAME, &on);
    EXPECT_EQ(VARIANT_FALSE, on);

    // Not an XML document.
    CComPtr<IDispatch> element;
    EXPECT_EQ(E_NOINTERFACE, window->createXMLElement(window, NULL, VARIANT_TRUE, &element));
    EXPECT_EQ(E_POINTER, window->createXMLElement(IXMLDOMDocumentPtr(__uuidof(DOMDocument30)), NULL, VARIANT_TRUE,
                                                  NULL));
}

TEST_F(BrowserListFileTest, WindowsComeBackFromPlainAndEncipheredLists)
{
    CComPtr<IBrowserWnd> first = NewWindow(L"Ä first & <one>", L"http://first.test/?a=1&b=2");
    CComPtr<IBrowserWnd> second = NewWindow(L"second", L"about:blank");
    ASSERT_TRUE(first && second);
    const GUID firstId = { 0x01234567, 0x89ab, 0xcdef, { 1, 2, 3, 4, 5, 6, 7, 8 } };
    first->put_BrowserID(firstId);
    RECT rc = { -30, 40, 370, 340 };
    first->put_InitWindowRect(rc);
    first->put_InternalWidth(800);
    first->put_HTMLSource(CComBSTR(L"<p>one</p>\r\n<p>two ]]> three</p>\r\n"));
    first->SetScrollIntoTagTree(CComBSTR(L"BODY,1/DIV,0,main/"), VARIANT_FALSE);
    POINT scroll = { 12, -7 };
    first->put_ScrollPos(scroll);
    first->put_Zoom(150);
    first->put_ReloadElapseSec(3600);
    first->put_HistoryMaxNum(7);
    first->put_LayeredWindowAlpha(128);
    first->put_LayeredWindowAlphaActive(200);
    first->put_FadeInProcess(BWFADE_FAST);
    first->put_FadeOutProcess(BWFADE_NONE);
    for (BWOPT o : { BWOPT_WNDTOPMOST, BWOPT_INTERNALOPEN, BWOPT_BLEND, BWOPT_OVERFADEOUT })
        first->put_Option(o, VARIANT_TRUE);
    for (BWOPT o : { BWOPT_FIRSTWNDSHOW, BWOPT_JAVAAPPLET, BWOPT_ZOOMSYNCWND })
        first->put_Option(o, VARIANT_FALSE);
    first->put_Property(BWPROPF_SIZE, VARIANT_FALSE);
    first->put_Property(BWPROPF_ALL, VARIANT_FALSE);
    second->put_HTMLSource(CComBSTR(L"line one\nline two\n"));
    second->put_Option(BWOPT_FIRSTWNDSHOW, VARIANT_FALSE);
    CComPtr<IBrowserWndCollection> windows = NewCollection();
    windows->add(first);
    windows->add(second);

    for (const wchar_t* name : { L"list.XML", L"sub\\deeper\\list.pvo" }) {
        SCOPED_TRACE(name);
        const std::wstring path = m_folder / name;
        ASSERT_EQ(S_OK, m_pivlet->WriteBrowserList(CComBSTR(path.c_str()), windows));
        std::string bytes;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, bytes));
        const bool plain = path.back() == L'L';
        if (plain) {
            EXPECT_EQ(0u, bytes.find("<?xml"));
            EXPECT_NE(std::string::npos, bytes.find("encoding=\"utf-8\""));
        } else {
            EXPECT_EQ(Bytes(kBrowserListSignature, 3), bytes.substr(0, 3));
            EXPECT_EQ(0u, (bytes.size() - 3) % 8);
            EXPECT_EQ(std::string::npos, bytes.find("browser"));
        }
        CComPtr<IBrowserWndCollection> back;
        ASSERT_EQ(S_OK, m_pivlet->ReadBrowserList(CComBSTR(path.c_str()), &back));
        ASSERT_EQ(2, Length(back));
        CComPtr<IBrowserWnd> one = Item(back, 0);
        CComPtr<IBrowserWnd> two = Item(back, 1);
        CComBSTR text;
        one->get_Name(&text);
        EXPECT_STREQ(L"Ä first & <one>", text);
        text.Empty();
        one->get_URL(&text);
        EXPECT_STREQ(L"http://first.test/?a=1&b=2", text);
        GUID id;
        one->get_BrowserID(&id);
        EXPECT_TRUE(IsEqualGUID(firstId, id));
        RECT backRect = {};
        one->get_InitWindowRect(&backRect);
        EXPECT_TRUE(EqualRect(&rc, &backRect));
        ULONG value = 0;
        one->get_InternalWidth(&value);
        EXPECT_EQ(800u, value);
        text.Empty();
        one->get_HTMLSource(&text);
        EXPECT_STREQ(L"<p>one</p>\r\n<p>two ]]> three</p>\r\n", text);
        text.Empty();
        one->GetScrollIntoTagTree(&text);
        EXPECT_STREQ(L"BODY,1/DIV,0,main/", text);
        POINT pt = {};
        one->get_ScrollPos(&pt);
        EXPECT_EQ(12, pt.x);
        EXPECT_EQ(-7, pt.y);
        short zoom = 0;
        one->get_Zoom(&zoom);
        EXPECT_EQ(150, zoom);
        one->get_ReloadElapseSec(&value);
        EXPECT_EQ(3600u, value);
        one->get_HistoryMaxNum(&value);
        EXPECT_EQ(7u, value);
        BYTE alpha = 0;
        one->get_LayeredWindowAlpha(&alpha);
        EXPECT_EQ(128, alpha);
        one->get_LayeredWindowAlphaActive(&alpha);
        EXPECT_EQ(200, alpha);
        BWFADE fade = BWFADE_SYSTEM;
        one->get_FadeInProcess(&fade);
        EXPECT_EQ(BWFADE_FAST, fade);
        one->get_FadeOutProcess(&fade);
        EXPECT_EQ(BWFADE_NONE, fade);
        const struct { BWOPT option; VARIANT_BOOL on; } options[] = {
            { BWOPT_WNDTOPMOST, VARIANT_TRUE },   { BWOPT_INTERNALOPEN, VARIANT_TRUE },
            { BWOPT_BLEND, VARIANT_TRUE },        { BWOPT_OVERFADEOUT, VARIANT_TRUE },
            { BWOPT_FIRSTWNDSHOW, VARIANT_FALSE }, { BWOPT_JAVAAPPLET, VARIANT_FALSE },
            { BWOPT_ZOOMSYNCWND, VARIANT_FALSE }, { BWOPT_THROUGH, VARIANT_FALSE },
            { BWOPT_GRAYSCALE, VARIANT_FALSE },   { BWOPT_PICTUREMODE, VARIANT_FALSE },
        };
        for (const auto& o : options) {
            VARIANT_BOOL on = 2;
            one->get_Option(o.option, &on);
            EXPECT_EQ(o.on, on) << "option " << o.option;
        }
        // "All" comes back off, and switched on again the other flags are as they were.
        VARIANT_BOOL on = VARIANT_TRUE;
        one->get_Property(BWPROPF_NAME, &on);
        EXPECT_EQ(VARIANT_FALSE, on);
        one->put_Property(BWPROPF_ALL, VARIANT_TRUE);
        one->get_Property(BWPROPF_NAME, &on);
        EXPECT_EQ(VARIANT_TRUE, on);
        one->get_Property(BWPROPF_SIZE, &on);
        EXPECT_EQ(VARIANT_FALSE, on);

        // Bare LF line ends come back as CR LF; a rectangle of CW_USEDEFAULT corners as it was.
        text.Empty();
        two->get_HTMLSource(&text);
        EXPECT_STREQ(L"line one\r\nline two\r\n", text);
        two->get_InitWindowRect(&backRect);
        EXPECT_EQ(CW_USEDEFAULT, backRect.left);
        EXPECT_EQ(CW_USEDEFAULT, backRect.top);
        EXPECT_EQ(0, backRect.right);
        EXPECT_EQ(0, backRect.bottom);
    }
    // Nothing is left beside the lists.
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW((m_folder / L"pvl*").c_str(), &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, h);
    if (h != INVALID_HANDLE_VALUE)
        FindClose(h);
}

TEST_F(BrowserListFileTest, ShortAndForeignFilesGiveTheirResults)
{
    const HRESULT notEnciphered = (HRESULT)0x80071777;
    std::string good = Enciphered(kOneWindow);
    const struct { const char* name; std::string bytes; HRESULT read; long windows; } rows[] = {
        { "empty.pvo", "", notEnciphered, -1 },
        { "three.pvo", Bytes(kBrowserListSignature, 3), notEnciphered, -1 },
        { "four.pvo", "abcd", notEnciphered, -1 },
        { "nosignature.pvo", good.substr(3), notEnciphered, -1 },
        { "good.pvo", good, S_OK, 1 },
        // A chosen list whose bytes are no list says so.
        { "notwhole.pvo", good.substr(0, good.size() - 3), E_LIST_NOT_A_LIST, -1 },   // the last block cut short
        { "cut.pvo", good.substr(0, 3 + 20), E_LIST_NOT_A_LIST, -1 },                 // cut in the middle of the text
        { "wrongkey.pvo", Enciphered(kOneWindow, kOtherKey), E_LIST_NOT_A_LIST, -1 },
        { "garbage.xml", "not xml at all", E_LIST_NOT_A_LIST, -1 },
        { "doctype.xml", "<?xml version=\"1.0\"?><!DOCTYPE browserlist><browserlist>"
                         "<browser url=\"http://x.test/\"/></browserlist>", E_LIST_NOT_A_LIST, -1 },
        { "entity.pvo", Enciphered("<?xml version=\"1.0\"?><!DOCTYPE browserlist [<!ENTITY e SYSTEM "
                                   "\"file:///c:/windows/win.ini\">]><browserlist><browser name=\"&e;\" "
                                   "url=\"http://x.test/\"/></browserlist>"), E_LIST_NOT_A_LIST, -1 },
        { "entity16.pvo", [] {
              const std::wstring w = L"<!DOCTYPE browserlist [<!ENTITY e \"x\">]><browserlist><browser "
                                     L"url=\"http://x.test/\" name=\"&e;\"/></browserlist>";
              return Enciphered(std::string(reinterpret_cast<const char*>(w.c_str()), w.size() * 2));
          }(), E_LIST_NOT_A_LIST, -1 },
        { "empty.xml", "<browserlist version=\"1.0\"/>", S_OK, 0 },
        { "emptyurl.xml", "<browserlist><browser url=\"\"/><browser name=\"n\"><param name=\"Show\" value=\"false\"/>"
                          "</browser></browserlist>", S_OK, 1 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::wstring name(row.name, row.name + strlen(row.name));
        ASSERT_TRUE(m_folder.WriteFile(name, row.bytes));
        const std::wstring path = m_folder / name;
        CComPtr<IBrowserWndCollection> read;
        EXPECT_EQ(row.read, m_pivlet->ReadBrowserList(CComBSTR(path.c_str()), &read));
        EXPECT_EQ(row.windows, Length(read));
        // Loading adds what reading gives, and never fails on the file.
        ULONG count = 99;
        EXPECT_EQ(S_OK, m_pivlet->LoadBrowserList(CComBSTR(path.c_str()), VARIANT_TRUE));
        m_pivlet->get_BrowserCount(&count);
        EXPECT_EQ(row.windows < 0 ? 0u : (ULONG)row.windows, count);
    }
    // The window without an address attribute keeps "about:blank".
    CComPtr<IBrowserWnd> kept;
    ASSERT_EQ(S_OK, m_pivlet->QueryBrowserWindow(0, &kept));
    CComBSTR url;
    kept->get_URL(&url);
    EXPECT_STREQ(L"about:blank", url);
    m_pivlet->ClearBrowserWindow();

    // A file that is not there, or held by another program: no collection, and the system's reason.
    CComPtr<IBrowserWndCollection> none;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              m_pivlet->ReadBrowserList(CComBSTR((m_folder / L"missing.pvo").c_str()), &none));
    EXPECT_TRUE(none == NULL);
    const std::wstring heldPath = m_folder / L"good.pvo";
    const HANDLE held = CreateFileW(heldPath.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), m_pivlet->ReadBrowserList(CComBSTR(heldPath.c_str()), &none));
    EXPECT_TRUE(none == NULL);
    CloseHandle(held);
    EXPECT_EQ(E_INVALIDARG, m_pivlet->ReadBrowserList(NULL, &none));
    EXPECT_EQ(E_INVALIDARG, m_pivlet->LoadBrowserList(NULL, VARIANT_FALSE));
    EXPECT_EQ(E_INVALIDARG, m_pivlet->WriteBrowserList(NULL, NULL));
    EXPECT_EQ(E_INVALIDARG, m_pivlet->SaveBrowserList(NULL));
}

TEST_F(BrowserListFileTest, OddValuesInAnElement)
{
    const char list[] =
        "<browserlist><browser name=\"odd\" url=\"http://odd.test/\" id=\"not-a-guid\">"
        "<?window width=\"7\"?><?param name=\"Zoom\" value=\"50\"?>"   // named like elements, not elements
        "<window width=\"  +300px\" height=\"99999999999999999999999\" internalWidth=\"-5\"/>"
        "<scroll left=\"x\" top=\"-40\"/>"
        "<param name=\"Alpha\" value=\"300\"/><param name=\"AlphaActive\" value=\"-2\"/>"
        "<param name=\"Zoom\" value=\"300\"/><param name=\"Refresh\" value=\"-1\"/>"
        "<param name=\"History\" value=\"12abc\"/><param name=\"Blend\" value=\"TRUE\"/>"
        "<param name=\"RunJavaApplet\" value=\"1\"/><param name=\"zoom\" value=\"50\"/>"
        "<param name=\"Through\"/><param name=\"Unknown\" value=\"true\"/>"
        "<param name=\"FadeIn\" value=\"SLOW\"/><param name=\"FadeOut\" value=\"sometimes\"/>"
        "<flag name=\"Zoom\" value=\"OFF\"/><flag name=\"URL\" value=\"On\"/><flag name=\"Name\" value=\"no\"/>"
        "</browser></browserlist>";
    ASSERT_TRUE(m_folder.WriteFile(L"odd.xml", list));
    CComPtr<IBrowserWndCollection> read;
    ASSERT_EQ(S_OK, m_pivlet->ReadBrowserList(CComBSTR((m_folder / L"odd.xml").c_str()), &read));
    ASSERT_EQ(1, Length(read));
    CComPtr<IBrowserWnd> w = Item(read, 0);
    GUID id = GUID_NULL;
    w->get_BrowserID(&id);
    EXPECT_FALSE(IsEqualGUID(GUID_NULL, id));   // a text that is no identity gives a new one
    RECT rc = {};
    w->get_InitWindowRect(&rc);
    EXPECT_EQ(CW_USEDEFAULT, rc.left);
    EXPECT_EQ(CW_USEDEFAULT + 300, rc.right);
    EXPECT_EQ((LONG)((ULONG)CW_USEDEFAULT + (ULONG)LONG_MAX), rc.bottom);
    ULONG value = 7;
    w->get_InternalWidth(&value);
    EXPECT_EQ(1024u, value);   // 0 is refused by the window
    POINT pt = {};
    w->get_ScrollPos(&pt);
    EXPECT_EQ(0, pt.x);
    EXPECT_EQ(-40, pt.y);
    BYTE alpha = 0;
    w->get_LayeredWindowAlpha(&alpha);
    EXPECT_EQ(255, alpha);
    w->get_LayeredWindowAlphaActive(&alpha);
    EXPECT_EQ(0, alpha);
    short zoom = 0;
    w->get_Zoom(&zoom);
    EXPECT_EQ(100, zoom);
    w->get_ReloadElapseSec(&value);
    EXPECT_EQ(0u, value);
    w->get_HistoryMaxNum(&value);
    EXPECT_EQ(10u, value);   // no more than the property dialog allows
    VARIANT_BOOL on = VARIANT_FALSE;
    w->get_Option(BWOPT_BLEND, &on);
    EXPECT_EQ(VARIANT_TRUE, on);
    w->get_Option(BWOPT_JAVAAPPLET, &on);
    EXPECT_EQ(VARIANT_FALSE, on);
    BWFADE fade = BWFADE_NONE;
    w->get_FadeInProcess(&fade);
    EXPECT_EQ(BWFADE_SLOW, fade);
    w->get_FadeOutProcess(&fade);
    EXPECT_EQ(BWFADE_SYSTEM, fade);
    const struct { BWPROPFLAG flag; VARIANT_BOOL on; } flags[] = {
        { BWPROPF_ZOOM, VARIANT_FALSE }, { BWPROPF_URL, VARIANT_TRUE }, { BWPROPF_NAME, VARIANT_FALSE },
        { BWPROPF_SIZE, VARIANT_TRUE } };
    for (const auto& f : flags) {
        w->get_Property(f.flag, &on);
        EXPECT_EQ(f.on, on) << "flag " << f.flag;
    }
}

TEST_F(BrowserListFileTest, AFailedWriteKeepsTheOldList)
{
    CComPtr<IBrowserWndCollection> windows = NewCollection();
    windows->add(NewWindow(L"old", L"http://old.test/"));
    for (const wchar_t* name : { L"kept.pvo", L"kept.xml" }) {
        SCOPED_TRACE(name);
        const std::wstring path = m_folder / name;
        ASSERT_EQ(S_OK, m_pivlet->WriteBrowserList(CComBSTR(path.c_str()), windows));
        std::string before;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, before));
        CComPtr<IBrowserWndCollection> more = NewCollection();
        more->add(NewWindow(L"new", L"http://new.test/"));
        more->add(NewWindow(L"newer", L"http://newer.test/"));
        // Held open without sharing, the list cannot be replaced: the failure is reported.
        const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        EXPECT_TRUE(FAILED(m_pivlet->WriteBrowserList(CComBSTR(path.c_str()), more)));
        CloseHandle(held);
        std::string after;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, after));
        EXPECT_EQ(before, after);
        // A folder that cannot be made.
        ASSERT_TRUE(m_folder.WriteFile(L"afile", "x"));
        EXPECT_TRUE(FAILED(m_pivlet->WriteBrowserList(CComBSTR((m_folder / L"afile\\list.pvo").c_str()), more)));
    }
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW((m_folder / L"pvl*").c_str(), &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, h);
    if (h != INVALID_HANDLE_VALUE)
        FindClose(h);
}

namespace {

// The files of the folder whose names start with the list's name and ".damaged-".
std::vector<std::wstring> KeptAside(const std::wstring& list)
{
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW fd;
    const HANDLE h = FindFirstFileW((list + L".damaged-*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return found;
    const std::wstring folder = list.substr(0, list.rfind(L'\\') + 1);
    do
        found.push_back(folder + fd.cFileName);
    while (FindNextFileW(h, &fd));
    FindClose(h);
    return found;
}

std::string Repeated(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// The ASCII text as UTF-32 with its mark, its declaration naming that encoding.
std::string Utf32(std::string text)
{
    const std::string utf8 = "encoding=\"utf-8\"";
    const size_t at = text.find(utf8);
    if (at != std::string::npos)
        text.replace(at, utf8.size(), "encoding=\"utf-32\"");
    std::string r("\xFF\xFE\0\0", 4);
    for (char c : text)
        r += std::string(1, c) + std::string(3, '\0');
    return r;
}

// A file of the given size that starts with the bytes, the rest left to the file system (zeros).
bool LargeFile(const std::wstring& path, const std::string& start, LONGLONG size)
{
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    LARGE_INTEGER end;
    end.QuadPart = size;
    const bool ok = WriteFile(h, start.data(), (DWORD)start.size(), &written, NULL) && written == start.size() &&
                    SetFilePointerEx(h, end, NULL, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    return ok;
}

LONGLONG FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return ((LONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// While it lives, the XML parser the lists are read with cannot be made in this process: every
// attempt is counted and fails as when the system has no memory for it.
class NoListParser : public IClassFactory
{
public:
    NoListParser()
    {
        m_hr = CoRegisterClassObject(CLSID_DOMDocument30, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    }
    ~NoListParser()
    {
        if (SUCCEEDED(m_hr))
            CoRevokeClassObject(m_cookie);
    }
    bool Registered() const { return SUCCEEDED(m_hr); }
    int Attempts() const { return m_attempts; }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        *ppv = NULL;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory))
            return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(CreateInstance)(IUnknown*, REFIID, void** ppv) override
    {
        *ppv = NULL;
        ++m_attempts;
        return E_OUTOFMEMORY;
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

private:
    HRESULT m_hr = E_FAIL;
    DWORD m_cookie = 0;
    int m_attempts = 0;
};

const char kHiddenList[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><browserlist version=\"1.0\">"
                           "<browser name=\"kept\" url=\"http://kept.test/\"><param name=\"Show\" "
                           "value=\"false\"/></browser></browserlist>";

} // namespace

// A default list that is there but does not load is never written over: it is renamed aside byte
// for byte, the plugin starts as on a first start without holding up its caller, the user is told
// once, and the next save writes a new list beside the kept one. One that cannot even be moved
// stays as it was for the whole session.
TEST_F(BrowserListFileTest, ADefaultListThatDoesNotLoadIsSetAsideAndTheStartIsAFirstStart)
{
    const std::string list = kHiddenList;
    const std::string whole = Enciphered(list);
    // What the parser is given in place of a text the plugin's own check refuses, measured on a
    // document type: a stand-in that holds nothing of the list.
    std::string refusal;
    {
        StandInXmlParser reads(CLSID_DOMDocument30, StandInXmlParser::Reads);
        ASSERT_TRUE(reads.Registered());
        CComPtr<IXMLDOMDocument> doc;
        ASSERT_EQ(S_OK, CreateBrowserListDocument(&doc));
        ASSERT_EQ(S_FALSE, LoadPlainList(doc, "<!DOCTYPE browserlist [<!ENTITY e \"x\">]><browserlist/>"));
        ASSERT_EQ(1u, reads.Texts().size());
        refusal = reads.Texts()[0];
        ASSERT_EQ(std::string::npos, refusal.find("browserlist")) << refusal;
    }
    // kOurs: the plugin's own check refuses the text, so the parser is never given it.
    enum Kept { kFree, kOurs, kHeld, kNoParser, kLoadOutOfMemory, kParseErrorOutOfMemory };
    const struct { const char* what; std::string bytes; Kept kept; } rows[] = {
        { "empty", "", kFree },
        { "short", "PV", kFree },
        { "truncated", whole.substr(0, whole.size() / 2), kFree },
        { "no signature", "hello, world", kFree },
        { "wrong key", Enciphered(list, kOtherKey), kFree },
        { "not XML", Enciphered("just some text"), kFree },
        { "wrong root", Enciphered("<?xml version=\"1.0\" encoding=\"utf-8\"?><tabbrowser><browser name=\"x\" "
                                   "url=\"http://x.test/\"/></tabbrowser>"), kFree },
        { "document type", Enciphered("<?xml version=\"1.0\"?><!DOCTYPE browserlist [<!ENTITY e \"x\">]>"
                                      "<browserlist><browser name=\"&e;\" url=\"http://x.test/\"/></browserlist>"),
          kFree },
        { "nested too deep", Enciphered("<?xml version=\"1.0\" encoding=\"utf-8\"?><browserlist version=\"1.0\">"
                                          "<browser name=\"deep\" url=\"http://deep.test/\"><param name=\"Show\" "
                                          "value=\"false\"/>" + Repeated("<a>", 300) + Repeated("</a>", 300) +
                                          "</browser></browserlist>"), kOurs },
        { "seven-bit encoding", Enciphered("<?xml version=\"1.0\" encoding=\"utf-7\"?>+ADw-!DOCTYPE browserlist+AD4-"
                                             "<browserlist><browser name=\"x\" url=\"http://x.test/\"/></browserlist>"),
          kOurs },
        // Read up to its first zero unit, the text no longer starts with markup.
        { "four-byte text", Enciphered(Utf32(list)), kOurs },
        { "held open without sharing", whole, kHeld },
        { "no parser to read it with", whole, kNoParser },
        { "the parser's load runs out of memory", whole, kLoadOutOfMemory },
        { "the parse error is no memory", whole, kParseErrorOutOfMemory },
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::wstring data, path;
        ASSERT_NO_FATAL_FAILURE(NewDataFolder(L"Pivlet" + std::to_wstring(++n), data, path));
        ASSERT_TRUE(m_folder.WriteFile(path.substr(m_folder.Path().size() + 1), row.bytes));
        // A list held by another program, one there is no parser for, or one whose parser ran out
        // of memory is not known to be damaged: it stays as it is.
        const bool left = row.kept != kFree && row.kept != kOurs;
        HANDLE held = row.kept == kHeld ? CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL)
                                        : INVALID_HANDLE_VALUE;
        ASSERT_EQ(row.kept == kHeld, held != INVALID_HANDLE_VALUE);
        std::unique_ptr<NoListParser> noParser(row.kept == kNoParser ? new NoListParser : nullptr);
        ASSERT_TRUE(!noParser || noParser->Registered());
        std::unique_ptr<StandInXmlParser> standIn(
            row.kept == kOurs                   ? new StandInXmlParser(CLSID_DOMDocument30, StandInXmlParser::Reads)
            : row.kept == kLoadOutOfMemory
                ? new StandInXmlParser(CLSID_DOMDocument30, StandInXmlParser::LoadCallFails)
            : row.kept == kParseErrorOutOfMemory
                ? new StandInXmlParser(CLSID_DOMDocument30, StandInXmlParser::LoadReportsIt)
                : nullptr);
        ASSERT_TRUE(!standIn || standIn->Registered());
        testkit::DialogAnswerer answerer(IDOK);
        CComQIPtr<ICorvanaPlugin> plugin;
        CComQIPtr<IPivlet2> pivlet;
        ASSERT_NO_FATAL_FAILURE(StartPivlet(data, plugin, pivlet));
        // The start went on without waiting for the user.
        EXPECT_EQ(0u, answerer.Count());
        EXPECT_EQ(left ? 0u : 2u, BrowserCount(pivlet));
        if (noParser) {
            EXPECT_GT(noParser->Attempts(), 0);
        }
        if (standIn) {
            // The list's text reached the parser's load, or (refused by the plugin) did not.
            EXPECT_GT(standIn->Loads(), 0);
        }
        if (row.kept == kOurs) {
            ASSERT_EQ((size_t)standIn->Loads(), standIn->Texts().size());
            for (const std::string& text : standIn->Texts())
                EXPECT_EQ(refusal, text) << "the parser was given the list's text";
        }
        EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
        const std::vector<std::wstring> aside = KeptAside(path);
        ASSERT_EQ(1u, answerer.Count());
        EXPECT_EQ(L"Pivlet", answerer.Boxes()[0].caption);
        EXPECT_NE(std::wstring::npos, answerer.Boxes()[0].text.find(path)) << answerer.Boxes()[0].text.c_str();
        std::string now;
        if (left) {
            EXPECT_TRUE(aside.empty());
            if (held != INVALID_HANDLE_VALUE)
                CloseHandle(held);
        } else {
            ASSERT_EQ(1u, aside.size());
            EXPECT_NE(std::wstring::npos, answerer.Boxes()[0].text.find(aside[0]));
            std::string kept;
            ASSERT_TRUE(testkit::TempFolder::ReadFile(aside[0], kept));
            EXPECT_EQ(row.bytes, kept);
            EXPECT_FALSE(testkit::TempFolder::Exists(path));
        }
        EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
        noParser.reset();
        standIn.reset();
        testkit::PumpPending();
        EXPECT_EQ(1u, answerer.Count());   // told once
        EXPECT_EQ(NULL, FindWindowExW(HWND_MESSAGE, NULL, L"TolmarchNotice", NULL));
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, now));
        if (left) {
            // Not written over in this session, though the save at the stop could have replaced it.
            EXPECT_EQ(row.bytes, now);
            continue;
        }
        // The save wrote a new list beside the kept one: the two windows of the first start.
        ASSERT_EQ(aside, KeptAside(path));
        std::string kept;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(aside[0], kept));
        EXPECT_EQ(row.bytes, kept);
        CComPtr<IBrowserWndCollection> back;
        ASSERT_EQ(S_OK, m_pivlet->ReadBrowserList(CComBSTR(path.c_str()), &back));
        EXPECT_EQ(2, Length(back));
    }
    // A plugin stopped before the portal ran its messages tells the user at its stop, and only then.
    std::wstring data, path;
    ASSERT_NO_FATAL_FAILURE(NewDataFolder(L"StoppedAtOnce", data, path));
    ASSERT_TRUE(m_folder.WriteFile(L"StoppedAtOnce\\Pivlet.pvb", "PV"));
    {
        testkit::DialogAnswerer answerer(IDOK);
        CComPtr<IUnknown> object = CreateObject(m_module, CLSID_CPivlet);
        CComQIPtr<ICorvanaPlugin> plugin(object);
        ASSERT_TRUE(plugin);
        ASSERT_EQ(S_OK, plugin->Initialize(NULL, CComBSTR(data.c_str()), NULL));
        EXPECT_EQ(0u, answerer.Count());
        EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
        // The stop does not wait for the user: the box comes up at once and is answered from here.
        EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
        testkit::PumpPending();
        EXPECT_EQ(1u, answerer.Count());
        EXPECT_EQ(1u, KeptAside(path).size());
    }
}

// A save of the last run could not put the list in place: the list is missing and its complete
// copy is beside it. The start reads the copy (its one window, not the two of a first start), a
// chosen list is read from its copy likewise, and the user is told once of each, in a box that
// names the list and the copy.
TEST_F(BrowserListFileTest, AMissingListIsReadFromItsLastCompleteCopyAndTheUserIsTold)
{
    const std::string whole = Enciphered(kHiddenList);
    const std::wstring suffix = L".~" + std::to_wstring(GetCurrentProcessId()) + L"-1.whole";
    std::wstring data, path;
    ASSERT_NO_FATAL_FAILURE(NewDataFolder(L"Restored", data, path));
    const std::wstring copy = path + suffix;
    ASSERT_TRUE(m_folder.WriteFile(copy.substr(m_folder.Path().size() + 1), whole));
    {
        testkit::DialogAnswerer answerer(IDOK);
        CComQIPtr<ICorvanaPlugin> plugin;
        CComQIPtr<IPivlet2> pivlet;
        ASSERT_NO_FATAL_FAILURE(StartPivlet(data, plugin, pivlet));
        EXPECT_EQ(0u, answerer.Count()) << "the start waited for the user";
        EXPECT_EQ(1u, BrowserCount(pivlet));
        EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
        ASSERT_EQ(1u, answerer.Count());
        EXPECT_EQ(L"Pivlet", answerer.Boxes()[0].caption);
        const std::wstring text = answerer.Boxes()[0].text;
        EXPECT_NE(std::wstring::npos, text.find(path + L" was missing")) << text.c_str();
        EXPECT_NE(std::wstring::npos, text.find(copy)) << text.c_str();
        EXPECT_TRUE(testkit::TempFolder::Exists(path));
        EXPECT_FALSE(testkit::TempFolder::Exists(copy));
        StopPivlet(plugin);
        EXPECT_EQ(1u, answerer.Count()) << "told twice";
    }
    // A list the user saved elsewhere, read back by its name.
    const std::wstring chosen = m_folder / L"chosen.pvb", chosenCopy = chosen + suffix;
    ASSERT_TRUE(m_folder.WriteFile(L"chosen.pvb" + suffix, whole));
    {
        testkit::DialogAnswerer answerer(IDOK);
        CComPtr<IBrowserWndCollection> back;
        ASSERT_EQ(S_OK, m_pivlet->ReadBrowserList(CComBSTR(chosen.c_str()), &back));
        EXPECT_EQ(1, Length(back));
        EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
        ASSERT_EQ(1u, answerer.Count());
        EXPECT_NE(std::wstring::npos, answerer.Boxes()[0].text.find(chosen + L" was missing"));
        EXPECT_NE(std::wstring::npos, answerer.Boxes()[0].text.find(chosenCopy));
        EXPECT_FALSE(testkit::TempFolder::Exists(chosenCopy));
    }
}

// The list is missing and its complete copy is there, but another program holds the copy open so
// that it cannot be put in place now. That is no first start: no window is made, the user is told
// that the list is left as it is, the stop writes no list over it, and the copy stays byte for byte.
TEST_F(BrowserListFileTest, AListWhoseCopyIsHeldIsLeftAloneForTheSessionAndTheUserIsTold)
{
    const std::string whole = Enciphered(kHiddenList);
    std::wstring data, path;
    ASSERT_NO_FATAL_FAILURE(NewDataFolder(L"HeldCopy", data, path));
    const std::wstring copy = path + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-1.whole";
    ASSERT_TRUE(m_folder.WriteFile(copy.substr(m_folder.Path().size() + 1), whole));
    const HANDLE held = CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    {
        testkit::DialogAnswerer answerer(IDOK);
        CComQIPtr<ICorvanaPlugin> plugin;
        CComQIPtr<IPivlet2> pivlet;
        ASSERT_NO_FATAL_FAILURE(StartPivlet(data, plugin, pivlet));
        EXPECT_EQ(0u, BrowserCount(pivlet)) << "the windows of a first start were made";
        EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
        ASSERT_EQ(1u, answerer.Count());
        EXPECT_NE(std::wstring::npos, answerer.Boxes()[0].text.find(path + L" could not be read"))
            << answerer.Boxes()[0].text.c_str();
        StopPivlet(plugin);
        EXPECT_EQ(1u, answerer.Count()) << "told twice";
    }
    EXPECT_FALSE(testkit::TempFolder::Exists(path)) << "the stop wrote a list over the held copy";
    CloseHandle(held);
    std::string kept;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(copy, kept));
    EXPECT_EQ(whole, kept);
}

// A chosen list read while the parser runs out of memory is a failure that says so, not a list that
// does not load; the file stays byte for byte, and with memory to be had it loads.
TEST_F(BrowserListFileTest, AListReadWhileTheParserRunsOutOfMemoryFailsAndStaysAsItIs)
{
    const struct { const char* what; const wchar_t* name; std::string bytes; } files[] = {
        { "enciphered", L"chosen.pvb", Enciphered(kHiddenList) },
        { "plain", L"chosen.xml", kHiddenList },
    };
    const struct { const char* what; StandInXmlParser::Mode mode; } starved[] = {
        { "the load call answers no memory", StandInXmlParser::LoadCallFails },
        { "the parse error is no memory", StandInXmlParser::LoadReportsIt },
    };
    for (const auto& file : files) {
        for (const auto& row : starved) {
            SCOPED_TRACE(std::string(file.what) + ", " + row.what);
            ASSERT_TRUE(m_folder.WriteFile(file.name, file.bytes));
            const std::wstring path = m_folder / file.name;
            ULONG before = 99;
            ASSERT_EQ(S_OK, m_pivlet->get_BrowserCount(&before));
            {
                StandInXmlParser parser(CLSID_DOMDocument30, row.mode);
                ASSERT_TRUE(parser.Registered());
                CComPtr<IBrowserWndCollection> read;
                EXPECT_EQ(E_OUTOFMEMORY, m_pivlet->ReadBrowserList(CComBSTR(path.c_str()), &read));
                EXPECT_TRUE(read == NULL);
                EXPECT_EQ(E_OUTOFMEMORY, m_pivlet->LoadBrowserList(CComBSTR(path.c_str()), VARIANT_FALSE));
                EXPECT_EQ(2, parser.Loads());
            }
            ULONG after = 99;
            ASSERT_EQ(S_OK, m_pivlet->get_BrowserCount(&after));
            EXPECT_EQ(before, after);
            EXPECT_TRUE(KeptAside(path).empty());
            std::string now;
            ASSERT_TRUE(testkit::TempFolder::ReadFile(path, now));
            EXPECT_EQ(file.bytes, now);
            CComPtr<IBrowserWndCollection> back;
            ASSERT_EQ(S_OK, m_pivlet->ReadBrowserList(CComBSTR(path.c_str()), &back));
            EXPECT_EQ(1, Length(back));
        }
    }
}

// The key named in the settings reads the default list and writes it back under the same key; a
// key that is not 32 printable characters is not used.
TEST_F(BrowserListFileTest, TheDefaultListKeyIsASetting)
{
    std::wstring data, list;
    ASSERT_NO_FATAL_FAILURE(NewDataFolder(L"Pivlet", data, list));
    const std::wstring key = L"Software\\Tolmarch\\Corvana\\PivletListTest";
    SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    auto start = [&](ULONG* count) {
        CComPtr<IUnknown> object = CreateObject(m_module, CLSID_CPivlet);
        CComQIPtr<ICorvanaPlugin> plugin(object);
        CComQIPtr<IPivlet2> pivlet(object);
        EXPECT_TRUE(plugin && pivlet);
        if (!plugin || !pivlet)
            return;
        EXPECT_EQ(S_OK, plugin->Initialize(NULL, CComBSTR(data.c_str()), CComBSTR(key.c_str())));
        *count = 99;
        pivlet->get_BrowserCount(count);
        StopPivlet(plugin);
    };
    const std::string hidden = kHiddenList;
    {
        CRegKey settings;
        ASSERT_EQ(ERROR_SUCCESS, settings.Create(HKEY_CURRENT_USER, key.c_str()));
        settings.SetStringValue(L"ListKey", std::wstring(kOtherKey, kOtherKey + 32).c_str());
    }
    ASSERT_TRUE(m_folder.WriteFile(L"Pivlet\\Pivlet.pvb", Enciphered(hidden, kOtherKey)));
    ULONG count = 0;
    start(&count);
    EXPECT_EQ(1u, count);
    std::string rewritten;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(list, rewritten));
    EXPECT_NE(Enciphered(hidden, kOtherKey), rewritten);   // written anew: the full form of the window
    start(&count);
    EXPECT_EQ(1u, count);
    // A key that is not 32 printable characters is not used: the default one is.
    {
        CRegKey settings;
        ASSERT_EQ(ERROR_SUCCESS, settings.Open(HKEY_CURRENT_USER, key.c_str()));
        settings.SetStringValue(L"ListKey", L"short key");
    }
    ASSERT_TRUE(m_folder.WriteFile(L"Pivlet\\Pivlet.pvb", Enciphered(hidden)));
    start(&count);
    EXPECT_EQ(1u, count);
    EXPECT_TRUE(KeptAside(list).empty());
    SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

// The plugin's list writer saves its document as it is, in memory; the bytes are those of the
// plain way: a copy of the document saved to a temporary file, read back and enciphered.
TEST_F(BrowserListFileTest, TheListWriterWritesTheBytesOfThePlainWay)
{
    CComPtr<IBrowserWndCollection> none = NewCollection();
    CComPtr<IBrowserWndCollection> some = NewCollection();
    {
        CComPtr<IBrowserWnd> a = NewWindow(L"Tom & Jerry <\"q\">", L"http://x.test/?a=1&b=<2>");
        CComPtr<IBrowserWnd> b = NewWindow(L"日本語 😀", L"http://日本.test/パス");
        CComPtr<IBrowserWnd> c = NewWindow(L"", L"about:blank");
        ASSERT_TRUE(a && b && c);
        a->put_HTMLSource(CComBSTR(L"<p>a ]]> b 日本 😀</p>\r\n<p>\x01</p>"));
        a->put_Zoom(150);
        b->put_Property(BWPROPF_ALL, VARIANT_FALSE);
        b->put_Option(BWOPT_GRAYSCALE, VARIANT_TRUE);
        b->put_FadeInProcess(BWFADE_SLOW);
        c->put_Option(BWOPT_FIRSTWNDSHOW, VARIANT_FALSE);
        some->add(a);
        some->add(b);
        some->add(c);
    }
    const struct { const char* what; IBrowserWndCollection* windows; } rows[] = {
        { "no window", none }, { "three windows", some } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::wstring path = m_folder / L"same.pvo";
        ASSERT_EQ(S_OK, m_pivlet->WriteBrowserList(CComBSTR(path.c_str()), row.windows));
        std::string written;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, written));
        // The same document, built the way the writer builds it.
        CComPtr<IXMLDOMDocument> doc;
        ASSERT_EQ(S_OK, CreateBrowserListDocument(&doc));
        IXMLDOMDocumentPtr d(doc.p);
        d->appendChild(d->createProcessingInstruction(L"xml", L"version=\"1.0\" encoding=\"utf-8\""));
        IXMLDOMElementPtr root = d->createElement(L"browserlist");
        root->setAttribute(L"version", L"1.0");
        d->appendChild(root);
        long n = 0;
        row.windows->get_length(&n);
        for (long i = 0; i < n; ++i) {
            CComPtr<IDispatch> element;
            ASSERT_EQ(S_OK, Item(row.windows, i)->createXMLElement(doc, CComBSTR(L"browser"), VARIANT_TRUE, &element));
            root->appendChild(IXMLDOMNodePtr(element.p));
        }
        typedef BOOL (*Saver)(IXMLDOMDocument*, BYTE**, DWORD*, const BYTE*, DWORD);
        auto saved = [&](Saver save) {
            BYTE* p = nullptr;
            DWORD cb = 0;
            const BOOL ok = save(doc, &p, &cb, NULL, 0);
            const std::string b = ok ? Bytes(p, cb) : std::string("<failed>");
            FreeListBuffer(p);
            return b;
        };
        // The bytes are long: a difference is told by their lengths, not printed.
        const std::string plain = saved(SaveEncryptedXml);
        ASSERT_GT(plain.size(), 16u);
        const std::string fast = saved(SaveEncryptedListDocument);
        EXPECT_TRUE(plain == fast) << plain.size() << " bytes the plain way, " << fast.size() << " the fast way";
        EXPECT_TRUE(Bytes(kBrowserListSignature, 3) + plain == written) << written.size() << " bytes written";
        // A document holding more than the declaration and the root gives the plain way's bytes
        // too (the copy leaves the rest out).
        d->insertBefore(d->createComment(L"not in the list"), _variant_t(static_cast<IUnknown*>(IXMLDOMNodePtr(root))));
        const std::string withComment = saved(SaveEncryptedListDocument);
        EXPECT_TRUE(plain == withComment) << withComment.size() << " bytes with a comment";
    }
}

// Names, addresses and page source come from pages: whatever they hold, the list written reads
// back, plain and enciphered, with every character XML can hold as it was and the others dropped.
TEST_F(BrowserListFileTest, TextFromPagesComesBackFromTheList)
{
    const struct { const wchar_t* name; const wchar_t* url; const wchar_t* html; const wchar_t* nameBack;
                   const wchar_t* urlBack; const wchar_t* htmlBack; } rows[] = {
        { L"Tom & Jerry <\"quoted\" 'single'>", L"http://x.test/?a=1&b=<2>&c=\"3\"",
          L"<p a=\"1\">&amp; ]]> &</p>", L"Tom & Jerry <\"quoted\" 'single'>", L"http://x.test/?a=1&b=<2>&c=\"3\"",
          L"<p a=\"1\">&amp; ]]> &</p>" },
        { L"日本語のページ 😀", L"http://日本.test/パス?q=😀", L"<p>日本語 😀</p>\r\n", L"日本語のページ 😀",
          L"http://日本.test/パス?q=😀", L"<p>日本語 😀</p>\r\n" },
        { L"bell\x07 and\x1F escape\x1B", L"http://x.test/\x01path\x02", L"<p>a\x01" L"b\x0B</p>\r\n\x0C",
          L"bell and escape", L"http://x.test/path", L"<p>ab</p>\r\n" },
        { L"not\xFFFE char\xFFFF", L"http://x.test/\xFFFF", L"\xFFFE<b>x</b>", L"not char", L"http://x.test/",
          L"<b>x</b>" },
        { L"lone \xD83D high, lone \xDE00 low, \xDE00\xD83D reversed", L"http://x.test/\xD800",
          L"a\xDBFF" L"b\xDC00" L"c\xD83D\xDE00", L"lone  high, lone  low,  reversed", L"http://x.test/", L"abc😀" },
    };
    for (const wchar_t* file : { L"pages.xml", L"pages.pvo" }) {
        SCOPED_TRACE(file);
        CComPtr<IBrowserWndCollection> windows = NewCollection();
        for (const auto& row : rows) {
            CComPtr<IBrowserWnd> window = NewWindow(row.name, row.url);
            ASSERT_TRUE(window != NULL);
            window->put_HTMLSource(CComBSTR(row.html));
            window->put_Option(BWOPT_FIRSTWNDSHOW, VARIANT_FALSE);   // loaded, it stays closed
            windows->add(window);
        }
        const std::wstring path = m_folder / file;
        ASSERT_EQ(S_OK, m_pivlet->WriteBrowserList(CComBSTR(path.c_str()), windows));
        CComPtr<IBrowserWndCollection> back;
        ASSERT_EQ(S_OK, m_pivlet->ReadBrowserList(CComBSTR(path.c_str()), &back));
        ASSERT_EQ((long)(sizeof rows / sizeof rows[0]), Length(back));
        for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
            SCOPED_TRACE(i);
            CComPtr<IBrowserWnd> window = Item(back, (long)i);
            ASSERT_TRUE(window != NULL);
            CComBSTR name, url, html;
            window->get_Name(&name);
            window->get_URL(&url);
            window->get_HTMLSource(&html);
            EXPECT_STREQ(rows[i].nameBack, name ? name.m_str : L"");
            EXPECT_STREQ(rows[i].urlBack, url ? url.m_str : L"");
            EXPECT_STREQ(rows[i].htmlBack, html ? html.m_str : L"");
        }
        // The plugin's own list loads as a whole too.
        ULONG count = 0;
        EXPECT_EQ(S_OK, m_pivlet->LoadBrowserList(CComBSTR(path.c_str()), VARIANT_TRUE));
        m_pivlet->get_BrowserCount(&count);
        EXPECT_EQ(sizeof rows / sizeof rows[0], (size_t)count);
        m_pivlet->ClearBrowserWindow();
    }
}

// A window whose element cannot be made is not left out in silence: the write fails and the old
// list stays as it was.
TEST_F(BrowserListFileTest, AWindowThatCannotBeWrittenFailsTheWholeList)
{
    CComPtr<IBrowserWndCollection> windows = NewCollection();
    windows->add(NewWindow(L"old", L"http://old.test/"));
    UnwritableWindow unwritable;
    for (const wchar_t* name : { L"whole.pvo", L"whole.xml" }) {
        SCOPED_TRACE(name);
        const std::wstring path = m_folder / name;
        ASSERT_EQ(S_OK, m_pivlet->WriteBrowserList(CComBSTR(path.c_str()), windows));
        std::string before;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, before));
        CComPtr<IBrowserWndCollection> more = NewCollection();
        more->add(NewWindow(L"first", L"http://first.test/"));
        more->add(&unwritable);
        more->add(NewWindow(L"last", L"http://last.test/"));
        EXPECT_EQ(E_OUTOFMEMORY, m_pivlet->WriteBrowserList(CComBSTR(path.c_str()), more));
        std::string after;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, after));
        EXPECT_EQ(before, after);
    }
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW((m_folder / L"pvl*").c_str(), &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, h);
    if (h != INVALID_HANDLE_VALUE)
        FindClose(h);
}

// A list larger than any list of windows can be is not read: at the start the default list is set
// aside as one that does not load and the plugin starts as on a first start; a chosen one fails.
// A default list past the size a list is read (one window of a 16 MB page text, which an earlier
// build wrote) is the user's all the same: it is held for the session as a list that cannot be read
// now, neither renamed nor written over at the stop, with no windows of a first start, and the user
// is told once.
TEST_F(BrowserListFileTest, ADefaultListPastTheReadCapIsHeldForTheSession)
{
    const LONGLONG kPastCap = (LONGLONG)kMaxBrowserListBytes + 1;
    std::wstring data, path;
    ASSERT_NO_FATAL_FAILURE(NewDataFolder(L"Large", data, path));
    const std::string start = Bytes(kBrowserListSignature, 3) + "held";
    ASSERT_TRUE(LargeFile(path, start, kPastCap));
    testkit::DialogAnswerer answerer(IDOK);
    CComQIPtr<ICorvanaPlugin> plugin;
    CComQIPtr<IPivlet2> pivlet;
    ASSERT_NO_FATAL_FAILURE(StartPivlet(data, plugin, pivlet));
    EXPECT_EQ(0u, answerer.Count()) << "the start waited for the user";
    EXPECT_EQ(0u, BrowserCount(pivlet)) << "the windows of a first start were made";
    EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
    ASSERT_EQ(1u, answerer.Count());
    EXPECT_EQ(L"Pivlet", answerer.Boxes()[0].caption);
    EXPECT_EQ(0u, answerer.Boxes()[0].text.find(path + L" is larger than 16 MB")) << answerer.Boxes()[0].text.c_str();
    EXPECT_TRUE(KeptAside(path).empty());
    // A window the user adds in that session does not make the stop write over the held list.
    CComPtr<IBrowserWnd> added;
    ASSERT_EQ(S_OK, pivlet->CreateBrowserWindow(CComBSTR(L"added"), CComBSTR(L"http://added.test/"), &added));
    ASSERT_EQ(S_OK, pivlet->AppendBrowserWindow2(added));
    added.Release();
    StopPivlet(plugin);
    EXPECT_EQ(1u, answerer.Count()) << "told twice";
    EXPECT_TRUE(KeptAside(path).empty());
    EXPECT_EQ(kPastCap, FileSize(path));
    std::string now;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, now));
    EXPECT_EQ(start, now.substr(0, start.size()));
}

// A chosen list past the cap, plain or enciphered, fails at once with that reason.
TEST_F(BrowserListFileTest, AChosenListPastItsSizeCapIsNotRead)
{
    const LONGLONG kPastCap = (LONGLONG)kMaxBrowserListBytes + 1;
    const struct { const wchar_t* name; std::string start; } files[] = {
        { L"big.xml", "<?xml version=\"1.0\"?><browserlist>" },
        { L"big.pvo", Bytes(kBrowserListSignature, 3) },
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::wstring file = m_folder / f.name;
        ASSERT_TRUE(LargeFile(file, f.start, kPastCap));
        CComPtr<IBrowserWndCollection> read;
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), m_pivlet->ReadBrowserList(CComBSTR(file.c_str()), &read));
        EXPECT_TRUE(read == NULL);
        DeleteFileW(file.c_str());
    }
}

namespace {

bool WriteFileAt(const testkit::TempFolder& folder, const std::wstring& path, const std::string& bytes)
{
    return folder.WriteFile(path.substr(folder.Path().size() + 1), bytes);
}

// A list of the given number of windows, each closed at the start, with the params given.
std::string ListOfWindows(int windows, const std::string& params)
{
    std::string list = "<?xml version=\"1.0\" encoding=\"utf-8\"?><browserlist version=\"1.0\">";
    for (int i = 0; i < windows; ++i)
        list += "<browser name=\"w" + std::to_string(i) + "\" url=\"http://w" + std::to_string(i) +
                ".test/\"><param name=\"Show\" value=\"false\"/>" + params + "</browser>";
    return list + "</browserlist>";
}

} // namespace

// A list from elsewhere gets no more history and no quicker reload than the property dialog lets
// a user set: snapshots kept without end, or a page fetched and kept every second, are not a list's
// to ask for. What the dialog allows comes back as it was written.
TEST_F(BrowserListFileTest, AListGetsNoMoreHistoryAndNoQuickerReloadThanTheDialogAllows)
{
    const struct { const char* history; const char* refresh; ULONG historyRead; ULONG refreshRead; } rows[] = {
        { "4000000000", "1", 10, 60 },
        { "11", "59", 10, 60 },
        { "10", "60", 10, 60 },
        { "3", "86400", 3, 86400 },
        { "0", "0", 0, 0 },
        { "-7", "-1", 0, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.history) + " " + row.refresh);
        const std::string params = std::string("<param name=\"History\" value=\"") + row.history +
                                   "\"/><param name=\"Refresh\" value=\"" + row.refresh + "\"/>";
        // The default list the plugin starts with, and a list chosen by the user.
        std::wstring data, path;
        ASSERT_NO_FATAL_FAILURE(NewDataFolder(L"Data" + std::to_wstring(&row - rows), data, path));
        ASSERT_TRUE(WriteFileAt(m_folder, path, Enciphered(ListOfWindows(1, params))));
        CComQIPtr<ICorvanaPlugin> plugin;
        CComQIPtr<IPivlet2> pivlet;
        ASSERT_NO_FATAL_FAILURE(StartPivlet(data, plugin, pivlet));
        CComPtr<IBrowserWnd> started;
        ASSERT_EQ(S_OK, pivlet->QueryBrowserWindow(0, &started));
        CComPtr<IBrowserWndCollection> chosen;
        ASSERT_EQ(S_OK, m_pivlet->ReadBrowserList(CComBSTR(path.c_str()), &chosen));
        ASSERT_EQ(1, Length(chosen));
        for (IBrowserWnd* w : { started.p, Item(chosen, 0).p }) {
            ULONG history = 99, refresh = 99;
            w->get_HistoryMaxNum(&history);
            w->get_ReloadElapseSec(&refresh);
            EXPECT_EQ(row.historyRead, history);
            EXPECT_EQ(row.refreshRead, refresh);
        }
        started.Release();
        EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
        // Written back at the stop with what the window holds.
        CComPtr<IBrowserWndCollection> back;
        ASSERT_EQ(S_OK, m_pivlet->ReadBrowserList(CComBSTR(path.c_str()), &back));
        ASSERT_EQ(1, Length(back));
        const IXMLDOMElementPtr element = Element(Item(back, 0), false);
        EXPECT_EQ(std::to_wstring(row.historyRead), Attribute(element, L"param[@name='History']", L"value"));
        EXPECT_EQ(std::to_wstring(row.refreshRead), Attribute(element, L"param[@name='Refresh']", L"value"));
    }
}

namespace {

// The names of the windows in an enciphered list file, in their order, as the file holds them.
std::vector<std::string> NamesInFile(const std::wstring& path)
{
    std::vector<std::string> names;
    std::string bytes;
    if (!testkit::TempFolder::ReadFile(path, bytes) || bytes.size() <= 3)
        return names;
    BYTE* plain = nullptr;
    DWORD cb = 0;
    if (!DecryptBuffer(reinterpret_cast<const BYTE*>(bytes.data()) + 3, (DWORD)bytes.size() - 3, &plain, &cb, nullptr,
                       0))
        return names;
    const std::string text(reinterpret_cast<const char*>(plain), strnlen(reinterpret_cast<const char*>(plain), cb));
    FreeListBuffer(plain);
    for (size_t at = text.find("<browser "); at != std::string::npos; at = text.find("<browser ", at + 1)) {
        const size_t name = text.find(" name=\"", at);
        const size_t end = name == std::string::npos ? name : text.find('"', name + 7);
        names.push_back(end == std::string::npos ? std::string("?") : text.substr(name + 7, end - name - 7));
    }
    return names;
}

std::vector<std::string> WindowNames(int windows)
{
    std::vector<std::string> names;
    for (int i = 0; i < windows; ++i)
        names.push_back("w" + std::to_string(i));
    return names;
}

} // namespace

// A list chosen by the user brings no more windows than the plugin takes: one of more (another
// install's, or one an earlier build saved) gives its first windows up to that count, saying that it
// held more; it is never refused for its length.
TEST_F(BrowserListFileTest, AChosenListOfMoreWindowsThanThePluginTakesGivesItsFirstWindows)
{
    for (long windows : { kMaxBrowserListWindows, kMaxBrowserListWindows + 1, 5000L }) {
        SCOPED_TRACE(windows);
        const bool partly = windows > kMaxBrowserListWindows;
        const std::string list = ListOfWindows((int)windows, "");
        const std::wstring name = L"many" + std::to_wstring(windows);
        const std::wstring plainPath = m_folder / (name + L".xml");
        const std::wstring cipherPath = m_folder / (name + L".pvo");
        ASSERT_TRUE(WriteFileAt(m_folder, plainPath, list));
        ASSERT_TRUE(WriteFileAt(m_folder, cipherPath, Enciphered(list)));
        for (const std::wstring& path : { plainPath, cipherPath }) {
            CComPtr<IBrowserWndCollection> read;
            EXPECT_EQ(partly ? S_LIST_PARTLY_READ : S_OK, m_pivlet->ReadBrowserList(CComBSTR(path.c_str()), &read));
            ASSERT_EQ(kMaxBrowserListWindows, Length(read));
            CComBSTR first, last;
            Item(read, 0)->get_Name(&first);
            Item(read, kMaxBrowserListWindows - 1)->get_Name(&last);
            EXPECT_STREQ(L"w0", first);
            EXPECT_EQ(L"w" + std::to_wstring(kMaxBrowserListWindows - 1), std::wstring(last));
            // Loaded into the plugin, it fills the plugin up to the limit and no further.
            for (VARIANT_BOOL clear : { VARIANT_TRUE, VARIANT_FALSE }) {
                EXPECT_EQ(S_OK, m_pivlet->LoadBrowserList(CComBSTR(path.c_str()), clear));
                ULONG count = 0;
                m_pivlet->get_BrowserCount(&count);
                EXPECT_EQ((ULONG)kMaxBrowserListWindows, count);
            }
            // The windows hold the plugin: they are let go before it is.
            EXPECT_EQ(S_OK, m_pivlet->ClearBrowserWindow());
        }
    }
}

// An earlier build let the plugin's own list grow past the limit (here 300 hidden windows). That
// list is the user's: it is never set aside. Every window comes back at each start, the user is told
// once a start, no window can be added, and every window is in the file after two stops and starts.
TEST_F(BrowserListFileTest, ADefaultListPastTheLimitKeepsEveryWindowAcrossStopsAndStarts)
{
    const int kWindows = 300;
    std::wstring data, path;
    ASSERT_NO_FATAL_FAILURE(NewDataFolder(L"PastTheLimit", data, path));
    ASSERT_TRUE(WriteFileAt(m_folder, path, Enciphered(ListOfWindows(kWindows, ""))));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        testkit::DialogAnswerer answerer(IDOK);
        CComQIPtr<ICorvanaPlugin> plugin;
        CComQIPtr<IPivlet2> pivlet;
        ASSERT_NO_FATAL_FAILURE(StartPivlet(data, plugin, pivlet));
        EXPECT_EQ(0u, answerer.Count()) << "the start waited for the user";
        ULONG count = 0, room = 99;
        pivlet->get_BrowserCount(&count);
        EXPECT_EQ((ULONG)kWindows, count);
        VARIANT_BOOL can = VARIANT_TRUE;
        EXPECT_EQ(S_OK, pivlet->get_CanAppendBrowserWindow(&can));
        EXPECT_EQ(VARIANT_FALSE, can);
        EXPECT_EQ(S_OK, pivlet->get_CanRegisteredNum(&room));
        EXPECT_EQ(0u, room);
        CComPtr<IBrowserWnd> last;
        ASSERT_EQ(S_OK, pivlet->QueryBrowserWindow(kWindows - 1, &last));
        CComBSTR name;
        last->get_Name(&name);
        EXPECT_STREQ(L"w299", name);
        last.Release();
        EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
        ASSERT_EQ(1u, answerer.Count());
        EXPECT_EQ(L"Pivlet", answerer.Boxes()[0].caption);
        const std::wstring text = answerer.Boxes()[0].text;
        EXPECT_EQ(0u, text.find(path + L" holds 300 windows, more than the 256 the floating browser takes.\r\n"
                                       L"Every one of them is kept.")) << text.c_str();
        EXPECT_TRUE(KeptAside(path).empty());
        StopPivlet(plugin);
        EXPECT_EQ(1u, answerer.Count()) << "told twice";
        EXPECT_TRUE(KeptAside(path).empty());
        EXPECT_EQ(WindowNames(kWindows), NamesInFile(path));
    }
}

// Memory running out once the list has parsed (for the list of its windows, or for one of them)
// says nothing of the file: the default list is left as it is and not written over with fewer
// windows at the stop, the user is told it was not read, and a chosen list fails with no memory.
TEST_F(BrowserListFileTest, MemoryRunningOutAfterTheParseLeavesTheListUnread)
{
    const std::string whole = Enciphered(ListOfWindows(3, ""));
    const struct { const char* what; StandInXmlParser::Mode mode; int failing; } rows[] = {
        { "the number of windows", StandInXmlParser::OneItemFails, 0 },
        { "the second window", StandInXmlParser::OneItemFails, 2 },
        // Inside one window's element: its attributes are not absent ones.
        { "the attributes of the second window", StandInXmlParser::OneAttributeFails, 2 },
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::wstring data, path;
        ASSERT_NO_FATAL_FAILURE(NewDataFolder(L"Starved" + std::to_wstring(++n), data, path));
        ASSERT_TRUE(WriteFileAt(m_folder, path, whole));
        testkit::DialogAnswerer answerer(IDOK);
        CComQIPtr<ICorvanaPlugin> plugin;
        CComQIPtr<IPivlet2> pivlet;
        {
            StandInXmlParser parser(CLSID_DOMDocument30, row.mode, row.failing);
            ASSERT_TRUE(parser.Registered());
            ASSERT_NO_FATAL_FAILURE(StartPivlet(data, plugin, pivlet));
            EXPECT_GT(parser.FailedElements(), 0);
            CComPtr<IBrowserWndCollection> read;
            EXPECT_EQ(E_OUTOFMEMORY, m_pivlet->ReadBrowserList(CComBSTR(path.c_str()), &read));
            EXPECT_TRUE(read == NULL);
        }
        EXPECT_EQ(0u, BrowserCount(pivlet));   // neither a shorter list nor the windows of a first start
        EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
        ASSERT_EQ(1u, answerer.Count());
        EXPECT_EQ(0u, answerer.Boxes()[0].text.find(path + L" could not be read.\r\nIt is left as it is"))
            << answerer.Boxes()[0].text.c_str();
        StopPivlet(plugin);
        EXPECT_TRUE(KeptAside(path).empty());
        std::string now;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, now));
        EXPECT_EQ(whole, now);
        EXPECT_EQ(WindowNames(3), NamesInFile(path));
    }
}

// A list the reader would refuse for its size is not written, and the writer says why: a chosen
// list fails with that reason and the file there stays; the plugin's own list at the stop keeps the
// list saved before, and the user is told at the stop.
TEST_F(BrowserListFileTest, AListTooLargeToBeReadBackIsNotWritten)
{
    // A text of three bytes a character in the list, two in memory: past the size a list may have.
    const std::wstring html(kMaxBrowserListBytes / 3 + 1024, L'\x3042');
    CComPtr<IBrowserWnd> large = NewWindow(L"large", L"http://large.test/");
    ASSERT_EQ(S_OK, large->put_HTMLSource(CComBSTR(html.c_str())));
    CComPtr<IBrowserWndCollection> collection = NewCollection();
    collection->add(large);
    for (const wchar_t* name : { L"large.pvo", L"large.xml" }) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(m_folder.WriteFile(name, "before"));
        EXPECT_EQ(E_LIST_TOO_LARGE, m_pivlet->WriteBrowserList(CComBSTR((m_folder / name).c_str()), collection));
        std::string now;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(m_folder / name, now));
        EXPECT_EQ("before", now);
    }

    std::wstring data, path;
    ASSERT_NO_FATAL_FAILURE(NewDataFolder(L"LargeAtTheStop", data, path));
    const std::string before = Enciphered(ListOfWindows(1, ""));
    ASSERT_TRUE(WriteFileAt(m_folder, path, before));
    testkit::DialogAnswerer answerer(IDOK);
    CComQIPtr<ICorvanaPlugin> plugin;
    CComQIPtr<IPivlet2> pivlet;
    ASSERT_NO_FATAL_FAILURE(StartPivlet(data, plugin, pivlet));
    CComPtr<IBrowserWnd> added;
    ASSERT_EQ(S_OK, pivlet->CreateBrowserWindow(CComBSTR(L"large"), CComBSTR(L"http://large.test/"), &added));
    ASSERT_EQ(S_OK, added->put_HTMLSource(CComBSTR(html.c_str())));
    ASSERT_EQ(S_OK, pivlet->AppendBrowserWindow2(added));
    added.Release();
    EXPECT_EQ(0u, answerer.Count());
    EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
    // The stop does not wait for the user: its box comes up at once and is answered from here.
    EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
    ASSERT_EQ(1u, answerer.Count());
    EXPECT_EQ(L"The browser list could not be saved to " + path + L".\r\nIt would be larger than 16 MB, more than a "
                                                                  L"browser list can hold.",
              answerer.Boxes()[0].text);
    std::string now;
    ASSERT_TRUE(testkit::TempFolder::ReadFile(path, now));
    EXPECT_EQ(before, now);
}

namespace {

// The HTML Source page's edit of the open property dialog.
HWND HtmlEdit(HWND dialog)
{
    for (HWND child = GetWindow(dialog, GW_CHILD); child != NULL; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgItem(child, IDC_PROP_HTML) != NULL)
            return GetDlgItem(child, IDC_PROP_HTML);
    }
    return NULL;
}

} // namespace

// A window may show its own page text and have no address. Made so in its property dialog (which
// refuses an OK with neither), it is written at the stop and comes back at each start after it; an
// element with neither stays no window. A window made without a page text of its own is refused an
// empty address where it is made.
TEST_F(BrowserListFileTest, AWindowWithItsOwnPageAndNoAddressSurvivesStopsAndStarts)
{
    std::wstring data, path;
    ASSERT_NO_FATAL_FAILURE(NewDataFolder(L"OwnPage", data, path));
    // The list holds one window and an element that is none.
    const std::string list = "<?xml version=\"1.0\" encoding=\"utf-8\"?><browserlist version=\"1.0\">"
                             "<browser name=\"kept\" url=\"http://kept.test/\"><param name=\"Show\" value=\"false\"/>"
                             "</browser><browser name=\"nothing\" url=\"\"><html><![CDATA[]]></html></browser>"
                             "</browserlist>";
    ASSERT_TRUE(WriteFileAt(m_folder, path, Enciphered(list)));
    const std::wstring page = L"<p>my own page</p>\r\n<p>second line</p>";
    auto expectPageAndNoAddress = [&](IBrowserWnd* own) {
        CComBSTR url, html;
        own->get_URL(&url);
        own->get_HTMLSource(&html);
        EXPECT_EQ(0u, url.Length());
        EXPECT_EQ(page, std::wstring(html.m_str ? html.m_str : L""));
    };
    {
        std::vector<std::wstring> told;
        int step = 0;
        testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box& seen) -> int {
            if (seen.caption != L"Browser property") {
                told.push_back(seen.text);
                step = 2;
                return IDOK;
            }
            if (step == 0) {
                // No address and no page text: OK is refused with a box, the dialog stays.
                SetDlgItemTextW(box, IDC_PROP_URL, L"");
                step = 1;
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(box, IDOK));
                return 0;
            }
            if (step == 1)
                return 0;
            SetWindowTextW(HtmlEdit(box), page.c_str());
            return IDOK;
        });
        CComQIPtr<ICorvanaPlugin> plugin;
        CComQIPtr<IPivlet2> pivlet;
        ASSERT_NO_FATAL_FAILURE(StartPivlet(data, plugin, pivlet));
        ASSERT_EQ(1u, BrowserCount(pivlet));
        // Made with an address, closed at the next start.
        CComPtr<IBrowserWnd> own;
        ASSERT_EQ(S_OK, pivlet->CreateBrowserWindow(CComBSTR(L"own"), CComBSTR(L"http://own.test/"), &own));
        ASSERT_EQ(S_OK, own->put_Option(BWOPT_FIRSTWNDSHOW, VARIANT_FALSE));
        ASSERT_EQ(S_OK, pivlet->AppendBrowserWindow2(own));
        ASSERT_EQ(S_OK, own->ShowPropertyDlg());
        ASSERT_EQ(1u, told.size());
        EXPECT_EQ(L"Please input a URL, or an HTML source for the window to show.", told[0]);
        expectPageAndNoAddress(own);
        own.Release();
        // A window made with nothing to show is refused where it is made.
        RECT clip = { 0, 0, 100, 100 };
        POINT at = { 10, 10 };
        EXPECT_EQ(E_INVALIDARG, pivlet->AppendBrowserWindow(CComBSTR(L""), 0, &clip, &at, 800));
        EXPECT_EQ(E_INVALIDARG, pivlet->AppendBrowserWindow(NULL, 0, &clip, &at, 800));
        EXPECT_EQ(2u, BrowserCount(pivlet));
        StopPivlet(plugin);
        EXPECT_EQ(1u, told.size());
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        testkit::DialogAnswerer answerer(IDOK);
        CComQIPtr<ICorvanaPlugin> plugin;
        CComQIPtr<IPivlet2> pivlet;
        ASSERT_NO_FATAL_FAILURE(StartPivlet(data, plugin, pivlet));
        ASSERT_EQ(2u, BrowserCount(pivlet));
        CComPtr<IBrowserWnd> own;
        ASSERT_EQ(S_OK, pivlet->QueryBrowserWindow(1, &own));
        CComBSTR name;
        own->get_Name(&name);
        EXPECT_STREQ(L"own", name);
        expectPageAndNoAddress(own);
        own.Release();
        StopPivlet(plugin);
        EXPECT_EQ(0u, answerer.Count());
        EXPECT_EQ((std::vector<std::string>{ "kept", "own" }), NamesInFile(path));
    }
}

// A window with neither an address nor a page text that a list can hold is one the list reader
// drops: none is made, wherever an address or a page text is set, and every window made comes back
// after a stop and a start.
TEST_F(BrowserListFileTest, NoWindowIsMadeThatTheListWouldDrop)
{
    std::wstring data, path;
    ASSERT_NO_FATAL_FAILURE(NewDataFolder(L"NothingToShow", data, path));
    ASSERT_TRUE(WriteEmptyList(path));
    const std::wstring unwritable = L"\x01\xFFFE\xD800";
    enum Set { kUrl, kHtml };
    const struct {
        const char* what;
        const wchar_t* html;   // the window's page text before (its address is "http://a.test/")
        bool clearUrl;         // its address taken away before
        Set set;
        std::wstring value;
        HRESULT hr;
        const wchar_t* url;    // after
        std::wstring htmlAfter;
    } rows[] = {
        { "no address for a window without a page text", L"", false, kUrl, L"", E_INVALIDARG, L"http://a.test/", L"" },
        { "no address for a window whose page text XML cannot hold", unwritable.c_str(), false, kUrl, L"",
          E_INVALIDARG, L"http://a.test/", unwritable },
        { "no address for a window with its page text", L"<p>p</p>", false, kUrl, L"", S_OK, L"", L"<p>p</p>" },
        { "no page text for a window without an address", L"<p>p</p>", true, kHtml, L"", E_INVALIDARG, L"",
          L"<p>p</p>" },
        { "a page text XML cannot hold for a window without an address", L"<p>p</p>", true, kHtml, unwritable,
          E_INVALIDARG, L"", L"<p>p</p>" },
        { "another page text for a window without an address", L"<p>p</p>", true, kHtml, L"<p>q</p>", S_OK, L"",
          L"<p>q</p>" },
    };
    std::vector<std::string> names;
    {
        testkit::DialogAnswerer answerer(IDOK);
        CComQIPtr<ICorvanaPlugin> plugin;
        CComQIPtr<IPivlet2> pivlet;
        ASSERT_NO_FATAL_FAILURE(StartPivlet(data, plugin, pivlet));
        // A window made without an address has nothing to show.
        for (BSTR url : { (BSTR)NULL, CComBSTR(L"").Detach() }) {
            CComPtr<IBrowserWnd> none;
            EXPECT_EQ(E_INVALIDARG, pivlet->CreateBrowserWindow(CComBSTR(L"none"), url, &none));
            EXPECT_TRUE(none == NULL);
            SysFreeString(url);
        }
        int n = 0;
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            const std::string name = "w" + std::to_string(++n);
            CComPtr<IBrowserWnd> window;
            ASSERT_EQ(S_OK, pivlet->CreateBrowserWindow(CComBSTR(std::wstring(name.begin(), name.end()).c_str()),
                                                        CComBSTR(L"http://a.test/"), &window));
            ASSERT_EQ(S_OK, window->put_Option(BWOPT_FIRSTWNDSHOW, VARIANT_FALSE));
            ASSERT_EQ(S_OK, window->put_HTMLSource(CComBSTR(row.html)));
            if (row.clearUrl) {
                ASSERT_EQ(S_OK, window->put_URL(CComBSTR(L"")));
            }
            EXPECT_EQ(row.hr, row.set == kUrl ? window->put_URL(CComBSTR(row.value.c_str()))
                                              : window->put_HTMLSource(CComBSTR(row.value.c_str())));
            CComBSTR url, html;
            window->get_URL(&url);
            window->get_HTMLSource(&html);
            EXPECT_EQ(std::wstring(row.url), std::wstring(url.m_str ? url.m_str : L""));
            EXPECT_EQ(row.htmlAfter, std::wstring(html.m_str ? html.m_str : L""));
            ASSERT_EQ(S_OK, pivlet->AppendBrowserWindow2(window));
            names.push_back(name);
        }
        StopPivlet(plugin);
        EXPECT_EQ(0u, answerer.Count());
    }
    EXPECT_EQ(names, NamesInFile(path));
    testkit::DialogAnswerer answerer(IDOK);
    CComQIPtr<ICorvanaPlugin> plugin;
    CComQIPtr<IPivlet2> pivlet;
    ASSERT_NO_FATAL_FAILURE(StartPivlet(data, plugin, pivlet));
    EXPECT_EQ((ULONG)names.size(), BrowserCount(pivlet));
    StopPivlet(plugin);
    EXPECT_EQ(0u, answerer.Count());
}


namespace {

// The system's words for a failure, as a box gives them.
std::wstring SystemText(HRESULT hr)
{
    wchar_t text[512] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, (DWORD)hr, 0, text, 512, NULL);
    std::wstring out(text);
    while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' '))
        out.pop_back();
    return out;
}

} // namespace

// The plugin's allocations of a large block fail while it is set: the system has no memory left
// for a copy of a window's page text.
static void* __cdecl MallocOfSmallBlocks(size_t n)
{
    return n >= 4 * 1024 * 1024 ? nullptr : malloc(n);
}

// Whatever keeps the stop from saving the plugin's list (a file another program holds, memory
// running out while the list is built, in the parser or for a copy of a window's texts) leaves the
// list saved before as it was, and the user is told at the stop with the reason; the stop goes on.
TEST_F(BrowserListFileTest, EveryFailureOfTheStopsSaveIsTold)
{
    enum Fault { kHeld, kNoMemoryForAnElement, kNoMemoryForATextCopy };
    const struct { const char* what; Fault fault; bool systemText; } rows[] = {
        { "a file held by another program", kHeld, false },
        { "no memory for a window's element", kNoMemoryForAnElement, true },
        { "no memory for a copy of a window's page text", kNoMemoryForATextCopy, true },
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::wstring data, path;
        ASSERT_NO_FATAL_FAILURE(NewDataFolder(L"StopSave" + std::to_wstring(++n), data, path));
        const std::string before = Enciphered(ListOfWindows(1, ""));
        ASSERT_TRUE(WriteFileAt(m_folder, path, before));
        testkit::DialogAnswerer answerer(IDOK);
        CComQIPtr<ICorvanaPlugin> plugin;
        CComQIPtr<IPivlet2> pivlet;
        ASSERT_NO_FATAL_FAILURE(StartPivlet(data, plugin, pivlet));
        CComPtr<IBrowserWnd> added;
        ASSERT_EQ(S_OK, pivlet->CreateBrowserWindow(CComBSTR(L"added"), CComBSTR(L"http://added.test/"), &added));
        ASSERT_EQ(S_OK, added->put_Option(BWOPT_FIRSTWNDSHOW, VARIANT_FALSE));
        if (row.fault == kNoMemoryForATextCopy) {
            ASSERT_EQ(S_OK, added->put_HTMLSource(CComBSTR(std::wstring(3 * 1024 * 1024, L'p').c_str())));
        }
        ASSERT_EQ(S_OK, pivlet->AppendBrowserWindow2(added));
        added.Release();
        HANDLE held = INVALID_HANDLE_VALUE;
        std::unique_ptr<StandInXmlParser> parser;
        std::unique_ptr<testkit::ImportPatch> noLargeBlocks;
        if (row.fault == kHeld) {
            held = CreateFileW(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
            ASSERT_NE(INVALID_HANDLE_VALUE, held);
        } else if (row.fault == kNoMemoryForATextCopy) {
            noLargeBlocks.reset(new testkit::ImportPatch(m_module, "malloc", reinterpret_cast<void*>(&MallocOfSmallBlocks)));
            ASSERT_TRUE(noLargeBlocks->Previous() != NULL);
        } else {
            // The root is the list's first element, the window's its second.
            parser.reset(new StandInXmlParser(CLSID_DOMDocument30, StandInXmlParser::OneElementFails, 2));
            ASSERT_TRUE(parser->Registered());
        }
        EXPECT_EQ(S_OK, plugin->Uninitialize(VARIANT_FALSE));
        noLargeBlocks.reset();
        if (parser) {
            EXPECT_EQ(1, parser->FailedElements());
        }
        parser.reset();
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_TRUE(testkit::PumpUntil([&] { return answerer.Count() > 0; }, 20000));
        testkit::PumpPending();
        ASSERT_EQ(1u, answerer.Count());
        const std::wstring told = answerer.Boxes()[0].text;
        const std::wstring head = L"The browser list could not be saved to " + path + L".\r\n";
        EXPECT_EQ(0u, told.find(head)) << told.c_str();
        EXPECT_GT(told.size(), head.size()) << "no reason";
        if (row.systemText) {
            EXPECT_EQ(head + SystemText(E_OUTOFMEMORY), told);
        }
        std::string now;
        ASSERT_TRUE(testkit::TempFolder::ReadFile(path, now));
        EXPECT_EQ(before, now);
    }
}

namespace {

// A page text of lines of 48 characters, past the count given.
std::wstring PageOfLines(size_t chars, wchar_t c)
{
    std::wstring page;
    page.reserve(chars + chars / 24 + 50);
    while (page.size() < chars)
        page += std::wstring(48, c) + L"\r\n";
    return page;
}

} // namespace

// A page text the user types or pastes is never cut: OK measures the plugin's list, as its stop
// writes it, with the new text, and refuses with a box naming the size only when the list would
// not fit; the text stays whole in the dialog, to be shortened. A text far past the bound an earlier
// build cut at (8,192 characters) is kept when the list has room for it.
TEST_F(BrowserListFileTest, APageTextIsRefusedOnlyWhenThePluginsListWouldNotHoldIt)
{
    std::wstring data, path;
    ASSERT_NO_FATAL_FAILURE(NewDataFolder(L"PastedPage", data, path));
    ASSERT_TRUE(WriteEmptyList(path));
    // About 200 KB of the list's size left: three bytes a character, five for each line's end.
    const std::wstring large = PageOfLines((kMaxBrowserListBytes - 200000) / 146 * 50, L'\x3042');
    const std::wstring tooMuch = PageOfLines(100000, L'\x3042');   // about 300 KB
    const std::wstring fits = PageOfLines(20000, L'x');
    std::vector<std::wstring> told;
    size_t keptInEdit = 0;
    int step = 0;
    testkit::DialogAnswerer answerer([&](HWND box, const testkit::DialogAnswerer::Box& seen) -> int {
        if (seen.caption != L"Browser property") {
            told.push_back(seen.text);
            step = 2;
            return IDOK;
        }
        if (step == 0) {
            SetWindowTextW(HtmlEdit(box), tooMuch.c_str());
            step = 1;
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(box, IDOK));
            return 0;
        }
        if (step == 1)
            return 0;
        keptInEdit = (size_t)GetWindowTextLengthW(HtmlEdit(box));
        SetWindowTextW(HtmlEdit(box), fits.c_str());
        return IDOK;
    });
    CComQIPtr<ICorvanaPlugin> plugin;
    CComQIPtr<IPivlet2> pivlet;
    ASSERT_NO_FATAL_FAILURE(StartPivlet(data, plugin, pivlet));
    for (const wchar_t* name : { L"large", L"small" }) {
        CComPtr<IBrowserWnd> window;
        ASSERT_EQ(S_OK, pivlet->CreateBrowserWindow(CComBSTR(name), CComBSTR(L"http://page.test/"), &window));
        ASSERT_EQ(S_OK, window->put_Option(BWOPT_FIRSTWNDSHOW, VARIANT_FALSE));
        if (name[0] == L'l') {
            ASSERT_EQ(S_OK, window->put_HTMLSource(CComBSTR(large.c_str())));
        }
        ASSERT_EQ(S_OK, pivlet->AppendBrowserWindow2(window));
    }
    CComPtr<IBrowserWnd> small;
    ASSERT_EQ(S_OK, pivlet->QueryBrowserWindow(1, &small));
    ASSERT_EQ(S_OK, small->ShowPropertyDlg());
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ(L"With these texts the browser list would be larger than 16 MB, more than a browser list can hold.",
              told[0]);
    EXPECT_EQ(tooMuch.size(), keptInEdit);
    CComBSTR html;
    small->get_HTMLSource(&html);
    EXPECT_TRUE(fits == std::wstring(html.m_str ? html.m_str : L"")) << html.Length();
    small.Release();
    StopPivlet(plugin);
    EXPECT_EQ(1u, told.size());
    EXPECT_EQ((std::vector<std::string>{ "large", "small" }), NamesInFile(path));
}

// Memory running out at any one read of a window's element (an attribute of the element, of its
// place, its clip, a param or a flag, or the children of its page text) fails the list it is in: a
// chosen list is not read, never read with a window that lacks some of its values. Past the last
// read the same element gives the window whole.
TEST_F(BrowserListFileTest, AnElementThatFailsAtAnyOneReadFailsTheList)
{
    CComPtr<IBrowserWnd> window = NewWindow(L"full", L"http://full.test/");
    ASSERT_EQ(S_OK, window->put_HTMLSource(CComBSTR(L"<p>page</p>")));
    RECT rc = { 10, 20, 310, 220 };
    ASSERT_EQ(S_OK, window->put_InitWindowRect(rc));
    POINT scroll = { 5, 6 };
    ASSERT_EQ(S_OK, window->put_ScrollPos(scroll));
    ASSERT_EQ(S_OK, window->put_Zoom(150));
    ASSERT_EQ(S_OK, window->put_Property(BWPROPF_ZOOM, VARIANT_FALSE));
    CComPtr<IBrowserWndCollection> windows = NewCollection();
    windows->add(window);
    const std::wstring path = m_folder / L"full.xml";
    ASSERT_EQ(S_OK, m_pivlet->WriteBrowserList(CComBSTR(path.c_str()), windows));
    int failed = 0;
    for (int n = 1; n < 200; ++n) {
        SCOPED_TRACE(n);
        StandInXmlParser parser(CLSID_DOMDocument30, StandInXmlParser::OneReadFails, n);
        ASSERT_TRUE(parser.Registered());
        CComPtr<IBrowserWndCollection> read;
        const HRESULT hr = m_pivlet->ReadBrowserList(CComBSTR(path.c_str()), &read);
        if (parser.FailedElements() > 0) {
            ++failed;
            EXPECT_EQ(E_OUTOFMEMORY, hr);
            EXPECT_TRUE(read == NULL);
            continue;
        }
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(1, Length(read));
        CComPtr<IBrowserWnd> back = Item(read, 0);
        CComBSTR name, url, html;
        back->get_Name(&name);
        back->get_URL(&url);
        back->get_HTMLSource(&html);
        EXPECT_STREQ(L"full", name);
        EXPECT_STREQ(L"http://full.test/", url);
        EXPECT_STREQ(L"<p>page</p>", html);
        short zoom = 0;
        back->get_Zoom(&zoom);
        EXPECT_EQ(150, zoom);
        EXPECT_EQ(5, ScrollPos(back).x);
        EXPECT_EQ(6, ScrollPos(back).y);
        RECT now = {};
        back->get_InitWindowRect(&now);
        EXPECT_EQ(20, now.top);
        EXPECT_EQ(300, now.right - now.left);
        VARIANT_BOOL on = VARIANT_TRUE;
        back->get_Property(BWPROPF_ZOOM, &on);
        EXPECT_EQ(VARIANT_FALSE, on);
        break;
    }
    // The element's own attributes, its place, clip, page text, params and flag were each read.
    EXPECT_GT(failed, 17 * 2 + 8);
}
