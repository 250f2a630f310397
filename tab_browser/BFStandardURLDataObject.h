// The data object of an address dragged out of the standard bar's address box.
#pragma once

#include <atlbase.h>
#include <atlstr.h>

#include "UrlDataObjectBase.h"

class CBFStandardURLDataObject : public CUrlDataObjectBase
{
public:
    void SetUrl(LPCWSTR pszUrl) { m_strUrl = pszUrl != NULL ? pszUrl : L""; }

protected:
    bool GetText(CLIPFORMAT format, std::wstring* pText) const override;

private:
    CString m_strUrl;
};
