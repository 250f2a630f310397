#pragma once
// The shell's options, kept by the engine and saved under the key given to Save.
#include <atlbase.h>
#include <atlcom.h>
#include <atlstr.h>
#include "CorvanaEngine.h"

class ATL_NO_VTABLE CEngineOptions
    : public CComObjectRootEx<CComSingleThreadModel>
    , public IDispatchImpl<EngineOptions, &IID_EngineOptions, &LIBID_CorvanaEngine, 1, 0>
{
public:
    BEGIN_COM_MAP(CEngineOptions)
        COM_INTERFACE_ENTRY(EngineOptions)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    // Reads the values stored under HKEY_CURRENT_USER key (values that are missing
    // keep their defaults), once only: when the options were already read, or used
    // before (which reads them from the default key), nothing changes, so no value
    // the shell set and has not saved yet is lost.
    void LoadOnce(LPCWSTR key);

    // EngineOptions
    STDMETHOD(IsModified)(VARIANT_BOOL* modified) override;
    STDMETHOD(Reserved2)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(Save)(BSTR key) override;
    STDMETHOD(get_AutoVersionCheck)(VARIANT_BOOL* value) override;
    STDMETHOD(put_AutoVersionCheck)(VARIANT_BOOL value) override;
    STDMETHOD(get_LangFile)(BSTR* value) override;
    STDMETHOD(put_LangFile)(BSTR value) override;
    STDMETHOD(get_MinimizeToTray)(VARIANT_BOOL* value) override;
    STDMETHOD(put_MinimizeToTray)(VARIANT_BOOL value) override;
    STDMETHOD(get_ShowMainHotKey)(DWORD* value) override;
    STDMETHOD(put_ShowMainHotKey)(DWORD value) override;

private:
    // Every access reads the options first when nobody did yet.
    void EnsureLoaded();
    void SetDefaults();
    // Takes the new value; the options count as modified when it differs from the old one.
    template <class T>
    void Change(T& option, const T& value)
    {
        if (option != value)
        {
            option = value;
            m_modified = true;
        }
    }
    static HRESULT GetFlag(bool flag, VARIANT_BOOL* value);

    bool m_autoVersionCheck = true;
    bool m_minimizeToTray = false;
    DWORD m_showMainHotKey = 0;
    CString m_langFile;
    // The shell picks the language from the user's locale while "LangFile" does not
    // exist at all, so an empty name is written only once one has been set.
    bool m_langFileSet = false;
    bool m_modified = false;
    bool m_loaded = false;
};
