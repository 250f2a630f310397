// The host dialogs run modally and driven by messages from a watcher thread:
// options, plugin manager, about box and tray notice.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atlbase.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AboutDlg.h"
#include "DialogAnswerer.h"
#include "FrameTestEngine.h"
#include "FrameTestPlugin.h"
#include "LeftNotices.h"
#include "OptionDlg.h"
#include "PluginMngrDlg.h"
#include "TaskTrayDlg.h"
#include "TempFolder.h"
#include "WindowFinder.h"

using testkit::DialogAnswerer;

namespace {

// Returns false when the value is missing, is not a REG_SZ or does not fit the buffer; the
// argument is then left as it was. The size passed is in bytes, 1200 for the 600 characters.
bool ReadRunValue(std::wstring& value)
{
    wchar_t text[600] = {};
    DWORD size = sizeof(text);
    if (::RegGetValueW(HKEY_CURRENT_USER, COptionDlg::RunKey(), COptionDlg::RunValue(), RRF_RT_REG_SZ, nullptr, text,
                       &size) != ERROR_SUCCESS)
        return false;
    value = text;
    return true;
}

// A missing key or value is no error here, so it can run both before and after a test whatever
// that test left behind.
void DeleteRunValue()
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, COptionDlg::RunKey(), 0, KEY_WRITE, &key) == ERROR_SUCCESS)
    {
        ::RegDeleteValueW(key, COptionDlg::RunValue());
        ::RegCloseKey(key);
    }
}

std::wstring ProgramPath()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// A string table block (16 strings) holding the strings 64 to 79.
std::vector<BYTE> StringBlock(const std::wstring& name, const std::wstring& lcid)
{
    // In a string table block each string is a length word followed by its UTF-16 characters
    // without a terminator, and an unused slot is a single zero word. For "Deutsch" and "1031"
    // that makes 16 + 7 + 4 = 27 words, or 54 bytes.
    std::vector<WORD> words;
    for (int i = 0; i < 16; ++i)
    {
        const std::wstring s = i == 0 ? name : i == 1 ? lcid : std::wstring();
        words.push_back(static_cast<WORD>(s.size()));
        words.insert(words.end(), s.begin(), s.end());
    }
    const BYTE* bytes = reinterpret_cast<const BYTE*>(words.data());
    return std::vector<BYTE>(bytes, bytes + words.size() * sizeof(WORD));
}

// A language library: a copy of this program (which carries icon 66) with the
// strings 64 and 65 replaced; without the icon, a copy of a system library
// that has none.
bool MakeLanguageLibrary(const std::wstring& path, const std::wstring& name, const std::wstring& lcid,
                         bool withIcon = true)
{
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring source = withIcon ? ProgramPath() : std::wstring(system) + L"\\msimg32.dll";
    if (!::CopyFileW(source.c_str(), path.c_str(), FALSE))
        return false;
    // FALSE keeps the resources that the copied file already has; with TRUE the copy would lose
    // icon 66 and each library would count as incomplete.
    HANDLE update = ::BeginUpdateResourceW(path.c_str(), FALSE);
    if (!update)
        return false;
    std::vector<BYTE> block = StringBlock(name, lcid);
    // Blocks are numbered from 1, so string 64 lies in block 5. An existing block is replaced only
    // where type, number and language all agree; under another language this one would be added
    // beside it.
    bool ok = ::UpdateResourceW(update, RT_STRING, MAKEINTRESOURCEW(64 / 16 + 1),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), block.data(),
                                static_cast<DWORD>(block.size())) != FALSE;
    // The update handle must be closed on failure too. In that case !ok is TRUE and discards the
    // changes, and the function still returns false even though closing succeeded.
    return ::EndUpdateResourceW(update, !ok) && ok;
}

// The language list is a ComboBoxEx, which keeps its texts in its own items, so they are fetched
// with CBEM_GETITEM rather than CB_GETLBTEXT.
std::vector<std::wstring> ComboTexts(HWND combo)
{
    std::vector<std::wstring> texts;
    const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
    {
        wchar_t text[512] = {};
        COMBOBOXEXITEMW item = {};
        item.mask = CBEIF_TEXT;
        item.iItem = i;
        item.pszText = text;
        item.cchTextMax = 512;
        ::SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        texts.push_back(text);
    }
    return texts;
}

