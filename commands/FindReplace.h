#pragma once
// The find-and-replace engine of the editor view: the text search that the Find
// command, Next, link following and the batch search use, and the replace loop of the
// Replace command and the batch replace. It searches through the document's search
// (which passes over hidden elements) and replaces through the document's editing
// operations, so that redlining and undo apply.
#include <cstddef>
#include <string_view>

#include "commands/FindReplaceView.h"

// Result codes of FindInView.
enum FindResult : int {
    FIND_NOTHING = 0,        // nothing (more) found, or the user declined to go on
    FIND_FOUND = 1,          // found and accepted
    FIND_FROM_START = 2,     // the user agreed to go on from the start; the caret is at 0
    FIND_IN_DELETION = 3,    // found inside deleted text while revisions are shown: not to be replaced
};

// The longest search or replace text.
inline constexpr std::size_t kMaxSearchText = 300;

// Searches from position 0 (fromStart) or from the caret plus one. acceptRedlined asks for
// FIND_IN_DELETION instead of passing over hits in deleted text; ask allows the messages
// at the end of the file; show selects and displays the hit (without it only the caret,
// the selection offsets, the last found text and the focused grid are set).
int FindInView(FindReplaceView& view, std::string_view text, bool wholeWord, bool ignoreCase, bool fromStart,
               bool acceptRedlined, bool ask, bool show);

// Replaces the next occurrence, or with changeAll every one to the end of the file;
// confirm asks before each replacement, interactive shows the hits and the closing
// summary. True when at least one replacement was made.
bool ReplaceOccurrences(FindReplaceView& view, std::string_view findText, std::string_view replaceText,
                        bool wholeWord, bool ignoreCase, bool confirm, bool fromStart, bool changeAll,
                        bool interactive);

// The end-of-file message. With ask a Yes/No question whose Yes puts the caret at 0 and
// returns 1; without ask a notice, returning 0.
int AskSearchFromStart(FindReplaceView& view, std::string_view text, bool ask, bool quote);
