/*
 * Runs one search or replace with inputs that another program left in the settings, and leaves "1"
 * or "0" there as the answer. BatchFindReplace reads the texts and options, makes hidden text
 * visible, hands the work to FindInView or ReplaceOccurrences with all questions switched off, and
 * writes the result on each path, also when an input is missing. An option that is absent or
 * unreadable counts as 0, which means off.
 */
#include "commands/BatchFindReplace.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "commands/FindReplace.h"
#include "document/CKVEditorDoc.h"
#include "shell/SettingsLibrary.h"

namespace {

constexpr std::string_view kArea = "FrontEnd";
constexpr std::string_view kKey = "Settings";
// Nine digits reach 999,999,999 at most, which fits an int.
constexpr std::size_t kNumberSize = 10;   // at most 9 characters

std::optional<std::string> ReadValue(SettingsLibrary* settings, std::string_view name, std::size_t size) {
    if (!settings) return std::nullopt;
    return settings->ReadRegistryString(kArea, kKey, name, size);
}

// The number at the start of a value; 0 when it cannot be read.
int ReadNumber(SettingsLibrary* settings, std::string_view name) {
    const std::optional<std::string> text = ReadValue(settings, name, kNumberSize);
    if (!text) return 0;
    std::string_view s = *text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // from_chars accepts neither leading blanks nor a plus sign, so both are removed first: "
    // +12abc" gives 12, "abc" gives 0.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() ? value : 0;
}

bool WriteResult(SettingsLibrary* settings, bool found) {
    return settings && settings->WriteRegistryString(kArea, kKey, "SearchResult", found ? "1" : "0");
}

} // namespace

bool ClearBatchSearchResult(SettingsLibrary* settings) { return WriteResult(settings, false); }

BatchFindReplaceOutcome BatchFindReplace(SettingsLibrary* settings, FindReplaceView* view, bool replace) {
    BatchFindReplaceOutcome outcome;
    CKVEditorDoc* doc = view ? view->SearchedDocument() : nullptr;
    // An empty search text is no search: the run reports its inputs as unreadable.
    const std::optional<std::string> search = ReadValue(settings, "LastSearch", kMaxSearchText + 1);
    if (doc && search && !search->empty()) {
        const bool ignoreCase = ReadNumber(settings, "Ignore Upper and Lower") != 0;
        const bool wholeWord = ReadNumber(settings, "Search Whole Word") != 0;
        std::optional<std::string> replacement;
        int markRevisions = 0;
        if (replace) {
            // Unlike the search text, the replacement may be empty, which just removes the hits;
            // only a missing value stops the run.
            replacement = ReadValue(settings, "LastReplace", kMaxSearchText + 1);
            markRevisions = ReadNumber(settings, "Mark Revisions");
        }
        if (!replace || replacement) {
            outcome.inputsRead = true;
            // Hidden text is searched as the save road shows it.
            doc->UnhideAll(true, nullptr);
            if (replace) {
                // The run marks revisions by its own option, and the document's setting is put
                // back afterwards.
                const bool savedMarking = doc->m_bRevisionMarking;
                doc->m_bRevisionMarking = markRevisions != 0;
                outcome.found = ReplaceOccurrences(*view, *search, *replacement, wholeWord, ignoreCase, false, true,
                                                   true, false);
                doc->m_bRevisionMarking = savedMarking;
            } else {
                // Only FIND_FOUND counts, so a hit reported as FIND_IN_DELETION writes "0".
                outcome.found = FindInView(*view, *search, wholeWord, ignoreCase, true, true, false, false) == FIND_FOUND;
            }
        }
    }
    outcome.resultWritten = WriteResult(settings, outcome.found);
    return outcome;
}
