// Line layout and paging: turns the document's tokens into the records of the line
// table, lazily, from a requested line to a requested last line.
#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "document/StackEntry.h"
#include "document/TagMarker.h"
#include "platform/Prompt.h"
#include "shell/Services.h"
#include "view/CKVEditorView.h"
#include "view/WaitCursor.h"

namespace {

// Handed to GetTokenKnowingBreaks as its limit. The paint loop passes the same number from its own
// constant, and the two must stay equal: a long run cut at other places would be measured in other
// pieces and could break where the table does not.
constexpr long kScanLimit = 210;
constexpr long kLookaheadLimit = 240;
constexpr int kLookaheadTokens = 64;

// The line table could not grow.
struct TableFull : std::exception {
    const char* what() const noexcept override { return "line table full"; }
};

bool IsLink(const StackEntry& e) { return e.IsSRF() || e.IsURL(); }

} // namespace

// The walk up the element chain is asked once per element of a run, not per word.
bool CKVEditorView::BlanksBreak(LayoutState& s) {
    if (!s.breaksKnown || s.breaksFor != s.entry) {
        s.breaksFor = s.entry;
        s.blankBreaks = TSGMLBuffer::BlanksBreakTokens(s.entry);
        s.breaksKnown = true;
    }
    return s.blankBreaks;
}

namespace {

bool IsReference(const StackEntry& e) { return e.IsRID() || e.IsTTL(); }

} // namespace

// --- Helpers of one run ------------------------------------------------------------------------

// Decides, the same way for layout and for paint, whether a chunk of fitWidth fits on
// the current line once the paragraph's margins are read; false when the line holds
// nothing yet (a word wider than the line then stays on it).
bool CKVEditorView::FitChunkToLine(LayoutState& s, int fitWidth) {
    bool holdsSomething = true;
    // Measured against a whole line, not the room still left. s.left may be a centring offset at
    // this point, so a chunk too wide here is tried again after ReadMargins: with a right limit of
    // 600 and an offset of 400, a chunk of 300 fails at first, then fits once left is back at 0.
    if (fitWidth > s.rightLimit - s.left) {
        holdsSomething = s.x > s.left;
        s.paragraphState = 1;
        ReadMargins(s);
        if (fitWidth > s.rightLimit - s.left) {
            s.wideWord = true;
            if (!holdsSomething) s.x = s.left;
        }
    }
    if (s.paragraphState != 1) {
        s.paragraphState = 1;
        ReadMargins(s);
    }
    return holdsSomething;
}

void CKVEditorView::ReadMargins(LayoutState& s) {
    if (s.entry) {
        s.entry->GetMarginsInPixels(s.left, s.right, s.justification, m_baseResolution);
    } else {
        s.left = s.right = 0;
    }
    s.rightLimit = m_rightEdge - s.right;
}

void CKVEditorView::CloseLine(LayoutState& s, long endOffset) {
    LayoutLine& r = m_lines[s.line];
    s.x = s.left;
    s.y += r.height;
    r.endOffset = static_cast<std::int32_t>(endOffset);
    r.entry = s.entry;
    r.entryRef = s.entry ? s.entry->ref : 0;
    r.reserved = 0;
    // LayoutChunk took the widths of tag texts off the free width as it does those of words; they
    // are given back here, so the stored room leaves shown tags out of account. A free width of 80
    // with 50 of tag text is stored as 130.
    r.freeWidth += s.shownTagWidth;
    // The counters flag a line that lies inside an element with neither its start nor its end tag
    // on it. A line where the element ends has been flagged by NoteElementEnd before the counter
    // went down.
    if (s.openLinks > 0) r.linkFlag = 1;
    if (s.openTailoring > 0) r.tailoringFlag = 1;
    if (s.openReferences > 0) r.referenceFlag = 1;
    s.shownTagWidth = 0;
    ++s.line;
    // The next record must exist before it is opened, so growing comes first. Grow may move the
    // block, which makes r unusable from here on; n is fetched afterwards. LayoutLines catches the
    // exception and reports it.
    if (s.line >= m_lines.Capacity() && !m_lines.Grow()) throw TableFull();
    // Every flag of a reused record starts clear: a stale one would mark the new line.
    LayoutLine& n = m_lines[s.line];
    n = LayoutLine{};
    n.indent = s.left;
    n.freeWidth = s.rightLimit;
    n.justification = s.justification;
}

