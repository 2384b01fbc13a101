/*
 * Holds what is known of one tag: its kind, font, colours, margins, allowed attributes and allowed
 * children. The Read and Apply functions parse comma-separated profile values into these fields,
 * the Set and Clear functions change them directly, and FontValue turns the font back into text
 * that ApplyFont can read. Two flag words run alongside the fields: kindFlags for the tag's kind,
 * colours and raised or lowered text, formatFlags for font and margin state. A change to the font
 * must end in UpdateStyleBits, which derives the style flags from it.
 */
#include "document/TagDefinition.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "document/ColorTable.h"
#include "shell/AppIni.h"
#include "shell/StringHelpers.h"

namespace {

// Font sizes beyond this are taken as malformed (inherited size).
constexpr long long kFontSizeMax = 32767;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool Contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The leading integer of a text, as the profile values are read: blanks skipped, a sign
// allowed, anything after the digits ignored; 0 when there is none or it is too large.
long long LeadingInteger(std::string_view text, long long limit) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    // std::from_chars takes a minus sign but no plus sign, so a plus is removed by hand.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)ptr;
    // A number too large for long long fails with an error code and gives 0 just like one beyond
    // the limit. From "12,BOLD" the result is 12, as parsing stops at the comma.
    if (ec != std::errc() || value > limit || value < -limit) return 0;
    return value;
}

// The leading decimal number of a text in any locale; 0 when there is none, it is not
// finite or it is out of range.
double LeadingDecimal(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // The first character after an optional minus must be a digit or a point, so ".5" and "-.5"
    // pass while a lone "-" gives 0.
    std::size_t digitAt = (!text.empty() && text.front() == '-') ? 1 : 0;
    if (digitAt >= text.size()) return 0;
    char c = text[digitAt];
    if (!(c >= '0' && c <= '9') && c != '.') return 0;   // no "inf" or "nan"
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    (void)ptr;
    if (ec != std::errc() || !std::isfinite(value)) return 0;
    return value;
}

// Calls f for each non-empty, blank-trimmed comma-separated token.
template <typename F>
void ForEachToken(std::string_view value, F f) {
    // "A, ,B" calls f for A and B; the blank piece between them is trimmed to nothing and skipped.
    while (true) {
        std::size_t comma = value.find(',');
        std::string_view token = Trim(value.substr(0, comma));
        if (!token.empty()) f(token);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
}

// Makes a font height negative or leaves it 0; applying it twice changes nothing. The smallest
// 32-bit value is moved up by one so that its sign can later be turned without overflow.
std::int32_t NegativeHeight(std::int32_t height) {
    if (height == std::numeric_limits<std::int32_t>::min()) return -std::numeric_limits<std::int32_t>::max();
    return height > 0 ? -height : height;
}

// Cuts toward zero: 0.33 inches at 96 pixels per inch is 31.68 and becomes 31. The value is
// clamped before the cast because converting a double outside the range of int is undefined, and
// NaN is handled first because clamping does not remove it.
int ToPixels(double inches, int resolution) {
    double pixels = std::trunc(inches * resolution);
    if (std::isnan(pixels)) return 0;
    pixels = std::clamp(pixels, static_cast<double>(std::numeric_limits<int>::min()),
                        static_cast<double>(std::numeric_limits<int>::max()));
    return static_cast<int>(pixels);
}

double FiniteOrZero(double value) { return std::isfinite(value) ? value : 0; }

// Matches the exact upper-case name; names not in the table get 0. Some names carry two bits, so a
// test for TK_NOTE also finds HDR and one for TK_PARTORSUBPART finds both PRT and SPT.
std::uint32_t KindFromName(std::string_view name) {
    struct NameKind {
        std::string_view name;
        std::uint32_t kind;
    };
    static constexpr NameKind kKinds[] = {
        {"NED", TK_NED},
        {"DEL", TK_DEL | TK_MARKUP},
        {"ADD", TK_ADD | TK_MARKUP},
        {"PGE", TK_PGE},
        {"NTE", TK_NOTE},
        {"HDR", TK_NOTE | TK_HDR},
        {"TAI", TK_TAI},
        {"TBL", TK_TBL},
        {"THD", TK_THD},
        {"PRT", TK_PARTORSUBPART},
        {"SPT", TK_PARTORSUBPART | TK_SPT},
        {"CHG", TK_MARKUP},
        {"HL1", TK_MARKUP},
        {"SRF", TK_SRF},
        {"TTL", TK_TTL},
        {"MTA", TK_MTA},
        {"URL", TK_URL},
        {"REF", TK_REF},
        {"RID", TK_RID},
        {"ORG", TK_ORG},
        {"RTL", TK_RTL},
        {"STL", TK_STL},
        {"NUP", TK_NUP},
        {"TAB", TK_TAB},
    };
    for (const NameKind& k : kKinds)
        if (k.name == name) return k.kind;
    return 0;
}

// Splits "first,second" at the first comma; the second part is missing without one.
std::pair<std::string_view, std::optional<std::string_view>> SplitPair(std::string_view pair) {
    // Only the first comma splits, so "RED, WHITE,X" gives "RED" and "WHITE,X".
    std::size_t comma = pair.find(',');
    if (comma == std::string_view::npos) return {Trim(pair), std::nullopt};
    return {Trim(pair.substr(0, comma)), Trim(pair.substr(comma + 1))};
}

} // namespace

