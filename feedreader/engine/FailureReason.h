// Why a file could not be written, in the system's words, for a notice or a box that tells the user.
#pragma once

#include <windows.h>
#include <atlstr.h>

// The system's text for the failure (without its line break), or its code in hexadecimal when the
// system has none.
CString FailureReasonText(HRESULT hr);
