// What entries are and how the text after them looks: the predicates, the walks up
// the enclosing elements, and the layout and style queries. None changes anything.
#include "document/StackEntry.h"

#include <algorithm>
#include <cmath>

#include "document/TSGMLStack.h"
#include "document/TagDefinition.h"
#include "shell/StringHelpers.h"

namespace {

// Colours keep red in the lowest byte and blue in the highest of the three, so 0x0000FF is (255,
// 0, 0). A value typed in RRGGBB order would swap red and blue.
constexpr std::uint32_t kGreen = 0x007F00;     // (0, 127, 0)
constexpr std::uint32_t kRed = 0x0000FF;       // (255, 0, 0)
constexpr std::uint32_t kBlack = 0;

// The ADD and DEL values, taken on first use and kept for the run.
struct RevisionStyles {
    // Colours and flags load separately, the first for GetTextColor and the second for
    // BuildLogFont, so each half has its own marker.
    bool haveColors = false;
    std::uint32_t addColor = kGreen;
    std::uint32_t delColor = kRed;
    bool haveFlags = false;
    std::uint32_t addFlags = 0;
    std::uint32_t delFlags = 0;
};

// One instance serves every entry and every table. Whichever non-null table is asked first fixes
// the values for all the others until ResetRevisionStyleCache runs.
RevisionStyles& Revision() {
    static RevisionStyles styles;
    return styles;
}

// Looks a tag up without moving the table's current index, which the view's
// switches rely on.
const TagDefinition* Lookup(const TSGMLStack* table, std::string_view name) {
    if (!table) return nullptr;
    // The comparison is case-sensitive, unlike FindEnclosing, and the first of several equal names
    // wins.
    for (int i = 0; i < table->Count(); ++i)
        if (const TagDefinition* d = table->GetAt(i); d && d->name == name) return d;
    return nullptr;
}

void LoadRevisionColors(const TSGMLStack* table) {
    RevisionStyles& r = Revision();
    // A null table leaves the marker unset, so the defaults apply for now and a later call with a
    // table can still load.
    if (r.haveColors || !table) return;
    const TagDefinition* add = Lookup(table, "ADD");
    const TagDefinition* del = Lookup(table, "DEL");
    // Three outcomes: a missing tag, or one without TK_HASCOLORS, gives the default green; a
    // coloured tag gives its foreground; a coloured tag with no foreground set gives black, not
    // green.
    r.addColor = (add && (add->kindFlags & TK_HASCOLORS)) ? add->foreground.value_or(kBlack) : kGreen;
    r.delColor = (del && (del->kindFlags & TK_HASCOLORS)) ? del->foreground.value_or(kBlack) : kRed;
    r.haveColors = true;
}

void LoadRevisionFlags(const TSGMLStack* table) {
    RevisionStyles& r = Revision();
    if (r.haveFlags || !table) return;
    const TagDefinition* add = Lookup(table, "ADD");
    const TagDefinition* del = Lookup(table, "DEL");
    r.addFlags = add ? add->formatFlags : 0;
    r.delFlags = del ? del->formatFlags : 0;
    r.haveFlags = true;
}

// 1 left, 2 centre, 3 right, 0 none, testing the tokens in the order given.
int JustificationFromTokens(std::string_view value, bool leftFirst) {
    // The order matters only when a value holds more than one token. With both LEFT and CENTER
    // present, leftFirst gives 1 and the other order gives 2. GetJustification asks with LEFT
    // first, GetOwnJustification with CENTER first.
    if (leftFirst) {
        if (StackEntry::ValueHasToken(value, "LEFT")) return 1;
        if (StackEntry::ValueHasToken(value, "CENTER")) return 2;
        if (StackEntry::ValueHasToken(value, "RIGHT")) return 3;
        return 0;
    }
    if (StackEntry::ValueHasToken(value, "CENTER")) return 2;
    if (StackEntry::ValueHasToken(value, "RIGHT")) return 3;
    if (StackEntry::ValueHasToken(value, "LEFT")) return 1;
    return 0;
}

double AttributeOrZero(const StackEntry* e, std::string_view name) {
    // Preset so that a lookup that stores nothing yields 0, which callers can add to a margin
    // without a test.
    double v = 0;
    e->GetAttributeDouble(name, v, true);
    return v;
}

// Inches to pixels, truncated toward zero; absurd attribute values stay in range.
int ToPixels(double inches, int resolution) {
    // At 96 pixels per inch, 0.35 gives 33.6 and so 33, and -0.35 gives -33. NaN and infinity
    // become 0. The clamp has to precede the cast, because converting a double outside the range
    // of int is undefined.
    double px = std::trunc(inches * resolution);
    if (!std::isfinite(px)) return 0;
    return static_cast<int>(std::clamp(px, -1.0e6, 1.0e6));
}

// The element itself, or its parent when it is EMPTY.
const StackEntry* ChainStart(const StackEntry* element) {
    // An EMPTY element encloses nothing, so it must not be listed as its own ancestor. The result
    // is null for a null argument and for an EMPTY element without parent. Walks that skip this
    // helper do include the EMPTY element itself.
    if (element && element->definition && (element->definition->kindFlags & TK_EMPTY)) return element->parent;
    return element;
}

} // namespace

