/*
 * Sorts an open document by its path, answers questions about the suite's report files, builds the
 * window title, and tidies up the companion copies when the document closes. Classification resets
 * the per-file state, then matches the file name against a table; for a report it also reads two
 * print-configuration words through the settings service. The report queries afterwards work from
 * the single bit this leaves in m_nReportKinds. m_nBackupState links the rest: the open check sets
 * it, the title shows it, and the destructor uses it to decide which companion files to touch.
 * Text changes are passed on to the view's layout when one is attached.
 */
#include "document/CKVEditorDoc.h"
#include "document/Validation.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "platform/Paths.h"
#include "platform/Prompt.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"
#include "shell/SettingsLibrary.h"
#include "shell/StringHelpers.h"

namespace {

// The report files of the suite's tools, by index.
struct ReportKind {
    const char* name;
    const char* keyTag;
    int searchFlag;
};
// The order matters: an entry's index becomes its bit in m_nReportKinds and the kind number
// callers pass, and kSectverIndex must stay the position of sectver.rpt.
constexpr ReportKind kReports[] = {
    {"addrver.rpt", "ORG", 1},  {"brktver.rpt", "", 0},     {"duperef.rpt", "RID", 1},
    {"refkylst.rpt", "RID", 1}, {"refver.rpt", "RID", 1},   {"sectver.rpt", "SRF", 1},
    {"submlist.rpt", "SUB", 1}, {"submver.rpt", "SUB", 1},  {"submrprt.rpt", "SUB", 1},
    {"tstrqlst.rpt", "TST", 1}, {"ttldiffs.rpt", "RTL", 1},
};
constexpr int kReportCount = static_cast<int>(std::size(kReports));
constexpr int kSectverIndex = 5;

constexpr const char* kRefTypeNames[] = {"01420.sec", "01 42 00.sec", "01090.sec", "revref.lst"};

constexpr std::size_t kTitleMax = 259;
// Byte offsets of two adjacent 4-byte words within the 1024-byte print-configuration record.
constexpr std::size_t kPrintWord0 = 920;
constexpr std::size_t kPrintWord1 = 924;

// Little-endian whatever the host: bytes 34 12 00 00 (hex) give 0x1234. The caller must keep at +
// 3 inside the record, as nothing here checks it.
std::uint32_t ReadWord(const std::array<unsigned char, 1024>& record, std::size_t at) {
    return static_cast<std::uint32_t>(record[at]) | static_cast<std::uint32_t>(record[at + 1]) << 8 |
           static_cast<std::uint32_t>(record[at + 2]) << 16 | static_cast<std::uint32_t>(record[at + 3]) << 24;
}

// The last occurrence of a marker, ignoring ASCII case; npos when none.
std::size_t FindLastNoCase(std::string_view text, std::string_view marker) {
    // Without this test the unsigned subtraction below would wrap for a marker longer than the
    // text.
    if (marker.size() > text.size()) return std::string_view::npos;
    // The decrement sits in the condition so that index 0 is still tried before the unsigned
    // counter ends the loop. With 10 characters and a 6-character marker, i runs from 4 down to 0.
    for (std::size_t i = text.size() - marker.size() + 1; i-- > 0;) {
        if (EqualsNoCase(text.substr(i, marker.size()), marker)) return i;
    }
    return std::string_view::npos;
}

// Two paths naming one file on disk (a link, or the same name).
bool SameFileOnDisk(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    struct stat sa {}, sb {};
    // A file that cannot be examined, such as a companion that does not exist yet, counts as a
    // different file.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

CKVEditorDoc::CKVEditorDoc() {
    m_undoList.SetTarget(this);
    m_saveHooks.validator = &DefaultStructureValidation();
    m_dwAccess = Access::ReadOnly;
    m_tLastBackup = std::time(nullptr);
    m_szXmlEscapes = "&<>";
    m_szXmlEscapes += kHardBreak;
    if (Program().useXmlFormat && Program().convertHex14ForXml) m_szXmlEscapes += kRowPlaceholder;
}

// The held file is closed before anything is renamed over its path. State 0 drops the '$' copy, 1
// and 4 bring back the '!' copy, and any other state, such as the 2 of a refused open, leaves the
// companions alone.
CKVEditorDoc::~CKVEditorDoc() {
    m_hFile.Close();
    if (m_bBackupsAllowed && !m_szPath.empty()) {
        const std::string backup = CompanionPath(m_szPath, '$');
        const std::string previous = CompanionPath(m_szPath, '!');
        switch (m_nBackupState) {
        case 0:
            if (!backup.empty()) std::remove(backup.c_str());
            break;
        // The '$' copy goes only after the rename has succeeded, so a failed restore keeps it.
        case 1:
        case 4:
            // A restored backup copy that was never saved: the previously saved file
            // comes back. The rename replaces the file in one step, so a missing '!'
            // copy leaves the file as it is instead of deleting it.
            if (!previous.empty() && std::rename(previous.c_str(), m_szPath.c_str()) == 0 && !backup.empty())
                std::remove(backup.c_str());
            break;
        default:
            break;
        }
    }
    // Records may still keep unlinked entries of this document.
    m_undoList.Clear();
}

// --- Companion files -------------------------------------------------------------------

bool CKVEditorDoc::HasCompanionEnding(std::string_view path) {
    return !path.empty() && (path.back() == '$' || path.back() == '!');
}

std::string CKVEditorDoc::CompanionPath(const std::string& path, char last) const {
    if (path.empty()) return {};
    std::string name = path;
    // For example "part.sec" becomes "part.se$" or "part.se!".
    name.back() = last;
    if (name == path || SameFileOnDisk(name, path) || SameFileOnDisk(name, m_szPath)) return {};
    return name;
}

// Only the refusal of companion names for now; the offer of a found backup copy comes
// with the automatic backup.
int CKVEditorDoc::CheckBackupOnOpen(std::string_view path) {
    if (!HasCompanionEnding(path)) return 0;
    const std::string text = FillTemplate("Unable to open file %s.\nFinal character of file extension must not be a "
                                          "dollar sign ($) or an exclamation mark (!).",
                                          {path});
    // The hidden batch modes show no window.
    if (Switches().hidden) kv::SilentPrompt().Message(text, "Automatic Backup", kv::PromptIcon::Stop);
    else Messages().Message(text, "Automatic Backup", kv::PromptIcon::Stop);
    m_nBackupState = 2;
    return 1;
}

// --- Classification -------------------------------------------------------------------

void CKVEditorDoc::ClassifyFile(std::string_view path) {
    SwitchFlags& switches = Switches();
    m_bReadOnlyRequest = switches.viewOnly;
    // The switch is used up here: it applies to this one file and not to the next one classified.
    switches.viewOnly = false;

    // Everything is reset before the early returns below, so an empty path or one without a folder
    // leaves no earlier classification behind.
    m_szPath.clear();
    m_bRefTypeDoc = false;
    m_nBackupState = 0;
    m_bIsValidateLog = false;
    m_nReportKinds = 0;
    m_dwPrintConfig = {0, 0};
    SetModifiedFlag(false);

    if (path.empty()) return;
    const std::string copy = kv::NormalizeSeparators(path);
    const std::size_t slash = copy.rfind('/');
    if (slash == std::string::npos) return;
    const std::string name = copy.substr(slash + 1);

    // Every name in kReports, and validate.log, has 10 to 12 characters (refver.rpt 10,
    // refkylst.rpt 12). A shorter or longer report name would need these bounds widened.
    if (name.size() >= 10 && name.size() <= 12) {
        m_bIsValidateLog = EqualsNoCase(name, "validate.log");
        if (!m_bIsValidateLog) ClassifyReportFile(copy, name);
    }
    if (name.size() > 4) {
        // Any recognised report counts as a reference-type document too, so this must follow
        // ClassifyReportFile.
        bool ref = EqualsNoCase(std::string_view(name).substr(name.size() - 4), ".ref") || m_nReportKinds != 0;
        for (const char* n : kRefTypeNames) ref = ref || EqualsNoCase(name, n);
        m_bRefTypeDoc = ref;
    }
}

// The path keeps its case: the folder name and path go to the print-configuration
// reader, which opens files there. Names and folder markers compare ignoring case.
void CKVEditorDoc::ClassifyReportFile(std::string_view lowerPath, std::string_view name) {
    int index = -1;
    for (int i = 0; i < kReportCount; ++i) {
        if (EqualsNoCase(name, kReports[i].name)) {
            index = i;
            break;
        }
    }
    if (index < 0) return;
    m_dwPrintConfig = {0, 0};
    // Exactly one bit is set: sectver.rpt at index 5 gives 32.
    m_nReportKinds = 1u << index;

    const std::string path = kv::NormalizeSeparators(lowerPath);
    bool isJob = true;
    std::string_view marker = "/jobs/";
    // The last marker wins: "/jobs/old/jobs/a1/refver.rpt" gives the folder a1. Jobs are tried
    // first, so a path holding both markers is taken as a job.
    std::size_t at = FindLastNoCase(path, marker);
    if (at == std::string_view::npos) {
        isJob = false;
        marker = "/masters/";
        at = FindLastNoCase(path, marker);
        if (at == std::string_view::npos) return;
    }
    const std::size_t folderStart = at + marker.size();
    std::size_t folderEnd = path.find('/', folderStart);
    if (folderEnd == std::string::npos) folderEnd = path.size();
    const std::string folderName = path.substr(folderStart, folderEnd - folderStart);
    const std::string folderPath = path.substr(0, folderEnd);

    SettingsLibrary* settings = Services().settings;
    // Without a settings service the report kind stands and both print words stay 0.
    if (!settings) return;
    std::array<unsigned char, 1024> record{};
    std::array<unsigned char, 790> record2{};
    settings->ReadPrntCnfg(isJob, folderName, folderPath, record, record2, "lastprnt.dft");
    m_dwPrintConfig = {ReadWord(record, kPrintWord0), ReadWord(record, kPrintWord1)};
}

// Counts the shifts needed to empty the mask: 32 takes six, giving kind 5. An empty mask takes
// none and gives -1, meaning no report.
int CKVEditorDoc::GetReportKind() const {
    std::uint32_t mask = m_nReportKinds;
    int count = 0;
    while (mask != 0 && count < kReportCount) {
        mask >>= 1;
        ++count;
    }
    return count - 1;
}

const char* CKVEditorDoc::GetReportKeyTag(int kind, bool sectverFlag) const {
    const int own = GetReportKind();
    // A negative kind asks about this document's own report, and stays negative when it is not
    // one.
    if (kind < 0) kind = own;
    if (kind < 0 || kind >= kReportCount) return nullptr;
    // The test is on this document, not on the kind asked for: with the flag set, sectver.rpt gets
    // null for every kind.
    if (sectverFlag && own == kSectverIndex) return nullptr;
    return kReports[kind].keyTag;
}

int CKVEditorDoc::GetReportSearchFlag(int kind) const {
    if (kind < 0) kind = GetReportKind();
    // Unlike the key tag, the flag falls back to 1 when there is no report to look up.
    if (kind < 0 || kind >= kReportCount) return 1;
    return kReports[kind].searchFlag;
}

// The title only is lower-cased; the path itself is never changed.
void CKVEditorDoc::UpdateTitle(std::string_view path) {
    std::string title = SafeStrCopy(path.empty() ? std::string_view(m_szPath) : path, kTitleMax + 1);
    StrLower(title);
    // Separators are unified only in this copy for the folder test; the title keeps its own.
    const std::string folded = kv::NormalizeSeparators(title);
    if (folded.find("/jobs/") != std::string::npos) m_nLocation = 1;
    else if (folded.find("/masters/") != std::string::npos) m_nLocation = 0;
    else m_nLocation = 2;

    // Only one suffix is added, and the backup one takes precedence. The backup state and access
    // mode must therefore be settled before the title is built.
    if (m_nBackupState == 1 || m_nBackupState == 4) title += " (BACKUP)";
    else if (m_dwAccess == Access::ReadOnly || m_bReadOnlyRequest) title += " (READ ONLY)";
    m_title = std::move(title);
}

// --- Layout notifications -------------------------------------------------------------

void CKVEditorDoc::OnTextChanged(long count, long position) {
    if (m_layout) m_layout->OnTextChanged(count, position);
}

void CKVEditorDoc::InvalidateLayout(long position) { InvalidateLayoutLine(position); }

long CKVEditorDoc::InvalidateLayoutLine(long position) {
    if (!m_layout) return -1;
    const long line = m_layout->InvalidateLayout(position);
    // A position in no line leaves the layout marked as it was; the negative value goes back to
    // the caller, as does -1 when no view is attached.
    if (line < 0) return line;
    m_bLayoutIncomplete = true;
    return line;
}
