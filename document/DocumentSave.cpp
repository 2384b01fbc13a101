// The save road of a document: validation when the settings ask for it, the hidden
// tailoring options, showing everything hidden, writing the file in one safe step
// (temporary file, fsync, rename, relock), settling the backup companions, and the
// automatic backup copy that goes through the same road.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "document/CKVEditorDoc.h"
#include "document/DocumentWriter.h"
#include "document/TagDefinition.h"
#include "platform/AtomicFile.h"
#include "platform/LockedFile.h"
#include "platform/Prompt.h"
#include "resources/StringTable.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"
#include "shell/StringHelpers.h"

namespace {

using kv::PromptAnswer;
using kv::PromptButtons;
using kv::PromptIcon;

constexpr const char* kFileSave = "File Save";
constexpr unsigned kIdsHiddenOptions = 111;
constexpr unsigned kIdsValidationErrorsAsk = 112;
constexpr unsigned kIdsValidationErrors = 113;
constexpr std::size_t kOptionFlags = 151;
constexpr const char* kUnhiddenOnSave[] = {"NTE", "HDR", "DEL", "ENG", "MET"};


bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The reason of a failed replacement without the path it repeats.
std::string Reason(const std::string& error, const std::string& path) {
    const std::string prefix = "Cannot write " + path + ": ";
    return error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
}

// Whether two paths name one file: equal, or the same file on disk (through a link).
// Paths are compared exactly: on Linux a.sec and A.sec are two files.
bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Restores the hidden bits of the definitions that a save shows, for a save without a
// view (a view puts its own switches back).
class HiddenDefinitions {
public:
    explicit HiddenDefinitions(CKVEditorDoc& doc) {
        for (const char* name : kUnhiddenOnSave)
            if (TagDefinition* d = doc.Find(name)) m_saved.push_back({d, (d->formatFlags & TF_HIDDEN) != 0});
    }
    void Restore() {
        for (const Saved& s : m_saved) {
            if (s.hidden) s.definition->formatFlags |= TF_HIDDEN;
            else s.definition->formatFlags &= ~static_cast<std::uint32_t>(TF_HIDDEN);
        }
    }
private:
    struct Saved {
        TagDefinition* definition;
        bool hidden;
    };
    std::vector<Saved> m_saved;
};

// Holds the view's shared device context for one write.
class DeviceUse {
public:
    DeviceUse(SaveViewHooks* view, bool wanted) : m_view(view) {
        if (m_view && wanted) m_device = m_view->AcquireDevice();
    }
    ~DeviceUse() {
        if (m_device) m_view->ReleaseDevice();
    }
    DeviceUse(const DeviceUse&) = delete;
    DeviceUse& operator=(const DeviceUse&) = delete;
    kv::TextDevice* Device() const { return m_device; }
private:
    SaveViewHooks* m_view;
    kv::TextDevice* m_device = nullptr;
};

TailoringSaveHooks& DefaultTailoring() {
    static TailoringSaveHooks hooks;
    return hooks;
}

} // namespace

// --- The tailoring option list as the save uses it ------------------------------------

bool TailoringSaveHooks::HasUnselectedOption(const CKVEditorDoc& doc) const {
    return doc.HasUnselectedTailoringOption();
}

void TailoringSaveHooks::SelectAllForSave(CKVEditorDoc& doc, std::vector<unsigned char>& flags) {
    std::fill(flags.begin(), flags.end(), 0);
    bool changed = false;
    for (std::size_t i = 0; i < doc.m_pTailorOptions.size(); ++i) {
        TailoringOption& o = doc.m_pTailorOptions[i];
        if (o.selected) continue;
        o.selected = true;
        changed = true;
        if (i < flags.size()) flags[i] = 1;
    }
    if (changed) doc.ApplyTailoringOptions(doc.m_pTailorOptions, true);
}

