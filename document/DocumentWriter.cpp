/*
 * Turns an open document into the bytes of a saved file, either as XML or in the form that starts
 * with a DOCTYPE line. Write reads the text token by token; a marker is resolved to its stack
 * entry and becomes a tag, while other text is escaped, has its tabs expanded and is, if asked
 * for, broken into lines by measured width. The pieces go through FileWriteBuffer, which joins
 * them into blocks for a WriteTarget and remembers the first failure. Workbooks go straight to the
 * target, so the buffer must be flushed before them. Tab width and measure limit are shared by all
 * writers until ResetRunCache clears them.
 */
#include "document/DocumentWriter.h"

#include <algorithm>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

#include "document/CKVEditorDoc.h"
#include "document/SaveHooks.h"
#include "document/TagDefinition.h"
#include "platform/TextDevice.h"
#include "resources/StringTable.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"
#include "shell/StringHelpers.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kBreakElement = "<BRK/>";
constexpr std::string_view kRowElement = "<BRL/>";
constexpr unsigned kIdsXmlHeader = 215;
constexpr unsigned kIdsXmlHeaderWithStyleSheet = 217;
constexpr unsigned kIdsXmlRoot = 218;
constexpr const char* kXmlHeaderText = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
constexpr const char* kXmlHeaderWithStyleSheetText =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"%s\"?>\r\n";
// The schema host is ours to choose; the reader only looks for the schema's file name.
constexpr const char* kXmlRootText =
    "<%s xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:noNamespaceSchemaLocation=\"https://www.korvane.example/kvdownloads/xml/korvane%s.xsd\">";
constexpr int kNoViewMeasureLimit = 2000;
constexpr int kMeasureLimitMargin = 50;
constexpr double kPageInches = 8.5;
// Longer than any tag name of a tag table.
constexpr std::size_t kTagNameReach = 64;
// The view's tab width when its kind's INI sets none.
constexpr int kDefaultTabWidth = 3;

// Taken on first use and kept for the program run.
std::optional<int> g_tabWidth;
// Set by the first MeasureElementText call and then used by later saves too, even if their view
// has another right edge, until ResetRunCache.
std::optional<int> g_measureLimit;


// "&#129;" and the like.
void AppendCharacterReference(std::string& out, char c) {
    // The cast keeps the number positive: byte 0x81 gives "&#129;", where a signed char would give
    // "&#-127;".
    out += "&#";
    out += std::to_string(static_cast<unsigned char>(c));
    out += ';';
}

// An entry may have no definition, so that is tested before its flags are read.
bool HasKind(const StackEntry& e, std::uint32_t flag) {
    return e.definition && (e.definition->kindFlags & flag) != 0;
}

// Hard breaks count as white here, so an element holding nothing but breaks can be left out;
// GetWhiteElementLength counts them so that its caller can still write them.
bool IsWhiteByte(char c) {
    switch (c) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': case kTabByte: case kHardBreak:
        return true;
    default:
        return false;
    }
}

// substr stops at the text's end, so a text shorter than the prefix compares unequal and is not
// read past its end.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "<NAME>" or "</NAME>".
std::string BareTag(std::string_view name, bool endTag) {
    // The 3 extra bytes are for "<", "/" and ">".
    std::string tag;
    tag.reserve(name.size() + 3);
    tag += '<';
    if (endTag) tag += '/';
    tag += name;
    tag += '>';
    return tag;
}

// Both spellings are needed, because StartTagText gives the name without "&" in XML and with it
// otherwise. FILE must be the first attribute for the tag to count as an include.
bool IsIncludeStart(std::string_view tagText) {
    return StartsWith(tagText, "<&INC FILE=") || StartsWith(tagText, "<INC FILE=");
}

bool IsIncludeEnd(std::string_view tagText) { return tagText == "</&INC>" || tagText == "</INC>"; }

bool IsIncludeEntry(const StackEntry& e) {
    if (!e.definition) return false;
    const std::string_view name = e.definition->name;
    return name == "&INC" || name == "INC";
}

// An entity tag by its definition's name, with or without its "&".
bool IsEntityEntry(const StackEntry& e) {
    if (!e.definition) return false;
    std::string_view name = e.definition->name;
    if (name.starts_with('&')) name.remove_prefix(1);
    return name == "AST" || name == "END" || name == "EOD" || name == "INC";
}

// The name a tag text starts with, after "<" or "</" and an "&".
std::string_view EntityName(std::string_view tagText) {
    // For "</&INC>" the name starts at 2, moves to 3 past the "&" and ends before the ">" at 6,
    // which gives "INC". Text without a leading "<" is read from its first byte.
    std::size_t i = StartsWith(tagText, "</") ? 2 : (StartsWith(tagText, "<") ? 1 : 0);
    if (i < tagText.size() && tagText[i] == '&') ++i;
    std::size_t end = i;
    while (end < tagText.size() && tagText[end] != ' ' && tagText[end] != '>' && tagText[end] != '/') ++end;
    return tagText.substr(i, end - i);
}

bool IsEntityTagName(std::string_view name) {
    return name == "AST" || name == "END" || name == "EOD" || name == "INC";
}