// Brings font and margins in line with s.entry after a tag or at the start of a run. The font
// follows a styled tag in any paragraph state, the margins need state 1. With force a null entry,
// or one without style or margins, is applied too. Paint passes setRecord false, so its replay
// leaves the table's margins alone.
void CKVEditorView::UpdateTagState(LayoutState& s, bool force, bool setRecord) {
    const StackEntry* e = s.entry;
    if ((e && e->IsStyled()) || force) {
        s.fontHeight = SelectTagFont(false, true, e);
        s.scriptLevel = e ? e->GetScriptLevel() : 0;
    }
    if (s.paragraphState != 1 || !(force || (e && e->HasMargins()))) return;
    const int justification = s.justification;
    ReadMargins(s);
    if (!e) s.justification = justification;
    if (setRecord) {
        LayoutLine& r = m_lines[s.line];
        r.freeWidth = s.rightLimit;
        if (e) r.justification = s.justification;
    }
    bool moved = false;
    // Text already past the margin goes on where it is. The second case compares without shown
    // tags: with x at 80, of which 60 is tag text, and a new margin of 50, the text proper is only
    // at 20, so x becomes 50 + 60 = 110.
    if (s.left > s.x) {
        s.shownTagWidth = 0;
        s.x = s.left;
        moved = true;
    } else if (s.left > s.x - s.shownTagWidth) {
        // Tag texts already on the line stay where they are; the text goes on at the
        // margin as it would with tags hidden, so shown tags never move a line break.
        s.x = s.left + s.shownTagWidth;
        moved = true;
    }
    double indent = 0;
    if (moved && !force && e && e->GetAttributeDouble("INDENT", indent, false)) {
        // An absurd indent stays in range, as margins do.
        const double points = std::trunc(m_baseResolution * indent);
        s.x += std::isfinite(points) ? static_cast<int>(std::clamp(points, -1.0e6, 1.0e6)) : 0;
    }
}

bool CKVEditorView::ExpandTextToken(std::string& text, ChunkMode mode, int markAllBlanks) const {
    if (text.empty()) return false;
    constexpr char kMiddleDot = static_cast<char>(0xB7);
    constexpr char kPilcrow = static_cast<char>(0xB6);
    const bool display = mode == ChunkMode::Paint;
    const bool marks = display && m_marksShown;
    auto dotAll = [&] { std::replace(text.begin(), text.end(), ' ', kMiddleDot); };
    bool hardBreak = false;
    if (text.back() == kTabByte) {
        text.pop_back();
        text.append(static_cast<std::size_t>(std::max(0, m_tabWidth)), marks ? kMiddleDot : ' ');
    } else if (text.back() == kHardBreak) {
        hardBreak = true;
        if (display) {
            text.back() = marks ? kPilcrow : ' ';
            if (marks && text.size() > 1) dotAll();
        }
    } else if (marks && text.back() == ' ') {
        for (auto it = text.rbegin(); it != text.rend() && *it == ' '; ++it) *it = kMiddleDot;
    }
    if (marks && markAllBlanks > 0) dotAll();
    return hardBreak;
}

void CKVEditorView::NoteElementEnd(LayoutState& s) {
    const StackEntry* e = s.entry;
    if (!e || !e->IsEndTag()) return;
    LayoutLine& r = m_lines[s.line];
    if (IsLink(*e)) {
        r.linkFlag = 1;
        if (s.openLinks > 0) --s.openLinks;
    }
    if (e->IsTAI()) {
        r.tailoringFlag = 1;
        if (s.openTailoring > 0) --s.openTailoring;
    }
    if (IsReference(*e)) {
        r.referenceFlag = 1;
        if (s.openReferences > 0) --s.openReferences;
    }
    if (e->IsREF() && m_document) m_document->m_bRefListValid = false;
}

