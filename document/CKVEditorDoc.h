#pragma once
// The editor's document: one object per open file, holding the tag table, the tag
// entries, the text with its markers, the held file, the undo list and the per-file
// classification. The wx document adapter in app/ owns one of these.
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/TSGMLBuffer.h"
#include "document/TailoringOption.h"
#include "document/SaveHooks.h"
#include "document/UndoList.h"
#include "platform/AtomicFile.h"
#include "platform/LockedFile.h"

class WriteTarget;
struct DocumentWriteOutcome;

// What the document needs of the view that lays it out: the line table lives with the
// view's logic and is told about every change of the text.
class DocumentLayoutHooks {
public:
    virtual ~DocumentLayoutHooks() = default;
    // count > 0 inserted, < 0 removed, at position.
    virtual void OnTextChanged(long count, long position) = 0;
    // The lowest position whose layout is no longer valid; returns the line number, or
    // a negative value when the position is in no line.
    virtual long InvalidateLayout(long position) = 0;
};

// Tables of the document (grid conversion comes with the table subsystem). Until then a
// table's <WBK> block is kept as raw bytes so that a save writes it back unchanged.
// The block names its TAB start tag by reference in the entry table, as a marker does:
// an edit that removes the table leaves a reference that names nothing, never a pointer
// to a dead entry.
struct RawWorkbook {
    std::uint32_t tab = 0;         // reference of the TAB start tag it follows
    std::string bytes;             // the block as read, from "<WBK" to "</WBK>" inclusive
};

enum class DocumentKind { Section, Document, Other };

class CKVEditorDoc : public TSGMLBuffer, public UndoTarget {
public:
    CKVEditorDoc();
    ~CKVEditorDoc() override;

    // --- Kind and classification ---------------------------------------------------------
    // The kind of the template that creates the document (from its extension): section
    // (.sec, .prn), document (.rpt, .doc, .toc, .ref) or other (.oth).
    void SetTemplateExtension(std::string_view extension) { m_templateExtension = extension; }
    const std::string& TemplateExtension() const { return m_templateExtension; }

