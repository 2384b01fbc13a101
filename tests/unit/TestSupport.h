#pragma once
// Helpers shared by the unit tests.
#include <string>
#include <string_view>

// A fresh folder under the system temp folder, removed with its content at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }       // no trailing '/'
    std::string File(std::string_view name) const { return m_path + "/" + std::string(name); }
    // Writes bytes to a file in the folder and returns its path.
    std::string Write(std::string_view name, std::string_view bytes) const;
    std::string Read(std::string_view name) const;
private:
    std::string m_path;
};

// Points HOME and XDG_CONFIG_HOME at a temporary folder for the test's duration, so
// nothing of the user's settings is read or written.
class ScopedUserHome {
public:
    ScopedUserHome();
    ~ScopedUserHome();
    const TempDir& Dir() const { return m_dir; }
    std::string ConfigDir() const { return m_dir.Path() + "/config"; }
private:
    TempDir m_dir;
    std::string m_oldHome, m_oldXdg;
    bool m_hadHome = false, m_hadXdg = false;
};