// Places one chunk of chunkLength bytes that ends at position. width moves x, while fitWidth,
// which can include the punctuation behind a word, decides on the break. PaintChunk follows the
// same steps: a change to the arithmetic here needs the same change there, or painted line ends
// stop matching the table.
void CKVEditorView::LayoutChunk(LayoutState& s, long chunkLength, long position, int width, int fitWidth,
                                bool hardBreak, ChunkMode mode, int tableRow) {
    if (mode == ChunkMode::Paint) {
        PaintChunk(s, chunkLength, position, width, fitWidth, hardBreak, tableRow);
        return;
    }
    const bool record = true;
    const int fontHeight = s.fontHeight;
    // Looked up at each use, because CloseLine below moves on to the next line and may make the
    // block move; a reference held across it would name the wrong record.
    auto rec = [&]() -> LayoutLine& { return m_lines[s.line]; };
    if (record && fontHeight > rec().height) rec().height = fontHeight;

    // A bare hard break is exempt from the fit test, so a break behind a full line ends that line
    // instead of wrapping and leaving an empty line after it.
    const bool fitTest = !(hardBreak && chunkLength < 2);
    // shownTagWidth is part of s.x, so adding it to the limit cancels it out: x at 640 with 60 of
    // tag text and a limit of 600 still leaves 20 for text.
    if (fitTest && s.x + fitWidth > s.rightLimit + s.shownTagWidth) {
        const bool offsetLine = s.justification == 2 || s.justification == 3;
        if (offsetLine) {
            s.paragraphState = 2;
            // The offset is half the unused room for a centred line and the whole of it for a
            // right one: x at 400 and a limit of 600 give an indent of 100 or 200. It goes into
            // the record at once, because FitChunkToLine reads the true margins back into s.left
            // before the next line opens.
            int room = s.rightLimit - s.x;
            if (s.justification == 2) room /= 2;
            s.left = std::max(room, s.left);
            if (record) {
                rec().indent = s.left;
                rec().justification = s.justification;
            }
        }
        const bool holdsSomething = FitChunkToLine(s, fitWidth);
        if (s.x - s.shownTagWidth > s.left && holdsSomething) {
            // The line ends where this chunk starts, so that a layout restarted at the
            // next line sees the same tags in force as this run did.
            if (record) CloseLine(s, position - chunkLength);
            else s.x = s.left;
        }
    }
    // The chunk is on the line now, whichever line that is; a wide word is settled
    // when its line ends.
    if (record && fitTest && !s.wideWord) rec().freeWidth -= width;

    s.lastChunkEnd = position;
    // A wrap has opened a fresh record with height 0, so the chunk's font is entered again for the
    // line it landed on.
    if (record && rec().height < fontHeight) rec().height = fontHeight;
    s.x += width;
    if (!hardBreak && !s.wideWord) return;

    const bool offsetLine = s.justification == 2 || s.justification == 3;
    if (offsetLine && s.paragraphState != 2 && !s.wideWord) {
        s.paragraphState = 2;
        int room = s.rightLimit - s.x;
        if (s.justification == 2) room /= 2;
        s.left = std::max(room, s.left);
        if (record) {
            rec().indent = s.left;
            rec().justification = s.justification;
        }
    }
    // The line is about to close, so s.left must be a margin again and not an offset: state 0
    // after an end tag and state 2 after an offset both read it anew. CloseLine copies it into x
    // and into the new record.
    if (s.paragraphState == 1) {
        if (s.justification < 2 && !(s.left == 0 && s.rightLimit == m_rightEdge)) ReadMargins(s);
    } else {
        s.paragraphState = 1;
        ReadMargins(s);
    }
    if (s.wideWord) {
        s.wideWord = false;
        if (record) {
            // The word's width was held back above and is taken off here: a free width of 600 and
            // a word of 700 leave -100. The indent is 0 whatever the margin.
            rec().indent = 0;
            rec().freeWidth -= width;
        }
    }
    if (record) CloseLine(s, position);
    else s.x = s.left;
}

// --- Tags ----------------------------------------------------------------------------------------------

void CKVEditorView::PlaceTagText(LayoutState& s, const StackEntry& e, long position) {
    const std::string text = e.Format(false, m_document->m_bXmlForm);
    const int w = m_dc->Extent(text).width;
    s.shownTagWidth += w;
    s.chunkText = text;
    LayoutChunk(s, static_cast<long>(kMarkerSize), position, w, w, false, s.mode, 0);
}