// Needed after ADD or DEL definitions change, since loaded values are otherwise never read again.
// The next colour or font query reloads its half from the table that owns the entry asked.
void StackEntry::ResetRevisionStyleCache() { Revision() = RevisionStyles{}; }

// --- Predicates -------------------------------------------------------------------------

bool StackEntry::DefinitionHas(std::uint32_t kindFlag) const {
    // When several bits are passed, one match is enough; IsRevision relies on this to accept
    // either ADD or DEL.
    return CheckDefinition() && (definition->kindFlags & kindFlag) != 0;
}

bool StackEntry::IsEntity() const { return DefinitionHas(TK_ENTITY); }
bool StackEntry::IsHidden() const {
    if (!CheckDefinition()) return false;
    // Two independent causes: the definition hides every entry of its tag, while SE_TAILOREDOUT
    // hides this entry alone.
    return (definition->formatFlags & TF_HIDDEN) || (flags & SE_TAILOREDOUT);
}
bool StackEntry::IsEmpty() const { return DefinitionHas(TK_EMPTY); }
bool StackEntry::IsTransparent() const { return DefinitionHas(TK_TRANSPARENT); }
bool StackEntry::IsSubscript() const { return DefinitionHas(TK_SUBSCRIPT); }
bool StackEntry::IsSuperscript() const { return DefinitionHas(TK_SUPERSCRIPT); }
bool StackEntry::IsNote() const { return DefinitionHas(TK_NOTE); }
bool StackEntry::IsHDR() const { return DefinitionHas(TK_HDR); }
bool StackEntry::IsPartOrSubpart() const { return DefinitionHas(TK_PARTORSUBPART); }
bool StackEntry::IsSPT() const { return DefinitionHas(TK_SPT); }
bool StackEntry::IsRevision() const { return DefinitionHas(TK_ADD | TK_DEL); }
bool StackEntry::IsTBL() const { return DefinitionHas(TK_TBL); }
bool StackEntry::IsTHD() const { return DefinitionHas(TK_THD); }
bool StackEntry::IsPGE() const { return DefinitionHas(TK_PGE); }
bool StackEntry::IsNED() const { return DefinitionHas(TK_NED); }
bool StackEntry::IsSRF() const { return DefinitionHas(TK_SRF); }
bool StackEntry::IsTTL() const { return DefinitionHas(TK_TTL); }
bool StackEntry::IsADD() const { return DefinitionHas(TK_ADD); }
bool StackEntry::IsDEL() const { return DefinitionHas(TK_DEL); }
bool StackEntry::IsTAI() const { return DefinitionHas(TK_TAI); }
bool StackEntry::IsMTA() const { return DefinitionHas(TK_MTA); }
bool StackEntry::IsURL() const { return DefinitionHas(TK_URL); }
bool StackEntry::IsREF() const { return DefinitionHas(TK_REF); }
bool StackEntry::IsRID() const { return DefinitionHas(TK_RID); }
bool StackEntry::IsORG() const { return DefinitionHas(TK_ORG); }
bool StackEntry::IsRTL() const { return DefinitionHas(TK_RTL); }
bool StackEntry::IsSTL() const { return DefinitionHas(TK_STL); }
bool StackEntry::IsNUP() const { return DefinitionHas(TK_NUP); }
bool StackEntry::IsTAB() const { return DefinitionHas(TK_TAB); }
bool StackEntry::HasColors() const { return DefinitionHas(TK_HASCOLORS); }
bool StackEntry::HasAttributeList() const { return DefinitionHas(TK_HASATTRIBUTES); }
bool StackEntry::HasMargins() const { return CheckDefinition() && (definition->formatFlags & TF_HASMARGINS); }
bool StackEntry::HasRightMargin() const { return CheckDefinition() && definition->rightMargin != 0; }
bool StackEntry::IsPersistent() const { return CheckDefinition() && (definition->formatFlags & TF_PERSIST); }

