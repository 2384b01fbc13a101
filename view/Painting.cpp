// Painting: replays the placement rules of layout for the lines that meet the area to
// repaint and draws each chunk in its tag's font and colour. A line that no longer
// ends where layout said is handed back to layout.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "document/StackEntry.h"
#include "document/TagMarker.h"
#include "platform/Prompt.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"
#include "view/CKVEditorView.h"

namespace {

constexpr long kScanLimit = 210;
constexpr int kLeftEdge = 10;
constexpr int kScrollStep = 12;
constexpr int kLayoutBatch = 13;
// A line is drawn again at most this often (its offset, then as placed).
constexpr int kMaxReplays = 3;

bool MarksAllBlanks(const StackEntry* e) {
    return e && (e->IsWithinWhere(&StackEntry::IsSRF) || e->IsWithinWhere(&StackEntry::IsRID));
}

} // namespace

int CKVEditorView::LineTop(long line) const {
    int y = 0;
    if (line >= m_topLine) {
        for (long i = m_topLine; i < line; ++i)
            if (const LayoutLine* r = m_lines.At(i)) y += r->height;
    } else {
        for (long i = line; i < m_topLine; ++i)
            if (const LayoutLine* r = m_lines.At(i)) y -= r->height;
    }
    return y;
}

void CKVEditorView::NoteLineHeight(long line) {
    const LayoutLine* r = m_lines.At(line);
    const int h = r ? r->height : 0;
    if (h != m_rememberedLineHeight) m_lineHeightChanged = true;
    m_rememberedLineHeight = h;
}

// --- Colours and fills ------------------------------------------------------------------------------

void CKVEditorView::SetTextColors(const StackEntry* entry, bool force) {
    kv::DeviceColor text = kWindowTextColor;
    if (m_colorsShown && entry) text = entry->GetTextColor(m_drawingEndTag);
    if (force || !m_textColorSet || text != m_textColor) {
        m_paintDevice->SetTextColor(text);
        m_textColor = text;
        m_textColorSet = true;
    }
    if (force || !m_backColorSet || m_backColor != kWindowColor) {
        m_paintDevice->SetBackgroundColor(kWindowColor);
        m_backColor = kWindowColor;
        m_backColorSet = true;
    }
}

void CKVEditorView::SetSelectionColors() {
    m_paintDevice->SetTextColor(0xFFFFFF);
    m_paintDevice->SetBackgroundColor(0);
    m_textColor = 0xFFFFFF;
    m_backColor = 0;
    m_textColorSet = m_backColorSet = true;
}

// Picks the fill by the line the rectangle starts on, so on the selection's first and last line
// rect.top has to be exactly the line's top. The rectangle must lie wholly on the selected side:
// on the last line of several, with the end at 120, one from 100 to 120 is filled as selected, one
// from 100 to 130 is not.
kv::DeviceColor CKVEditorView::GetBackgroundBrush(const kv::DeviceRect& rect) const {
    if (!m_selectionDrawn) return kWindowColor;
    bool inside = false;
    if (m_selStartTop == m_selEndTop)
        inside = rect.top == m_selStartTop && rect.left >= m_selStartX && rect.right <= m_selEndX;
    else if (rect.top == m_selStartTop)
        inside = rect.left >= m_selStartX;
    else if (rect.top == m_selEndTop)
        inside = rect.right <= m_selEndX;
    else
        inside = rect.top > m_selStartTop && rect.top < m_selEndTop;
    return inside ? kWindowTextColor : kWindowColor;
}

void CKVEditorView::FillBackground(kv::DeviceRect rect) {
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::max(rect.right, 0);
    rect.bottom = std::max(rect.bottom, 0);
    if (rect.right <= rect.left || rect.bottom <= rect.top || !m_paintDevice) return;
    m_paintDevice->FillRect(rect, GetBackgroundBrush(rect));
}