// --- Name lists -------------------------------------------------------------------------

bool AttrNameNode::Contains(std::string_view name) const {
    return std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}

void AttrNameNode::AddUnique(std::string_view name) {
    // The name is shortened before the search, so that two long names with the same first kNameMax
    // characters are stored once.
    name = name.substr(0, kNameMax);
    if (!Contains(name)) m_names.emplace_back(name);
}

bool RuleNode::Contains(std::string_view name) const {
    return std::find(m_names.begin(), m_names.end(), name) != m_names.end();
}

void RuleNode::AddUnique(std::string_view name) {
    if (!Contains(name)) m_names.emplace_back(name);
}

// --- TagDefinition ----------------------------------------------------------------------

TagDefinition::TagDefinition(std::string_view tagName, std::optional<std::string_view> desc, bool empty,
                             bool transparent, std::optional<std::string_view> entity)
    : name(tagName), description(desc && !desc->empty() ? *desc : tagName) {
    if (entity && !entity->empty()) entityText = std::string(*entity);
    // The kind from the name is assigned first, as it replaces the whole flag word; the other bits
    // are then added to it.
    kindFlags = KindFromName(name);
    if (entityText) kindFlags |= TK_ENTITY;
    if (empty) kindFlags |= TK_EMPTY;
    if (transparent) kindFlags |= TK_TRANSPARENT;
}

void TagDefinition::ReadFont(const AppIni& ini, std::string_view iniName, const kv::FontCatalog& fonts) {
    // The tag's name is the key in the FONTS section, and an empty value leaves the definition as
    // it was.
    ApplyFont(ini.GetIniString("FONTS", name, "", kFontValueMax + 1, iniName), fonts);
}

// Parses "face,size,STYLE,...". For "Arial,12,BOLD" the face is "Arial" and the rest "12,BOLD",
// which gives height -12 and weight 700. An empty value changes nothing; otherwise the persist and
// inherit flags start out cleared and return only if their words are present.
void TagDefinition::ApplyFont(std::string_view value, const kv::FontCatalog& fonts) {
    if (value.empty()) return;
    formatFlags &= ~(TF_PERSIST | TF_INHERIT);
    kv::FontDescription desc;
    std::size_t comma = value.find(',');
    if (comma != std::string_view::npos) {
        std::string_view face = value.substr(0, comma);
        std::string_view rest = value.substr(comma + 1);
        if (EqualsNoCase(face, kInheritFace)) {
            formatFlags |= TF_INHERITFACE;
            // An inheriting font takes its other properties from the default face but keeps the
            // inherit name, which CreateFont later replaces and FontValue writes back.
            if (auto found = fonts.FindLogFont(kDefaultFace)) desc = *found;
            desc.faceName = kInheritFace;
        } else {
            formatFlags &= ~TF_INHERITFACE;
            if (auto found = fonts.FindLogFont(face))
                desc = *found;
            else
                desc.faceName = std::string(face.substr(0, kFaceNameMax));
        }
        long long size = LeadingInteger(rest, kFontSizeMax);
        desc.height = static_cast<std::int32_t>(size > 0 ? -size : size);
        // Size 0 means that the height is inherited; a missing, malformed or too large size ends
        // up here as well.
        if (size == 0)
            formatFlags |= TF_INHERITHEIGHT;
        else
            formatFlags &= ~TF_INHERITHEIGHT;
        desc.width = 0;
        // The style words are looked up in upper case with their comma directly in front, so
        // "12,BOLD" matches but "12, BOLD" does not. These four only switch a style on, so one
        // that came with the catalogue font stays.
        if (Contains(rest, ",BOLD")) desc.weight = 700;
        if (Contains(rest, ",ITALIC")) desc.italic = 1;
        if (Contains(rest, ",UNDERLINE")) desc.underline = 1;
        if (Contains(rest, ",STRIKEOUT")) desc.strikeOut = 1;
        if (Contains(rest, ",PERSIST")) formatFlags |= TF_PERSIST;
        if (Contains(rest, ",INHERIT")) formatFlags |= TF_INHERIT;
        // Superscript and subscript live in kindFlags and are set or cleared here on each pass,
        // unlike the styles above.
        kindFlags = Contains(rest, ",SUPERSCRIPT") ? (kindFlags | TK_SUPERSCRIPT) : (kindFlags & ~TK_SUPERSCRIPT);
        kindFlags = Contains(rest, ",SUBSCRIPT") ? (kindFlags | TK_SUBSCRIPT) : (kindFlags & ~TK_SUBSCRIPT);
    }
    desc.height = NegativeHeight(desc.height);
    font = std::move(desc);
    formatFlags |= TF_HASFONT;
    UpdateStyleBits();
}