// The buffer is on the caller's stack while the list belongs to the dialog's thread. That works
// because both are in one process and SendMessage returns only after the list has filled the
// buffer.
std::wstring ListText(HWND list, int row, int column)
{
    wchar_t text[256] = {};
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 256;
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

// Gives each test a fresh fake engine and no Run value. That value lives in the registry of the
// current user and not in the engine, so it has to be cleared separately at both ends.
class OptionDialog : public testing::Test
{
protected:
    void SetUp() override
    {
        engine = new frametest::Engine();
        DeleteRunValue();
    }
    void TearDown() override
    {
        EXPECT_TRUE(testkit::NoNoticeLeft());
        DeleteRunValue();
        engine->Release();
    }

    // Runs the dialog; the chooser sees it open and returns the button to press.
    INT_PTR Run(DialogAnswerer::Chooser chooser, const std::wstring& langFolder = std::wstring())
    {
        COptionDlg dlg(engine);
        // Without a folder of its own a test gets the empty temporary one, so libraries that
        // happen to be installed cannot appear in the list.
        dlg.SetLanguageFolder(langFolder.empty() ? empty.Path().c_str() : langFolder.c_str());
        // The answerer has to exist before DoModal, which blocks this thread until someone presses
        // a button.
        DialogAnswerer answer(chooser);
        const INT_PTR result = dlg.DoModal(nullptr);
        // Copied while the dialog object still exists; it goes when Run returns, and the tests
        // compare the list afterwards.
        files = dlg.LanguageFiles();
        return result;
    }

    frametest::Engine* engine = nullptr;
    testkit::TempFolder empty;
    std::vector<std::wstring> files;
};

} // namespace

// OK reports IDCANCEL when no engine option differs, so a caller can tell from the result whether
// there is anything to apply. The hot key must also survive its way through the control unchanged,
// or it would count as a change.
TEST_F(OptionDialog, OkWithoutChangeEndsWithCancelAndSavesNothing)
{
    engine->options->hotKey = MAKELONG('K', HOTKEYF_CONTROL | HOTKEYF_ALT);
    engine->options->toTray = VARIANT_TRUE;
    bool runChecked = true, trayChecked = false;
    EXPECT_EQ(Run([&](HWND box, const DialogAnswerer::Box&) {
                  runChecked = ::IsDlgButtonChecked(box, 241) == BST_CHECKED;
                  trayChecked = ::IsDlgButtonChecked(box, 252) == BST_CHECKED;
                  return IDOK;
              }),
              IDCANCEL);
    EXPECT_FALSE(runChecked);
    EXPECT_TRUE(trayChecked);
    EXPECT_TRUE(engine->options->saves.empty());
    EXPECT_EQ(engine->options->hotKey, static_cast<DWORD>(MAKELONG('K', HOTKEYF_CONTROL | HOTKEYF_ALT)));
    EXPECT_EQ(engine->options->toTray, VARIANT_TRUE);
}

TEST_F(OptionDialog, ChangedOptionIsSavedAndEndsWithOk)
{
    struct Case { const char* name; int control; } cases[] = { { "version check", 242 }, { "tray", 252 } };
    // Both passes use the same engine, and the option changed by the first stays changed. Hence
    // the saves are cleared and the old values read anew at the start of each pass.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->options->saves.clear();
        const VARIANT_BOOL check = engine->options->autoCheck, tray = engine->options->toTray;
        EXPECT_EQ(Run([&](HWND box, const DialogAnswerer::Box&) {
                      ::SendDlgItemMessageW(box, c.control, BM_CLICK, 0, 0);
                      return IDOK;
                  }),
                  IDOK);
        EXPECT_EQ(engine->options->saves, (std::vector<std::wstring>{ L"Software\\Tolmarch\\Corvana\\Option" }));
        // The two comparisons together demand that the clicked option flips and the other one
        // stays as it was.
        EXPECT_EQ(engine->options->autoCheck != check, c.control == 242);
        EXPECT_EQ(engine->options->toTray != tray, c.control == 252);
    }
}

