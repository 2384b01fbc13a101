/*
 * Calls the text functions of a module found at run time, on behalf of callers that hold C++
 * strings. Functions that edit text run through InPlace, which lends them a private buffer and
 * copies the outcome back. The GetWord overloads differ in how they obtain a NUL-ended text with a
 * known length; GetWordIn then makes the call and checks the pointer it returns. When a function
 * can't be had, editing calls leave the text alone, except that StripTagsAndNormalize falls back
 * to StripTags.
 */
#include "shell/TextLibrary.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "libs/tagops/tagops_api.h"

namespace {

// Room beyond the text's terminator, in case a module writes a little past it.
constexpr std::size_t kSlack = 16;

// The cast is unchecked, so Fn must be the exact type of the function that the entry names.
// Callers test the result for null before using it.
template <class Fn>
Fn Resolve(EntryPoint& entry, const SymbolSource* source) {
    return reinterpret_cast<Fn>(entry.Get(source));
}

bool Passable(std::string_view text) { return text.find('\0') == std::string_view::npos; }

// Hands the module a NUL-ended copy of the text to change in place, and takes back
// what it left up to its terminator. A text holding a NUL reaches the module only up
// to that NUL.
template <class Call>
void InPlace(std::string& text, Call call) {
    // The zero fill supplies the terminator. For 100 characters the buffer has 117 bytes, and that
    // full size is what the call is told.
    std::vector<char> buffer(text.size() + 1 + kSlack, '\0');
    std::memcpy(buffer.data(), text.data(), text.size());
    call(buffer.data(), buffer.size());
    text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

// Limits a requested room to what the buffer has, and to INT_MAX so that the cast back to int
// can't overflow. A negative room becomes 0; 5000 against a buffer of 117 becomes 117.
int RoomWithin(int room, std::size_t bufferSize) {
    const std::size_t cap = std::min(bufferSize, static_cast<std::size_t>(INT_MAX));
    return room < 0 ? 0 : static_cast<int>(std::min(static_cast<std::size_t>(room), cap));
}

} // namespace

TextLibrary::TextLibrary(std::unique_ptr<SymbolSource> source) : m_source(std::move(source)) {}

void TextLibrary::Release() {
    // Reset comes before the module is released, since the addresses don't outlive it. An entry
    // added to the class belongs in this list and in the one in ResolveAll.
    for (EntryPoint* e : {&m_stripTags, &m_stripTagsAndNormalize, &m_stripThisTag, &m_removeTagLeaveText, &m_trimWS,
                          &m_convertXMLEntities, &m_getWord, &m_procCopySection, &m_genPullTable})
        e->Reset();
    if (m_source) m_source->Release();
}

// Looks up the entries ahead of their first use. The results are dropped here, so a function that
// can't be found shows only when its own method is called.
void TextLibrary::ResolveAll() {
    for (EntryPoint* e : {&m_stripTags, &m_stripTagsAndNormalize, &m_stripThisTag, &m_removeTagLeaveText, &m_trimWS,
                          &m_convertXMLEntities, &m_getWord, &m_procCopySection, &m_genPullTable})
        e->Get(m_source.get());
}

void TextLibrary::StripTags(std::string& text) {
    auto fn = Resolve<PFN_StripTags>(m_stripTags, m_source.get());
    if (fn) InPlace(text, [&](char* buffer, std::size_t) { fn(buffer); });
}

int TextLibrary::StripTagsAndNormalize(std::string& text, int room) {
    auto fn = Resolve<PFN_StripTagsAndNormalize>(m_stripTagsAndNormalize, m_source.get());
    if (!fn) {
        // The plain strip needs an entry of its own; if that is unavailable too, the text stays
        // unchanged and the result is still 0.
        StripTags(text);
        return 0;
    }
    int result = 0;
    InPlace(text, [&](char* buffer, std::size_t size) { result = fn(buffer, RoomWithin(room, size), 0); });
    return result;
}

int TextLibrary::StripThisTag(std::string& text, std::string_view nameWithGt) {
    auto fn = Resolve<PFN_StripThisTag>(m_stripThisTag, m_source.get());
    if (!fn || !Passable(nameWithGt)) return 1;
    const std::string name(nameWithGt);
    // 1 is also what a call that never reaches the module returns, so callers can't tell the two
    // apart by the number.
    int result = 1;
    InPlace(text, [&](char* buffer, std::size_t) { result = fn(buffer, 1, name.c_str()); });
    return result;
}

void TextLibrary::RemoveTagLeaveText(std::string& text, std::string_view name) {
    auto fn = Resolve<PFN_RemoveTagLeaveText>(m_removeTagLeaveText, m_source.get());
    if (!fn || !Passable(name)) return;
    const std::string tagName(name);
    InPlace(text, [&](char* buffer, std::size_t) { fn(buffer, tagName.c_str()); });
}

void TextLibrary::TrimWS(std::string& text) {
    auto fn = Resolve<PFN_TrimWS>(m_trimWS, m_source.get());
    if (fn) InPlace(text, [&](char* buffer, std::size_t) { fn(buffer); });
}

void TextLibrary::ConvertXMLEntities(std::string& text) {
    auto fn = Resolve<PFN_ConvertXMLEntities>(m_convertXMLEntities, m_source.get());
    if (fn) InPlace(text, [&](char* buffer, std::size_t) { fn(buffer, 0); });
}

// text must have its NUL at text[length], because the module is given no length and finds the end
// by that NUL. The offset returned counts from text, not from from.
std::optional<std::size_t> TextLibrary::GetWordIn(const char* text, std::size_t length, std::size_t from,
                                                  std::string& out, std::string_view startTag,
                                                  std::string_view endTag, std::string_view stopTag, int room) {
    out.clear();
    auto fn = Resolve<PFN_GetWord>(m_getWord, m_source.get());
    // from is tested before length - from is computed below, as the unsigned difference would wrap
    // round to a huge number.
    if (!fn || from > length || !Passable(startTag) || !Passable(endTag) || !Passable(stopTag)) return std::nullopt;
    // The copy never exceeds what is left of the text, whatever the room asked for.
    std::vector<char> word(static_cast<std::size_t>(RoomWithin(room, length - from)) + 1 + kSlack, '\0');
    const std::string start(startTag), end(endTag), stop(stopTag);
    // With length 10, from 4 and room 50, the module is told 6 and the buffer has 23 bytes.
    const char* next = fn(text + from, word.data(), start.c_str(), end.c_str(), stop.c_str(),
                          RoomWithin(room, length - from), 1, 0);
    // A pointer outside the part searched can't become a valid offset, so it counts as not found
    // and out stays empty. Pointing at the terminator is allowed and gives length.
    if (!next || next < text + from || next > text + length) return std::nullopt;
    out.assign(word.data(), strnlen(word.data(), word.size()));
    return static_cast<std::size_t>(next - text);
}

std::optional<std::size_t> TextLibrary::GetWord(std::string_view text, std::size_t from, std::string& out,
                                                std::string_view startTag, std::string_view endTag,
                                                std::string_view stopTag, int room) {
    out.clear();
    if (from > text.size()) return std::nullopt;
    // A view need not end in a NUL, so the rest is copied into a string that does. Searching
    // starts at 0 there, and from is added back: from 7 and a find at 3 give 10.
    const std::string rest(text.substr(from));
    auto found = GetWordIn(rest.c_str(), rest.size(), 0, out, startTag, endTag, stopTag, room);
    if (!found) return std::nullopt;
    return from + *found;
}

std::optional<std::size_t> TextLibrary::GetWord(const std::string& text, std::size_t from, std::string& out,
                                                std::string_view startTag, std::string_view endTag,
                                                std::string_view stopTag, int room) {
    // A std::string already ends in a NUL, so this overload needs no copy of the text.
    return GetWordIn(text.c_str(), text.size(), from, out, startTag, endTag, stopTag, room);
}

std::optional<std::size_t> TextLibrary::GetWord(const char* text, std::size_t from, std::string& out,
                                                std::string_view startTag, std::string_view endTag,
                                                std::string_view stopTag, int room) {
    out.clear();
    // The null test has to precede strlen, which may not be given a null pointer.
    if (!text) return std::nullopt;
    return GetWordIn(text, std::strlen(text), from, out, startTag, endTag, stopTag, room);
}

bool TextLibrary::ProcCopySection(std::string_view source, std::string_view destination) {
    auto fn = Resolve<PFN_ProcCopySection>(m_procCopySection, m_source.get());
    if (!fn || !Passable(source) || !Passable(destination)) return false;
    // The module reports success as 0, which is turned into true here. The temporary strings last
    // until the call has returned.
    return fn(std::string(source).c_str(), std::string(destination).c_str()) == 0;
}

void TextLibrary::GenPullTable(std::string_view jobFolder) {
    auto fn = Resolve<PFN_GenPullTable>(m_genPullTable, m_source.get());
    if (!fn || !Passable(jobFolder)) return;
    const std::string folder(jobFolder);
    // The one folder serves as both path arguments.
    fn(folder.c_str(), folder.c_str(), 0, 0, 0);
}
