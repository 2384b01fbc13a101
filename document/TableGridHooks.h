#pragma once
// What the document model needs of the grid window that edits a formatted table. The
// table subsystem implements it; until then no entry carries a grid.
#include <cstdint>
#include <string>
#include <vector>

class TableGridHooks {
public:
    virtual ~TableGridHooks() = default;
    virtual void HideWindow() = 0;
    virtual void ShowWindow() = 0;
    // Clears the mark that the grid's place in the layout is valid.
    virtual void InvalidateLayout() = 0;
    // The OPT values of the TAI tags in the cells, in cell order.
    virtual std::vector<std::string> TailoringTagOptions() const = 0;
    // Searches the cells from the grid's found position; 0 nothing, 1 found, 3 found in
    // deleted text.
    virtual int FindText(const std::string& text, std::uint32_t options) = 0;
    // Called when the entry that carries the grid is destroyed.
    virtual void OnEntryDestroyed() = 0;
};
