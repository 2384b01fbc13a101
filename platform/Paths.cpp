/*
 * Finds the per-user folder from the environment and answers questions about paths by asking the
 * file system anew on each call, so no state is shared. DefaultIniFolder builds on ConfigHome, and
 * FindInFolderNoCase has IsBareFileName reject a name before the folder is opened. File-system
 * failures come back as false or an empty string.
 */
#include "platform/Paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace kv {

namespace {

std::string EnvValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

} // namespace

std::string ConfigHome() {
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
    std::string xdg = EnvValue("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/') return xdg;
    std::string home = EnvValue("HOME");
    if (!home.empty()) return home + "/.config";
    return "/tmp";
}

std::string DefaultIniFolder() { return ConfigHome() + "/korvane/"; }

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The error code keeps a file-system failure from throwing; the answer comes from a fresh
    // look, so a folder that existed already counts as success.
    return FolderExists(path);
}

std::string NormalizeSeparators(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

bool IsBareFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // A NUL would cut the name short in C calls such as stat, which would then look at a different
    // name.
    return name.find_first_of("/\\") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string FindInFolderNoCase(const std::string& folder, std::string_view name) {
    if (!IsBareFileName(name)) return {};
    if (folder.empty()) return {};   // never the current folder by accident
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return {};
    std::string found;
    while (dirent* e = readdir(dir.get())) {
        std::string_view entry(e->d_name);
        if (entry == name) return std::string(entry);
        // Keeps the first inexact match while the scan goes on: for "a.ini", an entry "A.INI" read
        // first still gives way to a later "a.ini".
        if (found.empty() && EqualsNoCase(entry, name)) found = entry;
    }
    return found;
}

} // namespace kv
