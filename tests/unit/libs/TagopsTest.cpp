/*
 * Calls the C text functions directly, without the binding, to pin how they treat tags, entities,
 * blanks and buffer limits. The editing functions change the caller's buffer in place, so Apply
 * gives each a writable copy and returns the result for comparison with a table of cases. GetWord
 * instead copies into a separate buffer and returns the position to go on from, which the tests
 * feed into the next call. The last two tests work on files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "libs/tagops/tagops_api.h"

namespace {

struct Case {
    const char* input;
    const char* expected;
};

// Runs an in-place operation on a copy with no slack, so that ASan sees any write
// past the terminator.
template <class Op>
std::string Apply(const char* input, Op op) {
    std::vector<char> buffer(input, input + std::char_traits<char>::length(input) + 1);
    op(buffer.data());
    // Reads up to the first terminator, so bytes left over behind a shortened text don't count.
    return std::string(buffer.data());
}

TEST(StripTagsTest, RemovesTagsAndKeepsText) {
    // A '<' starts a tag only when a name or '&' follows directly and a closing '>' is found. In
    // "x<b then <SEC>y" a second '<' comes before any '>', so the first stays as text and only
    // <SEC> goes.
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"<PRT>Part <TTL>One</TTL></PRT>", "Part One"},
        {"a<BRK/>b", "ab"},
        {"<LNK HREF=\"x>y\">link</LNK>", "link"},   // '>' inside a quoted value
        {"<&INC FILE=a.sec>", ""},
        {"a < b and c<5", "a < b and c<5"},           // not tags
        {"x<b then <SEC>y", "x<b then y"},            // a '<' before the '>' was text
        {"text <ABC unterminated", "text <ABC unterminated"},
        {"tail<", "tail<"},
        {"<ABC x=\"open>rest", "rest"},             // a quote never closed is ordinary
    };
    for (const auto& c : cases) EXPECT_EQ(Apply(c.input, [](char* t) { StripTags(t); }), c.expected) << c.input;
}

TEST(StripTagsAndNormalizeTest, PlainTextWithinRoom) {
    struct RoomCase {
        const char* input;
        int room;
        const char* expected;
    };
    // Here the room includes the terminator: "abcdef" with room 4 keeps three characters. A run of
    // blanks, tabs and line ends becomes one blank before the cut, so "a   b" with room 3 gives "a
    // ". GetWord counts differently, without the terminator.
    const RoomCase cases[] = {
        {"<ORG>American\r\n  Society\tof <B>Tests</B></ORG>", 100, "American Society of Tests"},
        {"  lead and trail  ", 100, " lead and trail "},   // trimming is TrimWS's job
        {"AT&amp;T &lt;x&gt;", 100, "AT&T <x>"},             // entities after the tags went
        {"abcdef", 4, "abc"},
        {"a   b", 3, "a "},
        {"abc", 1, ""},
        {"", 10, ""},
    };
    for (const auto& c : cases) {
        // The result is 0 even when the text was cut, so it doesn't tell the caller about lost
        // characters.
        std::string got = Apply(c.input, [&](char* t) { EXPECT_EQ(StripTagsAndNormalize(t, c.room, 0), 0); });
        EXPECT_EQ(got, c.expected) << c.input << " room " << c.room;
    }
    // No room at all leaves the text alone.
    EXPECT_EQ(Apply("<A>x</A>", [](char* t) { StripTagsAndNormalize(t, 0, 0); }), "<A>x</A>");
}

// The tag is passed as "DEL>", name and closing bracket together, and matches whatever its case or
// attributes. Nested elements are paired, so the first end tag in "<DEL>x<DEL>nested</DEL>y</DEL>"
// closes the inner one. An opening tag without a partner loses only itself: in
// "a<DEL>open<DEL>in</DEL>rest" the inner pair goes with "in", while "open" stays.
TEST(StripThisTagTest, RemovesElementsWithContent) {
    const Case cases[] = {
        {"keep<DEL>gone</DEL>kept", "keepkept"},
        {"a<DEL>x<DEL>nested</DEL>y</DEL>b", "ab"},
        {"a<DEL ID=\"3\">x<ADD>y</ADD></DEL>b", "ab"},
        {"a<del>lower</del>b", "ab"},
        {"a<DEL/>b", "ab"},
        {"a<DELTA>x</DELTA>b", "a<DELTA>x</DELTA>b"},   // another name that begins alike
        {"a<DEL>never closed", "anever closed"},        // no text lost to a broken mark
        {"a<DEL>open<DEL>in</DEL>rest", "aopenrest"},
        {"stray</DEL>end", "strayend"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string got = Apply(c.input, [](char* t) { EXPECT_EQ(StripThisTag(t, 1, "DEL>"), 1); });
        EXPECT_EQ(got, c.expected) << c.input;
    }
}

// The content stays, and so do other tags inside it. The whole name has to match, so ADDR is not
// taken for ADD.
TEST(RemoveTagLeaveTextTest, DropsOnlyThatTag) {
    const Case cases[] = {
        {"a<ADD>new</ADD>b", "anewb"},
        {"<ADD ID=\"1\">x<DEL>y</DEL></ADD>", "x<DEL>y</DEL>"},
        {"<ADDR>x</ADDR><ADD/>", "<ADDR>x</ADDR>"},
        {"no tags", "no tags"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Apply(c.input, [](char* t) { RemoveTagLeaveText(t, "ADD"); }), c.expected) << c.input;
}

// Blanks, tabs, carriage returns and line feeds are trimmed, but a vertical tab is not, so isspace
// would be too broad a test here.
TEST(TrimWSTest, TrimsBothEnds) {
    const Case cases[] = {
        {" \t\r\nword here \r\n", "word here"}, {"   ", ""}, {"", ""}, {"x", "x"}, {"\vx\v", "\vx\v"},
    };
    for (const auto& c : cases) EXPECT_EQ(Apply(c.input, [](char* t) { TrimWS(t); }), c.expected) << c.input;
}

TEST(ConvertXMLEntitiesTest, ConvertsKnownEntities) {
    // A number that fits one byte becomes that byte, so 233 gives 0xE9 and not a UTF-8 pair.
    // Larger ones become '?', which keeps the result from growing. Codes 0, 1 and 4 vanish while 5
    // passes. Names that are unknown, unfinished or badly formed stay as written.
    const Case cases[] = {
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#233;", "\xE9"},
        {"&#8364;&#x10FFFF;&#99999999;", "???"},   // beyond one byte
        {"a&#0;b&#1;c&#x4;d&#5;", "abcd\x05"},        // NUL and the markers never enter
        {"&unknown; &amp &#; &#x; &#12a;", "&unknown; &amp &#; &#x; &#12a;"},
        {"AT&T", "AT&T"},
        {"end&amp", "end&amp"},
        {"&amp;amp;", "&amp;"},   // one pass only
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Apply(c.input, [](char* t) { ConvertXMLEntities(t, 0); }), c.expected) << c.input;
}

TEST(GetWordTest, TakesTextBetweenTagsBeforeStop) {
    const char* ref = "<REF><ORG>Org (ABC)</ORG><RID>ABC 1</RID><RTL>Title</RTL><RID>ABC 2</RID></REF>";
    // The buffer has to hold the largest room used below plus a terminator, 513 bytes.
    std::string out(600, 'x');
    const char* next = GetWord(ref, out.data(), "<ORG>", "</ORG>", "</REF>", 512, 1, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(out.c_str(), "Org (ABC)");
    EXPECT_EQ(std::string(next).substr(0, 5), "<RID>");

    next = GetWord(next, out.data(), "<RID>", "</RID>", "</REF>", 79, 1, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(out.c_str(), "ABC 1");
    // The next <RID> is the stop, so a reference without a title can't pick up the title of the
    // one after it.
    const char* title = GetWord(next, out.data(), "<RTL>", "</RTL>", "<RID>", 300, 1, 0);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(out.c_str(), "Title");

    // The second RID has no title before the end of the text.
    next = GetWord(title, out.data(), "<RID>", "</RID>", "</REF>", 79, 1, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(GetWord(next, out.data(), "<RTL>", "</RTL>", "<RID>", 300, 1, 0), nullptr);
    // The buffer held "ABC 2" before this call. A failed search empties it, so old text can't be
    // taken for a result.
    EXPECT_STREQ(out.c_str(), "");
    EXPECT_EQ(GetWord(next, out.data(), "<RID>", "</RID>", "</REF>", 79, 1, 0), nullptr);
}

TEST(GetWordTest, FailsWithoutAStartBeforeTheStop) {
    struct Miss {
        const char* text;
        const char* why;
    };
    // The first row does contain a complete title, but the stop tag comes before it. The second
    // has a start tag only, which is not enough for a match.
    const Miss misses[] = {
        {"<RID>1</RID><RTL>late</RTL>", "stop before start"},
        {"<RTL>open only", "no end tag"},
        {"nothing here", "no start tag"},
        {"", "empty text"},
    };
    std::string out(16, 'x');
    for (const auto& m : misses) {
        EXPECT_EQ(GetWord(m.text, out.data(), "<RTL>", "</RTL>", "<RID>", 10, 1, 0), nullptr) << m.why;
        EXPECT_STREQ(out.c_str(), "") << m.why;
    }
    EXPECT_EQ(GetWord(nullptr, out.data(), "<A>", "</A>", "<B>", 10, 1, 0), nullptr);
    // An empty start tag would match anywhere, so it is refused.
    EXPECT_EQ(GetWord("<A>x</A>", out.data(), "", "</A>", "<B>", 10, 1, 0), nullptr);
    // A missing stop tag bounds nothing.
    EXPECT_NE(GetWord("<A>x</A>", out.data(), "<A>", "</A>", "<B>", 10, 1, 0), nullptr);
    EXPECT_NE(GetWord("<A>x</A>", out.data(), "<A>", "</A>", nullptr, 10, 1, 0), nullptr);
}

TEST(GetWordTest, CopiesAtMostRoomCharacters) {
    const char* text = "<RID>0123456789</RID>";
    // The sizes cover no room, a cut word, an exact fit at 10 and one to spare at 11.
    for (int room : {0, 1, 5, 10, 11}) {
        std::vector<char> out(static_cast<std::size_t>(room) + 1, 'x');   // room + 1 bytes, nothing more
        const char* next = GetWord(text, out.data(), "<RID>", "</RID>", "</REF>", room, 1, 0);
        ASSERT_NE(next, nullptr);
        // The position is past the end tag however little was copied, so a cut word doesn't
        // disturb the searches that follow.
        EXPECT_EQ(*next, '\0');
        EXPECT_EQ(std::string(out.data()), std::string("0123456789").substr(0, static_cast<std::size_t>(room)));
    }
    // Without an output the position still comes back.
    EXPECT_NE(GetWord(text, nullptr, "<RID>", "</RID>", "", 5, 1, 0), nullptr);
}

TEST(NullTextTest, EveryTextOperationIgnoresNull) {
    StripTags(nullptr);
    EXPECT_EQ(StripTagsAndNormalize(nullptr, 10, 0), 0);
    EXPECT_EQ(StripThisTag(nullptr, 1, "DEL>"), 1);
    RemoveTagLeaveText(nullptr, "ADD");
    TrimWS(nullptr);
    ConvertXMLEntities(nullptr, 0);
    std::string text = "<DEL>x</DEL>";
    // A null tag and a bare ">" both name no element. Like the empty name below, they have to
    // leave the text whole, which the last check confirms for all three calls.
    EXPECT_EQ(StripThisTag(text.data(), 1, nullptr), 1);
    EXPECT_EQ(StripThisTag(text.data(), 1, ">"), 1);
    RemoveTagLeaveText(text.data(), "");
    EXPECT_STREQ(text.c_str(), "<DEL>x</DEL>");
}

TEST(ProcCopySectionTest, CopiesAndRefusesMissingSource) {
    TempDir dir;
    // Carriage returns, a control character and a byte above 127 show that the copy is byte for
    // byte, with no line end or character set conversion.
    const std::string bytes = "<SEC>\r\n\x14text\xE9\r\n</SEC>";
    std::string source = dir.Write("master.sec", bytes);
    // The target folder is made first because the copy doesn't create it: the "nofolder" call
    // below fails.
    std::filesystem::create_directories(dir.File("job"));
    std::string destination = dir.File("job/copy.sec");

    EXPECT_EQ(ProcCopySection(source.c_str(), destination.c_str()), 0);
    EXPECT_EQ(dir.Read("job/copy.sec"), bytes);

    EXPECT_EQ(ProcCopySection(dir.File("missing.sec").c_str(), dir.File("job/other.sec").c_str()), -1);
    // A failed copy must not leave an empty file that looks like a section.
    EXPECT_FALSE(std::filesystem::exists(dir.File("job/other.sec")));
    EXPECT_EQ(ProcCopySection(dir.Path().c_str(), dir.File("job/dir.sec").c_str()), -1);   // a folder
    EXPECT_EQ(ProcCopySection(source.c_str(), dir.File("nofolder/x.sec").c_str()), -1);
    EXPECT_EQ(ProcCopySection(nullptr, destination.c_str()), -1);
    EXPECT_EQ(ProcCopySection(source.c_str(), ""), -1);
}

TEST(GenPullTableTest, ListsSectionFilesSorted) {
    TempDir dir;
    dir.Write("pulldata/b.sec", "x");
    // The extension matches ignoring case, and the name is listed as spelled on disk. The text
    // file and the folder called folder.sec are left out, so both the extension and the file type
    // count.
    dir.Write("pulldata/A.SEC", "x");
    dir.Write("pulldata/notes.txt", "x");
    std::filesystem::create_directories(dir.File("pulldata/folder.sec"));
    std::string folder = dir.File("pulldata");
    GenPullTable(folder.c_str(), folder.c_str(), 0, 0, 0);
    EXPECT_EQ(dir.Read("pulldata/pulltable.txt"), "A.SEC\r\nb.sec\r\n");

    // A link in the table's place is left alone, and so is its target.
    std::string target = dir.Write("elsewhere.txt", "mine");
    // The table from the first run has to go first, since a link can't be created under a name
    // already in use.
    std::filesystem::remove(dir.File("pulldata/pulltable.txt"));
    std::filesystem::create_symlink(target, dir.File("pulldata/pulltable.txt"));
    GenPullTable(folder.c_str(), folder.c_str(), 0, 0, 0);
    EXPECT_EQ(dir.Read("elsewhere.txt"), "mine");

    // A missing or null folder is passed over without a crash, and the folder is not created.
    GenPullTable(dir.File("missing").c_str(), nullptr, 0, 0, 0);
    GenPullTable(nullptr, nullptr, 0, 0, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

} // namespace
