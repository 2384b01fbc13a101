#pragma once
// Command, control and resource ids of the application: menus, toolbars, status-bar
// panes, and the tags bar's buttons with their prompts.
#include <array>

// Resources of the frames and the three document kinds.
enum ResourceId : int {
    IDR_MAINFRAME = 129,
    IDR_SECTION_TYPE = 130,
    IDR_DOCUMENT_TYPE = 131,
    IDR_OTHER_TYPE = 132,
    IDR_TAGSBAR = 149,
};

// Commands of the framework's number range.
enum FrameworkCommand : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE = 57603,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT_DRAFT = 57607,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_FIND = 57636,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_REPLACE = 57641,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
};

// Commands of the editor.
enum EditorCommand : int {
    ID_EDIT_FIND_TAGS = 34103,
    ID_EDIT_REPLACE_BRACKETS = 34106,
    ID_EDIT_NEXT_FIND = 34108,
    ID_VIEW_REVISIONS = 34112,
    ID_VIEW_TOGGLE_TAGS = 34380,
    ID_VIEW_TOGGLE_NOTES = 34381,
    ID_VIEW_TOGGLE_REVISIONS = 34382,
    ID_VIEW_TOGGLE_MARKS = 34386,
    ID_VIEW_TAGS_BAR = 34388,
    ID_VIEW_ZOOM_IN = 34391,
    ID_VIEW_ZOOM_OUT = 34392,
    ID_FORMAT_CHANGE_CASE = 34703,
    ID_FORMAT_TOGGLE_INDENT = 34705,
    ID_TOOLS_SPELLING = 34802,
    ID_TOOLS_VALIDATE = 34805,
    ID_TOOLS_OPTIONS = 34813,
    ID_HELP_EDITOR = 34900,
    ID_HELP_WEB_SITE = 34901,
    ID_HELP_EDITOR_TOPIC = 34902,   // the topic of the editor's help page
};

// The toolkit takes menu and toolbar ids below 32767 only: the editor's command
// numbers are handed to it shifted into that range, and taken back the same way.
constexpr int UiId(int command) {
    if (command >= 50000 && command < 60000) return command - 30000;
    if (command >= 30000 && command < 40000) return command - 20000;
    return command;
}
constexpr int CommandFromUiId(int id) {
    if (id >= 20000 && id < 30000) return id + 30000;
    if (id >= 10000 && id < 20000) return id + 20000;
    return id;
}

// Status-bar panes.
enum StatusPane : int {
    PANE_PROMPT = 0,
    PANE_TAG_PATH = 1,
    PANE_POSITION = 2,
    PANE_CLOCK = 3,
    PANE_CAPS = 4,
    PANE_NUM = 5,
    PANE_OVERWRITE = 6,
    PANE_COUNT = 7,
};

// The text each pane is sized by (the prompt pane stretches).
inline constexpr std::array<const char*, PANE_COUNT> kPaneSizingText = {
    "", "TAGSHERETAGSHERETAGSHERETAGSHERETAGS", "PAGEROWCOLUM", "DAYTIME!", "CAP", "NUM", "OVR",
};

// The main toolbar: command ids, 0 for a separator.
inline constexpr std::array<int, 36> kMainToolbarButtons = {
    ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0,
    ID_FILE_PRINT_DRAFT, 0,
    ID_EDIT_UNDO, ID_EDIT_REDO, 0,
    ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0,
    ID_EDIT_FIND, ID_EDIT_FIND_TAGS, ID_EDIT_REPLACE, ID_EDIT_REPLACE_BRACKETS, ID_EDIT_NEXT_FIND, 0,
    ID_VIEW_REVISIONS, 0,
    ID_VIEW_TOGGLE_TAGS, ID_VIEW_TOGGLE_NOTES, ID_VIEW_TOGGLE_REVISIONS, ID_VIEW_TOGGLE_MARKS, 0,
    ID_VIEW_ZOOM_IN, ID_VIEW_ZOOM_OUT, 0,
    ID_FORMAT_CHANGE_CASE, ID_FORMAT_TOGGLE_INDENT, 0,
    ID_TOOLS_SPELLING, ID_TOOLS_VALIDATE, 0,
    ID_HELP_EDITOR,
};

