/*
 * Finds and replaces text in the document of a view, moving its caret, selection and focused grid
 * along. SearchFrom repeats the document's Find until a hit is acceptable and then selects it;
 * FindInView is one such search, and ReplaceOccurrences calls it in a loop. The loop gets only a
 * status back, so it reads the hit from the view's selection and carries the next start position
 * in the caret. A hit at position 0 means nothing was found.
 */
#include "commands/FindReplace.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "document/CKVEditorDoc.h"
#include "document/TagMarker.h"
#include "platform/Prompt.h"
#include "resources/StringTable.h"
#include "shell/Services.h"
#include "shell/StringHelpers.h"

namespace {

using kv::PromptAnswer;
using kv::PromptButtons;
using kv::PromptIcon;

constexpr const char* kFindTitle = "Find";
constexpr const char* kReplaceTitle = "Replace";
constexpr unsigned kIdsAskFromStart = 109;
constexpr unsigned kIdsSearchedToEnd = 110;
constexpr unsigned kIdsReplaceFinished = 117;
constexpr unsigned kIdsRedlinedNotReplaced = 118;

// How far the caret moves to pass the position it stands on.
long StepPast(const CKVEditorDoc& doc, long position) {
    // A marker is passed as a whole, so the caret does not land inside it; other characters, and
    // positions outside the text, count as 1.
    return position >= 0 && position < doc.Length() && doc.IsMarkerAt(position) ? static_cast<long>(kMarkerSize) : 1;
}

struct SearchRequest {
    std::string_view text;
    bool wholeWord = false;
    bool ignoreCase = false;
    bool fromStart = false;       // decides the message when nothing is found
    // Reports a hit in deleted text as FIND_IN_DELETION instead of passing over it, but only while
    // the view shows revisions.
    bool acceptRedlined = false;
    bool ask = false;
    bool show = false;
};

// The search of FindInView from a given position.
int SearchFrom(FindReplaceView& view, const SearchRequest& rq, long start) {
    CKVEditorDoc* doc = view.SearchedDocument();
    if (!doc) return FIND_NOTHING;
    // A longer text is searched by its first kMaxSearchText characters.
    const std::string_view text = rq.text.substr(0, kMaxSearchText);
    if (text.empty()) return FIND_NOTHING;

    const long savedCaret = view.CaretPosition();
    std::uint32_t options = 0;
    // With tags hidden the user cannot see one inside a word, so it must not hide the match.
    if (!view.TagsShown()) options |= FIND_ACROSS_TAGS;
    if (rq.ignoreCase) options |= FIND_IGNORE_CASE;
    if (rq.wholeWord) options |= FIND_WHOLE_WORD;
    const bool revisions = view.RevisionsShown();
    TableGridHooks* grid = view.FocusedGrid();
    bool crossedDeletion = false;
    long end = 0;

    // Find also updates end, crossedDeletion and grid, which the code below reads after each call.
    // The caret is switched off while it moves, and moves only on a hit.
    auto search = [&](long from) {
        view.SetCaretActive(false);
        const long hit = doc->Find(text, from, &end, options, revisions ? &crossedDeletion : nullptr, &grid);
        if (hit != 0) view.SetCaretPosition(hit);
        view.SetCaretActive(true);
        return hit;
    };
    // Puts the caret back where the search began, then ends silently, with a message, or with the
    // question whether to go on from the start.
    auto notFound = [&](bool askEvenFromStart) {
        view.SetCaretPosition(savedCaret);
        if (!rq.ask) return FIND_NOTHING;
        // A search from the start has covered the whole file, so offering to begin there again
        // would be pointless.
        if (rq.fromStart && !askEvenFromStart) {
            view.SetCaretActive(false);
            Messages().Message(FillTemplate("Cannot find '%s'.", {text}), kFindTitle, PromptIcon::Information);
            view.SetCaretActive(true);
            return FIND_NOTHING;
        }
        // On Yes the caret is already at 0, and it is left to the caller to search again from
        // there.
        if (AskSearchFromStart(view, text, true, true) == 1) return FIND_FROM_START;
        view.SetCaretPosition(savedCaret);
        return FIND_NOTHING;
    };

    long hit = search(start);
    if (hit == 0) return notFound(false);

    int result = FIND_FOUND;
    for (;;) {
        // In a grid only crossedDeletion decides; the two position tests apply to hits in the
        // document text.
        const bool rejected = crossedDeletion || (!grid && (doc->IsInDeletion(hit) || doc->IsInDeletion(end)));
        if (!rejected) break;
        if (rq.acceptRedlined && revisions) {
            result = FIND_IN_DELETION;
            break;
        }
        // Passed over: on from the rejected hit's end (a grid goes on from its own found cell).
        hit = search(grid ? hit : std::max(end, hit + 1));
        // Here the question comes also when the search began at the start of the file.
        if (hit == 0) return notFound(true);
    }

    view.SetLastFoundText(text);
    view.SetSelectionRange(hit, end);
    view.LayOutToCaret();
    // The grid is handed over even when nothing is shown, because ReplaceOccurrences asks for the
    // focused grid to choose how to replace.
    if (!rq.show) {
        view.SetFocusedGrid(grid);
        return result;
    }
    view.ShowFoundText(hit, end, grid);
    return result;
}

} // namespace

