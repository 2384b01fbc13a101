/*
 * Builds a document from markup and reads it back as text that a test can compare. SetUp has to
 * load the tag table before Build runs, because AddTag decides which tags become entries. Build
 * appends text runs and 10-byte markers in order, then links the entries; the readers decode the
 * same markers, so a position counts a tag as 10 bytes whatever its written length.
 */
#include "EditFixture.h"

#include "document/StackEntry.h"
#include "document/TagMarker.h"

EditFixture::EditFixture() : ini(nullptr), fonts(kv::FixedFontCatalog::Standard()), services(MakeServices()) {
    ini.SetIniFolder(iniDir.Path());
    // The cache is static and outlives the fixture, so it is cleared on both sides of a test.
    StackEntry::ResetRevisionStyleCache();
}

EditFixture::~EditFixture() { StackEntry::ResetRevisionStyleCache(); }

void EditFixture::SetUp() {
    // Writing the tag table's INI from the built-in set is slow; do it once.
    static std::string written;
    if (!written.empty()) iniDir.Write("SECTION.INI", written);
    ASSERT_TRUE(doc.LoadFromIni(ini, "SECTION.INI", *fonts));
    if (written.empty()) written = iniDir.Read("SECTION.INI");
    doc.m_dwAccess = CKVEditorDoc::Access::ReadWrite;
}

CoreServices EditFixture::MakeServices() {
    CoreServices s;
    // Only a pointer is kept: prompt is declared ahead of services, so it is built earlier and
    // destroyed later.
    s.prompt = &prompt;
    return s;
}

void EditFixture::Build(std::string_view markup) {
    std::string plain;
    auto flush = [&] {
        if (!plain.empty()) {
            ASSERT_GT(doc.InsertTextQuiet(-1, plain, true), 0) << plain;
        }
        plain.clear();
    };
    std::size_t i = 0;
    while (i < markup.size()) {
        if (markup[i] == '<') {
            std::size_t close = markup.find('>', i);
            if (close != std::string_view::npos) {
                if (StackEntry* e = doc.AddTag(markup.substr(i, close - i + 1))) {
                    // Text collected so far must go in ahead of the marker, since both are
                    // appended at the end (-1).
                    flush();
                    ASSERT_EQ(doc.InsertTextQuiet(-1, e->MarkerText(), true), 10);
                    i = close + 1;
                    continue;
                }
            }
        }
        // An unknown tag, or an opening bracket that is not closed, ends up here and stays text.
        plain += markup[i++];
    }
    flush();
    doc.Relink();
    doc.UpdateRevisionFlags();
}

std::string EditFixture::Readable() const {
    std::string out;
    for (long i = 0; i < doc.Length();) {
        if (doc.IsMarkerAt(i)) {
            const StackEntry* e = doc.DecodeTagMarker(i);
            out += e ? e->Format(false, false) : "<?>";
            i += 10;
        } else {
            out += doc.At(i++);
        }
    }
    return out;
}

std::string EditFixture::Links() const {
    std::string out;
    for (const StackEntry* e = doc.head; e; e = e->next) {
        out += e->Format(false, false);
        out += " parent=";
        out += e->parent ? e->parent->GetName() : "-";
        out += " partner=";
        out += e->partner ? e->partner->Format(false, false) : "-";
        out += '\n';
    }
    return out;
}

// Markers are part of the searched text, so "abc" is not found once a tag stands between its
// letters.
long EditFixture::Find(std::string_view plain, long from) const {
    std::size_t at = doc.View().find(plain, static_cast<std::size_t>(from));
    return at == std::string_view::npos ? -1 : static_cast<long>(at);
}

long EditFixture::PosOfTag(std::string_view tagText, int nth) const {
    for (long i = 0; i < doc.Length(); ++i) {
        if (!doc.IsMarkerAt(i)) continue;
        const StackEntry* e = doc.DecodeTagMarker(i);
        // nth counts down only on a match, so 0 means the first such marker and 1 the second.
        if (e && e->Format(false, false) == tagText && nth-- == 0) return i;
        i += 9;
    }
    return -1;
}