// Buttons that stay pressed while their state is on.
constexpr bool IsCheckButton(int id) {
    return id == ID_VIEW_REVISIONS || id == ID_VIEW_TOGGLE_TAGS || id == ID_VIEW_TOGGLE_NOTES ||
           id == ID_VIEW_TOGGLE_REVISIONS || id == ID_VIEW_TOGGLE_MARKS;
}

// The tooltip of a main-toolbar button.
constexpr const char* MainToolbarTooltip(int id) {
    switch (id) {
    case ID_FILE_NEW: return "New";
    case ID_FILE_OPEN: return "Open";
    case ID_FILE_SAVE: return "Save";
    case ID_FILE_PRINT_DRAFT: return "Print Draft";
    case ID_EDIT_UNDO: return "Undo";
    case ID_EDIT_REDO: return "Redo";
    case ID_EDIT_CUT: return "Cut";
    case ID_EDIT_COPY: return "Copy";
    case ID_EDIT_PASTE: return "Paste";
    case ID_EDIT_FIND: return "Find";
    case ID_EDIT_FIND_TAGS: return "Find Tags";
    case ID_EDIT_REPLACE: return "Replace";
    case ID_EDIT_REPLACE_BRACKETS: return "Replace Brackets";
    case ID_EDIT_NEXT_FIND: return "Next Find/Replace";
    case ID_VIEW_REVISIONS: return "Revisions";
    case ID_VIEW_TOGGLE_TAGS: return "Toggle Tags View";
    case ID_VIEW_TOGGLE_NOTES: return "Toggle Notes View";
    case ID_VIEW_TOGGLE_REVISIONS: return "Toggle Revisions View";
    case ID_VIEW_TOGGLE_MARKS: return "Toggle Marks View";
    case ID_VIEW_ZOOM_IN: return "Zoom In";
    case ID_VIEW_ZOOM_OUT: return "Zoom Out";
    case ID_FORMAT_CHANGE_CASE: return "Change Case";
    case ID_FORMAT_TOGGLE_INDENT: return "Toggle Indentation";
    case ID_TOOLS_SPELLING: return "Spelling Check";
    case ID_TOOLS_VALIDATE: return "Validation";
    case ID_HELP_EDITOR: return "Editor Help";
    default: return "";
    }
}

// The tags bar's buttons 32767 to 32797: tooltip and the short label drawn on the
// button.
struct TagButtonText {
    const char* tooltip;
    const char* label;
};
inline constexpr std::array<TagButtonText, 31> kTagButtons = {{
    {"Part", "PRT"}, {"Subpart", "SPT"}, {"Title", "TTL"},
    {"Text", "TXT"}, {"List", "LST"}, {"Item", "ITM"},
    {"English Measurement", "ENG"}, {"Metric Measurement", "MET"},
    {"Reference", "REF"}, {"Reference Identifier", "RID"}, {"Reference Title", "RTL"},
    {"Reference Organization", "ORG"}, {"Organization Address", "ADR"}, {"Submittal Key", "SUB"},
    {"Section Reference", "SRF"}, {"Hyperlink", "LNK"},
    {"Note", "NTE"}, {"Note Paragraph", "NPR"}, {"Unformatted Table", "TBL"}, {"Test Requirement", "TST"},
    {"Change", "CHG"}, {"Date", "DTE"}, {"Section Number", "SCN"}, {"Scope", "SCP"}, {"Section Title", "STL"},
    {"Highlight", "HL"}, {"Bold", "B"}, {"Italic", "I"}, {"Underline", "U"}, {"Center", "CTR"},
    {"Formatted Table", "TAB"},
}};
inline constexpr const char* kCustomizeTagsBarText = "Customize Tags Bar";
