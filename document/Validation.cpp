/*
 * Checks the tag structure of an editor document and leaves its findings in a marked-up log file.
 * ValidateDocument first makes sure the log path may be replaced, builds the whole log in memory
 * while StructureValidator::Run walks the entry list once, and only then puts the bytes on disk.
 * Run carries the current division text, title and heading state from entry to entry, and the
 * checks it calls read and update them by reference. Document text enters the log through an
 * escaping path, program text through a raw one. The form of the log comes from the program
 * settings, is read once, and stays until ResetValidationLogForm is called.
 */
#include "document/Validation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "document/CKVEditorDoc.h"
#include "document/StackEntry.h"
#include "document/TSGMLBuffer.h"
#include "document/TagMarker.h"
#include "platform/Prompt.h"
#include "resources/StringTable.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"
#include "shell/StringHelpers.h"

namespace {

// Counted in bytes; Run cuts a longer title to this before checking or quoting it.
constexpr std::size_t kTitleMax = 319;
// A format whose hard breaks would grow past this is written unconverted.
constexpr std::size_t kConvertedFormatMax = 600;
constexpr unsigned kIdsXmlLogHeader = 214;
constexpr std::string_view kBreakElement = "<BRK/>";
constexpr const char* kMessageTitle = "Validation";

// breaks is set only together with xml, so hard breaks turn into elements in the XML form alone.
struct LogForm {
    bool xml = false;
    bool breaks = false;
};

// The one copy that every log takes its form from. Empty means the settings have not been read
// since start-up or the last reset.
std::optional<LogForm>& KeptForm() {
    static std::optional<LogForm> form;
    return form;
}

const LogForm& FormOfRun() {
    std::optional<LogForm>& form = KeptForm();
    // The settings are read only while nothing is kept, so changing them between two logs has no
    // effect until the form is reset.
    if (!form) {
        const ProgramSettings& p = Program();
        form = LogForm{p.useXmlFormat, p.useXmlFormat && p.convertHex14ForXml};
    }
    return *form;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr clamps the length, so a text shorter than the prefix compares unequal and needs no
    // length check of its own.
    return text.substr(0, prefix.size()) == prefix;
}

// The division text's number: after the first "=" up to the next "]".
std::string_view DivisionNumber(std::string_view divisionText) {
    const std::size_t eq = divisionText.find('=');
    if (eq == std::string_view::npos) return {};
    std::string_view rest = divisionText.substr(eq + 1);
    // Without a closing bracket everything after the "=" is taken. The result is a view into the
    // caller's text and must not outlive it.
    const std::size_t close = rest.find(']');
    return close == std::string_view::npos ? rest : rest.substr(0, close);
}

void WriteArg(ValidationLog& log, const LogArg& arg) {
    // Strings are escaped because they may hold document text. Digits and a minus sign need no
    // escaping, so integers take the raw path.
    if (const auto* s = std::get_if<std::string_view>(&arg.Value())) {
        log.AppendText(*s);
        return;
    }
    // Integers carry no locale grouping here.
    log.AppendMarkup(std::to_string(std::get<long long>(arg.Value())));
}

// The formatter behind the line writer; the format is program text (code or the string
// table), never document text.
void FormatInto(ValidationLog& log, std::string_view format, std::initializer_list<LogArg> args) {
    // Declared outside the block below because format may be pointed at it and is read until the
    // end of the function.
    std::string converted;
    // Each break grows from one byte to the six of the element, so a 100-byte format with two
    // breaks becomes 110 bytes. Only the format counts towards the limit; breaks inside arguments
    // are converted in AppendText.
    if (log.ConvertsBreaks() && format.find(kHardBreak) != std::string_view::npos) {
        for (char c : format) {
            if (c == kHardBreak) converted += kBreakElement;
            else converted += c;
        }
        if (converted.size() <= kConvertedFormatMax) format = converted;
    }
    // Arguments are used strictly in order. Surplus ones are ignored, and a placeholder with no
    // argument left writes nothing.
    auto next = args.begin();
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) continue;
        const char kind = format[i + 1];
        // An unknown letter after the percent sign is no placeholder: runStart stays where it is,
        // so both characters go out later as ordinary text.
        if (kind != '%' && kind != 's' && kind != 'd') continue;
        log.AppendMarkup(format.substr(runStart, i - runStart));
        if (kind == '%') {
            log.AppendMarkup("%");
        } else if (next != args.end()) {
            WriteArg(log, *next);
            ++next;
        }
        // Steps over the placeholder's letter. For "%s: %d" the first argument is written at i =
        // 0, the next run starts at 2, and ": " goes out when the second placeholder is met at i =
        // 4.
        ++i;
        runStart = i + 1;
    }
    if (runStart < format.size()) log.AppendMarkup(format.substr(runStart));
}

