/*
 * One map from address to HTML serves the whole process behind one mutex. Both are function-local
 * statics, built on first use, so registering doesn't depend on the start-up order of other
 * globals. Addresses match exactly, case included.
 */
#include "FakeFixtures.h"

#include <map>
#include <mutex>

namespace testkit {

namespace {
std::mutex& FixtureLock()
{
    static std::mutex lock;
    return lock;
}
std::map<std::wstring, std::wstring>& Pages()
{
    static std::map<std::wstring, std::wstring> pages;
    return pages;
}
} // namespace

void CFakeFixtures::Register(const std::wstring& url, const std::wstring& html)
{
    std::lock_guard<std::mutex> hold(FixtureLock());
    Pages()[url] = html;
}

void CFakeFixtures::Unregister(const std::wstring& url)
{
    std::lock_guard<std::mutex> hold(FixtureLock());
    Pages().erase(url);
}

void CFakeFixtures::Clear()
{
    std::lock_guard<std::mutex> hold(FixtureLock());
    Pages().clear();
}

bool CFakeFixtures::Find(const std::wstring& url, std::wstring* html)
{
    std::lock_guard<std::mutex> hold(FixtureLock());
    auto it = Pages().find(url);
    if (it == Pages().end()) return false;
    // A null html asks just whether the page exists. Otherwise the text is copied under the lock,
    // so a later Clear doesn't affect it.
    if (html != nullptr) *html = it->second;
    return true;
}

} // namespace testkit
