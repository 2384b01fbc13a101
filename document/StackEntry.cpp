/*
 * Turns the text of a tag into attributes and back, and keeps its partner and parent links in step
 * as tags come and go. The constructor lexes attribute text with ParseAttributes, and
 * FormatAttributes quotes and escapes with that lexer's rules in mind. SetParent pairs an end tag
 * through FindPartner, then AdoptEnclosed takes in what lies between; ReparentChildren undoes this
 * and must run while the partner link still stands. SetAttribute and AddAttributeToken check the
 * size limit before changing anything, and a change to STYLE refreshes the style bits in flags.
 */
#include "document/StackEntry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "document/TSGMLBuffer.h"
#include "document/TSGMLStack.h"
#include "document/TableGridHooks.h"
#include "document/TagDefinition.h"
#include "platform/Prompt.h"
#include "resources/StringTable.h"
#include "shell/Services.h"
#include "shell/StringHelpers.h"

namespace {

constexpr unsigned kIdsMaxTagSize = 106;
constexpr const char* kMaxTagSizeText =
    "Unable to add this attribute; maximum tag size reached.\nPlease contact KORVANE customer support.";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decodes the character references a value may carry. Numeric references outside the
// printable single-byte range stay as written, so no control or marker byte can enter.
std::string DecodeEntities(std::string_view value) {
    if (value.find('&') == std::string_view::npos) return std::string(value);
    static constexpr struct { std::string_view name; char c; } kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
    };
    std::string out;
    out.reserve(value.size());
    std::size_t i = 0;
    while (i < value.size()) {
        char c = value[i];
        std::size_t semi = c == '&' ? value.find(';', i + 1) : std::string_view::npos;
        // At most seven characters may stand between "&" and ";", so a stray "&" does not pair
        // with a semicolon far along the value. The longest reference taken is thus nine
        // characters, as in "&#x000FF;", and FormatAttributes relies on that length.
        if (semi == std::string_view::npos || semi - i > 8) {
            out += c;
            ++i;
            continue;
        }
        std::string_view ref = value.substr(i + 1, semi - i - 1);
        bool done = false;
        for (const auto& n : kNamed) {
            if (ref == n.name) {
                out += n.c;
                done = true;
                break;
            }
        }
        if (!done && ref.size() > 1 && ref[0] == '#') {
            bool hex = ref[1] == 'x' || ref[1] == 'X';
            std::string_view digits = ref.substr(hex ? 2 : 1);
            unsigned code = 0;
            // The number has to use up all the digits: "&#65;" gives "A", while "&#65x;" and
            // "&#x;" stay as written.
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (!digits.empty() && ec == std::errc() && p == digits.data() + digits.size() && code >= 32 &&
                code <= 255 && code != 127) {
                out += static_cast<char>(code);
                done = true;
            }
        }
        if (done) {
            i = semi + 1;
        } else {
            // Only the "&" is copied and the scan goes on right behind it, so a reference that
            // starts inside the rejected text is still found: "&&lt;" gives "&<".
            out += c;
            ++i;
        }
    }
    return out;
}