std::tm CurrentLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // localtime_r fills the caller's own struct, not the static buffer that localtime shares
    // between callers.
    localtime_r(&now, &t);
    return t;
}

void AppendTwoDigits(std::string& out, int n) {
    // A value that does not fit two digits becomes "00", which keeps the column width fixed; 7
    // gives "07".
    if (n < 0 || n > 99) n = 0;
    out += static_cast<char>('0' + n / 10);
    out += static_cast<char>('0' + n % 10);
}

// --- Writing the log file ----------------------------------------------------------------

class Fd {
public:
    // Takes ownership of the descriptor. A negative value from a failed open is accepted and is
    // never closed.
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { if (m_fd >= 0) ::close(m_fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    // Lets the caller see an error that only close reports. Setting -1 keeps the destructor from
    // closing the number again, which by then could belong to another open file.
    int Close() {
        const int rc = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return rc;
    }
private:
    int m_fd;
};

// NotRegular stands apart from Error because it has no errno text and gets its own message.
enum class LogFileState { Writable, NotRegular, Error };

// The log may be replaced only when nothing or a regular file stands at its path; a link
// there would make the editor write wherever it points.
LogFileState CheckLogPath(const std::string& path, mode_t& oldMode, bool& hadOld, std::string& error) {
    hadOld = false;
    struct stat st {};
    // lstat looks at the link itself where stat would follow it, so a symbolic link fails the
    // regular-file test below.
    if (::lstat(path.c_str(), &st) != 0) {
        // A missing folder also gives ENOENT and passes here; creating the temporary file then
        // fails and reports it.
        if (errno == ENOENT) return LogFileState::Writable;
        error = std::strerror(errno);
        return LogFileState::Error;
    }
    if (!S_ISREG(st.st_mode)) return LogFileState::NotRegular;
    hadOld = true;
    // Keeps the permission, set-id and sticky bits and drops the file type, as fchmod expects.
    oldMode = st.st_mode & 07777;
    return LogFileState::Writable;
}

bool WriteAll(int fd, std::string_view bytes, int& err) {
    while (!bytes.empty()) {
        // write may accept fewer bytes than asked: if 4 of 10 are taken, the view shrinks to the
        // last 6 and the loop goes on.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // A signal arrived before anything was written, so the same bytes are tried again.
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        // No progress and no errno; without this exit the loop could spin for ever.
        if (n == 0) {
            err = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes a new file beside the log and renames it over the log's path. The temporary
// file is created exclusively and never through a link, and the rename replaces the
// directory entry itself, so nothing is ever written through a link put at the path.
bool ReplaceLogFile(const std::string& path, std::string_view bytes, bool hadOld, mode_t oldMode,
                    std::string& error) {
    // The folder keeps its slash: "logs/a.log" splits into "logs/" and "a.log". A bare name leaves
    // the folder empty, which means the current directory. The temporary file must share the log's
    // folder because rename cannot cross file systems.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The path ended in a slash, so it names a folder.
    if (base.empty()) {
        error = "not a file name";
        return false;
    }
    // Leaves room for the two dots and the 12-digit suffix: at most 214 bytes, below the usual
    // limit of 255 for a name.
    if (base.size() > 200) base.resize(200);

    // Makes the tags of two calls in one process differ even if they read the same clock tick.
    static std::atomic<unsigned> counter{0};
    std::string tmp;
    int fd = -1;
    // Only a name that already exists leads to another try; other errors end the function at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const auto ticks = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        const unsigned long long tag = ticks ^ (static_cast<unsigned long long>(::getpid()) << 20) ^
                                       (static_cast<unsigned long long>(counter.fetch_add(1)) << 40);
        std::string suffix;
        // Twelve hex digits carry 48 bits, lowest digit first. The loop stops on the suffix
        // length, not on v reaching zero, so small tags are padded with zeros.
        for (unsigned long long v = tag & 0xFFFFFFFFFFFFull; suffix.size() < 12; v >>= 4)
            suffix += "0123456789abcdef"[v & 0xF];
        tmp = folder + "." + base + "." + suffix;
        // 0666: the process's umask decides, as for any new file.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            error = std::strerror(errno);
            return false;
        }
    }
    if (fd < 0) {
        error = std::strerror(EEXIST);
        return false;
    }
    // From here on the descriptor is closed on every way out.
    Fd file(fd);
    // Callers pass errno as an argument, so it is captured before the close and unlink in here can
    // change it.
    auto fail = [&](int err) {
        file.Close();
        ::unlink(tmp.c_str());
        error = std::strerror(err);
        return false;
    };
    int err = 0;
    if (!WriteAll(file.Get(), bytes, err)) return fail(err);
    // The rename brings in a new file, so the permissions of the old log have to be copied over.
    // Failure here does not stop the write.
    if (hadOld && ::fchmod(file.Get(), oldMode) != 0) { /* keep the new file's own mode */ }
    // The contents must reach the disk before the rename; otherwise a crash could leave the log's
    // name on an empty or partial file.
    if (::fsync(file.Get()) != 0) return fail(errno);
    // Some file systems report a failed write only at close, so the result counts. If it fails,
    // the second Close inside fail does nothing.
    if (file.Close() != 0) return fail(errno);
    // The swap is a single step: a reader opens either the old log or the complete new one, and a
    // failure leaves the old one in place.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        error = std::strerror(e);
        return false;
    }
    // Syncing the folder makes the rename itself survive a crash. The new log is already in place,
    // so failure here is not reported.
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0) ::fsync(dir.Get());
    return true;
}

void ShowNotValidated(std::string_view text) {
    Messages().Message(text, kMessageTitle, kv::PromptIcon::Warning);
}

void WriteLogHeader(ValidationLog& log, std::string_view documentPath, const std::tm& when) {
    // If the string table has no header text, the XML form falls back to the DOCTYPE line below.
    const std::string* xmlHeader = log.XmlForm() ? LoadString(kIdsXmlLogHeader) : nullptr;
    if (xmlHeader) FormatInto(log, *xmlHeader, {"DOC", "DOC"});
    else ValidationLogPrintf(log, "<!DOCTYPE DOC SYSTEM \"DOCUMENT.INI\"><DOC>\024\n");
    ValidationLogPrintf(log, "<TXT>======================================================================\024\n");
    // The path goes in as an argument, so an ampersand in a folder name is escaped.
    ValidationLogPrintf(log, "Validating %s\024\n", documentPath);
    ValidationLogPrintf(log, "Date and Time: %s</TXT>\n", FormatLogTime(when));
    ValidationLogPrintf(log, "\024\024\n");
}

} // namespace