void CKVEditorView::StartTag(LayoutState& s, StackEntry* e, long& position) {
    const bool record = s.mode == ChunkMode::Layout;
    if (e->IsEmpty()) {
        if (e->IsPGE()) {
            if (record) m_lines[s.line].pageBreak = 1;
        } else if (!m_tagsShown) {
            // Placed before the entry takes over, so that a line ending here records
            // the entry in force before the tag.
            const std::string entity = e->GetEntityText();
            if (!entity.empty()) {
                const int w = m_dc->Extent(entity).width;
                s.shownTagWidth += w;
                s.chunkText = entity;
                LayoutChunk(s, 0, position, w, w, false, s.mode, 0);
            }
        }
    }
    s.entry = e;
    if (!record && m_marksShown && (e->IsSRF() || e->IsRID())) ++s.markAllBlanks;
    if (e->IsTAB()) {
        s.tableRow = 1;
        m_hasGrids = true;
        if (record && e->grid && m_grids)
            m_grids->TableStart(*e, position + static_cast<long>(kMarkerSize),
                                m_document->m_bRevisionMarking && !e->IsWithinWhere(&StackEntry::IsADD));
    }
    // State 2 is kept for the paint replay of a centred or right line: s.left then holds the
    // offset, and reading margins for a tag inside the line would lose it. In layout this makes no
    // difference, because LayoutChunk has left state 2 by the time it returns.
    if (s.paragraphState != 2) s.paragraphState = 1;
    UpdateTagState(s, s.previousEndHadRightMargin && !e->HasMargins(), record);
    position += static_cast<long>(kMarkerSize);
    if (m_tagsShown) PlaceTagText(s, *e, position);
    // An EMPTY tag never ends, so it opens nothing.
    if (!e->IsEmpty()) {
        if (IsLink(*e)) ++s.openLinks;
        if (e->IsTAI()) ++s.openTailoring;
        if (IsReference(*e)) ++s.openReferences;
    }
}

void CKVEditorView::EndTag(LayoutState& s, StackEntry* e, long& position) {
    const bool record = s.mode == ChunkMode::Layout;
    s.entry = e;
    position += static_cast<long>(kMarkerSize);
    if (m_tagsShown) {
        // The element that ends chooses the colour of its end tag.
        m_drawingEndTag = true;
        PlaceTagText(s, *e, position);
        m_drawingEndTag = false;
    }
    if (!record && (e->IsSRF() || e->IsRID()) && s.markAllBlanks > 0) --s.markAllBlanks;
    if (e->IsTAB()) {
        // The last row closed its line with a hard break, so the table ends on s.line - 1. After
        // three rows the counter stands at 4 and 3 is passed as the last row; -1 says that no row
        // was seen.
        StackEntry* start = e->partner;
        if (record && start && start->grid && m_grids)
            m_grids->TableEnd(*start, s.line - 1, position, s.tableRow > 1 ? s.tableRow - 1 : -1);
        s.tableRow = 0;
    }
    s.previousEndHadRightMargin = e->HasRightMargin();
    // State 0 puts the margins off: UpdateTagState then changes the font alone, and text behind
    // the end tag goes on where it is on the same line. The margins are read when a start tag with
    // margins follows, when a chunk overflows or when the line closes.
    if (s.paragraphState != 2) s.paragraphState = 0;
    UpdateTagState(s, false, record);
    if (record) NoteElementEnd(s);
}

// The width of the token after the position (tags and hidden notes passed over), for a
// word that must not be parted from the punctuation behind its end tags.
int CKVEditorView::FitWidthAfter(long position, bool blankBreaks, int width) {
    CKVEditorDoc& doc = *m_document;
    std::string token;
    long p = position;
    for (int i = 0; i < kLookaheadTokens; ++i) {
        const long n = doc.GetTokenKnowingBreaks(token, p, kLookaheadLimit, false, blankBreaks);
        if (n <= 0) break;
        if (n == static_cast<long>(kMarkerSize) && IsMarkerByte(token[0])) {
            p += n;
            continue;
        }
        if (n == 1 && token[0] == kHiddenNoteToken) continue;
        if (n == 1 && (token[0] == kRowPlaceholder || IsMarkerByte(token[0]))) break;
        ExpandTextToken(token, ChunkMode::Layout, 0);
        // The following token counts whole: a word of 40 with a comma of 4 behind it has to find
        // 44, though LayoutChunk then moves x by 40. p is local, so the caller's position stays
        // put.
        return width + m_dc->Extent(token).width;
    }
    return width;
}

