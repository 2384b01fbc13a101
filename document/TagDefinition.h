#pragma once
// The definition of one tag name of a document kind: what kind of tag it is, how its
// text displays (font, colours, margins, centring), which attributes and children it
// allows, and an entity tag's replacement text. Read from a tag-definition INI file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FontCatalog.h"

class AppIni;

// TagDefinition::kindFlags: what the tag is.
enum TagKindFlags : std::uint32_t {
    TK_SUPERSCRIPT = 1u << 0,
    TK_SUBSCRIPT = 1u << 1,
    TK_HASATTRIBUTES = 1u << 2,
    TK_HASCOLORS = 1u << 3,
    TK_NED = 1u << 5,
    TK_DEL = 1u << 6,
    TK_ADD = 1u << 7,
    TK_PGE = 1u << 8,
    TK_NOTE = 1u << 9,
    TK_HDR = 1u << 10,
    TK_TAI = 1u << 11,
    TK_TBL = 1u << 12,
    TK_THD = 1u << 13,
    TK_PARTORSUBPART = 1u << 14,
    TK_SPT = 1u << 15,
    TK_MARKUP = 1u << 16,
    TK_SRF = 1u << 17,
    TK_TTL = 1u << 18,
    TK_MTA = 1u << 19,
    TK_URL = 1u << 20,
    TK_REF = 1u << 21,
    TK_RID = 1u << 22,
    TK_ORG = 1u << 23,
    TK_RTL = 1u << 24,
    TK_STL = 1u << 25,
    TK_NUP = 1u << 26,
    TK_TAB = 1u << 27,
    TK_ENTITY = 1u << 28,
    TK_EMPTY = 1u << 29,
    TK_TRANSPARENT = 1u << 30,
};

// TagDefinition::formatFlags: how the tag displays.
enum TagFormatFlags : std::uint32_t {
    TF_BOLD = 0x1,
    TF_ITALIC = 0x2,
    TF_UNDERLINE = 0x4,
    TF_STRIKEOUT = 0x8,
    TF_PERSIST = 0x10,
    TF_INHERIT = 0x20,
    TF_INHERITFACE = 0x40,
    TF_INHERITHEIGHT = 0x80,
    TF_HASFONT = 0x100,
    TF_UNSTYLED = 0x200,
    TF_HIDDEN = 0x400,
    TF_HASMARGINS = 0x2000,
    TF_CENTER = 0x4000,
};

constexpr std::uint32_t TF_STYLEBITS = TF_BOLD | TF_ITALIC | TF_UNDERLINE | TF_STRIKEOUT;
constexpr std::uint32_t TF_INHERITBITS = TF_INHERIT | TF_INHERITFACE | TF_INHERITHEIGHT;
// Centred reads bits 14 and 15 as 01; bit 15 is never set, but every writer clears it.
constexpr std::uint32_t TF_CENTERMASK = 0xC000;

// The attribute names a tag allows, in INI order, without duplicates.
class AttrNameNode {
public:
    static constexpr std::size_t kNameMax = 60;
    bool Contains(std::string_view name) const;    // case-sensitive
    void AddUnique(std::string_view name);         // cut to 60 characters
    const std::vector<std::string>& Names() const { return m_names; }
    bool Empty() const { return m_names.empty(); }
    bool operator==(const AttrNameNode&) const = default;
private:
    std::vector<std::string> m_names;
};

// The child tag names a tag allows ("ALLTAGS" allows all; "PCDATA" names no tag).
class RuleNode {
public:
    bool Contains(std::string_view name) const;    // case-sensitive
    void AddUnique(std::string_view name);
    const std::vector<std::string>& Names() const { return m_names; }
    bool Empty() const { return m_names.empty(); }
    bool operator==(const RuleNode&) const = default;
private:
    std::vector<std::string> m_names;
};

class TagDefinition {
public:
    // Read limits of the INI values (characters).
    static constexpr std::size_t kFontValueMax = 159;
    static constexpr std::size_t kColorValueMax = 159;
    static constexpr std::size_t kFaceNameMax = 31;
    static constexpr const char* kInheritFace = "Inherit";
    static constexpr const char* kDefaultFace = "Courier New";
    static constexpr std::int32_t kDefaultHeight = -10;

    // An empty description becomes the name; an empty entity text counts as none.
    TagDefinition(std::string_view name, std::optional<std::string_view> description, bool empty,
                  bool transparent, std::optional<std::string_view> entityText);

    // --- INI values -------------------------------------------------------------------
    // Read the tag's FONTS or COLORS value of the INI file and apply it.
    void ReadFont(const AppIni& ini, std::string_view iniName, const kv::FontCatalog& fonts);
    void ReadColors(const AppIni& ini, std::string_view iniName);
    // Apply a value already read. An empty font value changes nothing.
    void ApplyFont(std::string_view value, const kv::FontCatalog& fonts);
    void ApplyColors(std::string_view value);
    void ReadMargins(std::string_view value);
    void ReadAttributes(std::string_view value);
    void ReadRules(std::string_view value);
    // Writes the FONTS value (deletes the key without a font); the write's result.
    bool WriteFont(AppIni& ini, std::string_view iniName) const;
    // The FONTS value that WriteFont writes; empty without a font.
    std::string FontValue() const;

    // --- Dialog setters -----------------------------------------------------------------
    void SetFont(const kv::FontDescription& font, bool inherit, bool persist, bool superscript,
                 bool subscript);
    void ClearFont();
    // Two colour names separated by a comma; "BLACK,WHITE" only clears TK_HASCOLORS.
    void SetColors(std::string_view pair);
    void SetMargins(double left, double right, bool centre);
    void ClearMargins();
    // Recomputes TF_BOLD to TF_STRIKEOUT from the font description.
    void UpdateStyleBits();

    // --- Queries --------------------------------------------------------------------------
    // The font description to create, with face "Inherit" as "Courier New" and height 0
    // as 10 points; none without a font.
    std::optional<kv::FontDescription> CreateFont() const;
    void GetMargins(double& left, double& right, bool& centred) const;
    void GetMarginsInPixels(int& left, int& right, bool& centred, int resolution) const;
    bool IsCentred() const { return (formatFlags & TF_CENTERMASK) == TF_CENTER; }
    bool AllowsChild(std::string_view child) const;
    bool AllowsAttribute(std::string_view attribute) const;
    // Copies the entity text into out when there is one; out is untouched otherwise.
    bool GetEntityText(std::string& out) const;

    bool operator==(const TagDefinition&) const = default;

    std::string name;                           // case-sensitive
    std::string description;
    std::optional<std::string> entityText;
    AttrNameNode attributes;                    // meaningful with TK_HASATTRIBUTES
    RuleNode rules;                             // empty: every child allowed
    std::uint32_t kindFlags = 0;                // TagKindFlags
    std::uint32_t formatFlags = TF_INHERITBITS; // TagFormatFlags
    std::optional<kv::FontDescription> font;
    double leftMargin = 0;                      // inches
    double rightMargin = 0;
    std::optional<std::uint32_t> foreground;    // COLORREF
    std::optional<std::uint32_t> background;
};
