// Include files: reading each reference of a document into an include region (the
// included file's body between include start and end tags) and writing each region back
// into its own file. A name taken from a document is a bare file name of the document's
// folder, read and written only as a regular file there, never through a link; a
// reference that is not read (a missing file, a refused name, a link, a loop) stays in
// the text as an empty include element and is written back as the reference it was.
#include "document/IncludeFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "document/CKVEditorDoc.h"
#include "document/DocumentOpen.h"
#include "document/DocumentWriter.h"
#include "platform/AtomicFile.h"
#include "platform/LockedFile.h"
#include "platform/Paths.h"
#include "platform/Prompt.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"
#include "shell/StringHelpers.h"

namespace kv::doc {

std::optional<std::string_view> ReadIncludeLine(std::string_view& input, std::size_t size) {
    if (input.empty()) return std::nullopt;
    static constexpr std::string_view kBreak = "<BRK/>";
    const std::size_t room = size > 1 ? size - 1 : 1;
    std::size_t taken = 0;
    std::size_t matched = 0;
    while (taken < input.size()) {
        const char c = input[taken++];
        if (c == kHardBreak || c == '\n') break;
        // A mismatch starts the match again without testing the character once more.
        matched = c == kBreak[matched] ? matched + 1 : 0;
        if (matched == kBreak.size()) break;
        if (taken == room) break;
    }
    const std::string_view piece = input.substr(0, taken);
    input.remove_prefix(taken);
    return piece;
}

bool IsIncludeReference(std::string_view tagText) {
    return tagText.starts_with("<&INC FILE=") || tagText.starts_with("<INC FILE=");
}

std::string IncludeNameOfTag(std::string_view tagText) {
    // As the attribute reader takes it: blanks may stand around the "=".
    const std::size_t at = tagText.find("FILE");
    if (at == std::string_view::npos) return {};
    std::string_view rest = tagText.substr(at + 4);
    auto skipBlanks = [&rest]() {
        while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
    };
    skipBlanks();
    if (!rest.starts_with('=')) return {};
    rest.remove_prefix(1);
    skipBlanks();
    if (rest.starts_with('"')) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && rest[end] != ' ' && rest[end] != '"' && rest[end] != '>') ++end;
    std::string name(rest.substr(0, end));
    while (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

std::string IncludeReferenceText(std::string_view tagText, bool xmlForm) {
    std::string text = DocumentWriter::FixEntityTagForm(tagText, xmlForm);
    if (xmlForm && text.ends_with('>') && !text.ends_with("/>")) {
        text.pop_back();
        text += "/>";
    }
    return text;
}

} // namespace kv::doc

namespace {

using kv::PromptIcon;

constexpr const char* kFileOpen = "File Open";
constexpr const char* kFileSave = "File Save";


// The hidden batch modes show no window.
void Tell(std::string_view text, std::string_view title, PromptIcon icon) {
    if (Switches().hidden) return;
    Messages().Message(text, title, icon);
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The folder part of a path with its trailing '/'; empty for a bare name (the current
// folder, where such a document lives).
std::string FolderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// The entry of the folder that the name means: its own spelling when present, else the
// one spelled differently in case (files often come from systems that ignore case).
std::string ResolveInFolder(const std::string& folder, const std::string& name) {
    std::string onDisk = kv::FindInFolderNoCase(folder.empty() ? std::string(".") : folder, name);
    return folder + (onDisk.empty() ? name : onDisk);
}

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
private:
    int m_fd;
};

enum class ReadStatus { Ok, Missing, Link, Unreadable };

// Reads a regular file whole (a FIFO or a folder never blocks or passes). A symbolic
// link is not followed: it could lead out of the document's folder.
ReadStatus ReadRegularFile(const std::string& path, std::string& out, FileId& id) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (fd.Get() < 0) {
        if (errno == ENOENT) return ReadStatus::Missing;
        return errno == ELOOP ? ReadStatus::Link : ReadStatus::Unreadable;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadStatus::Unreadable;
    id = {st.st_dev, st.st_ino};
    constexpr std::size_t kChunk = 65536;
    out.clear();
    std::size_t got = 0;
    for (;;) {
        out.resize(got + kChunk);
        const ssize_t n = ::read(fd.Get(), out.data() + got, kChunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadStatus::Unreadable;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return ReadStatus::Ok;
}

bool IdOfPath(const std::string& path, FileId& id) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Whether two paths name one file: equal, or the same file on disk.
bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    FileId ia, ib;
    return IdOfPath(a, ia) && IdOfPath(b, ib) && ia == ib;
}

bool IsIncludeElement(const StackEntry& e) {
    return e.definition && (e.definition->name == "&INC" || e.definition->name == "INC");
}

enum class Expansion { Expanded, Refused, Link, Loop, TooDeep, Missing, Unreadable, NoHeader, NoDefinition };

// One read of a document with its includes: where names resolve, the files being read
// (the document first), so that a file that includes itself is noticed.
struct ReadContext {
    CKVEditorDoc& doc;
    std::string folder;
    std::string documentPath;
    std::string currentFile;    // the file whose body is being read
    std::vector<FileId> chain;
    long& lineCount;
    unsigned controlBytes = 0;   // what the reader blanked (BlankedBytes bits)
};

void ExpandReference(ReadContext& ctx, std::string_view tagText);

// The reference stays as it was read: an empty include element (so that the pairing of
// the tags around it stays sound), or its literal text when the tag table has no
// include tag.
void KeepReference(CKVEditorDoc& doc, std::string_view tagText) {
    StackEntry* start = doc.AddTag(tagText);
    if (!start || !start->definition) {
        doc.InsertTextQuiet(-1, tagText, true);
        return;
    }
    doc.InsertTextQuiet(-1, start->MarkerText(), true);
    if (StackEntry* end = doc.AddTag("</" + start->definition->name + ">"))
        doc.InsertTextQuiet(-1, end->MarkerText(), true);
}

// One line of an include file, [begin, stop), with its line end. Returns where reading
// goes on when a table block took more than the line, else null.
const char* AppendIncludeLine(ReadContext& ctx, const char* begin, const char* stop, const char* endOfData) {
    CKVEditorDoc& doc = ctx.doc;
    const char* s = begin;
    while (s < stop) {
        const char* e = s;
        while (e < stop && !IsLineEnd(*e)) ++e;
        const char* text = s;
        const char* search = s;
        while (search < e) {
            std::size_t tagLength = 0;
            const char* tag = kv::doc::FindNextTagText(search, &tagLength, e, kv::doc::kWrittenTagTextMax);
            if (!tag) break;
            std::string tagText(tag, tagLength);
            if (kv::doc::IsIncludeReference(tagText)) {
                if (tag > text) doc.InsertTextQuiet(-1, std::string_view(text, static_cast<std::size_t>(tag - text)), true);
                ExpandReference(ctx, tagText);
            } else {
                const char* endOfLine = nullptr;
                const long consumed = doc.AppendTagFromFile(
                    tagText, std::string_view(text, static_cast<std::size_t>(tag - text)), tag, endOfData, &endOfLine);
                if (consumed > static_cast<long>(tagLength) && endOfLine) return endOfLine + 1;
            }
            text = search = tag + tagLength;
        }
        if (e > text) doc.InsertTextQuiet(-1, std::string_view(text, static_cast<std::size_t>(e - text)), true);
        if (e < stop) {
            // Words of adjacent lines stay apart; a line ending in a tag or a break is
            // joined as it is.
            const char last = e > s ? e[-1] : '\0';
            if (e > s && last != kHardBreak && last != ' ' && last != '>') doc.InsertTextQuiet(-1, " ", true);
            if (*e == '\r') ++e;
            if (e < stop && *e == '\n') ++e;
        }
        s = e;
    }
    return nullptr;
}

// The body of an include file, after its root start tag: line by line as the piece
// reader gives them, a line being the pieces up to one that ends in a line feed (so no
// tag is cut where a long line is split).
void AppendIncludeBody(ReadContext& ctx, const char* data, const char* end) {
    std::string_view rest(data, static_cast<std::size_t>(end - data));
    while (!rest.empty()) {
        const char* lineStart = rest.data();
        const char* lineStop = lineStart;
        while (auto piece = kv::doc::ReadIncludeLine(rest, kv::doc::kIncludeLineBuffer)) {
            lineStop = piece->data() + piece->size();
            if (piece->back() == '\n') break;
        }
        ++ctx.lineCount;
        if (const char* resume = AppendIncludeLine(ctx, lineStart, lineStop, end))
            rest = std::string_view(resume, static_cast<std::size_t>(end - resume));
    }
}

// Appends the region of one include file; nothing is appended unless it is Expanded.
Expansion ExpandFile(ReadContext& ctx, const std::string& name, std::string& path) {
    CKVEditorDoc& doc = ctx.doc;
    if (!kv::IsBareFileName(name) || name.size() > kAttributeValueMax) return Expansion::Refused;
    path = ResolveInFolder(ctx.folder, name);
    if (ctx.chain.size() > kv::doc::kMaxIncludeDepth) return Expansion::TooDeep;

    // What a save of it left when it was cut short goes first.
    kv::RemoveStaleTemporaries(path, kv::LinkPolicy::Refuse);
    std::string bytes;
    FileId id;
    switch (ReadRegularFile(path, bytes, id)) {
    case ReadStatus::Missing: return Expansion::Missing;
    case ReadStatus::Link: return Expansion::Link;
    case ReadStatus::Unreadable: return Expansion::Unreadable;
    case ReadStatus::Ok: break;
    }
    for (const FileId& open : ctx.chain)
        if (open == id) return Expansion::Loop;

    // The byte rules of the document's own body.
    ctx.controlBytes |= kv::doc::BlankControlBytes(bytes.data(), bytes.size());
    // The header is looked for where the document's own is, so that one spread over
    // several lines (a style-sheet line) is found.
    std::string kind, iniName, rootTag;
    const bool xmlForm = doc.m_bXmlForm;
    const long headerLength =
        doc.ParseHeader(std::string_view(bytes).substr(0, kv::doc::kHeaderProbe), kind, iniName, rootTag);
    doc.m_bXmlForm = xmlForm;   // the form of the document, not of the include file
    // A header of no kind the editor knows is no header: its root could not be written back.
    if (headerLength <= 0 || (kind != "SEC" && kind != "DOC" && kind != "OTH")) return Expansion::NoHeader;

    const bool xml = Program().useXmlFormat;
    const std::string regionTag = std::string(xml ? "<INC" : "<&INC") + " FILE=" + name + ">";
    StackEntry* start = doc.AddTag(regionTag);
    if (!start) start = doc.AddTag(std::string(xml ? "<&INC" : "<INC") + " FILE=" + name + ">");
    if (!start || !start->definition) return Expansion::NoDefinition;
    doc.InsertTextQuiet(-1, start->MarkerText(), true);
    const std::string endTag = "</" + start->definition->name + ">";

    const std::size_t bodyStart = static_cast<std::size_t>(headerLength) + rootTag.size();
    std::size_t bodyEnd = bytes.size();
    const std::string rootEnd = "</" + kind + ">";
    if (const std::size_t at = bytes.find(rootEnd, bodyStart); at != std::string::npos) bodyEnd = at;
    ctx.chain.push_back(id);
    std::string outer = std::move(ctx.currentFile);
    ctx.currentFile = path;
    if (bodyStart < bodyEnd) AppendIncludeBody(ctx, bytes.data() + bodyStart, bytes.data() + bodyEnd);
    ctx.currentFile = std::move(outer);
    ctx.chain.pop_back();

    std::int64_t endRef = -1;
    if (StackEntry* end = doc.AddTag(endTag)) {
        doc.InsertTextQuiet(-1, end->MarkerText(), true);
        endRef = end->ref;
    }
    doc.m_includeRegions.push_back({start->ref, path, endRef});
    return Expansion::Expanded;
}

void ExpandReference(ReadContext& ctx, std::string_view tagText) {
    const std::string name = kv::doc::IncludeNameOfTag(tagText);
    std::string path;
    switch (ExpandFile(ctx, name, path)) {
    case Expansion::Expanded:
        return;
    case Expansion::Refused:
        Tell(FillTemplate("The include reference \"%s\" in %s does not name a file of the document's folder. The "
                  "reference is kept; the file is not read.",
                  {name, ctx.currentFile}),
             kFileOpen, PromptIcon::Warning);
        break;
    case Expansion::Link:
        Tell(FillTemplate("The include file %s is a symbolic link. The reference is kept; the file is not read, and it "
                  "is not written.",
                  {path}),
             kFileOpen, PromptIcon::Warning);
        break;
    case Expansion::Loop:
        Tell(FillTemplate("The include file %s includes itself, directly or through other include files. The reference "
                  "is kept; the file is not read again.",
                  {path}),
             kFileOpen, PromptIcon::Warning);
        break;
    case Expansion::TooDeep:
        Tell(FillTemplate("The include file %s is nested too deeply in other include files. The reference is kept; the "
                  "file is not read.",
                  {path}),
             kFileOpen, PromptIcon::Warning);
        break;
    case Expansion::NoHeader:
        Tell(FillTemplate("The include file %s has no complete document header. The reference is kept; the file is not "
                  "read.",
                  {path}),
             kFileOpen, PromptIcon::Warning);
        break;
    case Expansion::Missing:
    case Expansion::Unreadable:
    case Expansion::NoDefinition:
        break;   // as a missing include file: the reference is kept without a word
    }
    KeepReference(ctx.doc, tagText);
}

ReadContext MakeContext(CKVEditorDoc& doc, std::string_view documentPath, long& lineCount) {
    ReadContext ctx{doc, FolderOf(documentPath), std::string(documentPath), std::string(documentPath), {}, lineCount};
    FileId id;
    if (IdOfPath(ctx.documentPath, id)) ctx.chain.push_back(id);
    return ctx;
}

void WarnIncludeNotSaved(const std::string& name) {
    Tell(FillTemplate("WARNING: Unable to save include file %s. You will have to open and save this file separately.",
              {name}),
         kFileSave, PromptIcon::Stop);
}

// The region now stands for the file written from it.
void NoteIncludeWritten(CKVEditorDoc& doc, std::uint32_t ref, const std::string& target) {
    for (CKVEditorDoc::IncludeRegion& r : doc.m_includeRegions) {
        if (r.ref == ref) {
            r.path = target;
            return;
        }
    }
    doc.m_includeRegions.push_back({ref, target, -1});
}

// Depth of the include files being written by the current call chain.
thread_local std::size_t g_writeDepth = 0;

class WriteDepth {
public:
    WriteDepth() { ++g_writeDepth; }
    ~WriteDepth() { --g_writeDepth; }
    WriteDepth(const WriteDepth&) = delete;
    WriteDepth& operator=(const WriteDepth&) = delete;
};

} // namespace

// --- Reading -------------------------------------------------------------------------------

int CKVEditorDoc::ExpandIncludeFile(std::string_view documentPath, std::string_view fileName, long& lineCount) {
    ReadContext ctx = MakeContext(*this, documentPath, lineCount);
    std::string path;
    return ExpandFile(ctx, std::string(fileName), path) == Expansion::Expanded ? 1 : 0;
}

void CKVEditorDoc::ExpandIncludeReference(std::string_view documentPath, std::string_view tagText, long& lineCount,
                                          unsigned& controlBytesReplaced) {
    ReadContext ctx = MakeContext(*this, documentPath, lineCount);
    ExpandReference(ctx, tagText);
    controlBytesReplaced |= ctx.controlBytes;
}

// --- Writing -------------------------------------------------------------------------------

long CKVEditorDoc::SaveIncludeFile(long position, long writerStart, const StackEntry& start, std::string& tagText) {
    const bool xml = Program().useXmlFormat;
    tagText = DocumentWriter::FixEntityTagForm(tagText, xml);

    // The region runs to the start tag's partner; without one the tag stands alone.
    const StackEntry* partner = start.partner;
    if (!partner || partner->partner != &start || !partner->IsEndTag()) return position;
    const std::size_t endAt = View().find(partner->MarkerText(), static_cast<std::size_t>(position));
    if (endAt == std::string_view::npos) return position;
    const long after = static_cast<long>(endAt) + static_cast<long>(kMarkerSize);
    const bool empty = static_cast<long>(endAt) == position;
    const std::string reference = kv::doc::IncludeReferenceText(tagText, xml);

    // The automatic backup copy keeps the reference and leaves the include files alone.
    if (writerStart < 0 || m_bBackupSave) {
        tagText = reference;
        return after;
    }

    std::string name;
    if (auto value = start.GetAttribute("FILE")) name = *value;
    else name = kv::doc::IncludeNameOfTag(tagText);
    const IncludeRegion* region = nullptr;
    for (const IncludeRegion& r : m_includeRegions)
        if (r.ref == start.ref) region = &r;

    tagText = reference;
    // A reference that was not read stays a reference: no file is made from nothing.
    if (empty && !region) return after;

    auto unable = [&]() {
        WarnIncludeNotSaved(name);
        return after;
    };
    const std::string mainPath = m_szSavingPath.empty() ? m_szPath : m_szSavingPath;
    if (mainPath.empty() || !kv::IsBareFileName(name) || g_writeDepth >= kv::doc::kMaxIncludeDepth) return unable();
    const std::string target = ResolveInFolder(FolderOf(mainPath), name);
    if (SameFile(target, mainPath) || SameFile(target, m_szPath)) return unable();

    // An include file is only ever replaced by the region read from it (or last written
    // to it): a file that was never read is not overwritten, and a link is never written
    // through.
    struct stat st {};
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && (!region || region->path != target || !S_ISREG(st.st_mode))) return unable();
    if (exists && !kv::LockedFile::ProbeExclusive(target)) return unable();

    StringTarget bytes;
    DocumentWriteOutcome written;
    {
        WriteDepth depth;
        written = WriteDocument(bytes, 0, position);
    }
    if (!written.ok || !written.headerWritten) return unable();

    // The same file included twice is written from its first region only.
    for (const StackEntry* e = head; e && e != &start; e = e->next) {
        if (!e->IsStartTag() || !IsIncludeElement(*e)) continue;
        const std::string other = e->GetAttribute("FILE").value_or("");
        if (!EqualsNoCase(other, name) || ResolveInFolder(FolderOf(mainPath), other) != target) continue;
        // The first region's bytes may still wait for the main file.
        std::string onDisk;
        const std::string* first = nullptr;
        for (const PendingInclude& p : m_pendingIncludes)
            if (p.target == target) first = &p.bytes;
        if (!first && kv::ReadWholeFile(target, onDisk)) first = &onDisk;
        if (!first || *first != bytes.bytes)
            Tell(FillTemplate("The include file %s appears more than once in this document. It was saved from its first "
                      "region; the changes in a later region were not saved.",
                      {target}),
                 kFileSave, PromptIcon::Warning);
        return after;
    }

    kv::PendingReplacement file;
    if (!file.Prepare(target, bytes.bytes, kv::LinkPolicy::Refuse).ok) return unable();
    if (m_bDeferIncludes) {
        m_pendingIncludes.push_back({start.ref, name, target, std::move(bytes.bytes), std::move(file)});
        return after;
    }
    if (!file.Commit().ok) return unable();
    NoteIncludeWritten(*this, start.ref, target);
    return after;
}

void CKVEditorDoc::CommitPendingIncludes() {
    std::vector<PendingInclude> pending = std::move(m_pendingIncludes);
    m_pendingIncludes.clear();
    for (PendingInclude& p : pending) {
        if (p.file.Commit().ok) NoteIncludeWritten(*this, p.ref, p.target);
        else WarnIncludeNotSaved(p.name);
    }
}
