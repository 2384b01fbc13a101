/*
 * Converts between Windows-1252 bytes and UTF-32 one character at a time, so a string keeps its
 * length in either direction. Both string functions rest on the single-character pair, which share
 * kHigh: decoding indexes it, encoding searches it.
 */
#include "platform/Cp1252.h"

#include <array>

namespace kv {

namespace {

// 0x80 to 0x9F; everything else is Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,   // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,   // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,   // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,   // 0x98
};

} // namespace

char32_t Cp1252ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80];
    return byte;
}

std::optional<unsigned char> UnicodeToCp1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    // The position found is the byte's offset from 0x80: U+20AC sits at 0 and gives 0x80, U+2122
    // sits at 25 and gives 0x99.
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

std::u32string FromCp1252(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (char b : bytes) out += Cp1252ToUnicode(static_cast<unsigned char>(b));
    return out;
}

std::string ToCp1252(std::u32string_view text, char unmappable) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        const std::optional<unsigned char> b = UnicodeToCp1252(c);
        out += b ? static_cast<char>(*b) : unmappable;
    }
    return out;
}

} // namespace kv
