// The wx text device in a real X server (run under xvfb-run): measuring does not
// follow the zoom, so a document laid out at two zooms has the same line table.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/init.h>

#include <memory>
#include <string>
#include <vector>

#include "../../unit/document/EditFixture.h"
#include "view/CKVEditorView.h"
#include "view/ui/WxTextDevice.h"

namespace {

// These tests measure, lay out and paint with the wx text device on in-memory bitmaps, then
// compare widths, pixels and whole line tables. The view asks its host for a measuring device at a
// given resolution, while painting uses a second device built on a DC that the test owns. A layout
// test builds the document, calls OnInitialUpdate, copies the line table and then changes the zoom
// before it lays out or paints again. All of it relies on main, which starts wx before the first
// test and shuts it down after the last.
class MemoryHost : public ViewHost {
public:
    std::unique_ptr<kv::TextDevice> CreateDevice(int zoomedResolution) override {
        auto dc = std::make_unique<wxMemoryDC>();
        dc->SelectObject(bitmap);
        // The device takes ownership of the DC, so the caller has only one object to keep.
        return std::make_unique<WxTextDevice>(std::move(dc), zoomedResolution);
    }
    wxBitmap bitmap{400, 300};
};

// Each of the 40 rounds adds a paragraph with several tagged runs and a list item, so line breaks
// depend on the widths of different fonts.
std::string Section() {
    std::string s = "<SEC><STL>A Section Title\x14</STL>";
    for (int i = 0; i < 40; ++i)
        s += "<TXT>Provide <HL1>materials</HL1> and workmanship as <SRF>01 33 00</SRF> requires, "
             "with <HL3>bold</HL3> words and numbers 1234567890 in Courier.\x14</TXT>"
             "<LST><ITM>An item of the list, wrapped over the line end at least once or twice.\x14</ITM></LST>";
    return s + "</SEC>";
}

// The body of the bundled sample section.
constexpr const char* kSampleBody =
    "<SEC><HDR>Sample Project</HDR><SCN>SECTION 09 91 23</SCN><STL>INTERIOR PAINTING</STL><PRT>PART 1 GENERAL"
    "<SPT>1.1 SUMMARY<TXT>This section covers the painting of interior surfaces.</TXT><TXT>Work includes <ADD>"
    "primers and </ADD>finish coats<DEL> only</DEL>.</TXT></SPT><SPT>1.2 REFERENCES<REF><ORG>ASTM INTERNATIONAL"
    "</ORG><RID>ASTM D4258</RID><RTL>Surface Cleaning Concrete for Coating</RTL></REF></SPT></PRT><PRT>PART 2 "
    "PRODUCTS<SPT>2.1 MATERIALS<LST>Primer: <ENG>1 gallon</ENG><MET>3.8 liters</MET> per 300 square feet.</LST>"
    "<NTE>Edit the list below for the project.</NTE></SPT></PRT><END></SEC>";

} // namespace

// Adds nothing to EditFixture; it gives the tests a suite name of their own along with its doc and
// Build.
class WxTextDeviceTest : public EditFixture {};

TEST_F(WxTextDeviceTest, MeasuresInPointsWhateverTheZoom) {
    MemoryHost host;
    std::unique_ptr<kv::TextDevice> at100 = host.CreateDevice(96);
    std::unique_ptr<kv::TextDevice> at200 = host.CreateDevice(192);
    kv::FontDescription courier;
    // Layout units are points, 72 to the inch, so this asks for a 10-point face at either
    // resolution.
    courier.height = -10;
    courier.faceName = "Courier New";
    ASSERT_TRUE(at100->SelectFont(courier));
    ASSERT_TRUE(at200->SelectFont(courier));
    const kv::TextExtent a = at100->Extent("Provide materials");
    EXPECT_EQ(a, at200->Extent("Provide materials"));
    // A 10-point fixed-pitch face: 6 points a character.
    EXPECT_NEAR(a.width, 17 * 6, 3);
    EXPECT_GE(at100->Metrics().height, 10);
    std::vector<int> widths;
    at100->PartialExtents("abc", widths);
    // One running width for each character, so the last is the width of the whole string.
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_LT(widths[0], widths[2]);
    // 72 points are one inch, which is 192 pixels at 192 dpi, and 36 points are half of that, 96.
    EXPECT_EQ(at200->LayoutToDevice({72, 36}), (kv::DevicePoint{192, 96}));
}

