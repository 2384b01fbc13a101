#pragma once
// What the main frame keeps between runs and works out before it has a window: its
// placement (kvsgml.ini [WRKEDIT]), the tags-bar layout ([TAGSBAR]), the file-dialog
// filter and the column widths of two-column report lists.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class AppIni;

inline constexpr const char* kEditorIni = "kvsgml.ini";

struct FramePlacement {
    static constexpr int kDefaultPosition = -1;   // the platform's default (negative)
    int x = kDefaultPosition;
    int y = kDefaultPosition;
    int width = 750;
    int height = 520;
    bool maximize = false;
};

FramePlacement ReadFramePlacement(const AppIni& ini);
// Keeps the frame on a screen of the given client size.
FramePlacement ClampFramePlacement(FramePlacement placement, int screenWidth, int screenHeight);
bool WriteFramePlacement(AppIni& ini, int x, int y, int width, int height, bool maximized);

// The tag buttons of the tags bar, by command id, and the customise button after them.
inline constexpr int kFirstTagButton = 32767;
inline constexpr int kLastTagButton = 32797;
inline constexpr int kTagButtonCount = kLastTagButton - kFirstTagButton + 1;
inline constexpr int kCustomizeTagsButton = 32760;

struct TagButtonState {
    int id = 0;
    bool shown = true;
    bool separatorBefore = false;
};

// 1 shown, 0 hidden, plus 2 for a separator before the button.
int DefaultTagsBarValue(int id);
// Applies a stored value: 2 or more adds a separator (never before the first button);
// 0 and 2 hide the button, anything else shows it.
TagButtonState TagsBarStateFromValue(int id, int value);
int TagsBarValue(const TagButtonState& state, bool first);
std::vector<TagButtonState> DefaultTagsBarLayout();
std::vector<TagButtonState> ReadTagsBarLayout(const AppIni& ini);
bool WriteTagsBarLayout(AppIni& ini, const std::vector<TagButtonState>& layout);

// The file dialog's filter: the given one when it is 1 to 300 characters long, else
// the program's default; its last character separates the fields. Returned in the
// form "name|pattern|name|pattern".
std::string FileDialogFilter(std::string_view filter);

// Widths of two report-list columns for a client width: a percent of 0 or above 95
// becomes 30 (a negative percent means "keep the widths" and is the caller's).
std::pair<int, int> ListColumnWidths(int clientWidth, int percent);
