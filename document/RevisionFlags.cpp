// The inside-addition and inside-deletion flags of every entry, recomputed in one walk.
#include "document/CKVEditorDoc.h"
#include "document/TagDefinition.h"

namespace {

bool IsKind(const StackEntry* e, std::uint32_t kindFlag) {
    return e->definition && (e->definition->kindFlags & kindFlag) != 0;
}

} // namespace

// Nested revisions take the flag of the outermost one; the ADD and DEL tags themselves
// keep theirs.
void CKVEditorDoc::UpdateRevisionFlags() {
    constexpr std::uint32_t kBoth = SE_INADD | SE_INDEL;
    StackEntry* e = head;
    while (e) {
        const bool add = IsKind(e, TK_ADD);
        if (e->IsStartTag() && e->partner && (add || IsKind(e, TK_DEL))) {
            const std::uint32_t flag = add ? SE_INADD : SE_INDEL;
            StackEntry* inner = e->next;
            while (inner && inner != e->partner) {
                inner->revisionFlags = (inner->revisionFlags & ~kBoth) | flag;
                inner = inner->next;
            }
            // A partner that is not after its start tag ends the walk at the tail.
            e = inner ? inner->next : nullptr;
            continue;
        }
        e->revisionFlags &= ~kBoth;
        e = e->next;
    }
}
