// Painting replays layout against a recording device: a fresh layout paints without a
// changed line, a stale one is found and handed back, and what is drawn follows the
// view's switches, the revision colours and the selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewFixture.h"
#include "document/TagMarker.h"

namespace {

using Drawn = kv::FixedMetricDevice::Drawn;

// Channels of a COLORREF (0x00BBGGRR).
int Red(kv::DeviceColor c) { return static_cast<int>(c & 0xFF); }
int Green(kv::DeviceColor c) { return static_cast<int>((c >> 8) & 0xFF); }
int Blue(kv::DeviceColor c) { return static_cast<int>((c >> 16) & 0xFF); }

std::string Section() {
    std::string s = "<SEC><STL>A Centred Section Title\x14</STL>";
    for (int i = 0; i < 12; ++i)
        s += "<TXT>Provide materials and workmanship as <SRF>01 33 00</SRF> requires, with words that wrap "
             "over the line end at least once.\x14</TXT>"
             "<LST><ITM>An item of the list, wrapped over the line end at least once or twice.\x14</ITM></LST>";
    return s + "</SEC>";
}

} // namespace

class PaintTest : public ViewFixture {
protected:
    // Paints the whole window (800 by 2000 units) on a recording device.
    void PaintAll() {
        device.drawn.clear();
        view.OnDraw(&device, {0, 0, 800, 2000}, {0, 0, 800, 2000});
    }
    std::vector<Drawn> Texts() const {
        std::vector<Drawn> out;
        for (const Drawn& d : device.drawn)
            if (d.kind == Drawn::Kind::Text) out.push_back(d);
        return out;
    }
    std::string AllText() const {
        std::string s;
        for (const Drawn& d : Texts()) s += d.text;
        return s;
    }
    const Drawn* TextContaining(std::string_view part) const {
        for (const Drawn& d : device.drawn)
            if (d.kind == Drawn::Kind::Text && d.text.find(part) != std::string::npos) return &d;
        return nullptr;
    }
    kv::FixedMetricDevice device;
};

TEST_F(PaintTest, FreshLayoutPaintsWithoutAChangedLine) {
    Open(Section());
    const std::vector<LayoutLine> laidOut = Records();
    ASSERT_GT(laidOut.size(), 30u);
    PaintAll();
    EXPECT_EQ(view.m_firstChangedLine, -1);
    EXPECT_EQ(FirstDifference(laidOut, Records()), "");
    // Everything up to the window's bottom is drawn, each word once.
    EXPECT_NE(AllText().find("Provide "), std::string::npos);
    const Drawn* title = TextContaining("Centred");
    ASSERT_NE(title, nullptr);
    // The centred title is drawn at its offset only, never first at the left edge.
    int titleDraws = 0;
    for (const Drawn& d : Texts()) titleDraws += d.text.find("Centred") != std::string::npos;
    EXPECT_EQ(titleDraws, 1);
    EXPECT_EQ(title->where.left, laidOut[0].indent + 6 * 2 + 10);   // after "A "
    EXPECT_GT(title->where.left, 100);
    // No fill after a text covers it.
    for (std::size_t i = 0; i < device.drawn.size(); ++i) {
        const Drawn& t = device.drawn[i];
        if (t.kind != Drawn::Kind::Text) continue;
        for (std::size_t j = i + 1; j < device.drawn.size(); ++j) {
            const Drawn& f = device.drawn[j];
            if (f.kind == Drawn::Kind::Fill && f.where.left <= t.where.left && f.where.right > t.where.left &&
                f.where.top <= t.where.top && f.where.bottom > t.where.top)
                ADD_FAILURE() << "'" << t.text << "' filled over";
        }
    }
    // A later paint of a lower band replays from that band's first line alike.
    device.drawn.clear();
    view.OnDraw(&device, {0, 120, 800, 200}, {0, 0, 800, 2000});
    EXPECT_EQ(view.m_firstChangedLine, -1);
    for (const Drawn& d : Texts()) EXPECT_GE(d.where.top, 108) << d.text;
}

