#pragma once
// What the view's logic needs of the window that shows it and of the table grids it
// places. The wx canvas implements ViewHost; the table subsystem implements
// LayoutGridHooks. Tests give small fakes.
#include <memory>

#include "platform/TextDevice.h"

class StackEntry;

class ViewHost {
public:
    virtual ~ViewHost() = default;
    // A device for the window that maps 72 layout units per inch onto zoomedResolution
    // device pixels per inch; null when none can be made.
    virtual std::unique_ptr<kv::TextDevice> CreateDevice(int zoomedResolution) = 0;
    virtual void SetVerticalScrollRange(int /*max*/) {}
    virtual void SetHorizontalScrollRange(int /*max*/) {}
    virtual void InvalidateView(bool /*erase*/) {}
    // A rectangle in screen layout units (x from the window's left edge, y from the top
    // line's top) is to be repainted.
    virtual void InvalidateRect(const kv::DeviceRect& /*rect*/, bool /*erase*/) {}
    // Paints what is invalid now (a window may draw only while it paints).
    virtual void UpdateNow() {}
    // The view's first paint is done: the window calls ShowFirstPaintNotices once that
    // paint has ended.
    virtual void AfterFirstPaint() {}
    // The program-wide style table follows the view's switches (command 0: all).
    virtual void SyncStyleTable(int /*command*/) {}
    // The style table is to be reloaded at 100 % (a view closed at another zoom).
    virtual void EmptyStyleTable() {}
    // Status-bar panes 2 and 1 are emptied when the view goes.
    virtual void ClearStatusPanes() {}
};

// What layout tells the grid of a formatted table (entry->grid of a TAB start tag).
class LayoutGridHooks {
public:
    virtual ~LayoutGridHooks() = default;
    // The TAB start tag was passed; its content starts at startPosition. markRevisions:
    // the document marks revisions and the table is not inside an addition.
    virtual void TableStart(StackEntry& tab, long startPosition, bool markRevisions) = 0;
    virtual void TableFirstLine(StackEntry& tab, long line) = 0;
    // rowCount -1 when no rows were counted (the line count stays).
    virtual void TableEnd(StackEntry& tab, long lastLine, long endPosition, int rowCount) = 0;
};
