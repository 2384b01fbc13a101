#include "document/TSGMLArray.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/IniFile.h"
#include "resources/StringTable.h"
#include "shell/AppIni.h"
#include "shell/ProgramSettingsIo.h"
#include "shell/StringHelpers.h"

namespace {

// The value sections that a full rewrite of the built-in set deletes first (CODES stays).
constexpr std::string_view kValueSections[] = {"MARGINS", "FONTS", "COLORS", "ATTRIBUTES", "ENTITIES"};

// A set's entries and their rules share one block of 1000 ids (rules at entry + 100),
// so a set never holds more than 99 tags.
constexpr int kTagSetMax = IDS_TAGSET_RULES_OFFSET - 1;

bool Contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::string_view NextField(std::string_view& rest) {
    std::size_t bar = rest.find('|');
    std::string_view field = rest.substr(0, bar);
    rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    return field;
}

// The file-name part of an INI name or path.
std::string_view FileNameOf(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The program's own settings: never tag definitions, whatever a header says.
bool IsSettingsFile(std::string_view iniName) {
    const std::string_view name = FileNameOf(iniName);
    return EqualsNoCase(name, "registry.ini") || EqualsNoCase(name, kProgramIniFile);
}

bool IsKindIni(std::string_view iniName) {
    const std::string_view name = FileNameOf(iniName);
    return EqualsNoCase(name, "SECTION.INI") || EqualsNoCase(name, "DOCUMENT.INI") || EqualsNoCase(name, "OTHER.INI");
}

bool PathTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A file found at this path may take tag definitions.
bool MayHoldTagDefinitions(std::string_view iniName, const std::string& path) {
    return !PathTaken(path) || IsKindIni(iniName) || kv::IniFile::SectionExists(path, "CODES");
}

} // namespace

TSGMLArray::TSGMLArray() = default;
TSGMLArray::~TSGMLArray() = default;

void TSGMLArray::Clear() {
    m_definitions.clear();
    m_nameKeys.clear();
    m_current = 0;
}

namespace {

// The length and first seven bytes of a name in one word: most names are told apart
// by it without reaching their definitions.
std::uint64_t NameKey(std::string_view name) {
    std::uint64_t key = std::min<std::size_t>(name.size(), 255);
    const std::size_t n = std::min<std::size_t>(name.size(), 7);
    for (std::size_t i = 0; i < n; ++i) key |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * (i + 1));
    return key;
}

} // namespace

int TSGMLArray::FindIndex(std::string_view name) {
    // Every tag read from a file is looked up here. The keys follow the table, which
    // grows only by loading and shrinks only by clearing.
    if (m_nameKeys.size() != m_definitions.size()) {
        m_nameKeys.clear();
        for (const auto& def : m_definitions) m_nameKeys.push_back(NameKey(def->name));
    }
    const std::uint64_t key = NameKey(name);
    for (std::size_t i = 0; i < m_nameKeys.size(); ++i) {
        if (m_nameKeys[i] == key && m_definitions[i]->name == name) {
            m_current = static_cast<int>(i);
            return m_current;
        }
    }
    // A name changed after loading is still found by the full comparison.
    for (int i = 0; i < Count(); ++i) {
        if (m_definitions[static_cast<std::size_t>(i)]->name == name) {
            m_current = i;
            return i;
        }
    }
    m_current = Count();
    return -1;
}

TagDefinition* TSGMLArray::Find(std::string_view name) {
    int index = FindIndex(name);
    return index < 0 ? nullptr : m_definitions[static_cast<std::size_t>(index)].get();
}

TagDefinition* TSGMLArray::FindFromTagText(std::string_view tagText, std::string* scratch, std::size_t size) {
    std::size_t start = tagText.find_first_not_of("</");
    std::string_view name = start == std::string_view::npos ? std::string_view{} : tagText.substr(start);
    name = name.substr(0, size == 0 ? 0 : size - 1);
    name = name.substr(0, name.find_first_of("/> \t\r\n"));
    if (scratch) *scratch = std::string(name);
    return Find(name);
}

