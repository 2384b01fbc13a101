#pragma once
// The logic of the view of one document: display switches, caret and layout state,
// zoom, the shared text device, the per-kind view settings and line layout with
// paging. The wx view and its canvas in view/ui/ own one of these and forward to it.
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/CKVEditorDoc.h"
#include "document/SaveHooks.h"
#include "platform/TextDevice.h"
#include "view/LayoutLineTable.h"
#include "view/PrintablePage.h"
#include "view/ViewHost.h"

// The view's copies of program settings.
struct ViewApplicationOptions {
    bool validateOnSave = true;     // VALIDATE and not a hidden batch run
    int skipHiLines = 2;
    int skipHiSpaces = 50;
    bool displayMouseHints = true;
    bool stripHiddenTaiAsk = true;  // STRIPHIDDENTAI at least 1
    bool stripHiddenTaiOne = true;  // STRIPHIDDENTAI equal to 1
    bool pauseCursorForTags = true;
    bool stripEmptyWhite = true;
    bool stripLines = false;
    bool useRefDlg = true;
};

enum class ChunkMode { Layout, Paint };

// The working state of one layout run. Each run (and each paint) has its own, so a
// layout started from inside another operation overwrites nothing of the caller's.
struct LayoutState {
    StackEntry* entry = nullptr;    // in force at the scan position
    int x = 0;                      // pen
    int y = 0;                      // top of the current line
    long line = 0;                  // index of the current record
    int left = 0;
    int right = 0;
    int justification = 0;
    int rightLimit = 0;
    int paragraphState = 1;         // 1 after a start tag, 0 after an end tag, 2 offset applied
    int shownTagWidth = 0;
    bool wideWord = false;
    long lastChunkEnd = 0;          // 0: none yet
    int openLinks = 0;
    int openTailoring = 0;
    int openReferences = 0;
    int tableRow = 0;               // counter: 0 outside a table, else the next row's number
    int scriptLevel = 0;
    int fontHeight = 0;             // of the font selected for the entry
    bool previousEndHadRightMargin = false;
    // Painting: the replay draws what layout measures.
    ChunkMode mode = ChunkMode::Layout;
    std::string_view chunkText;     // the display form of the chunk being placed
    long lineStart = 0;             // where the painted line starts, for a justified replay
    StackEntry* lineStartEntry = nullptr;
    bool replayLine = false;        // a centred or right line's offset is known: draw it again
    bool undrawn = false;           // chunks of the line waited for an offset
    bool drawAll = false;           // the line turned out not to be offset: draw it as placed
    int replays = 0;                // of the current line, bounded
    int markAllBlanks = 0;          // open SRF or RID elements while marks are shown
    // Whether blanks end tokens in breaksFor's text, asked once per element of a run.
    const StackEntry* breaksFor = nullptr;
    bool breaksKnown = false;
    bool blankBreaks = true;
};

// The selection as painting needs it: its first and last line and the x of its two
// ends in unscrolled screen units (pen x + 10).
struct ViewSelection {
    bool active = false;
    long startLine = 0;
    long endLine = 0;
    int startX = 0;
    int endX = 0;
};

class CKVEditorView : public DocumentLayoutHooks, public SaveViewHooks {
public:
    static constexpr long kAllLines = 0x7fffffff;

    explicit CKVEditorView(ViewHost* host = nullptr);
    ~CKVEditorView() override;
    CKVEditorView(const CKVEditorView&) = delete;
    CKVEditorView& operator=(const CKVEditorView&) = delete;

    void SetHost(ViewHost* host) { m_host = host; }
    // Without a source the fallback page applies.
    void SetPageSource(PrintablePageSource* source) { m_pageSource = source; }
    void SetGridHooks(LayoutGridHooks* grids) { m_grids = grids; }

    // Binds the document, reads the view settings, finds the page and lays the whole
    // document out. False (with "Error Opening Document" shown, the modified flag cleared
    // and the document left without a view) when that fails.
    bool OnInitialUpdate(CKVEditorDoc& doc);
    CKVEditorDoc* Document() const { return m_document; }
    // Whether the document records this view as its view.
    bool IsBound() const { return m_bound; }
    void OnSize(int width, int height);

    // --- Document notifications ---------------------------------------------------------
    void OnTextChanged(long count, long position) override;
    long InvalidateLayout(long position) override;

    // --- The save road --------------------------------------------------------------------
    WriterViewSettings WriterSettings() const override;
    kv::TextDevice* AcquireDevice() override { return AcquireViewDC(); }
    void ReleaseDevice() override { ReleaseViewDC(); }
    void SetWaitCursor(bool on) override;
    void SetCaretActive(bool active) override { m_caretActive = active; }
    void ApplyViewOptions(const std::vector<unsigned char>* optionFlags) override;
    void SyncStyleTableWithView() override { SyncStyleTableWithView(0); }
    void SyncStyleTableWithView(int command);

