/*
 * Builds repeatable section markup for the benchmarks and loads it into a text buffer. The
 * generators append tags and pseudo-random words to one string, drawn from a fixed seed, until a
 * target size is reached, and end with a fixed closing paragraph. LoadMarkup then scans the
 * markup, giving an entry and a marker to the tags the buffer accepts and inserting the rest as
 * text. BenchIniFolder supplies the tag definitions, from a temporary folder it creates and
 * removes, and callers load them into the buffer beforehand.
 */
#include "GenerateSection.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "document/TSGMLBuffer.h"
#include "platform/FontCatalog.h"

namespace kvbench {

namespace {

// A small fixed generator, so that every run sees the same text.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : m_state(seed) {}
    std::uint32_t Next(std::uint32_t bound) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform.
        m_state = m_state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped. The bound must not be zero.
        return (m_state >> 8) % bound;
    }

private:
    std::uint32_t m_state;
};

constexpr const char* kWords[] = {
    "concrete", "shall", "be",      "placed",   "in",        "accordance", "with",   "the",
    "ACI",      "301",   "and",     "as",       "indicated", "on",         "drawings", "Contractor",
    "submit",   "data",  "for",     "approval", "before",    "work",       "begins", "steel",
    "reinforcement", "tolerances", "Section", "requirements", "materials", "testing", "a", "of",
};
constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

void Words(std::string& out, Lcg& rng, int count) {
    for (int i = 0; i < count; ++i) {
        if (i) out += ' ';
        out += kWords[rng.Next(kWordCount)];
    }
}

// One paragraph: TXT with a few inline elements; about 12 tags.
void Paragraph(std::string& out, Lcg& rng) {
    out += "<TXT>";
    for (int i = 0; i < 5; ++i) {
        // One or two words, since Next(2) yields 0 or 1.
        Words(out, rng, 1 + static_cast<int>(rng.Next(2)));
        out += ' ';
        switch (rng.Next(5)) {
        case 0: out += "<HL1>"; Words(out, rng, 1); out += "</HL1>"; break;
        case 1: out += "<ADD>"; Words(out, rng, 1); out += "</ADD>"; break;
        case 2: out += "<DEL>"; Words(out, rng, 1); out += "</DEL>"; break;
        case 3: out += "<SRF>SECTION 03 30 00</SRF>"; break;
        default: out += "<HL3>"; Words(out, rng, 1); out += "</HL3>"; break;
        }
        out += ' ';
    }
    out += ".</TXT>";
}

} // namespace

namespace {

// The generator of GenerateSectionMarkup, stopping at a loaded size or, with onDisk, at
// a size of the markup itself.
std::string GenerateParts(std::size_t targetBytes, bool onDisk) {
    Lcg rng(12345);
    std::string out;
    out.reserve(targetBytes + targetBytes / 8);
    out += "<SEC><HDR>Generated Section</HDR><SCN>SECTION 03 30 00</SCN><STL>CAST-IN-PLACE CONCRETE</STL>";
    // Loaded size: text plus 10 bytes per tag; a tag is about 6 bytes of markup.
    std::size_t loaded = 0;
    int part = 0;
    // The size is tested only between whole parts, so the result runs past the target by up to one
    // part and the closing text. The spare eighth reserved above leaves room for that.
    while ((onDisk ? out.size() : loaded) < targetBytes) {
        std::size_t mark = out.size();
        out += "<PRT><TTL>PART ";
        out += std::to_string(++part);
        out += "</TTL>";
        for (int s = 0; s < 8; ++s) {
            out += "<SPT><TTL>";
            Words(out, rng, 3);
            out += "</TTL>";
            for (int p = 0; p < 6; ++p) Paragraph(out, rng);
            out += "<LST><ITM>";
            Words(out, rng, 6);
            out += "</ITM><ITM>";
            Words(out, rng, 6);
            out += "</ITM></LST></SPT>";
        }
        out += "</PRT>";
        std::size_t tags = 0, tagBytes = 0;
        // Counts the tags of the part just added. For example, "<TTL>PART 1</TTL>" is 17 bytes, 11
        // of them in two tags, so it adds 6 + 20 = 26 to the loaded size.
        for (std::size_t i = mark; i < out.size(); ++i) {
            if (out[i] != '<') continue;
            std::size_t close = out.find('>', i);
            ++tags;
            tagBytes += close - i + 1;
            // Continues at the '>', which is always found because the generator closes each tag it
            // writes.
            i = close;
        }
        loaded += out.size() - mark - tagBytes + 10 * tags;
    }
    // The search benchmark looks for these words ignoring case. They must stay, and the word list
    // must not gain them, or the search would stop before the end.
    out += "<TXT>Final clause of the section.</TXT><END></SEC>";
    return out;
}

// windows-1252 characters a writer types: quotes, dashes, degree, fractions, marks.
constexpr const char* kMarked[] = {"\x93nominal\x94", "20\xB0" "C", "\xBD inch", "\x96", "\xA9 2024",
                                   "caf\xE9",           "\xB1 3 mm", "\x85"};
// The degree literal above is split in two because C is a hex digit and would otherwise be read as
// part of the escape.
constexpr std::size_t kMarkedCount = sizeof(kMarked) / sizeof(kMarked[0]);

// A long paragraph: about 60 words, a windows-1252 character now and then, two or
// three inline elements, ended by a hard line break after its end tag.
void LongParagraph(std::string& out, Lcg& rng) {
    out += "<TXT>";
    // Three to five runs, each of 14 to 23 words.
    const int runs = 3 + static_cast<int>(rng.Next(3));
    for (int i = 0; i < runs; ++i) {
        Words(out, rng, 14 + static_cast<int>(rng.Next(10)));
        out += ' ';
        if (rng.Next(3) == 0) {
            out += kMarked[rng.Next(kMarkedCount)];
            out += ' ';
        }
        switch (rng.Next(6)) {
        case 0: out += "<ADD>"; Words(out, rng, 3); out += "</ADD> "; break;
        case 1: out += "<DEL>"; Words(out, rng, 2); out += "</DEL> "; break;
        case 2: out += "<SRF>SECTION 03 30 00</SRF> "; break;
        case 3: out += "<HL1>"; Words(out, rng, 2); out += "</HL1> "; break;
        // Cases 4 and 5 add no element, so about one run in three stays plain.
        default: break;
        }
    }
    out += ".</TXT>\x14";
}

} // namespace