// The fallback for saves whose hooks bring no tailoring object; one instance is built on first use
// and shared by later calls.
TailoringSaveHooks& DefaultTailoring() {
    static TailoringSaveHooks hooks;
    return hooks;
}

} // namespace

// --- Targets ---------------------------------------------------------------------------

bool StringTarget::Write(std::string_view b) {
    bytes.append(b);
    return true;
}

// Close sets m_fd to -1, so a descriptor closed there is not closed again here. An error of this
// close is lost; a caller who needs to know of it calls Close first.
DescriptorTarget::~DescriptorTarget() {
    if (m_owns && m_fd >= 0) ::close(m_fd);
}

// Returns true only when every byte was taken. One write call may take part of the bytes, so the
// loop moves on by what was taken: of 100 bytes with 60 taken, the next call gets the last 40.
bool DescriptorTarget::Write(std::string_view b) {
    if (m_fd < 0) {
        m_error = "the file is not open";
        return false;
    }
    const char* p = b.data();
    std::size_t left = b.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0) {
            // A signal came before anything was written; the same bytes are tried again.
            if (errno == EINTR) continue;
            m_error = std::strerror(errno);
            return false;
        }
        // No progress and no errno: reported as an I/O error, since trying again could loop
        // forever.
        if (n == 0) {
            m_error = std::strerror(EIO);
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Cuts the file at the current write position, so that a shorter save leaves no tail of the longer
// file it overwrites: 900 bytes written from the start over 1000 would otherwise keep the last
// 100. Fails on a descriptor that cannot seek, such as a pipe.
bool DescriptorTarget::SetEnd() {
    if (m_fd < 0) return false;
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(m_fd, at) != 0) {
        m_error = std::strerror(errno);
        return false;
    }
    return true;
}

bool DescriptorTarget::Close() {
    if (m_fd < 0) return true;
    const int rc = ::close(m_fd);
    // Forgotten before the result is looked at, so that after a failed close neither a second
    // Close nor the destructor touches a descriptor number that may by then belong to another
    // file.
    m_fd = -1;
    if (rc != 0) {
        m_error = std::strerror(errno);
        return false;
    }
    return true;
}

// --- FileWriteBuffer ---------------------------------------------------------------------

FileWriteBuffer::FileWriteBuffer(WriteTarget& target, bool closeAtFinish)
    : m_target(target), m_close(closeAtFinish) {
    // Add keeps the block at kBlockSize bytes or fewer, so this room lasts and appending does not
    // reallocate.
    m_block.reserve(kBlockSize + 1);
}

// A writer left early still gets its last block out, but the result is lost here; call Finish to
// learn whether the save worked.
FileWriteBuffer::~FileWriteBuffer() {
    if (!m_finished) Finish();
}

// Failure is sticky: once set, Add and Flush refuse further work, so nothing is written after a
// gap. It returns false so that callers can return it directly.
bool FileWriteBuffer::Fail() {
    m_failed = true;
    m_block.clear();
    return false;
}

bool FileWriteBuffer::Flush() {
    if (m_failed) return false;
    if (m_block.empty()) return true;
    if (!m_target.Write(m_block)) return Fail();
    m_block.clear();
    return true;
}

// Keeps the bytes in order: a block that cannot take the piece is flushed first, and a piece
// larger than a whole block then goes straight to the target. With 10 bytes of room left, a
// 20-byte piece flushes the block and starts the next one.
bool FileWriteBuffer::Add(std::string_view piece) {
    if (m_failed) return false;
    if (!m_block.empty() && m_block.size() + piece.size() > kBlockSize && !Flush()) return false;
    if (piece.size() > kBlockSize) return m_target.Write(piece) || Fail();
    m_block.append(piece);
    return true;
}

// Runs once; later calls only repeat the result. The flush must come before SetEnd, which cuts the
// file at the position reached so far. After a failed flush the file is not cut, but it is still
// closed if that was asked for, so the descriptor does not stay open.
bool FileWriteBuffer::Finish() {
    if (m_finished) return !m_failed;
    m_finished = true;
    bool ok = Flush();
    if (ok && !m_target.SetEnd()) ok = Fail();
    m_block = std::string();
    if (m_close && !m_target.Close()) ok = Fail();
    return ok && !m_failed;
}

// --- DocumentWriter ----------------------------------------------------------------------

DocumentWriter::DocumentWriter(CKVEditorDoc& doc, const WriterViewSettings* view, kv::TextDevice* device,
                               const SaveHooks* hooks)
    : m_doc(doc), m_view(view), m_device(device), m_hooks(hooks) {}

// Makes the next save take the tab width and the measure limit from its own view again.
void DocumentWriter::ResetRunCache() {
    g_tabWidth.reset();
    g_measureLimit.reset();
}

std::string DocumentWriter::DocumentTypeHeader(std::string_view kind, std::string_view iniName) {
    return FillTemplate("<!DOCTYPE %s SYSTEM \"%s\">", {kind, iniName});
}

// Only the kind "SEC" gets a style sheet line; other kinds get the plain header even when one is
// asked for. The path is escaped because it stands inside a quoted href value.
std::string DocumentWriter::XmlHeader(std::string_view kind, bool useStyleSheet, std::string_view styleSheet) {
    if (useStyleSheet && kind == "SEC")
        return FillTemplate(LoadStringOr(kIdsXmlHeaderWithStyleSheet, kXmlHeaderWithStyleSheetText),
                           {EscapeXmlAttribute(styleSheet)});
    return LoadStringOr(kIdsXmlHeader, kXmlHeaderText);
}

