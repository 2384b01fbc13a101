/*
 * Converts the frame's saved settings between INI numbers and structures, and prepares a filter
 * text and column widths. Placement is read as stored and clamped to a screen size in a separate
 * step, which the caller has to run. Each tag button is stored as one number under its decimal
 * command id, and the defaults, the reader and the writer share this coding. The writers carry on
 * after a failed entry and report the failure at the end.
 */
#include "shell/FrameLayout.h"

#include <charconv>

#include "resources/StringTable.h"
#include "shell/AppIni.h"

namespace {

constexpr const char* kPlacementSection = "WRKEDIT";
constexpr const char* kTagsBarSection = "TAGSBAR";
constexpr std::size_t kFilterMax = 300;

std::string Decimal(int value) {
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    return std::string(digits, end);
}

} // namespace

FramePlacement ReadFramePlacement(const AppIni& ini) {
    FramePlacement p;
    p.x = ini.GetIniInt(kPlacementSection, "EDITOR-X", FramePlacement::kDefaultPosition, kEditorIni);
    p.y = ini.GetIniInt(kPlacementSection, "EDITOR-Y", FramePlacement::kDefaultPosition, kEditorIni);
    p.width = ini.GetIniInt(kPlacementSection, "EDITOR-W", 750, kEditorIni);
    p.height = ini.GetIniInt(kPlacementSection, "EDITOR-H", 520, kEditorIni);
    p.maximize = ini.GetIniInt(kPlacementSection, "MAXIMIZE", 0, kEditorIni) != 0;
    return p;
}

FramePlacement ClampFramePlacement(FramePlacement p, int screenWidth, int screenHeight) {
    if (p.maximize) {
        // The platform places and sizes the window it maximizes.
        p.x = p.y = p.width = p.height = FramePlacement::kDefaultPosition;
        return p;
    }
    // The default position is negative, so it becomes 0 for a frame that is not maximized. A
    // position past the far edge lands 10 inside it: x 2000 on a width of 1920 becomes 1910.
    if (p.x < 0) p.x = 0;
    else if (p.x > screenWidth) p.x = screenWidth - 10;
    if (p.y < 0) p.y = 0;
    else if (p.y > screenHeight) p.y = screenHeight - 10;
    // Negative sizes take the fixed fallback; zero is kept as it is.
    if (p.width < 0) p.width = 600;
    else if (p.width > screenWidth) p.width = screenWidth;
    if (p.height < 0) p.height = 300;
    else if (p.height > screenHeight) p.height = screenHeight;
    return p;
}

bool WriteFramePlacement(AppIni& ini, int x, int y, int width, int height, bool maximized) {
    bool ok = ini.WriteIniInt(kPlacementSection, "EDITOR-X", x, kEditorIni, false);
    // The write stands before "&& ok", so an earlier failure does not skip it.
    ok = ini.WriteIniInt(kPlacementSection, "EDITOR-Y", y, kEditorIni, false) && ok;
    ok = ini.WriteIniInt(kPlacementSection, "EDITOR-W", width, kEditorIni, false) && ok;
    ok = ini.WriteIniInt(kPlacementSection, "EDITOR-H", height, kEditorIni, false) && ok;
    ok = ini.WriteIniString(kPlacementSection, "MAXIMIZE", std::string_view(maximized ? "1" : "0"), kEditorIni,
                            false) && ok;
    return ok;
}

// No id is in both lists, so the defaults are 0, 1 or 3: 32778 gives 0, 32767 gives 1 and 32770
// gives 3.
int DefaultTagsBarValue(int id) {
    int value = 1;
    switch (id) {
    case 32778: case 32779: case 32784: case 32785:
    case 32787: case 32788: case 32789: case 32790: case 32791:
        value = 0;
        break;
    default:
        break;
    }
    switch (id) {
    case 32770: case 32773: case 32775: case 32781: case 32783: case 32792: case 32797:
        value += 2;
        break;
    default:
        break;
    }
    return value;
}

TagButtonState TagsBarStateFromValue(int id, int value) {
    TagButtonState s;
    s.id = id;
    // Values outside 0 to 3 are accepted: 5 shows the button with a separator, -1 shows it without
    // one.
    s.separatorBefore = value >= 2 && id != kFirstTagButton;
    s.shown = value != 0 && value != 2;
    return s;
}

// Here first means the place in the written list, not the id; a separator at that place is
// dropped.
int TagsBarValue(const TagButtonState& state, bool first) {
    return (state.shown ? 1 : 0) + (state.separatorBefore && !first ? 2 : 0);
}

std::vector<TagButtonState> DefaultTagsBarLayout() {
    std::vector<TagButtonState> layout;
    for (int id = kFirstTagButton; id <= kLastTagButton; ++id)
        layout.push_back(TagsBarStateFromValue(id, DefaultTagsBarValue(id)));
    return layout;
}

std::vector<TagButtonState> ReadTagsBarLayout(const AppIni& ini) {
    std::vector<TagButtonState> layout;
    for (int id = kFirstTagButton; id <= kLastTagButton; ++id) {
        // The buttons come back in id order, and one without a stored value takes its own default.
        const int value = ini.GetIniInt(kTagsBarSection, Decimal(id), DefaultTagsBarValue(id), kEditorIni);
        layout.push_back(TagsBarStateFromValue(id, value));
    }
    return layout;
}

bool WriteTagsBarLayout(AppIni& ini, const std::vector<TagButtonState>& layout) {
    bool ok = true;
    for (std::size_t i = 0; i < layout.size(); ++i)
        ok = ini.WriteIniInt(kTagsBarSection, Decimal(layout[i].id), TagsBarValue(layout[i], i == 0), kEditorIni,
                             false) && ok;
    return ok;
}

std::string FileDialogFilter(std::string_view filter) {
    std::string text;
    if (!filter.empty() && filter.size() <= kFilterMax) text = filter;
    else text = LoadStringOr(120, "All Files (*.*)|*.*|");
    // A stored string may be empty, and back() needs at least one character.
    if (text.empty()) return text;
    // The separator is copied before the loop overwrites it. "Text#*.txt#" becomes "Text|*.txt|"
    // and then loses its closing bar.
    const char separator = text.back();
    for (char& c : text)
        if (c == separator) c = '|';
    while (!text.empty() && text.back() == '|') text.pop_back();
    return text;
}

std::pair<int, int> ListColumnWidths(int clientWidth, int percent) {
    if (percent < 1 || percent > 95) percent = 30;
    // Multiplying before dividing keeps the rounding loss below one unit per column. A width of
    // 1070 at 30 percent gives 300 and 700, which leaves 70 unused.
    const long first = static_cast<long>(clientWidth) * percent / 107;
    const long second = static_cast<long>(clientWidth) * (100 - percent) / 107;
    return {static_cast<int>(first), static_cast<int>(second)};
}
