/*
 * Checks that searches through a document pass over hidden elements and still land on the right
 * position afterwards. Load builds the markup, then hides notes by a flag on their tag definition
 * and option X by a false entry in the option list; Nth gives positions from the fixture's own
 * search, which hidden elements do not affect. In the document searches 0 means no hit, whereas
 * the static string helpers tested at the end answer npos. The grid test attaches grids that live
 * on the stack to table entries, so they have to be detached before the test returns.
 */
#include <string>
#include <string_view>
#include <vector>

#include "EditFixture.h"
#include "document/StackEntry.h"
#include "document/TableGridHooks.h"
#include "document/TagDefinition.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

// A note, a tailored-out element (X), a shown one (Y) and a note inside a tailored-out
// element, each holding text that also stands outside them.
const char* const kMarkup =
    "<SEC><TXT>alpha <NTE>beta [n]</NTE>[b] beta <TAI OPT=X>gamma [t]<NTE>inner</NTE> tail</TAI>"
    " gamma <TAI OPT=Y>delta</TAI> inner tail</TXT></SEC>";

class DocumentSearchTest : public EditFixture {
protected:
    // Build has to come first, since the tag definitions and the elements the options act on
    // belong to the document. Only X is switched off, so text in a TAI element with OPT=Y stays
    // searchable.
    void Load(std::string_view markup, bool notesHidden) {
        Build(markup);
        SetHidden("NTE", notesHidden);
        doc.m_pTailorOptions = {{"X", false}, {"Y", true}};
        doc.ApplyTailoringOptions(doc.m_pTailorOptions, true);
    }
    // The flag sits on the definition, so one call hides or shows the elements of that tag
    // together, and a test can switch it after loading without building the document again. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    void SetHidden(std::string_view tag, bool hidden) {
        TagDefinition* def = doc.Find(tag);
        ASSERT_NE(def, nullptr);
        if (hidden)
            def->formatFlags |= TF_HIDDEN;
        else
            def->formatFlags &= ~static_cast<std::uint32_t>(TF_HIDDEN);
    }
    // The n-th occurrence of a plain text.
    long Nth(std::string_view plain, int n) const {
        // Starting at -1 makes the first search begin at 0, and each later one begins one past the
        // previous hit. The count is zero-based: Nth("beta", 1) is the beta after the note.
        long at = -1;
        for (int i = 0; i <= n; ++i) at = EditFixture::Find(plain, at + 1);
        return at;
    }
};

// --- The three searches ------------------------------------------------------------------------

TEST_F(DocumentSearchTest, FindPassesOverHitsInHiddenElements) {
    struct Case {
        const char* text;
        bool notesHidden;
        int occurrence;   // of the text in the markup's plain text; -1 nothing found
        const char* why;
    };
    const Case cases[] = {
        {"beta", true, 1, "the word in the note is passed over"},
        {"beta", false, 0, "a shown note is searched"},
        {"[n]", true, -1, "only inside the hidden note"},
        {"gamma", true, 1, "the tailored-out element is passed over"},
        {"[t]", false, -1, "tailored out whatever the notes"},
        {"delta", true, 0, "a selected option's element is searched"},
        {"inner", true, 1, "a note inside a tailored-out element"},
        {"tail", true, 1, "after the inner note, still inside the tailored-out element"},
        {"inner", false, 1, "a shown note inside a tailored-out element stays hidden"},
    };
    Load(kMarkup, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + ": " + c.why);
        SetHidden("NTE", c.notesHidden);
        long end = -1;
        const long hit = doc.Find(c.text, 0, &end, 0);
        // Find reports no hit as 0, so the -1 of the table is turned into 0 here. Nth would run no
        // search for -1 and return -1, which would not match.
        const long expected = c.occurrence < 0 ? 0 : Nth(c.text, c.occurrence);
        EXPECT_EQ(hit, expected);
        if (hit) {
            // The end position is one past the last character: a hit on "beta" at p gives p + 4.
            EXPECT_EQ(end, hit + static_cast<long>(std::string_view(c.text).size()));
        }
    }
}

TEST_F(DocumentSearchTest, FindFromInsideAHiddenElementGoesOnAfterIt) {
    Load(kMarkup, true);
    // The start position is itself a match, but a hidden one, so the search has to leave the note
    // and may not return its own start.
    EXPECT_EQ(doc.Find("beta", Nth("beta", 0), nullptr, 0), Nth("beta", 1));
    // Ignoring case goes through the same loop.
    EXPECT_EQ(doc.Find("GAMMA", 1, nullptr, FIND_IGNORE_CASE), Nth("gamma", 1));
}

