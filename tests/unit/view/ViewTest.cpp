/*
 * Checks where a view gets its settings, when it writes them back and how it shares its measuring
 * device. The settings tests write INI keys or set switches first and bind the view afterwards,
 * because binding reads them and lays out the text at once. Tests of saving keep the view in an
 * inner block, since its destruction is what writes the INI. The remaining tests count device
 * users, follow the program-wide wait cursor count and work out the page size with and without a
 * printer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ViewFixture.h"
#include "document/StackEntry.h"
#include "document/TagDefinition.h"
#include "platform/IniFile.h"
#include "shell/ProgramSettings.h"
#include "view/WaitCursor.h"

namespace {

// Counts the requests to empty the style table, so a test can tell whether closing a view made
// one.
class CountingHost : public FixedHost {
public:
    void EmptyStyleTable() override { ++emptied; }
    int emptied = 0;
};

} // namespace

// A view whose settings come from the document kind's INI in the fixture's INI folder.
class ViewSettings : public ViewFixture {
protected:
    ViewSettings() : scope(MakeScope()) {}
    CoreServices MakeScope() {
        CoreServices s;
        s.ini = &ini;
        s.prompt = &prompt;
        s.fonts = fonts.get();
        s.program = &program;
        s.switches = &switches;
        return s;
    }
    // The same name that the fixture's SetUp gives the document, so keys written here are the ones
    // the view reads.
    std::string TagIni() const { return iniDir.File("SECTION.INI"); }
    void SetDesktop(std::string_view key, std::string_view value) {
        ASSERT_TRUE(kv::IniFile::WriteString(TagIni(), "DESKTOP", key, value));
    }
    std::optional<std::string> Desktop(std::string_view key) const {
        return kv::IniFile::GetString(TagIni(), "DESKTOP", key);
    }

    // Declared before scope because MakeScope takes the addresses of both: they must exist before
    // the services are installed and outlive them.
    ProgramSettings program;
    SwitchFlags switches;
    ScopedServices scope;
};

TEST_F(ViewSettings, ReadsTheKindsSettings) {
    SetDesktop("TAGS", "1");
    SetDesktop("NOTES", "1");
    SetDesktop("UNITS", "2");
    SetDesktop("TABS", "5");
    SetDesktop("RETURNS", "1");
    SetDesktop("REDLINING", "1");
    ASSERT_TRUE(kv::IniFile::WriteString(TagIni(), "MARGINS", "TOP", "0.5"));
    ASSERT_TRUE(kv::IniFile::WriteString(TagIni(), "MARGINS", "BOT", "0.5"));
    program.skipHiLines = 7;
    switches.hidden = true;
    Open("<SEC><TXT>a <NTE>n</NTE> <ENG>e</ENG><MET>m</MET></TXT></SEC>");
    EXPECT_TRUE(view.m_tagsShown);
    EXPECT_TRUE(view.m_notesShown);
    // REDLINES, which decides whether revisions are shown, was left unset. REDLINING is a separate
    // key and only turns on the document's revision marking.
    EXPECT_FALSE(view.m_revisionsShown);
    EXPECT_EQ(view.m_units, 2);
    EXPECT_EQ(view.m_tabWidth, 5);
    EXPECT_TRUE(view.m_marksShown);
    EXPECT_TRUE(doc.m_bRevisionMarking);
    EXPECT_EQ(view.m_options.skipHiLines, 7);
    EXPECT_FALSE(view.m_options.validateOnSave);
    // Two half-inch margins take 72 units, less 18: 811 - 54 = 757. The default inch margins give
    // 811 - (144 - 18) = 685, the height expected without a printer in the last test.
    EXPECT_EQ(view.m_pageHeight, 811 - (72 - 18));
    EXPECT_EQ(view.m_rightEdge, 468);
    // Metric only: English text is hidden, notes shown, deletions hidden.
    EXPECT_TRUE(doc.DecodeTagMarker(PosOfTag("<ENG>"))->IsHidden());
    EXPECT_FALSE(doc.DecodeTagMarker(PosOfTag("<MET>"))->IsHidden());
    EXPECT_FALSE(doc.DecodeTagMarker(PosOfTag("<NTE>"))->IsHidden());
    // With revisions not shown, deleted text disappears while added text stays and merely loses
    // its styling.
    EXPECT_TRUE(doc.TSGMLArray::Find("DEL")->formatFlags & TF_HIDDEN);
    EXPECT_TRUE(doc.TSGMLArray::Find("ADD")->formatFlags & TF_UNSTYLED);
}

TEST_F(ViewSettings, AHiddenRunLaysOutTheFirstLineOnly) {
    std::string body;
    for (int i = 0; i < 40; ++i) body += "<TXT>paragraph " + std::to_string(i) + "\x14</TXT>";
    Build("<SEC>" + body + "</SEC>");
    // Both views bind the same document in turn, so only the switch can account for the different
    // number of lines.
    for (bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        switches.hidden = hidden;
        CKVEditorView v(&host);
        ASSERT_TRUE(v.OnInitialUpdate(doc));
        EXPECT_TRUE(v.IsBound());
        if (hidden) {
            EXPECT_EQ(v.Lines().LaidOutLines(), 1);
            EXPECT_FALSE(v.IsLayoutComplete());
        } else {
            // Each paragraph ends in a hard break, so 40 paragraphs need at least 40 lines.
            EXPECT_GE(v.Lines().LaidOutLines(), 40);
            EXPECT_TRUE(v.IsLayoutComplete());
        }
    }
}

TEST_F(ViewSettings, DefaultsHideNotesAndRevisions) {
    Open("<SEC><TXT>a <NTE>n</NTE></TXT></SEC>");
    EXPECT_FALSE(view.m_tagsShown);
    EXPECT_EQ(view.m_units, 0);
    EXPECT_EQ(view.m_tabWidth, 3);
    EXPECT_TRUE(view.m_colorsShown);
    EXPECT_TRUE(doc.DecodeTagMarker(PosOfTag("<NTE>"))->IsHidden());
    EXPECT_TRUE(doc.TSGMLArray::Find("HDR")->formatFlags & TF_HIDDEN);
    // Units 0 counts as both.
    EXPECT_FALSE(doc.TSGMLArray::Find("ENG")->formatFlags & TF_HIDDEN);
    EXPECT_FALSE(doc.TSGMLArray::Find("MET")->formatFlags & TF_HIDDEN);
}

TEST_F(ViewSettings, SwitchOverrideShowsTagsAndIsNotSaved) {
    SetDesktop("TAGS", "0");
    SetDesktop("UNITS", "1");
    // The override must be set before binding, which takes it and resets it to 0, so a later view
    // would not get it again.
    switches.viewOverride = 1;
    switches.showTags = true;
    switches.units = 3;
    {
        CKVEditorView v(&host);
        Build("<SEC><TXT>a</TXT></SEC>");
        ASSERT_TRUE(v.OnInitialUpdate(doc));
        EXPECT_TRUE(v.m_tagsShown);
        EXPECT_EQ(v.m_units, 3);
        EXPECT_EQ(switches.viewOverride, 0);   // taken by this view
        v.LoadViewSettings(2);                 // a re-read keeps what it took
        EXPECT_TRUE(v.m_tagsShown);
        v.m_marksShown = true;
    }
    // The view closed with tags shown and units 3, yet the INI keeps its old 0 and 1, because
    // overridden values are not written. RETURNS was not overridden, so the change to the marks is
    // saved.
    EXPECT_EQ(Desktop("TAGS"), "0");
    EXPECT_EQ(Desktop("UNITS"), "1");
    EXPECT_EQ(Desktop("RETURNS"), "1");
    EXPECT_EQ(Desktop("REDLINING"), "0");
}

TEST_F(ViewSettings, ClosingSavesTheSwitches) {
    {
        CKVEditorView v(&host);
        Build("<SEC><TXT>a</TXT></SEC>");
        ASSERT_TRUE(v.OnInitialUpdate(doc));
        v.m_tagsShown = true;
        v.m_units = 2;
    }
    EXPECT_EQ(Desktop("TAGS"), "1");
    // NOTES and REDLINES were never set by this test: closing writes the switches that still have
    // their defaults too.
    EXPECT_EQ(Desktop("NOTES"), "0");
    EXPECT_EQ(Desktop("REDLINES"), "0");
    EXPECT_EQ(Desktop("UNITS"), "2");
}

TEST_F(ViewSettings, ReportFilesOpenWithTagsHidden) {
    SetDesktop("TAGS", "1");
    // A nonzero report kind outweighs TAGS=1 in the INI, and forceTagsView in turn outweighs the
    // report kind.
    doc.m_nReportKinds = 1;
    Open("<SEC><TXT>a</TXT></SEC>");
    EXPECT_FALSE(view.m_tagsShown);
    switches.forceTagsView = true;
    view.LoadViewSettings(2);
    EXPECT_TRUE(view.m_tagsShown);
}

TEST_F(ViewSettings, UnitsAndRevisionMarkingFromTheSwitches) {
    SetDesktop("REDLINES", "1");
    switches.viewOverride = 2;
    switches.units = 2;
    // REDLINES=1 asks for revisions to be shown, but the override turns marking off and that wins.
    switches.markRevisions = false;
    Open("<SEC><TXT>a</TXT></SEC>");
    EXPECT_EQ(view.m_units, 2);
    EXPECT_FALSE(view.m_revisionsShown);   // follows the revision marking
    EXPECT_EQ(view.m_viewOverrideTaken, 2);
}

TEST_F(ViewSettings, ReappliedOptionsAreUnselected) {
    Open("<SEC><TXT><TAI OPT=\"A\">a</TAI><TAI OPT=\"B\">b</TAI></TXT></SEC>");
    doc.m_pTailorOptions = {{"A", true}, {"B", true}};
    // Flags match the options by index and a 1 unselects: A goes from selected to unselected and
    // its text is hidden, while B keeps its selection.
    const std::vector<unsigned char> flags{1, 0};
    view.ApplyViewOptions(&flags);
    EXPECT_FALSE(doc.m_pTailorOptions[0].selected);
    EXPECT_TRUE(doc.m_pTailorOptions[1].selected);
    StackEntry* a = doc.FindEnclosingTagByName("TAI", Find("a"));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->IsHidden());
}

class ViewDevice : public ViewFixture {};

TEST_F(ViewDevice, NestedUsersShareOneDevice) {
    Open("<SEC><TXT>a</TXT></SEC>");
    // Opening the document lays it out, which may already have created devices, so the count is
    // compared with this starting value.
    const int before = host.created;
    kv::TextDevice* outer = view.AcquireViewDC();
    ASSERT_TRUE(outer);
    kv::TextDevice* inner = view.AcquireViewDC();
    EXPECT_EQ(inner, outer);
    EXPECT_EQ(view.DeviceUsers(), 2);
    view.ReleaseViewDC();
    EXPECT_EQ(view.Device(), outer);   // survives the inner release
    view.ReleaseViewDC();
    EXPECT_EQ(view.Device(), nullptr);
    // One release more than there were acquires: the user count stays at 0 instead of going
    // negative.
    view.ReleaseViewDC();
    EXPECT_EQ(view.DeviceUsers(), 0);
    EXPECT_EQ(host.created, before + 1);
    {
        CKVEditorView::ViewDC scope(view);
        EXPECT_EQ(view.DeviceUsers(), 1);
    }
    EXPECT_EQ(view.DeviceUsers(), 0);
}

TEST_F(ViewDevice, TagFontFallsBackToTheStockFont) {
    Open("<SEC><TXT>a<HL3>b</HL3></TXT></SEC>");
    CKVEditorView::ViewDC scope(view);
    // The cast holds because FixedHost creates only this device type.
    auto* device = static_cast<kv::FixedMetricDevice*>(scope.get());
    StackEntry* bold = doc.DecodeTagMarker(PosOfTag("<HL3>"));
    EXPECT_EQ(view.SelectTagFont(false, true, bold), 12);
    EXPECT_TRUE(device->CurrentFont().IsBold());
    EXPECT_EQ(view.m_externalLeading, 1);
    // The device now refuses this face, so the same bold request ends in the stock font instead of
    // failing.
    device->refusedFace = "Courier New";
    view.SelectTagFont(false, true, bold);
    EXPECT_EQ(device->CurrentFont(), kv::StockFixedFont());
}

TEST_F(ViewDevice, ClosingAtAnotherZoomEmptiesTheStyleTable) {
    CountingHost counting;
    {
        CKVEditorView v(&counting);
        // 144 / 96 gives a factor of 1.5, so closing empties the table once. The second view ends
        // at 96 / 96 = 1.0 and leaves the count at 1.
        v.SetZoomedResolution(144);
        EXPECT_DOUBLE_EQ(v.m_zoomFactor, 1.5);
    }
    EXPECT_EQ(counting.emptied, 1);
    {
        CKVEditorView v(&counting);
        v.SetZoomedResolution(96);
        EXPECT_DOUBLE_EQ(v.m_zoomFactor, 1.0);
    }
    EXPECT_EQ(counting.emptied, 1);
}

TEST_F(ViewDevice, TheWriterMeasuresWithTheViewsSettings) {
    Open("<SEC><TXT>a</TXT></SEC>");
    // Binding registers the view with the document's save hooks, through which the writer gets the
    // same edge, tab width and left margin as the layout.
    EXPECT_EQ(doc.m_saveHooks.view, &view);
    const WriterViewSettings s = view.WriterSettings();
    EXPECT_EQ(s.rightEdge, 468);
    EXPECT_EQ(s.tabWidth, 3);
    EXPECT_EQ(s.leftMarginX, 10);
    ASSERT_TRUE(view.AcquireDevice());
    view.ReleaseDevice();
    EXPECT_EQ(view.DeviceUsers(), 0);
}

TEST(WaitCursor, CountsProgramWide) {
    std::vector<bool> shown;
    SetWaitCursorHandler([&](bool on) { shown.push_back(on); });
    // The count is shared by the whole program, so it is cleared in case something earlier left it
    // above 0.
    ResetWaitCursorCount();
    EXPECT_EQ(SetWaitCursor(true), 1);
    EXPECT_EQ(SetWaitCursor(true), 2);
    EXPECT_EQ(SetWaitCursor(false), 1);
    EXPECT_EQ(shown, (std::vector<bool>{true}));    // still the hourglass
    EXPECT_EQ(SetWaitCursor(false), 0);
    EXPECT_EQ(SetWaitCursor(false), 0);              // an extra off stays at 0
    // Going from 1 to 2 and back to 1 calls no handler. Each off that leaves the count at 0 does,
    // even the extra one, hence the second false.
    EXPECT_EQ(shown, (std::vector<bool>{true, false, false}));
    // The handler holds a reference to the local vector, so it must be removed before the test
    // returns.
    SetWaitCursorHandler(nullptr);
}

namespace {
// Stands in for the printer: an empty page means there is none, and the view uses its fallback
// page.
class FixedPrinter : public PrintablePageSource {
public:
    std::optional<PrinterPage> DefaultPrinterPage() override { return page; }
    std::optional<PrinterPage> page;
};
} // namespace

TEST_F(ViewDevice, ThePageComesFromThePrinterWhenThereIsOne) {
    FixedPrinter printer;
    printer.page = PrinterPage{2550, 3300, 50, 300, 300};   // letter at 300 dpi
    // Set before opening, because binding works out the page size and wraps the lines to it.
    view.SetPageSource(&printer);
    Open("<SEC><TXT>a</TXT></SEC>");
    // In points, 3300 / 300 * 72 = 792 and 50 / 300 * 72 = 12, so the height is 792 - 132 + 19 =
    // 679. The width is 2550 / 300 * 72 = 612, less 144 for the margins: 468.
    EXPECT_EQ(view.m_pageHeight, 792 - (144 - 12) + 19);
    EXPECT_EQ(view.m_rightEdge, 468);
    printer.page.reset();
    // The results come back through the two arguments, so the view's own fields are updated in
    // place.
    view.GetPrintablePageSize(view.m_pageHeight, view.m_rightEdge);
    EXPECT_EQ(view.m_pageHeight, 685);
}
