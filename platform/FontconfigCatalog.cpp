#include "platform/FontconfigCatalog.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <set>

namespace kv {

namespace {

constexpr std::size_t kMaxFaces = 500;
constexpr std::size_t kFaceNameMax = 31;

struct PatternDeleter { void operator()(FcPattern* p) const { FcPatternDestroy(p); } };
struct FontSetDeleter { void operator()(FcFontSet* s) const { FcFontSetDestroy(s); } };
struct ObjectSetDeleter { void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); } };
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

bool SameFamily(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// The family list fontconfig's rules make of a requested family name, in order.
std::vector<std::string> SubstitutedFamilies(std::string_view name) {
    std::vector<std::string> families;
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) return families;
    std::string family(name);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(pattern.get(), FC_FAMILY, i, &value) == FcResultMatch; ++i)
        if (value) families.emplace_back(reinterpret_cast<const char*>(value));
    return families;
}

// The family fontconfig picks for a requested family name; empty when none.
std::string MatchFamily(std::string_view name) {
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) return {};
    std::string family(name);
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match) return {};
    FcChar8* matched = nullptr;
    if (FcPatternGetString(match.get(), FC_FAMILY, 0, &matched) != FcResultMatch || !matched) return {};
    return reinterpret_cast<const char*>(matched);
}

} // namespace

FontconfigCatalog::FontconfigCatalog() {
    if (!FcInit()) return;
    PatternPtr pattern(FcPatternCreate());
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
        FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_FONTFORMAT, FC_SCALABLE, nullptr));
    if (!pattern || !objects) return;
    std::unique_ptr<FcFontSet, FontSetDeleter> set(FcFontList(nullptr, pattern.get(), objects.get()));
    if (!set) return;

    struct Family { std::string name; bool mono; };
    std::vector<Family> families;
    std::set<std::string> seen;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcBool scalable = FcFalse;
        FcChar8* format = nullptr;
        FcChar8* family = nullptr;
        // Only outline faces in TrueType form, as the formats' font lists expect.
        if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) continue;
        if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch || !format) continue;
        if (std::string_view(reinterpret_cast<const char*>(format)) != "TrueType") continue;
        if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
        std::string name(reinterpret_cast<const char*>(family));
        if (name.empty() || name.size() > kFaceNameMax || !seen.insert(Lower(name)).second) continue;
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
        families.push_back({name, spacing == FC_MONO || spacing == FC_CHARCELL});
    }
    std::sort(families.begin(), families.end(),
              [](const Family& a, const Family& b) { return Lower(a.name) < Lower(b.name); });
    if (families.size() > kMaxFaces) families.resize(kMaxFaces);

    for (const auto& f : families) {
        FontDescription d;
        d.weight = 400;
        d.outPrecision = 3;    // outline precision
        d.clipPrecision = 2;
        d.quality = 1;
        d.pitchAndFamily = f.mono ? 0x31 : 0x22;   // fixed pitch, modern / variable pitch, swiss
        d.faceName = f.name;
        m_faces.push_back(std::move(d));
    }
    m_fallbackFamilies = SubstitutedFamilies("kv-unknown-face-7f3a9c");
    if (!m_fallbackFamilies.empty()) m_fallbackFamilies.erase(m_fallbackFamilies.begin());
}

// A name is known when fontconfig's rules give it families of its own (its metric
// aliases, its generic family) before the general fallback that every unknown name
// gets; the face matched for it must be one of those. On a machine with few faces the
// fallback may well be the very face an alias names, so the matched face alone says
// nothing.
std::string FontconfigCatalog::Substitute(std::string_view name) const {
    if (name.empty()) return {};
    std::vector<std::string> own = SubstitutedFamilies(name);
    auto fallback = m_fallbackFamilies.rbegin();
    while (!own.empty() && fallback != m_fallbackFamilies.rend() && SameFamily(own.back(), *fallback)) {
        own.pop_back();
        ++fallback;
    }
    std::string family = MatchFamily(name);
    if (family.empty()) return {};
    for (const std::string& f : own)
        if (SameFamily(f, family)) return family;
    return {};
}

} // namespace kv
