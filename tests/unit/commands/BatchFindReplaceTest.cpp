/*
 * Drives the batch find and replace through stored settings, as its inputs and its answer are
 * named values under one key. The tests write the inputs with Set, run BatchFindReplace or
 * ClearBatchSearchResult through the settings library, and read SearchResult back through their
 * own store. The returned outcome tells apart whether the inputs were read, whether text was found
 * and whether the result was written.
 */
#include <optional>
#include <string>

#include "document/EditFixture.h"
#include "commands/BatchFindReplace.h"
#include "commands/FindReplaceView.h"
#include "libs/InProcessModules.h"
#include "platform/SettingsStore.h"
#include "shell/SettingsLibrary.h"

namespace {

constexpr const char* kKey = "FrontEnd\\Settings";

class BatchFindReplaceTest : public EditFixture {
protected:
    // ASSERT_TRUE needs a void function, and a failure leaves only this helper: the calling test
    // records it and runs on.
    void Set(const char* name, const char* value) { ASSERT_TRUE(store.Write(kKey, name, value)); }
    // An empty optional is unequal to any string, so expecting "0" also proves that the value
    // exists.
    std::optional<std::string> Result() const { return store.Read(kKey, "SearchResult"); }

    kv::SettingsStore store;
    SettingsLibrary settings{InProcessPathkit()};
};

TEST_F(BatchFindReplaceTest, SearchWritesOneForAHitAndChangesNothing) {
    Build("<SEC><TXT>Alpha beta</TXT></SEC>");
    const std::string before = Readable();
    struct Case {
        const char* search;
        const char* ignoreCase;
        const char* wholeWord;
        bool found;
    };
    // A null option is left unset, and both default to off: "alpha" misses "Alpha" until case is
    // ignored. "bet" lies inside "beta", so it is a hit only without whole word.
    for (const Case& c : {Case{"beta", nullptr, nullptr, true}, Case{"alpha", nullptr, nullptr, false},
                          Case{"alpha", "1", nullptr, true}, Case{"bet", "0", "1", false},
                          Case{"bet", "x", nullptr, true}}) {
        SCOPED_TRACE(c.search);
        // Options must not leak from case to case. The whole-word "1" of the fourth case would
        // otherwise make the fifth miss "bet".
        store.DeleteKey(kKey);
        Set("LastSearch", c.search);
        if (c.ignoreCase) Set("Ignore Upper and Lower", c.ignoreCase);
        if (c.wholeWord) Set("Search Whole Word", c.wholeWord);
        HeadlessFindView view(&doc, false, false);
        const BatchFindReplaceOutcome out = BatchFindReplace(&settings, &view, false);
        EXPECT_TRUE(out.inputsRead);
        EXPECT_EQ(out.found, c.found);
        EXPECT_TRUE(out.resultWritten);
        EXPECT_EQ(Result(), c.found ? "1" : "0");
    }
    EXPECT_EQ(Readable(), before);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(BatchFindReplaceTest, ReplaceMarksRevisionsWhenAskedAndPutsTheDocumentsMarkingBack) {
    Build("<SEC><TXT>a cat, a cat</TXT></SEC>");
    Set("LastSearch", "cat");
    Set("LastReplace", "dog");
    Set("Mark Revisions", "1");
    HeadlessFindView view(&doc, false, false);
    const BatchFindReplaceOutcome out = BatchFindReplace(&settings, &view, true);
    EXPECT_TRUE(out.inputsRead && out.found && out.resultWritten);
    EXPECT_EQ(Result(), "1");
    EXPECT_EQ(Readable(), "<SEC><TXT>a <DEL>cat</DEL><ADD>dog</ADD>, a <DEL>cat</DEL><ADD>dog</ADD></TXT></SEC>");
    // Marking was on only for the run; the document's own flag is off again although the setting
    // still says "1".
    EXPECT_FALSE(doc.m_bRevisionMarking);
    EXPECT_TRUE(doc.IsModified());

    // With marking off the new text goes in directly. Of the four letters "a", the two inside the
    // deleted "cat" stay and the two plain ones become "the".
    Set("Mark Revisions", "0");
    Set("LastSearch", "a");
    Set("LastReplace", "the");
    HeadlessFindView again(&doc, false, false);
    EXPECT_TRUE(BatchFindReplace(&settings, &again, true).found);
    // Deleted text is never replaced.
    EXPECT_EQ(Readable(), "<SEC><TXT>the <DEL>cat</DEL><ADD>dog</ADD>, the <DEL>cat</DEL><ADD>dog</ADD></TXT></SEC>");
}

TEST_F(BatchFindReplaceTest, MissingInputsWriteZeroAndChangeNothing) {
    Build("<SEC><TXT>cat</TXT></SEC>");
    const std::string before = Readable();
    HeadlessFindView view(&doc, false, false);
    // A leftover "1" is planted before the calls, so a "0" afterwards can only come from the call
    // itself.
    Set("SearchResult", "1");

    // No search text (or an empty one).
    BatchFindReplaceOutcome out = BatchFindReplace(&settings, &view, false);
    EXPECT_FALSE(out.inputsRead);
    EXPECT_TRUE(out.resultWritten);
    EXPECT_EQ(Result(), "0");
    Set("LastSearch", "");
    Set("SearchResult", "1");
    EXPECT_FALSE(BatchFindReplace(&settings, &view, false).inputsRead);
    EXPECT_EQ(Result(), "0");

    // A replace without its replacement text.
    Set("LastSearch", "cat");
    Set("SearchResult", "1");
    out = BatchFindReplace(&settings, &view, true);
    EXPECT_FALSE(out.inputsRead);
    EXPECT_EQ(Result(), "0");
    EXPECT_EQ(Readable(), before);

    // No view.
    Set("SearchResult", "1");
    // The result goes through the settings library and not the view, so it is written even when
    // there is no view.
    EXPECT_FALSE(BatchFindReplace(&settings, nullptr, false).inputsRead);
    EXPECT_EQ(Result(), "0");

    // A search text over the 300-character limit is not read.
    Set("LastSearch", std::string(301, 'c').c_str());
    EXPECT_FALSE(BatchFindReplace(&settings, &view, false).inputsRead);

    // Without the settings library nothing can be read or written.
    out = BatchFindReplace(nullptr, &view, false);
    EXPECT_FALSE(out.inputsRead || out.resultWritten);
    EXPECT_FALSE(ClearBatchSearchResult(nullptr));
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(BatchFindReplaceTest, FirstHitInDeletedTextCountsOnlyWhileRevisionsAreShown) {
    Build("<SEC><TXT><DEL>cat</DEL> cat</TXT></SEC>");
    Set("LastSearch", "cat");
    HeadlessFindView shown(&doc, false, true);
    // With revisions shown, the deleted "cat" is the first hit and settles the answer as not
    // found, although a plain "cat" follows it. Otherwise the search passes over it and reaches
    // the plain one.
    EXPECT_FALSE(BatchFindReplace(&settings, &shown, false).found);
    EXPECT_EQ(Result(), "0");
    HeadlessFindView notShown(&doc, false, false);
    EXPECT_TRUE(BatchFindReplace(&settings, &notShown, false).found);
    EXPECT_EQ(Result(), "1");
}

TEST_F(BatchFindReplaceTest, ClearingTheResultWritesZero) {
    Set("SearchResult", "1");
    EXPECT_TRUE(ClearBatchSearchResult(&settings));
    EXPECT_EQ(Result(), "0");
}

} // namespace