// --- The log and its line writers ---------------------------------------------------------

ValidationLog::ValidationLog() {
    // The flags are copied, so a log keeps one form from start to end even if the kept form is
    // reset meanwhile.
    const LogForm& form = FormOfRun();
    m_xml = form.xml;
    m_breaks = form.breaks;
}

void ValidationLog::AppendMarkup(std::string_view markup) {
    for (char c : markup) {
        // Turns a lone line feed into CR LF and leaves an existing pair alone. It looks at the
        // last byte already stored, so a pair split over two calls is also recognised.
        if (c == '\n' && (m_bytes.empty() || m_bytes.back() != '\r')) m_bytes += '\r';
        m_bytes += c;
    }
}

void ValidationLog::AppendText(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Taken before c may be replaced below, so the control-byte test applies to the byte as it
        // came in.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        // The entities are complete here; continue skips the code after the switch, which would
        // add the bare character as well.
        case '&': m_bytes += "&amp;"; continue;
        case '<': m_bytes += "&lt;"; continue;
        case '>': m_bytes += "&gt;"; continue;
        case '\r':
        case '\n':
            // Plain text gives a hard break as a line end; the log keeps one line per
            // heading or finding and writes the editor's own break instead.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            // A CR LF pair was merged above, so "A\r\nB" gives one break, not two. It then takes
            // the same way as a break already in the text.
            c = kHardBreak;
            break;
        default: break;
        }
        if (c == kHardBreak && m_breaks) {
            m_bytes += kBreakElement;
        } else if (u <= 5) {
            // Control bytes and the table-row byte mean something else in the editor's
            // text (markers, placeholders): a log line shows a blank for them.
            m_bytes += ' ';
        } else {
            m_bytes += c;
        }
    }
}

