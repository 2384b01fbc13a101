#pragma once
// Small string and path helpers shared by the subsystems. Paths use '/' as the
// separator; a stored '\' is accepted wherever a path is taken apart.
#include <cstddef>
#include <string>
#include <initializer_list>
#include <string_view>

// Copies at most size - 1 characters; empty when size is 0.
std::string SafeStrCopy(std::string_view source, std::size_t size);
void StrLower(std::string& text);
void StrUpper(std::string& text);
// Index of the first case-insensitive (ASCII) occurrence; -1 when none or text is empty.
long FindNoCase(std::string_view text, std::string_view pattern);
bool EqualsNoCase(std::string_view a, std::string_view b);
// The text behind the last occurrence of c: the whole text when there is none; empty for
// an empty text.
std::string_view GetTextAfterLast(std::string_view text, char c);
// The file name of a path ('/' or '\' separated).
std::string_view GetFileNameFromPath(std::string_view path);
// The file name, without its extension when cut is set.
std::string GetFileTitleFromPath(std::string_view path, bool cut);
// Cuts the path at its last separator, keeping the separator when asked; a path without
// one is unchanged.
std::string StripFileName(std::string_view path, bool keepSeparator);
// text[from, to) bounded to size - 1 characters; empty for bad bounds.
std::string CopySubstring(std::string_view text, long from, long to, std::size_t size);
// True when the folder exists and a file can be created in it (probed with a unique
// temporary file, never a fixed name).
bool IsFolderWritable(std::string_view folder);

// Fills the "%s", "%W.Ps" and "%d" fields of a message template in order with texts
// ("%%" gives "%"); the arguments are never read as formats themselves, so document
// text can never act as one.
std::string FillTemplate(std::string_view form, std::initializer_list<std::string_view> args);