// The kind goes in twice: as the element's name and as the end of the schema's file name.
std::string DocumentWriter::XmlRootStartTag(std::string_view kind) {
    return FillTemplate(LoadStringOr(kIdsXmlRoot, kXmlRootText), {kind, kind});
}

std::string DocumentWriter::EscapeXmlText(std::string_view text, std::string_view escapes, bool blanks) {
    std::string out;
    AppendEscapedXml(out, text, escapes, blanks);
    return out;
}

// Replaces only the bytes listed in escapes: with "&<" listed, "a<b>&c" becomes "a&lt;b>&amp;c"
// and the ">" stays. With blanks set, each space not listed there becomes a no-break space (0xA0),
// so that runs of blanks survive.
void DocumentWriter::AppendEscapedXml(std::string& out, std::string_view text, std::string_view escapes, bool blanks) {
    std::array<bool, 256> escaped{};
    // Indexed by unsigned value, since bytes above 127 could be negative as char. A zero byte in
    // the list is ignored.
    for (char c : escapes) escaped[static_cast<unsigned char>(c)] = c != '\0';
    // A first scan lets text with nothing to replace, the common case, be appended in one step.
    bool any = blanks && text.find(' ') != std::string_view::npos;
    for (std::size_t i = 0; i < text.size() && !any; ++i) any = escaped[static_cast<unsigned char>(text[i])];
    if (!any) {
        out.append(text);
        return;
    }
    out.reserve(out.size() + text.size() + 8);
    for (char c : text) {
        if (!escaped[static_cast<unsigned char>(c)]) {
            out += (blanks && c == ' ') ? '\xA0' : c;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case kHardBreak: out += kBreakElement; break;
        case kRowPlaceholder: out += kRowElement; break;
        default:
            // These bytes get here only when the caller listed them, which Write does for XML with
            // the hex-14 setting on. A listed byte with no form of its own is written as it is.
            if (kUndefinedCp1252Bytes.find(c) != std::string_view::npos) {
                AppendCharacterReference(out, c);
            } else {
                out += c;
            }
            break;
        }
    }
}

std::string DocumentWriter::ProtectDocumentTypeText(std::string_view text, std::string_view following) const {
    std::string out;
    AppendProtected(out, text, following);
    return out;
}

// For the form that is not XML: "&" and "<" stay plain unless a reader would take them for an
// entity or a tag. "AT&T" is unchanged, while the literal text "&lt;" becomes "&amp;lt;" so that
// it reads back as typed.
void DocumentWriter::AppendProtected(std::string& out, std::string_view text, std::string_view following) const {
    if (text.find('<') == std::string_view::npos && text.find('&') == std::string_view::npos) {
        out.append(text);
        return;
    }
    // Listed without their "&", because they are compared with what follows it.
    static constexpr std::string_view kDecoded[] = {"amp;",  "lt;",   "gt;",   "apos;", "quot;",
                                                    "#129;", "#141;", "#143;", "#144;", "#157;"};
    auto namesTag = [&](std::string_view after) {
        if (after.starts_with("BRK/>") || after.starts_with("BRL/>")) return true;
        // The reader takes "<WBK" after a table's start tag for the table's block.
        if (after.starts_with("WBK")) return true;
        // An end tag is looked up by the same name as its start tag, so the "/" is passed over
        // first.
        if (after.starts_with('/')) after.remove_prefix(1);
        std::size_t end = 0;
        while (end < after.size() && static_cast<unsigned char>(after[end]) > ' ' && after[end] != '>' &&
               after[end] != '/')
            ++end;
        // A "<" followed by a blank, as in "a < b", names nothing and stays plain.
        if (end == 0) return false;
        const std::string_view name = after.substr(0, end);
        // Only names in this document's tag table count, compared with case: "x<y" is changed only
        // if a tag named "y" is defined.
        for (int i = 0; i < m_doc.Count(); ++i) {
            const TagDefinition* d = m_doc.GetAt(i);
            if (d && d->name == name) return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '&' && c != '<') {
            out += c;
            continue;
        }
        // Enough of what follows to hold a tag name, across the token's end.
        std::string lookahead(text.substr(i + 1, kTagNameReach));
        // A tag name may be split between this token and the next text: "a<" followed by "BRK/>"
        // must still become "a&lt;", or the two would join into a break element in the file.
        if (lookahead.size() < kTagNameReach)
            lookahead.append(following.substr(0, kTagNameReach - lookahead.size()));
        const std::string_view after = lookahead;
        if (c == '&') {
            bool entity = false;
            for (std::string_view e : kDecoded) entity = entity || after.starts_with(e);
            out += entity ? "&amp;" : "&";
        } else if (c == '<') {
            out += namesTag(after) ? "&lt;" : "<";
        }
    }
}