// Has no effect on logs that already exist; the next one constructed reads the settings again.
void ResetValidationLogForm() { KeptForm().reset(); }

void ValidationLogPrintfArgs(ValidationLog& log, LogFormat format, std::initializer_list<LogArg> args) {
    FormatInto(log, format.Text(), args);
}

void GetValidationContext(std::string& context, std::string_view divisionText) {
    // Without a number even a part is reported as "Subpart unknown".
    if (divisionText.empty() || divisionText.find('=') == std::string_view::npos) {
        context = "Subpart unknown";
        return;
    }
    // "[PRT=2]" gives "Part: 2"; a text with any other beginning is treated as a subpart.
    context = StartsWith(divisionText, "[PRT") ? "Part: " : "Subpart: ";
    context += DivisionNumber(divisionText);
}

void WriteValidationHeading(ValidationLog& log, std::string_view title, std::string_view divisionText,
                            int& headingWritten) {
    // headingWritten is 0 for no heading yet, 1 for a heading with the title and -1 for the
    // placeholder. After a placeholder, a title that has since become known still gets its own
    // heading; a second placeholder is suppressed.
    if (headingWritten == 1 || (headingWritten == -1 && title.empty())) return;
    if (!title.empty()) {
        // A part's title begins with "PART" itself.
        ValidationLogPrintf(log, "<TXT>\024%s%s\024\024</TXT>\n",
                            StartsWith(divisionText, "[SPT") ? "Subpart: " : "", title);
        headingWritten = 1;
        return;
    }
    // A text with no "=" is shown whole, so the heading still has something to identify the
    // division by.
    const std::string_view number =
        divisionText.find('=') == std::string_view::npos ? divisionText : DivisionNumber(divisionText);
    const char* kind = StartsWith(divisionText, "[PRT") ? "Part:" : "Subpart:";
    // The placeholder is the program's own text: literal in the document-type form, where
    // an unknown tag name stays text, and escaped in the XML form.
    if (log.XmlForm()) ValidationLogPrintf(log, "<TXT>\024%s %s &lt;Unknown Title&gt;\024\024</TXT>\n", kind, number);
    else ValidationLogPrintf(log, "<TXT>\024%s %s <Unknown Title>\024\024</TXT>\n", kind, number);
    headingWritten = -1;
}

std::string FormatLogTime(const std::tm& t) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string out;
    // The names come from fixed tables, not strftime, so the log does not vary with the locale. An
    // index out of range prints question marks and is not used to read the table.
    out += (t.tm_wday >= 0 && t.tm_wday < 7) ? kDays[t.tm_wday] : "???";
    out += ' ';
    out += (t.tm_mon >= 0 && t.tm_mon < 12) ? kMonths[t.tm_mon] : "???";
    out += ' ';
    AppendTwoDigits(out, t.tm_mday);
    out += ' ';
    AppendTwoDigits(out, t.tm_hour);
    out += ':';
    AppendTwoDigits(out, t.tm_min);
    out += ':';
    AppendTwoDigits(out, t.tm_sec);
    out += ' ';
    // tm_year counts from 1900, so 100 prints 2000. The long long constant keeps the sum from
    // overflowing an int.
    out += std::to_string(1900LL + t.tm_year);
    return out;
}

// --- The checks ------------------------------------------------------------------------------

