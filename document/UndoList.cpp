/*
 * Records edits as small reversible objects, grouped into steps that live in a ring of slots. A
 * push joins the current step, or opens the next slot when newStep is set, and discards whatever
 * could still be redone. Undo runs the current slot's records newest first and puts the slot on
 * the redo stack; Redo takes it from there and runs them oldest first. Several records fetch from
 * the document during one direction what the other needs, so the two must alternate on a slot.
 */
#include "document/UndoList.h"

#include <algorithm>
#include <climits>

#include "document/StackEntry.h"

namespace {

// Decides whether a keystroke may join the newest record. A control or non-ASCII byte starts a
// record of its own, though a printable one typed after it can still join that record.
bool IsPrintable(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x7E;
}

// The characters at [position, position + length) as they stand, cut at the end.
std::string CopyText(const UndoTarget& doc, long position, std::size_t length) {
    long total = doc.Length();
    if (position < 0 || position >= total) return {};
    std::size_t room = static_cast<std::size_t>(total - position);
    return std::string(doc.Text() + position, std::min(length, room));
}

} // namespace

// --- Inserted text --------------------------------------------------------------------

long UndoAddStringNode::Undo(UndoTarget& doc, long& pos) {
    pos = position;
    // The text must be read before it is removed, as this record holds only a length until now.
    // The removal then uses the size actually read, which is shorter than length if the document
    // ends early.
    m_saved = CopyText(doc, position, length);
    if (!m_saved->empty()) doc.RemoveText(position, static_cast<long>(m_saved->size()));
    return position;
}

// Does nothing unless an undo saved the text. The size is taken before RestoreText, which receives
// the string by mutable reference.
long UndoAddStringNode::Redo(UndoTarget& doc, long& pos) {
    pos = position;
    if (!m_saved) return position;
    long n = static_cast<long>(m_saved->size());
    if (n > 0) doc.RestoreText(position, *m_saved, true);
    m_saved.reset();
    return position + n;
}

// --- Deleted text ----------------------------------------------------------------------

long UndoDelStringNode::Undo(UndoTarget& doc, long& pos) {
    pos = position;
    if (!m_text.empty()) {
        // RestoreText may alter its argument, and m_text has to survive for the next undo.
        std::string copy = m_text;
        doc.RestoreText(position, copy, true);
    }
    return position;
}

long UndoDelStringNode::Redo(UndoTarget& doc, long& pos) {
    pos = position;
    if (length > 0) doc.RemoveText(position, static_cast<long>(length));
    return position;
}

// --- Tags ----------------------------------------------------------------------------------

UndoAddTagNode::~UndoAddTagNode() {
    // An entry is held here only while the insertion is undone; the document no longer links it
    // then, so the record must release it.
    if (m_entry && m_owner) m_owner->ReleaseEntry(m_entry);
}

long UndoAddTagNode::Undo(UndoTarget& doc, long& pos) {
    pos = position;
    // Passing the marker makes the removal conditional: if other text stands at the position,
    // nothing is removed, m_entry stays null and a later redo does nothing.
    if (!m_entry) m_entry = doc.RemoveTagMarker(position, 10, &m_marker);
    return position;
}

long UndoAddTagNode::Redo(UndoTarget& doc, long& pos) {
    pos = position;
    if (!m_entry) return position;
    doc.RestoreTag(position, m_entry);
    // The document owns the entry again; keeping the pointer would make the destructor release an
    // entry in use.
    m_entry = nullptr;
    return position + 10;
}

UndoDelTagNode::~UndoDelTagNode() {
    if (m_entry && m_owner) m_owner->ReleaseEntry(m_entry);
}

long UndoDelTagNode::Undo(UndoTarget& doc, long& pos) {
    pos = position;
    if (!m_entry) return position;
    doc.RestoreTag(position, m_entry);
    m_entry = nullptr;
    // RestoreTag writes the marker itself, so its ten characters are read back for redo to compare
    // with. A shorter read keeps the earlier marker.
    std::string now = CopyText(doc, position, 10);
    if (now.size() == 10) m_marker = std::move(now);
    return position;
}

long UndoDelTagNode::Redo(UndoTarget& doc, long& pos) {
    pos = position;
    if (!m_entry) m_entry = doc.RemoveTagMarker(position, 10, &m_marker);
    return position;
}

// --- Inline characters -------------------------------------------------------------------

UndoCharNode::UndoCharNode(std::uint32_t type, long position, char c) : UndoNode(type, position, 1) {
    m_chars.reserve(kMaxChars);
    m_chars.push_back(c);
}

