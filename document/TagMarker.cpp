/*
 * Packs an entry reference into a tag's in-text marker and recovers it.
 */
#include "document/TagMarker.h"

namespace {
void PutLe32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint32_t GetLe32(const char* p) {
    std::uint32_t v = 0;
    // Without the unsigned char cast, marker bytes (0xF0 and up) would sign-extend where char is
    // signed.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}
} // namespace

TagMarker EncodeTagMarker(std::uint32_t ref, bool endTag) {
    TagMarker m{};
    m[0] = m[9] = endTag ? kEndMarker : kStartMarker;
    // Each byte carries one nibble: ref 0x12 puts 0xF1 in byte 1, 0xF2 in byte 5.
    PutLe32(m.data() + 1, (ref >> 4) | 0xF0F0F0F0u);
    PutLe32(m.data() + 5, ref | 0xF0F0F0F0u);
    return m;
}

std::uint32_t DecodeMarkerRef(const char* p) {
    // Bytes 0 and 9 are not checked here.
    return ((GetLe32(p + 1) & 0xFF0F0F0Fu) << 4) | (GetLe32(p + 5) & 0x0F0F0F0Fu);
}