void StructureValidator::BeginFinding(int& headingWritten, std::string_view title,
                                      std::string_view divisionText, std::string& context) {
    // Called before a finding's own line is written: it sets the context that starts the line,
    // then makes sure the heading stands above it.
    GetValidationContext(context, divisionText);
    WriteValidationHeading(m_log, title, divisionText, headingWritten);
}

namespace {

// Unlike isspace, this ignores the locale and is defined for negative char values, which bytes
// above 127 can have.
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "PART n   Title" for a part, "n.n   Title" for a subpart ("#" may stand for the number).
bool TitleFormatIsRight(std::string_view title, bool part) {
    // For "PART 5   Title" the digit is at index 5, the three spaces at 6 to 8 and the title
    // starts at 9. "1.2   Title" passes as a subpart.
    std::size_t i = 0;
    if (part) {
        if (!StartsWith(title, "PART ")) return false;
        i = 5;
    }
    // The number must begin with a digit or "#", so a leading dot fails. Later dots are accepted
    // for subparts only.
    if (i >= title.size() || !(IsDigit(title[i]) || title[i] == '#')) return false;
    ++i;
    while (i < title.size() && (IsDigit(title[i]) || (!part && title[i] == '.'))) ++i;
    // i is at most the title's length here, so substr cannot throw; a title that ends early
    // compares unequal.
    if (title.substr(i, 3) != "   ") return false;
    i += 3;
    // Rejects a fourth space, other white space, and a number with no title after it.
    return i < title.size() && !IsWhite(title[i]);
}

} // namespace

int StructureValidator::CheckTitleFormat(const StackEntry& ttl, int& headingWritten, std::string_view tagName,
                                         std::string_view title, std::string_view divisionText,
                                         std::string& context) {
    // Like the other checks, returns 1 when there is nothing to report and 0 after writing a
    // finding. An empty title passes here.
    if (ttl.IsEndTag() || title.empty()) return 1;
    // A new title starts afresh, so the next finding prints a heading with this title even if one
    // was already written for the division.
    headingWritten = 0;
    const bool part = StartsWith(divisionText, "[PRT");
    if (TitleFormatIsRight(title, part)) return 1;
    BeginFinding(headingWritten, title, divisionText, context);
    if (part)
        ValidationLogPrintf(m_log,
                            "<LST>%s - Rules Violation: Part %s tags must contain \"PART \", followed by the part "
                            "number, 3 spaces, and then the title.\024</LST>\n",
                            context, tagName);
    else
        ValidationLogPrintf(m_log,
                            "<LST>%s - Rules Violation: Subpart %s tags must contain subpart number, 3 spaces, "
                            "and then the title.\024</LST>\n",
                            context, tagName);
    return 0;
}

int StructureValidator::CheckReference(const StackEntry* lastOrg, int ridCount, int rtlCount, int orgCount,
                                       int& headingWritten, std::string_view title,
                                       std::string_view divisionText, std::string& context) {
    // Zero identifiers with zero titles are fine as long as there is an organization.
    if (orgCount > 0 && ridCount == rtlCount) return 1;
    BeginFinding(headingWritten, title, divisionText, context);
    std::string organization;
    // The organization stays empty here, so a reference that also has unequal counts gets a second
    // line quoting an empty name.
    if (orgCount == 0 || !lastOrg) {
        ValidationLogPrintf(m_log,
                            "<LST>%s - Rules Violation: Reference has no Organization ('ORG' tags missing).\024</LST>\n",
                            context);
    } else {
        // The text is fetched only for a reference already known to be wrong, so correct ones cost
        // no search.
        organization = ContentText(*lastOrg, m_orgHint);
    }
    if (ridCount != rtlCount)
        ValidationLogPrintf(m_log,
                            "<LST>%s - Rules Violation: Reference \"%s\" Unequal numbers of Reference Identifiers "
                            "(%d) and Reference Titles (%d).\024</LST>\n",
                            context, organization, ridCount, rtlCount);
    return 0;
}

