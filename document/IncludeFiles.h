#pragma once
// Helpers of include files: files of the document's folder that a document pulls in
// through "<&INC FILE=...>" or "<INC FILE=\"...\"/>", read into include regions on
// opening and written back to their own files on saving (CKVEditorDoc::ExpandIncludeFile,
// CKVEditorDoc::SaveIncludeFile).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv::doc {

// The piece reader's room: at most 399 characters a piece.
constexpr std::size_t kIncludeLineBuffer = 400;
// Include files nested deeper than this are not read (and regions nested deeper are
// not written): no document can exhaust the stack through its includes.
constexpr std::size_t kMaxIncludeDepth = 16;

// The next piece of input, taken off its front: it ends after a byte 20, after a line
// feed, after "<BRK/>", or when size - 1 characters are taken. Empty input: none.
std::optional<std::string_view> ReadIncludeLine(std::string_view& input, std::size_t size);

// A tag text that begins "<&INC FILE=" or "<INC FILE=".
bool IsIncludeReference(std::string_view tagText);
// The file name of an include tag: the text after "FILE=" (an opening double quote
// skipped) up to the first blank, double quote or the tag's end, less a trailing "/".
std::string IncludeNameOfTag(std::string_view tagText);
// The reference written in place of a region, from the region's start tag text: the
// entity form of the file form, closed with "/>" in the XML form.
std::string IncludeReferenceText(std::string_view tagText, bool xmlForm);

} // namespace kv::doc
