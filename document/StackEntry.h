#pragma once
// One start or end tag of a document. Entries form a doubly linked list in document
// order inside their TSGMLStack, each linked to its partner (the matching end or start
// tag) and to its parent (the start tag of the element that encloses it). The stack's
// entry table owns every entry; an entry taken out for undo stays in the table (and so
// stays decodable from its marker) until it is linked again or destroyed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/TagMarker.h"
#include "platform/FontCatalog.h"

class TagDefinition;
class TSGMLStack;
class TSGMLBuffer;
class TableGridHooks;

// StackEntry::flags
enum StackEntryFlags : std::uint32_t {
    SE_BOLD = 0x1,
    SE_ITALIC = 0x2,
    SE_UNDERLINE = 0x4,
    SE_TAILOREDOUT = 1u << 11,
    SE_ENDTAG = 1u << 12,
};

// StackEntry::revisionFlags
enum RevisionFlags : std::uint32_t {
    SE_INADD = 0x1,
    SE_INDEL = 0x2,
    SE_UNLINKED = 0x4,
};

// One attribute. The unnamed attribute holds a part or subpart number.
struct AttributeNode {
    std::string name;    // at most 60 characters
    std::string value;
};

constexpr std::size_t kAttributeNameMax = 60;
constexpr std::size_t kAttributeValueMax = 190;   // a value read from a file is cut here
constexpr std::size_t kAttributeSizeMax = 200;    // of all attributes of a tag

class StackEntry;
using EntryPredicate = bool (StackEntry::*)() const;

class StackEntry {
public:
    // Parses the attribute text; does not touch the neighbours.
    StackEntry(TagDefinition* definition, bool endTag, std::string_view attributeText = {},
               StackEntry* prev = nullptr, StackEntry* next = nullptr);
    // Takes the entry out of its neighbours' links and tells its grid.
    ~StackEntry();
    StackEntry(const StackEntry&) = delete;
    StackEntry& operator=(const StackEntry&) = delete;

    TSGMLStack* owner = nullptr;
    StackEntry* prev = nullptr;
    StackEntry* parent = nullptr;
    StackEntry* partner = nullptr;
    StackEntry* next = nullptr;
    TagDefinition* definition = nullptr;
    std::vector<AttributeNode> attributes;
    TableGridHooks* grid = nullptr;         // only on a TAB start tag edited as a grid
    std::uint32_t flags = 0;                // StackEntryFlags
    std::uint32_t revisionFlags = 0;        // RevisionFlags
    std::uint32_t ref = 0;                  // reference in the owner's entry table

    bool IsEndTag() const { return (flags & SE_ENDTAG) != 0; }
    bool IsStartTag() const { return !IsEndTag(); }

    // --- Links ---------------------------------------------------------------------
    // Destroys the entry (and its partner when asked); returns the entry before it (the
    // partner's predecessor when the partner stands directly before it).
    StackEntry* Delete(bool withPartner);
    void Unlink();
    void SetParent();
    void ReparentChildren();
    void AdoptEnclosed();

    TagMarker WriteMarker() const;
    std::string MarkerText() const { return MarkerString(WriteMarker()); }
    // The partner, and its marker (empty when there is none).
    StackEntry* GetPartner(std::string* marker = nullptr) const;
    // Searches the list for the partner by counting same-definition tags.
    StackEntry* FindPartner(std::string* marker = nullptr) const;

    // --- Text of the tag ---------------------------------------------------------------
    // "<NAME attrs>" or "</NAME>"; the bracket form "[NAME attrs]". In the XML form a
    // start tag without partner gets a "/" before the closing bracket.
    std::string Format(bool bracketForm, bool xmlForm) const;
    std::string FormatAttributes() const;

    std::string GetName() const;
    std::string GetDescription() const;
    std::string GetEntityText() const;
    std::optional<kv::FontDescription> CreateDefinitionFont() const;
    void GetDefinitionMarginsInPixels(int& left, int& right, bool& centred, int resolution) const;
    bool AllowsChild(std::string_view name) const;
    bool AllowsAttribute(std::string_view name) const;

    // The plain text between the entry's marker and its partner's (deleted text left
    // out), searched from start in the direction given; the start position goes to
    // *position.
    std::string GetContentText(const TSGMLBuffer& document, long start, int direction,
                               long* position = nullptr) const;

    StackEntry* FindNextByName(std::string_view name, bool startTagsOnly);
    StackEntry* FindPreviousByName(std::string_view name, bool startTagsOnly);