TEST_F(DocumentSearchTest, FindCharOfAndFindLastCharOfSkipHiddenBrackets) {
    Load(kMarkup, true);
    const long b = Nth("[b]", 0);
    // The bracket right after the hidden note's end tag.
    EXPECT_EQ(doc.FindCharOf("[", 1), b);
    EXPECT_EQ(doc.FindCharOf("]", 1), b + 2);
    EXPECT_EQ(doc.FindCharOf("[", b + 1), 0);   // [t] is tailored out
    // The backward search meets the [ of [t] first, passes over it as tailored out, and stops at
    // [b] before it would reach [n].
    EXPECT_EQ(doc.FindLastCharOf("[", 0, doc.Length()), b);
    EXPECT_EQ(doc.FindLastCharOf("[]", 0, doc.Length()), b + 2);
    // Above the lower bound only hidden brackets remain.
    EXPECT_EQ(doc.FindLastCharOf("[", b + 1, doc.Length()), 0);
    // The lower bound belongs to the range: a bracket standing exactly on it is found, while b + 1
    // just above excludes it.
    EXPECT_EQ(doc.FindLastCharOf("[", b, doc.Length()), b);
    // An upper bound at or below the lower bound.
    EXPECT_EQ(doc.FindLastCharOf("[", 40, 40), 0);
    EXPECT_EQ(doc.FindLastCharOf("[", 40, 10), 0);

    SetHidden("NTE", false);
    EXPECT_EQ(doc.FindCharOf("[", 1), Nth("[n]", 0));
}

TEST_F(DocumentSearchTest, SkipHiddenElementMovesPastTheInnermostHiddenElement) {
    Load(kMarkup, true);
    long pos = Nth("[n]", 0);
    // With false the call only answers whether the position is hidden and leaves pos alone; with
    // true it also moves pos to just behind the end tag.
    EXPECT_EQ(doc.SkipHiddenElement(pos, false), 1);
    EXPECT_EQ(pos, Nth("[n]", 0));
    EXPECT_EQ(doc.SkipHiddenElement(pos, true), 1);
    EXPECT_EQ(pos, Nth("[b]", 0));

    // Inside the note inside the tailored-out element: past the note first.
    pos = Nth("inner", 0);
    EXPECT_EQ(doc.SkipHiddenElement(pos, true), 1);
    // One call leaves one element only. The new position is still inside the tailored-out element,
    // so a second call is needed to reach visible text.
    EXPECT_EQ(pos, Nth(" tail", 0));
    EXPECT_EQ(doc.SkipHiddenElement(pos, true), 1);
    EXPECT_EQ(pos, Nth(" gamma", 0));

    pos = Nth("alpha", 0);
    EXPECT_EQ(doc.SkipHiddenElement(pos, true), 0);
    EXPECT_EQ(pos, Nth("alpha", 0));
    // Positions before the text, at 0 or past its end count as not hidden and come back unchanged,
    // so a caller can pass them without a check of its own.
    for (long outside : {-5L, 0L, doc.Length() + 1}) {
        pos = outside;
        EXPECT_EQ(doc.SkipHiddenElement(pos, true), 0);
        EXPECT_EQ(pos, outside);
    }
}

// A grid whose cells always hold the text searched for.
class HitGrid : public TableGridHooks {
public:
    void HideWindow() override {}
    void ShowWindow() override {}
    void InvalidateLayout() override {}
    std::vector<std::string> TailoringTagOptions() const override { return {}; }
    // Counting the calls lets a test tell a grid that was never asked from one that was asked and
    // had no hit.
    int FindText(const std::string&, std::uint32_t) override {
        ++searched;
        return 1;
    }
    void OnEntryDestroyed() override {}
    int searched = 0;
};

TEST_F(DocumentSearchTest, GridsTakePartOnlyWithTablesAndNotInsideHiddenElements) {
    Load("<SEC><NTE><TAB>\x05</TAB></NTE><TXT>x</TXT><TAB>\x05</TAB></SEC>", true);
    HitGrid hidden, shown;
    std::vector<StackEntry*> tabs;
    for (StackEntry* e = doc.head; e; e = e->next)
        if (e->IsTAB() && e->IsStartTag()) tabs.push_back(e);
    ASSERT_EQ(tabs.size(), 2u);
    tabs[0]->grid = &hidden;
    tabs[1]->grid = &shown;
    // The document belongs to the fixture and outlives the two grids. As release is declared after
    // them it is destroyed first, and so clears the pointers in the entries while the grids still
    // exist.
    struct Release {
        std::vector<StackEntry*>& tabs;
        ~Release() {
            for (StackEntry* e : tabs) e->grid = nullptr;
        }
    } release{tabs};

    // Starts out non-null so that the reset to null by a search without a grid hit can be seen.
    TableGridHooks* grid = &hidden;
    EXPECT_EQ(doc.Find("zz", 0, nullptr, 0, nullptr, &grid), 0);
    EXPECT_EQ(grid, nullptr);
    EXPECT_EQ(hidden.searched + shown.searched, 0);

    // Until this flag is set the grids are not asked, although the entries already point to them.
    // As "zz" stands nowhere in the text, the hit below can only come from a grid, and its
    // position is that of the table's start tag.
    doc.m_bHasTables = true;
    const long hit = doc.Find("zz", 0, nullptr, 0, nullptr, &grid);
    EXPECT_EQ(hit, PosOfTag("<TAB>", 1));
    EXPECT_EQ(grid, &shown);
    EXPECT_EQ(shown.searched, 1);
}