// --- Runs --------------------------------------------------------------------------------------------------

bool CKVEditorView::RestartState(LayoutState& s, long start, long& position) {
    CKVEditorDoc& doc = *m_document;
    const LayoutLine prev = m_lines[start - 1];
    if (prev.endOffset < 0 || prev.endOffset > doc.Length() || doc.IsInsideMarker(prev.endOffset)) return false;
    if (prev.entry) {
        // A record may outlive the tag it names when the text changed without its
        // layout being cut back: then the run starts from the top.
        StackEntry* live = doc.EntryFromRef(prev.entryRef);
        if (live != prev.entry || (live->revisionFlags & SE_UNLINKED)) return false;
    }
    position = prev.endOffset;
    s.entry = prev.entry;
    LayoutLine& r = m_lines[start];
    r = prev;
    r.pageBreak = 0;
    r.reserved = 0;
    r.noteMark = 0;
    r.linkFlag = 0;
    r.tailoringFlag = 0;
    r.referenceFlag = 0;
    r.secondOffset = 0;
    // Read before r.tableRow is cleared below. When the line before showed row 3 and the table's
    // tag is still in force, the next row is 4; behind a text line in front of the table it is 0 +
    // 1.
    s.tableRow = (s.entry && s.entry->IsTAB()) ? r.tableRow + 1 : 0;
    // The line starts as a line opened by a running layout does: a height or row
    // number kept from the line before would make a restarted layout differ.
    r.height = 0;
    r.tableRow = 0;
    // Hidden elements at the start are passed; the entry in force stays.
    while (position < doc.Length() && doc.IsMarkerAt(position)) {
        const StackEntry* e = doc.DecodeTagMarker(position);
        if (!e || !e->IsHidden()) break;
        if (m_tagsShown && (e->IsWithinWhere(&StackEntry::IsNote) || e->IsWithinWhere(&StackEntry::IsHDR))) break;
        long p = position;
        if (doc.SkipHiddenForward(p) <= 0 || p <= position) break;
        position = p;
    }
    return true;
}

