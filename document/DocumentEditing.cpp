// The document's editing operations: every change of the text after loading goes
// through these, so that revision marking, undo and the modified flag apply everywhere.
#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "document/CKVEditorDoc.h"
#include "document/StackEntry.h"
#include "document/TagDefinition.h"
#include "document/TagMarker.h"
#include "platform/Prompt.h"
#include "shell/Services.h"

namespace {

// The marker length as a signed long, the type of the positions, so that differences such as
// position - kMarker do not mix signed and unsigned values.
constexpr long kMarker = static_cast<long>(kMarkerSize);
// Above this many characters, markers included, DeleteBlock asks before it removes anything.
constexpr long kLargeBlock = 50000;
// The brackets count too: an opening bracket at 10 and a closing one at 209 make 200 characters
// and still pass, one more does not.
constexpr std::size_t kTagTextMax = 200;

// A null entry or one without a definition has no kind, so lookup results can be passed in
// unchecked. When kind combines several bits, one match is enough.
bool HasKind(const StackEntry* e, std::uint32_t kind) {
    return e && e->definition && (e->definition->kindFlags & kind) != 0;
}
bool IsEmptyTag(const StackEntry* e) { return HasKind(e, TK_EMPTY); }
bool IsStartOf(const StackEntry* e, std::uint32_t kind) { return HasKind(e, kind) && e->IsStartTag(); }
bool IsEndOf(const StackEntry* e, std::uint32_t kind) { return HasKind(e, kind) && e->IsEndTag(); }

// The entry stands for the text right behind its marker. A start tag opens the addition itself and
// needs no flag, while the end tag of an addition counts only when it carries the flag, as inside
// an outer addition.
bool InAddition(const StackEntry* e) {
    return e && (IsStartOf(e, TK_ADD) || (e->revisionFlags & SE_INADD));
}
bool InDeletion(const StackEntry* e) {
    return e && (IsStartOf(e, TK_DEL) || (e->revisionFlags & SE_INDEL));
}

// The next tag in a text: the next ">" and the last "<" before it, when the tag they
// make is not longer than a tag may be; otherwise the search goes on after that ">".
bool SplitAtNextTag(std::string_view text, std::size_t from, std::size_t& lt, std::size_t& gt) {
    // Searching for the closing bracket first and then backwards means that a stray opening
    // bracket earlier in the text is not taken for the tag's start; the nearest one before the
    // closing bracket wins.
    std::size_t pos = from;
    while (pos < text.size()) {
        std::size_t close = text.find('>', pos);
        if (close == std::string_view::npos) return false;
        std::size_t open = text.rfind('<', close);
        // rfind looks at the whole text before close, so open >= from is needed to keep out a
        // bracket the caller has already dealt with.
        if (open != std::string_view::npos && open >= from && close - open + 1 <= kTagTextMax) {
            lt = open;
            gt = close;
            return true;
        }
        pos = close + 1;
    }
    return false;
}

// One marker of a range, with its entry.
struct Mark {
    // A position is good only until something in front of it is inserted or deleted; callers that
    // change the text have to collect the marks again or correct the numbers.
    long pos;
    StackEntry* entry;
};

} // namespace

// --- Position queries -----------------------------------------------------------------

namespace {

// The entry of the last marker that ends at or before a position; the root's when none.
StackEntry* EntryBefore(const CKVEditorDoc& doc, long position) {
    // The whole marker has to lie before the position. Directly in front of a tag the position
    // therefore still belongs to the tag before it, and the root's entry answers when there is
    // none.
    position = std::clamp(position, 0L, doc.Length());
    long p = doc.FindPrevMarker(position);
    if (p + kMarker <= position && doc.IsMarkerAt(p))
        if (StackEntry* e = doc.DecodeTagMarker(p)) return e;
    return doc.head;
}

// The entry of the first marker at or after a position, and where it stands.
StackEntry* EntryAtOrAfter(const CKVEditorDoc& doc, long position, long* where = nullptr) {
    // A marker byte that does not decode is passed over like text. When no tag follows, the result
    // is null and *where keeps its old value, so callers test the entry before they use the
    // position.
    const char* t = doc.Text();
    for (long q = std::max(position, 0L); q < doc.Length(); ++q) {
        if (!IsMarkerByte(t[q])) continue;
        if (StackEntry* e = doc.DecodeTagMarker(q)) {
            if (where) *where = q;
            return e;
        }
    }
    return nullptr;
}

// The markers in [start, end), in text order.
std::vector<Mark> MarkersIn(const CKVEditorDoc& doc, long start, long end) {
    std::vector<Mark> out;
    const char* t = doc.Text();
    end = std::min(end, doc.Length());
    for (long q = std::max(start, 0L); q < end; ++q) {
        if (!IsMarkerByte(t[q])) continue;
        // A marker cut by the end of the range is not reported, and no later one could fit either.
        if (q + kMarker > end) break;
        if (StackEntry* e = doc.DecodeTagMarker(q)) {
            out.push_back({q, e});
            // Together with the loop's own step this passes the whole marker, so its inner bytes
            // are not tested as the start of another one.
            q += kMarker - 1;
        }
    }
    return out;
}

// Where an entry's marker stands, searched from a position in the entry's direction
// (forward for an end tag); -1 when it is not in the text.
long FindMarkerOf(const CKVEditorDoc& doc, const StackEntry* e, long from) {
    if (!e) return -1;
    long pos = std::clamp(from, 0L, doc.Length());
    // The direction is just a guess that makes the usual case short: an end tag is expected behind
    // from, a start tag before it. FindText takes pos by reference, which is why it is set again
    // before the second try.
    if (!doc.FindText(e->MarkerText(), pos, e->IsEndTag() ? 1 : -1)) {
        // Not on the expected side: look on the other.
        pos = std::clamp(from, 0L, doc.Length());
        if (!doc.FindText(e->MarkerText(), pos, e->IsEndTag() ? -1 : 1)) return -1;
    }
    return pos;
}

} // namespace

bool CKVEditorDoc::IsWithinTag(std::string_view name, long position) const {
    const StackEntry* e = EntryBefore(*this, position);
    return e && e->IsWithin(name);
}

