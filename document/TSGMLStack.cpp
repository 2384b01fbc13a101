/*
 * Turns tag texts into entries, keeps them in document order in a doubly linked list and matches
 * start tags with end tags. New entries are built in one place, which stores them in the owning
 * table and makes the table index their reference; appending and inserting then hook them into the
 * list. An entry outside the list carries SE_UNLINKED and has its reference in m_unlinked, and
 * LinkEntry resets both together when the entry returns. Relink walks the finished list to work
 * out parents and partners, while the tailoring functions walk it to collect OPT tokens or mark
 * TAI tags.
 */
#include "document/TSGMLStack.h"

#include <algorithm>

#include "document/TableGridHooks.h"
#include "document/TagDefinition.h"

namespace {

constexpr std::size_t kRelinkDepth = 200;
constexpr std::size_t kSelectedOptionsMax = 150;
constexpr std::size_t kSelectedNameMax = 61;
constexpr std::size_t kCellOptionMax = 200;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct TagText {
    bool endTag = false;
    std::string_view name;
    std::string_view attributes;
};

// "<NAME attrs>", "</NAME>", "<NAME/>". A "/" before the closing bracket marks an
// empty XML element, except where it ends an unquoted value ("HREF=http://h/").
TagText SplitTagText(std::string_view t) {
    TagText out;
    if (!t.empty() && t.back() == '>') t.remove_suffix(1);
    if (!t.empty() && t.front() == '<') t.remove_prefix(1);
    if (!t.empty() && t.front() == '/') {
        out.endTag = true;
        t.remove_prefix(1);
    }
    std::size_t blank = 0;
    while (blank < t.size() && !IsBlank(t[blank])) ++blank;
    out.name = t.substr(0, blank);
    if (blank < t.size()) out.attributes = t.substr(blank + 1);
    // With no attributes the closing "/" is still part of the name, so "<NAME/>" comes here as
    // "NAME/" and leaves as "NAME".
    if (out.attributes.empty()) {
        if (!out.name.empty() && out.name.back() == '/') out.name.remove_suffix(1);
    } else if (out.attributes.back() == '/') {
        std::string_view before = out.attributes.substr(0, out.attributes.size() - 1);
        std::size_t eq = before.rfind('=');
        std::size_t lastBlank = before.find_last_of(" \t\r\n");
        bool endsUnquotedValue = !before.empty() && !IsBlank(before.back()) && before.back() != '"' &&
                                 eq != std::string_view::npos &&
                                 (lastBlank == std::string_view::npos || eq > lastBlank);
        if (!endsUnquotedValue) out.attributes = before;
    }
    return out;
}

// Makes two entries partners of each other. A former partner is cut loose first, but only if it
// still points back, so that a link it has since made elsewhere survives.
void Pair(StackEntry* start, StackEntry* end) {
    if (start->partner && start->partner != end && start->partner->partner == start)
        start->partner->partner = nullptr;
    if (end->partner && end->partner != start && end->partner->partner == end) end->partner->partner = nullptr;
    start->partner = end;
    end->partner = start;
}

bool IsEmptyTag(const StackEntry* e) { return e->definition && (e->definition->kindFlags & TK_EMPTY); }
bool IsKind(const StackEntry* e, std::uint32_t kind) { return e->definition && (e->definition->kindFlags & kind); }
bool IsIncludeTag(const StackEntry* e) {
    return e->definition && (e->definition->name == "&INC" || e->definition->name == "INC");
}

// Passes the comma-separated pieces to f untrimmed and including empty ones, until f returns
// false. The loop runs while start <= size so that "A," also yields its empty last piece.
template <typename F>
void ForEachToken(std::string_view value, F&& f) {
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        std::size_t end = comma == std::string_view::npos ? value.size() : comma;
        if (!f(value.substr(start, end - start))) return;
        if (comma == std::string_view::npos) return;
        start = comma + 1;
    }
}

} // namespace

TSGMLStack::TSGMLStack() = default;

TSGMLStack::~TSGMLStack() { DeleteAllEntries(); }

