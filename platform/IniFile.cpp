/*
 * Reads and edits INI files as lists of lines, so that an edit can leave the comments and blank
 * lines around it in place. Load turns a file's text into a ParsedIni through SplitLines and
 * Parse, and keeps it in a process-wide cache that is good while the file's stamp stays the same.
 * The getters look names up in that shared parse and return copies. The writers check their input,
 * then go through Modify, which copies the lines, has EditKey or EditSection change them by the
 * parsed line numbers, writes the file and caches the new parse.
 */
#include "platform/IniFile.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/AtomicFile.h"

namespace kv {

namespace {

// The largest size_t, which no line index reaches, so a comparison with it never matches.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Names match ignoring ASCII case only: the files are windows-1252 bytes.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Strips one pair of equal quotes: 'a b' in quotes gives a b, while a lone quote or a mismatched
// pair stays as it is.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

struct IniKey {
    std::string name;    // as spelled in the file
    std::string value;
    std::size_t line = 0;
};

// Covers the lines from header up to but not including end. All line numbers here are indexes into
// ParsedIni::lines.
struct IniSection {
    std::string name;
    std::size_t header = 0;              // line of "[name]"
    std::size_t end = 0;                 // the next header line, or the line count
    std::vector<IniKey> keys;            // first of duplicates only, file order
    std::unordered_map<std::string, std::size_t> index;   // lower-case name -> keys
    std::vector<std::size_t> keyLines;   // every key line, duplicates too
    // A new key goes after this line when the section has no key lines yet.
    std::size_t lastContent = 0;         // last non-blank line (the header at least)
};

// The line numbers in sections hold only while lines is unchanged. That is why a finished parse is
// shared as const and edits work on a copy of the lines.
struct ParsedIni {
    std::vector<std::string> lines;      // without their line ends
    std::vector<IniSection> sections;    // first of duplicates only, file order
    std::unordered_map<std::string, std::size_t> index;

