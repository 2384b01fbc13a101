#pragma once
// The application's INI, registry and path helpers. Every INI file of the program
// (except the style table's) is read and written through these wrappers, which send a
// bare INI name to the configured INI folder. The application object owns one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IniFile.h"

class SettingsLibrary;

class AppIni {
public:
    // The settings library may be missing (nullptr): then no INI folder, no masters.
    explicit AppIni(SettingsLibrary* settings);

    // Reads "Ini Files Path" of FrontEnd\Settings; without it (or when that folder does
    // not exist) the default INI folder is used when it exists.
    void LoadIniFilesPath();
    // Sets the folder directly (tests, and LoadIniFilesPath). Empty switches
    // redirection off.
    void SetIniFolder(std::string_view folder);
    const std::string& IniFolder() const { return m_iniFolder; }   // with a trailing '/'

    // The INI folder's copy of a bare name (the name's case ignored); nullopt when the
    // folder is off, the name holds a folder, or no such file is there.
    std::optional<std::string> MapIniFile(std::string_view file) const;
    // The path a read of this name uses.
    std::string ResolveForRead(std::string_view file) const;

    // As the profile functions: at most size - 1 characters; the default when missing.
    std::string GetIniString(std::string_view section, std::string_view key, std::string_view def,
                             std::size_t size, std::string_view file) const;
    // The key list of a section in file order, as much of it as fits in size characters
    // counting one terminator per key.
    std::vector<std::string> GetIniKeys(std::string_view section, std::size_t size, std::string_view file) const;
    int GetIniInt(std::string_view section, std::string_view key, int def, std::string_view file) const;

    // A missing value deletes the key. A value that begins or ends with a blank is
    // written in double quotes.
    bool WriteIniString(std::string_view section, std::string_view key, std::optional<std::string_view> value,
                        std::string_view file, bool create);
    bool WriteIniInt(std::string_view section, std::string_view key, int value, std::string_view file, bool create);
    // Replaces a section's data ("KEY=value" lines); missing data deletes the section.
    bool WriteIniSection(std::string_view section, const std::optional<kv::IniPairs>& data,
                         std::string_view file, bool create);
    // The path that a write of this name goes to.
    std::string ResolveForWrite(std::string_view file, bool create) const { return WritePath(file, create); }
    // Every edit in one replacement of the file (values quoted as WriteIniString does);
    // with createNew the file must not exist yet and is created exclusively.
    bool WriteIniEdits(std::vector<kv::IniEdit> edits, std::string_view file, bool create, bool createNew);

    // A master's folder as stored (case kept); nullopt when unknown.
    std::optional<std::string> GetMasterFolder(std::string_view master) const;
    // The default master's name, and its folder (plus suffix when it fits in folderSize).
    struct DefaultMaster { std::string name; std::string folder; };
    std::optional<DefaultMaster> GetDefaultMaster(bool wantFolder, std::string_view suffix = {},
                                                  std::size_t folderSize = 261) const;

private:
    std::string WritePath(std::string_view file, bool create) const;

    SettingsLibrary* m_settings;
    std::string m_iniFolder;
};
