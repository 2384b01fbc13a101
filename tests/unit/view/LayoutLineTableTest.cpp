#include <gtest/gtest.h>

#include "view/LayoutLineTable.h"
#include "view/PrintablePage.h"

namespace {

// Lines ending at 10, 20, 30, ...; count lines closed plus the open one.
LayoutLineTable MakeTable(long count, bool complete) {
    LayoutLineTable t;
    for (long i = 0; i <= count; ++i) t[i].endOffset = static_cast<std::int32_t>((i + 1) * 10);
    t.SetCount(count);
    t.SetComplete(complete);
    return t;
}

} // namespace

TEST(LayoutLineTable, GrowsInGrowingSteps) {
    LayoutLineTable t;
    std::vector<long> capacities{t.Capacity()};
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(t.Grow());
        capacities.push_back(t.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<long>{256, 512, 1024, 1536, 2048, 3072, 4096, 6144}));
    EXPECT_EQ(t[6143], LayoutLine{});
}

TEST(LayoutLineTable, FindLine) {
    LayoutLineTable empty;
    EXPECT_EQ(empty.FindLine(0), -1);
    EXPECT_EQ(empty.LaidOutLines(), 0);

    LayoutLineTable t = MakeTable(3, false);   // closed lines end at 10, 20, 30
    EXPECT_EQ(t.FindLine(0), 0);
    EXPECT_EQ(t.FindLine(9), 0);
    EXPECT_EQ(t.FindLine(10), 1);   // an end offset belongs to the next line
    EXPECT_EQ(t.FindLine(29), 2);
    EXPECT_EQ(t.FindLine(30), -1);  // the open line is not laid out
    EXPECT_EQ(t.LaidOutLines(), 3);
}

TEST(LayoutLineTable, CompleteLayoutFindsItsLastLine) {
    LayoutLineTable t = MakeTable(3, true);    // the text ends at 40
    EXPECT_EQ(t.FindLine(30), 3);
    EXPECT_EQ(t.FindLine(40), 3);   // the end of the text is on the last line
    EXPECT_EQ(t.FindLine(41), -1);
    EXPECT_EQ(t.LaidOutLines(), 4);

    LayoutLineTable one = MakeTable(0, true);
    EXPECT_EQ(one.FindLine(5), 0);
    EXPECT_EQ(one.LaidOutLines(), 1);
    one.CutBack(0);
    EXPECT_EQ(one.LaidOutLines(), 0);
    EXPECT_EQ(one.FindLine(5), -1);
}

TEST(LayoutLineTable, ShiftOffsetsFromALine) {
    LayoutLineTable t = MakeTable(5, false);
    t[2].noteMark = 1;
    t[2].secondOffset = 22;
    t[4].noteMark = 1;
    t[4].secondOffset = 43;
    t[5].noteMark = 1;
    t[5].secondOffset = 45;
    t.ShiftOffsets(3, +1, 45);
    for (long i = 0; i <= 2; ++i) EXPECT_EQ(t[i].endOffset, (i + 1) * 10) << i;
    for (long i = 3; i <= 5; ++i) EXPECT_EQ(t[i].endOffset, (i + 1) * 10 + 1) << i;   // up to count inclusive
    EXPECT_EQ(t[6].endOffset, 0);
    EXPECT_EQ(t[2].secondOffset, 22);
    EXPECT_EQ(t[4].secondOffset, 43);   // before the edit
    EXPECT_EQ(t[5].secondOffset, 46);   // at the edit

    // A removal swallowing line ends leaves them at the removal's position.
    LayoutLineTable r = MakeTable(5, false);
    r.ShiftOffsets(1, -15, 15);
    EXPECT_EQ(r[0].endOffset, 10);
    EXPECT_EQ(r[1].endOffset, 15);
    EXPECT_EQ(r[2].endOffset, 15);
    EXPECT_EQ(r[3].endOffset, 25);
}

TEST(PrintablePage, FallbackAndPrinterPages) {
    // No printer, TOP = BOT = 1 inch: 811 - (144 - 18).
    PrintablePageSize none = ComputePrintablePageSize(std::nullopt, 1.0, 1.0, 72, 72);
    EXPECT_EQ(none.pageHeight, 685);
    EXPECT_EQ(none.width, 468);
    // Small margins: no excess.
    EXPECT_EQ(ComputePrintablePageSize(std::nullopt, 0.1, 0.1, 0, 0).pageHeight, 811);
    EXPECT_EQ(ComputePrintablePageSize(std::nullopt, 0, 0, -10, 5).width, 612);

    // A 600 dpi letter page whose printable area starts a sixth of an inch down.
    PrinterPage p{5100, 6600, 100, 600, 600};
    PrintablePageSize page = ComputePrintablePageSize(p, 1.0, 1.0, 72, 72);
    EXPECT_EQ(page.pageHeight, 792 - (144 - 12) + 19);
    EXPECT_EQ(page.width, 612 - 144);
    // A printer that reports no resolution counts as none.
    EXPECT_EQ(ComputePrintablePageSize(PrinterPage{5100, 6600, 0, 0, 0}, 1.0, 1.0, 0, 0).pageHeight, 685);
}
