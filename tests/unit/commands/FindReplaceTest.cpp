/*
 * Checks interactive and batch find and replace on a view that carries a document, a caret, a
 * selection and two flags for shown tags and shown revisions. FindInView moves the caret and
 * selection to a hit and returns a code for a plain hit, a hit in deleted text, nothing, or a wish
 * to start again. ReplaceOccurrences edits the document and returns whether it replaced anything.
 * Messages and questions collect in the fixture's prompt, so a test has to queue its answer before
 * the search that will ask.
 */
#include <string>
#include <vector>

#include "document/EditFixture.h"
#include "commands/FindReplace.h"

namespace {

using kv::PromptAnswer;

class FindReplaceTest : public EditFixture {
protected:
    HeadlessFindView View(bool tagsShown = false, bool revisionsShown = false) {
        return HeadlessFindView(&doc, tagsShown, revisionsShown);
    }
    // Change All without confirmation and without display, as the batch replace runs it.
    bool ReplaceAll(HeadlessFindView& view, std::string_view find, std::string_view with, bool wholeWord = false,
                    bool ignoreCase = false) {
        // Of the last four flags, the first asks about each hit and the last shows the closing
        // summary. The two between are both on for change all and both off for a single
        // replacement behind the caret.
        return ReplaceOccurrences(view, find, with, wholeWord, ignoreCase, false, true, true, false);
    }
};

struct ChangeAllCase {
    const char* text;
    const char* find;
    const char* with;
    const char* result;
    bool replaced;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const ChangeAllCase& c, std::ostream* os) { *os << c.text << " [" << c.find << "->" << c.with << "]"; }

class ChangeAllTest : public FindReplaceTest, public ::testing::WithParamInterface<ChangeAllCase> {};

TEST_P(ChangeAllTest, FindsHitsRightBehindEachReplacement) {
    const ChangeAllCase& c = GetParam();
    Build(std::string("<SEC><TXT>") + c.text + "</TXT></SEC>");
    HeadlessFindView view = View();
    // The search has to resume exactly at the end of the new text. In "abab xab" the second "ab"
    // starts right there; resuming one character later would give "cab xc" instead of "cc xc".
    EXPECT_EQ(ReplaceAll(view, c.find, c.with), c.replaced);
    EXPECT_EQ(Readable(), std::string("<SEC><TXT>") + c.result + "</TXT></SEC>");
    EXPECT_TRUE(prompt.shown.empty());
}

// An empty replacement leaves the resume position where the hit was, so "aaa" still empties
// completely. "AbA" stays whole because case counts by default.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeAllTest,
    ::testing::Values(ChangeAllCase{"aa", "a", "b", "bb", true}, ChangeAllCase{"aaa", "a", "", "", true},
                      ChangeAllCase{"abab xab", "ab", "c", "cc xc", true},
                      // A replacement that holds the search text is not searched again.
                      ChangeAllCase{"aXa", "a", "aa", "aaXaa", true}, ChangeAllCase{"AbA", "a", "x", "AbA", false},
                      ChangeAllCase{"xyz", "q", "r", "xyz", false}));

TEST_F(FindReplaceTest, ChangeAllHonoursCaseAndWholeWordAndIsOneUndoStep) {
    Build("<SEC><TXT>Cat cats scat cat's (cat)</TXT></SEC>");
    // Makes the edits that follow open a new undo step. All three replacements must share it, so
    // that one Undo restores the whole text.
    doc.m_undoList.newStep = true;
    HeadlessFindView view = View();
    // The apostrophe and the brackets end a word, so "cat's" and "(cat)" change, while "cats" and
    // "scat" do not.
    EXPECT_TRUE(ReplaceAll(view, "cat", "dog", true, true));
    EXPECT_EQ(Readable(), "<SEC><TXT>dog cats scat dog's (dog)</TXT></SEC>");
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.m_undoList.Count(), 1);
    long pos = 0;
    doc.Undo(pos);
    EXPECT_EQ(Readable(), "<SEC><TXT>Cat cats scat cat's (cat)</TXT></SEC>");
}

