// Headers that nearly every source of the project reads: compiled once per target.
#pragma once
#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <atlbase.h>
#include <atlstr.h>
#include <atlwin.h>
#include <atlcom.h>