bool CKVEditorView::LayoutLines(long first, long last) {
    if (!m_document) return false;
    CKVEditorDoc& doc = *m_document;
    ViewDC dc(*this);
    if (doc.m_bLayoutIncomplete) m_lines.SetComplete(false);
    if (first < 0) first = 0;
    long start = std::min(first, m_lines.Count());
    if (m_fewLines) last = kAllLines;
    if (last < start) last = start;

    try {
        if (!dc.get()) throw std::runtime_error("no device");
        LayoutState s;
        long pos = 0;
        if (start > 0 && !RestartState(s, start, pos)) start = 0;
        if (start == 0) {
            s = LayoutState{};
            pos = 0;
            m_lines[0] = LayoutLine{};
            m_lines[0].justification = 1;
        }
        s.line = start;
        s.rightLimit = m_rightEdge;
        if (s.entry) {
            int l = 0, r = 0, j = 0;
            s.entry->GetMarginsInPixels(l, r, j, m_baseResolution);
            m_lines[start].indent = l;
            m_lines[start].justification = j;
            s.rightLimit = m_rightEdge - r;
            // A run that starts inside an element never meets its start tag, so the open counters
            // are taken from the ancestors; without them the line flags of a restarted layout
            // would differ from those of a full one.
            for (const StackEntry* a : s.entry->GetAncestors()) {
                if (IsLink(*a)) ++s.openLinks;
                if (a->IsTAI()) ++s.openTailoring;
                if (IsReference(*a)) ++s.openReferences;
            }
        }
        s.left = s.right = s.justification = 0;
        UpdateTagState(s, true, true);

        std::string token;
        bool stoppedAtLast = false;
        bool afterNote = false;
        long noteStart = 0;
        for (;;) {
            if (s.line > last) {
                stoppedAtLast = true;
                break;
            }
            const long before = pos;
            const long n = doc.GetTokenKnowingBreaks(token, pos, kScanLimit, false, BlanksBreak(s));
            if (n <= 0) {
                if (pos >= before && pos < doc.Length()) {
                    // An element that cannot be passed (its end tag is missing): step
                    // over its marker rather than end the layout early.
                    pos += doc.IsMarkerAt(pos) ? static_cast<long>(kMarkerSize) : 1;
                    continue;
                }
                break;
            }
            if (afterNote) {
                afterNote = false;
                LayoutLine& r = m_lines[s.line];
                if (!r.noteMark) {
                    r.noteMark = 1;
                    r.secondOffset = static_cast<std::int32_t>(noteStart);
                }
            }
            const char c = token[0];
            if (IsMarkerByte(c)) {
                StackEntry* e = n == static_cast<long>(kMarkerSize) ? doc.DecodeTagMarker(pos) : nullptr;
                if (!e) {
                    pos += n;
                    continue;
                }
                if (c == kStartMarker) StartTag(s, e, pos);
                else EndTag(s, e, pos);
                continue;
            }
            if (n == 1 && c == kHiddenNoteToken) {
                afterNote = true;
                noteStart = before;
                continue;
            }
            if (n == 1 && c == kRowPlaceholder) {
                if (s.tableRow == 1 && s.entry && s.entry->IsTAB() && s.entry->grid && m_grids)
                    m_grids->TableFirstLine(*s.entry, s.line);
                m_lines[s.line].tableRow = s.tableRow;
                pos += 1;
                const int w = m_dc->Extent(" ").width;
                LayoutChunk(s, 1, pos, w, w, true, ChunkMode::Layout, s.tableRow);
                ++s.tableRow;
                continue;
            }
            pos += n;
            const bool beforePunctuation = doc.wordBeforePunctuation;
            const bool hardBreak = ExpandTextToken(token, ChunkMode::Layout, 0);
            const int w = m_dc->Extent(token).width;
            const int fit = beforePunctuation ? FitWidthAfter(pos, BlanksBreak(s), w) : w;
            LayoutChunk(s, n, pos, w, fit, hardBreak, ChunkMode::Layout, 0);
        }

        LayoutLine& r = m_lines[s.line];
        r.endOffset = static_cast<std::int32_t>(pos);
        r.entry = s.entry;
        r.entryRef = s.entry ? s.entry->ref : 0;
        const long count = stoppedAtLast ? s.line - 1 : s.line;
        m_lines.SetCount(count);
        SetLayoutComplete(!stoppedAtLast);
        if (!stoppedAtLast) {
            if (m_fewLines || count < m_linesInWindow + 1) UpdateScrollRange();
            m_verticalScrollMax = static_cast<int>(std::max(count - m_linesInWindow + 1, 1L));
            if (m_host) m_host->SetVerticalScrollRange(m_verticalScrollMax);
            m_widenScroll = false;
        } else if (m_widenScroll && m_verticalScrollMax < count - m_linesInWindow) {
            m_verticalScrollMax = static_cast<int>(count - m_linesInWindow + 1);
            if (m_host) m_host->SetVerticalScrollRange(m_verticalScrollMax);
            m_statusRefresh = true;
        }
        // Paging reads LaidOutLines(), so it has to come after the count and the completeness are
        // set.
        PageLines(start);
        return true;
    } catch (const TableFull&) {
        Messages().Message("Unable to allocate required memory.", "Out of Memory", kv::PromptIcon::Stop);
        Messages().Message("The Korvane Editor encountered an unexpected condition while processing internal data.",
                           "Korvane Editor Exception", kv::PromptIcon::Stop);
    } catch (const std::exception&) {
    }
    Messages().Message("The Korvane Editor encountered an unexpected condition while building internal data "
                       "structures.",
                       "Korvane Editor Exception", kv::PromptIcon::Stop);
    // Both handlers end up here, since success has returned inside the try. start is declared
    // outside it and names the line this run really began at, which is 0 when the restart was
    // refused.
    MarkLayoutPending(start);
    return false;
}

