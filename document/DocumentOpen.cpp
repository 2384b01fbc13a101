// The open road of a document: a new document of the template's kind, or an existing
// file opened and locked, its header checked, its body read into the text buffer with
// tag entries, then relinked and finished.
#include "document/DocumentOpen.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "document/CKVEditorDoc.h"
#include "document/IncludeFiles.h"
#include "document/TagMarker.h"
#include "document/TagRepair.h"
#include "platform/AtomicFile.h"
#include "platform/FontCatalog.h"
#include "platform/Paths.h"
#include "platform/Prompt.h"
#include "resources/StringTable.h"
#include "shell/AppIni.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"
#include "shell/SettingsLibrary.h"
#include "shell/StringHelpers.h"

namespace kv::doc {

const char* FindNextTagText(const char* text, std::size_t* length, const char* end, std::size_t limit) {
    const char* start = text;
    while (start && start < end) {
        const char* gt = static_cast<const char*>(std::memchr(start, '>', static_cast<std::size_t>(end - start)));
        if (!gt) return nullptr;
        if (gt == start) {
            ++start;
            continue;
        }
        const char* lt = gt;
        while (lt > start && *lt != '<') --lt;
        if (*lt == '<') {
            const std::size_t n = static_cast<std::size_t>(gt - lt) + 1;
            if (n <= limit) {
                if (length) *length = n;
                return lt;
            }
        }
        start = gt + 1;
    }
    return nullptr;
}

unsigned BlankControlBytes(char* data, std::size_t size) {
    unsigned blanked = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 5) blanked |= kBlankedMarkerBytes;
        else if (HasNoXmlForm(c)) blanked |= kBlankedNoXmlFormBytes;
        else continue;
        data[i] = ' ';
    }
    return blanked;
}

bool TrimIncludeFileName(std::string& name) {
    if (name.empty()) return false;
    while (name.size() > 1 && std::strchr("/> \"", name.back()) != nullptr) name.pop_back();
    return true;
}

} // namespace kv::doc

namespace {

using kv::PromptAnswer;
using kv::PromptButtons;
using kv::PromptIcon;

constexpr const char* kFileOpen = "File Open";

// The hidden batch modes show no window: a question takes its first answer.
PromptAnswer Tell(std::string_view text, std::string_view title, PromptIcon icon,
                  PromptButtons buttons = PromptButtons::Ok) {
    if (Switches().hidden) return kv::SilentPrompt().Show(text, title, icon, buttons);
    return Messages().Show(text, title, icon, buttons);
}

std::string StringOf(unsigned id, std::string_view fallback) { return LoadStringOr(id, fallback); }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The INI access of the services; a stand-in when none is installed.
template <class Use>
auto WithIni(Use use) {
    if (AppIni* ini = Services().ini) return use(*ini);
    AppIni local(Services().settings);
    local.LoadIniFilesPath();
    return use(local);
}

// The services the tag table is loaded with; stand-ins when none are installed.
bool LoadTagTable(TSGMLArray& table, const std::string& iniName) {
    static const std::unique_ptr<kv::FixedFontCatalog> standardFonts = kv::FixedFontCatalog::Standard();
    const kv::FontCatalog& fonts = Services().fonts ? *Services().fonts : *standardFonts;
    return WithIni([&](AppIni& ini) { return table.LoadFromIni(ini, iniName, fonts); });
}

// Repairs broken tagging after reading (logged in tagfix.log); its last step turns the
// escapes and break elements of the XML form back into characters. Negative: a tag of
// the file cannot be matched to the tag table.
int RepairAfterLoad(CKVEditorDoc& doc, std::string_view path, unsigned blankedBytes) {
    // An include region ends at its own end tag, whatever start of its name the file
    // left open inside it (that one becomes a bachelor).
    for (const CKVEditorDoc::IncludeRegion& r : doc.m_includeRegions) {
        if (r.endRef < 0) continue;
        StackEntry* start = doc.EntryFromRef(r.ref);
        StackEntry* end = doc.EntryFromRef(static_cast<std::uint32_t>(r.endRef));
        if (!start || !end || (start->partner == end && end->partner == start)) continue;
        if (start->partner && start->partner->partner == start) start->partner->partner = nullptr;
        if (end->partner && end->partner->partner == end) end->partner->partner = nullptr;
        start->partner = end;
        end->partner = start;
        end->parent = start->parent;
    }
    return RepairTagging(doc, path, doc.m_szIniName, blankedBytes);
}

enum class PathState { Missing, Present, Unknown };

PathState StatePath(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return PathState::Present;
    return errno == ENOENT ? PathState::Missing : PathState::Unknown;
}

// The file's length through a separate descriptor; -1 when it is no readable regular
// file (a folder, a FIFO, a file without read permission).
long RegularFileLength(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    long length = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) length = static_cast<long>(st.st_size);
    ::close(fd);
    return length;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

} // namespace

