#pragma once
// The undo records of text changes and the document's ring of 300 undo steps with its
// redo stack. Typing, Backspace, Delete and overstrike typing at one place coalesce
// into one record. Grid changes of tables derive their records from the same base.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class StackEntry;

// What the records change the document through (the document implements it). None of
// these records undo or applies redlining.
class UndoTarget {
public:
    virtual ~UndoTarget() = default;
    // Inserts text at position; in overwrite mode the overwritten characters are
    // swapped into text.
    virtual void RestoreText(long position, std::string& text, bool insert) = 0;
    virtual void RemoveText(long position, long count) = 0;
    // Relinks a saved entry at position and inserts its marker.
    virtual void RestoreTag(long position, StackEntry* entry) = 0;
    // Removes the marker at position (only when it equals *marker when given), unlinks
    // its entry and returns it; none when nothing was removed.
    virtual StackEntry* RemoveTagMarker(long position, long count, const std::string* marker) = 0;
    virtual StackEntry* EntryOfMarker(const char* marker) const = 0;
    // Destroys an unlinked entry that a freed record still kept.
    virtual void ReleaseEntry(StackEntry* entry) = 0;
    virtual void InvalidateFrom(long position) = 0;
    virtual const char* Text() const = 0;
    virtual long Length() const = 0;
};

enum UndoType : std::uint32_t {
    UNDO_ADDSTRING = 1,
    UNDO_ADDCHAR = 2,
    UNDO_DELSTRING = 4,   // also add tag
    UNDO_DELCHAR = 5,
    UNDO_DELTAG = 6,
    UNDO_BACKSPACE = 7,
    UNDO_OVERSTRIKE = 8,
};

class UndoNode {
public:
    UndoNode(std::uint32_t type, long position, std::size_t length)
        : type(type), position(position), length(length) {}
    virtual ~UndoNode() = default;
    UndoNode(const UndoNode&) = delete;
    UndoNode& operator=(const UndoNode&) = delete;
    // Return the position at which the caret is to be shown; write the record's
    // position to `position`.
    virtual long Undo(UndoTarget& doc, long& position) = 0;
    virtual long Redo(UndoTarget& doc, long& position) = 0;

    std::uint32_t type;
    long position;
    std::size_t length;   // characters (10 for a tag); never cut to 16 bits
};

// --- Text records ------------------------------------------------------------------------

// Inserted text: the characters are read back from the document only when undone.
class UndoAddStringNode : public UndoNode {
public:
    UndoAddStringNode(long position, std::size_t length, std::uint32_t type = UNDO_ADDSTRING)
        : UndoNode(type, position, length) {}
    long Undo(UndoTarget& doc, long& position) override;
    long Redo(UndoTarget& doc, long& position) override;
private:
    std::optional<std::string> m_saved;
};

class UndoAddCharNode : public UndoAddStringNode {
public:
    explicit UndoAddCharNode(long position) : UndoAddStringNode(position, 1, UNDO_ADDCHAR) {}
};

class UndoDelStringNode : public UndoNode {
public:
    UndoDelStringNode(long position, std::string deleted)
        : UndoNode(UNDO_DELSTRING, position, deleted.size()), m_text(std::move(deleted)) {}
    long Undo(UndoTarget& doc, long& position) override;
    long Redo(UndoTarget& doc, long& position) override;
private:
    std::string m_text;
};

// A tag that was inserted. Keeps the entry only while the insertion is undone.
class UndoAddTagNode : public UndoNode {
public:
    UndoAddTagNode(UndoTarget* owner, long position, std::string marker)
        : UndoNode(UNDO_DELSTRING, position, 10), m_owner(owner), m_marker(std::move(marker)) {}
    ~UndoAddTagNode() override;
    long Undo(UndoTarget& doc, long& position) override;
    long Redo(UndoTarget& doc, long& position) override;
    const StackEntry* KeptEntry() const { return m_entry; }
private:
    UndoTarget* m_owner;
    StackEntry* m_entry = nullptr;
    std::string m_marker;
};