StackEntry* CKVEditorDoc::FindEnclosingTagByName(std::string_view name, long position) const {
    const StackEntry* e = EntryBefore(*this, position);
    return e ? e->FindEnclosing(name) : nullptr;
}

StackEntry* CKVEditorDoc::FindEnclosingTag(EntryPredicate predicate, long position) const {
    const StackEntry* e = EntryBefore(*this, position);
    return e ? e->FindEnclosingWhere(predicate) : nullptr;
}

// This answer and the one for deletions rest on revisionFlags, so after a change of the tags they
// hold only once UpdateRevisionFlags has run or the flags were corrected directly, as
// DeleteTagPair does.
bool CKVEditorDoc::IsInAddition(long position) const { return InAddition(EntryBefore(*this, position)); }

bool CKVEditorDoc::IsInDeletion(long position) const { return InDeletion(EntryBefore(*this, position)); }

// --- Inserting ------------------------------------------------------------------------------

long CKVEditorDoc::InsertText(long position, std::string_view textIn, bool insert, bool notify,
                              std::string* oldText) {
    // Plain pieces go to the buffer, and a known tag becomes an entry plus its marker, with
    // position moving along behind. Position -1 appends and records no undo. The result counts a
    // marker as kMarker: two letters, a known tag and one more letter give 3 + kMarker. The ADD
    // pair that revision marking puts around the text is not counted.
    if (textIn.empty() || position < -1 || position > Length()) return 0;
    // Control bytes that mean markers or tokens in the buffer never come in from outside.
    std::string text(textIn);
    // Where char is signed, bytes from 0x80 up are negative; c >= 0 keeps them from being blanked.
    // Each control byte becomes one space, so the length does not change.
    for (char& c : text)
        if (c >= 0 && c <= kHiddenNoteToken) c = ' ';
    const bool appending = position == -1;
    // A lone DEL end tag closes a deletion; it is no added text.
    const bool closesDeletion = text == "</DEL>";
    if (oldText) oldText->clear();

    if (!appending) {
        if (IsInDeletion(position) && !closesDeletion) return 0;
        bool inAdd = IsInAddition(position);
        if (!inAdd && position >= kMarker && IsMarkerAt(position - kMarker) &&
            IsEndOf(DecodeTagMarker(position - kMarker), TK_ADD)) {
            // Typing right behind an addition extends it.
            inAdd = true;
            // Stepping back over the end marker puts the text inside the addition: position 50
            // becomes 50 - kMarker. With marking off the text stays behind the end tag.
            if (m_bRevisionMarking) position -= kMarker;
        }
        // The flag follows IsWritable, so an edit to a document that cannot be written does not
        // mark it as modified.
        SetModifiedFlag(IsWritable());
        // InsertTagPair returns the place between the two new markers, and the text goes in there.
        // If it could not insert the pair it returns the old position, and the text goes in
        // unmarked.
        if (m_bRevisionMarking && !inAdd && !closesDeletion) position = InsertTagPair("<ADD>", "</ADD>", position, -1, notify);
    }

    long total = 0;
    // Shares position, total and oldText with the loop below by reference, so that each piece
    // lands right behind what went in before it.
    auto insertPlain = [&](std::string_view piece) {
        if (piece.empty()) return;
        if (appending) {
            total += TSGMLBuffer::InsertText(-1, piece, true, false);
            return;
        }
        const long n = static_cast<long>(piece.size());
        // Overwriting is kept to plain text: it never runs over a tag.
        const long stop = std::min(Length(), position + n);
        // One marker byte in the span is enough to turn the whole piece into an insertion. A piece
        // of five characters at 20 looks at 20 to 24, or less at the end of the text.
        const bool overwrite = !insert && std::none_of(Text() + position, Text() + stop, [](char c) { return IsMarkerByte(c); });
        long done;
        if (overwrite) {
            std::string old;
            // The old text has to be recorded while it is still in the buffer. The record of the
            // new text follows after the call, when it is known how much the buffer took.
            if (stop > position) m_undoList.PushDelString(Text(), position, stop);
            done = TSGMLBuffer::InsertText(position, piece, false, notify, &old);
            if (oldText) *oldText += old;
        } else {
            done = TSGMLBuffer::InsertText(position, piece, true, notify);
        }
        if (done > 0) {
            // Just the part that the buffer accepted is recorded and counted, so undo does not
            // take out more than went in.
            m_undoList.PushAddString(position, piece.substr(0, static_cast<std::size_t>(done)));
            position += done;
            total += done;
        }
    };

    std::size_t cur = 0;
    while (cur < text.size()) {
        std::size_t lt = 0, gt = 0;
        // Each round takes the text up to the next tag and then the tag. When no tag is left, the
        // rest goes in as plain text and the loop ends.
        const bool found = SplitAtNextTag(text, cur, lt, gt);
        insertPlain(std::string_view(text).substr(cur, (found ? lt : text.size()) - cur));
        if (!found) break;
        std::string_view tag = std::string_view(text).substr(lt, gt - lt + 1);
        cur = gt + 1;
        // These end tags only set partsChanged here; the renumbering waits until the whole text is
        // in.
        if (tag.starts_with("</PRT") || tag.starts_with("</SPT")) partsChanged = 1;
        StackEntry* e = nullptr;
        if (appending) {
            e = AddTag(tag);
            if (e) total += TSGMLBuffer::InsertText(-1, e->MarkerText(), true, false);
        } else {
            // Linking the new entry in front of the tag that follows the position keeps the order
            // of the entries equal to the order of the markers. Without such a tag the entry goes
            // to the end of the list.
            StackEntry* before = EntryAtOrAfter(*this, position);
            e = before ? InsertTag(before, tag, true) : AddTag(tag);
            if (e) {
                const std::string marker = e->MarkerText();
                m_undoList.PushAddTag(position, marker);
                TSGMLBuffer::InsertText(position, marker, true, notify);
                position += kMarker;
                total += kMarker;
            }
        }
        if (!e) {
            // A name the tag table does not hold stays text.
            insertPlain(tag);
            continue;
        }
        // The table builder reads on behind the start tag and reports how many characters it used,
        // which the loop then skips. The min keeps cur within the text, since substr throws for a
        // start beyond the end.
        if (IsStartOf(e, TK_TAB)) {
            long used = CreateTableFromWorkbook(e, std::string_view(text).substr(cur));
            if (used > 0) cur += std::min(static_cast<std::size_t>(used), text.size() - cur);
        }
    }

    if (partsChanged) RenumberParts();
    // New tags may have opened or closed a revision, so the flags are brought up to date before
    // the next position query relies on them.
    UpdateRevisionFlags();
    return total;
}