std::string GenerateSectionMarkup(std::size_t targetBytes) { return GenerateParts(targetBytes, false); }

std::string GenerateSectionMarkupOnDisk(std::size_t fileBytes) { return GenerateParts(fileBytes, true); }

std::string GenerateMeasuredLikeSection(std::size_t fileBytes) {
    Lcg rng(67890);
    std::string out;
    out.reserve(fileBytes + fileBytes / 8);
    out += "<SEC><HDR>Generated Section</HDR>\x14<SCN>SECTION 03 30 00</SCN>\x14<STL>CAST-IN-PLACE CONCRETE</STL>\x14";
    int part = 0;
    // Here the markup's own length is the measure, again tested only between whole parts.
    while (out.size() < fileBytes) {
        out += "<PRT><TTL>PART ";
        out += std::to_string(++part);
        out += "  GENERAL</TTL>\x14";
        for (int s = 0; s < 6; ++s) {
            out += "<SPT><TTL>";
            out += std::to_string(part);
            out += '.';
            out += std::to_string(s + 1);
            out += "  ";
            Words(out, rng, 3);
            out += "</TTL>\x14";
            for (int p = 0; p < 5; ++p) LongParagraph(out, rng);
            out += "<REF><ORG>ASTM INTERNATIONAL</ORG>\x14<RID>ASTM C";
            out += std::to_string(100 + rng.Next(900));
            out += "</RID><RTL>";
            Words(out, rng, 5);
            out += "</RTL></REF>\x14</SPT>";
        }
        out += "</PRT>";
    }
    out += "<TXT>Final clause of the section.</TXT>\x14<END></SEC>";
    return out;
}

std::size_t LoadMarkup(TSGMLBuffer& buffer, std::string_view markup) {
    // The reader reserves room for the whole file first.
    buffer.Reserve(markup.size() * 2);
    std::size_t tags = 0;
    // Start of the text not yet inserted. It moves only when a tag is accepted, so a refused tag
    // stays in the pending text: with X unknown, "a<X>b<TXT>" inserts "a<X>b" before the marker of
    // TXT.
    std::size_t textStart = 0;
    std::size_t i = 0;
    auto flush = [&](std::size_t end) {
        if (end > textStart) buffer.InsertTextQuiet(-1, markup.substr(textStart, end - textStart), true);
    };
    while ((i = markup.find('<', i)) != std::string_view::npos) {
        std::size_t close = markup.find('>', i);
        // A '<' that is never closed ends the scan, and the last flush inserts it with the
        // remaining text.
        if (close == std::string_view::npos) break;
        if (StackEntry* e = buffer.AddTag(markup.substr(i, close - i + 1))) {
            // The pending text goes in before the marker, because both are appended and must keep
            // the order of the markup.
            flush(i);
            TagMarker m = e->WriteMarker();
            buffer.InsertTextQuiet(-1, std::string_view(m.data(), m.size()), true);
            ++tags;
            textStart = close + 1;
        }
        i = close + 1;
    }
    flush(markup.size());
    buffer.Relink();
    return tags;
}

BenchIniFolder::BenchIniFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvbench-buffer-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string. On failure m_path stays
    // empty, and LoadDefinitions then returns false.
    if (mkdtemp(tmpl.data())) m_path = tmpl;
    setenv("HOME", m_path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_path + "/config").c_str(), 1);
    m_ini.SetIniFolder(m_path);
}

BenchIniFolder::~BenchIniFolder() {
    std::error_code ec;
    // The error_code form does not throw, as a destructor must not. The test keeps an empty path
    // from being passed on.
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

bool BenchIniFolder::LoadDefinitions(TSGMLBuffer& buffer) {
    // Created on the first call and shared by the later ones.
    static const auto fonts = kv::FixedFontCatalog::Standard();
    return !m_path.empty() && buffer.LoadFromIni(m_ini, "SECTION.INI", *fonts);
}

} // namespace kvbench