// Each Backspace erases one place further left, so position follows to remain the start of the
// erased range: erasing at 7 and then 6 leaves position 6 and length 2.
bool UndoCharNode::AppendChar(char c, bool backspace) {
    if (m_chars.size() >= kMaxChars) return false;
    m_chars.push_back(c);
    ++length;
    if (backspace) --position;
    return true;
}

long UndoDelCharNode::Undo(UndoTarget& doc, long& pos) {
    pos = position;
    std::string copy = m_chars;
    doc.RestoreText(position, copy, true);
    return position;
}

long UndoDelCharNode::Redo(UndoTarget& doc, long& pos) {
    pos = position;
    doc.RemoveText(position, static_cast<long>(m_chars.size()));
    return position;
}

long UndoBackSpaceCharNode::Undo(UndoTarget& doc, long& pos) {
    pos = position;
    // Erasing "abc" from its end stored "cba", so the reversed copy restores the text's order.
    std::string copy(m_chars.rbegin(), m_chars.rend());
    doc.RestoreText(position, copy, true);
    return position + static_cast<long>(m_chars.size());
}

long UndoBackSpaceCharNode::Redo(UndoTarget& doc, long& pos) {
    pos = position;
    doc.RemoveText(position, static_cast<long>(m_chars.size()));
    return position;
}

long UndoOverStrikeCharNode::Undo(UndoTarget& doc, long& pos) {
    pos = position;
    // Overwrite mode swaps, so m_chars holds the typed characters afterwards and redo swaps them
    // back. A copy here would lose them.
    doc.RestoreText(position, m_chars, false);
    return position;
}

long UndoOverStrikeCharNode::Redo(UndoTarget& doc, long& pos) {
    pos = position;
    doc.RestoreText(position, m_chars, false);
    return position + static_cast<long>(m_chars.size());
}

// --- The list --------------------------------------------------------------------------------

UndoList::UndoList() = default;

// Freed tag records may call their owner to release entries, so the target must outlive this
// list's contents.
UndoList::~UndoList() { Clear(); }

UndoNode* UndoList::Newest() {
    if (m_count == 0) return nullptr;
    auto& step = m_steps[m_index];
    return step.empty() ? nullptr : step.back().get();
}

void UndoList::DropRedo() {
    // The slots of undone steps hold records nothing can reach any more.
    for (int slot : m_redo) FreeStep(slot);
    m_redo.clear();
}

// Makes the current slot ready for a record. Without newStep the record joins the step already
// there.
void UndoList::BeginStep() {
    DropRedo();
    if (m_count == 0) {
        // Nothing is left to undo: whatever the slot still holds was undone and is
        // garbage, so the step always starts afresh.
        m_index = 0;
        FreeStep(0);
        m_count = 1;
        newStep = false;
        return;
    }
    if (!newStep) return;
    // After slot 299 comes slot 0. Once 300 steps are in use, freeing the slot gives up the oldest
    // one and the count stays at 300.
    m_index = (m_index + 1) % kSteps;
    FreeStep(m_index);
    if (m_count < kSteps) ++m_count;
    newStep = false;
}

void UndoList::Push(std::unique_ptr<UndoNode> record) {
    BeginStep();
    m_steps[m_index].push_back(std::move(record));
}

void UndoList::PushRecord(std::unique_ptr<UndoNode> record) {
    if (record) Push(std::move(record));
}

void UndoList::PushAddString(long position, std::string_view inserted) {
    if (inserted.empty()) return;
    Push(std::make_unique<UndoAddStringNode>(position, inserted.size()));
}

// Must run while the text is still in the document, since it copies the characters. An empty or
// negative range records nothing and leaves the redo stack alone.
void UndoList::PushDelString(const char* text, long a, long b) {
    if (!text || a == b) return;
    if (a > b) std::swap(a, b);
    if (a < 0) return;
    Push(std::make_unique<UndoDelStringNode>(a, std::string(text + a, static_cast<std::size_t>(b - a))));
}

void UndoList::PushAddTag(long position, const std::string& marker) {
    Push(std::make_unique<UndoAddTagNode>(m_target, position, marker));
}

// The record takes over the entry and releases it if freed before an undo puts it back.
void UndoList::PushDelTag(long position, StackEntry* entry) {
    if (!entry) return;
    Push(std::make_unique<UndoDelTagNode>(m_target, position, entry, entry->MarkerText()));
}

void UndoList::PushAddChar(long position, char c) {
    UndoNode* n = Newest();
    // Typing at 5 and then 6 joins, as 6 is 5 plus length 1. Only the length grows, so the
    // 100-character limit does not apply. Joining does not consult newStep.
    if (n && n->type == UNDO_ADDCHAR && IsPrintable(c) && position == n->position + static_cast<long>(n->length)) {
        DropRedo();
        ++n->length;
        return;
    }
    Push(std::make_unique<UndoAddCharNode>(position));
}

