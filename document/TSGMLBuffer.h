#pragma once
// A document's text: one growable NUL-ended byte buffer of windows-1252 text in which
// every tag stands as a 10-byte TagMarker naming its entry. The document derives from
// this class and overrides the virtual operations to add redlining, undo and layout
// updates.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "document/TSGMLStack.h"

// Options of Find.
enum FindOptions : std::uint32_t {
    FIND_ACROSS_TAGS = 0x20,
    FIND_IGNORE_CASE = 0x200000,
    FIND_WHOLE_WORD = 0x400000,
};

// One run of text for printing.
struct TextRun {
    std::string text;               // at most 209 characters
    std::string tabText;            // what a tab expands to (set by the caller)
    long headerStart = -1;          // THD element inside an unformatted table
    long headerEnd = -1;
    StackEntry* entry = nullptr;
    bool lineBreak = false;
    bool pageBreak = false;
    bool need = false;
    bool insideTable = false;
    bool noBreakAtBlanks = false;
};

class TSGMLBuffer : public TSGMLStack {
public:
    TSGMLBuffer();
    ~TSGMLBuffer() override;

    const char* Text() const { return m_text ? m_text.get() : ""; }
    char* MutableText() { return m_text.get(); }
    long Length() const { return static_cast<long>(m_length); }
    std::size_t Capacity() const { return m_capacity; }
    std::string_view View() const { return {Text(), m_length}; }
    char At(long position) const { return Text()[position]; }

    // --- Change notifications (the document overrides) -------------------------------
    virtual void OnTextChanged(long count, long position);
    virtual void InvalidateLayout(long position);

    // --- Changing the text -------------------------------------------------------------
    // Position -1 appends (loading: no notification). Returns the inserted length, 0 on
    // failure. With insert off the text overwrites (old characters into *oldText).
    virtual long InsertText(long position, std::string_view text, bool insert, bool notify,
                            std::string* oldText = nullptr);
    long InsertTextQuiet(long position, std::string_view text, bool insert);
    virtual int PutChar(long position, char c, bool insert);
    int RemoveCharAt(long position, bool notify);
    int DeleteRange(long position, long count, bool notify);
    int DeleteBetween(long a, long b, bool notify);
    bool Reserve(std::size_t n);
    bool Resize(std::size_t capacity);

    void DecodeXMLEntities();
    void RenumberParts();

    // --- Markers -----------------------------------------------------------------------
    bool IsMarkerAt(long position) const;
    // Whether a cut just before the position would split a marker.
    bool IsInsideMarker(long position) const;
    // The entry of the marker at a position or pointer; none when it names no live entry.
    StackEntry* DecodeTagMarker(long position) const;
    StackEntry* DecodeTagMarkerText(const char* p) const;
    long FindNextMarker(long position) const;
    long FindPrevMarker(long position) const;
    // direction 0: forward for an end-tag marker, backward otherwise; 1 forward; -1 back.
    bool FindText(std::string_view text, long& position, int direction) const;
    long FindLastBefore(std::string_view text, long end) const;

    // --- Reading the text --------------------------------------------------------------
    long GetToken(std::string& token, long& position, long limit, bool withoutTrailing,
                  const StackEntry* element);
    // The same with the element's answer of BlanksBreakTokens already taken: callers
    // that read many tokens of one element ask once.
    long GetTokenKnowingBreaks(std::string& token, long& position, long limit, bool withoutTrailing,
                               bool blankBreaks);
    // Whether a blank ends a token in the element's text (not inside a section or
    // reference citation).
    static bool BlanksBreakTokens(const StackEntry* element);
    bool wordBeforePunctuation = false;

    using TSGMLArray::Find;   // the tag-table lookup by name stays visible
    virtual long Find(std::string_view text, long start, long* end, std::uint32_t options,
                      bool* crossedDeletion = nullptr, TableGridHooks** grid = nullptr);
    virtual long FindCharOf(std::string_view set, long start);
    virtual long FindLastCharOf(std::string_view set, long start, long end);

    int SkipHiddenForward(long& position) const;
    int SkipHiddenBackward(long& position) const;

    long FindPartNumber(std::string_view number) const;

    // The plain text of [from, to): tags left out, text inside DEL elements skipped.
    virtual std::string GetPlainText(long from, long to) const;

private:
    // Just after the partner's marker, searched forward from `from`; -1 when missing.
    long AfterPartnerMarker(const StackEntry* entry, long from) const;
    long PastTable(long tableMarker) const;

    struct FreeDeleter { void operator()(char* p) const { std::free(p); } };
    std::unique_ptr<char, FreeDeleter> m_text;
    std::size_t m_capacity = 0;
    std::size_t m_length = 0;
};

// Reads one run for printing from p; returns the pointer after it, or none at the end.
const char* GetTextRun(const TSGMLBuffer& buffer, const char* p, TextRun& run, bool showTags,
                       bool useColors, bool xmlForm);