void TSGMLStack::DeleteAllEntries() {
    // No entry may reach another while they go.
    for (auto& e : m_entries) {
        if (!e) continue;
        // Links and owner are cleared in a pass of their own, before m_entries.clear() destroys
        // the first entry.
        e->prev = e->next = e->parent = e->partner = nullptr;
        e->owner = nullptr;
    }
    head = tail = lastAdded = nullptr;
    m_unlinked.clear();
    m_entries.clear();
}

// Returns null for an empty or unknown name before the table is touched, so a failed call uses up
// no reference.
StackEntry* TSGMLStack::MakeEntry(std::string_view tagText) {
    TagText t = SplitTagText(tagText);
    if (t.name.empty()) return nullptr;
    TagDefinition* def = Find(t.name);
    if (!def) return nullptr;
    auto entry = std::make_unique<StackEntry>(def, t.endTag, t.attributes);
    entry->owner = this;
    // The size before the push is the index the entry is about to get, which is what EntryFromRef
    // looks up.
    entry->ref = static_cast<std::uint32_t>(m_entries.size());
    m_entries.push_back(std::move(entry));
    return m_entries.back().get();
}

StackEntry* TSGMLStack::AddTag(std::string_view tagText) {
    StackEntry* e = MakeEntry(tagText);
    if (!e) return nullptr;
    e->prev = tail;
    e->next = nullptr;
    if (tail) tail->next = e;
    else head = e;
    tail = e;
    lastAdded = e;
    // The parent is set after the entry is linked, since its place in the list is complete only
    // then.
    e->SetParent();
    return e;
}

StackEntry* TSGMLStack::InsertTag(StackEntry* before, std::string_view tagText, bool setParent) {
    // An unlinked entry has no place in the list, so inserting before it would hook the new entry
    // to nothing.
    if (!before || before->owner != this || (before->revisionFlags & SE_UNLINKED)) return nullptr;
    StackEntry* e = MakeEntry(tagText);
    if (!e) return nullptr;
    e->prev = before->prev;
    e->next = before;
    if (before->prev) before->prev->next = e;
    else head = e;
    before->prev = e;
    if (setParent) e->SetParent();
    return e;
}

// Keeps a stack of open start tags and matches end tags against it from the top down. Elements may
// overlap: with R, A and B open, "</A>" finds A below B, pairs it and removes it alone, so that a
// following "</B>" still finds B on top.
void TSGMLStack::Relink() {
    std::vector<StackEntry*> open;
    open.reserve(kRelinkDepth);
    // An include region pairs within itself: the innermost open include start bounds
    // the search, and closing it drops what is still open inside it.
    std::vector<std::size_t> barriers;
    std::vector<std::uint32_t> regionOf(m_entries.size(), 0);
    std::vector<std::uint32_t> regions{0};
    std::uint32_t nextRegion = 1;
    for (StackEntry* e = head; e; e = e->next) {
        // An include start is numbered with the region around it, because its own region is pushed
        // afterwards; its end tag is set back to that same region once matched.
        regionOf[e->ref] = regions.back();
        if (e->IsStartTag()) {
            if (IsEmptyTag(e)) continue;
            e->parent = open.empty() ? nullptr : open.back();
            // Starts nested deeper than kRelinkDepth still get a parent but are not pushed, so
            // this pass finds no end tag for them.
            if (open.size() < kRelinkDepth) {
                if (IsIncludeTag(e)) {
                    // The barrier is the include start's own index in open. It stays right because
                    // matches below it are ruled out and erasing above it moves nothing beneath.
                    barriers.push_back(open.size());
                    regions.push_back(nextRegion++);
                }
                open.push_back(e);
            }
            continue;
        }
        std::size_t match = open.size();
        if (!open.empty()) {
            if (e->definition == open.back()->definition) {
                match = open.size() - 1;
            } else {
                // The bottom (as a rule the root) matches only from the top.
                const std::size_t floor = std::max<std::size_t>(1, barriers.empty() ? 1 : barriers.back());
                for (std::size_t i = open.size() - 1; i >= floor; --i) {
                    if (open[i]->definition == e->definition) {
                        match = i;
                        break;
                    }
                }
            }
        }
        if (match == open.size()) {
            // Unmatched, it keeps the links it got when added, unless they reach into
            // another include region.
            StackEntry* other = e->partner;
            if (other && other->IsStartTag() && regionOf[other->ref] != regionOf[e->ref]) {
                if (other->partner == e) other->partner = nullptr;
                e->partner = nullptr;
            }
            continue;
        }
        StackEntry* start = open[match];
        Pair(start, e);
        // The end tag is a sibling of its start tag, not a child of it.
        e->parent = start->parent;
        if (!barriers.empty() && match == barriers.back()) {
            regionOf[e->ref] = regionOf[start->ref];
            // Closing an include region cuts the stack back to the include start, dropping that
            // start and whatever is still open inside.
            open.resize(match);
            barriers.pop_back();
            regions.pop_back();
        } else {
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(match));
        }
    }
}