void TailoringSaveHooks::RestoreAfterSave(CKVEditorDoc& doc, const std::vector<unsigned char>& flags) {
    bool changed = false;
    for (std::size_t i = 0; i < doc.m_pTailorOptions.size() && i < flags.size(); ++i) {
        if (!flags[i]) continue;
        doc.m_pTailorOptions[i].selected = false;
        changed = true;
    }
    if (changed) doc.ApplyTailoringOptions(doc.m_pTailorOptions, true);
}

std::string TailoringSaveHooks::StripHiddenOptions(const CKVEditorDoc& doc, std::string_view value) const {
    std::string kept;
    doc.StripHiddenOptions(value, &kept);
    return kept;
}

// --- Writing ---------------------------------------------------------------------------

DocumentWriteOutcome CKVEditorDoc::WriteDocument(WriteTarget& target, long storedHeaderLength, long start) {
    SaveViewHooks* view = m_saveHooks.view;
    std::optional<WriterViewSettings> settings;
    if (view) settings = view->WriterSettings();
    DeviceUse device(view, Program().addTextLineBreaks);
    DocumentWriter writer(*this, settings ? &*settings : nullptr, device.Device(), &m_saveHooks);
    return writer.Write(target, storedHeaderLength, start);
}

void CKVEditorDoc::UnhideAll(bool retain, std::vector<unsigned char>* optionFlags) {
    if (retain) {
        std::vector<unsigned char> scratch;
        TailoringSaveHooks& tailoring = m_saveHooks.tailoring ? *m_saveHooks.tailoring : DefaultTailoring();
        tailoring.SelectAllForSave(*this, optionFlags ? *optionFlags : scratch);
    }
    for (const char* name : kUnhiddenOnSave) {
        if (Find(name)) SetCurrentHidden(false);
    }
    if (m_saveHooks.view) m_saveHooks.view->SyncStyleTableWithView();
}

// --- The save road -----------------------------------------------------------------------

bool CKVEditorDoc::OnSaveDocument(std::string_view pathArg) {
    const std::string path = pathArg.empty() ? m_szPath : std::string(pathArg);
    SaveViewHooks* view = m_saveHooks.view;
    SaveApplicationHooks* app = m_saveHooks.app;
    kv::Prompt& prompt = Messages();
    const std::string title(GetFileNameFromPath(path));
    if (view) view->SetWaitCursor(true);

    bool openLog = false;
    const std::string logPath = StripFileName(path, true) == path ? std::string("validate.log")
                                                                   : StripFileName(path, true) + "validate.log";
    if (Program().validate && !Switches().hidden && !m_bBackupSave && !m_bIsValidateLog) {
        if (app && !app->CloseOpenDocument(logPath)) {
            prompt.Message(FillTemplate("Cannot validate file %s with log file open. File will be saved without validation.",
                                {path}),
                           "Unable to Validate", PromptIcon::Information);
        } else if (DocumentValidator* validator = m_saveHooks.validator) {
            if (validator->Validate(*this, logPath, path) == ValidationResult::ErrorsFound) {
                if (view) {
                    view->SetWaitCursor(false);
                    view->SetCaretActive(false);
                }
                if (app && app->IsSavingAll()) {
                    prompt.Message(LoadStringOr(kIdsValidationErrors, "Validation errors found.  Please view the file "
                                                                      "VALIDATE.LOG to see the errors."),
                                   title, PromptIcon::Warning);
                } else {
                    openLog = prompt.Show(LoadStringOr(kIdsValidationErrorsAsk,
                                                       "Validation errors found.  Please view the file VALIDATE.LOG "
                                                       "to see the errors.\n\nWould you like to see this file?"),
                                          title, PromptIcon::Warning, PromptButtons::YesNo) == PromptAnswer::Yes;
                }
                if (view) {
                    view->SetCaretActive(true);
                    view->SetWaitCursor(true);
                }
            }
        }
    }

    TailoringSaveHooks& tailoring = m_saveHooks.tailoring ? *m_saveHooks.tailoring : DefaultTailoring();
    bool deleteHidden = false;
    if (!m_bBackupSave) {
        const int strip = Program().stripHiddenTai;
        deleteHidden = strip == 2;
        if (strip == 1 && tailoring.HasUnselectedOption(*this)) {
            if (view) view->SetWaitCursor(false);
            deleteHidden = prompt.Show(LoadStringOr(kIdsHiddenOptions,
                                                    "You have hidden Tailoring Options in this document. These "
                                                    "options will be deleted unless you choose 'No' to retain them "
                                                    "in the saved document.\n\nDelete hidden Tailoring Options?"),
                                       title, PromptIcon::Question, PromptButtons::YesNo) == PromptAnswer::Yes;
            if (view) view->SetWaitCursor(true);
        }
    }

    if (view) view->EnableGridPainting(false);
    HiddenDefinitions hidden(*this);
    std::vector<unsigned char> flags(kOptionFlags, 0);
    UnhideAll(!deleteHidden, &flags);

    const bool result = m_bBackupSave ? WriteBackupCopy() != 0 : SaveDocument(path);

    if (view) {
        view->ApplyViewOptions(deleteHidden ? nullptr : &flags);
        view->EnableGridPainting(true);
        view->SetWaitCursor(false);
    } else {
        // Without a view nobody hides again what was shown for writing.
        hidden.Restore();
        if (!deleteHidden) tailoring.RestoreAfterSave(*this, flags);
    }
    if (openLog && app) app->OpenDocumentFile(logPath);
    return result;
}