// The value is to stand between double quotes, so the double quote is escaped and the apostrophe
// can stay.
std::string DocumentWriter::EscapeXmlAttribute(std::string_view value, bool undefinedBytes) {
    std::string out;
    out.reserve(value.size() + 8);
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (undefinedBytes && kUndefinedCp1252Bytes.find(c) != std::string_view::npos) {
                AppendCharacterReference(out, c);
            } else {
                out += c;
            }
            break;
        }
    }
    return out;
}

std::string DocumentWriter::FixEntityTagForm(std::string_view tagText, bool xmlForm) {
    return FixEntityForm(std::string(tagText), xmlForm);
}

// XML names cannot hold "&", so the entity tags lose it there and get it back in the other form:
// "<&INC FILE=" becomes "<INC FILE=", and "</INC>" becomes "</&INC>". Tags of other names, and
// those already in the wanted form, come back unchanged.
std::string DocumentWriter::FixEntityForm(std::string text, bool xmlForm) {
    if (!IsEntityTagName(EntityName(text))) return text;
    const std::size_t at = StartsWith(text, "</") ? 2 : 1;
    if (xmlForm) {
        if (at < text.size() && text[at] == '&') text.erase(at, 1);
    } else if (at < text.size() && text[at] != '&') {
        text.insert(at, 1, '&');
    }
    return text;
}

namespace {

// Takes ASCII letters only; accented letters of the code page are not name characters here and
// become "_".
bool IsXmlNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
bool IsXmlNameChar(unsigned char c) { return IsXmlNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

} // namespace

// An attribute name as XML can hold it: characters outside the name characters become
// "_", and a name that cannot start as it is gets a "_" in front.
std::string DocumentWriter::XmlAttributeName(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 1);
    for (char c : name) out += IsXmlNameChar(static_cast<unsigned char>(c)) ? c : '_';
    // "1st col" first becomes "1st_col" and then, as a digit cannot start a name, "_1st_col". An
    // empty name stays empty.
    if (!out.empty() && !IsXmlNameStart(static_cast<unsigned char>(out[0]))) out.insert(out.begin(), '_');
    if (out.size() > kAttributeNameMax) out.resize(kAttributeNameMax);   // as a name is read
    return out;
}

std::string DocumentWriter::QuoteXmlAttributes(const StackEntry& entry,
                                               const std::vector<AttributeNode>& attributes) const {
    std::string out = "<";
    out += entry.GetName();
    std::vector<std::string> written;
    for (const AttributeNode& a : attributes) {
        // The unnamed attribute (a part number) is the editor's own and has no XML form.
        if (a.name.empty()) continue;
        // XML holds only names of name characters, each name once; a later duplicate is
        // never read (the first one answers), so it is left out.
        std::string name = XmlAttributeName(a.name);
        // Compared after the conversion, because two different names can become one: "a b" and
        // "a?b" both give "a_b", and the first one's value is kept.
        if (std::find(written.begin(), written.end(), name) != written.end()) continue;
        written.push_back(name);
        out += ' ';
        out += name;
        out += "=\"";
        out += EscapeXmlAttribute(a.value, m_hex14);
        out += '"';
    }
    // A start tag with no partner has no end tag to come, so it must close itself as "/>" to keep
    // the XML well formed.
    if (entry.IsStartTag() && !entry.partner) out += '/';
    out += '>';
    return out;
}

// Replaces the OPT value inside a finished tag text with what StripHiddenOptions returns for it,
// leaving the rest as it was. A tag without " OPT=" comes back unchanged.
std::string DocumentWriter::WriteTailoringTag(std::string_view tagText) const {
    constexpr std::string_view kOpt = " OPT=";
    const std::size_t at = tagText.find(kOpt);
    if (at == std::string_view::npos) return std::string(tagText);
    const std::size_t valueStart = at + kOpt.size();
    // The value runs to the blank before the next "=", or to the closing ">".
    std::size_t valueEnd;
    // Values are not quoted and may hold blanks, so the end is found from the next attribute: in
    // "<X OPT=A B NAME=y>" the next "=" follows NAME, the blank before NAME ends the value, and it
    // is "A B".
    const std::size_t nextEq = tagText.find('=', valueStart);
    if (nextEq != std::string_view::npos && tagText.rfind(' ', nextEq) != std::string_view::npos &&
        tagText.rfind(' ', nextEq) >= valueStart) {
        valueEnd = tagText.rfind(' ', nextEq);
    } else {
        valueEnd = tagText.size();
        // With no further attribute, the closing ">" and a "/" before it are kept out of the
        // value: "<X OPT=A B/>" also gives "A B".
        if (valueEnd > valueStart && tagText[valueEnd - 1] == '>') --valueEnd;
        if (valueEnd > valueStart && tagText[valueEnd - 1] == '/') --valueEnd;
    }
    const TailoringSaveHooks& tailoring = m_hooks && m_hooks->tailoring ? *m_hooks->tailoring : DefaultTailoring();
    std::string out(tagText.substr(0, valueStart));
    out += tailoring.StripHiddenOptions(m_doc, tagText.substr(valueStart, valueEnd - valueStart));
    out += tagText.substr(valueEnd);
    return out;
}

// Tells which elements may not be dropped for holding only white space, since for a tracked change
// the white space itself can be the change. These are left out only when they hold nothing at all.
bool DocumentWriter::IsRevisionElement(const StackEntry& e) const {
    if (HasKind(e, TK_ADD) || HasKind(e, TK_DEL)) return true;
    if (e.revisionFlags & (SE_INADD | SE_INDEL)) return true;
    if (!e.definition) return false;
    const std::string& name = e.definition->name;
    return name == "CHG" || name == "HL1";
}

