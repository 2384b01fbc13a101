/*
 * Runs one open document's view: opening it, carrying display settings between ini file, view and
 * document, reacting to edits and sharing one measuring device. OnInitialUpdate sets the order:
 * state is reset, settings are read and pushed into the document's tags, the page is measured,
 * then lines are laid out. Only after a successful layout do the document's hooks point here, so
 * that edits arrive through OnTextChanged and InvalidateLayout; the destructor cuts that link.
 * Whether layout is complete is recorded both in the line table and in the document, and the two
 * flags have to be changed together.
 */
#include "view/CKVEditorView.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <optional>

#include "document/StackEntry.h"
#include "document/TagDefinition.h"
#include "platform/Prompt.h"
#include "shell/AppIni.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"
#include "view/WaitCursor.h"

namespace {

constexpr std::size_t kIniValueSize = 7;   // the settings' read buffer: 6 characters
constexpr int kTabWidthMax = 100;

// As atoi: leading blanks, a sign and digits; anything else gives 0.
int ParseInt(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // from_chars accepts a minus but not a plus, so the plus is dropped first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    (void)ptr;
    // Text after the digits is ignored, so "12x" gives 12; a number too large for int gives 0.
    return ec == std::errc() ? value : 0;
}

// As atof, in the C locale whatever the user's.
double ParseDouble(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    (void)ptr;
    return ec == std::errc() ? value : 0;
}

std::string Decimal(int value) {
    // The longest int, -2147483648, takes 11 characters, so the conversion cannot run out of room
    // and ec needs no check.
    char buf[16];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return std::string(buf, ptr);
}

} // namespace

CKVEditorView::CKVEditorView(ViewHost* host) : m_host(host) { ResetWaitCursorCount(); }

CKVEditorView::~CKVEditorView() {
    if (m_host) m_host->ClearStatusPanes();
    if (m_document) {
        // A view whose opening failed is not bound and writes nothing, which leaves the stored
        // settings as they were. Saving must come before the hooks and lines go.
        if (m_bound) SaveViewSettings();
        // The document must not keep pointers to a view that is gone.
        m_document->SetLayoutHooks(nullptr);
        // Cleared only while it still names this view, so a view registered later keeps its link.
        if (m_document->m_saveHooks.view == this) m_document->m_saveHooks.view = nullptr;
    }
    // The device goes whatever the user count says, so no ViewDC may outlive the view.
    m_dc.reset();
    m_dcUsers = 0;
    if ((m_zoomFactor < 0.99 || m_zoomFactor > 1.01) && m_host) m_host->EmptyStyleTable();
}

// --- Initial update --------------------------------------------------------------------------

