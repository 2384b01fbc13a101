/*
 * Holds a document as one NUL-terminated run of bytes in which tags are ten-byte markers naming
 * StackEntry objects, and edits, searches and reads that run. Insertions and deletions first check
 * that no marker is cut, make room through Reserve, move the bytes and then report to
 * OnTextChanged. The readers walk the same bytes, decode each marker to its entry and jump to the
 * partner's marker to pass hidden or deleted ranges. Part numbering instead follows the linked
 * list of entries. A change can move the memory block, so pointers from Text() do not outlive one,
 * and a search result of 0 can be a miss or a hit at the start.
 */
#include "document/TSGMLBuffer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "document/StackEntry.h"
#include "document/TableGridHooks.h"
#include "document/TagDefinition.h"

namespace {

// Growth is in steps of at least 8192 bytes, and a shrink gives back 4096 only when more than 8192
// are spare. More than 4096 bytes thus stay free after a shrink, so alternating small insertions
// and deletions do not reallocate each time.
constexpr std::size_t kGrowStep = 8192;
constexpr std::size_t kShrinkStep = 4096;
constexpr std::size_t kFirstAllocation = 4096;
// The size of the counter array in RenumberParts, and so the deepest subpart level that gets a
// counter of its own.
constexpr int kPartLevels = 30;
constexpr std::size_t kNestedNoteRoom = 60;
// Both limits are bytes per call of GetTextRun; longer words or rows of blanks come out as several
// runs.
constexpr std::size_t kRunTextMax = 209;
constexpr std::size_t kRunBlanksMax = 80;

// A byte of this range can never be mistaken for a marker byte, which is what lets the backward
// scans tell a marker's ends from its inside.
bool IsHighByte(char c) { return static_cast<unsigned char>(c) >= 0xF0; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// ASCII only: an underscore or an accented letter counts as a word boundary in a whole-word
// search.
bool IsWordChar(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char OtherCase(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}
// Case is folded for ASCII letters alone. With ignoreCase 'a' equals 'A', while bytes from 0x80 up
// have to be identical.
bool SameChar(char a, char b, bool ignoreCase) {
    if (a == b) return true;
    return ignoreCase && IsAsciiLetter(a) && AsciiLower(a) == AsciiLower(b);
}
bool IsPrinting(char c) {
    auto u = static_cast<unsigned char>(c);
    return u > ' ' && u != 0x7F;
}
bool IsPunctuation(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
}
// Only the blank depends on the caller. A break byte above 0x20 added here would be passed over by
// ScanToTokenBreak, which calls this for low bytes only.
bool IsTokenBreak(char c, bool blankBreaks) {
    switch (c) {
    case kStartMarker:
    case kEndMarker:
    case kRowPlaceholder:
    case kHardBreak:
    case kTabByte:
    case '\0':
        return true;
    case ' ':
        return blankBreaks;
    default:
        return false;
    }
}
// The length of the run of bytes from p (at most avail) before the first token break.
// Every break byte is at or below a blank, so eight bytes at a time are passed while
// none of them is; the test flags the first such byte exactly.
long ScanToTokenBreak(const char* p, long avail, bool blankBreaks) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    long n = 0;
    for (;;) {
        while (n + 8 <= avail) {
            std::uint64_t w;
            std::memcpy(&w, p + n, sizeof w);
            // A byte below 0x21 borrows and sets its high bit: 0x20 - 0x21 gives 0xFF, while 'A'
            // gives 0x41 - 0x21 = 0x20 and stays clear. The ~w term drops bytes from 0x80 up,
            // whose high bit was set already. The byte loop below then finds the exact place.
            if (((w - kOnes * 0x21) & ~w & kHighs) != 0) break;
            n += 8;
        }
        while (n < avail && static_cast<unsigned char>(p[n]) > 0x20) ++n;
        if (n >= avail || IsTokenBreak(p[n], blankBreaks)) return n;
        ++n;   // a low byte that does not break (a blank inside a reference, a control)
    }
}

// Bytes that never come into the text from outside: NUL would end it early, 1 and 4
// have meanings of their own in tokens.
bool HasForbiddenByte(std::string_view text) {
    // Marker bytes pass this test, because marker text itself is put in through InsertText.
    for (char c : text)
        if (c == '\0' || c == 1 || c == kHiddenNoteToken) return true;
    return false;
}

// The complete 10-byte form at s: same first and last byte, 2 or 3, eight high bytes.
bool WellFormedAt(const char* t, long length, long s) {
    // The range is tested before any byte is read, so callers may pass a start that is negative or
    // too near the end.
    if (s < 0 || s + static_cast<long>(kMarkerSize) > length) return false;
    if (!IsMarkerByte(t[s]) || t[s + 9] != t[s]) return false;
    for (long i = s + 1; i < s + 9; ++i)
        if (!IsHighByte(t[i])) return false;
    return true;
}

// Finds the next byte out of up to three, keeping the position of each so that a scan
// of the whole text stays linear however the candidates are rejected.
class ByteScanner {
public:
    ByteScanner(const char* text, long length) : m_text(text), m_length(length) {}
    void Add(char c) {
        // A letter without another case yields the same byte twice; dropping the duplicate spares
        // a second scan. The array has room for three different bytes, which is as many as Find
        // adds.
        for (int i = 0; i < m_count; ++i)
            if (m_bytes[i] == c) return;
        m_bytes[m_count] = c;
        // -1 lies before every valid position, so the first call of Next searches for this byte.
        m_next[m_count] = -1;
        ++m_count;
    }
    // The first position at or after from holding one of the bytes; the length if none.
    long Next(long from) {
        long best = m_length;
        for (int i = 0; i < m_count; ++i) {
            // A stored position is searched anew only once from has passed it. This needs calls
            // with a from that never goes back: an earlier occurrence would otherwise be missed.
            if (m_next[i] < from) {
                const void* p = from < m_length ? std::memchr(m_text + from, m_bytes[i],
                                                             static_cast<std::size_t>(m_length - from))
                                                : nullptr;
                m_next[i] = p ? static_cast<const char*>(p) - m_text : m_length;
            }
            best = std::min(best, m_next[i]);
        }
        return best;
    }

private:
    const char* m_text;
    long m_length;
    std::array<char, 3> m_bytes{};
    std::array<long, 3> m_next{};
    int m_count = 0;
};

} // namespace

TSGMLBuffer::TSGMLBuffer() = default;

TSGMLBuffer::~TSGMLBuffer() = default;

// Gets the signed change in length and its position after the bytes have moved: deleting 5 bytes
// at 20 passes -5 and 20. Nothing is done with it at this level.
void TSGMLBuffer::OnTextChanged(long, long) {}

void TSGMLBuffer::InvalidateLayout(long) {}

// --- Growth ----------------------------------------------------------------------------

bool TSGMLBuffer::Resize(std::size_t capacity) {
    // Never below the text and its NUL: the contents are kept.
    if (capacity < m_length + 1) return false;
    // The first block comes from calloc, so the text is a valid empty string before anything is
    // inserted.
    if (!m_text) {
        char* p = static_cast<char*>(std::calloc(capacity, 1));
        if (!p) return false;
        m_text.reset(p);
        m_capacity = capacity;
        return true;
    }
    // On failure realloc leaves the old block alone and m_text still owns it, so the text survives
    // a refused growth.
    char* p = static_cast<char*>(std::realloc(m_text.get(), capacity));
    if (!p) return false;
    (void)m_text.release();   // realloc has taken the old block over
    m_text.reset(p);
    // Keeps the unused tail zero after growing, as calloc does for the first block.
    if (capacity > m_capacity) std::memset(p + m_capacity, 0, capacity - m_capacity);
    m_capacity = capacity;
    return true;
}

// With 0 it creates the first block or trims a large one by a single step; with n it makes room
// for n more bytes and the NUL. Either may move the block, so take text pointers only afterwards.
bool TSGMLBuffer::Reserve(std::size_t n) {
    if (n == 0) {
        if (!m_text) return Resize(kFirstAllocation);
        // With 1000 bytes of text in 12288, 11288 are spare and the capacity falls to 8192. One
        // call gives back one step, even after a large deletion.
        if (m_capacity - m_length > kGrowStep) return Resize(m_capacity - kShrinkStep);
        return true;
    }
    // This bound keeps n + kGrowStep below from wrapping round.
    if (n > (SIZE_MAX >> 2)) return false;
    if (m_length + n + 1 < m_capacity) return true;
    // A large insertion gets its own size plus a step: 10000 bytes add 18192 to the capacity, so
    // typing after a paste has room left.
    std::size_t grow = n <= kGrowStep ? kGrowStep : n + kGrowStep;
    if (grow < n || m_capacity + grow < m_capacity) return false;
    return Resize(m_capacity + grow);
}

// --- Markers ---------------------------------------------------------------------------

bool TSGMLBuffer::IsMarkerAt(long position) const {
    const long length = Length();
    if (position < 0 || position >= length) return false;
    const char* t = Text();
    // A quick test of the two end bytes alone. Whether the eight bytes between are sound and name
    // an entry is for DecodeTagMarker to tell.
    return IsMarkerByte(t[position]) && position + 9 < length && t[position + 9] == t[position];
}

// None for malformed bytes, for a reference without an entry and for a start marker that names an
// end tag or the reverse. Callers use it as the full test of whether a tag stands at a position.
StackEntry* TSGMLBuffer::DecodeTagMarker(long position) const {
    const char* t = Text();
    if (!WellFormedAt(t, Length(), position)) return nullptr;
    StackEntry* e = EntryFromRef(DecodeMarkerRef(t + position));
    // A marker whose kind disagrees with its entry is not that entry's.
    if (!e || e->IsEndTag() != (t[position] == kEndMarker)) return nullptr;
    return e;
}

StackEntry* TSGMLBuffer::DecodeTagMarkerText(const char* p) const {
    const char* t = Text();
    if (!m_text || !p || p < t || p >= t + Length()) return nullptr;
    return DecodeTagMarker(static_cast<long>(p - t));
}

// Whether a cut between position - 1 and position would split a marker. The nearest
// marker byte behind decides: bytes 1 to 8 of a marker are never marker bytes.
bool TSGMLBuffer::IsInsideMarker(long position) const {
    if (position <= 0 || position > Length()) return false;
    const char* t = Text();
    for (long k = 1; k < static_cast<long>(kMarkerSize); ++k) {
        long s = position - k;
        if (s < 0) return false;
        // Directly behind a marker the nearest marker byte is its last one. No complete marker
        // begins there, since a neighbouring marker's first byte is not a high byte, so a cut
        // between two adjacent markers is allowed.
        if (IsMarkerByte(t[s])) return DecodeTagMarker(s) != nullptr;
        if (!IsHighByte(t[s])) return false;
    }
    return false;
}

// A miss returns the position given, so the caller has to look at the byte there. The hit may also
// be a marker's last byte when the search starts inside one.
long TSGMLBuffer::FindNextMarker(long position) const {
    const long length = Length();
    if (position < 0 || position >= length) return position;
    const char* t = Text();
    for (long i = position; i < length; ++i)
        if (IsMarkerByte(t[i])) return i;
    return position;
}

// Returns the start of the nearest complete marker that ends before position. 0 stands both for
// none and for a marker at the start, so callers decode the result before relying on it.
long TSGMLBuffer::FindPrevMarker(long position) const {
    const long length = Length();
    if (position < 1 || position > length) return 0;
    const char* t = Text();
    for (long j = position - 1; j >= 9; --j) {
        // Only a last byte counts; a first byte means the position lies inside that marker.
        if (IsMarkerByte(t[j]) && WellFormedAt(t, length, j - 9)) return j - 9;
    }
    return 0;
}

// Moves position to the hit and leaves it alone on a miss. Direction 0 follows the text: one that
// begins with an end marker is searched forward, any other backward.
bool TSGMLBuffer::FindText(std::string_view text, long& position, int direction) const {
    const long length = Length();
    if (text.empty() || position < 0 || position > length) return false;
    if (direction == 0) direction = text.front() == kEndMarker ? 1 : -1;
    std::string_view all = View();
    std::size_t hit;
    if (direction > 0) {
        hit = all.find(text, static_cast<std::size_t>(position));
    } else {
        if (static_cast<std::size_t>(position) < text.size()) return false;
        // A backward hit has to end at or before position: from 30, a marker of 10 bytes may start
        // at 20 at the latest.
        hit = all.rfind(text, static_cast<std::size_t>(position) - text.size());
    }
    if (hit == std::string_view::npos) return false;
    position = static_cast<long>(hit);
    return true;
}

long TSGMLBuffer::FindLastBefore(std::string_view text, long end) const {
    const long length = Length();
    if (text.empty() || end < 0 || end > length) return 0;
    // Unlike the backward FindText, the match may include the byte at end itself: with end 30 and
    // 10 bytes of text the latest start is 21.
    long lastChar = std::min(end, length - 1);
    long start = lastChar - static_cast<long>(text.size()) + 1;
    if (start < 0) return 0;
    std::size_t hit = View().rfind(text, static_cast<std::size_t>(start));
    return hit == std::string_view::npos ? 0 : static_cast<long>(hit);
}

// Searches forward only, so it serves a start tag whose end marker lies at or after from. -1
// covers both an entry without partner and a partner whose marker is not found; the jumps over
// hidden text depend on that answer.
long TSGMLBuffer::AfterPartnerMarker(const StackEntry* entry, long from) const {
    if (!entry || !entry->partner) return -1;
    std::string marker = entry->partner->MarkerText();
    long at = from;
    if (!FindText(marker, at, 1)) return -1;
    return at + static_cast<long>(kMarkerSize);
}

// --- Changing the text -------------------------------------------------------------------

long TSGMLBuffer::InsertText(long position, std::string_view text, bool insert, bool notify,
                             std::string* oldText) {
    const long length = Length();
    if (text.empty() || position < -1 || position > length) return 0;
    if (HasForbiddenByte(text)) return 0;
    const long n = static_cast<long>(text.size());
    if (position >= 0 && IsInsideMarker(position)) return 0;
    // Text that begins with a marker byte is inserted even in overwrite mode, so placing a tag
    // never replaces characters.
    const bool overwrite = !insert && position >= 0 && !IsMarkerByte(text.front());
    if (overwrite) {
        // Overwriting never reaches into a marker.
        long stop = std::min(length, position + n);
        if (std::find_if(Text() + position, Text() + stop, [](char c) { return IsMarkerByte(c); }) != Text() + stop)
            return 0;
    }
    // Comes before the pointer is taken, because growing may move the block. All refusals lie
    // before the first write, so no half-done change remains.
    if (!Reserve(text.size())) return 0;
    char* t = m_text.get();
    if (position < 0) {
        std::memcpy(t + length, text.data(), text.size());
        m_length += text.size();
        t[m_length] = '\0';
        return n;
    }
    if (overwrite) {
        // Overwriting past the end lengthens the text: 5 bytes at 8 in a text of 10 make it 13.
        // The old bytes are handed out only when the whole piece fits inside.
        if (position + n > length) {
            std::memcpy(t + position, text.data(), text.size());
            m_length = static_cast<std::size_t>(position + n);
            t[m_length] = '\0';
        } else {
            if (oldText) oldText->assign(t + position, text.size());
            std::memcpy(t + position, text.data(), text.size());
        }
        return n;
    }
    // The extra byte carries the NUL along, so it need not be written again.
    std::memmove(t + position + n, t + position, static_cast<std::size_t>(length - position) + 1);
    std::memcpy(t + position, text.data(), text.size());
    m_length += text.size();
    if (notify) OnTextChanged(n, position);
    return n;
}

long TSGMLBuffer::InsertTextQuiet(long position, std::string_view text, bool insert) {
    // The class name before the call makes it run this version even where a derived class
    // overrides InsertText, and the false keeps OnTextChanged from being called.
    return TSGMLBuffer::InsertText(position, text, insert, false, nullptr);
}

int TSGMLBuffer::PutChar(long position, char c, bool insert) {
    // A lone marker byte would be half a marker, so the two are refused here although InsertText
    // takes them as part of marker text.
    if (c == '\0' || c == 1 || IsMarkerByte(c) || c == kHiddenNoteToken) return 0;
    const long length = Length();
    if (position < -1 || position > length) return 0;
    if (position >= 0 && position < length && IsInsideMarker(position)) return 0;
    if (m_length + 2 >= m_capacity && !Reserve(1)) return 0;
    char* t = m_text.get();
    if (position < 0 || position == length) {
        t[length] = c;
        t[length + 1] = '\0';
        ++m_length;
        return 1;
    }
    // Typing over a tag inserts before it instead.
    if (!insert && position != length - 11 && !IsMarkerByte(t[position])) {
        t[position] = c;
        return 1;
    }
    std::memmove(t + position + 1, t + position, static_cast<std::size_t>(length - position) + 1);
    t[position] = c;
    ++m_length;
    OnTextChanged(1, position);
    return 1;
}

int TSGMLBuffer::RemoveCharAt(long position, bool notify) {
    if (position < 0 || position >= Length()) return 0;
    // Refuses a marker's first and last byte; the eight between are refused by DeleteRange.
    if (IsMarkerByte(Text()[position])) return 0;
    return DeleteRange(position, 1, notify);
}

int TSGMLBuffer::DeleteRange(long position, long count, bool notify) {
    const long length = Length();
    // Comparing count with what is left avoids adding two numbers that could overflow. An empty
    // buffer is refused here as well, so the block exists below.
    if (position < 0 || count < 1 || position > length || count > length - position) return 0;
    // A deletion that would cut a marker is refused rather than widened.
    if (IsInsideMarker(position) || IsInsideMarker(position + count)) return 0;
    char* t = m_text.get();
    std::memmove(t + position, t + position + count, static_cast<std::size_t>(length - position - count) + 1);
    m_length -= static_cast<std::size_t>(count);
    if (notify) OnTextChanged(-count, position);
    // May move the block to a smaller one, hence last, after the listener has seen the text.
    Reserve(0);
    return 1;
}

int TSGMLBuffer::DeleteBetween(long a, long b, bool notify) {
    if (a == b) return 0;
    if (a > b) std::swap(a, b);
    return DeleteRange(a, b - a, notify);
}

// --- Entities ----------------------------------------------------------------------------

void TSGMLBuffer::DecodeXMLEntities() {
    if (!m_text) return;
    struct Entity {
        std::string_view text;
        char byte;
    };
    static constexpr Entity kEntities[] = {
        {"&amp;", '&'},  {"&lt;", '<'},     {"&gt;", '>'},           {"&apos;", '\''},
        {"&quot;", '"'}, {"<BRK/>", kHardBreak}, {"<BRL/>", kRowPlaceholder},
        // The XML form's references to the bytes windows-1252 leaves undefined.
        {"&#129;", '\x81'}, {"&#141;", '\x8D'}, {"&#143;", '\x8F'}, {"&#144;", '\x90'}, {"&#157;", '\x9D'},
    };
    char* t = m_text.get();
    const std::size_t length = m_length;
    // Every entity is longer than its byte, so the write index never passes the read index. In
    // "a&lt;b" r goes 1, 5, 6 while w goes 1, 2, 3.
    std::size_t w = 0;
    // One pass forward: a decoded byte is never looked at again, so "&amp;lt;" gives
    // "&lt;" and "&lt;TXT&gt;" stays plain text.
    for (std::size_t r = 0; r < length;) {
        char c = t[r];
        // The non-breaking space becomes a plain blank, at which tokens can break.
        if (static_cast<unsigned char>(c) == 0xA0) {
            t[w++] = ' ';
            ++r;
            continue;
        }
        if (c == '&' || c == '<') {
            std::string_view rest(t + r, length - r);
            bool done = false;
            for (const Entity& e : kEntities) {
                if (rest.starts_with(e.text)) {
                    t[w++] = e.byte;
                    r += e.text.size();
                    done = true;
                    break;
                }
            }
            if (done) continue;
        }
        t[w++] = c;
        ++r;
    }
    m_length = w;
    t[m_length] = '\0';
}

// --- Parts and subparts ------------------------------------------------------------------

void TSGMLBuffer::RenumberParts() {
    enum class Last { None, SubpartStart, SubpartEnd };
    int part = 0;
    std::array<int, kPartLevels> counters{};
    int level = 1;
    Last last = Last::None;
    std::string number;
    auto setNumber = [&](StackEntry* e) {
        e->SetAttribute("", number);
        if (e->partner) e->partner->SetAttribute("", number);
    };
    for (StackEntry* e = head; e; e = e->next) {
        if (!e->definition || !(e->definition->kindFlags & TK_PARTORSUBPART)) continue;
        // An entry with this flag loses its number and touches neither the counters nor last, so
        // the tags around it are numbered as if it were not there.
        if (e->revisionFlags & SE_INDEL) {
            e->RemoveAttribute("");
            if (e->partner) e->partner->RemoveAttribute("");
            continue;
        }
        if (!(e->definition->kindFlags & TK_SPT)) {
            // Both tags of a part clear this, so its first subpart stays at level 1 instead of
            // opening a deeper one.
            last = Last::None;
            if (e->IsEndTag()) continue;
            ++part;
            counters.fill(0);
            level = 1;   // a part starts at the top, whatever the last one left open
            number = std::to_string(part);
            setNumber(e);
            continue;
        }
        // Keeps the ++level below from running past the end of counters. Level stays here until
        // the next part resets it.
        if (level >= kPartLevels) {
            if (number.size() < kNestedNoteRoom && number.find("nested") == std::string::npos)
                number += " Subparts nested too deeply here.";
            setNumber(e);
            continue;
        }
        if (e->IsStartTag()) {
            // Two starts in a row mean nesting. After an end tag the level is kept and only its
            // counter rises, which makes the new subpart a sibling.
            if (last == Last::SubpartStart) ++level;
            last = Last::SubpartStart;
            ++counters[level - 1];
            number = std::to_string(part);
            for (int i = 0; i < level; ++i) {
                number += '.';
                number += std::to_string(counters[i]);
            }
            setNumber(e);
        } else {
            // A second end tag at the top (its start lies in a deletion) has no level
            // to close.
            if (last == Last::SubpartEnd && level > 1) {
                counters[level - 1] = 0;
                --level;
            }
            last = Last::SubpartEnd;
        }
    }
    partsChanged = 0;
}

// Compares the numbers as text, so it finds what RenumberParts last stored: "2.1" matches neither
// "2.10" nor "2.1.1". Returns the position of the start tag's marker, or 0.
long TSGMLBuffer::FindPartNumber(std::string_view number) const {
    if (number.empty() || !head || !head->next) return 0;
    const bool subpart = number.find('.') != std::string_view::npos;
    for (const StackEntry* e = head; e; e = e->next) {
        if (e->IsEndTag() || !e->definition || !(e->definition->kindFlags & TK_PARTORSUBPART)) continue;
        // A dot in the number asks for a subpart, none for a part; entries of the other kind are
        // passed without reading their value.
        if (((e->definition->kindFlags & TK_SPT) != 0) != subpart) continue;
        std::optional<std::string> value = e->GetAttribute("");
        if (!value || *value != number) continue;
        long position = 0;
        if (FindText(e->MarkerText(), position, 1)) return position;
    }
    return 0;
}

// --- Tokens ------------------------------------------------------------------------------

bool TSGMLBuffer::BlanksBreakTokens(const StackEntry* element) {
    if (!element) return true;
    // One walk for both kinds. An entry without definition takes the two walks of the
    // predicates instead, which report it as they always have.
    bool withinRid = false;
    for (const StackEntry* e = element->GetContainingElement(); e; e = e->parent) {
        if (!e->definition)
            return !(element->IsWithinWhere(&StackEntry::IsSRF) || element->IsWithinWhere(&StackEntry::IsRID));
        if (e->definition->kindFlags & TK_SRF) return false;
        // Only noted, so that the walk goes on and an entry without definition further up still
        // takes the branch above.
        if (e->definition->kindFlags & TK_RID) withinRid = true;
    }
    return !withinRid;
}

long TSGMLBuffer::GetToken(std::string& token, long& position, long limit, bool withoutTrailing,
                           const StackEntry* element) {
    return GetTokenKnowingBreaks(token, position, limit, withoutTrailing, BlanksBreakTokens(element));
}

// Sets position to the token's first byte and returns its length, so the caller normally goes on
// at their sum. 0 means the end of the text, a bad argument or a hidden element whose end is not
// found. The limit applies to text and not to markers, which come out whole.
long TSGMLBuffer::GetTokenKnowingBreaks(std::string& token, long& position, long limit, bool withoutTrailing,
                                        bool blankBreaks) {
    // Describes the token of this call only; it has to be read before the next call clears it.
    wordBeforePunctuation = false;
    token.clear();
    const long length = Length();
    if (position < 0 || position > length || limit < 1) return 0;
    const char* t = Text();
    long pos = position;
    while (pos < length && IsMarkerByte(t[pos])) {
        StackEntry* e = DecodeTagMarker(pos);
        if (!e || !e->IsHidden()) {
            // A marker naming no entry still comes out whole, so the caller sees it.
            long n = WellFormedAt(t, length, pos) ? static_cast<long>(kMarkerSize) : 1;
            token.assign(t + pos, static_cast<std::size_t>(n));
            position = pos;
            return n;
        }
        if (e->IsStartTag() && e->partner) {
            long after = AfterPartnerMarker(e, pos + static_cast<long>(kMarkerSize));
            if (after < 0) return 0;
            // A hidden note still yields a token of one byte in its place. Position already lies
            // behind the note's end marker here, so the 1 is the token's length and not a distance
            // in the text.
            if (e->IsNote()) {
                position = after;
                token.assign(1, kHiddenNoteToken);
                return 1;
            }
            pos = after;
            continue;
        }
        // A hidden end tag, or a start tag without partner, has no range to jump over, so only its
        // marker is passed.
        pos += static_cast<long>(kMarkerSize);
    }
    position = pos;
    if (pos >= length) return 0;

    const long avail = std::min(limit, length - pos);
    if (t[pos] == ' ') {
        long n = 0;
        while (n < avail && t[pos + n] == ' ') ++n;
        token.assign(t + pos, static_cast<std::size_t>(n));
        return n;
    }
    if (t[pos] == kRowPlaceholder) {
        token.assign(1, kRowPlaceholder);
        return 1;
    }
    const long cut = ScanToTokenBreak(t + pos, avail, blankBreaks);
    // The bare word, without the blanks and break after it. At a hard break or tab this gives an
    // empty token and 0.
    if (withoutTrailing) {
        token.assign(t + pos, static_cast<std::size_t>(cut));
        return cut;
    }
    long j = cut;
    while (j < avail && t[pos + j] == ' ') ++j;
    // Trailing blanks and one break belong to the word before: "word", two blanks and a tab give
    // 4, then 6, then 7 bytes.
    if (j < avail && (t[pos + j] == kHardBreak || t[pos + j] == kTabByte)) ++j;
    if (j == cut && cut > 0 && IsPrinting(t[pos + cut - 1])) {
        // Tags and then punctuation: layout keeps the word with the punctuation.
        long k = pos + cut;
        int markers = 0;
        while (k - pos + static_cast<long>(kMarkerSize) <= limit && WellFormedAt(t, length, k)) {
            k += static_cast<long>(kMarkerSize);
            ++markers;
        }
        // For "word", one marker and a comma, cut is 4, k reaches 14 past the word's start and the
        // comma there sets the flag. With blanks after the word, or no marker between, it stays
        // false.
        if (markers > 0 && k < length && k - pos < limit && IsPunctuation(t[k])) wordBeforePunctuation = true;
    }
    token.assign(t + pos, static_cast<std::size_t>(j));
    return j;
}

// --- Searching ---------------------------------------------------------------------------

// Just after the first marker at least ten bytes after a table's start marker: past the
// rows of a table edited as a grid. -1 when there is none.
long TSGMLBuffer::PastTable(long tableMarker) const {
    const long length = Length();
    const char* t = Text();
    for (long i = tableMarker + static_cast<long>(kMarkerSize); i >= 0 && i < length; ++i) {
        // The first marker byte ends the search; with the rows held in the grid, it belongs to the
        // table's end tag.
        if (IsMarkerByte(t[i])) {
            long after = i + static_cast<long>(kMarkerSize);
            return after <= length ? after : -1;
        }
    }
    return -1;
}

// Returns the start of the hit and puts its end into *end, which is left unwritten on a miss. A
// grid passed in means going on inside that table, with start at its marker; a grid handed back
// means the hit lies in its cells.
long TSGMLBuffer::Find(std::string_view text, long start, long* end, std::uint32_t options, bool* crossedDeletion,
                       TableGridHooks** grid) {
    if (crossedDeletion) *crossedDeletion = false;
    const long length = Length();
    if (text.empty() || start < 0 || start > length) {
        if (grid) *grid = nullptr;
        return 0;
    }
    const bool ignoreCase = (options & FIND_IGNORE_CASE) != 0;
    const bool acrossTags = (options & FIND_ACROSS_TAGS) != 0;
    const bool wholeWord = (options & FIND_WHOLE_WORD) != 0;
    const std::string needle(text);
    const char* t = Text();

    // Searching the cells of a grid: a hit stands at the table's start marker.
    auto searchGrid = [&](TableGridHooks* g, long at) -> bool {
        int r = g->FindText(needle, options);
        // Only 1 and 3 are hits. In a grid *end equals the returned position, since the hit covers
        // no bytes of this text.
        if (r != 1 && r != 3) return false;
        if (end) *end = at;
        if (crossedDeletion) *crossedDeletion = r == 3;
        return true;
    };

    long from = start;
    if (grid && *grid) {
        if (searchGrid(*grid, start)) return start;
        *grid = nullptr;
        // Nothing more in these cells, so the search goes on behind the table and does not enter
        // the same grid again.
        from = PastTable(start);
        if (from < 0) return 0;
    }

    ByteScanner scan(t, length);
    scan.Add(text.front());
    if (ignoreCase) scan.Add(OtherCase(text.front()));
    // Placeholders are stopped at only to find tables, and only for callers that can take a grid.
    if (grid) scan.Add(kRowPlaceholder);

    while (from < length) {
        const long h = scan.Next(from);
        if (h >= length) return 0;
        if (grid && t[h] == kRowPlaceholder) {
            long m = FindPrevMarker(h);
            StackEntry* table = DecodeTagMarker(m);
            if (table && table->IsTAB() && table->IsStartTag()) {
                if (table->grid) {
                    *grid = table->grid;
                    if (searchGrid(table->grid, m)) return m;
                    *grid = nullptr;
                }
                // A table with no hit, or without a grid, is passed as a whole, so its
                // placeholders are not each looked up again.
                from = PastTable(m);
                if (from < 0) return 0;
                continue;
            }
            // An ordinary placeholder is a candidate only if the searched text really begins with
            // that byte.
            if (!SameChar(t[h], text.front(), ignoreCase)) {
                from = h + 1;
                continue;
            }
        }
        if (wholeWord && h > 0 && IsWordChar(t[h - 1])) {
            from = h + 1;
            continue;
        }
        // A marker's inner bytes are also letters in windows-1252, so a search for one of them
        // could otherwise hit inside a tag.
        if (IsInsideMarker(h)) {
            from = h + 1;
            continue;
        }
        long q = h + 1;
        std::size_t i = 1;
        bool crossed = false;
        bool matched = true;
        long restart = h + 1;
        // Compares byte by byte while q may jump over markers, so a hit can be longer than the
        // searched text. "cat" at 20 with one tag after the c moves q from 21 to 31 and ends at
        // 33.
        while (i < text.size()) {
            if (q >= length) {
                matched = false;
                break;
            }
            const char c = t[q];
            if (SameChar(c, text[i], ignoreCase)) {
                ++q;
                ++i;
                continue;
            }
            StackEntry* e = IsMarkerByte(c) ? DecodeTagMarker(q) : nullptr;
            if (!e) {
                matched = false;
                break;
            }
            // A table stands in the text as a placeholder for its grid: no hit runs
            // across it, so that replacing the hit never takes the table with it.
            if (e->IsTAB()) {
                matched = false;
                break;
            }
            // Hidden elements inside a match are stepped over even without FIND_ACROSS_TAGS; that
            // option concerns visible tags only.
            if (e->IsHidden() && e->IsStartTag() && e->partner) {
                long after = AfterPartnerMarker(e, q + static_cast<long>(kMarkerSize));
                if (after < 0) {
                    matched = false;
                    break;
                }
                q = after;
                continue;
            }
            // An end marker met here means the candidate began within hidden text, so the search
            // restarts behind the marker instead of at the next byte.
            if (e->IsHidden() && e->IsEndTag()) {
                restart = q + static_cast<long>(kMarkerSize);
                matched = false;
                break;
            }
            if (!acrossTags) {
                matched = false;
                break;
            }
            q += static_cast<long>(kMarkerSize);
            if (e->IsDEL() && crossedDeletion) crossed = true;
        }
        // The character after a whole word is checked for every length of match.
        if (matched && wholeWord && q < length && IsWordChar(t[q])) matched = false;
        if (matched) {
            if (end) *end = q;
            if (crossedDeletion) *crossedDeletion = crossed;
            return h;
        }
        from = restart;
    }
    return 0;
}

long TSGMLBuffer::FindCharOf(std::string_view set, long start) {
    if (set.empty() || start < 0 || start >= Length()) return 0;
    std::size_t hit = View().find_first_of(set, static_cast<std::size_t>(start));
    return hit == std::string_view::npos ? 0 : static_cast<long>(hit);
}

long TSGMLBuffer::FindLastCharOf(std::string_view set, long start, long end) {
    if (set.empty() || end < 1 || end <= start || start < 0) return 0;
    end = std::min(end, Length());
    if (end <= start) return 0;
    // The range leaves end out, hence the last byte looked at is end - 1. find_last_of has no
    // lower bound, so a hit before start is dropped afterwards.
    std::size_t hit = View().find_last_of(set, static_cast<std::size_t>(end - 1));
    if (hit == std::string_view::npos || static_cast<long>(hit) < start) return 0;
    return static_cast<long>(hit);
}

// --- Hidden text -------------------------------------------------------------------------

int TSGMLBuffer::SkipHiddenForward(long& position) const {
    const long length = Length();
    if (position >= length) {
        position = length;
        return -1;
    }
    if (position < 0) return 0;
    const char* t = Text();
    long pos = position;
    while (pos < length && (t[pos] == kRowPlaceholder || t[pos] == kStartMarker)) {
        if (t[pos] == kRowPlaceholder) {
            ++pos;
            continue;
        }
        StackEntry* e = DecodeTagMarker(pos);
        if (!e || !e->IsHidden()) break;
        long after = AfterPartnerMarker(e, pos + static_cast<long>(kMarkerSize));
        // Position stays at the hidden start tag whose end is not found. It may already have moved
        // past earlier hidden elements although the result is 0.
        if (after < 0) {
            position = pos;
            return 0;
        }
        pos = after;
    }
    const bool moved = pos != position;
    position = pos;
    return moved ? 1 : 0;
}

// Goes to the start of what stands before hidden elements. Returns 1 normally, even without a
// move, -1 when it stopped at the start of a table or position was negative, and 0 at a hidden or
// table end tag without partner.
int TSGMLBuffer::SkipHiddenBackward(long& position) const {
    if (position < 0) {
        position = 0;
        return -1;
    }
    const long length = Length();
    if (position > length) return 0;
    const char* t = Text();
    long pos = position;
    while (pos > 0 && t[pos] == kRowPlaceholder) --pos;
    // On the last byte of a marker: go to its start.
    if (pos >= 9 && IsMarkerByte(t[pos]) && WellFormedAt(t, length, pos - 9)) pos -= 9;
    if (pos == 0) {
        position = 0;
        return 1;
    }
    int result = 1;
    while (IsMarkerAt(pos) && t[pos] == kEndMarker) {
        StackEntry* e = DecodeTagMarker(pos);
        if (!e || (!e->IsHidden() && !e->IsTAB())) break;
        if (!e->partner) {
            position = pos;
            return 0;
        }
        long start = pos;
        if (!FindText(e->partner->MarkerText(), start, -1)) break;
        if (e->IsHidden()) {
            // With the hidden start marker at 40, p is 39; if a marker ends there, its start at 30
            // is taken, so position never rests on a marker's last byte.
            long p = start - 1;
            if (p >= 9 && IsMarkerByte(t[p]) && WellFormedAt(t, length, p - 9)) p -= 9;
            pos = std::max(p, 0L);
            result = 1;
        } else {
            // A table is crossed to its start marker and no further, which also ends the loop.
            pos = start;
            result = -1;
        }
        if (!(IsMarkerAt(pos) && t[pos] == kEndMarker)) break;
    }
    position = pos;
    return result;
}

// --- Plain text --------------------------------------------------------------------------

std::string TSGMLBuffer::GetPlainText(long from, long to) const {
    std::string out;
    const long length = Length();
    from = std::max(from, 0L);
    to = std::min(to, length);
    if (from >= to) return out;
    const char* t = Text();
    long i = from;
    // Starting inside a deletion: go on after it.
    if (from > 0) {
        if (const StackEntry* e = DecodeTagMarker(FindPrevMarker(from))) {
            if (const StackEntry* del = e->FindEnclosingWhere(&StackEntry::IsDEL)) {
                long after = AfterPartnerMarker(del, from);
                // An end that is not found drops the rest of the range rather than give out
                // deleted text.
                i = after < 0 ? to : after;
            }
        }
    }
    while (i < to) {
        const char c = t[i];
        if (IsMarkerByte(c)) {
            StackEntry* e = DecodeTagMarker(i);
            if (!e) {
                i += WellFormedAt(t, length, i) ? static_cast<long>(kMarkerSize) : 1;
                continue;
            }
            if (e->IsDEL() && e->IsStartTag() && e->partner) {
                long after = AfterPartnerMarker(e, i + static_cast<long>(kMarkerSize));
                i = after < 0 ? to : after;
                continue;
            }
            i += static_cast<long>(kMarkerSize);
            continue;
        }
        if (c == kHardBreak) out += "\r\n";
        else if (c == kTabByte) out += ' ';
        else if (c != kRowPlaceholder) out += c;
        ++i;
    }
    return out;
}

// --- Runs for printing -------------------------------------------------------------------

const char* GetTextRun(const TSGMLBuffer& buffer, const char* p, TextRun& run, bool showTags, bool useColors,
                       bool xmlForm) {
    // Only these fields are reset. The flags for blanks and tables and the header positions carry
    // over from call to call, so one TextRun has to serve a whole pass, read in order with each
    // returned pointer passed to the next call.
    run.text.clear();
    run.entry = nullptr;
    run.lineBreak = false;
    run.pageBreak = false;
    run.need = false;
    const char* t = buffer.Text();
    const long length = buffer.Length();
    if (!p || p < t || p >= t + length || *p == '\0') return nullptr;
    const long pos = static_cast<long>(p - t);
    const char c = *p;
    if (c == kRowPlaceholder || c == kHardBreak) {
        run.lineBreak = true;
        return p + 1;
    }
    // The caller chooses in advance what a tab prints as.
    if (c == kTabByte) {
        run.text = run.tabText;
        return p + 1;
    }
    if (c == ' ') {
        std::size_t n = 0;
        while (n < kRunBlanksMax && pos + static_cast<long>(n) < length && p[n] == ' ') ++n;
        run.text.assign(p, n);
        return p + n;
    }
    if (!IsMarkerByte(c)) {
        // Trailing blanks count towards this limit too. A longer word is cut and continues in the
        // next run.
        const std::size_t room = std::min<std::size_t>(kRunTextMax, static_cast<std::size_t>(length - pos));
        std::size_t n = 0;
        while (n < room && !IsTokenBreak(p[n], !run.noBreakAtBlanks)) ++n;
        while (n < room && p[n] == ' ') ++n;
        if (n == 0) n = 1;   // a stray byte still moves the reader on
        run.text.assign(p, n);
        return p + n;
    }
    StackEntry* e = buffer.DecodeTagMarker(pos);
    if (!e) return p + (buffer.IsMarkerAt(pos) ? kMarkerSize : 1);
    const char* after = p + kMarkerSize;
    if (e->IsHidden()) {
        if (e->IsStartTag() && e->partner) {
            long at = pos + static_cast<long>(kMarkerSize);
            // Without the partner's marker in the text only this marker is passed and the hidden
            // content is read as ordinary text.
            if (buffer.FindText(e->partner->MarkerText(), at, 1)) return t + at + kMarkerSize;
        }
        return after;
    }
    run.entry = e;
    if (showTags) run.text = e->Format(true, xmlForm);
    else if (e->IsEntity()) run.text = e->GetEntityText();
    // Set by the start tag and cleared by the end tag, so a header outside a table is not recorded
    // below.
    if (e->IsTBL()) run.insideTable = e->IsStartTag();
    if (run.insideTable && e->IsTHD() && e->IsStartTag()) {
        run.headerStart = pos + static_cast<long>(kMarkerSize);
        // Stays -1 when the end marker is not found. Otherwise the two positions enclose the
        // header's content without its own markers, which lets the caller read it again.
        run.headerEnd = -1;
        if (e->partner) {
            long at = run.headerStart;
            if (buffer.FindText(e->partner->MarkerText(), at, 1)) run.headerEnd = at;
        }
    }
    if (e->IsPGE()) run.pageBreak = true;
    if (e->IsNED()) run.need = true;
    if (e->IsSRF() || e->IsRID()) run.noBreakAtBlanks = e->IsStartTag();
    // The entry is handed out only when it can affect style, margins, justification, tables or, if
    // asked for, colors. The text and flags set above remain valid without it.
    const bool keep = e->IsStyled() || e->HasRightMargin() || e->HasJustification() || e->IsTAB() ||
                      (useColors && e->HasColors());
    if (!keep) run.entry = nullptr;
    return after;
}