int CKVEditorDoc::PutChar(long position, char c, bool insert) {
    // The same bytes that InsertText turns into spaces are refused here. A result of 0 means that
    // the character did not go in.
    if (c >= 0 && c <= kHiddenNoteToken) return 0;
    if (position == -1) return TSGMLBuffer::PutChar(-1, c, insert);
    if (position < 0 || position > Length()) return 0;
    if (IsInDeletion(position)) return 0;
    // Typing never overwrites a tag.
    if (position < Length() && IsMarkerByte(At(position))) insert = true;

    if (m_bRevisionMarking && !IsInAddition(position)) {
        SetModifiedFlag(IsWritable());
        // Directly in front of an addition: the character goes in behind the start marker and
        // becomes the first one of that addition, instead of getting a pair of its own.
        if (IsMarkerAt(position) && IsStartOf(DecodeTagMarker(position), TK_ADD)) {
            if (!TSGMLBuffer::PutChar(position + kMarker, c, true)) return 0;
            m_undoList.PushAddChar(position + kMarker, c);
            return 11;
        }
        // Directly behind an addition: position - kMarker is where the end marker starts, so the
        // character becomes the last one inside.
        if (position >= kMarker && IsMarkerAt(position - kMarker) && IsEndOf(DecodeTagMarker(position - kMarker), TK_ADD)) {
            if (!TSGMLBuffer::PutChar(position - kMarker, c, true)) return 0;
            m_undoList.PushAddChar(position - kMarker, c);
            return -9;
        }
        // An empty pair is put in first and the character then goes between its markers. Getting
        // position back unchanged is the sign that no pair was inserted.
        const long inside = InsertTagPair("<ADD>", "</ADD>", position, -1, true);
        if (inside != position) {
            if (!TSGMLBuffer::PutChar(inside, c, true)) return 0;
            m_undoList.PushAddChar(inside, c);
            if (!insert) {
                // Overwriting: the character that followed goes.
                const long next = inside + 1 + kMarker;
                // The text now reads start marker, new character, end marker, so with inside at 40
                // the old following character stands at 41 + kMarker. A tag at that place is left
                // alone.
                if (next < Length() && !IsMarkerByte(At(next))) {
                    m_undoList.PushDelChar(next, At(next));
                    RemoveCharAt(next, true);
                }
            }
            return 11;
        }
        // Without an ADD definition the character goes in unmarked.
    }

    SetModifiedFlag(IsWritable());
    // The buffer inserts instead of overwriting at the end and just before the root's
    // end tag.
    const bool inserts = insert || position >= Length() || position == Length() - 11;
    // Read before the buffer is changed, because the undo record of an overstrike needs the
    // character that was there.
    const char overwritten = inserts ? '\0' : At(position);
    const int result = TSGMLBuffer::PutChar(position, c, insert);
    if (result) {
        if (inserts) m_undoList.PushAddChar(position, c);
        else m_undoList.PushOverStrikeChar(position, overwritten);
    }
    return result;
}

// --- Deleting ----------------------------------------------------------------------------------

int CKVEditorDoc::DeleteChar(long& position, bool record, int key, bool notify) {
    // A marker goes together with its partner. A character is really removed, or moved into or
    // wrapped in a deletion when revision marking is on and it is not added text. position is
    // updated to fit the result, and key decides the kind of undo record and, for a new deletion,
    // on which side of it position ends up.
    if (position < 0 || position >= Length()) return 0;
    const bool deleteKey = key == kDeleteKey;

    if (IsMarkerAt(position)) {
        StackEntry* e = DecodeTagMarker(position);
        if (!e) return 0;
        // By this query the DEL end tag still lies in the deletion, yet it may go: removing the
        // pair withdraws the deletion and keeps its text. Other tags in deleted text stay.
        if (IsInDeletion(position) && !IsEndOf(e, TK_DEL)) return 0;
        if (!DeleteTagPair(position, record, notify)) return 0;
        SetModifiedFlag(IsWritable());
        if (partsChanged) RenumberParts();
        return IsWritable() ? 1 : 0;
    }
    // Kept in a copy, because the steps below take the character out first and then need it for
    // the undo record and for putting it into a neighbouring deletion.
    const char c = At(position);
    if (IsMarkerByte(c) || IsInDeletion(position)) return 0;

    auto recordRemoval = [&](long at) {
        if (!record) return;
        if (deleteKey) m_undoList.PushDelChar(at, c);
        else m_undoList.PushBackSpaceChar(at, c);
    };

    // Without revision marking, or in text that is itself an addition, the character goes for good
    // and no DEL pair is left behind.
    if (!m_bRevisionMarking || IsInAddition(position)) {
        if (!RemoveCharAt(position, notify)) return 0;
        recordRemoval(position);
        SetModifiedFlag(IsWritable());
        return IsWritable() ? 1 : 0;
    }

    if (IsMarkerAt(position + 1) && IsStartOf(DecodeTagMarker(position + 1), TK_DEL)) {
        // Into the deletion that follows, just after its start tag.
        if (!RemoveCharAt(position, notify)) return 0;
        recordRemoval(position);
        // The removal moved the start marker from position + 1 to position, so position + kMarker
        // is the first place inside the deletion. The base class is called because this class's
        // own PutChar refuses deleted text.
        TSGMLBuffer::PutChar(position + kMarker, c, true);
        if (record) m_undoList.PushAddChar(position + kMarker, c);
    } else if (position >= kMarker && IsMarkerAt(position - kMarker) &&
               IsEndOf(DecodeTagMarker(position - kMarker), TK_DEL)) {
        // Into the deletion before, just before its end tag.
        if (!RemoveCharAt(position, notify)) return 0;
        recordRemoval(position);
        // The end marker starts at position - kMarker. Putting the character there pushes the
        // marker on by one, so the text behind the deletion now begins at position + 1, which the
        // step below makes up for.
        TSGMLBuffer::PutChar(position - kMarker, c, true);
        if (record) m_undoList.PushAddChar(position - kMarker, c);
        position += 1;
    } else {
        const long inside = InsertTagPair("<DEL>", "</DEL>", position, position + 1, notify);
        if (inside == position) return 0;
        // The delete key goes on behind the new element, which is two markers and one character
        // long: position 30 becomes 31 + 2 * kMarker. For other keys position stays in front of
        // the element.
        if (deleteKey) position += 2 * kMarker + 1;
    }
    SetModifiedFlag(IsWritable());
    return IsWritable() ? 1 : 0;
}