    // --- Shared device context --------------------------------------------------------------
    // Creates the window's device made for the zoom when there is none, and adds a user;
    // null when no device can be made (no user is added then).
    kv::TextDevice* AcquireViewDC();
    // Lowers the user count (not below 0); the device goes at 0.
    void ReleaseViewDC();
    int DeviceUsers() const { return m_dcUsers; }
    kv::TextDevice* Device() const { return m_dc.get(); }
    class ViewDC {
    public:
        explicit ViewDC(CKVEditorView& view) : m_view(view), m_device(view.AcquireViewDC()) {}
        ~ViewDC() { if (m_device) m_view.ReleaseViewDC(); }
        ViewDC(const ViewDC&) = delete;
        ViewDC& operator=(const ViewDC&) = delete;
        kv::TextDevice* get() const { return m_device; }
    private:
        CKVEditorView& m_view;
        kv::TextDevice* m_device;
    };
    // The zoomed resolution and the zoom factor (exactly 1 within 1 %). A device made
    // before stays until its last user releases it.
    void SetZoomedResolution(int devicePixelsPerInch);

    // Drops a selected tag font for the stock font; with select, selects the font of the
    // entry (the stock font when none can be made). Returns the selected font's height.
    int SelectTagFont(bool acquire, bool select, const StackEntry* entry);
    int SelectTagFont(bool acquire, bool select) { return SelectTagFont(acquire, select, m_currentEntry); }

    // --- Settings ------------------------------------------------------------------------------
    // mode 0 all, 1 application options only, 2 display switches only.
    void LoadViewSettings(int mode);
    void SaveViewSettings();
    // Carries the switches into the document's tag definitions; with option flags
    // (count of them), the options they mark are unselected again and applied anew.
    void ApplyViewOptions(bool force, const unsigned char* optionFlags, int count);

    // --- Layout ----------------------------------------------------------------------------------
    LayoutLineTable& Lines() { return m_lines; }
    const LayoutLineTable& Lines() const { return m_lines; }
    // Lays out from first to last (kAllLines: to the end). False when layout failed:
    // the failure was reported, the table cut back to where this run began and the
    // operation should be abandoned; the document stays open.
    bool LayoutLines(long first, long last);
    // The line holding the position, laying out more lines as needed; 0 beyond a
    // complete layout.
    long LineFromPosition(long position);
    // Lays out from the line to the end under the wait cursor and repaints.
    bool RelayoutFromLine(long line);
    void GetPrintablePageSize(int& pageHeight, int& width);
    // Background work of the idle pass: ten more lines of an incomplete layout. True
    // when there was such work.
    bool IdleLayoutStep();
    // Whether the layout reaches the end of the text.
    bool IsLayoutComplete() const;
    // Cuts the table back to count lines and marks the layout pending.
    void MarkLayoutPending(long count);
    // Recomputes the lines in the window (when the client height is known), the
    // few-lines flag and the vertical scroll range.
    void UpdateScrollRange();

    // One measured chunk (see the layout rules); in layout mode it records lines.
    void LayoutChunk(LayoutState& s, long chunkLength, long position, int width, int fitWidth, bool hardBreak,
                     ChunkMode mode, int tableRow);
    // After the entry changed: its font and script level; after a start tag its margins,
    // justification and INDENT.
    void UpdateTagState(LayoutState& s, bool force, bool setRecord);
    // Layout mode: a trailing tab becomes the tab width in blanks; true when the token
    // ends with a hard break.
    bool ExpandTextToken(std::string& text, ChunkMode mode, int markAllBlanks) const;
    void NoteElementEnd(LayoutState& s);

    // --- Painting ------------------------------------------------------------------------------
    // Paints the lines that meet the area on target (the shared device when null). area
    // and window are in screen layout units: x from the window's left edge, y from the
    // top line's top; window is the visible client area.
    void OnDraw(kv::TextDevice* target, const kv::DeviceRect& area, const kv::DeviceRect& window);
    // The notices of a view's first paint; the window shows them just after that paint.
    void ShowFirstPaintNotices();
    void DrawChunk(LayoutState& s, std::string_view text, long line, int width, int lineHeight, bool lineStart);
    void DrawPageBreakLine(const LayoutState& s, long line, bool atPrevious);
    void SetTextColors(const StackEntry* entry, bool force);
    void SetSelectionColors();
    kv::DeviceColor GetBackgroundBrush(const kv::DeviceRect& rect) const;
    void FillBackground(kv::DeviceRect rect);
    void FillRectInclusive(const kv::DeviceRect& rect);
    void DrawRun(const LayoutState& s, int x, int y, std::string_view text, int lineHeight);
    // Invalidates the screen rectangle of lines from to to (-1: from alone).
    void InvalidateLines(long from, long to, bool erase);
    // After a character was typed on the caret line: repaints that line at once and, when
    // painting finds that the line no longer ends where layout said, lays the lines out
    // again and repaints them.
    void RepaintTypedCharacter(long caretLine);
    // The screen y of a line's top (from the top line); lines above the top line are negative.
    int LineTop(long line) const;