// The steps build on each other through the registry: ticking writes the value, reopening finds
// it, unticking deletes it, and ticking with Cancel leaves it absent. The result stays IDCANCEL
// throughout, because the Run value is not one of the engine's options.
TEST_F(OptionDialog, RunValueIsWrittenOrDeletedButAloneChangesNoOption)
{
    EXPECT_EQ(Run([](HWND box, const DialogAnswerer::Box&) {
                  ::SendDlgItemMessageW(box, 241, BM_CLICK, 0, 0);
                  return IDOK;
              }),
              IDCANCEL);
    std::wstring value;
    ASSERT_TRUE(ReadRunValue(value));
    // The quotes keep a program path with spaces together as one token, apart from the switch.
    EXPECT_EQ(value, L"\"" + ProgramPath() + L"\" /background");
    EXPECT_TRUE(engine->options->saves.empty());

    // Opening again shows it ticked; OK alone keeps it.
    bool ticked = false;
    EXPECT_EQ(Run([&](HWND box, const DialogAnswerer::Box&) {
                  ticked = ::IsDlgButtonChecked(box, 241) == BST_CHECKED;
                  return IDOK;
              }),
              IDCANCEL);
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(ReadRunValue(value));

    EXPECT_EQ(Run([](HWND box, const DialogAnswerer::Box&) {
                  ::SendDlgItemMessageW(box, 241, BM_CLICK, 0, 0);
                  return IDOK;
              }),
              IDCANCEL);
    EXPECT_FALSE(ReadRunValue(value));

    // Cancel writes nothing.
    EXPECT_EQ(Run([](HWND box, const DialogAnswerer::Box&) {
                  ::SendDlgItemMessageW(box, 241, BM_CLICK, 0, 0);
                  return IDCANCEL;
              }),
              IDCANCEL);
    EXPECT_FALSE(ReadRunValue(value));
}

// No answerer runs here, so a dialog that did open would block the test. The result -1 must come
// without any window waiting for input.
TEST_F(OptionDialog, OptionsThatCannotBeReadEndAtOnce)
{
    engine->failOptions = true;
    COptionDlg dlg(engine);
    EXPECT_EQ(dlg.DoModal(nullptr), -1);
}

// The option keeps the key in the low word and the modifiers in the high word, while the control
// packs both into one word. Ctrl+K is 0x0002004B in the option and 0x024B in the control;
// Shift+Alt+M comes back from the control as 0x054D and is stored as 0x0005004D.
TEST_F(OptionDialog, HotKeyIsShownAndStoredAsKeyAndModifiers)
{
    engine->options->hotKey = MAKELONG('K', HOTKEYF_CONTROL);
    WORD shown = 0;
    EXPECT_EQ(Run([&](HWND box, const DialogAnswerer::Box&) {
                  shown = static_cast<WORD>(::SendDlgItemMessageW(box, 253, HKM_GETHOTKEY, 0, 0));
                  ::SendDlgItemMessageW(box, 253, HKM_SETHOTKEY, MAKEWORD('M', HOTKEYF_SHIFT | HOTKEYF_ALT), 0);
                  return IDOK;
              }),
              IDOK);
    EXPECT_EQ(shown, MAKEWORD('K', HOTKEYF_CONTROL));
    EXPECT_EQ(engine->options->hotKey, static_cast<DWORD>(MAKELONG('M', HOTKEYF_SHIFT | HOTKEYF_ALT)));
}

TEST_F(OptionDialog, LanguageListWithoutLibrariesHoldsTheBuiltInLanguage)
{
    std::vector<std::wstring> texts;
    // CB_GETCURSEL returns -1 when nothing is selected, so -2 shows that the chooser never ran.
    int selected = -2;
    Run([&](HWND box, const DialogAnswerer::Box&) {
        texts = ComboTexts(::GetDlgItem(box, 203));
        selected = static_cast<int>(::SendDlgItemMessageW(box, 203, CB_GETCURSEL, 0, 0));
        return IDOK;
    });
    EXPECT_EQ(texts, (std::vector<std::wstring>{ L"English" }));
    EXPECT_EQ(selected, 0);
    // The built-in language has an entry as well, with an empty file name, which keeps the indexes
    // of the list and of the files in step.
    EXPECT_EQ(files, (std::vector<std::wstring>{ L"" }));
}