void CKVEditorView::FillRectInclusive(const kv::DeviceRect& rect) {
    if (!m_paintDevice || rect.right < rect.left || rect.bottom < rect.top) return;
    // Right and bottom belong to the rectangle here: left 10 and right 19 fill ten columns. The
    // colour is chosen from the rectangle as given, so the added column does not push it past the
    // end of the selection.
    const kv::DeviceRect r{rect.left, rect.top, rect.right + 1, rect.bottom + 1};
    m_paintDevice->FillRect(r, GetBackgroundBrush(rect));
}

// --- Drawing --------------------------------------------------------------------------------------------

void CKVEditorView::DrawPageBreakLine(const LayoutState& s, long line, bool atPrevious) {
    const LayoutLine* r = m_lines.At(line);
    if (!r || (r->pageBreak != 1 && r->pageBreak != 2) || !m_paintDevice) return;
    const int y = atPrevious ? s.y - r->height : s.y;
    m_paintDevice->DrawHorizontalLine(0, m_window.right, y,
                                      r->pageBreak == 1 ? kv::LineStyle::Solid : kv::LineStyle::DashDotDot);
}

void CKVEditorView::DrawRun(const LayoutState& s, int x, int y, std::string_view text, int lineHeight) {
    if (s.scriptLevel == 0 && !m_selectionDrawn) {
        m_paintDevice->DrawText({x, y}, text);
        return;
    }
    const int width = m_dc->Extent(text).width;
    const kv::DeviceRect opaque{x, y - m_externalLeading, x + width, y + lineHeight + m_externalLeading + 1};
    m_paintDevice->DrawText({x, s.scriptLevel < 0 ? y + 3 : y}, text, &opaque);
}

void CKVEditorView::DrawChunk(LayoutState& s, std::string_view text, long line, int width, int lineHeight,
                              bool /*lineStart*/) {
    // A centred or right line is drawn once its offset is known.
    if ((s.justification == 2 || s.justification == 3) && s.paragraphState != 2 && !s.wideWord && !s.drawAll) {
        s.undrawn = true;
        return;
    }
    const int sx = ScreenX(s.x);
    const int sy = s.y;
    if (line == m_lastPaintedLine) {
        // x may have jumped since the last run, by an indent or a new margin. The gap is filled
        // first, and the text is then drawn over the fill's right edge.
        if (sx > m_lastRun.left) FillRectInclusive({m_lastRun.left, m_lastRun.top, sx + 2, m_lastRun.bottom});
    } else {
        if (m_horizontalScroll == 0) {
            const LayoutLine* r = m_lines.At(line);
            if (!m_notesShown && r && r->noteMark) m_paintDevice->DrawIcon({0, sy}, kNoteIcon);
            else m_paintDevice->FillRect({0, sy, kScrollStep, sy + lineHeight}, kWindowColor);
        }
        if (m_lastPaintedLine >= 0) {
            // The first run of a new line finishes the line before: the rest of it is cleared from
            // where its last run ended, and its page-break line is drawn again because the fill
            // has gone over it. A line's tail is thus cleared when the next line starts, or at the
            // end of OnDraw.
            FillBackground({m_lastRun.left, m_lastRun.top, m_window.right, m_lastRun.bottom + 1});
            DrawPageBreakLine(s, m_lastPaintedLine, true);
        }
        if (sx - kLeftEdge > 0)
            FillRectInclusive({kLeftEdge - kScrollStep * m_horizontalScroll, sy, sx - 1, sy + lineHeight - 1});
        m_lastPaintedLine = line;
    }

    // The selection splits the run by characters: unselected prefix, selected middle,
    // unselected rest.
    std::size_t selFrom = 0, selTo = 0;
    if (m_selectionDrawn && !text.empty()) {
        const bool afterStart = sy > m_selStartTop || (sy == m_selStartTop && sx + width > m_selStartX);
        const bool beforeEnd = sy < m_selEndTop || (sy == m_selEndTop && sx < m_selEndX);
        if (afterStart && beforeEnd) {
            std::vector<int> widths;
            m_dc->PartialExtents(text, widths);
            // The longest prefix whose width does not pass the given x.
            auto prefixUpTo = [&](int limit) {
                // widths holds running totals. With sx 100, totals 10, 20, 30 and a limit of 125
                // the prefix is 2 characters: one cut by the selection's start is selected, one
                // cut by its end is not.
                std::size_t n = text.size();
                while (n > 0 && sx + widths[n - 1] > limit) --n;
                return n;
            };
            selFrom = sy == m_selStartTop ? prefixUpTo(m_selStartX) : 0;
            selTo = sy == m_selEndTop ? prefixUpTo(m_selEndX) : text.size();
            if (selTo < selFrom) selTo = selFrom;
        }
    }
    if (selTo > selFrom) {
        std::vector<int> widths;
        m_dc->PartialExtents(text, widths);
        auto offset = [&](std::size_t n) { return n == 0 ? 0 : widths[n - 1]; };
        if (selFrom > 0) {
            SetTextColors(s.entry, false);
            DrawRun(s, sx, sy, text.substr(0, selFrom), lineHeight);
        }
        SetSelectionColors();
        DrawRun(s, sx + offset(selFrom), sy, text.substr(selFrom, selTo - selFrom), lineHeight);
        if (selTo < text.size()) {
            SetTextColors(s.entry, false);
            DrawRun(s, sx + offset(selTo), sy, text.substr(selTo), lineHeight);
        }
    } else if (!text.empty()) {
        SetTextColors(s.entry, false);
        DrawRun(s, sx, sy, text, lineHeight);
    }
    // The run is kept as an empty rectangle at its right end, where the next fill starts. width is
    // what layout measured, which can differ from the width of the text drawn with marks.
    m_lastRun = {sx + width, sy, sx + width, sy + lineHeight - 1};
}

