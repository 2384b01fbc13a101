#include "document/TagRepair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <variant>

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

// One run of the repair over a buffer.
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
        if (FixFirstTag(iniName)) Walk();
        else m_result = -1;
        m_buffer.DecodeXMLEntities();
        return m_result;
    }

private:
    template <class... Args>
    void Log(LogFormat format, const Args&... args) {
        RepairLogPrintf(m_log.get(), m_path, m_headerWritten, format, args...);
    }

    std::string TextOf(const StackEntry* e) const { return e->Format(false, m_xml); }

    long FindMarker(const StackEntry* e) const {
        const std::size_t at = m_buffer.View().find(e->MarkerText());
        return at == std::string_view::npos ? -1 : static_cast<long>(at);
    }

    // Removes the marker of an entry from the text; false when it is not there.
    bool RemoveMarker(const std::string& marker) {
        const std::size_t at = m_buffer.View().find(marker);
        if (at == std::string_view::npos) return false;
        return m_buffer.DeleteRange(static_cast<long>(at), static_cast<long>(kMarkerSize), true) != 0;
    }

    // Markers go in through the buffer's own insertion: the document's editing insertion
    // would record undo, apply redlining and refuse marker bytes from outside.
    bool InsertMarker(long position, const StackEntry* e) {
        return m_buffer.TSGMLBuffer::InsertText(position, e->MarkerText(), true, true) ==
               static_cast<long>(kMarkerSize);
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

    // The root check; false when a root tag could not be added.
    bool FixFirstTag(std::string_view iniName) {
        StackEntry* head = m_buffer.head;
        const std::string headText = TextOf(head);
        if (IsRootStart(head, headText)) {
            if (head->partner) return true;
            const std::string end = "</" + (m_xml ? head->GetName() : headText.substr(1, kRootNameLength)) + ">";
            Log("Adding missing %s", end);
            StackEntry* added = m_buffer.AddTag(end);
            if (!added) return false;
            if (!InsertMarker(m_buffer.Length(), added)) {
                added->Delete(false);
                return false;
            }
            m_result = 1;
            return true;
        }

        Log("First tag is %s rather than <SEC>, <OTH>, or <DOC>", headText);
        const std::string root(iniName.substr(0, kRootNameLength));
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
        if (!InsertMarker(0, newStart)) {
            newEnd->Delete(false);
            newStart->Delete(false);
            return false;
        }
        if (!InsertMarker(m_buffer.Length(), newEnd)) {
            RemoveMarker(newStart->MarkerText());
            newEnd->Delete(false);
            newStart->Delete(false);
            return false;
        }
        m_result = 1;
        return true;
    }

    void Walk() {
        StackEntry* e = m_buffer.head;
        while (e) {
            StackEntry* partner = e->partner;
            if (!e->parent && e != m_buffer.head && partner && partner != m_buffer.head) {
                if (StackEntry* at = DeleteOrphan(e)) {
                    e = at->next;
                    continue;
                }
                if (m_walkRestart) {
                    m_walkRestart = false;
                    e = m_buffer.head;
                    continue;
                }
            } else if (!partner && !e->IsEmpty()) {
                if (StackEntry* at = DeleteBachelor(e)) {
                    e = at->next;
                    continue;
                }
                if (m_walkRestart) {
                    m_walkRestart = false;
                    e = m_buffer.head;
                    continue;
                }
            }
            e = FixCrossing(e)->next;
        }
    }

    // After a deletion rule 3 runs on the entry before the deleted one and the walk goes
    // on after it; with none before, the walk goes on from the head.
    StackEntry* AfterDeletion(StackEntry* before) {
        if (before) return FixCrossing(before);
        m_walkRestart = true;
        return nullptr;
    }

    // An element outside the root goes with its end tag; its text stays.
    StackEntry* DeleteOrphan(StackEntry* e) {
        const std::string marker = e->MarkerText();
        StackEntry* partner = e->partner;
        const std::string partnerMarker = partner->MarkerText();
        const std::string text = TextOf(e);
        if (!RemoveMarker(marker)) return nullptr;
        Log("Deleting orphaned %s", text);
        const auto gone = reinterpret_cast<std::uintptr_t>(e);
        const auto goneMate = reinterpret_cast<std::uintptr_t>(partner);
        StackEntry* before = e->Delete(true);
        // An entry behind the end tag may still name the element as its parent (the end
        // tag crossed a child's); it stands outside the element now, at the top.
        for (StackEntry* x = before ? before->next : m_buffer.head; x; x = x->next) {
            const auto p = reinterpret_cast<std::uintptr_t>(x->parent);
            if (p == gone || p == goneMate) x->parent = nullptr;
        }
        if (RemoveMarker(partnerMarker)) Log("Deleting mate of orphan");
        m_result = 1;
        return AfterDeletion(before);
    }

    // A tag without partner goes; the text around it stays.
    StackEntry* DeleteBachelor(StackEntry* e) {
        const std::string text = TextOf(e);
        if (!RemoveMarker(e->MarkerText())) return nullptr;
        Log("Deleting bachelor %s", text);
        StackEntry* before = e->Delete(false);
        m_result = 1;
        return AfterDeletion(before);
    }

    // An end tag right behind its parent's end tag moves in front of it. Returns e.
    StackEntry* FixCrossing(StackEntry* e) {
        while (e->IsEndTag() && e->parent && e->prev && e->prev == e->parent->partner) {
            StackEntry* q = e->prev;
            if (e->IsDEL() || q->IsDEL()) break;
            const long ePos = FindMarker(e);
            const long qPos = FindMarker(q);
            if (ePos < 0 || qPos < 0) break;
            const std::string eText = TextOf(e);
            const std::string qText = TextOf(q);
            Log("%s immediately follows %s of its parent", eText, qText);
            Log("Swapping %s and %s", eText, qText);
            char* t = m_buffer.MutableText();
            std::swap_ranges(t + ePos, t + ePos + kMarkerSize, t + qPos);
            SwapWithPrevious(e);
            m_result = 1;
        }
        return e;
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

    TSGMLBuffer& m_buffer;
    std::string m_path;
    bool m_xml;
    std::unique_ptr<TagFixLog> m_log;
    bool m_headerWritten = false;
    bool m_walkRestart = false;
    int m_result = 0;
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
