#pragma once
// Binding of the settings library module (paths, folders, shared settings, masters).
// Every call returns the failure value when the module or the entry point is missing.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/ModuleBinding.h"

class SettingsLibrary {
public:
    // Without a source every call fails, as with a missing module.
    explicit SettingsLibrary(std::unique_ptr<SymbolSource> source = nullptr);

    bool IsLoaded() const { return m_source && m_source->IsLoaded(); }
    void Release();

    // Text of a value; nullopt when not read. At most size - 1 characters.
    std::optional<std::string> ReadRegistryString(std::string_view area, std::string_view key,
                                                  std::string_view name, std::size_t size = 1024);
    bool WriteRegistryString(std::string_view area, std::string_view key, std::string_view name,
                             std::string_view text);
    bool WriteRegistryValue(std::string_view area, std::string_view key, std::string_view name,
                            std::uint32_t value);
    std::optional<std::string> KVRegFolder(std::string_view area, std::string_view key);
    // Value names and data alternating, separated by '|'; nullopt when unavailable.
    std::optional<std::string> KVGetUserSettings(std::string_view area, std::string_view key);
    std::optional<std::string> GetIniPath(std::string_view iniName);
    // -1 unavailable, 0 path known but no file yet, above 0 the file is there.
    int GetKDAXPath(std::string& path);
    int GetSupRefPath(std::string& path);
    bool GenSuppNoMstr(std::string_view path);
    bool KVMakePath(std::string_view folder);
    bool IsValid2004SectionName(std::string_view name);
    // The job's primary master; empty on failure.
    std::string KVJobDefaultMaster(std::string_view jobFolder);
    bool KVSetSameFileTime(std::string_view destination, std::string_view source);
    // Fills the records from a folder's print configuration; they stay as given on failure.
    bool ReadPrntCnfg(bool isJob, std::string_view folderName, std::string_view folderPath,
                      std::array<unsigned char, 1024>& record, std::array<unsigned char, 790>& record2,
                      std::string_view configName);

private:
    std::unique_ptr<SymbolSource> m_source;
    EntryPoint m_readRegistryString{"ReadRegistryString"};
    EntryPoint m_writeRegistryString{"WriteRegistryString"};
    EntryPoint m_writeRegistryValue{"WriteRegistryValue"};
    EntryPoint m_regFolder{"KVRegFolder"};
    EntryPoint m_getUserSettings{"KVGetUserSettings"};
    EntryPoint m_getIniPath{"GetIniPath"};
    EntryPoint m_getKdaxPath{"GetKDAXPath"};
    EntryPoint m_getSupRefPath{"GetSupRefPath"};
    EntryPoint m_genSuppNoMstr{"GenSuppNoMstr"};
    EntryPoint m_makePath{"KVMakePath"};
    EntryPoint m_isValid2004{"IsValid2004SectionName"};
    EntryPoint m_jobDefaultMaster{"KVJobDefaultMaster"};
    EntryPoint m_setSameFileTime{"KVSetSameFileTime"};
    EntryPoint m_readPrntCnfg{"ReadPrntCnfg"};
};