    // The name is trimmed and lowered as Parse does for the index. The pointer belongs to this
    // object, so callers must keep their shared_ptr while they use it.
    const IniSection* Find(std::string_view name) const {
        auto it = index.find(Lower(Trim(name)));
        return it == index.end() ? nullptr : &sections[it->second];
    }
};

enum class LineKind { Blank, Comment, Section, Key, Other };

// name and value are views into the line given to Classify and must not outlive it.
struct LineInfo {
    LineKind kind = LineKind::Other;
    std::string_view name;
    std::string_view value;
};

// The order of the tests decides: ";a=1" is a comment and "[a=b]" a section, although both contain
// '='. A line starting with '[' but lacking ']' is Other, never a key.
LineInfo Classify(std::string_view line) {
    LineInfo info;
    std::string_view t = Trim(line);
    if (t.empty()) { info.kind = LineKind::Blank; return info; }
    if (t.front() == ';') { info.kind = LineKind::Comment; return info; }
    if (t.front() == '[') {
        // The last ']' closes the name, so "[a]b]" names the section "a]b"; whatever follows that
        // bracket is ignored.
        std::size_t close = t.rfind(']');
        if (close != std::string_view::npos) {
            info.kind = LineKind::Section;
            info.name = Trim(t.substr(1, close - 1));
        }
        return info;
    }
    // The first '=' separates, so "a=b=c" is key a with value "b=c".
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return info;
    std::string_view name = Trim(line.substr(0, eq));
    if (name.empty()) return info;
    info.kind = LineKind::Key;
    info.name = name;
    info.value = Unquote(Trim(line.substr(eq + 1)));
    return info;
}

// A final line end does not add an empty line: "a\r\nb" and "a\r\nb\r\n" both give two lines. Join
// ends each line itself, so repeated writes do not make the file grow.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
        std::size_t len = stop - start;
        if (len > 0 && text[start + len - 1] == '\r') --len;
        lines.emplace_back(text.substr(start, len));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

// Builds the sections in one pass. Keys before the first header or under a repeated header belong
// to no section and cannot be found, but their lines stay in lines and are written back.
std::shared_ptr<ParsedIni> Parse(std::vector<std::string> lines) {
    auto ini = std::make_shared<ParsedIni>();
    ini->lines = std::move(lines);
    IniSection* cur = nullptr;   // null before the first section and inside duplicates
    auto closeCurrent = [&](std::size_t at) {
        if (cur) cur->end = at;
    };
    for (std::size_t i = 0; i < ini->lines.size(); ++i) {
        std::string_view line = ini->lines[i];
        // The byte order mark is skipped only for classifying; the stored line keeps it, so it is
        // written back with that line. Without this a header on the first line would not start
        // with '['.
        if (i == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        LineInfo info = Classify(line);
        switch (info.kind) {
        case LineKind::Section: {
            // This must come before emplace_back below, which may move the sections and leave cur
            // dangling. A repeated header ends the current section too.
            closeCurrent(i);
            std::string lower = Lower(info.name);
            if (ini->index.count(lower)) { cur = nullptr; break; }
            ini->index.emplace(std::move(lower), ini->sections.size());
            IniSection& s = ini->sections.emplace_back();
            s.name = std::string(info.name);
            s.header = i;
            s.lastContent = i;
            cur = &s;
            break;
        }
        case LineKind::Key:
            if (!cur) break;
            // Recorded for duplicates as well, so that EditSection can drop each key line of the
            // section and not just the first of a name.
            cur->keyLines.push_back(i);
            cur->lastContent = i;
            // emplace fails for a name already present, so the first of several equal keys gives
            // the value.
            if (cur->index.emplace(Lower(info.name), cur->keys.size()).second)
                cur->keys.push_back(IniKey{std::string(info.name), std::string(info.value), i});
            break;
        case LineKind::Comment:
        case LineKind::Other:
            // Blank lines do not move lastContent, so a key added to a section without keys lands
            // before the blank lines that end it.
            if (cur) cur->lastContent = i;
            break;
        case LineKind::Blank:
            break;
        }
    }
    closeCurrent(ini->lines.size());
    return ini;
}

// ---- cache ----

struct CacheEntry {
    // The stamp of the file contents that ini was parsed from; Load compares it with the file's
    // present stamp.
    FileStamp stamp;
    std::shared_ptr<const ParsedIni> ini;
};

// Guards Cache(). It is held for map access only, not while a file is read or parsed, and it is
// not recursive, so Load must not be called with it held.
std::mutex& CacheMutex() {
    static std::mutex m;
    return m;
}

std::unordered_map<std::string, CacheEntry>& Cache() {
    static std::unordered_map<std::string, CacheEntry> c;
    return c;
}

// One writer at a time within the process, so that two threads' read-modify-writes of
// one file do not lose each other's change.
std::mutex& WriteMutex() {
    static std::mutex m;
    return m;
}

enum class LoadStatus { Ok, Missing, Unreadable };

// ini is null unless status is Ok.
struct Loaded {
    LoadStatus status = LoadStatus::Missing;
    std::shared_ptr<const ParsedIni> ini;
};

// Returns the cached parse when the stamp still matches, else reads the file anew. Two threads may
// parse the same file at once; the later one to finish replaces the entry, and each keeps its own
// valid parse.
Loaded Load(const std::string& path) {
    Loaded out;
    FileStamp now;
    // A file without a stamp counts as missing, and its old parse is dropped from the cache.
    if (!StampOf(path, now)) {
        std::lock_guard<std::mutex> lock(CacheMutex());
        Cache().erase(path);
        return out;
    }
    {
        std::lock_guard<std::mutex> lock(CacheMutex());
        auto it = Cache().find(path);
        if (it != Cache().end() && it->second.stamp == now) {
            out.status = LoadStatus::Ok;
            out.ini = it->second.ini;
            return out;
        }
    }
    std::string text;
    FileStamp read;
    // Kept apart from Missing, because Modify may create a missing file but must refuse this one.
    if (!ReadWholeFile(path, text, read)) {
        out.status = LoadStatus::Unreadable;
        return out;
    }
    std::shared_ptr<const ParsedIni> ini = Parse(SplitLines(text));
    {
        std::lock_guard<std::mutex> lock(CacheMutex());
        // The entry takes the stamp that came with the read, not the one taken earlier, since the
        // file may have changed in between.
        Cache()[path] = CacheEntry{read, ini};
    }
    out.status = LoadStatus::Ok;
    out.ini = std::move(ini);
    return out;
}

// Readers get null for a missing and for an unreadable file alike.
std::shared_ptr<const ParsedIni> LoadForRead(const std::string& path) {
    Loaded l = Load(path);
    return l.status == LoadStatus::Ok ? l.ini : nullptr;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool ValidSectionName(std::string_view s) { return !HasLineBreak(s); }

// Refuses names that Classify would read back differently: "a=b" would become key a, and ";a" a
// comment.
bool ValidKeyName(std::string_view k) {
    k = Trim(k);
    return !k.empty() && !HasLineBreak(k) && k.find('=') == std::string_view::npos && k.front() != ';' &&
           k.front() != '[';
}

std::string KeyLine(std::string_view name, std::string_view value) {
    std::string line(name);
    line += '=';
    line += value;
    return line;
}

// Appends a new section at the end of the file, a blank line apart from what is before.
void AppendSection(std::vector<std::string>& lines, std::string_view section) {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(Trim(section)) + "]");
}

// Each line gets CR LF, two bytes counted in the total, so a file with bare LF ends has them
// converted by the first edit that changes it.
std::string Join(const std::vector<std::string>& lines) {
    std::size_t total = 0;
    for (const auto& l : lines) total += l.size() + 2;
    std::string text;
    text.reserve(total);
    for (const auto& l : lines) {
        text += l;
        text += "\r\n";
    }
    return text;
}

// Sets or deletes one key in the lines (parsed as ini): a new key goes at the end of
// its section, a new section at the end of the file.
void EditKey(const ParsedIni& ini, std::vector<std::string>& lines, bool& changed, std::string_view section,
             std::string_view key, std::optional<std::string_view> value) {
    const IniSection* s = ini.Find(section);
    if (!s) {
        if (!value) return;
        AppendSection(lines, section);
        lines.push_back(KeyLine(Trim(key), *value));
        changed = true;
        return;
    }
    auto it = s->index.find(Lower(Trim(key)));
    if (it != s->index.end()) {
        const IniKey& k = s->keys[it->second];
        if (!value) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k.line));
            changed = true;
        } else {
            // The key keeps its spelling from the file, but the line is rebuilt: setting "Size =
            // 5" to 5 gives "Size=5", which counts as a change.
            std::string line = KeyLine(k.name, *value);
            changed = changed || line != lines[k.line];
            lines[k.line] = std::move(line);
        }
        return;
    }
    if (!value) return;
    std::size_t after = s->keyLines.empty() ? s->lastContent : s->keyLines.back();
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), KeyLine(Trim(key), *value));
    changed = true;
}