namespace {

// Removes [start, end) without asking: text goes, tags go with their partner when it lies
// in the range too, and tags whose partner lies outside stay, so the structure stays
// balanced. end becomes start.
void RemoveRange(CKVEditorDoc& doc, long start, long& end, bool record, bool notify) {
    // Built once for the whole run. Tags with a partner in the range go in pairs, so what the set
    // says about the remaining ones does not change while the range shrinks.
    std::unordered_set<const StackEntry*> inside;
    for (const Mark& m : MarkersIn(doc, start, end)) inside.insert(m.entry);
    long cur = start;
    // In front of cur stand only tags that stay; everything from cur to end is still to be
    // handled. Each removal pulls end back by what it took, so the loop does not run into text
    // behind the range.
    while (cur < end) {
        long q = -1;
        StackEntry* e = EntryAtOrAfter(doc, cur, &q);
        if (!e || q + kMarker > end) break;
        if (q > cur) {
            if (record) doc.m_undoList.PushDelString(doc.Text(), cur, q);
            doc.DeleteBetween(cur, q, notify);
            end -= q - cur;
        }
        if (e->partner && !inside.count(e->partner)) {
            cur += kMarker;
            continue;
        }
        // Noted before the call, since DeleteTagPair unlinks or deletes the entry, and e is not to
        // be read afterwards.
        const bool paired = e->partner != nullptr;
        long at = cur;
        if (!doc.DeleteTagPair(at, record, notify)) {
            cur += kMarker;
            continue;
        }
        // A pair takes two markers out of the range, a single tag one. cur stays where it is,
        // because the text behind has moved up to it.
        end -= paired ? 2 * kMarker : kMarker;
    }
    if (end > cur) {
        if (record) doc.m_undoList.PushDelString(doc.Text(), cur, end);
        doc.DeleteBetween(cur, end, notify);
    }
    end = start;
}

// Whether every text position of [start, end) lies inside an addition; markers are
// passed over.
bool AllInAddition(const CKVEditorDoc& doc, long start, long end) {
    const StackEntry* current = EntryBefore(doc, start);
    long q = start;
    for (const Mark& m : MarkersIn(doc, start, end)) {
        // The text between q and this marker is judged by the tag before it. Two markers side by
        // side leave no text between them, so m.pos equals q and nothing is tested.
        if (m.pos > q && !InAddition(current)) return false;
        current = m.entry;
        q = m.pos + kMarker;
    }
    // What is left behind the last marker is judged by that marker's entry; when nothing is left
    // the answer is true.
    return q >= end || InAddition(current);
}

} // namespace

// With revision marking on and neither end in an addition, the block stays and is wrapped in DEL
// tags. Otherwise it is removed, and end comes back equal to start. Tags whose partners lie
// outside the block survive the removal.
int CKVEditorDoc::DeleteBlock(long& start, long& end, bool record, bool notify, bool invalidate) {
    if (start == end) return 0;
    if (start > end) std::swap(start, end);
    if (start < 0 || end > Length()) return 0;
    // Every refusal is decided before anything changes.
    if (IsInDeletion(start) || IsInDeletion(end)) return 0;
    if (m_bRevisionMarking) {
        if (!IsInAddition(start) && !IsInAddition(end)) {
            const long oldStart = start;
            const int result = EncloseInTags("<DEL>", start, end, true, invalidate);
            if (result == 0) return 0;
            SetModifiedFlag(IsWritable());
            // Merging with a deletion whose start tag stood right before the block moves start
            // back by kMarker, in front of the place that EncloseInTags invalidates.
            if (start < oldStart && (!notify || invalidate)) InvalidateLayout(start);
            return result;
        }
        // At least one end lies in an addition here. The block may then vanish without a trace
        // only if all its text is added text; a mixture with older text is refused.
        if (!AllInAddition(*this, start, end)) return 0;
    }
    // Asked after the refusals and before the first change, so that any answer but Yes leaves the
    // text as it was.
    if (end - start > kLargeBlock &&
        Messages().Show("Deleting large blocks can take a long time. Continue?", "Delete Block",
                        kv::PromptIcon::Question, kv::PromptButtons::YesNo) != kv::PromptAnswer::Yes)
        return 0;
    if (invalidate) InvalidateLayout(start);
    SetModifiedFlag(IsWritable());
    RemoveRange(*this, start, end, record, notify);
    if (partsChanged) RenumberParts();
    return 1;
}

