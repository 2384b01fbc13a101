// The settings library: the suite's shared settings (kept in the per-user settings
// store), its shared folders and files, the masters and jobs.
#include "libs/pathkit/pathkit_api.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"

namespace {

constexpr std::string_view kSettingsKey = "FrontEnd\\Settings";
constexpr std::string_view kMastersKey = "FrontEnd\\Masters";

// Where a job names its primary master.
constexpr std::string_view kJobFile = "job.ini";
constexpr std::string_view kJobSection = "JOB";
constexpr std::string_view kJobMasterKey = "MASTER";

// The print configuration of a job or master folder: two 32-bit flag words.
constexpr std::string_view kPrintSection = "PRINT";
constexpr std::string_view kPrintFlagsKey = "FLAGS";     // the word at byte 920
constexpr std::string_view kPrintFlags2Key = "FLAGS2";   // the word at byte 924
constexpr std::size_t kPrintFlagsOffset = 920;
constexpr std::size_t kPrintFlags2Offset = 924;

// An empty reference list: a document header and its root, no REF elements.
constexpr std::string_view kEmptyRefList = "<!DOCTYPE DOC SYSTEM \"DOCUMENT.INI\"><DOC>\r\n</DOC>\r\n";

// Copies text with its terminator; false (and an empty buffer when there is room for
// one) when it does not fit.
bool CopyOut(std::string_view text, char* buffer, int size) {
    if (!buffer || size <= 0) return false;
    if (text.size() >= static_cast<std::size_t>(size)) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

// An area or key becomes part of a section name: it may not break the line or the
// brackets around it.
bool ValidKeyPart(const char* part) {
    if (!part || !*part) return false;
    return std::strpbrk(part, "\r\n[]") == nullptr;
}

std::optional<std::string> KeyPath(const char* area, const char* key) {
    if (!ValidKeyPart(area) || !ValidKeyPart(key)) return std::nullopt;
    return std::string(area) + "\\" + key;
}

bool ValidName(const char* name) { return name && *name; }

std::optional<std::string> ReadSetting(std::string_view keyPath, std::string_view name) {
    kv::SettingsStore store;
    auto value = store.Read(keyPath, name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string Joined(const std::string& folder, std::string_view name) {
    if (folder.empty() || folder.back() == '/') return folder + std::string(name);
    return folder + "/" + std::string(name);
}

std::string IniFolder() {
    if (auto configured = ReadSetting(kSettingsKey, "Ini Files Path")) {
        std::string folder = kv::NormalizeSeparators(*configured);
        if (kv::FolderExists(folder)) return Joined(WithoutTrailingSlashes(folder), "");
    }
    return kv::DefaultIniFolder();
}

// The path of a shared file, and whether the file is there: 1 present, 0 not yet,
// -1 when the path does not fit.
int ReportPath(const std::string& path, char* buffer, int size) {
    if (!CopyOut(path, buffer, size)) return -1;
    return kv::FileExists(path) ? 1 : 0;
}

bool ParseWord(std::string_view text, std::uint32_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string ParentFolder(const std::string& folder) {
    std::string trimmed = WithoutTrailingSlashes(folder);
    std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : trimmed.substr(0, slash);
}

std::optional<std::string> MasterNamedByJob(const std::string& folder) {
    if (folder.empty()) return std::nullopt;
    std::string file = kv::FindInFolderNoCase(folder, kJobFile);
    if (file.empty()) return std::nullopt;
    auto master = kv::IniFile::GetString(Joined(folder, file), kJobSection, kJobMasterKey);
    if (!master || master->empty()) return std::nullopt;
    return master;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AreDigits(std::string_view s, std::size_t from, std::size_t count) {
    if (s.size() < from + count) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (!IsDigit(s[i])) return false;
    return true;
}

bool EndsNumber(std::string_view rest) {
    return rest.empty() || rest[0] == '.' || rest[0] == ' ' || rest[0] == '-' || rest[0] == '_';
}

} // namespace

extern "C" {

int ReadRegistryString(const char* area, const char* key, const char* name, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    auto keyPath = KeyPath(area, key);
    if (!keyPath || !ValidName(name)) return 0;
    kv::SettingsStore store;
    auto value = store.Read(*keyPath, name);
    // A value cut short would be a different value (a path, a number): not read.
    return value && CopyOut(*value, buffer, size) ? 1 : 0;
}

int WriteRegistryString(const char* area, const char* key, const char* name, const char* text) {
    auto keyPath = KeyPath(area, key);
    if (!keyPath || !ValidName(name) || !text) return 0;
    kv::SettingsStore store;
    return store.Write(*keyPath, name, text) ? 1 : 0;
}

int WriteRegistryValue(const char* area, const char* key, const char* name, const void* data, int length, int) {
    auto keyPath = KeyPath(area, key);
    if (!keyPath || !ValidName(name) || !data || length != static_cast<int>(sizeof(std::uint32_t))) return 0;
    std::uint32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    kv::SettingsStore store;
    return store.WriteNumber(*keyPath, name, value) ? 1 : 0;
}

// On entry *size is the buffer's size; on success it becomes the length of the path
// (without its terminator), when the buffer is too small the size needed.
int KVRegFolder(const char* area, const char* key, char* buffer, int* size) {
    if (!buffer || !size || *size <= 0) return 0;
    buffer[0] = '\0';
    auto keyPath = KeyPath(area, key);
    if (!keyPath) return 0;
    if (!CopyOut(*keyPath, buffer, *size)) {
        *size = static_cast<int>(keyPath->size() + 1);
        return 0;
    }
    *size = static_cast<int>(keyPath->size());
    return 1;
}

char* KVGetUserSettings(const char* area, const char* key) {
    auto keyPath = KeyPath(area, key);
    if (!keyPath) return nullptr;
    kv::SettingsStore store;
    kv::IniPairs values = store.Values(*keyPath);
    if (values.empty()) return nullptr;
    std::string joined;
    for (const auto& [name, data] : values) {
        if (!joined.empty()) joined += '|';
        joined += name;
        joined += '|';
        joined += data;
    }
    // The caller frees the block with free(), across the module boundary.
    char* block = static_cast<char*>(std::malloc(joined.size() + 1));
    if (!block) return nullptr;
    std::memcpy(block, joined.c_str(), joined.size() + 1);
    return block;
}

int GetIniPath(const char* iniName, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    if (!iniName || !*iniName) return 0;
    std::string_view name(iniName);
    if (name.find_first_of("/\\") != std::string_view::npos) return CopyOut(name, buffer, size) ? 1 : 0;
    if (!kv::IsBareFileName(name)) return 0;   // "." and ".."
    std::string folder = IniFolder();
    std::string found = kv::FindInFolderNoCase(folder, name);
    return CopyOut(folder + (found.empty() ? std::string(name) : found), buffer, size) ? 1 : 0;
}

int GetKDAXPath(char* buffer, int size) {
    std::string folder;
    if (auto configured = ReadSetting(kSettingsKey, "KDAX Path"))
        folder = WithoutTrailingSlashes(kv::NormalizeSeparators(*configured));
    else
        folder = kv::DefaultIniFolder() + "kdax";
    return ReportPath(Joined(folder, "kdax.ref"), buffer, size);
}

int GetSupRefPath(char* buffer, int size) {
    std::string path;
    if (auto configured = ReadSetting(kSettingsKey, "Supplemental Reference Path"))
        path = kv::NormalizeSeparators(*configured);
    else
        path = kv::DefaultIniFolder() + "supplemental.ref";
    return ReportPath(path, buffer, size);
}

int GenSuppNoMstr(int, const char* path, int) {
    if (!path || !*path) return 0;
    std::string file(path);
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0) return 0;   // never replace a list (or whatever is there)
    std::size_t slash = file.rfind('/');
    if (slash != std::string::npos && slash > 0 && !kv::MakeFolders(file.substr(0, slash))) return 0;
    return kv::ReplaceFileContents(file, kEmptyRefList).ok ? 1 : 0;
}

int KVMakePath(const char* folder) {
    if (!folder || !*folder) return 0;
    return kv::MakeFolders(folder) ? 1 : 0;
}

// The 2004 numbering gives a section six digits in three pairs, written "01 42 00" or
// "014200"; a fourth level adds a point and two digits ("01 42 00.13"). A name (a file
// name, a title, or a path whose last part is one) is valid when it begins with such a
// number and the number ends there: at the end, at a point (the extension or the
// fourth level), or at a blank, '-' or '_' before a title. So the equivalent files of
// one fourth-level section share their first 11 characters. The older five-digit
// numbers ("01420") are not valid.
int IsValid2004SectionName(const char* name) {
    if (!name) return 0;
    std::string_view s(name);
    if (std::size_t slash = s.find_last_of("/\\"); slash != std::string_view::npos) s.remove_prefix(slash + 1);
    std::size_t end = 0;
    if (AreDigits(s, 0, 2) && s.size() >= 8 && s[2] == ' ' && AreDigits(s, 3, 2) && s[5] == ' ' && AreDigits(s, 6, 2))
        end = 8;
    else if (AreDigits(s, 0, 6))
        end = 6;
    else
        return 0;
    std::string_view rest = s.substr(end);
    if (rest.size() >= 2 && rest[0] == '.' && IsDigit(rest[1])) {
        if (!AreDigits(rest, 1, 2)) return 0;
        rest.remove_prefix(3);
    }
    return EndsNumber(rest) ? 1 : 0;
}

// The master named in the job's job.ini ([JOB] MASTER), looked for in the folder given
// and in its parent (callers pass the job's pull folder); else the default master.
int KVJobDefaultMaster(char* buffer, int size, const char* jobFolder) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    std::optional<std::string> master;
    if (jobFolder && *jobFolder) {
        std::string folder(jobFolder);
        master = MasterNamedByJob(folder);
        if (!master) master = MasterNamedByJob(ParentFolder(folder));
    }
    if (!master) master = ReadSetting(kMastersKey, "Default Master");
    return master && CopyOut(*master, buffer, size) ? 1 : 0;
}

int KVSetSameFileTime(const char* destination, const char* source) {
    if (!destination || !*destination || !source || !*source) return 0;
    struct stat st {};
    if (::stat(source, &st) != 0) return 0;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(AT_FDCWD, destination, times, 0) == 0 ? 1 : 0;
}

// The configuration file is an INI file in the folder: [PRINT] FLAGS and FLAGS2, each a
// decimal or 0x-prefixed hexadecimal 32-bit number.
int ReadPrntCnfg(int, int, const char*, const char* folderPath, const char*, void* record1024, void*, int,
                 const char* configName, int) {
    if (!record1024 || !folderPath || !*folderPath) return 0;
    std::string_view name = configName && *configName ? std::string_view(configName) : "lastprnt.dft";
    if (!kv::IsBareFileName(name)) return 0;
    std::string folder(folderPath);
    std::string file = kv::FindInFolderNoCase(folder, name);
    if (file.empty()) return 0;
    std::string path = Joined(folder, file);
    auto* record = static_cast<unsigned char*>(record1024);
    int filled = 0;
    const std::pair<std::string_view, std::size_t> words[] = {{kPrintFlagsKey, kPrintFlagsOffset},
                                                              {kPrintFlags2Key, kPrintFlags2Offset}};
    for (const auto& [key, offset] : words) {
        auto text = kv::IniFile::GetString(path, kPrintSection, key);
        std::uint32_t value = 0;
        if (!text || !ParseWord(*text, value)) continue;
        std::memcpy(record + offset, &value, sizeof value);
        ++filled;
    }
    return filled > 0 ? 1 : 0;
}

} // extern "C"