// --- The paint replay ----------------------------------------------------------------------------------

void CKVEditorView::ClosePaintedLine(LayoutState& s, long endOffset) {
    if (s.line <= m_lines.Count()) {
        LayoutLine& r = m_lines[s.line];
        // The record is corrected at once, but just the first changed line is remembered; lines
        // are painted downwards, so later changes lie below it. OnDraw hands the line before it to
        // MarkLayoutPending when the paint is over.
        if (r.endOffset != endOffset) {
            r.endOffset = static_cast<std::int32_t>(endOffset);
            if (m_firstChangedLine < 0) m_firstChangedLine = s.line;
        }
    }
    const LayoutLine* r = m_lines.At(s.line);
    DrawPageBreakLine(s, s.line, false);
    s.x = s.left;
    s.y += r ? r->height : 0;
    ++s.line;
    s.shownTagWidth = 0;
    s.lineStart = endOffset;
    // Saved for a replay of the line now beginning: OnDraw goes back to this offset and this
    // entry.
    s.lineStartEntry = s.entry;
    s.undrawn = false;
    s.drawAll = false;
    s.replays = 0;
    NoteLineHeight(s.line);
}

void CKVEditorView::BeginJustifiedReplay(LayoutState& s) {
    const LayoutLine* r = m_lines.At(s.line);
    const int h = r ? r->height : 0;
    FillBackground({ScreenX(0), s.y, ScreenX(s.x), s.y + h});
    // State 2 tells DrawChunk that the offset is known, and keeps UpdateTagState from reading the
    // margins over it during the replay.
    s.paragraphState = 2;
    // The undrawn first pass has left x at the end of the line's text: 400 with a limit of 600
    // gives a start at 100 for a centred line and at 200 for a right one.
    int room = s.rightLimit - s.x;
    if (s.justification == 2) room /= 2;
    s.left = std::max(room, s.left);
    s.x = s.left;
    s.undrawn = false;
    s.drawAll = false;
    s.replayLine = true;
    ++s.replays;
}