bool CKVEditorView::OnInitialUpdate(CKVEditorDoc& doc) {
    ScopedWaitCursor wait;
    bool ok = false;
    try {
        m_document = &doc;
        // Stays false until layout has succeeded; a failure anywhere below then cannot lead to
        // settings being saved.
        m_bound = false;
        m_keepCaret = false;
        m_selecting = 0;
        m_farJump = 0;
        // Passing the current value back in recomputes the zoom factor and replaces a resolution
        // below 1.
        SetZoomedResolution(m_zoomedResolution);
        m_caretPosition = 0;
        m_caretLine = 0;
        m_caretColumn = 0;
        m_caretX = m_caretY = 0;
        m_topLine = 0;
        // A raw pointer, which must not carry over from a document bound earlier.
        m_currentEntry = nullptr;
        m_pageMarginTop = m_pageMarginBottom = 0;
        m_foundLast = 0;
        m_firstChangedLine = -1;
        m_linesInWindow = 0;
        m_caretActive = true;
        if (m_host) m_host->InvalidateView(true);

        UpdateScrollRange();
        // Must precede ApplyViewOptions, which pushes the switches read here into the document,
        // and the page calculation, which needs the margins; until this call those are the zeros
        // set above.
        LoadViewSettings(0);
        ApplyViewOptions(false, nullptr, 0);

        GetPrintablePageSize(m_pageHeight, m_rightEdge);

        // Drops the lines of any earlier document and marks the table incomplete, so layout starts
        // from an empty table.
        m_lines.CutBack(0);
        // A hidden batch run shows nothing: its first line is enough to know the text
        // can be laid out, and the writer measures for itself.
        const bool hidden = Switches().hidden;
        if (hidden) m_fewLines = false;
        ok = LayoutLines(0, hidden ? 1 : kAllLines);
        if (ok) {
            m_horizontalScrollMax = m_tagsShown ? 100 : 40;
            if (m_host) m_host->SetHorizontalScrollRange(m_horizontalScrollMax);
            if (m_firstPaintPending && m_host) m_host->InvalidateView(false);
            // The hooks are set only now, so the document is not given a view whose lines failed
            // to build.
            doc.SetLayoutHooks(this);
            doc.m_saveHooks.view = this;
            m_bound = true;
        }
    } catch (const std::exception&) {
        // An exception from settings, page or layout is reported in the same way as a layout that
        // returned false.
        ok = false;
    }
    if (!ok) {
        std::string text = "Unable to open document ";
        text += doc.Title();
        text += ". This document may contain erroneous data.";
        Messages().Message(text, "Error Opening Document", kv::PromptIcon::Stop);
        doc.SetModifiedFlag(false);
        doc.SetLayoutHooks(nullptr);
        if (doc.m_saveHooks.view == this) doc.m_saveHooks.view = nullptr;
        // m_document stays set after a failure, so the destructor still clears the hooks; this
        // flag is what keeps it from saving settings.
        m_bound = false;
    }
    return ok;
}

void CKVEditorView::OnSize(int width, int height) {
    if (m_document) m_sizeChanged = true;
    // The size is kept even without a document, so that the UpdateScrollRange call in
    // OnInitialUpdate can use a size that came earlier.
    m_clientWidth = width;
    m_clientHeight = height;
    if (m_document) UpdateScrollRange();
}

// --- Document notifications --------------------------------------------------------------------

void CKVEditorView::OnTextChanged(long count, long position) {
    // Shift from the line that holds the change: lines ending before it keep their
    // offsets whatever line the caret is on.
    long from = m_lines.FindLine(position);
    if (from < 0) {
        // FindLine searches finished lines only, but in an incomplete layout the record at Count()
        // can already hold an end offset. With 5 finished lines ending at 300 and record 5 ending
        // at 340, a change at 320 shifts from record 5. Beyond that no offsets exist to shift.
        if (!m_lines.IsComplete() && position < static_cast<long>(m_lines[m_lines.Count()].endOffset))
            from = m_lines.Count();
        else
            return;
    }
    m_lines.ShiftOffsets(from, count, position);
}

long CKVEditorView::InvalidateLayout(long position) {
    // Brings the two completeness flags into line first: if only the document was marked
    // incomplete, the table is too, and FindLine reads the table's flag.
    SetLayoutComplete(IsLayoutComplete());
    const long line = m_lines.FindLine(position);
    if (line < 0) return line;
    MarkLayoutPending(line > 1 ? line - 1 : 0);
    return line;
}

bool CKVEditorView::IsLayoutComplete() const {
    return m_lines.IsComplete() && !(m_document && m_document->m_bLayoutIncomplete);
}

void CKVEditorView::SetLayoutComplete(bool complete) {
    m_lines.SetComplete(complete);
    if (m_document) m_document->m_bLayoutIncomplete = !complete;
}

void CKVEditorView::MarkLayoutPending(long count) {
    // CutBack clears the table's own flag even when it removes no lines, so only the document's
    // flag is left to set.
    m_lines.CutBack(count);
    if (m_document) m_document->m_bLayoutIncomplete = true;
}

// --- The save road -------------------------------------------------------------------------------

