/*
 * Keeps the end offset of each laid-out line in an array that grows in steps, so that a text
 * position can be turned into a line by binary search. Records below m_count are finished lines;
 * the record at m_count is the one in progress, or the last line once the layout is complete.
 */
#include "view/LayoutLineTable.h"

#include <algorithm>
#include <new>
#include <stdexcept>

LayoutLineTable::LayoutLineTable() { Grow(); }

void LayoutLineTable::SetCount(long count) {
    // The record at m_count must exist too, so the count stops one short of the capacity.
    m_count = std::clamp(count, 0L, std::max(0L, Capacity() - 1));
}

void LayoutLineTable::CutBack(long count) {
    if (count < m_count) SetCount(count);
    m_complete = false;
}

bool LayoutLineTable::Grow() {
    const long capacity = Capacity();
    long step = 2048;
    if (capacity < 512) step = 256;
    else if (capacity < 2048) step = 512;
    else if (capacity < 4096) step = 1024;
    try {
        m_records.resize(static_cast<std::size_t>(capacity + step));
    } catch (const std::bad_alloc&) {
        // A failed resize leaves the old records as they were.
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

void LayoutLineTable::ShiftOffsets(long fromLine, long delta, long position) {
    if (delta == 0) return;
    const long last = std::min(m_count, Capacity() - 1);
    for (long i = std::max(0L, fromLine); i <= last; ++i) {
        LayoutLine& r = m_records[static_cast<std::size_t>(i)];
        long end = r.endOffset + delta;
        // A deletion can reach past a line's end. Removing 30 at position 100 would move an end of
        // 110 to 80, so it is held at 100.
        if (delta < 0 && end < position && r.endOffset > position) end = position;
        r.endOffset = static_cast<std::int32_t>(end);
        if (r.noteMark && r.secondOffset >= position) {
            long second = r.secondOffset + delta;
            if (second < position) second = position;
            r.secondOffset = static_cast<std::int32_t>(second);
        }
    }
}

long LayoutLineTable::FindLine(long position) const {
    if (m_count < 1 && !m_complete) return -1;
    // End offsets rise with the index: the first one past the position.
    auto begin = m_records.begin();
    auto end = begin + m_count;
    auto it = std::upper_bound(begin, end, position,
                               [](long p, const LayoutLine& r) { return p < static_cast<long>(r.endOffset); });
    if (it != end) return static_cast<long>(it - begin);
    // The last line lies outside the search range. Its end offset counts as inside it, so the very
    // end of the text still finds a line.
    if (m_complete && position >= 0 && position <= static_cast<long>(m_records[static_cast<std::size_t>(m_count)].endOffset))
        return m_count;
    return -1;
}

const LayoutLine* LayoutLineTable::At(long index) const {
    if (index < 0 || index >= Capacity()) return nullptr;
    return &m_records[static_cast<std::size_t>(index)];
}