bool CKVEditorDoc::SaveDocument(std::string_view pathArg) {
    const std::string path(pathArg);
    kv::Prompt& prompt = Messages();
    auto refuse = [&](std::string_view text, std::string_view title) {
        prompt.Message(text, title, PromptIcon::Stop);
        return false;
    };
    // A failed write leaves the old file as it was; the document stays modified and the
    // companions stay, so the destructor does not delete the automatic backup copy.
    auto failed = [&](std::string_view why) {
        if (m_nBackupStateBeforeFailedSave < 0) m_nBackupStateBeforeFailedSave = m_nBackupState;
        m_nBackupState = 2;
        return refuse(FillTemplate("Unable to save file %s: %s.\n\nThe file was left as it was; your changes are still in "
                           "the editor.",
                           {path, why}),
                      kFileSave);
    };
    if (path.empty()) return refuse("Error Saving File.", kFileSave);

    const bool saveAs = !SameFile(m_szPath, path);
    // Under a companion's name the file would be its own backup copy.
    if (saveAs && HasCompanionEnding(path))
        return refuse(FillTemplate("Unable to save file %s.\nFinal character of file extension must not be a dollar "
                                   "sign ($) or an exclamation mark (!).",
                                   {path}),
                      kFileSave);
    if (!saveAs && m_dwAccess == Access::ReadOnly)
        return refuse("File is opened for reading only.  Use File - Save As to save changes.", kFileSave);
    const std::string target = saveAs ? path : m_szPath;

    if (saveAs || !m_hFile.IsOpen()) {
        // A file that another editor holds is never replaced.
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) {
            if (::access(target.c_str(), R_OK | W_OK) != 0)
                return refuse(FillTemplate("Unable to save file %s: %s.", {target, std::strerror(errno)}), kFileSave);
            if (!kv::LockedFile::ProbeExclusive(target))
                return refuse(FillTemplate("Unable to save file %s. It is open in another program.", {target}), kFileSave);
        }
    } else if (!m_hFile.IsWritable()) {
        return refuse("Error Saving File.", kFileSave);
    }

    const bool keepHeader = !saveAs && m_hFile.IsOpen() && KeepsHeaderOnSave();
    // Include files wait for the main file: a save that fails leaves every file as it was.
    struct DeferredIncludes {
        CKVEditorDoc& doc;
        explicit DeferredIncludes(CKVEditorDoc& d) : doc(d) {
            doc.m_pendingIncludes.clear();
            doc.m_bDeferIncludes = true;
        }
        ~DeferredIncludes() {
            doc.m_bDeferIncludes = false;
            doc.m_pendingIncludes.clear();
        }
    } deferred(*this);
    StringTarget bytes;
    DocumentWriteOutcome written;
    try {
        if (keepHeader) {
            bytes.bytes.resize(static_cast<std::size_t>(m_nHeaderLength));
            if (m_hFile.ReadAt(0, bytes.bytes.data(), m_nHeaderLength) != m_nHeaderLength) {
                if (m_nBackupStateBeforeFailedSave < 0) m_nBackupStateBeforeFailedSave = m_nBackupState;
                m_nBackupState = 2;
                return refuse("Error Manipulating File.", "File Open");
            }
        }
        // Include files go beside the file being written (Save As moves them along).
        struct SavingPath {
            std::string& path;
            ~SavingPath() { path.clear(); }
        } saving{m_szSavingPath};
        m_szSavingPath = target;
        written = WriteDocument(bytes, keepHeader ? m_nHeaderLength : 0, 0);
    } catch (const std::bad_alloc&) {
        return failed("not enough memory");
    }
    if (!written.ok) return failed(written.error);
    if (bytes.bytes.empty()) return failed("nothing to write");

    const kv::WriteResult replaced = kv::ReplaceFileContents(target, bytes.bytes);
    if (!replaced.ok) return failed(Reason(replaced.error, target));
    CommitPendingIncludes();

    // The new file takes the place of the old one: hold and lock it before the old
    // handle goes.
    kv::LockedFile fresh;
    const bool relocked = fresh.OpenReadWrite(target);
    if (!relocked) fresh.OpenReadOnly(target);
    m_hFile = std::move(fresh);

    const std::string oldPath = m_szPath;
    if (saveAs) m_szPath = path;
    m_dwAccess = relocked ? Access::ReadWrite : Access::ReadOnly;
    m_nHeaderLength = written.headerLength;
    if (written.headerWritten) m_bXmlForm = written.xmlForm;
    if (!relocked)
        prompt.Message(FillTemplate("The file %s was saved, but it could not be held for writing again. It stays open for "
                            "reading only.",
                            {target}),
                       kFileSave, PromptIcon::Warning);

    // Companions: a restored backup copy is settled by the save.
    const int state = m_nBackupStateBeforeFailedSave >= 0 ? m_nBackupStateBeforeFailedSave : m_nBackupState;
    m_nBackupStateBeforeFailedSave = -1;
    if (state != 0) {
        if (saveAs && !oldPath.empty()) {
            // The old file gets its previously saved version back; a missing '!' copy
            // leaves the old file as it is.
            const std::string previous = CompanionPath(oldPath, '!');
            if (!previous.empty() && Exists(previous)) std::rename(previous.c_str(), oldPath.c_str());
        } else if (!saveAs) {
            if (const std::string previous = CompanionPath(m_szPath, '!'); !previous.empty())
                std::remove(previous.c_str());
        }
    }
    m_nBackupState = 0;
    if (saveAs && !oldPath.empty()) {
        if (const std::string backup = CompanionPath(oldPath, '$'); !backup.empty()) std::remove(backup.c_str());
    }

    m_undoList.Clear();
    AutoBackupIfModified();
    SetModifiedFlag(false);
    UpdateTitle(m_szPath);
    return true;
}

// --- Automatic backup copy ---------------------------------------------------------------

int CKVEditorDoc::AutoBackupIfModified() {
    if (!IsModified()) return 0;
    m_bBackupSave = true;
    const bool ok = OnSaveDocument(m_szPath);
    m_bBackupSave = false;
    return ok ? 1 : 0;
}

// The copy replaces the old one in one step, so a failed backup keeps the last good one.
// The document's own file, handle, header fields and flags are not touched.
int CKVEditorDoc::WriteBackupCopy() {
    if (!m_bBackupsAllowed || m_szPath.empty()) return 0;
    const std::string backup = CompanionPath(m_szPath, '$');
    if (backup.empty()) return 0;
    StringTarget bytes;
    try {
        const DocumentWriteOutcome written = WriteDocument(bytes, 0, 0);
        if (!written.ok || written.headerLength <= 0) return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return kv::ReplaceFileContents(backup, bytes.bytes).ok ? 1 : 0;
}