// Returns 1 only when the user agrees, with the caret moved to 0; otherwise 0, with the caret left
// where it was. Without ask it just informs.
int AskSearchFromStart(FindReplaceView& view, std::string_view text, bool ask, bool quote) {
    const std::string_view q = quote ? "'" : "";
    view.SetCaretActive(false);
    int result = 0;
    if (ask) {
        const std::string form = LoadStringOr(kIdsAskFromStart, "The KORVANE Editor has searched to the end of the file "
                                                                "and can not find %s%s%s.  Do you wish to start at the "
                                                                "beginning of the file?");
        if (Messages().Show(FillTemplate(form, {q, text, q}), kFindTitle, PromptIcon::Information, PromptButtons::YesNo) ==
            PromptAnswer::Yes) {
            view.SetCaretPosition(0);
            result = 1;
        }
    } else {
        const std::string form =
            LoadStringOr(kIdsSearchedToEnd, "The KORVANE Editor has searched to the end of the file and can not find %s%s%s.");
        Messages().Message(FillTemplate(form, {q, text, q}), kFindTitle, PromptIcon::Information);
    }
    view.SetCaretActive(true);
    return result;
}

int FindInView(FindReplaceView& view, std::string_view text, bool wholeWord, bool ignoreCase, bool fromStart,
               bool acceptRedlined, bool ask, bool show) {
    const SearchRequest rq{text, wholeWord, ignoreCase, fromStart, acceptRedlined, ask, show};
    // One past the caret, so that Find Next does not stop at the same hit again: a caret at 120
    // searches from 121.
    return SearchFrom(view, rq, fromStart ? 0 : view.CaretPosition() + 1);
}

