#pragma once
// What the find-and-replace engine needs of the view that shows a document: the caret,
// the selection, the display switches the searches read, laying out before a hit is
// used, and the display of a hit. The editor view implements it; the hidden batch modes
// and the tests use HeadlessFindView, which shows nothing.
#include <string>
#include <string_view>

class CKVEditorDoc;
class TableGridHooks;

enum class ReplaceAnswer { Yes, No, Cancel };

class FindReplaceView {
public:
    virtual ~FindReplaceView() = default;

    // Null when the view shows no document.
    virtual CKVEditorDoc* SearchedDocument() = 0;

    virtual long CaretPosition() const = 0;
    virtual void SetCaretPosition(long position) = 0;
    // Cleared while the document's search runs and while a question is up.
    virtual void SetCaretActive(bool active) = 0;
    virtual long SelectionStart() const = 0;
    virtual long SelectionEnd() const = 0;
    // The selection offsets of a hit (nothing is drawn by this).
    virtual void SetSelectionRange(long start, long end) = 0;
    // Clears the selection and ends a grid's find highlight.
    virtual void ClearSelection() = 0;
    // A copy of the text searched for, kept after each hit (at most 300 characters).
    virtual void SetLastFoundText(std::string_view text) = 0;

    virtual bool TagsShown() const = 0;
    virtual bool RevisionsShown() const = 0;

    // The table grid in which the last hit lies; null for none.
    virtual TableGridHooks* FocusedGrid() const { return nullptr; }
    virtual void SetFocusedGrid(TableGridHooks* /*grid*/) {}
    // Replaces the found text of the focused grid; false when it did not. gridEnd is
    // the text position just past the grid's table.
    virtual bool ReplaceGridSelection(std::string_view /*text*/, long& /*gridEnd*/) { return false; }

    // Lays lines out as far as the caret's line.
    virtual void LayOutToCaret() {}
    // With display: selects and shows the accepted hit at the caret (start) to end,
    // scrolling it into the middle of the window.
    virtual void ShowFoundText(long /*start*/, long /*end*/, TableGridHooks* /*grid*/) {}
    virtual void InvalidateView(bool /*updateNow*/) {}
    virtual void SetWaitCursor(bool /*on*/) {}
    // Asks whether to replace the selected hit (interactive replace with confirmation).
    virtual ReplaceAnswer ConfirmReplace() { return ReplaceAnswer::Yes; }
};

// A view without a display: it keeps the caret, the selection and the switches, and lays
// nothing out.
class HeadlessFindView : public FindReplaceView {
public:
    HeadlessFindView(CKVEditorDoc* doc, bool tagsShown, bool revisionsShown)
        : m_doc(doc), m_tagsShown(tagsShown), m_revisionsShown(revisionsShown) {}

    CKVEditorDoc* SearchedDocument() override { return m_doc; }
    long CaretPosition() const override { return m_caret; }
    void SetCaretPosition(long position) override { m_caret = position; }
    void SetCaretActive(bool active) override { m_caretActive = active; }
    long SelectionStart() const override { return m_selStart; }
    long SelectionEnd() const override { return m_selEnd; }
    void SetSelectionRange(long start, long end) override {
        m_selStart = start;
        m_selEnd = end;
    }
    void ClearSelection() override { m_selStart = m_selEnd = m_caret; }
    void SetLastFoundText(std::string_view text) override { m_lastFound = text; }
    bool TagsShown() const override { return m_tagsShown; }
    bool RevisionsShown() const override { return m_revisionsShown; }
    TableGridHooks* FocusedGrid() const override { return m_grid; }
    void SetFocusedGrid(TableGridHooks* grid) override { m_grid = grid; }

    bool CaretActive() const { return m_caretActive; }
    const std::string& LastFoundText() const { return m_lastFound; }

private:
    CKVEditorDoc* m_doc;
    bool m_tagsShown;
    bool m_revisionsShown;
    long m_caret = 0;
    long m_selStart = 0;
    long m_selEnd = 0;
    bool m_caretActive = true;
    std::string m_lastFound;
    TableGridHooks* m_grid = nullptr;
};
