#pragma once
// The per-user settings store that stands in for the registry: one INI-form file,
// $XDG_CONFIG_HOME/korvane/registry.ini, with sections named by key path
// ("FrontEnd\Settings"). Every change is read-modify-written under a lock held on a
// separate lock file (the rename that replaces the store would drop a lock held on
// the store itself), so several processes of the suite may write at once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/IniFile.h"

namespace kv {

class SettingsStore {
public:
    // The default store of this user.
    SettingsStore();
    explicit SettingsStore(std::string path);

    const std::string& Path() const { return m_path; }
    static std::string DefaultPath();

    std::optional<std::string> Read(std::string_view keyPath, std::string_view name) const;
    // Every value of a key in the order written.
    IniPairs Values(std::string_view keyPath) const;
    bool Write(std::string_view keyPath, std::string_view name, std::string_view value);
    bool WriteNumber(std::string_view keyPath, std::string_view name, std::uint32_t value);
    bool Delete(std::string_view keyPath, std::string_view name);
    bool DeleteKey(std::string_view keyPath);

private:
    std::string m_path;
};

} // namespace kv