void CKVEditorView::PaintChunk(LayoutState& s, long chunkLength, long position, int width, int fitWidth,
                               bool hardBreak, int tableRow) {
    if (s.replayLine) return;   // the line is drawn again from its start
    const bool offsetLine = s.justification == 2 || s.justification == 3;
    const bool fitTest = !(hardBreak && chunkLength < 2);
    if (fitTest && s.x + fitWidth > s.rightLimit + s.shownTagWidth) {
        // The first overflow on a centred or right line shows how long its text is, so the line is
        // replayed at its offset. On the replay the state is 2, this test fails and the line
        // closes at the same chunk.
        if (offsetLine && s.paragraphState != 2 && !s.wideWord && s.replays < kMaxReplays) {
            BeginJustifiedReplay(s);
            return;
        }
        if (offsetLine) {
            s.paragraphState = 2;
            int room = s.rightLimit - s.x;
            if (s.justification == 2) room /= 2;
            s.left = std::max(room, s.left);
        }
        const bool holdsSomething = FitChunkToLine(s, fitWidth);
        if (s.x - s.shownTagWidth > s.left && holdsSomething) {
            // Redrawing comes before closing, because ClosePaintedLine moves the line start, y and
            // the replay state on to the next line.
            if (RedrawAsPlaced(s)) return;
            ClosePaintedLine(s, position - chunkLength);
        }
    }

    s.lastChunkEnd = position;
    const LayoutLine* r = m_lines.At(s.line);
    if (tableRow == 0) DrawChunk(s, s.chunkText, s.line, width, r ? r->height : s.fontHeight, true);
    s.x += width;
    if (!hardBreak && !s.wideWord) return;

    if (offsetLine && s.paragraphState != 2 && !s.wideWord && s.replays < kMaxReplays) {
        BeginJustifiedReplay(s);
        return;
    }
    if (s.paragraphState == 1) {
        if (s.justification < 2 && !(s.left == 0 && s.rightLimit == m_rightEdge)) ReadMargins(s);
    } else {
        s.paragraphState = 1;
        ReadMargins(s);
    }
    s.wideWord = false;
    if (RedrawAsPlaced(s)) return;
    ClosePaintedLine(s, position);
}

// A line that began in a centred or right element but ends in a left one was placed as
// a left line: it is drawn again from its start, every chunk where it was placed.
bool CKVEditorView::RedrawAsPlaced(LayoutState& s) {
    // drawAll and the replay limit end the repetition; without them a line whose chunks were
    // skipped could be replayed for ever.
    if (!s.undrawn || s.drawAll || s.replays >= kMaxReplays) return false;
    // What the first pass drew of the line is drawn again over a clean band.
    const LayoutLine* r = m_lines.At(s.line);
    FillBackground({ScreenX(0), s.y, m_window.right, s.y + (r ? r->height : 0)});
    // Makes DrawChunk treat the next run as the first on its line, so the left edge and the indent
    // are painted again. When the last painted line is the one above, it is kept, because its tail
    // still has to be cleared.
    if (m_lastPaintedLine == s.line) m_lastPaintedLine = -1;
    s.drawAll = true;
    ++s.replays;
    s.replayLine = true;
    return true;
}

bool CKVEditorView::PaintStartState(LayoutState& s, long line, long& position) {
    CKVEditorDoc& doc = *m_document;
    s = LayoutState{};
    s.mode = ChunkMode::Paint;
    position = 0;
    if (line > 0) {
        const LayoutLine& prev = m_lines[line - 1];
        // The same tests as in RestartState, but without its return to the top of the text: on
        // false OnDraw marks the layout pending from the line before and leaves the lines undrawn.
        if (prev.endOffset < 0 || prev.endOffset > doc.Length() || doc.IsInsideMarker(prev.endOffset)) return false;
        if (prev.entry) {
            StackEntry* live = doc.EntryFromRef(prev.entryRef);
            if (live != prev.entry || (live->revisionFlags & SE_UNLINKED)) return false;
        }
        position = prev.endOffset;
        s.entry = prev.entry;
        // Hidden elements at the start are passed as a restarted layout passes them.
        while (position < doc.Length() && doc.IsMarkerAt(position)) {
            const StackEntry* e = doc.DecodeTagMarker(position);
            if (!e || !e->IsHidden()) break;
            if (m_tagsShown && (e->IsWithinWhere(&StackEntry::IsNote) || e->IsWithinWhere(&StackEntry::IsHDR))) break;
            long p = position;
            if (doc.SkipHiddenForward(p) <= 0 || p <= position) break;
            position = p;
        }
    }
    s.line = line;
    s.lineStart = position;
    s.lineStartEntry = s.entry;
    s.rightLimit = m_rightEdge;
    s.tableRow = m_lines[line].tableRow;
    // An element open at this line was started above it, where StartTag did not run for this
    // paint, so the counter begins at 1 and the matching EndTag brings it back to 0.
    if (m_marksShown && MarksAllBlanks(s.entry)) s.markAllBlanks = 1;
    UpdateTagState(s, true, false);
    return true;
}

