// The text library: operations on tagged text, changed in place, and two job
// operations. Nothing here keeps state between calls: reference-list loader threads
// call these functions at the same time.
#include "libs/tagops/tagops_api.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

// A quoted attribute value longer than this is taken as a stray quote, not a value.
constexpr std::size_t kLongestQuotedTag = 1000;

constexpr std::string_view kPullTableName = "pulltable.txt";

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

bool IsTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsRunSpace(char c) { return IsTrimSpace(c) || c == '\v' || c == '\f'; }

// What may follow '<' in a tag: a name, an end tag, a declaration, an include reference.
bool IsTagOpener(char c) { return IsAsciiLetter(c) || c == '/' || c == '!' || c == '?' || c == '&'; }

// The index of the '>' that ends the tag starting at s[lt] == '<', or npos when no tag
// starts there. A '<' before the '>' means the first one was text ("a<b"). A '>' or '<'
// inside a quoted attribute value belongs to the value; a quote that is not closed
// within a tag's plausible length is an ordinary character.
std::size_t TagEnd(std::string_view s, std::size_t lt) {
    if (lt + 1 >= s.size() || !IsTagOpener(s[lt + 1])) return npos;
    const std::string_view near = s.substr(0, lt + kLongestQuotedTag);
    for (std::size_t i = lt + 1; i < s.size(); ++i) {
        if (s[i] == '>') return i;
        if (s[i] == '<') return npos;
        if (s[i] == '"') {
            std::size_t close = near.find('"', i + 1);
            if (close != npos) i = close;
        }
    }
    return npos;
}

struct Tag {
    std::string_view name;
    bool isEnd = false;
    bool isEmpty = false;   // "<BRK/>"
};

Tag ParseTag(std::string_view tag) {   // tag runs from '<' to '>' inclusive
    Tag t;
    std::size_t i = 1;
    if (i < tag.size() && tag[i] == '/') {
        t.isEnd = true;
        ++i;
    }
    std::size_t begin = i;
    while (i < tag.size() && tag[i] != '>' && tag[i] != '/' && !IsRunSpace(tag[i])) ++i;
    t.name = tag.substr(begin, i - begin);
    t.isEmpty = !t.isEnd && tag.size() >= 2 && tag[tag.size() - 2] == '/';
    return t;
}

// In-place rewriting: the output never outgrows the input, so writing at w <= r
// is safe.
class Rewriter {
public:
    explicit Rewriter(char* text) : m_text(text), m_view(text) {}
    std::string_view View() const { return m_view; }
    void Put(char c) { m_text[m_w++] = c; }
    void PutRange(std::size_t from, std::size_t to) {
        std::memmove(m_text + m_w, m_text + from, to - from);
        m_w += to - from;
    }
    std::size_t Written() const { return m_w; }
    void Rewind(std::size_t w) { m_w = w; }
    void Finish() { m_text[m_w] = '\0'; }

private:
    char* m_text;
    std::string_view m_view;   // the input, as it was on entry (only read ahead of m_w)
    std::size_t m_w = 0;
};

// Copies the text, handing each tag to onTag(tagText) first; onTag returns whether
// the tag is kept.
template <class OnTag>
void RewriteTags(char* text, OnTag onTag) {
    Rewriter out(text);
    std::string_view s = out.View();
    std::size_t r = 0;
    while (r < s.size()) {
        if (s[r] == '<') {
            std::size_t end = TagEnd(s, r);
            if (end != npos) {
                if (onTag(out, s.substr(r, end - r + 1))) out.PutRange(r, end + 1);
                r = end + 1;
                continue;
            }
        }
        out.Put(s[r++]);
    }
    out.Finish();
}

std::string_view NameBeforeGt(const char* nameWithGt) {
    std::string_view name(nameWithGt);
    return name.substr(0, name.find('>'));
}

bool ParseNumber(std::string_view digits, int base, unsigned& value) {
    if (digits.empty()) return false;
    unsigned v = 0;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        // Anything past one byte becomes '?', so the exact size of a huge value is moot.
        if (v <= 0xFFFF) v = v * static_cast<unsigned>(base) + d;
    }
    value = v;
    return true;
}

// The character an entity body (between '&' and ';') stands for; -1 when it is not an
// entity we know, -2 when it stands for nothing that may enter a text.
int EntityValue(std::string_view body) {
    if (body == "amp") return '&';
    if (body == "lt") return '<';
    if (body == "gt") return '>';
    if (body == "quot") return '"';
    if (body == "apos") return '\'';
    if (body.size() < 2 || body[0] != '#') return -1;
    unsigned value = 0;
    bool ok = (body[1] == 'x' || body[1] == 'X') ? ParseNumber(body.substr(2), 16, value)
                                                 : ParseNumber(body.substr(1), 10, value);
    if (!ok) return -1;
    // NUL would end the text; bytes 1 to 4 are the text buffer's own markers.
    if (value <= 4) return -2;
    if (value > 255) return '?';
    return static_cast<int>(value);
}

