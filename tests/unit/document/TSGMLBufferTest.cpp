/*
 * Checks the text buffer of a tagged document, where a tag is kept in the text as a ten-byte
 * marker that refers to an entry in a table. The first tests encode and decode markers on their
 * own; the rest build markup through the fixture, call one buffer method and compare the text, the
 * return value and the recorded changes. Positions are byte offsets, so the first byte inside an
 * element is its tag's position plus 10, and an edit before a saved position makes it stale.
 * Building also touches the change list, so tests that check notifications clear it first.
 * Table-driven tests that rebuild the document call Reset before each case.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "DocFixture.h"
#include "document/StackEntry.h"
#include "document/TSGMLBuffer.h"
#include "document/TagMarker.h"

namespace {

// --- Marker form ------------------------------------------------------------------------

TEST(TagMarkerTest, EncodesTheDocumentedBytes) {
    // The reference is split into half bytes, low byte first: the high halves of 78, 56, 34, 12
    // give F7 F5 F3 F1, then the low halves give F8 F6 F4 F2. The same marker byte stands at both
    // ends.
    TagMarker m = EncodeTagMarker(0x12345678u, false);
    const unsigned char expected[] = {0x02, 0xF7, 0xF5, 0xF3, 0xF1, 0xF8, 0xF6, 0xF4, 0xF2, 0x02};
    for (std::size_t i = 0; i < kMarkerSize; ++i)
        EXPECT_EQ(static_cast<unsigned char>(m[i]), expected[i]) << "byte " << i;
    EXPECT_EQ(DecodeMarkerRef(m.data()), 0x12345678u);
    TagMarker end = EncodeTagMarker(0x12345678u, true);
    EXPECT_EQ(end[0], kEndMarker);
    EXPECT_EQ(end[9], kEndMarker);
}

// The references cover zero, all ones, alternating half bytes and the sign bit. Inner bytes of
// 0xF0 and above can never equal a marker byte, but they can still occur as ordinary text, so a
// byte's value alone does not show that it lies inside a marker.
TEST(TagMarkerTest, EveryInnerByteIsHighAndEveryReferenceComesBack) {
    const std::uint32_t refs[] = {0,          1,          0xF,        0x10,       0xFF,       0x100,
                                  0x0F0F0F0F, 0xF0F0F0F0, 0x12345678, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (std::uint32_t ref : refs) {
        for (bool endTag : {false, true}) {
            TagMarker m = EncodeTagMarker(ref, endTag);
            for (std::size_t i = 1; i <= 8; ++i)
                EXPECT_GE(static_cast<unsigned char>(m[i]), 0xF0) << std::hex << ref << " byte " << i;
            EXPECT_EQ(DecodeMarkerRef(m.data()), ref) << std::hex << ref;
        }
    }
}

// Adds nothing to the fixture; it gives these tests their own suite name.
class BufferTest : public DocFixture {};

TEST_F(BufferTest, MarkersDecodeOnlyToTheirLiveEntry) {
    Build("<SEC><TXT>ab</TXT></SEC>");
    EXPECT_EQ(Readable(), "<SEC><TXT>ab</TXT></SEC>");
    // Layout: the SEC marker takes bytes 0 to 9, the TXT marker 10 to 19, and "ab" starts at 20.
    const long txt = Pos("<TXT>");
    EXPECT_EQ(doc.DecodeTagMarker(txt), Entry("<TXT>"));
    EXPECT_EQ(doc.DecodeTagMarkerText(doc.Text() + txt), Entry("<TXT>"));
    EXPECT_TRUE(doc.IsMarkerAt(txt));
    EXPECT_FALSE(doc.IsMarkerAt(txt + 1));
    EXPECT_FALSE(doc.IsMarkerAt(txt + 9));   // the last byte starts nothing
    // The bad positions are one before the text, the second byte of a marker, plain text, the
    // second byte of the final marker, the end, and past the end. Each must give null rather than
    // read outside the text.
    for (long bad : {-1L, txt + 1, txt + 10, doc.Length() - 9, doc.Length(), doc.Length() + 5})
        EXPECT_EQ(doc.DecodeTagMarker(bad), nullptr) << bad;
    EXPECT_EQ(doc.DecodeTagMarkerText(nullptr), nullptr);
    EXPECT_EQ(doc.DecodeTagMarkerText(doc.Text() + doc.Length()), nullptr);

    // A reference past the table, and a start marker of an end tag's reference.
    std::string stale = MarkerString(EncodeTagMarker(999, false));
    std::string wrongKind = MarkerString(EncodeTagMarker(Entry("</TXT>")->ref, false));
    ASSERT_GT(doc.InsertTextQuiet(-1, stale + wrongKind, true), 0);
    // The two ten-byte markers were appended in order, so the stale one starts 20 bytes before the
    // end and the one of the wrong kind 10 bytes before it.
    EXPECT_EQ(doc.DecodeTagMarker(doc.Length() - 20), nullptr);
    EXPECT_EQ(doc.DecodeTagMarker(doc.Length() - 10), nullptr);
}

// --- Growth -----------------------------------------------------------------------------

TEST_F(BufferTest, GrowsInStepsAndShrinksByHalfAStep) {
    // Before the first allocation Text() must still return a valid empty string, not null.
    EXPECT_EQ(doc.Capacity(), 0u);
    EXPECT_STREQ(doc.Text(), "");
    ASSERT_TRUE(doc.Reserve(0));   // first allocation: the empty text
    EXPECT_EQ(doc.Capacity(), 4096u);
    EXPECT_EQ(doc.Length(), 0);
    ASSERT_EQ(doc.InsertTextQuiet(-1, std::string(3996, 'a'), true), 3996);
    EXPECT_EQ(doc.Capacity(), 4096u);   // 100 bytes free

    // 8193 bytes do not fit in the 100 free ones, so the buffer grows by the size of the insertion
    // plus a step of 8192: 4096 + 8193 + 8192 = 20481.
    ASSERT_EQ(doc.InsertTextQuiet(-1, std::string(8193, 'b'), true), 8193);
    EXPECT_EQ(doc.Capacity(), 4096u + 8193u + 8192u);
    EXPECT_EQ(doc.Length(), 12189);
    // The first byte that is not an 'a' sits exactly where the old text ended, so the move to the
    // larger block kept the old bytes and added the new ones right after them.
    EXPECT_EQ(doc.View().find_first_not_of('a'), 3996u);

    // 8292 bytes free: each deletion gives back 4096 while more than 8192 are free.
    ASSERT_EQ(doc.RemoveCharAt(0, false), 1);
    // Removing one byte leaves 20481 - 12188 = 8293 free, which is above 8192, so 4096 are given
    // back. That leaves 4197 free, and the next deletion changes nothing.
    EXPECT_EQ(doc.Capacity(), 20481u - 4096u);
    ASSERT_EQ(doc.RemoveCharAt(0, false), 1);
    EXPECT_EQ(doc.Capacity(), 16385u);   // 4198 free: kept
    ASSERT_EQ(doc.DeleteBetween(0, 8000, false), 1);
    // 16385 - 4187 = 12198 bytes are free after the cut. Giving back 4096 leaves 8102, which is no
    // longer above 8192, so the shrinking stops after one round.
    EXPECT_EQ(doc.Capacity(), 16385u - 4096u);
    EXPECT_EQ(doc.Length(), 4187);
    EXPECT_EQ(doc.Text()[doc.Length()], '\0');
}

// Typing must not reallocate for each character. 20000 single insertions see just three
// capacities, 8192 apart, and the first is 8192 because no Reserve(0) came before to make the
// smaller block.
TEST_F(BufferTest, TypingReallocatesOnceEveryStep) {
    std::set<std::size_t> capacities;
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(doc.PutChar(-1, 'x', true), 1);
        capacities.insert(doc.Capacity());
    }
    EXPECT_EQ(capacities, (std::set<std::size_t>{8192, 16384, 24576}));
    EXPECT_EQ(doc.Length(), 20000);
    EXPECT_EQ(doc.Text()[20000], '\0');
}

TEST_F(BufferTest, ResizeNeverDropsText) {
    ASSERT_EQ(doc.InsertTextQuiet(-1, "hello", true), 5);
    // Five characters and the closing NUL need 6 bytes. A size that would cut the text is refused
    // and leaves the text as it was, while 6 is the smallest size accepted.
    EXPECT_FALSE(doc.Resize(5));   // no room for the NUL
    EXPECT_EQ(doc.View(), "hello");
    EXPECT_TRUE(doc.Resize(6));
    EXPECT_EQ(doc.Capacity(), 6u);
    EXPECT_STREQ(doc.Text(), "hello");
    EXPECT_TRUE(doc.Resize(100));
    // Enlarging must clear the new bytes as well, so every byte from the NUL at 5 up to 99 reads
    // as zero.
    for (std::size_t i = 5; i < 100; ++i) ASSERT_EQ(doc.MutableText()[i], '\0') << i;
}

// --- Inserting and removing -------------------------------------------------------------

TEST_F(BufferTest, InsertTextInsertsOverwritesAndNotifies) {
    Build("<SEC><TXT>abcd</TXT></SEC>");
    const long a = Pos("<TXT>") + 10;
    // Drops what Build recorded, so that the counts below come from this test's own calls.
    doc.changes.clear();

    EXPECT_EQ(doc.InsertText(a + 1, "XY", true, true), 2);
    EXPECT_EQ(Readable(), "<SEC><TXT>aXYbcd</TXT></SEC>");
    // A change holds the signed number of bytes and the position where they went in; here two
    // bytes at a + 1.
    EXPECT_EQ(doc.changes, (std::vector<RecordingBuffer::Change>{{2, a + 1}}));

    std::string old;
    // Overwriting replaces as many bytes as the new text has and hands the replaced ones back
    // through the last argument: "12" goes over "aX", and the length stays the same.
    EXPECT_EQ(doc.InsertText(a, "12", false, true, &old), 2);
    EXPECT_EQ(old, "aX");
    EXPECT_EQ(Readable(), "<SEC><TXT>12Ybcd</TXT></SEC>");
    EXPECT_EQ(doc.changes.size(), 1u);   // overwriting tells nobody

    // Two ways to insert without telling anyone: InsertText with its notify argument off, and
    // InsertTextQuiet, which has no such argument. The recorded count therefore stays at 1.
    EXPECT_EQ(doc.InsertText(a, "q", true, false), 1);
    EXPECT_EQ(doc.InsertTextQuiet(a, "r", true), 1);
    EXPECT_EQ(doc.changes.size(), 1u);
    EXPECT_EQ(doc.InsertText(-1, "tail", true, true), 4);   // loading: no notification
    EXPECT_EQ(doc.changes.size(), 1u);
    EXPECT_EQ(Readable(), "<SEC><TXT>rq12Ybcd</TXT></SEC>tail");
}

TEST_F(BufferTest, InsertTextRefusesWhatWouldHarmTheText) {
    Build("<SEC><TXT>ab</TXT></SEC>");
    const std::string before = Readable();
    const long a = Pos("<TXT>") + 10;
    const long endTxt = Pos("</TXT>");
    struct Case {
        const char* what;
        long position;
        std::string text;
        bool insert;
    };
    // With "ab" as the body, overwriting two bytes at a + 1 would cover 'b' and the first byte of
    // the end tag's marker. A marker's last byte is refused as an insertion point too, since text
    // put before it would split the marker.
    const Case cases[] = {
        {"empty text", a, "", true},
        {"below -1", -2, "x", true},
        {"beyond the end", doc.Length() + 1, "x", true},
        {"inside a marker", a - 5, "x", true},
        {"at a marker's last byte", endTxt + 9, "x", true},
        {"overwriting into a marker", a + 1, "XY", false},
        {"overwriting from a marker", endTxt, "X", false},
        {"overwriting inside a marker", endTxt + 3, "X", false},
        {"a NUL", a, std::string("x\0y", 3), true},
        {"byte 1", a, "\x01", true},
        {"byte 4", a, "\x04", true},
    };
    for (const Case& c : cases) {
        // The sentinel shows that a refused call returns before it writes its output argument, so
        // a caller cannot take old contents for replaced text.
        std::string old = "untouched";
        EXPECT_EQ(doc.InsertText(c.position, c.text, c.insert, true, &old), 0) << c.what;
        EXPECT_EQ(old, "untouched") << c.what;
        EXPECT_EQ(Readable(), before) << c.what;
    }
    EXPECT_TRUE(doc.changes.empty());

    // Overwriting with a text that begins with a marker inserts it.
    std::string marker = Entry("<TXT>")->MarkerText();
    // The result has two markers with the same reference, as inserting a marker's bytes does not
    // create a new entry. Nothing is overwritten: "ab" is still there after it.
    EXPECT_EQ(doc.InsertText(a, marker, false, true), 10);
    EXPECT_EQ(Readable(), "<SEC><TXT><TXT>ab</TXT></SEC>");
}

TEST_F(BufferTest, PutCharInsertsBeforeTheLastTagAndOverTags) {
    Build("<SEC><TXT>abc</TXT></SEC>");
    const long len = doc.Length();
    // The root's end tag fills the last 10 bytes, from length - 10 on, so length - 11 is the byte
    // just before it.
    const long lastChar = len - 11;   // the byte before the root's end tag
    ASSERT_EQ(doc.Text()[lastChar], kEndMarker);   // here: the last byte of </TXT>
    doc.changes.clear();

    // Overwriting at length - 11 inserts.
    EXPECT_EQ(doc.PutChar(lastChar, 'Z', false), 0);   // ... but never into a marker
    // The marker takes 10 bytes and 'a' one more, so this is the 'b'. Plain overwriting keeps the
    // length and records no change.
    const long b = Pos("<TXT>") + 11;
    EXPECT_EQ(doc.PutChar(b, 'B', false), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>aBc</TXT></SEC>");
    EXPECT_TRUE(doc.changes.empty());

    // Typing over a tag inserts before it.
    const long endTxt = Pos("</TXT>");
    EXPECT_EQ(doc.PutChar(endTxt, 'd', false), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>aBcd</TXT></SEC>");
    EXPECT_EQ(doc.changes, (std::vector<RecordingBuffer::Change>{{1, endTxt}}));

    EXPECT_EQ(doc.PutChar(b, 'x', true), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>axBcd</TXT></SEC>");
    EXPECT_EQ(doc.changes.back(), (RecordingBuffer::Change{1, b}));

    doc.changes.clear();
    // Both -1 and the exact length append, even with overwriting asked for, and neither notifies.
    // One byte past the length is refused further down.
    EXPECT_EQ(doc.PutChar(-1, '!', false), 1);
    EXPECT_EQ(doc.PutChar(doc.Length(), '?', false), 1);
    EXPECT_TRUE(doc.changes.empty());
    EXPECT_EQ(Readable(), "<SEC><TXT>axBcd</TXT></SEC>!?");

    const std::string before = Readable();
    EXPECT_EQ(doc.PutChar(doc.Length() + 1, 'x', true), 0);
    EXPECT_EQ(doc.PutChar(-2, 'x', true), 0);
    EXPECT_EQ(doc.PutChar(Pos("</TXT>") + 4, 'x', true), 0);   // inside a marker
    // Bytes 0 to 4 are refused as typed characters. Byte 2 is a marker byte, and a stray one in
    // the text would look like part of a tag.
    for (char c : {'\0', '\x01', '\x02', '\x03', '\x04'}) EXPECT_EQ(doc.PutChar(b, c, true), 0) << int(c);
    EXPECT_EQ(Readable(), before);
}

TEST_F(BufferTest, PutCharOverwritesAtLengthMinusElevenByInserting) {
    Build("<SEC>abc</SEC>");
    // The text is 23 bytes long: two markers of 10 and "abc". Position 12 is the 'c', which has to
    // survive the overwrite below.
    const long at = doc.Length() - 11;
    ASSERT_EQ(doc.Text()[at], 'c');
    doc.changes.clear();
    EXPECT_EQ(doc.PutChar(at, 'Z', false), 1);
    EXPECT_EQ(Readable(), "<SEC>abZc</SEC>");
    EXPECT_EQ(doc.changes, (std::vector<RecordingBuffer::Change>{{1, at}}));
    // The insertion made the text 24 bytes long, so the special position is now 13. Position 11 is
    // an ordinary character again, and 'b' is replaced by 'Y'.
    EXPECT_EQ(doc.PutChar(at - 1, 'Y', false), 1);
    EXPECT_EQ(Readable(), "<SEC>aYZc</SEC>");
}

TEST_F(BufferTest, DeletionsRemoveWholeMarkersOnly) {
    Build("<SEC><TXT>ab<HL1>cd</HL1>ef</TXT></SEC>");
    const long hl = Pos("<HL1>");
    const long a = Pos("<TXT>") + 10;
    doc.changes.clear();

    EXPECT_EQ(doc.RemoveCharAt(a, true), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>b<HL1>cd</HL1>ef</TXT></SEC>");
    EXPECT_EQ(doc.changes.back(), (RecordingBuffer::Change{-1, a}));
    EXPECT_EQ(doc.RemoveCharAt(hl - 1, false), 0);   // now the marker's first byte
    EXPECT_EQ(doc.RemoveCharAt(hl + 3, false), 0);

    const std::string before = Readable();
    // Looked up again because the removal above moved the marker one byte to the left; hl is stale
    // from here on.
    const long h = Pos("<HL1>");
    struct Cut {
        long a, b;
    };
    // The four cuts start inside the marker, end inside it, take its last byte alone, and take all
    // but its last byte. Each would leave a broken marker behind, so nothing may be deleted.
    for (Cut c : {Cut{h + 1, h + 12}, Cut{h - 1, h + 5}, Cut{h + 9, h + 10}, Cut{h, h + 9}}) {
        EXPECT_EQ(doc.DeleteBetween(c.a, c.b, true), 0) << c.a << "-" << c.b;
        EXPECT_EQ(Readable(), before);
    }
    for (long bad : {-1L, doc.Length(), doc.Length() + 3}) EXPECT_EQ(doc.RemoveCharAt(bad, true), 0) << bad;
    // DeleteRange takes a start and a count, DeleteBetween two positions of which the second is
    // not included. An empty range is refused in both, and so is a count that runs past the end of
    // the text.
    EXPECT_EQ(doc.DeleteRange(h, 0, true), 0);
    EXPECT_EQ(doc.DeleteRange(h, doc.Length(), true), 0);
    EXPECT_EQ(doc.DeleteBetween(h, h, true), 0);
    EXPECT_EQ(doc.DeleteBetween(-1, h, true), 0);

    // Whole markers, given in either order.
    doc.changes.clear();
    // Covers the 'b' and the whole HL1 marker, 11 bytes in all. The recorded position is the lower
    // one, whichever way round the arguments come. HL1's end tag is left in place, as deletion
    // does not look for the partner.
    EXPECT_EQ(doc.DeleteBetween(h + 10, h - 1, true), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>cd</HL1>ef</TXT></SEC>");
    EXPECT_EQ(doc.changes, (std::vector<RecordingBuffer::Change>{{-11, h - 1}}));
    EXPECT_EQ(doc.DeleteRange(Pos("</HL1>"), 10, false), 1);
    EXPECT_EQ(Readable(), "<SEC><TXT>cdef</TXT></SEC>");
    EXPECT_EQ(doc.changes.size(), 1u);
}

// --- Tokens -----------------------------------------------------------------------------

TEST_F(BufferTest, GetTokenCases) {
    struct Case {
        const char* body;              // inside <SEC><TXT>...</TXT></SEC>
        // Counts bytes from the start position, markers included. In "word<HL1>." the stop is byte
        // 15 (4 + 10 + 1), so a limit of 15 finds the punctuation and 14 does not.
        long limit;
        // Leaves the break that ended the word out of the token: "word " becomes "word". When the
        // text starts with the break, the token is empty.
        bool withoutTrailing;
        const char* element;           // read from just after this tag, passing its entry;
                                       // none: from the body's start, passing TXT
        const char* token;             // markers shown as tags; "\x04" for a hidden note
        // Expected value of wordBeforePunctuation: true when a word is followed directly by one or
        // more tags and then by punctuation. A stop with no tag between belongs to the token
        // itself, and a blank before the tag cancels the flag.
        bool punctuation;
        const char* restAfter;         // the text from the position after the call on
    };
    const Case cases[] = {
        {"word<ADD>, more</ADD>", 210, false, nullptr, "word", true, "word<ADD>, more</ADD></TXT></SEC>"},
        {"word more", 210, false, nullptr, "word ", false, "word more</TXT></SEC>"},
        {"word   \x14more", 210, false, nullptr, "word   \x14", false, nullptr},
        {"word\x13\x13more", 210, false, nullptr, "word\x13", false, nullptr},
        {"word more", 210, true, nullptr, "word", false, nullptr},
        {"\x14more", 210, true, nullptr, "", false, nullptr},
        {"\x14more", 210, false, nullptr, "\x14", false, nullptr},
        {"   word", 210, false, nullptr, "   ", false, nullptr},
        {"     word", 3, false, nullptr, "   ", false, nullptr},
        {"wordy", 3, false, nullptr, "wor", false, nullptr},
        {"word.", 210, false, nullptr, "word.", false, nullptr},
        {"word<HL1></HL1>.", 210, false, nullptr, "word", true, nullptr},
        {"word<HL1></HL1>x", 210, false, nullptr, "word", false, nullptr},
        {"word<HL1>.", 15, false, nullptr, "word", true, nullptr},
        {"word<HL1>.", 14, false, nullptr, "word", false, nullptr},   // the stop lies beyond the limit
        {"word <HL1>.", 210, false, nullptr, "word ", false, nullptr},
        {"\x05\x05x", 210, false, nullptr, "\x05", false, nullptr},
        {"<HL1>x</HL1>", 210, false, nullptr, "<HL1>", false, "<HL1>x</HL1></TXT></SEC>"},
        // Section references and reference identifiers keep their blanks.
        {"<RID>ASTM A 123</RID> x", 210, false, "<RID>", "ASTM A 123", false, nullptr},
        {"<SRF>Section 01 33 00</SRF>", 210, false, "<SRF>", "Section 01 33 00", false, nullptr},
        {"<SRF><HL1>x</HL1>A B</SRF>", 210, false, "</HL1>", "A B", false, nullptr},
        {"ASTM A 123", 210, false, nullptr, "ASTM ", false, nullptr},
        // Words longer than a scan step, breaks at every place within one, bytes below a
        // blank that do not break, high windows-1252 bytes.
        {"reinforcement\x14x", 210, false, nullptr, "reinforcement\x14", false, nullptr},
        {"abcdefg\x13x", 210, false, nullptr, "abcdefg\x13", false, nullptr},
        {"abcdefgh\x13x", 210, false, nullptr, "abcdefgh\x13", false, nullptr},
        {"abcdefghi<HL1>x</HL1>", 210, false, nullptr, "abcdefghi", false, nullptr},
        {"ab\x06" "cdefghij\x10klmnop qr", 210, false, nullptr, "ab\x06" "cdefghij\x10klmnop ", false, nullptr},
        {"\x93nominal\x94\xB0\xBD\xFF\xF0 x", 210, false, nullptr, "\x93nominal\x94\xB0\xBD\xFF\xF0 ", false, nullptr},
        {"abcdefghijklmnopqrstuvwxyz", 11, false, nullptr, "abcdefghijk", false, nullptr},
        {"<SRF>SECTION 03 30 00 and more words</SRF>", 210, false, "<SRF>", "SECTION 03 30 00 and more words", false,
         nullptr},
        {"<SRF>SECTION 03 30 00 and more words</SRF>", 12, false, "<SRF>", "SECTION 03 3", false, nullptr},
        // Hidden elements: a note is one byte-4 token, other elements are skipped.
        {"<NTE>note</NTE>after", 210, false, nullptr, "\x04", false, "after</TXT></SEC>"},
        {"<HL3>gone</HL3><HL3>too</HL3>after more", 210, false, nullptr, "after ", false,
         "after more</TXT></SEC>"},
        {"<HL3>gone</HL3><HL1>x</HL1>", 210, false, nullptr, "<HL1>", false, "<HL1>x</HL1></TXT></SEC>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Reset();
        Hide("NTE");
        Hide("HL3");
        Build("<SEC><TXT>" + std::string(c.body) + "</TXT></SEC>");
        // GetToken works out the surrounding elements from this entry, so it must be the last tag
        // before the position. That is why the case that starts after an HL1 inside SRF passes the
        // HL1 end tag and still keeps its blanks.
        const StackEntry* element = Entry(c.element ? c.element : "<TXT>");
        ASSERT_NE(element, nullptr);
        long pos = c.element ? PosOf(element) + 10 : Pos("<TXT>") + 10;
        // Set to the opposite of the expected value, so the test fails if GetToken leaves the flag
        // alone in either case.
        doc.wordBeforePunctuation = !c.punctuation;
        std::string token;
        long n = doc.GetToken(token, pos, c.limit, c.withoutTrailing, element);
        EXPECT_EQ(n, static_cast<long>(token.size()));
        EXPECT_EQ(Show(token), c.token);
        EXPECT_EQ(doc.wordBeforePunctuation, c.punctuation);
        if (c.restAfter) {
            // The position stays at the start of an ordinary token and moves only past hidden
            // elements. For the hidden note it already stands behind the whole note, although the
            // returned token is one byte long.
            EXPECT_EQ(Show(doc.View().substr(static_cast<std::size_t>(pos))), c.restAfter);
        }
    }
}

TEST_F(BufferTest, GetTokenStaysInsideTheText) {
    Build("<SEC>ab");   // no end tag: the text ends with a word
    // The old contents must be cleared even when the position is refused.
    std::string token = "junk";
    long pos = -1;
    EXPECT_EQ(doc.GetToken(token, pos, 210, false, nullptr), 0);
    EXPECT_TRUE(token.empty());
    pos = doc.Length() + 1;
    EXPECT_EQ(doc.GetToken(token, pos, 210, false, nullptr), 0);
    pos = doc.Length();
    EXPECT_EQ(doc.GetToken(token, pos, 210, false, nullptr), 0);
    pos = 10;
    EXPECT_EQ(doc.GetToken(token, pos, 210, false, nullptr), 2);
    EXPECT_EQ(token, "ab");

    // A hidden element whose end tag is missing from the text gives nothing.
    Hide("HL3");
    ASSERT_NE(doc.AddTag("<HL3>"), nullptr);
    ASSERT_EQ(doc.InsertTextQuiet(-1, doc.tail->MarkerText(), true), 10);
    StackEntry* end = doc.AddTag("</HL3>");
    ASSERT_NE(end, nullptr);
    ASSERT_EQ(doc.tail->prev->partner, end);   // partnered, but its marker is not in the text
    // Ten bytes of SEC marker and "ab" put the HL3 start marker at 12. Skipping has to find the
    // end marker in the text itself; a partner entry alone gives no position to go on from.
    pos = 12;
    EXPECT_EQ(doc.GetToken(token, pos, 210, false, nullptr), 0);
}

// --- Entities ---------------------------------------------------------------------------

TEST_F(BufferTest, DecodeXMLEntitiesCases) {
    struct Case {
        std::string in, out;
    };
    // Decoding is a single pass: "&amp;lt;" stops at "&lt;", and a BRK spelled with entities stays
    // text instead of becoming a break byte. Names without their semicolon, unknown names and
    // other spellings of BRK are left as they are.
    const Case cases[] = {
        {"&lt;TXT&gt;", "<TXT>"},
        {"a&amp;b", "a&b"},
        {"&amp;lt;", "&lt;"},
        {"&lt;BRK/&gt;", "<BRK/>"},
        {"&apos;&quot;", "'\""},
        {"x<BRK/>y", "x\x14y"},
        {"x<BRL/>y", "x\x05y"},
        {"a\xA0" "b", "a b"},
        {"&unknown; &lt &amp", "&unknown; &lt &amp"},
        {"<BRK> <brk/>", "<BRK> <brk/>"},
        {"&&lt;<<BRK/>", "&<<\x14"},
    };
    for (const Case& c : cases) {
        Reset();
        Build("<SEC><TXT>" + c.in + "</TXT><TXT>&lt;</TXT></SEC>");
        const std::size_t entries = doc.EntryTableSize();
        doc.changes.clear();
        doc.DecodeXMLEntities();
        // The second TXT checks that decoding goes on past the markers in between and still finds
        // its place after the first body became shorter.
        EXPECT_EQ(Readable(), "<SEC><TXT>" + c.out + "</TXT><TXT><</TXT></SEC>") << c.in;
        EXPECT_EQ(doc.EntryTableSize(), entries);
        EXPECT_TRUE(doc.changes.empty());
        EXPECT_EQ(doc.Text()[doc.Length()], '\0');
        // Exactly the six markers remain.
        int markers = 0;
        // Decoded "<TXT>" text looks just like a real tag in the readable form, so the marker
        // bytes are counted instead: six markers with two each make 12.
        for (char ch : doc.View()) markers += IsMarkerByte(ch);
        EXPECT_EQ(markers, 12) << c.in;
    }
}

// --- Hidden text ------------------------------------------------------------------------

TEST_F(BufferTest, SkipHiddenForwardCases) {
    Hide("HL3");
    Build("<SEC><TXT>a<HL3>x</HL3><HL3>y</HL3>b<TAB>\x05\x05</TAB><HL1>c</HL1></TXT></SEC>");
    const long hl = Pos("<HL3>");
    const long b = Pos("</HL3>", 1) + 10;
    struct Case {
        long from;
        int result;
        long to;
    };
    // The result is 1 when the position moved past something, 0 when there was nothing to skip,
    // and -1 at the end of the text, where a position beyond the end is also pulled back to it.
    const Case cases[] = {
        {hl, 1, b},                                     // two hidden elements in a row
        {hl - 1, 0, hl - 1},                            // plain text
        {Pos("<TAB>") + 10, 1, Pos("</TAB>")},          // rows are stepped over, an end tag stops
        {Pos("<HL1>"), 0, Pos("<HL1>")},                // a shown start tag
        {doc.Length(), -1, doc.Length()},
        {doc.Length() + 7, -1, doc.Length()},
    };
    for (const Case& c : cases) {
        long pos = c.from;
        EXPECT_EQ(doc.SkipHiddenForward(pos), c.result) << c.from;
        EXPECT_EQ(pos, c.to) << c.from;
    }
}

TEST_F(BufferTest, SkipHiddenBackwardCases) {
    Hide("HL3");
    Build("<SEC><TXT>a<HL3>x</HL3><HL3>y</HL3><TAB>\x05\x05</TAB><HL1>c</HL1></TXT></SEC>");
    const long a = Pos("<TXT>") + 10;
    struct Case {
        const char* what;
        long from;
        int result;
        long to;
    };
    // Going backward, a stop on shown text gives 1 even when the position has not moved, unlike
    // the forward skip. Arriving at a table from its end tag gives -1 with the position on the TAB
    // tag, while starting among its rows gives 1 at the same place.
    const Case cases[] = {
        {"two hidden elements", Pos("</HL3>", 1), 1, a},
        {"the last byte of the end marker", Pos("</HL3>", 1) + 9, 1, a},
        {"a table", Pos("</TAB>"), -1, Pos("<TAB>")},
        {"the rows before a table's end", Pos("</TAB>") - 1, 1, Pos("<TAB>")},
        {"a shown end tag", Pos("</HL1>"), 1, Pos("</HL1>")},
        {"plain text", a, 1, a},
        {"the start", 0, 1, 0},
        {"before the start", -4, -1, 0},
    };
    for (const Case& c : cases) {
        long pos = c.from;
        EXPECT_EQ(doc.SkipHiddenBackward(pos), c.result) << c.what;
        EXPECT_EQ(pos, c.to) << c.what;
    }
}

// --- Parts and subparts -----------------------------------------------------------------

std::string NumberOf(const StackEntry* e) {
    // The number is stored under the empty attribute name, which is why lookups below spell a
    // numbered tag as "<PRT =1>". The two fallback texts keep a missing entry apart from an entry
    // without a number.
    if (!e) return "(no entry)";
    auto v = e->GetAttribute("");
    return v ? *v : "(none)";
}

TEST_F(BufferTest, RenumberPartsNestsSubparts) {
    Build("<SEC><PRT>one</PRT><PRT><SPT>a<SPT>b<SPT>c</SPT></SPT></SPT><SPT>d<SPT>e</SPT></SPT></PRT></SEC>");
    doc.partsChanged = 3;
    doc.RenumberParts();
    EXPECT_EQ(doc.partsChanged, 0u);
    EXPECT_EQ(NumberOf(Entry("<PRT =1>")), "1");
    EXPECT_EQ(NumberOf(Entry("</PRT =1>")), "1");   // both tags of the pair
    EXPECT_EQ(NumberOf(Entry("<PRT =2>")), "2");
    const char* expected[] = {"2.1", "2.1.1", "2.1.1.1", "2.2", "2.2.1"};
    int i = 0;
    for (StackEntry* e = doc.head; e; e = e->next) {
        if (!e->IsSPT() || e->IsEndTag()) continue;
        // Stops before the array is read past its end if more subparts turn up than expected; the
        // check after the loop catches too few.
        ASSERT_LT(i, 5);
        EXPECT_EQ(NumberOf(e), expected[i]);
        EXPECT_EQ(NumberOf(e->partner), expected[i]);
        ++i;
    }
    EXPECT_EQ(i, 5);

    // Renumbering again gives the same numbers.
    doc.RenumberParts();
    EXPECT_EQ(NumberOf(Entry("<SPT =2.2>")), "2.2");
}

TEST_F(BufferTest, RenumberPartsMends) {
    struct Case {
        const char* what;
        const char* markup;
        std::vector<std::string> numbers;   // of the SPT start tags outside deletions, in order
    };
    // An SPT start tag inside a deletion does not open a level, but its end tag outside is still
    // met. In the first case that second end tag comes at the top level, where it must not lower
    // the level further, so "c" gets 1.2.
    const Case cases[] = {
        {"a deleted start tag leaves a second end tag at the top",
         "<SEC><PRT><SPT>a</SPT><DEL><SPT></DEL>b</SPT><SPT>c</SPT></PRT></SEC>", {"1.1", "1.2"}},
        {"two deleted start tags",
         "<SEC><PRT><SPT>a</SPT><DEL><SPT><SPT></DEL>b</SPT></SPT><SPT>c<SPT>d</SPT></SPT></PRT></SEC>",
         {"1.1", "1.2", "1.2.1"}},
        {"a deleted start tag first",
         "<SEC><PRT><DEL><SPT></DEL>b</SPT><SPT>c<SPT>d</SPT></SPT></PRT></SEC>", {"1.1", "1.1.1"}},
        {"a part starts at the top even when the last one left a subpart open",
         "<SEC><PRT><SPT>a<SPT>b</SPT></PRT><PRT><SPT>c</SPT></PRT></SEC>", {"1.1", "1.1.1", "2.1"}},
        {"subparts before any part", "<SEC><SPT>a</SPT></SEC>", {"0.1"}},
    };
    for (const Case& c : cases) {
        Reset();
        Build(c.markup);
        doc.RenumberParts();
        std::vector<std::string> got;
        for (StackEntry* e = doc.head; e; e = e->next) {
            if (!e->IsSPT()) continue;
            // Subpart tags inside a deletion must carry no number at all, neither an empty nor an
            // old one, and they are left out of the comparison.
            if (e->revisionFlags & SE_INDEL) {
                EXPECT_FALSE(e->HasAttribute("")) << c.what;
                continue;
            }
            if (e->IsStartTag()) got.push_back(NumberOf(e));
        }
        EXPECT_EQ(got, c.numbers) << c.what;
    }
}

TEST_F(BufferTest, RenumberPartsStopsAtThirtyLevels) {
    std::string markup = "<SEC><PRT>";
    for (int i = 0; i < 32; ++i) markup += "<SPT>x";
    for (int i = 0; i < 32; ++i) markup += "</SPT>";
    markup += "</PRT><PRT><SPT>y</SPT></PRT></SEC>";
    Build(markup);
    doc.RenumberParts();
    std::vector<std::string> got;
    for (StackEntry* e = doc.head; e; e = e->next)
        if (e->IsSPT() && e->IsStartTag()) got.push_back(NumberOf(e));
    ASSERT_EQ(got.size(), 33u);
    std::string thirty = "1";
    // Thirty subpart levels under part 1 give "1" followed by thirty ".1". The list counts from 0,
    // so level 30 is got[29], and levels 31 and 32 are the two after it.
    for (int i = 0; i < 30; ++i) thirty += ".1";
    EXPECT_EQ(got[29], thirty);
    // Deeper ones keep the last number (too long for the note to be added).
    EXPECT_EQ(got[30], thirty);
    EXPECT_EQ(got[31], thirty);
    EXPECT_EQ(got[32], "2.1");
}

TEST_F(BufferTest, FindPartNumberFindsTheMarker) {
    Build("<SEC><PRT>one</PRT><PRT><SPT>a<SPT>b</SPT></SPT><SPT>c</SPT></PRT></SEC>");
    doc.RenumberParts();
    EXPECT_EQ(doc.FindPartNumber("2"), Pos("<PRT =2>"));
    EXPECT_EQ(doc.FindPartNumber("1"), Pos("<PRT =1>"));
    EXPECT_EQ(doc.FindPartNumber("2.1"), Pos("<SPT =2.1>"));
    EXPECT_EQ(doc.FindPartNumber("2.1.1"), Pos("<SPT =2.1.1>"));
    EXPECT_EQ(doc.FindPartNumber("2.2"), Pos("<SPT =2.2>"));
    // 0 is the answer for "not found", so a real match has to be above it. The subparts here sit
    // behind the SEC marker, which takes position 0.
    EXPECT_GT(doc.FindPartNumber("2.2"), 0);
    EXPECT_EQ(doc.FindPartNumber("2.3"), 0);
    EXPECT_EQ(doc.FindPartNumber("3"), 0);
    // The number must match as a whole; a leading piece such as "2." finds nothing although 2.1
    // and 2.2 exist.
    EXPECT_EQ(doc.FindPartNumber("2."), 0);
    EXPECT_EQ(doc.FindPartNumber(""), 0);

    RecordingBuffer empty;
    EXPECT_EQ(empty.FindPartNumber("1"), 0);
}

// --- Plain text and runs ----------------------------------------------------------------

TEST_F(BufferTest, GetPlainTextLeavesOutTagsAndDeletions) {
    Build("<SEC><TXT>a<DEL>bb<HL1>x</HL1></DEL>c\x14" "d\x13" "e\x05</TXT></SEC>");
    // Byte 0x14 becomes a line break and 0x13 a blank, while the 0x05 at the end adds nothing. The
    // deletion goes with everything nested in it.
    EXPECT_EQ(doc.GetPlainText(0, doc.Length()), "ac\r\nd e");
    EXPECT_EQ(doc.GetPlainText(-5, doc.Length() + 5), "ac\r\nd e");
    // The range starts at the second 'b', after the DEL tag, so the method has to find out by
    // itself that it begins inside a deletion.
    EXPECT_EQ(doc.GetPlainText(Pos("<DEL>") + 11, doc.Length()), "c\r\nd e");   // from inside the deletion
    EXPECT_EQ(doc.GetPlainText(Pos("</DEL>") + 10, Pos("</DEL>") + 11), "c");
    EXPECT_EQ(doc.GetPlainText(20, 10), "");
}

TEST_F(BufferTest, GetTextRunCases) {
    Hide("HL3");
    Build("<SEC><TXT>" + std::string(90, ' ') + "word  next\x13\x14<PGE><HL3>gone</HL3><SRF>A B</SRF></TXT></SEC>");
    TextRun run;
    // Set once and used several calls later, when the tab byte is reached. The same run goes
    // through the whole walk, and each call returns the place where the next one starts.
    run.tabText = "    ";
    const char* p = doc.Text() + Pos("<TXT>");
    p = GetTextRun(doc, p, run, false, false, false);   // TXT: not styled, no entry kept
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(run.entry, nullptr);
    p = GetTextRun(doc, p, run, false, false, false);
    // A run of blanks is cut at 80, so the 90 blanks come out as 80 and then 10.
    EXPECT_EQ(run.text, std::string(80, ' '));
    p = GetTextRun(doc, p, run, false, false, false);
    EXPECT_EQ(run.text, std::string(10, ' '));
    p = GetTextRun(doc, p, run, false, false, false);
    EXPECT_EQ(run.text, "word  ");
    p = GetTextRun(doc, p, run, false, false, false);
    EXPECT_EQ(run.text, "next");
    p = GetTextRun(doc, p, run, false, false, false);
    EXPECT_EQ(run.text, "    ");
    p = GetTextRun(doc, p, run, false, false, false);
    EXPECT_TRUE(run.lineBreak);
    p = GetTextRun(doc, p, run, true, false, false);
    EXPECT_TRUE(run.pageBreak);
    EXPECT_EQ(run.text, "[PGE]");
    p = GetTextRun(doc, p, run, true, false, false);   // the hidden element, whole
    EXPECT_EQ(run.entry, nullptr);
    EXPECT_EQ(p, doc.Text() + Pos("<SRF>"));
    p = GetTextRun(doc, p, run, false, false, false);
    EXPECT_TRUE(run.noBreakAtBlanks);
    p = GetTextRun(doc, p, run, false, false, false);
    // The blank does not split the run here, whereas "word  next" was split after its blanks. The
    // SRF start tag switched that on, and its end tag switches it off again.
    EXPECT_EQ(run.text, "A B");
    p = GetTextRun(doc, p, run, false, true, false);
    EXPECT_FALSE(run.noBreakAtBlanks);
    EXPECT_NE(run.entry, nullptr);   // SRF has colours, and colours are used
    EXPECT_EQ(GetTextRun(doc, doc.Text() + doc.Length(), run, false, false, false), nullptr);
    EXPECT_EQ(GetTextRun(doc, nullptr, run, false, false, false), nullptr);
}

} // namespace
