#pragma once
// Repair of tagging that the editor cannot work with, run once after a file has been
// read and its entries relinked: a first tag that is no root, a root without end tag,
// elements outside the root, tags without partner, and end tags that close after their
// parent's end tag. Every repair is noted in tagfix.log in the document's folder.
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "document/Validation.h"   // LogFormat, LogArg, FormatLogTime

class TSGMLBuffer;

// What the reader blanked, for the log: bytes 0 to 4 (they would read as markers), and
// control bytes that have no XML form.
enum BlankedBytes : unsigned {
    kBlankedMarkerBytes = 1u,
    kBlankedNoXmlFormBytes = 2u,
};

struct RepairOptions {
    // The application's tag-fix log switch; off: the repairs are made unlogged.
    bool writeLog = true;
    // The local time written into the log's header; the current time when not set.
    std::function<std::tm()> clock;
};

// tagfix.log, open for appending. It lies in a folder that others may write to, so it is
// opened without following a link and only when it is a regular file.
class TagFixLog {
public:
    // None when the file cannot be opened or is no regular file.
    static std::unique_ptr<TagFixLog> Open(const std::string& path, std::function<std::tm()> clock = {});
    ~TagFixLog();
    TagFixLog(const TagFixLog&) = delete;
    TagFixLog& operator=(const TagFixLog&) = delete;

    // Appends the bytes; a failed write is dropped (the log is a courtesy to the user).
    void Write(std::string_view bytes);
    std::tm Now() const;

    // Only Open makes one.
    class Key {
        friend class TagFixLog;
        Key() = default;
    };
    TagFixLog(Key, int fd, std::function<std::tm()> clock) : m_fd(fd), m_clock(std::move(clock)) {}

private:
    int m_fd = -1;
    std::function<std::tm()> m_clock;
};

// The log beside the document: its folder (up to the last '/') and "tagfix.log".
std::string TagFixLogPath(std::string_view documentPath);

// Document text for one line of the log: control bytes (line ends among them) are
// written as \xHH, so a message stays one line and shows what was there.
std::string EscapeRepairLogText(std::string_view text);

// One message line. Before the first one of a run (headerWritten false) the header with
// the document path and the time is written. The format knows %s, %d and %%; its
// arguments are escaped document text or numbers, never formats. Nothing without a log.
void RepairLogPrintfArgs(TagFixLog* log, std::string_view documentPath, bool& headerWritten, LogFormat format,
                         std::initializer_list<LogArg> args);
template <class... Args>
void RepairLogPrintf(TagFixLog* log, std::string_view documentPath, bool& headerWritten, LogFormat format,
                     const Args&... args) {
    RepairLogPrintfArgs(log, documentPath, headerWritten, format, {LogArg(args)...});
}

// Repairs the tagging of a freshly read and relinked buffer and then decodes the XML
// entities of its text. Returns -1 when it failed (no entries, or a root tag whose name
// the tag table lacks could not be added), 0 when nothing needed repair, 1 when
// something was repaired. iniName gives the root's name by its first three characters
// (SECTION.INI: SEC); blankedBytes (BlankedBytes bits; true counts as bytes 0 to 4)
// notes what the reader blanked.
int RepairTagging(TSGMLBuffer& buffer, std::string_view documentPath, std::string_view iniName,
                  unsigned blankedBytes, const RepairOptions& options = {});