// Of the seven files three must be offered: those with a name, a language number other than 0 and
// the icon. Each rejected file lacks just one of these, except junk.dll, which cannot be loaded at
// all.
TEST_F(OptionDialog, LanguageListOffersOnlyCompleteLibrariesAndSelectsTheCurrent)
{
    testkit::TempFolder lang;
    ASSERT_TRUE(MakeLanguageLibrary(lang / L"de-DE.dll", L"Deutsch", L"1031"));
    ASSERT_TRUE(MakeLanguageLibrary(lang / L"fr-FR.dll", L"Fran\u00e7ais", L"1036"));
    ASSERT_TRUE(MakeLanguageLibrary(lang / L"xx-ZERO.dll", L"Zero", L"0"));
    ASSERT_TRUE(MakeLanguageLibrary(lang / L"xx-NONAME.dll", L"", L"1041"));
    ASSERT_TRUE(MakeLanguageLibrary(lang / L"xx-NOICON.dll", L"NoIcon", L"1042", false));
    // A name longer than 127 characters is offered cut to 127.
    ASSERT_TRUE(MakeLanguageLibrary(lang / L"xx-LONG.dll", std::wstring(127, L'L') + L"-cut-off", L"1043"));
    ASSERT_TRUE(lang.WriteFile(L"junk.dll", "not a library"));
    engine->options->langFile = L"FR-fr.DLL";  // names compare without case

    std::vector<std::wstring> texts;
    int selected = -2;
    // Then the built-in language is chosen in the same dialog: it stores an empty file name.
    const INT_PTR result = Run([&](HWND box, const DialogAnswerer::Box&) {
        texts = ComboTexts(::GetDlgItem(box, 203));
        selected = static_cast<int>(::SendDlgItemMessageW(box, 203, CB_GETCURSEL, 0, 0));
        ::SendDlgItemMessageW(box, 203, CB_SETCURSEL, 0, 0);
        // CB_SETCURSEL sends no CBN_SELCHANGE, so the dialog has to read the selection itself when
        // OK is pressed.
        return IDOK;
    }, lang.Path());
    std::vector<std::wstring> sortedTexts = texts;
    // The order in which the files are found is not fixed, so only the libraries are sorted; the
    // built-in language must already be first.
    std::sort(sortedTexts.begin() + 1, sortedTexts.end());
    EXPECT_EQ(sortedTexts,
              (std::vector<std::wstring>{ L"English", L"Deutsch", L"Fran\u00e7ais", std::wstring(127, L'L') }));
    ASSERT_EQ(files.size(), texts.size());
    ASSERT_GE(selected, 0);
    // The position in the list is also the index into files. The name has the spelling of the file
    // on disk, not that of the option, which differs in case.
    EXPECT_EQ(files[static_cast<size_t>(selected)], L"fr-FR.dll");

    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(engine->options->langFile, L"");
}

