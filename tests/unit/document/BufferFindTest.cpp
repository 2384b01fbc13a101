/*
 * Tests searching in the document buffer, where a tag is a ten-byte marker inside the text, so
 * every position is a byte offset that counts ten for each tag before it. Find returns the start
 * of a hit and sets the end one past it, or returns 0 for none; its options decide whether tags,
 * case and word edges matter. Tables with a grid are searched through the grid's hooks, and a
 * pointer handed from call to call remembers which grid the search is in. The last tests cover the
 * simpler searches for markers, short texts and single characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "DocFixture.h"
#include "document/StackEntry.h"
#include "document/TSGMLBuffer.h"

namespace {

class BufferFindTest : public DocFixture {};

constexpr std::uint32_t kAcross = FIND_ACROSS_TAGS;
constexpr std::uint32_t kCase = FIND_IGNORE_CASE;
constexpr std::uint32_t kWord = FIND_WHOLE_WORD;

TEST_F(BufferFindTest, FindCases) {
    struct Case {
        const char* what;
        const char* body;        // inside <SEC><TXT>...</TXT></SEC>
        const char* text;
        std::uint32_t options;
        const char* hit;         // the matched range shown with its tags; none: not found
        // Set only when the hit runs over a deletion's tag; HL1, TXT and ADD tags leave it false.
        bool crossed;
        // Tells equal hits apart: in "concat cat" both ranges would read "cat", but only the
        // second has "concat " before it.
        const char* before = "<TXT>";   // how the text before the hit ends
    };
    // The bytes of "[" and "{" are 0x5B and 0x7B, as far apart as "A" and "a", so folding case
    // without a check for letters would match them. The string with two F0 bytes is split before
    // "b" because "b" is a hex digit and would be taken into the escape.
    const Case cases[] = {
        {"plain", "xx abc yy", "abc", 0, "abc", false, "xx "},
        {"across a deletion", "a<DEL>b</DEL>", "ab", kAcross, "a<DEL>b", true},
        {"a deletion without across", "a<DEL>b</DEL>", "ab", 0, nullptr, false},
        {"across other tags", "a<HL1>b</HL1>c", "abc", kAcross, "a<HL1>b</HL1>c", false},
        {"across two tags", "a</TXT><TXT>b", "ab", kAcross, "a</TXT><TXT>b", false},
        {"a tag at the end of the hit is not taken", "ab<HL1>c</HL1>", "ab", kAcross, "ab", false},
        {"case", "Hello World", "world", 0, nullptr, false},
        {"ignoring case", "Hello World", "wORLD", kCase, "World", false, "Hello "},
        {"ignoring case for letters only", "a[b", "A{B", kCase, nullptr, false},
        {"ignoring case across tags", "AB<ADD>c</ADD>", "abC", kCase | kAcross, "AB<ADD>c", false},
        {"whole word skips a longer word", "concat cat", "cat", kWord, "cat", false, "concat "},
        {"whole word skips a prefix", "cats cat.", "cat", kWord, "cat", false, "cats "},
        {"whole word of one character", "ab a", "a", kWord, "a", false, "ab "},
        {"whole word at a tag", "x<HL1>cat</HL1>s", "cat", kWord, "cat", false, "x<HL1>"},
        {"no whole word", "concat cats", "cat", kWord, nullptr, false},
        {"the markers' bytes are no hit", "a\xF0\xF0" "b", "\xF0\xF0", 0, "\xF0\xF0", false, "<TXT>a"},
        {"a hit lying inside a marker", "x\xF0", "\xF0\x02", 0, nullptr, false},
        // A table holds the place of its grid: no hit runs across it.
        {"across a table", "alpha</TXT><TAB WIDTH=50></TAB><TXT>omega", "alphaomega", kAcross, nullptr, false},
        {"into a table", "alpha<TAB>beta</TAB>", "alphabeta", kAcross, nullptr, false},
        {"out of a table", "<TAB>in</TAB>side", "inside", kAcross, nullptr, false},
        {"beside a table", "alpha<TAB></TAB>omega", "omega", kAcross, "omega", false, "</TAB>"},
    };
    for (const Case& c : cases) {
        Reset();
        Build("<SEC><TXT>" + std::string(c.body) + "</TXT></SEC>");
        long end = -1;
        // Starts as the opposite of the expected value, so a flag that Find never writes fails the
        // check.
        bool crossed = !c.crossed;
        long h = doc.Find(c.text, 0, &end, c.options, &crossed);
        if (!c.hit) {
            EXPECT_EQ(h, 0) << c.what;
            continue;
        }
        // Ends the whole test on a miss, as the range and the text before it mean nothing without
        // a hit.
        ASSERT_GT(h, 0) << c.what;
        EXPECT_EQ(Range(h, end), c.hit) << c.what;
        EXPECT_EQ(crossed, c.crossed) << c.what;
        std::string before = Show(doc.View().substr(0, static_cast<std::size_t>(h)));
        EXPECT_TRUE(before.ends_with(c.before)) << c.what << ": " << before;
    }
}

TEST_F(BufferFindTest, HiddenElementsArePassedOver) {
    Hide("HL3");
    Build("<SEC><TXT>ab<HL3>zz</HL3>cd <HL3>ab</HL3>x</TXT></SEC>");
    long end = 0;
    // Passed over together with their content, whether or not tags are crossed.
    long h = doc.Find("abcd", 0, &end, 0);
    // The options are 0, yet the hit runs over the HL3 element: hiding works without the option
    // for crossing tags.
    EXPECT_EQ(Range(h, end), "ab<HL3>zz</HL3>cd");
    // A hit that starts inside a hidden element restarts after its end tag.
    EXPECT_EQ(doc.Find("bx", 0, &end, kAcross), 0);
    // The "zz" is content of the hidden element, so no hit may begin there even though "cd"
    // follows directly.
    EXPECT_EQ(doc.Find("zzcd", 0, &end, kAcross), 0);
    // The crossed flag is only written when asked for.
    EXPECT_EQ(doc.Find("cd", 0, &end, 0, nullptr), Pos("</HL3>") + 10);
}

TEST_F(BufferFindTest, FindStaysInsideTheText) {
    // The SEC marker takes bytes 0 to 9, "x" stands at 10 and the text ends at 14.
    Build("<SEC>xabc");   // no end tag: the text ends with the hit
    long end = -1;
    EXPECT_EQ(doc.Find("abcd", 0, &end, kAcross | kCase), 0);
    long h = doc.Find("abc", 0, &end, kWord);
    EXPECT_EQ(h, 0);   // 'x' before it
    h = doc.Find("bc", 0, &end, kWord | kCase);
    EXPECT_EQ(h, 0);
    // Both a marker and the end of the text count as word edges, so the full "xabc" matches as a
    // word where "abc" and "bc" did not.
    h = doc.Find("xabc", 0, &end, kWord);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(end, doc.Length());

    for (long start : {-1L, doc.Length() + 1}) EXPECT_EQ(doc.Find("x", start, &end, 0), 0) << start;
    EXPECT_EQ(doc.Find("", 0, &end, 0), 0);
    // The start position itself is searched, so the last byte can still be a hit, while a start at
    // the length leaves nothing to look at.
    EXPECT_EQ(doc.Find("c", doc.Length() - 1, &end, 0), doc.Length() - 1);
    EXPECT_EQ(doc.Find("c", doc.Length(), &end, 0), 0);

    // A marker byte at the very end (a cut-off marker) is never decoded.
    ASSERT_GT(doc.InsertTextQuiet(-1, doc.head->MarkerText().substr(0, 4), true), 0);
    // After "c" the search meets only four of a marker's ten bytes. It must not step over them as
    // a whole tag, which would lead past the end of the text.
    EXPECT_EQ(doc.Find("cz", 0, &end, kAcross), 0);
}

TEST_F(BufferFindTest, StartingFromTheHitFindsTheNext) {
    Build("<SEC><TXT>one cat two Cat three</TXT></SEC>");
    long end = 0;
    long first = doc.Find("cat", 0, &end, kCase);
    ASSERT_GT(first, 0);
    // The start is inclusive, so going on needs first + 1; from first itself the same hit would
    // come back.
    long second = doc.Find("cat", first + 1, &end, kCase);
    EXPECT_EQ(Range(second, end), "Cat");
    EXPECT_EQ(doc.Find("cat", second + 1, &end, kCase), 0);
}

TEST_F(BufferFindTest, GridsAreSearchedThroughTheirHooks) {
    Build("<SEC><TXT>a</TXT><TAB>\x05\x05</TAB><TXT>target</TXT><TAB>\x05</TAB><TXT>target</TXT></SEC>");
    ScriptedGrid* grid = NewGrid();
    StackEntry* table = Entry("<TAB>");
    table->grid = grid;
    // One scripted answer for each search of the grid: 1 is a hit, 0 means no more, and 3 is a hit
    // in deleted text.
    grid->answers = {1, 0, 3};

    // Passed in and out: a hit in a grid sets it, and handing it back with the last position makes
    // the next call go on inside that grid. Null means the search is in the plain text.
    TableGridHooks* current = nullptr;
    long end = -1;
    bool crossed = true;
    long h = doc.Find("target", 0, &end, kCase, &crossed, &current);
    EXPECT_EQ(h, Pos("<TAB>"));
    // A hit in a grid has no range in the text, so start and end both give the position of the
    // table's tag.
    EXPECT_EQ(end, h);
    EXPECT_EQ(current, grid);
    EXPECT_FALSE(crossed);
    EXPECT_EQ(grid->searched, (std::vector<std::string>{"target"}));

    // Going on inside the grid: no more there, so on past the table.
    h = doc.Find("target", h, &end, kCase, &crossed, &current);
    EXPECT_EQ(current, nullptr);
    // Twenty bytes on from the table's end tag: ten for that tag and ten for the TXT tag before
    // the word.
    EXPECT_EQ(h, Pos("</TAB>") + 20);
    EXPECT_EQ(Range(h, end), "target");

    // The second table has no grid: its rows are passed by.
    h = doc.Find("target", end, &end, kCase, &crossed, &current);
    EXPECT_EQ(h, Pos("</TAB>", 1) + 20);
    EXPECT_EQ(current, nullptr);

    // A grid reporting a hit in deleted text.
    h = doc.Find("zzz", 0, &end, 0, &crossed, &current);
    EXPECT_EQ(h, Pos("<TAB>"));
    EXPECT_TRUE(crossed);
    EXPECT_EQ(current, grid);

    // Without a grid argument the rows are only bytes.
    EXPECT_EQ(doc.Find("\x05\x05", 0, &end, 0), Pos("<TAB>") + 10);
}

TEST_F(BufferFindTest, MarkerNavigation) {
    Build("<SEC><TXT>abab</TXT><TXT>x</TXT></SEC>");
    const long txt = Pos("<TXT>");
    const long endTxt = Pos("</TXT>");
    EXPECT_EQ(doc.FindNextMarker(txt + 10), endTxt);
    // A marker at the position itself counts, so stepping from marker to marker needs the position
    // moved past the current one. With no marker ahead, or a position outside the text, the
    // argument comes back unchanged.
    EXPECT_EQ(doc.FindNextMarker(txt), txt);
    EXPECT_EQ(doc.FindNextMarker(doc.Length()), doc.Length());
    EXPECT_EQ(doc.FindNextMarker(-3), -3);

    EXPECT_EQ(doc.FindPrevMarker(endTxt), txt);
    EXPECT_EQ(doc.FindPrevMarker(endTxt + 10), endTxt);
    EXPECT_EQ(doc.FindPrevMarker(endTxt + 5), txt);   // from inside a marker: the one before it
    EXPECT_EQ(doc.FindPrevMarker(doc.Length()), doc.Length() - 10);
    // A marker counts only when it lies wholly before the position. The first one ends at 10, so
    // from 9 there is none and the answer is 0.
    EXPECT_EQ(doc.FindPrevMarker(9), 0);
    EXPECT_EQ(doc.FindPrevMarker(0), 0);
    EXPECT_EQ(doc.FindPrevMarker(doc.Length() + 1), 0);

    // Markers: forward for an end tag, backward for a start tag.
    long pos = 0;
    EXPECT_TRUE(doc.FindText(Entry("</TXT>", 1)->MarkerText(), pos, 0));
    EXPECT_EQ(pos, Pos("</TXT>", 1));
    pos = doc.Length();
    EXPECT_TRUE(doc.FindText(Entry("<TXT>")->MarkerText(), pos, 0));
    EXPECT_EQ(pos, txt);
    pos = txt + 5;   // the marker does not lie wholly before the position
    EXPECT_FALSE(doc.FindText(Entry("<TXT>")->MarkerText(), pos, -1));
    EXPECT_EQ(pos, txt + 5);

    const long a = txt + 10;
    // Backward, the hit must also end by the position. In "abab" the second "ab" ends at a + 4, so
    // from a + 3 only the first qualifies, and from a + 4 the second does.
    pos = a + 3;
    EXPECT_TRUE(doc.FindText("ab", pos, -1));
    EXPECT_EQ(pos, a);
    pos = a + 4;
    EXPECT_TRUE(doc.FindText("ab", pos, -1));
    EXPECT_EQ(pos, a + 2);
    pos = a + 1;
    EXPECT_TRUE(doc.FindText("ab", pos, 1));
    EXPECT_EQ(pos, a + 2);
    pos = a + 3;
    // Forward, the hit must start at or after the position, and the last "ab" starts at a + 2.
    EXPECT_FALSE(doc.FindText("ab", pos, 1));
    for (long bad : {-1L, doc.Length() + 1}) {
        pos = bad;
        EXPECT_FALSE(doc.FindText("ab", pos, 1));
        EXPECT_FALSE(doc.FindText("ab", pos, -1));
    }

    // Here only the start has to lie before the position and the hit may run past it, so a + 3
    // gives a + 2, where the backward FindText above gave a.
    EXPECT_EQ(doc.FindLastBefore("ab", a + 3), a + 2);
    EXPECT_EQ(doc.FindLastBefore("ab", a + 2), a);
    EXPECT_EQ(doc.FindLastBefore("ab", a), 0);
    EXPECT_EQ(doc.FindLastBefore("ab", doc.Length()), a + 2);
    EXPECT_EQ(doc.FindLastBefore("ab", doc.Length() + 1), 0);
    EXPECT_EQ(doc.FindLastBefore("ab", -1), 0);
}

TEST_F(BufferFindTest, FindCharOfAndFindLastCharOf) {
    Build("<SEC><TXT>a,b;c</TXT></SEC>");
    const long a = Pos("<TXT>") + 10;
    // The first argument is a set and its order does not matter: the comma comes first in the text
    // and wins.
    EXPECT_EQ(doc.FindCharOf(";,", a), a + 1);
    EXPECT_EQ(doc.FindCharOf(";", a + 2), a + 3);
    EXPECT_EQ(doc.FindCharOf("?", a), 0);
    EXPECT_EQ(doc.FindCharOf(",", -1), 0);
    EXPECT_EQ(doc.FindCharOf(",", doc.Length()), 0);

    EXPECT_EQ(doc.FindLastCharOf(",;", a, a + 5), a + 3);
    EXPECT_EQ(doc.FindLastCharOf(",;", a, a + 3), a + 1);   // the end itself is not looked at
    EXPECT_EQ(doc.FindLastCharOf(",;", a + 2, a + 3), 0);
    EXPECT_EQ(doc.FindLastCharOf(",", a, a), 0);
    EXPECT_EQ(doc.FindLastCharOf(",", 0, 0), 0);
    EXPECT_EQ(doc.FindLastCharOf(",", -4, a + 5), 0);
    // An end beyond the text is cut to its length, while a negative start, as in the call above,
    // finds nothing.
    EXPECT_EQ(doc.FindLastCharOf(";", a, doc.Length() + 100), a + 3);
}

} // namespace
