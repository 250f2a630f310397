/*
 * Shows the engine's options and the start-with-Windows value in one dialog and writes them back
 * on OK. OnInitDialog loads the controls and fills the language list; OnOK reads them, and nothing
 * is stored before that, so cancelling needs no undo. Two members carry state from one to the
 * other: m_languageFiles, whose indexes must match the item indexes of the list, and
 * m_bRunExisted, which tells OnOK whether the check box was changed.
 */
#include "OptionDlg.h"

#include <atlstr.h>
#include <cwchar>

namespace
{
    // With a buffer size of 0, LoadStringW returns a pointer into the module's resource instead of
    // copying. That text need not be terminated, so the string is built from the returned length;
    // being a copy, it outlives the module.
    std::wstring ModuleString(HMODULE hModule, UINT id)
    {
        LPCWSTR text = nullptr;
        const int len = ::LoadStringW(hModule, id, reinterpret_cast<LPWSTR>(&text), 0);
        return len > 0 && text ? std::wstring(text, static_cast<size_t>(len)) : std::wstring();
    }

    std::wstring ProgramPath()
    {
        wchar_t path[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        return path;
    }

    std::wstring LocaleInfo(LCID lcid, LCTYPE type)
    {
        wchar_t text[16] = {};
        ::GetLocaleInfoW(lcid, type, text, 16);
        return text;
    }
}

COptionDlg::COptionDlg(EngineApi* pEngine) : m_spEngine(pEngine), m_hImageList(nullptr), m_bRunExisted(false)
{
}

COptionDlg::~COptionDlg()
{
    if (m_hImageList)
        ImageList_Destroy(m_hImageList);
}

std::wstring COptionDlg::GetLanguageFolder() const
{
    if (!m_languageFolder.empty())
        return m_languageFolder;
    std::wstring path = ProgramPath();
    const size_t slash = path.find_last_of(L'\\');
    path = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    return path + L"Lang";
}

// An empty result stands for the built-in language. When the option is empty and a separate
// library supplies the resources, the name is formed from that library's locale: its string "1031"
// gives "de-DE.dll", and a missing or non-numeric string gives 0 and so the user's default locale.
std::wstring COptionDlg::CurrentLanguageFile(EngineOptions* pOptions) const
{
    ATL::CComBSTR file;
    pOptions->get_LangFile(&file);
    if (file && file[0])
        return std::wstring(file);

    HINSTANCE hResource = ATL::_AtlBaseModule.GetResourceInstance();
    if (!hResource || hResource == ATL::_AtlBaseModule.GetModuleInstance())
        return std::wstring();
    LCID lcid = static_cast<LCID>(std::wcstoul(ModuleString(hResource, IDS_LANGUAGE_LCID).c_str(), nullptr, 10));
    if (lcid == 0)
        lcid = ::GetUserDefaultLCID();
    return LocaleInfo(lcid, LOCALE_SISO639LANGNAME) + L"-" + LocaleInfo(lcid, LOCALE_SISO3166CTRYNAME) + L".dll";
}

void COptionDlg::AddLanguage(HICON hIcon, const std::wstring& name, const std::wstring& file, bool select)
{
    HWND hwndCombo = GetDlgItem(IDC_LANGUAGE);
    const int image = hIcon && m_hImageList ? ImageList_AddIcon(m_hImageList, hIcon) : -1;
    COMBOBOXEXITEMW item = {};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    item.iItem = static_cast<INT_PTR>(m_languageFiles.size());
    item.pszText = const_cast<LPWSTR>(name.c_str());
    item.iImage = image;
    item.iSelectedImage = image;
    const LRESULT index = ::SendMessageW(hwndCombo, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // The file name is recorded only once the item is in the list; recording it for a refused item
    // would shift the indexes of later ones.
    if (index < 0)
        return;
    m_languageFiles.push_back(file);
    if (select)
        ::SendMessageW(hwndCombo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

LRESULT COptionDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    ATL::CComPtr<EngineOptions> spOptions;
    if (!m_spEngine || FAILED(m_spEngine->GetOptions(&spOptions)) || !spOptions)
    {
        EndDialog(-1);
        return TRUE;
    }

    m_bRunExisted = false;
    ATL::CRegKey run;
    if (run.Open(HKEY_CURRENT_USER, RunKey(), KEY_READ) == ERROR_SUCCESS)
    {
        wchar_t value[260] = {};
        ULONG chars = 260;
        const LONG rc = run.QueryStringValue(RunValue(), value, &chars);
        // Only the presence of the value counts: ERROR_MORE_DATA means that it exists but is
        // longer than the buffer.
        m_bRunExisted = rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA;
    }
    CheckDlgButton(IDC_RUN, m_bRunExisted ? BST_CHECKED : BST_UNCHECKED);

    VARIANT_BOOL flag = VARIANT_FALSE;
    spOptions->get_AutoVersionCheck(&flag);
    CheckDlgButton(IDC_VERSIONCHECK, flag == VARIANT_TRUE ? BST_CHECKED : BST_UNCHECKED);
    flag = VARIANT_FALSE;
    spOptions->get_MinimizeToTray(&flag);
    CheckDlgButton(IDC_MINIMIZETOTRAY, flag == VARIANT_TRUE ? BST_CHECKED : BST_UNCHECKED);

    DWORD hotKey = 0;
    spOptions->get_ShowMainHotKey(&hotKey);
    // The option keeps the key in its low word and the modifiers in its high word, while the
    // control takes them as the low and high byte of one word. Ctrl+A is 0x00020041 in the option
    // and 0x0241 for the control; OnOK converts back.
    SendDlgItemMessage(IDC_HOTKEY, HKM_SETHOTKEY, MAKEWORD(LOBYTE(LOWORD(hotKey)), LOBYTE(HIWORD(hotKey))), 0);

    if (m_hImageList)
        ImageList_Destroy(m_hImageList);
    m_hImageList = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 16, 4);
    SendDlgItemMessage(IDC_LANGUAGE, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_hImageList));
    m_languageFiles.clear();

    const std::wstring current = CurrentLanguageFile(spOptions);

    HMODULE hProgram = ATL::_AtlBaseModule.GetModuleInstance();
    HICON hIcon = static_cast<HICON>(::LoadImageW(hProgram, MAKEINTRESOURCEW(IDI_LANGUAGE), IMAGE_ICON, 16, 16, 0));
    // The built-in language comes first, with an empty file name. If the current file is not found
    // in the folder, no item is selected, and OnOK then leaves the language option as it is.
    AddLanguage(hIcon, ModuleString(hProgram, IDS_LANGUAGE_NAME), std::wstring(), current.empty());
    if (hIcon)
        ::DestroyIcon(hIcon);

    const std::wstring folder = GetLanguageFolder();
    WIN32_FIND_DATAW found = {};
    HANDLE hFind = ::FindFirstFileW((folder + L"\\*.dll").c_str(), &found);
    if (hFind != INVALID_HANDLE_VALUE)
    {
        do
        {
            // In a do-while loop, continue goes to the condition, so a skipped entry still moves
            // the search on to the next file.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            const std::wstring file = found.cFileName;
            // Loading as a data file gives access to the strings and the icon without running the
            // library's code.
            HMODULE hLibrary = ::LoadLibraryExW((folder + L"\\" + file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
            if (!hLibrary)
                continue;
            // The name is read as into a 128-character buffer: a longer one is cut, not refused.
            const std::wstring name = ModuleString(hLibrary, IDS_LANGUAGE_NAME).substr(0, 127);
            const unsigned long lcid = std::wcstoul(ModuleString(hLibrary, IDS_LANGUAGE_LCID).c_str(), nullptr, 10);
            HICON hLangIcon = static_cast<HICON>(::LoadImageW(hLibrary, MAKEINTRESOURCEW(IDI_LANGUAGE), IMAGE_ICON,
                                                              16, 16, 0));
            // A library lacking a name, a non-zero decimal locale number or an icon is left out.
            // The image list takes its own copy of the icon, so the handle can be destroyed
            // afterwards.
            if (!name.empty() && lcid != 0 && hLangIcon)
                AddLanguage(hLangIcon, name, file, !current.empty() && _wcsicmp(file.c_str(), current.c_str()) == 0);
            if (hLangIcon)
                ::DestroyIcon(hLangIcon);
            ::FreeLibrary(hLibrary);
        } while (::FindNextFileW(hFind, &found));
        ::FindClose(hFind);
    }
    return TRUE;
}

LRESULT COptionDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    if (m_hImageList)
    {
        // The list only refers to the image list, so it has to let go of it before the
        // destruction. Clearing the member keeps the destructor from destroying it again.
        SendDlgItemMessage(IDC_LANGUAGE, CBEM_SETIMAGELIST, 0, 0);
        ImageList_Destroy(m_hImageList);
        m_hImageList = nullptr;
    }
    bHandled = FALSE;
    return 0;
}

LRESULT COptionDlg::OnOK(WORD, WORD, HWND, BOOL&)
{
    ATL::CComPtr<EngineOptions> spOptions;
    if (!m_spEngine || FAILED(m_spEngine->GetOptions(&spOptions)) || !spOptions)
        return 0;

    spOptions->put_AutoVersionCheck(IsDlgButtonChecked(IDC_VERSIONCHECK) == BST_CHECKED ? VARIANT_TRUE : VARIANT_FALSE);
    spOptions->put_MinimizeToTray(IsDlgButtonChecked(IDC_MINIMIZETOTRAY) == BST_CHECKED ? VARIANT_TRUE : VARIANT_FALSE);

    const WORD hotKey = static_cast<WORD>(SendDlgItemMessage(IDC_HOTKEY, HKM_GETHOTKEY, 0, 0));
    spOptions->put_ShowMainHotKey(MAKELONG(LOBYTE(hotKey), HIBYTE(hotKey)));

    const bool run = IsDlgButtonChecked(IDC_RUN) == BST_CHECKED;
    // The registry is touched only when the box differs from its state at the start, so an
    // existing value with another command line stays as it is.
    if (run != m_bRunExisted)
    {
        ATL::CRegKey key;
        if (key.Open(HKEY_CURRENT_USER, RunKey(), KEY_WRITE) == ERROR_SUCCESS ||
            (run && key.Create(HKEY_CURRENT_USER, RunKey()) == ERROR_SUCCESS))
        {
            if (run)
                key.SetStringValue(RunValue(), (L"\"" + ProgramPath() + L"\" /background").c_str());
            else
                key.DeleteValue(RunValue());
        }
    }

    const LRESULT sel = SendDlgItemMessage(IDC_LANGUAGE, CB_GETCURSEL, 0, 0);
    if (sel >= 0 && static_cast<size_t>(sel) < m_languageFiles.size())
        spOptions->put_LangFile(ATL::CComBSTR(m_languageFiles[static_cast<size_t>(sel)].c_str()));

    VARIANT_BOOL modified = VARIANT_FALSE;
    if (SUCCEEDED(spOptions->IsModified(&modified)) && modified == VARIANT_TRUE)
    {
        spOptions->Save(ATL::CComBSTR(OptionKey()));
        EndDialog(IDOK);
    }
    else
    {
        EndDialog(IDCANCEL);
    }
    return 0;
}

LRESULT COptionDlg::OnCancel(WORD, WORD, HWND, BOOL&)
{
    EndDialog(IDCANCEL);
    return 0;
}