namespace {

// The identifiers differ only in Data4[7], so a test can recognise a plugin by that one byte.
CLSID MakeClsid(BYTE last)
{
    CLSID id = { 0x3a1b2c3d, 0x1111, 0x2222, { 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, last } };
    return id;
}

PluginRecord MakeRecord(const wchar_t* name, BYTE id, bool enabled, DWORD boot)
{
    PluginRecord r = {};
    r.info.structVersion = 1;
    lstrcpynW(r.info.name, name, 256);
    r.info.fileVersion[0] = 2;
    r.info.fileVersion[1] = 5;
    r.info.fileVersion[3] = 17;
    r.clsid = MakeClsid(id);
    r.enabled = enabled ? 1 : 0;
    r.bootTime = boot;
    return r;
}

// A list view with check boxes shows state image 1 for an empty box and 2 for a ticked one. The
// macro shifts that index up by 12 bits, so ticked is 0x2000; the mask leaves selection and focus
// alone.
void SetRowChecked(HWND list, int row, bool checked)
{
    LVITEMW item = {};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

class PluginManagerDialog : public testing::Test
{
protected:
    void SetUp() override
    {
        engine = new frametest::Engine();
        engine->manager->records = { MakeRecord(L"Reader", 1, true, 120), MakeRecord(L"Floater", 2, true, 30),
                                     MakeRecord(L"Browser", 3, false, 0) };
    }
    void TearDown() override
    {
        EXPECT_TRUE(testkit::NoNoticeLeft());
        engine->Release();
    }

    frametest::Engine* engine = nullptr;
};

} // namespace

TEST_F(PluginManagerDialog, ListsEveryRecordWithItsStateAndTimes)
{
    std::vector<std::vector<std::wstring>> rows;
    std::vector<bool> checks;
    CPluginMngrDlg dlg(engine);
    {
        DialogAnswerer answer([&](HWND box, const DialogAnswerer::Box&) {
            HWND list = ::GetDlgItem(box, 251);
            for (int r = 0; r < ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); ++r)
            {
                rows.push_back({ ListText(list, r, 0), ListText(list, r, 2), ListText(list, r, 3) });
                // Shifting down by 12 bits turns the state back into the image index, where 2
                // means ticked.
                checks.push_back((::SendMessageW(list, LVM_GETITEMSTATE, r, LVIS_STATEIMAGEMASK) >> 12) == 2);
            }
            return IDCANCEL;
        });
        EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
    }
    EXPECT_EQ(rows, (std::vector<std::vector<std::wstring>>{ { L"Reader", L"2.5.0.17", L"120ms" },
                                                            { L"Floater", L"2.5.0.17", L"30ms" },
                                                            { L"Browser", L"2.5.0.17", L"0ms" } }));
    EXPECT_EQ(checks, (std::vector<bool>{ true, true, false }));
    EXPECT_TRUE(engine->manager->enableCalls.empty());
}

TEST_F(PluginManagerDialog, TwoChangesGiveOneNoticeAndAreAppliedByClsid)
{
    std::vector<PluginRecord> reordered;
    CPluginMngrDlg dlg(engine);
    DialogAnswerer answer([&](HWND box, const DialogAnswerer::Box& seen) {
        // The chooser is called for the notice as well as for the manager. Only the manager has
        // both this caption and the list, so anything else is simply confirmed.
        if (seen.caption != L"Plugin Manager" || !::GetDlgItem(box, 251))
            return IDOK;  // the notice
        HWND list = ::GetDlgItem(box, 251);
        SetRowChecked(list, 0, false);  // Reader off
        SetRowChecked(list, 2, true);   // Browser on
        // The engine's order changes while the dialog is open: rows still
        // belong to their plugins.
        std::reverse(engine->manager->records.begin(), engine->manager->records.end());
        return IDOK;
    });
    EXPECT_EQ(dlg.DoModal(nullptr), IDOK);

    const auto& calls = engine->manager->enableCalls;
    ASSERT_EQ(calls.size(), 2u);
    std::vector<std::pair<BYTE, VARIANT_BOOL>> got;
    for (const auto& c : calls)
        got.push_back({ c.first.Data4[7], c.second });
    // The order of the calls is not part of what is tested, so they are sorted by the last byte of
    // the CLSID.
    std::sort(got.begin(), got.end());
    // After the reversal row 0 is Browser (3) and row 2 is Reader (1). Applying the changes by row
    // would give { 1, TRUE } and { 3, FALSE }, the exact opposite of what is expected. Floater (2)
    // was not touched and must not appear.
    EXPECT_EQ(got, (std::vector<std::pair<BYTE, VARIANT_BOOL>>{ { 1, VARIANT_FALSE }, { 3, VARIANT_TRUE } }));

    size_t notices = 0;
    for (const auto& box : answer.Boxes())
        notices += box.text.find(L"Reading the plug-in was changed.") != std::wstring::npos;
    EXPECT_EQ(notices, 1u);
}

TEST_F(PluginManagerDialog, OkWithoutChangeShowsNoNotice)
{
    CPluginMngrDlg dlg(engine);
    DialogAnswerer answer(IDOK);
    EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
    // The manager itself is the one box counted; a notice would make it two.
    EXPECT_EQ(answer.Count(), 1u);
    EXPECT_TRUE(engine->manager->enableCalls.empty());
}