// Returns the length from the start marker through the matching end marker if there is nothing but
// nested, properly closed elements between them, otherwise 0. An element holding one empty element
// is four markers long, so the result is 4 * kMarker.
long DocumentWriter::GetEmptyElementLength(long position) const {
    const char* t = m_doc.Text();
    const long length = m_doc.Length();
    StackEntry* e = m_doc.DecodeTagMarker(position);
    // A table's content (its grid, or the workbook kept from reading) is not in the text.
    // Most elements start with text: not empty, and nothing to allocate.
    if (position + 2 * kMarker > length || !IsMarkerByte(t[position + kMarker])) return 0;
    if (!e || !e->IsStartTag() || e->IsTAB() || IsIncludeEntry(*e)) return 0;
    // The end markers still to come, innermost last; nesting is followed without
    // recursion, so no depth of the text can exhaust the stack.
    std::vector<std::string> expected;
    std::string marker;
    if (!e->GetPartner(&marker) || marker.size() != kMarkerSize) return 0;
    expected.push_back(std::move(marker));
    long p = position + kMarker;
    while (p + kMarker <= length) {
        if (t[p] == kStartMarker) {
            StackEntry* child = m_doc.DecodeTagMarker(p);
            std::string childEnd;
            // A table, an include or an element without a usable end marker counts as content, so
            // the outer element is kept.
            if (!child || child->IsTAB() || IsIncludeEntry(*child) || !child->GetPartner(&childEnd) ||
                childEnd.size() != kMarkerSize)
                return 0;
            expected.push_back(std::move(childEnd));
            p += kMarker;
            continue;
        }
        // Anything but the end marker of the innermost open element is content.
        if (std::memcmp(t + p, expected.back().data(), kMarkerSize) != 0) return 0;
        p += kMarker;
        expected.pop_back();
        if (expected.empty()) return p - position;
    }
    return 0;
}

// Like GetEmptyElementLength, but white bytes between the markers are allowed too. breaks receives
// the number of hard breaks passed over and is set only on success, so the caller gives it a
// starting value.
long DocumentWriter::GetWhiteElementLength(long position, int& breaks) const {
    const char* t = m_doc.Text();
    const long length = m_doc.Length();
    StackEntry* e = m_doc.DecodeTagMarker(position);
    if (position + 2 * kMarker > length) return 0;
    const char first = t[position + kMarker];
    // Ordinary text right after the start tag is the usual case and is turned away before anything
    // is allocated.
    if (!IsWhiteByte(first) && !IsMarkerByte(first)) return 0;
    if (!e || !e->IsStartTag() || e->IsTAB() || IsIncludeEntry(*e)) return 0;
    std::vector<std::string> expected;
    std::string marker;
    if (!e->GetPartner(&marker) || marker.size() != kMarkerSize) return 0;
    expected.push_back(std::move(marker));
    int counted = 0;
    long p = position + kMarker;
    while (p < length) {
        const char c = t[p];
        if (IsWhiteByte(c)) {
            if (c == kHardBreak) ++counted;
            ++p;
            continue;
        }
        if (p + kMarker > length) return 0;
        if (c == kStartMarker) {
            StackEntry* child = m_doc.DecodeTagMarker(p);
            std::string childEnd;
            // A tracked change inside keeps the whole outer element, or the change would be
            // dropped with it.
            if (!child || child->IsTAB() || IsIncludeEntry(*child) || IsRevisionElement(*child) ||
                !child->GetPartner(&childEnd) ||
                childEnd.size() != kMarkerSize)
                return 0;
            expected.push_back(std::move(childEnd));
            p += kMarker;
            continue;
        }
        if (std::memcmp(t + p, expected.back().data(), kMarkerSize) != 0) return 0;
        p += kMarker;
        expected.pop_back();
        if (expected.empty()) {
            breaks = counted;
            return p - position;
        }
    }
    return 0;
}

// The text the file will hold from position on, as far as it can join the text before
// it: the elements that are left out (empty or white) are passed over, a hard break they
// leave stands for itself, and a tag that is written ends it.
std::string DocumentWriter::WrittenLookahead(long position, std::size_t reach) const {
    std::string out;
    long p = position;
    const long length = m_doc.Length();
    while (out.size() < reach && p < length) {
        const char c = m_doc.At(p);
        if (c == kStartMarker) {
            const StackEntry* e = m_doc.DecodeTagMarker(p);
            if (e && e != m_doc.head) {
                int breaks = 0;
                // The same choice as in Write: if the two differed, a "<" would be judged by text
                // that does not come next in the file. An empty element between "<" and "BRK/>"
                // vanishes on saving, so the two would meet.
                const long skip = m_stripEmptyWhite && !IsRevisionElement(*e) ? GetWhiteElementLength(p, breaks)
                                                                              : GetEmptyElementLength(p);
                if (skip > 0) {
                    if (breaks > 0 && !(m_stripLines && m_stripEmptyWhite)) out += kHardBreak;
                    p += skip;
                    continue;
                }
            }
        }
        out += c;
        if (c == kStartMarker || c == kEndMarker) break;
        ++p;
    }
    return out;
}

