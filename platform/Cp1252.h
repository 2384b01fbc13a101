#pragma once
// Windows-1252, the code page of document text, as one table for every edge that turns
// bytes into characters or back (screen, clipboard, messages). The five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the
// same value, so that every byte has a character and comes back from it unchanged.
#include <optional>
#include <string>
#include <string_view>

namespace kv {

char32_t Cp1252ToUnicode(unsigned char byte);
// The byte of a character; none when the code page has no byte for it.
std::optional<unsigned char> UnicodeToCp1252(char32_t c);

std::u32string FromCp1252(std::string_view bytes);
// Characters without a byte become `unmappable`.
std::string ToCp1252(std::u32string_view text, char unmappable = '?');

} // namespace kv
