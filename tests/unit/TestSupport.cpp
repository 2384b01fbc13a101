/*
 * Gives tests a private folder and a private user environment. ScopedUserHome saves two
 * environment variables, points them into its own TempDir and restores them in its destructor
 * body, which runs before the folder member is removed.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvtest-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X characters in place, so it needs a writable
    // buffer.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    // A destructor must not throw, so errors go into ec and are dropped. Owner rights come back
    // first, as removal fails in a folder without them.
    std::error_code ec;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
    std::string path = File(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string TempDir::Read(std::string_view name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ScopedUserHome::ScopedUserHome() {
    // The flags keep an unset variable apart from an empty one, so the destructor can unset it
    // again.
    if (const char* h = std::getenv("HOME")) { m_hadHome = true; m_oldHome = h; }
    if (const char* x = std::getenv("XDG_CONFIG_HOME")) { m_hadXdg = true; m_oldXdg = x; }
    setenv("HOME", m_dir.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", ConfigDir().c_str(), 1);
}

ScopedUserHome::~ScopedUserHome() {
    if (m_hadHome) setenv("HOME", m_oldHome.c_str(), 1); else unsetenv("HOME");
    if (m_hadXdg) setenv("XDG_CONFIG_HOME", m_oldXdg.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}