bool ReplaceOccurrences(FindReplaceView& view, std::string_view findText, std::string_view replaceText,
                        bool wholeWord, bool ignoreCase, bool confirm, bool fromStart, bool changeAll,
                        bool interactive) {
    CKVEditorDoc* doc = view.SearchedDocument();
    if (!doc) return false;
    const std::string replacement(replaceText.substr(0, kMaxSearchText));
    int count = 0;
    int redlined = 0;
    // The wait cursor is for runs without questions, and is taken back after the loop, which all
    // exits pass through.
    const bool waitCursor = changeAll && !confirm;
    if (waitCursor) view.SetWaitCursor(true);

    // Only a single replacement may ask to go on from the start; changing all ends silently at the
    // end of the file.
    SearchRequest rq{findText, wholeWord, ignoreCase, fromStart, false, !changeAll, interactive};
    // The first search follows the Find Next rule (after the caret); once the loop has
    // moved the caret itself, the next search starts right at it, so that a hit just
    // behind a replacement is not passed over.
    long start = fromStart ? 0 : view.CaretPosition() + 1;

    for (;;) {
        // Two redlined hits are enough to choose the plural in the closing message, so from then
        // on the search passes over them itself: with five, the count stops at 2.
        rq.acceptRedlined = changeAll && redlined < 2;
        const int found = SearchFrom(view, rq, start);
        if (found == FIND_NOTHING) break;
        if (found == FIND_FROM_START) {
            // The user agreed to start over, so this is the 0 set by AskSearchFromStart.
            start = view.CaretPosition();
            continue;
        }
        if (found == FIND_IN_DELETION) {
            // Never replaced; counted only to tell one such hit from several.
            ++redlined;
            view.SetCaretPosition(view.SelectionEnd());
            rq.fromStart = false;
            start = view.CaretPosition();
            continue;
        }

        if (confirm) {
            view.SetCaretActive(false);
            const ReplaceAnswer answer = view.ConfirmReplace();
            view.SetCaretActive(true);
            // Not replaced: the caret steps past the start of the hit. No goes on to the next hit
            // when all are to be changed; Cancel, or a single replacement, ends the loop.
            if (answer != ReplaceAnswer::Yes) {
                const long caret = view.CaretPosition();
                view.SetCaretPosition(caret + StepPast(*doc, caret));
                rq.fromStart = false;
                start = view.CaretPosition();
                if (!changeAll || answer == ReplaceAnswer::Cancel) break;
                continue;
            }
        }

        const long selStart = view.SelectionStart();
        const long selEnd = view.SelectionEnd();
        if (view.FocusedGrid()) {
            long gridEnd = selEnd;
            if (view.ReplaceGridSelection(replacement, gridEnd)) ++count;
            // The whole run is one undo step.
            if (changeAll && !confirm) doc->m_undoList.newStep = false;
        } else {
            doc->InvalidateLayout(view.CaretPosition());
            long a = selStart;
            long b = selEnd;
            // The length shows what the deletion did. For a hit with a = 100 and b = 105, a
            // shorter document means the text is gone and the replacement goes to 100; otherwise
            // it was kept and the replacement goes to 105.
            const long lengthBefore = doc->Length();
            if (doc->DeleteBlock(a, b, true, true, true)) {
                // Removed: the replacement goes where the hit was; kept as deleted text
                // (revision marking): behind it.
                const long at = doc->Length() < lengthBefore ? a : b;
                // Measured again after the deletion, so the difference is only what the insertion
                // added: 3 characters put in at 100 leave the caret at 103. The next search starts
                // there, so replacing "a" with "aa" does not find its own output and run on
                // forever.
                const long lengthBeforeInsert = doc->Length();
                doc->InsertText(at, replacement, true, true);
                // Behind the replacement, with the ADD tags that marking put around it.
                view.SetCaretPosition(at + (doc->Length() - lengthBeforeInsert));
                ++count;
            } else {
                // An end lies in deleted text: nothing is replaced here.
                view.SetCaretPosition(view.CaretPosition() + 1);
            }
        }
        rq.fromStart = false;
        start = view.CaretPosition();
        view.LayOutToCaret();
        // Each confirmed replacement can be undone separately.
        if (confirm) doc->m_undoList.newStep = true;
        if (!changeAll) break;
    }

    view.ClearSelection();
    view.InvalidateView(interactive);
    // Ends the joint undo step, so that the next edit starts its own.
    doc->m_undoList.newStep = true;
    if (waitCursor) view.SetWaitCursor(false);

    if (changeAll && interactive) {
        // Gives "There was 1 replacement made." for one, and "There were 0 replacements made." for
        // none.
        std::string text = FillTemplate(LoadStringOr(kIdsReplaceFinished, "Replace Finished.  There %s %d replacement%s made."),
                                {count == 1 ? "was" : "were", std::to_string(count), count == 1 ? "" : "s"});
        if (redlined > 0)
            text += FillTemplate(LoadStringOr(kIdsRedlinedNotReplaced, "\nRedlined occurrence%s not replaced."),
                         {redlined == 1 ? " was" : "s were"});
        view.SetCaretActive(false);
        Messages().Message(text, kReplaceTitle, PromptIcon::Information);
        view.SetCaretActive(true);
    }
    // Redlined and declined hits do not count, so a run that met only those returns false.
    return count != 0;
}