TEST_F(FindReplaceTest, WithRevisionMarkingTheOldTextStaysDeletedAndTheSearchGoesOnBehindTheNew) {
    Build("<SEC><TXT>cat cat</TXT></SEC>");
    doc.m_bRevisionMarking = true;
    // The document is not rebuilt between the passes: the second one works on what the first left,
    // where both words are already marked as deleted.
    for (bool revisionsShown : {false, true}) {
        SCOPED_TRACE(revisionsShown);
        HeadlessFindView view = View(false, revisionsShown);
        if (!revisionsShown) {
            EXPECT_TRUE(ReplaceAll(view, "cat", "dog"));
        } else {
            // The second run meets only the deleted text: nothing is replaced.
            EXPECT_FALSE(ReplaceAll(view, "cat", "dog"));
        }
        EXPECT_EQ(Readable(), "<SEC><TXT><DEL>cat</DEL><ADD>dog</ADD> <DEL>cat</DEL><ADD>dog</ADD></TXT></SEC>");
    }
}

TEST_F(FindReplaceTest, AReplacementWhoseDeleteIsRefusedIsNotCounted) {
    // With tags hidden "xa" matches across the ADD tag; a delete that ends inside the
    // addition and starts outside it is refused while marking revisions.
    Build("<SEC><TXT>x<ADD>a</ADD></TXT></SEC>");
    doc.m_bRevisionMarking = true;
    HeadlessFindView view = View(false, false);
    // The text was found, yet the result is false, as it stands for replacements made and not for
    // hits.
    EXPECT_FALSE(ReplaceAll(view, "xa", "y"));
    EXPECT_EQ(Readable(), "<SEC><TXT>x<ADD>a</ADD></TXT></SEC>");
}

