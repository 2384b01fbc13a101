#include "document/TagRepair.h"

#include "document/CKVEditorDoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <variant>
#include <vector>

#include "document/StackEntry.h"
#include "document/TSGMLBuffer.h"
#include "document/TagMarker.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"

namespace {

constexpr std::string_view kLogName = "tagfix.log";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kRuleWidth = 80;
constexpr std::string_view kRootTexts[] = {"<SEC>", "<OTH>", "<DOC>"};
constexpr std::string_view kRootNames[] = {"SEC", "OTH", "DOC"};
constexpr std::size_t kRootNameLength = 3;

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

void AppendArg(std::string& out, const LogArg& arg) {
    if (const auto* s = std::get_if<std::string_view>(&arg.Value())) out += EscapeRepairLogText(*s);
    else out += std::to_string(std::get<long long>(arg.Value()));
}

// %s and %d take the next argument whatever its kind; a missing one writes nothing.
std::string FormatLine(std::string_view format, std::initializer_list<LogArg> args) {
    std::string out;
    const LogArg* next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        const char spec = format[i + 1];
        if (spec == '%') {
            out += '%';
            ++i;
        } else if (spec == 's' || spec == 'd') {
            if (next != args.end()) AppendArg(out, *next++);
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// One run of the repair over a buffer. The text is taken apart once into the run of
// text before the first marker and, for each entry, the run that follows its marker;
// the rules then move and delete entries in the list and their runs with them, and the
// text is put together again once at the end, so the repair stays linear in the size
// of the document however much it repairs.
class TagRepairRun {
public:
    TagRepairRun(TSGMLBuffer& buffer, std::string_view documentPath, const RepairOptions& options)
        : m_buffer(buffer), m_path(documentPath), m_xml(Program().useXmlFormat) {
        if (options.writeLog) m_log = TagFixLog::Open(TagFixLogPath(documentPath), options.clock);
    }

    int Run(std::string_view iniName, unsigned blankedBytes) {
        if (blankedBytes & kBlankedMarkerBytes) {
            Log("One or more control codes (Ctrl-A, Ctrl-B, Ctrl-C or Ctrl-D) converted to spaces");
            m_result = 1;
        }
        if (blankedBytes & kBlankedNoXmlFormBytes) {
            Log("One or more control codes that XML cannot hold converted to spaces");
            m_result = 1;
        }
        m_buffer.UpdateTail();
        if (!TakeTextApart()) {
            // The list and the text disagree: nothing can be repaired safely.
            m_result = -1;
        } else if (!FixFirstTag(iniName)) {
            m_result = -1;
        } else {
            UnpairInnerRoots();
            DeleteBachelors();
            Walk();
            MoveTextIntoRoot();
        }
        if (m_textChanged && m_result >= 0) PutTextTogether();
        m_buffer.DecodeXMLEntities();
        return m_result;
    }

private:
    template <class... Args>
    void Log(LogFormat format, const Args&... args) {
        RepairLogPrintf(m_log.get(), m_path, m_headerWritten, format, args...);
    }

    std::string TextOf(const StackEntry* e) const { return e->Format(false, m_xml); }

    // The tables by entry reference grow with the entries that the repair makes, before
    // any reference into them is taken.
    void Grow() {
        const std::size_t n = m_buffer.EntryTableSize();
        if (m_runs.size() < n) m_runs.resize(n);
        if (m_order.size() < n) m_order.resize(n, 0);
        if (m_depth.size() < n) m_depth.resize(n, kClosed);
    }
    std::string& RunAfter(const StackEntry* e) { return m_runs[e->ref]; }
    // The run that text before an entry's marker belongs to.
    std::string& RunBefore(const StackEntry* e) { return e->prev ? RunAfter(e->prev) : m_lead; }

    // The next complete marker at or after from; npos when none.
    std::size_t NextMarker(std::string_view t, std::size_t from) const {
        std::size_t at = t.find_first_of(std::string_view("\x02\x03", 2), from);
        while (at != std::string_view::npos && !m_buffer.IsMarkerAt(static_cast<long>(at)))
            at = t.find_first_of(std::string_view("\x02\x03", 2), at + 1);
        return at;
    }

    // The text as the lead run and one run per entry; false unless the markers of the
    // text are exactly those of the list, in list order.
    bool TakeTextApart() {
        Grow();
        const std::string_view t = m_buffer.View();
        const StackEntry* prev = nullptr;
        const StackEntry* e = m_buffer.head;
        std::size_t from = 0;
        for (;;) {
            const std::size_t at = NextMarker(t, from);
            const std::string_view run =
                t.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
            (prev ? RunAfter(prev) : m_lead).assign(run);
            if (at == std::string_view::npos) return e == nullptr;
            if (!e || m_buffer.DecodeTagMarker(static_cast<long>(at)) != e || (t[at] == '\x03') != e->IsEndTag())
                return false;
            prev = e;
            e = e->next;
            from = at + kMarkerSize;
        }
    }

    // The text again: the lead run, then each entry's marker and its run. Only the part
    // that differs is replaced, with notification.
    void PutTextTogether() {
        std::string text = m_lead;
        for (const StackEntry* e = m_buffer.head; e; e = e->next) {
            text += e->MarkerText();
            if (e->ref < m_runs.size()) text += m_runs[e->ref];
        }
        const std::string_view old = m_buffer.View();
        std::size_t prefix = 0;
        while (prefix < old.size() && prefix < text.size() && old[prefix] == text[prefix]) ++prefix;
        std::size_t suffix = 0;
        while (suffix < old.size() - prefix && suffix < text.size() - prefix &&
               old[old.size() - 1 - suffix] == text[text.size() - 1 - suffix])
            ++suffix;
        // The cuts fall between markers, never inside one.
        while (prefix > 0 && m_buffer.IsInsideMarker(static_cast<long>(prefix))) --prefix;
        while (suffix > 0 && m_buffer.IsInsideMarker(static_cast<long>(old.size() - suffix))) --suffix;
        const long oldMiddle = static_cast<long>(old.size() - prefix - suffix);
        const std::string_view newMiddle = std::string_view(text).substr(prefix, text.size() - prefix - suffix);
        if (oldMiddle > 0) m_buffer.DeleteRange(static_cast<long>(prefix), oldMiddle, true);
        // The buffer's own insertion: the document's editing insertion would record
        // undo, apply redlining and refuse marker bytes from outside.
        if (!newMiddle.empty()) m_buffer.TSGMLBuffer::InsertText(static_cast<long>(prefix), newMiddle, true, true);
    }

    bool IsRootStart(const StackEntry* head, const std::string& headText) const {
        // In the XML form a root without end tag formats as "<SEC/>": the names decide.
        if (m_xml) {
            if (!head->IsStartTag() || !head->definition) return false;
            const std::string name = head->GetName();
            return std::find(std::begin(kRootNames), std::end(kRootNames), name) != std::end(kRootNames);
        }
        return std::find(std::begin(kRootTexts), std::end(kRootTexts), headText) != std::end(kRootTexts);
    }

    static bool PairedWith(const StackEntry* start, const StackEntry* end) {
        return start->partner == end && end->partner == start && start->IsStartTag() && end->IsEndTag();
    }

    static void Pair(StackEntry* start, StackEntry* end) {
        if (start->partner && start->partner != end && start->partner->partner == start)
            start->partner->partner = nullptr;
        if (end->partner && end->partner != start && end->partner->partner == end) end->partner->partner = nullptr;
        start->partner = end;
        end->partner = start;
        end->parent = start->parent;
    }

    // The root check; false when a root tag could not be added. The root's end tag is
    // always the root's own partner, whatever else of its name is open.
    bool FixFirstTag(std::string_view iniName) {
        StackEntry* head = m_buffer.head;
        const std::string headText = TextOf(head);
        if (IsRootStart(head, headText)) {
            // Reading stops at the first end tag of the root's name, so a last entry of
            // that name ends the root, whatever inner start of the name it was paired
            // with (that one becomes a bachelor).
            StackEntry* last = m_buffer.tail;
            if (last != head && last->IsEndTag() && last->definition == head->definition) {
                if (!PairedWith(head, last)) Pair(head, last);
                return true;
            }
            if (head->partner && PairedWith(head, head->partner)) return true;
            const std::string end = "</" + (m_xml ? head->GetName() : headText.substr(1, kRootNameLength)) + ">";
            Log("Adding missing %s", end);
            StackEntry* added = m_buffer.AddTag(end);
            if (!added) return false;
            Grow();
            Pair(head, added);
            m_textChanged = true;
            m_result = 1;
            return true;
        }

        Log("First tag is %s rather than <SEC>, <OTH>, or <DOC>", headText);
        // The root the writer writes: the kind of the INI in use (SECTION.INI gives SEC,
        // DOCUMENT.INI DOC, any other OTH), never a tag named by a header's INI name.
        const std::string root = CKVEditorDoc::KindForIniName(iniName);
        const std::string start = "<" + root + ">";
        Log("Adding %s", start);
        StackEntry* newStart = m_buffer.InsertTag(head, start, true);
        if (!newStart) return false;
        const std::string end = "</" + root + ">";
        Log("Adding %s", end);
        StackEntry* newEnd = m_buffer.AddTag(end);
        if (!newEnd) {
            newStart->Delete(false);
            return false;
        }
        Grow();
        Pair(newStart, newEnd);
        // The new start marker goes to the very start of the text.
        RunAfter(newStart) = std::move(m_lead);
        m_lead.clear();
        m_textChanged = true;
        m_result = 1;
        return true;
    }

    // Takes an entry out; its run joins the run before it. Parents are set right by the
    // walk, so the children are not reparented one by one.
    void Remove(StackEntry* e) {
        RunBefore(e) += RunAfter(e);
        RunAfter(e).clear();
        m_buffer.DestroyEntry(e, false);
        m_textChanged = true;
        m_result = 1;
    }

    // Whether an entry has a partner that it can be closed or opened by: mutual, of the
    // other kind, and on the right side of it.
    bool HasSoundPartner(const StackEntry* e) const {
        const StackEntry* p = e->partner;
        if (!p || p->partner != e || p->IsStartTag() == e->IsStartTag() || e->IsEmpty()) return false;
        const std::size_t ei = OrderOf(e), pi = OrderOf(p);
        return e->IsStartTag() ? pi > ei : pi < ei;
    }
    std::size_t OrderOf(const StackEntry* e) const { return m_order[e->ref]; }

    // Reading stops at the first end tag of the root's name, so no element inside the
    // root may have that name: its tags lose their partners and go as bachelors.
    void UnpairInnerRoots() {
        const StackEntry* root = m_buffer.head;
        for (StackEntry* e = root->next; e; e = e->next) {
            if (e->definition != root->definition || e == root->partner || !e->IsStartTag()) continue;
            if (e->partner && e->partner->partner == e) e->partner->partner = nullptr;
            e->partner = nullptr;
        }
    }

    // A tag without partner goes (an EMPTY tag's end tag too); the text around it stays.
    void DeleteBachelors() {
        std::size_t n = 0;
        for (const StackEntry* e = m_buffer.head; e; e = e->next) m_order[e->ref] = n++;
        for (StackEntry* e = m_buffer.head; e;) {
            StackEntry* next = e->next;
            const bool bachelor = e->IsEmpty() ? e->IsEndTag() : !HasSoundPartner(e);
            if (bachelor && e != m_buffer.head) {
                Log("Deleting bachelor %s", TextOf(e));
                if (e->partner && e->partner->partner != e) e->partner = nullptr;
                Remove(e);
            }
            e = next;
        }
    }

    void Push(StackEntry* e) {
        m_depth[e->ref] = m_open.size();
        m_open.push_back(e);
    }
    void Pop() {
        m_depth[m_open.back()->ref] = kClosed;
        m_open.pop_back();
    }
    std::size_t DepthOf(const StackEntry* e) const { return e ? m_depth[e->ref] : kClosed; }

    // One pass in list order with the elements open so far. Elements outside the root
    // go; an end tag that closes an element while elements opened inside it are still
    // open closes those first: their end tags move in front of it, or a revision
    // element is split there, so that its text stays marked.
    void Walk() {
        StackEntry* root = m_buffer.head;
        for (StackEntry* e = root; e;) {
            if (e->IsStartTag()) {
                if (e->IsEmpty()) {
                    e->parent = m_open.empty() ? nullptr : m_open.back();
                    e = e->next;
                    continue;
                }
                if (m_open.empty() && e != root) {
                    e = DeleteOrphan(e);
                    continue;
                }
                e->parent = m_open.empty() ? nullptr : m_open.back();
                Push(e);
                e = e->next;
                continue;
            }
            StackEntry* start = e->partner;
            const std::size_t depth = DepthOf(start);
            if (depth == kClosed) {
                // Cannot happen after the bachelors went; a safe end all the same.
                StackEntry* next = e->next;
                Log("Deleting bachelor %s", TextOf(e));
                if (start && start->partner == e) start->partner = nullptr;
                e->partner = nullptr;
                Remove(e);
                e = next;
                continue;
            }
            while (m_open.size() > depth + 1) CloseBefore(m_open.back(), e, start);
            e->parent = start->parent;
            Pop();
            e = e->next;
        }
    }

    // An element behind the root's end tag goes with its end tag; its text stays.
    StackEntry* DeleteOrphan(StackEntry* e) {
        StackEntry* partner = e->partner;
        StackEntry* before = e->prev;
        Log("Deleting orphaned %s", TextOf(e));
        Remove(e);
        Log("Deleting mate of orphan");
        Remove(partner);
        return before ? before->next : m_buffer.head;
    }

    // Closes the open element `child` just before `end`, the end tag of an element that
    // encloses it (`outer`).
    void CloseBefore(StackEntry* child, StackEntry* end, const StackEntry* outer) {
        StackEntry* childEnd = child->partner;
        const std::string childText = TextOf(childEnd);
        const std::string endText = TextOf(end);
        const bool revision = child->IsADD() || child->IsDEL();
        const bool outerRevision = outer->IsADD() || outer->IsDEL();
        m_result = 1;
        m_textChanged = true;
        // Next to each other with no text between, the two end tags swap whatever
        // they close: no text changes its element.
        const bool adjacent = childEnd == end->next;
        const bool nothingBetween = adjacent && RunAfter(end).empty();
        if (revision && !nothingBetween && outer != m_buffer.head && SplitAt(child, end)) {
            Log("Splitting %s at %s", TextOf(child), endText);
        } else if (adjacent && (nothingBetween || !outerRevision)) {
            Log("%s immediately follows %s of its parent", childText, endText);
            Log("Swapping %s and %s", childText, endText);
            SwapWithPrevious(childEnd);
            std::swap(RunAfter(end), RunAfter(childEnd));
        } else {
            // A revision element keeps its extent: the end tag moves, its text stays.
            Log("%s follows %s of its parent", childText, endText);
            Log("Moving %s before %s", childText, endText);
            RunBefore(childEnd) += RunAfter(childEnd);
            RunAfter(childEnd).clear();
            MoveBefore(childEnd, end);
        }
        childEnd->parent = child->parent;
        Pop();
    }

    // The revision element ends before `end` and opens again after it with the same
    // attributes; its old end tag closes the new part. False when no tag could be made.
    bool SplitAt(StackEntry* child, StackEntry* end) {
        const std::string name = child->GetName();
        StackEntry* newEnd = m_buffer.InsertTag(end, "</" + name + ">", false);
        if (!newEnd) return false;
        StackEntry* newStart = end->next ? m_buffer.InsertTag(end->next, "<" + name + ">", false)
                                         : m_buffer.AddTag("<" + name + ">");
        if (!newStart) {
            m_buffer.DestroyEntry(newEnd, false);
            return false;
        }
        Grow();
        newStart->attributes = child->attributes;
        newStart->flags = child->flags;
        newStart->revisionFlags = child->revisionFlags;
        StackEntry* oldEnd = child->partner;
        Pair(child, newEnd);
        Pair(newStart, oldEnd);
        RunAfter(newStart) = std::move(RunAfter(end));
        RunAfter(end).clear();
        return true;
    }

    // Takes an entry out of the list and links it again directly before another (after
    // the tail when there is none); parents are the caller's.
    void MoveBefore(StackEntry* e, StackEntry* before) {
        if (e->prev) e->prev->next = e->next;
        else m_buffer.head = e->next;
        if (e->next) e->next->prev = e->prev;
        else m_buffer.tail = e->prev;
        StackEntry* after = before ? before->prev : m_buffer.tail;
        e->prev = after;
        e->next = before;
        if (after) after->next = e;
        else m_buffer.head = e;
        if (before) before->prev = e;
        else m_buffer.tail = e;
    }

    // q e  becomes  e q, with the neighbours' links and the ends of the list.
    void SwapWithPrevious(StackEntry* e) {
        StackEntry* q = e->prev;
        StackEntry* a = q->prev;
        StackEntry* b = e->next;
        if (a) a->next = e;
        else m_buffer.head = e;
        e->prev = a;
        e->next = q;
        q->prev = e;
        q->next = b;
        if (b) b->prev = q;
        else m_buffer.tail = q;
    }

    // Text, and EMPTY tags, outside the root move inside it, so that nothing is lost
    // when the file is read again (a reader keeps nothing behind the root).
    void MoveTextIntoRoot() {
        StackEntry* root = m_buffer.head;
        StackEntry* rootEnd = root->partner;
        if (!m_lead.empty()) {
            Log("Moving text before %s into the root", TextOf(root));
            RunAfter(root).insert(0, m_lead);
            m_lead.clear();
            m_textChanged = true;
            m_result = 1;
        }
        if (!rootEnd || (rootEnd == m_buffer.tail && RunAfter(rootEnd).empty())) return;
        Log("Moving text after %s into the root", TextOf(rootEnd));
        for (StackEntry* e = rootEnd->next; e; e = e->next) e->parent = root;
        RunBefore(rootEnd) += RunAfter(rootEnd);
        RunAfter(rootEnd).clear();
        if (rootEnd != m_buffer.tail) MoveBefore(rootEnd, nullptr);
        m_textChanged = true;
        m_result = 1;
    }

    static constexpr std::size_t kClosed = static_cast<std::size_t>(-1);

    TSGMLBuffer& m_buffer;
    std::string m_path;
    bool m_xml;
    std::unique_ptr<TagFixLog> m_log;
    bool m_headerWritten = false;
    int m_result = 0;
    bool m_textChanged = false;
    std::string m_lead;                     // the text before the first marker
    std::vector<std::string> m_runs;        // by entry reference: the text after its marker
    std::vector<std::size_t> m_order;       // by entry reference: place in the list as read
    std::vector<std::size_t> m_depth;       // by entry reference: place among the open elements
    std::vector<StackEntry*> m_open;
};

} // namespace

// --- The log ---------------------------------------------------------------------------

std::unique_ptr<TagFixLog> TagFixLog::Open(const std::string& path, std::function<std::tm()> clock) {
    // Non-blocking, so that a FIFO put in its place cannot hold the open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                          0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<TagFixLog>(Key{}, fd, std::move(clock));
}

TagFixLog::~TagFixLog() {
    if (m_fd >= 0) ::close(m_fd);
}

void TagFixLog::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::tm TagFixLog::Now() const { return m_clock ? m_clock() : LocalNow(); }

std::string TagFixLogPath(std::string_view documentPath) {
    const std::size_t slash = documentPath.rfind('/');
    if (slash == std::string_view::npos) return std::string(kLogName);
    return std::string(documentPath.substr(0, slash + 1)) + std::string(kLogName);
}

std::string EscapeRepairLogText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

void RepairLogPrintfArgs(TagFixLog* log, std::string_view documentPath, bool& headerWritten, LogFormat format,
                         std::initializer_list<LogArg> args) {
    if (!log) return;
    std::string bytes;
    if (!headerWritten) {
        bytes += kLineEnd;
        bytes.append(kRuleWidth, '=');
        bytes += kLineEnd;
        bytes += FormatLine("Corrected Tagging Errors in %s", {LogArg(documentPath)});
        bytes += kLineEnd;
        bytes += FormatLine("Date and Time: %s", {LogArg(FormatLogTime(log->Now()))});
        bytes += kLineEnd;
        bytes += kLineEnd;
        headerWritten = true;
    }
    bytes += FormatLine(format.Text(), args);
    bytes += kLineEnd;
    log->Write(bytes);
}

int RepairTagging(TSGMLBuffer& buffer, std::string_view documentPath, std::string_view iniName,
                  unsigned blankedBytes, const RepairOptions& options) {
    if (!buffer.head) return -1;
    TagRepairRun run(buffer, documentPath, options);
    return run.Run(iniName, blankedBytes);
}