// --- The road -------------------------------------------------------------------------

bool CKVEditorDoc::LoadDocument(const std::string_view* pathArg) {
    const std::string path = pathArg ? std::string(*pathArg) : std::string();
    ClassifyFile(path);
    // A companion's name would make the document its own backup copy.
    if (!path.empty() && CheckBackupOnOpen(path) != 0) return false;
    // What an earlier save of this file left when it was cut short goes first.
    if (!path.empty()) kv::RemoveStaleTemporaries(path);

    bool result = false;
    const PathState state = path.empty() ? PathState::Missing : StatePath(path);
    if (state == PathState::Missing) {
        result = NewFromTemplate(path);
    } else {
        // An existing file that cannot be read is refused, never opened as a new empty
        // document that a save would write over it.
        long length = OpenAndLockFile(path);
        if (length >= 0) {
            std::string kind;
            unsigned controlBytes = 0;
            try {
                result = ReadHeader(path, kind, length) == 1 && ReadBody(path, kind, length, controlBytes) &&
                         FinishLoad(path, controlBytes);
            } catch (const std::bad_alloc&) {
                Tell("Error allocating memory for document.", "Korvane", PromptIcon::Stop);
                result = false;
            }
            if (result) {
                UpdateRevisionFlags();
                RenumberParts();
                std::vector<std::string> options;
                if (!CollectTailoringOptions(options, kv::doc::kTailorScratch)) ReportTailoringError("list");
                if (!LoadTailoringOptions(options, false)) ReportTailoringError("load");
                m_szPath = path;
                UpdateTitle(path);
            }
        }
    }
    if (!result) m_hFile.Close();
    return result;
}

bool CKVEditorDoc::NewFromTemplate(std::string_view /*path*/) {
    const SwitchFlags& switches = Switches();
    if (switches.runFromExplorer) {
        if (!switches.hidden) Tell("Cannot create new section file from within KV.", kFileOpen, PromptIcon::Stop);
        return false;
    }
    if (switches.hidden) return false;

    // The template's first extension decides the kind.
    std::string extension = m_templateExtension.substr(0, m_templateExtension.find(';'));
    if (extension.empty()) {
        Tell("Unable to resolve document extension.", kFileOpen, PromptIcon::Stop);
        return false;
    }
    StrLower(extension);
    const std::string_view ext = std::string_view(extension).substr(0, 4);
    std::string kind;
    if (ext == ".sec" || ext == ".prn") {
        m_szIniName = "SECTION.INI";
        kind = "SEC";
    } else if (ext == ".rpt" || ext == ".doc" || ext == ".toc" || ext == ".ref") {
        m_szIniName = "DOCUMENT.INI";
        kind = "DOC";
    } else {
        m_szIniName = "OTHER.INI";
        kind = "OTH";
    }

    LoadTagTable(*this, m_szIniName);
    // Appending (position -1) is loading: no undo step, no redlining, no change mark.
    InsertText(-1, "<" + kind + ">", true, false);
    PutChar(-1, kHardBreak, true);
    InsertText(-1, "</" + kind + ">", true, false);

    m_dwAccess = Access::ReadWrite;
    SetModifiedFlag(false);
    m_pTailorOptions.clear();
    m_nHeaderLength = 0;
    return true;
}

