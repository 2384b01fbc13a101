#pragma once
// Structure validation of a document and its log, validate.log: a tagged document of
// the DOC kind that the editor can open. Findings are collected in memory and the log
// replaces the old one in one rename at the end, so a failed run never leaves half a log.
#include <ctime>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "document/SaveHooks.h"

class CKVEditorDoc;
class StackEntry;
class TSGMLBuffer;

// Results of ValidateDocument. "Not validated" is non-zero like "valid" for callers that
// only offer to open the log of an invalid document (there is no log to open then), but
// it is never reported as valid: the user has been told.
enum ValidationCode : int {
    VALIDATION_INVALID = 0,
    VALIDATION_VALID = 1,
    VALIDATION_NOT_VALIDATED = -1,
};

// The text of a log being written, in the form taken on first use (see
// ResetValidationLogForm). Only the line writers below add to it.
class ValidationLog {
public:
    ValidationLog();
    bool XmlForm() const { return m_xml; }
    // Hard breaks are written as <BRK/> (XML form with CONVERTHEX14FORXML).
    bool ConvertsBreaks() const { return m_breaks; }
    const std::string& Bytes() const { return m_bytes; }

    // Raw markup from the program; a lone LF is written as CR LF.
    void AppendMarkup(std::string_view markup);
    // Document text: escaped so that it reads back as the same plain text.
    void AppendText(std::string_view text);

private:
    bool m_xml = false;
    bool m_breaks = false;
    std::string m_bytes;
};

// The form settings of the log (USEXMLFORMAT, CONVERTHEX14FORXML) are read from the
// program settings on first use and kept for the rest of the run; tests start afresh.
void ResetValidationLogForm();

// A format of the line writer: only a literal of the program's code can be one, so no
// text of a document ever becomes a format.
class LogFormat {
public:
    template <std::size_t N>
    consteval LogFormat(const char (&text)[N]) : m_text(text, N - 1) {}
    std::string_view Text() const { return m_text; }
private:
    std::string_view m_text;
};

// One argument of the line writer: text (escaped when written) or a number.
class LogArg {
public:
    LogArg(std::string_view s) : m_value(s) {}
    LogArg(const std::string& s) : m_value(std::string_view(s)) {}
    LogArg(const char* s) : m_value(std::string_view(s ? s : "")) {}
    LogArg(int n) : m_value(static_cast<long long>(n)) {}
    LogArg(long n) : m_value(static_cast<long long>(n)) {}
    LogArg(long long n) : m_value(n) {}
    const std::variant<std::string_view, long long>& Value() const { return m_value; }
private:
    std::variant<std::string_view, long long> m_value;
};

// Formatted output to the log. The format knows %s, %d and %%; a %s or %d takes the next
// argument whatever its kind (text is escaped, numbers are written in decimal), a missing
// argument writes nothing, and any other % sequence is written as it stands. In the XML
// form with hard-break conversion, byte 20 in the format becomes <BRK/> (unless the
// converted format would pass 600 bytes).
void ValidationLogPrintfArgs(ValidationLog& log, LogFormat format, std::initializer_list<LogArg> args);
template <class... Args>
void ValidationLogPrintf(ValidationLog& log, LogFormat format, const Args&... args) {
    ValidationLogPrintfArgs(log, format, {LogArg(args)...});
}

// The prefix of a finding: "Part: 1", "Subpart: 1.2" or "Subpart unknown".
void GetValidationContext(std::string& context, std::string_view divisionText);

// The heading of the current part or subpart before its first finding. headingWritten:
// 0 not yet, 1 written with the title, -1 written without one.
void WriteValidationHeading(ValidationLog& log, std::string_view title, std::string_view divisionText,
                            int& headingWritten);

// What the table checks receive for the TAB start tag of a table edited as a grid; they
// write through the line writers above (context, heading, finding) and return 0 when
// they wrote a finding.
struct TableValidationContext {
    ValidationLog& log;
    int& headingWritten;
    const std::string& title;
    const std::string& divisionText;
    std::string& context;
};
using TableValidationCheck = std::function<int(StackEntry& tab, TableValidationContext& ctx)>;

struct ValidationOptions {
    // The local time written into the log's header; the current time when not set.
    std::function<std::tm()> clock;
    // The checks of tables edited as grids; none until the table subsystem provides them.
    TableValidationCheck tableCheck;
};

// "Www Mmm dd hh:mm:ss yyyy" with English names, whatever the locale.
std::string FormatLogTime(const std::tm& t);

// Validates the document's tag structure and writes every finding to the log at
// logPath. Returns VALIDATION_VALID, VALIDATION_INVALID, or VALIDATION_NOT_VALIDATED
// (with a message) when the log cannot be written or is not a regular file.
int ValidateDocument(const TSGMLBuffer& doc, std::string_view logPath, std::string_view documentPath,
                     const ValidationOptions& options = {});

// The validator of the save road.
class StructureValidation : public DocumentValidator {
public:
    explicit StructureValidation(ValidationOptions options = {}) : m_options(std::move(options)) {}
    ValidationResult Validate(CKVEditorDoc& doc, const std::string& logPath,
                              const std::string& documentPath) override;
private:
    ValidationOptions m_options;
};

// The validator a document's save uses unless another is installed.
DocumentValidator& DefaultStructureValidation();

// The checks of one validation run, usable by the table checks' tests as well.
class StructureValidator {
public:
    StructureValidator(const TSGMLBuffer& doc, ValidationLog& log) : m_doc(doc), m_log(log) {}

    // Runs every check over the entries and writes the body of the log (header and
    // "</DOC>" are the caller's). Returns whether the document is valid.
    bool Run(std::string_view documentPath, const ValidationOptions& options);

    // Each returns 0 when it wrote a finding, 1 when the check passed.
    int CheckTitleFormat(const StackEntry& ttl, int& headingWritten, std::string_view tagName,
                         std::string_view title, std::string_view divisionText, std::string& context);
    int CheckReference(const StackEntry* lastOrg, int ridCount, int rtlCount, int orgCount,
                       int& headingWritten, std::string_view title, std::string_view divisionText,
                       std::string& context);
    int CheckMissingTitle(int& awaitingTitle, int& headingWritten, std::string_view title,
                          std::string_view divisionText, std::string& context);

private:
    // Context and heading before a finding.
    void BeginFinding(int& headingWritten, std::string_view title, std::string_view divisionText,
                      std::string& context);
    // The plain text of an element, its marker searched on from `from` (a position at or
    // before it).
    std::string ContentText(const StackEntry& entry, long from);

    const TSGMLBuffer& m_doc;
    ValidationLog& m_log;
    long m_searchHint = 0;   // the marker position of the last element whose text was taken
    long m_orgHint = 0;      // a position at or before the last ORG's marker
};