void UndoList::PushBackSpaceChar(long position, char c) {
    UndoNode* n = Newest();
    // AppendChar comes last because it changes the record; when that is full, a new record is
    // pushed instead.
    if (n && n->type == UNDO_BACKSPACE && IsPrintable(c) && position == n->position - 1 &&
        static_cast<UndoCharNode*>(n)->AppendChar(c, true)) {
        DropRedo();
        return;
    }
    Push(std::make_unique<UndoBackSpaceCharNode>(position, c));
}

void UndoList::PushDelChar(long position, char c) {
    UndoNode* n = Newest();
    // Delete keeps the same position, because the following text moves up to it.
    if (n && n->type == UNDO_DELCHAR && IsPrintable(c) && position == n->position &&
        static_cast<UndoCharNode*>(n)->AppendChar(c, false)) {
        DropRedo();
        return;
    }
    Push(std::make_unique<UndoDelCharNode>(position, c));
}

void UndoList::PushOverStrikeChar(long position, char overwritten) {
    UndoNode* n = Newest();
    if (n && n->type == UNDO_OVERSTRIKE && IsPrintable(overwritten) &&
        position == n->position + static_cast<long>(n->length) &&
        static_cast<UndoCharNode*>(n)->AppendChar(overwritten, false)) {
        DropRedo();
        return;
    }
    Push(std::make_unique<UndoOverStrikeCharNode>(position, overwritten));
}

long UndoList::Apply(int slot, UndoTarget& doc, long& position, bool undo) {
    if (slot < 0 || slot >= kSteps) return 0;
    auto& step = m_steps[slot];
    long lowest = LONG_MAX;
    long result = 0;
    // List order is back to front; running it and then reversing the storage leaves
    // the list reversed, so redo runs oldest first and undo newest first.
    for (auto it = step.rbegin(); it != step.rend(); ++it) {
        long pos = 0;
        result = undo ? (*it)->Undo(doc, pos) : (*it)->Redo(doc, pos);
        // Invalidates only on reaching a new minimum: positions 12, 8, 10 give calls for 12 and 8.
        // The caret result comes from the last record run.
        if (pos < lowest) {
            lowest = pos;
            doc.InvalidateFrom(pos);
        }
    }
    std::reverse(step.begin(), step.end());
    position = lowest == LONG_MAX ? 0 : lowest;
    return result;
}

long UndoList::ApplyUndo(int slot, UndoTarget& doc, long& position) { return Apply(slot, doc, position, true); }

long UndoList::ApplyRedo(int slot, UndoTarget& doc, long& position) { return Apply(slot, doc, position, false); }

long UndoList::Undo(UndoTarget& doc, long& position) {
    if (m_count == 0) return 0;
    long result = ApplyUndo(m_index, doc, position);
    m_redo.push_back(m_index);
    --m_count;
    // Adding kSteps first keeps the index from going negative: 0 becomes 299. The slot's records
    // stay for redo.
    m_index = (m_index + kSteps - 1) % kSteps;
    return result;
}

long UndoList::Redo(UndoTarget& doc, long& position) {
    if (m_redo.empty()) return 0;
    int slot = m_redo.back();
    long result = ApplyRedo(slot, doc, position);
    m_index = slot;
    if (m_count < kSteps) ++m_count;
    m_redo.pop_back();
    return result;
}

void UndoList::FreeStep(int slot) {
    if (slot < 0 || slot >= kSteps) return;
    // Records are destroyed newest first, the reverse of how they were made.
    auto& step = m_steps[slot];
    while (!step.empty()) step.pop_back();
}

// Returns 0 for an empty or invalid slot as well as for a real position 0.
long UndoList::GetLowestPosition(int slot) const {
    if (slot < 0 || slot >= kSteps || m_steps[slot].empty()) return 0;
    long lowest = LONG_MAX;
    for (const auto& r : m_steps[slot]) lowest = std::min(lowest, r->position);
    return lowest;
}

// The pointers do not own the records and dangle once the slot is freed.
std::vector<const UndoNode*> UndoList::Records(int slot) const {
    std::vector<const UndoNode*> out;
    if (slot < 0 || slot >= kSteps) return out;
    for (auto it = m_steps[slot].rbegin(); it != m_steps[slot].rend(); ++it) out.push_back(it->get());
    return out;
}

void UndoList::Clear() {
    // Every slot is freed, not just the counted ones, because undone steps still hold records.
    for (int i = 0; i < kSteps; ++i) FreeStep(i);
    m_redo.clear();
    m_index = 0;
    m_count = 0;
    newStep = false;
}