    void ClassifyFile(std::string_view path);
    void ClassifyReportFile(std::string_view lowerPath, std::string_view name);
    int GetReportKind() const;
    // Null when the kind is outside 0 to 10, or when sectverFlag is set and this
    // document is sectver.rpt.
    const char* GetReportKeyTag(int kind, bool sectverFlag) const;
    int GetReportSearchFlag(int kind) const;
    void UpdateTitle(std::string_view path);
    const std::string& Title() const { return m_title; }

    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified) { m_modified = modified; }
    bool IsWritable() const { return m_dwAccess == Access::ReadWrite; }
    void SetSectionTitle(std::optional<std::string> title) { m_pszSectionTitle = std::move(title); }

    // Buffer notifications, forwarded to the view's layout.
    void OnTextChanged(long count, long position) override;
    void InvalidateLayout(long position) override;
    long InvalidateLayoutLine(long position);
    void SetLayoutHooks(DocumentLayoutHooks* hooks) { m_layout = hooks; }

    // --- Opening ---------------------------------------------------------------------------
    bool OnNewDocument() { return LoadDocument(nullptr); }
    bool OnOpenDocument(std::string_view path) { return LoadDocument(&path); }
    bool LoadDocument(const std::string_view* path);
    bool NewFromTemplate(std::string_view path);
    long OpenAndLockFile(std::string_view path);
    int ReadHeader(std::string_view path, std::string& kind, long& length);
    // controlBytesReplaced gets what was blanked (BlankedBytes bits, document/TagRepair.h);
    // the bool form only whether anything was.
    bool ReadBody(std::string_view path, const std::string& kind, long length, unsigned& controlBytesReplaced);
    bool ReadBody(std::string_view path, const std::string& kind, long length, bool& controlBytesReplaced);
    long AppendTagFromFile(std::string& tagText, std::string_view textBefore, const char* tagPosition,
                           const char* endOfData, const char** endOfLine);
    bool FinishLoad(std::string_view path, unsigned controlBytesReplaced);
    void ReportTailoringError(std::string_view word);
    // Before any open, exclusive or not, of an existing file or a new one: non-zero
    // abandons the open (m_nBackupState 2), after saying why.
    int CheckBackupOnOpen(std::string_view path);
    // Table markup after a TAB start tag: builds the table and returns the characters
    // consumed (for now: keeps the raw <WBK> block).
    long CreateTableFromWorkbook(StackEntry* tab, std::string_view textAfter);

    // --- File forms ------------------------------------------------------------------------
    // Returns the header length, 0 when there is no complete header of either form.
    long ParseHeader(std::string_view first500, std::string& kind, std::string& iniName, std::string& rootTag);
    // The kind written for an INI name: SEC, DOC or OTH.
    static std::string KindForIniName(std::string_view iniName);
    static std::string IniNameForKind(std::string_view kind);   // empty when unknown
    // Whether a save over the same file keeps the stored header bytes.
    bool KeepsHeaderOnSave() const;

    // --- Editing primitives with redlining ------------------------------------------------
    bool IsWithinTag(std::string_view name, long position) const;
    StackEntry* FindEnclosingTagByName(std::string_view name, long position) const;
    StackEntry* FindEnclosingTag(EntryPredicate predicate, long position) const;
    bool IsInAddition(long position) const;
    bool IsInDeletion(long position) const;

    long InsertText(long position, std::string_view text, bool insert, bool notify,
                    std::string* oldText = nullptr) override;
    int PutChar(long position, char c, bool insert) override;
    static constexpr int kDeleteKey = 46;
    int DeleteChar(long& position, bool record, int key, bool notify);
    int DeleteBlock(long& start, long& end, bool record, bool notify, bool invalidate);
    int DeleteTagPair(long& position, bool record, bool notify);
    long InsertTagPair(std::string_view startText, std::string_view endText, long start, long end, bool notify);
    int EncloseInTags(std::string_view tagText, long& start, long& end, bool record, bool invalidate);
    bool CheckPairing(const StackEntry* tag, long start, long end) const;
    int RemoveTagsInRange(std::string_view tagText, long& start, long& end, bool all, bool act);
    int DeleteTaggedTextInRange(std::string_view tagText, long& start, long& end, bool all, bool notify,
                                bool grids);
    // The visible text of [start, end), at most size - 1 characters.
    std::string GetPlainText(std::size_t size, long start, long end) const;
    std::string GetPlainText(long from, long to) const override;
    void UpdateRevisionFlags();
    long Undo(long& position);
    long Redo(long& position);

    // Undo helpers the records call: no notification of the caller, no redlining.
    void RestoreText(long position, std::string& text, bool insert) override;
    void RemoveText(long position, long count) override;
    void RestoreTag(long position, StackEntry* entry) override;
    StackEntry* RemoveTagMarker(long position, long count, const std::string* marker) override;
    StackEntry* EntryOfMarker(const char* marker) const override { return DecodeTagMarkerText(marker); }
    void ReleaseEntry(StackEntry* entry) override { DestroyEntry(entry); }
    void InvalidateFrom(long position) override { InvalidateLayout(position); }
    const char* Text() const override { return TSGMLBuffer::Text(); }
    long Length() const override { return TSGMLBuffer::Length(); }

    // Grid records come with the table subsystem; these set the new-step flag.
    void RecordGridUndo();
    void RecordCellEditUndo();

    // --- Search past hidden elements (DocumentSearch.cpp) ----------------------------------
    // The buffer's searches, passing over every hit inside an element the view hides.
    // Table grids take part only when the document has tables.
    using TSGMLBuffer::Find;
    long Find(std::string_view text, long start, long* end, std::uint32_t options,
              bool* crossedDeletion = nullptr, TableGridHooks** grid = nullptr) override;
    long FindCharOf(std::string_view set, long start) override;
    long FindLastCharOf(std::string_view set, long start, long end) override;
    // Non-zero when the position lies inside a hidden element; with move, the position
    // goes just after that element's end tag (one further when it has none).
    int SkipHiddenElement(long& position, bool move) const;
    // The position of the last visible start tag, outside deleted text, for which the
    // predicate holds (just after its marker with afterMarker); 0 when none.
    long FindLastTag(EntryPredicate predicate, bool afterMarker) const;
    // The start of the last occurrence of the pattern ending at or before `end` (the end
    // of the text for npos); npos when none or for an empty text; 0 for an empty pattern.
    static std::size_t ReverseFindString(std::string_view text, std::string_view pattern,
                                         std::size_t end = std::string_view::npos);
    // The first occurrence of the character, a letter in either case; npos when none.
    static std::size_t FindCharNoCase(std::string_view text, char c);
    // The last position holding any character of the set; npos when none or either is empty.
    static std::size_t FindLastOfAny(std::string_view text, std::string_view set);

    // --- Tailoring option list (TailoringOptions.cpp) --------------------------------------
    static constexpr std::size_t kMaxTailoringOptions = 150;
    // Names are kept whole; dialogs show at most this many characters of one.
    static constexpr std::size_t kTailoringNameShown = 60;
    // Adds the collected names as records (replacing the list unless appending; with
    // append, names already listed are skipped); the new ones are selected. False when
    // more than 150 records would be needed: the names up to then stay.
    bool LoadTailoringOptions(const std::vector<std::string>& names, bool append);
    // After a paste that brought TAI tags: collects and appends, reporting a failure.
    bool RebuildTailoringOptions();
    int CountTailoringOptions() const { return static_cast<int>(m_pTailorOptions.size()); }
    bool HasUnselectedTailoringOption() const;
    // The tokens of a comma-separated OPT value less those that name an option the list
    // holds as not selected (exact compare), appended to *output with commas; *dropped
    // tells whether one was left out. True when a non-empty token remains.
    bool StripHiddenOptions(std::string_view value, std::string* output = nullptr,
                            bool* dropped = nullptr) const;

    // --- Include files (IncludeFiles.cpp) --------------------------------------------------
    // Appends the region of one include file of the document's folder at the end of the
    // text (loading: no undo, no redlining); 1, or 0 when nothing was appended (no bare
    // file name, no readable file with a header, or a file already being read).
    int ExpandIncludeFile(std::string_view documentPath, std::string_view fileName, long& lineCount);
    // An include reference tag read from a file: its region, or, when it is not read,
    // the reference kept as an empty include element (reported unless the file is missing).
    void ExpandIncludeReference(std::string_view documentPath, std::string_view tagText, long& lineCount,
                                unsigned& controlBytesReplaced);
    // The writer at a region's start tag (tagText; position just after its marker):
    // writes the region into its own file (pending while m_bDeferIncludes) unless
    // writerStart < 0 or m_bBackupSave, turns
    // tagText into the reference and returns the position after the region's end tag
    // (unchanged when the tag has no partner).
    long SaveIncludeFile(long position, long writerStart, const StackEntry& start, std::string& tagText);
    // The regions read from a file (or written to one), by their start entry: only such
    // a region replaces an existing file, and only that file.
    struct IncludeRegion {
        std::uint32_t ref = 0;
        std::string path;
        std::int64_t endRef = -1;   // the region's own end tag as read; -1 when none
    };
    std::vector<IncludeRegion> m_includeRegions;
    // Include files written while a save defers them (m_bDeferIncludes): prepared beside
    // their files, put in place by CommitPendingIncludes only once the main file is, and
    // dropped (every file left as it was) when the main file is not written.
    struct PendingInclude {
        std::uint32_t ref = 0;
        std::string name;      // as the reference gives it
        std::string target;
        std::string bytes;
        kv::PendingReplacement file;
    };
    std::vector<PendingInclude> m_pendingIncludes;
    bool m_bDeferIncludes = false;
    // Puts the pending include files in place; one that cannot be gets the warning.
    void CommitPendingIncludes();
    // The path being written while a save runs, when it differs from m_szPath (Save As):
    // include files go beside it.
    std::string m_szSavingPath;

    // --- Fields that other subsystems read and set -----------------------------------------
    enum class Access { ReadOnly, ReadWrite };
    kv::LockedFile m_hFile;                    // held while the document is open
    long m_nHeaderLength = 0;
    bool m_bXmlForm = false;
    UndoList m_undoList;
    Access m_dwAccess = Access::ReadOnly;
    int m_nBackupState = 0;
    bool m_bBackupsAllowed = true;
    bool m_bIsValidateLog = false;
    std::uint32_t m_nReportKinds = 0;
    std::array<std::uint32_t, 2> m_dwPrintConfig{};
    bool m_bReadOnlyRequest = false;
    bool m_bLayoutIncomplete = false;
    bool m_bRefListValid = false;
    bool m_bRefTypeDoc = false;
    std::time_t m_tLastBackup = 0;
    bool m_bBackupSave = false;
    bool m_bRevisionMarking = false;
    int m_nLocation = 2;                       // 1 jobs, 0 masters, 2 elsewhere
    std::string m_szIniName;                   // at most 92 characters
    std::string m_szXmlEscapes;
    TailoringOptionList m_pTailorOptions;      // at most 150
    std::string m_szPath;                      // the path as opened
    bool m_bHasTables = false;
    std::optional<std::string> m_pszSectionTitle;
    std::vector<RawWorkbook> m_rawWorkbooks;
    // The block kept for a TAB start tag of this document; none when it has none.
    const RawWorkbook* RawWorkbookOf(const StackEntry& tab) const;

    // --- Saving (DocumentSave.cpp; the writer is DocumentWriter) ---------------------------
    // The framework's save slot: an empty path saves under the document's own path; in
    // backup mode (m_bBackupSave) it writes the automatic backup copy instead.
    bool OnSaveDocument(std::string_view path = {});
    // Writes the file (Save As when the path names another file). False, with a message,
    // when nothing was saved: the old file, the modified flag and the backup copy stay.
    bool SaveDocument(std::string_view path);
    // Writes the document at the target's position; see DocumentWriter::Write.
    DocumentWriteOutcome WriteDocument(WriteTarget& target, long storedHeaderLength, long start);
    // Shows every hidden element before a save; with retain, the unselected tailoring
    // options are selected and (*optionFlags)[i] set to 1 for each of them.
    void UnhideAll(bool retain, std::vector<unsigned char>* optionFlags);
    int AutoBackupIfModified();
    int WriteBackupCopy();
    // A path whose last character is '$' or '!' names a companion file (with or without a
    // dot): it is its own backup copy, so it is never opened or saved as a document.
    static bool HasCompanionEnding(std::string_view path);
    // The path with its last character replaced by '$' (the automatic backup copy) or '!'
    // (the previously saved copy); empty when that is the path itself, the document's
    // own file, or the same file on disk as either, so no companion operation touches it.
    std::string CompanionPath(const std::string& path, char last) const;
    SaveHooks m_saveHooks;
    // The backup state that a failed save replaced by 2 (leave the companions); -1 none.
    int m_nBackupStateBeforeFailedSave = -1;

private:
    bool m_modified = false;
    std::string m_title;
    std::string m_templateExtension = ".sec";
    DocumentLayoutHooks* m_layout = nullptr;
};