// Leading number of a text as the C library reads it ("0.25in" gives 0.25, "x" 0).
double LeadingDouble(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    // from_chars takes a minus sign but no plus sign, so a plus is stepped over here.
    if (i < text.size() && text[i] == '+') ++i;
    double v = 0;
    auto [p, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    (void)p;
    // "inf" and "nan" are no measures.
    return ec == std::errc() && std::isfinite(v) ? v : 0.0;
}

// Reads the leading digits and ignores the rest, so "50%" gives 50 and "x" gives 0. The wider type
// lets a number too large for int be clamped: "99999999999" gives 2147483647. A number too large
// even for long long gives 0.
int LeadingInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    long long v = 0;
    auto [p, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
    (void)p;
    if (ec == std::errc::result_out_of_range) return 0;
    if (ec != std::errc()) return 0;
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

void ShowMaxTagSize() {
    Messages().Message(LoadStringOr(kIdsMaxTagSize, kMaxTagSizeText), "Error Adding Attribute",
                       kv::PromptIcon::Stop);
}

} // namespace

// --- Tokens ---------------------------------------------------------------------------

bool StackEntry::ValueHasToken(std::string_view value, std::string_view token) {
    std::size_t start = 0;
    // The "<=" lets the empty item after a trailing comma, or the single item of an empty value,
    // be compared too. Blanks are not trimmed: in "BOLD, ITALIC" the second item begins with a
    // blank and does not match "ITALIC".
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        std::size_t end = comma == std::string_view::npos ? value.size() : comma;
        if (EqualsNoCase(value.substr(start, end - start), token)) return true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return false;
}

// --- Construction -----------------------------------------------------------------------

StackEntry::StackEntry(TagDefinition* def, bool endTag, std::string_view attributeText, StackEntry* p,
                       StackEntry* n)
    : prev(p), next(n), definition(def) {
    // The neighbours are recorded only; the stack links them.
    if (endTag) flags = SE_ENDTAG;
    // Without a definition the entry is left with no attributes and no style bits, after the
    // message. The end-tag flag is set before this point because IsStartTag below reads it.
    if (!CheckDefinition()) return;
    if ((definition->kindFlags & TK_HASATTRIBUTES) && !attributeText.empty()) ParseAttributes(attributeText);
    if (IsStartTag()) UpdateStyleFromAttribute();
}

// Each pointer to this entry is changed only if it really points here, so an entry that was
// already taken out, or whose partner has been paired anew, goes without disturbing the others.
// The grid is told of the end but not deleted here.
StackEntry::~StackEntry() {
    // Neighbours recorded at construction are untouched unless they really link here.
    if (prev && prev->next == this) prev->next = next;
    if (next && next->prev == this) next->prev = prev;
    if (owner) {
        if (owner->head == this) owner->head = next;
        if (owner->tail == this) owner->tail = prev;
        if (owner->lastAdded == this) owner->lastAdded = nullptr;
    }
    if (partner && partner->partner == this) partner->partner = nullptr;
    if (grid) grid->OnEntryDestroyed();
}

// Returns false so that CheckDefinition can hand the result straight on as its own.
bool StackEntry::ReportMissingDefinition() const {
    Messages().Message("Corrupt StackEntry", "Error", kv::PromptIcon::Stop);
    return false;
}

// The attribute lexer. A name ends at a blank, "=" or double quote; a name without
// "=" has an empty value (as an empty value is written). A quoted value runs to its
// closing quote and keeps blanks and "="; an unquoted value runs to the next blank (a
// TAI value, which names options with blanks in them, to the next "=" or double
// quote). Control bytes in a value become blanks: no form of the file holds them there.
void StackEntry::ParseAttributes(std::string_view text) {
    const bool tai = definition && (definition->kindFlags & TK_TAI);
    auto isNameSep = [](char c) { return IsBlank(c) || c == '=' || c == '"'; };
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        while (i < n && isNameSep(text[i])) ++i;
        std::size_t nameStart = i;
        while (i < n && !isNameSep(text[i])) ++i;
        // Only separators were left, as with trailing blanks.
        if (i == nameStart) break;
        std::string_view name = text.substr(nameStart, i - nameStart);
        std::size_t j = i;
        while (j < n && IsBlank(text[j])) ++j;
        // The "/" that closes an XML empty element is no part of a last bare name, and
        // a name of nothing but it is none.
        if (j >= n && name.ends_with('/')) name.remove_suffix(1);
        if (name.empty()) break;
        // A name made up of slashes alone is skipped, and the lexer goes on behind the blanks that
        // follow it.
        if (name.find_first_not_of('/') == std::string_view::npos) {
            i = j;
            continue;
        }
        // A bare name. The scan position still stands right behind the name, so the next round
        // skips the blanks and takes up the following attribute.
        if (j >= n || text[j] != '=') {
            attributes.push_back({std::string(name.substr(0, kAttributeNameMax)), std::string()});
            continue;
        }
        ++j;
        while (j < n && IsBlank(text[j])) ++j;
        if (j >= n) {
            attributes.push_back({std::string(name.substr(0, kAttributeNameMax)), std::string()});
            break;
        }
        std::string raw;
        if (text[j] == '"') {
            // A value whose closing quote is absent runs to the end of the text.
            std::size_t close = text.find('"', j + 1);
            std::size_t end = close == std::string_view::npos ? n : close;
            raw.assign(text.substr(j + 1, end - j - 1));
            i = close == std::string_view::npos ? n : close + 1;
        } else if (tai) {
            // With options that contain blanks, an unquoted value also swallows the next name:
            // "OPT=A B X=1" gives OPT the value "A B X" and then a bare name "1". This is why
            // FormatAttributes leaves only the last attribute of a TAI tag unquoted.
            std::size_t k = j;
            while (k < n && text[k] != '=' && text[k] != '"') ++k;
            raw.assign(text.substr(j, k - j));
            i = k;
        } else {
            std::size_t k = j;
            while (k < n && !IsBlank(text[k])) {
                // Double quotes inside an unquoted value are dropped: x"y is read as xy.
                if (text[k] != '"') raw += text[k];
                ++k;
            }
            i = k;
        }
        // Decoding comes after the value has been cut out, so a "&quot;" in it cannot be taken for
        // the closing quote. The length limit below then counts decoded characters, and a
        // reference is not cut in half by it.
        std::string value = DecodeEntities(raw);
        if (value.size() > kAttributeValueMax) value.resize(kAttributeValueMax);
        for (char& c : value)
            if (static_cast<unsigned char>(c) < 32) c = ' ';
        attributes.push_back({std::string(name.substr(0, kAttributeNameMax)), std::move(value)});
    }
}