int StructureValidator::CheckMissingTitle(int& awaitingTitle, int& headingWritten, std::string_view title,
                                          std::string_view divisionText, std::string& context) {
    // 0 means no title is awaited, 1 a part's and 2 a subpart's.
    if (awaitingTitle == 0) return 1;
    BeginFinding(headingWritten, title, divisionText, context);
    ValidationLogPrintf(m_log, "<LST>%s - Rules Violation: %s has no title (TTL tags missing).\024</LST>\n", context,
                        awaitingTitle == 1 ? "Part" : "Subpart");
    // Cleared once reported, so the division's end tag does not report the same missing title
    // again.
    awaitingTitle = 0;
    return 0;
}

std::string StructureValidator::ContentText(const StackEntry& entry, long from) {
    // Markers are unique and stand in list order, so searching on from an earlier
    // entry's marker finds what a search from the start would.
    long position = -1;
    std::string text = entry.GetContentText(m_doc, from, 1, &position);
    // The hint may lie beyond this entry's marker; a second search from the start makes it a
    // shortcut only, never a reason to miss the text.
    if (position < 0 && from > 0) text = entry.GetContentText(m_doc, 0, 1, &position);
    // The hint only moves forward, so reading an earlier entry again does not lengthen later
    // searches.
    if (position > m_searchHint) m_searchHint = position;
    return text;
}