TEST_F(PaintTest, TextChangedWithoutLayoutIsFoundAndLaidOutAgain) {
    Open(Section());
    const std::vector<LayoutLine> laidOut = Records();
    // Words typed into line 3 without laying it out: the line now ends elsewhere.
    const long at = laidOut[2].endOffset + 3;
    ASSERT_FALSE(doc.IsMarkerAt(at));
    const std::string typed = "wider words ";
    doc.SetLayoutHooks(nullptr);
    for (auto it = typed.rbegin(); it != typed.rend(); ++it) ASSERT_GE(doc.PutChar(at, *it, true), 0);
    // The document tells the view of the change; nothing is laid out.
    view.OnTextChanged(static_cast<long>(typed.size()), at);
    doc.SetLayoutHooks(&view);
    PaintAll();
    ASSERT_GE(view.m_firstChangedLine, 3);
    const long changed = view.m_firstChangedLine;
    EXPECT_EQ(view.Lines().Count(), changed - 1);
    EXPECT_FALSE(view.IsLayoutComplete());
    // The next paint lays those lines out again and finds nothing more.
    PaintAll();
    EXPECT_EQ(view.m_firstChangedLine, -1);
    view.LayoutLines(view.Lines().Count(), CKVEditorView::kAllLines);
    const std::vector<LayoutLine> painted = Records();
    CKVEditorView fresh(&host);
    fresh.m_rightEdge = view.m_rightEdge;
    doc.SetLayoutHooks(nullptr);
    ASSERT_TRUE(fresh.OnInitialUpdate(doc));
    EXPECT_EQ(FirstDifference(Records(), painted), "");
    std::vector<LayoutLine> again;
    for (long i = 0; i < fresh.Lines().LaidOutLines(); ++i) again.push_back(fresh.Lines()[i]);
    EXPECT_EQ(FirstDifference(again, painted), "");
}

TEST_F(PaintTest, TagsShownOrHiddenRevisionColoursAndMarks) {
    struct Case {
        bool tags, revisions, marks;
        std::vector<std::string> shown, hidden;
    };
    const std::vector<Case> cases = {
        {false, false, false, {"Work ", "plain"}, {"<TXT>", "gone", "\xB6"}},
        {true, false, false, {"<TXT>", "</TXT>", "Work "}, {"gone"}},
        {false, true, false, {"new ", "gone"}, {"<ADD>"}},
        {false, false, true, {"Work\xB7", "plain\xB6"}, {"Work "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tags) + std::to_string(c.revisions) + std::to_string(c.marks));
        CKVEditorView v(&host);
        doc.SetLayoutHooks(nullptr);
        Build("<SEC><TXT>Work <ADD>new </ADD><DEL>gone </DEL>plain\x14</TXT></SEC>");
        ASSERT_TRUE(v.OnInitialUpdate(doc));
        v.m_tagsShown = c.tags;
        v.m_revisionsShown = c.revisions;
        v.m_marksShown = c.marks;
        v.ApplyViewOptions(true, nullptr, 0);
        ASSERT_TRUE(v.LayoutLines(0, CKVEditorView::kAllLines));
        device.drawn.clear();
        v.OnDraw(&device, {0, 0, 800, 400}, {0, 0, 800, 400});
        EXPECT_EQ(v.m_firstChangedLine, -1);
        const std::string all = AllText();
        for (const std::string& s : c.shown) EXPECT_NE(all.find(s), std::string::npos) << s << " in " << all;
        for (const std::string& s : c.hidden) EXPECT_EQ(all.find(s), std::string::npos) << s << " in " << all;
        if (c.revisions) {
            const Drawn* added = TextContaining("new");
            const Drawn* deleted = TextContaining("gone");
            ASSERT_TRUE(added && deleted);
            EXPECT_GT(Green(added->color), Red(added->color));
            EXPECT_GT(Green(added->color), Blue(added->color));
            EXPECT_GT(Red(deleted->color), Green(deleted->color));
            EXPECT_EQ(TextContaining("Work")->color, 0u);
        }
    }
}