// --- Links ----------------------------------------------------------------------------------

StackEntry* StackEntry::Delete(bool withPartner) {
    // The return value is worked out before anything is destroyed. For A, <B>, </B>, deleting </B>
    // with its partner must return A, since the <B> directly before it goes as well.
    StackEntry* result = prev;
    StackEntry* other = partner;
    if (other && other == prev) result = other->prev;
    // The children move up while the partner link is intact, because ReparentChildren uses the
    // partner to know where the element ends.
    if (IsStartTag()) ReparentChildren();
    if (other) {
        if (withPartner) {
            if (other->IsStartTag()) other->ReparentChildren();
            // Both sides of the link are cut first, so that destroying one entry does not reach
            // into the other.
            other->partner = nullptr;
            partner = nullptr;
            if (other->owner) {
                other->owner->DestroyEntry(other);
            } else {
                if (other->prev) other->prev->next = other->next;
                if (other->next) other->next->prev = other->prev;
                other->prev = other->next = nullptr;
            }
        } else {
            other->partner = nullptr;
            partner = nullptr;
        }
    }
    if (owner) {
        // This entry must not be touched after the call; only the local result is used from here
        // on.
        owner->DestroyEntry(this);
    } else {
        // Not in any table: its holder owns it; only the links go.
        if (prev) prev->next = next;
        if (next) next->prev = prev;
        prev = next = nullptr;
    }
    return result;
}

// Takes the entry out of the list without destroying it. The children are given their new parent
// first, since ReparentChildren needs the entry's own links to find them and what stands before
// it.
void StackEntry::Unlink() {
    if (IsStartTag()) ReparentChildren();
    if (owner) {
        owner->DetachFromList(this);
    } else {
        if (prev) prev->next = next;
        if (next) next->prev = prev;
        prev = next = nullptr;
    }
    if (grid && IsStartTag() && definition && (definition->kindFlags & TK_TAB)) {
        grid->HideWindow();
        grid->InvalidateLayout();
    }
    // The flag is tested before it is set, so unlinking an entry that already carries it does not
    // record its reference a second time.
    if (owner && !(revisionFlags & SE_UNLINKED)) owner->m_unlinked.push_back(ref);
    revisionFlags |= SE_UNLINKED;
}

// A start tag takes its parent from the nearest earlier entry that is not EMPTY: a start tag there
// is the parent, while an end tag closes a sibling, whose parent is shared. In <A><B></B><C>, C
// finds </B> and gets A. With nothing before it the parent stays as it was. An end tag looks for
// its start tag instead, and without one nothing changes.
void StackEntry::SetParent() {
    if (IsStartTag()) {
        for (StackEntry* e = prev; e; e = e->prev) {
            if (e->definition && (e->definition->kindFlags & TK_EMPTY)) continue;
            if (e->IsStartTag()) parent = e;
            else if (e->partner) parent = e->partner->parent;
            break;
        }
        return;
    }
    if (StackEntry* start = FindPartner()) {
        // If the start tag was paired with another end tag, that one loses its link, so that two
        // end tags do not claim the same start tag.
        if (start->partner && start->partner != this && start->partner->partner == start)
            start->partner->partner = nullptr;
        start->partner = this;
        partner = start;
        // AdoptEnclosed does nothing without a partner, so the link has to be set first. The end
        // tag then shares the parent of its start tag.
        start->AdoptEnclosed();
        parent = start->parent;
    }
}

