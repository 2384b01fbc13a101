/*
 * Checks the conversion between Windows code page 1252 and Unicode in both directions, first as a
 * round trip over all 256 bytes, then against fixed pairs, and last with characters that have no
 * byte.
 */
#include <gtest/gtest.h>

#include "platform/Cp1252.h"

namespace {

TEST(Cp1252Test, EveryByteHasACharacterAndComesBackFromIt) {
    for (int b = 0; b < 256; ++b) {
        const char32_t c = kv::Cp1252ToUnicode(static_cast<unsigned char>(b));
        // The round trip also proves that no two bytes share a character.
        ASSERT_EQ(kv::UnicodeToCp1252(c), static_cast<unsigned char>(b)) << b;
    }
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::u32string text = kv::FromCp1252(all);
    ASSERT_EQ(text.size(), 256u);
    EXPECT_EQ(kv::ToCp1252(text), all);
}

TEST(Cp1252Test, MapsTheCodePagesOwnAndUndefinedBytes) {
    struct Case {
        unsigned char byte;
        char32_t character;
    };
    const Case cases[] = {
        {'A', U'A'},     {0x00, 0x0000},  {0x14, 0x0014},  {0x80, 0x20AC}, {0x85, 0x2026}, {0x93, 0x201C},
        {0x9F, 0x0178},  {0xA0, 0x00A0},  {0xE9, 0x00E9},  {0xFF, 0x00FF},
        // The bytes the code page leaves undefined stand for the C1 controls.
        {0x81, 0x0081},  {0x8D, 0x008D},  {0x8F, 0x008F},  {0x90, 0x0090}, {0x9D, 0x009D},
    };
    for (const Case& c : cases) {
        // Cast so that the trace prints a number instead of a raw character.
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(kv::Cp1252ToUnicode(c.byte), c.character);
        EXPECT_EQ(kv::UnicodeToCp1252(c.character), c.byte);
    }
}

TEST(Cp1252Test, CharactersWithoutAByteBecomeTheStandIn) {
    // U+0080 is the euro's byte in Latin-1 only; U+0100 and the CJK one have none.
    EXPECT_FALSE(kv::UnicodeToCp1252(0x0080).has_value());
    EXPECT_FALSE(kv::UnicodeToCp1252(0x0100).has_value());
    // The literal is split because a hex escape takes in all hex digits after it, and 'b' is one.
    // The emoji is one char32_t, so it gives one '?'.
    EXPECT_EQ(kv::ToCp1252(U"a\u20ACb\u4E2Dc\U0001F600"), "a\x80" "b?c?");
    EXPECT_EQ(kv::ToCp1252(U"\u4E2D", '_'), "_");
}

} // namespace
