#pragma once
// Helpers of the document's file reader, shared with the include-file reader.
#include <cstddef>
#include <string>
#include <string_view>

namespace kv::doc {

// The room a header may fill: longer values are refused as no header.
constexpr std::size_t kKindMax = 11;
constexpr std::size_t kIniNameMax = 92;
constexpr std::size_t kRootTagMax = 200;
// How much of a file's start holds the header.
constexpr std::size_t kHeaderProbe = 500;
// A tag of the body, "<" to ">" inclusive.
constexpr std::size_t kTagTextMax = 200;
// The room for the collected tailoring option names.
constexpr std::size_t kTailorScratch = 9212;

// The next tag text in [text, end): from the last "<" before the next ">" to that ">",
// at most 200 characters; a longer one, a ">" without "<" before it and a ">" at the
// very start are passed over. Null when there is none; *length gets its length.
// What the writer may make of a tag: its attribute text quoted, and escaped in the XML
// form, is longer than a tag typed in.
constexpr std::size_t kWrittenTagTextMax = 2048;
const char* FindNextTagText(const char* text, std::size_t* length, const char* end, std::size_t limit = kTagTextMax);

// Blanks the bytes that never enter the text from a file: 0 to 4, which would read as
// markers or tokens, and the control bytes that have no XML form. Returns what it
// blanked (BlankedBytes bits).
unsigned BlankControlBytes(char* data, std::size_t size);

// Removes trailing characters of "/> \"" (never the first character); false for an
// empty name.
bool TrimIncludeFileName(std::string& name);

} // namespace kv::doc