std::string DocumentWriter::StartTagText(const StackEntry& e) const {
    std::string text;
    if (e.IsPartOrSubpart() || e.IsSPT()) {
        // The part number is the editor's own; the file keeps the bare tag.
        text = BareTag(e.GetName(), false);
    } else if (m_xml && !e.attributes.empty()) {
        // Worked on as a copy: the hidden options are left out of the file but stay in the open
        // document.
        std::vector<AttributeNode> attributes = e.attributes;
        if (e.IsTAI()) {
            const TailoringSaveHooks& tailoring =
                m_hooks && m_hooks->tailoring ? *m_hooks->tailoring : DefaultTailoring();
            for (AttributeNode& a : attributes)
                if (EqualsNoCase(a.name, "OPT")) a.value = tailoring.StripHiddenOptions(m_doc, a.value);
        }
        text = QuoteXmlAttributes(e, attributes);
    } else {
        text = e.Format(false, m_xml);
        // Here the options stand in the formatted text, not in separate attribute values, so they
        // are cut from the text.
        if (e.IsTAI()) text = WriteTailoringTag(text);
    }
    if (IsEntityEntry(e)) return FixEntityForm(std::move(text), m_xml);
    return text;
}

// Takes the same branches as StartTagText, so that both tags of an element carry the same name.
std::string DocumentWriter::EndTagText(const StackEntry& e) const {
    if (e.IsPartOrSubpart() || e.IsSPT()) return BareTag(e.GetName(), true);
    // An XML end tag holds no attributes.
    if (m_xml && !e.attributes.empty() && !IsEntityEntry(e)) return BareTag(e.GetName(), true);
    std::string text = e.Format(false, m_xml);
    if (IsEntityEntry(e)) return FixEntityForm(std::move(text), m_xml);
    return text;
}

// Also used for the line break after a table's start tag, when lines may not be measured at all.
void DocumentWriter::NewLine(FileWriteBuffer& out) {
    out.Add(kCrLf);
    m_line.width = m_line.start;
    m_line.inWord = false;
}

// Readies the device and the line limits for the text after this tag: the element's font, or the
// stock font if it cannot be selected, and the width its margins leave. An element with neither
// styles nor margins changes nothing.
void DocumentWriter::MeasureTagForLineBreaks(const StackEntry& e) {
    if (!m_device) return;
    if (e.IsStyled()) {
        m_device->SelectStockFont();
        if (!m_device->SelectFont(e.BuildLogFont(m_view && m_view->revisionsShown))) m_device->SelectStockFont();
    }
    if (e.HasMargins()) {
        const int resolution = m_view ? m_view->baseResolution : 72;
        int rootLeft = 0, rootRight = 0;
        bool centred = false;
        m_doc.GetRootMarginsInPixels(rootLeft, rootRight, centred, resolution);
        int left = 0, right = 0, justification = 0;
        e.GetMarginsInPixels(left, right, justification, resolution);
        // Page width less the document's and the element's margins: at 96 pixels an inch, 8.5 * 96
        // = 816; with 48 + 48 and 20 + 10 taken off, 690 remain.
        m_line.usable = static_cast<int>(kPageInches * m_device->HorizontalResolution()) - (rootLeft + rootRight) -
                        (left + right);
        m_line.start = left;
        if (m_line.width < m_line.start) m_line.width = m_line.start;
    }
}

// Adds up the text widths from position to the entry's partner tag. It measures in the font
// already selected, so MeasureTagForLineBreaks must run first; nested elements do not change the
// font. The sum stops soon after it passes the limit, so a long element gives a partial width.
int DocumentWriter::MeasureElementText(long position, const StackEntry& entry) {
    if (!g_measureLimit)
        g_measureLimit = m_view ? m_view->rightEdge + kMeasureLimitMargin : kNoViewMeasureLimit;
    const int limit = *g_measureLimit;
    int sum = 0;
    long p = position;
    std::string token;
    const StackEntry* element = &entry;
    while (sum <= limit) {
        const long n = m_doc.GetToken(token, p, kTokenLimit, false, element);
        if (n <= 0) break;
        if (n == 1 && token[0] == kHiddenNoteToken) continue;   // already past the note
        if (IsMarkerByte(token[0])) {
            StackEntry* e = m_doc.DecodeTagMarker(p);
            if (e && e == entry.partner) break;
            if (e) element = e;
            p += n;
            continue;
        }
        sum += m_device->Extent(token).width;
        p += n;
    }
    return sum;
}

// The workbook goes to the target directly. Without the flush its bytes would land ahead of the
// table's start tag, which may still be in the buffer. Without a table hook the kept raw bytes are
// written, and a table that has none writes nothing and still succeeds.
bool DocumentWriter::WriteWorkbook(const StackEntry& tab, FileWriteBuffer& out) {
    if (!out.Flush()) return false;
    if (m_hooks && m_hooks->tables) return m_hooks->tables->WriteTableWorkbook(m_doc, tab, out.Target());
    if (const RawWorkbook* wb = m_doc.RawWorkbookOf(tab)) return out.Target().Write(wb->bytes);
    return true;
}