// Head and tail move only if they point at this entry, so an entry without neighbours that is not
// in the list leaves them alone.
void TSGMLStack::DetachFromList(StackEntry* entry) {
    if (entry->prev) entry->prev->next = entry->next;
    else if (head == entry) head = entry->next;
    if (entry->next) entry->next->prev = entry->prev;
    else if (tail == entry) tail = entry->prev;
    entry->prev = entry->next = nullptr;
}

// Puts an entry directly after prev, or at the head when prev is null; the next passed in is
// replaced by the real neighbour. Entries of another stack, dead references and an unlinked prev
// are refused without any change.
void TSGMLStack::LinkEntry(StackEntry* prev, StackEntry* entry, StackEntry* next) {
    if (!entry || entry->owner != this || EntryFromRef(entry->ref) != entry || entry == prev) return;
    if (prev && (prev->owner != this || (prev->revisionFlags & SE_UNLINKED))) return;
    // Detaching comes before prev->next is read: if the entry already follows prev, that pointer
    // would otherwise lead to the entry itself.
    if (!(entry->revisionFlags & SE_UNLINKED)) DetachFromList(entry);
    // The two neighbours must be adjacent; the one before decides.
    if (prev) next = prev->next;
    else next = head;
    entry->prev = prev;
    entry->next = next;
    if (prev) prev->next = entry;
    else head = entry;
    if (next) next->prev = entry;
    else tail = entry;
    if (entry->revisionFlags & SE_UNLINKED) {
        entry->revisionFlags &= ~static_cast<std::uint32_t>(SE_UNLINKED);
        m_unlinked.erase(std::remove(m_unlinked.begin(), m_unlinked.end(), entry->ref), m_unlinked.end());
    }
    StackEntry* other = entry->partner;
    // The enclosed entries are adopted once both tags of the pair are in the list, whichever of
    // them returns last, and the start tag does the adopting.
    if (!IsEmptyTag(entry) && other && !(other->revisionFlags & SE_UNLINKED))
        (entry->IsStartTag() ? entry : other)->AdoptEnclosed();
    if (entry->grid && entry->IsStartTag() && IsKind(entry, TK_TAB)) entry->grid->ShowWindow();
}

bool TSGMLStack::Contains(const StackEntry* entry) const {
    if (!entry) return false;
    for (const StackEntry* e = head; e; e = e->next)
        if (e == entry) return true;
    return false;
}

// Walks from the head, so the next links must be right; an empty list gives a null tail.
void TSGMLStack::UpdateTail() {
    StackEntry* last = head;
    while (last && last->next) last = last->next;
    tail = last;
}

// The first entry of the list counts as the root. Without one, or without its definition, the
// margins are 0 and not centred.
void TSGMLStack::GetRootMarginsInPixels(int& left, int& right, bool& centred, int resolution) const {
    left = right = 0;
    centred = false;
    if (head && head->definition) head->definition->GetMarginsInPixels(left, right, centred, resolution);
}

std::optional<kv::FontDescription> TSGMLStack::CreateRootFont() const {
    if (!head || !head->definition) return std::nullopt;
    return head->definition->CreateFont();
}