// Takes out the tag at position and its partner, markers and entries, and keeps the text between
// them. position is corrected when the partner stood in front of it. Renumbering is left to the
// caller through partsChanged.
int CKVEditorDoc::DeleteTagPair(long& position, bool record, bool notify) {
    if (!IsMarkerAt(position)) return 0;
    StackEntry* e = DecodeTagMarker(position);
    if (!e || (e->revisionFlags & SE_UNLINKED)) return 0;
    if (e->IsPartOrSubpart()) partsChanged = 1;

    StackEntry* partner = e->partner;
    long partnerPos = -1;
    if (partner) {
        // An end tag is searched from behind this marker, a start tag backwards from here. If the
        // partner's marker is not in the text or the partner is already unlinked, this tag is
        // removed alone.
        partnerPos = FindMarkerOf(*this, partner, partner->IsEndTag() ? position + kMarker : position);
        if (partnerPos < 0 || (partner->revisionFlags & SE_UNLINKED)) partner = nullptr;
    }

    if (partner && (HasKind(e, TK_ADD) || HasKind(e, TK_DEL))) {
        StackEntry* s = e->IsStartTag() ? e : partner;
        StackEntry* t = e->IsStartTag() ? partner : e;
        const std::uint32_t bit = HasKind(e, TK_ADD) ? SE_INADD : SE_INDEL;
        // Inside an outer revision of the same kind the content keeps the flag.
        const bool keep = (s->revisionFlags & bit) != 0;
        // The walk along next needs both tags still linked, so the flags of the content are
        // corrected before anything is removed. Lifting a deletion can also affect part numbers
        // and the REF list, which is why those are marked stale.
        for (StackEntry* x = s->next; x && x != t; x = x->next) {
            if (!keep) x->revisionFlags &= ~bit;
            if (bit == SE_INDEL) {
                if (x->IsPartOrSubpart()) partsChanged = 1;
                if (x->IsREF()) m_bRefListValid = false;
            }
        }
    } else if (e->IsREF()) {
        m_bRefListValid = false;
    }

    if (!DeleteRange(position, kMarker, notify)) return 0;
    // Recorded after the removal has worked, so a failed call leaves no undo record behind.
    if (record) m_undoList.PushDelTag(position, e);
    if (partner) {
        // The first marker is already gone, so a partner behind it has moved up: with markers at
        // 100 and 300 it now starts at 300 - kMarker. The record gets this corrected position,
        // which fits undoing the records in reverse order.
        if (partnerPos > position) partnerPos -= kMarker;
        if (DeleteRange(partnerPos, kMarker, notify)) {
            if (record) m_undoList.PushDelTag(partnerPos, partner);
            // The partner stood in front, so taking it out has moved the place of the first marker
            // too.
            if (partnerPos < position) position -= kMarker;
        } else {
            partner = nullptr;
        }
    }
    if (record) {
        // The start tag goes first, while its element is still whole.
        StackEntry* first = partner && partner->IsStartTag() ? partner : e;
        StackEntry* second = first == e ? partner : e;
        first->Unlink();
        if (second) second->Unlink();
    } else {
        // No undo record refers to the entries here, so they are deleted. The recording branch
        // just unlinks them, because RestoreTag later links the same entries in again.
        e->Delete(partner != nullptr);
    }
    return 1;
}

// --- Tag pairs ------------------------------------------------------------------------------

namespace {

void MakePartners(StackEntry* start, StackEntry* end) {
    // Earlier mutual links are cut first, so that no third entry keeps pointing to a tag that now
    // belongs to another pair. AdoptEnclosed comes last, when partner and parent are in place.
    if (start->partner && start->partner != end && start->partner->partner == start) start->partner->partner = nullptr;
    if (end->partner && end->partner != start && end->partner->partner == end) end->partner->partner = nullptr;
    start->partner = end;
    end->partner = start;
    end->parent = start->parent;
    start->AdoptEnclosed();
}

} // namespace

// A negative end makes an empty pair at start. The result is start + kMarker, the first place
// inside, or start itself when nothing was inserted; InsertText and PutChar rely on this
// difference.
long CKVEditorDoc::InsertTagPair(std::string_view startText, std::string_view endText, long start, long end,
                                 bool notify) {
    if (end < 0) end = start;
    if (start < 0 || end < start || end > Length()) return start;
    // Only known tags, and never behind the last tag of the text.
    if (!FindFromTagText(startText) || !FindFromTagText(endText)) return start;
    StackEntry* before = EntryAtOrAfter(*this, start);
    if (!before || !EntryAtOrAfter(*this, end)) return start;

    StackEntry* s = InsertTag(before, startText, true);
    if (!s) return start;
    const std::string startMarker = s->MarkerText();
    m_undoList.PushAddTag(start, startMarker);
    TSGMLBuffer::InsertText(start, startMarker, true, notify);
    // The start marker has pushed the end back: for a range from 100 to 140 the end tag goes in at
    // 140 + kMarker. The entry that follows is then looked up again at this new place.
    end += kMarker;

    StackEntry* t = InsertTag(EntryAtOrAfter(*this, end), endText, false);
    if (t) {
        MakePartners(s, t);
        const std::string endMarker = t->MarkerText();
        m_undoList.PushAddTag(end, endMarker);
        TSGMLBuffer::InsertText(end, endMarker, true, notify);
    }
    if (s->IsPartOrSubpart()) RenumberParts();
    return start + kMarker;
}

namespace {

// Whether an entry is "the same tag" as the one being wrapped: the same definition, and
// for a tailoring tag the identical tag text.
bool SameTag(const StackEntry* e, const TagDefinition* def, std::string_view tagText, bool tai) {
    if (!e || e->definition != def) return false;
    if (!tai) return true;
    // An end tag is compared through its start tag's text. The match is exact, so a different
    // spelling of the same attributes makes a different tag.
    const StackEntry* start = e->IsStartTag() ? e : e->partner;
    return start && start->Format(false, false) == tagText;
}

// Every tag of [start, end) (of the definition only, for a transparent one) has its
// partner in the range too; tags in `ignored` do not count.
bool PairingHolds(const CKVEditorDoc& doc, const TagDefinition* def, long start, long end,
                  const std::unordered_set<const StackEntry*>& ignored) {
    const bool transparent = def && (def->kindFlags & TK_TRANSPARENT);
    std::vector<Mark> marks = MarkersIn(doc, start, end);
    // Filled completely before the check, because a start tag is met before its partner.
    std::unordered_set<const StackEntry*> inRange;
    for (const Mark& m : marks) inRange.insert(m.entry);
    for (const Mark& m : marks) {
        const StackEntry* e = m.entry;
        if (ignored.count(e) || IsEmptyTag(e)) continue;
        if (transparent && e->definition != def) continue;
        // A tag that has no partner at all breaks the pairing just like one whose partner lies
        // outside the range.
        if (!e->partner || !inRange.count(e->partner)) return false;
    }
    return true;
}

} // namespace

// With a null tag or a definition that is not transparent, every tag in the range apart from empty
// ones is checked. start and end are copies, so the swap does not reach the caller.
bool CKVEditorDoc::CheckPairing(const StackEntry* tag, long start, long end) const {
    if (start > end) std::swap(start, end);
    return PairingHolds(*this, tag ? tag->definition : nullptr, start, end, {});
}