TEST_F(FindReplaceTest, FindSetsCaretSelectionAndLastFoundTextAndNextGoesOn) {
    Build("<SEC><TXT>one two one</TXT></SEC>");
    HeadlessFindView view = View();
    ASSERT_EQ(FindInView(view, "one", false, false, true, false, false, false), FIND_FOUND);
    const long first = Find("one");
    EXPECT_EQ(view.CaretPosition(), first);
    EXPECT_EQ(view.SelectionStart(), first);
    // The selection end lies one past the last character, so three characters give first + 3.
    EXPECT_EQ(view.SelectionEnd(), first + 3);
    EXPECT_EQ(view.LastFoundText(), "one");
    EXPECT_TRUE(view.CaretActive());

    // The fifth argument is now false, so the search goes on from the caret instead of the start.
    // It must get past the hit the caret stands on, or it would return the same one forever.
    ASSERT_EQ(FindInView(view, "one", false, false, false, false, false, false), FIND_FOUND);
    EXPECT_EQ(view.CaretPosition(), Find("one", first + 1));
    // Without ask nothing more is said at the end; the caret stays at the last hit.
    const long last = view.CaretPosition();
    EXPECT_EQ(FindInView(view, "one", false, false, false, false, false, false), FIND_NOTHING);
    EXPECT_EQ(view.CaretPosition(), last);
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(FindReplaceTest, TagsMatchedAcrossOnlyWhileHidden) {
    Build("<SEC><TXT>a<ADD>b</ADD></TXT></SEC>");
    HeadlessFindView hidden = View(false, false);
    EXPECT_EQ(FindInView(hidden, "ab", false, false, true, false, false, false), FIND_FOUND);
    // Only the flag for shown tags differs from the view above. Once tags are visible, the ADD tag
    // between the two letters breaks the match.
    HeadlessFindView shown = View(true, false);
    EXPECT_EQ(FindInView(shown, "ab", false, false, true, false, false, false), FIND_NOTHING);
}

TEST_F(FindReplaceTest, HitsInDeletedTextAreReportedOnlyWhileRevisionsAreShown) {
    Build("<SEC><TXT><DEL>ab</DEL> ab</TXT></SEC>");
    const long deleted = Find("ab");
    const long plain = Find("ab", deleted + 1);

    HeadlessFindView shown = View(false, true);
    // The sixth argument asks for hits in deleted text to be reported. The selection still moves
    // there, and the separate code tells the caller that this text is not to be treated as a plain
    // hit.
    ASSERT_EQ(FindInView(shown, "ab", false, false, true, true, false, false), FIND_IN_DELETION);
    EXPECT_EQ(shown.SelectionStart(), deleted);
    // Not asked for: passed over.
    EXPECT_EQ(FindInView(shown, "ab", false, false, true, false, false, false), FIND_FOUND);
    EXPECT_EQ(shown.CaretPosition(), plain);

    // With revisions hidden, deleted text is passed over even when its hits are asked for.
    HeadlessFindView notShown = View(false, false);
    EXPECT_EQ(FindInView(notShown, "ab", false, false, true, true, false, false), FIND_FOUND);
    EXPECT_EQ(notShown.CaretPosition(), plain);
}

TEST_F(FindReplaceTest, OnlyDeletedHitsGiveNothingAndPutTheCaretBack) {
    Build("<SEC><TXT>x <DEL>ab</DEL></TXT></SEC>");
    HeadlessFindView view = View(false, false);
    // Position 3 is neither the start nor the hit, so a caret that was moved and not put back
    // would show.
    view.SetCaretPosition(3);
    EXPECT_EQ(FindInView(view, "ab", false, false, true, true, false, false), FIND_NOTHING);
    EXPECT_EQ(view.CaretPosition(), 3);
    // With ask the question comes even for a search from the start.
    prompt.Answer(PromptAnswer::No);
    // The seventh argument allows prompts. Although the search began at the start, the passed-over
    // deleted hit brings up the yes/no question and not the plain message that a text with no hit
    // at all gets.
    EXPECT_EQ(FindInView(view, "ab", false, false, true, true, true, false), FIND_NOTHING);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_NE(prompt.shown[0].text.find("can not find 'ab'.  Do you wish"), std::string::npos);
    EXPECT_EQ(view.CaretPosition(), 3);
}

TEST_F(FindReplaceTest, EndOfFileMessages) {
    Build("<SEC><TXT>abc</TXT></SEC>");
    HeadlessFindView view = View();
    // A search from the start has covered the whole text already, so a miss brings only a message
    // and needs no queued answer.
    EXPECT_EQ(FindInView(view, "zz", false, false, true, false, true, false), FIND_NOTHING);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "Cannot find 'zz'.");
    EXPECT_EQ(prompt.shown[0].title, "Find");

    // The caret goes one character into "abc", so the only "ab" starts before it and a search
    // onward must miss.
    view.SetCaretPosition(Find("abc") + 1);
    prompt.Answer(PromptAnswer::Yes);
    EXPECT_EQ(FindInView(view, "ab", false, false, false, false, true, false), FIND_FROM_START);
    // Yes only moves the caret to the start and returns a code of its own; no second search has
    // run yet.
    EXPECT_EQ(view.CaretPosition(), 0);
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[1].text,
              "The KORVANE Editor has searched to the end of the file and can not find 'ab'.  Do you wish to start at "
              "the beginning of the file?");
    EXPECT_EQ(prompt.shown[1].buttons, kv::PromptButtons::YesNo);
    // The caller searches again from the start.
    EXPECT_EQ(FindInView(view, "ab", false, false, false, false, true, false), FIND_FOUND);

    view.SetCaretPosition(Find("abc") + 1);
    prompt.Answer(PromptAnswer::No);
    EXPECT_EQ(FindInView(view, "ab", false, false, false, false, true, false), FIND_NOTHING);
    EXPECT_EQ(view.CaretPosition(), Find("abc") + 1);

    // Called directly with both flags off, it leaves out the question, puts no quotes round the
    // text and returns 0.
    EXPECT_EQ(AskSearchFromStart(view, "x", false, false),  0);
    EXPECT_EQ(prompt.shown.back().text, "The KORVANE Editor has searched to the end of the file and can not find x.");
}