TEST_F(PaintTest, SelectionInsideAWordSplitsTheRun) {
    Open("<SEC><TXT>Provide <SRF>materials</SRF> now\x14</TXT></SEC>");
    const Drawn* before = nullptr;
    PaintAll();
    before = TextContaining("materials");
    ASSERT_NE(before, nullptr);
    const int wordX = before->where.left;
    const kv::DeviceColor tagColour = before->color;
    ASSERT_NE(tagColour, 0u);
    // From the fourth character of "materials" to after "now".
    view.m_selection = {true, 0, 0, wordX + 3 * 6, wordX + 200};
    PaintAll();
    const std::vector<Drawn> texts = Texts();
    auto find = [&](const std::string& text) -> const Drawn* {
        for (const Drawn& d : texts)
            if (d.text == text) return &d;
        return nullptr;
    };
    const Drawn* prefix = find("mat");
    const Drawn* rest = find("erials");
    ASSERT_TRUE(prefix && rest) << AllText();
    EXPECT_EQ(prefix->color, tagColour);
    EXPECT_EQ(prefix->where.left, wordX);
    EXPECT_EQ(rest->color, 0xFFFFFFu);
    EXPECT_EQ(rest->where.left, wordX + 18);
    // The selected part is drawn over black.
    bool blackUnderRest = false;
    for (const Drawn& d : device.drawn)
        if (d.kind == Drawn::Kind::Fill && d.color == 0 && d.where.left == rest->where.left) blackUnderRest = true;
    EXPECT_TRUE(blackUnderRest);
    EXPECT_EQ(find("Provide ")->color, 0u);
}

TEST_F(PaintTest, PageBreakLinesAndNoteIcon) {
    view.m_notesShown = false;
    Open("<SEC><TXT>first\x14</TXT><NTE>a note\x14</NTE><TXT>after the note\x14</TXT><PGE><TXT>next page\x14"
         "</TXT></SEC>");
    PaintAll();
    bool icon = false, solid = false;
    for (const Drawn& d : device.drawn) {
        if (d.kind == Drawn::Kind::Icon) icon = d.text == "134";
        if (d.kind == Drawn::Kind::Line && d.text == "solid") solid = true;
    }
    EXPECT_EQ(AllText().find("a note"), std::string::npos);
    EXPECT_TRUE(icon);
    EXPECT_TRUE(solid);
}

TEST_F(PaintTest, InvalidateLinesCoversTheLinesAndNoticesComeAfterThePaint) {
    struct Host : FixedHost {
        void InvalidateRect(const kv::DeviceRect& r, bool) override { rects.push_back(r); }
        void AfterFirstPaint() override { ++after; }
        std::vector<kv::DeviceRect> rects;
        int after = 0;
    } h;
    CKVEditorView v(&h);
    Build(Section());
    doc.SetModifiedFlag(true);
    ASSERT_TRUE(v.OnInitialUpdate(doc));
    doc.SetModifiedFlag(true);
    v.InvalidateLines(3, 1, false);
    ASSERT_EQ(h.rects.size(), 1u);
    EXPECT_EQ(h.rects[0].top, v.LineTop(1));
    EXPECT_EQ(h.rects[0].bottom, v.LineTop(4));
    v.m_topLine = 5;
    h.rects.clear();
    v.InvalidateLines(0, 2, false);   // above the window: nothing
    EXPECT_TRUE(h.rects.empty());
    v.m_topLine = 0;
    prompt.shown.clear();
    v.OnDraw(&device, {0, 0, 800, 400}, {0, 0, 800, 400});
    v.OnDraw(&device, {0, 0, 800, 400}, {0, 0, 800, 400});
    EXPECT_EQ(h.after, 1);
    EXPECT_TRUE(prompt.shown.empty());   // the window shows them once the paint is over
    v.ShowFirstPaintNotices();
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].title, "Notice");
}

// Without hard breaks a line may begin in a centred element and end in a left one: it
// was placed as a left line and every word of it is drawn where it was placed.
TEST_F(PaintTest, LineBeginningCentredAndEndingLeftIsDrawnWhole) {
    Open("<SEC><SCN>SECTION 09 91 23</SCN><STL>INTERIOR PAINTING</STL><PRT>PART 1 GENERAL<SPT>1.1 SUMMARY<TXT>"
         "This section covers the painting of interior surfaces and all that goes with it.</TXT></SPT></PRT></SEC>");
    PaintAll();
    EXPECT_EQ(view.m_firstChangedLine, -1);
    const std::string all = AllText();
    for (const char* word : {"SECTION ", "PAINTING", "GENERAL", "This ", "surfaces "})
        EXPECT_NE(all.find(word), std::string::npos) << word << " in " << all;
    int sectionDraws = 0;
    for (const Drawn& d : Texts()) sectionDraws += d.text == "SECTION ";
    EXPECT_EQ(sectionDraws, 1);
}