WriterViewSettings CKVEditorView::WriterSettings() const {
    // A copy by value: later changes to the view do not reach a writer that already has its
    // settings.
    WriterViewSettings s;
    s.leftMarginX = 10;
    s.rightEdge = m_rightEdge;
    s.zoom = m_zoomFactor;
    s.tabWidth = m_tabWidth;
    s.baseResolution = m_baseResolution;
    s.revisionsShown = m_revisionsShown;
    s.stripEmptyWhite = m_options.stripEmptyWhite;
    s.stripLines = m_options.stripLines;
    return s;
}

void CKVEditorView::SetWaitCursor(bool on) { ::SetWaitCursor(on); }

void CKVEditorView::ApplyViewOptions(const std::vector<unsigned char>* optionFlags) {
    if (optionFlags && !optionFlags->empty())
        ApplyViewOptions(false, optionFlags->data(), static_cast<int>(optionFlags->size()));
    else
        ApplyViewOptions(false, nullptr, 0);
}

void CKVEditorView::SyncStyleTableWithView(int command) {
    if (m_host) m_host->SyncStyleTable(command);
}

// --- Shared device context -----------------------------------------------------------------------

kv::TextDevice* CKVEditorView::AcquireViewDC() {
    if (!m_dc) {
        if (!m_host) return nullptr;
        m_dc = m_host->CreateDevice(m_zoomedResolution);
        if (!m_dc) return nullptr;
        // A new device starts with no tag font, so the flag must not survive from the previous
        // one.
        m_tagFontSelected = false;
    }
    // Counted only after success. A caller that got null must not release, or it would take away
    // another user's count; ViewDC follows this rule.
    ++m_dcUsers;
    return m_dc.get();
}

void CKVEditorView::ReleaseViewDC() {
    if (m_dcUsers > 0) --m_dcUsers;
    if (m_dcUsers == 0) {
        m_dc.reset();
        m_tagFontSelected = false;
    }
}

void CKVEditorView::SetZoomedResolution(int devicePixelsPerInch) {
    // Keeps the factor above zero; 96 pixels per inch is the factor 1, and 144 gives 1.5.
    if (devicePixelsPerInch < 1) devicePixelsPerInch = 96;
    m_zoomedResolution = devicePixelsPerInch;
    m_zoomFactor = m_zoomedResolution / 96.0;
    if (m_zoomFactor >= 0.99 && m_zoomFactor <= 1.01) m_zoomFactor = 1.0;
}

int CKVEditorView::SelectTagFont(bool acquire, bool select, const StackEntry* entry) {
    std::optional<ViewDC> scope;
    // The scope ends on return. If nobody else uses the device it is destroyed then, and only the
    // returned height remains; to draw in the selected font, a caller must hold the device itself.
    if (acquire) scope.emplace(*this);
    kv::TextDevice* dc = m_dc.get();
    if (!dc) return 0;
    // While painting, the paint target draws in the font the shared device measures with.
    kv::TextDevice* paint = m_paintDevice != dc ? m_paintDevice : nullptr;
    // The old tag font is let go before another is chosen, so a call without select ends with the
    // stock font and its leading.
    if (m_tagFontSelected) {
        dc->SelectStockFont();
        if (paint) paint->SelectStockFont();
        m_tagFontSelected = false;
        m_externalLeading = dc->Metrics().externalLeading;
    }
    if (select) {
        bool made = false;
        if (entry) {
            const kv::FontDescription font = entry->BuildLogFont(m_revisionsShown);
            made = dc->SelectFont(font);
            // If only the paint target fails to make the font, it draws in the stock font while
            // measuring goes on with the tag font.
            if (made && paint && !paint->SelectFont(font)) paint->SelectStockFont();
        }
        if (made) m_tagFontSelected = true;
        else {
            dc->SelectStockFont();
            if (paint) paint->SelectStockFont();
        }
        const kv::FontMetrics metrics = dc->Metrics();
        m_externalLeading = metrics.externalLeading;
        return metrics.height;
    }
    return dc->Metrics().height;
}

// --- Settings -------------------------------------------------------------------------------------

std::string CKVEditorView::TagIni() const { return m_document ? m_document->m_szIniName : std::string(); }