struct SummaryCase {
    const char* text;
    const char* summary;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.text; }

class SummaryTest : public FindReplaceTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(SummaryTest, InteractiveChangeAllEndsWithTheCounts) {
    Build(std::string("<SEC><TXT>") + GetParam().text + "</TXT></SEC>");
    // Revisions must be shown here, as deleted hits are met, and so counted for the second
    // sentence, only then.
    HeadlessFindView view = View(false, true);
    ReplaceOccurrences(view, "ab", "c", false, false, false, true, true, true);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, GetParam().summary);
    EXPECT_EQ(prompt.shown[0].title, "Replace");
}

// The wording follows both counts: one replacement takes "was" and the singular, zero takes the
// plural. The line on redlined text is there only if such a hit was met, and has its own singular.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryTest,
    ::testing::Values(
        SummaryCase{"ab ab ab <DEL>ab</DEL> <DEL>ab</DEL>",
                    "Replace Finished.  There were 3 replacements made.\nRedlined occurrences were not replaced."},
        SummaryCase{"ab <DEL>ab</DEL>",
                    "Replace Finished.  There was 1 replacement made.\nRedlined occurrence was not replaced."},
        SummaryCase{"xy", "Replace Finished.  There were 0 replacements made."}));

TEST_F(FindReplaceTest, ConfirmedReplaceTakesTheAnswers) {
    class AskingView : public HeadlessFindView {
    public:
        using HeadlessFindView::HeadlessFindView;
        ReplaceAnswer ConfirmReplace() override {
            // When the queue runs dry the answer is Cancel, so a run that asks more often than
            // expected ends instead of going on.
            ReplaceAnswer a = answers.empty() ? ReplaceAnswer::Cancel : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return a;
        }
        std::vector<ReplaceAnswer> answers;
    };
    Build("<SEC><TXT>aaa</TXT></SEC>");
    doc.m_undoList.newStep = true;
    AskingView view(&doc, false, false);
    // No keeps the first "a", Yes turns the second into "b" and Cancel stops at the third, which
    // gives "aba". The result is still true because one replacement was made before the cancel.
    view.answers = {ReplaceAnswer::No, ReplaceAnswer::Yes, ReplaceAnswer::Cancel};
    EXPECT_TRUE(ReplaceOccurrences(view, "a", "b", false, false, true, true, true, false));
    // Declined: the next hit is the one right after it.
    EXPECT_EQ(Readable(), "<SEC><TXT>aba</TXT></SEC>");

    // Without change all one replacement, after the caret.
    view.SetCaretPosition(Find("aba"));
    // The caret stands on the first "a" and the search starts behind it, so the last "a" becomes
    // "c". A single answer is enough, as the run ends after one replacement.
    view.answers = {ReplaceAnswer::Yes};
    EXPECT_TRUE(ReplaceOccurrences(view, "a", "c", false, false, true, false, false, false));
    EXPECT_EQ(Readable(), "<SEC><TXT>abc</TXT></SEC>");
}

TEST_F(FindReplaceTest, EmptyOrMissingInputsFindNothing) {
    Build("<SEC><TXT>abc</TXT></SEC>");
    HeadlessFindView view = View();
    // Prompts are allowed in these calls, yet none may appear: an empty text or a view without a
    // document ends the call before any message.
    EXPECT_EQ(FindInView(view, "", false, false, true, false, true, false), FIND_NOTHING);
    HeadlessFindView none(nullptr, false, false);
    EXPECT_EQ(FindInView(none, "a", false, false, true, false, true, false), FIND_NOTHING);
    EXPECT_FALSE(ReplaceOccurrences(none, "a", "b", false, false, false, true, true, true));
    EXPECT_TRUE(prompt.shown.empty());
    // A search text is cut to its limit.
    EXPECT_EQ(FindInView(view, "abc" + std::string(400, 'x'), false, false, true, false, false, false), FIND_NOTHING);
}

} // namespace