// Replaces a section's content in the lines; missing data deletes the section.
void EditSection(const ParsedIni& ini, std::vector<std::string>& lines, bool& changed, std::string_view section,
                 const std::optional<IniPairs>& data) {
    const IniSection* s = ini.Find(section);
    std::vector<std::string> pairs;
    if (data) {
        pairs.reserve(data->size());
        for (const auto& [k, v] : *data) pairs.push_back(KeyLine(Trim(k), v));
    }
    if (!s) {
        if (!data) return;
        AppendSection(lines, section);
        lines.insert(lines.end(), pairs.begin(), pairs.end());
        changed = true;
        return;
    }
    std::vector<std::string> out;
    out.reserve(lines.size() + pairs.size());
    // Everything before the section is copied as it is. When data is missing, the copy resumes at
    // s->end below, which drops the header, keys and comments together.
    out.insert(out.end(), lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(s->header));
    if (data) {
        // Comments and other lines of the section stay where they are; the new pairs
        // take the place of the first key line.
        std::size_t insertAfter = s->keyLines.empty() ? s->lastContent : kNone;
        std::size_t nextKey = 0;
        // keyLines is in ascending order, so one cursor is enough. For header, comment, key,
        // comment, key the result is header, comment, the new pairs, comment. An empty list leaves
        // the header and comments without keys.
        for (std::size_t i = s->header; i < s->end; ++i) {
            bool isKey = nextKey < s->keyLines.size() && s->keyLines[nextKey] == i;
            if (isKey) {
                if (nextKey == 0) out.insert(out.end(), pairs.begin(), pairs.end());
                ++nextKey;
                continue;
            }
            out.push_back(lines[i]);
            if (i == insertAfter) out.insert(out.end(), pairs.begin(), pairs.end());
        }
    }
    out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(s->end), lines.end());
    // Compared as a whole, so that writing the same pairs again leaves the file untouched.
    changed = changed || out != lines;
    lines = std::move(out);
}

// Read-modify-write of one file; edit returns false to refuse, and leaves the lines as
// they are when nothing is to change.
template <class Edit>
bool Modify(const std::string& path, Edit edit, bool createNew = false) {
    // Held from the read to the cache update. CacheMutex is taken inside it, here and in Load;
    // taking the two in the opposite order elsewhere could deadlock.
    std::lock_guard<std::mutex> writeLock(WriteMutex());
    Loaded l = Load(path);
    if (l.status == LoadStatus::Unreadable) return false;   // never overwrite what we cannot read
    if (createNew && l.status != LoadStatus::Missing) return false;
    // Stands for a missing file: it has no lines, so the edits append their sections to nothing.
    static const ParsedIni empty;
    const ParsedIni& ini = l.ini ? *l.ini : empty;
    std::vector<std::string> lines = ini.lines;
    bool changed = false;
    if (!edit(ini, lines, changed)) return false;
    if (!changed) return true;
    std::string text = Join(lines);
    WriteResult w = createNew ? CreateFileExclusive(path, text) : ReplaceFileContents(path, text);
    if (!w.ok) return false;
    // The lines just written are parsed and cached under the stamp of the write, so the next Load
    // need not read the file again unless it has changed since.
    std::shared_ptr<const ParsedIni> fresh = Parse(std::move(lines));
    std::lock_guard<std::mutex> lock(CacheMutex());
    Cache()[path] = CacheEntry{w.written, std::move(fresh)};
    return true;
}

} // namespace

