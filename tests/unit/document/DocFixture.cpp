/*
 * Turns short markup strings into loaded documents for the document tests and prints them back as
 * readable text. Construction points the INI reader at a temporary folder, SetUp loads the tag
 * definitions through it, and Build then fills both the text and the entry list. The lookup
 * helpers and Show read these two back, following the markers from one to the other. The revision
 * style cache outlives a document, so it is cleared at both ends of the fixture's life.
 */
#include "DocFixture.h"

#include <memory>

#include "document/StackEntry.h"
#include "document/TagDefinition.h"
#include "document/TagMarker.h"

DocFixture::DocFixture() : ini(nullptr), fonts(kv::FixedFontCatalog::Standard()), services(MakeServices()) {
    ini.SetIniFolder(iniDir.Path());
    StackEntry::ResetRevisionStyleCache();
}

DocFixture::~DocFixture() { StackEntry::ResetRevisionStyleCache(); }

void DocFixture::SetUp() { ASSERT_TRUE(doc.LoadFromIni(ini, "SECTION.INI", *fonts)); }

void DocFixture::Reset() {
    // The stack cannot be copied or assigned: the member is rebuilt in place.
    std::destroy_at(&doc);
    // Entry pointers taken from the old document must not be used after this point.
    std::construct_at(&doc);
    ASSERT_TRUE(doc.LoadFromIni(ini, "SECTION.INI", *fonts));
}

CoreServices DocFixture::MakeServices() {
    CoreServices s;
    s.prompt = &prompt;
    return s;
}

ScriptedGrid* DocFixture::NewGrid() {
    grids.push_back(std::make_unique<ScriptedGrid>());
    return grids.back().get();
}

void DocFixture::Build(std::string_view markup) {
    std::size_t i = 0;
    std::string plain;
    auto flush = [&] {
        if (!plain.empty()) {
            ASSERT_GT(doc.InsertTextQuiet(-1, plain, true), 0) << plain;
        }
        plain.clear();
    };
    while (i < markup.size()) {
        if (markup[i] == '<') {
            std::size_t close = markup.find('>', i);
            if (close != std::string_view::npos) {
                std::string_view tag = markup.substr(i, close - i + 1);
                if (StackEntry* e = doc.AddTag(tag)) {
                    // Pending text goes in ahead of the marker, and not before AddTag has accepted
                    // the tag. A refused "<" stays in the plain run and is copied one character at
                    // a time.
                    flush();
                    ASSERT_EQ(doc.InsertTextQuiet(-1, e->MarkerText(), true), 10);
                    i = close + 1;
                    continue;
                }
            }
        }
        plain += markup[i++];
    }
    flush();
    doc.Relink();
    int inAdd = 0, inDel = 0;
    for (StackEntry* e = doc.head; e; e = e->next) {
        bool add = e->IsADD(), del = e->IsDEL();
        // End tags count down before the flags are set and start tags count up after, so an
        // element's own tags stay unmarked by it. In "<ADD>a<DEL>b</DEL></ADD>" both DEL tags get
        // SE_INADD, and the ADD tags get nothing.
        if (add && e->IsEndTag()) --inAdd;
        if (del && e->IsEndTag()) --inDel;
        e->revisionFlags &= ~static_cast<std::uint32_t>(SE_INADD | SE_INDEL);
        if (inAdd > 0) e->revisionFlags |= SE_INADD;
        if (inDel > 0) e->revisionFlags |= SE_INDEL;
        if (add && e->IsStartTag()) ++inAdd;
        if (del && e->IsStartTag()) ++inDel;
    }
}

StackEntry* DocFixture::Entry(std::string_view tagText, int nth) const {
    for (StackEntry* e = doc.head; e; e = e->next)
        if (e->Format(false, false) == tagText && nth-- == 0) return e;
    return nullptr;
}

long DocFixture::PosOf(const StackEntry* entry) const {
    if (!entry) return -1;
    std::size_t at = doc.View().find(entry->MarkerText());
    return at == std::string_view::npos ? -1 : static_cast<long>(at);
}

long DocFixture::Pos(std::string_view tagText, int nth) const { return PosOf(Entry(tagText, nth)); }

std::string DocFixture::Show(std::string_view text) const {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // A marker is 10 bytes with the same byte first and last. One cut off by the end of a
        // range is copied as raw bytes.
        if (IsMarkerByte(text[i]) && i + 10 <= text.size() && text[i + 9] == text[i]) {
            const StackEntry* e = doc.EntryFromRef(DecodeMarkerRef(text.data() + i));
            out += e ? e->Format(false, false) : "<?>";
            i += 10;
        } else {
            out += text[i++];
        }
    }
    return out;
}

void DocFixture::Hide(std::string_view name) {
    TagDefinition* def = doc.TSGMLArray::Find(name);
    ASSERT_NE(def, nullptr) << name;
    def->formatFlags |= TF_HIDDEN;
}
