/*
 * Supplies the registry, COM and log helpers of the engine tests and the fixture that separates
 * one test from the next. The engine is registered once per suite; SetUp then empties the plugin
 * list and the test's settings key and announces the log file through an environment variable. A
 * test registers plugins through their own exports, starts an engine and compares the registry and
 * the log with what it expects. TearDown clears the variables and keys again.
 */
#include "EngineTestSupport.h"
#include <shlobj.h>
#include <shlwapi.h>

namespace enginetest {

namespace {

// Has to equal the engine's own list key. The fixture deletes this tree around each test, so
// plugins registered on the machine beforehand are lost.
const wchar_t kPluginList[] = L"Software\\Tolmarch\\Corvana\\Plugin";
const wchar_t kTestSettingsRoot[] = L"Software\\Tolmarch\\CorvanaEngineTests";

std::wstring Utf8Wide(const char* text)
{
    std::wstring result;
    // Widens byte by byte without decoding, which is exact for ASCII text; the unsigned cast keeps
    // high bytes from being sign-extended.
    for (; text && *text; ++text)
        result += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return result;
}

} // namespace

std::wstring EnginePath()
{
    return testkit::BesideProgram(L"Corvana.dll");
}

std::wstring PluginPath(const wchar_t* module)
{
    return testkit::BesideProgram(module);
}

HRESULT CallRegistrationExport(const std::wstring& library, const char* function)
{
    HMODULE module = LoadLibraryW(library.c_str());
    if (!module)
        return HRESULT_FROM_WIN32(GetLastError());
    typedef HRESULT(STDAPICALLTYPE * Function)();
    Function call = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, function)));
    // A library without the export gives E_NOTIMPL, which differs from the HRESULT of a failed
    // load.
    const HRESULT hr = call ? call() : E_NOTIMPL;
    FreeLibrary(module);
    return hr;
}

bool DeleteKeyTree(HKEY root, const wchar_t* key)
{
    const LONG result = SHDeleteKeyW(root, key);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool KeyExists(HKEY root, const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

std::wstring ReadString(HKEY root, const std::wstring& key, const wchar_t* value)
{
    wchar_t buffer[1024] = {};
    // Holding back one character of the zeroed buffer leaves the text terminated even if the
    // stored data is not.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    // A failed read and a type other than REG_SZ both give the marker, so a test can tell an
    // absent value from an empty one.
    if (SHGetValueW(root, key.c_str(), value, &type, buffer, &size) != ERROR_SUCCESS || type != REG_SZ)
        return L"<missing>";
    return buffer;
}

bool ReadDword(HKEY root, const std::wstring& key, const wchar_t* value, DWORD& data)
{
    DWORD size = sizeof(data);
    DWORD type = 0;
    return SHGetValueW(root, key.c_str(), value, &type, &data, &size) == ERROR_SUCCESS && type == REG_DWORD;
}

std::wstring ClsidText(REFCLSID clsid)
{
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return text;
}

CComPtr<EngineApi> CreateEngine()
{
    CComPtr<EngineApi> engine;
    EXPECT_EQ(S_OK, engine.CoCreateInstance(CLSID_CorvanaEngine, nullptr, CLSCTX_INPROC_SERVER));
    return engine;
}

std::vector<CComPtr<IDispatch>> Items(PluginCollection* collection)
{
    std::vector<CComPtr<IDispatch>> items;
    long count = -1;
    if (!collection || FAILED(collection->length(&count)))
        return items;
    // An item that fails or is no IDispatch becomes a null entry, so positions and size still
    // match the collection's.
    for (long i = 0; i < count; ++i)
    {
        CComVariant index(i), item;
        if (SUCCEEDED(collection->item(index, &item)) && item.vt == VT_DISPATCH)
            items.push_back(CComPtr<IDispatch>(item.pdispVal));
        else
            items.push_back(CComPtr<IDispatch>());
    }
    return items;
}

std::vector<CLSID> Classes(PluginCollection* collection)
{
    std::vector<CLSID> classes;
    for (const CComPtr<IDispatch>& item : Items(collection))
    {
        // Stays GUID_NULL for an item without IPersist, which makes a later comparison fail
        // instead of shortening the list.
        CLSID clsid = GUID_NULL;
        CComQIPtr<IPersist> persist(item);
        if (persist)
            persist->GetClassID(&clsid);
        classes.push_back(clsid);
    }
    return classes;
}

void EngineTest::SetUpTestSuite()
{
    // The engine's classes and type library, as its installation registers them.
    ASSERT_EQ(S_OK, CallRegistrationExport(EnginePath(), "DllRegisterServer"));
}

void EngineTest::SetUp()
{
    ASSERT_TRUE(DeleteKeyTree(HKEY_LOCAL_MACHINE, kPluginList));
    m_logPath = m_folder / L"calls.log";
    SetEnvironmentVariableW(testplugin::kLogVariable, m_logPath.c_str());
    SetEnvironmentVariableW(testplugin::kFailVariable, nullptr);
    m_dataDirectory = m_folder / L"data";
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    // The test's name makes the key its own: SaveNeedsAKey works below
    // "CorvanaEngineTests\SaveNeedsAKey".
    m_settingsKey = std::wstring(kTestSettingsRoot) + L"\\" + Utf8Wide(info->name());
    ASSERT_TRUE(DeleteKeyTree(HKEY_CURRENT_USER, m_settingsKey.c_str()));
}

void EngineTest::TearDown()
{
    SetEnvironmentVariableW(testplugin::kFailVariable, nullptr);
    SetEnvironmentVariableW(testplugin::kLogVariable, nullptr);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kPluginList);
    DeleteKeyTree(HKEY_CURRENT_USER, kTestSettingsRoot);
}

void EngineTest::RegisterPlugin(const wchar_t* module)
{
    ASSERT_EQ(S_OK, CallRegistrationExport(PluginPath(module), "DllRegisterServer")) << Utf8(module);
}

bool EngineTest::Logged(const std::string& prefix) const
{
    return CountLogged(prefix) > 0;
}

size_t EngineTest::CountLogged(const std::string& prefix) const
{
    size_t count = 0;
    for (const std::string& line : Log())
        if (line.compare(0, prefix.size(), prefix) == 0)
            ++count;
    return count;
}

std::string EngineTest::Utf8(const std::wstring& text) const
{
    std::string result;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // The size includes the terminator, so 1 means empty text and 0 a failure. For L"data" it is
    // 5: the string gets 4 characters and the second call writes the terminator onto the string's
    // own.
    if (size > 1)
    {
        result.resize(size - 1);
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], size, nullptr, nullptr);
    }
    return result;
}

CComPtr<PluginManager> EngineTest::Manager(EngineApi* engine)
{
    CComPtr<PluginManager> manager;
    EXPECT_EQ(S_OK, engine->GetPluginManager(&manager));
    return manager;
}

} // namespace enginetest