// Saves the whole document, or with start at 1 or more the content of an include from that
// position up to its end tag. A storedHeaderLength above 0 means the header is not written again.
DocumentWriteOutcome DocumentWriter::Write(WriteTarget& target, long storedHeaderLength, long start) {
    DocumentWriteOutcome outcome;
    const bool include = start >= 1;
    const ProgramSettings& program = Program();
    m_xml = program.useXmlFormat;
    m_hex14 = program.convertHex14ForXml;
    m_blankSpaces = program.convertBlSpaces;
    // Lines can be broken only with a view for the edges and a device to measure text on.
    m_lineBreaks = program.addTextLineBreaks && m_view && m_device;
    m_stripEmptyWhite = m_view ? m_view->stripEmptyWhite : program.stripEmptyWhite;
    m_stripLines = m_view ? m_view->stripLines : program.stripLines;
    // A view without a tab width stores 0, which still counts as taken, so later views are not
    // asked.
    if (m_view && !g_tabWidth) g_tabWidth = m_view->tabWidth > 0 ? m_view->tabWidth : 0;
    if (m_lineBreaks) {
        m_line = {0, m_view->leftMarginX, m_view->rightEdge};
        m_device->SelectStockFont();
    }
    outcome.xmlForm = m_xml;

    // Only an include file's target is closed by Finish; for a whole document the caller still has
    // the target open afterwards.
    FileWriteBuffer out(target, include);
    // The kind follows the INI name; a root element of another kind (a header naming an
    // INI file of its own) keeps its name, so that the header and the root tags agree.
    std::string kind = CKVEditorDoc::KindForIniName(m_doc.m_szIniName);
    if (m_doc.head && m_doc.head->IsStartTag() && m_doc.head->definition) {
        const std::string& root = m_doc.head->definition->name;
        if (root == "SEC" || root == "DOC" || root == "OTH") kind = root;
    }
    // The bytes windows-1252 leaves undefined would make an XML reader fail.
    std::string escapes = m_doc.m_szXmlEscapes;
    // Listing the bytes here is what makes AppendEscapedXml write them as "&#129;" and so on.
    if (m_xml && m_hex14) escapes += kUndefinedCp1252Bytes;
    outcome.headerLength = storedHeaderLength;
    if (storedHeaderLength <= 0) {
        const std::string header = m_xml ? XmlHeader(kind, program.xmlUseXsl, program.alternateDisplay)
                                         : DocumentTypeHeader(kind, m_doc.m_szIniName);
        out.Add(header);
        outcome.headerLength = static_cast<long>(header.size());
        outcome.headerWritten = true;
        // An include's text does not hold the root element, so its tags are added here and after
        // the loop. For a whole document the root tag comes from the head entry in the loop.
        if (include) out.Add(m_xml ? XmlRootStartTag(kind) : BareTag(kind, false));
    }

    long pos = include ? start : 0;
    const StackEntry* last = nullptr;
    std::string token, piece;
    bool stop = false;
    bool tablesWritten = true;
    while (!stop && !out.Failed()) {
        const long n = m_doc.GetToken(token, pos, kTokenLimit, false, last);
        if (n <= 0) break;
        if (n == 1 && token[0] == kHiddenNoteToken) continue;   // a hidden note: already past it

        if (IsMarkerByte(token[0])) {
            StackEntry* e = m_doc.DecodeTagMarker(pos);
            if (!e) {
                // A marker naming no entry has no text form.
                pos += n;
                continue;
            }
            if (e->IsStartTag()) {
                // The root element is written even if the document is empty, as the file would
                // otherwise have no root tag.
                if (e != m_doc.head) {
                    int breaks = 0;
                    const long skip = m_stripEmptyWhite && !IsRevisionElement(*e) ? GetWhiteElementLength(pos, breaks)
                                                                                  : GetEmptyElementLength(pos);
                    if (skip > 0) {
                        pos += skip;
                        if (!(m_stripLines && m_stripEmptyWhite)) {
                            // The breaks are written as the text's own hard breaks are, so
                            // that a second save of the file gives the same bytes.
                            const std::string hardBreak =
                                m_xml ? EscapeXmlText(std::string_view(&kHardBreak, 1), escapes, false)
                                      : std::string(1, kHardBreak);
                            for (int i = 0; i < breaks; ++i) {
                                out.Add(hardBreak);
                                if (m_lineBreaks) out.Add(kCrLf);
                            }
                            if (m_lineBreaks && breaks > 0) m_line.width = m_line.start;
                        }
                        continue;
                    }
                }
                // An element left out is never the one the text after it is in.
                last = e;
                // Moved on before measuring and before an include is saved, as both start from the
                // text behind the tag.
                pos += n;
                if (m_lineBreaks) MeasureTagForLineBreaks(*e);
                std::string tagText = StartTagText(*e);
                // Such an element is kept on one line where possible: with 600 usable, 500 used
                // and 150 to come, 650 is too wide and the line is broken before its tag.
                if (m_lineBreaks && e->IsSRF() && m_line.usable < MeasureElementText(pos, *e) + m_line.width)
                    NewLine(out);
                if (IsIncludeEntry(*e) && IsIncludeStart(tagText)) {
                    if (!out.Flush()) break;
                    if (m_hooks && m_hooks->includes)
                        m_hooks->includes->SaveIncludeFile(m_doc, *e, pos, tagText);
                    else
                        pos = m_doc.SaveIncludeFile(pos, m_doc.m_bBackupSave ? -1 : 0, *e, tagText);
                }
                // In XML the root tag is replaced by one that names the schema, in place of the
                // head entry's own attributes.
                if (m_xml && e == m_doc.head) tagText = XmlRootStartTag(kind);
                if (!tagText.empty()) {
                    out.Add(tagText);
                    m_line.inWord = false;
                }
                if (e->IsTAB()) {
                    NewLine(out);
                    if (!WriteWorkbook(*e, out)) {
                        tablesWritten = false;
                        break;
                    }
                }
            } else {
                last = e;
                pos += n;
                const std::string tagText = EndTagText(*e);
                // The include's own end tag closes the part being saved; it belongs to the outer
                // document and is not written here.
                if (include && IsIncludeEntry(*e) && IsIncludeEnd(tagText)) break;
                if (!tagText.empty()) {
                    out.Add(tagText);
                    m_line.inWord = false;
                }
                if (m_lineBreaks) MeasureTagForLineBreaks(*e);
            }
            continue;
        }

        // Must move first: WrittenLookahead below reads what follows this token.
        pos += n;
        piece.clear();
        // True only for text directly after the table's start tag; inside a nested element, last
        // is that element.
        const bool inUnformattedTable = m_blankSpaces && last && last->IsTBL() && last->IsStartTag();
        if (m_xml) AppendEscapedXml(piece, token, escapes, inUnformattedTable);
        else AppendProtected(piece, token, WrittenLookahead(pos, kTagNameReach));
        // Tested on the escaped piece, where the break may already have become its element form.
        const bool hardBreak = !piece.empty() && (piece.back() == kHardBreak ||
                                                  (m_xml && m_hex14 && piece.ends_with(kBreakElement)));
        if (hardBreak) {
            out.Add(piece);
            // Read afresh: an include file's save may have changed the text.
            if (pos < m_doc.Length() && m_doc.At(pos) == kEndMarker) {
                // An end tag right after the break is written on the same line, and only then
                // comes the line break of the file.
                if (StackEntry* e = m_doc.DecodeTagMarker(pos); e && e->IsEndTag()) {
                    pos += kMarker;
                    last = e;
                    const std::string tagText = EndTagText(*e);
                    if (include && IsIncludeEntry(*e) && IsIncludeEnd(tagText)) {
                        stop = true;
                        continue;
                    }
                    if (!tagText.empty()) out.Add(tagText);
                    if (m_lineBreaks) MeasureTagForLineBreaks(*e);
                }
            }
            if (m_lineBreaks) NewLine(out);
            continue;
        }
        if (m_view && piece.back() == kTabByte && g_tabWidth && *g_tabWidth > 0) {
            // The tab byte gives way to the blanks: "ab" and a tab at width 4 make 3 - 1 + 4 = 6
            // bytes. If that is over the token limit, the tab is left for now.
            const std::size_t expanded = piece.size() - 1 + static_cast<std::size_t>(*g_tabWidth);
            if (expanded <= static_cast<std::size_t>(kTokenLimit)) {
                piece.pop_back();
                piece.append(static_cast<std::size_t>(*g_tabWidth), m_xml && inUnformattedTable ? '\xA0' : ' ');
            }
        }
        // XML has no form for the editor's tab byte: there every tab becomes blanks, as
        // many as the view's tab width (or the default width, and at least one).
        if (m_xml && piece.find(kTabByte) != std::string::npos) {
            // With width 3, "a", a tab and "b" become "a", three blanks and "b".
            const int width = g_tabWidth && *g_tabWidth > 0 ? *g_tabWidth : kDefaultTabWidth;
            // In an unformatted table they are written as its blanks are.
            const char blank = inUnformattedTable ? '\xA0' : ' ';
            std::string expanded;
            for (char ch : piece) {
                if (ch == kTabByte) expanded.append(static_cast<std::size_t>(width), blank);
                else expanded += ch;
            }
            piece = std::move(expanded);
        }
        if (m_lineBreaks) {
            // Never inside a word: an include file's reader joins a line that ends in a
            // word with a blank.
            if (m_line.width > m_line.usable && !m_line.inWord) NewLine(out);
            // Added after the test above, so a line may run over the edge by its last piece before
            // it is broken.
            m_line.width += m_device->Extent(piece).width;
        }
        out.Add(piece);
        // A no-break space does not end a word here, so lines are not broken after one.
        m_line.inWord = !piece.empty() && piece.back() != ' ' && piece.back() != '\t';
    }

    if (include && !out.Failed() && tablesWritten) out.Add(BareTag(kind, true));
    // Puts the stock font back, so that the last element's font does not stay selected on the
    // caller's device.
    if (m_lineBreaks) m_device->SelectStockFont();
    // Finish stands first so that it runs, and an include's target is closed, even when a table
    // has failed.
    outcome.ok = out.Finish() && tablesWritten;
    if (!outcome.ok) outcome.error = out.Target().Error().empty() ? "the file could not be written"
                                                                   : out.Target().Error();
    return outcome;
}