TEST_F(WxTextDeviceTest, WordsHoldingTheCodePagesUndefinedBytesAreMeasuredAndDrawn) {
    MemoryHost host;
    std::unique_ptr<kv::TextDevice> device = host.CreateDevice(96);
    kv::FontDescription courier;
    courier.height = -10;
    courier.faceName = "Courier New";
    ASSERT_TRUE(device->SelectFont(courier));
    const int plain = device->Extent("word").width;
    ASSERT_GT(plain, 0);
    // A hex escape takes in every hex digit that follows it. These end where they should because
    // the next letter is r, which is not one.
    for (const char* word : {"wo\x81rd", "wo\x8Drd", "wo\x8Frd", "wo\x90rd", "wo\x9Drd", "\x81"}) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(word[std::string_view(word).size() - 1])));
        EXPECT_GT(device->Extent(word).width, 0);
        std::vector<int> widths;
        device->PartialExtents(word, widths);
        // One width per byte: "wo\x81rd" must give 5, so the undefined byte may not be dropped
        // from the count.
        ASSERT_EQ(widths.size(), std::string_view(word).size());
        EXPECT_GT(widths.back(), 0);
    }
    // The extra byte may add width but must not take any from the four letters around it.
    EXPECT_GE(device->Extent("wo\x81rd").width, plain);
    // Drawing it leaves ink: a word of dark pixels on the white bitmap.
    wxBitmap target(200, 40);
    {
        wxMemoryDC dc(target);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        // This device draws on a DC it does not own, so the DC is declared first and outlives it.
        WxTextDevice paint(dc, 96);
        ASSERT_TRUE(paint.SelectFont(courier));
        paint.SetTextColor(0);
        paint.DrawText({0, 0}, "wo\x81rd", nullptr);
        // The bitmap is released from the DC before its pixels are read below.
        dc.SelectObject(wxNullBitmap);
    }
    const wxImage image = target.ConvertToImage();
    int dark = 0;
    // Five characters of 6 points are 30 points, or 40 pixels at 96 dpi, so a 60 by 20 corner has
    // room for the word.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) dark += image.GetRed(x, y) < 128 ? 1 : 0;
    EXPECT_GT(dark, 0);
}

TEST_F(WxTextDeviceTest, ZoomNeverMovesALineBreak) {
    MemoryHost host;
    doc.m_szIniName = "SECTION.INI";
    Build(Section());
    CKVEditorView view(&host);
    ASSERT_TRUE(view.OnInitialUpdate(doc));
    // Holds copies, since the next layout replaces the lines in the view.
    std::vector<LayoutLine> first;
    for (long i = 0; i < view.Lines().LaidOutLines(); ++i) first.push_back(view.Lines()[i]);
    // 40 paragraphs, 40 list items and the title need at least 81 lines, so a shorter table means
    // that layout stopped early.
    ASSERT_GT(first.size(), 80u);
    // 77 and 250 are uneven scales of 96 dpi, where rounding to whole pixels would be the most
    // likely to shift a break.
    for (int resolution : {144, 120, 77, 250}) {
        view.SetZoomedResolution(resolution);
        ASSERT_TRUE(view.LayoutLines(0, CKVEditorView::kAllLines));
        std::vector<LayoutLine> again;
        for (long i = 0; i < view.Lines().LaidOutLines(); ++i) again.push_back(view.Lines()[i]);
        EXPECT_TRUE(again == first) << "at " << resolution << " dpi";
    }
}

// Painting measures as layout does: a paint on the window's device after a fresh
// layout finds every line ending where layout put it.
class WxPaintReplay : public EditFixture, public ::testing::WithParamInterface<std::string> {};

INSTANTIATE_TEST_SUITE_P(Sections, WxPaintReplay,
                         ::testing::Values(Section(), std::string(kSampleBody)));

TEST_P(WxPaintReplay, AfterLayoutFindsNoChangedLine) {
    MemoryHost host;
    doc.m_szIniName = "SECTION.INI";
    Build(GetParam());
    CKVEditorView view(&host);
    ASSERT_TRUE(view.OnInitialUpdate(doc));
    std::vector<LayoutLine> laidOut;
    for (long i = 0; i < view.Lines().LaidOutLines(); ++i) laidOut.push_back(view.Lines()[i]);
    for (int resolution : {96, 144}) {
        SCOPED_TRACE(resolution);
        view.SetZoomedResolution(resolution);
        wxBitmap target(1200, 1600);
        wxMemoryDC dc(target);
        // Takes the same resolution as the view was given above, so that layout and painting work
        // at one zoom.
        WxTextDevice paint(dc, resolution);
        view.OnDraw(&paint, {0, 0, 900, 1200}, {0, 0, 900, 1200});
        // -1 means that painting found no line whose end differs from the layout.
        EXPECT_EQ(view.m_firstChangedLine, -1) << "at " << resolution << " dpi";
        std::vector<LayoutLine> after;
        for (long i = 0; i < view.Lines().LaidOutLines(); ++i) after.push_back(view.Lines()[i]);
        EXPECT_TRUE(after == laidOut);
        dc.SelectObject(wxNullBitmap);
    }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Set before wxEntryStart so that wx uses this application object; wx owns it and deletes it
    // during cleanup.
    wxApp::SetInstance(new wxApp());
    // Fails when there is no display to connect to. The value 2 differs from the 0 or 1 of a test
    // run.
    if (!wxEntryStart(argc, argv)) return 2;
    // The result is kept so that the cleanup below runs before main returns it.
    const int result = RUN_ALL_TESTS();
    WxTextDevice::ClearMeasureCache();   // its fonts go before the toolkit does
    wxEntryCleanup();
    return result;
}