long CKVEditorDoc::OpenAndLockFile(std::string_view pathView) {
    const std::string path(pathView);
    const bool batchSave = Switches().batchSave;

    // Another holder of the file rules out backup copies of it.
    if (::access(path.c_str(), R_OK) == 0 && !kv::LockedFile::ProbeExclusive(path)) m_bBackupsAllowed = false;
    m_dwAccess = ::access(path.c_str(), R_OK | W_OK) == 0 ? Access::ReadWrite : Access::ReadOnly;

    // Offering an automatic backup copy (while m_bBackupsAllowed) comes with the
    // backup companions.

    const long length = RegularFileLength(path);
    if (length < 0) {
        if (!batchSave) Tell(FillTemplate("Unable to read file %s.", {path}), kFileOpen, PromptIcon::Stop);
        return -1;
    }

    bool opened;
    if (m_dwAccess == Access::ReadWrite) {
        opened = m_hFile.OpenReadWrite(path);
    } else {
        // Reading alone is refused while another editor holds the file for writing.
        opened = m_hFile.OpenReadOnly(path) && m_hFile.IsLocked();
        if (!opened) m_hFile.Close();
    }
    if (!opened) {
        if (m_dwAccess == Access::ReadWrite && !batchSave) {
            m_dwAccess = Access::ReadOnly;
            m_hFile.OpenReadOnly(path);
        }
        if (!m_hFile.IsOpen()) {
            if (!batchSave)
                Tell(FillTemplate(StringOf(137, "Could not open file %s. It may already be in use by another program."),
                                  {path}),
                     kFileOpen, PromptIcon::Stop);
            return -1;
        }
        const std::string text = FillTemplate(
            StringOf(138, "%s  You may open it for reading only, but changes you make will not be backed up "
                          "automatically.  Open file for reading only?"),
            {m_bBackupsAllowed ? "This file cannot be modified." : "This file has already been opened."});
        if (Tell(text, kFileOpen, PromptIcon::Information, PromptButtons::OkCancel) == PromptAnswer::Cancel) {
            m_hFile.Close();
            return -1;
        }
    }
    return length;
}

int CKVEditorDoc::ReadHeader(std::string_view path, std::string& kind, long& /*length*/) {
    m_nHeaderLength = 0;
    m_bXmlForm = false;
    std::string probe(kv::doc::kHeaderProbe, '\0');
    const long n = m_hFile.ReadAt(0, probe.data(), static_cast<long>(probe.size()));
    if (n < 0) {
        m_hFile.Close();
        return 0;
    }
    probe.resize(static_cast<std::size_t>(n));
    probe.resize(std::strlen(probe.c_str()));   // text ended by NUL

    std::string iniName, rootTag;
    m_nHeaderLength = ParseHeader(probe, kind, iniName, rootTag);
    if (m_nHeaderLength == 0) {
        m_hFile.Close();
        // Converting a file without a header comes with foreign-file conversion.
        if (!Switches().hidden)
            Tell("This file has no document header and cannot be opened.", kFileOpen, PromptIcon::Stop);
        return 0;
    }

    // The header's INI name is only ever a bare name in the INI folder: a name with a
    // folder in it would send the tag table's reads, and the built-in set's writes,
    // wherever the document says. Nor is it ever a file that holds no tag definitions
    // (the program's settings): the built-in set would be written into it.
    const bool bare = kv::IsBareFileName(iniName);
    if (!bare || !WithIni([&](AppIni& ini) { return TSGMLArray::IsTagDefinitionIni(ini, iniName); })) {
        std::string fallback = IniNameForKind(kind);
        if (fallback.empty()) fallback = "OTHER.INI";
        Tell(FillTemplate(bare ? "The document header of %s names the tag definition file \"%s\", which is not a tag "
                                 "definition file. The file is opened with %s."
                               : "The document header of %s names the tag definition file \"%s\", which is not a "
                                 "plain file name. The file is opened with %s.",
                          {path, iniName, fallback}),
             kFileOpen, PromptIcon::Warning);
        iniName = fallback;
    }
    m_szIniName = iniName;
    // The body is read from the header length on (positional reads: nothing to seek).
    return 1;
}

