/*
 * Turns a file name into a path and then hands the work to the INI reader and writer. A name that
 * holds a folder is used as given, apart from its separators; a bare name goes to the configured
 * folder when a copy is there, else to the default one. Reads and writes share this lookup, but a
 * write with create set may also name a file not yet in the configured folder. That folder is
 * empty until LoadIniFilesPath or SetIniFolder sets it. Master folders come from the settings
 * library's registry strings instead.
 */
#include "shell/AppIni.h"

#include <charconv>

#include "platform/Paths.h"
#include "shell/SettingsLibrary.h"
#include "shell/StringHelpers.h"

namespace {

constexpr std::size_t kIniFolderMax = 280;   // longest INI folder value read
constexpr std::size_t kMappedPathSize = 310; // room for a redirected path

bool HasFolder(std::string_view file) {
    return file.find('/') != std::string_view::npos || file.find('\\') != std::string_view::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The reader drops surrounding blanks; quotes keep them.
bool NeedsQuotes(std::string_view value) {
    return !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
}
std::string Quoted(std::string_view value) { return "\"" + std::string(value) + "\""; }

// Where a bare name lives when no INI folder copy is used: the default INI folder,
// never the current folder.
std::string AsPassed(std::string_view file) {
    if (HasFolder(file)) return kv::NormalizeSeparators(file);
    const std::string folder = kv::DefaultIniFolder();
    // An unmatched name keeps the caller's spelling, so a path comes back even for a file that
    // does not exist yet.
    std::string found = kv::FindInFolderNoCase(folder, file);
    return folder + (found.empty() ? std::string(file) : found);
}

} // namespace

AppIni::AppIni(SettingsLibrary* settings) : m_settings(settings) {}

void AppIni::LoadIniFilesPath() {
    // Cleared first, so a missing value or folder leaves redirection off instead of keeping an
    // earlier folder.
    m_iniFolder.clear();
    if (!m_settings) return;
    auto value = m_settings->ReadRegistryString("FrontEnd", "Settings", "Ini Files Path", kIniFolderMax + 1);
    if (!value || value->empty()) return;
    std::string folder = kv::NormalizeSeparators(*value);
    if (kv::FolderExists(folder)) SetIniFolder(folder);
}

void AppIni::SetIniFolder(std::string_view folder) {
    m_iniFolder = kv::NormalizeSeparators(folder);
    // Other methods append a file name directly, so the slash must be there: "/a/b" becomes
    // "/a/b/".
    if (!m_iniFolder.empty() && m_iniFolder.back() != '/') m_iniFolder += '/';
}

std::optional<std::string> AppIni::MapIniFile(std::string_view file) const {
    if (m_iniFolder.empty() || file.empty() || HasFolder(file)) return std::nullopt;
    // Folder and name together may hold at most 308 characters; a longer path counts as not
    // mapped.
    if (file.size() + m_iniFolder.size() >= kMappedPathSize - 1) return std::nullopt;
    std::string found = kv::FindInFolderNoCase(m_iniFolder, file);
    if (found.empty()) return std::nullopt;
    std::string path = m_iniFolder + found;
    if (!kv::FileExists(path)) return std::nullopt;
    return path;
}

std::string AppIni::ResolveForRead(std::string_view file) const {
    if (auto mapped = MapIniFile(file)) return *mapped;
    return AsPassed(file);
}

// Tries an existing copy in the configured folder, then, with create, a new file there, and last
// the default folder. The length limit equals MapIniFile's, so that a file created here is not too
// long for later lookups.
std::string AppIni::WritePath(std::string_view file, bool create) const {
    if (auto mapped = MapIniFile(file)) return *mapped;
    if (create && !m_iniFolder.empty() && !file.empty() && !HasFolder(file) &&
        file.size() + m_iniFolder.size() < kMappedPathSize - 1 && kv::FolderExists(m_iniFolder))
        return m_iniFolder + std::string(file);
    std::string path = AsPassed(file);
    if (!HasFolder(file)) kv::MakeFolders(kv::DefaultIniFolder());
    return path;
}

std::string AppIni::GetIniString(std::string_view section, std::string_view key, std::string_view def,
                                 std::size_t size, std::string_view file) const {
    // Zero is handled apart because size - 1 would wrap round and lift the limit.
    if (size == 0) return {};
    auto value = kv::IniFile::GetString(ResolveForRead(file), section, key);
    std::string_view text = value ? std::string_view(*value) : def;
    // The default is cut in the same way as a stored value: size 5 turns "abcdef" into "abcd".
    return std::string(text.substr(0, size - 1));
}

std::vector<std::string> AppIni::GetIniKeys(std::string_view section, std::size_t size,
                                            std::string_view file) const {
    std::vector<std::string> keys = kv::IniFile::GetKeys(ResolveForRead(file), section);
    // The list holds each key and its terminator, plus a final terminator.
    std::size_t used = 1;
    std::size_t fit = 0;
    // With size 6 the keys "AB" and "C" take 1 + 3 + 2 = 6 and both fit; with size 5 only "AB"
    // does. The first key that does not fit ends the list, even if a shorter one follows.
    for (; fit < keys.size(); ++fit) {
        if (used + keys[fit].size() + 1 > size) break;
        used += keys[fit].size() + 1;
    }
    keys.resize(fit);
    return keys;
}

int AppIni::GetIniInt(std::string_view section, std::string_view key, int def, std::string_view file) const {
    auto value = kv::IniFile::GetString(ResolveForRead(file), section, key);
    if (!value) return def;
    std::string_view text = *value;
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    // from_chars accepts a minus sign but no plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int result = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    // A missing key or an overflow gives def, while text without a leading number gives 0 and
    // "12abc" gives 12.
    if (ec == std::errc::result_out_of_range) return def;
    return ec == std::errc() ? result : 0;
}

bool AppIni::WriteIniString(std::string_view section, std::string_view key,
                            std::optional<std::string_view> value, std::string_view file, bool create) {
    const std::string path = WritePath(file, create);
    if (value && NeedsQuotes(*value)) {
        std::string quoted = Quoted(*value);
        return kv::IniFile::WriteString(path, section, key, std::string_view(quoted));
    }
    return kv::IniFile::WriteString(path, section, key, value);
}

// The edits are taken by value, so the added quotes do not reach the caller's own list.
bool AppIni::WriteIniEdits(std::vector<kv::IniEdit> edits, std::string_view file, bool create, bool createNew) {
    for (kv::IniEdit& e : edits)
        if (e.value && NeedsQuotes(*e.value)) e.value = Quoted(*e.value);
    return kv::IniFile::WriteEdits(WritePath(file, create), edits, createNew);
}

bool AppIni::WriteIniInt(std::string_view section, std::string_view key, int value, std::string_view file,
                         bool create) {
    // The longest 32-bit value, -2147483648, needs 11 characters, so the conversion cannot run out
    // of room.
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    return WriteIniString(section, key, std::string_view(digits, static_cast<std::size_t>(end - digits)), file,
                          create);
}

// Values are passed on as given, without the quoting that WriteIniString adds.
bool AppIni::WriteIniSection(std::string_view section, const std::optional<kv::IniPairs>& data,
                             std::string_view file, bool create) {
    return kv::IniFile::WriteSection(WritePath(file, create), section, data);
}

std::optional<std::string> AppIni::GetMasterFolder(std::string_view master) const {
    if (master.empty() || !m_settings) return std::nullopt;
    auto value = m_settings->ReadRegistryString("FrontEnd", "Masters", master, 1024);
    if (!value || value->empty()) return std::nullopt;
    // The folder is the part before the first comma; without a comma find gives npos and the whole
    // value is taken.
    std::string folder = value->substr(0, value->find(','));
    return kv::NormalizeSeparators(folder);
}

// The default master's name is itself a key of the same registry section, which is how
// GetMasterFolder finds its folder. When a folder is wanted but unknown, the whole result is
// nullopt, the name included.
std::optional<AppIni::DefaultMaster> AppIni::GetDefaultMaster(bool wantFolder, std::string_view suffix,
                                                              std::size_t folderSize) const {
    if (!m_settings) return std::nullopt;
    auto name = m_settings->ReadRegistryString("FrontEnd", "Masters", "Default Master", 1024);
    if (!name || name->empty()) return std::nullopt;
    DefaultMaster result{*name, {}};
    if (!wantFolder) return result;
    auto folder = GetMasterFolder(*name);
    if (!folder) return std::nullopt;
    result.folder = *folder;
    // The strict comparison leaves one character of folderSize unused: with 261, a total of 260
    // gets the suffix, while at 261 the folder comes back without it.
    if (!suffix.empty() && result.folder.size() + suffix.size() < folderSize) result.folder += suffix;
    return result;
}