bool StackEntry::HasJustification() const {
    if (!CheckDefinition()) return false;
    return HasAttribute("JUSTIFY") || definition->IsCentred();
}

bool StackEntry::IsStyled() const {
    if (!CheckDefinition()) return false;
    // A usable font in the definition settles the answer at once; the STYLE attribute counts only
    // when there is none, or when TF_UNSTYLED switches it off.
    if ((definition->formatFlags & TF_HASFONT) && !(definition->formatFlags & TF_UNSTYLED)) return true;
    // An end tag answers for its start tag. Requiring the partner to be a start tag keeps the
    // recursion to one step.
    if (IsEndTag()) return partner && partner->IsStartTag() && partner->IsStyled();
    const AttributeNode* style = FindAttribute("STYLE");
    return style && (ValueHasToken(style->value, "BOLD") || ValueHasToken(style->value, "ITALIC") ||
                     ValueHasToken(style->value, "UNDERLINE"));
}

// --- Walks ----------------------------------------------------------------------------------

const StackEntry* StackEntry::GetContainingElement() const {
    // This is the starting point of most walks below. In <A><B></B>, the start tag of B yields B,
    // but its end tag yields A, because text after </B> belongs to A again.
    if (IsStartTag()) return this;
    // An end tag without partner (only while a file is repaired) ends the chain.
    return partner ? partner->parent : nullptr;
}

StackEntry* StackEntry::GetContainingElement() {
    if (IsStartTag()) return this;
    return partner ? partner->parent : nullptr;
}

bool StackEntry::IsWithin(std::string_view name) const { return FindEnclosing(name) != nullptr; }

StackEntry* StackEntry::FindEnclosing(std::string_view name) const {
    // The starting element is tested too, so an entry can be within itself. Elements without
    // definition are passed over without ending the walk.
    for (const StackEntry* e = GetContainingElement(); e; e = e->parent)
        if (e->definition && EqualsNoCase(e->definition->name, name)) return const_cast<StackEntry*>(e);
    return nullptr;
}

bool StackEntry::IsWithinWhere(EntryPredicate predicate) const { return FindEnclosingWhere(predicate) != nullptr; }

StackEntry* StackEntry::FindEnclosingWhere(EntryPredicate predicate) const {
    if (!predicate) return nullptr;
    for (const StackEntry* e = GetContainingElement(); e; e = e->parent)
        if ((e->*predicate)()) return const_cast<StackEntry*>(e);
    return nullptr;
}

StackEntry* StackEntry::FindInElement(EntryPredicate predicate, EntryPredicate excluding) const {
    if (IsEndTag() || !predicate) return nullptr;
    // A null excluding predicate rejects nothing; otherwise an entry must satisfy the first
    // predicate and fail the second.
    auto matches = [&](const StackEntry* e) { return (e->*predicate)() && !(excluding && (e->*excluding)()); };
    // An EMPTY element has no content to scan, so only the entry itself is tested; the loop below
    // could otherwise run on into whatever follows it.
    if (definition && (definition->kindFlags & TK_EMPTY)) return matches(this) ? const_cast<StackEntry*>(this) : nullptr;
    // Without partner the element runs to the end of the list.
    for (const StackEntry* e = this; e && e != partner; e = e->next)
        if (matches(e)) return const_cast<StackEntry*>(e);
    return nullptr;
}

StackEntry* StackEntry::GetStructuralParent() const {
    // Starts at the parent, so the entry itself is never returned. An element without definition
    // counts as structural here, whereas GetStructuralDefinition skips it.
    for (StackEntry* e = parent; e; e = e->parent)
        if (!(e->definition && (e->definition->kindFlags & TK_TRANSPARENT))) return e;
    return nullptr;
}

TagDefinition* StackEntry::GetStructuralDefinition() const {
    for (const StackEntry* e = ChainStart(GetContainingElement()); e; e = e->parent)
        if (e->definition && !(e->definition->kindFlags & TK_TRANSPARENT)) return e->definition;
    return nullptr;
}

std::vector<StackEntry*> StackEntry::GetAncestors() const {
    std::vector<StackEntry*> out;
    // Innermost element first, outermost last.
    for (const StackEntry* e = ChainStart(GetContainingElement()); e; e = e->parent)
        out.push_back(const_cast<StackEntry*>(e));
    return out;
}

