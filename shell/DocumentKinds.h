#pragma once
// The document strings of the three document kinds and the matching of a file to a
// kind by its extension. A document string holds seven fields separated by line
// feeds: window title, document name, new-file name, filter name, filter extensions,
// file type id, file type name.
#include <string>
#include <string_view>

enum DocStringIndex : int {
    kDocWindowTitle = 0,
    kDocName = 1,
    kDocNewFileName = 2,
    kDocFilterName = 3,
    kDocFilterExt = 4,
    kDocRegFileTypeId = 5,
    kDocRegFileTypeName = 6,
};

// One field of a document string; empty when the string has fewer fields. The filter
// extensions come in the form with "*" after each ";" (".sec;*.prn").
std::string DocStringField(std::string_view docString, int index);

// Whether the file's extension (the path from its last ".", in its last component)
// is one of a list in either form (".sec;.prn" or ".sec;*.prn"), ignoring case. Every
// extension of the list counts.
bool MatchesExtensionList(std::string_view path, std::string_view extensionList);