TEST(AboutDialog, ShowsVersionsAndEveryPluginWithDescriptionAndBootTime)
{
    frametest::Engine* engine = new frametest::Engine();
    frametest::CallLog log;
    frametest::Plugin* described = new frametest::Plugin(L"Reader", &log);
    frametest::Plugin* bare = new frametest::Plugin(L"Bare", &log);
    described->clsid = MakeClsid(9);
    engine->manager->allPlugins = { described->AsUnknown(), bare->AsUnknown() };
    // The bare plugin gets no entry on purpose, and its row must then show "0ms".
    engine->manager->bootTimes[described->AsUnknown()] = 250;

    wchar_t braced[40] = {};
    ::StringFromGUID2(described->clsid, braced, 40);
    const std::wstring key = std::wstring(L"Software\\Tolmarch\\Corvana\\Plugin\\") + braced;
    const wchar_t description[] = L"Reads feeds";
    HKEY hkey = nullptr;
    // Writing below HKEY_LOCAL_MACHINE usually needs elevated rights. Without them wrote is false
    // and only the check of the description is left out. The size includes the terminating null,
    // as REG_SZ requires.
    const bool wrote = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hkey,
                                         nullptr) == ERROR_SUCCESS &&
                       ::RegSetValueExW(hkey, L"Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(description),
                                        sizeof(description)) == ERROR_SUCCESS;
    if (hkey)
        ::RegCloseKey(hkey);

    std::wstring versionLine;
    std::vector<std::vector<std::wstring>> rows;
    {
        // The dialog is confined to this block, so that it is gone before the plugins and the
        // engine are released below.
        CAboutDlg dlg(engine);
        DialogAnswerer answer([&](HWND box, const DialogAnswerer::Box&) {
            versionLine = testkit::WindowText(::GetDlgItem(box, 201));
            HWND list = ::GetDlgItem(box, 251);
            for (int r = 0; r < ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); ++r)
                rows.push_back({ ListText(list, r, 0), ListText(list, r, 1), ListText(list, r, 3) });
            return IDOK;
        });
        EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
    }
    EXPECT_NE(versionLine.find(L" / Engine 1.2.3.4"), std::wstring::npos) << testing::PrintToString(versionLine);
    // With position 0, rfind tries the very start only, so this asks whether the line begins with
    // "Version ".
    EXPECT_EQ(versionLine.rfind(L"Version ", 0), 0u);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], L"Reader");
    if (wrote) {
        EXPECT_EQ(rows[0][1], L"Reads feeds");
    }
    EXPECT_EQ(rows[0][2], L"250ms");
    EXPECT_EQ(rows[1], (std::vector<std::wstring>{ L"Bare", L"", L"0ms" }));

    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    described->Release();
    bare->Release();
    engine->Release();
}

// The button makes no difference to the result: Cancel with a ticked box gives 1 just as OK does,
// so all four combinations are run.
TEST(TaskTrayDialog, EndsWithTheStateOfItsCheckBox)
{
    struct Case { bool tick; int button; INT_PTR result; } cases[] = {
        { true, IDOK, 1 }, { false, IDOK, 0 }, { true, IDCANCEL, 1 }, { false, IDCANCEL, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.tick << " " << c.button);
        CTaskTrayDlg dlg;
        bool focusOnClose = false;
        DialogAnswerer answer([&](HWND box, const DialogAnswerer::Box&) {
            GUITHREADINFO info = { sizeof(info) };
            ::GetGUIThreadInfo(::GetWindowThreadProcessId(box, nullptr), &info);
            // Read before the click below, because BM_CLICK acts like a mouse click and moves the
            // focus to the check box. GetFocus would not do, as it knows only the calling thread's
            // windows.
            focusOnClose = info.hwndFocus == ::GetDlgItem(box, IDOK);
            if (c.tick)
                ::SendDlgItemMessageW(box, CTaskTrayDlg::IDC_NOMORE, BM_CLICK, 0, 0);
            return c.button;
        });
        EXPECT_EQ(dlg.DoModal(nullptr), c.result);
        EXPECT_TRUE(focusOnClose);  // the default button has the focus at first
    }
}
