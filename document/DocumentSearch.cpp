// The document's searches: the buffer's, passing over elements the view hides (notes,
// units, revisions, tailored-out options), and the small string helpers they share.
#include <string>
#include <string_view>

#include "document/CKVEditorDoc.h"
#include "document/StackEntry.h"
#include "document/TagMarker.h"

namespace {

// The hourglass is counted by the view, so nested searches may each take it.
class WaitCursor {
public:
    explicit WaitCursor(SaveViewHooks* view) : m_view(view) {
        if (m_view) m_view->SetWaitCursor(true);
    }
    ~WaitCursor() {
        if (m_view) m_view->SetWaitCursor(false);
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    SaveViewHooks* m_view;
};

char OtherCase(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

} // namespace

long CKVEditorDoc::Find(std::string_view text, long start, long* end, std::uint32_t options,
                        bool* crossedDeletion, TableGridHooks** grid) {
    WaitCursor wait(m_saveHooks.view);
    if (!m_bHasTables) {
        if (grid) *grid = nullptr;
        grid = nullptr;
    }
    for (;;) {
        long hit = TSGMLBuffer::Find(text, start, end, options, crossedDeletion, grid);
        if (hit == 0) return 0;
        if (grid && *grid) {
            // A hit in the cells stands at the table's start tag; a table inside a hidden
            // element is passed over like its text.
            long after = hit + static_cast<long>(kMarkerSize);
            if (!SkipHiddenElement(after, true)) return hit;
            *grid = nullptr;
            start = after;
            continue;
        }
        if (!SkipHiddenElement(hit, true)) return hit;
        start = hit;
    }
}

long CKVEditorDoc::FindCharOf(std::string_view set, long start) {
    WaitCursor wait(m_saveHooks.view);
    for (;;) {
        long hit = TSGMLBuffer::FindCharOf(set, start);
        if (hit == 0) return 0;
        if (!SkipHiddenElement(hit, true)) return hit;
        start = hit;
    }
}

long CKVEditorDoc::FindLastCharOf(std::string_view set, long start, long end) {
    WaitCursor wait(m_saveHooks.view);
    for (;;) {
        long hit = TSGMLBuffer::FindLastCharOf(set, start, end);
        if (hit == 0) return 0;
        long at = hit;
        if (!SkipHiddenElement(at, false)) return hit;
        if (hit <= start) return 0;
        end = hit;
    }
}

int CKVEditorDoc::SkipHiddenElement(long& position, bool move) const {
    if (position < 1 || position > Length()) return 0;
    const StackEntry* entry = DecodeTagMarker(FindPrevMarker(position));
    if (!entry) return 0;
    for (const StackEntry* element : entry->GetAncestors()) {
        if (!element->IsHidden()) continue;
        if (move) {
            ++position;
            std::string marker;
            element->GetPartner(&marker);
            long at = position;
            if (!marker.empty() && FindText(marker, at, 1)) position = at + static_cast<long>(kMarkerSize);
        }
        return 1;
    }
    return 0;
}

long CKVEditorDoc::FindLastTag(EntryPredicate predicate, bool afterMarker) const {
    if (!predicate || !head) return 0;
    for (const StackEntry* e = tail; e && e != head; e = e->prev) {
        if (!e->IsStartTag() || !(e->*predicate)() || e->IsHidden() || (e->revisionFlags & SE_INDEL)) continue;
        long position = 0;
        if (!FindText(e->MarkerText(), position, 1)) continue;
        long after = position + static_cast<long>(kMarkerSize);
        // A tag inside a hidden element is no more visible than the element.
        long probe = after;
        if (SkipHiddenElement(probe, false)) continue;
        return afterMarker ? after : position;
    }
    return 0;
}

std::size_t CKVEditorDoc::ReverseFindString(std::string_view text, std::string_view pattern, std::size_t end) {
    if (text.empty()) return std::string_view::npos;
    if (pattern.empty()) return 0;
    if (end > text.size()) end = text.size();
    if (pattern.size() > end) return std::string_view::npos;
    for (std::size_t start = end - pattern.size() + 1; start-- > 0;) {
        std::size_t i = pattern.size();
        while (i > 0 && text[start + i - 1] == pattern[i - 1]) --i;
        if (i == 0) return start;
    }
    return std::string_view::npos;
}

std::size_t CKVEditorDoc::FindCharNoCase(std::string_view text, char c) {
    const char other = OtherCase(c);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == c || text[i] == other) return i;
    return std::string_view::npos;
}

std::size_t CKVEditorDoc::FindLastOfAny(std::string_view text, std::string_view set) {
    if (text.empty() || set.empty()) return std::string_view::npos;
    return text.find_last_of(set);
}