TagDefinition* TSGMLArray::GetAt(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return m_definitions[static_cast<std::size_t>(index)].get();
}

void TSGMLArray::SetCurrentHidden(bool hidden) {
    if (TagDefinition* def = Current())
        def->formatFlags = hidden ? (def->formatFlags | TF_HIDDEN) : (def->formatFlags & ~TF_HIDDEN);
}

void TSGMLArray::SetCurrentUnstyled(bool unstyled) {
    if (TagDefinition* def = Current())
        def->formatFlags = unstyled ? (def->formatFlags | TF_UNSTYLED) : (def->formatFlags & ~TF_UNSTYLED);
}

bool TSGMLArray::IsCurrentTransparent() const {
    const TagDefinition* def = Current();
    return !def || (def->kindFlags & TK_TRANSPARENT) != 0;
}

double TSGMLArray::GetMinimumIndent() const {
    bool found = false;
    double largest = 0;
    for (const auto& def : m_definitions) {
        if (!def->AllowsAttribute("INDENT")) continue;
        if (!found || def->leftMargin > largest) largest = def->leftMargin;
        found = true;
    }
    return found ? -largest : 0.0;
}

bool TSGMLArray::LoadFromIni(AppIni& ini, std::string_view iniName, const kv::FontCatalog& fonts) {
    Clear();
    std::vector<std::string> keys = ini.GetIniKeys("CODES", kCodesKeysMax + 1, iniName);
    if (keys.empty()) {
        // Once only: a file that cannot be written stays without CODES.
        WriteIniFromResources(ini, iniName, std::nullopt, false);
        keys = ini.GetIniKeys("CODES", kCodesKeysMax + 1, iniName);
        if (keys.empty()) return false;
    }
    // Resolved once, not for each of the many reads below.
    const std::string path = ini.ResolveForRead(iniName);
    for (const std::string& key : keys) {
        if (Count() >= kMaxDefinitions) break;
        if (key.empty()) continue;
        std::string codes = ini.GetIniString("CODES", key, "", kValueMax + 1, path);
        std::string description = codes;
        bool empty = false;
        bool transparent = false;
        if (std::size_t comma = codes.find(','); comma != std::string::npos) {
            description = codes.substr(0, comma);
            std::string_view rest = std::string_view(codes).substr(comma + 1);
            empty = Contains(rest, "EMPTY");
            transparent = Contains(rest, "TRANSPARENT");
        }
        std::string entity = ini.GetIniString("ENTITIES", key, "", kEntityMax + 1, path);
        if (EqualsNoCase(description, "-- End of Section --")) description = "    -- End of Section --";

        auto def = std::make_unique<TagDefinition>(key, description, empty, transparent, entity);
        def->ReadFont(ini, path, fonts);
        def->ReadColors(ini, path);
        if (std::string v = ini.GetIniString("MARGINS", key, "", kValueMax + 1, path); !v.empty())
            def->ReadMargins(v);
        if (std::string v = ini.GetIniString("ATTRIBUTES", key, "", kValueMax + 1, path); !v.empty())
            def->ReadAttributes(v);
        if (std::string v = ini.GetIniString("RULES", key, "", kValueMax + 1, path); !v.empty())
            def->ReadRules(v);
        m_definitions.push_back(std::move(def));
    }
    m_current = Count();
    return true;
}

int TSGMLArray::TagSetCount() {
    const std::string* text = LoadString(IDS_TAGSET_COUNT);
    if (!text) return 0;
    int count = 0;
    auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), count);
    (void)ptr;
    if (ec != std::errc() || count < 0) return 0;
    return count > kTagSetMax ? kTagSetMax : count;
}

int TSGMLArray::TagSetForIni(std::string_view iniName) {
    if (EqualsNoCase(iniName, "DOCUMENT.INI")) return 2;
    if (EqualsNoCase(iniName, "OTHER.INI")) return 3;
    return 1;
}

