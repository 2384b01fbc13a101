#pragma once
// What the save road of a document reaches outside the document model: validation, the
// view that shows the document, the application's open documents, the tailoring option
// list, include files and table grids. Each is an interface that its subsystem
// implements; a document without one behaves as described at each hook.
#include <string>
#include <string_view>
#include <vector>

#include "document/WriterViewSettings.h"

class CKVEditorDoc;
class StackEntry;
class WriteTarget;
namespace kv { class TextDevice; }

enum class ValidationResult { Valid, ErrorsFound, NotValidated };

// Validates the section into its folder's validate.log. Without one nothing is
// validated.
class DocumentValidator {
public:
    virtual ~DocumentValidator() = default;
    virtual ValidationResult Validate(CKVEditorDoc& doc, const std::string& logPath,
                                      const std::string& documentPath) = 0;
};

// The view's part in a save. Without a view the document is written without line-break
// measuring and the program settings stand in for the view's copies.
class SaveViewHooks {
public:
    virtual ~SaveViewHooks() = default;
    virtual WriterViewSettings WriterSettings() const = 0;
    // The view's shared device context with its user count raised (made for the view's
    // zoom when there is none); null when none can be had. Released once per acquire.
    virtual kv::TextDevice* AcquireDevice() = 0;
    virtual void ReleaseDevice() = 0;
    virtual void SetWaitCursor(bool /*on*/) {}
    virtual void SetCaretActive(bool /*active*/) {}
    virtual void EnableGridPainting(bool /*enable*/) {}
    // After a save: the switches go back into the tag definitions; the options whose
    // flag is set (selected only for writing) are unselected again. Null: none.
    virtual void ApplyViewOptions(const std::vector<unsigned char>* /*optionFlags*/) {}
    // The style table in line with the view, revisions shown and both units.
    virtual void SyncStyleTableWithView() {}
};

// The application's documents. Without it no other document is open.
class SaveApplicationHooks {
public:
    virtual ~SaveApplicationHooks() = default;
    // Closes the document open on the path (asking to save it first); false when one
    // stays open.
    virtual bool CloseOpenDocument(const std::string& path) = 0;
    virtual void OpenDocumentFile(const std::string& path) = 0;
    // A Save All is under way.
    virtual bool IsSavingAll() const = 0;
};

// The tailoring option list as the save uses it. The defaults work on the document's
// option list (CKVEditorDoc::m_pTailorOptions).
class TailoringSaveHooks {
public:
    virtual ~TailoringSaveHooks() = default;
    virtual bool HasUnselectedOption(const CKVEditorDoc& doc) const;
    // Marks every unselected option selected; flags[i] becomes 1 for each option so
    // changed (up to flags.size()), 0 for the others; applies the selection anew.
    virtual void SelectAllForSave(CKVEditorDoc& doc, std::vector<unsigned char>& flags);
    // Undoes SelectAllForSave when no view does it.
    virtual void RestoreAfterSave(CKVEditorDoc& doc, const std::vector<unsigned char>& flags);
    // A TAI tag's OPT value less the options that the list holds as not selected;
    // options the list does not know stay.
    virtual std::string StripHiddenOptions(const CKVEditorDoc& doc, std::string_view value) const;
};

// Writes an include region into its own file. Without it the document's own
// CKVEditorDoc::SaveIncludeFile does (nothing for the automatic backup copy).
class IncludeFileSaver {
public:
    virtual ~IncludeFileSaver() = default;
    // The region starts at the include start tag at position. On true, position is
    // after the region's end tag and tagText holds what to write in its place.
    virtual bool SaveIncludeFile(CKVEditorDoc& doc, const StackEntry& start, long& position,
                                 std::string& tagText) = 0;
};

// Writes a table's grid after its TAB start tag. Without it the <WBK> block kept from
// reading the table (CKVEditorDoc::m_rawWorkbooks) is written back unchanged.
class TableWorkbookWriter {
public:
    virtual ~TableWorkbookWriter() = default;
    // False when the target refused the bytes.
    virtual bool WriteTableWorkbook(const CKVEditorDoc& doc, const StackEntry& tab, WriteTarget& target) = 0;
};

struct SaveHooks {
    DocumentValidator* validator = nullptr;
    SaveViewHooks* view = nullptr;
    SaveApplicationHooks* app = nullptr;
    TailoringSaveHooks* tailoring = nullptr;
    IncludeFileSaver* includes = nullptr;
    TableWorkbookWriter* tables = nullptr;
};
