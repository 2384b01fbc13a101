/*
 * Cuts single fields out of a line-feed separated string and tests a path's extension against a
 * semicolon-separated list.
 */
#include "shell/DocumentKinds.h"

#include "shell/StringHelpers.h"

std::string DocStringField(std::string_view docString, int index) {
    if (index < 0) return {};
    std::size_t start = 0;
    // Skips one line feed per preceding field; running out of them means the field is missing,
    // which the caller cannot tell from an empty one.
    for (int i = 0; i < index; ++i) {
        const std::size_t lf = docString.find('\n', start);
        if (lf == std::string_view::npos) return {};
        start = lf + 1;
    }
    std::size_t end = docString.find('\n', start);
    if (end == std::string_view::npos) end = docString.size();
    std::string field(docString.substr(start, end - start));
    if (index != kDocFilterExt) return field;
    std::string starred;
    for (std::size_t i = 0; i < field.size(); ++i) {
        starred += field[i];
        // ".sec;.prn" becomes ".sec;*.prn"; a star already there is not doubled, and the first
        // extension gets none.
        if (field[i] == ';' && (i + 1 >= field.size() || field[i + 1] != '*')) starred += '*';
    }
    return starred;
}

bool MatchesExtensionList(std::string_view path, std::string_view extensionList) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Searching the last component alone keeps a dot in a folder name from counting: "a.b/c" has
    // no extension.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot);
    std::size_t start = 0;
    while (start <= extensionList.size()) {
        std::size_t end = extensionList.find(';', start);
        if (end == std::string_view::npos) end = extensionList.size();
        std::string_view item = extensionList.substr(start, end - start);
        // For "/d/x.PRN" and the list ".sec;*.prn" the items compared are ".sec" and ".prn", and
        // the second matches.
        if (!item.empty() && item.front() == '*') item.remove_prefix(1);
        if (!item.empty() && EqualsNoCase(item, extension)) return true;
        start = end + 1;
    }
    return false;
}
