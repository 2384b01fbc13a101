#pragma once
// Start-up steps of the application that need no window: the document icons chosen by
// the suite's colour settings, the help entry page, and the recent-file list (its
// one-time import from kvsgml.ini [PREVFILE] and its keeping in the settings store).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class AppIni;
class SettingsLibrary;
namespace kv { class SettingsStore; }

struct DocumentIcons {
    int section = 186;
    int tableContents = 189;
    int otherDocs = 190;
};

// A stored colour number plus 160 when that lies in 186..192, else the default.
int IconIdForColorValue(const std::optional<std::string>& value, int defaultId);
DocumentIcons LoadIconColors(SettingsLibrary* settings);

// The help entry page below the program's folder.
std::string HelpPathFor(std::string_view programFolder);

inline constexpr int kRecentFileCount = 6;
inline constexpr const char* kRecentFileArea = "KVEditor";
inline constexpr const char* kRecentFileKey = "Recent File List";
// The settings store's section of the list.
inline constexpr const char* kRecentFileSection = "KVEditor\\Recent File List";

// Copies the old list of kvsgml.ini into the store once, while the store's list is
// still empty, and never over an entry that exists.
void ImportRecentFiles(SettingsLibrary* settings, const AppIni& ini);
// File1 to File6, most recent first; empty entries are left out.
std::vector<std::string> LoadRecentFiles(const kv::SettingsStore& store);
bool SaveRecentFiles(kv::SettingsStore& store, const std::vector<std::string>& files);
