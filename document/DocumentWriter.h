#pragma once
// Turns a document's text buffer back into a file in the form the program settings
// select: text with the form's escapes, each tag in its text form, empty (and, when
// asked, white) elements left out, table grids after their TAB start tags, hidden
// tailoring options taken out of TAI tags, and, with ADDTEXTLINEBREAKS and a view, a
// CR LF where the formatted text would wrap. The save, the automatic backup copy and
// include files all write through it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "document/WriterViewSettings.h"

class CKVEditorDoc;
class StackEntry;
struct AttributeNode;
struct SaveHooks;
namespace kv { class TextDevice; }

// Where written bytes go. Every write is checked: a target that refuses bytes says why.
class WriteTarget {
public:
    virtual ~WriteTarget() = default;
    virtual bool Write(std::string_view bytes) = 0;
    // Ends the file at the current position, so that a shorter file loses its old tail.
    virtual bool SetEnd() { return true; }
    virtual bool Close() { return true; }
    const std::string& Error() const { return m_error; }
protected:
    std::string m_error;
};

// Collects the bytes in memory (the save replaces the file with them in one step).
class StringTarget : public WriteTarget {
public:
    bool Write(std::string_view bytes) override;
    std::string bytes;
};

// Writes at a descriptor's current position.
class DescriptorTarget : public WriteTarget {
public:
    // With owns, Close (and the destructor) closes the descriptor.
    DescriptorTarget(int fd, bool owns) : m_fd(fd), m_owns(owns) {}
    ~DescriptorTarget() override;
    DescriptorTarget(const DescriptorTarget&) = delete;
    DescriptorTarget& operator=(const DescriptorTarget&) = delete;
    bool Write(std::string_view bytes) override;
    bool SetEnd() override;
    bool Close() override;
private:
    int m_fd;
    bool m_owns;
};

// One block of output in front of the target. A piece is added whole: when bytes are
// pending and the piece would pass the block size, the pending bytes go first. After
// the first refused write nothing more is written and Finish reports the failure.
class FileWriteBuffer {
public:
    static constexpr std::size_t kBlockSize = 60000;
    FileWriteBuffer(WriteTarget& target, bool closeAtFinish);
    ~FileWriteBuffer();
    FileWriteBuffer(const FileWriteBuffer&) = delete;
    FileWriteBuffer& operator=(const FileWriteBuffer&) = delete;

    bool Add(std::string_view piece);
    // Writes what is pending (before something goes to the target directly).
    bool Flush();
    // Writes what is pending, ends the file there and, with the close flag, closes it.
    bool Finish();
    bool Failed() const { return m_failed; }
    WriteTarget& Target() { return m_target; }
    std::size_t Pending() const { return m_block.size(); }

private:
    bool Fail();
    WriteTarget& m_target;
    std::string m_block;
    bool m_close;
    bool m_failed = false;
    bool m_finished = false;
};

struct DocumentWriteOutcome {
    bool ok = false;
    long headerLength = 0;     // the stored one when it was kept, else the one written
    bool headerWritten = false;
    bool xmlForm = false;      // the form written
    std::string error;         // why the target refused bytes
};

class DocumentWriter {
public:
    static constexpr long kTokenLimit = 210;
    static constexpr long kMarker = 10;

    // view and device may be null: then nothing is measured, tabs stay and the
    // program settings stand in for the view's copies.
    DocumentWriter(CKVEditorDoc& doc, const WriterViewSettings* view, kv::TextDevice* device,
                   const SaveHooks* hooks);

    // Writes at the target's position. A stored header length above 0 keeps the header
    // already there. start >= 1 writes an include file: the region from start to its
    // include end tag inside the kind's root element, the target closed at the end;
    // otherwise the whole text (a negative start counts as 0).
    DocumentWriteOutcome Write(WriteTarget& target, long storedHeaderLength, long start);

    // --- Pieces, public for their own tests ----------------------------------------------
    // Length of the empty element whose start marker is at position (it holds nothing
    // but empty elements); 0 when it is not empty.
    long GetEmptyElementLength(long position) const;
    // What the file holds from position on, up to reach bytes, as far as it can join
    // the text before (left-out elements passed over, ended by a written tag).
    std::string WrittenLookahead(long position, std::size_t reach) const;
    // Length of the element holding only white space, tabs, hard breaks and white
    // elements (no revision elements); 0 otherwise. breaks gets the hard breaks in it.
    long GetWhiteElementLength(long position, int& breaks) const;

    // Every character of text found in escapes replaced by its escape (the text grows
    // as needed); with blanks, every blank then becomes byte 0xA0.
    static std::string EscapeXmlText(std::string_view text, std::string_view escapes, bool blanks);
    // Text in the document-type form: as it stands, except where the reader would take
    // it for markup (a "<" naming a tag of the table or a break element, an "&" starting
    // an entity that the reader decodes); those are escaped, and decoded again on reading.
    // following: the document text after it (a tag name may run on past a token).
    std::string ProtectDocumentTypeText(std::string_view text, std::string_view following = {}) const;
    // An attribute value for a double-quoted XML attribute; with undefinedBytes the bytes
    // windows-1252 leaves undefined become character references.
    static std::string EscapeXmlAttribute(std::string_view value, bool undefinedBytes = false);
    // The start tag in the XML form from the entry's attribute list as it holds it: each
    // value in double quotes and escaped, "/>" for a start tag without partner.
    std::string QuoteXmlAttributes(const StackEntry& entry, const std::vector<AttributeNode>& attributes) const;
    // A TAI tag's text (document-type form) with the hidden options taken out of its
    // OPT value.
    std::string WriteTailoringTag(std::string_view tagText) const;
    // The entity tags' "&": put in for the document-type form, taken out for XML.
    static std::string FixEntityTagForm(std::string_view tagText, bool xmlForm);

    // The header of a form for a kind; the XML root start tag for a kind.
    static std::string DocumentTypeHeader(std::string_view kind, std::string_view iniName);
    static std::string XmlHeader(std::string_view kind, bool useStyleSheet, std::string_view styleSheet);
    static std::string XmlRootStartTag(std::string_view kind);
    static std::string XmlAttributeName(std::string_view name);

    // The tab width and the measuring limit are taken on first use and kept for the
    // program run; tests start afresh with this.
    static void ResetRunCache();

private:
    struct LineState {
        int width = 0;
        int start = 0;
        int usable = 0;
        bool inWord = false;   // the last text written ends inside a word
    };

    static std::string FixEntityForm(std::string text, bool xmlForm);
    static void AppendEscapedXml(std::string& out, std::string_view text, std::string_view escapes, bool blanks);
    void AppendProtected(std::string& out, std::string_view text, std::string_view following) const;
    std::string StartTagText(const StackEntry& entry) const;
    std::string EndTagText(const StackEntry& entry) const;
    bool IsRevisionElement(const StackEntry& entry) const;
    void MeasureTagForLineBreaks(const StackEntry& entry);
    int MeasureElementText(long position, const StackEntry& entry);
    void NewLine(FileWriteBuffer& out);
    bool WriteWorkbook(const StackEntry& tab, FileWriteBuffer& out);

    CKVEditorDoc& m_doc;
    const WriterViewSettings* m_view;
    kv::TextDevice* m_device;
    const SaveHooks* m_hooks;

    // Taken from the settings when a write starts.
    bool m_xml = false;
    bool m_hex14 = false;
    bool m_blankSpaces = false;
    bool m_lineBreaks = false;
    bool m_stripEmptyWhite = false;
    bool m_stripLines = false;
    LineState m_line;
};
