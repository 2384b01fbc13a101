#pragma once
// The 10-byte form of a tag inside the text: byte 0 and byte 9 are 2 (start tag) or 3
// (end tag); bytes 1 to 4 hold (R >> 4) | 0xF0F0F0F0 and bytes 5 to 8 hold R | 0xF0F0F0F0,
// both little-endian, where R is the entry's reference in its stack's entry table. No
// byte inside a marker can be NUL, a marker byte, a control byte or a blank.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr char kStartMarker = 2;
constexpr char kEndMarker = 3;
constexpr char kHiddenNoteToken = 4;    // token standing for a hidden note
constexpr char kRowPlaceholder = 5;     // one row of a table edited as a grid
constexpr char kTabByte = 19;
constexpr char kHardBreak = 20;
constexpr std::size_t kMarkerSize = 10;

// The control bytes that have no XML 1.0 form (not even as a character reference) and
// no meaning in the text: the reader blanks them, as it blanks bytes 0 to 4.
constexpr bool HasNoXmlForm(unsigned char c) {
    return c > 4 && c < 32 && c != kRowPlaceholder && c != '\t' && c != '\n' && c != '\r' && c != kTabByte &&
           c != kHardBreak;
}
// The bytes windows-1252 leaves undefined; the XML form writes them as character
// references ("&#129;"), which the reader turns back into the bytes.
constexpr std::string_view kUndefinedCp1252Bytes = "\x81\x8D\x8F\x90\x9D";

using TagMarker = std::array<char, kMarkerSize>;

TagMarker EncodeTagMarker(std::uint32_t ref, bool endTag);
inline std::string MarkerString(const TagMarker& m) { return std::string(m.data(), m.size()); }
// The reference held by the marker starting at p (10 readable bytes).
std::uint32_t DecodeMarkerRef(const char* p);
inline bool IsMarkerByte(const char* p) { return *p == kStartMarker || *p == kEndMarker; }
inline bool IsMarkerByte(char c) { return c == kStartMarker || c == kEndMarker; }