    ViewSelection m_selection;
    static constexpr kv::DeviceColor kWindowColor = 0xFFFFFF;
    static constexpr kv::DeviceColor kWindowTextColor = 0;
    static constexpr int kNoteIcon = 134;

    // --- Fields that other parts read and set --------------------------------------------------
    long m_caretPosition = 0;
    long m_caretLine = 0;
    long m_caretColumn = 0;
    int m_caretX = 0;
    int m_caretY = 0;
    StackEntry* m_currentEntry = nullptr;
    bool m_insertMode = true;
    int m_externalLeading = 0;
    long m_topLine = 0;
    long m_linesInWindow = 0;
    int m_horizontalScroll = 0;
    int m_rightEdge = 0;
    int m_pageHeight = 0;
    double m_pageMarginTop = 0;     // inches
    double m_pageMarginBottom = 0;
    bool m_tagsShown = false;
    bool m_notesShown = false;
    int m_units = 1;                // 1 English, 2 Metric, 3 both; 0 as both
    bool m_marksShown = false;
    bool m_revisionsShown = false;
    bool m_colorsShown = true;
    int m_tabWidth = 3;
    int m_viewOverrideTaken = 0;
    bool m_caretActive = true;
    bool m_keepCaret = false;
    int m_caretHeight = 0;
    bool m_statusRefresh = false;
    int m_selecting = 0;
    int m_farJump = 0;
    bool m_widenScroll = false;
    double m_indentToggle = -0.33;
    ViewApplicationOptions m_options;
    int m_baseResolution = 72;
    int m_zoomedResolution = 96;
    double m_zoomFactor = 1.0;
    long m_firstChangedLine = -1;
    bool m_fewLines = false;
    bool m_sizeChanged = false;
    bool m_hasGrids = false;
    int m_foundLast = 0;
    bool m_firstPaintPending = false;
    bool m_firstPaintNoticesShown = false;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    int m_verticalScrollMax = 1;
    int m_horizontalScrollMax = 0;

private:
    // The start state of a run from line start (position and entry of the line
    // before); false when that record no longer fits the document.
    bool RestartState(LayoutState& s, long start, long& position);
    void StartTag(LayoutState& s, StackEntry* e, long& position);
    void EndTag(LayoutState& s, StackEntry* e, long& position);
    void PlaceTagText(LayoutState& s, const StackEntry& e, long position);
    int FitWidthAfter(long position, bool blankBreaks, int width);
    static bool BlanksBreak(LayoutState& s);
    void ReadMargins(LayoutState& s);
    bool FitChunkToLine(LayoutState& s, int fitWidth);
    void CloseLine(LayoutState& s, long endOffset);
    void PageLines(long first);
    void PaintChunk(LayoutState& s, long chunkLength, long position, int width, int fitWidth, bool hardBreak,
                    int tableRow);
    void ClosePaintedLine(LayoutState& s, long endOffset);
    void BeginJustifiedReplay(LayoutState& s);
    bool RedrawAsPlaced(LayoutState& s);
    // The start state of painting from a line; false when its record no longer fits the text.
    bool PaintStartState(LayoutState& s, long line, long& position);
    void NoteLineHeight(long line);
    int ScreenX(int x) const { return x - 12 * m_horizontalScroll + 10; }
    void SetLayoutComplete(bool complete);
    std::string TagIni() const;
    std::string ReadIni(std::string_view section, std::string_view key, std::string_view def,
                        std::string_view file) const;

    ViewHost* m_host = nullptr;
    PrintablePageSource* m_pageSource = nullptr;
    LayoutGridHooks* m_grids = nullptr;
    CKVEditorDoc* m_document = nullptr;
    bool m_bound = false;
    LayoutLineTable m_lines;
    std::unique_ptr<kv::TextDevice> m_dc;
    int m_dcUsers = 0;
    bool m_tagFontSelected = false;

    // Painting state of one paint.
    kv::TextDevice* m_paintDevice = nullptr;
    kv::DeviceRect m_window;
    long m_lastPaintedLine = -1;
    kv::DeviceRect m_lastRun;
    int m_rememberedLineHeight = 0;
    bool m_lineHeightChanged = false;
    long m_lastPaintTopLine = -1;
    bool m_textColorSet = false;
    bool m_backColorSet = false;
    kv::DeviceColor m_textColor = 0;
    kv::DeviceColor m_backColor = 0;
    bool m_drawingEndTag = false;
    bool m_selectionDrawn = false;   // a selection exists in this paint
    int m_selStartX = 0, m_selEndX = 0, m_selStartTop = 0, m_selEndTop = 0;
};