// Takes away pairs of the tag but keeps the text between them. With act off it changes nothing and
// just reports whether a start tag of this sort is among the markers it looks at. end shrinks by
// two markers for each pair removed.
int CKVEditorDoc::RemoveTagsInRange(std::string_view tagText, long& start, long& end, bool all, bool act) {
    TagDefinition* def = FindFromTagText(tagText);
    if (!def || start >= end) return 0;
    const bool tai = (def->kindFlags & TK_TAI) != 0;
    int removed = 0;
    long q = start;
    while (q < end) {
        // Collected again after each removal, since the markers behind the removed ones have
        // moved.
        std::vector<Mark> marks = MarkersIn(*this, q, end);
        if (marks.empty()) break;
        // Without all, only the first marker of the range counts.
        std::size_t limit = all ? marks.size() : 1;
        std::unordered_map<const StackEntry*, long> where;
        for (const Mark& m : marks) where[m.entry] = m.pos;
        bool again = false;
        for (std::size_t i = 0; i < limit; ++i) {
            StackEntry* e = marks[i].entry;
            if (!e->IsStartTag() || !SameTag(e, def, tagText, tai)) continue;
            if (!act) return 1;
            // Pairs are matched by their links; an element reaching out of the range stays.
            auto it = e->partner ? where.find(e->partner) : where.end();
            if (it == where.end() || it->second < marks[i].pos) continue;
            long at = marks[i].pos;
            if (!DeleteTagPair(at, true, true)) continue;
            end -= 2 * kMarker;
            removed = 1;
            // The next round starts where the removed start tag stood; the markers before it were
            // already looked at and passed over.
            q = marks[i].pos;
            again = all;
            break;
        }
        if (!again) break;
    }
    return removed;
}

// Unlike RemoveTagsInRange this deletes the content together with the tags. With all, other tags
// are passed over and the search goes on; without it the first tag of the range alone decides.
int CKVEditorDoc::DeleteTaggedTextInRange(std::string_view tagText, long& start, long& end, bool all, bool notify,
                                          bool /*grids: table grids clear their own revisions once they exist*/) {
    TagDefinition* def = FindFromTagText(tagText);
    if (!def || start >= end) return 0;
    int result = 0;
    long q = start;
    while (q < end) {
        long at = -1;
        StackEntry* e = EntryAtOrAfter(*this, q, &at);
        if (!e || at + kMarker > end) break;
        if (e->definition == def && e->IsStartTag()) {
            const long partnerPos = e->partner ? FindMarkerOf(*this, e->partner, at + kMarker) : -1;
            // An element without a partner marker, or one that reaches past end, stays whole and
            // ends the search.
            if (partnerPos < 0 || partnerPos + kMarker > end) break;
            long stop = partnerPos + kMarker;
            // Taken before RemoveRange, which sets stop back to at.
            const long length = stop - at;
            SetModifiedFlag(IsWritable());
            RemoveRange(*this, at, stop, true, notify);
            end -= length;
            result = 1;
            if (!all) break;
            q = at;
            continue;
        }
        if (!all) break;
        q = at + kMarker;
    }
    if (partsChanged) RenumberParts();
    return result;
}

namespace {

struct Segment {
    long start, end;
};

// The pieces of [start, end) that cross no element boundary: a piece ends before an end
// tag or before a start tag whose element reaches out of the range; whole elements stay
// inside their piece.
std::vector<Segment> TransparentSegments(const CKVEditorDoc& doc, long start, long end) {
    std::vector<Mark> marks = MarkersIn(doc, start, end);
    std::unordered_map<const StackEntry*, std::size_t> index;
    for (std::size_t i = 0; i < marks.size(); ++i) index[marks[i].entry] = i;
    std::vector<Segment> out;
    long segStart = start;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const StackEntry* e = marks[i].entry;
        if (IsEmptyTag(e)) continue;
        if (e->IsStartTag() && e->partner) {
            auto it = index.find(e->partner);
            if (it != index.end() && it->second > i) {
                // Going on behind the partner keeps the element and all it holds inside the
                // current piece.
                i = it->second;
                continue;
            }
        }
        // This tag cuts the range and belongs to no piece. With three letters, an end tag and two
        // letters the pieces are the three letters and the two letters. Tags side by side give no
        // empty piece.
        if (marks[i].pos > segStart) out.push_back({segStart, marks[i].pos});
        segStart = marks[i].pos + kMarker;
    }
    if (end > segStart) out.push_back({segStart, end});
    return out;
}

} // namespace

