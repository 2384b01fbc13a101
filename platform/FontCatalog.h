#pragma once
// Font descriptions in the shape of the formats' LOGFONT, and the catalogue of
// installed faces that answers for the Windows face names the INI files use.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct FontDescription {
    std::int32_t height = 0;        // negative: character height in points
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 0;        // 0 counts as 400
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    std::string faceName;           // at most 31 characters

    bool operator==(const FontDescription&) const = default;
    // Weight 0 counts as normal; bold is 600 or more.
    bool IsBold() const { return (weight == 0 ? 400 : weight) >= 600; }
};

class FontCatalog {
public:
    virtual ~FontCatalog() = default;
    // Installed faces in catalogue order.
    virtual const std::vector<FontDescription>& Faces() const = 0;
    // The description whose face equals name ignoring case; else that of the face the
    // name maps onto; else the first installed face; nullopt for an empty catalogue.
    virtual std::optional<FontDescription> FindLogFont(std::string_view name) const;
protected:
    // The installed face that a face name stands for (metric-compatible substitutes);
    // empty when it knows none. The default knows none.
    virtual std::string Substitute(std::string_view name) const;
};

// A fixed list of faces (tests, and where no font system is reachable).
class FixedFontCatalog : public FontCatalog {
public:
    explicit FixedFontCatalog(std::vector<FontDescription> faces) : m_faces(std::move(faces)) {}
    // "Courier New", "Arial", "Times New Roman" at weight 400.
    static std::unique_ptr<FixedFontCatalog> Standard();
    const std::vector<FontDescription>& Faces() const override { return m_faces; }
private:
    std::vector<FontDescription> m_faces;
};

} // namespace kv
