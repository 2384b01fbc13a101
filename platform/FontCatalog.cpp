/*
 * Answers a face name with a font description in three steps: an installed face of that name, then
 * the installed face that Substitute names, then the first face in the list. FindLogFont works
 * only through the virtual Faces and Substitute, so a catalogue changes the answers by overriding
 * those two.
 */
#include "platform/FontCatalog.h"

namespace kv {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The loop below indexes both strings by the length of a, so unequal lengths must leave here.
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The pointer refers into faces and holds only while that vector is unchanged; FindLogFont copies
// the description before returning.
const FontDescription* FindFace(const std::vector<FontDescription>& faces, std::string_view name) {
    for (const auto& f : faces)
        if (EqualsNoCase(f.faceName, name)) return &f;
    return nullptr;
}

// The values the formats carry for an outline face (LOGFONT bytes).
constexpr std::uint8_t kOutStrokePrecision = 3;
constexpr std::uint8_t kClipStrokePrecision = 2;
constexpr std::uint8_t kProofQuality = 1;
constexpr std::uint8_t kFixedPitch = 0x01;
constexpr std::uint8_t kVariablePitch = 0x02;
constexpr std::uint8_t kFamilyRoman = 0x10;
constexpr std::uint8_t kFamilySwiss = 0x20;
constexpr std::uint8_t kFamilyModern = 0x30;

FontDescription Face(std::string name, std::uint8_t pitchAndFamily) {
    FontDescription f;
    f.weight = 400;
    f.outPrecision = kOutStrokePrecision;
    f.clipPrecision = kClipStrokePrecision;
    f.quality = kProofQuality;
    f.pitchAndFamily = pitchAndFamily;
    f.faceName = std::move(name);
    return f;
}

} // namespace

std::optional<FontDescription> FontCatalog::FindLogFont(std::string_view name) const {
    const auto& faces = Faces();
    if (faces.empty()) return std::nullopt;
    if (const FontDescription* f = FindFace(faces, name)) return *f;
    // A substitute that is not itself in the list counts as none, and the first face is returned.
    std::string sub = Substitute(name);
    if (!sub.empty())
        if (const FontDescription* f = FindFace(faces, sub)) {
            // Keep the name asked for: a FONTS value written back then reads the same,
            // and the toolkit maps the name onto the same face again.
            FontDescription d = *f;
            // The cut keeps faceName within its limit of 31 characters.
            d.faceName = std::string(name.substr(0, 31));
            return d;
        }
    return faces.front();
}

std::string FontCatalog::Substitute(std::string_view) const { return {}; }

// Courier New goes in first and so is the answer for names this catalogue does not have.
std::unique_ptr<FixedFontCatalog> FixedFontCatalog::Standard() {
    std::vector<FontDescription> faces;
    faces.push_back(Face("Courier New", kFixedPitch | kFamilyModern));
    faces.push_back(Face("Arial", kVariablePitch | kFamilySwiss));
    faces.push_back(Face("Times New Roman", kVariablePitch | kFamilyRoman));
    return std::make_unique<FixedFontCatalog>(std::move(faces));
}

} // namespace kv