std::optional<TSGMLArray::TagSetEntry> TSGMLArray::LoadTagSetEntry(int set, int index) {
    if (set < 1 || set > 3 || index < 1 || index > kTagSetMax) return std::nullopt;
    const unsigned base = set == 1 ? IDS_TAGSET1 : set == 2 ? IDS_TAGSET2 : IDS_TAGSET3;
    const unsigned id = base + static_cast<unsigned>(index);
    const std::string* text = LoadString(id);
    if (!text) return std::nullopt;
    std::string_view entry = std::string_view(*text).substr(0, kTagSetEntryMax);
    std::size_t equals = entry.find('=');
    if (equals == 0 || equals == std::string_view::npos) return std::nullopt;

    TagSetEntry result;
    result.tag = std::string(entry.substr(0, equals));
    std::string_view rest = entry.substr(equals + 1);
    for (std::string* field : {&result.codes, &result.margins, &result.fonts, &result.colors, &result.attributes,
                               &result.entities})
        *field = std::string(NextField(rest));
    result.rules = LoadStringOr(id + IDS_TAGSET_RULES_OFFSET).substr(0, kTagSetRulesMax);
    return result;
}

bool TSGMLArray::IsTagDefinitionIni(const AppIni& ini, std::string_view iniName) {
    if (iniName.empty() || IsSettingsFile(iniName)) return false;
    return MayHoldTagDefinitions(iniName, ini.ResolveForRead(iniName));
}

bool TSGMLArray::WriteIniFromResources(AppIni& ini, std::string_view iniName,
                                       std::optional<std::string_view> singleTag, bool clearFirst) {
    if (iniName.empty() || IsSettingsFile(iniName)) return false;
    std::vector<kv::IniEdit> edits;
    auto put = [&edits](std::string_view section, std::string_view key, std::optional<std::string_view> value) {
        edits.push_back({std::string(section), std::string(key),
                         value ? std::optional<std::string>(std::string(*value)) : std::nullopt});
    };
    if (clearFirst) {
        edits.push_back({"RULES", std::nullopt, std::nullopt});
        for (std::string_view section : kValueSections) edits.push_back({std::string(section), std::nullopt, std::nullopt});
    }

    const int set = TagSetForIni(iniName);
    const int count = TagSetCount();
    for (int i = 1; i <= count; ++i) {
        std::optional<TagSetEntry> entry = LoadTagSetEntry(set, i);
        if (!entry) continue;
        if (singleTag && *singleTag != entry->tag) continue;

        put("CODES", entry->tag, entry->codes);
        if (singleTag) {
            put("RULES", entry->tag, std::nullopt);
            for (std::string_view section : kValueSections) put(section, entry->tag, std::nullopt);
        }
        if (!entry->rules.empty()) put("RULES", entry->tag, entry->rules);
        const std::pair<std::string_view, const std::string*> values[] = {
            {"MARGINS", &entry->margins},       {"FONTS", &entry->fonts},
            {"COLORS", &entry->colors},         {"ATTRIBUTES", &entry->attributes},
            {"ENTITIES", &entry->entities},
        };
        for (const auto& [section, value] : values)
            if (!value->empty()) put(section, entry->tag, *value);
    }

    // One replacement of the whole file, so a full disk never leaves part of the set; a
    // missing file is created only while its name is free.
    auto writeTo = [&](const std::string& path) {
        if (!MayHoldTagDefinitions(iniName, path)) return false;
        return ini.WriteIniEdits(edits, path, false, !PathTaken(path));
    };
    // A full set may create the file in the INI folder; a single tag's keys go where
    // the file already is. When the INI folder refuses, the name as given is used.
    const std::string first = ini.ResolveForWrite(iniName, !singleTag);
    if (writeTo(first)) return true;
    if (singleTag) return false;
    const std::string fallback = ini.ResolveForWrite(iniName, false);
    return fallback != first && writeTo(fallback);
}