    // --- Attributes --------------------------------------------------------------------
    std::optional<std::string> GetAttribute(std::string_view name) const;
    bool GetAttribute(std::string_view name, std::string& out, bool clear) const;
    bool GetAttributeDouble(std::string_view name, double& out, bool clear) const;
    bool GetAttributeInt(std::string_view name, int& out, bool clear) const;
    bool HasAttribute(std::string_view name) const;
    bool AttributeHasToken(std::string_view name, std::string_view token) const;
    // Refused (false, with a message) when the tag's attribute size would pass 200.
    bool SetAttribute(std::string_view name, std::string_view value);
    bool AddAttributeToken(std::string_view name, std::string_view token);
    void RemoveAttributeToken(std::string_view name, std::string_view token);
    void RemoveAttribute(std::string_view name);
    bool SetMarginAttribute(double value, std::string_view name);
    int GetTableWidth() const;
    void UpdateStyleFromAttribute();
    // Sum over the attributes of name + value + 2, plus 6.
    std::size_t AttributeSize() const;

    // --- Predicates (one bit of the definition each) -----------------------------------
    bool IsEntity() const;
    bool IsHidden() const;
    bool IsEmpty() const;
    bool IsTransparent() const;
    bool IsSubscript() const;
    bool IsSuperscript() const;
    bool IsNote() const;
    bool IsHDR() const;
    bool IsPartOrSubpart() const;
    bool IsSPT() const;
    bool IsRevision() const;
    bool IsTBL() const;
    bool IsTHD() const;
    bool IsPGE() const;
    bool IsNED() const;
    bool IsSRF() const;
    bool IsTTL() const;
    bool IsADD() const;
    bool IsDEL() const;
    bool IsTAI() const;
    bool IsMTA() const;
    bool IsURL() const;
    bool IsREF() const;
    bool IsRID() const;
    bool IsORG() const;
    bool IsRTL() const;
    bool IsSTL() const;
    bool IsNUP() const;
    bool IsTAB() const;
    bool HasColors() const;
    bool HasAttributeList() const;
    bool HasMargins() const;
    bool HasRightMargin() const;
    bool IsPersistent() const;
    bool HasJustification() const;
    bool IsStyled() const;

    // --- Walks ---------------------------------------------------------------------------
    // The element whose content follows the entry: a start tag itself, an end tag its
    // partner's parent.
    const StackEntry* GetContainingElement() const;
    StackEntry* GetContainingElement();
    bool IsWithin(std::string_view name) const;
    StackEntry* FindEnclosing(std::string_view name) const;
    bool IsWithinWhere(EntryPredicate predicate) const;
    StackEntry* FindEnclosingWhere(EntryPredicate predicate) const;
    StackEntry* FindInElement(EntryPredicate predicate, EntryPredicate excluding = nullptr) const;
    StackEntry* GetStructuralParent() const;
    TagDefinition* GetStructuralDefinition() const;
    // The element (its parent when it is EMPTY) and all its ancestors, innermost first.
    std::vector<StackEntry*> GetAncestors() const;
    std::vector<TagDefinition*> GetAncestorDefinitions() const;
    std::string GetPartOrSubpartValue() const;

    // --- Layout and style ------------------------------------------------------------------
    int GetOwnJustification() const;    // 0 none, 1 left, 2 centre, 3 right
    int GetJustification() const;       // 1, 2 or 3, inherited
    double GetLeftMargin(bool definitionOnly) const;
    void GetMarginsInPixels(int& left, int& right, int& justification, int resolution) const;
    void GetMarginsAndIndent(double& left, double& right, double& indent) const;
    std::uint32_t GetStyleBits() const;
    // COLORREF (0x00BBGGRR).
    std::uint32_t GetTextColor(bool ownColorsForEndTag = false) const;
    kv::FontDescription BuildLogFont(bool applyRevisionStyles) const;
    int GetScriptLevel() const;

    // The ADD and DEL colours and format flags are taken on first use and kept for the
    // run; tests start afresh with this.
    static void ResetRevisionStyleCache();

    // Whether a comma-separated value holds the token as a whole item, ignoring case.
    static bool ValueHasToken(std::string_view value, std::string_view token);

private:
    friend class TSGMLStack;
    void ParseAttributes(std::string_view text);
    // Shows "Corrupt StackEntry" when there is none; asked on every predicate, so the
    // common case stays inline.
    bool CheckDefinition() const { return definition != nullptr || ReportMissingDefinition(); }
    bool ReportMissingDefinition() const;
    AttributeNode* FindAttribute(std::string_view name);
    const AttributeNode* FindAttribute(std::string_view name) const;
    // The entry whose attributes answer for this one: an end tag's start tag.
    const StackEntry* AttributeHolder() const;
    bool DefinitionHas(std::uint32_t kindFlag) const;
};