// Gives the direct children of this element the parent they would have if its tags were absent.
// The walk has to go forward: a later child takes its parent from the sibling before it, which has
// been corrected by then. In <A><B><C></C><D></D></B></A>, dropping B gives C the parent A, and D
// then gets A through </C>. Without a partner the walk runs to the end of the list.
void StackEntry::ReparentChildren() {
    if (IsEndTag()) return;
    for (StackEntry* child = next; child && child != partner; child = child->next) {
        // Deeper descendants have another parent and keep it.
        if (child->parent != this) continue;
        StackEntry* before = child->prev;
        // This entry is stepped over as if it were gone, and EMPTY tags because they enclose
        // nothing.
        while (before && (before == this || (before->definition && (before->definition->kindFlags & TK_EMPTY))))
            before = before->prev;
        // The end tag of a child with no content needs no work of its own; its parent is set
        // together with that of its start tag.
        if (before && before == child->partner) continue;
        StackEntry* newParent = nullptr;
        if (before) newParent = before->IsStartTag() ? before : (before->partner ? before->partner->parent : nullptr);
        // A parent must precede its child; none stands for the top of the list.
        child->parent = newParent;
        if (child->partner) child->partner->parent = newParent;
    }
}

// Entries between the two tags that had the same parent as this element become its children;
// deeper ones keep theirs. Putting W around B in <A><B></B></A> changes the parent of both B tags
// from A to W. The entry's own parent must be right before the call, and a null parent matches
// entries at the top of the list.
void StackEntry::AdoptEnclosed() {
    if (IsEndTag() || !partner) return;
    for (StackEntry* e = next; e && e != partner; e = e->next)
        if (e->parent == parent) e->parent = this;
}

TagMarker StackEntry::WriteMarker() const { return EncodeTagMarker(ref, IsEndTag()); }

StackEntry* StackEntry::GetPartner(std::string* marker) const {
    if (marker) *marker = partner ? partner->MarkerText() : std::string();
    return partner;
}

StackEntry* StackEntry::FindPartner(std::string* marker) const {
    if (marker) marker->clear();
    // EMPTY tags are nobody's partner.
    if (!definition || (definition->kindFlags & TK_EMPTY)) return nullptr;
    // The entry counts as one open tag; tags of the same definition raise or lower the count until
    // it reaches zero. From the outer start tag of <P><P></P></P> it runs 2, 1, 0 and ends at the
    // last tag. The partner links are not consulted, so this also works before they are set.
    int count = 1;
    const bool forward = IsStartTag();
    for (StackEntry* e = forward ? next : prev; e; e = forward ? e->next : e->prev) {
        // Definitions are compared by address, so both tags of a pair must refer to the same
        // TagDefinition object.
        if (e->definition != definition) continue;
        if (forward) count += e->IsStartTag() ? 1 : -1;
        else count += e->IsEndTag() ? 1 : -1;
        if (count == 0) {
            if (marker) *marker = e->MarkerText();
            return e;
        }
    }
    return nullptr;
}

// --- Text of the tag -----------------------------------------------------------------------------

std::string StackEntry::Format(bool bracketForm, bool xmlForm) const {
    std::string out = bracketForm ? (IsEndTag() ? "[/" : "[") : (IsEndTag() ? "</" : "<");
    // A tag without a definition still gets a visible placeholder name.
    if (CheckDefinition()) out += definition->name;
    else out += "???";
    out += FormatAttributes();
    // Only a start tag without partner closes itself.
    if (xmlForm && !partner && IsStartTag()) out += '/';
    out += bracketForm ? ']' : '>';
    return out;
}