// Returns false if anything was reported. It does not stop at the first finding, so one pass lists
// them all.
bool StructureValidator::Run(std::string_view documentPath, const ValidationOptions& options) {
    bool valid = true;
    std::string elementName, divisionText, title, context;
    int headingWritten = 0;
    int awaitingTitle = 0;
    int partCount = 0;
    int subpartDepth = 0;
    bool sectionTitleFound = false;
    int orgCount = 0, ridCount = 0, rtlCount = 0;
    const StackEntry* lastOrg = nullptr;
    m_searchHint = 0;
    m_orgHint = 0;
    const bool isSection = m_doc.head && m_doc.head->GetName() == "SEC";
    const bool xmlForm = m_log.XmlForm();

    for (StackEntry* e = m_doc.head; e; e = e->next) {
        // Flagged entries are skipped before any state changes: they set no title, count for
        // nothing and are not checked themselves.
        if (e->revisionFlags & SE_INDEL) continue;
        const std::string name = e->GetName();
        const bool start = e->IsStartTag();
        const bool empty = e->IsEmpty();
        if (!empty) {
            // Tracks the element enclosing the current place, for the "In ..." part of messages: a
            // start tag's own name, or, after an end tag, the name of the element around the one
            // just closed.
            if (start) elementName = name;
            else if (e->partner && e->partner->parent) elementName = e->partner->parent->GetName();
        }

        if (e->IsTTL()) {
            // Any title tag ends the wait, even an empty or unpaired one.
            awaitingTitle = 0;
            if (!empty && e->partner) {
                title = ContentText(*e, m_searchHint);
                if (title.size() > kTitleMax) title.resize(kTitleMax);
                if (!CheckTitleFormat(*e, headingWritten, name, title, divisionText, context)) valid = false;
            }
        }

        if (name == "PRT") {
            if (start) {
                headingWritten = 0;
                title.clear();
            }
            // Must run before awaitingTitle and divisionText are replaced below: on a start tag
            // the finding is about the division before this one.
            if (!CheckMissingTitle(awaitingTitle, headingWritten, title, divisionText, context)) valid = false;
            if (!start) {
                // Parts are counted at their end tags, so one that is never closed does not count.
                ++partCount;
            } else {
                awaitingTitle = 1;
                divisionText = e->Format(true, xmlForm);
            }
        }

        if (e->IsSPT()) {
            if (start) {
                headingWritten = 0;
                title.clear();
            }
            if (!CheckMissingTitle(awaitingTitle, headingWritten, title, divisionText, context)) valid = false;
            if (!start) {
                // Stray end tags cannot push the depth below zero, which would let later subparts
                // nest deeper unnoticed.
                if (subpartDepth > 0) --subpartDepth;
            } else {
                awaitingTitle = 2;
                divisionText = e->Format(true, xmlForm);
                // Depths 1 to 3 pass and the fourth open subpart is reported. The depth is raised
                // in either case so that the end tags still balance.
                if (++subpartDepth > 3) {
                    GetValidationContext(context, divisionText);
                    // The missing-title check above may have left -1 from the earlier division's
                    // placeholder, which would suppress this one's heading. The title was just
                    // cleared, so the placeholder form is written.
                    headingWritten = 0;
                    WriteValidationHeading(m_log, title, divisionText, headingWritten);
                    ValidationLogPrintf(m_log,
                                        "<LST>%s - Rules Violation: Subpart is nested too deeply. Subpart number "
                                        "will be truncated during printing.\024</LST>\n",
                                        context);
                    valid = false;
                }
            }
        }

        if (e->IsSTL()) sectionTitleFound = true;

        if (e->IsREF()) {
            if (start) {
                // The counts belong to one reference: cleared at its start tag, raised by the
                // start tags inside it and judged at its end tag.
                orgCount = ridCount = rtlCount = 0;
                lastOrg = nullptr;
            } else if (!CheckReference(lastOrg, ridCount, rtlCount, orgCount, headingWritten, title,
                                       divisionText, context)) {
                valid = false;
            }
        }

        if (start) {
            if (e->IsORG()) {
                ++orgCount;
                lastOrg = e;
                // Every marker found so far stands before this one.
                m_orgHint = m_searchHint;
            } else if (e->IsRID()) {
                ++ridCount;
            } else if (e->IsRTL()) {
                ++rtlCount;
            }
        }

        // The table check is supplied from outside; with none set, or for a table without a grid,
        // nothing is checked.
        if (start && e->IsTAB() && e->grid && options.tableCheck) {
            TableValidationContext ctx{m_log, headingWritten, title, divisionText, context};
            if (!options.tableCheck(*e, ctx)) valid = false;
        }

        // Content rules.
        if (const StackEntry* p = e->GetStructuralParent()) {
            if (!p->AllowsChild(name) && !e->IsTransparent()) {
                BeginFinding(headingWritten, title, divisionText, context);
                ValidationLogPrintf(m_log, "<LST>%s - Rules Violation: '%s' Cannot Contain '%s'.\024</LST>\n", context,
                                    p->GetName(), name);
                valid = false;
            }
        } else if (start && name != "SEC" && name != "DOC" && name != "OTH") {
            // SEC, DOC and OTH may stand without a parent. End tags are left out, so an orphan
            // element is reported once.
            BeginFinding(headingWritten, title, divisionText, context);
            ValidationLogPrintf(m_log, "<LST>%s - Orphan Tag: '%s' Has No Parent In %s\024</LST>\n", context, name,
                                elementName);
            valid = false;
        }

        if (!e->partner && !empty) {
            BeginFinding(headingWritten, title, divisionText, context);
            if (start)
                ValidationLogPrintf(m_log,
                                    "<LST>%s - Incomplete Tagging: Begin Tag '%s' Has No End In %s\024</LST>\n",
                                    context, name, elementName);
            else
                ValidationLogPrintf(m_log,
                                    "<LST>%s - Incomplete Tagging: End Tag '%s' Has No Begin In %s\024</LST>\n",
                                    context, name, elementName);
            valid = false;
        }

        // Crossing: the parent's end tag comes before this element's own end tag.
        if (start && e->parent && !empty) {
            // The parent's end tag counts only if its IsDEL state matches this element's.
            const bool del = e->IsDEL();
            // For A, B, /A, /B the scan from B meets /A before /B and reports B. An element
            // without a partner is scanned to the end of the list, so long documents with many
            // such tags take longer.
            for (const StackEntry* x = e->next; x && x != e->partner; x = x->next) {
                if (x->IsEndTag() && x->partner == e->parent && x->IsDEL() == del) {
                    BeginFinding(headingWritten, title, divisionText, context);
                    ValidationLogPrintf(m_log,
                                        "<LST>%s - Interlinked Tags: '%s' Is Contained In '%s' and '/%s' Is "
                                        "Not.\024</LST>\n",
                                        context, name, e->parent->GetName(), name);
                    valid = false;
                    // One report per element is enough.
                    break;
                }
            }
        }
    }

    // Section content: files named 00... and 01... hold no three parts.
    const std::string_view fileName = GetFileNameFromPath(documentPath);
    const bool partsExempt = StartsWith(fileName, "00") || StartsWith(fileName, "01");
    const bool partsWrong = partCount != 3 && !partsExempt;
    // These totals apply only when the list begins with SEC; other documents may have any number
    // of parts.
    if (isSection && (partsWrong || !sectionTitleFound)) {
        ValidationLogPrintf(m_log, "<TXT>\024Section File Content Errors:\024\024</TXT>\n");
        // One part reads "1 Part was found instead of 3.", none reads "0 Parts were found instead
        // of 3."
        if (partsWrong)
            ValidationLogPrintf(m_log, "<LST>%d Part%s found instead of 3.\024</LST>\n", partCount,
                                partCount == 1 ? " was" : "s were");
        if (!sectionTitleFound) ValidationLogPrintf(m_log, "<LST>No Section Title Found In File.\024</LST>\n");
        valid = false;
    }
    return valid;
}

