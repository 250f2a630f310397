#pragma once
// Pages the fake browser loads from text: a test registers a page's HTML at an address, and a
// navigation there loads it. Shared by every thread of the process.
#include <string>

namespace testkit {

class CFakeFixtures
{
public:
    static void Register(const std::wstring& url, const std::wstring& html);
    static void Unregister(const std::wstring& url);
    static void Clear();
    static bool Find(const std::wstring& url, std::wstring* html);
};

} // namespace testkit