void CKVEditorView::OnDraw(kv::TextDevice* target, const kv::DeviceRect& area, const kv::DeviceRect& window) {
    if (!m_document || !m_bound || m_lines.LaidOutLines() < 1) {
        m_firstPaintPending = true;
        return;
    }
    CKVEditorDoc& doc = *m_document;
    ViewDC dc(*this);
    if (!dc.get()) return;
    // The paint target is borrowed for this paint only.
    struct PaintScope {
        CKVEditorView& view;
        // Runs on the early returns below as well as at the end. dc is declared before the scope
        // and so is destroyed after it: the device context still exists when the font is put back.
        ~PaintScope() {
            view.SelectTagFont(false, false);
            view.m_paintDevice = nullptr;
        }
    } scope{*this};
    m_paintDevice = target ? target : dc.get();
    m_window = window;
    m_textColorSet = m_backColorSet = false;
    m_drawingEndTag = false;
    if (m_topLine < 0) m_topLine = 0;
    if (m_topLine != m_lastPaintTopLine && m_lineHeightChanged) {
        m_lineHeightChanged = false;
        UpdateScrollRange();
    }
    m_lastPaintTopLine = m_topLine;

    // Lines an earlier paint found changed are laid out again first.
    if (m_firstChangedLine >= 0) {
        m_firstChangedLine = -1;
        const long want = m_topLine + std::max(m_linesInWindow, 1L);
        if (!IsLayoutComplete() && m_lines.Count() <= want) {
            const long count = m_lines.Count();
            LayoutLines(count > 0 ? count - 1 : 0, want);
        }
    }
    if (m_lines.LaidOutLines() < 1) return;

    if (m_sizeChanged) {
        m_paintDevice->FillRect(window, kWindowColor);
        m_sizeChanged = false;
    }
    m_selectionDrawn = m_selection.active;
    if (m_selectionDrawn) {
        m_selStartX = m_selection.startX - kScrollStep * m_horizontalScroll;
        m_selEndX = m_selection.endX - kScrollStep * m_horizontalScroll;
        m_selStartTop = LineTop(m_selection.startLine);
        m_selEndTop = LineTop(m_selection.endLine);
        if (m_selStartTop == m_selEndTop && m_selStartX > m_selEndX) std::swap(m_selStartX, m_selEndX);
    }

    // The first line that meets the area.
    const long lastLine = m_lines.LaidOutLines() - 1;
    long line = std::min(m_topLine, lastLine);
    int y = 0;
    while (line < lastLine && y + m_lines[line].height <= area.top) y += m_lines[line++].height;

    LayoutState s;
    long pos = 0;
    if (!PaintStartState(s, line, pos)) {
        // The record before no longer fits the text: layout takes over from there.
        m_firstChangedLine = line;
        // One line earlier, since the record that failed the tests is the one before the first
        // line to paint.
        MarkLayoutPending(line > 0 ? line - 1 : 0);
        return;
    }
    s.y = y;
    m_lastPaintedLine = -1;
    m_lastRun = {};
    const int firstHeight = m_lines[line].height;
    int bottomLimit = area.bottom;
    // For a part of the window the limit goes a little lower, by the remainder of the bottom over
    // the first line's height: 45 with a line of 20 becomes 50. The test for a height above 0
    // keeps the division valid.
    if (firstHeight > 0 && area.bottom < window.bottom) bottomLimit += area.bottom % firstHeight;
    m_rememberedLineHeight = firstHeight;

    try {
        std::string token;
        while (s.y < bottomLimit) {
            if (s.replayLine) {
                // Back to the line's start, to draw it at its offset.
                s.replayLine = false;
                pos = s.lineStart;
                s.entry = s.lineStartEntry;
                if (!s.entry) SelectTagFont(false, false);
                s.shownTagWidth = 0;
                // Counted anew from the entry at the line's start; elements opened on the line in
                // the first pass are met again and would otherwise count twice.
                s.markAllBlanks = m_marksShown && MarksAllBlanks(s.entry) ? 1 : 0;
                if (s.drawAll) {
                    // The line's start state as a paint from this line has it.
                    s.left = s.right = s.justification = 0;
                    s.x = 0;
                    s.paragraphState = 1;
                    s.rightLimit = m_rightEdge;
                    s.wideWord = false;
                }
                // What this does depends on the replay: after drawAll the state is 1 and the
                // margins are read, while for a known offset it is 2 and s.left keeps that offset.
                UpdateTagState(s, true, false);
            }
            // Painting has caught up with a layout that stopped early, so a further batch of lines
            // is laid out. That run selects fonts of its own, hence the font of the entry being
            // painted is selected again.
            if (s.line >= m_lines.Count() && !IsLayoutComplete()) {
                const long count = m_lines.Count();
                if (!LayoutLines(count, count + kLayoutBatch)) break;
                s.fontHeight = SelectTagFont(false, true, s.entry);
            }
            if (s.line > m_lines.Count()) break;

            const long before = pos;
            const long n = doc.GetTokenKnowingBreaks(token, pos, kScanLimit, false, BlanksBreak(s));
            if (n <= 0) {
                // Steps over the same bytes as the loop in LayoutLines. The token handling here
                // must follow that loop, or the two would end lines at different offsets.
                if (pos >= before && pos < doc.Length()) {
                    pos += doc.IsMarkerAt(pos) ? static_cast<long>(kMarkerSize) : 1;
                    continue;
                }
                break;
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
            if (n == 1 && c == kHiddenNoteToken) continue;
            if (n == 1 && c == kRowPlaceholder) {
                // A row is shown by its grid, never as text.
                pos += 1;
                const int w = m_dc->Extent(" ").width;
                const LayoutLine* r = m_lines.At(s.line);
                // Taken before LayoutChunk, whose hard break closes the line and moves s.y below
                // the row.
                const int rowTop = s.y;
                const int rowHeight = r ? r->height : 0;
                s.chunkText = " ";
                LayoutChunk(s, 1, pos, w, w, true, ChunkMode::Paint, r && r->tableRow > 0 ? r->tableRow : 1);
                if (!s.replayLine) FillBackground({ScreenX(0), rowTop, m_window.right, rowTop + rowHeight});
                continue;
            }
            pos += n;
            const bool beforePunctuation = doc.wordBeforePunctuation;
            // Placement measures what layout measured; the display form is what is drawn.
            std::string shown = token;
            const bool hardBreak = ExpandTextToken(token, ChunkMode::Layout, 0);
            ExpandTextToken(shown, ChunkMode::Paint, s.markAllBlanks);
            const int w = m_dc->Extent(token).width;
            const int fit = beforePunctuation ? FitWidthAfter(pos, BlanksBreak(s), w) : w;
            s.chunkText = shown;
            LayoutChunk(s, n, pos, w, fit, hardBreak, ChunkMode::Paint, 0);
        }
    } catch (const std::exception&) {
        // A paint handler must not throw: the failure is shown and painting stops.
        Messages().Message("The Korvane Editor encountered an unexpected condition while processing internal data.",
                           "Korvane Editor Exception", kv::PromptIcon::Stop);
    }

    if (m_lastPaintedLine >= 0) {
        FillBackground({m_lastRun.left, m_lastRun.top, m_window.right, m_lastRun.bottom + 1});
        DrawPageBreakLine(s, m_lastPaintedLine, true);
    }
    // Below the last painted line, also when the text's last line never closed.
    int below = s.y;
    // A last line without a break has not moved s.y on: with its top at 200 and a height of 20,
    // s.y is still 200 while m_lastRun.bottom is 219, so the fill starts at 220 and spares the
    // text.
    if (m_lastPaintedLine >= 0) below = std::max(below, m_lastRun.bottom + 1);
    if (m_tagsShown) below += m_rememberedLineHeight;
    if (below < area.bottom) m_paintDevice->FillRect({window.left, below, window.right, area.bottom}, kWindowColor);

    if (m_linesInWindow == 0) m_linesInWindow = s.line - line;
    m_firstPaintPending = false;
    if (!m_firstPaintNoticesShown) {
        // Set before the notices are shown, so that a paint set off while a message box is up does
        // not show them again.
        m_firstPaintNoticesShown = true;
        if (m_host) m_host->AfterFirstPaint();
        else ShowFirstPaintNotices();
    }
    // m_firstChangedLine keeps its value after the paint, so the next OnDraw sees it and extends
    // the layout before it draws.
    if (m_firstChangedLine >= 0) MarkLayoutPending(m_firstChangedLine > 0 ? m_firstChangedLine - 1 : 0);
}

void CKVEditorView::ShowFirstPaintNotices() {
    if (!m_document) return;
    const CKVEditorDoc& doc = *m_document;
    if (Switches().runFromExplorer && !doc.IsWritable())
        Messages().Message("This is a read-only document, and the Save As command is currently unavailable. You will "
                           "not be able to save any changes that you make to this document.",
                           "WARNING", kv::PromptIcon::Stop);
    // States 1 and 4 say that the automatic backup copy was restored.
    if (doc.IsModified() && doc.m_nBackupState != 1 && doc.m_nBackupState != 4)
        Messages().Message("Tagging errors corrected in source document text", "Notice", kv::PromptIcon::Information);
}

// --- Invalidation --------------------------------------------------------------------------------------

void CKVEditorView::InvalidateLines(long from, long to, bool erase) {
    if (!m_host) return;
    if (from < 0) from = 0;
    if (to == -1) to = from;
    if (from > to) std::swap(from, to);
    if (from < m_topLine) from = m_topLine;
    const long count = m_lines.Count();
    if (from > count) return;
    int windowBottom = m_window.bottom;
    int windowRight = m_window.right;
    // m_window is from the last paint and may be smaller than the client area after a resize, so
    // the larger of the two counts, with the client size converted from the zoomed resolution to
    // the base one.
    if (m_clientHeight > 0 && m_zoomedResolution > 0) {
        windowBottom = std::max(windowBottom, m_clientHeight * m_baseResolution / m_zoomedResolution);
        windowRight = std::max(windowRight, m_clientWidth * m_baseResolution / m_zoomedResolution);
    }
    if (windowRight <= 0) windowRight = m_rightEdge + 2 * kLeftEdge;
    const int top = LineTop(from);
    int bottom = top;
    for (long i = from; i <= std::min(to, count) && (windowBottom <= 0 || bottom < windowBottom); ++i)
        bottom += m_lines[i].height;
    // When the last line is included the band runs to the window's bottom, so that lines left over
    // from a longer text are cleared too.
    if (to >= count && windowBottom > bottom) bottom = windowBottom;
    if (bottom <= top) return;
    m_host->InvalidateRect({0, top, windowRight, bottom}, erase);
}

void CKVEditorView::RepaintTypedCharacter(long caretLine) {
    if (!m_host) return;
    const long top = m_topLine;
    // The line above is included because typing can let a word move up to it.
    InvalidateLines(caretLine - 1, caretLine, false);
    m_host->UpdateNow();
    // The paint just made may have found a line end that differs from the table, and the lines
    // below may then have moved. Layout starts two lines above the caret, and the window is
    // painted a second time from the line above it.
    if (m_firstChangedLine >= 0 || m_topLine != top) {
        LayoutLines(std::max(caretLine - 2, 0L), m_topLine + std::max(m_linesInWindow, 1L));
        InvalidateLines(caretLine - 1, kAllLines, false);
        m_host->UpdateNow();
    }
}
