/*
 * String and path helpers that hold no state, so they can be called in any order. Case handling
 * covers ASCII letters alone and doesn't depend on the locale, which leaves the bytes of
 * multi-byte characters untouched. Sizes count a terminator, as for a C buffer, although the
 * results are C++ strings. IsFolderWritable is the one helper that touches the disk.
 */
#include "shell/StringHelpers.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
} // namespace

std::string SafeStrCopy(std::string_view source, std::size_t size) {
    if (size == 0) return {};
    // With size 5, "abcdef" becomes "abcd"; size 1 gives an empty string.
    return std::string(source.substr(0, size - 1));
}

void StrLower(std::string& text) {
    for (char& c : text) c = Lower(c);
}

void StrUpper(std::string& text) {
    for (char& c : text) c = Upper(c);
}

long FindNoCase(std::string_view text, std::string_view pattern) {
    // Patterns longer than the text are turned away here; an empty pattern is found at 0 in a text
    // that isn't empty.
    if (text.empty() || pattern.size() > text.size()) return -1;
    for (std::size_t start = 0; start + pattern.size() <= text.size(); ++start) {
        std::size_t i = 0;
        while (i < pattern.size() && Lower(text[start + i]) == Lower(pattern[i])) ++i;
        if (i == pattern.size()) return static_cast<long>(start);
    }
    return -1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The result views the caller's characters and is valid only as long as they are.
std::string_view GetTextAfterLast(std::string_view text, char c) {
    if (text.empty()) return {};
    std::size_t pos = text.rfind(c);
    return pos == std::string_view::npos ? text : text.substr(pos + 1);
}

std::string_view GetFileNameFromPath(std::string_view path) {
    std::size_t pos = path.find_last_of("/\\");
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string GetFileTitleFromPath(std::string_view path, bool cut) {
    std::string name(GetFileNameFromPath(path));
    if (cut) {
        // The folders are already gone, so a dot in a folder name can't be taken for the
        // extension. Only the last dot counts: "a.tar.gz" gives "a.tar".
        std::size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.resize(dot);
    }
    return name;
}

std::string StripFileName(std::string_view path, bool keepSeparator) {
    std::size_t pos = path.size();
    while (pos > 0 && !IsSeparator(path[pos - 1])) --pos;
    if (pos == 0) return std::string(path);
    // pos is just behind the last separator: "/jobs/a.sgm" gives "/jobs/" when it is kept and
    // "/jobs" when not.
    return std::string(path.substr(0, keepSeparator ? pos : pos - 1));
}

std::string CopySubstring(std::string_view text, long from, long to, std::size_t size) {
    if (text.empty() || from < 0 || to <= from || size < 1) return {};
    // Clamping keeps substr from throwing on a start past the end. For five characters, from 3 and
    // to 9 yield the last two. Negative bounds were refused earlier, as the cast would make them
    // huge.
    std::size_t begin = std::min(static_cast<std::size_t>(from), text.size());
    std::size_t end = std::min(static_cast<std::size_t>(to), text.size());
    return SafeStrCopy(text.substr(begin, end - begin), size);
}

bool IsFolderWritable(std::string_view folder) {
    if (folder.empty()) return false;
    std::string probe(folder);
    if (!IsSeparator(probe.back())) probe += '/';
    probe += ".kvprobe-XXXXXX";
    // mkstemp replaces the six X in place, so they must end the name, and probe then holds the
    // real name that unlink needs.
    int fd = mkstemp(probe.data());
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

std::string FillTemplate(std::string_view form, std::initializer_list<std::string_view> args) {
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] != '%') {
            out += form[i];
            continue;
        }
        if (i + 1 < form.size() && form[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // A field is an optional width, an optional precision and then s or d. "%5.3s" with
        // "abcdef" cuts to "abc" and pads on the left to "  abc".
        std::size_t j = i + 1;
        std::size_t width = 0, precision = std::string::npos;
        while (j < form.size() && form[j] >= '0' && form[j] <= '9') width = width * 10 + (form[j++] - '0');
        if (j < form.size() && form[j] == '.') {
            precision = 0;
            ++j;
            while (j < form.size() && form[j] >= '0' && form[j] <= '9') precision = precision * 10 + (form[j++] - '0');
        }
        if (j < form.size() && (form[j] == 's' || form[j] == 'd')) {
            // When the arguments run out, the field is filled with an empty text, still padded to
            // its width.
            std::string_view value = arg != args.end() ? *arg++ : std::string_view();
            value = value.substr(0, precision);
            if (value.size() < width) out.append(width - value.size(), ' ');
            out += value;
            i = j;
            continue;
        }
        // Not a known field: just the '%' is copied, and the characters behind it follow as plain
        // text in the next rounds.
        out += form[i];
    }
    return out;
}