std::string CKVEditorView::ReadIni(std::string_view section, std::string_view key, std::string_view def,
                                   std::string_view file) const {
    AppIni* ini = Services().ini;
    // A view without a document has an empty file name, so its reads also end in the defaults.
    if (!ini || file.empty()) return std::string(def);
    return ini->GetIniString(section, key, def, kIniValueSize, file);
}

void CKVEditorView::LoadViewSettings(int mode) {
    const std::string tagIni = TagIni();
    SwitchFlags& sw = Switches();
    if (mode == 0 || mode == 2) {
        // A later re-read keeps the override this view took when it opened.
        if (mode == 0 || sw.viewOverride != 0) m_viewOverrideTaken = sw.viewOverride;
        // The override is used up by the view that takes it: the next view to open finds 0 and
        // reads its own ini values unless the switch is set again.
        sw.viewOverride = 0;
    }
    if (mode == 0) {
        m_pageMarginTop = ParseDouble(ReadIni("MARGINS", "TOP", "1.0", tagIni));
        m_pageMarginBottom = ParseDouble(ReadIni("MARGINS", "BOT", "1.0", tagIni));
        // "250" becomes 100, while "-4" and unreadable text become 0.
        m_tabWidth = std::clamp(ParseInt(ReadIni("DESKTOP", "TABS", "3", tagIni)), 0, kTabWidthMax);
        m_marksShown = ParseInt(ReadIni("DESKTOP", "RETURNS", "0", tagIni)) != 0;
        if (m_document) m_document->m_bRevisionMarking = ParseInt(ReadIni("DESKTOP", "REDLINING", "0", tagIni)) != 0;
        m_colorsShown = ParseInt(ReadIni("KVEditor", "COLOR", "1", tagIni)) != 0;
        m_foundLast = ParseInt(ReadIni("FIND", "FOUNDLAST", "0", "kvsgml.ini"));
    }
    if (mode == 0 || mode == 2) {
        // Override 1 replaces all four display values with the switches, and SaveViewSettings then
        // leaves their stored values alone.
        if (m_viewOverrideTaken == 1) {
            m_tagsShown = sw.showTags;
            m_notesShown = sw.showNotes;
            m_revisionsShown = sw.showRevisions;
            m_units = sw.units;
        } else {
            m_tagsShown = ParseInt(ReadIni("DESKTOP", "TAGS", "0", tagIni)) != 0;
            m_notesShown = ParseInt(ReadIni("DESKTOP", "NOTES", "0", tagIni)) != 0;
            m_revisionsShown = ParseInt(ReadIni("DESKTOP", "REDLINES", "0", tagIni)) != 0;
            m_units = ParseInt(ReadIni("DESKTOP", "UNITS", "0", tagIni));
            // The forced tags view wins over the document's report kinds, which otherwise turn
            // tags off.
            if (sw.forceTagsView) m_tagsShown = true;
            else if (m_document && m_document->m_nReportKinds != 0) m_tagsShown = false;
            // Override 2 is partial: tags and notes still come from the ini file, while units and
            // revision marking come from the switches. Revisions follow the marking unless the
            // program keeps the last revision view.
            if (m_viewOverrideTaken == 2) {
                m_units = sw.units;
                if (m_document) m_document->m_bRevisionMarking = sw.markRevisions;
                if (!Program().useLastRevisionView && m_document) m_revisionsShown = m_document->m_bRevisionMarking;
            }
        }
    }
    if (mode == 0 || mode == 1) {
        const ProgramSettings& p = Program();
        m_options.validateOnSave = p.validate && !sw.hidden;
        m_options.skipHiLines = p.skipHiLines;
        m_options.skipHiSpaces = p.skipHiSpaces;
        m_options.displayMouseHints = p.displayMouseHints;
        // A setting of 2 turns on only the first of these two, 1 turns on both and 0 neither.
        m_options.stripHiddenTaiAsk = p.stripHiddenTai >= 1;
        m_options.stripHiddenTaiOne = p.stripHiddenTai == 1;
        m_options.pauseCursorForTags = p.pauseCursorForTags;
        m_options.stripEmptyWhite = p.stripEmptyWhite;
        m_options.stripLines = p.stripLines;
        m_options.useRefDlg = p.useRefDlg;
    }
}

