#pragma once
#include <string>

namespace testkit {

// A fresh folder under the temporary directory, removed with everything in it when the object goes.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& Path() const { return m_path; }
    // Path of a name inside the folder ("a\\b.txt" allowed); nothing is created.
    std::wstring operator/(const std::wstring& name) const { return m_path + L"\\" + name; }

    // Writes bytes to a file inside the folder, creating the sub-folders on the way.
    bool WriteFile(const std::wstring& name, const std::string& bytes) const;
    // Reads a whole file; false when it cannot be opened.
    static bool ReadFile(const std::wstring& path, std::string& bytes);
    static bool Exists(const std::wstring& path);
    // Removes a folder tree; true when nothing is left.
    static bool RemoveTree(const std::wstring& path);

private:
    std::wstring m_path;
};

} // namespace testkit