// A missing file, section or key all give nullopt; a key with nothing after '=' gives an empty
// string.
std::optional<std::string> IniFile::GetString(const std::string& path, std::string_view section,
                                              std::string_view key) {
    auto ini = LoadForRead(path);
    if (!ini) return std::nullopt;
    const IniSection* s = ini->Find(section);
    if (!s) return std::nullopt;
    auto it = s->index.find(Lower(Trim(key)));
    if (it == s->index.end()) return std::nullopt;
    return s->keys[it->second].value;
}

std::vector<std::string> IniFile::GetKeys(const std::string& path, std::string_view section) {
    std::vector<std::string> out;
    auto ini = LoadForRead(path);
    if (!ini) return out;
    const IniSection* s = ini->Find(section);
    if (!s) return out;
    out.reserve(s->keys.size());
    for (const auto& k : s->keys) out.push_back(k.name);
    return out;
}

std::vector<std::string> IniFile::GetSections(const std::string& path) {
    std::vector<std::string> out;
    auto ini = LoadForRead(path);
    if (!ini) return out;
    out.reserve(ini->sections.size());
    for (const auto& s : ini->sections) out.push_back(s.name);
    return out;
}

// A section without keys gives an empty list, which differs from the nullopt for a missing
// section.
std::optional<IniPairs> IniFile::GetSection(const std::string& path, std::string_view section) {
    auto ini = LoadForRead(path);
    if (!ini) return std::nullopt;
    const IniSection* s = ini->Find(section);
    if (!s) return std::nullopt;
    IniPairs out;
    out.reserve(s->keys.size());
    for (const auto& k : s->keys) out.emplace_back(k.name, k.value);
    return out;
}

bool IniFile::SectionExists(const std::string& path, std::string_view section) {
    auto ini = LoadForRead(path);
    return ini && ini->Find(section);
}

bool IniFile::WriteString(const std::string& path, std::string_view section, std::string_view key,
                          std::optional<std::string_view> value) {
    // A line break in the value would end the line early, and the rest would be read back as a
    // line of its own.
    if (!ValidSectionName(section) || !ValidKeyName(key) || (value && HasLineBreak(*value))) return false;
    return Modify(path, [&](const ParsedIni& ini, std::vector<std::string>& lines, bool& changed) {
        EditKey(ini, lines, changed, section, key, value);
        return true;
    });
}

bool IniFile::WriteSection(const std::string& path, std::string_view section,
                           const std::optional<IniPairs>& data) {
    if (!ValidSectionName(section)) return false;
    // All pairs are checked before Modify runs, so one bad pair leaves the file as it was.
    if (data) {
        for (const auto& [k, v] : *data)
            if (!ValidKeyName(k) || HasLineBreak(v)) return false;
    }
    return Modify(path, [&](const ParsedIni& ini, std::vector<std::string>& lines, bool& changed) {
        EditSection(ini, lines, changed, section, data);
        return true;
    });
}

// Applies the whole batch in one write: a bad edit anywhere in the list is refused before the file
// is touched.
bool IniFile::WriteEdits(const std::string& path, const std::vector<IniEdit>& edits, bool createNew) {
    for (const IniEdit& e : edits) {
        if (!ValidSectionName(e.section)) return false;
        if (e.key && (!ValidKeyName(*e.key) || (e.value && HasLineBreak(*e.value)))) return false;
    }
    return Modify(
        path,
        [&](const ParsedIni& ini, std::vector<std::string>& lines, bool& changed) {
            // Each edit sees the lines as the edits before it left them.
            std::shared_ptr<const ParsedIni> current;
            for (const IniEdit& e : edits) {
                // EditKey and EditSection rely on line numbers, which an earlier edit may have
                // shifted, so the lines are parsed again after each edit that changed them.
                const ParsedIni& now = current ? *current : ini;
                bool edited = false;
                if (e.key) {
                    std::optional<std::string_view> value;
                    if (e.value) value = *e.value;
                    EditKey(now, lines, edited, e.section, *e.key, value);
                } else {
                    // An edit without a key deletes the whole section.
                    EditSection(now, lines, edited, e.section, std::nullopt);
                }
                if (edited) {
                    changed = true;
                    current = Parse(lines);
                }
            }
            return true;
        },
        createNew);
}

// Makes the next Load read the file even if its stamp is unchanged. A parse already handed out
// lives on through its shared_ptr.
void IniFile::ForgetCached(const std::string& path) {
    std::lock_guard<std::mutex> lock(CacheMutex());
    Cache().erase(path);
}

void IniFile::ClearCache() {
    std::lock_guard<std::mutex> lock(CacheMutex());
    Cache().clear();
}

} // namespace kv