bool CKVEditorDoc::ReadBody(std::string_view path, const std::string& kind, long length,
                            bool& controlBytesReplaced) {
    unsigned blanked = 0;
    const bool read = ReadBody(path, kind, length, blanked);
    controlBytesReplaced = blanked != 0;
    return read;
}

bool CKVEditorDoc::ReadBody(std::string_view path, const std::string& kind, long length,
                            unsigned& controlBytesReplaced) {
    controlBytesReplaced = 0;
    long includeLines = 0;
    const long start = m_nHeaderLength;
    const long want = length > start ? length - start : 0;

    std::vector<char> block;
    long got = -1;
    if (Reserve(static_cast<std::size_t>(length) + 1)) {
        block.assign(static_cast<std::size_t>(want) + 1, '\0');
        got = want > 0 ? m_hFile.ReadAt(start, block.data(), want) : 0;
    }
    if (got <= 0) {
        if (!Switches().hidden)
            Tell("Unable to read file.", "Error Reading File", PromptIcon::Stop, PromptButtons::OkCancel);
        return false;
    }

    // Anything behind the root end tag is ignored. The whole block is searched: a NUL
    // byte before the end tag does not hide it.
    std::size_t dataEnd = static_cast<std::size_t>(got);
    const std::string rootEnd = "</" + kind + ">";
    const char* bodyStart = block.data();
    const char* bodyEnd = bodyStart + dataEnd;
    const char* at = std::search(bodyStart, bodyEnd, std::boyer_moore_horspool_searcher(rootEnd.begin(), rootEnd.end()));
    if (at != bodyEnd) dataEnd = static_cast<std::size_t>(at - block.data()) + rootEnd.size();
    while (dataEnd > 0 && block[dataEnd - 1] == '\0') --dataEnd;

    controlBytesReplaced = kv::doc::BlankControlBytes(block.data(), dataEnd);

    LoadTagTable(*this, m_szIniName);

    // Line breaks of the file are not kept: the text of consecutive lines is joined. A
    // line ends at CR LF, at a lone LF and at a lone CR; a lone CR does not swallow the
    // byte after it.
    const char* data = block.data();
    const char* end = data + dataEnd;
    const char* p = data;
    const std::size_t tagLimit = kv::doc::kWrittenTagTextMax;
    while (p < end) {
        const char* lineEnd = p;
        while (lineEnd < end && !IsLineEnd(*lineEnd)) ++lineEnd;

        const char* text = p;      // start of the text not yet appended
        const char* search = p;
        const char* resume = nullptr;
        while (search < lineEnd) {
            std::size_t tagLength = 0;
            const char* tag = kv::doc::FindNextTagText(search, &tagLength, lineEnd, tagLimit);
            if (!tag) break;
            std::string tagText(tag, tagLength);
            if (kv::doc::IsIncludeReference(tagText)) {
                // The included file's region takes the reference's place (or the
                // reference stays when the file is not read).
                if (tag > text) InsertTextQuiet(-1, std::string_view(text, static_cast<std::size_t>(tag - text)), true);
                ExpandIncludeReference(path, tagText, includeLines, controlBytesReplaced);
                text = search = tag + tagLength;
                continue;
            }
            const char* endOfLine = nullptr;
            const long consumed = AppendTagFromFile(tagText, std::string_view(text, static_cast<std::size_t>(tag - text)),
                                                    tag, end, &endOfLine);
            if (consumed > static_cast<long>(tagLength) && endOfLine) {
                // A table block: reading goes on after it.
                resume = endOfLine + 1;
                break;
            }
            text = search = tag + tagLength;
        }
        if (resume) {
            p = resume;
            continue;
        }
        if (lineEnd > text) InsertTextQuiet(-1, std::string_view(text, static_cast<std::size_t>(lineEnd - text)), true);
        p = lineEnd;
        while (p < end && IsLineEnd(*p)) ++p;
    }
    return true;
}