void ConvertEntitiesInPlace(char* text) {
    constexpr std::size_t kLongestEntity = 12;   // "&#x0000000A;" and the like
    Rewriter out(text);
    std::string_view s = out.View();
    std::size_t r = 0;
    while (r < s.size()) {
        if (s[r] == '&') {
            std::size_t semi = s.find(';', r + 1);
            if (semi != npos && semi - r <= kLongestEntity) {
                int value = EntityValue(s.substr(r + 1, semi - r - 1));
                if (value != -1) {
                    if (value >= 0) out.Put(static_cast<char>(static_cast<unsigned char>(value)));
                    r = semi + 1;
                    continue;
                }
            }
        }
        out.Put(s[r++]);
    }
    out.Finish();
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

} // namespace

extern "C" {

void StripTags(char* text) {
    if (!text) return;
    RewriteTags(text, [](Rewriter&, std::string_view) { return false; });
}

// Plain text: tags removed, entities converted, every run of white space one blank,
// cut to room - 1 characters.
int StripTagsAndNormalize(char* text, int room, int) {
    if (!text || room <= 0) return 0;
    StripTags(text);
    ConvertEntitiesInPlace(text);
    Rewriter out(text);
    std::string_view s = out.View();
    const std::size_t cap = static_cast<std::size_t>(room) - 1;
    for (std::size_t r = 0; r < s.size() && out.Written() < cap;) {
        if (IsRunSpace(s[r])) {
            while (r < s.size() && IsRunSpace(s[r])) ++r;
            out.Put(' ');
        } else {
            out.Put(s[r++]);
        }
    }
    out.Finish();
    return 0;
}

// Removes each element of the name with its content; elements nest. A start tag that is
// never closed, and a stray end tag, lose only the tag itself, so no text is lost to a
// broken revision mark.
int StripThisTag(char* text, int, const char* nameWithGt) {
    if (!text || !nameWithGt) return 1;
    const std::string_view name = NameBeforeGt(nameWithGt);
    if (name.empty()) return 1;
    std::vector<std::size_t> openedAt;   // output position of each open element
    RewriteTags(text, [&](Rewriter& out, std::string_view tagText) {
        Tag tag = ParseTag(tagText);
        if (!EqualsNoCase(tag.name, name)) return true;
        if (tag.isEmpty) return false;
        if (!tag.isEnd) {
            openedAt.push_back(out.Written());
        } else if (!openedAt.empty()) {
            out.Rewind(openedAt.back());
            openedAt.pop_back();
        }
        return false;
    });
    return 1;
}

void RemoveTagLeaveText(char* text, const char* name) {
    if (!text || !name || !*name) return;
    const std::string_view wanted(name);
    RewriteTags(text, [&](Rewriter&, std::string_view tagText) {
        return !EqualsNoCase(ParseTag(tagText).name, wanted);
    });
}

void TrimWS(char* text) {
    if (!text) return;
    std::size_t len = std::strlen(text);
    std::size_t begin = 0;
    while (begin < len && IsTrimSpace(text[begin])) ++begin;
    while (len > begin && IsTrimSpace(text[len - 1])) --len;
    std::memmove(text, text + begin, len - begin);
    text[len - begin] = '\0';
}

void ConvertXMLEntities(char* text, int) {
    if (text) ConvertEntitiesInPlace(text);
}

// out must hold room + 1 bytes: at most room characters are copied, then a NUL.
// The stop tag bounds only where the start tag may be; an empty or missing stop tag
// bounds nothing.
const char* GetWord(const char* text, char* out, const char* startTag, const char* endTag, const char* stopTag,
                    int room, int, int) {
    if (out && room >= 0) out[0] = '\0';
    if (!text || !startTag || !*startTag || !endTag || !*endTag) return nullptr;
    const std::string_view all(text);
    std::size_t limit = all.size();
    if (stopTag && *stopTag) limit = std::min(limit, all.find(stopTag));
    const std::size_t start = all.substr(0, limit).find(startTag);
    if (start == npos) return nullptr;
    const std::size_t begin = start + std::strlen(startTag);
    const std::size_t end = all.find(endTag, begin);
    if (end == npos) return nullptr;
    if (out && room >= 0) {
        const std::size_t n = std::min(end - begin, static_cast<std::size_t>(room));
        std::memcpy(out, text + begin, n);
        out[n] = '\0';
    }
    return text + end + std::strlen(endTag);
}

int ProcCopySection(const char* source, const char* destination) {
    if (!source || !*source || !destination || !*destination) return -1;
    const std::string from(source);
    std::string bytes;
    if (!kv::FileExists(from) || !kv::ReadWholeFile(from, bytes)) return -1;
    return kv::ReplaceFileContents(destination, bytes).ok ? 0 : -1;
}

// The pull table lists the job folder's section files, one name a line, sorted.
void GenPullTable(const char* jobFolder, const char*, int, int, int) {
    if (!jobFolder || !*jobFolder) return;
    const std::string folder(jobFolder);
    if (!kv::FolderExists(folder)) return;
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code typeEc;
        if (EndsWithNoCase(name, ".sec") && it->is_regular_file(typeEc)) names.push_back(std::move(name));
    }
    if (ec) return;
    std::sort(names.begin(), names.end());
    std::string table;
    for (const auto& name : names) table += name + "\r\n";
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + std::string(kPullTableName);
    // A fixed name in a shared folder: replace only a regular file, never through a link.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
    kv::ReplaceFileContents(path, table);
}

} // extern "C"