void CKVEditorView::PageLines(long first) {
    const long end = m_lines.LaidOutLines();
    if (first >= end) return;
    int page = 1;
    int row = 0;
    long sum = 0;
    if (first > 0) {
        page = std::max(1, static_cast<int>(m_lines[first - 1].pageNumber));
        row = m_lines[first - 1].row;
        // The page so far is summed back to the line that carries its break. That line's height is
        // left out, just as the loop below leaves it out by setting sum to 0, so a run starting in
        // mid-page gets the same sum as a full one.
        for (long j = first - 1; j >= 0 && m_lines[j].pageBreak == 0; --j) sum += m_lines[j].height;
    }
    for (long j = first; j < end; ++j) {
        LayoutLine& r = m_lines[j];
        sum += r.height;
        if (r.pageBreak == 1) {
            ++page;
            row = 0;
            sum = 0;
        } else if (sum >= m_pageHeight) {
            // With a page height of 100 and lines of 30 the sums are 30, 60 and 90; the fourth
            // line reaches 120 and becomes row 1 of page 2.
            r.pageBreak = 2;
            ++page;
            row = 0;
            sum = 0;
        } else {
            r.pageBreak = 0;
        }
        ++row;
        r.pageNumber = page;
        r.row = row;
    }
}

long CKVEditorView::LineFromPosition(long position) {
    long window = m_linesInWindow + 4;
    long i = m_lines.FindLine(position);
    // Lays out further until a line holds the position. With 40 lines in the window the steps are
    // 44, 88, 176, 352, 704 and 1408 lines, and stay there. When a complete layout has no such
    // line, the table is built anew from the top and 0 is returned.
    while (i < 0) {
        if (IsLayoutComplete()) {
            LayoutLines(0, kAllLines);
            return 0;
        }
        const long before = m_lines.Count();
        const long from = before > 0 ? before - 1 : 0;
        long to = before + window;
        if (to == 0) to = m_topLine + m_linesInWindow;
        if (!LayoutLines(from, to)) return 0;
        i = m_lines.FindLine(position);
        if (i < 0 && !IsLayoutComplete() && m_lines.Count() <= before) return 0;   // no progress
        if (window < 1000) window *= 2;
    }
    if (!IsLayoutComplete() && m_lines.Count() <= i + m_linesInWindow + 2) {
        const long count = m_lines.Count();
        LayoutLines(count > 0 ? count - 1 : 0, i + m_linesInWindow + 2);
    }
    return i;
}

bool CKVEditorView::RelayoutFromLine(long line) {
    ScopedWaitCursor wait;
    const bool ok = LayoutLines(line, kAllLines);
    if (m_host) m_host->InvalidateView(true);
    return ok;
}

bool CKVEditorView::IdleLayoutStep() {
    if (!m_document || !m_document->m_bLayoutIncomplete) return false;
    const long count = m_lines.Count();
    LayoutLines(count, count + 10);
    return true;
}

void CKVEditorView::UpdateScrollRange() {
    const long lines = m_lines.LaidOutLines();
    if (m_clientHeight > 0 && m_zoomedResolution > 0) {
        // The client height is in pixels at the zoomed resolution, the line heights at the base
        // one: 800 pixels at 192 over a base of 96 hold 400 units. The last line counted may be
        // visible only in part.
        const long height = static_cast<long>(m_clientHeight) * m_baseResolution / m_zoomedResolution;
        long sum = 0, counted = 0;
        for (long j = m_topLine; j < lines && sum < height; ++j, ++counted) sum += m_lines[j].height;
        if (counted > 0) m_linesInWindow = counted;
    }
    const long count = m_lines.Count();
    // While this is set, LayoutLines runs to the end of the text whatever last line it is asked
    // for. With 40 lines in the window a count of 42 sets it, a count of 43 does not.
    m_fewLines = m_linesInWindow + 3 > count;
    m_verticalScrollMax = count + 1 <= m_linesInWindow ? 1 : static_cast<int>(count - m_linesInWindow + 1);
    if (m_host) m_host->SetVerticalScrollRange(m_verticalScrollMax);
}
