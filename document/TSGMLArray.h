#pragma once
// The table of a document kind's tag definitions, in the order of the INI file's CODES
// section, loaded from a tag-definition INI file (first written from the built-in tag
// set when it has no CODES section). The base of the document's tag stack.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/TagDefinition.h"
#include "platform/FontCatalog.h"

class AppIni;

class TSGMLArray {
public:
    static constexpr int kMaxDefinitions = 255;
    // Read limits of the INI values (characters).
    static constexpr std::size_t kCodesKeysMax = 1399;
    static constexpr std::size_t kValueMax = 254;
    static constexpr std::size_t kEntityMax = 99;
    static constexpr std::size_t kTagSetEntryMax = 254;
    static constexpr std::size_t kTagSetRulesMax = 79;
    static constexpr std::size_t kTagTextScratch = 60;

    TSGMLArray();
    virtual ~TSGMLArray();
    TSGMLArray(const TSGMLArray&) = delete;
    TSGMLArray& operator=(const TSGMLArray&) = delete;

    // Deletes every definition.
    void Clear();
    int Count() const { return static_cast<int>(m_definitions.size()); }

    // Exact (case-sensitive) lookup from slot 0; the hit becomes current, a miss sets
    // the current index to the count.
    TagDefinition* Find(std::string_view name);
    int FindIndex(std::string_view name);
    // The definition that a tag's text names ("<NAME ...>", "</NAME>", "NAME/"): leading
    // '<' and '/' skipped, at most size - 1 characters taken, cut at '>', '/' or a
    // blank. The name looked up goes to *scratch when given.
    TagDefinition* FindFromTagText(std::string_view tagText, std::string* scratch = nullptr,
                                   std::size_t size = kTagTextScratch);
    // None outside 0 to count - 1.
    TagDefinition* GetAt(int index) const;

    int CurrentIndex() const { return m_current; }
    TagDefinition* Current() const { return GetAt(m_current); }
    // TF_HIDDEN or TF_UNSTYLED of the current definition; nothing without one.
    void SetCurrentHidden(bool hidden);
    void SetCurrentUnstyled(bool unstyled);
    // TK_TRANSPARENT of the current definition; true without one.
    bool IsCurrentTransparent() const;
    // The lowest indent allowed: minus the largest left margin of the definitions that
    // allow INDENT; 0 when none does.
    double GetMinimumIndent() const;

    // Replaces the table by the definitions of an INI file. Without a CODES section the
    // built-in set is written into the file once and the file read once more; false
    // (and an empty table) when there is still no CODES key.
    bool LoadFromIni(AppIni& ini, std::string_view iniName, const kv::FontCatalog& fonts);

    // Writes the built-in set chosen by the INI name ("DOCUMENT.INI" set 2, "OTHER.INI"
    // set 3, any other name set 1) into the INI file: every tag, or only singleTag's
    // keys; clearFirst deletes the value sections (never CODES) beforehand. All of it
    // goes in one replacement of the file, and only into a tag-definition file (see
    // IsTagDefinitionIni; a missing file is created exclusively). False when nothing
    // was written.
    static bool WriteIniFromResources(AppIni& ini, std::string_view iniName,
                                      std::optional<std::string_view> singleTag, bool clearFirst);

    // Whether an INI name can hold a document's tag definitions: never one of the
    // program's settings files (registry.ini, kvsgml.ini); an existing file only when it
    // has a CODES section or is one of the kinds' INIs (SECTION.INI, DOCUMENT.INI,
    // OTHER.INI); a missing file can be created from the built-in set.
    static bool IsTagDefinitionIni(const AppIni& ini, std::string_view iniName);

    // One entry of a built-in set, split into its fields (trailing ones may be empty).
    struct TagSetEntry {
        std::string tag;
        std::string codes, margins, fonts, colors, attributes, entities;
        std::string rules;
    };
    // Set 1 to 3, entry 1 to the set's count; none when the table has no such entry.
    static std::optional<TagSetEntry> LoadTagSetEntry(int set, int index);
    // The number of tags of every built-in set.
    static int TagSetCount();
    // The set an INI name selects.
    static int TagSetForIni(std::string_view iniName);

private:
    std::vector<std::unique_ptr<TagDefinition>> m_definitions;
    std::vector<std::uint64_t> m_nameKeys;   // one per definition, for FindIndex
    int m_current = 0;
};