// Returns 1 when at least one piece was enclosed, and also for an empty range; -1 when nothing was
// enclosed but merging moved start; otherwise 0. After success start and end span the enclosed
// text with the new markers.
int CKVEditorDoc::EncloseInTags(std::string_view tagText, long& start, long& end, bool record, bool invalidate) {
    if (start == end) return 1;
    if (start > end) std::swap(start, end);
    if (start < 0 || end > Length()) return 0;
    std::string name;
    TagDefinition* def = FindFromTagText(tagText, &name);
    if (!def) return 0;
    const bool transparent = (def->kindFlags & TK_TRANSPARENT) != 0;
    const bool tai = (def->kindFlags & TK_TAI) != 0;
    const bool wrapsDeletion = (def->kindFlags & TK_DEL) != 0;
    const std::string endText = "</" + name + ">";
    const bool savedMarking = m_bRevisionMarking;

    auto refuse = [&] {
        m_bRevisionMarking = savedMarking;
        std::string text = "You are attempting to enclose one or more unpaired ";
        if (transparent) text += name + " ";
        text += "tags within " + name + " tags. This is not permitted.";
        Messages().Message(text, "Rules Violation", kv::PromptIcon::Stop);
        return 0;
    };

    // The pairing is checked before anything changes, on the range as the merges below
    // will leave it: they take away only pairs of this tag.
    {
        std::unordered_set<const StackEntry*> ignored;
        std::vector<Mark> marks = MarkersIn(*this, start, end);
        std::unordered_set<const StackEntry*> inRange;
        for (const Mark& m : marks) inRange.insert(m.entry);
        // Covers the same markers that RemoveTagsInRange will look at below, where record is
        // passed as all: every marker, or just the first.
        for (std::size_t i = 0; i < (record ? marks.size() : std::min<std::size_t>(1, marks.size())); ++i) {
            const StackEntry* e = marks[i].entry;
            if (e->IsStartTag() && SameTag(e, def, tagText, tai) && e->partner && inRange.count(e->partner)) {
                ignored.insert(e);
                ignored.insert(e->partner);
            }
        }
        // A start tag right before the range with its end tag inside will be merged away too, so
        // that end tag must not count as unpaired.
        if (start >= kMarker && IsMarkerAt(start - kMarker)) {
            const StackEntry* e = DecodeTagMarker(start - kMarker);
            if (e && e->IsStartTag() && SameTag(e, def, tagText, tai) && e->partner && inRange.count(e->partner)) {
                ignored.insert(e);
                ignored.insert(e->partner);
            }
        }
        // The tag that then stands first in the range: past the markers taken away there.
        std::unordered_map<long, const StackEntry*> markAt;
        for (const Mark& m : marks) markAt[m.pos] = m.entry;
        // Steps over the markers that will be gone, to find the tag that will then stand at the
        // front.
        long first = start;
        for (auto it = markAt.find(first); it != markAt.end() && ignored.count(it->second); it = markAt.find(first))
            first += kMarker;
        long effectiveEnd = end;
        if (auto it = markAt.find(first); it != markAt.end()) {
            const StackEntry* e = it->second;
            if (e->IsStartTag() && SameTag(e, def, tagText, tai) && e->partner && !inRange.count(e->partner)) {
                const long pp = FindMarkerOf(*this, e->partner, first + kMarker);
                if (pp >= end) {
                    ignored.insert(e);
                    ignored.insert(e->partner);
                    // The merge stretches the range to the end tag of this element, so the check
                    // has to reach that far as well.
                    effectiveEnd = pp;
                }
            }
        }
        if (!PairingHolds(*this, def, start, effectiveEnd, ignored)) return refuse();
    }

    if (invalidate) InvalidateLayout(start);
    // With marking on, InsertText would put an ADD pair around the tags inserted here. The saved
    // setting is put back at the end and in refuse.
    m_bRevisionMarking = false;
    const long origStart = start, origEnd = end;

    // Merge with elements of the same tag.
    RemoveTagsInRange(tagText, start, end, record, true);
    if (start >= kMarker && IsMarkerAt(start - kMarker)) {
        StackEntry* e = DecodeTagMarker(start - kMarker);
        if (e && e->IsStartTag() && SameTag(e, def, tagText, tai) && e->partner) {
            long pp = FindMarkerOf(*this, e->partner, start);
            if (pp >= start && pp + kMarker <= end) {
                long at = start - kMarker;
                if (DeleteTagPair(at, true, true)) {
                    // One marker went in front of the range and one inside it: 100 to 200 becomes
                    // 100 - kMarker to 200 - 2 * kMarker.
                    start -= kMarker;
                    end -= 2 * kMarker;
                }
            }
        }
    }
    if (IsMarkerAt(start)) {
        StackEntry* e = DecodeTagMarker(start);
        if (e && e->IsStartTag() && SameTag(e, def, tagText, tai) && e->partner) {
            long pp = FindMarkerOf(*this, e->partner, start + kMarker);
            if (pp >= end) {
                long at = start;
                // The range takes in the rest of the element. With its end tag at 180 the new end
                // is 180 - kMarker, as the start marker before it is gone.
                if (DeleteTagPair(at, true, true)) end = pp - kMarker;
            }
        }
    }

    // Added text that is now deleted disappears.
    if (savedMarking && wrapsDeletion) DeleteTaggedTextInRange("<ADD>", start, end, true, true, true);

    // The range has changed since the first check, so the pairing is tested again. CheckPairing
    // wants an entry, and this temporary one just carries the definition.
    StackEntry probe(def, false);
    if (!CheckPairing(&probe, start, end)) return refuse();

    // at is where wrap has just put the start tag. If that tag has found no partner, nothing is
    // flagged.
    auto markDeleted = [&](long at) {
        StackEntry* s = DecodeTagMarker(at);
        if (!s || !s->partner) return;
        for (StackEntry* x = s->next; x && x != s->partner; x = x->next) {
            if (wrapsDeletion) x->revisionFlags |= SE_INDEL;
            if (x->IsPartOrSubpart()) partsChanged = 1;
        }
        if (s->IsPartOrSubpart()) partsChanged = 1;
    };
    // One pair: start tag first, so that the end tag finds it as its partner.
    auto wrap = [&](long a, long b) -> bool {
        if (IsInDeletion(a) && !wrapsDeletion) return false;
        // A result of exactly kMarker means that the text went in as one tag; anything else counts
        // as not wrapped, and no end tag follows. The start marker has moved b, so for a piece
        // from 100 to 120 the end tag goes in at 120 + kMarker.
        if (InsertText(a, tagText, true, true) != kMarker) return false;
        InsertText(b + kMarker, endText, true, true);
        markDeleted(a);
        return true;
    };

    int enclosed = 0;
    if (transparent) {
        std::vector<Segment> segments = TransparentSegments(*this, start, end);
        long added = 0;
        long first = -1;
        // From the last piece to the first, so that the earlier ones do not move.
        for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
            if (!wrap(it->start, it->end)) continue;
            added += 2 * kMarker;
            first = it->start;
            ++enclosed;
        }
        if (enclosed) {
            // The piece wrapped last is the foremost one, and no later insertion has moved it.
            // Three wrapped pieces lengthen the range by 6 * kMarker.
            start = first;
            end += added;
        }
    } else if (wrap(start, end)) {
        end += 2 * kMarker;
        enclosed = 1;
    }

    m_bRevisionMarking = savedMarking;
    if (partsChanged) RenumberParts();
    // Merging changes the text even when no pair is added, so moved ends count as a modification
    // too.
    if (enclosed || start != origStart || end != origEnd) SetModifiedFlag(IsWritable());
    if (enclosed) return 1;
    return start != origStart ? -1 : 0;
}

// --- Reading ----------------------------------------------------------------------------------

