#pragma once
// Large generated sections for the benchmarks: markup as a file holds it, and the
// reader's way of turning it into tag entries and markers.
#include <cstddef>
#include <string>
#include <string_view>

#include "shell/AppIni.h"

class TSGMLBuffer;

namespace kvbench {

// A section of about targetBytes bytes once loaded (every tag costs 10 bytes there),
// about one tag per 20 bytes: parts, subparts, titles, paragraphs with highlighted,
// added and deleted words, section references, lists. The same size gives the same
// text. It ends with the paragraph "Final clause of the section.".
std::string GenerateSectionMarkup(std::size_t targetBytes);
// The same section cut at about fileBytes bytes of markup (its size in a file).
std::string GenerateSectionMarkupOnDisk(std::size_t fileBytes);
// A section like the ones writers keep: about fileBytes of markup with one tag per 60
// bytes, long paragraphs ended by hard line breaks, windows-1252 characters, reference
// lists. The same size gives the same text.
std::string GenerateMeasuredLikeSection(std::size_t fileBytes);

// Appends the markup to the buffer: each known tag through AddTag and its marker,
// everything else as text; then relinks. Returns the number of tags.
std::size_t LoadMarkup(TSGMLBuffer& buffer, std::string_view markup);

// A temporary INI folder (and configuration home) holding SECTION.INI.
class BenchIniFolder {
public:
    BenchIniFolder();
    ~BenchIniFolder();
    BenchIniFolder(const BenchIniFolder&) = delete;
    BenchIniFolder& operator=(const BenchIniFolder&) = delete;
    // Loads the section definitions into the buffer; false when that failed.
    bool LoadDefinitions(TSGMLBuffer& buffer);

private:
    std::string m_path;
    AppIni m_ini{nullptr};
};

} // namespace kvbench
