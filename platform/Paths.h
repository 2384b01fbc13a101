#pragma once
// Where the per-user files live, and small path helpers for Linux paths.
#include <string>
#include <string_view>

namespace kv {

// $XDG_CONFIG_HOME, or $HOME/.config; never empty (falls back to /tmp).
std::string ConfigHome();
// ConfigHome()/korvane/ with a trailing '/': the default INI folder and the
// home of the settings store.
std::string DefaultIniFolder();

bool FileExists(const std::string& path);       // a regular file (links followed)
bool FolderExists(const std::string& path);
// Creates the folder and its parents; true when it exists afterwards.
bool MakeFolders(const std::string& path);
// Accepts a stored '\' as a separator: every '\' becomes '/'.
std::string NormalizeSeparators(std::string_view path);
// True for a bare file name: not empty, no '/' or '\', not "." or "..".
bool IsBareFileName(std::string_view name);
// The name of the folder's entry that equals name ignoring ASCII case (an exact match
// preferred), as it is spelled on disk; empty when none or when name is not bare.
std::string FindInFolderNoCase(const std::string& folder, std::string_view name);

} // namespace kv
