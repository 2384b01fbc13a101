#pragma once
// The 16 named colours that tag-definition INI files use, keyed by the colour list of
// the string table, with their COLORREF values (0x00BBGGRR).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr std::uint32_t MakeColorRef(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<std::uint32_t>(red) | (static_cast<std::uint32_t>(green) << 8) |
           (static_cast<std::uint32_t>(blue) << 16);
}

class ColorTable {
public:
    static constexpr std::size_t kCount = 16;
    static constexpr std::size_t kNameMax = 12;   // longer names in the list are cut

    // The values in colour-list order: BLACK, BLUE, ... WHITE.
    static constexpr std::array<std::uint32_t, kCount> kValues = {
        MakeColorRef(0, 0, 0),       MakeColorRef(0, 0, 127),     MakeColorRef(0, 127, 0),
        MakeColorRef(127, 0, 0),     MakeColorRef(236, 79, 0),    MakeColorRef(0, 127, 127),
        MakeColorRef(127, 0, 127),   MakeColorRef(127, 127, 0),   MakeColorRef(127, 127, 127),
        MakeColorRef(192, 192, 192), MakeColorRef(0, 0, 255),     MakeColorRef(255, 0, 0),
        MakeColorRef(0, 255, 255),   MakeColorRef(255, 0, 255),   MakeColorRef(255, 255, 0),
        MakeColorRef(255, 255, 255),
    };

    // Names from a comma-separated list; at most 16 are taken, missing ones stay empty.
    explicit ColorTable(std::string_view nameList);
    // The table of the string table's colour list.
    static const ColorTable& Standard();

    const std::string& Name(std::size_t index) const { return m_names[index]; }
    // The value of the first name equal to `name` ignoring case.
    std::optional<std::uint32_t> Find(std::string_view name) const;

private:
    std::array<std::string, kCount> m_names;
};

// The value of `name` (when given and known), else of `def`, else black.
std::uint32_t ColorFromName(std::optional<std::string_view> name, std::string_view def);
