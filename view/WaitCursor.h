#pragma once
// The program-wide counted hourglass around long work. The GUI installs the function
// that shows or hides the busy cursor; without one only the count is kept.
#include <functional>

// On: the count rises and the first call shows the wait cursor. Off: the count falls;
// below 1 it becomes 0 and the arrow comes back. Returns the new count.
int SetWaitCursor(bool on);
void ResetWaitCursorCount();
int WaitCursorCount();
// Called with true when the wait cursor is to be shown, false for the arrow.
void SetWaitCursorHandler(std::function<void(bool)> handler);

// Wait cursor on for a scope.
class ScopedWaitCursor {
public:
    ScopedWaitCursor() { SetWaitCursor(true); }
    ~ScopedWaitCursor() { SetWaitCursor(false); }
    ScopedWaitCursor(const ScopedWaitCursor&) = delete;
    ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;
};