void TagDefinition::ReadColors(const AppIni& ini, std::string_view iniName) {
    ApplyColors(ini.GetIniString("COLORS", name, "", kColorValueMax + 1, iniName));
}

void TagDefinition::ApplyColors(std::string_view value) {
    // Old colours go before the empty check, so an empty value removes them, whereas an empty font
    // or margin value changes nothing.
    kindFlags &= ~TK_HASCOLORS;
    foreground.reset();
    background.reset();
    if (value.empty()) return;
    kindFlags |= TK_HASCOLORS;
    auto [fore, back] = SplitPair(value);
    foreground = ColorFromName(fore, "BLACK");
    background = ColorFromName(back, "WHITE");
}

// "0.5,0.25,CENTER" sets left to 0.5 and right to 0.25 and centres the text; "CENTER" alone gives
// a left margin of 0. Without a comma the right margin keeps its value, and without the word
// CENTER an earlier centring stays.
void TagDefinition::ReadMargins(std::string_view value) {
    if (value.empty()) return;
    // The whole mask is cleared first so that no other setting of that field remains beside
    // TF_CENTER.
    if (Contains(value, "CENTER")) formatFlags = (formatFlags & ~TF_CENTERMASK) | TF_CENTER;
    std::size_t comma = value.find(',');
    leftMargin = LeadingDecimal(value.substr(0, comma));
    formatFlags |= TF_HASMARGINS;
    if (comma != std::string_view::npos) {
        std::string_view second = value.substr(comma + 1);
        rightMargin = LeadingDecimal(second.substr(0, second.find(',')));
    }
}

void TagDefinition::ReadAttributes(std::string_view value) {
    // The flag is set even when the value lists no attribute. Names are added to those already
    // there, not put in their place.
    kindFlags |= TK_HASATTRIBUTES;
    ForEachToken(value, [this](std::string_view token) { attributes.AddUnique(token); });
}

void TagDefinition::ReadRules(std::string_view value) {
    ForEachToken(value, [this](std::string_view token) { rules.AddUnique(token); });
}

// Writes the text form that ApplyFont reads. Heights are stored negative, so -12 is written as 12,
// and an inherited height as 0.
std::string TagDefinition::FontValue() const {
    if (!font) return {};
    std::string value = font->faceName;
    value += ',';
    char digits[24];
    // Widened to long long before the sign is turned, so that no 32-bit height can overflow; 24
    // characters hold any 64-bit number.
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, -static_cast<long long>(font->height));
    (void)ec;
    value.append(digits, end);
    if (font->IsBold()) value += ",BOLD";
    if (font->italic) value += ",ITALIC";
    if (font->underline) value += ",UNDERLINE";
    if (font->strikeOut) value += ",STRIKEOUT";
    if (formatFlags & TF_INHERIT) value += ",INHERIT";
    if (formatFlags & TF_PERSIST) value += ",PERSIST";
    if (kindFlags & TK_SUPERSCRIPT) value += ",SUPERSCRIPT";
    if (kindFlags & TK_SUBSCRIPT) value += ",SUBSCRIPT";
    return value;
}

bool TagDefinition::WriteFont(AppIni& ini, std::string_view iniName) const {
    // Without a font the call passes no value at all, which is distinct from passing an empty
    // text.
    if (!font) return ini.WriteIniString("FONTS", name, std::nullopt, iniName, false);
    std::string value = FontValue();
    return ini.WriteIniString("FONTS", name, std::string_view(value), iniName, false);
}