std::vector<TagDefinition*> StackEntry::GetAncestorDefinitions() const {
    std::vector<TagDefinition*> out;
    // Elements without definition add a null pointer, which keeps each index in step with
    // GetAncestors; callers must test before dereferencing.
    for (const StackEntry* e = ChainStart(GetContainingElement()); e; e = e->parent) out.push_back(e->definition);
    return out;
}

std::string StackEntry::GetPartOrSubpartValue() const {
    const StackEntry* part = FindEnclosingWhere(&StackEntry::IsPartOrSubpart);
    if (!part) return {};
    if (const AttributeNode* number = part->FindAttribute("")) return number->value;
    return {};
}

// --- Layout and style -------------------------------------------------------------------------

int StackEntry::GetOwnJustification() const {
    if (!CheckDefinition()) return 0;
    const StackEntry* holder = AttributeHolder();
    // A JUSTIFY attribute takes precedence even when its value holds no known token: the result is
    // then 0, and a centred definition is not consulted.
    if (const AttributeNode* j = holder ? holder->FindAttribute("JUSTIFY") : nullptr)
        return JustificationFromTokens(j->value, false);
    return definition->IsCentred() ? 2 : 0;
}

int StackEntry::GetJustification() const {
    for (const StackEntry* e = GetContainingElement(); e; e = e->parent) {
        if (const AttributeNode* j = e->FindAttribute("JUSTIFY")) {
            // An unrecognised value passes the question outward, skipping this element's own
            // centred definition. If the next element out is centred, the answer is 2.
            if (int r = JustificationFromTokens(j->value, true)) return r;
            continue;
        }
        if (e->definition && e->definition->IsCentred()) return 2;
    }
    // Left is the default here, so callers never get 0, which GetOwnJustification uses for "none".
    return 1;
}

double StackEntry::GetLeftMargin(bool definitionOnly) const {
    if (!definition) return 0;
    // Only this entry counts, not the elements around it. The definition's margin applies even
    // without TF_HASMARGINS, which gates the attribute alone: 0.5 plus a LEFTMARGIN of 0.25 gives
    // 0.75, or 0.5 with definitionOnly.
    double left = definition->leftMargin;
    if (!definitionOnly && (definition->formatFlags & TF_HASMARGINS) && !attributes.empty())
        left += AttributeOrZero(this, "LEFTMARGIN");
    return left;
}

void StackEntry::GetMarginsInPixels(int& left, int& right, int& justification, int resolution) const {
    left = right = justification = 0;
    // The root's margins are the page's.
    for (const StackEntry* e = GetContainingElement(); e && e->parent; e = e->parent) {
        if (e->definition) {
            int l = 0, r = 0;
            bool centred = false;
            e->definition->GetMarginsInPixels(l, r, centred, resolution);
            left += l;
            right += r;
            // Each level is truncated before it is added, so nested margins can come out smaller
            // than their sum: two of 0.33 at 96 pixels per inch give 31 + 31 = 62, while 0.66
            // would give 63.
            if (e->definition->formatFlags & TF_HASMARGINS)
                left += ToPixels(AttributeOrZero(e, "LEFTMARGIN"), resolution);
        }
        // The innermost non-zero value wins. It stays 0 when no element below the root sets one,
        // and the root is not asked, unlike in GetJustification.
        if (justification == 0 && e->definition) justification = e->GetOwnJustification();
    }
}

void StackEntry::GetMarginsAndIndent(double& left, double& right, double& indent) const {
    left = right = 0;
    for (const StackEntry* e = GetContainingElement(); e; e = e->parent) {
        // Unlike the pixel version, this walk includes the root and ignores definitions without
        // TF_HASMARGINS altogether.
        if (!e->definition || !(e->definition->formatFlags & TF_HASMARGINS)) continue;
        left += e->definition->leftMargin + AttributeOrZero(e, "LEFTMARGIN");
        right += e->definition->rightMargin;
    }
    // The indent comes from this entry's own attribute and does not accumulate over the enclosing
    // elements.
    indent = AttributeOrZero(this, "INDENT");
}

std::uint32_t StackEntry::GetStyleBits() const {
    // The definition's bits replace the entry's own flags instead of joining them. BuildLogFont
    // tests either result with the TF_ constants, so SE_BOLD, SE_ITALIC and SE_UNDERLINE must keep
    // the same bit values as their TF_ counterparts.
    if (definition && (definition->formatFlags & TF_HASFONT) && !(definition->formatFlags & TF_UNSTYLED))
        return definition->formatFlags & TF_STYLEBITS;
    return flags & (SE_BOLD | SE_ITALIC | SE_UNDERLINE);
}

