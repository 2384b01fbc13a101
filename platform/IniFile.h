#pragma once
// INI files with the semantics of the Windows profile functions:
// - section and key names match ignoring ASCII case and keep their case when written;
// - the first of duplicate sections or keys wins;
// - a value is the text after the first '=', blanks trimmed, one pair of
//   surrounding quotes (" or ') removed;
// - key lists come in file order;
// - lines starting with ';' are comments;
// - CR LF and LF are read, CR LF is written; bytes pass through unchanged.
// Parsed files are cached per path and re-read when the file changes on disk.
// Writes go to a temporary file in the same folder that is renamed over the old one;
// the folder must exist. A write is refused (false) when a name or value holds a line
// break, a key name is empty, holds '=' or begins with ';' or '[', or the file exists
// but cannot be read.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

using IniPairs = std::vector<std::pair<std::string, std::string>>;

// One change of a batch: a key set or deleted, or a whole section deleted.
struct IniEdit {
    std::string section;
    std::optional<std::string> key;     // none: the whole section is deleted
    std::optional<std::string> value;   // none: the key is deleted
};

class IniFile {
public:
    // Missing file, section or key: nullopt.
    static std::optional<std::string> GetString(const std::string& path, std::string_view section,
                                                std::string_view key);
    // Keys of a section in file order (first of duplicates only); empty when missing.
    static std::vector<std::string> GetKeys(const std::string& path, std::string_view section);
    // Section names in file order.
    static std::vector<std::string> GetSections(const std::string& path);
    // Every key and value of a section; nullopt when the section is missing.
    static std::optional<IniPairs> GetSection(const std::string& path, std::string_view section);
    static bool SectionExists(const std::string& path, std::string_view section);

    // Sets a key; a missing value (nullopt) deletes the key. A new key goes at the end of
    // its section, a new section at the end of the file. The file is created when missing.
    static bool WriteString(const std::string& path, std::string_view section, std::string_view key,
                            std::optional<std::string_view> value);
    // Replaces the whole content of a section; missing data deletes the section.
    static bool WriteSection(const std::string& path, std::string_view section,
                             const std::optional<IniPairs>& data);
    // Applies the edits in order, each as WriteString or WriteSection would, and replaces
    // the file once with the result, so that a failure (a full disk) leaves the file as
    // it was. With createNew the file must not exist yet: it is created exclusively.
    // Refused as a whole when any edit would be.
    static bool WriteEdits(const std::string& path, const std::vector<IniEdit>& edits, bool createNew);

    // Forget the cached copy of one file, so that the next access reads it from disk
    // (a writer that holds a lock across processes).
    static void ForgetCached(const std::string& path);
    // Forget every cached file (tests).
    static void ClearCache();
};

} // namespace kv