void TagDefinition::SetFont(const kv::FontDescription& desc, bool inherit, bool persist, bool superscript,
                            bool subscript) {
    // The same normal form as in ApplyFont is built on a copy: height negative or 0, width 0, and
    // the inherit flags in step with height and face name.
    kv::FontDescription copy = desc;
    copy.height = NegativeHeight(copy.height);
    copy.width = 0;
    formatFlags = copy.height == 0 ? (formatFlags | TF_INHERITHEIGHT) : (formatFlags & ~TF_INHERITHEIGHT);
    formatFlags = EqualsNoCase(copy.faceName, kInheritFace) ? (formatFlags | TF_INHERITFACE)
                                                             : (formatFlags & ~TF_INHERITFACE);
    formatFlags = inherit ? (formatFlags | TF_INHERIT) : (formatFlags & ~TF_INHERIT);
    formatFlags = persist ? (formatFlags | TF_PERSIST) : (formatFlags & ~TF_PERSIST);
    kindFlags = superscript ? (kindFlags | TK_SUPERSCRIPT) : (kindFlags & ~TK_SUPERSCRIPT);
    kindFlags = subscript ? (kindFlags | TK_SUBSCRIPT) : (kindFlags & ~TK_SUBSCRIPT);
    font = std::move(copy);
    formatFlags |= TF_HASFONT;
    UpdateStyleBits();
}

// Afterwards the tag counts as inheriting its font. Superscript and subscript are kept in
// kindFlags and are not touched.
void TagDefinition::ClearFont() {
    font.reset();
    formatFlags &= ~(TF_PERSIST | TF_HASFONT);
    formatFlags |= TF_INHERITBITS;
    UpdateStyleBits();
}

void TagDefinition::SetColors(std::string_view pair) {
    auto [fore, back] = SplitPair(pair);
    // Black on white in any letter case counts as having no colours. Only the flag is cleared;
    // foreground and background keep their earlier values.
    if (EqualsNoCase(fore, "BLACK") && back && EqualsNoCase(*back, "WHITE")) {
        kindFlags &= ~TK_HASCOLORS;
        return;
    }
    foreground = ColorFromName(fore, "BLACK");
    background = ColorFromName(back, "WHITE");
    kindFlags |= TK_HASCOLORS;
}

// Replaces both margins and the centring together, so unlike ReadMargins it also turns centring
// off. An infinite or NaN margin becomes 0.
void TagDefinition::SetMargins(double left, double right, bool centre) {
    leftMargin = FiniteOrZero(left);
    rightMargin = FiniteOrZero(right);
    formatFlags = (formatFlags & ~TF_CENTERMASK) | TF_HASMARGINS | (centre ? TF_CENTER : 0u);
}

void TagDefinition::ClearMargins() {
    formatFlags &= ~(TF_HASMARGINS | TF_CENTERMASK);
    leftMargin = 0;
    rightMargin = 0;
}

void TagDefinition::UpdateStyleBits() {
    // Clearing first means that a style dropped from the font, or a font that is gone, leaves no
    // old bit behind.
    formatFlags &= ~TF_STYLEBITS;
    if (!font) return;
    if (font->IsBold()) formatFlags |= TF_BOLD;
    if (font->italic) formatFlags |= TF_ITALIC;
    if (font->underline) formatFlags |= TF_UNDERLINE;
    if (font->strikeOut) formatFlags |= TF_STRIKEOUT;
}

// Fills in the default face and height on a copy, so the stored font still says that they are
// inherited and FontValue writes them that way.
std::optional<kv::FontDescription> TagDefinition::CreateFont() const {
    if (!font) return std::nullopt;
    kv::FontDescription desc = *font;
    if (EqualsNoCase(desc.faceName, kInheritFace)) desc.faceName = kDefaultFace;
    if (desc.height == 0) desc.height = kDefaultHeight;
    return desc;
}

void TagDefinition::GetMargins(double& left, double& right, bool& centred) const {
    left = leftMargin;
    right = rightMargin;
    centred = IsCentred();
}

void TagDefinition::GetMarginsInPixels(int& left, int& right, bool& centred, int resolution) const {
    centred = IsCentred();
    // Without TF_HASMARGINS both are 0, while the centring has already been reported. With it, 0.5
    // inches at 96 pixels per inch gives 48.
    if (!(formatFlags & TF_HASMARGINS)) {
        left = right = 0;
        return;
    }
    left = ToPixels(leftMargin, resolution);
    right = ToPixels(rightMargin, resolution);
}

// Permissive by default: a tag without rules, with ALLTAGS or marked transparent accepts any
// child. This test comes first, so "PCDATA" is refused only where a restricting rule list applies.
bool TagDefinition::AllowsChild(std::string_view child) const {
    if (rules.Empty() || rules.Contains("ALLTAGS") || (kindFlags & TK_TRANSPARENT)) return true;
    if (child == "PCDATA") return false;   // names text, never a tag
    return rules.Contains(child);
}

// Unlike the child rules, an empty attribute list allows nothing.
bool TagDefinition::AllowsAttribute(std::string_view attribute) const { return attributes.Contains(attribute); }

// Leaves out unchanged when the tag has no entity text.
bool TagDefinition::GetEntityText(std::string& out) const {
    if (!entityText) return false;
    out = *entityText;
    return true;
}