long CKVEditorDoc::AppendTagFromFile(std::string& tagText, std::string_view textBefore, const char* tagPosition,
                                     const char* endOfData, const char** endOfLine) {
    const long tagLength = static_cast<long>(tagText.size());
    StackEntry* entry = AddTag(tagText);
    if (entry) tagText = entry->MarkerText();
    if (!textBefore.empty()) InsertTextQuiet(-1, textBefore, true);
    InsertTextQuiet(-1, tagText, true);   // the marker, or the literal text of an unknown tag

    if (entry && entry->IsStartTag() && entry->definition && (entry->definition->kindFlags & TK_TAB)) {
        const char* after = tagPosition + tagLength;
        while (after < endOfData && IsLineEnd(*after)) ++after;
        const long skipped = static_cast<long>(after - (tagPosition + tagLength));
        const long consumed =
            CreateTableFromWorkbook(entry, std::string_view(after, static_cast<std::size_t>(endOfData - after)));
        if (consumed > 0) {
            const long result = skipped + consumed + tagLength - 1;
            if (endOfLine) *endOfLine = tagPosition + result;
            return result;
        }
    }
    return tagLength;
}

long CKVEditorDoc::CreateTableFromWorkbook(StackEntry* tab, std::string_view textAfter) {
    std::size_t i = 0;
    while (i < textAfter.size() && (textAfter[i] == ' ' || textAfter[i] == '\0' || textAfter[i] == '\t' ||
                                    IsLineEnd(textAfter[i])))
        ++i;
    if (!StartsWith(textAfter.substr(i), "<WBK")) return 0;
    constexpr std::string_view kClose = "</WBK>";
    const std::size_t close = textAfter.find(kClose, i);
    if (close == std::string_view::npos) return 0;   // no block: its text stays as read
    const std::size_t stop = close + kClose.size();
    if (!tab || EntryFromRef(tab->ref) != tab) return 0;
    m_rawWorkbooks.push_back({tab->ref, std::string(textAfter.substr(i, stop - i))});
    return static_cast<long>(stop);
}

const RawWorkbook* CKVEditorDoc::RawWorkbookOf(const StackEntry& tab) const {
    for (const RawWorkbook& wb : m_rawWorkbooks)
        if (EntryFromRef(wb.tab) == &tab) return &wb;
    return nullptr;
}

bool CKVEditorDoc::FinishLoad(std::string_view path, unsigned controlBytesReplaced) {
    Relink();
    const int repaired = RepairAfterLoad(*this, path, controlBytesReplaced);
    if (repaired < 0) {
        std::string iniPath;
        bool fromLibrary = false;
        if (SettingsLibrary* settings = Services().settings) {
            if (auto p = settings->GetIniPath(m_szIniName); p && !p->empty()) {
                iniPath = *p;
                fromLibrary = true;
            }
        }
        if (!fromLibrary) iniPath = m_szIniName;
        Tell(FillTemplate(StringOf(136, "Could not locate <%3.3s> tag reference in Korvane file %s, which appears to "
                                        "be corrupted. Deleting this file%s may resolve the problem."),
                          {m_szIniName, iniPath, fromLibrary ? "" : " from the Windows folder"}),
             kFileOpen, PromptIcon::Stop);
        return false;
    }
    if (repaired == 0) {
        // A restored backup copy counts as a change.
        SetModifiedFlag(IsWritable() && (m_nBackupState == 1 || m_nBackupState == 4));
    } else {
        if (m_nBackupState == 1) m_nBackupState = 4;
        SetModifiedFlag(IsWritable());
    }
    // Table grids, and their order, come with the table subsystem.
    return true;
}

void CKVEditorDoc::ReportTailoringError(std::string_view word) {
    Tell(FillTemplate(StringOf(107, "Unable to %s all tailoring options; file will be opened for reading only.\n"
                                    "Please contact KORVANE customer support."),
                      {word}),
         "Error Processing Tailoring Options", PromptIcon::Stop);
    m_dwAccess = Access::ReadOnly;
    SetModifiedFlag(false);
}