std::string StackEntry::FormatAttributes() const {
    // A TAI value is read to the next "=" or double quote, blanks and all; any other
    // value to the next blank. A value holding what would end it reads back only in
    // double quotes.
    const bool tai = definition && (definition->kindFlags & TK_TAI);
    const char* const ends = tai ? "=\"" : " \"";
    std::string out;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const AttributeNode& a = attributes[i];
        out += ' ';
        out += a.name;
        // An empty value is written as the bare name, which ParseAttributes reads back as an empty
        // value.
        if (a.value.empty()) {
            // A bare name ending in "/" would lose it, read as an empty element's close.
            if (a.name.ends_with('/')) out += "=\"\"";
            continue;
        }
        out += '=';
        // Angle brackets would end or start a tag, and an "&" that reads as a reference
        // would be decoded: they go as references, which reading decodes.
        std::string value;
        value.reserve(a.value.size());
        for (std::size_t k = 0; k < a.value.size(); ++k) {
            // The ten characters looked at cover the longest reference DecodeEntities accepts; if
            // decoding shortens them, the "&" is escaped. A stored "&lt;" is written as "&amp;lt;"
            // and so comes back as "&lt;" rather than "<". A plain "&" shortly before a real
            // reference may be escaped as well, which does no harm, as it decodes to itself.
            const char c = a.value[k];
            if (c == '<') value += "&lt;";
            else if (c == '>') value += "&gt;";
            else if (c == '&' && DecodeEntities(a.value.substr(k, 10)).size() < std::min<std::size_t>(10, a.value.size() - k))
                value += "&amp;";
            else value += c;
        }
        // A TAI value would also run into the next attribute's name.
        const bool last = i + 1 == attributes.size();
        // Blanks at either end of a value are passed over when it is read unquoted.
        const bool edgeBlank = value.front() == ' ' || value.back() == ' ';
        if ((!tai || last) && !edgeBlank && value.find_first_of(ends) == std::string::npos) {
            out += value;
            continue;
        }
        out += '"';
        // A double quote in the value would end it early, so a "b is written as "a &quot;b".
        for (char c : value) {
            if (c == '"') out += "&quot;";
            else out += c;
        }
        out += '"';
    }
    return out;
}

std::string StackEntry::GetName() const { return CheckDefinition() ? definition->name : std::string(); }

std::string StackEntry::GetDescription() const {
    return CheckDefinition() ? definition->description : std::string();
}

std::string StackEntry::GetEntityText() const {
    std::string out;
    if (CheckDefinition()) definition->GetEntityText(out);
    return out;
}

std::optional<kv::FontDescription> StackEntry::CreateDefinitionFont() const {
    if (!CheckDefinition()) return std::nullopt;
    return definition->CreateFont();
}

void StackEntry::GetDefinitionMarginsInPixels(int& left, int& right, bool& centred, int resolution) const {
    // The outputs get their neutral values first, so they are defined even when there is no
    // definition to ask.
    left = right = 0;
    centred = false;
    if (CheckDefinition()) definition->GetMarginsInPixels(left, right, centred, resolution);
}

bool StackEntry::AllowsChild(std::string_view name) const {
    return CheckDefinition() && definition->AllowsChild(name);
}

bool StackEntry::AllowsAttribute(std::string_view name) const {
    return CheckDefinition() && definition->AllowsAttribute(name);
}

// Finds the entry's own marker first and then, from there, the partner's: forwards for a start
// tag, backwards for an end tag. The result is empty for EMPTY tags, for entries without a partner
// and when either marker is not found; *position is written only once both have been found.
std::string StackEntry::GetContentText(const TSGMLBuffer& document, long start, int direction,
                                       long* position) const {
    if (!definition || (definition->kindFlags & TK_EMPTY) || !partner) return {};
    long own = start;
    if (!document.FindText(MarkerText(), own, direction)) return {};
    long other = own;
    // The partner of an end tag stands before it.
    if (!document.FindText(partner->MarkerText(), other, IsStartTag() ? 1 : -1)) return {};
    if (position) *position = own;
    // The content starts behind the marker of the start tag, whichever of the two tags was asked.
    long from = IsStartTag() ? own + static_cast<long>(kMarkerSize) : other + static_cast<long>(kMarkerSize);
    long to = IsStartTag() ? other : own;
    if (to < from) return {};
    return document.GetPlainText(from, to);
}

// The search begins with this entry itself, so a caller looking for a further match has to start
// from the next one.
StackEntry* StackEntry::FindNextByName(std::string_view name, bool startTagsOnly) {
    for (StackEntry* e = this; e; e = e->next)
        if ((!startTagsOnly || e->IsStartTag()) && e->definition && EqualsNoCase(e->definition->name, name))
            return e;
    return nullptr;
}

