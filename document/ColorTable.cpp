/*
 * Splits the string table's comma-separated colour list into names by position and finds the
 * COLORREF value at the same index; the shared table is built on first use and not changed
 * afterwards.
 */
#include "document/ColorTable.h"

#include "resources/StringTable.h"
#include "shell/StringHelpers.h"

ColorTable::ColorTable(std::string_view nameList) {
    std::size_t index = 0;
    while (index < kCount && !nameList.empty()) {
        std::size_t comma = nameList.find(',');
        std::string_view name = nameList.substr(0, comma);
        // An empty piece still uses up its index, so the names after it stay lined up with
        // kValues.
        m_names[index++] = std::string(name.substr(0, kNameMax));
        if (comma == std::string_view::npos) break;
        nameList.remove_prefix(comma + 1);
    }
}

const ColorTable& ColorTable::Standard() {
    static const ColorTable table(LoadStringOr(IDS_COLOR_NAMES));
    return table;
}

std::optional<std::uint32_t> ColorTable::Find(std::string_view name) const {
    // Empty slots are skipped, so an empty name matches nothing.
    for (std::size_t i = 0; i < kCount; ++i)
        if (!m_names[i].empty() && EqualsNoCase(m_names[i], name)) return kValues[i];
    return std::nullopt;
}

std::uint32_t ColorFromName(std::optional<std::string_view> name, std::string_view def) {
    const ColorTable& table = ColorTable::Standard();
    if (name)
        if (auto value = table.Find(*name)) return *value;
    if (auto value = table.Find(def)) return *value;
    return 0;
}