std::uint32_t StackEntry::GetTextColor(bool ownColorsForEndTag) const {
    if (!CheckDefinition()) return kBlack;
    // Has to run before the colours are read, as they hold only the defaults until then.
    LoadRevisionColors(owner);
    const RevisionStyles& r = Revision();
    // Revision colours override the tag's own, and ADD wins when both flags are set.
    if (revisionFlags & SE_INADD) return r.addColor;
    if (revisionFlags & SE_INDEL) return r.delColor;
    if ((IsStartTag() || ownColorsForEndTag) && (definition->kindFlags & TK_HASCOLORS))
        return definition->foreground.value_or(kBlack);
    for (const StackEntry* e = parent; e; e = e->parent) {
        const TagDefinition* d = e->definition;
        // ADD and DEL are skipped because the revision flags tested above already decide whether
        // their colours apply. The nearest other coloured element ends the search, with black if
        // it has no foreground.
        if (d && (d->kindFlags & TK_HASCOLORS) && !(d->kindFlags & (TK_ADD | TK_DEL)))
            return d->foreground.value_or(kBlack);
    }
    return kBlack;
}

kv::FontDescription StackEntry::BuildLogFont(bool applyRevisionStyles) const {
    LoadRevisionFlags(owner);
    const RevisionStyles& r = Revision();
    kv::FontDescription font;
    const StackEntry* start = GetContainingElement();
    // TF_INHERIT belongs to the element whose text is asked about.
    const bool inherit = start && start->definition && (start->definition->formatFlags & TF_INHERIT);
    bool haveFace = false, haveHeight = false;
    std::int32_t height = 0;
    std::uint32_t bits = 0;
    for (const StackEntry* e = start; e; e = e->parent) {
        if (!e->IsStyled()) continue;
        if (e != this && e->definition) {
            // An enclosing ADD or DEL contributes only if this entry's revision flags agree; the
            // entry itself is exempt from the test.
            if ((e->definition->kindFlags & TK_ADD) && !(revisionFlags & SE_INADD)) continue;
            if ((e->definition->kindFlags & TK_DEL) && !(revisionFlags & SE_INDEL)) continue;
        }
        const TagDefinition* d = e->definition;
        const bool hasFont = d && d->font && (d->formatFlags & TF_HASFONT) && !(d->formatFlags & TF_UNSTYLED);
        if (hasFont && !haveFace && !(d->formatFlags & TF_INHERITFACE)) {
            font = *d->font;
            haveFace = true;
            // Copying the font also overwrites the height. If an inner element set 12 but inherits
            // its face, and an outer one supplies a face with height 10, this puts the 12 back.
            if (haveHeight) font.height = height;
        }
        // Face and height are sought separately, innermost first. A face found with
        // TF_INHERITHEIGHT keeps its own height unless an element further out supplies one.
        if (hasFont && !haveHeight && !(d->formatFlags & TF_INHERITHEIGHT)) {
            height = d->font->height;
            haveHeight = true;
            font.height = height;
        }
        // Styles of outer elements carry inward only if they are persistent or the starting
        // element has TF_INHERIT; face and height are not bound by this.
        if (e == start || e->IsPersistent() || inherit) bits |= e->GetStyleBits();
    }
    if (applyRevisionStyles) {
        // Revision styles are only added, so they can make text bold but cannot remove bold set by
        // an element.
        if (revisionFlags & SE_INADD) bits |= r.addFlags & TF_STYLEBITS;
        else if (revisionFlags & SE_INDEL) bits |= r.delFlags & TF_STYLEBITS;
    }
    // These four fields are always overwritten from the bits, so a weight of 600 copied with the
    // face ends as 400 unless TF_BOLD was collected.
    font.weight = (bits & TF_BOLD) ? 700 : 400;
    font.italic = (bits & TF_ITALIC) ? 1 : 0;
    font.underline = (bits & TF_UNDERLINE) ? 1 : 0;
    font.strikeOut = (bits & TF_STRIKEOUT) ? 1 : 0;
    return font;
}

int StackEntry::GetScriptLevel() const {
    int level = 0;
    for (const StackEntry* e = GetContainingElement(); e; e = e->parent) {
        if (!e->definition) continue;
        // Levels add up: a superscript inside a superscript gives 2, and one inside a subscript
        // gives 0. A definition with both flags counts as superscript.
        if (e->definition->kindFlags & TK_SUPERSCRIPT) ++level;
        else if (e->definition->kindFlags & TK_SUBSCRIPT) --level;
    }
    return level;
}
