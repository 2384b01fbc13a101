// The two file forms' headers: recognising and measuring them on reading, the kind to
// INI table, and whether a save keeps the stored header.
#include <cctype>

#include "document/CKVEditorDoc.h"
#include "document/DocumentOpen.h"
#include "shell/ProgramSettings.h"
#include "shell/Services.h"
#include "shell/StringHelpers.h"

namespace {

struct KindEntry {
    const char* kind;
    const char* iniName;
};
constexpr KindEntry kKinds[] = {{"SEC", "SECTION.INI"}, {"DOC", "DOCUMENT.INI"}, {"OTH", "OTHER.INI"}};

constexpr std::string_view kDoctypeStart = "<!DOCTYPE ";
constexpr std::string_view kXmlStart = "<?xml version=";
constexpr std::string_view kSchemaPrefix = "korvane";
constexpr std::size_t kDoctypeCopyMax = 499;
// The XML root tag's ">" must lie less than this many characters after its "<".
constexpr std::size_t kXmlRootReach = 200;
// The section header in the document-type form; only it is kept on save.
constexpr long kSectionDoctypeHeader = 35;

// Common end: every part present and within its room, the root naming the kind.
long HeaderLength(std::string_view text, const std::string& kind, const std::string& iniName,
                  const std::string& rootTag) {
    if (kind.empty() || iniName.empty() || rootTag.empty()) return 0;
    if (kind.size() > kv::doc::kKindMax || iniName.size() > kv::doc::kIniNameMax ||
        rootTag.size() > kv::doc::kRootTagMax)
        return 0;
    if (rootTag.find(kind) == std::string::npos) return 0;
    const std::size_t at = text.find(rootTag);
    if (at == std::string_view::npos) return 0;
    return static_cast<long>(at);
}

} // namespace

long CKVEditorDoc::ParseHeader(std::string_view text, std::string& kind, std::string& iniName,
                               std::string& rootTag) {
    kind.clear();
    iniName.clear();
    rootTag.clear();

    if (text.substr(0, kDoctypeStart.size()) == kDoctypeStart) {
        const std::string_view copy = text.substr(0, kDoctypeCopyMax);
        const std::size_t first = copy.find('>');
        if (first == std::string_view::npos) return 0;
        const std::size_t second = copy.find('>', first + 1);
        if (second == std::string_view::npos) return 0;
        const std::string_view line = copy.substr(0, first);

        // The word between the first and the second blank.
        const std::size_t blank1 = line.find(' ');
        const std::size_t blank2 = blank1 == std::string_view::npos ? blank1 : line.find(' ', blank1 + 1);
        if (blank2 != std::string_view::npos) kind = std::string(line.substr(blank1 + 1, blank2 - blank1 - 1));

        const std::size_t quote1 = line.find('"');
        const std::size_t quote2 = quote1 == std::string_view::npos ? quote1 : line.find('"', quote1 + 1);
        if (quote2 != std::string_view::npos) iniName = std::string(line.substr(quote1 + 1, quote2 - quote1 - 1));

        // Whatever stands between the line and the root tag (a line break) is skipped.
        const std::string_view between = copy.substr(first + 1, second - first);
        const std::size_t lt = between.rfind('<');
        if (lt != std::string_view::npos) rootTag = std::string(between.substr(lt));
        return HeaderLength(text, kind, iniName, rootTag);
    }

    if (text.substr(0, kXmlStart.size()) == kXmlStart) {
        // The schema's file name carries the kind. The first "korvane" followed by three
        // characters and ".xsd" counts, so a web host holding the word does not hide it.
        std::size_t at = text.find(kSchemaPrefix);
        bool found = false;
        while (at != std::string_view::npos) {
            const std::string_view rest = text.substr(at + kSchemaPrefix.size());
            if (rest.size() >= 7 && EqualsNoCase(rest.substr(3, 4), ".xsd")) {
                kind = std::string(rest.substr(0, 3));
                found = true;
                break;
            }
            at = text.find(kSchemaPrefix, at + 1);
        }
        if (!found) return 0;
        m_bXmlForm = true;
        StrUpper(kind);
        iniName = IniNameForKind(kind);
        if (!iniName.empty()) {
            const std::size_t lt = text.find("<" + kind);
            if (lt != std::string_view::npos) {
                const std::size_t gt = text.find('>', lt);
                if (gt != std::string_view::npos && gt - lt < kXmlRootReach)
                    rootTag = std::string(text.substr(lt, gt - lt + 1));
            }
        }
        return HeaderLength(text, kind, iniName, rootTag);
    }
    return 0;
}

std::string CKVEditorDoc::KindForIniName(std::string_view iniName) {
    if (EqualsNoCase(iniName, "SECTION.INI")) return "SEC";
    if (EqualsNoCase(iniName, "DOCUMENT.INI")) return "DOC";
    return "OTH";
}

std::string CKVEditorDoc::IniNameForKind(std::string_view kind) {
    for (const KindEntry& k : kKinds) {
        if (kind == k.kind) return k.iniName;
    }
    return {};
}

bool CKVEditorDoc::KeepsHeaderOnSave() const {
    if (m_nHeaderLength == 0) return false;
    if (Program().useXmlFormat != m_bXmlForm) return false;
    if (m_bXmlForm ? m_nHeaderLength == kSectionDoctypeHeader : m_nHeaderLength != kSectionDoctypeHeader)
        return false;
    return !Switches().batchSave;
}