// --- The run ---------------------------------------------------------------------------------

int ValidateDocument(const TSGMLBuffer& doc, std::string_view logPath, std::string_view documentPath,
                     const ValidationOptions& options) {
    // The system calls need a terminated string, which a string_view does not promise.
    const std::string path(logPath);
    mode_t oldMode = 0;
    bool hadOld = false;
    std::string error;
    if (path.empty()) {
        ShowNotValidated("The document was not validated: no log file was named.");
        return VALIDATION_NOT_VALIDATED;
    }
    // Checked before any validation, so an unusable path costs no work and leaves whatever stands
    // there untouched.
    switch (CheckLogPath(path, oldMode, hadOld, error)) {
    case LogFileState::Writable: break;
    case LogFileState::NotRegular:
        ShowNotValidated("The document was not validated: " + path +
                         " is not a regular file, so the log was not written.");
        return VALIDATION_NOT_VALIDATED;
    case LogFileState::Error:
        ShowNotValidated("The document was not validated: the log file " + path + " cannot be written (" + error +
                         ").");
        return VALIDATION_NOT_VALIDATED;
    }

    ValidationLog log;
    // A caller can supply the clock and so get a log with a fixed time.
    WriteLogHeader(log, documentPath, options.clock ? options.clock() : CurrentLocalTime());

    bool valid = true;
    int entries = 0;
    // Stops at two, as only the difference between fewer than two and more matters. A document
    // with fewer entries is not walked and counts as valid, but its log is still written.
    for (const StackEntry* e = doc.head; e && entries < 2; e = e->next) ++entries;
    if (entries >= 2) {
        StructureValidator validator(doc, log);
        valid = validator.Run(documentPath, options);
    }
    ValidationLogPrintf(log, "</DOC>");

    // A verdict without its log is not given: if the write fails, the result is "not validated"
    // even when the walk found no errors.
    if (!ReplaceLogFile(path, log.Bytes(), hadOld, oldMode, error)) {
        ShowNotValidated("The document was not validated: the log file " + path + " cannot be written (" + error +
                         ").");
        return VALIDATION_NOT_VALIDATED;
    }
    return valid ? VALIDATION_VALID : VALIDATION_INVALID;
}

ValidationResult StructureValidation::Validate(CKVEditorDoc& doc, const std::string& logPath,
                                               const std::string& documentPath) {
    switch (ValidateDocument(doc, logPath, documentPath, m_options)) {
    case VALIDATION_VALID: return ValidationResult::Valid;
    case VALIDATION_INVALID: return ValidationResult::ErrorsFound;
    // Any other code counts as not validated, never as valid.
    default: return ValidationResult::NotValidated;
    }
}

// Passes no options, so the defaults apply. Unlike the failures inside ValidateDocument, a stack
// without text returns without showing a message.
int TSGMLStack::Validate(std::string_view logPath, std::string_view documentPath) {
    // Only a stack that carries its text can be validated.
    if (const auto* buffer = dynamic_cast<const TSGMLBuffer*>(this))
        return ValidateDocument(*buffer, logPath, documentPath);
    return VALIDATION_NOT_VALIDATED;
}

DocumentValidator& DefaultStructureValidation() {
    // Built on the first call and shared by all callers, who get a reference and must not delete
    // it.
    static StructureValidation validation;
    return validation;
}