std::string CKVEditorDoc::GetPlainText(std::size_t size, long start, long end) const {
    std::string out;
    if (size == 0) return out;
    // One place is held back, as for the closing zero of a C buffer: a size of 10 gives at most 9
    // characters.
    const std::size_t room = size - 1;
    const long length = Length();
    start = std::max(start, 0L);
    end = std::min(end, length);
    if (start >= end) return out;
    const char* t = Text();
    long i = start;
    // Starting inside a deletion: begin after it.
    if (const StackEntry* before = EntryBefore(*this, start)) {
        // An element flagged SE_INDEL lies within a further deletion, so the loop climbs until the
        // flag ends. Reading then begins behind the outermost deletion and not at the end of an
        // inner one.
        const StackEntry* el = before->GetContainingElement();
        while (el && (el->revisionFlags & SE_INDEL) && el->parent) el = el->parent;
        if (IsStartOf(el, TK_DEL) && el->partner) {
            long pp = FindMarkerOf(*this, el->partner, start);
            i = pp < 0 ? end : pp + kMarker;
        }
    }
    while (i < end && out.size() < room) {
        const char c = t[i];
        if (IsMarkerByte(c)) {
            const StackEntry* e = DecodeTagMarker(i);
            if (!e) {
                ++i;
                continue;
            }
            // Hidden elements and deletions are skipped whole. If the end marker cannot be found,
            // the output stops here, so that their content does not slip into the plain text.
            if (e->IsStartTag() && e->partner && (e->IsHidden() || HasKind(e, TK_DEL))) {
                long pp = FindMarkerOf(*this, e->partner, i + kMarker);
                i = pp < 0 ? end : pp + kMarker;
                continue;
            }
            i += kMarker;
            continue;
        }
        if (c == kTabByte) {
            out += ' ';
        } else if (c == kHardBreak) {
            // With a single place left the two-character line end no longer fits, so a bare line
            // feed is written and the result keeps to room.
            if (room - out.size() >= 2) out += "\r\n";
            else out += '\n';
        } else if (c != kRowPlaceholder) {
            out += c;
        }
        ++i;
    }
    return out;
}

std::string CKVEditorDoc::GetPlainText(long from, long to) const {
    // A hard break turns one byte into two, so twice the span is enough: 10 bytes ask for size 21,
    // which leaves room for 20. A reversed range gives size 1 and thus an empty result.
    return GetPlainText(static_cast<std::size_t>(std::max(0L, to - from)) * 2 + 1, from, to);
}

// --- Undo and redo --------------------------------------------------------------------------

long CKVEditorDoc::Undo(long& position) {
    if (m_undoList.Count() == 0) return 0;
    const long result = m_undoList.Undo(*this, position);
    SetModifiedFlag(IsWritable());
    // The step may have brought tags back or taken them away, so the revision flags are worked out
    // again; parts are renumbered only when partsChanged is set.
    UpdateRevisionFlags();
    if (partsChanged) RenumberParts();
    return result;
}

long CKVEditorDoc::Redo(long& position) {
    if (!m_undoList.CanRedo()) return 0;
    const long result = m_undoList.Redo(*this, position);
    SetModifiedFlag(IsWritable());
    UpdateRevisionFlags();
    if (partsChanged) RenumberParts();
    return result;
}

// This function and the next three change the buffer and the entries directly and push no undo
// record, so they can carry out a step without recording it again.
void CKVEditorDoc::RestoreText(long position, std::string& text, bool insert) {
    if (text.empty() || position < 0 || position > Length()) return;
    if (insert) {
        TSGMLBuffer::InsertText(position, text, true, false);
        return;
    }
    // Overwriting swaps: what was there goes into the caller's text.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(Length() - position));
    char* t = MutableText();
    // The whole span is checked before the first swap, so a marker in it leaves both texts
    // untouched instead of being torn.
    for (std::size_t i = 0; i < n; ++i)
        if (IsMarkerByte(t[position + static_cast<long>(i)])) return;
    // Because the two sides are exchanged, a second call with the same text brings the earlier
    // state back.
    for (std::size_t i = 0; i < n; ++i) std::swap(t[position + static_cast<long>(i)], text[i]);
}

void CKVEditorDoc::RemoveText(long position, long count) {
    if (position < 0 || count < 1) return;
    // A count that reaches past the end is cut: at 90 in a text of 100, a count of 20 removes 10.
    DeleteRange(position, std::min(count, Length() - position), false);
}

void CKVEditorDoc::RestoreTag(long position, StackEntry* entry) {
    // Only an unlinked entry is accepted, since one that is still in the list must not be linked
    // in twice.
    if (!entry || position < 0 || position > Length() || !(entry->revisionFlags & SE_UNLINKED)) return;
    StackEntry* prev = nullptr;
    long p = FindPrevMarker(position);
    if (p + kMarker <= position && IsMarkerAt(p)) prev = DecodeTagMarker(p);
    // Both neighbours are taken from the markers around the position while the entry's own marker
    // is not yet in the text; afterwards the search forward would find the entry itself.
    LinkEntry(prev, entry, EntryAtOrAfter(*this, position));
    TSGMLBuffer::InsertText(position, entry->MarkerText(), true, false);
    if (entry->IsPartOrSubpart()) partsChanged = 1;
    if (entry->IsREF()) m_bRefListValid = false;
}

// The reverse of RestoreTag: the marker goes and the entry is handed back unlinked but not
// deleted, ready to be restored. Null means that nothing was changed. The partner is not touched
// here.
StackEntry* CKVEditorDoc::RemoveTagMarker(long position, long count, const std::string* marker) {
    if (!IsMarkerAt(position)) return nullptr;
    // When the expected marker text is given it has to stand at the position, so a step that does
    // not fit the text takes away no other tag.
    if (marker && View().substr(static_cast<std::size_t>(position), marker->size()) != *marker) return nullptr;
    StackEntry* e = DecodeTagMarker(position);
    if (!e || (e->revisionFlags & SE_UNLINKED)) return nullptr;
    if (!DeleteRange(position, count, false)) return nullptr;
    e->Unlink();
    if (e->IsREF()) m_bRefListValid = false;
    if (e->IsPartOrSubpart()) partsChanged = 1;
    return e;
}

void CKVEditorDoc::RecordGridUndo() { m_undoList.newStep = true; }

void CKVEditorDoc::RecordCellEditUndo() { m_undoList.newStep = true; }
