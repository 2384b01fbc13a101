#pragma once
// Readable dumps of a loaded document for comparing against expected text.
#include <string>

class TSGMLBuffer;

// One line per entry in list order: its name ("/NAME" for an end tag), "parent=" and
// the parent's name or "-", and " partner" when it has one.
std::string DumpEntries(const TSGMLBuffer& doc);
// The text with each marker shown as [NAME] or [/NAME] ([?] when it names no live
// entry), byte 20 as {BR}, 19 as {TAB}, 5 as {ROW} and other bytes below 32 as {xNN}.
std::string DumpText(const TSGMLBuffer& doc);
// Both, the entries first, separated by a line "--".
std::string DumpDocument(const TSGMLBuffer& doc);