void CKVEditorView::SaveViewSettings() {
    // Without a laid-out line the switches were never put to use, so nothing is stored.
    if (!m_document || !m_bound || m_lines.LaidOutLines() < 1) return;
    AppIni* ini = Services().ini;
    const std::string tagIni = TagIni();
    if (!ini || tagIni.empty()) return;
    auto write = [&](std::string_view key, int value) {
        ini->WriteIniString("DESKTOP", key, Decimal(value), tagIni, false);
    };
    write("RETURNS", m_marksShown ? 1 : 0);
    // Switch values taken for one session must not overwrite the user's stored choice.
    if (m_viewOverrideTaken != 1) {
        write("TAGS", m_tagsShown ? 1 : 0);
        write("NOTES", m_notesShown ? 1 : 0);
        write("REDLINES", m_revisionsShown ? 1 : 0);
        write("UNITS", m_units);
    }
    write("REDLINING", m_document->m_bRevisionMarking ? 1 : 0);
}

void CKVEditorView::ApplyViewOptions(bool force, const unsigned char* optionFlags, int count) {
    if (!m_document) return;
    CKVEditorDoc& doc = *m_document;
    // Find makes the tag current and SetCurrentHidden acts on the current tag, so the two must
    // stay together; a tag the document lacks is skipped.
    auto hide = [&](std::string_view name, bool hidden) {
        if (doc.TSGMLArray::Find(name)) doc.SetCurrentHidden(hidden);
    };
    // Without force only a switch that is off is carried over. Turning notes or revisions back on
    // therefore needs force, or their tags stay hidden.
    if (!m_notesShown || force) {
        hide("NTE", !m_notesShown);
        hide("HDR", !m_notesShown);
    }
    if (!m_revisionsShown || force) {
        hide("DEL", !m_revisionsShown);
        // Added text is not hidden but loses its styling, so it reads as ordinary text while
        // deleted text disappears.
        if (doc.TSGMLArray::Find("ADD")) doc.SetCurrentUnstyled(!m_revisionsShown);
    }
    // Units 1 hides MET, 2 hides ENG, and 0 or 3 hides neither. Going from 1 to 3 needs force to
    // show MET again.
    if (m_units != 3 || force) {
        hide("MET", m_units == 1);
        hide("ENG", m_units == 2);
    }
    SyncStyleTableWithView(0);
    if (optionFlags && count >= 1 && !doc.m_pTailorOptions.empty()) {
        bool any = false;
        // The two lists may differ in length; flags or options without a partner are left out.
        const std::size_t n = std::min(doc.m_pTailorOptions.size(), static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < n; ++i) {
            if (!optionFlags[i]) continue;
            doc.m_pTailorOptions[i].selected = false;
            any = true;
        }
        // Applied once after all flagged options are unselected, and not at all when no flag was
        // set.
        if (any) doc.ApplyTailoringOptions(doc.m_pTailorOptions, true);
    }
}

// --- Page --------------------------------------------------------------------------------------------

void CKVEditorView::GetPrintablePageSize(int& pageHeight, int& width) {
    int rootLeft = 0, rootRight = 0;
    bool centred = false;
    // Measured at the base resolution, not the zoomed one, so zooming does not change the page
    // width. Without a document both margins stay 0.
    if (m_document) m_document->GetRootMarginsInPixels(rootLeft, rootRight, centred, m_baseResolution);
    std::optional<PrinterPage> printer;
    // With no source the optional stays empty, and the fallback page is used.
    if (m_pageSource) printer = m_pageSource->DefaultPrinterPage();
    const PrintablePageSize size =
        ComputePrintablePageSize(printer, m_pageMarginTop, m_pageMarginBottom, rootLeft, rootRight);
    pageHeight = size.pageHeight;
    width = size.width;
}