StackEntry* StackEntry::FindPreviousByName(std::string_view name, bool startTagsOnly) {
    for (StackEntry* e = this; e; e = e->prev)
        if ((!startTagsOnly || e->IsStartTag()) && e->definition && EqualsNoCase(e->definition->name, name))
            return e;
    return nullptr;
}

// --- Attributes --------------------------------------------------------------------------------

AttributeNode* StackEntry::FindAttribute(std::string_view name) {
    // Names are compared exactly, case included, and the first match wins. ParseAttributes keeps
    // repeated names, so a tag may hold later ones that this lookup does not reach.
    for (AttributeNode& a : attributes)
        if (a.name == name) return &a;
    return nullptr;
}

const AttributeNode* StackEntry::FindAttribute(std::string_view name) const {
    for (const AttributeNode& a : attributes)
        if (a.name == name) return &a;
    return nullptr;
}

// Null for an end tag without a partner, so callers must check. HasAttribute and AttributeHasToken
// go through here, while the GetAttribute methods look only at the entry's own attributes.
const StackEntry* StackEntry::AttributeHolder() const {
    return IsEndTag() ? partner : this;
}

std::optional<std::string> StackEntry::GetAttribute(std::string_view name) const {
    if (const AttributeNode* a = FindAttribute(name)) return a->value;
    return std::nullopt;
}

// With clear false, out keeps its value when the attribute is absent, so a caller can put a
// default there beforehand.
bool StackEntry::GetAttribute(std::string_view name, std::string& out, bool clear) const {
    if (const AttributeNode* a = FindAttribute(name)) {
        out = a->value;
        return true;
    }
    if (clear) out.clear();
    return false;
}

// The return value tells only that the attribute exists: a value with no leading number gives 0
// and still returns true.
bool StackEntry::GetAttributeDouble(std::string_view name, double& out, bool clear) const {
    if (const AttributeNode* a = FindAttribute(name)) {
        out = LeadingDouble(a->value);
        return true;
    }
    if (clear) out = 0;
    return false;
}

bool StackEntry::GetAttributeInt(std::string_view name, int& out, bool clear) const {
    if (const AttributeNode* a = FindAttribute(name)) {
        out = LeadingInt(a->value);
        return true;
    }
    if (clear) out = 0;
    return false;
}

bool StackEntry::HasAttribute(std::string_view name) const {
    const StackEntry* holder = AttributeHolder();
    return holder && holder->FindAttribute(name) != nullptr;
}

bool StackEntry::AttributeHasToken(std::string_view name, std::string_view token) const {
    const StackEntry* holder = AttributeHolder();
    if (!holder) return false;
    const AttributeNode* a = holder->FindAttribute(name);
    return a && ValueHasToken(a->value, token);
}

// A tag whose only attribute is STYLE=BOLD counts 6 + 5 + 4 + 2 = 17.
std::size_t StackEntry::AttributeSize() const {
    std::size_t size = 6;
    for (const AttributeNode& a : attributes) size += a.name.size() + a.value.size() + 2;
    return size;
}

bool StackEntry::SetAttribute(std::string_view name, std::string_view value) {
    std::string key(name.substr(0, kAttributeNameMax));
    AttributeNode* a = FindAttribute(key);
    std::size_t size = AttributeSize();
    // Replacing counts only the difference of the values, adding counts the name and 2 more. From
    // STYLE=BOLD at 17, changing to ITALIC gives 17 - 4 + 6 = 19, and adding WIDTH=50 gives 17 + 5
    // + 2 + 2 = 26. ParseAttributes does not apply this limit, so a tag read with more refuses a
    // change until the new size fits.
    std::size_t newSize = a ? size - a->value.size() + value.size() : size + key.size() + 2 + value.size();
    if (newSize > kAttributeSizeMax) {
        ShowMaxTagSize();
        return false;
    }
    if (a) a->value.assign(value);
    else attributes.push_back({std::move(key), std::string(value)});
    // The style bits in flags are a copy of what STYLE says, and have to be renewed whenever it
    // changes.
    if (IsStartTag() && name == "STYLE") UpdateStyleFromAttribute();
    return true;
}