// On failure the options collected so far stay in the list, so the caller must check the result.
bool TSGMLStack::CollectTailoringOptions(std::vector<std::string>& options, std::size_t size) const {
    options.clear();
    if (size == 0) return false;
    std::size_t used = 1;   // the terminator of the list
    bool fits = true;
    auto add = [&](std::string_view token) {
        if (token.empty()) return true;
        if (std::find(options.begin(), options.end(), token) != options.end()) return true;
        // With size 8, "ABC" raises used from 1 to 5 and "DE" to exactly 8, which still fits; one
        // more token fails. Repeated tokens were let through above and cost nothing.
        if (used + token.size() + 1 > size) {
            fits = false;
            return false;
        }
        used += token.size() + 1;
        options.emplace_back(token);
        return true;
    };
    for (const StackEntry* e = head; e && fits; e = e->next) {
        if (e->IsEndTag()) continue;
        if (IsKind(e, TK_TAI)) {
            if (auto opt = e->GetAttribute("OPT")) ForEachToken(*opt, add);
        } else if (IsKind(e, TK_TAB) && e->grid) {
            for (const std::string& value : e->grid->TailoringTagOptions()) {
                ForEachToken(std::string_view(value).substr(0, kCellOptionMax), add);
                if (!fits) break;
            }
        }
    }
    return fits;
}

void TSGMLStack::ApplyTailoringOptions(const TailoringOptionList& options, bool record) {
    for (StackEntry* e = head; e; e = e->next) {
        if (!IsKind(e, TK_TAI)) continue;
        // A TAI tag starts as tailored out and is cleared by the first selected option found in
        // its OPT value. One without OPT, or an end tag without partner, therefore stays out.
        e->flags |= SE_TAILOREDOUT;
        // An end tag is judged by its start tag's OPT, so both tags of a pair get the same mark.
        const StackEntry* start = e->IsStartTag() ? e : e->partner;
        std::optional<std::string> opt = start ? start->GetAttribute("OPT") : std::nullopt;
        if (!opt) continue;
        for (const TailoringOption& o : options) {
            if (o.selected && StackEntry::ValueHasToken(*opt, o.name)) {
                e->flags &= ~static_cast<std::uint32_t>(SE_TAILOREDOUT);
                break;
            }
        }
    }
    if (record) SetSelectedOptions(options);
}

// With A and C selected and B not, the result is "A|C|" and someOptionUnselected is true. Options
// past the first kSelectedOptionsMax affect neither.
void TSGMLStack::SetSelectedOptions(const TailoringOptionList& options) {
    someOptionUnselected = false;
    selectedOptions.clear();
    std::size_t n = std::min(options.size(), kSelectedOptionsMax);
    for (std::size_t i = 0; i < n; ++i) {
        if (options[i].selected) {
            selectedOptions += options[i].name.substr(0, kSelectedNameMax);
            selectedOptions += '|';
        } else {
            someOptionUnselected = true;
        }
    }
}

// Returns null both for an index past the table and for a slot whose entry has been destroyed.
StackEntry* TSGMLStack::EntryFromRef(std::uint32_t ref) const {
    return ref < m_entries.size() ? m_entries[ref].get() : nullptr;
}

void TSGMLStack::DestroyEntry(StackEntry* entry, bool reparentChildren) {
    if (!entry || entry->owner != this || EntryFromRef(entry->ref) != entry) return;
    if (entry->revisionFlags & SE_UNLINKED) {
        m_unlinked.erase(std::remove(m_unlinked.begin(), m_unlinked.end(), entry->ref), m_unlinked.end());
    } else {
        // The children are handed over while the entry is still linked, because detaching clears
        // its prev and next.
        if (reparentChildren && entry->IsStartTag()) entry->ReparentChildren();
        DetachFromList(entry);
    }
    // Entries kept for undo may still name it.
    for (std::uint32_t r : m_unlinked) {
        StackEntry* e = m_entries[r].get();
        if (!e) continue;
        if (e->parent == entry) e->parent = nullptr;
        if (e->partner == entry) e->partner = nullptr;
    }
    if (entry->partner && entry->partner->partner == entry) entry->partner->partner = nullptr;
    entry->partner = nullptr;
    if (lastAdded == entry) lastAdded = nullptr;
    // The slot is emptied, not erased, since erasing would shift the references of the later
    // entries.
    m_entries[entry->ref].reset();
}
