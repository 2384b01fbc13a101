#pragma once
// The result of line layout: one record per displayed line, telling where the line
// ends in the text, how tall it is, where it starts, how it is justified and which
// page, row and table row it shows. Painting, caret placement, scrolling, grids and
// printing read it; every text change shifts its end offsets so that lines below an
// edit stay addressable until they are laid out again.
#include <cstdint>
#include <vector>

class StackEntry;

struct LayoutLine {
    StackEntry* entry = nullptr;    // tag entry in force at the end of the line
    std::uint32_t entryRef = 0;     // its reference, to tell a stale entry on restart
    std::int32_t endOffset = 0;     // first byte after the line (the next line's start)
    std::int32_t height = 0;        // tallest font on the line; 0 while empty
    std::int32_t indent = 0;        // left margin from the left text edge
    std::int32_t freeWidth = 0;     // room left before the right limit (signed)
    std::int32_t justification = 0; // 1 left, 2 centre, 3 right; 0 not known
    std::uint8_t pageBreak = 0;     // 1 forced by a page-break tag, 2 the page was full
    std::uint8_t reserved = 0;
    std::uint8_t noteMark = 0;      // a passed-over note lies on the line: secondOffset valid
    std::uint8_t linkFlag = 0;      // a link element is open at the end or ends here
    std::uint8_t tailoringFlag = 0; // the same for a tailoring element
    std::uint8_t referenceFlag = 0; // the same for a reference identifier or title
    std::int32_t secondOffset = 0;  // where the passed-over note begins
    std::int32_t pageNumber = 0;    // from 1
    std::int32_t row = 0;           // row within the page, from 1
    std::int32_t tableRow = 0;      // table row shown (from 1); 0 for a text line

    bool operator==(const LayoutLine&) const = default;
};

class LayoutLineTable {
public:
    // Empty, with the first block of records.
    LayoutLineTable();

    // Index of the last line: records 0 to Count()-1 are closed; the record at Count()
    // is the line still open where layout stopped (the text's last line when layout
    // reached the end).
    long Count() const { return m_count; }
    void SetCount(long count);
    long Capacity() const { return static_cast<long>(m_records.size()); }

    // Whether the last layout ran to the end of the text (the record at Count() is then
    // the text's last line). Cutting the table back clears it.
    bool IsComplete() const { return m_complete; }
    void SetComplete(bool complete) { m_complete = complete; }
    // Cuts the table back to count lines and marks it not complete.
    void CutBack(long count);

    // The number of lines that are laid out and valid: with a complete layout the last
    // line counts too, so a one-line document has one line.
    long LaidOutLines() const { return m_count + (m_complete ? 1 : 0); }

    // Enlarges the block: 256 records while under 512, 512 under 2048, 1024 under 4096,
    // 2048 from there on. New records are zero. False (table unchanged) when the memory
    // cannot be had.
    bool Grow();

    // After delta bytes were inserted (> 0) or removed (< 0) at position: shifts the end
    // offsets of the records from the line up to and including Count(); a noted
    // second offset moves when it is at or after the position. An end offset inside a
    // removed range moves to the position.
    void ShiftOffsets(long fromLine, long delta, long position);

    // The first line among 0 to Count()-1 whose end offset is greater than the
    // position; with a complete layout the last line holds the positions up to its end
    // offset too. -1 when none.
    long FindLine(long position) const;

    LayoutLine& operator[](long index) { return m_records[static_cast<std::size_t>(index)]; }
    const LayoutLine& operator[](long index) const { return m_records[static_cast<std::size_t>(index)]; }
    // Null outside the block.
    const LayoutLine* At(long index) const;

private:
    std::vector<LayoutLine> m_records;
    long m_count = 0;
    bool m_complete = false;
};