// A tag that was deleted. Keeps the unlinked entry while the deletion stands.
class UndoDelTagNode : public UndoNode {
public:
    UndoDelTagNode(UndoTarget* owner, long position, StackEntry* entry, std::string marker)
        : UndoNode(UNDO_DELTAG, position, 10), m_owner(owner), m_entry(entry), m_marker(std::move(marker)) {}
    ~UndoDelTagNode() override;
    long Undo(UndoTarget& doc, long& position) override;
    long Redo(UndoTarget& doc, long& position) override;
    const StackEntry* KeptEntry() const { return m_entry; }
private:
    UndoTarget* m_owner;
    StackEntry* m_entry;
    std::string m_marker;
};

// Base of the records that keep up to 100 characters inline, so that a run of
// keystrokes lengthens one record without allocating.
class UndoCharNode : public UndoNode {
public:
    static constexpr std::size_t kMaxChars = 100;
    UndoCharNode(std::uint32_t type, long position, char c);
    // Refused when the record is full; Backspace moves the position one back.
    bool AppendChar(char c, bool backspace);
    const std::string& Chars() const { return m_chars; }
protected:
    std::string m_chars;
};

class UndoDelCharNode : public UndoCharNode {
public:
    UndoDelCharNode(long position, char c) : UndoCharNode(UNDO_DELCHAR, position, c) {}
    long Undo(UndoTarget& doc, long& position) override;
    long Redo(UndoTarget& doc, long& position) override;
};

// The characters in the order they were erased (the reverse of the text's order).
class UndoBackSpaceCharNode : public UndoCharNode {
public:
    UndoBackSpaceCharNode(long position, char c) : UndoCharNode(UNDO_BACKSPACE, position, c) {}
    long Undo(UndoTarget& doc, long& position) override;
    long Redo(UndoTarget& doc, long& position) override;
};

// The characters that were overwritten; undo and redo swap them with the text.
class UndoOverStrikeCharNode : public UndoCharNode {
public:
    UndoOverStrikeCharNode(long position, char c) : UndoCharNode(UNDO_OVERSTRIKE, position, c) {}
    long Undo(UndoTarget& doc, long& position) override;
    long Redo(UndoTarget& doc, long& position) override;
};

// --- The list ----------------------------------------------------------------------------

class UndoList {
public:
    static constexpr int kSteps = 300;

    UndoList();
    ~UndoList();
    UndoList(const UndoList&) = delete;
    UndoList& operator=(const UndoList&) = delete;

    // The document whose entries the records may keep; set once by the document.
    void SetTarget(UndoTarget* target) { m_target = target; }

    void PushAddString(long position, std::string_view inserted);
    // Copies the text between a and b (either order) from the document's text.
    void PushDelString(const char* text, long a, long b);
    void PushAddTag(long position, const std::string& marker);
    void PushDelTag(long position, StackEntry* entry);
    void PushAddChar(long position, char c);
    void PushBackSpaceChar(long position, char c);
    void PushDelChar(long position, char c);
    void PushOverStrikeChar(long position, char overwritten);
    // For records made elsewhere (grid changes): begins or joins a step and adds it.
    void PushRecord(std::unique_ptr<UndoNode> record);

    void BeginStep();
    long Undo(UndoTarget& doc, long& position);
    long Redo(UndoTarget& doc, long& position);
    long ApplyUndo(int slot, UndoTarget& doc, long& position);
    long ApplyRedo(int slot, UndoTarget& doc, long& position);
    void FreeStep(int slot);
    long GetLowestPosition(int slot) const;
    void Clear();

    bool newStep = false;
    int Index() const { return m_index; }
    int Count() const { return m_count; }
    bool CanRedo() const { return !m_redo.empty(); }
    std::size_t RedoDepth() const { return m_redo.size(); }
    // Records of a slot in list order: newest first, until the step is undone.
    std::vector<const UndoNode*> Records(int slot) const;

private:
    UndoNode* Newest();
    void Push(std::unique_ptr<UndoNode> record);
    // Undone steps can no longer be redone once something new is recorded.
    void DropRedo();
    long Apply(int slot, UndoTarget& doc, long& position, bool undo);
    // Each slot keeps its list back to front: the list's first record is the last element.
    std::array<std::vector<std::unique_ptr<UndoNode>>, kSteps> m_steps;
    std::vector<int> m_redo;
    int m_index = 0;
    int m_count = 0;
    UndoTarget* m_target = nullptr;
};
