#pragma once
// Shared set-up of the engine's tests: the engine and the test plugins registered
// in the test prefix, a clean plugin list, a settings key and a data folder of
// their own, and the test plugin's call log.
#include <atlbase.h>
#include <atlcom.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "CorvanaContract.h"
#include "CorvanaEngine.h"
#include "TempFolder.h"
#include "TestProgram.h"
#include "TestPluginControl.h"

namespace enginetest {

using testkit::RunAndWait;

// Full paths of the libraries beside the test program.
std::wstring EnginePath();
std::wstring PluginPath(const wchar_t* module);

// Loads the library and calls one of its exported registration functions.
HRESULT CallRegistrationExport(const std::wstring& library, const char* function);

// Deletes a key tree; true when it is gone.
bool DeleteKeyTree(HKEY root, const wchar_t* key);
bool KeyExists(HKEY root, const std::wstring& key);
std::wstring ReadString(HKEY root, const std::wstring& key, const wchar_t* value);
bool ReadDword(HKEY root, const std::wstring& key, const wchar_t* value, DWORD& data);

std::wstring ClsidText(REFCLSID clsid);

// The engine as the shell creates it.
CComPtr<EngineApi> CreateEngine();

// Calls a method through the raw vtable of an interface pointer, by slot index.
template <class... A>
HRESULT CallSlot(void* object, int slot, A... args)
{
    typedef HRESULT(STDMETHODCALLTYPE * Method)(void*, A...);
    void** vtable = *static_cast<void***>(object);
    return reinterpret_cast<Method>(vtable[slot])(object, args...);
}

// The plugins of a collection, as their IDispatch pointers.
std::vector<CComPtr<IDispatch>> Items(PluginCollection* collection);
// The CLSIDs of a collection's plugins, in order.
std::vector<CLSID> Classes(PluginCollection* collection);

class EngineTest : public testing::Test
{
public:
    static void SetUpTestSuite();

protected:
    void SetUp() override;
    void TearDown() override;

    // Registers a test plugin the way its installation would (its DllRegisterServer).
    void RegisterPlugin(const wchar_t* module);
    std::vector<std::string> Log() const { return testplugin::ReadLog(m_logPath); }
    // Whether a log line starts with the text.
    bool Logged(const std::string& prefix) const;
    size_t CountLogged(const std::string& prefix) const;
    std::string Utf8(const std::wstring& text) const;

    CComPtr<PluginManager> Manager(EngineApi* engine);

    testkit::TempFolder m_folder;
    std::wstring m_logPath;
    std::wstring m_dataDirectory;
    std::wstring m_settingsKey;
};

} // namespace enginetest