// --- The last visible tag ----------------------------------------------------------------------

TEST_F(DocumentSearchTest, FindLastTagSkipsHiddenAndDeletedTags) {
    Load("<SEC><PRT>a</PRT><PRT>c</PRT><DEL><PRT>d</PRT></DEL><NTE><PRT>b</PRT></NTE>"
         "<TAI OPT=X><PRT>e</PRT></TAI></SEC>",
         true);
    // The PRT tags count from 0 as a, c, d, b, e. With d deleted, b in a hidden note and e
    // tailored out, c is the last one left; showing notes makes it b, number 3.
    const long c = PosOfTag("<PRT>", 1);
    EXPECT_EQ(doc.FindLastTag(&StackEntry::IsPartOrSubpart, false), c);
    EXPECT_EQ(doc.FindLastTag(&StackEntry::IsPartOrSubpart, true), c + 10);
    SetHidden("NTE", false);
    EXPECT_EQ(doc.FindLastTag(&StackEntry::IsPartOrSubpart, false), PosOfTag("<PRT>", 3));
    // Only start tags count, and the tailored-out element's own tag is hidden.
    EXPECT_EQ(doc.FindLastTag(&StackEntry::IsTAI, false), 0);
    EXPECT_EQ(doc.FindLastTag(&StackEntry::IsNote, false), PosOfTag("<NTE>"));
    EXPECT_EQ(doc.FindLastTag(&StackEntry::IsTAB, false), 0);
}

// --- String helpers ----------------------------------------------------------------------------

TEST(DocumentStringHelpers, ReverseFindString) {
    struct Case {
        std::string_view text, pattern;
        std::size_t end, expected;
    };
    const std::string_view path = "c:\\jobs\\a\\jobs\\b.sec";
    // The end limits where a match may finish, not where it may start. The two hits in path cover
    // 2 to 7 and 9 to 14, so end 15 still admits the second, 14 only the first, and 7 neither. In
    // "aaa" the overlapping match at 1 wins.
    const Case cases[] = {
        {path, "\\jobs\\", npos, 9},
        {path, "\\jobs\\", 15, 9},    // the second occurrence ends exactly at the end
        {path, "\\jobs\\", 14, 2},
        {path, "\\jobs\\", 7, npos},
        {path, "\\masters\\", npos, npos},
        {path, "", npos, 0},
        {"", "", npos, npos},
        {"", "a", npos, npos},
        {"abc", "abc", npos, 0},
        {"abc", "abcd", npos, npos},
        {"aaa", "aa", npos, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.pattern) + " / " + std::to_string(c.end));
        EXPECT_EQ(CKVEditorDoc::ReverseFindString(c.text, c.pattern, c.end), c.expected);
    }
}

TEST(DocumentStringHelpers, FindCharNoCaseAndFindLastOfAny) {
    EXPECT_EQ(CKVEditorDoc::FindCharNoCase("xyAa", 'a'), 2u);
    EXPECT_EQ(CKVEditorDoc::FindCharNoCase("xyaA", 'A'), 2u);
    // The characters { and [ differ by the same single bit as a lower and an upper case letter, as
    // do the backquote and @. Folding case by that bit alone would wrongly answer 1 here and 0 in
    // the next check.
    EXPECT_EQ(CKVEditorDoc::FindCharNoCase("a{[b", '['), 2u);   // no case for brackets
    EXPECT_EQ(CKVEditorDoc::FindCharNoCase("`@", '@'), 1u);
    EXPECT_EQ(CKVEditorDoc::FindCharNoCase("abc", 'z'), npos);
    EXPECT_EQ(CKVEditorDoc::FindCharNoCase("", 'a'), npos);

    EXPECT_EQ(CKVEditorDoc::FindLastOfAny("a,b;c", ",;"), 3u);
    EXPECT_EQ(CKVEditorDoc::FindLastOfAny("a,b;c", "a"), 0u);
    EXPECT_EQ(CKVEditorDoc::FindLastOfAny("abc", "xyz"), npos);
    EXPECT_EQ(CKVEditorDoc::FindLastOfAny("abc", ""), npos);
    EXPECT_EQ(CKVEditorDoc::FindLastOfAny("", "a"), npos);
}

} // namespace
