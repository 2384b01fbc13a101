/*
 * Keeps one nesting count, so that only the outermost request shows the busy cursor.
 */
#include "view/WaitCursor.h"

#include <utility>

namespace {
// Touched by the user-interface thread only.
int g_waitCount = 0;
// Built on first use, so a handler may be set even during static initialisation.
std::function<void(bool)>& Handler() {
    static std::function<void(bool)> handler;
    return handler;
}
} // namespace

int SetWaitCursor(bool on) {
    if (on) {
        if (++g_waitCount == 1 && Handler()) Handler()(true);
    } else if (--g_waitCount < 1) {
        g_waitCount = 0;
        // A surplus off call reaches the handler too.
        if (Handler()) Handler()(false);
    }
    return g_waitCount;
}

void ResetWaitCursorCount() { g_waitCount = 0; }
int WaitCursorCount() { return g_waitCount; }
void SetWaitCursorHandler(std::function<void(bool)> handler) { Handler() = std::move(handler); }
