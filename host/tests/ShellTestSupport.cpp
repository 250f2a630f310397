/*
 * Puts the registry, the environment and the plugin call log into a known state around each shell
 * test. The engine is registered once per suite; every test then starts by wiping both settings
 * keys, writing its own values and registering plugin A, and ends by wiping the keys again. The
 * log path reaches the plugins through an environment variable of this process, and LogOf filters
 * what is read back from that same file. TearDown calls no unregistration export.
 */
#include "ShellTestSupport.h"

#include <shlwapi.h>

#include "Helpers.h"
#include "LeftNotices.h"
#include "ShellProcess.h"

namespace shelltest {

const wchar_t kShellKey[] = L"Software\\Tolmarch\\Corvana";
const wchar_t kPluginListKey[] = L"Software\\Tolmarch\\Corvana\\Plugin";

namespace {

// {B7D7160F-DA29-4A8B-99AC-7D02A5055D84}
const CLSID kClsidCorvanaEngine = { 0xB7D7160F, 0xDA29, 0x4A8B, { 0x99, 0xAC, 0x7D, 0x02, 0xA5, 0x05, 0x5D, 0x84 } };

} // namespace

// Load failures, a missing export and the export's own result all come back as one HRESULT, so
// callers only compare with S_OK. The function must take no arguments and use the STDAPI calling
// convention.
HRESULT CallRegistrationExport(const std::wstring& library, const char* function)
{
    HMODULE module = LoadLibraryW(library.c_str());
    if (!module)
        return HRESULT_FROM_WIN32(GetLastError());
    typedef HRESULT(STDAPICALLTYPE * Export)();
    Export call = reinterpret_cast<Export>(GetProcAddress(module, function));
    // A missing export gives 0x8007007F, since ERROR_PROC_NOT_FOUND is 127.
    const HRESULT hr = call ? call() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    FreeLibrary(module);
    return hr;
}

bool DeleteKeyTree(HKEY root, const wchar_t* key)
{
    const LONG rc = static_cast<LONG>(SHDeleteKeyW(root, key));
    // A key that is already absent counts as deleted, so the wipe also succeeds on a machine where
    // nothing was written yet.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool WriteDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value)
{
    HKEY h = nullptr;
    if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
                    ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

bool WriteString(HKEY root, const wchar_t* key, const wchar_t* name, const wchar_t* value)
{
    HKEY h = nullptr;
    if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    // The registry wants the size in bytes with the terminator included: "ab" is stored as (2 + 1)
    // * 2 = 6 bytes.
    const bool ok = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                   static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

std::string Utf8(const std::wstring& text)
{
    std::string result;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // With length -1 the size counts the terminator, so "ab" gives 3 and a result of 2 characters.
    // Empty text gives 1 and a failed conversion 0; both return an empty string.
    if (size > 1) {
        result.resize(size - 1);
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], size, nullptr, nullptr);
    }
    return result;
}

std::wstring ClsidText(REFCLSID clsid)
{
    // The braced text form takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return text;
}

ATL::CComPtr<EngineApi> CreateEngine()
{
    ATL::CComPtr<EngineApi> engine;
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // the test runs on.
    EXPECT_EQ(S_OK, CreateInstanceFromDll(BinPath(L"Corvana.dll").c_str(), kClsidCorvanaEngine, IID_EngineApi,
                                          reinterpret_cast<void**>(&engine)));
    return engine;
}

ATL::CComPtr<IDispatch> CreateTestPlugin(const wchar_t* module, REFCLSID clsid)
{
    ATL::CComPtr<IDispatch> plugin;
    EXPECT_EQ(S_OK, CreateInstanceFromDll(BinPath(module).c_str(), clsid, IID_IDispatch,
                                          reinterpret_cast<void**>(&plugin)));
    return plugin;
}

void DropQuitMessage()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

void ShellTest::SetUpTestSuite()
{
    // The engine's classes and type library, as its installation registers them.
    ASSERT_EQ(S_OK, CallRegistrationExport(BinPath(L"Corvana.dll"), "DllRegisterServer"));
}

void ShellTest::SetUp()
{
    // Both keys go before anything is written, so values left by an aborted run cannot reach this
    // test.
    ASSERT_TRUE(DeleteKeyTree(HKEY_LOCAL_MACHINE, kPluginListKey));
    ASSERT_TRUE(DeleteKeyTree(HKEY_CURRENT_USER, kShellKey));
    ASSERT_TRUE(WriteString(HKEY_CURRENT_USER, kShellKey, L"SiteUrl", L"http://127.0.0.1:9"));
    ASSERT_TRUE(WriteDword(HKEY_CURRENT_USER, kShellKey, L"NoTaskTrayDlg", 1));
    m_logPath = m_folder / L"calls.log";
    SetEnvironmentVariableW(testplugin::kLogVariable, m_logPath.c_str());
    SetEnvironmentVariableW(testplugin::kFailVariable, nullptr);
    // Registration follows the wipe, which would otherwise remove whatever it had written under
    // those keys.
    RegisterPlugin(testplugin::kModuleA);
}

void ShellTest::TearDown()
{
    EXPECT_TRUE(testkit::NoNoticeLeft());
    SetEnvironmentVariableW(testplugin::kFailVariable, nullptr);
    SetEnvironmentVariableW(testplugin::kLogVariable, nullptr);
    DeleteKeyTree(HKEY_LOCAL_MACHINE, kPluginListKey);
    DeleteKeyTree(HKEY_CURRENT_USER, kShellKey);
}

void ShellTest::RegisterPlugin(const wchar_t* module)
{
    ASSERT_EQ(S_OK, CallRegistrationExport(BinPath(module), "DllRegisterServer")) << Utf8(module);
}

std::vector<std::string> ShellTest::LogOf(const std::vector<std::string>& methods, size_t from) const
{
    std::vector<std::string> result;
    const std::vector<std::string> lines = Log();
    for (size_t i = from; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const std::string rest = line.substr(space + 1);
        for (const std::string& m : methods) {
            // The name must end at a space or at the end of the line: "Foo" matches "A Foo" and "A
            // Foo 3" but not "A Foobar". The break keeps a line from being added twice when
            // several names match.
            if (rest.compare(0, m.size(), m) == 0 && (rest.size() == m.size() || rest[m.size()] == ' ')) {
                result.push_back(line);
                break;
            }
        }
    }
    return result;
}

} // namespace shelltest
