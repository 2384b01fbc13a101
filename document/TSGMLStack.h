#pragma once
// A document's tag definitions plus the ordered list of its tag entries. The stack owns
// every entry through its entry table; a marker's reference is the entry's index in it.
// Slots are never reused, so a stale reference never names another entry.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/StackEntry.h"
#include "document/TSGMLArray.h"
#include "document/TailoringOption.h"

class TSGMLStack : public TSGMLArray {
public:
    TSGMLStack();
    virtual ~TSGMLStack();
    TSGMLStack(const TSGMLStack&) = delete;
    TSGMLStack& operator=(const TSGMLStack&) = delete;

    // Parses a tag's text ("<NAME attrs>", "</NAME>", "<NAME/>") into a new entry
    // appended at the tail; none for an unknown name. The caller puts the entry's
    // marker into the text.
    virtual StackEntry* AddTag(std::string_view tagText);
    // Checks the structure against the content rules and writes validate.log; the
    // result codes of ValidateDocument (document/Validation.h).
    virtual int Validate(std::string_view logPath, std::string_view documentPath);
    // Links a new entry directly before `before`; none for an unknown name or without
    // `before`.
    StackEntry* InsertTag(StackEntry* before, std::string_view tagText, bool setParent);

    // Recomputes every parent and partner in one pass, as after reading a file.
    void Relink();
    void LinkEntry(StackEntry* prev, StackEntry* entry, StackEntry* next);
    bool Contains(const StackEntry* entry) const;
    void UpdateTail();

    void GetRootMarginsInPixels(int& left, int& right, bool& centred, int resolution) const;
    std::optional<kv::FontDescription> CreateRootFont() const;

    // The distinct OPT tokens of the TAI tags (and of the TAI tags in table cells), in
    // order; false as soon as they would not fit in `size` bytes counting a terminator
    // per token and one at the end.
    bool CollectTailoringOptions(std::vector<std::string>& options, std::size_t size) const;
    void ApplyTailoringOptions(const TailoringOptionList& options, bool record);
    void SetSelectedOptions(const TailoringOptionList& options);

    // The live entry of a reference; none for a reference that names no entry.
    StackEntry* EntryFromRef(std::uint32_t ref) const;
    // Destroys an entry that is not in the list (an unlinked entry whose undo record is
    // freed), or one that is (it is taken out first). A caller that sets every parent
    // right itself (the tag repair) skips the reparenting of the entry's children.
    void DestroyEntry(StackEntry* entry, bool reparentChildren = true);
    std::size_t EntryTableSize() const { return m_entries.size(); }

    StackEntry* head = nullptr;
    StackEntry* tail = nullptr;
    StackEntry* lastAdded = nullptr;
    bool someOptionUnselected = false;
    std::string selectedOptions;            // selected option names, each followed by '|'
    std::uint32_t partsChanged = 0;

protected:
    // Builds a new entry and enters it in the table; none for an unknown name.
    StackEntry* MakeEntry(std::string_view tagText);

private:
    friend class StackEntry;
    void DeleteAllEntries();
    // Takes a linked entry out of the list, moving head and tail; its prev and next
    // are cleared.
    void DetachFromList(StackEntry* entry);
    std::vector<std::unique_ptr<StackEntry>> m_entries;
    // References of the entries taken out by Unlink, which may still name others.
    std::vector<std::uint32_t> m_unlinked;
};