// Adds the token to the comma-separated value unless it is there already, which counts as success.
// A refusal for size leaves the attribute as it was.
bool StackEntry::AddAttributeToken(std::string_view name, std::string_view token) {
    std::string key(name.substr(0, kAttributeNameMax));
    AttributeNode* a = FindAttribute(key);
    if (a && !a->value.empty() && ValueHasToken(a->value, token)) return true;
    // One for the comma after an existing value, nothing for an empty one, name plus 2 for a new
    // attribute. Adding ITALIC to STYLE=BOLD gives 17 + 1 + 6 = 24.
    std::size_t grow = (a && !a->value.empty()) ? 1 : (a ? 0 : key.size() + 2);
    if (AttributeSize() + grow + token.size() > kAttributeSizeMax) {
        ShowMaxTagSize();
        return false;
    }
    if (!a) {
        attributes.push_back({std::move(key), std::string(token)});
    } else if (a->value.empty()) {
        a->value.assign(token);
    } else {
        a->value += ',';
        a->value += token;
    }
    if (IsStartTag() && name == "STYLE") UpdateStyleFromAttribute();
    return true;
}

// Rebuilds the value without the first item that matches, ignoring case; a second equal item
// stays. Empty items fall away in passing, so "BOLD,,ITALIC" less BOLD becomes "ITALIC".
void StackEntry::RemoveAttributeToken(std::string_view name, std::string_view token) {
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        if (it->name != name) continue;
        std::string rest;
        bool removed = false;
        std::string_view value = it->value;
        std::size_t start = 0;
        while (start <= value.size()) {
            std::size_t comma = value.find(',', start);
            std::size_t end = comma == std::string_view::npos ? value.size() : comma;
            std::string_view t = value.substr(start, end - start);
            if (!removed && EqualsNoCase(t, token)) {
                removed = true;
            } else if (!t.empty()) {
                if (!rest.empty()) rest += ',';
                rest += t;
            }
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        // Without a match the value is left exactly as it was, empty items included.
        if (!removed) return;
        // No attribute with an empty value is left behind when the last token goes.
        if (rest.empty()) attributes.erase(it);
        else it->value = std::move(rest);
        if (IsStartTag() && name == "STYLE") UpdateStyleFromAttribute();
        return;
    }
}

void StackEntry::RemoveAttribute(std::string_view name) {
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        if (it->name == name) {
            // erase invalidates the iterator, so the loop must be left here and not advanced.
            attributes.erase(it);
            if (IsStartTag() && name == "STYLE") UpdateStyleFromAttribute();
            return;
        }
    }
}

bool StackEntry::SetMarginAttribute(double value, std::string_view name) {
    double total = GetLeftMargin(true) + value;
    // The limit applies to the definition's left margin and the value together: with a definition
    // margin of 1.0, values from -1.0 to 3.0 pass. Written in this negated form the test also
    // refuses NaN.
    if (!(total >= 0.0 && total <= 4.0)) return false;
    char text[32];
    auto [p, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    if (ec != std::errc()) return false;
    std::string formatted(text, p);
    // A tiny negative value such as -0.001 rounds to "-0.00"; the sign is dropped.
    if (formatted == "-0.00") formatted = "0.00";
    return AddAttributeToken(name, formatted);
}

int StackEntry::GetTableWidth() const {
    if (!IsTAB()) return -1;
    int width = 0;
    // A width that is absent, not a number or outside 1 to 100 falls through to the full 100.
    if (GetAttributeInt("WIDTH", width, true) && width >= 1 && width <= 100) return width;
    return 100;
}

void StackEntry::UpdateStyleFromAttribute() {
    // The bits are cleared first, so a token taken out of STYLE, or the loss of the whole
    // attribute, switches its style off. The other bits, the end-tag flag among them, are kept.
    flags &= ~static_cast<std::uint32_t>(SE_BOLD | SE_ITALIC | SE_UNDERLINE);
    const AttributeNode* style = FindAttribute("STYLE");
    if (!style) return;
    if (ValueHasToken(style->value, "BOLD")) flags |= SE_BOLD;
    if (ValueHasToken(style->value, "ITALIC")) flags |= SE_ITALIC;
    if (ValueHasToken(style->value, "UNDERLINE")) flags |= SE_UNDERLINE;
}
